/*
 * Runs the buffered, plain and indexed file classes on real files in a temporary folder and
 * compares what they read back with what ends up on disk. The buffered tests set a small memory
 * limit, cut and grow files, and close them with unsaved changes. The indexed tests keep a model
 * of the expected streams, then damage the file's bytes and expect an exception of the program's
 * own. Questions to the user are answered from a queue filled beforehand, and warnings are
 * collected by the busy handler.
 */
#include "core/BlockFiles.h"
#include "core/Busy.h"
#include "core/Files.h"
#include "core/IndexedFile.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"

#include "TempFolderTest.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <sys/file.h>
#include <unistd.h>

using namespace tarvik;

namespace block_files_test {

using tarvik::blockfiles::EFileException;
using tarvik::blockfiles::TBufferedFile;
using tarvik::blockfiles::TBufferedFileStream;
using tarvik::blockfiles::TFile;
using tarvik::blockfiles::TFileStream2;
using tarvik::blockfiles::TIndexedFile;
using tarvik::blockfiles::fmCreateNew;
using tarvik::blockfiles::fmExclusive;
using tarvik::blockfiles::fmRead;
using tarvik::files::GetFileSize64;

class BlockFilesTest : public core_test::TFileSystemTest {
protected:
    BlockFilesTest() : TFileSystemTest("tarvik-blockfiles", "b.dat") {}
    void SetUp() override {
        TFileSystemTest::SetUp();
        // The memory limit is shared by the whole program, so it is saved here and put back in
        // TearDown. Otherwise the few blocks one test allows would also limit the tests after it.
        SavedLimit = GlobalMemoryUnits().MaxMemory();
        BusyHandler().Warnings.clear();
        BusyHandler().Errors.clear();
    }
    void TearDown() override {
        GlobalMemoryUnits().SetMaxMemory(SavedLimit);
        TFileSystemTest::TearDown();
    }

    // The same size and seed give the same bytes each time, so a failure can be repeated.
    static std::string Pattern(size_t size, uint32_t seed) {
        std::mt19937 rng(seed);
        std::string s(size, '\0');
        for (char& c : s) c = char(rng());
        return s;
    }
    // Files in the folder other than the ones named.
    size_t OtherFiles(const std::string& name) const {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(Dir))
            if (e.path().filename() != name) ++n;
        return n;
    }

    int64_t SavedLimit = 0;
};

TEST_F(BlockFilesTest, TinyPoolDiscardsBlocksToTheDiskFileBeforeFlush) {
    const std::string name = Path("big.dat");
    // 100 full blocks and 123 bytes of another, 409723 bytes in all, so the last block is only
    // partly filled.
    const std::string data = Pattern(100 * 4096 + 123, 1);
    GlobalMemoryUnits().SetMaxMemory(3 * 4096);
    {
        TBufferedFile file(name, fmCreateNew, 4096);
        // Steps of 1000 do not line up with the blocks. The fifth write covers bytes 4000 to 4999
        // and so crosses the boundary at 4096, and the last one has 723 bytes.
        for (size_t at = 0; at < data.size(); at += 1000)
            file.Write(data.data() + at, int64_t(std::min<size_t>(1000, data.size() - at)));
        EXPECT_LE(GlobalMemoryUnits().MemUsage(), 3 * 4096);
        EXPECT_GT(GetFileSize64(name), 90 * 4096);  // discarded blocks are on disk already
        std::string back(data.size(), '\0');
        file.SetPos(0);
        // Asks for 50 bytes more than the file has, and the read stops at the end and returns the
        // true count.
        EXPECT_EQ(file.Read(back.data(), int64_t(back.size()) + 50), int64_t(data.size()));
        EXPECT_EQ(back, data);
        file.Flush();
    }
    EXPECT_EQ(ReadAll(name), data);
}

