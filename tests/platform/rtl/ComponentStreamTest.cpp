// Component stream: our writer read back by our reader, streams of Free Pascal's independent
// TWriter read by ours and ours read by it (fixtures in tests/fixtures/rtl/fpc), and bad input.
#include "platform/rtl/ComponentStream.h"

#include "ComponentFixtureClasses.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>

namespace tarvik {

// ---------------------------------------------------------------------------------------------
// More classes beside those of ComponentFixtureClasses.h

// Knows only some of TFixRoot's properties: the rest of a TFixRoot stream is unknown to it.
class TFixPartial : public TObject {
    TARVIK_CLASS(TFixPartial)
public:
    int Small = 0;
    std::string Text;
    TFixSub* GetSub() { return &FSub; }

private:
    TFixSub FSub;
};

TARVIK_REGISTER_CLASS(TFixPartial, TObject) {
    c.Property("Small", &TFixPartial::Small);
    c.Property("Text", &TFixPartial::Text);
    c.Property("Sub", &TFixPartial::GetSub);
}

class TFixColors : public TObject {
    TARVIK_CLASS(TFixColors)
public:
    uint32_t Pen = 0;
    int32_t Fill = 0;
};

TARVIK_REGISTER_CLASS(TFixColors, TObject) {
    c.Property("Pen", &TFixColors::Pen).Type(ColorTypeInfo());
    c.Property("Fill", &TFixColors::Fill).Type(ColorTypeInfo());
}

// A record list: its content is one binary value "Data", present only when not empty.
class TFixRecords : public TObject {
    TARVIK_CLASS(TFixRecords)
public:
    std::vector<int32_t> Values;
    void DefineProperties(TFiler& filer) {
        filer.DefineBinaryProperty(
            "Data",
            [this](TStream& s) {
                Values.resize(static_cast<size_t>(s.GetSize() / 4));
                s.ReadBuffer(Values.data(), static_cast<int64_t>(Values.size()) * 4);
            },
            [this](TStream& s) { s.WriteBuffer(Values.data(), static_cast<int64_t>(Values.size()) * 4); },
            !Values.empty());
    }
};

class TFixHolder : public TObject {
    TARVIK_CLASS(TFixHolder)
public:
    std::string Name;
    int Hidden = 0;
    TFixRecords* GetParameterValues() { return &FRecords; }
    TFixSub* Link = nullptr;  // an optional object: nil unless assigned
    std::vector<double> Points;
    bool IsHiddenStored() const { return Hidden > 10; }

