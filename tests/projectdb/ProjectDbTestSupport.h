// A scratch folder per test with helpers to open project databases in it, and the sqlite3
// shell as the independent judge of what the program wrote.
#pragma once

#include "data/SQLiteTestSupport.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace tarvik::projectdb_test {

using sqlite_test::Shell;

// The one time stamp SQLite writes by itself into a new database (the lookup-value seed).
inline std::string NormalizeDump(const std::string& dump) {
    static const std::regex stamp("'[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'");
    return std::regex_replace(dump, stamp, "'TIMESTAMP'");
}

// The database's own message of an SQL error, without the lines the connection adds.
inline std::string DbMessage(const std::exception& e) {
    std::string text = e.what();
    const std::string lead = "An SQL error has occurred: ";
    if (text.rfind(lead, 0) == 0) text.erase(0, lead.size());
    return text.substr(0, text.find("\r\n"));
}

inline std::string Fixture(const std::string& name) { return FixturePath("projectdb/" + name); }

class ProjectDbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetDbSleepHandler([](int) {});
        SetProjectLoginHandler(nullptr);
        SetDbBusyWindowFactory(nullptr);
        SetDbClock(nullptr);
        CurrentGPSFix() = TGPSFix();
    }
    void TearDown() override {
        SetDbSleepHandler(nullptr);
        SetProjectLoginHandler(nullptr);
        SetDbBusyWindowFactory(nullptr);
        SetDbClock(nullptr);
        CurrentGPSFix() = TGPSFix();
    }
    std::unique_ptr<TTarvikSQLite> Open(const std::string& file, bool readOnly = false) {
        auto db = std::make_unique<TTarvikSQLite>(nullptr);
        db->ConnectionString = file;
        db->ReadOnly = readOnly;
        db->Connect();
        return db;
    }
    std::string Path(const std::string& name) const { return Scratch.Path(name); }
    std::string Sql(const std::string& file, const std::string& script) { return Shell(file, script); }
    // A database made by the sqlite3 shell from a script of the fixture folder.
    std::string MakeWithShell(const std::string& name, const std::string& scriptFile,
                              const std::string& extra = std::string()) {
        const std::string file = Path(name);
        const std::string out = Shell(file, ".read '" + Fixture(scriptFile) + "'\n" + extra);
        EXPECT_EQ(out, "") << scriptFile;
        return file;
    }

    // In memory where the system has it: the tests commit often and need no disk.
    TScratchFolder Scratch{"tarvik-projectdb", TScratchFolder::spMemory};
};

}  // namespace tarvik::projectdb_test
