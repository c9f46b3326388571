// The map as an SWF movie: the displays of a view are walked pass by pass as a draw walks them,
// and the areas and lines of their feature classes become shapes, one character per entity
// placed above the ones before it. Symbols, texts, labels and pictures are not written.
//
// Device points are twips from the top-left corner of the drawing area: the scratch point lists
// are set up with the area and the scale factors times 20, so clipping and thinning work on
// twips as a draw works on pixels.
//
// What must stay true: every shape gets a new character id, which is also its depth; a shape
// gathered over several entities (the outlines of a display that takes no tags) is written and
// placed when the display ends; after a block (or index leaf) that
// made the stream grow by more than 10000 bytes (20000 for outlines) since the last frame break
// a frame is shown, so a player can show a long movie while it loads.
#include "drawing/DrawTarget.h"

#include "crs/CustomProjection.h"
#include "drawing/DrawView.h"
#include "drawing/EntityDrawing.h"
#include "drawing/MapView.h"
#include "drawing/SWFStream.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GridBlocks.h"
#include "geometry/DevicePointList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/WrappedAreaCoordList.h"
#include "geometry/WrappedAreaPointList.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

using SWFPass = TStyleElementType;

constexpr int32_t TwipsPerPixel = 20;
// Growth of the stream after which a frame is shown.
constexpr int64_t SWFFrameBytes = 10000;
constexpr int64_t SWFOutlineFrameBytes = 20000;
// Kinds of the spatial index's entities.
constexpr int32_t SWFKindLine = 1;
constexpr int32_t SWFKindArea = 2;

bool SWFNoColor(TColor C) { return C == clNone || C == TPen::NoColor; }

}  // namespace

// The outline width and colours of the display being written.
struct TDrawTarget::TSWFLook {
    uint16_t Width = 0;
    TSWFRGBA Outline;
    TSWFRGBA Fill;
};

TDrawTarget::TSWFLook TDrawTarget::SWFLook() {
    TSWFLook Look;
    TNewStyle* Style = FDrawDisplay ? FDrawDisplay->NewStyle() : nullptr;
    if (!Style) return Look;
    if (TPen* Pen = Style->Pen()) {
        if (!SWFNoColor(Pen->OutlineColor())) Look.Outline = SWFColor(Pen->OutlineColor(), 255);
        if (TUnit* Units = Pen->OutlineWidthUnits()) {
            const int64_t Twips = int64_t(DrawContext().ToPixels(*Units, Pen->OutlineWidth())) * TwipsPerPixel;
            Look.Width = uint16_t(std::clamp<int64_t>(Twips, 0, UINT16_MAX));
        }
    }
    if (TFill* Fill = Style->Fill()) Look.Fill = SWFColor(Fill->FillColor(), 255);
    return Look;
}

// ---- the walk ----

std::unique_ptr<TSWFStream> TDrawTarget::GetSWF() {
    FSWFLastSize = 0;
    auto SWF = std::make_unique<TSWFStream>();
    SWF->WriteHeader(uint32_t(std::max(FPiWidth, 0)), uint32_t(std::max(FPiHeight, 0)));
    FSWFEntCount = 0;
    ViewToSWF(*SWF, FActiveView);
    SWF->WriteAction(SWFActionStop);
    SWF->ShowFrame();
    SWF->EndSWF();
    return SWF;
}

void TDrawTarget::ViewToSWF(TSWFStream& SWF, TMapView* View) {
    // The target holds the stream only while it writes into it.
    TScopeGuard Release([this] { FSWF = nullptr; });
    CheckVisibleRect(false);
    FDrawRect = FVisibleRect;
    {
        TViewDrawer Checks(*this);
        Checks.CheckAutoRegen();
        Checks.CheckDbSync();
        Checks.CheckDbFetch();
    }
    if (View && View->SmartOrdering()) {
        for (SWFPass Pass : {SWFPass::etFill, SWFPass::etPen, SWFPass::etSymbol, SWFPass::etFont})
            DisplaysToSWF(SWF, View, Pass);
    } else {
        DisplaysToSWF(SWF, View, SWFPass::etUnknown);
    }
}

void TDrawTarget::DisplaysToSWF(TSWFStream& SWF, TMapView* View, TStyleElementType DrawType) {
    if (!View) return;
    // The topmost view of a chain of views drawing their parents' displays gives the background.
    if (TMapView* Parent = View->ParentView(); Parent && View->DrawParentDisplays())
        DisplaysToSWF(SWF, Parent, DrawType);
    else
        SWF.SetBackgroundColor(View->BgColor());
    TDisplays* Displays = View->Displays();
    for (int32_t i = 0; Displays && i < Displays->Count(); ++i) DisplayToSWF(SWF, Displays->GetItem(i), DrawType);
}

