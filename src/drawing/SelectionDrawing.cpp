/*
 * Paints selected, highlighted and edited shapes onto a canvas the caller gives, using the draw
 * target's view and scale. Shapes come from loaded entities, spatial index records or a WKB
 * feature; each is clipped or wrapped into the target's area, line or point list, and Flush paints
 * a list with a style, or with plain canvas calls when there is none, then empties it. The lists
 * belong to the target, so SetupLists must run before anything is added and scope guards empty
 * them on the way out. Large selections are painted in batches with messages handled in between,
 * so the walk keeps testing for a stop.
 */
#include "drawing/SelectionDrawing.h"

#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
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
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "symbology/Fill.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"

#include <algorithm>
#include <cstddef>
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
    // FSaved takes the old canvas before the body replaces it; the destructor puts it back even
    // when a style throws while drawing.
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
            // The count gives one row whatever the schema holds, so Fetch has a row to stand on.
            // SQLite keeps the read open while a statement is stepped but not finished or reset;
            // it ends when the cursors go with this object.
            FReads.push_back(Db->GetCursor("SELECT count(*) FROM sqlite_master"));
            FReads.back()->Fetch();
        }
    }

private:
    std::vector<std::unique_ptr<TSQLCursor>> FReads;
};

// The selected ids of one class, asked once per index record in the visible rectangle: a bit
// per id over their range when they lie close enough together, else a sorted copy.
class TSelectedIds {
public:
    explicit TSelectedIds(THugeInt64List& Ids) {
        const int32_t n = Ids.Count();
        if (n == 0) return;
        // The ids must be in ascending order: the first and last are taken as the range, and the
        // binary search needs the same order. An empty list keeps FMin 1 and FMax 0, a range that
        // holds no id.
        FMin = Ids.Get(0);
        FMax = Ids.Get(n - 1);
        const uint64_t Range = uint64_t(FMax - FMin) + 1;
        // The limit keeps the bit table to at most n + 64 words. Ids 5 and 70 give a range of 66,
        // under 2 * 64 + 4096 = 4224, so two words are taken and id 70 becomes k = 65, bit 1 of
        // word 1. Ids 1 and 1000000 are over the limit and go into the sorted copy.
        if (Range <= uint64_t(n) * 64 + 4096) {
            FBits.assign(size_t((Range + 63) / 64), 0);
            for (int32_t i = 0; i < n; ++i) {
                const uint64_t k = uint64_t(Ids.Get(i) - FMin);
                FBits[size_t(k / 64)] |= uint64_t(1) << (k % 64);
            }
        } else {
            FSorted.reserve(size_t(n));
            for (int32_t i = 0; i < n; ++i) FSorted.push_back(Ids.Get(i));
        }
    }
    bool Contains(int64_t Id) const {
        if (Id < FMin || Id > FMax) return false;
        if (!FBits.empty()) {
            const uint64_t k = uint64_t(Id - FMin);
            return (FBits[size_t(k / 64)] >> (k % 64)) & 1;
        }
        return std::binary_search(FSorted.begin(), FSorted.end(), Id);
    }

private:
    int64_t FMin = 1, FMax = 0;
    std::vector<uint64_t> FBits;
    std::vector<int64_t> FSorted;
};

// The leaf routine of the index walk: every record of a leaf that is selected, not skipped and
// meets the visible rectangle goes to Record. Messages taken between batches may change the
// index file: the walk ends when its mapping moved (the leaf's memory went with it).
template <typename TRecord>
struct TSelectedLeafWalk {
    const TSelectedIds& Ids;
    const TI64Rect& Search;
    int64_t SkipId;
    const TRecord& Record;
    const TDrawTarget& Target;
    const TPageFile& File;
    void Leaf(TRNode* Node, bool& Stop, void*) {
        // Taken before the first record, so that a mapping moved during a Record call shows in the
        // comparison after it.
        const uint64_t Generation = File.MapGeneration();
        if (Stop) return;
        for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
            // A record is read in steps: one that is not selected costs only its id, one outside
            // the view only its bounds as well. The point data are read later, in AddRecord.
            e->ReadId();
            if (e->Id == SkipId || !Ids.Contains(e->Id)) continue;
            e->ReadBounds();
            const TI64Rect Box = e->BoundBox();
            if (Box.Left > Search.Right || Box.Right < Search.Left || Box.Top > Search.Bottom || Box.Bottom < Search.Top)
                continue;
            Record(*e);
            // Not a step further once the leaf's memory may be gone.
            if (Target.Aborted() || File.MapGeneration() != Generation) {
                Stop = true;
                return;
            }
        }
    }
};

}  // namespace

