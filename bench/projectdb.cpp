// Project database: creating a new project database and 1,000 feature classes (each with its
// attribute table and class row) through the program, beside the same DDL run by the sqlite3
// shell from a script in the same run (the aim: within 1.5x). Both write the classes inside one
// transaction, as a bulk import brackets its work.
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvik {
namespace {

constexpr int ClassCount = 1000;

const std::string& BenchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-bench-projectdb-XXXXXX";
        const char* d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

std::string ClassName(int i) { return "Class " + std::to_string(i); }

// The script the shell runs: the schema of a new project database (the test fixture that the
// golden dump is made from) and the statements the program runs for each new class.
const std::string& ShellScript() {
    static const std::string file = [] {
        std::ifstream in(std::string(TARVIK_SOURCE_DIR) + "/tests/fixtures/projectdb/new-database.sql");
        std::stringstream script;
        script << in.rdbuf() << "BEGIN;\n";
        for (int i = 1; i <= ClassCount; ++i) {
            const std::string table = CleanTableName("f_" + LowerCase(ClassName(i)));
            script << "CREATE TABLE \"" << table << "\" (\"FeatureId\" INTEGER PRIMARY KEY);\n"
                   << "INSERT INTO \"m_classes\" (ParentClassId, ClassTypeId, ClassName, AttributeTable, AppData) "
                      "VALUES (1, 1, '"
                   << ClassName(i) << "', '" << table << "', NULL);\n";
        }
        script << "COMMIT;\n";
        const std::string name = BenchDir() + "/classes.sql";
        std::ofstream(name) << script.str();
        return name;
    }();
    return file;
}

void BM_ProgramCreatesDatabaseAnd1000Classes(benchmark::State& state) {
    const std::string file = BenchDir() + "/program.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
        TTarvikSQLite db(nullptr);
        db.ConnectionString = file;
        db.Connect();
        RunInTransaction(db, [&] {
            for (int i = 1; i <= ClassCount; ++i) db.RootFeatureClass->CreateSubClass(ClassName(i));
        });
        db.Disconnect();
    }
    state.SetItemsProcessed(state.iterations() * ClassCount);
}
BENCHMARK(BM_ProgramCreatesDatabaseAnd1000Classes)->Unit(benchmark::kMillisecond);

void BM_ShellRunsTheSameDDL(benchmark::State& state) {
    const std::string file = BenchDir() + "/shell.db";
    const std::string command = "sqlite3 -batch '" + file + "' < '" + ShellScript() + "' > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("the sqlite3 shell failed");
    }
    state.SetItemsProcessed(state.iterations() * ClassCount);
}
BENCHMARK(BM_ShellRunsTheSameDDL)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
