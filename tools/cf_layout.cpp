// The layout of the flat CF NetCDF file of ravel export.
#include "cf_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "export_bands.h"

namespace ravel_cli::cf {
namespace {

// The usual chunk length in scans. make_layout falls back to kFewScansPerChunk when one scan of
// radiance is larger than kLargeScanBytes, and shortens either to the number of scans exported.
constexpr int kScansPerChunk = 32;
constexpr int kFewScansPerChunk = 16;
// Above this many bytes of radiance per scan, chunks hold fewer scans, so
// that the scans in flight stay small.
constexpr std::size_t kLargeScanBytes = 256u << 10;
constexpr int kBandsPerChunk = 16;

// Leaves is_text at its default of true, so only the text member counts for this attribute.
Attribute text(const char *name, const std::string &value) {
    Attribute attribute;
    attribute.name = name;
    attribute.text = value;
    return attribute;
}

// Must clear is_text, which starts out true; otherwise the attribute would pass for an empty text
// and its values would be ignored.
Attribute numbers(const char *name, std::vector<double> values) {
    Attribute attribute;
    attribute.name = name;
    attribute.is_text = false;
    attribute.numbers = std::move(values);
    return attribute;
}

// The three angle tables share one order, which is also the order of Variable::index for
// Source::kAngle and of ScanRecord::angles. Zeniths stand at even and azimuths at odd positions,
// and make_layout picks the valid limits by that parity, so reorder all of them together or none.
const char *const kAngleNames[4] = {"sensor_zenith", "sensor_azimuth", "solar_zenith",
                                    "solar_azimuth"};
const char *const kAngleStandardNames[4] = {"sensor_zenith_angle", "sensor_azimuth_angle",
                                            "solar_zenith_angle", "solar_azimuth_angle"};
const char *const kAngleLongNames[4] = {
    "sensor zenith angle at the ground point", "sensor azimuth angle, clockwise from true north",
    "solar zenith angle at the ground point", "solar azimuth angle, clockwise from true north"};

constexpr const char *kCoordinates = "time longitude latitude";
// The longer list is for lines on the map grid, where make_layout also defines x and y; naming
// them elsewhere would point to variables that the file does not have.
constexpr const char *kGridCoordinates = "time longitude latitude x y";
constexpr const char *kGridMapping = "transverse_mercator";
constexpr double kDegreeInRadians = M_PI / 180.0;

// The WGS-84 ellipsoid and the UTM projection.
constexpr double kSemiMajorAxis = 6378137.0;
// These values go into the CF grid-mapping attributes, while utm_wkt spells the same ones out as
// literals. The two descriptions of the projection must agree, so change them together.
constexpr double kInverseFlattening = 298.257223563;
constexpr double kUtmScale = 0.9996;
constexpr double kUtmFalseEasting = 500000.0;

// Central meridian (degrees) of a UTM zone.
double central_meridian(int zone) { return 6.0 * zone - 183.0; }

// Seventeen significant digits are enough to read back the same double, and %g drops trailing
// zeros, so a whole number such as -117 stays short. The longest result, with sign and exponent,
// is 24 characters and fits the buffer.
std::string number_text(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// OGC WKT (the form GDAL writes) of UTM zone (north) on WGS-84.
std::string utm_wkt(int zone) {
    // Only the name, the central meridian and the last EPSG code depend on the zone. Zone 11 gives
    // "WGS 84 / UTM zone 11N", a meridian of 6 x 11 - 183 = -117 and the code 32600 + 11 = 32611.
    const std::string name = "WGS 84 / UTM zone " + std::to_string(zone) + "N";
    return "PROJCS[\"" + name +
           "\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
           "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
           "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\","
           "\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_Mercator\"],"
           "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\"," +
           number_text(central_meridian(zone)) +
           "],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
           "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
           "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"" +
           std::to_string(32600 + zone) + "\"]]";
}

// Map steps of one pixel along the pixel axis of a line's rotated grid
// (rotation degrees counter-clockwise from map east); the row axis points
// 90 degrees clockwise from it, down the image.
void grid_steps(const FlightLine &line, double *pixel_e, double *pixel_n) {
    // Only the pixel step is returned, since the row step follows from it as (pixel_n, -pixel_e).
    // With no rotation and 4 m pixels the pixel step is (4, 0) and the row step (0, -4), due
    // south. make_layout and read_scan_record both rely on this, so that GeoTransform and the x
    // and y variables describe the same grid.
    const double theta = line.grid_rotation() * kDegreeInRadians;
    *pixel_e = std::cos(theta) * line.grid_pixel_size();
    *pixel_n = std::sin(theta) * line.grid_pixel_size();
}

}  // namespace

// The row number is the key: make_layout stores it as Variable::index, read_scan_record fills
// ScanRecord::own at the same position, and scan_values looks it up there. The first two numbers
// of a row are the image and the zero-based band within it that the values are copied from. A new
// row also needs the array sizes and the loops over six changed.
const OwnGeometry kOwnGeometry[6] = {
    {0, 2, "elevation", "ground elevation of the pixel, from the location image",
     "ground elevation of the pixel, from the radiance granule", "m"},
    {1, 0, "path_length",
     "distance from the ground point to the sensor, from the observation image",
     "distance from the ground point to the sensor, from the observation granule", "m"},
    {1, 5, "solar_phase", "angle between the directions to the sensor and to the sun", nullptr,
     "degrees"},
    {1, 6, "slope", "slope of the ground", nullptr, "degrees"},
    {1, 7, "aspect", "aspect of the ground, clockwise from true north", nullptr, "degrees"},
    {1, 8, "cosine_i", "cosine of the solar incidence angle on the ground", nullptr, "1"}};

// Works from the flight line's properties and the context alone and needs no scan's values.
// Variables are appended in the order in which they will stand in layout.variables, the grid
// mapping is then added to those that need it, and the global attributes come last.
Layout make_layout(const FlightLine &line, const Context &context) {
    Layout layout;
    layout.scans = context.scans;
    layout.pixels = line.pixels();
    layout.bands = line.bands();
    // EMIT flies on the International Space Station; the others on aircraft.
    const bool spaceborne = std::string(line.instrument_name()) == "EMIT";
    // The 4 is the size of a float32 radiance value. 100 bands of 500 pixels make 200,000 bytes,
    // below the limit of 262,144, and get 32 scans per chunk; 400 such bands make 800,000 bytes
    // and get 16. The factors are widened first so that the product is not computed in int.
    const std::size_t scan_bytes =
        static_cast<std::size_t>(layout.bands) * static_cast<std::size_t>(layout.pixels) * 4;
    // An export of 10 scans gets chunks of 10, not 32. The outer max keeps the length at 1 even
    // when there are no scans, so a chunk length is never zero.
    layout.chunk_scans = std::max(
        1,
        std::min(layout.scans, scan_bytes > kLargeScanBytes ? kFewScansPerChunk : kScansPerChunk));
    // At least five chunks of bands (reading one band costs at most a fifth
    // of reading everything), at most kBandsPerChunk bands each.
    layout.chunk_bands = std::max(1, std::min(kBandsPerChunk, layout.bands / 5));
    const bool own = line.has_own_geometry();
    const bool grid = line.on_ng_map_grid();
    const char *coordinates = grid ? kGridCoordinates : kCoordinates;
    // The fill flag is derived from the shape: everything along scan gets a fill value and the
    // band variables get none. Callers cannot set it, so a new variable follows the rule by
    // itself.
    auto add = [&layout](const char *name, Shape shape, Type type, Source source, int index,
                         std::vector<Attribute> attributes) {
        Variable variable;
        variable.name = name;
        variable.shape = shape;
        variable.type = type;
        variable.source = source;
        variable.index = index;
        variable.fill = shape != Shape::kBands;
        variable.attributes = std::move(attributes);
        layout.variables.push_back(std::move(variable));
    };

    add("wavelength", Shape::kBands, Type::kFloat64, Source::kWavelength, 0,
        {text("long_name", "band centre wavelength"), text("units", "nm"),
         text("standard_name", "radiation_wavelength")});
    add("fwhm", Shape::kBands, Type::kFloat64, Source::kFwhm, 0,
        {text("long_name", "full width at half maximum of the band"), text("units", "nm")});
    // The comment attribute is chosen by calibrated(), so that a reader of the file can tell a
    // gain of 1 that was never applied from a real divisor.
    add("gain", Shape::kBands, Type::kFloat64, Source::kGain, 0,
        {text("long_name", "divisor of the band's raw values"), text("units", "1"),
         text("comment",
              line.calibrated()
                  ? "1: the image is stored as calibrated radiance, read without gains"
                  : "radiance = raw value / gain; the gains from the " + line.gain_source())});
    add("time", Shape::kScans, Type::kFloat64, Source::kTime, 0,
        {text("long_name", "time of the scan line"),
         text("units", "seconds since 1970-01-01T00:00:00Z"), text("standard_name", "time"),
         text("calendar", "standard")});
    add("altitude", Shape::kScans, Type::kFloat64, Source::kAltitude, 0,
        {text("long_name", std::string(spaceborne ? "sensor" : "aircraft") +
                               " altitude above the WGS84 ellipsoid"),
         text("units", "m"), text("standard_name", "height_above_reference_ellipsoid")});
    // Only the wording depends on on_map_grid(); whether x and y exist is decided by the separate
    // on_ng_map_grid().
    const std::string where = line.on_map_grid() ? "centre" : "position";
    // The limits take in both common ranges of longitude, -180 to 180 and 0 to 360. Longitude and
    // latitude carry no "coordinates" attribute because they are themselves the coordinates that
    // the other variables name.
    add("longitude", Shape::kGrid, Type::kFloat64, Source::kLongitude, 0,
        {text("long_name", "longitude of the pixel " + where), text("units", "degrees_east"),
         text("standard_name", "longitude"), numbers("valid_min", {-180.0}),
         numbers("valid_max", {360.0}), text("comment", line.centre_convention())});
    add("latitude", Shape::kGrid, Type::kFloat64, Source::kLatitude, 0,
        {text("long_name", "latitude of the pixel " + where), text("units", "degrees_north"),
         text("standard_name", "latitude"), numbers("valid_min", {-90.0}),
         numbers("valid_max", {90.0}), text("comment", line.centre_convention())});
    if (grid) {
        add("x", Shape::kGrid, Type::kFloat64, Source::kProjectionX, 0,
            {text("long_name", "easting of the pixel centre on the map grid"), text("units", "m"),
             text("standard_name", "projection_x_coordinate"), text("axis", "X")});
        add("y", Shape::kGrid, Type::kFloat64, Source::kProjectionY, 0,
            {text("long_name", "northing of the pixel centre on the map grid"), text("units", "m"),
             text("standard_name", "projection_y_coordinate"), text("axis", "Y")});
    }
    // The loop counter becomes Variable::index and later selects the array in ScanRecord::angles.
    // Zeniths are limited to 0 to 180 degrees; azimuths to -180 to 360, which admits signed and
    // unsigned compass angles alike.
    for (int a = 0; a < 4; ++a) {
        add(kAngleNames[a], Shape::kGrid, Type::kFloat32, Source::kAngle, a,
            {text("long_name", kAngleLongNames[a]), text("units", "degrees"),
             text("standard_name", kAngleStandardNames[a]),
             numbers("valid_min", {a % 2 == 0 ? 0.0 : -180.0}),
             numbers("valid_max", {a % 2 == 0 ? 180.0 : 360.0}), text("coordinates", coordinates)});
    }
    if (own) {
        for (int i = 0; i < 6; ++i) {
            const OwnGeometry &own_geometry = kOwnGeometry[i];
            // A granule's wording is used only where the table has one. For solar_phase, for
            // example, the entry is null and the general long name serves both kinds of line.
            const char *long_name = line.is_granule() && own_geometry.granule_long_name != nullptr
                                        ? own_geometry.granule_long_name
                                        : own_geometry.long_name;
            add(own_geometry.name, Shape::kGrid, Type::kFloat64, Source::kOwnImage, i,
                {text("long_name", long_name), text("units", own_geometry.units),
                 text("coordinates", kCoordinates)});
        }
    }
    // Built ahead of the call to add because valid_min is appended only for some lines.
    std::vector<Attribute> radiance = {text("long_name", "at-sensor spectral radiance"),
                                       text("units", kRadianceUnit),
                                       text("coordinates", coordinates)};
    // A calibrated radiance (AVIRIS-NG, the granules) may be slightly
    // negative (noise over dark ground), real data that a valid_min of 0
    // would mask.
    if (!line.calibrated()) radiance.push_back(numbers("valid_min", {0.0}));
    add("radiance", Shape::kCube, Type::kFloat32, Source::kRadiance, 0, std::move(radiance));

    // Has to come after the last call to add: the loop below sees only variables already in the
    // layout, and one added later would lack its grid_mapping attribute.
    if (grid) {
        // The variables on the grid (not the coordinates themselves) name
        // its mapping.
        for (Variable &variable : layout.variables) {
            // Band and scan variables have no position on the map and are passed over by shape;
            // the four coordinate variables have the grid shape and must be left out by source.
            if ((variable.shape == Shape::kGrid || variable.shape == Shape::kCube) &&
                variable.source != Source::kLongitude && variable.source != Source::kLatitude &&
                variable.source != Source::kProjectionX &&
                variable.source != Source::kProjectionY) {
                variable.attributes.push_back(text("grid_mapping", kGridMapping));
            }
        }
        const int zone = line.grid_zone();
        double pixel_e = 0.0;
        double pixel_n = 0.0;
        grid_steps(line, &pixel_e, &pixel_n);
        // GDAL's affine transform of the exported grid: pixel (column c,
        // row r), counted from the outer corner of the first pixel of the
        // first exported scan, lies at (x0 + c e + r n, y0 + c n - r e).
        const double rows = context.first_scan;
        // Moves the grid's origin down by first_scan row steps of (pixel_n, -pixel_e). Without
        // rotation, with 4 m pixels and first_scan 100, x0 is the grid easting and y0 the grid
        // northing less 400 m. Without this shift a partial export would be placed at the start of
        // the line.
        const double x0 = line.grid_easting() + rows * pixel_n;
        const double y0 = line.grid_northing() - rows * pixel_e;
        const std::string wkt = utm_wkt(zone);
        layout.grid_mapping = kGridMapping;
        // GeoTransform lists six numbers in GDAL's order: x origin, x step per column, x step per
        // row, then the same three for y. Here these are x0, e, n, y0, n, -e. The same WKT is
        // stored under crs_wkt, the CF name, and spatial_ref, the name GDAL uses.
        layout.grid_mapping_attributes = {
            text("grid_mapping_name", "transverse_mercator"),
            numbers("longitude_of_central_meridian", {central_meridian(zone)}),
            numbers("latitude_of_projection_origin", {0.0}),
            numbers("scale_factor_at_central_meridian", {kUtmScale}),
            numbers("false_easting", {kUtmFalseEasting}),
            numbers("false_northing", {0.0}),
            numbers("semi_major_axis", {kSemiMajorAxis}),
            numbers("inverse_flattening", {kInverseFlattening}),
            text("long_name", "UTM zone " + std::to_string(zone) + " north, WGS-84"),
            text("crs_wkt", wkt),
            text("spatial_ref", wkt),
            text("GeoTransform", number_text(x0) + " " + number_text(pixel_e) + " " +
                                     number_text(pixel_n) + " " + number_text(y0) + " " +
                                     number_text(pixel_n) + " " + number_text(-pixel_e)),
        };
    }

    const std::string instrument = line.instrument_name();
    // These are the globals that can be written before a scan is read; closing_globals supplies
    // those that depend on the data. An empty command is recorded in the history as plain "ravel
    // export".
    layout.globals = {
        text("title", instrument + " L1B at-sensor radiance and geolocation"),
        text("Conventions", "CF-1.10, ACDD-1.3"),
        text("summary",
             "At-sensor spectral radiance of every band and the geolocation and viewing "
             "geometry of every pixel of " +
                 std::string(spaceborne ? "a spaceborne imaging-spectrometer scene"
                                        : "an airborne imaging-spectrometer flight line") +
                 ", as libravel reads them."),
        text("keywords", "imaging spectroscopy, hyperspectral, at-sensor radiance, " +
                             std::string(spaceborne ? "spaceborne" : "airborne") + ", " +
                             instrument + ", L1B, geolocation"),
        text("instrument", instrument),
        text("platform", spaceborne ? "ISS" : "aircraft"),
        text("processing_level", "L1B"),
        text("source", context.source),
        text("geometry_road", line.road()),
        text("gain_source", line.gain_source()),
        text("pixel_convention", line.centre_convention()),
        text("first_scan", std::to_string(context.first_scan)),
        text("libravel_version", ravel_version()),
        text("date_created", context.created),
        text("history",
             context.created + " " + (context.command.empty() ? "ravel export" : context.command)),
    };
    return layout;
}

// Tells how many elements scan_values points to, counted in values and not bytes. For 200 bands of
// 500 pixels a scan holds 100,000 radiances, 500 longitudes and one time.
std::size_t values_per_scan(const Layout &layout, const Variable &variable) {
    const auto pixels = static_cast<std::size_t>(layout.pixels);
    switch (variable.shape) {
        case Shape::kScans:
            return 1;
        case Shape::kGrid:
            return pixels;
        case Shape::kCube:
            return pixels * static_cast<std::size_t>(layout.bands);
        case Shape::kBands:
            // Band variables do not run along scan, so they fall through to 0; their values come
            // from band_values instead.
            break;
    }
    return 0;
}

// Lengths are listed slowest dimension first. The cube puts bands before scans, so the values of
// one scan, bands x pixels in band-major order, form a slab of {bands, 1, pixels} and need no
// rearranging.
std::vector<std::size_t> dimension_lengths(const Layout &layout, Shape shape) {
    const auto scans = static_cast<std::size_t>(layout.scans);
    const auto pixels = static_cast<std::size_t>(layout.pixels);
    const auto bands = static_cast<std::size_t>(layout.bands);
    switch (shape) {
        case Shape::kBands:
            return {bands};
        case Shape::kScans:
            return {scans};
        case Shape::kGrid:
            return {scans, pixels};
        case Shape::kCube:
            return {bands, scans, pixels};
    }
    return {};
}

// Has the same order and number of dimensions as dimension_lengths, and the two must stay in step.
// Band variables form one chunk each, chunks always span all pixels, and everything along scan
// uses the same chunk_scans, so chunk borders fall on the same scans in every such variable.
std::vector<std::size_t> chunk_lengths(const Layout &layout, Shape shape) {
    const auto scans = static_cast<std::size_t>(layout.chunk_scans);
    const auto pixels = static_cast<std::size_t>(layout.pixels);
    switch (shape) {
        case Shape::kBands:
            return {static_cast<std::size_t>(layout.bands)};
        case Shape::kScans:
            return {scans};
        case Shape::kGrid:
            return {scans, pixels};
        case Shape::kCube:
            return {static_cast<std::size_t>(layout.chunk_bands), scans, pixels};
    }
    return {};
}

// Returns one value per band of the line. The vector starts out as zeros, so a variable with any
// source other than these three would yield zeros and not an error.
std::vector<double> band_values(const FlightLine &line, const Variable &variable) {
    std::vector<double> values(static_cast<std::size_t>(line.bands()));
    for (int b = 0; b < line.bands(); ++b) {
        const auto i = static_cast<std::size_t>(b);
        if (variable.source == Source::kWavelength) values[i] = line.wavelength(b);
        if (variable.source == Source::kFwhm) values[i] = line.fwhm(b);
        if (variable.source == Source::kGain) values[i] = line.gain(b);
    }
    return values;
}

// Expects a scan to be current in the line. The location and observation images must be exported
// first, since longitude, latitude and the own-geometry arrays are cut out of them below. A record
// can be reused from scan to scan: the assignments and resizes here replace the previous scan's
// values.
void read_scan_record(const FlightLine &line, ScanRecord *record) {
    const auto pixels = static_cast<std::size_t>(line.pixels());
    export_radiance(line, &record->radiance);
    export_location(line, &record->location);
    export_observation(line, &record->observation);
    // A NaN or infinite time becomes the fill value, which closing_globals tests for before it
    // writes a coverage time.
    record->time = std::isfinite(line.time()) ? line.time() : kFillValue;
    record->altitude = export_altitude(line);
    // The location image holds whole bands one after the other: longitude first, then latitude.
    // With 500 pixels, elements 0 to 499 are longitudes and 500 to 999 latitudes.
    record->lon.assign(record->location.begin(),
                       record->location.begin() + static_cast<std::ptrdiff_t>(pixels));
    record->lat.assign(record->location.begin() + static_cast<std::ptrdiff_t>(pixels),
                       record->location.begin() + static_cast<std::ptrdiff_t>(2 * pixels));
    for (auto &angle : record->angles) angle.resize(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        const int pixel = static_cast<int>(p);
        const float angles[4] = {line.sensor_zenith(pixel), line.sensor_azimuth(pixel),
                                 line.solar_zenith(pixel), line.solar_azimuth(pixel)};
        for (int a = 0; a < 4; ++a) {
            // -9999 is exact in float32 as well, so the comparison with kFillValue in Range::add
            // still holds after the value is widened to double.
            record->angles[a][p] =
                valid_angle(angles[a]) ? angles[a] : static_cast<float>(kFillValue);
        }
    }
    // For other lines x and y are left as they were, which is empty in a fresh record; make_layout
    // defines no variables that would read them.
    if (line.on_ng_map_grid()) {
        double pixel_e = 0.0;
        double pixel_n = 0.0;
        grid_steps(line, &pixel_e, &pixel_n);
        // The half steps lead from a pixel's outer corner to its centre. Without rotation, with 4
        // m pixels, pixel 2 of scan 100 lies 2.5 x 4 = 10 m east and 100.5 x 4 = 402 m south of
        // the grid origin. The GeoTransform of an export from scan 100 starts 400 m south and adds
        // half a row, which gives the same 402 m.
        const double v = line.current_scan() + 0.5;
        record->x.resize(pixels);
        record->y.resize(pixels);
        for (std::size_t p = 0; p < pixels; ++p) {
            const double u = static_cast<double>(p) + 0.5;
            record->x[p] = line.grid_easting() + u * pixel_e + v * pixel_n;
            record->y[p] = line.grid_northing() + u * pixel_n - v * pixel_e;
        }
    }
    if (line.has_own_geometry()) {
        for (int i = 0; i < 6; ++i) {
            const std::vector<double> &from =
                kOwnGeometry[i].image == 0 ? record->location : record->observation;
            // Bands are contiguous, so band times pixels is where one begins: with 500 pixels,
            // slope (band 6) occupies elements 3000 to 3499 of the observation image.
            const auto start =
                from.begin() + static_cast<std::ptrdiff_t>(kOwnGeometry[i].band * pixels);
            record->own[i].assign(start, start + static_cast<std::ptrdiff_t>(pixels));
        }
    }
}

// The pointer is borrowed from the record and holds only until the record is filled again or
// destroyed. Angles and radiance are float and the rest double, matching the types set in
// make_layout; the caller must cast by variable.type, because the void pointer carries no type of
// its own.
const void *scan_values(const ScanRecord &record, const Variable &variable) {
    switch (variable.source) {
        case Source::kTime:
            return &record.time;
        case Source::kAltitude:
            return &record.altitude;
        case Source::kLongitude:
            return record.lon.data();
        case Source::kLatitude:
            return record.lat.data();
        case Source::kAngle:
            return record.angles[variable.index].data();
        case Source::kOwnImage:
            return record.own[variable.index].data();
        case Source::kRadiance:
            return record.radiance.data();
        case Source::kProjectionX:
            return record.x.data();
        case Source::kProjectionY:
            return record.y.data();
        // These have no value per scan, hence the null pointer, in line with the count of 0 from
        // values_per_scan.
        case Source::kWavelength:
        case Source::kFwhm:
        case Source::kGain:
            break;
    }
    return nullptr;
}

// Widens each value to double and updates the running bounds, so it can be called scan after scan.
// The type must be the one the values are stored in, since it decides how the memory is read; a
// count of 0 changes nothing.
void Range::add(const void *values, std::size_t count, Type type) {
    for (std::size_t i = 0; i < count; ++i) {
        const double value = type == Type::kFloat32
                                 ? static_cast<double>(static_cast<const float *>(values)[i])
                                 : static_cast<const double *>(values)[i];
        // A single -9999 would otherwise become the minimum, and a NaN or infinity would spoil the
        // bounds.
        if (value == kFillValue || !std::isfinite(value)) continue;
        // The first real value sets both bounds. Starting from the initial zeros instead would
        // leave the maximum at 0 for longitudes between -120 and -118.
        if (!any) {
            min = value;
            max = value;
            any = true;
        } else {
            min = std::min(min, value);
            max = std::max(max, value);
        }
    }
}

// Start and end time are tested separately, so one can be written without the other. The two unit
// attributes are written even when no position is known.
std::vector<Attribute> closing_globals(double start_time, double end_time, const Range &lon,
                                       const Range &lat) {
    std::vector<Attribute> globals;
    if (start_time != kFillValue) {
        globals.push_back(text("time_coverage_start", iso_time(start_time)));
    }
    if (end_time != kFillValue) globals.push_back(text("time_coverage_end", iso_time(end_time)));
    // The bounds are written as a set of four or not at all, because a box needs both axes.
    if (lon.any && lat.any) {
        globals.push_back(numbers("geospatial_lat_min", {lat.min}));
        globals.push_back(numbers("geospatial_lat_max", {lat.max}));
        globals.push_back(numbers("geospatial_lon_min", {lon.min}));
        globals.push_back(numbers("geospatial_lon_max", {lon.max}));
    }
    globals.push_back(text("geospatial_lat_units", "degrees_north"));
    globals.push_back(text("geospatial_lon_units", "degrees_east"));
    return globals;
}

Context export_context(const FlightLineFiles &files, int scans, int first_scan,
                       const std::string &command) {
    Context context;
    context.scans = scans;
    context.first_scan = first_scan;
    context.source = files.given;
    // Adds the files found to the one given, leaving out empty names and the given name itself.
    // With "line.img" given and "line.hdr" found, the source reads "line.img, line.hdr".
    for (const std::string *name : {&files.hdr, &files.img, &files.nav, &files.gain}) {
        if (!name->empty() && *name != files.given) context.source += ", " + *name;
    }
    context.command = command;
    const std::time_t now = std::time(nullptr);
    // The trailing Z in the format stands for UTC, so the time must be broken down with gmtime_r
    // and not as local time. The text has 20 characters and fits the buffer.
    std::tm utc{};
    gmtime_r(&now, &utc);
    char created[32];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &utc);
    context.created = created;
    return context;
}

}  // namespace ravel_cli::cf
