// Small L1B granule pairs written from a script (see granule_writer.h).
// netCDF errors while writing are passed over: whatever the script asks
// for that netCDF refuses is left out, and the reader gets the rest.
#include "granule_writer.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ravel_fuzz {
namespace {

// Default fill of every variable that make_var builds. The script's "fill" line replaces it for
// one variable, or removes it with "none".
constexpr double kFill = -9999.0;
// A variable of at most kFullWriteValues values is written whole; a larger
// one into the first kWrittenExtent entries of each dimension after the
// first (kMaxLines of the first), so that writing it stays fast.  The
// reader refuses a variable that lacks some of its chunks, so only the
// ones written whole reach its scan reads.
constexpr std::size_t kFullWriteValues = std::size_t{1} << 18;
// Applies from the second dimension on, and only to variables above kFullWriteValues; define_var
// computes the resulting extents.
constexpr std::size_t kWrittenExtent = 32;
// A variable of more values than this is stored chunked whatever the
// script says, so that netCDF does not write its fill into the file.
constexpr std::size_t kContiguousLimit = std::size_t{1} << 16;
// Dimensions of the classic formats, which write every variable in full.
constexpr std::size_t kMaxClassicDimension = 64;
// Other dimensions: a scan line of a few hundred thousand values already
// reaches every size check of the reader; a wider one only makes the read
// of a legitimate scene take longer than a run may.
constexpr std::size_t kMaxDimension = 512;
constexpr std::size_t kMaxChunk = 256;
// Three chunk lengths of kMaxChunk would hold 256 x 256 x 256 = 16777216 values, so capping each
// length is not enough; define_var also checks the product against this limit.
constexpr std::size_t kMaxChunkValues = std::size_t{1} << 20;
constexpr std::size_t kMaxScriptLines = 64;
constexpr std::size_t kMaxPatches = 64;
// Layout of a patch: one selector byte, two bytes of index with the low byte first, then eight
// value bytes. A float patch uses just the first four value bytes but still takes up all eleven.
constexpr std::size_t kPatchBytes = 11;

// Selects the formula in layout_value. The role stays with the variable when the script renames it
// or changes its type or dimensions.
enum Role { kRadiance, kWave, kFwhm, kLon, kLat, kElev, kEmitObs, kQuantity };

constexpr int kQuantities = 11;
// The order matters: a name's position here is the position of its value in layout_value's
// quantity table, and for the single "obs" variable it is also the band number. Reordering one
// list without the other would put values under the wrong names.
const char *const kQuantityNames[kQuantities] = {"path_length",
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

// A fixed dimension has written equal to size. An unlimited one has size 0, so written is the only
// record of how many entries it gets; it keeps the last fixed size, or 2 for a dimension that the
// script creates as unlimited.
struct Dimension {
    std::string name;
    std::size_t size;  // 0 with unlimited
    bool unlimited;
    std::size_t written;  // entries that receive values
};

// The script finds a variable by its path, which never changes, while name is what goes into the
// file. After a "rename", later lines must therefore still use the old path.
struct Var {
    std::string path;   // in the layout
    int file;           // 0 radiance granule, 1 observation granule
    std::string group;  // "" for the root
    std::string name;
    nc_type type;
    std::vector<std::string> dims;
    std::vector<std::size_t> chunk;  // empty: contiguous
    int deflate;
    int endian;
    bool has_fill;
    double fill;
    bool dropped;
    Role role;
    int quantity;  // kQuantity: which
    // Where the line, sample and band indexes are in the layout's dims.
    int line_at, sample_at, band_at;
};

// The number is parsed from the text whatever the kind, and is 0 when the text is not numeric.
// Kind 3 stays in the list as a marker, and write_netcdf writes nothing for it.
struct Attribute {
    std::string name;
    int kind;  // 0 text, 1 string, 2 float64, 3 removed
    std::string text;
    double number;
};

// Everything needed to write one pair: base_layout fills it, apply_line edits it, write_netcdf
// reads it. In each array index 0 is the radiance granule and index 1 the observation granule, so
// dimensions of the same name can differ in size between the two.
struct Layout {
    bool emit;
    std::vector<Dimension> dims[2];
    std::vector<Var> vars;
    std::vector<Attribute> globals;
    std::vector<std::string> dropped_groups[2];
    std::vector<std::pair<std::string, std::string>> group_names[2];
    int format[2] = {NC_NETCDF4, NC_NETCDF4};
    std::string leaf[2];
    double path_length;
    double utc_hours;
};

// Starts each variable with native byte order, the default fill and not dropped. An empty chunk
// list asks for contiguous storage, and -1 for a position means the variable has no such index.
Var make_var(const char *path, int file, const char *group, const char *name, nc_type type,
             std::vector<std::string> dims, std::vector<std::size_t> chunk, int deflate, Role role,
             int line_at, int sample_at, int band_at, int quantity = 0) {
    return Var{path,
               file,
               group,
               name,
               type,
               std::move(dims),
               std::move(chunk),
               deflate,
               NC_ENDIAN_NATIVE,
               true,
               kFill,
               false,
               role,
               quantity,
               line_at,
               sample_at,
               band_at};
}

// Builds the valid pair that script lines then modify. One layout puts the bands last and holds
// all observation quantities as bands of one variable; the other puts the bands first and gives
// each quantity a variable of its own. The order of vars also matters, since patches pick a
// variable by its position.
Layout base_layout(GranuleLayout kind) {
    Layout layout;
    layout.emit = kind == GranuleLayout::kEmit;
    if (layout.emit) {
        layout.dims[0] = {
            {"downtrack", 4, false, 4}, {"crosstrack", 6, false, 6}, {"bands", 3, false, 3}};
        // "bands" is 11 here, one for each entry of kQuantityNames, but 3 in the radiance granule.
        // A script line "dim bands 5" sets both to 5.
        layout.dims[1] = {
            {"downtrack", 4, false, 4}, {"crosstrack", 6, false, 6}, {"bands", 11, false, 11}};
        layout.vars = {
            make_var("radiance", 0, "", "radiance", NC_FLOAT, {"downtrack", "crosstrack", "bands"},
                     {}, 0, kRadiance, 0, 1, 2),
            make_var("sensor_band_parameters/wavelengths", 0, "sensor_band_parameters",
                     "wavelengths", NC_FLOAT, {"bands"}, {}, 0, kWave, -1, -1, 0),
            make_var("sensor_band_parameters/fwhm", 0, "sensor_band_parameters", "fwhm", NC_FLOAT,
                     {"bands"}, {}, 0, kFwhm, -1, -1, 0),
            make_var("location/lon", 0, "location", "lon", NC_DOUBLE, {"downtrack", "crosstrack"},
                     {}, 0, kLon, 0, 1, -1),
            make_var("location/lat", 0, "location", "lat", NC_DOUBLE, {"downtrack", "crosstrack"},
                     {}, 0, kLat, 0, 1, -1),
            make_var("location/elev", 0, "location", "elev", NC_DOUBLE, {"downtrack", "crosstrack"},
                     {}, 0, kElev, 0, 1, -1),
            make_var("obs", 1, "", "obs", NC_FLOAT, {"downtrack", "crosstrack", "bands"}, {}, 0,
                     kEmitObs, 0, 1, 2),
        };
        layout.leaf[0] = "EMIT_L1B_RAD_001_20241006T165200_2428007_004.nc";
        layout.leaf[1] = "EMIT_L1B_OBS_001_20241006T165200_2428007_004.nc";
        layout.globals = {{"time_coverage_start", 0, "2024-10-06T16:52:00+0000", 0.0},
                          {"time_coverage_end", 0, "2024-10-06T16:52:01+0000", 0.0},
                          {"flight_line", 0, "emit20241006t165200_o28007_s004", 0.0}};
        layout.path_length = 408000.0;
        // The UTC time quantity starts at the hour of time_coverage_start, 16:52 or about 16.867,
        // so the two agree until a script line changes the attribute.
        layout.utc_hours = 16.0 + 52.0 / 60.0;
    } else {
        layout.dims[0] = {
            {"wavelength", 4, false, 4}, {"lines", 5, false, 5}, {"samples", 6, false, 6}};
        layout.dims[1] = {{"lines", 5, false, 5}, {"samples", 6, false, 6}};
        layout.vars = {
            make_var("radiance/radiance", 0, "radiance", "radiance", NC_FLOAT,
                     {"wavelength", "lines", "samples"}, {2, 2, 4}, 4, kRadiance, 1, 2, 0),
            make_var("radiance/wavelength", 0, "radiance", "wavelength", NC_FLOAT, {"wavelength"},
                     {}, 0, kWave, -1, -1, 0),
            make_var("radiance/fwhm", 0, "radiance", "fwhm", NC_FLOAT, {"wavelength"}, {}, 0, kFwhm,
                     -1, -1, 0),
            make_var("lon", 0, "", "lon", NC_DOUBLE, {"lines", "samples"}, {2, 4}, 4, kLon, 0, 1,
                     -1),
            make_var("lat", 0, "", "lat", NC_DOUBLE, {"lines", "samples"}, {2, 4}, 4, kLat, 0, 1,
                     -1),
            make_var("elev", 0, "", "elev", NC_FLOAT, {"lines", "samples"}, {2, 4}, 4, kElev, 0, 1,
                     -1),
        };
        // The path carries the original group and quantity name, so the script can address each
        // quantity, for example as "observation_parameters/slope".
        for (int q = 0; q < kQuantities; q++) {
            const std::string path = std::string("observation_parameters/") + kQuantityNames[q];
            layout.vars.push_back(make_var(path.c_str(), 1, "observation_parameters",
                                           kQuantityNames[q], NC_DOUBLE, {"lines", "samples"},
                                           {2, 4}, 4, kQuantity, 0, 1, -1, q));
        }
        layout.leaf[0] = "AV320240619t201431_000_L1B_RDN_3f2a9c1e_RDN.nc";
        layout.leaf[1] = "AV320240619t201431_000_L1B_ORT_3f2a9c1e_OBS.nc";
        layout.globals = {{"time_coverage_start", 0, "2024-06-19T20:14:31+0000", 0.0},
                          {"time_coverage_end", 0, "2024-06-19T20:14:32+0000", 0.0},
                          {"flight_line", 0, "AV320240619t201431", 0.0}};
        layout.path_length = 6000.0;
        // 20:14:31 as decimal hours, about 20.242, matching time_coverage_start above.
        layout.utc_hours = 20.0 + 14.0 / 60.0 + 31.0 / 3600.0;
    }
    return layout;
}

// ---- The script ---------------------------------------------------------

bool is_line_dimension(const std::string &name) { return name == "downtrack" || name == "lines"; }

// The pointer leads into the layout's vector and is valid only until a dimension is added to that
// file.
Dimension *find_dimension(Layout *layout, int file, const std::string &name) {
    for (Dimension &dim : layout->dims[file]) {
        if (dim.name == name) return &dim;
    }
    return nullptr;
}

// Changes a dimension or creates it if the file has none of that name. Sizes above the limits are
// reduced, not refused: 100000 becomes 512, and a line dimension is then also held to kMaxLines.
// Size 0 makes the dimension unlimited.
void set_dimension(Layout *layout, int file, const std::string &name, std::size_t size) {
    if (name.empty() || name.size() > NC_MAX_NAME) return;
    size = std::min(size, kMaxDimension);
    if (is_line_dimension(name)) size = std::min(size, kMaxLines);
    Dimension *dim = find_dimension(layout, file, name);
    if (dim == nullptr) {
        // The push may move the vector's storage, so the pointer is taken again from the new last
        // element.
        layout->dims[file].push_back({name, 2, false, 2});
        dim = &layout->dims[file].back();
    }
    dim->unlimited = size == 0;
    dim->size = size;
    // An unlimited dimension grows to what is written into it.
    if (!dim->unlimited) dim->written = size;
}

Var *find_var(Layout *layout, const std::string &path) {
    for (Var &var : layout->vars) {
        if (var.path == path) return &var;
    }
    return nullptr;
}

bool parse_size(const std::string &text, std::size_t *size) {
    // Testing the first character keeps out a minus sign, which strtoull would accept and wrap to
    // a huge value, as well as leading blanks. Trailing text is ignored, so "12x" reads as 12. On
    // failure *size is left as it was.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    *size = static_cast<std::size_t>(std::strtoull(text.c_str(), nullptr, 10));
    return true;
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    // The "<=" makes empty parts count: empty text gives one empty part, and "a," gives "a" and
    // "". Parts beyond NC_MAX_VAR_DIMS are dropped, which also keeps a "dims" list within netCDF's
    // limit on rank.
    while (at <= text.size() && parts.size() < NC_MAX_VAR_DIMS) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Leaves *type untouched when the name is unknown, so a "type" line with a bad name changes
// nothing.
bool type_named(const std::string &name, nc_type *type) {
    static const struct {
        const char *name;
        nc_type type;
    } kTypes[] = {{"int8", NC_BYTE},     {"uint8", NC_UBYTE},    {"char", NC_CHAR},
                  {"int16", NC_SHORT},   {"uint16", NC_USHORT},  {"int32", NC_INT},
                  {"uint32", NC_UINT},   {"int64", NC_INT64},    {"uint64", NC_UINT64},
                  {"float32", NC_FLOAT}, {"float64", NC_DOUBLE}, {"string", NC_STRING}};
    for (const auto &entry : kTypes) {
        if (name == entry.name) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

// A name that netCDF may take and that stays in the folder.
bool fair_name(const std::string &name) {
    return !name.empty() && name.size() <= NC_MAX_NAME && name.find('/') == std::string::npos &&
           name != "." && name != "..";
}

// Applies one script line of the form "key arg rest". Only the first two spaces separate, so rest
// may contain spaces itself, as in an attribute's text. A line without a space, an unknown key or
// an unknown path has no effect. Lines act in order, and a later one sees what the earlier ones
// changed.
void apply_line(Layout *layout, const std::string &line) {
    const std::size_t first = line.find(' ');
    if (first == std::string::npos) return;
    const std::string key = line.substr(0, first);
    const std::size_t second = line.find(' ', first + 1);
    const std::string arg = line.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string rest = second == std::string::npos ? "" : line.substr(second + 1);
    // Used by "format" and "leaf" only: any word other than "obs" means the radiance granule.
    const int file = arg == "obs" ? 1 : 0;

    if (key == "global" || key == "sglobal" || key == "nglobal" || key == "delglobal") {
        if (arg.empty() || arg.size() > NC_MAX_NAME) return;
        const int kind = key == "global" ? 0 : key == "sglobal" ? 1 : key == "nglobal" ? 2 : 3;
        Attribute attribute{arg, kind, rest, std::strtod(rest.c_str(), nullptr)};
        // Replacing in place keeps one entry for each name, so the last line for an attribute
        // wins, and "delglobal" overwrites the default entry with the removed marker.
        for (Attribute &existing : layout->globals) {
            if (existing.name == arg) {
                existing = attribute;
                return;
            }
        }
        layout->globals.push_back(attribute);
        return;
    }
    std::size_t size = 0;
    if (key == "dim" || key == "odim") {
        if (!parse_size(rest, &size)) return;
        // "dim" changes both granules, "odim" only the observation granule, which is how a script
        // makes the two disagree. "dim" also creates the dimension in a granule that lacked it,
        // for example "wavelength" in the observation granule.
        if (key == "dim") set_dimension(layout, 0, arg, size);
        set_dimension(layout, 1, arg, size);
        return;
    }
    if (key == "format") {
        if (rest == "nc4") layout->format[file] = NC_NETCDF4;
        if (rest == "nc4classic") layout->format[file] = NC_NETCDF4 | NC_CLASSIC_MODEL;
        if (rest == "classic") layout->format[file] = NC_CLASSIC_MODEL;
        if (rest == "64bit") layout->format[file] = NC_64BIT_OFFSET;
        return;
    }
    if (key == "leaf") {
        if (fair_name(rest)) layout->leaf[file] = rest;
        return;
    }
    // Groups are looked up before variables and by their original name, since a rename is recorded
    // in group_names and var.group stays the same. The change is recorded for both granules,
    // whichever of them has the group.
    if (key == "rename" || key == "drop") {
        // A group of either granule, else a variable.
        bool group = false;
        for (int f = 0; f < 2; f++) {
            for (const Var &var : layout->vars) {
                if (var.file == f && var.group == arg) group = true;
            }
        }
        if (group) {
            for (int f = 0; f < 2; f++) {
                if (key == "drop") {
                    layout->dropped_groups[f].push_back(arg);
                } else if (fair_name(rest)) {
                    layout->group_names[f].emplace_back(arg, rest);
                }
            }
            return;
        }
    }
    Var *var = find_var(layout, arg);
    if (var == nullptr) return;
    if (key == "drop") {
        var->dropped = true;
    } else if (key == "rename") {
        if (fair_name(rest)) var->name = rest;
    } else if (key == "fill") {
        // "none" removes the _FillValue attribute and also stops layout_value from putting the
        // fill at the first pixel. "nan" gives a NaN fill, and text that is not a number gives 0.
        var->has_fill = rest != "none";
        var->fill = std::strtod(rest.c_str(), nullptr);
    } else if (key == "type") {
        type_named(rest, &var->type);
    } else if (key == "dims") {
        // The list is collected first and assigned only when every name passes, so a bad name
        // leaves the variable's dimensions as they were. A name the file does not know becomes a
        // new dimension of size 2, and it stays even if a later name fails.
        std::vector<std::string> dims;
        for (const std::string &name : split(rest, ',')) {
            if (!fair_name(name)) return;
            if (find_dimension(layout, var->file, name) == nullptr) {
                set_dimension(layout, var->file, name, 2);
            }
            dims.push_back(name);
        }
        var->dims = dims;
    } else if (key == "chunk") {
        var->chunk.clear();
        // Neither the count nor the range of the lengths is checked here: define_var fits them to
        // the variable's rank and sizes.
        for (const std::string &part : split(rest, ',')) {
            if (!parse_size(part, &size)) return;
            var->chunk.push_back(size);
        }
    } else if (key == "contig") {
        var->chunk.clear();
    } else if (key == "deflate") {
        if (parse_size(rest, &size))
            var->deflate = static_cast<int>(std::min<std::size_t>(size, 9));
    } else if (key == "endian") {
        var->endian = rest == "big"      ? NC_ENDIAN_BIG
                      : rest == "little" ? NC_ENDIAN_LITTLE
                                         : NC_ENDIAN_NATIVE;
    }
}

// ---- Writing ------------------------------------------------------------

double layout_value(const Layout &layout, const Var &var, const std::vector<std::size_t> &index) {
    // Gives 0 for a position of -1 and also for one past the end of the index, which happens when
    // a "dims" line has given the variable fewer dimensions than the layout did. The positions
    // themselves do not follow a "dims" line: with lon as samples by lines, the first index is
    // still taken as the line.
    auto at = [&](int position) -> double {
        return position >= 0 && static_cast<std::size_t>(position) < index.size()
                   ? static_cast<double>(index[static_cast<std::size_t>(position)])
                   : 0.0;
    };
    const double l = at(var.line_at);
    const double s = at(var.sample_at);
    const double b = at(var.band_at);
    // The first sample of the first line holds the fill in all its bands, so a granule contains
    // missing data unless the fill is turned off. The wavelength and width lists are exempt
    // because they have no pixel position.
    if (var.role != kWave && var.role != kFwhm && l == 0.0 && s == 0.0 && var.has_fill) {
        return var.fill;
    }
    // In the order of kQuantityNames. Only the time varies, by 0.0001 hours or 0.36 seconds a
    // line.
    const double quantity[kQuantities] = {
        layout.path_length,          100.0, 5.0, 150.0, 40.0, 35.0, 0.0, 0.0, 0.8,
        layout.utc_hours + l * 1e-4, 1.0};
    switch (var.role) {
        case kRadiance:
            // Differs by band and sample so that swapped axes show in the values: band 2, sample 3
            // gives 1 + 0.02 + 0.003 = 1.023.
            return 1.0 + 0.01 * b + 0.001 * s;
        case kWave:
            return 400.0 + 7.5 * b;
        case kFwhm:
            return 8.5;
        case kLon:
            return -121.9 + 0.0005 * s + 0.0001 * l;
        case kLat:
            return 36.5 + 0.0005 * l;
        case kElev:
            return 10.0 + s;
        case kEmitObs:
            // The script can enlarge "bands" beyond the eleven quantities; the test keeps the
            // table lookup in range, and further bands get 0.
            return b < kQuantities ? quantity[static_cast<int>(b)] : 0.0;
        case kQuantity:
            return quantity[var.quantity];
    }
    return 0.0;
}

int group_id(int root, const Layout &layout, int file, const std::string &group) {
    // Tested before the dropped list, so the root can't be dropped even if the script names an
    // empty group.
    if (group.empty()) return root;
    if (std::find(layout.dropped_groups[file].begin(), layout.dropped_groups[file].end(), group) !=
        layout.dropped_groups[file].end()) {
        return -1;
    }
    std::string name = group;
    for (const auto &renamed : layout.group_names[file]) {
        // There is no early exit, so the last of several renames of a group wins.
        if (renamed.first == group) name = renamed.second;
    }
    int id = -1;
    // The first variable of a group creates it and later ones find it here. The caller leaves out
    // its variable when the result is -1.
    if (nc_inq_grp_ncid(root, name.c_str(), &id) == NC_NOERR) return id;
    if (nc_def_grp(root, name.c_str(), &id) != NC_NOERR) return -1;
    return id;
}

// a x b, or the largest size_t when that overflows.
std::size_t saturated_product(std::size_t a, std::size_t b) {
    // Dividing first detects the overflow before it happens. A wrapped product could look small
    // and pass the size limits in define_var.
    if (b != 0 && a > SIZE_MAX / b) return SIZE_MAX;
    return a * b;
}

// A variable that netCDF accepted, with the ids to write to it. The pointer leads into
// layout.vars, which must not change while these entries are in use; apply_patch also compares it
// to find its variable.
struct Defined {
    const Var *var;
    int group;
    int id;
    std::vector<std::size_t> written;  // extent that receives values
};

// Defines one variable with its storage and fill, and adds it to defined only if nc_def_var
// succeeds. It is left out if it was dropped, its group is unavailable, or one of its dimensions
// is unknown or was refused. dim_ids must run parallel to layout.dims of the same file.
void define_var(int root, const Layout &layout, const Var &var, const std::vector<int> &dim_ids,
                std::vector<Defined> *defined) {
    if (var.dropped || var.file < 0) return;
    const int group = group_id(root, layout, var.file, var.group);
    if (group < 0) return;
    std::vector<int> dims;
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> written;
    std::size_t values = 1;
    bool unlimited = false;
    for (const std::string &name : var.dims) {
        const std::vector<Dimension> &all = layout.dims[var.file];
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const Dimension &d) { return d.name == name; });
        if (it == all.end()) return;
        const std::size_t i = static_cast<std::size_t>(it - all.begin());
        if (dim_ids[i] < 0) return;
        dims.push_back(dim_ids[i]);
        const std::size_t size = it->unlimited ? it->written : it->size;
        sizes.push_back(size);
        // An empty list means this is the first dimension. For example 4 lines of 512 samples and
        // 512 bands are 1048576 values, over the limit of 262144, so samples and bands are each
        // written only up to 32.
        const std::size_t cap = written.empty() ? kMaxLines : kWrittenExtent;
        written.push_back(std::min(it->unlimited ? it->written : it->size, cap));
        values = saturated_product(values, size);
        unlimited = unlimited || it->unlimited;
    }
    // Below the limit the caps are discarded and the full sizes are written.
    if (values <= kFullWriteValues) written = sizes;
    int id = -1;
    if (nc_def_var(group, var.name.c_str(), var.type, static_cast<int>(dims.size()), dims.data(),
                   &id) != NC_NOERR) {
        return;
    }
    // True for both netCDF-4 variants. The classic formats have no chunking or compression
    // settings.
    const bool netcdf4 = (layout.format[var.file] & NC_NETCDF4) != 0;
    if (netcdf4 && !dims.empty()) {
        std::vector<std::size_t> chunk = var.chunk;
        // netCDF-4 can't store a variable with an unlimited dimension contiguously, so such a
        // variable is chunked even when no chunk lengths were given.
        const bool contiguous = chunk.empty() && !unlimited && values <= kContiguousLimit;
        if (contiguous) {
            nc_def_var_chunking(group, id, NC_CONTIGUOUS, nullptr);
        } else {
            // Fits the list to the rank: missing lengths become 16 and surplus ones are cut.
            chunk.resize(dims.size(), 16);
            std::size_t chunk_values = 1;
            for (std::size_t d = 0; d < chunk.size(); d++) {
                // Brings each length between 1 and the smaller of 256 and the dimension's size,
                // since netCDF refuses a zero length or one longer than a fixed dimension. For a 4
                // x 5 x 6 variable, "0,3,99" becomes 1, 3, 6.
                chunk[d] = std::max<std::size_t>(
                    1, std::min({chunk[d], kMaxChunk, std::max<std::size_t>(sizes[d], 1)}));
                chunk_values *= chunk[d];
            }
            if (chunk_values > kMaxChunkValues) std::fill(chunk.begin(), chunk.end(), 1);
            nc_def_var_chunking(group, id, NC_CHUNKED, chunk.data());
        }
        if (var.deflate > 0) nc_def_var_deflate(group, id, 1, 1, var.deflate);
        if (var.endian != NC_ENDIAN_NATIVE) nc_def_var_endian(group, id, var.endian);
    }
    // Strings and characters are skipped because netCDF doesn't convert numbers to text.
    if (var.has_fill && var.type != NC_STRING && var.type != NC_CHAR) {
        // The fill in the variable's type; netCDF converts it (or refuses).
        nc_put_att_double(group, id, "_FillValue", var.type, 1, &var.fill);
    }
    defined->push_back({&var, group, id, written});
}

// Computes the values in memory and writes them as one block from the origin. They are passed as
// doubles and netCDF converts them to the variable's type.
void write_values(const Layout &layout, const Defined &defined) {
    std::size_t total = 1;
    for (std::size_t extent : defined.written) total *= extent;
    if (total == 0 || defined.var->type == NC_STRING || defined.var->type == NC_CHAR) return;
    std::vector<double> values(total);
    std::vector<std::size_t> index(defined.written.size(), 0);
    for (std::size_t i = 0; i < total; i++) {
        values[i] = layout_value(layout, *defined.var, index);
        // Steps the index like an odometer with the last dimension fastest, the order
        // nc_put_vara_double expects. With extents 2 and 3, index (0, 2) rolls over to (1, 0).
        for (std::size_t d = index.size(); d-- > 0;) {
            if (++index[d] < defined.written[d]) break;
            index[d] = 0;
        }
    }
    const std::vector<std::size_t> start(defined.written.size(), 0);
    nc_put_vara_double(defined.group, defined.id, start.data(), defined.written.data(),
                       values.data());
}

// One patch: a value at a flat index of the variable as it now is.
void apply_patch(const std::vector<Defined> &defined, const Layout &layout,
                 const unsigned char *patch) {
    // The low seven bits pick the variable and the high bit the value's type: 0x83 means variable
    // 3 with a float. The number wraps around the full list of both granules, dropped variables
    // included, so dropping one doesn't shift the others.
    const unsigned selector = patch[0];
    const std::size_t which = selector & 0x7f;
    if (layout.vars.empty()) return;
    const Var &var = layout.vars[which % layout.vars.size()];
    const auto it = std::find_if(defined.begin(), defined.end(),
                                 [&](const Defined &d) { return d.var == &var; });
    if (it == defined.end()) return;
    int ndims = 0;
    int dims[NC_MAX_VAR_DIMS] = {};
    if (nc_inq_varndims(it->group, it->id, &ndims) != NC_NOERR || ndims > NC_MAX_VAR_DIMS ||
        nc_inq_vardimid(it->group, it->id, dims) != NC_NOERR) {
        return;
    }
    std::vector<std::size_t> shape(static_cast<std::size_t>(ndims));
    std::size_t total = 1;
    for (int d = 0; d < ndims; d++) {
        if (nc_inq_dimlen(it->group, dims[d], &shape[static_cast<std::size_t>(d)]) != NC_NOERR) {
            return;
        }
        const std::size_t size = shape[static_cast<std::size_t>(d)];
        // An unlimited dimension into which nothing was written has length 0. Leaving here keeps
        // the remainders below from dividing by zero.
        if (size == 0) return;
        total = saturated_product(total, size);
    }
    // Sixteen bits reach only the first 65536 values; larger numbers than the variable holds wrap
    // around.
    std::size_t flat =
        (static_cast<std::size_t>(patch[1]) | (static_cast<std::size_t>(patch[2]) << 8)) % total;
    std::vector<std::size_t> index(shape.size(), 0);
    // Splits the flat position from the last dimension backwards: in a 4 x 6 variable, 20 gives 20
    // % 6 = 2 and then 20 / 6 = 3, so index (3, 2).
    for (std::size_t d = shape.size(); d-- > 0;) {
        index[d] = flat % shape[d];
        flat /= shape[d];
    }
    if ((selector & 0x80) != 0) {
        float value = 0.0f;
        // memcpy, because the value starts at an odd offset in the patch and may not be aligned.
        // The bytes are taken in the machine's own order.
        std::memcpy(&value, patch + 3, sizeof value);
        nc_put_var1_float(it->group, it->id, index.data(), &value);
    } else {
        double value = 0.0;
        std::memcpy(&value, patch + 3, sizeof value);
        nc_put_var1_double(it->group, it->id, index.data(), &value);
    }
}

// Writes one granule in the order netCDF needs: dimensions, attributes and variables first, then
// nc_enddef, then data. It returns false only when the file can't be created; later errors don't
// change the result.
bool write_netcdf(const Layout &layout, int file, const std::string &path,
                  const unsigned char *patches, std::size_t patch_bytes) {
    int root = -1;
    if (nc_create(path.c_str(), layout.format[file] | NC_CLOBBER, &root) != NC_NOERR) return false;
    const bool netcdf4 = (layout.format[file] & NC_NETCDF4) != 0;
    if (!netcdf4) {
        int old = 0;
        // By default the classic formats fill every fixed-size variable before its data is
        // written; this turns that off.
        nc_set_fill(root, NC_NOFILL, &old);
    }
    std::vector<int> dim_ids;
    for (const Dimension &dim : layout.dims[file]) {
        std::size_t size = dim.unlimited ? NC_UNLIMITED : dim.size;
        // NC_UNLIMITED is 0, so the minimum leaves an unlimited dimension unlimited.
        if (!netcdf4) size = std::min(size, kMaxClassicDimension);
        int id = -1;
        // A refused dimension keeps its place as -1 so that the ids stay in step with layout.dims;
        // define_var then leaves out the variables that use it.
        if (nc_def_dim(root, dim.name.c_str(), size, &id) != NC_NOERR) id = -1;
        dim_ids.push_back(id);
    }
    // Only the radiance granule carries the global attributes.
    if (file == 0) {
        for (const Attribute &attribute : layout.globals) {
            const char *name = attribute.name.c_str();
            if (attribute.kind == 0) {
                nc_put_att_text(root, NC_GLOBAL, name, attribute.text.size(),
                                attribute.text.c_str());
            } else if (attribute.kind == 1) {
                const char *text = attribute.text.c_str();
                nc_put_att_string(root, NC_GLOBAL, name, 1, &text);
            } else if (attribute.kind == 2) {
                nc_put_att_double(root, NC_GLOBAL, name, NC_DOUBLE, 1, &attribute.number);
            }
        }
    }
    std::vector<Defined> defined;
    for (const Var &var : layout.vars) {
        if (var.file == file) define_var(root, layout, var, dim_ids, &defined);
    }
    nc_enddef(root);
    for (const Defined &d : defined) write_values(layout, d);
    // Patches come after the values so that they overwrite them, and so that unlimited dimensions
    // already have their length. An incomplete patch at the end is ignored.
    for (std::size_t at = 0; at + kPatchBytes <= patch_bytes; at += kPatchBytes) {
        apply_patch(defined, layout, patches + at);
    }
    nc_close(root);
    return true;
}

}  // namespace

// The script is text up to the first zero byte, then patches; without a zero byte there are no
// patches. The folder is joined to the leaf name as it is, so it must end with a separator.
// *radiance is set even when writing fails, and the observation granule is not attempted if the
// radiance granule can't be created.
bool write_granule(GranuleLayout kind, const unsigned char *script, std::size_t size,
                   const std::string &folder, std::string *radiance) {
    Layout layout = base_layout(kind);
    const auto *end = script + size;
    const auto *nul = std::find(script, end, static_cast<unsigned char>('\0'));
    const std::string text(script, nul);
    std::size_t lines = 0;
    for (const std::string &line : split(text, '\n')) {
        if (++lines > kMaxScriptLines) break;
        apply_line(&layout, line);
    }
    const unsigned char *patches = nul < end ? nul + 1 : end;
    const std::size_t patch_bytes =
        std::min(static_cast<std::size_t>(end - patches), kMaxPatches * kPatchBytes);
    // split() stops at NC_MAX_VAR_DIMS parts: the rest of a long script is
    // not read, as with kMaxScriptLines.
    *radiance = folder + layout.leaf[0];
    std::string observation = folder + layout.leaf[1];
    // A "leaf" line can give both granules the same name; without the suffix the second would
    // overwrite the first.
    if (observation == *radiance) observation += ".obs";
    // Patches of the radiance granule's variables go to it, the others to
    // the observation granule: apply_patch passes over those not defined.
    return write_netcdf(layout, 0, *radiance, patches, patch_bytes) &&
           write_netcdf(layout, 1, observation, patches, patch_bytes);
}

// Each seed is a label and a script that exercises one kind of change, in the names of the chosen
// layout. Paths must match those in base_layout, because a line with an unknown path is silently
// ignored.
std::vector<GranuleSeed> granule_seeds(GranuleLayout kind) {
    const bool emit = kind == GranuleLayout::kEmit;
    const std::string position = emit ? "location/lon" : "lon";
    const std::string utc = emit ? "obs" : "observation_parameters/utc_time";
    const std::string lines = emit ? "downtrack" : "lines";
    const std::string samples = emit ? "crosstrack" : "samples";
    const std::string rad = emit ? "radiance" : "radiance/radiance";
    // A patch: variable 3 (lon) at index 1 set to 200.25.
    std::string patch(1, '\0');
    // The length is given because the literal contains a zero byte at which the string would
    // otherwise end. The selector 3 has its high bit clear, so a double follows, and 3 + 8 bytes
    // make exactly one patch.
    patch += std::string("\x03\x01\x00", 3);
    double value = 200.25;
    char bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    patch.append(bytes, sizeof bytes);
    return {
        {"valid", "global title granule\n"},
        {"midnight", emit ? "global time_coverage_start 2024-10-06T23:59:59Z\n"
                          : "global time_coverage_start 2024-06-19T23:59:59.5+00:00\n"},
        {"string_start", "sglobal time_coverage_start 2024-06-19T20:14:31Z\n"},
        {"flight_line", "global flight_line ang20240619t201431\n"},
        {"sizes", "dim " + samples + " 9\ndim " + lines + " 7\n"},
        {"obs_lines", "odim " + lines + " 3\n"},
        {"fill", "fill " + position + " 1e30\nfill " + rad + " nan\n"},
        {"types", "type " + position + " float32\ntype " + rad + " float64\n"},
        {"storage", "chunk " + rad + " 1,3,2\ndeflate " + utc + " 1\nendian " + rad + " big\n"},
        {"names", emit ? "rename location place\ndrop obs\n"
                       : "rename observation_parameters geometry\ndrop elev\n"},
        {"dims", "dims " + position + " " + samples + "," + lines + "\n"},
        {"format", "format obs classic\n"},
        {"leaf", emit ? "leaf obs EMIT_L1B_OBS_002_20241006T165200_2428007_004.nc\n"
                      : "leaf obs AV320240619t201431_000_L1B_ORT_0badf00d_OBS.nc\n"},
        {"patch", "global title patched" + patch},
    };
}

}  // namespace ravel_fuzz
