// Cost of the flight-line readers on flight lines of realistic size, each
// beside the floor it cannot go below, both measured in the same run:
//
//   read_aviris, companion road   one fseeko + fread of the same radiance
//                                 record (the I/O floor), and that plus one
//                                 proj_trans per pixel of the row on the
//                                 record's own UTM transform;
//   read_aviris, navigation road  the I/O floor;
//   read_prism                    the I/O floor, and that plus the scan's
//                                 geometry (one proj_trans and two
//                                 zenith_azimuth per pixel, one sun vector);
//   open_aviris, navigation road  per pixel, one pixel_geolocate.
//
// More floors show where the rest goes: a decode floor (the I/O floor plus
// byte swap, fill test and division by the gains in one plain pass, band
// loop outside, and the same with the pixel loop outside as the scan-line
// reader loops), byteflip_array over one record, the scan-line reader
// readBinScanLine4vexa_int2 alone, the PRISM decode floor, and for the
// navigation-road open the view vector it forms for every pixel besides
// pixel_geolocate.
//
// The flight lines come from the ravel tool's synthetic writers, called
// in-process, in a temporary folder that the program removes when it ends
// (also when a reader ends the process, or on SIGINT or SIGTERM).  After the
// benchmark rows a table gives every reader's cost per scan and per pixel
// and its ratio to each floor.
//
// The readers print progress lines on the standard output while opening;
// the opens run with the standard output sent to /dev/null.  The AVIRIS
// reader keeps statics shared by every record, so one AVIRIS flight line is
// open at a time; a PRISM record may only be read while it is the most
// recently opened one, so every PRISM benchmark opens and closes its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <proj.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "commonware.h"
#include "epochal.h"
#include "libravel.h"
#include "ravel_cli.h"
#include "waypath.h"

namespace {

// ---- Flight lines ------------------------------------------------------

// An AVIRIS flight line of the instrument's full width and band count, and a
// PRISM flight line of similar size.
constexpr int kAvirisLines = 2000;
constexpr int kAvirisSamples = 677;
constexpr int kAvirisBands = 224;
constexpr int kPrismLines = 1000;
constexpr int kPrismSamples = 600;
constexpr int kPrismBands = 246;

// Iterations of the open benchmarks: an AVIRIS open geolocates or loads the
// whole flight line and takes about a second.
constexpr int kOpenIterations = 2;

// Pixel (npix - 1) / 2 of an AVIRIS scan looks straight down; neighbouring
// pixels look 0.00087 rad apart.  The division rounds toward zero.
constexpr int kAvirisCentrePixel = (kAvirisSamples - 1) / 2;
constexpr double kViewStep = 0.00087;

struct Workspace {
    std::string root;  // the temporary folder, "" before it exists
    ravel_cli::SynthResult aviris;
    ravel_cli::SynthResult prism;
    std::vector<std::string> files;    // every file written
    std::vector<std::string> folders;  // innermost first
    bool removed = false;
};

Workspace workspace;

// Removes what the synthetic writers left, once.  Only unlink and rmdir on
// names prepared beforehand, so that the signal handler may call it too.
void remove_workspace() {
    if (workspace.removed || workspace.root.empty()) return;
    workspace.removed = true;
    for (const std::string &file : workspace.files) (void)unlink(file.c_str());
    for (const std::string &folder : workspace.folders) (void)rmdir(folder.c_str());
}

void remove_workspace_on_signal(int signal_number) {
    remove_workspace();
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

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
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                          "/ravel-bench-readers-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::fprintf(stderr, "bench_readers: cannot create %s: %s\n", pattern.c_str(),
                     std::strerror(errno));
        return false;
    }
    workspace.root = name.data();
    std::atexit(remove_workspace);
    (void)std::signal(SIGINT, remove_workspace_on_signal);
    (void)std::signal(SIGTERM, remove_workspace_on_signal);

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
    workspace.folders = {aviris.dir, prism.dir, workspace.root};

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

