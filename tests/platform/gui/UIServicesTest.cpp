// UI services: scripted answers reach the caller, filter strings, placement, the Qt message
// box answering through its real buttons, clipboard and cursors.
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Translation.h"
#include "platform/os/UIServices.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

using namespace tarvik;

namespace {

// Installs a scripted service for one test and puts the previous one back.
class ScriptedScope {
public:
    // Remembers whichever service is installed at this moment. The destructor restores it even
    // when an ASSERT leaves the test early, so later tests never reach the destroyed script.
    ScriptedScope() : FPrevious(&UIServices()) { SetUIServices(&Script); }
    ~ScriptedScope() { SetUIServices(FPrevious); }
    TScriptedUIServices Script;

private:
    IUIServices* FPrevious;
};

// What an engine routine does: asks, and acts on the answer.
std::string SaveChanges(const std::string& name) {
    // The question goes through the installed service, which is how a scripted answer arrives
    // here. Any result other than yes or no counts as cancelling.
    switch (MessageDlg("Save changes to " + name + "?", mtConfirmation, mbYesNoCancel)) {
        case mrYes: return "saved";
        case mrNo: return "discarded";
        default: return "cancelled";
    }
}

}  // namespace

TEST(UIServices, ScriptedAnswersReachTheCaller) {
    ScriptedScope scope;
    // Answers are queued and used up in order, one for each message.
    scope.Script.AnswerMessage(mrYes);
    scope.Script.AnswerMessage(mrNo);
    EXPECT_EQ(SaveChanges("Roads"), "saved");
    EXPECT_EQ(SaveChanges("Rivers"), "discarded");
    EXPECT_EQ(SaveChanges("Lakes"), "cancelled");  // nothing scripted: the safe answer
    // The unanswered question is recorded as well, hence three prompts for two answers.
    ASSERT_EQ(scope.Script.Prompts().size(), 3u);
    EXPECT_EQ(scope.Script.Prompts()[1].Text, "Save changes to Rivers?");
    // SaveChanges passes no caption; the text follows from mtConfirmation.
    EXPECT_EQ(scope.Script.Prompts()[1].Caption, "Confirm");
    EXPECT_EQ(scope.Script.Prompts()[1].Buttons, mbYesNoCancel);

    scope.Script.AnswerText("New name");
    std::string value = "Old";
    EXPECT_TRUE(UIServices().InputQuery("Rename", "Name:", value));
    EXPECT_EQ(value, "New name");
    // A cancelled query returns false and must leave the caller's value as it was.
    scope.Script.AnswerCancel();
    EXPECT_FALSE(UIServices().InputQuery("Rename", "Name:", value));
    EXPECT_EQ(value, "New name");

    TFileDialogParams save;
    save.Filter = "Hatch files|*.pat|All files|*";
    save.DefaultExt = "pat";
    // The scripted name has no extension, so DefaultExt is added and the caller gets
    // /tmp/hatches.pat.
    scope.Script.AnswerFiles({"/tmp/hatches"});
    ASSERT_TRUE(UIServices().SaveDialog(save));
    EXPECT_EQ(save.FileName, "/tmp/hatches.pat");
    EXPECT_EQ(scope.Script.Prompts().back().Filter, "Hatch files|*.pat|All files|*");
    TFileDialogParams open;
    EXPECT_FALSE(UIServices().OpenDialog(open));
}

TEST(UIServices, SafeAnswersOfTheButtonSets) {
    struct Case {
        TMsgDlgButtons Buttons;
        TModalResult Safe;
    };
    // The expected answer is the one that changes least among the buttons offered: Cancel where
    // there is one, otherwise No or Abort. With only Yes and Yes to All, it is the single Yes.
    const Case cases[] = {
        {mbYesNo, mrNo},          {mbYesNoCancel, mrCancel},      {mbAbortRetry, mrAbort},
        {mbRetryCancel, mrCancel}, {mbYesAllNoAllCancel, mrCancel}, {mbYes | mbYesToAll, mrYes},
        {mbOK, mrOk},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeAnswer(c.Buttons), c.Safe) << c.Buttons;
}

