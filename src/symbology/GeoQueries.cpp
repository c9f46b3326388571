#include "symbology/GeoQueries.h"

#include "features/GeoFeature.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TGeoQuery, TCustomFeature) {
    c.Property("ThemeId", &TGeoQuery::ThemeId, &TGeoQuery::SetThemeId).Default(0);
    c.Property("ChildQueries", &TGeoQuery::ChildQueries);
}

TARVIK_REGISTER_CLASS(TGeoQueries, TCustomFeatures) {}

TGeoQuery::~TGeoQuery() {
    if (FChildQueries) FChildQueries->Free();
}

void TGeoQuery::InitDefaults() {
    TCustomFeature::InitDefaults();
    FChildQueries = Construct<TGeoQueries>(static_cast<TMapObject*>(this));
}

TCustomFeatures* TGeoQuery::ChildCollection() const { return FChildQueries; }

TMapObjects* TGeoQuery::ChildObjects() const { return FChildQueries; }

TGeoFeature* TGeoQuery::GetGeoFeature() const {
    for (TObject* p = Parent(); p; p = MapParentOf(p))
        if (auto* feature = dynamic_cast<TGeoFeature*>(p)) return feature;
    return nullptr;
}

void TGeoQuery::CollectFeatures(std::vector<TCustomFeature*>& List) {
    List.push_back(this);
    FChildQueries->CollectFeatures(List);
}

void TGeoQuery::CollectGeoQueries(std::vector<TCustomFeature*>& List) {
    List.push_back(this);
    FChildQueries->CollectGeoQueries(List);
}

TGeoQueries::TGeoQueries(TMapObject* Parent) : TCustomFeatures(Parent, ItemClassOf<TGeoQuery>()) {}

TGeoQuery* TGeoQueries::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoQuery* q = GetItem(i);
        if (q->GetId() == Id) return q;
        if (TGeoQuery* found = q->ChildQueries()->GetById(Id)) return found;
    }
    return nullptr;
}

}  // namespace tarvik
