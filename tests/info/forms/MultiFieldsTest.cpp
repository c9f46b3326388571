// The multi-value edit controls on the offscreen platform, driven with the events a user
// makes: focus, clicks, keys, drops, the drop-down list and the calendar.
#include "info/forms/MultiFields.h"

#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace tarvik {
namespace {

// An edit control inserts the text carried by the event and not the key code, so a key that should
// type something needs its text argument; Escape and Enter go without.
void Key(QWidget* to, int key, const QString& text = QString()) {
    SendTo(to, QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    SendTo(to, QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// The release event carries no pressed buttons, as Qt reports the state after the button has gone
// up.
void Click(QWidget* on, QPoint at) {
    const QPointF global = on->mapToGlobal(QPointF(at));
    SendTo(on,
           QMouseEvent(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    SendTo(on,
           QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// A drag of files from the file manager: entered, then dropped.
void DropFiles(QWidget* on, const QList<QUrl>& files) {
    // The events only point to this local object, so both must be handled before the function
    // returns.
    QMimeData data;
    data.setUrls(files);
    SendTo(on, QDragEnterEvent(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier));
    SendTo(on, QDropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier));
}

// The controls the tests create with new are children of Form, which deletes them when the fixture
// goes. Form is shown by each test after its controls are made, since Qt does not show a child
// added to a parent that is already visible.
class MultiFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<QWidget>();
        Form->resize(400, 300);
    }
    std::unique_ptr<QWidget> Form;
};

TEST_F(MultiFieldsTest, FocusAndClicksAreNoEditsButTypingIs) {
    auto* edit = new TMultiEdit(Form.get());
    edit->setGeometry(10, 10, 120, 22);
    auto* memo = new TMultiMemo(Form.get());
    memo->setGeometry(10, 40, 200, 60);
    Form->show();
    // Two different values put both controls in the mixed state, which the edit shows with grey
    // text.
    for (const char* v : {"north", "south"}) {
        edit->AddValue(std::string(v));
        memo->AddValue(std::string(v));
    }
    EXPECT_TRUE(edit->MultipleValues());
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(128, 128, 128));

    // Tabbing through the view and clicking the controls must not write their shown value
    // into every record.
    SendTo(edit, QFocusEvent(QEvent::FocusIn, Qt::TabFocusReason));
    Click(edit, QPoint(5, 5));
    SendTo(memo, QFocusEvent(QEvent::FocusIn, Qt::TabFocusReason));
    // The memo is a scrolling widget, so its mouse events have to go to the viewport and not to
    // the memo itself.
    Click(memo->viewport(), QPoint(5, 5));
    EXPECT_FALSE(edit->Modified());
    EXPECT_FALSE(memo->Modified());
    EXPECT_TRUE(edit->MultipleValues());
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 255));

    edit->setFocus();
    Key(edit, Qt::Key_X, "x");
    EXPECT_TRUE(edit->Modified());
    EXPECT_FALSE(edit->MultipleValues());
    // The background tells how far an edit reaches: light red when the typed text replaces
    // differing values, yellow further down when there was a single value, and white when nothing
    // was edited.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 128, 128));
    edit->Clear();
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 255));
    edit->AddValue(std::string("one"));
    Key(edit, Qt::Key_Y, "y");
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 128));
}

TEST_F(MultiFieldsTest, DroppedFilesBecomeLinks) {
    auto* edit = new TMultiEdit(Form.get());
    edit->setGeometry(10, 10, 200, 22);
    Form->show();
    edit->AddValue(std::string("a"));
    edit->AddValue(std::string("b"));
    struct TCase {
        const char* Base;
        QList<QUrl> Files;
        const char* Text;
    };
    const TCase cases[] = {
        {"/proj/", {QUrl::fromLocalFile("/proj/img/a.jpg")}, "./img/a.jpg"},
        {"", {QUrl::fromLocalFile("/proj/img/a.jpg")}, "file:///proj/img/a.jpg"},
        {"/proj/", {QUrl::fromLocalFile("/proj/a.jpg"), QUrl::fromLocalFile("/proj/b.pdf")}, "./a.jpg\n./b.pdf"},
    };
    // A drop replaces the text, so no links of an earlier case remain in the next one. Files under
    // BasePath become relative to it, "/proj/img/a.jpg" giving "./img/a.jpg"; without a base the
    // whole file URL is kept, and several files are put on separate lines.
    for (const TCase& c : cases) {
        edit->BasePath = c.Base;
        DropFiles(edit, c.Files);
        EXPECT_EQ(edit->Text(), c.Text);
        EXPECT_TRUE(edit->Modified());
        // The links reach every record the control stands for.
        EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 128, 128));
    }
    // A file list pasted from the clipboard is taken the same way; other text is pasted as text.
    auto* memo = new TMultiMemo(Form.get());
    memo->BasePath = "/proj/";
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile("/proj/x/y.doc")});
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(files);
    memo->paste();
    EXPECT_EQ(memo->Text(), "./x/y.doc");
    EXPECT_TRUE(memo->Modified());
    edit->SetText("old");
    edit->setFocus();
    edit->selectAll();
    // The clipboard still holds the file list, and the edit still has "/proj/" as its base from
    // the last case above, which is why the link comes out relative. The selected "old" is
    // replaced.
    SendTo(edit, QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(edit->Text(), "./x/y.doc");
    QApplication::clipboard()->setText("plain words");
    memo->Clear();
    memo->paste();
    EXPECT_EQ(memo->Text(), "plain words");
}

