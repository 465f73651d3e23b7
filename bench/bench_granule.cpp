// Cost of reading every scan of an L1B granule of the instruments' real
// size, beside the floor it cannot go below, both measured in the same run:
//
//   EMIT      1280 lines x 1242 samples x 285 bands, radiance contiguous.
//             read: open_l1b_granule, read_l1b_granule of every scan (the
//             radiance, position and observation hyperslabs, the checks,
//             the transposition to band-major), close.
//             floor: nc_get_vara_float of the same radiance hyperslabs, one
//             scan line each, and nothing else.
//   AVIRIS-3  284 bands x 1280 lines x 1234 samples, radiance chunked 50 x
//             256 x 256 and deflated.
//             read: as above, every scan in order.
//             floor: the radiance variable decompressed once, chunk by
//             chunk (one nc_get_vara_float of each chunk's extent).
//
// One benchmark iteration is one pass over the whole granule.  The
// granules are written once, by a child process (so that the writer's
// memory does not count in this process's peak), into a scratch folder
// removed when the program ends.  After the rows a table gives each pass,
// its ratio to its floor, and the peak resident memory of this process
// (getrusage) after each row, rows running in the order listed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <netcdf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "libravel.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"
#include "synth_granule.h"

namespace {

using ravel_cli::GranuleKind;

constexpr int kEmitLines = 1280;
constexpr int kEmitSamples = 1242;
constexpr int kEmitBands = 285;
constexpr int kAviris3Lines = 1280;
constexpr int kAviris3Samples = 1234;
constexpr int kAviris3Bands = 284;

struct Workspace : bench_kit::ScratchFolder {
    std::string emit;  // radiance granules
    std::string aviris3;
};

Workspace workspace;

// Writes both granules from a child process; false when it fails.
bool make_workspace() {
    if (!bench_kit::make_scratch_folder("bench_granule", &workspace)) return false;
    std::fprintf(stderr, "bench_granule: writing an EMIT and an AVIRIS-3 granule into %s\n",
                 workspace.root.c_str());
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const struct {
            GranuleKind kind;
            int lines, samples, bands;
        } granules[] = {{GranuleKind::kEmit, kEmitLines, kEmitSamples, kEmitBands},
                        {GranuleKind::kAviris3, kAviris3Lines, kAviris3Samples, kAviris3Bands}};
        for (const auto &g : granules) {
            ravel_cli::GranuleOptions options;
            options.dir = workspace.root;
            options.lines = g.lines;
            options.samples = g.samples;
            options.bands = g.bands;
            ravel_cli::SynthResult result;
            std::string error;
            if (!ravel_cli::synth_granule(g.kind, options, &result, &error)) {
                std::fprintf(stderr, "bench_granule: %s\n", error.c_str());
                _exit(1);
            }
        }
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    DIR *dir = opendir(workspace.root.c_str());
    if (dir == nullptr) return false;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = workspace.root + "/" + name;
        workspace.files.push_back(path);
        if (name.rfind("EMIT_L1B_RAD_", 0) == 0) workspace.emit = path;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "_RDN.nc") == 0) {
            workspace.aviris3 = path;
        }
    }
    closedir(dir);
    return !workspace.emit.empty() && !workspace.aviris3.empty();
}

// Peak resident memory of this process so far, MB.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::map<std::string, double> peaks;

// The record of a granule, opened with the standard output (the progress
// lines) sent to /dev/null.
L1bGranuleData *open_quietly(const std::string &path) {
    (void)std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null_fd >= 0) (void)dup2(null_fd, STDOUT_FILENO);
    if (null_fd >= 0) (void)close(null_fd);
    L1bGranuleData *data = nullptr;
    open_l1b_granule(path.c_str(), &data);
    (void)std::fflush(stdout);
    if (saved >= 0) {
        (void)dup2(saved, STDOUT_FILENO);
        (void)close(saved);
    }
    return data;
}

// ---- Passes ----------------------------------------------------------------

void read_every_scan(const std::string &path) {
    L1bGranuleData *data = open_quietly(path);
    for (int32_t scan = 0; scan < data->nscan; ++scan) {
        read_l1b_granule(data, scan);
        benchmark::DoNotOptimize(data->Lt[0]);
        benchmark::DoNotOptimize(data->alt);
    }
    close_l1b_granule(data);
}

// The variable "radiance" of the root or of group, opened in file.
int radiance_variable(int file, const char *group, int *variable) {
    int id = file;
    if (group != nullptr && nc_inq_grp_ncid(file, group, &id) != NC_NOERR) return -1;
    if (nc_inq_varid(id, "radiance", variable) != NC_NOERR) return -1;
    return id;
}

