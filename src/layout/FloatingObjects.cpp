/*
 * Places framed boxes over a map view, draws them, and lets the user drag, resize, order,
 * duplicate and delete them. The stored distances and codes are turned into millimetres per axis
 * and then into device pixels, and drawing, hit tests and mouse handling start from that pixel
 * rectangle. Dragging and resizing go the other way: pixels become millimetres from the near
 * sides, and the box is then anchored anew. An object is shown through the lists of the views,
 * which hold references on it, so hiding, freeing and destroying must take it out of them. Menu
 * and dialog are reached through hooks installed from elsewhere.
 */
#include "layout/FloatingObjects.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/PropertyCopy.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cmath>

namespace tarvik {

// Assign copies through these published properties too, so one added here is also carried over to
// duplicates unless Assign excludes it by name. The second names of the placement values (XOffset,
// Width and so on) are not registered, since they use the same fields. Preview and the mouse state
// are not registered either and so belong to the running session.
TARVIK_REGISTER_CLASS(TFloatingObject, TProjectObject) {
    using T = TFloatingObject;
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Visible", &T::Visible, &T::SetVisible);
    // Before Content: reading makes the content that the next properties fill.
    c.Property("ContentClass", &T::ContentClass, &T::SetContentClass);
    c.Property("Content", &T::Content, &T::SetContent);
    c.Property("PreviewVisible", &T::PreviewVisible, &T::SetPreviewVisible);
    c.Property("DrawXOffset", &T::DrawXOffset, &T::SetDrawXOffset);
    c.Property("DrawXOffsetType", &T::DrawXOffsetType, &T::SetDrawXOffsetType);
    c.Property("DrawYOffset", &T::DrawYOffset, &T::SetDrawYOffset);
    c.Property("DrawYOffsetType", &T::DrawYOffsetType, &T::SetDrawYOffsetType);
    c.Property("DrawWidth", &T::DrawWidth, &T::SetDrawWidth);
    c.Property("DrawWidthType", &T::DrawWidthType, &T::SetDrawWidthType);
    c.Property("DrawHeight", &T::DrawHeight, &T::SetDrawHeight);
    c.Property("DrawHeightType", &T::DrawHeightType, &T::SetDrawHeightType);
    c.Property("LeftFrame", &T::LeftFrame, &T::SetLeftFrame);
    c.Property("TopFrame", &T::TopFrame, &T::SetTopFrame);
    c.Property("RightFrame", &T::RightFrame, &T::SetRightFrame);
    c.Property("BottomFrame", &T::BottomFrame, &T::SetBottomFrame);
    c.Property("FrameColor", &T::FrameColor, &T::SetFrameColor).Type(ColorTypeInfo());
    c.Property("FrameBkColor", &T::FrameBkColor, &T::SetFrameBkColor).Type(ColorTypeInfo());
    c.Property("FrameUnits", &T::FrameUnits, &T::SetFrameUnits);
    c.Property("FrameThinWidth", &T::FrameThinWidth, &T::SetFrameThinWidth);
    c.Property("FrameThickWidth", &T::FrameThickWidth, &T::SetFrameThickWidth);
    c.Property("FrameSpacing", &T::FrameSpacing, &T::SetFrameSpacing);
    c.Property("FrameRadius", &T::FrameRadius, &T::SetFrameRadius);
    c.Property("MarginWidth", &T::MarginWidth, &T::SetMarginWidth);
}
TARVIK_REGISTER_CLASS(TFloatingObjects, TProjectObjects) {}

namespace {

// Takes Item out of the list List(view) of every view below Views: giving the list's reference
// back (an object being freed), or only forgetting it (an object being destroyed).
template <typename T, typename L>
void ForgetInViews(TMapViews* Views, const T* Item, L List, bool GiveBack) {
    for (int i = 0; i < Views->Count(); ++i) {
        TMapView* view = Views->GetItem(i);
        // Remove releases the list's reference and tells the view. Forget does neither: with the
        // destructor already running, a Release would act on an object that is on its way out.
        if (GiveBack) List(*view).Remove(Item);
        else List(*view).Forget(Item);
        // Child views keep lists of their own, so the walk goes down the whole tree, parent before
        // children.
        ForgetInViews(view->ChildViews(), Item, List, GiveBack);
    }
}

// The views go before the layout objects when a project is emptied or destroyed; a list still
// holding a freed object would point nowhere.
template <typename T, typename L>
void ForgetInProjectViews(const T* Item, TProject* Project, L List, bool GiveBack) {
    if (Project && !Project->Destroying() && Project->Views()) ForgetInViews(Project->Views(), Item, List, GiveBack);
}

}  // namespace

void RemoveFromViews(TFloatingObject* Item, bool GiveBack) {
    ForgetInProjectViews(
        Item, Item->Project(), [](TMapView& View) -> TFloatingObjectsList& { return View.FloatingObjects(); }, GiveBack);
}

void RemoveFromViews(TCallout* Item, bool GiveBack) {
    ForgetInProjectViews(
        Item, Item->Project(), [](TMapView& View) -> TCalloutsList& { return View.Callouts(); }, GiveBack);
}

// The body runs before the content slot and the base part are destroyed, so the project can still
// be asked for its views here.
TFloatingObject::~TFloatingObject() { RemoveFromViews(this, false); }

void TFloatingObject::ReleaseReferences() {
    // Deleted by the user: it leaves every view at once.
    RemoveFromViews(this, true);
}

void TFloatingObject::InitDefaults() {
    TProjectObject::InitDefaults();
    DesignAdd();
}

// A source of another class goes to the base class. Otherwise the published values are copied
// except Id, which must stay this object's own, and FrameUnits.
void TFloatingObject::Assign(TObject* Source) {
    if (!dynamic_cast<TFloatingObject*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    // The content class comes before the content, whose settings are then copied.
    AssignPublishedProperties(*this, *Source, {"Id", "FrameUnits"});
}

void TFloatingObject::SetContentClass(const std::string& Value) {
    // The change is signalled only when the slot answers true.
    if (FContent.SetClassName(Value, ccrFloatingObject)) Changed(ClassInfo());
}

void TFloatingObject::SetFrame(int32_t Value) {
    SetLeftFrame(Value);
    SetTopFrame(Value);
    SetRightFrame(Value);
    SetBottomFrame(Value);
}

TFloatingObjects* TFloatingObjects::CreateMain(TProject* Project) {
    return Construct<TFloatingObjects>(Project, ItemClassOf<TFloatingObject>());
}

TFloatingObject* TFloatingObjects::New(const std::string& ClassName) {
    TFloatingObject* obj = Add();
    // The content must exist before the naming, because its BaseName is the first part of the
    // name: a base of "Legend" gives "Legend 1", and an object without content becomes "Floating
    // object 1". InitFO comes last, so the content meets an object that is already named.
    obj->SetContentClass(ClassName);
    obj->SetName(UniqueLayoutName(this, obj->Content() ? obj->Content()->BaseName : "Floating object"));
    obj->InitFO();
    return obj;
}

TFloatingObject* TFloatingObjects::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetName(), Name)) return GetItem(i);
    return nullptr;
}

