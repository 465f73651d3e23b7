// Cost of the AVIRIS-NG scan read on flight lines of the instrument's
// size, beside the floor it cannot go below, both measured in the same run:
//
//   read_aviris_ng   one scan read: a pread of the scan's record of each of
//                    the radiance, location and observation images, the
//                    checks and conversions of every value;
//   pread floor      the same three preads, of the same sizes at the same
//                    offsets, into plain buffers, and nothing else.
//
// On the grid line the read also converts the centre of every pixel of
// the row with PROJ (about 0.4 us a point, on the calling thread), which
// the floor does not: that conversion alone keeps the grid line's ratio
// above the bil line's.
//
// Two flight lines: the form of the real products (every image bil,
// little-endian) and one with a bip observation image and every image
// big-endian (each value byte-swapped).  Both are written into a temporary
// folder that the program removes when it ends (also on SIGINT or
// SIGTERM).  After the benchmark rows a table gives the cost per scan of
// each and its ratio to its floor; BM_ReadOverFloor alternates the two scan
// by scan and gives the ratio measured under one and the same load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "libravel.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"

namespace {

// A full-width AVIRIS-NG scan line of 425 bands (about 1 MB of radiance).
constexpr int kSamples = 600;
constexpr int kBands = 425;
constexpr int kLines = 128;

struct Layout {
    const char *label;
    const char *name;  // flight-line name
    const char *obs_interleave;
    bool big_endian;
    bool grid;  // orthorectified: a rotated map grid with obs_ort, glt and loc
};

const Layout kLayouts[] = {
    {"bil", "ang20190923t181500", "bil", false, false},
    {"bip_obs_big_endian", "ang20190923t183000", "bip", true, false},
    {"grid_rotated_30", "ang20190923t184500", "bil", false, true},
};

struct Workspace : bench_kit::ScratchFolder {
    std::vector<std::string> headers;  // radiance header of each layout
};

Workspace workspace;

// ---- Writing the flight lines -----------------------------------------

template <typename T>
void put(std::vector<unsigned char> *bytes, T value, bool big_endian) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); i++) {
        bytes->push_back(big_endian ? raw[sizeof(T) - 1 - i] : raw[i]);
    }
}

bool write_file(const std::string &path, const std::string &text) {
    workspace.files.push_back(path);
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    return std::fclose(fp) == 0 && ok;
}

std::string header_text(const Layout &layout, int bands, int type, const char *interleave,
                        const std::string &extra) {
    return "ENVI\ndescription = {\nbenchmark line}\nsamples = " + std::to_string(kSamples) +
           "\nlines   = " + std::to_string(kLines) + "\nbands   = " + std::to_string(bands) +
           "\nheader offset = 0\nfile type = ENVI Standard\ndata type = " + std::to_string(type) +
           "\ninterleave = " + interleave + "\nbyte order = " + (layout.big_endian ? "1" : "0") +
           "\n" + extra + "data ignore value = -9999\n";
}

// Writes one image scan by scan: value(s, p, b) in the given interleave.
template <typename T, typename Value>
bool write_image(const std::string &path, int bands, bool bip, bool big_endian, Value value) {
    workspace.files.push_back(path);
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) return false;
    bool ok = true;
    std::vector<unsigned char> record;
    for (int s = 0; s < kLines && ok; s++) {
        record.clear();
        for (int i = 0; i < kSamples * bands; i++) {
            const int p = bip ? i / bands : i % kSamples;
            const int b = bip ? i % bands : i / kSamples;
            put(&record, static_cast<T>(value(s, p, b)), big_endian);
        }
        ok = std::fwrite(record.data(), 1, record.size(), fp) == record.size();
    }
    return std::fclose(fp) == 0 && ok;
}

// A grid line: radiance and obs_ort on a UTM grid rotated 30 degrees, the
// lookup table (raw pixel of each grid pixel) and the raw location image.
bool write_grid_line(const Layout &layout, const std::string &stem, const std::string &lists) {
    const std::string map_info =
        "map info = {UTM, 1, 1, 353128.75, 3813729.77, 5.2, 5.2, 11, North, WGS-84, "
        "units=Meters, rotation=30}\n";
    const bool headers =
        write_file(stem + "_img.hdr", header_text(layout, kBands, 4, "bil", map_info + lists)) &&
        write_file(stem + "_obs_ort.hdr",
                   header_text(layout, AVNG_OBS_BANDS, 5, layout.obs_interleave, map_info)) &&
        write_file(stem + "_glt.hdr", header_text(layout, 2, 3, "bip", map_info)) &&
        write_file(stem + "_loc.hdr", header_text(layout, AVNG_LOC_BANDS, 5, "bil", ""));
    if (!headers) return false;
    workspace.headers.push_back(stem + "_img.hdr");
    const bool big = layout.big_endian;
    return write_image<float>(
               stem + "_img", kBands, false, big,
               [](int s, int p, int b) { return (s * 7 + p * 3 + b) % 1000 * 0.01 - 0.5; }) &&
           write_image<double>(
               stem + "_obs_ort", AVNG_OBS_BANDS, false, big,
               [](int s, int p, int b) {
                   return b == 0 ? 5100.0 + p : b == 9 ? 18.75 + s * 1e-4 + p * 1e-6 : 10.0 + b;
               }) &&
           write_image<int32_t>(stem + "_glt", 2, true, big,
                                [](int s, int p, int b) { return b == 0 ? p + 1 : s + 1; }) &&
           write_image<double>(stem + "_loc", AVNG_LOC_BANDS, false, big, [](int s, int p, int b) {
               return b == 0 ? -117.5 + p * 1e-4 : b == 1 ? 34.45 + s * 1e-4 : 300.0 + p * 0.5;
           });
}

