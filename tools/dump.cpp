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

// A number with the given printf format, or null (JSON) / nan (CSV) when it
// is not finite.
std::string number(double value, const char *format, bool json) {
    if (!std::isfinite(value)) return json ? "null" : "nan";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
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
               FILE *out) {
    std::fprintf(out,
                 "pixel,longitude,latitude,sensor_zenith,sensor_azimuth,solar_zenith,"
                 "solar_azimuth,altitude_m,time");
    for (int b : bands) std::fprintf(out, ",band_%d_%.2fnm", b, line.wavelength(b));
    std::fprintf(out, "\n");
    const std::string time = iso_time(line.time());
    for (int p = first; p <= last; ++p) {
        std::fprintf(out, "%d,%s,%s,%s,%s,%s,%s,%s,%s", p,
                     number(line.lon(p), "%.7f", false).c_str(),
                     number(line.lat(p), "%.7f", false).c_str(),
                     number(line.sensor_zenith(p), "%.4f", false).c_str(),
                     number(line.sensor_azimuth(p), "%.4f", false).c_str(),
                     number(line.solar_zenith(p), "%.4f", false).c_str(),
                     number(line.solar_azimuth(p), "%.4f", false).c_str(),
                     number(line.altitude(), "%.2f", false).c_str(), time.c_str());
        for (int b : bands)
            std::fprintf(out, ",%s", number(line.radiance(b, p), "%.7g", false).c_str());
        std::fprintf(out, "\n");
    }
}

void write_json(const FlightLine &line, const std::vector<int> &bands, int scan, int first,
                int last, FILE *out) {
    const std::string time = json_string(iso_time(line.time()));
    std::fprintf(out, "{\n  \"flight_line\": %s,\n  \"instrument\": \"%s\",\n  \"scan\": %d,\n",
                 json_string(line.files().given).c_str(), line.instrument_name(), scan);
    std::fprintf(out, "  \"time\": %s,\n  \"bands\": [", time.c_str());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        std::fprintf(out, "%s{\"band\": %d, \"wavelength_nm\": %s}", i > 0 ? ", " : "", bands[i],
                     number(line.wavelength(bands[i]), "%.4f", true).c_str());
    }
    std::fprintf(out, "],\n  \"pixels\": [\n");
    for (int p = first; p <= last; ++p) {
        std::fprintf(out,
                     "    {\"pixel\": %d, \"longitude\": %s, \"latitude\": %s, "
                     "\"sensor_zenith\": %s, \"sensor_azimuth\": %s, \"solar_zenith\": %s, "
                     "\"solar_azimuth\": %s, \"altitude_m\": %s, \"time\": %s, \"radiance\": [",
                     p, number(line.lon(p), "%.7f", true).c_str(),
                     number(line.lat(p), "%.7f", true).c_str(),
                     number(line.sensor_zenith(p), "%.4f", true).c_str(),
                     number(line.sensor_azimuth(p), "%.4f", true).c_str(),
                     number(line.solar_zenith(p), "%.4f", true).c_str(),
                     number(line.solar_azimuth(p), "%.4f", true).c_str(),
                     number(line.altitude(), "%.2f", true).c_str(), time.c_str());
        for (std::size_t i = 0; i < bands.size(); ++i) {
            std::fprintf(out, "%s%s", i > 0 ? ", " : "",
                         number(line.radiance(bands[i], p), "%.7g", true).c_str());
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
    if (options.format == DumpFormat::kCsv) {
        write_csv(line, bands, options.first_pixel, last_pixel, out);
    } else {
        write_json(line, bands, options.scan, options.first_pixel, last_pixel, out);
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
