/*
 * Turns the stored entities of one display into fills, outlines, symbols, texts and label
 * candidates for a single drawing pass. A step first picks routines from the pass, the style's
 * visibility and the labels-collected flags, then walks either the R-tree or the grid blocks of
 * the older store with them. Most routines are thin names for a job record, and one shared runner
 * per store reads the entities, gathers device points in the target's scratch lists and hands them
 * to the display in batches. The scratch lists, the pixel step and the symbol size live on the
 * target, so a routine has to set up its list before filling it. Label candidates go to the
 * target's label sites and are placed later, while the collected flags in the shared settings
 * carry over from pass to pass.
 */
#include "drawing/EntityDrawing.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapLabel.h"
#include "crs/CustomProjection.h"
#include "features/CustomFeatures.h"
#include "features/EntityHandles.h"
#include "features/GridBlocks.h"
#include "geometry/DevicePointList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WrappedAreaCoordList.h"
#include "geometry/WrappedAreaPointList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/Project.h"
#include "storage/RTree.h"
#include "symbology/Display.h"
#include "symbology/Font.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

using EntityPass = TStyleElementType;

// Entity kinds of the spatial index as bits: kind k is bit k (0 point, 1 line, 2 area,
// 3 picture).
constexpr uint32_t KindBit(int32_t Kind) { return 1u << Kind; }
constexpr uint32_t KindsPoint = KindBit(0);
constexpr uint32_t KindsLine = KindBit(1);
constexpr uint32_t KindsArea = KindBit(2);
// The masks work on these bits: KindsAboveZero comes to 0xFE and KindsAboveOne to 0xFC, so both
// also take pictures (bit 3) and the bits above. KindsTagged is 0x07 and leaves pictures out.
constexpr uint32_t KindsAll = 0xFFu;
constexpr uint32_t KindsAboveZero = KindsAll & ~KindsPoint;
constexpr uint32_t KindsAboveOne = KindsAboveZero & ~KindsLine;
constexpr uint32_t KindsTagged = KindsPoint | KindsLine | KindsArea;
// The pixel step of symbol and text lists: every point is kept.
constexpr int32_t EntityNoThinning = -1;

// The closed test of two rectangles of the index grid.
bool GridRectsMeet(const TI64Rect& A, const TI64Rect& B) {
    // Edges that just touch count as meeting: ranges 0 to 10 and 10 to 20 meet, 0 to 10 and 11 to
    // 20 do not.
    return A.Left <= B.Right && A.Right >= B.Left && A.Top <= B.Bottom && A.Bottom >= B.Top;
}

// A read-only stream over the records of a grid block, without copying them.
class TGridRecordStream : public TCustomMemoryStream {
public:
    // The stream borrows the bytes, so Data must outlive it. The const_cast is there because
    // SetPointer takes a writable pointer.
    explicit TGridRecordStream(const TGridRecords& Data) {
        SetPointer(const_cast<uint8_t*>(Data.data()), int64_t(Data.size()));
    }
    std::string ClassName() const override { return "TGridRecordStream"; }
    // Takes no bytes and reports 0 written, which keeps the borrowed const records unchanged by
    // this method.
    int64_t Write(const void*, int64_t) override { return 0; }
};

}  // namespace

// What an R-tree routine takes, where it puts it and which label candidates it makes.
struct TEntityDrawer::TNodeJob {
    // None gathers nothing to draw and serves label-only walks. Symbols and TagSymbols fill the
    // same point list; they differ in that TagSymbols also places a symbol at the tag position of
    // entities that are not points.
    enum class TList { None, Fills, Outlines, Symbols, TagSymbols };
    uint32_t Kinds = 0;
    TList List = TList::None;
    // When false the list is still filled, because symbol candidates are made from its points, but
    // the batch is not sent to the display.
    bool Draw = true;
    // The three label masks are tested with the same kind bits as Kinds. An entity has to pass
    // Kinds first, so a label bit outside Kinds has no effect.
    uint32_t AreaLabelKinds = 0;
    uint32_t LineLabelKinds = 0;
    uint32_t SymbolLabelKinds = 0;
    // When false a batch never counts as drawn, so the walk does not call ReportDrawn for it.
    bool Report = true;
};

// Where a grid routine puts what it reads.
struct TEntityDrawer::TGridJob {
    // Fills and Outlines both read area records, the first into wrapped areas and the second into
    // clipped lines. Lines reads line records into that same kind of clipped list.
    enum class TList { Fills, Outlines, Lines, Symbols, Texts };
    TList List = TList::Fills;
    // Label candidates only: the routine draws nothing and uses point lists of its own.
    bool LabelsOnly = false;
};

// Both arguments are kept by reference. The collected flags set during a step are written into the
// caller's settings, which is how the next pass learns that the labels are already there.
TEntityDrawer::TEntityDrawer(TDrawTarget& Target, TDisplayDrawSettings& Display)
    : FTarget(Target), FDisplay(Display) {
    TakeDisplay();
}

// Reads the style and the label font from the target's current display, so SetDrawDisplay has to
// come first. With no display or no style the font stays null and PrepareLabel then refuses every
// label.
void TEntityDrawer::TakeDisplay() {
    FStyle = FTarget.DrawDisplay() ? FTarget.DrawDisplay()->NewStyle() : nullptr;
    FLabelFont = nullptr;
    if (!FStyle) return;
    // The label text is measured in the style's last own font, else in an inherited one.
    for (TStyleElement* e : FStyle->Elements())
        if (auto* f = dynamic_cast<TFont*>(e)) FLabelFont = f;
    // Inherited fonts count only when the style has none of its own. Here too the last one found
    // wins.
    if (!FLabelFont)
        for (TStyleElement* e : FStyle->InheritedElements())
            if (auto* f = dynamic_cast<TFont*>(e)) FLabelFont = f;
}

TEntityDrawer::~TEntityDrawer() = default;

// Gives the pixel step for thinning lines, from 1 to 10. Pens up to one pixel wide give 1; wider
// ones give at least 4. With W = 12 and Delta = 1 the R-tree case computes 6.50001 and returns 7,
// while the grid case computes 12.50001, rounds to 13 and is capped at 10. A Delta already at or
// above W is kept, within those limits.
int32_t TEntityDrawer::PenDelta(double W, int32_t Delta, bool GridStore) {
    if (W > 1) {
        // nearbyint normally rounds halves to the even number, so the extra 0.00001 pushes ties
        // upward: for W = 12 a plain 6.5 would give 6, and 6.50001 gives 7.
        if (W > Delta) Delta = int32_t(std::nearbyint((GridStore ? W : W * 0.5) + 0.50001));
        Delta = std::max(Delta, 4);
    } else {
        Delta = 1;
    }
    return std::min(Delta, 10);
}

// ---- set-up of the scratch lists ----

TRect TEntityDrawer::DrawingArea() const {
    // The target's area in canvas pixels, offset included. Point lists are cut to it and reported
    // rectangles are limited to it.
    return TRect{FTarget.PiXOffset(), FTarget.PiYOffset(), FTarget.PiXOffset() + FTarget.PiWidth(),
                 FTarget.PiYOffset() + FTarget.PiHeight()};
}

// Empties the list as well as configuring it, so points not yet drawn are lost. The pixel area is
// paired with the whole visible map rectangle, also when a clip rectangle has narrowed the
// target's DrawRect.
void TEntityDrawer::SetupList(TWrappedAreaPointList& List, int32_t MinDelta) const {
    List.Clear();
    List.SetWrapPointRect(DrawingArea());
    List.SetWrapCoordRect(FTarget.VisibleRect());
    List.SetXScaleFactor(FTarget.XScaleFactor());
    List.SetYScaleFactor(FTarget.YScaleFactor());
    List.SetMinDelta(MinDelta);
}

