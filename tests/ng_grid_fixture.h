// Fixture orthorectified AVIRIS-NG flight lines: a radiance image on a
// (rotated) UTM grid, its observation geometry on the same grid, the lookup
// table into the raw geometry and the raw location image, every value
// known.  Rows 0 and nscan - 1 and column 0 are padding (fill, no raw
// pixel), as are a few pixels inside; the grid's position of each pixel
// centre is computed here from the map info and converted with PROJ.
#ifndef RAVEL_NG_GRID_FIXTURE_H
#define RAVEL_NG_GRID_FIXTURE_H

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libravel.h"
#include "ng_fixture.h"
#include "testkit.h"

namespace ng_grid {

using ng_fixture::append_value;
using ravel_test::TempDir;

// The order is an index: an enumerator's value picks the entry in GridLine's interleave,
// big_endian and header arrays and in write_grid's list of names, so moving one means moving them
// all.
enum class GridFile { kRdn, kObs, kGlt, kLoc };

// The header texts are stored, not derived on use. After changing a field that a header shows
// (sizes, map info, interleave, byte order), call make_headers again, or the text disagrees with
// the image bytes that write_grid makes from the fields. File names stand in no header and can
// change freely before write_grid.
struct GridLine {
    // Names of the four images (without ".hdr"), relative to the folder.
    std::string rdn = "ang20190923t181500_rdn_v2p9_img";
    std::string obs = "ang20190923t181500_rdn_v2p9_obs_ort";
    std::string glt = "ang20190923t181500_rdn_v2p9_glt";
    std::string loc = "ang20190923t181500_rdn_v2p9_loc";
    int npix = 7;
    int nscan = 6;
    int nbands = 3;
    int raw_samples = 5;
    int raw_lines = 9;
    // The map info's numbers.
    double tie_x = 1.0, tie_y = 1.0;
    double easting = 353128.75, northing = 3813729.77;
    double pixel = 5.2;
    int zone = 11;
    double rotation = 30.0;
    std::string interleave[4] = {"bil", "bil", "bip", "bil"};
    bool big_endian[4] = {false, false, false, false};
    std::vector<std::string> header[4];
    std::vector<ng_fixture::Plant> plants;  // File::kRdn / kObs / kLoc as rdn, obs, loc
    int glt_rows = -1, obs_rows = -1;       // other lines in those headers (-1: nscan)
    int glt_line_shift = 0;                 // added to every raw line of the lookup table

