// ravel export: a flight line as ENVI radiance, location and observation
// files in the layout of imaging-spectrometer L1B products (with a GDAL VRT
// of the radiance that carries its geolocation arrays), and as a flat CF
// NetCDF-4 file (cf_layout.h).
//
// The flight line is read once, scan by scan, and each scan is written as
// it comes (the NetCDF variables a chunk of scans at a time), so the memory
// used beyond what the open holds does not grow with the number of scans.
// Fill values are written as -9999, and a derived value that needs a fill
// value is -9999 itself.  Every file is written under a temporary name and
// renamed into place only when all are complete (staged_files.h).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cf_layout.h"
#include "epochal.h"
#include "export_bands.h"
#include "flight_line.h"
#include "netcdf_writer.h"
#include "ravel_cli.h"
#include "staged_files.h"
#include "synth_common.h"
#include "tool_output.h"
#include "waypath.h"

namespace ravel_cli {
namespace {

// The separator goes before each item but the first, so no item gives "" and one item gives just
// that item.
std::string join(const std::vector<std::string> &items, const char *separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += items[i];
    }
    return text;
}

std::string number_text(double value, const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// ---- ENVI -------------------------------------------------------------

// One ENVI image written scan by scan, band interleaved by line, that
// remembers its first failure.  Messages name the file's final name.
class EnviImage {
  public:
    // path is the staged name that is opened, shown the final name used in messages. A failed open
    // does not throw: it is kept in errno_, and export_command finds it through failed() before
    // the first scan is read.
    EnviImage(const std::string &path, std::string shown)
        : fp_(std::fopen(path.c_str(), "wb")), shown_(std::move(shown)) {
        // EIO stands in when errno is 0, because a zero errno_ means no failure.
        if (fp_ == nullptr) errno_ = errno != 0 ? errno : EIO;
    }
    // Closes an image that never reached finish(), as after a failure or a stop. The result of
    // fclose is dropped, so a file that is to be kept must go through finish() first.
    ~EnviImage() {
        if (fp_ != nullptr) std::fclose(fp_);
    }
    // The object owns fp_; a copy would close the same stream twice.
    EnviImage(const EnviImage &) = delete;
    EnviImage &operator=(const EnviImage &) = delete;
    // Writes the values as they lie in memory, with no reordering or byte swap. The caller must
    // pass one whole scan already ordered by band, all pixels of the first band and then all of
    // the next, in the sample type that the header names.
    template <typename T>
    void write_scan(const std::vector<T> &values) {
        // After a failed open or write, later scans are dropped silently. The first cause stays in
        // errno_ until failed() is asked.
        if (fp_ == nullptr || errno_ != 0) return;
        if (std::fwrite(values.data(), sizeof(T), values.size(), fp_) != values.size()) {
            // A short write is a failure even when part of the scan got through.
            errno_ = errno != 0 ? errno : EIO;
        }
    }
    // Writes to *error on failure alone, so a message already there survives a call on an image
    // without one.
    bool failed(std::string *error) const {
        if (errno_ == 0) return false;
        *error = "cannot write " + shown_ + ": " + std::strerror(errno_);
        return true;
    }
    // Closes the stream and gives the final verdict. Buffered data may reach the disk as late as
    // fclose, so a full disk can show up here after every write_scan succeeded. An earlier write
    // error is kept over a close error.
    bool finish(std::string *error) {
        if (fp_ != nullptr) {
            if (std::fclose(fp_) != 0 && errno_ == 0) errno_ = errno != 0 ? errno : EIO;
            // Keeps the destructor, or a second finish(), from closing the stream again.
            fp_ = nullptr;
        }
        return !failed(error);
    }

  private:
    FILE *fp_;
    std::string shown_;
    // The errno of the first failure, 0 while there is none. Nothing resets it.
    int errno_ = 0;
};

// An ENVI list "{a, b, c}" of numbers or of names.
std::string envi_list(const std::vector<std::string> &items) {
    return "{" + join(items, ", ") + "}";
}

// Replaces the staged name in a message by the final one.
std::string with_final_name(std::string message, const std::string &staged,
                            const std::string &final_path) {
    // Replaces the first occurrence; a message without the staged name comes back unchanged.
    const std::size_t at = message.find(staged);
    if (at != std::string::npos) message.replace(at, staged.size(), final_path);
    return message;
}

// Writes the text header that describes an image of samples by lines by bands. data_type is the
// ENVI code: 4 for 32-bit and 5 for 64-bit floats, and it must match the type given to write_scan.
// extra holds complete "key = value" lines. The file is opened under path, while errors name
// final_path.
bool write_envi_header(const std::string &path, const std::string &final_path,
                       const std::string &description, int samples, int lines, int bands,
                       int data_type, const std::vector<std::string> &band_names,
                       const std::vector<std::string> &extra, std::string *error) {
    OutFile out(path, "w");
    out.print("ENVI\n");
    out.print("description = {%s}\n", description.c_str());
    out.print("samples = %d\nlines = %d\nbands = %d\n", samples, lines, bands);
    // Offset 0 holds because EnviImage writes samples from the first byte, with nothing before
    // them.
    out.print("header offset = 0\nfile type = ENVI Standard\ndata type = %d\n", data_type);
    // bil is the order in which the scans are written. Byte order 0 declares little-endian
    // samples, and write_scan copies the host's bytes, so the two agree on a little-endian host.
    out.print("interleave = bil\nbyte order = 0\n");
    out.print("data ignore value = -9999\n");
    for (const std::string &line : extra) out.print("%s\n", line.c_str());
    out.print("band names = %s\n", envi_list(band_names).c_str());
    // The print calls are not checked one by one; finish reports whether the whole file was
    // written.
    if (out.finish(error)) return true;
    *error = with_final_name(*error, path, final_path);
    return false;
}

// The map info value of the export of a grid line from row first_scan on:
// the source's text as written when the export starts at its first row,
// else the same list with the tie point moved to the outer corner of the
// first exported pixel (pixel 1, 1), whose map coordinates follow from the
// grid's corner, pixel size and rotation.  A value not of the form
// "{name, x, y, easting, northing, ...}" is kept as written.
std::string grid_map_info(const FlightLine &line, int first_scan) {
    const std::string map_info = line.grid_map_info();
    if (first_scan == 0) return map_info;
    // The first five commas end the name, x, y, easting and northing. The text up to the first and
    // from the fifth on is kept, so zone, datum or units after the northing survive unchanged.
    std::vector<std::size_t> commas;
    for (std::size_t at = map_info.find(','); at != std::string::npos && commas.size() < 5;
         at = map_info.find(',', at + 1)) {
        commas.push_back(at);
    }
    if (commas.size() < 5) return map_info;
    // Degrees to radians, then the pixel size is split into the two components that one row step
    // needs. With rotation 0 and 5 m pixels pixel_e is 5 and pixel_n is 0, so starting at row 10
    // leaves the easting alone and lowers the northing by 50. With rotation 90 the easting grows
    // by 50 and the northing stays.
    const double theta = line.grid_rotation() * M_PI / 180.0;
    const double pixel_e = std::cos(theta) * line.grid_pixel_size();
    const double pixel_n = std::sin(theta) * line.grid_pixel_size();
    const double rows = first_scan;
    // %.17g writes enough digits to read back the same double, so the moved corner loses nothing
    // in the text.
    return map_info.substr(0, commas[0] + 1) + " 1, 1, " +
           number_text(line.grid_easting() + rows * pixel_n, "%.17g") + ", " +
           number_text(line.grid_northing() - rows * pixel_e, "%.17g") + map_info.substr(commas[4]);
}

// Escapes text for an XML element or attribute.
std::string xml_text(const std::string &text) {
    // Works character by character on the input, so the & of an entity just added is not escaped
    // again: a&b<c becomes a&amp;b&lt;c. Single quotes are left as they are, so an attribute
    // holding this text must use double quotes.
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// A GDAL VRT of the ENVI radiance image (float32, bil, little-endian) that
// names the location image's longitude and latitude bands as its
// geolocation arrays, so that gdalwarp places each pixel.  The radiance
// image is named relative to the VRT's folder; the location image by its
// absolute name, since GDAL takes a geolocation array's name as given.
bool write_radiance_vrt(const std::string &path, const std::string &final_path,
                        const std::string &rdn_leaf, const std::string &loc_leaf,
                        const FlightLine &line, int scans, std::string *error) {
    // 64-bit counts, because the byte offsets below multiply them and a line of many pixels and
    // bands could pass the range of int.
    const long long pixels = line.pixels();
    const long long bands = line.bands();
    OutFile out(path, "w");
    out.print("<VRTDataset rasterXSize=\"%lld\" rasterYSize=\"%d\">\n", pixels, scans);
    out.print("  <Metadata domain=\"GEOLOCATION\">\n");
    out.print(
        "    <MDI key=\"SRS\">GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
        "84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
        "0.0174532925199433],AXIS[\"Longitude\",EAST],AXIS[\"Latitude\",NORTH]]</MDI>\n");
    // Longitude and latitude are two bands of the same file, so both entries name it and differ in
    // the band. The location image must therefore keep longitude first and latitude second.
    out.print("    <MDI key=\"X_DATASET\">%s</MDI>\n", xml_text(loc_leaf).c_str());
    out.print("    <MDI key=\"X_BAND\">1</MDI>\n");
    out.print("    <MDI key=\"Y_DATASET\">%s</MDI>\n", xml_text(loc_leaf).c_str());
    out.print("    <MDI key=\"Y_BAND\">2</MDI>\n");
    // Offset 0 and step 1 pair each radiance pixel with the location pixel at the same column and
    // row, so both images must have the same size.
    out.print("    <MDI key=\"PIXEL_OFFSET\">0</MDI>\n    <MDI key=\"LINE_OFFSET\">0</MDI>\n");
    out.print("    <MDI key=\"PIXEL_STEP\">1</MDI>\n    <MDI key=\"LINE_STEP\">1</MDI>\n");
    out.print("    <MDI key=\"GEOREFERENCING_CONVENTION\">PIXEL_CENTER</MDI>\n");
    out.print("  </Metadata>\n");
    // b counts from 0 as the reader does; the VRT band number is b + 1.
    for (long long b = 0; b < bands; ++b) {
        out.print(
            "  <VRTRasterBand dataType=\"Float32\" band=\"%lld\" "
            "subClass=\"VRTRawRasterBand\">\n",
            b + 1);
        out.print("    <Description>Radiance %.2f nm</Description>\n",
                  line.wavelength(static_cast<int>(b)));
        out.print("    <NoDataValue>-9999</NoDataValue>\n");
        out.print("    <UnitType>%s</UnitType>\n", kRadianceUnit);
        out.print("    <SourceFilename relativeToVRT=\"1\">%s</SourceFilename>\n",
                  xml_text(rdn_leaf).c_str());
        // Where the band's first sample lies, at 4 bytes per float32. With 100 pixels and 3 bands,
        // the second band (b = 1) starts at byte 400.
        out.print("    <ImageOffset>%lld</ImageOffset>\n", b * pixels * 4);
        out.print("    <PixelOffset>4</PixelOffset>\n");
        // One scan holds all bands, so the same band recurs after bands * pixels * 4 bytes, 1200
        // in that example. This and the offset above hold only while the image is bil with no
        // leading header.
        out.print("    <LineOffset>%lld</LineOffset>\n", bands * pixels * 4);
        out.print("    <ByteOrder>LSB</ByteOrder>\n");
        out.print("  </VRTRasterBand>\n");
    }
    out.print("</VRTDataset>\n");
    if (out.finish(error)) return true;
    *error = with_final_name(*error, path, final_path);
    return false;
}

}  // namespace

// Derives the default stem of the output names from the leaf of files.hdr. Granules are tried
// first against their two patterns; one that matches neither falls through to the general rule,
// which cuts at the first underscore and then drops a trailing "rdn" or ".hdr".
std::string export_name(const FlightLineFiles &files) {
    std::string leaf = leaf_name(files.hdr);
    // A granule keeps what tells its scenes apart: EMIT_<start>_<orbit>_<scene>
    // of EMIT_L1B_RAD_<version>_..., <line>_<scene> of ..._L1B_RDN_<hash>_RDN.nc.
    if (files.instrument == Instrument::kL1bGranule) {
        // The pattern has 9 characters, so the search for the underscore after the version starts
        // at rad + 9. In EMIT_L1B_RAD_001_A_B_C.nc rad is 4 and version is 16, which gives
        // EMIT_A_B_C.
        const std::size_t rad = leaf.find("_L1B_RAD_");
        if (rad != std::string::npos) {
            const std::size_t version = leaf.find('_', rad + 9);
            const std::size_t dot = leaf.rfind(".nc");
            if (version != std::string::npos && dot != std::string::npos && dot > version) {
                return leaf.substr(0, rad) + leaf.substr(version, dot - version);
            }
        }
        const std::size_t rdn = leaf.find("_L1B_RDN_");
        // rdn > 0 refuses a name that starts with the pattern, which would give an empty stem.
        if (rdn != std::string::npos && rdn > 0) return leaf.substr(0, rdn);
    }
    const std::size_t underscore = leaf.find('_');
    if (underscore != std::string::npos) leaf = leaf.substr(0, underscore);
    // For example, x1rdn_v2.hdr is cut to x1rdn above and to x1 here. The size test leaves a leaf
    // that is just "rdn" whole instead of emptying it.
    if (leaf.size() > 3 && leaf.compare(leaf.size() - 3, 3, "rdn") == 0) {
        leaf = leaf.substr(0, leaf.size() - 3);
    }
    if (leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".hdr") == 0) {
        leaf = leaf.substr(0, leaf.size() - 4);
    }
    // A leaf that starts with an underscore is empty after the cut, so it gets a fixed name.
    return leaf.empty() ? "flight_line" : leaf;
}

// Lists the final names an export of this format creates; export_command checks them before it
// writes. Its own names are built separately from the same stem and suffixes, so a changed or
// added suffix must be changed in both places, or the overwrite check misses a file.
std::vector<std::string> export_file_names(const std::string &stem, ExportFormat format) {
    std::vector<std::string> names;
    // Both tests exclude the other single format, so a format that is neither passes both and
    // gives all eight names: six for the images and headers, the VRT and the NetCDF file.
    if (format != ExportFormat::kNetcdf) {
        for (const char *suffix : {"_rdn", "_loc", "_obs"}) {
            names.push_back(stem + suffix);
            names.push_back(stem + suffix + ".hdr");
        }
        names.push_back(stem + "_rdn.vrt");
    }
    if (format != ExportFormat::kEnvi) names.push_back(stem + "_l1b.nc");
    return names;
}

// Returns 0, kStatusUsage for a refused request, kStatusToolFailure when writing fails, or 128
// plus the signal number when stopped. Once writing starts, ok and error carry the first failure:
// each later step is skipped when ok is false, so its message is not overwritten.
int export_command(const FlightLineFiles &files, const ExportOptions &options, FILE *out,
                   ExportResult *result) {
    const std::string stem = (std::filesystem::path(options.outdir) /
                              (options.name.empty() ? export_name(files) : options.name))
                                 .string();
    const std::vector<std::string> names = export_file_names(stem, options.format);
    // Runs before the flight line is opened, so a refusal costs no reading.
    if (!options.overwrite) {
        std::vector<std::string> present;
        for (const std::string &name : names) {
            std::error_code code;
            // symlink_status does not follow links, so a dangling link under one of the names
            // counts as present too. A name whose status cannot be read is not listed.
            if (std::filesystem::symlink_status(name, code).type() !=
                std::filesystem::file_type::not_found) {
                if (!code) present.push_back(name);
            }
        }
        if (!present.empty()) {
            std::fprintf(stderr,
                         "ravel export: %s already holds an export: %s; give --overwrite to "
                         "replace it\n",
                         options.outdir.c_str(), join(present, ", ").c_str());
            return kStatusUsage;
        }
    }
    FlightLine line(files);
    const int pixels = line.pixels();
    const int bands = line.bands();
    // A negative last_scan means up to the end of the line.
    const int last = options.last_scan < 0 ? line.scans() - 1 : options.last_scan;
    // The range is inclusive and must hold at least one scan. The test comes before make_folder,
    // so a wrong range leaves no new folder behind.
    if (options.first_scan < 0 || last >= line.scans() || options.first_scan > last) {
        std::fprintf(stderr, "ravel export: scans %d:%d are outside the flight line (0 to %d)\n",
                     options.first_scan, last, line.scans() - 1);
        return kStatusUsage;
    }
    line.release_progress();
    const int scans = last - options.first_scan + 1;
    std::string error;
    if (!make_folder(options.outdir, &error)) {
        std::fprintf(stderr, "ravel export: %s\n", error.c_str());
        return kStatusToolFailure;
    }
    const bool envi = options.format != ExportFormat::kNetcdf;
    const bool netcdf = options.format != ExportFormat::kEnvi;
    // Filled along the way and copied to the caller at the very end, so a failed or stopped export
    // leaves *result untouched.
    ExportResult written;
    if (envi) {
        written.rdn = stem + "_rdn";
        written.loc = stem + "_loc";
        written.obs = stem + "_obs";
        written.vrt = stem + "_rdn.vrt";
    }
    if (netcdf) written.netcdf = stem + "_l1b.nc";

    // The declaration order matters on an early exit such as an exception: locals are destroyed in
    // reverse, so the writers below close their files before staged goes, and staged goes before
    // signals.
    const StopSignals signals;
    StagedFiles staged;
    const std::string rdn_tmp = envi ? staged.stage(written.rdn) : "";
    const std::string loc_tmp = envi ? staged.stage(written.loc) : "";
    const std::string obs_tmp = envi ? staged.stage(written.obs) : "";
    const std::string nc_tmp = netcdf ? staged.stage(written.netcdf) : "";

    // ENVI images, written scan by scan.
    std::vector<std::unique_ptr<EnviImage>> images;
    if (envi) {
        // The loop below addresses the images by index: 0 radiance, 1 location, 2 observation.
        images.push_back(std::make_unique<EnviImage>(rdn_tmp, written.rdn));
        images.push_back(std::make_unique<EnviImage>(loc_tmp, written.loc));
        images.push_back(std::make_unique<EnviImage>(obs_tmp, written.obs));
    }
    const cf::Context context =
        cf::export_context(files, scans, options.first_scan, options.command);
    std::unique_ptr<NetcdfWriter> nc;
    bool ok = true;
    if (netcdf) {
        nc = std::make_unique<NetcdfWriter>(nc_tmp, written.netcdf, cf::make_layout(line, context),
                                            !options.plain_netcdf);
        ok = nc->begin(line, &error);
    }
    // Catches images that could not be opened. The ok test keeps an error from nc->begin in place.
    for (const auto &image : images) {
        if (ok && image->failed(&error)) ok = false;
    }

    cf::ScanRecord record;
    cf::Range lon_range;
    cf::Range lat_range;
    // Both times start as fill and are set from the first and the last exported scan; when one
    // scan is exported they are equal.
    double start_time = cf::kFillValue;
    double end_time = cf::kFillValue;
    // The bar counts scans read, not scans written: exporting 100 to 199 runs it to 200.
    ProgressBar bar(options.progress, "exporting scans", last + 1);
    const auto started = std::chrono::steady_clock::now();
    // The scans before the first exported one are read too, as a host reads
    // them: the AVIRIS companion road fills missing angles from what the
    // earlier scans left.
    for (int s = 0; s <= last && ok && stop_signal() == 0; ++s) {
        line.read(s);
        bar.update(s + 1);
        if (s < options.first_scan) continue;
        cf::read_scan_record(line, &record);
        if (s == options.first_scan) start_time = record.time;
        if (s == last) end_time = record.time;
        lon_range.add(record.lon.data(), record.lon.size(), cf::Type::kFloat64);
        lat_range.add(record.lat.data(), record.lat.size(), cf::Type::kFloat64);
        if (envi) {
            images[0]->write_scan(record.radiance);
            images[1]->write_scan(record.location);
            images[2]->write_scan(record.observation);
            // write_scan returns nothing, so the images are asked after each scan; a full disk
            // then ends the loop instead of letting the rest be read for nothing.
            for (const auto &image : images) {
                if (ok && image->failed(&error)) ok = false;
            }
        }
        if (netcdf && ok) ok = nc->add_scan(record, &error);
    }
    // Reached however the loop ended, so the bar is closed before any message is printed.
    bar.finish();

    const std::string version = ravel_version();
    const std::string scan_text =
        std::to_string(options.first_scan) + " to " + std::to_string(last);
    if (envi && ok && stop_signal() == 0) {
        // The images are closed before their headers are written, so an error at close stops the
        // export here. After a first failure the rest are not finished; images.clear() closes
        // them.
        for (auto &image : images) ok = ok && image->finish(&error);
        std::vector<std::string> wave, fwhm, band_names;
        for (int b = 0; b < bands; ++b) {
            wave.push_back(number_text(line.wavelength(b), "%.6g"));
            fwhm.push_back(number_text(line.fwhm(b), "%.6g"));
            band_names.push_back("Radiance " + number_text(line.wavelength(b), "%.2f") + " nm");
        }
        // A grid line's radiance and observation images lie on the source's
        // map grid: its map info, as written, places them.
        std::vector<std::string> grid_lines;
        // Stays empty for other lines. The location header is given no map info, since that image
        // holds the coordinates themselves.
        if (line.on_ng_map_grid() && !line.grid_map_info().empty()) {
            grid_lines.push_back("map info = " + grid_map_info(line, options.first_scan));
        }
        std::vector<std::string> rdn_lines = {
            "wavelength units = Nanometers", "data units = " + std::string(kRadianceUnit),
            "wavelength = " + envi_list(wave), "fwhm = " + envi_list(fwhm)};
        rdn_lines.insert(rdn_lines.end(), grid_lines.begin(), grid_lines.end());
        const std::string origin = line.instrument_name() + std::string(" flight line ") +
                                   files.given + ", scans " + scan_text +
                                   ", read through libravel " + version + " by ravel export";
        // stage() is called behind ok &&, so after a failure no further temporary names are
        // staged.
        ok = ok &&
             write_envi_header(
                 staged.stage(written.rdn + ".hdr"), written.rdn + ".hdr",
                 "Radiance in " + std::string(kRadianceUnit) + " of the " + origin +
                     (line.calibrated()
                          ? std::string(": the reader's values (stored as calibrated radiance, "
                                        "no gains)")
                          : ": the reader's values (raw values divided by the band gains, from "
                            "the " +
                                line.gain_source() + ")") +
                     "; -9999 where the reader gave a fill value. Its geolocation arrays: " +
                     leaf_name(written.vrt),
                 pixels, scans, bands, 4, band_names, rdn_lines, &error);
        std::vector<std::string> loc_names(kLocationBandNames, kLocationBandNames + kLocationBands);
        ok = ok && write_envi_header(staged.stage(written.loc + ".hdr"), written.loc + ".hdr",
                                     "Location of each pixel of the " + origin + ". " +
                                         (line.has_geometry_files() ? kOwnLocationDescription
                                          : line.is_granule()       ? kGranuleLocationDescription
                                          : line.on_ng_map_grid()   ? kGridLocationDescription
                                                                    : kLocationDescription) +
                                         " Convention: " + line.centre_convention() + ".",
                                     pixels, scans, kLocationBands, 5, loc_names, {}, &error);
        std::vector<std::string> obs_names(kObservationBandNames,
                                           kObservationBandNames + kObservationBands);
        ok = ok &&
             write_envi_header(staged.stage(written.obs + ".hdr"), written.obs + ".hdr",
                               "Observation geometry of each pixel of the " + origin + ". " +
                                   (line.has_geometry_files() ? kOwnObservationDescription
                                    : line.is_granule()       ? kGranuleObservationDescription
                                                              : kObservationDescription),
                               pixels, scans, kObservationBands, 5, obs_names, grid_lines, &error);
        // The VRT must hold the final names, not the staged ones, since it is read after the
        // renames. The absolute location name ties it to this folder: if the export is moved,
        // X_DATASET and Y_DATASET have to be edited.
        ok = ok && write_radiance_vrt(
                       staged.stage(written.vrt), written.vrt, leaf_name(written.rdn),
                       std::filesystem::absolute(written.loc).string(), line, scans, &error);
        if (ok) {
            for (const std::string *path : {&written.rdn, &written.loc, &written.obs}) {
                written.files.push_back(*path);
                written.files.push_back(*path + ".hdr");
            }
            written.files.push_back(written.vrt);
        }
    }
    if (netcdf && ok && stop_signal() == 0) {
        // The closing attributes need the times and the coordinate ranges of the whole export,
        // which are complete only after the last scan.
        ok = nc->finish(cf::closing_globals(start_time, end_time, lon_range, lat_range), &error);
        if (ok) written.files.push_back(written.netcdf);
    }
    // The writers let go of their files before the staged names are renamed or removed below.
    nc.reset();
    images.clear();
    // Tested before ok, so a stop is reported as a stop even if a write failed as well.
    if (stop_signal() != 0) {
        staged.discard();
        const int signal_number = stop_signal();
        std::fprintf(stderr, "ravel export: stopped by %s; the partial files were removed\n",
                     signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        // The shell's convention for a process ended by a signal: 130 for SIGINT (2), 143 for
        // SIGTERM (15).
        return 128 + signal_number;
    }
    // Until this call the final names have not been written to. A failed commit takes the same
    // path as a failed write: discard, message, kStatusToolFailure.
    if (ok) ok = staged.commit(&error);
    if (!ok) {
        staged.discard();
        std::fprintf(stderr, "ravel export: %s\n", error.c_str());
        return kStatusToolFailure;
    }
    // Counted from just before the scan loop, so opening the flight line is left out and the
    // commit is included.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(out, "Exported %s, scans %s (%d scans of %d pixels, %d bands) in %.2f s:\n",
                 files.given.c_str(), scan_text.c_str(), scans, pixels, bands, seconds);
    for (const std::string &file : written.files) {
        struct stat info {};
        // The size is for the report; a file that cannot be examined shows 0 bytes and does not
        // fail the export.
        const long long size = stat(file.c_str(), &info) == 0 ? info.st_size : 0;
        std::fprintf(out, "  %s (%lld bytes)\n", file.c_str(), size);
    }
    // result may be null when the caller does not need the names.
    if (result != nullptr) *result = written;
    return 0;
}

}  // namespace ravel_cli
