// The spatial side of a feature class (and of a stored theme): a small settings block kept in
// the class's application data (allowed kinds, hidden flag, default symbolisation) and an R-tree
// of the class's entities in the project's spatial-index page file, under the class id as root
// slot. The map engine reads bounds, counts and kinds here and searches the R-tree to draw; the
// feature-row operations keep it in step with the features table.
//
// What must stay true:
// - the settings block is 33 bytes little-endian; allowed types and the hidden flag are read
//   only from a block of exactly that size, colours and sizes from one at least that long;
// - a map coordinate c is stored in the R-tree as c / Accuracy rounded to the nearest integer,
//   halves to the even neighbour.
#pragma once

#include "core/MapConst.h"
#include "projectdb/SQLClasses.h"
#include "storage/RTree.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TTarvikSQLite;
class TTarvikClass;
class TTarvikTheme;

// A colour of the settings block: bytes R, G, B, A, also read as one 32-bit word.
struct TRGBA {
    uint8_t R = 255, G = 255, B = 255, A = 255;
    uint32_t C() const { return uint32_t(R) | uint32_t(G) << 8 | uint32_t(B) << 16 | uint32_t(A) << 24; }
    static TRGBA FromC(uint32_t c) { return TRGBA{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)}; }
    friend bool operator==(const TRGBA& a, const TRGBA& b) { return a.C() == b.C(); }
};

class TLayer {
public:
    // The layer of a feature class (its application data shared with the class) ...
    TLayer(TTarvikClass* featureClass, TTarvikSQLite* database);
    // ... or of a stored theme (no application data; its tree lives in the query index).
    TLayer(TTarvikTheme* theme, TTarvikSQLite* database);
    ~TLayer();
    TLayer(const TLayer&) = delete;
    TLayer& operator=(const TLayer&) = delete;

    int32_t ClassId = 0;
    bool Visible = true;
    TPageFile* RTreeFile = nullptr;
    double Accuracy = 0.01;
    TTarvikClass* TarvikClass = nullptr;
    TTarvikSQLite* Database = nullptr;

    TRTree& RTree();

    // ---- settings block ----
    TFeatureTypes5 AllowedTypes() const;
    void SetAllowedTypes(TFeatureTypes5 value);
    bool Hidden() const;
    void SetHidden(bool value);
    TRGBA PointColour() const { return ColourAt(5); }
    void SetPointColour(TRGBA value) { SetColourAt(5, value); }
    double PointSize() const { return SizeAt(9, 5); }
    void SetPointSize(double value) { SetSizeAt(9, value); }
    TRGBA LineColour() const { return ColourAt(17); }
    void SetLineColour(TRGBA value) { SetColourAt(17, value); }
    double LineSize() const { return SizeAt(21, 1); }
    void SetLineSize(double value) { SetSizeAt(21, value); }
    TRGBA FillColour() const { return ColourAt(29); }
    void SetFillColour(TRGBA value) { SetColourAt(29, value); }

    // ---- counts and bounds ----
    int32_t GetFeatureCount(bool recurse);
    bool IsEmpty(bool recurse) { return GetFeatureCount(recurse) == 0; }
    // In map units; (0, 0, 0, 0) when no layer holds an entity.
    TDRect GetBoundBox(bool recurse);
    void Empty();

    // ---- entities ----
    // Whether a point there can be stored: its grid coordinates lie within 2^54 of zero, both
    // the index's (map coordinates divided by Accuracy) and those the features' rows encode
    // their geometry in (map coordinates times 10 to the database's TwoDScale), so that the
    // step from any such point to another fits the seven bytes an index record and a row keep
    // it in. A point that is no number is not held.
    bool Holds(double x, double y) const;
    std::unique_ptr<TREntity> FindFeature(int64_t featureId);
    void InsertFeature(TREntity& feature);
    // An entity without vertices is not indexed.
    void InsertFeature(const TWKBFeature& feature, bool update);
    bool DeleteFeature(TREntity& feature);
    bool DeleteFeature(int64_t featureId);
    bool DeleteFeature(int64_t featureId, double x, double y, double z);
    bool ContainsFeature(int64_t featureId);
    bool ContainsFeature(const TWKBFeature& feature);

