// A project whose spatial-index files were damaged on disk opens with every layer drawn: the
// damage is found when the file is opened, the index is built again from the database (the
// query index by regenerating the queries), the user is told once, and the next opening finds
// the rebuilt file sound.
#include "ProgramFixture.h"

#include "core/BusyGUI.h"
#include "drawing/MapView.h"
#include "storage/PageFile.h"
#include "storage/RTreeFileCheck.h"
#include "storage/RTreeNode.h"
#include "symbology/Display.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

using TBytes = std::vector<uint8_t>;

TBytes ReadAll(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& File, const TBytes& Bytes) {
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

constexpr size_t Page = 65536;

int32_t Word(const TBytes& B, size_t At) {
    int32_t v;
    std::memcpy(&v, B.data() + At, 4);
    return v;
}

void SetWord(TBytes& B, size_t At, int32_t V) { std::memcpy(B.data() + At, &V, 4); }

// Where the first child pointer of the first branch page of the file lies, and that page: the
// page field of slot 32 (group 0, child 0), behind the 56-byte header and the 32 group pointers.
size_t FirstChildField(const TBytes& B, int32_t& BranchPage) {
    for (size_t p = 1; (p + 1) * Page <= B.size(); ++p)
        if (Word(B, p * Page + 48) < 0) {
            BranchPage = int32_t(p);
            return p * Page + 56 + 32 * 56 + 48;
        }
    return 0;
}

struct TDamage {
    const char* Name;
    std::function<void(TBytes&)> Apply;
    // The damage is done to a branch page: a file whose trees are single leaves has none.
    bool OnABranch = false;
};

// The damages a disk or a copy can do to an index file.
const std::vector<TDamage>& Damages() {
    static const std::vector<TDamage> List = {
        {"truncated", [](TBytes& B) { B.resize(B.size() - Page - 1000); }},
        {"zeroed past the header", [](TBytes& B) { std::fill(B.begin() + Page, B.end(), 0); }},
        {"header overwritten", [](TBytes& B) { std::fill(B.begin(), B.begin() + 64, 0xA5); }},
        {"scattered bytes overwritten",
         [](TBytes& B) {
             for (size_t at = Page + 100; at < B.size(); at += 3001) B[at] = uint8_t(0xFF - B[at]);
         }},
        {"empty", [](TBytes& B) { B.clear(); }},
        {"child outside the file",
         [](TBytes& B) {
             int32_t branch = 0;
             const size_t field = FirstChildField(B, branch);
             ASSERT_NE(field, 0u) << "a tree of more than one page";
             SetWord(B, field, Word(B, field) < 0 ? -1000000 : 1000000);
         },
         true},
        {"a group's rectangle off what it holds",
         [](TBytes& B) {
             int32_t branch = 0;
             ASSERT_NE(FirstChildField(B, branch), 0u) << "a tree of more than one page";
             // Four bytes on each branch page (the root of each tree drawn): the high half of
             // the first group's Left, which then lies right of everything the group holds. A
             // search skips the group: its records vanish from the map.
             for (size_t p = 1; (p + 1) * Page <= B.size(); ++p)
                 if (Word(B, p * Page + 48) < 0) SetWord(B, p * Page + 56 + 4, 0x40000000);
         },
         true},
        {"page pointing to itself",
         [](TBytes& B) {
             int32_t branch = 0;
             const size_t field = FirstChildField(B, branch);
             ASSERT_NE(field, 0u) << "a tree of more than one page";
             SetWord(B, field, -branch);
         },
         true},
    };
    return List;
}

class DamagedIndexFilesTest : public TProgramTest {
protected:
    // The entities the demo's first view draws over the whole world, one count for each of its
    // displays drawn alone.
    static std::vector<int64_t> DrawnPerDisplay(TProject& Project) {
        TMapView* view = Project.Views()->GetItem(0);
        TDisplays* displays = view->Displays();
        std::vector<int64_t> counts;
        for (int shown = 0; shown < displays->Count(); ++shown) {
            for (int i = 0; i < displays->Count(); ++i) displays->GetItem(i)->SetVisible(i == shown);
            DrawViewPicture(Project, view, TDRect(-180, -90, 180, 90), 360, 180, [&](const TDrawTarget& Target) {
                EXPECT_TRUE(Target.DrawFailures().empty()) << displays->GetItem(shown)->GetPath();
                counts.push_back(Target.DrawnEntities());
            });
        }
        for (int i = 0; i < displays->Count(); ++i) displays->GetItem(i)->SetVisible(true);
        return counts;
    }

    // The notices of rebuilt indexes in the log since it was last cleared.
    static int RebuildNotices() {
        auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler());
        if (!log) return -1;
        int n = 0;
        for (const std::string& line : log->Lines())
            if (line.rfind("The spatial index of ", 0) == 0 &&
                line.find(" was damaged and has been rebuilt.") != std::string::npos)
                ++n;
        return n;
    }

    static void ClearLog() {
        BusyHandler().Start("test");
        BusyHandler().Stop();
    }

    static TRTreeFileCheck Check(const fs::path& File) {
        TPageFile file(File.string(), false, false, int32_t(Page), 3, false);
        TRTreeFileCheck check = CheckRTreeFile(file);
        file.Commit();
        return check;
    }
};

