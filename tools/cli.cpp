// The command line of ravel (CLI11): subcommands, argument checks and
// dispatch.
//
// Every argument is checked before the library is called: a command line
// that is not understood, or a flight line that is missing, incomplete or
// not recognised, gives one line per problem on the standard error and
// status 2.  Once the library has the flight line, its own messages and
// statuses stand.  The tool's own output goes to the standard output and
// the library's progress lines to the standard error (see flight_line.h).
#include <netcdf.h>
#include <proj.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "flight_line.h"
#include "libravel.h"
#include "ravel_cli.h"
#include "synth_granule.h"
#include "tool_output.h"

namespace ravel_cli {
namespace {

// Turns a command line into one call of a subcommand's worker function and that call's result into
// the exit status. run() binds each CLI11 option to a local variable or to a field of an options
// struct. After parsing, one block per subcommand makes the checks that depend on several
// arguments, completes the struct and hands a lambda to routed(). routed() gives the lambda its
// output stream and turns a LibraryFailure into a status. The flag default_gains has namespace
// scope: parsing sets it and check_flight_line() copies it into the file set, so parsing must come
// first.
const char kDescription[] =
    "Looks at AVIRIS and PRISM flight lines through libravel, exports them as ENVI and\n"
    "NetCDF files, and writes realistic synthetic ones.";

// Printed under the option list of "ravel --help". The line breaks are made by hand, and the
// status numbers are plain text, so a change to the status constants has to be repeated here.
const char kFooter[] =
    "FILE is an AVIRIS processing header (first word AVIRIS_PREPROC_HDR; relative\n"
    "names in it are taken from its folder), an AVIRIS header\n"
    "f<yymmdd>t01p00r<nn>..._img.hdr (companion files beside it), a PRISM header\n"
    "prm<yyyymmdd>t<hhmmss>_rdn_ort.hdr or prm<yyyymmdd>t<hhmmss>_rdn_<version>_img.hdr,\n"
    "or an AVIRIS-NG radiance header ang<yyyymmdd>t<hhmmss>_rdn_<version>_img.hdr\n"
    "(its _loc and _obs images beside it).\n"
    "\n"
    "The standard output carries the tool's output only; the library's progress\n"
    "lines go to the standard error, or nowhere with --quiet (unless the library\n"
    "refuses the flight line).\n"
    "\n"
    "Exit status: 0 on success; 1 when the tool cannot write its output; 2 for a\n"
    "command line that is not understood or a missing, incomplete or unrecognised\n"
    "file; a failure inside the library gives the library's own message and\n"
    "status (255 for a file it cannot open, 1 otherwise).";

// The band counts, flight-line names and --midnight rule given here are also kept by the synth
// blocks of run() and by the help texts of its options. A new limit or instrument has to be
// entered in all of these places.
const char kSynthFooter[] =
    "Writes a complete synthetic flight line into DIR (made when missing), with the\n"
    "names the readers derive:\n"
    "  aviris  f190925t01p00r07rdn_e_sc01_ort_img.hdr and its image (big-endian\n"
    "          16-bit counts), the companion files <base>_obs.hdr, <base>_lonlat_eph,\n"
    "          <base>_obs_ort and <base>.gain (base f190925t01p00r07rdn_e), and the\n"
    "          processing header f190925t01p00r07_preproc.txt; an ER-2 line at 20 km\n"
    "          along the east shore of Monterey Bay on 2019-09-25 from 19:30 UTC\n"
    "  prism   prm20191002t<hhmmss>_rdn_ort.hdr and its float32 image; a Twin Otter\n"
    "          line at 20,000 ft along the coast at Moss Landing, ending 20:15 UTC\n"
    "  aviris-ng  ang20191002t184613_rdn_v2r2_img.hdr and its float32 radiance, with\n"
    "          the location (_loc) and observation (_obs) images and headers beside\n"
    "          it; a Twin Otter line at 5,000 m over the coast at Moss Landing, 5 m\n"
    "          pixels, 425 bands from 380 to 2510 nm unless --bands is given\n"
    "  emit    EMIT_L1B_RAD_001_<start>_2428007_004.nc and EMIT_L1B_OBS_001_<same>.nc\n"
    "          (NetCDF-4, contiguous); the ISS at 408 km over Monterey Bay, 60 m\n"
    "          pixels, 285 bands unless --bands is given\n"
    "  aviris3 AV3<yyyymmdd>t<hhmmss>_000_L1B_RDN_3f2a9c1e_RDN.nc and its _L1B_ORT_\n"
    "          ..._OBS.nc (NetCDF-4, radiance chunked 50 x 256 x 256 and deflated);\n"
    "          an aircraft at 6,000 m over Moss Landing, 284 bands unless --bands\n"
    "          is given; --midnight makes either granule cross 00:00 UTC\n"
    "The scene lies on the ground (UTM zone 10): ocean west of a wavy coast, beach\n"
    "and dunes, fields of crops, dry grass and bare soil between roads, lakes ringed\n"
    "by wetland and rivers with green banks, with a little sensor noise.  A few\n"
    "counts of 0 and missing angles are left where the readers fill them (AVIRIS-NG:\n"
    "a few pixels of \"data ignore value\" -9999).";

// The array for several flight lines is put together in the info block of run(); a single flight
// line gives a bare object, not an array of one.
const char kInfoFooter[] =
    "Opens each flight line, reads every scan and closes it, then prints the\n"
    "instrument and where its geometry comes from; lines, samples, bands and the\n"
    "wavelength range; the gain source and radiance unit; start and end time (ISO\n"
    "8601); the four corners and the bounding box; ranges of the four angles and of\n"
    "the altitude; radiance minimum, maximum and mean of a few representative bands\n"
    "(fill values left out); counts of fill values and filled angles; and the read\n"
    "speed.  --format json gives the same as one JSON object per flight line (an\n"
    "array for several), with the footprint as a GeoJSON polygon.";

// Whether fill values are replaced depends on --fill being present on the command line, not on its
// value, so 0 can be chosen as VALUE too.
const char kDumpFooter[] =
    "Reads the scans up to N in order and prints one row per pixel of scan N:\n"
    "pixel, longitude, latitude, sensor zenith and azimuth, solar zenith and\n"
    "azimuth (degrees), altitude (metres), time (ISO 8601) and the radiance of\n"
    "the chosen bands, as the library gives them (positions: see the convention\n"
    "that info prints).  A fill value (a missing position, angle, altitude, time\n"
    "or radiance) is an empty CSV field or JSON null, or VALUE with --fill VALUE.";

const char kQuicklookFooter[] =
    "Reads every scan and writes a true-colour PNG: one image row per scan line,\n"
    "pixel 0 on the left, a 2-98 percentile stretch per channel, and black where\n"
    "a band holds a fill value.";

// The three choices of --format map to ExportFormat in the export block of run(); the default,
// all, writes both groups of files listed here.
const char kExportFooter[] =
    "Reads the flight line once, scan by scan, and writes into OUTDIR (made when\n"
    "missing), with NAME the header's name up to its first underscore:\n"
    "  envi    NAME_rdn (radiance, float32, uW cm-2 sr-1 nm-1), NAME_loc (longitude,\n"
    "          latitude of the pixel centre, elevation; float64) and NAME_obs (path\n"
    "          length, to-sensor azimuth and zenith, to-sun azimuth and zenith, phase,\n"
    "          slope, aspect, cosine of the solar incidence, UTC decimal hours,\n"
    "          Earth-Sun distance; float64), each with its .hdr, bil, little-endian,\n"
    "          and NAME_rdn.vrt, the radiance with its geolocation arrays for GDAL\n"
    "  netcdf  NAME_l1b.nc, flat CF-1.10 NetCDF-4 with ACDD-1.3 attributes: radiance\n"
    "          (wavelength, scan, pixel) with wavelength, time, longitude and\n"
    "          latitude as coordinates, the four angles, altitude, fwhm and gain\n"
    "Positions are pixel centres; fill values are -9999 in every file.  Every file\n"
    "is written under a temporary name and renamed into place once all are\n"
    "complete: a failed or stopped export (SIGINT, SIGTERM) leaves an earlier one\n"
    "as it was.  A folder that holds an export already needs --overwrite.";

// Returns the usage status so that a caller can print and leave in one statement, "return
// usage_error(...)". An empty command means that no subcommand is known, and the message and the
// help hint then name plain "ravel".
int usage_error(const std::string &command, const std::string &message) {
    const std::string name = command.empty() ? "ravel" : "ravel " + command;
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for details.\n", name.c_str(), message.c_str(),
                 name.c_str());
    return kStatusUsage;
}

// "A:B" or "A" (then B = A), whole numbers with 0 <= A <= B.
bool parse_range(const std::string &text, int *first, int *last) {
    // Accepts bare digits, so signs, blanks and empty text are refused before atoi, which cannot
    // report an error itself.
    auto whole = [](const std::string &part, int *value) {
        // At most nine digits are taken: the largest value, 999999999, still fits a 32-bit int
        // (2147483647), so atoi cannot overflow.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            part.size() > 9) {
            return false;
        }
        *value = std::atoi(part.c_str());
        return true;
    };
    // The text is split at the first colon. In "1:2:3" the second part is "2:3", which fails the
    // digit test, so more than one colon is refused; so are "5:" and ":5", because one part is
    // empty.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        if (!whole(text, first)) return false;
        *last = *first;
        return true;
    }
    // Both numbers are stored before they are compared: "5:3" returns false but leaves first at 5
    // and last at 3. Callers must not use the outputs after a false.
    return whole(text.substr(0, colon), first) && whole(text.substr(colon + 1), last) &&
           *first <= *last;
}

