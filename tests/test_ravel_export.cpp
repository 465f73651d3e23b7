// Tests of ravel export: the ENVI and NetCDF files of small synthetic flight
// lines, read back and compared value by value with what the library gives
// for the same scans.
#include <gtest/gtest.h>

#ifndef RAVEL_WITHOUT_TOOL

#include <fcntl.h>
#include <netcdf.h>
#include <proj.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "export_bands.h"
#include "flight_line.h"
#include "netcdf_writer.h"
#include "ravel_cli.h"
#include "testkit.h"

namespace {

// The synthetic flight lines the tests export.
enum class Sample { kAviris, kPrism, kAvirisNg };

// Writes a synthetic flight line of lines x samples x bands into dir (an
// AVIRIS line with a navigation file when nav); false with the writer's
// message in *error.
bool write_sample(Sample sample, const std::string &dir, int lines, int samples, int bands,
                  bool nav, ravel_cli::SynthResult *made, std::string *error) {
    // Every field that shapes the line is set here before the switch, so the three writers get the
    // same request and differ only in the sensor they imitate.
    ravel_cli::SynthOptions options;
    options.dir = dir;
    options.lines = lines;
    options.samples = samples;
    options.bands = bands;
    options.nav = nav;
    switch (sample) {
        case Sample::kAviris:
            return ravel_cli::synth_aviris(options, made, error);
        case Sample::kPrism:
            return ravel_cli::synth_prism(options, made, error);
        case Sample::kAvirisNg:
            return ravel_cli::synth_aviris_ng(options, made, error);
    }
    // Reached only for a value outside the three enumerators. *error keeps whatever it held
    // before, since no writer has run.
    return false;
}

using ravel_cli::FlightLine;
using ravel_cli::FlightLineFiles;

// -9999 is a whole number that float32 and float64 both hold exactly, so casting it between the
// two and comparing with == loses nothing.
constexpr double kFill = -9999.0;
constexpr double kPi = 3.14159265358979323846;

// Takes the file as a bare array of T in the host's byte order, with no header to skip. The length
// comes from seeking to the end, so it must seek back before reading: 9 scans of 5 bands and 7
// samples as float32 are 1260 bytes and give 315 values.
template <typename T>
std::vector<T> read_values(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    std::vector<T> values(size / sizeof(T));
    in.read(reinterpret_cast<char *>(values.data()), static_cast<std::streamsize>(size));
    return values;
}

// Bit-for-bit equality, so that -0.0 and 0.0 differ and equal NaNs agree.
template <typename T>
bool same_bits(T a, T b) {
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // Copying the bytes into an integer of the same width is the defined way to look at a float's
    // bits. T must be 4 or 8 bytes wide, and the widths of a and b are forced to agree by the
    // shared T.
    Bits x = 0;
    Bits y = 0;
    std::memcpy(&x, &a, sizeof(T));
    std::memcpy(&y, &b, sizeof(T));
    return x == y;
}

// What the export must hold for a radiance the library returned: FILL_LT, NaN and both infinities
// become -9999, and any other value passes through unchanged. Negative radiances are therefore
// kept, which the AVIRIS-NG test depends on.
float expected_radiance(float value) {
    return value == FILL_LT || !std::isfinite(value) ? static_cast<float>(kFill) : value;
}

// Anything not finite, or at or below -9999, becomes the fill value. Other angles are only widened
// to double, which is exact, so the result can be compared bit for bit with a float64 band.
double expected_angle(float value) {
    return std::isfinite(value) && value > -9999.0f ? static_cast<double>(value) : kFill;
}

// The phase angle from the two unit vectors toward the sensor and the sun
// (east, north, up), an independent form of the exported formula.
double phase_from_vectors(double senz, double sena, double solz, double sola) {
    // Azimuth runs clockwise from north, which is why its sine goes to the east component and its
    // cosine to the north one. Zenith 30 and azimuth 90 give (0.5, 0, 0.866).
    auto unit = [](double zenith, double azimuth, double v[3]) {
        const double z = zenith * kPi / 180.0;
        const double a = azimuth * kPi / 180.0;
        v[0] = std::sin(z) * std::sin(a);
        v[1] = std::sin(z) * std::cos(a);
        v[2] = std::cos(z);
    };
    double s[3];
    double u[3];
    unit(senz, sena, s);
    unit(solz, sola, u);
    // The length of the cross product is the sine of the angle between the unit vectors and the
    // dot product is its cosine. Using both keeps the result accurate near 0 and 180 degrees,
    // where an arc cosine alone loses digits.
    const double cross[3] = {s[1] * u[2] - s[2] * u[1], s[2] * u[0] - s[0] * u[2],
                             s[0] * u[1] - s[1] * u[0]};
    const double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    // For zenith 30 on both sides with azimuths 90 and 270, the sine is 0.866 and the cosine is
    // -0.25 + 0.75 = 0.5, which gives 60 degrees.
    return std::atan2(sine, s[0] * u[0] + s[1] * u[1] + s[2] * u[2]) * 180.0 / kPi;
}

// One NetCDF variable read whole, by its path "group/name".
struct NetcdfReader {
    // Stays negative until a file is open, so the destructor can tell whether there is anything to
    // close.
    int id = -1;
    explicit NetcdfReader(const std::string &path) {
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // failed open is recorded here and the test goes on, with the later lookups failing in
        // turn.
        EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR) << path;
    }
    ~NetcdfReader() {
        if (id >= 0) nc_close(id);
    }
    // Two copies would hold the same id and close it twice.
    NetcdfReader(const NetcdfReader &) = delete;
    NetcdfReader &operator=(const NetcdfReader &) = delete;
    // Every variable is in the root group ("" as the group).
    bool locate(const std::string &group, const std::string &name, int *where, int *var) const {
        *where = id;
        // An empty group means the file's root, so *where is already right. Otherwise the id of
        // the child group replaces it, and both outputs matter to the caller, since the netCDF
        // calls need the group id together with the variable id.
        if (!group.empty() && nc_inq_ncid(id, group.c_str(), where) != NC_NOERR) return false;
        return nc_inq_varid(*where, name.c_str(), var) == NC_NOERR;
    }
    // Gives the dimension lengths in storage order, the slowest varying first. A scalar variable
    // and a variable that does not exist both give an empty list, so a caller that must tell them
    // apart needs a further check.
    std::vector<std::size_t> shape(const std::string &group, const std::string &name) const {
        int where = -1, var = -1;
        if (!locate(group, name, &where, &var)) return {};
        int ndims = 0;
        nc_inq_varndims(where, var, &ndims);
        std::vector<int> dims(static_cast<std::size_t>(ndims));
        nc_inq_vardimid(where, var, dims.data());
        std::vector<std::size_t> sizes;
        for (int d : dims) {
            std::size_t length = 0;
            nc_inq_dimlen(where, d, &length);
            sizes.push_back(length);
        }
        return sizes;
    }
    template <typename T>
    std::vector<T> values(const std::string &group, const std::string &name) const {
        int where = -1, var = -1;
        std::size_t count = 1;
        for (std::size_t n : shape(group, name)) count *= n;
        std::vector<T> all(count);
        if (!locate(group, name, &where, &var)) {
            ADD_FAILURE() << "no variable " << group << "/" << name;
            return {};
        }
        int status = NC_NOERR;
        // The width of T picks the netCDF call, and netCDF converts from the stored type to the
        // one asked for. The casts are there so that the expression compiles for T; with float and
        // double they change nothing.
        if constexpr (sizeof(T) == 4) {
            status = nc_get_var_float(where, var, reinterpret_cast<float *>(all.data()));
        } else {
            status = nc_get_var_double(where, var, reinterpret_cast<double *>(all.data()));
        }
        EXPECT_EQ(status, NC_NOERR) << group << "/" << name;
        return all;
    }
    std::string text(const std::string &group, const std::string &name,
                     const char *attribute) const {
        // An empty name selects the global attributes of the root group, whatever group was
        // passed. A missing variable or attribute gives an empty string without a failure, so
        // tests can also use this to show that an attribute is absent.
        int where = id, var = NC_GLOBAL;
        if (!name.empty() && !locate(group, name, &where, &var)) return "";
        std::size_t length = 0;
        if (nc_inq_attlen(where, var, attribute, &length) != NC_NOERR) return "";
        // netCDF text attributes carry a length and no required terminator, so the string is sized
        // first and filled in place.
        std::string value(length, '\0');
        nc_get_att_text(where, var, attribute, value.data());
        return value;
    }
    // Unlike text(), this records a failure when the attribute is missing and then returns 0.0, so
    // an absent number cannot go by unnoticed.
    double number(const std::string &group, const std::string &name, const char *attribute) const {
        int where = -1, var = -1;
        double value = 0.0;
        if (!locate(group, name, &where, &var) ||
            nc_get_att_double(where, var, attribute, &value) != NC_NOERR) {
            ADD_FAILURE() << "no attribute " << attribute << " of " << group << "/" << name;
        }
        return value;
    }
};

