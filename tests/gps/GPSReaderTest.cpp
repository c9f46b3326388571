/*
 * Feeds the GPS reader with bytes from a simulated serial port and checks the position state it
 * leaves behind. ReadGPSInput chooses its way of reading from the Protocol in the shared
 * GPSState(), updates that state and refills the list of lines it was given. The state outlives a
 * call, and so do the date remembered from earlier NMEA sentences and the fix published to the
 * project databases, so tests reset whichever of them they depend on. The simulated walk and the
 * Windows protocol are run with a port that was never opened.
 */
#include "gps/GPSReader.h"

#include "GPSTestSupport.h"
#include "gps/LocationSensor.h"
#include "platform/os/Clock.h"
#include "platform/os/SerialPort.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Random.h"
#include "projectdb/ProjectDbServices.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace tarvik {
namespace {

using test::NMEALine;

// Base of the NMEA tests; the protocol is set after the base class has prepared the port and the
// state.
class NMEAReaderTest : public test::GPSPortTest {
protected:
    void SetUp() override {
        test::GPSPortTest::SetUp();
        GPSState().Protocol = "NMEA";
    }
};

TEST_F(NMEAReaderTest, SentenceTable) {
    const std::string rmc = "GPRMC,123519.50,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
    const std::string gga = "GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    const std::string gsa = "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1";
    struct TCase {
        const char* Name;
        std::string Bytes;
        // Counts sentences that pass framing and checksum, whether or not the reader makes use of
        // them: GPVTG is kept but changes nothing that is checked here.
        size_t Kept;  // sentences left in Lines
        bool Fix;
        std::function<void(const TGPSState&)> Check;
    };
    // 4807.038 is 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173. Likewise 01131.000
    // gives 11 + 31 / 60. The speed of 22.4 knots times 0.514444 is 11.5236 metres per second.
    auto rmcChecks = [](const TGPSState& s) {
        EXPECT_NEAR(s.Latitude, 48.1173, 1e-9);
        EXPECT_NEAR(s.Longitude, 11.5166666667, 1e-9);
        EXPECT_NEAR(s.Speed, 11.52355, 1e-4);
        EXPECT_DOUBLE_EQ(s.Bearing, 84.4);
    };
    // Each row is sent by itself after a full reset. Rows without a Check are judged by the number
    // of kept lines and the fix alone.
    const std::vector<TCase> cases{
        {"rmc (mended: 94 is 1994)", NMEALine(rmc), 1, true,
         [&](const TGPSState& s) {
             rmcChecks(s);
             // The date field 230394 is day, month, year, and the fraction .50 of the time field
             // becomes 500 milliseconds.
             EXPECT_NEAR(s.TimeUTC, EncodeDateTime(1994, 3, 23, 12, 35, 19, 500), 1e-9);
         }},
        {"rmc of a multi-constellation receiver (mended)", NMEALine("GN" + rmc.substr(2)), 1, true, rmcChecks},
        {"rmc status V", NMEALine(StringReplaceAll(rmc, ",A,", ",V,")), 1, false,
         [](const TGPSState& s) { EXPECT_EQ(s.Latitude, 0); }},
        {"rmc with a wrong checksum", "$" + rmc + "*00\r\n", 0, false, nullptr},
        {"checksum that is not hexadecimal", "$" + rmc + "*G1\r\n", 0, false, nullptr},
        {"star before dollar", "*" + NMEALine(rmc).substr(0, NMEALine(rmc).size() - 5) + "\r\n", 0, false, nullptr},
        {"gsa alone", NMEALine(gsa), 1, false,
         [](const TGPSState& s) {
             // Only the filled satellite fields count: 04, 05, 09, 12 and 24.
             EXPECT_EQ(s.Satellites, 5);
             EXPECT_DOUBLE_EQ(s.PDOP, 2.5);
             EXPECT_DOUBLE_EQ(s.HDOP, 1.3);
             EXPECT_DOUBLE_EQ(s.VDOP, 2.1);
         }},
        {"gsa cut before its dilutions is dropped (mended)", NMEALine("GPGSA,A,3,04,05"), 1, false,
         [](const TGPSState& s) { EXPECT_EQ(s.Satellites, 0); }},
        {"gga: ellipsoid height adds the geoid separation (mended)", NMEALine(gga), 1, true,
         [](const TGPSState& s) {
             EXPECT_DOUBLE_EQ(s.AltitudeMSL, 545.4);
             EXPECT_DOUBLE_EQ(s.AltitudeWGS84, 545.4 + 46.9);
             EXPECT_DOUBLE_EQ(s.HDOP, 0.9);
             // GGA carries no course, and the loop sets the bearing to 7 before each case, so 0
             // here shows that the reader cleared it.
             EXPECT_EQ(s.Bearing, 0);
         }},
        {"gga of Galileo and BeiDou talkers (mended)", NMEALine("GA" + gga.substr(2)) + NMEALine("GB" + gga.substr(2)),
         2, true, nullptr},
        {"gga without fix", NMEALine(StringReplaceAll(gga, ",E,1,", ",E,0,")), 1, false, nullptr},
        {"gga then rmc: rmc speed", NMEALine(gga) + NMEALine(rmc), 2, true,
         [](const TGPSState& s) { EXPECT_NEAR(s.Speed, 11.52355, 1e-4); }},
        {"rmc then gga: speed and bearing kept (mended: was speed 0)", NMEALine(rmc) + NMEALine(gga), 2, true,
         [](const TGPSState& s) {
             EXPECT_NEAR(s.Speed, 11.52355, 1e-4);
             EXPECT_DOUBLE_EQ(s.Bearing, 84.4);
             // The GGA time goes with the RMC date, never the local one (mended).
             EXPECT_NEAR(s.TimeUTC, EncodeDateTime(1994, 3, 23, 12, 35, 20, 0), 1e-9);
         }},
        {"gll, southern and western", NMEALine("GPGLL,3351.407,S,15112.907,W,225444,A"), 1, true,
         [](const TGPSState& s) {
             // Degrees and minutes are joined first and negated as a whole; negating the degrees
             // alone would give -33 + 0.857 instead of -33.857.
             EXPECT_NEAR(s.Latitude, -(33 + 51.407 / 60), 1e-9);
             EXPECT_NEAR(s.Longitude, -(151 + 12.907 / 60), 1e-9);
             EXPECT_EQ(s.Bearing, 0);
         }},
        {"garmin error and altitude", NMEALine("PGRME,15.0,M,45.0,M,25.0,M") + NMEALine("PGRMZ,1000,f,3"), 2, false,
         [](const TGPSState& s) {
             EXPECT_DOUBLE_EQ(s.EPE, 15);
             // The altitude is in feet: 1000 * 0.3048 = 304.8 metres.
             EXPECT_DOUBLE_EQ(s.AltitudeMSL, 304.8);
         }},
        {"other sentences ignored", NMEALine("GPVTG,84.4,T,,M,22.4,N,41.5,K"), 1, false, nullptr},
    };
    for (const auto& c : cases) {
        GPSState() = TGPSState{};
        GPSState().Protocol = "NMEA";
        // A value that no sentence in the table contains, so a bearing left over from before the
        // read can be told from one that was set.
        GPSState().Bearing = 7;
        // The date of an earlier RMC is kept outside GPSState(), so resetting the state alone
        // would let one case's date reach the next.
        ResetNMEADate();
        Pty.Send(c.Bytes);
        ReadGPSInput(Port, Lines);
        EXPECT_EQ(Lines.size(), c.Kept) << c.Name;
        EXPECT_EQ(GPSState().Fix, c.Fix) << c.Name;
        // An empty std::function tests false; calling it would throw.
        if (c.Check) {
            SCOPED_TRACE(c.Name);
            c.Check(GPSState());
        }
    }
}

TEST_F(NMEAReaderTest, GGAWithoutAnRMCTakesTheUTCDateNotTheLocalOne) {
    // Ten in the morning of the 15th, fourteen hours east of Greenwich: the 14th in UTC.
    std::string savedTZ = std::getenv("TZ") ? std::getenv("TZ") : "";
    bool hadTZ = std::getenv("TZ") != nullptr;
    // POSIX zone strings count hours west of Greenwich as positive, so -14 means fourteen hours
    // ahead of UTC.
    setenv("TZ", "LINT-14", 1);
    tzset();
    // The clock gives local time. 10:00 on the 15th less 14 hours is 20:00 on the 14th in UTC,
    // which agrees with the sentence's 20:05:10; the local date would put the fix a day late.
    TFakeClock clock(EncodeDateTime(2026, 12, 15, 10, 0, 0, 0));
    TClock* previous = SetClock(&clock);
    Pty.Send(NMEALine("GPGGA,200510,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
    ReadGPSInput(Port, Lines);
    // The fake clock is a local object, so the previous one has to be back in place before this
    // function returns.
    SetClock(previous);
    if (hadTZ) setenv("TZ", savedTZ.c_str(), 1);
    else unsetenv("TZ");
    // The C library takes up the restored zone only when tzset runs again.
    tzset();
    EXPECT_NEAR(GPSState().TimeUTC, EncodeDateTime(2026, 12, 14, 20, 5, 10, 0), 1e-9);
}

TEST_F(NMEAReaderTest, KeptSentencesLoseTheirChecksumAndFrame) {
    // The first line is not a sentence and must vanish without spoiling the one after it.
    Pty.Send("  junk\r\n" + NMEALine("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    ReadGPSInput(Port, Lines);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    // The previous values are saved once per call.
    GPSState().Latitude = 5;
    // Nothing new has arrived, yet the call still empties Lines and copies the current latitude to
    // the previous one.
    ReadGPSInput(Port, Lines);
    EXPECT_TRUE(Lines.empty());
    EXPECT_EQ(GPSState().PrevLatitude, 5);
}

// A track written here, turned into NMEA by gpsbabel and streamed through the port one fix
// per call, as the GPS timer reads it.
TEST_F(NMEAReaderTest, AGpsbabelTrackStreamedTickByTick) {
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel is not installed";
    struct TPoint {
        double Lat, Lon, Ele, Course, Speed;
    };
    // The points cover both hemispheres, a latitude close to zero, an altitude below sea level,
    // standing still, and a longitude and a course just short of where they wrap round.
    const std::vector<TPoint> track{{48.1173, 11.516667, 545.4, 84.4, 11.5},
                                    {-33.856789, -151.215123, 12.0, 271.5, 3.25},
                                    {0.000123, 0.5, -20.5, 0.0, 0.0},
                                    {64.99999, 179.99999, 3000.0, 359.9, 80.0}};
    TScratchFolder folder("gps-track");
    std::ostringstream gpx;
    gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
    // The default of 6 significant digits would write -151.215123 as -151.215 and spoil the
    // comparison below.
    gpx.precision(10);
    for (size_t i = 0; i < track.size(); ++i) {
        const TPoint& p = track[i];
        // Adding i to 10 gives two-digit seconds, one second apart, so each fix has its own time.
        gpx << "<trkpt lat=\"" << p.Lat << "\" lon=\"" << p.Lon << "\"><ele>" << p.Ele << "</ele><time>2024-03-23T12:35:"
            << 10 + i << "Z</time><course>" << p.Course << "</course><fix>3d</fix><sat>7</sat><hdop>1.2</hdop><speed>"
            << p.Speed << "</speed></trkpt>\n";
    }
    gpx << "</trkseg></trk></gpx>\n";
    std::string in = folder.Dir() + "/track.gpx", out = folder.Dir() + "/track.nmea";
    // The temporary stream is closed at the end of this statement, so gpsbabel finds a complete
    // file.
    std::ofstream(in) << gpx.str();
    ASSERT_EQ(std::system(("gpsbabel -i gpx -f " + in + " -o nmea -F " + out).c_str()), 0);
    std::istringstream nmea(FileText(out));
    std::vector<std::string> ticks;
    for (std::string line; std::getline(nmea, line);) {
        // An RMC sentence opens each fix, and the lines after it belong to the same tick. Were the
        // output to start with something else, the assertion below would stop the test before
        // back() is called on an empty vector.
        if (line.compare(0, 6, "$GPRMC") == 0) ticks.emplace_back();
        ASSERT_FALSE(ticks.empty());
        ticks.back() += line + "\n";
    }
    ASSERT_EQ(ticks.size(), track.size());
    // gpsbabel writes thousandths of minutes and hundredths of knots.
    const double position = 0.0005 / 60 + 1e-12, knot = 0.005 * 0.5144444 + 1e-9;
    for (size_t i = 0; i < track.size(); ++i) {
        Pty.Send(ticks[i]);
        ReadGPSInput(Port, Lines);
        const TGPSState& s = GPSState();
        SCOPED_TRACE(i);
        EXPECT_TRUE(s.Fix);
        EXPECT_EQ(Lines.size(), 4u);
        EXPECT_NEAR(s.Latitude, track[i].Lat, position);
        EXPECT_NEAR(s.Longitude, track[i].Lon, position);
        EXPECT_NEAR(s.Speed, track[i].Speed, knot);
        EXPECT_NEAR(s.Bearing, track[i].Course, 0.005);
        EXPECT_NEAR(s.AltitudeMSL, track[i].Ele, 0.0005);
        EXPECT_NEAR(s.TimeUTC, EncodeDateTime(2024, 3, 23, 12, 35, 10 + static_cast<int>(i), 0), 1e-9);
        // The first tick has no earlier track point to compare with.
        if (i > 0) {
            EXPECT_NEAR(s.PrevLatitude, track[i - 1].Lat, position);
        }
    }
}

// Base of the tests for the fixed-width text protocol, set up in the same way as the NMEA one.
class TextOutReaderTest : public test::GPSPortTest {
protected:
    void SetUp() override {
        test::GPSPortTest::SetUp();
        GPSState().Protocol = "Text out";
    }
};

// @yymmddhhmmss, latitude, longitude, status, EPE, altitude, velocities: 55 characters.
TEST_F(TextOutReaderTest, RecordsOf55Characters) {
    const std::string record = "@240323123519N4807038E01131000G015+00545E0012N0034U0000";
    // Fields are found by position, so a slip in the sample itself would make the cases below
    // meaningless.
    ASSERT_EQ(record.size(), 55u);
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Fix;
    };
    // When one read brings several records, the last one counts: the first of the two here has
    // status and values that would fail the checks. The rejected rows each spoil one thing only:
    // the length, the leading @ or a hemisphere letter.
    const std::vector<TCase> cases{
        {"one record", record + "\r\n", true},
        {"two records: the second is read", "@000000000000S0000000W00000000G000+00000E0000N0000U0000\r\n" + record + "\r\n",
         true},
        {"one character short", record.substr(0, 54) + "\r\n", false},
        {"no @", "#" + record.substr(1) + "\r\n", false},
        {"unknown hemisphere", StringReplaceAll(record, "N48", "X48") + "\r\n", false},
    };
    for (const auto& c : cases) {
        // Clears the latitude left by the case before, so the check below cannot pass on an old
        // value.
        GPSState().Latitude = 0;
        Pty.Send(c.Bytes);
        ReadGPSInput(Port, Lines);
        EXPECT_EQ(GPSState().Fix, c.Fix) << c.Name;
        // Rejected records are still handed back in Lines; only the fix tells whether one was
        // understood.
        EXPECT_EQ(Lines.empty(), false) << c.Name;
        if (!c.Fix) continue;
        const TGPSState& s = GPSState();
        // The last five digits are thousandths of a minute: 07038 is 7.038 minutes, and dividing
        // by 60000 gives degrees.
        EXPECT_NEAR(s.Latitude, 48 + 7038 / 60000.0, 1e-12) << c.Name;
        EXPECT_NEAR(s.Longitude, 11 + 31000 / 60000.0, 1e-12) << c.Name;
        EXPECT_NEAR(s.TimeUTC, EncodeDateTime(2024, 3, 23, 12, 35, 19, 0), 1e-9) << c.Name;
        // Velocities are in tenths: E0012 is 1.2 and N0034 is 3.4. The record has no speed of its
        // own, so it is worked out from these two.
        EXPECT_DOUBLE_EQ(s.VelocityEast, 1.2);
        EXPECT_DOUBLE_EQ(s.VelocityNorth, 3.4);
        EXPECT_DOUBLE_EQ(s.Speed, std::hypot(1.2, 3.4));
        EXPECT_EQ(s.EPE, 15);
        EXPECT_EQ(s.AltitudeMSL, 545);
    }
    // A year from 80 on is of the last century (mended: was 2080s); S and W negate.
    Pty.Send("@850101000000S1330000W00200000G000-00012W0010S0020U0000\r\n");
    ReadGPSInput(Port, Lines);
    EXPECT_NEAR(GPSState().TimeUTC, EncodeDate(1985, 1, 1), 1e-9);
    EXPECT_DOUBLE_EQ(GPSState().Latitude, -13.5);
    EXPECT_DOUBLE_EQ(GPSState().Longitude, -2);
    EXPECT_DOUBLE_EQ(GPSState().VelocityEast, -1);
    EXPECT_DOUBLE_EQ(GPSState().VelocityNorth, -2);
    EXPECT_DOUBLE_EQ(GPSState().AltitudeMSL, -12);
}

TEST(SimulatedReader, WalksInsideItsAreaInStepsOfAThousandthOfItsHeight) {
    GPSState() = TGPSState{};
    TGPSState& s = GPSState();
    s.Protocol = "Simulate";
    s.SimArea = TDRect(10, 40, 12, 45);
    // Latitude 80 lies outside the area, so the first read has to place the position at the
    // centre: (10 + 12) / 2 = 11 and (40 + 45) / 2 = 42.5.
    s.Latitude = 80;
    TSerialPort closed;
    std::vector<std::string> lines;
    // A fixed seed repeats the same walk, so the limits below do not pass or fail by chance.
    RandSeed(1234);
    ReadGPSInput(closed, lines);
    EXPECT_TRUE(s.Fix);
    EXPECT_DOUBLE_EQ(s.Longitude, 11);
    EXPECT_DOUBLE_EQ(s.Latitude, 42.5);
    EXPECT_TRUE(lines.empty());
    int steps = 0;
    for (int i = 0; i < 5000; ++i) {
        ReadGPSInput(closed, lines);
        ASSERT_TRUE(s.Fix);
        // A walk that left the area starts again from its centre.
        if (s.Longitude == 11 && s.Latitude == 42.5) continue;
        ++steps;
        // The area is 45 - 40 = 5 degrees high, which makes each step 0.005 long, whatever its
        // direction.
        EXPECT_NEAR(std::hypot(s.Longitude - s.PrevLongitude, s.Latitude - s.PrevLatitude), 5.0 / 1000, 1e-12);
        EXPECT_NEAR(std::hypot(s.VelocityEast, s.VelocityNorth), 5.0 / 1000, 1e-12);
        // One step may end outside before the walk starts again, so each limit is widened by a
        // step length.
        EXPECT_GE(s.Longitude, 10 - 0.005);
        EXPECT_LE(s.Longitude, 12 + 0.005);
        EXPECT_GE(s.Latitude, 40 - 0.005);
        EXPECT_LE(s.Latitude, 45 + 0.005);
    }
    // Fewer than 100 of the 5000 reads may be returns to the centre; otherwise the position would
    // hardly be walking.
    EXPECT_GT(steps, 4900);
}

// Each position read goes to the project databases as their current fix (their GPS log and the
// update log's rows carry it), also one the location sensor reports; a read without a position
// and the end of GPS input leave none.
TEST(SimulatedReader, PublishesEachPositionAsTheCurrentFix) {
    GPSState() = TGPSState{};
    TGPSState& s = GPSState();
    s.Protocol = "Simulate";
    s.SimArea = TDRect(10, 40, 12, 45);
    // The published fix is stored apart from GPSState(), so the reset above does not remove one
    // left by another test.
    ForgetGPSFix();
    TSerialPort closed;
    std::vector<std::string> lines;
    ReadGPSInput(closed, lines);
    ASSERT_TRUE(s.Fix);
    // A reference to the shared fix, used only before it is forgotten below; later checks ask for
    // it afresh.
    const TGPSFix& fix = CurrentGPSFix();
    EXPECT_TRUE(fix.HasPosition);
    EXPECT_DOUBLE_EQ(fix.Latitude, s.Latitude);
    EXPECT_DOUBLE_EQ(fix.Longitude, s.Longitude);
    EXPECT_GT(fix.UTCTime, 0) << "a position without a time of its own is stamped now";
    ForgetGPSFix();
    EXPECT_FALSE(CurrentGPSFix().HasPosition);
    s.Protocol = "Windows";
    ReadGPSInput(closed, lines);
    // This protocol reads no position from the port, so the read publishes nothing; the next call
    // shows the other way in, where the location sensor reports one.
    EXPECT_FALSE(CurrentGPSFix().HasPosition);
    ApplySensorLocation(59.5, 10.75);
    EXPECT_TRUE(CurrentGPSFix().HasPosition);
    EXPECT_DOUBLE_EQ(CurrentGPSFix().Latitude, 59.5);
    // Leaves no position behind for tests that run later in the same process.
    ForgetGPSFix();
}

TEST(WindowsReader, NeverReadsAnything) {
    GPSState() = TGPSState{};
    GPSState().Protocol = "Windows";
    // The fix and the old line are planted so that the test shows both being cleared, not merely
    // left unset.
    GPSState().Fix = true;
    TSerialPort closed;
    std::vector<std::string> lines{"old"};
    ReadGPSInput(closed, lines);
    EXPECT_FALSE(GPSState().Fix);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tarvik