// The same set-up for lists that clip instead of wrap: lines, symbols and texts.
void TEntityDrawer::SetupList(TClippedPointList& List, int32_t MinDelta) const {
    List.Clear();
    List.SetClipPointRect(DrawingArea());
    List.SetClipCoordRect(FTarget.VisibleRect());
    List.SetXScaleFactor(FTarget.XScaleFactor());
    List.SetYScaleFactor(FTarget.YScaleFactor());
    List.SetMinDelta(MinDelta);
}

// Adds the map rectangle R to the pixels that still have to reach the update canvas, then tells
// the owner. The order matters: the view drawer's callback may copy NotUpdated and empty it, so
// this batch must be in it by then.
void TEntityDrawer::ReportDrawn(const TDRect& R) {
    const TRect Area = DrawingArea();
    TRect P = FTarget.MapRectToPixRect(R);
    // The converted rectangle is moved by the area's offset and cut to the area. With an area from
    // 100 to 900, a converted span of 20 to 850 becomes 120 to 950 and is cut to 120 to 900.
    P = TRect{std::max(P.Left + Area.Left, Area.Left), std::max(P.Top + Area.Top, Area.Top),
              std::min(P.Right + Area.Left, Area.Right), std::min(P.Bottom + Area.Top, Area.Bottom)};
    if (P.Left < P.Right && P.Top < P.Bottom) {
        const TRect& N = FTarget.NotUpdated();
        // An empty rectangle is replaced, not joined: the union with an all-zero one would stretch
        // the region to the canvas origin.
        if (N.Left >= N.Right)
            FTarget.SetNotUpdated(P);
        else
            FTarget.SetNotUpdated(TRect{std::min(N.Left, P.Left), std::min(N.Top, P.Top), std::max(N.Right, P.Right),
                                        std::max(N.Bottom, P.Bottom)});
    }
    // Called even when no pixel of R lies in the area, because the view drawer also uses the call
    // to count batches and to take messages.
    if (OnDrawnRect) OnDrawnRect(R);
}

// ---- label candidates ----

bool TEntityDrawer::PrepareLabel(int64_t Id, const std::string& LabelStr) {
    // Leaves the text and its pixel size in FLabelText, FTextW and FTextH, where the
    // Add...Candidate methods pick them up. Each call overwrites them, so candidates must be added
    // before the next entity is prepared.
    if (!FTarget.MapLabels() || !FLabelFont) return false;
    // The display's own label choice goes before the stored text; the stored text is used as it is
    // when no GetLabel function is set. An empty result means the entity gets no label.
    FLabelText = FDisplay.GetLabel ? FDisplay.GetLabel(Id, LabelStr) : LabelStr;
    if (FLabelText.empty()) return false;
    FLabelFont->GetTextSize(FTarget.DrawContext(), FLabelText, FTextW, FTextH);
    // Text too small to read is dropped: a width of 1 pixel or a height of 3 pixels is already
    // refused.
    return FTextW > 1 && FTextH > 3;
}

// Expects List to hold the points of this one entity, already in pixels, and PrepareLabel to have
// returned true for it. A list of at most one point, as when the entity is cut away, makes no
// candidate.
void TEntityDrawer::AddAreaCandidate(int64_t Id, TWrappedAreaPointList& List, float Angle) {
    if (List.PointCount() <= 1) return;
    // AutoLabels is handed over inverted, and a display that allows overlapping labels passes
    // priority 0 in place of its own.
    FTarget.MapLabels()->AddArea(FDisplay.DisplayId, Id, List, Angle, FTextW, FTextH, FLabelText, !FDisplay.AutoLabels,
                                 FDisplay.OrientedLabels, FDisplay.DuplicateLabels, FDisplay.TightLabels,
                                 FDisplay.AllowOverlappingLabels ? 0 : FDisplay.LabelPriority, FStyle->GetTextHAlign(),
                                 FStyle->GetTextVAlign());
}

void TEntityDrawer::AddLineCandidate(int64_t Id, TPointList& List, double VSpacing) {
    if (List.PointCount() <= 1) return;
    // The pen width is passed so that text beside the line can keep off the stroke; text centred
    // on the line gets 0.
    const int32_t LineW = FStyle->GetTextVAlign() == TVAlign::vaCenter
                              ? 0
                              : int32_t(std::nearbyint(FStyle->GetWidth(EntityPass::etPen, TSizeType::stPixels,
                                                                        TDrawContextOf(&FTarget))));
    FTarget.MapLabels()->AddLine(FDisplay.DisplayId, Id, List, FTextW, FTextH, LineW, FLabelText, !FDisplay.AutoLabels,
                                 FDisplay.OrientedLabels, FDisplay.DuplicateLabels,
                                 FDisplay.AllowOverlappingLabels ? 0 : FDisplay.LabelPriority, VSpacing);
}

// Makes one candidate for each symbol point from index From on. The list may hold symbols of
// earlier entities, so From must be the point count taken before this entity was added.
void TEntityDrawer::AddSymbolCandidates(int64_t Id, TClippedSymbolPointList& List, int32_t From, bool OwnAngles,
                                        float Angle, double HSpacing, double VSpacing) {
    const int32_t W = FTarget.SymbolWidth(), H = FTarget.SymbolHeight();
    for (int32_t i = From; i < List.PointCount(); ++i) {
        const TPoint P = List.Points()[i];
        // Centres the symbol's rectangle on the point. With P.X = 100 and W = 15 the integer half
        // is 7, so the rectangle runs from 93 to 108.
        const int32_t L = P.X - W / 2, T = P.Y - H / 2;
        // Grid records carry an angle for each point, kept in the list beside the points; R-tree
        // entities have one angle for the whole entity, passed in Angle.
        FTarget.MapLabels()->AddSymbol(
            FDisplay.DisplayId, Id, TRect{L, T, L + W, T + H}, OwnAngles ? List.Angles()[i] : Angle, FTextW, FTextH,
            FLabelText, !FDisplay.AutoLabels, FDisplay.OrientedLabels,
            FDisplay.AllowOverlappingLabels ? 0 : FDisplay.LabelPriority, FDisplay.SymbolWithLabel,
            FStyle->GetTextHAlign(), FStyle->GetTextVAlign(), HSpacing, VSpacing);
    }
}

// ---- R-tree leaves ----

void TEntityDrawer::SetupNodeJob(const TNodeJob& Job) {
    // The target's current step is used for fills and outlines, so DrawRTreeStep has to set Delta
    // before the walk starts.
    const int32_t Delta = FTarget.Delta();
    switch (Job.List) {
        case TNodeJob::TList::Fills: SetupList(FTarget.WrappedAreaPointList(), Delta); break;
        case TNodeJob::TList::Outlines: SetupList(FTarget.ClippedLinesPointList(), Delta); break;
        case TNodeJob::TList::Symbols:
        case TNodeJob::TList::TagSymbols: SetupList(FTarget.ClippedSymbolPointList(), EntityNoThinning); break;
        case TNodeJob::TList::None: break;
    }
}

bool TEntityDrawer::TakesEntity(const TNodeJob& Job, TREntity& E) const {
    // An outline job for lines alone has mask 2: a line gives bit 2 and is taken, an area gives
    // bit 4 and is passed over.
    return (Job.Kinds & KindBit(E.FeatureType())) != 0;
}

