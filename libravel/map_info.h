// The "map info" line of an ENVI header: the map grid of a flight line.
//
//   map info = { UTM , x , y , easting , northing , size x , size y , zone ,
//                North , WGS-84 [, units=Meters] [, rotation=r] }
//
// (x, y) is the image position of the tie point, counting from 1 at the
// upper-left corner of the first pixel; (easting, northing) are its map
// coordinates in metres.  The readers place flight lines on north-hemisphere
// UTM grids of WGS-84 in metres with square pixels: every other grid is
// refused, naming the value, instead of being misplaced.
//
// The failures name the source position of the reader that asked (its file
// and line), as the reader's own lines do.
#ifndef RAVEL_MAP_INFO_H
#define RAVEL_MAP_INFO_H

#include <string>
#include <vector>

namespace ravel {

// A source position: the file and line a failure names.
struct SourcePlace {
    const char *file;
    int line;
};

// The source position of the code that writes it.
#define RAVEL_HERE (::ravel::SourcePlace{__FILE__, __LINE__})

// The map grid as the "map info" line gives it.
struct MapInfo {
    double x = 0.0;  // image position of the tie point, from 1
    double y = 0.0;
    double easting = 0.0;  // map coordinates of the tie point (metres)
    double northing = 0.0;
    double pixel_size = 0.0;  // metres, along both axes
    int zone = 0;             // UTM zone, 1 to 60
    double rotation = 0.0;    // degrees counter-clockwise; 0 when not given
};

// Reads the whole "map info" line strictly: one list closed on its line, at
// least 10 values, every number finite, zone 1 to 60, and only what
// require_placeable_map_info accepts.  Fails (status 1) with
// "<instrument> header <header>: map info ..." naming the value.
MapInfo read_map_info(SourcePlace at, const char *instrument, const char *header, const char *line);

// Refuses a "map info" line whose grid the reader cannot place, and leaves
// reading its numbers to the reader: a projection other than UTM, a
// hemisphere other than North, a datum other than WGS-84, units other than
// metres or two different pixel sizes fail (status 1) with the messages of
// read_map_info.  The values are the list's comma-separated pieces (from
// after its "{", or after the first "=" without one, to its "}" or the end
// of the line), empty pieces skipped; a piece that is absent, or that holds
// a "key=value" where a word is expected, is not refused.
void require_placeable_map_info(SourcePlace at, const char *instrument, const char *header,
                                const char *line);

}  // namespace ravel

#endif  // RAVEL_MAP_INFO_H
