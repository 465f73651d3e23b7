// Cost of the flight-line readers on flight lines of the size of real ones,
// each beside the floor it cannot go below, both measured in the same run:
//
//   read_aviris, navigation road and   one pread of the same radiance record
//   readBinScanLine4vexa_int2 alone    into a reused buffer (the I/O floor);
//   readBinScanLine_float alone        the PRISM record's I/O floor;
//   read_prism                         that plus the scan's geometry: one
//                                      proj_trans per pixel, the sensor and
//                                      the solar direction once per pixel
//                                      from its ground frame, one sun vector;
//   open_aviris, navigation road       the same open held to one processor
//                                      (the open runs on as many threads as
//                                      the affinity mask has processors), at
//                                      1, 2, 4, 8 and every usable processor;
//                                      and pixel_geolocate once per pixel;
//   read_aviris, companion road        the I/O floor plus one proj_trans per
//                                      pixel; the companion and PRISM opens.
//
// The scan reads and their floors run in turn (see run_in_turn), so that a
// machine busy with other work weighs on both alike.
//
// The flight lines come from the ravel tool's synthetic writers, called
// in-process, in a temporary folder that the program removes when it ends
// (also when a reader ends the process, or on SIGINT or SIGTERM).  After the
// benchmark rows a table gives each figure, its floor, their ratio and the
// target ratio where there is one.
//
// The readers print progress lines on the standard output while opening;
// the opens run with the standard output sent to /dev/null.  The AVIRIS
// reader keeps statics shared by every record, so one AVIRIS flight line is
// open at a time; a PRISM record may only be read while it is the most
// recently opened one, so every PRISM benchmark opens and closes its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <proj.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commonware.h"
#include "epochal.h"
#include "libravel.h"
#include "ratio_reporter.h"
#include "ravel_cli.h"
#include "scratch_folder.h"
#include "waypath.h"

