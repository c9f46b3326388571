/*
 * Draws callouts, lets the user drag, resize and configure them, and manages their collection. Box
 * and anchor are kept in pixels as PixelRect and PixelPoint, without the target's offset, which is
 * added only for painting. Draw notes whether the page is printing or in preview, and Show and
 * Hide later use that to choose the visibility flag they change. Mouse work starts with StartDrag
 * or StartResize, after which each DoDrag or DoResize step converts the pixels back into stored
 * anchor, offset and size values. Views list the callouts they show, so hiding, deleting and
 * destroying all have to deal with those lists.
 */
#include "layout/Callouts.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/PropertyCopy.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace tarvik {

// Assign copies a callout through its published properties, so a setting that is not registered
// here would be missing from a duplicate.
TARVIK_REGISTER_CLASS(TCallout, TProjectObject) {
    using T = TCallout;
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Visible", &T::Visible, &T::SetVisible);
    // Before Content: reading makes the content that the next properties fill.
    c.Property("ContentClass", &T::ContentClass, &T::SetContentClass);
    c.Property("Content", &T::Content, &T::SetContent);
    c.Property("PreviewVisible", &T::PreviewVisible, &T::SetPreviewVisible);
    c.Property("AnchorX", &T::AnchorX, &T::SetAnchorX);
    c.Property("AnchorY", &T::AnchorY, &T::SetAnchorY);
    c.Property("Offset", &T::Offset, &T::SetOffset);
    c.Property("OffsetX", &T::OffsetX, &T::SetOffsetX);
    c.Property("OffsetY", &T::OffsetY, &T::SetOffsetY);
    c.Property("OffsetUnits", &T::OffsetUnits, &T::SetOffsetUnits);
    c.Property("OffsetType", &T::OffsetType, &T::SetOffsetType);
    c.Property("Width", &T::Width, &T::SetWidth);
    c.Property("Height", &T::Height, &T::SetHeight);
    c.Property("SizeUnits", &T::SizeUnits, &T::SetSizeUnits);
    c.Property("Style", &T::Style, &T::SetStyle);
    c.Property("Frame", &T::Frame, &T::SetFrame);
    c.Property("FrameUnits", &T::FrameUnits, &T::SetFrameUnits);
    c.Property("FrameColor", &T::FrameColor, &T::SetFrameColor).Type(ColorTypeInfo());
    c.Property("FrameBkColor", &T::FrameBkColor, &T::SetFrameBkColor).Type(ColorTypeInfo());
    c.Property("FrameThinWidth", &T::FrameThinWidth, &T::SetFrameThinWidth);
    c.Property("FrameThickWidth", &T::FrameThickWidth, &T::SetFrameThickWidth);
    c.Property("FrameSpacing", &T::FrameSpacing, &T::SetFrameSpacing);
    c.Property("FrameRadius", &T::FrameRadius, &T::SetFrameRadius);
    c.Property("MarginWidth", &T::MarginWidth, &T::SetMarginWidth);
    c.Property("TetherWidth", &T::TetherWidth, &T::SetTetherWidth);
}
TARVIK_REGISTER_CLASS(TCallouts, TProjectObjects) {}

namespace {
TCalloutPropertiesHook GCalloutPropertiesHook = nullptr;
}

// The properties dialog is reached only through this hook; while none is set, GetProperties
// returns false and shows nothing.
void SetCalloutPropertiesHook(TCalloutPropertiesHook Hook) {
    NoteInstalled(__func__);
    GCalloutPropertiesHook = Hook;
}

// No view may go on listing a callout that is being destroyed.
TCallout::~TCallout() { RemoveFromViews(this, false); }

void TCallout::InitDefaults() {
    TProjectObject::InitDefaults();
    DesignAdd();
}

