/*
 * Keeps the geometry of a page in pixels for three modes: the screen, a print job and a preview of
 * the printed sheet. Update picks the mode and sets the sheet, printable and margin rectangles
 * together with the paper factors, which are pixels per millimetre; the drawing methods only read
 * them. Rectangles here include their right and bottom edge pixels, hence the many + 1 and - 1
 * terms. Update has to run after the mode, the screen rectangle, a margin or the zoom changes.
 * Frame drawing stands apart and works only on its arguments.
 */
#include "layout/Page.h"

#include "crs/Units.h"
#include "platform/os/Printers.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// Halves to even, as every length of the sheet is rounded.
int32_t RoundPx(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

// Takes the 64-bit sum of an edge and a margin; a result beyond the 32-bit range stays at its end
// instead of wrapping to the opposite side.
int32_t ClampPx(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

// The colour of the system desk behind a previewed sheet.
constexpr TColor KDeskColor = RGB(0x80, 0x80, 0x80);

}  // namespace

// Codes count from 1, so code 1 reads entry 0. An unknown code gives an empty name, which
// PaperSize takes as the sign of a custom sheet.
std::string PaperCodeName(int32_t Code) {
    const std::vector<TPaperInfo>& papers = Papers();
    if (Code < 1 || Code > static_cast<int32_t>(papers.size())) return {};
    return papers[static_cast<size_t>(Code - 1)].Name;
}

TPage::TPage(void*) {
    SetXPixelSize(ScreenPixelSize);
    SetYPixelSize(ScreenPixelSize);
}

// The screen value is remembered only outside printing and previewing, so that Update can bring it
// back afterwards. A size of zero or less gives factor 0 instead of a division by zero.
void TPage::SetXPixelSize(double Value) {
    FXPixelSize = Value;
    if (!Printing && !FPreviewing) FScreenXPixelSize = Value;
    XPaperFactor = Value > 0 ? 1 / Value : 0;
}

void TPage::SetYPixelSize(double Value) {
    FYPixelSize = Value;
    if (!Printing && !FPreviewing) FScreenYPixelSize = Value;
    YPaperFactor = Value > 0 ? 1 / Value : 0;
}

void TPage::SetPreviewing(bool Value) {
    if (Value == FPreviewing) return;
    // Raises when there is no printer, before anything changes.
    if (Value) Printer();
    // The flag must change before Update, which chooses its branch by it.
    FPreviewing = Value;
    Update();
}

// Sets the sheet in printer pixels with its corner at 0,0: a width of 4960 ends at 4959. The
// remembered screen pixel sizes stay untouched.
void TPage::UpdateFromPrinter(TPrinter& P, double XPreview, double YPreview) {
    XPaperFactor = P.PixelsPerInchX() / 25.4;
    YPaperFactor = P.PixelsPerInchY() / 25.4;
    FXPixelSize = 1 / XPaperFactor;
    FYPixelSize = 1 / YPaperFactor;
    PageRect = TRect{0, 0, P.PhysicalWidth() - 1, P.PhysicalHeight() - 1};
    PrintRect = TRect{P.PhysicalOffsetX(), P.PhysicalOffsetY(), P.PhysicalOffsetX() + P.PageWidth() - 1,
                      P.PhysicalOffsetY() + P.PageHeight() - 1};
    // A margin is raised to the strip the printer cannot print on, never lowered.
    const auto raise = [](double& Margin, int32_t Strip, double Factor) {
        // At 600 dpi the factor is about 23.6 pixels per mm: a strip of 100 pixels exceeds a 3 mm
        // margin (71 pixels), so the margin becomes about 4.23 mm. The raised value stays in the
        // member.
        if (Strip > Margin * Factor) Margin = Strip / Factor;
    };
    raise(LeftMargin, PrintRect.Left - PageRect.Left, XPaperFactor * XPreview);
    raise(RightMargin, PageRect.Right - PrintRect.Right, XPaperFactor * XPreview);
    raise(TopMargin, PrintRect.Top - PageRect.Top, YPaperFactor * YPreview);
    raise(BottomMargin, PageRect.Bottom - PrintRect.Bottom, YPaperFactor * YPreview);
}

// Needs PageRect and PrintRect in their final place and scale, as margins are measured inwards
// from the sheet's edges and then held within the printable area.
void TPage::UpdateMarginRect() {
    const double fx = XPaperFactor * XPreviewFactor, fy = YPaperFactor * YPreviewFactor;
    MarginRect = PageRect;
    MarginRect.Left = std::max(PrintRect.Left, ClampPx(int64_t{PageRect.Left} + RoundPx(LeftMargin * fx)));
    MarginRect.Top = std::max(PrintRect.Top, ClampPx(int64_t{PageRect.Top} + RoundPx(TopMargin * fy)));
    MarginRect.Right = std::min(PrintRect.Right, ClampPx(int64_t{PageRect.Right} - RoundPx(RightMargin * fx)));
    MarginRect.Bottom = std::min(PrintRect.Bottom, ClampPx(int64_t{PageRect.Bottom} - RoundPx(BottomMargin * fy)));
}

void TPage::Update() {
    // Printing wins over previewing when both are set.
    if (Printing) {
        XPreviewFactor = YPreviewFactor = 1;
        UpdateFromPrinter(Printer(), 1, 1);
        UpdateMarginRect();
        return;
    }
    if (FPreviewing) {
        // Starting again from the printer's unscaled rectangles keeps repeated updates from
        // scaling an already scaled sheet.
        UpdateFromPrinter(Printer(), 1, 1);
        const double pageW = PageRect.Right - PageRect.Left, pageH = PageRect.Bottom - PageRect.Top;
        const double screenW = ScreenRect.Right - ScreenRect.Left, screenH = ScreenRect.Bottom - ScreenRect.Top;
        // The whole sheet fits with 5 pixels to spare on each side of the tighter axis.
        double f = std::min(pageW > 0 ? (screenW - 10) / pageW : 0, pageH > 0 ? (screenH - 10) / pageH : 0);
        // A screen area under 10 pixels would give a negative factor; it becomes 0. For a sheet
        // spanning 4959 x 7015 in an area spanning 1000 x 800, the ratios are 0.200 and 0.113; the
        // smaller wins, and zoom 2 doubles it to 0.225.
        f = std::max(f, 0.0) * std::max(PreviewZoom, 1);
        XPreviewFactor = YPreviewFactor = f;
        const auto scale = [](TRect& R, double F) {
            R = TRect{RoundPx(R.Left * F), RoundPx(R.Top * F), RoundPx(R.Right * F), RoundPx(R.Bottom * F)};
        };
        // Scaled while the sheet's corner is still at 0,0, so the shift below is in screen pixels
        // and is not scaled itself.
        scale(PageRect, f);
        scale(PrintRect, f);
        int32_t dx, dy;
        const int32_t w = PageRect.Right - PageRect.Left, h = PageRect.Bottom - PageRect.Top;
        if (PreviewZoom <= 1) {
            dx = (ScreenRect.Right - ScreenRect.Left - w) / 2;
            dy = (ScreenRect.Bottom - ScreenRect.Top - h) / 2;
        } else {
            // Zoomed in, the point at these fractions of the sheet's width and height lands in the
            // middle of the screen area; 0.5 and 0.5 centre the sheet.
            dx = (ScreenRect.Left + ScreenRect.Right) / 2 - RoundPx(w * PreviewZoomH);
            dy = (ScreenRect.Top + ScreenRect.Bottom) / 2 - RoundPx(h * PreviewZoomV);
        }
        for (TRect* r : {&PageRect, &PrintRect}) *r = TRect{r->Left + dx, r->Top + dy, r->Right + dx, r->Bottom + dy};
        UpdateMarginRect();
        return;
    }
    XPreviewFactor = YPreviewFactor = 1;
    PreviewZoom = 1;
    SetXPixelSize(FScreenXPixelSize);
    SetYPixelSize(FScreenYPixelSize);
    // On the screen there is no sheet, so the margins in millimetres are kept but take no space.
    PageRect = PrintRect = MarginRect = ScreenRect;
}

std::string TPage::PaperSize() const {
    const int32_t code = Printer().PaperCode();
    std::string name = PaperCodeName(code);
    if (!name.empty()) return name;
    const double w = XPaperFactor > 0 ? (PageRect.Right - PageRect.Left) / XPaperFactor : 0;
    const double h = YPaperFactor > 0 ? (PageRect.Bottom - PageRect.Top) / YPaperFactor : 0;
    return Format("Custom (%d x %d mm)", RoundPx(w), RoundPx(h));
}

// Positions in the list need not follow the paper codes, since a paper that is left out leaves no
// gap.
int32_t TPage::GetPaperNames(TStringList& List) const {
    List.Clear();
    // Every paper the printer layer can set; a printer without the paper gets the nearest.
    for (const TPaperInfo& p : Papers())
        if (FindPaper(p.Code)) List.Add(p.Name);
    return List.Count();
}

// ---- preview decorations ----

void TPage::DrawPaper(TCanvas& Canvas) const {
    if (!FPreviewing) return;
    Canvas.Save();
    Canvas.Pen = TCanvasPen{clBlack, 1, psSolid, pmCopy};
    Canvas.Brush = TCanvasBrush{};
    Canvas.Brush.Color = KDeskColor;
    // FillRect leaves out the right and bottom edges, so 1 is added to cover the last pixels.
    Canvas.FillRect(TRect{ScreenRect.Left, ScreenRect.Top, ScreenRect.Right + 1, ScreenRect.Bottom + 1});
    Canvas.Brush.Color = clWhite;
    Canvas.Rectangle(TRect{PageRect.Left, PageRect.Top, PageRect.Right + 1, PageRect.Bottom + 1});
    Canvas.Brush.Color = clBlack;
    // Two strips form the sheet's shadow, shifted 5 pixels right and down; they are drawn after
    // the sheet.
    Canvas.FillRect(TRect{PageRect.Right, PageRect.Top + 5, PageRect.Right + 5, PageRect.Bottom + 5});
    Canvas.FillRect(TRect{PageRect.Left + 5, PageRect.Bottom, PageRect.Right + 5, PageRect.Bottom + 5});
    Canvas.Restore();
}

void TPage::DrawPrintable(TCanvas& Canvas) const {
    if (!FPreviewing) return;
    Canvas.Save();
    Canvas.Pen = TCanvasPen{clBlue, 1, psDashDotDot, pmCopy};
    // A clear brush keeps the outline from painting over the sheet.
    Canvas.Brush.Style = bsClear;
    Canvas.Rectangle(TRect{PrintRect.Left, PrintRect.Top, PrintRect.Right + 1, PrintRect.Bottom + 1});
    Canvas.Restore();
}

void TPage::DrawMargins(TCanvas& Canvas) const {
    if (!FPreviewing) return;
    Canvas.Save();
    // Inverting what lies beneath keeps the lines visible on any background, but drawing them
    // twice in one place would erase them.
    Canvas.Pen = TCanvasPen{clBlack, 1, psDot, pmNot};
    Canvas.BkColor = clWhite;
    Canvas.BkMode = bkTransparent;
    const auto line = [&Canvas](int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
        Canvas.MoveTo(X1, Y1);
        Canvas.LineTo(X2, Y2);
    };
    // Each line runs one pixel outside MarginRect, across the whole sheet.
    line(MarginRect.Left - 1, PageRect.Top, MarginRect.Left - 1, PageRect.Bottom);
    line(PageRect.Left, MarginRect.Bottom + 1, PageRect.Right, MarginRect.Bottom + 1);
    line(MarginRect.Right + 1, PageRect.Bottom, MarginRect.Right + 1, PageRect.Top);
    line(PageRect.Right, MarginRect.Top - 1, PageRect.Left, MarginRect.Top - 1);
    Canvas.Pen.Mode = pmCopy;
    Canvas.Restore();
}

// ---- frames ----

void TPage::DrawFrame(TCanvas* Canvas, TRect& Rect, int32_t LeftFrame, int32_t TopFrame, int32_t RightFrame,
                      int32_t BottomFrame, TColor FrameColor, TColor FrameBkColor, int32_t T, int32_t K, int32_t S,
                      int32_t Radius) {
    // Rect belongs to the caller and shrinks to the space inside the frame. This happens without a
    // canvas too, so a null Canvas just measures.
    const auto inset = [&Rect](int32_t L, int32_t Tp, int32_t R, int32_t B) {
        Rect.Left += L;
        Rect.Top += Tp;
        Rect.Right -= R;
        Rect.Bottom -= B;
    };
    // Rounded corners need the same code on all four sides; otherwise Radius is ignored and the
    // square form is used.
    if (LeftFrame == TopFrame && TopFrame == RightFrame && RightFrame == BottomFrame && Radius > 0) {
        const int32_t code = std::clamp(LeftFrame, 0, 4);
        // One rounded rectangle of pen width W, then the inset Step on every side.
        const auto ring = [&](int32_t W, bool ClearPen, int32_t Step) {
            if (Canvas) {
                Canvas->Pen = TCanvasPen{FrameColor, W, ClearPen ? psClear : psInsideFrame, pmCopy};
                Canvas->Brush = TCanvasBrush{};
                if (FrameBkColor == KNoFill) Canvas->Brush.Style = bsClear;
                else Canvas->Brush.Color = FrameBkColor;
                // RoundRect takes the full width and height of the corner ellipse, hence twice the
                // radius.
                Canvas->RoundRect(TRect{Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom + 1}, 2 * Radius, 2 * Radius);
            }
            inset(Step, Step, Step, Step);
        };
        switch (code) {
            // No visible line, but the background is still filled and Rect keeps its size.
            case 0: ring(1, true, 0); break;
            case 1: ring(T, false, T); break;
            case 2: ring(T, false, T + S); ring(T, false, T); break;
            // With T 1, K 3 and S 2 the first ring insets by 3 and the second by 3, 6 in all, the
            // same as the square form gives for code 3.
            case 3: ring(T, false, T + S); ring(K, false, K); break;
            default: ring(K, false, K + S); ring(T, false, T); break;
        }
        return;
    }
    // Square form: bands of solid colour along the edges, outer lines then inner ones.
    const auto outer = [T, K](int32_t Code) { return Code >= 1 && Code <= 3 ? T : Code == 4 ? K : 0; };
    // Distance from the outer edge to the inner line: the outer line plus, for double frames, the
    // space S. Codes outside 1 to 4 give 0 here, while the rounded form clamps them.
    const auto gap = [T, K, S](int32_t Code) {
        return Code == 1 ? T : Code == 2 || Code == 3 ? T + S : Code == 4 ? K + S : 0;
    };
    const auto inner = [T, K](int32_t Code) { return Code == 2 || Code == 4 ? T : Code == 3 ? K : 0; };
    const auto bands = [&](auto Width) {
        if (!Canvas) return;
        Canvas->Brush = TCanvasBrush{};
        Canvas->Brush.Color = FrameColor;
        if (int32_t w = Width(LeftFrame)) Canvas->FillRect(TRect{Rect.Left, Rect.Top, Rect.Left + w, Rect.Bottom + 1});
        if (int32_t w = Width(TopFrame)) Canvas->FillRect(TRect{Rect.Left, Rect.Top, Rect.Right + 1, Rect.Top + w});
        if (int32_t w = Width(RightFrame))
            Canvas->FillRect(TRect{Rect.Right + 1 - w, Rect.Top, Rect.Right + 1, Rect.Bottom + 1});
        if (int32_t w = Width(BottomFrame))
            Canvas->FillRect(TRect{Rect.Left, Rect.Bottom + 1 - w, Rect.Right + 1, Rect.Bottom + 1});
    };
    // The background goes first, or it would cover the bands.
    if (Canvas && FrameBkColor != KNoFill) {
        Canvas->Brush = TCanvasBrush{};
        Canvas->Brush.Color = FrameBkColor;
        Canvas->FillRect(TRect{Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom + 1});
    }
    bands(outer);
    // The inner bands are placed by the current Rect, so this inset must come between the two
    // passes.
    inset(gap(LeftFrame), gap(TopFrame), gap(RightFrame), gap(BottomFrame));
    bands(inner);
    inset(inner(LeftFrame), inner(TopFrame), inner(RightFrame), inner(BottomFrame));
}

}  // namespace tarvik
