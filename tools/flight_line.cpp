// One flight line open through libravel, and the recognition of the names
// the user gives.
#include "flight_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "epochal.h"
#include "tool_output.h"

namespace ravel_cli {
namespace {

constexpr int kNameSize = 4096;

bool starts_with_digits(const std::string &text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    return true;
}

bool ends_with(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// f<yymmdd>...hdr, but not the observation header <base>_obs.hdr.
bool is_aviris_header_name(const std::string &leaf) {
    return leaf.size() > 7 && leaf[0] == 'f' && starts_with_digits(leaf, 1, 6) &&
           ends_with(leaf, ".hdr") && !ends_with(leaf, "_obs.hdr") &&
           leaf.find('_') != std::string::npos;
}

// prm<yyyymmdd>t<hhmmss>_...
bool is_prism_header_name(const std::string &leaf) {
    return leaf.compare(0, 3, "prm") == 0 && starts_with_digits(leaf, 3, 8) && leaf.size() > 18 &&
           leaf[11] == 't' && starts_with_digits(leaf, 12, 6) && leaf[18] == '_';
}

// ang<yyyymmdd>t<hhmmss>..., the start of every AVIRIS-NG file name.
bool is_aviris_ng_name(const std::string &leaf) {
    return leaf.compare(0, 3, "ang") == 0 && starts_with_digits(leaf, 3, 8) && leaf.size() > 18 &&
           leaf[11] == 't' && starts_with_digits(leaf, 12, 6);
}

// ang<yyyymmdd>t<hhmmss>_rdn_<version>_img.hdr, the radiance header.
bool is_aviris_ng_header_name(const std::string &leaf) {
    const std::string tail = "_img.hdr";
    return is_aviris_ng_name(leaf) && leaf.compare(18, 5, "_rdn_") == 0 &&
           leaf.size() > 23 + tail.size() && ends_with(leaf, tail);
}

// A name from a processing header: relative names are taken relative to
// the processing header's folder.
std::string beside(const std::filesystem::path &folder, const char *name) {
    if (name[0] == '\0') return "";
    const std::filesystem::path given(name);
    if (given.is_absolute() || folder.empty()) return given.string();
    return (folder / given).string();
}

// True when the header holds a "data gain values" list.  The AVIRIS reader
// reads <base>.gain only when no such list gave the gains, and assumes its
// default gains when <base>.gain cannot be opened.
bool header_gain_list(const std::string &header) {
    FILE *fp = std::fopen(header.c_str(), "r");
    if (fp == nullptr) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, fp) != nullptr) {
        found = std::strstr(line, "data gain values") != nullptr;
    }
    std::fclose(fp);
    return found;
}

// True when a line of the header starts with "map info": an orthorectified
// AVIRIS-NG line.
bool header_has_map_info(const std::string &header) {
    FILE *fp = std::fopen(header.c_str(), "r");
    if (fp == nullptr) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, fp) != nullptr) {
        const char *at = line;
        while (*at == ' ' || *at == '\t') ++at;
        found = std::strncmp(at, "map info", 8) == 0;
    }
    std::fclose(fp);
    return found;
}

// Whole-number value of "key = value" in a text header (the key as the
// whole name before "="), or -1.
long long header_number(const std::string &header, const char *key) {
    FILE *fp = std::fopen(header.c_str(), "r");
    if (fp == nullptr) return -1;
    char line[512];
    long long value = -1;
    const std::size_t key_size = std::strlen(key);
    while (value < 0 && std::fgets(line, sizeof line, fp) != nullptr) {
        const char *at = line;
        while (*at == ' ' || *at == '\t') ++at;
        if (std::strncmp(at, key, key_size) != 0) continue;
        at += key_size;
        while (*at == ' ' || *at == '\t') ++at;
        if (*at != '=') continue;
        char *end = nullptr;
        const long long parsed = std::strtoll(at + 1, &end, 10);
        if (end != at + 1 && parsed >= 0) value = parsed;
    }
    std::fclose(fp);
    return value;
}

