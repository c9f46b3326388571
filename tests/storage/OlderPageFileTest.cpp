/*
 * Drives older::TPageFile against real files and checks both what its methods return and the raw
 * bytes left on disk. A test typically builds a committed file with MakeFile, reopens it, changes
 * pages or root slots, and then commits, rolls back or abandons the update. Page 0 is the header
 * and user pages count from 1, so a file with PageCount n is n + 1 pages long. The journal beside
 * the file is what makes an abandoned update reversible, and several tests kill a writer, drop the
 * object early or forge a journal to see what the next open does with it.
 */
#include "storage/OlderPageFile.h"

#include "platform/rtl/Assert.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tarvik;
using older::cPageSize;
using older::cPageTail;
using OlderFileHeader = older::TFileHeader;
using storage_test::TBytes;

namespace {

class OlderPageFileTest : public storage_test::TFileTest {
protected:
    OlderPageFileTest() : TFileTest("tarvik-opf", "heights.dem") {}

    static void Truncate(const std::string& n, int64_t size) { ASSERT_EQ(::truncate(n.c_str(), size), 0); }
    // A page as the file layer would find it: filled with value, with its page tail.
    static void WritePage(const std::string& n, int32_t page, uint8_t value) {
        // The tail takes the last four bytes of the page. GetPage refuses a page without it, so a
        // page written behind the file layer's back has to carry it.
        std::vector<uint8_t> b(cPageSize, value);
        std::memcpy(b.data() + cPageSize - 4, &cPageTail, 4);
        WriteAt(n, int64_t(page) * cPageSize, b.data(), b.size());
    }

