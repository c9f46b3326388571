// The project file: opening and saving a large project (the aim: open under 100 ms), beside
// reading and writing the same properties as JSON with nlohmann-json in the same run (built in
// when scripts/install-deps --bench installed it).
//
// Feature classes, views and displays are not project objects of their own yet; the project
// carries the same number of items of the richest collection it has instead: 1,000 database
// entries standing for the feature classes, 200 for the views and 2,000 for the displays, each
// group with its own mix of texts, numbers, flags, an enumeration and a string list.
#include "core/Files.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef TARVIK_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace tarvik {
namespace {

constexpr int FeatureClassCount = 1000, ViewCount = 200, DisplayCount = 2000;

const std::string& BenchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-bench-project-XXXXXX";
        const char* d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

void Fill(TMapDatabase* db, int i) {
    const std::string n = std::to_string(i);
    if (i < FeatureClassCount) {
        db->SetDatabaseEngine(TDatabaseEngine::dePgSQL);
        db->SetDatabaseName("Class " + n);
        db->SetHost("gis-" + std::to_string(i % 7) + ".example.org");
        db->SetPort(5432 + i % 3);
        db->SetDatabase("parcels_" + n);
        db->SetUserName("editor");
        db->SetLoginPrompt(i % 2 == 0);
    } else if (i < FeatureClassCount + ViewCount) {
        db->SetDatabaseEngine(TDatabaseEngine::deZeos);
        db->SetDriverName("sqlite3");
        db->SetDatabaseName("View " + n);
        db->SetRelativePath("data/view" + n + ".db");
        db->AltURIs()->Add("sqlite://mirror/view" + n + ".db");
        db->AltURIs()->Add("sqlite://backup/view" + n + ".db");
    } else {
        db->SetDatabaseEngine(TDatabaseEngine::deDBF);
        db->SetDatabaseName("Display " + n);
        db->SetDataDir("tables/display" + n);
        db->SetShowTables(false);
        db->SetADOAccess(i % 3 == 0);
    }
}

// The project file of the benchmark, saved once and opened once (which gives it its own
// project database, so that later openings find everything in place).
const std::string& ProjectFile() {
    static const std::string path = [] {
        const std::string file = BenchDir() + "/large.map";
        TProject* p = new TProject;
        p->SetName("Large project");
        p->SetMapVersion(5.1);
        p->SetUser("Default user", "");
        for (int i = 0; i < FeatureClassCount + ViewCount + DisplayCount; ++i) Fill(p->Databases()->Add(), i);
        p->SetLocation(file);
        p->WriteProjectFile(true);
        TProject::Release(p);
        TProject* opened = new TProject;
        opened->OpenMAP(file);
        TProject::Release(opened);
        return file;
    }();
    return path;
}

void BM_OpenProject(benchmark::State& state) {
    const std::string& file = ProjectFile();
    for (auto _ : state) {
        TProject* p = new TProject;
        benchmark::DoNotOptimize(p->OpenMAP(file));
        TProject::Release(p);
    }
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

// The stream alone: what the open spends outside the project database and the log-on.
void BM_ReadProjectStream(benchmark::State& state) {
    std::ifstream in(ProjectFile(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        TProject* p = new TProject;
        p->SetLoading(true);
        p->SetReading(true);
        TBytesStream stream(bytes);
        ReadComponent(stream, *p, [](const std::string&) { return true; });
        p->SetReading(false);
        p->SetLoading(false);
        TProject::Release(p);
    }
}
BENCHMARK(BM_ReadProjectStream)->Unit(benchmark::kMillisecond);

void BM_SaveProject(benchmark::State& state) {
    TProject* p = new TProject;
    p->OpenMAP(ProjectFile());
    const std::string file = BenchDir() + "/saved.map";
    p->SetLocation(file);
    for (auto _ : state) p->WriteProjectFile(true);
    TProject::Release(p);
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

#ifdef TARVIK_HAVE_NLOHMANN_JSON

using nlohmann::json;

json DatabaseToJSON(TMapDatabase* db) {
    json item = {{"DatabaseEngine", static_cast<int>(db->DatabaseEngine())},
                 {"LoginPrompt", db->LoginPrompt()},
                 {"Port", db->Port()},
                 {"ADOAccess", db->ADOAccess()},
                 {"ShowTables", db->ShowTables()},
                 {"IsProjectDB", db->IsProjectDB()}};
    const auto text = [&item](const char* name, const std::string& value) {
        if (!value.empty()) item[name] = value;
    };
    text("DatabaseName", db->DatabaseName());
    text("DriverName", db->DriverName());
    text("RelativePath", db->GetRelativePath());
    text("Host", db->Host());
    text("Database", db->Database());
    text("UserName", db->UserName());
    text("DataDir", db->GetStoredDataDir());
    if (db->AltURIs()->Count() > 0) {
        json uris = json::array();
        for (int i = 0; i < db->AltURIs()->Count(); ++i) uris.push_back(db->AltURIs()->Strings(i));
        item["AltURIs"] = uris;
    }
    return item;
}

void DatabaseFromJSON(TMapDatabase* db, const json& item) {
    db->SetDatabaseEngine(static_cast<TDatabaseEngine>(item.value("DatabaseEngine", 0)));
    db->SetLoginPrompt(item.value("LoginPrompt", false));
    db->SetPort(item.value("Port", 0));
    db->SetADOAccess(item.value("ADOAccess", true));
    db->SetShowTables(item.value("ShowTables", true));
    db->SetIsProjectDB(item.value("IsProjectDB", false));
    db->SetDatabaseName(item.value("DatabaseName", ""));
    db->SetDriverName(item.value("DriverName", ""));
    db->SetRelativePath(item.value("RelativePath", ""));
    db->SetHost(item.value("Host", ""));
    db->SetDatabase(item.value("Database", ""));
    db->SetUserName(item.value("UserName", ""));
    db->SetDataDir(item.value("DataDir", ""));
    if (const auto uris = item.find("AltURIs"); uris != item.end())
        for (const auto& uri : *uris) db->AltURIs()->Add(uri.get<std::string>());
}

json ProjectToJSON(TProject* p) {
    json doc = {{"Name", p->Name()}, {"MapVersion", p->MapVersion()}, {"Databases", json::array()}};
    for (int i = 0; i < p->Databases()->Count(); ++i)
        doc["Databases"].push_back(DatabaseToJSON(p->Databases()->GetItem(i)));
    return doc;
}

const std::string& JSONFile() {
    static const std::string path = [] {
        TProject* p = new TProject;
        p->OpenMAP(ProjectFile());
        const std::string text = ProjectToJSON(p).dump();
        const std::string file = BenchDir() + "/large.json";
        files::SafeWriteFile(file, text.data(), text.size());
        TProject::Release(p);
        return file;
    }();
    return path;
}

// The same properties into a fresh project: the file read, parsed and every item made.
void BM_ReadJSON(benchmark::State& state) {
    const std::string& file = JSONFile();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const json doc = json::parse(in);
        TProject* p = new TProject;
        p->SetLoading(true);
        p->SetName(doc.value("Name", ""));
        p->SetMapVersion(doc.value("MapVersion", 0.0));
        for (const json& item : doc["Databases"]) DatabaseFromJSON(p->Databases()->Add(), item);
        p->SetLoading(false);
        TProject::Release(p);
    }
}
BENCHMARK(BM_ReadJSON)->Unit(benchmark::kMillisecond);

// The same properties out of the opened project, written crash-safe like the project file.
void BM_WriteJSON(benchmark::State& state) {
    TProject* p = new TProject;
    p->OpenMAP(ProjectFile());
    const std::string file = BenchDir() + "/saved.json";
    for (auto _ : state) {
        const std::string text = ProjectToJSON(p).dump();
        files::SafeWriteFile(file, text.data(), text.size());
    }
    TProject::Release(p);
}
BENCHMARK(BM_WriteJSON)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tarvik::TScriptedUIServices ui;  // nobody to ask: every question gets the answer that changes nothing
    tarvik::SetUIServices(&ui);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tarvik::SetUIServices(nullptr);
    std::filesystem::remove_all(tarvik::BenchDir());
    return 0;
}
