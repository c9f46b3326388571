// The shape and hatch dialogs and pickers on the offscreen platform.
#include "dialogs/forms/ShapeHatchForms.h"

#include "dialogs/DialogsTestSupport.h"
#include "geometry/LinesCoordList.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "support/OffscreenWindows.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <memory>

namespace tarvik {
namespace {

using dialogs_test::TOwned;

// Drives the shape and hatch pickers, the hatch view and the shape properties dialog directly
// through their widgets, then checks list contents, selection, position and dialog results.
// Built-in objects come from DefShapes and DefHatches and are looked up by negative ids, while
// project shapes live in a TOwned list local to each test. Tests that need scripted UI services
// install a stack object globally, so it has to be uninstalled before that object goes out of
// scope. Drawing is judged by counting dark pixels, not by comparing with a stored picture.
TEST(ShapeHatchForms, ShapePickerOpensOnTheShapesGroup) {
    TShape* Square = DefShapes().GetById(-10);
    TOwned<TShapes> Mine(TShapes::CreateMain(nullptr));
    TShapeGroup* Group = Mine->Groups()->Add();
    Group->SetId(5);
    Group->SetName("Project symbols");
    TShape* Own = Mine->Add();
    Own->SetName("Own");
    Own->SetGroupId(5);

    TSelectShapeForm Picker;
    // The shape is set while the picker has no list yet; SetShapes then has to find both its group
    // and its row.
    Picker.SetShape(Square);
    Picker.SetShapes(Mine.get());
    ASSERT_NE(Picker.GroupTree->currentItem(), nullptr);
    EXPECT_EQ(Picker.GroupTree->currentItem()->text(0), "Simple");
    // This count and the root's 328 follow the built-in library, so adding a shape there means
    // adjusting them.
    EXPECT_EQ(Picker.ShapeList->count(), 38);
    ASSERT_NE(Picker.ShapeList->currentItem(), nullptr);
    EXPECT_EQ(Picker.ShapeList->currentItem()->text(), "Square");
    EXPECT_EQ(Picker.Shape(), Square);
    // The list is sorted by name.
    EXPECT_EQ(Picker.ShapeList->item(0)->text(), "Arrow 1");

    // The root lists the built-in shapes and the project's; the project's groups come along.
    QTreeWidgetItem* Root = Picker.GroupTree->topLevelItem(0);
    EXPECT_EQ(Root->text(0), "All shapes");
    EXPECT_EQ(Root->childCount(), 3);
    Picker.GroupTree->setCurrentItem(Root);
    EXPECT_EQ(Picker.ShapeList->count(), 328);

    // A pen has no shape yet: no group is chosen and the list stays empty.
    TSelectShapeForm ForPen;
    ForPen.SetShapes(Mine.get());
    EXPECT_EQ(ForPen.GroupTree->currentItem(), nullptr);
    EXPECT_EQ(ForPen.ShapeList->count(), 0);
    EXPECT_EQ(ForPen.Shape(), nullptr);
}

TEST(ShapeHatchForms, HatchPickerStaysOnScreenInTheCorner) {
    TSelectHatchForm Picker;
    Picker.SetHatches(nullptr);
    EXPECT_EQ(Picker.HatchList->count(), 111);
    THatch* Angle = DefHatches().GetById(-2);
    Picker.SetHatch(Angle);
    EXPECT_EQ(Picker.Hatch(), Angle);

    // The cursor in the screen's last pixel: the picker is kept inside the work area.
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    TScriptedUIServices Script;
    // QRect::right() and bottom() name the last pixel inside, while this TRect gets the edge one
    // past it: an area from 0 that is 800 wide has right() 799 and is passed as 800.
    Script.SetWorkArea(TRect{Area.left(), Area.top(), Area.right() + 1, Area.bottom() + 1});
    Script.SetCursorPos(TPoint{Area.right(), Area.bottom()});
    SetUIServices(&Script);
    // Declared after Script, so it is destroyed first and the global pointer never outlives the
    // object it points to.
    TScopeGuard Uninstall([] { SetUIServices(nullptr); });
    Picker.show();
    const QRect Frame = Picker.frameGeometry();
    EXPECT_TRUE(Area.contains(Frame)) << Frame.x() << "," << Frame.y();
    // Both values are inclusive last pixels, so equality means the frame sits flush against the
    // edge, with neither gap nor overlap.
    EXPECT_EQ(Frame.right(), Area.right());
    EXPECT_EQ(Frame.bottom(), Area.bottom());
    Picker.hide();

    // Select closes only with a hatch chosen.
    Picker.HatchList->clearSelection();
    // clearSelection drops only the highlight and can leave a current item behind, so that is
    // reset as well.
    Picker.HatchList->setCurrentItem(nullptr);
    Picker.SelectButton->click();
    // Rejected is also the result a QDialog starts with, so this shows that the click did not
    // accept.
    EXPECT_EQ(Picker.result(), QDialog::Rejected);
}

TEST(ShapeHatchForms, HatchViewKeepsItsLastDrawingForAUnitSizeOf0) {
    THatchViewForm View;
    View.SetHatch(DefHatches().GetById(-2));
    EXPECT_EQ(View.UnitSize(), 10);
    EXPECT_EQ(View.UnitSizeEdit->text(), "10");
    View.UnitSizeEdit->setText("0");
    // setText does not emit textEdited, which Qt reserves for user input, so the signal is sent by
    // hand.
    Q_EMIT View.UnitSizeEdit->textEdited("0");
    View.UnitSizeEdit->setText("abc");
    Q_EMIT View.UnitSizeEdit->textEdited("abc");
    EXPECT_EQ(View.UnitSize(), 10);
    View.resize(200, 160);
    View.show();
    // Only the drawing area is grabbed, so text and frames elsewhere in the form cannot add dark
    // pixels.
    const QImage Drawn = View.DrawArea->grab().toImage();
    int Dark = 0;
    for (int Y = 0; Y < Drawn.height(); ++Y)
        for (int X = 0; X < Drawn.width(); ++X) Dark += qGray(Drawn.pixel(X, Y)) < 128;
    EXPECT_GT(Dark, 50);
}

TEST(ShapeHatchForms, EveryBuiltInHatchDrawsInto64By64Pixels) {
    THatches& Builtin = DefHatches();
    ASSERT_EQ(Builtin.GetById(-1) != nullptr, true);
    for (int I = 0; I < Builtin.Count(); ++I) {
        THatch* Hatch = Builtin.GetItem(I);
        QImage Image(64, 64, QImage::Format_RGB32);
        Image.fill(Qt::white);
        {
            // The inner block destroys the canvas and then the painter before the image is read;
            // the canvas uses the painter, so it is declared second.
            QPainter Painter(&Image);
            TQtCanvas Canvas(&Painter);
            Canvas.Pen.Color = clBlack;
            Hatch->Draw(Canvas, Rect(0, 0, 64, 64), 16);
        }
        int Dark = 0;
        for (int Y = 0; Y < 64; ++Y)
            for (int X = 0; X < 64; ++X) Dark += qGray(Image.pixel(X, Y)) < 128;
        // One dark pixel is enough to pass; the hatch name in the message tells which entry of the
        // loop stayed blank.
        EXPECT_GT(Dark, 0) << Hatch->GetName();
    }
}

TEST(ShapeHatchForms, ShapeDialogShowsBadTextAndStaysOpen) {
    TOwned<TShapes> Mine(TShapes::CreateMain(nullptr));
    TShape* Shape = Mine->Add();
    Shape->SetName("Mine");
    TScriptedUIServices Script;
    SetUIServices(&Script);
    TShapePropertiesForm Form;
    Form.SetShape(Shape);
    EXPECT_TRUE(Form.NameEdit->isEnabled());
    Form.DataMemo->setPlainText("(1, 2)");
    Form.OKClick();
    ASSERT_EQ(Script.Prompts().size(), 1u);
    // The blank after the comma is what differs from the accepted form below: "(1, 2)" is refused,
    // "(1,2),(3,4)" is read as two points.
    EXPECT_EQ(Script.Prompts()[0].Text, "\")\" expected.");
    EXPECT_EQ(Form.result(), QDialog::Rejected);
    Form.DataMemo->setPlainText("(1,2),(3,4)");
    Form.OKClick();
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Shape->Points()->PointCount(), 2);

    // A built-in shape: name and data cannot be edited, the hot spot can.
    TShapePropertiesForm Builtin;
    Builtin.SetShape(DefShapes().GetById(-10));
    EXPECT_FALSE(Builtin.NameEdit->isEnabled());
    EXPECT_TRUE(Builtin.DataMemo->isReadOnly());
    EXPECT_TRUE(Builtin.OffsetXEdit->isEnabled());
    EXPECT_EQ(Builtin.ExtentsLabel->text(), "Extents: -10,-10; 10,10");
    SetUIServices(nullptr);
}

}  // namespace
}  // namespace tarvik
