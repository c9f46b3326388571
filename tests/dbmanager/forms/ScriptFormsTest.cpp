// The stored-script windows on the offscreen platform: the manager's tree and editor (lazy
// children, save, the save question, run with a result window), the group-run dialog's right
// click, and the scheduled-scripts list switching a script off.
#include "dbmanager/ScriptRunner.h"
#include "dbmanager/forms/ManageScriptsForm.h"
#include "dbmanager/forms/RunScriptsForms.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "dialogs/forms/SQLEditor.h"
#include "formats/forms/ScheduleForm.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "project/ScheduledEvents.h"
#include "project/ScheduledScriptEvents.h"
#include "projectdb/TarvikSQLite.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QRadioButton>
#include <QTimeEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <vector>

namespace tarvik {
namespace {

// Drives the script windows against a real SQLite project file and checks the widgets, the live
// events in ScheduledScripts and the stored rows. SetUp seeds three scripts through a short-lived
// connection, then opens Db, which the tests lend to the forms. Message questions are answered by
// UI, so an answer has to be queued before the call that asks. A result window stays open after
// the run that made it, so TearDown deletes such windows while Db is still connected.
class ScriptFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallScheduledScriptEvents();
        SetUIServices(&UI);
        {
            // Connect makes the sqlscripts table in the new file, since nothing here creates it.
            // This connection closes before Db opens, so Db meets the scripts as rows of an
            // existing project.
            auto db = std::make_unique<TTarvikSQLite>(nullptr);
            db->ConnectionString = Dir.Path("project.db");
            db->Connect();
            db->Execute("CREATE TABLE counter (n INTEGER)");
            db->Execute("INSERT INTO counter VALUES (0)");
            // Roads is the root, with Clean and Split below it. They add 1, 10 and 100 to the
            // counter, so its value tells which scripts ran: 1 is Roads alone, 111 would be all
            // three.
            db->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Action, Schedule) VALUES "
                        "(1, 0, 0, 'Roads', 'UPDATE counter SET n=n+1; SELECT n FROM counter', 0, NULL), "
                        "(2, 1, 0, 'Clean', 'UPDATE counter SET n=n+10', 3, NULL), "
                        "(3, 1, 1, 'Split', 'UPDATE counter SET n=n+100', 3, '{\"Interval\":3600}')");
            db->Disconnect();
        }
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Dir.Path("project.db");
        Db->Connect();
    }
    void TearDown() override {
        // A QPointer turns null if deleting one window takes another with it, and deleting null
        // does nothing.
        std::vector<QPointer<QWidget>> results;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TSQLResultForm*>(w)) results.emplace_back(w);
        for (auto& w : results) delete w.data();
        Db->Disconnect();
        // UI dies with the fixture, so the global pointer to it has to be cleared first.
        SetUIServices(nullptr);
    }
    int64_t Value(const std::string& SQL) {
        // Starts at -1, which the counter never reaches here, so a query that sets nothing cannot
        // pass for a count of 0.
        int64_t n = -1;
        Db->SelectInt64(SQL, n);
        return n;
    }

    // Declared first and so destroyed last: the folder outlives the connection to the file in it.
    TScratchFolder Dir{"script-forms"};
    TScriptedUIServices UI;
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(ScriptFormsTest, ManagerEditsSavesAndRunsTheScriptOnScreen) {
    TManageScriptsForm form;
    form.SQLConnection = Db.get();
    form.LoadScripts();
    ASSERT_EQ(form.ScriptsTree->topLevelItemCount(), 1);
    QTreeWidgetItem* roads = form.ScriptsTree->topLevelItem(0);
    // A parent not yet expanded holds one placeholder child, which makes it expandable; expanding
    // swaps it for the two real scripts.
    ASSERT_EQ(roads->childCount(), 1);
    EXPECT_EQ(roads->child(0)->text(0), "subitems");
    roads->setExpanded(true);
    ASSERT_EQ(roads->childCount(), 2);
    EXPECT_EQ(roads->child(1)->text(0), "Split");

    form.ScriptsTree->setCurrentItem(roads);
    EXPECT_FALSE(form.ScriptGroup->isHidden());
    EXPECT_EQ(form.ScriptIdLabel->text(), "Script ID: 1");
    EXPECT_EQ(form.TitleEdit->text(), "Roads");
    EXPECT_FALSE(form.SaveButton->isEnabled());

    // setText emits textChanged and counts as an edit here, while filling the same box on
    // selection left Save disabled.
    form.TitleEdit->setText("Main roads");
    EXPECT_TRUE(form.SaveButton->isEnabled());
    // Leaving the edited script: Cancel keeps it, Yes saves it.
    UI.AnswerMessage(mrCancel);
    EXPECT_FALSE(form.CanLeaveScript());
    UI.AnswerMessage(mrYes);
    EXPECT_TRUE(form.CanLeaveScript());
    EXPECT_EQ(roads->text(0), "Main roads");
    auto cursor = Db->GetCursor("SELECT Title, Ordinal, Schedule FROM sqlscripts WHERE ScriptId=1");
    ASSERT_TRUE(cursor->Fetch());
    EXPECT_EQ(cursor->GetText(0), "Main roads");
    EXPECT_TRUE(cursor->IsNull(2));
    // Ends the read before the script below writes through the same connection.
    cursor.reset();

    // What is on screen runs, saved or not; its rows open in a result window.
    form.SQLEdit->setPlainText("UPDATE counter SET n=n+5; SELECT n FROM counter");
    // The counter goes from 0 to 5; the stored text would have made it 1.
    form.RunClick();
    EXPECT_EQ(Value("SELECT n FROM counter"), 5);
    TSQLResultForm* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = dynamic_cast<TSQLResultForm*>(w)) shown = r;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Main roads");
    EXPECT_TRUE(shown->OwnsResult);
}

