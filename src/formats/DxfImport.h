// The DXF reader: group pairs of an ASCII drawing become feature classes per layer, kind and
// colour below one import group, with block inserts placed by their transform.
//
// What must stay true:
// - every coordinate, hatch boundaries included, gets the unit factor (a multiplier: a drawing
//   in centimetres scales by 0.01), the constants and the base of the block it belongs to;
// - a file that stops being DXF part-way leaves nothing of the import behind, and so does a
//   point the spatial index cannot hold, refused naming the line of its entity;
// - numbers are read with '.' whatever the locale.
#pragma once

#include "core/MapConst.h"
#include "geometry/Affine.h"
#include "geometry/CompGeom.h"
#include "platform/os/Graphics.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

class TCodePage;
class TDrawTarget;
class TEntity;
class TGeoFeature;
class TGeoFeatures;
class TNewStyle;
class TTextReadStream;

// The choices of the "Import DXF" options; orientations are East 0, North 1, West 2, South 3.
struct TDXFImportOptions {
    int XOrientation = 0;
    int YOrientation = 1;
    int UnitIndex = 0;  // meters, centimeters, millimeters
    double XConst = 0;
    double YConst = 0;
    // Entities and points block inserts may make in one import. Blocks that insert blocks
    // multiply: twenty levels of a block inserted twice are a million entities from a 3 KB
    // file, ten levels of a block of one 50,000-vertex line fifty million points. What all the
    // inserts of a section would make is worked out from the blocks' own counts before the
    // first of them is copied, and a drawing whose inserts would make more is refused, naming
    // the file and the block whose insert goes over.
    int64_t MaxInsertedEntities = 1000000;
    int64_t MaxInsertedPoints = 10000000;
    double UnitFactor() const;
};

// The options dialog: fills Options (starting from the kept values) and answers OK. The window
// layer installs it; without one the kept values are used as they are.
using TDXFOptionsHook = bool (*)(TDXFImportOptions& Options);
void SetDXFOptionsHook(TDXFOptionsHook Hook);
// The values the dialog keeps while the program runs (orientations and unit index).
TDXFImportOptions& KeptDXFOptions();

// Colour index 1..255 of the drawing palette (index 7 is black); black outside that range.
TColor DXFPaletteColour(int Index);

// The iconv name of a drawing's $DWGCODEPAGE value ("ANSI_1252" is "CP1252"); empty for a
// name that says nothing ("" or "UNDEFINED").
std::string DXFCodePageName(const std::string& Value);
// Text of a drawing as UTF-8: bytes in Page (UTF-8 when null; a value that is not valid UTF-8
// then reads as Windows-1252, the code page older drawings leave unnamed), and the "\U+XXXX"
// escapes of characters the code page could not hold.
std::string DXFTextToUtf8(const std::string& Value, const TCodePage* Page);

// The interior points of the arc of Bulge from (x1, y1) to (x2, y2), every 6 degrees, without
// either end; nothing for a chord under 1e-12 or when Points is empty.
void AddBulgeArc(std::vector<TDPoint>& Points, double Bulge, double x1, double y1, double x2, double y2);

class TDXFReader {
public:
    TDXFReader(TGeoFeatures* Features, const std::string& FileName, const TDXFImportOptions& Options);
    ~TDXFReader();
    // Reads the whole file; the import group (null before).
    void Run(TDrawTarget* DrawTarget);
    TGeoFeature* ImportGroup() const { return FImportGroup; }
    // Entity types counted and left out, sorted.
    const std::set<std::string>& LeftOut() const { return FLeftOut; }

    // ---- one boundary path of a HATCH and its edges, on the working list ----
    void ReadHatchPath();
    void ReadHatchEdge();

private:
    // A reader that only counts what the inserts of the rest of Main's section would make:
    // it reads the same pairs the same way from where Main stands, with Main's blocks, and
    // writes nothing.
    explicit TDXFReader(TDXFReader& Main);

    bool ReadDXFPair();
    bool SkipToSection();
    // The header's version and code page, which decide how text values are read.
    void ReadHeader();
    [[noreturn]] void FormatError(const std::string& Detail) const;
    // The file's line the reader stands on.
    int64_t LineNumber() const;
    // The value as a number; a value that is none refuses the file, naming its line.
    double Number() const;
    // The value when it is a number; otherwise false and Value as it was.
    bool OptionalNumber(double& Value) const;
    int Integer() const;
    [[noreturn]] void ValueError(const std::string& Problem) const;
    double ConvX(double v) const { return v * FUnit + FOpt.XConst - FBaseX; }
    double ConvY(double v) const { return v * FUnit + FOpt.YConst - FBaseY; }
    void ReadSections();
    // The pairs of a section up to its end; HandlePair takes one, false at the section's end.
    void ReadSectionPairs();
    bool HandlePair();
    void NewEntity(const std::string& Type);
    void FlushDXFEntity();
    bool PrepareDXFClass();
    bool OpenEntity();
    void AddWorkingPart();
    // One point outside a part (points, texts).
    void PutPoint(double X, double Y);
    // Adds (X, Y), in the drawing's place, to Entity's points; a point the spatial index cannot
    // hold refuses the file, naming the line of the entity (or the insert) it comes from.
    void Place(TEntity& Entity, double X, double Y) const;
    void FinishPath();
    // An angle that is not a number or infinite: the file is refused.
    void CheckAngles(double A1, double A2) const;
    void AddArcPoints(double cx, double cy, double r, double a1, double a2, bool ccw);
    // Points of the ellipse around (cx, cy) with major axis (mx, my) and minor axis (nx, ny).
    void AddEllipsePoints(double cx, double cy, double mx, double my, double nx, double ny, double t1, double t2,
                          bool ccw);

