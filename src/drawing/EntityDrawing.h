// The entity routines of one display step: the spatial index of the display's feature class
// calls them back for every unit that meets the rectangle being drawn (an R-tree leaf of the
// project database's store, or a grid block of the older store). A routine reads the unit's
// entities, drops those outside the visible rectangle, converts them into the draw target's
// scratch device point lists and hands them to the drawing calls of the display in batches, so a
// style sets up its pens and brushes once per batch: a unit a batch, but fills in batches of a
// few hundred points, and in the one pass of a view without smart ordering each entity whole,
// its fill and then its outline. Some routines also, or only, hand label candidates to the draw
// target's label sites.
//
// What must stay true: no routine allocates per vertex (the draw target's point lists are reused
// and only grow); a stop request of the draw target ends a routine at the next entity or record,
// the unit's batch is then not drawn and the index walk ends; a display hands the label
// candidates of its areas, lines and symbols over once per draw (the labels-collected flags);
// without smart ordering an area covers the outlines of those drawn before it, and the picture
// is that of drawing the entities one by one.
#pragma once

#include "core/MapConst.h"
#include "geometry/CompGeom.h"
#include "symbology/StyleElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TDisplay;
class TNewStyle;
class TRNode;
class TREntity;
class TGridBlock;
class TFont;
class TPointList;
class TWrappedAreaPointList;
class TClippedPointList;
class TClippedSymbolPointList;
class TStream;
class TBitmap;

// The settings of the display being drawn that the routines read, and its labels-collected
// flags. The caller fills them from the display for each draw and keeps the flags between the
// passes of one draw.
struct TDisplayDrawSettings {
    int32_t DisplayId = 0;
    TFeatureTypes5 AllowedTypes = TFeatureTypes5::FromMask(0xF);
    bool DrawTags = false;
    bool SymbolWithLabel = false;
    bool ShowPolysForRaster = false;
    bool AutoLabels = true;
    bool AllowOverlappingLabels = false;
    int32_t LabelPriority = 0;
    bool OrientedLabels = false;
    bool DuplicateLabels = false;
    bool TightLabels = false;
    // Candidates of areas, lines and symbols already handed over in this draw.
    bool FillLabelsCollected = false;
    bool PenLabelsCollected = false;
    bool SymbolLabelsCollected = false;
    // The display's label of an entity (feature id, stored label); none: the stored label.
    std::function<std::string(int64_t Id, const std::string& LabelStr)> GetLabel;
};

// Reads the records of a grid block of the older store in their order until Stopped answers
// true: each record whose bounds meet R goes to Read with its feature id, its label (records
// carry one above map version 2.4999; handed over only WithLabels) and a stream standing at its
// coordinates. A damaged block raises EOlderStoreError.
void ReadGridRecords(TGridBlock& Block, const TDRect& R, double MapVersion, bool WithLabels,
                     const std::function<bool()>& Stopped,
                     const std::function<void(int32_t Id, const std::string& Label, TStream& Coords)>& Read);

class TEntityDrawer {
public:
    // Draws Target.DrawDisplay (taken again at each step) with the settings of Display.
    TEntityDrawer(TDrawTarget& Target, TDisplayDrawSettings& Display);
    ~TEntityDrawer();
    TEntityDrawer(const TEntityDrawer&) = delete;
    TEntityDrawer& operator=(const TEntityDrawer&) = delete;

    // One display in one pass: picks the routines for the pass and walks the feature class's
    // R-tree with Target.SearchRect, or (classes of the older store) the grid blocks under
    // GridRoot with Target.DrawRect. MapVersion is the version of the feature class's project
    // (grid records carry a label above 2.4999). Pass etImage or etUnknown at a priority below
    // -4 starts a draw and clears the labels-collected flags.
    void DrawDisplayStep(TStyleElementType Pass, TGridBlock* GridRoot = nullptr, double MapVersion = 5);

    // Told of every map rectangle drawn, for the progressive copies to the screen.
    std::function<void(const TDRect& Drawn)> OnDrawnRect;

