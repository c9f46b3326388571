/*
 * Works the JPEG and bitmap settings forms through key events, clicks and slider moves, and checks
 * that the boxes and the values behind them follow each other. Each test fills Settings() before
 * show(), because showing the form is what puts those values into the boxes.
 */
#include "app/ImageSettingsForms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include <string>

namespace tarvik {
namespace {

// Replaces the box's text as typing would (each key a textEdited).
void TypeInto(QLineEdit* Edit, const std::string& Text) {
    // With everything selected, one Backspace empties the box. The form then sees each step on the
    // way, so typing 254 passes through an empty box, 2 and 25.
    Edit->setFocus();
    Edit->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(Edit, &erase);
    for (char c : Text) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(Edit, &key);
    }
}

std::string TextOf(QLineEdit* Edit) { return Edit->text().toStdString(); }

TEST(ImageSettingsFormsTest, TheJpegFormFollowsTyping) {
    TJpegSettingsForm form;
    TJpegSettings& s = form.Settings();
    s.SetPhysicalWidth(800);
    s.SetPhysicalHeight(600);
    s.SetActualWidth(203.2);
    s.SetActualHeight(152.4);
    s.SetHorizontalDPI(100);
    s.SetVerticalDPI(100);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(TextOf(form.PWidthEdit), "800");
    EXPECT_EQ(TextOf(form.AWidthEdit), "203.2");
    // 254 mm is 10 inches, which at 100 dpi makes 1000 pixels; the height keeps the 800 to 600
    // shape and becomes 750.
    TypeInto(form.AWidthEdit, "254");
    EXPECT_EQ(TextOf(form.AWidthEdit), "254");
    EXPECT_EQ(TextOf(form.PWidthEdit), "1000");
    EXPECT_EQ(TextOf(form.PHeightEdit), "750");
    EXPECT_EQ(form.Settings().PhysicalWidth(), 1000);
    TypeInto(form.QualityEdit, "150");
    EXPECT_EQ(TextOf(form.QualityEdit), "100");
    EXPECT_EQ(form.QualityTrack->value(), 100);
    form.WorldFileCheck->click();
    EXPECT_TRUE(form.Settings().WorldFile());
    form.QualityTrack->setValue(40);
    EXPECT_EQ(TextOf(form.QualityEdit), "40");
    EXPECT_EQ(form.Settings().Quality(), 40);
}

TEST(ImageSettingsFormsTest, TheBitmapFormShowsInches) {
    TBitmapSettingsForm form;
    TBitmapSettings& s = form.Settings();
    s.SetPhysicalWidth(1000);
    s.SetPhysicalHeight(500);
    s.SetActualWidth(254);
    s.SetActualHeight(127);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(TextOf(form.HDPIEdit), "100");
    form.InRadio->click();
    EXPECT_EQ(TextOf(form.AWidthEdit), "10");
    EXPECT_EQ(TextOf(form.AHeightEdit), "5");
    // The width stays 10 inches, so 2000 pixels make 200 dpi, and 5 inches of height at 200 dpi
    // make 1000 pixels.
    TypeInto(form.PWidthEdit, "2000");
    EXPECT_EQ(TextOf(form.HDPIEdit), "200");
    EXPECT_EQ(TextOf(form.PHeightEdit), "1000");
    EXPECT_EQ(TextOf(form.AWidthEdit), "10") << "the printed size stays";
    // The arrows beside a box step it, and the values follow.
    auto* up = form.findChild<QToolButton*>("PWidthUp");
    auto* down = form.findChild<QToolButton*>("HDPIDown");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    up->click();
    EXPECT_EQ(TextOf(form.PWidthEdit), "2001");
    EXPECT_EQ(TextOf(form.HDPIEdit), "200.1");
    // 200.1 is no whole number, so the step starts from the arrows' own position, 200, and gives
    // 199; 10 inches at 199 dpi make 1990 pixels.
    down->click();
    EXPECT_EQ(TextOf(form.HDPIEdit), "199");
    EXPECT_EQ(TextOf(form.PWidthEdit), "1990");
    for (const char* name : {"PHeightUp", "AWidthUp", "AHeightDown", "VDPIUp"})
        EXPECT_NE(form.findChild<QToolButton*>(name), nullptr) << name;
}

}  // namespace
}  // namespace tarvik