    // ---- nearest entity (radius in metres in a latitude/longitude project) ----
    void InitFindNearest(double x, double y, double z, double& r, TRTreeOptSearch& searchRec);
    void FindNearest(TRTreeOptSearch& searchRec);
    int64_t DoneFindNearest(const TRTreeOptSearch& searchRec, double& nearX, double& nearY, double& nearZ,
                            double& nearDist);
    int64_t FindNearest(double x, double y, double z, double& r, double& nearX, double& nearY, double& nearZ);

    // The layers of the subclasses (or subthemes); with stopAtOther the list ends at the first
    // item that has none.
    std::vector<TLayer*> SubLayers(bool stopAtOther) const;

    // ---- bulk loading ----
    // From BeginBulkLoad on, when the tree was empty, new entities (InsertFeature without
    // update) are held back in a compact form and placed together by EndBulkLoad: sorted along
    // a Hilbert curve and appended leaf by leaf, which packs the leaves with neighbours and
    // costs a fraction of inserting one by one. Any other use of the tree (RTree()) places
    // them first, so no search or change ever misses one. The owner ends the load before the
    // index file is committed.
    void BeginBulkLoad();
    // A bulk load that also takes the rows the next synchronisation (TTarvikSQLite::SyncRTree)
    // reads for this class as new entities: for an import that records its rows as changes
    // (the update log) into a class it made, so that one synchronisation before its commit
    // places them all, packed, instead of replacing them one by one.
    void BeginSyncedBulkLoad();
    bool TakesSyncedRows() const { return FBulk != nullptr && FBulkTakesSynced; }
    void EndBulkLoad();
    // Held records past this many bytes go to an unnamed file beside the index file, written
    // in pieces of this size; the placement and the file come out the same whatever the size.
    int32_t HeldBufferBytes = 256 << 10;
    // Drops what is held back: the work that saved those features is being undone.
    void AbandonBulkLoad();

private:
    datacursors::TBytesStream* Block() const;
    // Makes sure a block of at least 33 bytes exists (a new one gets the default colours and
    // sizes, each saved); the block's bytes.
    uint8_t* WritableBlock();
    void SaveBlock();
    TRGBA ColourAt(int offset) const;
    void SetColourAt(int offset, TRGBA value);
    double SizeAt(int offset, double defaultValue) const;
    void SetSizeAt(int offset, double value);
    int64_t Grid(double value) const;

    // The tree as it is, without placing what a bulk load holds back.
    TRTree& Tree();
    void PlaceHeldBack();
    // Holds a built record back in the bulk load; false when it must be placed in the tree
    // at once (its data part may need an overflow run).
    bool PackHeld(TREntity& entity);

    std::unique_ptr<TRTree> FRTree;
    struct TBulkLoad;
    std::unique_ptr<TBulkLoad> FBulk;
    bool FBulkTakesSynced = false;
    TSQLClass* FOwnerClass = nullptr;
    TTarvikTheme* FOwnerTheme = nullptr;
    // A theme's layer keeps its block here (never saved).
    TAppData FThemeBlock;
};

// A stored theme of a feature class, with a layer of its own in the query index.
class TTarvikTheme : public TSQLTheme {
public:
    explicit TTarvikTheme(TSQLThemes* collection);
    ~TTarvikTheme() override;
    TLayer& Layer();

private:
    std::unique_ptr<TLayer> FLayer;
};

// Reads a feature's geometry from a row: Easting, Northing, Altitude and Measure are the base values of the blob, which may be in either form; then label and
// orientation (a column -1 is none). False when the row has no geometry.
bool ReadFeatureGeometry(TDataCursor& cursor, int easting, int northing, int altitude, int measure, int label,
                         int orientation, int geometry, TWKBFeature& feature);

// The delta encoding (first byte above 1) marks Z and M together and stores differences from the
// row's Altitude and Measure, so a constant Z or M, and a point's, are known from the row alone:
// a marked geometry has Z when the row has an Altitude and M when it has a Measure (hasMeasure
// -1: the row does not say). Saving binds Altitude exactly for Z and Measure exactly for M.
void SettleDeltaDimensions(TWKBFeature& feature, uint8_t firstByte, bool hasAltitude, int hasMeasure);

// Rounds to the nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double value);
// A value rounded to a multiple of the step, halves to the even multiple.
double RoundToStep(double value, double step);

}  // namespace tarvik
