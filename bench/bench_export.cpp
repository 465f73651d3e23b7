// The export of one AVIRIS flight line as ENVI files and as NetCDF, in the
// same run: the NetCDF export's time as a ratio to the ENVI export's (the
// "ratio_to_envi" counter), with the sizes of what each writes.  The NetCDF
// file is written both ways: its chunks compressed on worker threads and
// written directly (what the tool does), and netCDF writing the values
// itself on one thread.
//
// The line is 677 samples x 224 bands, as the AVIRIS distribution's lines;
// RAVEL_BENCH_EXPORT_LINES sets its scan lines (default 1000).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flight_line.h"
#include "ravel_cli.h"
#include "scratch_folder.h"

namespace {

bench_kit::ScratchFolder scratch;
ravel_cli::SynthResult line;
double envi_seconds = 0.0;

// Writes the flight line into the scratch folder once.
bool prepare() {
    static const bool made = [] {
        if (!bench_kit::make_scratch_folder("bench_export", &scratch)) return false;
        ravel_cli::SynthOptions options;
        options.dir = scratch.root + "/line";
        const char *lines = std::getenv("RAVEL_BENCH_EXPORT_LINES");
        options.lines = lines != nullptr ? std::atoi(lines) : 1000;
        options.samples = 677;
        options.bands = 224;
        std::string error;
        if (!ravel_cli::synth_aviris(options, &line, &error)) {
            std::fprintf(stderr, "bench_export: %s\n", error.c_str());
            return false;
        }
        for (const std::string &file : line.files) scratch.files.push_back(file);
        scratch.folders.insert(scratch.folders.begin(), options.dir);
        ravel_cli::show_library_progress(false);
        return true;
    }();
    return made;
}

long long file_bytes(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

void export_line(benchmark::State &state, ravel_cli::ExportFormat format, bool plain) {
    if (!prepare()) {
        state.SkipWithError("cannot write the flight line");
        return;
    }
    ravel_cli::FlightLineFiles files;
    std::string error;
    if (!ravel_cli::identify_flight_line(line.process_header, &files, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string outdir = scratch.root + "/export";
    ravel_cli::ExportOptions options;
    options.outdir = outdir;
    options.format = format;
    options.plain_netcdf = plain;
    options.overwrite = true;
    ravel_cli::ExportResult result;
    FILE *report = std::fopen("/dev/null", "w");
    long long bytes = 0;
    for (auto _ : state) {
        if (ravel_cli::export_command(files, options, report, &result) != 0) {
            state.SkipWithError("the export failed");
            break;
        }
        bytes = 0;
        for (const std::string &file : result.files) bytes += file_bytes(file);
    }
    std::fclose(report);
    for (const std::string &file : result.files) std::remove(file.c_str());
    std::remove(outdir.c_str());
    state.counters["bytes_written"] = static_cast<double>(bytes);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ExportEnvi(benchmark::State &state) {
    const auto started = std::chrono::steady_clock::now();
    export_line(state, ravel_cli::ExportFormat::kEnvi, false);
    if (state.iterations() > 0) {
        envi_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
            static_cast<double>(state.iterations());
    }
}

void netcdf(benchmark::State &state, bool plain) {
    const auto started = std::chrono::steady_clock::now();
    export_line(state, ravel_cli::ExportFormat::kNetcdf, plain);
    if (state.iterations() > 0 && envi_seconds > 0.0) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
            static_cast<double>(state.iterations());
        state.counters["ratio_to_envi"] = seconds / envi_seconds;
    }
}

void BM_ExportNetcdf(benchmark::State &state) { netcdf(state, false); }
void BM_ExportNetcdfPlain(benchmark::State &state) { netcdf(state, true); }

}  // namespace

BENCHMARK(BM_ExportEnvi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportNetcdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportNetcdfPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // The flight line is written before any export is timed.
    if (!prepare()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_kit::remove_scratch_folder();
    return 0;
}
