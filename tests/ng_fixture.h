// Fixture AVIRIS-NG flight lines for the tests: three headers in the form of
// the real products' (lists on one line, "header offset = 0", "byte order =
// 0", band names) and three images whose every value is known, so that what
// a read hands over is checked bit for bit.
#ifndef RAVEL_NG_FIXTURE_H
#define RAVEL_NG_FIXTURE_H

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "libravel.h"
#include "testkit.h"

namespace ng_fixture {

using ravel_test::TempDir;

// One degree in radians. expect_scan compares the altitude computed with it for equality, so a
// differently rounded factor could make the check fail.
const double kRadiansPerDegree = 0.017453292519943295;

// The values serve as indices into the three-element arrays of NgLine and into the suffix table of
// image(), so their order must stay the same as the order there.
enum class File { kRdn, kLoc, kObs };

// One value of a file replaced by another.
struct Plant {
    File file;
    // All three count from 0, and the band is that of the chosen file: band 2 is the elevation in
    // kLoc but the to-sensor zenith in kObs.
    int scan, pixel, band;
    double value;
};

// A flight line to write.  The headers are made by make_headers() and may be
// edited before the line is written.
struct NgLine {
    std::string name = "ang20190923t181500";
    std::string version = "v2p9";
    // The counts feed both the header text and the image. The text is made once, so after changing
    // a count make_headers() has to run again, unless header and image are meant to disagree.
    int npix = 5;
    int nscan = 4;
    int nbands = 3;
    std::string interleave[3] = {"bil", "bil", "bil"};  // rdn, loc, obs
    bool big_endian[3] = {false, false, false};
    // One entry per line without its newline, which write_line adds.
    std::vector<std::string> header[3];
    std::vector<Plant> plants;
    long extra_bytes[3] = {0, 0, 0};   // appended (> 0) or cut (< 0) at the end
    int header_offset[3] = {0, 0, 0};  // bytes before the first value
    // UTC decimal hours of scan s; by default 3.6 s apart from the start.
    std::function<double(int)> utc = [](int s) { return 18.25 + s * 0.001; };

