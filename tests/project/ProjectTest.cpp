/*
 * Drives a project object through its setters and checks the state and notifications that follow,
 * from defaults and change events to closing, logon, accuracy limits, the project database and
 * scheduled events. No map file is opened: SetIsOpen(true) puts a project into the open state
 * where a test needs change tracking, display events or event runs. Callbacks are collected as
 * strings in a log, so number and order are compared together. The logon test also installs a UI
 * service and a logon handler outside the project, which it has to take out again before its
 * locals go.
 */
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "data/SQLConnection.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ScheduledEvents.h"
#include "project/Users.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Handlers append one line per call to a shared list, so comparing the list with a literal vector
// checks which events came, how often and in what order.
struct TEventLog {
    std::vector<std::string> Lines;
    void Change(TObject*) { Lines.push_back("change"); }
    void Modify(TObject*) { Lines.push_back("modify"); }
    void Title(TObject*) { Lines.push_back("title"); }
    void Displays(TObject*) { Lines.push_back("displays"); }
    // The display d must not be null, as its class name is logged. A null prev is allowed and
    // leaves the suffix off.
    void Display(TObject*, TObject* d, TObject* prev) {
        Lines.push_back("display " + d->ClassName() + (prev ? " after another" : ""));
    }
};

// A display substitute whose class name is chosen by the test, which lets the log tell one object
// from another.
class TNamedObject : public TObject {
public:
    explicit TNamedObject(std::string n) : FName(std::move(n)) {}
    std::string ClassName() const override { return FName; }
    std::string FName;
};

TEST(Project, NewProjectDefaults) {
    TProject p;
    EXPECT_EQ(p.RefCount(), 1);
    EXPECT_DOUBLE_EQ(p.Accuracy(), 0.001);
    EXPECT_EQ(p.NumScale(), 3);
    EXPECT_EQ(p.Decimals(), 3);
    EXPECT_EQ(p.PartDistance(), 100);
    EXPECT_EQ(p.IndexBlockSize(), 65536);
    // The id differs between projects, so just its range of 0 to 99999 is checked.
    EXPECT_GE(p.UniqueId(), 0);
    EXPECT_LT(p.UniqueId(), 100000);
    EXPECT_TRUE(p.AllowExport());
    EXPECT_EQ(p.ActiveProfile(), 1);
    ASSERT_EQ(p.Users()->Count(), 1);
    EXPECT_EQ(p.Users()->GetItem(0)->GetName(), "Default user");
    EXPECT_EQ(p.ProjectionName(), "Non-earth");
    EXPECT_EQ(p.Projection()->GetName(), "Non-earth");
    EXPECT_EQ(p.DecimalsLL(), 7);
    EXPECT_FALSE(p.Modified());  // the defaults set while closed flag nothing
}

TEST(Project, OnChangeOncePerSaveCycle) {
    // The log outlives the project, whose closing still reports to it.
    TEventLog log;
    TProject p;
    p.OnChange = TNotifyEvent(&log, &TEventLog::Change);
    p.OnModify = TNotifyEvent(&log, &TEventLog::Modify);
    p.OnTitleChange = TNotifyEvent(&log, &TEventLog::Title);
    p.SetDescription("closed");  // not open: nothing
    EXPECT_FALSE(p.Modified());
    p.Changed(true);  // Loading passed: counts even so
    EXPECT_TRUE(p.Modified());
    p.SetModified(false);
    log.Lines.clear();

    p.SetIsOpen(true);
    // While loading, a setter changes the value but leaves Modified false, even in an open
    // project. Otherwise reading a file would mark it as changed.
    p.SetLoading(true);
    p.SetDescription("loading");
    EXPECT_FALSE(p.Modified());
    p.SetLoading(false);
    p.SetName("Town");
    p.SetAuthorInfo("me");
    p.SetSplashDelay(1.5 + 1e-9);  // within 1e-8: unchanged
    // Several setters give one modify and change pair. SetName reports the title first and then
    // sets the modified flag; SetAuthorInfo finds the flag set and reports nothing more.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"title", "modify", "change"}));
    EXPECT_GT(p.FirstModifyTime(), 0);
    p.SetModified(false);  // saved
    log.Lines.clear();
    // Clearing the flag started a new cycle, so the first of these two calls reports and the
    // second is silent.
    p.SetVersionInfo("2");
    p.SetVersionInfo("3");
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"modify", "change"}));
}

