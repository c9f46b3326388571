// The "Import rows" window on the offscreen platform: the target's controls and their rules.
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/forms/ImportRowsForm.h"
#include "platform/gui/QtServices.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace tarvik {
namespace {

// Takes one form through three states in order: no target table, an existing table t, and the
// empty option clicked on and then off, checking after each step which boxes are ticked or
// enabled. The form lives in an inner block, so it is gone before the connection it points to is
// disconnected.
TEST(ImportRowsFormTest, TargetControlsFollowTheRules) {
    TScratchFolder dir("import-rows-form");
    TSQLiteConnection db(nullptr);
    db.ConnectionString = dir.Path("db.db");
    db.Connect();
    db.Execute("CREATE TABLE t (k INTEGER, v TEXT)");
    {
        TImportRowsForm form;
        form.Connection = &db;
        form.SetSQLTable(nullptr);
        EXPECT_TRUE(form.CreateCheck->isChecked());
        EXPECT_FALSE(form.EmptyCheck->isEnabled());
        EXPECT_TRUE(form.AddedList->isHidden());
        form.SetSQLTable(db.Tables().Find("t"));
        EXPECT_FALSE(form.CreateCheck->isChecked());
        EXPECT_EQ(StdStr(form.EmptyCheck->text()), "Empty table t");
        EXPECT_EQ(form.MatchExistingCombo->count(), 2);
        form.EmptyCheck->click();
        EXPECT_FALSE(form.MatchCheck->isEnabled());
        EXPECT_TRUE(form.InsertCheck->isChecked());
        // The second click unticks the box, which shows that the disabling of the match option is
        // undone with it.
        form.EmptyCheck->click();
        EXPECT_TRUE(form.MatchCheck->isEnabled());
        EXPECT_FALSE(form.Import());  // no query chosen yet
    }
    db.Disconnect();
}

}  // namespace
}  // namespace tarvik