TEST(UIServices, FilterStrings) {
    // Captions and patterns alternate between the bars. Blanks around a pattern are dropped, and a
    // last caption without a pattern gets "*".
    const auto items = ParseFileFilter("Shape files (*.shp)|*.shp|Pictures|*.png;*.jpg; *.bmp|All");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].Patterns, (std::vector<std::string>{"*.png", "*.jpg", "*.bmp"}));
    EXPECT_EQ(items[2].Patterns, std::vector<std::string>{"*"});
    // Qt takes caption and patterns as one string, with the patterns in brackets and separated by
    // blanks instead of semicolons.
    EXPECT_EQ(QtNameFilters("Pictures|*.png;*.jpg|Hatch files|*.pat"),
              (QStringList{"Pictures (*.png *.jpg)", "Hatch files (*.pat)"}));
    // Picture filters whose captions already list their patterns show them once.
    EXPECT_EQ(QtNameFilters("All images|*.bmp; *.sgi|SGI images (*.sgi; *.rgb)|*.sgi; *.rgb|Shape files (*.shp)|*.shp|"
                            "Odd (*.x)|*.y"),
              (QStringList{"All images (*.bmp *.sgi)", "SGI images (*.sgi *.rgb)", "Shape files (*.shp)",
                           "Odd (*.x) (*.y)"}));
    EXPECT_TRUE(ParseFileFilter("").empty());
    // The dot in the folder name is not an extension, so .txt is still added.
    EXPECT_EQ(ApplyDefaultExt("/a.b/name", "txt"), "/a.b/name.txt");
    EXPECT_EQ(ApplyDefaultExt("/a/name.csv", "txt"), "/a/name.csv");
}

TEST(UIServices, PlacementStaysInsideTheWorkArea) {
    const TRect area{0, 0, 1000, 700};
    struct Case {
        TPoint At;
        TRect Expected;
    };
    // Rectangles are left, top, right, bottom, for a window of 300 by 200. In the second case 900
    // + 300 passes the right edge at 1000, so left becomes 700; 650 + 200 passes 700, so top
    // becomes 500.
    const Case cases[] = {
        {{100, 100}, {100, 100, 400, 300}},
        {{900, 650}, {700, 500, 1000, 700}},  // lowered from the right and bottom edges
        {{-50, -20}, {0, 0, 300, 200}},       // raised to the left and top edges
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceInsideWorkArea(c.At, 300, 200, area), c.Expected);
    // Larger than the area: it ends at the right and bottom edges.
    EXPECT_EQ(PlaceInsideWorkArea({500, 500}, 1200, 800, area), (TRect{-200, -100, 1000, 700}));
    // Half the size is cut to a whole number: 100 - 150 = -50 and 100 - 100 = 0. The result is not
    // held inside any area.
    EXPECT_EQ(CentreOnPoint({100, 100}, 301, 201), (TPoint{-50, 0}));

    QWidget form;
    form.resize(200, 100);
    const TRect work = QtUIServices().WorkAreaNear({10, 10});
    ASSERT_GT(work.Width(), 300);
    // Only 50 by 20 pixels remain to the corner for a form 200 wide and 100 high, so it has to
    // move left and up.
    PlaceFormAt(&form, work.Right - 50, work.Bottom - 20);
    // QRect::right() is the last pixel inside the rectangle, while work.Right lies one past it;
    // the same holds for the bottom.
    EXPECT_EQ(form.frameGeometry().right() + 1, work.Right);
    EXPECT_EQ(form.frameGeometry().bottom() + 1, work.Bottom);
    PlaceFormAt(&form, work.Left + 5, work.Top + 7);
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(work.Left + 5, work.Top + 7));
    QCursor::setPos(work.Left + 300, work.Top + 300);
    PlaceFormAtCursor(&form);
    // The position is read back instead of assumed, so the check holds wherever the cursor really
    // ended up.
    const QPoint cursor = QCursor::pos();
    EXPECT_EQ(form.frameGeometry().topLeft(),
              QPoint(cursor.x() - form.frameGeometry().width() / 2,
                     cursor.y() - form.frameGeometry().height() / 2));
}

