#include "crs/Projections.h"
#include "data/SQLConnection.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/UIServices.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"
#include "storage/PageFile.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include "ProjectFolderFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class ProjectListTest : public TProjectFolderTest {
protected:
    void SetUp() override {
        TProjectFolderTest::SetUp();
        FList->MainWindowHandle = 1;
    }
    void TearDown() override {
        FList.reset();
        TProjectFolderTest::TearDown();
    }
    std::string SavedProject(const std::string& name) {
        TProject* p = new TProject;
        p->SetName(name);
        return SaveAndRelease(p, name);
    }
    std::unique_ptr<TProjects> FList = std::make_unique<TProjects>();
};

TEST_F(ProjectListTest, OpeningTwiceGivesTheSameProject) {
    const std::string path = SavedProject("A.map");
    TProject* first = FList->AddLocation(path, false, "");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsOpen());
    EXPECT_EQ(FList->AddLocation(path, false, ""), first);
    EXPECT_EQ(FList->Count(), 1);
    EXPECT_EQ(FList->GetByName("a"), first);
    EXPECT_EQ(FList->GetByLocation(path), first);
    EXPECT_EQ(FList->PrimaryCount(), 1);
    EXPECT_EQ(FList->GetById(0), first);  // its id was never read
    const int32_t id = first->ProjectId();
    EXPECT_EQ(FList->GetById(id), first);
    FList->CloseAll();
    EXPECT_EQ(FList->Count(), 0);
}

TEST_F(ProjectListTest, SecondaryBecomesPrimaryWithoutReading) {
    const std::string path = SavedProject("S.map");
    TProject* secondary = FList->AddLocation(path, true, "");
    ASSERT_NE(secondary, nullptr);
    EXPECT_TRUE(secondary->IsSecondary());
    EXPECT_EQ(FList->PrimaryCount(), 0);
    fs::remove(path);  // a second read would fail now
    EXPECT_EQ(FList->AddLocation(path, false, ""), secondary);
    EXPECT_FALSE(secondary->IsSecondary());
    EXPECT_EQ(FList->PrimaryCount(), 1);
}

TEST_F(ProjectListTest, FailuresAndOtherFiles) {
    const std::string bad = (FDir / "bad.map").string();
    std::ofstream(bad) << "ABCD";
    EXPECT_THROW(FList->AddLocation(bad, true, ""), EMapError);
    EXPECT_EQ(FList->Count(), 0);
    // Within the same operation a failed location is not tried again.
    EXPECT_EQ(FList->AddLocation(bad, true, ""), nullptr);
    // A primary open starts a new operation.
    EXPECT_THROW(FList->AddLocation(bad, false, ""), EMapError);
    // Not a project file: nothing is listed, no error.
    const std::string text = (FDir / "notes.txt").string();
    std::ofstream(text) << "TPF0";
    EXPECT_EQ(FList->AddLocation(text, false, ""), nullptr);
    EXPECT_EQ(FList->Count(), 0);
}

// Two files of one moved folder: the folder question comes once, the second file follows the
// recorded folder replacement.
TEST_F(ProjectListTest, MovedFolderIsAskedForOnce) {
    fs::create_directories(FDir / "new");
    std::ofstream(FDir / "new" / "a.map") << "x";
    std::ofstream(FDir / "new" / "b.map") << "x";
    const std::string oldFolder = (FDir / "old").string() + "/";
    const std::string newFolder = (FDir / "new").string() + "/";
    FUI.AnswerMessage(mrYes);
    FUI.AnswerText((FDir / "new").string());
    EXPECT_EQ(FList->CheckFileLocation(oldFolder + "a.map", false, ""), newFolder + "a.map");
    EXPECT_EQ(FList->CheckFileLocation(oldFolder + "b.map", false, ""), newFolder + "b.map");
    ASSERT_EQ(FUI.Prompts().size(), 2u);  // the question and the folder browser
    EXPECT_EQ(FUI.Prompts()[0].Text, "\"" + oldFolder + "\" could not be found. Do you wish to locate it now?");
    // A location that exists is taken as it is, and "://" locations are never checked.
    EXPECT_EQ(FList->CheckFileLocation(newFolder + "a.map", false, ""), newFolder + "a.map");
    EXPECT_EQ(FList->CheckFileLocation("sqlite://x/y.db", true, ""), "sqlite://x/y.db");
    EXPECT_EQ(FUI.Prompts().size(), 2u);
}

