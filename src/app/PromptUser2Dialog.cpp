/*
 * Runs a modal form of input fields on top of a TPromptUser2Logic, which holds the fields, the
 * buttons and the outcome of a click. The dialog makes one panel per field, nested for groups, and
 * stacks the visible ones in a scroll area. A panel paints its field itself and lays a real edit
 * box over the text only while it is in use. Typing, list picks and calendar picks reach the field
 * and then the dialog's FieldChanged, which passes the change to the logic and lays the form out
 * again. DoPaint also does the measuring, so layout and painting cannot disagree.
 */
#include "app/PromptUser2Dialog.h"

#include "app/DropdownForms.h"
#include "app/Main.h"
#include "data/LookupLists.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/ProjectDbServices.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace promptdialog_detail {

const QColor KNavy(0, 0, 128);

QFont SmallFont(const QFont& font) {
    QFont small = font;
    // Two points smaller but not below 4: 9 gives 7, 5 gives 4. A font sized in pixels reports -1
    // points and also ends at 4.
    small.setPointSizeF(std::max(4.0, font.pointSizeF() - 2));
    return small;
}

int64_t NowMs() { return int64_t(MillisecondsSince(0)); }

QDate ToQDate(TDateTime date) {
    int y, m, d;
    DecodeDate(date, y, m, d);
    return QDate(y, m, d);
}

}  // namespace promptdialog_detail

using namespace promptdialog_detail;

// ---------------------------------------------------------------------------------------------
// TPopupMonthCalendar

TPopupMonthCalendar::TPopupMonthCalendar(QWidget* parent) : QCalendarWidget(parent) {
    setGridVisible(false);
    // A mouse click arrives through clicked, the Enter key through activated; both count as a
    // choice.
    connect(this, &QCalendarWidget::clicked, this, [this](const QDate& date) {
        if (OnNotify) OnNotify(date);
    });
    connect(this, &QCalendarWidget::activated, this, [this](const QDate& date) {
        if (OnNotify) OnNotify(date);
    });
}

// ---------------------------------------------------------------------------------------------
// TFieldPanel

TFieldPanel::TFieldPanel(TPromptUser2Dlg* dialog, TPromptField* field, QWidget* parent)
    : QWidget(parent), FDialog(dialog), FField(field) {
    // Panels that hold no data, such as headings, are passed over by Tab and by clicks.
    setFocusPolicy(field->IsDataField() ? Qt::StrongFocus : Qt::NoFocus);
    // Moves must arrive with no button pressed too, for the hover look.
    setMouseTracking(true);
    setAutoFillBackground(false);
    field->OnRepaint = [this] { update(); };
}

TFieldPanel::~TFieldPanel() {
    // The field outlives its panel, so it must not keep a callback into it. This also means that
    // the logic with its fields has to live longer than the dialog.
    FField->OnRepaint = nullptr;
    // The pop-up can still be there when this destructor ends, and must then not call back into a
    // panel that is gone.
    if (FPopupForm) FPopupForm->OnCloseUp = {};
}

// A read-only field is never active. FChildFocused remembers the last answer of FocusInside taken
// at a focus change.
bool TFieldPanel::IsActive() const { return !FField->FReadOnly && (hasFocus() || FChildFocused || FocusInside()); }

// The focus counts as inside when it is on the panel, its edit box or anything in its pop-up, so
// moving into the list does not end the editing.
bool TFieldPanel::FocusInside() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    if (focus == this || (FEdit && focus == FEdit)) return true;
    return FPopupForm && FPopupForm->isAncestorOf(focus);
}

