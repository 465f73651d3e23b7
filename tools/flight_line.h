// One flight line open through libravel, seen the same way whatever the
// instrument: open, read scan by scan, close.
#ifndef RAVEL_TOOLS_FLIGHT_LINE_H
#define RAVEL_TOOLS_FLIGHT_LINE_H

#include <stdexcept>
#include <string>
#include <vector>

#include "libravel.h"
#include "ravel_cli.h"
#include "ravel_core.h"
#include "reader_state.h"

namespace ravel_cli {

// Whether the library's progress lines ("Opening AVIRIS image file ...") of
// the flight lines opened from now on are written to the standard error
// (the default) or held back (--quiet).  The readers' trace lines of what
// they parsed are never written.
void show_library_progress(bool shown);

// A failure of the library while a flight line opened or read: the line it
// gives for it (written by whoever catches this, on the standard error) and
// the exit status the user sees.
class LibraryFailure : public std::runtime_error {
  public:
    // held: the progress lines held back before the failure (with --quiet),
    // shown before the line so that nothing the library said is lost.
    LibraryFailure(const ravel::Outcome &outcome, std::string held);
    int status() const { return status_; }
    const std::string &line() const { return line_; }
    const std::string &held() const { return held_; }

  private:
    int status_;
    std::string line_;
    std::string held_;
};

// The sink of one flight line's reader state: progress lines to the
// standard error or held back, trace lines dropped, warning lines to the
// standard error and kept, without their "-W- <file> line <n>: " prefix.
//
// While holding (hold() until release()), progress lines are kept instead
// of shown, so that a command can check what the user asked for against
// the opened line before anything of the library reaches the standard
// error; release() then shows them (unless the sink hides them).
class ToolSink : public ravel::Sink {
  public:
    explicit ToolSink(bool shown) : shown_(shown) {}
    void progress(const std::string &text) override;
    void detail(const std::string &text) override;
    void warning(const std::string &line) override;

    // Keeps the progress lines from now on until release().
    void hold() { holding_ = true; }
    // Shows the lines held so far when the sink shows progress (and from
    // then on every line as it comes); a hidden sink keeps holding them.
    void release();

    const std::vector<std::string> &warnings() const { return warnings_; }
    // The progress lines held back so far and not shown.
    const std::string &held() const { return held_; }

  private:
    bool shown_;
    bool holding_ = false;
    std::string held_;
    std::vector<std::string> warnings_;
};

// Every file the readers will open for the flight line that is missing or
// shorter than its header says, one line each ("missing NAME (expected N
// bytes)", "short NAME: N bytes, expected M", or "too large NAME: ..." when
// the header's numbers give more bytes than a file can hold); empty when
// all are there.  The sizes come from the library's ENVI header parse.
std::vector<std::string> missing_files(const FlightLineFiles &files);

// Band b at pixel p of the scan record of an AVIRIS-NG location or
// observation image, which the reader has put into host byte order (a bsq
// image's record laid out as bil), or -9999 for the image's "data ignore
// value" or a value that is not finite.
double aviris_ng_image_value(const AvirisNgImage &image, int npix, int b, int p);

// The instrument name and the road (as FlightLine::instrument_name and
// FlightLine::road give them) of a flight line open in one record: the one
// of aviris, ng and granule that is not null, or a PRISM record when all
// three are.
const char *instrument_name_of(const AvirisPrivateData *aviris, const AvirisNgPrivateData *ng,
                               const L1bGranuleData *granule);
const char *road_of(const AvirisPrivateData *aviris, const AvirisNgPrivateData *ng,
                    const L1bGranuleData *granule);

// A flight line open through the reader core, with a reader state of its
// own: flight lines are independent of each other.
class FlightLine {
  public:
    // Opens the flight line; throws LibraryFailure when the reader refuses it.
    explicit FlightLine(const FlightLineFiles &files);
    // The same with the library's lines going to sink (which must outlive
    // the line) instead of the standard error; warnings() is then empty.
    FlightLine(const FlightLineFiles &files, ravel::Sink &sink);
    // Closes it.
    ~FlightLine();
    FlightLine(const FlightLine &) = delete;
    FlightLine &operator=(const FlightLine &) = delete;

    Instrument instrument() const { return files_.instrument; }
    // "AVIRIS", "PRISM", "AVIRIS-NG", or the granule's "EMIT", "AVIRIS-3"
    // or "AVIRIS-NG".
    const char *instrument_name() const;
    // "companion files", "navigation file", "map grid and computed angles",
    // "location and observation files", (AVIRIS-NG orthorectified) "map
    // grid and the observation image on it" or "NetCDF-4 granules in sensor
    // geometry".
    const char *road() const;
    // What a position of lon() and lat() stands for: the pixel corner of
    // the map grid (AVIRIS, PRISM) or the location file's value for the
    // pixel (AVIRIS-NG, AVIRIS navigation road).
    const char *pixel_convention() const;
    // What a position of centre_lon() and centre_lat() stands for, as the
    // exports say it.
    const char *centre_convention() const;
    // True when the reader lays the positions out on the header's map grid
    // (AVIRIS companion road, PRISM): their centres are then computed.
    bool on_map_grid() const;
    const FlightLineFiles &files() const { return files_; }
    // Shows the library's progress lines of the open, held back until the
    // command has checked its arguments against the line (unless --quiet),
    // and every later one as it comes.
    void release_progress() { sink_.release(); }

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
    // True when the radiance is stored as calibrated radiance, read without
    // gains, and may be slightly negative over dark ground (AVIRIS-NG, the
    // granules).
    bool calibrated() const { return ng_ != nullptr || granule_ != nullptr; }
    // Band number nearest to a wavelength in nanometres.
    int nearest_band(double nm) const;

