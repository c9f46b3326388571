#include "data/SQLiteFileCheck.h"

#include "data/DBException.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tarvik {

namespace sqlitefile_detail {

namespace fs = std::filesystem;

uint32_t BigEndian32(const uint8_t* At) {
    return (uint32_t(At[0]) << 24) | (uint32_t(At[1]) << 16) | (uint32_t(At[2]) << 8) | uint32_t(At[3]);
}

bool PowerOfTwo(uint32_t Value, uint32_t Least, uint32_t Most) {
    return Value >= Least && Value <= Most && (Value & (Value - 1)) == 0;
}

bool NonEmptyFile(const std::string& FileName) {
    std::error_code ec;
    if (!fs::is_regular_file(FileName, ec)) return false;
    const uintmax_t size = fs::file_size(FileName, ec);
    return !ec && size > 0;
}

// The journal beside FileName that SQLite would look at: a rollback journal or a write-ahead log.
std::string LeftJournal(const std::string& FileName) {
    for (const char* suffix : {"-journal", "-wal"})
        if (NonEmptyFile(FileName + suffix)) return FileName + suffix;
    return std::string();
}

// The file SQLite keeps open for Schema of Handle; null for a database in memory.
sqlite3_file* OpenedFile(sqlite3* Handle, const std::string& Schema) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(Handle, Schema.c_str(), SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    return file && file->pMethods ? file : nullptr;
}

// Up to 100 header bytes of File and its length; false when it cannot be read.
bool ReadHeader(sqlite3_file* File, uint8_t (&Header)[100], sqlite3_int64& Size, size_t& Got) {
    std::memset(Header, 0, sizeof Header);
    Got = 0;
    if (File->pMethods->xFileSize(File, &Size) != SQLITE_OK) return false;
    Got = size_t(std::min<sqlite3_int64>(Size, sqlite3_int64(sizeof Header)));
    if (Got == 0) return true;
    const int rc = File->pMethods->xRead(File, Header, int(Got), 0);
    return rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ;
}

// A statement that holds SQLite's shared lock on Schema while it stands on its row: reading
// the schema makes SQLite roll a hot journal back first.
class TSchemaRead {
public:
    TSchemaRead(sqlite3* Handle, const std::string& Schema) : FHandle(Handle) {
        const std::string sql = "PRAGMA \"" + StringReplaceAll(Schema, "\"", "\"\"") + "\".schema_version";
        Result = sqlite3_prepare_v2(Handle, sql.c_str(), -1, &FStatement, nullptr);
        if (Result == SQLITE_OK) Result = sqlite3_step(FStatement);
        if (Result != SQLITE_ROW) Result = sqlite3_extended_errcode(Handle);
    }
    ~TSchemaRead() { sqlite3_finalize(FStatement); }
    TSchemaRead(const TSchemaRead&) = delete;
    TSchemaRead& operator=(const TSchemaRead&) = delete;

    bool Holds() const { return Result == SQLITE_ROW; }
    std::string Message() const { return sqlite3_errmsg(FHandle); }