// Works down the panel from top to bottom, adding each part's height to y, and at the end makes
// that sum the panel's height. With calcOnly there is no painter and only the rectangles, the
// height and the edit box are brought up to date. The rectangles are kept in fields because mouse
// handling and the drop-down position use them afterwards.
void TFieldPanel::DoPaint(int mouseX, int mouseY, bool calcOnly) {
    TPromptField& f = *FField;
    const QFont font = this->font();
    const QFont small = SmallFont(font);
    const QFontMetrics fm(font), sm(small);
    const int w = width();
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> owned;
    if (!calcOnly) {
        owned = std::make_unique<QPainter>(this);
        painter = owned.get();
    }
    // Negative coordinates stand for a mouse that is not over the panel.
    const bool hovered = mouseX >= 0 && mouseY >= 0 && rect().contains(mouseX, mouseY);
    switch (f.FFieldType) {
        case TPromptField::ftGroup: {
            // The group's height is given by its fields (the dialog's layout).
            if (!painter) return;
            // The top line is lowered to leave room for half of the label's height above it. With
            // a label and a height of 100 the frame starts at 6 and is 100 - 6 - 5 = 89 high.
            const int top = f.FLabel.empty() ? 4 : 6;
            painter->setPen(Qt::black);
            painter->drawRect(0, top, w - 1, height() - top - 5);
            if (!f.FLabel.empty()) {
                painter->setFont(small);
                const QString text = QStr(f.FLabel + ":");
                const QRect r(4, top - sm.height() / 2, sm.horizontalAdvance(text) + 4, sm.height());
                // Clears the frame line behind the label, which sits centred on it.
                painter->fillRect(r, palette().window());
                painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
            }
            return;
        }
        case TPromptField::ftHeading: {
            QFont bold = font;
            bold.setBold(true);
            bold.setUnderline(true);
            bold.setPointSizeF(font.pointSizeF() + 1);
            const int h = QFontMetrics(bold).height();
            // Changed only when it differs, as this also runs while painting and a new height
            // leads to another layout and paint.
            if (height() != h) setFixedHeight(h);
            if (painter) {
                painter->setFont(bold);
                painter->drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter, QStr(f.FLabel));
            }
            return;
        }
        case TPromptField::ftDivider: {
            if (height() != 14) setFixedHeight(14);
            if (!painter) return;
            QFont bold = SmallFont(font);
            bold.setBold(true);
            const QString label = QStr(f.FLabel);
            const int labelWidth = label.isEmpty() ? 0 : QFontMetrics(bold).horizontalAdvance(label);
            // Dashes are 8 wide and start every 12 pixels; those that would touch the label are
            // left out. A label 30 wide takes the gap from 12 to 46, so the dashes at 12, 24 and
            // 36 are dropped and those at 0 and 48 stay.
            const int gapFrom = 12, gapTo = labelWidth ? 12 + labelWidth + 4 : 12;
            for (int x = 0; x < w; x += 12) {
                if (labelWidth && x + 8 > gapFrom && x < gapTo) continue;
                painter->fillRect(x, 8, 8, 2, Qt::gray);
            }
            if (labelWidth) {
                painter->setFont(bold);
                painter->setPen(Qt::black);
                painter->drawText(QRect(12, 0, labelWidth + 2, 14), Qt::AlignLeft | Qt::AlignVCenter, label);
            }
            return;
        }
        default: break;
    }

    const bool active = IsActive();
    // The leading space is counted in text lines: 0.5 with a font 16 high adds 8 pixels.
    int y = int(std::lround(f.FLeadingSpace * fm.height())) + sm.height() / 2;
    // The label line, or room for it: an empty field shows its label as a placeholder.
    const bool labelLine = !f.FLabel.empty() && (f.FReadOnly || !f.FText.empty() || active);
    // The room is taken whether or not the label is drawn, so the text does not jump when the
    // label appears.
    FLabelRect = QRect(0, y, w, sm.height());
    if (painter && labelLine) {
        painter->setFont(small);
        painter->setPen(active ? KNavy : QColor(Qt::black));
        painter->drawText(FLabelRect, Qt::AlignLeft | Qt::AlignVCenter, QStr(f.FLabel + ":"));
    }
    y += sm.height();
    const int indent = sm.height() / 2;
    QFont bold = font;
    bold.setBold(true);
    int textHeight = fm.height();
    // Measured in bold, the font in which an editable text is painted, and wrapped to the width
    // without the indent. An empty multi-line field keeps the height of one line.
    if (f.FMultiLine && !f.FText.empty())
        textHeight = QFontMetrics(bold)
                         .boundingRect(QRect(0, 0, std::max(1, w - indent), 10000), Qt::TextWordWrap, QStr(f.FText))
                         .height();
    // The button is a square as high as the text, and takes its width from the text's right side.
    const int button = f.HasButton() ? textHeight : 0;
    FTextRect = QRect(indent, y, std::max(0, w - indent - button), textHeight);
    FButtonRect = button ? QRect(w - button, y, button, textHeight) : QRect();
    y += textHeight;
    // A required field that is still empty gets the red line even before anything was validated.
    const bool failed = f.FValidationFailed != 0 || (f.FRequired && f.FText.empty());
    const int thickness = hovered || active ? 2 : 1;
    if (!f.FReadOnly) {
        if (painter) {
            const QColor colour = failed ? QColor(Qt::red) : active ? KNavy : QColor(Qt::black);
            painter->fillRect(QRect(indent, y, w - indent, thickness), colour);
        }
        // Always 2, whatever the thickness, so hovering does not change the panel's height.
        y += 2;
    }
    // One message at most is shown: a validation message comes first, then the hint, then the text
    // for a missing required value. A required empty field with a hint therefore shows the hint in
    // gray, though its line is red.
    std::string message = f.ValidationMessage();
    QColor messageColour = Qt::red;
    if (message.empty() && !f.FHint.empty()) {
        message = f.FHint;
        messageColour = Qt::gray;
    } else if (message.empty() && f.FRequired && f.FText.empty()) {
        message = f.FRequiredString;
    }
    if (!message.empty()) {
        if (painter) {
            painter->setFont(small);
            painter->setPen(messageColour);
            painter->drawText(QRect(indent, y, w - indent, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              QStr(message));
        }
        y += sm.height();
    }
    const int height = y + 1;
    if (this->height() != height) setFixedHeight(height);

    // Runs in a calcOnly pass too, which is how focusInEvent gets its edit box without waiting for
    // a paint. The box is placed again on each pass because FTextRect moves with the label, the
    // text and the width.
    if (active && f.IsEditable() && FTextRect.width() >= 1) {
        MakeEditBox();
        QRect r = FTextRect;
        if (f.FMultiLine) r.adjust(-3, 0, 0, 0);
        FEdit->setGeometry(r);
    }
    if (!painter) return;
    if (f.HasButton()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(hovered && FButtonRect.contains(mouseX, mouseY) ? palette().midlight() : palette().button());
        painter->drawRect(FButtonRect.adjusted(1, 1, -1, -1));
        painter->setPen(Qt::black);
        painter->setFont(font);
        painter->drawText(FButtonRect, Qt::AlignCenter, f.FFieldType == TPromptField::ftDate ? QStringLiteral("▦")
                                                                                            : QStringLiteral("▾"));
    }
    // The edit box covers the text area and shows the text itself.
    if (FEdit) return;
    if (f.FText.empty() && !f.FReadOnly) {
        painter->setFont(font);
        painter->setPen(Qt::gray);
        painter->drawText(FTextRect, Qt::AlignLeft | Qt::AlignVCenter, QStr(f.FLabel));
    } else if (f.FReadOnly) {
        painter->setFont(font);
        painter->setPen(palette().color(QPalette::WindowText));
        painter->drawText(FTextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, QStr(f.FText));
    } else {
        painter->fillRect(FTextRect, Qt::white);
        painter->setFont(bold);
        painter->setPen(Qt::black);
        painter->drawText(FTextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, QStr(f.FText));
    }
}

