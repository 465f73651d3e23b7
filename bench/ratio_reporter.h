// The console reporter of a benchmark program that also keeps the measured
// time per iteration of every benchmark and its counters, so that the
// program can print its table of ratios against the floors measured in the
// same run.
#ifndef RAVEL_BENCH_RATIO_REPORTER_H
#define RAVEL_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_kit {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Which time a benchmark's ratio is taken in.
    enum class Clock {
        kReal,        // wall-clock time for every benchmark
        kAsMeasured,  // wall-clock time for those marked UseRealTime, processor time for the rest
    };

    // Colours only on a terminal, as the library's own console reporter.
    explicit RatioReporter(Clock clock);

    void ReportRuns(const std::vector<Run> &runs) override;

    // Nanoseconds per iteration of the benchmark name ("function" or
    // "function/args"), or a negative value when it did not run.  With
    // --benchmark_report_aggregates_only the mean aggregate's.
    double nanoseconds(const std::string &name) const;

    // The value of a counter of a benchmark ("name:counter"), or a negative
    // value when there is none.
    double counter(const std::string &name) const;

  private:
    struct Total {
        double seconds = 0.0;
        double iterations = 0.0;
    };
    Clock clock_;
    std::map<std::string, Total> totals_;  // iteration runs
    std::map<std::string, Total> means_;   // mean aggregates
    std::map<std::string, double> counters_;
};

}  // namespace bench_kit

#endif  // RAVEL_BENCH_RATIO_REPORTER_H
