// Helpers shared by the test programs: a temporary folder per test, file
// writers for the fixtures, and stream capture for death tests.
#ifndef RAVEL_TESTKIT_H
#define RAVEL_TESTKIT_H

#include <cstddef>
#include <string>
#include <vector>

namespace ravel_test {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes out of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const;

  private:
    std::string path_;
};

// Writes text to path, replacing the file.  Fails the test on error.
void write_text(const std::string &path, const std::string &text);
// Writes size raw bytes to path, replacing the file.
void write_bytes(const std::string &path, const void *data, std::size_t size);
template <typename T>
void write_values(const std::string &path, const std::vector<T> &values) {
    write_bytes(path, values.data(), values.size() * sizeof(T));
}
// Whole contents of a file.
std::string read_text(const std::string &path);

// For death tests of messages that the library writes to the standard
// output: makes the standard output of the dying child its standard error,
// where the death-test matcher looks.
void stdout_to_stderr();

// Regular expression that matches a "-E- <path> line <n>: " prefix reported
// by the source module named (for instance "read_aviris.cpp").
std::string error_prefix(const std::string &module);

// Escapes the regular-expression characters of literal text.
std::string regex_escape(const std::string &text);

}  // namespace ravel_test

#endif  // RAVEL_TESTKIT_H
