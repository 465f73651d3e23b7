// The layout of the flat CF NetCDF file of ravel export, in one place: the
// NetCDF writer defines its file from it, and any other caller that hands
// out the same data (a dataset built in memory, say) builds the same
// variables from it, scan by scan.
//
// Dimensions
//   wavelength  bands of the flight line
//   scan        exported scans, in order
//   pixel       pixels per scan line
//
// Variables, all in the root group ("f4" float32, "f8" float64):
//   wavelength(wavelength) f8   band centre, nm; a dimension coordinate
//   fwhm(wavelength)       f8   band width, nm
//   gain(wavelength)       f8   divisor of the band's raw values (1 for AVIRIS-NG)
//   time(scan)             f8   seconds since 1970-01-01T00:00:00Z, standard calendar
//   altitude(scan)         f8   aircraft (EMIT: sensor) altitude above the WGS84 ellipsoid, m
//   longitude(scan, pixel) f8   degrees_east, the pixel centre (see pixel_convention)
//   latitude(scan, pixel)  f8   degrees_north, likewise
//   sensor_zenith, sensor_azimuth, solar_zenith, solar_azimuth (scan, pixel) f4, degrees
//   AVIRIS-NG in sensor geometry and the granules, from their own images
//   or granules (scan, pixel) f8:
//     elevation (m), path_length (m), solar_phase, slope, aspect (degrees), cosine_i (1)
//   radiance(wavelength, scan, pixel) f4, uW cm-2 sr-1 nm-1
// Every variable along scan has _FillValue -9999 (of its own type) and
// actual_range, the smallest and largest value that is not fill (left out
// when every value is fill); valid_min/valid_max only where they are real
// limits (angles, positions; radiance at least 0 but for AVIRIS-NG, whose
// calibrated radiance may be slightly negative over dark ground).  The
// two-dimensional and three-dimensional variables name their auxiliary
// coordinates in "coordinates": "time longitude latitude".  The band
// variables have no fill value.
//
// An orthorectified AVIRIS-NG line (a UTM map grid) also has
//   x(scan, pixel), y(scan, pixel) f8   easting, northing of the pixel centre, m
//   transverse_mercator               int scalar, the CF grid mapping of the
//                                     UTM zone, with crs_wkt, spatial_ref and
//                                     GeoTransform (the rotated grid) as GDAL
//                                     reads them
// and the variables on the grid name it in "grid_mapping" and name x and y
// among their coordinates.
//
// Global attributes: CF-1.10 and ACDD-1.3 (title, summary, keywords,
// instrument, platform, processing_level, source, geometry_road,
// gain_source, pixel_convention, first_scan, libravel_version,
// date_created, history), and, once every scan is known (closing_globals),
// time_coverage_start/end and geospatial_lat/lon_min/max.
//
// Per-scan values: ScanRecord, filled by read_scan_record() after the
// flight line read the scan; scan_values() points into it for one variable
// (1 value for a scan variable, pixels for a grid variable, bands x pixels,
// band-major, for radiance).  Fill values there are -9999 already.
#ifndef RAVEL_TOOLS_CF_LAYOUT_H
#define RAVEL_TOOLS_CF_LAYOUT_H

#include <cstddef>
#include <string>
#include <vector>

#include "flight_line.h"

