// Linked tables over the parcels fixture (made by sqlite3 from tests/fixtures/features/parcels.sql)
// in a new project, a busy handler that keeps its status lines, and a helper that runs SQL on
// the project database.
#pragma once

#include "FeatureProjectFixture.h"

#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "features/MapTable.h"
#include "project/MapDatabases.h"
#include "support/FixturePaths.h"

#include <string>
#include <vector>

namespace tarvik::features_test {

class TRecordingBusyHandler : public TBusyHandler {
public:
    std::vector<std::string> Lines;
    using TBusyHandler::Chat;
    using TBusyHandler::Error;
    using TBusyHandler::Start;
    void Start(const std::string& msg, TMessageType msgType, bool hourglass) override {
        Lines.push_back("start " + msg);
        TBusyHandler::Start(msg, msgType, hourglass);
    }
    void Chat(const std::string& msg, TMessageType msgType) override {
        Lines.push_back("chat " + msg);
        TBusyHandler::Chat(msg, msgType);
    }
    void Error(const std::string& msg) override {
        Lines.push_back("error " + msg);
        TBusyHandler::Error(msg);
    }
};

class TTableProjectTest : public TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        std::filesystem::copy_file(FixturePath("features/parcels.db"), FDir / "parcels.db");
        Parcels = Project->Databases()->Add();
        Parcels->SetDatabaseEngine(TDatabaseEngine::deZeos);
        Parcels->SetDatabaseName("Parcels");
        Parcels->SetRelativePath("parcels.db");
        SetBusyHandler(&Busy);
    }
    void TearDown() override {
        SetBusyHandler(nullptr);
        TFeatureProjectTest::TearDown();
    }
    // A master table over a table of the parcels database.
    TMapTable* ParcelTable(const std::string& Name, const std::string& TableName, const std::string& Key) {
        TMapTable* table = Project->MasterTables()->New(Name);
        table->SetDatabaseName("Parcels");
        table->SetTableName(TableName);
        table->SetIndexFieldNames(Key);
        return table;
    }
    TSQLConnection* ParcelConnection() {
        Parcels->Connect();
        return Parcels->SQLConnection();
    }
    TSQLConnection* ProjectConnection() {
        TMapDatabase* db = Project->ProjectDB();
        db->Connect();
        return db->SQLConnection();
    }

    TMapDatabase* Parcels = nullptr;
    TRecordingBusyHandler Busy;
};

}  // namespace tarvik::features_test
