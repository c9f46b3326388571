#include "app/MapPanel.h"

#include "app/MapCursors.h"
#include "app/PromptForm.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/GeoFeatures.h"
#include "project/MapDatabases.h"
#include "projectdb/TarvikSQLite.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PointList.h"
#include "symbology/Display.h"
#include "app/MapPreview.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PagePrinting.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtPrinter.h"
#include "platform/os/Printers.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UIServices.h"
#include "platform/gui/Application.h"
#include "platform/rtl/ScopeGuard.h"
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QStatusTipEvent>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

namespace tarvik {

namespace {

// The surface the map is painted on; it hands everything to its panel.
class TMapPaintBox : public QWidget {
public:
    TMapPaintBox(TMapPanel* Panel, QWidget* Parent) : QWidget(Parent), FPanel(Panel) {
        setObjectName("PaintBox");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
        grabGesture(Qt::PinchGesture);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        FPanel->PaintBoxPaint(painter);
    }
    void keyPressEvent(QKeyEvent* Event) override {
        const bool keypad = Event->modifiers() & Qt::KeypadModifier;
        TMapKey key = TMapKey::mkOther;
        switch (Event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: key = TMapKey::mkEnter; break;
            case Qt::Key_Escape: key = TMapKey::mkEscape; break;
            case Qt::Key_End: key = TMapKey::mkEnd; break;
            case Qt::Key_Left: key = TMapKey::mkLeft; break;
            case Qt::Key_Right: key = TMapKey::mkRight; break;
            case Qt::Key_Up: key = TMapKey::mkUp; break;
            case Qt::Key_Down: key = TMapKey::mkDown; break;
            case Qt::Key_Plus: key = keypad ? TMapKey::mkPadPlus : TMapKey::mkOther; break;
            case Qt::Key_Minus: key = keypad ? TMapKey::mkPadMinus : TMapKey::mkOther; break;
            default: break;
        }
        FPanel->CtrlDown = Event->modifiers() & Qt::ControlModifier;
        FPanel->ShiftDown = Event->modifiers() & Qt::ShiftModifier;
        FPanel->AltDown = Event->modifiers() & Qt::AltModifier;
        FPanel->UpdateModifiedClickMode();
        if (key != TMapKey::mkOther) FPanel->MapKeyDown(key);
        // A numeric-pad plus or minus also types its character; it zooms once, not twice.
        if (key != TMapKey::mkPadPlus && key != TMapKey::mkPadMinus && Event->text().size() == 1)
            FPanel->MapKeyPress(Event->text().at(0).toLatin1());
        Event->accept();
    }
    void keyReleaseEvent(QKeyEvent* Event) override {
        FPanel->CtrlDown = Event->modifiers() & Qt::ControlModifier;
        FPanel->ShiftDown = Event->modifiers() & Qt::ShiftModifier;
        FPanel->AltDown = Event->modifiers() & Qt::AltModifier;
        FPanel->UpdateModifiedClickMode();
        QWidget::keyReleaseEvent(Event);
    }
    void wheelEvent(QWheelEvent* Event) override {
        const QPointF p = Event->position();
        FPanel->MapMouseWheel(Event->angleDelta().y(), static_cast<int>(p.x()), static_cast<int>(p.y()));
        Event->accept();
    }
    void mousePressEvent(QMouseEvent* Event) override {
        setFocus();
        const QPoint p = Event->position().toPoint();
        FPanel->PaintBoxMouseDown(Event->button(), Event->modifiers(), p.x(), p.y());
    }
    void mouseMoveEvent(QMouseEvent* Event) override {
        const QPoint p = Event->position().toPoint();
        FPanel->PaintBoxMouseMove(Event->buttons(), Event->modifiers(), p.x(), p.y());
    }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        const QPoint p = Event->position().toPoint();
        FPanel->PaintBoxMouseUp(Event->button(), Event->modifiers(), p.x(), p.y());
    }
    void mouseDoubleClickEvent(QMouseEvent* Event) override {
        QWidget::mouseDoubleClickEvent(Event);
        FPanel->PaintBoxDblClick();
    }
    // Pinch zoom: a touch screen's pinch gesture and a touch pad's native zoom gesture both
    // come down to the factor by which the fingers' distance changed since the pinch began.
    bool event(QEvent* Event) override {
        if (Event->type() == QEvent::Gesture) {
            auto* gestures = static_cast<QGestureEvent*>(Event);
            if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
                const Qt::GestureState state = pinch->state();
                FPanel->MapGesture(state == Qt::GestureStarted,
                                   state == Qt::GestureFinished || state == Qt::GestureCanceled,
                                   state == Qt::GestureCanceled ? 1.0 : pinch->totalScaleFactor());
                gestures->accept(pinch);
                return true;
            }
        }
        if (Event->type() == QEvent::NativeGesture) {
            auto* native = static_cast<QNativeGestureEvent*>(Event);
            switch (native->gestureType()) {
                case Qt::BeginNativeGesture:
                    FPinchFactor = 1;
                    FPanel->MapGesture(true, false, FPinchFactor);
                    return true;
                case Qt::ZoomNativeGesture:
                    // Each step tells the change since the last one.
                    FPinchFactor *= 1 + native->value();
                    FPanel->MapGesture(false, false, FPinchFactor);
                    return true;
                case Qt::EndNativeGesture:
                    FPanel->MapGesture(false, true, FPinchFactor);
                    FPinchFactor = 1;
                    return true;
                default: break;
            }
        }
        return QWidget::event(Event);
    }

private:
    TMapPanel* FPanel;
    double FPinchFactor = 1;
};

// The ladder of standard scales at the right edge.
class TZoomBarBox : public QWidget {
public:
    TZoomBarBox(TMapPanel* Panel, QWidget* Parent) : QWidget(Parent), FPanel(Panel) {
        setObjectName("ZoomBar");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        FPanel->ZoomBarPaint(painter);
    }
    void mousePressEvent(QMouseEvent* Event) override {
        if (Event->button() == Qt::LeftButton) FPanel->ZoomBarMouseDown(static_cast<int>(Event->position().y()));
    }
    void mouseMoveEvent(QMouseEvent* Event) override {
        FPanel->ZoomBarMouseMove(static_cast<int>(Event->position().y()), Event->buttons() & Qt::LeftButton);
    }
    void wheelEvent(QWheelEvent* Event) override {
        FPanel->ZoomBarMouseWheel(Event->angleDelta().y());
        Event->accept();
    }

private:
    TMapPanel* FPanel;
};

// The panel under the tabs that places the map and the bars itself.
class TBackPanel : public QWidget {
public:
    TBackPanel(TMapPanel* Panel, QWidget* Parent) : QWidget(Parent), FPanel(Panel) {}

protected:
    void resizeEvent(QResizeEvent*) override { FPanel->BackPanelResize(); }

private:
    TMapPanel* FPanel;
};

QRect QtRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

// The colour the uncovered parts of the map show until the draw ends: the view's background
// (white for a view drawn over what was there).
QColor ViewBackground(const TMapView* View) {
    const TColor c = View ? View->BgColor() : clWhite;
    return c == clNone ? QColor(Qt::white) : ToQColor(c);
}

// The secondary maps of the frames keep the page they were drawn on; they live with the project,
// which may outlive the panel whose page that is.
void ForgetPageInInsetMaps(TPrintFrames* Frames, const TPage* Page) {
    if (!Frames) return;
    for (int i = 0; i < Frames->Count(); ++i) {
        TPrintFrame* frame = Frames->GetItem(i);
        if (auto* inset = dynamic_cast<TInsetMap*>(frame->Content())) inset->ForgetPage(Page);
        ForgetPageInInsetMaps(frame->ChildFrames(), Page);
    }
}

}  // namespace

