// The database windows on the offscreen platform: the preview grids over a table of 2,500 rows,
// the builder's buttons, the parameter prompt, the content viewers, the connection editor and
// list, the schedule dialog and the export dialog.
#include "data/DBFCursor.h"
#include "data/CSVCursor.h"
#include "data/SQLConnection.h"
#include "dbmanager/forms/ConnectionForms.h"
#include "dbmanager/forms/ContentViewerForms.h"
#include "dbmanager/forms/ExportDbForm.h"
#include "dbmanager/forms/PromptParametersForm.h"
#include "dbmanager/forms/ResultGrid.h"
#include "dbmanager/forms/SQLBuilderForm.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "dialogs/forms/FilterForms.h"
#include "dialogs/forms/SQLEditor.h"
#include "features/MapTableParams.h"
#include "features/TableTestSupport.h"
#include "formats/FeatureImport.h"
#include "formats/forms/ScheduleForm.h"
#include "project/ProjectList.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"
#include "symbology/SQLSource.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTime>
#include <QTimeEdit>

#include <fstream>
#include <memory>

namespace tarvik {
namespace {

// Drives the forms without a user: tests fill widgets, emit their signals or call the handlers,
// then read labels, models and stored objects. The forms are mostly never shown, so visibility is
// asked relative to the form or through isHidden. Dialogs that block are served by a WhenModal
// callback, which has to be registered before the call that opens them. Settings made in a form
// reach the edited object through a final step such as GetValues, Accept or Export. The last test
// needs no project and checks the SQL editor's colouring through its text layout.
class DbManagerForms : public features_test::TTableProjectTest {
protected:
    void SetUp() override {
        // The base sets up the project first, and ParcelConnection is used just after it.
        TTableProjectTest::SetUp();
        // 2,500 rows make two full pages of 1,000 and a partial third, so limits, paging and
        // loading the rest can be told apart.
        ParcelConnection()->Execute(
            "CREATE TABLE nums AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
            "SELECT i, 'row ' || i AS label FROM n");
    }
};

TEST_F(DbManagerForms, SQLPreviewCountsAndPages) {
    TSQLPreviewForm preview;
    preview.resize(600, 400);
    TSQLConnection* db = ParcelConnection();
    struct Case {
        std::string sql;
        std::string counter;
        bool links;
    };
    // 999 rows are fewer than the limit and therefore complete. A result of exactly 1,000 looks
    // the same as one that was cut off, so it too is reported as limited and offers the links.
    for (const Case& k : std::vector<Case>{{"SELECT * FROM nums LIMIT 999", "999 row(s)", false},
                                           {"SELECT * FROM nums LIMIT 1000", "Limited to 1000 rows", true},
                                           {"SELECT * FROM nums", "Limited to 1000 rows", true}}) {
        preview.LoadResults(db, k.sql, false);
        EXPECT_EQ(preview.Counter->text().toStdString(), k.counter) << k.sql;
        // The form is not on screen, so isVisible would be false in any case; isVisibleTo tells
        // whether the link would appear along with the form.
        EXPECT_EQ(preview.LoadNext1000->isVisibleTo(&preview), k.links) << k.sql;
    }
    // RowCount is what was loaded from the database, while the model's rowCount is what the view
    // has fetched so far.
    EXPECT_EQ(preview.RowCount(), 1000);
    // The view gets its rows in pages as it scrolls.
    EXPECT_LT(preview.Model->rowCount(), 1000);
    EXPECT_TRUE(preview.Model->canFetchMore(QModelIndex()));
    EXPECT_EQ(preview.LoadNext10000->text(), "<a href=\"#\">[Load first 10000]</a>");

    // The next page replaces the first instead of being appended, so cell 0,0 holds 1001. CurOff
    // is then 2000, the number of rows passed.
    emit preview.LoadNext1000->linkActivated("#");
    EXPECT_EQ(preview.Counter->text(), "Row 1000 to 2000");
    EXPECT_EQ(preview.CurOff, 2000);
    EXPECT_EQ(preview.Model->CellText(0, 0), "1001");
    // The link said first while the preview stood on its opening page and says next once it has
    // moved on.
    EXPECT_EQ(preview.LoadNext10000->text(), "<a href=\"#\">[Load next 10000]</a>");
    emit preview.LoadAll->linkActivated("#");
    EXPECT_EQ(preview.Counter->text(), "2500 row(s)");

    // The same statement again is not reloaded unless forced; an error shows in the counter.
    preview.LoadResults(db, "SELECT * FROM nums", false);
    // A reload would have gone back to the first page and shown the limit text, so the full count
    // proves that nothing was read.
    EXPECT_EQ(preview.Counter->text(), "2500 row(s)");
    preview.LoadResults(db, "SELECT * FROM missing_table", false);
    // The failing statement does not throw out of LoadResults, and the rows of the previous one
    // are cleared.
    EXPECT_NE(preview.Counter->text().toStdString().find("missing_table"), std::string::npos);
    EXPECT_EQ(preview.Model->rowCount(), 0);
}

// Unlike the SQL preview, the links here start again from the first row, which is why two passes
// give the same result.
TEST_F(DbManagerForms, TablePreviewLoadsFromTheFirstRow) {
    TMapTable* table = ParcelTable("Numbers", "nums", "i");
    TMapTablePreviewForm preview;
    std::vector<int> rows;
    // Set before the first load, so the final check also proves that loading and reloading report
    // no row change; the one entry comes from choosing row 2.
    preview.OnRowChange = [&rows](int Row) { rows.push_back(Row); };
    preview.LoadResults(table, "i > 100");
    // The filter i > 100 leaves 2,400 of the 2,500 rows, still above the limit, and the first is
    // 101.
    EXPECT_EQ(preview.Counter->text(), "Limited to 1000 rows");
    EXPECT_EQ(preview.Model->CellText(0, 0), "101");
    for (int pass = 0; pass < 2; ++pass) {
        emit preview.Load10000->linkActivated("#");
        EXPECT_EQ(preview.Counter->text(), "2400 row(s)");
        EXPECT_EQ(preview.Model->CellText(0, 0), "101");
    }
    preview.Grid->setCurrentIndex(preview.Model->index(2, 0));
    EXPECT_EQ(rows, std::vector<int>{2});
}

TEST_F(DbManagerForms, BuilderOverrideAndReset) {
    TSQL sql(ParcelTable("Numbers", "nums", "i"));
    sql.SetDatabase(Parcels);
    sql.SetSourceTable("nums");
    TSQLBuilderForm builder;
    int changes = 0;
    builder.OnChange = [&changes] { ++changes; };
    // The builder works on the caller's object, so sql must outlive it; the edits are written
    // there by GetValues.
    builder.SetSQL(&sql);
    EXPECT_EQ(builder.Text(), "SELECT *\r\nFROM \"nums\"\r\nWHERE 1=1");
    EXPECT_EQ(builder.OverrideButton->text(), "Override");
    EXPECT_TRUE(builder.Editor->isReadOnly());
    EXPECT_NE(builder.TableCombo->findText("nums"), -1);
    // Picking a column puts its quoted name in place of the star and reports the change through
    // OnChange.
    builder.ClickColumn(1);
    EXPECT_EQ(builder.Text(), "SELECT \"i\"\r\nFROM \"nums\"\r\nWHERE 1=1");
    EXPECT_GT(changes, 0);
    // Override hands the statement over to the user: the column list is disabled and the button
    // now offers the way back.
    builder.ToggleOverride();
    EXPECT_EQ(builder.OverrideButton->text(), "Reset");
    EXPECT_FALSE(builder.ColumnList->isEnabled());
    builder.Editor->setPlainText("SELECT label FROM nums WHERE i = 7");
    // Stores the typed text in sql and marks it as changed by the user.
    ASSERT_TRUE(builder.GetValues());
    EXPECT_EQ(sql.SQL(), "SELECT label FROM nums WHERE i = 7");
    EXPECT_TRUE(sql.UserChanged());
    // Reset drops the typed text and builds the statement again from the choices made before the
    // override, so column i is still selected. The mark on sql goes with the next GetValues.
    builder.ToggleOverride();
    EXPECT_EQ(builder.Text(), "SELECT \"i\"\r\nFROM \"nums\"\r\nWHERE 1=1");
    ASSERT_TRUE(builder.GetValues());
    EXPECT_FALSE(sql.UserChanged());
    EXPECT_EQ(sql.Database(), Parcels);
}

TEST_F(DbManagerForms, ARememberedParameterBecomesTheDefault) {
    TMapTableParam* remembered = Project->UserParameters()->Add();
    remembered->SetName("owner");
    remembered->SetUserPrompt("Owner");
    remembered->SetDefaultValue("Smith");
    // This flag decides whether Accept copies the entered value into the default; the second
    // parameter leaves it off and keeps 2020.
    remembered->SetRememberValue(true);
    TMapTableParam* once = Project->UserParameters()->Add();
    once->SetName("year");
    once->SetDefaultValue("2020");
    once->SetRememberValue(false);
    TPromptParametersForm form;
    form.SetParams({remembered, once});
    // Edits and labels are made in the order of the parameters, so index 0 is owner and 1 is year.
    ASSERT_EQ(form.Edits.size(), 2u);
    EXPECT_EQ(form.Labels[0]->text(), "Owner:");
    EXPECT_EQ(form.Labels[1]->text(), "year:") << "the name without a prompt";
    EXPECT_EQ(form.EditText(0), "Smith");
    // Edits holds the inputs under a more general type, and these two parameters are shown as line
    // edits.
    static_cast<QLineEdit*>(form.Edits[0])->setText("Jones");
    static_cast<QLineEdit*>(form.Edits[1])->setText("2021");
    form.Accept();
    EXPECT_EQ(remembered->CurrentValue, "Jones");
    EXPECT_EQ(remembered->DefaultValue(), "Jones") << "the next prompt starts with it";
    EXPECT_EQ(once->DefaultValue(), "2020");
    // Both values differ from their defaults, so both count as changed, whether remembered or not.
    EXPECT_EQ(form.FChangedParams.size(), 2u);
    EXPECT_TRUE(remembered->Obtained);
}

TEST_F(DbManagerForms, ContentViewers) {
    const std::string csv = (FDir / "big.csv").string();
    {
        // The inner block closes the stream, so the file is completely written before the cursor
        // opens it.
        std::ofstream out(csv);
        out << "a,b\n";
        for (int i = 1; i < 5000; ++i) out << i << ",x" << i << "\n";
    }
    TCSVCursor cursor(csv, fmOpenRead | fmShareDenyNone, TCSVEncoding::enDefault, ',', '"', '.');
    TViewCursorForm viewer;
    // The file has 4,999 rows but loading stops at the limit of 1,000, so the label can only give
    // a lower bound.
    viewer.LoadContent(&cursor, 1000, true);
    EXPECT_EQ(viewer.RowLabel->text(), "At least 1000 rows");
    EXPECT_EQ(viewer.Model->SourceRowCount(), 1000);
    EXPECT_EQ(viewer.Model->headerData(0, Qt::Horizontal).toString(), "a");
    // A null cursor empties the viewer instead of failing.
    viewer.LoadContent(nullptr, 1000, true);
    EXPECT_EQ(viewer.Model->rowCount(), 0);

    TDbfCursor dbf(FixturePath("dbmanager/ten.dbf"), fmOpenRead | fmShareDenyNone);
    TTableContentForm table;
    table.LoadTableContent(&dbf);
    EXPECT_EQ(table.windowTitle(), "ten.dbf");
    EXPECT_EQ(table.RowLabel->text(), "10 rows");
    // Rows count from 0 in the code and from 1 in the label, so 2 is shown as row 3.
    table.SelectRow(2);
    EXPECT_EQ(table.RowLabel->text(), "Row 3 of 10 rows");
    EXPECT_EQ(table.Model->CellText(2, 1), "row 3");
    EXPECT_EQ(table.Model->CellText(2, 0), "3") << "a second cell of the row just read";

    TShapefileSearchForm first;
    first.RootEdit->setText("/data/shapes");
    first.PatternEdit->setText("roads*.shp");
    // Search is what stores the root and the pattern for later forms.
    first.Search();
    TShapefileSearchForm second;
    // The fields are cleared before show, so the text found afterwards can only have been filled
    // in by showing the form.
    second.RootEdit->clear();
    second.PatternEdit->clear();
    second.show();
    EXPECT_EQ(second.RootEdit->text(), "/data/shapes");
    EXPECT_EQ(second.PatternEdit->text(), "roads*.shp");
}

TEST_F(DbManagerForms, ConnectionEditorAndList) {
    TDbConnectionPropertiesForm editor;
    // This protocol reaches a server, so the host and login panels are in use and the file panel
    // is not.
    editor.ProtocolCombo->setCurrentIndex(4);
    EXPECT_FALSE(editor.HostPanel->isHidden());
    EXPECT_FALSE(editor.LoginPanel->isHidden());
    EXPECT_TRUE(editor.FilePanel->isHidden());
    EXPECT_EQ(editor.DatabaseLabel->text(), "Schema:");
    EXPECT_TRUE(editor.BuildButton->isHidden()) << "no data-link dialog here";
    editor.ProtocolCombo->setCurrentIndex(2);
    // A hint about the format, placed in the field as ordinary text; it has to vanish on focus or
    // it would be taken for a host name.
    EXPECT_EQ(editor.HostNameEdit->text(), "hostname[:port][/sid]");
    editor.HostNameEdit->setFocus();
    // The window is not shown, so setFocus alone delivers no event and one is sent by hand.
    QFocusEvent in(QEvent::FocusIn);
    SendTo(editor.HostNameEdit, std::move(in));
    EXPECT_EQ(editor.HostNameEdit->text(), "");

    TDatabaseConnectForm list;
    // Project and database go in before FillList, which builds the rows and selects the given
    // database. Row 0 is the project's own database and row 1 is Parcels.
    list.Model().Project = Project;
    list.Model().Database = Parcels;
    list.FillList();
    EXPECT_EQ(list.List->currentRow(), 1);
    EXPECT_TRUE(list.DeleteButton->isEnabled());
    list.List->setCurrentRow(0);
    EXPECT_FALSE(list.DeleteButton->isEnabled()) << "the project database";

    // From the database manager: "Close", and Connect edits instead of closing.
    WhenModal([](QWidget* Window) {
        EXPECT_NE(ButtonNamed(Window, "Close"), nullptr);
        QPushButton* connect = ButtonNamed(Window, "Connect");
        ASSERT_NE(connect, nullptr);
        EXPECT_FALSE(connect->isEnabled());
        static_cast<QDialog*>(Window)->reject();
    });
    // The callback rejects the dialog, so the result is null although a database was preselected.
    EXPECT_EQ(DatabaseConnectionsDlg(Project, Parcels, true), nullptr);
    WhenModal([](QWidget* Window) {
        auto* form = static_cast<TDatabaseConnectForm*>(Window);
        EXPECT_NE(ButtonNamed(Window, "Cancel"), nullptr);
        // With nothing preselected, the row is chosen here, and ConnectSelected closes the dialog
        // with that connection as its result.
        form->List->setCurrentRow(1);
        form->ConnectSelected();
    });
    EXPECT_EQ(DatabaseConnectionsDlg(Project, nullptr, false), Parcels);
}

TEST_F(DbManagerForms, ScheduleDialogCancelAndOK) {
    TScheduledEvent event;
    // 5,400 seconds are 90 minutes but not a whole number of hours, so the form shows minutes.
    event.SetInterval(5400);
    {
        TImportCoordsScheduleForm form;
        form.SetEvent(&event);
        EXPECT_EQ(form.NumberEdit->text(), "90");
        EXPECT_EQ(form.UnitCombo->currentText(), "minutes");
        EXPECT_TRUE(form.EveryRadio->isChecked());
        form.NumberEdit->setText("3");
        // The form keeps its edits to itself until Accept, so the typed 3 is lost and the interval
        // stays as it was.
        form.reject();
    }
    EXPECT_EQ(event.Interval(), 5400) << "Cancel changes nothing";
    TImportCoordsScheduleForm form;
    form.SetEvent(&event);
    form.AtRadio->click();
    form.DayChecks[0]->click();
    form.DayChecks[4]->click();
    form.TimeEdit->setTime(QTime(14, 30));
    form.Accept();
    // A fixed time of day and an interval exclude each other, so choosing the time sets the
    // interval to 0.
    EXPECT_EQ(event.Interval(), 0);
    // Seconds since midnight: 14 * 3600 + 30 * 60 = 52200.
    EXPECT_EQ(event.TimeOfDay(), 52200);
    // One bit per day, starting with the lowest: boxes 0 and 4 give 1 + 16 = 17.
    EXPECT_EQ(event.DaysOfWeek(), 0b10001);

    // A new event has no schedule, so the main box is unticked and the controls under it are
    // disabled.
    TScheduledEvent fresh;
    TImportCoordsScheduleForm disabled;
    disabled.SetEvent(&fresh);
    EXPECT_FALSE(disabled.ScheduleCheck->isChecked());
    EXPECT_FALSE(disabled.EveryRadio->isEnabled());
    EXPECT_FALSE(disabled.DayChecks[3]->isEnabled());
}

TEST_F(DbManagerForms, ExportDialogStoresAndRuns) {
    // The routines are installed globally, so the test sets them back to empty at the end.
    InstallFeatureFileRoutines();
    TGeoFeature* f = NewClass("wells", TFeatureTypes5{TFeatureType5::ft5Points});
    // A one-row query serves as the import, giving the class a single point W1 at 1, 2 to export.
    TScheduledDbImport& in = *f->ScheduledImport();
    in.SQL()->SetDatabaseId(Project->ProjectDB()->GetId());
    in.SQL()->SetSQL("SELECT 'W1' AS code, 1 AS x, 2 AS y");
    in.SetXField("x");
    in.SetYField("y");
    ASSERT_TRUE(in.Run());
    // The project is in the global list while the form is in use and is taken out again at the
    // end.
    Projects().Add(Project);
    TExportFeaturesDbForm form;
    form.SetFeature(f);
    const int parcels = form.ConnectionCombo->findText("sqlite://parcels.db");
    ASSERT_GE(parcels, 0) << form.ConnectionCombo->itemText(0).toStdString();
    form.ConnectionCombo->setCurrentIndex(parcels);
    // Fills the table list from the chosen database, which is why nums can be found next.
    form.ChooseConnection(parcels);
    EXPECT_NE(form.TableCombo->findText("nums"), -1);
    // Typed into the combo instead of picked: the table does not exist yet, and the export creates
    // it.
    form.TableCombo->setEditText("wells_out");
    form.WKBRadio->setChecked(true);
    form.Export();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Export also leaves the choices in the feature's own export settings, from which they are
    // read back here.
    TScheduledDbExport& s = *f->ScheduledDbExport();
    EXPECT_EQ(s.Database(), Parcels);
    EXPECT_EQ(s.Table(), "wells_out");
    EXPECT_EQ(s.ExportFormat(), TDbExportFormat::defWKB);
    int32_t rows = 0;
    EXPECT_TRUE(ParcelConnection()->SelectInt("SELECT COUNT(*) FROM wells_out WHERE Geometry IS NOT NULL", rows));
    // One row with a geometry: the single imported point.
    EXPECT_EQ(rows, 1);
    Projects().Remove(Project);
    SetFeatureFileRoutines({});
}

TEST(SQLEditorTest, TheFilterFormsUseTheOneEditor) {
    // The factory returns a plain pointer that the caller owns; the cast below just looks at the
    // same object.
    std::unique_ptr<QPlainTextEdit> editor(NewSQLEditor());
    auto* sql = dynamic_cast<TSQLEditor*>(editor.get());
    ASSERT_NE(sql, nullptr);
    EXPECT_GT(sql->LineNumberWidth(), 0);
    sql->setPlainText("SELECT 'a' -- note\nFROM t");
    const QTextBlock first = sql->document()->firstBlock();
    // The colouring lives in the block's layout as extra formats and leaves the document's own
    // character formats alone, so it has to be read from here.
    const auto formats = first.layout()->formats();
    bool red = false, grey = false;
    for (const auto& range : formats) {
        red = red || range.format.foreground().color() == QColor(255, 0, 0);
        grey = grey || range.format.foreground().color() == QColor(128, 128, 128);
    }
    EXPECT_TRUE(red) << "the string";
    EXPECT_TRUE(grey) << "the comment";

    // The colour of a word by line and column: table names bold blue, and a block comment over
    // several lines grey on each of them until it closes.
    sql->SetTableNames({"wells"});
    sql->setPlainText("SELECT depth FROM wells /* first\nstill comment\nends */ WHERE 1=1");
    // Finds the format range that covers a column, counting its end as outside. Without a match it
    // returns a default format, which has no colour and is not bold.
    const auto colourAt = [&](int Line, int Column) {
        const QTextBlock block = sql->document()->findBlockByNumber(Line);
        for (const auto& range : block.layout()->formats())
            if (Column >= range.start && Column < range.start + range.length) return range.format;
        return QTextCharFormat();
    };
    // Columns count from 0. In the first line depth starts at 7 and wells at 18, both blue, but
    // only the table name is bold; 26 lies inside the comment. In the third line the comment
    // closes at 6, so WHERE at 8 is a keyword again and the 1 at 14 a red number. An invalid
    // colour means the colour is not compared.
    struct Case {
        int Line, Column;
        QColor Colour;
        bool Bold;
    } cases[] = {{0, 18, QColor(0, 0, 255), true},  {0, 7, QColor(0, 0, 255), false},
                 {0, 26, QColor(128, 128, 128), false}, {1, 0, QColor(128, 128, 128), false},
                 {2, 2, QColor(128, 128, 128), false},  {2, 8, QColor(), true},
                 {2, 14, QColor(255, 0, 0), false}};
    for (const Case& c : cases) {
        const QTextCharFormat format = colourAt(c.Line, c.Column);
        // Keywords keep the editor's own colour.
        if (c.Colour.isValid()) {
            EXPECT_EQ(format.foreground().color(), c.Colour) << c.Line << ":" << c.Column;
        }
        EXPECT_EQ(format.fontWeight() == QFont::Bold, c.Bold) << c.Line << ":" << c.Column;
    }
}

}  // namespace
}  // namespace tarvik
