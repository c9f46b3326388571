/*
 * Checks the recent-projects list, the path, text-order and feature-name helpers, the log file and
 * the shared state block. The recent-projects fixture puts a memory settings store and a movable
 * clock in place of the program's own, so a pair of StartMapEngine and EndMapEngine calls acts as
 * one run of the program, and the next pair finds only what the first left in the store. The log
 * test swaps the clock as well, and the shared-memory tests create blocks that other processes can
 * open by name. These are settings of the whole process or machine, so the tests put them back or
 * remove them when done.
 */
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/EngineRoutines.h"
#include "project/RecentProjects.h"
#include "project/StateMemory.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

// A fresh settings store and a clock that the test moves.
class RecentProjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsStore(&FStore);
        FPrevClock = SetClock(&FClock);
    }
    // The clock and the store are members of the fixture, so the process must stop pointing at
    // them before the fixture is destroyed. The shared block has to be unlinked by name, because a
    // POSIX shared-memory object outlives the process that made it.
    void TearDown() override {
        SetClock(FPrevClock);
        SetSettingsStore(nullptr);
        TSharedMemory::Unlink(FStateName);
    }
    // The program's block is left alone: the tests use one of their own.
    void Start() { StartMapEngine(FStateName); }
    // The process id keeps test programs running at the same time from opening each other's block.
    const std::string FStateName = "TarvikState-recent-" + std::to_string(getpid());
    // Moves the time on between uses, so that no two uses carry the same time; the list read back
    // is ordered by time.
    void Tick() { FClock.Advance(60000); }
    TMemorySettingsStore FStore;
    // Days with the time as fraction: .25 is six in the morning. The stored record below, at
    // 45999, is thus one and a quarter days old.
    TFakeClock FClock{46000.25};
    TClock* FPrevClock = nullptr;
};

TEST_F(RecentProjectsTest, UseCountsSurviveTwoRuns) {
    {
        // First run: a, a, a, then b.
        Start();
        ASSERT_TRUE(StateMemory()->Active());
        TRecentProjects& list = *RecentProjects();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.Add("/maps/a.map"), 0);
        EXPECT_EQ(list.UseCount(), 1);
        Tick();
        list.Add("/maps/a.map");
        EXPECT_EQ(list.UseCount(), 2);
        Tick();
        list.Add("/maps/A.MAP");  // the same project: paths are matched ignoring case
        EXPECT_EQ(list.UseCount(), 3);
        Tick();
        // The new project goes behind the first, at index 1, and its run of uses starts at 1
        // although the first project had reached 3.
        EXPECT_EQ(list.Add("/maps/b.map"), 1);
        EXPECT_EQ(list.UseCount(), 1);
        Tick();
        list.Add("/maps/b.map");
        EXPECT_EQ(list.UseCount(), 2);
        list.Last()->Data.LastView = "Overview";
        list.Last()->Data.X0 = 10.5;
        list.Last()->Data.Y1 = -3;
        list.Save(*list.Last());
        EndMapEngine();
    }
    {
        // Second run: read back in the same order, with the counts and the stored view.
        Start();
        TRecentProjects& list = *RecentProjects();
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.GetItem(0)->Path, "/maps/a.map");
        EXPECT_EQ(list.Last()->Path, "/maps/b.map");
        EXPECT_EQ(list.UseCount(), 2);
        EXPECT_EQ(list.Last()->Data.LastView, "Overview");
        EXPECT_EQ(list.Last()->Data.X0, 10.5);
        EXPECT_EQ(list.Last()->Data.Y1, -3);
        Tick();
        // Using the older project again moves it to the end and starts a new run of uses.
        EXPECT_EQ(list.Add("/maps/a.map"), 0);
        // The 0 returned above is where the project stood before it moved; it is now at index 1. A
        // path not yet listed gives its new index at the end, as the 2 below shows.
        EXPECT_EQ(list.Last()->Path, "/maps/a.map");
        EXPECT_EQ(list.UseCount(), 1);
        EXPECT_EQ(list.Add("tcp://server/town"), 2);
        EXPECT_EQ(list.Last()->Path, "tcp://server/town");
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EndMapEngine();
    }
    // A third run shows that Clear emptied the store and not just the list in memory.
    Start();
    EXPECT_EQ(RecentProjects()->Count(), 0);
    EndMapEngine();
}

