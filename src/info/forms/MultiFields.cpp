/*
 * Input controls that stand for one field of several records at once: an edit, a memo, a check
 * box, a stepping edit and a combo with its own drop-down list. A control passes values to its
 * model and shows the text, state and colours the model answers with. Text set by the program goes
 * through SetTextSilently, whose FChanging flag keeps it from counting as an edit; changes by the
 * user go through the model's UserEdit or UserClick. The buttons beside an edit are children of
 * the edit's parent, so the edit has to place, show, hide and delete them itself.
 */
#include "info/forms/MultiFields.h"
#include "platform/gui/MenuCommands.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <algorithm>

namespace tarvik {

namespace {

// Red sits in the lowest byte and blue in the third: 0xFF8040 gives red 64, green 128 and blue
// 255.
QColor ToQColor(int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Grey text while the values disagree; the background says how far an edit reaches.
void ShowColours(QWidget& widget, const TMultiValues& model) {
    QPalette p = widget.palette();
    p.setColor(QPalette::Text, ToQColor(model.TextColour()));
    p.setColor(QPalette::Base, ToQColor(model.Background()));
    widget.setPalette(p);
}

// The local files of a drop or of the clipboard; empty for anything else.
std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    // In a mixed drop the web links are left out and the local files still count.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

// Paints one small black sign on a transparent ground. The down arrow narrows by a pixel on each
// side per row: row 0 runs from x 0 to 6 at y 2, and row 3 is the single point x 3 at y 5. The
// double arrow needs one more line of height, since its lower tip lies at y 7.
QImage DrawGlyph(TGlyph glyph) {
    const int height = glyph == TGlyph::gUpDown ? 8 : 7;
    QImage image(7, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    switch (glyph) {
        case TGlyph::gDown:
            for (int row = 0; row < 4; ++row) p.drawLine(row, 2 + row, 6 - row, 2 + row);
            break;
        case TGlyph::gUpDown:
            for (int row = 0; row < 3; ++row) {
                p.drawLine(2 - row + 1, row, 4 + row - 1, row);
                p.drawLine(row + 1, 5 + row, 5 - row, 5 + row);
            }
            break;
        case TGlyph::gMore:
            for (int x : {0, 3, 6}) p.drawPoint(x, 5);
            break;
    }
    return image;
}

}  // namespace

QPixmap MultiFieldGlyph(TGlyph glyph) {
    // Drawn once per program run; kept as images, which outlive the application safely.
    static const QImage glyphs[] = {DrawGlyph(TGlyph::gDown), DrawGlyph(TGlyph::gUpDown), DrawGlyph(TGlyph::gMore)};
    // The glyph's value is the index, so the array above must stay in the order of the
    // enumerators.
    return QPixmap::fromImage(glyphs[static_cast<int>(glyph)]);
}

// ---------------------------------------------------------------------------------------------
// buttons

TGlyphButton::TGlyphButton(QWidget* parent, TGlyph glyph) : QToolButton(parent) {
    setIcon(QIcon(MultiFieldGlyph(glyph)));
    // A click must not take the keyboard focus from the edit that the button belongs to.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

// The height is halved to tell the two arrows apart: on a button 21 high the limit is 10, so a
// press at y 9 steps up and one at y 10 steps down. Other mouse buttons get the normal press
// handling and no step.
void TUpDownBtn::mousePressEvent(QMouseEvent* event) {
    FY = static_cast<int>(event->position().y());
    QToolButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // The step happens on the press, so the edit keeps the focus and typing goes on.
    if (FY >= height() / 2) {
        if (OnDownClick) OnDownClick();
    } else if (OnUpClick) {
        OnUpClick();
    }
}

// ---------------------------------------------------------------------------------------------
// edit

TMultiEdit::TMultiEdit(QWidget* parent) : QLineEdit(parent) {
    setAcceptDrops(true);
    // QLineEdit sends textEdited for the user's changes but not for setText, so text shown by the
    // program does not come back as an edit.
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) { UserChanged(); });
}

// The button and the calendar belong to the parent widget, so they would stay behind if the edit
// were deleted alone.
TMultiEdit::~TMultiEdit() {
    delete FEditBtn;
    delete FMonthCalendar;
}

// UserChanged returns at once while the flag is set. Callers that want the new text to count as an
// edit call UserChanged themselves afterwards.
void TMultiEdit::SetTextSilently(const std::string& value) {
    FChanging = true;
    setText(Q(value));
    FChanging = false;
}

void TMultiEdit::ShowModel() { ShowColours(*this, FModel); }

void TMultiEdit::Clear() {
    FModel.Clear();
    SetTextSilently(std::string());
    ShowModel();
}

void TMultiEdit::AddValue(const std::string& value) {
    FModel.AddValue(value);
    // What is shown is the model's answer to all the values added so far, not necessarily the
    // value just added.
    SetTextSilently(FModel.Text());
    ShowModel();
}

// A Null is added as an empty text, so it takes part in the comparison with the other records'
// values.
void TMultiEdit::AddValue(const Variant& value) { AddValue(value.IsNull() ? std::string() : VarToStr(value)); }

// Earlier values are dropped first, so the control stands for this single value afterwards.
void TMultiEdit::SetText(const std::string& value) {
    Clear();
    AddValue(value);
}

std::string TMultiEdit::Text() const { return text().toStdString(); }

void TMultiEdit::SetModified(bool value) {
    FModel.SetModified(value);
    ShowModel();
}

void TMultiEdit::SetMultipleValues(bool value) {
    FModel.SetMultipleValues(value);
    ShowModel();
}

void TMultiEdit::SetAllowZero(bool value) {
    FModel.SetAllowZero(value);
    SetTextSilently(FModel.Text());
}

void TMultiEdit::SetDefaultValue(const std::string& value) {
    FModel.SetDefaultValue(value);
    SetTextSilently(FModel.Text());
    ShowModel();
}

void TMultiEdit::SetShowChangeColor(bool value) {
    FModel.ShowChangeColor = value;
    ShowModel();
}

// OnChange runs before the model takes the edit: a handler reads the new text from the control,
// but the model's state is still the one from before this change.
void TMultiEdit::UserChanged() {
    if (FChanging || isReadOnly()) return;
    if (OnChange) OnChange();
    FModel.UserEdit(Text());
    ShowModel();
}

TDateTime TMultiEdit::GetDateTime() const { return tarvik::GetDateTime(Text()); }

// Returns false without touching the text when the data holds no local file, which tells the
// callers to go on with the ordinary paste or drop.
bool TMultiEdit::DropFiles(const QMimeData* data) {
    const std::vector<std::string> files = LocalFiles(data);
    if (files.empty()) return false;
    // The links replace the text and reach every record the control stands for.
    SetTextSilently(MakeFileLinks(files, BasePath));
    UserChanged();
    return true;
}

void TMultiEdit::keyPressEvent(QKeyEvent* event) {
    // Copied files are pasted as links. The read-only test stands before DropFiles because that
    // call already changes the text; plain text makes it return false and reaches the normal paste
    // below.
    if (event->matches(QKeySequence::Paste) && !isReadOnly() && DropFiles(QApplication::clipboard()->mimeData())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Files are tested first, so they are welcome wherever the drag began. Of the rest, a drag with a
// source widget comes from this program and is turned away, while text from another program is
// left to QLineEdit.
void TMultiEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).empty() && !isReadOnly()) {
        event->acceptProposedAction();
        return;
    }
    // Drags of the program's own objects are not for an edit.
    if (event->source()) {
        event->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

void TMultiEdit::dropEvent(QDropEvent* event) {
    if (DropFiles(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    if (event->source()) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

// Positions are in the parent's coordinates, which the edit and its buttons share. An edit at x
// 10, y 5, 100 wide and 21 high gets a square button of 21 at x 110, y 5. PlaceOwnButtons then
// lets a derived control place its own buttons.
void TMultiEdit::PlaceButtons() {
    if (FEditBtn && FCalendarOn) FEditBtn->setGeometry(x() + width(), y(), height(), height());
    PlaceOwnButtons();
}

void TMultiEdit::SetOwnButtonsVisible(bool visible) {
    if (FEditBtn && FCalendarOn) FEditBtn->setVisible(visible);
    SetExtraButtonsVisible(visible);
}

void TMultiEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    PlaceButtons();
}

void TMultiEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButtons();
}

void TMultiEdit::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    // Placed before being shown, so the buttons do not appear at an old position. Being siblings
    // of the edit, they are not shown or hidden with it by Qt, hence this handler and hideEvent.
    PlaceButtons();
    SetOwnButtonsVisible(true);
}

void TMultiEdit::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    SetOwnButtonsVisible(false);
}

void TMultiEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // The buttons beside the edit follow its enabled state and its parent.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange) PlaceButtons();
}

// The button exists just while the calendar is switched on. Its name is built from the edit's
// object name at this moment, so that name should be set beforehand.
void TMultiEdit::SetCalendar(bool value) {
    if (value == FCalendarOn) return;
    FCalendarOn = value;
    if (value) {
        FEditBtn = new TEditBtn(parentWidget());
        FEditBtn->setObjectName(objectName() + "EditBtn");
        OnClick(FEditBtn.data(), this, [this] { CalendarClick(); });
        PlaceButtons();
        // A child added to a parent already on screen stays hidden until it is shown. If the edit
        // is not visible yet, its showEvent shows the button later.
        FEditBtn->setVisible(isVisible());
    } else {
        delete FEditBtn;
        FEditBtn = nullptr;
    }
}

// One click handler covers three cases: no calendar yet, so one is built; a visible one, which is
// discarded; and one hidden by an earlier choice, which is shown again.
void TMultiEdit::CalendarClick() {
    QWidget* owner = parentWidget();
    if (!FMonthCalendar) {
        FMonthCalendar = new QCalendarWidget(owner);
        const QSize size = FMonthCalendar->sizeHint();
        const TScreenRect r = CalendarPlace({x(), y(), width(), height()}, size.width(), size.height(),
                                            owner ? owner->width() : size.width());
        FMonthCalendar->setGeometry(r.Left, r.Top, r.Width, r.Height);
        QObject::connect(FMonthCalendar, &QCalendarWidget::clicked, this,
                         [this](QDate date) { CalendarClicked(date); });
        // Paging to another month is not a choice: the calendar stays open on it.
        QObject::connect(FMonthCalendar, &QCalendarWidget::currentPageChanged, this,
                         [this](int, int month) { FPrevMonth = month; });
        FMonthCalendar->show();
        FMonthCalendar->raise();
    } else if (FMonthCalendar->isVisible()) {
        // The deletion waits for the event loop, but the pointer is cleared at once, so the block
        // below is skipped and the next click builds a new calendar.
        FMonthCalendar->deleteLater();
        FMonthCalendar = nullptr;
    } else {
        FMonthCalendar->show();
        FMonthCalendar->raise();
    }
    if (FMonthCalendar) {
        TDateTime value = 0;
        // Text that is no date, such as an empty edit, opens the calendar on today.
        if (!TryParseDateTime(Text(), value)) value = Date();
        int y, m, d;
        DecodeDate(value, y, m, d);
        FMonthCalendar->setSelectedDate(QDate(y, m, d));
        FMonthCalendar->setCurrentPage(y, m);
        // Set after the two calls above, whose page change may also write it, so it ends as the
        // month of the date shown.
        FPrevMonth = m;
    }
}

// Picking a day counts as an edit by the user, hence the call of UserChanged after the silent
// write.
void TMultiEdit::CalendarClicked(const QDate& date) {
    SetTextSilently(FormatShortDate(EncodeDate(date.year(), date.month(), date.day())));
    UserChanged();
    // With FPrevMonth at 3, a day in March closes the calendar. A day in April would leave it open
    // and make 4 the month to compare with, so that a further click in April closes it.
    if (date.month() == FPrevMonth)
        FMonthCalendar->hide();
    else
        FPrevMonth = date.month();
}

// ---------------------------------------------------------------------------------------------
// memo

TMultiMemo::TMultiMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // Unlike a line edit's textEdited, this signal also fires when the program sets the text.
    // Without the FChanging test, showing the model's text would be recorded as a user's edit.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (FChanging || isReadOnly()) return;
        FModel.UserEdit(Text());
        ShowModel();
    });
}

