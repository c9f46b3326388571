#include "layout/PagePrinting.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "platform/os/Printers.h"
#include "platform/rtl/ScopeGuard.h"

namespace tarvik {

void TakeFramesetMargins(TPage& Page, const TPrintFrame& Root) {
    Page.LeftMargin = Root.LeftOffset();
    Page.TopMargin = Root.TopOffset();
    Page.RightMargin = Root.RightOffset();
    Page.BottomMargin = Root.BottomOffset();
}

void DrawFramesetOnSheet(TPage& Page, TPrintFrame& Root, TDrawTarget* PrimaryMap, TCanvas& Canvas) {
    Root.SetLeftOffset(Page.LeftMargin);
    Root.SetTopOffset(Page.TopMargin);
    Root.SetRightOffset(Page.RightMargin);
    Root.SetBottomOffset(Page.BottomMargin);
    Root.DrawFrame(&Page, PrimaryMap, &Canvas, Page.PageRect, false);
}

void PrintMapView(TPage& Page, TDrawTarget& Target, TMapView* View) {
    TPrinter& printer = Printer();
    TPrintFrame* frameset = View ? View->PrintFrame() : nullptr;
    if (frameset) TakeFramesetMargins(Page, *frameset);
    printer.BeginDoc();
    bool done = false;
    TPage* oldPage = Target.Page();
    TCanvas* oldCanvas = Target.Canvas();
    const int32_t oldW = Target.PiWidth(), oldH = Target.PiHeight(), oldX = Target.PiXOffset(), oldY = Target.PiYOffset();
    Page.Printing = true;
    TScopeGuard restore([&]() {
        Page.Printing = false;
        Target.SetPage(oldPage);
        Target.SetCanvas(oldCanvas);
        Target.SetPiWidth(oldW);
        Target.SetPiHeight(oldH);
        Target.SetPiXOffset(oldX);
        Target.SetPiYOffset(oldY);
        if (!done) printer.Abort();
        Page.Update();
    });
    Page.Update();
    TCanvas& canvas = *printer.Canvas();
    canvas.Save();
    // The printer's canvas starts at the printable area; the page measures from the sheet.
    canvas.MoveOrigin(-printer.PhysicalOffsetX(), -printer.PhysicalOffsetY());
    Target.SetPage(&Page);
    Target.SetCanvas(&canvas);
    if (frameset) {
        DrawFramesetOnSheet(Page, *frameset, &Target, canvas);
    } else {
        const TRect& m = Page.MarginRect;
        canvas.IntersectClipRect(TRect{m.Left, m.Top, m.Right + 1, m.Bottom + 1});
        canvas.MoveOrigin(m.Left, m.Top);
        Target.SetPiXOffset(0);
        Target.SetPiYOffset(0);
        Target.SetPiWidth(m.Right - m.Left + 1);
        Target.SetPiHeight(m.Bottom - m.Top + 1);
        Target.DrawView(View);
        Target.DrawFloatingObjects(canvas);
        Target.DrawCallouts(&Page, canvas);
        Target.DrawTags(canvas);
    }
    canvas.Restore();
    printer.EndDoc();
    done = true;
}

}  // namespace tarvik
