// The PromptUser2 window on the offscreen platform over a real project database: the field
// panels' edit boxes (what they take, completion, dates, check lists, list height), the
// drop-down form (placement, activation, close-up) and the whole dialog opened by SQL.
#include "app/DropdownForms.h"
#include "app/PromptUser2Dialog.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace tarvik {
namespace {

class PromptUser2Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        SetProjectLoginHandler(nullptr);
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Scratch.Path("prompt.db");
        Db->Connect();
        ASSERT_TRUE(Db->Connected);
    }
    void TearDown() override {
        Dialog.reset();
        Logic.reset();
        SetPromptFormHandler(nullptr);
        Db.reset();
    }
    // Shows the form of the definition (not modally) and waits until it is active.
    void Show(const std::string& definition) {
        Logic = std::make_unique<TPromptUser2Logic>(Db.get());
        Logic->ParseDefinition(definition);
        Dialog = std::make_unique<TPromptUser2Dlg>(*Logic);
        Dialog->show();
        Dialog->activateWindow();
        PumpUntil([&] { return Dialog->isActiveWindow(); }, 1000);
    }
    TFieldPanel* Panel(const std::string& name) {
        TFieldPanel* found = nullptr;
        Logic->ForEachField([&](TPromptField& f) {
            if (f.FVariableName == name) found = Dialog->PanelOf(&f);
        });
        return found;
    }
    // Focuses the panel: its edit box is made and takes the focus.
    QLineEdit* Focus(TFieldPanel* panel) {
        panel->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        return qobject_cast<QLineEdit*>(panel->EditBox());
    }
    static void Type(QWidget* to, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(to, &press);
        }
    }

    TScratchFolder Scratch{"tarvik-prompt2"};
    std::unique_ptr<TTarvikSQLite> Db;
    std::unique_ptr<TPromptUser2Logic> Logic;
    std::unique_ptr<TPromptUser2Dlg> Dialog;
};

TEST_F(PromptUser2Dialog, EditBoxesTakeWhatTheirTypeAllows) {
    Show(R"({"Fields": [{"Name": "I", "Type": "Integer"}, {"Name": "N", "Type": "Number"},
                        {"Name": "D", "Type": "Date"}, {"Name": "T", "Type": "Date", "Value": "now"}]})");
    struct TCase {
        std::string Field;
        QString Typed, Shown;
    };
    const TCase cases[] = {
        {"I", "-12", "-12"},     // a leading minus is a negative number
        {"I", "4-a5x", "45"},    // letters and an inner minus are refused
        {"N", "1.5e-3", "1.5e-3"},
        {"N", "2x", "2"},
    };
    for (const TCase& c : cases) {
        QLineEdit* edit = Focus(Panel(c.Field));
        ASSERT_NE(edit, nullptr) << c.Field;
        edit->clear();
        Type(edit, c.Typed);
        EXPECT_EQ(edit->text(), c.Shown) << c.Field << " " << c.Typed.toStdString();
        EXPECT_EQ(Panel(c.Field)->Field().FValue, c.Shown.toStdString());
    }
    EXPECT_EQ(CurrentFieldValues()["N"], "2");
    EXPECT_EQ(Panel("N")->Field().ValidationMessage(), "");

    // "now" is today, held as YYYY-MM-DD.
    const TPromptField& today = Panel("T")->Field();
    EXPECT_EQ(today.FValue, FormatDateTime("yyyy-mm-dd", Date()));
    EXPECT_EQ(today.FText, FormatDateTime(FormatSettings().ShortDateFormat, Date()));

    // A month 13 stays as typed and is refused once the form has taken the change.
    QLineEdit* date = Focus(Panel("D"));
    ASSERT_NE(date, nullptr);
    Type(date, "2026-13-01");
    EXPECT_EQ(Panel("D")->Field().FValue, "2026-13-01");
    EXPECT_EQ(Panel("D")->Field().ValidationMessage(), "Invalid date");
    date->clear();
    EXPECT_EQ(Panel("D")->Field().ValidationMessage(), "");
    date->setText("2026-02-03");
    EXPECT_EQ(Panel("D")->Field().FValue, "2026-02-03");
}