void TMultiMemo::SetTextSilently(const std::string& value) {
    FChanging = true;
    setPlainText(Q(value));
    FChanging = false;
}

void TMultiMemo::ShowModel() { ShowColours(*this, FModel); }

void TMultiMemo::Clear() {
    FModel.Clear();
    SetTextSilently(std::string());
    ShowModel();
}

void TMultiMemo::AddValue(const std::string& value) {
    // The model's text is shown silently, for the same reason as in the edit: it answers for all
    // the values added.
    FModel.AddValue(value);
    SetTextSilently(FModel.Text());
    ShowModel();
}

void TMultiMemo::SetText(const std::string& value) {
    Clear();
    AddValue(value);
}

std::string TMultiMemo::Text() const { return toPlainText().toStdString(); }

void TMultiMemo::SetModified(bool value) {
    FModel.SetModified(value);
    ShowModel();
}

// The text widget asks here before it lets a paste or drop through to insertFromMimeData, so local
// files have to be accepted here as well.
bool TMultiMemo::canInsertFromMimeData(const QMimeData* source) const {
    return !LocalFiles(source).empty() || QPlainTextEdit::canInsertFromMimeData(source);
}

void TMultiMemo::insertFromMimeData(const QMimeData* source) {
    const std::vector<std::string> files = LocalFiles(source);
    if (files.empty()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // The links replace the whole memo instead of going in at the cursor. The silent write mutes
    // textChanged, so the model is told of the edit explicitly below.
    SetTextSilently(MakeFileLinks(files, BasePath));
    if (!isReadOnly()) {
        FModel.UserEdit(Text());
        ShowModel();
    }
}

// ---------------------------------------------------------------------------------------------
// check box

TMultiCheckBox::TMultiCheckBox(QWidget* parent) : QCheckBox(parent) {}

void TMultiCheckBox::ShowModel() {
    // Showing the model must not send the check box's state signals. The earlier blocking state is
    // kept and put back at the end, so a block set by a caller survives.
    const bool blocked = blockSignals(true);
    switch (FModel.State()) {
        case TMultiCheckValues::TState::csPartial:
            // The third state is on just while the model is partial; a definite value turns it off
            // again and leaves two states.
            setTristate(true);
            setCheckState(Qt::PartiallyChecked);
            break;
        case TMultiCheckValues::TState::csChecked:
            setCheckState(Qt::Checked);
            setTristate(false);
            break;
        case TMultiCheckValues::TState::csUnchecked:
            setCheckState(Qt::Unchecked);
            setTristate(false);
            break;
    }
    blockSignals(blocked);
    QFont f = font();
    f.setBold(FModel.BoldCaption());
    setFont(f);
}

void TMultiCheckBox::Clear() {
    FModel.Clear();
    ShowModel();
}

void TMultiCheckBox::AddValue(const Variant& value) {
    FModel.AddValue(value);
    ShowModel();
}

void TMultiCheckBox::SetChecked(bool value) {
    FModel.SetChecked(value);
    ShowModel();
}

void TMultiCheckBox::SetModified(bool value) {
    // Setting the same value again returns here, so OnClick is not called a second time.
    if (value == FModel.Modified()) return;
    FModel.SetModified(value);
    ShowModel();
    // A programmatic modification is announced like a click.
    if (value && OnClick) OnClick();
}

void TMultiCheckBox::SetDefaultValue(bool value) {
    const bool was = FModel.Modified();
    FModel.SetDefaultValue(value);
    ShowModel();
    // The default is announced only if it turned an unmodified model into a modified one; a model
    // that was modified before stays quiet.
    if (!was && FModel.Modified() && OnClick) OnClick();
}

// Qt calls this on a click to move to the next state. The model decides that state instead, and
// OnClick is called by hand because ShowModel blocks the state signals.
void TMultiCheckBox::nextCheckState() {
    FModel.UserClick();
    ShowModel();
    if (OnClick) OnClick();
}

// ---------------------------------------------------------------------------------------------
// spin edit

TMultiSpinEdit::TMultiSpinEdit(QWidget* parent) : TMultiEdit(parent) {
    FUpDownBtn = new TUpDownBtn(parent);
    FUpDownBtn->OnUpClick = [this] { Up(); };
    FUpDownBtn->OnDownClick = [this] { Down(); };
    // Hidden until the edit's showEvent, which places the button first.
    FUpDownBtn->setVisible(false);
}

void TMultiSpinEdit::PlaceOwnButtons() {
    if (!FUpDownBtn) return;
    // The button follows an edit that was moved to another parent. Qt hides a widget that changes
    // its parent, and the edit's next showEvent brings the button back.
    if (FUpDownBtn->parentWidget() != parentWidget()) FUpDownBtn->setParent(parentWidget());
    FUpDownBtn->setObjectName(objectName() + "UpDownBtn");
    FUpDownBtn->setGeometry(x() + width(), y(), height(), height());
}

void TMultiSpinEdit::SetExtraButtonsVisible(bool visible) {
    // Without a parent the button would open as a window of its own.
    if (FUpDownBtn && FUpDownBtn->parentWidget()) FUpDownBtn->setVisible(visible);
}

void TMultiSpinEdit::SetText(const std::string& value) { TMultiEdit::SetText(Steps.ShownText(value)); }

void TMultiSpinEdit::AddValue(const std::string& value) { TMultiEdit::AddValue(value); }

// With a list of values in Steps, the value is first turned into its text there; without one the
// base edit handles it, Null included.
void TMultiSpinEdit::AddValue(const Variant& value) {
    if (Steps.Values.empty())
        TMultiEdit::AddValue(value);
    else
        TMultiEdit::AddValue(Steps.ValueText(value));
}

void TMultiSpinEdit::Up() {
    if (isReadOnly()) return;
    // No result means there is no step to take: the text stays and nothing is marked as edited.
    if (const std::optional<std::string> next = Steps.Up(Text())) {
        SetTextSilently(*next);
        UserChanged();
    }
}

void TMultiSpinEdit::Down() {
    if (isReadOnly()) return;
    if (const std::optional<std::string> next = Steps.Down(Text())) {
        SetTextSilently(*next);
        UserChanged();
    }
}

void TMultiSpinEdit::UserChanged() {
    if (FChanging) return;
    // The text is brought to a listed step before the base class hands it to the model, so the
    // model never records the raw typing when there is a list. The write is silent, so it does not
    // start this method again.
    if (!Steps.Values.empty()) SetTextSilently(Steps.StepText(Text()));
    // With everything selected, the next key typed replaces the entry instead of extending it.
    if (Steps.SelectAllOnEntry()) selectAll();
    TMultiEdit::UserChanged();
}

void TMultiSpinEdit::focusInEvent(QFocusEvent* event) {
    TMultiEdit::focusInEvent(event);
    if (Steps.SelectAllOnEntry()) selectAll();
}

void TMultiSpinEdit::mouseReleaseEvent(QMouseEvent* event) {
    TMultiEdit::mouseReleaseEvent(event);
    // The click that brought the focus also set the cursor and so undid the selection made in
    // focusInEvent; it is made again on release.
    if (event->button() == Qt::LeftButton && Steps.SelectAllOnEntry()) selectAll();
}

// ---------------------------------------------------------------------------------------------
// drop-down list

TPopupDataList::TPopupDataList(TMultiCombo* combo) : QListWidget(combo), FCombo(combo) {
    // The popup flag makes the list a window of its own, free of the parent's edges, while the
    // combo stays its owner.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::Box);
    hide();
}

void TPopupDataList::SetRowCount(int32_t rows) {
    FRowCount = ClampRowCount(rows);
    // The height fits whole rows plus the frame on both sides: 8 rows of a font 16 high with a
    // frame of 1 give 130.
    setFixedHeight(FRowCount * fontMetrics().height() + 2 * frameWidth());
}

// While the popup is open it receives the keys, so they are passed back to the combo and typing
// goes on in its edit.
void TPopupDataList::keyPressEvent(QKeyEvent* event) { FCombo->ListKey(event); }

// A release over the rows takes the row, and one outside the list closes it without accepting. One
// on the scroll bar or frame does neither, so the list can be scrolled.
void TPopupDataList::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (viewport()->geometry().contains(at)) {
        QListWidgetItem* item = itemAt(viewport()->mapFrom(this, at));
        // Below the last row the item is null, which leaves no current row. CloseUp then keeps the
        // text if new texts are allowed and empties it otherwise.
        setCurrentItem(item);
        FCombo->CloseUp(true);
    } else if (!rect().contains(at)) {
        FCombo->CloseUp(false);
    }
}