    std::string map_info() const {
        char text[256];
        std::snprintf(text, sizeof text,
                      "map info = {UTM, %g, %g, %.6f, %.6f, %g, %g, %d, North, WGS-84, "
                      "units=Meters, rotation=%g}",
                      tie_x, tie_y, easting, northing, pixel, pixel, zone, rotation);
        return text;
    }
    // In the default 7 x 6 grid the padded pixels inside are pixel 3 of row 1 and pixel 6 of row
    // 2. The first is the middle of its row, so the search for a centre-most pixel has to step
    // aside there.
    bool padding(int s, int p) const {
        return s == 0 || s == nscan - 1 || p == 0 || (s == 1 && p == npix / 2) ||
               (s == 2 && p == npix - 1);
    }
    // Raw sample and line (from 1) of a grid pixel; negative for infill.
    int raw_sample(int s, int p) const {
        // 0 marks a pixel without a raw pixel, which is why samples and lines count from 1. Row 1,
        // pixel 1 gives (1 + 1) % 5 + 1 = 3; pixel 2 of that row gives 4, stored as -4.
        if (padding(s, p)) return 0;
        const int sample = (p + s) % raw_samples + 1;
        return p == 2 ? -sample : sample;
    }
    int raw_line(int s, int p) const {
        if (padding(s, p)) return 0;
        // The modulus keeps the line within 1 to raw_lines, and the shift is added after it so
        // that it can push the line out: row 1, pixel 1 gives (2 + 1) % 9 + 1 = 4, but 13 with a
        // shift of 9.
        const int line = (s * 2 + p) % raw_lines + 1 + glt_line_shift;
        return p == 2 ? -line : line;
    }
    double utc(int s, int p) const { return 18.25 + s * 0.001 + p * 0.0001; }
};

// line and sample count from 0 here, while the lookup table counts from 1: a caller holding table
// entries drops the sign and subtracts 1 first.
inline double elevation(int line, int sample) { return 100.0 + line * 0.5 + sample * 0.25; }

inline double obs_value(const GridLine &g, int s, int p, int b) {
    // Plants are looked up before the padding test, so a planted value wins even on a padding
    // pixel. Of two plants for one place the first in the list counts.
    for (const auto &plant : g.plants) {
        if (plant.file == ng_fixture::File::kObs && plant.scan == s && plant.pixel == p &&
            plant.band == b) {
            return plant.value;
        }
    }
    if (g.padding(s, p)) return -9999.0;
    // Band 0 is the path length, 1 and 2 the azimuth and zenith to the sensor, 3 and 4 those of
    // the sun, 9 the UTC time in hours. The divisions give many values that a float cannot hold
    // exactly, so the narrowing to float is part of what expect_row compares.
    switch (b) {
        case 0:
            return 5100.0 + p * 2.5 + s * 0.75;
        case 1:
            return 95.0 + p / 7.0 + s / 11.0;
        case 2:
            return 4.0 + p / 3.0;
        case 3:
            return 151.0 + s / 13.0;
        case 4:
            return 36.0 + p / 17.0 + s / 19.0;
        case 9:
            return g.utc(s, p);
        default:
            return 0.25 + b;
    }
}

inline float radiance(const GridLine &g, int s, int p, int b) {
    if (g.padding(s, p)) return -9999.0f;
    return ng_fixture::radiance_value(s, p, b);
}

inline std::vector<std::string> header_start(const GridLine &g, GridFile f, int samples, int lines,
                                             int bands, int type) {
    const int k = static_cast<int>(f);
    return {"ENVI",
            "description = {fixture}",
            "samples = " + std::to_string(samples),
            "lines = " + std::to_string(lines),
            "bands = " + std::to_string(bands),
            "header offset = 0",
            "file type = ENVI Standard",
            "data type = " + std::to_string(type),
            "interleave = " + g.interleave[k],
            std::string("byte order = ") + (g.big_endian[k] ? "1" : "0")};
}

// In ENVI headers data type 4 is float, 5 double and 3 a 32-bit integer; these must agree with the
// element types write_grid hands to raster. obs_rows and glt_rows change the line count here and
// in the bytes alike, so such a file fits its own header and differs only from the radiance image.
inline void make_headers(GridLine *g) {
    auto rdn = header_start(*g, GridFile::kRdn, g->npix, g->nscan, g->nbands, 4);
    rdn.push_back(g->map_info());
    rdn.push_back("wavelength = {" + ng_fixture::list_text(g->nbands, 376.86, 5.01) + "}");
    rdn.push_back("fwhm = {" + ng_fixture::list_text(g->nbands, 5.57, 0.01) + "}");
    rdn.emplace_back("data ignore value = -9999");
    auto obs = header_start(*g, GridFile::kObs, g->npix, g->obs_rows < 0 ? g->nscan : g->obs_rows,
                            AVNG_OBS_BANDS, 5);
    obs.push_back(g->map_info());
    obs.emplace_back("data ignore value = -9999");
    auto glt =
        header_start(*g, GridFile::kGlt, g->npix, g->glt_rows < 0 ? g->nscan : g->glt_rows, 2, 3);
    glt.push_back(g->map_info());
    auto loc = header_start(*g, GridFile::kLoc, g->raw_samples, g->raw_lines, AVNG_LOC_BANDS, 5);
    loc.emplace_back("data ignore value = -9999");
    g->header[0] = rdn;
    g->header[1] = obs;
    g->header[2] = glt;
    g->header[3] = loc;
}

inline GridLine default_grid() {
    GridLine g;
    make_headers(&g);
    return g;
}

// Bytes of an image of samples x lines x bands in the file's interleave.
template <typename T, typename F>
std::string raster(const std::string &interleave, bool big_endian, int samples, int lines,
                   int bands, F value) {
    // value is called as value(line, sample, band). The innermost loop varies fastest in the file:
    // the sample in bsq and bil, the band in bip. Any text other than bsq and bip is written as
    // bil.
    std::string bytes;
    auto put = [&](int s, int p, int b) {
        append_value(&bytes, static_cast<T>(value(s, p, b)), big_endian);
    };
    if (interleave == "bsq") {
        for (int b = 0; b < bands; b++)
            for (int s = 0; s < lines; s++)
                for (int p = 0; p < samples; p++) put(s, p, b);
    } else if (interleave == "bip") {
        for (int s = 0; s < lines; s++)
            for (int p = 0; p < samples; p++)
                for (int b = 0; b < bands; b++) put(s, p, b);
    } else {
        for (int s = 0; s < lines; s++)
            for (int b = 0; b < bands; b++)
                for (int p = 0; p < samples; p++) put(s, p, b);
    }
    return bytes;
}

// Writes the images named in g whose names are not empty; returns the
// radiance header's path.
inline std::string write_grid(const TempDir &dir, const GridLine &g) {
    const std::string *names[] = {&g.rdn, &g.obs, &g.glt, &g.loc};
    for (int k = 0; k < 4; k++) {
        if (names[k]->empty()) continue;
        std::string text;
        for (const std::string &l : g.header[k]) text += l + "\n";
        ravel_test::write_text(dir.file(*names[k] + ".hdr"), text);
        std::string bytes;
        switch (static_cast<GridFile>(k)) {
            case GridFile::kRdn:
                bytes = raster<float>(g.interleave[0], g.big_endian[0], g.npix, g.nscan, g.nbands,
                                      [&](int s, int p, int b) { return radiance(g, s, p, b); });
                break;
            case GridFile::kObs:
                bytes = raster<double>(g.interleave[1], g.big_endian[1], g.npix,
                                       g.obs_rows < 0 ? g.nscan : g.obs_rows, AVNG_OBS_BANDS,
                                       [&](int s, int p, int b) { return obs_value(g, s, p, b); });
                break;
            case GridFile::kGlt:
                bytes = raster<int32_t>(g.interleave[2], g.big_endian[2], g.npix,
                                        g.glt_rows < 0 ? g.nscan : g.glt_rows, 2,
                                        [&](int s, int p, int b) {
                                            return b == 0 ? g.raw_sample(s, p) : g.raw_line(s, p);
                                        });
                break;
            case GridFile::kLoc:
                // The callback's first two arguments are the raw line and raw sample here, both
                // from 0. The longitudes start at -117.5, about a degree east of the default grid,
                // so a reader that took its places from this image would fail expect_row.
                bytes = raster<double>(g.interleave[3], g.big_endian[3], g.raw_samples, g.raw_lines,
                                       AVNG_LOC_BANDS, [&](int l, int s, int b) {
                                           return b == 0   ? -117.5 + s * 1e-5
                                                  : b == 1 ? 34.45 + l * 1e-5
                                                           : elevation(l, s);
                                       });
                break;
        }
        ravel_test::write_bytes(dir.file(*names[k]), bytes.data(), bytes.size());
    }
    return dir.file(g.rdn + ".hdr");
}

// PROJ's longitude and latitude of the centre of pixel p of row s of the
// grid, computed from the map info's numbers.
class GridPlaces {
  public:
    explicit GridPlaces(int zone) {
        char source[128];
        std::snprintf(source, sizeof source, "+proj=utm +zone=%d +datum=WGS84 +units=m", zone);
        PJ *raw = proj_create_crs_to_crs(PJ_DEFAULT_CTX, source, "EPSG:4326", nullptr);
        // EPSG:4326 is defined as latitude, longitude. The normalized transform gives longitude
        // first; without it centre would hand back the two swapped. It is a new object, so raw is
        // released here and pj_ in the destructor.
        pj_ = proj_normalize_for_visualization(PJ_DEFAULT_CTX, raw);
        proj_destroy(raw);
    }
    ~GridPlaces() { proj_destroy(pj_); }
    GridPlaces(const GridPlaces &) = delete;
    GridPlaces &operator=(const GridPlaces &) = delete;