TEST_F(PromptUser2Dialog, PickListsCompleteCheckAndStaySixteenRowsHigh) {
    Db->Execute("CREATE TABLE trees (Name TEXT)");
    Db->Execute("INSERT INTO trees VALUES ('Oak'), ('Olive'), ('Birch, silver'), ('Yew')");
    Db->Execute("CREATE TABLE numbers (N INTEGER)");
    Db->Execute("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40) "
                "INSERT INTO numbers SELECT n FROM c");
    Show(R"({"Fields": [
        {"Name": "Tree", "Type": "Lookup", "LookupListSQL": "SELECT Name FROM trees WHERE Name LIKE 'O%'"},
        {"Name": "Trees", "Type": "Lookup", "Array": true, "LookupListSQL": "SELECT Name FROM trees"},
        {"Name": "Many", "Type": "Lookup", "LookupListSQL": "SELECT N FROM numbers"}]})");

    // Typing o completes to the first entry with the rest selected; Backspace takes both.
    TFieldPanel* tree = Panel("Tree");
    QLineEdit* edit = Focus(tree);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(tree->PopupForm() && tree->PopupForm()->DroppedDown());
    Type(edit, "o");
    EXPECT_EQ(edit->text(), "Oak");
    EXPECT_EQ(edit->selectedText(), "ak");
    EXPECT_EQ(tree->Field().FValue, "Oak");
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &backspace);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(tree->Field().FValue, "");

    // Two checked entries: quoted literals joined by ", "; a text with a comma is quoted.
    TFieldPanel* trees = Panel("Trees");
    Focus(trees);
    ASSERT_NE(trees->PopupForm(), nullptr);
    auto* checks = trees->PopupForm()->findChild<QListWidget*>();
    ASSERT_NE(checks, nullptr);
    checks->item(0)->setCheckState(Qt::Checked);
    checks->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(trees->Field().FValue, "'Oak', 'Birch, silver'");
    EXPECT_EQ(trees->Field().FText, "Oak, 'Birch, silver'");
    EXPECT_EQ(CurrentFieldValues()["Trees"], "'Oak', 'Birch, silver'");

    TFieldPanel* many = Panel("Many");
    Focus(many);
    ASSERT_NE(many->ListBox(), nullptr);
    EXPECT_EQ(many->ListBox()->count(), 40);
    EXPECT_EQ(many->PopupForm()->height(), 16 * many->ListBox()->sizeHintForRow(0) + 4);
}

