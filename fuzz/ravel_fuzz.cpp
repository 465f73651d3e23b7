// Fuzz driver of the readers, for AFL++ in forkserver mode.
//
//   ravel_fuzz HARNESS [--strict] [--dump] INPUT
//                                         run one input (--dump prints each
//                                         scan's values on the standard error)
//   ravel_fuzz --list                     name the harnesses
//   ravel_fuzz --write-seeds DIR          write the seed corpus, DIR/HARNESS/*
//
// Each harness writes a small valid flight line (AVIRIS, PRISM or AVIRIS-NG) into a fresh folder,
// puts the bytes of INPUT in place of one of its files, then opens the flight line as a host does,
// reads every scan and closes it.  The granule harnesses (EMIT, AVIRIS-3) instead take INPUT as
// a script that changes the attributes, dimensions, types, storage and names of a small valid
// granule pair and the values of its first records (granule_writer.h); the pair is written with
// netCDF-C into a folder of the run's own and read the same way.  The library ends the process on
// bad input (status 1 or 255): that is a correct answer.  A finding is a crash, a sanitizer report,
// a hang, a memory blow-up, or, with
// --strict, a read that returns with a non-finite position, angle, time,
// altitude or radiance in the record (abort()).
//
// Under AFL++ the flight line is written once per fuzzer process, before
// the deferred fork point; every run is a new child that only rewrites the
// fuzzed file.  The folders live under $RAVEL_FUZZ_TMPDIR (else $TMPDIR or
// /tmp); a run outside AFL++ removes its folder when it ends normally or by
// the library's exit.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture_writer.h"
#include "granule_writer.h"
#include "libravel.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define RAVEL_FUZZ_LEAK_CHECK 1
#endif
#endif

