// Projects of the older store for tests: a project of map version 3 (or another older version)
// with its paged stores beside "<name>.map" in the test's folder, and helpers that save
// entities of any kind into a class of either store and list the ids of a set.
#pragma once

#include "FeatureProjectFixture.h"

#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "platform/rtl/DesignViews.h"
#include "project/OlderStores.h"
#include "project/Project.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {

using TRing = std::vector<TDPoint>;

// The captions of a design tree node's children, in order.
inline std::vector<std::string> NodeTexts(TTreeNode* Node) {
    std::vector<std::string> texts;
    for (TTreeNode* n = Node->GetFirstChild(); n; n = n->GetNextSibling()) texts.push_back(n->Text());
    return texts;
}

class TOlderProjectTest : public TFeatureProjectTest {
protected:
    void TearDown() override {
        for (const auto& prompt : FUI.Prompts()) ADD_FAILURE() << "unexpected prompt: " << prompt.Text;
        for (TProject*& p : FOlder) CloseOlder(p);
        TFeatureProjectTest::TearDown();
    }
    std::string OlderPath(const std::string& name = "old") const { return (FDir / (name + ".map")).string(); }
    // A new project of the older store at OlderPath(name), its stores open and empty.
    TProject* NewOlderProject(const std::string& name = "old", double version = 3) {
        auto* p = new TProject;
        FOlder.push_back(p);
        p->SetMapVersion(version);
        p->SetLocation(OlderPath(name));
        auto stores = std::make_unique<TOlderStores>();
        stores->Open(OlderPath(name), version, p->IndexBlockSize());
        p->SetOlderStores(std::move(stores));
        return p;
    }
    // Frees a project (its stores close with it).
    static void CloseOlder(TProject*& p) {
        TProject::Release(p);
        p = nullptr;
    }
    // Opens a saved project file in a project object of its own.
    TProject* OpenOlder(const std::string& name = "old") {
        auto* p = new TProject;
        FOlder.push_back(p);
        EXPECT_TRUE(p->OpenMAP(OlderPath(name)));
        return p;
    }

    // Saves an entity with the given parts (rings of an area, parts of lines) into f and puts
    // it into an older-store class's grid; its id.
    static int64_t SaveParts(TGeoFeature* f, const std::vector<TRing>& parts, const std::string& key = std::string()) {
        std::unique_ptr<TEntity> e(f->CreateEntity(key));
        TCoordList* list = e ? e->PointList() : nullptr;
        EXPECT_NE(list, nullptr);
        if (!list) return 0;
        for (const TRing& part : parts) {
            list->BeginPart();
            for (const TDPoint& p : part) list->PutXY(p.X, p.Y, 0);
            list->EndPart();
        }
        e->Save(true, false, false, true);
        if (!f->RTree()) e->Index();
        return e->GetId();
    }
    static std::vector<int64_t> Ids(TEntities& set) {
        std::vector<int64_t> ids;
        for (int64_t id = set.FirstId(); id > 0; id = set.NextId()) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    std::vector<TProject*> FOlder;
};

}  // namespace tarvik::features_test