void TCallout::Assign(TObject* Source) {
    // A source of another class goes to the base class, since the property copy below needs a
    // callout on both sides. Id is left out of that copy so that the duplicate keeps its own.
    if (!dynamic_cast<TCallout*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    // Style, Frame and FrameUnits too: a duplicate that lost them would change its look (a
    // bubble for a tethered box, widths read in another unit).
    AssignPublishedProperties(*this, *Source, {"Id"});
}

void TCallout::SetContentClass(const std::string& Value) {
    // Change notification is sent only when the content class was really replaced; setting the
    // same class again stays silent.
    if (FContent.SetClassName(Value, ccrCallout)) Changed(ClassInfo());
}

void TCallout::ReleaseReferences() { RemoveFromViews(this, true); }

// Preview holds the mode of the latest Draw, so the flag raised is the one for the mode the user
// last saw. The flag belongs to the callout as a whole, while View limits only which lists it is
// added to.
void TCallout::Show(TMapView* View) {
    if (Preview)
        SetPreviewVisible(true);
    else
        SetVisible(true);
    ForViews(Project(), View, [this](TMapView* V) { V->Callouts().Add(this); });
}

void TCallout::Hide(TMapView* View, bool Remove) {
    if (Preview)
        SetPreviewVisible(false);
    else
        SetVisible(false);
    // Without Remove the callout stays listed as long as the other mode still shows it. With both
    // flags set in normal mode, this clears FVisible and returns, and the preview goes on showing
    // it.
    if (!Remove && (FVisible || FPreviewVisible)) return;
    // The lists may hold the last references: keep the callout alive until all are gone.
    Reference();
    ForViews(Project(), View, [this](TMapView* V) { V->Callouts().Remove(this); });
    Release();
}

// ---- drawing ----

TPoint CalloutTetherPoint(const TRect& Box, TPoint Anchor, int32_t Radius) {
    // Chooses the point where the tether leaves the box. Take a box from (0,0) to (100,50) and
    // Radius 5: an anchor at (-30,20) gives the middle of the left side, (0,25). An anchor at
    // (-30,-10) is farther out sideways than upwards and gives (0,5) on the left side, while
    // (-10,-30) gives (5,0) on the top. Radius keeps the point off the rounded corner.
    const int32_t L = Box.Left, T = Box.Top, R = Box.Right, B = Box.Bottom, x = Anchor.X, y = Anchor.Y;
    // One side of the box: Edge is its column, Inner the column Radius inside it, Gap the
    // anchor's horizontal distance.
    const auto side = [&](int32_t Edge, int32_t Inner, int32_t Gap) {
        if (y < T) return T - y < Gap ? TPoint{Edge, T + Radius} : TPoint{Inner, T};
        if (y > B) return y - B < Gap ? TPoint{Edge, B - Radius} : TPoint{Inner, B};
        return TPoint{Edge, (T + B) / 2};
    };
    // The sides are tested first because they also settle the corner areas; the two tests for
    // above and below then see only anchors within the box's width.
    if (x < L) return side(L, L + Radius, L - x);
    if (x > R) return side(R, R - Radius, x - R);
    if (y < T) return TPoint{(L + R) / 2, T};
    if (y > B) return TPoint{(L + R) / 2, B};
    // An anchor inside the box is its own tether point, which leaves a line of no length.
    return Anchor;
}

// The head is a triangle with its tip on the anchor and two corners 4 * Tether away, 45 degrees to
// either side of the line. Its base therefore lies about 2.8 * Tether from the tip, and the line,
// ending at 2 * Tether, stops inside the head. With Tether 2, a box point at (100,0) and the
// anchor at (0,0), the line ends at (4,0) and the corners lie about 5.7 pixels along and to each
// side.
TCalloutArrow CalloutArrow(TPoint From, TPoint Anchor, int32_t Tether) {
    // The direction from the anchor towards the box, y upwards.
    const double o = std::atan2(Anchor.Y - From.Y, From.X - Anchor.X);
    const double q = std::numbers::pi / 4, t = Tether;
    TCalloutArrow a;
    a.LineEnd = TPoint{Anchor.X + RoundPixels(std::cos(o) * 2 * t), Anchor.Y - RoundPixels(std::sin(o) * 2 * t)};
    a.Head[0] = Anchor;
    a.Head[1] =
        TPoint{Anchor.X + RoundPixels(std::cos(o + q) * 4 * t), RoundPixels(Anchor.Y - std::sin(o + q) * 4 * t)};
    a.Head[2] =
        TPoint{RoundPixels(std::cos(o - q) * 4 * t + Anchor.X), RoundPixels(Anchor.Y - std::sin(o - q) * 4 * t)};
    return a;
}

void TCallout::Draw(TPage* Page, TDrawTarget* Target, TCanvas* Canvas) {
    if (!Target || !Canvas) return;
    // Recorded before the visibility test, so that Show and Hide know the current mode even when
    // nothing is painted. Without a page it counts as normal mode.
    Preview = Page && (Page->Printing || Page->Previewing());
    if (!IsVisible() || !Selected) return;
    const int32_t dx = Target->PiXOffset(), dy = Target->PiYOffset();
    TRect r{PixelRect.Left + dx, PixelRect.Top + dy, PixelRect.Right + dx, PixelRect.Bottom + dy};
    if (IsEmptyRect(r)) return;
    // DrawFrame takes r by reference and shrinks it by the margin, so it has to run before the
    // clip and the content use r.
    DrawFrame(Page, Target, Canvas, r);
    TCanvasStateGuard guard(Canvas);
    // The extra pixel keeps column r.Right and row r.Bottom inside the clip.
    Canvas->IntersectClipRect(TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1});
    DrawContent(Page, Target, Canvas, r);
}