// Size of a regular file, or -1 when there is none.
long long file_size(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

// Adds a line to problems when path is missing or (with expected >= 0)
// shorter than expected bytes.
void expect_file(const std::string &path, long long expected, std::vector<std::string> *problems) {
    const long long size = file_size(path);
    if (size < 0 || access(path.c_str(), R_OK) != 0) {
        problems->push_back(expected >= 0 ? "missing " + path + " (expected " +
                                                std::to_string(expected) + " bytes)"
                                          : "missing " + path);
    } else if (expected >= 0 && size < expected) {
        problems->push_back("short " + path + ": " + std::to_string(size) + " bytes, expected " +
                            std::to_string(expected));
    }
}

// Bytes per value of an ENVI "data type" code, or 0 when unknown.
long long value_bytes(long long data_type) {
    switch (data_type) {
        case 1:
            return 1;
        case 2:
        case 12:
            return 2;
        case 3:
        case 4:
        case 13:
            return 4;
        case 5:
        case 14:
        case 15:
            return 8;
        default:
            return 0;
    }
}

// lines x samples x bands x bytes of a header, or -1 when any is unknown
// (the reader then says what is wrong with the header).
long long image_bytes(const std::string &header, long long fallback_bytes) {
    const long long lines = header_number(header, "lines");
    const long long samples = header_number(header, "samples");
    const long long bands = header_number(header, "bands");
    long long bytes = value_bytes(header_number(header, "data type"));
    if (bytes == 0) bytes = fallback_bytes;
    if (lines <= 0 || samples <= 0 || bands <= 0 || lines > (1LL << 24) || samples > (1LL << 20) ||
        bands > 4096) {
        return -1;
    }
    return lines * samples * bands * bytes;
}

}  // namespace

std::vector<std::string> missing_files(const FlightLineFiles &files) {
    std::vector<std::string> problems;
    if (files.instrument == Instrument::kAvirisNg) {
        // <stem>_img with <stem>_img.hdr, <stem>_loc and <stem>_obs with theirs.
        // A line on a map grid has its images under several names: the
        // reader looks for them and names every one it tried.
        const std::string image = files.hdr.substr(0, files.hdr.size() - 4);
        const std::string stem = image.substr(0, image.size() - 4);
        expect_file(image, image_bytes(files.hdr, 4), &problems);
        if (header_has_map_info(files.hdr)) return problems;
        for (const std::string &other : {stem + "_loc", stem + "_obs"}) {
            const std::size_t before = problems.size();
            expect_file(other + ".hdr", -1, &problems);
            if (problems.size() == before)
                expect_file(other, image_bytes(other + ".hdr", 8), &problems);
        }
        return problems;
    }
    const long long lines = header_number(files.hdr, "lines");
    const long long samples = header_number(files.hdr, "samples");
    if (files.instrument == Instrument::kPrism) {
        // The image the reader opens: <base>_rdn_ort, or else the header's
        // own name without ".hdr" (prm..._rdn_<version>_img).
        char *base = getinbasename(files.hdr.c_str());
        if (base != nullptr) {
            const std::string classic = std::string(base) + "_rdn_ort";
            std::free(base);
            const std::string beside = files.hdr.substr(0, files.hdr.size() - 4);
            const bool use_beside = file_size(classic) < 0 && ends_with(files.hdr, ".hdr") &&
                                    beside != classic && file_size(beside) >= 0;
            if (!use_beside && file_size(classic) < 0 && beside != classic &&
                ends_with(files.hdr, ".hdr")) {
                problems.push_back("missing " + classic + " and " + beside);
            } else {
                expect_file(use_beside ? beside : classic, image_bytes(files.hdr, 4), &problems);
            }
        }
        return problems;
    }
    expect_file(files.hdr, -1, &problems);
    if (!problems.empty()) return problems;
    char *raw_base = getinbasename_av(files.hdr.c_str());
    const std::string base = raw_base != nullptr ? raw_base : "";
    std::free(raw_base);
    if (base.empty()) return problems;  // the reader reports a name it cannot use
    expect_file(files.img.empty() ? base + "_sc01_ort_img" : files.img, image_bytes(files.hdr, 2),
                &problems);
    if (!files.gain.empty()) expect_file(files.gain, -1, &problems);
    if (!files.nav.empty()) {
        expect_file(files.nav, -1, &problems);
        return problems;
    }
    const std::string obs_header = base + "_obs.hdr";
    expect_file(obs_header, -1, &problems);
    const long long records = header_number(obs_header, "lines");
    expect_file(base + "_lonlat_eph", records > 0 ? records * 6 * 8 : -1, &problems);
    expect_file(base + "_obs_ort", lines > 0 && samples > 0 ? lines * samples * 10 * 4 : -1,
                &problems);
    return problems;
}