bool write_line(const Layout &layout) {
    const std::string stem = workspace.root + "/" + layout.name + "_rdn_v2p9";
    std::string lists = "wavelength = {";
    std::string widths = "fwhm = {";
    for (int b = 0; b < kBands; b++) {
        lists += (b == 0 ? "" : ",") + std::to_string(376.86 + 5.01 * b);
        widths += (b == 0 ? "" : ",") + std::to_string(5.57);
    }
    lists += "}\n" + widths + "}\n";
    if (layout.grid) return write_grid_line(layout, stem, lists);
    const bool headers =
        write_file(stem + "_img.hdr", header_text(layout, kBands, 4, "bil", lists)) &&
        write_file(stem + "_loc.hdr", header_text(layout, AVNG_LOC_BANDS, 5, "bil", "")) &&
        write_file(stem + "_obs.hdr",
                   header_text(layout, AVNG_OBS_BANDS, 5, layout.obs_interleave, ""));
    if (!headers) return false;
    workspace.headers.push_back(stem + "_img.hdr");
    const bool big = layout.big_endian;
    const bool bip_obs = std::strcmp(layout.obs_interleave, "bip") == 0;
    return write_image<float>(
               stem + "_img", kBands, false, big,
               [](int s, int p, int b) { return (s * 7 + p * 3 + b) % 1000 * 0.01 - 0.5; }) &&
           write_image<double>(stem + "_loc", AVNG_LOC_BANDS, false, big,
                               [](int s, int p, int b) {
                                   return b == 0   ? -118.0 + p * 1e-4 + s * 1e-5
                                          : b == 1 ? 34.0 + p * 1e-5 - s * 1e-4
                                                   : 300.0 + p * 0.5;
                               }) &&
           write_image<double>(
               stem + "_obs", AVNG_OBS_BANDS, bip_obs, big, [](int s, int p, int b) {
                   return b == 0 ? 19500.0 + p : b == 9 ? 18.25 + s * 1e-3 : 10.0 + b + p * 0.01;
               });
}

bool make_workspace() {
    if (!bench_kit::make_scratch_folder("bench_aviris_ng", &workspace)) return false;
    std::fprintf(stderr, "bench_aviris_ng: writing the flight lines into %s\n",
                 workspace.root.c_str());
    for (const Layout &layout : kLayouts) {
        if (!write_line(layout)) {
            std::fprintf(stderr, "bench_aviris_ng: cannot write the %s line\n", layout.label);
            return false;
        }
    }
    return true;
}

// The record of a line, opened with the standard output sent to /dev/null.
AvirisNgPrivateData *open_quietly(const std::string &header) {
    (void)std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null_fd >= 0) (void)dup2(null_fd, STDOUT_FILENO);
    if (null_fd >= 0) (void)close(null_fd);
    AvirisNgPrivateData *data = nullptr;
    open_aviris_ng(header.c_str(), &data);
    (void)std::fflush(stdout);
    if (saved >= 0) {
        (void)dup2(saved, STDOUT_FILENO);
        (void)close(saved);
    }
    return data;
}

// ---- Benchmarks -------------------------------------------------------

void BM_ReadAvirisNg(benchmark::State &state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    AvirisNgPrivateData *data = open_quietly(workspace.headers[index]);
    int32_t scan = 0;
    for (auto _ : state) {
        read_aviris_ng(data, scan);
        benchmark::DoNotOptimize(data->Lt[0]);
        benchmark::DoNotOptimize(data->alt);
        scan = scan + 1 == data->nscan ? 0 : scan + 1;
    }
    state.SetLabel(kLayouts[index].label);
    close_aviris_ng(data);
}

// The preads of a scan read, with the record's own descriptors, sizes and
// offsets (bil and bip records are contiguous), into buffers of the same
// sizes: the scan's record of the radiance, location and observation
// images.  On a map grid: the row's record of the radiance and the obs_ort,
// one lookup-table entry and one elevation of the location image, and the
// bytes of the row the read hands over (radiance, positions, times,
// angles) written once.
class PreadFloor {
  public:
    explicit PreadFloor(const AvirisNgPrivateData *data) : data_(data) {
        images_.push_back(&data->rdn);
        if (data->grid == 0) images_.push_back(&data->loc);
        images_.push_back(&data->obs);
        for (const AvirisNgImage *image : images_) {
            buffers_.emplace_back(static_cast<std::size_t>(image->record_bytes));
        }
        const auto npix = static_cast<std::size_t>(data->npix);
        output_.resize(npix * (static_cast<std::size_t>(data->numBands) * 4 + 3 * 8 + 4 * 4));
    }

