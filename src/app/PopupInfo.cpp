#include "app/PopupInfo.h"

#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"

#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace tarvik {

namespace {

struct TPopupInfoState {
    QPointer<QWidget> Window;
    QPointer<QListWidget> List;
    QPointer<TMapPanel> Map;
};

TPopupInfoState& PopupInfoState() {
    static TPopupInfoState State;
    return State;
}

int SelectedCount(TMapPanel& Map) {
    TDrawTarget* Target = Map.PrimaryMap();
    return Target ? Target->Selections().Count() : 0;
}

}  // namespace

QWidget* PopupInfoWindow() { return PopupInfoState().Window.data(); }
TMapPanel* PopupInfoMap() { return PopupInfoState().Map.data(); }
QListWidget* PopupInfoList() { return PopupInfoState().List.data(); }

void ClosePopupInfo() {
    TPopupInfoState& S = PopupInfoState();
    S.Map = nullptr;
    if (S.Window) S.Window->deleteLater();
    S.Window = nullptr;
    S.List = nullptr;
}

void ShowPopupInfo(TMapPanel& Map) {
    if (SelectedCount(Map) == 0) {
        ClosePopupInfo();
        return;
    }
    TPopupInfoState& S = PopupInfoState();
    if (S.Window && S.Window->parentWidget() != Map.window()) ClosePopupInfo();
    if (!S.Window) {
        // A tool window of the map's top-level window: it stays above the map and never takes
        // the keyboard from it.
        auto* Window = new QWidget(Map.window(), Qt::Tool);
        Window->setAttribute(Qt::WA_ShowWithoutActivating);
        Window->setWindowTitle(QStringLiteral("Information"));
        auto* Layout = new QVBoxLayout(Window);
        Layout->setContentsMargins(2, 2, 2, 2);
        auto* List = new QListWidget(Window);
        Layout->addWidget(List);
        Window->resize(240, 160);
        S.Window = Window;
        S.List = List;
    }
    S.Map = &Map;
    S.List->clear();
    TSelections& Selections = Map.PrimaryMap()->Selections();
    for (int i = 0; i < Selections.Count(); ++i) {
        std::string Text = Selections.GetItem(i)->Description();
        if (Text.empty()) Text = std::to_string(Selections.GetItem(i)->FeatureId());
        S.List->addItem(QString::fromStdString(Text));
    }
    const QPoint Corner = Map.mapToGlobal(QPoint(Map.width() - S.Window->width() - 8, 8));
    S.Window->move(Corner);
    S.Window->show();
}

}  // namespace tarvik
