// The DXF reader: group pairs of an ASCII drawing become feature classes per layer, kind and
// colour below one import group, with block inserts placed by their transform.
//
// What must stay true:
// - every coordinate, hatch boundaries included, gets the unit factor (a multiplier: a drawing
//   in centimetres scales by 0.01), the constants and the base of the block it belongs to;
// - a file that stops being DXF part-way leaves nothing of the import behind;
// - numbers are read with '.' whatever the locale.
#pragma once

#include "core/MapConst.h"
#include "geometry/CompGeom.h"
#include "platform/os/Graphics.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

class TCodePage;
class TDrawTarget;
class TEntity;
class TGeoFeature;
class TGeoFeatures;
class TTextReadStream;

// The choices of the "Import DXF" options; orientations are East 0, North 1, West 2, South 3.
struct TDXFImportOptions {
    int XOrientation = 0;
    int YOrientation = 1;
    int UnitIndex = 0;  // meters, centimeters, millimeters
    double XConst = 0;
    double YConst = 0;
    // Entities block inserts may make in one import. Blocks that insert blocks multiply: twenty
    // levels of a block inserted twice are a million entities from a 3 KB file, so a drawing
    // whose inserts would make more is refused, naming the block, before they are copied.
    int64_t MaxInsertedEntities = 1000000;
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
    bool ReadDXFPair();
    bool SkipToSection();
    // The header's version and code page, which decide how text values are read.
    void ReadHeader();
    [[noreturn]] void FormatError(const std::string& Detail) const;
    double Number() const;
    int Integer() const;
    double ConvX(double v) const { return v * FUnit + FOpt.XConst - FBaseX; }
    double ConvY(double v) const { return v * FUnit + FOpt.YConst - FBaseY; }
    void ReadSections();
    void NewEntity(const std::string& Type);
    void FlushDXFEntity();
    bool PrepareDXFClass();
    bool OpenEntity();
    void AddWorkingPart();
    void FinishPath();
    // An angle that is not a number or infinite: the file is refused.
    void CheckAngles(double A1, double A2) const;
    void AddArcPoints(double cx, double cy, double r, double a1, double a2, bool ccw);
    void AddEllipsePoints(double cx, double cy, double mx, double my, double ratio, double t1, double t2, bool ccw);
    void Insert();
    TGeoFeature* LayerGroupIn(TGeoFeature* Parent, const std::string& Name);
    TGeoFeature* BlockGroup(const std::string& Name);
    void Finish(TDrawTarget* DrawTarget);

    TGeoFeatures* FFeatures;
    std::string FFileName;
    TDXFImportOptions FOpt;
    double FUnit = 1;
    std::unique_ptr<TTextReadStream> FReader;
    int FCode = 0;
    std::string FValue;
    bool FEndOfData = false;
    // Text of drawings before Release 2007 is in the code page the header names; from 2007
    // on it is UTF-8 whatever the header says.
    std::shared_ptr<const TCodePage> FCodePage;
    std::string FAcadVer;

    TGeoFeature* FImportGroup = nullptr;
    TGeoFeature* FBlocksGroup = nullptr;
    TGeoFeature* FLayerGroup = nullptr;
    std::string FLayerGroupBlock;
    TGeoFeature* FTarget = nullptr;
    std::unique_ptr<TEntity> FEntity;
    bool FBlocksMode = false;
    bool FInBlockHeader = false;

    // the current entity
    std::string FType, FBaseName, FLayer, FBlockName, FInsertName, FText;
    TFeatureType FFeatureType = TFeatureType::ftUndetermined;
    bool FFilled = false, FClosed = false, FNotMesh = true, FCollect = false, FHad23 = false;
    double FX = 0, FY = 0, FPrevX = 0, FPrevY = 0, FX2 = 0, FY2 = 0, FX3 = 0, FY3 = 0, FX4 = 0, FY4 = 0;
    double FRawX2 = 0, FRawY2 = 0, FImageHeight = 0;
    double FHeight = 0, FScaleX = 1, FScaleY = 1, FBulge = 0, FRotation = 0, FEndAngle = 0;
    double FCode41 = 0, FCode42 = 0;
    int FColour = 256, FHJust = 0, FVJust = 0;
    double FBaseX = 0, FBaseY = 0;
    std::vector<bool> FFirst;
    std::vector<TDPoint> FPoints;

    // the hatch edge being read
    double FEX = 0, FEY = 0, FEX2 = 0, FEY2 = 0, FERadius = 0, FEStart = 0, FEEnd = 0;
    bool FECcw = false;
    int FEdgeType = 0, FNextEdgeType = 0;
    bool FSplineShown = false;

    std::set<std::string> FLeftOut;
    // Entities each block group holds (its own and those inserted into it), and all the
    // entities inserts have made so far.
    std::map<const TGeoFeature*, int64_t> FBlockEntities;
    int64_t FInsertedEntities = 0;
};

}  // namespace tarvik
