// The sheet a map surface draws for: how large a device pixel is in millimetres, where the
// paper, the printer's printable area and the page margins lie in device pixels, and, in print
// preview, how the sheet is scaled and placed inside the window. Every framed box measures and
// draws its border through DrawFrame.
//
// Three modes, chosen by Printing and Previewing:
// - printer: device pixels of the current printer (Printer());
// - preview: the printer's sheet shrunk into ScreenRect, so one printer pixel is
//   XPreviewFactor screen pixels;
// - screen: ScreenRect is the sheet, one pixel is the screen pixel size.
// A length of L mm on the current surface is Round(L x paper factor x preview factor) pixels.
// Rectangles are inclusive: Right and Bottom are the last pixel column and row.
#pragma once

#include "platform/os/Graphics.h"
#include "platform/rtl/System.h"
#include "platform/rtl/Types.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TStringList;
class TPrinter;

class TPage : public TObject {
public:
    // A screen page: preview factors 1, preview zoom 1, the screen pixel size as pixel size,
    // margins 0 and empty rectangles. Handle is not kept: a page asks the current printer.
    explicit TPage(void* Handle = nullptr);
    std::string ClassName() const override { return "TPage"; }

    // Switching preview on needs a printer: without one it raises EPrinter "Could not find a
    // default printer." and the page stays as it was. Otherwise the flag is stored and the
    // page updated. An equal value does nothing.
    bool Previewing() const { return FPreviewing; }
    void SetPreviewing(bool Value);
    bool Printing = false;
    // Style elements consult it to draw their draft look; the page itself does not use it.
    bool Draft = false;

    // Millimetres per device pixel. Setting stores the size and makes the paper factor its
    // reciprocal; in screen mode the size is also kept as the screen size Update returns to.
    // Neither calls Update.
    double XPixelSize() const { return FXPixelSize; }
    double YPixelSize() const { return FYPixelSize; }
    void SetXPixelSize(double Value);
    void SetYPixelSize(double Value);

    // Computed by Update.
    double XPreviewFactor = 1;
    double YPreviewFactor = 1;
    double XPaperFactor = 4;
    double YPaperFactor = 4;
    TRect PageRect{};
    TRect PrintRect{};
    TRect MarginRect{};

    // The client rectangle of the window showing the page, set by its owner.
    TRect ScreenRect{};
    // Page margins in millimetres; Update raises each to the printer's unprintable strip.
    double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
    // 1: the whole sheet fits the window; above 1 the point (PreviewZoomH, PreviewZoomV) of the
    // sheet, as fractions of its width and height, lies at the centre of ScreenRect.
    int32_t PreviewZoom = 1;
    double PreviewZoomH = 0.5, PreviewZoomV = 0.5;
    // This sheet's number in a series of sheets and its neighbours' (0: none).
    int32_t PageNumber = 0, LeftPage = 0, TopPage = 0, RightPage = 0, BottomPage = 0;

    // Recomputes factors and rectangles for the current mode.
    virtual void Update();

    // The current printer's paper: the name of its code, or "Custom (W x H mm)" from the sheet.
    std::string PaperSize() const;
    // Fills List with the names of the papers the current printer takes; returns the count.
    int32_t GetPaperNames(TStringList& List) const;

    // Preview decorations: the desk and the sheet with its shadow, the printable area, the
    // margin lines. Nothing unless previewing; the canvas's state is left as it was.
    void DrawPaper(TCanvas& Canvas) const;
    void DrawPrintable(TCanvas& Canvas) const;
    void DrawMargins(TCanvas& Canvas) const;

    // Draws the border of a framed box into Rect and shrinks Rect to the area left inside it;
    // with a null canvas only shrinks (measures). Frame codes per side: 0 none, 1 thin, 2 thin
    // gap thin, 3 thin gap thick, 4 thick gap thin. FrameBkColor KNoFill: no fill. Widths,
    // spacing and radius are device pixels. Equal codes and a radius above 0 give a rounded box.
    static void DrawFrame(TCanvas* Canvas, TRect& Rect, int32_t LeftFrame, int32_t TopFrame, int32_t RightFrame,
                          int32_t BottomFrame, TColor FrameColor, TColor FrameBkColor, int32_t ThinWidth,
                          int32_t ThickWidth, int32_t Spacing, int32_t Radius);
    // The "no fill" colour of frames and boxes.
    static constexpr TColor KNoFill = 0xFFFFFFFF;

private:
    // Paper factors, pixel sizes, PageRect and PrintRect in printer pixels, margins raised to
    // the unprintable strips (measured with the given preview factors).
    void UpdateFromPrinter(TPrinter& Printer, double XPreview, double YPreview);
    void UpdateMarginRect();

    bool FPreviewing = false;
    double FXPixelSize = 0.25, FYPixelSize = 0.25;
    double FScreenXPixelSize = 0.25, FScreenYPixelSize = 0.25;
};

// The name of paper code Code (1 to 68), or "" for another code.
std::string PaperCodeName(int32_t Code);

}  // namespace tarvik