TEST_F(ProjectListTest, NoToAllHoldsForOneOperation) {
    const std::string missing1 = (FDir / "gone1.map").string();
    const std::string missing2 = (FDir / "gone2.map").string();
    FUI.AnswerMessage(mrNoToAll);  // the file question
    FUI.AnswerMessage(mrYes);      // remove references?
    EXPECT_EQ(FList->CheckFileLocation(missing1, true, "\r\nChoose [No] to create a new project database"), "");
    EXPECT_EQ(FList->CheckFileLocation(missing2, false, ""), "");
    ASSERT_EQ(FUI.Prompts().size(), 2u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "The file \"" + missing1 +
                                         "\" could not be found. Do you wish to locate it now? "
                                         "\r\nChoose [No] to create a new project database");
    EXPECT_EQ(FUI.Prompts()[1].Caption, "Ignored file");
    EXPECT_EQ(FList->RemoveRefs, std::vector<std::string>{missing1});
    // A new primary open operation asks again.
    const std::string bad = (FDir / "bad.txt").string();
    FList->AddLocation(bad, false, "");
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrNo);
    EXPECT_EQ(FList->CheckFileLocation(missing2, false, ""), "");
    EXPECT_EQ(FUI.Prompts().size(), 1u);
}


// A project opened as secondary and made primary later is destroyed with its item like any
// other: the list holds exactly one reference to it.
TEST_F(ProjectListTest, SecondaryMadePrimaryIsFreedWithItsItem) {
    const std::string path = SavedProject("Leak.map");
    const size_t before = TProject::Instances().size();
    TProject* p = FList->AddLocation(path, true, "");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->RefCount(), 1);
    ASSERT_EQ(FList->AddLocation(path, false, ""), p);
    p->Activate();
    EXPECT_EQ(p->RefCount(), 1);
    FList->CloseAll();
    EXPECT_EQ(FList->Count(), 0);
    EXPECT_EQ(TProject::Instances().size(), before);
    // A project listed through Add(Value) keeps the caller's reference after its item goes.
    TProject* held = new TProject;
    FList->Add(held);
    EXPECT_EQ(held->RefCount(), 2);
    held->SetIsSecondary(true);
    held->SetIsSecondary(false);
    FList->Remove(held);
    EXPECT_EQ(held->RefCount(), 1);
    TProject::Release(held);
}

struct TListEventLog {
    std::vector<std::string> Lines;
    void Change(TObject*) { Lines.push_back("change"); }
    void Modify(TObject* Sender) { Lines.push_back("modify " + static_cast<TProject*>(Sender)->Name()); }
    void Activate(TObject* Sender) { Lines.push_back("activate " + static_cast<TProject*>(Sender)->Name()); }
};

TEST_F(ProjectListTest, ChangeModifyAndActivateEvents) {
    TListEventLog log;
    FList->OnChange = TNotifyEvent(&log, &TListEventLog::Change);
    // Handlers stay registered for the program's life: this one counts in a static.
    static int emptied = 0;
    emptied = 0;
    TProjects::AddEmptiedHandler([] { ++emptied; });
    TProject* p = FList->Add();
    p->SetName("P");
    EXPECT_EQ(log.Lines, std::vector<std::string>{"change"});
    FList->Remove(p);
    EXPECT_EQ(log.Lines.size(), 2u);
    EXPECT_EQ(emptied, 1);

    // The program's list hears every project's modified flag and every activation.
    TProjects& global = Projects();
    global.OnModify = TNotifyEvent(&log, &TListEventLog::Modify);
    global.OnActivate = TNotifyEvent(&log, &TListEventLog::Activate);
    TProject* q = new TProject;
    q->SetName("Q");
    q->SetModified(true);
    q->SetModified(true);  // unchanged: no event
    q->SetModified(false);
    q->Activate(TDPoint{10, 20}, 5000);
    EXPECT_EQ(global.ActivateC, (TDPoint{10, 20}));
    EXPECT_EQ(global.ActivateS, 5000);
    q->Activate();
    EXPECT_EQ(global.ActivateS, 0);  // the pending scale is cleared
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"change", "change", "modify Q", "modify Q", "activate Q",
                                                   "activate Q"}));
    global.OnModify = {};
    global.OnActivate = {};
    TProject::Release(q);
}