void TPopupDataList::hideEvent(QHideEvent* event) {
    QListWidget::hideEvent(event);
    // Closed by the window system (a click elsewhere): nothing is taken over.
    if (FCombo->ListVisible()) FCombo->CloseUp(false);
}

// ---------------------------------------------------------------------------------------------
// combo

TMultiCombo::TMultiCombo(QWidget* parent) : TMultiEdit(parent) { FDataList = new TPopupDataList(this); }

TMultiCombo::~TMultiCombo() {
    // Cleared first, so that a list hidden during destruction does not call back into CloseUp.
    FListVisible = false;
    delete FDataList;
    delete FDownBtn;
    delete FMoreBtn;
}

// The rows and FChoices.Items must match one to one, since a row number is used as an index into
// both. The text in the edit is left alone.
void TMultiCombo::SetItems(const std::vector<std::string>& items) {
    FChoices.Items = items;
    FDataList->clear();
    for (const std::string& item : items) FDataList->addItem(Q(item));
}

void TMultiCombo::AddValue(const std::string& value) {
    int32_t index = -1;
    const std::string text = FChoices.AddedText(value, index);
    TMultiEdit::AddValue(text);
    // The index stays -1 unless a row was found for the value, and then the current row is not
    // moved.
    if (index >= 0) FDataList->setCurrentRow(index);
}