// Comma-separated band numbers and ranges "a-b".
bool parse_band_list(const std::string &text, std::vector<int> *bands) {
    std::size_t start = 0;
    // The test is <= and not <, so that a trailing comma is noticed: for "3," the second pass
    // starts at 2, the length of the text, finds an empty item and refuses the list.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The search starts at the second character, so a leading minus is not taken for a range:
        // "-5" goes whole to parse_range, which refuses the sign.
        const std::size_t dash = item.find('-', 1);
        int first = 0;
        int last = 0;
        // A dash range is rewritten with a colon and checked by parse_range: "20-25" becomes
        // "20:25". In "3-5-7" the part after the first dash is "5-7", which is not a number, so
        // the item fails. The limit on last - first bounds how many numbers one dash range can add
        // to the vector.
        const bool ok =
            dash == std::string::npos
                ? parse_range(item, &first, &last)
                : parse_range(item.substr(0, dash) + ":" + item.substr(dash + 1), &first, &last) &&
                      last - first <= 100000;
        if (!ok) return false;
        for (int b = first; b <= last; ++b) bands->push_back(b);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !bands->empty();
}

// Recognises a flight line and checks that every file the readers will
// open is there and long enough.  Writes one line per problem.
bool default_gains = false;  // --default-gains

// Works in two stages with different messages. A path that is not recognised goes through
// usage_error(), with its help hint; a recognised line with missing files gets one plain line per
// problem, each with the path as the user typed it. False means that the messages are already
// printed, and the callers then return kStatusUsage without adding their own.
bool check_flight_line(const std::string &command, const std::string &path,
                       FlightLineFiles *files) {
    std::string reason;
    if (!identify_flight_line(path, files, &reason)) {
        usage_error(command, reason);
        return false;
    }
    // Has to be set after identify_flight_line has filled the file set and before missing_files
    // looks at it, because the flag decides whether a missing <base>.gain counts as an error.
    files->default_gains = default_gains;
    const std::vector<std::string> problems = missing_files(*files);
    if (problems.empty()) return true;
    const std::string name = "ravel " + command;
    for (const std::string &problem : problems) {
        std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), path.c_str(), problem.c_str());
    }
    return false;
}

