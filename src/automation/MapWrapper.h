// The automation map object: over a map window (through its link) or over a bare draw target.
// The rest of the program hands maps to plug-ins as TXMap objects; the draw-target form is what
// page content drawn by plug-ins receives.
#pragma once

#include "automation/ApplicationHost.h"
#include "automation/Wrappers.h"

#include <memory>

namespace tarvik {
class TBitmap;
}

namespace tarvik::automation {

class TXMap final : public TAutoObject<IMap> {
public:
    // A map that has neither: its members do nothing, give defaults or fail.
    TXMap() = default;
    explicit TXMap(TDrawTarget* DrawTarget);
    explicit TXMap(const std::shared_ptr<IMapWindowLink>& Window);
    ~TXMap() override;
    const char* InterfaceName() const override { return "IMap"; }

    TAutoPtr<IProject> GetProject() override;
    void SetProject(IProject* Value) override;
    TAutoPtr<ISelections> Selections() override;
    TAutoPtr<ITags> Tags() override;
    TAutoPtr<IStyle> SelectStyleDlg() override;
    TAutoPtr<IView> SelectViewDlg() override;
    void PrintTo(void* PaintDevice, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, bool Fit) override;
    bool ZoomToEntity(const std::string& View, const std::string& Display, const std::string& Key, bool Tag,
                      bool RemoveTags, double MinScale) override;
    void ZoomToSaved(const std::string& Name) override;
    double GetScale() override;
    void SetScale(double Value) override;
    std::string GetActiveViewName() override;
    void SetActiveViewName(const std::string& Value) override;
    void Invalidate() override;
    void ZoomToRect(double X0, double Y0, double X1, double Y1) override;
    void ZoomToPos(double X, double Y, double Scale) override;
    void ZoomToFeature(const std::string& FeatureName) override;
    void ClearTags() override;
    bool ZoomToEntity2(const std::string& View, const std::string& Feature, const std::string& Key, bool Tag,
                       bool RemoveTags, double MinScale) override;
    TAutoPtr<IModules> Modules() override;
    void ZoomToTags() override;
    TAutoPtr<IProgressTimer> ProgressTimer() override;
    void ZoomToSelection() override;
    void GetImage(int32_t Width, int32_t Height, std::string& ImageData, std::string& ImageType) override;
    void Activate() override;
    int32_t InternalObject() override;
    TAutoPtr<IView> GetActiveView() override;
    void SetActiveView(IView* Value) override;
    void LegendDlg() override;
    void FindDlg() override;
    void DisplaysDlg() override;
    double GPSLat() override;
    double GPSLon() override;
    double GPSX() override;
    double GPSY() override;
    double GPSBearing() override;
    double GPSSpeed() override;
    void Capture(const std::string& Feature, const std::string& Key) override;
    void Print() override;
    void GetVisibleRect(double& X0, double& Y0, double& X1, double& Y1) override;
    void EndCapture() override;
    void InfoDlg() override;
    void Repaint() override;

    // The largest picture GetImage makes, in pixels a side.
    static constexpr int32_t MaxImageSide = 16384;

private:
    // The map window's link; null for a draw-target map; raises once the window is gone.
    IMapWindowLink* Window() const;
    // The target the members act on; raises for a map that has none.
    TDrawTarget* Target() const;
    TProject* ProjectOf() const;

    std::weak_ptr<IMapWindowLink> FWindow;
    bool FHasWindow = false;
    TDrawTarget* FDrawTarget = nullptr;
    int32_t FHandle = 0;
};

// A map over a map window (null gives null).
TAutoPtr<IMap> WrapMap(const std::shared_ptr<IMapWindowLink>& Window);

// A picture as a Windows bitmap file: 24 bits a pixel, rows bottom up, with its file header.
std::string BitmapFileBytes(const TBitmap& Bitmap);

// Plug-in drawings in page contents receive the map object of the target they draw on.
void InstallPluginMapFactory();

}  // namespace tarvik::automation