TMapPanel::TMapPanel(QWidget* Parent) : QWidget(Parent), FRedraw(*this) {
    LoadMapCursors();
    FPage = std::make_unique<TPage>();
    FPage->Update();
    FStdDrawTarget = std::make_unique<TDrawTarget>();
    FStdDrawTarget->SetPage(FPage.get());
    FActiveMap = FPrimaryMap = FSubDrawTarget = FStdDrawTarget.get();
    FSubPage = std::make_unique<TPage>();
    FSubPage->Update();
    FEditing = std::make_unique<TMapEditing>(static_cast<IMapEditHost&>(*this));
    FEditing->MouseDown = &FMouseDown;
    FEditing->IgnoreMouseUp = &IgnoreMouseUp;
    FEditing->MeasureText = [this]() { return GetMeasureText(); };
    FEditing->OnHandlerError = [](const std::string& Message) { UIServices().ShowException(Message); };
    // The length and direction of a captured line show where the measuring line's do.
    FEditing->OnMeasure = TEditMeasureEvent(
        [](void* Panel, TObject*, const std::string& Text) {
            auto* panel = static_cast<TMapPanel*>(Panel);
            if (panel->OnMeasure) panel->OnMeasure(panel, Text);
        },
        this);
    TDrawTarget& t = *FStdDrawTarget;
    t.SetOnScaleChange(MakeMethod(this, &TMapPanel::DrawTargetScaleChange));
    t.SetOnProjectChange(MakeMethod(this, &TMapPanel::ProjectMapChange));
    t.SetOnActiveViewChange(MakeMethod(this, &TMapPanel::ActiveViewChange));
    t.SetOnActiveViewLevelChange(MakeMethod(this, &TMapPanel::UpdateViewTabs));
    t.SetOnDoRepaint(MakeMethod(this, &TMapPanel::DrawTargetDoRepaint));
    t.SetOnDoRedraw(MakeMethod(this, &TMapPanel::DrawTargetDoRedraw));
    t.SetOnSelectionChange(MakeMethod(this, &TMapPanel::DrawTargetSelectionChange));
    t.SetOnDrawProgress(MakeMethod(this, &TMapPanel::DrawTargetProgress));
    // Single tags drawn over the picture keep what they cover, so erasing one gives it back.
    t.Tags().SetSaveBackground(true);

    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTabControl = new QTabBar(this);
    FTabControl->setObjectName("TabControl");
    FTabControl->setExpanding(false);
    FTabControl->setFocusPolicy(Qt::NoFocus);
    // Every click counts: a click on the current tab still leads into or out of a level.
    QObject::connect(FTabControl, &QTabBar::tabBarClicked, this, [this](int index) { TabControlChange(index); });
    // A right click selects the tab under the mouse without changing level and offers the
    // view's commands.
    FTabControl->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(FTabControl, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& At) { TabControlMouseDown(Qt::RightButton, At.x(), At.y()); });
    layout->addWidget(FTabControl);
    FBackPanel = new TBackPanel(this, this);
    layout->addWidget(FBackPanel, 1);

    FPaintBox = new TMapPaintBox(this, FBackPanel);
    FPaintBox->setVisible(false);
    FVScrollBar = new QScrollBar(Qt::Vertical, FBackPanel);
    FVScrollBar->setObjectName("VScrollBar");
    FVScrollBar->setToolTip(QStr("Click to pan vertically"));
    FSpeedPanel = new QWidget(FBackPanel);
    FSpeedPanel->setObjectName("SpeedPanel");
    FZoomBar = new TZoomBarBox(this, FBackPanel);
    FHScrollBar = new QScrollBar(Qt::Horizontal, FBackPanel);
    FHScrollBar->setObjectName("HScrollBar");
    FHScrollBar->setToolTip(QStr("Click to pan horizontally"));
    for (QScrollBar* bar : {FVScrollBar, FHScrollBar}) {
        bar->setRange(0, ScrollBarRange);
        bar->setValue(ScrollBarRange / 2);
        bar->setFocusPolicy(Qt::NoFocus);
        const bool vertical = bar == FVScrollBar;
        QObject::connect(bar, &QScrollBar::actionTriggered, this, [this, bar, vertical](int action) {
            TScrollCode code = TScrollCode::scEndScroll;
            switch (action) {
                case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::scLineUp; break;
                case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::scLineDown; break;
                case QAbstractSlider::SliderPageStepSub: code = TScrollCode::scPageUp; break;
                case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::scPageDown; break;
                case QAbstractSlider::SliderToMinimum: code = TScrollCode::scTop; break;
                case QAbstractSlider::SliderToMaximum: code = TScrollCode::scBottom; break;
                case QAbstractSlider::SliderMove: code = TScrollCode::scTrack; break;
                default: return;
            }
            ScrollBarEvent(vertical, code, bar->sliderPosition());
        });
        QObject::connect(bar, &QScrollBar::sliderReleased, this,
                         [this, bar, vertical]() { ScrollBarEvent(vertical, TScrollCode::scPosition, bar->sliderPosition()); });
    }
    FScrollTimer = MessagePump().CreateTimer();
    FScrollTimer->SetEnabled(false);
    FScrollTimer->SetInterval(100);
    FScrollTimer->OnTimer = MakeMethod(this, &TMapPanel::ScrollTimerTick);

    BuildPopupMenus();

    SetClickMode(TClickMode::cmTag);
    UpdateModifiedClickMode();
}

TMapPanel::~TMapPanel() {
    FDestroying = true;
    FEditing->Destroying = true;
    FEditing->SetEditEntity(nullptr);
    FEditing->StickyEntities().Clear();
    if (FPromptTimer) FPromptTimer->SetEnabled(false);
    TPromptForm* prompt = FPromptForm;
    FPromptForm = nullptr;
    delete prompt;
    FRedraw.Destroying = true;
    if (FHoverTimer) FHoverTimer->SetEnabled(false);
    OnHover = THoverEvent();
    OnUndeleteChange = TStringEvent();
    OnAfterPaint = OnMapChange = OnUserChange = OnPositionChange = OnScaleChange = OnSelectionChange =
        OnViewChange = OnClickModeChange = OnDisplaysChange = OnTablesChanging = TNotifyEvent();
    OnDisplayChange = {};
    StopDrawing();
    SetProject(nullptr);
    SetActiveFrame(nullptr);
    FStdDrawTarget->SetOnDrawProgress(TNotifyEvent());
}

// ---- project and view ----

void TMapPanel::HookProject(TProject* Project, bool Hook) {
    if (!Project) return;
    Project->OnViewsChange = Hook ? MakeMethod(this, &TMapPanel::UpdateViewTabs) : TNotifyEvent();
    Project->OnMapChange = Hook ? MakeMethod(this, &TMapPanel::ProjectMapChange) : TNotifyEvent();
    Project->OnUserChange = Hook ? MakeMethod(this, &TMapPanel::ProjectUserChange) : TNotifyEvent();
    Project->OnDisplaysChange = Hook ? MakeMethod(this, &TMapPanel::ProjectDisplaysChange) : TNotifyEvent();
    Project->OnDisplayChange = Hook ? MakeMethod(this, &TMapPanel::ProjectDisplayChange) : TDisplayChangeEvent();
    Project->OnTablesChanging = Hook ? MakeMethod(this, &TMapPanel::ProjectTablesChanging) : TNotifyEvent();
}

void TMapPanel::SetProject(TProject* Value) {
    if (Value == FProject) return;
    FRedraw.ProjectChanging = true;
    struct TEndChange {
        TMapRedraw& R;
        ~TEndChange() { R.ProjectChanging = false; }
    } endChange{FRedraw};
    StopDrawing();
    TProject* old = FProject;
    HookProject(old, false);
    RemoveHoverTag();
    SetActiveFrame(nullptr);
    if (old) ForgetPageInInsetMaps(old->PrintFrames(), FPage.get());
    FProject = Value;
    FAddedProject = false;
    if (FProject) FProject->Reference();
    if (OnUndeleteChange) OnUndeleteChange(this, std::string());
    FStdDrawTarget->SetProject(FProject);
    HookProject(FProject, true);
    TProject::Release(old);
    FMapImage = QImage();
    FSelectionImage = QImage();
    FTagImage = QImage();
    FDrawnRect = TDRect();
    FRedraw.ProjectChanging = false;
    // The requests of the binding itself were held back: one draw of the new project.
    if (ProjectOpen()) InvalidateMap(false);
}

std::string TMapPanel::Location() const { return FProject ? FProject->Location() : std::string(); }

void TMapPanel::SetLocation(const std::string& Value) {
    const size_t first = Value.find_first_not_of(" \t\r\n");
    const std::string location =
        first == std::string::npos ? std::string() : Value.substr(first, Value.find_last_not_of(" \t\r\n") - first + 1);
    if (location.empty()) {
        // Only a project this panel added leaves the open list with it; one opened elsewhere
        // keeps the references its other holders own.
        TProject* old = FAddedProject ? FProject : nullptr;
        SetProject(nullptr);
        if (old) Projects().Remove(old);
        return;
    }
    TProject* project = Projects().GetByLocation(location);
    const bool added = !project;
    if (!project) project = Projects().AddLocation(location, false, "");
    SetProject(project);
    FAddedProject = added && project;
}