TEST(Project, NestedDisplayBrackets) {
    TEventLog log;
    TProject p;
    p.SetIsOpen(true);
    p.OnDisplaysChange = TNotifyEvent(&log, &TEventLog::Displays);
    p.OnDisplayChange = TDisplayChangeEvent(&log, &TEventLog::Display);
    TNamedObject a("A"), b("B");

    // Brackets count their depth. The inner end brings it from 2 to 1 and reports nothing; the
    // outer end brings it to 0. Two different objects changed in between, so the general displays
    // event comes once instead of one event per object.
    p.BeginDisplayUpdate();
    p.BeginDisplayUpdate();
    p.DisplayChanged(&a);
    p.EndDisplayUpdate();
    p.DisplayChanged(&b);
    EXPECT_TRUE(log.Lines.empty());
    p.EndDisplayUpdate();
    EXPECT_EQ(log.Lines, std::vector<std::string>{"displays"});

    log.Lines.clear();
    // The same object changed at both depths still counts as one display, so the event for a
    // single display is raised, once and with no previous display.
    p.BeginDisplayUpdate();
    p.DisplayChanged(&a);
    p.BeginDisplayUpdate();
    p.DisplayChanged(&a);
    p.EndDisplayUpdate();
    p.EndDisplayUpdate();
    EXPECT_EQ(log.Lines, std::vector<std::string>{"display A"});

    log.Lines.clear();
    p.BeginDisplayUpdate();
    p.DisplayChanged(&b);
    p.CancelDisplayUpdate();
    EXPECT_TRUE(log.Lines.empty());
    p.DisplayChanged(&a);  // outside a bracket: at once, with the one before
    // The suffix proves that a previous display was passed, but not which one.
    EXPECT_EQ(log.Lines, std::vector<std::string>{"display A after another"});
}

TEST(Project, ReferencesAndObjectIds) {
    // Created on the heap because the project deletes itself with its last reference. The count
    // goes 1, 2 and back to 1 here; Free then ends the object, and p must not be used after that.
    auto* p = new TProject();
    p->Reference();
    TProject::Release(p);
    EXPECT_EQ(p->RefCount(), 1);  // still alive
    size_t live = TProject::Instances().size();
    p->SetLastObjectId(40);
    // The setter can raise the last id but not lower it: 12 after 40 leaves 40, so ids already
    // given out are not given again.
    p->SetLastObjectId(12);
    EXPECT_EQ(p->LastObjectId(), 40);
    p->Free();
    EXPECT_EQ(TProject::Instances().size(), live - 1);
    TProject::Release(nullptr);
}

TEST(Project, CloseRunsCloseEventsAndEmpties) {
    TProject p;
    p.SetIsOpen(true);
    struct TCloseEvent : TScheduledEvent {
        using TScheduledEvent::TScheduledEvent;
        int Runs = 0;
        // Counts the call and returns true in one expression.
        bool Run() override { return ++Runs > 0; }
    } closing(&p);
    // The interval ties the event to closing. The event is declared after its project, so it is
    // destroyed first and its owner is still there.
    closing.SetInterval(KEventClose);
    p.SetLastObjectId(9);
    p.Databases()->Add();
    p.Plugins()->Add("x.y");
    p.Close();
    EXPECT_EQ(closing.Runs, 1);
    EXPECT_FALSE(p.IsOpen());
    // Closing takes the id from 9 back to 0, which the setter could not do, since it ignores lower
    // values.
    EXPECT_EQ(p.LastObjectId(), 0);
    EXPECT_EQ(p.Databases()->Count(), 0);
    EXPECT_EQ(p.Users()->Count(), 0);
    EXPECT_EQ(p.Plugins()->Count(), 1);  // string lists survive
    // Reading the user of a project without users brings the default user back.
    ASSERT_NE(p.User(), nullptr);
    EXPECT_EQ(p.User()->GetName(), "Default user");
}