// Runs a subcommand with the output routed; returns its status, or
// kStatusToolFailure when its output could not be written.  A failure of
// the library ends the subcommand with the library's line on the standard
// error and its status.
template <typename Body>
int routed(const std::string &command, bool quiet, Body body) {
    OutputRouting routing;
    std::string error;
    // Set before the body runs, so that --quiet already holds for the first library call.
    show_library_progress(!quiet);
    int status = 0;
    try {
        status = body(routing.data());
    } catch (const LibraryFailure &failure) {
        // What the library said before the failure and was not shown yet
        // (held back, or dropped with --quiet), then its line.
        put_text(stderr, failure.held());
        // The held text goes first and the library's last line after it, so that the messages
        // appear in the order in which the library gave them.
        put_text(stderr, failure.line());
        std::fflush(stderr);
        // The routing is ended here too, but its result is ignored: the library's status takes
        // precedence over a failure to write the output.
        routing.end(&error);
        return failure.status();
    }
    // routing.end() stands first in the condition so that it also runs when the body failed. A
    // write error is reported only if the body returned 0; otherwise the body's own status is
    // kept, having been explained already.
    if (!routing.end(&error) && status == 0) {
        std::fprintf(stderr, "ravel %s: %s\n", command.c_str(), error.c_str());
        status = kStatusToolFailure;
    }
    return status;
}