    // ---- R-tree leaf routines (the search procedure of the feature class's R-tree) ----
    void DrawNodeFills(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeFillsLabels(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeAreaOutlines(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeAreaOutlinesLabels(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeLines(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeOutlines(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeLinesLabels(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeOutlinesLabels(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeOutlinesLineLabels(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeOutlinesAreaLabels(TRNode* Node, bool& Stop, void* Data);
    // The pass of a view without smart ordering: the fill routine and the outline routine chosen
    // for it (FWholeFill, FWholeOutline) run as one, each entity drawn whole, its fill, then its
    // outline.
    void DrawNodeWhole(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeSymbols(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeTagSymbols(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeSymbolsLabels(TRNode* Node, bool& Stop, void* Data);
    void DrawNodeTagSymbolsLabels(TRNode* Node, bool& Stop, void* Data);
    // Label candidates only.
    void CollectNodeAreaLabels(TRNode* Node, bool& Stop, void* Data);
    void CollectNodeLineLabels(TRNode* Node, bool& Stop, void* Data);
    void CollectNodeSymbolLabels(TRNode* Node, bool& Stop, void* Data);
    void CollectNodeTagSymbolLabels(TRNode* Node, bool& Stop, void* Data);

    // ---- grid block routines (the stream walk of the older store's grid) ----
    void DrawGridFills(TGridBlock& Block, bool& Continue);
    void DrawGridOutlines(TGridBlock& Block, bool& Continue);
    void DrawGridLines(TGridBlock& Block, bool& Continue);
    void DrawGridSymbols(TGridBlock& Block, bool& Continue);
    void DrawGridTexts(TGridBlock& Block, bool& Continue);
    void CollectGridAreaLabels(TGridBlock& Block, bool& Continue);
    void CollectGridLineLabels(TGridBlock& Block, bool& Continue);
    void CollectGridSymbolLabels(TGridBlock& Block, bool& Continue);

    // ---- pictures (PictureDrawing.cpp) ----
    // Pictures of the database store: each entity's label names its image, relative to the
    // feature class's project folder; a missing file is skipped.
    void DrawNodePictures(TRNode* Node, bool& Stop, void* Data);
    // Pictures of the older store: a missing file is looked for among the known folders, else
    // the user chooses between skipping it and hiding the layer; a clip polygon limits the image.
    void DrawGridPictures(TGridBlock& Block, bool& Continue);
    // The part V (map units) of the image FileName, whose whole image covers I, into the target's
    // canvas: ".ecw", ".sid", tiled ".tif" and ".ijp" pyramids, read only as far as visible and
    // at the resolution needed; anything else draws nothing. Reader errors propagate.
    void DrawRasterImage(const std::string& FileName, const TDRect& V, const TDRect& I);

    // Lines of the grid store gathered beyond this many points are drawn before the block ends.
    static constexpr int32_t GridLinesFlushPoints = 1000;
    // An R-tree leaf's fills are drawn in batches of whole entities that stop growing at this
    // many points: the canvas fills several small poly-polygons faster than one large one (a
    // world map's countries fill in half the time one by one than a leaf at a time).
    static constexpr int32_t FillBatchPoints = 256;

    // The minimum pixel step for a pen of W pixels (the previous step is Delta): half the width
    // on the database store, the whole width on the grid store, 4 to 10 for wide pens, 1 for
    // hairlines.
    static int32_t PenDelta(double W, int32_t Delta, bool GridStore);

private:
    struct TNodeJob;
    struct TGridJob;
    using TNodeRoutine = void (TEntityDrawer::*)(TRNode*, bool&, void*);
    // The job of each R-tree routine but the pictures'.
    static const TNodeJob& JobOf(TNodeRoutine Routine);
    void SetupNodeJob(const TNodeJob& Job);
    bool TakesEntity(const TNodeJob& Job, TREntity& E) const;
    // Adds a read entity to the job's list with its label candidates; AreaScratch takes an
    // area's points for its label where the job's list holds outlines.
    void AddNodeEntity(TREntity& E, const TNodeJob& Job, TWrappedAreaPointList& AreaScratch);
    // The job's drawing call with its list; true when it held something to report drawn.
    bool DrawNodeBatch(const TNodeJob& Job);
    // The style and label font of the target's display being drawn.
    void TakeDisplay();
    void RunNodeJob(TRNode* Node, bool& Stop, const TNodeJob& Job);
    void RunGridJob(TGridBlock& Block, bool& Continue, const TGridJob& Job);
    void DrawRTreeStep(TStyleElementType Pass, TFeatureTypes5 A);
    void DrawGridStep(TStyleElementType Pass, TFeatureType Kind, TGridBlock& Root);
    // The drawing area in pixels, and the set-up of a scratch list before it is filled.
    TRect DrawingArea() const;
    void SetupList(TWrappedAreaPointList& List, int32_t MinDelta) const;
    void SetupList(TClippedPointList& List, int32_t MinDelta) const;
    void ReportDrawn(const TDRect& R);
    // One decoded piece of a picture: SourceRect of Bitmap into DestRect (both inclusive), opaque
    // or at the display's opacity, then reported drawn. WholeStretch: the canvas's own stretch
    // of the whole bitmap into DestRect (Right and Bottom exclusive), for opaque ECW pieces.
    void DrawPicturePiece(const TBitmap& Bitmap, const TRect& SourceRect, const TRect& DestRect,
                          bool WholeStretch = false);
    void DrawWaveletImage(const std::string& FileName, const std::string& Extension, const TDRect& V,
                          const TDRect& I);
    void DrawTiledTIFF(const std::string& FileName, const TDRect& V, const TDRect& I);
    void DrawTiledTIFFPieces(const std::string& FileName, const TDRect& V, const TDRect& I);
    void DrawIJPImage(const std::string& FileName, const TDRect& V, const TDRect& I);
    // A reader's failure on one picture, shown once per draw.
    void ReportPictureError(const std::string& Message);

    // Label candidates; each returns without a candidate when the text is empty or too small.
    bool PrepareLabel(int64_t Id, const std::string& LabelStr);
    void AddAreaCandidate(int64_t Id, TWrappedAreaPointList& List, float Angle);
    void AddLineCandidate(int64_t Id, TPointList& List, double VSpacing);
    void AddSymbolCandidates(int64_t Id, TClippedSymbolPointList& List, int32_t From, bool OwnAngles,
                             float Angle, double HSpacing, double VSpacing);

    TDrawTarget& FTarget;
    TDisplayDrawSettings& FDisplay;
    TNewStyle* FStyle = nullptr;
    // The font that measures label texts; null: no candidates.
    TFont* FLabelFont = nullptr;
    double FMapVersion = 5;
    // Text and extent of the candidate being made.
    std::string FLabelText;
    int32_t FTextW = 0, FTextH = 0;
    // The jobs DrawNodeWhole runs, and the bounds of the entities in its batch.
    const TNodeJob* FWholeFill = nullptr;
    const TNodeJob* FWholeOutline = nullptr;
    std::vector<TI64Rect> FBatchBoxes;
};

}  // namespace tarvik
