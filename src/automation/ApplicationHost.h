// What the program's windows offer the automation objects: the application object reaches the
// active map window and the start-up through IApplicationHost, a map object over a map window
// reaches what only the window can do through IMapWindowLink. The main window registers the
// host; without one (tests, a program without windows) the application has no active map.
#pragma once

#include <memory>
#include <string>

namespace tarvik {
class TCanvas;
class TDrawTarget;
struct TRect;
}  // namespace tarvik

namespace tarvik::automation {

// One map window. The window owns the link; map objects keep it weakly and fail once the
// window is gone.
class IMapWindowLink {
public:
    virtual ~IMapWindowLink() = default;
    // The target the window's zooms and mouse act on.
    virtual TDrawTarget* DrawTarget() = 0;
    // A full redraw now, and a repaint from the last drawn picture.
    virtual void InvalidateMap() = 0;
    virtual void Repaint() = 0;
    virtual void LegendDlg() = 0;
    virtual void FindDlg() = 0;
    virtual void DisplaysDlg() = 0;
    virtual void InfoDlg() = 0;
    virtual void Print() = 0;
    virtual void EndCapture() = 0;
    // The GPS position in the project's coordinates, its bearing and speed.
    virtual double GPSX() = 0;
    virtual double GPSY() = 0;
    virtual double GPSBearing() = 0;
    virtual double GPSSpeed() = 0;
};

class IApplicationHost {
public:
    virtual ~IApplicationHost() = default;
    // Null when no map window is active.
    virtual std::shared_ptr<IMapWindowLink> ActiveMap() = 0;
    // Replaces the command list by the line's parameters and opens its project.
    virtual void SendCommandLine(const std::string& CommandLine) = 0;
};

// The host stays registered until it is replaced (null: none).
void SetApplicationHost(IApplicationHost* Host);
IApplicationHost* ApplicationHost();

}  // namespace tarvik::automation