void TMultiCombo::AddValue(const Variant& value) {
    int32_t index = -1;
    const std::string text = FChoices.AddedText(value, index);
    TMultiEdit::AddValue(text);
    if (index >= 0) FDataList->setCurrentRow(index);
}

// Unlike the base edit, this does not pass the text to the model as a value: it resets the
// modified mark, shows the text and moves the list to the matching row.
void TMultiCombo::SetText(const std::string& value) {
    SetModified(false);
    SetTextSilently(value);
    FDataList->setCurrentRow(FChoices.IndexOfText(value));
}

int32_t TMultiCombo::ItemIndex() const { return FDataList->currentRow(); }

void TMultiCombo::SetItemIndex(int32_t index) {
    FDataList->setCurrentRow(index);
    // With three items, 0 to 2 show an item, while -1 or 3 empties the text. Either way the write
    // is silent, so a choice made by the program is not an edit.
    if (index < 0 || index >= static_cast<int32_t>(FChoices.Items.size())) {
        SetTextSilently(std::string());
        return;
    }
    SetTextSilently(FChoices.Items[static_cast<size_t>(index)]);
    selectAll();
}

Variant TMultiCombo::Value() const { return FChoices.Value(Text(), ItemIndex()); }

void TMultiCombo::SetValue(const Variant& value) {
    Clear();
    // An empty variant and an empty string both mean no choice and skip the search; the text then
    // ends up empty.
    const bool none = value.IsEmpty() || (value.VarType() == TVarType::varString && value.AsString().empty());
    const int32_t index = none ? -1 : FChoices.FindValue(value);
    FDataList->setCurrentRow(index);
    SetTextSilently(index >= 0 && index < static_cast<int32_t>(FChoices.Items.size())
                        ? FChoices.Items[static_cast<size_t>(index)]
                        : std::string());
}

