#include "drawing/SelectionDrawing.h"

#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "geometry/AreaCoordList.h"
#include "geometry/DevicePointList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PictureCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "geometry/WrappedAreaPointList.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Style.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tarvik {

namespace {

// The inverting fallback fill: four pixels of every 8 x 8 cell, (0, 0), (1, 1), (5, 4) and
// (4, 5), exclusive-ored with red 0, green 255, blue 255; the rest stays as it is.
constexpr TColor FallbackPatternColor = 0xFFFF00;
constexpr uint8_t FallbackPattern[8] = {0x80, 0x40, 0x00, 0x00, 0x04, 0x08, 0x00, 0x00};
// Diameter of the fallback circle at a point.
constexpr int32_t FallbackPointRadius = 3;

// Map rectangles that meet, edges touching included.
bool BoundsMeet(const TDRect& A, const TDRect& B) {
    return A.Left <= B.Right && A.Right >= B.Left && A.Top <= B.Bottom && A.Bottom >= B.Top;
}

// The target's canvas is the given one while the styles draw.
class TCanvasSwap {
public:
    TCanvasSwap(TDrawTarget& Target, TCanvas& Canvas) : FTarget(Target), FSaved(Target.Canvas()) {
        Target.SetCanvas(&Canvas);
    }
    ~TCanvasSwap() { FTarget.SetCanvas(FSaved); }
    TCanvasSwap(const TCanvasSwap&) = delete;
    TCanvasSwap& operator=(const TCanvasSwap&) = delete;

private:
    TDrawTarget& FTarget;
    TCanvas* FSaved;
};

// While a set's entities are loaded one after another, one read of each database stays open
// (a statement left standing on its single row), so that a load does not take and drop the
// file's lock and check the file each time.
class TSelectionReadSnapshot {
public:
    explicit TSelectionReadSnapshot(TEntities& Entities) {
        for (TTarvikSQLite* Db : Entities.Databases()) {
            FReads.push_back(Db->GetCursor("SELECT count(*) FROM sqlite_master"));
            FReads.back()->Fetch();
        }
    }

private:
    std::vector<std::unique_ptr<TSQLCursor>> FReads;
};

}  // namespace

TSelectionDrawer::TSelectionDrawer(TDrawTarget& Target, TCanvas& Canvas, TNewStyle* SelectStyle,
                                   TNewStyle* HighlightStyle)
    : FTarget(Target), FCanvas(Canvas), FSelectStyle(SelectStyle), FHighlightStyle(HighlightStyle) {}

void TSelectionDrawer::SetupLists() {
    const TRect Area{FTarget.PiXOffset(), FTarget.PiYOffset(), FTarget.PiXOffset() + FTarget.PiWidth(),
                     FTarget.PiYOffset() + FTarget.PiHeight()};
    const int32_t MinDelta = std::max(FTarget.Delta(), 1);
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    Areas.Clear();
    Areas.SetWrapPointRect(Area);
    Areas.SetWrapCoordRect(FTarget.VisibleRect());
    Areas.SetXScaleFactor(FTarget.XScaleFactor());
    Areas.SetYScaleFactor(FTarget.YScaleFactor());
    Areas.SetMinDelta(MinDelta);
    TClippedPointList* Clipped[] = {&FTarget.ClippedLinesPointList(), &FTarget.ClippedSymbolPointList()};
    for (TClippedPointList* List : Clipped) {
        List->Clear();
        List->SetClipPointRect(Area);
        List->SetClipCoordRect(FTarget.VisibleRect());
        List->SetXScaleFactor(FTarget.XScaleFactor());
        List->SetYScaleFactor(FTarget.YScaleFactor());
        List->SetMinDelta(MinDelta);
    }
}

void TSelectionDrawer::ClearLists() {
    FTarget.WrappedAreaPointList().Clear();
    FTarget.ClippedLinesPointList().Clear();
    FTarget.ClippedSymbolPointList().Clear();
}

bool TSelectionDrawer::Stopped() const { return FTarget.Aborted(); }

bool TSelectionDrawer::AddEntity(TEntity& Entity, bool Outlines) {
    if (!BoundsMeet(Entity.GetBoundsRect(), FTarget.VisibleRect())) return false;
    TCoordList* List = Entity.PointList();
    if (!List) return false;
    if (auto* Picture = dynamic_cast<TPictureCoordList*>(List)) {
        // The frame rings are stored closed, so clipped as lines they are drawn closed.
        FTarget.ClippedLinesPointList().ClipPoints(*Picture);
    } else if (auto* Area = dynamic_cast<TAreaCoordList*>(List)) {
        FTarget.WrappedAreaPointList().WrapPoints(*Area, 0);
        if (Outlines) FTarget.ClippedLinesPointList().ClipPoints(*Area);
    } else if (auto* Lines = dynamic_cast<TLinesCoordList*>(List)) {
        FTarget.ClippedLinesPointList().ClipPoints(*Lines);
    } else {
        // Symbols and texts: every point with its own angle, drawn in one call.
        auto* Symbols = dynamic_cast<TSymbolCoordList*>(List);
        TClippedSymbolPointList& Points = FTarget.ClippedSymbolPointList();
        const TDPoint* P = List->Points();
        for (int32_t i = 0, n = List->PointCount(); i < n; ++i) {
            const float Angle = Symbols && i < Symbols->AngleCount() ? Symbols->Angles()[i] : 0.0f;
            Points.ClipXY(P[i].X, P[i].Y, Angle);
        }
    }
    return true;
}

