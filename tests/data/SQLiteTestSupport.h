// A scratch folder per test (TScratchFolder), and the sqlite3 shell as the independent judge of what our
// driver wrote into a database file.
#pragma once

#include "data/SQLiteConnection.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvik::sqlite_test {

// Runs the script in the sqlite3 shell on the file and returns what it printed.
inline std::string Shell(const std::string& db, const std::string& script) {
    const std::string scriptFile = db + ".script";
    {
        std::ofstream out(scriptFile, std::ios::binary);
        out << script << "\n";
    }
    const std::string cmd = "sqlite3 -batch '" + db + "' < '" + scriptFile + "' 2>&1";
    std::string result;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) result.append(buf, n);
        pclose(p);
    }
    std::remove(scriptFile.c_str());
    return result;
}

// A pool of its own with the SQLite class registered, emptied at the end of the test.
class SQLiteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSQLiteConnectionClass();
    }
    void TearDown() override { Pool.CloseAll(); }
    TSQLiteConnection* Open(const std::string& connectionString) {
        return dynamic_cast<TSQLiteConnection*>(Pool.GetConnection(connectionString));
    }
    TScratchFolder Scratch{"tarvik-sqlite"};
    TSQLConnections Pool;
};

}  // namespace tarvik::sqlite_test