void TCallout::DrawFrame(TPage*, TDrawTarget* Target, TCanvas* Canvas, TRect& R) {
    const TDrawContext dc = Target->DrawContext();
    // The lower limits keep lines visible at small scales: a width that converts to 0 pixels is
    // still drawn 1 pixel thin or 2 pixels thick, and the spacing is at least one thin line.
    // Radius, margin and tether have no such limit and may be 0.
    const int32_t thin = std::max(1, dc.ToPixels(FFrameUnits, FFrameThinWidth));
    const int32_t thick = std::max(2, dc.ToPixels(FFrameUnits, FFrameThickWidth));
    const int32_t spacing = std::max(thin, dc.ToPixels(FFrameUnits, FFrameSpacing));
    const int32_t radius = dc.ToPixels(FFrameUnits, FFrameRadius);
    const int32_t margin = dc.ToPixels(FFrameUnits, FMarginWidth);
    const int32_t tether = dc.ToPixels(FFrameUnits, FTetherWidth);
    const int32_t dx = Target->PiXOffset(), dy = Target->PiYOffset();
    const TPoint A{PixelPoint.X + dx, PixelPoint.Y + dy};
    {
        TCanvasStateGuard guard(Canvas);
        if (FStyle == 0) {
            // An outline width of exactly 0 draws none.
            DrawBubble(Canvas, A, R, FFrameColor, FFrameBkColor, FFrameThinWidth == 0 ? 0 : thin, radius);
        } else if (FStyle == 1 || FStyle == 2) {
            TPage::DrawFrame(Canvas, R, FFrame, FFrame, FFrame, FFrame, FFrameColor, FFrameBkColor, thin, thick,
                             spacing, radius);
            if (tether > 0) {
                // Worked out without the target's offset, as PixelRect and PixelPoint are stored,
                // and moved by dx and dy only afterwards.
                const TPoint p0 = CalloutTetherPoint(PixelRect, PixelPoint, radius);
                const TPoint P{p0.X + dx, p0.Y + dy};
                Canvas->Pen = TCanvasPen{FFrameColor, tether, psSolid, pmCopy};
                Canvas->MoveTo(P.X, P.Y);
                if (FStyle == 1) {
                    Canvas->LineTo(A.X, A.Y);
                } else {
                    const TCalloutArrow arrow = CalloutArrow(P, A, tether);
                    Canvas->LineTo(arrow.LineEnd.X, arrow.LineEnd.Y);
                    // The pen is still as wide as the tether, so outlining the head with it would
                    // make the arrow larger and blunt its tip.
                    Canvas->Pen.Style = psClear;
                    Canvas->Brush.Style = bsSolid;
                    Canvas->Brush.Color = FFrameColor;
                    Canvas->Polygon(arrow.Head, 3);
                }
            }
        }
    }
    // Done for every style, as the callers lay out the content in what is left of R.
    R = TRect{R.Left + margin, R.Top + margin, R.Right - margin, R.Bottom - margin};
}

void TCallout::DrawContent(TPage* Page, TDrawTarget* Target, TCanvas* Canvas, const TRect& DrawRect) {
    DrawLayoutContent(Content(), Page, Target, Canvas, DrawRect);
}

// The pen inverts what lies beneath it, so a second call at the same position removes the marks
// again. DoDrag and DoResize depend on this pairing. The circle reaches 5 pixels from the anchor,
// the same distance NearCalloutAnchor accepts.
void TCallout::DrawMargins(TDrawTarget* Target, TCanvas* Canvas) {
    if (!IsVisible() || !Target || !Target->DrawFloatFrames() || !Canvas) return;
    const int32_t dx = Target->PiXOffset(), dy = Target->PiYOffset();
    const TRect& r = PixelRect;
    const TPoint A{PixelPoint.X + dx, PixelPoint.Y + dy};
    Canvas->Save();
    Canvas->Pen = TCanvasPen{clBlack, 1, psDot, pmNot};
    Canvas->Brush.Style = bsClear;
    Canvas->Rectangle(TRect{r.Left - 1 + dx, r.Top - 1 + dy, r.Right + 2 + dx, r.Bottom + 2 + dy});
    Canvas->Ellipse(TRect{A.X - 5, A.Y - 5, A.X + 5, A.Y + 5});
    Canvas->Pen.Mode = pmCopy;
    Canvas->Restore();
}

