/*
 * Checks the shared dialogs and their text helpers without a user. The helpers are called directly
 * with fixed inputs, while each dialog that blocks is answered by a callback handed to WhenModal
 * beforehand, which finds the dialog's controls, acts on them and dismisses it. The result is then
 * read from the return value, from an in-out argument or from the form's fields. Two tests on
 * duplicates also cover choices that outlive a single dialog, so the order of the calls inside
 * them matters.
 */
#include "app/CommonDialogs.h"
#include "data/LookupLists.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Each pair is run both ways: escaping doubles every "&", and unescaping folds each pair back to
// one, so "a&&b" becomes "a&&&&b" and returns unchanged.
TEST(CommonDialogsTest, AmpersandsRoundTrip) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"Streets", "Streets"},
        {"R&D", "R&&D"},
        {"a&&b", "a&&&&b"},
        {"&", "&&"},
        {"/maps/Fish & Chips/&x.map", "/maps/Fish && Chips/&&x.map"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(EscapeAmpersands(text), escaped);
        EXPECT_EQ(UnescapeAmpersands(escaped), text);
    }
    // A single "&" (an access key) stays.
    EXPECT_EQ(UnescapeAmpersands("&File"), "&File");
}

TEST(CommonDialogsTest, PromptListAnswer) {
    EXPECT_EQ(PromptListAnswer({"5", "AB"}), "5,'AB'");
    // Empty codes are dropped together with their commas, so four entries give two; the last one
    // is the largest signed 64-bit value and still goes unquoted.
    EXPECT_EQ(PromptListAnswer({"", "-12", "", "9223372036854775807"}), "-12,9223372036854775807");
    // Not 64-bit integers: quoted, and a quote in a code cannot end the literal.
    EXPECT_EQ(PromptListAnswer({"9223372036854775808", "O'Neil", " 5", "0x10"}),
              "'9223372036854775808','O''Neil',' 5','0x10'");
    EXPECT_EQ(PromptListAnswer({}), "");
}

TEST(CommonDialogsTest, PickListSize) {
    const TRect monitor{0, 0, 1920, 1080};
    // Three rows and a text width of 50 stay below the minimum, so 220 by 200 results.
    EXPECT_EQ(PickListClientSize(3, 16, 40, 50, monitor), (TPoint{220, 200}));
    // A long list is held to half the monitor's height, 1080 / 2 = 540.
    EXPECT_EQ(PickListClientSize(1000, 16, 40, 50, monitor), (TPoint{220, 540}));
    // Between the limits the size follows the content: 400 + 30 = 430 wide and 20 * 16 + 40 + 4 =
    // 364 high.
    EXPECT_EQ(PickListClientSize(20, 16, 40, 400, monitor), (TPoint{430, 364}));
    // The width stops 30 short of the monitor, 1920 - 30 = 1890.
    EXPECT_EQ(PickListClientSize(1, 16, 40, 5000, monitor), (TPoint{1890, 200}));
}

TEST(CommonDialogsTest, YesNoAll) {
    struct Case {
        QString Button;
        bool NoToAll;
        int Expected;
    };
    // An empty Button stands for closing the window instead of clicking, which must give the same
    // answer as "No", 2.
    const Case cases[] = {{"&Yes", true, 1}, {"&No", true, 2}, {"No to &All", true, 3}, {"", false, 2}};
    for (const Case& c : cases) {
        // The callback has to be in place before the question is asked, because the call returns
        // only once the dialog is dismissed.
        WhenModal([c](QWidget* w) {
            if (c.Button.isEmpty()) {
                EXPECT_FALSE(ButtonNamed(w, "No to &All")->isVisible());
                w->close();  // the window's close button
            } else {
                ButtonNamed(w, c.Button)->click();
            }
        });
        EXPECT_EQ(AskUserYesNoAll("Paths", "Keep the reference?", c.NoToAll), c.Expected);
    }
}

TEST(CommonDialogsTest, InputFormQuery) {
    std::string value = "old";
    WhenModal([](QWidget* w) {
        w->findChild<QLineEdit*>()->setText("new name");
        ButtonNamed(w, "OK")->click();
    });
    EXPECT_TRUE(InputFormQuery("Rename", "Name:", value));
    EXPECT_EQ(value, "new name");
    WhenModal([](QWidget* w) {
        w->findChild<QLineEdit*>()->setText("ignored");
        ButtonNamed(w, "Cancel")->click();
    });
    // Cancel must leave the caller's string alone, although the edit field already held other
    // text.
    EXPECT_FALSE(InputFormQuery("Rename", "Name:", value));
    EXPECT_EQ(value, "new name");
}

