// The command line of ravel: usage texts, argument checks and dispatch.
//
// Every argument is checked before the library is called: a command line
// that is not understood, or a flight line that is missing or not
// recognised, gives the usage on the standard error and status 2.  Once the
// library has the flight line, its own messages and statuses stand.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ravel_cli.h"

namespace ravel_cli {
namespace {

const char kMainUsage[] =
    "Usage: ravel SUBCOMMAND ARGUMENTS...\n"
    "       ravel SUBCOMMAND --help\n"
    "\n"
    "Looks at AVIRIS and PRISM flight lines through libravel, and writes realistic\n"
    "synthetic ones.\n"
    "\n"
    "Subcommands:\n"
    "  synth aviris|prism DIR [--lines N] [--samples N] [--bands N] [--nav]\n"
    "      write a synthetic flight line into DIR\n"
    "  info FILE\n"
    "      read every scan and print a summary of the flight line\n"
    "  dump FILE --scan N [--pixels A:B] [--bands LIST] [--format csv|json] [--output OUT]\n"
    "      print one row per pixel of scan N\n"
    "  quicklook FILE OUT.png [--bands R,G,B]\n"
    "      write a true-colour PNG of the flight line\n"
    "\n"
    "FILE is an AVIRIS processing header (first word AVIRIS_PREPROC_HDR; relative\n"
    "names in it are taken from its folder), an AVIRIS header\n"
    "f<yymmdd>t01p00r<nn>..._img.hdr (companion files beside it) or a PRISM header\n"
    "prm<yyyymmdd>t<hhmmss>_rdn_ort.hdr.\n"
    "\n"
    "Exit status: 0 on success; 2 for a command line that is not understood or a\n"
    "missing or unrecognised file; a failure inside the library ends the process\n"
    "with the library's own message and status (255 for a file it cannot open,\n"
    "1 otherwise).\n";

const char kSynthUsage[] =
    "Usage: ravel synth aviris|prism DIR [--lines N] [--samples N] [--bands N] [--nav]\n"
    "\n"
    "Writes a complete synthetic flight line into DIR (made when missing), with the\n"
    "names the readers derive:\n"
    "  aviris  f190925t01p00r07rdn_e_sc01_ort_img.hdr and its image (big-endian\n"
    "          16-bit counts), the companion files <base>_obs.hdr, <base>_lonlat_eph,\n"
    "          <base>_obs_ort and <base>.gain (base f190925t01p00r07rdn_e), and the\n"
    "          processing header f190925t01p00r07_preproc.txt; an ER-2 line at 20 km\n"
    "          over the east shore of Monterey Bay on 2019-09-25 from 19:30 UTC\n"
    "  prism   prm20191002t<hhmmss>_rdn_ort.hdr and its float32 image; a Twin Otter\n"
    "          line at 20,000 ft over Moss Landing, Monterey Bay, ending 20:15 UTC\n"
    "The scene: ocean beyond a wavy coast on the left of the track, beach and\n"
    "dunes, fields of crops, dry grass and bare soil between roads, a lake ringed\n"
    "by wetland and a river with green banks.  A few counts of 0 and missing\n"
    "angles are left where the readers fill them.\n"
    "\n"
    "Options:\n"
    "  --lines N     scan lines, 3 to 1000000 (default 240)\n"
    "  --samples N   pixels per scan line, 2 to 4096 (default 160); lines x samples\n"
    "                at most 200000000\n"
    "  --bands N     spectral bands, 1 to 224 for aviris, 1 to 285 for prism\n"
    "                (default 60)\n"
    "  --nav         aviris only: also write the navigation file\n"
    "                f190925t01p00r07_nav.txt and the processing header\n"
    "                f190925t01p00r07_preproc_nav.txt that names it\n";

const char kInfoUsage[] =
    "Usage: ravel info FILE\n"
    "\n"
    "Opens the flight line, reads every scan and closes it, then prints the\n"
    "instrument and where its geometry comes from; lines, samples, bands and the\n"
    "wavelength range; start and end time (ISO 8601); longitude and latitude of\n"
    "the four corners and the bounding box; ranges of the four angles and of the\n"
    "altitude; radiance minimum, maximum and mean of a few representative bands\n"
    "(fill values left out); counts of fill values; and the read speed.  The\n"
    "library's own progress lines come first on the standard output.  While it\n"
    "reads, a progress bar goes to the standard error when that is a terminal.\n";

const char kDumpUsage[] =
    "Usage: ravel dump FILE --scan N [--pixels A:B] [--bands LIST] [--format csv|json]\n"
    "                  [--output OUT]\n"
    "\n"
    "Reads the scans up to N in order and prints one row per pixel of scan N:\n"
    "pixel, longitude, latitude, sensor zenith and azimuth, solar zenith and\n"
    "azimuth (degrees), altitude (metres), time (ISO 8601) and the radiance of\n"
    "the chosen bands (fill values as -32767).\n"
    "\n"
    "Options:\n"
    "  --scan N           scan line, from 0 (required)\n"
    "  --pixels A:B       pixels A to B inclusive, from 0; A alone for one pixel\n"
    "                     (default: every pixel)\n"
    "  --bands LIST       band numbers from 0, separated by commas, ranges as 3-7\n"
    "                     (default: every band)\n"
    "  --format csv|json  default csv\n"
    "  --output OUT       write the rows to OUT instead of the standard output,\n"
    "                     where the library's progress lines also go\n";

const char kQuicklookUsage[] =
    "Usage: ravel quicklook FILE OUT.png [--bands R,G,B]\n"
    "\n"
    "Reads every scan and writes a true-colour PNG: one image row per scan line,\n"
    "pixel 0 on the left, a 2-98 percentile stretch per channel, and black where\n"
    "a band holds a fill value.\n"
    "\n"
    "Options:\n"
    "  --bands R,G,B  band numbers from 0 for red, green and blue (default: the\n"
    "                 bands nearest 640, 550 and 460 nm)\n";

// The first line of a usage text.
std::string usage_line(const char *usage) {
    const char *end = std::strchr(usage, '\n');
    return std::string(usage,
                       end != nullptr ? static_cast<std::size_t>(end - usage) : std::strlen(usage));
}

int usage_error(const std::string &command, const char *usage, const std::string &message) {
    std::fprintf(stderr, "ravel%s%s: %s\n%s\nRun 'ravel%s%s --help' for details.\n",
                 command.empty() ? "" : " ", command.c_str(), message.c_str(),
                 usage_line(usage).c_str(), command.empty() ? "" : " ", command.c_str());
    return kStatusUsage;
}

// Command-line words of a subcommand: positional words and options, each
// option at most once, given as "--name value" or "--name=value" (flags
// take no value).
struct Words {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help = false;
};

bool split_words(const std::vector<std::string> &args, const std::vector<std::string> &valued,
                 const std::vector<std::string> &flags, Words *words, std::string *error) {
    auto known = [](const std::vector<std::string> &names, const std::string &name) {
        for (const std::string &n : names) {
            if (n == name) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word == "--help" || word == "-h") {
            words->help = true;
            continue;
        }
        if (word.size() < 2 || word[0] != '-' || word == "-") {
            words->positional.push_back(word);
            continue;
        }
        std::string name = word;
        std::string value;
        bool has_value = false;
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            has_value = true;
        }
        if (words->options.count(name) != 0) {
            *error = "option " + name + " given twice";
            return false;
        }
        if (known(flags, name)) {
            if (has_value) {
                *error = "option " + name + " takes no value";
                return false;
            }
            words->options[name] = "";
        } else if (known(valued, name)) {
            if (!has_value) {
                if (i + 1 >= args.size()) {
                    *error = "option " + name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            words->options[name] = value;
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    return true;
}

// A whole decimal integer within [low, high].
bool parse_int(const std::string &text, long low, long high, int *value) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

// Comma-separated band numbers and ranges "a-b".
bool parse_band_list(const std::string &text, std::vector<int> *bands) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-', 1);
        int first = 0;
        int last = 0;
        if (dash == std::string::npos) {
            if (!parse_int(item, 0, INT_MAX, &first)) return false;
            last = first;
        } else if (!parse_int(item.substr(0, dash), 0, INT_MAX, &first) ||
                   !parse_int(item.substr(dash + 1), 0, INT_MAX, &last) || last < first ||
                   last - first > 100000) {
            return false;
        }
        for (int b = first; b <= last; ++b) bands->push_back(b);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !bands->empty();
}

int synth_main(const std::vector<std::string> &args) {
    Words words;
    std::string error;
    if (!split_words(args, {"--lines", "--samples", "--bands"}, {"--nav"}, &words, &error)) {
        return usage_error("synth", kSynthUsage, error);
    }
    if (words.help) {
        std::fputs(kSynthUsage, stdout);
        return 0;
    }
    if (words.positional.size() != 2) {
        return usage_error("synth", kSynthUsage,
                           "needs an instrument (aviris or prism) and a folder");
    }
    const std::string &instrument = words.positional[0];
    const bool aviris = instrument == "aviris";
    if (!aviris && instrument != "prism") {
        return usage_error("synth", kSynthUsage, "unknown instrument '" + instrument + "'");
    }
    SynthOptions options;
    options.dir = words.positional[1];
    const int max_bands = aviris ? kAvirisMaxBands : kPrismMaxBands;
    struct Limit {
        const char *name;
        int low;
        int high;
        int *value;
    };
    const Limit limits[] = {{"--lines", kMinLines, kMaxLines, &options.lines},
                            {"--samples", kMinSamples, kMaxSamples, &options.samples},
                            {"--bands", 1, max_bands, &options.bands}};
    for (const Limit &limit : limits) {
        const auto found = words.options.find(limit.name);
        if (found == words.options.end()) continue;
        if (!parse_int(found->second, limit.low, limit.high, limit.value)) {
            return usage_error("synth", kSynthUsage,
                               std::string(limit.name) + " needs a whole number from " +
                                   std::to_string(limit.low) + " to " + std::to_string(limit.high));
        }
    }
    if (static_cast<long long>(options.lines) * options.samples > kMaxPixels) {
        return usage_error("synth", kSynthUsage, "lines x samples exceeds 200000000");
    }
    options.nav = words.options.count("--nav") != 0;
    if (options.nav && !aviris) {
        return usage_error("synth", kSynthUsage, "--nav is for aviris only");
    }
    struct stat info {};
    if (stat(options.dir.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        return usage_error("synth", kSynthUsage, options.dir + " is not a folder");
    }

    SynthResult result;
    const bool written =
        aviris ? synth_aviris(options, &result, &error) : synth_prism(options, &result, &error);
    if (!written) {
        std::fprintf(stderr, "ravel synth: %s\n", error.c_str());
        return kStatusToolFailure;
    }
    std::printf("Wrote a synthetic %s flight line of %d lines, %d samples, %d bands:\n",
                aviris ? "AVIRIS" : "PRISM", options.lines, options.samples, options.bands);
    std::printf("  %s\n", result.description.c_str());
    for (const std::string &file : result.files) std::printf("  %s\n", file.c_str());
    if (aviris) {
        std::printf("Read it with: ravel info %s\n", result.process_header.c_str());
        if (options.nav) {
            std::printf("          or: ravel info %s\n", result.process_header_nav.c_str());
        }
    } else {
        std::printf("Read it with: ravel info %s\n", result.header.c_str());
    }
    return 0;
}

// Checks FILE (the first positional word) and recognises its flight line.
bool flight_line_argument(const std::string &command, const char *usage, const Words &words,
                          std::size_t positional, FlightLineFiles *files, int *status) {
    if (words.positional.size() != positional) {
        *status = usage_error(
            command, usage,
            positional == 1 ? "needs exactly one FILE" : "needs exactly a FILE and an OUT.png");
        return false;
    }
    std::string reason;
    if (!identify_flight_line(words.positional[0], files, &reason)) {
        *status = usage_error(command, usage, reason);
        return false;
    }
    return true;
}

int info_main(const std::vector<std::string> &args) {
    Words words;
    std::string error;
    if (!split_words(args, {}, {}, &words, &error)) return usage_error("info", kInfoUsage, error);
    if (words.help) {
        std::fputs(kInfoUsage, stdout);
        return 0;
    }
    FlightLineFiles files;
    int status = 0;
    if (!flight_line_argument("info", kInfoUsage, words, 1, &files, &status)) return status;
    return info_command(files, stdout, isatty(STDERR_FILENO) != 0);
}

int dump_main(const std::vector<std::string> &args) {
    Words words;
    std::string error;
    if (!split_words(args, {"--scan", "--pixels", "--bands", "--format", "--output"}, {}, &words,
                     &error)) {
        return usage_error("dump", kDumpUsage, error);
    }
    if (words.help) {
        std::fputs(kDumpUsage, stdout);
        return 0;
    }
    DumpOptions options;
    const auto scan = words.options.find("--scan");
    if (scan == words.options.end()) return usage_error("dump", kDumpUsage, "--scan N is required");
    if (!parse_int(scan->second, 0, INT_MAX, &options.scan)) {
        return usage_error("dump", kDumpUsage, "--scan needs a scan number from 0");
    }
    const auto pixels = words.options.find("--pixels");
    if (pixels != words.options.end()) {
        const std::string &text = pixels->second;
        const std::size_t colon = text.find(':');
        const bool ok =
            colon == std::string::npos
                ? parse_int(text, 0, INT_MAX, &options.first_pixel)
                : parse_int(text.substr(0, colon), 0, INT_MAX, &options.first_pixel) &&
                      parse_int(text.substr(colon + 1), 0, INT_MAX, &options.last_pixel);
        if (colon == std::string::npos) options.last_pixel = options.first_pixel;
        if (!ok || options.last_pixel < options.first_pixel) {
            return usage_error("dump", kDumpUsage, "--pixels needs A:B with 0 <= A <= B");
        }
    }
    const auto bands = words.options.find("--bands");
    if (bands != words.options.end() && !parse_band_list(bands->second, &options.bands)) {
        return usage_error("dump", kDumpUsage, "--bands needs band numbers like 3,10,20-25");
    }
    const auto format = words.options.find("--format");
    if (format != words.options.end()) {
        if (format->second == "json") {
            options.format = DumpFormat::kJson;
        } else if (format->second != "csv") {
            return usage_error("dump", kDumpUsage, "--format is csv or json");
        }
    }
    FlightLineFiles files;
    int status = 0;
    if (!flight_line_argument("dump", kDumpUsage, words, 1, &files, &status)) return status;
    const auto output = words.options.find("--output");
    if (output == words.options.end()) return dump_command(files, options, stdout);
    FILE *out = std::fopen(output->second.c_str(), "w");
    if (out == nullptr) {
        return usage_error("dump", kDumpUsage,
                           "cannot write " + output->second + ": " + std::strerror(errno));
    }
    status = dump_command(files, options, out);
    if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(stderr, "ravel dump: cannot write %s\n", output->second.c_str());
        status = kStatusToolFailure;
    }
    return status;
}

int quicklook_main(const std::vector<std::string> &args) {
    Words words;
    std::string error;
    if (!split_words(args, {"--bands"}, {}, &words, &error)) {
        return usage_error("quicklook", kQuicklookUsage, error);
    }
    if (words.help) {
        std::fputs(kQuicklookUsage, stdout);
        return 0;
    }
    std::vector<int> bands;
    const auto found = words.options.find("--bands");
    if (found != words.options.end()) {
        std::string text = found->second;
        if (!parse_band_list(text, &bands) || bands.size() != 3 ||
            text.find('-') != std::string::npos) {
            return usage_error("quicklook", kQuicklookUsage,
                               "--bands needs three band numbers R,G,B");
        }
    }
    FlightLineFiles files;
    int status = 0;
    if (!flight_line_argument("quicklook", kQuicklookUsage, words, 2, &files, &status))
        return status;
    const std::string &png = words.positional[1];
    std::filesystem::path folder = std::filesystem::path(png).parent_path();
    if (folder.empty()) folder = ".";
    if (!std::filesystem::is_directory(folder)) {
        return usage_error("quicklook", kQuicklookUsage,
                           "no folder " + folder.string() + " for " + png);
    }
    return quicklook_command(files, png, bands, stdout);
}

}  // namespace

int run(int argc, char **argv) {
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    if (argc < 2) return usage_error("", kMainUsage, "needs a subcommand");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kMainUsage, stdout);
        return 0;
    }
    if (command == "synth") return synth_main(args);
    if (command == "info") return info_main(args);
    if (command == "dump") return dump_main(args);
    if (command == "quicklook") return quicklook_main(args);
    return usage_error("", kMainUsage, "unknown subcommand '" + command + "'");
}

}  // namespace ravel_cli
