// The classes of the project's three class trees: features (with a spatial side), components
// (parts of a feature) and actions (work done on a feature or component). They add to the
// generic class tree the deletion of an instance across every attribute table of its tree,
// the emptying of a class, and duplication that also copies the class's data-entry rows.
#pragma once

#include "projectdb/SQLClasses.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarvik {

class TTarvikSQLite;

// The allowed kinds of a feature class, one bit each.
enum TFeatureType5 : uint8_t { ft5Points = 1, ft5Lines = 2, ft5Polygons = 4, ft5Raster = 8 };
using TFeatureTypes5 = uint8_t;

class TTarvikClass : public TSQLClass {
public:
    explicit TTarvikClass(TSQLClasses* collection) : TSQLClass(collection) {}

    // Deletes the instance's rows from every attribute table of the tree, root first, each
    // delete logged; in one transaction.
    virtual void DeleteEntity(int64_t entityId);
    // Each decimal id through DeleteEntity, all or none.
    virtual void DeleteEntities(const TStrings& entityIds);

    TSQLClass* Duplicate(const std::string& newName, TSQLClass* newParent) override;

    TTarvikSQLite* Database() const;
};

class TFeatureClass : public TTarvikClass {
public:
    explicit TFeatureClass(TSQLClasses* collection) : TTarvikClass(collection) {}

    // Set by the owner of the class to regenerate the stored queries that depend on it.
    std::function<void(const std::string& changes)> DoRegenQueries;

    TFeatureClass* RootClass() { return static_cast<TFeatureClass*>(TSQLClass::RootClass()); }
    TFeatureTypes5 AllowedTypes() const { return FAllowedTypes; }
    void SetAllowedTypes(TFeatureTypes5 value) {
        if (value != FAllowedTypes) FAllowedTypes = value;
    }
    TFeatureClass* FindSubclass(int32_t id) { return dynamic_cast<TFeatureClass*>(FindSubClass(id)); }
    TFeatureClass* FindSubclass(std::string_view name) { return dynamic_cast<TFeatureClass*>(FindSubClass(name)); }

    void Empty() override;
    void RegenQueries(const std::string& changes);
    bool CanCapture();
    std::string GetSubWHERE();
    std::string GetAutoKey() const { return std::string(); }

private:
    TFeatureTypes5 FAllowedTypes = ft5Points | ft5Lines | ft5Polygons;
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