TEST_F(RecentProjectsTest, StoredRecordAndOddValues) {
    const TScratchFolder scratch("tarvik-recent");
    const std::string mapFile = scratch.Path("default.map");
    std::ofstream(mapFile) << "x";
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\4", true));
        reg.WriteString("Default map", mapFile);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\4\\Recent projects", true));
        TRecentData d;
        d.Time = 45999;  // older than the default map's "now"
        d.LastView = "Caf\xc3\xa9";
        // The 72 bytes are 8 for the time, 32 for the name with its count, and four doubles of 8.
        // The encoded temporary lives until the end of the statement, so its data pointer is valid
        // during the call.
        reg.WriteBinaryData("/maps/old.map", d.Encode().data(), 72);
        // A value that is not binary keeps its position as its time: it sorts among the oldest.
        reg.WriteString("/maps/text.map", "not a record");
        reg.WriteInteger("", 4);
    }
    // This list is built without the engine and reads the store on construction, so the values
    // above must be written first.
    TRecentProjects list;
    ASSERT_EQ(list.Count(), 3);
    // Ascending by time: a small position number, then 45999, then the default map with the
    // clock's 46000.25.
    EXPECT_EQ(list.GetItem(0)->Path, "/maps/text.map");
    EXPECT_EQ(list.GetItem(1)->Path, "/maps/old.map");
    EXPECT_EQ(list.GetItem(1)->Data.LastView, "Caf\xc3\xa9");
    EXPECT_EQ(list.Last()->Path, mapFile);
    EXPECT_EQ(list.UseCount(), 4);

    // The record layout: time at 0, a counted ANSI view name at 8, the rectangle from 40.
    TRecentData d;
    d.Time = 1.5;
    d.LastView = "Caf\xc3\xa9";
    d.X0 = 2;
    d.Y1 = 4;
    auto b = d.Encode();
    EXPECT_EQ(b[7], 0x3F);  // 1.5 = 0x3FF8000000000000, little-endian
    EXPECT_EQ(b[6], 0xF8);
    // The count is one byte and the text starts right after it: C, a and f at 9 to 11, the
    // accented letter at 12. In UTF-8 that letter would take two bytes and the count would be 5.
    EXPECT_EQ(b[8], 4);
    EXPECT_EQ(b[12], 0xE9);  // Windows-1252 e acute
    // The last byte of a little-endian double holds its sign and upper exponent. X0 fills bytes 40
    // to 47 and Y1 bytes 64 to 71, the end of the record.
    EXPECT_EQ(b[47], 0x40);  // 2.0
    EXPECT_EQ(b[71], 0x40);  // 4.0

    // The next save drops the older single default.
    list.Save(*list.GetItem(1));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\4", false));
    EXPECT_FALSE(reg.ValueExists("Default map"));
}

TEST(EngineRoutines, RelativeAndAbsolutePaths) {
    struct Case {
        const char* base;
        const char* name;
        // The expected result, which in the second table is an absolute path.
        const char* relative;
    };
    // The base is a file, so paths count from its folder /A/B. Reaching /Q takes two steps up,
    // hence ../../Q/d.db; an address with a scheme stays as it is.
    const Case rel[] = {
        {"/A/B/x.map", "/A/C/d.db", "../C/d.db"},
        {"/A/B/x.map", "/A/B/z.db", "z.db"},
        {"/A/B/x.map", "/A/B/sub/z.db", "sub/z.db"},
        {"/A/B/x.map", "/Q/d.db", "../../Q/d.db"},
        {"/A/B/x.map", "tcp://srv/d.db", "tcp://srv/d.db"},
    };
    for (const Case& c : rel) EXPECT_EQ(MakeRelativePath(c.base, c.name), c.relative) << c.name;

    // An empty name or a dot gives the base's folder with its closing slash. Three steps up from
    // the two folders of /A/B stop at the root.
    const Case abs[] = {
        {"/A/B/x.map", "../C/d.db", "/A/C/d.db"},
        {"/A/B/x.map", "/Q/d.db", "/Q/d.db"},
        {"/A/B/x.map", "", "/A/B/"},
        {"/A/B/x.map", ".", "/A/B/"},
        {"/A/B/x.map", "d.db", "/A/B/d.db"},
        {"/A/B/x.map", "../../../d.db", "/d.db"},
        {"/A/B/x.map", "tcp://srv/d.db", "tcp://srv/d.db"},
    };
    for (const Case& c : abs) EXPECT_EQ(MakeAbsolutePath(c.base, c.name), c.relative) << c.name;
}

