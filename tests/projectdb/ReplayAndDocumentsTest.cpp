// Two device copies of one project database: one replays the other's update log through
// ApplyUpdates and ends with the same rows (the sqlite3 shell compares them), also when it
// replays twice; crafted log rows that do anything but change data are refused. Then merged
// documents stored once per content (the digest checked against sha1sum), DocumentMerge into the
// .docx template of the merge tests (read back with python3-docx), sketches, the current
// selection and stored schedules.
#include "ProjectDbTestSupport.h"

#include "core/Busy.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/ScheduledScripts.h"
#include "support/FileContents.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarvik::projectdb_test {
namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class DeviceCopies : public ProjectDbFixture {
protected:
    // The same empty project on two devices, ids interleaved by 1000.
    void SetUp() override {
        ProjectDbFixture::SetUp();
        {
            auto base = Open(Path("base.db"));
            base->Execute("CREATE TABLE notes (Id INTEGER PRIMARY KEY, Body TEXT, Score REAL)");
            base->SetSetting("MaxServerId", 1000);
        }
        for (const char* device : {"a.db", "b.db"}) {
            fs::copy_file(Path("base.db"), Path(device));
            auto db = Open(Path(device));
            db->SetSetting("ServerId", device[0] == 'a' ? 1 : 2);
        }
    }
    // Changes on device A, every one logged.
    void EditOnA() {
        auto a = Open(Path("a.db"));
        RunInTransaction(*a, [&] {
            for (int i = 0; i < 3; ++i) {
                const int64_t id = a->GetUniqueId();
                Ids.push_back(id);
                a->ExecuteLogged("INSERT INTO features (FeatureId, FeatureClassId, Label, Easting, Northing) VALUES "
                                 "(?, ?, ?, ?, ?)",
                                 {id, 5, TTextParam("well " + std::to_string(i)), 1.5 + i, 2.25}, "features", id);
            }
            a->ExecuteLogged("UPDATE features SET Label=? WHERE FeatureId=?", {TTextParam("renamed"), Ids[0]},
                             "features", Ids[0]);
            a->ExecuteLogged("DELETE FROM features WHERE FeatureId=?", {Ids[2]}, "features", Ids[2]);
            a->ExecuteLogged("INSERT INTO notes (Id, Body, Score) VALUES (?, ?, ?)", {7, TTextParam("it's"), 0.5},
                             "notes", 7);
        });
    }
    std::vector<int64_t> Ids;
};

const char* const ReplaySelect =
    "ApplyUpdates('SELECT RevisionId, TableName, TableRowId, DeviceId, UserId, Timestamp, SQL, Param1, Param2, "
    "Param3, Param4, Param5 FROM a.updatelog ORDER BY RevisionId')";

TEST_F(DeviceCopies, ReplayingAnotherDevicesLogGivesTheSameRowsEveryTime) {
    EditOnA();
    auto b = Open(Path("b.db"));
    b->Attach(Path("a.db-log"), "a");
    std::string result;
    b->SelectText(std::string("SELECT ") + ReplaySelect, result);
    EXPECT_EQ(result, "Merged 6 updates");
    const std::string features = "SELECT FeatureId, FeatureClassId, Label, Easting, Northing FROM features ORDER BY 1;";
    const std::string notes = "SELECT * FROM notes;";
    EXPECT_EQ(Sql(Path("b.db"), features), Sql(Path("a.db"), features));
    EXPECT_EQ(Sql(Path("b.db"), features), std::to_string(Ids[0]) + "|5|renamed|1.5|2.25\n" + std::to_string(Ids[1]) +
                                               "|5|well 1|2.5|2.25\n");
    EXPECT_EQ(Sql(Path("b.db"), notes), "7|it's|0.5\n");
    // Every replayed feature change is stamped, and the feature carries its revision.
    EXPECT_EQ(Sql(Path("b.db"), "SELECT count(*) FROM featurechanges;"), "5\n");
    EXPECT_EQ(Sql(Path("b.db"), "SELECT count(*) FROM features WHERE RevisionId IS NULL;"), "0\n");
    // B's own log holds the replayed rows, and B's next id is above every id of A.
    EXPECT_EQ(Sql(Path("b.db-log"), "SELECT count(*) FROM updatelog;"), "6\n");
    const int64_t next = b->GetUniqueId();
    EXPECT_GT(next, *std::max_element(Ids.begin(), Ids.end()));
    EXPECT_EQ(next % 1000, 2);

    // A second replay changes nothing.
    b->SelectText(std::string("SELECT ") + ReplaySelect, result);
    EXPECT_EQ(Sql(Path("b.db"), features), Sql(Path("a.db"), features));
    EXPECT_EQ(Sql(Path("b.db"), notes), "7|it's|0.5\n");
    EXPECT_EQ(Sql(Path("b.db-log"), "SELECT count(*) FROM updatelog;"), "6\n");
}

