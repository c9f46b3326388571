/*
 * Carries margins between a frame set's root and the page, and runs a view's print job through its
 * draw target. TakeFramesetMargins comes before the page's Update, DrawFramesetOnSheet after it,
 * so that the root is laid out with the raised margins and keeps them.
 */
#include "layout/PagePrinting.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "platform/os/Printers.h"
#include "project/Project.h"
#include "platform/rtl/ScopeGuard.h"

#include <string>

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
    // One print path: the target's own Print, on this page and with this view for the job.
    TPage* oldPage = Target.Page();
    TMapView* oldView = Target.ActiveView();
    TProject* oldProject = Target.Project();
    // The guard stands before the first change, so page, view and project also come back when
    // Print throws.
    TScopeGuard restore([&]() {
        Target.SetPage(oldPage);
        if (Target.ActiveView() != oldView) Target.SetActiveView(oldView);
        if (Target.Project() != oldProject) Target.SetProject(oldProject);
    });
    Target.SetPage(&Page);
    // A project the target already has stays; only a target without one takes the view's.
    if (!Target.Project() && View) Target.SetProject(View->Project());
    if (View && View != Target.ActiveView()) Target.SetActiveView(View);
    Target.Print(std::string());
}

}  // namespace tarvik