bool DesignDeleteFloatingObjects(const std::vector<TFloatingObject*>& Selected) {
    if (Selected.empty()) return false;
    // The first object's project answers for the whole selection.
    TProject* project = Selected.front()->Project();
    if (!project || !project->CapabilitySupported(TCapability::capFloatingObjects)) return false;
    const std::string question = Selected.size() < 2
                                     ? "Delete floating object \"" + Selected.front()->GetName() + "\"?"
                                     : std::string("Delete selected floating objects?");
    if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return false;
    for (TFloatingObject* obj : Selected) obj->Free();
    return true;
}

std::string UniqueLayoutName(const TProjectObjects* Items, const std::string& Base) {
    const auto taken = [Items](const std::string& Name) {
        for (int i = 0; i < Items->Count(); ++i)
            if (SameText(static_cast<TMapObject*>(Items->GetItem(i))->GetName(), Name)) return true;
        return false;
    };
    // Counting starts at 1 each time, so a number freed by a deletion is used again: with "Legend
    // 1" and "legend 3" present the answer is "Legend 2". The loop ends because a list of k items
    // can block at most k numbers.
    for (int n = 1;; ++n) {
        std::string name = Base + " " + std::to_string(n);
        if (!taken(name)) return name;
    }
}

// ---- hooks ----

