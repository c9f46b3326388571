// The SQL functions of the project database that prompt and do work, called through SQL: their
// error texts as one table, prompts answered by a scripted handler, stored scripts run by id,
// title and while-statement, ForEach with row values that try to break out of their literal,
// imports from a file the sqlite3 shell made, and the rights a database with users asks for.
#include "ProjectDbTestSupport.h"

#include "data/LookupLists.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"

namespace tarvik::projectdb_test {
namespace {

class WorkFunctions : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        SetPromptUserHandler(nullptr);
        SetRunEventsHandler(nullptr);
        File = Path("work.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
    }
    void TearDown() override {
        Db.reset();
        SetPromptUserHandler(nullptr);
        SetPromptFormHandler(nullptr);
        SetRunEventsHandler(nullptr);
        ProjectDbFixture::TearDown();
    }
    // The quoted result of one expression, or the error's message.
    std::string Eval(const std::string& expression) {
        try {
            std::string value;
            Db->SelectText("SELECT quote(" + expression + ")", value);
            return value;
        } catch (const ESQLException& e) {
            return "error: " + DbMessage(e);
        }
    }
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(WorkFunctions, ErrorTextsOfTheWorkFunctions) {
    Db->Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL) VALUES (1, 'Twice', 'SELECT 1'), "
                "(2, 'Twice', 'SELECT 2')");
    int prompts = 0;
    SetPromptUserHandler([&](TPromptUserRequest&) {
        ++prompts;
        return false;  // the user cancels
    });
    struct TCase {
        std::string Expression, Result;
    };
    const TCase cases[] = {
        {"PromptUser(NULL, 'm', 1)", "NULL"},
        {"PromptUser('v', 'm')", "NULL"},
        {"PromptUser('v', 'm', 9)", "error: PromptUser: Third argument must be an integer between 0 and 7"},
        {"PromptUser('v', 'm', 3)", "error: PromptUser: Lookup list id not specified"},
        {"PromptUser('v', 'm', 6, 987654)", "error: PromptUser: Lookup list 987654 not found"},
        {"PromptUser('v', 'm', 7)", "error: PromptUser: Lookup SQL not specified"},
        {"PromptUser('v', 'm', 1, NULL, 2)", "error: PromptUser: Parameter 5 must be 0 or 1"},
        {"PromptUser('v', 'm', 1, NULL, -1)", "error: PromptUser: Parameter 5 must be 0 or 1"},
        {"PromptUser('v', 'm', 1, NULL, '1')", "error: PromptUser: Parameter 5 must be 0 or 1"},
        // A lookup statement that fails ends the call with its own error, before any dialog.
        {"PromptUser('v', 'm', 5, 'SELECT x FROM nowhere')", "error: no such table: nowhere"},
        {"PromptUser('v', 'm', 1)", "error: Aborted by user"},
        {"PromptUser2('{}')", "error: Aborted by user"},
        {"ExecuteScript()", "error: Function ExecuteScript requires a script id or name"},
        {"ExecuteScript(1, 2)", "error: Function ExecuteScript's second parameter must be an SQL statement or omitted"},
        {"ExecuteScript(1, 'SELECT 1', 'x')",
         "error: Function ExecuteScript's third parameter must be a number (maximum times to execute script)"},
        {"ExecuteScript(NULL)", "NULL"},
        {"ExecuteScript(999)", "error: Script #999 not found"},
        {"ExecuteScript('Nope')", "error: Script Nope not found"},
        {"ExecuteScript('Twice')", "error: There are 2 scripts named Twice"},
        {"ForEach(1, 'x')", "error: Function ForEach's first parameter must be an SQL statement"},
        {"ForEach('SELECT 1', NULL)", "NULL"},
        {"ForEach('SELECT 1', 2.5)", "error: Function ForEach requires a script id or name as the second parameter"},
        {"ForEach('SELECT 1', 'Twice')", "error: There are 2 scripts named Twice"},
        {"Abort()", "error: Aborted"},
        {"Abort('')", "error: Aborted"},
        {"Abort('Stop here')", "error: Stop here"},
        {"RunEvent('nightly')", "error: Event nightly not found"},
        {"DocumentMerge(1)", "error: DocumentMerge expects at least 2 arguments"},
        {"DocumentMerge(1.5, 'SELECT 1')", "error: DocumentMerge expects a file name or DocumentId as first argument"},
        {"DocumentMerge(1, 2)", "error: DocumentMerge expects an SQL (SELECT) statement as second argument"},
        {"DocumentMerge('424242', 'SELECT 1')", "error: DocumentMerge: document 424242 not found"},
        {"DocumentMerge('missing.docx', 'SELECT 1')", "error: DocumentMerge: template missing.docx cannot be read"},
        {"RebuildSpatialQueries(99999)", "error: Feature class not found: 99999"},
        {"RebuildSpatialIndexes(0, 99998, 99999)", "error: Feature classes not found: 99998, 99999"},
        {"RebuildSpatialQueries(0)", "'Done'"},
        {"ApplyUpdates(NULL)", "NULL"},
        {"ApplyUpdates('SELECT 1 AS RevisionId')", "error: Column SQL not found"},
        {"ApplyUpdates('SELECT 1 AS RevisionId, 2 AS TableName, 3 AS Timestamp, 4 AS TableRowId, 5 AS UserId, "
         "6 AS DeviceId, 7 AS SQL, 8 AS Param2')",
         "error: Source column 7 should be \"Param1\""},
        {"Import(NULL, 'SELECT 1', 't')", "NULL"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Eval(c.Expression), c.Result) << c.Expression;
    EXPECT_EQ(prompts, 1);  // only the prompt that got that far was shown
    // Abort with a message leaves it for the script's error handling.
    EXPECT_EQ(Db->ScriptVars["ErrorMessage"], "Stop here");
}

TEST_F(WorkFunctions, PromptUserAsksWithTheListAndStoresTheAnswer) {
    Db->Execute("INSERT INTO m_variables (Name, Value) VALUES ('city', 'Narva')");
    Db->Execute("CREATE TABLE towns (Code TEXT, Name TEXT)");
    Db->Execute("INSERT INTO towns VALUES ('TLL', 'Tallinn'), ('TRT', 'Tartu')");
    TLookupList* colours = Db->LookupLists().NewList("Colours");
    Db->LookupLists().NewValue(colours, "Red", "R");
    Db->LookupLists().NewValue(colours, "Blue", "B");
    colours->AllowAdd = true;
    Db->LookupLists().SaveList(colours);

    std::vector<TPromptUserRequest> seen;
    std::vector<std::string> choices;
    std::string answer;
    SetPromptUserHandler([&](TPromptUserRequest& request) {
        std::string list;
        for (int i = 0; request.Choices && i < request.Choices->Count(); ++i) {
            const TLookupValue* v = request.Choices->GetItem(i);
            list += (i ? "," : "") + v->LookupValue + "=" + v->DisplayValue;
        }
        choices.push_back(list);
        seen.push_back(request);
        request.Value = answer;
        return true;
    });

    // A global variable starts the dialog with its value and keeps the answer as text.
    answer = "0042";
    EXPECT_EQ(Eval("PromptUser('city', 'Which town?', 1, NULL, 1)"), "'0042'");
    EXPECT_EQ(seen.back().Message, "Which town?");
    EXPECT_EQ(seen.back().Value, "Narva");
    EXPECT_EQ(Sql(File, "SELECT Value, typeof(Value) FROM m_variables WHERE Name='city';"), "0042|text\n");
    // The session scope leaves m_variables alone.
    answer = "Tartu";
    EXPECT_EQ(Eval("PromptUser('town', 'Town?', 5, 'SELECT Code, Name FROM towns ORDER BY Code')"), "'Tartu'");
    EXPECT_EQ(choices.back(), "TLL=Tallinn,TRT=Tartu");
    EXPECT_EQ(Db->SessionVars["town"], "Tartu");
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM m_variables WHERE Name='town';"), "0\n");
    // One column: display texts only.
    answer = "x";
    Eval("PromptUser('n', 'Name?', 7, 'SELECT Name FROM towns ORDER BY Name')");
    EXPECT_EQ(choices.back(), "=Tallinn,=Tartu");
    // A list that allows adding turns a lookup into one with adding; its codes come along.
    Eval("PromptUser('colour', 'Colour?', 3, " + std::to_string(colours->ListId) + ")");
    EXPECT_EQ(seen.back().Type, 4);
    EXPECT_EQ(choices.back(), "R=Red,B=Blue");
    // Continue with no name: the answer is "Continue" and nothing is stored.
    const size_t sessionVars = Db->SessionVars.size();
    answer = "Continue";
    EXPECT_EQ(Eval("PromptUser('', 'Go on?', 0)"), "'Continue'");
    EXPECT_EQ(seen.back().Value, "Continue");
    EXPECT_EQ(Db->SessionVars.size(), sessionVars);
}

TEST_F(WorkFunctions, ExecuteScriptRunsByIdTitleAndWhileStatement) {
    Db->Execute("CREATE TABLE counter (n INTEGER)");
    Db->Execute("INSERT INTO counter VALUES (0)");
    Db->Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL) VALUES (1, 'Count', 'UPDATE counter SET n=n+1'), "
                "(2, 'Double', 'UPDATE counter SET n=n*2; UPDATE counter SET n=n+0')");
    auto n = [&] { return Sql(File, "SELECT n FROM counter;"); };
    struct TCase {
        std::string Expression, Result, Counter;
    };
    const TCase cases[] = {
        {"ExecuteScript(1)", "'1 rows affected'", "1\n"},
        {"ExecuteScript('Count', 'SELECT 1 FROM counter WHERE n<5')", "'4 rows affected'", "5\n"},
        {"ExecuteScript(1, 'SELECT 1 WHERE 0')", "'1 rows affected'", "6\n"},
        {"ExecuteScript(1, 'SELECT 1', 3)", "'3 rows affected'", "9\n"},
        {"ExecuteScript(1, 'SELECT 1', 0)", "NULL", "9\n"},
        {"ExecuteScript('Double')", "'2 rows affected'", "18\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Eval(c.Expression), c.Result) << c.Expression;
        EXPECT_EQ(n(), c.Counter) << c.Expression;
    }
    // The connection runs a script by title in the caller's transaction.
    Db->ExecuteScript("Count");
    EXPECT_EQ(n(), "19\n");
    Db->Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL) VALUES (3, 'Count', 'DELETE FROM counter')");
    EXPECT_THROW(
        {
            try {
                Db->ExecuteScript("Count");
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "There are 2 scripts named Count");
                throw;
            }
        },
        Exception);
    EXPECT_EQ(n(), "19\n");
    // SetVar keeps the value's type.
    Db->SetVar("limit", 12);
    Db->SetVar("label", TTextParam("007"));
    EXPECT_EQ(Sql(File, "SELECT Name, Value, typeof(Value) FROM m_variables ORDER BY Name;"),
              "label|007|text\nlimit|12|integer\n");
}