    // The stem keeps "_rdn_" for all three files, so the location image is
    // ang20190923t181500_rdn_v2p9_loc.
    std::string stem() const { return name + "_rdn_" + version; }
    std::string image(File f) const {
        static const char *kSuffix[] = {"_img", "_loc", "_obs"};
        return stem() + kSuffix[static_cast<int>(f)];
    }
};

// Radiance of scan s, pixel p, band b: distinct, small negatives among them.
inline float radiance_value(int s, int p, int b) {
    // Scan 0, pixel 0, band 0 gives -2, and pixel 1, band 3 gives 13 / 7 - 2, about -0.14. Values
    // are distinct while pixels and bands stay below ten: pixel 0, band 10 would equal pixel 1,
    // band 0.
    return static_cast<float>((s * 100 + p * 10 + b) / 7.0 - 2.0);
}

// Longitude, latitude and elevation, in the order of the band names in make_headers. The small
// steps need double precision, so coordinates that passed through a float would fail the exact
// comparison. Scan 3, pixel 2 has the elevation 120 + 2.5 + 1 = 123.5.
inline double loc_value(int s, int p, int b) {
    switch (b) {
        case 0:
            return -122.0 + p / 3000.0 + s / 7000.0;
        case 1:
            return 37.0 + p / 9000.0 - s / 5000.0;
        default:
            return 120.0 + p * 1.25 + s / 3.0;
    }
}

inline double obs_value(const NgLine &line, int s, int p, int b) {
    switch (b) {
        case 0:
            return 19500.0 + p * 3.3 + s / 9.0;  // path length
        case 1:
            return 100.0 + p / 7.0;  // to-sensor azimuth
        case 2:
            return 3.0 + p / 3.0;  // to-sensor zenith
        case 3:
            return 150.0 + s / 11.0;  // to-sun azimuth
        case 4:
            return 35.0 + p / 13.0;  // to-sun zenith
        case 9:
            return line.utc(s);
        case 10:
            return 1.0034;
        default:
            // Bands 5 to 8 get a constant each, such as 5.5 for band 5; expect_scan does not look
            // at them.
            return 0.5 + b;
    }
}

inline double value_of(const NgLine &line, File f, int s, int p, int b) {
    // Both image_bytes and expect_scan take their values from here, so a planted value changes the
    // file and the expectation together. If a cell was planted twice, the first entry wins.
    for (const Plant &plant : line.plants) {
        if (plant.file == f && plant.scan == s && plant.pixel == p && plant.band == b) {
            return plant.value;
        }
    }
    switch (f) {
        case File::kRdn:
            return radiance_value(s, p, b);
        case File::kLoc:
            return loc_value(s, p, b);
        default:
            return obs_value(line, s, p, b);
    }
}

inline std::string list_text(int count, double first, double step) {
    std::string text;
    char number[32];
    for (int i = 0; i < count; i++) {
        // Each number is computed from its index, so rounding does not build up. A count of 3 from
        // 376.86 in steps of 5.01 gives "376.86,381.87,386.88"; a count of 0 gives an empty text.
        std::snprintf(number, sizeof number, "%s%.2f", i == 0 ? "" : ",", first + step * i);
        text += number;
    }
    return text;
}

inline std::vector<std::string> common_header(const NgLine &line, File f, int bands, int type) {
    // The padding before "=" in "lines   =" and "bands   =" counts when a line is looked up by
    // prefix: "bands =" with a single space finds nothing. The description takes two entries, the
    // second of which closes its brace.
    return {"ENVI",
            "description = {",
            "flines//" + line.stem() + "/" + line.image(f) + "}",
            "samples = " + std::to_string(line.npix),
            "lines   = " + std::to_string(line.nscan),
            "bands   = " + std::to_string(bands),
            "header offset = " + std::to_string(line.header_offset[static_cast<int>(f)]),
            "file type = ENVI Standard",
            "data type = " + std::to_string(type),
            "interleave = " + line.interleave[static_cast<int>(f)],
            std::string("byte order = ") + (line.big_endian[static_cast<int>(f)] ? "1" : "0")};
}

// Builds all three headers from the current fields and drops any earlier edits, so the fields must
// be set first and the headers edited afterwards. The data types, 4 for radiance and 5 for the
// others, match the floats and doubles that image_bytes writes.
inline void make_headers(NgLine *line) {
    std::vector<std::string> rdn = common_header(*line, File::kRdn, line->nbands, 4);
    rdn.push_back("wavelength = {" + list_text(line->nbands, 376.86, 5.01) + "}");
    rdn.push_back("fwhm = {" + list_text(line->nbands, 5.57, 0.01) + "}");
    rdn.push_back("data ignore value = -9999");
    std::vector<std::string> loc = common_header(*line, File::kLoc, AVNG_LOC_BANDS, 5);
    // The band name list spans several entries, with the opening brace in the first and the
    // closing one in the last name, so removing a single entry leaves the list incomplete.
    for (const char *l : {"band names = {", "Longitude (WGS-84),", "Latitude (WGS-84),",
                          "Elevation (m)}", "data ignore value = -9999"}) {
        loc.emplace_back(l);
    }
    std::vector<std::string> obs = common_header(*line, File::kObs, AVNG_OBS_BANDS, 5);
    for (const char *l :
         {"band names = {", "Path length (m),", "To-sensor azimuth (0 to 360 degrees cw from N),",
          "To-sensor zenith (0 to 90 degrees from zenith),",
          "To-sun azimuth (0 to 360 degrees cw from N),",
          "To-sun zenith (0 to 90 degrees from zenith),", "Solar phase,", "Slope,", "Aspect,",
          "Cosine(i),", "UTC Time,", "Earth-sun distance (AU)}", "data ignore value = -9999"}) {
        obs.emplace_back(l);
    }
    line->header[0] = rdn;
    line->header[1] = loc;
    line->header[2] = obs;
}

inline NgLine default_line(int npix = 5, int nscan = 4, int nbands = 3) {
    NgLine line;
    line.npix = npix;
    line.nscan = nscan;
    line.nbands = nbands;
    // Must follow the three counts, since the headers take them over as text.
    make_headers(&line);
    return line;
}

inline void replace_line(NgLine *line, File f, const std::string &prefix, const std::string &text) {
    for (std::string &entry : line->header[static_cast<int>(f)]) {
        // The prefix has to match from the first character, and only the first such line changes.
        // The whole line is replaced, so text must repeat the key.
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            entry = text;
            return;
        }
    }
    // A prefix that matches nothing fails the test; otherwise the test would run on an unedited
    // header.
    ADD_FAILURE() << "no header line starts with " << prefix;
}

inline void remove_line(NgLine *line, File f, const std::string &prefix) {
    auto &lines = line->header[static_cast<int>(f)];
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->compare(0, prefix.size(), prefix) == 0) {
            // erase() invalidates the iterator, so the function returns at once. Only this one
            // entry goes; the following entries of a list that spans several lines stay.
            lines.erase(it);
            return;
        }
    }
    ADD_FAILURE() << "no header line starts with " << prefix;
}

