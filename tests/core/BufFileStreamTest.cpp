#include "core/BufFileStream.h"

#include "platform/rtl/Assert.h"

#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvik;

namespace buffilestream_test {

class BufFileStreamTest : public core_test::TTempFolderTest {
protected:
    BufFileStreamTest() : TTempFolderTest("tarvik-buf", "f.bin") {}
    // Bytes whose value tells their offset apart across blocks.
    static std::string Pattern(size_t n, unsigned seed = 0) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251 + seed) & 0xFF);
        return s;
    }
};

struct TFillCounter {
    std::vector<int64_t> Positions;
    void Filled(TObject* sender) { Positions.push_back(static_cast<TBufFileStream*>(sender)->GetPosition()); }
};

TEST_F(BufFileStreamTest, ReaderFillsBlockByBlock) {
    {
        TBufFileStream empty(Make("", "empty.bin"), fmOpenRead);
        EXPECT_TRUE(empty.Eof());
        char c;
        EXPECT_EQ(empty.Read(&c, 1), 0);
    }
    const std::string data = Pattern(70000);
    TBufFileStream r(Make(data), fmOpenRead);
    TFillCounter counter;
    r.OnBufferFill = MakeMethod(&counter, &TFillCounter::Filled);
    std::string back;
    char buf[1000];
    for (;;) {
        const int64_t n = r.Read(buf, 1000);
        back.append(buf, size_t(n));
        if (n < 1000) break;
    }
    EXPECT_EQ(back, data);
    // Before the block at 0, before the block at 65536, and once more at the end.
    EXPECT_EQ(counter.Positions, (std::vector<int64_t>{0, 65536, 70000}));
    EXPECT_TRUE(r.Eof());
    EXPECT_EQ(r.GetSize(), 70000);
}

TEST_F(BufFileStreamTest, ReaderSeeksWithinAndAcrossBlocks) {
    const std::string data = Pattern(200000);
    TBufFileStream r(Make(data), fmOpenRead);
    struct Step {
        int64_t offset;
        TSeekOrigin origin;
        int64_t expected;
    };
    char first[1000];
    r.Read(first, 1000);
    const Step steps[] = {
        {65540, TSeekOrigin::soBeginning, 65540},   // the second block, its fifth byte
        {10, TSeekOrigin::soBeginning, 10},         // back into the first block
        {65525, TSeekOrigin::soCurrent, 65536},     // the exact block edge
        {-1, TSeekOrigin::soCurrent, 65536},        // after reading one byte: back by one
        {100, TSeekOrigin::soCurrent, 65637},       // within the block in hand
        {131071, TSeekOrigin::soBeginning, 131071}, // the last byte of a block
        {-10, TSeekOrigin::soEnd, 199990},          // from the end, in step with the buffer
        {0, TSeekOrigin::soBeginning, 0},
        {199999, TSeekOrigin::soBeginning, 199999},
    };
    // Each step reads one byte, so a step from the current position starts one past it.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.expected);
        EXPECT_EQ(r.Seek(s.offset, s.origin), s.expected);
        EXPECT_EQ(r.GetPosition(), s.expected);
        char c;
        ASSERT_EQ(r.Read(&c, 1), 1);
        EXPECT_EQ(c, data[size_t(s.expected)]);
    }
    char rest[20];
    EXPECT_EQ(r.Read(rest, 20), 0);  // at the end
    r.Seek(199995, TSeekOrigin::soBeginning);
    EXPECT_EQ(r.Read(rest, 20), 5);
    r.Seek(70000, TSeekOrigin::soBeginning);
    r.Skip(70000);
    char c;
    r.Read(&c, 1);
    EXPECT_EQ(c, data[140000]);
}

TEST_F(BufFileStreamTest, WriterWritesWholeBlocks) {
    const std::string path = Dir + "/w.bin";
    const std::string block = Pattern(65536, 3);
    {
        TBufFileStream w(path, fmCreate);
        w.Write(block.data(), int64_t(block.size()));
        EXPECT_EQ(ReadAll(path), block);  // written at once
        EXPECT_EQ(w.GetSize(), 65536);
    }
    EXPECT_EQ(ReadAll(path), block);  // nothing more at the end

    {
        TBufFileStream w(path, fmCreate);
        w.Write("0123456789", 10);
        w.Seek(0, TSeekOrigin::soBeginning);
        w.Write("abcd", 4);
        EXPECT_EQ(w.GetPosition(), 4);
    }
    EXPECT_EQ(ReadAll(path), "abcd456789");

    // Appending to an existing file keeps its bytes and continues after them.
    const std::string old = Pattern(70000, 5), more = Pattern(100000, 9);
    const std::string appendPath = Make(old, "append.bin");
    {
        TBufFileStream w(appendPath, fmOpenWrite);
        EXPECT_EQ(w.GetSize(), 70000);
        w.Write(more.data(), int64_t(more.size()));
        EXPECT_EQ(w.GetSize(), 170000);
    }
    EXPECT_EQ(ReadAll(appendPath), old + more);

    // Flush puts the bytes on disk without writing them twice later.
    {
        TBufFileStream w(path, fmCreate);
        w.Write("hello", 5);
        w.Flush();
        EXPECT_EQ(ReadAll(path), "hello");
        w.Write(" world", 6);
        w.Flush();
        w.Write("!", 1);
    }
    EXPECT_EQ(ReadAll(path), "hello world!");

    EXPECT_THROW(TBufFileStream(path, fmOpenReadWrite), EAssertionFailed);
    TBufFileStream w(path, fmCreate);
    EXPECT_THROW(w.Seek(5, TSeekOrigin::soBeginning), EAssertionFailed);
    EXPECT_THROW(w.Seek(0, TSeekOrigin::soEnd), EAssertionFailed);
}

TEST_F(BufFileStreamTest, CopyFrom) {
    const std::string data = Pattern(200000, 11);
    const std::string src = Make(data, "src.bin");
    const std::string dst = Dir + "/dst.bin";
    {
        TBufFileStream r(src, fmOpenRead);
        TBufFileStream w(dst, fmCreate);
        EXPECT_EQ(w.CopyFrom(r, -1), 200000);
    }
    EXPECT_EQ(ReadAll(dst), data);
    {
        TBufFileStream r(src, fmOpenRead);
        r.Seek(150000, TSeekOrigin::soBeginning);
        TBufFileStream w(dst, fmCreate);
        EXPECT_EQ(w.CopyFrom(r, 100000), 50000);  // stops at the source's end
    }
    EXPECT_EQ(ReadAll(dst), data.substr(150000));

    TBytesStream bytes(std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'});
    {
        TBufFileStream w(dst, fmCreate);
        bytes.SetPosition(3);
        EXPECT_EQ(w.CopyFrom(bytes, 2), 2);
        EXPECT_EQ(bytes.GetPosition(), 3);
        EXPECT_EQ(w.CopyFrom(bytes, -1), 5);
        EXPECT_THROW(w.CopyFrom(bytes, 3), EReadError);
    }
    EXPECT_EQ(ReadAll(dst), "deabcde");
}

}  // namespace buffilestream_test