void TDrawTarget::DisplayToSWF(TSWFStream& SWF, TDisplay* Display, TStyleElementType DrawType) {
    FSWF = &SWF;
    const TDrawContext Context = DrawContext();
    if (!Display || !Display->IsVisible(&Context, false, -10)) return;
    if (Display->IsGroup()) {
        TDisplays* Children = Display->ChildDisplays();
        for (int32_t i = 0; Children && i < Children->Count(); ++i)
            DisplayToSWF(SWF, Children->GetItem(i), DrawType);
        return;
    }
    TCustomFeature* Feature = Display->Feature();
    if (!Feature || Feature->IsEmpty()) return;
    if (DrawType != SWFPass::etUnknown && !Display->CanDraw(&Context, DrawType, -10)) return;
    FDrawDisplay = Display;
    FDoDrawAutoText = FDrawAutoTextOnly = !Display->LabelFieldName().empty();
    Display->BeginDraw();
    TScopeGuard EndDraw([&] {
        // After a failure the gathered shape is dropped with the unfinished movie.
        FSWFShape.reset();
        Display->EndDraw();
        FDrawDisplay = nullptr;
    });
    TNewStyle* Style = Display->NewStyle();
    const bool CanFill = DrawType == SWFPass::etFill ||
                         (DrawType == SWFPass::etUnknown && Display->CanDraw(&Context, SWFPass::etFill, -10));
    const bool CanPen = DrawType == SWFPass::etPen ||
                        (DrawType == SWFPass::etUnknown && Display->CanDraw(&Context, SWFPass::etPen, -10));
    auto TakePenDelta = [&] {
        const double W = Style ? Style->GetWidth(SWFPass::etPen, TSizeType::stPixels, &Context) : 0;
        FDelta = std::clamp(int32_t(std::nearbyint(W / 2)), 1, 5);
    };
    const TFeatureType Kind = Feature->GetFeatureType();
    if (TRTree* Tree = Feature->RTree()) {
        // Classes of the project database are written from the leaves of their spatial index,
        // as the screen draws them, so that the movie of a current project is not empty.
        if (CanFill || CanPen) {
            if (TGeoFeature* Class = Display->GeoFeature(); Class && Class->TarvikClass())
                if (TTarvikSQLite* Db = Class->ProjectDatabase(); Db && Db->NeedsRSync) Db->SyncRTree();
            TakePenDelta();
            Accuracy = Feature->IndexAccuracy();
            SearchRect = DRectToI64Rect(FDrawRect, Accuracy);
            if (CanFill) Tree->Search(SearchRect, MakeMethod(this, &TDrawTarget::WriteSWFNodeFills), nullptr);
            if (CanPen && !FStopDraw)
                Tree->Search(SearchRect, MakeMethod(this, &TDrawTarget::WriteSWFNodeOutlines), nullptr);
        }
    } else if ((Kind == TFeatureType::ftArea || Kind == TFeatureType::ftLines) && Feature->HasGrid()) {
        TakePenDelta();
        TGridBlock* Root = Feature->Grid().Root.get();
        auto Walk = [&](void (TDrawTarget::*Routine)(TGridBlock&, bool&)) {
            if (Root && !FStopDraw)
                Root->IterateStreams(FDrawRect, [&](TGridBlock& Block, bool& Continue) { (this->*Routine)(Block, Continue); });
        };
        if (Kind == TFeatureType::ftArea) {
            if (CanFill) Walk(&TDrawTarget::WriteSWFFills);
            if (CanPen) Walk(&TDrawTarget::WriteSWFOutlines);
        } else if (CanPen) {
            Walk(&TDrawTarget::WriteSWFLines);
        }
    } else if (Kind == TFeatureType::ftSymbol && (DrawType == SWFPass::etSymbol || DrawType == SWFPass::etFont) &&
               Style) {
        FSymbolWidth = int32_t(std::nearbyint(Style->GetWidth(SWFPass::etSymbol, TSizeType::stPixels, &Context)));
        FSymbolHeight = int32_t(std::nearbyint(Style->GetHeight(SWFPass::etSymbol, TSizeType::stPixels, &Context)));
    }
    FlushSWFShape();
    EndDraw.Run();
}

// ---- shapes ----

void TDrawTarget::FlushSWFShape() {
    if (!FSWFShape || !FSWF) return;
    const std::unique_ptr<TSWFShape> Shape = std::move(FSWFShape);
    FSWF->WriteShape(*Shape);
    FSWF->PlaceObject2(Shape->ShapeId(), Shape->ShapeId());
}

