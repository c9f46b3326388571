/*
 * Runs one statement for each chosen result row inside a single transaction on a target
 * connection. Run takes the rows from RowsToRun, lets Substitute turn the text into that row's
 * statement, binds the parameters left in it and executes it. The prepared command is kept while
 * the substituted text stays the same, so SQL that uses only parameters is prepared once.
 * LoadConnections has to fill Connections before an index above 0 means anything to ConnectionAt
 * or Run. The last text, connection and rollback choice are static, so all instances share them.
 */
#include "dbmanager/ForEachSQL.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLText.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/SQLDialogHooks.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

namespace tarvik {

std::string& TForEachMemory::LastSQL() {
    static std::string text;
    return text;
}

std::string& TForEachMemory::LastConnection() {
    static std::string text;
    return text;
}

bool& TForEachMemory::RollbackOnError() {
    static bool flag = true;
    return flag;
}

void TForEachSQLLogic::LoadConnections() {
    Connections.clear();
    const std::string own = FromResult && FromResult->Connection ? FromResult->Connection->ConnectionString : std::string();
    // Entry 0 is added even without a result or connection, then with an empty string, so the
    // project databases start at index 1.
    Connections.emplace_back(own, nullptr);
    std::vector<std::pair<std::string, TMapDatabase*>> list;
    Projects().GetDatabaseURIs(list, nullptr, false);
    // A project database with the result's own connection string is left out, since entry 0
    // already stands for it.
    for (auto& entry : list)
        if (entry.first != own) Connections.push_back(entry);
    ChosenConnection = 0;
    const std::string& last = TForEachMemory::LastConnection();
    if (last.empty()) return;
    // The search starts at 1 because the own connection is remembered as an empty string. A
    // remembered connection that is no longer listed leaves the choice at 0.
    for (size_t i = 1; i < Connections.size(); ++i)
        if (Connections[i].first == last) ChosenConnection = static_cast<int>(i);
}

TSQLConnection* TForEachSQLLogic::ConnectionAt(int Index) const {
    // Negative and too large indices fall back to the result's connection just as 0 does. Callers
    // must expect null, for instance when there is no result.
    if (Index <= 0 || Index >= static_cast<int>(Connections.size()))
        return FromResult ? FromResult->Connection : nullptr;
    TMapDatabase* db = Connections[static_cast<size_t>(Index)].second;
    if (!db) return nullptr;
    // Filling the list connects to nothing; a project database is connected here, when its entry
    // is first asked for.
    if (!db->SQLConnection()) db->Connect();
    return db->SQLConnection();
}

std::string TForEachSQLLogic::Substitute(const std::string& Text, const TSQLConnection& Target, int64_t Row) const {
    // Text without "%" comes back unchanged for every row, which is what lets Run reuse its
    // prepared command.
    if (!FromResult || Text.find('%') == std::string::npos) return Text;
    TSQLResult& result = *FromResult;
    const int count = result.ColumnCount();
    // The markers in the order they are tried: each column's number, then its name. "%1" is
    // tried before "%10", so "%10" is the first column followed by 0.
    std::vector<std::pair<std::string, int>> markers;
    for (int c = 0; c < count; ++c) {
        markers.emplace_back(std::to_string(c + 1), c);
        // An empty name would match after any "%", so a nameless column can be reached by its
        // number only.
        if (!result.Columns()[c]->Name.empty()) markers.emplace_back(result.Columns()[c]->Name, c);
    }
    std::string out;
    out.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size()) {
        if (Text[i] != '%') {
            out += Text[i++];
            continue;
        }
        // The first marker that fits wins, and names must match in case. A "%" at the very end is
        // allowed: compare accepts a start equal to the size and finds nothing.
        const auto hit = std::find_if(markers.begin(), markers.end(),
                                      [&](const auto& m) { return Text.compare(i + 1, m.first.size(), m.first) == 0; });
        // A "%" that starts no marker is ordinary text, so the wildcard in LIKE 'a%' survives.
        if (hit == markers.end()) {
            out += Text[i++];
            continue;
        }
        // The place is judged from out, not Text, so values already inserted count as they will
        // reach the database. With O'Brien in column 1, name='%1' becomes name='O''Brien'.
        const int c = hit->second;
        // The marker stands for the value's text. Where it stands decides how that text is made
        // safe: inside '...' or "..." its quotes are doubled, so it stays within them (in "..."
        // it names a column or table); in code it becomes the connection's literal of the value,
        // so it can never name a column or add SQL there; in a comment it is left as written.
        switch (SQLPlaceAt(out, out.size())) {
            case TSQLPlace::spLiteral:
                out += StringReplaceAll(result.GetText(Row, c), "'", "''");
                break;
            case TSQLPlace::spIdentifier:
                out += StringReplaceAll(result.GetText(Row, c), "\"", "\"\"");
                break;
            case TSQLPlace::spComment:
                out += Text.substr(i, 1 + hit->first.size());
                break;
            case TSQLPlace::spCode:
                out += Target.QuoteValue(result.GetValue(Row, c), result.Columns()[c]->ColumnType);
                break;
        }
        i += 1 + hit->first.size();
    }
    return out;
}