TEST(DropdownForm, OpensUpwardNearTheBottomAndClosesUpOnce) {
    TScriptedUIServices services;
    services.SetWorkArea(TRect{0, 0, 1000, 700});
    IUIServices* previous = &UIServices();
    SetUIServices(&services);
    QWidget owner;
    owner.setWindowTitle("Owner");
    owner.resize(300, 200);
    owner.show();
    owner.activateWindow();
    PumpUntil([&] { return owner.isActiveWindow(); }, 1000);

    struct TCase {
        TRect Align;
        int Top;
    };
    // 200 high under a rectangle 100 above the bottom: upward, its bottom at the rectangle's
    // top; at the top of the screen not above 0; with room below, under the rectangle.
    const TCase cases[] = {{{50, 580, 250, 600}, 380}, {{50, 0, 250, 20}, 20}, {{50, 100, 250, 120}, 120}};
    for (const TCase& c : cases) {
        TDropdownForm form(&owner);
        form.resize(200, 200);
        form.Dropdown(&owner, c.Align, false);
        EXPECT_EQ(form.geometry().top(), c.Top);
        EXPECT_EQ(form.geometry().left(), 50);
        form.hide();
    }
    // Near the bottom of a short work area an upward form stops at 0.
    services.SetWorkArea(TRect{0, 0, 1000, 150});
    {
        TDropdownForm form(&owner);
        form.resize(200, 200);
        form.Dropdown(&owner, TRect{50, 100, 250, 120}, false);
        EXPECT_EQ(form.geometry().top(), 0);
    }
    services.SetWorkArea(TRect{0, 0, 1000, 700});

    auto* form = new TDropdownForm(&owner);
    int closeUps = 0;
    form->OnCloseUp = TNotifyEvent([](void* count, TObject*) { ++*static_cast<int*>(count); }, &closeUps);
    auto* list = new QListWidget(form);
    list->addItems({"Oak", "Olive"});
    list->resize(200, 100);
    form->resize(200, 100);
    form->Dropdown(&owner, TRect{10, 10, 210, 30}, false);
    ASSERT_TRUE(form->DroppedDown());
    // A click in its list leaves the owner's caption active.
    const QPoint inList = list->visualItemRect(list->item(1)).center();
    SendTo(list->viewport(), QMouseEvent(QEvent::MouseButtonPress, inList, list->viewport()->mapToGlobal(inList),
                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    EXPECT_TRUE(owner.isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), &owner);
    EXPECT_TRUE(form->DroppedDown());
    // Another window becomes active: the form closes and tells its owner once.
    QWidget other;
    other.show();
    other.activateWindow();
    PumpUntil([&] { return closeUps > 0; }, 1000);
    QApplication::processEvents();
    EXPECT_FALSE(form->DroppedDown());
    EXPECT_EQ(closeUps, 1);

    // The sizing border: corners before edges; not resizable, no border.
    form->resize(100, 80);
    EXPECT_EQ(form->HitTest(QPoint(1, 1)), Qt::TopEdge | Qt::LeftEdge);
    EXPECT_EQ(form->HitTest(QPoint(99, 79)), Qt::BottomEdge | Qt::RightEdge);
    EXPECT_EQ(form->HitTest(QPoint(50, 79)), Qt::BottomEdge);
    EXPECT_EQ(form->HitTest(QPoint(50, 40)), Qt::Edges());
    form->SetResizable(false);
    EXPECT_EQ(form->HitTest(QPoint(1, 1)), Qt::Edges());
    SetUIServices(previous);
}

TEST_F(PromptUser2Dialog, OpenedBySQLAndDrivenByTheUser) {
    InstallPromptUser2Dialog();
    TScriptedUIServices services;
    IUIServices* previous = &UIServices();
    SetUIServices(&services);
    auto prompt = [this](const std::string& definition) {
        try {
            std::string value;
            Db->SelectText("SELECT quote(PromptUser2(" + Db->QuoteString(definition) + "))", value);
            return value;
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    };

    WhenModal([](QWidget* dialog) {
        // A failed assertion must not leave the form up.
        struct TCloseAtEnd {
            QWidget* Dialog;
            ~TCloseAtEnd() {
                if (Dialog->isVisible()) Dialog->close();
            }
        } closeAtEnd{dialog};
        EXPECT_EQ(dialog->windowTitle(), "Site");
        dialog->activateWindow();
        PumpUntil([&] { return dialog->isActiveWindow(); }, 1000);
        TFieldPanel* panel = nullptr;
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (!panel) panel = dynamic_cast<TFieldPanel*>(w);
        ASSERT_NE(panel, nullptr);
        QPushButton* ok = ButtonNamed(dialog, "OK");
        ASSERT_NE(ok, nullptr);
        ok->click();  // the required field is empty: the form stays and focuses it
        QApplication::processEvents();
        auto* edit = qobject_cast<QLineEdit*>(panel->EditBox());
        ASSERT_NE(edit, nullptr);
        Type(edit, "North");
        ok->click();
    });
    EXPECT_EQ(prompt(R"({"Title": "Site", "Fields": [{"Name": "Owner", "Type": "ftText", "Required": true}]})"),
              "'OK'");
    EXPECT_EQ(Db->SessionVars["Owner"], "North");

    // Closing the window before any button: the empty text, nothing stored.
    WhenModal([](QWidget* dialog) { dialog->close(); });
    EXPECT_EQ(prompt(R"({"Fields": [{"Name": "Other", "Type": "Text"}]})"), "''");
    EXPECT_EQ(Db->SessionVars.count("Other"), 0u);

    // A failing DefaultSQL: the error is shown and the form closes itself.
    EXPECT_NE(prompt(R"({"Fields": [{"Name": "A", "Type": "Text", "DefaultSQL": "SELECT * FROM nowhere"}]})")
                  .find("Aborted by user"),
              std::string::npos);
    ASSERT_FALSE(services.Prompts().empty());
    EXPECT_NE(services.Prompts().back().Text.find("nowhere"), std::string::npos);
    SetUIServices(previous);
}

}  // namespace
}  // namespace tarvik
