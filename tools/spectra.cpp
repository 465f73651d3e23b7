// Surface layout and spectra of the synthetic flight lines.
#include "spectra.h"

#include <cmath>

#include "geometry_constants.h"

namespace ravel_cli {
namespace {

// Gaussian bump of unit height centred on c with width w (same unit as x).
double bump(double x, double c, double w) {
    const double u = (x - c) / w;
    return std::exp(-u * u);
}

// Logistic step from 0 to 1 around c with width w.
double step(double x, double c, double w) { return 1.0 / (1.0 + std::exp(-(x - c) / w)); }

// Deterministic value in [0, 1) from two integers (a small integer hash).
double hash01(int64_t a, int64_t b) {
    uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<uint64_t>(b) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Clear ocean water: blue maximum, almost black beyond 700 nm.
double ocean(double nm) {
    return 0.003 + 0.05 * bump(nm, 430.0, 110.0) + 0.012 * bump(nm, 565.0, 50.0);
}

// Lake and river water with sediment and algae: green maximum, a little red.
double turbid_water(double nm) {
    return 0.004 + 0.02 * bump(nm, 470.0, 110.0) + 0.035 * bump(nm, 570.0, 60.0) +
           0.01 * bump(nm, 700.0, 40.0);
}

// Green leaves: chlorophyll absorption in blue and red, the red edge near
// 715 nm, a bright near-infrared plateau and liquid-water absorption in the
// short-wave infrared (1450, 1940 nm and the rise beyond 1750 nm).
double vegetation(double nm) {
    const double visible = 0.03 + 0.06 * bump(nm, 550.0, 35.0);
    const double water = 0.04 * bump(nm, 970.0, 40.0) + 0.1 * bump(nm, 1200.0, 60.0) +
                         1.8 * bump(nm, 1450.0, 80.0) + 2.5 * bump(nm, 1940.0, 90.0) +
                         1.2 * step(nm, 1750.0, 120.0);
    const double infrared = 0.48 * std::exp(-water);
    const double edge = step(nm, 715.0, 12.0);
    return visible * (1.0 - edge) + infrared * edge;
}

// Senescent grass and stubble: a yellow-brown rise, a weak red edge,
// cellulose absorption near 2100 nm and little water.
double dry_grass(double nm) {
    const double base = 0.06 + 0.25 * step(nm, 600.0, 80.0) + 0.03 * step(nm, 715.0, 15.0);
    const double absorption =
        0.3 * bump(nm, 1450.0, 80.0) + 0.5 * bump(nm, 1940.0, 90.0) + 0.25 * bump(nm, 2100.0, 50.0);
    return base * std::exp(-absorption);
}

// Bare soil: a steady rise from blue to the short-wave infrared, iron
// absorption near 900 nm, water and clay absorption at 1420, 1920, 2200 nm.
double soil(double nm) {
    const double rise = nm > 400.0 ? 1.0 - std::exp(-(nm - 400.0) / 500.0) : 0.0;
    const double base = 0.08 + 0.22 * rise - 0.02 * bump(nm, 900.0, 80.0);
    return base * (1.0 - 0.15 * bump(nm, 1420.0, 60.0) - 0.2 * bump(nm, 1920.0, 70.0) -
                   0.1 * bump(nm, 2200.0, 40.0));
}

// Beach sand: bright, slightly yellow.
double sand(double nm) {
    const double rise = nm > 380.0 ? 1.0 - std::exp(-(nm - 380.0) / 300.0) : 0.0;
    return (0.18 + 0.30 * rise) * (1.0 - 0.08 * bump(nm, 1930.0, 70.0));
}

// Asphalt: dark grey, slowly brighter toward the infrared.
double asphalt(double nm) { return 0.07 + 0.00003 * (nm - 400.0); }

// The coast, as the easting of the shoreline at a northing (UTM zone 10,
// metres): a straight line through two points of the east shore of Monterey
// Bay, near Marina (36.640 N, 121.800 W) and Moss Landing (36.780 N,
// 121.7865 W), bent by three waves of incommensurate lengths so that the
// shore never repeats.  The waves are taken off at the two points, which
// therefore lie on the shore.
double shore_waves(double northing) {
    return 90.0 * std::sin(2.0 * kPi * northing / 1700.0) +
           60.0 * std::sin(2.0 * kPi * northing / 4300.0 + 1.0) +
           140.0 * std::sin(2.0 * kPi * northing / 13100.0 + 2.0);
}

}  // namespace

double coast_easting(double northing) {
    constexpr double kNorthingA = 4055608.0;  // near Marina
    constexpr double kEastingA = 607275.0;
    constexpr double kNorthingB = 4071155.0;  // near Moss Landing
    constexpr double kEastingB = 608230.0;
    const double a = kEastingA - shore_waves(kNorthingA);
    const double b = kEastingB - shore_waves(kNorthingB);
    const double f = (northing - kNorthingA) / (kNorthingB - kNorthingA);
    return a + f * (b - a) + shore_waves(northing);
}

namespace {

// Rivers cross the land from the east to the sea every 7 km of northing,
// meandering; river k's centre line lies at this northing for an easting.
constexpr double kRiverSpacing = 7000.0;
constexpr double kRiverOrigin = 4050500.0;
double river_northing(int k, double easting) {
    return kRiverOrigin + k * kRiverSpacing + 220.0 * std::sin(2.0 * kPi * easting / 2300.0 + k) +
           90.0 * std::sin(2.0 * kPi * easting / 830.0 + 2.0 * k);
}

}  // namespace

double material_reflectance(Material material, double wavelength_nm) {
    switch (material) {
        case Material::kOcean:
            return ocean(wavelength_nm);
        case Material::kTurbidWater:
            return turbid_water(wavelength_nm);
        case Material::kVegetation:
            return vegetation(wavelength_nm);
        case Material::kDryGrass:
            return dry_grass(wavelength_nm);
        case Material::kSoil:
            return soil(wavelength_nm);
        case Material::kSand:
            return sand(wavelength_nm);
        case Material::kAsphalt:
            return asphalt(wavelength_nm);
    }
    return 0.0;
}

Surface surface_at(double easting, double northing) {
    // Fine texture: a few percent of brightness from one 3 m patch to the
    // next.
    const auto patch_e = static_cast<int64_t>(std::floor(easting / 3.0));
    const auto patch_n = static_cast<int64_t>(std::floor(northing / 3.0));
    const double grain = 1.0 + 0.05 * (hash01(patch_e, patch_n) - 0.5);

    const double inland = easting - coast_easting(northing);  // metres from the shore
    if (inland < 0.0) {
        // A little sediment near the shore.
        const double near_shore = std::exp(inland / 300.0);
        return {Cover::kOcean, Material::kTurbidWater, Material::kOcean, 0.6 * near_shore,
                1.0 + 0.02 * (hash01(patch_e, patch_n) - 0.5)};
    }
    if (inland < 60.0) return {Cover::kBeach, Material::kSand, Material::kSand, 1.0, grain};
    if (inland < 260.0) {
        const double tufts = hash01(patch_e / 3, patch_n / 3);
        return {Cover::kDunes, Material::kSand, Material::kDryGrass, 0.3 + 0.5 * tufts, grain};
    }

    // Lakes ringed by wetland: at most one per 2.5 km square, away from the
    // shore.
    constexpr double kLakeCell = 2500.0;
    const auto cell_e = static_cast<int64_t>(std::floor(easting / kLakeCell));
    const auto cell_n = static_cast<int64_t>(std::floor(northing / kLakeCell));
    for (int64_t de = -1; de <= 1; ++de) {
        for (int64_t dn = -1; dn <= 1; ++dn) {
            const int64_t ce = cell_e + de;
            const int64_t cn = cell_n + dn;
            if (hash01(ce * 7 + 1, cn * 13 + 5) > 0.45) continue;
            const double centre_e =
                (static_cast<double>(ce) + 0.2 + 0.6 * hash01(ce, cn + 99)) * kLakeCell;
            const double centre_n =
                (static_cast<double>(cn) + 0.2 + 0.6 * hash01(ce + 99, cn)) * kLakeCell;
            const double size = 150.0 + 250.0 * hash01(ce + 3, cn + 3);
            if (centre_e - coast_easting(centre_n) < size + 500.0) continue;
            const double u = (easting - centre_e) / (1.3 * size);
            const double v = (northing - centre_n) / size;
            const double r = std::sqrt(u * u + v * v) + 0.06 * std::sin(5.0 * std::atan2(v, u));
            if (r < 1.0) return {Cover::kLake, Material::kTurbidWater, Material::kOcean, 0.7, 1.0};
            if (r < 1.25) {
                return {Cover::kWetland, Material::kVegetation, Material::kTurbidWater, 0.75,
                        grain};
            }
        }
    }

    // The nearest river, with green banks.
    const int k = static_cast<int>(std::floor((northing - kRiverOrigin) / kRiverSpacing + 0.5));
    double off_river = 1e9;
    for (int j = k - 1; j <= k + 1; ++j) {
        off_river = std::fmin(off_river, std::fabs(northing - river_northing(j, easting)));
    }
    if (off_river < 18.0)
        return {Cover::kRiver, Material::kTurbidWater, Material::kOcean, 0.85, 1.0};
    if (off_river < 60.0)
        return {Cover::kWetland, Material::kVegetation, Material::kSoil, 0.9, grain};

    // Fields between roads, on the grid of the map.
    constexpr double kFieldEast = 400.0;
    constexpr double kFieldNorth = 260.0;
    constexpr double kRoad = 12.0;
    const double fe = easting / kFieldEast;
    const double fn = northing / kFieldNorth;
    const double ie = std::floor(fe);
    const double in = std::floor(fn);
    if ((fe - ie) * kFieldEast < kRoad || (fn - in) * kFieldNorth < kRoad) {
        return {Cover::kRoad, Material::kAsphalt, Material::kSoil, 0.8, grain};
    }
    const double pick = hash01(static_cast<int64_t>(ie) + 17, static_cast<int64_t>(in) + 1000);
    const double vigour = hash01(static_cast<int64_t>(in) + 3, static_cast<int64_t>(ie) + 77);
    if (pick < 0.42) {
        return {Cover::kCrop, Material::kVegetation, Material::kSoil, 0.55 + 0.45 * vigour, grain};
    }
    if (pick < 0.62) {
        return {Cover::kDryGrass, Material::kDryGrass, Material::kSoil, 0.7 + 0.3 * vigour, grain};
    }
    if (pick < 0.86) {
        return {Cover::kSoil, Material::kSoil, Material::kSoil, 1.0, (0.8 + 0.4 * vigour) * grain};
    }
    // Orchard: rows of trees 8 m apart over soil.
    const double rows = 0.5 + 0.5 * std::sin(2.0 * kPi * easting / 8.0);
    return {Cover::kOrchard, Material::kVegetation, Material::kSoil, 0.25 + 0.6 * rows, grain};
}

double sensor_noise(int scan, int pixel, int band) {
    // The sum of four uniform values, centred and scaled to unit variance
    // (a close, bounded stand-in for a normal deviate).
    const int64_t key = (static_cast<int64_t>(scan) << 20) ^ static_cast<int64_t>(pixel);
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += hash01(key, static_cast<int64_t>(band) * 4 + i);
    return (sum - 2.0) * std::sqrt(3.0);
}

double noisy_radiance(double radiance, int scan, int pixel, int band) {
    return radiance + (0.004 * radiance + 0.01) * sensor_noise(scan, pixel, band);
}

// Planck's law for a 5778 K black body, B(lambda) = 2 h c^2 / lambda^5 /
// (exp(h c / (lambda k T)) - 1) in W m^-2 m^-1 sr^-1, times the solid angle
// of the Sun from 1 AU, pi (R_sun / AU)^2, gives the irradiance in W m^-2
// m^-1; 1e-9 turns it per nanometre and 100 into microwatts per cm^2.
double solar_irradiance(double wavelength_nm) {
    constexpr double kPlanck = 6.62607015e-34;            // J s
    constexpr double kLight = 2.99792458e8;               // m / s
    constexpr double kBoltzmann = 1.380649e-23;           // J / K
    constexpr double kSunTemperature = 5778.0;            // K
    constexpr double kSunRadius = 6.957e8;                // m
    constexpr double kAstronomicalUnit = 1.495978707e11;  // m
    const double lambda = wavelength_nm * 1e-9;
    const double exponent = kPlanck * kLight / (lambda * kBoltzmann * kSunTemperature);
    const double radiance =
        2.0 * kPlanck * kLight * kLight / std::pow(lambda, 5.0) / (std::exp(exponent) - 1.0);
    const double ratio = kSunRadius / kAstronomicalUnit;
    return radiance * kPi * ratio * ratio * 1e-9 * 100.0;
}

SpectralTables make_spectral_tables(const std::vector<double> &wavelength_nm) {
    SpectralTables tables;
    tables.wavelength_nm = wavelength_nm;
    for (double nm : wavelength_nm) tables.irradiance.push_back(solar_irradiance(nm));
    for (int m = 0; m < kMaterialCount; ++m) {
        for (double nm : wavelength_nm) {
            tables.reflectance[m].push_back(material_reflectance(static_cast<Material>(m), nm));
        }
    }
    return tables;
}

// A simple clear-sky atmosphere over a nadir view (mu_v = 1).  Optical
// depths at wavelength lambda (micrometres): Rayleigh 0.008569 lambda^-4
// (1 + 0.0113 lambda^-2 + 0.00013 lambda^-4), aerosol 0.12 (lambda /
// 0.55)^-1.3, and absorption bands of oxygen (762 nm), water vapour (820,
// 940, 1135, 1380, 1870 nm) and carbon dioxide (2010 nm).  Transmittance
// exp(-(tau_gas + 0.5 tau_R + 0.3 tau_A) (1 / mu_s + 1)) (half the scattered
// light still reaches the ground); path reflectance 0.25 (tau_R + 0.4 tau_A)
// exp(-tau_gas / mu_s).
void atmosphere_for_scan(const SpectralTables &tables, double mu_s, ScanAtmosphere *atmosphere) {
    const std::size_t n = tables.wavelength_nm.size();
    atmosphere->factor.assign(n, 0.0);
    atmosphere->transmittance.assign(n, 0.0);
    atmosphere->path.assign(n, 0.0);
    for (std::size_t b = 0; b < n; ++b) {
        const double nm = tables.wavelength_nm[b];
        const double um = nm / 1000.0;
        const double um2 = um * um;
        const double rayleigh =
            0.008569 / (um2 * um2) * (1.0 + 0.0113 / um2 + 0.00013 / (um2 * um2));
        const double aerosol = 0.12 * std::pow(um / 0.55, -1.3);
        const double gas = 0.25 * bump(nm, 762.0, 8.0) + 0.05 * bump(nm, 820.0, 15.0) +
                           0.5 * bump(nm, 940.0, 30.0) + 0.6 * bump(nm, 1135.0, 35.0) +
                           3.5 * bump(nm, 1380.0, 50.0) + 3.0 * bump(nm, 1870.0, 60.0) +
                           0.3 * bump(nm, 2010.0, 15.0);
        const double airmass = 1.0 / mu_s + 1.0;
        atmosphere->factor[b] = tables.irradiance[b] * mu_s / kPi;
        atmosphere->transmittance[b] = std::exp(-(gas + 0.5 * rayleigh + 0.3 * aerosol) * airmass);
        atmosphere->path[b] = 0.25 * (rayleigh + 0.4 * aerosol) * std::exp(-gas / mu_s);
    }
}

double surface_radiance(const SpectralTables &tables, const ScanAtmosphere &atmosphere,
                        const Surface &surface, int band) {
    const std::size_t b = static_cast<std::size_t>(band);
    const double first = tables.reflectance[static_cast<int>(surface.first)][b];
    const double second = tables.reflectance[static_cast<int>(surface.second)][b];
    const double rho =
        surface.brightness * (surface.weight * first + (1.0 - surface.weight) * second);
    return atmosphere.factor[b] * (rho * atmosphere.transmittance[b] + atmosphere.path[b]);
}

std::vector<double> band_centres(int bands, double first_nm, double last_nm) {
    std::vector<double> centres;
    for (int b = 0; b < bands; ++b) {
        const double t = bands > 1 ? static_cast<double>(b) / (bands - 1) : 0.0;
        centres.push_back(first_nm + t * (last_nm - first_nm));
    }
    return centres;
}

}  // namespace ravel_cli