TEST(Project, CurrentUserAndRights) {
    TProject p;
    TUsers& users = *p.Users();
    // Gives the default user a password, so that the logon with an empty name below has something
    // to check.
    users.GetItem(0)->SetPassword("dpw");
    TUser* viewer = users.Add("Viewer", "v");
    viewer->SetCapabilities(TCapabilities{TCapability::capOpen, TCapability::capExport});
    TUser* blocked = users.Add("Blocked", "b");
    blocked->SetCapabilities(TCapabilities{TCapability::capExport});

    struct Case {
        const char* user;
        const char* password;
        const char* error;  // nullptr: logs on
    };
    // The rows run in order on one project. The second shows that names match without regard to
    // case. The third and fourth follow a successful logon and still expect no current user, so a
    // failed logon also drops the user who was there. An unknown name gives the same message as a
    // wrong password, while Blocked has the right password and is refused for lacking capOpen.
    const Case cases[] = {
        {"Viewer", "x", "Incorrect user name / password"},
        {"viewer", "v", nullptr},
        {"Nobody", "", "Incorrect user name / password"},
        {"Blocked", "b", "Blocked is not allowed to open this project"},
        {"", "dpw", nullptr},  // the empty name means the default user
    };
    for (const Case& c : cases) {
        try {
            p.SetUser(c.user, c.password);
            // Reached when SetUser did not throw, so a row that expects an error fails here.
            EXPECT_EQ(c.error, nullptr) << c.user;
        } catch (const EMapError& e) {
            ASSERT_NE(c.error, nullptr) << c.user;
            EXPECT_EQ(e.Message(), c.error);
            EXPECT_EQ(p.CurrentUser(), nullptr);
        }
    }
    p.SetUser("Viewer", "v");
    p.SetUser("Viewer", "wrong");  // the current user's name: kept, no check
    EXPECT_EQ(p.CurrentUser(), viewer);
    EXPECT_TRUE(p.CapabilitySupported(TCapability::capExport));
    EXPECT_FALSE(p.CapabilitySupported(TCapability::capSave));
    p.SetReadOnly(true);
    p.SetReadOnly(false);  // no capSave: stays read-only
    EXPECT_TRUE(p.ReadOnly());

    // Database users from privilege bits.
    p.SetDbUser(4);
    // A value of 4 has neither bit 1 nor bit 2 and gives no user at all; Viewer, current until
    // now, is dropped too.
    EXPECT_EQ(p.CurrentUser(), nullptr);
    p.SetDbUser(3);
    ASSERT_NE(p.CurrentUser(), nullptr);
    EXPECT_EQ(p.CurrentUser()->GetName(), "Database user");
    EXPECT_FALSE(p.CapabilitySupported(TCapability::capSave));
    EXPECT_TRUE(p.CapabilitySupported(TCapability::capAuthor));
    p.SetDbUser(2 | 128 | 512);
    // Compares the whole set, so a capability too many fails as well as one missing.
    EXPECT_EQ(p.CurrentUser()->Capabilities(),
              (TCapabilities{TCapability::capOpen, TCapability::capDesign,
                             TCapability::capFloatingObjects}));

    // A project whose only user has the empty name.
    TProject q;
    q.Users()->GetItem(0)->SetName("");
    // The default name still finds the user although its stored name is now empty.
    q.SetUser("Default user", "");
    ASSERT_NE(q.CurrentUser(), nullptr);
    EXPECT_EQ(q.CurrentUser()->GetName(), "");
}

TEST(Project, LogonDialogRetriesAndGivesUp) {
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TProject p;
    p.Users()->Add("Ann", "a");
    std::vector<std::pair<std::string, std::string>> answers = {{"Ann", "x"}, {"Ann", "a"}};
    // Shared with the handler by reference: it picks the next answer and counts how often the
    // dialog was asked.
    size_t i = 0;
    SetUserLogonHandler([&](std::string& u, std::string& pw) {
        if (i >= answers.size()) return false;
        u = answers[i].first;
        pw = answers[i].second;
        ++i;
        return true;
    });
    EXPECT_TRUE(p.UserLogonDlg());
    EXPECT_EQ(p.CurrentUser()->GetName(), "Ann");
    // One wrong answer, one message: the successful second attempt prompts nothing.
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Text, "Incorrect user name / password");

    TProject q;
    // Nine bad answers are more than the logon accepts, so the exception comes from the limit of
    // five attempts and not from the handler running out of answers.
    answers.assign(9, {"Ann", "bad"});
    q.Users()->Add("Ann", "a");
    i = 0;
    EXPECT_THROW(q.UserLogonDlg(), EMapError);
    EXPECT_EQ(i, 5u);
    // The handler refers to locals of this test and has to go before they do. Without a handler
    // the logon returns false instead of throwing.
    SetUserLogonHandler(nullptr);
    EXPECT_FALSE(q.UserLogonDlg());
    SetUIServices(nullptr);
}