// The whole command line, for the NetCDF history.
std::string command_line(int argc, char **argv) {
    std::string text = "ravel";
    for (int i = 1; i < argc; ++i) {
        text += " ";
        text += argv[i];
    }
    return text;
}

}  // namespace

// Compares two versions: RAVEL_VERSION_STRING, fixed when the tool was compiled, and the one
// reported by the library in use at run time. A null argument asks the library itself; any other
// text is taken as the library's version.
std::string version_text(const char *library) {
    if (library == nullptr) library = ravel_version();
    // netCDF's version text goes on with its build date ("4.9.0 of Aug  7
    // 2022 ... $"): its first word is the version.
    std::string netcdf = nc_inq_libvers();
    // Without a blank, find gives npos and substr keeps the whole text, so a version with no build
    // date passes unchanged.
    netcdf = netcdf.substr(0, netcdf.find(' '));
    std::string text = std::string("ravel ") + RAVEL_VERSION_STRING + " (libravel " + library +
                       ", PROJ " + proj_info().version + ", netCDF " + netcdf + ")";
    // When the two versions differ, a second line says so; when they are equal, the text stays a
    // single line.
    if (std::strcmp(library, RAVEL_VERSION_STRING) != 0) {
        text += std::string("\nravel was built with libravel ") + RAVEL_VERSION_STRING +
                " but runs with libravel " + library;
    }
    return text;
}