TEST_F(BlockFilesTest, ReadOnlyFileSpillsChangedBlocksAndWritesThemAtFlush) {
    const std::string original = Pattern(20 * 4096, 2);
    const std::string name = Make(original, "map.wjx");
    GlobalMemoryUnits().SetMaxMemory(2 * 4096);
    std::string changed = original;
    {
        TBufferedFile file(name, fmRead, 4096);
        ASSERT_TRUE(file.ReadOnly());
        // Changes bytes 50 to 149 of each block. Only two blocks fit in memory, so earlier changes
        // have to be put somewhere while the file itself may not be written.
        for (int64_t block = 0; block < 20; ++block) {
            const std::string piece = Pattern(100, uint32_t(block + 100));
            file.WriteBlock(piece.data(), block * 4096 + 50, 100);
            changed.replace(size_t(block * 4096 + 50), 100, piece);
        }
        ASSERT_NE(file.TempFile(), nullptr);
        // Skips the folder and the slash, then takes three characters: the temporary file's name
        // begins with the original's extension.
        EXPECT_EQ(file.TempFile()->FileName().substr(Dir.size() + 1, 3), "wjx");
        // The file on disk is still untouched, while the read below sees the changes.
        EXPECT_EQ(ReadAll(name), original);
        std::string back(changed.size(), '\0');
        file.ReadBlock(back.data(), 0, int64_t(back.size()));
        EXPECT_EQ(back, changed);
        // Flush can write to the file only after this. Having done so it drops the temporary file,
        // and the folder check at the end confirms that none is left.
        file.SetReadOnly(false);
        file.Flush();
        EXPECT_EQ(file.TempFile(), nullptr);
    }
    EXPECT_EQ(ReadAll(name), changed);
    EXPECT_EQ(OtherFiles("map.wjx"), 0u);
}

TEST_F(BlockFilesTest, SizeCutsAndGrowsInTheCacheOnly) {
    const std::string original = Pattern(300000, 3);
    const std::string name = Make(original);
    {
        TBufferedFile file(name, fmExclusive);
        // No block size is passed here. If slots are rounded up, 3 for 300000 bytes and 4 for
        // 500010 bytes fit a block of 125003 to 149999 bytes.
        EXPECT_EQ(file.BlockSlots(), 3);
        std::string head(100, '\0');
        file.ReadBlock(head.data(), 0, 100);  // block 0 in memory when it is cut
        file.SetSize(100);
        EXPECT_EQ(file.BlockSlots(), 1);
        // The cut exists only in the cache until Flush, so the disk file keeps its old length.
        EXPECT_EQ(GetFileSize64(name), 300000);
        // Writing far past the end leaves a gap from byte 100 to 499999, which must read as zeros.
        file.WriteBlock("0123456789", 500000, 10);
        EXPECT_EQ(file.GetSize(), 500010);
        EXPECT_EQ(file.BlockSlots(), 4);
        // Nothing of the cut bytes comes back, in memory or on disk.
        std::string gap(200, 'x');
        // Reads bytes 50 to 249: the first 50 lie before the cut at 100 and keep their content,
        // the other 150 come from the gap.
        file.ReadBlock(gap.data(), 50, 200);
        EXPECT_EQ(gap, original.substr(50, 50) + std::string(150, '\0'));
        file.Flush();
    }
    const std::string disk = ReadAll(name);
    ASSERT_EQ(disk.size(), 500010u);
    EXPECT_EQ(disk.substr(0, 100), original.substr(0, 100));
    EXPECT_EQ(disk.substr(100, 499900), std::string(499900, '\0'));
    EXPECT_EQ(disk.substr(500000), "0123456789");

    // A cut block that was never loaded reads zeros too when the file grows again.
    {
        TBufferedFile file(name, fmExclusive);
        // Cut to 10 bytes and grown to 300 with no read in between, so the old bytes 10 to 299 are
        // still on disk when the block is loaded.
        file.SetSize(10);
        file.SetSize(300);
        std::string back(300, 'x');
        file.ReadBlock(back.data(), 0, 300);
        EXPECT_EQ(back, original.substr(0, 10) + std::string(290, '\0'));
    }
    EXPECT_EQ(ReadAll(name), original.substr(0, 10) + std::string(290, '\0'));
}

TEST_F(BlockFilesTest, CloseWithChangesFlushesOrReports) {
    const std::string name = Path("c.dat");
    {
        // There is no Flush or Close here, so leaving the scope has to save the data.
        TBufferedFile file(name, fmCreateNew);
        file.Write("kept", 4);
    }
    EXPECT_EQ(ReadAll(name), "kept");

    {
        TBufferedFile file(name, fmRead);
        file.Write("lost", 4);
        EXPECT_TRUE(file.HasChanges());
        // The change cannot be saved in a read-only file, so Close gives it up and leaves a
        // warning instead of raising.
        file.Close();
    }
    EXPECT_EQ(ReadAll(name), "kept");
    ASSERT_EQ(BusyHandler().Warnings.size(), 1u);
    EXPECT_EQ(BusyHandler().Warnings[0], "Changes to " + name + " were not saved: the file is open read-only.");

    {
        TBufferedFileStream stream(name, fmExclusive, 16);
        // Position 4 is the end of "kept", so one more byte moves both the position and the size
        // to 5.
        stream.SetPosition(4);
        stream.WriteBuffer("!", 1);
        EXPECT_EQ(stream.GetPosition(), 5);
        EXPECT_EQ(stream.GetSize(), 5);
    }
    EXPECT_EQ(ReadAll(name), "kept!");
}