TMapView* TMapPanel::ActiveView() const { return FStdDrawTarget->ActiveView(); }
void TMapPanel::SetActiveView(TMapView* Value) { FStdDrawTarget->SetActiveView(Value); }
std::string TMapPanel::ActiveViewName() const { return FStdDrawTarget->ActiveViewName(); }
void TMapPanel::SetActiveViewName(const std::string& Value) { FPrimaryMap->SetActiveViewName(Value); }

void TMapPanel::ProjectMapChange(TObject*) {
    // The entities of the old map go with it; their undo events name classes that went too.
    FEditing->SetEditEntity(nullptr);
    FEditing->SetOriginEntity(nullptr);
    FEditing->StickyEntities().Clear();
    FEditing->UndoEvents().Clear();
    FCaptureFeature = nullptr;
    if (FProject && FProject->IsOpen()) {
        FPaintBox->setVisible(true);
        TMapViews* views = FProject->Views();
        if (views && views->Count() > 0 && !FPrimaryMap->ActiveView()) FPrimaryMap->SetActiveView(views->GetItem(0));
        InvalidateMap(false);
    } else {
        FPrimaryMap->SetActiveView(nullptr);
        FPaintBox->setVisible(false);
    }
    RemoveHoverTag();
    SetActiveFrame(nullptr);
    FPrimaryMap->Tags().Clear();
    UpdateViewTabs();
    if (OnMapChange) OnMapChange(this);
    if (OnUserChange) OnUserChange(this);
}

void TMapPanel::ProjectUserChange(TObject*) {
    if (OnUserChange) OnUserChange(this);
}

void TMapPanel::ProjectDisplaysChange(TObject*) {
    if (OnDisplaysChange) OnDisplaysChange(this);
}

void TMapPanel::ProjectDisplayChange(TObject*, TObject* Display, TObject* Previous) {
    if (OnDisplayChange) OnDisplayChange(this, Display, Previous);
}

void TMapPanel::ProjectTablesChanging(TObject*) {
    if (OnTablesChanging) OnTablesChanging(this);
}

void TMapPanel::ActiveViewChange(TObject*) {
    // A frame of the former view's frame set is under the mouse no more.
    SetActiveFrame(nullptr);
    if (FProject && ActiveView() && FTabsVisible) SelectActiveViewTab();
    InvalidateMap(false);
    if (OnViewChange) OnViewChange(this);
}

// ---- click mode ----

void TMapPanel::SetClickMode(TClickMode Value) {
    if (Value != FClickMode && FProject) {
        TCapability right{};
        const char* refusal = nullptr;
        if (ClickModeRight(Value, right, refusal) && !FProject->CapabilitySupported(right)) {
            FProject->UserLogonDlg();
            if (!FProject->CapabilitySupported(right)) {
                ShowMessage(refusal);
                return;
            }
        }
    }
    const bool changed = Value != FClickMode;
    if (changed && FEditing->Capturing() && !IsCaptureMode(Value) && Value != TClickMode::cmZoomIn &&
        Value != TClickMode::cmZoomArea && Value != TClickMode::cmZoomOut && Value != TClickMode::cmPan)
        FEditing->EndCapture();
    FClickMode = Value;
    if (changed && OnClickModeChange) OnClickModeChange(this);
    FStdDrawTarget->ClearSelectPoly();
    UpdateModifiedClickMode();
    // On a sheet laid out by frames only the map frames take the map tools.
    if (PrintPreview() && PreviewFrameset() && !ActiveFrameHoldsMap()) {
        FPaintBox->setCursor(Qt::ArrowCursor);
        FCursorId = 0;
    }
}

bool TMapPanel::ActiveFrameHoldsMap() const {
    const TMapContent* content = FActiveFrame ? FActiveFrame->Content() : nullptr;
    return content && (content->ClassName() == "TPrimaryMap" || content->ClassName() == "TInsetMap");
}

void TMapPanel::UpdateModifiedClickMode() {
    FModifiedClickMode = tarvik::ModifiedClickMode(FClickMode, CtrlDown, ShiftDown, AltDown, FMiddleButtonDown);
    FStdDrawTarget->SetLimitVisibleRect(LimitsVisibleRect(FModifiedClickMode));
    FHint = std::string("|") + ClickModeInfo(FModifiedClickMode).Hint;
    UpdateCursor();
    // A prompt tells what the map waits for; it takes the place of the mode's hint.
    if (!FPrompt.empty()) FHint = FPrompt;
    const QString tip = FPrompt.empty() ? QStr(ClickModeInfo(FModifiedClickMode).Hint) : QStr(FPrompt);
    if (FPaintBox->statusTip() != tip) {
        FPaintBox->setStatusTip(tip);
        // The status bar follows the hint at once, also without a mouse move.
        if (FPaintBox->underMouse()) {
            QStatusTipEvent event(tip);
            QApplication::sendEvent(FPaintBox, &event);
        }
    }
}

void TMapPanel::SetPopupInfo(bool Value) {
    FPopupInfo = Value;
    UpdateModifiedClickMode();
    if (OnClickModeChange) OnClickModeChange(this);
}

// ---- redraw host ----

int TMapPanel::PaintBoxWidth() const { return FPaintBox->width(); }
int TMapPanel::PaintBoxHeight() const { return FPaintBox->height(); }
bool TMapPanel::PaintBoxShown() const { return FPaintBox->isVisible(); }
void TMapPanel::InvalidatePaintBox() { FPaintBox->update(); }
bool TMapPanel::ProjectOpen() const { return FProject && FProject->IsOpen(); }
bool TMapPanel::TargetInvalidated() const { return FStdDrawTarget->Invalidated(); }
void TMapPanel::InvalidateTarget() {
    FStdDrawTarget->SetInvalidated(true);
    // The frame set's own maps are drawn again with the primary one.
    if (PrintPreview())
        if (TPrintFrame* frameset = PreviewFrameset()) frameset->InvalidateMap();
}

void TMapPanel::Repaint(bool Delayed) {
    // Tags notify nobody: whoever changes them asks for a repaint.
    FTagsStale = true;
    FRedraw.Repaint(Delayed);
}

void TMapPanel::Invalidate() {
    update();
    FPaintBox->update();
}

void TMapPanel::InvalidateMap(bool Delayed) { FRedraw.InvalidateMap(Delayed); }

bool TMapPanel::Drawing() const { return FActiveMap->Drawing(); }

bool TMapPanel::DrawFinished() const {
    if (!isVisible() || !CanPaintMap() || !FRedraw.RedrawEnabled()) return true;
    if (FRedraw.RedrawNeeded() || FRedraw.RepaintPending() || FRedraw.Resizing()) return false;
    // A frame set draws its maps within the paint, so a served request is all there is to wait for.
    if (PrintPreview() && PreviewFrameset()) return true;
    return !FStdDrawTarget->Drawing() && !FDrawScheduled && !FDrawAgain && !FDrawingSelection && !FAfterPaintPending &&
           FStdDrawTarget->VisibleRect() == FDrawnRect;
}

void TMapPanel::StopDrawing() {
    FDrawAgain = false;
    FStdDrawTarget->StopDrawing();
    if (FSpDrawTarget) {
        FSpDrawTarget->StopDrawing();
        FSpStopped = true;
    }
}

void TMapPanel::DrawTargetDoRepaint(TObject*) { Repaint(false); }
void TMapPanel::DrawTargetDoRedraw(TObject* Sender) {
    // An inset map draws itself again at the next paint of the sheet; the primary map stays.
    if (Sender && Sender != FStdDrawTarget.get())
        Repaint(false);
    else
        InvalidateMap(false);
}

void TMapPanel::DrawTargetSelectionChange(TObject*) {
    RemoveHoverTag();
    // Editing ends with the edited entity's selection (a capture's new entity is not selected
    // until it is stored).
    if (TEntity* e = FEditing->EditEntity(); e && !FEditing->Capturing() && e->GetId() > 0 &&
                                            !FActiveMap->Selections().Contains(e))
        FEditing->SetEditEntity(nullptr);
    DrawSelectionImage();
    if (OnSelectionChange) OnSelectionChange(this);
    NotifyModules();
}