bool identify_flight_line(const std::string &path, FlightLineFiles *files, std::string *reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *reason = "no such file: " + path;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = path + " is a folder; give the header of a flight line in it";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = path + " is not a regular file";
        return false;
    }
    if (!ends_with(path, ".hdr") && file_size(path + ".hdr") >= 0) {
        *reason = path + " is an image; give its header " + path + ".hdr";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        *reason = "cannot read " + path;
        return false;
    }
    *files = FlightLineFiles{};
    files->given = path;
    std::vector<char> hdr(kNameSize, '\0');
    std::vector<char> img(kNameSize, '\0');
    std::vector<char> nav(kNameSize, '\0');
    std::vector<char> gain(kNameSize, '\0');
    if (checkAvProcessFile(path.c_str(), hdr.data(), img.data(), nav.data(), gain.data(),
                           kNameSize) == 1) {
        if (hdr[0] == '\0') {
            *reason = "the AVIRIS processing header " + path + " names no hdrfile";
            return false;
        }
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        files->instrument = Instrument::kAviris;
        files->hdr = beside(folder, hdr.data());
        files->img = beside(folder, img.data());
        files->nav = beside(folder, nav.data());
        files->gain = beside(folder, gain.data());
        return true;
    }
    const std::string leaf = std::filesystem::path(path).filename().string();
    if (is_aviris_header_name(leaf)) {
        files->instrument = Instrument::kAviris;
        files->hdr = path;
        return true;
    }
    if (is_prism_header_name(leaf)) {
        files->instrument = Instrument::kPrism;
        files->hdr = path;
        return true;
    }
    if (is_aviris_ng_header_name(leaf)) {
        files->instrument = Instrument::kAvirisNg;
        files->hdr = path;
        return true;
    }
    if (is_aviris_ng_name(leaf)) {
        *reason = path +
                  " is not an AVIRIS-NG radiance header: give ang<yyyymmdd>t<hhmmss>_rdn_"
                  "<version>_img.hdr (its location and observation images stand beside it)";
        return false;
    }
    *reason = "cannot tell the flight line of " + path +
              ": expected an AVIRIS processing header, an AVIRIS header "
              "f<yymmdd>t01p00r<nn>..._img.hdr, a PRISM header prm<yyyymmdd>t<hhmmss>_....hdr "
              "or an AVIRIS-NG radiance header ang<yyyymmdd>t<hhmmss>_rdn_<version>_img.hdr";
    return false;
}

namespace {

// The "-W- <source> line <n>: " lines of text, without that prefix.
std::vector<std::string> warning_lines(const std::string &text) {
    std::vector<std::string> warnings;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t colon = line.find(": ");
        if (line.compare(0, 4, "-W- ") == 0 && colon != std::string::npos) {
            warnings.push_back(line.substr(colon + 2));
        }
        start = end + 1;
    }
    return warnings;
}

}  // namespace

FlightLine::FlightLine(const FlightLineFiles &files) : files_(files) {
    // The library's warnings are kept for the summary on their way to the
    // standard error.
    StderrTap tap;
    tap.begin();
    open_reader();
    warnings_ = warning_lines(tap.end());
}

void FlightLine::open_reader() {
    if (files_.instrument == Instrument::kAviris) {
        open_aviris(files_.hdr.c_str(), files_.img.c_str(), files_.nav.c_str(), files_.gain.c_str(),
                    &aviris_);
        header_has_gain_list_ = header_gain_list(files_.hdr);
        const std::size_t n =
            static_cast<std::size_t>(aviris_->nscan) * static_cast<std::size_t>(aviris_->npix);
        const float *arrays[4] = {aviris_->senz, aviris_->sena, aviris_->solz, aviris_->sola};
        for (const float *values : arrays) {
            for (std::size_t i = 0; i < n; ++i) {
                if (values[i] <= -9999.0f) ++missing_at_open_;
            }
        }
    } else if (files_.instrument == Instrument::kAvirisNg) {
        open_aviris_ng(files_.hdr.c_str(), &ng_);
    } else {
        open_prism(files_.hdr.c_str(), &prism_);
    }
}