TEST_F(MultiFieldsTest, MixedCheckBoxShowsThePartialState) {
    auto* box = new TMultiCheckBox(Form.get());
    box->setText("Active");
    Form->show();
    int clicks = 0;
    box->OnClick = [&] { ++clicks; };
    box->AddValue(Variant(true));
    box->AddValue(Variant(false));
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    // Filling in values must not count as a click, or showing a record would look like an edit by
    // the user.
    EXPECT_EQ(clicks, 0);
    box->click();
    // A click on the partial state goes to checked, which gives all the records one value. Bold
    // type marks the box as modified until Clear.
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(box->Modified());
    EXPECT_TRUE(box->font().bold());
    EXPECT_EQ(clicks, 1);
    box->Clear();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_FALSE(box->font().bold());
}

TEST_F(MultiFieldsTest, SpinStepsWithTheButton) {
    auto* spin = new TMultiSpinEdit(Form.get());
    spin->setObjectName("Rating");
    spin->Steps.MinValue = 0;
    spin->Steps.MaxValue = 5;
    spin->setGeometry(10, 10, 60, 22);
    Form->show();
    TUpDownBtn* button = spin->UpDownButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), "RatingUpDownBtn");
    EXPECT_TRUE(button->isVisible());
    // The button sits against the right edge of the edit, at 10 + 60 = 70, and takes its height of
    // 22. Its upper half steps up and its lower half down.
    EXPECT_EQ(button->geometry(), QRect(70, 10, 22, 22));
    const QPoint upper(5, 2), lower(5, 20);
    Click(button, upper);
    EXPECT_EQ(spin->Text(), "1");
    EXPECT_TRUE(spin->Modified());
    Click(button, lower);
    EXPECT_EQ(spin->Text(), "");  // zero is shown blank
    spin->SetText("5");
    Click(button, upper);
    EXPECT_EQ(spin->Text(), "5");
    // At the maximum a step changes nothing, so the control is not marked as modified. SetText has
    // also cleared the mark left by the clicks before.
    EXPECT_FALSE(spin->Modified());

    // Named steps.
    spin->Steps.MinValue = 1;
    spin->Steps.MaxValue = 3;
    // Names are counted from MinValue: 2 is the second name, "fair". Stepping up shows "good",
    // while GetValue still returns the number 3 and not the name.
    spin->Steps.Values = {"poor", "fair", "good"};
    spin->Clear();
    spin->AddValue(Variant(2));
    EXPECT_EQ(spin->Text(), "fair");
    Click(button, upper);
    EXPECT_EQ(spin->Text(), "good");
    EXPECT_EQ(spin->GetValue(), Variant(3));
}

class ComboTest : public MultiFieldsTest {
protected:
    void SetUp() override {
        // The base SetUp has to run first, as it makes the form the combo is placed on.
        MultiFieldsTest::SetUp();
        Combo = new TMultiCombo(Form.get());
        Combo->setObjectName("Colour");
        Combo->setGeometry(10, 10, 120, 22);
        Combo->SetButtonVisible(true);
        Combo->SetItems({"Red", "Green", "Grey"});
        // Each value belongs to the item at the same index, so choosing "Green" gives 2. "Green"
        // and "Grey" share their first letters for the typing test.
        Combo->Values() = {Variant(1), Variant(2), Variant(3)};
        Form->show();
        Combo->setFocus();
    }
    TMultiCombo* Combo = nullptr;
};

