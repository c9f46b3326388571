/*
 * Builds the navigation column and its two drop-out bars and keeps their buttons in step with the
 * map's click mode. A press in the column sets the mode on the map at once; on the tag, info and
 * capture buttons it also starts a timer, and if that fires before the release, the matching bar
 * opens beside the button. The bars' own buttons send their mode straight to the map. The column
 * keeps the mode it shows in FClickMode and works out the pressed button from it, because Qt
 * toggles checkable buttons by itself. The map pointer is null until SetMap.
 */
#include "app/NavigationBars.h"

#include "app/MapCursors.h"
#include "app/MapPanel.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/MessagePump.h"
#include "project/Project.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace tarvik {

namespace navigation_bars {

using M = TClickMode;

// The tag/select bar: its rows from top to bottom and their buttons.
struct TIndicateButton {
    const char* Name;
    const char* Hint;
    M Mode;
    bool Check;
};
// The bar's constructor turns all six entries into buttons, so a row with fewer would still
// produce buttons from its zeroed entries.
struct TIndicateRow {
    const char* ToolBar;
    TIndicateButton Buttons[6];
};
// The order here is the order on screen. Button finds a button by its object name across all rows,
// so the names must stay unique.
const TIndicateRow IndicateRows[] = {
    {"ToolBar1",
     {{"TagBtn", "Tag", M::cmTag, true},
      {"Tag2Btn", "Tag multiple", M::cmTag2, true},
      {"UntagBtn", "Untag", M::cmUntag, true},
      {"ScreenLineBtn", "Screenline select", M::cmScreenline, false},
      {"ScreenLine2Btn", "Screenline select", M::cmScreenline2, false},
      {"ScreenLine3Btn", "Screenline unselect", M::cmScreenline3, false}}},
    {"ToolBar3",
     {{"InsideRectBtn", "Select inside rectangle", M::cmTagInsideRect, true},
      {"IntersectRectBtn", "Select inside/intersected rectangle", M::cmTagIntersectRect, true},
      {"InsideRect2Btn", "Select inside rectangle", M::cmTagInsideRect2, true},
      {"IntersectRect2Btn", "Select inside/intersected rectangle", M::cmTagIntersectRect2, true},
      {"InsideRect3Btn", "Unselect inside rectangle", M::cmUntagInsideRect, true},
      {"IntersectRect3Btn", "Unselect inside/intersected rectangle", M::cmUntagIntersectRect, true}}},
    {"ToolBar4",
     {{"InsideRadBtn", "Select inside radius", M::cmTagInsideRad, true},
      {"IntersectRadBtn", "Select inside/intersected radius", M::cmTagIntersectRad, true},
      {"InsideRad2Btn", "Select inside radius", M::cmTagInsideRad2, true},
      {"IntersectRad2Btn", "Select inside/intersected radius", M::cmTagIntersectRad2, true},
      {"InsideRad3Btn", "Unselect inside radius", M::cmUntagInsideRad, true},
      {"IntersectRad3Btn", "Unselect inside/intersected radius", M::cmUntagIntersectRad, true}}},
    {"ToolBar2",
     {{"InsidePolyBtn", "Select inside polygon", M::cmTagInsidePoly, true},
      {"IntersectPolyBtn", "Select inside/intersected polygon", M::cmTagIntersectPoly, true},
      {"InsidePoly2Btn", "Select inside polygon", M::cmTagInsidePoly2, true},
      {"IntersectPoly2Btn", "Select inside/intersected polygon", M::cmTagIntersectPoly2, true},
      {"InsidePoly3Btn", "Unselect inside polygon", M::cmUntagInsidePoly, true},
      {"IntersectPoly3Btn", "Unselect inside/intersected polygon", M::cmUntagIntersectPoly, true}}},
};

// The picture of a mode's button: the cursor that mode shows.
std::string ModePicture(M Mode) { return MapCursorName(ClickModeCursor(Mode, false)); }

// The capture button's face for each capture and editing mode.
struct TEditFace {
    M Mode;
    const char* Picture;
    const char* Hint;
};
// A mode without an entry leaves the capture button's picture, hint and remembered mode as they
// were.
const TEditFace EditFaces[] = {
    {M::cmEdit, "Edit", "Edit"},
    {M::cmCapture, "Capture", "Capture"},
    {M::cmCaptureImage, "Capture", "Capture"},
    {M::cmCapturePoint, "CapturePoint", "Capture point"},
    {M::cmDrag, "Drag", "Drag feature"},
    {M::cmRotate, "Rotate", "Rotate feature"},
};

// AddButton splits at the bar sign: the text before it becomes the tool tip, the text after it the
// status tip.
constexpr const char* HoldHint = "|Right-click or hold mouse button down for different modes";

}  // namespace navigation_bars

