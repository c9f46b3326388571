// Thematic queries of a feature class, as far as the feature classes need them so far: a layer
// on a feature class with child queries, kept in the class's query collection and in the
// project file. Building, regenerating and drawing queries join it with the displays.
#pragma once

#include "features/CustomFeatures.h"

namespace tarvik {

class TGeoQueries;

class TGeoQuery : public TCustomFeature {
    TARVIK_CLASS(TGeoQuery)
public:
    using TCustomFeature::TCustomFeature;
    ~TGeoQuery() override;
    void InitDefaults() override;

    TGeoQueries* ChildQueries() const { return FChildQueries; }
    TCustomFeatures* ChildCollection() const override;
    TMapObjects* ChildObjects() const override;
    int32_t ThemeId() const { return FThemeId; }
    void SetThemeId(int32_t Value) { FThemeId = Value; }

    // The feature class the query belongs to (the nearest enclosing one).
    TGeoFeature* GetGeoFeature() const override;
    void SetGeoFeature(TGeoFeature*) override {}
    bool IsEmpty() override { return true; }
    void RecalcBounds() override {}
    void ClearIndex(bool) override {}
    void CollectFeatures(std::vector<TCustomFeature*>& List) override;
    void CollectGeoQueries(std::vector<TCustomFeature*>& List) override;

private:
    TGeoQueries* FChildQueries = nullptr;
    int32_t FThemeId = 0;
};

class TGeoQueries : public TCustomFeatures {
    TARVIK_CLASS(TGeoQueries)
public:
    explicit TGeoQueries(TMapObject* Parent);
    using TCustomFeatures::TCustomFeatures;
    TGeoQuery* GetItem(int Index) const { return static_cast<TGeoQuery*>(TCustomFeatures::GetItem(Index)); }
    // The query with that id here or below, or null.
    TGeoQuery* GetById(int32_t Id) const override;
};

}  // namespace tarvik
