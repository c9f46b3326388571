// Scheduled and grouped scripts: the stored schedule text byte for byte and back, switching a
// scheduled script off, and group runs that stop a level at its first failure.
#include "core/Busy.h"
#include "dbmanager/RunScripts.h"
#include "dbmanager/ScriptRunner.h"
#include "project/ScheduledEvents.h"
#include "project/ScheduledScriptEvents.h"
#include "projectdb/ScheduledScripts.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Pins the schedule text of stored scripts and the way groups of them run. The text is checked
// first without a database, through ScheduleText, ParseDaysOfWeek and ReadSchedule, then through
// sqlscripts rows that become ScheduledScripts when a connection opens. The group fixture builds
// on the database one: CollectScriptNodes turns rows into a node tree, and RunScriptGroup or
// RunScriptNodes walks it with a runner. Each script of that fixture inserts its own id into the
// table ran, so the order of a run can be read back as text.
TEST(ScheduleTextTest, WrittenInTheStoredFormByteForByte) {
    struct TCase {
        const char* Name;
        int32_t Days, TimeOfDay, Interval;
        const char* EventName;
        const char* Text;
    };
    // Days are bits from Monday upwards, so 1 | 16 is Monday and Friday and 127 the whole week; 8
    // * 3600 seconds make 28800. A field that is zero or empty is left out, which is why all zeros
    // give {}, while -1 is written like other intervals.
    const TCase cases[] = {
        {"Monday and Friday at 08:00", 1 | 16, 28800, 0, "", R"({"DaysOfWeek":"[dowMonday,dowFriday]","TimeOfDay":28800})"},
        {"hourly", 0, 0, 3600, "", R"({"Interval":3600})"},
        {"every day, Sunday last", 127, 60, 0, "",
         R"({"DaysOfWeek":"[dowMonday,dowTuesday,dowWednesday,dowThursday,dowFriday,dowSaturday,dowSunday]","TimeOfDay":60})"},
        {"project opened", 0, 0, -1, "", R"({"Interval":-1})"},
        {"named event with a quote", 0, 0, 0, R"(say "go" \now)", R"({"EventName":"say \"go\" \now"})"},
        {"nothing", 0, 0, 0, "", "{}"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ScheduleText(c.Days, c.TimeOfDay, c.Interval, c.EventName), c.Text);
    }
}