namespace ravel_cli::cf {

constexpr const char *kDimWavelength = "wavelength";
constexpr const char *kDimScan = "scan";
constexpr const char *kDimPixel = "pixel";
constexpr double kFillValue = -9999.0;

// The dimensions a variable runs along.
enum class Shape {
    kBands,  // (wavelength)
    kScans,  // (scan)
    kGrid,   // (scan, pixel)
    kCube    // (wavelength, scan, pixel)
};

enum class Type { kFloat32, kFloat64 };

// Where a variable's values come from.
enum class Source {
    kWavelength,
    kFwhm,
    kGain,
    kTime,
    kAltitude,
    kLongitude,
    kLatitude,
    kAngle,     // index: 0 sensor zenith, 1 sensor azimuth, 2 solar zenith, 3 solar azimuth
    kOwnImage,  // index into kOwnGeometry (AVIRIS-NG, the granules)
    kRadiance,
    kProjectionX,  // map easting of the pixel centre (map-grid AVIRIS-NG)
    kProjectionY   // map northing of the pixel centre, likewise
};

// An attribute: text, or numbers of the variable's type (or float64 for
// a global attribute).
struct Attribute {
    std::string name;
    bool is_text = true;
    std::string text;
    std::vector<double> numbers;
};

struct Variable {
    std::string name;
    Shape shape = Shape::kScans;
    Type type = Type::kFloat64;
    Source source = Source::kTime;
    int index = 0;
    bool fill = false;  // _FillValue kFillValue
    std::vector<Attribute> attributes;
};

// The bands of an AVIRIS-NG line's own location (image 0) and observation
// (image 1) images that the file holds beside the angles; a granule's are
// the same quantities of its radiance and observation granules.
struct OwnGeometry {
    int image;
    int band;
    const char *name;
    const char *long_name;
    const char *granule_long_name;  // a granule's, where it differs (else nullptr)
    const char *units;
};
extern const OwnGeometry kOwnGeometry[6];

// What the attributes tell beside the flight line itself.
struct Context {
    int scans = 0;
    int first_scan = 0;
    std::string source;   // the source files
    std::string command;  // the command line, for the history
    std::string created;  // ISO 8601 UTC time of the export
};

// The context of an export of scans scans from first_scan of the flight line
// of files, made now by command: its source the files as given and found,
// its creation time the current UTC time.
Context export_context(const FlightLineFiles &files, int scans, int first_scan,
                       const std::string &command);

struct Layout {
    int scans = 0;
    int pixels = 0;
    int bands = 0;
    // Chunk sizes: chunk_scans scans (32, or 16 for scans of more than
    // 256 KB of radiance) of every variable along scan, and chunk_bands
    // bands of radiance (bands / 5, at most 16, at least 1), all pixels.
    // One band costs at most a fifth of reading everything, one scan the
    // chunks of its chunk_scans scans.
    int chunk_scans = 0;
    int chunk_bands = 0;
    std::vector<Variable> variables;
    std::vector<Attribute> globals;
    // The grid-mapping variable of a line on a map grid: a scalar int
    // variable of this name that holds only its attributes (float64
    // numbers); no name for the other lines.
    std::string grid_mapping;
    std::vector<Attribute> grid_mapping_attributes;
};

// The layout of the export of scans context.scans of line.
Layout make_layout(const FlightLine &line, const Context &context);

// Values per scan of a variable along scan: 1, pixels or bands x pixels.
std::size_t values_per_scan(const Layout &layout, const Variable &variable);
// The number of dimensions of a shape and their lengths.
std::vector<std::size_t> dimension_lengths(const Layout &layout, Shape shape);
std::vector<std::size_t> chunk_lengths(const Layout &layout, Shape shape);

// The values of a band variable (wavelength, fwhm, gain).
std::vector<double> band_values(const FlightLine &line, const Variable &variable);

// Everything the file holds of one scan.
struct ScanRecord {
    double time = kFillValue;
    double altitude = kFillValue;
    std::vector<double> lon, lat;     // pixel centres (FlightLine::centre_lon)
    std::vector<float> angles[4];     // Source::kAngle order
    std::vector<double> own[6];       // kOwnGeometry order, FlightLine::has_own_geometry()
    std::vector<float> radiance;      // bands x pixels, band-major
    std::vector<double> location;     // the ENVI location bands (export_bands.h)
    std::vector<double> observation;  // the ENVI observation bands
    std::vector<double> x, y;         // map coordinates of the pixel centres (map grid)
};

// Fills record from the scan that line has just read.
void read_scan_record(const FlightLine &line, ScanRecord *record);

// The record's values of a variable along scan (values_per_scan of them),
// as float or double after the variable's type.
const void *scan_values(const ScanRecord &record, const Variable &variable);

// The smallest and largest value of a variable that is not fill, over the
// scans seen so far.
struct Range {
    double min = 0.0;
    double max = 0.0;
    bool any = false;
    void add(const void *values, std::size_t count, Type type);
};

// The global attributes known once every scan was read: time coverage
// (first and last scan's time) and the bounds of longitude and latitude.
std::vector<Attribute> closing_globals(double start_time, double end_time, const Range &lon,
                                       const Range &lat);

}  // namespace ravel_cli::cf

#endif  // RAVEL_TOOLS_CF_LAYOUT_H
