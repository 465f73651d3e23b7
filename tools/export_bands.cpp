// The values that ravel export writes for one scan.
#include "export_bands.h"

#include <cmath>
#include <cstdint>

#include "flight_geometry.h"
#include "geometry_constants.h"
#include "waypath.h"

namespace ravel_cli {
namespace {

// Turns the current scan of an open flight line into band-major arrays, with kFill where the
// reader gave nothing usable. export_radiance copies and if need be reorders the radiance, and
// export_location takes pixel centres and an elevation. export_observation either passes on the
// line's own geometry through own_observation or derives its bands from angles, altitude and time
// with path_length and phase_angle. These functions keep no state: they size the caller's vector
// and read whatever scan FlightLine::read fetched last, so a read has to come first. The
// description texts state the same formulas and have to change together with them.
double angle_or_fill(float value) { return valid_angle(value) ? value : kFill; }

}  // namespace

const char *const kLocationBandNames[kLocationBands] = {"Longitude (WGS-84)", "Latitude (WGS-84)",
                                                        "Elevation (m)"};

const char *const kObservationBandNames[kObservationBands] = {
    "Path length (m)",
    "To-sensor azimuth (0 to 360 degrees cw from N)",
    "To-sensor zenith (0 to 90 degrees from zenith)",
    "To-sun azimuth (0 to 360 degrees cw from N)",
    "To-sun zenith (0 to 90 degrees from zenith)",
    "Solar phase (degrees)",
    "Slope (degrees)",
    "Aspect (0 to 360 degrees cw from N)",
    "Cosine(i)",
    "UTC Time (decimal hours)",
    "Earth-sun distance (AU)"};

const char *const kLocationDescription =
    "Band 1 longitude and band 2 latitude in degrees on WGS-84 of the pixel centre (the "
    "reader's map-grid corner of the pixel moved half a pixel along both axes of the rotated "
    "grid; on a navigation road the reader's values); band 3 the elevation of the ground point in "
    "metres above the ellipsoid, 0 "
    "everywhere since the flight line carries no terrain. -9999 where the reader gave no "
    "position.";

const char *const kObservationDescription =
    "Bands 2 to 5 are the reader's sensor and solar azimuth and zenith angles. Band 1, path "
    "length: the distance from the ground point to the aircraft at the scan's altitude seen at "
    "the sensor zenith angle z, on a sphere of the local mean radius R = sqrt(M N) of WGS-84: "
    "sqrt((R cos z)^2 + h (2 R + h)) - R cos z with h the altitude. Band 6, phase: the angle "
    "between the directions to the sensor and to the sun, acos(cos zv cos zs + sin zv sin zs "
    "cos(av - as)). Bands 7 and 8, slope and aspect: 0 on the flat ellipsoid. Band 9, cosine of "
    "the solar incidence angle on that flat ground: cos zs. Band 10: the scan's UTC time in "
    "decimal hours. Band 11: the Earth-Sun distance of the libwaypath sun model at the scan's "
    "time. -9999 where a value needs one the reader left missing.";

const char *const kOwnLocationDescription =
    "Band 1 longitude and band 2 latitude in degrees on WGS-84, band 3 the ground elevation in "
    "metres: the values of the flight line's own location image as the reader hands them. "
    "-9999 where the image holds its data ignore value.";

const char *const kGridLocationDescription =
    "Band 1 longitude and band 2 latitude in degrees on WGS-84 of the centre of each pixel of "
    "the map grid, as the reader hands them; band 3 the ground elevation, -9999 everywhere since "
    "the reader gives none for a grid pixel. -9999 where the reader gave no position.";

const char *const kOwnObservationDescription =
    "The values of the flight line's own observation image as the reader hands them: bands 2 "
    "to 5 the reader's sensor and solar azimuth and zenith angles (float32 values), the other "
    "bands as the image holds them. -9999 where the image holds its data ignore value.";

const char *const kGranuleLocationDescription =
    "Band 1 longitude and band 2 latitude in degrees on WGS-84, band 3 the ground elevation in "
    "metres: the radiance granule's own lon, lat and elev of each pixel as the reader hands "
    "them. -9999 where the granule holds its fill value or a value that is not a finite number.";

const char *const kGranuleObservationDescription =
    "The observation granule's own values of each pixel as the reader hands them: bands 2 to 5 "
    "the reader's sensor and solar azimuth and zenith angles (float32 values); bands 1 and 6 to "
    "11 the granule's path length, solar phase, slope, aspect, cosine(i), UTC time and "
    "Earth-Sun distance (the quantities of the AVIRIS-3 and AVIRIS-NG observation_parameters, "
    "the bands of the EMIT obs). -9999 where the granule holds its fill value or a value that "
    "is not a finite number, or lacks the quantity.";

// Solves the triangle of earth centre, ground point and aircraft: (R + h)^2 = R^2 + s^2 + 2 R s
// cos z, whose positive root is the path s. At z = 0 the root is (R + h) - R, so an altitude of
// 20000 m gives a path of 20000 m. Fill values must be kept out by the caller, since -9999 would
// be taken as an angle.
double path_length(double altitude, double senz, double lat) {
    const double phi = lat * kDegree;
    // w is 1 at the equator and smallest at the poles, so both radii derived from it grow toward
    // the poles.
    const double w = std::sqrt(1.0 - kEccentricity2 * std::sin(phi) * std::sin(phi));
    const double meridian = kEquatorRadius * (1.0 - kEccentricity2) / (w * w * w);
    const double normal = kEquatorRadius / w;
    const double radius = std::sqrt(meridian * normal);
    const double rc = radius * std::cos(senz * kDegree);
    // altitude * (2 R + altitude) is (R + h)^2 - R^2 multiplied out, which avoids the rounding
    // loss of subtracting two nearly equal squares.
    return std::sqrt(rc * rc + altitude * (2.0 * radius + altitude)) - rc;
}

// The spherical law of cosines with the zenith as the pole. Only the azimuth difference enters, so
// 350 and 10 degrees count as 20 degrees apart without any wrapping. With the sensor at zenith 0
// the result is the solar zenith itself: senz 0 and solz 30 give 30.
double phase_angle(double senz, double sena, double solz, double sola) {
    const double cosine =
        std::cos(senz * kDegree) * std::cos(solz * kDegree) +
        std::sin(senz * kDegree) * std::sin(solz * kDegree) * std::cos((sena - sola) * kDegree);
    // Rounding can push the cosine just past 1 when both directions coincide, and acos would then
    // return NaN. fmin and fmax also drop a NaN argument, so a NaN angle would come out as 0
    // degrees; export_observation therefore calls this with valid angles only.
    return std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) / kDegree;
}

