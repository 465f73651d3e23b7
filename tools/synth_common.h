// Pieces shared by the AVIRIS and PRISM writers of synth.
#ifndef RAVEL_TOOLS_SYNTH_COMMON_H
#define RAVEL_TOOLS_SYNTH_COMMON_H

#include <cstdio>
#include <string>
#include <vector>

#include "flight_geometry.h"
#include "spectra.h"

namespace ravel_cli {

// An output file that remembers its first failure.
class OutFile {
  public:
    OutFile(const std::string &path, const char *mode);
    ~OutFile();
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;

    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void write(const void *data, std::size_t size, std::size_t count);
    // Closes the file; false with a message in *error if anything failed.
    bool finish(std::string *error);

  private:
    std::string path_;
    FILE *fp_ = nullptr;
    int errno_ = 0;
};

// Creates dir (and its parents) when missing; false with a message when it
// cannot, or when dir names something that is not a folder.
bool make_folder(const std::string &dir, std::string *error);

// The last component of a path.
std::string leaf_name(const std::string &path);

// The surfaces at the ground points (easting, northing) of one scan line.
void scan_surfaces(const std::vector<double> &easting, const std::vector<double> &northing,
                   std::vector<Surface> *surfaces);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_SYNTH_COMMON_H
