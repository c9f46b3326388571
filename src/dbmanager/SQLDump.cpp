// The dump writer. Presets are data (one row per dialect); each literal form is one routine.
#include "dbmanager/SQLDump.h"

#include "core/Busy.h"
#include "core/DataCore.h"
#include "core/TextStreams.h"
#include "data/DataCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>

namespace tarvik {

namespace {

// One row of dialect settings that ApplyDialect copies into TSQLDumpSettings. The type and value
// texts go into the dump as they stand, which is why Oracle's TrueValue carries its own quotes: a
// true boolean comes out as 'Y' with no further quoting. BinaryEncoding is an int rather than the
// enum so that it can hold -1.
struct TSQLDumpPreset {
    const char* Dialect;
    bool MultiRow;
    TDumpIdentQuoting IdentQuoting;
    TDumpIdentCase IdentCase;
    TDumpTextEscaping TextEscaping;
    int BinaryEncoding;  // -1: left as it is
    const char* IntegerType;
    const char* NumericType;
    const char* TextType;
    const char* DateType;
    const char* DateTimeType;
    const char* BooleanType;
    const char* TrueValue;
    const char* FalseValue;
    const char* BlobType;
};

// MySQL reads backslashes inside literals as escapes in its default mode, so its preset
// escapes with backslashes; PostgreSQL reads X'..' as a bit string, so its preset writes BYTEA
// values as hex E-strings. Both dumps then load without edits.
const TSQLDumpPreset SQLDumpPresets[] = {
    {"MySQL", true, iqBackTicks, icAsIs, teBackslash, -1, "INT", "DOUBLE", "VARCHAR(255)", "DATE",
     "DATETIME", "TINYINT(1)", "1", "0", "MEDIUMBLOB"},
    {"PostgreSQL", true, iqDoubleQuotes, icAsIs, teEStringBackslash, beEStringHex, "INTEGER",
     "DOUBLE PRECISION", "TEXT", "DATE", "TIMESTAMP", "BOOLEAN", "TRUE", "FALSE", "BYTEA"},
    {"SQLite", false, iqDoubleQuotes, icAsIs, teRepeatQuote, -1, "INTEGER", "NUMERIC", "TEXT",
     "DATE", "DATETIME", "BOOLEAN", "1", "0", "BLOB"},
    {"SQLServer", true, iqBrackets, icAsIs, teRepeatQuote, be0xHex, "INT", "FLOAT", "VARCHAR(255)",
     "DATE", "DATETIME", "BIT", "1", "0", "VARBINARY(max)"},
    {"MS Access", true, iqBrackets, icAsIs, teRepeatQuote, be0xHex, "INTEGER", "FLOAT", "TEXT",
     "DATE", "DATETIME", "BOOLEAN", "TRUE", "FALSE", "OLEOBJECT"},
    {"Oracle", false, iqDoubleQuotes, icUpperCase, teRepeatQuote, -1, "INTEGER", "DOUBLE PRECISION",
     "VARCHAR2(50)", "DATE", "DATE", "CHAR(1)", "'Y'", "'N'", "BLOB"},
};

const char SQLDumpHexDigits[] = "0123456789ABCDEF";

// Dates and timestamps both arrive as ctDateTime, so the declared type has to tell them apart:
// "date" in any case counts as date only, "DATETIME" does not.
bool SQLDumpIsDateOnly(const std::string& declaredType) {
    return UpperCase(Trim(declaredType)) == "DATE";
}

}  // namespace

// These spellings are keys as well as labels: ApplyDialect, InsertHead and ExportTable compare
// them exactly, case included. A renamed entry must change in SQLDumpPresets and in those
// comparisons too, or its special handling silently stops.
const std::vector<std::string>& SQLDumpDialects() {
    static const std::vector<std::string> names = {"ANSI",      "MySQL",     "PostgreSQL", "SQLite",
                                                   "SQLServer", "MS Access", "Oracle"};
    return names;
}

// Copies the preset row over the current settings, so values chosen by hand before the call are
// lost in the fields a preset covers. The choice of what to export, RowStatement and MaxLength are
// not touched.
void TSQLDumpSettings::ApplyDialect(const std::string& dialect) {
    Dialect = dialect;
    // ANSI has no preset row: only MultiRow is set, and quoting and type names keep their current
    // values.
    if (dialect == "ANSI") {
        MultiRow = false;
        return;
    }
    for (const TSQLDumpPreset& p : SQLDumpPresets) {
        if (dialect != p.Dialect) continue;
        MultiRow = p.MultiRow;
        IdentQuoting = p.IdentQuoting;
        IdentCase = p.IdentCase;
        TextQuoting = tqSingleQuotes;
        TextEscaping = p.TextEscaping;
        if (p.BinaryEncoding >= 0) BinaryEncoding = static_cast<TDumpBinaryEncoding>(p.BinaryEncoding);
        IntegerType = p.IntegerType;
        NumericType = p.NumericType;
        TextType = p.TextType;
        DateType = p.DateType;
        DateTimeType = p.DateTimeType;
        BooleanType = p.BooleanType;
        TrueValue = p.TrueValue;
        FalseValue = p.FalseValue;
        BlobType = p.BlobType;
        return;
    }
}

// The whole trimmed text has to be a number that fits an int: " 5000 " gives 5000, while "5k",
// "5.5", an empty box and 99999999999 give 10000. from_chars accepts a minus sign, so the result
// can be negative and callers have to allow for that.
int TSQLDumpSettings::MaxStatementLength() const {
    const std::string s = Trim(MaxLength);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 10000;
    return value;
}

std::string DumpFloatText(double value) {
    // Infinities have no literal in SQL; a number beyond the double range reads back as one
    // where the engine accepts it at all.
    if (std::isnan(value)) return "NULL";
    if (std::isinf(value)) return value > 0 ? "1e999" : "-1e999";
    char buffer[64];
    // Without a precision argument to_chars gives the shortest text that reads back to the same
    // double, whatever the locale: 0.1 stays 0.1 and 1e22 becomes 1e+22. Such a text is far
    // shorter than 64 characters, so ec needs no check.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::string(buffer, end);
}

// Table and column names of the dump all pass through here, so one table is spelled alike in each
// of its statements. Case is changed first, then the quotes are added. With iqBrackets only the
// closing bracket is doubled: a]b becomes [a]]b].
std::string TSQLDumpWriter::Ident(std::string_view name) const {
    std::string s(name);
    if (Settings.IdentCase == icUpperCase)
        s = UpperCase(s);
    else if (Settings.IdentCase == icLowerCase)
        s = LowerCase(s);
    auto wrap = [&s](char open, char close) {
        std::string out(1, open);
        for (char c : s) {
            out += c;
            if (c == close) out += c;  // a closing quote inside the name is doubled
        }
        out += close;
        return out;
    };
    switch (Settings.IdentQuoting) {
        case iqDoubleQuotes: return wrap('"', '"');
        case iqBrackets: return wrap('[', ']');
        case iqBackTicks: return wrap('`', '`');
        case iqNone: break;
    }
    // Without quotes the name has to be a plain word, so each byte other than an ASCII letter, an
    // underscore or a digit after the first place turns into an underscore: "2nd item" gives
    // "_nd_item". The test runs on bytes, so a two-byte UTF-8 letter gives two underscores.
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (digit && i > 0))) s[i] = '_';
    }
    return s;
}

