// Rows of a linked table moved between keys: the rows of one key copied under a new key, and
// the rows of two keys merged under one, with a scripted answer to the question which of two
// differing values a column keeps. The rows are read back with sqlite3's shell.
#include "TableTestSupport.h"

#include "features/KeyRecords.h"

#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

class KeyRecordsTest : public TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        TSQLConnection* db = ProjectConnection();
        // The key may hold at most five characters: a longer new key fails in the database.
        db->Execute("CREATE TABLE owners (Id INTEGER PRIMARY KEY, ParcelKey TEXT CHECK (length(ParcelKey) < 6), "
                    "Owner TEXT, Phone TEXT, Area REAL, Kind TEXT)");
        db->Execute("INSERT INTO owners (ParcelKey, Owner, Phone, Area, Kind) VALUES "
                    "('P1', 'Ann', '555-1', 10.5, 'a'), ('P2', 'Ann', '555-9', NULL, 'a'), "
                    "('P3', 'Bob', NULL, 7, 'a'), ('P4', 'Cid', '555-4', 3, 'b'), ('P4', 'Cid', '555-5', 4, 'a')");
        Owners = Project->MasterTables()->New("Owners");
        Owners->SetTableName("owners");
        Owners->SetIndexFieldNames("ParcelKey");
        SetRecordConflictsAsker([this](TRecordConflicts& Conflicts) {
            Questions.push_back(Conflicts);
            for (size_t i = 0; i < Conflicts.Fields.size() && i < Answers.size(); ++i)
                Conflicts.Fields[i].Choice = Answers[i];
            return !Cancel;
        });
    }
    void TearDown() override {
        SetRecordConflictsAsker(nullptr);
        TTableProjectTest::TearDown();
    }
    // Every row by id: "id:key:owner:phone:area:kind", "-" for NULL.
    std::string Rows() const {
        return Sql("SELECT group_concat(Id || ':' || ParcelKey || ':' || Owner || ':' || ifnull(Phone, '-') || ':' || "
                   "ifnull(Area, '-') || ':' || Kind, ' ') FROM (SELECT * FROM owners ORDER BY Id);");
    }
    static constexpr const char* Before = "1:P1:Ann:555-1:10.5:a 2:P2:Ann:555-9:-:a 3:P3:Bob:-:7.0:a "
                                          "4:P4:Cid:555-4:3.0:b 5:P4:Cid:555-5:4.0:a\n";

    TMapTable* Owners = nullptr;
    std::vector<TRecordConflicts> Questions;
    std::vector<int> Answers;
    bool Cancel = false;
};

// Each copy takes the new key and a new row id from the database; the rest of the row is the
// same. The filter limits what is copied; a key is bound, so quotes in it select nothing.
TEST_F(KeyRecordsTest, DuplicateCopiesTheRowsOfAKeyUnderTheNewKey) {
    EXPECT_EQ(Owners->DuplicateRecords("P4", "P9"), 2);
    EXPECT_EQ(Owners->DuplicateRecords("P1' OR '1'='1", "P8"), 0);
    EXPECT_EQ(Owners->DuplicateRecords("P7", "P8"), 0) << "a key without rows";
    Owners->SetFilter("Kind = 'a'");
    EXPECT_EQ(Owners->DuplicateRecords("P4", "P8"), 1);
    EXPECT_EQ(Rows(), std::string(Before).substr(0, std::string(Before).size() - 1) +
                          " 6:P9:Cid:555-4:3.0:b 7:P9:Cid:555-5:4.0:a 8:P8:Cid:555-5:4.0:a\n");
    EXPECT_TRUE(Questions.empty());
}

// Refused before anything is written: a new key that already has rows, the same key, a
// read-only table (which changes nothing and says so by copying nothing).
TEST_F(KeyRecordsTest, DuplicateRefusesAKeyInUse) {
    try {
        Owners->DuplicateRecords("P1", "P3");
        ADD_FAILURE() << "copied onto a key in use";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Key P3 already has rows in table Owners.");
    }
    EXPECT_THROW(Owners->DuplicateRecords("P1", "P1"), Exception);
    Owners->ReadOnly = true;
    EXPECT_EQ(Owners->DuplicateRecords("P1", "P9"), 0);
    EXPECT_EQ(Rows(), Before);
}

