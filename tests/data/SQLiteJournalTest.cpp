// Databases left by a program killed inside a commit, as every SQLite file the program opens
// meets them (a connection of its own, or attached to another: the sidecars of a project):
// SQLite rolls them back before they are judged; the same file without its journal is still
// refused and never written to; a journal SQLite cannot play back, or one written for another
// database, is named with what to do and stays where it is. The files come from a child
// process killed with SIGKILL in the middle of its commit; the sqlite3 shell judges the result.
#include "SQLiteTestSupport.h"

#include "platform/rtl/ScopeGuard.h"
#include "support/FileContents.h"
#include "support/KilledCommit.h"
#include "support/PlainFileAccess.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvik::sqlite_test {
namespace {

namespace fs = std::filesystem;

void Run(sqlite3* Db, const std::string& Sql) {
    ASSERT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << Sql;
}

// A database of 8 KiB pages with five rows in "t", committed in Commits transactions (each
// raises its change counter).
void MakeDatabase(const std::string& File, int Commits) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File.c_str(), &db), SQLITE_OK);
    Run(db, "PRAGMA page_size=8192; CREATE TABLE t (a INTEGER, b BLOB)");
    for (int i = 0; i < 5; ++i) Run(db, "INSERT INTO t VALUES (" + std::to_string(i) + ", zeroblob(100))");
    for (int i = 0; i < Commits; ++i) Run(db, "UPDATE t SET b=zeroblob(" + std::to_string(101 + i) + ") WHERE a=0");
    sqlite3_close(db);
}