// Adds one entity, whose data must have been read, to the job's list and makes its label
// candidate. AreaScratch takes the points of an area label when the job is not a fill, so it must
// not be a list that holds a waiting batch.
void TEntityDrawer::AddNodeEntity(TREntity& E, const TNodeJob& Job, TWrappedAreaPointList& AreaScratch) {
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    TWrappedAreaPointList& TempArea = FTarget.TempAreaPointList();
    TClippedLinesPointList& Lines = FTarget.ClippedLinesPointList();
    TClippedLinesPointList& TempLines = FTarget.TempLinesPointList();
    TClippedSymbolPointList& Symbols = FTarget.ClippedSymbolPointList();
    const double Acc = FTarget.Accuracy;
    const int32_t Delta = FTarget.Delta();
    const int32_t Kind = E.FeatureType();
    const uint32_t Bit = KindBit(Kind);
    double VSpacing = 0, HSpacing = 0;
    // Spacing is asked from the style only when the job makes labels; otherwise it stays 0 and
    // goes unused.
    if ((Job.AreaLabelKinds | Job.LineLabelKinds | Job.SymbolLabelKinds) != 0 && FStyle) {
        TVAlign VA;
        THAlign HA;
        FStyle->GetTextAlign(VA, HA, VSpacing, HSpacing);
    }
    // Counts entities handed to a job, so one that DrawNodeWhole gives to both its fill and its
    // outline job adds two.
    FTarget.SetDrawnEntities(FTarget.DrawnEntities() + 1);
    // The orientation is stored in tenths: 450 gives an angle of 45.
    const float Angle = float(E.FOrientation / 10.0);
    // The kind is tested before PrepareLabel, which fetches and measures text and would be wasted
    // on kinds the job does not label.
    const bool AreaLabel = (Job.AreaLabelKinds & Bit) && PrepareLabel(E.Id, E.FLabelStr);
    // An entity yields an area candidate or a line candidate, not both, since they share the one
    // prepared text.
    const bool LineLabel = !AreaLabel && (Job.LineLabelKinds & Bit) && PrepareLabel(E.Id, E.FLabelStr);
    // The entity's points in a list of their own, handed over as a label candidate.
    const auto AreaCandidate = [&](TWrappedAreaPointList& List) {
        SetupList(List, Delta);
        List.WrapPoints(E, Acc);
        AddAreaCandidate(E.Id, List, Angle);
    };
    const auto LineCandidate = [&](TClippedLinesPointList& List) {
        SetupList(List, Delta);
        List.ClipPoints(E, Acc);
        AddLineCandidate(E.Id, List, VSpacing);
    };
    switch (Job.List) {
        case TNodeJob::TList::Fills:
            // The label needs this entity's points alone, while Areas already holds the batch. So
            // the entity is wrapped into a list of its own first, and that result is appended to
            // the batch instead of being wrapped again.
            if (AreaLabel) {
                AreaCandidate(TempArea);
                Areas.AddPoints(TempArea);
            } else {
                Areas.WrapPoints(E, Acc);
            }
            break;
        case TNodeJob::TList::Outlines:
            if (LineLabel) {
                LineCandidate(TempLines);
                Lines.AddPoints(TempLines);
            } else {
                Lines.ClipPoints(E, Acc);
                // The clipped outline in Lines cannot serve an area label, which takes a wrapped
                // area list. The entity's points are therefore read a second time, into the
                // scratch list.
                if (AreaLabel) AreaCandidate(AreaScratch);
            }
            break;
        case TNodeJob::TList::Symbols:
        case TNodeJob::TList::TagSymbols: {
            const int32_t From = Symbols.PointCount();
            // A point entity adds its own points. Other kinds add one symbol at their tag, whose
            // grid units become map units by the accuracy: a TagX of 12345 at 0.01 gives 123.45.
            if (Kind == 0)
                Symbols.ClipPoints(E, Acc);
            else if (Job.List == TNodeJob::TList::TagSymbols)
                Symbols.ClipXY(double(E.TagX) * Acc, double(E.TagY) * Acc, Angle);
            // The point count grows only if a symbol landed in the drawing area, so a symbol that
            // was clipped away is not labelled.
            if ((Job.SymbolLabelKinds & Bit) && Symbols.PointCount() > From && PrepareLabel(E.Id, E.FLabelStr))
                AddSymbolCandidates(E.Id, Symbols, From, false, Angle, HSpacing, VSpacing);
            break;
        }
        case TNodeJob::TList::None:
            if (AreaLabel)
                AreaCandidate(AreaScratch);
            else if (LineLabel)
                LineCandidate(TempLines);
            break;
    }
}

// Sends the gathered list to the display and says whether the batch counts as drawn. It does not
// empty the list, so a caller that goes on must run SetupNodeJob first or the same points would be
// drawn again.
bool TEntityDrawer::DrawNodeBatch(const TNodeJob& Job) {
    TDisplay* Display = FTarget.DrawDisplay();
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    TClippedLinesPointList& Lines = FTarget.ClippedLinesPointList();
    TClippedSymbolPointList& Symbols = FTarget.ClippedSymbolPointList();
    bool Filled = false;
    switch (Job.List) {
        case TNodeJob::TList::Fills:
            Filled = Areas.PartCount() > 0;
            if (Filled && Job.Draw && !FTarget.Aborted())
                Display->DrawFills(FTarget.DrawContext(), Areas.Points(), Areas.Parts(), Areas.PartCount());
            break;
        case TNodeJob::TList::Outlines:
            Filled = Lines.PartCount() > 0;
            if (Filled && Job.Draw && !FTarget.Aborted())
                Display->DrawPolylines(FTarget.DrawContext(), Lines.Points(), Lines.Parts(), Lines.PartCount(),
                                       FTarget.DrawPriority());
            break;
        case TNodeJob::TList::Symbols:
        case TNodeJob::TList::TagSymbols:
            Filled = Symbols.PointCount() > 0;
            if (Filled && Job.Draw && !FTarget.Aborted())
                Display->DrawSymbols(FTarget.DrawContext(), Symbols.Points(), Symbols.Angles(), Symbols.PointCount());
            break;
        case TNodeJob::TList::None: break;
    }
    // This can be true with nothing sent, after a stop or for a job with Draw off; it says that
    // points were gathered and that the job reports them.
    return Filled && Job.Report;
}

// The shared walk over one R-tree leaf: set up the list, add the matching entities, draw what is
// left, report. The tree search calls it leaf by leaf, so batches do not reach across leaves.
void TEntityDrawer::RunNodeJob(TRNode* Node, bool& Stop, const TNodeJob& Job) {
    SetupNodeJob(Job);
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    const bool Fills = Job.List == TNodeJob::TList::Fills && Job.Draw;
    bool Drawn = false;
    const TI64Rect& Search = FTarget.SearchRect;
    for (TREntity* e = Node->FirstEntity(); e && !FTarget.Aborted(); e = Node->NextEntity()) {
        // The tests run from cheap to dear: the kind, then the bounds, then the full data.
        // BoundBox is looked at only after ReadBounds, and the points are read only for entities
        // that meet the search rectangle.
        if (!TakesEntity(Job, *e)) continue;
        e->ReadBounds();
        if (!GridRectsMeet(e->BoundBox(), Search)) continue;
        e->ReadData();
        // Fills go to the canvas in batches of a bounded size, whole entities each.
        if (Fills && Areas.PointCount() >= FillBatchPoints) {
            Drawn |= DrawNodeBatch(Job);
            SetupNodeJob(Job);
        }
        AddNodeEntity(*e, Job, Areas);
    }
    Drawn |= DrawNodeBatch(Job);
    // The whole visible rectangle is reported, not the bounds of the leaf, so the next progressive
    // copy covers the full area.
    if (Drawn) ReportDrawn(FTarget.VisibleRect());
    // Passes a stop request on to the tree search, which would otherwise go on to the next leaf.
    if (FTarget.Aborted()) Stop = true;
}