using namespace navigation_bars;

// ---- buttons and bar windows ----

void TBarButton::mousePressEvent(QMouseEvent* Event) {
    QToolButton::mousePressEvent(Event);
    if (OnMouseDown) OnMouseDown(Event->button());
}

void TBarButton::mouseReleaseEvent(QMouseEvent* Event) {
    // Qt's own handling comes first because it toggles a checkable button on the click. The
    // callback runs after that and can put the check marks right. It also hears the right button,
    // which Qt's click handling ignores.
    QToolButton::mouseReleaseEvent(Event);
    if (OnMouseUp) OnMouseUp(Event->button());
}

TToolBarForm::TToolBarForm(QWidget* Owner, const char* Caption)
    : QMainWindow(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStr(Caption));
    // The keyboard focus stays with the window the user is working in when a bar drops out.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

QToolBar* TToolBarForm::AddToolBar(const char* Name, int ButtonSize) {
    auto* bar = new QToolBar(QStr(Name), this);
    bar->setObjectName(Name);
    bar->setIconSize(QSize(22, 22));
    bar->setMovable(true);
    bar->setFloatable(true);
    bar->setProperty("ButtonSize", ButtonSize);
    // One bar a row.
    if (FBarCount++ > 0) addToolBarBreak();
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

QToolButton* TToolBarForm::AddModeButton(QToolBar* Bar, const char* Name, const char* Hint, const char* Picture,
                                         TClickMode Mode, bool Check) {
    auto* b = new QToolButton(Bar);
    b->setObjectName(Name);
    b->setToolTip(QStr(Hint));
    b->setIcon(ToolIcon(Picture));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(29, 29);
    b->setCheckable(Check);
    b->setAutoRaise(true);
    Bar->addWidget(b);
    OnClick(b, this, [this, Mode]() { ModeButtonClick(Mode); });
    // Only checkable buttons are tracked. The others start their mode but never stay down.
    if (Check) FCheckButtons.emplace_back(b, Mode);
    return b;
}

// Sends the mode to the map, then sets the check marks from the mode the map reports, since Qt has
// already toggled the clicked button. Without a map all of them come up. Whether the bar floats is
// read before the mode change, so that nothing the change does to the window affects the decision
// to close it.
void TToolBarForm::ModeButtonClick(TClickMode Mode) {
    // The bar shows the mode through the map's change notice; a refused mode leaves it as it was.
    const bool floating = Floating();
    if (FMap) FMap->SetClickMode(Mode);
    for (auto& [button, mode] : FCheckButtons) button->setChecked(FMap && FMap->ClickMode() == mode);
    if (floating) close();
}

// ---- tag/select bar ----

TIndicateBarForm::TIndicateBarForm(QWidget* Owner) : TToolBarForm(Owner, "Tag / Select") {
    setObjectName("IndicateBarForm");
    for (const TIndicateRow& row : IndicateRows) {
        QToolBar* bar = AddToolBar(row.ToolBar, 29);
        FToolBars.push_back(bar);
        for (const TIndicateButton& b : row.Buttons)
            AddModeButton(bar, b.Name, b.Hint, ModePicture(b.Mode).c_str(), b.Mode, b.Check);
    }
    // Matches the mode the navigation column starts with.
    SetClickMode(M::cmTag);
}

void TIndicateBarForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    adjustSize();
    // The height is the first bar's hint times the four rows of IndicateRows, so 35 pixels would
    // give 140. The factor must follow the table when a row is added or removed.
    setFixedHeight(4 * FToolBars[0]->sizeHint().height());
}

