// The "Export tables as SQL" window on the offscreen platform: presets reach the controls and
// the ticked tables are the ones dumped.
#include "data/SQLiteConnection.h"
#include "dbmanager/forms/SQLExportForm.h"
#include "platform/gui/QtServices.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace tarvik {
namespace {

// Follows one form from a preset table name, through a change of dialect, to a written dump file.
// The ticks are swapped before the export, so the file shows that the boxes decide at that moment
// and not the preset names. The form has its own block and is destroyed before the connection it
// was given is disconnected.
TEST(SQLExportFormTest, PresetFillsTheControlsAndTicksChooseTheTables) {
    TScratchFolder dir("sql-export-form");
    TSQLiteConnection db(nullptr);
    db.ConnectionString = dir.Path("db.db");
    db.Connect();
    db.Execute("CREATE TABLE one (a INTEGER)");
    db.Execute("INSERT INTO one VALUES (1)");
    db.Execute("CREATE TABLE two (b TEXT)");
    {
        TSQLExportForm form(&db);
        form.TableNames.Add("two");
        form.Prepare();
        ASSERT_EQ(form.TableList->count(), 2);
        EXPECT_EQ(form.TableList->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(form.TableList->item(1)->checkState(), Qt::Checked);
        EXPECT_EQ(StdStr(form.NumericCombo->currentText()), "DOUBLE PRECISION");
        // Looked up by text, so the test does not depend on the order of the dialects.
        form.DialectCombo->setCurrentIndex(form.DialectCombo->findText("MySQL"));
        form.DialectChanged();
        EXPECT_EQ(StdStr(form.BlobCombo->currentText()), "MEDIUMBLOB");
        EXPECT_EQ(form.IdentQuotingCombo->currentIndex(), iqBackTicks);
        EXPECT_TRUE(form.MultiRowCheck->isChecked());
        form.TableList->item(0)->setCheckState(Qt::Checked);
        form.TableList->item(1)->setCheckState(Qt::Unchecked);
        form.DestinationEdit->setText(QStr(dir.Path("out.sql")));
        ASSERT_TRUE(form.Export());
    }
    // Table one alone, in MySQL back ticks; INTEGER has become INT and the lines end in CR LF.
    EXPECT_EQ(FileText(dir.Path("out.sql")),
              "DROP TABLE IF EXISTS `one`;\r\nCREATE TABLE `one` (`a` INT);\r\nINSERT INTO `one` VALUES (1);\r\n");
    db.Disconnect();
}

}  // namespace
}  // namespace tarvik