    void read(int32_t scan, benchmark::State &state) {
        for (std::size_t k = 0; k < images_.size(); k++) {
            const AvirisNgImage &image = *images_[k];
            const auto bytes = static_cast<std::size_t>(image.record_bytes);
            const ssize_t got = pread(image.fd, buffers_[k].data(), bytes,
                                      static_cast<off_t>(image.offset + scan * image.record_bytes));
            if (got != static_cast<ssize_t>(bytes)) state.SkipWithError("short pread");
            benchmark::DoNotOptimize(buffers_[k][0]);
        }
        if (data_->grid == 0) return;
        unsigned char entry[8];
        const int64_t glt = data_->glt.record_bytes * scan + data_->npix / 2 * 8;
        if (pread(data_->glt.fd, entry, 8, static_cast<off_t>(glt)) != 8 ||
            pread(data_->loc.fd, entry, 8, static_cast<off_t>(scan * 8)) != 8) {
            state.SkipWithError("short pread");
        }
        std::memset(output_.data(), scan & 0xff, output_.size());
        benchmark::DoNotOptimize(output_[0]);
    }

  private:
    const AvirisNgPrivateData *data_;
    std::vector<const AvirisNgImage *> images_;
    std::vector<std::vector<unsigned char>> buffers_;
    std::vector<unsigned char> output_;
};

void BM_PreadFloor(benchmark::State &state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    AvirisNgPrivateData *data = open_quietly(workspace.headers[index]);
    PreadFloor floor(data);
    int32_t scan = 0;
    for (auto _ : state) {
        floor.read(scan, state);
        scan = scan + 1 == data->nscan ? 0 : scan + 1;
    }
    state.SetLabel(kLayouts[index].label);
    close_aviris_ng(data);
}

// Both in turn, scan by scan, each timed by itself: the ratio of the two
// sums is measured under the same load of the machine (the rows above run
// one after the other, and a machine shared with builds moves between
// them).  The floor reads the scan half a line away from the read's, so
// that neither finds the other's data in the caches.
void BM_ReadOverFloor(benchmark::State &state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    AvirisNgPrivateData *data = open_quietly(workspace.headers[index]);
    PreadFloor floor(data);
    using Clock = std::chrono::steady_clock;
    Clock::duration read_time{};
    Clock::duration floor_time{};
    int32_t scan = 0;
    for (auto _ : state) {
        const int32_t floor_scan = (scan + data->nscan / 2) % data->nscan;
        const Clock::time_point start = Clock::now();
        floor.read(floor_scan, state);
        const Clock::time_point middle = Clock::now();
        read_aviris_ng(data, scan);
        benchmark::DoNotOptimize(data->Lt[0]);
        const Clock::time_point end = Clock::now();
        floor_time += middle - start;
        read_time += end - middle;
        scan = scan + 1 == data->nscan ? 0 : scan + 1;
    }
    const double floor_seconds = std::chrono::duration<double>(floor_time).count();
    const double read_seconds = std::chrono::duration<double>(read_time).count();
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["floor_us"] = floor_seconds * 1e6 / iterations;
    state.counters["read_us"] = read_seconds * 1e6 / iterations;
    state.counters["ratio"] = floor_seconds > 0 ? read_seconds / floor_seconds : 0.0;
    state.SetLabel(kLayouts[index].label);
    close_aviris_ng(data);
}

BENCHMARK(BM_PreadFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAvirisNg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOverFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// ---- The table of ratios ----------------------------------------------

void print_ratios(const bench_kit::RatioReporter &reporter) {
    std::printf("\n%-22s %14s %14s %8s\n", "line", "read us/scan", "floor us/scan", "ratio");
    for (std::size_t k = 0; k < sizeof kLayouts / sizeof kLayouts[0]; k++) {
        const std::string arg = "/" + std::to_string(k);
        const double read = reporter.nanoseconds("BM_ReadAvirisNg" + arg) / 1e3;
        const double floor = reporter.nanoseconds("BM_PreadFloor" + arg) / 1e3;
        if (read < 0 || floor <= 0) continue;
        std::printf("%-22s %14.1f %14.1f %8.2f\n", kLayouts[k].label, read, floor, read / floor);
    }
    std::printf(
        "\n%d samples x %d bands x %d lines; floor = the scan read's preads alone (on the "
        "grid line also the row's output bytes written once); target ratio for the bil and the "
        "grid lines <= 1.3\n",
        kSamples, kBands, kLines);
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
