// ravel dump: the pixels of one scan line as CSV or JSON rows.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "flight_line.h"
#include "ravel_cli.h"
#include "tool_output.h"

namespace ravel_cli {
namespace {

// Text of a JSON string literal.
std::string json_string(const std::string &text) { return nlohmann::json(text).dump(); }

// How a fill value is written: an empty CSV field and JSON null, or the
// number the user chose with --fill.
struct FillText {
    bool json = false;
    const double *number = nullptr;
};

// A value with the given printf format, or the fill text when it is fill
// (fill) or not a finite number.
std::string cell(double value, bool fill, const char *format, const FillText &fill_text) {
    char text[64];
    if (fill || !std::isfinite(value)) {
        if (fill_text.number == nullptr) return fill_text.json ? "null" : "";
        std::snprintf(text, sizeof text, "%.10g", *fill_text.number);
        return text;
    }
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The values of a pixel that the readers mark as fill.
bool position_fill(const FlightLine &line, int p) {
    return !valid_position(line.lon(p), line.lat(p));
}
bool altitude_fill(double altitude) { return !(altitude > -9999.0); }
bool radiance_fill(float value) {
    return value == FILL_LT || static_cast<double>(value) == AVNG_FILL;
}

// The row's cells: longitude, latitude, the four angles, altitude.
std::vector<std::string> geometry_cells(const FlightLine &line, int p, const FillText &fill) {
    const bool no_position = position_fill(line, p);
    const float angles[4] = {line.sensor_zenith(p), line.sensor_azimuth(p), line.solar_zenith(p),
                             line.solar_azimuth(p)};
    std::vector<std::string> cells = {cell(line.lon(p), no_position, "%.7f", fill),
                                      cell(line.lat(p), no_position, "%.7f", fill)};
    for (float angle : angles) cells.push_back(cell(angle, !valid_angle(angle), "%.4f", fill));
    cells.push_back(cell(line.altitude(), altitude_fill(line.altitude()), "%.2f", fill));
    return cells;
}

// Checks the scan, pixels and bands against the flight line.
bool check_selection(const FlightLine &line, const DumpOptions &options, int last_pixel) {
    if (options.scan < 0 || options.scan >= line.scans()) {
        std::fprintf(stderr, "ravel dump: scan %d is outside the flight line (0 to %d)\n",
                     options.scan, line.scans() - 1);
        return false;
    }
    if (options.first_pixel < 0 || last_pixel >= line.pixels() ||
        options.first_pixel > last_pixel) {
        std::fprintf(stderr, "ravel dump: pixels %d:%d are outside the scan line (0 to %d)\n",
                     options.first_pixel, last_pixel, line.pixels() - 1);
        return false;
    }
    for (int b : options.bands) {
        if (b < 0 || b >= line.bands()) {
            std::fprintf(stderr, "ravel dump: band %d is outside the flight line (0 to %d)\n", b,
                         line.bands() - 1);
            return false;
        }
    }
    return true;
}

void write_csv(const FlightLine &line, const std::vector<int> &bands, int first, int last,
               const double *fill_number, FILE *out) {
    const FillText fill{false, fill_number};
    std::fprintf(out,
                 "pixel,longitude,latitude,sensor_zenith,sensor_azimuth,solar_zenith,"
                 "solar_azimuth,altitude_m,time");
    for (int b : bands) std::fprintf(out, ",band_%d_%.2fnm", b, line.wavelength(b));
    std::fprintf(out, "\n");
    const std::string time = std::isfinite(line.time()) ? iso_time(line.time()) : "";
    for (int p = first; p <= last; ++p) {
        std::fprintf(out, "%d", p);
        for (const std::string &text : geometry_cells(line, p, fill)) {
            std::fprintf(out, ",%s", text.c_str());
        }
        std::fprintf(out, ",%s", time.c_str());
        for (int b : bands) {
            const float value = line.radiance(b, p);
            std::fprintf(out, ",%s", cell(value, radiance_fill(value), "%.7g", fill).c_str());
        }
        std::fprintf(out, "\n");
    }
}

void write_json(const FlightLine &line, const std::vector<int> &bands, int scan, int first,
                int last, const double *fill_number, FILE *out) {
    const FillText fill{true, fill_number};
    const std::string time =
        std::isfinite(line.time()) ? json_string(iso_time(line.time())) : "null";
    std::fprintf(out, "{\n  \"flight_line\": %s,\n  \"instrument\": \"%s\",\n  \"scan\": %d,\n",
                 json_string(line.files().given).c_str(), line.instrument_name(), scan);
    std::fprintf(out, "  \"time\": %s,\n  \"bands\": [", time.c_str());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        std::fprintf(
            out, "%s{\"band\": %d, \"wavelength_nm\": %s}", i > 0 ? ", " : "", bands[i],
            cell(line.wavelength(bands[i]), false, "%.4f", FillText{true, nullptr}).c_str());
    }
    std::fprintf(out, "],\n  \"pixels\": [\n");
    const char *const keys[7] = {"longitude",    "latitude",      "sensor_zenith", "sensor_azimuth",
                                 "solar_zenith", "solar_azimuth", "altitude_m"};
    for (int p = first; p <= last; ++p) {
        std::fprintf(out, "    {\"pixel\": %d", p);
        const std::vector<std::string> cells = geometry_cells(line, p, fill);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::fprintf(out, ", \"%s\": %s", keys[i], cells[i].c_str());
        }
        std::fprintf(out, ", \"time\": %s, \"radiance\": [", time.c_str());
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const float value = line.radiance(bands[i], p);
            std::fprintf(out, "%s%s", i > 0 ? ", " : "",
                         cell(value, radiance_fill(value), "%.7g", fill).c_str());
        }
        std::fprintf(out, "]}%s\n", p < last ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
}

}  // namespace

int dump_command(const FlightLineFiles &files, const DumpOptions &options, FILE *out) {
    FlightLine line(files);
    const int last_pixel = options.last_pixel < 0 ? line.pixels() - 1 : options.last_pixel;
    if (!check_selection(line, options, last_pixel)) return kStatusUsage;
    line.release_progress();
    std::vector<int> bands = options.bands;
    if (bands.empty()) {
        for (int b = 0; b < line.bands(); ++b) bands.push_back(b);
    }
    // The scans are read in order up to the chosen one, as a host reads
    // them: the AVIRIS companion road fills missing angles from what the
    // earlier scans left.
    for (int s = 0; s <= options.scan; ++s) line.read(s);
    // The output file is opened (and so emptied) only now that the rows are
    // there to write: a flight line that fails leaves it as it was.
    FILE *file = nullptr;
    if (!options.output.empty()) {
        file = std::fopen(options.output.c_str(), "w");
        if (file == nullptr) {
            std::fprintf(stderr, "ravel dump: cannot write %s: %s\n", options.output.c_str(),
                         std::strerror(errno));
            return kStatusToolFailure;
        }
        out = file;
    }
    const double *fill = options.fill_number ? &options.fill : nullptr;
    if (options.format == DumpFormat::kCsv) {
        write_csv(line, bands, options.first_pixel, last_pixel, fill, out);
    } else {
        write_json(line, bands, options.scan, options.first_pixel, last_pixel, fill, out);
    }
    if (file == nullptr) {
        std::fflush(out);
        return 0;
    }
    int status = 0;
    std::string error;
    if (!check_stream(file, options.output, &error)) {
        std::fprintf(stderr, "ravel dump: %s\n", error.c_str());
        status = kStatusToolFailure;
    }
    if (std::fclose(file) != 0 && status == 0) {
        std::fprintf(stderr, "ravel dump: cannot write %s\n", options.output.c_str());
        status = kStatusToolFailure;
    }
    return status;
}

}  // namespace ravel_cli