TSelectionDrawer::TSelectionDrawer(TDrawTarget& Target, TCanvas& Canvas, TNewStyle* SelectStyle,
                                   TNewStyle* HighlightStyle)
    : FTarget(Target), FCanvas(Canvas), FSelectStyle(SelectStyle), FHighlightStyle(HighlightStyle) {}

// Readies the three lists for the current view. An offset of (10, 20) and a size of 800 x 600 give
// a device rectangle from (10, 20) to (810, 620). FAreaGroups holds part numbers of the area list,
// so the two must be emptied together, here and wherever that list is cleared.
void TSelectionDrawer::SetupLists() {
    const TRect Area{FTarget.PiXOffset(), FTarget.PiYOffset(), FTarget.PiXOffset() + FTarget.PiWidth(),
                     FTarget.PiYOffset() + FTarget.PiHeight()};
    const int32_t MinDelta = std::max(FTarget.Delta(), 1);
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    Areas.Clear();
    FAreaGroups.clear();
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
    FAreaGroups.clear();
    FTarget.WrappedAreaPointList().Clear();
    FTarget.ClippedLinesPointList().Clear();
    FTarget.ClippedSymbolPointList().Clear();
}

bool TSelectionDrawer::Stopped() const { return FTarget.Aborted(); }

// Sorts one entity into the lists by the type of its coordinate list. False means nothing was
// added, because its bounds miss the view or it has no coordinates. True means only that it was
// handed over; clipping may still leave nothing of it. With Outlines set, the rings of an area go
// into the line list too.
bool TSelectionDrawer::AddEntity(TEntity& Entity, bool Outlines) {
    if (!BoundsMeet(Entity.GetBoundsRect(), FTarget.VisibleRect())) return false;
    TCoordList* List = Entity.PointList();
    if (!List) return false;
    if (auto* Picture = dynamic_cast<TPictureCoordList*>(List)) {
        // The frame rings are stored closed, so clipped as lines they are drawn closed.
        FTarget.ClippedLinesPointList().ClipPoints(*Picture);
    } else if (auto* Area = dynamic_cast<TAreaCoordList*>(List)) {
        // The part count before wrapping is the number of this entity's first part, by which
        // DrawAreas later tells entities apart; it has to be noted before WrapPoints adds the
        // parts.
        FAreaGroups.push_back(FTarget.WrappedAreaPointList().PartCount());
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
            // A point without a stored angle, or from a list that is not a symbol list, is drawn
            // unturned.
            const float Angle = Symbols && i < Symbols->AngleCount() ? Symbols->Angles()[i] : 0.0f;
            Points.ClipXY(P[i].X, P[i].Y, Angle);
        }
    }
    return true;
}

// No group start is noted here, so DrawAreas passes all parts of a polygon record in one call.
// Indexes are held below both CoordinateCount and the vector's size, as the two may differ. A
// negative Node marks no vertex; a valid one on a line or polygon adds a point, which is painted
// last and so lies on top.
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

// Paints one list and empties it. The emptying matters twice: gathering goes on after an early
// batch, and the fallback fill is an exclusive-or, so painting an area again would bring the old
// pixels back. Gathering resumes without SetupLists, so Clear has to leave the clip settings in
// place.
void TSelectionDrawer::Flush(TKind Kind, TNewStyle* Style) {
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    TClippedLinesPointList& Lines = FTarget.ClippedLinesPointList();
    TClippedSymbolPointList& Points = FTarget.ClippedSymbolPointList();
    if (Style) {
        // Swapped before the context is made, so the target already names FCanvas by then; the
        // swap lasts through DrawAreas too.
        TCanvasSwap Swap(FTarget, FCanvas);
        const TDrawContext Context = FTarget.DrawContext();
        switch (Kind) {
            case TKind::Area:
                if (Areas.PartCount() > 0) DrawAreas(*Style);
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
                    // The pen draws no outline here, yet its mode is set because it decides how
                    // the brush pattern is combined with the pixels.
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
                    // The box reaches 3 units to each side: a point at (10, 10) gets a circle
                    // inside (7, 7) to (13, 13).
                    C.Ellipse(TRect{P.X - FallbackPointRadius, P.Y - FallbackPointRadius, P.X + FallbackPointRadius,
                                    P.Y + FallbackPointRadius});
                }
                break;
        }
    }
    switch (Kind) {
        case TKind::Area:
            Areas.Clear();
            FAreaGroups.clear();
            break;
        case TKind::Line: Lines.Clear(); break;
        case TKind::Point: Points.Clear(); break;
    }
}