void TMapPanel::DrawTargetScaleChange(TObject*) {
    // The zoom bar is painted later, from the event loop: a scale change may come inside a paint.
    FScaleChanging = true;
    FZoomBar->update();
    FScaleChanging = false;
    if (OnScaleChange) OnScaleChange(this);
}

// ---- painting ----

bool TMapPanel::CanPaintMap() const {
    return FProject && FProject->IsOpen() && !FRedraw.ProjectChanging && ActiveView();
}

void TMapPanel::SizeTargetToPaintBox() {
    TDrawTarget& t = *FStdDrawTarget;
    t.SetPiXOffset(0);
    t.SetPiYOffset(0);
    t.SetUpdatePiXOffset(0);
    t.SetUpdatePiYOffset(0);
    const int32_t w = FStdMapRect.Right - FStdMapRect.Left, h = FStdMapRect.Bottom - FStdMapRect.Top;
    if (t.PiWidth() != w || t.PiHeight() != h) {
        t.SetPiWidth(w);
        t.SetPiHeight(h);
        // The centre and scale stay; only the rectangle grows or shrinks with the window.
        if (!t.Drawing()) t.CheckVisibleRect(false);
    }
}

void TMapPanel::PaintBoxPaint(QPainter& Painter) {
    // The picture stays as it is until the job is over; the window is drawn anew after it.
    if (FPrinting) return;
    QElapsedTimer elapsed;
    elapsed.start();
    const QRect box = FPaintBox->rect();
    if (!PrintPreview()) FStdMapRect = TRect{0, 0, box.width(), box.height()};
    SyncMapRect();
    if (CanPaintMap()) {
        if (FRedraw.RedrawEnabled() && !FProject->IsOpening()) {
            FPage->ScreenRect = TRect{0, 0, box.width(), box.height()};
            if (PrintPreview()) LayoutPreview();
            SizeTargetToPaintBox();
            if (FRedraw.RedrawNeeded()) {
                FRedraw.BeginFullDraw();
                FWheelCount = 0;
                // A frame set draws its maps itself, the primary one with them: a second draw
                // of the same target beside it would stop it half way.
                if (PrintPreview() && PreviewFrameset())
                    FStdDrawTarget->StopDrawing();
                else
                    ScheduleDraw();
            }
        }
        if (PrintPreview()) PaintPreviewPage(Painter);
    }
    if (CanPaintMap() && PrintPreview() && PreviewFrameset()) {
        PaintPreviewFrames(Painter);
        SyncMapRect();
        // What only the panel draws over the primary map: the edited entity and the position.
        Painter.save();
        Painter.setClipRect(QtRect(FStdMapRect));
        Painter.translate(FStdMapRect.Left, FStdMapRect.Top);
        DrawEditing(Painter);
        DrawGPSSymbol(Painter);
        Painter.restore();
        if (FPanDragging && !FPanPicture.isNull()) {
            // The map under the mouse moves with it; what it uncovers is white.
            Painter.save();
            Painter.setClipRect(QtRect(FMapRect));
            Painter.fillRect(QtRect(FMapRect), Qt::white);
            Painter.drawImage(QPoint(FMapRect.Left + FDragXOffset, FMapRect.Top + FDragYOffset), FPanPicture);
            Painter.restore();
        }
    } else if (CanPaintMap()) {
        // The last complete map, fitted to what is visible now: shifted after a pan, scaled
        // after a zoom, the uncovered parts in the background colour until the draw ends.
        const TDrawTarget& t = *FStdDrawTarget;
        const TDRect& v = t.VisibleRect();
        const TDRect& d = FDrawnRect;
        const QRect area = QtRect(FStdMapRect);
        const QPoint drag(FDragXOffset, FDragYOffset);
        const QColor background = ViewBackground(ActiveView());
        Painter.save();
        Painter.setClipRect(area);
        Painter.translate(area.topLeft());
        const QRect local(0, 0, area.width(), area.height());
        // The picture with the selections over it, when they are drawn for the same position.
        const QImage& shown = TaggedImage();
        if (shown.isNull() || !(d.Right > d.Left) || !(t.XScaleFactor() > 0)) {
            Painter.fillRect(local, background);
        } else {
            const QRectF target((d.Left - v.Left) * t.XScaleFactor(), (v.Bottom - d.Bottom) * t.YScaleFactor(),
                                d.Width() * t.XScaleFactor(), d.Height() * t.YScaleFactor());
            const QRectF exact(0, 0, shown.width(), shown.height());
            if (std::fabs(target.left() - exact.left()) < 1e-6 && std::fabs(target.top() - exact.top()) < 1e-6 &&
                std::fabs(target.width() - exact.width()) < 1e-6 && std::fabs(target.height() - exact.height()) < 1e-6) {
                if (drag != QPoint() || shown.width() < local.width() || shown.height() < local.height())
                    Painter.fillRect(local, background);
                Painter.drawImage(drag, shown);
            } else {
                Painter.fillRect(local, background);
                Painter.drawImage(target.translated(drag), shown);
            }
        }
        // The annotations move with the picture while it is dragged.
        Painter.translate(drag);
        DrawAnnotations(Painter);
        Painter.restore();
    }
    if (CanPaintMap()) {
        // The rubber band over whichever map the mouse acts on, above the frames.
        Painter.save();
        Painter.setClipRect(QtRect(FMapRect));
        Painter.translate(FMapRect.Left, FMapRect.Top);
        DrawRubberBands(Painter);
        Painter.restore();
    } else {
        Painter.fillRect(box, palette().window());
    }
    if (FAfterPaintPending) {
        FAfterPaintPending = false;
        if (OnAfterPaint) OnAfterPaint(this);
    }
    FSpeedPanel->setToolTip(QString::asprintf("%dms", static_cast<int>(std::lround(elapsed.nsecsElapsed() / 1e6))));
}

void TMapPanel::DrawAnnotations(QPainter& Painter) {
    ++FAnnotationPaints;
    // The view's floating objects over the map, placed on the map area.
    {
        TQtCanvas canvas(&Painter);
        FStdDrawTarget->DrawFloatingObjects(canvas);
    }
    // The sizing frames of the floating objects and the placed call-outs.
    TMapView* view = ActiveView();
    if (view && FStdDrawTarget->DrawFloatFrames()) {
        TQtCanvas canvas(&Painter);
        for (int i = 0; i < view->FloatingObjects().Count(); ++i)
            view->FloatingObjects().Items(i)->DrawMargins(FStdDrawTarget.get(), &canvas);
        for (int i = 0; i < view->Callouts().Count(); ++i)
            if (view->Callouts().Items(i)->Selected) view->Callouts().Items(i)->DrawMargins(FStdDrawTarget.get(), &canvas);
    }
    DrawEditing(Painter);
    DrawGPSSymbol(Painter);
}

const QImage& TMapPanel::TaggedImage() {
    const QImage& base = FSelectionImage.isNull() ? FMapImage : FSelectionImage;
    TDrawTarget& t = *FStdDrawTarget;
    TMapView* view = ActiveView();
    const bool tags = DrawTags && t.Tags().Count() > 0;
    const bool callouts = view && view->Callouts().Count() > 0;
    // Placed for the position of the picture only, like the selections.
    if (base.isNull() || (!tags && !callouts) || t.Drawing() || !(t.VisibleRect() == FDrawnRect)) return base;
    if (!FTagsStale && !FTagImage.isNull() && FTagSourceKey == base.cacheKey()) return FTagImage;
    QImage image = base.copy();
    {
        TQtCanvas canvas(&image);
        t.DrawCallouts(FPage.get(), canvas);
        if (tags) {
            // Backgrounds single tags saved were of an older picture.
            t.Tags().SetDirty(true);
            t.DrawTags(canvas);
            t.Tags().SetDirty(false);
        }
    }
    FTagImage = std::move(image);
    FTagSourceKey = base.cacheKey();
    FTagsStale = false;
    return FTagImage;
}

