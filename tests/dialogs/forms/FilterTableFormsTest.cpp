// The filter wizard, the table dialog and the feature-class dialogs on the offscreen platform,
// over the parcels fixture (tests/fixtures/features/parcels.sql), opened the way the design
// window opens them.
#include "dialogs/forms/FeatureClassForms.h"
#include "dialogs/forms/FilterForms.h"
#include "dialogs/forms/TableForms.h"

#include "data/SQLCursor.h"
#include "features/QueryItems.h"
#include "features/TableTestSupport.h"
#include "project/ProjectList.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace tarvik {
namespace {

// Operates the real forms through their widgets and then checks the table, feature class or filter
// behind them. The Install calls register the dialogs, so DesignDblClick and PropertiesDlg open
// them as the program does. These calls block, so WhenModal is told beforehand what to do inside.
// The filter wizard is shown without a modal loop, and a function answers its menus. The dialog
// handlers are global and are taken away again at the end of a test.
class FilterTableForms : public features_test::TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        Table = ParcelTable("Parcels", "parcels", "ParcelId");
    }
    TMapTable* Table = nullptr;
};

// The text of the words of each row, one row a line.
std::string WizardRows(TBuildFilterDockForm& Dock) {
    std::string text;
    for (const auto& row : Dock.RowLabels()) {
        // A bar ends each word, so the comparison also sees where one label stops and the next
        // begins.
        for (QLabel* label : row) text += label->text().toStdString() + "|";
        text += "\n";
    }
    return text;
}

TEST_F(FilterTableForms, WizardBuildsTheFilterByClickingWords) {
    TBuildFilterForm form;
    // The form gets the address of this cursor's columns, so the cursor stays in scope for the
    // whole test.
    std::unique_ptr<TSQLCursor> cursor = Table->GetLinkedSQLCursor();
    form.SetMapTable(Table);
    form.SetColumns(&cursor->Columns(), Table->Connection(), "parcels");
    form.SetQuery(nullptr);
    // An empty filter still gives a tree: the root and one condition with nothing chosen yet.
    form.SetFilter("");
    TBuildFilterDockForm& dock = *form.Builder;
    EXPECT_EQ(WizardRows(dock), "\xC2\xBB|Include records where |all| of the following apply:|\n"
                                "\xC2\xBB|<unknown>|is equal to|<blank>|\n");
    // The words of a row follow each other one gap apart; the root's operator joins its lead.
    const auto& root = dock.RowLabels()[0];
    EXPECT_EQ(root[0]->x(), dock.Gap());
    EXPECT_EQ(root[2]->x(), root[1]->x() + root[1]->width());
    // A condition under the root begins two gaps further to the right than the root and one row
    // lower.
    EXPECT_EQ(dock.RowLabels()[1][0]->x(), 3 * dock.Gap());
    EXPECT_EQ(dock.RowLabels()[1][0]->y(), 3 + dock.RowHeight());

    std::vector<int> answers = {3, 2};  // field "Owner", then operator "is equal to"
    // Takes the place of the popup menu and uses up one answer per call. The list must not run
    // out, since front() on an empty vector is undefined, so exactly two menus may open.
    dock.ChooseFromMenu = [&answers](const std::vector<std::vector<std::string>>&, QWidget*) {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    // The arguments begin with the row and the word in it. In row 1, word 1 is the field, word 2
    // the operator and word 3 the value.
    dock.WordClicked(1, 1, false);
    dock.WordClicked(1, 2, false);
    // The value box lists the column's distinct values; typing sets the value at once.
    form.show();
    dock.WordClicked(1, 3, false);
    ASSERT_TRUE(dock.ValueBox->isVisible());
    EXPECT_EQ(dock.ValueBox->count(), 6);
    dock.ValueBox->setEditText(" O'Brien ");
    // The blanks around the value are dropped, and the quote inside it is doubled as SQL requires.
    EXPECT_EQ(form.Filter(), "(\"Owner\"='O''Brien')");
    EXPECT_EQ(form.TextEdit->toPlainText().toStdString(), form.Filter());
    // The test page runs the table's statement with the filter alone.
    dock.ValueBox->setEditText("Ann");
    form.Pages->setCurrentIndex(2);
    EXPECT_EQ(form.Grid->rowCount(), 1);
    EXPECT_EQ(form.Grid->horizontalHeaderItem(3)->text(), "Owner");
    // A hand-edited text survives a tree change the user does not want applied.
    form.TextEdit->setPlainText("Area > 1000");
    // Answers no to the question whether the text should be written anew from the tree. The change
    // to "Bob" then stays out of the filter.
    form.AskRegenerate = [] { return false; };
    dock.ValueBox->setEditText("Bob");
    EXPECT_EQ(form.Filter(), "Area > 1000");
}

TEST_F(FilterTableForms, TableDialogTestsAndCommitsColumnsOnOk) {
    InstallTableDialogs();
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TTablePropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Table properties");
        EXPECT_FALSE(form->Pages->isTabVisible(TTablePropertiesModel::tpMasterDetail));
        EXPECT_TRUE(form->Pages->isTabVisible(TTablePropertiesModel::tpMapLink));
        EXPECT_EQ(form->TableCombo->maxVisibleItems(), 16);
        // The width of the list is checked while it is open, so the popup has to be shown first.
        form->TableCombo->showPopup();
        EXPECT_EQ(form->TableCombo->view()->minimumWidth(), form->TableCombo->width() + 100)
            << "the open list is wider than its box";
        form->TableCombo->hidePopup();
        form->NameEdit->setText("Land parcels");
        form->Pages->setCurrentIndex(TTablePropertiesModel::tpTest);
        EXPECT_EQ(form->ResultGrid->rowCount(), 6);
        form->Pages->setCurrentIndex(TTablePropertiesModel::tpColumns);
        // Stops here if the rows are missing, because item(3, 0) would then be null.
        ASSERT_EQ(form->ColumnsGrid->rowCount(), 5);
        // Row 3 is Owner, and the check box in column 0 is its visibility.
        form->ColumnsGrid->item(3, 0)->setCheckState(Qt::Unchecked);
        form->OkBtnClick();
    });
    EXPECT_TRUE(Table->DesignDblClick());
    EXPECT_EQ(Table->GetName(), "Land parcels");
    // The list was empty before. Hiding one column makes it customised, so all five fields are
    // stored and not just the hidden one.
    ASSERT_EQ(Table->Fields()->Count(), 5);
    EXPECT_TRUE(Table->Fields()->GetByName("Owner")->Hidden());
    SetMapTableDialogHandler(nullptr);
}