// Bytes of a value, little- or big-endian whatever the host.
template <typename T>
inline void append_value(std::string *bytes, T value, bool big_endian) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    // The first byte of a 16-bit 1 is 1 on a little-endian host and 0 on a big-endian one.
    const uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    const bool host_little = first == 1;
    // True when host and file order differ: a little-endian host writing big-endian gives true ==
    // true, a big-endian host writing little-endian gives false == false.
    const bool reverse = host_little == big_endian;
    for (std::size_t i = 0; i < sizeof(T); i++) {
        bytes->push_back(static_cast<char>(reverse ? raw[sizeof(T) - 1 - i] : raw[i]));
    }
}

// Lays the image out from the fields of the line and never looks at the header text. An edit to
// the header alone therefore makes the two disagree.
inline std::string image_bytes(const NgLine &line, File f) {
    const int k = static_cast<int>(f);
    const int bands = f == File::kRdn   ? line.nbands
                      : f == File::kLoc ? AVNG_LOC_BANDS
                                        : AVNG_OBS_BANDS;
    std::string il = line.interleave[k];
    // Compared in lower case, so a test may spell the interleave in capitals and still get that
    // layout. Any text other than bsq and bip is written as bil.
    for (char &ch : il) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The bytes before the first value are not zero, so a reader that ignored the offset would not
    // pick up harmless-looking zeros.
    std::string bytes(static_cast<std::size_t>(line.header_offset[k]), '\x7f');
    auto put = [&](int s, int p, int b) {
        const double v = value_of(line, f, s, p, b);
        if (f == File::kRdn) {
            append_value(&bytes, static_cast<float>(v), line.big_endian[k]);
        } else {
            append_value(&bytes, v, line.big_endian[k]);
        }
    };
    // The innermost loop is the fastest index. On a 5 by 4 line with 3 bands, the value of scan 1,
    // pixel 3, band 2 is number 48 in bsq, 26 in bip and 28 in bil, counted from 0.
    if (il == "bsq") {
        for (int b = 0; b < bands; b++)
            for (int s = 0; s < line.nscan; s++)
                for (int p = 0; p < line.npix; p++) put(s, p, b);
    } else if (il == "bip") {
        for (int s = 0; s < line.nscan; s++)
            for (int p = 0; p < line.npix; p++)
                for (int b = 0; b < bands; b++) put(s, p, b);
    } else {
        for (int s = 0; s < line.nscan; s++)
            for (int b = 0; b < bands; b++)
                for (int p = 0; p < line.npix; p++) put(s, p, b);
    }
    if (line.extra_bytes[k] > 0) bytes.append(static_cast<std::size_t>(line.extra_bytes[k]), '\0');
    // A cut must not be longer than the image, as the unsigned subtraction would wrap. The default
    // radiance image has 5 * 4 * 3 * 4 = 240 bytes, so -4 leaves it one float short.
    if (line.extra_bytes[k] < 0)
        bytes.resize(bytes.size() - static_cast<std::size_t>(-line.extra_bytes[k]));
    return bytes;
}

// Writes the three headers and images; returns the radiance header's path.
inline std::string write_line(const TempDir &dir, const NgLine &line) {
    // Fields, header edits and plants must be final by now, since the files are written from them
    // once. The location and observation files land beside the radiance file under the same stem.
    for (File f : {File::kRdn, File::kLoc, File::kObs}) {
        std::string text;
        for (const std::string &l : line.header[static_cast<int>(f)]) text += l + "\n";
        ravel_test::write_text(dir.file(line.image(f) + ".hdr"), text);
        const std::string bytes = image_bytes(line, f);
        ravel_test::write_bytes(dir.file(line.image(f)), bytes.data(), bytes.size());
    }
    return dir.file(line.image(File::kRdn) + ".hdr");
}

inline double utc_midnight(int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    // timegm takes the fields as UTC, so the result does not depend on the time zone of the host
    // as it would with mktime.
    return static_cast<double>(timegm(&fields));
}

