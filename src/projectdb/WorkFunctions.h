// The SQL functions of the project database that ask the user for a value or do work: run
// stored scripts, import rows, replay another device's updates, rebuild indexes and queries,
// fire scheduled events and merge documents. Registered with the others at every connect.
//
// What must stay true:
// - a replayed update log runs data changes of the project's own tables and nothing else,
//   whatever its rows hold, and replaying it twice leaves the same rows;
// - a row value reaches a script of ForEach only as a bound value or a quoted literal;
// - in a database with active users only a super user empties, rebuilds, runs scripts (unless
//   they are public) and fires events.
#pragma once

struct sqlite3_context;
struct sqlite3_value;

namespace tarvik::workfunctions {

void PromptUserFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void PromptUser2Fn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void ApplyUpdatesFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void RebuildSpatialIndexesFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void RebuildSpatialQueriesFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void EmptyAllFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void ImportFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void ExecuteScriptFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void AbortFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void RunEventFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void ForEachFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void DocumentMergeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace tarvik::workfunctions
