#include "core/TextStreams.h"

#include "platform/rtl/Collections.h"

#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvik;

namespace textstreams_test {

class TextStreamsTest : public core_test::TTempFolderTest {
protected:
    TextStreamsTest() : TTempFolderTest("tarvik-text", "t.txt") {}
};

// Every line-end form, with the line end placed on and around the 8000-byte block edge.
TEST_F(TextStreamsTest, LineEndsAcrossTheBlockEdge) {
    const char* ends[] = {"\r", "\n", "\r\n", "\n\r"};
    for (const char* end : ends) {
        for (int first = 7990; first <= 8002; ++first) {
            SCOPED_TRACE(std::string("end ") + (end[0] == '\r' ? "CR" : "LF") + std::to_string(strlen(end)) +
                         " first line " + std::to_string(first));
            const std::string a(size_t(first), 'a');
            const std::string content = a + end + "second" + end + end + "fourth" + end;
            TTextReadStream r(Make(content));
            std::vector<std::string> lines;
            std::vector<int> numbers;
            while (!r.Eof()) {
                numbers.push_back(r.LineNumber());
                lines.push_back(r.ReadLine());
                r.NextLine();
            }
            EXPECT_EQ(lines, (std::vector<std::string>{a, "second", "", "fourth"}));
            EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
            EXPECT_EQ(r.LineNumber(), 5);
        }
    }
    // CR CR is one line end followed by an empty line; LF LF likewise.
    TTextReadStream r(Make("x\r\ry\n\nz"));
    std::vector<std::string> lines;
    while (!r.Eof()) {
        lines.push_back(r.ReadLine());
        r.NextLine();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"x", "", "y", "", "z"}));
}

TEST_F(TextStreamsTest, ReadingPrimitives) {
    {
        TTextReadStream r(Make("a\r\nb"));
        EXPECT_EQ(r.ReadLine(), "a");
        r.NextLine();
        EXPECT_EQ(r.LineNumber(), 2);
        EXPECT_EQ(r.ReadLine(), "b");
        r.NextLine();
        EXPECT_EQ(r.LineNumber(), 2);  // no line end was consumed
        EXPECT_TRUE(r.Eof());
        EXPECT_EQ(r.ReadLine(), "");
        EXPECT_EQ(r.ReadWord(), "");
    }
    {
        TTextReadStream r(Make("\xc3\xa9\n"));
        EXPECT_EQ(r.ReadLine(), "\xc3\xa9");
        r.Reset();
        // Byte-wise characters: codes 195 and 169, each written as UTF-8.
        EXPECT_EQ(r.ReadString(2), "\xc3\x83\xc2\xa9");
        EXPECT_EQ(r.ReadString(5), "");  // stops before the line end
    }
    {
        TTextReadStream r(Make("  12.5 7\r\n"));
        EXPECT_EQ(r.ReadWord(), "12.5");
        EXPECT_EQ(r.ReadWord(), "7");
        EXPECT_EQ(r.ReadWord(), "");
        EXPECT_EQ(r.Position(), 8);
    }
    {
        TTextReadStream r(Make("*name, 45\r\nlast"));
        char encountered = '?';
        EXPECT_EQ(r.ReadToken(", ", true, encountered), "*name");
        EXPECT_EQ(encountered, ',');
        EXPECT_EQ(r.ReadToken(", ", true, encountered), "45");
        EXPECT_EQ(encountered, '\r');
        r.NextLine();
        encountered = '?';
        EXPECT_EQ(r.ReadToken(", ", true, encountered), "last");  // whole, at the end of the file
        EXPECT_EQ(encountered, '?');
    }
    {
        // Without ToEOL a line end belongs to the token.
        TTextReadStream r(Make("a\nb;c"));
        char encountered = 0;
        EXPECT_EQ(r.ReadToken(";", false, encountered), "a\nb");
        EXPECT_EQ(encountered, ';');
    }
    {
        TTextReadStream r(Make("abcdef\n"));
        EXPECT_EQ(r.ReadString(4), "abcd");
        r.SkipChars("xe");
        EXPECT_EQ(r.ReadString(4), "f");
        r.SetPosition(2);
        EXPECT_EQ(r.ReadLine(), "cdef");
    }
    {
        TTextReadStream r(Make(""));
        EXPECT_TRUE(r.Eof());
    }
    EXPECT_THROW(TTextReadStream(Dir + "/missing.txt"), EFOpenError);
}

TEST_F(TextStreamsTest, RepeatLine) {
    // A line that starts in the previous block.
    const std::string head(7990, 'h');
    const std::string content = head + "\nword1 word2 and a long tail" + std::string(50, 't') + "\nnext";
    TTextReadStream r(Make(content));
    r.NextLine();
    const int64_t lineStart = r.Position();
    EXPECT_EQ(lineStart, 7991);
    for (int i = 0; i < 4; ++i) r.ReadWord();  // well into the next block
    EXPECT_GT(r.Position(), 8000);
    r.RepeatLine();
    EXPECT_EQ(r.Position(), lineStart);
    EXPECT_EQ(r.ReadWord(), "word1");
    // After NextLine it stays at the start of the new line; after ReadLine it moves past the
    // unread line end.
    r.NextLine();
    const int64_t next = r.Position();
    r.RepeatLine();
    EXPECT_EQ(r.Position(), next);
    r.Reset();
    r.ReadLine();
    r.RepeatLine();
    EXPECT_EQ(r.Position(), 7991);
    // A first line several blocks long goes back to the start of the file.
    const std::string huge(20000, 'q');
    TTextReadStream h(Make(huge + " end\n", "huge.txt"));
    EXPECT_EQ(h.ReadWord(), huge);
    h.RepeatLine();
    EXPECT_EQ(h.Position(), 0);
}

TEST_F(TextStreamsTest, Writer) {
    const std::string path = Dir + "/out.txt";
    {
        TTextWriteStream w(path);
        w.WriteLine("x");
        EXPECT_EQ(ReadAll(path), "");  // still in the buffer
        EXPECT_THROW(w.MemStream(), EInvalidCast);
    }
    EXPECT_EQ(ReadAll(path), "x\r\n");
    {
        TTextWriteStream w;
        w.WriteLine("x");
        EXPECT_EQ(w.MemStream().GetSize(), 3);
        EXPECT_EQ(std::string(static_cast<const char*>(w.MemStream().Memory()), 3), "x\r\n");
    }
    {
        // Larger than the buffer, with UTF-8 text and no signature.
        TTextWriteStream w(path);
        for (int i = 0; i < 3000; ++i) w.WriteLine("l\xc3\xa9ne " + std::to_string(i));
        w.NewLine();
    }
    const std::string written = ReadAll(path);
    EXPECT_EQ(written.substr(0, 7), "l\xc3\xa9ne 0");
    TTextReadStream r(path);
    int count = 0;
    while (!r.Eof()) {
        const std::string line = r.ReadLine();
        if (count < 3000) {
            EXPECT_EQ(line, "l\xc3\xa9ne " + std::to_string(count));
        }
        r.NextLine();
        ++count;
    }
    EXPECT_EQ(count, 3001);
}

}  // namespace textstreams_test
