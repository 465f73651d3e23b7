// The console reporter that keeps each benchmark's time per iteration.
#include "ratio_reporter.h"

#include <unistd.h>

namespace bench_kit {

RatioReporter::RatioReporter(Clock clock)
    : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular), clock_(clock) {}

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // A run that is kept has at least one iteration, so nanoseconds() does not divide by zero.
        if (run.error_occurred || run.iterations <= 0) continue;
        // With --benchmark_report_aggregates_only only the aggregates
        // arrive; their mean holds the mean seconds of a repetition.
        const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
        if (run.run_type != Run::RT_Iteration && !mean) continue;
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // Means go into a map of their own, so repetitions reported together with their mean are
        // not counted twice.
        Total &total = (mean ? means_ : totals_)[name];
        const bool real = clock_ == Clock::kReal || run.run_name.time_type == "real_time";
        // Repetitions add up: 0.5 s and 0.7 s over 1000 iterations each give 1.2 s over 2000,
        // which nanoseconds() turns into 600000 ns.
        total.seconds += real ? run.real_accumulated_time : run.cpu_accumulated_time;
        total.iterations += static_cast<double>(run.iterations);
        for (const auto &counter : run.counters) {
            // Assigned, not summed: the last run with this name and counter wins.
            counters_[name + ":" + counter.first] = counter.second.value;
        }
    }
}

double RatioReporter::nanoseconds(const std::string &name) const {
    // totals_ is searched first, so a mean answers only when no iteration run was kept under the
    // name.
    for (const auto *runs : {&totals_, &means_}) {
        const auto found = runs->find(name);
        if (found != runs->end()) return found->second.seconds * 1e9 / found->second.iterations;
    }
    return -1.0;
}

double RatioReporter::counter(const std::string &name) const {
    const auto found = counters_.find(name);
    return found == counters_.end() ? -1.0 : found->second;
}

}  // namespace bench_kit
