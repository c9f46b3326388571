// The JSON reader against its error table, against Python's json module (fixtures made by
// tests/fixtures/core/json/make-json-fixtures.py) and on a corpus of real documents.
#include "core/JSONObject.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace tarvik;

namespace {

const std::string kDir = FixturePath("core/json/");

// Two lower-case digits per byte, high half first: the byte 0xC3 becomes "c3".
std::string Hex(const Byte* p, int32_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int32_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// The typed dump that the fixture script writes from Python's reading.
std::string Dump(const TJSONObject& n) {
    int32_t len;
    switch (n.JSONType) {
        case TJSONObject::jtKeyword:
            // Null, true and false share one JSON type: null is recognised by its storage, and the
            // other two by the value 1 or not 1.
            if (n.JSONValue.StorageType == stNull) return "n";
            return n.JSONValue.IntVal == 1 ? "t" : "f";
        case TJSONObject::jtNumber:
            if (n.JSONValue.StorageType == stInt64) return "i" + std::to_string(n.JSONValue.IntVal);
            {
                Byte bits[8];
                // Dumps the raw bytes of the double in memory order, so the comparison is exact to
                // the bit. On a little-endian machine 1.0 gives 000000000000f03f, the order the
                // fixtures need.
                std::memcpy(bits, &n.JSONValue.FloatVal, 8);
                return "d" + Hex(bits, 8);
            }
        case TJSONObject::jtString: {
            const Byte* p = n.JSONValue.GetData(len);
            // Hex needs no escaping, and the semicolon marks the end of the string in the dump.
            return "s" + Hex(p, len) + ";";
        }
        case TJSONObject::jtArray: {
            std::string s = "[";
            for (size_t i = 0; i < n.Members.size(); ++i) s += (i ? "," : "") + Dump(n.Members[i]);
            return s + "]";
        }
        case TJSONObject::jtObject: {
            std::string s = "{";
            // Members are written in document order, so a reader that reordered them would fail
            // the comparison.
            for (size_t i = 0; i < n.Members.size(); ++i) {
                const Byte* p = n.Members[i].JSONName.GetData(len);
                s += (i ? "," : "") + Hex(p, len) + ":" + Dump(n.Members[i]);
            }
            return s + "}";
        }
        default:
            return "?";
    }
}

std::string Unescape(const std::string& line) {
    std::string s;
    for (size_t i = 0; i < line.size(); ++i) {
        // A backslash at the very end of the line has nothing to escape and is kept as it is.
        if (line[i] != '\\' || i + 1 == line.size()) {
            s.push_back(line[i]);
            continue;
        }
        const char c = line[++i];
        // Besides t, r and n, a backslash stands for the character after it, so two backslashes
        // give one.
        s.push_back(c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c);
    }
    return s;
}

// Returns the message of the EJSONError, or kNothingRaised when the text is accepted, which lets a
// table hold both outcomes.
std::string ParseError(const std::string& text) {
    return RaisedMessage<EJSONError>([&] { TJSONObject::Create(text, true); });
}

}  // namespace

TEST(JSONParser, AgreesWithPythonOnValidTexts) {
    // Binary mode keeps the bytes of the fixture as they are, without line-end translation.
    std::ifstream in(kDir + "valid-cases.txt", std::ios::binary);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        // The first tab separates text from dump, so a tab inside the text has to be written as \t
        // in the fixture.
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string text = Unescape(line.substr(0, tab));
        const std::string expected = line.substr(tab + 1);
        TJSONObject doc;
        ASSERT_NO_THROW(doc = TJSONObject::Create(text, true)) << text;
        EXPECT_EQ(Dump(doc), expected) << text;
        // What the writer makes of it reads back the same; infinities (1e400) are written
        // as null by design.
        const std::string written = doc.GetJSON();
        // Infinity ends in the bytes f0 7f, or f0 ff when negative, in the dump's little-endian
        // order. The whole output must be null, so these cases hold the number alone, and they are
        // not counted below.
        if (expected.find("f07f") != std::string::npos || expected.find("f0ff") != std::string::npos) {
            EXPECT_EQ(written, "null");
            continue;
        }
        EXPECT_TRUE(TJSONObject::Create(written, true).IsSameAs(doc)) << text << " -> " << written;
        ++cases;
    }
    // A missing fixture file would skip the loop without any failure; the count turns that into
    // one.
    EXPECT_GT(cases, 50);
}