FlightLine::~FlightLine() {
    if (aviris_ != nullptr) close_aviris(aviris_);
    if (prism_ != nullptr) close_prism(prism_);
    if (ng_ != nullptr) close_aviris_ng(ng_);
}

const char *FlightLine::instrument_name() const {
    if (ng_ != nullptr) return "AVIRIS-NG";
    return aviris_ != nullptr ? "AVIRIS" : "PRISM";
}

const char *FlightLine::road() const {
    if (ng_ != nullptr) {
        return ng_->grid != 0 ? "map grid and the observation image on it"
                              : "location and observation files";
    }
    if (aviris_ == nullptr) return "map grid and computed angles";
    return aviris_->have_nav != 0 ? "navigation file" : "companion files";
}

const char *FlightLine::pixel_convention() const {
    if (ng_ != nullptr && ng_->grid != 0) return "positions are pixel centres of the map grid";
    if (ng_ != nullptr) return "positions are the location file's values for each pixel";
    return "positions are pixel corners, as the map grid gives them";
}

int FlightLine::scans() const {
    if (ng_ != nullptr) return ng_->nscan;
    return aviris_ != nullptr ? aviris_->nscan : prism_->nscan;
}
int FlightLine::pixels() const {
    if (ng_ != nullptr) return ng_->npix;
    return aviris_ != nullptr ? aviris_->npix : prism_->npix;
}
int FlightLine::bands() const {
    if (ng_ != nullptr) return ng_->numBands;
    return aviris_ != nullptr ? aviris_->numBands : prism_->numBands;
}

// AVIRIS keeps the header's unit: values below 100 are taken as micrometres.
// The AVIRIS-NG reader gives nanometres.
double FlightLine::wavelength(int band) const {
    if (ng_ != nullptr) return ng_->wave[band];
    if (aviris_ == nullptr) return prism_->wave[band];
    const double value = aviris_->wave[band];
    return value < 100.0 ? value * 1000.0 : value;
}

double FlightLine::fwhm(int band) const {
    if (ng_ != nullptr) return ng_->fwhm[band];
    if (aviris_ == nullptr) return prism_->fwhm[band];
    const double value = aviris_->fwhm[band];
    return aviris_->wave[0] < 100.0f ? value * 1000.0 : value;
}

double FlightLine::gain(int band) const {
    if (ng_ != nullptr) return 1.0;
    return aviris_ != nullptr ? aviris_->gain[band] : prism_->gain[band];
}

std::string FlightLine::gain_source() const {
    if (ng_ != nullptr) return "none (calibrated radiance)";
    if (aviris_ == nullptr) return "unit gains";
    if (!files_.gain.empty()) return "named file";
    if (aviris_->gain_inv != nullptr) return "<base>.gain";
    // The header's "data gain values" list, when the reader took it, leaves
    // <base>.gain unread; without it the reader assumed its defaults.
    return header_has_gain_list_ ? "header list" : "assumed defaults";
}

const float *FlightLine::radiance_row() const {
    if (ng_ != nullptr) return ng_->Lt;
    return aviris_ != nullptr ? aviris_->Lt : prism_->Lt;
}

int FlightLine::nearest_band(double nm) const {
    int best = 0;
    for (int b = 1; b < bands(); ++b) {
        if (std::fabs(wavelength(b) - nm) < std::fabs(wavelength(best) - nm)) best = b;
    }
    return best;
}

void FlightLine::read(int scan) {
    scan_ = scan;
    if (aviris_ != nullptr) {
        read_aviris(aviris_, scan);
    } else if (ng_ != nullptr) {
        read_aviris_ng(ng_, scan);
    } else {
        read_prism(prism_, scan);
    }
}