void TFieldPanel::paintEvent(QPaintEvent*) { DoPaint(FMouse.x(), FMouse.y(), false); }

// Makes the edit box once and keeps it until ReleaseEditBox: a memo for multi-line fields,
// otherwise a single line. EditText and SetEditText tell the two apart by their class.
void TFieldPanel::MakeEditBox() {
    if (FEdit) return;
    QFont bold = font();
    bold.setBold(true);
    if (FField->FMultiLine) {
        auto* memo = new QPlainTextEdit(this);
        memo->setFrameShape(QFrame::NoFrame);
        connect(memo, &QPlainTextEdit::textChanged, this, [this] { EditChange(); });
        FEdit = memo;
    } else {
        auto* edit = new QLineEdit(this);
        edit->setFrame(false);
        connect(edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
        FEdit = edit;
    }
    FEdit->setFont(bold);
    {
        // The field already holds this text: nothing changed.
        const QSignalBlocker quiet(FEdit);
        SetEditText(QStr(FField->FText), false);
    }
    FEdit->setObjectName(QStringLiteral("FieldEdit"));
    FEdit->installEventFilter(this);
    FEdit->show();
    // A pop-up made earlier would otherwise keep pointing at no edit box or at a former one.
    if (FPopupForm) FPopupForm->KeyTarget = FEdit;
}

void TFieldPanel::ReleaseEditBox() {
    if (!FEdit) return;
    QWidget* edit = FEdit;
    // Cleared, and the filter removed, before hide(): hiding a focused widget moves the focus, and
    // those events must no longer find an edit box here.
    FEdit = nullptr;
    edit->removeEventFilter(this);
    edit->hide();
    // Its own event handling may still be running.
    edit->deleteLater();
    update();
}

QString TFieldPanel::EditText() const {
    if (auto* edit = qobject_cast<QLineEdit*>(FEdit)) return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(FEdit)) return memo->toPlainText();
    return QString();
}

// Puts text in on behalf of the program or a list pick. The change signal runs EditChange before
// setText returns, so the flag tells it where the text came from and is down again for the user's
// next key. Without an edit box nothing happens.
void TFieldPanel::SetEditText(const QString& text, bool fromList) {
    if (!FEdit) return;
    bool& flag = fromList ? FListEditChange : FAppEditChange;
    flag = true;
    if (auto* edit = qobject_cast<QLineEdit*>(FEdit)) edit->setText(text);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(FEdit)) memo->setPlainText(text);
    flag = false;
}

