// What the display tests share: an open project (in memory, or saved in a scratch folder)
// with a view, feature classes made through the feature-class tree, and a feature class whose
// entity count in a rectangle the test sets.
#pragma once

#include "data/SQLCursor.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::displays_test {

// A feature class that answers a fixed entity count for any rectangle.
class TCountedFeature : public TGeoFeature {
public:
    using TGeoFeature::TGeoFeature;
    int32_t GetEntityCount(const TDRect&, bool) override { return InView; }
    int32_t InView = 0;
};

// An open project of the older store with one view; released at the end.
struct TDisplayProject {
    TProject* P = new TProject;
    TMapView* View = nullptr;
    TDisplayProject() {
        P->SetIsOpen(true);
        View = P->Views()->Add();
        View->SetName("Map");
    }
    ~TDisplayProject() { TProject::Release(P); }
    TDisplays& Displays() const { return *View->Displays(); }
    TGeoFeature* NewClass(const std::string& Name, TFeatureType Kind, TGeoFeatures* Where = nullptr) const {
        return (Where ? Where : P->GeoFeatures())->New(Name, Kind, false, nullptr);
    }
    TNewStyles& Styles() const { return *P->NewStyles(); }
};

}  // namespace tarvik::displays_test
