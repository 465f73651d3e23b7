// The ravel command-line tool: synthetic flight lines, summaries, dumps,
// quicklooks and ENVI/NetCDF exports of AVIRIS and PRISM flight lines read
// through libravel.
//
// Everything but main() lives in the static library ravel_cli_core so that
// the tests can call the subcommands in-process.
#ifndef RAVEL_CLI_H
#define RAVEL_CLI_H

#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace ravel_cli {

// Exit status of a command line that is not understood.
constexpr int kStatusUsage = 2;
// Exit status of a failure of the tool itself (a file it cannot write).
constexpr int kStatusToolFailure = 1;

// Runs the command line (argv[0] is the program name); returns the exit status.
int run(int argc, char **argv);

// "ravel <version> (libravel <version>, PROJ <version>, netCDF <version>)":
// the version ravel was built with and the library's own, followed by a
// line saying so when the two differ.  library: the library's version
// (nullptr: ravel_version() of the library in use).
std::string version_text(const char *library = nullptr);

// ---- Synthetic flight lines -------------------------------------------

struct SynthOptions {
    std::string dir;        // folder that receives the files (created when missing)
    int lines = 240;        // scan lines
    int samples = 160;      // pixels per scan line
    int bands = 60;         // spectral bands
    bool nav = false;       // AVIRIS: also write a navigation file and its processing header
    bool grid = false;      // AVIRIS-NG: an orthorectified line on a rotated map grid
    bool progress = false;  // draw a progress bar on the standard error
    // From synth --name: the start, seconds of the day (PRISM, AVIRIS-NG;
    // -1: the instrument's own), and the two-digit run number of an AVIRIS
    // line ("": 07), so that one folder can hold several lines.
    double start_seconds = -1.0;
    std::string run;
};

// The flight-line name synth --name accepts for an instrument ("aviris",
// "prism", "aviris-ng"): f190925t01p00r<nn>, prm20191002t<hhmmss> or
// ang20191002t<hhmmss>.  Sets the run or the start in *options; false when
// name is none of these.
bool synth_name(const std::string &instrument, const std::string &name, SynthOptions *options);

// What a synthetic flight line consists of: every file written, and the
// names that the readers and the tool are pointed at.
struct SynthResult {
    std::vector<std::string> files;  // every file written, full paths
    std::string header;              // the ENVI header (AVIRIS) or PRISM header
    std::string process_header;      // AVIRIS processing header, companion road
    std::string process_header_nav;  // AVIRIS processing header, navigation road
    std::string navigation;          // AVIRIS navigation file ("" without --nav)
    std::string image;               // the radiance image
    std::string description;         // one line: place, date, altitude, heading
};

// Limits of the synthetic dimensions.
constexpr int kMinLines = 3;
constexpr int kMaxLines = 1000000;
constexpr int kMinSamples = 2;
constexpr int kMaxSamples = 4096;
constexpr long long kMaxPixels = 200000000;    // lines x samples
constexpr long long kMaxGridPixels = 4000000;  // lines x samples of a synthetic grid line
constexpr int kAvirisMaxBands = 224;
constexpr int kPrismMaxBands = 285;
constexpr int kAvirisNgMaxBands = 425;

// Where synth leaves its few fill values, so that a reader of the output
// (and the tests) can find them.  Scan and pixel numbers count from 0 and
// are clamped into the flight line.
//   AVIRIS image: counts of 0 in every band at scan kFillScan, pixels 0 to 2.
//   AVIRIS observation file: sensor zenith and azimuth -9999 at scan
//   kMissingAngleScan, pixels samples / 3 and samples / 3 + 1; solar zenith
//   -9999 at the same scan, last pixel; UTC -9999 at scan kMissingTimeScan,
//   pixel 0.
//   PRISM image: radiance 0 in every band at scan kFillScan, the last pixel.
//   AVIRIS-NG images: the "data ignore value" -9999 in every band of the
//   radiance, location and observation images at scan kFillScan, pixels 0
//   to kFillPixels - 1 (fewer when samples / 2 is smaller, so that the
//   centre pixel, where the reader takes the altitude, keeps its values).
constexpr int kFillScan = 2;
constexpr int kMissingAngleScan = 3;
constexpr int kMissingTimeScan = 4;
constexpr int kFillPixels = 3;

// True headings of the synthetic flight lines, degrees clockwise from north.
constexpr double kAvirisHeading = 8.0;
constexpr double kPrismHeading = 12.0;
constexpr double kAvirisNgHeading = 10.0;

// Write a complete flight line into options.dir.  Return false with a
// message in *error when a file cannot be written.
bool synth_aviris(const SynthOptions &options, SynthResult *result, std::string *error);
bool synth_prism(const SynthOptions &options, SynthResult *result, std::string *error);
bool synth_aviris_ng(const SynthOptions &options, SynthResult *result, std::string *error);
// The aircraft altitude (metres above the WGS84 ellipsoid) over scan s of
// the synthetic AVIRIS-NG line: level at 5,000 m with a metre or two of
// slow porpoising.
double synth_aviris_ng_altitude(int scan);

// ---- Flight lines read through the library -----------------------------

// kL1bGranule: an EMIT, AVIRIS-3 or AVIRIS-NG NetCDF-4 radiance granule
// with its observation granule beside it (the reader tells which).
enum class Instrument { kAviris, kPrism, kAvirisNg, kL1bGranule };