// Each visible element goes over all the areas before the next element starts, so the style's
// stacking order holds across entities. Solid and transparent fills get one entity per call, which
// keeps the rings of different entities out of the same polygon call; the other elements take all
// parts at once.
void TSelectionDrawer::DrawAreas(TNewStyle& Style) {
    const TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    const TDrawContext Context = FTarget.DrawContext();
    const TPoint* Points = Areas.Points();
    const int32_t* Parts = Areas.Parts();
    const int32_t PartCount = Areas.PartCount();
    for (TStyleElement* e : Style.Elements()) {
        if (!e->IsVisible(&Context)) continue;
        const auto* Fill = dynamic_cast<const TFill*>(e);
        const bool ByEntity = Fill && FAreaGroups.size() > 1 &&
                              (Fill->FillType() == TFillType::ftSolid || Fill->FillType() == TFillType::ftTransparent);
        if (!ByEntity) {
            e->DrawPolygons(Context, Points, Parts, PartCount);
            continue;
        }
        const TPoint* At = Points;
        int32_t Part = 0;
        for (size_t g = 0; g < FAreaGroups.size(); ++g) {
            const int32_t From = FAreaGroups[g];
            const int32_t To = g + 1 < FAreaGroups.size() ? FAreaGroups[g + 1] : PartCount;
            // An entity that wrapping left without parts has the same start as the next one and is
            // passed over.
            if (To <= From) continue;
            // Parts holds point counts, so At moves on by the counts of the parts before this
            // group. With parts of 4, 5 and 3 points and groups starting at 0 and 2, the second
            // group begins 9 points in and has one part. Part and At carry over between groups,
            // which works because the starts never decrease.
            for (; Part < From; ++Part) At += Parts[Part];
            e->DrawPolygons(Context, At, Parts + From, To - From);
        }
    }
}

// Later lists cover earlier ones, so points end up above lines and lines above areas. This holds
// within one batch only, since an early batch paints its list at once.
void TSelectionDrawer::DrawLists(TNewStyle* Style) {
    Flush(TKind::Area, Style);
    Flush(TKind::Line, Style);
    Flush(TKind::Point, Style);
}

// A null entity leaves the lists empty and nothing is painted. Unlike in Pass, an area is not
// added to the line list here.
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

// Notes what was taken into the lists, not what reached the canvas: after a stop, the last entries
// may never have been painted.
void TSelectionDrawer::NoteDrawn(const TGeoFeature* Feature, int64_t Id) {
    if (FKeepDrawn) FDrawn.emplace_back(Feature, Id);
}

// Whether a class is read by walking its index instead of loading entities by id. A class lacking
// the index or its database is loaded by id even under Always.
bool TSelectionDrawer::ReadFromIndex(TEntities& Entities, int32_t Index) const {
    if (FIndexUse == TIndexUse::Never) return false;
    TGeoFeature* Class = Entities.GetFeatures(Index);
    if (!Class || !Class->TarvikClass() || !Class->RTree() || !Class->ProjectDatabase()) return false;
    if (FIndexUse == TIndexUse::Always) return true;
    // A record of the index walk costs a small fraction of an entity loaded by id; a few
    // selected among many are loaded by id.
    constexpr int64_t RecordsPerLoad = 64;
    // With 10 selected the index may hold up to 640 records; a tree of 1000 is therefore not
    // walked, while 100 selected allow 6400 and it is. The count is widened before the
    // multiplication so that it cannot overflow 32 bits.
    return int64_t(Entities.GetFeatureCounts(Index)) * RecordsPerLoad >= int64_t(Class->RTree()->EntityCount());
}