// Each entity whole: its fill, then its outline, so an area drawn later covers the outlines of
// those under it. Entities are gathered into one fill batch and one outline batch while none of
// them comes near another of the batch (and the fills stay small): drawing such a batch fills
// first and outlines after gives the picture of drawing them one by one, in fewer calls.
void TEntityDrawer::DrawNodeWhole(TRNode* Node, bool& Stop, void*) {
    // DrawRTreeStep points these two at the chosen jobs just before it starts the walk. They fill
    // different lists, so both batches can be open together.
    const TNodeJob& FillJob = *FWholeFill;
    const TNodeJob& OutlineJob = *FWholeOutline;
    SetupNodeJob(FillJob);
    SetupNodeJob(OutlineJob);
    // How far, in index grid units, a drawn entity reaches beyond its bounds: half the widest
    // pen, and a pixel or two that rounding to device points may add.
    const double Reach = FTarget.LineWidth() / 2 + 2;
    // Pixels per index grid unit on each axis, used to turn Reach into grid units. A pen 6 pixels
    // wide gives a Reach of 5; at 0.02 pixels per unit the margin is 250 units. A scale that is
    // not positive gives a margin of 0.
    const double GridX = FTarget.XScaleFactor() * FTarget.Accuracy, GridY = FTarget.YScaleFactor() * FTarget.Accuracy;
    const int64_t MarginX = GridX > 0 ? int64_t(std::ceil(Reach / GridX)) : 0;
    const int64_t MarginY = GridY > 0 ? int64_t(std::ceil(Reach / GridY)) : 0;
    FBatchBoxes.clear();
    TI64Rect BatchBox{};
    bool Drawn = false;
    // Fills go first and outlines after, which is right only while the boxes in the batch stay
    // apart. Both lists are then emptied together with the boxes, so the three always describe the
    // same entities.
    const auto DrawBatch = [&] {
        Drawn |= DrawNodeBatch(FillJob);
        Drawn |= DrawNodeBatch(OutlineJob);
        SetupNodeJob(FillJob);
        SetupNodeJob(OutlineJob);
        FBatchBoxes.clear();
    };
    const TI64Rect& Search = FTarget.SearchRect;
    for (TREntity* e = Node->FirstEntity(); e && !FTarget.Aborted(); e = Node->NextEntity()) {
        // A line, taken by the outline job alone, still gets a box in the batch: a later area that
        // overlaps it has to be filled after the line is drawn.
        const bool Fill = TakesEntity(FillJob, *e), Outline = TakesEntity(OutlineJob, *e);
        if (!Fill && !Outline) continue;
        e->ReadBounds();
        if (!GridRectsMeet(e->BoundBox(), Search)) continue;
        e->ReadData();
        const TI64Rect& B = e->BoundBox();
        // Both boxes in a comparison are widened, so with a margin of 250 two entities need a gap
        // of more than 500 units on one axis to share a batch.
        const TI64Rect Box{B.Left - MarginX, B.Top - MarginY, B.Right + MarginX, B.Bottom + MarginY};
        // The test runs before the entity is added, so an entity that comes near the batch starts
        // a new one. BatchBox, the union of the boxes, is tried first and spares the scan of the
        // single boxes when the newcomer lies outside them all.
        if (!FBatchBoxes.empty() &&
            (FTarget.WrappedAreaPointList().PointCount() >= FillBatchPoints ||
             (GridRectsMeet(Box, BatchBox) && std::any_of(FBatchBoxes.begin(), FBatchBoxes.end(),
                                                          [&](const TI64Rect& R) { return GridRectsMeet(R, Box); }))))
            DrawBatch();
        if (FBatchBoxes.empty()) {
            BatchBox = Box;
        } else {
            BatchBox = TI64Rect{std::min(BatchBox.Left, Box.Left), std::min(BatchBox.Top, Box.Top),
                                std::max(BatchBox.Right, Box.Right), std::max(BatchBox.Bottom, Box.Bottom)};
        }
        FBatchBoxes.push_back(Box);
        // The outline's area-label scratch must not be the fill batch's list.
        if (Fill) AddNodeEntity(*e, FillJob, FTarget.TempAreaPointList());
        if (Outline) AddNodeEntity(*e, OutlineJob, FTarget.TempAreaPointList());
    }
    // After a stop the waiting entities are dropped, not drawn.
    if (!FTarget.Aborted()) DrawBatch();
    if (Drawn) ReportDrawn(FTarget.VisibleRect());
    if (FTarget.Aborted()) Stop = true;
}

// What each R-tree routine takes, where it puts it and which label candidates it makes.
const TEntityDrawer::TNodeJob& TEntityDrawer::JobOf(TNodeRoutine Routine) {
    // Fields left out at the end of a row take the defaults of TNodeJob: draw, no labels, report.
    // The order is kinds, list, draw, area labels, line labels, symbol labels, report. The table
    // is static because callers keep pointers to its jobs during a walk.
    static const std::pair<TNodeRoutine, TNodeJob> Jobs[] = {
        {&TEntityDrawer::DrawNodeFills, {KindsAboveOne, TNodeJob::TList::Fills}},
        {&TEntityDrawer::DrawNodeFillsLabels, {KindsAboveOne, TNodeJob::TList::Fills, true, KindsAboveOne}},
        {&TEntityDrawer::DrawNodeAreaOutlines, {KindsAboveOne, TNodeJob::TList::Outlines}},
        {&TEntityDrawer::DrawNodeAreaOutlinesLabels, {KindsAboveOne, TNodeJob::TList::Outlines, true, KindsAboveOne}},
        {&TEntityDrawer::DrawNodeLines, {KindsLine, TNodeJob::TList::Outlines}},
        {&TEntityDrawer::DrawNodeOutlines, {KindsAboveZero, TNodeJob::TList::Outlines}},
        {&TEntityDrawer::DrawNodeLinesLabels, {KindsLine, TNodeJob::TList::Outlines, true, 0, KindsLine}},
        {&TEntityDrawer::DrawNodeOutlinesLabels, {KindsAboveZero, TNodeJob::TList::Outlines, true, KindsArea, KindsAboveZero & ~KindsArea}},
        {&TEntityDrawer::DrawNodeOutlinesLineLabels, {KindsAboveZero, TNodeJob::TList::Outlines, true, 0, KindsAboveZero & ~KindsArea}},
        {&TEntityDrawer::DrawNodeOutlinesAreaLabels, {KindsAboveZero, TNodeJob::TList::Outlines, true, KindsAboveZero & ~KindsLine}},
        {&TEntityDrawer::DrawNodeSymbols, {KindsPoint, TNodeJob::TList::Symbols}},
        {&TEntityDrawer::DrawNodeTagSymbols, {KindsAll, TNodeJob::TList::TagSymbols}},
        {&TEntityDrawer::DrawNodeSymbolsLabels, {KindsPoint, TNodeJob::TList::Symbols, true, 0, 0, KindsPoint}},
        {&TEntityDrawer::DrawNodeTagSymbolsLabels, {KindsTagged, TNodeJob::TList::TagSymbols, true, 0, 0, KindsTagged}},
        {&TEntityDrawer::CollectNodeAreaLabels, {KindsAboveOne, TNodeJob::TList::None, false, KindsAboveOne, 0, 0, false}},
        {&TEntityDrawer::CollectNodeLineLabels, {KindsLine, TNodeJob::TList::None, false, 0, KindsLine, 0, false}},
        {&TEntityDrawer::CollectNodeSymbolLabels, {KindsPoint, TNodeJob::TList::Symbols, false, 0, 0, KindsPoint, true}},
        {&TEntityDrawer::CollectNodeTagSymbolLabels, {KindsTagged, TNodeJob::TList::TagSymbols, false, 0, 0, KindsTagged, false}},
    };
    for (const auto& [R, Job] : Jobs)
        if (R == Routine) return Job;
    // Reached for routines that do not run through a job, such as DrawNodePictures or
    // DrawNodeWhole; DrawRTreeStep therefore checks for the pictures routine before it asks for a
    // job.
    throw std::logic_error("an R-tree routine without a job");
}

