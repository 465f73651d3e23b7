// _libravel: the flight lines of libravel for Python, through the reader
// core.
//
// Each flight line has a reader state and a sink of its own: the readers'
// lines are held in the sink while a call runs (without the interpreter
// lock) and handed to Python's logging once it is taken back; a failure
// comes back from the core as an Outcome and is raised as libravel.Error.
//
// The AVIRIS companion road carries gap-filling state from scan to scan
// (the last good hour, the most recent valid angle of each array).  So that
// scan i reads as it does in a fresh process that reads scans 0 to i in
// order, whatever was read before, the line keeps the carried state before
// every scan up to the furthest one reached and puts it in force before
// each read.  Scans read in order take it from the reader itself; a read
// ahead of them works it out from the record's UTC and angle rows, which
// the reader has not touched yet.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cf_layout.h"
#include "envi_header.h"
#include "flight_line.h"
#include "libravel.h"
#include "navigation_scans.h"
#include "ravel_cli.h"
#include "ravel_core.h"
#include "reader_state.h"

namespace py = pybind11;

namespace {

using ravel_cli::FlightLineFiles;
using ravel_cli::Instrument;

// Python's logging levels.
constexpr int kDebug = 10;
constexpr int kWarning = 30;

// The exception type libravel.Error (an OSError), made at import.
PyObject *error_type = nullptr;

// Raises libravel.Error with text as its str and status as its .status.
[[noreturn]] void raise_error(const std::string &text, int status) {
    py::object type = py::reinterpret_borrow<py::object>(error_type);
    py::object error = type(text);
    error.attr("status") = status;
    PyErr_SetObject(error_type, error.ptr());
    throw py::error_already_set();
}

std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The sink of one flight line: lines held until the interpreter lock is
// held again, warnings also kept (the open's) without their prefix.
class LogSink : public ravel::Sink {
  public:
    void progress(const std::string &text) override {
        const std::lock_guard<std::mutex> hold(lock_);
        pending_.emplace_back(kDebug, without_line_end(text));
    }
    // The readers' trace of what they parse is of no use to a caller.
    void detail(const std::string &) override {}
    void warning(const std::string &line) override {
        const std::lock_guard<std::mutex> hold(lock_);
        std::string text = without_line_end(line);
        pending_.emplace_back(kWarning, text);
        // "-W- <source> line <n>: <message>" -> "<message>"
        const std::size_t colon = text.find(": ");
        if (text.compare(0, 4, "-W- ") == 0 && colon != std::string::npos) {
            text = text.substr(colon + 2);
        }
        warnings_.push_back(text);
    }

    std::vector<std::pair<int, std::string>> take() {
        const std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(pending_, {});
    }
    std::vector<std::string> take_warnings() {
        const std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(warnings_, {});
    }

  private:
    std::mutex lock_;
    std::vector<std::pair<int, std::string>> pending_;
    std::vector<std::string> warnings_;
};

// Hands the held lines to the logger "libravel" (interpreter lock held).
void log_lines(LogSink &sink) {
    auto lines = sink.take();
    if (lines.empty()) return;
    py::object logger = py::module_::import("logging").attr("getLogger")("libravel");
    for (const auto &[level, text] : lines) logger.attr("log")(level, "%s", text);
}

// The carried state of an AVIRIS companion line (ravel::AvirisCarried)
// before every scan reached so far, so that a scan read out of order gives
// the values of a read in order: a scan beyond the farthest reached gets
// its state worked out from the untouched rows before it.
class CompanionCarry {
  public:
    // The state of the open, before scan 0.
    void start(const ravel::AvirisState &state) {
        before_.assign(1, ravel::AvirisCarried::of(state));
    }
    // Puts the state before scan in force.
    void before_read(const AvirisPrivateData *data, int32_t scan, ravel::AvirisState *state) {
        while (before_.size() <= static_cast<std::size_t>(scan)) {
            const auto reached = static_cast<int32_t>(before_.size() - 1);
            before_.push_back(ravel::core::companion_carry(before_.back(), data, reached));
        }
        before_[static_cast<std::size_t>(scan)].put(state);
    }
    // Keeps what a read of scan, the farthest reached, handed on.
    void after_read(int32_t scan, const ravel::AvirisState &state) {
        if (before_.size() == static_cast<std::size_t>(scan) + 1) {
            before_.push_back(ravel::AvirisCarried::of(state));
        }
    }