namespace {

// A record of kind 1 stands for a line when each of its parts has two points or more; a
// symbol of several points is kept as parts of one point each.
bool LineRecord(const TREntity& Record) {
    const int32_t Count = std::min<int64_t>(Record.CoordCount, int64_t(Record.Deltas.size()));
    int32_t PartPoints = 0;
    for (int32_t i = 0; i < Count; ++i) {
        ++PartPoints;
        // Bit 0 of a point's flags ends a part, and the last point ends one without it. Five
        // points with the bit on the second give parts of 2 and 3, a line; with the bit on the
        // first, the part of one point makes the answer false.
        if ((Record.Deltas[size_t(i)].Flags & 1) || i == Count - 1) {
            if (PartPoints < 2) return false;
            PartPoints = 0;
        }
    }
    return Count >= 2;
}

}  // namespace

// Puts a record into the lists without loading its entity. Each refusal comes before anything is
// added, so the caller can load the entity instead without drawing it twice. Areas go into the
// area and the line list, as AddEntity does with Outlines set.
bool TSelectionDrawer::AddRecord(TREntity& Record, double Accuracy) {
    Record.ReadData();
    switch (Record.FeatureType()) {
        case 2:
            FAreaGroups.push_back(FTarget.WrappedAreaPointList().PartCount());
            FTarget.WrappedAreaPointList().WrapPoints(Record, Accuracy);
            FTarget.ClippedLinesPointList().ClipPoints(Record, Accuracy);
            return true;
        case 1:
            if (!LineRecord(Record)) return false;
            FTarget.ClippedLinesPointList().ClipPoints(Record, Accuracy);
            return true;
        case 0:
            // One unturned point; a turned symbol keeps its exact stored angle.
            if (Record.CoordCount > 1 || Record.FOrientation != 0) return false;
            FTarget.ClippedSymbolPointList().ClipPoints(Record, Accuracy);
            return true;
        default:
            // Pictures: their frames are drawn as the entity gives them.
            return false;
    }
}

// Walks one class's index and adds what can be drawn from the records alone; ids of the others are
// collected in Rest for Pass to load after the walk. Taken may paint a batch and handle messages
// in the middle of a leaf, which is why the leaf routine checks the mapping after each record.
template <typename TTaken>
void TSelectionDrawer::PassIndexed(TEntities& Entities, int32_t Index, TEntity* Skip, std::vector<int64_t>& Rest,
                                   const TTaken& Taken) {
    TGeoFeature* Class = Entities.GetFeatures(Index);
    const TSelectedIds Ids(Entities.GetIds(Index));
    const double Accuracy = Class->IndexAccuracy();
    // One grid unit wider than the rounded rectangle; the exact test is made in map units.
    TI64Rect Search = DRectToI64Rect(FTarget.VisibleRect(), Accuracy);
    Search = TI64Rect(Search.Left - 1, Search.Top - 1, Search.Right + 1, Search.Bottom + 1);
    // An id counts only together with its class, so the entity to skip matters just in the walk of
    // its own class.
    const int64_t SkipId = Skip && Skip->Feature() == Class ? Skip->GetId() : 0;
    const TDRect Visible = FTarget.VisibleRect();
    const auto Record = [&](TREntity& e) {
        if (!BoundsMeet(I64RectToDRect(e.BoundBox(), Accuracy), Visible)) return;
        if (!AddRecord(e, Accuracy)) {
            Rest.push_back(e.Id);
            return;
        }
        NoteDrawn(Class, e.Id);
        Taken();
    };
    TRTree& Tree = *Class->RTree();
    TSelectedLeafWalk<decltype(Record)> Walk{Ids, Search, SkipId, Record, FTarget, *Tree.PageFile()};
    Tree.Search(Search, MakeMethod(&Walk, &TSelectedLeafWalk<decltype(Record)>::Leaf), nullptr);
}

