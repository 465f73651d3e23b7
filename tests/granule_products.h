// What the tests know of the DAAC granule products on their own, apart from
// the library: the variable names of the observation granule's group
// observation_parameters, in the order of the AVIRIS-NG observation image.
#ifndef RAVEL_TESTS_GRANULE_PRODUCTS_H
#define RAVEL_TESTS_GRANULE_PRODUCTS_H

namespace granule_products {

constexpr int kObservationQuantities = 11;
constexpr const char *kObservationNames[kObservationQuantities] = {"path_length",
                                                                   "to_sensor_azimuth",
                                                                   "to_sensor_zenith",
                                                                   "to_sun_azimuth",
                                                                   "to_sun_zenith",
                                                                   "solar_phase",
                                                                   "slope",
                                                                   "aspect",
                                                                   "cosine_i",
                                                                   "utc_time",
                                                                   "earth_sun_distance"};

}  // namespace granule_products

#endif  // RAVEL_TESTS_GRANULE_PRODUCTS_H
