// ravel info: reads every scan of a flight line and summarises it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "flight_line.h"
#include "ravel_cli.h"
#include "tool_output.h"

namespace ravel_cli {
namespace {

// Smallest and largest of the values offered.
struct Range {
    // The ends start crossed, low at plus and high at minus infinity, so the first finite value
    // replaces both and no separate flag is needed.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    // Both tests run on purpose, because the first value has to set both ends: after add(5) low
    // and high are both 5. A NaN fails both comparisons and changes nothing.
    void add(double value) {
        if (value < low) low = value;
        if (value > high) high = value;
    }
    // A single value gives low equal to high, which counts as filled; only the crossed starting
    // state is empty.
    bool empty() const { return low > high; }
};

// Radiance statistics of one band, fill values left out.
struct BandStats {
    int band = 0;
    Range range;
    // Kept in double although the samples are float, so that small samples are not lost once the
    // sum over a whole flight line grows large.
    double sum = 0.0;
    // Divisor of the mean. Zero means that only fill values were met; range is then still
    // infinite, so the reports test count before they use either.
    long long count = 0;
};

// Bands nearest to 460, 550, 640, 860, 1650 and 2200 nm that lie within the
// flight line's spectral range, each once.
std::vector<int> representative_bands(const FlightLine &line) {
    // The order here is the order of the radiance rows in both reports.
    const double wanted[] = {460.0, 550.0, 640.0, 860.0, 1650.0, 2200.0};
    // The first and last band give the spectral range; fmin and fmax below let the wavelengths run
    // in either direction.
    const double first = line.wavelength(0);
    const double last = line.wavelength(line.bands() - 1);
    std::vector<int> bands;
    for (double nm : wanted) {
        // The range is widened by 50 nm at each end. For bands from 400 to 1000 nm, 860 passes,
        // while 1650 lies beyond 1050 and is dropped.
        if (nm < std::fmin(first, last) - 50.0 || nm > std::fmax(first, last) + 50.0) continue;
        const int band = line.nearest_band(nm);
        bool seen = false;
        // With coarse bands two wanted wavelengths can have the same nearest band, which would
        // otherwise be summed and reported twice.
        for (int b : bands) seen = seen || b == band;
        if (!seen) bands.push_back(band);
    }
    // Falls back to the first band, so the radiance table has at least one row.
    if (bands.empty()) bands.push_back(0);
    return bands;
}

// The scan and pixel are fixed before the reading starts; lon and lat are filled in when the loop
// reaches that scan.
struct Corner {
    int scan;
    int pixel;
    double lon = 0.0;
    double lat = 0.0;
};

}  // namespace

// Makes one pass over all scans, gathering everything in local totals, and only then writes the
// report. A non-null collected receives the JSON summary instead of out; the text format ignores
// it.
int info_command(const FlightLineFiles &files, FILE *out, bool progress, InfoFormat format,
                 nlohmann::json *collected) {
    FlightLine line(files);
    line.release_progress();
    const int scans = line.scans();
    const int pixels = line.pixels();
    const int bands = line.bands();
    std::vector<BandStats> stats;
    for (int b : representative_bands(line)) {
        BandStats s;
        s.band = b;
        stats.push_back(s);
    }
    // First scan then last scan, each with its first then last pixel. The footprint ring below
    // picks corners by these indexes, so a change of order must be made in both places.
    Corner corners[4] = {{0, 0}, {0, pixels - 1}, {scans - 1, 0}, {scans - 1, pixels - 1}};
    Range lon_range;
    Range lat_range;
    // Indexed sensor zenith, sensor azimuth, solar zenith, solar azimuth; the arrays angles,
    // angle_names and angle_keys follow the same order.
    Range angle_range[4];
    Range altitude_range;
    // The counters are 64-bit because a flight line can hold more values than an int can count:
    // 10000 scans of 600 pixels and 400 bands make 2.4 billion.
    long long fill_radiance = 0;
    long long missing_angles = 0;
    long long bad_positions = 0;
    double start_time = 0.0;
    double end_time = 0.0;
    // Seconds spent inside line.read alone, so the reported speed leaves out the statistics and
    // the progress bar.
    double reading = 0.0;

    ProgressBar bar(progress, "reading scans", scans);
    for (int s = 0; s < scans; ++s) {
        const auto before = std::chrono::steady_clock::now();
        line.read(s);
        reading += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        // Separate tests rather than else-if, so a flight line of one scan gets both its start and
        // its end time.
        if (s == 0) start_time = line.time();
        if (s == scans - 1) end_time = line.time();
        // Rows without an altitude (fill) leave the range alone.
        if (line.altitude() > -9999.0) altitude_range.add(line.altitude());
        // All four are tested on each scan, since two corners share the first scan and two the
        // last; with a single scan all four match at once.
        for (Corner &corner : corners) {
            if (corner.scan == s) {
                corner.lon = line.lon(corner.pixel);
                corner.lat = line.lat(corner.pixel);
            }
        }
        for (int p = 0; p < pixels; ++p) {
            const double lon = line.lon(p);
            const double lat = line.lat(p);
            // Longitude and latitude enter their ranges together or not at all, which is why the
            // reports test only lon_range for emptiness.
            if (valid_position(lon, lat)) {
                lon_range.add(lon);
                lat_range.add(lat);
            } else {
                ++bad_positions;
            }
            const float angles[4] = {line.sensor_zenith(p), line.sensor_azimuth(p),
                                     line.solar_zenith(p), line.solar_azimuth(p)};
            // Counts angles, not pixels: a pixel without any of its four angles adds 4 to
            // missing_angles.
            for (int a = 0; a < 4; ++a) {
                if (valid_angle(angles[a])) {
                    angle_range[a].add(angles[a]);
                } else {
                    ++missing_angles;
                }
            }
            // Fill values are counted over all bands, while the statistics below cover only the
            // representative ones.
            for (int b = 0; b < bands; ++b) {
                if (line.radiance(b, p) == FILL_LT) ++fill_radiance;
            }
            for (BandStats &band : stats) {
                const float value = line.radiance(band.band, p);
                // Skipped before the range, the sum and the count, so that the fill marker cannot
                // become a minimum or pull the mean.
                if (value == FILL_LT) continue;
                band.range.add(value);
                band.sum += value;
                ++band.count;
            }
        }
        bar.update(s + 1);
    }
    bar.finish();
    // The cast comes first, so the whole product is computed in 64 bits.
    const long long values = static_cast<long long>(scans) * pixels * bands;
    const char *angle_names[4] = {"sensor zenith", "sensor azimuth", "solar zenith",
                                  "solar azimuth"};
    const char *angle_keys[4] = {"sensor_zenith", "sensor_azimuth", "solar_zenith",
                                 "solar_azimuth"};
    // Angles missing at the open that the reads replaced.
    const long long filled = std::max(0LL, line.missing_angles_at_open() - missing_angles);

    // This branch returns by itself; the text report below it serves the other formats.
    if (format == InfoFormat::kJson) {
        using nlohmann::json;
        json summary;
        summary["flight_line"] = files.given;
        summary["instrument"] = line.instrument_name();
        summary["geometry_road"] = line.road();
        if (line.is_granule()) {
            summary["files"] = {{"radiance_granule", line.radiance_granule()},
                                {"observation_granule", line.observation_granule()}};
            summary["time_coverage_start"] = iso_time(line.coverage_start());
        } else {
            summary["files"] = {{"header", files.hdr},
                                {"image", files.img},
                                {"navigation", files.nav},
                                {"gain", files.gain}};
        }
        summary["lines"] = scans;
        summary["samples"] = pixels;
        summary["bands"] = bands;
        summary["wavelength_nm"] = {{"first", line.wavelength(0)},
                                    {"last", line.wavelength(bands - 1)}};
        summary["start"] = iso_time(start_time);
        summary["end"] = iso_time(end_time);
        summary["gain_source"] = line.gain_source();
        summary["warnings"] = line.warnings();
        summary["radiance_unit"] = kRadianceUnit;
        summary["pixel_convention"] = line.pixel_convention();
        // The map_grid key is left out altogether off the grid, not set to null, so readers of the
        // JSON must allow for its absence.
        if (line.on_ng_map_grid()) {
            summary["map_grid"] = {{"utm_zone", line.grid_zone()},
                                   {"hemisphere", "North"},
                                   {"pixel_size_m", line.grid_pixel_size()},
                                   {"rotation_deg", line.grid_rotation()}};
        }
        json corner_list = json::array();
        for (const Corner &corner : corners) {
            corner_list.push_back({{"scan", corner.scan},
                                   {"pixel", corner.pixel},
                                   {"longitude", corner.lon},
                                   {"latitude", corner.lat}});
        }
        summary["corners"] = corner_list;
        // Null stands for no valid position; without this test the starting infinities would go
        // into the summary.
        if (lon_range.empty()) {
            summary["bounding_box"] = nullptr;
        } else {
            summary["bounding_box"] = {{"longitude_min", lon_range.low},
                                       {"longitude_max", lon_range.high},
                                       {"latitude_min", lat_range.low},
                                       {"latitude_max", lat_range.high}};
        }
        // The footprint: the four corners in order around the flight line,
        // the ring closed on its first point (GeoJSON, longitude first).
        const int ring[5] = {0, 1, 3, 2, 0};
        json coordinates = json::array();
        // Two numbers in braces are appended as one array, [longitude, latitude].
        for (int i : ring) coordinates.push_back({corners[i].lon, corners[i].lat});
        // A GeoJSON Polygon holds a list of rings, so the single ring is wrapped in one more
        // array.
        summary["footprint"] = {{"type", "Polygon"}, {"coordinates", json::array({coordinates})}};
        json angles;
        for (int a = 0; a < 4; ++a) {
            angles[angle_keys[a]] =
                angle_range[a].empty()
                    ? json(nullptr)
                    : json({{"min", angle_range[a].low}, {"max", angle_range[a].high}});
        }
        summary["angles_deg"] = angles;
        if (altitude_range.empty()) {
            summary["altitude_m"] = nullptr;
        } else {
            summary["altitude_m"] = {{"min", altitude_range.low}, {"max", altitude_range.high}};
        }
        json radiance = json::array();
        for (const BandStats &band : stats) {
            json entry = {{"band", band.band}, {"wavelength_nm", line.wavelength(band.band)}};
            // Without a real sample there is no minimum or maximum, and the mean would divide by
            // zero.
            if (band.count == 0) {
                entry["min"] = entry["max"] = entry["mean"] = nullptr;
            } else {
                entry["min"] = band.range.low;
                entry["max"] = band.range.high;
                entry["mean"] = band.sum / static_cast<double>(band.count);
            }
            radiance.push_back(entry);
        }
        summary["radiance"] = radiance;
        // The filled count is the drop in missing angles, never below zero: 100 missing at open
        // and 30 after reading give 70.
        summary["fill_values"] = {{"radiance", fill_radiance},
                                  {"radiance_values", values},
                                  {"angles_missing_at_open", line.missing_angles_at_open()},
                                  {"angles_filled", filled},
                                  {"angles_missing_after_reading", missing_angles},
                                  {"positions_invalid", bad_positions}};
        summary["read_seconds"] = reading;
        // Reports 0 when no time was measured, which avoids a division by zero.
        summary["scans_per_second"] = reading > 0.0 ? scans / reading : 0.0;
        // With collected the caller gathers the summaries and prints them itself; otherwise this
        // one is written at once as a document of its own.
        if (collected != nullptr) {
            collected->push_back(summary);
        } else {
            put_text(out, summary.dump(2) + "\n");
        }
        return 0;
    }

    std::fprintf(out, "\nFlight line   %s\n", files.given.c_str());
    std::fprintf(out, "Instrument    %s, geometry from the %s\n", line.instrument_name(),
                 line.road());
    if (line.on_ng_map_grid()) {
        std::fprintf(out, "Map grid      UTM zone %d North, %g m pixels, rotated %g degrees\n",
                     line.grid_zone(), line.grid_pixel_size(), line.grid_rotation());
    }
    if (line.is_granule()) {
        std::fprintf(out, "Radiance      %s\n", line.radiance_granule().c_str());
        std::fprintf(out, "Observation   %s\n", line.observation_granule().c_str());
    }
    std::fprintf(out, "Lines         %d\n", scans);
    std::fprintf(out, "Samples       %d\n", pixels);
    std::fprintf(out, "Bands         %d, %.2f to %.2f nm\n", bands, line.wavelength(0),
                 line.wavelength(bands - 1));
    std::fprintf(out, "Gains         %s; radiance in %s\n", line.gain_source().c_str(),
                 kRadianceUnit);
    for (const std::string &warning : line.warnings()) {
        std::fprintf(out, "Warning       %s\n", warning.c_str());
    }
    if (line.is_granule()) {
        std::fprintf(out, "Coverage      from %s (time_coverage_start)\n",
                     iso_time(line.coverage_start()).c_str());
    }
    std::fprintf(out, "Start         %s\n", iso_time(start_time).c_str());
    std::fprintf(out, "End           %s\n", iso_time(end_time).c_str());
    // The tests run in order of precedence: the map grid wins over geometry files, and those over
    // the granule.
    std::fprintf(out, "Corners       longitude    latitude (%s)\n",
                 line.on_ng_map_grid()       ? "pixel centres of the map grid"
                 : line.has_geometry_files() ? "pixels, as the location file"
                 : line.is_granule()         ? "pixels, as the radiance granule"
                                             : "pixel corners, as the map grid");
    for (const Corner &corner : corners) {
        // The longest label, with two 11-character ints, takes 36 bytes with its terminator, so 64
        // suffice. Building it first lets the next line pad it as one column.
        char label[64];
        std::snprintf(label, sizeof label, "scan %d, pixel %d", corner.scan, corner.pixel);
        std::fprintf(out, "  %-24s %12.6f %11.6f\n", label, corner.lon, corner.lat);
    }
    if (lon_range.empty()) {
        std::fprintf(out, "Bounding box  none (no valid position)\n");
    } else {
        std::fprintf(out, "Bounding box  longitude %.6f to %.6f, latitude %.6f to %.6f\n",
                     lon_range.low, lon_range.high, lat_range.low, lat_range.high);
    }
    std::fprintf(out, "Angles        minimum    maximum (degrees)\n");
    for (int a = 0; a < 4; ++a) {
        if (angle_range[a].empty()) {
            std::fprintf(out, "  %-15s none\n", angle_names[a]);
        } else {
            std::fprintf(out, "  %-15s %9.3f  %9.3f\n", angle_names[a], angle_range[a].low,
                         angle_range[a].high);
        }
    }
    if (altitude_range.empty()) {
        std::fprintf(out, "Altitude      not known\n");
    } else {
        std::fprintf(out, "Altitude      %.1f to %.1f m\n", altitude_range.low,
                     altitude_range.high);
    }
    std::fprintf(out, "Radiance      band   wavelength     minimum     maximum        mean\n");
    for (const BandStats &band : stats) {
        // As in the JSON, a band without samples has no mean and only infinite ends, so words
        // replace the numbers.
        if (band.count == 0) {
            std::fprintf(out, "  %16d  %8.2f nm  only fill values\n", band.band,
                         line.wavelength(band.band));
        } else {
            std::fprintf(out, "  %16d  %8.2f nm  %10.4f  %10.4f  %10.4f\n", band.band,
                         line.wavelength(band.band), band.range.low, band.range.high,
                         band.sum / static_cast<double>(band.count));
        }
    }
    std::fprintf(out,
                 "Fill values   radiance %lld of %lld values; angles missing at open %lld "
                 "(filled by the reader %lld), missing after reading %lld; positions invalid "
                 "%lld\n",
                 fill_radiance, values, line.missing_angles_at_open(), filled, missing_angles,
                 bad_positions);
    // For example, 2000 scans read in 0.5 s are shown as 4000 scans per second.
    std::fprintf(out, "Read speed    %.0f scans per second (%d scans in %.3f s)\n",
                 reading > 0.0 ? scans / reading : 0.0, scans, reading);
    return 0;
}

}  // namespace ravel_cli