void TMapPanel::DrawSelectionImage() {
    if (FDrawingSelection) {
        // The running walk was stopped by the change; a new one follows it.
        FSelectionAgain = true;
        return;
    }
    TDrawTarget& t = *FStdDrawTarget;
    FSelectionImage = QImage();
    // Drawn for the position of the picture only; the next complete draw brings them back.
    if (FDestroying || FMapImage.isNull() || t.Drawing() || t.Selections().Entities().Count() == 0 ||
        !(t.VisibleRect() == FDrawnRect)) {
        FPaintBox->update();
        return;
    }
    QImage image = FMapImage.copy();
    FDrawingSelection = true;
    FSelectionAgain = false;
    {
        TQtCanvas canvas(&image);
        FLastProgress = GetTimerMark();
        t.DrawSelection(canvas, t.Selections());
    }
    FDrawingSelection = false;
    if (FDestroying) return;
    if (FSelectionAgain) {
        FSelectionAgain = false;
        QTimer::singleShot(0, this, [this]() { DrawSelectionImage(); });
        return;
    }
    if (t.VisibleRect() == FDrawnRect) FSelectionImage = std::move(image);
    FPaintBox->update();
}

// ---- print preview ----

bool TMapPanel::PrintPreview() const { return FPage->Previewing(); }

void TMapPanel::SetPrintPreview(bool Value) {
    if (Value == PrintPreview()) return;
    // The preview shows the sheet of the current printer (the PDF printer without a queue).
    if (Value && !HasPrinter()) UseDefaultPrinter(ProjectFolder(FProject));
    FPage->SetPreviewing(Value);
    if (!Value) {
        FPage->Update();
        FStdMapRect = FPage->ScreenRect;
    }
    // Outside the preview the mouse acts on the standard target only.
    SetActiveFrame(nullptr);
    InvalidateMap(false);
}

TPrintFrame* TMapPanel::PreviewFrameset() const {
    TMapView* view = ActiveView();
    return view ? view->PrintFrame() : nullptr;
}

void TMapPanel::LayoutPreview() {
    TPage& page = *FPage;
    // A view with a frame set takes its margins from the frame set's offsets.
    TPrintFrame* frameset = PreviewFrameset();
    if (frameset) TakeFramesetMargins(page, *frameset);
    page.Update();
    FPaperRect = page.PageRect;
    // Page rectangles are inclusive, the map rectangle ends after its last pixel.
    TRect map = page.MarginRect;
    if (frameset) {
        frameset->DrawFrame(&page, FStdDrawTarget.get(), nullptr, page.PageRect, true);
        if (TPrintFrame* primary = FindPrimaryMapFrame(frameset)) map = primary->InsideRect;
    }
    FStdMapRect = TRect{map.Left, map.Top, map.Right + 1, map.Bottom + 1};
    if (FStdMapRect.Right <= FStdMapRect.Left + 1 || FStdMapRect.Bottom <= FStdMapRect.Top + 1)
        FStdMapRect = TRect{FPaperRect.Left, FPaperRect.Top, FPaperRect.Right + 1, FPaperRect.Bottom + 1};
    SyncMapRect();
}

TPrintFrame* TMapPanel::FindPrimaryMapFrame(TPrintFrame* Frame) {
    if (Frame->PrimaryMap()) return Frame;
    for (int i = 0; i < Frame->ChildFrames()->Count(); ++i)
        if (TPrintFrame* found = FindPrimaryMapFrame(Frame->ChildFrames()->GetItem(i))) return found;
    return nullptr;
}

void TMapPanel::PaintPreviewPage(QPainter& Painter) {
    TQtCanvas canvas(&Painter);
    FPage->DrawPaper(canvas);
    FPage->DrawPrintable(canvas);
    FPage->DrawMargins(canvas);
}

void TMapPanel::PaintPreviewFrames(QPainter& Painter) {
    TPrintFrame* frameset = PreviewFrameset();
    if (!frameset) return;
    TDrawTarget& t = *FStdDrawTarget;
    {
        TQtCanvas canvas(&Painter);
        // The maps of the frames are drawn within this paint: no messages are taken meanwhile.
        FPaintingFrames = true;
        struct TEndFrames {
            bool& Flag;
            ~TEndFrames() { Flag = false; }
        } endFrames{FPaintingFrames};
        frameset->DrawFrame(FPage.get(), &t, &canvas, FPage->PageRect, false);
        if (t.Canvas() == &canvas) t.SetCanvas(nullptr);
        if (FActiveMap != &t && FActiveMap->Canvas() == &canvas) FActiveMap->SetCanvas(nullptr);
    }
    // The panel places the primary map's overlays and reads the mouse with the standard
    // target's origin at 0, at the map area's corner.
    t.SetPiXOffset(0);
    t.SetPiYOffset(0);
}

void TMapPanel::ScheduleDraw() {
    if (FStdDrawTarget->Drawing()) {
        // The running draw is of an older state: it stops and the newer one follows it.
        FStdDrawTarget->StopDrawing();
        FDrawAgain = true;
        return;
    }
    if (FDrawScheduled) return;
    FDrawScheduled = true;
    QTimer::singleShot(0, this, [this]() { RunDraw(); });
}

void TMapPanel::RunDraw() {
    FDrawScheduled = false;
    if (FDestroying || !CanPaintMap() || !FRedraw.RedrawEnabled()) return;
    TDrawTarget& t = *FStdDrawTarget;
    SizeTargetToPaintBox();
    const QSize size(std::max(1, t.PiWidth()), std::max(1, t.PiHeight()));
    if (FDrawImage.size() != size) FDrawImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // The draw fills the whole picture with the view's background itself; only a view without
    // one, or a draw limited to a clip rectangle, would leave the image as it was.
    const TMapView* view = ActiveView();
    if (!view || view->BgColor() == clNone || t.ClipRect().Left != t.ClipRect().Right)
        FDrawImage.fill(ViewBackground(view));
    FDrawAgain = false;
    {
        TQtCanvas canvas(&FDrawImage);
        t.SetCanvas(&canvas);
        TScopeGuard dropCanvas([&t] { t.SetCanvas(nullptr); });
        FLastProgress = GetTimerMark();
        t.DrawView(ActiveView());
    }
    if (FDestroying) return;
    // The parts that failed were left out of the picture; the rest of it shows.
    for (const TDrawTarget::TDrawFailure& failure : t.DrawFailures()) ReportEventError(failure.What, failure.Message);
    if (FDrawAgain) {
        // A newer request stopped this draw: its image is of an older state.
        FDrawAgain = false;
        ScheduleDraw();
        return;
    }
    std::swap(FMapImage, FDrawImage);
    FDrawnRect = t.VisibleRect();
    ++FDrawCount;
    // The new picture holds the stored edit; it need not be drawn over the old one any more.
    FEditing->EditRedrawPending = false;
    FAfterPaintPending = true;
    FRedraw.EndFullDraw();
    UpdateScrollBars();
    DrawSelectionImage();
    FPaintBox->update();
}

void TMapPanel::DrawTargetProgress(TObject*) {
    if (FPaintingFrames || FPrinting) return;
    // Messages are taken a few times a frame: often enough that a wheel step or key stops the
    // draw at once, seldom enough not to slow it.
    if (MillisecondsSince(FLastProgress) < 8) return;
    FLastProgress = GetTimerMark();
    const TDRect before = FStdDrawTarget->VisibleRect();
    MessagePump().ProcessMessages();
    // A message taken while the selection is drawn may have stopped its walk (a redraw asked
    // for, a stop that was meant for the map): the rest of the selection is drawn by a walk
    // that follows, not left out of the picture until the next full draw.
    if (FDrawingSelection && !FDestroying && FStdDrawTarget->Aborted()) FSelectionAgain = true;
    // A zoom or pan taken just now restarts the draw without asking for a paint: show the last
    // picture fitted to the new position at once, not when the restarted draw ends.
    const TDRect& after = FStdDrawTarget->VisibleRect();
    if (!FDestroying && (after.Left != before.Left || after.Top != before.Top || after.Right != before.Right ||
                         after.Bottom != before.Bottom))
        FPaintBox->repaint();
}

void TMapPanel::BackPanelResize() {
    if (RealignOnResize) {
        const int vw = FVScrollBar->sizeHint().width(), hh = FHScrollBar->sizeHint().height();
        const TMapPanelLayout l = LayoutMapPanel(FBackPanel->width(), FBackPanel->height(), vw, hh, 16);
        FHScrollBar->setGeometry(QtRect(l.HScrollBar));
        FVScrollBar->setGeometry(QtRect(l.VScrollBar));
        FSpeedPanel->setGeometry(QtRect(l.SpeedPanel));
        FZoomBar->setGeometry(QtRect(l.ZoomBar));
        FPaintBox->setGeometry(QtRect(l.PaintBox));
    }
    FRedraw.Resized();
    PlacePromptStrip();
}

