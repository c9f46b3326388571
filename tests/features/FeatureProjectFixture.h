// A test with scripted answers, a folder of its own and a new project of map version 5.1 in it
// (with its project database), plus helpers that save entities and ask the sqlite3 shell what
// the database holds.
#pragma once

#include "data/SQLiteTestSupport.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::features_test {

class TFeatureProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&FUI);
        Project = new TProject;
        ASSERT_TRUE(Project->New(MapPath()));
    }
    void TearDown() override {
        TProject::Release(Project);
        SetUIServices(nullptr);
    }
    std::string MapPath() const { return (FDir / "p.map").string(); }
    std::string DbPath() const { return (FDir / "p.db").string(); }
    std::string Sql(const std::string& script) const { return sqlite_test::Shell(DbPath(), script); }
    TGeoFeatures* Top() const { return Project->GeoFeatures(); }
    TGeoFeature* NewClass(const std::string& name, TFeatureTypes5 allowed, TGeoFeatures* where = nullptr) {
        return (where ? where : Top())->New(name, allowed, nullptr);
    }
    // A saved line entity of two or more points; its id.
    int64_t SaveLine(TGeoFeature* f, const std::vector<TDPoint>& points, const std::string& key = std::string(),
                     const std::string& label = std::string()) {
        std::unique_ptr<TEntity> e(f->CreateEntity(key));
        auto* list = dynamic_cast<TLinesCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        if (!list) return 0;
        list->BeginPart();
        for (const TDPoint& p : points) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
        e->SetLabelStr(label);
        e->Save(true, false, false, true);
        return e->GetId();
    }

    TScriptedUIServices FUI;
    // In memory where the system has it: every test makes and commits a database.
    TScratchFolder FScratch{"tarvik-features", TScratchFolder::spMemory};
    std::filesystem::path FDir = FScratch.Folder();
    TProject* Project = nullptr;
};

}  // namespace tarvik::features_test
