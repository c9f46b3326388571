/*
 * Shows the program's shared modal dialogs and routes wheel events to the widget under the mouse.
 * The Install functions register handlers that build a form on the stack, fill it from the
 * request, run it and write the answer back once it is accepted, so core code can ask without
 * knowing the windows. Several forms finish their work in showEvent, because their texts, lists
 * and sizes are known only after the constructor. The duplicate questions also keep the last
 * choice for the run of the program and let a caller's Answer silence later questions.
 */
#include "app/CommonDialogs.h"

#include "core/DataCore.h"
#include "data/LookupLists.h"
#include "data/SQLDialect.h"
#include "features/KeyRecords.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Translation.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/ProjectDbServices.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tarvik {

namespace common_dialogs_detail {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// True when the whole text is a decimal number that fits 64 bits. "12a", " 12" and "+5" fail, and
// so does 9223372036854775808, one past the largest value.
bool IsInt64(const std::string& s) {
    if (s.empty()) return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

QPushButton* Button(QWidget* parent, const char* text) { return new QPushButton(Tr(text), parent); }

// The OK, Cancel and "&All" buttons of the duplicate questions: OK (result 1) and "&All"
// (result 12) store the choice, Cancel (result 2) answers that nothing is to be done.
void AddDuplicateButtons(QDialog* form, QVBoxLayout* layout, std::function<void()> store,
                         std::function<void()> cancel) {
    auto* row = new QHBoxLayout();
    QPushButton* ok = Button(form, "OK");
    QPushButton* cancelButton = Button(form, "Cancel");
    QPushButton* all = Button(form, "&All");
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancelButton);
    row->addWidget(all);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, form, [form, store] {
        store();
        form->done(1);
    });
    QObject::connect(all, &QPushButton::clicked, form, [form, store] {
        // Set before store() runs, because the store of TDupObjectQueryForm reads this property to
        // fill its All member.
        form->setProperty("allPressed", true);
        store();
        form->done(12);
    });
    QObject::connect(cancelButton, &QPushButton::clicked, form, [form, cancel] {
        cancel();
        form->done(2);
    });
}

// The work area of the monitor the mouse is on.
TRect CursorMonitor(bool workArea) {
    const QPoint p = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(p);
    // The mouse can be at a point that belongs to no screen; the primary screen stands in, and a
    // fixed size if there is no screen at all.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return TRect{0, 0, 1024, 768};
    const QRect r = workArea ? screen->availableGeometry() : screen->geometry();
    // Right and bottom are one past the last pixel. QRect::right() is left + width - 1, so the
    // sums are used to keep Width() and Height() exact.
    return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace common_dialogs_detail

using namespace common_dialogs_detail;

// ---- menu captions ----

std::string EscapeAmpersands(const std::string& Text) {
    // Qt takes a single "&" in a caption as the mark of a shortcut letter and shows "&&" as one
    // ampersand, so "A & B" becomes "A && B".
    std::string s;
    s.reserve(Text.size());
    for (char c : Text) {
        s += c;
        if (c == '&') s += '&';
    }
    return s;
}

std::string UnescapeAmpersands(const std::string& Text) {
    std::string s;
    s.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        s += Text[i];
        // Skips the second of a pair, so "&&" gives "&" and "&&&" gives "&&". A lone ampersand
        // stays, and text from EscapeAmpersands comes back unchanged.
        if (Text[i] == '&' && i + 1 < Text.size() && Text[i + 1] == '&') ++i;
    }
    return s;
}

// ---- answers ----

std::string PromptListAnswer(const std::vector<std::string>& Parts) {
    // Builds the comma-separated list for a query: the parts 12, an empty one and A1 give 12, a
    // comma and A1 as a quoted literal. Empty parts leave no stray comma, and no parts at all give
    // an empty text.
    std::string answer;
    for (const std::string& part : Parts) {
        if (part.empty()) continue;
        if (!answer.empty()) answer += ",";
        // A code that is not a number goes in as a literal: it comes from the lookup table and
        // may hold a quote.
        answer += IsInt64(part) ? part : DefaultDialect().QuoteString(part);
    }
    return answer;
}

TPoint PickListClientSize(int Entries, int EntryHeight, int PanelHeight, int WidestEntry, const TRect& Monitor) {
    int height = Entries * EntryHeight + PanelHeight + 4;
    // The lower bound is applied first, so on a low monitor half its height wins over 200. With 50
    // entries of 18 and a panel of 40 the sum is 944; a monitor 1080 high cuts it to 540.
    height = std::min(std::max(height, 200), Monitor.Height() / 2);
    int width = std::max(220, WidestEntry + 30);
    // At least 220 wide, but 30 short of the monitor's width even if entries are then cut: a
    // widest entry of 150 gives 180 and so 220.
    width = std::min(width, Monitor.Width() - 30);
    return TPoint{width, height};
}

// ---- TDialogBoxForm ----