bool TCallout::GetProperties() { return GCalloutPropertiesHook ? GCalloutPropertiesHook(this) : false; }

bool TCallout::GetContent() { return Content() ? Content()->GetContent() : false; }

// ---- mouse ----

namespace {

// Within 5 pixels of the anchor on both axes.
bool NearCalloutAnchor(const TPoint& Anchor, int32_t X, int32_t Y) {
    return std::abs(X - Anchor.X) <= 5 && std::abs(Y - Anchor.Y) <= 5;
}

}  // namespace

bool TCallout::HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    // Only a visible, selected callout takes a press. The content gets coordinates counted from
    // the corner of the box, with the margin not subtracted.
    if (!IsVisible() || !Selected || !Content()) return false;
    return Content()->HandleMouseDown(PrimaryMap, Button, Shift, X - PixelRect.Left, Y - PixelRect.Top);
}

// As for floating objects: the content that took the press gets the moves and the release.
bool TCallout::HandleMouseMove(TDrawTarget* PrimaryMap, TShiftState Shift, int32_t X, int32_t Y) {
    if (!Content()) return false;
    return Content()->HandleMouseMove(PrimaryMap, Shift, X - PixelRect.Left, Y - PixelRect.Top);
}

bool TCallout::HandleMouseUp(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (!Content()) return false;
    return Content()->HandleMouseUp(PrimaryMap, Button, Shift, X - PixelRect.Left, Y - PixelRect.Top);
}

bool TCallout::StartDrag(TDrawTarget*, int32_t X, int32_t Y) {
    if (!IsVisible()) return false;
    // Both flags can be set when the anchor lies within the box; DoDrag then moves the box and
    // leaves the anchor.
    FDragBox = InsideShrunk(PixelRect, X, Y, 2);
    FDragAnchor = NearCalloutAnchor(PixelPoint, X, Y);
    if (!Dragging()) return false;
    DragXOffs = X;
    DragYOffs = Y;
    return true;
}

// Turns the box's pixel position into a user-defined offset from the anchor, so an automatically
// placed callout stops being automatic. With 4 pixels to the unit, an anchor at 100 and a left
// edge at 140 give an OffsetX of 10. The anchor is read from FAnchorX and FAnchorY, so a moved
// anchor must be stored before the call.
void TCallout::StoreUserOffset(TDrawTarget* Target) {
    const TPoint Q = Target->MapToPix(TDPoint{FAnchorX, FAnchorY});
    const double fx = Target->PagePixelFactor(0), fy = Target->PagePixelFactor(1);
    SetOffsetType(9);
    SetOffsetX((PixelRect.Left - Q.X) / fx);
    SetOffsetY((PixelRect.Top - Q.Y) / fy);
}

void TCallout::DoDrag(TDrawTarget* Target, TCanvas* Canvas, int32_t X, int32_t Y) {
    // Removes the old marks, which works only while PixelRect and PixelPoint are still unchanged;
    // the call further down draws them at the new place.
    DrawMargins(Target, Canvas);
    const int32_t dx = X - DragXOffs, dy = Y - DragYOffs;
    if (FDragBox) {
        PixelRect = TRect{PixelRect.Left + dx, PixelRect.Top + dy, PixelRect.Right + dx, PixelRect.Bottom + dy};
    } else {
        PixelPoint = TPoint{PixelPoint.X + dx, PixelPoint.Y + dy};
        const TDPoint anchor = Target->PixToMap(PixelPoint);
        SetAnchorX(anchor.X);
        SetAnchorY(anchor.Y);
    }
    // The box stays where it is when the anchor moves: its offset follows.
    StoreUserOffset(Target);
    SetOffsetUnits(TPaperUnits::puMM);
    // The start point moves along with the mouse, so each step adds only the distance since the
    // previous one.
    DragXOffs = X;
    DragYOffs = Y;
    DrawMargins(Target, Canvas);
    Changed(ClassInfo());
}

bool TCallout::StartResize(TDrawTarget*, int32_t X, int32_t Y) {
    if (!IsVisible()) return false;
    // SizeMargin carries the edge found here over to MoveResizeEdge in the steps that follow.
    if (!ResizeEdgeAt(PixelRect, X, Y, SizeMargin)) return false;
    Sizing = true;
    return true;
}