// One row per key: values known on one side only, or equal on both, are no question; the row
// under the new key stays (the first key's when the new key is a third one) and the other goes.
TEST_F(KeyRecordsTest, MergeWithoutConflictsCombinesTheTwoRows) {
    TSQLConnection* db = ProjectConnection();
    db->Execute("INSERT INTO owners (ParcelKey, Owner, Phone, Area, Kind) VALUES "
                "('P5', 'Dee', NULL, 2, 'a'), ('P6', 'Dee', '555-6', NULL, 'a'), ('P7', NULL, '555-7', NULL, 'a')");
    EXPECT_TRUE(Owners->MergeRecords("P5", "P6", "P6"));
    EXPECT_EQ(Sql("SELECT Id, ParcelKey, Owner, Phone, Area FROM owners WHERE Id > 5;"), "7|P6|Dee|555-6|2.0\n8|P7||555-7|\n");
    EXPECT_TRUE(Owners->MergeRecords("P7", "P3", "P10"));
    EXPECT_EQ(Sql("SELECT Id, ParcelKey, Owner, Phone, Area FROM owners WHERE Id = 3 OR Id > 5;"),
              "7|P6|Dee|555-6|2.0\n8|P10|Bob|555-7|7.0\n");
    EXPECT_TRUE(Questions.empty());
    EXPECT_FALSE(Owners->MergeRecords("P11", "P12", "P11")) << "no rows";
}

TEST_F(KeyRecordsTest, MergeAsksWhichOfTwoDifferingValuesStays) {
    Answers = {0, 1};
    EXPECT_TRUE(Owners->MergeRecords("P2", "P3", "P3"));
    ASSERT_EQ(Questions.size(), 1u);
    const TRecordConflicts& q = Questions[0];
    EXPECT_EQ(q.TableName, "Owners");
    EXPECT_EQ(q.KeyField, "ParcelKey");
    EXPECT_EQ(std::vector<std::string>({q.Key1, q.Key2, q.NewKey}), (std::vector<std::string>{"P2", "P3", "P3"}));
    ASSERT_EQ(q.Fields.size(), 1u) << "Owner differs; Phone and Area are known on one side only";
    EXPECT_EQ(q.Fields[0].FieldName, "Owner");
    EXPECT_EQ(q.Fields[0].Value1, "Ann");
    EXPECT_EQ(q.Fields[0].Value2, "Bob");
    EXPECT_EQ(q.Fields[0].Choice, 1) << "offered: the value of the row that stays";
    EXPECT_EQ(Sql("SELECT Id, ParcelKey, Owner, Phone, Area FROM owners WHERE Id <= 3;"),
              "1|P1|Ann|555-1|10.5\n3|P3|Ann|555-9|7.0\n");

    Questions.clear();
    Answers = {1, 0};
    EXPECT_TRUE(Owners->MergeRecords("P1", "P3", "P13"));
    ASSERT_EQ(Questions.size(), 1u);
    std::vector<std::string> asked;
    for (const TRecordConflict& f : Questions[0].Fields) asked.push_back(f.FieldName + "=" + f.Value1 + "|" + f.Value2);
    EXPECT_EQ(asked, (std::vector<std::string>{"Phone=555-1|555-9", "Area=10.5|7"}));
    EXPECT_EQ(Sql("SELECT Id, ParcelKey, Owner, Phone, Area FROM owners WHERE Id <= 3;"), "1|P13|Ann|555-9|10.5\n");
}

// When the database refuses the last statement of a merge (the new key is too long) after the
// other row was deleted, the rows stay as they were; so they do when the question is cancelled,
// or when nobody is there to ask.
TEST_F(KeyRecordsTest, FailureAndCancelLeaveTheRowsAsTheyWere) {
    EXPECT_THROW(Owners->MergeRecords("P1", "P3", "LONGKEY"), Exception);
    EXPECT_THROW(Owners->MergeRecords("P3", "P4", "LONGKEY"), Exception) << "every row takes the new key";
    EXPECT_THROW(Owners->DuplicateRecords("P4", "LONGKEY"), Exception);
    EXPECT_EQ(Rows(), Before);
    EXPECT_FALSE(ProjectConnection()->InTransaction());

    Questions.clear();
    Cancel = true;
    EXPECT_FALSE(Owners->MergeRecords("P1", "P2", "P1"));
    EXPECT_EQ(Questions.size(), 1u);
    SetRecordConflictsAsker(nullptr);
    EXPECT_FALSE(Owners->MergeRecords("P1", "P2", "P1"));
    EXPECT_EQ(Rows(), Before);
}

// Where a key has several rows, or the table links several rows to a key, no row is combined
// with another: every row takes the new key with its own values.
TEST_F(KeyRecordsTest, MergeKeepsEveryRowWhereAKeyHasSeveral) {
    EXPECT_TRUE(Owners->MergeRecords("P3", "P4", "P3"));
    Owners->SetLinkType(TLinkType::ltOneToMany);
    EXPECT_TRUE(Owners->MergeRecords("P1", "P2", "P2"));
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(Rows(), "1:P2:Ann:555-1:10.5:a 2:P2:Ann:555-9:-:a 3:P3:Bob:-:7.0:a 4:P3:Cid:555-4:3.0:b "
                      "5:P3:Cid:555-5:4.0:a\n");
}

}  // namespace
}  // namespace tarvik::features_test