namespace {
// Both hooks are null until installed. Until then ShowLayoutMenu and GetProperties answer false.
TLayoutMenuHook GLayoutMenuHook = nullptr;
TFloatingObjectPropertiesHook GFloatingObjectPropertiesHook = nullptr;

// Rounds to nearest, and in the default rounding mode a half goes to the even neighbour: 2.5 gives
// 2 and 3.5 gives 4.
int32_t RoundPixel(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

// One axis of Algorithm "bounds": the low and high edge in millimetres on a surface of extent
// E for distance D with placement code P and size V with size code S; F is pixels per mm.
void PlaceAxis(double E, double F, double D, int32_t P, double V, int32_t S, double& L, double& H) {
    // First both values are brought to millimetres. The hundreds of P and the tens of S give the
    // unit: with E = 200, a D of 25 and P = 200 means 25 percent, so 50 mm. A pixel factor that is
    // not positive gives 0 instead of a division by zero.
    if (P / 100 == 1) D = F > 0 ? D / F : 0;
    else if (P / 100 == 2) D = D * E / 100;
    if (S / 10 == 1) V = F > 0 ? V / F : 0;
    else if (S / 10 == 2) V = E * V / 100;
    // P = 11 splits into ref 1 and edge 1: D is measured back from the far side and fixes the high
    // edge. With E = 200, D = 10, V = 40 and S = 0, pos is 190, H is 190 and L is 150.
    const int32_t ref = P % 100 / 10, edge = P % 10, kind = S % 10;
    L = H = 0;
    double pos = 0;
    bool placed = true;
    switch (ref) {
        case 0: pos = D; break;
        case 1: pos = E - D; break;
        case 2: pos = E / 2 + D; break;
        default: placed = false;
    }
    // A negative or unknown placement code leaves L and H at 0, and the minimum length below then
    // makes it a box of 2 mm at the near side.
    if (P < 0 || edge > 2) placed = false;
    const bool knownKind = kind >= 0 && kind <= 3;
    // Kind 0 takes V as a length. The other kinds take it as the position of the opposite edge:
    // from the near side (1), from the far side (2) or from the centre (3).
    const double other = kind == 1 ? V : kind == 2 ? E - V : E / 2 + V;
    if (placed) {
        if (edge == 0) {
            L = pos;
            if (kind == 0) H = L + V;
            else if (knownKind) H = other;
        } else if (edge == 1) {
            H = pos;
            if (kind == 0) L = H - V;
            else if (knownKind) L = other;
        } else {
            // Here pos is the middle of the box. Kinds 1 and 2 fix one edge and mirror it about
            // pos: pos = 100 and V = 70 with kind 1 give 70 to 130. With kind 3, V is half the
            // length.
            switch (kind) {
                case 0: L = pos - V / 2; H = L + V; break;
                case 1: L = V; H = 2 * pos - L; break;
                case 2: H = E - V; L = 2 * pos - H; break;
                case 3: L = pos - V; H = pos + V; break;
                default: break;
            }
        }
    }
    // The order of these corrections matters. The edges are sorted first, then the box gets its
    // minimum of 2 mm, and only then is it pushed inside the surface with its length kept: -10 to
    // 30 becomes 0 to 40.
    if (L > H) std::swap(L, H);
    if (H < L + 2) H = L + 2;
    if (L < 0) {
        H -= L;
        L = 0;
    }
    if (H > E) {
        L -= H - E;
        H = E;
    }
    // Still negative only when the box is longer than the surface. It then covers the whole
    // extent: with E = 100, -10 to 120 is moved to 0 to 130, then to -30 to 100, and is cut to 0
    // to 100.
    if (L < 0) L = 0;
}

// Where a box of gaps Near and Far to the sides of a surface of extent E is anchored: the near
// side, the far side or the centre.
void AnchorAxis(double Low, double High, double E, int32_t& Code, double& Distance) {
    const double gapNear = Low, gapFar = E - High;
    // A side wins when its gap is less than half the other one. With E = 200, a box from 10 to 50
    // has gaps 10 and 150 and gets code 0 with distance 10. The floor of 1.0 keeps a gap of zero
    // from being a divisor.
    if (gapNear / std::max(gapFar, 1.0) < 0.5) {
        Code = 0;
        Distance = Low;
    } else if (gapFar / std::max(gapNear, 1.0) < 0.5) {
        // Far edge measured from the far side: 150 to 190 on 200 gives distance 10, which
        // PlaceAxis turns back into the same box when the size code is 0.
        Code = 11;
        Distance = gapFar;
    } else {
        // Centre measured from the centre, with a sign: 60 to 120 on 200 has gaps 60 and 80,
        // neither below half the other, so the distance is 90 - 100 = -10.
        Code = 22;
        Distance = (Low + High) / 2 - E / 2;
    }
}

}  // namespace

bool InsideShrunk(const TRect& R, int32_t X, int32_t Y, int32_t Shrink) {
    // For a box from 10 to 50 and Shrink 2, X may run from 12 to 47. ResizeEdgeAt takes 8 to 12 as
    // the left edge, so at 12 both tests can hold and the order in which a caller asks decides.
    return X >= R.Left + Shrink && X < R.Right - Shrink && Y >= R.Top + Shrink && Y < R.Bottom - Shrink;
}

bool ResizeEdgeAt(const TRect& R, int32_t X, int32_t Y, int32_t& SizeMargin) {
    // The tests below look at one axis each, so a point far above the box could otherwise still
    // match its left edge. This check must come first.
    if (X < R.Left - 2 || X > R.Right + 2 || Y < R.Top - 2 || Y > R.Bottom + 2) return false;
    // At a corner the earlier test wins: top left gives the left edge, top right the top edge,
    // bottom right the right edge. SizeMargin is left as it was when no edge matches.
    if (std::abs(X - R.Left) <= 2) SizeMargin = 0;
    else if (std::abs(Y - R.Top) <= 2) SizeMargin = 1;
    else if (std::abs(X - R.Right) <= 2) SizeMargin = 2;
    else if (std::abs(Y - R.Bottom) <= 2) SizeMargin = 3;
    else return false;
    return true;
}

void MoveResizeEdge(TRect& R, int32_t SizeMargin, int32_t X, int32_t Y, int32_t MinWidth, int32_t MinHeight) {
    const int32_t w = MinWidth, h = MinHeight;
    // The opposite edge stays fixed and the moved one stops at the minimum size. With R from 10 to
    // 50 and a minimum of 20, pulling the left edge to 40 leaves it at 30, and pulling the right
    // edge to 15 also leaves it at 30.
    switch (SizeMargin) {
        case 0: R.Left = X + w >= R.Right ? R.Right - w : X; break;
        case 1: R.Top = Y + h >= R.Bottom ? R.Bottom - h : Y; break;
        case 2: R.Right = R.Left + w >= X ? R.Left + w : X; break;
        case 3: R.Bottom = R.Top + h >= Y ? R.Top + h : Y; break;
        default: break;
    }
}

// Copies of the canvas's drawing tools, kept beside the device state that Save stores.
struct TCanvasState {
    TCanvasPen Pen;
    TCanvasBrush Brush;
    TCanvasFont Font;
};

TCanvasStateGuard::TCanvasStateGuard(TCanvas* Canvas) : FCanvas(Canvas) {
    if (!FCanvas) return;
    // The copies are made before Save: if making them raises, the guard's destructor does not run
    // and a Save already done would have no Restore.
    FState = std::make_unique<TCanvasState>(TCanvasState{FCanvas->Pen, FCanvas->Brush, FCanvas->Font});
    FCanvas->Save();
}

TCanvasStateGuard::~TCanvasStateGuard() {
    if (!FCanvas) return;
    // The device state returns first and the tools are assigned after it, so the canvas ends up
    // with the saved pen, brush and font.
    FCanvas->Restore();
    FCanvas->Pen = FState->Pen;
    FCanvas->Brush = FState->Brush;
    FCanvas->Font = FState->Font;
}

void SetLayoutMenuHook(TLayoutMenuHook Hook) {
    NoteInstalled(__func__);
    GLayoutMenuHook = Hook;
}

bool ShowLayoutMenu(TDrawTarget* Target, const TLayoutMenu& Menu) {
    if (!GLayoutMenuHook) return false;
    GLayoutMenuHook(Target, Menu);
    return true;
}

void SetFloatingObjectPropertiesHook(TFloatingObjectPropertiesHook Hook) {
    NoteInstalled(__func__);
    GFloatingObjectPropertiesHook = Hook;
}

void DrawLayoutContent(TMapContent* Content, TPage* Page, TDrawTarget* Target, TCanvas* Canvas, const TRect& R) {
    if (!Content || !Canvas || IsEmptyRect(R)) return;
    TCanvasStateGuard guard(Canvas);
    // The clip rectangle excludes its right and bottom lines, hence the extra pixel: an R ending
    // at 50 is clipped at 51, and column 50 is still drawn.
    Canvas->IntersectClipRect(TRect{R.Left, R.Top, R.Right + 1, R.Bottom + 1});
    Content->DrawContent(Page, Target, Canvas, R);
}

// ---- visibility ----

void ForViews(TProject* Project, TMapView* View, const std::function<void(TMapView*)>& Action) {
    // A given view is handled alone, without its child views. Only the walk over the project goes
    // down the tree.
    if (View) {
        Action(View);
        return;
    }
    if (!Project || !Project->Views()) return;
    // A std::function captured by reference, because the lambda has to call itself for the child
    // views.
    std::function<void(TMapViews*)> walk = [&](TMapViews* Views) {
        for (int i = 0; i < Views->Count(); ++i) {
            Action(Views->GetItem(i));
            walk(Views->GetItem(i)->ChildViews());
        }
    };
    walk(Project->Views());
}

void TFloatingObject::Show(TMapView* View) {
    if (Preview) SetPreviewVisible(true);
    else SetVisible(true);
    // Add skips a view that already lists the object, so calling Show again neither adds a second
    // entry nor takes another reference.
    ForViews(Project(), View, [this](TMapView* V) { V->FloatingObjects().Add(this); });
}

void TFloatingObject::Hide(TMapView* View, bool Remove) {
    if (Preview) SetPreviewVisible(false);
    else SetVisible(false);
    // The flag of the current mode has just been cleared, so a flag still set belongs to the other
    // mode. An object hidden on screen but visible in preview therefore keeps its place in the
    // lists unless Remove is given.
    if (!Remove && (FVisible || FPreviewVisible)) return;
    // The lists may hold the last references: keep the object alive until all are gone.
    Reference();
    ForViews(Project(), View, [this](TMapView* V) { V->FloatingObjects().Remove(this); });
    Release();
}

// ---- placement ----

TDRect TFloatingObject::GetBoundsRect(const TDrawTarget* T) const {
    double l, h, t, b;
    PlaceAxis(T->MmWidth(), T->PagePixelFactor(0), FDrawXOffset, FDrawXOffsetType, FDrawWidth, FDrawWidthType, l, h);
    PlaceAxis(T->MmHeight(), T->PagePixelFactor(1), FDrawYOffset, FDrawYOffsetType, FDrawHeight, FDrawHeightType, t, b);
    // Here h is the high edge of the horizontal axis, the right side of the box, not its height.
    return TDRect{l, t, h, b};
}

TRect TFloatingObject::GetPixelRect(const TDrawTarget* T) const {
    const TDRect mm = GetBoundsRect(T);
    const double fx = T->PagePixelFactor(0), fy = T->PagePixelFactor(1);
    // The edges are rounded one by one, not the size, so the pixel width can differ from the
    // rounded length. At 4 pixels per mm and origin 0, 10.1 to 20.2 mm becomes 40 to 81, 41 pixels
    // for a length of 40.4.
    return TRect{RoundPixel(T->PiXOffset() + mm.Left * fx), RoundPixel(T->PiYOffset() + mm.Top * fy),
                 RoundPixel(T->PiXOffset() + mm.Right * fx), RoundPixel(T->PiYOffset() + mm.Bottom * fy)};
}

void TFloatingObject::AdjustMarginRelations(const TDrawTarget* T) {
    // The box is worked out before the first setter runs, because it depends on the very values
    // that are replaced below. Afterwards distances and sizes are plain millimetres, whatever
    // units they had, and the box stays where it was.
    const TDRect r = GetBoundsRect(T);
    int32_t code;
    double distance;
    AnchorAxis(r.Left, r.Right, T->MmWidth(), code, distance);
    SetDrawXOffsetType(code);
    SetDrawXOffset(distance);
    AnchorAxis(r.Top, r.Bottom, T->MmHeight(), code, distance);
    SetDrawYOffsetType(code);
    SetDrawYOffset(distance);
    SetDrawWidthType(0);
    SetDrawWidth(r.Right - r.Left);
    SetDrawHeightType(0);
    SetDrawHeight(r.Bottom - r.Top);
}

// ---- drawing ----

void TFloatingObject::Draw(TPage* Page, TDrawTarget* T, TCanvas* Canvas) {
    if (!IsVisible()) return;
    TRect r = GetPixelRect(T);
    if (IsEmptyRect(r)) return;
    // DrawFrame shrinks r to the area inside the lines and margin, so the clipping and the content
    // below use the inner area.
    DrawFrame(Page, Canvas, r);
    TCanvasStateGuard guard(Canvas);
    if (Canvas) Canvas->IntersectClipRect(TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1});
    DrawContent(Page, T, Canvas, r);
}

