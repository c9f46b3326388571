// The classes of the project's three class trees: features (with a spatial side), components
// (parts of a feature) and actions (work done on a feature or component). They add to the
// generic class tree the deletion of an instance across every attribute table of its tree,
// the emptying of a class, and duplication that also copies the class's data-entry rows.
#pragma once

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

}  // namespace tarvik