TEST_F(WorkFunctions, ForEachPutsRowValuesInAsLiteralsAndParameters) {
    Db->Execute("CREATE TABLE people (a INTEGER, b TEXT)");
    Db->Execute("INSERT INTO people VALUES (1, 'O''Brien'), (2, 'x''); DROP TABLE people; --')");
    Db->Execute("CREATE TABLE out (v, w)");
    Db->Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL) VALUES "
                "(1, 'ByRef', 'INSERT INTO out (v, w) VALUES (%1, %b)'), "
                "(2, 'Quoted', 'INSERT INTO out (v, w) VALUES (%a, ''%b'')'), "
                "(3, 'Params', 'INSERT INTO out (v, w) VALUES (:1, :b)'), "
                "(4, 'Twelve', 'INSERT INTO out (v, w) VALUES (%12, %1)')");
    const std::string rows = "1|O'Brien\n2|x'); DROP TABLE people; --\n";
    for (const char* script : {"'ByRef'", "'Quoted'", "3"}) {
        Db->Execute("DELETE FROM out");
        EXPECT_EQ(Eval(std::string("ForEach('SELECT a, b FROM people ORDER BY a', ") + script + ")"),
                  "'2 rows affected'")
            << script;
        EXPECT_EQ(Sql(File, "SELECT v, w FROM out ORDER BY v;"), rows) << script;
    }
    // With twelve columns %12 is the twelfth, not the first followed by "2".
    Db->Execute("DELETE FROM out");
    EXPECT_EQ(Eval("ForEach('SELECT 1 AS c1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ''twelve'' AS c12', 'Twelve')"),
              "'1 rows affected'");
    EXPECT_EQ(Sql(File, "SELECT v, w FROM out;"), "twelve|1\n");
}

