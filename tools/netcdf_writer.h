// The NetCDF-4 file of ravel export, written from the CF layout
// (cf_layout.h) scan by scan.
//
// Two ways to the same file:
//  - direct (the default): netCDF defines the file (dimensions, variables,
//    attributes, the band variables' values) and closes it; HDF5 reopens it
//    and writes every chunk of the variables along scan with a direct chunk
//    write, each chunk byte-shuffled as HDF5's shuffle filter does and
//    deflated into a zlib stream (libdeflate, level 1) on worker threads, as
//    HDF5's deflate filter stores it; netCDF reopens it for the
//    attributes known only at the end (actual ranges, time coverage,
//    bounds).  Any stock netCDF or HDF5 reader opens it with no plugin.
//  - plain: netCDF writes the values itself (nc_put_vara_*), one thread.
// Both hold the same values, bit for bit.  The scans in flight are at most a
// few chunks of scans, whatever the length of the flight line.
#ifndef RAVEL_TOOLS_NETCDF_WRITER_H
#define RAVEL_TOOLS_NETCDF_WRITER_H

#include <memory>
#include <string>
#include <vector>

#include "cf_layout.h"

namespace ravel_cli {

// True once a close of a NetCDF or HDF5 file failed in this process: HDF5
// still lists the file and would close it again in its own shutdown at the
// process exit, where a second failure ends the process with a crash.  The
// tool then ends without that shutdown (the partial file is removed).
bool hdf5_shutdown_unsafe();

class NetcdfWriter {
  public:
    // path: the file to write (a temporary name); shown: the name in messages.
    NetcdfWriter(std::string path, std::string shown, const cf::Layout &layout, bool direct);
    ~NetcdfWriter();
    NetcdfWriter(const NetcdfWriter &) = delete;
    NetcdfWriter &operator=(const NetcdfWriter &) = delete;

    // Defines the file and writes the band variables.
    bool begin(const FlightLine &line, std::string *error);
    // Adds the next scan.
    bool add_scan(const cf::ScanRecord &record, std::string *error);
    // Writes what is left, the closing attributes, and closes the file.
    bool finish(const std::vector<cf::Attribute> &closing, std::string *error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// HDF5's shuffle filter: byte k of every element of size `element` bytes
// together, in element order, for k = 0 .. element - 1; trailing bytes that
// make no whole element are copied as they are.
void shuffle_bytes(const unsigned char *in, std::size_t size, std::size_t element,
                   unsigned char *out);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_NETCDF_WRITER_H
