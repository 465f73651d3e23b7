// Surface layout and spectra of the synthetic flight lines.
//
// The scene is laid out on the ground, in the metres of UTM zone 10 around
// Monterey Bay, so that AVIRIS and PRISM see the same coast at their own
// resolution and a long flight line keeps meeting new ground.  Ocean lies
// west of a wavy shore that runs north-north-east past Marina and Moss
// Landing, with a beach and dunes before it; inland lie fields of crops, dry
// grass, bare soil and orchards between roads on the map grid, lakes ringed
// by wetland, and rivers with green banks running to the sea.
#ifndef RAVEL_TOOLS_SPECTRA_H
#define RAVEL_TOOLS_SPECTRA_H

#include <cstdint>
#include <vector>

namespace ravel_cli {

// Pure reflectance spectra the surfaces are mixed from.
enum class Material { kOcean, kTurbidWater, kVegetation, kDryGrass, kSoil, kSand, kAsphalt };
constexpr int kMaterialCount = 7;

// Surface cover classes, for naming what lies where.
enum class Cover {
    kOcean,
    kLake,
    kRiver,
    kBeach,
    kDunes,
    kCrop,
    kDryGrass,
    kSoil,
    kOrchard,
    kWetland,
    kRoad
};

// Reflectance of one ground point: brightness x (weight x first + (1 -
// weight) x second).
struct Surface {
    Cover cover;
    Material first;
    Material second;
    double weight;
    double brightness;
};

// The surface at a ground point, UTM zone 10 easting and northing (m).
Surface surface_at(double easting, double northing);

// Easting (m) of the shore at a northing: ocean lies west of it.
double coast_easting(double northing);

// A deterministic deviate of zero mean and unit variance for one value of
// the image (bounded by +-3.5).
double sensor_noise(int scan, int pixel, int band);

// Radiance with sensor noise: 0.4 % of the signal plus a floor of 0.01
// radiance units, times sensor_noise.
double noisy_radiance(double radiance, int scan, int pixel, int band);

// Reflectance (0-1) of a pure material at a wavelength in nanometres.
double material_reflectance(Material material, double wavelength_nm);

// Solar spectral irradiance at the top of the atmosphere at 1 AU, in
// microwatts per square centimetre per nanometre: a 5778 K black body
// seen at the Sun's angular size.
double solar_irradiance(double wavelength_nm);

// Per-band tables of one flight line: every material's reflectance and the
// solar irradiance at each band centre.
struct SpectralTables {
    std::vector<double> wavelength_nm;
    std::vector<double> irradiance;                   // per band
    std::vector<double> reflectance[kMaterialCount];  // per material, per band
};
SpectralTables make_spectral_tables(const std::vector<double> &wavelength_nm);

// The atmosphere of one scan line at solar zenith cosine mu_s: for each band
// the two-way transmittance and the path reflectance (haze), and the factor
// irradiance x mu_s / pi.  At-sensor radiance = factor x (reflectance x
// transmittance + path), in microwatts per square centimetre per nanometre
// per steradian.
struct ScanAtmosphere {
    std::vector<double> factor;
    std::vector<double> transmittance;
    std::vector<double> path;
};
void atmosphere_for_scan(const SpectralTables &tables, double mu_s, ScanAtmosphere *atmosphere);

// Radiance of a surface in band b.
double surface_radiance(const SpectralTables &tables, const ScanAtmosphere &atmosphere,
                        const Surface &surface, int band);

// Evenly spaced band centres from first to last nanometres (one band: first).
std::vector<double> band_centres(int bands, double first_nm, double last_nm);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_SPECTRA_H