void TFloatingObject::DrawFrame(TPage* Page, TCanvas* Canvas, TRect& R) {
    // Pixels per millimetre: from the page when there is one, else from the screen. The one factor
    // serves both directions.
    const double fx = Page ? Page->XPaperFactor * Page->XPreviewFactor : 1 / ScreenPixelSize;
    // The minimums keep thin lines visible and double lines apart. With the default widths at 4
    // pixels per mm, thin is 0.4 and becomes 1, thick is 1.6 and becomes 2, and spacing becomes 2.
    const int32_t thin = std::max(1, RoundPixel(FFrameThinWidth * fx));
    const int32_t thick = std::max(2, RoundPixel(FFrameThickWidth * fx));
    const int32_t spacing = std::max(thin, RoundPixel(FFrameSpacing * fx));
    const int32_t radius = RoundPixel(FFrameRadius * fx);
    const int32_t margin = RoundPixel(FMarginWidth * fx);
    {
        TCanvasStateGuard guard(Canvas);
        TPage::DrawFrame(Canvas, R, FLeftFrame, FTopFrame, FRightFrame, FBottomFrame, FFrameColor, FFrameBkColor,
                         thin, thick, spacing, radius);
    }
    // The margin comes off after the lines. In a small box the result can be empty or turned
    // inside out, which DrawLayoutContent tests before it draws.
    R = TRect{R.Left + margin, R.Top + margin, R.Right - margin, R.Bottom - margin};
}

