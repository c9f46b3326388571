/*
 * Lays out, draws and edits a tree of nested boxes on a page. DrawFrame runs down the tree: it
 * turns millimetres into device pixels, docks the children one after another and hands what is
 * left to the content. On the way it stores OutsideRect and InsideRect, which the parent's layout
 * and FindAt read, so a hit test needs a layout pass before it. Dropping a frame moves it within
 * its project or copies it into another. The dialogs are reached through installed hooks.
 */
#include "layout/PrintFrames.h"

#include "drawing/DrawTarget.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/PropertyCopy.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

// Assign copies through these published properties, so a setting that gets no line here is not
// carried to a copy. Id is published too, but Assign leaves it out.
TARVIK_REGISTER_CLASS(TPrintFrame, TProjectObject) {
    using T = TPrintFrame;
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Alignment", &T::Alignment, &T::SetAlignment);
    c.Property("LeftOffset", &T::LeftOffset, &T::SetLeftOffset);
    c.Property("TopOffset", &T::TopOffset, &T::SetTopOffset);
    c.Property("RightOffset", &T::RightOffset, &T::SetRightOffset);
    c.Property("BottomOffset", &T::BottomOffset, &T::SetBottomOffset);
    c.Property("Width", &T::Width, &T::SetWidth);
    c.Property("Height", &T::Height, &T::SetHeight);
    c.Property("LeftMargin", &T::LeftMargin, &T::SetLeftMargin);
    c.Property("TopMargin", &T::TopMargin, &T::SetTopMargin);
    c.Property("RightMargin", &T::RightMargin, &T::SetRightMargin);
    c.Property("BottomMargin", &T::BottomMargin, &T::SetBottomMargin);
    c.Property("LeftFrame", &T::LeftFrame, &T::SetLeftFrame);
    c.Property("TopFrame", &T::TopFrame, &T::SetTopFrame);
    c.Property("RightFrame", &T::RightFrame, &T::SetRightFrame);
    c.Property("BottomFrame", &T::BottomFrame, &T::SetBottomFrame);
    c.Property("FrameColor", &T::FrameColor, &T::SetFrameColor).Type(ColorTypeInfo());
    c.Property("FrameBkColor", &T::FrameBkColor, &T::SetFrameBkColor).Type(ColorTypeInfo());
    c.Property("ThickWidth", &T::ThickWidth, &T::SetThickWidth);
    c.Property("ThinWidth", &T::ThinWidth, &T::SetThinWidth);
    c.Property("LineSpacing", &T::LineSpacing, &T::SetLineSpacing);
    c.Property("RoundRadius", &T::RoundRadius, &T::SetRoundRadius);
    c.Property("PrimaryMap", &T::PrimaryMap, &T::SetPrimaryMap);
    c.Property("ChildFrames", &T::ChildFrames, &T::SetChildFrames);
    // Before Content: reading makes the content that the next properties fill.
    c.Property("ContentType", &T::ContentType, &T::SetContentType);
    c.Property("Content", &T::Content, &T::SetContent);
}
TARVIK_REGISTER_CLASS(TPrintFrames, TProjectObjects) {}

TPrintFrame::~TPrintFrame() {
    if (FChildFrames) FChildFrames->Free();
}

void TPrintFrame::InitDefaults() {
    TProjectObject::InitDefaults();
    // The layout, search and drag methods use FChildFrames without a test, so a frame has to pass
    // through here first; the destructor alone allows for a missing collection.
    FChildFrames = TPrintFrames::CreateChild(this);
    DesignAdd();
}

TMapObjects* TPrintFrame::ChildObjects() const { return FChildFrames; }

void TPrintFrame::ReleaseReferences() { FChildFrames->Clear(); }

