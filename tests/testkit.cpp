/*
 * Gives tests a scratch folder, writes fixture files and reads them back whole, and builds
 * patterns for death-test messages; write_text goes through write_bytes, so write errors are
 * reported in one place.
 */
#include "testkit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ravel_test {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ravel-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        // The test goes on after this non-fatal failure, with a path under which later writes fail
        // too.
        path_ = "/nonexistent";
        return;
    }
    path_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

void write_bytes(const std::string &path, const void *data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void write_text(const std::string &path, const std::string &text) {
    write_bytes(path, text.data(), text.size());
}

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void stdout_to_stderr() {
    // Text still buffered must reach the old descriptor before dup2 replaces it.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string regex_escape(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        // A backslash goes before each special character: "a.cpp" becomes "a\.cpp".
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string error_prefix(const std::string &module) {
    return "-E- [^ ]*" + regex_escape(module) + " line [0-9]+: ";
}

}  // namespace ravel_test