void TSelectionDrawer::AddWKB(const TWKBFeature& WKB, int32_t Node) {
    if (!BoundsMeet(WKB.BoundsRect(), FTarget.VisibleRect())) return;
    const bool PointRecord = WKB.FeatureType == int32_t(TFeatureType5::ft5Points);
    TClippedSymbolPointList& Points = FTarget.ClippedSymbolPointList();
    if (WKB.FeatureType == int32_t(TFeatureType5::ft5Polygons))
        FTarget.WrappedAreaPointList().WrapPoints(WKB);
    else if (!PointRecord)
        FTarget.ClippedLinesPointList().ClipPoints(WKB);
    else
        for (int32_t i = 0, n = std::min<int32_t>(WKB.CoordinateCount, int32_t(WKB.Coordinates.size())); i < n; ++i)
            Points.ClipXY(WKB.Coordinates[size_t(i)].X, WKB.Coordinates[size_t(i)].Y, 0.0f);
    // The vertex being edited.
    if (!PointRecord && Node >= 0 && Node < int32_t(WKB.Coordinates.size()) && Node < WKB.CoordinateCount)
        Points.ClipXY(WKB.Coordinates[size_t(Node)].X, WKB.Coordinates[size_t(Node)].Y, 0.0f);
}

void TSelectionDrawer::Flush(TKind Kind, TNewStyle* Style) {
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    TClippedLinesPointList& Lines = FTarget.ClippedLinesPointList();
    TClippedSymbolPointList& Points = FTarget.ClippedSymbolPointList();
    if (Style) {
        TCanvasSwap Swap(FTarget, FCanvas);
        const TDrawContext Context = FTarget.DrawContext();
        switch (Kind) {
            case TKind::Area:
                if (Areas.PartCount() > 0) Style->DrawPolygons(Context, Areas.Points(), Areas.Parts(), Areas.PartCount());
                break;
            case TKind::Line:
                if (Lines.PartCount() > 0)
                    Style->DrawPolylines(Context, Lines.Points(), Lines.Parts(), Lines.PartCount(), 0);
                break;
            case TKind::Point:
                if (Points.PointCount() > 0)
                    Style->DrawSymbols(Context, Points.Points(), Points.Angles(), Points.PointCount());
                break;
        }
    } else {
        TCanvas& C = FCanvas;
        switch (Kind) {
            case TKind::Area:
                if (Areas.PartCount() > 0) {
                    const TCanvasBrush SavedBrush = C.Brush;
                    const TPenMode SavedMode = C.Pen.Mode;
                    const TPenStyle SavedStyle = C.Pen.Style;
                    const TColor SavedBkColor = C.BkColor;
                    C.Brush.Style = bsPattern;
                    C.Brush.Color = FallbackPatternColor;
                    std::copy(std::begin(FallbackPattern), std::end(FallbackPattern), C.Brush.Pattern);
                    C.Pen.Style = psClear;
                    C.Pen.Mode = pmXor;
                    C.BkMode = bkTransparent;
                    C.PolyPolygon(Areas.Points(), Areas.Parts(), Areas.PartCount());
                    C.Brush = SavedBrush;
                    C.Pen.Mode = SavedMode;
                    C.Pen.Style = SavedStyle;
                    C.BkMode = bkOpaque;
                    C.BkColor = SavedBkColor;
                }
                break;
            case TKind::Line:
                if (Lines.PartCount() > 0) C.PolyPolyline(Lines.Points(), Lines.Parts(), Lines.PartCount());
                break;
            case TKind::Point:
                for (int32_t i = 0; i < Points.PointCount(); ++i) {
                    const TPoint& P = Points.Points()[i];
                    C.Ellipse(TRect{P.X - FallbackPointRadius, P.Y - FallbackPointRadius, P.X + FallbackPointRadius,
                                    P.Y + FallbackPointRadius});
                }
                break;
        }
    }
    switch (Kind) {
        case TKind::Area: Areas.Clear(); break;
        case TKind::Line: Lines.Clear(); break;
        case TKind::Point: Points.Clear(); break;
    }
}

void TSelectionDrawer::DrawLists(TNewStyle* Style) {
    Flush(TKind::Area, Style);
    Flush(TKind::Line, Style);
    Flush(TKind::Point, Style);
}

void TSelectionDrawer::DrawEntity(TEntity* Entity) {
    SetupLists();
    TScopeGuard Empty([this] { ClearLists(); });
    if (Entity) AddEntity(*Entity, false);
    DrawLists(FHighlightStyle);
}