// These one-line methods exist because the tree search takes a method and JobOf finds the job by
// that method's address. A new routine of this sort needs both a method here and a row in the
// table.
void TEntityDrawer::DrawNodeFills(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeFills)); }
void TEntityDrawer::DrawNodeFillsLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeFillsLabels)); }
void TEntityDrawer::DrawNodeAreaOutlines(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeAreaOutlines)); }
void TEntityDrawer::DrawNodeAreaOutlinesLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeAreaOutlinesLabels)); }
void TEntityDrawer::DrawNodeLines(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeLines)); }
void TEntityDrawer::DrawNodeOutlines(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeOutlines)); }
void TEntityDrawer::DrawNodeLinesLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeLinesLabels)); }
// Areas get area labels here and the remaining kinds of the mask, pictures included, get line
// labels.
void TEntityDrawer::DrawNodeOutlinesLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeOutlinesLabels)); }
// Used when the fill walk has already collected the area labels, so that areas are outlined here
// without a second label.
void TEntityDrawer::DrawNodeOutlinesLineLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeOutlinesLineLabels)); }
void TEntityDrawer::DrawNodeOutlinesAreaLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeOutlinesAreaLabels)); }
void TEntityDrawer::DrawNodeSymbols(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeSymbols)); }
void TEntityDrawer::DrawNodeTagSymbols(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeTagSymbols)); }
void TEntityDrawer::DrawNodeSymbolsLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeSymbolsLabels)); }
void TEntityDrawer::DrawNodeTagSymbolsLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::DrawNodeTagSymbolsLabels)); }
void TEntityDrawer::CollectNodeAreaLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::CollectNodeAreaLabels)); }
void TEntityDrawer::CollectNodeLineLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::CollectNodeLineLabels)); }
void TEntityDrawer::CollectNodeSymbolLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::CollectNodeSymbolLabels)); }
void TEntityDrawer::CollectNodeTagSymbolLabels(TRNode* Node, bool& Stop, void*) { RunNodeJob(Node, Stop, JobOf(&TEntityDrawer::CollectNodeTagSymbolLabels)); }

// ---- grid blocks ----

void ReadGridRecords(TGridBlock& Block, const TDRect& R, double MapVersion, bool WithLabels,
                     const std::function<bool()>& Stopped,
                     const std::function<void(int32_t Id, const std::string& Label, TStream& Coords)>& Read) {
    // Data must stay for the whole loop, since the stream reads straight from its bytes.
    const TGridRecords Data = Block.Records();
    TGridRecordStream Stream(Data);
    // Records from version 2.5 on have a length byte and a label text between the header and the
    // coordinates; in older ones the coordinates follow at once.
    const bool HasLabelByte = MapVersion > 2.4999;
    std::string LabelStr;
    size_t Pos = 0;
    while (Pos < Data.size() && !Stopped()) {
        // Checked before the fields are copied out, so that a block cut short ends in an error and
        // not in a read past its end.
        if (Data.size() - Pos < size_t(TGridBlock::RecordHeaderSize))
            throw EOlderStoreError("Damaged grid block: record header cut short");
        int32_t Id, N;
        TDRect B;
        // Records have varying lengths, so their numbers may lie at any address; memcpy reads them
        // without needing alignment.
        std::memcpy(&Id, &Data[Pos], 4);
        std::memcpy(&B.Left, &Data[Pos + 4], 8);
        std::memcpy(&B.Top, &Data[Pos + 12], 8);
        std::memcpy(&B.Right, &Data[Pos + 20], 8);
        std::memcpy(&B.Bottom, &Data[Pos + 28], 8);
        std::memcpy(&N, &Data[Pos + 36], 4);
        // N is tested for a negative value before the cast to size_t would turn it into a huge
        // one. The subtraction cannot wrap, because the check above left room for the header.
        if (N < 0 || size_t(N) > Data.size() - Pos - TGridBlock::RecordHeaderSize)
            throw EOlderStoreError(Format("Damaged grid block: record length %d out of bounds", N));
        const size_t End = Pos + TGridBlock::RecordHeaderSize + size_t(N);
        // A record whose bounds miss R is skipped on its header alone, without decoding label or
        // coordinates. Touching edges count as a hit.
        if (R.Right >= B.Left && R.Bottom >= B.Top && B.Right >= R.Left && B.Bottom >= R.Top) {
            Stream.SetPosition(int64_t(Pos) + TGridBlock::RecordHeaderSize);
            LabelStr.clear();
            if (HasLabelByte) {
                uint8_t n = 0;
                // The label is read even when the caller does not want it, because the stream must
                // stand at the coordinates when Read is called. Only the conversion to UTF-8 is
                // saved.
                Stream.ReadBuffer(&n, 1);
                std::string Ansi(n, '\0');
                if (n) Stream.ReadBuffer(Ansi.data(), n);
                if (WithLabels) LabelStr = AnsiToUtf8(Ansi);
            }
            Read(Id, LabelStr, Stream);
        }
        // The next record is found from the stored length, not from where Read left the stream, so
        // a reader that stops early does no harm to the records after it.
        Pos = End;
    }
}

