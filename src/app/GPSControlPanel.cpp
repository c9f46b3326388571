// The main window's side of GPS input and of its settings: the serial port and GPS control it
// owns, the satellite panel left of the version label, and the first show and the close that
// read and write the settings.
#include "app/GPSControl.h"
#include "app/Main.h"
#include "app/MainSettings.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "gps/Garmin.h"
#include "platform/gui/Application.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace tarvik {

void TMainForm::BuildGPSPanel(QToolBar* Bar) {
    FSerialPort = std::make_unique<TSerialPort>();
    // The Garmin serial link talks through the window's one port.
    SetGarminPort(FSerialPort.get());
    FGPSControl = std::make_unique<TGPSControl>(*FSerialPort);
    FSettings = std::make_unique<TMainSettings>();
    FGPSControl->ActiveMap = [this] { return FActiveMap; };
    FGPSControl->OnStatusChange = [this] { GPSStatusChange(); };
    FGPSControl->OnBusy = [](bool Busy) { UIServices().SetScreenCursor(Busy ? crHourGlass : crDefault); };

    FSatelliteOuterPanel = new QWidget(Bar);
    FSatelliteOuterPanel->setObjectName("SatelliteOuterPanel");
    auto* layout = new QHBoxLayout(FSatelliteOuterPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    FSatNumBtn = new QToolButton(FSatelliteOuterPanel);
    FSatNumBtn->setObjectName("SatNumBtn");
    FSatNumBtn->setAutoRaise(true);
    FSatNumBtn->setText("x");
    FSatNumBtn->setToolTip("Number of satellites (click to start or stop GPS)");
    OnClick(FSatNumBtn, [this] {
        try {
            SatNumBtnClick();
        } catch (...) {
            HandleEventException();
        }
    });
    layout->addWidget(FSatNumBtn);
    FDOPLabel = new QLabel(FSatelliteOuterPanel);
    FDOPLabel->setObjectName("DOPLabel");
    layout->addWidget(FDOPLabel);
    Bar->addWidget(FSatelliteOuterPanel);
    FSatelliteOuterPanel->hide();
    InitGPS();
}

void TMainForm::GPSStatusChange() {
    if (!FSatNumBtn) return;
    FSatNumBtn->setText(QStr(FGPSControl->SatNumCaption()));
    FDOPLabel->setText(QStr(FGPSControl->DOPCaption()));
    if (FGPSControl->SatellitePanelVisible() && !FSatelliteOuterPanel->isVisibleTo(this)) {
        // Wide enough for the widest dilution text beside the count.
        const QFontMetrics metrics(font());
        FSatelliteOuterPanel->setMinimumWidth(metrics.horizontalAdvance("HDOP: 12.3 ") +
                                              metrics.horizontalAdvance("00") + 12);
    }
    FSatelliteOuterPanel->setVisible(FGPSControl->SatellitePanelVisible());
    if (const std::string& notice = FGPSControl->Notice(); !notice.empty()) {
        statusBar()->showMessage(QStr(notice));
        // The hint box keeps it once a tip over the map has covered the message.
        if (Application()) Application()->SetHint(notice);
    }
}

bool TMainForm::ShowGPS() const { return FGPSControl && FGPSControl->ShowGPS(); }

void TMainForm::InitGPS() { FGPSControl->InitGPS(); }

void TMainForm::StartGPS(bool IgnoreError) { FGPSControl->StartGPS(IgnoreError); }

void TMainForm::StopGPS() { FGPSControl->StopGPS(); }

void TMainForm::SatNumBtnClick() { FGPSControl->SatNumBtnClick(); }

void TMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (FShown || Event->spontaneous()) return;
    FShown = true;
    try {
        FormShow();
    } catch (...) {
        HandleEventException();
    }
}

void TMainForm::FormShow() {
    std::vector<TRect> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        monitors.push_back(TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    QScreen* nearest = screen();
    const double ppi = nearest ? nearest->physicalDotsPerInch() : 0;
    const double pitch = ppi > 1 && std::isfinite(ppi) ? 25.4 / ppi : 0;
    const TMainSettings::TLoaded loaded = FSettings->Load(monitors, pitch);
    const TMainPlacement& p = loaded.Placement;
    if (p.Stored) {
        if (p.Maximized) {
            setWindowState(Qt::WindowNoState);
            setGeometry(p.Left, p.Top, p.Width, p.Height);
            setWindowState(Qt::WindowMaximized);
        } else {
            // The rectangle without the frame, as the close took it: a window that was not
            // moved comes back where it was, not a title bar lower.
            setWindowState(Qt::WindowNoState);
            setGeometry(p.Left, p.Top, p.Width, p.Height);
        }
    }
    for (TMDIChild* w : MapWindows()) w->Map()->PixelSizeChanged();
    FGPSControl->SetShowGPS(loaded.ShowGPS);
    if (loaded.ShowGPS)
        FGPSControl->StartGPS(true);
    else
        FGPSControl->SetSatellitePanelVisible(false);
}

void TMainForm::FormClose() {
    TMainPlacement p;
    p.Stored = true;
    p.Maximized = isMaximized();
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    p.Left = normal.left();
    p.Top = normal.top();
    p.Width = normal.width();
    p.Height = normal.height();
    FSettings->Save(p, ShowGPS());
}

}  // namespace tarvik
