// One flight line open through libravel, and the recognition of the names
// the user gives.
#include "flight_line.h"

#include <netcdf.h>
#include <proj.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

#include "envi_header.h"
#include "epochal.h"
#include "toolkit.h"

namespace ravel_cli {
namespace {

// Recognises the instrument behind a path, checks that the files of the line are there, and serves
// its scans through one interface over four readers. identify_flight_line fills a FlightLineFiles,
// missing_files lists what is wrong with the files it names, and FlightLine opens the matching
// reader. After that one of the four reader pointers is set, and the accessors choose their source
// by testing them. read fetches a scan, and the pixel centres and cached granule rows belong to
// that last scan. A failed library call comes back as an Outcome, which check throws as a
// LibraryFailure.
bool starts_with_digits(const std::string &text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    return true;
}

// The size test must come first, since the unsigned subtraction would wrap for a text shorter than
// the tail.
bool ends_with(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// f<yymmdd>...hdr, but not the observation header <base>_obs.hdr.
bool is_aviris_header_name(const std::string &leaf) {
    // The letter and six digits take 7 characters, so a size above 7 means that something follows
    // them.
    return leaf.size() > 7 && leaf[0] == 'f' && starts_with_digits(leaf, 1, 6) &&
           ends_with(leaf, ".hdr") && !ends_with(leaf, "_obs.hdr") &&
           leaf.find('_') != std::string::npos;
}

// prm<yyyymmdd>t<hhmmss>_...
bool is_prism_header_name(const std::string &leaf) {
    // Three letters and eight digits put the 't' at index 11, the time at 12 to 17 and the
    // underscore at 18. The size test stands before these single-character tests so that index 18
    // exists.
    return leaf.compare(0, 3, "prm") == 0 && starts_with_digits(leaf, 3, 8) && leaf.size() > 18 &&
           leaf[11] == 't' && starts_with_digits(leaf, 12, 6) && leaf[18] == '_';
}

// ang<yyyymmdd>t<hhmmss>..., the start of every AVIRIS-NG file name.
bool is_aviris_ng_name(const std::string &leaf) {
    // A size above 18 asks for at least one character after the time, but which one is left open;
    // the header test below is stricter.
    return leaf.compare(0, 3, "ang") == 0 && starts_with_digits(leaf, 3, 8) && leaf.size() > 18 &&
           leaf[11] == 't' && starts_with_digits(leaf, 12, 6);
}

// ang<yyyymmdd>t<hhmmss>_rdn_<version>_img.hdr, the radiance header.
bool is_aviris_ng_header_name(const std::string &leaf) {
    // 23 is the 18 characters of the line name plus the 5 of "_rdn_". The size test keeps the two
    // parts from sharing an underscore: a name ending in "_rdn_img.hdr" right after the time has
    // 30 characters, not more than 23 + 8 = 31, and is refused, while "_rdn_v1_img.hdr" makes 33
    // and passes.
    const std::string tail = "_img.hdr";
    return is_aviris_ng_name(leaf) && leaf.compare(18, 5, "_rdn_") == 0 &&
           leaf.size() > 23 + tail.size() && ends_with(leaf, tail);
}

// EMIT_..._L1B_RAD_....nc, the EMIT radiance granule (the reader finds
// EMIT_..._L1B_OBS_....nc beside it).
bool is_emit_radiance_name(const std::string &leaf) {
    return leaf.compare(0, 5, "EMIT_") == 0 && leaf.find("_L1B_RAD_") != std::string::npos &&
           ends_with(leaf, ".nc");
}

// <line>_<scene>_L1B_RDN_<hash>_RDN.nc, the AVIRIS-3 or AVIRIS-NG radiance
// granule (the reader finds <line>_<scene>_L1B_ORT_<hash>_OBS.nc beside it).
bool is_granule_radiance_name(const std::string &leaf) {
    // The sum demands a hash of at least one character. "x_L1B_RDN_RDN.nc" contains both parts
    // with a shared underscore, but 1 + 9 + 7 = 17 is not below its 16 characters.
    const std::size_t rdn = leaf.find("_L1B_RDN_");
    return rdn != std::string::npos && ends_with(leaf, "_RDN.nc") &&
           rdn + std::strlen("_L1B_RDN_") + std::strlen("_RDN.nc") < leaf.size();
}

// True when the file starts as a netCDF file does: the HDF5 signature of
// NetCDF-4, or "CDF" and a version byte of the classic formats.
bool netcdf_signature(const std::string &path) {
    // A file that cannot be opened counts as not netCDF, which lets the caller go on to its other
    // tests.
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char head[8] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    static const unsigned char kHdf5[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    // This signature marks HDF5 files in general; whether the content is a granule is settled
    // later by look_into.
    if (got == sizeof head && std::memcmp(head, kHdf5, sizeof head) == 0) return true;
    // Four bytes are enough for the classic formats, so a file shorter than the 8-byte buffer can
    // still match.
    return got >= 4 && head[0] == 'C' && head[1] == 'D' && head[2] == 'F' &&
           (head[3] == 1 || head[3] == 2 || head[3] == 5);
}

// What a netCDF file holds, as far as the granule layouts go.
enum class GranuleContent {
    kNotNetcdf,        // netCDF cannot open it
    kNone,             // none of the layouts below
    kEmitRadiance,     // root "radiance" and the group "location"
    kEmitObservation,  // root "obs"
    kRadiance,         // the group "radiance" with its variable "radiance"
    kObservation,      // the group "observation_parameters"
};

// problem is filled only for kNotNetcdf and instrument only for the four recognised layouts;
// elsewhere they stay empty.
struct GranuleLook {
    GranuleContent content = GranuleContent::kNone;
    std::string instrument;  // "EMIT", "AVIRIS-3", "AVIRIS-NG" or "AVIRIS-3 or AVIRIS-NG"
    std::string problem;     // netCDF's words when it cannot open the file
};

// The text of a global attribute, or "".
std::string global_text(int id, const char *name) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    // An attribute of another type, such as a netCDF string, is treated as absent, and the length
    // limit bounds the buffer allocated below.
    if (nc_inq_att(id, NC_GLOBAL, name, &type, &length) != NC_NOERR || type != NC_CHAR ||
        length > 4096) {
        return "";
    }
    std::string text(length, '\0');
    if (length > 0 && nc_get_att_text(id, NC_GLOBAL, name, text.data()) != NC_NOERR) return "";
    return text;
}

// The instrument of an AVIRIS-3 or AVIRIS-NG granule: by the global
// "flight_line", else by the name's flight-line prefix.
std::string airborne_instrument(int id, const std::string &leaf) {
    // The attribute is tried before the file name, so it wins when the two disagree. When it is
    // missing or has neither prefix, the name decides, and when that fails too the answer names
    // both instruments.
    for (const std::string &line : {global_text(id, "flight_line"), leaf}) {
        if (line.compare(0, 3, "ang") == 0) return "AVIRIS-NG";
        if (line.compare(0, 3, "AV3") == 0 || line.compare(0, 3, "av3") == 0) return "AVIRIS-3";
    }
    return "AVIRIS-3 or AVIRIS-NG";
}

// Classifies a file by the variables and groups it holds, not by its name, which serves only to
// tell the airborne instruments apart. Once the file is open, control reaches nc_close on every
// branch.
GranuleLook look_into(const std::string &path) {
    GranuleLook look;
    int id = -1;
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (status != NC_NOERR) {
        look.content = GranuleContent::kNotNetcdf;
        look.problem = nc_strerror(status);
        return look;
    }
    const std::string leaf = std::filesystem::path(path).filename().string();
    int var = -1;
    int group = -1;
    // Both parts are required. A root variable "radiance" without the group "location" falls
    // through to the later tests and may end as kNone. The airborne layout differs in that
    // "radiance" is a group there, with the variable inside it.
    if (nc_inq_varid(id, "radiance", &var) == NC_NOERR &&
        nc_inq_grp_ncid(id, "location", &group) == NC_NOERR) {
        look.content = GranuleContent::kEmitRadiance;
        look.instrument = "EMIT";
    } else if (nc_inq_varid(id, "obs", &var) == NC_NOERR) {
        look.content = GranuleContent::kEmitObservation;
        look.instrument = "EMIT";
    } else if (nc_inq_grp_ncid(id, "radiance", &group) == NC_NOERR &&
               nc_inq_varid(group, "radiance", &var) == NC_NOERR) {
        look.content = GranuleContent::kRadiance;
        look.instrument = airborne_instrument(id, leaf);
    } else if (nc_inq_grp_ncid(id, "observation_parameters", &group) == NC_NOERR) {
        look.content = GranuleContent::kObservation;
        look.instrument = airborne_instrument(id, leaf);
    }
    nc_close(id);
    return look;
}

constexpr const char *kEmitRadianceForm = "EMIT_L1B_RAD_<version>_<start>_<orbit>_<scene>.nc";
constexpr const char *kGranuleRadianceForm = "<line>_<scene>_L1B_RDN_<hash>_RDN.nc";

// Why a netCDF file is not a radiance granule the reader can open, or ""
// when it is one.  named: the name is a radiance granule's.
std::string granule_refusal(const std::string &path, bool named) {
    const GranuleLook look = look_into(path);
    const std::string leaf = std::filesystem::path(path).filename().string();
    switch (look.content) {
        case GranuleContent::kNotNetcdf:
            return path + " is not an L1B granule: netCDF cannot open it (" + look.problem + ")";
        case GranuleContent::kNone:
            return path +
                   " is a NetCDF file but not an L1B granule: it holds neither an EMIT radiance "
                   "(root variable radiance, group location) nor an AVIRIS-3 or AVIRIS-NG "
                   "radiance (group radiance)";
        case GranuleContent::kEmitObservation:
        case GranuleContent::kObservation: {
            // Starts with the general form of a radiance name and replaces it by a concrete one
            // when the observation name has the usual pattern. For example a_L1B_ORT_b_OBS.nc
            // becomes a_L1B_RDN_b_RDN.nc, and an EMIT name only has _L1B_OBS_ changed to
            // _L1B_RAD_.
            std::string radiance = look.content == GranuleContent::kEmitObservation
                                       ? kEmitRadianceForm
                                       : kGranuleRadianceForm;
            const char *from =
                look.content == GranuleContent::kEmitObservation ? "_L1B_OBS_" : "_L1B_ORT_";
            const std::size_t at = leaf.find(from);
            if (at != std::string::npos) {
                radiance = leaf;
                radiance.replace(
                    at, std::strlen(from),
                    look.content == GranuleContent::kEmitObservation ? "_L1B_RAD_" : "_L1B_RDN_");
                if (look.content == GranuleContent::kObservation &&
                    ends_with(radiance, "_OBS.nc")) {
                    // "_OBS.nc" and "_RDN.nc" both have 7 characters, so the tail is exchanged in
                    // place.
                    radiance.replace(radiance.size() - 7, 7, "_RDN.nc");
                }
            }
            return path + " is an " + look.instrument +
                   " observation granule: give its radiance granule " + radiance +
                   " (the observation granule is found beside it)";
        }
        case GranuleContent::kEmitRadiance:
        case GranuleContent::kRadiance:
            // The right content is not enough: the reader works out the observation granule from
            // this name, so a renamed radiance granule is refused with the form it should have.
            if (named) return "";
            return path + " is an " + look.instrument +
                   " radiance granule, but its observation granule is found by the name " +
                   (look.content == GranuleContent::kEmitRadiance ? kEmitRadianceForm
                                                                  : kGranuleRadianceForm) +
                   ": give it that name";
    }
    return "";
}

// A name from a processing header: relative names are taken relative to
// the processing header's folder.
std::string beside(const std::filesystem::path &folder, const std::string &name) {
    // An empty name has to stay empty, because later code takes "" as "not given"; joined to the
    // folder it would turn into a path.
    if (name.empty()) return "";
    const std::filesystem::path given(name);
    if (given.is_absolute() || folder.empty()) return given.string();
    return (folder / given).string();
}

// A sink for the library calls of the checks: nothing they say is shown.
class SilentSink : public ravel::Sink {
  public:
    void progress(const std::string &) override {}
    void detail(const std::string &) override {}
    void warning(const std::string &) override {}
};

// The base name the AVIRIS (aviris) or PRISM reader derives from a header
// name, or "" when it derives none.
std::string reader_base_name(const std::string &header, bool aviris) {
    SilentSink silent;
    ravel::ReaderState state(silent);
    char *raw = nullptr;
    // The library derives the name itself, so the checks look for the same files as the reader. A
    // failure in it arrives as an outcome that is not ok, and the result is then "".
    const ravel::Outcome outcome = ravel::run_core(state, [&] {
        raw = aviris ? ravel::c_impl::getinbasename_av(header.c_str())
                     : ravel::c_impl::getinbasename(header.c_str());
    });
    const std::string base = outcome.ok && raw != nullptr ? raw : "";
    // raw is released after its text has been copied into base; free accepts the null pointer left
    // by a failure.
    std::free(raw);
    return base;
}

// The numbers of an ENVI header that the checks need, as the library's
// header parse reads them; -1 where the header has none or a value that is
// not a whole number of at least 0 (the reader then says what is wrong).
struct HeaderNumbers {
    long long lines = -1;
    long long samples = -1;
    long long bands = -1;
    long long data_type = -1;
    bool gain_list = false;
    bool map_info = false;
};

HeaderNumbers header_numbers(const std::string &header) {
    HeaderNumbers numbers;
    ravel::EnviHeader parsed;
    std::string problem;
    // A header that cannot be parsed leaves each number at -1 and both flags false, so the size
    // checks built on it fall back to testing presence only.
    if (parsed.read(header.c_str(), &problem) != ravel::EnviStatus::kOk) return numbers;
    auto number = [&parsed](const char *key) {
        const ravel::EnviEntry *entry = parsed.find(key);
        int64_t value = -1;
        if (entry == nullptr || entry->braced || !ravel::envi_parse_int(entry->value, &value) ||
            value < 0) {
            return -1LL;
        }
        return static_cast<long long>(value);
    };
    numbers.lines = number("lines");
    numbers.samples = number("samples");
    numbers.bands = number("bands");
    numbers.data_type = number("data type");
    numbers.gain_list = parsed.find("data gain values") != nullptr;
    numbers.map_info = parsed.find("map info") != nullptr;
    return numbers;
}

// True when the header holds a "data gain values" list.  The AVIRIS reader
// reads <base>.gain only when no such list gave the gains, and assumes its
// default gains when <base>.gain cannot be opened.
bool header_gain_list(const std::string &header) { return header_numbers(header).gain_list; }

// True when the header holds "map info": an orthorectified AVIRIS-NG line.
bool header_has_map_info(const std::string &header) { return header_numbers(header).map_info; }

// Size of a regular file, or -1 when there is none.
long long file_size(const std::string &path) {
    // stat follows symbolic links, so a link to a regular file counts as one, while a folder gives
    // -1.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

// The bytes a file must hold: -1 when the header does not tell; with a
// problem line instead when its numbers give more than a file can hold.
struct Expected {
    // A default Expected means that no size is known, and expect_file then checks only that the
    // file can be read.
    long long bytes = -1;
    std::string too_large;
};

// The product of the named factors ("lines 4", "samples 3", ...) that a
// header gives for file name; -1 when any is unknown (below 1).
Expected expected_bytes(const std::string &name, const std::string &header,
                        std::initializer_list<std::pair<const char *, long long>> factors) {
    Expected expected;
    long long product = 1;
    bool overflow = false;
    std::string shown;
    for (const auto &[label, value] : factors) {
        // One unknown factor makes the whole size unknown, even if an earlier product had already
        // overflowed.
        if (value <= 0) return expected;
        // The flag is kept because product holds a wrapped value after an overflow. The loop still
        // runs on so that the message can show all factors. Without overflow, 4 lines, 3 samples,
        // 2 bands and 4 bytes give 96.
        if (__builtin_mul_overflow(product, value, &product)) overflow = true;
        shown += (shown.empty() ? "" : " x ") + std::to_string(value) + " " + label;
    }
    if (overflow) {
        expected.too_large = "too large " + name + ": " + header + " gives " + shown +
                             ", more bytes than a file can hold";
    } else {
        expected.bytes = product;
    }
    return expected;
}

// Adds a line to problems when path is missing or shorter than expected.
void expect_file(const std::string &path, const Expected &expected,
                 std::vector<std::string> *problems) {
    // Impossible header numbers are reported before the file is looked at, since no file could
    // satisfy them.
    if (!expected.too_large.empty()) {
        problems->push_back(expected.too_large);
        return;
    }
    const long long size = file_size(path);
    if (size < 0 || access(path.c_str(), R_OK) != 0) {
        problems->push_back(expected.bytes >= 0 ? "missing " + path + " (expected " +
                                                      std::to_string(expected.bytes) + " bytes)"
                                                : "missing " + path);
    } else if (expected.bytes >= 0 && size < expected.bytes) {
        // Only a short file is a problem; extra bytes at the end are accepted.
        problems->push_back("short " + path + ": " + std::to_string(size) + " bytes, expected " +
                            std::to_string(expected.bytes));
    }
}

// Bytes per value of an ENVI "data type" code, or 0 when unknown.
long long value_bytes(long long data_type) {
    // Codes outside this list, the complex types among them, give 0, which image_bytes replaces by
    // its fallback.
    switch (data_type) {
        case 1:
            return 1;
        case 2:
        case 12:
            return 2;
        case 3:
        case 4:
        case 13:
            return 4;
        case 5:
        case 14:
        case 15:
            return 8;
        default:
            return 0;
    }
}

// lines x samples x bands x bytes of the image name that a header
// describes (fallback_bytes per value when the header names no type).
Expected image_bytes(const std::string &name, const std::string &header, long long fallback_bytes) {
    const HeaderNumbers numbers = header_numbers(header);
    long long bytes = value_bytes(numbers.data_type);
    // A 0 must not be passed on as a factor, because expected_bytes would take it as unknown and
    // drop the size check.
    if (bytes == 0) bytes = fallback_bytes;
    return expected_bytes(name, header,
                          {{"lines", numbers.lines},
                           {"samples", numbers.samples},
                           {"bands", numbers.bands},
                           {"bytes", bytes}});
}

}  // namespace

// Collects as many problems as can be found in one go instead of stopping at the first, and an
// empty list means none was found. It relies on the names that identify_flight_line put into
// files, and each instrument has its own branch with its own naming rules.
std::vector<std::string> missing_files(const FlightLineFiles &files) {
    std::vector<std::string> problems;
    const Expected any;
    // The granule reader finds the observation granule itself and names
    // every name it tried when there is none.
    if (files.instrument == Instrument::kL1bGranule) return problems;
    if (files.instrument == Instrument::kAvirisNg) {
        // <stem>_img with <stem>_img.hdr, <stem>_loc and <stem>_obs with theirs.
        // A line on a map grid has its images under several names: the
        // reader looks for them and names every one it tried.
        const std::string image = files.hdr.substr(0, files.hdr.size() - 4);
        // Identification accepted only names ending in "_img.hdr", so two cuts of 4 characters are
        // in range: x_img.hdr gives the image x_img and then the stem x.
        const std::string stem = image.substr(0, image.size() - 4);
        expect_file(image, image_bytes(image, files.hdr, 4), &problems);
        if (header_has_map_info(files.hdr)) return problems;
        for (const std::string &other : {stem + "_loc", stem + "_obs"}) {
            // The count shows whether the header line added a problem. Only a usable header can
            // tell the size of its image, so a missing one is reported once and its image is not
            // checked.
            const std::size_t before = problems.size();
            expect_file(other + ".hdr", any, &problems);
            if (problems.size() == before) {
                expect_file(other, image_bytes(other, other + ".hdr", 8), &problems);
            }
        }
        return problems;
    }
    if (files.instrument == Instrument::kPrism) {
        // The image the reader opens: <base>_rdn_ort, or else the header's
        // own name without ".hdr" (prm..._rdn_<version>_img).
        const std::string base = reader_base_name(files.hdr, false);
        if (!base.empty()) {
            const std::string classic = base + "_rdn_ort";
            const std::string beside = files.hdr.substr(0, files.hdr.size() - 4);
            // The classic name wins whenever it exists; the header's own name is used only if the
            // classic is absent and this file is there.
            const bool use_beside = file_size(classic) < 0 && ends_with(files.hdr, ".hdr") &&
                                    beside != classic && file_size(beside) >= 0;
            // With neither file present, one line names both candidates so that the user sees each
            // accepted name. Otherwise the chosen image is checked for its size.
            if (!use_beside && file_size(classic) < 0 && beside != classic &&
                ends_with(files.hdr, ".hdr")) {
                problems.push_back("missing " + classic + " and " + beside);
            } else {
                const std::string image = use_beside ? beside : classic;
                expect_file(image, image_bytes(image, files.hdr, 4), &problems);
            }
        }
        return problems;
    }
    expect_file(files.hdr, any, &problems);
    // All further names and sizes come from this header, so without it the remaining checks would
    // only add misleading lines.
    if (!problems.empty()) return problems;
    const std::string base = reader_base_name(files.hdr, true);
    if (base.empty()) return problems;  // the reader reports a name it cannot use
    const std::string image = files.img.empty() ? base + "_sc01_ort_img" : files.img;
    expect_file(image, image_bytes(image, files.hdr, 2), &problems);
    // A named gain file is checked for presence only, as nothing here tells its expected size.
    if (!files.gain.empty()) expect_file(files.gain, any, &problems);
    // Without a named gain file or the header's list, the reader reads
    // <base>.gain and, when it cannot, assumes default gains: radiance the
    // user did not ask for, unless --default-gains says so.
    if (files.gain.empty() && !files.default_gains && !header_gain_list(files.hdr)) {
        const std::string gain = base + ".gain";
        if (file_size(gain) < 0 || access(gain.c_str(), R_OK) != 0) {
            problems.push_back("missing " + gain +
                               " (the band gains; give --default-gains to use the reader's "
                               "assumed gains instead)");
        }
    }
    // A navigation file takes the place of the companion files, which are therefore not asked for.
    if (!files.nav.empty()) {
        expect_file(files.nav, any, &problems);
        return problems;
    }
    // The companion road: six float64 values per ephemeris record, and ten
    // float32 observation bands per pixel of the image.
    const HeaderNumbers numbers = header_numbers(files.hdr);
    const std::string obs_header = base + "_obs.hdr";
    expect_file(obs_header, any, &problems);
    const std::string ephemeris = base + "_lonlat_eph";
    // The record count comes from the observation header, not the radiance header: 10 lines make
    // 10 * 6 * 8 = 480 bytes. If that header is missing, its line count is -1 and only the
    // presence of the ephemeris is checked.
    expect_file(
        ephemeris,
        expected_bytes(ephemeris, obs_header,
                       {{"lines", header_numbers(obs_header).lines}, {"values", 6}, {"bytes", 8}}),
        &problems);
    const std::string observation = base + "_obs_ort";
    expect_file(
        observation,
        expected_bytes(
            observation, files.hdr,
            {{"lines", numbers.lines}, {"samples", numbers.samples}, {"bands", 10}, {"bytes", 4}}),
        &problems);
    return problems;
}

// Goes from cheap file tests to content and then to names: first the path itself, then netCDF
// granules, then an AVIRIS processing header, and last the patterns of plain header names. On
// false, reason holds a message for the user and files must not be used, as it may be untouched or
// only partly filled.
bool identify_flight_line(const std::string &path, FlightLineFiles *files, std::string *reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *reason = "no such file: " + path;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = path + " is a folder; give the header of a flight line in it";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = path + " is not a regular file";
        return false;
    }
    // Recognises an image by the header beside it, so that the user is pointed to the header
    // instead of getting a message about an unknown name.
    if (!ends_with(path, ".hdr") && file_size(path + ".hdr") >= 0) {
        *reason = path + " is an image; give its header " + path + ".hdr";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        *reason = "cannot read " + path;
        return false;
    }
    *files = FlightLineFiles{};
    files->given = path;
    {
        const std::string leaf = std::filesystem::path(path).filename().string();
        const bool named = is_emit_radiance_name(leaf) || is_granule_radiance_name(leaf);
        // Any one sign is enough to take the granule path. A granule under a foreign name is still
        // caught by its signature and gets a precise refusal, and a wrong file with a granule's
        // name is told what it lacks.
        if (named || ends_with(leaf, ".nc") || netcdf_signature(path)) {
            *reason = granule_refusal(path, named);
            // An empty reason means that the granule is accepted, so this is the success test of
            // granule_refusal.
            if (!reason->empty()) return false;
            files->instrument = Instrument::kL1bGranule;
            files->hdr = path;
            return true;
        }
    }
    SilentSink silent;
    ravel::ReaderState state(silent);
    std::string hdr;
    std::string img;
    std::string nav;
    std::string gain;
    bool is_process_file = false;
    const ravel::Outcome checked = ravel::core::check_aviris_process_file(
        state, path.c_str(), &hdr, &img, &nav, &gain, &is_process_file);
    if (!checked.ok) {
        *reason = "cannot read " + path + ": " + checked.message;
        return false;
    }
    // Content goes before the name here: a processing header is accepted whatever it is called. It
    // has to name a header file; the other three entries may stay empty.
    if (is_process_file) {
        if (hdr.empty()) {
            *reason = "the AVIRIS processing header " + path + " names no hdrfile";
            return false;
        }
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        files->instrument = Instrument::kAviris;
        files->hdr = beside(folder, hdr);
        files->img = beside(folder, img);
        files->nav = beside(folder, nav);
        files->gain = beside(folder, gain);
        return true;
    }
    const std::string leaf = std::filesystem::path(path).filename().string();
    // The three patterns begin with "f", "prm" and "ang", so no name can match two of them and
    // their order does not matter.
    if (is_aviris_header_name(leaf)) {
        files->instrument = Instrument::kAviris;
        files->hdr = path;
        return true;
    }
    if (is_prism_header_name(leaf)) {
        files->instrument = Instrument::kPrism;
        files->hdr = path;
        return true;
    }
    if (is_aviris_ng_header_name(leaf)) {
        files->instrument = Instrument::kAvirisNg;
        files->hdr = path;
        return true;
    }
    // Reached by AVIRIS-NG names that are not the radiance header, such as a location header,
    // which deserve a more exact message than the general one below.
    if (is_aviris_ng_name(leaf)) {
        *reason = path +
                  " is not an AVIRIS-NG radiance header: give ang<yyyymmdd>t<hhmmss>_rdn_"
                  "<version>_img.hdr (its location and observation images stand beside it)";
        return false;
    }
    *reason = "cannot tell the flight line of " + path +
              ": expected an AVIRIS processing header, an AVIRIS header "
              "f<yymmdd>t01p00r<nn>..._img.hdr, a PRISM header prm<yyyymmdd>t<hhmmss>_....hdr "
              "or an AVIRIS-NG radiance header ang<yyyymmdd>t<hhmmss>_rdn_<version>_img.hdr, or "
              "an L1B radiance granule " +
              std::string(kEmitRadianceForm) + " or " + kGranuleRadianceForm;
    return false;
}

namespace {

// Shared by the whole process and read when a FlightLine is built without a sink of its own, so a
// later change does not reach lines that are already open.
bool progress_shown = true;

}  // namespace

void show_library_progress(bool shown) { progress_shown = shown; }

// The status as the user sees it: the low byte of the exit status.
LibraryFailure::LibraryFailure(const ravel::Outcome &outcome, std::string held)
    : std::runtime_error(outcome.line),
      status_(outcome.status & 0xFF),
      line_(outcome.line),
      held_(std::move(held)) {}

// Ends the holding phase and writes out what was collected. With progress switched off it does
// nothing, so the text stays in held_ and can still go into a LibraryFailure.
void ToolSink::release() {
    if (!shown_) return;
    holding_ = false;
    // stdout is flushed before stderr is written, so that the two streams appear in the order of
    // the events when they share a terminal.
    std::fflush(stdout);
    std::fwrite(held_.data(), 1, held_.size(), stderr);
    std::fflush(stderr);
    held_.clear();
}

// Text is stored in two cases: while holding, until release prints it, and with progress switched
// off, where it is kept only for a failure report.
void ToolSink::progress(const std::string &text) {
    if (!shown_ || holding_) {
        held_ += text;
        return;
    }
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void ToolSink::detail(const std::string &) {}

// Warnings are printed at once, even when progress is switched off or held back, and their message
// is also kept in warnings_.
void ToolSink::warning(const std::string &line) {
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // "-W- <source> line <n>: <message>\n" -> "<message>"
    const std::size_t colon = line.find(": ");
    if (line.compare(0, 4, "-W- ") != 0 || colon == std::string::npos) return;
    std::string message = line.substr(colon + 2);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    warnings_.push_back(message);
}

// Holding starts before the reader is opened, so its opening messages are buffered and a failure
// can carry them in its held text instead of having them already printed.
FlightLine::FlightLine(const FlightLineFiles &files)
    : files_(files), sink_(progress_shown), state_(sink_) {
    sink_.hold();
    open_reader();
}

// Library messages go to the caller's sink here. The line's own sink_ receives none of them, so
// the held text of a LibraryFailure is empty.
FlightLine::FlightLine(const FlightLineFiles &files, ravel::Sink &sink)
    : files_(files), sink_(false), state_(sink) {
    open_reader();
}

void FlightLine::check(const ravel::Outcome &outcome) const {
    // The held text is copied into the exception, since sink_ may be gone by the time the
    // exception is caught.
    if (!outcome.ok) throw LibraryFailure(outcome, sink_.held());
}

void FlightLine::open_reader() {
    if (files_.instrument == Instrument::kAviris) {
        check(ravel::core::open_aviris(state_, files_.hdr.c_str(), files_.img.c_str(),
                                       files_.nav.c_str(), files_.gain.c_str(), &aviris_));
        // Remembered for gain_source, which cannot tell the header's list from assumed gains by
        // the reader's data alone.
        header_has_gain_list_ = header_gain_list(files_.hdr);
        const std::size_t n =
            static_cast<std::size_t>(aviris_->nscan) * static_cast<std::size_t>(aviris_->npix);
        const float *arrays[4] = {aviris_->senz, aviris_->sena, aviris_->solz, aviris_->sola};
        // The AVIRIS reader has the angles of the whole line in memory once it is open, so they
        // can be counted before any scan is read. The count is of values, not pixels: a pixel
        // without any of its four angles adds 4.
        for (const float *values : arrays) {
            for (std::size_t i = 0; i < n; ++i) {
                if (values[i] <= -9999.0f) ++missing_at_open_;
            }
        }
    } else if (files_.instrument == Instrument::kAvirisNg) {
        check(ravel::core::open_aviris_ng(state_, files_.hdr.c_str(), &ng_));
    } else if (files_.instrument == Instrument::kL1bGranule) {
        check(ravel::core::open_l1b_granule(state_, files_.hdr.c_str(), &granule_));
    } else {
        check(ravel::core::open_prism(state_, files_.hdr.c_str(), &prism_));
    }
}

// The close calls need state_, which still exists while this body runs. A pointer that is null has
// no reader to close.
FlightLine::~FlightLine() {
    if (aviris_ != nullptr) ravel::core::close_aviris(state_, aviris_);
    if (prism_ != nullptr) ravel::core::close_prism(state_, prism_);
    if (ng_ != nullptr) ravel::core::close_aviris_ng(state_, ng_);
    if (granule_ != nullptr) ravel::core::close_l1b_granule(state_, granule_);
}

const char *instrument_name_of(const AvirisPrivateData *aviris, const AvirisNgPrivateData *ng,
                               const L1bGranuleData *granule) {
    // A granule reader without an instrument name gives "", so callers never receive a null
    // pointer.
    if (granule != nullptr) return granule->instrument != nullptr ? granule->instrument : "";
    if (ng != nullptr) return "AVIRIS-NG";
    return aviris != nullptr ? "AVIRIS" : "PRISM";
}

const char *road_of(const AvirisPrivateData *aviris, const AvirisNgPrivateData *ng,
                    const L1bGranuleData *granule) {
    if (granule != nullptr) return "NetCDF-4 granules in sensor geometry";
    if (ng != nullptr) {
        return ng->grid != 0 ? "map grid and the observation image on it"
                             : "location and observation files";
    }
    if (aviris == nullptr) return "map grid and computed angles";
    return aviris->have_nav != 0 ? "navigation file" : "companion files";
}

const char *FlightLine::instrument_name() const {
    return instrument_name_of(aviris_, ng_, granule_);
}

const char *FlightLine::road() const { return road_of(aviris_, ng_, granule_); }

const char *FlightLine::pixel_convention() const {
    if (granule_ != nullptr)
        return "positions are the radiance granule's lon and lat of each pixel";
    if (ng_ != nullptr && ng_->grid != 0) return "positions are pixel centres of the map grid";
    if (ng_ != nullptr) return "positions are the location file's values for each pixel";
    return "positions are pixel corners, as the map grid gives them";
}

const char *FlightLine::centre_convention() const {
    if (on_map_grid()) {
        return "positions are pixel centres: the map grid's corner point of the pixel moved half "
               "a pixel along both axes of the rotated grid";
    }
    if (ng_ != nullptr && ng_->grid != 0) return "positions are pixel centres of the map grid";
    if (ng_ != nullptr) return "positions are the location file's values for each pixel";
    if (granule_ != nullptr)
        return "positions are the radiance granule's lon and lat of each pixel";
    return "positions are the navigation file's values for each pixel";
}

// True where the reader's positions are pixel corners and compute_centres has to move them. AVIRIS
// qualifies only without a navigation file and with a projection. An AVIRIS-NG line on a map grid
// is not included, because its positions are centres already.
bool FlightLine::on_map_grid() const {
    if (prism_ != nullptr) return true;
    return aviris_ != nullptr && aviris_->have_nav == 0 && aviris_->pj != nullptr;
}

// As in the accessors below, the last choice dereferences prism_ without a test; this relies on
// open_reader having left one reader open.
int FlightLine::scans() const {
    if (granule_ != nullptr) return granule_->nscan;
    if (ng_ != nullptr) return ng_->nscan;
    return aviris_ != nullptr ? aviris_->nscan : prism_->nscan;
}
int FlightLine::pixels() const {
    if (granule_ != nullptr) return granule_->npix;
    if (ng_ != nullptr) return ng_->npix;
    return aviris_ != nullptr ? aviris_->npix : prism_->npix;
}
int FlightLine::bands() const {
    if (granule_ != nullptr) return granule_->numBands;
    if (ng_ != nullptr) return ng_->numBands;
    return aviris_ != nullptr ? aviris_->numBands : prism_->numBands;
}

// AVIRIS keeps the header's unit: values below 100 are taken as micrometres.
// The AVIRIS-NG reader gives nanometres.
double FlightLine::wavelength(int band) const {
    if (granule_ != nullptr) return granule_->wave[band];
    if (ng_ != nullptr) return ng_->wave[band];
    if (aviris_ == nullptr) return prism_->wave[band];
    const double value = aviris_->wave[band];
    // A header value of 0.55 becomes 550, while 550 stays as it is.
    return value < 100.0 ? value * 1000.0 : value;
}

double FlightLine::fwhm(int band) const {
    if (granule_ != nullptr) return granule_->fwhm[band];
    if (ng_ != nullptr) return ng_->fwhm[band];
    if (aviris_ == nullptr) return prism_->fwhm[band];
    const double value = aviris_->fwhm[band];
    // The unit is judged by the first wavelength, not by the width itself: a width of 10 nm is
    // also below 100 and would wrongly be scaled. With wavelengths in micrometres, 0.01 becomes
    // 10.
    return aviris_->wave[0] < 100.0f ? value * 1000.0 : value;
}

double FlightLine::gain(int band) const {
    // These readers deliver calibrated radiance, so a factor of 1 keeps callers free of a special
    // case.
    if (ng_ != nullptr || granule_ != nullptr) return 1.0;
    return aviris_ != nullptr ? aviris_->gain[band] : prism_->gain[band];
}

std::string FlightLine::gain_source() const {
    if (ng_ != nullptr || granule_ != nullptr) return "none (calibrated radiance)";
    if (aviris_ == nullptr) return "unit gains";
    // The order follows precedence: a named file first, then the gains read from <base>.gain, and
    // only then the header's list or the defaults.
    if (!files_.gain.empty()) return "named file";
    if (aviris_->gain_inv != nullptr) return "<base>.gain";
    // The header's "data gain values" list, when the reader took it, leaves
    // <base>.gain unread; without it the reader assumed its defaults.
    return header_has_gain_list_ ? "header list" : "assumed defaults";
}

// The buffer belongs to the reader. Its layout depends on the instrument: PRISM keeps the bands of
// a pixel together, the others keep the pixels of a band together.
const float *FlightLine::radiance_row() const {
    if (granule_ != nullptr) return granule_->Lt;
    if (ng_ != nullptr) return ng_->Lt;
    return aviris_ != nullptr ? aviris_->Lt : prism_->Lt;
}

int FlightLine::nearest_band(double nm) const {
    int best = 0;
    for (int b = 1; b < bands(); ++b) {
        // The strict comparison keeps the lower index on a tie: for 505 between bands at 500 and
        // 510 the first is returned. All bands are compared, so the wavelengths need not be
        // sorted.
        if (std::fabs(wavelength(b) - nm) < std::fabs(wavelength(best) - nm)) best = b;
    }
    return best;
}

void FlightLine::read(int scan) {
    // Set before the library call, because at, altitude and granule_row use scan_ to find the data
    // of the current scan.
    scan_ = scan;
    // No scan has number -1, so each granule row is fetched anew on its next use, even when the
    // same scan is read twice.
    for (int &fetched : granule_row_scan_) fetched = -1;
    if (aviris_ != nullptr) {
        check(ravel::core::read_aviris(state_, aviris_, scan));
    } else if (ng_ != nullptr) {
        check(ravel::core::read_aviris_ng(state_, ng_, scan));
    } else if (granule_ != nullptr) {
        check(ravel::core::read_l1b_granule(state_, granule_, scan));
    } else {
        check(ravel::core::read_prism(state_, prism_, scan));
    }
    // Has to come after the read, since compute_centres tests the reader's positions of this very
    // scan.
    if (on_map_grid()) compute_centres();
}

// The grids of the two readers, with the pixel and scan numbers of the
// centre: AVIRIS turns the pixel axis clockwise from map east, PRISM
// counter-clockwise; both take the scan axis 90 degrees clockwise of it.
void FlightLine::compute_centres() {
    const std::size_t n = static_cast<std::size_t>(pixels());
    centre_lon_.resize(n);
    centre_lat_.resize(n);
    // Half a step along both axes leads from the corner to the centre. With rotation 0, a pixel
    // size of 10 and scan and pixel 0, x is easting + 5 and y is northing - 5 for both
    // instruments.
    const double s = scan_ + 0.5;
    PJ *pj = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(i) + 0.5;
        double x = 0.0;
        double y = 0.0;
        if (aviris_ != nullptr) {
            const double t = static_cast<double>(aviris_->rotation) * M_PI / 180.0;
            const double size = aviris_->pixSize;
            x = (std::cos(t) * p * size + static_cast<double>(aviris_->easting)) -
                std::sin(t) * s * size;
            y = (static_cast<double>(aviris_->northing) - p * std::sin(t) * size) -
                std::cos(t) * s * size;
            pj = aviris_->pj;
        } else {
            const double t = prism_->rotation * M_PI / 180.0;
            const double size = prism_->pixSize;
            x = prism_->easting + std::cos(t) * p * size + std::sin(t) * s * size;
            y = prism_->northing + p * std::sin(t) * size - std::cos(t) * s * size;
            pj = prism_->pj;
        }
        // For the readers' transformations forward means from the map grid to longitude and
        // latitude, the opposite of UtmZone. The result holds longitude first.
        const PJ_COORD geo = proj_trans(pj, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
        const int pixel = static_cast<int>(i);
        // A centre could be computed even where the reader gave no position, so the reader's own
        // value is tested too and its gaps stay gaps.
        const bool valid =
            valid_position(lon(pixel), lat(pixel)) && valid_position(geo.v[0], geo.v[1]);
        centre_lon_[i] = valid ? geo.v[0] : -9999.0;
        centre_lat_[i] = valid ? geo.v[1] : -9999.0;
    }
}

// On a map grid the vector is filled by read, so calling this before the first read would index an
// empty vector.
double FlightLine::centre_lon(int pixel) const {
    return on_map_grid() ? centre_lon_[static_cast<std::size_t>(pixel)] : lon(pixel);
}

double FlightLine::centre_lat(int pixel) const {
    return on_map_grid() ? centre_lat_[static_cast<std::size_t>(pixel)] : lat(pixel);
}

// AVIRIS position and angle arrays span the whole line, those of the other readers one scan. With
// 100 pixels per scan, pixel 5 of scan 2 is element 205 for AVIRIS and element 5 elsewhere.
std::size_t FlightLine::at(int pixel) const {
    if (aviris_ == nullptr) return static_cast<std::size_t>(pixel);
    return static_cast<std::size_t>(scan_) * static_cast<std::size_t>(aviris_->npix) +
           static_cast<std::size_t>(pixel);
}

double FlightLine::lon(int pixel) const {
    if (granule_ != nullptr) return granule_->lon[pixel];
    if (ng_ != nullptr) return ng_->lon[pixel];
    return aviris_ != nullptr ? aviris_->lon[at(pixel)] : prism_->lon[pixel];
}
double FlightLine::lat(int pixel) const {
    if (granule_ != nullptr) return granule_->lat[pixel];
    if (ng_ != nullptr) return ng_->lat[pixel];
    return aviris_ != nullptr ? aviris_->lat[at(pixel)] : prism_->lat[pixel];
}
float FlightLine::sensor_zenith(int pixel) const {
    if (granule_ != nullptr) return granule_->senz[pixel];
    if (ng_ != nullptr) return ng_->senz[pixel];
    return aviris_ != nullptr ? aviris_->senz[at(pixel)] : prism_->senz[pixel];
}
float FlightLine::sensor_azimuth(int pixel) const {
    if (granule_ != nullptr) return granule_->sena[pixel];
    if (ng_ != nullptr) return ng_->sena[pixel];
    return aviris_ != nullptr ? aviris_->sena[at(pixel)] : prism_->sena[pixel];
}
float FlightLine::solar_zenith(int pixel) const {
    if (granule_ != nullptr) return granule_->solz[pixel];
    if (ng_ != nullptr) return ng_->solz[pixel];
    return aviris_ != nullptr ? aviris_->solz[at(pixel)] : prism_->solz[pixel];
}
float FlightLine::solar_azimuth(int pixel) const {
    if (granule_ != nullptr) return granule_->sola[pixel];
    if (ng_ != nullptr) return ng_->sola[pixel];
    return aviris_ != nullptr ? aviris_->sola[at(pixel)] : prism_->sola[pixel];
}

double FlightLine::altitude() const {
    if (granule_ != nullptr) return granule_->alt;
    if (ng_ != nullptr) return ng_->alt;
    // PRISM keeps kilometres, so 20 becomes 20000 m. A missing value of -9999 is scaled as well
    // and lands far below -9999, which is why export_altitude tests a range and not equality.
    return aviris_ != nullptr ? aviris_->alt[scan_] : prism_->alt * 1000.0;
}

double FlightLine::time() const {
    if (granule_ != nullptr) return granule_->scan_time;
    if (ng_ != nullptr) return ng_->scan_time;
    return aviris_ != nullptr ? aviris_->scan_time : prism_->scan_time;
}

// Picks one value from the scan held in the image's record, which must already contain doubles. b
// and p count from 0 and are not checked against the image's size.
double aviris_ng_image_value(const AvirisNgImage &image, int npix, int b, int p) {
    const auto *values = static_cast<const double *>(image.record);
    // With 11 bands and 100 pixels, band 3 of pixel 2 is element 2 * 11 + 3 = 25 when interleave
    // is 0 and element 3 * 100 + 2 = 302 otherwise.
    const std::size_t index =
        image.interleave == 0
            ? static_cast<std::size_t>(p) * static_cast<std::size_t>(image.bands) +
                  static_cast<std::size_t>(b)
            : static_cast<std::size_t>(b) * static_cast<std::size_t>(npix) +
                  static_cast<std::size_t>(p);
    const double value = values[index];
    // The ignore value counts only if the header gave one. The finite test also covers an ignore
    // value of NaN, which would never compare equal.
    if ((image.have_ignore != 0 && value == image.ignore) || !std::isfinite(value)) {
        return AVNG_FILL;
    }
    return value;
}

const double *FlightLine::granule_row(ravel::core::GranuleGeometry quantity) const {
    const auto i = static_cast<std::size_t>(quantity);
    // Rows are fetched on first use and kept for the scan, so asking pixel by pixel costs one
    // library call per quantity. The returned pointer leads into this cache, whose content is
    // replaced after the next read.
    if (granule_row_scan_[i] != scan_) {
        granule_rows_[i].resize(static_cast<std::size_t>(granule_->npix));
        check(ravel::core::l1b_granule_row(state_, granule_, quantity, granule_rows_[i].data()));
        // Marked only after check has passed, so a failed fetch is tried again instead of being
        // served from the cache.
        granule_row_scan_[i] = scan_;
    }
    return granule_rows_[i].data();
}

double FlightLine::location_value(int band, int pixel) const {
    if (granule_ != nullptr) {
        if (band == 0) return std::isfinite(lon(pixel)) ? lon(pixel) : AVNG_FILL;
        if (band == 1) return std::isfinite(lat(pixel)) ? lat(pixel) : AVNG_FILL;
        // For a granule each band other than 0 and 1 ends here, so callers should ask for bands 0
        // to 2 only.
        return granule_row(ravel::core::GranuleGeometry::kElevation)[pixel];
    }
    return aviris_ng_image_value(ng_->loc, ng_->npix, band, pixel);
}

double FlightLine::observation_value(int band, int pixel) const {
    if (granule_ != nullptr) {
        // The band number is used directly as the quantity, so the order of GranuleGeometry has to
        // agree with the order of the observation bands.
        return granule_row(static_cast<ravel::core::GranuleGeometry>(band))[pixel];
    }
    return aviris_ng_image_value(ng_->obs, ng_->npix, band, pixel);
}

float FlightLine::radiance(int band, int pixel) const {
    if (ng_ != nullptr) {
        return ng_->Lt[static_cast<std::size_t>(band) * static_cast<std::size_t>(ng_->npix) +
                       static_cast<std::size_t>(pixel)];
    }
    if (granule_ != nullptr) {
        return granule_
            ->Lt[static_cast<std::size_t>(band) * static_cast<std::size_t>(granule_->npix) +
                 static_cast<std::size_t>(pixel)];
    }
    if (aviris_ != nullptr) {
        return aviris_
            ->Lt[static_cast<std::size_t>(band) * static_cast<std::size_t>(aviris_->npix) +
                 static_cast<std::size_t>(pixel)];
    }
    // PRISM is the one layout with the band index running fastest; the three branches above
    // multiply by the pixel count instead.
    return prism_->Lt[static_cast<std::size_t>(pixel) * static_cast<std::size_t>(prism_->numBands) +
                      static_cast<std::size_t>(band)];
}

std::string FlightLine::radiance_granule() const {
    return granule_ != nullptr && granule_->rdn_name != nullptr ? granule_->rdn_name : "";
}

std::string FlightLine::observation_granule() const {
    return granule_ != nullptr && granule_->obs_name != nullptr ? granule_->obs_name : "";
}

double FlightLine::coverage_start() const {
    // Only a granule carries a start time of its own; for the others the result is the time of the
    // scan read last.
    return granule_ != nullptr ? granule_->start_time : time();
}

double FlightLine::pixel_time(int pixel) const {
    return granule_ != nullptr ? granule_->pixel_time[pixel] : time();
}

std::string iso_time(double epoch) { return epoch_to_iso_text(epoch, 'G'); }

// Longitudes are accepted up to 360 in either direction, so both the -180 to 180 and the 0 to 360
// conventions pass, while a fill of -9999 fails on range and NaN on the finite test.
bool valid_position(double lon, double lat) {
    return std::isfinite(lon) && std::isfinite(lat) && std::fabs(lat) <= 90.0 &&
           std::fabs(lon) <= 360.0;
}

// The fill value itself is excluded, as is anything below it; whether the angle lies in a sensible
// range is not tested.
bool valid_angle(float value) { return std::isfinite(value) && value > -9999.0f; }

}  // namespace ravel_cli