// The counterpart of RunNodeJob for one grid block. A drawing walk gathers the block's records in
// the target's list and draws them together; a label walk treats each record by itself and draws
// nothing.
void TEntityDrawer::RunGridJob(TGridBlock& Block, bool& Continue, const TGridJob& Job) {
    TDisplay* Display = FTarget.DrawDisplay();
    TProject* Project = FTarget.Project();
    // Without a project the coordinate lists get a null measure and an accuracy of 0.
    ICoordMeasure* Measure = Project ? Project->Projection() : nullptr;
    const double Accuracy = Project ? Project->Accuracy() : 0;
    const int32_t Delta = FTarget.Delta();
    const bool Labels = Job.LabelsOnly;

    // Label-only walks keep lists of their own; drawing walks use the target's.
    std::unique_ptr<TWrappedAreaPointList> OwnAreas;
    std::unique_ptr<TClippedLinesPointList> OwnLines;
    std::unique_ptr<TClippedSymbolPointList> OwnSymbols;
    TWrappedAreaPointList* Areas = &FTarget.WrappedAreaPointList();
    TClippedLinesPointList* Lines = &FTarget.ClippedLinesPointList();
    TClippedSymbolPointList* Symbols = &FTarget.ClippedSymbolPointList();
    TClippedTextPointList& Texts = FTarget.ClippedTextPointList();
    if (Labels) {
        OwnAreas = std::make_unique<TWrappedAreaPointList>();
        OwnLines = std::make_unique<TClippedLinesPointList>();
        OwnSymbols = std::make_unique<TClippedSymbolPointList>();
        Areas = OwnAreas.get();
        Lines = OwnLines.get();
        Symbols = OwnSymbols.get();
    }
    switch (Job.List) {
        case TGridJob::TList::Fills: SetupList(*Areas, Delta); break;
        case TGridJob::TList::Outlines:
        case TGridJob::TList::Lines: SetupList(*Lines, Delta); break;
        case TGridJob::TList::Symbols: SetupList(*Symbols, EntityNoThinning); break;
        case TGridJob::TList::Texts: SetupList(Texts, EntityNoThinning); break;
    }

    std::unique_ptr<TWrappedAreaCoordList> AreaCoords;
    std::unique_ptr<TLinesCoordList> LineCoords;
    std::unique_ptr<TSymbolCoordList> SymbolCoords;
    std::unique_ptr<TTextCoordList> TextCoords;
    TCoordList* Coords = nullptr;
    switch (Job.List) {
        case TGridJob::TList::Fills:
        case TGridJob::TList::Outlines:
            // Outlines load through the area list as well, because their records are areas cut up
            // along the blocks; the wrap rectangle is that of the block being read.
            AreaCoords = std::make_unique<TWrappedAreaCoordList>(Measure, Accuracy);
            AreaCoords->SetWrapRect(Block.GridRect());
            Coords = AreaCoords.get();
            break;
        case TGridJob::TList::Lines:
            LineCoords = std::make_unique<TLinesCoordList>(Measure, Accuracy);
            Coords = LineCoords.get();
            break;
        case TGridJob::TList::Symbols:
            SymbolCoords = std::make_unique<TSymbolCoordList>(Measure, Accuracy);
            Coords = SymbolCoords.get();
            break;
        case TGridJob::TList::Texts:
            TextCoords = std::make_unique<TTextCoordList>(Measure, Accuracy);
            Coords = TextCoords.get();
            break;
    }

    // The label text is asked for in label walks alone; drawing walks receive an empty string.
    // Records are filtered by the visible rectangle, and the stop request is looked at before each
    // record.
    ReadGridRecords(Block, FTarget.VisibleRect(), FMapVersion, Labels, [this] { return FTarget.Aborted(); },
                    [&](int32_t Id, const std::string& LabelStr, TStream& Stream) {
            Coords->LoadFromGrid(Stream, Block.GridRect());
            const bool Candidate = Labels && PrepareLabel(Id, LabelStr);
            switch (Job.List) {
                case TGridJob::TList::Fills:
                    if (Labels) {
                        // The list is emptied for each record so that a candidate holds the points
                        // of one entity. A drawing walk skips this and lets the block's areas add
                        // up.
                        SetupList(*Areas, Delta);
                        Areas->WrapPoints(*AreaCoords, 0);
                        if (Candidate) AddAreaCandidate(Id, *Areas, 0);
                    } else {
                        Areas->WrapPoints(*AreaCoords, 0);
                    }
                    break;
                case TGridJob::TList::Outlines: Lines->ClipAreaPoints(*AreaCoords); break;
                case TGridJob::TList::Lines:
                    if (Labels) {
                        SetupList(*Lines, Delta);
                        Lines->ClipPoints(*LineCoords);
                        if (Candidate) AddLineCandidate(Id, *Lines, 0);
                    } else {
                        Lines->ClipPoints(*LineCoords);
                        // Long blocks are drawn in portions to keep the list bounded. Clear is
                        // enough here and no new set-up is made, as the loop goes on with the clip
                        // rectangles and scale set before it.
                        if (Lines->PointCount() > GridLinesFlushPoints) {
                            Display->DrawPolylines(FTarget.DrawContext(), Lines->Points(), Lines->Parts(),
                                                   Lines->PartCount(), FTarget.DrawPriority());
                            Lines->Clear();
                        }
                    }
                    break;
                case TGridJob::TList::Symbols: {
                    // In a label walk too the symbol list grows over the whole block, so From
                    // marks where this record's symbols begin.
                    const int32_t From = Symbols->PointCount();
                    const TDPoint* P = SymbolCoords->Points();
                    for (int32_t i = 0; i < SymbolCoords->PointCount(); ++i)
                        Symbols->ClipXY(P[i].X, P[i].Y, SymbolCoords->Angles()[i]);
                    if (Candidate) AddSymbolCandidates(Id, *Symbols, From, true, 0, 0, 0);
                    break;
                }
                case TGridJob::TList::Texts: Texts.ClipPoints(*TextCoords); break;
            }
        });

    bool Filled = false;
    if (!Labels) {
        // A stop keeps the gathered points off the canvas, but Filled is still worked out and the
        // block is still reported.
        const bool Go = !FTarget.Aborted();
        switch (Job.List) {
            case TGridJob::TList::Fills:
                Filled = Areas->PartCount() > 0;
                if (Filled && Go)
                    Display->DrawFills(FTarget.DrawContext(), Areas->Points(), Areas->Parts(), Areas->PartCount());
                break;
            case TGridJob::TList::Outlines:
            case TGridJob::TList::Lines:
                Filled = Lines->PartCount() > 0;
                if (Filled && Go)
                    Display->DrawPolylines(FTarget.DrawContext(), Lines->Points(), Lines->Parts(), Lines->PartCount(),
                                           FTarget.DrawPriority());
                break;
            case TGridJob::TList::Symbols:
                Filled = Symbols->PointCount() > 0;
                if (Filled && Go)
                    Display->DrawSymbols(FTarget.DrawContext(), Symbols->Points(), Symbols->Angles(),
                                         Symbols->PointCount());
                break;
            case TGridJob::TList::Texts: {
                Filled = Texts.PointCount() > 0;
                if (Filled && Go) {
                    TStringList Strings;
                    // Texts, points and angles are parallel lists; the strings have to be added in
                    // list order for each text to land at its own point.
                    for (const std::string& T : Texts.Text()) Strings.Add(T);
                    Display->DrawText(FTarget.DrawContext(), Texts.Points(), Texts.Angles(), Strings,
                                      Texts.PointCount(), false);
                }
                break;
            }
        }
    }
    // Filled stays false in a label walk, so collecting labels reports no drawn rectangle.
    if (Filled) ReportDrawn(Block.GridRect());
    // Ends the iteration over the remaining blocks.
    if (FTarget.Aborted()) Continue = false;
}

void TEntityDrawer::DrawGridFills(TGridBlock& Block, bool& Continue) { RunGridJob(Block, Continue, {TGridJob::TList::Fills}); }
void TEntityDrawer::DrawGridOutlines(TGridBlock& Block, bool& Continue) {
    RunGridJob(Block, Continue, {TGridJob::TList::Outlines});
}
void TEntityDrawer::DrawGridLines(TGridBlock& Block, bool& Continue) { RunGridJob(Block, Continue, {TGridJob::TList::Lines}); }
void TEntityDrawer::DrawGridSymbols(TGridBlock& Block, bool& Continue) {
    RunGridJob(Block, Continue, {TGridJob::TList::Symbols});
}
void TEntityDrawer::DrawGridTexts(TGridBlock& Block, bool& Continue) { RunGridJob(Block, Continue, {TGridJob::TList::Texts}); }
// The flag true marks a label walk: the fill list is used because an area candidate needs the
// wrapped area, not its outline.
void TEntityDrawer::CollectGridAreaLabels(TGridBlock& Block, bool& Continue) {
    RunGridJob(Block, Continue, {TGridJob::TList::Fills, true});
}
void TEntityDrawer::CollectGridLineLabels(TGridBlock& Block, bool& Continue) {
    RunGridJob(Block, Continue, {TGridJob::TList::Lines, true});
}
void TEntityDrawer::CollectGridSymbolLabels(TGridBlock& Block, bool& Continue) {
    RunGridJob(Block, Continue, {TGridJob::TList::Symbols, true});
}