    // Takes the tie point, which counts from 1 at the outer corner of the first pixel, off the
    // pixel's centre, then turns and scales the offset. Rows grow southwards, hence the minus. By
    // default pixel 0 of row 0 has u = v = 0.5 and lands 5.2 * 0.6830 = 3.55 m east and 5.2 *
    // 0.1830 = 0.95 m south of the corner.
    void centre(const GridLine &g, int s, int p, double *lon, double *lat) const {
        const double t = g.rotation * 0.017453292519943295;
        const double u = p + 0.5 - (g.tie_x - 1.0);
        const double v = s + 0.5 - (g.tie_y - 1.0);
        const double x = g.easting + g.pixel * (u * std::cos(t) + v * std::sin(t));
        const double y = g.northing + g.pixel * (u * std::sin(t) - v * std::cos(t));
        const PJ_COORD geo = proj_trans(pj_, PJ_FWD, proj_coord(x, y, 0, 0));
        *lon = geo.lp.lam;
        *lat = geo.lp.phi;
    }

  private:
    PJ *pj_ = nullptr;
};

// The plain computation of the reader's places: the centre of each pixel
// from the record's grid (corner, pixel size, rotation), converted alone by
// PROJ with the transform the classic readers make.  What a row read
// stores must be these values bit for bit.
class PlainPlaces {
  public:
    explicit PlainPlaces(int zone) {
        char source[128];
        std::snprintf(source, sizeof source,
                      "+proj=utm +zone=%d +ellps=WGS84 +datum=WGS84 +units=m +no_defs ", zone);
        PJ *raw = proj_create_crs_to_crs(PJ_DEFAULT_CTX, source,
                                         "+proj=longlat +ellps=WGS84 +datum=WGS84", nullptr);
        pj_ = proj_normalize_for_visualization(PJ_DEFAULT_CTX, raw);
        proj_destroy(raw);
    }
    ~PlainPlaces() { proj_destroy(pj_); }
    PlainPlaces(const PlainPlaces &) = delete;
    PlainPlaces &operator=(const PlainPlaces &) = delete;

