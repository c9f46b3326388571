// The feature-class database dialogs as windows, offscreen: the storage dialog reopened shows
// the stored fields and OK keeps them, the schedule controls follow the tick, the dataset
// dialog stays open on an empty name, and "Create table" cancelled leaves the table list.
#include "app/FeatureDbForms.h"
#include "features/FeatureProjectFixture.h"
#include "projectdb/TarvikClasses.h"
#include "core/DesignTree.h"
#include "features/MapTable.h"
#include "platform/rtl/DesignViews.h"
#include "platform/gui/QtServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace tarvik {
namespace {

// Drives the storage, sync, dataset and merge dialogs by setting their widgets directly and
// calling accept or click, with no user and no exec in the tests themselves. Each database form is
// filled from a feature class by SetFeature, and the checks then read either the widgets or the
// fields on the class. The last test needs no widgets: it replaces the design menu and the merge
// dialog with handlers, drops one class on another and counts the rows in the project database.
// Those handlers are global, so each test that installs one sets it back to nullptr.
class FeatureDbFormsTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Feature = NewClass("Pipes", TFeatureTypes5{TFeatureType5::ft5Lines});
        // A fatal check, because the next line dereferences Feature.
        ASSERT_NE(Feature, nullptr);
        Table = Feature->DetailTables()->New("geometry rows");
    }
    TGeoFeature* Feature = nullptr;
    TMapTable* Table = nullptr;
};

TEST_F(FeatureDbFormsTest, StorageReopenedShowsTheStoredFields) {
    Feature->DbStore = true;
    Feature->SetDbStoreTable(Table);
    Feature->DbStoreField = "Shape";
    Feature->DbStoreLabelField = "Name";
    Feature->DbStoreInterval = 0.5;
    {
        TDatabaseStorageForm form;
        form.SetFeature(*Feature);
        EXPECT_EQ(form.GeometryCombo->currentText(), "Shape");
        EXPECT_EQ(form.TextCombo->currentText(), "Name");
        // No angle field was stored above, so the combo has to show empty rather than some default
        // column.
        EXPECT_EQ(form.AngleCombo->currentText(), "");
        EXPECT_TRUE(form.Schedule.IntervalRadio->isChecked());
        // The stored interval is in hours, and a fraction of an hour is shown in minutes: 0.5 * 60
        // = 30.
        EXPECT_EQ(form.Schedule.IntervalEdit->text(), "30");
        EXPECT_EQ(form.Schedule.IntervalCombo->currentText(), "minutes");
        form.accept();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Feature->DbStoreField, "Shape");
    EXPECT_EQ(Feature->DbStoreLabelField, "Name");
    EXPECT_DOUBLE_EQ(Feature->DbStoreInterval, 0.5);
    // A second form, filled from the class alone, proves the values went through the feature and
    // not through widgets left over from the first.
    TDatabaseStorageForm again;
    again.SetFeature(*Feature);
    EXPECT_EQ(again.GeometryCombo->currentText(), "Shape");
    // Unticking the box disables the schedule, the table and the geometry field.
    again.SyncCheck->setChecked(false);
    EXPECT_FALSE(again.Schedule.IntervalEdit->isEnabled());
    EXPECT_FALSE(again.TableCombo->isEnabled());
    EXPECT_FALSE(again.GeometryCombo->isEnabled());
}

TEST_F(FeatureDbFormsTest, SyncShowsStartupAndCancelledCreateTableChangesNothing) {
    Feature->DbSync = false;
    // A negative interval selects the start-up choice; the edit still shows 24 but is disabled.
    Feature->DbSyncInterval = -1;
    TDatabaseSyncForm form;
    form.SetFeature(*Feature);
    EXPECT_TRUE(form.Schedule.StartupRadio->isChecked());
    EXPECT_EQ(form.Schedule.IntervalEdit->text(), "24");
    EXPECT_FALSE(form.Schedule.IntervalEdit->isEnabled());
    EXPECT_TRUE(form.ChangesCheck->isChecked());
    // click() also emits clicked(), which setChecked() would not; ticking reload has to clear the
    // changes box.
    form.ReloadCheck->click();
    EXPECT_FALSE(form.ChangesCheck->isChecked());
    const int before = form.TableCombo->count();
    // The dataset dialog opens and is cancelled.
    SetConnectDatasetHandler(ConnectDatasetForm);
    // Queued before the click because the click does not return until the dialog closes. The zero
    // timer fires inside the dialog's own event loop, finds it among the top-level widgets and
    // rejects it.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dataset = dynamic_cast<TDatasetConnectForm*>(w)) dataset->reject();
    });
    form.CreateTableButton->click();
    SetConnectDatasetHandler(nullptr);
    EXPECT_EQ(form.TableCombo->count(), before);
    // The one table is the one SetUp made.
    EXPECT_EQ(Feature->DetailTables()->Count(), 1);
}