// Takes every change of the edit box's text to the field. Typed text is passed on to the dialog;
// text set by the program is stored without telling it. A list pick is not reported here, since
// AfterPick does that, but a calendar pick is, because CalendarSelected relies on this method for
// it.
void TFieldPanel::EditChange() {
    TPromptField& f = *FField;
    const std::string text = EditText().toStdString();
    const bool byUser = !FAppEditChange && !FListEditChange;
    bool runChanged = !FAppEditChange;
    if (f.FFieldType == TPromptField::ftLookup) {
        // Only typing opens a closed pop-up. Text from the program or from a pick must not, or the
        // list would open again after a choice.
        if (FPopupForm && !FPopupForm->DroppedDown() && byUser) FPopupForm->Dropdown();
        const bool listOpen = FPopupForm && FPopupForm->DroppedDown() && FListBox;
        const TPromptField::TLookupTyping typing = f.LookupTyped(text, listOpen, byUser);
        if (listOpen) FListBox->setCurrentRow(typing.Selected);
        if (typing.Completed) {
            auto* edit = qobject_cast<QLineEdit*>(FEdit);
            // Everything after the typed part is selected, so the next key replaces it. If "Ber"
            // is completed to "Berlin", the selection starts at 3 and is 3 long. Setting the text
            // comes back into EditChange as a program change, so the dialog is still told only
            // once, below.
            const int typed = int(QString::fromStdString(Trim(text)).size());
            SetEditText(QStr(typing.CompletedText), false);
            if (edit) edit->setSelection(typed, int(QStr(typing.CompletedText).size()) - typed);
        }
        // A pick from the list already told the dialog.
        if (FListEditChange) runChanged = false;
    } else if (f.FFieldType == TPromptField::ftDate) {
        if (FPopupForm && !FPopupForm->DroppedDown() && byUser) DropDownCalendar(true);
        // The second argument is true for text set by the program, false when the dialog is to be
        // told.
        f.EditChanged(text, !runChanged);
        TDateTime date = 0;
        // The calendar follows the typing once the value reads as a date; a half-typed one leaves
        // its selection alone.
        if (FCalendar && FPopupForm && FPopupForm->DroppedDown() && TryISOTextToDateTime(f.FValue, date))
            FCalendar->setSelectedDate(ToQDate(date));
    } else {
        f.EditChanged(text, !runChanged);
    }
    if (runChanged) {
        f.EnterParam();
        FDialog->FieldChanged(this);
    }
    update();
}

// Sees each key before the edit box does. True means that the key is used up and the edit box
// never gets it.
bool TFieldPanel::EditKey(QKeyEvent* key) {
    TPromptField& f = *FField;
    auto* edit = qobject_cast<QLineEdit*>(FEdit);
    // Only for a lookup that allows no new values, where typing completes the text. Plain
    // Backspace would delete just the selected tail and leave "Ber", which could be completed to
    // "Berlin" again.
    if (key->key() == Qt::Key_Backspace && edit && f.FFieldType == TPromptField::ftLookup && f.FLookupValues &&
        !f.FLookupAllowAdd && edit->hasSelectedText()) {
        const int start = edit->selectionStart();
        // The selection must reach the end of the text, as a completed tail does, and something
        // must stand before it. "Berlin" with "lin" selected has 3 + 3 = 6 and becomes "Be".
        if (start + edit->selectedText().size() == edit->text().size() && start > 0) {
            // The completed tail and the character typed before it go together.
            SetEditText(edit->text().left(start - 1), false);
            FAppEditChange = false;
            // SetEditText counts as a program change and does not inform the dialog, so the steps
            // that follow a typed change are done here.
            f.LookupTyped(EditText().toStdString(), false, false);
            f.EnterParam();
            FDialog->FieldChanged(this);
            update();
            return true;
        }
    }
    // With the pop-up open, the arrows move the focus into its pick list or calendar, if it has
    // one, and a closed pop-up is opened. Without a pop-up the edit box handles the key.
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        if (FPopupForm && FPopupForm->DroppedDown()) {
            if (FListBox) FListBox->setFocus();
            else if (FCalendar) FCalendar->setFocus();
            return true;
        }
        if (FPopupForm) {
            FPopupForm->Dropdown();
            return true;
        }
        return false;
    }
    if (edit && !key->text().isEmpty()) {
        const char32_t ch = key->text().toUcs4().value(0);
        // A typed character replaces the selection, so it lands at the selection's start.
        const int position = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        // Keys without text, such as Home, never get here. Backspace and other keys that carry a
        // control character do, so AcceptsKey has to let those through.
        if (!f.AcceptsKey(ch, edit->text().toStdString(), position)) return true;
    }
    return false;
}

// Ends the editing once the focus has left. A lookup that allows no new values is first resolved
// from what was typed. If the focus went into the pop-up, the edit box stays, since a pick is
// written back through it.
void TFieldPanel::EditExit() {
    TPromptField& f = *FField;
    if (f.FFieldType == TPromptField::ftLookup && !f.FLookupAllowAdd) f.ResolveLookupText();
    QWidget* focus = QApplication::focusWidget();
    const bool intoDropDown = FPopupForm && focus && FPopupForm->isAncestorOf(focus);
    if (intoDropDown) return;
    ReleaseEditBox();
    // With the focus back on the panel itself the pop-up may stay open.
    if (FPopupForm && focus != this) FPopupForm->CloseUp();
}