TEST_F(DeviceCopies, TheSequenceIsLiftedByTheDatabasesOwnInterleave) {
    // Ten devices at most: device 1's revision 5001 is sequence value 500. A fixed divisor of
    // 1000 would lift the sequence to 5 only, and the next ids here would run into device 1's.
    {
        auto c = Open(Path("c.db"));
        c->Execute("CREATE TABLE notes (Id INTEGER PRIMARY KEY, Body TEXT, Score REAL)");
        c->SetSetting("MaxServerId", 10);
        c->SetSetting("ServerId", 2);
    }
    ASSERT_EQ(Sql(Path("other.db"), "CREATE TABLE updatelog (RevisionId INTEGER PRIMARY KEY, TableName, TableRowId, "
                                    "DeviceId, UserId, Timestamp, SQL, Param1, Param2);"
                                    "INSERT INTO updatelog VALUES (5001, 'notes', 5001, 1, 0, '', "
                                    "'INSERT INTO notes (Id, Body) VALUES (?, ?)', 5001, 'far');"),
              "");
    auto c = Open(Path("c.db"));
    c->Attach(Path("other.db"), "a");
    std::string result;
    c->SelectText("SELECT ApplyUpdates('SELECT RevisionId, TableName, TableRowId, DeviceId, UserId, Timestamp, SQL, "
                  "Param1, Param2 FROM a.updatelog')",
                  result);
    EXPECT_EQ(result, "Merged 1 updates");
    EXPECT_EQ(Sql(Path("c.db"), "SELECT Id, Body FROM notes;"), "5001|far\n");
    const int64_t next = c->GetUniqueId();
    EXPECT_GT(next, 5001);
    EXPECT_EQ(next % 10, 2);
}

