// The legend: one entry per display shown in the legend, a sample and the legend text, laid out
// in columns with the largest text that fits the box. Text is measured through the canvas's
// measuring calls only, so the layout runs the same on a test canvas without a surface.
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "platform/os/Graphics.h"
#include "symbology/Display.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// A display that takes part in the legend (groups still need an entry among their members).
bool LegendCandidate(TDisplay* D, TDrawTarget* Target) {
    // A group passes without a feature of its own, because its members decide later whether it is
    // listed.
    if (!D->IsGroup() && !D->Feature()) return false;
    if (!D->InLegend()) return false;
    return D->IsVisible(TDrawContextOf(Target), false, -10);
}

std::string EntryText(TDisplay* D) { return D->LegendDescript().empty() ? D->GetName() : D->LegendDescript(); }

}  // namespace

// The inherited defaults are applied first, so that the legend's own frame and offsets override
// them.
void TLegend::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawHeight(70);
    FloatingObject->SetDrawXOffset(2);
    FloatingObject->SetDrawYOffset(0);
    FloatingObject->SetDrawYOffsetType(22);
    FloatingObject->SetFrame(1);
    FloatingObject->SetFrameBkColor(KColorWhite);
}

// Adds to both counters without clearing them, so the caller supplies the start values: InitDraw
// and DrawContent pass 0 entries and 1 column. The selection must match that of DrawDisplays,
// since the counts decide how the box is shared out.
void TLegend::CountDisplays(TDisplays* Displays, TDrawTarget* DrawTarget, int32_t& DispCount, int32_t& ColCount) {
    if (!Displays) return;
    for (int i = 0; i < Displays->Count(); ++i) {
        TDisplay* D = Displays->GetItem(i);
        if (!LegendCandidate(D, DrawTarget)) continue;
        if (D->IsGroup()) {
            // Members are counted into locals first, because a group without any listed member
            // must add nothing. A group listing three plain members adds 4, its heading included,
            // and one that hides its members adds 1. Column breaks inside the group stay in the
            // local and add no column.
            int32_t n = 0, breaks = 0;
            CountDisplays(D->ChildDisplays(), DrawTarget, n, breaks);
            if (n > 0) {
                DispCount += D->MembersInLegend() ? n + 1 : 1;
                if (D->LegendColumnBreak()) ++ColCount;
            }
        } else {
            ++DispCount;
            if (D->LegendColumnBreak()) ++ColCount;
        }
    }
}

// The parent view's displays come first, as they do when drawing. The parent is asked in the same
// way, so the chain goes up as long as each view draws its parent's displays.
void TLegend::CountDisplays(TMapView* View, TDrawTarget* DrawTarget, int32_t& DispCount, int32_t& ColCount) {
    if (!View) return;
    if (View->DrawParentDisplays())
        if (TMapView* parent = View->ParentView()) CountDisplays(parent, DrawTarget, DispCount, ColCount);
    CountDisplays(View->Displays(), DrawTarget, DispCount, ColCount);
}

// Offset of the first entry from the top of the box. With a spacing of 4 and a line height of 16
// it is 4 without a title and 24 with one.
int32_t TLegend::FirstLine() const { return FLineSpacing + (FDrawTitle ? FLineHeight + FLineSpacing : 0); }

// Derives the layout measures from the font now set on the canvas, so name and height must be set
// before the call and the call repeated after each change of height. It also clears the running
// width and height, which DrawDisplays only ever enlarges.
void TLegend::TakeMetrics(TDrawTarget* DrawTarget, TCanvas* Canvas) {
    FRunWidth = 0;
    FLineHeight = Canvas->TextHeight("Ag");
    FFontHeight = Canvas->Font.Height;
    FLineSpacing = Canvas->TextWidth("a") / 2;
    // FirstLine reads the line height and spacing, so both must be taken before this.
    FRunHeight = FirstLine();
    // A fixed icon size is converted from points; otherwise the sample is a quarter taller than
    // the line, 20 pixels for a line of 16. The text spacing is then half the difference, here 2.
    if (FIconSize > 0) FPicHeight = DrawTarget ? DrawTarget->DrawContext().ToPixelsY(TPaperUnits::puPt, FIconSize) : 0;
    else FPicHeight = FLineHeight * 5 / 4;
    FTextSpacing = FLineHeight < FPicHeight ? (FPicHeight - FLineHeight) / 2 : 0;
}