TEST(Project, AccuracyDecimalsAndPartDistance) {
    TProject p;
    struct Case {
        double set;
        double accuracy;
        int numScale;
    };
    // Zero falls back to 0.001, 5 is cut to the upper limit 1, the sign of -0.01 is dropped, and
    // 1e-9 is raised to the lower limit 1e-6. The scale is the number of decimals the accuracy
    // needs: 0.01 gives 2, 1e-6 gives 6.
    for (const Case& c : {Case{0, 0.001, 3}, Case{5, 1, 0}, Case{-0.01, 0.01, 2}, Case{1e-9, 1e-6, 6}})
    {
        p.SetAccuracy(c.set);
        EXPECT_DOUBLE_EQ(p.Accuracy(), c.accuracy) << c.set;
        EXPECT_EQ(p.NumScale(), c.numScale) << c.set;
    }
    p.SetDecimals(20);
    EXPECT_EQ(p.Decimals(), 12);
    p.SetDecimals(-1);
    // A negative count means following the accuracy, which the last case above left at 6 decimals.
    EXPECT_EQ(p.Decimals(), p.NumScale());
    p.SetPartDistance(0);
    EXPECT_EQ(p.PartDistance(), 100);

    // Latitude/longitude limits (an older map version: no project database involved).
    p.SetMapVersion(3);
    p.SetProjectionName("Latitude/Longitude");
    ASSERT_NE(dynamic_cast<TLatLonProjection*>(p.Projection()), nullptr);
    EXPECT_DOUBLE_EQ(p.Accuracy(), 1e-6);
    // The change of system moves the part distance from 100 to 1, now that coordinates are in
    // degrees.
    EXPECT_EQ(p.PartDistance(), 1);
    p.SetAccuracy(0.5);
    // Degrees have their own limits, 0.017 and 1e-7. The scale is a whole number: the logarithm of
    // 0.017 is about -1.77, which gives 2 decimals.
    EXPECT_DOUBLE_EQ(p.Accuracy(), 0.017);
    EXPECT_EQ(p.NumScale(), 2);
    p.SetAccuracy(1e-9);
    EXPECT_DOUBLE_EQ(p.Accuracy(), 1e-7);
    EXPECT_EQ(p.NumScale(), 7);
    EXPECT_EQ(p.DecimalsLL(), 7);
    // An accuracy of 1e-7 degree is 0.00036 second or 0.000006 minute, so seconds need 4 decimals
    // and minutes 6.
    EXPECT_EQ(p.DecimalsSec(), 4);
    EXPECT_EQ(p.DecimalsMin(), 6);
    ASSERT_NE(p.WGS84(), nullptr);
    EXPECT_EQ(p.WGS84()->GetName(), "Latitude/Longitude");
    // Repeated calls return the same object, not a new one per call.
    EXPECT_EQ(p.WGS84(), p.WGS84());
}