    int Result = SQLITE_OK;

private:
    sqlite3* FHandle;
    sqlite3_stmt* FStatement = nullptr;
};

[[noreturn]] void RaiseNotADatabase(const std::string& FileName, const std::string& Connection) {
    throw ESQLException(Format("The file %s is not an SQLite database", FileName), std::string(), Connection);
}

[[noreturn]] void RaiseDamaged(const std::string& FileName, const std::string& Connection) {
    throw ESQLException(Format("The database %s is damaged (the file is shorter than its header says, or its "
                               "page size is invalid); it was not opened",
                               FileName),
                        std::string(), Connection);
}

// SQLite found the journal of a change left unfinished and could not play it back.
[[noreturn]] void RaiseUnfinishedChange(const std::string& FileName, const std::string& Journal, int Result,
                                        const std::string& Message, const std::string& Connection) {
    std::string reason;
    switch (Result) {
        case SQLITE_READONLY_ROLLBACK:
        case SQLITE_READONLY: reason = "the database could not be opened for writing"; break;
        case SQLITE_IOERR_DELETE:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY_CANTINIT:
        case SQLITE_READONLY_DIRECTORY: reason = "the program may not write to the journal or to the folder"; break;
        default: reason = Message;
    }
    throw ESQLException(
        Format("The database %s holds a change that was not finished when the program stopped, and undoing it "
               "could not be completed: %s. The journal %s keeps what the change replaced: do not delete it. Open the "
               "database where the program may write to it and to its folder (copy the database together with its "
               "journal), and the change is undone.",
               FileName, reason, Journal),
        std::string(), Connection);
}

// What a rollback journal tells of the first page it would restore.
struct TJournalPageOne {
    bool Found = false;
    uint32_t ChangeCounter = 0;
};

// Reads the records of Journal as SQLite plays them back: segment by segment, each headed by
// a sector-aligned header whose record count covers the records synced before the database
// was written; a record with page number 0 or a wrong checksum ends the playback. Gives the
// first record of page 1 (the one SQLite restores).
TJournalPageOne ReadJournalPageOne(const std::string& Journal) {
    TJournalPageOne found;
    std::ifstream in(Journal, std::ios::binary);
    if (!in) return found;
    std::error_code ec;
    const uint64_t size = fs::file_size(Journal, ec);
    if (ec) return found;
    static const uint8_t Magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    auto readAt = [&](uint64_t At, void* Into, size_t Bytes) {
        if (At + Bytes > size) return false;
        in.seekg(std::streamoff(At));
        return bool(in.read(static_cast<char*>(Into), std::streamsize(Bytes)));
    };
    uint8_t header[28];
    if (!readAt(0, header, sizeof header) || std::memcmp(header, Magic, 8) != 0) return found;
    const uint32_t sector = BigEndian32(header + 20), pageSize = BigEndian32(header + 24);
    // A header SQLite refuses plays nothing back.
    if (!PowerOfTwo(sector, 32, 65536) || !PowerOfTwo(pageSize, 512, 65536)) return found;
    const uint64_t recordSize = uint64_t(pageSize) + 8;
    std::vector<uint8_t> page(pageSize);
    uint64_t segment = 0;
    while (readAt(segment, header, sizeof header) && std::memcmp(header, Magic, 8) == 0) {
        uint64_t records = BigEndian32(header + 8);
        const uint32_t nonce = BigEndian32(header + 12);
        uint64_t at = segment + sector;
        if (records == 0xffffffffu) records = at < size ? (size - at) / recordSize : 0;
        for (uint64_t r = 0; r < records; ++r, at += recordSize) {
            uint8_t number[4], check[4];
            if (!readAt(at, number, 4)) return found;
            const uint32_t pageNumber = BigEndian32(number);
            if (pageNumber == 0) return found;
            if (pageNumber != 1) continue;
            if (!readAt(at + 4, page.data(), pageSize) || !readAt(at + 4 + pageSize, check, 4)) return found;
            uint32_t sum = nonce;
            for (int64_t i = int64_t(pageSize) - 200; i > 0; i -= 200) sum += page[size_t(i)];
            if (sum != BigEndian32(check)) return found;
            found.Found = true;
            found.ChangeCounter = BigEndian32(page.data() + 24);
            return found;
        }
        // The next segment starts on the next sector boundary.
        segment = (at + sector - 1) / sector * sector;
        if (segment == 0) break;
    }
    return found;
}

}  // namespace sqlitefile_detail

bool JournalBeside(const std::string& FileName) { return !sqlitefile_detail::LeftJournal(FileName).empty(); }

