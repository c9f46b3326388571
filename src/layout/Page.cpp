#include "layout/Page.h"

#include "crs/Units.h"

namespace tarvik {

TPage::TPage(void* Handle) : FHandle(Handle) {
    SetXPixelSize(ScreenPixelSize);
    SetYPixelSize(ScreenPixelSize);
}

void TPage::SetXPixelSize(double Value) {
    FXPixelSize = Value;
    if (!Printing && !Previewing) FNormalXPixelSize = Value;
    XPaperFactor = Value > 0 ? 1 / Value : 0;
}

void TPage::SetYPixelSize(double Value) {
    FYPixelSize = Value;
    if (!Printing && !Previewing) FNormalYPixelSize = Value;
    YPaperFactor = Value > 0 ? 1 / Value : 0;
}

void TPage::Update() {
    XPreviewFactor = 1;
    YPreviewFactor = 1;
    SetXPixelSize(FNormalXPixelSize);
    SetYPixelSize(FNormalYPixelSize);
    PageRect = ScreenRect;
    MarginRect = ScreenRect;
}

}  // namespace tarvik
