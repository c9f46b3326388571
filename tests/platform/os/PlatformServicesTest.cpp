/*
 * Checks a message pump and a clock that are driven by hand, then the conversion of Unicode text,
 * numbers and dates. The tests call FireTimers, PressKey or Advance themselves and look at the
 * outcome, so no event loop is needed. Pump and fake clock are also installed for the whole
 * process for a while; each is a local object and has to be taken out again before its test ends.
 */
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Unicode.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvik;

namespace platformservices_test {

struct TTickCounter {
    int Ticks = 0;
    void Tick(TObject*) { ++Ticks; }
};

TEST(HeadlessMessagePump, TimersFireOnlyWhenEnabledAndAliveAndHooksSwap) {
    THeadlessMessagePump pump;
    TTickCounter a, b;
    auto t1 = pump.CreateTimer();
    auto t2 = pump.CreateTimer();
    t1->OnTimer = MakeMethod(&a, &TTickCounter::Tick);
    t2->OnTimer = MakeMethod(&b, &TTickCounter::Tick);
    t1->SetEnabled(true);
    pump.FireTimers();
    EXPECT_EQ(a.Ticks, 1);
    EXPECT_EQ(b.Ticks, 0);
    t2->SetEnabled(true);
    // The timer is destroyed while still enabled, so the pump must drop it by itself; a stays at 1
    // in the next round.
    t1.reset();  // a freed timer is forgotten
    pump.FireTimers();
    EXPECT_EQ(a.Ticks, 1);
    EXPECT_EQ(b.Ticks, 1);

    struct TKeys {
        std::string Log;
        void First(int32_t k) { Log += "1:" + std::to_string(k) + " "; }
        void Second(int32_t k) { Log += "2:" + std::to_string(k) + " "; }
    } keys;
    // The returned hook is the one replaced, and it is empty the first time. Keeping it lets a
    // caller put it back, as done below, so key 65 reaches First again.
    EXPECT_FALSE(pump.SetKeyDownHook(MakeMethod(&keys, &TKeys::First)));
    pump.PressKey(27);
    const TKeyDownHook previous = pump.SetKeyDownHook(MakeMethod(&keys, &TKeys::Second));
    pump.PressKey(13);
    pump.SetKeyDownHook(previous);
    pump.PressKey(65);
    EXPECT_EQ(keys.Log, "1:27 2:13 1:65 ");

    auto windows = pump.DisableTaskWindows();
    EXPECT_TRUE(pump.WindowsDisabled);
    pump.EnableTaskWindows(std::move(windows));
    EXPECT_FALSE(pump.WindowsDisabled);
    EXPECT_EQ(&MessagePump(), &MessagePump());  // the built-in pump until one is installed
    SetMessagePump(&pump);
    EXPECT_EQ(&MessagePump(), &pump);
    SetMessagePump(nullptr);
}

TEST(Clock, SystemAndFakeClocks) {
    TClock& system = Clock();
    const int64_t a = system.PerformanceCounter();
    system.Sleep(2);
    // The two milliseconds are converted to counter units through the frequency.
    EXPECT_GE(system.PerformanceCounter() - a, 2 * system.PerformanceFrequency() / 1000);
    // Times are in days, so 1.0 / 86400 allows one second of difference.
    EXPECT_NEAR(system.Now(), Now(), 1.0 / 86400);

    TFakeClock fake(EncodeDate(2024, 1, 1));
    TClock* previous = SetClock(&fake);
    EXPECT_EQ(&Clock(), &fake);
    // The mark comes from the installed fake clock, so the time since then is exactly what Advance
    // adds.
    const int64_t mark = GetTimerMark();
    fake.Advance(1500);
    EXPECT_DOUBLE_EQ(MillisecondsSince(mark), 1500);
    EXPECT_EQ(fake.TickCount(), 1500u);
    EXPECT_NEAR(fake.Now(), EncodeDate(2024, 1, 1) + 1.5 / 86400, 1e-9);
    SetClock(previous);
    EXPECT_NE(&Clock(), &fake);
}

TEST(Unicode, RoundTripsAndReplacesInvalidInput) {
    // The characters take one, two, three and four bytes in UTF-8; the last but one is a surrogate
    // pair in UTF-16.
    const std::u16string text = u"a\u00e9\u4e2d\U0001F600z";
    EXPECT_EQ(Utf16ToUtf8(text), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80z");
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // The number of replacement characters matters: the overlong pair gives one for each byte, the
    // encoded surrogate a single one for its three bytes. A valid character after a broken
    // sequence is kept.
    const Case invalid[] = {
        {"\xff", u"\ufffd"},                  // not a lead byte
        {"\xc3", u"\ufffd"},                  // cut short
        {"\xc0\xaf", u"\ufffd\ufffd"},        // overlong
        {"\xed\xa0\x80", u"\ufffd"},          // a surrogate
        {"a\xe4\xb8z", u"a\ufffdz"},          // cut short inside
    };
    for (const auto& c : invalid) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");  // lone surrogate
}

TEST(FormatSettings, FloatTextAndTheLocaleReader) {
    TFormatSettings dot;
    TFormatSettings comma;
    comma.DecimalSeparator = ',';
    EXPECT_EQ(FloatToStr(1234.5, dot), "1234.5");
    EXPECT_EQ(FloatToStr(-0.25, comma), "-0,25");
    EXPECT_EQ(FloatToStr(1e20, dot), "1E20");
    EXPECT_EQ(StrToFloat(" +1,5e2 ", comma), 150);
    double v;
    // With a comma as separator the dot is not accepted as a substitute.
    EXPECT_FALSE(TryStrToFloat("1.5", v, comma));
    EXPECT_FALSE(TryStrToFloat("1e", v, dot));
    EXPECT_FALSE(TryStrToFloat("", v, dot));
    EXPECT_THROW(StrToFloat("abc", dot), EConvertError);
    EXPECT_EQ(StrToFloatDef("x", 2.5, dot), 2.5);
    const TFormatSettings c = LocaleFormatSettings("C");
    EXPECT_EQ(c.DecimalSeparator, '.');
    EXPECT_EQ(c.ShortDateFormat, "mm/dd/yy");
    EXPECT_EQ(c.LongTimeFormat, "hh:nn:ss");
    // With am/pm in the format the hour runs to 12, so 15:04 becomes 3:04 PM; nn stands for
    // minutes.
    EXPECT_EQ(FormatDateTime("ddd d mmm yyyy h:nn am/pm", EncodeDateTime(2024, 2, 29, 15, 4, 0, 0), c),
              "Thu 29 Feb 2024 3:04 PM");
}

}  // namespace platformservices_test