void TFloatingObject::DrawContent(TPage* Page, TDrawTarget* T, TCanvas* Canvas, const TRect& DrawRect) {
    // A box whose frame and margin leave no inner area shows no content: contents divide by
    // the size of their rectangle.
    DrawLayoutContent(Content(), Page, T, Canvas, DrawRect);
}

void TFloatingObject::DrawMargins(TDrawTarget* T, TCanvas* Canvas) {
    if (!IsVisible() || !T->DrawFloatFrames() || !Canvas) return;
    const TRect r = GetPixelRect(T);
    Canvas->Save();
    Canvas->Pen = TCanvasPen{clBlack, 1, psDot, pmNot};
    Canvas->Brush.Style = bsClear;
    // One pixel outside the box. The right and bottom lines of a rectangle are excluded, so for a
    // box ending at 50 the outline runs along 51.
    Canvas->Rectangle(TRect{r.Left - 1, r.Top - 1, r.Right + 2, r.Bottom + 2});
    // Sets the pen back to plain copying by hand, so that later drawing with it does not invert.
    Canvas->Pen.Mode = pmCopy;
    Canvas->Restore();
}

bool TFloatingObject::GetProperties() {
    return GFloatingObjectPropertiesHook ? GFloatingObjectPropertiesHook(this) : false;
}