TEST_F(ScriptFormsTest, PickingScheduledEditsAnEventThatSaveStores) {
    TManageScriptsForm form;
    form.SQLConnection = Db.get();
    form.LoadScripts();
    form.ScriptsTree->setCurrentItem(form.ScriptsTree->topLevelItem(0));
    // Set up before the combo is touched, because the dialog runs its modal loop inside the
    // activated signal below.
    WhenModal([](QWidget* Dialog) {
        auto* schedule = dynamic_cast<TImportCoordsScheduleForm*>(Dialog);
        ASSERT_NE(schedule, nullptr);
        schedule->ScheduleCheck->click();
        schedule->AtRadio->click();
        schedule->TimeEdit->setTime(QTime(8, 0));
        schedule->DayChecks[0]->click();
        schedule->DayChecks[4]->click();
        ButtonNamed(Dialog, "OK")->click();
    });
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it.
    form.ActionCombo->setCurrentIndex(saScheduled);
    emit form.ActionCombo->activated(saScheduled);
    // 08:00 is 8 * 3600 = 28800 seconds, and day boxes 0 and 4 give Monday and Friday.
    EXPECT_EQ(form.Schedule, R"({"DaysOfWeek":"[dowMonday,dowFriday]","TimeOfDay":28800})");
    ASSERT_EQ(Db->ScheduledScripts.count(1), 1u);
    // The text reaches the table only with Save.
    auto stored = [this] {
        auto cursor = Db->GetCursor("SELECT Schedule FROM sqlscripts WHERE ScriptId=1");
        return cursor->Fetch() ? cursor->GetText(0) : std::string("<none>");
    };
    EXPECT_EQ(stored(), "");
    form.SaveScript();
    EXPECT_EQ(stored(), form.Schedule);

    // Another action drops the event and, saved, the schedule.
    form.ActionCombo->setCurrentIndex(saSilent);
    emit form.ActionCombo->activated(saSilent);
    EXPECT_EQ(Db->ScheduledScripts.count(1), 0u);
    form.SaveScript();
    EXPECT_EQ(stored(), "");
}

TEST_F(ScriptFormsTest, RightClickTogglesALevelOfTheRunDialog) {
    TRunScriptsForm form;
    CollectScriptNodes(*Db, 0, form.ScriptNodes);
    form.ShowNodes();
    form.show();
    QTreeWidgetItem* clean = form.ScriptsTree->topLevelItem(0)->child(0);
    // The rectangle is in viewport coordinates, so the press goes to the viewport and not to the
    // tree itself.
    const QPoint at = form.ScriptsTree->visualItemRect(clean).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, form.ScriptsTree->viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    SendTo(form.ScriptsTree->viewport(), std::move(press));
    // The click on Clean also unticks its sibling Split, but not the parent one level up.
    EXPECT_FALSE(form.ScriptNodes[0].ChildNodes[0].Checked);
    EXPECT_FALSE(form.ScriptNodes[0].ChildNodes[1].Checked);
    EXPECT_TRUE(form.ScriptNodes[0].Checked);
    EXPECT_EQ(clean->checkState(0), Qt::Unchecked);

    int count = RunScriptGroup(*Db, ProgramScriptRunner(), form.ScriptNodes);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Value("SELECT n FROM counter"), 1);
}

TEST_F(ScriptFormsTest, UntickingAScheduledScriptSwitchesItOff) {
    TScheduledScriptsForm form;
    form.Connection = Db.get();
    form.LoadRows();
    // Of the three seeded scripts only Split has a schedule, hence one row.
    ASSERT_EQ(form.ScriptsList->topLevelItemCount(), 1);
    QTreeWidgetItem* row = form.ScriptsList->topLevelItem(0);
    EXPECT_EQ(row->text(1), "Roads->Split");
    EXPECT_EQ(row->checkState(0), Qt::Checked);
    EXPECT_FALSE(form.EditButton->isEnabled());
    form.ScriptsList->setCurrentItem(row);
    EXPECT_TRUE(form.EditButton->isEnabled());

    // Changing the check state emits itemChanged, as a click would. The live event is disabled,
    // while the schedule text in the table stays as it was.
    row->setCheckState(0, Qt::Unchecked);
    auto* event = dynamic_cast<TScheduledEvent*>(Db->ScheduledScripts.at(3)->Event.get());
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(event->Disabled());
    auto cursor = Db->GetCursor("SELECT Schedule FROM sqlscripts WHERE ScriptId=3");
    ASSERT_TRUE(cursor->Fetch());
    EXPECT_EQ(cursor->GetText(0), "{\"Interval\":3600}");
}

}  // namespace
}  // namespace tarvik
