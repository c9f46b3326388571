// The DXF option windows: the Y choices follow the X direction, OK keeps the choices for the
// next import, and the export window passes its boxes to the writer's hook.
#include "formats/DxfImport.h"
#include "formats/forms/CadFormatForms.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarvik {
namespace {

TEST(DXFOptionsForm, YChoicesFollowXAndOkKeepsThem) {
    KeptDXFOptions() = TDXFImportOptions{};
    TDXFOptionsForm form;
    EXPECT_EQ(form.windowTitle(), "Import DXF");
    struct Case {
        int x;
        QString first, second;
    };
    const Case cases[] = {{0, "North", "South"}, {1, "East", "West"}, {2, "North", "South"}, {3, "East", "West"}};
    for (const Case& c : cases) {
        form.XCombo->setCurrentIndex(c.x);
        ASSERT_EQ(form.YCombo->count(), 2) << c.x;
        EXPECT_EQ(form.YCombo->itemText(0), c.first);
        EXPECT_EQ(form.YCombo->itemText(1), c.second);
    }
    form.XCombo->setCurrentIndex(3);  // South
    form.YCombo->setCurrentIndex(1);  // West
    form.UnitsCombo->setCurrentIndex(2);
    form.XConstEdit->setText("12");
    form.YConstEdit->setText("not a number");
    form.BitBtn1Click();
    EXPECT_EQ(form.XOrientation(), 3);
    EXPECT_EQ(form.YOrientation(), 2);
    EXPECT_DOUBLE_EQ(form.Units(), 0.001);
    EXPECT_DOUBLE_EQ(form.XConst(), 12);
    EXPECT_DOUBLE_EQ(form.YConst(), 0);
    // the next window starts from the kept choices
    TDXFOptionsForm next;
    EXPECT_EQ(next.XCombo->currentText(), "South");
    EXPECT_EQ(next.YCombo->currentText(), "West");
    EXPECT_EQ(next.UnitsCombo->currentText(), "millimeters");
    KeptDXFOptions() = TDXFImportOptions{};
}

TEST(DXFExportForm, CaptionsAndBoxes) {
    TDXFExportForm form;
    EXPECT_EQ(form.windowTitle(), "Export DXF");
    EXPECT_EQ(form.ExportLabelsCheck->text(), "Export labels as DXF text entities");
    EXPECT_EQ(form.ReprojectCheck->text(), "Reproject coordinates to:");
    EXPECT_EQ(form.ConventionsCheck->text(), "Use coordinate axis conventions of selected coordinate system");
    EXPECT_EQ(form.Chosen(), nullptr);
}

TEST(DXFExportForm, ChooserOpensBelowTheButtonRightAlignedAndOnTheScreen) {
    struct Case {
        QRect button;
        QSize form;
        int screenBottom;
        QPoint topLeft;
    };
    const Case cases[] = {
        // top-right corner at the button's bottom-right corner
        {QRect(600, 100, 120, 30), QSize(500, 400), 1080, QPoint(220, 130)},
        // the left edge stays at 5 or more
        {QRect(10, 100, 120, 30), QSize(500, 400), 1080, QPoint(5, 130)},
        // moved up so that its bottom is 32 pixels above the screen's
        {QRect(600, 800, 120, 30), QSize(500, 400), 1080, QPoint(220, 648)},
        {QRect(600, 618, 120, 30), QSize(500, 400), 1080, QPoint(220, 648)},
    };
    for (const Case& c : cases) EXPECT_EQ(DXFChooserTopLeft(c.button, c.form, c.screenBottom), c.topLeft) << c.button.y();
}

}  // namespace
}  // namespace tarvik