bool TFloatingObject::GetContent() { return Content() ? Content()->GetContent() : false; }

// ---- mouse ----

void TFloatingObject::InitFO() {
    if (Content()) Content()->InitFO(this);
}

bool TFloatingObject::HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X,
                                      int32_t Y) {
    if (!IsVisible() || !Content()) return false;
    const TRect r = GetPixelRect(PrimaryMap);
    // The content gets coordinates from the outer corner of the box, frame and margin included: a
    // press at 130 in a box starting at 100 arrives as 30.
    return Content()->HandleMouseDown(PrimaryMap, Button, Shift, X - r.Left, Y - r.Top);
}

// Moves and the release go to the content too: a content that took the press (a locality map
// followed while dragged) needs them to finish what the press began. The content tells
// whether it is following; others answer false.
bool TFloatingObject::HandleMouseMove(TDrawTarget* PrimaryMap, TShiftState Shift, int32_t X, int32_t Y) {
    // Visibility is not asked here or on release, unlike on the press, so a content that took the
    // press can still finish after the object is hidden.
    if (!Content()) return false;
    const TRect r = GetPixelRect(PrimaryMap);
    return Content()->HandleMouseMove(PrimaryMap, Shift, X - r.Left, Y - r.Top);
}

bool TFloatingObject::HandleMouseUp(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X,
                                    int32_t Y) {
    if (!Content()) return false;
    const TRect r = GetPixelRect(PrimaryMap);
    return Content()->HandleMouseUp(PrimaryMap, Button, Shift, X - r.Left, Y - r.Top);
}