    // ---- the classes entities go to ----
    // A class of a layer group as the entity that first needs it describes it: its name (the
    // kind and colour), feature type, and what its new style takes from the entity.
    struct TClassKind {
        std::string Layer, Name;
        TFeatureType FeatureType = TFeatureType::ftUndetermined;
        int Colour = 256, HJust = 0, VJust = 0;
        double Height = 0;
        bool Filled = false;
    };
    // The class name of the current entity: kind, colour and fill.
    std::string ClassName() const;
    TClassKind ThisClassKind(std::string Name) const;
    TGeoFeature* LayerGroupIn(TGeoFeature* Parent, const std::string& Name);
    // The layer's style group among the project's styles, made when missing.
    TNewStyle* LayerStyle(const std::string& Layer);
    // The class Kind names in LayerGroup, made with its style when missing.
    TGeoFeature* ClassIn(TGeoFeature* LayerGroup, const TClassKind& Kind);
    // The child style of LayerStyle named as the class, made from Kind when missing.
    TNewStyle* ClassStyle(TNewStyle* LayerStyle, const TClassKind& Kind);

    // ---- blocks and their inserts ----
    // An INSERT: the block it places, where its first copy goes, and the grid of its copies
    // (one row and column but for a multiple insert).
    struct TPlacement {
        std::string Block;  // the block's key
        std::string Name;   // the block's name as the insert writes it
        TAffineTransform Transform;
        int64_t Rows = 1, Columns = 1;
        TDPoint RowStep{0, 0}, ColumnStep{0, 0};  // from one copy to the next, in the drawing's units
        bool Cyclic = false;  // inserts a block into itself, directly or not: left out
        int64_t Copies() const;
        TAffineTransform Copy(int64_t Index) const;
    };
    // An entity of a block as the drawing states it, in the block's coordinates: the class it
    // goes to where the block is placed (an index of FKinds), its label, its points, in parts
    // that end at PartEnds (none: points outside a part), and for a text the direction of its
    // base line (degrees counter-clockwise).
    struct THeldEntity {
        size_t Kind = 0;
        std::string Label;
        std::vector<TDPoint> Points;
        std::vector<size_t> PartEnds;
        std::optional<double> Rotation;
    };
    // A block: its own entities, what they hold, and the inserts of other blocks in it, which
    // are copied only where the drawing places the block. The totals count what one copy of
    // the block makes with those inserts.
    struct TBlock {
        std::vector<THeldEntity> Entities;
        int64_t Points = 0;
        std::vector<TPlacement> Inserts;
        int64_t TotalEntities = 0, TotalPoints = 0;
        uint64_t TotalsOf = 0;  // the Changed of the table the totals were worked out for
    };
    // The blocks by name in capitals (names are compared ignoring case).
    struct TBlockTable {
        std::map<std::string, TBlock> Blocks;
        // counts the changes of blocks (entities, inserts), so that totals are worked out again
        uint64_t Changed = 1;
    };
    void Insert();
    // The inserts of the rest of the section, this one first, counted by a reader of their
    // own; refuses the drawing when they would make more than the bounds allow.
    void CountSectionInserts(const TPlacement& This);
    // What Placement makes, added to what the inserts made so far; refuses over the bounds.
    void AddInserted(const TPlacement& Placement);
    TPlacement ThisPlacement() const;
    TBlock* FindBlock(const std::string& Key);
    TBlock& BlockOf(const std::string& Name);
    // The class kind of the current entity among those blocks hold, its styles made when new.
    size_t HeldKind();
    // The totals of Block and of every block it inserts; an insert that closes a cycle is
    // marked and left out.
    void WorkOutTotals(TBlock& Block);
    // Copies of Block's entities and of those its inserts place, in the drawing's groups.
    void PlaceBlock(TBlock& Block, const TAffineTransform& Transform);
    void PlaceOwnEntities(const TBlock& Block, const TAffineTransform& Transform);
    // The class of the import group's layer group that a held entity of Kind goes to.
    TGeoFeature* PlacedClass(size_t Kind);