    void DefineProperties(TFiler& filer) {
        filer.DefineProperty(
            "Points",
            [this](TReader& r) {
                Points.clear();
                r.ReadListBegin();
                while (!r.EndOfList())
                    Points.push_back(static_cast<double>(r.ReadFloat()));
                r.ReadListEnd();
            },
            [this](TWriter& w) {
                w.WriteListBegin();
                for (double p : Points)
                    w.WriteFloat(p);
                w.WriteListEnd();
            },
            !Points.empty());
    }

private:
    TFixRecords FRecords;
};

TARVIK_REGISTER_CLASS(TFixRecords, TObject) { c.DefineProperties(&TFixRecords::DefineProperties); }

TARVIK_REGISTER_CLASS(TFixHolder, TObject) {
    c.Property("Name", &TFixHolder::Name);
    c.Property("Hidden", &TFixHolder::Hidden).Stored(&TFixHolder::IsHiddenStored);
    c.Property("ParameterValues", &TFixHolder::GetParameterValues);
    c.Property("Link", &TFixHolder::Link);
    c.DefineProperties(&TFixHolder::DefineProperties);
}

class TFixPicky : public TObject {
    TARVIK_CLASS(TFixPicky)
public:
    int Level = 0;
    int Other = 0;
    int GetLevel() const { return Level; }
    void SetLevel(int v) {
        if (v == 99)
            Abort();
        if (v < 0)
            throw std::out_of_range("level below zero");
        Level = v;
    }
};

TARVIK_REGISTER_CLASS(TFixPicky, TObject) {
    c.Property("Level", &TFixPicky::GetLevel, &TFixPicky::SetLevel);
    c.Property("Other", &TFixPicky::Other);
}

class TFixFloats : public TObject {
    TARVIK_CLASS(TFixFloats)
public:
    double NegZero = 0, Third = 0, Denormal = 0, Max = 0, MinDouble = 0, Inf = 0, NegInf = 0, NaN = 0;
    long double ExtThird = 0, ExtHuge = 0, ExtTiny = 0;
};

TARVIK_REGISTER_CLASS(TFixFloats, TObject) {
    c.Property("NegZero", &TFixFloats::NegZero);
    c.Property("Third", &TFixFloats::Third);
    c.Property("Denormal", &TFixFloats::Denormal);
    c.Property("Max", &TFixFloats::Max);
    c.Property("MinDouble", &TFixFloats::MinDouble);
    c.Property("Inf", &TFixFloats::Inf);
    c.Property("NegInf", &TFixFloats::NegInf);
    c.Property("NaN", &TFixFloats::NaN);
    c.Property("ExtThird", &TFixFloats::ExtThird);
    c.Property("ExtHuge", &TFixFloats::ExtHuge);
    c.Property("ExtTiny", &TFixFloats::ExtTiny);
}

class TFixUni : public TObject {
    TARVIK_CLASS(TFixUni)
public:
    std::string Uni;
};

TARVIK_REGISTER_CLASS(TFixUni, TObject) { c.Property("Uni", &TFixUni::Uni); }

namespace component_stream_test {

std::vector<uint8_t> LoadFixture(const std::string& name) {
    std::ifstream f(FixturePath("rtl/fpc/" + name), std::ios::binary);
    EXPECT_TRUE(f.good()) << "missing fixture " << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> WriteToBytes(TObject& obj) {
    TBytesStream s;
    WriteComponent(s, obj);
    return s.ToBytes();
}

void ReadFromBytes(const std::vector<uint8_t>& bytes, TObject& obj,
                   std::function<bool(const std::string&)> onError = {}) {
    TBytesStream s(bytes);
    ReadComponent(s, obj, std::move(onError));
}

// Every value of a filled root; floats that a stream form cannot carry are skipped with
// withDefinedFloats false.
void ExpectFilled(TFixRoot& r, bool withDefinedFloats = true, double currency = 12.3456) {
    EXPECT_EQ(r.Small, 5);
    EXPECT_EQ(r.Mid, 1000);
    EXPECT_EQ(r.Big, 100000);
    EXPECT_EQ(r.Negative, -2000000000);
    EXPECT_EQ(r.Huge, 1000000000000);
    EXPECT_EQ(r.Ratio, 2.5);
    EXPECT_EQ(r.Tiny, -1.25e-300);
    EXPECT_EQ(r.Text, "It's a test");
    EXPECT_EQ(r.LongText.size(), 300u);
    EXPECT_EQ(r.LongText.substr(290), "abcdefghi9");
    EXPECT_EQ(r.Wide, "Stra\xC3\x9F" "e \xE2\x82\xAC");
    EXPECT_TRUE(r.Flag);
    EXPECT_FALSE(r.Off);
    EXPECT_EQ(r.Kind, TFixKind::fkLine);
    EXPECT_EQ(r.Options, 5u);
    EXPECT_EQ(r.Letter, 'Q');
    ASSERT_EQ(r.GetLines()->Count(), 3);
    EXPECT_EQ(r.GetLines()->Strings(0), "first");
    EXPECT_EQ(r.GetLines()->Strings(1), "");
    EXPECT_EQ(r.GetLines()->Strings(2), "third line");
    ASSERT_EQ(r.GetItems()->Count(), 2);
    EXPECT_EQ(r.GetItems()->GetItem(0)->Name, "one");
    EXPECT_EQ(r.GetItems()->GetItem(0)->Value, 1);
    EXPECT_EQ(r.GetItems()->GetItem(1)->Name, "two");
    EXPECT_EQ(r.GetItems()->GetItem(1)->Value, -300);
    EXPECT_EQ(r.GetSub()->Caption, "nested");
    EXPECT_EQ(r.GetSub()->Count, 7);
    ASSERT_EQ(r.Data.size(), 40u);
    EXPECT_EQ(r.Data[39], 234);
    if (withDefinedFloats) {
        EXPECT_EQ(r.SingleVal, 1.5f);
        EXPECT_DOUBLE_EQ(r.CurrVal, currency);
        EXPECT_EQ(r.WhenVal, 45000.25);
    }
}


// Writes the streams of ours that the Pascal program reads (see tests/fixtures/rtl/fpc/README.md).
TEST(ComponentStream, WriteFixturesWhenAsked) {
    const char* dir = std::getenv("TARVIK_WRITE_RTL_FIXTURES");
    if (!dir)
        GTEST_SKIP() << "set TARVIK_WRITE_RTL_FIXTURES to a folder to write the fixtures of ours";
    TFixRoot r;
    r.Fill();
    auto save = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    std::vector<uint8_t> full = WriteToBytes(r);
    save("ours-root.bin", full);
    std::string text = ObjectBinaryToText(full);
    save("ours-root.txt", std::vector<uint8_t>(text.begin(), text.end()));
    r.SingleVal = 0;
    r.CurrVal = 0;
    r.WhenVal = 0;
    save("ours-plain.bin", WriteToBytes(r));
}

TEST(ComponentStream, WriterOutputIsStableAndReadBack) {
    TFixRoot r;
    r.Fill();
    std::vector<uint8_t> bytes = WriteToBytes(r);
    // The committed stream is what Free Pascal read (ours-root-fpc.bin is its rewrite of it).
    EXPECT_EQ(bytes, LoadFixture("ours-root.bin"));
    TFixRoot back;
    ReadFromBytes(bytes, back);
    ExpectFilled(back);
}

TEST(ComponentStream, FreePascalStreamsAreRead) {
    struct Case {
        const char* file;
        bool binary;
        bool definedFloats;
        double currency;
    } cases[] = {
        {"fpc-root.bin", true, true, 12.3456},         // written by its TWriter
        {"fpc-root.txt", false, false, 0},             // its text form, converted by us
        // Our stream read by its TReader and written again. Its 3.2.2 reader takes a currency's
        // count of 1/10000 for whole units (its own writer writes the count, as we do).
        {"ours-root-fpc.bin", true, true, 123456},
        {"ours-root-text-fpc.bin", true, true, 12.3456},  // our text form converted by its parser
        {"ours-plain-fpc.txt", false, false, 0},          // our stream as its text form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = LoadFixture(c.file);
        if (!c.binary)
            bytes = ObjectTextToBinary(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        TFixRoot r;
        ReadFromBytes(bytes, r);
        ExpectFilled(r, c.definedFloats, c.currency);
    }
}

TEST(ComponentStream, FreePascalExtendedFloats) {
    // Written by Free Pascal from its native 80-bit extended type: the edge values of doubles,
    // a NaN, infinities, and extended values beyond a double's precision and range.
    std::vector<uint8_t> bytes = LoadFixture("fpc-floats.bin");
    TFixFloats f;
    ReadFromBytes(bytes, f);
    EXPECT_EQ(f.Third, 1.0 / 3);
    EXPECT_EQ(f.Denormal, 4.9406564584124654e-324);
    EXPECT_EQ(f.Max, 1.7976931348623157e308);
    EXPECT_EQ(f.MinDouble, 2.2250738585072014e-308);
    EXPECT_EQ(f.Inf, HUGE_VAL);
    EXPECT_EQ(f.NegInf, -HUGE_VAL);
    EXPECT_TRUE(std::isnan(f.NaN));
    if constexpr (std::numeric_limits<long double>::digits == 64) {
        EXPECT_EQ(f.ExtThird, 1.0L / 3);
        EXPECT_EQ(f.ExtHuge, 1e4000L);
        EXPECT_EQ(f.ExtTiny, 1e-4940L);
        // Written again by us, byte for byte what Free Pascal wrote.
        EXPECT_EQ(WriteToBytes(f), bytes);
    }
}

TEST(ComponentStream, FreePascalTag21IsNotOurs) {
    // Free Pascal writes a UnicodeString with tag 21 (Int32 count, UTF-16); ours is an 8-byte
    // double there, so the text property refuses the value instead of taking garbage.
    TFixUni u;
    try {
        ReadFromBytes(LoadFixture("fpc-uni.bin"), u);
        FAIL() << "tag 21 was taken for a text";
    } catch (const EReadError& e) {
        EXPECT_NE(e.Message().find("Uni"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("vaDouble"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(u.Uni, "");
}

TEST(ComponentStream, EveryValueTagRoundTrips) {
    struct Case {
        const char* what;
        std::function<void(TWriter&)> write;
        TValueType tag;
        std::function<void(TReader&)> readAndCheck;
    };
    TTypeInfo& setType = SetTypeInfo<TFixOption>();
    const std::string utf8 = "caf\xC3\xA9 au lait";   // 13 bytes, 12 units: UTF-8 form
    const std::string cjk = "\xE5\x9C\xB0\xE5\x9B\xBE";  // 6 bytes, 2 units: UTF-16 form
    const std::string lng(300, 'x');
    const uint8_t blob[] = {0, 1, 2, 255};
    std::vector<Case> cases = {
        {"int8", [](TWriter& w) { w.WriteInteger(-128); }, TValueType::vaInt8,
         [](TReader& r) { EXPECT_EQ(r.ReadInteger(), -128); }},
        {"int16", [](TWriter& w) { w.WriteInteger(32767); }, TValueType::vaInt16,
         [](TReader& r) { EXPECT_EQ(r.ReadInteger(), 32767); }},
        {"int32", [](TWriter& w) { w.WriteInteger(INT32_MIN); }, TValueType::vaInt32,
         [](TReader& r) { EXPECT_EQ(r.ReadInteger(), INT32_MIN); }},
        {"int64", [](TWriter& w) { w.WriteInteger(INT64_MIN); }, TValueType::vaInt64,
         [](TReader& r) { EXPECT_EQ(r.ReadInteger(), INT64_MIN); }},
        {"extended", [](TWriter& w) { w.WriteFloat(0.1); }, TValueType::vaExtended,
         [](TReader& r) { EXPECT_EQ(static_cast<double>(r.ReadFloat()), 0.1); }},
        {"double", [](TWriter& w) { w.WriteDouble(-3.75e100); }, TValueType::vaDouble,
         [](TReader& r) { EXPECT_EQ(static_cast<double>(r.ReadFloat()), -3.75e100); }},
        {"single", [](TWriter& w) { w.WriteSingle(0.5f); }, TValueType::vaSingle,
         [](TReader& r) { EXPECT_EQ(static_cast<float>(r.ReadFloat()), 0.5f); }},
        {"currency", [](TWriter& w) { w.WriteCurrency(-7.0001); }, TValueType::vaCurrency,
         [](TReader& r) { EXPECT_DOUBLE_EQ(static_cast<double>(r.ReadFloat()), -7.0001); }},
        {"date", [](TWriter& w) { w.WriteDate(45000.75); }, TValueType::vaDate,
         [](TReader& r) { EXPECT_EQ(r.ReadDate(), 45000.75); }},
        {"ascii", [](TWriter& w) { w.WriteString("plain"); }, TValueType::vaString,
         [](TReader& r) { EXPECT_EQ(r.ReadString(), "plain"); }},
        {"empty", [](TWriter& w) { w.WriteString(""); }, TValueType::vaString,
         [](TReader& r) { EXPECT_EQ(r.ReadString(), ""); }},
        {"long ascii", [](TWriter& w) { w.WriteString(std::string(300, 'x')); }, TValueType::vaLString,
         [&](TReader& r) { EXPECT_EQ(r.ReadString(), lng); }},
        {"utf8", [&](TWriter& w) { w.WriteString(utf8); }, TValueType::vaUTF8String,
         [&](TReader& r) { EXPECT_EQ(r.ReadString(), utf8); }},
        {"utf16", [&](TWriter& w) { w.WriteString(cjk); }, TValueType::vaWString,
         [&](TReader& r) { EXPECT_EQ(r.ReadString(), cjk); }},
        {"ident", [](TWriter& w) { w.WriteIdent("clBlack"); }, TValueType::vaIdent,
         [](TReader& r) { EXPECT_EQ(r.ReadIdent(), "clBlack"); }},
        {"false", [](TWriter& w) { w.WriteBoolean(false); }, TValueType::vaFalse,
         [](TReader& r) { EXPECT_FALSE(r.ReadBoolean()); }},
        {"true", [](TWriter& w) { w.WriteBoolean(true); }, TValueType::vaTrue,
         [](TReader& r) { EXPECT_TRUE(r.ReadBoolean()); }},
        {"nil", [](TWriter& w) { w.WriteIdent("nil"); }, TValueType::vaNil,
         [](TReader& r) { EXPECT_EQ(r.ReadIdent(), "nil"); }},
        {"null", [](TWriter& w) { w.WriteIdent("Null"); }, TValueType::vaNull,
         [](TReader& r) { EXPECT_EQ(r.ReadIdent(), "Null"); }},
        {"binary", [&](TWriter& w) { w.WriteBinary(blob, 4); }, TValueType::vaBinary,
         [](TReader& r) { EXPECT_EQ(r.ReadBinary(), (std::vector<uint8_t>{0, 1, 2, 255})); }},
        {"set", [&](TWriter& w) { w.WriteSet(setType, 0b1010); }, TValueType::vaSet,
         [](TReader& r) { EXPECT_EQ(r.ReadSetNames(), (std::vector<std::string>{"foItalic", "foStrike"})); }},
        {"list",
         [](TWriter& w) {
             w.WriteListBegin();
             w.WriteInteger(1);
             w.WriteString("a");
             w.WriteListEnd();
         },
         TValueType::vaList,
         [](TReader& r) {
             r.ReadListBegin();
             EXPECT_EQ(r.ReadInteger(), 1);
             EXPECT_EQ(r.ReadString(), "a");
             EXPECT_TRUE(r.EndOfList());
             r.ReadListEnd();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBytesStream s;
        TWriter w(s);
        c.write(w);
        w.WriteInteger(42);  // a sentinel: the value read consumed exactly its own bytes
        s.SetPosition(0);
        TReader r(s);
        EXPECT_EQ(r.NextValue(), c.tag);
        c.readAndCheck(r);
        EXPECT_EQ(r.ReadInteger(), 42);
        // SkipValue agrees with the reader on the value's length.
        s.SetPosition(0);
        TReader skipper(s);
        skipper.SkipValue();
        EXPECT_EQ(skipper.ReadInteger(), 42);
    }
}

TEST(ComponentStream, ExtendedFloatBytes) {
    struct Case {
        long double value;
        uint8_t bytes[10];
    } cases[] = {
        {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {2.5L, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0x40}},
        {-0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {HUGE_VALL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
        {-HUGE_VALL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
        // The smallest denormal extended: 2^-16445.
        {std::ldexp(1.0L, -16445), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t b[10];
        LongDoubleToExtended(c.value, b);
        EXPECT_EQ(std::vector<uint8_t>(b, b + 10), std::vector<uint8_t>(c.bytes, c.bytes + 10)) << (double)c.value;
        long double back = ExtendedToLongDouble(c.bytes);
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
    uint8_t nan[10];
    LongDoubleToExtended(std::nanl(""), nan);
    EXPECT_TRUE(std::isnan(ExtendedToLongDouble(nan)));
    for (double d : {0.1, -1e-310, 1.7976931348623157e308, 4.9e-324, 123456.789}) {
        uint8_t b[10];
        LongDoubleToExtended(d, b);
        EXPECT_EQ(static_cast<double>(ExtendedToLongDouble(b)), d);
    }
}

TEST(ComponentStream, WhatIsWrittenFollowsDefaultsAndStored) {
    TFixRoot r;  // all zero, empty, Off true
    std::string text = ObjectBinaryToText(WriteToBytes(r));
    // Ordinals without a declared default are always written; zero floats and 64-bit integers,
    // empty texts and empty string lists are not; a collection is written even when empty.
    for (const char* present : {"Small = 0", "Flag = False", "Off = True", "Kind = fkNone",
                                "Options = []", "Letter = #0", "Items = <>", "Sub.Count = 0"})
        EXPECT_NE(text.find(present), std::string::npos) << present << "\n" << text;
    for (const char* absent : {"Huge", "Ratio", "Text", "Lines", "Wide", "WhenVal", "Data", "Sub.Caption"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
}

TEST(ComponentStream, DefinedValuesOfNestedObjects) {
    struct Case {
        int hidden;
        std::vector<int32_t> values;
        std::vector<double> points;
        const char* text;
    } cases[] = {
        {3, {}, {}, "object TFixHolder\r\n  Name = 'h'\r\nend\r\n"},
        {11, {1, -1}, {0.5, -2.0},
         "object TFixHolder\r\n  Name = 'h'\r\n  Hidden = 11\r\n  ParameterValues.Data = {\r\n"
         "    01000000FFFFFFFF}\r\n  Points = (\r\n    0.5\r\n    -2.0)\r\nend\r\n"},
    };
    for (const auto& c : cases) {
        TFixHolder h;
        h.Name = "h";
        h.Hidden = c.hidden;
        h.GetParameterValues()->Values = c.values;
        h.Points = c.points;
        std::vector<uint8_t> bytes = WriteToBytes(h);
        EXPECT_EQ(ObjectBinaryToText(bytes), c.text);
        TFixHolder back;
        TFixSub linked;
        back.Link = &linked;
        ReadFromBytes(bytes, back);
        EXPECT_EQ(back.Hidden, c.hidden > 10 ? c.hidden : 0);
        EXPECT_EQ(back.GetParameterValues()->Values, c.values);
        EXPECT_EQ(back.Points, c.points);
        EXPECT_EQ(back.Link, &linked);  // absent from the stream: left alone
    }
    // "nil" clears an object property that has a setter.
    TFixHolder h;
    TFixSub linked;
    h.Link = &linked;
    ReadFromBytes(ObjectTextToBinary("object TFixHolder\r\n  Link = nil\r\nend\r\n"), h);
    EXPECT_EQ(h.Link, nullptr);
}

TEST(ComponentStream, ColoursGoAsTheirNames) {
    struct Case {
        uint32_t pen;
        int32_t fill;
        const char* text;
    } cases[] = {
        {0xFF00000F, 0x0000FF, "  Pen = clBtnFace\r\n  Fill = clRed\r\n"},
        {0x1FFFFFFF, -16777211, "  Pen = clNone\r\n  Fill = clWindow\r\n"},
        {0x030201, 0x123456, "  Pen = 197121\r\n  Fill = 1193046\r\n"},
        {0xFE000001, 0, "  Pen = -33554431\r\n  Fill = clBlack\r\n"},
    };
    for (const auto& c : cases) {
        TFixColors colors;
        colors.Pen = c.pen;
        colors.Fill = c.fill;
        std::vector<uint8_t> bytes = WriteToBytes(colors);
        EXPECT_EQ(ObjectBinaryToText(bytes), std::string("object TFixColors\r\n") + c.text + "end\r\n");
        TFixColors back;
        ReadFromBytes(bytes, back);
        EXPECT_EQ(back.Pen, c.pen);
        EXPECT_EQ(back.Fill, c.fill);
    }
    TFixColors bad;
    std::vector<std::string> errors;
    ReadFromBytes(ObjectTextToBinary("object TFixColors\r\n  Pen = clPlaid\r\nend\r\n"), bad, [&](const std::string& m) {
        errors.push_back(m);
        return true;
    });
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid property value: unknown constant clPlaid"});
}

TEST(ComponentStream, UnknownPropertiesAreSkipped) {
    std::vector<uint8_t> bytes = LoadFixture("fpc-root.bin");
    TFixPartial p;
    std::vector<std::string> errors;
    ReadFromBytes(bytes, p, [&](const std::string& msg) {
        errors.push_back(msg);
        return true;
    });
    EXPECT_EQ(p.Small, 5);
    EXPECT_EQ(p.Text, "It's a test");
    EXPECT_EQ(p.GetSub()->Caption, "nested");
    EXPECT_EQ(p.GetSub()->Count, 7);
    // Every other property of the stream was reported once and skipped by its tag.
    EXPECT_EQ(errors.size(), 19u);
    EXPECT_EQ(errors.front(), "Property Mid does not exist");

    TFixPartial strict;
    try {
        ReadFromBytes(bytes, strict);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Error reading TFixPartial.Mid: Property Mid does not exist");
    }
}

TEST(ComponentStream, RefusedValuesAreSkippedWhenHandled) {
    // Kind holds an unknown name, Sub.Count a text: both are property errors; the values after
    // them are still read.
    std::string text =
        "object TFixRoot\r\n  Kind = fkHexagon\r\n  Sub.Count = 'seven'\r\n  Sub.Nope.Deeper = 1\r\n"
        "  Mid = 9999999999\r\n  Small = 3\r\n  Big = 4294967295\r\n  Items = <\r\n    item\r\n      Value = 'x'\r\n      Name = 'kept'\r\n    end>\r\n"
        "  Ratio = 2\r\nend\r\n";
    TFixRoot r;
    std::vector<std::string> errors;
    ReadFromBytes(ObjectTextToBinary(text), r, [&](const std::string& m) {
        errors.push_back(m);
        return true;
    });
    EXPECT_EQ(r.Small, 3);
    EXPECT_EQ(r.Mid, 0);
    EXPECT_EQ(r.Big, -1);  // the bits of an unsigned 32-bit value
    EXPECT_EQ(r.Ratio, 2.0);  // integers are taken by float properties
    ASSERT_EQ(r.GetItems()->Count(), 1);
    EXPECT_EQ(r.GetItems()->GetItem(0)->Name, "kept");
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "Invalid property value: fkHexagon");
    EXPECT_EQ(errors[1], "Invalid property value: expected an integer, found vaString");
    EXPECT_EQ(errors[2], "Property Sub.Nope.Deeper does not exist");
    EXPECT_EQ(errors[3], "Invalid property value: 9999999999 is out of range");
    EXPECT_EQ(errors[4], "Invalid property value: expected an integer, found vaString");
}

TEST(ComponentStream, SetterErrorsArePropertyErrorsButAbortPasses) {
    TFixPicky p;
    std::vector<std::string> errors;
    auto collect = [&](const std::string& m) {
        errors.push_back(m);
        return true;
    };
    ReadFromBytes(ObjectTextToBinary("object TFixPicky\r\n  Level = -1\r\n  Other = 4\r\nend\r\n"), p, collect);
    EXPECT_EQ(p.Other, 4);
    EXPECT_EQ(errors, std::vector<std::string>{"level below zero"});
    EXPECT_THROW(ReadFromBytes(ObjectTextToBinary("object TFixPicky\r\n  Level = 99\r\nend\r\n"), p, collect),
                 EAbort);
}

TEST(ComponentStream, TruncatedStreamsRaiseAtEveryLength) {
    TFixRoot full;
    full.Fill();
    std::vector<uint8_t> bytes = WriteToBytes(full);
    for (size_t len = 0; len < bytes.size(); ++len) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
        TFixRoot r;
        try {
            // Even a reader that forgives every property error stops at a broken structure.
            ReadFromBytes(cut, r, [](const std::string&) { return true; });
            ADD_FAILURE() << "no error for " << len << " bytes";
        } catch (const EInvalidImage& e) {
            EXPECT_NE(e.Message().find("expected"), std::string::npos) << e.Message();
        }
    }
}

TEST(ComponentStream, CorruptStreamsRaiseReadErrors) {
    TFixRoot full;
    full.Fill();
    std::vector<uint8_t> bytes = WriteToBytes(full);
    int failures = 0;
    for (size_t pos = 0; pos < bytes.size(); ++pos)
        for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}, uint8_t{0x15}, uint8_t{0x01}}) {
            std::vector<uint8_t> bad = bytes;
            bad[pos] = v;
            TFixRoot r;
            try {
                ReadFromBytes(bad, r, [](const std::string&) { return true; });
            } catch (const EReadError&) {
                ++failures;
            }
        }
    EXPECT_GT(failures, 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"signature", {'T', 'P', 'F', '1', 0, 0, 0, 0}, "signature \"TPF0\" is missing"},
        {"unknown tag", {'T', 'P', 'F', '0', 1, 'T', 0, 1, 'X', 99}, "unknown value tag 99 at offset 9"},
        {"huge length",
         {'T', 'P', 'F', '0', 1, 'T', 0, 1, 'X', 12, 0xFF, 0xFF, 0xFF, 0x7F},
         "but only 0 are left"},
        {"negative length", {'T', 'P', 'F', '0', 1, 'T', 0, 1, 'X', 10, 0xFF, 0xFF, 0xFF, 0xFF}, "found -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFixRoot r;
        try {
            ReadFromBytes(c.bytes, r, [](const std::string&) { return true; });
            ADD_FAILURE();
        } catch (const EInvalidImage& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
    }

    // Deep nesting ends with an error, not with the stack.
    std::vector<uint8_t> deep = {'T', 'P', 'F', '0', 1, 'T', 0, 1, 'X'};
    deep.insert(deep.end(), 100000, 1);
    TFixRoot r;
    EXPECT_THROW(ReadFromBytes(deep, r, [](const std::string&) { return true; }), EInvalidImage);
    EXPECT_THROW(ObjectBinaryToText(deep), EInvalidImage);
}

TEST(ComponentStream, RandomDamageEndsInErrorsOnly) {
    // Several bytes changed at once, in the binary stream and in its text form: the reader and
    // the converters either succeed or raise one of our exceptions.
    TFixRoot full;
    full.Fill();
    const std::vector<uint8_t> bytes = WriteToBytes(full);
    const std::string text = ObjectBinaryToText(bytes);
    std::mt19937 rng(20261214);
    constexpr std::string_view kTextNoise = "()<>[]{}'#=.+-$ 0aZ\r\n";
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bad = bytes;
        std::string badText = text;
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
            badText[rng() % badText.size()] = kTextNoise[rng() % kTextNoise.size()];
        }
        TFixRoot r;
        try {
            ReadFromBytes(bad, r, [](const std::string&) { return true; });
        } catch (const Exception&) {
        }
        try {
            ObjectBinaryToText(bad);
        } catch (const Exception&) {
        }
        try {
            ObjectTextToBinary(badText);
        } catch (const Exception&) {
        }
    }
}

TEST(ComponentStream, FilerFlagsAndChildComponents) {
    // A text with filer flags (inherited, inline, child position) and child components, which
    // Free Pascal's parser turned into children-fpc.bin: ours makes the same bytes, writes the
    // same text back, and a reader takes the root's properties and passes over the children.
    std::vector<uint8_t> text = LoadFixture("children.txt");
    std::vector<uint8_t> fpc = LoadFixture("children-fpc.bin");
    std::string_view t(reinterpret_cast<const char*>(text.data()), text.size());
    EXPECT_EQ(ObjectTextToBinary(t), fpc);
    EXPECT_EQ(ObjectBinaryToText(fpc), t);
    TFixSub sub;
    std::vector<std::string> errors;
    ReadFromBytes(fpc, sub, [&](const std::string& m) {
        errors.push_back(m);
        return true;
    });
    EXPECT_EQ(sub.Caption, "Main");
    EXPECT_EQ(errors.size(), 6u);  // Tag, Ratio, Items, Flags, Data, Title
}

TEST(ComponentStream, TextFormRoundTrips) {
    TFixRoot r;
    r.Fill();
    std::vector<uint8_t> bytes = WriteToBytes(r);
    std::string text = ObjectBinaryToText(bytes);
    EXPECT_EQ(ObjectTextToBinary(text), bytes);
    EXPECT_EQ(text.substr(0, 17), "object TFixRoot\r\n");
    for (const char* line : {"  Text = 'It''s a test'\r\n", "  Wide = 'Stra'#223'e '#8364\r\n",
                             "  Options = [foBold, foUnderline]\r\n", "  SingleVal = 1.5s\r\n",
                             "  CurrVal = 12.3456c\r\n", "  WhenVal = 45000.25d\r\n", "  Tiny = -1.25e-300\r\n",
                             "  Lines.Strings = (\r\n    'first'\r\n    ''\r\n    'third line')\r\n",
                             "      Value = -300\r\n    end>\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The committed text is what Free Pascal's parser turned into ours-root-text-fpc.bin.
    std::vector<uint8_t> committed = LoadFixture("ours-root.txt");
    EXPECT_EQ(text, std::string(committed.begin(), committed.end()));

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"object T\r\n  A = 'open\r\nend\r\n", "Line 2: unterminated text"},
        {"object T\r\n  A = \r\n)\r\nend\r\n", "Line 3: expected a value, found \")\""},
        {"object T\r\n  A = {0G}\r\nend\r\n", "Line 2: invalid binary data"},
        {"object T\r\n  A = 99999999999999999999\r\nend\r\n", "Line 2: integer out of range"},
        {"thing T\r\nend\r\n", "Line 1: expected \"object\""},
        {"object T\r\n  A = 1\r\n", "expected a property name, found the end of the text"},
    };
    for (const auto& b : bad) {
        try {
            ObjectTextToBinary(b.text);
            ADD_FAILURE() << b.text;
        } catch (const EParserError& e) {
            EXPECT_NE(e.Message().find(b.message), std::string::npos) << e.Message();
        }
    }
}

}  // namespace component_stream_test
}  // namespace tarvik