std::string TSQLDumpWriter::TextLiteral(std::string_view text) const {
    const std::string quote = Settings.TextQuoting == tqSingleQuotes   ? "'"
                              : Settings.TextQuoting == tqDoubleQuotes ? "\""
                                                                       : "$$";
    std::string body;
    body.reserve(text.size() + 2);
    bool escaped = false;
    switch (Settings.TextEscaping) {
        // Under single quotes O'Neil becomes 'O''Neil'; backslashes pass through unchanged.
        case teRepeatQuote:
            for (char c : text) {
                body += c;
                if (c == quote[0]) body += c;
            }
            break;
        // Both backslash modes build the same body and differ only in the prefix added below.
        // Single and double quotes are both escaped, so the body fits either one as delimiter.
        case teBackslash:
        case teEStringBackslash:
            for (char c : text) {
                const char* e = nullptr;
                switch (c) {
                    case '\0': e = "\\0"; break;
                    case '\b': e = "\\b"; break;
                    case '\t': e = "\\t"; break;
                    case '\n': e = "\\n"; break;
                    case '\f': e = "\\f"; break;
                    case '\r': e = "\\r"; break;
                    case '\'': e = "\\'"; break;
                    case '"': e = "\\\""; break;
                    case '\\': e = "\\\\"; break;
                    default: break;
                }
                if (e) {
                    body += e;
                    escaped = true;
                } else {
                    body += c;
                }
            }
            break;
        case teNone: body.assign(text); break;
    }
    std::string out;
    // PostgreSQL by default reads backslash escapes only in E'..' strings. A text with a line feed
    // therefore becomes E'a\nb', while one with nothing to escape stays a plain 'ab'.
    if (escaped && Settings.TextEscaping == teEStringBackslash) out = "E";
    out += quote;
    out += body;
    out += quote;
    return out;
}

