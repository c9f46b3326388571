// The element, style and range dialogs on the offscreen platform, opened the way the design
// window opens them (the object's double click).
#include "dialogs/forms/ElementForms.h"
#include "dialogs/forms/StyleForms.h"

#include "crs/Units.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Opens the element, style and range dialogs over a fresh project and checks which edits reach the
// style objects on OK, on Cancel or at once. The fixture swaps in its own settings store, scripted
// UI services and the dialog handlers, and puts the globals back at the end. Tests that go through
// DesignDblClick register a WhenModal callback first; it works on the open form and closes it, and
// the checks after the double click rely on that. The others build a form directly and call its
// methods. Streamed bytes and grabbed sample images serve as before and after states.
struct TFixture {
    TProject* P = new TProject;
    TMemorySettingsStore Settings;
    // Members are initialised before the constructor body runs, so this still refers to the store
    // in force before the swap; Metric is saved the same way.
    TSettingsStore& Before = SettingsStore();
    TScriptedUIServices Script;
    bool Metric = MetricPreference();
    TFixture() {
        SetSettingsStore(&Settings);
        SetUIServices(&Script);
        InstallStyleDialogs();
    }
    // The project is released while the scripted services and the settings store are still
    // installed. Both are members and die only after this body, so the globals must be pointed
    // elsewhere here.
    ~TFixture() {
        SetStyleElementDialogHandler(nullptr);
        SetStyleDialogHandler(nullptr);
        TProject::Release(P);
        SetUIServices(nullptr);
        SetSettingsStore(&Before);
        SetMetricPreference(Metric);
    }
};

// Gives an element's state as bytes, so two states can be compared without naming properties. Only
// what the component stream writes is seen.
std::vector<uint8_t> StreamBytes(TObject& Object) {
    TBytesStream Out;
    WriteComponent(Out, Object);
    return Out.ToBytes();
}

// The fixed size makes two grabs comparable: a difference then comes from the drawing and not from
// the layout.
QImage SampleImage(TElementForm* Form) {
    Form->Sample->resize(160, 90);
    return Form->Sample->grab().toImage();
}

// Imitates typing: setText alone emits textChanged but not textEdited, so the second signal is
// sent explicitly.
void Type(QLineEdit* Edit, const QString& Text) {
    Edit->setText(Text);
    Q_EMIT Edit->textEdited(Text);
}

TEST(StyleForms, ElementFormsOpenFromTheDesignTreeOkChangesTheSampleCancelNothing) {
    struct TCase {
        const char* Kind;
        std::function<TStyleElement*(TNewStyle*)> Make;
        // Works on the open form and not on the element, so the same edit can be tried once with
        // Cancel and once with OK.
        std::function<void(TElementForm*)> Change;
    };
    const TCase Cases[] = {
        {"pen", [](TNewStyle* S) -> TStyleElement* { return S->Pen(); },
         [](TElementForm* F) { Type(F->NumberEdits["Width"], "2.5"); }},
        {"fill", [](TNewStyle* S) -> TStyleElement* { return S->Fill(); },
         [](TElementForm* F) { F->Swatches["Fill colour"]->OnPicked(RGB(200, 30, 30)); }},
        {"symbol", [](TNewStyle* S) -> TStyleElement* { return S->Symbol(); },
         [](TElementForm* F) { Type(F->NumberEdits["Width"], "8"); }},
        {"font", [](TNewStyle* S) -> TStyleElement* { return S->Font(); },
         [](TElementForm* F) {
             // Hands the swatch a colour as if it had been picked, with no colour dialog to
             // operate.
             F->Swatches["Colour"]->OnPicked(RGB(0, 0, 255));
             Type(F->NumberEdits["Height"], "7");
         }},
    };
    for (const TCase& C : Cases) {
        // A new fixture for each case gives a new project, so the style name "S" and the settings
        // start fresh each time.
        TFixture Fx;
        TNewStyle* Style = Fx.P->NewStyles()->New("S");
        TStyleElement* Element = C.Make(Style);
        // Serves both rounds: Cancel must leave exactly these bytes, which makes them a valid
        // starting point for the OK round as well.
        const std::vector<uint8_t> Bytes = StreamBytes(*Element);
        // Declared outside the callback because it fills them by reference and they are compared
        // after the dialog has closed.
        QImage Before, After;
        WhenModal([&](QWidget* W) {
            auto* Form = dynamic_cast<TElementForm*>(W);
            ASSERT_NE(Form, nullptr) << C.Kind;
            C.Change(Form);
            Form->CancelButton->click();
        });
        Element->DesignDblClick();
        EXPECT_EQ(StreamBytes(*Element), Bytes) << C.Kind << ": Cancel leaves the element";

        WhenModal([&](QWidget* W) {
            auto* Form = dynamic_cast<TElementForm*>(W);
            ASSERT_NE(Form, nullptr) << C.Kind;
            Before = SampleImage(Form);
            C.Change(Form);
            After = SampleImage(Form);
            Form->OKButton->click();
        });
        Element->DesignDblClick();
        EXPECT_NE(Before, After) << C.Kind << ": the sample shows the change";
        EXPECT_NE(StreamBytes(*Element), Bytes) << C.Kind << ": OK writes it";
    }
}

