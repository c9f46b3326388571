#include "app/PopupInfo.h"

#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "info/forms/InfoFrame.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace tarvik {

namespace {

class TPopupInfoForm;

struct TPopupInfoState {
    QPointer<TPopupInfoForm> Window;
    QPointer<TMapPanel> Map;
    int TreeWidth = 0;
};

TPopupInfoState& PopupInfoState() {
    static TPopupInfoState State;
    return State;
}

// A tool window of the map's top-level window: it stays above the map and never takes the
// keyboard from it. It frees itself when closed and remembers the tree's width.
class TPopupInfoForm : public QWidget {
public:
    explicit TPopupInfoForm(QWidget* Parent) : QWidget(Parent, Qt::Tool) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Info"));
        setMinimumWidth(346);
        resize(604, 418);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Frame = new TInfoFrame(this);
        Frame->resize(604, 418);
        Frame->SetLayout(TInfoLayout::ilLandscape);
        layout->addWidget(Frame);
    }
    TInfoFrame* Frame = nullptr;

protected:
    void showEvent(QShowEvent* Event) override {
        QWidget::showEvent(Event);
        const TPoint cursor = UIServices().CursorPos();
        PlaceFormAt(this, cursor.X + 8, cursor.Y + 8);
    }
    void closeEvent(QCloseEvent* Event) override {
        // A plug-in table's window closes with the panel's table.
        Frame->Panel().SetCurMapTable(nullptr);
        TPopupInfoState& S = PopupInfoState();
        S.TreeWidth = Frame->TreeWidth();
        if (S.Window == this) {
            S.Window = nullptr;
            S.Map = nullptr;
        }
        QWidget::closeEvent(Event);
    }
};

int SelectedCount(TMapPanel& Map) {
    TDrawTarget* Target = Map.DrawTarget();
    return Target ? Target->Selections().Count() : 0;
}

}  // namespace

QWidget* PopupInfoWindow() { return PopupInfoState().Window.data(); }
TMapPanel* PopupInfoMap() { return PopupInfoState().Map.data(); }
TInfoFrame* PopupInfoFrame() { return PopupInfoState().Window ? PopupInfoState().Window->Frame : nullptr; }
int PopupInfoTreeWidth() { return PopupInfoState().TreeWidth; }

void ClosePopupInfo() {
    TPopupInfoState& S = PopupInfoState();
    if (TPopupInfoForm* window = S.Window.data()) {
        window->Frame->SetMap(nullptr);
        window->close();
    }
    S.Window = nullptr;
    S.Map = nullptr;
}

void ShowPopupInfo(TMapPanel& Map) {
    TPopupInfoState& S = PopupInfoState();
    if (!S.Window) {
        if (SelectedCount(Map) == 0) return;
        S.Window = new TPopupInfoForm(Map.window());
        if (S.TreeWidth > 0) S.Window->Frame->SetTreeWidth(S.TreeWidth);
    } else if (S.Window->parentWidget() != Map.window()) {
        // The one window follows the map's top-level window.
        S.Window->setParent(Map.window(), Qt::Tool);
    }
    // Filling the frame may take pending events, and with them a close of the window: what
    // follows works on the window only while it is still the one shown.
    const QPointer<TPopupInfoForm> window = S.Window;
    TInfoFrame* frame = window->Frame;
    if (S.Map == &Map) {
        frame->Update();
    } else {
        S.Map = &Map;
        frame->SetMap(Map.DrawTarget());
    }
    if (!window || S.Window != window) return;
    if (SelectedCount(Map) > 0) {
        window->show();
        frame->Update();
    } else {
        ClosePopupInfo();
    }
}

}  // namespace tarvik
