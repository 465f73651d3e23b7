// Pieces shared by the AVIRIS and PRISM writers of synth.
#include "synth_common.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ravel_cli.h"

namespace ravel_cli {

// Provides checked file output, parsing of flight names, folder creation and the surface lookup
// for a scan line. An OutFile is opened by its constructor, filled through print and write, and
// closed by finish, which is where the caller learns the outcome. errno_ ties these together: the
// first failure, even a failed open, is kept there and turns later output calls into no-ops. The
// free functions keep no state between calls.
OutFile::OutFile(const std::string &path, const char *mode) : path_(path) {
    fp_ = std::fopen(path.c_str(), mode);
    if (fp_ == nullptr) errno_ = errno != 0 ? errno : EIO;
}

OutFile::~OutFile() {
    if (fp_ != nullptr) std::fclose(fp_);
}

void OutFile::print(const char *format, ...) {
    if (fp_ == nullptr || errno_ != 0) return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(fp_, format, args) < 0) errno_ = errno != 0 ? errno : EIO;
    va_end(args);
}

void OutFile::write(const void *data, std::size_t size, std::size_t count) {
    if (fp_ == nullptr || errno_ != 0 || count == 0) return;
    if (std::fwrite(data, size, count, fp_) != count) errno_ = errno != 0 ? errno : EIO;
}

bool OutFile::finish(std::string *error) {
    if (fp_ != nullptr) {
        // Buffered data may reach the disk only at fclose, so its result counts as a write failure
        // too, while an earlier error keeps its place. fp_ is then cleared so that the destructor
        // does not close it again.
        if (std::fclose(fp_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
        fp_ = nullptr;
    }
    if (errno_ == 0) return true;
    *error = "cannot write " + path_ + ": " + std::strerror(errno_);
    return false;
}

// Matches the whole name and changes options only on success. For aviris, f190925t01p00r07 gives
// run 07; for prism, prm20191002t203000 gives 20 * 3600 + 30 * 60 = 73800 start seconds.
bool synth_name(const std::string &instrument, const std::string &name, SynthOptions *options) {
    auto digits = [&name](std::size_t from, std::size_t count) {
        if (name.size() < from + count) return false;
        for (std::size_t i = from; i < from + count; ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
        }
        return true;
    };
    if (instrument == "aviris") {
        const std::string head = "f190925t01p00r";
        if (name.size() != head.size() + 2 || name.compare(0, head.size(), head) != 0 ||
            !digits(head.size(), 2)) {
            return false;
        }
        options->run = name.substr(head.size());
        return true;
    }
    const std::string head = instrument == "prism" ? "prm20191002t" : "ang20191002t";
    if (name.size() != head.size() + 6 || name.compare(0, head.size(), head) != 0 ||
        !digits(head.size(), 6)) {
        return false;
    }
    const int hour = std::stoi(name.substr(head.size(), 2));
    const int minute = std::stoi(name.substr(head.size() + 2, 2));
    const int second = std::stoi(name.substr(head.size() + 4, 2));
    if (hour > 23 || minute > 59 || second > 59) return false;
    options->start_seconds = hour * 3600.0 + minute * 60.0 + second;
    return true;
}

bool make_folder(const std::string &dir, std::string *error) {
    std::error_code code;
    std::filesystem::create_directories(dir, code);
    // create_directories also returns false for a folder that already exists, so success is judged
    // by what is there afterwards; code only adds detail to the message.
    if (std::filesystem::is_directory(dir)) return true;
    *error = "cannot make the folder " + dir + (code ? ": " + code.message() : ": not a folder");
    return false;
}

std::string leaf_name(const std::string &path) {
    return std::filesystem::path(path).filename().string();
}

void scan_surfaces(const std::vector<double> &easting, const std::vector<double> &northing,
                   std::vector<Surface> *surfaces) {
    surfaces->clear();
    for (std::size_t p = 0; p < easting.size(); ++p) {
        surfaces->push_back(surface_at(easting[p], northing[p]));
    }
}

}  // namespace ravel_cli