TEST_F(FilterTableForms, FeatureClassDialogsOpenByStoreAndNetworkFollows) {
    InstallFeatureClassDialogs();
    TGeoFeature* plots = NewClass("Plots", {TFeatureType5::ft5Points});
    // An id above 0 means that the class is kept in the project database. This decides which form
    // opens: the one without a type list.
    ASSERT_GT(plots->FeatureClassId(), 0);
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TFeatureClassPropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->TypeCombo, nullptr) << "the project database's form";
        form->NameEdit->setText("Plots 2");
        form->AllowedChecks[0]->setChecked(false);
        form->AllowedChecks[1]->setChecked(true);
        form->AllowedChecks[2]->setChecked(true);
        ButtonNamed(form, "OK")->click();
    });
    EXPECT_TRUE(plots->PropertiesDlg());
    EXPECT_EQ(plots->GetName(), "Plots 2");
    // The three boxes stand for the bits 1, 2 and 4. With the first off and the other two on, the
    // mask is 2 + 4 = 6.
    EXPECT_EQ(plots->AllowedTypesMask(), 6);

    TGeoFeature* net = Top()->New("Pipes", TFeatureType::ftNetwork, false, nullptr);
    // With id 0 the class counts as not stored in the project database, so the form with the type
    // list opens.
    net->SetFeatureClassId(0);
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TFeatureClassPropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->TypeCombo->currentText(), "Network");
        // The network dialog follows whatever the class dialog's answer.
        WhenModal([](QWidget* N) {
            auto* network = dynamic_cast<TNetworkPropertiesForm*>(N);
            ASSERT_NE(network, nullptr);
            EXPECT_FALSE(network->RegenTopoCheck->isEnabled());
            network->MinDistEdit->setText("0");
            network->OKBtnClick();
            EXPECT_TRUE(network->isVisible()) << "a distance of 0 keeps it open";
            network->MinDistEdit->setText("4");
            EXPECT_DOUBLE_EQ(network->MinDist(), 4);
            network->FieldCombos[0]->setEditText("FromNode");
            network->FieldCombos[6]->setEditText("Forward");
            EXPECT_EQ(network->FromNodeFieldName(), "FromNode");
            EXPECT_EQ(network->ForwardFieldName(), "Forward");
            EXPECT_EQ(network->TopoTable(), nullptr) << "no topology table chosen";
            network->OKBtnClick();
        });
        form->reject();
    });
    // The answer for a message box is queued before PropertiesDlg, because that call does not
    // return until both dialogs are closed.
    FUI.AnswerMessage(mrOk);
    // The answer is that of the class dialog, which was rejected. The network dialog's OK has
    // still stored its distance.
    EXPECT_FALSE(net->PropertiesDlg());
    EXPECT_DOUBLE_EQ(net->NetworkMinDist, 4);
    EXPECT_EQ(net->ChildFeatures()->Count(), 2);
    SetFeatureClassDialogHandlers({});
}