std::vector<int64_t> TForEachSQLLogic::RowsToRun() const {
    std::vector<int64_t> rows;
    if (!FromResult) return rows;
    // The set gives result order and runs a row once even if the grid lists it twice. A grid
    // without a selection yields no rows, while no grid at all yields every row.
    std::set<int64_t> selected;
    if (Grid)
        for (int64_t r : Grid->SelectedRows()) selected.insert(r);
    for (int64_t r = 0; r < FromResult->RowCount; ++r)
        if (!Grid || selected.count(r)) rows.push_back(r);
    return rows;
}

namespace {

// The result column a statement parameter takes: a number n is column n (from 1), an unnamed
// parameter its own position, any other name the column of that name.
int ForEachParamColumn(TSQLResult& Result, const std::string& Name, int Position) {
    std::string name = Name;
    if (!name.empty() && (name[0] == ':' || name[0] == '?' || name[0] == '@' || name[0] == '$')) name.erase(0, 1);
    if (name.empty()) return Position;
    // ":3" gives column index 2. Fewer than nine digits always fit an int, so stoi cannot
    // overflow; a longer number is looked up as a name.
    if (std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) && name.size() < 9)
        return std::stoi(name) - 1;
    return Result.GetColumnIndex(name);
}

}  // namespace

void TForEachSQLLogic::Run(TSQLConnection& Target, const std::string& SQL, bool RollbackOnError, int ConnectionIndex) {
    // The choices are stored before anything can fail, so they are remembered even when the run is
    // rolled back.
    TForEachMemory::LastSQL() = SQL;
    TForEachMemory::LastConnection() =
        ConnectionIndex > 0 && ConnectionIndex < static_cast<int>(Connections.size())
            ? Connections[static_cast<size_t>(ConnectionIndex)].first
            : std::string();
    TForEachMemory::RollbackOnError() = RollbackOnError;
    Errors.clear();
    RowsDone = 0;
    if (!FromResult) return;
    TSQLResult& result = *FromResult;
    Target.Start(true);
    // Declared outside the try block so that the handlers can quote the statement that was in
    // hand.
    std::string current;
    try {
        TGridRowsProgress progress("Running SQL for each row...");
        std::unique_ptr<TSQLCursor> command;
        std::string prepared;
        for (int64_t row : RowsToRun()) {
            current = Substitute(SQL, Target, row);
            try {
                if (!command || current != prepared) {
                    // The old command and its text go before the new one is prepared, so a failure
                    // in GetCommand cannot leave a command paired with the wrong text.
                    command.reset();
                    prepared.clear();
                    command = Target.GetCommand(current);
                    prepared = current;
                }
                for (int p = 0; p < command->ParamCount(); ++p) {
                    const int c = ForEachParamColumn(result, command->Params()[p]->Name, p);
                    // ":0" gives -1 and a number past the last column gives too high an index;
                    // both count as this row's error.
                    if (c < 0 || c >= result.ColumnCount())
                        throw Exception(FormatV("Column %s not found", {command->Params()[p]->Name}));
                    command->SetValue(p, result.GetValue(row, c), true);
                }
                command->Execute();
                ++RowsDone;
            } catch (const EAbort&) {
                // An abort is not a failed row: it skips the error list and reaches the outer
                // handler, which rolls everything back.
                throw;
            } catch (const std::exception& e) {
                if (RollbackOnError) throw;
                Errors.push_back(std::string(e.what()) + ": " + current);
                // A statement that failed half-way is prepared again for the next row.
                command.reset();
                prepared.clear();
            }
            progress.Row();
        }
    } catch (const EAbort&) {
        Target.Rollback();
        throw;
    } catch (const std::exception& e) {
        Target.Rollback();
        throw Exception(std::string(e.what()) + "\r\n" + current);
    }
    // The command and the progress ended with the try block, so neither is still open when the
    // transaction is closed.
    if (Errors.empty()) {
        Target.Commit();
        return;
    }
    // Ignoring the errors commits the rows that succeeded; any other answer undoes them too.
    if (ReviewErrorsDlg("SQL Errors", "The following SQL statements failed:", Errors) == mrIgnore) {
        const TCursor saved = UIServices().ScreenCursor();
        UIServices().SetScreenCursor(crHourGlass);
        try {
            Target.Commit();
        } catch (...) {
            UIServices().SetScreenCursor(saved);
            throw;
        }
        UIServices().SetScreenCursor(saved);
    } else {
        Target.Rollback();
    }
}

}  // namespace tarvik