bool TFieldPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdit) {
        switch (event->type()) {
            case QEvent::KeyPress:
                if (EditKey(static_cast<QKeyEvent*>(event))) return true;
                break;
            case QEvent::MouseButtonPress:
                // Both do nothing but adjust the size when the pop-up is already open, so further
                // clicks into the text are harmless to it.
                if (FField->FFieldType == TPromptField::ftLookup) DropDownList();
                else if (FField->FFieldType == TPromptField::ftDate) DropDownCalendar(true);
                break;
            case QEvent::FocusOut: {
                // The check is put off to the event loop, when the focus has settled, so a move
                // between edit box, panel and pop-up does not end the editing. The timer is bound
                // to the panel and is dropped with it.
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // A pop-up opening takes the keyboard without the user leaving the field.
                if (reason != Qt::PopupFocusReason) QTimer::singleShot(0, this, [this] {
                        if (!FocusInside()) EditExit();
                        FChildFocused = FocusInside();
                        update();
                    });
                break;
            }
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFieldPanel::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    TPromptField& f = *FField;
    if (!f.IsEditable() || f.FReadOnly) {
        update();
        return;
    }
    // The panel has the focus now and so counts as active: this pass makes and places the edit
    // box, which can then take the focus. The pop-up opens last, as it is placed by the rectangles
    // computed here.
    DoPaint(-1, -1, true);
    if (FEdit) FEdit->setFocus();
    if (f.FFieldType == TPromptField::ftLookup) DropDownList();
    else if (f.FFieldType == TPromptField::ftDate) DropDownCalendar(true);
    update();
}

void TFieldPanel::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    QWidget* focus = QApplication::focusWidget();
    // focusInEvent hands the focus straight to the edit box, and that must not remove the box just
    // made.
    if (!(FEdit && focus == FEdit)) {
        const bool inside = FocusInside();
        if (!inside) ReleaseEditBox();
    }
    FChildFocused = FocusInside();
    update();
}

void TFieldPanel::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (FField->FFieldType == TPromptField::ftBoolean && !FField->FReadOnly) {
        // No editor: a click turns the value between "1" and "0".
        FField->EditChanged(FField->FValue == "1" ? "0" : "1", false);
        FDialog->FieldChanged(this);
    }
    // Taking the focus already opens the pop-up of a lookup or date field. The button test below
    // then finds it open and must not close it again.
    if (!hasFocus() && !FocusInside()) setFocus(Qt::MouseFocusReason);
    // If the pop-up opened at 5000 ms, a click at 5200 leaves it open and one at 6500 closes it.
    if (FField->HasButton() && FButtonRect.contains(p)) {
        if (!FPopupForm || !FPopupForm->DroppedDown()) {
            if (FField->FFieldType == TPromptField::ftLookup) DropDownList();
            else DropDownCalendar(false);
        } else if (NowMs() - FDropDownTime > 1000) {
            // A click within a second of opening is the same click that opened it.
            FPopupForm->CloseUp();
        }
    }
    update();
}

void TFieldPanel::keyPressEvent(QKeyEvent* event) {
    if (FField->FFieldType == TPromptField::ftBoolean && !FField->FReadOnly && event->key() == Qt::Key_Space) {
        // Any value other than "1", an empty one included, becomes "1".
        FField->EditChanged(FField->FValue == "1" ? "0" : "1", false);
        FDialog->FieldChanged(this);
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFieldPanel::mouseMoveEvent(QMouseEvent* event) {
    // paintEvent reads this position to draw the hover look of the line and the button.
    FMouse = event->position().toPoint();
    update();
}

void TFieldPanel::leaveEvent(QEvent*) {
    FMouse = QPoint(-1, -1);
    update();
}

// The text area together with the button, in screen coordinates. QRect's right and bottom are the
// last pixels inside, which is why callers add 1 to get the edge.
QRect TFieldPanel::DropRect() const {
    const QPoint topLeft = mapToGlobal(FTextRect.topLeft());
    const QPoint bottomRight = mapToGlobal((FButtonRect.isNull() ? FTextRect : FButtonRect).bottomRight());
    return QRect(topLeft, bottomRight);
}

// Opens the value list below the text. The pop-up is built when there is none and lives until
// DropDownClosed; its rows are filled anew for each opening, so they match the values at that
// moment.
void TFieldPanel::DropDownList() {
    TPromptField& f = *FField;
    if (!FPopupForm) {
        FPopupForm = new TDropdownForm(this);
        FPopupForm->setFont(font());
        FPopupForm->OnCloseUp = TNotifyEvent(this, &TFieldPanel::DropDownClosed);
        auto* layout = new QVBoxLayout(FPopupForm);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* list = new QListWidget(FPopupForm);
        list->setFrameShape(QFrame::Box);
        list->setLineWidth(1);
        layout->addWidget(list);
        // An array field gets check boxes and its list stays open while they are ticked. Otherwise
        // one click or Enter picks a row and closes the list.
        if (f.FArray) {
            FCheckListBox = list;
            connect(list, &QListWidget::itemChanged, this, [this] { ListChecked(); });
        } else {
            FListBox = list;
            connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) {
                ListPicked(list->row(item));
                FPopupForm->CloseUp();
            });
            connect(list, &QListWidget::itemActivated, this, [this, list](QListWidgetItem* item) {
                ListPicked(list->row(item));
                FPopupForm->CloseUp();
            });
        }
    }
    // The list is as wide as the text and the button together, and follows the panel's width even
    // while open.
    FPopupForm->resize(FTextRect.width() + FButtonRect.width(), FPopupForm->height());
    if (FPopupForm->DroppedDown()) return;
    f.FillLookupValues();
    QListWidget* list = f.FArray ? FCheckListBox : FListBox;
    // Filling the list and setting the check marks would otherwise run ListChecked for each item
    // as if the user had ticked it.
    const QSignalBlocker quiet(list);
    list->clear();
    // Rows keep the order of Entries(), because PickEntry and CheckEntries are given row numbers.
    for (const TLookupValue* entry : f.Entries()) list->addItem(QStr(entry->DisplayValue));
    if (f.FArray) {
        const std::vector<int> checked = f.CheckedEntries();
        for (int i = 0; i < list->count(); ++i) {
            list->item(i)->setFlags(list->item(i)->flags() | Qt::ItemIsUserCheckable);
            const bool on = std::find(checked.begin(), checked.end(), i) != checked.end();
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    } else {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == QStr(f.FText)) list->setCurrentRow(i);
    }
    const int rowHeight = list->count() ? list->sizeHintForRow(0) : QFontMetrics(font()).height();
    // Up to 16 rows are shown and the rest scrolls. With rows 18 high, 3 entries give 3 * 18 + 4 =
    // 58 and 40 entries give 16 * 18 + 4 = 292. An empty list still has the height of one row.
    const int rows = std::min(list->count(), 16);
    FPopupForm->resize(FPopupForm->width(), std::max(1, rows) * rowHeight + 4);
    // Needed before the pop-up opens: it becomes the key target, and a pick is written into it.
    MakeEditBox();
    FPopupForm->KeyTarget = FEdit;
    const QRect r = DropRect();
    FPopupForm->Dropdown(window(), TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, false);
    // Read in mousePressEvent to tell the opening click from a later one.
    FDropDownTime = NowMs();
}