TEST_F(DeviceCopies, ALogThatDoesMoreThanChangeDataIsRefusedWhole) {
    auto b = Open(Path("b.db"));
    b->Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL) VALUES (1, 'Wipe', 'DELETE FROM notes')");
    b->Execute("INSERT INTO notes VALUES (1, 'keep', 1)");
    const std::string evil = Path("evil.db");
    const std::string crafted[] = {
        "ATTACH DATABASE '" + Path("x.db") + "' AS x",
        "PRAGMA writable_schema=1",
        "DROP TABLE notes",
        "CREATE TABLE t2 (x)",
        "ALTER TABLE notes ADD COLUMN y",
        "INSERT INTO notes (Id, Body) VALUES (9, 'a'); DROP TABLE notes",
        "UPDATE m_settings SET Value='0' WHERE Name='ServerId'",
        "INSERT INTO notes (Id, Body) VALUES (9, ExecuteScript('Wipe'))",
        "DELETE FROM log.updatelog",
        "DELETE FROM sqlite_sequence",
        "SELECT 1",
        "SELECT 1; SELECT 2",
        "UPDATE notes SET Body='x'; ATTACH DATABASE '" + Path("x.db") + "' AS x",
        "UPDATE notes SET Body='x'; VACUUM",
        "BEGIN",
        "VACUUM",
    };
    // What no refused row may leave a trace in: the schema, the sequences and the settings of the
    // copy.
    const auto untouched = [&] {
        return Sql(Path("b.db"), "SELECT type, name, sql FROM sqlite_master ORDER BY type, name;"
                                 "SELECT * FROM sqlite_sequence ORDER BY name; SELECT * FROM m_settings ORDER BY Name;");
    };
    const std::string before = untouched();
    ASSERT_NE(before.find("notes"), std::string::npos) << before;
    for (const std::string& sql : crafted) {
        fs::remove(evil);
        std::string quoted;
        for (char c : sql) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        ASSERT_EQ(Sql(evil, "CREATE TABLE updatelog (RevisionId INTEGER PRIMARY KEY, TableName, TableRowId, DeviceId, "
                            "UserId, Timestamp, SQL, Param1);"
                            "INSERT INTO updatelog VALUES (1, 'notes', 8, 1, 0, '', "
                            "'INSERT INTO notes (Id, Body) VALUES (8, ''first'')', NULL);"
                            "INSERT INTO updatelog VALUES (2, 'notes', 9, 1, 0, '', '" +
                                quoted + "', NULL);"),
                  "");
        b->Attach(evil, "a");
        std::string result;
        try {
            b->SelectText("SELECT ApplyUpdates('SELECT RevisionId, TableName, TableRowId, DeviceId, UserId, Timestamp, "
                          "SQL, Param1 FROM a.updatelog ORDER BY RevisionId')",
                          result);
        } catch (const ESQLException& e) {
            result = DbMessage(e);
        }
        b->Detach("a");
        EXPECT_EQ(result.rfind("The statement of update 2 was refused", 0), 0u) << sql << ": " << result;
        // Nothing of the log stayed, not even its harmless first row.
        EXPECT_EQ(Sql(Path("b.db"), "SELECT group_concat(Id || Body) FROM notes;"), "1keep\n") << sql;
    }
    EXPECT_EQ(untouched(), before);
    EXPECT_FALSE(fs::exists(Path("x.db")));
    EXPECT_EQ(Sql(Path("b.db"), "SELECT Value FROM m_settings WHERE Name='ServerId';"), "2\n");
}

class StoredDocuments : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("docs.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
        Db->AttachDoc();
    }
    static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(StoredDocuments, MergedContentIsStoredOncePerDigest) {
    const std::vector<uint8_t> content = Bytes("hello merged world");
    const int64_t id = Db->SaveMergedDocument(0, Path("Reports/Letter 12.docx"), content, "c;a");
    ASSERT_GT(id, 0);
    const std::string row = "SELECT FileName, Title, Tags, hex(SHA1) FROM documents WHERE DocumentId=" +
                            std::to_string(id) + ";";
    std::string digest = RunCommand("printf '%s' 'hello merged world' | sha1sum | cut -c1-40");
    for (char& c : digest) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Sql(File, row), "Reports/Letter 12.docx|Letter 12|c;a|" + digest);

    struct TCase {
        std::string FileName, Tags, Row;
    };
    const TCase cases[] = {
        {"Reports/Letter 12.docx", "b;a", "Reports/Letter 12.docx|Letter 12|a;b;c|"},
        {"Reports/Letter 12.docx", "", "Reports/Letter 12.docx|Letter 12|a;b;c|"},
        {"Reports/Letter 12.docx", "A;d", "Reports/Letter 12.docx|Letter 12|a;b;c;d|"},
        {"Archive/Letter 12.docx", "", "Archive/Letter 12.docx|Letter 12|a;b;c;d|"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Db->SaveMergedDocument(0, Path(c.FileName), content, c.Tags), id) << c.Tags;
        EXPECT_EQ(Sql(File, row), c.Row + digest) << c.Tags;
    }
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM documents;"), "1\n");
    EXPECT_EQ(Sql(File + "-doc", "SELECT count(*), length(Document) FROM content;"), "1|18\n");

    // A template's thumbnail goes to the documents merged from it; its own content gives 0.
    const int64_t templateId = Db->SaveMergedDocument(0, Path("letter.docx"), Bytes("template"), "");
    Db->Execute("INSERT INTO doc.thumbs (DocumentId, Thumbnail) VALUES (?, X'0102')", {templateId});
    EXPECT_EQ(Db->SaveMergedDocument(templateId, Path("copy.docx"), Bytes("template"), "x"), 0);
    const int64_t merged = Db->SaveMergedDocument(templateId, Path("out.docx"), Bytes("merged"), "");
    EXPECT_EQ(Sql(File + "-doc", "SELECT hex(Thumbnail) FROM thumbs WHERE DocumentId=" + std::to_string(merged) + ";"),
              "0102\n");
    EXPECT_EQ(Sql(File, "SELECT count(*), sum(Tags IS NULL) FROM documents;"), "3|2\n");
}

