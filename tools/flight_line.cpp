// One flight line open through libravel, and the recognition of the names
// the user gives.
#include "flight_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

#include "epochal.h"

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

// A name from a processing header: relative names are taken relative to
// the processing header's folder.
std::string beside(const std::filesystem::path &folder, const char *name) {
    if (name[0] == '\0') return "";
    const std::filesystem::path given(name);
    if (given.is_absolute() || folder.empty()) return given.string();
    return (folder / given).string();
}

}  // namespace

bool identify_flight_line(const std::string &path, FlightLineFiles *files, std::string *reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = "no such file: " + path;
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
    *reason = "cannot tell the flight line of " + path +
              ": expected an AVIRIS processing header, an AVIRIS header "
              "f<yymmdd>t01p00r<nn>..._img.hdr or a PRISM header prm<yyyymmdd>t<hhmmss>_....hdr";
    return false;
}

FlightLine::FlightLine(const FlightLineFiles &files) : files_(files) {
    if (files_.instrument == Instrument::kAviris) {
        open_aviris(files_.hdr.c_str(), files_.img.c_str(), files_.nav.c_str(), files_.gain.c_str(),
                    &aviris_);
        const std::size_t n =
            static_cast<std::size_t>(aviris_->nscan) * static_cast<std::size_t>(aviris_->npix);
        const float *arrays[4] = {aviris_->senz, aviris_->sena, aviris_->solz, aviris_->sola};
        for (const float *values : arrays) {
            for (std::size_t i = 0; i < n; ++i) {
                if (values[i] <= -9999.0f) ++missing_at_open_;
            }
        }
    } else {
        open_prism(files_.hdr.c_str(), &prism_);
    }
}

FlightLine::~FlightLine() {
    if (aviris_ != nullptr) close_aviris(aviris_);
    if (prism_ != nullptr) close_prism(prism_);
}

const char *FlightLine::instrument_name() const { return aviris_ != nullptr ? "AVIRIS" : "PRISM"; }

const char *FlightLine::road() const {
    if (aviris_ == nullptr) return "map grid and computed angles";
    return aviris_->have_nav != 0 ? "navigation file" : "companion files";
}

int FlightLine::scans() const { return aviris_ != nullptr ? aviris_->nscan : prism_->nscan; }
int FlightLine::pixels() const { return aviris_ != nullptr ? aviris_->npix : prism_->npix; }
int FlightLine::bands() const { return aviris_ != nullptr ? aviris_->numBands : prism_->numBands; }

// AVIRIS keeps the header's unit: values below 100 are taken as micrometres.
double FlightLine::wavelength(int band) const {
    if (aviris_ == nullptr) return prism_->wave[band];
    const double value = aviris_->wave[band];
    return value < 100.0 ? value * 1000.0 : value;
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
    return aviris_ != nullptr ? aviris_->lon[at(pixel)] : prism_->lon[pixel];
}
double FlightLine::lat(int pixel) const {
    return aviris_ != nullptr ? aviris_->lat[at(pixel)] : prism_->lat[pixel];
}
float FlightLine::sensor_zenith(int pixel) const {
    return aviris_ != nullptr ? aviris_->senz[at(pixel)] : prism_->senz[pixel];
}
float FlightLine::sensor_azimuth(int pixel) const {
    return aviris_ != nullptr ? aviris_->sena[at(pixel)] : prism_->sena[pixel];
}
float FlightLine::solar_zenith(int pixel) const {
    return aviris_ != nullptr ? aviris_->solz[at(pixel)] : prism_->solz[pixel];
}
float FlightLine::solar_azimuth(int pixel) const {
    return aviris_ != nullptr ? aviris_->sola[at(pixel)] : prism_->sola[pixel];
}

double FlightLine::altitude() const {
    return aviris_ != nullptr ? aviris_->alt[scan_] : prism_->alt * 1000.0;
}

double FlightLine::time() const {
    return aviris_ != nullptr ? aviris_->scan_time : prism_->scan_time;
}

float FlightLine::radiance(int band, int pixel) const {
    if (aviris_ != nullptr) {
        return aviris_
            ->Lt[static_cast<std::size_t>(band) * static_cast<std::size_t>(aviris_->npix) +
                 static_cast<std::size_t>(pixel)];
    }
    return prism_->Lt[static_cast<std::size_t>(pixel) * static_cast<std::size_t>(prism_->numBands) +
                      static_cast<std::size_t>(band)];
}

std::string iso_time(double epoch) { return epoch_to_iso_text(epoch, 'G'); }

}  // namespace ravel_cli
