// A stored script of the demo project whose variables name a column and a table, run as the
// program runs stored scripts: the variables stand for the column and the table, inside "..."
// quotes and outside them, and the sqlite3 shell finds the column's values written.
#include "ProgramFixture.h"

#include "dbmanager/ScriptRunner.h"
#include "project/MapDatabases.h"
#include "projectdb/TarvikSQLite.h"
#include "support/RunTool.h"

#include <filesystem>
#include <string>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class ScriptVariablesTest : public TProgramTest {};

TEST_F(ScriptVariablesTest, VariablesNamingAColumnAndATableReadTheColumnsValues) {
    const std::string map = CopyDemo("vars");
    const std::string db = fs::path(map).replace_extension(".db").string();
    ASSERT_EQ(RunTool("sqlite3 '" + db +
                      "' \"INSERT INTO m_variables (Name, Value) VALUES ('col', 'name'), ('tab', 'f_cities'); "
                      "INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Action, Public) VALUES (41, 0, "
                      "0, 'Label cities', 'UPDATE features SET Label=(SELECT \\\"\\$col\\\" || ''/'' || \\$col || "
                      "''/'' || c.\\$col FROM \\$tab c WHERE c.FeatureId=features.FeatureId) WHERE FeatureId IN "
                      "(SELECT FeatureId FROM \\$tab)', 3, 1);\" 2>&1 && echo ok"),
              "ok\n");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    RunScriptById(*project->ProjectDB()->SQLConnection(), 41);
    Projects().CloseAll();
    const std::string cities = RunTool("sqlite3 '" + db + "' 'SELECT count(*) FROM f_cities;'");
    ASSERT_NE(cities, "0\n");
    EXPECT_EQ(RunTool("sqlite3 '" + db +
                      "' \"SELECT count(*) FROM features f JOIN f_cities c USING (FeatureId) WHERE f.Label = c.name "
                      "|| '/' || c.name || '/' || c.name;\""),
              cities);
}

}  // namespace
}  // namespace tarvik::program_test
