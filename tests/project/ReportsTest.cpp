// The report tree's commands: sorting a list, drops of reports onto lists and reports, and the
// project file keeping the reports and the splash picture.
#include "ProjectFolderFixture.h"

#include "features/MapTable.h"
#include "project/Reports.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "symbology/SymbolPicture.h"

namespace tarvik {
namespace {

class ReportsTest : public TProjectFolderTest {
protected:
    void TearDown() override {
        if (Project) TProject::Release(Project);
        TProjectFolderTest::TearDown();
    }
    static TReport* Add(TReports* list, const std::string& name, bool group = false) {
        TReport* r = list->Add();
        r->SetName(name);
        r->SetIsGroup(group);
        return r;
    }
    static std::vector<std::string> Names(TReports* list) {
        std::vector<std::string> names;
        for (int i = 0; i < list->Count(); ++i) {
            TReport* r = list->GetItem(i);
            names.push_back(r->GetName() + (r->IsLink() ? "->" + std::to_string(r->LinkedReportId()) : ""));
        }
        return names;
    }
    TProject* Project = new TProject;
};

TEST_F(ReportsTest, SortPutsNumbersFirstByValueThenTextIgnoringCase) {
    TReports* list = Project->Reports();
    for (const char* name : {"10", "Roads", "9", "roads2", "apple"}) Add(list, name);
    list->Sort();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"9", "10", "apple", "Roads", "roads2"}));
}

TEST_F(ReportsTest, DropsOntoReportsAndLists) {
    TReports* own = Project->Reports();
    TReport* roads = Add(own, "Roads");
    TReport* group = Add(own, "Group", true);
    TReport* inner = Add(group->ChildReports(), "Inner");
    auto* table = static_cast<TMapTable*>(Project->MasterTables()->Add());
    TReport* tableReport = Add(table->Reports(), "Owners");

    // A project report dropped beside a table's report becomes a link with the same name.
    EXPECT_TRUE(tableReport->CanDropReports({roads}, false));
    tableReport->DropReports({roads}, false);
    EXPECT_EQ(Names(table->Reports()), (std::vector<std::string>{"Owners", "Roads->" + std::to_string(roads->GetId())}));
    EXPECT_EQ(Names(own), (std::vector<std::string>{"Roads", "Group"})) << "the original stays";

    // The link dropped onto the project's list comes back as a copy of what it stands for.
    TReport* link = table->Reports()->GetItem(1);
    own->DropReports({link});
    EXPECT_EQ(Names(own), (std::vector<std::string>{"Roads", "Group", "Roads"}));
    EXPECT_FALSE(own->GetItem(2)->IsLink());

    // Inside one tree a report moves: into a group dropped on as children, beside a report at its index.
    group->DropReports({roads}, true);
    EXPECT_EQ(Names(group->ChildReports()), (std::vector<std::string>{"Inner", "Roads"}));
    inner->DropReports({own->GetItem(1)}, false);
    EXPECT_EQ(Names(group->ChildReports()), (std::vector<std::string>{"Roads", "Inner", "Roads"}));
    EXPECT_EQ(Names(own), (std::vector<std::string>{"Group"}));

    // A group cannot go into itself or below itself.
    EXPECT_FALSE(group->CanDropReports({group}, true));
    EXPECT_FALSE(inner->CanDropReports({group}, false));
    EXPECT_TRUE(inner->CanDropReports({roads}, false));
}

TEST_F(ReportsTest, ReportsAndTheSplashPictureSurviveTheProjectFile) {
    TReport* group = Add(Project->Reports(), "Monthly", true);
    TReport* plain = Add(group->ChildReports(), "Roads");
    TReport* link = Add(Project->Reports(), "Roads again");
    link->SetIsLink(true);
    link->SetLinkedReportId(plain->GetId());
    // A graphic kept as stored (decoding needs no graphics system).
    const std::vector<uint8_t> bmp{1, 2, 3, 4, 5};
    Project->SplashImage()->SetGraphic("TMetafile", bmp);
    const std::string path = SaveAndRelease(Project, "reports.map");
    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(path));
    TReports* read = Project->Reports();
    ASSERT_EQ(read->Count(), 2);
    EXPECT_TRUE(read->GetItem(0)->IsGroup());
    TReport* readPlain = read->GetByName("Roads");
    ASSERT_NE(readPlain, nullptr);
    EXPECT_EQ(readPlain->GetCollection(), read->GetItem(0)->ChildReports());
    EXPECT_TRUE(read->GetItem(1)->IsLink());
    EXPECT_EQ(read->GetItem(1)->LinkedReportId(), readPlain->GetId());
    EXPECT_EQ(Project->SplashImage()->GraphicClass(), "TMetafile");
    EXPECT_EQ(Project->SplashImage()->GraphicData(), bmp);
}

// Maps before 2.4 named a project report from a table; upgrading gives the table a link to it,
// and a table naming no existing report gets nothing.
TEST_F(ReportsTest, UpgradingOldMapsLinksTablesToTheirReports) {
    Projects().MainWindowHandle = 0;
    TReport* monthly = Add(Project->Reports(), "Monthly");
    auto* owners = static_cast<TMapTable*>(Project->MasterTables()->Add());
    owners->ProjectReportId = monthly->GetId();
    auto* details = static_cast<TMapTable*>(owners->DetailTables()->Add());
    details->ProjectReportId = monthly->GetId();
    auto* lost = static_cast<TMapTable*>(Project->MasterTables()->Add());
    lost->ProjectReportId = 4711;
    Project->SetMapVersion(2.3);
    Project->Upgrade();
    const std::vector<std::string> linked{"Monthly->" + std::to_string(monthly->GetId())};
    EXPECT_EQ(Names(owners->Reports()), linked);
    EXPECT_EQ(Names(details->Reports()), linked);
    EXPECT_EQ(lost->Reports()->Count(), 0);

    // From 2.4 on nothing is added.
    TProject::Release(Project);
    Project = new TProject;
    TReport* later = Add(Project->Reports(), "Later");
    auto* table = static_cast<TMapTable*>(Project->MasterTables()->Add());
    table->ProjectReportId = later->GetId();
    Project->SetMapVersion(2.4);
    Project->Upgrade();
    EXPECT_EQ(table->Reports()->Count(), 0);
}

}  // namespace
}  // namespace tarvik