TEST(EngineRoutines, NumericTextOrder) {
    struct Case {
        const char* s1;
        const char* s2;
        // Whether numbers of equal value are told apart by their text.
        bool tie;
        int expected;
    };
    // Empty text sorts before numbers and numbers before other text. " 10" follows "9" because
    // values are compared, not characters. "007" equals "7" until the tie flag lets the text
    // decide, and then '0' comes before '7'.
    const Case cases[] = {
        {" 10", "9", false, 1},  {"abc", "ABC", false, 0}, {"5", "x", false, -1},
        {"5", "", false, 1},     {"x", "5", false, 1},     {"", "5", false, -1},
        {"007", "7", false, 0},  {"007", "7", true, -1},   {"-3", "2", false, -1},
        {"9223372036854775807", "1", false, 1},            {"b", "a", false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareNumericText(c.s1, c.s2, c.tie), c.expected) << c.s1 << " / " << c.s2;
}

TEST(EngineRoutines, FeatureKindNames) {
    EXPECT_EQ(FeatureTypeName(int(TFeatureType::ftArea)), "Polygons");
    // The 0x80 bit set on top of the type does not change the name.
    EXPECT_EQ(FeatureTypeName(int(TFeatureType::ftSymbol) | 0x80), "Points");
    EXPECT_EQ(FeatureTypeName(int(TFeatureType::ftPicture)), "Raster image");
    EXPECT_EQ(FeatureTypeName(42), "Undetermined");
    EXPECT_EQ(FeatureTypeFromName("Network"), TFeatureType::ftNetwork);
    EXPECT_EQ(FeatureTypeFromName("Lines"), TFeatureType::ftLines);
    // Names are matched with their case, and an unknown name gives the undetermined type instead
    // of an error.
    EXPECT_EQ(FeatureTypeFromName("lines"), TFeatureType::ftUndetermined);
}

TEST(EngineRoutines, LogIsUtf16WithTimestamp) {
    TFakeClock clock(EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0));
    TClock* prev = SetClock(&clock);
    const TScratchFolder scratch("tarvik-log");
    const std::string log = scratch.Path("engine-routines.log");
    SetLogFileName(log);
    WriteLog("first");
    WriteLog("\xc3\xa9t\xc3\xa9");
    // Both settings are undone before the folder and the clock, locals of this test, go out of
    // scope.
    SetLogFileName("");
    SetClock(prev);

    const std::string bytes = FileText(log);
    std::u16string expected = Utf8ToUtf16("2026/03/04 05:06:07 first\r\n2026/03/04 05:06:07 \xc3\xa9t\xc3\xa9\r\n");
    // Exactly two bytes for each UTF-16 unit, so no byte-order mark stands before the first line.
    ASSERT_EQ(bytes.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        // The low byte comes first: the accented letter U+00E9 is stored as E9 00. The cast keeps
        // bytes above 0x7F from turning negative where char is signed.
        EXPECT_EQ(static_cast<uint8_t>(bytes[2 * i]), expected[i] & 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(bytes[2 * i + 1]), expected[i] >> 8);
    }
}

TEST(StateMemory, SecondProcessSeesCounterAndRectangle) {
    std::string name = "TarvikState-test-" + std::to_string(getpid());
    TStateMemory mem;
    ASSERT_TRUE(mem.Create(name));
    mem.SetVisibleRect(1.5, 2.5, 3.5, 4.5);
    mem.SetVisibleRect(10, 20, 30, 40);
    // The counter goes up with each rectangle set, so a reader can tell that a new one has
    // arrived.
    EXPECT_EQ(mem.Counter(), 2);

    struct stat st {};
    int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 65536);

    // The child reports through its exit code alone: 0 for the expected values, 1 for others, 2
    // and 3 when opening or mapping fails. It leaves with _exit so that the exit handlers and
    // buffered output copied from the parent do not run twice.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process maps the block by name and reads the raw layout.
        int cfd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
        if (cfd < 0) _exit(2);
        void* p = mmap(nullptr, 65536, PROT_READ, MAP_SHARED, cfd, 0);
        if (p == MAP_FAILED) _exit(3);
        int32_t counter;
        double r[4];
        // The doubles start at offset 4, which is not aligned for them, so they are copied out and
        // not read through a pointer.
        std::memcpy(&counter, p, 4);
        std::memcpy(r, static_cast<char*>(p) + 4, 32);
        _exit(counter == 2 && r[0] == 10 && r[1] == 20 && r[2] == 30 && r[3] == 40 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // A block of that name opened by somebody else with wider rights is not taken over.
    std::string wide = name + "-wide";
    int wfd = shm_open(("/" + wide).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(wfd, 0);
    // The umask can take bits away from the mode given to shm_open; fchmod sets it exactly. With
    // the size also right, the rights are what sets this block apart.
    fchmod(wfd, 0644);
    ASSERT_EQ(ftruncate(wfd, 65536), 0);
    close(wfd);
    TStateMemory other;
    EXPECT_FALSE(other.Create(wide));
    TSharedMemory::Unlink(wide);
    mem.Close();
    TSharedMemory::Unlink(name);
}

}  // namespace
}  // namespace tarvik
