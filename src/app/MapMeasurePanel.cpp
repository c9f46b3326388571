// The measuring commands of a map window, over its panel.
#include "app/MapMeasure.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"

#include <memory>
#include <string>

namespace tarvik {

namespace {

// Carries the measuring commands out on a window's map panel by passing each request straight on.
// The panel pointer is borrowed, so the panel must outlive the host. A window builds host and
// commands together on first use and keeps both.
class TPanelMeasureHost : public IMapMeasureHost {
public:
    explicit TPanelMeasureHost(TMapPanel* Panel) : FPanel(Panel) {}
    TDrawTarget* MeasureTarget() override { return FPanel->DrawTarget(); }
    void SetMeasureClickMode(TClickMode Mode) override { FPanel->SetClickMode(Mode); }
    TClickMode MeasureClickMode() override { return FPanel->ClickMode(); }
    void SetMeasurePrompt(const std::string& Prompt, const TNotifyEvent& Timed) override {
        FPanel->SetPrompt(Prompt, Timed, TNotifyEvent());
    }
    void RepaintMeasure() override { FPanel->Repaint(false); }
    void InvalidateMeasure() override { FPanel->Invalidate(); }
    void ClearMeasureTags() override { FPanel->ClearTags(); }

private:
    TMapPanel* FPanel;
};

}  // namespace

std::unique_ptr<IMapMeasureHost> NewPanelMeasureHost(TMapPanel* Panel) {
    return std::make_unique<TPanelMeasureHost>(Panel);
}

TMapMeasure& TMDIChild::Measure() {
    // Built on the first call. TMapMeasure holds a reference to the host, so the host is made
    // first and must live as long.
    if (!FMeasure) {
        FMeasureHost = NewPanelMeasureHost(FMap);
        FMeasure = std::make_unique<TMapMeasure>(*FMeasureHost);
    }
    return *FMeasure;
}

}  // namespace tarvik
