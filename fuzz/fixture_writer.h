// Small valid flight lines for the fuzz driver: every file of an AVIRIS
// line (both roads) and of a PRISM line, written under relative names into
// the current folder.
//
// AVIRIS: 3 scan lines of 4 pixels and 2 bands, "bil", UTM zone 11 with the
// upper-left pixel at (500000, 4000000) and 15 m pixels; 7 ephemeris
// records along the centre column; every pixel at UTC 17.25 h with valid
// angles; a navigation file of a straight track.  PRISM: 4 scan lines of 5
// pixels and 3 bands, "bil", float32.  AVIRIS-NG: 4 scan lines of 5 pixels
// and 3 bands, radiance (float32), location and observation images
// (float64), "bil", little-endian, each with its ENVI header.
#ifndef RAVEL_FUZZ_FIXTURE_WRITER_H
#define RAVEL_FUZZ_FIXTURE_WRITER_H

#include <string>

namespace ravel_fuzz {

// Names of the files, relative to the flight line's folder.
extern const char *const kAvirisHeader;      // ENVI header
extern const char *const kAvirisImage;       // big-endian int16 image
extern const char *const kAvirisBase;        // base name of the companions
extern const char *const kAvirisObsHeader;   // <base>_obs.hdr
extern const char *const kAvirisBaseGain;    // <base>.gain
extern const char *const kAvirisNamedGain;   // a gain file named by the caller
extern const char *const kAvirisNavigation;  // a navigation file
extern const char *const kAvirisProcessing;  // a processing header
extern const char *const kPrismHeader;       // PRISM header
extern const char *const kPrismImage;        // <base>_rdn_ort
extern const char *const kNgRadianceHeader;  // AVIRIS-NG <line>_rdn_<version>_img.hdr
extern const char *const kNgLocationHeader;  // ..._loc.hdr
extern const char *const kNgGeometryHeader;  // ..._obs.hdr

// Text of each text file of the valid flight lines.
std::string aviris_header_text(bool with_map_keys);
// The same flight line as ENVI's tools write it: lists on the key's line,
// the grid in "map info".
std::string aviris_envi_header_text();
std::string aviris_obs_header_text();
std::string aviris_base_gain_text();
std::string aviris_named_gain_text();
std::string aviris_navigation_text();
std::string aviris_processing_text(bool navigation, bool named_gain);
std::string prism_header_text();
std::string ng_radiance_header_text();
std::string ng_location_header_text();
std::string ng_geometry_header_text();

// Writes bytes to name, replacing it.  Returns false on failure.
bool write_file(const std::string &name, const void *bytes, std::size_t size);
bool write_text(const std::string &name, const std::string &text);

// Writes every file of the AVIRIS flight line (both roads, both gain files,
// the processing header), of the PRISM or of the AVIRIS-NG flight line into
// the current folder.  Returns false on failure.
bool write_aviris_flight_line();
bool write_prism_flight_line();
bool write_aviris_ng_flight_line();

}  // namespace ravel_fuzz

#endif  // RAVEL_FUZZ_FIXTURE_WRITER_H