// Only the display changes here, not the map. A mode whose button is not checkable, such as
// cmScreenline, leaves every button up.
void TIndicateBarForm::SetClickMode(TClickMode CM) {
    for (auto& [button, mode] : FCheckButtons) button->setChecked(mode == CM);
}

// The result is null when no button has that name.
QToolButton* TIndicateBarForm::Button(const std::string& Name) const { return findChild<QToolButton*>(QStr(Name)); }

// ---- capture bar ----

TEditBarForm::TEditBarForm(QWidget* Owner) : TToolBarForm(Owner, "Capture") {
    setObjectName("EditBarForm");
    QToolBar* bar = AddToolBar("ToolBar1", 29);
    AddModeButton(bar, "PointBtn", "Capture point", "CapturePoint", M::cmCapturePoint, true);
    AddModeButton(bar, "CaptureBtn", "Capture vertices", "Capture", M::cmCapture, true);
    AddModeButton(bar, "EditBtn", "Edit vertex", "Edit", M::cmEdit, true);
    AddModeButton(bar, "DragBtn", "Drag(/duplicate) feature", "Drag", M::cmDrag, false);
    AddModeButton(bar, "RotateBtn", "Rotate feature", "Rotate", M::cmRotate, false);
    // The undo button stays out of FCheckButtons, because it stands for an action and not for a
    // mode.
    FUndoBtn = new QToolButton(bar);
    FUndoBtn->setObjectName("UndoBtn");
    FUndoBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(FUndoBtn);
    OnClick(FUndoBtn, this, [this]() {
        // A refused undo (its features replaced since) is reported by the command catch; the
        // caption moves on past it either way.
        try {
            if (FMap) FMap->UndoClick();
        } catch (...) {
            UpdateUndo();
            throw;
        }
        UpdateUndo();
    });
    UpdateUndo();
    // The map's edits come from the mouse; the caption follows them while the bar shows.
    auto* poll = new QTimer(this);
    poll->setInterval(250);
    connect(poll, &QTimer::timeout, this, [this]() {
        if (isVisible()) UpdateUndo();
    });
    poll->start();
}

// Runs four times a second while the bar shows, so it returns early when the text has not changed.
// The enabled state is set before that test, as it depends on whether there is a caption and not
// on the text shown. Without a map or an edit the button reads "Undo" and is disabled.
void TEditBarForm::UpdateUndo() {
    const std::string caption = FMap ? FMap->Editing().UndoCaption() : std::string();
    const QString text = QStr(caption.empty() ? std::string("Undo") : caption);
    FUndoBtn->setEnabled(!caption.empty());
    if (FUndoBtn->text() == text) return;
    FUndoBtn->setText(text);
    // The caption names the step ("Undo Rotate selection"): the bar grows with it, or the
    // button would drop behind the bar's overflow arrow.
    if (isVisible()) adjustSize();
}

void TEditBarForm::showEvent(QShowEvent* Event) {
    // The poll skips a hidden bar, so the caption may be out of date by the time the bar opens.
    UpdateUndo();
    TToolBarForm::showEvent(Event);
}

void TEditBarForm::SetClickMode(TClickMode CM) {
    for (auto& [button, mode] : FCheckButtons) button->setChecked(mode == CM);
}

QToolButton* TEditBarForm::Button(const std::string& Name) const { return findChild<QToolButton*>(QStr(Name)); }

// ---- navigation column ----