// A size of zero or less gives n = 0, so the loops do not touch bytes and a null pointer is
// allowed for an empty value. The bytes 4A 6F become X'4A6F' or 0x4A6F.
std::string TSQLDumpWriter::BinaryLiteral(const void* bytes, int32_t size) const {
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
    std::string out;
    switch (Settings.BinaryEncoding) {
        case beXHex:
        case be0xHex: {
            out = Settings.BinaryEncoding == beXHex ? "X'" : "0x";
            for (size_t i = 0; i < n; ++i) {
                out += SQLDumpHexDigits[p[i] >> 4];
                out += SQLDumpHexDigits[p[i] & 15];
            }
            if (Settings.BinaryEncoding == beXHex) out += '\'';
            // "0x" alone is no literal: an empty value is written as an empty hex string.
            if (Settings.BinaryEncoding == be0xHex && n == 0) out = "0x";
            return out;
        }
        case beEStringHex:
            // The text written is E'\\x with two backslashes: reading the E-string takes one away
            // and leaves \x, the start of PostgreSQL's hex form of BYTEA. The bytes 4A 6F give
            // E'\\x4A6F'.
            out = "E'\\\\x";
            for (size_t i = 0; i < n; ++i) {
                out += SQLDumpHexDigits[p[i] >> 4];
                out += SQLDumpHexDigits[p[i] & 15];
            }
            out += '\'';
            return out;
        case beEStringOctal:
            out = "E'";
            // Each byte becomes two backslashes and three octal digits, taken from its top two,
            // middle three and low three bits: 4A is 01 001 010 and gives \\112.
            for (size_t i = 0; i < n; ++i) {
                out += "\\\\";
                out += static_cast<char>('0' + (p[i] >> 6));
                out += static_cast<char>('0' + ((p[i] >> 3) & 7));
                out += static_cast<char>('0' + (p[i] & 7));
            }
            out += '\'';
            return out;
        case beEscapedString:
            // The bytes are treated as text, so TextQuoting and TextEscaping decide the form of
            // this literal.
            return TextLiteral(std::string_view(reinterpret_cast<const char*>(p), n));
    }
    return out;
}

std::string TSQLDumpWriter::ColumnType(TDataCursor& cursor, int column) const {
    const TDataColumn& c = *cursor.Columns().GetItem(column);
    switch (c.ColumnType) {
        case ctInteger: return Settings.IntegerType;
        case ctFloat: return Settings.NumericType;
        case ctText: return Settings.TextType;
        case ctBLOB: return Settings.BlobType;
        case ctBoolean: return Settings.BooleanType;
        case ctDateTime:
            return SQLDumpIsDateOnly(c.DeclaredType) ? Settings.DateType : Settings.DateTimeType;
        // A column type without a setting of its own keeps the source's declared type,
        // untranslated.
        default: break;
    }
    return c.GetDeclaredType();
}

