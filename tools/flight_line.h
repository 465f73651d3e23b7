// One flight line open through libravel, seen the same way whatever the
// instrument: open, read scan by scan, close.
#ifndef RAVEL_TOOLS_FLIGHT_LINE_H
#define RAVEL_TOOLS_FLIGHT_LINE_H

#include <string>
#include <vector>

#include "libravel.h"
#include "ravel_cli.h"

namespace ravel_cli {

// Every file the readers will open for the flight line that is missing or
// shorter than its header says, one line each ("missing NAME (expected N
// bytes)", "short NAME: N bytes, expected M"); empty when all are there.
std::vector<std::string> missing_files(const FlightLineFiles &files);

class FlightLine {
  public:
    // Opens the flight line; the library ends the process on failure.
    explicit FlightLine(const FlightLineFiles &files);
    // Closes it.
    ~FlightLine();
    FlightLine(const FlightLine &) = delete;
    FlightLine &operator=(const FlightLine &) = delete;

    Instrument instrument() const { return files_.instrument; }
    // "AVIRIS", "PRISM" or "AVIRIS-NG".
    const char *instrument_name() const;
    // "companion files", "navigation file", "map grid and computed angles",
    // "location and observation files" or (AVIRIS-NG orthorectified) "map
    // grid and the observation image on it".
    const char *road() const;
    // What a position stands for: the pixel corner of the map grid (AVIRIS,
    // PRISM) or the location file's value for the pixel (AVIRIS-NG).
    const char *pixel_convention() const;
    const FlightLineFiles &files() const { return files_; }

    int scans() const;
    int pixels() const;
    int bands() const;
    // Band centre in nanometres.
    double wavelength(int band) const;
    // Band width (full width at half maximum) in nanometres.
    double fwhm(int band) const;
    // The divisor of the band's raw values (PRISM: 1).
    double gain(int band) const;
    // Where the gains came from: "header list", "named file", "<base>.gain",
    // "assumed defaults" (AVIRIS), "unit gains" (PRISM) or "none (calibrated
    // radiance)" (AVIRIS-NG, stored as radiance; gain() is 1).
    std::string gain_source() const;
    // Band number nearest to a wavelength in nanometres.
    int nearest_band(double nm) const;

    // Angle values at or below -9999 in the flight-line arrays right after
    // the open (AVIRIS: what the observation file or the navigation
    // geolocation left missing; PRISM computes its angles per scan: 0).
    long long missing_angles_at_open() const { return missing_at_open_; }

    // The warnings the library gave at the open ("-W-" lines, where the
    // header says the image is stored otherwise than it is read), each
    // without its prefix and line end.  They also went to the standard
    // error.
    const std::vector<std::string> &warnings() const { return warnings_; }

    // Reads scan (0 to scans() - 1); the accessors below then describe it.
    void read(int scan);
    double lon(int pixel) const;
    double lat(int pixel) const;
    float sensor_zenith(int pixel) const;
    float sensor_azimuth(int pixel) const;
    float solar_zenith(int pixel) const;
    float solar_azimuth(int pixel) const;
    // Aircraft altitude in metres (PRISM: the header altitude; AVIRIS-NG:
    // the reader's, AVNG_FILL when the scan gives none).
    double altitude() const;
    // Epoch seconds of the scan.
    double time() const;
    float radiance(int band, int pixel) const;
    // The radiance of the current scan as the record holds it: band-major
    // (AVIRIS, AVIRIS-NG) or pixel-major (PRISM), see band_major().
    const float *radiance_row() const;
    bool band_major() const { return prism_ == nullptr; }

    // True when the flight line has location and observation images of its
    // own (AVIRIS-NG): the two accessors below then give their values.
    // AVIRIS-NG in sensor geometry: the location and observation images
    // hold the values of each pixel of the scan read.
    bool has_geometry_files() const { return ng_ != nullptr && ng_->grid == 0; }
    // AVIRIS-NG orthorectified: one scan is one row of a UTM map grid.
    bool on_map_grid() const { return ng_ != nullptr && ng_->grid != 0; }
    // The map grid of an orthorectified line: UTM zone (north), pixel size
    // in metres and rotation in degrees (counter-clockwise).
    int grid_zone() const { return ng_->utm_zone; }
    double grid_pixel_size() const { return ng_->pixel_size; }
    double grid_rotation() const { return ng_->rotation; }
    // Band (from 0) of the location (3 bands) or observation (11 bands)
    // image at a pixel of the current scan, as the reader holds the scan's
    // record, or -9999 where the image holds its "data ignore value" or a
    // value that is not a finite number.  AVIRIS-NG only.
    double location_value(int band, int pixel) const;
    double observation_value(int band, int pixel) const;

  private:
    // Opens the reader of the instrument.
    void open_reader();
    std::size_t at(int pixel) const;

    FlightLineFiles files_;
    AvirisPrivateData *aviris_ = nullptr;
    PrismPrivateData *prism_ = nullptr;
    AvirisNgPrivateData *ng_ = nullptr;
    int scan_ = 0;
    long long missing_at_open_ = 0;
    bool header_has_gain_list_ = false;
    std::vector<std::string> warnings_;
};

// ISO 8601 text of an epoch second (the library's time service).
std::string iso_time(double epoch);

// The unit of the radiance that the readers yield: counts over the gains
// of the AVIRIS distribution, and PRISM's stored radiance.
constexpr const char *kRadianceUnit = "uW cm-2 sr-1 nm-1";

// A position the readers yield for a real ground point (the AVIRIS reader
// marks impossible map points -999, PRISM -9999).
bool valid_position(double lon, double lat);
// An angle the readers yield for a real direction (missing: -9999 or below).
bool valid_angle(float value);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_FLIGHT_LINE_H