// The radiance image read record by record: one fseeko and one fread of
// the record of scan s (records follow each other without a file header).
class RecordFile {
  public:
    RecordFile(const std::string &path, std::size_t record_bytes)
        : fp_(std::fopen(path.c_str(), "rb")), buffer_(record_bytes) {}
    ~RecordFile() {
        if (fp_ != nullptr) std::fclose(fp_);
    }
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    bool is_open() const { return fp_ != nullptr; }
    bool read(int32_t scan) {
        const auto offset = static_cast<off_t>(scan) * static_cast<off_t>(buffer_.size());
        if (fseeko(fp_, offset, SEEK_SET) != 0) return false;
        return std::fread(buffer_.data(), 1, buffer_.size(), fp_) == buffer_.size();
    }
    const unsigned char *bytes() const { return buffer_.data(); }

  private:
    FILE *fp_;
    std::vector<unsigned char> buffer_;
};

int32_t next_scan(int32_t scan, int32_t nscan) { return scan + 1 < nscan ? scan + 1 : 0; }

// Pixels per iteration, shown as a rate (pixels per second of real time).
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
BENCHMARK(BM_aviris_read_companion)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One fseeko + fread of a radiance record per iteration, scan after scan:
// the I/O floor of a scan read.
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
BENCHMARK(BM_aviris_record_io)->UseRealTime()->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_aviris_row_proj)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Radiance of 16-bit count k of a record: byte-swapped when swap is set,
// FILL_LT for a count of 0 or less, count / gain otherwise.
inline float aviris_radiance(const unsigned char *bytes, std::size_t k, bool swap, double gain) {
    uint16_t raw = 0;
    std::memcpy(&raw, bytes + k * sizeof raw, sizeof raw);
    if (swap) raw = __builtin_bswap16(raw);
    const auto count = static_cast<int16_t>(raw);
    return count <= 0 ? FILL_LT : static_cast<float>(static_cast<double>(count) / gain);
}

enum class LoopOrder { kBandOuter, kPixelOuter };

// The I/O floor plus the unpacking of the record in one pass, band-major
// like the reader's Lt.  The flight line is band interleaved by line, whose
// record is already band-major: with the band loop outside both the record
// and Lt are walked in order; with the pixel loop outside (the scan-line
// reader's order) both are walked with a stride of npix values.
void time_aviris_decode(benchmark::State &state, LoopOrder order) {
    AvirisPrivateData *data = aviris_on(Road::kCompanion);
    if (data->interleave != 1) {
        state.SkipWithError("the synthetic AVIRIS image is not band interleaved by line");
        return;
    }
    RecordFile image(workspace.aviris.image, kAvirisRecordBytes);
    if (!image.is_open()) {
        state.SkipWithError("cannot open the AVIRIS image");
        return;
    }
    const bool swap = host_byte_order() == 1;
    const auto pixels = static_cast<std::size_t>(data->npix);
    const auto bands = static_cast<std::size_t>(data->numBands);
    const double *gain = data->gain;
    std::vector<float> radiance(pixels * bands);
    int32_t scan = 0;
    for (auto _ : state) {
        if (!image.read(scan)) {
            state.SkipWithError("short read of the AVIRIS image");
            break;
        }
        const unsigned char *bytes = image.bytes();
        if (order == LoopOrder::kBandOuter) {
            for (std::size_t band = 0; band < bands; ++band) {
                for (std::size_t i = 0; i < pixels; ++i) {
                    const std::size_t k = band * pixels + i;
                    radiance[k] = aviris_radiance(bytes, k, swap, gain[band]);
                }
            }
        } else {
            for (std::size_t i = 0; i < pixels; ++i) {
                for (std::size_t band = 0; band < bands; ++band) {
                    const std::size_t k = band * pixels + i;
                    radiance[k] = aviris_radiance(bytes, k, swap, gain[band]);
                }
            }
        }
        benchmark::DoNotOptimize(radiance.data());
        benchmark::ClobberMemory();
        scan = next_scan(scan, data->nscan);
    }
    count_pixels(state, data->npix);
}

