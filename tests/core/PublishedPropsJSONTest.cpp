// Published properties as JSON: a schedule-like object written and read back.
#include "core/JSONObject.h"
#include "core/PublishedPropsJSON.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/TypInfo.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvik {

enum TRepeatKind : uint8_t { rkOnce, rkDaily, rkWeekly, rkMonthly };
enum TWeekDay : uint8_t { wdMon, wdTue, wdWed, wdThu, wdFri, wdSat, wdSun };
// The names are listed in the order of the ordinals, so "rkWeekly" belongs to 2. A new enumerator
// needs its name at the same place in this list.
TARVIK_REGISTER_ENUM(TRepeatKind, "rkOnce", "rkDaily", "rkWeekly", "rkMonthly");
TARVIK_REGISTER_ENUM(TWeekDay, "wdMon", "wdTue", "wdWed", "wdThu", "wdFri", "wdSat", "wdSun");

class TJSONTestTarget : public TObject {
    TARVIK_CLASS(TJSONTestTarget)
public:
    std::string FPath;
    int32_t FRetries = 0;
};

class TJSONTestEvent : public TObject {
    TARVIK_CLASS(TJSONTestEvent)
public:
    // FTarget normally points into the object itself. A test can set it to nullptr to have an
    // event without a target, while FOwnTarget stays where it is.
    TJSONTestEvent() { FTarget = &FOwnTarget; }
    bool FEnabled = false;
    TRepeatKind FKind = rkOnce;
    double FStart = 0;
    int32_t FInterval = 0;
    int64_t FLastRun = 0;
    // One bit for each weekday, with wdMon as bit 0 and wdSun as bit 6, so the largest valid value
    // is 127.
    uint8_t FDays = 0;
    char16_t FSeparator = 0;
    std::string FComment;
    TStringList FRecipients;
    TStringList* GetRecipients() { return &FRecipients; }
    TJSONTestTarget FOwnTarget;
    TJSONTestTarget* FTarget;
    TJSONTestTarget* GetTarget() { return FTarget; }
};

TARVIK_REGISTER_CLASS(TJSONTestTarget, TObject) {
    c.Property("Path", &TJSONTestTarget::FPath);
    c.Property("Retries", &TJSONTestTarget::FRetries);
}

// Members are written in the order of registration. The tests compare whole texts, so reordering
// these lines changes the expected results.
TARVIK_REGISTER_CLASS(TJSONTestEvent, TObject) {
    c.Property("Enabled", &TJSONTestEvent::FEnabled);
    c.Property("Kind", &TJSONTestEvent::FKind);
    c.Property("Start", &TJSONTestEvent::FStart).DateTime();
    c.Property("Interval", &TJSONTestEvent::FInterval);
    c.Property("LastRun", &TJSONTestEvent::FLastRun);
    // The field is a plain byte, so the element type has to be named here for the bits to be
    // written as weekday names. The same field serves for reading and for writing.
    c.Set<TWeekDay>("Days", &TJSONTestEvent::FDays, &TJSONTestEvent::FDays);
    c.Property("Separator", &TJSONTestEvent::FSeparator);
    c.Property("Comment", &TJSONTestEvent::FComment);
    c.Property("Recipients", &TJSONTestEvent::GetRecipients);
    c.Property("Target", &TJSONTestEvent::GetTarget);
}

}  // namespace tarvik

using namespace tarvik;

namespace {

void Fill(TJSONTestEvent& e) {
    e.FEnabled = true;
    e.FKind = rkWeekly;
    // The fraction .375 is exact in binary, so the value can be compared for equality after the
    // round trip.
    e.FStart = 46000.375;
    e.FInterval = 90;
    // Larger than 32 bits can hold, so a reader or writer that narrows the value shows up.
    e.FLastRun = 5000000000LL;
    // Bits 0 and 4, that is 1 + 16 = 17, written as "[wdMon,wdFri]".
    e.FDays = (1 << wdMon) | (1 << wdFri);
    e.FSeparator = u'\u00e9';
    // The backslash, the quotes and the tab must be escaped, while the two bytes of the non-ASCII
    // letter pass through as UTF-8.
    e.FComment = "back\\slash \"quoted\"\ttab \xC3\xB8";
    e.FRecipients.Add("a@example.org");
    e.FRecipients.Add("b \"x\"");
    e.FOwnTarget.FPath = "/srv/out";
    e.FOwnTarget.FRetries = 3;
}

}  // namespace

