// The layout dialogs as windows on the offscreen platform: opened through the map pop-up's
// items as the map window opens them, answered by a scripted OK, and checked on what the page
// then draws; the frames and frameset windows; the content dialogs' special controls.
#include "layout/forms/ContentPropertiesForms.h"
#include "layout/forms/FloatPropertiesForm.h"
#include "layout/forms/LayoutForms.h"
#include "layout/forms/LayoutFormWidgets.h"
#include "layout/forms/PrintFrameForms.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "support/OffscreenWindows.h"
#include "symbology/SymbolPicture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <string>

namespace tarvik {
namespace {

// A surface of 200 x 150 mm at 4 pixels per millimetre on a screen page, as the map shows it.
class LayoutFormsTest : public ::testing::Test {
protected:
    // The page size agrees with the 800 x 600 image that Pixel draws on: 800 pixels at 0.25 mm are
    // the 200 mm of the page's width.
    void SetUp() override {
        // The tests open dialogs through menu items, SelectFrameDlg and GetProperties without
        // naming a form, so the forms have to be installed before any of these run.
        InstallLayoutDialogs();
        Page.SetXPixelSize(0.25);
        Page.SetYPixelSize(0.25);
        Page.ScreenRect = TRect{0, 0, 800, 600};
        Page.Update();
        Target.SetPage(&Page);
        Target.SetPiWidth(800);
        Target.SetPiHeight(600);
        View = Project->Views()->Add();
        Target.SetProject(Project);
        Target.SetActiveView(View);
    }
    // The target lets go of the view first, because the view comes from the project that is
    // released next.
    void TearDown() override {
        Target.SetActiveView(nullptr);
        TProject::Release(Project);
    }
    // The action of the pop-up item Caption.
    static void Run(const TLayoutMenu& Menu, const std::string& Caption) {
        // Captions are compared exactly, dots included, and the first match runs at once. The
        // dialogs are modal, so Run returns after the dialog has been answered.
        for (const TLayoutMenuItem& item : Menu)
            if (item.Caption == Caption) return item.Action();
        ADD_FAILURE() << "no item " << Caption;
    }
    // Each call starts from a fresh white image, so what an earlier call drew cannot reach a later
    // check. To compare before and after a dialog, a test passes the same draw function twice.
    QRgb Pixel(const std::function<void(TCanvas*)>& Draw, int X, int Y) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            TQtCanvas canvas(&image);
            Draw(&canvas);
        }
        // An RGB32 pixel reads as 0xFFRRGGBB; the mask drops the alpha byte so that white compares
        // as 0xFFFFFF.
        return image.pixel(X, Y) & 0xFFFFFF;
    }
    TProject* Project = new TProject;
    TPage Page;
    TDrawTarget Target;
    TMapView* View = nullptr;
};

TEST_F(LayoutFormsTest, FloatingObjectPropertiesChangeTheDrawing) {
    TFloatingObject* box = Project->FloatingObjects()->Add();
    box->Show(View);
    box->SetDrawXOffset(10);
    box->SetDrawYOffset(10);
    const auto draw = [&](TCanvas* Canvas) { box->Draw(&Page, &Target, Canvas); };
    EXPECT_EQ(Pixel(draw, 80, 80), 0xFFFFFFu);

    // The answer is set up before Run, because Run does not come back until the modal dialog has
    // closed.
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TFloatPropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Floating object properties");
        EXPECT_EQ(form->ContentBtn->text(), "Empty...");
        // The button's colour keeps red in the low byte, while the image keeps it in the high one:
        // 0x0000FF set here is read back as 0xFF0000.
        form->FillColourBtn->SetColour(0x0000FF);  // red
        form->H.DistEdit->setText("20");
        form->OKBtn->click();
    });
    Run(box->PopupMenuItems(&Target), "Properties...");
    EXPECT_DOUBLE_EQ(box->DrawXOffset(), 20);
    // At 4 pixels per millimetre an offset of 20 mm falls on pixel 80, so x = 100 is inside the
    // moved box.
    EXPECT_EQ(Pixel(draw, 100, 80), 0xFF0000u);
}