// The number after "key = " in an ENVI header's text, or after "key=" in
// its map info; NaN when there is none.
double header_number(const std::string &text, const std::string &key) {
    // The first occurrence counts, so the key has to be written with enough context to be found
    // first, as in "pixel size = ". strtod skips leading blanks and stops at the first character
    // that is not part of a number, such as a comma or a closing brace.
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The centre of a pixel of the synthetic line's map grid, converted from
// UTM to longitude and latitude by PROJ on its own: AVIRIS gives its grid
// as tag lines (rotation clockwise from east), PRISM as an ENVI map info
// (rotation counter-clockwise).
class GridCentres {
  public:
    // Both branches end with the same five values: the corner of the first pixel, a pixel size, a
    // rotation in degrees and a UTM zone. Only the sign of the rotation differs between the two
    // sensors, and centre() settles that with aviris_.
    GridCentres(const std::string &header, bool aviris) : aviris_(aviris) {
        const std::string text = ravel_test::read_text(header);
        int zone = 0;
        if (aviris) {
            // The tag values are rounded to float32, and the expected centres carry that rounding.
            // It is not negligible: near a northing of 4,000,000 neighbouring floats are 0.25 m
            // apart, so a value can move by 0.125 m, about as much as the 1e-6 degree tolerance of
            // the test.
            easting_ = static_cast<float>(header_number(text, "Easting = "));
            northing_ = static_cast<float>(header_number(text, "Northing = "));
            size_ = static_cast<float>(header_number(text, "pixel size = "));
            rotation_ = static_cast<float>(header_number(text, "rotation angle = "));
            zone = static_cast<int>(header_number(text, "UTM zone = "));
        } else {
            // The searched text includes the reference pixel 1, 1, which in ENVI's convention is
            // the outer corner of the first pixel. The numbers that follow are thus the grid's
            // corner, and centre() adds the half pixel.
            const std::size_t info = text.find("map info = {UTM, 1, 1, ");
            const char *at = text.c_str() + info + std::strlen("map info = {UTM, 1, 1, ");
            char *end = nullptr;
            easting_ = std::strtod(at, &end);
            // Each strtod leaves end on the comma after its number, and end + 1 steps over it. The
            // order of these calls is the order of the fields in the map info.
            northing_ = std::strtod(end + 1, &end);
            size_ = std::strtod(end + 1, &end);
            // The second pixel size is read only to move past it. The grid is taken to have square
            // pixels, so size_ serves both directions.
            std::strtod(end + 1, &end);
            zone = static_cast<int>(std::strtol(end + 1, &end, 10));
            rotation_ = header_number(text, "rotation=");
        }
        context_ = proj_context_create();
        // EPSG numbers the northern WGS 84 UTM zones from 32601 to 32660, so zone 11 becomes
        // EPSG:32611.
        PJ *raw = proj_create_crs_to_crs(context_, ("EPSG:" + std::to_string(32600 + zone)).c_str(),
                                         "EPSG:4326", nullptr);
        // EPSG:4326 is defined with latitude first. The normalised transformation puts longitude
        // first, which centre() relies on when it reads v[0] and v[1]. It is a new object, so the
        // raw one is destroyed separately.
        pj_ = proj_normalize_for_visualization(context_, raw);
        proj_destroy(raw);
    }
    ~GridCentres() {
        // The transformation belongs to the context, so it has to go first.
        proj_destroy(pj_);
        proj_context_destroy(context_);
    }
    // The object owns its PROJ handles, and a copy would destroy them a second time.
    GridCentres(const GridCentres &) = delete;
    GridCentres &operator=(const GridCentres &) = delete;
    void centre(int pixel, int scan, double *lon, double *lat) const {
        // Indices count from the outer corner, so the middle of pixel 0 is at 0.5. With no
        // rotation and a 10 m pixel, pixel 0 of scan 0 is 5 m east and 5 m south of the corner on
        // either road.
        const double p = pixel + 0.5;
        const double s = scan + 0.5;
        const double t = rotation_ * kPi / 180.0;
        // The two forms are one rotation with opposite signs. With the clockwise angle at 90
        // degrees a step along the samples goes south and a step along the scans goes west; with
        // the counter-clockwise one they go north and east.
        const double x = aviris_ ? easting_ + p * size_ * std::cos(t) - s * size_ * std::sin(t)
                                 : easting_ + p * size_ * std::cos(t) + s * size_ * std::sin(t);
        const double y = aviris_ ? northing_ - p * size_ * std::sin(t) - s * size_ * std::cos(t)
                                 : northing_ + p * size_ * std::sin(t) - s * size_ * std::cos(t);
        // PROJ returns degrees here, longitude first because of the normalisation in the
        // constructor.
        const PJ_COORD geo = proj_trans(pj_, PJ_FWD, proj_coord(x, y, 0, 0));
        *lon = geo.v[0];
        *lat = geo.v[1];
    }
    double pixel_size() const { return size_; }

  private:
    bool aviris_;
    double easting_ = 0, northing_ = 0, size_ = 0, rotation_ = 0;
    PJ_CONTEXT *context_ = nullptr;
    PJ *pj_ = nullptr;
};

// Metres between two nearby points on the sphere.
double metres_between(double lon1, double lat1, double lon2, double lat2) {
    // Treats the small patch between the points as flat and shrinks longitude by the cosine of the
    // first latitude. This holds for points about a pixel apart; longitudes on either side of 180
    // degrees are not wrapped.
    const double k = kPi / 180.0;
    const double dx = (lon2 - lon1) * k * std::cos(lat1 * k) * 6371000.0;
    const double dy = (lat2 - lat1) * k * 6371000.0;
    return std::hypot(dx, dy);
}

// One export to test. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores. nav matters only together with aviris, and the PRISM cases leave it
// false, which also marks them as lying on a map grid.
struct ExportCase {
    const char *name;
    bool aviris;
    bool nav;
    int first_scan;
    int last_scan;  // -1: to the end
};

// Carries no state of its own; each test builds its flight line and export in a temporary folder
// from the parameter.
class ExportTest : public ::testing::TestWithParam<ExportCase> {};

// Exports one small line, then opens the same flight line with the library again and walks it scan
// by scan, checking the ENVI images and the NetCDF variables against each value read. Derived
// bands are checked against formulas written out here.
TEST_P(ExportTest, FilesHoldTheLibrarysValuesBitForBit) {
    const ExportCase &c = GetParam();
    // The three extents differ from each other, so a swapped axis shows up in a shape or in a
    // value.
    constexpr int kLines = 9;
    constexpr int kSamples = 7;
    constexpr int kBands = 5;
    ravel_test::TempDir dir;
    ravel_cli::SynthResult made;
    std::string error;
    ASSERT_TRUE(write_sample(c.aviris ? Sample::kAviris : Sample::kPrism, dir.file("line"), kLines,
                             kSamples, kBands, c.nav, &made, &error))
        << error;
    // The header handed over decides which road the reader takes: for AVIRIS the one made with the
    // navigation file or the one without it, for PRISM the only one there is.
    const std::string given =
        c.aviris ? (c.nav ? made.process_header_nav : made.process_header) : made.header;
    FlightLineFiles files;
    ASSERT_TRUE(ravel_cli::identify_flight_line(given, &files, &error)) << error;

    ravel_cli::ExportOptions options;
    options.outdir = dir.file("out");
    options.first_scan = c.first_scan;
    options.last_scan = c.last_scan;
    ravel_cli::ExportResult result;
    // The command writes its report to a stream. A temporary file takes it out of the test's
    // output and disappears when it is closed.
    std::FILE *report = std::tmpfile();
    ASSERT_EQ(ravel_cli::export_command(files, options, report, &result), 0);
    std::fclose(report);
    ASSERT_EQ(result.files.size(), 8u);

    // Turns the open end into a real index, which the sizes below need. Scans 4 to 6 give 3 scans,
    // 2 to 2 give 1, and 0 with -1 gives all 9.
    const int last = c.last_scan < 0 ? kLines - 1 : c.last_scan;
    const int scans = last - c.first_scan + 1;
    const std::vector<float> rdn = read_values<float>(result.rdn);
    const std::vector<double> loc = read_values<double>(result.loc);
    const std::vector<double> obs = read_values<double>(result.obs);
    // The sizes are asserted before any indexing below. For the whole line they are 9 x 5 x 7 =
    // 315 radiances, 9 x 3 x 7 = 189 location values and 9 x 11 x 7 = 693 observation values.
    ASSERT_EQ(rdn.size(), static_cast<std::size_t>(scans) * kBands * kSamples);
    ASSERT_EQ(loc.size(), static_cast<std::size_t>(scans) * 3 * kSamples);
    ASSERT_EQ(obs.size(), static_cast<std::size_t>(scans) * 11 * kSamples);

    NetcdfReader nc(result.netcdf);
    // The NetCDF cube runs band, scan, pixel, while the ENVI image runs scan, band, pixel. The two
    // index formulas further down differ for that reason.
    const std::vector<std::size_t> cube = {kBands, static_cast<std::size_t>(scans), kSamples};
    const std::vector<std::size_t> grid = {static_cast<std::size_t>(scans), kSamples};
    EXPECT_EQ(nc.shape("", "radiance"), cube);
    EXPECT_EQ(nc.shape("", "longitude"), grid);
    const std::vector<float> nc_radiance = nc.values<float>("", "radiance");
    const std::vector<double> nc_lon = nc.values<double>("", "longitude");
    const std::vector<double> nc_lat = nc.values<double>("", "latitude");
    const char *angle_names[4] = {"sensor_zenith", "sensor_azimuth", "solar_zenith",
                                  "solar_azimuth"};
    std::vector<float> nc_angles[4];
    for (int a = 0; a < 4; ++a) nc_angles[a] = nc.values<float>("", angle_names[a]);
    const std::vector<double> nc_time = nc.values<double>("", "time");
    const std::vector<double> nc_altitude = nc.values<double>("", "altitude");
    const std::vector<double> nc_wave = nc.values<double>("", "wavelength");

    // The library's values, read again in the order a host reads them.
    FlightLine line(files);
    for (int b = 0; b < kBands; ++b) EXPECT_TRUE(same_bits(nc_wave[b], line.wavelength(b)));
    // Without a navigation file the positions come from the map grid, and the export gives pixel
    // centres; with one they are the library's own positions.
    const bool on_grid = !c.nav;
    const GridCentres centres(files.hdr, c.aviris);
    long long fills = 0;
    // Starts at scan 0 even when the export starts later, because the reader keeps state from one
    // scan to the next. Reading only the exported scans could give other values than the export
    // got.
    for (int s = 0; s <= last; ++s) {
        line.read(s);
        if (s < c.first_scan) continue;
        // Rows in the exported files count from the first exported scan, not from the start of the
        // flight line.
        const std::size_t row = static_cast<std::size_t>(s - c.first_scan);
        SCOPED_TRACE("scan " + std::to_string(s));
        EXPECT_TRUE(same_bits(nc_time[row], line.time()));
        EXPECT_TRUE(same_bits(nc_altitude[row], line.altitude()));
        for (int p = 0; p < kSamples; ++p) {
            SCOPED_TRACE("pixel " + std::to_string(p));
            for (int b = 0; b < kBands; ++b) {
                const float want = expected_radiance(line.radiance(b, p));
                // Counts band values rather than pixels, so a pixel without data adds 5. The total
                // is checked after the loops.
                fills += want == static_cast<float>(kFill);
                // Row 1, band 2, pixel 3 is value (1 x 5 + 2) x 7 + 3 = 52 of the image.
                EXPECT_TRUE(same_bits(rdn[(row * kBands + b) * kSamples + p], want))
                    << "band " << b;
                // The same value in the cube of all 9 scans is at (2 x 9 + 1) x 7 + 3 = 136.
                EXPECT_TRUE(same_bits(
                    nc_radiance[(static_cast<std::size_t>(b) * scans + row) * kSamples + p], want))
                    << "band " << b;
            }
            // Both images are band interleaved by line like the radiance, with 3 location bands
            // and 11 observation bands.
            auto loc_at = [&](int band) { return loc[(row * 3 + band) * kSamples + p]; };
            auto obs_at = [&](int band) { return obs[(row * 11 + band) * kSamples + p]; };
            if (on_grid) {
                // Map-grid roads: the centre of the grid pixel, half a
                // pixel diagonal (size / sqrt 2) from the library's corner.
                double lon = 0.0;
                double lat = 0.0;
                centres.centre(p, s, &lon, &lat);
                // A millionth of a degree is about 0.11 m on the ground, which leaves room for the
                // rounding of the header's numbers but not for a shift of half a pixel.
                EXPECT_NEAR(loc_at(0), lon, 1e-6);
                EXPECT_NEAR(loc_at(1), lat, 1e-6);
                // Checks the size of the offset independently of its direction. With a 10 m pixel
                // the distance must be 7.07 m, give or take 0.5 m.
                EXPECT_NEAR(metres_between(line.lon(p), line.lat(p), loc_at(0), loc_at(1)),
                            centres.pixel_size() / std::sqrt(2.0), 0.05 * centres.pixel_size());
            } else {
                // No grid is involved here, so nothing is computed and the library's numbers must
                // arrive unchanged.
                EXPECT_TRUE(same_bits(loc_at(0), line.lon(p)));
                EXPECT_TRUE(same_bits(loc_at(1), line.lat(p)));
            }
            EXPECT_EQ(loc_at(2), 0.0);
            EXPECT_TRUE(same_bits(nc_lon[row * kSamples + p], loc_at(0)));
            EXPECT_TRUE(same_bits(nc_lat[row * kSamples + p], loc_at(1)));
            const double senz = expected_angle(line.sensor_zenith(p));
            const double sena = expected_angle(line.sensor_azimuth(p));
            const double solz = expected_angle(line.solar_zenith(p));
            const double sola = expected_angle(line.solar_azimuth(p));
            // The observation image puts each azimuth before its zenith: sensor in bands 1 and 2,
            // sun in bands 3 and 4. The arrays of names and angles in this test go zenith first,
            // so the band numbers do not follow their order.
            EXPECT_TRUE(same_bits(obs_at(1), sena));
            EXPECT_TRUE(same_bits(obs_at(2), senz));
            EXPECT_TRUE(same_bits(obs_at(3), sola));
            EXPECT_TRUE(same_bits(obs_at(4), solz));
            const double angles[4] = {senz, sena, solz, sola};
            for (int a = 0; a < 4; ++a) {
                // The NetCDF angles are read as float32 and widened. The expected values began as
                // float32 too, so the round trip is exact and a bitwise comparison is fair.
                EXPECT_TRUE(
                    same_bits(static_cast<double>(nc_angles[a][row * kSamples + p]), angles[a]))
                    << angle_names[a];
            }
            // Derived bands: the slant range of an aircraft some 6 or 20 km
            // up is its altitude over the zenith cosine to within the
            // Earth's curvature (far below a metre here).
            ASSERT_NE(senz, kFill);
            EXPECT_NEAR(obs_at(0), line.altitude() / std::cos(senz * kPi / 180.0), 1.0);
            // A slanted path cannot be shorter than the vertical one. The small allowance is for
            // rounding when the sensor looks almost straight down.
            EXPECT_GE(obs_at(0), line.altitude() - 1e-6);
            ASSERT_NE(solz, kFill);
            // The phase is computed again from vectors instead of repeating the library's formula,
            // so a mistake in one form would not cancel out.
            EXPECT_NEAR(obs_at(5), phase_from_vectors(senz, sena, solz, sola), 1e-9);
            // Slope and aspect are zero for these lines, so the surface is level and the incidence
            // cosine in band 8 comes down to the cosine of the solar zenith.
            EXPECT_EQ(obs_at(6), 0.0);
            EXPECT_EQ(obs_at(7), 0.0);
            EXPECT_NEAR(obs_at(8), std::cos(solz * kPi / 180.0), 1e-15);
            // Band 9 is the UTC hour of the day as a fraction. The remainder of the time by 86400
            // drops the date: 18:46:13 is 67573 s into the day and gives about 18.770.
            EXPECT_NEAR(obs_at(9), std::fmod(line.time(), 86400.0) / 3600.0, 1e-9);
            // Early October and late September: the Earth is 0.999 to
            // 1.003 AU from the Sun.
            EXPECT_GT(obs_at(10), 0.997);
            EXPECT_LT(obs_at(10), 1.004);
        }
    }
    // The few zero counts of synth, and nothing else, are fill values.
    const bool fill_scan_in = c.first_scan <= ravel_cli::kFillScan && ravel_cli::kFillScan <= last;
    const long long fill_pixels = c.aviris ? ravel_cli::kFillPixels : 1;
    EXPECT_EQ(fills, fill_scan_in ? fill_pixels * kBands : 0);

    // Units, fill values and conventions a reader relies on.
    EXPECT_EQ(nc.text("", "", "Conventions"), "CF-1.10, ACDD-1.3");
    EXPECT_EQ(nc.text("", "", "instrument"), c.aviris ? "AVIRIS" : "PRISM");
    EXPECT_EQ(nc.text("", "", "libravel_version"), RAVEL_VERSION_STRING);
    EXPECT_EQ(nc.text("", "time", "units"), "seconds since 1970-01-01T00:00:00Z");
    EXPECT_EQ(nc.text("", "latitude", "standard_name"), "latitude");
    EXPECT_EQ(nc.text("", "solar_zenith", "standard_name"), "solar_zenith_angle");
    EXPECT_EQ(nc.text("", "radiance", "units"), "uW cm-2 sr-1 nm-1");
    EXPECT_EQ(nc.number("", "radiance", "_FillValue"), kFill);
    const std::string header = ravel_test::read_text(result.rdn + ".hdr");
    // The line break is part of each searched text, so that "lines = 9" cannot be satisfied by a
    // longer number beginning with 9.
    EXPECT_NE(header.find("byte order = 0\n"), std::string::npos);
    EXPECT_NE(header.find("data ignore value = -9999\n"), std::string::npos);
    EXPECT_NE(header.find("wavelength units = Nanometers\n"), std::string::npos);
    EXPECT_NE(header.find("lines = " + std::to_string(scans) + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, ExportTest,
                         ::testing::Values(ExportCase{"AvirisCompanion", true, false, 0, -1},
                                           ExportCase{"AvirisNavigation", true, true, 0, -1},
                                           ExportCase{"Prism", false, false, 0, -1},
                                           // Scans after the fill scan: what the earlier scans
                                           // left in the reader still counts.
                                           ExportCase{"AvirisCompanionScans", true, false, 4, 6},
                                           ExportCase{"PrismOneScan", false, false, 2, 2}),
                         [](const ::testing::TestParamInfo<ExportCase> &param_info) {
                             // The name is appended to the test's name, so each case has to have
                             // one of its own.
                             return param_info.param.name;
                         });

// Checks the export along three lines: against the source images byte by byte, against the library
// read a second time, and for the remaining observation bands the NetCDF variables against the
// ENVI images already verified.
TEST(ExportAvirisNgTest, FilesHoldTheImagesAndTheLibrarysValuesBitForBit) {
    // Wide enough to reach the sea, whose dark short-wave bands the sensor
    // noise takes slightly below 0: real values, exported as they are.
    constexpr int kLines = 9;
    constexpr int kSamples = 60;
    constexpr int kBands = 5;
    // Starting at scan 1 makes the export differ from a plain copy of the images, so a first scan
    // that is ignored shows up at once.
    constexpr int kFirst = 1;
    ravel_test::TempDir dir;
    ravel_cli::SynthResult made;
    std::string error;
    ASSERT_TRUE(write_sample(Sample::kAvirisNg, dir.file("line"), kLines, kSamples, kBands, false,
                             &made, &error))
        << error;
    FlightLineFiles files;
    ASSERT_TRUE(ravel_cli::identify_flight_line(made.header, &files, &error)) << error;
    EXPECT_EQ(ravel_cli::export_name(files), "ang20191002t184613");

    ravel_cli::ExportOptions options;
    options.outdir = dir.file("out");
    // The end is left at its default, which runs to the last scan; the size checks below expect
    // kLines - kFirst = 8 scans.
    options.first_scan = kFirst;
    ravel_cli::ExportResult result;
    std::FILE *report = std::tmpfile();
    ASSERT_EQ(ravel_cli::export_command(files, options, report, &result), 0);
    std::fclose(report);
    ASSERT_EQ(result.files.size(), 8u);
    constexpr int kScans = kLines - kFirst;

    // The ENVI files are the flight line's own images from scan kFirst on,
    // byte for byte: radiance as stored, the location and observation
    // bands as the files hold them (synth writes float32-valued angles, so
    // the reader's float32 angles lose nothing), fill values -9999 both.
    const std::string stem = made.header.substr(0, made.header.size() - std::strlen("_img.hdr"));
    const std::vector<float> rdn_in = read_values<float>(made.image);
    const std::vector<double> loc_in = read_values<double>(stem + "_loc");
    const std::vector<double> obs_in = read_values<double>(stem + "_obs");
    const std::vector<float> rdn = read_values<float>(result.rdn);
    const std::vector<double> loc = read_values<double>(result.loc);
    const std::vector<double> obs = read_values<double>(result.obs);
    ASSERT_EQ(rdn.size(), static_cast<std::size_t>(kScans) * kBands * kSamples);
    ASSERT_EQ(loc.size(), static_cast<std::size_t>(kScans) * 3 * kSamples);
    ASSERT_EQ(obs.size(), static_cast<std::size_t>(kScans) * 11 * kSamples);
    // The offset of the first exported scan in the source: 1 x 5 x 60 = 300 radiances here, and in
    // the same way 180 location values and 660 observation values.
    const std::size_t skip_rdn = static_cast<std::size_t>(kFirst) * kBands * kSamples;
    for (std::size_t i = 0; i < rdn.size(); ++i) {
        // ASSERT leaves the test at the first difference. A misplaced offset would otherwise
        // report thousands of values.
        ASSERT_TRUE(same_bits(rdn[i], rdn_in[skip_rdn + i])) << "radiance value " << i;
    }
    for (std::size_t i = 0; i < loc.size(); ++i) {
        ASSERT_TRUE(same_bits(loc[i], loc_in[kFirst * 3 * kSamples + i])) << "location " << i;
    }
    for (std::size_t i = 0; i < obs.size(); ++i) {
        ASSERT_TRUE(same_bits(obs[i], obs_in[kFirst * 11 * kSamples + i])) << "observation " << i;
    }

    NetcdfReader nc(result.netcdf);
    const std::vector<float> nc_radiance = nc.values<float>("", "radiance");
    const std::vector<double> nc_lon = nc.values<double>("", "longitude");
    const std::vector<double> nc_lat = nc.values<double>("", "latitude");
    const char *angle_names[4] = {"sensor_zenith", "sensor_azimuth", "solar_zenith",
                                  "solar_azimuth"};
    std::vector<float> nc_angles[4];
    for (int a = 0; a < 4; ++a) nc_angles[a] = nc.values<float>("", angle_names[a]);
    const std::vector<double> nc_time = nc.values<double>("", "time");
    const std::vector<double> nc_altitude = nc.values<double>("", "altitude");
    const std::vector<double> nc_gain = nc.values<double>("", "gain");
    // The loops below index the cube with offsets worked out from the constants, so its size is
    // settled first.
    ASSERT_EQ(nc_radiance.size(), rdn.size());
    ASSERT_EQ(nc_time.size(), static_cast<std::size_t>(kScans));

    // The library's values, read again.
    FlightLine line(files);
    long long negative = 0;
    long long fills = 0;
    // The images already hold calibrated radiance, so there is no gain to apply and the variable
    // is 1 in every band.
    for (int b = 0; b < kBands; ++b) EXPECT_EQ(nc_gain[b], 1.0);
    // Scans before the first exported one are read and dropped, so that the reader passes through
    // the same states as during the export.
    for (int s = 0; s < kLines; ++s) {
        line.read(s);
        if (s < kFirst) continue;
        const std::size_t row = static_cast<std::size_t>(s - kFirst);
        SCOPED_TRACE("scan " + std::to_string(s));
        EXPECT_TRUE(same_bits(nc_time[row], line.time()));
        EXPECT_TRUE(same_bits(nc_altitude[row], line.altitude()));
        for (int p = 0; p < kSamples; ++p) {
            SCOPED_TRACE("pixel " + std::to_string(p));
            for (int b = 0; b < kBands; ++b) {
                const float want = expected_radiance(line.radiance(b, p));
                // Counts values below zero that are real measurements; the fill value is negative
                // too and has to be left out.
                negative += want < 0.0f && want != static_cast<float>(kFill);
                fills += want == static_cast<float>(kFill);
                EXPECT_TRUE(same_bits(rdn[(row * kBands + b) * kSamples + p], want));
                EXPECT_TRUE(same_bits(
                    nc_radiance[(static_cast<std::size_t>(b) * kScans + row) * kSamples + p],
                    want));
            }
            const std::size_t cell = row * kSamples + p;
            // A missing longitude marks the whole position as missing, so the latitude is expected
            // to be fill as well.
            const bool located = line.lon(p) != kFill;
            EXPECT_TRUE(same_bits(loc[(row * 3) * kSamples + p], located ? line.lon(p) : kFill));
            EXPECT_TRUE(same_bits(nc_lon[cell], located ? line.lon(p) : kFill));
            EXPECT_TRUE(same_bits(nc_lat[cell], located ? line.lat(p) : kFill));
            const float angles[4] = {line.sensor_zenith(p), line.sensor_azimuth(p),
                                     line.solar_zenith(p), line.solar_azimuth(p)};
            // Maps the order of the angles array, zenith first, to the observation bands: sensor
            // zenith is band 2, sensor azimuth 1, solar zenith 4 and solar azimuth 3.
            const int obs_band[4] = {2, 1, 4, 3};
            for (int a = 0; a < 4; ++a) {
                // Narrowing back to float32 is exact, because the expected value is either a
                // widened float32 or -9999.
                EXPECT_TRUE(
                    same_bits(nc_angles[a][cell], static_cast<float>(expected_angle(angles[a]))))
                    << angle_names[a];
                EXPECT_TRUE(same_bits(obs[(row * 11 + obs_band[a]) * kSamples + p],
                                      expected_angle(angles[a])))
                    << angle_names[a];
            }
        }
    }
    // The bands beside the angles, in the NetCDF file as in the ENVI files.
    const struct {
        const char *name;
        const std::vector<double> *image;
        int bands;
        int band;
    } own[] = {{"elevation", &loc, 3, 2},    {"path_length", &obs, 11, 0},
               {"solar_phase", &obs, 11, 5}, {"slope", &obs, 11, 6},
               {"aspect", &obs, 11, 7},      {"cosine_i", &obs, 11, 8}};
    for (const auto &variable : own) {
        const std::vector<double> values = nc.values<double>("", variable.name);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kScans) * kSamples) << variable.name;
        for (std::size_t row = 0; row < static_cast<std::size_t>(kScans); ++row) {
            for (std::size_t p = 0; p < kSamples; ++p) {
                // Row 2 and pixel 4 of the phase are value 2 x 60 + 4 = 124 in NetCDF and (2 x 11
                // + 5) x 60 + 4 = 1624 in the observation image.
                EXPECT_TRUE(same_bits(
                    values[row * kSamples + p],
                    (*variable.image)[(row * variable.bands + variable.band) * kSamples + p]))
                    << variable.name << " scan " << row + kFirst << " pixel " << p;
            }
        }
    }
    // Without a negative value in the sample the checks above would say nothing about whether such
    // values survive.
    EXPECT_GT(negative, 0) << "no negative radiance reached the export";
    EXPECT_EQ(fills, static_cast<long long>(ravel_cli::kFillPixels) * kBands);

    EXPECT_EQ(nc.text("", "", "instrument"), "AVIRIS-NG");
    EXPECT_EQ(nc.text("", "", "gain_source"), "none (calibrated radiance)");
    EXPECT_EQ(nc.text("", "", "geometry_road"), "location and observation files");
    EXPECT_EQ(nc.number("", "radiance", "_FillValue"), kFill);
    int where = -1, var = -1;
    ASSERT_TRUE(nc.locate("", "radiance", &where, &var));
    // Null pointers for type and length make this a plain question of whether the attribute
    // exists, and the expected answer is an error.
    EXPECT_NE(nc_inq_att(where, var, "valid_min", nullptr, nullptr), NC_NOERR)
        << "a valid_min of 0 would mask the negative radiances";
    const std::string header = ravel_test::read_text(result.rdn + ".hdr");
    EXPECT_NE(header.find("no gains"), std::string::npos) << header;
    const std::string obs_header = ravel_test::read_text(result.obs + ".hdr");
    EXPECT_NE(obs_header.find("own observation image"), std::string::npos) << obs_header;
}

// Keeps the images as synth wrote them in memory, rewrites the files in another layout with
// another fill value, and expects the export to equal the originals. The reader must therefore
// take both properties from each image's header.
TEST(ExportAvirisNgTest, InterleaveAndIgnoreValueOfTheImagesAreTheHeaders) {
    // The observation image band interleaved by pixel and the location
    // image with a "data ignore value" of its own: the export is the same
    // band-interleaved -9999-filled file as for the images synth wrote.
    constexpr int kLines = 4;
    constexpr int kSamples = 8;
    ravel_test::TempDir dir;
    ravel_cli::SynthResult made;
    std::string error;
    ASSERT_TRUE(
        write_sample(Sample::kAvirisNg, dir.path(), kLines, kSamples, 2, false, &made, &error))
        << error;
    const std::string stem = made.header.substr(0, made.header.size() - std::strlen("_img.hdr"));
    // Read before the files are overwritten below, since these arrays are the expected result.
    const std::vector<double> loc_bil = read_values<double>(stem + "_loc");
    const std::vector<double> obs_bil = read_values<double>(stem + "_obs");

    std::vector<double> obs_bip(obs_bil.size());
    for (int s = 0; s < kLines; ++s) {
        for (int b = 0; b < 11; ++b) {
            for (int p = 0; p < kSamples; ++p) {
                // With 8 samples, scan 1, band 2, pixel 3 moves from (1 x 11 + 2) x 8 + 3 = 107 to
                // (1 x 8 + 3) x 11 + 2 = 123.
                obs_bip[(static_cast<std::size_t>(s) * kSamples + p) * 11 + b] =
                    obs_bil[(static_cast<std::size_t>(s) * 11 + b) * kSamples + p];
            }
        }
    }
    // Data and header have to change together, or the header would describe a layout the file does
    // not have.
    ravel_test::write_values(stem + "_obs", obs_bip);
    std::string header = ravel_test::read_text(stem + "_obs.hdr");
    const std::size_t at = header.find("interleave = bil");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "interleave = bil", so exactly that entry is replaced and the rest of
    // the header stays as it was.
    header.replace(at, 16, "interleave = bip");
    ravel_test::write_text(stem + "_obs.hdr", header);

    std::vector<double> loc_other = loc_bil;
    long long fills = 0;
    for (double &value : loc_other) {
        if (value == kFill) {
            // The header below says -1e30, which parses to this same double, so the fill test in
            // the reader can match it exactly.
            value = -1.0e30;
            ++fills;
        }
    }
    // With no fill value in the location image the changed ignore value would never be used and
    // the test would prove nothing.
    ASSERT_GT(fills, 0);
    ravel_test::write_values(stem + "_loc", loc_other);
    header = ravel_test::read_text(stem + "_loc.hdr");
    const std::size_t ignore = header.find("data ignore value = -9999");
    ASSERT_NE(ignore, std::string::npos);
    // Both the old and the new entry are 25 characters long.
    header.replace(ignore, 25, "data ignore value = -1e30");
    ravel_test::write_text(stem + "_loc.hdr", header);

    FlightLineFiles files;
    ASSERT_TRUE(ravel_cli::identify_flight_line(made.header, &files, &error)) << error;
    ravel_cli::ExportOptions options;
    options.outdir = dir.file("out");
    options.format = ravel_cli::ExportFormat::kEnvi;
    ravel_cli::ExportResult result;
    std::FILE *report = std::tmpfile();
    ASSERT_EQ(ravel_cli::export_command(files, options, report, &result), 0);
    std::fclose(report);
    const std::vector<double> loc = read_values<double>(result.loc);
    const std::vector<double> obs = read_values<double>(result.obs);
    // All scans are exported, so the sizes equal those of the untouched images and the indices
    // correspond one to one.
    ASSERT_EQ(loc.size(), loc_bil.size());
    ASSERT_EQ(obs.size(), obs_bil.size());
    for (std::size_t i = 0; i < loc.size(); ++i) {
        EXPECT_TRUE(same_bits(loc[i], loc_bil[i])) << "location value " << i;
    }
    for (std::size_t i = 0; i < obs.size(); ++i) {
        EXPECT_TRUE(same_bits(obs[i], obs_bil[i])) << "observation value " << i;
    }
}

TEST(ExportFillTest, ValuesThatNeedAMissingAngleAreFillValues) {
    // A whole scan line of the observation file without sensor zenith: the
    // reader has no angle of that row to fill it from, and every band that
    // needs it is -9999 in the export, never a number made from a fill.
    constexpr int kLines = 5;
    constexpr int kSamples = 6;
    ravel_test::TempDir dir;
    ravel_cli::SynthResult made;
    std::string error;
    ASSERT_TRUE(
        write_sample(Sample::kAviris, dir.path(), kLines, kSamples, 3, false, &made, &error))
        << error;
    const std::string obs_file = dir.file("f190925t01p00r07rdn_e_obs_ort");
    std::vector<float> observation = read_values<float>(obs_file);
    // The AVIRIS observation file has 10 bands, one fewer than the exported image's 11, so its
    // index formula must not be mixed up with the one used further down.
    ASSERT_EQ(observation.size(), static_cast<std::size_t>(kLines) * 10 * kSamples);
    // Band 2 of scan 0 is the sensor zenith and takes values 12 to 17 of the file.
    for (int p = 0; p < kSamples; ++p) observation[2 * kSamples + p] = -9999.0f;  // scan 0
    ravel_test::write_values(obs_file, observation);

    FlightLineFiles files;
    // Comes after the file has been rewritten, so that the export sees the row without angles.
    ASSERT_TRUE(ravel_cli::identify_flight_line(made.process_header, &files, &error)) << error;
    ravel_cli::ExportOptions options;
    options.outdir = dir.file("out");
    ravel_cli::ExportResult result;
    std::FILE *report = std::tmpfile();
    ASSERT_EQ(ravel_cli::export_command(files, options, report, &result), 0);
    std::fclose(report);
    const std::vector<double> obs = read_values<double>(result.obs);
    NetcdfReader nc(result.netcdf);
    const std::vector<float> nc_senz = nc.values<float>("", "sensor_zenith");

    // The export's own values are checked against each other: a second
    // open in this process would fill the row from what the first left in
    // the reader's state, which is kept across flight lines.
    long long missing = 0;
    for (int s = 0; s < kLines; ++s) {
        for (int p = 0; p < kSamples; ++p) {
            auto obs_at = [&](int band) {
                return obs[(static_cast<std::size_t>(s) * 11 + band) * kSamples + p];
            };
            // The exported sensor zenith decides what is expected of the others: path length and
            // phase must be fill exactly where it is fill, and nowhere else.
            const bool gone = obs_at(2) == kFill;
            missing += gone ? 1 : 0;
            EXPECT_EQ(obs_at(0) == kFill, gone) << "path length, scan " << s << " pixel " << p;
            EXPECT_EQ(obs_at(5) == kFill, gone) << "phase, scan " << s << " pixel " << p;
            EXPECT_EQ(static_cast<double>(nc_senz[static_cast<std::size_t>(s) * kSamples + p]),
                      obs_at(2));
            // What needs only the sun stays.
            EXPECT_NE(obs_at(4), kFill);
            EXPECT_NE(obs_at(8), kFill);
        }
    }
    // If the reader had found a substitute for each pixel, the comparisons above would hold
    // without a single fill value having been tested.
    EXPECT_GT(missing, 0) << "the reader filled the whole row";
}

// ---- NetCDF: the chunks written directly and netCDF's own write --------

// Every variable of the two files, value by value and bit for bit, and the
// attributes that do not carry the time of the export.
TEST(ExportNetcdfTest, DirectChunksHoldWhatNetcdfWritesItself) {
    // 70 scans make chunks of 32, 32 and a short 6; 37 bands chunks of 7
    // bands, the last short of 2.
    constexpr int kLines = 70;
    constexpr int kSamples = 13;
    constexpr int kBands = 37;
    // The three sensors differ in their geometry and therefore in the variables written, so each
    // is compared on its own.
    for (const Sample sample : {Sample::kAviris, Sample::kPrism, Sample::kAvirisNg}) {
        ravel_test::TempDir dir;
        ravel_cli::SynthResult made;
        std::string error;
        ASSERT_TRUE(
            write_sample(sample, dir.file("line"), kLines, kSamples, kBands, false, &made, &error))
            << error;
        FlightLineFiles files;
        ASSERT_TRUE(ravel_cli::identify_flight_line(
            sample == Sample::kAviris ? made.process_header : made.header, &files, &error))
            << error;
        std::string paths[2];
        // The same input is exported twice into separate folders. Index 0 is the file with
        // directly written chunks, index 1 the one written through netCDF alone.
        for (int plain = 0; plain < 2; ++plain) {
            ravel_cli::ExportOptions options;
            options.outdir = dir.file(plain != 0 ? "plain" : "direct");
            options.format = ravel_cli::ExportFormat::kNetcdf;
            options.plain_netcdf = plain != 0;
            ravel_cli::ExportResult result;
            std::FILE *report = std::tmpfile();
            ASSERT_EQ(ravel_cli::export_command(files, options, report, &result), 0);
            std::fclose(report);
            paths[plain] = result.netcdf;
        }
        NetcdfReader direct(paths[0]);
        NetcdfReader plain(paths[1]);
        // Radiance chunks serve a band's read (at most a fifth of the file)
        // and a scan's (a chunk of scans, all pixels).
        int radiance = -1;
        // The reader's helpers do not cover chunking, so the netCDF calls are made on its id
        // directly.
        ASSERT_EQ(nc_inq_varid(direct.id, "radiance", &radiance), NC_NOERR);
        int storage = -1;
        std::size_t chunks[3] = {0, 0, 0};
        ASSERT_EQ(nc_inq_var_chunking(direct.id, radiance, &storage, chunks), NC_NOERR);
        EXPECT_EQ(storage, NC_CHUNKED);
        // With 37 bands a chunk may hold at most 7, since 7 x 5 = 35 fits and 8 x 5 = 40 does not.
        EXPECT_LE(chunks[0] * 5, static_cast<std::size_t>(kBands));
        EXPECT_GE(chunks[0], 1u);
        EXPECT_GE(chunks[1], 16u);
        EXPECT_LE(chunks[1], 64u);
        EXPECT_EQ(chunks[2], static_cast<std::size_t>(kSamples));
        int nvars = 0;
        ASSERT_EQ(nc_inq_nvars(plain.id, &nvars), NC_NOERR);
        int direct_nvars = 0;
        ASSERT_EQ(nc_inq_nvars(direct.id, &direct_nvars), NC_NOERR);
        // From here on the variable number v is used for both files. Values are looked up by name,
        // but filters and attributes go by number, so the two files must define their variables in
        // the same order.
        ASSERT_EQ(direct_nvars, nvars);
        // Guards against two files that agree because both are nearly empty.
        ASSERT_GE(nvars, 12);
        for (int v = 0; v < nvars; ++v) {
            char name[NC_MAX_NAME + 1] = {};
            nc_type type = NC_NAT;
            ASSERT_EQ(nc_inq_varname(plain.id, v, name), NC_NOERR);
            ASSERT_EQ(nc_inq_vartype(plain.id, v, &type), NC_NOERR);
            SCOPED_TRACE(name);
            EXPECT_EQ(direct.shape("", name), plain.shape("", name));
            // float32 variables are read as float32 to keep their bits. For all other types netCDF
            // delivers doubles.
            if (type == NC_FLOAT) {
                const std::vector<float> a = direct.values<float>("", name);
                const std::vector<float> b = plain.values<float>("", name);
                ASSERT_EQ(a.size(), b.size());
                std::size_t differ = 0;
                // Differences are counted and reported once per variable. The radiance alone has
                // 70 x 13 x 37 = 33670 values, too many for a message each.
                for (std::size_t i = 0; i < a.size(); ++i) differ += same_bits(a[i], b[i]) ? 0 : 1;
                EXPECT_EQ(differ, 0u);
            } else {
                const std::vector<double> a = direct.values<double>("", name);
                const std::vector<double> b = plain.values<double>("", name);
                ASSERT_EQ(a.size(), b.size());
                std::size_t differ = 0;
                for (std::size_t i = 0; i < a.size(); ++i) differ += same_bits(a[i], b[i]) ? 0 : 1;
                EXPECT_EQ(differ, 0u);
            }
            // The same filters: a stock reader decodes the direct chunks.
            int shuffle[2] = {0, 0}, deflate[2] = {0, 0}, level[2] = {0, 0};
            nc_inq_var_deflate(direct.id, v, &shuffle[0], &deflate[0], &level[0]);
            nc_inq_var_deflate(plain.id, v, &shuffle[1], &deflate[1], &level[1]);
            EXPECT_EQ(shuffle[0], shuffle[1]);
            EXPECT_EQ(deflate[0], deflate[1]);
            EXPECT_EQ(level[0], level[1]);
            // These three are short lists with one value per band, and the test does not ask for
            // them to be compressed. Their filter settings must still agree between the two files.
            if (std::string(name) != "wavelength" && std::string(name) != "fwhm" &&
                std::string(name) != "gain") {
                EXPECT_EQ(deflate[0], 1);
            }
            int natts = 0;
            nc_inq_varnatts(plain.id, v, &natts);
            for (int a = 0; a < natts; ++a) {
                char attribute[NC_MAX_NAME + 1] = {};
                nc_inq_attname(plain.id, v, a, attribute);
                std::size_t length[2] = {0, 0};
                nc_type kind[2] = {NC_NAT, NC_NAT};
                // Only type and length are compared here, not the contents, so attributes of the
                // same form with different text still pass.
                ASSERT_EQ(nc_inq_att(direct.id, v, attribute, &kind[0], &length[0]), NC_NOERR)
                    << attribute;
                nc_inq_att(plain.id, v, attribute, &kind[1], &length[1]);
                EXPECT_EQ(kind[0], kind[1]) << attribute;
                EXPECT_EQ(length[0], length[1]) << attribute;
            }
        }
        // Checks that the global attributes exist in the direct file. Their values are left alone,
        // except for the end time compared below.
        for (const char *global : {"time_coverage_start", "geospatial_lat_min", "pixel_convention",
                                   "instrument", "keywords"}) {
            std::size_t length = 0;
            EXPECT_EQ(nc_inq_attlen(direct.id, NC_GLOBAL, global, &length), NC_NOERR) << global;
        }
        EXPECT_EQ(direct.text("", "", "time_coverage_end"),
                  plain.text("", "", "time_coverage_end"));
    }
}

TEST(ExportNetcdfTest, ShuffleIsHdf5sByteOrder) {
    // Three float32 values: the first bytes of all three, then the second...
    const unsigned char in[13] = {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24, 99};
    unsigned char out[13] = {};
    ravel_cli::shuffle_bytes(in, sizeof in, 4, out);
    const unsigned char want[13] = {1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24, 99};
    EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
}

// ---- Nothing half-written: failed, stopped and repeated exports ---------

// Every file of a folder (hidden ones too) with its contents.
std::map<std::string, std::string> folder_contents(const std::string &folder) {
    // Keyed by file name, so two snapshots can be compared with == and any added, lost or changed
    // file shows.
    std::map<std::string, std::string> contents;
    std::error_code code;
    // With the error code, a folder that does not exist or cannot be opened gives an empty map
    // instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator(folder, code)) {
        contents[entry.path().filename().string()] = ravel_test::read_text(entry.path().string());
    }
    return contents;
}