void export_radiance(const FlightLine &line, std::vector<float> *values) {
    const int pixels = line.pixels();
    const int bands = line.bands();
    values->resize(static_cast<std::size_t>(bands) * static_cast<std::size_t>(pixels));
    const float *row = line.radiance_row();
    for (int b = 0; b < bands; ++b) {
        float *to = values->data() + static_cast<std::size_t>(b) * pixels;
        for (int p = 0; p < pixels; ++p) {
            // Both layouts end up band-major. For band 1 of pixel 2 in a scan of 4 pixels and 3
            // bands, the source index is 1 * 4 + 2 = 6 when band-major and 2 * 3 + 1 = 7 when the
            // bands of a pixel lie together.
            const float value =
                line.band_major()
                    ? row[static_cast<std::size_t>(b) * pixels + p]
                    : row[static_cast<std::size_t>(p) * static_cast<std::size_t>(bands) + b];
            // The finite test is needed beside the comparison, because NaN compares unequal to
            // FILL_LT.
            to[p] = value == FILL_LT || !std::isfinite(value) ? static_cast<float>(kFill) : value;
        }
    }
}

void export_location(const FlightLine &line, std::vector<double> *values) {
    const std::size_t pixels = static_cast<std::size_t>(line.pixels());
    values->resize(kLocationBands * pixels);
    const bool own = line.has_own_geometry();
    const bool grid = line.on_ng_map_grid();
    for (std::size_t p = 0; p < pixels; ++p) {
        const int pixel = static_cast<int>(p);
        // Longitude and latitude are judged as a pair, so one bad coordinate fills both bands.
        const bool valid = valid_position(line.centre_lon(pixel), line.centre_lat(pixel));
        (*values)[p] = valid ? line.centre_lon(pixel) : kFill;
        (*values)[pixels + p] = valid ? line.centre_lat(pixel) : kFill;
        // location_value reads through the granule or AVIRIS-NG reader, so it must not be reached
        // for AVIRIS or PRISM lines. The elevation taken here carries the missing value that
        // location_value returns.
        if (own) {
            (*values)[2 * pixels + p] = line.location_value(2, pixel);
        } else if (grid) {
            // The reader gives no ground elevation of a grid pixel.
            (*values)[2 * pixels + p] = kFill;
        } else {
            (*values)[2 * pixels + p] = valid ? 0.0 : kFill;
        }
    }
}