bool TFloatingObject::StartDrag(TDrawTarget* T, int32_t X, int32_t Y) {
    if (!IsVisible()) return false;
    const TRect r = GetPixelRect(T);
    if (!InsideShrunk(r, X, Y, 2)) return false;
    Dragging = true;
    // Where in the box the pointer took hold. DoDrag subtracts it, so the corner does not jump to
    // the pointer: taken at 130 in a box starting at 100, a move to 150 puts the left side at 120.
    DragXOffs = X - r.Left;
    DragYOffs = Y - r.Top;
    return true;
}

void TFloatingObject::DoDrag(TDrawTarget* T, TCanvas* Canvas, int32_t X, int32_t Y) {
    // Inverts the old outline away, so it must come before the placement changes. It relies on the
    // outline having been drawn at this same place before.
    DrawMargins(T, Canvas);
    const double fx = T->PagePixelFactor(0), fy = T->PagePixelFactor(1);
    SetDrawXOffsetType(0);
    // Code 0 means millimetres from the near side to the near edge. With X = 150, an origin of 0,
    // a hold of 30 and 4 pixels per mm, the distance is 30 mm.
    SetDrawXOffset((X - T->PiXOffset() - DragXOffs) / fx);
    SetDrawYOffsetType(0);
    SetDrawYOffset((Y - T->PiYOffset() - DragYOffs) / fy);
    // Works from the box already pushed inside the surface, so a drag beyond the border is stored
    // at the border.
    AdjustMarginRelations(T);
    DrawMargins(T, Canvas);
    Changed(ClassInfo());
}

bool TFloatingObject::StartResize(TDrawTarget* T, int32_t X, int32_t Y) {
    if (!IsVisible()) return false;
    if (!ResizeEdgeAt(GetPixelRect(T), X, Y, SizeMargin)) return false;
    Sizing = true;
    return true;
}

void TFloatingObject::DoResize(TDrawTarget* T, TCanvas* Canvas, int32_t X, int32_t Y) {
    DrawMargins(T, Canvas);
    TRect r = GetPixelRect(T);
    const double fx = T->PagePixelFactor(0), fy = T->PagePixelFactor(1);
    // The content's minimum size is scaled to device pixels: a MinWidth of 10 at 4 pixels per mm
    // allows no less than 40. Without content the limit is one pixel here, and PlaceAxis still
    // keeps 2 mm.
    const int32_t w = Content() ? RoundPixel(Content()->MinWidth * fx) : 1;
    const int32_t h = Content() ? RoundPixel(Content()->MinHeight * fy) : 1;
    MoveResizeEdge(r, SizeMargin, X, Y, w, h);
    // The codes are reset together because the four values that follow are millimetres from the
    // near sides and plain lengths. An old percent or far-side code would misread them.
    SetDrawXOffsetType(0);
    SetDrawYOffsetType(0);
    SetDrawWidthType(0);
    SetDrawHeightType(0);
    SetDrawXOffset((r.Left - T->PiXOffset()) / fx);
    SetDrawYOffset((r.Top - T->PiYOffset()) / fy);
    SetDrawWidth((r.Right - r.Left) / fx);
    SetDrawHeight((r.Bottom - r.Top) / fy);
    AdjustMarginRelations(T);
    DrawMargins(T, Canvas);
    Changed(ClassInfo());
}