TEST(StyleForms, ANumberThatIsNoNumberKeepsTheFormOpen) {
    TFixture Fx;
    TPen* Pen = Fx.P->NewStyles()->New("S")->Pen();
    const double Width = Pen->Width();
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TPenPropertiesForm*>(W);
        ASSERT_NE(Form, nullptr);
        Type(Form->NumberEdits["Width"], "wide");
        Form->OKButton->click();
        // The refused OK leaves the same form open, so the callback can go on, correct the text
        // and close it with a second OK.
        EXPECT_TRUE(Form->isVisible());
        ASSERT_FALSE(Fx.Script.Prompts().empty());
        // The message has to name the field at fault, not merely report a bad number.
        EXPECT_NE(Fx.Script.Prompts().back().Text.find("Width"), std::string::npos);
        Type(Form->NumberEdits["Width"], "1.5");
        Form->OKButton->click();
    });
    Pen->DesignDblClick();
    EXPECT_DOUBLE_EQ(Pen->Width(), 1.5);
    // Guards the check above: had the pen started at 1.5, that check would pass even if OK wrote
    // nothing.
    EXPECT_NE(Width, 1.5);
}

TEST(StyleForms, PatternRowsAndPictureSize) {
    TFixture Fx;
    TNewStyle* Style = Fx.P->NewStyles()->New("S");
    TPen* Pen = Style->Pen();
    Pen->SetPenType(TPenType::ptPattern);
    TPenPropertiesForm PenForm;
    PenForm.SetPen(Pen);
    // isVisible is false for every child of a hidden window, so the row checks mean something only
    // once the form is shown.
    PenForm.show();
    EXPECT_EQ(PenForm.PenType(), TPenType::ptPattern);
    EXPECT_FALSE(PenForm.Rows["Space fill color"]->isVisible());
    PenForm.FillSpacesBox->click();
    EXPECT_TRUE(PenForm.Rows["Space fill color"]->isVisible());
    // A larger y lies further down, so the revealed row must appear below the box that controls
    // it.
    EXPECT_GT(PenForm.Rows["Space fill color"]->y(), PenForm.Rows["Fill spaces"]->y());
    PenForm.hide();

    // A 40 x 20 pixel picture at 0.25 mm per pixel is 10 x 5 mm; the shape stays beside it.
    const double Pixel = ScreenPixelSize;
    // A global, so the old value is kept in Pixel and put back after OkClick.
    ScreenPixelSize = 0.25;
    TSymbol* Symbol = Style->Symbol();
    TSymbolPropertiesForm Form;
    Form.SetSymbol(Symbol);
    ASSERT_TRUE(Form.LoadPicture(QString::fromStdString(FixturePath("dialogs/symbol-40x20.png"))));
    EXPECT_EQ(Form.NumberEdits["Width"]->text(), "10");
    EXPECT_EQ(Form.NumberEdits["Height"]->text(), "5");
    // Switches to the other type and back to button 0, so OK is pressed with the shape type chosen
    // while a picture is already loaded.
    Form.TypeButtons->button(1)->click();
    Form.TypeButtons->button(0)->click();
    Form.OkClick();
    ScreenPixelSize = Pixel;
    EXPECT_EQ(Symbol->SymbolType(), TSymbolType::stShape);
    EXPECT_FALSE(Symbol->Image().Empty());
    // 40 pixels at 0.25 mm give 10, so the size taken from the picture survives the change of
    // type.
    EXPECT_DOUBLE_EQ(Symbol->Width(), 10);
    EXPECT_EQ(Symbol->UnitsName(), "mm");
}

TEST(StyleForms, StyleFormListsCaptionsAndCancelKeepsTheName) {
    TFixture Fx;
    TNewStyle* Style = Fx.P->NewStyles()->New("Rivers");
    // Called for their effect: asking for the pen and the fill creates them. With the fill added
    // below, the list has three rows, and the second fill is captioned "Fill 2".
    Style->Pen();
    Style->Fill();
    Style->StyleElements()->Add(TStyleElementType::etFill);
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TNewStylePropertiesForm*>(W);
        ASSERT_NE(Form, nullptr);
        ASSERT_EQ(Form->ElementList->count(), 3);
        EXPECT_EQ(Form->ElementList->item(2)->text(), "Fill 2");
        // No row is chosen when the form opens, so there is nothing to remove until setCurrentRow.
        EXPECT_FALSE(Form->RemoveButton->isEnabled());
        Form->ElementList->setCurrentRow(0);
        EXPECT_TRUE(Form->RemoveButton->isEnabled());
        // Removing acts on the style at once, whereas the typed name waits for OK. Cancel
        // therefore drops "Lakes" but leaves two of the three elements.
        Form->RemoveButton->click();
        Form->NameEdit->setText("Lakes");
        Q_EMIT Form->NameEdit->textEdited("Lakes");
        Form->CancelButton->click();
    });
    Style->DesignDblClick();
    EXPECT_EQ(Style->GetName(), "Rivers");
    EXPECT_EQ(Style->Elements().size(), 2u) << "the removal stays";
}