TDialogBoxForm::TDialogBoxForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(Tr("DialogBox"));
    auto* layout = new QVBoxLayout(this);
    ClientPanel = new QWidget(this);
    layout->addWidget(ClientPanel, 1);
    ButtonPanel = new QWidget(this);
    ButtonPanel->setMinimumHeight(41);
    layout->addWidget(ButtonPanel);
    // The pair of buttons has a layout inside it but is not itself in a layout of ButtonPanel. It
    // therefore needs adjustSize below for its size and CentreButtons for its place.
    OKCancelPanel = new QWidget(ButtonPanel);
    auto* buttons = new QHBoxLayout(OKCancelPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    OKButton = Button(OKCancelPanel, "OK");
    OKButton->setDefault(true);
    CancelButton = Button(OKCancelPanel, "Cancel");
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    OKCancelPanel->adjustSize();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TDialogBoxForm::CentreButtons() {
    // Must run again whenever ButtonPanel changes size, as no layout moves the pair.
    OKCancelPanel->move((ButtonPanel->width() - OKCancelPanel->width()) / 2,
                        (ButtonPanel->height() - OKCancelPanel->height()) / 2);
}

void TDialogBoxForm::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    CentreButtons();
}

void TDialogBoxForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Centred again before the form is placed, so the buttons are right on first sight.
    CentreButtons();
    PlaceFormAtCursor(this);
}

// ---- AskUserYesNoAll ----

TAskUserDlg::TAskUserDlg(bool ShowNoToAll) {
    setWindowTitle(Tr("Confirm"));
    // The customized hints leave a title bar without a close button, so the user answers with a
    // button or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    MessageBox = new QPlainTextEdit(this);
    MessageBox->setReadOnly(true);
    layout->addWidget(MessageBox);
    auto* row = new QHBoxLayout();
    row->addStretch();
    OKBtn = Button(this, "&Yes");
    OKBtn->setDefault(true);
    NoBtn = Button(this, "&No");
    NoToAllBtn = Button(this, "No to &All");
    row->addWidget(OKBtn);
    row->addWidget(NoBtn);
    // Without it the No button takes its place at the end of the row.
    row->addWidget(NoToAllBtn);
    NoToAllBtn->setVisible(ShowNoToAll);
    layout->addLayout(row);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // UserAnswer is written for Yes alone; the other two buttons are told apart by the result,
        // 2 for No and 3 for "No to All".
        UserAnswer = aYes;
        done(1);
    });
    connect(NoBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(NoToAllBtn, &QPushButton::clicked, this, [this] { done(3); });
}

int AskUserYesNoAll(const std::string& Caption, const std::string& Message, bool ShowNoToAll) {
    TAskUserDlg dlg(ShowNoToAll);
    dlg.setWindowTitle(QStr(Caption));
    dlg.MessageBox->setPlainText(QStr(Message));
    const int result = dlg.exec();
    // Escape ends the dialog with result 0, which is reported as 2, the same as No.
    return result == 1 || result == 3 ? result : 2;
}

// ---- InputFormQuery ----

TInputForm::TInputForm() {
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setWordWrap(true);
    Edit1 = new QLineEdit(this);
    Panel1 = new QWidget(this);
    auto* row = new QHBoxLayout(Panel1);
    row->addStretch();
    QPushButton* ok = new QPushButton("OK", Panel1);
    ok->setDefault(true);
    QPushButton* cancel = new QPushButton("Cancel", Panel1);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addWidget(Panel1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TInputForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The prompt is set after the constructor and may wrap over several lines, so the size is
    // worked out now, and before placing, which needs the final size.
    adjustSize();
    PlaceFormAtCursor(this);
}

bool InputFormQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    // Not translated: the caption and prompt come translated from the caller.
    TInputForm form;
    form.setWindowTitle(QStr(Caption));
    form.Label1->setText(QStr(" " + Prompt));
    form.Edit1->setText(QStr(Value));
    // On Cancel the caller's Value keeps its text.
    if (form.exec() != QDialog::Accepted) return false;
    Value = StdStr(form.Edit1->text());
    return true;
}

// ---- TPromptUserDlg ----