TEST_F(ProjectListTest, SharedTemporaryPageFileAndDrawTargets) {
    ASSERT_NE(FList->TmpPageFile(), nullptr);
    const std::string tmp = FList->TmpPageFile()->FileName();
    EXPECT_NE(fs::path(tmp).filename().string().find("tarvik"), std::string::npos);
    EXPECT_EQ(FList->TmpPageFile()->PageSize(), 64 * 1024);
    EXPECT_EQ(FList->TempStore(), nullptr);  // no storage layer registered
    // The storage layer's temporary store, or none when it cannot be made.
    SetTempStoreFactory([] { return std::make_unique<TStringList>(); });
    EXPECT_NE(TProjects().TempStore(), nullptr);
    SetTempStoreFactory([]() -> std::unique_ptr<TObject> { throw Exception("disk full"); });
    EXPECT_EQ(TProjects().TempStore(), nullptr);
    SetTempStoreFactory({});
    struct TTarget : IRegisteredDrawTarget {
        int Cleared = 0, Untagged = 0;
        void ClearSelection() override { ++Cleared; }
        void ClearTags() override { ++Untagged; }
    } a, b;
    FList->DrawTargetList = {&a, &b};
    FList->ClearSelections();
    EXPECT_EQ(a.Cleared + a.Untagged + b.Cleared + b.Untagged, 4);
    FList.reset();
    EXPECT_FALSE(fs::exists(tmp));
}

// The lists over the open projects hold, project by project, their feature classes, their
// thematic queries, both, and the displays of their views; a closed project adds nothing.
TEST_F(ProjectListTest, FlatListsSpanTheOpenProjects) {
    TProject* a = FList->Add();
    TProject* b = FList->Add();
    TProject* closed = FList->Add();
    a->SetIsOpen(true);
    b->SetIsOpen(true);
    TGeoFeature* roads = a->GeoFeatures()->Add();
    TGeoQuery* kinds = roads->GeoQueries()->Add();
    TDisplay* shown = a->Views()->Add()->Displays()->New(roads);
    TGeoFeature* rivers = b->GeoFeatures()->Add();
    TGeoFeature* hidden = closed->GeoFeatures()->Add();
    closed->Views()->Add()->Displays()->New(hidden);
    EXPECT_EQ(FList->AllGeoFeatures(), (std::vector<TObject*>{roads, rivers}));
    EXPECT_EQ(FList->AllGeoQueries(), (std::vector<TObject*>{kinds}));
    const std::vector<TObject*> all = FList->AllFeatures();
    EXPECT_EQ(std::set<TObject*>(all.begin(), all.end()), (std::set<TObject*>{roads, kinds, rivers}));
    EXPECT_EQ(FList->AllDisplays(), (std::vector<TObject*>{shown}));
}

TEST(ProjectListVersion, SoftwareVersionParts) {
    struct TCase {
        std::string Version, Major, Minor;
    };
    const TCase cases[] = {{"", "", ""}, {"4.1.7", "4.1", "4.1.7"}, {"5", "5", "5"}, {"5.2", "5.2", "5.2"}};
    for (const TCase& c : cases) {
        SetSoftwareInfo(" Tarvik GIS ", c.Version);
        EXPECT_EQ(TProjects::SoftwareVersion(), c.Version);
        EXPECT_EQ(TProjects::MajorSoftwareVersion(), c.Major) << c.Version;
        EXPECT_EQ(TProjects::MinorSoftwareVersion(), c.Minor) << c.Version;
        EXPECT_EQ(TProjects::SoftwareName(), "Tarvik GIS");
    }
    SetSoftwareInfo("", "");
}

