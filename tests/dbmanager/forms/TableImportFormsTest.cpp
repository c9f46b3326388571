// The flat-file import windows on the offscreen platform: the remembered file opens on show, a
// byte-order signature switches the encoding box, and Import fills the table.
#include "data/SQLiteConnection.h"
#include "dbmanager/forms/TableImportForms.h"
#include "platform/gui/QtServices.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

namespace tarvik {
namespace {

TEST(TableImportFormsTest, CSVWindowOpensTheRememberedFileAndImports) {
    if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
    TScratchFolder dir("table-import-forms");
    TSQLiteConnection db(nullptr);
    db.ConnectionString = dir.Path("db.db");
    db.Connect();
    CSVTableImportSettings().CSV = dir.Write("w.csv", std::string("\xFF\xFE" "a\0\r\0\n\0" "5\0\r\0\n\0", 14));
    CSVTableImportSettings().Encoding = TCSVEncoding::enUTF8;
    CSVTableImportSettings().SelectedFields.Clear();
    {
        TCSVImportOptionsForm form;
        form.Logic.SQLConnection = &db;
        form.Prepare();
        EXPECT_EQ(StdStr(form.EncodingCombo->currentText()), "UTF-16");
        EXPECT_TRUE(form.CreateRadio->isChecked());
        EXPECT_FALSE(form.AddRadio->isEnabled());
        ASSERT_EQ(form.FieldList->count(), 1);
        form.FieldList->item(0)->setCheckState(Qt::Checked);
        form.NameEdit->setText("w");
        ASSERT_TRUE(form.Import());
    }
    db.Disconnect();
    EXPECT_EQ(RunTool("sqlite3 " + dir.Path("db.db") + " \"SELECT a FROM w\""), "5\n");
}

}  // namespace
}  // namespace tarvik