TEST_F(ComboTest, EscapeAndEnterWithAndWithoutNewValues) {
    EXPECT_EQ(Combo->DownButton()->objectName(), "ColourDownBtn");
    Combo->AddValue(Variant(1));
    Combo->AddValue(Variant(3));
    // With differing values the text shown is that of the one added last.
    EXPECT_EQ(Combo->Text(), "Grey");

    // Typing what no item matches, then Escape: the text goes, as no item was chosen.
    Combo->DropDown();
    Combo->selectAll();
    Key(Combo, Qt::Key_X, "x");
    EXPECT_EQ(Combo->DataList()->currentRow(), -1);
    Key(Combo, Qt::Key_Escape);
    EXPECT_FALSE(Combo->ListVisible());
    EXPECT_EQ(Combo->Text(), "");
    EXPECT_TRUE(Combo->Value().IsNull());

    // Typing the start of an item highlights it; Escape or Enter takes it.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        Combo->Clear();
        Combo->AddValue(Variant(1));
        Combo->setFocus();
        Combo->DropDown();
        Combo->selectAll();
        Key(Combo, Qt::Key_G, "g");
        Key(Combo, Qt::Key_R, "r");
        // "gr" fits both "Green" and "Grey"; the first in list order, row 1, is highlighted.
        EXPECT_EQ(Combo->DataList()->currentRow(), 1);
        // The key goes to the open list this time and not to the combo. Escape takes the
        // highlighted item just as Enter does.
        Key(Combo->DataList(), key);
        EXPECT_EQ(Combo->Text(), "Green") << key;
        EXPECT_TRUE(Combo->Modified());
        EXPECT_EQ(Combo->Value(), Variant(2));
    }

    // With new values allowed, text that matches no item survives Escape and is itself the value.
    Combo->SetAllowNew(true);
    Combo->Clear();
    Combo->DropDown();
    Key(Combo, Qt::Key_B, "b");
    Key(Combo, Qt::Key_Escape);
    EXPECT_EQ(Combo->Text(), "b");
    EXPECT_EQ(Combo->Value(), Variant("b"));
}

TEST_F(ComboTest, ListRowsAndPlaceOnTheScreen) {
    Combo->DropDownRows = 0;
    Combo->DropDown();
    EXPECT_EQ(Combo->DataList()->RowCount(), 1);
    Combo->CloseUp(false);
    Combo->DropDownRows = 500;
    Combo->SetItems(std::vector<std::string>(300, "item"));
    Combo->DropDown();
    // The row count is kept between 1 and 100. The 300 items make sure that the upper limit is
    // what stops it, not a short list.
    EXPECT_EQ(Combo->DataList()->RowCount(), 100);
    Combo->CloseUp(false);

    Combo->DropDownRows = 8;
    Combo->DropDown();
    const QPoint comboTop = Combo->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(Combo->DataList()->geometry().top(), comboTop.y() + Combo->height());
    Combo->CloseUp(false);

    // Near the bottom of the screen the list opens above the combo.
    const QRect screen = Combo->screen()->geometry();
    // The combo is 10 below the top of the form and 22 high, so at most about 28 pixels remain
    // under it, too few for eight rows.
    Form->move(screen.left() + 10, screen.bottom() - 60);
    Combo->DropDown();
    ASSERT_TRUE(Combo->DataList()->isVisible());
    const QPoint moved = Combo->mapToGlobal(QPoint(0, 0));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to reach the combo's top
    // edge.
    EXPECT_EQ(Combo->DataList()->geometry().bottom() + 1, moved.y());
    EXPECT_EQ(Combo->DataList()->geometry().left(), moved.x());
}

TEST_F(MultiFieldsTest, CalendarStaysOpenWhilePagingAndClosesOnADay) {
    auto* edit = new TMultiEdit(Form.get());
    edit->setObjectName("Inspected");
    edit->setGeometry(20, 10, 100, 22);
    // The date is written and later compared through FormatShortDate, so the test does not depend
    // on the date format in use.
    edit->SetText(FormatShortDate(EncodeDate(2024, 3, 9)));
    edit->SetCalendar(true);
    Form->show();
    ASSERT_NE(edit->CalendarButton(), nullptr);
    EXPECT_EQ(edit->CalendarButton()->objectName(), "InspectedEditBtn");
    EXPECT_EQ(edit->CalendarButton()->geometry(), QRect(120, 10, 22, 22));
    edit->move(30, 10);
    // The button follows when the edit moves: its left edge is 30 + 100 = 130.
    EXPECT_EQ(edit->CalendarButton()->geometry(), QRect(130, 10, 22, 22));

    edit->CalendarButton()->click();
    QCalendarWidget* calendar = edit->MonthCalendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 9));
    EXPECT_EQ(calendar->geometry().top(), edit->geometry().bottom() + 1);

    // Paging only changes the month on view; no day has been chosen, so the calendar must stay
    // open.
    calendar->showNextMonth();
    EXPECT_TRUE(calendar->isVisible());
    // The calendar's clicked signal is raised directly, in place of a mouse click on the cell of
    // that day.
    calendar->clicked(QDate(2024, 4, 15));
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(edit->Text(), FormatShortDate(EncodeDate(2024, 4, 15)));
    EXPECT_TRUE(edit->Modified());
    EXPECT_DOUBLE_EQ(edit->GetDateTime(), EncodeDate(2024, 4, 15));
}

}  // namespace
}  // namespace tarvik
