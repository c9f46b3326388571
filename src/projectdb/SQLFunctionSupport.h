// What the project database's SQL functions share: their connection, their arguments and
// results, the rule that turns a failure into the function's SQL error, and a statement on
// the connection's own handle whose values keep their SQLite type.
#pragma once

#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <sqlite3.h>

#include <string>

namespace tarvik::sqlfunction_support {

inline TTarvikSQLite& Db(sqlite3_context* ctx) { return *static_cast<TTarvikSQLite*>(sqlite3_user_data(ctx)); }

inline std::string TextArg(sqlite3_value* v) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return text ? std::string(text, size_t(sqlite3_value_bytes(v))) : std::string();
}

inline bool IsNullArg(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

inline void ResultText(sqlite3_context* ctx, const std::string& text) {
    sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

inline void ResultError(sqlite3_context* ctx, const std::string& message) {
    sqlite3_result_error(ctx, message.data(), int(message.size()));
}

// Runs a function body; an exception of the program becomes the function's SQL error (an
// exception must never cross SQLite's C frames).
template <typename Body>
void Guarded(sqlite3_context* ctx, Body body) {
    try {
        body();
    } catch (const std::exception& e) {
        ResultError(ctx, e.what());
    }
}

// A statement on the connection's handle whose value keeps its SQLite type.
class TRawStatement {
public:
    TRawStatement(sqlite3* handle, const char* sql) : TRawStatement(handle, std::string(sql)) {}
    TRawStatement(sqlite3* handle, const std::string& sql) {
        if (sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &FStatement, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(handle);
            sqlite3_finalize(FStatement);
            throw Exception(message);
        }
        FHandle = handle;
    }
    TRawStatement(const TRawStatement&) = delete;
    TRawStatement& operator=(const TRawStatement&) = delete;
    ~TRawStatement() { sqlite3_finalize(FStatement); }
    sqlite3_stmt* operator*() const { return FStatement; }
    // True when a row came back.
    bool Step() {
        const int rc = sqlite3_step(FStatement);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw Exception(sqlite3_errmsg(FHandle));
        return false;
    }
    // Steps to the end and makes the statement ready for the next binding.
    void Run() {
        while (Step()) {
        }
        sqlite3_reset(FStatement);
    }

private:
    sqlite3* FHandle = nullptr;
    sqlite3_stmt* FStatement = nullptr;
};

}  // namespace tarvik::sqlfunction_support