uint16_t TDrawTarget::NextSWFCharacter() {
    // Characters and depths are numbered in 16 bits: one more shape would repeat an id, and
    // the movie would show the wrong shapes. Such a map is refused, no file is written.
    if (FSWFEntCount >= SWFMaxCharacters)
        throw ESWFError("The map has more than " + std::to_string(SWFMaxCharacters) +
                        " shapes, more than one SWF movie can hold; export a smaller area or fewer displays");
    return uint16_t(++FSWFEntCount);
}

void TDrawTarget::SWFFrameBreak(int64_t Limit) {
    if (FSWF->GetSize() - FSWFLastSize <= Limit) return;
    FSWF->ShowFrame();
    FSWFLastSize = FSWF->GetSize();
}

void TDrawTarget::WriteSWFRecord(const TPointList& List, TSWFJob Job, const TSWFLook& Look) {
    auto AddParts = [&List](TSWFShape& Shape) {
        const TPoint* P = List.Points();
        int32_t k = 0;
        for (int32_t Part = 0; Part < List.PartCount(); ++Part) {
            const int32_t n = List.Parts()[Part];
            for (int32_t i = 0; i < n; ++i) {
                if (i == 0)
                    Shape.MoveTo(P[k].X, P[k].Y);
                else
                    Shape.LineTo(P[k + i].X, P[k + i].Y);
            }
            k += n;
        }
    };
    if (Job == TSWFJob::Outlines) {
        if (!FSWFShape) FSWFShape = FSWF->CreateShape(NextSWFCharacter(), Look.Width, Look.Outline, TSWFRGBA{});
        AddParts(*FSWFShape);
        // Every area of a display that takes tags stays a character of its own.
        if (FDrawDisplay && FDrawDisplay->IsTaggable()) FlushSWFShape();
        return;
    }
    const bool Fills = Job == TSWFJob::Fills;
    const std::unique_ptr<TSWFShape> Shape = FSWF->CreateShape(
        NextSWFCharacter(), Fills ? 0 : Look.Width, Fills ? TSWFRGBA{} : Look.Outline, Fills ? Look.Fill : TSWFRGBA{});
    AddParts(*Shape);
    FSWF->WriteShape(*Shape);
    FSWF->PlaceObject2(Shape->ShapeId(), Shape->ShapeId());
}

// ---- the scratch lists in twips ----

namespace {

template <class TList>
void SetupSWFArea(TList& List, const TDrawTarget& T) {
    List.Clear();
    List.SetXScaleFactor(T.XScaleFactor() * TwipsPerPixel);
    List.SetYScaleFactor(T.YScaleFactor() * TwipsPerPixel);
    List.SetMinDelta(T.Delta() * TwipsPerPixel);
}

void SetupSWFList(TWrappedAreaPointList& List, const TDrawTarget& T) {
    SetupSWFArea(List, T);
    List.SetWrapPointRect(TRect{0, 0, T.PiWidth() * TwipsPerPixel, T.PiHeight() * TwipsPerPixel});
    List.SetWrapCoordRect(T.VisibleRect());
}

void SetupSWFList(TClippedLinesPointList& List, const TDrawTarget& T) {
    SetupSWFArea(List, T);
    List.SetClipPointRect(TRect{0, 0, T.PiWidth() * TwipsPerPixel, T.PiHeight() * TwipsPerPixel});
    List.SetClipCoordRect(T.VisibleRect());
}

}  // namespace

// ---- grid blocks of the older store ----

void TDrawTarget::WriteSWFFills(TGridBlock& Block, bool& Continue) { WriteSWFGridJob(Block, Continue, TSWFJob::Fills); }
void TDrawTarget::WriteSWFOutlines(TGridBlock& Block, bool& Continue) {
    WriteSWFGridJob(Block, Continue, TSWFJob::Outlines);
}
void TDrawTarget::WriteSWFLines(TGridBlock& Block, bool& Continue) { WriteSWFGridJob(Block, Continue, TSWFJob::Lines); }