TEST_F(BlockFilesTest, ReadWriteOpenThatFallsBackToReadOnlySaysSo) {
    const std::string name = Make("shared");
    const int reader = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // A shared lock on a separate descriptor conflicts with an exclusive one even within the same
    // process, so the open below cannot succeed.
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    // The answers are used in order: Retry causes a second attempt and a second prompt, then Abort
    // ends the attempts and the file is opened read-only.
    Ui.AnswerMessage(mrRetry);
    Ui.AnswerMessage(mrAbort);
    {
        TFile file(name, fmExclusive);
        EXPECT_TRUE(file.ReadOnly());
        EXPECT_TRUE(file.IsOpen());
        ASSERT_EQ(Ui.Prompts().size(), 2u);
        EXPECT_EQ(Ui.Prompts()[0].Text.substr(0, 33), "File system error\r\nError opening ");
        EXPECT_EQ(Ui.Prompts()[0].Buttons, mbAbortRetry);
        ASSERT_EQ(BusyHandler().Warnings.size(), 1u);
        EXPECT_EQ(BusyHandler().Warnings[0], name + " is opened read-only: changes to it cannot be saved.");
    }
    ::close(reader);

    // This file's own error text, with the name and no system text after a short read.
    TFile file(name, fmRead);
    // The file holds the six bytes of "shared", so asking for ten comes up short.
    char buf[10];
    EXPECT_EQ(RaisedMessage([&] { file.ReadBuffer(buf, 10); }),
              "File system error (Could not read 10 bytes from " + name + ")");
    file.SetDateTime(45000.25);
    EXPECT_NEAR(file.GetDateTime(), 45000.25, 1e-9);
}

TEST_F(BlockFilesTest, FlushRefusedForLackOfSpaceWritesNothing) {
    const std::string name = Path("space.dat");
    TBufferedFile file(name, fmCreateNew);
    // One gigabyte more than the free space, so that small changes on the disk during the test do
    // not make the write fit.
    const int64_t beyond = files::TFile::GetDiskSpace(name) + (int64_t(1) << 30);
    file.WriteBlock("x", beyond, 1);
    // Answering No to the space question makes Flush raise its error.
    Ui.AnswerMessage(mrNo);
    const std::string text = RaisedMessage([&] { file.Flush(); });
    EXPECT_EQ(text, "File system error\r\nNot enough space on " + Dir + "/ to flush buffered file " + name + ".");
    EXPECT_EQ(Ui.Prompts().back().Buttons, mbYesNo);
    // The file on disk is still empty and the change is still pending, so a refused flush loses
    // nothing.
    EXPECT_EQ(GetFileSize64(name), 0);
    EXPECT_TRUE(file.HasChanges());
    file.SetSize(0);  // nothing left to save
}

TEST_F(BlockFilesTest, IndexedFileKeepsStreamsAcrossDeletesReuseAndReopening) {
    const std::string name = Path("p.wja");
    std::map<int32_t, std::string> expected;
    std::mt19937 rng(11);
    {
        TIndexedFile file(name, 64, fmCreateNew);
        for (int i = 0; i < 60; ++i) {
            const int32_t index = file.NewIndex();
            // Lengths run from 0 to 699 bytes against blocks of 64, so there are empty streams as
            // well as ones spread over many blocks.
            const std::string data = Pattern(rng() % 700, uint32_t(i));
            TFileStream2 s(file);
            s.WriteBuffer(data.data(), int64_t(data.size()));
            expected[index] = data;
        }
        for (int32_t gone : {3, 17, 18, 40}) {
            file.DeleteIndex(gone);
            expected.erase(gone);
        }
        const int32_t reused = file.NewIndex();
        // Of the four deleted indexes the one deleted last is handed out first.
        EXPECT_EQ(reused, 40);
        // Written without SetIndex, because NewIndex has already made the new index the current
        // one.
        file.Write("again", 5);
        expected[reused] = "again";
        // Shrinking and growing a stream in place.
        file.SetIndex(5);
        file.SetSize(10);
        file.SetPos(10);
        file.Write("tail", 4);
        expected[5] = expected[5].substr(0, 10) + "tail";
        EXPECT_EQ(RaisedMessage([&] { file.SetIndex(70); }), "Invalid index (70) for file " + name);
    }
    // The block size is passed as 0 and must come from the file itself, as the next check shows.
    TIndexedFile file(name, 0, fmRead);
    EXPECT_EQ(file.IndexedBlockSize(), 64);
    // Sixty were created, four deleted and one reused, yet the count stays 60: deleted indexes
    // keep their place.
    EXPECT_EQ(file.IndexCount(), 60);
    for (const auto& [index, data] : expected) {
        file.SetIndex(index);
        ASSERT_EQ(file.GetSize(), int64_t(data.size())) << index;
        std::string back(data.size(), '\0');
        TFileStream2 s(file);
        s.ReadBuffer(back.data(), int64_t(back.size()));
        EXPECT_EQ(back, data) << index;
    }
    // Index 3 lies within the count, so it is refused for being deleted and not for being out of
    // range.
    EXPECT_THROW(file.SetIndex(3), EFileException);  // deleted
}

