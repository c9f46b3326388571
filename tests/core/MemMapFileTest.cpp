/*
 * Exercises a memory-mapped file class on real files in a temporary folder. The class keeps a view
 * of part of the file, and the tests read the view's start and size to see when GetPointer,
 * ReadBlock and WriteBlock move it. A stream over the same object works on the same file and view,
 * so some tests switch between the two. Refusals are checked by exact message or exception type,
 * and one write is checked from a second process.
 */
#include "core/MemMapFile.h"

#include "TempFolderTest.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvik;

namespace memmap_test {

using files::fmExclusive;
using files::fmRead;

class MemMapFileTest : public core_test::TTempFolderTest {
protected:
    MemMapFileTest() : TTempFolderTest("tarvik-memmap", "m.dat") {}

    // Make leaves an empty file and truncate stretches it; the added range reads as zeros, so a
    // large file needs no content written.
    std::string Sized(int64_t size, const std::string& name) {
        const std::string path = Make("", name);
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    }
};

TEST_F(MemMapFileTest, ViewsFollowTheRangesAsked) {
    std::string content(100000, '\0');
    // 65536 is not a multiple of 251, so bytes one 64 KiB step apart differ and a view mapped at
    // the wrong step is noticed.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i % 251);
    const std::string small = Make(content, "small.dat");
    TMemMapFile file(small, fmRead);
    EXPECT_EQ(file.MapStart(), 0);
    EXPECT_EQ(file.MapSize(), 100000);
    const uint8_t* view = file.Memory();
    EXPECT_EQ(file.GetPointer(70000, 100), view + 70000);
    EXPECT_EQ(file.Memory(), view);
    EXPECT_EQ(*file.GetPointer(70000, 1), 70000 % 251);

    const std::string prefix = "File system error\r\n";
    EXPECT_EQ(RaisedMessage([&] { file.GetPointer(99990, 20); }),
              prefix + "File range exceeds file size (100010>100000) " + small);
    EXPECT_EQ(RaisedMessage([&] { file.GetPointer(-1, 1); }), prefix + "File position out of range (-1) " + small);
    EXPECT_EQ(RaisedMessage([&] {
                  char b[20];
                  file.ReadBlock(b, 99990, 20);
              }),
              prefix + "Could not read 20 bytes from " + small);

    TMemMapFileStream stream(file);
    stream.SetPosition(99980);
    char buf[50];
    // Only 100000 - 99980 = 20 bytes are left: the stream returns a short count where ReadBlock
    // raises.
    EXPECT_EQ(stream.Read(buf, 50), 20);
    EXPECT_EQ(uint8_t(buf[0]), 99980 % 251);

    const std::string big = Sized(41943040, "big.dat");
    TMemMapFile large(big, fmRead);
    EXPECT_EQ(large.MapSize(), TMemMapFile::MaxViewSize);
    const uint8_t* p = large.GetPointer(20000000, 100);
    // The position is rounded down to a multiple of 65536: 305 * 65536 = 19988480, which leaves
    // 20000000 - 19988480 = 11520 as the offset inside the view.
    EXPECT_EQ(large.MapStart(), 19988480);
    EXPECT_EQ(large.MapSize(), 65536);
    EXPECT_EQ(p, large.Memory() + 11520);
    char tail[8];
    large.ReadBlock(tail, 41943040 - 8, 8);  // a read past the view moves it
    EXPECT_EQ(large.MapStart(), 41943040 - 65536);
}

TEST_F(MemMapFileTest, WritesGrowRemapAndReachAnotherProcess) {
    const std::string path = Make(std::string(100000, 'a'), "shared.dat");
    TMemMapFile file(path, fmExclusive);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process reads the file on its own handle, after the parent wrote.
        char c;
        // Blocks until the parent has written, so the child cannot look too early. It leaves
        // through _exit, which keeps it from running the rest of the test program; 2 means no
        // signal came, 1 means wrong content.
        if (::read(ready[0], &c, 1) != 1) ::_exit(2);
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st;
        char got[10] = {};
        const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size == 100010 &&
                        ::pread(fd, got, 10, 100000) == 10 && std::string(got, 10) == "0123456789" &&
                        ::pread(fd, got, 3, 500) == 3 && std::string(got, 3) == "xyz";
        ::_exit(ok ? 0 : 1);
    }
    file.WriteBlock("xyz", 500, 3);
    file.WriteBlock("0123456789", 100000, 10);
    EXPECT_EQ(file.GetSize(), 100010);
    // The write at 100000 moved the view to the multiple of 65536 below it.
    EXPECT_EQ(file.MapStart(), 65536);
    ASSERT_EQ(::write(ready[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {ready[0], ready[1]}) ::close(fd);

    TMemMapFileStream stream(file);
    stream.SetSize(50000);
    EXPECT_EQ(stream.GetSize(), 50000);
    EXPECT_EQ(file.MapStart(), 0);
    stream.SetPosition(49990);
    EXPECT_EQ(stream.Write("0123456789abc", 13), 10);  // the stream does not grow the file
    file.Close();
    EXPECT_EQ(ReadAll(path).substr(49990), "0123456789");
}

TEST_F(MemMapFileTest, EmptyOrReadOnlyFilesAreRefusedWithOurErrors) {
    const std::string empty = Make("", "empty.dat");
    EXPECT_EQ(RaisedMessage([&] { TMemMapFile file(empty, fmRead); }),
              "File system error\r\nCreateFileMapping failed " + empty);
    const std::string path = Make("readonly", "ro.dat");
    TMemMapFile file(path, fmRead);
    EXPECT_THROW(file.WriteBlock("X", 0, 1), files::EFileException);
    EXPECT_EQ(ReadAll(path), "readonly");
}

}  // namespace memmap_test