void TFieldPanel::ListPicked(int row) {
    // The field takes the row first, as the text put into the edit box is the one it then holds.
    FField->PickEntry(row);
    SetEditText(QStr(FField->FText), true);
    AfterPick();
}

void TFieldPanel::ListChecked() {
    // All checked rows are gathered anew on each tick, so the field gets the whole set and not a
    // difference.
    std::vector<int> checked;
    for (int i = 0; i < FCheckListBox->count(); ++i)
        if (FCheckListBox->item(i)->checkState() == Qt::Checked) checked.push_back(i);
    FField->CheckEntries(checked);
    SetEditText(QStr(FField->FText), true);
    AfterPick();
}

// The one place where a list pick reaches the dialog; EditChange leaves it out for lookups.
void TFieldPanel::AfterPick() {
    FDialog->FieldChanged(this);
    update();
}

// Opens the calendar below the text. With alignLeft it starts at the text's left edge, as on focus
// or typing; the button opens it with its right edge on the button's.
void TFieldPanel::DropDownCalendar(bool alignLeft) {
    if (!FPopupForm) {
        FPopupForm = new TDropdownForm(this);
        FPopupForm->setFont(font());
        FPopupForm->OnCloseUp = TNotifyEvent(this, &TFieldPanel::DropDownClosed);
        auto* layout = new QVBoxLayout(FPopupForm);
        layout->setContentsMargins(0, 0, 0, 0);
        FCalendar = new TPopupMonthCalendar(FPopupForm);
        layout->addWidget(FCalendar);
        TDateTime date = 0;
        // Starts on the field's date, or on today when the value does not read as a date or is 0.
        FCalendar->setSelectedDate(TryISOTextToDateTime(FField->FValue, date) && date != 0 ? ToQDate(date)
                                                                                          : QDate::currentDate());
        FCalendar->OnNotify = [this](const QDate& selected) { CalendarSelected(selected); };
        QSize size = FCalendar->sizeHint();
        if (size.width() > width() - 6) size.setWidth(size.width());
        FPopupForm->resize(size);
    }
    if (FPopupForm->DroppedDown()) return;
    MakeEditBox();
    FPopupForm->KeyTarget = FEdit;
    QRect r = DropRect();
    // With the button ending at pixel 299 and a calendar 200 wide, the left edge is 299 + 1 - 200
    // = 100.
    if (!alignLeft) r.moveLeft(r.right() + 1 - FPopupForm->width());
    FPopupForm->Dropdown(window(), TRect{r.left(), r.top(), r.left() + FPopupForm->width(), r.bottom() + 1}, false);
    FDropDownTime = NowMs();
}

void TFieldPanel::CalendarSelected(const QDate& date) {
    const TDateTime value = EncodeDate(date.year(), date.month(), date.day());
    // The date goes in as text in the short date format, and EditChange then stores it and tells
    // the dialog. It must come before CloseUp, which can lead to the edit box being released.
    SetEditText(QStr(FormatDateTime(FormatSettings().ShortDateFormat, value)), true);
    if (FPopupForm) FPopupForm->CloseUp();
    update();
}