void TMapPanel::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    BackPanelResize();
}

// ---- navigation ----

double TMapPanel::Scale() const { return FStdDrawTarget->Scale(); }

void TMapPanel::SetScale(double Value) {
    if (FProject) FStdDrawTarget->SetScale(Value);
}

void TMapPanel::ZoomAll() { FActiveMap->ZoomAll(); }
void TMapPanel::ZoomPixelPoint(int32_t X, int32_t Y, double P) { FActiveMap->ZoomPixelPoint(X, Y, P); }
void TMapPanel::ZoomCoordPoint(double X, double Y, double P) { FActiveMap->ZoomCoordPoint(X, Y, P); }
void TMapPanel::ZoomPixelPointScale(int32_t X, int32_t Y, double Scale, bool Center) {
    FActiveMap->ZoomPixelPointScale(X, Y, Scale, Center);
}
void TMapPanel::ZoomCoordPointScale(double X, double Y, double Scale, bool Center) {
    FActiveMap->ZoomCoordPointScale(X, Y, Scale, Center);
}
void TMapPanel::ZoomPixelRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) { FActiveMap->ZoomPixelRect(X0, Y0, X1, Y1); }
void TMapPanel::ZoomCoordRect(double X0, double Y0, double X1, double Y1) { FActiveMap->ZoomCoordRect(X0, Y0, X1, Y1); }
void TMapPanel::ZoomPrevious() { FActiveMap->ZoomPrevious(); }
void TMapPanel::PanVertical(double P) { FActiveMap->PanVertical(P); }
void TMapPanel::PanHorizontal(double P) { FActiveMap->PanHorizontal(P); }
void TMapPanel::PanVerticalPos(double P) { FActiveMap->PanVerticalPos(P); }
void TMapPanel::PanHorizontalPos(double P) { FActiveMap->PanHorizontalPos(P); }
void TMapPanel::PanTopMost() { FActiveMap->PanTopMost(); }
void TMapPanel::PanBottomMost() { FActiveMap->PanBottomMost(); }
void TMapPanel::PanLeftMost() { FActiveMap->PanLeftMost(); }
void TMapPanel::PanRightMost() { FActiveMap->PanRightMost(); }
void TMapPanel::PanPixelPoint(int32_t X, int32_t Y) { FActiveMap->PanPixelPoint(X, Y); }
void TMapPanel::ZoomTags() { FActiveMap->ZoomTags(0); }
bool TMapPanel::ZoomToSelection() { return FActiveMap->ZoomToSelection(0); }
bool TMapPanel::ZoomEntityScale(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double Scale) {
    return FActiveMap->ZoomEntityScale(Display, Entity, Tag, RemoveTags, Scale);
}
bool TMapPanel::ZoomEntityIdScale(TDisplay* Display, int32_t Id, bool Tag, bool RemoveTags, double Scale) {
    return FActiveMap->ZoomEntityIdScale(Display, Id, Tag, RemoveTags, Scale);
}
void TMapPanel::ZoomToFeature(const std::string& FeatureName) { FActiveMap->ZoomToFeature(FeatureName); }

bool TMapPanel::LocateFeature(int64_t FeatureId, int32_t ProjectId, bool Clear, bool Tag, double Scale) {
    TProject* project = ProjectId <= 0 ? FProject : Projects().GetById(ProjectId);
    if (!project || !FActiveMap) return false;
    TMapDatabase* db = project->Databases() ? project->Databases()->GetProjectDB() : nullptr;
    if (!db) return false;
    if (Clear) {
        FActiveMap->Tags().Clear();
        FActiveMap->Selections().Clear();
    }
    if (!db->SQLConnection()) db->Connect();
    TSQLConnection* connection = db->SQLConnection();
    if (!connection) return false;
    auto cursor = connection->GetCursor("SELECT FeatureClassId FROM features WHERE FeatureId=?", {FeatureId});
    if (!cursor->Fetch() || cursor->IsNull(0)) return false;
    TGeoFeature* feature = project->GeoFeatures()->GetByFeatureClassId(cursor->GetInteger(0), true);
    if (!feature) return false;
    TSelection* selection = FActiveMap->Selections().Add(feature, FeatureId);
    if (selection && Tag) FActiveMap->Tags().AddSelection(selection);
    FActiveMap->ZoomToSelection(Scale);
    return selection != nullptr;
}

void TMapPanel::MapGesture(bool Begin, bool End, double ScaleFactor) {
    if (Begin) FZoomGestureFactor = 1;
    if (ScaleFactor > 0 && std::isfinite(ScaleFactor)) FZoomGestureFactor = ScaleFactor;
    if (!End) return;
    // Fingers spread to twice their distance show the map twice as large. The factor divides
    // the scale: a straight-line fit of the finger distance turns negative for a wide pinch.
    const double factor = FZoomGestureFactor;
    FZoomGestureFactor = 1;
    if (factor > 0 && factor != 1) SetScale(Scale() / factor);
}
void TMapPanel::PanPixelOffset(int32_t X, int32_t Y) { FActiveMap->PanPixelOffset(X, Y); }
void TMapPanel::PanCoordPoint(double X, double Y) { FActiveMap->PanCoordPoint(X, Y); }
void TMapPanel::PanCoordOffset(double X, double Y) { FActiveMap->PanCoordOffset(X, Y); }
TDPoint TMapPanel::PixToMap(const TPoint& P) const { return FStdDrawTarget->PixToMap(P); }
TPoint TMapPanel::MapToPix(const TDPoint& P) const { return FStdDrawTarget->MapToPix(P); }
TDRect TMapPanel::PixRectToMapRect(const TRect& R) const { return FStdDrawTarget->PixRectToMapRect(R); }
TRect TMapPanel::MapRectToPixRect(const TDRect& R) const { return FStdDrawTarget->MapRectToPixRect(R); }

void TMapPanel::PositionChanged() {
    if (OnPositionChange) OnPositionChange(this);
}

void TMapPanel::MapKeyDown(TMapKey Key) {
    if (!FProject) return;
    if (FEditing->Capturing() && (Key == TMapKey::mkEnter || Key == TMapKey::mkEscape)) {
        Key == TMapKey::mkEnter ? FEditing->EndCapture() : FEditing->CancelCapture();
        FCapturedEntity = FEditing->EditEntity();
        FCaptureMouse = TPoint{-1, -1};
        if (OnUndoChange) OnUndoChange(this);
        FPaintBox->update();
        return;
    }
    if (Key == TMapKey::mkEnter && ClosePolygon()) return;
    ApplyMapKeyAction(*FStdDrawTarget, MapKeyAction(Key, FModifiedClickMode));
    // The select polygon is a rubber band over the map.
    FPaintBox->update();
}

void TMapPanel::MapKeyPress(char Key) {
    if (!FProject) return;
    ApplyMapKeyAction(*FStdDrawTarget, MapKeyPressAction(Key));
}

void TMapPanel::MapMouseWheel(int WheelDelta, int X, int Y) {
    if (FMiddleButtonDown || !FProject) return;
    // Fine-grained wheels and touch pads send parts of a notch: a step is taken per whole one.
    ++FWheelCount;
    FWheelRemainder += WheelDelta;
    const int notches = FWheelRemainder / 120;
    if (notches == 0) return;
    FWheelRemainder -= notches * 120;
    const int step = WheelStep(Clock().TickCount(), static_cast<uint32_t>(FActiveMap->LastUpdate()));
    const double scale = StandardScales[WheelScaleIndex(FActiveMap->Scale(), notches, step)].Scale;
    if (QtRect(FMapRect).contains(X, Y))
        ZoomPixelPointScale(X - FMapRect.Left, Y - FMapRect.Top, scale, false);
    else
        FActiveMap->SetScale(scale);
}

void TMapPanel::ZoomBarMouseWheel(int WheelDelta) {
    if (!FProject || WheelDelta == 0) return;
    FActiveMap->SetScale(StandardScales[WheelScaleIndex(Scale(), WheelDelta, 1)].Scale);
}

