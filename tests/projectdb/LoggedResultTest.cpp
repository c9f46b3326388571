// The editable result sets of the project database: what a post adds beyond the rows (feature
// changes, ids, time, user and device stamps, update-log rows), that a failing post leaves
// nothing behind, and Reload over the tables of features, components, actions and photographs.
#include "ProjectDbTestSupport.h"

#include "data/DBException.h"
#include "projectdb/TarvikSQLResult.h"

namespace tarvik::projectdb_test {
namespace {

// Posts edits through editable result sets and checks what reaches the database file and its
// update log. SetUp fixes the database clock and then opens entry.db; the tests set user and
// device on Db, edit through Result and PostChanges, and read back with Sql. Sql works on the file
// by its path and not through Db, so it sees a post once that post is committed. The fixed clock
// is what lets the stamps be compared with literal text.
class LoggedResult : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        SetDbClock([] { return EncodeDateTime(2026, 3, 4, 10, 20, 30, 0); });
        File = Path("entry.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
    }
    std::unique_ptr<TSQLResult> Result(const std::string& sql) {
        auto r = Db->GetSQLResult(sql);
        // Later tests static_cast the result to TTarvikSQLResult, which would be undefined for
        // another type, so a wrong type is reported here first.
        EXPECT_NE(dynamic_cast<TTarvikSQLResult*>(r.get()), nullptr);
        return r;
    }
    // The Julian date of the test clock, as the sqlite3 shell computes it.
    std::string Julian() { return Sql(File, "SELECT julianday('2026-03-04 10:20:30');"); }

    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(LoggedResult, AnUpdatedFeatureRowRecordsOneChange) {
    Sql(File, "INSERT INTO features (FeatureId, FeatureClassId, Label, Key1) VALUES (12, 1, 'a', 'k'), (13, 1, 'b', 'k');");
    Db->UserId = 7;
    Db->ServerId = 0;
    auto r = Result("SELECT FeatureId, Label, Key1, RevisionId FROM features ORDER BY FeatureId");
    // Two edits of the same row have to end in a single change row: the query on featurechanges
    // below expects exactly one line, 1|12|7|0, with UserId 7 and with ServerId 0 as DeviceId.
    r->SetText(int64_t(0), "Label", std::string("renamed"));
    r->SetText(int64_t(0), "Key1", std::string("k2"));
    r->PostChanges();
    EXPECT_TRUE(Db->NeedsRSync);
    const std::string change = Sql(File, "SELECT RevisionId, FeatureId, UserId, DeviceId FROM featurechanges;");
    EXPECT_EQ(change, "1|12|7|0\n");
    EXPECT_EQ(Sql(File, "SELECT Timestamp FROM featurechanges;"), Julian());
    // Feature 13 was in the result but not edited, so its RevisionId stays NULL and prints as a
    // dash.
    EXPECT_EQ(Sql(File, "SELECT FeatureId, Label, Key1, ifnull(RevisionId, '-') FROM features ORDER BY FeatureId;"),
              "12|renamed|k2|1\n13|b|k|-\n");
    EXPECT_EQ(r->GetInt64(0, "RevisionId"), 1);

    // Without a RevisionId column there is nothing to stamp: no change is recorded.
    auto plain = Result("SELECT FeatureId, Label FROM features ORDER BY FeatureId");
    plain->SetText(int64_t(1), "Label", std::string("other"));
    plain->PostChanges();
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM featurechanges;"), "1\n");
    EXPECT_EQ(Sql(File, "SELECT Label FROM features WHERE FeatureId=13;"), "other\n");
}

TEST_F(LoggedResult, AFailingPostLeavesNoChangeBehind) {
    Sql(File, "INSERT INTO features (FeatureId, FeatureClassId, Label) VALUES (12, 1, 'a');");
    // RAISE(ABORT) undoes the failing statement but keeps earlier statements of the same
    // transaction. A change row inserted before the refused update would therefore survive unless
    // the post rolls back as a whole. The trigger is TEMP, so it exists on the connection of Db
    // alone.
    Db->Execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON features BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = Result("SELECT FeatureId, Label, RevisionId FROM features");
    r->SetText(int64_t(0), "Label", std::string("b"));
    EXPECT_THROW(r->PostChanges(), ESQLException);
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM featurechanges;"), "0\n");
    EXPECT_TRUE(r->Modified());  // the edit is still there to post again
    Db->Execute("DROP TRIGGER temp.refuse");
    r->PostChanges();
    // One row after two attempts: a change left over from the refused post would make the count 2.
    EXPECT_EQ(Sql(File, "SELECT count(*), max(Label) FROM featurechanges JOIN features USING (FeatureId);"),
              "1|b\n");
}

TEST_F(LoggedResult, NewRowsAreStampedWithTimeUserAndDevice) {
    Db->Execute("CREATE TABLE visits (VisitId INTEGER PRIMARY KEY, Note TEXT, TimeStamp TEXT, UserId INTEGER, "
                "DeviceId INTEGER)");
    Db->Execute("CREATE TABLE days (DayId INTEGER PRIMARY KEY, Timestamp INTEGER)");
    // The three tables spell the column TimeStamp, Timestamp and TIMESTAMP, so the stamp must be
    // matched without regard to case.
    Db->Execute("CREATE TABLE moments (MomentId INTEGER PRIMARY KEY, TIMESTAMP DATETIME)");
    Db->InvalidateTables();
    Db->UserId = 7;
    Db->ServerId = 3;
    Db->MaxServerId = 10;
    for (bool skipLog : {false, true}) {
        auto r = Result("SELECT VisitId, Note, TimeStamp, UserId, DeviceId FROM visits");
        // Both passes must stamp the row alike; SkipLog changes just whether the update log gets a
        // row.
        static_cast<TTarvikSQLResult&>(*r).SkipLog = skipLog;
        const int64_t row = r->InsertRow();
        r->SetInt64(row, 0, skipLog ? 500 : 400);
        r->SetText(row, 1, std::string(skipLog ? "quiet" : "logged"));
        r->PostChanges();
    }
    EXPECT_EQ(Sql(File, "SELECT VisitId, Note, TimeStamp, typeof(TimeStamp), UserId, DeviceId FROM visits;"),
              "400|logged|2026-03-04 10:20:30|text|7|3\n500|quiet|2026-03-04 10:20:30|text|7|3\n");
    // Only the row posted with logging reached the update log.
    EXPECT_EQ(Sql(File + "-log", "SELECT TableName, TableRowId, DeviceId, UserId FROM updatelog;"), "visits|400|3|7\n");

    // The stamp takes the form of its column: text, whole Julian days, or the exact Julian date.
    for (const char* table : {"days", "moments"}) {
        auto r = Result(std::string("SELECT * FROM ") + table);
        r->SetInt64(r->InsertRow(), 0, 1);
        r->PostChanges();
    }
    // At 10:20:30 the Julian date is about 2461103.93. The whole-day column expects 2461104, which
    // is the rounded value; cutting off the fraction would give 2461103.
    EXPECT_EQ(Sql(File, "SELECT Timestamp, typeof(Timestamp) FROM days;"), "2461104|integer\n");
    EXPECT_EQ(Sql(File, "SELECT TIMESTAMP FROM moments;"), Julian());
}

TEST_F(LoggedResult, AKeyOfZeroTakesANewUniqueId) {
    Db->Execute("CREATE TABLE visits (VisitId INTEGER PRIMARY KEY, Note TEXT)");
    Db->InvalidateTables();
    Db->ServerId = 3;
    Db->MaxServerId = 10;
    auto r = Result("SELECT VisitId, Note FROM visits");
    auto& logged = static_cast<TTarvikSQLResult&>(*r);
    EXPECT_EQ(logged.RowIdField, -1);
    // Names column 0, VisitId, as the key in which a 0 is to be replaced. The index has to be set
    // after the result is opened and before the post, since it is -1 at both ends.
    logged.RowIdField = 0;
    const int64_t fresh = r->InsertRow();
    r->SetInt64(fresh, 0, 0);
    r->SetText(fresh, 1, std::string("fresh"));
    const int64_t kept = r->InsertRow();
    r->SetInt64(kept, 0, 9999);
    r->SetText(kept, 1, std::string("kept"));
    r->PostChanges();
    EXPECT_EQ(logged.RowIdField, -1);  // the post fetched the rows again
    // Ids are interleaved by device: sequence value 1 of device 3 of 10.
    EXPECT_EQ(Sql(File, "SELECT VisitId, Note FROM visits ORDER BY Note;"), "13|fresh\n9999|kept\n");
    EXPECT_EQ(Sql(File + "-log", "SELECT TableName, TableRowId FROM updatelog ORDER BY RevisionId;"),
              "visits|13\nvisits|9999\n");
}

TEST_F(LoggedResult, ReloadSelectsTheRowsOfAFeatureComponentOrAction) {
    Sql(File,
        "INSERT INTO features (FeatureId, FeatureClassId) VALUES (12, 1), (13, 1);"
        "INSERT INTO components (ComponentId, FeatureId, ParentComponentId, ComponentClassId) VALUES "
        "(100, 12, 0, 5), (101, 12, NULL, 5), (102, 12, 100, 5), (103, 12, 0, 6), (104, 13, 0, 5);"
        "INSERT INTO actions (ActionId, FeatureId, ComponentId, ParentActionId, ActionClassId) VALUES "
        "(200, 12, NULL, NULL, 7), (201, 12, 100, 0, 7), (202, 12, 0, 200, 7), (203, 12, 0, 0, 8);"
        "INSERT INTO photographs (PhotoId) VALUES (300), (301), (302);"
        "INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES "
        "(12, 0, 0, 300), (12, 100, 0, 301), (13, 0, 0, 302);"
        "CREATE TABLE c_pumps (ComponentId INTEGER PRIMARY KEY, Power REAL);"
        "INSERT INTO c_pumps VALUES (100, 1.5), (102, 2);"
        "CREATE TABLE a_repairs (ActionId INTEGER PRIMARY KEY, Cost REAL);"
        "INSERT INTO a_repairs VALUES (202, 10), (203, 20);"
        "CREATE TABLE notes (NoteId INTEGER PRIMARY KEY, FeatureId INTEGER);");
    Db->InvalidateTables();
    struct TCase {
        const char* Table;
        int64_t F, C, A;
        int32_t K;
        const char* Ids;
    };
    // Component 101 with a NULL parent counts as top level just like 100 with parent 0, while 102
    // drops out for its parent 100, 103 for its class 6 and 104 for its feature 13. The actions
    // mix NULL and 0 in the same way. A feature id of 0 matches no row.
    const TCase cases[] = {
        {"components", 12, 0, 0, 5, "100,101"},  // top-level components of class 5
        {"components", 12, 100, 0, 5, "102"},
        {"components", 0, 0, 0, 5, ""},
        {"actions", 12, 0, 0, 7, "200"},
        {"actions", 12, 100, 0, 7, "201"},
        {"actions", 12, 0, 200, 7, "202"},
        {"photographs", 12, 0, 0, 0, "300"},
        {"photographs", 12, 100, 0, 0, "301"},
        {"features", 12, 0, 0, 0, "12"},
        {"features", 0, 0, 0, 0, ""},
        {"c_pumps", 12, 100, 0, 0, "100"},
        {"a_repairs", 12, 0, 203, 0, "203"},
    };
    for (const TCase& c : cases) {
        auto r = Db->GetResultset(c.Table, c.F, c.C, c.A, c.K);
        // Holds for the empty results too: CurRow is 0 even when RowCount is 0.
        EXPECT_EQ(r->CurRow, 0);
        std::string ids;
        for (int64_t row = 0; row < r->RowCount; ++row) ids += (ids.empty() ? "" : ",") + r->GetText(row, 0);
        EXPECT_EQ(ids, c.Ids) << c.Table << " F=" << c.F << " C=" << c.C << " A=" << c.A;
    }
    // A table keyed by none of those columns has no rows of a feature to give.
    try {
        // The table has a FeatureId, but as an ordinary column; its key is NoteId, so the request
        // must fail with an error that names the table.
        Db->GetResultset("notes", 12, 0, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const EDBException& e) {
        EXPECT_NE(std::string(e.Message()).find("notes"), std::string::npos) << e.Message();
    }
}

}  // namespace
}  // namespace tarvik::projectdb_test
