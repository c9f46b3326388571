#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tarvik {
namespace {

TEST(Format, ConversionsAndErrors) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {Format("%d items", 3), "3 items"},
        {Format("%5d|%-5d|", 42, 42), "   42|42   |"},
        {Format("%.3d", 7), "007"},
        {Format("%s=%s", "a", std::string("b")), "a=b"},
        {Format("%x %X %.4x", 255, 255, 10), "FF FF 000A"},
        {Format("%x %u", int32_t(-1), int32_t(-1)), "FFFFFFFF 4294967295"},
        {Format("%x", int64_t(-1)), "FFFFFFFFFFFFFFFF"},
        {Format("%1:s-%0:s-%s", "a", "b"), "b-a-b"},
        {Format("%.0f %.0f %.1f", 2.5, -2.5, 0.05), "3 -3 0.1"},
        {Format("%.2f", 1.005), "1.01"},
        {Format("%.3e", 1234.5), "1.23E+003"},
        {Format("%g %g", 1e20, 1e-5), "1E20 1E-5"},
        {Format("%n", 1234567.891), "1,234,567.89"},
        {Format("%.0n", -1234567.0), "-1,234,567"},
        {Format("%g", 0.1), "0.1"},
        {Format("%*d", 4, 1), "   1"},
        {Format("100%%"), "100%"},
        {Format("%d", int64_t(-9223372036854775807LL - 1)), "-9223372036854775808"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s"), EConvertError);
    EXPECT_THROW(Format("%q", 1), EConvertError);
}

TEST(StrToInt, FullRangeAndRejects) {
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(StrToInt(" 12"), 12);
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    for (const char* bad : {"", "2147483648", "-2147483649", "12a", "-", "1 2", "0x", "12 "})
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    EXPECT_EQ(StrToIntDef("x", -5), -5);
}

TEST(MemoryStream, GrowsSeeksAndReportsShortReads) {
    TMemoryStream m;
    for (int i = 0; i < 10000; ++i) m.WriteValue<int32_t>(i);
    EXPECT_EQ(m.GetSize(), 40000);
    m.SetPosition(4 * 9999);
    EXPECT_EQ(m.ReadValue<int32_t>(), 9999);
    try {
        m.ReadValue<int32_t>();
        FAIL() << "read past the end succeeded";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    m.SetSize(8);
    EXPECT_EQ(m.GetPosition(), 8);
    m.SetPosition(4);
    EXPECT_EQ(m.ReadValue<int32_t>(), 1);

    TBytesStream b;
    b.WriteBuffer("abc", 3);
    EXPECT_EQ(b.ToBytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

class TempDir : public ::testing::Test {
protected:
    TScratchFolder scratch{"tarvik-rtl"};
    std::string dir = scratch.Dir();
};

TEST_F(TempDir, FileStreamRoundTripAndShareModes) {
    std::string name = dir + "/a.bin";
    {
        TFileStream f(name, fmCreate);
        f.WriteValue<int64_t>(0x1122334455667788LL);
        f.SetSize(16);
        EXPECT_EQ(f.GetSize(), 16);
    }
    {
        TFileStream f(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(f.ReadValue<int64_t>(), 0x1122334455667788LL);
        // a second reader that also denies writers may share the file; a writer may not
        TFileStream g(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_THROW(TFileStream(name, fmOpenReadWrite | fmShareExclusive), EFOpenError);
        // creating over a file another stream holds must fail without emptying it
        EXPECT_THROW(TFileStream(name, fmCreate), EFCreateError);
        EXPECT_EQ(f.GetSize(), 16);
    }
    try {
        TFileStream f(dir + "/missing", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("Cannot open file \"" + dir + "/missing\""), std::string::npos);
    }
}

TEST(StringList, LineEndsNameValueAndCommaText) {
    TStringList l;
    l.SetText("a\rb\nc\r\nd\n\re");
    ASSERT_EQ(l.Count(), 5);
    EXPECT_EQ(l[4], "e");
    EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\ne\r\n");

    l.Clear();
    l.SetValue("Name", "Roads");
    l.SetValue("Colour", "red");
    l.SetValue("name", "Rivers");  // names ignore case by default
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Values("NAME"), "Rivers");
    l.SetValue("Colour", "");
    EXPECT_EQ(l.Count(), 1);

    l.Clear();
    for (const char* s : {"plain", "two words", "quo\"te", "", "a,b"}) l.Add(s);
    std::string ct = l.CommaText();
    EXPECT_EQ(ct, "plain,\"two words\",\"quo\"\"te\",,\"a,b\"");
    TStringList back;
    back.SetCommaText(ct);
    ASSERT_EQ(back.Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], l[i]);
    EXPECT_THROW(l.Strings(5), EListError);
}

TEST(StringList, SortedFindAndDuplicates) {
    TStringList l;
    l.SetSorted(true);
    for (const char* s : {"pear", "Apple", "fig", "apple"}) l.Add(s);
    EXPECT_EQ(l.Count(), 3);  // "apple" ignored as a duplicate of "Apple"
    EXPECT_EQ(l[0], "Apple");
    int i;
    EXPECT_TRUE(l.Find("FIG", i));
    EXPECT_EQ(i, 1);
    EXPECT_FALSE(l.Find("grape", i));
    EXPECT_EQ(i, 2);
    l.Duplicates = TDuplicates::dupError;
    EXPECT_THROW(l.Add("PEAR"), EListError);
    EXPECT_THROW(l.Insert(0, "x"), EListError);
}

struct Counter {
    int hits = 0;
    void Hit(TObject*) { ++hits; }
    void Other(TObject*) { hits += 10; }
};

TEST(Delegate, CallsAndCompares) {
    Counter a, b;
    TNotifyEvent e1 = MakeMethod(&a, &Counter::Hit);
    TNotifyEvent e2 = MakeMethod(&a, &Counter::Hit);
    TNotifyEvent e3 = MakeMethod(&b, &Counter::Hit);
    TNotifyEvent e4 = MakeMethod(&a, &Counter::Other);
    EXPECT_TRUE(e1 == e2);
    EXPECT_FALSE(e1 == e3);
    EXPECT_FALSE(e1 == e4);
    EXPECT_FALSE(TNotifyEvent().Assigned());
    e1(nullptr);
    e4(nullptr);
    EXPECT_EQ(a.hits, 11);
}

}  // namespace
}  // namespace tarvik