TEST(ScheduleTextTest, DayNamesAndBitsReadBack) {
    struct TCase {
        const char* Text;
        bool Ok;
        int32_t Days;
    };
    // Friday is bit 4, so Monday and Friday give 1 + 16 = 17; Sunday is bit 6, 64. Brackets and a
    // space after the comma are optional and an empty list succeeds with 0, but an unknown name or
    // an empty entry makes the parser refuse the text.
    const TCase cases[] = {{"[dowMonday,dowFriday]", true, 17}, {"[dowSunday]", true, 64}, {"[]", true, 0},
                           {"dowTuesday, dowWednesday", true, 6}, {"[dowFunday]", false, 0}, {"[dowMonday,,]", false, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Starts at -1 so that the 0 expected for [] has to come from the parser.
        int32_t days = -1;
        EXPECT_EQ(ParseDaysOfWeek(c.Text, days), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(days, c.Days);
        }
    }
    // The reader without an event: day names, or a number with bit 0 as Monday.
    TScheduledScript script;
    ReadSchedule(script, R"({"DaysOfWeek":"[dowMonday,dowFriday]","TimeOfDay":28800})");
    EXPECT_EQ(script.DaysOfWeek, 17);
    EXPECT_EQ(script.ScheduleJSON(), R"({"DaysOfWeek":"[dowMonday,dowFriday]","TimeOfDay":28800})");
    TScheduledScript numbered;
    // A numeric day field is read as bits but written back as names, so 1 becomes [dowMonday].
    ReadSchedule(numbered, R"({"DaysOfWeek":1,"TimeOfDay":60})");
    EXPECT_EQ(numbered.ScheduleJSON(), R"({"DaysOfWeek":"[dowMonday]","TimeOfDay":60})");
}

class ScheduledScriptsTest : public ::testing::Test {
protected:
    // The events are installed before Open because connecting already builds the ScheduledScripts,
    // and the test below expects them to carry a TScheduledEvent.
    void SetUp() override {
        InstallScheduledScriptEvents();
        SetBusyHandler(&Busy);
        Db = Open();
    }
    // Busy is a member of this fixture, so the global pointer to it has to be cleared before the
    // fixture is destroyed.
    void TearDown() override {
        Db->Disconnect();
        Db.reset();
        SetBusyHandler(nullptr);
    }
    std::unique_ptr<TTarvikSQLite> Open() {
        auto db = std::make_unique<TTarvikSQLite>(nullptr);
        db->ConnectionString = Dir.Path("project.db");
        db->Connect();
        return db;
    }
    std::string Stored(int32_t Id) {
        auto cursor = Db->GetCursor("SELECT Schedule FROM sqlscripts WHERE ScriptId=?", {Id});
        return cursor->Fetch() ? cursor->GetText(0) : "<none>";
    }

    TScratchFolder Dir{"script-schedule"};
    TBusyHandler Busy;
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(ScheduledScriptsTest, ASavedScheduleSurvivesReopeningAndSwitchingOff) {
    const std::string weekly = R"({"DaysOfWeek":"[dowMonday,dowFriday]","TimeOfDay":28800})";
    const std::string named = R"({"EventName":"say \"go\""})";
    Db->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Schedule) VALUES "
                "(1, 0, 0, 'Nightly', NULL, NULL), (2, 1, 0, 'Weekly', 'SELECT 1', '" + weekly + "'), "
                "(3, 1, 1, 'Named', 'SELECT 2', '" + named + "'), (4, 1, 2, 'Hourly', 'SELECT 3', '{\"DaysOfWeek\":4}')");
    // The rows went in after connecting, so a new connection builds the scripts from them. Nightly
    // has no schedule, which leaves three scripts out of four rows.
    Db->Disconnect();
    Db = Open();
    ASSERT_EQ(Db->ScheduledScripts.size(), 3u);
    TScheduledScript& weeklyScript = *Db->ScheduledScripts.at(2);
    auto* event = dynamic_cast<TScheduledEvent*>(weeklyScript.Event.get());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->DaysOfWeek(), 17);
    EXPECT_EQ(event->TimeOfDay(), 28800);
    EXPECT_EQ(weeklyScript.ScriptName, "Nightly->Weekly");
    EXPECT_EQ(weeklyScript.ScheduleJSON(), weekly);
    EXPECT_EQ(Db->ScheduledScripts.at(3)->ScheduleJSON(), named);
    // An older row with a number: bit 0 is Monday, so 4 is Wednesday.
    EXPECT_EQ(Db->ScheduledScripts.at(4)->ScheduleJSON(), R"({"DaysOfWeek":"[dowWednesday]"})");

    // Unticking switches the event off at once; the stored text does not change.
    EXPECT_TRUE(ScheduledScriptActive(weeklyScript));
    SetScheduledScriptEnabled(weeklyScript, false);
    EXPECT_TRUE(event->Disabled());
    EXPECT_FALSE(ScheduledScriptActive(weeklyScript));
    EXPECT_EQ(Stored(2), weekly);
    SetScheduledScriptEnabled(weeklyScript, true);
    EXPECT_TRUE(ScheduledScriptActive(weeklyScript));

    // Rewritten through the event after an edit, and read back the same after reopening.
    event->SetDaysOfWeek(0);
    // The 28800 loaded earlier is not cleared by hand, yet the text expected below holds the
    // interval alone: after these two setters no time of day may be left in it.
    event->SetInterval(3600);
    weeklyScript.SaveSchedule();
    EXPECT_EQ(Stored(2), R"({"Interval":3600})");
    Db->Disconnect();
    Db = Open();
    // Looked up afresh, because weeklyScript and event came from the connection object that Db has
    // just dropped.
    EXPECT_EQ(Db->ScheduledScripts.at(2)->ScheduleJSON(), R"({"Interval":3600})");
}

class GroupRunTest : public ScheduledScriptsTest {
protected:
    // The base SetUp runs first because the inserts need its open database. A2 holds two
    // statements: it inserts 3, then fails on a table that does not exist.
    void SetUp() override {
        ScheduledScriptsTest::SetUp();
        // The id is no primary key, so a script that runs twice can leave its id twice, and the
        // separate rowid gives Ran the order of insertion.
        Db->Execute("CREATE TABLE ran (id INTEGER)");
        // A(1) / [A1(2), A2(3) fails / [A2a(6)], A3(4)], B(5) / [B1(7)], C(8) row gone below
        Db->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Action) VALUES "
                    "(1, 0, 0, 'A', 'INSERT INTO ran VALUES (1)', 0), (2, 1, 0, 'A1', 'INSERT INTO ran VALUES (2)', 0), "
                    "(3, 1, 1, 'A2', 'INSERT INTO ran VALUES (3); SELECT * FROM missing', 0), "
                    "(4, 1, 2, 'A3', 'INSERT INTO ran VALUES (4)', 0), (5, 0, 1, 'B', 'INSERT INTO ran VALUES (5)', 0), "
                    "(6, 3, 0, 'A2a', 'INSERT INTO ran VALUES (6)', 0), (7, 5, 0, 'B1', 'INSERT INTO ran VALUES (7)', 0)");
        Runner.OnShowResult = [this](const std::string& Caption, std::unique_ptr<TSQLResult>) {
            Windows.push_back(Caption);
        };
    }
    std::string Ran() {
        std::string text;
        auto cursor = Db->GetCursor("SELECT id FROM ran ORDER BY rowid");
        while (cursor->Fetch()) text += (text.empty() ? "" : " ") + cursor->GetText(0);
        return text;
    }
    // Searches depth-first, a node before its sub-scripts, and gives null if the id is nowhere in
    // the tree. The pointer leads into the vectors, so it holds only until they change.
    static TScriptNode* Find(TScriptNodes& Nodes, int32_t Id) {
        for (TScriptNode& n : Nodes) {
            if (n.Id == Id) return &n;
            if (TScriptNode* found = Find(n.ChildNodes, Id)) return found;
        }
        return nullptr;
    }
    TScriptRunner Runner;
    std::vector<std::string> Windows;
};