    // Unlike GridPlaces::centre this takes off no tie point: the record's easting and northing are
    // used as the outer corner of pixel 0 of row 0. Keep the grouping of the products: forms that
    // are equal on paper round differently, and expect_plain_places compares for equality.
    void centre(const AvirisNgPrivateData *d, int s, int p, double *lon, double *lat) const {
        const double t = d->rotation * 0.017453292519943295;
        const double pixel_e = std::cos(t) * d->pixel_size;
        const double pixel_n = std::sin(t) * d->pixel_size;
        const double u = p + 0.5;
        const double v = s + 0.5;
        const double x = d->easting + u * pixel_e + v * pixel_n;
        const double y = d->northing + u * pixel_n - v * pixel_e;
        const PJ_COORD geo = proj_trans(pj_, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
        *lon = geo.v[0];
        *lat = geo.v[1];
    }

  private:
    PJ *pj_ = nullptr;
};

// Every place of row s is the plain computation's, bit for bit.
inline void expect_plain_places(const AvirisNgPrivateData *d, int s) {
    const PlainPlaces plain(d->utm_zone);
    for (int p = 0; p < d->npix; p++) {
        double lon = 0.0;
        double lat = 0.0;
        plain.centre(d, s, p, &lon, &lat);
        EXPECT_EQ(d->lon[p], lon) << "row " << s << " pixel " << p;
        EXPECT_EQ(d->lat[p], lat) << "row " << s << " pixel " << p;
    }
}

inline double midnight_of(int year, int month, int day) {
    return ng_fixture::utc_midnight(year, month, day);
}

// Everything a read of row s hands over, against the fixture.
inline void expect_row(const AvirisNgPrivateData *d, const GridLine &g, int s,
                       const GridPlaces &places, bool with_altitude) {
    // The line's start is a whole second of its day, long after midnight.
    const double midnight = std::floor(d->start_time / 86400.0) * 86400.0;
    int centre = -1;
    // Walks outwards from the middle, trying the right-hand pixel before the left-hand one at each
    // distance. Of 7 pixels, row 1 finds pixel 3 padded and takes 4. An even width needs the bound
    // on the right: with 64 pixels, 32 + 32 is off the row. centre stays -1 in a row without data.
    for (int step = 0; step <= g.npix / 2 && centre < 0; step++) {
        if (g.npix / 2 + step < g.npix && !g.padding(s, g.npix / 2 + step)) {
            centre = g.npix / 2 + step;
        } else if (step > 0 && !g.padding(s, g.npix / 2 - step)) {
            centre = g.npix / 2 - step;
        }
    }
    for (int p = 0; p < g.npix; p++) {
        double lon = 0.0;
        double lat = 0.0;
        places.centre(g, s, p, &lon, &lat);
        // Checked on padding pixels too, because places come from the grid and not from the
        // images. 1e-7 degree is about 1 cm on the ground.
        EXPECT_NEAR(d->lon[p], lon, 1e-7) << "row " << s << " pixel " << p;
        EXPECT_NEAR(d->lat[p], lat, 1e-7) << "row " << s << " pixel " << p;
        EXPECT_EQ(d->sena[p], static_cast<float>(obs_value(g, s, p, 1))) << s << " " << p;
        EXPECT_EQ(d->senz[p], static_cast<float>(obs_value(g, s, p, 2))) << s << " " << p;
        EXPECT_EQ(d->sola[p], static_cast<float>(obs_value(g, s, p, 3))) << s << " " << p;
        EXPECT_EQ(d->solz[p], static_cast<float>(obs_value(g, s, p, 4))) << s << " " << p;
        const double utc = obs_value(g, s, p, 9);
        // The fill has to be told apart before the sum: -9999 hours added to midnight would give a
        // time some 416 days earlier.
        EXPECT_EQ(d->pixel_time[p], utc == -9999.0 ? AVNG_FILL : midnight + utc * 3600.0)
            << s << " " << p;
        for (int b = 0; b < g.nbands; b++) {
            const float v = radiance(g, s, p, b);
            EXPECT_EQ(d->Lt[b * g.npix + p], v == -9999.0f ? FILL_LT : v)
                << s << " " << p << " " << b;
        }
    }
    if (centre < 0) {
        // scan_time is left unchecked here, since a row without data borrows it from another row;
        // PaddingRowsTakeTheNearestRowsTime looks at that.
        EXPECT_EQ(d->alt, -9999.0f) << "row " << s;
        return;
    }
    EXPECT_EQ(d->scan_time, midnight + obs_value(g, s, centre, 9) * 3600.0) << "row " << s;
    if (!with_altitude) {
        EXPECT_EQ(d->alt, -9999.0f) << "row " << s;
        return;
    }
    const int line = std::abs(g.raw_line(s, centre)) - 1;
    const int sample = std::abs(g.raw_sample(s, centre)) - 1;
    const double alt =
        elevation(line, sample) +
        obs_value(g, s, centre, 0) * std::cos(obs_value(g, s, centre, 2) * 0.017453292519943295);
    EXPECT_NEAR(d->alt, alt, 0.01) << "row " << s;
}

}  // namespace ng_grid

#endif  // RAVEL_NG_GRID_FIXTURE_H