// The link compares one master column with the detail's index column: the picker offers the
// master's columns and takes one.
TEST_F(FilterTableForms, TheMasterColumnIsPickedAsOneColumn) {
    InstallTableDialogs();
    TMapTable* notes = Table->DetailTables()->New("Notes");
    notes->SetDatabaseName("Parcels");
    notes->SetTableName("parcels");
    std::vector<std::string> offered;
    bool severalAsked = false;
    SetPickListHandler([&offered](const std::string& Caption, const std::vector<std::string>& Lines, int& Index) {
        EXPECT_EQ(Caption, "Select master field");
        offered = Lines;
        // Index 2 picks the third column offered, and returning true means that a choice was made.
        Index = 2;
        return true;
    });
    // Does nothing but note that it was called. Picking several master columns would set the flag
    // and fail the last check.
    SetMultiPickListHandler([&severalAsked](const std::string&, const std::vector<std::string>&, std::vector<int>&) {
        severalAsked = true;
        return false;
    });
    QString master;
    WhenModal([&master](QWidget* W) {
        auto* form = dynamic_cast<TTablePropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->Pages->isTabVisible(TTablePropertiesModel::tpMasterDetail));
        form->Pages->setCurrentIndex(TTablePropertiesModel::tpMasterDetail);
        form->MasterBtn->click();
        // Copied while the form is still there, for the comparison after the dialog has closed.
        master = form->MasterEdit->text();
        form->reject();
    });
    notes->DesignDblClick();
    // The handlers refer to local variables, so they go before the test returns. They also go
    // before the ASSERT below, which would leave the test early and keep them installed.
    SetPickListHandler(nullptr);
    SetMultiPickListHandler(nullptr);
    SetMapTableDialogHandler(nullptr);
    ASSERT_GE(offered.size(), 3u) << "the master table's columns";
    EXPECT_EQ(master.toStdString(), offered[2]);
    EXPECT_FALSE(severalAsked);
}

TEST(BuilderPanelPlace, StaysOnTheScreenAboveItsBottomEdge) {
    const QRect screen(0, 0, 1280, 900);
    const QSize size(400, 300);
    // The furthest left position on the screen is 1280 - 400 = 880, and the lowest is 900 - 300 -
    // 32 = 568. Negative positions move to 0, without a margin at the left and top.
    struct TCase {
        QPoint Cursor, Expected;
    } cases[] = {
        {{100, 100}, {100, 100}},   // at the cursor
        {{1200, 100}, {880, 100}},  // moved left onto the screen
        {{100, 700}, {100, 568}},   // its bottom 32 pixels above the screen's bottom
        {{-50, -20}, {0, 0}},
    };
    for (const TCase& c : cases) EXPECT_EQ(BuilderPanelPlace(c.Cursor, size, screen), c.Expected) << c.Cursor.x();
}

}  // namespace
}  // namespace tarvik