TEST_F(StoredDocuments, DocumentMergeFillsAStoredDocxTemplate) {
    if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-docx is not installed (scripts/install-deps)";
    const std::string letter = FixturePath("core/templates/letter.docx");
    const int64_t templateId = Db->SaveMergedDocument(0, Path("letter.docx"), FileBytes(letter), "");
    std::string result;
    const std::string rows = "'SELECT ''Ann'' AS Name, ''Tartu'' AS City, ''a<b'' AS Note'";
    Db->SelectText("SELECT DocumentMerge(" + std::to_string(templateId) + ", " + rows + ", 'letters')", result);
    const int64_t id = StrToInt64(result);
    ASSERT_GT(id, templateId);
    EXPECT_EQ(Db->SessionVars["MergedDocumentId"], result);
    EXPECT_EQ(Sql(File, "SELECT FileName, Tags FROM documents WHERE DocumentId=" + result + ";"), "letter.docx|letters\n");
    // The stored content, read back through python3-docx.
    const std::string out = Path("merged.docx");
    Sql(File + "-doc", "SELECT writefile('" + out + "', Document) FROM content WHERE DocumentId=" + result + ";");
    ASSERT_TRUE(fs::exists(out));
    const std::string text =
        RunCommand("/usr/bin/python3 '" + FixturePath("core/templates/make-templates.py") + "' text '" + out + "'");
    EXPECT_EQ(text.substr(0, text.find('\n')), "Dear Ann,");
    EXPECT_NE(text.find("Note: a<b"), std::string::npos) << text;
    // The same merge again is the same document; a template named by its file merges too.
    Db->SelectText("SELECT DocumentMerge(" + std::to_string(templateId) + ", " + rows + ")", result);
    EXPECT_EQ(StrToInt64(result), id);
    fs::copy_file(letter, Path("byname.docx"));
    Db->SelectText("SELECT DocumentMerge('byname.docx', " + rows + ")", result);
    EXPECT_EQ(StrToInt64(result), id);
    EXPECT_EQ(Sql(File, "SELECT FileName FROM documents WHERE DocumentId=" + result + ";"), "byname.docx\n");
}

TEST_F(StoredDocuments, SketchesAndTheCurrentSelection) {
    const std::vector<uint8_t> strokes = Bytes("strokes");
    const int64_t fresh = Db->SaveSketch(0, strokes, 11, 12, 58.1, 26.7, 40);
    EXPECT_GT(fresh, 0);
    // An id that names no sketch yet is kept; an empty encoding stores NULL.
    EXPECT_EQ(Db->SaveSketch(555, {}, 21, 22, 1, 2, 3), 555);
    EXPECT_EQ(Db->SaveSketch(555, strokes, 0, 0, 4, 5, 6), 555);
    EXPECT_EQ(Sql(File, "SELECT SketchId=" + std::to_string(fresh) +
                            ", FeatureId, ComponentId, Sketch, GPSLatitude, GPSLongitude, GPSAltitude FROM sketches "
                            "ORDER BY SketchId;"),
              "1|11|12|strokes|58.1|26.7|40\n0|21|22|strokes|4|5|6\n");

    RunInTransaction(*Db, [&] {
        Db->AddCurSelection(3, 10);
        Db->AddCurSelection(4, 10);
        Db->AddCurSelection(4, 20);
        Db->RemoveCurSelection(20);
    });
    std::string rows;
    Db->SelectText("SELECT group_concat(FeatureId || ':' || FeatureClassId) FROM currentselection", rows);
    EXPECT_EQ(rows, "10:3");
    EXPECT_EQ(Db->PreparedInsertCurSel, nullptr);  // freed with the transaction
    Db->ClearCurSelection();
    Db->SelectText("SELECT count(*) FROM currentselection", rows);
    EXPECT_EQ(rows, "0");
}