void RefuseForeignJournal(const std::string& FileName, const std::string& Connection) {
    using namespace sqlitefile_detail;
    const std::string journal = FileName + "-journal";
    if (!NonEmptyFile(FileName) || !NonEmptyFile(journal)) return;
    const TJournalPageOne pageOne = ReadJournalPageOne(journal);
    if (!pageOne.Found) return;
    // The file's header is read through SQLite, without a lock and so without a playback: a
    // descriptor of our own, once closed, would drop the locks other connections of this
    // process hold on the file.
    sqlite3* handle = nullptr;
    TScopeGuard close([&] { sqlite3_close_v2(handle); });
    if (sqlite3_open_v2(FileName.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    sqlite3_file* file = OpenedFile(handle, "main");
    uint8_t header[100];
    sqlite3_int64 size = 0;
    size_t got = 0;
    if (!file || !ReadHeader(file, header, size, got) || got < sizeof header) return;
    static const char Signature[] = "SQLite format 3";
    if (std::memcmp(header, Signature, sizeof Signature) != 0) return;
    const uint32_t counter = BigEndian32(header + 24);
    if (counter == pageOne.ChangeCounter || counter == pageOne.ChangeCounter + 1) return;
    throw ESQLException(Format("The journal %s was not written for the database %s (it holds the first page of a "
                               "database at another change); the database was not opened, and nothing was written "
                               "to it. Move the journal back beside the database it belongs to, or out of this "
                               "folder, and open the database again.",
                               journal, FileName),
                        std::string(), Connection);
}

void ExplainOpeningError(int Result, const std::string& Message, const std::string& FileName,
                         const std::string& Connection) {
    using namespace sqlitefile_detail;
    const int primary = Result & 0xff;
    if (primary == SQLITE_NOTADB) RaiseNotADatabase(FileName, Connection);
    if (primary == SQLITE_CORRUPT) RaiseDamaged(FileName, Connection);
    const std::string journal = LeftJournal(FileName);
    if (!journal.empty() && (primary == SQLITE_READONLY || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN))
        RaiseUnfinishedChange(FileName, journal, Result, Message, Connection);
}

void CheckOpenedDatabase(sqlite3* Handle, const std::string& Schema, const std::string& FileName,
                         const std::string& Connection) {
    using namespace sqlitefile_detail;
    if (!Handle || !NonEmptyFile(FileName)) return;
    const TSchemaRead read(Handle, Schema);
    if (!read.Holds()) {
        ExplainOpeningError(read.Result, read.Message(), FileName, Connection);
        throw ESQLException(FormatSQLErrorMessage(read.Message(), std::string(), "Database: " + FileName),
                            std::string(), Connection);
    }
    sqlite3_file* file = OpenedFile(Handle, Schema);
    if (!file) return;
    uint8_t header[100];
    sqlite3_int64 size = 0;
    size_t got = 0;
    if (!ReadHeader(file, header, size, got)) return;
    // Rolled back to nothing: the change that was undone had made the database.
    if (size == 0) return;
    static const char Signature[] = "SQLite format 3";
    if (got < sizeof header || std::memcmp(header, Signature, sizeof Signature) != 0)
        RaiseNotADatabase(FileName, Connection);
    uint32_t pageSize = (uint32_t(header[16]) << 8) | header[17];
    if (pageSize == 1) pageSize = 65536;
    if (!PowerOfTwo(pageSize, 512, 65536)) RaiseDamaged(FileName, Connection);
    // A database with a write-ahead log keeps its newest pages there: the file alone may be
    // shorter than the database.
    if (header[18] == 2 || header[19] == 2) return;
    // The page count in the header is valid only when its change counter matches.
    const bool countValid = BigEndian32(header + 24) == BigEndian32(header + 92);
    if ((countValid && uint64_t(BigEndian32(header + 28)) * pageSize > uint64_t(size)) ||
        uint64_t(size) % pageSize != 0)
        RaiseDamaged(FileName, Connection);
}

bool ReadChangeCounter(sqlite3* Handle, const std::string& Schema, uint32_t& Counter) {
    using namespace sqlitefile_detail;
    if (!Handle) return false;
    const TSchemaRead read(Handle, Schema);
    if (!read.Holds()) return false;
    sqlite3_file* file = OpenedFile(Handle, Schema);
    uint8_t header[100];
    sqlite3_int64 size = 0;
    size_t got = 0;
    if (!file || !ReadHeader(file, header, size, got) || got < 28) return false;
    Counter = BigEndian32(header + 24);
    return true;
}

}  // namespace tarvik