    // ---- the entity coordinate system of the 2D entities ----
    // Whether the current entity's extrusion direction is other than the drawing's +Z, and
    // whether its kind has its coordinates in its own system (the 2D entities).
    bool InEntitySystem() const;
    bool PlanarType() const;
    // A point of the current entity in the drawing's units, from its own system to the
    // drawing's: the arbitrary axis algorithm's axes, the elevation along the extrusion, the
    // drawing's plan (Z dropped).
    TDPoint ToWorld(const TDPoint& P) const;
    // The same map as a transform, for block inserts.
    TAffineTransform WorldTransform() const;
    void EntityAxes(double Ax[3], double Ay[3], double N[3]) const;
    void Finish(TDrawTarget* DrawTarget);

    TGeoFeatures* FFeatures;
    std::string FFileName;
    TDXFImportOptions FOpt;
    double FUnit = 1;
    std::unique_ptr<TTextReadStream> FReader;
    // the lines of the file before the reader's first (a counting reader starts part way)
    int64_t FLineBase = 0;
    int FCode = 0;
    std::string FValue;
    // The file's line of FValue.
    int64_t FValueLine = 0;
    bool FEndOfData = false;
    // The pair in FCode and FValue starts an entity whose predecessor is being flushed: it is
    // still to be taken.
    bool FPairPending = false;
    // Text of drawings before Release 2007 is in the code page the header names; from 2007
    // on it is UTF-8 whatever the header says.
    std::shared_ptr<const TCodePage> FCodePage;
    std::string FAcadVer;

    TGeoFeature* FImportGroup = nullptr;
    TGeoFeature* FLayerGroup = nullptr;
    TGeoFeature* FTarget = nullptr;
    std::unique_ptr<TEntity> FEntity;
    bool FBlocksMode = false;
    bool FInBlockHeader = false;
    // Counting only: nothing is written, and inserts are counted, not placed.
    bool FCountOnly = false;

    // the current entity, and the file's line of its type
    std::string FType, FBaseName, FLayer, FBlockName, FInsertName, FText;
    int64_t FEntityLine = 0;
    TFeatureType FFeatureType = TFeatureType::ftUndetermined;
    bool FFilled = false, FClosed = false, FNotMesh = true, FCollect = false, FHad23 = false;
    double FX = 0, FY = 0, FPrevX = 0, FPrevY = 0, FX2 = 0, FY2 = 0, FX3 = 0, FY3 = 0, FX4 = 0, FY4 = 0;
    double FRawX2 = 0, FRawY2 = 0, FImageHeight = 0;
    double FHeight = 0, FScaleX = 1, FScaleY = 1, FBulge = 0, FRotation = 0, FEndAngle = 0;
    double FCode41 = 0, FCode42 = 0;
    int FColour = 256, FHJust = 0, FVJust = 0;
    double FBaseX = 0, FBaseY = 0;
    // extrusion direction (210/220/230), elevation (38, or 30 of the first point), the major
    // axis's Z of an ellipse (31)
    double FExtrusion[3] = {0, 0, 1};
    double FElevation = 0, FRawZ2 = 0;
    bool F3DPolyline = false;
    // a multiple insert's columns and rows (70, 71) and their spacing (44, 45)
    int FColumns = 1, FRows = 1;
    double FColumnSpacing = 0, FRowSpacing = 0;
    std::vector<bool> FFirst;
    std::vector<TDPoint> FPoints;

    // the hatch edge being read
    double FEX = 0, FEY = 0, FEX2 = 0, FEY2 = 0, FERadius = 0, FEStart = 0, FEEnd = 0;
    bool FECcw = false;
    int FEdgeType = 0, FNextEdgeType = 0;
    bool FSplineShown = false;

    std::set<std::string> FLeftOut;
    // Blocks are templates for inserts: their entities are held here, in the drawing's terms,
    // and become entities of the import's classes only where an insert places them, so that a
    // drawing of thousands of blocks makes no class, table or index of its own for each.
    TBlockTable FOwnBlocks;
    TBlockTable* FBlocks = &FOwnBlocks;  // a counting reader's are its main reader's
    // the kinds of the held entities' classes, by layer and class name in capitals; the
    // import group's class of each once an insert placed one
    std::vector<TClassKind> FKinds;
    std::map<std::pair<std::string, std::string>, size_t> FKindIndex;
    std::vector<TGeoFeature*> FPlacedClasses;
    // the entity of a block being read, and the block and class kind its predecessor went to
    // (an entity of a block without a name joins them)
    std::unique_ptr<THeldEntity> FHeld;
    TBlock* FHeldBlock = nullptr;
    std::optional<size_t> FHeldKind;
    // whether the inserts of the current section were counted
    bool FSectionCounted = false;
    // what the drawing's inserts have made so far
    int64_t FInsertedEntities = 0, FInsertedPoints = 0;
};

}  // namespace tarvik
