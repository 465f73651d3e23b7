// The "<prefix>YYYYMMDDtHHMMSS" parser of flight-line names.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "flight_name.h"
#include "libravel.h"
#include "testkit.h"

namespace {

using ravel::FlightNameStatus;
using ravel::FlightStart;

// Epoch seconds of a UTC civil time, from the C library's own calendar.
double utc_epoch(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // The tm struct counts years from 1900 and months from 0, while the arguments are plain
    // calendar numbers.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone. It also
    // normalizes fields out of range instead of refusing them, so it gives a fair reference only
    // for valid dates; the table test calls it only for names that were read.
    return static_cast<double>(timegm(&fields));
}

struct NameCase {
    const char *name;
    const char *prefix;
    FlightNameStatus status;
    // Compared only in rows with kOk; the other rows fill them with zeros.
    int year, month, day, hour, minute, second;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class FlightNameTable : public testing::TestWithParam<NameCase> {};

TEST_P(FlightNameTable, ReadsTheStartOrSaysWhyNot) {
    const NameCase &c = GetParam();
    FlightStart start;
    start.year = -7;  // left alone unless the name is read
    // Fatal, so the fields are never compared after a wrong status.
    ASSERT_EQ(ravel::parse_flight_name(c.name, c.prefix, &start), c.status);
    if (c.status != FlightNameStatus::kOk) {
        // The year stands in for the whole struct: a refused name must leave the caller's start as
        // it was.
        EXPECT_EQ(start.year, -7);
        return;
    }
    EXPECT_EQ(start.year, c.year);
    EXPECT_EQ(start.month, c.month);
    EXPECT_EQ(start.day, c.day);
    EXPECT_EQ(start.hour, c.hour);
    EXPECT_EQ(start.minute, c.minute);
    EXPECT_EQ(start.second, c.second);
    EXPECT_EQ(start.epoch, utc_epoch(c.year, c.month, c.day, c.hour, c.minute, c.second));
}

constexpr FlightNameStatus kOk = FlightNameStatus::kOk;
constexpr FlightNameStatus kNot = FlightNameStatus::kNotAFlightName;
constexpr FlightNameStatus kBad = FlightNameStatus::kInvalidDate;

// Text after the seconds is allowed, as in "_rdn_v2p9_img.hdr", but the 't' must be lower case. A
// name counts as invalid only once its form is right: month 13, 29 February in 2023 or 2100, year
// 0, hour 24 and second 60 all give kBad, while a sign among the digits gives kNot.
const NameCase kNameCases[] = {
    {"ang20170323t202244", "ang", kOk, 2017, 3, 23, 20, 22, 44},
    {"ang20170323t202244_rdn_v2p9_img.hdr", "ang", kOk, 2017, 3, 23, 20, 22, 44},
    {"prm20200615t170500", "prm", kOk, 2020, 6, 15, 17, 5, 0},
    {"prm20240229t235959_rdn_ort", "prm", kOk, 2024, 2, 29, 23, 59, 59},
    {"prm20000101t000000", "prm", kOk, 2000, 1, 1, 0, 0, 0},
    // Not of the form: other prefix, too short, a sign or a space among the
    // digits, no 't'.
    {"ang20170323t202244", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm20200615t1705", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm20200615t1705_rdn_ort", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm2020061", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm+0200615t170500", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm 2020615t170500", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm20200615T170500", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"prm20200615t17-500", "prm", kNot, 0, 0, 0, 0, 0, 0},
    {"flight_rdn_ort", "prm", kNot, 0, 0, 0, 0, 0, 0},
    // Of the form, but no date or no time of day.
    {"prm20231301t120000", "prm", kBad, 0, 0, 0, 0, 0, 0},
    {"prm20230001t120000", "prm", kBad, 0, 0, 0, 0, 0, 0},
    {"prm20230100t120000", "prm", kBad, 0, 0, 0, 0, 0, 0},
    {"prm20230229t120000", "prm", kBad, 0, 0, 0, 0, 0, 0},
    {"prm21000229t120000", "prm", kBad, 0, 0, 0, 0, 0, 0},
    {"prm20230431t120000", "prm", kBad, 0, 0, 0, 0, 0, 0},
    {"prm00000101t120000", "prm", kBad, 0, 0, 0, 0, 0, 0},
    {"ang20170323t242244", "ang", kBad, 0, 0, 0, 0, 0, 0},
    {"ang20170323t206044", "ang", kBad, 0, 0, 0, 0, 0, 0},
    {"ang20170323t202260", "ang", kBad, 0, 0, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Names, FlightNameTable, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase> &param_info) {
                             // The index keeps the names unique, since "ang20170323t202244" stands
                             // in the table twice with different prefixes. It also gives the row
                             // with the empty name a usable one, "n10".
                             std::string name = "n" + std::to_string(param_info.index);
                             for (const char *p = param_info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(FlightName, TheLastPathComponentIsWhatFollowsTheLastSlash) {
    EXPECT_STREQ(ravel::last_path_component("/data/prm20200615t170500/x_rdn_ort"), "x_rdn_ort");
    EXPECT_STREQ(ravel::last_path_component("prm20200615t170500"), "prm20200615t170500");
    // A path that ends in a slash has an empty last component; the parser does not step back to
    // "folder".
    EXPECT_STREQ(ravel::last_path_component("folder/"), "");
}

// The PRISM open takes its start from the same parser: a name that holds no
// valid start ends the open with the PRISM reader's own line, before the
// header is read.
void open_and_forget(const std::string &header) {
    PrismPrivateData *data = nullptr;
    open_prism(header.c_str(), &data);
}

// googletest runs suites whose names end in "DeathTest" before the others, because these tests
// start child processes.
TEST(PrismFlightNameDeathTest, ANameWithoutAValidStartEndsTheOpen) {
    // Covers both refusals of the parser: month 13, 29 February 2023 and 24:60 are invalid dates
    // or times, while the '+' and the blank break the form. The open ends with the same message
    // for both.
    const char *names[] = {"prm20231301t120000", "prm20230229t120000", "prm2023+101t120000",
                           "prm20230101t246000", "prm 0230101t120000"};
    for (const char *name : names) {
        ravel_test::TempDir dir;
        const std::string header = dir.file(std::string(name) + "_rdn_ort.hdr");
        // The file exists, so the exit can't come from a missing header.
        ravel_test::write_text(header, "ENVI\n");
        // The statement runs in a child process that must exit with code 1 and print the message
        // to stderr. The path is escaped because the message is matched as a regular expression,
        // where the '.' of ".hdr" and the '+' in one of the names have a special meaning.
        EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(1),
                    ravel_test::error_prefix("read_prism.cpp") +
                        ravel_test::regex_escape("unable to read the flight-line start time from " +
                                                 header + "\n"))
            << name;
    }
}

}  // namespace