// The button exists only while it is wanted, so the other methods test its pointer to learn
// whether there is one.
void TMultiCombo::SetButtonVisible(bool value) {
    if (value == ButtonVisible()) return;
    if (!value) {
        delete FDownBtn;
        FDownBtn = nullptr;
        PlaceButtons();
        return;
    }
    FDownBtn = new TDownBtn(parentWidget());
    FDownBtn->setObjectName(objectName() + "DownBtn");
    // The button is the context object of this connection, so deleting the button also ends the
    // renaming.
    QObject::connect(this, &QObject::objectNameChanged, FDownBtn.data(), [this](const QString& name) {
        if (FDownBtn) FDownBtn->setObjectName(name + "DownBtn");
    });
    OnClick(FDownBtn.data(), this, [this] {
        setFocus();
        if (FListVisible)
            CloseUp(false);
        else
            DropDown();
    });
    PlaceButtons();
    FDownBtn->setVisible(isVisible());
}

void TMultiCombo::SetEditButton(bool value) {
    if (value == EditButton()) return;
    if (!value) {
        delete FMoreBtn;
        FMoreBtn = nullptr;
        return;
    }
    FMoreBtn = new TEditBtn(parentWidget());
    FMoreBtn->setObjectName(objectName() + "EditBtn");
    OnClick(FMoreBtn.data(), this, [this] {
        setFocus();
        // The list is closed without accepting before the handler runs, so the handler does not
        // work under an open popup.
        if (FListVisible) CloseUp(false);
        if (OnEditBtnClick) OnEditBtnClick();
    });
    PlaceButtons();
    FMoreBtn->setVisible(isVisible());
}