TEST_F(WorkFunctions, ImportCopiesRowsByColumnName) {
    const std::string source = Path("source.db");
    ASSERT_EQ(Sql(source, "CREATE TABLE birds (Name TEXT, Count INTEGER, Seen REAL);"
                          "INSERT INTO birds VALUES ('Crane', 3, 1.5), ('Owl', NULL, 2.25);"),
              "");
    const std::string connection = "sqlite://" + source;
    // A new table gets the source's columns.
    EXPECT_EQ(Eval("Import('" + connection + "', 'SELECT Name, Count, Seen FROM birds', 'new_birds')"),
              "'Imported 2 rows'");
    EXPECT_EQ(Sql(File, "SELECT Name, Count, Seen FROM new_birds ORDER BY Name;"), "Crane|3|1.5\nOwl||2.25\n");
    EXPECT_EQ(Sql(File, "SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('new_birds');"),
              "Name TEXT, Count INTEGER, Seen REAL\n");
    // An existing table with another column order and without one of the columns.
    Db->Execute("CREATE TABLE old_birds (Seen REAL, Id INTEGER PRIMARY KEY, Name TEXT)");
    EXPECT_EQ(Eval("Import('" + connection + "', 'SELECT Name, Count, Seen FROM birds', 'old_birds')"),
              "'Imported 2 rows'");
    EXPECT_EQ(Sql(File, "SELECT Name, Count, Seen FROM old_birds ORDER BY Name;"), "Crane|3|1.5\nOwl||2.25\n");
    // A failing import leaves nothing behind.
    EXPECT_NE(Eval("Import('" + connection + "', 'SELECT Name FROM nowhere', 'old_birds')").find("no such table: nowhere"),
              std::string::npos);
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM old_birds;"), "2\n");
}