// The form is used without a modal loop here. One bad number must hold back the whole OK: the new
// name is valid, yet the box keeps the old one.
TEST_F(LayoutFormsTest, FloatingObjectRefusedOKKeepsTheDialogOpen) {
    TScriptedUIServices ui;
    IUIServices* previous = &UIServices();
    SetUIServices(&ui);
    ui.AnswerMessage(mrOk);
    TFloatingObject* box = Project->FloatingObjects()->Add();
    box->SetName("Box");
    TFloatPropertiesForm form;
    form.SetFloatingObject(box);
    form.NameEdit->setText("Other");
    form.V.SizeEdit->setText("tall");
    form.OKBtn->click();
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Text, "'tall' is not a valid floating point value");
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(box->GetName(), "Box");
    SetUIServices(previous);
}

TEST_F(LayoutFormsTest, CalloutPropertiesOpenFromThePopup) {
    TCallout* callout = Project->Callouts()->Add();
    callout->Show(View);
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TCalloutPropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->ThinLabel->text(), "Line width:");
        EXPECT_FALSE(form->TetherEdit->isEnabled());
        // click() acts as the user does: it checks the button and emits clicked. The label has to
        // follow at once, before OK.
        form->CalloutStyleRadios[1]->click();
        EXPECT_EQ(form->ThinLabel->text(), "Thin line width:");
        EXPECT_EQ(form->MarginEdit->text(), "1");
        form->NameEdit->setText("Harbour");
        form->OKBtn->click();
    });
    Run(callout->PopupMenuItems(&Target), "Properties...");
    EXPECT_EQ(callout->GetName(), "Harbour");
    EXPECT_EQ(callout->Style(), 1);
    EXPECT_EQ(callout->Frame(), 1);
}

TEST_F(LayoutFormsTest, FramePropertiesFromThePreviewMenu) {
    TPrintFrame* root = Project->PrintFrames()->Add();
    // An outer spacing of 10 mm is 40 pixels: (20, 20) lies in it and stays white, while (300,
    // 300) is well within the frame.
    root->SetOffset(10);
    const auto draw = [&](TCanvas* Canvas) { root->DrawFrame(&Page, &Target, Canvas, TRect{0, 0, 799, 599}, false); };
    EXPECT_EQ(Pixel(draw, 300, 300), 0xFFFFFFu);
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TPrintFramePropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->ContentBtn->text(), "Frames");
        EXPECT_FALSE(form->WidthEdit->isEnabled());
        form->FillColourBtn->SetColour(0x00FF00);  // green
        form->OKBtn->click();
    });
    Run(root->PopupMenuItems(&Target), "Frame properties...");
    EXPECT_EQ(Pixel(draw, 300, 300), 0x00FF00u);
    EXPECT_EQ(Pixel(draw, 20, 20), 0xFFFFFFu) << "outside the outer spacing";
}

TEST_F(LayoutFormsTest, FramesWindowAddsAndNamesAFrame) {
    TPrintFrame* root = Project->PrintFrames()->Add();
    root->SetName("Page");
    TPrintFramesForm form;
    form.SetPageFrame(root);
    form.show();
    ASSERT_EQ(form.Tree->topLevelItemCount(), 1);
    EXPECT_EQ(form.Tree->topLevelItem(0)->text(0), "Page (page frame)");
    EXPECT_FALSE(form.DeleteBtn->isEnabled());
    // Adding inside the page frame creates the child at once, makes its tree item current and
    // starts editing its name in place. The frame exists before it is named, so the count is
    // checked first.
    form.AddFrame(TPrintFramesModel::apInside);
    ASSERT_EQ(root->ChildFrames()->Count(), 1);
    QTreeWidgetItem* item = form.Tree->currentItem();
    ASSERT_NE(item, nullptr);
    auto* editor = form.Tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Title");
    // Return in the editor: the delegate commits the text and closes.
    SendTo(editor, QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    // Naming the new frame opens its properties.
    WhenModal([](QWidget* W) {
        auto* properties = dynamic_cast<TPrintFramePropertiesForm*>(W);
        ASSERT_NE(properties, nullptr);
        EXPECT_EQ(properties->NameEdit->text(), "Title");
        // The name was stored before this dialog opened, so cancelling does not take it back.
        properties->CancelBtn->click();
    });
    // Qt's item delegate queues the commit rather than making it in the key event, hence the
    // pumping until the name arrives.
    ASSERT_TRUE(PumpUntil([&] { return root->ChildFrames()->GetItem(0)->GetName() == "Title"; }));
    EXPECT_EQ(form.Tree->topLevelItem(0)->child(0)->text(0), "Title (frames)");
    EXPECT_TRUE(form.DeleteBtn->isEnabled());
}

TEST_F(LayoutFormsTest, FramesetPickerNone) {
    TPrintFrame* frameset = Project->PrintFrames()->Add();
    frameset->SetName("A4");
    View->SetPrintFrame(frameset);
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TSelectFramesetForm*>(W);
        ASSERT_NE(form, nullptr);
        // One frameset gives two rows: row 0 stands for no frameset, and the A4 row is current
        // because the view uses it.
        ASSERT_EQ(form->Tree->topLevelItemCount(), 2);
        EXPECT_EQ(form->Tree->currentItem()->text(0), "A4");
        form->Tree->setCurrentItem(form->Tree->topLevelItem(0));
        EXPECT_TRUE(form->SelectBtn->isEnabled());
        form->SelectBtn->click();
    });
    // Choosing none still counts as a confirmed choice, so the call returns true. It clears the
    // view's reference and leaves the frameset in the project.
    EXPECT_TRUE(View->SelectFrameDlg());
    EXPECT_EQ(View->PrintFrame(), nullptr);
    EXPECT_EQ(Project->PrintFrames()->Count(), 1);
}