void BM_aviris_record_decode(benchmark::State &state) {
    time_aviris_decode(state, LoopOrder::kBandOuter);
}
BENCHMARK(BM_aviris_record_decode)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_aviris_record_decode_pixel_outer(benchmark::State &state) {
    time_aviris_decode(state, LoopOrder::kPixelOuter);
}
BENCHMARK(BM_aviris_record_decode_pixel_outer)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The scan-line reader that read_aviris calls, alone, on its own stream:
// what the navigation road's scan read costs besides setting the time.
void BM_aviris_scan_line_reader(benchmark::State &state) {
    AvirisPrivateData *data = aviris_on(Road::kCompanion);
    FILE *fp = std::fopen(workspace.aviris.image.c_str(), "rb");
    if (fp == nullptr) {
        state.SkipWithError("cannot open the AVIRIS image");
        return;
    }
    const int32_t swap = host_byte_order() == 1 ? 1 : 0;
    std::vector<float> radiance(static_cast<std::size_t>(data->npix) *
                                static_cast<std::size_t>(data->numBands));
    int32_t scan = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            readBinScanLine4vexa_int2(radiance.data(), scan + 1, data->npix, data->gain,
                                      data->numBands, data->numBands, data->interleave, swap, fp));
        benchmark::ClobberMemory();
        scan = next_scan(scan, data->nscan);
    }
    std::fclose(fp);
    count_pixels(state, data->npix);
}
BENCHMARK(BM_aviris_scan_line_reader)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The byte swap as the scan-line reader does it: byteflip_array over the
// record's 16-bit counts, in a pass of its own.
void BM_aviris_record_byteflip(benchmark::State &state) {
    std::vector<int16_t> counts(kAvirisRecordBytes / sizeof(int16_t), 0x1234);
    const int count = static_cast<int>(counts.size());
    for (auto _ : state) {
        byteflip_array(counts.data(), static_cast<int>(sizeof(int16_t)), count);
        benchmark::ClobberMemory();
    }
    count_pixels(state, kAvirisSamples);
}
BENCHMARK(BM_aviris_record_byteflip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_aviris_read_navigation(benchmark::State &state) {
    run_aviris_reads(state, Road::kNavigation);
}
BENCHMARK(BM_aviris_read_navigation)->UseRealTime()->Unit(benchmark::kMicrosecond);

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

void BM_aviris_open_navigation(benchmark::State &state) {
    time_aviris_open(state, Road::kNavigation);
}
BENCHMARK(BM_aviris_open_navigation)
    ->Iterations(kOpenIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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

// pixel_geolocate over every pixel of the flight line in scan order, with
// the aircraft and sun of each scan line.
void BM_pixel_geolocate(benchmark::State &state) {
    std::vector<ScanGeometry> scans =
        navigation_geometry(read_navigation(workspace.aviris.navigation));
    if (scans.size() < 2) {
        state.SkipWithError("cannot read the navigation file");
        return;
    }

    // Pixel p looks (p - (npix - 1) / 2) steps of 0.00087 rad across the track.
    std::vector<float> views(static_cast<std::size_t>(kAvirisSamples) * 3);
    for (int p = 0; p < kAvirisSamples; p++) {
        const double a = (p - kAvirisCentrePixel) * kViewStep;
        const std::size_t k = static_cast<std::size_t>(p) * 3;
        views[k] = 0.0f;
        views[k + 1] = static_cast<float>(-std::sin(a));
        views[k + 2] = static_cast<float>(std::cos(a));
    }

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
BENCHMARK(BM_pixel_geolocate)->UseRealTime();

// The rest of the navigation road's work per pixel: the view vector of
// pixel p, (0, -sin a, cos a) with a = (p - (npix - 1) / 2) * 0.00087 rad.
void BM_view_vector(benchmark::State &state) {
    int p = 0;
    for (auto _ : state) {
        const double a = (p - kAvirisCentrePixel) * kViewStep;
        float view[3] = {0.0f, static_cast<float>(-std::sin(a)), static_cast<float>(std::cos(a))};
        benchmark::DoNotOptimize(view);
        if (++p == kAvirisSamples) p = 0;
    }
    count_pixels(state, 1);
}
BENCHMARK(BM_view_vector)->UseRealTime();

// ---- PRISM scan reads and their floors ---------------------------------

constexpr std::size_t kPrismRecordBytes =
    static_cast<std::size_t>(kPrismSamples) * kPrismBands * sizeof(float);

void BM_prism_read(benchmark::State &state) {
    PrismPrivateData *data = open_prism_quietly();
    int32_t scan = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_prism(data, scan));
        benchmark::ClobberMemory();
        scan = next_scan(scan, data->nscan);
    }
    count_pixels(state, data->npix);
    close_prism(data);
}
BENCHMARK(BM_prism_read)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_prism_record_io(benchmark::State &state) {
    run_record_io(state, workspace.prism.image, kPrismRecordBytes, kPrismLines, kPrismSamples);
}
BENCHMARK(BM_prism_record_io)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The I/O floor plus the unpacking of the record: value / gain, FILL_LT for
// a value of 0 or less, from the band-interleaved-by-line record into the
// pixel-major layout of the reader's Lt.  The pass reads the record in
// order; the writes stride by the band count.
void BM_prism_record_decode(benchmark::State &state) {
    PrismPrivateData *data = open_prism_quietly();
    if (data->interleave != 1) {
        state.SkipWithError("the synthetic PRISM image is not band interleaved by line");
        close_prism(data);
        return;
    }
    RecordFile image(workspace.prism.image, kPrismRecordBytes);
    if (!image.is_open()) {
        state.SkipWithError("cannot open the PRISM image");
        close_prism(data);
        return;
    }
    const auto pixels = static_cast<std::size_t>(data->npix);
    const auto bands = static_cast<std::size_t>(data->numBands);
    std::vector<float> radiance(pixels * bands);
    int32_t scan = 0;
    for (auto _ : state) {
        if (!image.read(scan)) {
            state.SkipWithError("short read of the PRISM image");
            break;
        }
        const unsigned char *bytes = image.bytes();
        for (std::size_t band = 0; band < bands; ++band) {
            const double gain = data->gain[band];
            for (std::size_t i = 0; i < pixels; ++i) {
                float value = 0.0f;
                std::memcpy(&value, bytes + (band * pixels + i) * sizeof value, sizeof value);
                radiance[i * bands + band] =
                    value <= 0.0f ? FILL_LT : static_cast<float>(static_cast<double>(value) / gain);
            }
        }
        benchmark::DoNotOptimize(radiance.data());
        benchmark::ClobberMemory();
        scan = next_scan(scan, data->nscan);
    }
    count_pixels(state, data->npix);
    close_prism(data);
}
BENCHMARK(BM_prism_record_decode)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The geometry a PRISM scan needs: the scan time, the sensor above the
// centre pixel, one sun vector, and per pixel the map coordinates, one
// proj_trans through the record's transform and two zenith_azimuth calls.
void BM_prism_row_geometry(benchmark::State &state) {
    PrismPrivateData *data = open_prism_quietly();
    const double theta = degrees_to_radians(data->rotation);
    const double cos_t = std::cos(theta);
    const double sin_t = std::sin(theta);
    const double size = data->pixSize;
    const auto pixels = static_cast<std::size_t>(data->npix);
    std::vector<float> lon(pixels);
    std::vector<float> lat(pixels);
    std::vector<float> angles(pixels * 4);
    int32_t scan = 0;
    for (auto _ : state) {
        const double scan_time =
            (data->end_time - data->start_time) * scan / (data->nscan - 1) + data->start_time;
        const double s = scan;
        for (std::size_t i = 0; i < pixels; ++i) {
            const auto di = static_cast<double>(i);
            const double x = data->easting + cos_t * di * size + sin_t * s * size;
            const double y = data->northing + di * sin_t * size - cos_t * s * size;
            const PJ_COORD geo = proj_trans(data->pj, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
            lon[i] = static_cast<float>(geo.v[0]);
            lat[i] = static_cast<float>(geo.v[1]);
        }
        const std::size_t centre = pixels / 2;
        double position[3];
        getPosVec(position, lat[centre], lon[centre], data->alt);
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
        for (std::size_t i = 0; i < pixels; ++i) {
            float *out = &angles[i * 4];
            zenith_azimuth(sensor, &out[0], &out[1], lon[i], lat[i]);
            zenith_azimuth(sun, &out[2], &out[3], lon[i], lat[i]);
        }
        benchmark::DoNotOptimize(angles.data());
        benchmark::ClobberMemory();
        scan = next_scan(scan, data->nscan);
    }
    count_pixels(state, data->npix);
    close_prism(data);
}
BENCHMARK(BM_prism_row_geometry)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- Ratios -------------------------------------------------------------

// The console rows, and the real time per iteration of every benchmark
// function, for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, as the library's own console reporter.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0) continue;
            // With --benchmark_report_aggregates_only only the aggregates
            // arrive; their mean holds the mean seconds of a repetition.
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type != Run::RT_Iteration && !mean) continue;
            Total &total = (mean ? means_ : totals_)[run.run_name.function_name];
            total.seconds += run.real_accumulated_time;
            total.iterations += static_cast<double>(run.iterations);
        }
    }

    // Nanoseconds of real time per iteration, or a negative value when the
    // benchmark did not run.
    double nanoseconds(const std::string &name) const {
        auto found = totals_.find(name);
        if (found == totals_.end()) found = means_.find(name);
        if (found == means_.end()) return -1.0;
        return found->second.seconds * 1e9 / found->second.iterations;
    }

  private:
    struct Total {
        double seconds = 0.0;
        double iterations = 0.0;
    };
    std::map<std::string, Total> totals_;  // iteration runs
    std::map<std::string, Total> means_;   // mean aggregates
};