void TMultiCombo::PlaceOwnButtons() {
    for (QWidget* b : {static_cast<QWidget*>(FDownBtn.data()), static_cast<QWidget*>(FMoreBtn.data())})
        if (b && b->parentWidget() != parentWidget()) {
            // Changing the parent hides a widget, so the visibility is set again from the combo's
            // own.
            b->setParent(parentWidget());
            b->setVisible(isVisible());
        }
    // The buttons stand in a row. For a combo at x 10, 100 wide and 21 high, the drop-down button
    // starts at 110 and is 19 wide, and the edit button starts at 129 and is 21 wide. Without the
    // first, the second moves up to 110.
    int right = x() + width();
    if (FDownBtn) {
        const int w = std::max(11, height() - 2);
        FDownBtn->setGeometry(right, y(), w, height());
        FDownBtn->setEnabled(isEnabled());
        right += w;
    }
    if (FMoreBtn) FMoreBtn->setGeometry(right, y(), height(), height());
}

void TMultiCombo::SetExtraButtonsVisible(bool visible) {
    if (FDownBtn) FDownBtn->setVisible(visible);
    if (FMoreBtn) FMoreBtn->setVisible(visible);
}

int TMultiCombo::TotalWidth() const {
    return width() + (FDownBtn ? FDownBtn->width() : 0) + (FMoreBtn ? FMoreBtn->width() : 0);
}

