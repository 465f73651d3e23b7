// The temporary folder a benchmark program writes its flight lines into,
// removed when the program ends, also on SIGINT and SIGTERM.
#ifndef RAVEL_BENCH_SCRATCH_FOLDER_H
#define RAVEL_BENCH_SCRATCH_FOLDER_H

#include <string>
#include <vector>

namespace bench_kit {

// What the program writes: every file, then the folders, innermost first
// (the scratch folder itself last).  Only unlink and rmdir on these
// prepared names run at removal, so that the signal handler may run it.
struct ScratchFolder {
    std::string root;  // "" before it exists
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool removed = false;
};

// Creates $TMPDIR/ravel-<program>-XXXXXX (or under /tmp) as folder->root
// and arranges its removal; false with a message on the standard error
// when it cannot be created.
bool make_scratch_folder(const char *program, ScratchFolder *folder);

// Removes the files and folders, once.
void remove_scratch_folder();

}  // namespace bench_kit

#endif  // RAVEL_BENCH_SCRATCH_FOLDER_H