// Goes by the column's type and by what the row really holds, since SQLite can store a value of
// another kind in a typed column. A case returns only when the storage fits; otherwise it breaks
// out and the lines below write binary or text. So 'n/a' in an integer column becomes a text
// literal instead of a number.
std::string TSQLDumpWriter::Value(TDataCursor& cursor, int column) const {
    if (cursor.IsNull(column)) return "NULL";
    const TColumnType type = cursor.Columns().GetItem(column)->ColumnType;
    const TStorageType storage = cursor.GetStorageType(column);
    switch (type) {
        case ctBoolean:
            if (storage == stInt64 || storage == stDouble || IsTextStorage(storage))
                return cursor.GetBoolean(column) ? Settings.TrueValue : Settings.FalseValue;
            break;
        case ctInteger:
            if (storage == stInt64) return std::to_string(cursor.GetInt64(column));
            if (storage == stDouble) return DumpFloatText(cursor.GetFloat(column));
            break;
        case ctFloat:
            if (storage == stInt64 || storage == stDouble) return DumpFloatText(cursor.GetFloat(column));
            break;
        // Text and date columns skip the number branches, so a number held there is written in
        // quotes like the rest of its column.
        case ctText:
        case ctDateTime: break;
        default:
            // Columns without a type of their own (SQLite's untyped ones) write what they hold.
            if (storage == stInt64) return std::to_string(cursor.GetInt64(column));
            if (storage == stDouble) return DumpFloatText(cursor.GetFloat(column));
            break;
    }
    // Type and storage both count: text stored in a BLOB column goes out in the binary encoding,
    // and so do bytes stored in a text column.
    if (type == ctBLOB || IsBinaryStorage(storage)) {
        int32_t size = 0;
        const void* bytes = cursor.GetBytes(column, size);
        return BinaryLiteral(bytes, size);
    }
    return TextLiteral(cursor.GetText(column));
}

// Follows the cursor's column order, as CreateTableSQL does. InsertHead names no columns, so the
// two loops must stay in step or values land in the wrong columns.
std::string TSQLDumpWriter::ValueList(TDataCursor& cursor) const {
    std::string out = "(";
    for (int i = 0; i < cursor.ColumnCount(); ++i) {
        if (i > 0) out += ", ";
        out += Value(cursor, i);
    }
    out += ')';
    return out;
}

std::string TSQLDumpWriter::InsertHead(const std::string& tableName) const {
    std::string head;
    switch (Settings.RowStatement) {
        case rsInsert: head = "INSERT INTO "; break;
        case rsReplace: head = "REPLACE INTO "; break;
        // Only MySQL and SQLite have their own wording here for skipping rows that already exist;
        // the other dialects get a plain INSERT.
        case rsInsertNew:
            head = Settings.Dialect == "MySQL"    ? "INSERT IGNORE INTO "
                   : Settings.Dialect == "SQLite" ? "INSERT OR IGNORE INTO "
                                                  : "INSERT INTO ";
            break;
    }
    return head + Ident(tableName) + " VALUES ";
}

// Carries over column names and types only, no keys, defaults or constraints. It reads the
// cursor's column descriptions and fetches no row, so calling it before the first Fetch loses
// nothing.
std::string TSQLDumpWriter::CreateTableSQL(const std::string& tableName, TDataCursor& cursor) const {
    std::string out;
    const std::string ident = Ident(tableName);
    if (Settings.TableCreation == tcRecreate) out += "DROP TABLE IF EXISTS " + ident + ";\r\n";
    out += "CREATE TABLE ";
    if (Settings.TableCreation == tcIfNotExists) out += " IF NOT EXISTS ";
    out += ident + " (";
    const int n = cursor.ColumnCount();
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += n > 4 ? ", \r\n" : ", ";
        out += Ident(cursor.Columns().GetItem(i)->Name) + " " + ColumnType(cursor, i);
    }
    out += ");\r\n";
    return out;
}

