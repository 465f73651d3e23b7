// Files that appear whole or not at all, and the signals that stop an
// export.
//
// Every output is written under a temporary name beside its final name
// (".<name>.partial-<pid>" in the same folder) and renamed into place only
// once all of them are complete and closed: an earlier file of the same
// name stays as it was until then, and is replaced whole.  Whatever was not
// renamed is removed when the set goes away (a failed write, a signal).
#ifndef RAVEL_TOOLS_STAGED_FILES_H
#define RAVEL_TOOLS_STAGED_FILES_H

#include <string>
#include <vector>

namespace ravel_cli {

class StagedFiles {
  public:
    StagedFiles() = default;
    ~StagedFiles();
    StagedFiles(const StagedFiles &) = delete;
    StagedFiles &operator=(const StagedFiles &) = delete;

    // The temporary name to write final_path under.
    std::string stage(const std::string &final_path);
    // Renames every staged file into place; false with a message in *error
    // when a rename fails (what was not renamed yet is removed).
    bool commit(std::string *error);
    // Removes every staged file not renamed yet.
    void discard();

  private:
    struct Entry {
        std::string staged;
        std::string final_path;
    };
    std::vector<Entry> entries_;
};

// While alive, SIGINT and SIGTERM only mark that they came (the export
// checks stop_signal() between scans), and SIGXFSZ is ignored, so that a
// write past a file-size limit fails with an error the export handles.  The
// earlier dispositions come back at the end.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;
};

// The signal that came since the StopSignals began, or 0.
int stop_signal();

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_STAGED_FILES_H