TEST(Project, LatLonSystemTakesTheProjectDatabaseAccuracy) {
    namespace fs = std::filesystem;
    // Declared outside the inner block, so the project and its database connection are gone before
    // the folder object is.
    const TScratchFolder scratch("project-coords");
    const fs::path dir = scratch.Folder();
    {
        TProject p;
        p.SetLocation((dir / "town.map").string());
        p.SetMapVersion(5.1);
        TMapDatabase* db = p.Databases()->Add();
        db->SetDatabaseEngine(TDatabaseEngine::deZeos);
        // Joined to the project's own path without its extension: town.map gives town.db. The
        // location therefore has to be set before the database is opened.
        db->SetRelativePath(".db");
        db->SetIsProjectDB(true);
        auto ll = CreateProjectionByName(&p, "Latitude/Longitude");
        // Setting the system is the step that connects the project database: no earlier line asks
        // for a connection, yet the connection and the file exist right after it.
        p.SetProjection(ll.get());
        ASSERT_NE(db->SQLConnection(), nullptr);
        EXPECT_TRUE(fs::exists(dir / "town.db"));
        EXPECT_EQ(p.CoordDisplayFormat(), TCoordDisplayFormat::csDD);
        EXPECT_DOUBLE_EQ(p.Accuracy(), 1e-7);
        EXPECT_EQ(p.NumScale(), 7);
        EXPECT_EQ(p.Decimals(), 7);
        EXPECT_EQ(p.DecimalsLL(), 7);
        EXPECT_EQ(p.DecimalsSec(), 4);
        EXPECT_EQ(p.DecimalsMin(), 6);
        EXPECT_EQ(p.DecimalsM(), 2);

        // Named events reach the open projects whose database has that connection string.
        p.SetIsOpen(true);
        struct TNamed : TScheduledEvent {
            using TScheduledEvent::TScheduledEvent;
            int Runs = 0;
            bool Run() override { return ++Runs > 0; }
        } e(&p);
        e.SetEventName("Refresh");
        const std::string conn = db->SQLConnection()->ConnectionString;
        EXPECT_TRUE(RunDatabaseEvents(conn, "Refresh"));
        // One more character in the connection string matches no project, so the result is false
        // and the run count stays at 1.
        EXPECT_FALSE(RunDatabaseEvents(conn + "x", "Refresh"));
        EXPECT_EQ(e.Runs, 1);
    }
}

TEST(Project, StoredPasswordIsADigest) {
    TProject p;
    p.SetIsOpen(true);
    p.SetPassword("letmein");
    EXPECT_EQ(p.Password().find("letmein"), std::string::npos);
    EXPECT_TRUE(CheckPasswordDigest(p.Password(), "letmein"));
    p.SetModified(false);
    // The same password is recognised although just its digest is stored, so setting it again does
    // not mark the project as changed.
    p.SetPassword("letmein");
    EXPECT_FALSE(p.Modified());
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST(Project, EventsOfProjectObjectsBelongToTheProject) {
    TProject p;
    p.SetIsOpen(true);
    TProject other;
    struct TOpenEvent : TScheduledEvent {
        using TScheduledEvent::TScheduledEvent;
        int Runs = 0;
        bool Run() override { return ++Runs > 0; }
    };
    TUser* user = p.Users()->GetItem(0);
    // Both events have the same interval and differ in the project their user belongs to, so
    // ownership alone decides which one runs.
    TOpenEvent ofUser(user), ofOther(other.Users()->GetItem(0));
    ofUser.SetInterval(KEventOpen);
    ofOther.SetInterval(KEventOpen);
    EXPECT_TRUE(p.Modified());  // a schedule set on a project object changes the project
    RunOwnerEvents(&p, KEventOpen);
    EXPECT_EQ(ofUser.Runs, 1);
    EXPECT_EQ(ofOther.Runs, 0);
    EXPECT_TRUE(ofUser.BelongsTo(user));
    EXPECT_FALSE(ofUser.BelongsTo(&other));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST(Project, OlderLatLonFilesShowDegrees) {
    // Read in stream order: names before systems, the display format after them.
    for (double version : {4.2, 4.4}) {
        TProject p;
        p.SetReading(true);
        p.SetMapVersion(version);
        p.SetProjectionName("Latitude/Longitude");
        p.SetProjection2Name("Non-earth");
        p.SetCoordDisplayFormat(TCoordDisplayFormat::csXY);
        p.SetReading(false);
        // Version 4.2 turns the XY format into degrees, while 4.4 keeps it as read. The bound of
        // 4.399 lies just below 4.4, so a version stored with a small rounding error still falls
        // on the right side.
        EXPECT_EQ(p.CoordDisplayFormat(),
                  version < 4.399 ? TCoordDisplayFormat::csDD : TCoordDisplayFormat::csXY)
            << version;
    }
}

}  // namespace
}  // namespace tarvik