void TCallout::DoResize(TDrawTarget* Target, TCanvas* Canvas, int32_t X, int32_t Y) {
    DrawMargins(Target, Canvas);
    const double fx = Target->PagePixelFactor(0), fy = Target->PagePixelFactor(1);
    // The content's minimum size is converted to pixels with the page factor for each axis; a
    // callout without content may shrink to 1 pixel.
    const int32_t w = Content() ? RoundPixels(Content()->MinWidth * fx) : 1;
    const int32_t h = Content() ? RoundPixels(Content()->MinHeight * fy) : 1;
    MoveResizeEdge(PixelRect, SizeMargin, X, Y, w, h);
    // Pulling the left or top edge moves the box's corner, so the offset has to be stored again
    // along with the size.
    StoreUserOffset(Target);
    SetWidth((PixelRect.Right - PixelRect.Left) / fx);
    SetHeight((PixelRect.Bottom - PixelRect.Top) / fy);
    SetSizeUnits(TPaperUnits::puMM);
    DrawMargins(Target, Canvas);
    Changed(ClassInfo());
}

// ---- pop-up menu ----

TLayoutMenu TCallout::PopupMenuItems(TDrawTarget* T) {
    // The menu actions keep plain pointers to the callout and the target, so both must still exist
    // when an item is chosen.
    const auto repaint = [T]() { T->DoRepaint(); };
    TLayoutMenu menu;
    menu.push_back(LayoutMenuItem(
        "Properties...",
        [this, repaint]() {
            GetProperties();
            repaint();
        },
        true));
    menu.push_back(LayoutMenuItem("Hide", [this, T, repaint]() {
        Hide(T->ActiveView(), false);
        repaint();
    }));
    // Deletes without a question, unlike DesignDeleteCallouts. Free comes last because the steps
    // before it still use the callout.
    menu.push_back(LayoutMenuItem("Delete", [this, repaint]() {
        Hide(nullptr, false);
        repaint();
        Changed(ClassInfo());
        Free();
    }));
    TLayoutMenuItem frames = LayoutMenuItem("Sizing frames", [T, repaint]() {
        T->SetDrawFloatFrames(!T->DrawFloatFrames());
        repaint();
    });
    // The tick shows the state at the time the menu is built; the action toggles whatever is set
    // when it runs.
    frames.Checked = T->DrawFloatFrames();
    menu.push_back(frames);
    TLayoutMenuItem overlaps = LayoutMenuItem("Allow overlaps", [T, repaint]() {
        T->SetOverlapCallouts(!T->OverlapCallouts());
        repaint();
    });
    overlaps.Checked = T->OverlapCallouts();
    menu.push_back(overlaps);
    return menu;
}

bool TCallout::Popup(TDrawTarget* T, int32_t X, int32_t Y) {
    // An unselected callout can still be reached while the sizing frames are shown, because its
    // outline is then on the screen.
    if (!IsVisible() || !(Selected || T->DrawFloatFrames())) return false;
    if (!InsideShrunk(PixelRect, X, Y, 2) && !NearCalloutAnchor(PixelPoint, X, Y)) return false;
    return ShowLayoutMenu(T, PopupMenuItems(T));
}

// ---- collection ----

TCallouts* TCallouts::CreateMain(TProject* Project) { return Construct<TCallouts>(Project, ItemClassOf<TCallout>()); }

// The content class is set before the name, as the name is built from the content's BaseName.
// "Call-out" is the base when the class yields no content.
TCallout* TCallouts::New(const std::string& ClassName) {
    TCallout* callout = Add();
    callout->SetContentClass(ClassName);
    callout->SetName(UniqueLayoutName(this, callout->Content() ? callout->Content()->BaseName : "Call-out"));
    return callout;
}

// Upper and lower case count as equal, the first match wins, and null means that no callout has
// the name.
TCallout* TCallouts::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetName(), Name)) return GetItem(i);
    return nullptr;
}

// Returns false with nothing freed when the list is empty or the user does not answer yes. After
// true, the pointers in Selected must not be used again.
bool DesignDeleteCallouts(const std::vector<TCallout*>& Selected) {
    if (Selected.empty()) return false;
    const std::string question = Selected.size() < 2 ? "Delete call-out \"" + Selected.front()->GetName() + "\"?"
                                                     : std::string("Delete selected call-outs?");
    if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return false;
    for (TCallout* callout : Selected) callout->Free();
    return true;
}

}  // namespace tarvik