TEST_F(LayoutFormsTest, ContentDialogsSpecialControls) {
    // The legend's title box: unchecked without a title, and "none" kept on OK.
    TFloatingObject* box = Project->FloatingObjects()->New("TLegend");
    auto* legend = static_cast<TLegend*>(box->Content());
    legend->SetLegendTitle("");
    WhenModal([](QWidget* W) {
        auto* form = dynamic_cast<TLegendPropertiesForm*>(W);
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->TitleCheck->isChecked());
        // The legend's text colour comes from a colour button with its menu.
        ASSERT_NE(form->FontPage->ColourButton, nullptr);
        const QList<QAction*> items = form->FontPage->ColourButton->menu()->actions();
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0]->text(), "No colour");
        EXPECT_EQ(items[1]->text(), "More...");
        items[0]->trigger();
        form->OKBtn->click();
    });
    EXPECT_TRUE(legend->GetProperties());
    EXPECT_FALSE(legend->DrawTitle());
    EXPECT_EQ(legend->FontColour(), KNoColor);

    // Only a linked document can be opened here; the button says why otherwise.
    TFloatingObject* docBox = Project->FloatingObjects()->New("TInsetOLE");
    auto* docContent = static_cast<TInsetOLE*>(docBox->Content());
    {
        // Each state gets a form of its own, built after the content is set, because the buttons
        // are checked as the constructor leaves them.
        TInsetDocumentPropertiesForm document(docContent);
        EXPECT_TRUE(document.InsertBtn->isEnabled());
        EXPECT_TRUE(document.PropertiesBtn->isEnabled());
        EXPECT_FALSE(document.OpenBtn->isEnabled());
        EXPECT_FALSE(document.OpenBtn->toolTip().isEmpty());
        EXPECT_EQ(document.DocumentNote->text(), "No document");
    }
    // The link alone decides: the test makes no such file, and the button is still expected to be
    // enabled.
    docContent->SetLinkedFile("/data/plans/site.pdf");
    {
        TInsetDocumentPropertiesForm document(docContent);
        EXPECT_TRUE(document.OpenBtn->isEnabled());
        EXPECT_TRUE(document.DocumentNote->text().contains("/data/plans/site.pdf"));
    }

    // The transparency box is shown for bitmaps only.
    TFloatingObject* imageBox = Project->FloatingObjects()->Add();
    imageBox->SetContentClass("TInsetImage");
    auto* image = static_cast<TInsetImage*>(imageBox->Content());
    TInsetImagePropertiesForm form(image);
    // isVisible() is false for a child of a hidden window, so the form must be shown for these
    // checks to mean something.
    form.show();
    EXPECT_FALSE(form.TransparentCheck->isVisible());
    TQtBitmap bitmap(QImage(4, 3, QImage::Format_RGB32));
    form.Logic.Picture().SetBitmap(bitmap);
    // The picture was changed through Logic, past the form's own controls; RefreshPreview brings
    // the check box in line with it.
    form.RefreshPreview();
    EXPECT_TRUE(form.TransparentCheck->isVisible());
    form.Logic.Picture().SetGraphic("TMetafile", std::vector<uint8_t>{1, 2, 3});
    form.RefreshPreview();
    EXPECT_FALSE(form.TransparentCheck->isVisible());
    form.close();
}

}  // namespace
}  // namespace tarvik
