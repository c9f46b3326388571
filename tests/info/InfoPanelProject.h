// A project database for the information panel's tests: feature class Pipes with features
// P1..P4 and component class Valve, with what tests/fixtures/info/info-panel.sql adds through
// the sqlite3 shell, a map whose selection the panel follows, and recorded panel services.
#pragma once

#include "data/FieldValues.h"
#include "data/SQLiteTestSupport.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "info/InfoPanel.h"
#include "info/InfoTestFeatures.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

using enum TFeatureType5;

// Records what the panel asks of the windows it does not own.
struct TRecordedServices : IInfoPanelServices {
    // Calls are appended in the order they arrive, so a test can compare the whole vector. gtest
    // builds a new fixture object for each test, so it starts empty.
    std::vector<std::string> Calls;
    // Both Ask methods return this value. With the default only the link is to go, so a test that
    // wants another course sets it before it deletes.
    TContentDelete Answer = TContentDelete::cdLinkOnly;
    void RunScript(TSQLConnection&, int64_t id) override { Calls.push_back("script " + std::to_string(id)); }
    void ShowSQLResult(TSQLConnection&, const std::string& sql, const std::string& caption) override {
        Calls.push_back("result " + caption + ": " + sql);
    }
    void ShowPhotograph(TSQLConnection&, int64_t id) override { Calls.push_back("photo " + std::to_string(id)); }
    void OpenDocument(TSQLConnection&, int64_t id) override { Calls.push_back("document " + std::to_string(id)); }
    TContentDelete AskDeletePhotograph(TSQLConnection&, int64_t id) override {
        Calls.push_back("ask " + std::to_string(id));
        return Answer;
    }
    void DeletePhotograph(TSQLConnection&, int64_t id) override { Calls.push_back("delete " + std::to_string(id)); }
    // The keys are logged by number only, and the empty result means the panel gets no new ids
    // back.
    std::vector<int64_t> AddPhotographs(TSQLConnection&, TContentOwner, const std::vector<int64_t>& keys) override {
        Calls.push_back("add photographs " + std::to_string(keys.size()));
        return {};
    }
    std::vector<int64_t> AddDocuments(TSQLConnection&, TContentOwner, const std::vector<int64_t>& keys) override {
        Calls.push_back("add documents " + std::to_string(keys.size()));
        return {};
    }
    TContentDelete AskDeleteDocument(TSQLConnection&, int64_t id, const std::string&, const std::string&,
                                     const std::string&) override {
        Calls.push_back("ask document " + std::to_string(id));
        return Answer;
    }
    void DeleteDocument(TSQLConnection&, int64_t id) override { Calls.push_back("delete document " + std::to_string(id)); }
    void UnlinkDocument(TSQLConnection&, const std::string& features, int64_t id) override {
        Calls.push_back("unlink document " + std::to_string(id) + " from " + features);
    }
    bool AddAttribute(TSQLConnection&, const std::string& table) override {
        Calls.push_back("add attribute " + table);
        return false;
    }
    // The drawing function is dropped without being called, so a test sees the title but runs none
    // of the page's drawing.
    bool Print(const std::string& title, const std::function<void(TPrinter&)>&) override {
        Calls.push_back("print " + title);
        return false;
    }
};

class TInfoPanelProjectTest : public ::testing::Test {
protected:
    // The fakes are installed before the project is made, so whatever its creation asks of the
    // clock or the user interface already reaches them.
    void SetUp() override {
        SetUIServices(&FUI);
        SetClock(&FClock);
        SetInfoPanelServices(&FServices);
        FFolder = FScratch.Folder();
        FProject = new TProject;
        ASSERT_TRUE(FProject->New(FFolder + "/p.map"));
        FPipes = FProject->GeoFeatures()->New("Pipes", {ft5Lines}, nullptr);
        FValve = static_cast<TTarvikClass*>(Db()->RootComponentClass->CreateSubClass("Valve"));
        for (const char* label : {"P1", "P2", "P3", "P4"}) Save(label);
        // The shell has to print nothing. Any output ends the set-up here, and gtest then skips
        // the test body but still runs TearDown.
        ASSERT_EQ(sqlite_test::Shell(File(), ".read '" + FixturePath("info/info-panel.sql") + "'\n"), "");
        // The shell made tables the connection has not seen yet.
        Db()->InvalidateTables();
        FMap = std::make_unique<TDrawTarget>(FProject);
    }
    // The panel holds a pointer to the map and the map was made from the project, so they go in
    // that order. The fakes are uninstalled last, so calls made during the release still find
    // them.
    void TearDown() override {
        FPanel.reset();
        FMap.reset();
        if (FProject) TProject::Release(FProject);
        SetInfoPanelServices(nullptr);
        SetClock(nullptr);
        SetUIServices(nullptr);
    }

    // Reached through FPipes, so it can be used only after SetUp has made the feature class.
    TTarvikSQLite* Db() const { return FPipes->ProjectDatabase(); }
    std::string File() const { return FFolder + "/p.db"; }
    std::string Id(const std::string& label) const { return std::to_string(FIds.at(label)); }
    // Runs in the sqlite3 shell on the file, not on the panel's connection, so it sees only
    // committed data. Columns come back separated by | and each row ends in a newline.
    std::string Sql(const std::string& script) { return sqlite_test::Shell(File(), script); }

    void Save(const std::string& label) { FIds[label] = SaveLabelledLine(*FPipes, label); }

    // A panel on the map with the labelled pipes selected, its tree built and node shown.
    TInfoPanel& Show(const std::vector<std::string>& labels) {
        FMap->Selections().Clear();
        for (const std::string& label : labels) FMap->Selections().Add(FPipes, FIds.at(label));
        // This destroys the panel of an earlier Show, so references, fields and nodes taken from
        // that one must not be used any more.
        FPanel = std::make_unique<TInfoPanel>();
        FPanel->SetMap(FMap.get());
        // Two ticks are needed: the first rebuilds the tree, the second, 100 ms later, shows the
        // node. After the first alone the view is still rvNone.
        FClock.Advance(100);
        FPanel->Tick();
        FClock.Advance(100);
        FPanel->Tick();
        return *FPanel;
    }
    TLayerNode* PipesNode() {
        return FPanel->Tree.SelectedFeatures.Connections.at(0)->AllFeatures->SubClasses.at(0).get();
    }
    // The index holds only for the fields shown now. A missing column fails the test without
    // stopping it, and the 0 returned is then the first field, not the one asked for.
    size_t FieldIndex(const std::string& column) {
        for (size_t i = 0; i < FPanel->Fields().size(); ++i)
            if (FPanel->Fields()[i].Column == column) return i;
        ADD_FAILURE() << "no field " << column;
        return 0;
    }

    // The three fakes are installed as plain pointers. Members are destroyed in reverse order, so
    // standing first they outlive the map and the panel.
    TScriptedUIServices FUI;
    TFakeClock FClock;
    TRecordedServices FServices;
    TScratchFolder FScratch{"tarvik-info-panel", TScratchFolder::spMemory};
    std::string FFolder;
    TProject* FProject = nullptr;
    TGeoFeature* FPipes = nullptr;
    TTarvikClass* FValve = nullptr;
    std::map<std::string, int64_t> FIds;
    std::unique_ptr<TDrawTarget> FMap;
    std::unique_ptr<TInfoPanel> FPanel;
};

}  // namespace tarvik