// Has three parts whose order matters: declare the options, parse, dispatch. CLI11 keeps
// references to the variables bound below, so they must live until parse() is done, and their
// initial values are the defaults for options that are not given.
int run(int argc, char **argv) {
    CLI::App app(kDescription, "ravel");
    app.footer(kFooter);
    // Exactly one subcommand is needed. Its absence is a parse error, reported by the ParseError
    // handler below.
    app.require_subcommand(1);
    // Lets an option that a subcommand does not know go up to the main command, so "ravel info
    // FILE --quiet" works like "ravel --quiet info FILE". Subcommands take this setting over when
    // they are created, so it must stand before the add_subcommand calls.
    app.fallthrough();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "drop the library's progress lines");
    // The flag outlives a call of run(); without this reset, a second call in the same process
    // would start with the value left by the first.
    default_gains = false;
    app.add_flag("--default-gains", default_gains,
                 "AVIRIS: read a line whose <base>.gain is missing with the reader's assumed "
                 "gains (without it, a missing <base>.gain is an error)");
    app.set_version_flag("--version", version_text(), "print the version and exit");

    // synth
    CLI::App *synth = app.add_subcommand("synth", "write a synthetic flight line into DIR");
    synth->footer(kSynthFooter);
    std::string instrument;
    SynthOptions synth_options;
    synth->add_option("instrument", instrument, "aviris, prism, aviris-ng, emit or aviris3")
        ->required()
        ->check(CLI::IsMember({"aviris", "prism", "aviris-ng", "emit", "aviris3"}));
    synth->add_option("DIR", synth_options.dir, "folder of the new flight line")->required();
    synth->add_option("--lines", synth_options.lines, "scan lines, 3 to 1000000 (default 240)")
        ->check(CLI::Range(kMinLines, kMaxLines));
    synth
        ->add_option("--samples", synth_options.samples,
                     "pixels per scan line, 2 to 4096 (default 160); lines x samples at most "
                     "200000000")
        ->check(CLI::Range(kMinSamples, kMaxSamples));
    // Has no range check here, because the upper limit depends on the instrument, which is known
    // only after parsing. The option pointer is kept so that count() can tell "not given" from a
    // typed value equal to the default.
    CLI::Option *bands_option = synth->add_option(
        "--bands", synth_options.bands,
        "spectral bands, 1 to 224 for aviris, 1 to 285 for prism, 1 to 425 for aviris-ng "
        "(default 60; 425 for aviris-ng)");
    std::string synth_flight_name;
    // Kept as text and checked after parsing, since the accepted pattern differs from one
    // instrument to another.
    synth->add_option("--name", synth_flight_name,
                      "flight-line name, so that one folder holds several lines: "
                      "f190925t01p00r<nn> (aviris, the run number), prm20191002t<hhmmss> "
                      "(prism) or ang20191002t<hhmmss> (aviris-ng, the start time)");
    synth->add_flag("--nav", synth_options.nav,
                    "aviris only: also write the navigation file f190925t01p00r07_nav.txt and "
                    "the processing header f190925t01p00r07_preproc_nav.txt");
    bool synth_midnight = false;
    synth->add_flag("--midnight", synth_midnight,
                    "emit and aviris3 only: the scan lines cross 00:00 UTC halfway");

    // info
    CLI::App *info = app.add_subcommand("info", "read every scan and print a summary");
    info->footer(kInfoFooter);
    // Bound to a vector, so the subcommand takes one or more flight lines; being required, it
    // cannot be empty after parsing.
    std::vector<std::string> info_files;
    std::string info_format = "text";
    info->add_option("FILE", info_files, "flight lines")->required();
    info->add_option("--format", info_format, "text or json (default text)")
        ->check(CLI::IsMember({"text", "json"}));

    // dump
    CLI::App *dump = app.add_subcommand("dump", "print one row per pixel of scan N");
    dump->footer(kDumpFooter);
    std::string dump_file;
    DumpOptions dump_options;
    // Pixels and bands are read as text because "A:B" and "3,10,20-25" are not numbers to CLI11;
    // parse_range and parse_band_list take them apart after parsing. Empty text means that the
    // option was not given.
    std::string dump_pixels;
    std::string dump_bands;
    std::string dump_format = "csv";
    std::string dump_output = "-";
    dump->add_option("FILE", dump_file, "flight line")->required();
    // Only negative numbers can be refused here; how many scans the flight line has is not known
    // before it is opened.
    dump->add_option("--scan", dump_options.scan, "scan line, from 0")
        ->required()
        ->check(CLI::Range(0, INT_MAX));
    dump->add_option("--pixels", dump_pixels,
                     "pixels A to B inclusive, from 0; A alone for one pixel (default: all)");
    dump->add_option("--bands", dump_bands,
                     "band numbers from 0, separated by commas, ranges as 3-7 (default: all)");
    dump->add_option("--format", dump_format, "csv or json (default csv)")
        ->check(CLI::IsMember({"csv", "json"}));
    // The pointer is kept to see whether --fill was given at all, as no number could serve as a
    // mark for "not given".
    CLI::Option *dump_fill = dump->add_option(
        "--fill", dump_options.fill,
        "write VALUE for every fill value (default: an empty CSV field, JSON null)");
    dump->add_option("--output", dump_output,
                     "write the rows to OUT; - is the standard output (default)");

    // quicklook
    CLI::App *quicklook = app.add_subcommand("quicklook", "write a true-colour PNG");
    quicklook->footer(kQuicklookFooter);
    std::string quicklook_file;
    std::string png;
    std::string quicklook_bands;
    quicklook->add_option("FILE", quicklook_file, "flight line")->required();
    quicklook->add_option("OUT.png", png, "the PNG to write")->required();
    quicklook->add_option("--bands", quicklook_bands,
                          "band numbers R,G,B from 0 (default: nearest 640, 550 and 460 nm)");

    // export
    CLI::App *exporter = app.add_subcommand("export", "write ENVI and NetCDF files");
    exporter->footer(kExportFooter);
    std::string export_file;
    ExportOptions export_options;
    std::string export_format = "all";
    std::string export_scans;
    exporter->add_option("FILE", export_file, "flight line")->required();
    exporter->add_option("OUTDIR", export_options.outdir, "folder of the exported files")
        ->required();
    exporter->add_option("--format", export_format, "envi, netcdf or all (default all)")
        ->check(CLI::IsMember({"envi", "netcdf", "all"}));
    exporter->add_option("--scans", export_scans,
                         "scans A to B inclusive, from 0; A alone for one scan (default: all)");
    exporter->add_option("--name", export_options.name,
                         "file name stem (default: from the header's name)");
    exporter->add_flag("--overwrite", export_options.overwrite,
                       "replace an earlier export of the same names in OUTDIR");

    // Help and version text: a standard output that cannot take it (a full
    // disk, /dev/full) is a failure like any other write.
    auto shown = [&app](const CLI::Error &e) {
        const int status = app.exit(e, std::cout, std::cerr);
        // Cleared so that the value read after the flush belongs to the flush and not to some
        // earlier call.
        errno = 0;
        std::cout.flush();
        // Saved at once, because check_stream or the building of the message could change errno
        // before it is used.
        const int code = errno;
        std::string error;
        // Both the C stream and std::cout are tested, since CLI11 writes through std::cout, whose
        // error state is separate from that of stdout. If errno stayed 0, the message goes out
        // without a reason.
        if (!check_stream(stdout, "the standard output", &error) || !std::cout) {
            error = "cannot write the standard output";
            if (code != 0) error += std::string(": ") + std::strerror(code);
            std::fprintf(stderr, "ravel: %s\n", error.c_str());
            return kStatusToolFailure;
        }
        return status;
    };
    // The help and version exceptions derive from ParseError, so their handlers must stand before
    // it. Otherwise --help would be reported as a usage error with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return shown(e);
    } catch (const CLI::CallForAllHelp &e) {
        return shown(e);
    } catch (const CLI::CallForVersion &e) {
        return shown(e);
    } catch (const CLI::ParseError &e) {
        std::string command;
        // get_subcommands() gives the subcommands that were parsed, at most one here. If parsing
        // failed before one was found, the name stays empty and usage_error() speaks for plain
        // "ravel".
        for (const CLI::App *sub : app.get_subcommands()) command = sub->get_name();
        return usage_error(command, e.what());
    }

    // The two NetCDF instruments have their own options type and writer, so they are handled
    // apart. This block returns on every path, and the synth block after it deals with the other
    // three instruments alone.
    if (app.got_subcommand(synth) && (instrument == "emit" || instrument == "aviris3")) {
        const bool emit = instrument == "emit";
        const int max_bands = emit ? kEmitMaxBands : kAviris3MaxBands;
        GranuleOptions options;
        options.dir = synth_options.dir;
        options.lines = synth_options.lines;
        options.samples = synth_options.samples;
        // Without --bands the granule gets the instrument's full band count, not the general
        // default held in synth_options.
        options.bands = bands_option->count() == 0 ? max_bands : synth_options.bands;
        options.midnight = synth_midnight;
        if (options.bands < 1 || options.bands > max_bands) {
            return usage_error("synth", "--bands needs a whole number from 1 to " +
                                            std::to_string(max_bands) + " for " + instrument);
        }
        // Lines and samples can each be in range while their product is not: 1000000 x 4096 is
        // 4096000000, which does not even fit a 32-bit int. The cast makes the multiplication 64
        // bits wide, so the comparison sees the true product.
        if (static_cast<long long>(options.lines) * options.samples > kMaxPixels) {
            return usage_error("synth", "lines x samples exceeds 200000000");
        }
        if (synth_options.nav) return usage_error("synth", "--nav is for aviris only");
        options.progress = progress_wanted();
        return routed("synth", quiet, [&](FILE *out) {
            SynthResult result;
            std::string error;
            if (!synth_granule(emit ? GranuleKind::kEmit : GranuleKind::kAviris3, options, &result,
                               &error)) {
                // The reason is printed here because routed() adds no message of its own when the
                // body returns a status other than 0.
                std::fprintf(stderr, "ravel synth: %s\n", error.c_str());
                return kStatusToolFailure;
            }
            std::fprintf(out, "Wrote a synthetic %s granule of %d lines, %d samples, %d bands:\n",
                         emit ? "EMIT" : "AVIRIS-3", options.lines, options.samples, options.bands);
            std::fprintf(out, "  %s\n", result.description.c_str());
            for (const std::string &file : result.files) std::fprintf(out, "  %s\n", file.c_str());
            return 0;
        });
    }
    if (app.got_subcommand(synth)) {
        if (synth_midnight) return usage_error("synth", "--midnight is for emit and aviris3 only");
        const bool aviris = instrument == "aviris";
        const bool aviris_ng = instrument == "aviris-ng";
        // The limit follows the instrument: --bands 250 is accepted for prism (285) and aviris-ng
        // (425) but refused for aviris (224).
        const int max_bands = aviris      ? kAvirisMaxBands
                              : aviris_ng ? kAvirisNgMaxBands
                                          : kPrismMaxBands;
        // Must come before the range check and the writing, which both read synth_options.bands.
        // For aviris and prism the default of the struct stays as it is.
        if (aviris_ng && bands_option->count() == 0) synth_options.bands = kAvirisNgMaxBands;
        if (synth_options.bands < 1 || synth_options.bands > max_bands) {
            return usage_error("synth", "--bands needs a whole number from 1 to " +
                                            std::to_string(max_bands) + " for " + instrument);
        }
        if (static_cast<long long>(synth_options.lines) * synth_options.samples > kMaxPixels) {
            return usage_error("synth", "lines x samples exceeds 200000000");
        }
        if (synth_options.nav && !aviris) return usage_error("synth", "--nav is for aviris only");
        // synth_name gets the options as well as the name, so this has to run before the writer is
        // called with them. Without --name the call is skipped and the options keep their default
        // name.
        if (!synth_flight_name.empty() &&
            !synth_name(instrument, synth_flight_name, &synth_options)) {
            return usage_error("synth", "--name for " + instrument + " is " +
                                            (aviris      ? "f190925t01p00r<nn>"
                                             : aviris_ng ? "ang20191002t<hhmmss>"
                                                         : "prm20191002t<hhmmss>") +
                                            ", not " + synth_flight_name);
        }
        // Refuses a path that exists and is something other than a folder. A failed stat is let
        // through, since DIR may be missing and is then made.
        struct stat node {};
        if (stat(synth_options.dir.c_str(), &node) == 0 && !S_ISDIR(node.st_mode)) {
            return usage_error("synth", synth_options.dir + " is not a folder");
        }
        synth_options.progress = progress_wanted();
        return routed("synth", quiet, [&](FILE *out) {
            SynthResult result;
            std::string error;
            const bool written = aviris      ? synth_aviris(synth_options, &result, &error)
                                 : aviris_ng ? synth_aviris_ng(synth_options, &result, &error)
                                             : synth_prism(synth_options, &result, &error);
            if (!written) {
                std::fprintf(stderr, "ravel synth: %s\n", error.c_str());
                return kStatusToolFailure;
            }
            std::fprintf(out,
                         "Wrote a synthetic %s flight line of %d lines, %d samples, %d bands:\n",
                         aviris      ? "AVIRIS"
                         : aviris_ng ? "AVIRIS-NG"
                                     : "PRISM",
                         synth_options.lines, synth_options.samples, synth_options.bands);
            std::fprintf(out, "  %s\n", result.description.c_str());
            for (const std::string &file : result.files) std::fprintf(out, "  %s\n", file.c_str());
            // For AVIRIS the hint names the processing header, for the other two the image header,
            // so that the printed command can be used as it stands.
            const std::string &first = aviris ? result.process_header : result.header;
            std::fprintf(out, "Read it with: ravel info %s\n", first.c_str());
            // True for aviris alone, as --nav with another instrument was refused above.
            if (synth_options.nav) {
                std::fprintf(out, "          or: ravel info %s\n",
                             result.process_header_nav.c_str());
            }
            return 0;
        });
    }

    if (app.got_subcommand(info)) {
        const InfoFormat format = info_format == "json" ? InfoFormat::kJson : InfoFormat::kText;
        return routed("info", quiet, [&](FILE *out) {
            std::vector<FlightLineFiles> lines(info_files.size());
            bool ok = true;
            for (std::size_t i = 0; i < info_files.size(); ++i) {
                // The check stands before "&& ok" so that it runs for the remaining files after
                // one has failed; the other way round, the problems of later files would go
                // unreported. No flight line is read until all have passed.
                ok = check_flight_line("info", info_files[i], &lines[i]) && ok;
            }
            if (!ok) return kStatusUsage;
            nlohmann::json all = nlohmann::json::array();
            // With several flight lines in JSON, info_command gets the array to fill and the text
            // is printed once, after the loop. In the other cases it gets a null pointer.
            const bool several = lines.size() > 1 && format == InfoFormat::kJson;
            for (const FlightLineFiles &files : lines) {
                const int status =
                    info_command(files, out, progress_wanted(), format, several ? &all : nullptr);
                // Stops at the first flight line that fails. For a JSON array nothing has been
                // printed by then, so no cut-off array reaches the output.
                if (status != 0) return status;
            }
            if (several) put_text(out, all.dump(2) + "\n");
            return 0;
        });
    }

    if (app.got_subcommand(dump)) {
        // Empty text skips the parsing and leaves first_pixel and last_pixel at their defaults,
        // which stand for all pixels.
        if (!dump_pixels.empty() &&
            !parse_range(dump_pixels, &dump_options.first_pixel, &dump_options.last_pixel)) {
            return usage_error("dump", "--pixels needs A:B with 0 <= A <= B");
        }
        if (!dump_bands.empty() && !parse_band_list(dump_bands, &dump_options.bands)) {
            return usage_error("dump", "--bands needs band numbers like 3,10,20-25");
        }
        dump_options.format = dump_format == "json" ? DumpFormat::kJson : DumpFormat::kCsv;
        dump_options.fill_number = dump_fill->count() > 0;
        // Number parsing lets "nan" and "inf" through, and JSON has no way to write them, so they
        // are refused here.
        if (dump_options.fill_number && !std::isfinite(dump_options.fill)) {
            return usage_error("dump", "--fill needs a finite number");
        }
        // The "-" is not passed on: dump_options.output keeps its default, which stands for the
        // standard output.
        if (dump_output != "-") dump_options.output = dump_output;
        return routed("dump", quiet, [&](FILE *out) {
            FlightLineFiles files;
            // The flight line is checked inside the body, after the other arguments, so a wrong
            // --pixels or --bands is reported first. The usage status passes through routed()
            // unchanged.
            if (!check_flight_line("dump", dump_file, &files)) return kStatusUsage;
            return dump_command(files, dump_options, out);
        });
    }

    if (app.got_subcommand(quicklook)) {
        std::vector<int> bands;
        // The dash needs a test of its own: "3-5" expands to the three numbers 3, 4 and 5 and
        // would pass the count. Without --bands the vector stays empty, and the default
        // wavelengths are used.
        if (!quicklook_bands.empty() &&
            (!parse_band_list(quicklook_bands, &bands) || bands.size() != 3 ||
             quicklook_bands.find('-') != std::string::npos)) {
            return usage_error("quicklook", "--bands needs three band numbers R,G,B");
        }
        std::filesystem::path folder = std::filesystem::path(png).parent_path();
        // A bare name such as "out.png" has an empty parent path, which is_directory would not
        // accept; "." stands for the current folder.
        if (folder.empty()) folder = ".";
        // Unlike the folders of synth and export, this one has to exist already. Testing it here
        // avoids reading the whole flight line before finding out that the PNG has no place to go.
        if (!std::filesystem::is_directory(folder)) {
            return usage_error("quicklook", "no folder " + folder.string() + " for " + png);
        }
        return routed("quicklook", quiet, [&](FILE *out) {
            FlightLineFiles files;
            if (!check_flight_line("quicklook", quicklook_file, &files)) return kStatusUsage;
            return quicklook_command(files, png, bands, out, progress_wanted());
        });
    }

    if (app.got_subcommand(exporter)) {
        // Without --scans, first_scan and last_scan keep their defaults and the whole flight line
        // is exported.
        if (!export_scans.empty() &&
            !parse_range(export_scans, &export_options.first_scan, &export_options.last_scan)) {
            return usage_error("export", "--scans needs A:B with 0 <= A <= B");
        }
        export_options.format = export_format == "envi"     ? ExportFormat::kEnvi
                                : export_format == "netcdf" ? ExportFormat::kNetcdf
                                                            : ExportFormat::kAll;
        struct stat node {};
        // Same rule as for synth: a missing OUTDIR passes because it is made later, and an
        // existing path that is not a folder is refused.
        if (stat(export_options.outdir.c_str(), &node) == 0 && !S_ISDIR(node.st_mode)) {
            return usage_error("export", export_options.outdir + " is not a folder");
        }
        // The stem becomes the start of file names inside OUTDIR; a slash in it would point to
        // another folder. An empty name passes and means the default taken from the header's name.
        if (export_options.name.find('/') != std::string::npos) {
            return usage_error("export", "--name is a file name stem, without '/'");
        }
        export_options.progress = progress_wanted();
        // Built from the original arguments, so the history shows what was typed and not the
        // values worked out from it.
        export_options.command = command_line(argc, argv);
        return routed("export", quiet, [&](FILE *out) {
            FlightLineFiles files;
            if (!check_flight_line("export", export_file, &files)) return kStatusUsage;
            return export_command(files, export_options, out);
        });
    }
    // parse() already refuses a command line without a subcommand, so this is the fallback that
    // gives run() a status on its last path.
    return usage_error("", "needs a subcommand");
}

}  // namespace ravel_cli