namespace {

// ---- Flight lines ------------------------------------------------------

// An AVIRIS flight line of the instrument's full width and band count, and a
// PRISM flight line of similar size.
constexpr int kAvirisLines = 4000;
constexpr int kAvirisSamples = 677;
constexpr int kAvirisBands = 224;
constexpr int kPrismLines = 2000;
constexpr int kPrismSamples = 600;
constexpr int kPrismBands = 246;

// Iterations of the open benchmarks: an AVIRIS open geolocates or loads the
// whole flight line and takes about a second.
constexpr int kOpenIterations = 2;
// Rounds of the navigation-road opens at every processor count.
constexpr int kOpenRounds = 3;

// Pixel (npix - 1) / 2 of an AVIRIS scan looks straight down; neighbouring
// pixels look 0.00087 rad apart.  The division rounds toward zero.
constexpr int kAvirisCentrePixel = (kAvirisSamples - 1) / 2;
constexpr double kViewStep = 0.00087;

struct Workspace : bench_kit::ScratchFolder {
    ravel_cli::SynthResult aviris;
    ravel_cli::SynthResult prism;
};

Workspace workspace;

// The standard output sent to /dev/null for the lifetime of the object.
class QuietStdout {
  public:
    QuietStdout() {
        (void)std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0) (void)dup2(null_fd, STDOUT_FILENO);
        if (null_fd >= 0) (void)close(null_fd);
    }
    ~QuietStdout() {
        (void)std::fflush(stdout);
        if (saved_ >= 0) {
            (void)dup2(saved_, STDOUT_FILENO);
            (void)close(saved_);
        }
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

  private:
    int saved_ = -1;
};

// Writes both flight lines into a new temporary folder.
bool make_workspace() {
    if (!bench_kit::make_scratch_folder("bench_readers", &workspace)) return false;

    ravel_cli::SynthOptions aviris;
    aviris.dir = workspace.root + "/aviris";
    aviris.lines = kAvirisLines;
    aviris.samples = kAvirisSamples;
    aviris.bands = kAvirisBands;
    aviris.nav = true;
    ravel_cli::SynthOptions prism;
    prism.dir = workspace.root + "/prism";
    prism.lines = kPrismLines;
    prism.samples = kPrismSamples;
    prism.bands = kPrismBands;
    workspace.folders = {aviris.dir, prism.dir};

    std::fprintf(stderr, "bench_readers: writing the flight lines into %s\n",
                 workspace.root.c_str());
    std::string error;
    const bool written = ravel_cli::synth_aviris(aviris, &workspace.aviris, &error) &&
                         ravel_cli::synth_prism(prism, &workspace.prism, &error);
    for (const ravel_cli::SynthResult *result : {&workspace.aviris, &workspace.prism}) {
        workspace.files.insert(workspace.files.end(), result->files.begin(), result->files.end());
    }
    if (!written) {
        std::fprintf(stderr, "bench_readers: %s\n", error.c_str());
        return false;
    }
    return true;
}

// ---- The AVIRIS flight line, one road at a time ------------------------

enum class Road { kCompanion, kNavigation };

struct HeldAviris {
    AvirisPrivateData *data = nullptr;
    Road road = Road::kCompanion;
};

HeldAviris held_aviris;

void close_held_aviris() {
    if (held_aviris.data != nullptr) close_aviris(held_aviris.data);
    held_aviris.data = nullptr;
}

AvirisPrivateData *open_aviris_quietly(Road road) {
    const ravel_cli::SynthResult &line = workspace.aviris;
    const char *navfile = road == Road::kNavigation ? line.navigation.c_str() : "";
    AvirisPrivateData *data = nullptr;
    QuietStdout quiet;
    open_aviris(line.header.c_str(), line.image.c_str(), navfile, "", &data);
    return data;
}

// The AVIRIS record opened on road, kept open across benchmarks (an open
// costs about a second); the record of the other road is closed first.
AvirisPrivateData *aviris_on(Road road) {
    if (held_aviris.data != nullptr && held_aviris.road == road) return held_aviris.data;
    close_held_aviris();
    held_aviris.data = open_aviris_quietly(road);
    held_aviris.road = road;
    return held_aviris.data;
}

PrismPrivateData *open_prism_quietly() {
    PrismPrivateData *data = nullptr;
    QuietStdout quiet;
    open_prism(workspace.prism.header.c_str(), &data);
    return data;
}

// ---- Floors -------------------------------------------------------------

// The radiance image read record by record: one pread of the record of
// scan s into a buffer reused for every record (records follow each other
// without a file header).
class RecordFile {
  public:
    RecordFile(const std::string &path, std::size_t record_bytes)
        : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(record_bytes) {}
    ~RecordFile() {
        if (fd_ >= 0) (void)close(fd_);
    }
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    bool is_open() const { return fd_ >= 0; }
    bool read(int32_t scan) {
        const auto offset = static_cast<off_t>(scan) * static_cast<off_t>(buffer_.size());
        const ssize_t got = pread(fd_, buffer_.data(), buffer_.size(), offset);
        return got == static_cast<ssize_t>(buffer_.size());
    }
    const unsigned char *bytes() const { return buffer_.data(); }

