// SHA-1 and Base64 against the coreutils tools (sha1sum, base64) on random inputs from empty to
// several megabytes, with every length around the 55/56/64-byte padding edges of SHA-1 and the
// 1/2/3-byte tails of Base64.
#include "core/Base64.h"
#include "core/SHA1.h"

#include "TempFolderTest.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tarvik;

namespace digest_test {

std::string Hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string Sha1Hex(const std::string& data) {
    TSHA1Context ctx;
    TSHA1Digest d;
    SHA1Digest(ctx, data.data(), data.size(), d);
    return Hex(d, 20);
}

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
    return out;
}

std::vector<size_t> Lengths() {
    std::vector<size_t> v;
    for (size_t n = 0; n <= 130; ++n) v.push_back(n);
    for (size_t n : {183u, 191u, 192u, 193u, 1000u, 4095u, 4096u, 4097u, 65536u + 55})
        v.push_back(n);
    v.push_back(1024 * 1024 + 1);
    v.push_back(3 * 1024 * 1024 + 2);
    return v;
}

class DigestToolsTest : public core_test::TTempFolderTest {
protected:
    DigestToolsTest() : TTempFolderTest("tarvik-digest", "data") {}

    void SetUp() override {
        TTempFolderTest::SetUp();
        std::mt19937_64 rng(20261214);
        for (size_t n : Lengths()) {
            std::string data(n, '\0');
            for (char& c : data) c = char(rng());
            const std::string name = Format("%.8d", int(n));
            Make(data, name);
            Inputs[name] = std::move(data);
        }
    }

    // "<tool output> <file>" lines of one tool run over every input file.
    std::map<std::string, std::string> ToolLines(const std::string& perFile) {
        const std::string out =
            RunCommand("cd '" + Dir + "' && for f in " + Base64Files + "; do printf '%s ' \"$f\"; " + perFile + " \"$f\"; echo; done");
        std::map<std::string, std::string> lines;
        std::istringstream in(out);
        std::string name, value;
        while (in >> name) {
            std::getline(in, value);
            lines[name] = Trim(value);
        }
        return lines;
    }

    std::map<std::string, std::string> Inputs;
    // Base64 has three tails (none, one or two bytes left): a few lengths of each and the
    // large inputs are enough, and keep the run to a few dozen tool starts.
    const std::string Base64Files = "0000000? 0000001? 0000006? 0000012? 00000183 0000409? 01* 03*";
};

TEST_F(DigestToolsTest, SHA1EqualsSha1sumOneShotAndStreamed) {
    // One run over all files: "<digest>  <name>" lines.
    std::map<std::string, std::string> tool;
    std::istringstream lines(RunCommand("cd '" + Dir + "' && sha1sum *"));
    for (std::string digest, name; lines >> digest >> name;) tool[name] = digest;
    ASSERT_EQ(tool.size(), Inputs.size());
    std::mt19937 rng(7);
    for (const auto& [name, data] : Inputs) {
        const std::string& expected = tool[name];
        EXPECT_EQ(Sha1Hex(data), expected) << name;
        // The same bytes in random pieces, some empty, some null.
        TSHA1Context ctx;
        SHA1Init(ctx);
        SHA1Update(ctx, nullptr, 5);
        size_t at = 0;
        while (at < data.size()) {
            const size_t piece = std::min<size_t>(data.size() - at, rng() % 150);
            SHA1Update(ctx, data.data() + at, piece);
            at += piece;
        }
        TSHA1Digest d;
        SHA1Final(ctx, d);
        EXPECT_EQ(Hex(d, 20), expected) << name << " streamed";
        // Final resets the context: it is ready for the next digest.
        SHA1Final(ctx, d);
        EXPECT_EQ(Hex(d, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    }
}

TEST_F(DigestToolsTest, Base64EqualsCoreutilsAndDecodesItsWrappedOutput) {
    auto tool = ToolLines("base64 -w0 <");
    ASSERT_GE(tool.size(), 40u);
    for (const auto& [name, expected] : tool) {
        const std::string& data = Inputs[name];
        const std::string text = Base64Encode(data.data(), data.size());
        EXPECT_EQ(text.size(), Base64EncodedLength(data.size()));
        EXPECT_EQ(text, expected) << name;
        const std::vector<Byte> back = Base64Decode(text);
        EXPECT_EQ(std::string(back.begin(), back.end()), data) << name;
    }
    // The tool's default output breaks lines every 76 characters.
    for (const char* name : {"00000057", "00000130", "01048577"}) {
        const std::string wrapped = RunCommand("base64 '" + Path(name) + "'");
        ASSERT_NE(wrapped.find('\n'), std::string::npos);
        const std::vector<Byte> back = Base64Decode(wrapped);
        EXPECT_EQ(std::string(back.begin(), back.end()), Inputs[name]) << name;
    }
}

TEST(DigestTest, KnownVectors) {
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Base64Encode("Man", 3), "TWFu");
    EXPECT_EQ(Base64Encode("Ma", 2), "TWE=");
    EXPECT_EQ(Base64Encode("M", 1), "TQ==");
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Base64Encode("", 0, buf), 0u);
    EXPECT_EQ(buf[0], 'x');
}

TEST(Base64Test, MalformedTextRaisesWithTheOffendingOffset) {
    struct TCase {
        const char* Text;
        int Offset;
    };
    const TCase cases[] = {
        {"TWF", 3},        // ends inside a group
        {"T", 1},          // one character cannot make a byte
        {"TWFu\nT", 6},    // ends inside the second group
        {"TW=u", 3},       // padding must close the group
        {"T===", 1},       // padding in the second place
        {"=WFu", 0},       // padding in the first place
        {"TWE=TWFu", 4},   // padding ends the text
        {"TWE= ", 4},      // blanks are not line breaks
        {"TW u", 2},       // blank inside a group
        {"TWF\xC3\xA9", 3},  // bytes outside the alphabet
        {"TWFu-_==", 4},   // the URL alphabet is another encoding
        {"TWFu-_", 6},     // ... and this text ends inside a group first
    };
    for (const TCase& c : cases) {
        try {
            Base64Decode(c.Text);
            ADD_FAILURE() << c.Text << " decoded";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), Format("Invalid Base64 text at offset %d", c.Offset)) << c.Text;
        }
        std::vector<Byte> bytes{1, 2};
        EXPECT_FALSE(TryBase64Decode(c.Text, bytes)) << c.Text;
        EXPECT_TRUE(bytes.empty());
    }
    // Line breaks anywhere are skipped, also after the padding.
    const std::vector<Byte> ok = Base64Decode("\r\nTW\nFu\r\nTW\nE=\n\n");
    EXPECT_EQ(std::string(ok.begin(), ok.end()), "ManMa");
    EXPECT_TRUE(Base64Decode("").empty());
    EXPECT_TRUE(Base64Decode("\n").empty());
}

// A text cut at every length, from a buffer with nothing readable after it, is either
// decoded or refused; the decoder reads only inside the text (checked under ASan).
TEST(Base64Test, EveryPrefixOfAValidTextIsHandledInBounds) {
    const std::string full = Base64Encode("any carnal pleasure.", 20);
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::vector<char> exact(full.begin(), full.begin() + std::ptrdiff_t(n));
        std::vector<Byte> out;
        const bool ok = TryBase64Decode(std::string_view(exact.data(), exact.size()), out);
        EXPECT_EQ(ok, n % 4 == 0) << n;
    }
}

}  // namespace digest_test
