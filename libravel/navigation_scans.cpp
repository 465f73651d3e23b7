// Navigation-road geolocation of every scan line, on the usable cores.
//
// The navigation and time services called per scan line and per pixel
// (flight_position, flight_attitude, sun_vector, pixel_geolocate,
// civil_to_epoch, epoch_to_year_doy) work only on their arguments and on
// constants fixed at build time, so threads may call them at once; each
// thread writes the rows of its own scan lines and nothing else.
#include "navigation_scans.h"

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "epochal.h"
#include "waypath.h"

namespace ravel {
namespace {

// Scan lines handed to a thread at a time: enough to keep the hand-out
// cheap, few enough to balance cores that other work slows down.
constexpr int32_t kScansPerTask = 8;
// No more threads than one per this many scan lines.
constexpr int32_t kScansPerThread = 32;

// Time of a scan line from its decimal UTC hour v: hour h = trunc(v),
// f = (v - h) * 60, minute m = trunc(f), seconds (f - m) * 60 in float32.
struct ScanClock {
    int16_t hour = 0;
    int16_t minute = 0;
    float second = 0.0f;
    double time = 0.0;  // epoch seconds
};

ScanClock scan_clock(const AvirisPrivateData *data, int32_t s) {
    ScanClock clock;
    const float v = data->utc[s];
    clock.hour = static_cast<int16_t>(truncate_to_int32(v));
    const float f = (v - static_cast<float>(clock.hour)) * 60.0f;
    clock.minute = static_cast<int16_t>(truncate_to_int32(f));
    clock.second = (f - static_cast<float>(clock.minute)) * 60.0f;
    clock.time = civil_to_epoch(static_cast<int16_t>(data->year), static_cast<int16_t>(data->month),
                                static_cast<int16_t>(data->day),
                                clock.hour * 3600.0 + clock.minute * 60.0 + clock.second);
    return clock;
}

// Every pixel of scan line s.
void geolocate_scan(AvirisPrivateData *data, int32_t s, int32_t npix,
                    const NavigationTrack &track) {
    const ScanClock clock = scan_clock(data, s);

    // Aircraft position on the fitted track, and the sensor axes.
    float position[3] = {};
    const auto fitted_lat = static_cast<float>(track.c0_lat + track.c1_lat * s);
    const auto fitted_lon = static_cast<float>(track.c0_lon + track.c1_lon * s);
    flight_position(fitted_lat, fitted_lon, data->alt[s], position);
    float row0[3] = {};
    float row1[3] = {};
    float row2[3] = {};
    float *rows[3] = {row0, row1, row2};
    float block[10] = {};
    float zeros[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {track.velocity[0], track.velocity[1], track.velocity[2]};
    flight_attitude(position, velocity, zeros, rows, block);

    // Sun position in kilometres.
    SunAtEpoch sun_at{};
    sun_at_epoch(clock.time, &sun_at);
    float *sun = sun_at.km;

    const std::size_t row = static_cast<std::size_t>(s) * static_cast<std::size_t>(npix);
    for (int32_t p = 0; p < npix; p++) {
        float view[3] = {0.0f, track.view_y[p], track.view_z[p]};
        float lon = 0.0f;
        float lat = 0.0f;
        float solz = 0.0f;
        float sola = 0.0f;
        float senz = 0.0f;
        float sena = 0.0f;
        pixel_geolocate(sun, position, view, block, rows, &lon, &lat, &solz, &sola, &senz, &sena);
        const std::size_t k = row + static_cast<std::size_t>(p);
        data->lon[k] = lon;
        data->lat[k] = lat;
        data->senz[k] = senz;
        data->sena[k] = sena;
        data->solz[k] = solz;
        data->sola[k] = sola;
    }
}

// Takes tasks of kScansPerTask scan lines from next until none is left.
void geolocate_tasks(AvirisPrivateData *data, int32_t nscan, int32_t npix,
                     const NavigationTrack &track, std::atomic<int32_t> *next) {
    for (;;) {
        const int32_t first = next->fetch_add(kScansPerTask, std::memory_order_relaxed);
        if (first >= nscan) return;
        const int32_t end = nscan - first < kScansPerTask ? nscan : first + kScansPerTask;
        for (int32_t s = first; s < end; s++) geolocate_scan(data, s, npix, track);
    }
}

}  // namespace

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 1 ? static_cast<unsigned>(count) : 1U;
}

void geolocate_scan_lines(AvirisPrivateData *data, int32_t nscan, int32_t npix,
                          const NavigationTrack &track, unsigned threads) {
    if (nscan <= 0) return;
    const auto most = static_cast<unsigned>((nscan + kScansPerThread - 1) / kScansPerThread);
    const unsigned wanted = threads < 1 ? 1 : (threads < most ? threads : most);

    std::atomic<int32_t> next{0};
    std::vector<std::thread> helpers;
    // A thread that cannot be started leaves its share to the others.
    try {
        helpers.reserve(wanted - 1);
        for (unsigned t = 1; t < wanted; t++) {
            helpers.emplace_back(geolocate_tasks, data, nscan, npix, std::cref(track), &next);
        }
    } catch (const std::exception &) {
        // The threads started so far and this one do all the work.
    }
    geolocate_tasks(data, nscan, npix, track, &next);
    for (std::thread &helper : helpers) helper.join();

    const ScanClock last = scan_clock(data, nscan - 1);
    data->scan_time = last.time;
    data->hour = last.hour;
    data->min = last.minute;
    data->sec = last.second;
}

}  // namespace ravel