    // A committed file of pages 1..count, page p filled with p.
    void MakeFile(int32_t count) {
        // Opened as a new, shared file. Page numbers in a new file run from 1 without gaps, which
        // lets the fill value double as the page number in later checks.
        older::TPageFile pf(Name, true, false);
        for (int32_t p = 1; p <= count; ++p) {
            ASSERT_EQ(pf.CreatePage(), p);
            uint8_t* page = pf.GetPage(p, false);
            // Stops four bytes short so that the page tail stays intact.
            std::memset(page, p, cPageSize - 4);
        }
        // Slot 1 names the last page, which gives the recovery test a known root value to find
        // again.
        pf.SetRootPage(1, count);
        pf.Commit();
    }
};

TEST_F(OlderPageFileTest, NewFileHeaderAndJournal) {
    {
        older::TPageFile pf(Name, true, false);
        EXPECT_EQ(pf.State(), pfsUpdating);
        EXPECT_EQ(pf.PageCount(), 0);
        // The header page is in the file before the first commit, and the journal already exists
        // beside it.
        EXPECT_EQ(FileSize(Name), cPageSize);
        const auto journal = ReadAt(pf.GetJournalName(), 0, cPageSize);
        int32_t journalPages;
        std::memcpy(&journalPages, journal.data() + offsetof(OlderFileHeader, JournalPages), 4);
        // The journal records the length of the file in pages when the update began, header
        // included. A new file has just its header, hence 1.
        EXPECT_EQ(journalPages, 1);
        pf.Commit();
        EXPECT_EQ(pf.State(), pfsClosed);
        EXPECT_FALSE(std::filesystem::exists(pf.GetJournalName()));
    }
    const auto b = ReadAt(Name, 0, cPageSize);
    OlderFileHeader h;
    std::memcpy(&h, b.data(), sizeof h);
    EXPECT_EQ(h.PageSize, cPageSize);
    EXPECT_EQ(h.HeaderCheckSum, cPageSize);
    EXPECT_EQ(h.MagicNumber, cPageTail);
    EXPECT_EQ(h.ModifyCount, 1);
    size_t nonZero = 0;
    // Bytes 0 to 15, bytes 32024 to 32027 and the four-byte tail may be set. Everything else in
    // the header of an empty file has to be zero on disk.
    for (size_t i = 16; i < cPageSize - 4; ++i) nonZero += b[i] != 0 && (i < 32024 || i >= 32028);
    EXPECT_EQ(nonZero, 0u);
    try {
        // Without the create flag a missing file is reported by the constructor itself, so the
        // next statement is reached only if the check failed to fire.
        older::TPageFile missing(Dir + "/none.dem", false, false);
        ADD_FAILURE();
    } catch (const files::EFileException& e) {
        EXPECT_NE(std::string(e.what()).find(Dir + "/none.dem file does not exist"), std::string::npos);
    }
}

// Pages below 512 come through the header's view, later ones through their 512-page windows.
TEST_F(OlderPageFileTest, PagesBeyondTheFirstWindows) {
    MakeFile(2);
    Truncate(Name, int64_t(1200) * cPageSize);  // sparse: only the pages written below are real
    // The numbers sit on both sides of the window edges at 512 and 1024. Their fill values are 9,
    // 10, 198, 19, 20 and 195: distinct, and none is zero, so a page from the wrong window or from
    // the sparse hole cannot pass.
    for (int32_t p : {511, 512, 700, 1023, 1024, 1199}) WritePage(Name, p, uint8_t(p % 251));
    {
        older::TPageFile pf(Name, false, false);
        std::vector<std::pair<int32_t, uint8_t*>> held;
        for (int32_t p : {511, 512, 700, 1023, 1024, 1199}) {
            uint8_t* page = pf.GetPage(p, true);
            EXPECT_EQ(page[0], uint8_t(p % 251)) << p;
            // The last byte before the tail, so the view is known to cover the page to its end.
            EXPECT_EQ(page[cPageSize - 5], uint8_t(p % 251)) << p;
            held.emplace_back(p, page);
        }
        // A held window stays mapped while later windows come and go.
        EXPECT_EQ(held[1].second[100], uint8_t(512 % 251));
        // The file is 1200 pages long and the header is not counted.
        EXPECT_EQ(pf.PageCount(), 1199);
        for (auto& [p, page] : held) pf.ReleasePage(p, page);
        // A page whose tail was overwritten fails when handed out.
        EXPECT_THROW(pf.GetPage(600, true), EAssertionFailed);
        uint8_t* w = pf.GetPage(1024, false);
        std::memset(w, 0x5A, 100);
        // The view is given back before the commit; the change must still reach the file.
        pf.ReleasePage(1024, w);
        EXPECT_EQ(pf.CreatePage(), 1200);
        std::memset(pf.GetPage(1200, false), 0x77, 10);
        pf.Commit();
    }
    EXPECT_EQ(FileSize(Name), int64_t(1201) * cPageSize);
    EXPECT_EQ(ReadAt(Name, int64_t(1024) * cPageSize, 1)[0], 0x5A);
    EXPECT_EQ(ReadAt(Name, int64_t(1200) * cPageSize, 1)[0], 0x77);
    // The test wrote just ten bytes of page 1200, so the tail found here was put there by the page
    // file.
    EXPECT_EQ(ReadAt(Name, int64_t(1201) * cPageSize - 4, 4), std::vector<uint8_t>(4, 0xAA));
}

TEST_F(OlderPageFileTest, FreePagesAreReusedLowestFirst) {
    MakeFile(10);
    {
        older::TPageFile pf(Name, false, false);
        // Dropped in descending order, so that getting 5 before 9 below proves the order by page
        // number and not by time of dropping.
        pf.DropPage(9);
        pf.DropPage(5);
        EXPECT_TRUE(pf.IsEmpty(5));
        EXPECT_EQ(pf.Header()->EmptyPages, 2);
        pf.Commit();
    }
    // Opened exclusively this time, which is why the state after the commit below is pfsReading
    // and not pfsClosed.
    older::TPageFile pf(Name, false, true);
    EXPECT_EQ(pf.CreatePage(), 5);
    EXPECT_EQ(pf.GetPage(5, true)[7], 0);  // zeroed when dropped
    EXPECT_EQ(pf.CreatePage(), 9);
    // Both free pages are used up, so the file grows past its ten pages.
    EXPECT_EQ(pf.CreatePage(), 11);
    // New pages: a dropped one is taken again before the list grows; one still dropped at the
    // commit becomes a free file page (a dropped one at the end is simply not written).
    EXPECT_EQ(pf.CreatePage(), 12);
    EXPECT_EQ(pf.CreatePage(), 13);
    pf.DropPage(12);
    EXPECT_EQ(pf.CreatePage(), 12);
    EXPECT_EQ(pf.CreatePage(), 14);
    EXPECT_EQ(pf.CreatePage(), 15);
    pf.DropPage(13);
    pf.DropPage(15);
    pf.Commit();
    // Pages 11 to 15 were new. Page 15 was dropped at the end and is left out, while 13 has 14
    // behind it and must stay as a free page, so the count is 14 with one empty page.
    EXPECT_EQ(pf.PageCount(), 14);
    EXPECT_EQ(pf.State(), pfsReading);
    EXPECT_TRUE(pf.IsEmpty(13));
    EXPECT_EQ(pf.Header()->EmptyPages, 1);
    EXPECT_EQ(pf.CreatePage(), 13);
}

TEST_F(OlderPageFileTest, RootSlots) {
    MakeFile(1);
    older::TPageFile pf(Name, false, false);
    // Setting a slot past the current count raises RootCount to that slot.
    pf.SetRootPage(3, 1);
    // Asking for an unused slot without the create flag returns 0 and leaves the registry as it
    // was: the count stays 3.
    EXPECT_EQ(pf.GetRootPage(7, false, 0), 0);
    EXPECT_EQ(pf.Header()->RootCount, 3);
    EXPECT_EQ(pf.Header()->RootNodes[6].MagicNum, 0);
    // With the create flag the slot is reserved. It still holds no page, so the result is 0 again,
    // but the count and the magic number change. Slot n lives in RootNodes[n - 1].
    EXPECT_EQ(pf.GetRootPage(7, true, 0), 0);
    EXPECT_EQ(pf.Header()->RootCount, 7);
    const int32_t magic = pf.Header()->RootNodes[6].MagicNum;
    EXPECT_GE(magic, 1);
    EXPECT_EQ(pf.GetRootPage(7, false, magic), 0);
    // Picks a number that is not zero and differs from the real one, whichever value the slot was
    // given.
    const int32_t wrong = magic == 1 ? 2 : 1;
    for (int32_t slot : {7, 9}) {
        try {
            pf.GetRootPage(slot, false, wrong);
            ADD_FAILURE();
        } catch (const EAssertionFailed&) {
            // A mismatch is an ordinary error with its own message, not a failed assertion, for a
            // reserved slot (7) and for one past the count (9) alike.
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Magic numbers don't match");
        }
    }
    try {
        pf.ReserveRoot(7);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Root slot 7 is in use");
    }
    // The lowest slot without a magic number, whatever page it holds.
    int32_t magic2 = 0;
    // Slot 1 holds a page from MakeFile but no magic number, so it counts as free here. Once it
    // has one, the next call moves on to slot 2.
    EXPECT_EQ(pf.ReserveRoot2(magic2), 1);
    EXPECT_EQ(pf.Header()->RootNodes[0].MagicNum, magic2);
    EXPECT_EQ(pf.ReserveRoot2(magic2), 2);
    for (int32_t slot : {0, -1, 4001}) EXPECT_THROW(pf.GetRootPage(slot, false, 0), EAssertionFailed);
    pf.Commit();
}

// A writer killed in the middle of an update: the next open cuts the pages it appended and
// restores the header and the pages it changed before anything is read.
TEST_F(OlderPageFileTest, KilledUpdateIsUndoneOnOpen) {
    MakeFile(2);
    storage_test::KillWhenReady([&](int ready) {
        older::TPageFile pf(Name, false, false);
        std::memset(pf.GetPage(2, false), 0xEE, 1000);
        pf.SetRootPage(1, 0);
        pf.SetRootPage(5, 2);
        pf.CreatePage();
        pf.CreatePage();
        // Pushes the two new pages into the file. Without it the killed writer would leave no
        // appended pages to cut off.
        pf.FlushNew(true);
        (void)!::write(ready, "x", 1);
    });
    // Header, two committed pages and two appended ones.
    EXPECT_EQ(FileSize(Name), 5 * cPageSize);
    EXPECT_TRUE(std::filesystem::exists(Name + "-journal"));

    older::TPageFile pf(Name, false, false);
    EXPECT_EQ(pf.GetRootPage(1, false, 0), 2);
    // The file is back to three pages by the time the first root has been read.
    EXPECT_EQ(FileSize(Name), 3 * cPageSize);
    EXPECT_EQ(pf.PageCount(), 2);
    EXPECT_EQ(pf.GetPage(2, true)[999], 2);
    EXPECT_EQ(pf.Header()->RootCount, 1);
    // The count belongs to the journal's copy of the header; the restored header must not carry it
    // over.
    EXPECT_EQ(pf.Header()->JournalPages, 0);
    pf.Commit();
    EXPECT_FALSE(std::filesystem::exists(Name + "-journal"));
}

TEST_F(OlderPageFileTest, LeftoverJournalsThatCannotBeTrusted) {
    MakeFile(3);
    const std::vector<uint8_t> committed = ReadAt(Name, 0, size_t(4 * cPageSize));
    // A header copy as a journal holds it, and one journaled page (2, filled with 0x99).
    std::vector<uint8_t> journal(committed.begin(), committed.begin() + cPageSize);
    auto setPages = [&](int32_t n) { std::memcpy(journal.data() + offsetof(OlderFileHeader, JournalPages), &n, 4); };
    // One entry is a page long, with the page number in its first four bytes. Its last four bytes
    // are 0x99 and not the tail, yet the replayed page passes GetPage, so replay has to supply the
    // tail.
    std::vector<uint8_t> entry(cPageSize, 0x99);
    const int32_t two = 2;
    std::memcpy(entry.data(), &two, 4);
    struct TCase {
        const char* what;
        // The committed file is 4 pages long with its header, so 4 matches it, 40 claims more than
        // it has, and 0 claims nothing.
        int32_t journalPages;
        bool badTail;
        size_t entryBytes;  // of the page entry appended
        bool replayed;
    } cases[] = {
        {"valid: replayed", 4, false, cPageSize, true},
        {"torn last entry: header only", 4, false, cPageSize / 2, false},
        {"bad magic: deleted", 4, true, cPageSize, false},
        {"would grow the file: deleted", 40, false, cPageSize, false},
        {"no pages: deleted", 0, false, cPageSize, false},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from the same committed bytes, because a replay in the case before has
        // changed page 2.
        std::ofstream(Name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(committed.data()), std::streamsize(committed.size()));
        setPages(k.journalPages);
        std::vector<uint8_t> j = journal;
        // Breaks the last byte of the header copy, which is part of its tail.
        if (k.badTail) j[cPageSize - 1] = 0;
        j.insert(j.end(), entry.begin(), entry.begin() + int64_t(k.entryBytes));
        std::ofstream(Name + "-journal", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
        {
            older::TPageFile pf(Name, false, false);
            EXPECT_EQ(pf.GetPage(2, true)[500], k.replayed ? 0x99 : 2);
            // Page 3 is in no journal entry and must read the same in every case.
            EXPECT_EQ(pf.GetPage(3, true)[500], 3);
            pf.Commit();
        }
        EXPECT_FALSE(std::filesystem::exists(Name + "-journal"));
    }
}

TEST_F(OlderPageFileTest, RollbackAndUnfinishedUpdates) {
    MakeFile(3);
    {
        older::TPageFile pf(Name, false, false);
        std::memset(pf.GetPage(1, false), 0x11, 10);
        pf.CreatePage();
        pf.Rollback();
        // A rollback undoes the changes but leaves the update open, so the caller can go on
        // writing.
        EXPECT_EQ(pf.State(), pfsUpdating);
        EXPECT_EQ(pf.PageCount(), 3);
        EXPECT_EQ(pf.GetPage(1, true)[0], 1);
        // Changed again after the rollback, then freed without a commit: undone at next open.
        std::memset(pf.GetPage(1, false), 0x22, 10);
        // Page 1 is changed for the second time and page 3 for the first, so both must be
        // journaled afresh after the rollback for the next open to restore them.
        std::memset(pf.GetPage(3, false), 0x33, 10);
    }
    older::TPageFile pf(Name, false, false);
    EXPECT_EQ(pf.GetPage(1, true)[0], 1);
    EXPECT_EQ(pf.GetPage(3, true)[0], 3);
}

TEST_F(OlderPageFileTest, DamagedHeadersStayInsideTheFile) {
    MakeFile(4);
    {
        // Free bits for the header and for pages past the file, a root count past the registry.
        std::vector<uint8_t> h = ReadAt(Name, 0, cPageSize);
        OlderFileHeader* header = reinterpret_cast<OlderFileHeader*>(h.data());
        // Bit n stands for page n: bit 0 is the header and bit 30 a page far past the four in the
        // file. Handing out either would damage the header or reach outside the file.
        header->EmptyBitmap[0] = 1u | (1u << 30);
        header->EmptyBitmap[100] = ~0u;
        header->EmptyPages = 40;
        header->RootCount = 100000;
        // With a magic number in every node there is no free slot, so ReserveRoot2 must fail at
        // the registry's end and not follow RootCount beyond it.
        for (auto& node : header->RootNodes) node.MagicNum = 5;
        WriteAt(Name, 0, h.data(), h.size());
        older::TPageFile pf(Name, false, false);
        // None of the marked pages is usable, so the new page is appended after page 4.
        EXPECT_EQ(pf.CreatePage(), 5);
        int32_t magic = 0;
        EXPECT_THROW(pf.ReserveRoot2(magic), EAssertionFailed);
        pf.Commit();
    }
    // Cut anywhere: pages wholly inside the file read as written, the rest are refused.
    const TBytes whole = ReadFile(Name);
    for (int64_t size : {int64_t(1000), int64_t(cPageSize - 1), int64_t(cPageSize + 100), int64_t(3 * cPageSize - 10),
                         int64_t(4 * cPageSize + 7)}) {
        SCOPED_TRACE(size);
        WriteFile(Name, TBytes(whole.begin(), whole.begin() + std::min<int64_t>(size, int64_t(whole.size()))));
        // Declared outside the try, so a file that cannot even be opened counts as zero readable
        // pages.
        int32_t readable = 0;
        try {
            older::TPageFile pf(Name, false, true);
            for (int32_t p = 1; p <= 5; ++p) {
                try {
                    readable += pf.GetPage(p, true)[9] == p;
                } catch (const EAssertionFailed&) {
                }
            }
        } catch (const Exception&) {
        }
        // Whole pages minus the header. A cut at 3 * cPageSize - 10 leaves two whole pages, so one
        // is readable; a cut at 1000 gives -1, which is raised to 0.
        EXPECT_EQ(readable, std::max<int64_t>(0, std::min<int64_t>(size, whole.size()) / cPageSize - 1));
    }
}

TEST_F(OlderPageFileTest, EmptyRenameDeleteAndEvents) {
    MakeFile(3);
    struct TListener {
        int Changes = 0, Closes = 0;
        void Changed(older::TPageFile*) { ++Changes; }
        void Closed(older::TPageFile*) { ++Closes; }
    } listener;
    older::TPageFile pf(Name, false, false);
    pf.AddChangeEvent(MakeMethod(&listener, &TListener::Changed));
    // Adding the same handler again has no effect: Empty raises a single change below.
    pf.AddChangeEvent(MakeMethod(&listener, &TListener::Changed));
    pf.AddCloseEvent(MakeMethod(&listener, &TListener::Closed));
    EXPECT_FALSE(pf.IsEmpty());
    pf.Empty();
    EXPECT_EQ(listener.Changes, 1);
    EXPECT_GE(listener.Closes, 1);
    EXPECT_TRUE(pf.IsEmpty());
    // Numbering starts again at 1 once the file has been emptied.
    EXPECT_EQ(pf.CreatePage(), 1);
    pf.Commit();
    EXPECT_EQ(FileSize(Name), 2 * cPageSize);
    pf.Rename(Dir + "/moved.dem");
    EXPECT_TRUE(std::filesystem::exists(Dir + "/moved.dem"));
    EXPECT_FALSE(std::filesystem::exists(Name));
    // The first object is still alive here, but it is shared and its update was committed, so a
    // second one can open the file.
    older::TPageFile moved(Dir + "/moved.dem", false, false);
    moved.Delete();
    EXPECT_FALSE(std::filesystem::exists(Dir + "/moved.dem"));
}

}  // namespace