// Lays out the entries and, unless Calc is set, draws them. Measuring and drawing share this one
// path so that both wrap and change columns alike. Top and Col are references carried from entry
// to entry and through nested groups; Top is relative to the inside rectangle. MaxWidth and
// MaxHeight grow to the extent needed, which the callers compare with the box.
void TLegend::DrawDisplays(TDisplays* Displays, TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t Left, int32_t& Top,
                           int32_t& Col, bool Calc, int32_t& MaxWidth, int32_t& MaxHeight) {
    if (!Displays) return;
    const TRect& I = FInsideRect;
    const int32_t IW = I.Right - I.Left, LS = FLineSpacing, C = std::max(1, FColumns);
    for (int i = 0; i < Displays->Count(); ++i) {
        TDisplay* D = Displays->GetItem(i);
        if (!LegendCandidate(D, DrawTarget)) continue;
        int32_t n = 0;
        if (D->IsGroup()) {
            int32_t breaks = 0;
            CountDisplays(D->ChildDisplays(), DrawTarget, n, breaks);
            if (n == 0) continue;
        }
        const bool heading = D->IsGroup() && D->MembersInLegend();
        // Multiplying before dividing spreads the rounding over the columns: a width of 100 in
        // three columns gives edges at 0, 33, 66 and 100.
        const int32_t cl = I.Left + IW * Col / C, cr = I.Left + IW * (Col + 1) / C;
        TRect E{cl, I.Top + Top, cr - LS, I.Bottom - LS};
        TRect S{E.Left + Left, E.Top, E.Left + Left, E.Top};
        // A heading, or an entry without a feature, keeps an empty sample rectangle, so its text
        // starts one line spacing after the indent.
        if (D->Feature() && !heading) {
            S.Right = S.Left + FPicHeight;
            S.Bottom = S.Top + FPicHeight;
        }
        Canvas->Font.Name = FTypeface;
        Canvas->Font.Height = FFontHeight;
        Canvas->Font.Color = clBlack;
        Canvas->Font.Weight = 400;
        Canvas->Font.Italic = false;
        // Groups are underlined and plain displays are not, so the font is set for each entry, in
        // the measuring pass too.
        Canvas->Font.Underline = D->IsGroup();
        Canvas->TextAlign = taLeft | taTop;
        Canvas->BkMode = bkTransparent;
        if (!Calc) {
            Canvas->Brush.Color = clWhite;
            Canvas->Brush.Style = bsSolid;
        }
        const std::string text = EntryText(D);
        TRect T{S.Right + LS, E.Top, E.Right, E.Bottom};
        Canvas->DrawText(text, T, dtCalcRect | dtWordBreak | dtNoPrefix);
        const int32_t th = T.Bottom - T.Top, sh = S.Bottom - S.Top;
        int32_t next = (th < sh ? S.Bottom : T.Bottom + FTextSpacing) - I.Top + LS;
        // A group also asks for room for up to four of its member lines, so that its heading is
        // not left alone at the foot of a column.
        if (D->IsGroup()) next += std::min<int32_t>(n, 4) * (FLineHeight + LS);
        // A new column starts at a requested break or when the entry would run past the bottom. In
        // the last column entries simply run on; MaxHeight then exceeds the box and tells the
        // caller that the layout does not fit.
        if ((D->LegendColumnBreak() || next > I.Bottom - I.Top) && Col < C - 1) {
            ++Col;
            int32_t t = I.Top + LS + (FDrawTitle ? FLineHeight + LS : 0);
            // A group member that opens a column starts one sample height lower than a top-level
            // entry would.
            if (D->ParentDisplay()) t += FPicHeight;
            const int32_t shift = IW / C;
            T.Left += shift;
            T.Right += shift;
            E.Left += shift;
            E.Right += shift;
            S.Left += shift;
            S.Right += shift;
            T.Top = E.Top = t;
            T.Bottom = E.Bottom = t + th;
            S.Top = t;
            S.Bottom = t + (S.Right > S.Left ? FPicHeight : 0);
            next = std::max(S.Bottom, T.Bottom) - I.Top;
        }
        // The smaller of text and sample is centred on the taller one: a text of 16 beside a
        // sample of 20 moves down by 2, while a wrapped text of 40 moves the sample down by 10.
        if (th < sh) {
            T.Top += (sh - th) / 2;
            T.Bottom += (sh - th) / 2;
        } else {
            S.Top += (th - sh) / 2;
            S.Bottom += (th - sh) / 2;
        }
        MaxHeight = std::max(MaxHeight, next);
        Top = T.Bottom - I.Top + LS;
        if (!Calc) {
            Canvas->Font.Color = clBlack;
            Canvas->BkMode = bkTransparent;
            TRect drawn = T;
            Canvas->DrawText(text, drawn, dtWordBreak | dtNoPrefix);
            if (D->Feature() && !heading) D->DrawSample(*Canvas, S, TDrawContextOf(DrawTarget));
        }
        // The columns are equally wide, so the widest entry sets the width for all of them: 90
        // pixels with a spacing of 10 in two columns needs 200.
        MaxWidth = std::max(MaxWidth, (T.Right - E.Left + LS) * C);
        // Members are indented one line spacing further than their heading and continue at the Top
        // and Col it left behind.
        if (heading)
            DrawDisplays(D->ChildDisplays(), DrawTarget, Canvas, S.Right - E.Left + LS, Top, Col, Calc, MaxWidth, MaxHeight);
    }
}