    // Angle values at or below -9999 in the flight-line arrays right after
    // the open (AVIRIS: what the observation file or the navigation
    // geolocation left missing; PRISM computes its angles per scan: 0).
    long long missing_angles_at_open() const { return missing_at_open_; }

    // The warnings the library gave ("-W-" lines, such as where the header
    // says the image is stored otherwise than it is read), each without its
    // prefix and line end.  They also went to the standard error.
    const std::vector<std::string> &warnings() const { return sink_.warnings(); }

    // Reads scan (0 to scans() - 1); the accessors below then describe it.
    // Throws LibraryFailure when the reader cannot read it.
    void read(int scan);
    double lon(int pixel) const;
    double lat(int pixel) const;
    // The centre of the pixel on the map-grid roads: the reader's grid point
    // moved half a pixel along both axes of the rotated grid, converted with
    // the reader's own transform; -9999 where that gives no position or the
    // reader gave none.  Elsewhere the reader's lon() and lat().
    double centre_lon(int pixel) const;
    double centre_lat(int pixel) const;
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

    // True for an L1B granule (EMIT, AVIRIS-3, AVIRIS-NG NetCDF-4): the
    // accessors below then describe its two granules.
    bool is_granule() const { return granule_ != nullptr; }
    // The radiance granule and the observation granule the reader found
    // beside it ("" for the other kinds).
    std::string radiance_granule() const;
    std::string observation_granule() const;
    // Epoch seconds of the radiance granule's time_coverage_start (granules;
    // the time of scan 0 for the other kinds is time() after read(0)).
    double coverage_start() const;
    // Epoch seconds of the UTC time of a pixel of the current scan, or
    // AVNG_FILL where the granule holds fill (granules only).
    double pixel_time(int pixel) const;

    // True when the flight line has location and observation images of its
    // own (AVIRIS-NG): the two accessors below then give their values.
    // AVIRIS-NG in sensor geometry: the location and observation images
    // hold the values of each pixel of the scan read.
    bool has_geometry_files() const { return ng_ != nullptr && ng_->grid == 0; }
    // True when location_value() and observation_value() give the line's own
    // values of every pixel: an AVIRIS-NG line in sensor geometry (its
    // images) or a granule (its radiance and observation granules).
    bool has_own_geometry() const { return has_geometry_files() || granule_ != nullptr; }
    // AVIRIS-NG orthorectified: one scan is one row of a UTM map grid.
    bool on_ng_map_grid() const { return ng_ != nullptr && ng_->grid != 0; }
    // The map grid of an orthorectified line: UTM zone (north), pixel size
    // in metres and rotation in degrees (counter-clockwise).
    int grid_zone() const { return ng_->utm_zone; }
    double grid_pixel_size() const { return ng_->pixel_size; }
    double grid_rotation() const { return ng_->rotation; }
    // Map coordinates (m) of the outer corner of the grid's first pixel, and
    // the radiance header's "map info" value as written ("" when none).
    double grid_easting() const { return ng_->easting; }
    double grid_northing() const { return ng_->northing; }
    std::string grid_map_info() const {
        return ng_->map_info != nullptr ? std::string(ng_->map_info) : std::string();
    }
    // The scan read last (0 before the first read).
    int current_scan() const { return scan_; }

    // The line's reader state, for a caller that puts the state a read
    // starts from in force before it (the AVIRIS companion road's carried
    // angles and hour), and the AVIRIS record (nullptr for the others).
    ravel::ReaderState &reader_state() { return state_; }
    const AvirisPrivateData *aviris_record() const { return aviris_; }
    // Band (from 0) of the location (3 bands) or observation (11 bands)
    // image at a pixel of the current scan, as the reader holds the scan's
    // record, or -9999 where the image holds its "data ignore value" or a
    // value that is not a finite number.  A granule's are its own values
    // (lon, lat, elev; the observation granule's quantities in the same
    // order) as the reader's core hands them, -9999 for fill, a value that
    // is not finite or a variable the granule lacks; its rows other than the
    // record's are fetched at the first call for the scan (a failure throws
    // LibraryFailure).  Lines with has_own_geometry() only.
    double location_value(int band, int pixel) const;
    double observation_value(int band, int pixel) const;

  private:
    // Opens the reader of the instrument.
    void open_reader();
    // Throws the failure of an outcome that is not ok.
    void check(const ravel::Outcome &outcome) const;
    std::size_t at(int pixel) const;
    // Computes the centres of the current scan (map-grid roads).
    void compute_centres();
    // A granule's row of one quantity of the current scan, fetched from the
    // reader once per scan.
    const double *granule_row(ravel::core::GranuleGeometry quantity) const;

    FlightLineFiles files_;
    ToolSink sink_;
    // Mutable: the granule rows are fetched through it by const accessors.
    mutable ravel::ReaderState state_;
    AvirisPrivateData *aviris_ = nullptr;
    PrismPrivateData *prism_ = nullptr;
    AvirisNgPrivateData *ng_ = nullptr;
    L1bGranuleData *granule_ = nullptr;
    int scan_ = 0;
    std::vector<double> centre_lon_, centre_lat_;
    long long missing_at_open_ = 0;
    bool header_has_gain_list_ = false;
    // The granule rows fetched so far (GranuleGeometry order) and the scan
    // of each (-1: none).
    static constexpr int kGranuleRows = ravel::core::kGranuleObservationQuantities + 1;
    mutable std::vector<double> granule_rows_[kGranuleRows];
    mutable int granule_row_scan_[kGranuleRows] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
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