TEST(UIServices, QtMessageBoxAnswersWithTheClickedButton) {
    struct Case {
        TMsgDlgButtons Buttons;
        QMessageBox::StandardButton Click;  // NoButton: press Escape
        TModalResult Expected;
    };
    const Case cases[] = {
        {mbYesNoCancel, QMessageBox::No, mrNo},
        {mbYesAllNoAllCancel, QMessageBox::YesToAll, mrYesToAll},
        {mbAbortRetry, QMessageBox::Retry, mrRetry},
        {mbRetryCancel, QMessageBox::NoButton, mrCancel},
    };
    for (const Case& c : cases) {
        // The handler must be set before MessageDlg, which blocks in its own loop until the box is
        // closed.
        WhenModal([&c](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Error");
            if (c.Click == QMessageBox::NoButton) {
                // Rejecting the box has the effect of Escape, which must come back as mrCancel.
                box->reject();
            } else {
                box->button(c.Click)->click();
            }
        });
        EXPECT_EQ(QtUIServices().MessageDlg("File system error", mtError, c.Buttons), c.Expected);
    }
}

TEST(UIServices, QtFileDialogReturnsTheChosenFileAndFilter) {
    TFileDialogParams p;
    p.Title = "Import hatches";
    p.Filter = "Shape files|*.shp|Hatch files|*.pat";
    // Filters count from 1, so 2 preselects the hatch files.
    p.FilterIndex = 2;
    p.DefaultExt = "pat";
    WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Import hatches");
        EXPECT_EQ(dialog->selectedNameFilter(), "Hatch files (*.pat)");
        dialog->selectFile("/tmp/out-hatches");
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    ASSERT_TRUE(QtUIServices().SaveDialog(p));
    EXPECT_EQ(p.FileName, "/tmp/out-hatches.pat");
    EXPECT_EQ(p.FilterIndex, 2);
}

TEST(UIServices, ClipboardAndCursors) {
    TQtUIServices& qt = QtUIServices();
    qt.SetClipboardText("Entity 42");
    EXPECT_EQ(qt.ClipboardText(), "Entity 42");
    TQtBitmap picture(3, 2, pf24bit);
    // The last column of the last row is marked, so swapped axes or flipped rows in the round trip
    // would show.
    picture.SetPixel(2, 1, clRed);
    qt.SetClipboardBitmap(picture);
    ASSERT_TRUE(qt.ClipboardHasBitmap());
    auto back = qt.ClipboardBitmap();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 3);
    EXPECT_EQ(back->Pixel(2, 1), clRed);

    qt.SetScreenCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(qt.ScreenCursor(), crHourGlass);
    // The default cursor removes the override altogether instead of setting an arrow, so widgets
    // show their own cursors again.
    qt.SetScreenCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(qt.CursorFor(crHandPoint).shape(), Qt::PointingHandCursor);
    EXPECT_EQ(qt.CursorFor(151).shape(), Qt::ArrowCursor);  // not registered
}

TEST(UIServices, TranslationWithoutCatalogueKeepsTheText) {
    EXPECT_EQ(Translate("Please wait..."), "Please wait...");
    // With no catalogue to be found in that folder, the original text must come back.
    SetTextDomain("tarvik-gis-test", "/nonexistent");
    EXPECT_EQ(Translate("Please wait..."), "Please wait...");
}

TEST(UIServices, ColourDialogKeepsTheCustomColours) {
    std::vector<TColor> custom(16, clWhite);
    // The first and last of the 16 slots are marked, to show that the whole list travels to the
    // dialog and back.
    custom[0] = clRed;
    custom[15] = RGB(1, 2, 3);
    TColor colour = clBlue;
    WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QColorDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QColorDialog::customColor(15), QColor(1, 2, 3));
        dialog->setCurrentColor(QColor(10, 20, 30));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    ASSERT_TRUE(QtUIServices().ChooseColor(colour, custom));
    EXPECT_EQ(colour, RGB(10, 20, 30));
    EXPECT_EQ(custom[0], clRed);
    EXPECT_EQ(custom[15], RGB(1, 2, 3));

    // Installed only now, because the part above needs the real Qt dialog. The one scripted colour
    // serves the first call; the second finds none and returns false.
    ScriptedScope scope;
    scope.Script.AnswerColor(clYellow);
    EXPECT_TRUE(UIServices().ChooseColor(colour, custom));
    EXPECT_EQ(colour, clYellow);
    EXPECT_FALSE(UIServices().ChooseColor(colour, custom));
    // The height is points * dpi / 72, rounded and negated: 10 * 96 / 72 = 13.3 gives -13, and 8 *
    // 600 / 72 = 66.7 gives -67.
    EXPECT_EQ(FontHeightForPoints(10, 96), -13);
    EXPECT_EQ(FontHeightForPoints(8, 600), -67);
}