// ---- pop-up menu ----

TLayoutMenu TFloatingObject::PopupMenuItems(TDrawTarget* T) {
    // The actions keep plain pointers to this object and the target, so the menu must not outlive
    // either.
    const auto repaint = [T]() { T->DoRepaint(); };
    // Moves this object within the active view's list; nothing when it is not there.
    const auto order = [this, T, repaint](auto NewIndex) {
        return [this, T, repaint, NewIndex]() {
            TMapView* view = T->ActiveView();
            if (!view) return;
            TFloatingObjectsList& list = view->FloatingObjects();
            const int at = list.IndexOf(this);
            if (at < 0) return;
            // Move takes the entry out before it inserts it, so NewIndex names the place in the
            // finished list. At index 1 of 4, "To front" gives 3, "Forward one" 2 and "Back one"
            // 0.
            list.Move(at, NewIndex(at, list.Count()));
            repaint();
        };
    };
    TLayoutMenu menu;
    menu.push_back(LayoutMenuItem(
        "Properties...",
        [this, repaint]() {
            GetProperties();
            repaint();
        },
        true));
    menu.push_back(LayoutMenuItem("Hide", [this, T, repaint]() {
                        // Clears the flag of the current mode. The list is left only if the other
                        // mode does not show the object, and a null active view would stand for
                        // all views.
                        Hide(T->ActiveView(), false);
                        repaint();
                    }));
    menu.push_back(LayoutMenuItem("Delete", [this, repaint]() {
                        Hide(nullptr, false);
                        repaint();
                        Changed(ClassInfo());
                        // Free comes last, because the steps before it still use this object.
                        Free();
                    }));
    menu.push_back(LayoutMenuItem("Duplicate", [this, T, repaint]() {
                        auto* items = dynamic_cast<TFloatingObjects*>(GetCollection());
                        if (!items) return;
                        TFloatingObject* copy = items->Add();
                        copy->Assign(this);
                        // The copy has the same placement, so it lies exactly over the original.
                        // Add appends it, which puts it on top, and only in the active view.
                        if (T->ActiveView()) T->ActiveView()->FloatingObjects().Add(copy);
                        repaint();
                    }));
    TLayoutMenuItem orderMenu = LayoutMenuItem("Order", nullptr);
    orderMenu.Items.push_back(LayoutMenuItem("To front", order([](int, int Count) { return Count - 1; })));
    orderMenu.Items.push_back(LayoutMenuItem("To back", order([](int, int) { return 0; })));
    orderMenu.Items.push_back(LayoutMenuItem("Forward one", order([](int At, int Count) { return std::min(At + 1, Count - 1); })));
    orderMenu.Items.push_back(LayoutMenuItem("Back one", order([](int At, int) { return std::max(At - 1, 0); })));
    menu.push_back(orderMenu);
    TLayoutMenuItem frames = LayoutMenuItem("Sizing frames", [T, repaint]() {
        T->SetDrawFloatFrames(!T->DrawFloatFrames());
        repaint();
    });
    // The check mark is read while the menu is built, so the menu has to be built anew for each
    // showing, as Popup does.
    frames.Checked = T->DrawFloatFrames();
    menu.push_back(frames);
    return menu;
}

bool TFloatingObject::Popup(TDrawTarget* T, int32_t X, int32_t Y) {
    if (!IsVisible() || !Project() || !Project()->CapabilitySupported(TCapability::capFloatingObjects)) return false;
    // The same inset of 2 pixels as in StartDrag leaves the border to resizing.
    if (!InsideShrunk(GetPixelRect(T), X, Y, 2)) return false;
    return ShowLayoutMenu(T, PopupMenuItems(T));
}

}  // namespace tarvik