struct Floor {
    const char *label;
    std::vector<const char *> parts;  // benchmarks whose costs add up to the floor
    double per_part = 1.0;            // floor iterations per reader iteration
};

struct Comparison {
    const char *label;
    const char *reader;
    double pixels;  // per reader iteration
    std::vector<Floor> floors;
};

void print_ratio_table(const RatioReporter &reporter) {
    const double row = kAvirisSamples;
    const double aviris_line = static_cast<double>(kAvirisLines) * kAvirisSamples;
    const std::vector<Comparison> comparisons = {
        {"read_aviris, companion road",
         "BM_aviris_read_companion",
         row,
         {{"fseeko + fread", {"BM_aviris_record_io"}},
          {"fseeko + fread + proj_trans/px", {"BM_aviris_record_io", "BM_aviris_row_proj"}},
          {"decode + proj_trans/px", {"BM_aviris_record_decode", "BM_aviris_row_proj"}}}},
        {"read_aviris, navigation road",
         "BM_aviris_read_navigation",
         row,
         {{"fseeko + fread", {"BM_aviris_record_io"}},
          {"readBinScanLine4vexa_int2 alone", {"BM_aviris_scan_line_reader"}},
          {"decode (sequential)", {"BM_aviris_record_decode"}},
          {"decode + byteflip_array", {"BM_aviris_record_decode", "BM_aviris_record_byteflip"}},
          {"decode pixel-outer + byteflip",
           {"BM_aviris_record_decode_pixel_outer", "BM_aviris_record_byteflip"}}}},
        {"read_prism",
         "BM_prism_read",
         kPrismSamples,
         {{"fseeko + fread", {"BM_prism_record_io"}},
          {"fseeko + fread + geometry", {"BM_prism_record_io", "BM_prism_row_geometry"}},
          {"decode + geometry", {"BM_prism_record_decode", "BM_prism_row_geometry"}}}},
        {"open_aviris, navigation road",
         "BM_aviris_open_navigation",
         aviris_line,
         {{"pixel_geolocate x pixels", {"BM_pixel_geolocate"}, aviris_line},
          {"(pixel_geolocate + view) x pixels",
           {"BM_pixel_geolocate", "BM_view_vector"},
           aviris_line}}},
        {"open_aviris, companion road", "BM_aviris_open_companion", aviris_line, {}},
    };

    (void)std::fflush(stdout);
    std::cout.flush();
    std::printf("\n%-30s %14s %10s  %-32s %14s %8s\n", "reader", "ns/call", "ns/pixel", "floor",
                "floor ns/call", "ratio");
    for (const Comparison &comparison : comparisons) {
        const double reader = reporter.nanoseconds(comparison.reader);
        if (reader < 0.0) continue;
        std::printf("%-30s %14.0f %10.2f", comparison.label, reader, reader / comparison.pixels);
        if (comparison.floors.empty()) std::printf("\n");
        bool first = true;
        for (const Floor &floor : comparison.floors) {
            double cost = 0.0;
            bool complete = true;
            for (const char *part : floor.parts) {
                const double ns = reporter.nanoseconds(part);
                if (ns < 0.0) complete = false;
                cost += ns * floor.per_part;
            }
            if (!first) std::printf("%-30s %14s %10s", "", "", "");
            first = false;
            if (complete) {
                std::printf("  %-32s %14.0f %8.2f\n", floor.label, cost, reader / cost);
            } else {
                std::printf("  %-32s %14s %8s\n", floor.label, "-", "-");
            }
        }
    }
    std::printf(
        "\nns/call: real time of one scan read or one open; floors in the same unit; ratio = "
        "reader / floor.\n");
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!make_workspace()) {
        remove_workspace();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    close_held_aviris();
    print_ratio_table(reporter);
    benchmark::Shutdown();
    remove_workspace();
    return 0;
}