namespace {

namespace fl = ravel_fuzz;

enum class Road {
    kCompanion,
    kNavigation,
    kProcessingHeader,
    kPrism,
    kAvirisNg,
    kEmitGranule,
    kAviris3Granule
};

struct Harness {
    const char *name;
    const char *target;  // the file replaced by the input ("": a granule script)
    Road road;
    const char *gainfile;  // named gain file, or ""
};

const Harness kHarnesses[] = {
    {"aviris_header", fl::kAvirisHeader, Road::kCompanion, ""},
    {"aviris_header_nav", fl::kAvirisHeader, Road::kNavigation, ""},
    {"aviris_processing", fl::kAvirisProcessing, Road::kProcessingHeader, ""},
    {"aviris_obs_header", fl::kAvirisObsHeader, Road::kCompanion, ""},
    {"aviris_named_gain", fl::kAvirisNamedGain, Road::kCompanion, fl::kAvirisNamedGain},
    {"aviris_base_gain", fl::kAvirisBaseGain, Road::kCompanion, ""},
    {"aviris_navigation", fl::kAvirisNavigation, Road::kNavigation, ""},
    {"prism_header", fl::kPrismHeader, Road::kPrism, ""},
    {"aviris_ng_rdn_header", fl::kNgRadianceHeader, Road::kAvirisNg, ""},
    {"aviris_ng_loc_header", fl::kNgLocationHeader, Road::kAvirisNg, ""},
    {"aviris_ng_obs_header", fl::kNgGeometryHeader, Road::kAvirisNg, ""},
    {"emit_granule", "", Road::kEmitGranule, ""},
    {"aviris3_granule", "", Road::kAviris3Granule, ""},
};

bool granule_road(Road road) { return road == Road::kEmitGranule || road == Road::kAviris3Granule; }

const Harness *find_harness(const char *name) {
    for (const Harness &h : kHarnesses) {
        if (std::strcmp(h.name, name) == 0) return &h;
    }
    return nullptr;
}

// ---- The run's folder ------------------------------------------------------

std::string run_folder;
pid_t folder_owner = 0;

// Removes a folder of files.
void remove_flat_folder(const std::string &folder) {
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            unlink((folder + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

void remove_run_folder() {
    // Forkserver children share their parent's folder: only the process
    // that made it removes it.
    if (run_folder.empty() || getpid() != folder_owner) return;
    remove_flat_folder(run_folder);
    run_folder.clear();
}

bool enter_run_folder() {
    const char *root = std::getenv("RAVEL_FUZZ_TMPDIR");
    if (root == nullptr || root[0] == '\0') root = std::getenv("TMPDIR");
    if (root == nullptr || root[0] == '\0') root = "/tmp";
    std::string pattern = std::string(root) + "/ravel_fuzz.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;
    run_folder = name.data();
    folder_owner = getpid();
    std::atexit(remove_run_folder);
    return chdir(run_folder.c_str()) == 0;
}

// The granule harnesses write their pair into a folder of each run's own:
// a script may name the files as it likes, and a file of an earlier run
// must not be found beside them.
std::string granule_folder;
pid_t granule_owner = 0;

void remove_granule_folder() {
    if (granule_folder.empty() || getpid() != granule_owner) return;
    remove_flat_folder(granule_folder);
    granule_folder.clear();
}

bool enter_granule_folder() {
    granule_folder = run_folder + "/granule." + std::to_string(getpid());
    granule_owner = getpid();
    remove_flat_folder(granule_folder);
    if (mkdir(granule_folder.c_str(), 0700) != 0) return false;
    std::atexit(remove_granule_folder);
    return true;
}

bool read_input(const char *path, std::vector<unsigned char> *bytes) {
    FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr) return false;
    unsigned char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const bool ok = std::ferror(fp) == 0;
    std::fclose(fp);
    return ok;
}

// ---- Strict mode -------------------------------------------------------------

bool strict = false;
bool dump = false;

[[noreturn]] void strict_failure(const char *what, int32_t scan, std::size_t index, double value) {
    std::fflush(stdout);
    std::fprintf(stderr, "ravel_fuzz strict: scan %d: %s[%zu] = %g is not finite\n", scan, what,
                 index, value);
    remove_run_folder();
    std::abort();
}

void require_finite(const char *what, int32_t scan, std::size_t index, double value) {
    if (!std::isfinite(value)) strict_failure(what, scan, index, value);
}

template <typename T>
void require_finite_array(const char *what, int32_t scan, const T *values, std::size_t first,
                          std::size_t count) {
    for (std::size_t i = first; i < first + count; i++) {
        require_finite(what, scan, i, static_cast<double>(values[i]));
    }
}

void check_aviris_scan(const AvirisPrivateData *d, int32_t scan) {
    require_finite("scan_time", scan, 0, d->scan_time);
    require_finite("sec", scan, 0, d->sec);
    require_finite("alt", scan, static_cast<std::size_t>(scan), d->alt[scan]);
    const auto npix = static_cast<std::size_t>(d->npix);
    const std::size_t row = static_cast<std::size_t>(scan) * npix;
    require_finite_array("lon", scan, d->lon, row, npix);
    require_finite_array("lat", scan, d->lat, row, npix);
    require_finite_array("senz", scan, d->senz, row, npix);
    require_finite_array("sena", scan, d->sena, row, npix);
    require_finite_array("solz", scan, d->solz, row, npix);
    require_finite_array("sola", scan, d->sola, row, npix);
    require_finite_array("Lt", scan, d->Lt, 0, npix * static_cast<std::size_t>(d->numBands));
}

// A record that holds one scan line (PRISM, AVIRIS-NG): every stored value
// of the scan must be finite.
template <typename Record>
void check_scan_line(const Record *d, int32_t scan) {
    require_finite("scan_time", scan, 0, d->scan_time);
    require_finite("sec", scan, 0, d->sec);
    require_finite("alt", scan, 0, d->alt);
    const auto npix = static_cast<std::size_t>(d->npix);
    require_finite_array("lon", scan, d->lon, 0, npix);
    require_finite_array("lat", scan, d->lat, 0, npix);
    require_finite_array("senz", scan, d->senz, 0, npix);
    require_finite_array("sena", scan, d->sena, 0, npix);
    require_finite_array("solz", scan, d->solz, 0, npix);
    require_finite_array("sola", scan, d->sola, 0, npix);
    require_finite_array("Lt", scan, d->Lt, 0, npix * static_cast<std::size_t>(d->numBands));
}

// ---- Dump of what a read stored, for looking at a reproducer -----------------

// One scan as a record stored it: the per-pixel arrays from the scan's
// first pixel on, and the radiance band-major or pixel-major.
struct ScanValues {
    int32_t scan, hour, min;
    float sec, alt;
    double time;
    const double *lon, *lat;
    const float *senz, *sena, *solz, *sola, *Lt;
    int32_t npix, nbands;
    bool band_major;
};

void dump_scan(const ScanValues &v) {
    std::fprintf(stderr, "scan %d: time %.17g (%02d:%02d:%09.6f) alt %.9g\n", v.scan, v.time,
                 v.hour, v.min, static_cast<double>(v.sec), static_cast<double>(v.alt));
    const auto npix = static_cast<std::size_t>(v.npix);
    const auto nbands = static_cast<std::size_t>(v.nbands);
    for (std::size_t p = 0; p < npix; p++) {
        std::fprintf(
            stderr, "  pixel %zu: lon %.17g lat %.17g senz %.9g sena %.9g solz %.9g sola %.9g", p,
            v.lon[p], v.lat[p], static_cast<double>(v.senz[p]), static_cast<double>(v.sena[p]),
            static_cast<double>(v.solz[p]), static_cast<double>(v.sola[p]));
        for (std::size_t b = 0; b < nbands; b++) {
            const std::size_t k = v.band_major ? b * npix + p : p * nbands + b;
            std::fprintf(stderr, " Lt%zu %.9g", b, static_cast<double>(v.Lt[k]));
        }
        std::fprintf(stderr, "\n");
    }
}

void dump_aviris_scan(const AvirisPrivateData *d, int32_t scan) {
    const std::size_t row = static_cast<std::size_t>(scan) * static_cast<std::size_t>(d->npix);
    dump_scan({scan, d->hour, d->min, d->sec, d->alt[scan], d->scan_time, d->lon + row,
               d->lat + row, d->senz + row, d->sena + row, d->solz + row, d->sola + row, d->Lt,
               d->npix, d->numBands, true});
}

// A record that holds one scan line (PRISM pixel-major, AVIRIS-NG
// band-major).
template <typename Record>
void dump_scan_line(const Record *d, int32_t scan, bool band_major) {
    dump_scan({scan, d->hour, d->min, d->sec, static_cast<float>(d->alt), d->scan_time, d->lon,
               d->lat, d->senz, d->sena, d->solz, d->sola, d->Lt, d->npix, d->numBands,
               band_major});
}

void check_granule_scan(const L1bGranuleData *d, int32_t scan) {
    check_scan_line(d, scan);
    require_finite_array("pixel_time", scan, d->pixel_time, 0, static_cast<std::size_t>(d->npix));
}

// ---- The host's loops ----------------------------------------------------

void read_aviris_line(const char *hdr, const char *img, const char *nav, const char *gain) {
    AvirisPrivateData *line = nullptr;
    open_aviris(hdr, img, nav, gain, &line);
    for (int32_t scan = 0; scan < line->nscan; scan++) {
        read_aviris(line, scan);
        if (dump) dump_aviris_scan(line, scan);
        if (strict) check_aviris_scan(line, scan);
    }
    close_aviris(line);
}

void read_prism_line(const char *hdr) {
    PrismPrivateData *line = nullptr;
    open_prism(hdr, &line);
    for (int32_t scan = 0; scan < line->nscan; scan++) {
        read_prism(line, scan);
        if (dump) dump_scan_line(line, scan, false);
        if (strict) check_scan_line(line, scan);
    }
    close_prism(line);
}

void read_aviris_ng_line(const char *hdr) {
    AvirisNgPrivateData *line = nullptr;
    open_aviris_ng(hdr, &line);
    for (int32_t scan = 0; scan < line->nscan; scan++) {
        read_aviris_ng(line, scan);
        if (dump) dump_scan_line(line, scan, true);
        if (strict) check_scan_line(line, scan);
    }
    close_aviris_ng(line);
}

void read_granule(const std::string &path) {
    L1bGranuleData *granule = nullptr;
    open_l1b_granule(path.c_str(), &granule);
    for (int32_t scan = 0; scan < granule->nscan; scan++) {
        read_l1b_granule(granule, scan);
        if (dump) dump_scan_line(granule, scan, true);
        if (strict) check_granule_scan(granule, scan);
    }
    close_l1b_granule(granule);
}

void run_harness(const Harness &h) {
    switch (h.road) {
        case Road::kCompanion:
            read_aviris_line(fl::kAvirisHeader, "", "", h.gainfile);
            break;
        case Road::kNavigation:
            read_aviris_line(fl::kAvirisHeader, "", fl::kAvirisNavigation, h.gainfile);
            break;
        case Road::kProcessingHeader: {
            // As the host does: a processing header gives the names, any
            // other file is taken as the ENVI header itself.
            static char hdr[4096];
            static char img[4096];
            static char nav[4096];
            static char gain[4096];
            if (checkAvProcessFile(h.target, hdr, img, nav, gain, sizeof hdr) == 0) {
                std::snprintf(hdr, sizeof hdr, "%s", h.target);
                img[0] = nav[0] = gain[0] = '\0';
            }
            read_aviris_line(hdr, img, nav, gain);
            break;
        }
        case Road::kPrism:
            read_prism_line(fl::kPrismHeader);
            break;
        case Road::kAvirisNg:
            read_aviris_ng_line(fl::kNgRadianceHeader);
            break;
        case Road::kEmitGranule:
        case Road::kAviris3Granule:
            break;  // run_granule_harness
    }
}

// ---- Seeds -------------------------------------------------------------------

struct Seed {
    const char *harness;
    const char *name;
    std::string text;
};

std::vector<Seed> seeds() {
    // The header's gain list must come before the last tracked key: the
    // parse stops at the line that completes them.
    std::string header_with_gains = fl::aviris_header_text(true);
    header_with_gains.insert(header_with_gains.find("UTM zone"),
                             "data gain values = {\n  2.5 ,\n  3.5 }\n");
    return {
        {"aviris_header", "header", fl::aviris_header_text(true)},
        {"aviris_header", "header_gain_list", header_with_gains},
        {"aviris_header", "header_envi_form", fl::aviris_envi_header_text()},
        {"aviris_header_nav", "header", fl::aviris_header_text(true)},
        {"aviris_header_nav", "header_no_map_keys", fl::aviris_header_text(false)},
        {"aviris_processing", "navigation_and_gain", fl::aviris_processing_text(true, true)},
        {"aviris_processing", "navigation", fl::aviris_processing_text(true, false)},
        {"aviris_processing", "companion", fl::aviris_processing_text(false, false)},
        {"aviris_processing", "companion_and_gain", fl::aviris_processing_text(false, true)},
        {"aviris_obs_header", "obs_header", fl::aviris_obs_header_text()},
        {"aviris_named_gain", "gains", fl::aviris_named_gain_text()},
        {"aviris_base_gain", "gain_pairs", fl::aviris_base_gain_text()},
        {"aviris_navigation", "track", fl::aviris_navigation_text()},
        {"prism_header", "header", fl::prism_header_text()},
        {"aviris_ng_rdn_header", "header", fl::ng_radiance_header_text()},
        {"aviris_ng_loc_header", "header", fl::ng_location_header_text()},
        {"aviris_ng_obs_header", "header", fl::ng_geometry_header_text()},
    };
}

int write_seeds(const std::string &dir) {
    mkdir(dir.c_str(), 0755);
    for (const Harness &h : kHarnesses) mkdir((dir + "/" + h.name).c_str(), 0755);
    std::vector<Seed> all = seeds();
    for (const fl::GranuleSeed &seed : fl::granule_seeds(fl::GranuleLayout::kEmit)) {
        all.push_back({"emit_granule", seed.name, seed.script});
    }
    for (const fl::GranuleSeed &seed : fl::granule_seeds(fl::GranuleLayout::kAviris3)) {
        all.push_back({"aviris3_granule", seed.name, seed.script});
    }
    for (const Seed &seed : all) {
        const std::string path = dir + "/" + seed.harness + "/" + seed.name;
        if (!fl::write_text(path, seed.text)) {
            std::fprintf(stderr, "ravel_fuzz: cannot write %s\n", path.c_str());
            return 2;
        }
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: ravel_fuzz HARNESS [--strict] [--dump] INPUT\n"
                 "       ravel_fuzz --list\n"
                 "       ravel_fuzz --write-seeds DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Harness &h : kHarnesses) std::printf("%s\n", h.name);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) return write_seeds(argv[2]);

    const char *input = nullptr;
    const Harness *harness = argc >= 3 ? find_harness(argv[1]) : nullptr;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--strict") == 0) {
            strict = true;
        } else if (std::strcmp(argv[i], "--dump") == 0) {
            dump = true;
        } else if (input == nullptr) {
            input = argv[i];
        } else {
            return usage();
        }
    }
    if (harness == nullptr || input == nullptr) return usage();
    // The input path may be relative to where the driver was started.
    char input_path[4096];
    if (input[0] != '/') {
        char cwd[2048];
        if (getcwd(cwd, sizeof cwd) == nullptr) return 2;
        std::snprintf(input_path, sizeof input_path, "%s/%s", cwd, input);
        input = input_path;
    }

    bool written = enter_run_folder();
    if (written && !granule_road(harness->road)) {
        switch (harness->road) {
            case Road::kPrism:
                written = fl::write_prism_flight_line();
                break;
            case Road::kAvirisNg:
                written = fl::write_aviris_ng_flight_line();
                break;
            default:
                written = fl::write_aviris_flight_line();
                break;
        }
    }
    if (!written) {
        std::fprintf(stderr, "ravel_fuzz: cannot write the flight line under %s\n",
                     run_folder.c_str());
        return 2;
    }

#ifdef __AFL_HAVE_MANUAL_CONTROL
    __AFL_INIT();
#endif

    std::vector<unsigned char> bytes;
    if (!read_input(input, &bytes)) {
        std::fprintf(stderr, "ravel_fuzz: cannot read %s\n", input);
        return 2;
    }
    if (granule_road(harness->road)) {
        std::string radiance;
        if (!enter_granule_folder() ||
            !fl::write_granule(harness->road == Road::kEmitGranule ? fl::GranuleLayout::kEmit
                                                                   : fl::GranuleLayout::kAviris3,
                               bytes.data(), bytes.size(), granule_folder + "/", &radiance)) {
            std::fprintf(stderr, "ravel_fuzz: cannot write the granules under %s\n",
                         granule_folder.c_str());
            return 2;
        }
        read_granule(radiance);
    } else if (!fl::write_file(harness->target, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "ravel_fuzz: cannot write %s\n", harness->target);
        return 2;
    } else {
        run_harness(*harness);
    }
#ifdef RAVEL_FUZZ_LEAK_CHECK
    // The library's failures end the process without releasing anything;
    // only a flight line that was read and closed must leave no leak.
    __lsan_do_leak_check();
#endif
    // Done: the static destructors of the libraries (PROJ's context among
    // them) would only cost every run its time.  The folder is removed here
    // when this process made it.
    std::fflush(nullptr);
    remove_granule_folder();
    remove_run_folder();
    _exit(0);
}