  private:
    std::vector<ravel::AvirisCarried> before_;
};

// True when the ENVI header holds a "data gain values" list: the AVIRIS
// reader then takes its gains from it (and reads no <base>.gain).
bool header_has_gain_list(const std::string &header) {
    ravel::EnviHeader parsed;
    std::string problem;
    return parsed.read(header.c_str(), &problem) == ravel::EnviStatus::kOk &&
           parsed.find("data gain values") != nullptr;
}

// The AVIRIS-NG bands of its own location (image 0) and observation
// (image 1) images that the export holds beside the angles: elevation,
// path length, solar phase, slope, aspect, cosine(i).
constexpr int kOwnBands = 6;
constexpr int kOwnImage[kOwnBands] = {0, 1, 1, 1, 1, 1};
constexpr int kOwnBand[kOwnBands] = {2, 0, 5, 6, 7, 8};

// Where one read puts a scan's values: pointers into the output arrays.
struct ScanOut {
    double *time = nullptr;
    double *altitude = nullptr;
    double *lon = nullptr;
    double *lat = nullptr;
    float *senz = nullptr;
    float *sena = nullptr;
    float *solz = nullptr;
    float *sola = nullptr;
    float *radiance = nullptr;
    double *own = nullptr;  // AVIRIS-NG: kOwnBands x npix per scan
};

// A failure while the interpreter lock was released, raised once it is held.
struct Failed {
    bool failed = false;
    std::string text;
    int status = 0;
};

class Line {
  public:
    explicit Line(const std::string &path);
    ~Line() { release(); }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    void close() {
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> hold(lock_);
        release();
    }
    bool closed() const { return closed_; }

    // The instrument's name in lower case: "aviris", "prism", "aviris-ng",
    // "emit" or "aviris-3".
    const std::string &kind() const { return kind_; }
    const std::string &road() const { return road_; }
    const FlightLineFiles &files() const { return files_; }
    int32_t nscan() const { return nscan_; }
    int32_t npix() const { return npix_; }
    int32_t nbands() const { return nbands_; }
    const std::vector<double> &wavelength() const { return wavelength_; }
    const std::vector<double> &fwhm() const { return fwhm_; }
    const std::vector<double> &gain() const { return gain_; }
    const std::string &gain_source() const { return gain_source_; }
    const std::string &instrument() const { return instrument_; }
    const std::vector<std::string> &warnings() const { return warnings_; }
    unsigned long long scan_reads() const { return scan_reads_; }

    // The scans start to stop (stop excluded, within the line) as arrays;
    // stacked: with a first axis of scans, else of the one scan start.
    py::dict read_block(int64_t start, int64_t stop, bool stacked);

  private:
    void require_open() const {
        if (closed_) throw py::value_error("I/O operation on a closed flight line");
    }
    // Reads one scan into out at scan offset k (lock_ held, no interpreter
    // lock); false with *failed set when the reader refuses it.
    bool read_one(int32_t scan, const ScanOut &out, std::size_t k, Failed *failed);
    // The reader's read of scan, with the companion road's carried state
    // put in force; radiance, when given, receives the scan's radiance
    // (band by pixel) in place of the record's array.
    ravel::Outcome read_record(int32_t scan, float *radiance);
    void release();