void TPrintFrame::Assign(TObject* Source) {
    if (!dynamic_cast<TPrintFrame*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    // The whole tree of child frames, then the content type before the content's settings.
    AssignPublishedProperties(*this, *Source, {"Id"});
}

void TPrintFrame::SetLength(double& Field, double Value) {
    if (std::fabs(Field - Value) <= 1e-12) return;
    Field = Value;
    Changed(ClassInfo());
}

void TPrintFrame::SetContentType(const std::string& Value) {
    if (Value == ContentType()) return;
    FContent.SetClassName(Value, ccrPrintFrame);
    Changed(ClassInfo());
}

void TPrintFrame::ClearPrimaryMap() {
    FPrimaryMap = false;
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->ClearPrimaryMap();
}

void TPrintFrame::SetPrimaryMap(bool Value) {
    // The whole tree is cleared from the root before the flag is set; the other way round this
    // frame would lose it too. False touches this frame alone.
    if (Value) RootFrame()->ClearPrimaryMap();
    FPrimaryMap = Value;
}

void TPrintFrame::SetChildFrames(TPrintFrames* Value) {
    // Value is assigned to the collection this frame owns, not adopted, so the caller keeps its
    // own. Null or the own collection does nothing.
    if (Value && Value != FChildFrames) FChildFrames->Assign(Value);
}

TPrintFrame* TPrintFrame::RootFrame() {
    // Each step goes from a frame to its collection and on to that collection's parent. A main
    // collection belongs to a project, so the cast fails there and the last frame reached is the
    // root. A frame without a collection is its own root.
    TPrintFrame* frame = this;
    while (auto* up = dynamic_cast<TPrintFrame*>(frame->GetCollection() ? MapParentOf(frame->GetCollection()) : nullptr))
        frame = up;
    return frame;
}

void TPrintFrame::SetOffset(double Value) {
    SetLeftOffset(Value);
    SetTopOffset(Value);
    SetRightOffset(Value);
    SetBottomOffset(Value);
}

void TPrintFrame::SetMargin(double Value) {
    SetLeftMargin(Value);
    SetTopMargin(Value);
    SetRightMargin(Value);
    SetBottomMargin(Value);
}

void TPrintFrame::SetFrameType(int32_t Value) {
    SetLeftFrame(Value);
    SetTopFrame(Value);
    SetRightFrame(Value);
    SetBottomFrame(Value);
}

// ---- measuring and drawing ----

namespace {

int32_t RoundFramePixel(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

TPrintFramePropertiesHook GPrintFramePropertiesHook = nullptr;
TEditPrintFramesHook GEditPrintFramesHook = nullptr;

}  // namespace

// While a hook is null its dialog is missing: PropertiesDlg answers false and "Edit frames..."
// does nothing.
void SetPrintFrameDialogHooks(TPrintFramePropertiesHook Properties, TEditPrintFramesHook EditFrames) {
    NoteInstalled(__func__);
    GPrintFramePropertiesHook = Properties;
    GEditPrintFramesHook = EditFrames;
}

void TPrintFrame::DrawFrame(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect, bool Calc) {
    // Pixels per millimetre in each direction. At 4, a left offset of 10 mm moves the left edge in
    // by 40 pixels. A null Canvas measures without drawing borders, while Calc leaves out the
    // contents.
    const double fx = Page->XPaperFactor * Page->XPreviewFactor, fy = Page->YPaperFactor * Page->YPreviewFactor;
    OutsideRect = DrawRect;
    InsideRect = TRect{DrawRect.Left + RoundFramePixel(FLeftOffset * fx), DrawRect.Top + RoundFramePixel(FTopOffset * fy),
                       DrawRect.Right - RoundFramePixel(FRightOffset * fx),
                       DrawRect.Bottom - RoundFramePixel(FBottomOffset * fy)};
    // A size limit never makes a frame larger than it was given: the excess e comes off the
    // far side, or off the near side of a frame docked to the far side.
    const auto limit = [](double Size, double F, bool FromNear, int32_t& InLow, int32_t& InHigh, int32_t& OutLow,
                          int32_t& OutHigh) {
        if (Size <= 0) return;
        // Edges are inclusive, hence the + 1. At 4 pixels per mm, an outer span 0..399 with 10 mm
        // offsets has the inside 40..359, 320 pixels. A width of 50 mm is 200, so e is 120: a
        // left-docked frame ends with inside 40..239 and outside 0..279, a right-docked one with
        // 160..359 and 120..399.
        const int32_t e = (InHigh - InLow + 1) - RoundFramePixel(Size * F);
        if (e <= 0) return;
        if (FromNear) {
            OutLow += e;
            InLow += e;
        } else {
            OutHigh -= e;
            InHigh -= e;
        }
    };
    // A client frame fills whatever it is given, so its stored width and height are ignored.
    if (FAlignment != TAlign::alClient) {
        limit(FWidth, fx, FAlignment == TAlign::alRight, InsideRect.Left, InsideRect.Right, OutsideRect.Left,
              OutsideRect.Right);
        limit(FHeight, fy, FAlignment == TAlign::alBottom, InsideRect.Top, InsideRect.Bottom, OutsideRect.Top,
              OutsideRect.Bottom);
    }
    // The minimum widths keep lines visible at small scales: 0.1 mm at 4 pixels per mm rounds to 0
    // and becomes 1. The radius is raised to 3 only when one is set, because 0 stands for square
    // corners.
    const int32_t thin = std::max(1, RoundFramePixel(FThinWidth * fx));
    const int32_t thick = std::max(2, RoundFramePixel(FThickWidth * fx));
    const int32_t spacing = std::max(1, RoundFramePixel(FLineSpacing * fx));
    int32_t radius = RoundFramePixel(FRoundRadius * fx);
    if (FRoundRadius > 0 && radius < 3) radius = 3;
    // Kept before TPage::DrawFrame shrinks InsideRect, because the second border pass at the end
    // needs the full box.
    const TRect border = InsideRect;
    if (Canvas) Canvas->Save();
    TPage::DrawFrame(Canvas, InsideRect, FLeftFrame, FTopFrame, FRightFrame, FBottomFrame, FFrameColor, FFrameBkColor,
                     thin, thick, spacing, radius);
    if (Canvas) Canvas->Restore();
    InsideRect.Left += RoundFramePixel(FLeftMargin * fx);
    InsideRect.Top += RoundFramePixel(FTopMargin * fy);
    InsideRect.Right -= RoundFramePixel(FRightMargin * fx);
    InsideRect.Bottom -= RoundFramePixel(FBottomMargin * fy);
    {
        // Pen, brush, font and clip come back also when a content raises.
        TCanvasStateGuard guard(Canvas);
        if (Canvas) {
            if (radius < 1) {
                // Right and Bottom are inclusive here, while a clip rectangle leaves its far edges
                // out, hence the + 1.
                Canvas->IntersectClipRect(TRect{InsideRect.Left, InsideRect.Top, InsideRect.Right + 1, InsideRect.Bottom + 1});
            } else {
                // The rounded inside as a polygon: corner arcs of the radius, one pixel outside.
                const TRect c{InsideRect.Left - 1, InsideRect.Top - 1, InsideRect.Right + 2, InsideRect.Bottom + 2};
                std::vector<TPoint> ring;
                // Capped at half the shorter side, so that the arcs of neighbouring corners cannot
                // overlap in a small box.
                const double r = std::min<double>(radius, std::min(c.Right - c.Left, c.Bottom - c.Top) / 2.0);
                const double pi = std::acos(-1.0);
                // Corner centres with the angle each arc starts at, clockwise as y grows
                // downwards: top right, bottom right, bottom left, top left. Nine points in steps
                // of pi/16 cover a quarter turn, so the ring has 36 points, and the straight sides
                // arise between the arcs.
                const struct { double cx, cy, a0; } corners[] = {{c.Right - r, c.Top + r, -pi / 2},
                                                                 {c.Right - r, c.Bottom - r, 0},
                                                                 {c.Left + r, c.Bottom - r, pi / 2},
                                                                 {c.Left + r, c.Top + r, pi}};
                for (const auto& k : corners)
                    for (int i = 0; i <= 8; ++i) {
                        const double a = k.a0 + i * pi / 16;
                        ring.push_back(TPoint{RoundFramePixel(k.cx + r * std::cos(a)), RoundFramePixel(k.cy + r * std::sin(a))});
                    }
                const int32_t count = static_cast<int32_t>(ring.size());
                Canvas->ClipPolyPolygon(ring.data(), &count, 1, cmIntersect);
            }
        }
        // What remains for later children. Docking follows the collection order: in 400 x 300
        // pixels, a top frame 40 high leaves a left frame after it 260 pixels of height; with the
        // left frame first, that one gets the full 300 and the top one only the width beside it.
        TRect area = InsideRect;
        for (int i = 0; i < FChildFrames->Count(); ++i) {
            TPrintFrame* child = FChildFrames->GetItem(i);
            const TAlign a = child->Alignment();
            if (a != TAlign::alTop && a != TAlign::alBottom && a != TAlign::alLeft && a != TAlign::alRight) continue;
            child->DrawFrame(Page, PrimaryMap, Canvas, area, Calc);
            // The child's DrawFrame has just set this rectangle, offsets included and size limits
            // applied. With outside 0..279 a left-docked child moves area.Left by 280, to the
            // first free column.
            const TRect& o = child->OutsideRect;
            switch (a) {
                case TAlign::alTop: area.Top += o.Bottom - o.Top + 1; break;
                case TAlign::alBottom: area.Bottom -= o.Bottom - o.Top + 1; break;
                case TAlign::alLeft: area.Left += o.Right - o.Left + 1; break;
                default: area.Right -= o.Right - o.Left + 1; break;
            }
        }
        // The content waits for the docked children, since only now is its area known, and comes
        // before client and unaligned frames, which are drawn over it. An area only one pixel wide
        // or high gets no content.
        if (area.Left < area.Right && area.Top < area.Bottom && !Calc)
            if (TMapContent* content = Content()) content->DrawContent(Page, PrimaryMap, Canvas, area);
        // Every client child gets the same remaining area, so several of them lie over one another
        // in collection order.
        for (int i = 0; i < FChildFrames->Count(); ++i)
            if (FChildFrames->GetItem(i)->Alignment() == TAlign::alClient)
                FChildFrames->GetItem(i)->DrawFrame(Page, PrimaryMap, Canvas, area, Calc);
        // Unaligned children are measured from the whole inside rather than the remaining area and
        // come last, so they lie over their siblings.
        for (int i = 0; i < FChildFrames->Count(); ++i)
            if (FChildFrames->GetItem(i)->Alignment() == TAlign::alNone)
                FChildFrames->GetItem(i)->DrawFrame(Page, PrimaryMap, Canvas, InsideRect, Calc);
    }
    // The guard's block has ended, so the clip to the inside no longer holds; it would cut this
    // border away.
    if (Canvas) {
        // The border once more over the children and the content, without fill.
        TRect b = border;
        Canvas->Save();
        TPage::DrawFrame(Canvas, b, FLeftFrame, FTopFrame, FRightFrame, FBottomFrame, FFrameColor, TPage::KNoFill, thin,
                         thick, spacing, radius);
        Canvas->Restore();
    }
}

TPrintFrame* TPrintFrame::FindAt(int32_t X, int32_t Y) {
    if (X < InsideRect.Left || X >= InsideRect.Right || Y < InsideRect.Top || Y >= InsideRect.Bottom) return nullptr;
    // Backwards, so that of overlapping children with the same alignment the one drawn last is
    // found first. A point in a child's border or margin lies outside its InsideRect and falls to
    // this frame.
    for (int i = FChildFrames->Count() - 1; i >= 0; --i)
        if (TPrintFrame* found = FChildFrames->GetItem(i)->FindAt(X, Y)) return found;
    return this;
}

void TPrintFrame::InvalidateMap() {
    if (Content()) Content()->InvalidateMap();
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->InvalidateMap();
}

bool TPrintFrame::PropertiesDlg(TDrawTarget* DrawTarget) {
    return GPrintFramePropertiesHook ? GPrintFramePropertiesHook(this, DrawTarget) : false;
}

TLayoutMenu TPrintFrame::PopupMenuItems(TDrawTarget* T) {
    TLayoutMenu menu;
    menu.push_back(LayoutMenuItem("Frame properties...", [this, T]() {
                        if (PropertiesDlg(T) && T) T->DoRepaint();
                    }));
    if (Content())
        menu.push_back(LayoutMenuItem("Content properties...", [this, T]() {
                            // The content is looked up when the item is chosen, not when the menu
                            // is built, as it may have changed in between.
                            if (Content() && Content()->GetProperties()) {
                                Content()->Changed();
                                if (T) T->DoRepaint();
                            }
                        }));
    menu.push_back(LayoutMenuItem("Edit frames...", [this, T]() {
                        if (GEditPrintFramesHook) GEditPrintFramesHook(RootFrame(), this, T);
                    }));
    return menu;
}

bool TPrintFrame::HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState, int32_t, int32_t) {
    if (Button != mbRight) return false;
    const std::string kind = ContentType();
    // Map contents take the mouse themselves.
    if (kind == "TPrimaryMap" || kind == "TInsetMap") return false;
    return ShowLayoutMenu(PrimaryMap, PopupMenuItems(PrimaryMap));
}

void TPrintFrame::DoDrag(TPage* Page, int32_t X, int32_t Y) {
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->DoDrag(Page, X, Y);
}

void TPrintFrame::DoResize(TPage* Page, int32_t X, int32_t Y) {
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->DoResize(Page, X, Y);
}

void TPrintFrame::EndDrag() {
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->EndDrag();
}

void TPrintFrame::EndResize() {
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->EndResize();
}

bool DesignDeletePrintFrames(const std::vector<TPrintFrame*>& Selected) {
    if (Selected.empty()) return false;
    const std::string question = Selected.size() < 2 ? "Delete frame \"" + Selected.front()->GetName() + "\"?"
                                                     : std::string("Delete selected frames ?");
    if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return false;
    for (TPrintFrame* frame : Selected) frame->Free();
    return true;
}

TPrintFrames* TPrintFrames::CreateMain(TProject* Project) {
    return Construct<TPrintFrames>(Project, ItemClassOf<TPrintFrame>());
}

TPrintFrames* TPrintFrames::CreateChild(TPrintFrame* Parent) {
    return Construct<TPrintFrames>(static_cast<TMapObject*>(Parent), ItemClassOf<TPrintFrame>());
}

TPrintFrame* TPrintFrames::Add() {
    TPrintFrame* frame = TLayoutObjects::Add();
    frame->SetName("New frame");
    return frame;
}

// ---- dropping frames ----

namespace {

// Moves Frame into Target within one project, or copies it there from another; Index places it
// (-1: at the end).
void PrintFrameDropInto(TPrintFrames* Target, TPrintFrame* Frame, int Index) {
    TPrintFrame* placed = Frame;
    // A move keeps the object, so pointers to it stay valid. A frame from another project stays
    // where it is, and a new frame here takes over its settings.
    if (Frame->Project() == Target->Project()) {
        if (Frame->GetCollection() != Target) Frame->SetCollection(Target);
    } else {
        placed = Target->Add();
        placed->Assign(Frame);
    }
    if (Index >= 0 && Index < Target->Count()) placed->SetIndex(Index);
}

}  // namespace

bool TPrintFrames::DragAccept(const std::vector<TObject*>& Source, bool) const {
    return !Source.empty() && dynamic_cast<TPrintFrame*>(Source.front());
}

void TPrintFrames::DragDrop(const std::vector<TObject*>& Source, bool) {
    BeginUpdate();
    for (TObject* obj : Source)
        if (auto* frame = dynamic_cast<TPrintFrame*>(obj)) PrintFrameDropInto(this, frame, -1);
    EndUpdate();
}

bool TPrintFrame::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (Source.empty()) return false;
    for (TObject* obj : Source) {
        auto* frame = dynamic_cast<TPrintFrame*>(obj);
        // A frame dropped on itself or on one of its descendants would close a loop in the tree,
        // so one such frame refuses the whole selection.
        if (!frame || frame == this || frame->IsParentOf(this)) return false;
    }
    if (AsChild && !Content()) return true;
    auto* collection = dynamic_cast<TPrintFrames*>(GetCollection());
    if (!collection) return false;
    // A drop beside this frame is a drop into its parent, so the parent decides, with the same
    // loop check; a top-level frame asks its main collection.
    if (auto* parent = dynamic_cast<TPrintFrame*>(collection->Parent())) return parent->DragAccept(Source, true);
    return collection->DragAccept(Source, true);
}

void TPrintFrame::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    TPrintFrames* target = nullptr;
    int index = -1;
    if (AsChild && !Content()) {
        target = FChildFrames;
    } else {
        target = dynamic_cast<TPrintFrames*>(GetCollection());
        // Read before anything moves: a frame dropped beside this one is asked to take its index.
        // Loops are not checked here, so DragAccept has to have agreed first.
        index = GetIndex();
    }
    if (!target) return;
    target->BeginUpdate();
    for (TObject* obj : Source)
        if (auto* frame = dynamic_cast<TPrintFrame*>(obj); frame && frame != this) PrintFrameDropInto(target, frame, index);
    target->EndUpdate();
}

}  // namespace tarvik