void TFieldPanel::DropDownClosed(TObject*) {
    // Asked while FPopupForm is still set, since FocusInside looks into the pop-up as well.
    FChildFocused = FocusInside();
    if (FPopupForm) {
        FPopupForm->OnCloseUp = {};
        // Destroyed once its close-up handling has returned.
        FPopupForm->deleteLater();
    }
    // The list and the calendar are children of the pop-up and go with it, so all four pointers
    // are cleared together. The next opening builds new ones.
    FPopupForm = nullptr;
    FListBox = nullptr;
    FCheckListBox = nullptr;
    FCalendar = nullptr;
    // With the focus on neither the panel nor the edit box, the user has left the field.
    if (FEdit && !hasFocus() && QApplication::focusWidget() != FEdit) ReleaseEditBox();
    update();
}

// ---------------------------------------------------------------------------------------------
// TPromptUser2Dlg

TPromptUser2Dlg::TPromptUser2Dlg(TPromptUser2Logic& logic, QWidget* parent) : QDialog(parent), Logic(logic) {
    setObjectName(QStringLiteral("PromptUser2Dlg"));
    setWindowTitle(QStringLiteral("User input form"));
    resize(DesignedWidth, DesignedHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel2 = new QWidget(this);
    Panel2->setAutoFillBackground(true);
    QPalette white = Panel2->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel2->setPalette(white);
    auto* panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    ScrollBox = new QScrollArea(Panel2);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // LayoutFields sets the container's size; the scroll area must not stretch it.
    ScrollBox->setWidgetResizable(false);
    FContainer = new QWidget();
    FContainer->setAutoFillBackground(true);
    FContainer->setPalette(white);
    ScrollBox->setWidget(FContainer);
    panelLayout->addWidget(ScrollBox);
    layout->addWidget(Panel2, 1);
    ButtonPanel = new QWidget(this);
    auto* buttons = new QHBoxLayout(ButtonPanel);
    buttons->setContentsMargins(8, 8, 8, 8);
    // The buttons are inserted between these two stretches, which keeps them centred.
    buttons->addStretch(1);
    buttons->addStretch(1);
    layout->addWidget(ButtonPanel);
    AbortTimer = new QTimer(this);
    AbortTimer->setInterval(250);
    AbortTimer->setSingleShot(true);
    // Started when BuildForm fails. It fires from the event loop, so the form is closed only after
    // its show event has returned.
    connect(AbortTimer, &QTimer::timeout, this, [this] {
        FCloseResult = TPromptUser2Logic::crAbort;
        done(mrAbort);
    });
}

TPromptUser2Dlg::~TPromptUser2Dlg() = default;

void TPromptUser2Dlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A later show event must not build the panels and buttons a second time. The flag is set
    // before building, so that a resize made by BuildForm lays out the fields.
    if (FBuilt) return;
    FBuilt = true;
    BuildForm();
    // Centred on the window that opened it (the main form).
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TPromptUser2Dlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (FBuilt) LayoutFields();
}

void TPromptUser2Dlg::reject() {
    // The window closed without a button: the cancel result.
    FCloseResult = TPromptUser2Logic::crCancel;
    QDialog::reject();
}

// Has the logic prepare its caption, fields and buttons, then makes the widgets for them. An
// exception from any step is shown to the user and the form closes with the abort result.
void TPromptUser2Dlg::BuildForm() {
    try {
        Logic.BuildForm();
        setWindowTitle(QStr(Logic.Caption));
        BuildPanels(Logic.Fields, FContainer);
        auto* row = static_cast<QHBoxLayout*>(ButtonPanel->layout());
        for (size_t i = 0; i < Logic.Buttons.size(); ++i) {
            const TPromptUser2Logic::TButton& b = Logic.Buttons[i];
            auto* button = new QPushButton(QStr(b.Caption), ButtonPanel);
            // Four spaces added to the caption give the button its side margins; no button is
            // narrower than 75.
            const int captionWidth = button->fontMetrics().horizontalAdvance(QStr(b.Caption + "    "));
            button->setMinimumWidth(std::max(75, captionWidth));
            button->setDefault(b.Default);
            button->setAutoDefault(b.Default);
            // Before the last stretch, so the buttons stand in the logic's order.
            row->insertWidget(row->count() - 1, button);
            // The index into Logic.Buttons is what the logic is given on a click, so the two lists
            // must keep the same order.
            connect(button, &QPushButton::clicked, this, [this, i] { ResponseClick(int(i)); });
            ButtonList.push_back(button);
        }
        if (!ButtonList.empty()) ButtonList.front()->setFocus();
        LayoutFields();
        const int shown = FContainer->height();
        // The form shrinks to its content but never grows past the designed height; a longer one
        // scrolls. Fields 30 high, a button panel of 41 and a HiddenCount of 2 give 50 + 41 + 80 +
        // 8 = 179.
        const int wanted =
            std::max(shown, 50) + ButtonPanel->sizeHint().height() + 40 * Logic.HiddenCount + 8;
        if (wanted < DesignedHeight) resize(width(), wanted);
    } catch (...) {
        // The error is shown; the form closes by itself a moment later.
        HandleEventException();
        AbortTimer->start();
    }
}