// Gathers and paints either the single entity Only, in which case Entities may be null, or the
// selected entities except Skip. Lists that grow past BatchPoints are painted on the way, the
// remainder at the end.
void TSelectionDrawer::Pass(TEntities* Entities, TEntity* Skip, TEntity* Only, TNewStyle* Style) {
    TWrappedAreaPointList& Areas = FTarget.WrappedAreaPointList();
    TClippedLinesPointList& Lines = FTarget.ClippedLinesPointList();
    TClippedSymbolPointList& Points = FTarget.ClippedSymbolPointList();
    const auto EarlyBatch = [&](TKind Kind) {
        // Draft mode stays on after the first early batch, for the rest of this pass and a
        // highlighted pass after it, until the guard in DrawEntities restores it. Only the list
        // that grew too long is painted; handling messages afterwards may raise a stop, so the
        // loops test for one before going on.
        FTarget.SetDraft(true);
        Flush(Kind, Style);
        if (FTarget.ProcessMessages()) FTarget.YieldToMessages();
    };
    const auto Taken = [&]() {
        if (Areas.PointCount() > BatchPoints) EarlyBatch(TKind::Area);
        if (Lines.PointCount() > BatchPoints) EarlyBatch(TKind::Line);
        if (Points.PointCount() > BatchPoints) EarlyBatch(TKind::Point);
    };
    const auto Take = [&](TEntity& E) {
        if (AddEntity(E, true)) NoteDrawn(E.Feature(), E.GetId());
        Taken();
    };
    const auto Loaded = [&](TEntity* E) {
        // Loaded entities belong to this walk and are freed here, also when the entity is the
        // skipped one or drawing throws.
        TScopeGuard Release([E] { E->Free(); });
        if (Skip && E->GetId() == Skip->GetId() && E->Feature() == Skip->Feature()) return;
        Take(*E);
    };
    if (Only) {
        if (!Stopped()) Take(*Only);
    } else {
        // The index must know every feature saved, before the databases are held for reading.
        for (int32_t i = 0; i < Entities->FeatureCount(); ++i)
            if (ReadFromIndex(*Entities, i))
                if (TTarvikSQLite* Db = Entities->GetFeatures(i)->ProjectDatabase(); Db->NeedsRSync) Db->SyncRTree();
        // Held only to the end of this block, so the reads are closed before the last lists are
        // painted.
        TSelectionReadSnapshot Snapshot(*Entities);
        for (int32_t i = 0; i < Entities->FeatureCount() && !Stopped(); ++i) {
            TGeoFeature* Class = Entities->GetFeatures(i);
            if (!ReadFromIndex(*Entities, i)) {
                for (TEntity* E = Entities->First(Class); E; E = Stopped() ? nullptr : Entities->Next()) Loaded(E);
                continue;
            }
            std::vector<int64_t> Rest;
            PassIndexed(*Entities, i, Skip, Rest, Taken);
            // The walk meets records in the order of the tree; sorting has the entities loaded by
            // ascending id.
            std::sort(Rest.begin(), Rest.end());
            for (size_t k = 0; k < Rest.size() && !Stopped(); ++k)
                if (TEntity* E = Class->GetEntity(Rest[k])) Loaded(E);
        }
    }
    // After a stop the shapes still gathered are dropped unpainted; the guard in DrawEntities
    // empties the lists.
    if (Stopped()) return;
    if (Areas.PointCount() + Lines.PointCount() + Points.PointCount() > DraftPoints) FTarget.SetDraft(true);
    DrawLists(Style);
}

// Paints the selection, then the highlighted entity over it in its own style; the first pass skips
// that entity so it is not painted twice. After a stop the second pass is left out. The guard puts
// back draft mode, pen style and background colour on the early return too.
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
    // Without a project there is no style, and Flush uses its plain canvas drawing.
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
    // With nothing highlighted a null goes on, and a selection of one is then painted in the
    // highlight style.
    DrawEntities(Canvas, Selection.Entities(), Highlighted ? Highlighted->Entity() : nullptr);
}

void TDrawTarget::BeginSelectionDraw() { ++FSelectionDraws; }

void TDrawTarget::EndSelectionDraw() {
    // Brackets can nest when a message handled between batches starts another selection draw: the
    // count goes from 2 to 1 and the stop request stays for the outer walk. Only the last bracket
    // clears it, and not while FDrawing is set.
    if (--FSelectionDraws == 0 && !FDrawing) FStopDraw = false;
}

}  // namespace tarvik