TEST_F(FeatureDbFormsTest, TheDatasetDialogStaysOpenWithoutAName) {
    TDatasetConnectForm form;
    form.Logic.Project = Project;
    // Set before Prepare, which takes the title and the visible controls from Logic.
    form.Logic.CreateTable = true;
    form.Prepare();
    EXPECT_EQ(form.windowTitle(), "Create dataset");
    // isHidden() and not isVisible(), since the form is never shown and isVisible() would be false
    // for every child.
    EXPECT_TRUE(form.TableCombo->isHidden());
    form.TableEdit->setText("");
    form.accept();
    EXPECT_NE(form.result(), QDialog::Accepted);
    form.TableEdit->setText("pipes");
    form.accept();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST(MergeFeaturesFormTest, OffersFeatureIdAndKey1WithTheDefaultTicks) {
    TMergeFeaturesForm form;
    EXPECT_EQ(form.windowTitle(), "Merge features");
    const TMergeFeaturesChoices c = form.Choices();
    EXPECT_EQ(c.MatchFields, (std::vector<std::string>{"FeatureId", "Key1"}));
    // MatchIndex is a position in MatchFields, so 0 means FeatureId and the 1 chosen below means
    // Key1.
    EXPECT_EQ(c.MatchIndex, 0);
    EXPECT_TRUE(c.AddNew && c.MergeAttributes && c.AddAttributeCols);
    EXPECT_FALSE(c.DeleteUnmatched || c.OriginalId);
    form.DeleteUnmatchedCheck->setChecked(true);
    form.MatchFieldCombo->setCurrentIndex(1);
    EXPECT_TRUE(form.Choices().DeleteUnmatched);
    EXPECT_EQ(form.Choices().MatchIndex, 1);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

class MergeFeaturesDropTest : public features_test::TFeatureProjectTest {};

TEST_F(MergeFeaturesDropTest, DroppingAClassOnAnotherMergesItWithTheChosenOptions) {
    TGeoFeature* from = NewClass("Old pipes", TFeatureTypes5{TFeatureType5::ft5Lines});
    TGeoFeature* to = NewClass("Pipes", TFeatureTypes5{TFeatureType5::ft5Lines});
    // Both classes need their TarvikClass, as the query at the end reads ClassId through it.
    ASSERT_TRUE(from && to && from->TarvikClass() && to->TarvikClass());
    SaveLine(from, {{0, 0}, {1, 1}}, "a");
    SaveLine(from, {{2, 2}, {3, 3}}, "b");
    std::vector<std::string> offered;
    // Stands in for the dialog: it records the offered fields, picks one and returns true as OK
    // would. It captures a local by reference, so it must be removed before the test returns.
    SetMergeDialogHandler([&offered](TMergeChoices& Choices) {
        offered = Choices.MatchFields;
        Choices.MatchField = "Key1";
        Choices.AddNew = true;
        return true;
    });
    // Answers the menu with the command of the merge entry, or 0 if the entry is absent; then the
    // merge handler would not run and offered would stay empty.
    SetDesignMenuHandler([](const TPopupMenu& Menu) {
        const TPopupEntry* merge = Menu.FindCaption("Merge features...");
        return merge ? merge->Command : 0;
    });
    to->DragDrop({from}, true);
    SetDesignMenuHandler(nullptr);
    SetMergeDialogHandler(nullptr);
    EXPECT_EQ(offered, (std::vector<std::string>{"FeatureId", "Key1"}));
    // The target class started without features, so both rows come from the merge. The expected
    // text includes the newline that ends the result row.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(to->TarvikClass()->ClassId) +
                  ";"),
              "2\n");
}

}  // namespace
}  // namespace tarvik
