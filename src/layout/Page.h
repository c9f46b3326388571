// The device description a map surface draws for: how many device pixels make a millimetre on
// paper, how a print preview shrinks the paper onto the screen, and whether the drawing is for
// a printer, a preview or in draft. Only the screen form is built so far; the printer and
// preview forms come with the page layout.
#pragma once

#include "platform/rtl/System.h"
#include "platform/rtl/Types.h"

#include <string>

namespace tarvik {

class TPage : public TObject {
public:
    // A screen page: preview factors 1, preview zoom 1, the screen pixel size as pixel size.
    // Handle names the device (0 for the screen); it is kept for the printer form.
    explicit TPage(void* Handle = nullptr);
    std::string ClassName() const override { return "TPage"; }

    // Device pixels per millimetre on paper.
    double XPaperFactor = 4;
    double YPaperFactor = 4;
    // The shrinking of a print preview; 1 otherwise.
    double XPreviewFactor = 1;
    double YPreviewFactor = 1;
    double PreviewZoom = 1;
    bool Printing = false;
    bool Previewing = false;
    bool Draft = false;
    TRect ScreenRect{};
    TRect PageRect{};
    TRect MarginRect{};
    double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;

    // Millimetres per pixel. Setting one stores it (also as the normal size when neither
    // printing nor previewing) and makes the paper factor its reciprocal.
    double XPixelSize() const { return FXPixelSize; }
    double YPixelSize() const { return FYPixelSize; }
    void SetXPixelSize(double Value);
    void SetYPixelSize(double Value);
    // Recomputes the screen form: preview factors 1, the normal pixel size, paper factors its
    // reciprocal, page and margin rectangles equal to ScreenRect.
    void Update();
    void* Handle() const { return FHandle; }

private:
    void* FHandle = nullptr;
    double FXPixelSize = 0.25, FYPixelSize = 0.25;
    double FNormalXPixelSize = 0.25, FNormalYPixelSize = 0.25;
};

}  // namespace tarvik