TEST_F(BlockFilesTest, IndexedFileWithACyclicOrOutOfRangeChainRaises) {
    const std::string name = Path("cycle.wji");
    {
        TIndexedFile file(name, 32, fmCreateNew);
        file.NewIndex();
        const std::string data = Pattern(100, 5);  // four blocks of 24 bytes and one of 4
        file.Write(data.data(), int64_t(data.size()));
    }
    std::string bytes = ReadAll(name);
    const int32_t first = 4;  // the stream's first block follows the header and list chains
    int32_t next;
    // Each block keeps the number of the next one at its byte 4, so the link of block 4 is at 4 *
    // 32 + 4 = 132.
    std::memcpy(&next, &bytes[size_t(first) * 32 + 4], 4);
    ASSERT_GT(next, 0);
    // The first value leads the chain back to its start, the second points far past the end of the
    // file and the third is negative.
    for (int32_t bad : {first, 100000, -3}) {
        std::string damaged = bytes;
        std::memcpy(&damaged[size_t(next) * 32 + 4], &bad, 4);
        const std::string path = Make(damaged, "damaged.wji");
        TIndexedFile file(path, 0, fmRead);
        // Choosing the stream is enough to find the damage, before a single byte of it is read.
        const std::string text = RaisedMessage([&] { file.SetIndex(0); });
        EXPECT_EQ(text.substr(0, 20), "Indexed file error\r\n") << bad;
        EXPECT_NE(text.find("damaged block chain"), std::string::npos) << text;
    }
    // Eight bytes are too few for a valid file, so here the constructor itself raises.
    const std::string path = Make("12345678", "short.wji");
    EXPECT_EQ(RaisedMessage([&] { TIndexedFile file(path, 0, fmRead); }),
              "Indexed file error\r\n" + path + " is not a valid indexed file.");
}

TEST_F(BlockFilesTest, EveryDamagedIndexedFileEndsInOurOwnExceptions) {
    const std::string name = Path("whole.wje");
    {
        TIndexedFile file(name, 40, fmCreateNew);
        for (int i = 0; i < 12; ++i) {
            file.NewIndex();
            // Lengths go from 0 to 253 bytes in steps of 23 against blocks of 40, giving an empty
            // stream, short ones and chains of several blocks.
            const std::string data = Pattern(size_t(i * 23), uint32_t(i));
            file.Write(data.data(), int64_t(data.size()));
        }
        file.DeleteIndex(4);
        file.DeleteIndex(7);
    }
    const std::string bytes = ReadAll(name);
    // Opens the given bytes as an indexed file and reads each stream. The inner catch lets the
    // remaining indexes be tried after one fails, and the outer one takes a refused open. Only the
    // program's own Exception is caught, so another kind of exception or a crash fails the test.
    auto readEverything = [&](const std::string& content) {
        // A fresh file each time: rewriting one in place makes the file system write it out.
        ::unlink(Path("try.wje").c_str());
        const std::string path = Make(content, "try.wje");
        try {
            TIndexedFile file(path, 0, fmRead);
            for (int32_t i = 0; i < file.IndexCount(); ++i) {
                try {
                    file.SetIndex(i);
                    std::string back(size_t(file.GetSize()), '\0');
                    file.Read(back.data(), int64_t(back.size()));
                } catch (const Exception&) {
                }
            }
        } catch (const Exception&) {
        }
    };
    // Tries the file cut off at each length, from empty to one byte short of whole.
    for (size_t n = 0; n < bytes.size(); ++n) readEverything(bytes.substr(0, n));
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        std::string damaged = bytes;
        // The limit is drawn again at each step, so between one and four bytes are overwritten.
        // The fixed seed makes a failing round repeatable.
        for (int k = 0; k < 1 + int(rng() % 4); ++k) damaged[rng() % damaged.size()] = char(rng());
        readEverything(damaged);
    }
}

}  // namespace block_files_test
