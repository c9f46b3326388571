// The KML export's options dialog, offscreen: the answers it starts from and remembers, the
// controls a single placemark disables, and Cancel ending the export before any archive.
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/forms/KMLExportForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>

namespace tarvik {
namespace {

// Gives each test a project in WGS84 with one line class, so the coordinates of the saved line are
// degrees of longitude and latitude.
class KMLExportFormTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Project->SetProjection(Project->WGS84());
        // The answers are shared by the whole process; without this reset a test would start from
        // what an earlier one chose.
        KMLExportAnswers() = TKMLExportAnswers();
        KMLExportAnswers().OpenAfterExport = false;
        Roads = NewClass("Roads", {TFeatureType5::ft5Lines});
        SaveLine(Roads, {{10, 59}, {11, 60}}, "R1", "Main road");
    }
    void TearDown() override {
        SetKMLExportDialog(nullptr);
        TFeatureProjectTest::TearDown();
    }
    TGeoFeature* Roads = nullptr;
};

TEST_F(KMLExportFormTest, StartsFromAndRemembersTheAnswers) {
    // SetUp turned this off, so a checked box below shows that the form read the remembered
    // answer.
    KMLExportAnswers().OpenAfterExport = true;
    {
        TKMLExportForm form;
        form.SetFeatureClass(Roads);
        EXPECT_EQ(form.windowTitle(), "Export to Google Earth");
        EXPECT_EQ(form.OptionsGroup->title(), "Export options for Roads");
        EXPECT_TRUE(form.IdentifiableRadio->isChecked());
        EXPECT_TRUE(form.LabelRadio->isChecked());
        EXPECT_TRUE(form.OpenCheck->isChecked());
        EXPECT_TRUE(form.HoverCheck->isChecked());
        ASSERT_GE(form.TableCombo->count(), 2);
        EXPECT_EQ(form.TableCombo->itemText(0), "features");
        EXPECT_EQ(form.TableCombo->currentText().toStdString(), Roads->AttributeTableName());
        EXPECT_GT(form.FieldCombo->count(), 0) << "the chosen table's fields are offered";

        // A single placemark leaves nothing to label or describe per entity, so the label and
        // field controls are disabled.
        form.SinglePlacemarkRadio->setChecked(true);
        EXPECT_FALSE(form.LabelRadio->isEnabled());
        EXPECT_FALSE(form.FieldCheckList->isEnabled());
        form.OpenCheck->setChecked(false);
        form.HoverCheck->setChecked(false);
        // The form is not run modally; the click alone sets the result and stores the answers that
        // the second form starts from.
        form.OKButton->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    const TKMLExportAnswers& a = KMLExportAnswers();
    EXPECT_TRUE(a.SinglePlacemark);
    EXPECT_FALSE(a.OpenAfterExport);
    EXPECT_FALSE(a.HoverHighlight);

    TKMLExportForm again;
    again.SetFeatureClass(Roads);
    EXPECT_TRUE(again.SinglePlacemarkRadio->isChecked());
    EXPECT_FALSE(again.OpenCheck->isChecked());
    EXPECT_FALSE(again.TableCombo->isEnabled());
    TKMLExportOptions o;
    // Set to true beforehand, so that false afterwards proves ReadOptions wrote the value and did
    // not merely leave it.
    o.Identifiable = true;
    again.ReadOptions(o);
    EXPECT_FALSE(o.Identifiable);
    EXPECT_FALSE(o.HoverHighlight);
}

TEST_F(KMLExportFormTest, CancelEndsTheExportWithoutAnArchive) {
    InstallKMLExportDialog();
    int shown = 0;
    // Tries again every 10 ms until a dialog is modal, then rejects it and stops. It captures
    // itself and the counter by reference, so both must live until the export returns.
    std::function<void()> cancel = [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++shown;
            dialog->reject();
        } else {
            QTimer::singleShot(10, cancel);
        }
    };
    // Queued before ExportKML because that call blocks in the dialog; the timer runs inside the
    // dialog's event loop.
    QTimer::singleShot(0, cancel);
    const std::string path = (FDir / "out.kmz").string();
    TEntityIterator it(Roads, false);
    EXPECT_FALSE(ExportKML(path, it, false, true, true, "", "", "", "", 0));
    EXPECT_EQ(shown, 1);
    // The path was never written, so Cancel must take effect before the archive is created, not
    // delete it afterwards.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tarvik