// Everything one read hands over, against what the fixture wrote.  Fill
// (the value -9999 in any file) is handed over as AVNG_FILL, FILL_LT for
// radiance.
inline void expect_scan(const AvirisNgPrivateData *d, const NgLine &line, int s) {
    // Needs the same line that was written, plants included. The comparisons are exact, so a NaN
    // planted in a location or angle band cannot be checked here: it is unequal to itself.
    auto loc = [&](int p, int b) { return value_of(line, File::kLoc, s, p, b); };
    auto obs = [&](int p, int b) { return value_of(line, File::kObs, s, p, b); };
    for (int p = 0; p < line.npix; p++) {
        EXPECT_EQ(d->lon[p], loc(p, 0)) << "scan " << s << " pixel " << p;
        EXPECT_EQ(d->lat[p], loc(p, 1)) << "scan " << s << " pixel " << p;
        // Azimuth comes before zenith in the file, so sena is band 1 and senz band 2. The doubles
        // of the file are narrowed to the float of the record before comparing.
        EXPECT_EQ(d->sena[p], static_cast<float>(obs(p, 1))) << "scan " << s << " pixel " << p;
        EXPECT_EQ(d->senz[p], static_cast<float>(obs(p, 2))) << "scan " << s << " pixel " << p;
        EXPECT_EQ(d->sola[p], static_cast<float>(obs(p, 3))) << "scan " << s << " pixel " << p;
        EXPECT_EQ(d->solz[p], static_cast<float>(obs(p, 4))) << "scan " << s << " pixel " << p;
        for (int b = 0; b < line.nbands; b++) {
            const auto v = static_cast<float>(value_of(line, File::kRdn, s, p, b));
            // Radiance that is not finite is expected as fill too, and the test is made on the
            // float, the form in which the file holds it.
            const float want = (v == -9999.0f || !std::isfinite(v)) ? FILL_LT : v;
            // Lt holds all pixels of one band, then the next band: with 5 pixels, band 2, pixel 3
            // is element 13.
            EXPECT_EQ(d->Lt[b * line.npix + p], want)
                << "scan " << s << " pixel " << p << " band " << b;
        }
    }
    // The altitude belongs to the middle pixel, index 2 for both 4 and 5 pixels.
    const int c = line.npix / 2;
    // Ground elevation plus the vertical part of the path to the sensor. In scan 0 of the default
    // line that is 122.5 + 19506.6 * cos(3.667 degrees), about 19589 m.
    const auto alt =
        static_cast<float>(loc(c, 2) + obs(c, 0) * std::cos(obs(c, 2) * kRadiansPerDegree));
    EXPECT_EQ(d->alt, alt) << "scan " << s;
}

// The scan time from the fixture's UTC hours on the line's date, and the
// calendar fields of the scan's own date.
inline void expect_time(const AvirisNgPrivateData *d, double midnight, double utc, bool next_day,
                        int year, int month, int day, int doy) {
    double seconds = utc * 3600.0;
    // The UTC hours start again at 0 after midnight, while midnight stays that of the line's date,
    // so a scan of the following day needs a day added. The calendar arguments are then those of
    // the following day.
    if (next_day) seconds += 86400.0;
    EXPECT_EQ(d->scan_time, midnight + seconds);
    EXPECT_EQ(d->year, year);
    EXPECT_EQ(d->month, month);
    EXPECT_EQ(d->day, day);
    EXPECT_EQ(d->doy, doy);
    // Taken back from scan_time and not from utc, because adding the large epoch value rounds the
    // seconds and the clock fields must carry the same rounding.
    const double of_day = d->scan_time - utc_midnight(year, month, day);
    // The casts cut off fractions. A scan at 18.251 hours is 65703.6 s into its day: 18 hours, 15
    // minutes and 3.6 seconds.
    EXPECT_EQ(d->hour, static_cast<int>(of_day / 3600.0));
    EXPECT_EQ(d->min, static_cast<int>((of_day - d->hour * 3600.0) / 60.0));
    EXPECT_EQ(d->sec, static_cast<float>(of_day - d->hour * 3600.0 - d->min * 60.0));
    // Milliseconds since the start of the day, not within the second.
    EXPECT_EQ(d->msec, static_cast<int>(of_day * 1000.0));
}
// A new name for the line (its headers made again).
inline void rename_line(NgLine *line, const char *name, const char *version) {
    line->name = name;
    line->version = version;
    // Remaking the headers discards earlier edits, so a line has to be renamed before its headers
    // are edited.
    make_headers(line);
}

inline void edit(NgLine *line, File f, const char *prefix, const char *text) {
    replace_line(line, f, prefix, text);
}

inline void plant(NgLine *line, File f, int s, int p, int b, double v) {
    // Has to come before write_line to reach the file. A value planted in the radiance file is
    // narrowed to a float when written.
    line->plants.push_back({f, s, p, b, v});
}

}  // namespace ng_fixture

#endif  // RAVEL_NG_FIXTURE_H
