// ravel: look at AVIRIS and PRISM flight lines through libravel.
#include <unistd.h>

#include <cstdio>

#include "netcdf_writer.h"
#include "ravel_cli.h"

int main(int argc, char **argv) {
    const int status = ravel_cli::run(argc, argv);
    if (ravel_cli::hdf5_shutdown_unsafe()) {
        // A failed close left a file in HDF5's list: its shutdown at exit
        // would close it once more.  The partial file is gone already.
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}
