// The map window's GPS and globe-viewer commands: Tools > GPS (set-up, showing the position,
// capturing a track, the raw data) and View > In Google Earth, and the map control's side of
// following the receiver.
#include "app/GPSControl.h"
#include "app/GlobeKML.h"
#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "gps/GPSSetup.h"
#include "gps/forms/GPSDumpForm.h"
#include "gps/forms/GPSSetupForm.h"
#include "platform/gui/Application.h"
#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace tarvik {

namespace {

TAskGPSSetup& GPSSetupAsker() {
    static TAskGPSSetup ask;
    return ask;
}

}  // namespace

void SetAskGPSSetup(TAskGPSSetup Ask) { GPSSetupAsker() = std::move(Ask); }

bool AskGPSSetup(TProject* Project, bool& TestedOK) {
    TestedOK = false;
    if (GPSSetupAsker()) return GPSSetupAsker()(Project, TestedOK);
    TMainForm* main = MainForm();
    if (!main) return false;
    TGPSSetupForm form(main->GPSControl().SerialPort(), main);
    if (Project) form.SetProject(Project);
    if (form.exec() != QDialog::Accepted) return false;
    TestedOK = form.TestedOK();
    return true;
}

// ---- the map control's side ----

void TMDIChild::SetTrackGPSPos(bool Value) {
    FMap->GPS().SetTrackGPSPos(Value);
    FMap->Repaint(false);
}

void TMDIChild::TrackGPS(bool FirstFix) { FMap->TrackGPS(FirstFix); }

bool TMDIChild::GPSSimulationArea(TDRect& Area) {
    TProject* project = Project();
    TDrawTarget* target = FMap->StdDrawTarget();
    if (!project || !project->Projection() || !target) return false;
    const TDRect r = target->GetMaxVisibleRect(1.2);
    double lat0 = 0, lon0 = 0, lat1 = 0, lon1 = 0;
    project->Projection()->ToWGS84(r.Left, r.Top, lat0, lon0);
    project->Projection()->ToWGS84(r.Right, r.Bottom, lat1, lon1);
    Area = TDRect(lon0, lat0, lon1, lat1);
    return true;
}

// ---- Tools > GPS ----

void TMDIChild::GPS1Click() {
    if (QAction* item = MenuItem("TrackpositionItem")) item->setChecked(FMap->GPS().TrackGPSPos());
}

void TMDIChild::GPSSetupItemClick() {
    TMainForm* main = MainForm();
    if (!main) return;
    // GPS input that was running goes on with the new settings; otherwise nothing starts here,
    // a good test included: "Show position" starts it, at its first click, and its tick says so.
    // (Started here it would be on unseen before a fix, and that click would stop it.)
    const bool running = main->ShowGPS();
    bool tested = false;
    if (!AskGPSSetup(Project(), tested)) return;
    main->InitGPS();
    if (running) main->StartGPS(false);
}

void TMDIChild::TrackpositionItemClick() {
    TMainForm* main = MainForm();
    if (!main) return;
    if (main->ShowGPS())
        main->StopGPS();
    else
        main->StartGPS(false);
}

void TMDIChild::Trackroute1Click() {
    QAction* item = MenuItem("Trackroute1");
    TMainForm* main = MainForm();
    TProject* project = Project();
    if (!item || !main || !project) return;
    if (item->isChecked()) {
        FMap->GPS().SetTrackGPSRoute(false);
        item->setChecked(false);
        return;
    }
    if (!project->GPSRouteFeature()) GPSSetupItemClick();
    if (!project->GPSRouteFeature()) return;
    if (!main->ShowGPS()) main->StartGPS(false);
    FMap->GPS().SetTrackGPSRoute(true);
    item->setChecked(true);
}

void TMDIChild::Viewrawdata1Click() {
    TMainForm* main = MainForm();
    if (!main) return;
    // The window shows what the serial port sends: a port that cannot be read is said as such,
    // with where to choose another, and no window opens.
    TSerialPort& port = main->GPSControl().SerialPort();
    if (!port.PortIsOpen()) {
        const std::string problem = GPSSerialPortProblem(port.CommPort());
        if (!problem.empty()) {
            MessageDlg(problem, mtInformation, mbOK);
            return;
        }
        port.OpenPort();
    }
    QDialog dialog(main);
    dialog.setWindowTitle("GPS dump");
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* dump = new TGPSDumpForm(main->GPSControl().SerialPort(), &dialog);
    layout->addWidget(dump);
    dialog.resize(dump->size());
    dialog.exec();
}

// ---- View > In Google Earth ----

void TMDIChild::GoogleEarthClick(int Command) {
    TDrawTarget* target = FMap->StdDrawTarget();
    if (!target || !Project()) return;
    try {
        switch (Command) {
            case 0: GECurrentLocation(*target); break;
            case 1: GETags(*target); break;
            default: GESelection(*target); break;
        }
    } catch (...) {
        HandleEventException();
    }
}

}  // namespace tarvik
