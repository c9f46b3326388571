// The colour picker and the typeface list on the offscreen platform.
#include "dialogs/forms/ColourPicker.h"
#include "dialogs/forms/FontCombo.h"

#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace tarvik {
namespace {

// Works the colour picker by mouse presses, edits and buttons, and the typeface list by its own
// calls. PickColour blocks until its dialog closes, so WhenModal is given the steps beforehand and
// runs them inside the dialog. Other tests use the form directly, without a modal loop. Press
// sends a left press and release to a spot on the palette or on a bar. The custom palette test
// swaps the global settings store and UI services and has to put them back before it ends.
void Press(QWidget* On, QPoint At) {
    const QPointF Global = On->mapToGlobal(QPointF(At));
    SendTo(On, QMouseEvent(QEvent::MouseButtonPress, QPointF(At), Global, Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier));
    // The release still names the left button, but the set of buttons held is empty by then, as Qt
    // reports it.
    SendTo(On, QMouseEvent(QEvent::MouseButtonRelease, QPointF(At), Global, Qt::LeftButton, Qt::NoButton,
                           Qt::NoModifier));
}

TEST(ColourPicker, NoColourStaysAndCancelReturnsTheGivenColour) {
    WhenModal([](QWidget* W) {
        auto* Form = dynamic_cast<TColourPickerForm*>(W);
        ASSERT_NE(Form, nullptr);
        EXPECT_TRUE(Form->NoColourBox->isChecked());
        EXPECT_FALSE(Form->Swatch->isVisible());
        Form->OKButton->click();
    });
    EXPECT_EQ(PickColour(NoColour), NoColour);

    // Whatever is chosen, Cancel gives back the colour that was given.
    WhenModal([](QWidget* W) {
        auto* Form = dynamic_cast<TColourPickerForm*>(W);
        ASSERT_NE(Form, nullptr);
        EXPECT_EQ(Form->Colour(), RGB(10, 20, 30));
        // This spot lies in the first cell, which is black. The form's colour has to change first,
        // or Cancel would have nothing to undo.
        Press(Form->Palette, QPoint(2, 2));
        EXPECT_EQ(Form->Colour(), RGB(0, 0, 0));
        Form->CancelButton->click();
    });
    EXPECT_EQ(PickColour(RGB(10, 20, 30)), RGB(10, 20, 30));

    // Picking a colour unticks No colour; the top right cell of the palette is white, and a
    // number typed into an edit counts when OK is pressed.
    WhenModal([](QWidget* W) {
        auto* Form = dynamic_cast<TColourPickerForm*>(W);
        ASSERT_NE(Form, nullptr);
        // The palette is 33 cells wide, so side * 33 is its right edge and 2 pixels less falls
        // into the last cell.
        Press(Form->Palette, QPoint(QuickCellSide(Form->Palette->width(), Form->Palette->height()) * 33 - 2, 2));
        EXPECT_FALSE(Form->NoColourBox->isChecked());
        EXPECT_TRUE(Form->Swatch->isVisible());
        EXPECT_EQ(Form->Colour(), RGB(255, 255, 255));
        Form->Edits[TColourPickerLogic::fGreen]->setFocus();
        // setText does not emit editingFinished, so the number sits in the edit until OK reads it.
        // White with green 100 gives RGB(255, 100, 255).
        Form->Edits[TColourPickerLogic::fGreen]->setText("100");
        Form->OKButton->click();
    });
    EXPECT_EQ(PickColour(NoColour), RGB(255, 100, 255));
}

TEST(ColourPicker, EditsKeepNumbersOutOfRangeAndBarsSetThem) {
    TColourPickerForm Form;
    // Pure red has hue 0, which is the value the edit returns to when 400 is refused.
    Form.SetColour(RGB(255, 0, 0));
    QLineEdit* Hue = Form.Edits[TColourPickerLogic::fHue];
    Hue->setText("400");
    // Emitted by hand, because setText alone does not tell the form that editing is over.
    Q_EMIT Hue->editingFinished();
    EXPECT_EQ(Hue->text(), "0");
    Hue->setText("120");
    Q_EMIT Hue->editingFinished();
    // Hue 120 at full saturation is pure green, and the green edit follows it.
    EXPECT_EQ(Form.Colour(), RGB(0, 255, 0));
    EXPECT_EQ(Form.Edits[TColourPickerLogic::fGreen]->text(), "255");
    // The blue bar's right end is full blue.
    Press(Form.Bars[cbBlue], QPoint(Form.Bars[cbBlue]->width() - 1, 3));
    EXPECT_EQ(Form.Colour(), RGB(0, 255, 254));
}

TEST(ColourPicker, CustomPaletteWritesTheColoursItWasGiven) {
    TMemorySettingsStore Store;
    TSettingsStore& Before = SettingsStore();
    SetSettingsStore(&Store);
    TScriptedUIServices Script;
    SetUIServices(&Script);
    TColourPickerForm Form;
    // One answer is queued. The second CustomPaletteClick below finds none left and counts as
    // cancelled.
    Script.AnswerColor(RGB(9, 8, 7));
    Form.CustomPaletteClick();
    EXPECT_EQ(Form.Colour(), RGB(9, 8, 7));
    TRegistry Registry;
    ASSERT_TRUE(Registry.OpenKeyReadOnly("\\Software\\Tarvik GIS\\Colours"));
    EXPECT_EQ(Registry.GetValueNames().size(), 16u);
    // The text with the colour is the name of the value, not its data, so it is looked up as a
    // name.
    EXPECT_TRUE(Registry.ValueExists("ColorA=000000"));
    // Cancelled: nothing else happens.
    Form.CustomPaletteClick();
    EXPECT_EQ(Form.Colour(), RGB(9, 8, 7));
    // Script and Store are locals. The global pointers must let go of them before the test
    // returns, or later code would reach destroyed objects.
    SetUIServices(nullptr);
    SetSettingsStore(&Before);
}

TEST(FontComboBox, TypefaceMatchedIgnoringCaseKeepsItsName) {
    TFontComboBox Combo;
    ASSERT_GT(Combo.count(), 0);
    EXPECT_EQ(Combo.currentIndex(), -1);
    const QString Installed = Combo.itemText(0);
    // Takes the installed name in another case. A name already in capitals is turned to lower
    // case, so that the two differ.
    const std::string Other = Installed.toUpper() == Installed ? Installed.toLower().toStdString()
                                                                 : Installed.toUpper().toStdString();
    int Changes = 0;
    Combo.OnChange = [&Changes] { ++Changes; };
    Combo.SetTypeface(Other);
    EXPECT_EQ(Combo.currentIndex(), 0);
    EXPECT_EQ(Combo.Typeface(), Other);
    // Setting the typeface from code does not call OnChange. A change of the current index does,
    // as the last check shows.
    EXPECT_EQ(Changes, 0);
    Combo.SetTypeface("No such typeface at all");
    EXPECT_EQ(Combo.currentIndex(), -1);
    EXPECT_EQ(Combo.Typeface(), "");
    // The platform may offer a single font, and then there is no second entry to choose.
    if (Combo.count() > 1) {
        Combo.setCurrentIndex(1);
        EXPECT_EQ(Combo.Typeface(), Combo.itemText(1).toStdString());
        EXPECT_EQ(Changes, 1);
    }
}

}  // namespace
}  // namespace tarvik