    FlightLineFiles files_;
    LogSink sink_;
    ravel::ReaderState state_{sink_};
    std::mutex lock_;
    AvirisPrivateData *aviris_ = nullptr;
    PrismPrivateData *prism_ = nullptr;
    AvirisNgPrivateData *ng_ = nullptr;
    L1bGranuleData *granule_ = nullptr;
    // Taken at the open: they outlive the records.
    std::string instrument_;
    std::string kind_;
    std::string road_;
    bool closed_ = false;
    bool have_nav_ = false;
    int32_t nscan_ = 0;
    int32_t npix_ = 0;
    int32_t nbands_ = 0;
    std::vector<double> wavelength_;
    std::vector<double> fwhm_;
    std::vector<double> gain_;
    std::string gain_source_;
    std::vector<std::string> warnings_;
    // Companion road: the carried state before each scan up to the
    // furthest one reached.
    CompanionCarry carried_;
    unsigned long long scan_reads_ = 0;
};

Line::Line(const std::string &path) {
    Failed failed;
    {
        const py::gil_scoped_release unlocked;
        std::string reason;
        if (!ravel_cli::identify_flight_line(path, &files_, &reason)) {
            failed = {true, reason, ravel_cli::kStatusUsage};
        } else {
            ravel::Outcome outcome;
            switch (files_.instrument) {
                case Instrument::kAviris:
                    outcome =
                        ravel::core::open_aviris(state_, files_.hdr.c_str(), files_.img.c_str(),
                                                 files_.nav.c_str(), files_.gain.c_str(), &aviris_);
                    break;
                case Instrument::kPrism:
                    outcome = ravel::core::open_prism(state_, files_.hdr.c_str(), &prism_);
                    break;
                case Instrument::kAvirisNg:
                    outcome = ravel::core::open_aviris_ng(state_, files_.hdr.c_str(), &ng_);
                    break;
                case Instrument::kL1bGranule:
                    outcome = ravel::core::open_l1b_granule(state_, files_.hdr.c_str(), &granule_);
                    break;
            }
            if (!outcome.ok) {
                // The status as a process sees it: the low byte.
                failed = {true, without_line_end(outcome.line), outcome.status & 0xFF};
            }
        }
    }
    log_lines(sink_);
    warnings_ = sink_.take_warnings();
    if (failed.failed) {
        closed_ = true;
        raise_error(failed.text, failed.status);
    }
    if (aviris_ != nullptr) {
        nscan_ = aviris_->nscan;
        npix_ = aviris_->npix;
        nbands_ = aviris_->numBands;
        have_nav_ = aviris_->have_nav != 0;
        // The header's unit is kept: values below 100 are micrometres.
        for (int32_t b = 0; b < nbands_; ++b) {
            const double wave = aviris_->wave[b];
            const double width = aviris_->fwhm[b];
            wavelength_.push_back(wave < 100.0 ? wave * 1000.0 : wave);
            fwhm_.push_back(aviris_->wave[0] < 100.0f ? width * 1000.0 : width);
        }
        gain_.assign(aviris_->gain, aviris_->gain + nbands_);
        gain_source_ = !files_.gain.empty()               ? "named file"
                       : aviris_->gain_inv != nullptr     ? "<base>.gain"
                       : header_has_gain_list(files_.hdr) ? "header list"
                                                          : "assumed defaults";
        if (!have_nav_) carried_.start(state_.aviris);
    } else if (prism_ != nullptr) {
        nscan_ = prism_->nscan;
        npix_ = prism_->npix;
        nbands_ = prism_->numBands;
        wavelength_.assign(prism_->wave, prism_->wave + nbands_);
        fwhm_.assign(prism_->fwhm, prism_->fwhm + nbands_);
        gain_.assign(prism_->gain, prism_->gain + nbands_);
        gain_source_ = "unit gains";
    } else if (granule_ != nullptr) {
        nscan_ = granule_->nscan;
        npix_ = granule_->npix;
        nbands_ = granule_->numBands;
        wavelength_.assign(granule_->wave, granule_->wave + nbands_);
        fwhm_.assign(granule_->fwhm, granule_->fwhm + nbands_);
        gain_.assign(static_cast<std::size_t>(nbands_), 1.0);
        gain_source_ = "none (calibrated radiance)";
    } else {
        nscan_ = ng_->nscan;
        npix_ = ng_->npix;
        nbands_ = ng_->numBands;
        wavelength_.assign(ng_->wave, ng_->wave + nbands_);
        fwhm_.assign(ng_->fwhm, ng_->fwhm + nbands_);
        gain_.assign(static_cast<std::size_t>(nbands_), 1.0);
        gain_source_ = "none (calibrated radiance)";
    }
    instrument_ = ravel_cli::instrument_name_of(aviris_, ng_, granule_);
    road_ = ravel_cli::road_of(aviris_, ng_, granule_);
    kind_ = instrument_;
    for (char &c : kind_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void Line::release() {
    if (aviris_ == nullptr && prism_ == nullptr && ng_ == nullptr && granule_ == nullptr) {
        closed_ = true;
        return;
    }
    if (aviris_ != nullptr) ravel::core::close_aviris(state_, aviris_);
    if (prism_ != nullptr) ravel::core::close_prism(state_, prism_);
    if (ng_ != nullptr) ravel::core::close_aviris_ng(state_, ng_);
    if (granule_ != nullptr) ravel::core::close_l1b_granule(state_, granule_);
    granule_ = nullptr;
    aviris_ = nullptr;
    prism_ = nullptr;
    ng_ = nullptr;
    closed_ = true;
}

// The radiance record pointer of a band-major reader, pointed at the
// output for one read so that the reader fills it directly (the same
// values, without a copy of the scan), and restored on every way out.
class RadianceTarget {
  public:
    RadianceTarget(float **slot, float *target) : slot_(slot), saved_(*slot) { *slot = target; }
    ~RadianceTarget() { *slot_ = saved_; }
    RadianceTarget(const RadianceTarget &) = delete;
    RadianceTarget &operator=(const RadianceTarget &) = delete;

  private:
    float **slot_;
    float *saved_;
};

ravel::Outcome Line::read_record(int32_t scan, float *radiance) {
    if (aviris_ != nullptr) {
        if (!have_nav_) {
            carried_.before_read(aviris_, scan, &state_.aviris);
        }
        int result = 0;
        ravel::Outcome outcome;
        {
            std::unique_ptr<RadianceTarget> target;
            if (radiance != nullptr)
                target = std::make_unique<RadianceTarget>(&aviris_->Lt, radiance);
            outcome = ravel::core::read_aviris(state_, aviris_, scan, &result);
        }
        if (outcome.ok && result != 0 && radiance != nullptr) {
            // A short read leaves part of the scan as the record held it:
            // read it again into the record's own array, copied whole.
            if (!have_nav_) carried_.before_read(aviris_, scan, &state_.aviris);
            outcome = ravel::core::read_aviris(state_, aviris_, scan);
            if (outcome.ok) {
                std::memcpy(radiance, aviris_->Lt,
                            static_cast<std::size_t>(nbands_) * static_cast<std::size_t>(npix_) *
                                sizeof(float));
            }
        }
        if (outcome.ok && !have_nav_) carried_.after_read(scan, state_.aviris);
        return outcome;
    }
    if (prism_ != nullptr) return ravel::core::read_prism(state_, prism_, scan);
    if (granule_ != nullptr) return ravel::core::read_l1b_granule(state_, granule_, scan);
    std::unique_ptr<RadianceTarget> target;
    if (radiance != nullptr) target = std::make_unique<RadianceTarget>(&ng_->Lt, radiance);
    return ravel::core::read_aviris_ng(state_, ng_, scan);
}

// Copies one scan's positions and angles (npix each, from the records'
// arrays at lon, lat, ...) into out at pixel offset at.
void copy_geometry(const ScanOut &out, std::size_t at, std::size_t npix, const double *lon,
                   const double *lat, const float *senz, const float *sena, const float *solz,
                   const float *sola) {
    std::memcpy(out.lon + at, lon, npix * sizeof(double));
    std::memcpy(out.lat + at, lat, npix * sizeof(double));
    std::memcpy(out.senz + at, senz, npix * sizeof(float));
    std::memcpy(out.sena + at, sena, npix * sizeof(float));
    std::memcpy(out.solz + at, solz, npix * sizeof(float));
    std::memcpy(out.sola + at, sola, npix * sizeof(float));
}

bool Line::read_one(int32_t scan, const ScanOut &out, std::size_t k, Failed *failed) {
    const auto npix = static_cast<std::size_t>(npix_);
    const auto nbands = static_cast<std::size_t>(nbands_);
    float *radiance = out.radiance + k * nbands * npix;
    // AVIRIS and AVIRIS-NG hold the radiance band by pixel, as the output.
    const ravel::Outcome outcome =
        read_record(scan, prism_ == nullptr && granule_ == nullptr ? radiance : nullptr);
    ++scan_reads_;
    if (!outcome.ok) {
        *failed = {true, without_line_end(outcome.line), outcome.status & 0xFF};
        return false;
    }
    const std::size_t at = k * npix;
    if (aviris_ != nullptr) {
        const std::size_t row = static_cast<std::size_t>(scan) * npix;
        out.time[k] = aviris_->scan_time;
        out.altitude[k] = aviris_->alt[scan];
        copy_geometry(out, at, npix, aviris_->lon + row, aviris_->lat + row, aviris_->senz + row,
                      aviris_->sena + row, aviris_->solz + row, aviris_->sola + row);
        return true;
    }
    if (prism_ != nullptr) {
        out.time[k] = prism_->scan_time;
        out.altitude[k] = static_cast<double>(prism_->alt) * 1000.0;
        copy_geometry(out, at, npix, prism_->lon, prism_->lat, prism_->senz, prism_->sena,
                      prism_->solz, prism_->sola);
        // Pixel-major in the record, band by pixel here.
        for (std::size_t p = 0; p < npix; ++p) {
            const float *spectrum = prism_->Lt + p * nbands;
            for (std::size_t b = 0; b < nbands; ++b) radiance[b * npix + p] = spectrum[b];
        }
        return true;
    }
    if (granule_ != nullptr) {
        out.time[k] = granule_->scan_time;
        out.altitude[k] = granule_->alt;
        copy_geometry(out, at, npix, granule_->lon, granule_->lat, granule_->senz, granule_->sena,
                      granule_->solz, granule_->sola);
        // Band-major in the record, as here.
        std::memcpy(radiance, granule_->Lt, nbands * npix * sizeof(float));
        return true;
    }
    out.time[k] = ng_->scan_time;
    out.altitude[k] = ng_->alt;
    copy_geometry(out, at, npix, ng_->lon, ng_->lat, ng_->senz, ng_->sena, ng_->solz, ng_->sola);
    if (ng_->grid != 0) return true;
    double *own = out.own + k * kOwnBands * npix;
    for (int i = 0; i < kOwnBands; ++i) {
        const AvirisNgImage &image = kOwnImage[i] == 0 ? ng_->loc : ng_->obs;
        for (int32_t p = 0; p < npix_; ++p) {
            own[static_cast<std::size_t>(i) * npix + static_cast<std::size_t>(p)] =
                ravel_cli::aviris_ng_image_value(image, npix_, kOwnBand[i], p);
        }
    }
    return true;
}

py::dict Line::read_block(int64_t start, int64_t stop, bool stacked) {
    require_open();
    if (start < 0 || stop > nscan_ || start > stop) {
        throw py::index_error("scans " + std::to_string(start) + " to " + std::to_string(stop) +
                              " are outside the flight line (0 to " + std::to_string(nscan_) + ")");
    }
    const auto n = static_cast<py::ssize_t>(stop - start);
    std::vector<py::ssize_t> lead;
    if (stacked) lead.push_back(n);
    auto shape = [&lead](std::initializer_list<py::ssize_t> rest) {
        std::vector<py::ssize_t> full(lead);
        full.insert(full.end(), rest);
        return full;
    };
    py::array_t<double> time(shape({}));
    py::array_t<double> altitude(shape({}));
    py::array_t<double> lon(shape({npix_}));
    py::array_t<double> lat(shape({npix_}));
    py::array_t<float> senz(shape({npix_}));
    py::array_t<float> sena(shape({npix_}));
    py::array_t<float> solz(shape({npix_}));
    py::array_t<float> sola(shape({npix_}));
    py::array_t<float> radiance(shape({nbands_, npix_}));
    // The location and observation records of the scan: the raw AVIRIS-NG
    // road only (on its map grid they are not the grid row's pixels).
    const bool own_geometry = ng_ != nullptr && ng_->grid == 0;
    py::array_t<double> own(own_geometry ? shape({kOwnBands, npix_}) : shape({0, 0}));
    const ScanOut out{time.mutable_data(), altitude.mutable_data(), lon.mutable_data(),
                      lat.mutable_data(),  senz.mutable_data(),     sena.mutable_data(),
                      solz.mutable_data(), sola.mutable_data(),     radiance.mutable_data(),
                      own.mutable_data()};
    Failed failed;
    bool was_closed = false;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> hold(lock_);
        was_closed = closed_;
        for (int64_t s = start; !was_closed && s < stop; ++s) {
            if (!read_one(static_cast<int32_t>(s), out, static_cast<std::size_t>(s - start),
                          &failed)) {
                break;
            }
        }
    }
    log_lines(sink_);
    if (was_closed) throw py::value_error("I/O operation on a closed flight line");
    if (failed.failed) raise_error(failed.text, failed.status);
    py::dict result;
    result["time"] = time;
    result["altitude"] = altitude;
    result["lon"] = lon;
    result["lat"] = lat;
    result["sensor_zenith"] = senz;
    result["sensor_azimuth"] = sena;
    result["solar_zenith"] = solz;
    result["solar_azimuth"] = sola;
    result["radiance"] = radiance;
    if (own_geometry) result["own"] = own;
    return result;
}

// ---- The export's layout, for the xarray engine ---------------------------

const char *dtype_of(ravel_cli::cf::Type type) {
    return type == ravel_cli::cf::Type::kFloat32 ? "float32" : "float64";
}

// An attribute as Python takes it: text, or numbers of the type (a scalar
// for one number), as netCDF hands them back.
py::object attribute_value(const ravel_cli::cf::Attribute &attribute, ravel_cli::cf::Type type) {
    if (attribute.is_text) return py::str(attribute.text);
    py::array values = py::array(py::cast(attribute.numbers)).attr("astype")(dtype_of(type));
    if (attribute.numbers.size() == 1) return values.attr("__getitem__")(0);
    return std::move(values);
}

py::dict attributes(const std::vector<ravel_cli::cf::Attribute> &list, ravel_cli::cf::Type type) {
    py::dict result;
    for (const auto &attribute : list)
        result[attribute.name.c_str()] = attribute_value(attribute, type);
    return result;
}

// One flight line as the tool reads it for an export, through the export's
// layout (tools/cf_layout.h): the same variables, attributes and values,
// pixel centres included.  Its own reader state and sink, and the same
// carried state before every scan as Line.
class ExportLine {
  public:
    explicit ExportLine(const std::string &path);
    ~ExportLine() { close(); }
    ExportLine(const ExportLine &) = delete;
    ExportLine &operator=(const ExportLine &) = delete;

    void close() {
        const std::lock_guard<std::mutex> hold(lock_);
        line_.reset();
    }
    int nscan() const { return layout_.scans; }
    int npix() const { return layout_.pixels; }
    int nbands() const { return layout_.bands; }
    int chunk_scans() const { return layout_.chunk_scans; }
    unsigned long long scan_reads() const { return scan_reads_; }
    py::list variables() const;
    py::dict globals() const { return attributes(layout_.globals, ravel_cli::cf::Type::kFloat64); }
    // The name and attributes of the grid-mapping variable of a line on a
    // map grid (a scalar that holds only its attributes); None elsewhere.
    py::object grid_mapping() const {
        if (layout_.grid_mapping.empty()) return py::none();
        return py::make_tuple(layout_.grid_mapping, attributes(layout_.grid_mapping_attributes,
                                                               ravel_cli::cf::Type::kFloat64));
    }
    // Variables along the scans, start to stop, each with its scan axis.
    py::dict read(const std::vector<std::string> &names, int64_t start, int64_t stop);
    // Every scan read once: each variable's actual_range and the globals
    // the export adds once it has seen every scan.
    py::tuple summary();

  private:
    const ravel_cli::cf::Variable &variable(const std::string &name) const;
    // Reads scan into record_ (lock_ held, no interpreter lock).
    void read_scan(int32_t scan);
    // Runs body without the interpreter lock, the line's failures raised
    // as libravel.Error once it is held again.
    template <typename Body>
    void unlocked(Body &&body);

    FlightLineFiles files_;
    LogSink sink_;
    std::unique_ptr<ravel_cli::FlightLine> line_;
    ravel_cli::cf::Layout layout_;
    ravel_cli::cf::ScanRecord record_;
    CompanionCarry carried_;
    std::mutex lock_;
    unsigned long long scan_reads_ = 0;
};

template <typename Body>
void ExportLine::unlocked(Body &&body) {
    Failed failed;
    {
        const py::gil_scoped_release released;
        try {
            std::forward<Body>(body)();
        } catch (const ravel_cli::LibraryFailure &failure) {
            failed = {true, without_line_end(failure.line()), failure.status()};
        } catch (const std::bad_alloc &) {
            failed = {true, "out of memory", 1};
        }
    }
    log_lines(sink_);
    if (failed.failed) raise_error(failed.text, failed.status);
}

ExportLine::ExportLine(const std::string &path) {
    std::string reason;
    bool known = false;
    unlocked([&] {
        known = ravel_cli::identify_flight_line(path, &files_, &reason);
        if (!known) return;
        line_ = std::make_unique<ravel_cli::FlightLine>(files_, sink_);
    });
    if (!known) raise_error(reason, ravel_cli::kStatusUsage);
    layout_ = ravel_cli::cf::make_layout(
        *line_, ravel_cli::cf::export_context(files_, line_->scans(), 0,
                                              "libravel (Python) xarray engine"));
    const AvirisPrivateData *aviris = line_->aviris_record();
    if (aviris != nullptr && aviris->have_nav == 0) {
        carried_.start(line_->reader_state().aviris);
    }
}

const ravel_cli::cf::Variable &ExportLine::variable(const std::string &name) const {
    for (const auto &v : layout_.variables) {
        if (v.name == name) return v;
    }
    throw py::key_error(name);
}

py::list ExportLine::variables() const {
    using ravel_cli::cf::Shape;
    py::list result;
    for (const auto &v : layout_.variables) {
        py::dict entry;
        entry["name"] = v.name;
        entry["dtype"] = dtype_of(v.type);
        entry["fill"] = v.fill;
        entry["attrs"] = attributes(v.attributes, v.type);
        py::list dims;
        if (v.shape == Shape::kBands || v.shape == Shape::kCube)
            dims.append(ravel_cli::cf::kDimWavelength);
        if (v.shape != Shape::kBands) dims.append(ravel_cli::cf::kDimScan);
        if (v.shape == Shape::kGrid || v.shape == Shape::kCube)
            dims.append(ravel_cli::cf::kDimPixel);
        entry["dims"] = py::tuple(dims);
        if (v.shape == Shape::kBands) {
            entry["values"] = py::array(py::cast(ravel_cli::cf::band_values(*line_, v)));
        }
        result.append(entry);
    }
    return result;
}

void ExportLine::read_scan(int32_t scan) {
    if (!line_) throw std::logic_error("closed");
    const AvirisPrivateData *aviris = line_->aviris_record();
    const bool companion = aviris != nullptr && aviris->have_nav == 0;
    if (companion) {
        carried_.before_read(aviris, scan, &line_->reader_state().aviris);
    }
    line_->read(scan);
    ++scan_reads_;
    if (companion) carried_.after_read(scan, line_->reader_state().aviris);
    ravel_cli::cf::read_scan_record(*line_, &record_);
}

py::dict ExportLine::read(const std::vector<std::string> &names, int64_t start, int64_t stop) {
    using ravel_cli::cf::Shape;
    if (!line_) throw py::value_error("I/O operation on a closed flight line");
    if (start < 0 || stop > nscan() || start > stop)
        throw py::index_error("scans outside the flight line");
    const auto n = static_cast<std::size_t>(stop - start);
    const auto pixels = static_cast<std::size_t>(layout_.pixels);
    const auto bands = static_cast<std::size_t>(layout_.bands);
    struct Target {
        const ravel_cli::cf::Variable *variable;
        std::size_t per_scan;
        std::size_t element;
        unsigned char *data;
    };
    std::vector<Target> targets;
    py::dict result;
    for (const std::string &name : names) {
        const ravel_cli::cf::Variable &v = variable(name);
        if (v.shape == Shape::kBands) throw py::key_error(name);
        std::vector<py::ssize_t> shape;
        if (v.shape == Shape::kCube) shape.push_back(static_cast<py::ssize_t>(bands));
        shape.push_back(static_cast<py::ssize_t>(n));
        if (v.shape != Shape::kScans) shape.push_back(static_cast<py::ssize_t>(pixels));
        py::array array(py::dtype(dtype_of(v.type)), shape);
        result[name.c_str()] = array;
        targets.push_back({&v, ravel_cli::cf::values_per_scan(layout_, v),
                           v.type == ravel_cli::cf::Type::kFloat32 ? 4u : 8u,
                           static_cast<unsigned char *>(array.mutable_data())});
    }
    unlocked([&] {
        const std::lock_guard<std::mutex> hold(lock_);
        for (int64_t s = start; s < stop; ++s) {
            read_scan(static_cast<int32_t>(s));
            const auto k = static_cast<std::size_t>(s - start);
            for (const Target &t : targets) {
                const auto *from = static_cast<const unsigned char *>(
                    ravel_cli::cf::scan_values(record_, *t.variable));
                if (t.variable->shape == Shape::kCube) {
                    // Band-major scan into (band, scan, pixel).
                    const std::size_t row = pixels * t.element;
                    for (std::size_t b = 0; b < bands; ++b) {
                        std::memcpy(t.data + (b * n + k) * row, from + b * row, row);
                    }
                } else {
                    std::memcpy(t.data + k * t.per_scan * t.element, from, t.per_scan * t.element);
                }
            }
        }
    });
    return result;
}

py::tuple ExportLine::summary() {
    std::vector<ravel_cli::cf::Range> ranges(layout_.variables.size());
    double start_time = ravel_cli::cf::kFillValue;
    double end_time = ravel_cli::cf::kFillValue;
    unlocked([&] {
        const std::lock_guard<std::mutex> hold(lock_);
        for (int32_t s = 0; s < layout_.scans; ++s) {
            read_scan(s);
            if (s == 0) start_time = record_.time;
            if (s == layout_.scans - 1) end_time = record_.time;
            for (std::size_t v = 0; v < layout_.variables.size(); ++v) {
                const auto &variable = layout_.variables[v];
                if (variable.shape == ravel_cli::cf::Shape::kBands) continue;
                ranges[v].add(ravel_cli::cf::scan_values(record_, variable),
                              ravel_cli::cf::values_per_scan(layout_, variable), variable.type);
            }
        }
    });
    py::dict actual;
    ravel_cli::cf::Range lon;
    ravel_cli::cf::Range lat;
    for (std::size_t v = 0; v < layout_.variables.size(); ++v) {
        const auto &variable = layout_.variables[v];
        if (variable.name == "longitude") lon = ranges[v];
        if (variable.name == "latitude") lat = ranges[v];
        if (!ranges[v].any) continue;
        ravel_cli::cf::Attribute range;
        range.name = "actual_range";
        range.is_text = false;
        range.numbers = {ranges[v].min, ranges[v].max};
        actual[variable.name.c_str()] = attribute_value(range, variable.type);
    }
    return py::make_tuple(actual,
                          attributes(ravel_cli::cf::closing_globals(start_time, end_time, lon, lat),
                                     ravel_cli::cf::Type::kFloat64));
}

}  // namespace

PYBIND11_MODULE(_libravel, module) {
    module.doc() = "The flight lines of libravel through its reader core (see libravel).";
    error_type = PyErr_NewExceptionWithDoc(
        "libravel.Error",
        "A flight line the library refuses or cannot read.\n\n"
        "str(error) is the library's line for it; error.status the exit status the\n"
        "C interface ends a process with for it (255 for a file it cannot open,\n"
        "1 otherwise; 2 for a file that is no flight line the package knows).",
        PyExc_OSError, nullptr);
    if (error_type == nullptr) throw py::error_already_set();
    module.add_object("Error", py::handle(error_type));
    module.attr("library_version") = ravel_version();
    module.def("iso_time", &ravel_cli::iso_time, py::arg("epoch_seconds"),
               "ISO 8601 UTC text of epoch seconds, as the exports write times.");

    py::class_<ExportLine>(module, "_ExportLine",
                           "One flight line read through the export's layout.")
        .def(py::init<const std::string &>(), py::arg("path"))
        .def("close", &ExportLine::close)
        .def_property_readonly("nscan", &ExportLine::nscan)
        .def_property_readonly("npix", &ExportLine::npix)
        .def_property_readonly("nbands", &ExportLine::nbands)
        .def_property_readonly("chunk_scans", &ExportLine::chunk_scans)
        .def_property_readonly("scan_reads", &ExportLine::scan_reads)
        .def("variables", &ExportLine::variables)
        .def("globals", &ExportLine::globals)
        .def("grid_mapping", &ExportLine::grid_mapping)
        .def("read", &ExportLine::read, py::arg("names"), py::arg("start"), py::arg("stop"))
        .def("summary", &ExportLine::summary);

    py::class_<Line>(module, "_Line", "One flight line open through the reader core.")
        .def(py::init<const std::string &>(), py::arg("path"))
        .def("close", &Line::close)
        .def_property_readonly("closed", &Line::closed)
        .def_property_readonly("kind", &Line::kind)
        .def_property_readonly("road", &Line::road)
        .def_property_readonly("nscan", &Line::nscan)
        .def_property_readonly("npix", &Line::npix)
        .def_property_readonly("nbands", &Line::nbands)
        .def_property_readonly(
            "wavelength", [](const Line &line) { return py::array(py::cast(line.wavelength())); })
        .def_property_readonly("fwhm",
                               [](const Line &line) { return py::array(py::cast(line.fwhm())); })
        .def_property_readonly("warnings", &Line::warnings)
        .def_property_readonly("instrument", &Line::instrument)
        .def_property_readonly("gain",
                               [](const Line &line) { return py::array(py::cast(line.gain())); })
        .def_property_readonly("gain_source", &Line::gain_source)
        .def_property_readonly("scan_reads", &Line::scan_reads)
        .def_property_readonly("files",
                               [](const Line &line) {
                                   const FlightLineFiles &files = line.files();
                                   py::dict names;
                                   names["given"] = files.given;
                                   names["hdr"] = files.hdr;
                                   names["img"] = files.img;
                                   names["nav"] = files.nav;
                                   names["gain"] = files.gain;
                                   return names;
                               })
        .def("read_block", &Line::read_block, py::arg("start"), py::arg("stop"),
             py::arg("stacked") = true);
}