// ---- choosing the routines of a display step ----

void TEntityDrawer::DrawDisplayStep(TStyleElementType Pass, TGridBlock* GridRoot, double MapVersion) {
    FMapVersion = MapVersion;
    TakeDisplay();
    TDisplay* Display = FTarget.DrawDisplay();
    // A view's draw begins at priority -5 in the image pass, or at -10 in the single pass, so this
    // clears the flags at the start of a draw and not in its later steps.
    if ((Pass == EntityPass::etImage || Pass == EntityPass::etUnknown) && FTarget.DrawPriority() < -4)
        FDisplay.FillLabelsCollected = FDisplay.PenLabelsCollected = FDisplay.SymbolLabelsCollected = false;
    if (!Display || !FStyle || !Display->Feature()) return;
    TCustomFeature* Feature = Display->Feature();
    if (Feature->RTree()) {
        // Leaves the element types that both the display and the feature allow.
        DrawRTreeStep(Pass, FDisplay.AllowedTypes * Feature->GetAllowedTypes());
    } else if (GridRoot) {
        DrawGridStep(Pass, Feature->GetFeatureType(), *GridRoot);
    }
}

// Chooses the tree walks for one pass at one priority. With etUnknown the branches below all run
// in turn, in the order pictures, fills, outlines, symbols, label collection. The collected flags
// decide between a plain routine and its labelling twin, so that each label is gathered once over
// the many steps of a draw.
void TEntityDrawer::DrawRTreeStep(TStyleElementType Pass, TFeatureTypes5 A) {
    TDrawTarget& T = FTarget;
    TDisplayDrawSettings& D = FDisplay;
    const int32_t P = T.DrawPriority();
    const bool Any = Pass == EntityPass::etUnknown;
    if (Pass == EntityPass::etPen || Any) {
        const double W = FStyle->GetWidth(EntityPass::etPen, TSizeType::stPixels, TDrawContextOf(&T));
        // Besides thinning, the width is kept on the target because DrawNodeWhole works out its
        // margins from it.
        T.SetLineWidth(W);
        T.SetDelta(PenDelta(W, T.Delta(), false));
    } else if (Pass == EntityPass::etSymbol || Pass == EntityPass::etFont) {
        // AddSymbolCandidates reads this size from the target to build the rectangles of the
        // symbols.
        T.SetSymbolWidth(
            int32_t(std::nearbyint(FStyle->GetWidth(EntityPass::etSymbol, TSizeType::stPixels, TDrawContextOf(&T)))));
        T.SetSymbolHeight(
            int32_t(std::nearbyint(FStyle->GetHeight(EntityPass::etSymbol, TSizeType::stPixels, TDrawContextOf(&T)))));
    } else if (Pass == EntityPass::etFill || Pass == EntityPass::etImage) {
        // Takes back a larger step that an earlier pen pass may have left, so fills keep their
        // detail.
        T.SetDelta(1);
    }
    const bool Points = A.Contains(TFeatureType5::ft5Points), Lines = A.Contains(TFeatureType5::ft5Lines),
               Areas = A.Contains(TFeatureType5::ft5Polygons), Raster = A.Contains(TFeatureType5::ft5Raster);
    const bool RasterAsAreas = D.ShowPolysForRaster && Raster;
    // Asked at -10, the priority at which a view without smart ordering draws, and not at P: it
    // decides whether labels are wanted at all, not whether the font belongs to this step.
    const bool FontVisible = FStyle->IsVisible(EntityPass::etFont, TDrawContextOf(&T), -10);
    TRTree& Tree = *T.DrawDisplay()->Feature()->RTree();
    // The draw takes messages between batches: the tree stays for the walks below even when
    // the user regenerates or deletes its query meanwhile.
    const TRTreeHold hold(Tree);
    auto Walk = [&](TNodeRoutine Routine) { Tree.Search(T.SearchRect, MakeMethod(this, Routine), nullptr); };
    // In the one pass of a view without smart ordering the fill routine waits for the outline
    // routine, and the two run as one that draws each entity whole (DrawNodeWhole), when the
    // style draws both.
    const bool Whole = Any && FStyle->IsVisible(EntityPass::etFill, TDrawContextOf(&T), P) &&
                       FStyle->IsVisible(EntityPass::etPen, TDrawContextOf(&T), P);
    TNodeRoutine PendingFill = nullptr;
    auto Search = [&](TNodeRoutine Routine) {
        // Pictures are kept out before JobOf is called, since they have no row in its table and
        // the lookup would throw.
        if (Whole && Routine != &TEntityDrawer::DrawNodePictures) {
            const TNodeJob& Job = JobOf(Routine);
            // The first fill routine is only remembered. If an outline routine comes next, the two
            // run as one walk; if something else comes, the fill is walked first, so the drawing
            // order stays as asked.
            if (Job.List == TNodeJob::TList::Fills && !PendingFill) {
                PendingFill = Routine;
                return;
            }
            if (PendingFill && Job.List == TNodeJob::TList::Outlines) {
                FWholeFill = &JobOf(PendingFill);
                FWholeOutline = &Job;
                PendingFill = nullptr;
                Walk(&TEntityDrawer::DrawNodeWhole);
                return;
            }
        }
        if (PendingFill) {
            Walk(PendingFill);
            PendingFill = nullptr;
        }
        Walk(Routine);
    };

    if ((Pass == EntityPass::etImage || Any) && Raster && !D.ShowPolysForRaster)
        Search(&TEntityDrawer::DrawNodePictures);
    if (Pass == EntityPass::etFill || Any) {
        if (Areas || RasterAsAreas) {
            // The labelling walk is chosen without testing whether the fill is visible at P,
            // unlike the plain one. Labels are thus gathered at the first fill step, and later
            // priorities find the flag set.
            if (!D.FillLabelsCollected && FontVisible) {
                Search(&TEntityDrawer::DrawNodeFillsLabels);
                D.FillLabelsCollected = true;
            } else if (FStyle->IsVisible(EntityPass::etFill, TDrawContextOf(&T), P)) {
                Search(&TEntityDrawer::DrawNodeFills);
            }
        }
    }
    if (Pass == EntityPass::etPen || Any) {
        if (Lines || Areas || RasterAsAreas) {
            // When tags are drawn with a visible symbol, the labels belong to the tag symbols of
            // the symbol branch, so the outlines here are drawn plain.
            if (!FontVisible || (D.DrawTags && FStyle->IsVisible(EntityPass::etSymbol, TDrawContextOf(&T), -10))) {
                // The narrower routines are used only when a single type is left; any mixture goes
                // to the routine that takes lines, areas and pictures together.
                if (A == TFeatureTypes5{TFeatureType5::ft5Lines})
                    Search(&TEntityDrawer::DrawNodeLines);
                else if (A == TFeatureTypes5{TFeatureType5::ft5Polygons})
                    Search(&TEntityDrawer::DrawNodeAreaOutlines);
                else
                    Search(&TEntityDrawer::DrawNodeOutlines);
            } else if (!Areas && !Raster) {
                // In a smart-ordered draw a line display reached at priority -5 collects its
                // labels there, and its steps from -4 to 5 then draw plain lines.
                if (D.PenLabelsCollected) {
                    Search(&TEntityDrawer::DrawNodeLines);
                } else {
                    Search(&TEntityDrawer::DrawNodeLinesLabels);
                    D.PenLabelsCollected = true;
                }
            } else if (D.FillLabelsCollected) {
                // The areas got their labels with the fills, so at most the lines still need
                // theirs.
                if (!D.PenLabelsCollected && Lines) {
                    Search(&TEntityDrawer::DrawNodeOutlinesLineLabels);
                    D.PenLabelsCollected = true;
                } else if (Lines && Areas) {
                    Search(&TEntityDrawer::DrawNodeOutlines);
                } else if (!Lines) {
                    Search(&TEntityDrawer::DrawNodeAreaOutlines);
                } else {
                    Search(&TEntityDrawer::DrawNodeLinesLabels);
                    D.PenLabelsCollected = true;
                }
            } else {
                if (D.PenLabelsCollected)
                    Search(&TEntityDrawer::DrawNodeOutlinesAreaLabels);
                else if (Lines && Areas)
                    Search(&TEntityDrawer::DrawNodeOutlinesLabels);
                else if (Lines)
                    Search(&TEntityDrawer::DrawNodeLinesLabels);
                else
                    Search(&TEntityDrawer::DrawNodeAreaOutlinesLabels);
                // Both flags are set whichever routine ran, so the outline steps at later
                // priorities do not offer the same labels again.
                D.FillLabelsCollected = D.PenLabelsCollected = true;
            }
        }
    }
    if (Pass == EntityPass::etSymbol || Any) {
        if (Points || Lines || Areas) {
            const bool FontHere = FStyle->IsVisible(EntityPass::etFont, TDrawContextOf(&T), P);
            if ((Lines || Areas) && D.DrawTags) {
                // With SymbolWithLabel the symbols are not drawn now. They are only offered with
                // their labels, and the view drawer paints each symbol whose label found a place.
                if (FontHere)
                    Search(D.SymbolWithLabel ? &TEntityDrawer::CollectNodeTagSymbolLabels
                                             : &TEntityDrawer::DrawNodeTagSymbolsLabels);
                else
                    Search(&TEntityDrawer::DrawNodeTagSymbols);
                // Labels at the tags stand for areas, lines and points alike, so with all three
                // flags set the label collection below adds nothing.
                D.FillLabelsCollected = D.PenLabelsCollected = D.SymbolLabelsCollected = true;
            } else if (Points) {
                if (FontHere) {
                    Search(D.SymbolWithLabel ? &TEntityDrawer::CollectNodeSymbolLabels
                                             : &TEntityDrawer::DrawNodeSymbolsLabels);
                    D.SymbolLabelsCollected = true;
                } else {
                    Search(&TEntityDrawer::DrawNodeSymbols);
                }
            }
        }
    }
    if (Pass == EntityPass::etFont || Any) {
        const bool PenVisible = FStyle->IsVisible(EntityPass::etPen, TDrawContextOf(&T), -10);
        // Collects labels for geometry that no other branch walks, because the style shows neither
        // its pen nor its fill or symbol. The flags need no update here: in smart ordering the
        // font pass visits a display at priority 0 alone.
        if (Areas && !D.FillLabelsCollected && !PenVisible &&
            !FStyle->IsVisible(EntityPass::etFill, TDrawContextOf(&T), -10))
            Search(&TEntityDrawer::CollectNodeAreaLabels);
        if (Lines && !D.PenLabelsCollected && !PenVisible) Search(&TEntityDrawer::CollectNodeLineLabels);
        if (Points && !D.SymbolLabelsCollected && !FStyle->IsVisible(EntityPass::etSymbol, TDrawContextOf(&T), -10))
            Search(&TEntityDrawer::CollectNodeSymbolLabels);
    }
    // No outline routine followed the fill, so it is walked by itself; without this line the fill
    // would be lost.
    if (PendingFill) Walk(PendingFill);
}