TEST_F(DamagedIndexFilesTest, EveryDamageIsFoundRebuiltAndToldOnce) {
    // What the undamaged demo draws, and the index pages that opening and drawing it read.
    const std::string sound = CopyDemo("sound");
    uint64_t pagesBefore = NodePagesRead();
    TProject* project = Open(sound);
    ASSERT_NE(project, nullptr);
    const std::vector<int64_t> expected = DrawnPerDisplay(*project);
    const uint64_t soundWork = NodePagesRead() - pagesBefore;
    Projects().CloseAll();
    ASSERT_GE(expected.size(), 2u);
    for (int64_t n : expected) EXPECT_GT(n, 0);

    int run = 0;
    for (const char* extension : {".f2d", ".q2d"}) {
        for (const TDamage& damage : Damages()) {
            SCOPED_TRACE(std::string(extension) + " " + damage.Name);
            const std::string map = CopyDemo("damaged" + std::to_string(run++));
            const fs::path index = fs::path(map).replace_extension(extension);
            TBytes bytes = ReadAll(index);
            ASSERT_GT(bytes.size(), 2 * Page);
            int32_t branch = 0;
            if (damage.OnABranch && FirstChildField(bytes, branch) == 0) {
                // The query index of the demo holds a few small trees, each a single leaf page.
                EXPECT_EQ(std::string(extension), ".q2d") << "the feature index has a tree of more than one page";
                continue;
            }
            damage.Apply(bytes);
            WriteAll(index, bytes);
            if (!bytes.empty()) {
                const TRTreeFileCheck found = Check(index);
                EXPECT_FALSE(found.Sound());
                EXPECT_LE(found.PagesRead, int64_t(bytes.size() / Page));
            }

            ClearLog();
            pagesBefore = NodePagesRead();
            project = Open(map);
            ASSERT_NE(project, nullptr);
            EXPECT_EQ(RebuildNotices(), 1);
            EXPECT_EQ(DrawnPerDisplay(*project), expected);
            // Rebuilding costs the pages it writes, not a walk without end over the damage.
            EXPECT_LE(NodePagesRead() - pagesBefore, 2 * soundWork);
            Projects().CloseAll();

            EXPECT_TRUE(Check(index).Sound()) << Check(index).Problem;
            ClearLog();
            project = Open(map);
            ASSERT_NE(project, nullptr);
            EXPECT_EQ(RebuildNotices(), 0);
            EXPECT_EQ(DrawnPerDisplay(*project), expected);
            Projects().CloseAll();
        }
    }
}

}  // namespace
}  // namespace tarvik::program_test
