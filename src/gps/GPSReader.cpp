/*
 * Turns receiver input into the one shared GPS state and hands each resulting fix on to the rest
 * of the program. ReadGPSInput clears the fix flag, lets the reader for the chosen protocol take
 * in what has arrived, and publishes only if that reader set the flag again. The NMEA path runs in
 * stages: trim a line, check its sum, split it at the commas, then apply it by sentence type. The
 * date of the last RMC sentence outlives a call, because GGA and GLL bring only a time of day.
 * Nothing here locks the state, so its users must share one thread.
 */
#include "gps/GPSReader.h"

#include "core/USFormat.h"
#include "gps/Garmin.h"
#include "platform/os/Clock.h"
#include "platform/os/SerialPort.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Random.h"
#include "projectdb/ProjectDbServices.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>

namespace tarvik {

TGPSState& GPSState() {
    static TGPSState state;
    return state;
}

namespace {

// Whole days, without a time of day; 0 means that no RMC sentence has given a date yet.
TDateTime gLastNMEADate = 0;

// A substring by 1-based position, shorter (or empty) past the end of the text.
std::string Chars(const std::string& s, size_t from, size_t count) {
    if (from == 0 || from > s.size()) return "";
    return s.substr(from - 1, count);
}

// A blank or malformed field reads as 0 and raises nothing, so callers must rule out missing data
// themselves where 0 would mislead.
int32_t IntOrZero(const std::string& s) { return StrToIntDef(s, 0); }
double FloatOrZero(const std::string& s) { return USStrToFloatDef(s, 0); }

// Two-digit years from 80 on are of the last century: receivers and their records predate
// 2080, and a week-number rollover must not throw a date a hundred years ahead.
int FullYear(int twoDigits) { return twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits; }

// hhmmss with an optional decimal fraction of the second.
TDateTime NMEATime(const std::string& field) {
    int hour = IntOrZero(Chars(field, 1, 2));
    int minute = IntOrZero(Chars(field, 3, 2));
    int second = IntOrZero(Chars(field, 5, 2));
    int ms = 0;
    // At most three decimals are used: "123519.25" gives ".25", read as 0.25 and stored as 250 ms.
    // A lone "." is ignored.
    std::string fraction = Chars(field, 7, 4);
    if (fraction.size() > 1 && fraction[0] == '.')
        ms = std::clamp(static_cast<int>(std::lround(FloatOrZero("0" + fraction) * 1000)), 0, 999);
    return EncodeTime(hour, minute, second, ms);
}

// The date GGA and GLL times belong to: that of the last RMC sentence, else today in UTC.
TDateTime NMEADate() {
    if (gLastNMEADate != 0) return gLastNMEADate;
    return std::floor(UTCNow());
}

// Empty fields are kept, since the rules address fields by position: "a,,b" gives three. The
// result has at least one element even for empty text, so f[0] can be read without a check.
std::vector<std::string> SplitFields(const std::string& sentence) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = sentence.find(',', start);
        fields.push_back(sentence.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// The sentence type of a tag: "RMC" of "$GPRMC", "$GNRMC", ...; the whole tag for
// proprietary sentences ("$PGRME").
std::string SentenceType(const std::string& tag) {
    // Six characters hold either "$", a two-letter talker and a three-letter type, or a whole
    // proprietary tag. A shorter tag gives "", which matches no rule.
    std::string head = tag.substr(0, 6);
    if (head.size() < 6 || head[0] != '$') return "";
    if (head[1] == 'P') return head;
    return head.substr(3);
}

// What the sentences of one read have supplied so far; a new read starts with both flags down.
struct TNMEACall {
    bool BearingGiven = false;
    // GGA and GLL carry no speed: they zero it only when no RMC of this call gave one, so a
    // receiver that sends RMC before GGA does not read as standing still.
    bool SpeedGiven = false;
};

// Applies one checked sentence. A sentence with fewer fields than its rule reads changes
// nothing: one truncated sentence must not stop the feed.
void ApplySentence(const std::string& sentence, TNMEACall& call) {
    TGPSState& s = GPSState();
    std::vector<std::string> f = SplitFields(sentence);
    std::string type = SentenceType(f[0]);
    // Takes the highest index a rule reads, counting the tag as field 0, so has(9) needs at least
    // ten fields.
    auto has = [&f](size_t last) { return f.size() > last; };
    if (type == "RMC") {
        // Status "V" marks the data as not valid; position, fix and remembered date then stay as
        // they were.
        if (!has(9) || f[2] == "V") return;
        const std::string& d = f[9];
        // The field is ddmmyy: "230394" becomes 23 March 1994. Date and time are worked out before
        // the first write to the state, so an invalid date that raises leaves no half-applied
        // sentence.
        TDateTime date = EncodeDate(FullYear(IntOrZero(Chars(d, 5, 2))), IntOrZero(Chars(d, 3, 2)),
                                    IntOrZero(Chars(d, 1, 2)));
        TDateTime time = NMEATime(f[1]);
        s.Fix = true;
        // GGA and GLL sentences that follow, in this read or a later one, take their day from
        // here.
        gLastNMEADate = date;
        s.TimeUTC = date + time;
        s.Latitude = NMEACoordinate(f[3], f[4], "S");
        s.Longitude = NMEACoordinate(f[5], f[6], "W");
        // RMC gives knots and the state keeps metres per second: 10 knots become about 5.14.
        s.Speed = FloatOrZero(f[7]) * 0.5144444;
        s.Bearing = FloatOrZero(f[8]);
        call.BearingGiven = true;
        call.SpeedGiven = true;
    } else if (type == "GLL") {
        if (!has(5)) return;
        TDateTime time = NMEATime(f[5]);
        s.Fix = true;
        s.Latitude = NMEACoordinate(f[1], f[2], "S");
        s.Longitude = NMEACoordinate(f[3], f[4], "W");
        s.TimeUTC = NMEADate() + time;
        if (!call.SpeedGiven) s.Speed = 0;
    } else if (type == "GGA") {
        // Fix quality "0" means the receiver has no position.
        if (!has(11) || f[6] == "0") return;
        TDateTime time = NMEATime(f[1]);
        s.Fix = true;
        s.TimeUTC = NMEADate() + time;
        s.Latitude = NMEACoordinate(f[2], f[3], "S");
        s.Longitude = NMEACoordinate(f[4], f[5], "W");
        s.HDOP = FloatOrZero(f[8]);
        // The altitude above the ellipsoid is built on this value: 545.4 with a separation of 46.9
        // gives 592.3.
        s.AltitudeMSL = FloatOrZero(f[9]);
        // Field 11 is the geoid's height above the ellipsoid.
        s.AltitudeWGS84 = s.AltitudeMSL + FloatOrZero(f[11]);
        if (!call.SpeedGiven) s.Speed = 0;
    } else if (type == "GSA") {
        // Mode "1" means no fix. GSA carries no position, so this rule leaves the fix flag alone.
        if (!has(17) || f[2] == "1") return;
        int32_t satellites = 0;
        // Fields 3 to 14 are twelve slots for the satellites in use. Unused slots are blank and
        // fail to parse, so the count is that of the filled ones.
        for (size_t i = 3; i <= 14; ++i) {
            int32_t v = 0;
            if (TryStrToInt(f[i], v)) ++satellites;
        }
        s.Satellites = satellites;
        s.PDOP = FloatOrZero(f[15]);
        s.HDOP = FloatOrZero(f[16]);
        s.VDOP = FloatOrZero(f[17]);
    } else if (type == "$PGRME") {
        if (has(1)) s.EPE = FloatOrZero(f[1]);
    } else if (type == "$PGRMZ") {
        // The altitude comes in feet: 1000 becomes 304.8 m. It replaces one from an earlier GGA of
        // the same read, as the later sentence wins.
        if (has(1)) s.AltitudeMSL = FloatOrZero(f[1]) * 0.3048;
    }
}

// Must run before the new position and time are written, otherwise the previous and current values
// would be the same.
void SavePrevious() {
    TGPSState& s = GPSState();
    s.PrevLatitude = s.Latitude;
    s.PrevLongitude = s.Longitude;
    s.PrevTime = s.TimeUTC;
}

}  // namespace

void ApplyNMEASentences(const std::vector<std::string>& Sentences, bool& BearingGiven) {
    // Created once per batch, so a speed from an RMC protects against the GGA and GLL sentences
    // after it in this batch only. The caller gets back just the bearing flag.
    TNMEACall call;
    for (const std::string& sentence : Sentences) ApplySentence(sentence, call);
    BearingGiven = call.BearingGiven;
}

namespace {

void ReadNMEA(TSerialPort& Port, std::vector<std::string>& Lines, TNMEACall& call) {
    for (;;) {
        // A time-out of 0 takes only what has already arrived, so the calling timer is not held
        // up.
        std::string line = Port.ReadLn(0);
        // Blanks and control characters at either end.
        size_t b = 0, e = line.size();
        while (b < e && static_cast<unsigned char>(line[b]) <= ' ') ++b;
        while (e > b && static_cast<unsigned char>(line[e - 1]) <= ' ') --e;
        line = line.substr(b, e - b);
        // An empty line, or one of blanks only, ends this read. A line that merely fails its
        // checksum is dropped and reading goes on.
        if (line.empty()) break;
        std::string sentence = CheckedNMEASentence(line);
        if (!sentence.empty()) Lines.push_back(sentence);
    }
    // Saved once per read, not per sentence: several sentences usually describe the same moment,
    // and the previous position must be that of the read before.
    SavePrevious();
    ApplyNMEASentences(Lines, call.BearingGiven);
}

// Returns false when the record stopped the call early (an unknown hemisphere or direction).
bool ReadTextOut(TSerialPort& Port, std::vector<std::string>& Lines) {
    for (;;) {
        std::string line = Port.ReadLn(0);
        if (line.empty()) break;
        Lines.push_back(line);
    }
    if (Lines.empty()) return true;
    // Only the newest record is applied; older ones that piled up are still returned in Lines.
    const std::string& r = Lines.back();
    if (r.size() != 55 || r[0] != '@') return true;
    TGPSState& s = GPSState();
    SavePrevious();
    s.TimeUTC = EncodeDateTime(FullYear(IntOrZero(Chars(r, 2, 2))), IntOrZero(Chars(r, 4, 2)),
                               IntOrZero(Chars(r, 6, 2)), IntOrZero(Chars(r, 8, 2)),
                               IntOrZero(Chars(r, 10, 2)), IntOrZero(Chars(r, 12, 2)), 0);
    // Positions count from 1, as in Chars. A letter that is neither of the two leaves the sign
    // alone and returns false.
    auto signOf = [&r](size_t pos, char positive, char negative, double& sign) {
        if (r[pos - 1] == positive) sign = 1;
        else if (r[pos - 1] == negative) sign = -1;
        else return false;
        return true;
    };
    double sign = 1;
    // Fix is set only at the end of the record, so stopping at this or a later sign leaves the
    // values written so far unpublished.
    if (!signOf(14, 'N', 'S', sign)) return false;
    // Two digits of degrees, then five of minutes in thousandths: "45" and "30500" give 45 + 30500
    // / 60000 = 45.50833.
    s.Latitude = sign * (IntOrZero(Chars(r, 15, 2)) + IntOrZero(Chars(r, 17, 5)) / 60000.0);
    if (!signOf(22, 'E', 'W', sign)) return false;
    s.Longitude = sign * (IntOrZero(Chars(r, 23, 3)) + IntOrZero(Chars(r, 26, 5)) / 60000.0);
    if (!signOf(41, 'E', 'W', sign)) return false;
    // Velocities come in tenths: "E0123" gives 12.3 eastward, and west and south are negative.
    s.VelocityEast = sign * IntOrZero(Chars(r, 42, 4)) / 10.0;
    if (!signOf(46, 'N', 'S', sign)) return false;
    s.VelocityNorth = sign * IntOrZero(Chars(r, 47, 4)) / 10.0;
    s.Speed = std::hypot(s.VelocityEast, s.VelocityNorth);
    s.EPE = IntOrZero(Chars(r, 32, 3));
    s.AltitudeMSL = FloatOrZero(Chars(r, 35, 6));
    s.Fix = true;
    return true;
}

// Builds the value from its highest byte down, so the data is read as little-endian on any host
// and needs no alignment: bytes 34 12 (hex) give 0x1234. The caller must make sure that offset
// plus size lies within the data.
template <typename T>
T Field(const std::string& data, size_t offset) {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    U v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = static_cast<U>((v << 8) | static_cast<uint8_t>(data[offset + i]));
    return std::bit_cast<T>(v);
}

// The last field ApplyPVT reads starts at byte 60 and is four bytes long, so shorter data would be
// read past its end.
constexpr size_t kPVTSize = 64;

void ApplyPVT(const std::string& pvt) {
    TGPSState& s = GPSState();
    SavePrevious();
    auto alt = Field<float>(pvt, 0);
    auto eph = Field<float>(pvt, 8);
    auto tow = Field<double>(pvt, 18);
    auto lat = Field<double>(pvt, 26);
    auto lon = Field<double>(pvt, 34);
    auto east = Field<float>(pvt, 42);
    auto north = Field<float>(pvt, 46);
    auto mslHeight = Field<float>(pvt, 54);
    auto leap = Field<int16_t>(pvt, 58);
    // Days from 31 December 1989 to the start of the GPS week, to which the seconds of the week
    // are added. With 18 leap seconds, a tow of 86418 lands exactly one day later.
    auto wnDays = Field<int32_t>(pvt, 60);
    // The week's seconds count GPS time, which runs ahead of UTC by the leap seconds.
    s.TimeUTC = EncodeDate(1989, 12, 31) + wnDays + (tow - leap) / 86400.0;
    // The record holds radians.
    s.Latitude = lat * 180 / std::numbers::pi;
    s.Longitude = lon * 180 / std::numbers::pi;
    s.Speed = std::hypot(static_cast<double>(east), static_cast<double>(north));
    s.EPE = eph;
    s.AltitudeWGS84 = alt;
    s.AltitudeMSL = static_cast<double>(alt) - static_cast<double>(mslHeight);
    s.Fix = true;
}

void ReadGarmin(std::vector<std::string>& Lines) {
    TGPSState& s = GPSState();
    if (s.Port != "USB") {
        std::string packet = GarminReceiveLatest(0);
        if (packet.empty()) return;
        Lines.push_back(packet);
        // Received packets are checked: id, size, data of that size, checksum.
        if (static_cast<uint8_t>(packet[0]) != Pid_PVT) return;
        // The size byte is read as unsigned; as a signed char, sizes above 127 would turn
        // negative. Two leading bytes, id and size, are skipped.
        std::string data = packet.substr(2, static_cast<uint8_t>(packet[1]));
        if (data.size() >= kPVTSize) ApplyPVT(data);
        return;
    }
    uint8_t type = 0;
    uint16_t id = 0;
    std::string data;
    GarminUSBReceive(type, id, 100, data, true, Pid_PVT, GarminUSBApplicationLayer);
    // Type, id and data still at their initial values mean that nothing came, so Lines stays
    // empty.
    if (type == 0 && id == 0 && data.empty()) return;
    Lines.push_back(data);
    if (id == Pid_PVT && data.size() >= kPVTSize) ApplyPVT(data);
}

void ReadSimulated() {
    TGPSState& s = GPSState();
    s.TimeUTC = Clock().Now();
    s.PrevLatitude = s.Latitude;
    s.PrevLongitude = s.Longitude;
    s.Speed = 0;
    const TDRect& a = s.SimArea;
    // Min and max make the test work whichever way round the area's corners are given.
    bool inside = s.Longitude >= std::min(a.Left, a.Right) && s.Longitude <= std::max(a.Left, a.Right) &&
                  s.Latitude >= std::min(a.Top, a.Bottom) && s.Latitude <= std::max(a.Top, a.Bottom);
    if (inside) {
        double r = RandomReal();
        double u = RandomReal();
        double pi = std::numbers::pi;
        // In one read of ten the heading turns sharply, by -45 up to 90 degrees: u = 0.1 gives -45
        // and u = 0.75 gives 45. Otherwise it drifts by at most 0.05 radians either way.
        s.SimHeading += r < 0.1 ? std::max(pi * u, pi / 4) - pi / 2 : u / 10 - 0.05;
        // A thousandth of the area's height, in degrees. Both velocities hold this read's step,
        // which is added directly to the position.
        double step = (a.Bottom - a.Top) / 1000;
        s.VelocityEast = std::sin(s.SimHeading) * step;
        s.VelocityNorth = std::cos(s.SimHeading) * step;
        s.Latitude += s.VelocityNorth;
        s.Longitude += s.VelocityEast;
    } else {
        // A position outside the area, as after a step across its edge, restarts at the centre
        // with the heading kept.
        s.Longitude = (a.Left + a.Right) / 2;
        s.Latitude = (a.Top + a.Bottom) / 2;
    }
    s.EPE = 0;
    s.AltitudeMSL = 0;
    s.AltitudeWGS84 = 0;
    s.Fix = true;
}

}  // namespace

TDateTime LastNMEADate() { return gLastNMEADate; }
// From here until the next valid RMC, GGA and GLL times go with today's UTC date.
void ResetNMEADate() { gLastNMEADate = 0; }

TDateTime UTCNow() {
    // The program's clock gives local time, so the system's present zone offset is taken off: two
    // hours east is 7200 s, or 0.0833 of a day.
    TDateTime local = Clock().Now();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return local - static_cast<double>(tm.tm_gmtoff) / 86400.0;
}

std::string CheckedNMEASentence(const std::string& Line) {
    size_t p = Line.find('$');
    size_t q = Line.find('*');
    if (p == std::string::npos || q == std::string::npos || p >= q) return "";
    // Any character here that is not a hex digit rejects the line, even a trailing blank, which is
    // why ReadNMEA trims first. Ten digits at most fit easily in 64 bits.
    std::string text = Line.substr(q + 1, 10);
    if (text.empty()) return "";
    uint64_t given = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
        given = given * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    uint8_t sum = 0;
    // The sum is the exclusive or of the characters between "$" and "*", without those two. The
    // given value is compared at full width, so "14A" does not pass for 4A.
    for (size_t i = p + 1; i < q; ++i) sum ^= static_cast<uint8_t>(Line[i]);
    if (given != sum) return "";
    return Line.substr(p, q - p);
}

double NMEACoordinate(const std::string& Value, const std::string& Hemisphere, const char* Negative) {
    // Dividing by 100 puts the degrees before the point, and the minutes behind it become a
    // fraction of 60: 4807.038 gives 48 + 0.07038 / 0.6 = 48.1173. A blank value gives 0.
    double v = FloatOrZero(Value) / 100;
    double whole = std::trunc(v);
    double degrees = whole + (v - whole) / 0.6;
    return Hemisphere == Negative ? -degrees : degrees;
}

void ReadGPSInput(TSerialPort& Port, std::vector<std::string>& Lines) {
    TGPSState& s = GPSState();
    // A fix must come from this call; with "Windows" or an unknown protocol no branch runs and
    // nothing is published.
    s.Fix = false;
    Lines.clear();
    TNMEACall call;
    if (s.Protocol == "Text out") {
        if (!ReadTextOut(Port, Lines)) return;
    } else if (s.Protocol == "NMEA") {
        ReadNMEA(Port, Lines, call);
    } else if (s.Protocol == "Garmin") {
        ReadGarmin(Lines);
    } else if (s.Protocol == "Simulate") {
        ReadSimulated();
    }
    // Only an RMC sentence supplies a bearing, so a fix without one must not keep the bearing of
    // an earlier read.
    if (s.Fix && !call.BearingGiven) s.Bearing = 0;
    if (s.Fix) PublishGPSFix();
}

void PublishGPSFix() {
    const TGPSState& s = GPSState();
    if (!s.Fix) return;
    TGPSFix& fix = CurrentGPSFix();
    fix.HasPosition = true;
    // The desktop's location service reports no time of its own.
    fix.UTCTime = s.TimeUTC > 0 ? s.TimeUTC : UTCNow();
    fix.Latitude = s.Latitude;
    fix.Longitude = s.Longitude;
    fix.AltitudeMSL = s.AltitudeMSL;
    fix.AltitudeWGS84 = s.AltitudeWGS84;
    // Text, Garmin and simulated reads do not set the satellite count or the dilution values, so
    // these can be older than the position.
    fix.Satellites = s.Satellites;
    fix.HDOP = s.HDOP;
    fix.VDOP = s.VDOP;
    fix.PDOP = s.PDOP;
    fix.Speed = s.Speed;
    fix.Bearing = s.Bearing;
}

void ForgetGPSFix() { CurrentGPSFix() = TGPSFix{}; }

}  // namespace tarvik