void emit_floor(benchmark::State &state) {
    int file = -1;
    int variable = -1;
    if (nc_open(workspace.emit.c_str(), NC_NOWRITE, &file) != NC_NOERR) {
        state.SkipWithError("cannot open the EMIT granule");
        return;
    }
    const int group = radiance_variable(file, nullptr, &variable);
    std::vector<float> line(static_cast<std::size_t>(kEmitSamples) * kEmitBands);
    for (std::size_t scan = 0; scan < static_cast<std::size_t>(kEmitLines); ++scan) {
        const std::size_t start[3] = {scan, 0, 0};
        const std::size_t count[3] = {1, kEmitSamples, kEmitBands};
        if (nc_get_vara_float(group, variable, start, count, line.data()) != NC_NOERR) {
            state.SkipWithError("cannot read the EMIT radiance");
            break;
        }
        benchmark::DoNotOptimize(line[0]);
    }
    nc_close(file);
}

void aviris3_floor(benchmark::State &state) {
    int file = -1;
    int variable = -1;
    if (nc_open(workspace.aviris3.c_str(), NC_NOWRITE, &file) != NC_NOERR) {
        state.SkipWithError("cannot open the AVIRIS-3 granule");
        return;
    }
    const int group = radiance_variable(file, "radiance", &variable);
    const std::size_t shape[3] = {kAviris3Bands, kAviris3Lines, kAviris3Samples};
    const std::size_t *chunk = ravel_cli::kGranuleRadianceChunk;
    std::vector<float> values(chunk[0] * chunk[1] * chunk[2]);
    for (std::size_t b = 0; b < shape[0]; b += chunk[0]) {
        for (std::size_t l = 0; l < shape[1]; l += chunk[1]) {
            for (std::size_t s = 0; s < shape[2]; s += chunk[2]) {
                const std::size_t start[3] = {b, l, s};
                const std::size_t count[3] = {std::min(chunk[0], shape[0] - b),
                                              std::min(chunk[1], shape[1] - l),
                                              std::min(chunk[2], shape[2] - s)};
                if (nc_get_vara_float(group, variable, start, count, values.data()) != NC_NOERR) {
                    state.SkipWithError("cannot read the AVIRIS-3 radiance");
                    nc_close(file);
                    return;
                }
                benchmark::DoNotOptimize(values[0]);
            }
        }
    }
    nc_close(file);
}

// ---- Benchmarks -------------------------------------------------------------

void BM_EmitFloor(benchmark::State &state) {
    for (auto _ : state) emit_floor(state);
    peaks["BM_EmitFloor"] = peak_megabytes();
}

void BM_EmitRead(benchmark::State &state) {
    for (auto _ : state) read_every_scan(workspace.emit);
    peaks["BM_EmitRead"] = peak_megabytes();
}

void BM_Aviris3Floor(benchmark::State &state) {
    for (auto _ : state) aviris3_floor(state);
    peaks["BM_Aviris3Floor"] = peak_megabytes();
}

void BM_Aviris3Read(benchmark::State &state) {
    for (auto _ : state) read_every_scan(workspace.aviris3);
    peaks["BM_Aviris3Read"] = peak_megabytes();
}

BENCHMARK(BM_EmitFloor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EmitRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Aviris3Floor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Aviris3Read)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- The table of ratios ----------------------------------------------------

void print_ratios(const bench_kit::RatioReporter &reporter) {
    std::printf("\n%-10s %14s %15s %8s %14s %15s\n", "granule", "read ms/pass", "floor ms/pass",
                "ratio", "read peak MB", "floor peak MB");
    const struct {
        const char *label;
        const char *read;
        const char *floor;
    } rows[] = {{"EMIT", "BM_EmitRead", "BM_EmitFloor"},
                {"AVIRIS-3", "BM_Aviris3Read", "BM_Aviris3Floor"}};
    for (const auto &row : rows) {
        const double read = reporter.nanoseconds(row.read) / 1e6;
        const double floor = reporter.nanoseconds(row.floor) / 1e6;
        if (read < 0 || floor <= 0) continue;
        std::printf("%-10s %14.1f %15.1f %8.2f %14.0f %15.0f\n", row.label, read, floor,
                    read / floor, peaks[row.read], peaks[row.floor]);
    }
    std::printf(
        "\nEMIT %d x %d x %d (floor: the radiance hyperslabs alone); AVIRIS-3 %d x %d x %d, "
        "chunks 50 x 256 x 256 deflated (floor: every chunk decompressed once); target ratio "
        "<= 1.3; peak memory is the process's after each row, rows in the order above\n",
        kEmitLines, kEmitSamples, kEmitBands, kAviris3Bands, kAviris3Lines, kAviris3Samples);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!make_workspace()) return 1;
    bench_kit::RatioReporter reporter(bench_kit::RatioReporter::Clock::kReal);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