// The names handed to the library for one flight line.
struct FlightLineFiles {
    Instrument instrument = Instrument::kAviris;
    std::string given;  // the name the user gave
    std::string hdr;    // ENVI header (AVIRIS), PRISM header, AVIRIS-NG radiance header or
                        // the radiance granule
    std::string img;    // AVIRIS image ("" = derived by the reader)
    std::string nav;    // AVIRIS navigation file ("" = companion road)
    std::string gain;   // AVIRIS gain file ("" = header or <base>.gain)
    // AVIRIS: a missing <base>.gain is accepted (the reader then assumes
    // its default gains); otherwise it is a missing file.
    bool default_gains = false;
};

// Recognises path as an AVIRIS processing header (checkAvProcessFile), an
// AVIRIS ENVI header (f<yymmdd>...hdr), a PRISM header (prm<yyyymmdd>t
// <hhmmss>_...hdr) or an AVIRIS-NG radiance header (ang<yyyymmdd>t<hhmmss>
// _rdn_<version>_img.hdr).  Names in a processing header that are relative are
// taken relative to the processing header's folder.  An L1B radiance granule
// is taken by its name (EMIT_L1B_RAD_..._<scene>.nc, ..._L1B_RDN_<hash>
// _RDN.nc); any other NetCDF file is looked into, and the reason then says
// which granule it is (an observation granule, a radiance granule under a
// name the reader cannot pair) or that it is none.  The file must exist.
// Returns false with a reason when path is none of these.
bool identify_flight_line(const std::string &path, FlightLineFiles *files, std::string *reason);

// ---- Subcommands on a flight line --------------------------------------

enum class InfoFormat { kText, kJson };

// Reads every scan and writes the summary to out.  progress: draw a
// progress bar on the standard error.  With kJson and collected given, the
// summary object is appended to the array *collected instead of written.
int info_command(const FlightLineFiles &files, FILE *out, bool progress,
                 InfoFormat format = InfoFormat::kText, nlohmann::json *collected = nullptr);

enum class DumpFormat { kCsv, kJson };

struct DumpOptions {
    int scan = 0;
    int first_pixel = 0;     // inclusive
    int last_pixel = -1;     // inclusive; -1 = last pixel of the scan
    std::vector<int> bands;  // band numbers from 0; empty = every band
    DumpFormat format = DumpFormat::kCsv;
    // Fill values (the readers' marks for a missing position, angle,
    // altitude, time or radiance) are empty CSV fields and JSON null, or
    // the number fill when fill_number.
    bool fill_number = false;
    double fill = 0.0;
    // The file that receives the rows in place of out ("" = out), opened
    // once the rows are read: a dump that fails leaves it untouched.
    std::string output;
};

// One row per pixel of the chosen scan, to out (or options.output).
// Returns 0, kStatusUsage (with a message on the standard error) when the
// scan, pixels or bands lie outside the flight line, or kStatusToolFailure
// when the output cannot be written.  A failure of the library is thrown
// (LibraryFailure, flight_line.h).
int dump_command(const FlightLineFiles &files, const DumpOptions &options, FILE *out);

// True-colour PNG of the flight line into png_path.  bands: three band
// numbers (red, green, blue) or empty for the bands nearest 640, 550 and
// 460 nm.  Writes a one-line report to out.  Returns 0, kStatusUsage for a
// band outside the flight line, kStatusToolFailure when the PNG cannot be
// written.
int quicklook_command(const FlightLineFiles &files, const std::string &png_path,
                      const std::vector<int> &bands, FILE *out, bool progress = false);

enum class ExportFormat { kEnvi, kNetcdf, kAll };

struct ExportOptions {
    std::string outdir;  // folder that receives the files (created when missing)
    std::string name;    // file name stem; "" = from the flight line's header
    ExportFormat format = ExportFormat::kAll;
    int first_scan = 0;      // inclusive
    int last_scan = -1;      // inclusive; -1 = last scan of the flight line
    bool progress = false;   // draw a progress bar on the standard error
    std::string command;     // the command line, for the NetCDF history
    bool overwrite = false;  // replace an earlier export of the same names
    // Let netCDF write the values itself, on one thread, instead of the
    // chunks compressed on worker threads (the same values, bit for bit).
    bool plain_netcdf = false;
};

// Names of the exported files, set by export_command.
struct ExportResult {
    std::vector<std::string> files;  // every file written, full paths
    std::string rdn, loc, obs;       // ENVI images (headers: + ".hdr"); "" when not written
    std::string vrt;                 // GDAL VRT of the radiance with its geolocation arrays
    std::string netcdf;              // NetCDF file; "" when not written
};

// The default file name stem of a flight line: its header's leaf name up
// to the first underscore, without a trailing "rdn".
std::string export_name(const FlightLineFiles &files);

// The files an export of the given stem (folder and name) writes.
std::vector<std::string> export_file_names(const std::string &stem, ExportFormat format);

// Reads the flight line scan by scan and writes the chosen scans as ENVI
// radiance, location and observation files (and a VRT of the radiance)
// and/or a NetCDF-4 file into options.outdir, each under a temporary name
// renamed into place once all are complete.  Writes a short report to out.
// Returns 0; kStatusUsage for scans outside the flight line or, without
// options.overwrite, when the folder already holds any of the files;
// kStatusToolFailure when a file cannot be written; 128 + the signal when
// SIGINT or SIGTERM stops it.  Nothing is left half-written: the earlier
// files stay as they were unless the export completes.
int export_command(const FlightLineFiles &files, const ExportOptions &options, FILE *out,
                   ExportResult *result = nullptr);

}  // namespace ravel_cli

#endif  // RAVEL_CLI_H