TEST_F(WorkFunctions, WorkOnTheWholeDatabaseNeedsASuperUserWhereUsersLogIn) {
    Db->Execute("CREATE TABLE counter (n INTEGER)");
    Db->Execute("INSERT INTO counter VALUES (0)");
    Db->Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL, SuperUser, Public) VALUES "
                "(1, 'Open', 'UPDATE counter SET n=n+1', 0, 1), (2, 'Private', 'UPDATE counter SET n=n+10', 0, 0), "
                "(3, 'Admin', 'UPDATE counter SET n=n+100', 1, 1)");
    Db->Execute("INSERT INTO users (Name, Password, Inactive, SuperUser) VALUES ('ann', 'pw', 0, 0), "
                "('boss', 'pw', 0, 1)");
    Db.reset();
    std::string who = "ann";
    SetProjectLoginHandler([&](TTarvikSQLite& c) { return c.UserLogin(who, "pw") > 0; });
    SetRunEventsHandler([](TTarvikSQLite&, const std::string&) { return true; });
    Db = Open(File);
    ASSERT_TRUE(Db->Connected);
    struct TCase {
        std::string Expression, Result;
    };
    const TCase refused[] = {
        {"ExecuteScript('Open')", "'1 rows affected'"},
        {"ExecuteScript('Private')", "error: Script Private needs a super user"},
        {"ExecuteScript(3)", "error: Script #3 needs a super user"},
        {"ForEach('SELECT 1', 'Admin')", "error: Script Admin needs a super user"},
        {"EmptyAll()", "error: EmptyAll needs a super user"},
        {"RebuildSpatialIndexes()", "error: RebuildSpatialIndexes needs a super user"},
        {"RebuildSpatialQueries()", "error: RebuildSpatialQueries needs a super user"},
        {"RunEvent('x')", "error: RunEvent needs a super user"},
    };
    for (const TCase& c : refused) EXPECT_EQ(Eval(c.Expression), c.Result) << c.Expression;
    EXPECT_EQ(Sql(File, "SELECT n FROM counter;"), "1\n");
    Db.reset();
    who = "boss";
    Db = Open(File);
    for (const char* expression : {"ExecuteScript('Private')", "ExecuteScript(3)", "RunEvent('x')"})
        EXPECT_EQ(Eval(expression).substr(0, 1), "'") << expression;
    EXPECT_EQ(Sql(File, "SELECT n FROM counter;"), "111\n");
}

}  // namespace
}  // namespace tarvik::projectdb_test
