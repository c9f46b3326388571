/*
 * Drives TPageFile through its life cycle on real files: create, allocate, drop, commit, roll
 * back, reopen and recover. The constructor takes the name, a create flag, an exclusive flag, the
 * page size, the application version and a journal flag, and many of the results below depend on
 * the last ones. Updates start by themselves when a page or root is changed; Commit then closes a
 * shared file but leaves an exclusive one open for reading. Some tests read the file's bytes
 * directly, and others fork a second process to share the file or to die in the middle of an
 * update.
 */
#include "storage/PageFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace tarvik;
using pagefile5::TFileHeader;

namespace {

class PageFileTest : public ::testing::Test {
protected:
    // Returns -1 for a file that cannot be examined, which keeps a missing file apart from an
    // empty one.
    static int64_t FileSize(const std::string& n) {
        struct stat st;
        return ::stat(n.c_str(), &st) == 0 ? st.st_size : -1;
    }
    // A file shorter than count gives no error: the rest of the buffer stays zero. A test that
    // expects zeros should therefore check the file's size as well.
    static std::vector<uint8_t> ReadBytes(const std::string& n, size_t count) {
        std::vector<uint8_t> b(count);
        std::ifstream f(n, std::ios::binary);
        f.read(reinterpret_cast<char*>(b.data()), std::streamsize(count));
        return b;
    }
    // Builds the value byte by byte, lowest first, so the result depends on the file's layout and
    // not on the host's byte order.
    static uint32_t Word(const std::vector<uint8_t>& b, size_t off) {
        return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
               uint32_t(b[off + 3]) << 24;
    }

    // Must stay ahead of Dir and Name, since members are initialised in the order of declaration
    // and both are taken from it.
    TScratchFolder Scratch{"tarvik-pf5"};
    std::string Dir = Scratch.Dir(), Name = Scratch.Path("index.f2d");
};

TEST_F(PageFileTest, NewFileHeaderAndVersionAcrossCommit) {
    {
        TPageFile pf(Name, true, false, 65536, 3, false);
        EXPECT_EQ(pf.State(), pfsUpdating);
        EXPECT_EQ(pf.Header()->AppVersion, 0);  // no journal: 0 while the update is open
        EXPECT_EQ(pf.GetRootPage(1), 0);
        EXPECT_EQ(pf.GetRootPage(500), 0);
        pf.Commit();
        EXPECT_EQ(pf.State(), pfsClosed);  // a shared file gives the file up
    }
    auto b = ReadBytes(Name, 65536);
    EXPECT_EQ(FileSize(Name), 65536);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x55);
    EXPECT_EQ(b[2], 0x55);
    EXPECT_EQ(b[3], 0x05);
    EXPECT_EQ(Word(b, 4), 65536u);  // PageSize
    EXPECT_EQ(Word(b, 8), 1u);      // PageCount
    EXPECT_EQ(Word(b, 12), 1u);     // ModifyCount
    EXPECT_EQ(Word(b, 16), 3u);     // AppVersion after commit
    // The five words up to offset 20 are the only ones set in a new file; the free page fields and
    // the root slots after them start at zero.
    for (size_t off = 20; off < 65536; ++off) ASSERT_EQ(b[off], 0) << off;
}

TEST_F(PageFileTest, MissingFileWithoutCreate) {
    try {
        // The constructor throws, so FAIL is reached only when a missing file is silently
        // accepted.
        TPageFile pf(Name, false, false, 65536, 3, false);
        FAIL();
    } catch (const files::EFileException& e) {
        EXPECT_NE(e.Message().find(Name + " file does not exist"), std::string::npos);
    }
}