TEST_F(GroupRunTest, ALevelStopsAtItsFirstFailure) {
    struct TCase {
        const char* Name;
        int32_t Group;                  // 0: every script
        std::vector<int32_t> Unticked;  // skipped with their sub-trees
        const char* Ran;
        int Count;
    };
    // In the first case 1 and 2 run, then A2 fails: its insert of 3 does not remain, it is not
    // counted, and its sub-script 6 and its sibling 4 are skipped. The level above goes on with 5
    // and 7, which makes four. A group id collects the sub-scripts without the script itself, so
    // group 1 starts at 2 and group 2 is empty.
    const TCase cases[] = {
        {"every script", 0, {}, "1 2 5 7", 4},
        {"siblings of a group: the failing middle one stops the third", 1, {}, "2", 1},
        {"unticked parent hides its ticked child", 0, {5}, "1 2", 2},
        {"unticked failing script lets the level go on", 1, {3}, "2 4", 2},
        {"a script without sub-scripts runs nothing", 2, {}, "", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one database, so the trace is emptied and a fresh, fully ticked tree is
        // collected for each.
        Db->Execute("DELETE FROM ran");
        TScriptNodes nodes;
        CollectScriptNodes(*Db, c.Group, nodes);
        // Find's result is used unchecked, so an unticked id must lie within the collected group.
        for (int32_t id : c.Unticked) Find(nodes, id)->Checked = false;
        EXPECT_EQ(RunScriptGroup(*Db, Runner, nodes), c.Count);
        EXPECT_EQ(Ran(), c.Ran);
        // The summary can still be read from the bottom of the stack after the run, and a depth of
        // 0 shows that a failing script leaves no task open.
        EXPECT_EQ(Busy.Stack[0].ChatMsg, "Executed " + std::to_string(c.Count) + " scripts.");
        EXPECT_EQ(Busy.TaskDepth, 0);
    }
    EXPECT_TRUE(Windows.empty());  // "Show results" runs as an export in a group
}

TEST_F(GroupRunTest, CollectsTheWholeTreeAndTogglesALevel) {
    // Gone before the tree is collected, A3 gets no node, so A1 and A2 at indexes 0 and 1 are the
    // whole level.
    Db->Execute("DELETE FROM sqlscripts WHERE ScriptId=4");  // a row gone after collecting is skipped
    TScriptNodes nodes;
    CollectScriptNodes(*Db, 0, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].Name, "A");
    ASSERT_EQ(nodes[0].ChildNodes.size(), 2u);
    EXPECT_EQ(nodes[0].ChildNodes[1].ChildNodes[0].Name, "A2a");

    // Unticking A1 takes its sibling A2 along, but neither A2a below nor A above.
    ToggleScriptLevel(nodes[0].ChildNodes, nodes[0].ChildNodes[0]);
    EXPECT_FALSE(nodes[0].ChildNodes[0].Checked);
    EXPECT_FALSE(nodes[0].ChildNodes[1].Checked);
    EXPECT_TRUE(nodes[0].ChildNodes[1].ChildNodes[0].Checked);
    EXPECT_TRUE(nodes[0].Checked);
    ToggleScriptLevel(nodes[0].ChildNodes, nodes[0].ChildNodes[1]);
    EXPECT_TRUE(nodes[0].ChildNodes[0].Checked);

    nodes[0].ChildNodes[1].Checked = false;
    // Script 42 has no row. The run is 1, then 2, A2 is passed over as unticked, and 42 is skipped
    // without holding back its child, which is script 2 again. A failed script would have held
    // back its sub-scripts.
    nodes[0].ChildNodes.push_back({42, "Gone", true, {{2, "A1 again", true, {}}}});
    int count = 0;
    // The list holds a copy of A alone, which keeps B out of the run.
    RunScriptNodes(*Db, Runner, {nodes[0]}, count);
    EXPECT_EQ(Ran(), "1 2 2");  // the missing row is skipped, its sub-script still runs
    EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace tarvik
