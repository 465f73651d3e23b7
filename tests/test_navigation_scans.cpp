// The navigation-road geolocation on several threads gives the arrays of one
// thread, bit for bit, and leaves the last scan line's time in the record:
// the library's scan loop called with chosen thread counts, and the exported
// get_nav_data run with an affinity mask of one processor and of all.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libravel.h"
#include "navigation_scans.h"
#include "testkit.h"
#include "waypath.h"

namespace {

// A record with the arrays the navigation road fills and reads.
struct NavigationRecord {
    NavigationRecord(int32_t nscan, int32_t npix)
        : pixels(static_cast<std::size_t>(nscan) * static_cast<std::size_t>(npix)),
          sena(pixels),
          senz(pixels),
          sola(pixels),
          solz(pixels),
          utc(pixels),
          alt(static_cast<std::size_t>(nscan)),
          lon(pixels),
          lat(pixels) {
        record.year = 2019;
        record.month = 9;
        record.day = 25;
        record.npix = npix;
        record.nscan = nscan;
        record.sena = sena.data();
        record.senz = senz.data();
        record.sola = sola.data();
        record.solz = solz.data();
        record.utc = utc.data();
        record.alt = alt.data();
        record.lon = lon.data();
        record.lat = lat.data();
    }

    std::size_t pixels;
    std::vector<float> sena, senz, sola, solz, utc, alt;
    std::vector<double> lon, lat;
    AvirisPrivateData record{};
};

uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t bits_of(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// True when the two arrays hold the same bits.
template <typename Value>
bool same(const std::vector<Value> &x, const std::vector<Value> &y) {
    if (x.size() != y.size()) return false;
    for (std::size_t k = 0; k < x.size(); k++) {
        if (bits_of(x[k]) != bits_of(y[k])) return false;
    }
    return true;
}

// True when every array and the scan-time fields agree bit for bit.
void expect_same(const NavigationRecord &a, const NavigationRecord &b, const std::string &what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(same(a.lon, b.lon));
    EXPECT_TRUE(same(a.lat, b.lat));
    EXPECT_TRUE(same(a.senz, b.senz));
    EXPECT_TRUE(same(a.sena, b.sena));
    EXPECT_TRUE(same(a.solz, b.solz));
    EXPECT_TRUE(same(a.sola, b.sola));
    EXPECT_EQ(a.record.hour, b.record.hour);
    EXPECT_EQ(a.record.min, b.record.min);
    EXPECT_EQ(bits_of(a.record.sec), bits_of(b.record.sec));
    EXPECT_EQ(bits_of(a.record.scan_time), bits_of(b.record.scan_time));
}

// UTC hour and altitude (m) of scan s; the last scan's time differs from
// the first's in every field.
float track_utc(int32_t s) { return 14.5f + 0.01f * static_cast<float>(s); }
float track_alt(int32_t s) { return 20000.0f + 3.0f * static_cast<float>(s); }

void fill_inputs(NavigationRecord *line) {
    for (int32_t s = 0; s < line->record.nscan; s++) {
        line->utc[static_cast<std::size_t>(s)] = track_utc(s);
        line->alt[static_cast<std::size_t>(s)] = track_alt(s);
    }
}

TEST(NavigationScans, AnyThreadCountGivesTheArraysOfOneThread) {
    // Not a multiple of the scan lines handed out at a time, nor of the
    // thread counts.
    const int32_t nscan = 203;
    const int32_t npix = 41;
    std::vector<float> view_y(static_cast<std::size_t>(npix));
    std::vector<float> view_z(static_cast<std::size_t>(npix));
    for (int32_t p = 0; p < npix; p++) {
        // Five times the instrument's spacing, the centre rounded down.
        const int32_t steps = p - (npix - 1) / 2;
        const double a = steps * 0.00087 * 5.0;
        view_y[static_cast<std::size_t>(p)] = static_cast<float>(-std::sin(a));
        view_z[static_cast<std::size_t>(p)] = static_cast<float>(std::cos(a));
    }
    ravel::NavigationTrack track;
    track.c0_lat = 36.7;
    track.c1_lat = 0.0001;
    track.c0_lon = -121.9;
    track.c1_lon = 0.00005;
    flight_velocity(static_cast<float>(track.c0_lat), static_cast<float>(track.c1_lat),
                    static_cast<float>(track.c0_lon), static_cast<float>(track.c1_lon),
                    track.velocity);
    track.view_y = view_y.data();
    track.view_z = view_z.data();

    NavigationRecord one(nscan, npix);
    fill_inputs(&one);
    ravel::geolocate_scan_lines(&one.record, nscan, npix, track, 1);
    // The time fields are the last scan line's: 16.52 h.
    EXPECT_EQ(one.record.hour, 16);
    EXPECT_EQ(one.record.min, 31);
    for (unsigned threads : {2U, 3U, 7U, 64U, ravel::usable_cpus()}) {
        NavigationRecord many(nscan, npix);
        fill_inputs(&many);
        ravel::geolocate_scan_lines(&many.record, nscan, npix, track, threads);
        expect_same(one, many, std::to_string(threads) + " threads");
    }
}

// The processors of the calling thread's mask, one by one.
std::vector<int> allowed_cpus(const cpu_set_t &set) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

TEST(NavigationScans, OpenOnOneProcessorAndOnAllGivesTheSameArrays) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const std::vector<int> cpus = allowed_cpus(all);
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(ravel::usable_cpus(), cpus.size());

    const int32_t nscan = 150;
    const int32_t npix = 33;
    ravel_test::TempDir dir;
    const std::string navfile = dir.file("nav.txt");
    std::string text;
    for (int32_t s = 0; s < nscan; s++) {
        char line[128];
        std::snprintf(line, sizeof line, "%.6f %.2f %.9f %.9f\n", track_utc(s), track_alt(s),
                      36.7 + 0.0001 * s, -121.9 + 0.00005 * s);
        text += line;
    }
    ravel_test::write_text(navfile, text);

    // One processor: the open runs on one thread.
    cpu_set_t single;
    CPU_ZERO(&single);
    CPU_SET(cpus.front(), &single);
    ASSERT_EQ(sched_setaffinity(0, sizeof single, &single), 0);
    EXPECT_EQ(ravel::usable_cpus(), 1U);
    NavigationRecord one(nscan, npix);
    get_nav_data(navfile.c_str(), nscan, npix, &one.record);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);

    NavigationRecord many(nscan, npix);
    get_nav_data(navfile.c_str(), nscan, npix, &many.record);
    EXPECT_EQ(many.record.have_nav, 1);
    expect_same(one, many, std::to_string(cpus.size()) + " processors");
}

}  // namespace