TEST_F(PageFileTest, HeaderChecksOnOpen) {
    { TPageFile pf(Name, true, false, 65536, 3, false); pf.Commit(); }
    struct Case { uint32_t sig; uint32_t pageSize; const char* error; };
    // 98304 is one and a half times 65536 and so not a power of two. The last case changes the top
    // byte of the signature, the first one just the lowest.
    const Case cases[] = {
        {0x05555577, 65536, nullptr},  // only the upper three bytes count
        {0x05555501, 0, "Invalid page size in"},
        {0x05555501, 98304, "Invalid page size in"},
        {0x06555501, 65536, "Invalid file format in"},
    };
    for (const auto& c : cases) {
        {
            // Opening for both input and output keeps the rest of the file and overwrites just the
            // first eight bytes. The block closes the stream so that they are in the file before
            // it is opened again.
            std::fstream f(Name, std::ios::in | std::ios::out | std::ios::binary);
            f.write(reinterpret_cast<const char*>(&c.sig), 4);
            f.write(reinterpret_cast<const char*>(&c.pageSize), 4);
        }
        // A bad header does not stop construction. It is found when CheckState first has to read
        // the file.
        TPageFile pf(Name, false, false, 65536, 3, false);
        if (!c.error) {
            EXPECT_NO_THROW(pf.CheckState(pfsReading));
        } else {
            try {
                pf.CheckState(pfsReading);
                ADD_FAILURE() << c.error;
            } catch (const files::EFileException& e) {
                EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.Message();
            }
        }
    }
}

TEST_F(PageFileTest, AllocateDropReuseLowestFirst) {
    TPageFile pf(Name, true, true, 65536, 3, false);
    std::vector<int32_t> pages;
    for (int i = 0; i < 10; ++i) pages.push_back(pf.CreatePage(1));
    EXPECT_EQ(pages.front(), 1);
    EXPECT_EQ(pages.back(), 10);
    // Marks each page with its own number, so that the zero read from page 5 after the drop proves
    // that it was cleared.
    for (int32_t p : pages) pf.GetPage(p, false)[0] = uint8_t(p);
    pf.Commit();
    EXPECT_EQ(pf.State(), pfsReading);  // exclusive files stay open
    EXPECT_EQ(pf.PageCount(), 10);

    pf.DropPage(9);
    pf.DropPage(5);
    EXPECT_TRUE(pf.IsEmpty(5));
    EXPECT_TRUE(pf.IsEmpty(9));
    EXPECT_EQ(pf.GetPage(5, true)[0], 0);  // dropped pages are zeroed
    pf.Commit();
    EXPECT_EQ(pf.Header()->EmptyPages, 2);

    // The bitmap page itself was appended as page 11.
    EXPECT_EQ(pf.Header()->EmptyBitmapLocation, 11);
    EXPECT_EQ(pf.CreatePage(1), 5);
    EXPECT_EQ(pf.CreatePage(1), 9);
    // The free pages are used up and 11 is the bitmap, so the next number is 12.
    EXPECT_EQ(pf.CreatePage(1), 12);
    // Runs always append.
    pf.DropPage(5);
    // A run needs neighbouring pages, so page 5 is passed over and 13 to 15 are appended.
    EXPECT_EQ(pf.CreatePage(3), 13);
    // Page 12 and the run of three; the reused pages 5 and 9 are not new.
    EXPECT_EQ(pf.NewPageCount(), 4);
    pf.Commit();
    EXPECT_EQ(pf.PageCount(), 15);
}

