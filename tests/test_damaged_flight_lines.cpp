// Damaged flight lines: files truncated, hand-edited or put in the wrong
// place.  Each case writes a small valid flight line (AVIRIS on its
// companion or its navigation road, or PRISM), damages one file and reads
// the whole line as a host does.  A damage the open can see must end the
// process there with one clear line and its status; what the readers accept
// must come out without an invented value (no infinity, no not-a-number).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "aviris_fixture.h"
#include "libravel.h"
#include "prism_fixture.h"
#include "testkit.h"

namespace {

namespace fx = aviris_fixture;
using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;

// Selects the files that write_line creates and the reader that read_whole_line calls. The two
// AVIRIS roads share one reader and differ in whether a navigation file is named.
enum class Road { kCompanion, kNavigation, kPrism };

// The files of one written flight line.  gain is the named gain file the
// AVIRIS open is given (empty: none).
struct Line {
    Road road;
    std::string dir;
    // Path without a suffix. The damages reach the files beside the image through it, such as base
    // + "_obs.hdr", base + "_lonlat_eph" and base + ".gain".
    std::string base;
    std::string header;
    std::string image;
    // Set on the navigation road only.
    std::string nav;
    std::string gain;
};

// ---- Writing the valid flight lines -----------------------------------

Line write_line(const TempDir &dir, Road road) {
    // The values follow the order of the fields in Line, so a field added there has to be added
    // here at the same place.
    Line line{road, dir.path(), "", "", "", "", ""};
    if (road == Road::kPrism) {
        line.base = dir.file(prism_fixture::kName);
        line.header = line.base + "_rdn_ort.hdr";
        line.image = line.base + "_rdn_ort";
        ravel_test::write_text(line.header, prism_fixture::header_text());
        prism_fixture::write_image(line.image);
        return line;
    }
    const fx::FlightLine fl = fx::default_flight_line();
    // Written on both AVIRIS roads, so a companion file such as the gain file can also be damaged
    // in a case that takes the navigation road.
    fx::write_companion(dir, fl);
    line.base = fx::base_name(dir, fl);
    line.header = fx::header_name(dir, fl);
    line.image = fx::image_name(dir, fl);
    if (road == Road::kNavigation) {
        line.nav = dir.file("flight.nav");
        // One record for each scan: the reader refuses a navigation file with fewer records than
        // the image has lines.
        ravel_test::write_text(line.nav, fx::navigation_text(fl.nscan));
    }
    return line;
}

// ---- Damage -----------------------------------------------------------

// Replaces the first occurrence of old_text in the file.
void replace_text(const std::string &path, const std::string &old_text,
                  const std::string &new_text) {
    std::string text = ravel_test::read_text(path);
    const std::size_t at = text.find(old_text);
    // A damage whose text is no longer in the fixture fails here, instead of leaving a valid file
    // that would be tested as a damaged one. ASSERT macros return from the function without a
    // value, so the damage helpers return void.
    ASSERT_NE(at, std::string::npos) << old_text << " not in " << path;
    text.replace(at, old_text.size(), new_text);
    ravel_test::write_text(path, text);
}

// Cuts bytes off the end. The current size is needed first because truncate takes the new length,
// not the amount to remove: the AVIRIS image of 48 bytes cut by 1 is left with 47.
void truncate_by(const std::string &path, off_t bytes) {
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
    ASSERT_EQ(truncate(path.c_str(), status.st_size - bytes), 0) << path;
}

// The path must exist and its name must be free again before mkdir, which fails on a name in use.
// For a path that does not exist yet, the removal itself fails the test.
void replace_by_directory(const std::string &path) {
    ASSERT_EQ(std::remove(path.c_str()), 0) << path;
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}

// What stands in for a file that is not a regular file.
enum class Special { kFifo, kDevZero };

// Replaces the file at path (which may not exist yet) by a FIFO that has no
// writer, or by a link to /dev/zero.
void replace_by_special(const std::string &path, Special special) {
    // The result is ignored on purpose, since there may be nothing to remove. The removal itself
    // is needed because mkfifo and symlink both fail when the name is taken.
    std::remove(path.c_str());
    if (special == Special::kFifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    } else {
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
    }
}

// A pipe that no process writes to.
void replace_by_pipe(const std::string &path) { replace_by_special(path, Special::kFifo); }

// The device of endless zeros.
void replace_by_zeros(const std::string &path) { replace_by_special(path, Special::kDevZero); }

// ---- Reading as a host does -------------------------------------------

bool all_finite(const double *values, int n) {
    // Stops at the first infinity or not-a-number. A count of zero or less gives true, so a row
    // without pixels passes.
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

// The same check for single precision; the pointer type of the reader's field selects the
// overload.
bool all_finite(const float *values, int n) {
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

// Opens the line, reads every scan and closes it; fails the test (in the
// calling process) when a read hands over a non-finite value.
void read_whole_line(const Line &line) {
    if (line.road == Road::kPrism) {
        PrismPrivateData *data = nullptr;
        // No status is checked after the open, because a damage it detects ends the process inside
        // the call. Nothing below runs then, and the exit status and error text are left for the
        // death test to compare.
        open_prism(line.header.c_str(), &data);
        for (int s = 0; s < data->nscan; s++) {
            read_prism(data, s);
            const int n = data->npix;
            // The PRISM arrays are indexed from their start after each read, so they hold the
            // current scan only. That is why the check sits inside the loop. Lt has one value for
            // each pixel and band, hence n * numBands.
            EXPECT_TRUE(all_finite(data->lon, n) && all_finite(data->lat, n) &&
                        all_finite(data->senz, n) && all_finite(data->sena, n) &&
                        all_finite(data->solz, n) && all_finite(data->sola, n) &&
                        std::isfinite(data->scan_time) && all_finite(data->Lt, n * data->numBands))
                << "scan " << s;
        }
        close_prism(data);
        return;
    }
    AvirisPrivateData *data = nullptr;
    open_aviris(line.header.c_str(), "", line.nav.c_str(), line.gain.c_str(), &data);
    for (int s = 0; s < data->nscan; s++) {
        read_aviris(data, s);
        const int n = data->npix;
        // The AVIRIS geometry arrays cover the whole line, one row of npix values after another,
        // while Lt holds just the scan that was read. With 4 pixels, scan 2 begins at index 8. The
        // cast comes before the multiplication so that the product is not formed in int.
        const std::size_t row = static_cast<std::size_t>(s) * n;
        EXPECT_TRUE(all_finite(data->lon + row, n) && all_finite(data->lat + row, n) &&
                    all_finite(data->senz + row, n) && all_finite(data->sena + row, n) &&
                    all_finite(data->solz + row, n) && all_finite(data->sola + row, n) &&
                    std::isfinite(data->alt[s]) && std::isfinite(data->scan_time) &&
                    all_finite(data->Lt, n * data->numBands))
            << "scan " << s;
    }
    close_aviris(data);
}

// ---- The cases --------------------------------------------------------

const std::string kAvirisError = error_prefix("read_aviris.cpp");
// A prefix names the source file that reports the failure. A case therefore pins down which check
// catches the damage, not merely that something failed.
const std::string kPrismError = error_prefix("read_prism.cpp");
// Used for the images of both instruments, so the message itself carries the instrument's name.
const std::string kExtentError = error_prefix("image_extent.cpp");
// Expected where a path is a directory and where an AVIRIS input is not a regular file. PRISM
// headers and images that are pipes or devices are reported under kPrismError instead.
const std::string kInputError = error_prefix("input_file.cpp");
const std::string kToolkitError = error_prefix("header_tag_lines.cpp");

// One row of the damage table. The row only describes the work: both functions run inside the
// test, once the temporary directory and its paths exist.
struct DamageCase {
    const char *label;
    Road road;
    // Takes the line by mutable reference because some damages change more than files: the named
    // gain cases also set line.gain, which is then passed to the open.
    std::function<void(Line &)> damage;
    int status;                                        // exit status; -1 shows as 255
    // A function rather than a string, since the text holds paths that are known only at run time.
    // The result is used as a regular expression, so paths go through regex_escape and literal
    // brackets, dots and plus signs are escaped.
    std::function<std::string(const Line &)> message;  // on the standard error
};

// GoogleTest finds this overload by argument lookup and prints the label; without it a failure
// would show the bytes of the struct.
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.label; }

// The header line of the default AVIRIS or PRISM header that holds key.
std::function<void(Line &)> header_line(const std::string &old_line, const std::string &new_line) {
    // Both strings are captured by value because the returned function runs long after the
    // arguments of the table row are gone.
    return [old_line, new_line](Line &line) { replace_text(line.header, old_line, new_line); };
}

// Builds a fresh navigation text of three records, one for each line of the default image, and
// replaces one of them. line_number counts from 1, as in the reader's messages, and has to be 1 to
// 3. Whatever the file held before is overwritten.
std::function<void(Line &)> navigation_line(int line_number, const std::string &text) {
    return [line_number, text](Line &line) {
        std::string all = fx::navigation_text(3);
        std::size_t start = 0;
        for (int i = 1; i < line_number; i++) start = all.find('\n', start) + 1;
        // The replaced range stops before the line end, so text is given without one and the
        // number of lines stays the same.
        all.replace(start, all.find('\n', start) - start, text);
        ravel_test::write_text(line.nav, all);
    };
}

// Gains in a file that is passed to the open by name. Setting line.gain matters as much as writing
// the file, because read_whole_line takes the name from there.
std::function<void(Line &)> named_gains(const std::string &text) {
    return [text](Line &line) {
        line.gain = line.dir + "/named.gain";
        ravel_test::write_text(line.gain, text);
    };
}

// Gains in the file next to the image. line.gain is left alone, so the reader has to find this
// file from the name of the flight line.
std::function<void(Line &)> companion_gains(const std::string &text) {
    return [text](Line &line) { ravel_test::write_text(line.base + ".gain", text); };
}

// held is the size the image file really has, needed the size its header asks for. Both are long
// long because needed can pass 32 bits. dimensions goes into the pattern unescaped, so it must not
// hold characters special to regular expressions.
std::string extent_message(const Line &line, const char *instrument, long long held,
                           const std::string &dimensions, long long needed) {
    return kExtentError + instrument + " image " + regex_escape(line.image) + " holds " +
           std::to_string(held) + " bytes, but header " + regex_escape(line.header) + " declares " +
           dimensions + ": " + std::to_string(needed) + " bytes\n";
}

// The failure of a map grid whose pixel of scan lies at no position; at is
// the "x, y" of the message, as a regular expression.
std::string grid_message(const Line &line, const char *instrument, int pixel, int scan,
                         const std::string &at) {
    // The first letter of the instrument's name decides which reader's prefix is expected:
    // "AVIRIS" gives read_aviris.cpp, other names give read_prism.cpp. Coordinates appear with six
    // significant digits, so a northing of 4000000 reads 4e+06, and 500000 + 3 x 1e20 reads 3e+20.
    return error_prefix(std::string("read_") + (instrument[0] == 'A' ? "aviris" : "prism") +
                        ".cpp") +
           instrument + " header " + regex_escape(line.header) + ": the map grid puts pixel " +
           std::to_string(pixel) + " of scan " + std::to_string(scan) + " at \\(" + at +
           "\\), which is no position in UTM zone 11\n";
}

// number counts file lines from 1, and problem continues the sentence after "the". The bounds on
// the hour include 48.0 among the refused values, while 24.5 belongs to the accepted cases.
std::string navigation_message(const Line &line, int number, const std::string &problem) {
    return kAvirisError + "navigation file " + regex_escape(line.nav) + " line " +
           std::to_string(number) + ": the " + problem + "\n";
}

// value is put into the pattern as it is, which suits the words and plain numbers used here. A
// value with a plus sign or a dot would need escaping first.
std::string aviris_key_message(const Line &line, const std::string &key, const std::string &value) {
    return kAvirisError + "AVIRIS header " + regex_escape(line.header) + ": \"" + key +
           "\" value \"" + value + "\" is not a finite number\n";
}

// The values in these cases would look plausible if cut to 32 bits: 4294967307 is 2^32 + 11 and
// would pass for zone 11, and -4294967293 would pass for 3 bands. A check made after the
// conversion could not tell them from the real ones. The value is matched with its leading blank
// where the header has one.
std::string prism_int_message(const Line &line, const std::string &key, const std::string &value) {
    return kPrismError + "PRISM header " + regex_escape(line.header) + ": \"" + key +
           "\" value \"" + regex_escape(value) + "\" does not fit a 32-bit integer\n";
}

// The file of the line that a damage replaces: the given path, or the
// line's base name and a suffix.
std::function<void(Line &)> special_file(const char *suffix, Special special) {
    // suffix is kept as a pointer, so it has to be a literal or other storage that lives as long
    // as the table.
    return [suffix, special](Line &line) { replace_by_special(line.base + suffix, special); };
}

// kind is the reader's own word for the input, such as "ephemeris" or "gain file", and has to
// match it exactly.
std::string not_regular_message(const std::string &kind, const std::string &file) {
    return kInputError + kind + " " + regex_escape(file) + " is not a regular file\n";
}

// A navigation record padded with blanks to width characters.
std::string padded_navigation_record(std::size_t width) {
    // The record itself takes 36 characters, and a smaller width would cut into it. The widths
    // used are 499, which still fits the reader's limit, 500 and 600.
    std::string text = "17.2500 6000.0 36.000000 -121.000000";
    text.resize(width, ' ');
    return text;
}

// Replaces the elevation of ephemeris record `record` of the line.
std::function<void(Line &)> ephemeris_elevation(int record, double elevation) {
    return [record, elevation](Line &line) {
        std::string bytes = ravel_test::read_text(line.base + "_lonlat_eph");
        // A record is six doubles with the elevation in third place: for record 3 the offset is (3
        // x 6 + 2) x 8 = 160 bytes. The value goes in as raw bytes of the same length, so the file
        // keeps its size and only the range check can object.
        const std::size_t at = (static_cast<std::size_t>(record) * 6 + 2) * sizeof(double);
        bytes.replace(at, sizeof elevation, reinterpret_cast<const char *>(&elevation),
                      sizeof elevation);
        ravel_test::write_text(line.base + "_lonlat_eph", bytes);
    };
}

// value is already a regular expression, so the caller escapes it, as in "8e\\+87".
std::string ephemeris_elevation_message(const Line &line, int record, const std::string &value) {
    return kAvirisError + "ephemeris " + regex_escape(line.base + "_lonlat_eph") + " record " +
           std::to_string(record) + ": its elevation " + value +
           " is outside -1000 to 100000 metres\n";
}

// The range "0 to 1" is fixed in the text because the default AVIRIS header has 2 bands. One
// wording covers a missing, zero, negative, or not-a-number gain; band is the first one without a
// usable value.
std::string gain_file_message(const std::string &file, int band) {
    return kAvirisError + "AVIRIS gain file " + regex_escape(file) +
           " gives no positive finite gain for band " + std::to_string(band) +
           " \\(bands 0 to 1\\)\n";
}

std::vector<DamageCase> damage_cases() {
    // Cuts one byte from a file beside the image, which leaves its last value incomplete.
    const auto truncate_file = [](const char *suffix) {
        return [suffix](Line &line) { truncate_by(line.base + suffix, 1); };
    };
    return {
        // Declared dimensions out of proportion to the image.
        {"HugeSamplesCompanion", Road::kCompanion, header_line("samples = 4", "samples = 20000000"),
         1,
         [](const Line &l) {
             // 3 x 20000000 x 2 x 2 = 240000000 bytes are declared, while the file still holds 3 x
             // 4 x 2 x 2 = 48.
             return extent_message(l, "AVIRIS", 48,
                                   "3 lines x 20000000 samples x 2 bands of 2 bytes", 240000000);
         }},
        {"HugeSamplesNavigation", Road::kNavigation,
         header_line("samples = 4", "samples = 20000000"), 1,
         [](const Line &l) {
             // Same numbers as on the companion road: the size check depends on the header and the
             // image, not on where the positions come from.
             return extent_message(l, "AVIRIS", 48,
                                   "3 lines x 20000000 samples x 2 bands of 2 bytes", 240000000);
         }},
        {"LargestLines", Road::kCompanion, header_line("lines = 3", "lines = 2147483647"), 1,
         [](const Line &l) {
             // 2147483647 x 4 x 2 x 2 = 34359738352 does not fit 32 bits. A product formed in int
             // would overflow and could end up below the 48 bytes the file holds.
             return extent_message(l, "AVIRIS", 48,
                                   "2147483647 lines x 4 samples x 2 bands of 2 bytes",
                                   34359738352LL);
         }},
        {"AvirisImageOneByteShort", Road::kNavigation, [](Line &l) { truncate_by(l.image, 1); }, 1,
         [](const Line &l) {
             // One byte less than declared is already an error; there is no tolerance for a last
             // line that is nearly whole.
             return extent_message(l, "AVIRIS", 47, "3 lines x 4 samples x 2 bands of 2 bytes", 48);
         }},
        {"AvirisImageIsADirectory", Road::kCompanion,
         [](Line &l) { replace_by_directory(l.image); }, 1,
         [](const Line &l) {
             return kExtentError + "AVIRIS image " + regex_escape(l.image) +
                    " is a directory, not a radiance image\n";
         }},
        {"PrismHugeSamples", Road::kPrism, header_line("samples = 5", "samples = 20000000"), 1,
         [](const Line &l) {
             // PRISM samples take 4 bytes: 4 x 20000000 x 3 x 4 = 960000000 declared, against 4 x
             // 5 x 3 x 4 = 240 in the file.
             return extent_message(l, "PRISM", 240,
                                   "4 lines x 20000000 samples x 3 bands of 4 bytes", 960000000);
         }},
        {"PrismImageOneByteShort", Road::kPrism, [](Line &l) { truncate_by(l.image, 1); }, 1,
         [](const Line &l) {
             return extent_message(l, "PRISM", 239, "4 lines x 5 samples x 3 bands of 4 bytes",
                                   240);
         }},
        {"PrismImageIsADirectory", Road::kPrism, [](Line &l) { replace_by_directory(l.image); }, 1,
         [](const Line &l) {
             return kExtentError + "PRISM image " + regex_escape(l.image) +
                    " is a directory, not a radiance image\n";
         }},

        // Numbers that are not finite or do not fit.
        {"EastingNan", Road::kCompanion, header_line("Easting = 500000", "Easting = nan"), 1,
         [](const Line &l) { return aviris_key_message(l, "Easting", "nan"); }},
        {"NorthingInf", Road::kCompanion, header_line("Northing = 4000000", "Northing = inf"), 1,
         [](const Line &l) { return aviris_key_message(l, "Northing", "inf"); }},
        {"PixelSizeNanOnTheNavigationRoad", Road::kNavigation,
         header_line("pixel size = 15", "pixel size = -nan"), 1,
         [](const Line &l) { return aviris_key_message(l, "pixel size", "-nan"); }},
        {"RotationBeyondFloat", Road::kCompanion,
         header_line("rotation angle = 0", "rotation angle = 1e40"), 1,
         [](const Line &l) { return aviris_key_message(l, "rotation angle", "1e40"); }},
        {"PrismAltNan", Road::kPrism, header_line("Alt = 10.0", "Alt = nan"), 1,
         [](const Line &l) {
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    ": \"Alt\" value \"nan\" is not a finite number\n";
         }},
        {"PrismAltBeyondFloat", Road::kPrism, header_line("Alt = 10.0", "Alt = 1e300"), 1,
         [](const Line &l) {
             // 1e300 is finite as a double but far above the largest float, about 3.4e38, so it
             // gets the same message as a literal nan. The message quotes the header's own text,
             // not the converted number.
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    ": \"Alt\" value \"1e300\" is not a finite number\n";
         }},
        {"PrismLinesBeyondInt32", Road::kPrism, header_line("lines = 4", "lines = 4294967308"), 1,
         [](const Line &l) { return prism_int_message(l, "lines", "4294967308"); }},
        {"PrismBandsBelowInt32", Road::kPrism, header_line("bands = 3", "bands = -4294967293"), 1,
         [](const Line &l) { return prism_int_message(l, "bands", "-4294967293"); }},
        {"PrismZoneBeyondInt32", Road::kPrism, header_line(" 11, North", " 4294967307, North"), 1,
         [](const Line &l) { return prism_int_message(l, "map info", " 4294967307"); }},
        {"PrismEastingNanReachesTheCentrePixel", Road::kPrism, header_line("500000.000", "nan"), 1,
         [](const Line &) {
             // This message names neither header nor key: the bad easting is not reported as a
             // header value but surfaces later, when the geometry needs a latitude.
             return kPrismError + "Don't have sensor latitude for geometry calculation\n";
         }},
        // Finite map values far outside any grid, which PROJ answers with
        // its error value or with a finite point that is no position.
        {"PrismEastingBeyondTheGrid", Road::kPrism, header_line("500000.000", "1e20"), 1,
         [](const Line &l) { return grid_message(l, "PRISM", 0, 0, "1e\\+20, 4e\\+06"); }},
        {"PrismNorthingBeyondTheGrid", Road::kPrism, header_line("4000000.000", "1e20"), 1,
         [](const Line &l) { return grid_message(l, "PRISM", 0, 0, "500000, 1e\\+20"); }},
        {"EastingBeyondTheGrid", Road::kCompanion,
         header_line("Easting = 500000", "Easting = 1e20"), 1,
         [](const Line &l) { return grid_message(l, "AVIRIS", 0, 0, "1e\\+20, 4e\\+06"); }},
        {"NorthingBeyondTheGrid", Road::kCompanion,
         header_line("Northing = 4000000", "Northing = 1e20"), 1,
         [](const Line &l) { return grid_message(l, "AVIRIS", 0, 0, "500000, 1e\\+20"); }},
        {"PixelSizeBeyondTheGrid", Road::kCompanion,
         header_line("pixel size = 15", "pixel size = 1e20"), 1,
         [](const Line &l) { return grid_message(l, "AVIRIS", 3, 0, "3e\\+20, 4e\\+06"); }},
        {"PrismEndTimeNotATime", Road::kPrism, header_line("EndTime = 1715", "EndTime = 9999"), 1,
         [](const Line &l) {
             // As HHMM, 9999 would be hour 99 and minute 99.
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    ": \"EndTime\" value \"9999\" is not a time of day \\(HHMM\\)\n";
         }},
        {"PrismAltUnderground", Road::kPrism, header_line("Alt = 10.0", "Alt = -1e6"), 1,
         [](const Line &l) {
             // The header value is in thousands of feet, so it is multiplied by 0.3048 to give
             // kilometres: -1e6 becomes -304800 km, and the fixture's usual 10.0 becomes 3.048 km.
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    ": \"Alt\" value \"-1e6\" puts the aircraft at -304800 km, outside -1 to "
                    "100 km\n";
         }},
        {"PrismAltInSpace", Road::kPrism, header_line("Alt = 10.0", "Alt = 1e30"), 1,
         [](const Line &l) {
             // 1e30 still fits a float, unlike the 1e300 above, so it passes the finite check and
             // has to be stopped by the range check: 1e30 x 0.3048 = 3.048e29 km.
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    ": \"Alt\" value \"1e30\" puts the aircraft at 3.048e\\+29 km, outside -1 "
                    "to 100 km\n";
         }},
        {"NavigationAltitudeInSpace", Road::kNavigation,
         navigation_line(1, "17.25 1e30 36.000200 -120.999900"), 1,
         [](const Line &l) {
             // The navigation file gives metres; its bounds are the same -1 to 100 km that apply
             // to the PRISM altitude.
             return navigation_message(l, 1, "altitude is outside -1000 to 100000 metres");
         }},
        {"NavigationAltitudeUnderground", Road::kNavigation,
         navigation_line(2, "17.25 -6000 36.000200 -120.999900"), 1,
         [](const Line &l) {
             return navigation_message(l, 2, "altitude is outside -1000 to 100000 metres");
         }},
        {"NavigationUtcNan", Road::kNavigation,
         navigation_line(2, "nan 6001.0 36.000200 -120.999900"), 1,
         [](const Line &l) { return navigation_message(l, 2, "UTC hour is not a finite number"); }},
        {"NavigationUtc48", Road::kNavigation,
         navigation_line(3, "48.0 6001.0 36.000200 -120.999900"), 1,
         [](const Line &l) { return navigation_message(l, 3, "UTC hour is outside 0 to 48"); }},
        {"NavigationUtcNegative", Road::kNavigation,
         navigation_line(1, "-0.5 6001.0 36.000200 -120.999900"), 1,
         [](const Line &l) { return navigation_message(l, 1, "UTC hour is outside 0 to 48"); }},
        {"NavigationAltitudeInf", Road::kNavigation,
         navigation_line(1, "17.25 inf 36.000200 -120.999900"), 1,
         [](const Line &l) { return navigation_message(l, 1, "altitude is not a finite number"); }},
        {"NavigationLatitudeNan", Road::kNavigation,
         navigation_line(2, "17.25 6001.0 nan -120.999900"), 1,
         [](const Line &l) { return navigation_message(l, 2, "latitude is not a finite number"); }},
        {"NavigationLatitudeAbsurd", Road::kNavigation,
         navigation_line(2, "17.25 6001.0 91.5 -120.999900"), 1,
         [](const Line &l) {
             return navigation_message(l, 2, "latitude is outside -90 to 90 degrees");
         }},
        {"NavigationLongitudeAbsurd", Road::kNavigation,
         navigation_line(3, "17.25 6001.0 36.0 1e300"), 1,
         [](const Line &l) {
             // 1e300 is a finite double, so the range check has to catch it. The bounds leave room
             // for longitudes counted from -180 as well as from 0 to 360.
             return navigation_message(l, 3, "longitude is outside -360 to 360 degrees");
         }},

        // Gains that would divide by zero.
        {"CompanionGainFileEmpty", Road::kCompanion, companion_gains(""), 1,
         [](const Line &l) { return gain_file_message(l.base + ".gain", 0); }},
        {"CompanionGainFileNotNumbers", Road::kNavigation, companion_gains("gain band\n"), 1,
         [](const Line &l) { return gain_file_message(l.base + ".gain", 0); }},
        {"CompanionGainZero", Road::kCompanion, companion_gains("2.0 1\n0.0 2\n"), 1,
         [](const Line &l) { return gain_file_message(l.base + ".gain", 1); }},
        {"NamedGainFileEmpty", Road::kNavigation, named_gains(""), 1,
         [](const Line &l) { return gain_file_message(l.gain, 0); }},
        {"NamedGainNan", Road::kCompanion, named_gains("2.0\nnan\n"), 1,
         [](const Line &l) { return gain_file_message(l.gain, 1); }},
        // Found by fuzzing: positive gains too small for the largest count.
        {"NamedGainTiny", Road::kNavigation, named_gains("2.0\n1e-320\n"), 1,
         [](const Line &l) {
             // 1e-320 is positive and finite, so it passes the test for a usable gain. It lies
             // below the normal range of a double, where few digits are left, which is why it
             // prints as 9.99989e-321.
             return kAvirisError + "AVIRIS gain file " + regex_escape(l.gain) +
                    ": the gain 9.99989e-321 of band 1 is so small that radiances overflow to "
                    "infinity\n";
         }},
        {"CompanionGainTiny", Road::kCompanion, companion_gains("31e-40 80\n2.0 2\n"), 1,
         [](const Line &l) {
             // The message shows the parsed number and not the file's text: 31e-40 is printed as
             // 3.1e-39.
             return kAvirisError + "AVIRIS gain file " + regex_escape(l.base + ".gain") +
                    ": the gain 3.1e-39 of band 0 is so small that radiances overflow to "
                    "infinity\n";
         }},
        {"HeaderGainTiny", Road::kCompanion,
         header_line("UTM zone", "data gain values = {\n 1e-36 ,\n 2 }\nUTM zone"), 1,
         [](const Line &l) {
             // The gain itself is an ordinary float, but a count is divided by it: 32767 / 1e-36
             // is about 3.3e40, above the largest float of about 3.4e38.
             return kAvirisError + "AVIRIS header " + regex_escape(l.header) +
                    ": \"data gain values\": the gain 1e-36 of band 0 is so small that radiances "
                    "overflow to infinity\n";
         }},
        {"HeaderGainListShort", Road::kCompanion,
         header_line("UTM zone", "data gain values = {\n 2.5 }\nUTM zone"), 1,
         [](const Line &l) {
             // The list gives 2.5 for band 0 and ends, so band 1 is reported as having no gain.
             return kAvirisError + "AVIRIS header " + regex_escape(l.header) +
                    ": \"data gain values\" gives no positive finite gain for band 1 \\(bands 0 "
                    "to 1\\)\n";
         }},
        {"HeaderGainNegative", Road::kNavigation,
         header_line("UTM zone", "data gain values = {\n 2.5 ,\n -1 }\nUTM zone"), 1,
         [](const Line &l) {
             // A negative gain is reported just like a missing one, since neither is positive and
             // finite.
             return kAvirisError + "AVIRIS header " + regex_escape(l.header) +
                    ": \"data gain values\" gives no positive finite gain for band 1 \\(bands 0 "
                    "to 1\\)\n";
         }},

        {"NavigationFileIsADirectory", Road::kNavigation,
         [](Line &l) { replace_by_directory(l.nav); }, 1,
         [](const Line &l) {
             return kInputError + "navigation file " + regex_escape(l.nav) + " is a directory\n";
         }},
        {"NamedGainFileIsADirectory", Road::kCompanion,
         [](Line &l) {
             // The path is new, so the directory is made directly; replace_by_directory would fail
             // on removing a file that is not there.
             l.gain = l.dir + "/gains";
             ASSERT_EQ(mkdir(l.gain.c_str(), 0700), 0);
         },
         1,
         [](const Line &l) {
             return kInputError + "gain file " + regex_escape(l.gain) + " is a directory\n";
         }},
        {"ObservationHeaderIsADirectory", Road::kCompanion,
         [](Line &l) { replace_by_directory(l.base + "_obs.hdr"); }, 1,
         [](const Line &l) {
             // Only the base name goes through regex_escape here, so the dot of the suffix is
             // escaped by hand.
             return kInputError + "AVIRIS observation header " + regex_escape(l.base) +
                    "_obs\\.hdr is a directory\n";
         }},
        {"PrismHeaderIsADirectory", Road::kPrism, [](Line &l) { replace_by_directory(l.header); },
         1,
         [](const Line &l) {
             return kInputError + "PRISM header " + regex_escape(l.header) + " is a directory\n";
         }},
        {"PrismHeaderIsAPipeWithoutWriter", Road::kPrism,
         [](Line &l) { replace_by_pipe(l.header); }, 1,
         [](const Line &l) {
             // A pipe is reported by the PRISM reader itself, whereas a directory at the same path
             // is reported by the shared input check. The two neighbouring cases therefore expect
             // different prefixes.
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    " is not a regular file\n";
         }},
        {"PrismHeaderIsADevice", Road::kPrism, [](Line &l) { replace_by_zeros(l.header); }, 1,
         [](const Line &l) {
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    " is not a regular file\n";
         }},
        {"PrismImageIsAPipeWithoutWriter", Road::kPrism, [](Line &l) { replace_by_pipe(l.image); },
         1,
         [](const Line &l) {
             // A pipe has no size to set against the header, so the kind of file is what gets
             // reported here, not a number of bytes.
             return kPrismError + "PRISM image " + regex_escape(l.image) +
                    " is not a regular file\n";
         }},
        {"PrismImageIsADevice", Road::kPrism, [](Line &l) { replace_by_zeros(l.image); }, 1,
         [](const Line &l) {
             return kPrismError + "PRISM image " + regex_escape(l.image) +
                    " is not a regular file\n";
         }},
        {"PrismSouthHemisphere", Road::kPrism, header_line("North", "South"), 1,
         [](const Line &l) {
             return kPrismError + "PRISM header " + regex_escape(l.header) +
                    ": map info hemisphere \"South\" is not supported: only North is read\n";
         }},

        // Inputs that are not regular files: a FIFO without a writer would
        // block the open, /dev/zero would never end or read as zeros.
        {"AvirisHeaderIsAFifo", Road::kCompanion,
         [](Line &l) { replace_by_special(l.header, Special::kFifo); }, 1,
         [](const Line &l) { return not_regular_message("AVIRIS header", l.header); }},
        {"AvirisHeaderIsDevZero", Road::kNavigation,
         [](Line &l) { replace_by_special(l.header, Special::kDevZero); }, 1,
         [](const Line &l) { return not_regular_message("AVIRIS header", l.header); }},
        {"AvirisImageIsAFifo", Road::kNavigation,
         [](Line &l) { replace_by_special(l.image, Special::kFifo); }, 1,
         [](const Line &l) { return not_regular_message("AVIRIS image", l.image); }},
        {"AvirisImageIsDevZero", Road::kCompanion,
         [](Line &l) { replace_by_special(l.image, Special::kDevZero); }, 1,
         [](const Line &l) { return not_regular_message("AVIRIS image", l.image); }},
        {"NavigationFileIsAFifo", Road::kNavigation,
         [](Line &l) { replace_by_special(l.nav, Special::kFifo); }, 1,
         [](const Line &l) { return not_regular_message("navigation file", l.nav); }},
        {"NamedGainFileIsDevZero", Road::kNavigation,
         [](Line &l) {
             // The name is set before the link is made, as line.gain is still empty at this point.
             // Nothing exists at the new path, which replace_by_special allows.
             l.gain = l.dir + "/named.gain";
             replace_by_special(l.gain, Special::kDevZero);
         },
         1, [](const Line &l) { return not_regular_message("gain file", l.gain); }},
        {"CompanionGainFileIsAFifo", Road::kCompanion, special_file(".gain", Special::kFifo), 1,
         [](const Line &l) { return not_regular_message("gain file", l.base + ".gain"); }},
        {"ObservationHeaderIsAFifo", Road::kCompanion, special_file("_obs.hdr", Special::kFifo), 1,
         [](const Line &l) {
             return not_regular_message("AVIRIS observation header", l.base + "_obs.hdr");
         }},
        {"EphemerisIsDevZero", Road::kCompanion, special_file("_lonlat_eph", Special::kDevZero), 1,
         [](const Line &l) { return not_regular_message("ephemeris", l.base + "_lonlat_eph"); }},
        {"ObservationGeometryIsDevZero", Road::kCompanion,
         special_file("_obs_ort", Special::kDevZero), 1,
         [](const Line &l) {
             // The link to /dev/zero and the pipe in the next case expect the same words: what
             // counts is the kind of file, not what a read from it would return.
             return not_regular_message("observation geometry", l.base + "_obs_ort");
         }},
        {"ObservationGeometryIsAFifo", Road::kCompanion, special_file("_obs_ort", Special::kFifo),
         1,
         [](const Line &l) {
             return not_regular_message("observation geometry", l.base + "_obs_ort");
         }},

        // A navigation line that does not end within the line buffer: its
        // tail would be read as the next scan's record.
        {"NavigationFirstLineLongerThanBuffer", Road::kNavigation,
         navigation_line(1, padded_navigation_record(600) + "17.2510 6001.0 36.0002 -120.9999"), 1,
         [](const Line &l) {
             // The blanks bring the first record to 600 characters and a complete second record
             // follows on the same line. Both halves would parse without complaint, so only the
             // length reveals the damage.
             return kAvirisError + "navigation file " + regex_escape(l.nav) +
                    " line 1 is longer than 499 characters\n";
         }},
        {"NavigationLastLineOneCharacterTooLong", Road::kNavigation,
         navigation_line(3, padded_navigation_record(500)), 1,
         [](const Line &l) {
             // 500 characters is one more than the limit. The accepted cases hold the counterpart
             // with 499, so the two fix the boundary from both sides.
             return kAvirisError + "navigation file " + regex_escape(l.nav) +
                    " line 3 is longer than 499 characters\n";
         }},

        // Ephemeris elevations beyond the navigation file's altitude bounds.
        {"EphemerisElevationFarAboveTheAtmosphere", Road::kCompanion, ephemeris_elevation(3, 8e87),
         1, [](const Line &l) { return ephemeris_elevation_message(l, 3, "8e\\+87"); }},
        {"EphemerisElevationJustAbove100Km", Road::kCompanion, ephemeris_elevation(5, 100000.5), 1,
         [](const Line &l) { return ephemeris_elevation_message(l, 5, "100000\\.5"); }},
        {"EphemerisElevationBelowMinus1Km", Road::kCompanion, ephemeris_elevation(0, -1000.5), 1,
         [](const Line &l) { return ephemeris_elevation_message(l, 0, "-1000\\.5"); }},

        // Controls that already failed cleanly: companion files one byte
        // short, empty headers and navigation files.
        {"EphemerisElevationNan", Road::kCompanion,
         [](Line &l) {
             std::string bytes = ravel_test::read_text(l.base + "_lonlat_eph");
             const double nan = std::nan("");
             // Byte 160 again, the elevation of record 3. A NaN fails the finite check, which
             // comes with its own message and not with the one for the altitude bounds.
             bytes.replace(3 * 6 * sizeof(double) + 2 * sizeof(double), sizeof nan,
                           reinterpret_cast<const char *>(&nan), sizeof nan);
             ravel_test::write_text(l.base + "_lonlat_eph", bytes);
         },
         1,
         [](const Line &l) {
             // One message covers all three values of the record, so it does not tell which of
             // them is bad.
             return kAvirisError + "ephemeris " + regex_escape(l.base + "_lonlat_eph") +
                    " record 3: its longitude, latitude or elevation is not a finite number\n";
         }},
        {"EphemerisOneByteShort", Road::kCompanion, truncate_file("_lonlat_eph"), 1,
         [](const Line &l) {
             // The file holds 7 records of 6 doubles, 42 in all. Without its last byte the final
             // double is incomplete and only 41 whole values are counted. This message carries no
             // source file prefix.
             return "Wrong data read size: want 42 got 41 in file " +
                    regex_escape(l.base + "_lonlat_eph") + "\n";
         }},
        {"ObservationGeometryOneByteShort", Road::kCompanion, truncate_file("_obs_ort"), 1,
         [](const Line &) {
             // As with the ephemeris, the counts are whole values and not bytes: one lost byte
             // costs one value of the 40 asked for.
             return kAvirisError + "AVIRIS Wrong sensor and solar data read size: want 40 got 39\n";
         }},
        {"EmptyAvirisHeader", Road::kCompanion,
         [](Line &l) { ravel_test::write_text(l.header, ""); }, 1,
         [](const Line &) {
             return kAvirisError + "unable to read all of the required metadata from AVIRIS file\n";
         }},
        {"EmptyObservationHeader", Road::kCompanion,
         [](Line &l) { ravel_test::write_text(l.base + "_obs.hdr", ""); }, 1,
         [](const Line &) {
             // The observation header is parsed by other code than the image header, so an empty
             // one is reported under the toolkit's prefix.
             return kToolkitError +
                    "unable to read all of the required metadata from aviris/prism file\n";
         }},
        {"EmptyPrismHeader", Road::kPrism, [](Line &l) { ravel_test::write_text(l.header, ""); }, 1,
         [](const Line &) {
             return kPrismError + "unable to read all of the required metadata from prism file\n";
         }},
        {"EmptyNavigationFile", Road::kNavigation,
         [](Line &l) { ravel_test::write_text(l.nav, ""); }, 1,
         [](const Line &l) {
             // The number is that of the last line read, 0 for an empty file. The 3 lines needed
             // come from the image header.
             return kAvirisError + "navigation file " + regex_escape(l.nav) +
                    " ends at line 0: 3 lines are needed\n";
         }},
    };
}

class DamagedFlightLine : public testing::TestWithParam<DamageCase> {};

// The order matters: the damage may change the line's paths, so the expected message is built from
// the line after the damage. The files are damaged before the death test starts, and the child
// only reads. Reaching std::exit(0) there means that the readers accepted the line, and since the
// status then differs from the expected one, the case fails.
TEST_P(DamagedFlightLine, EndsWithOneClearLine) {
    const DamageCase &c = GetParam();
    TempDir dir;
    Line line = write_line(dir, c.road);
    c.damage(line);
    EXPECT_EXIT(
        {
            // An open that blocks ends the child instead of the test run.
            alarm(60);
            ravel_test::stdout_to_stderr();
            read_whole_line(line);
            std::exit(0);
        },
        testing::ExitedWithCode(c.status), c.message(line));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFlightLine, testing::ValuesIn(damage_cases()),
                         [](const testing::TestParamInfo<DamageCase> &param_info) {
                             // The label becomes part of the test name, so it has to be unique
                             // within the table and made of letters, digits and underscores only.
                             return std::string(param_info.param.label);
                         });

// ---- What the readers accept ------------------------------------------

struct AcceptedCase {
    const char *label;
    Road road;
    // Changes the files as a damage does, but the reader has to accept the result, so there is no
    // status or message to go with it.
    std::function<void(Line &)> change;
};

void PrintTo(const AcceptedCase &c, std::ostream *os) { *os << c.label; }

class AcceptedFlightLine : public testing::TestWithParam<AcceptedCase> {};

// Failures recorded in a child process do not reach the parent, so the child turns them into its
// exit status: 1 if a check in read_whole_line failed, 0 otherwise. A reader that ends the process
// with an error status fails the case as well. Standard output is captured to keep the readers'
// reports out of the test log.
TEST_P(AcceptedFlightLine, ReadsWithoutInventedValues) {
    const AcceptedCase &c = GetParam();
    TempDir dir;
    Line line = write_line(dir, c.road);
    c.change(line);
    // The reads run in a child process: the AVIRIS reader's carried states
    // must not leak into the other cases.
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            read_whole_line(line);
            testing::internal::GetCapturedStdout();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// These rows mark the near side of the limits in the damage table. In the over-long header lines
// the text before the key is sized on purpose: "description = {" and 490 letters make 505
// characters, and in the other row 499 blanks come before "lines = 9", so the key begins past the
// 499th character each time.
const AcceptedCase kAcceptedCases[] = {
    {"LongerAvirisImage", Road::kCompanion,
     [](Line &l) {
         // The size check refuses only an image that is too short: 48 + 100 bytes still contain
         // the 48 that the header declares, and the rest is ignored.
         const std::string text = ravel_test::read_text(l.image) + std::string(100, '\1');
         ravel_test::write_text(l.image, text);
     }},
    {"LongerPrismImage", Road::kPrism,
     [](Line &l) {
         ravel_test::write_text(l.image, ravel_test::read_text(l.image) + std::string(64, '\0'));
     }},
    // Text files that lose their last line end read the same.
    {"AvirisHeaderOneByteShort", Road::kCompanion, [](Line &l) { truncate_by(l.header, 1); }},
    {"ObservationHeaderOneByteShort", Road::kCompanion,
     [](Line &l) { truncate_by(l.base + "_obs.hdr", 1); }},
    {"CompanionGainFileOneByteShort", Road::kCompanion,
     [](Line &l) { truncate_by(l.base + ".gain", 1); }},
    {"NavigationFileOneByteShort", Road::kNavigation, [](Line &l) { truncate_by(l.nav, 1); }},
    {"PrismHeaderOneByteShort", Road::kPrism, [](Line &l) { truncate_by(l.header, 1); }},
    // The observation header's samples are only kept for the host.
    {"ObservationHeaderSamplesZero", Road::kCompanion,
     [](Line &l) {
         // Neither value agrees with the image, which has 4 samples and 3 lines. The line must
         // still read to its end with finite values, so the loops may not take their limits from
         // this header.
         ravel_test::write_text(l.base + "_obs.hdr", "ENVI\nsamples = 0\nlines = 7\n");
     }},
    // The three dimensions come only from their own keys: ENVI's
    // "default bands" and text that merely holds a key are no dimension.
    {"DefaultBandsAfterBands", Road::kCompanion,
     header_line("bands = 2\n", "bands = 2\ndefault bands = 3\n")},
    {"DefaultBandsListAfterBands", Road::kNavigation,
     header_line("bands = 2\n", "bands = 2\ndefault bands = {1, 2, 3}\n")},
    {"LinesSamplesKeyAfterTheDimensions", Road::kCompanion,
     header_line("bands = 2\n", "bands = 2\nlines samples = 9\n")},
    // The tail of a header line longer than the line buffer is no line of
    // its own, even when it reads as a key.
    {"OverLongHeaderLineEndingInSamples", Road::kCompanion,
     header_line("bands = 2\n",
                 "bands = 2\ndescription = {" + std::string(490, 'x') + " samples = 40 }\n")},
    {"OverLongHeaderLineEndingInLines", Road::kNavigation,
     header_line("bands = 2\n", "bands = 2\n" + std::string(499, ' ') + "lines = 9\n")},
    // A navigation line that just fills the line buffer is whole.
    {"NavigationLineFillingTheBuffer", Road::kNavigation,
     navigation_line(2, padded_navigation_record(499))},
    // A navigation hour past midnight of the flight date is a time of the
    // next day.
    {"NavigationHourPastMidnight", Road::kNavigation,
     navigation_line(3, "24.5 6001.0 36.000200 -120.999900")},
};

INSTANTIATE_TEST_SUITE_P(Cases, AcceptedFlightLine, testing::ValuesIn(kAcceptedCases),
                         [](const testing::TestParamInfo<AcceptedCase> &param_info) {
                             // The same rule for names as in the damage table: unique labels of
                             // letters, digits and underscores.
                             return std::string(param_info.param.label);
                         });

// An observation UTC value of 48 hours or more (1e9 here) is no usable time:
// the scan falls back on the last good hour instead of an absurd epoch.
TEST(DamagedObservationTime, UtcBeyond48HoursIsNotUsable) {
    // Scan 0 has no usable time: its pixels hold 1e9 except pixel 3, which holds 48.0, the first
    // value out of range. Scan 1 starts with 17.5 and is read first, so that a good hour exists
    // when scan 0 needs one. Only the hour is carried over: 17.5 would be 17:30, but the result is
    // 17:00, hence minute 0. The child reports failed checks through its exit status.
    EXPECT_EXIT(
        {
            TempDir dir;
            fx::FlightLine fl = fx::default_flight_line();
            for (int p = 0; p < fl.npix; p++) fl.utc[static_cast<std::size_t>(p)] = 1e9f;
            fl.utc[3] = 48.0f;
            fl.utc[static_cast<std::size_t>(fl.npix)] = 17.5f;  // scan 1 is whole
            fx::write_companion(dir, fl);
            AvirisPrivateData *data = fx::open_companion(dir, fl);
            testing::internal::CaptureStdout();
            read_aviris(data, 1);
            read_aviris(data, 0);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(data->hour, 17);  // the last good hour, from scan 1
            EXPECT_EQ(data->min, 0);
            EXPECT_EQ(data->scan_time, 1433178000.0);  // 2015-06-01 17:00:00 UTC
            close_aviris(data);
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