namespace {

// The observation bands of a flight line that has an observation image.
void own_observation(const FlightLine &line, std::vector<double> *values) {
    const std::size_t pixels = static_cast<std::size_t>(line.pixels());
    for (int b = 0; b < kObservationBands; ++b) {
        double *to = values->data() + static_cast<std::size_t>(b) * pixels;
        for (std::size_t p = 0; p < pixels; ++p) {
            const int pixel = static_cast<int>(p);
            // b counts from 0, so case 1 is the "Band 2" of the descriptions. The four angles come
            // from the reader's float accessors, not from the image's doubles.
            switch (b) {
                case 1:
                    to[p] = angle_or_fill(line.sensor_azimuth(pixel));
                    break;
                case 2:
                    to[p] = angle_or_fill(line.sensor_zenith(pixel));
                    break;
                case 3:
                    to[p] = angle_or_fill(line.solar_azimuth(pixel));
                    break;
                case 4:
                    to[p] = angle_or_fill(line.solar_zenith(pixel));
                    break;
                // Bands 0 and 5 to 10 pass unchanged; observation_value has already replaced their
                // missing values.
                default:
                    to[p] = line.observation_value(b, pixel);
                    break;
            }
        }
    }
}

}  // namespace

// Zero and moderately negative altitudes are kept here; export_observation rejects them for the
// path length only.
double export_altitude(const FlightLine &line) {
    const double altitude = line.altitude();
    return std::isfinite(altitude) && altitude > -9999.0 ? altitude : kFill;
}

void export_observation(const FlightLine &line, std::vector<double> *values) {
    const std::size_t pixels = static_cast<std::size_t>(line.pixels());
    values->resize(kObservationBands * pixels);
    // The vector must have its full size before this call, because own_observation writes through
    // data() and never resizes.
    if (line.has_own_geometry()) {
        own_observation(line, values);
        return;
    }
    const double altitude = export_altitude(line);
    const double time = line.time();
    // Without a finite time neither time function of the library is called, and bands 9 and 10
    // become kFill for the whole scan.
    const bool time_valid = std::isfinite(time);
    const double hours = time_valid ? utc_hours(time) : kFill;
    SunAtEpoch sun_at_time{};
    if (time_valid) sun_at_epoch(time, &sun_at_time);
    const double distance = time_valid ? sun_at_time.distance : kFill;
    auto band = [&](int b, std::size_t p) -> double & {
        return (*values)[static_cast<std::size_t>(b) * pixels + p];
    };
    for (std::size_t p = 0; p < pixels; ++p) {
        const int pixel = static_cast<int>(p);
        const bool located = valid_position(line.centre_lon(pixel), line.centre_lat(pixel));
        const double sena = angle_or_fill(line.sensor_azimuth(pixel));
        const double senz = angle_or_fill(line.sensor_zenith(pixel));
        const double sola = angle_or_fill(line.solar_azimuth(pixel));
        const double solz = angle_or_fill(line.solar_zenith(pixel));
        // The phase angle needs both angles of both directions, while the path length below needs
        // the sensor zenith but no azimuth. A missing azimuth thus costs the phase and leaves the
        // path.
        const bool sensor = sena != kFill && senz != kFill;
        const bool sun = sola != kFill && solz != kFill;
        band(0, p) = located && senz != kFill && altitude != kFill && altitude > 0.0
                         ? path_length(altitude, senz, line.centre_lat(pixel))
                         : kFill;
        band(1, p) = sena;
        band(2, p) = senz;
        band(3, p) = sola;
        band(4, p) = solz;
        band(5, p) = sensor && sun ? phase_angle(senz, sena, solz, sola) : kFill;
        // Flat ground has slope and aspect 0, but only where there is a ground point at all.
        band(6, p) = located ? 0.0 : kFill;
        band(7, p) = located ? 0.0 : kFill;
        // On flat ground the incidence angle equals the solar zenith angle, so a solz of 60 gives
        // 0.5.
        band(8, p) = solz != kFill ? std::cos(solz * kDegree) : kFill;
        band(9, p) = hours;
        band(10, p) = distance;
    }
}

}  // namespace ravel_cli