TEST_F(PageFileTest, DroppedNewRunBecomesFreeFilePages) {
    TPageFile pf(Name, true, true, 65536, 3, false);
    int32_t a = pf.CreatePage(1);
    int32_t run = pf.CreatePage(3);
    int32_t b = pf.CreatePage(1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(run, 2);
    EXPECT_EQ(b, 5);
    // Writes the last byte of page 4 through the view of page 2, which works only if the run is
    // contiguous in memory.
    pf.GetPage(run, false, 3)[3 * 65536 - 1] = 7;
    pf.DropPage(run, 3);
    EXPECT_TRUE(pf.IsEmpty(run));
    EXPECT_TRUE(pf.IsEmpty(run + 2));
    // One dropped new page is reused before anything else.
    EXPECT_EQ(pf.CreatePage(1), run);
    // Page 2 is in use again and 3 and 4 are free. The bitmap takes one of them, which leaves the
    // single empty page counted below.
    pf.FlushNew(true);
    EXPECT_EQ(pf.NewPageCount(), 0);
    // The bitmap page was created from the free new pages; the rest are free file pages.
    int32_t bitmap = pf.Header()->EmptyBitmapLocation;
    EXPECT_GT(bitmap, 0);
    EXPECT_EQ(pf.Header()->EmptyPages, 1);
    int32_t reused = pf.CreatePage(1);
    EXPECT_TRUE(reused >= run && reused <= run + 2 && reused != bitmap) << reused;
    // If page 4 is the one handed out, this is the byte set to 7 above, so dropping the run must
    // have cleared it.
    EXPECT_EQ(pf.GetPage(reused, true)[65535], 0);
    pf.Commit();
    // The header and pages 1 to 5: the bitmap found room without making the file longer.
    EXPECT_EQ(FileSize(Name), 6 * 65536);
}

// Pages handed back to the file cache read the same through the views handed out before, a
// change written through the mapping during an update included, and the change reaches the file.
TEST_F(PageFileTest, ReleasedResidentPagesReadTheSameAndKeepChanges) {
    TPageFile pf(Name, true, true, 65536, 3, false);
    std::vector<int32_t> pages;
    for (int i = 0; i < 6; ++i) pages.push_back(pf.CreatePage(1));
    for (int32_t p : pages) std::memset(pf.GetPage(p, false), 0x40 + p, 65536);
    pf.Commit();
    std::vector<const uint8_t*> views;
    // The file is exclusive and stays open after the commit, so these views remain valid across
    // the release.
    for (int32_t p : pages) views.push_back(pf.GetPage(p, true));
    pf.ReleaseResidentPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(views[i][0], 0x40 + pages[i]);
        EXPECT_EQ(views[i][65535], 0x40 + pages[i]);
    }
    // A mapped page changed in an update, released before the commit.
    uint8_t* changed = pf.GetPage(pages[2], false);
    changed[100] = 0xEE;
    pf.ReleaseResidentPages();
    EXPECT_EQ(pf.GetPage(pages[2], true)[100], 0xEE);
    // The byte beside the change still has the committed value 0x43, so the page came back with
    // old and new content together.
    EXPECT_EQ(pf.GetPage(pages[2], true)[101], 0x40 + pages[2]);
    pf.Commit();
    // Closed first, so that the bytes read next are those of the finished file.
    pf.Close();
    const std::vector<uint8_t> file = ReadBytes(Name, size_t(65536) * (pages[2] + 1));
    EXPECT_EQ(file[size_t(65536) * pages[2] + 100], 0xEE);
    EXPECT_EQ(file[size_t(65536) * pages[2] + 101], 0x40 + pages[2]);
}

TEST_F(PageFileTest, RootSlotsAndExtendedRegistry) {
    {
        TPageFile pf(Name, true, false, 65536, 3, false);
        int32_t p = pf.CreatePage(1);
        pf.SetRootPage(1, p);
        // The slot stores the number as given; no page 77 exists. This is the last slot in the
        // header: 1536 + 4 * 15999 = 65532, the final four bytes of a 64 KiB page.
        pf.SetRootPage(16000, 77);
        EXPECT_EQ(pf.Header()->RootRegistryLocation, 0);
        // One slot further no longer fits in the header, so a registry page is allocated and its
        // location recorded.
        pf.SetRootPage(16001, 78);
        EXPECT_EQ(pf.Header()->RootCount, 16001);
        EXPECT_GT(pf.Header()->RootRegistryLocation, 0);
        EXPECT_EQ(pf.GetRootPage(16002), 0);
        pf.SetRootPage(32384, 79);
        // The limit is 16000 slots in the header plus 16384, the number of four-byte slots in one
        // 64 KiB page. The refused call leaves RootCount at 32384.
        EXPECT_THROW(pf.SetRootPage(32385, 80), EInvalidArgument);
        pf.Commit();
    }
    auto b = ReadBytes(Name, 65536);
    EXPECT_EQ(Word(b, 24), 32384u);          // RootCount
    EXPECT_EQ(Word(b, 1536), 1u);            // slot 1
    EXPECT_EQ(Word(b, 1536 + 4 * 15999), 77u);  // slot 16000
    TPageFile pf(Name, false, false, 65536, 3, false);
    EXPECT_EQ(pf.GetRootPage(1), 1);
    EXPECT_EQ(pf.GetRootPage(16000), 77);
    EXPECT_EQ(pf.GetRootPage(16001), 78);
    EXPECT_EQ(pf.GetRootPage(32384), 79);
    EXPECT_EQ(pf.GetRootPage(2), 0);
}