TNavBarFrame::TNavBarFrame(QWidget* Parent) : QWidget(Parent) {
    setObjectName("NavBar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FToolBar1 = new QToolBar(this);
    FToolBar1->setObjectName("ToolBar1");
    FToolBar1->setOrientation(Qt::Vertical);
    FToolBar1->setIconSize(QSize(22, 22));
    layout->addWidget(FToolBar1);
    FTagBtn = AddButton("TagBtn", (std::string("Tag") + HoldHint).c_str(), "Tag", true);
    FInfoBtn = AddButton("InfoBtn", (std::string("Info") + HoldHint).c_str(), "Info", true);
    FMeasureBtn = AddButton("MeasureBtn", "Measure", "Measure", true);
    FEditBtn = AddButton("EditBtn", (std::string("Capture") + HoldHint).c_str(), "Capture", true);
    FZoomInBtn = AddButton("ZoomInBtn", "Zoom", "ZoomIn", true);
    FPanBtn = AddButton("PanBtn", "Pan", "Pan", true);
    FToolBar1->addSeparator();
    TBarButton* zoomAll = AddButton("ZoomAllBtn", "Zoom all", "ZoomAll", false);
    TBarButton* zoomPrev = AddButton("ZoomPrevBtn", "Zoom previous", "ZoomPrevious", false);
    TBarButton* zoomTags = AddButton("ZoomTagsBtn", "Zoom to selection", "ZoomTags", false);
    FToolBar1->addSeparator();
    TBarButton* clearTags = AddButton("ClearTagsBtn", "Clear selection", "ClearTags", false);
    TBarButton* redraw = AddButton("RedrawBtn", "Redraw", "Redraw", false);
    FTagBtn->setChecked(true);

    // Measures how long a button is held. It starts switched off, and Timer1Timer switches it off
    // again, so it fires once for each press.
    FTimer1 = MessagePump().CreateTimer();
    FTimer1->SetEnabled(false);
    FTimer1->SetInterval(250);
    FTimer1->OnTimer = MakeMethod(this, &TNavBarFrame::Timer1Timer);

    // The numbers 0, 1 and 2 stand for the tag, info and capture buttons here, in FTimerTag and in
    // the hold handlers.
    FTagBtn->OnMouseDown = [this](Qt::MouseButton B) { HoldButtonDown(0, B); };
    FTagBtn->OnMouseUp = [this](Qt::MouseButton B) { HoldButtonUp(0, B); };
    FInfoBtn->OnMouseDown = [this](Qt::MouseButton B) { HoldButtonDown(1, B); };
    FInfoBtn->OnMouseUp = [this](Qt::MouseButton B) { HoldButtonUp(1, B); };
    FEditBtn->OnMouseDown = [this](Qt::MouseButton B) { HoldButtonDown(2, B); };
    FEditBtn->OnMouseUp = [this](Qt::MouseButton B) { HoldButtonUp(2, B); };
    for (auto [button, mode] : {std::pair{FZoomInBtn, M::cmZoomIn}, std::pair{FPanBtn, M::cmPan},
                                std::pair{FMeasureBtn, M::cmMeasure}}) {
        // The press sets the mode at once. The release does the same again, because the click has
        // just toggled the button and SetDown must restore it.
        button->OnMouseDown = button->OnMouseUp = [this, mode = mode](Qt::MouseButton) { ToolModeDown(mode); };
    }
    OnClick(zoomAll, this, [this]() {
        if (FMap) FMap->ZoomAll();
    });
    OnClick(zoomPrev, this, [this]() {
        if (FMap) FMap->ZoomPrevious();
    });
    OnClick(zoomTags, this, [this]() {
        if (FMap) FMap->ZoomTags();
    });
    OnClick(clearTags, this, [this]() {
        if (FMap) FMap->ClearTags();
    });
    OnClick(redraw, this, [this]() {
        if (!FMap) return;
        FMap->InvalidateMap(false);
        // Holding Ctrl during the click invalidates the labels as well as the map.
        if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) FMap->InvalidateLabels();
    });

    // The tag and info buttons share one remembered mode, kept in the tag button. The info button
    // differs only by the map's popup flag.
    FTagBtn->Mode = FInfoBtn->Mode = M::cmTag;
    FEditBtn->Mode = M::cmCapture;
    // Both bars are tool windows owned by the column, so Qt deletes them together with it.
    IndicateBar = new TIndicateBarForm(this);
    EditBar = new TEditBarForm(this);
    // Hidden until UserChange finds a project that allows editing geometry.
    FEditBtn->setVisible(false);
    setFixedWidth(FToolBar1->sizeHint().width());
}

// Defined here because the header only declares IEventTimer, and the unique_ptr needs the complete
// type to delete it.
TNavBarFrame::~TNavBarFrame() = default;

