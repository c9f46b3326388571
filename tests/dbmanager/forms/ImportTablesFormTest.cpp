// The "Import tables" window on the offscreen platform: choosing a connection lists its tables,
// the controls become the copy's options, and the ticked tables are copied.
#include "data/SQLConnection.h"
#include "dbmanager/forms/ImportTablesForm.h"
#include "platform/gui/QtServices.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace tarvik {
namespace {

// Builds a source database with the sqlite3 command line tool, copies one of its two tables
// through the form and reads the target back with the same tool, so the result is checked from
// outside the program. The test is skipped where the tool is absent.
TEST(ImportTablesFormTest, ChosenConnectionListsTablesAndTicksAreCopied) {
    if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
    TScratchFolder dir("import-tables-form");
    RunTool("sqlite3 " + dir.Path("s.db") + " \"CREATE TABLE a (x INTEGER); INSERT INTO a VALUES (4); CREATE TABLE b (y TEXT);\"");
    {
        TImportTablesForm form;
        form.DestConnection = "sqlite://" + dir.Path("t.db");
        form.Prepare();
        form.ConnectionCombo->addItem(QStr("sqlite://" + dir.Path("s.db")));
        form.ConnectionCombo->setCurrentIndex(form.ConnectionCombo->count() - 1);
        form.ConnectionChosen();
        ASSERT_EQ(form.TableList->count(), 2);
        // Item 0 is table a; with the prefix p_ it arrives as p_a.
        form.TableList->item(0)->setCheckState(Qt::Checked);
        form.PrefixEdit->setText("p_");
        form.RecreateRadio->setChecked(true);
        EXPECT_EQ(form.Options().Creation, ccRecreate);
        EXPECT_EQ(form.ImportButton->text(), "Import");
        ASSERT_TRUE(form.Copy());
        EXPECT_EQ(form.TableName, "p_a");
    }
    // Closed before the tool opens t.db, so that the read back does not meet a connection still
    // holding the file.
    SQLConnections().CloseAll();
    EXPECT_EQ(RunTool("sqlite3 " + dir.Path("t.db") + " \"SELECT x FROM p_a\""), "4\n");
}

}  // namespace
}  // namespace tarvik