TEST_F(PageFileTest, IsEmptyWithPendingPagesAndReopen) {
    TPageFile pf(Name, true, false, 65536, 3, false);
    pf.CreatePage(1);
    // A page that is still pending does not count as content until it is committed.
    EXPECT_TRUE(pf.IsEmpty());
    pf.Commit();
    EXPECT_FALSE(pf.IsEmpty());
    // Commit had closed the shared file; the IsEmpty call above opened it for reading again. The
    // next Commit just ends that read.
    EXPECT_EQ(pf.State(), pfsReading);
    pf.Commit();
    EXPECT_EQ(pf.State(), pfsClosed);
}

TEST_F(PageFileTest, RollbackWithoutJournalEmptiesAndFlagsTheFile) {
    TPageFile pf(Name, true, false, 65536, 3, false);
    pf.SetRootPage(1, pf.CreatePage(1));
    pf.Commit();
    pf.SetRootPage(2, pf.CreatePage(1));
    // With no journal there is no old content to return to, so the whole file is emptied, the
    // first commit included. The version of 0 marks it until the next commit.
    pf.Rollback();
    EXPECT_EQ(pf.State(), pfsUpdating);
    EXPECT_EQ(pf.GetRootPage(1), 0);
    EXPECT_EQ(pf.Header()->AppVersion, 0);
    EXPECT_TRUE(pf.IsEmpty());
    pf.Commit();
    TPageFile again(Name, false, false, 65536, 3, false);
    EXPECT_TRUE(again.IsEmpty());  // the owner rebuilds an empty index
}

