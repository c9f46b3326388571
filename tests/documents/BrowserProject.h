// Two project databases for the browser tests. "alpha": feature classes Pipes and
// Roads > Main > {Paved, Gravel}, component class Valve, features P1, P2 (Pipes), R1 (Paved),
// G1 (Gravel); "beta": Pipes with Q1. Photographs and documents are stored through the store
// routines; tags, dates and titles are then set with the sqlite3 shell.
#pragma once

#include "data/SQLiteTestSupport.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "info/InfoTestFeatures.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

using enum TFeatureType5;

struct TBrowserTestDb {
    std::string Folder;
    TProject* Project = nullptr;
    std::map<std::string, TGeoFeature*> Classes;
    std::map<std::string, int64_t> Ids;
    TTarvikSQLite* Db() const { return Classes.begin()->second->ProjectDatabase(); }
    std::string File() const { return Db()->FileName; }
    std::string Sql(const std::string& script) const { return sqlite_test::Shell(File(), script); }
};

class BrowserProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&FUI);
        A = MakeDb("alpha", {"Pipes", "Roads"});
        auto* main = A.Classes["Roads"]->ChildFeatures()->New("Main", {ft5Lines}, nullptr);
        A.Classes["Main"] = main;
        A.Classes["Paved"] = main->ChildFeatures()->New("Paved", {ft5Lines}, nullptr);
        A.Classes["Gravel"] = main->ChildFeatures()->New("Gravel", {ft5Lines}, nullptr);
        A.Db()->RootComponentClass->CreateSubClass("Valve");
        for (const char* label : {"P1", "P2"}) Save(A, "Pipes", label);
        Save(A, "Paved", "R1");
        Save(A, "Gravel", "G1");
        B = MakeDb("beta", {"Pipes"});
        Save(B, "Pipes", "Q1");
    }
    void TearDown() override {
        for (TBrowserTestDb* d : {&A, &B})
            if (d->Project) TProject::Release(d->Project);
        SetUIServices(nullptr);
    }

    TBrowserTestDb MakeDb(const std::string& name, const std::vector<std::string>& features) {
        TBrowserTestDb d;
        d.Folder = (std::filesystem::path(FScratch.Folder()) / name).string();
        std::filesystem::create_directories(d.Folder);
        d.Project = new TProject;
        EXPECT_TRUE(d.Project->New(d.Folder + "/" + name + ".map"));
        for (const std::string& f : features) d.Classes[f] = d.Project->GeoFeatures()->New(f, {ft5Lines}, nullptr);
        return d;
    }
    void Save(TBrowserTestDb& d, const std::string& cls, const std::string& label) {
        d.Ids[label] = SaveLabelledLine(*d.Classes.at(cls), label);
    }
    std::string Id(TBrowserTestDb& d, const std::string& label) { return std::to_string(d.Ids.at(label)); }

    // A W x H JPEG, grey level Shade, written under the name.
    std::string Jpeg(const std::string& name, int32_t w, int32_t h, uint8_t shade = 128) {
        TJPEGPixels p;
        p.Width = w;
        p.Height = h;
        p.Channels = 1;
        p.Data.assign(size_t(w) * size_t(h), shade);
        const std::vector<uint8_t> bytes = EncodeJPEGAt(p, 80, jpBestSpeed);
        const std::string path = FScratch.Path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // The selection list of ids with their classes as objects, last selected first.
    static void Pick(TStringList& Ids, TBrowserTestDb& d, const std::string& cls, const std::string& label) {
        Ids.AddObject(std::to_string(d.Ids.at(label)), d.Classes.at(cls));
    }

    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-browser", TScratchFolder::spMemory};
    TBrowserTestDb A, B;
};

}  // namespace tarvik