// The outcome of one run. Exactly one of status and signal_number tells how it ended: after a
// normal exit the signal is 0, after a fatal signal the status is -1.
struct ToolRun {
    int status = -1;        // exit status, or -1 when a signal ended it
    int signal_number = 0;  // the signal that ended it
    std::string err;
};

// How the tool is started: a file-size limit, as the user nobody, and a
// signal sent once the export's first staged file appears.
struct Launch {
    // The defaults describe an ordinary run, so an empty initialiser starts the tool without any
    // restriction.
    rlim_t file_size_limit = RLIM_INFINITY;
    bool as_nobody = false;
    int signal_mid_export = 0;
};

// Starts the real tool in a child process, waits for it and returns how it ended with what it
// wrote to standard error. The error text goes to one file in dir that each run truncates, so it
// has to be read before the next run.
ToolRun run_tool(const std::vector<std::string> &arguments, const ravel_test::TempDir &dir,
                 const std::string &outdir, const Launch &launch) {
    const std::string err = dir.file("tool.err");
    std::vector<std::string> words = {RAVEL_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers refer to the strings inside words, so words must be complete before this loop;
    // adding to it later could move them. The closing null pointer is how execv finds the end.
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The argument list and the file name are made before the fork, which leaves the child little
    // more than system calls before it becomes the tool.
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened while the process still has its first user, so the tool can report errors as
        // nobody without being allowed to write into the folder.
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        // The default action of SIGXFSZ ends the process at the size limit. An ignored signal
        // stays ignored across execv, so the write fails with an error instead, and the tool gets
        // the chance to report it and clean up.
        signal(SIGXFSZ, SIG_IGN);
        // The limit covers every regular file the child writes, including the one that takes its
        // standard error, so even the smallest limit must leave room for the message.
        const struct rlimit limit = {launch.file_size_limit, launch.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (launch.as_nobody && geteuid() == 0) {
            // The group is changed first, because after setuid the process no longer has the right
            // to do so. Without root the step is skipped and the tool runs as the current user.
            // Exit code 99 marks a failure here, 98 a tool that could not be started.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        }
        execv(RAVEL_TOOL_PATH, argv.data());
        _exit(98);
    }
    ToolRun run;
    if (launch.signal_mid_export != 0) {
        // Wait for a staged file, then stop the export.
        for (int tries = 0; tries < 20000; ++tries) {
            bool staged = false;
            std::error_code code;
            for (const auto &entry : std::filesystem::directory_iterator(outdir, code)) {
                staged = staged ||
                         entry.path().filename().string().find(".partial-") != std::string::npos;
            }
            if (staged) break;
            usleep(500);
        }
        // Even if the tool has already finished, its process id stays reserved until waitpid
        // below, so the signal cannot reach another process.
        kill(pid, launch.signal_mid_export);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.err = ravel_test::read_text(err);
    return run;
}

// Runs the tool itself on a larger flight line, once for each export format; the parameter is the
// word given to --format.
class ExportSafetyTest : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        std::string error;
        // Large enough that a write limit or a signal hits the export while it is under way: the
        // radiance alone is 4000 x 40 x 24 float32 values, about 15 MB uncompressed, against a
        // largest limit of 3 MB.
        ASSERT_TRUE(
            write_sample(Sample::kAviris, lines_.path(), 4000, 40, 24, false, &made_, &error))
            << error;
        // Another user (nobody) reads the flight line for the read-only case.
        chmod(lines_.path().c_str(), 0755);
        chmod(work_.path().c_str(), 0755);
    }
    // Builds the command line without the program's name, which run_tool puts in front. A null
    // scans leaves the option out, and the whole line is exported.
    std::vector<std::string> export_words(const std::string &outdir, bool overwrite,
                                          const char *scans = nullptr) const {
        std::vector<std::string> words = {"-q",   "export",   made_.process_header,
                                          outdir, "--format", GetParam()};
        if (overwrite) words.emplace_back("--overwrite");
        if (scans != nullptr) {
            words.emplace_back("--scans");
            words.emplace_back(scans);
        }
        return words;
    }
    // Input and output live in separate folders. The error file of run_tool also goes into work_,
    // beside the export folder and not inside it, so it never appears in the listings that are
    // compared.
    ravel_test::TempDir lines_;
    ravel_test::TempDir work_;
    ravel_cli::SynthResult made_;
};

// Makes one small export, then runs a series of exports into the same folder that must all fail,
// comparing the folder with its first state after each. Last it checks that a permitted overwrite
// does replace everything.
TEST_P(ExportSafetyTest, FailedStoppedAndRefusedExportsLeaveTheEarlierOneWhole) {
    const std::string outdir = work_.file("out");
    // The earlier, complete export: a few scans.
    ToolRun first = run_tool(export_words(outdir, false, "0:40"), work_, outdir, {});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::map<std::string, std::string> earlier = folder_contents(outdir);
    // An empty folder would equal itself after every failure and prove nothing.
    ASSERT_GE(earlier.size(), 1u);

    struct Case {
        const char *name;
        Launch launch;
        bool overwrite;
        int status;
        const char *message;
    };
    // Status 2 is the refusal, 1 a failed write, and a stopped export returns 128 plus the signal
    // number: 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15. The tool has to catch
    // the signal and exit by itself, since a process killed by one would give -1 here.
    const Case cases[] = {
        {"without --overwrite", {}, false, 2, "already holds an export: "},
        {"file-size limit 1 KB", {1024, false, 0}, true, 1, "ravel export: cannot write "},
        {"file-size limit 300 KB", {300 * 1024, false, 0}, true, 1, "ravel export: cannot write "},
        {"file-size limit 3 MB",
         {3 * 1024 * 1024, false, 0},
         true,
         1,
         "ravel export: cannot write "},
        {"SIGINT mid-export", {RLIM_INFINITY, false, SIGINT}, true, 130, "stopped by SIGINT"},
        {"SIGTERM mid-export", {RLIM_INFINITY, false, SIGTERM}, true, 143, "stopped by SIGTERM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same folder, so whatever one of them left behind would also be seen by
        // those after it.
        const ToolRun run = run_tool(export_words(outdir, c.overwrite), work_, outdir, c.launch);
        EXPECT_EQ(run.status, c.status) << run.err << " signal " << run.signal_number;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // This is the heading of the error stack HDF5 prints by itself; the user should see the
        // tool's message alone.
        EXPECT_EQ(run.err.find("HDF5-DIAG"), std::string::npos) << run.err;
        const std::map<std::string, std::string> now = folder_contents(outdir);
        // The listing takes in hidden and staged files, so a leftover changes the count even when
        // the earlier files are intact.
        EXPECT_EQ(now.size(), earlier.size());
        EXPECT_TRUE(now == earlier) << "the earlier export changed";
    }
    // The refusal names the files.
    const ToolRun refused = run_tool(export_words(outdir, false), work_, outdir, {});
    // The user must be able to see from the message which files stand in the way.
    for (const auto &[name, contents] : earlier) {
        EXPECT_NE(refused.err.find(name), std::string::npos) << name << "\n" << refused.err;
    }
    // With --overwrite the new export replaces it whole.
    const ToolRun replaced = run_tool(export_words(outdir, true), work_, outdir, {});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    const std::map<std::string, std::string> after = folder_contents(outdir);
    EXPECT_EQ(after.size(), earlier.size());
    for (const auto &[name, contents] : after) {
        // The first export held only scans 0 to 40 and this one holds the whole line, so equal
        // contents would mean a file was not replaced. at() throws on a name the earlier export
        // did not have, which also fails the test.
        EXPECT_NE(earlier.at(name), contents) << name;
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
    }
}

// There is no earlier export here, so the only acceptable state after a failure is an empty
// folder. The last case fails because the folder cannot be written to, not because of a size
// limit.
TEST_P(ExportSafetyTest, FailingWritesIntoAFreshFolderLeaveNothing) {
    struct Case {
        const char *name;
        Launch launch;
    };
    const Case cases[] = {
        {"file-size limit 1 KB", {1024, false, 0}},
        {"file-size limit 3 MB", {3 * 1024 * 1024, false, 0}},
        {"read-only folder", {RLIM_INFINITY, true, 0}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, so that what one leaves cannot make the next one
        // fail or pass.
        const std::string outdir = work_.file("fresh" + std::to_string(n++));
        // Mode 0555 takes away the right to create files. Root is not bound by it, which is why
        // that case also runs the tool as nobody.
        ASSERT_EQ(mkdir(outdir.c_str(), c.launch.as_nobody ? 0555 : 0755), 0);
        const ToolRun run = run_tool(export_words(outdir, false), work_, outdir, c.launch);
        EXPECT_EQ(run.status, 1) << run.err << " signal " << run.signal_number;
        EXPECT_NE(run.err.find("ravel export: cannot write "), std::string::npos) << run.err;
        EXPECT_TRUE(folder_contents(outdir).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportSafetyTest, ::testing::Values("envi", "netcdf"));

TEST(ExportBandsTest, PathLengthFollowsTheCurvedEarth) {
    // Straight down the path is the altitude; toward the horizon a sphere
    // of about 6371 km makes it shorter than altitude / cos(zenith).
    EXPECT_NEAR(ravel_cli::path_length(20000.0, 0.0, 36.7), 20000.0, 1e-6);
    // On a flat Earth the path at 80 degrees would be 20000 / 0.1736, about 115.2 km. The curved
    // one is some 5 percent shorter, near 110 km, so it falls between the two bounds.
    const double flat = 20000.0 / std::cos(80.0 * kPi / 180.0);
    const double curved = ravel_cli::path_length(20000.0, 80.0, 36.7);
    EXPECT_LT(curved, flat);
    EXPECT_GT(curved, 0.9 * flat);
    // The sensor on the horizon: sqrt(2 R h + h^2).
    const double horizon = ravel_cli::path_length(20000.0, 90.0, 0.0);
    // Evaluates to about 504.8 km. Leaving out the h squared term changes the result by roughly
    // 400 m, which the tolerance of 1 km covers together with a slightly different Earth radius.
    EXPECT_NEAR(horizon, std::sqrt(2.0 * 6371000.0 * 20000.0), 1000.0);
}

TEST(ExportBandsTest, PhaseOfOpposedAndEqualDirections) {
    // The arguments are sensor zenith and azimuth, then solar zenith and azimuth. Equal directions
    // give 0; two directions 30 degrees off the vertical on opposite sides are 60 apart; and from
    // straight up the phase is the other zenith angle, whatever the azimuth.
    EXPECT_NEAR(ravel_cli::phase_angle(30.0, 90.0, 30.0, 90.0), 0.0, 1e-6);
    EXPECT_NEAR(ravel_cli::phase_angle(30.0, 90.0, 30.0, 270.0), 60.0, 1e-9);
    EXPECT_NEAR(ravel_cli::phase_angle(0.0, 0.0, 45.0, 123.0), 45.0, 1e-9);
}

// A line in sensor geometry has no map grid: no grid mapping, no x and y.
TEST(ExportSensorGeometryTest, NoGridMapping) {
    ravel_test::TempDir dir;
    ravel_cli::SynthResult made;
    std::string error;
    ASSERT_TRUE(write_sample(Sample::kAvirisNg, dir.file("line"), 4, 6, 3, false, &made, &error))
        << error;
    FlightLineFiles files;
    ASSERT_TRUE(ravel_cli::identify_flight_line(made.header, &files, &error)) << error;
    ravel_cli::ExportOptions options;
    options.outdir = dir.file("out");
    ravel_cli::ExportResult result;
    std::FILE *report = std::tmpfile();
    ASSERT_EQ(ravel_cli::export_command(files, options, report, &result), 0);
    std::fclose(report);
    NetcdfReader nc(result.netcdf);
    int where = -1;
    int var = -1;
    // locate reports a missing variable by returning false, without recording a failure, which
    // makes it usable for checking absence.
    for (const char *name : {"transverse_mercator", "x", "y"}) {
        EXPECT_FALSE(nc.locate("", name, &where, &var)) << name;
    }
    // text() gives an empty string for an attribute that does not exist, so this asks for the
    // absence of a grid mapping.
    EXPECT_EQ(nc.text("", "radiance", "grid_mapping"), "");
    EXPECT_EQ(nc.text("", "radiance", "coordinates"), "time longitude latitude");
    for (const std::string *header : {&result.rdn, &result.obs}) {
        EXPECT_EQ(ravel_test::read_text(*header + ".hdr").find("map info"), std::string::npos);
    }
}

TEST(ExportNameTest, StemOfTheHeader) {
    FlightLineFiles files;
    // Only the header's name is used, so the file need not exist. The folder goes, and so does
    // everything from "rdn" on, along with an underscore before it; the two names cover both
    // spellings.
    files.hdr = "/data/f190925t01p00r07rdn_e_sc01_ort_img.hdr";
    EXPECT_EQ(ravel_cli::export_name(files), "f190925t01p00r07");
    files.hdr = "prm20191002t201438_rdn_ort.hdr";
    EXPECT_EQ(ravel_cli::export_name(files), "prm20191002t201438");
}

// An orthorectified AVIRIS-NG line on a rotated map grid, written by synth
// into dir; false with the writer's message in *error.
bool write_grid_line(const std::string &dir, FlightLineFiles *files, std::string *error) {
    ravel_cli::SynthOptions options;
    options.dir = dir;
    options.lines = 12;
    options.samples = 10;
    options.bands = 3;
    // This option is what puts the line on a map grid; the other AVIRIS-NG lines in these tests
    // are written without it.
    options.grid = true;
    ravel_cli::SynthResult made;
    // The second step runs only if the first succeeded, so *error holds the message of the step
    // that failed.
    return ravel_cli::synth_aviris_ng(options, &made, error) &&
           ravel_cli::identify_flight_line(made.header, files, error);
}

// What gdaltransform makes of pixel positions (x, y, in GDAL's pixel
// coordinates) of an image, in longitude and latitude; empty when it fails.
std::vector<std::pair<double, double>> gdal_positions(
    const ravel_test::TempDir &dir, const std::string &image,
    const std::vector<std::pair<double, double>> &pixels) {
    const std::string in = dir.file("pixels.txt");
    const std::string out = dir.file("positions.txt");
    {
        // The inner block closes the stream, and so writes out its buffer, before the command
        // reads the file. 17 significant digits carry a double through text unchanged.
        std::ofstream text(in);
        text.precision(17);
        for (const auto &pixel : pixels) text << pixel.first << " " << pixel.second << "\n";
    }
    // -output_xy leaves out the height, so each output line has exactly the two numbers the loop
    // below reads. The answers come in the order of the input, which lets the caller match them by
    // index.
    const std::string command = "gdaltransform -output_xy -t_srs EPSG:4326 '" + image + "' < '" +
                                in + "' > '" + out + "' 2>/dev/null";
    // An empty result fails the caller's size check, so no separate error has to be passed on.
    if (std::system(command.c_str()) != 0) return {};
    std::vector<std::pair<double, double>> positions;
    std::ifstream text(out);
    double lon = 0.0;
    double lat = 0.0;
    while (text >> lon >> lat) positions.emplace_back(lon, lat);
    return positions;
}

// The exported radiance and observation images carry the source's grid:
// GDAL places the centre of every pixel where the reader puts it, from the
// first exported scan on, whichever scan that is; the location image holds
// the reader's positions, the elevation fill.
// Each test exports the grid line from the first scan its parameter names.
class ExportGridTest : public ::testing::TestWithParam<int> {
  protected:
    // Writes the grid line into dir and exports it in format into dir/out.
    void export_line(ravel_cli::ExportFormat format) {
        std::string error;
        // ASSERT in a helper leaves only the helper. The tests therefore call export_line inside
        // ASSERT_NO_FATAL_FAILURE, without which they would go on with an empty result.
        ASSERT_TRUE(write_grid_line(dir.file("line"), &files, &error)) << error;
        ravel_cli::ExportOptions options;
        options.outdir = dir.file("out");
        options.format = format;
        options.first_scan = GetParam();
        std::FILE *report = std::tmpfile();
        ASSERT_EQ(ravel_cli::export_command(files, options, report, &result), 0);
        std::fclose(report);
    }

    // Filled by export_line and read by the tests afterwards; result holds the paths of files
    // inside dir, which is removed with the fixture.
    ravel_test::TempDir dir;
    FlightLineFiles files;
    ravel_cli::ExportResult result;
};

TEST_P(ExportGridTest, GdalPlacesTheImagesOnTheReadersPixelCentres) {
    // The tool is an outside program that may not be installed, in which case the test is skipped
    // rather than failed.
    if (std::system("gdaltransform --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gdaltransform is not installed";
    }
    const int first = GetParam();
    ASSERT_NO_FATAL_FAILURE(export_line(ravel_cli::ExportFormat::kEnvi));

    FlightLine line(files);
    // Makes sure the sample really lies on a map grid, which the rest of the test takes for
    // granted.
    ASSERT_TRUE(line.on_ng_map_grid());
    const int pixels = line.pixels();
    // Of the 12 scans, 9 are left when the export starts at scan 3.
    const int scans = line.scans() - first;
    const std::vector<double> loc = read_values<double>(result.loc);
    ASSERT_EQ(loc.size(), static_cast<std::size_t>(scans) * pixels * 3);
    std::vector<std::pair<double, double>> where;
    std::vector<std::pair<double, double>> expected;
    for (int j = 0; j < scans; ++j) {
        line.read(first + j);
        for (int i = 0; i < pixels; ++i) {
            // The start of a row's longitudes; the latitudes follow one row of pixels later and
            // the elevations two. With 10 pixels, row 2 and pixel 4 are at 64, 74 and 84.
            const std::size_t at = static_cast<std::size_t>(j) * pixels * 3 + i;
            EXPECT_TRUE(same_bits(loc[at], line.lon(i))) << "row " << j << " pixel " << i;
            EXPECT_TRUE(same_bits(loc[at + pixels], line.lat(i))) << "row " << j << " pixel " << i;
            EXPECT_EQ(loc[at + 2 * static_cast<std::size_t>(pixels)], kFill);
            // The four corners and a diagonal of the grid.
            if ((i == 0 || i == pixels - 1 || i == j) && (j == 0 || j == scans - 1 || i == j)) {
                where.emplace_back(i + 0.5, j + 0.5);
                expected.emplace_back(line.lon(i), line.lat(i));
            }
        }
    }
    // The four corners and the diagonal share the first pixel, which makes 13 points for 12 rows
    // and 12 points for 9.
    ASSERT_GE(expected.size(), 5u);
    for (const std::string &image : {result.rdn, result.obs}) {
        const auto seen = gdal_positions(dir, image, where);
        ASSERT_EQ(seen.size(), expected.size()) << image;
        for (std::size_t k = 0; k < seen.size(); ++k) {
            // 1e-7 degrees is about a centimetre on the ground.
            EXPECT_NEAR(seen[k].first, expected[k].first, 1e-7)
                << image << " pixel " << where[k].first << ", " << where[k].second;
            EXPECT_NEAR(seen[k].second, expected[k].second, 1e-7)
                << image << " pixel " << where[k].first << ", " << where[k].second;
        }
    }
}

// The NetCDF file of a grid line describes the grid in CF terms: x and y
// are the map coordinates of the pixel centres (PROJ takes them to the
// reader's positions), the variables on the grid name a transverse Mercator
// mapping of the zone, and its GeoTransform gives the same x and y.
TEST_P(ExportGridTest, NetcdfDescribesTheMapGrid) {
    const int first = GetParam();
    ASSERT_NO_FATAL_FAILURE(export_line(ravel_cli::ExportFormat::kNetcdf));

    FlightLine line(files);
    const int zone = line.grid_zone();
    const auto pixels = static_cast<std::size_t>(line.pixels());
    const auto scans = static_cast<std::size_t>(line.scans() - first);
    NetcdfReader nc(result.netcdf);
    // The grid mapping is a scalar that only carries attributes. A missing variable has an empty
    // shape as well, so it is the next line that shows it exists.
    EXPECT_EQ(nc.shape("", "transverse_mercator"), std::vector<std::size_t>{});
    EXPECT_EQ(nc.text("", "transverse_mercator", "grid_mapping_name"), "transverse_mercator");
    // UTM zones are 6 degrees wide and zone 1 is centred on 177 degrees west: zone 11 gives 66 -
    // 183 = -117. The scale factor and false easting below are the same for all zones.
    EXPECT_EQ(nc.number("", "transverse_mercator", "longitude_of_central_meridian"),
              6.0 * zone - 183.0);
    EXPECT_EQ(nc.number("", "transverse_mercator", "scale_factor_at_central_meridian"), 0.9996);
    EXPECT_EQ(nc.number("", "transverse_mercator", "false_easting"), 500000.0);
    // The two closing brackets tie the search to the code that ends an enclosing element, with
    // 32600 + zone naming the northern UTM zone.
    EXPECT_NE(nc.text("", "transverse_mercator", "spatial_ref")
                  .find("AUTHORITY[\"EPSG\",\"" + std::to_string(32600 + zone) + "\"]]"),
              std::string::npos);
    for (const char *name : {"radiance", "sensor_zenith", "solar_azimuth"}) {
        EXPECT_EQ(nc.text("", name, "grid_mapping"), "transverse_mercator") << name;
        EXPECT_EQ(nc.text("", name, "coordinates"), "time longitude latitude x y") << name;
    }
    const std::vector<std::size_t> grid = {scans, pixels};
    // On a rotated grid both map coordinates change along a row as well as from row to row, so x
    // and y need a value for every pixel instead of one list per axis.
    ASSERT_EQ(nc.shape("", "x"), grid);
    ASSERT_EQ(nc.shape("", "y"), grid);
    EXPECT_EQ(nc.text("", "x", "standard_name"), "projection_x_coordinate");
    EXPECT_EQ(nc.text("", "y", "standard_name"), "projection_y_coordinate");
    const std::vector<double> x = nc.values<double>("", "x");
    const std::vector<double> y = nc.values<double>("", "y");
    double transform[6] = {};
    {
        // The attribute is text with six numbers. Each must parse, so a shorter list fails here
        // and not as a wrong position later.
        std::istringstream text(nc.text("", "transverse_mercator", "GeoTransform"));
        for (double &term : transform) ASSERT_TRUE(text >> term);
    }

    PJ_CONTEXT *context = proj_context_create();
    PJ *raw = proj_create_crs_to_crs(context, ("EPSG:" + std::to_string(32600 + zone)).c_str(),
                                     "EPSG:4326", nullptr);
    // As in GridCentres, normalising puts longitude first, so that v[0] compares with lon and v[1]
    // with lat.
    PJ *pj = proj_normalize_for_visualization(context, raw);
    proj_destroy(raw);
    ASSERT_NE(pj, nullptr);
    for (std::size_t j = 0; j < scans; ++j) {
        line.read(first + static_cast<int>(j));
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::size_t at = j * pixels + i;
            const double u = static_cast<double>(i) + 0.5;
            const double v = static_cast<double>(j) + 0.5;
            // The six terms map pixel coordinates counted from the corner, hence the halves in u
            // and v. Row and column both enter each coordinate because of the rotation. The
            // tolerance is in metres here, not degrees.
            EXPECT_NEAR(transform[0] + u * transform[1] + v * transform[2], x[at], 1e-6);
            EXPECT_NEAR(transform[3] + u * transform[4] + v * transform[5], y[at], 1e-6);
            const PJ_COORD geo = proj_trans(pj, PJ_FWD, proj_coord(x[at], y[at], 0.0, 0.0));
            const int pixel = static_cast<int>(i);
            // Ties the map coordinates to the reader through an independent conversion, so x and y
            // cannot merely agree with the GeoTransform.
            EXPECT_NEAR(geo.v[0], line.lon(pixel), 1e-7) << "row " << j << " pixel " << i;
            EXPECT_NEAR(geo.v[1], line.lat(pixel), 1e-7) << "row " << j << " pixel " << i;
        }
    }
    proj_destroy(pj);
    proj_context_destroy(context);
}

// Starting at scan 0 checks the grid as the source gives it; starting at 3 checks that its origin
// moves with the first exported scan.
INSTANTIATE_TEST_SUITE_P(FirstScans, ExportGridTest, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int> &param_info) {
                             return "FromScan" + std::to_string(param_info.param);
                         });

}  // namespace

#else

// Keeps one visible test in a build without the tool, so its absence is reported as a skip.
TEST(RavelExportTest, SkippedWithoutTheTool) { GTEST_SKIP() << "built without the ravel tool"; }

#endif  // RAVEL_WITHOUT_TOOL