TEST(StyleForms, RangeFormCommitsTheIntervalCountOnlyWhenDone) {
    TFixture Fx;
    TFill* Fill = Fx.P->NewStyles()->New("S")->Fill();
    Fill->RangeControlPoints()->SetCount(5);
    // Flags all five points, so the sum at the end can show what growing the list does to the
    // flags.
    for (int i = 0; i < 5; ++i) Fill->RangeControlPoints()->GetItem(i)->SetColorControl(true);
    TRangeControlPointsForm Form;
    Form.SetStyleElement(Fill);
    EXPECT_EQ(Form.LegendGrid->rowCount(), 5);
    Form.IntervalCombo->setEditText("2");
    EXPECT_EQ(Fill->RangeControlPoints()->Count(), 5) << "typing does not apply";
    Form.IntervalCombo->setEditText("20");
    // Stands for leaving the field or pressing Enter; setEditText alone does not emit this signal.
    Q_EMIT Form.IntervalCombo->lineEdit()->editingFinished();
    EXPECT_EQ(Fill->RangeControlPoints()->Count(), 20);
    EXPECT_EQ(Form.LegendGrid->rowCount(), 20);
    int Colours = 0;
    for (int i = 0; i < 20; ++i) Colours += Fill->RangeControlPoints()->GetItem(i)->ColorControl();
    // Going from 5 to 20 points keeps the number of colour-controlled ones: 5 are flagged and 15
    // are not.
    EXPECT_EQ(Colours, 5);
}

// Saves a picture of each dialog into the folder named by TARVIK_DIALOG_SHOTS (for looking at
// them); nothing without it.
TEST(StyleForms, Pictures) {
    const char* Folder = std::getenv("TARVIK_DIALOG_SHOTS");
    // GTEST_SKIP returns from the test, so no fixture is built and no window opened without the
    // variable.
    if (!Folder) GTEST_SKIP() << "TARVIK_DIALOG_SHOTS not set";
    TFixture Fx;
    TNewStyle* Style = Fx.P->NewStyles()->New("Roads");
    TPen* Pen = Style->Pen();
    Pen->SetPenType(TPenType::ptPattern);
    Pen->SetPatternString("3,-1");
    Pen->SetWidth(1.5);
    TFill* Fill = Style->Fill();
    Fill->SetFillColor(RGB(120, 170, 90));
    TSymbol* Symbol = Style->Symbol();
    Symbol->SetFillColor(RGB(200, 60, 60));
    TFont* Font = Style->Font();
    Font->SetTypeface("DejaVu Sans");
    Font->SetHeight(4);
    // Used further down: the range form is bound to this same fill and shows these five points.
    Fill->RangeControlPoints()->SetCount(5);
    // Pending events are processed before the grab so that layout and painting have caught up.
    // Saving does not create folders, so the target folder must already exist.
    auto Shot = [&](QWidget& W, const char* Name) {
        W.show();
        QApplication::processEvents();
        W.grab().save(QDir(Folder).filePath(Name));
        W.hide();
    };
    TPenPropertiesForm PenForm;
    PenForm.SetPen(Pen);
    Shot(PenForm, "pen.png");
    TFillPropertiesForm FillForm;
    FillForm.SetFill(Fill);
    Shot(FillForm, "fill.png");
    TSymbolPropertiesForm SymbolForm;
    SymbolForm.SetSymbol(Symbol);
    Shot(SymbolForm, "symbol.png");
    TFontPropertiesForm FontForm;
    FontForm.SetFont(Font);
    Shot(FontForm, "font.png");
    TNewStylePropertiesForm StyleForm;
    StyleForm.SetStyle(Style);
    Shot(StyleForm, "style.png");
    TRangeControlPointsForm RangeForm;
    RangeForm.SetStyleElement(Fill);
    // The scheme is applied through Logic and not through a widget, so the form is repainted
    // explicitly before its picture is taken; the group form below does the same.
    RangeForm.Logic.ApplyScheme(SoftTones);
    RangeForm.Repaint();
    Shot(RangeForm, "range.png");
    TNewStyle* Group = Fx.P->NewStyles()->NewGroup("Land use");
    // Fill() is called for its effect here too, giving each of the three child styles a fill.
    for (const char* Name : {"Forest", "Farmland", "Town"}) Group->ChildStyles()->New(Name)->Fill();
    TGroupStylesForm GroupForm;
    GroupForm.SetStyle(Group);
    GroupForm.Logic.ApplyScheme(SoftTones);
    GroupForm.Repaint();
    Shot(GroupForm, "group.png");
}

}  // namespace
}  // namespace tarvik