bool TSQLExporter::DestinationUsable(const std::string& fileName) {
    if (Trim(fileName).empty()) return false;
    std::error_code ec;
    // absolute gives a bare name such as dump.sql the current folder as its parent; without it
    // parent_path would be empty and the check would fail. The error_code forms turn file system
    // errors into false instead of an exception.
    const std::filesystem::path folder = std::filesystem::absolute(fileName, ec).parent_path();
    return !ec && std::filesystem::is_directory(folder, ec);
}

int TSQLExporter::Export(const std::string& fileName) {
    // Opened before busy.Start, so an exception from opening leaves no busy state to undo.
    TTextWriteStream file(fileName);
    TBusyHandler& busy = BusyHandler();
    busy.Start("Exporting tables...");
    try {
        for (int i = 0; i < TableNames.Count(); ++i) ExportTable(TableNames[i], file);
        // Inside the try, so that an exception from Flush also stops the busy state and comes
        // before the success message.
        file.Flush();
    } catch (...) {
        busy.Stop();
        throw;
    }
    busy.Done("Success: exported " + std::to_string(TableNames.Count()) + " tables");
    return TableNames.Count();
}

void TSQLExporter::ExportTable(const std::string& tableName, TTextWriteStream& file) {
    const TSQLDumpWriter writer(Settings);
    // The source connection quotes this name by its own rules, while names written to the file go
    // through writer.Ident with the target's settings. The two are not interchangeable: the source
    // may be SQLite and the target MySQL.
    std::unique_ptr<TSQLCursor> cursor = Connection->GetCursor("SELECT * FROM " + Connection->QuoteIdent(tableName, true));
    TBusyHandler& busy = BusyHandler();
    busy.Start("Exporting table " + tableName + "...");
    try {
        if (Settings.CreateTables) file.WriteString(writer.CreateTableSQL(tableName, *cursor));
        // Has to stay between creating and filling: run after the rows, this statement would
        // delete them again on the target.
        if (Settings.EmptyTables) {
            // SQLite has no TRUNCATE; DELETE without WHERE empties the table there.
            const std::string verb = Settings.Dialect == "SQLite" ? "DELETE FROM " : "TRUNCATE TABLE ";
            file.WriteLine(verb + writer.Ident(tableName) + ";");
        }
        if (Settings.ExportRows) {
            // Raised to 0 before the cast, because -1 as size_t would be a huge limit that no row
            // reaches. With 0 each row gets a statement of its own.
            const size_t maxLength = static_cast<size_t>(std::max(0, Settings.MaxStatementLength()));
            const std::string head = writer.InsertHead(tableName);
            std::string collected;
            int64_t rows = 0;
            while (!busy.Aborted && cursor->Fetch()) {
                std::string values = writer.ValueList(*cursor);
                if (!Settings.MultiRow) {
                    file.WriteString(head);
                    file.WriteString(values);
                    file.WriteLine(";");
                } else if (head.size() + collected.size() + values.size() + 5 > maxLength) {
                    // The limit is the size at which a statement is closed, not a cap: the row
                    // that crosses it still goes out with those collected. With a 23-character
                    // head, rows of 3 characters and a limit of 40, three rows are collected (13
                    // characters), and the fourth makes 23 + 13 + 3 + 5 = 44, so all four are
                    // written together.
                    file.WriteString(head);
                    if (!collected.empty()) {
                        file.WriteString(collected);
                        file.WriteString(", ");
                    }
                    file.WriteString(values);
                    file.WriteLine(";");
                    collected.clear();
                } else {
                    if (!collected.empty()) collected += ", ";
                    collected += values;
                }
                ++rows;
                // True at every 1024th row, which keeps progress messages rare next to the work of
                // writing rows.
                if ((rows & 1023) == 0) busy.Chat(std::to_string(rows) + " rows", mtTransient);
            }
            // Rows still under the limit when the cursor ends or the user aborts need a closing
            // statement, or they would be missing from the file. Single-row mode leaves collected
            // empty and skips this.
            if (!collected.empty()) {
                file.WriteString(head);
                file.WriteString(collected);
                file.WriteLine(";");
            }
        }
    } catch (...) {
        busy.Stop();
        throw;
    }
    busy.Stop();
}

}  // namespace tarvik