TBarButton* TNavBarFrame::AddButton(const char* Name, const char* Hint, const char* Picture, bool Check) {
    auto* b = new TBarButton(FToolBar1);
    b->setObjectName(Name);
    const std::string hint = Hint;
    // "Info|Right-click..." splits at 4 into the tool tip "Info" and the status tip after the
    // sign. Without a sign the whole hint is the tool tip, since substr accepts npos as a length.
    const size_t bar = hint.find('|');
    b->setToolTip(QStr(hint.substr(0, bar)));
    if (bar != std::string::npos) b->setStatusTip(QStr(hint.substr(bar + 1)));
    b->setIcon(ToolIcon(Picture));
    b->setFixedSize(32, 32);
    b->setCheckable(Check);
    b->setAutoRaise(true);
    FToolBar1->addWidget(b);
    return b;
}

TBarButton* TNavBarFrame::Button(const std::string& Name) const { return findChild<TBarButton*>(QStr(Name)); }

// The bars get the map before UpdateUndo, which reads the caption through it. With null the undo
// button is disabled, and UserChange leaves the capture button as it is.
void TNavBarFrame::SetMap(TMapPanel* Value) {
    FMap = Value;
    IndicateBar->SetMap(Value);
    EditBar->SetMap(Value);
    EditBar->UpdateUndo();
    UserChange();
}

void TNavBarFrame::UserChange() {
    if (!FMap || !FMap->Project()) return;
    const bool editor = FMap->Project()->CapabilitySupported(TCapability::capEditGeo);
    FEditBtn->setEnabled(editor);
    FEditBtn->setVisible(editor);
}

// A docked bar is not floating and stays where the user put it.
void TNavBarFrame::CloseFloatingBars() {
    if (IndicateBar->Floating()) IndicateBar->hide();
    if (EditBar->Floating()) EditBar->hide();
}

void TNavBarFrame::ToolModeDown(TClickMode Mode) {
    if (!FMap) return;
    FMap->SetPopupInfo(false);
    // FClickMode is set before the map is told, so a change notice that comes back to SetClickMode
    // with this mode finds it already current and stops.
    FClickMode = Mode;
    FMap->SetClickMode(Mode);
    SetDown(nullptr);
}

// Starts the hold and sets the mode at once, without waiting to see whether the press is short or
// long. Switching the timer off and on begins a fresh interval. The timer runs even without a map,
// so a long press still opens the bar.
void TNavBarFrame::HoldButtonDown(int Which, Qt::MouseButton) {
    FTimerTag = Which;
    FTimer1->SetEnabled(false);
    FTimer1->SetEnabled(true);
    if (!FMap) return;
    FMap->SetPopupInfo(Which == 1);
    // Info falls under the tag button's mode: pressing it after "Select inside radius" keeps that
    // mode and turns the popup flag on.
    FClickMode = Which == 2 ? FEditBtn->Mode : FTagBtn->Mode;
    FMap->SetClickMode(FClickMode);
    SetDown(nullptr);
}

// Tells a short press from a long one by the timer: if it is already off, it has fired and the bar
// is open, so the bar must not be closed here. A short press closes floating bars, stops the timer
// and applies the mode again.
void TNavBarFrame::HoldButtonUp(int Which, Qt::MouseButton Button) {
    if (!FTimer1->Enabled()) {
        // Held: the bar is open; the button shows the mode again after the click toggled it.
        SetDown(nullptr);
        return;
    }
    CloseFloatingBars();
    FTimer1->SetEnabled(false);
    if (FMap) {
        FMap->SetPopupInfo(Which == 1);
        FClickMode = Which == 2 ? FEditBtn->Mode : FTagBtn->Mode;
        FMap->SetClickMode(FClickMode);
    }
    SetDown(nullptr);
    // A short right-click opens the bar without the wait. FTimerTag still names the button from
    // the press.
    if (Button == Qt::RightButton) Timer1Timer(nullptr);
}

// Hides any other floating bar first, so the two do not float together. The bar is moved before it
// is shown, so it appears in place: for a 32 pixel wide button, 34 pixels right of its left edge
// and 18 above its top.
void TNavBarFrame::ShowBarBeside(TToolBarForm* Bar, QWidget* Button) {
    CloseFloatingBars();
    const QPoint corner = Button->mapToGlobal(QPoint(Button->width() + 2, -18));
    Bar->move(corner);
    Bar->show();
}