TEST(JSONParser, CorpusAgreesWithPythonAndRoundTrips) {
    for (const char* name : {"rivers.geojson", "tms_NZTM2000.json", "gdalmdiminfo_output.schema.json", "v142_CL.json",
                             "synopsis.json"}) {
        SCOPED_TRACE(name);
        const std::string text = FileText(kDir + "corpus/" + name);
        ASSERT_FALSE(text.empty());
        // Read with false, strings may point into text, so text has to live as long as doc.
        const TJSONObject doc = TJSONObject::Create(text, false);
        EXPECT_EQ(Dump(doc), FileText(kDir + "corpus/" + std::string(name) + ".dump"));
        // parse -> write -> parse gives the same tree, and writing again the same text.
        for (TJSONOptions options : {TJSONOptions(0), JSONOptionBit(joHumanReadable)}) {
            const std::string once = doc.GetJSON(options);
            const TJSONObject again = TJSONObject::Create(once, true);
            EXPECT_TRUE(again.IsSameAs(doc));
            // Compared with the first output rather than the source text, whose spacing and number
            // forms the writer need not repeat.
            EXPECT_EQ(again.GetJSON(options), once);
        }
    }
}

// Positions count from 0. Some messages name the offending byte itself, as with x at position 0,
// others the place just after it, as with 01 at position 2. An unexpected end at the end of the
// text gives its length: "[1" ends at 2.
TEST(JSONParser, ErrorMessagesWithBytePositions) {
    struct Case {
        const char* text;
        std::string message;
    } cases[] = {
        {"[1,]", "Array item expected at position 3"},
        {"[1,,2]", "Array item expected at position 3"},
        {"{1:2}", "Unquoted JSON name expected at position 1"},
        {"{\"a\" 1}", "Expected : at position 6"},
        {"{a 1}", "Expected : at position 4"},
        {"01", "Invalid JSON number at position 2"},
        {"-x", "Invalid JSON number at position 2"},
        {"[1.x]", "Invalid JSON number at position 4"},
        {"1e+", "Unexpected end of JSON at position 3"},
        {"[1e]", "Invalid JSON number at position 4"},
        {"-", "Unexpected end of JSON at position 1"},
        {"1.", "Unexpected end of JSON at position 2"},
        {"{\"a\"", "Unexpected end of JSON at position 4"},
        {"{\"a\":1", "Unexpected end of JSON at position 6"},
        {"[1", "Unexpected end of JSON at position 2"},
        {"[1 2]", "Unexpected end of JSON at position 3"},
        {"\"abc", "Unexpected end of JSON at position 4"},
        {"\"a\\", "Unexpected end of JSON at position 3"},
        {"tru", "Unexpected end of JSON at position 3"},
        {"trux", "JSON null, true or false expected at position 4"},
        {"nulL", "JSON null, true or false expected at position 4"},
        {"true 1", "JSON null, true or false expected at position 5"},
        {"[true x]", "JSON null, true or false expected at position 6"},
        {"x", "Invalid character x at position 0"},
        {"[ ]]", kNothingRaised},
        {"{\"a\":1 x}", "Invalid character x at position 7 (expected , or } or ])"},
        {"{\"a\":1\tx}", "Invalid character x at position 7 (expected , or } or ])"},
        {"{\"a\":1]", "Unexpected end of JSON at position 6"},
        {"\"\\x\"", "Invalid character x at position 3"},
        {"\"\\u12G4\"", "Invalid character G at position 6"},
        {"\"\\u12", "Unexpected end of JSON at position 5"},
        {"[\x01]", "Invalid character #0001 at position 1"},
        {"[\"a\",\n@]", "Invalid character @ at position 6"},
    };
    // The one accepted text, "[ ]]", has its extra bracket after the outermost value, where
    // reading has already stopped.
    for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.message) << c.text;
}

TEST(JSONParser, PositionsAreAbsoluteWithABaseIndex) {
    const std::string text = "[1,]";
    try {
        // The last argument is added to the reported position: the closing bracket at byte 3
        // becomes 103.
        TJSONObject::Create(text.data(), int32_t(text.size()), false, 100);
        FAIL();
    } catch (const EJSONError& e) {
        EXPECT_EQ(e.Message(), "Array item expected at position 103");
    }
}

TEST(JSONParser, DeepNestingIsAClearErrorNotACrash) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    // The bracket at index 1000 is the 1001st and the first one over the limit.
    EXPECT_EQ(ParseError(deep), "JSON nested deeper than 1000 levels at position 1000");
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    // Each level takes five bytes, so the 1001st brace stands at 1000 * 5 = 5000.
    EXPECT_EQ(ParseError(objects), "JSON nested deeper than 1000 levels at position 5000");
    // Exactly at the limit is still read.
    std::string limit = std::string(1000, '[') + std::string(1000, ']');
    const TJSONObject doc = TJSONObject::Create(limit, false);
    EXPECT_EQ(doc.GetJSON(), limit);
}