// Without a main window nobody is asked: the missing file and folder become log lines.
TEST_F(ProjectListTest, WithoutMainWindowQuestionsBecomeLogLines) {
    FList->MainWindowHandle = 0;
    const std::string log = (FDir / "engine.log").string();
    SetLogFileName(log);
    const std::string missing = (FDir / "gone" / "x.map").string();
    EXPECT_EQ(FList->CheckFileLocation(missing, false, ""), "");
    SetLogFileName("");
    EXPECT_TRUE(FUI.Prompts().empty());
    std::ifstream in(log, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());  // ASCII of UTF-16LE
    EXPECT_NE(bytes.find((FDir / "gone").string() + "/ could not be found."), std::string::npos);
}

class ProjectListEngineTest : public ProjectListTest {
protected:
    void SetUp() override {
        ProjectListTest::SetUp();
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
    }
    void TearDown() override {
        ProjectListTest::TearDown();
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
        SetPickListHandler({});
    }
    const std::string FStateName = "TarvikState-list-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
};

TEST_F(ProjectListEngineTest, LastOpenedAndRecentProjects) {
    const std::string a = SavedProject("A.map");
    const std::string b = SavedProject("B.map");
    EXPECT_EQ(FList->GetLastOpened(), "");
    EXPECT_EQ(FList->AddLast(), nullptr);
    RecentProjects()->Add(a);
    RecentProjects()->Add(b);
    EXPECT_EQ(FList->GetLastOpened(), b);
    TProject* pb = FList->AddLast();
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->Location(), b);
    EXPECT_EQ(FList->GetLastOpened(), a);  // the newest that is not open

    // The pick list shows the newest first; cancel opens nothing.
    std::vector<std::string> shown;
    std::string caption;
    bool accept = false;
    SetPickListHandler([&](const std::string& Caption, const std::vector<std::string>& Lines, int& Index) {
        caption = Caption;
        shown = Lines;
        Index = 1;
        return accept;
    });
    EXPECT_EQ(FList->AddRecentDlg(), nullptr);
    EXPECT_EQ(caption, "Open a recent project");
    EXPECT_EQ(shown.front(), b);
    accept = true;
    TProject* pa = FList->AddRecentDlg();
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->Location(), shown[1]);

    // The open dialog returns the project already open at the chosen file.
    FUI.AnswerText(a);
    EXPECT_EQ(FList->AddDlg(), pa);
    FUI.AnswerCancel();
    EXPECT_EQ(FList->AddDlg(), nullptr);
    EXPECT_EQ(FUI.Prompts().back().Filter, "Tarvik GIS projects (*.map)|*.map");
    EXPECT_EQ(FList->Count(), 2);

    // A file of another kind typed into the dialog: nothing opens, and the user is told how to
    // use it instead of seeing the dialog close without a word.
    const struct {
        const char* Name;
        const char* Said;
    } others[] = {
        {"roads.shp", "\"roads.shp\" is not a map project. Shapefiles are added with File > Import..."},
        {"notes.xyz", "\"notes.xyz\" is not a map project. File > Open opens map projects (*.map)."},
    };
    for (const auto& other : others) {
        const std::string file = (FDir / other.Name).string();
        std::ofstream(file) << "not a project";
        FUI.ClearPrompts();
        FUI.AnswerText(file);
        EXPECT_EQ(FList->AddDlg(), nullptr) << other.Name;
        ASSERT_EQ(FUI.Prompts().size(), 2u) << other.Name;
        EXPECT_EQ(FUI.Prompts()[1].Kind, "message");
        EXPECT_EQ(FUI.Prompts()[1].Text, other.Said);
    }
    EXPECT_EQ(FList->Count(), 2);
}