TEST(PublishedPropsJSON, ScheduleSurvivesTheRoundTrip) {
    TJSONTestEvent e;
    Fill(e);
    const std::string text = PublishedPropsToJSON(e);
    EXPECT_EQ(text,
              "{\"Enabled\":true,\"Kind\":\"rkWeekly\",\"Start\":46000.375,\"Interval\":90,\"LastRun\":5000000000,"
              "\"Days\":\"[wdMon,wdFri]\",\"Separator\":\"\xC3\xA9\",\"Comment\":\"back\\\\slash \\\"quoted\\\"\\ttab \xC3\xB8\","
              "\"Recipients\":[\"a@example.org\",\"b \\\"x\\\"\"],\"Target\":{\"Path\":\"/srv/out\",\"Retries\":3}}");
    // The text is JSON that the value parser reads.
    EXPECT_EQ(TJSONObject::Create(text, true).GetString("Comment"), e.FComment);

    TJSONTestEvent back;
    JSONToPublishedProps(back, text);
    EXPECT_TRUE(back.FEnabled);
    EXPECT_EQ(back.FKind, rkWeekly);
    EXPECT_EQ(back.FStart, 46000.375);
    EXPECT_EQ(back.FInterval, 90);
    EXPECT_EQ(back.FLastRun, 5000000000LL);
    EXPECT_EQ(back.FDays, e.FDays);
    EXPECT_EQ(back.FSeparator, u'\u00e9');
    EXPECT_EQ(back.FComment, e.FComment);
    // Nested objects and lists are written but not read.
    EXPECT_EQ(back.FRecipients.Count(), 0);
    EXPECT_EQ(back.FOwnTarget.FPath, "");
    // Recipients and Target come last and are still empty in the copy, where an empty nested
    // object is left out altogether. The expected text is therefore the first one cut before
    // Recipients, with the brace closed again.
    EXPECT_EQ(PublishedPropsToJSON(back), PublishedPropsToJSON(e).substr(0, text.find(",\"Recipients\"")) + "}");
}

TEST(PublishedPropsJSON, BlanksAndOptions) {
    TJSONTestEvent e;
    // A null object has no text of its own: Target is missing below even when blanks are included.
    e.FTarget = nullptr;
    // Enumerations other than Boolean are always written.
    EXPECT_EQ(PublishedPropsToJSON(e), R"({"Kind":"rkOnce"})");
    EXPECT_EQ(PublishedPropsToJSON(e, JSONOptionBit(joIncludeBlanks)),
              R"({"Enabled":false,"Kind":"rkOnce","Start":0,"Interval":0,"LastRun":0,"Days":"[]","Separator":"","Comment":"","Recipients":[]})");
    e.FInterval = 5;
    e.FSeparator = u'A';
    // The options are single bits and can be combined. The character A is then written as its
    // code, 65, without quotes.
    EXPECT_EQ(PublishedPropsToJSON(e, JSONOptionBit(joUnquotedNames) | JSONOptionBit(joCharAsOrdinal)),
              R"({Kind:"rkOnce",Interval:5,Separator:65})");
    e.FComment = "c";
    EXPECT_EQ(PublishedPropsToJSON(e, JSONOptionBit(joHumanReadable)),
              "{\r\n  \"Kind\":\"rkOnce\",\r\n  \"Interval\":5,\r\n  \"Separator\":\"A\",\r\n  \"Comment\":\"c\"\r\n}");
    // A float that is no number is written as null and read as no change.
    e.FStart = std::numeric_limits<double>::quiet_NaN();
    const std::string text = PublishedPropsToJSON(e);
    EXPECT_NE(text.find("\"Start\":null"), std::string::npos);
    TJSONTestEvent back;
    // Starts at 1, so that a reader that turns null into 0 is noticed.
    back.FStart = 1;
    JSONToPublishedProps(back, text);
    EXPECT_EQ(back.FStart, 1);
}

