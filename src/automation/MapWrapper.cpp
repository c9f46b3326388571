/*
 * Lets automation clients steer a map, read GPS values and fetch the map as a picture, and
 * supplies the application object they start from. A map wrapper stands either for a map window,
 * held by a weak link, or for a bare draw target. Window() and Target() tell the two apart and
 * raise an error when the map has gone, so methods ask them afresh instead of storing the result.
 * The application object finds the active window through the host given to SetApplicationHost, and
 * plug-ins get wrappers of bare targets through the installed factory.
 */
#include "automation/MapWrapper.h"

#include "automation/HandleTable.h"
#include "dialogs/Pickers.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "gps/GPSState.h"
#include "layout/MapContent.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"

#include <algorithm>

namespace tarvik::automation {

namespace {

// Borrowed: nothing here deletes it. It is null until SetApplicationHost is called, so users have
// to test it.
IApplicationHost* GApplicationHost = nullptr;

// Writes the lowest byte first: 3780 is hex 0EC4 and goes out as C4 0E 00 00. The string must
// already be long enough, since indexing does not extend it.
void PutLittleEndian(std::string& Out, size_t At, uint32_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out[At + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

}  // namespace

void SetApplicationHost(IApplicationHost* Host) {
    GApplicationHost = Host;
}

IApplicationHost* ApplicationHost() {
    return GApplicationHost;
}

// Builds a complete BMP file in memory: a 14-byte file header, a 40-byte info header, then
// uncompressed 24-bit rows.
std::string BitmapFileBytes(const TBitmap& Bitmap) {
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16. The cast comes before the multiplication so that it is done in size_t.
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t headers = 14 + 40;
    // The zero fill matters: row padding, the reserved fields, the compression field and the
    // palette counts are not written below and have to be 0.
    std::string out(headers + rowBytes * static_cast<size_t>(height), '\0');
    out[0] = 'B';
    out[1] = 'M';
    PutLittleEndian(out, 2, static_cast<uint32_t>(out.size()), 4);
    // The offset of the first pixel byte, 54, as no palette comes between the headers and the
    // rows.
    PutLittleEndian(out, 10, static_cast<uint32_t>(headers), 4);
    PutLittleEndian(out, 14, 40, 4);
    PutLittleEndian(out, 18, static_cast<uint32_t>(width), 4);
    PutLittleEndian(out, 22, static_cast<uint32_t>(height), 4);
    PutLittleEndian(out, 26, 1, 2);
    PutLittleEndian(out, 28, 24, 2);
    PutLittleEndian(out, 34, static_cast<uint32_t>(rowBytes * static_cast<size_t>(height)), 4);
    // 96 dots an inch.
    PutLittleEndian(out, 38, 3780, 4);
    // The format counts pixels per metre: 3780 times 0.0254 gives about 96 per inch.
    PutLittleEndian(out, 42, 3780, 4);
    // A 32-bit source is read in steps of four bytes and the fourth byte of each pixel is left
    // out, as the output stores three.
    const int step = Bitmap.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* line = Bitmap.ScanLine(y);
        // A positive height in the header means that the bottom row comes first. In a picture 4
        // rows high, source row 0 is written as row 3 of the file.
        char* row = out.data() + headers + rowBytes * static_cast<size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<char>(line[x * step + c]);
    }
    return out;
}

// ---- TXMap --------------------------------------------------------------------------------

TXMap::TXMap(TDrawTarget* DrawTarget) : FDrawTarget(DrawTarget) {
    FHandle = THandleTable::Global().Acquire(FDrawTarget);
}

// FHasWindow is stored apart from the weak link because an expired link looks like an empty one.
// The flag separates a map that never had a window from one whose window has closed.
TXMap::TXMap(const std::shared_ptr<IMapWindowLink>& Window) : FWindow(Window), FHasWindow(Window != nullptr) {
    if (Window) FHandle = THandleTable::Global().Acquire(Window->DrawTarget());
}

TXMap::~TXMap() {
    THandleTable::Global().Drop(FHandle);
}

// Has three outcomes: null for a bare target, the link for an open window, and an error for a
// closed one. Callers can therefore take null to mean that there is no window by design.
IMapWindowLink* TXMap::Window() const {
    if (!FHasWindow) return nullptr;
    std::shared_ptr<IMapWindowLink> window = FWindow.lock();
    if (!window) throw EAutomationError("The map window was closed");
    // The window keeps its link while it lives, so the pointer stays good for this call.
    return window.get();
}

// A windowed map asks its link for the target on each call. A bare target is held without a
// reference, so its address is first looked for among the existing draw targets and is not used
// when absent. A window that has no target falls through to the last error.
TDrawTarget* TXMap::Target() const {
    if (IMapWindowLink* window = Window()) {
        if (TDrawTarget* target = window->DrawTarget()) return target;
    } else if (FDrawTarget) {
        const auto& live = DrawTargetList();
        if (std::find(live.begin(), live.end(), FDrawTarget) == live.end())
            throw EAutomationError("The map was closed");
        return FDrawTarget;
    }
    throw EAutomationError("The map object has no map");
}

TProject* TXMap::ProjectOf() const {
    TProject* project = Target()->Project();
    if (!project) throw EAutomationError("The map shows no project");
    return project;
}

// Unlike ProjectOf, this raises no error for a map without a project but passes the null on to
// WrapProject.
TAutoPtr<IProject> TXMap::GetProject() {
    return WrapProject(Target()->Project());
}

void TXMap::SetProject(IProject*) {}

TAutoPtr<ISelections> TXMap::Selections() {
    TDrawTarget* target = Target();
    return WrapSelections(&target->Selections(), target->Project());
}

TAutoPtr<ITags> TXMap::Tags() {
    TDrawTarget* target = Target();
    return WrapTags(&target->Tags(), target->Project());
}

TAutoPtr<IStyle> TXMap::SelectStyleDlg() {
    TProject* project = ProjectOf();
    return WrapStyle(tarvik::SelectStyleDlg(project->NewStyles(), nullptr, nullptr, false, false));
}

TAutoPtr<IView> TXMap::SelectViewDlg() {
    TDrawTarget* target = Target();
    return WrapView(tarvik::SelectViewDlg(ProjectOf(), target->ActiveView()));
}

// PaintDevice must point to a TCanvas. The void pointer has lost the type, so only null can be
// detected here.
void TXMap::PrintTo(void* PaintDevice, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, bool Fit) {
    TDrawTarget* target = Target();
    if (!PaintDevice) throw EAutomationError("No paint device was passed");
    // The device stays the caller's.
    target->PrintTo(*static_cast<TCanvas*>(PaintDevice), TRect{Left, Top, Right, Bottom}, Fit);
}

bool TXMap::ZoomToEntity(const std::string& View, const std::string& Display, const std::string& Key, bool Tag,
                         bool RemoveTags, double MinScale) {
    return Target()->ZoomToEntity(View, Display, Key, Tag, RemoveTags, MinScale);
}

void TXMap::ZoomToSaved(const std::string& Name) {
    // Only a bare target may change its view for the saved location.
    Target()->ZoomToSaved(Name, !FHasWindow);
}

double TXMap::GetScale() {
    return Target()->Scale();
}

void TXMap::SetScale(double Value) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(Value > 0)) throw EAutomationError("The scale must be above 0");
    TDrawTarget* target = Target();
    const TDRect& r = target->VisibleRect();
    // Zooms about the middle of the visible rectangle, so the centre stays put: edges at 100 and
    // 300 give 200.
    target->ZoomCoordPointScale((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, Value, true);
}

std::string TXMap::GetActiveViewName() {
    return Target()->ActiveViewName();
}

void TXMap::SetActiveViewName(const std::string& Value) {
    TDrawTarget* target = Target();
    TProject* project = ProjectOf();
    // A project without a view list fails in the same way as one that lacks the name, and the
    // target keeps its current view.
    if (!project->Views() || !project->Views()->GetByName(Value))
        throw EAutomationError("The project has no view named \"" + Value + "\"");
    target->SetActiveViewName(Value);
}

void TXMap::Invalidate() {
    if (IMapWindowLink* window = Window())
        window->InvalidateMap();
    else
        Target()->DoRedraw();
}

void TXMap::ZoomToRect(double X0, double Y0, double X1, double Y1) {
    Target()->ZoomCoordRect(X0, Y0, X1, Y1);
}

void TXMap::ZoomToPos(double X, double Y, double Scale) {
    if (!(Scale > 0)) throw EAutomationError("The scale must be above 0");
    Target()->ZoomCoordPointScale(X, Y, Scale, true);
}

void TXMap::ZoomToFeature(const std::string& FeatureName) {
    Target()->ZoomToFeature(FeatureName);
}

void TXMap::ClearTags() {
    TDrawTarget* target = Target();
    target->Tags().Clear();
    target->DoRepaint();
}

bool TXMap::ZoomToEntity2(const std::string& View, const std::string& Feature, const std::string& Key, bool Tag,
                          bool RemoveTags, double MinScale) {
    return Target()->ZoomToEntity2(View, Feature, Key, Tag, RemoveTags, MinScale);
}

TAutoPtr<IModules> TXMap::Modules() {
    return WrapModules(ProjectOf()->Modules());
}

void TXMap::ZoomToTags() {
    Target()->ZoomTags(0);
}

TAutoPtr<IProgressTimer> TXMap::ProgressTimer() {
    return WrapProgressTimer();
}

void TXMap::ZoomToSelection() {
    Target()->ZoomToSelection(0);
}

void TXMap::GetImage(int32_t Width, int32_t Height, std::string& ImageData, std::string& ImageType) {
    // Both results are emptied before anything can fail, so a caller that catches the error does
    // not find an earlier picture in them.
    ImageData.clear();
    ImageType.clear();
    TDrawTarget* target = Target();
    std::unique_ptr<TBitmap> bitmap;
    // Width and Height apply only to a windowed map, where they must lie between 1 and
    // MaxImageSide. A bare target ignores them and draws at its own size.
    if (FHasWindow) {
        if (Width < 1 || Height < 1 || Width > MaxImageSide || Height > MaxImageSide)
            throw EAutomationError("The picture must be 1 to " + std::to_string(MaxImageSide) + " pixels a side");
        bitmap = target->GetBitmap(Width, Height, 0, 0);
    } else {
        bitmap = target->GetBitmap();
    }
    // A missing bitmap has two causes. The stopped drawing is tested first, as otherwise it would
    // be reported as a map without a view.
    if (!bitmap && target->LastOutputStopped())
        throw EAutomationError("The drawing of the map was stopped: no picture was written.");
    if (!bitmap) throw EAutomationError("The map has no view to draw");
    ImageData = BitmapFileBytes(*bitmap);
}

void TXMap::Activate() {
    ProjectOf()->Activate();
}

int32_t TXMap::InternalObject() {
    // Called only for its errors: the handle is given out only while the map can still be reached.
    Target();
    return FHandle;
}

TAutoPtr<IView> TXMap::GetActiveView() {
    return WrapView(Target()->ActiveView());
}

void TXMap::SetActiveView(IView* Value) {
    TDrawTarget* target = Target();
    TMapView* view = ViewOf(Value);
    // A null view skips this test and goes on to the target. A view of another project is refused
    // before the target changes.
    if (view && view->Project() != target->Project())
        throw EAutomationError("The view belongs to another project");
    target->SetActiveView(view);
}

void TXMap::LegendDlg() {
    // A bare target has no window to show dialogs in, so the call does nothing; a closed window
    // still raises an error. The other dialog methods and Print act alike.
    if (IMapWindowLink* window = Window()) window->LegendDlg();
}

void TXMap::FindDlg() {
    if (IMapWindowLink* window = Window()) window->FindDlg();
}

void TXMap::DisplaysDlg() {
    if (IMapWindowLink* window = Window()) window->DisplaysDlg();
}

double TXMap::GPSLat() {
    // Read from the program-wide GPS state, so latitude and longitude are available even after the
    // map has closed.
    return GPSState().Latitude;
}

double TXMap::GPSLon() {
    return GPSState().Longitude;
}

double TXMap::GPSX() {
    IMapWindowLink* window = Window();
    // The projected position, bearing and speed come from the window. A bare target yields 0,
    // which a client cannot tell from a real reading of 0.
    return window ? window->GPSX() : 0;
}

double TXMap::GPSY() {
    IMapWindowLink* window = Window();
    return window ? window->GPSY() : 0;
}

double TXMap::GPSBearing() {
    IMapWindowLink* window = Window();
    return window ? window->GPSBearing() : 0;
}

double TXMap::GPSSpeed() {
    IMapWindowLink* window = Window();
    return window ? window->GPSSpeed() : 0;
}

void TXMap::Capture(const std::string&, const std::string&) {}

void TXMap::Print() {
    if (IMapWindowLink* window = Window()) window->Print();
}

void TXMap::GetVisibleRect(double& X0, double& Y0, double& X1, double& Y1) {
    // No rectangle is made up for a bare target. The checks come before the assignments, so an
    // error leaves the caller's four values as they were.
    if (!Window()) throw EAutomationError("The map has no map window");
    const TDRect& r = Target()->VisibleRect();
    X0 = r.Left;
    Y0 = r.Top;
    X1 = r.Right;
    Y1 = r.Bottom;
}

void TXMap::EndCapture() {
    IMapWindowLink* window = Window();
    // Raises an error where the dialog methods would silently do nothing.
    if (!window) throw EAutomationError("The map has no map window");
    window->EndCapture();
}

void TXMap::InfoDlg() {
    if (IMapWindowLink* window = Window()) window->InfoDlg();
}

void TXMap::Repaint() {
    if (IMapWindowLink* window = Window())
        window->Repaint();
    else
        Target()->DoRepaint();
}

// The wrapper keeps only a weak link, so a client holding the map object does not keep the
// window's link alive.
TAutoPtr<IMap> WrapMap(const std::shared_ptr<IMapWindowLink>& Window) {
    if (!Window) return nullptr;
    return TAutoPtr<IMap>(new TXMap(Window));
}

TAutoPtr<IMap> WrapMap(TDrawTarget* DrawTarget) {
    if (!DrawTarget) return nullptr;
    return TAutoPtr<IMap>(new TXMap(DrawTarget));
}

namespace {

// The map object held for one plug-in content: the module sees the interface pointer.
class TPluginAutoMap final : public TPluginMapObject {
public:
    explicit TPluginAutoMap(TAutoPtr<IMap> AMap) : FMap(std::move(AMap)) {}
    // Hands out the bare interface pointer, while the reference stays in FMap. The module may rely
    // on it only as long as this holder exists, unless it takes a reference of its own.
    void* Handle() override { return FMap.Get(); }

private:
    TAutoPtr<IMap> FMap;
};

}  // namespace

void InstallPluginMapFactory() {
    NoteInstalled(__func__);
    // The lambda captures nothing and builds a new wrapper for each request. A null target gives a
    // null holder, so a plug-in content never gets a holder with an empty pointer inside.
    SetPluginMapFactory([](TDrawTarget* Target) -> std::unique_ptr<TPluginMapObject> {
        TAutoPtr<IMap> map = WrapMap(Target);
        if (!map) return nullptr;
        return std::make_unique<TPluginAutoMap>(std::move(map));
    });
}

// ---- TXApplication ------------------------------------------------------------------------

namespace {

// Holds no state and asks for the host on each call, so an application object made before the host
// was set works once it is there.
class TXApplication final : public TAutoObject<IApplication> {
public:
    const char* InterfaceName() const override { return "IApplication"; }
    TAutoPtr<IMap> ActiveMap() override {
        IApplicationHost* host = ApplicationHost();
        // Without a host there is simply no active map and the client receives null. The local
        // shared pointer keeps the link alive until the wrapper has taken its weak one and its
        // handle.
        std::shared_ptr<IMapWindowLink> window = host ? host->ActiveMap() : nullptr;
        return WrapMap(window);
    }
    void SendCommandLine(const std::string& CommandLine) override {
        IApplicationHost* host = ApplicationHost();
        // Here a missing host is an error, because returning quietly would lose the command
        // unnoticed.
        if (!host) throw EAutomationError("The program has no main window to open a project in");
        host->SendCommandLine(CommandLine);
    }
    TAutoPtr<IProjects> Projects() override { return WrapProjects(); }
};

}  // namespace

TAutoPtr<IApplication> NewApplication() {
    return TAutoPtr<IApplication>(new TXApplication());
}

}  // namespace tarvik::automation