// The inverse of TotalWidth: a total of 160 with buttons of 19 and 21 leaves 120 for the edit. The
// height is kept, and with it the button widths that depend on it.
void TMultiCombo::SetTotalWidth(int value) {
    resize(value - (FDownBtn ? FDownBtn->width() : 0) - (FMoreBtn ? FMoreBtn->width() : 0), height());
}

void TMultiCombo::SizeList() { FDataList->SetRowCount(DropDownRowCount(DropDownRows, FDataList->count())); }

void TMultiCombo::DropDown() {
    // Already open: just the number of rows is fitted again.
    if (FListVisible) {
        SizeList();
        return;
    }
    // The font comes first because the row height follows from it, and OnDropDown comes before the
    // sizing because it may fill the list.
    FDataList->setFont(font());
    if (OnDropDown) OnDropDown();
    SizeList();
    // A width below 1 means none was set, and the list then spans the edit and its drop-down
    // button.
    const int w = DropDownWidth >= 1 ? DropDownWidth : width() + (FDownBtn ? FDownBtn->width() : 0);
    FDataList->setFixedWidth(w);
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // QRect's bottom is the last pixel inside, so a screen of 1080 starting at 0 answers 1079 and
    // needs the 1. Without a screen, the limit is set to where the list ends when placed right
    // below the combo.
    const int screenBottom = s ? s->geometry().bottom() + 1 : origin.y() + height() + FDataList->height();
    const TScreenRect r = DropDownPlace({origin.x(), origin.y(), width(), height()}, w, FDataList->height(),
                                        screenBottom, layoutDirection() == Qt::RightToLeft);
    FDataList->move(r.Left, r.Top);
    FListVisible = true;
    FDataList->show();
    update();
}