void TMapPanel::ZoomBarMouseDown(int Y) {
    const int index = TZoomBarGeometry(FZoomBar->height()).IndexAt(Y);
    if (index >= 0 && FProject) FActiveMap->SetScale(StandardScales[index].Scale);
}

void TMapPanel::ZoomBarMouseMove(int Y, bool LeftButton) {
    const TZoomBarGeometry bar(FZoomBar->height());
    const int index = bar.IndexAt(Y);
    if (index < 0) return;
    if (LeftButton && FProject) FActiveMap->SetScale(StandardScales[index].Scale);
    const QString hint = QString("1:%1").arg(StandardScales[index].Scale, 0, 'f', 0);
    FZoomBar->setToolTip(hint);
    QToolTip::showText(FZoomBar->mapToGlobal(QPoint(10, bar.TickY(index))), hint, FZoomBar);
}

void TMapPanel::ZoomBarPaint(QPainter& Painter) {
    const QRect r = FZoomBar->rect();
    Painter.fillRect(r, Qt::white);
    const TZoomBarGeometry bar(r.height());
    // 13684944 as a colour reference (blue in the high byte) is the grey D0D0D0.
    Painter.setPen(QColor(0xD0, 0xD0, 0xD0));
    for (int i = 0; i < StandardScaleCount; ++i) {
        const int y = bar.TickY(i);
        Painter.drawLine(8, y, r.width() - 4, y);
    }
    if (!FProject) return;
    const int y = bar.TickY(NearestStandardScale(Scale()));
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Qt::gray);
    Painter.drawPolygon(QPolygon({QPoint(4, y - 4), QPoint(12, y), QPoint(4, y + 4)}));
}

void TMapPanel::BeginPanDrag(int X, int Y) {
    if (!FProject) return;
    FPanDragging = true;
    FPanX = X;
    FPanY = Y;
    // A frame set draws its maps within the paint: the picture that moves with the mouse is
    // the map's area on the sheet as it is now.
    FPanPicture = PrintPreview() && PreviewFrameset() ? FPaintBox->grab(QtRect(FMapRect)).toImage() : QImage();
}

void TMapPanel::PanDragTo(int X, int Y) {
    if (!FPanDragging) return;
    FDragXOffset = X - FPanX;
    FDragYOffset = Y - FPanY;
    // Only the picture moves while the mouse is held; no draw.
    FPaintBox->update();
}

void TMapPanel::EndPanDrag(int X, int Y) {
    if (!FPanDragging) return;
    FPanDragging = false;
    FPanPicture = QImage();
    FDragXOffset = FDragYOffset = 0;
    if (X != FPanX || Y != FPanY)
        PanPixelOffset(FPanX - X, FPanY - Y);
    else
        FPaintBox->update();
}

// ---- view tabs ----

void TMapPanel::SetTabsVisible(bool Value) {
    if (Value == FTabsVisible) return;
    FTabsVisible = Value;
    FTabControl->setVisible(Value);
    UpdateViewTabs();
}

void TMapPanel::UpdateViewTabs(TObject*) {
    const QSignalBlocker block(FTabControl);
    while (FTabControl->count() > 0) FTabControl->removeTab(0);
    FTabViews.clear();
    FTabImageIndexes.clear();
    FTabParent = false;
    FSelectedViewTab = -1;
    if (!FTabsVisible || !FProject || !FProject->IsOpen()) return;
    TMapViews* level = FPrimaryMap->ActiveViewLevel();
    if (!level) level = FProject->Views();
    if (!level) return;
    const auto caption = [](const std::string& Text) { return QStr(Text).replace("&", "&&"); };
    // On a child level the first tab leads back up to the parent view.
    if (TMapView* parent = level->ParentView()) {
        FTabControl->addTab("..." + caption(parent->GetName()).toUpper());
        FTabViews.push_back(parent);
        FTabParent = true;
    }
    for (int i = 0; i < level->Count(); ++i) {
        TMapView* view = level->GetItem(i);
        const bool hasChildren = view->ChildViews() && view->ChildViews()->Count() > 0;
        FTabControl->addTab(caption(view->GetName()) + (hasChildren ? "..." : ""));
        FTabViews.push_back(view);
    }
    UpdateTabImages();
    SelectActiveViewTab();
}

void TMapPanel::UpdateTabImages() {
    // The pictures of the views; the parent tab shows its view's picture or an arrow up.
    std::vector<QImage> pictures(FTabViews.size());
    QSize cell(0, 0);
    for (size_t i = 0; i < FTabViews.size(); ++i) {
        const TViewBitmap* bitmap = FTabViews[i]->Bitmap();
        if (bitmap && !bitmap->Empty())
            pictures[i] = QImage::fromData(bitmap->Data().data(), static_cast<int>(bitmap->Data().size()), "BMP");
        cell = cell.expandedTo(pictures[i].size());
    }
    if (FTabParent) cell = cell.expandedTo(QSize(16, 16));
    FTabImageIndexes.assign(FTabViews.size(), -1);
    if (cell.isEmpty()) return;
    int next = 0;
    for (size_t i = 0; i < FTabViews.size(); ++i) {
        const bool parentTab = FTabParent && i == 0;
        if (pictures[i].isNull() && !parentTab) continue;
        QPixmap image(cell);
        image.fill(parentTab && pictures[i].isNull() ? QColor(Qt::transparent) : palette().button().color());
        QPainter p(&image);
        if (!pictures[i].isNull()) {
            p.drawImage((cell.width() - pictures[i].width()) / 2, (cell.height() - pictures[i].height()) / 2, pictures[i]);
        } else {
            // The arrow up of a level's parent tab.
            const int cx = cell.width() / 2, cy = cell.height() / 2;
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(palette().buttonText());
            p.drawPolygon(QPolygon({QPoint(cx, cy - 6), QPoint(cx + 6, cy), QPoint(cx + 2, cy), QPoint(cx + 2, cy + 6),
                                    QPoint(cx - 2, cy + 6), QPoint(cx - 2, cy), QPoint(cx - 6, cy)}));
        }
        p.end();
        FTabControl->setTabIcon(static_cast<int>(i), QIcon(image));
        FTabImageIndexes[i] = next++;
    }
    FTabControl->setIconSize(cell);
}

int TMapPanel::TabImageIndex(int Index) const {
    return Index >= 0 && Index < static_cast<int>(FTabImageIndexes.size()) ? FTabImageIndexes[static_cast<size_t>(Index)]
                                                                            : -1;
}

void TMapPanel::SelectActiveViewTab() {
    const QSignalBlocker block(FTabControl);
    TMapView* active = ActiveView();
    int index = -1;
    if (active && !(active->ChildViews() && active->ChildViews()->Count() > 0))
        for (size_t i = FTabParent ? 1 : 0; i < FTabViews.size(); ++i)
            if (FTabViews[i] == active) index = static_cast<int>(i);
    FSelectedViewTab = index;
    if (index >= 0) FTabControl->setCurrentIndex(index);
}

void TMapPanel::ViewPropertiesClick() {
    if (!FTabClickView) return;
    FTabClickView->PropertiesDlg();
    InvalidateMap();
}

void TMapPanel::TabControlChange(int Index) {
    FTabClickView = nullptr;
    if (!FProject || Index < 0 || Index >= static_cast<int>(FTabViews.size())) return;
    TMapView* view = FTabViews[static_cast<size_t>(Index)];
    FTabClickView = view;
    const bool dontCascade = TabDontCascade;
    TabDontCascade = false;
    if (FTabParent && Index == 0) {
        // Up one level: the first view of the collection that holds the parent.
        if (dontCascade) return;
        auto* holder = dynamic_cast<TMapViews*>(view->GetCollection());
        if (!holder) holder = FProject->Views();
        if (holder && holder->Count() > 0) FPrimaryMap->SetActiveView(holder->GetItem(0));
        return;
    }
    TMapViews* children = view->ChildViews();
    if (!children || children->Count() == 0) {
        FPrimaryMap->SetActiveView(view);
        return;
    }
    if (dontCascade) return;
    // Down into the view's level: its first child view.
    FPrimaryMap->SetActiveView(children->GetItem(0));
}

// ---- scroll bars ----