class ScheduledScriptRuns : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("scheduled.db");
        {
            auto db = Open(File);
            db->Execute("CREATE TABLE t (v)");
            db->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Title, SQL, Schedule) VALUES "
                        "(1, 0, 'Good', 'INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)', '{}'), "
                        "(2, 0, 'Bad', 'INSERT INTO t VALUES (3); INSERT INTO nowhere VALUES (4)', '{}')");
        }
        Busy.Errors.clear();
        Busy.Warnings.clear();
        SetBusyHandler(&Busy);
    }
    void TearDown() override {
        SetBusyHandler(nullptr);
        ProjectDbFixture::TearDown();
    }
    TBusyHandler Busy;
    std::string File;
};

TEST_F(ScheduledScriptRuns, ARunCommitsWholeOrRollsBackAndReports) {
    auto db = Open(File);
    ASSERT_EQ(db->ScheduledScripts.size(), 2u);
    TScheduledScript& good = *db->ScheduledScripts.at(1);
    TScheduledScript& bad = *db->ScheduledScripts.at(2);
    // Inside the user's transaction nothing runs: the scheduler comes back later.
    db->Start();
    EXPECT_FALSE(good.Run());
    db->Rollback();
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM t;"), "0\n");

    EXPECT_TRUE(good.Run());
    EXPECT_EQ(Sql(File, "SELECT group_concat(v) FROM t;"), "1,2\n");
    EXPECT_TRUE(bad.Run());
    EXPECT_EQ(Sql(File, "SELECT group_concat(v) FROM t;"), "1,2\n");
    ASSERT_EQ(Busy.Errors.size(), 1u);
    EXPECT_EQ(Busy.Errors[0].rfind("Scheduled script Bad failed and was rolled back: ", 0), 0u) << Busy.Errors[0];
    EXPECT_NE(Busy.Errors[0].find("no such table: nowhere"), std::string::npos) << Busy.Errors[0];
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Busy.TaskDepth, 0);
}

TEST_F(ScheduledScriptRuns, WithoutASuperUserTheRunIsLoggedAndNotCounted) {
    {
        auto db = Open(File);
        db->Execute("INSERT INTO users (Name, Password, Inactive, SuperUser) VALUES ('ann', 'pw', 0, 0)");
    }
    SetProjectLoginHandler([](TTarvikSQLite& c) { return c.UserLogin("ann", "pw") > 0; });
    auto db = Open(File);
    EXPECT_FALSE(db->ScheduledScripts.at(1)->Run());
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM t;"), "0\n");
    ASSERT_EQ(Busy.Warnings.size(), 1u);
    EXPECT_EQ(Busy.Warnings[0], "Scheduled script Good was not run: it needs a super user to be logged in");
}

TEST_F(ScheduledScriptRuns, SavedScheduleSurvivesReopening) {
    {
        auto db = Open(File);
        TScheduledScript& good = *db->ScheduledScripts.at(1);
        good.Interval = 3600;
        good.EventName = "nightly \"run\"";
        good.SaveSchedule();
    }
    auto db = Open(File);
    const TScheduledScript& good = *db->ScheduledScripts.at(1);
    EXPECT_EQ(good.Interval, 3600);
    EXPECT_EQ(good.EventName, "nightly \"run\"");
    EXPECT_EQ(db->ScheduledScripts.at(2)->Interval, 0);
}

}  // namespace
}  // namespace tarvik::projectdb_test