void TMultiCombo::CloseUp(bool accept) {
    if (FListVisible) {
        // Cleared before hiding: the list's hideEvent calls CloseUp(false) while the combo still
        // reports an open list, which would close it twice.
        FListVisible = false;
        FDataList->hide();
        update();
    }
    // Not accepting keeps the typed text only where new texts are allowed. With a fixed list the
    // code goes on in both cases, so the text ends as the selected item or empty.
    if (isReadOnly() || (!accept && FChoices.AllowNew)) return;
    const int32_t index = FDataList->currentRow();
    // The row must also be selected, because typing that matches no item clears the selection and
    // must not take over a row.
    if (index >= 0 && index < static_cast<int32_t>(FChoices.Items.size()) && FDataList->currentItem() &&
        FDataList->currentItem()->isSelected()) {
        const std::string& item = FChoices.Items[static_cast<size_t>(index)];
        // Choosing the item already shown is no edit, so the model is left alone, but OnSelect is
        // still called.
        if (Text() != item) {
            SetTextSilently(item);
            UserChanged();
        }
        if (OnSelect) OnSelect();
        selectAll();
    } else if (!FChoices.AllowNew) {
        SetTextSilently(std::string());
    }
}

namespace {

// Tells the keys that change the typed text and so open and search the list. Qt gives a letter the
// same key code with and without Shift, so the range covers both cases.
bool DropsTheList(int key) {
    return key == Qt::Key_Backspace || key == Qt::Key_Space || key == Qt::Key_Delete ||
           (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

}  // namespace

// Serves keys from the edit and from the open popup alike, so both behave the same. Moving,
// accepting and closing are handled here; the rest goes on to the edit.
void TMultiCombo::HandleKey(QKeyEvent* event) {
    const int key = event->key();
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (!FListVisible) {
                // On a closed list, Down opens it; Up and the page keys are swallowed without
                // effect.
                if (key == Qt::Key_Down) DropDown();
            } else {
                int row = FDataList->currentRow();
                const int last = FDataList->count() - 1;
                // A page is one row less than the list shows, so one row stays in view: with 8
                // rows it moves by 7.
                const int page = std::max(1, FDataList->RowCount() - 1);
                // With no current row, Up starts from the last row and Down, from -1, reaches row
                // 0.
                if (key == Qt::Key_Up) row = row < 0 ? last : row - 1;
                if (key == Qt::Key_Down) row = row + 1;
                if (key == Qt::Key_PageUp) row -= page;
                if (key == Qt::Key_PageDown) row = std::max(row, 0) + page;
                // The ends hold instead of wrapping: Up on row 0 stays there, and with 10 items a
                // page of 7 from row 5 stops at 9.
                row = std::clamp(row, 0, last);
                FDataList->setCurrentRow(row);
            }
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (FListVisible) {
                CloseUp(true);
                event->accept();
                return;
            }
            // With the list closed, Enter and Escape are not consumed here and reach the edit's
            // own key handling.
            break;
        case Qt::Key_Escape:
            if (FListVisible) {
                CloseUp(false);
                event->accept();
                return;
            }
            break;
        default: break;
    }
    const bool drops = DropsTheList(key);
    // Opened before the key is processed, so that the search below already finds the list visible
    // for the first letter.
    if (drops && !FListVisible && AutoDropDown) DropDown();
    // The edit has to take the key first, because the search below reads the text with the new
    // letter in it.
    TMultiEdit::keyPressEvent(event);
    if (drops && FListVisible) {
        const int32_t index = FChoices.MatchTyped(Text());
        FDataList->setCurrentRow(index);
        // With no match nothing may stay highlighted, or a following Enter could take a row the
        // text does not name.
        if (index < 0) FDataList->clearSelection();
        SizeList();
    }
}

void TMultiCombo::keyPressEvent(QKeyEvent* event) { HandleKey(event); }

void TMultiCombo::ListKey(QKeyEvent* event) { HandleKey(event); }

void TMultiCombo::focusOutEvent(QFocusEvent* event) {
    TMultiEdit::focusOutEvent(event);
    // Opening the list moves the focus to it; any other loss of the focus closes the list.
    if (!FListVisible || event->reason() == Qt::PopupFocusReason) return;
    QWidget* to = QApplication::focusWidget();
    // The list and the drop-down button belong to the combo. The button's click must find the list
    // still open, or it would drop it down again instead of closing it.
    if (to == this || to == FDataList || (FDownBtn && to == FDownBtn)) return;
    CloseUp(false);
}

}  // namespace tarvik