  private:
    int fd_;
    std::vector<unsigned char> buffer_;
};

int32_t next_scan(int32_t scan, int32_t nscan) { return scan + 1 < nscan ? scan + 1 : 0; }

// Pixels per iteration, shown as a rate (pixels per second of the time the
// benchmark is measured in).
void count_pixels(benchmark::State &state, double pixels_per_iteration) {
    state.counters["pixels"] =
        benchmark::Counter(pixels_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- AVIRIS scan reads and their floors --------------------------------

constexpr std::size_t kAvirisRecordBytes =
    static_cast<std::size_t>(kAvirisSamples) * kAvirisBands * sizeof(int16_t);

// read_aviris scan after scan on one road's record.
void run_aviris_reads(benchmark::State &state, Road road) {
    AvirisPrivateData *data = aviris_on(road);
    int32_t scan = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_aviris(data, scan));
        benchmark::ClobberMemory();
        scan = next_scan(scan, data->nscan);
    }
    count_pixels(state, data->npix);
}

void BM_aviris_read_companion(benchmark::State &state) {
    run_aviris_reads(state, Road::kCompanion);
}
BENCHMARK(BM_aviris_read_companion)->Unit(benchmark::kMicrosecond);

// One pread of a radiance record per iteration, scan after scan: the I/O
// floor of a scan read.
void run_record_io(benchmark::State &state, const std::string &path, std::size_t record_bytes,
                   int32_t lines, int32_t samples) {
    RecordFile image(path, record_bytes);
    if (!image.is_open()) {
        state.SkipWithError(("cannot open " + path).c_str());
        return;
    }
    int32_t scan = 0;
    for (auto _ : state) {
        if (!image.read(scan)) {
            state.SkipWithError(("short read of " + path).c_str());
            break;
        }
        benchmark::DoNotOptimize(image.bytes());
        benchmark::ClobberMemory();
        scan = next_scan(scan, lines);
    }
    count_pixels(state, samples);
}

void BM_aviris_record_io(benchmark::State &state) {
    run_record_io(state, workspace.aviris.image, kAvirisRecordBytes, kAvirisLines, kAvirisSamples);
}
BENCHMARK(BM_aviris_record_io)->Unit(benchmark::kMicrosecond);

// The map coordinates of the scan's row, from the grid of the header, and
// one proj_trans per pixel through the record's transform, the point given
// as (x, y, 0, +infinity) as the reader gives it.
void BM_aviris_row_proj(benchmark::State &state) {
    AvirisPrivateData *data = aviris_on(Road::kCompanion);
    const double theta = degrees_to_radians(static_cast<double>(data->rotation));
    const double cos_t = std::cos(theta);
    const double sin_t = std::sin(theta);
    const double size = data->pixSize;
    const double easting = data->easting;
    const double northing = data->northing;
    int32_t scan = 0;
    for (auto _ : state) {
        const double s = scan;
        for (int32_t p = 0; p < data->npix; p++) {
            const double dp = p;
            const double x = (cos_t * dp * size + easting) - sin_t * s * size;
            const double y = (northing - dp * sin_t * size) - cos_t * s * size;
            const PJ_COORD geo = proj_trans(data->pj, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
            benchmark::DoNotOptimize(geo);
        }
        scan = next_scan(scan, data->nscan);
    }
    count_pixels(state, data->npix);
}
BENCHMARK(BM_aviris_row_proj)->Unit(benchmark::kMicrosecond);

// ---- AVIRIS opens and the geolocation floor ----------------------------

void time_aviris_open(benchmark::State &state, Road road) {
    close_held_aviris();
    for (auto _ : state) {
        AvirisPrivateData *data = open_aviris_quietly(road);
        state.PauseTiming();
        close_aviris(data);
        state.ResumeTiming();
    }
    count_pixels(state, static_cast<double>(kAvirisLines) * kAvirisSamples);
}

// The processors of the process's affinity mask when the program starts.
std::vector<int> usable_processors() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

const std::vector<int> kUsableProcessors = usable_processors();

// The calling thread (and the threads it starts) held to the first count
// usable processors for the lifetime of the object, as taskset would.
class FirstProcessors {
  public:
    explicit FirstProcessors(std::size_t count) {
        CPU_ZERO(&saved_);
        saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t k = 0; k < count && k < kUsableProcessors.size(); k++) {
            CPU_SET(kUsableProcessors[k], &set);
        }
        applied_ = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~FirstProcessors() {
        if (saved_ok_) (void)sched_setaffinity(0, sizeof saved_, &saved_);
    }
    FirstProcessors(const FirstProcessors &) = delete;
    FirstProcessors &operator=(const FirstProcessors &) = delete;
    bool applied() const { return applied_; }

  private:
    cpu_set_t saved_;
    bool saved_ok_ = false;
    bool applied_ = false;
};

void BM_aviris_open_companion(benchmark::State &state) {
    time_aviris_open(state, Road::kCompanion);
}
BENCHMARK(BM_aviris_open_companion)
    ->Iterations(kOpenIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One navigation line: UTC hour, altitude (m), latitude, longitude.
struct NavigationLine {
    float utc = 0.0f;
    float alt = 0.0f;
    double lat = 0.0;
    double lon = 0.0;
};

std::vector<NavigationLine> read_navigation(const std::string &path) {
    std::vector<NavigationLine> lines;
    FILE *fp = std::fopen(path.c_str(), "r");
    if (fp == nullptr) return lines;
    NavigationLine line;
    while (std::fscanf(fp, "%f %f %lf %lf", &line.utc, &line.alt, &line.lat, &line.lon) == 4) {
        lines.push_back(line);
    }
    std::fclose(fp);
    return lines;
}

// What pixel_geolocate needs of one scan line: the aircraft position, the
// sensor axes with the work block, and the sun position (km).
struct ScanGeometry {
    float position[3] = {};
    float row0[3] = {};
    float row1[3] = {};
    float row2[3] = {};
    float block[10] = {};
    float sun[3] = {};
};

// The geometry of every scan line of the navigation file, set up as the
// navigation road sets it up (the track's straight line through the first
// and last positions stands in for the least-squares fit; the synthetic
// track is straight).
std::vector<ScanGeometry> navigation_geometry(const std::vector<NavigationLine> &lines) {
    std::vector<ScanGeometry> scans(lines.size());
    if (lines.size() < 2) return scans;
    init_geo_constants();
    const NavigationLine &first = lines.front();
    const NavigationLine &last = lines.back();
    const auto steps = static_cast<double>(lines.size() - 1);
    const double lat_rate = (last.lat - first.lat) / steps;
    const double lon_rate = (last.lon - first.lon) / steps;
    float velocity[3] = {};
    flight_velocity(static_cast<float>(first.lat), static_cast<float>(lat_rate),
                    static_cast<float>(first.lon), static_cast<float>(lon_rate), velocity);
    float zeros[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t s = 0; s < lines.size(); ++s) {
        ScanGeometry &scan = scans[s];
        const auto ds = static_cast<double>(s);
        flight_position(static_cast<float>(first.lat + lat_rate * ds),
                        static_cast<float>(first.lon + lon_rate * ds), lines[s].alt, scan.position);
        float *rows[3] = {scan.row0, scan.row1, scan.row2};
        flight_attitude(scan.position, velocity, zeros, rows, scan.block);
        // The flight date of the synthetic AVIRIS line, 2019-09-25.
        const double scan_time =
            civil_to_epoch(2019, 9, 25, static_cast<double>(lines[s].utc) * 3600.0);
        int16_t year16 = 0;
        int16_t doy16 = 0;
        double secs = 0.0;
        epoch_to_year_doy(scan_time, &year16, &doy16, &secs);
        int32_t year = year16;
        int32_t doy = doy16;
        float distance = 0.0f;
        sun_vector(&year, &doy, &secs, scan.sun, &distance);
        for (float &component : scan.sun) component = component * 149600000.0f;
    }
    return scans;
}

// The view vector of every pixel of an AVIRIS scan, three floats a pixel:
// pixel p looks (p - (npix - 1) / 2) steps of 0.00087 rad across the track.
std::vector<float> pixel_views() {
    std::vector<float> views(static_cast<std::size_t>(kAvirisSamples) * 3);
    for (int p = 0; p < kAvirisSamples; p++) {
        const double a = (p - kAvirisCentrePixel) * kViewStep;
        const std::size_t k = static_cast<std::size_t>(p) * 3;
        views[k] = 0.0f;
        views[k + 1] = static_cast<float>(-std::sin(a));
        views[k + 2] = static_cast<float>(std::cos(a));
    }
    return views;
}

// pixel_geolocate over every pixel of the flight line in scan order, with
// the aircraft and sun of each scan line.
void BM_pixel_geolocate(benchmark::State &state) {
    std::vector<ScanGeometry> scans =
        navigation_geometry(read_navigation(workspace.aviris.navigation));
    if (scans.size() < 2) {
        state.SkipWithError("cannot read the navigation file");
        return;
    }

    std::vector<float> views = pixel_views();

    std::size_t s = 0;
    int p = 0;
    for (auto _ : state) {
        ScanGeometry &scan = scans[s];
        float *rows[3] = {scan.row0, scan.row1, scan.row2};
        float lon = 0.0f;
        float lat = 0.0f;
        float solz = 0.0f;
        float sola = 0.0f;
        float senz = 0.0f;
        float sena = 0.0f;
        pixel_geolocate(scan.sun, scan.position, &views[static_cast<std::size_t>(p) * 3],
                        scan.block, rows, &lon, &lat, &solz, &sola, &senz, &sena);
        benchmark::DoNotOptimize(lon);
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(solz);
        benchmark::DoNotOptimize(sola);
        benchmark::DoNotOptimize(senz);
        benchmark::DoNotOptimize(sena);
        if (++p == kAvirisSamples) {
            p = 0;
            if (++s == scans.size()) s = 0;
        }
    }
    count_pixels(state, 1);
}
BENCHMARK(BM_pixel_geolocate);

// pixel_geolocate over every pixel of the flight line on threads threads
// (the calling one included), scan lines handed out eight at a time as the
// open hands them out: the open's per-pixel work alone, to show how far the
// machine itself scales at each processor count.
void geolocate_on_threads(const std::vector<ScanGeometry> &scans, const std::vector<float> &views,
                          unsigned threads) {
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        for (;;) {
            const std::size_t first = next.fetch_add(8);
            if (first >= scans.size()) return;
            const std::size_t end = std::min(first + 8, scans.size());
            for (std::size_t s = first; s < end; ++s) {
                ScanGeometry scan = scans[s];
                float *rows[3] = {scan.row0, scan.row1, scan.row2};
                for (int p = 0; p < kAvirisSamples; p++) {
                    const std::size_t k = static_cast<std::size_t>(p) * 3;
                    float view[3] = {views[k], views[k + 1], views[k + 2]};
                    float out[6] = {};
                    pixel_geolocate(scan.sun, scan.position, view, scan.block, rows, &out[0],
                                    &out[1], &out[2], &out[3], &out[4], &out[5]);
                    benchmark::DoNotOptimize(out);
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; t++) helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers) helper.join();
}

double elapsed_ns(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

// The processor counts of the open's scaling: 1, 2, 4, 8 and every usable
// processor.
std::vector<std::size_t> processor_counts() {
    const std::size_t all = kUsableProcessors.empty() ? 1 : kUsableProcessors.size();
    std::vector<std::size_t> counts;
    for (std::size_t n : {1, 2, 4, 8}) {
        if (n < all) counts.push_back(n);
    }
    counts.push_back(all);
    return counts;
}

// The navigation-road open with the process held to the first n usable
// processors (the open geolocates on as many threads), and the open's
// per-pixel work alone on n threads, for every processor count in turn,
// round after round: on a machine shared with other work the one-processor
// open and the n-processor open then meet the same conditions.  Real time;
// each step's mean, in nanoseconds, is a counter "open <n>" or
// "geolocate <n>".
void BM_in_turn_open_navigation(benchmark::State &state) {
    close_held_aviris();
    const std::vector<ScanGeometry> scans =
        navigation_geometry(read_navigation(workspace.aviris.navigation));
    if (scans.size() < 2) {
        state.SkipWithError("cannot read the navigation file");
        return;
    }
    const std::vector<float> views = pixel_views();
    const std::vector<std::size_t> counts = processor_counts();
    std::map<std::string, double> totals;
    for (auto _ : state) {
        for (std::size_t n : counts) {
            FirstProcessors processors(n);
            if (!processors.applied()) {
                state.SkipWithError("cannot set the affinity mask");
                return;
            }
            auto start = std::chrono::steady_clock::now();
            AvirisPrivateData *data = open_aviris_quietly(Road::kNavigation);
            totals["open " + std::to_string(n)] += elapsed_ns(start);
            close_aviris(data);
            start = std::chrono::steady_clock::now();
            geolocate_on_threads(scans, views, static_cast<unsigned>(n));
            totals["geolocate " + std::to_string(n)] += elapsed_ns(start);
        }
    }
    const auto rounds = static_cast<double>(state.iterations());
    for (const auto &total : totals) {
        state.counters[total.first] = benchmark::Counter(total.second / rounds);
    }
}
BENCHMARK(BM_in_turn_open_navigation)
    ->Iterations(kOpenRounds)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- PRISM scan reads and their floors ---------------------------------

constexpr std::size_t kPrismRecordBytes =
    static_cast<std::size_t>(kPrismSamples) * kPrismBands * sizeof(float);

void BM_prism_open(benchmark::State &state) {
    for (auto _ : state) {
        PrismPrivateData *data = open_prism_quietly();
        state.PauseTiming();
        close_prism(data);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_prism_open)->Unit(benchmark::kMicrosecond);

// The geometry a PRISM scan needs: the scan time, the sensor above the
// centre pixel, one sun vector, and per pixel the map coordinates, one
// proj_trans through the record's transform, and the sensor and the solar
// direction, each once, from the pixel's ground frame.
class PrismGeometryFloor {
  public:
    explicit PrismGeometryFloor(const PrismPrivateData *data)
        : data_(data),
          cos_t_(std::cos(degrees_to_radians(data->rotation))),
          sin_t_(std::sin(degrees_to_radians(data->rotation))),
          pixels_(static_cast<std::size_t>(data->npix)),
          lon_(pixels_),
          lat_(pixels_),
          angles_(pixels_ * 4) {}

    void run(int32_t scan) {
        const PrismPrivateData *data = data_;
        const double size = data->pixSize;
        const double scan_time =
            (data->end_time - data->start_time) * scan / (data->nscan - 1) + data->start_time;
        const double s = scan;
        for (std::size_t i = 0; i < pixels_; ++i) {
            const auto di = static_cast<double>(i);
            const double x = data->easting + cos_t_ * di * size + sin_t_ * s * size;
            const double y = data->northing + di * sin_t_ * size - cos_t_ * s * size;
            const PJ_COORD geo = proj_trans(data->pj, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
            lon_[i] = static_cast<float>(geo.v[0]);
            lat_[i] = static_cast<float>(geo.v[1]);
        }
        const std::size_t centre = pixels_ / 2;
        double position[3];
        getPosVec(position, lat_[centre], lon_[centre], data->alt);
        float sensor[3];
        for (int k = 0; k < 3; k++) sensor[k] = static_cast<float>(position[k]);
        int16_t year16 = 0;
        int16_t doy16 = 0;
        double secs = 0.0;
        epoch_to_year_doy(scan_time, &year16, &doy16, &secs);
        int32_t year = year16;
        int32_t doy = doy16;
        float sun[3];
        float distance = 0.0f;
        sun_vector(&year, &doy, &secs, sun, &distance);
        for (float &component : sun) component = component * 149600000.0f;
        for (std::size_t i = 0; i < pixels_; ++i) {
            float *out = &angles_[i * 4];
            GroundFrame frame;
            ground_frame(lon_[i], lat_[i], &frame);
            frame_zenith_azimuth(&frame, sensor, &out[0], &out[1]);
            frame_zenith_azimuth(&frame, sun, &out[2], &out[3]);
        }
        benchmark::DoNotOptimize(angles_.data());
        benchmark::ClobberMemory();
    }

  private:
    const PrismPrivateData *data_;
    double cos_t_;
    double sin_t_;
    std::size_t pixels_;
    std::vector<float> lon_;
    std::vector<float> lat_;
    std::vector<float> angles_;
};

// ---- Readers and floors in alternation ----------------------------------
//
// On a machine shared with other work the cost of a call drifts from one
// benchmark to the next.  These benchmarks run a reader and its floors in
// turn, scan line after scan line, each step timed by the processor time of the
// calling thread, so that every ratio of the table compares costs measured
// under the same conditions.  Each step's mean, in nanoseconds per call, is
// a counter named after the step.

// Processor time of the calling thread, nanoseconds.
double thread_ns() {
    timespec now{};
    (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

struct Step {
    const char *name;
    std::function<bool(int32_t)> run;  // false: the step failed
};

void run_in_turn(benchmark::State &state, const std::vector<Step> &steps, int32_t nscan) {
    std::vector<double> totals(steps.size(), 0.0);
    int32_t scan = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            // Each step reads its own part of the flight line, so that no
            // step finds a record that another has just brought into the
            // caches.
            const auto part =
                static_cast<int32_t>(k) * (nscan / static_cast<int32_t>(steps.size()));
            const double start = thread_ns();
            const bool ok = steps[k].run((scan + part) % nscan);
            totals[k] += thread_ns() - start;
            if (!ok) {
                state.SkipWithError((std::string(steps[k].name) + " failed").c_str());
                return;
            }
        }
        benchmark::ClobberMemory();
        scan = next_scan(scan, nscan);
    }
    const auto iterations = static_cast<double>(state.iterations());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        state.counters[steps[k].name] = benchmark::Counter(totals[k] / iterations);
    }
}

void BM_in_turn_aviris_navigation(benchmark::State &state) {
    AvirisPrivateData *data = aviris_on(Road::kNavigation);
    RecordFile image(workspace.aviris.image, kAvirisRecordBytes);
    FILE *fp = std::fopen(workspace.aviris.image.c_str(), "rb");
    if (!image.is_open() || fp == nullptr) {
        if (fp != nullptr) std::fclose(fp);
        state.SkipWithError("cannot open the AVIRIS image");
        return;
    }
    const int32_t swap = host_byte_order() == 1 ? 1 : 0;
    std::vector<float> radiance(static_cast<std::size_t>(data->npix) *
                                static_cast<std::size_t>(data->numBands));
    run_in_turn(state,
                {{"pread", [&](int32_t s) { return image.read(s); }},
                 {"read_aviris", [&](int32_t s) { return read_aviris(data, s) == 0; }},
                 {"readBinScanLine4vexa_int2",
                  [&](int32_t s) {
                      return readBinScanLine4vexa_int2(radiance.data(), s + 1, data->npix,
                                                       data->gain, data->numBands, data->numBands,
                                                       data->interleave, swap,
                                                       fp) == data->npix * data->numBands;
                  }}},
                data->nscan);
    std::fclose(fp);
}
BENCHMARK(BM_in_turn_aviris_navigation)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_in_turn_prism(benchmark::State &state) {
    PrismPrivateData *data = open_prism_quietly();
    RecordFile image(workspace.prism.image, kPrismRecordBytes);
    FILE *fp = std::fopen(workspace.prism.image.c_str(), "rb");
    if (!image.is_open() || fp == nullptr) {
        if (fp != nullptr) std::fclose(fp);
        state.SkipWithError("cannot open the PRISM image");
        close_prism(data);
        return;
    }
    PrismGeometryFloor geometry(data);
    std::vector<float> radiance(static_cast<std::size_t>(data->npix) *
                                static_cast<std::size_t>(data->numBands));
    run_in_turn(state,
                {{"pread", [&](int32_t s) { return image.read(s); }},
                 {"geometry",
                  [&](int32_t s) {
                      geometry.run(s);
                      return true;
                  }},
                 {"readBinScanLine_float",
                  [&](int32_t s) {
                      return readBinScanLine_float(radiance.data(), s + 1, data->npix, data->gain,
                                                   data->numBands, data->numBands, data->interleave,
                                                   0, fp) == data->npix * data->numBands;
                  }},
                 {"read_prism", [&](int32_t s) { return read_prism(data, s) == 0; }}},
                data->nscan);
    std::fclose(fp);
    close_prism(data);
}
BENCHMARK(BM_in_turn_prism)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// ---- Ratios -------------------------------------------------------------

// Nanoseconds of the sum of the named benchmarks, or a negative value when
// one of them did not run.
double total_ns(const bench_kit::RatioReporter &reporter, const std::vector<std::string> &parts) {
    double total = 0.0;
    for (const std::string &part : parts) {
        const double ns = reporter.nanoseconds(part);
        if (ns < 0.0) return -1.0;
        total += ns;
    }
    return total;
}

// One line of the table: a figure, its floor, their ratio and, when the
// figure has one, the target ratio and whether it is met.
void print_row(const char *figure, double ns, const char *floor, double floor_ns, double target,
               int *missed) {
    if (ns < 0.0) return;
    if (floor_ns <= 0.0) {
        // No floor, or one of its parts did not run.
        std::printf("%-44s %13.0f  %-40s %13s %7s\n", figure, ns, floor, "-", "-");
        return;
    }
    std::printf("%-44s %13.0f  %-40s %13.0f", figure, ns, floor, floor_ns);
    const double ratio = ns / floor_ns;
    std::printf(" %7.2f", ratio);
    if (target > 0.0) {
        const bool met = ratio <= target;
        if (!met) ++*missed;
        std::printf("  <= %.2f %s", target, met ? "met" : "NOT MET");
    }
    std::printf("\n");
}

void print_ratio_table(const bench_kit::RatioReporter &reporter) {
    (void)std::fflush(stdout);
    std::cout.flush();
    int missed = 0;
    std::printf("\n%-44s %13s  %-40s %13s %7s  %s\n", "figure (ns per call)", "now", "floor",
                "floor", "ratio", "target");

    // The scan reads, each beside floors measured in turn with it.
    const std::string nav = "BM_in_turn_aviris_navigation:";
    const double aviris_io = reporter.counter(nav + "pread");
    print_row("read_aviris, navigation road", reporter.counter(nav + "read_aviris"),
              "pread of the record", aviris_io, 2.0, &missed);
    print_row("readBinScanLine4vexa_int2 alone",
              reporter.counter(nav + "readBinScanLine4vexa_int2"), "pread of the record", aviris_io,
              2.0, &missed);

    const std::string prism = "BM_in_turn_prism:";
    const double prism_io = reporter.counter(prism + "pread");
    const double prism_geometry = reporter.counter(prism + "geometry");
    const double prism_reader = reporter.counter(prism + "readBinScanLine_float");
    const double prism_read = reporter.counter(prism + "read_prism");
    print_row("readBinScanLine_float alone", prism_reader, "pread of the record", prism_io, 1.5,
              &missed);
    print_row("read_prism", prism_read, "pread + proj_trans/px + 2 directions/px",
              prism_io >= 0.0 && prism_geometry >= 0.0 ? prism_io + prism_geometry : -1.0, 1.3,
              &missed);
    if (prism_read >= 0.0 && prism_reader >= 0.0) {
        print_row("read_prism geometry (read - radiance read)", prism_read - prism_reader,
                  "proj_trans/px + 2 directions/px", prism_geometry, 0.0, &missed);
    }

    // The navigation open on one processor and on n, and the machine's own
    // scaling of the open's per-pixel work.
    const std::string opens = "BM_in_turn_open_navigation:";
    const double open_one = reporter.counter(opens + "open 1");
    const double geolocate_one = reporter.counter(opens + "geolocate 1");
    for (std::size_t n : processor_counts()) {
        if (n == 1) continue;
        const std::string count = std::to_string(n);
        const std::string figure = "open_aviris, navigation road, " + count + " CPUs";
        // Target: at most 1.5 / n of the one-processor open.
        print_row(figure.c_str(), reporter.counter(opens + "open " + count),
                  "the same open on 1 CPU", open_one, 1.5 / static_cast<double>(n), &missed);
        const std::string machine = "  pixel_geolocate alone on " + count + " threads";
        print_row(machine.c_str(), reporter.counter(opens + "geolocate " + count),
                  "pixel_geolocate alone on 1 thread", geolocate_one, 0.0, &missed);
    }
    print_row("open_aviris, navigation road, 1 CPU", open_one, "pixel_geolocate x pixels",
              reporter.nanoseconds("BM_pixel_geolocate") < 0.0
                  ? -1.0
                  : reporter.nanoseconds("BM_pixel_geolocate") * kAvirisLines * kAvirisSamples,
              0.0, &missed);

    // Figures that must not get slower; shown with their floors.
    print_row("read_aviris, companion road", reporter.nanoseconds("BM_aviris_read_companion"),
              "pread + proj_trans/px",
              total_ns(reporter, {"BM_aviris_record_io", "BM_aviris_row_proj"}), 0.0, &missed);
    print_row("open_aviris, companion road", reporter.nanoseconds("BM_aviris_open_companion"), "-",
              0.0, 0.0, &missed);
    print_row("open_prism", reporter.nanoseconds("BM_prism_open"), "-", 0.0, 0.0, &missed);

    std::printf(
        "\nns per call: processor time of the calling thread for the scan reads, each read and "
        "its\nfloors run in turn, scan line after scan line; processor time of the process for the "
        "\ncompanion read and the single-threaded opens; real time for the navigation-road "
        "opens,\nwhich run on several threads, each processor count in turn, round after round, "
        "beside\nthe open's per-pixel work alone on as many threads.  ratio = figure / floor.\n"
        "Flight lines: AVIRIS %d x %d x %d, PRISM %d x %d x %d; %zu usable CPUs.\n",
        kAvirisLines, kAvirisSamples, kAvirisBands, kPrismLines, kPrismSamples, kPrismBands,
        kUsableProcessors.size());
    if (missed > 0) {
        std::printf("%d target(s) not met.\n", missed);
    } else {
        std::printf("Every target met.\n");
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!make_workspace()) {
        bench_kit::remove_scratch_folder();
        return 1;
    }
    bench_kit::RatioReporter reporter(bench_kit::RatioReporter::Clock::kAsMeasured);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    close_held_aviris();
    print_ratio_table(reporter);
    benchmark::Shutdown();
    bench_kit::remove_scratch_folder();
    return 0;
}
