// Sinks of the library's lines for the tests that read through the reader
// core: one that keeps every line it is given, one that keeps nothing.
#ifndef RAVEL_TESTS_TEST_SINKS_H
#define RAVEL_TESTS_TEST_SINKS_H

#include <string>

#include "reader_state.h"

namespace ravel_test {

class KeepingSink : public ravel::Sink {
  public:
    void progress(const std::string &text) override { progress_lines += text; }
    void detail(const std::string &text) override { detail_lines += text; }
    void warning(const std::string &line) override { warnings += line; }

    std::string progress_lines;
    std::string detail_lines;
    std::string warnings;
};

class SilentSink : public ravel::Sink {
  public:
    void progress(const std::string &) override {}
    void detail(const std::string &) override {}
    void warning(const std::string &) override {}
};

}  // namespace ravel_test

#endif  // RAVEL_TESTS_TEST_SINKS_H
