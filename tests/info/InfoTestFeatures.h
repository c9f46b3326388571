// Features the information tests save: a two-point line labelled as the test says.
#pragma once

#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/LinesCoordList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

// Saves a line feature of the class with the label; its id (0 when the class makes no lines).
inline int64_t SaveLabelledLine(TGeoFeature& Class, const std::string& Label) {
    std::unique_ptr<TEntity> e(Class.CreateEntity(std::string()));
    auto* list = dynamic_cast<TLinesCoordList*>(e->PointList());
    EXPECT_NE(list, nullptr);
    if (!list) return 0;
    list->BeginPart();
    list->PutXY(0, 0, 0);
    list->PutXY(10, 10, 0);
    list->EndPart();
    e->SetLabelStr(Label);
    e->Save(true, false, false, true);
    return e->GetId();
}

}  // namespace tarvik