std::size_t FlightLine::at(int pixel) const {
    if (aviris_ == nullptr) return static_cast<std::size_t>(pixel);
    return static_cast<std::size_t>(scan_) * static_cast<std::size_t>(aviris_->npix) +
           static_cast<std::size_t>(pixel);
}

double FlightLine::lon(int pixel) const {
    if (ng_ != nullptr) return ng_->lon[pixel];
    return aviris_ != nullptr ? aviris_->lon[at(pixel)] : prism_->lon[pixel];
}
double FlightLine::lat(int pixel) const {
    if (ng_ != nullptr) return ng_->lat[pixel];
    return aviris_ != nullptr ? aviris_->lat[at(pixel)] : prism_->lat[pixel];
}
float FlightLine::sensor_zenith(int pixel) const {
    if (ng_ != nullptr) return ng_->senz[pixel];
    return aviris_ != nullptr ? aviris_->senz[at(pixel)] : prism_->senz[pixel];
}
float FlightLine::sensor_azimuth(int pixel) const {
    if (ng_ != nullptr) return ng_->sena[pixel];
    return aviris_ != nullptr ? aviris_->sena[at(pixel)] : prism_->sena[pixel];
}
float FlightLine::solar_zenith(int pixel) const {
    if (ng_ != nullptr) return ng_->solz[pixel];
    return aviris_ != nullptr ? aviris_->solz[at(pixel)] : prism_->solz[pixel];
}
float FlightLine::solar_azimuth(int pixel) const {
    if (ng_ != nullptr) return ng_->sola[pixel];
    return aviris_ != nullptr ? aviris_->sola[at(pixel)] : prism_->sola[pixel];
}

double FlightLine::altitude() const {
    if (ng_ != nullptr) return ng_->alt;
    return aviris_ != nullptr ? aviris_->alt[scan_] : prism_->alt * 1000.0;
}

double FlightLine::time() const {
    if (ng_ != nullptr) return ng_->scan_time;
    return aviris_ != nullptr ? aviris_->scan_time : prism_->scan_time;
}

namespace {

// Band b at pixel p of the scan record of an AVIRIS-NG location or
// observation image, which the reader has put into host byte order (a bsq
// image's record laid out as bil), or -9999 for fill or a value that is not
// finite.
double geometry_value(const AvirisNgImage &image, int npix, int b, int p) {
    const auto *values = static_cast<const double *>(image.record);
    const std::size_t index =
        image.interleave == 0
            ? static_cast<std::size_t>(p) * static_cast<std::size_t>(image.bands) +
                  static_cast<std::size_t>(b)
            : static_cast<std::size_t>(b) * static_cast<std::size_t>(npix) +
                  static_cast<std::size_t>(p);
    const double value = values[index];
    if ((image.have_ignore != 0 && value == image.ignore) || !std::isfinite(value)) {
        return AVNG_FILL;
    }
    return value;
}

}  // namespace

double FlightLine::location_value(int band, int pixel) const {
    return geometry_value(ng_->loc, ng_->npix, band, pixel);
}

double FlightLine::observation_value(int band, int pixel) const {
    return geometry_value(ng_->obs, ng_->npix, band, pixel);
}

float FlightLine::radiance(int band, int pixel) const {
    if (ng_ != nullptr) {
        return ng_->Lt[static_cast<std::size_t>(band) * static_cast<std::size_t>(ng_->npix) +
                       static_cast<std::size_t>(pixel)];
    }
    if (aviris_ != nullptr) {
        return aviris_
            ->Lt[static_cast<std::size_t>(band) * static_cast<std::size_t>(aviris_->npix) +
                 static_cast<std::size_t>(pixel)];
    }
    return prism_->Lt[static_cast<std::size_t>(pixel) * static_cast<std::size_t>(prism_->numBands) +
                      static_cast<std::size_t>(band)];
}

std::string iso_time(double epoch) { return epoch_to_iso_text(epoch, 'G'); }

bool valid_position(double lon, double lat) {
    return std::isfinite(lon) && std::isfinite(lat) && std::fabs(lat) <= 90.0 &&
           std::fabs(lon) <= 360.0;
}

bool valid_angle(float value) { return std::isfinite(value) && value > -9999.0f; }

}  // namespace ravel_cli