void TLegend::DrawDisplays(TMapView* View, TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t Left, int32_t& Top,
                           int32_t& Col, bool Calc, int32_t& MaxWidth, int32_t& MaxHeight) {
    if (!View) return;
    if (View->DrawParentDisplays())
        if (TMapView* parent = View->ParentView())
            DrawDisplays(parent, DrawTarget, Canvas, Left, Top, Col, Calc, MaxWidth, MaxHeight);
    DrawDisplays(View->Displays(), DrawTarget, Canvas, Left, Top, Col, Calc, MaxWidth, MaxHeight);
}

// Settles the font height, the measures and the number of columns for FLegendRect, which the
// caller must have set. It lays out in measuring mode only and leaves the chosen font on the
// canvas for the drawing that follows. Without an active view or without entries it returns before
// touching the font.
void TLegend::InitDraw(TDrawTarget* DrawTarget, TCanvas* Canvas) {
    FColumns = 1;
    TMapView* view = DrawTarget ? DrawTarget->ActiveView() : nullptr;
    if (!view) return;
    FLegendWidth = FLegendRect.Right - FLegendRect.Left;
    FLegendHeight = FLegendRect.Bottom - FLegendRect.Top;
    FUseWidth = FLegendWidth;
    FUseHeight = FLegendHeight;
    FInsideRect = FLegendRect;
    FInsideWidth = FLegendWidth;
    FInsideHeight = FLegendHeight;
    int32_t count = 0, colCount = 1;
    CountDisplays(view, DrawTarget, count, colCount);
    if (count == 0) return;
    Canvas->Font.Name = FTypeface;
    Canvas->Font.Color = clBlack;
    Canvas->Font.Weight = 400;
    Canvas->Font.Italic = false;
    Canvas->Font.Underline = false;
    int32_t result = colCount;
    // With a fixed font size only the number of columns is open; if no number fits, the count
    // given by the column breaks is used.
    if (FFontSize > 0) {
        Canvas->Font.Height = -DrawTarget->DrawContext().ToPixelsY(TPaperUnits::puPt, FFontSize);
        TakeMetrics(DrawTarget, Canvas);
        FColumns = colCount;
        for (;;) {
            int32_t col = 0, top = FirstLine();
            FRunHeight = top;
            DrawDisplays(view, DrawTarget, Canvas, FLineSpacing, top, col, true, FRunWidth, FRunHeight);
            if (FRunHeight <= FInsideHeight) {
                result = FColumns;
                break;
            }
            // A column is added only while the width used is below two thirds of the box, 200 of
            // 300 pixels for example. The measured width scales with the column count, so each
            // added column brings it nearer to that limit.
            if (FMultiColumn && FRunWidth < FInsideWidth * 2 / 3) {
                ++FColumns;
                continue;
            }
            result = colCount;
            break;
        }
    } else {
        // No room to share out: no text size can fit.
        if (FInsideHeight <= 0 || FInsideWidth <= 0) {
            Canvas->Font.Height = 0;
            FColumns = 1;
            return;
        }
        if (FDrawTitle) ++count;
        int32_t lo = 1, best = 0;
        // The upper bound shares the height among the lines, title included, and multiplies it by
        // the width-to-height ratio rounded up. A box of 300 by 200 with 5 lines gives 2 * 200 / 5
        // + 1 = 81. Both divisors are known to be nonzero here.
        int32_t hi = static_cast<int32_t>(std::ceil(double(FInsideWidth) / FInsideHeight)) * FInsideHeight / count + 1;
        // Points to pixels, rounded: 12 points at 96 pixels per inch give 1188 / 72 = 16. Limits
        // of 3 or less mean no cap.
        const int32_t maxPixels = FMaxFontSize > 3 ? (FMaxFontSize * Canvas->PixelsPerInchY() + 36) / 72 : 0;
        while (lo < hi - 1) {
            const int32_t mid = (lo + hi) / 2;
            Canvas->Font.Height = -mid;
            // Each size starts again from the columns the breaks ask for, since a smaller text may
            // need fewer.
            FColumns = colCount;
            for (;;) {
                TakeMetrics(DrawTarget, Canvas);
                int32_t col = 0, top = FirstLine();
                DrawDisplays(view, DrawTarget, Canvas, FLineSpacing, top, col, true, FRunWidth, FRunHeight);
                if (FRunWidth <= FInsideWidth && FRunHeight <= FInsideHeight) {
                    lo = mid;
                    FUseWidth = FRunWidth;
                    FUseHeight = FRunHeight;
                    result = FColumns;
                    best = FFontHeight;
                    if (maxPixels > 0 && mid > maxPixels) {
                        // Capped: the largest size allowed, given as cell height.
                        Canvas->Font.Height = maxPixels;
                        best = lo = Canvas->Font.Height;
                        TakeMetrics(DrawTarget, Canvas);
                        int32_t col2 = 0, top2 = FirstLine();
                        DrawDisplays(view, DrawTarget, Canvas, FLineSpacing, top2, col2, true, FRunWidth, FRunHeight);
                        FUseWidth = FRunWidth;
                        FUseHeight = FRunHeight;
                    }
                    break;
                }
                if (FMultiColumn && FRunWidth < FInsideWidth * 2 / 3) {
                    ++FColumns;
                    continue;
                }
                // Neither this size nor more columns fit, so the search goes on below it.
                hi = mid;
                break;
            }
        }
        // The last size tried may have been one that failed, so the best one is set again and
        // measured. If none fitted, the height is 0, which DrawContent takes as nothing to draw.
        Canvas->Font.Height = best;
        TakeMetrics(DrawTarget, Canvas);
    }
    // The loops leave the last count tried in FColumns; the count belonging to the accepted layout
    // replaces it.
    FColumns = result;
}