// A second process sees the modify counter change after each commit of a shared file.
TEST_F(PageFileTest, SecondProcessSeesModifyCount) {
    TPageFile pf(Name, true, false, 65536, 3, false);
    pf.Commit();
    // One pipe in each direction keeps the two processes in step: the child reads after the
    // parent's commit, and the parent goes on after the child's answer.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves through _exit, so it runs neither the remaining tests nor the
        // destructors of the objects it inherited, such as pf and the scratch folder. Codes 10, 11
        // and 12 tell which step failed.
        int rc = 0;
        try {
            TPageFile reader(Name, false, false, 65536, 3, false);
            for (int round = 0; round < 3; ++round) {
                char c;
                if (::read(toChild[0], &c, 1) != 1) ::_exit(10);
                reader.CheckState(pfsReading);
                int32_t values[2] = {reader.ModifyCount, reader.LastModifyCount};
                // Given up before the answer is sent; otherwise the parent could start its next
                // update while the child still holds the file.
                reader.Commit();  // a shared reader gives the file up
                if (::write(toParent[1], values, sizeof values) != sizeof values) ::_exit(11);
            }
        } catch (...) {
            rc = 12;
        }
        ::_exit(rc);
    }
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int round = 0; round < 3; ++round) {
        // An update without changes still raises the modify counter when it is committed.
        pf.Start();
        pf.Commit();
        char c = 'x';
        ASSERT_EQ(::write(toChild[1], &c, 1), 1);
        int32_t values[2];
        ASSERT_EQ(::read(toParent[0], values, sizeof values), ssize_t(sizeof values));
        seen.emplace_back(values[0], values[1]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(seen.size(), 3u);
    // The first commit made the counter 1 and round one makes it 2. The reader had seen nothing
    // before, hence 0; after that its last value trails by one.
    EXPECT_EQ(seen[0], std::make_pair(2, 0));
    EXPECT_EQ(seen[1], std::make_pair(3, 2));
    EXPECT_EQ(seen[2], std::make_pair(4, 3));
}

// Writes a recognisable pattern into pages 1..n and commits with a journal.
void WritePattern(TPageFile& pf, int n, uint8_t value) {
    for (int p = 1; p <= n; ++p) {
        // Creates a page only where none exists, so the same helper can fill a new file or
        // overwrite an old one. It leaves the update open: the caller decides whether to commit or
        // abandon it.
        if (!pf.HasPage(p)) pf.CreatePage(1);
        std::memset(pf.GetPage(p, false), value, 65536);
    }
}

TEST_F(PageFileTest, JournalRollbackRestoresPagesAndStaysArmed) {
    // The journal keeps a copy of the whole of page 0, so pages larger than 64 KiB work too.
    for (int32_t pageSize : {65536, 131072}) {
        // The second pass uses another page size and must not meet the file of the first.
        std::filesystem::remove(Name);
        TPageFile pf(Name, true, true, pageSize, 3, true);
        for (int p = 1; p <= 3; ++p) {
            pf.CreatePage(1);
            std::memset(pf.GetPage(p, false), 0x11, size_t(pageSize));
        }
        pf.SetRootPage(1, 2);
        pf.Commit();
        EXPECT_FALSE(std::filesystem::exists(pf.GetJournalName()));

        // The second round shows that the rollback left the journal ready to protect the same
        // pages again.
        for (int round = 0; round < 2; ++round) {
            for (int p = 1; p <= 3; ++p) std::memset(pf.GetPage(p, false), 0x22, size_t(pageSize));
            pf.SetRootPage(1, 3);
            pf.CreatePage(1);
            // Makes the file longer, so the rollback has to cut it as well as restore pages.
            pf.FlushNew(true);  // the update appended a page to the file
            pf.Rollback();
            EXPECT_EQ(pf.PageCount(), 3);
            EXPECT_EQ(pf.GetRootPage(1), 2);
            for (int p = 1; p <= 3; ++p)
                EXPECT_EQ(pf.GetPage(p, true)[pageSize - 1], 0x11) << round << " " << pageSize;
        }
        pf.Commit();
        // The header and three pages: nothing of the pages appended in either round remains.
        EXPECT_EQ(FileSize(Name), 4 * int64_t(pageSize));
    }
}

// A child killed in the middle of an update leaves its journal; the next open replays it.
TEST_F(PageFileTest, KilledWriterIsRolledBackOnReopen) {
    {
        TPageFile pf(Name, true, false, 65536, 3, true);
        WritePattern(pf, 4, 0x11);
        pf.SetRootPage(1, 4);
        pf.Commit();
    }
    // The two rounds write 0x33 and 0x34. The first crash is repaired inside the loop, the second
    // is left for the open after it.
    for (int crash = 0; crash < 2; ++crash) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                TPageFile pf(Name, false, false, 65536, 3, true);
                WritePattern(pf, 4, uint8_t(0x33 + crash));
                pf.SetRootPage(1, 1);
                pf.CreatePage(1);
                // Brings the new page into the file, so that recovery has something to cut off.
                pf.FlushNew(true);
                char c = 'x';
                (void)::write(ready[1], &c, 1);
                ::pause();
            } catch (...) {
            }
            ::_exit(1);
        }
        char c;
        // Blocks until the child has changed and flushed its pages, so the kill falls in the
        // middle of the update.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_TRUE(std::filesystem::exists(Name + "-journal"));
        EXPECT_GT(FileSize(Name), 5 * 65536 - 1);

        if (crash == 0) {
            // Reopen, replay, then crash again in a second update on the same process.
            TPageFile pf(Name, false, false, 65536, 3, true);
            // The committed root was 4; the child had set it to 1.
            EXPECT_EQ(pf.GetRootPage(1), 4);
            for (int p = 1; p <= 4; ++p) ASSERT_EQ(pf.GetPage(p, true)[999], 0x11);
            pf.Commit();
        }
    }
    TPageFile pf(Name, false, false, 65536, 3, true);
    EXPECT_EQ(pf.GetRootPage(1), 4);
    // The appended page 5 is gone again.
    EXPECT_EQ(pf.PageCount(), 4);
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(pf.GetPage(p, true)[65535], 0x11);
    pf.Commit();
    EXPECT_FALSE(std::filesystem::exists(Name + "-journal"));
}