void TNavBarFrame::Timer1Timer(TObject*) {
    // Has to come first: it keeps the timer from firing again, and HoldButtonUp reads the off
    // state as a long press.
    FTimer1->SetEnabled(false);
    if (FTimerTag == 2) {
        // The capture bar drops out beside the capture button as the tag/select bar does.
        if (!EditBar->isVisible()) ShowBarBeside(EditBar, FEditBtn);
        EditBar->SetClickMode(FClickMode);
        FEditBtn->setChecked(true);
        return;
    }
    TBarButton* button = FTimerTag == 1 ? FInfoBtn : FTagBtn;
    // A bar that is already visible, docked or floating, is not moved.
    if (!IndicateBar->isVisible()) ShowBarBeside(IndicateBar, button);
    button->setChecked(true);
}

// The argument is not read. The button to show follows from FClickMode and the map's popup flag,
// and signals are blocked so that setting the check marks notifies nobody.
void TNavBarFrame::SetDown(TBarButton*) {
    // The check buttons always show FClickMode: Qt toggles a check button on every click.
    const QSignalBlocker blocks[] = {QSignalBlocker(FTagBtn),    QSignalBlocker(FInfoBtn),
                                     QSignalBlocker(FMeasureBtn), QSignalBlocker(FEditBtn),
                                     QSignalBlocker(FZoomInBtn),  QSignalBlocker(FPanBtn)};
    const M cm = FClickMode;
    const bool popup = FMap && FMap->PopupInfo();
    TBarButton* down = nullptr;
    // The range tests rely on the order of TClickMode: every value up to cmUntagIntersectPoly
    // counts as a tag or select mode. SetClickMode uses the same ranges, so both must change
    // together. With cmTag and the popup flag on, Info goes down and Tag comes up.
    if (cm <= M::cmUntagIntersectPoly || (cm >= M::cmScreenline && cm <= M::cmScreenline3))
        down = popup ? FInfoBtn : FTagBtn;
    else if (cm == M::cmInfo)
        down = FInfoBtn;
    else if (cm == M::cmMeasure)
        down = FMeasureBtn;
    else if (cm == M::cmZoomIn)
        down = FZoomInBtn;
    else if (cm == M::cmPan)
        down = FPanBtn;
    else if (cm == M::cmEdit || cm == M::cmCapture || cm == M::cmCaptureImage || cm == M::cmCapturePoint ||
             cm == M::cmDrag || cm == M::cmRotate)
        down = FEditBtn;
    else
        return;  // the other modes leave the buttons as they are
    for (TBarButton* b : {FTagBtn, FInfoBtn, FMeasureBtn, FEditBtn, FZoomInBtn, FPanBtn}) b->setChecked(b == down);
}

void TNavBarFrame::SetClickMode(TClickMode CM) {
    // Ends the round trip when the map reports a mode that was set from here.
    if (CM == FClickMode) return;
    FClickMode = CM;
    if (CM <= M::cmUntagIntersectPoly || (CM >= M::cmScreenline && CM <= M::cmScreenline3)) {
        // Remembered, so the next press on the tag or info button returns to this mode.
        FTagBtn->Mode = CM;
    } else if (CM == M::cmMeasure || CM == M::cmZoomIn || CM == M::cmPan) {
        CloseFloatingBars();
    } else if (CM != M::cmCaptureLine) {
        // The capture button takes on the last mode found in the table: after cmRotate it shows
        // the Rotate picture, and the next press on it rotates again.
        for (const TEditFace& f : EditFaces)
            if (f.Mode == CM) {
                FEditBtn->Mode = CM;
                FEditBtn->setIcon(ToolIcon(f.Picture));
                FEditBtn->setToolTip(QStr(f.Hint));
            }
    }
    SetDown(nullptr);
    IndicateBar->SetClickMode(CM);
    EditBar->SetClickMode(CM);
    // The map comes last, when FClickMode and all the buttons already agree on the new mode.
    if (FMap) FMap->SetClickMode(CM);
}

}  // namespace tarvik
