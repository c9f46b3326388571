// The classes of the project's three class trees: features (with a spatial side), components
// (parts of a feature) and actions (work done on a feature or component). They add to the
// generic class tree the deletion of an instance across every attribute table of its tree,
// the emptying of a class, and duplication that also copies the class's data-entry rows.
#pragma once

#include "core/Files.h"
#include "core/MapConst.h"
#include "platform/rtl/Delegate.h"
#include "projectdb/SQLClasses.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TTarvikSQLite;
class TLayer;
class TWKBFeature;
class TDataCursor;

class TAttributeCollection;

class TTarvikClass : public TSQLClass {
public:
    explicit TTarvikClass(TSQLClasses* collection);
    ~TTarvikClass() override;

    // The data-entry items of a profile, read on first use and kept for the life of the class.
    virtual TAttributeCollection* GetDataEntry(int32_t profile);
    // Whether the class, or else its nearest ancestor, has items in the profile.
    bool HasDataEntry(int32_t profile);
    // Also frees the data-entry items that refer to the class / column.
    void ClassDeleted(int64_t classId) override;
    void ColumnDeleted(int64_t columnId) override;

    // Deletes the instance's rows from every attribute table of the tree, root first, each
    // delete logged; in one transaction.
    virtual void DeleteEntity(int64_t entityId);
    // Each decimal id through DeleteEntity, all or none.
    virtual void DeleteEntities(const TStrings& entityIds);

    TSQLClass* Duplicate(const std::string& newName, TSQLClass* newParent) override;

    TTarvikSQLite* Database() const;

protected:
    // One slot per profile id, each made on first use.
    std::vector<std::unique_ptr<TAttributeCollection>> FDataEntry;
    // The slot of the profile, made when missing (nil until filled).
    std::unique_ptr<TAttributeCollection>& DataEntrySlot(int32_t profile);
};

// Regenerates the stored spatial queries that depend on a feature class; Changes tells what
// changed.
using TRegenQueriesCallback = TMethod<void(const std::string&)>;

class TFeatureClass : public TTarvikClass {
public:
    explicit TFeatureClass(TSQLClasses* collection);
    ~TFeatureClass() override;

    // Set by the owner of the class to regenerate the stored queries that depend on it.
    TRegenQueriesCallback DoRegenQueries;

    TFeatureClass* RootClass() { return static_cast<TFeatureClass*>(TSQLClass::RootClass()); }
    TFeatureTypes5 AllowedTypes() const { return FAllowedTypes; }
    void SetAllowedTypes(TFeatureTypes5 value) {
        if (value != FAllowedTypes) FAllowedTypes = value;
    }
    // The spatial side of the class, made on first use.
    TLayer& Layer();
    bool HasLayer() const { return FLayer != nullptr; }
    TFeatureClass* FindSubclass(int32_t id) { return dynamic_cast<TFeatureClass*>(FindSubClass(id)); }
    TFeatureClass* FindSubclass(std::string_view name) { return dynamic_cast<TFeatureClass*>(FindSubClass(name)); }

    // Profile 0 (and below) lists every column of the attribute table.
    TAttributeCollection* GetDataEntry(int32_t profile) override;
    void Empty() override;
    void RegenQueries(const std::string& changes);
    bool CanCapture();
    std::string GetSubWHERE();
    std::string GetAutoKey() const { return std::string(); }
    // Rebuilds the class's spatial index from its rows (and its subclasses' with recurse).
    void RegenIndex(bool recurse);

    // ---- feature rows ----
    void SaveFeature(TWKBFeature& feature, bool update, bool recordChange, bool doIndex);
    // A live feature with geometry (the class is not compared), or nil.
    std::unique_ptr<TWKBFeature> FindFeature(int64_t featureId);
    // The soft delete: true when an index entry went.
    bool DeleteFeature(int64_t featureId, bool recordChange, bool doIndex);
    void DeleteEntity(int64_t entityId) override { DeleteFeature(entityId, true, true); }
    // Values taken three at a time as X, Y, Z: an integer is used as it is, a float is
    // multiplied by 100 and rounded.
    void InsertFeature(int64_t featureId, int32_t featureType, const std::vector<TConstArg>& coordinates,
                       const std::string& labelStr, bool replace);
    // Hard-deletes the feature's rows of every attribute table up to the root, its components'
    // attribute rows, components and links; runs in the caller's transaction.
    void DeleteAttributes(int64_t featureId);

    // ---- copies, moves and merges into another class (FeatureCopies.cpp) ----
    // The other class may live in another project database; FromProj and ToProj are the
    // coordinate systems of the two projects (converted when they are different objects).
    // Nothing is left half done: each runs in immediate transactions that are rolled back
    // together when anything fails.
    //
    // One feature (a live row only) under a new revision; the id is kept across databases
    // when another device made it. Raster images follow unless CopyImages is uaNo; a refused
    // overwrite abandons the copy. The new id, 0 when nothing was copied.
    int64_t CopyFeature(int64_t featureId, TFeatureClass* toClass, files::TUserAction& copyImages,
                        files::TUserAction& overwriteImages, TObject* fromProj, TObject* toProj);
    int64_t CopyFeature(int64_t featureId, TFeatureClass* toClass, TObject* fromProj, TObject* toProj);
    // Every live feature of the class (not of its subclasses), with its attribute rows; the
    // target layer receives them at once. A ToProj converts the geometry.
    void CopyTo(TFeatureClass* toClass, TObject* fromProj, TObject* toProj);
    // Within one database only.
    void MoveFeature(int64_t featureId, TFeatureClass* toClass);
    void MoveTo(TFeatureClass* toClass);
    // Updates the target's features that match the class's by MatchField (a column of
    // "features" or of the attribute table; none: no feature matches), adds the others with
    // AddNew and soft-deletes the target features nobody matched with DeleteUnmatched.
    void MergeTo(TFeatureClass* toClass, const std::string& matchField, bool addNew, bool forceOrigId,
                 bool mergeAttribs, bool addAttrCols, bool deleteUnmatched, TObject* fromProj, TObject* toProj);
    // The attribute rows of the features listed in temp_copyselection (a whole-class copy).
    void CopyAttributes(TFeatureClass* toClass);
    // The attribute rows of one feature at every level the two classes do not share; a move
    // takes them out of the source tables.
    void CopyAttributes(int64_t fromId, int64_t toId, TFeatureClass* toClass, bool addColumns, bool move);
    // The attribute rows of the class's features into the target's tables (same database).
    void MoveAttributes(TFeatureClass* toClass);

private:
    TFeatureTypes5 FAllowedTypes{TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons};
    std::unique_ptr<TLayer> FLayer;
};

class TComponentClass : public TTarvikClass {
public:
    explicit TComponentClass(TSQLClasses* collection) : TTarvikClass(collection) {}
    void Empty() override;
    void DeleteEntity(int64_t entityId) override;
};

class TActionClass : public TTarvikClass {
public:
    explicit TActionClass(TSQLClasses* collection) : TTarvikClass(collection) {}
    void Empty() override;
};

// The kind a feature is saved as in a class of the Allowed kinds (SaveFeature fits it): a
// polygon in a class of no polygons becomes a line (or a point), a closed line in a class of
// polygons a polygon, a line in a class of points only a point.
int32_t FittedFeatureKind(const TWKBFeature& Feature, TFeatureTypes5 Allowed);

}  // namespace tarvik