void TSelectionDrawer::DrawWKB(const TWKBFeature* WKB, int32_t Node) {
    SetupLists();
    TScopeGuard Empty([this] { ClearLists(); });
    if (WKB) AddWKB(*WKB, Node);
    DrawLists(FHighlightStyle);
}

void TSelectionDrawer::Pass(TEntities* Entities, TEntity* Skip, TEntity* Only, TNewStyle* Style) {
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    TClippedLinesPointList& Lines = FTarget.ClippedLinesPointList();
    TClippedSymbolPointList& Points = FTarget.ClippedSymbolPointList();
    const auto EarlyBatch = [&](TKind Kind) {
        FTarget.SetDraft(true);
        Flush(Kind, Style);
        if (FTarget.ProcessMessages()) FTarget.YieldToMessages();
    };
    const auto Take = [&](TEntity& E) {
        AddEntity(E, true);
        if (Areas.PointCount() > BatchPoints) EarlyBatch(TKind::Area);
        if (Lines.PointCount() > BatchPoints) EarlyBatch(TKind::Line);
        if (Points.PointCount() > BatchPoints) EarlyBatch(TKind::Point);
    };
    if (Only) {
        if (!Stopped()) Take(*Only);
    } else {
        TSelectionReadSnapshot Snapshot(*Entities);
        for (TEntity* E = Stopped() ? nullptr : Entities->First(); E; E = Stopped() ? nullptr : Entities->Next()) {
            TScopeGuard Release([E] { E->Free(); });
            if (Skip && E->GetId() == Skip->GetId() && E->Feature() == Skip->Feature()) continue;
            Take(*E);
        }
    }
    if (Stopped()) return;
    if (Areas.PointCount() + Lines.PointCount() + Points.PointCount() > DraftPoints) FTarget.SetDraft(true);
    DrawLists(Style);
}

void TSelectionDrawer::DrawEntities(TEntities& Entities, TEntity* Highlight) {
    const TPenStyle SavedPenStyle = FCanvas.Pen.Style;
    const TColor SavedBkColor = FCanvas.BkColor;
    const bool SavedDraft = FTarget.Draft();
    SetupLists();
    TScopeGuard Restore([&] {
        ClearLists();
        FTarget.SetDraft(SavedDraft);
        FCanvas.Pen.Style = SavedPenStyle;
        FCanvas.BkColor = SavedBkColor;
    });
    if (!Highlight && Entities.Count() == 1) {
        // A selection of one is the feature the user points at.
        if (TEntity* E = Entities.First()) {
            TScopeGuard Release([E] { E->Free(); });
            Pass(nullptr, nullptr, E, FHighlightStyle);
        }
        return;
    }
    Pass(&Entities, Highlight, nullptr, FSelectStyle);
    if (Highlight && !Stopped()) {
        SetupLists();
        Pass(nullptr, nullptr, Highlight, FHighlightStyle);
    }
}

// ---- the draw target's entry points ----

namespace {

// While a selection is walked, a stop request (or a change of the target's own selections in a
// message taken between batches) ends the walk; the request does not outlive it.
class TSelectionDrawBracket {
public:
    explicit TSelectionDrawBracket(TDrawTarget& Target) : FTarget(Target) { FTarget.BeginSelectionDraw(); }
    ~TSelectionDrawBracket() { FTarget.EndSelectionDraw(); }
    TSelectionDrawBracket(const TSelectionDrawBracket&) = delete;
    TSelectionDrawBracket& operator=(const TSelectionDrawBracket&) = delete;

private:
    TDrawTarget& FTarget;
};

}  // namespace

void TDrawTarget::DrawEntity(TCanvas& Canvas, TEntity* Entity) {
    TSelectionDrawer(*this, Canvas, nullptr, FProject ? FProject->HighlightStyle() : nullptr).DrawEntity(Entity);
}

void TDrawTarget::DrawWKB(TCanvas& Canvas, const TWKBFeature* WKB, int32_t Node) {
    TSelectionDrawer(*this, Canvas, nullptr, FProject ? FProject->HighlightStyle() : nullptr).DrawWKB(WKB, Node);
}

void TDrawTarget::DrawEntities(TCanvas& Canvas, TEntities& Entities, TEntity* Highlight) {
    TSelectionDrawBracket Bracket(*this);
    TNewStyle* Select = FProject ? FProject->SelectStyle() : nullptr;
    TNewStyle* Highlighted = FProject ? FProject->HighlightStyle() : nullptr;
    TSelectionDrawer(*this, Canvas, Select, Highlighted).DrawEntities(Entities, Highlight);
}

void TDrawTarget::DrawSelection(TCanvas& Canvas, TSelections& Selection) {
    TSelection* Highlighted = Selection.Highlighted();
    DrawEntities(Canvas, Selection.Entities(), Highlighted ? Highlighted->Entity() : nullptr);
}

void TDrawTarget::BeginSelectionDraw() { ++FSelectionDraws; }

void TDrawTarget::EndSelectionDraw() {
    if (--FSelectionDraws == 0 && !FDrawing) FStopDraw = false;
}

}  // namespace tarvik
