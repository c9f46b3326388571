/*
 * Exercises the Oracle connection, the statement splitter and the column types without a server.
 * Only the first test goes through the pool and really tries to connect, and it expects that to
 * fail while the client is being looked up, so it passes only on a machine without an Oracle
 * client. The others build their objects directly on a null argument and feed them error codes,
 * scripts or type names.
 */
#include "data/OracleCursor.h"

#include "core/DelayedEvents.h"
#include "data/SQLConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

TEST(OracleClient, MissingClientIsReportedWithoutThePassword) {
    RegisterOracleConnectionClass();
    TSQLConnections pool;
    try {
        pool.GetConnection("oracle://scott/Tiger-secret@db.example:1521/ORCL?SCHEMA=gis");
        FAIL() << "connected without an Oracle client";
    } catch (const Exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Oracle client not found"), std::string::npos) << text;
        EXPECT_EQ(text.find("Tiger-secret"), std::string::npos) << text;
    }
    // The failed attempt must not leave a half-made connection in the pool.
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_THROW(LoadOracleClient(), Exception);
}

// An error that says the server is gone closes the connection after the event that met it;
// any other error leaves it open.
TEST(OracleClient, LostConnectionClosesAfterTheEvent) {
    // The counts below are compared with exactly 0 or 1, so events left over from other tests have
    // to go first.
    ClearDelayedEvents();
    const struct {
        int Code;
        bool Closes;
    } cases[] = {{3113, true}, {3114, true}, {3135, true}, {942, false}, {-1, false}};
    for (const auto& c : cases) {
        TOracleConnection connection(nullptr);
        // Set by hand in place of a log-on, so that there is a state to lose.
        connection.Connected = true;
        EXPECT_THROW(connection.CheckError2(c.Code, "ORA-error", "SELECT 1 FROM dual"), ESQLException) << c.Code;
        // CheckError2 throws with the connection still open and only queues the close. For 3113
        // the count becomes 1 and the tick disconnects; for 942 it stays 0 and the tick changes
        // nothing.
        EXPECT_TRUE(connection.Connected) << c.Code;
        EXPECT_EQ(DelayedEventCount(), c.Closes ? 1 : 0) << c.Code;
        DelayedEventsTick();
        EXPECT_EQ(connection.Connected, !c.Closes) << c.Code;
    }
}

TEST(OracleStatements, PlaceholdersAreNumberedAndQuotedNamesUpperCased) {
    struct Case {
        const char* Script;
        std::vector<std::string> Statements;
    };
    // Numbers follow the position among all parameters: in the third case :x keeps its name but
    // uses up number 1, so the ? after it becomes :2. Anything inside a single-quoted literal
    // stays untouched, and the blank text after the last semicolon yields no statement.
    const std::vector<Case> cases = {
        {"SELECT \"name\" FROM \"gis\".\"roads\" WHERE a=? AND b=?", {"SELECT \"NAME\" FROM \"GIS\".\"ROADS\" WHERE a=:1 AND b=:2"}},
        {"SELECT 'a ? \"b\"' FROM dual WHERE c=?", {"SELECT 'a ? \"b\"' FROM dual WHERE c=:1"}},
        {"UPDATE t SET a=:x WHERE b=?", {"UPDATE t SET a=:x WHERE b=:2"}},
        {"DELETE FROM t;\r\n INSERT INTO t VALUES (?);  ", {"DELETE FROM t", "INSERT INTO t VALUES (:1)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitOracleStatements(c.Script), c.Statements) << c.Script;
}

TEST(OracleTypes, TypeTextsAndColumnTypes) {
    TOracleConnection c(nullptr);
    EXPECT_EQ(c.GetDataTypeString(ctInteger, 0), "NUMBER(18,0)");
    EXPECT_EQ(c.GetDataTypeString(ctText, 0), "VARCHAR2(50 CHAR)");
    EXPECT_EQ(c.GetDataTypeString(ctText, 12), "VARCHAR2(12 CHAR)");
    TStringList all;
    c.GetDataTypeStrings(ctUnknown, all);
    EXPECT_EQ(all.Count(), 3 + 4 + 4 + 2 + 1 + 1);
    EXPECT_EQ(all.IndexOf("VARCHAR(1 CHAR)"), -1);
    EXPECT_TRUE(c.IsReservedWord("mlslabel"));
    EXPECT_FALSE(c.IsReservedWord("roads"));
    EXPECT_EQ(c.GeometryToWKB("geom"), "SDO_UTIL.TO_WKBGEOMETRY(\"geom\")");

    TDataColumns columns(nullptr);
    TOracleColumn col(&columns);
    // For NUMBER the precision and scale decide: NUMBER(10) is whole, while a scale of 2 or no
    // precision at all makes it a float. One column object serves all cases, so each new type must
    // replace the earlier result.
    const std::vector<std::pair<const char*, TColumnType>> cases = {
        {"NUMBER(10)", ctInteger}, {"NUMBER(10,2)", ctFloat}, {"NUMBER", ctFloat}, {"BINARY_DOUBLE", ctFloat},
        {"TIMESTAMP(6)", ctDateTime}, {"RAW(16)", ctBLOB}, {"SDO_GEOMETRY", ctGeometry}, {"NVARCHAR2(5)", ctText}};
    for (const auto& [type, expected] : cases) {
        col.SetDeclaredType(type);
        EXPECT_EQ(col.ColumnType, expected) << type;
    }
}

}  // namespace
}  // namespace tarvik
