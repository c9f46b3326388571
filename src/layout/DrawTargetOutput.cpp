// The map of a draw target as a bitmap, on a given canvas and on the printer. Each output draws
// the view and then what the screen shows over it (selections, floating objects, callouts,
// tags). The sized bitmap and the canvas output draw through a second target of their own, so
// the source keeps its surface; printing borrows the target's own and gives it back.
//
// These routines sit with the page layout because every one of them works on a page (paper
// factors, margins, the frame set of a view).
//
// What must stay true: temporary targets and pages are freed on every path; a print job that
// was begun is ended (or aborted) and the page's printing flag cleared on every path, before
// an error passes on.
#include "drawing/DrawTarget.h"

#include "core/ProgressTimer.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "layout/PagePrinting.h"
#include "layout/PrintFrames.h"
#include "platform/os/Graphics.h"
#include "platform/os/Printers.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <memory>

namespace tarvik {

namespace {

TProgressStageMaker& StageMaker() {
    static TProgressStageMaker Maker = nullptr;
    return Maker;
}

}  // namespace

TProgressStageMaker SetProgressStageMaker(TProgressStageMaker Maker) {
    const TProgressStageMaker Previous = StageMaker();
    StageMaker() = Maker;
    return Previous;
}

std::unique_ptr<TProgressStage> BeginProgressStage(const std::string& Caption) {
    return StageMaker() ? StageMaker()(Caption) : nullptr;
}

std::unique_ptr<TBitmap> TDrawTarget::GetBitmap() {
    FLastOutputStopped = false;
    if (!FActiveView || FPiWidth <= 0 || FPiHeight <= 0) return nullptr;
    std::unique_ptr<TBitmap> Bitmap = NewBitmap(FPiWidth, FPiHeight, pf24bit);
    TCanvas* Saved = FCanvas;
    FCanvas = Bitmap->Canvas();
    TScopeGuard Restore([&] { FCanvas = Saved; });
    TCanvas& Canvas = *FCanvas;
    FDrawStopped = false;
    DrawView(FActiveView);
    // Half a map is no picture of it.
    if (FDrawStopped) {
        FLastOutputStopped = true;
        return nullptr;
    }
    DrawFloatingObjects(nullptr, Canvas);
    DrawCallouts(nullptr, Canvas);
    DrawTags(Canvas);
    return Bitmap;
}

std::unique_ptr<TBitmap> TDrawTarget::GetBitmap(int32_t PiWidth, int32_t PiHeight, double MmWidth, double MmHeight) {
    FLastOutputStopped = false;
    if (!FProject || !FActiveView || PiWidth <= 0 || PiHeight <= 0) return nullptr;
    std::unique_ptr<TBitmap> Bitmap = NewBitmap(PiWidth, PiHeight, pf24bit);
    TCanvas& Canvas = *Bitmap->Canvas();
    TPage Page;
    TDrawTarget Target(FProject);
    FOutputTarget = &Target;
    TScopeGuard Release([this] { FOutputTarget = nullptr; });
    Page.ScreenRect = TRect{0, 0, PiWidth - 1, PiHeight - 1};
    Page.Update();
    Page.SetXPixelSize(MmWidth / PiWidth);
    Page.SetYPixelSize(MmHeight / PiHeight);
    Target.SetPage(&Page);
    Target.SetPiWidth(PiWidth);
    Target.SetPiHeight(PiHeight);
    Target.SetCanvas(&Canvas);
    Target.SetLimitVisibleRect(FLimitVisibleRect);
    Target.ZoomToTarget(this, false);
    Target.Tags().Assign(FTags.get());
    Target.Selections().Assign(*FSelections);
    {
        const std::unique_ptr<TProgressStage> Stage = BeginProgressStage("Creating bitmap...");
        Target.SetShowProgress(true);
        TPrintFrame* Frames = FActiveView->PrintFrame();
        if (FPage && FPage->Previewing() && Frames) {
            Frames->DrawFrame(&Page, &Target, &Canvas, Page.ScreenRect, false);
        } else {
            Target.DrawView(FActiveView);
            Target.DrawSelection(Canvas, Target.Selections());
            Target.DrawFloatingObjects(&Page, Canvas);
            Target.DrawCallouts(&Page, Canvas);
            Target.DrawTags(Canvas);
        }
    }
    if (Target.DrawStopped() || Target.Aborted()) {
        FLastOutputStopped = true;
        return nullptr;
    }
    return Bitmap;
}

void TDrawTarget::PrintTo(TCanvas& Canvas, const TRect& Rect, bool Fit) {
    if (!FActiveView) return;
    // A page of the canvas's device: its pixels measured by the device's resolution.
    TPage Page;
    Page.Update();
    if (Canvas.PixelsPerInchX() > 0) Page.SetXPixelSize(25.4 / Canvas.PixelsPerInchX());
    if (Canvas.PixelsPerInchY() > 0) Page.SetYPixelSize(25.4 / Canvas.PixelsPerInchY());
    TDrawTarget Target(FProject);
    Target.SetPage(&Page);
    Target.SetActiveView(FActiveView);
    Target.SetCanvas(&Canvas);
    Target.SetPiXOffset(Rect.Left);
    Target.SetPiYOffset(Rect.Top);
    Target.SetPiWidth(Rect.Right - Rect.Left + 1);
    Target.SetPiHeight(Rect.Bottom - Rect.Top + 1);
    Target.SetClipMap(true);
    Target.SetLimitVisibleRect(FLimitVisibleRect);
    Target.ZoomToTarget(this, Fit);
    Target.Tags().Assign(FTags.get());
    Target.DrawView(FActiveView);
    Target.DrawFloatingObjects(&Page, Canvas);
    Target.DrawCallouts(&Page, Canvas);
    Target.DrawTags(Canvas);
}

void TDrawTarget::Print(const std::string& DocTitle) {
    if (!FProject || !FActiveView) return;
    TPrinter& Printer = tarvik::Printer();
    // A target without a page prints through one of its own for the job.
    std::unique_ptr<TPage> OwnPage;
    TPage* Page = FPage;
    if (!Page) {
        OwnPage = std::make_unique<TPage>();
        Page = OwnPage.get();
    }
    TPage* SavedPage = FPage;
    TCanvas* SavedCanvas = FCanvas;
    const int32_t SavedX = FPiXOffset, SavedY = FPiYOffset, SavedW = FPiWidth, SavedH = FPiHeight;
    // The draw fits the visible rectangle to the paper; the surface gets its own back.
    const TDRect SavedRect = FVisibleRect;
    const double SavedXFactor = FXScaleFactor, SavedYFactor = FYScaleFactor, SavedScale = FScale;
    const bool SavedShowProgress = FShowProgress;
    Printer.Title = DocTitle.empty() ? FProject->Location() : DocTitle;
    Printer.BeginDoc();
    TScopeGuard EndJob([&] {
        FPage = SavedPage;
        FCanvas = SavedCanvas;
        FPiXOffset = SavedX;
        FPiYOffset = SavedY;
        FPiWidth = SavedW;
        FPiHeight = SavedH;
        FVisibleRect = SavedRect;
        FXScaleFactor = SavedXFactor;
        FYScaleFactor = SavedYFactor;
        FScale = SavedScale;
        FShowProgress = SavedShowProgress;
        Page->Printing = false;
        Page->Update();
        if (Printer.Printing()) Printer.EndDoc();
    });
    // A frame set asks for its own margins.
    if (TPrintFrame* Frames = FActiveView->PrintFrame()) TakeFramesetMargins(*Page, *Frames);
    Page->Printing = true;
    Page->Update();
    FPage = Page;
    // Lengths on the sheet (a scale bar, callout boxes) are measured with the target's factors,
    // which still hold the screen's pixels: fit them to the printer's at the kept scale before
    // anything draws, whichever frame comes first.
    CheckVisibleRect(false);
    TCanvas& Canvas = *Printer.Canvas();
    // The printer's canvas starts at the printable area; the page measures from the sheet.
    Canvas.MoveOrigin(-Printer.PhysicalOffsetX(), -Printer.PhysicalOffsetY());
    FCanvas = &Canvas;
    if (TPrintFrame* Frames = FActiveView->PrintFrame()) {
        DrawFramesetOnSheet(*Page, *Frames, this, Canvas);
    } else {
        const TRect& M = Page->MarginRect;
        FPiXOffset = M.Left;
        FPiYOffset = M.Top;
        FPiWidth = M.Right - M.Left + 1;
        FPiHeight = M.Bottom - M.Top + 1;
        {
            TProgressTask Progress(100, Format("Printing %s to %s...", FProject->Location().c_str(),
                                               Printer.PrinterName().c_str()));
            FShowProgress = true;
            DrawView(FActiveView);
            DrawSelection(Canvas, *FSelections);
            DrawFloatingObjects(Page, Canvas);
            DrawCallouts(Page, Canvas);
            DrawTags(Canvas);
        }
        if (Printer.Aborted()) Printer.Abort();
    }
    EndJob.Run();
}

}  // namespace tarvik