void TMapPanel::ScrollBarEvent(bool Vertical, TScrollCode Code, int Position) {
    // An enlarged preview sheet moves at once; the map waits for the end of a burst.
    if (PrintPreview() && FPage->PreviewZoom > 1) {
        Vertical ? ApplyVScroll(Code, Position) : ApplyHScroll(Code, Position);
        return;
    }
    if (!FScrollBurst.Record(Vertical, Code, Position)) return;
    // Fires 100 ms after the last event of a burst.
    FScrollTimer->SetEnabled(false);
    FScrollTimer->SetEnabled(true);
}

void TMapPanel::ScrollTimerTick(TObject*) {
    FScrollTimer->SetEnabled(false);
    if (!FProject) return;
    QScrollBar* bar = FScrollBurst.LastScrollVertical() ? FVScrollBar : FHScrollBar;
    FScrollBurst.Apply(*FStdDrawTarget, bar->pageStep());
}

void TMapPanel::UpdateScrollBars() {
    TScrollBarState v, h;
    if (PrintPreview() && FPage->PreviewZoom > 1) {
        const TRect& r = FPage->PageRect;
        v = PreviewScrollBar(FPage->PreviewZoomV, r.Bottom - r.Top, FPaintBox->height());
        h = PreviewScrollBar(FPage->PreviewZoomH, r.Right - r.Left, FPaintBox->width());
    } else if (!ScrollBarsFor(FStdDrawTarget->GetMaxVisibleRect(1.2), FStdDrawTarget->VisibleRect(), v, h)) {
        return;
    }
    const auto set = [](QScrollBar* bar, const TScrollBarState& s) {
        const QSignalBlocker block(bar);
        bar->setPageStep(std::max(1, s.PageSize));
        bar->setRange(0, ScrollBarRange - s.PageSize);
        bar->setValue(s.Position);
    };
    set(FVScrollBar, v);
    set(FHScrollBar, h);
}

// ---- popup menu ----

void TMapPanel::RightButtonDown(int X, int Y) {
    FMouseDownX = X;
    FMouseDownY = Y;
    StartRightButtonTimer();
}

void TMapPanel::RightButtonUp() { StopRightButtonTimer(); }

void TMapPanel::RightButtonTimerTick(TObject*) {
    FMouseDown = false;
    if (FRightButtonTimer) FRightButtonTimer->SetEnabled(false);
    if (!RightClickPopup || !ActiveView()) return;
    UpdateActiveFrame(FMouseDownX, FMouseDownY);
    FFloatMenu->menuAction()->setEnabled(FProject && FProject->CapabilitySupported(TCapability::capFloatingObjects));
    for (QAction* z : FPreviewZoomMenu->actions())
        z->setChecked(z->text() == QString("%1x").arg(static_cast<int>(FPage->PreviewZoom)));
    FPopupMenu->popup(FPaintBox->mapToGlobal(QPoint(FMouseDownX, FMouseDownY)));
}

void TMapPanel::PopupMenuClick(const std::string& Caption) {
    if (!FProject) return;
    const int x = FMouseDownX - FMapRect.Left, y = FMouseDownY - FMapRect.Top;
    if (Caption == "All") ZoomAll();
    else if (Caption == "In") ZoomPixelPoint(x, y, 0.75);
    else if (Caption == "Out") ZoomPixelPoint(x, y, 2);
    else if (Caption == "Previous") ZoomPrevious();
    // Up moves the picture's window north, as the Up key and the scroll bar's line up do.
    else if (Caption == "Left") PanHorizontal(-0.75);
    else if (Caption == "Up") PanVertical(0.75);
    else if (Caption == "Right") PanHorizontal(0.75);
    else if (Caption == "Down") PanVertical(-0.75);
    else if (Caption == "Here") PanPixelPoint(x, y);
    else if (Caption == "Clear selection") ClearTags();
    else if (Caption == "Edit...") {
        if (TMapView* view = ActiveView()) view->FramePropertiesDlg(FActiveFrame, FStdDrawTarget.get());
        InvalidateMap(false);
    } else if (Caption == "Select...") {
        if (TMapView* view = ActiveView()) view->SelectFrameDlg();
        SetPrintPreview(true);
        InvalidateMap(false);
    }
}

void TMapPanel::PixelSizeChanged() {
    FPage->SetXPixelSize(ScreenPixelSize);
    FPage->SetYPixelSize(ScreenPixelSize);
    FPage->Update();
    InvalidateMap(false);
}

// ---- selections and labels ----

void TMapPanel::ClearTags() {
    FEditing->SetEditEntity(nullptr);
    FPrimaryMap->Tags().Clear();
    FPrimaryMap->Selections().Clear();
    Repaint(false);
}

void TMapPanel::InvalidateLabels() {
    if (FRedraw.ProjectChanging || !ActiveView()) return;
    const std::function<void(TDisplays*)> clear = [&clear](TDisplays* Displays) {
        if (!Displays) return;
        for (int i = 0; i < Displays->Count(); ++i) {
            TDisplay* d = Displays->GetItem(i);
            d->ClearMemLabels();
            // A label field through a table ("table path" "." "field"): that table's hash of
            // keys for the rest of the path is built again.
            const std::string& field = d->LabelFieldName();
            if (!field.empty() && field != "Key")
                for (TMapTable* table : d->AllTables()) {
                    const std::string path = table->GetPath();
                    if (!path.empty() && field.size() > path.size() + 1 && field.compare(0, path.size(), path) == 0)
                        table->ClearHashKeys(field.substr(path.size() + 1));
                }
            clear(d->ChildDisplays());
        }
    };
    // Every level of the view: its own displays and those of its child views.
    const std::function<void(TMapView*)> walk = [&](TMapView* View) {
        clear(View->Displays());
        if (TMapViews* children = View->ChildViews())
            for (int i = 0; i < children->Count(); ++i) walk(children->GetItem(i));
    };
    walk(ActiveView());
}

std::string TMapPanel::CoordinateSysStr() const { return CoordinateSysText(FProject); }

void TMapPanel::MouseAt(int X, int Y) {
    if (!FProject) return;
    const TDrawTarget& t = *FActiveMap;
    if (!(t.VisibleRect().Left < t.VisibleRect().Right)) return;
    const TDPoint p = t.PixToMap(TPoint{X - FMapRect.Left, Y - FMapRect.Top});
    if (p.X == FXCoord && p.Y == FYCoord) return;
    FXCoord = p.X;
    FYCoord = p.Y;
    PositionChanged();
}

double TMapPanel::Coordinate1() const {
    TCustomProjection* projection = FProject ? FProject->Projection() : nullptr;
    if (!projection) return 0;
    double c1 = 0, c2 = 0;
    projection->GetDisplayCoordinate(FXCoord, FYCoord, c1, c2, FProject->CoordDisplayFormat());
    return c1;
}

double TMapPanel::Coordinate2() const {
    TCustomProjection* projection = FProject ? FProject->Projection() : nullptr;
    if (!projection) return 0;
    double c1 = 0, c2 = 0;
    projection->GetDisplayCoordinate(FXCoord, FYCoord, c1, c2, FProject->CoordDisplayFormat());
    return c2;
}

std::string TMapPanel::CoordinateStr() const {
    TCustomProjection* projection = FProject ? FProject->Projection() : nullptr;
    if (!projection) return {};
    try {
        std::string text;
        projection->GetDisplayCoordinate(FXCoord, FYCoord, text, FProject->CoordDisplayFormat(), FProject->NumScale());
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

std::string ProjectFolder(const TProject* Project) {
    if (!Project || Project->Location().empty()) return std::string();
    return std::filesystem::path(Project->Location()).parent_path().string();
}

void InvalidateMapsOf(TProject* Project) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* panel = dynamic_cast<TMapPanel*>(widget); panel && Project && panel->Project() == Project)
            panel->InvalidateMap();
}

void MapsFollowRowsOf(TTarvikSQLite* Database) {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* panel = dynamic_cast<TMapPanel*>(widget);
        TProject* project = panel ? panel->Project() : nullptr;
        if (!project) continue;
        TMapDatabase* db = project->ProjectDB();
        if (Database && (!db || db->SQLConnection() != Database)) continue;
        TDrawTarget& target = *panel->StdDrawTarget();
        target.Selections().RemoveGoneEntities();
        target.Tags().RemoveGoneEntities();
        panel->InvalidateMap(false);
    }
}

}  // namespace tarvik