TEST(JSONParser, DefinedResultsForEdgeLiterals) {
    // Beyond 64 bits: the nearest double.
    TJSONObject big = TJSONObject::Create("[18446744073709551616,-99999999999999999999]", false);
    EXPECT_EQ(big.Members[0].JSONValue.StorageType, stDouble);
    // The first number is 2 to the power 64, which a double holds exactly. The second is one short
    // of 1e20, where neighbouring doubles lie 16384 apart, so it rounds to 1e20.
    EXPECT_EQ(big.Members[0].JSONValue.FloatVal, 18446744073709551616.0);
    EXPECT_EQ(big.Members[1].JSONValue.FloatVal, -1e20);
    // Unpaired surrogates become U+FFFD; a pair split by other text is two unpaired halves.
    struct Case {
        const char* text;
        // Some expected strings are written in two pieces because a hex escape takes in all the
        // hex digits that follow, so a b or A right after \xBD would become part of it.
        const char* utf8;
    } cases[] = {
        {R"("\ud800")", "\xEF\xBF\xBD"},
        {R"("a\udc00b")", "a\xEF\xBF\xBD" "b"},
        {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
        {R"("\ud800x\udc00")", "\xEF\xBF\xBD" "x\xEF\xBF\xBD"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
    };
    // The last case is a proper pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes in
    // UTF-8.
    for (const Case& c : cases) {
        const TJSONObject s = TJSONObject::Create(c.text, true);
        EXPECT_EQ(s.JSONValue.GetUTF8Text(), c.utf8) << c.text;
    }
}

TEST(JSONParser, LenientFormsAndDocumentState) {
    // Bare names and a comma before the closing brace.
    TJSONObject doc = TJSONObject::Create("{a:1, _x1 : 2,}", true);
    EXPECT_EQ(doc.GetInteger("a"), 1);
    EXPECT_EQ(doc.GetInteger("_x1"), 2);
    EXPECT_EQ(doc.GetJSON(), R"({"a":1,"_x1":2})");
    // A repeated name: first position, last value.
    EXPECT_EQ(TJSONObject::Create(R"({"b":1,"a":2,"b":3})", true).GetJSON(), R"({"b":3,"a":2})");
    // Names that read as the same number are still different names.
    EXPECT_EQ(TJSONObject::Create(R"({"1":1,"01":2,"1.0":3})", true).MemberCount(), 3);
    // Text after the outermost value is left alone; EndPtr shows where reading stopped.
    const std::string text = "{\"a\":1}  tail";
    const TJSONObject head = TJSONObject::Create(text, false);
    // The object takes 7 bytes and the two spaces after it are skipped as well, so reading stops
    // at 9 with the four bytes of "tail" remaining.
    EXPECT_EQ(head.EndPtr - reinterpret_cast<const Byte*>(text.data()), 9);
    EXPECT_EQ(head.Remaining, 4);
    // Empty text: nothing parsed.
    TJSONObject empty = TJSONObject::Create("", false);
    EXPECT_EQ(empty.JSONType, TJSONObject::jtUnknown);
    EXPECT_TRUE(empty.IsEmpty());
    // Strings without escapes point into the text; with escapes they own their bytes.
    const std::string src = R"(["plain text here","esc\naped text"])";
    const TJSONObject strs = TJSONObject::Create(src, false);
    EXPECT_EQ(strs.Members[0].JSONValue.StorageType, stPointerUTF8);
    EXPECT_EQ(strs.Members[1].JSONValue.StorageType, stBytesUTF8);
}

TEST(JSONParser, CopiedNodesOutliveTheirText) {
    TJSONObject copy;
    {
        std::string text = R"({"name":"a long enough value","list":["another long string"]})";
        const TJSONObject doc = TJSONObject::Create(text, false);
        // The copy is made while the text is still intact, and from here on it must not depend on
        // it.
        copy = doc;
        // Overwrites the text at the same length, so a copy that still pointed into it would most
        // likely read a run of x instead of its value.
        text.assign(text.size(), 'x');
    }
    EXPECT_EQ(copy.GetString("name"), "a long enough value");
    EXPECT_EQ(copy.GetJSON(), R"({"name":"a long enough value","list":["another long string"]})");
}