void TDrawTarget::WriteSWFGridJob(TGridBlock& Block, bool&, TSWFJob Job) {
    // The routines never end the walk themselves; a stop request only ends reading the block.
    if (!FSWF || !FDrawDisplay) return;
    ICoordMeasure* Measure = FProject ? FProject->Projection() : nullptr;
    const double CoordAccuracy = FProject ? FProject->Accuracy() : 0;
    TCustomFeature* Feature = FDrawDisplay->Feature();
    const double MapVersion = Feature && Feature->Project() ? Feature->Project()->MapVersion() : 5;
    const TSWFLook Look = SWFLook();
    TWrappedAreaPointList& Areas = *FWrappedAreaPointList;
    TClippedLinesPointList& Lines = *FClippedLinesPointList;
    std::unique_ptr<TWrappedAreaCoordList> AreaCoords;
    std::unique_ptr<TLinesCoordList> LineCoords;
    if (Job == TSWFJob::Lines) {
        SetupSWFList(Lines, *this);
        LineCoords = std::make_unique<TLinesCoordList>(Measure, CoordAccuracy);
    } else {
        if (Job == TSWFJob::Fills)
            SetupSWFList(Areas, *this);
        else
            SetupSWFList(Lines, *this);
        AreaCoords = std::make_unique<TWrappedAreaCoordList>(Measure, CoordAccuracy);
        AreaCoords->SetWrapRect(Block.GridRect());
    }
    ReadGridRecords(Block, FVisibleRect, MapVersion > 0 ? MapVersion : 5, false, [this] { return FStopDraw; },
                    [&](int32_t, const std::string&, TStream& Stream) {
                        switch (Job) {
                            case TSWFJob::Fills:
                                AreaCoords->LoadFromGrid(Stream, Block.GridRect());
                                Areas.Clear();
                                Areas.WrapPoints(*AreaCoords, 0);
                                WriteSWFRecord(Areas, Job, Look);
                                break;
                            case TSWFJob::Outlines:
                                AreaCoords->LoadFromGrid(Stream, Block.GridRect());
                                Lines.Clear();
                                Lines.ClipAreaPoints(*AreaCoords);
                                WriteSWFRecord(Lines, Job, Look);
                                break;
                            case TSWFJob::Lines:
                                LineCoords->LoadFromGrid(Stream, Block.GridRect());
                                Lines.Clear();
                                Lines.ClipPoints(*LineCoords);
                                WriteSWFRecord(Lines, Job, Look);
                                break;
                        }
                    });
    SWFFrameBreak(Job == TSWFJob::Outlines ? SWFOutlineFrameBytes : SWFFrameBytes);
}

// ---- leaves of the project database's spatial index ----

void TDrawTarget::WriteSWFNodeFills(TRNode* Node, bool& Stop, void*) { WriteSWFNodeJob(Node, Stop, TSWFJob::Fills); }
void TDrawTarget::WriteSWFNodeOutlines(TRNode* Node, bool& Stop, void*) {
    WriteSWFNodeJob(Node, Stop, TSWFJob::Outlines);
}

void TDrawTarget::WriteSWFNodeJob(TRNode* Node, bool& Stop, TSWFJob Job) {
    if (!FSWF || !FDrawDisplay) return;
    const TSWFLook Look = SWFLook();
    const TFeatureTypes5 Allowed = FDrawDisplay->AllowedTypes();
    const bool Areas = Allowed.Contains(TFeatureType5::ft5Polygons);
    const bool Lines = Job == TSWFJob::Outlines && Allowed.Contains(TFeatureType5::ft5Lines);
    TWrappedAreaPointList& AreaList = *FWrappedAreaPointList;
    TClippedLinesPointList& LineList = *FClippedLinesPointList;
    if (Job == TSWFJob::Fills)
        SetupSWFList(AreaList, *this);
    else
        SetupSWFList(LineList, *this);
    bool Wrote = false;
    for (TREntity* e = Node->FirstEntity(); e && !FStopDraw; e = Node->NextEntity()) {
        const int32_t Kind = e->FeatureType();
        const bool Area = Kind == SWFKindArea && Areas;
        if (!Area && !(Kind == SWFKindLine && Lines)) continue;
        e->ReadBounds();
        const TI64Rect& B = e->BoundBox();
        if (B.Left > SearchRect.Right || B.Right < SearchRect.Left || B.Top > SearchRect.Bottom ||
            B.Bottom < SearchRect.Top)
            continue;
        e->ReadData();
        if (Job == TSWFJob::Fills) {
            AreaList.Clear();
            AreaList.WrapPoints(*e, Accuracy);
            WriteSWFRecord(AreaList, TSWFJob::Fills, Look);
        } else {
            LineList.Clear();
            LineList.ClipPoints(*e, Accuracy);
            WriteSWFRecord(LineList, Area ? TSWFJob::Outlines : TSWFJob::Lines, Look);
        }
        Wrote = true;
    }
    if (Wrote) SWFFrameBreak(Job == TSWFJob::Outlines ? SWFOutlineFrameBytes : SWFFrameBytes);
    if (FStopDraw) Stop = true;
}

}  // namespace tarvik