// Freeing a page file in the middle of an update keeps its journal: the half-done update is
// undone on the next open instead of being left in the file.
TEST_F(PageFileTest, UnfinishedUpdateIsUndoneAfterClose) {
    {
        TPageFile pf(Name, true, false, 65536, 3, true);
        WritePattern(pf, 2, 0x11);
        pf.Commit();
        WritePattern(pf, 2, 0x55);
        // The block ends without a commit, so the destructor meets an open update.
        pf.SetRootPage(1, 2);
    }
    EXPECT_TRUE(std::filesystem::exists(Name + "-journal"));
    TPageFile pf(Name, false, false, 65536, 3, true);
    // Slot 1 was set only in the unfinished update, so it goes back to empty.
    EXPECT_EQ(pf.GetRootPage(1), 0);
    EXPECT_EQ(pf.GetPage(2, true)[5], 0x11);
    pf.Commit();
    EXPECT_FALSE(std::filesystem::exists(Name + "-journal"));
}

TEST_F(PageFileTest, InvalidJournalIsDeletedWithoutReplay) {
    { TPageFile pf(Name, true, false, 65536, 3, false); WritePattern(pf, 2, 0x11); pf.Commit(); }
    struct Case { uint32_t sig; int32_t pageCount; };
    // The first journal covers no pages; the second has a signature ending in 02 where the page
    // file's own ends in 01.
    for (Case c : {Case{0x05555501, 0}, Case{0x05555502, 2}}) {
        // A header copy, a four-byte page number and one page of data. If it were replayed, page 1
        // would read 0x44 and not 0x11.
        std::vector<uint8_t> j(65536 + 4 + 65536, 0x44);
        std::memcpy(j.data(), &c.sig, 4);
        int32_t ps = 65536;
        std::memcpy(j.data() + 4, &ps, 4);
        std::memcpy(j.data() + 8, &c.pageCount, 4);
        int32_t page = 1;
        std::memcpy(j.data() + 65536, &page, 4);
        std::ofstream(Name + "-journal", std::ios::binary)
            .write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
        // The journal flag is off here, and the leftover journal is still examined.
        TPageFile pf(Name, false, false, 65536, 3, false);
        EXPECT_EQ(pf.GetPage(1, true)[0], 0x11);
        // Checked before the commit: the journal is already gone once a page has been read.
        EXPECT_FALSE(std::filesystem::exists(Name + "-journal"));
        pf.Commit();
    }
}

TEST_F(PageFileTest, CloseEventsRunBeforeViewsGo) {
    TPageFile pf(Name, true, true, 65536, 3, false);
    int calls = 0;
    // The lambda captures nothing, so the plus sign below can turn it into a plain function
    // pointer; the counter travels as the context argument.
    auto handler = [](void* ctx, TPageFile*) { ++*static_cast<int*>(ctx); };
    TPageFileChangeEvent ev(+handler, &calls);
    pf.AddCloseEvent(ev);
    pf.AddCloseEvent(ev);  // no duplicates
    pf.CreatePage(1);
    pf.FlushNew(true);  // once at the flush, once when the header is remapped
    // Two closes with one handler each. Had the second AddCloseEvent counted, this would be 4.
    EXPECT_EQ(calls, 2);
    // Needed before the scope ends too: calls is destroyed before pf, so a handler still
    // registered could be run on a counter that no longer exists.
    pf.RemoveCloseEvent(ev);
    pf.Commit();
    EXPECT_EQ(calls, 2);
}

TEST_F(PageFileTest, TemporaryFileGoesAway) {
    std::string actual;
    {
        auto pf = TPageFile::CreateTmp(Dir + "/tmpindex", 65536);
        // The file may get a name longer than the one asked for, so the real one is kept for the
        // check after the object is gone.
        actual = pf->FileName();
        EXPECT_NE(actual.find("/tmpindex"), std::string::npos) << actual;
        pf->SetRootPage(3, pf->CreatePage(1));
        pf->Commit();
        // The temporary file can still be read after a commit; it disappears only when its owner
        // is freed.
        EXPECT_EQ(pf->GetRootPage(3), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(actual));
}

}  // namespace