TEST(CommonDialogsTest, PromptValueForms) {
    TPromptUserDlg dlg;
    auto add = [&](const char* display, const char* code) {
        TLookupValue* v = dlg.Lookup->Add();
        v->DisplayValue = display;
        v->LookupValue = code;
    };
    add("Five", "5");
    add("Alpha Beta", "AB");
    add("Quote", "Q'1");
    // The type is set before the lists are filled and the value given; SetValue takes display
    // names, and Value returns the matching codes.
    dlg.SetPromptType(ptMultiLookup);
    dlg.FillLists();
    dlg.SetValue("Five,Alpha Beta");
    EXPECT_EQ(dlg.Value(), "5,'AB'");

    dlg.SetPromptType(ptLookup);
    dlg.FillLists();
    dlg.SetValue("Quote");
    EXPECT_EQ(dlg.Value(), "Q'1");  // one code as it is stored
    // A display name that is not in the list clears the answer instead of keeping the code of
    // "Quote".
    dlg.SetValue("Unknown");
    EXPECT_EQ(dlg.Value(), "");

    dlg.SetPromptType(ptDate);
    dlg.SetValue("2024-02-29");
    EXPECT_EQ(dlg.Value(), "2024-02-29");
    dlg.SetValue("garbage");  // today instead
    EXPECT_EQ(dlg.DateTimePicker1->date(), QDate::currentDate());

    dlg.SetPromptType(ptContinue);
    EXPECT_EQ(dlg.OKButton->text(), "Continue");
    EXPECT_EQ(dlg.CancelButton->text(), "Abort");
    EXPECT_EQ(dlg.Value(), "Continue");
    dlg.SetPromptType(ptText);
    dlg.SetValue("typed");
    EXPECT_EQ(dlg.Value(), "typed");
    EXPECT_EQ(dlg.OKButton->text(), "OK");
}

TEST(CommonDialogsTest, DuplicateObjectAll) {
    TDupAction answer = TDupAction::dupAsk;
    WhenModal([](QWidget* w) {
        w->findChildren<QRadioButton*>()[2]->setChecked(true);  // "Skip?"
        ButtonNamed(w, "&All")->click();
    });
    EXPECT_EQ(AskDuplicateObject("Red", answer), TDupAction::dupSkip);
    // The choice is written back through the argument, so the next call needs no WhenModal: no
    // dialog may open there.
    EXPECT_EQ(answer, TDupAction::dupSkip);
    // The rest of the run is not asked about.
    EXPECT_EQ(AskDuplicateObject("Blue", answer), TDupAction::dupSkip);

    // A fresh variable brings the question back, yet the earlier choice is still preselected, so
    // that memory lives outside the argument.
    TDupAction ask = TDupAction::dupAsk;
    WhenModal([](QWidget* w) {
        // The last choice comes preselected.
        EXPECT_TRUE(w->findChildren<QRadioButton*>()[2]->isChecked());
        ButtonNamed(w, "OK")->click();
    });
    EXPECT_EQ(AskDuplicateObject("Green", ask), TDupAction::dupSkip);
    EXPECT_EQ(ask, TDupAction::dupAsk);  // OK answers this one only
    WhenModal([](QWidget* w) { ButtonNamed(w, "Cancel")->click(); });
    EXPECT_EQ(AskDuplicateObject("Green", ask), TDupAction::dupCancel);
}

TEST(CommonDialogsTest, DuplicateFeatureRemembersChoice) {
    // The remembered choice is shared by all instances of the form, so it is set here to make the
    // test independent of whatever ran earlier; with dupCancel the form opens on ReplaceRadio.
    TDupEntQueryForm2::Remembered() = TDupAction::dupCancel;
    {
        TDupEntQueryForm2 form;
        form.Key = "1234";
        form.Feature = "Erven";
        WhenModal([](QWidget* w) {
            auto* f = static_cast<TDupEntQueryForm2*>(w);
            EXPECT_EQ(f->Label1->text(), "The feature \"1234\" already exists in feature class \"Erven\":");
            EXPECT_TRUE(f->ReplaceRadio->isChecked());
            f->ChangeRadio->setChecked(true);
            ButtonNamed(w, "&All")->click();
        });
        EXPECT_EQ(form.exec(), 12);
        EXPECT_EQ(form.Action, TDupAction::dupUnique);
    }
    // A second instance, built after the first is destroyed, shows that the choice was not kept in
    // the form itself.
    TDupEntQueryForm2 again;
    WhenModal([](QWidget* w) {
        EXPECT_TRUE(static_cast<TDupEntQueryForm2*>(w)->ChangeRadio->isChecked());
        ButtonNamed(w, "Cancel")->click();
    });
    again.exec();
    EXPECT_EQ(again.Action, TDupAction::dupCancel);
}

TEST(CommonDialogsTest, PasswordFormTrimsTheUserOnly) {
    TPasswordForm form;
    form.Edit1->setText("  anna ");
    form.Edit2->setText(" secret ");
    EXPECT_EQ(form.User(), "anna");
    EXPECT_EQ(form.Password(), " secret ");
    EXPECT_EQ(form.Edit2->echoMode(), QLineEdit::Password);
}

TEST(CommonDialogsTest, WheelGoesToTheControlUnderThePointer) {
    TWheelInterceptor::Instance();
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* focused = new QListWidget(&window);
    auto* under = new QListWidget(&window);
    focused->setGeometry(0, 0, 200, 300);
    under->setGeometry(200, 0, 200, 300);
    // 200 rows overflow the 300 pixel height, giving both lists a range to scroll; without it
    // neither bar could move.
    for (int i = 0; i < 200; ++i) {
        focused->addItem(QString::number(i));
        under->addItem(QString::number(i));
    }
    window.show();
    // Pending show and layout events are handled first, so that positions and scroll ranges are
    // settled before they are used.
    QApplication::processEvents();
    focused->setFocus();
    // This point is at x = 300 in the window, outside the focused list, which ends at 200.
    const QPoint global = under->mapToGlobal(QPoint(100, 150));
    // Delivered to the focused list, as a wheel over a window with focus elsewhere could be.
    QWheelEvent wheel(focused->mapFromGlobal(global).toPointF(), QPointF(global), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(focused, &wheel);
    // The focused list must not scroll as well, even though the event was sent to it.
    EXPECT_EQ(focused->verticalScrollBar()->value(), 0);
    EXPECT_GT(under->verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace tarvik