TEST_F(ProjectListEngineTest, NewDlgAsksForTheFileAndTheCoordinateSystem) {
    const std::string path = (FDir / "fresh.map").string();
    // The dialog cancelled once, then the non-earth system declined, then a system chosen.
    auto chosen = CreateProjectionByName("Mercator");
    ASSERT_NE(chosen, nullptr);
    int asked = 0;
    SetCoordSystemChooser([&](TCustomProjection*& Chosen, std::string& Method) {
        if (++asked == 1) return false;
        Chosen = chosen.get();
        Method = "Mercator";
        return true;
    });
    FUI.AnswerText(path);
    FUI.AnswerMessage(mrYes);  // select another system
    TProject* p = FList->NewDlg();
    SetCoordSystemChooser({});
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsOpen());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(p->ProjectionName(), "Mercator");
    EXPECT_EQ(FList->IndexOf(p), 0);

    // Reopened, the project keeps the chosen system.
    FList->CloseAll();
    TProject* again = FList->AddLocation(path, false, "");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ProjectionName(), "Mercator");

    // Declining a second choice leaves the non-earth system; a cancelled file dialog lists nothing.
    FUI.AnswerText((FDir / "flat.map").string());
    FUI.AnswerMessage(mrNo);
    TProject* flat = FList->NewDlg();
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->ProjectionName(), "Non-earth");
    const int count = FList->Count();
    FUI.AnswerCancel();
    EXPECT_EQ(FList->NewDlg(), nullptr);
    EXPECT_EQ(FList->Count(), count);
}

TEST_F(ProjectListTest, DatabasesAcrossProjects) {
    TProject* a = FList->Add();
    TProject* b = FList->Add();
    a->SetLocation((FDir / "a.map").string());
    b->SetLocation((FDir / "b.map").string());
    a->SetIsOpen(true);
    b->SetIsOpen(true);
    const auto addDb = [](TProject* p, const std::string& host, const std::string& database) {
        TMapDatabase* db = p->Databases()->Add();
        db->SetDatabaseEngine(TDatabaseEngine::dePgSQL);
        db->SetHost(host);
        db->SetDatabase(database);
        return db;
    };
    TMapDatabase* a1 = addDb(a, "gis", "roads");
    TMapDatabase* b1 = addDb(b, "gis", "roads");
    TMapDatabase* b2 = addDb(b, "gis", "rivers");
    std::vector<std::pair<std::string, TMapDatabase*>> list;
    FList->GetDatabaseURIs(list, a, false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].second, a1);
    EXPECT_EQ(list[1].second, b2);
    EXPECT_EQ(list[1].first, b2->GetURI(a->Location(), false, false));
    FList->GetDatabaseURIs(list, nullptr, false);
    EXPECT_EQ(list.size(), 2u);

    // Found in another project: copied into the asking project, or returned itself without one.
    const std::string rivers = b2->GetURI(a->Location(), false, false);
    EXPECT_EQ(FList->GetDatabaseByURI(rivers, nullptr), b2);
    TMapDatabase* copy = FList->GetDatabaseByURI(rivers, a);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, b2);
    EXPECT_EQ(copy->Project(), a);
    EXPECT_EQ(a->Databases()->Count(), 2);
    EXPECT_EQ(FList->GetDatabaseByURI(rivers, a), copy);
    EXPECT_EQ(FList->GetDatabaseByURI("pgsql://nowhere/x", a), nullptr);

    // Settings of one database reach the databases of the same URI in every project.
    a1->SetShowTables(false);
    FList->UpdateDatabases(a1);
    EXPECT_FALSE(b1->ShowTables());
    EXPECT_TRUE(b2->ShowTables());
    EXPECT_EQ(FList->GetByConnection(nullptr), nullptr);
}


TEST_F(ProjectListTest, ConnectRefusesDatabasesWithoutProjects) {
    const std::string uri = "sqlite://" + (FDir / "plain.db").string();
    TSQLConnection* c = SQLConnections().GetConnection(uri);
    ASSERT_NE(c, nullptr);
    c->Execute("CREATE TABLE parcels (id INTEGER PRIMARY KEY)");
    TSQLConnection::Release(c);
    EXPECT_THROW(
        try { FList->Connect(uri, false, ""); } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Database is not a TarvikGIS project");
            throw;
        },
        Exception);
    EXPECT_EQ(FList->Count(), 0);
    EXPECT_EQ(FList->Connect("", false, ""), nullptr);  // the pool gives no connection
}

}  // namespace
}  // namespace tarvik