// Ten megabytes more in "t", committed at once: the cache holds them all until the commit.
void GrowByOneTransaction(const std::string& File) {
    sqlite3* db = nullptr;
    sqlite3_open(File.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA cache_size=-65536; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                 "i<20000) INSERT INTO t SELECT i, randomblob(500) FROM n; COMMIT",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

class SQLiteJournal : public SQLiteFixture {
protected:
    void SetUp() override {
        SQLiteFixture::SetUp();
        Killed = Scratch.Path("killed.db");
        MakeDatabase(Killed, 3);
        ASSERT_TRUE(KillInsideCommit(Killed, [&] { GrowByOneTransaction(Killed); }))
            << "the child was not caught inside its commit";
    }

    // A copy of the killed database (with its journal unless Bare) named Name in Folder.
    std::string CopyKilled(const fs::path& Folder, const std::string& Name, bool Bare = false) {
        fs::create_directories(Folder);
        const fs::path to = Folder / Name;
        fs::copy_file(Killed, to, fs::copy_options::overwrite_existing);
        if (!Bare) fs::copy_file(Killed + "-journal", to.string() + "-journal", fs::copy_options::overwrite_existing);
        return to.string();
    }

    // Opens File as Way says: "connect" (a connection of its own) or "attach" (attached as
    // "side" to a connection on another database); the rows of its "t".
    std::string RowsThrough(const std::string& Way, const std::string& File) {
        if (Way == "connect") {
            TSQLiteConnection* c = Open(File);
            int32_t n = -1;
            c->SelectInt("SELECT count(*) FROM t", n);
            return std::to_string(n);
        }
        TSQLiteConnection* c = Open(Scratch.Path("host-" + std::to_string(++FHosts) + ".db"));
        c->Attach(File, "side");
        int32_t n = -1;
        c->SelectInt("SELECT count(*) FROM side.t", n);
        return std::to_string(n);
    }

    // The message RowsThrough raises; empty when it opened.
    std::string RefusalThrough(const std::string& Way, const std::string& File) {
        try {
            RowsThrough(Way, File);
        } catch (const ESQLException& e) {
            Pool.CloseAll();
            return e.Message();
        }
        Pool.CloseAll();
        return std::string();
    }

    std::string Killed;

private:
    int FHosts = 0;
};

TEST_F(SQLiteJournal, HalfWrittenFilesOpenRolledBackAndWithoutTheirJournalAreRefused) {
    for (const std::string way : {"connect", "attach"}) {
        SCOPED_TRACE(way);
        const std::string left = CopyKilled(Scratch.Folder() / way, "left.db");
        ASSERT_TRUE(HeaderCountsMorePages(left));
        EXPECT_EQ(RowsThrough(way, left), "5");
        Pool.CloseAll();
        EXPECT_FALSE(fs::exists(left + "-journal"));
        EXPECT_EQ(Shell(left, "PRAGMA integrity_check; SELECT count(*) FROM t;"), "ok\n5\n");

        const std::string bare = CopyKilled(Scratch.Folder() / way, "bare.db", true);
        const std::vector<uint8_t> before = FileBytes(bare);
        EXPECT_NE(RefusalThrough(way, bare).find("The database " + bare +
                                                 " is damaged (the file is shorter than its header says, or its page "
                                                 "size is invalid); it was not opened"),
                  std::string::npos);
        EXPECT_EQ(FileBytes(bare), before) << "written to";
        EXPECT_FALSE(fs::exists(bare + "-journal"));
    }
}

// The journal of the killed database beside another one: SQLite would play its pages into
// it. The other database was committed more often than the killed one, so the journal's first
// page is of another change.
TEST_F(SQLiteJournal, AJournalOfAnotherDatabaseIsRefusedAndLeftAsItIs) {
    for (const std::string way : {"connect", "attach"}) {
        SCOPED_TRACE(way);
        const fs::path folder = Scratch.Folder() / ("other-" + way);
        fs::create_directories(folder);
        const std::string other = (folder / "other.db").string();
        MakeDatabase(other, 40);
        fs::copy_file(Killed + "-journal", other + "-journal");
        const std::vector<uint8_t> database = FileBytes(other), journal = FileBytes(other + "-journal");
        const std::string refusal = RefusalThrough(way, other);
        EXPECT_NE(refusal.find("The journal " + other + "-journal was not written for the database " + other),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("Move the journal back beside the database it belongs to"), std::string::npos);
        EXPECT_EQ(FileBytes(other), database);
        EXPECT_EQ(FileBytes(other + "-journal"), journal);
        // Back beside its own database, the journal rolls it back.
        const std::string own = CopyKilled(folder, "own.db", true);
        fs::rename(other + "-journal", own + "-journal");
        EXPECT_EQ(RowsThrough(way, own), "5");
        Pool.CloseAll();
    }
}

// A journal SQLite cannot play back: the program may not write to the folder (the journal
// cannot be removed once played) or to the file. The refusal names the database and the
// journal and says what to do; the journal stays; given the right, the file opens rolled back.
TEST_F(SQLiteJournal, AJournalThatCannotBePlayedBackIsNamedAndKept) {
    struct TCase {
        const char* Name;
        std::function<void(const fs::path& Folder, const std::string& File, bool ReadOnly)> Protect;
        const char* Reason;
    };
    const TCase cases[] = {
        {"read-only folder",
         [](const fs::path& Folder, const std::string&, bool ReadOnly) {
             fs::permissions(Folder, ReadOnly ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
         },
         "the program may not write to the journal or to the folder"},
        {"read-only database",
         [](const fs::path&, const std::string& File, bool ReadOnly) {
             fs::permissions(File, ReadOnly ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
         },
         "the database could not be opened for writing"},
    };
    for (const TCase& c : cases) {
        for (const std::string way : {"connect", "attach"}) {
            SCOPED_TRACE(std::string(c.Name) + " " + way);
            const fs::path folder = Scratch.Folder() / (std::string(c.Name) + " " + way);
            const std::string file = CopyKilled(folder, "kept.db");
            const std::vector<uint8_t> journal = FileBytes(file + "-journal");
            std::string refusal;
            {
                c.Protect(folder, file, true);
                TScopeGuard writable([&] { c.Protect(folder, file, false); });
                TPlainFileAccess plain;
                ASSERT_TRUE(plain.Held());
                refusal = RefusalThrough(way, file);
            }
            EXPECT_NE(refusal.find("The database " + file + " holds a change that was not finished"), std::string::npos)
                << refusal;
            EXPECT_NE(refusal.find(c.Reason), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("The journal " + file + "-journal keeps what the change replaced: do not delete it"),
                      std::string::npos)
                << refusal;
            EXPECT_EQ(FileBytes(file + "-journal"), journal) << "the journal must stay";
            EXPECT_EQ(RowsThrough(way, file), "5");
            Pool.CloseAll();
            EXPECT_EQ(Shell(file, "PRAGMA integrity_check;"), "ok\n");
        }
    }
}

}  // namespace
}  // namespace tarvik::sqlite_test