TPromptUserDlg::TPromptUserDlg() : Lookup(std::make_unique<TLookupValues>()) {
    setWindowTitle(Tr("User input required"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    // All the input widgets are created at once and stay for the dialog's life; SetPromptType
    // shows the one that fits. The two buttons get their captions there too.
    MessageBox = new QPlainTextEdit(this);
    MessageBox->setReadOnly(true);
    Edit1 = new QLineEdit(this);
    ComboBox1 = new QComboBox(this);
    CheckListBox1 = new QListWidget(this);
    DateTimePicker1 = new QDateEdit(QDate::currentDate(), this);
    DateTimePicker1->setDisplayFormat("yyyy-MM-dd");
    for (QWidget* w : std::initializer_list<QWidget*>{MessageBox, Edit1, ComboBox1, CheckListBox1, DateTimePicker1})
        layout->addWidget(w);
    auto* row = new QHBoxLayout();
    row->addStretch();
    OKButton = new QPushButton(this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(this);
    row->addWidget(OKButton);
    row->addWidget(CancelButton);
    layout->addLayout(row);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        UserAnswer = aYes;
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Must come last, as it touches the widgets and buttons made above.
    SetPromptType(ptText);
}

// Defined where TLookupValues is a complete type, which the unique_ptr needs in order to delete
// it.
TPromptUserDlg::~TPromptUserDlg() = default;

std::string TPromptUserDlg::Message() const { return StdStr(MessageBox->toPlainText()); }

void TPromptUserDlg::SetMessage(const std::string& Value) { MessageBox->setPlainText(QStr(Value)); }

// Hides the four inputs and shows the one for the type; ptContinue shows none, just the message.
// It does not carry a value over, so set the type first and call SetValue after it.
void TPromptUserDlg::SetPromptType(TPromptType Value) {
    FPromptType = Value;
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, ComboBox1, CheckListBox1, DateTimePicker1})
        w->setVisible(false);
    // Put back on each call, because an earlier ptContinue may have left "Continue" and "Abort" on
    // the buttons.
    OKButton->setText(Tr("OK"));
    CancelButton->setText(Tr("Cancel"));
    QWidget* shown = nullptr;
    switch (Value) {
        case ptContinue:
            OKButton->setText(Tr("Continue"));
            CancelButton->setText(Tr("Abort"));
            break;
        case ptText: shown = Edit1; break;
        case ptDate: shown = DateTimePicker1; break;
        case ptLookup:
        case ptListFromSQL:
            // The same combo box serves the closed list and the list that takes new text, so both
            // branches must set the editable flag.
            ComboBox1->setEditable(false);
            shown = ComboBox1;
            break;
        case ptLookupAdd:
            ComboBox1->setEditable(true);
            shown = ComboBox1;
            break;
        case ptMultiLookup:
        case ptMultiSelectSQL: shown = CheckListBox1; break;
    }
    if (shown) {
        shown->setVisible(true);
        shown->setFocus();
    }
}

void TPromptUserDlg::SetValue(const std::string& Value) {
    // Kept for FillLists: the list types have no entries before the first show, so the selection
    // made below finds nothing until it is repeated there.
    FPendingValue = Value;
    switch (FPromptType) {
        case ptText: Edit1->setText(QStr(Value)); break;
        case ptDate: {
            TDateTime dt = 0;
            // Text that is not an ISO date, or a serial of practically zero, counts as no date and
            // the picker shows today.
            if (TryISOTextToDateTime(Value, dt) && dt > 0.00001) {
                // Day 0 of the date serial is 1899-12-30.
                DateTimePicker1->setDate(QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(dt))));
            } else {
                DateTimePicker1->setDate(QDate::currentDate());
            }
            break;
        }
        case ptLookup:
        // findText gives -1 for a text not in the list, and index -1 clears the selection instead
        // of leaving a wrong entry.
        case ptListFromSQL: ComboBox1->setCurrentIndex(ComboBox1->findText(QStr(Value), Qt::MatchExactly)); break;
        case ptLookupAdd: ComboBox1->setEditText(QStr(Value)); break;
        case ptMultiLookup:
        case ptMultiSelectSQL: {
            // The parts are compared with the displayed texts exactly as split: "a, b" looks for "
            // b" with its blank, and an entry that holds a comma itself cannot match.
            const QStringList parts = QStr(Value).split(',');
            for (int i = 0; i < CheckListBox1->count(); ++i) {
                QListWidgetItem* item = CheckListBox1->item(i);
                item->setCheckState(parts.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
            }
            break;
        }
        case ptContinue: break;
    }
}

// Loads the entries from Lookup into the widget of the current type, applies the waiting value and
// widens the window for the entries. It runs at the first show, so Lookup and the prompt type must
// be set before that.
void TPromptUserDlg::FillLists() {
    TStringList strings;
    Lookup->GetStrings(strings, false);
    const bool multiple = FPromptType == ptMultiLookup || FPromptType == ptMultiSelectSQL;
    QFontMetrics metrics(font());
    int widest = 0, textHeight = 0;
    // Both are emptied, which also wipes the text of an editable combo box; SetValue below puts it
    // back.
    ComboBox1->clear();
    CheckListBox1->clear();
    for (int i = 0; i < strings.Count(); ++i) {
        const QString text = QStr(strings[i]);
        widest = std::max(widest, metrics.horizontalAdvance(text));
        textHeight += metrics.height();
        if (multiple) {
            auto* item = new QListWidgetItem(text, CheckListBox1);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        } else {
            ComboBox1->addItem(text);
        }
    }
    FFilled = true;
    // The value given before the list was filled selects its entries now.
    SetValue(FPendingValue);
    if (strings.Count() == 0) return;
    const TRect screen = CursorMonitor(false);
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QWidget* list = multiple ? static_cast<QWidget*>(CheckListBox1) : static_cast<QWidget*>(ComboBox1);
    // Room for the widest entry and a scroll bar, up to two thirds of the screen.
    const int listWidth = std::min(widest + scroll, screen.Width() * 2 / 3);
    // The window grows by what the list lacks, since the layout passes the added width on to it;
    // it never shrinks here.
    if (list->width() < listWidth) resize(width() + listWidth - list->width(), height());
    if (multiple && CheckListBox1->height() < 4 + textHeight) {
        // Grows for all rows at once, up to half the screen. With 30 rows of 16 the list needs
        // 484; if it has 200, a window of 350 would become 634 and is held to 540 on a screen 1080
        // high.
        const int grow = 4 + textHeight - CheckListBox1->height();
        resize(width(), std::min(height() + grow, screen.Height() / 2));
    }
}

void TPromptUserDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Just the first show fills the lists; a later one keeps the user's checks and selection. It
    // comes before placing because it can change the size.
    if (!FFilled) FillLists();
    PlaceFormAtCursor(this);
}

std::string TPromptUserDlg::EntryAnswer(const std::string& Display) const {
    // Without codes the displayed text is itself the answer. With codes the answer is the entry's
    // LookupValue, and a text that is not found gives an empty string, which PromptListAnswer then
    // leaves out.
    if (!Lookup->HasCodes()) return Display;
    const int index = Lookup->IndexOf(Display);
    return index >= 0 ? Lookup->GetItem(index)->LookupValue : std::string();
}

std::string TPromptUserDlg::Value() const {
    switch (FPromptType) {
        case ptContinue: return "Continue";
        case ptText: return StdStr(Edit1->text());
        case ptDate: {
            const QDate d = DateTimePicker1->date();
            // The inverse of SetValue: 1900-01-01 is two days after day 0 and gives the serial 2.
            return DateToISOText(static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(d)));
        }
        // The typed text is returned as it stands, without a search for a code, since it may be a
        // new entry.
        case ptLookupAdd: return StdStr(ComboBox1->currentText());
        case ptLookup:
        case ptListFromSQL:
            // No selection is an empty answer, and is not looked up.
            return ComboBox1->currentIndex() < 0 ? std::string() : EntryAnswer(StdStr(ComboBox1->currentText()));
        case ptMultiLookup:
        case ptMultiSelectSQL: {
            std::vector<std::string> parts;
            for (int i = 0; i < CheckListBox1->count(); ++i)
                if (CheckListBox1->item(i)->checkState() == Qt::Checked)
                    parts.push_back(EntryAnswer(StdStr(CheckListBox1->item(i)->text())));
            // The checked entries in list order, as codes where the list has them, joined into one
            // query text.
            return PromptListAnswer(parts);
        }
    }
    return {};
}

// ---- TPickListForm ----

TPickListForm::TPickListForm() {
    setWindowTitle(Tr("Select"));
    setWindowFlags(Qt::Tool);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    ListBox = new QListWidget(this);
    // Sorted for those who fill the form themselves; the pick-list handlers turn it off to keep
    // the caller's order.
    ListBox->setSortingEnabled(true);
    ListBox->setToolTip(Tr("Double-click to select"));
    layout->addWidget(ListBox, 1);
    auto* row = new QHBoxLayout();
    OkBtn = Button(this, "Select");
    OkBtn->setDefault(true);
    CancelBtn = Button(this, "Cancel");
    row->addStretch();
    row->addWidget(OkBtn);
    row->addSpacing(8);
    row->addWidget(CancelBtn);
    row->addStretch();
    layout->addLayout(row);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListBox, &QListWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // A double-click with Ctrl held in a multi-selection list can leave the entry unselected,
        // and then it must not accept. click() does nothing while the button is disabled, so the
        // rule in UpdateOk holds here as well.
        if (item->isSelected()) OkBtn->click();
    });
}

void TPickListForm::UpdateOk() {
    // The current entry counts even when it is not selected, which matches the pick-list handlers:
    // they fall back on it when nothing is selected.
    OkBtn->setEnabled(!ListBox->selectedItems().isEmpty() || ListBox->currentItem() != nullptr);
}

void TPickListForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The list is filled after the constructor, perhaps with no selection signal, so the button's
    // state is set here.
    UpdateOk();
    int widest = 0;
    for (int i = 0; i < ListBox->count(); ++i)
        widest = std::max(widest, ListBox->fontMetrics().horizontalAdvance(ListBox->item(i)->text()));
    // An empty list has no row to measure and sizeHintForRow would give -1, so the font height is
    // used.
    const int entryHeight = ListBox->count() ? ListBox->sizeHintForRow(0) : ListBox->fontMetrics().height();
    const int panel = OkBtn->sizeHint().height() + 12;
    const TPoint size = PickListClientSize(ListBox->count(), entryHeight, panel, widest, CursorMonitor(false));
    resize(size.X, size.Y);
    const QPoint cursor = QCursor::pos();
    PlaceFormAt(this, cursor.x(), cursor.y());
}

// ---- duplicates ----

TDupAction& TDupEntQueryForm2::Remembered() {
    // One value shared by all forms of this class until the program ends. dupCancel serves as
    // "nothing remembered", as Store never writes it.
    static TDupAction action = TDupAction::dupCancel;
    return action;
}