TEST(PublishedPropsJSON, ReaderAcceptsOrdinalsAndReportsBadText) {
    TJSONTestEvent e;
    // Ordinals stand for names here: 2 is rkWeekly, 3 sets the bits of Monday and Tuesday, 66 is
    // the letter B, and 1 is true. A member whose JSON type does not suit the property is skipped
    // without an error.
    JSONToPublishedProps(e, R"({"Kind":2,"Days":3,"Separator":66,"Enabled":1,"Interval":"7","Comment":5})");
    EXPECT_EQ(e.FKind, rkWeekly);
    EXPECT_EQ(e.FDays, 3);
    EXPECT_EQ(e.FSeparator, u'B');
    EXPECT_TRUE(e.FEnabled);
    EXPECT_EQ(e.FInterval, 0);   // a string is not accepted for an integer
    EXPECT_EQ(e.FComment, "");   // nor a number for a string
    JSONToPublishedProps(e, "");  // the text of an object with nothing to write
    EXPECT_EQ(e.FKind, rkWeekly);

    // All calls work on the same object, so their order matters. The first text below, whose
    // trailing comma is tolerated, sets Kind to rkDaily, and the last check of this test relies on
    // no later call changing it.
    auto error = [&](const char* text) { return RaisedMessage([&] { JSONToPublishedProps(e, text); }); };
    // Invalid JSON is reported with the parser's position, not silently ignored.
    EXPECT_EQ(error(R"({"Kind":"rkDaily",})"), kNothingRaised);
    // The position counts from zero. The text up to the end of "rkDaily" fills 0 to 16, the blank
    // is 17, and the quote that should have been a comma is 18.
    EXPECT_EQ(error(R"({"Kind":"rkDaily" "Interval":1})"), "Invalid character \" at position 18 (expected , or } or ])");
    EXPECT_EQ(error("[1]"), "JSON text is not an object");
    EXPECT_EQ(error(R"({"Kind":"rkHourly"})"), "Invalid enumeration name: rkHourly");
    // This is 2 to the power of 32, which would turn into 0 if it were simply cut to 32 bits.
    EXPECT_EQ(error(R"({"Interval":4294967296})"), "JSON member Interval is out of the 32-bit integer range");
    // An ordinal is a value of its type: no enumeration value without a name, no set element
    // past the last, no character that does not fit.
    EXPECT_EQ(error(R"({"Kind":4})"), "JSON member Kind is out of the range of its type");
    EXPECT_EQ(error(R"({"Days":128})"), "JSON member Days is out of the range of its type");
    EXPECT_EQ(error(R"({"Separator":65536})"), "JSON member Separator is out of the range of its type");
    EXPECT_EQ(e.FKind, rkDaily) << "a refused value leaves the property as it was";
}

TEST(PublishedPropsJSON, Quoting) {
    EXPECT_EQ(QuoteJSONString("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(QuoteJSONString("line\nbreak\x01"), R"("line\nbreak\u0001")");
    // With QuoteJSONName a name stays bare only if it looks like an identifier. A leading digit, a
    // blank inside or an empty name brings the quotes back.
    EXPECT_EQ(QuoteJSONName("_a1"), "_a1");
    EXPECT_EQ(QuoteJSONName("1a"), R"("1a")");
    EXPECT_EQ(QuoteJSONName("a b"), R"("a b")");
    EXPECT_EQ(QuoteJSONName(""), R"("")");
}

TEST(PublishedPropsJSON, ObjectText) {
    TJSONTestEvent e;
    e.FKind = rkOnce;
    e.FStart = 1e-15;
    // Stricter about blanks than PublishedPropsToJSON, which writes Kind even at its first value.
    // With no member left the result is the empty text and not a pair of braces.
    EXPECT_EQ(ObjectToJSON(e, true, ""), "") << "defaults, the first enumeration value and 1e-15 write nothing";

    e.FKind = rkDaily;
    e.FStart = 0.5;
    e.FComment = "Ro\"ad\\s";
    // Only Retries is set, so the nested object is written without Path.
    e.FOwnTarget.FRetries = 2;
    EXPECT_EQ(ObjectToJSON(e, false, ""),
              "{\"Kind\":\"rkDaily\",\"Start\":0.5,\"Comment\":\"Ro\\\"ad\\\\s\",\"Target\":{\"Retries\":2}}");
    // Readable: members on lines of their own, nested objects two blanks deeper.
    const std::string readable = ObjectToJSON(e, true, "");
    // The five characters are the brace, the carriage return, the line feed and two blanks.
    EXPECT_EQ(readable.substr(0, 5), "{\r\n  ");
    EXPECT_NE(readable.find("\r\n    \"Retries\":2"), std::string::npos) << readable;
    EXPECT_EQ(TJSONObject::Create(readable, true).GetString("Comment"), e.FComment);
}