void TEntityDrawer::DrawGridStep(TStyleElementType Pass, TFeatureType Kind, TGridBlock& Root) {
    TDrawTarget& T = FTarget;
    using TRoutine = void (TEntityDrawer::*)(TGridBlock&, bool&);
    // Stays null when the pass has nothing to do for this kind of feature, and then no block is
    // read.
    TRoutine Routine = nullptr;
    switch (Kind) {
        case TFeatureType::ftArea:
        case TFeatureType::ftLines:
            // The grid variant takes the full pen width, not half, so the same pen thins more here
            // than in the R-tree case.
            T.SetDelta(PenDelta(FStyle->GetWidth(EntityPass::etPen, TSizeType::stPixels, TDrawContextOf(&T)), T.Delta(),
                                true));
            if (Kind == TFeatureType::ftArea)
                Routine = Pass == EntityPass::etFill  ? &TEntityDrawer::DrawGridFills
                          : Pass == EntityPass::etPen ? &TEntityDrawer::DrawGridOutlines
                          : Pass == EntityPass::etFont ? &TEntityDrawer::CollectGridAreaLabels
                                                  : nullptr;
            else
                Routine = Pass == EntityPass::etPen    ? &TEntityDrawer::DrawGridLines
                          : Pass == EntityPass::etFont ? &TEntityDrawer::CollectGridLineLabels
                                                  : nullptr;
            break;
        case TFeatureType::ftText:
            // Stored texts have their own position and angle, so they are drawn directly and do
            // not take part in label placement.
            if (Pass == EntityPass::etFont) Routine = &TEntityDrawer::DrawGridTexts;
            break;
        case TFeatureType::ftSymbol:
            // Leaves before the style is asked for symbol sizes that other passes would not use.
            if (Pass != EntityPass::etSymbol && Pass != EntityPass::etFont) break;
            T.SetSymbolWidth(int32_t(
                std::nearbyint(FStyle->GetWidth(EntityPass::etSymbol, TSizeType::stPixels, TDrawContextOf(&T)))));
            T.SetSymbolHeight(int32_t(
                std::nearbyint(FStyle->GetHeight(EntityPass::etSymbol, TSizeType::stPixels, TDrawContextOf(&T)))));
            // The font pass collects the labels and the symbol pass draws the symbols, unless they
            // are to appear with their labels; then the symbol pass leaves them to the label
            // drawing.
            if (Pass == EntityPass::etFont)
                Routine = &TEntityDrawer::CollectGridSymbolLabels;
            else if (!FDisplay.SymbolWithLabel)
                Routine = &TEntityDrawer::DrawGridSymbols;
            break;
        case TFeatureType::ftPicture:
            if (Pass == EntityPass::etImage) Routine = &TEntityDrawer::DrawGridPictures;
            break;
        default: break;
    }
    if (!Routine) return;
    // The iteration takes DrawRect, which a clip rectangle may have narrowed, to choose the
    // blocks, while the records inside a block are tested against the whole visible rectangle.
    Root.IterateStreams(T.DrawRect(), [&](TGridBlock& Block, bool& Continue) { (this->*Routine)(Block, Continue); });
}

}  // namespace tarvik