TDupEntQueryForm2::TDupEntQueryForm2() {
    setWindowTitle(Tr("Duplicate features"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    layout->addWidget(Label1);
    ReplaceRadio = new QRadioButton(Tr("Replace this feature"), this);
    AppendRadio = new QRadioButton(Tr("Append to this feature"), this);
    ChangeRadio = new QRadioButton(Tr("Change to unique key"), this);
    SkipRadio = new QRadioButton(Tr("Skip feature"), this);
    for (QRadioButton* r : {ReplaceRadio, AppendRadio, ChangeRadio, SkipRadio}) layout->addWidget(r);
    // The choice shown when no earlier one is remembered; showEvent leaves it alone in that case.
    ReplaceRadio->setChecked(true);
    AddDuplicateButtons(this, layout, [this] { Store(); }, [this] { Action = TDupAction::dupCancel; });
}

void TDupEntQueryForm2::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Key and Feature are set by the caller after the constructor, so the text can be put together
    // only now.
    Label1->setText(Tr("The feature ") + "\"" + QStr(Key) + "\"" + Tr(" already exists in feature class ") + "\"" +
                    QStr(Feature) + "\":");
    switch (Remembered()) {
        case TDupAction::dupReplace: ReplaceRadio->setChecked(true); break;
        case TDupAction::dupAppend: AppendRadio->setChecked(true); break;
        case TDupAction::dupUnique: ChangeRadio->setChecked(true); break;
        case TDupAction::dupSkip: SkipRadio->setChecked(true); break;
        default: break;
    }
}

void TDupEntQueryForm2::Store() {
    // The radio buttons share one parent and so exclude each other; with the first three
    // unchecked, Skip is what remains.
    Action = ReplaceRadio->isChecked()  ? TDupAction::dupReplace
             : AppendRadio->isChecked() ? TDupAction::dupAppend
             : ChangeRadio->isChecked() ? TDupAction::dupUnique
                                        : TDupAction::dupSkip;
    // Reached through OK and "&All"; Cancel sets Action alone, so the remembered choice survives
    // it.
    Remembered() = Action;
}

TDupAction& TDupObjectQueryForm::Remembered() {
    // Separate from the memory of TDupEntQueryForm2, so a choice made for features does not preset
    // the one for objects.
    static TDupAction action = TDupAction::dupCancel;
    return action;
}

TDupObjectQueryForm::TDupObjectQueryForm(const std::string& Name) {
    setWindowTitle(Tr("Duplicate objects"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(Tr("An object named ") + "\"" + QStr(Name) + "\"" +
                                 Tr(" already exists at the target. Would you like to:"),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);
    ReplaceRadio = new QRadioButton(Tr("Replace target object;"), this);
    ChangeRadio = new QRadioButton(Tr("Rename source object; or"), this);
    SkipRadio = new QRadioButton(Tr("Skip?"), this);
    for (QRadioButton* r : {ReplaceRadio, ChangeRadio, SkipRadio}) layout->addWidget(r);
    // The name comes with the constructor, so the remembered choice is set here and not at show.
    // This form has no append choice, and whatever is not unique or skip falls to Replace.
    switch (Remembered()) {
        case TDupAction::dupUnique: ChangeRadio->setChecked(true); break;
        case TDupAction::dupSkip: SkipRadio->setChecked(true); break;
        default: ReplaceRadio->setChecked(true); break;
    }
    AddDuplicateButtons(
        this, layout,
        [this] {
            Store();
            // After a plain OK the property was never set, and toBool() of a missing property is
            // false.
            All = property("allPressed").toBool();
        },
        [this] { Action = TDupAction::dupCancel; });
}

void TDupObjectQueryForm::Store() {
    Action = ReplaceRadio->isChecked() ? TDupAction::dupReplace : ChangeRadio->isChecked() ? TDupAction::dupUnique : TDupAction::dupSkip;
    Remembered() = Action;
}

TDupAction AskDuplicateObject(const std::string& Name, TDupAction& Answer) {
    // Answer is the caller's memory over a run of duplicates. It must start as dupAsk; once it
    // holds anything else, that is returned without a dialog.
    if (Answer != TDupAction::dupAsk) return Answer;
    TDupObjectQueryForm form(Name);
    const int result = form.exec();
    // "&All" alone writes Answer. After OK or Cancel it stays dupAsk and the next duplicate is
    // asked about again.
    if (result == 12) {
        Answer = form.Action;
        return form.Action;
    }
    // Escape closes with result 0 and is treated like Cancel, whatever Action holds.
    return result == 1 ? form.Action : TDupAction::dupCancel;
}

TDupAction AskDuplicateFeatureForm(const std::string& Key, const std::string& Feature, TDupAction& Answer) {
    // Follows the same rule as AskDuplicateObject: Answer starts as dupAsk, and only "&All"
    // changes it.
    if (Answer != TDupAction::dupAsk) return Answer;
    TDupEntQueryForm2 form;
    form.Key = Key;
    form.Feature = Feature;
    const int result = form.exec();
    if (result == 12) {
        Answer = form.Action;
        return form.Action;
    }
    return result == 1 ? form.Action : TDupAction::dupCancel;
}

// ---- log-ons ----

TPasswordForm::TPasswordForm() {
    setWindowTitle(Tr("User logon"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* layout = new QFormLayout(this);
    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Edit2->setEchoMode(QLineEdit::Password);
    layout->addRow(Tr("User name:"), Edit1);
    layout->addRow(Tr("Password:"), Edit2);
    auto* row = new QHBoxLayout();
    QPushButton* ok = Button(this, "OK");
    ok->setDefault(true);
    QPushButton* cancel = Button(this, "Cancel");
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addRow(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Blanks around the user name are dropped; those in the password are kept, as they may belong to
// it.
std::string TPasswordForm::User() const { return Trim(StdStr(Edit1->text())); }

std::string TPasswordForm::Password() const { return StdStr(Edit2->text()); }

void InstallUserLogonDialog() {
    NoteInstalled(__func__);
    SetUserLogonHandler([](std::string& User, std::string& Password) {
        TPasswordForm form;
        // Sized before the move, because the centring uses the form's own rectangle.
        form.adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        // On Cancel both strings keep what the caller passed in.
        if (form.exec() != QDialog::Accepted) return false;
        User = form.User();
        Password = form.Password();
        return true;
    });
}

void InstallDbLoginDialog() {
    NoteInstalled(__func__);
    SetDbLoginHandler([](TDbLoginRequest& Request) {
        TDbLoginForm form;
        // The window flags are passed again because setParent with a parent alone would clear them
        // and make the form a child drawn inside the active window. With no active window the form
        // stays without a parent.
        form.setParent(QApplication::activeWindow(), form.windowFlags());
        // Every server entry carries the same database pointer, the one from the request.
        for (const std::string& server : Request.Servers) form.AddServer(server, Request.Database);
        // findText gives -1 for an unknown server; the first entry is then chosen.
        form.ServerEdit->setCurrentIndex(std::max(0, form.ServerEdit->findText(QStr(Request.Server))));
        form.UserEdit->setText(QStr(Request.UserName));
        if (form.exec() != QDialog::Accepted) return false;
        Request.Server = StdStr(form.ServerEdit->currentText());
        Request.UserName = StdStr(form.UserEdit->text());
        Request.Password = StdStr(form.PasswordEdit->text());
        return true;
    });
}

void InstallPromptUserDialog() {
    NoteInstalled(__func__);
    SetPromptUserHandler([](TPromptUserRequest& Request) {
        TPromptUserDlg dlg;
        dlg.SetMessage(Request.Message);
        if (Request.Choices)
            for (int i = 0; i < Request.Choices->Count(); ++i) dlg.Lookup->Add()->Assign(*Request.Choices->GetItem(i));
        // Comes before SetValue, which decides by the prompt type which widget gets the value. The
        // cast needs the request's type numbers to agree with those of TPromptType.
        dlg.SetPromptType(static_cast<TPromptType>(Request.Type));
        if (!Request.Value.empty()) dlg.SetValue(Request.Value);
        if (dlg.exec() != QDialog::Accepted) return false;
        Request.Value = dlg.Value();
        return true;
    });
}

void InstallPickListDialog() {
    NoteInstalled(__func__);
    SetPickListHandler([](const std::string& Caption, const std::vector<std::string>& Lines, int& Index) {
        TPickListForm form;
        form.setWindowTitle(QStr(Caption));
        // Shown in the caller's order; the index answers a line of that order.
        form.ListBox->setSortingEnabled(false);
        for (size_t i = 0; i < Lines.size(); ++i) {
            auto* item = new QListWidgetItem(QStr(Lines[i]), form.ListBox);
            // Each entry carries its position in Lines, and the answer is read from that and not
            // from the row.
            item->setData(Qt::UserRole, static_cast<int>(i));
        }
        // The incoming Index preselects a line and must be used before the reset below; one out of
        // range selects nothing.
        if (Index >= 0 && Index < form.ListBox->count()) form.ListBox->setCurrentRow(Index);
        // Reset before the dialog runs, so a cancelled or empty choice leaves -1 and not the old
        // line.
        Index = -1;
        if (form.exec() != QDialog::Accepted || !form.ListBox->currentItem()) return false;
        Index = form.ListBox->currentItem()->data(Qt::UserRole).toInt();
        return true;
    });
    SetMultiPickListHandler([](const std::string& Caption, const std::vector<std::string>& Lines,
                               std::vector<int>& Indexes) {
        TPickListForm form;
        form.setWindowTitle(QStr(Caption));
        form.ListBox->setSortingEnabled(false);
        // Several lines can be picked with Ctrl and Shift, so the answer is read from the
        // selection and not from the current entry.
        form.ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (size_t i = 0; i < Lines.size(); ++i) {
            auto* item = new QListWidgetItem(QStr(Lines[i]), form.ListBox);
            item->setData(Qt::UserRole, static_cast<int>(i));
        }
        // Indexes carries the answer out and does not preselect anything; after Cancel it is
        // empty.
        Indexes.clear();
        if (form.exec() != QDialog::Accepted) return false;
        // Walks the rows from the top, so the indexes come back in ascending order whatever the
        // order of the clicks.
        for (int row = 0; row < form.ListBox->count(); ++row)
            if (form.ListBox->item(row)->isSelected()) Indexes.push_back(form.ListBox->item(row)->data(Qt::UserRole).toInt());
        if (Indexes.empty() && form.ListBox->currentItem())
            Indexes.push_back(form.ListBox->currentItem()->data(Qt::UserRole).toInt());
        // Accepting with neither a selection nor a current entry is reported like Cancel.
        return !Indexes.empty();
    });
}

TDbLoginForm::TDbLoginForm() {
    setWindowTitle(Tr("Login"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* layout = new QFormLayout(this);
    ServerEdit = new QComboBox(this);
    ServerEdit->setEditable(false);
    UserEdit = new QLineEdit(this);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    MaskCheck = new QCheckBox(Tr("Mask password"), this);
    MaskCheck->setChecked(true);
    layout->addRow(Tr("Connection:"), ServerEdit);
    layout->addRow(Tr("User name:"), UserEdit);
    layout->addRow(Tr("Password:"), PasswordEdit);
    layout->addRow(MaskCheck);
    auto* row = new QHBoxLayout();
    QPushButton* login = Button(this, "Login");
    login->setDefault(true);
    QPushButton* cancel = Button(this, "Cancel");
    row->addStretch();
    row->addWidget(login);
    row->addWidget(cancel);
    layout->addRow(row);
    connect(login, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(MaskCheck, &QCheckBox::toggled, this, [this](bool on) {
        PasswordEdit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    });
    // Also fires when the first server is added to the empty box, so the other fields must exist
    // by then.
    connect(ServerEdit, &QComboBox::currentIndexChanged, this, [this] { ServerChanged(); });
}

void TDbLoginForm::AddServer(const std::string& Text, TMapDatabase* Database) {
    // The pointer is stored as plain item data and not owned; the database must outlive the form.
    ServerEdit->addItem(QStr(Text), QVariant::fromValue(static_cast<void*>(Database)));
}

TMapDatabase* TDbLoginForm::GetSelDb() const {
    const int i = ServerEdit->currentIndex();
    return i < 0 ? nullptr : static_cast<TMapDatabase*>(ServerEdit->itemData(i).value<void*>());
}

void TDbLoginForm::ServerChanged() {
    TMapDatabase* db = GetSelDb();
    // An entry without a database leaves the fields and their enabled state as they are.
    if (!db) return;
    UserEdit->setText(QStr(db->UserName()));
    if (db->LoginPrompt()) PasswordEdit->setText(QStr(db->Password()));
    // A server whose password is not saved asks for one whether or not LoginPrompt is set.
    for (QWidget* w : std::initializer_list<QWidget*>{UserEdit, PasswordEdit, MaskCheck})
        w->setEnabled(db->NeedsLogon());
    FocusFirstEmpty();
}

void TDbLoginForm::FocusFirstEmpty() {
    // Puts the cursor where typing is needed: the user name if empty, otherwise the password.
    // Disabled fields are passed over, and with nothing to fill in the focus stays where it is.
    if (UserEdit->isEnabled() && UserEdit->text().isEmpty())
        UserEdit->setFocus();
    else if (PasswordEdit->isEnabled() && PasswordEdit->text().isEmpty())
        PasswordEdit->setFocus();
}

void TDbLoginForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    int widest = 0;
    for (int i = 0; i < ServerEdit->count(); ++i)
        widest = std::max(widest, ServerEdit->fontMetrics().horizontalAdvance(ServerEdit->itemText(i) + " "));
    // Widens the drop-down list alone, so long connection names can be read without a wider form.
    ServerEdit->view()->setMinimumWidth(std::max(widest + 16, ServerEdit->width()));
    ServerChanged();
    // ServerChanged returns early for an entry without a database, so the focus is set here for
    // that case.
    FocusFirstEmpty();
    // Centred on the window of the parent; without a parent the place is left to the system.
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
        move(main->geometry().center() - rect().center());
}

TRecordConflictsForm::TRecordConflictsForm() {
    setWindowTitle(Tr("Record conflicts"));
    auto* layout = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox(Tr("Index fields:"), this);
    // Given its parent, the layout installs itself on the box; SetConflicts later fetches it
    // through layout() and relies on its being a grid.
    new QGridLayout(GroupBox1);
    GroupBox2 = new QGroupBox(Tr("Select values:"), this);
    auto* valuesLayout = new QVBoxLayout(GroupBox2);
    // Many differing columns scroll inside the box instead of growing the window off the screen.
    auto* scroll = new QScrollArea(GroupBox2);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* values = new QWidget(scroll);
    // The layout must be there before setWidget, as a scroll area needs it to size its content.
    new QGridLayout(values);
    scroll->setWidget(values);
    // The rows sit on the box itself, not on a panel of their own.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the automatic background on.
    values->setAutoFillBackground(false);
    valuesLayout->addWidget(scroll);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2, 1);
    auto* buttons = new QHBoxLayout;
    OKButton = Button(this, "OK");
    OKButton->setDefault(true);
    CancelButton = Button(this, "Cancel");
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills both boxes with one table of keys and one of differing values. Call it once per form:
// cells are added and the earlier ones are not removed, so a second call would lay new cells over
// the old.
void TRecordConflictsForm::SetConflicts(const TRecordConflicts& Conflicts) {
    auto* index = static_cast<QGridLayout*>(GroupBox1->layout());
    const auto heading = [](const QString& Text) {
        auto* label = new QLabel(Text);
        label->setStyleSheet("font-weight: bold");
        return label;
    };
    const QString key1 = Tr("Key") + " " + QStr(Conflicts.Key1), key2 = Tr("Key") + " " + QStr(Conflicts.Key2);
    const QString headings[] = {Tr("Column"), key1, key2, Tr("New key")};
    for (int c = 0; c < 4; ++c) index->addWidget(heading(headings[c]), 0, c);
    const std::string cells[] = {Conflicts.KeyField, Conflicts.Key1, Conflicts.Key2, Conflicts.NewKey};
    // The labels are made without a parent; adding them to the grid gives them to the box, which
    // deletes them.
    for (int c = 0; c < 4; ++c) index->addWidget(new QLabel(QStr(cells[c])), 1, c);

    auto* scroll = GroupBox2->findChild<QScrollArea*>();
    auto* values = static_cast<QGridLayout*>(scroll->widget()->layout());
    values->addWidget(heading(Tr("Column")), 0, 0);
    values->addWidget(heading(key1), 0, 1);
    values->addWidget(heading(key2), 0, 2);
    // A long text shows its start; the whole value is the button's tip.
    const auto valueButton = [this](const std::string& Value) {
        auto* button = new QRadioButton;
        const QString text = QStr(Value);
        // Shortened first and escaped after, so the width is measured on the text as shown and a
        // doubled ampersand is not cut in half.
        button->setText(QStr(EscapeAmpersands(StdStr(fontMetrics().elidedText(text, Qt::ElideRight, 300)))));
        button->setToolTip(text);
        return button;
    };
    // Pair i belongs to Conflicts.Fields[i]; GetChoices depends on that order.
    ValueButtons.clear();
    int row = 1;
    for (const TRecordConflict& field : Conflicts.Fields) {
        auto* first = valueButton(field.Value1);
        auto* second = valueButton(field.Value2);
        // Radio buttons with the same parent exclude each other, so without a group per row only
        // one value in the whole table could be chosen.
        auto* group = new QButtonGroup(this);
        group->addButton(first);
        group->addButton(second);
        (field.Choice == 1 ? second : first)->setChecked(true);
        values->addWidget(new QLabel(QStr(field.FieldName)), row, 0);
        values->addWidget(first, row, 1);
        values->addWidget(second, row, 2);
        ValueButtons.emplace_back(first, second);
        ++row;
    }
    // The empty row after the last one takes the spare height and keeps the values together at the
    // top.
    values->setRowStretch(row, 1);
    values->setColumnStretch(1, 1);
    values->setColumnStretch(2, 1);
    // Few rows show without scrolling; beyond a height of 400 the rest is scrolled.
    scroll->setMinimumHeight(std::min(values->sizeHint().height(), 400));
    // Room for the vertical scroll bar is included, so its appearing does not force sideways
    // scrolling as well.
    scroll->setMinimumWidth(values->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
}

void TRecordConflictsForm::GetChoices(TRecordConflicts& Conflicts) const {
    // Conflicts must be the list given to SetConflicts, in the same order. The second test keeps
    // the index in range if the form was not filled.
    for (size_t i = 0; i < Conflicts.Fields.size() && i < ValueButtons.size(); ++i)
        Conflicts.Fields[i].Choice = ValueButtons[i].second->isChecked() ? 1 : 0;
}

bool AskRecordConflictsForm(TRecordConflicts& Conflicts) {
    TRecordConflictsForm form;
    form.setParent(QApplication::activeWindow(), form.windowFlags());
    form.SetConflicts(Conflicts);
    // On Cancel the choices in Conflicts stay as the caller set them.
    if (form.exec() != QDialog::Accepted) return false;
    form.GetChoices(Conflicts);
    return true;
}

// ---- wheel ----

TWheelInterceptor& TWheelInterceptor::Instance() {
    // Made at the first call, which must come after the application object exists, as the filter
    // is installed on it. The application owns the object and deletes it, so the function must not
    // be called after that.
    static TWheelInterceptor* instance = [] {
        auto* i = new TWheelInterceptor();
        i->setParent(qApp);
        qApp->installEventFilter(i);
        return i;
    }();
    return *instance;
}

bool TWheelInterceptor::eventFilter(QObject* Watched, QEvent* Event) {
    // FRouting is true while the copy below is under way. sendEvent passes through this same
    // filter, and without the test the copy could be routed again.
    if (FRouting || Event->type() != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(Watched);
    if (!widget) return false;
    auto* wheel = static_cast<QWheelEvent*>(Event);
    const QPoint global = wheel->globalPosition().toPoint();
    // A widget that has grabbed the mouse, such as an open popup, gets the wheel even when the
    // mouse is over something else.
    QWidget* target = QWidget::mouseGrabber();
    if (!target) target = QApplication::widgetAt(global);
    // The event is left alone when it is already at the target or at one of its parents. Qt offers
    // a wheel event that the target ignored to the parents in turn, and taking it there would send
    // it back to the target.
    if (!target || target == widget || widget->isAncestorOf(target)) return false;
    // The event goes to the target (and up its parents) once, and nowhere else.
    FRouting = true;
    // The local position is worked out anew for the target; the remaining values are those of the
    // original event.
    QWheelEvent copy(target->mapFromGlobal(global).toPointF(), wheel->globalPosition(), wheel->pixelDelta(),
                     wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                     wheel->source());
    QApplication::sendEvent(target, &copy);
    FRouting = false;
    // The original stops here even if the target ignored the copy, so one turn of the wheel does
    // not scroll two widgets.
    return true;
}

}  // namespace tarvik