void TLegend::DrawContent(TPage*, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    if (!PrimaryMap || !Canvas || !PrimaryMap->ActiveView()) return;
    const TRect& R = DrawRect;
    TCanvasStateGuard keep(Canvas);
    // Right and bottom are widened by one because a clip rectangle leaves out those edges.
    Canvas->IntersectClipRect(TRect{R.Left, R.Top, R.Right + 1, R.Bottom + 1});
    FLegendRect = R;
    int32_t count = 0, colCount = 1;
    CountDisplays(PrimaryMap->ActiveView(), PrimaryMap, count, colCount);
    // InitDraw would return early without entries and leave the font as it was, so the zero-height
    // test below could not catch this case.
    if (count == 0) return;
    InitDraw(PrimaryMap, Canvas);
    if (Canvas->Font.Height == 0) return;
    FInsideRect = FLegendRect;
    // Ends at the same offset as FirstLine, so the drawn entries fall where the measuring pass put
    // them.
    int32_t y = FLineSpacing;
    const TRect& I = FInsideRect;
    if (FDrawTitle) {
        Canvas->BkMode = bkTransparent;
        Canvas->Font.Weight = 700;
        Canvas->TextAlign = taCenter | taTop;
        Canvas->TextOut((I.Left + I.Right) / 2, I.Top + FLineSpacing, FTitle);
        Canvas->Font.Weight = 400;
        y += FLineHeight + FLineSpacing;
    }
    // Entries are placed by their top left corner, so the title's centring must be undone.
    Canvas->TextAlign = taLeft | taTop;
    int32_t col = 0, maxWidth = 0, maxHeight = 0;
    DrawDisplays(PrimaryMap->ActiveView(), PrimaryMap, Canvas, FLineSpacing, y, col, false, maxWidth, maxHeight);
}

// Reports the size the legend of View takes within the given limits. InitDraw chooses font and
// columns from the target's active view, and a last measuring pass then runs over View itself. The
// result may exceed the limits when the entries do not fit.
void TLegend::CalcSize(TDrawTarget* DrawTarget, TCanvas* Canvas, TMapView* View, int32_t MaxWidth, int32_t MaxHeight,
                       int32_t& CalcWidth, int32_t& CalcHeight) {
    FLegendRect = TRect{0, 0, MaxWidth, MaxHeight};
    InitDraw(DrawTarget, Canvas);
    CalcWidth = 0;
    CalcHeight = FLineSpacing;
    FInsideWidth = MaxWidth;
    FInsideHeight = MaxHeight;
    int32_t top = FirstLine(), col = 0;
    DrawDisplays(View, DrawTarget, Canvas, FLineSpacing, top, col, true, CalcWidth, CalcHeight);
}

}  // namespace tarvik