// Panels of a group's fields are children of the group's panel and are placed relative to it, but
// FPanels lists them all flat so that PanelOf finds any of them. They stay hidden until the layout
// shows them.
void TPromptUser2Dlg::BuildPanels(std::vector<std::unique_ptr<TPromptField>>& fields, QWidget* parent) {
    for (auto& field : fields) {
        auto* panel = new TFieldPanel(this, field.get(), parent);
        panel->hide();
        FPanels.push_back(panel);
        if (field->FFieldType == TPromptField::ftGroup) BuildPanels(field->Fields, panel);
    }
}

TFieldPanel* TPromptUser2Dlg::PanelOf(const TPromptField* field) const {
    for (TFieldPanel* p : FPanels)
        if (&p->Field() == field) return p;
    return nullptr;
}

// Places all panels and fits the container to them. Runs after building, on each resize and after
// each field change, as any of these can change heights or visibility.
void TPromptUser2Dlg::LayoutFields() {
    // The width that stays when the vertical scroll bar shows.
    const int width = ScrollBox->width() - ScrollBox->verticalScrollBar()->sizeHint().width();
    const int height = LayoutPanels(Logic.Fields, 0, 0, width);
    FContainer->resize(width, std::max(height, 1));
}

// Stacks the visible fields from top down and returns the y below the last one; hidden ones take
// no room. Each field needs its panel from BuildPanels, so fields must not be added later without
// one.
int TPromptUser2Dlg::LayoutPanels(std::vector<std::unique_ptr<TPromptField>>& fields, int left, int top,
                                  int width) {
    int y = top;
    for (auto& field : fields) {
        TFieldPanel* panel = PanelOf(field.get());
        panel->setVisible(field->Visible);
        if (!field->Visible) continue;
        panel->move(left, y);
        // The width comes first, since the height of wrapped text depends on it.
        panel->setFixedWidth(std::max(1, width));
        if (field->FFieldType == TPromptField::ftGroup) {
            // Padding 4 left and right, 12 above (8 without a label), 8 below.
            const int inner = LayoutPanels(field->Fields, 4, field->FLabel.empty() ? 8 : 12, width - 8);
            // Two fields of 40 in a labelled group run from 12 to 92, which makes the group 100
            // high.
            panel->setFixedHeight(inner + 8);
        } else {
            // Sets the panel's height, which is added to y below.
            panel->DoPaint(-1, -1, true);
        }
        panel->update();
        y += panel->height();
    }
    return y;
}

// Lets the logic react to a new value, then lays out the form, as fields may have appeared,
// vanished or changed height. A field without a variable name only causes the layout. Exceptions
// are shown here because they must not pass through Qt's event handling.
void TPromptUser2Dlg::FieldChanged(TFieldPanel* panel) {
    try {
        TPromptField& f = panel->Field();
        if (!f.FVariableName.empty()) Logic.FieldChanged(f.FVariableName, &f);
        LayoutFields();
    } catch (...) {
        HandleEventException();
    }
}

// The logic decides whether the form may close. If not, it can name a field that needs attention,
// and that field is scrolled into view and focused. A field without a panel, or none at all,
// leaves the form as it is.
void TPromptUser2Dlg::ResponseClick(int index) {
    TPromptField* focus = nullptr;
    const TPromptUser2Logic::TCloseResult result = Logic.ResponseClick(index, focus);
    if (result == TPromptUser2Logic::crStay) {
        if (TFieldPanel* panel = focus ? PanelOf(focus) : nullptr) {
            ScrollBox->ensureWidgetVisible(panel);
            panel->setFocus(Qt::OtherFocusReason);
            panel->update();
        }
        return;
    }
    // Stored before done() ends the modal loop, as the caller reads it right after exec(). It
    // keeps the exact result, while the dialog code only tells OK from the rest.
    FCloseResult = result;
    done(result == TPromptUser2Logic::crOK ? mrOk : mrCancel);
}

// Registers the handler that answers prompt form requests with this dialog. RunPromptUser2
// supplies the logic, which outlives the dialog on the stack here, and receives the close result
// once exec() returns.
void InstallPromptUser2Dialog() {
    NoteInstalled(__func__);
    SetPromptFormHandler([](TPromptFormRequest& request) {
        return RunPromptUser2(request, [](TPromptUser2Logic& logic) {
            // The active window may be another dialog, and the form must open above that one.
            // Without any owner the form is not centred.
            QWidget* owner = QApplication::activeWindow();
            if (!owner) owner = MainForm();
            TPromptUser2Dlg dialog(logic, owner);
            dialog.exec();
            return dialog.CloseResult();
        });
    });
}

}  // namespace tarvik
