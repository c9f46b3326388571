// The scalar SQL functions the project database offers to every statement run on it: ids,
// class tests, numbers, the three scopes of variables, the nearest feature at a point, the
// geometry of a feature in other forms, and a counter. Registered at every connect.
//
// What must stay true:
// - a function reports a failure as its SQL error with the texts below, never by raising
//   through SQLite's C frames;
// - only functions whose result depends on their arguments alone are registered as
//   deterministic: SQLite may evaluate a deterministic call once for many rows, and variables,
//   ids, classes and feature rows change between calls.
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/SQLFunctionSupport.h"
#include "projectdb/TarvikSQLite.h"
#include "projectdb/WorkFunctions.h"

#include "core/USFormat.h"
#include "platform/rtl/Classes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

namespace projectfunctions_detail {

using namespace sqlfunction_support;

// ---- ids, classes and numbers ----

void GetUniqueIdFn(sqlite3_context* ctx, int, sqlite3_value**) {
    Guarded(ctx, [&] { sqlite3_result_int64(ctx, Db(ctx).GetUniqueId()); });
}

// Looks in the feature tree first and then in the component tree, so an id present in both
// resolves to the feature class. Either root may be null; the result is null when neither tree has
// the id.
TSQLClass* FindAnyClass(TTarvikSQLite& db, int32_t id) {
    if (db.RootFeatureClass)
        if (TSQLClass* c = db.RootFeatureClass->FindSubClass(id)) return c;
    if (db.RootComponentClass)
        if (TSQLClass* c = db.RootComponentClass->FindSubClass(id)) return c;
    return nullptr;
}

// Gives 1 when the second class is a proper ancestor of the first. An id that matches no class is
// an SQL error, while a NULL argument just gives NULL.
void SubClassOfFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNullArg(argv[0]) || IsNullArg(argv[1])) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        const int32_t childId = sqlite3_value_int(argv[0]), ancestorId = sqlite3_value_int(argv[1]);
        TSQLClass* child = FindAnyClass(db, childId);
        if (!child) return ResultError(ctx, Format("No class with Id=%d", childId));
        TSQLClass* ancestor = FindAnyClass(db, ancestorId);
        if (!ancestor) return ResultError(ctx, Format("No class with Id=%d", ancestorId));
        bool result = false;
        // The walk starts at the parent, so a class is not a subclass of itself: SubClassOf(7, 7)
        // gives 0 when class 7 exists. It ends at the first match or at a null parent.
        for (TSQLClass* p = child->ParentClass; p && !result; p = p->ParentClass) result = p == ancestor;
        sqlite3_result_int(ctx, result ? 1 : 0);
    });
}

// A negative base with a fractional exponent makes std::pow return NaN, which SQLite turns into
// NULL: Pow(-8, 0.5) is NULL, not an error.
void PowFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNullArg(argv[0]) || IsNullArg(argv[1])) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

void SqrtFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A negative argument is answered with NULL, so one bad row does not stop a query over many.
    if (IsNullArg(argv[0]) || sqlite3_value_double(argv[0]) < 0) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::sqrt(sqlite3_value_double(argv[0])));
}

void ExpFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    // Arguments above roughly 709.78 exceed the range of a double and give infinity.
    sqlite3_result_double(ctx, std::exp(sqlite3_value_double(argv[0])));
}

void LnFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // denorm_min is the smallest positive double, so this test turns away exactly zero and the
    // negative numbers, where the logarithm has no finite value.
    if (IsNullArg(argv[0]) || sqlite3_value_double(argv[0]) < std::numeric_limits<double>::denorm_min())
        return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::log(sqlite3_value_double(argv[0])));
}

void PiFn(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, 3.141592653589793); }

// Advances the counter kept on the connection and returns the value after the step. The counter is
// shared by the statements of the connection, so it runs on from one statement to the next until
// SetCounter changes it.
void IncCounterFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    int64_t increment = 1;
    // Only a single INTEGER argument changes the step; REAL, text and NULL fall back to 1. With
    // the counter at 10, IncCounter(5) gives 15 and IncCounter('5') gives 11.
    if (argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER) increment = sqlite3_value_int(argv[0]);
    TTarvikSQLite& db = Db(ctx);
    db.IncVal += increment;
    sqlite3_result_int64(ctx, db.IncVal);
}

// Returns the value just set, so the next IncCounter() is one higher: SetCounter(10) gives 10 and
// the call after it 11. No argument, or one that is not an INTEGER, resets the counter to 0.
void SetCounterFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    TTarvikSQLite& db = Db(ctx);
    db.IncVal = 0;
    if (argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER) db.IncVal = sqlite3_value_int64(argv[0]);
    sqlite3_result_int64(ctx, db.IncVal);
}

// ---- finding features ----

void GetFeatureIdAtFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The arguments are x, y and an optional radius, followed either by class ids or by a
    // connection name and then class ids.
    if (argc < 2) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TTarvikSQLite* db = &Db(ctx);
        const double x = sqlite3_value_double(argv[0]), y = sqlite3_value_double(argv[1]);
        double radius = argc > 2 ? sqlite3_value_double(argv[2]) : 0;
        int32_t classId = 0;
        // Index of the first additional class id: 4 when the fourth argument is itself the start
        // class, 5 when it names a connection. So (x, y, 10, 3, 8) searches class 3 and then class
        // 8 here, and (x, y, 10, 'other', 3, 8) searches the same classes on the connection called
        // other.
        int more = 4;
        if (argc >= 4) {
            const std::string fourth = TextArg(argv[3]);
            int64_t number = 0;
            // The number reading is tried first, so a connection whose name parses as an integer
            // is taken for a class id.
            if (TryStrToInt64(fourth, number)) {
                classId = int32_t(number);
            } else {
                // The cast gives null both for an unknown name and for a connection of another
                // type, so the one error below covers both cases.
                db = dynamic_cast<TTarvikSQLite*>(SQLConnections().FindConnection(fourth));
                if (!db) return ResultError(ctx, Format("Cannot find connection for \"%s\"", fourth));
                if (argc >= 5) classId = sqlite3_value_int(argv[4]);
                more = 5;
            }
        }
        TFeatureClass* start = db->RootFeatureClass;
        // A class id of 0 or less keeps the root class as the start. A database without a root
        // class ends in the same error as an unknown id.
        if (classId > 0 && start) start = start->FindSubclass(classId);
        if (!start) return ResultError(ctx, Format("Feature class %d not found", classId));
        TRTreeOptSearch search;
        // The point and the radius are put into search once. The same object then goes through the
        // layer of each requested class, so they all work on one result, read from FoundId at the
        // end.
        start->Layer().InitFindNearest(x, y, 0, radius, search);
        start->Layer().FindNearest(search);
        for (int i = more; i < argc; ++i) {
            const int32_t id = sqlite3_value_int(argv[i]);
            // RootFeatureClass cannot be null here, because start was taken from it and has passed
            // its check.
            TFeatureClass* other = db->RootFeatureClass->FindSubclass(id);
            if (!other) return ResultError(ctx, Format("Feature class %d not found", id));
            other->Layer().FindNearest(search);
        }
        if (search.FoundId > 0)
            sqlite3_result_int64(ctx, search.FoundId);
        else
            sqlite3_result_null(ctx);
    });
}

// Adds the ids to the list on the connection, in the order they first appear, and returns the
// length of the whole list rather than the number added. Starting from an empty list,
// SelectFeature(5, 7, 5) returns 2 and a following SelectFeature(7, 9) returns 3.
void SelectFeatureFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::vector<int64_t>& ids = Db(ctx).ScriptSelectIds;
    for (int i = 0; i < argc; ++i) {
        const int64_t id = sqlite3_value_int64(argv[i]);
        // Zero is skipped, and with it NULL and text that is not a number, since SQLite reads both
        // as 0.
        if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    sqlite3_result_int(ctx, int(ids.size()));
}

// ---- variables ----

// The stored value of a global variable, with its type; false when there is none.
bool ResultGlobal(sqlite3_context* ctx, TTarvikSQLite& db, sqlite3_value* name) {
    TRawStatement select(db.ConnectionH, "SELECT Value FROM m_variables WHERE Name=?");
    sqlite3_bind_value(*select, 1, name);
    // A row that holds a NULL value still counts as found. GetVar with a default then returns NULL
    // and does not store the default.
    if (!select.Step()) return false;
    // sqlite3_result_value copies the column value, so the result no longer depends on the
    // statement, which goes out of scope right after.
    sqlite3_result_value(ctx, sqlite3_column_value(*select, 0));
    return true;
}

// The write runs on the same connection as the calling statement and belongs to its transaction,
// so a rollback undoes it. Session and script variables live in maps in memory and are not rolled
// back. The value is bound as it came, which hands its SQL type to the table.
void StoreGlobal(TTarvikSQLite& db, sqlite3_value* name, sqlite3_value* value) {
    TRawStatement replace(db.ConnectionH, "REPLACE INTO m_variables (Name, Value) VALUES (?, ?)");
    sqlite3_bind_value(*replace, 1, name);
    sqlite3_bind_value(*replace, 2, value);
    replace.Step();
}

// A session variable hides a global one of the same name. The session value comes back as text and
// the global one with its stored type: after SetVar('a', 5), GetVar('a') gives the text 5. NULL is
// set first, so the paths that find nothing need no result of their own.
void GetVar1Fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_null(ctx);
    const std::string name = TextArg(argv[0]);
    if (name.empty()) return;
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        const auto it = db.SessionVars.find(name);
        if (it != db.SessionVars.end()) return ResultText(ctx, it->second);
        ResultGlobal(ctx, db, argv[0]);
    });
}

// Reads the global table only, unlike the form with one argument, which asks the session first. A
// missing variable is created from the second argument, so the default of the first call stays in
// force for later calls with another default.
void GetVar2Fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        if (ResultGlobal(ctx, db, argv[0])) return;
        StoreGlobal(db, argv[0], argv[1]);
        sqlite3_result_value(ctx, argv[1]);
    });
}

// One body serves both scopes kept in memory. The map is a template argument because SQLite takes
// a plain function pointer, which cannot carry captured state. The map keeps text, while the call
// itself returns the second argument with its own type.
template <std::map<std::string, std::string> TTarvikSQLite::*Scope>
void SetScopeVarFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 2 || IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    (Db(ctx).*Scope)[TextArg(argv[0])] = TextArg(argv[1]);
    sqlite3_result_value(ctx, argv[1]);
}

// A missing argument, an empty name and a name not in the map all give NULL, so a caller cannot
// tell them apart.
template <std::map<std::string, std::string> TTarvikSQLite::*Scope>
void GetScopeVarFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_result_null(ctx);
    if (argc < 1) return;
    const std::string name = TextArg(argv[0]);
    if (name.empty()) return;
    const auto& vars = Db(ctx).*Scope;
    const auto it = vars.find(name);
    if (it != vars.end()) ResultText(ctx, it->second);
}

// Overwrites an existing value, where GetVar with two arguments would keep it. The value is also
// the result, so an assignment can stand inside a larger expression.
void SetGlobalVarFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 2 || IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        StoreGlobal(Db(ctx), argv[0], argv[1]);
        sqlite3_result_value(ctx, argv[1]);
    });
}

void GetGlobalVarFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_result_null(ctx);
    // An empty name is settled here, without a query on the table.
    if (argc < 1 || TextArg(argv[0]).empty()) return;
    Guarded(ctx, [&] { ResultGlobal(ctx, Db(ctx), argv[0]); });
}

// ---- geometry of a feature ----

struct TGeometryMessages {
    // For a call with no argument at all, which the free arity of the geometry functions lets
    // through.
    const char* NoArgument;
    // For a delta encoded BLOB that comes with fewer than five arguments.
    const char* NeedsBase;
    // For a first argument that is a REAL or non-empty text.
    const char* WrongFirst;
};

// Tells the caller what is left to do. After Result the SQL result is already set and the caller
// must return at once. After Decoded the feature was built from a row or a delta encoded BLOB.
// After WKBAsIs the feature is loaded too, but the argument itself is WKB and can be returned
// unchanged.
enum class TGeometryArg { Result, Decoded, WKBAsIs };

// Loads the geometry named by the first argument (a feature id or a geometry BLOB); a call
// that cannot is answered here (NULL or the error).
TGeometryArg LoadGeometryArg(sqlite3_context* ctx, int argc, sqlite3_value** argv, const TGeometryMessages& texts,
                             TWKBFeature& feature) {
    if (argc < 1) {
        ResultError(ctx, texts.NoArgument);
        return TGeometryArg::Result;
    }
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL: sqlite3_result_null(ctx); return TGeometryArg::Result;
        case SQLITE_INTEGER: {
            auto row = Db(ctx).GetCursor(
                "SELECT Geometry, Easting, Northing, Altitude, Measure FROM features WHERE FeatureId=?",
                {int64_t(sqlite3_value_int64(argv[0]))});
            // An unknown FeatureId and a feature without geometry are both answered with NULL, not
            // with an error.
            if (!row->Fetch() || row->IsNull(0)) {
                sqlite3_result_null(ctx);
                return TGeometryArg::Result;
            }
            // The numbers are cursor columns: 1 to 4 are the base coordinates and the last one, 0,
            // is the geometry. The two -1 stand for Label and Orientation, which this query does
            // not select.
            ReadFeatureGeometry(*row, 1, 2, 3, 4, -1, -1, 0, feature);
            return TGeometryArg::Decoded;
        }
        case SQLITE_BLOB: {
            const int size = sqlite3_value_bytes(argv[0]);
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(argv[0]));
            // SQLite returns a null pointer for a BLOB of length zero, so this check has to come
            // before the first read of bytes[0].
            if (size == 0 || !bytes) {
                sqlite3_result_null(ctx);
                return TGeometryArg::Result;
            }
            feature.TagX = feature.TagY = feature.TagZ = feature.StartM = 0;
            // The first byte tells the formats apart. WKB starts with its byte order, 0 or 1; a
            // larger value is treated as delta encoding, which cannot be decoded without the base
            // coordinates in arguments 2 to 5.
            if (bytes[0] > 1) {
                if (argc < 5) {
                    ResultError(ctx, texts.NeedsBase);
                    return TGeometryArg::Result;
                }
                feature.TagX = sqlite3_value_double(argv[1]);
                feature.TagY = sqlite3_value_double(argv[2]);
                feature.TagZ = sqlite3_value_double(argv[3]);
                feature.StartM = sqlite3_value_double(argv[4]);
            }
            feature.HasM = false;
            feature.LoadFromBytes(bytes, size_t(size));
            // sqlite3_value_double reads NULL as 0, so the argument types are passed on as well,
            // to tell a missing Altitude or Measure from one that is 0. Reading argv[3] and
            // argv[4] is within bounds because a shorter call has already returned above.
            if (bytes[0] > 1)
                SettleDeltaDimensions(feature, bytes[0], sqlite3_value_type(argv[3]) != SQLITE_NULL,
                                      sqlite3_value_type(argv[4]) != SQLITE_NULL ? 1 : 0);
            return bytes[0] <= 1 ? TGeometryArg::WKBAsIs : TGeometryArg::Decoded;
        }
        // Empty text counts as no geometry and gives NULL; other text gets the same error as a
        // REAL.
        case SQLITE_TEXT:
            if (sqlite3_value_bytes(argv[0]) == 0) {
                sqlite3_result_null(ctx);
                return TGeometryArg::Result;
            }
            [[fallthrough]];
        default: ResultError(ctx, texts.WrongFirst); return TGeometryArg::Result;
    }
}

// A BLOB that is already WKB is returned byte for byte instead of being written anew, though it
// has been parsed by then, so content the parser refuses does not get this far.
void GetWKBFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const TGeometryMessages texts{
        "GetWKB needs at least one parameter",
        "GetWKB: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5",
        "GetWKB: first parameter must be a FeatureId or BLOB containing geometry"};
    Guarded(ctx, [&] {
        TWKBFeature feature;
        const TGeometryArg got = LoadGeometryArg(ctx, argc, argv, texts, feature);
        if (got == TGeometryArg::Result) return;
        if (got == TGeometryArg::WKBAsIs) return sqlite3_result_value(ctx, argv[0]);
        std::vector<uint8_t> wkb;
        feature.SaveToBytes(wkb);
        // SQLITE_TRANSIENT makes SQLite take its own copy during the call, which is needed because
        // wkb is destroyed when the lambda returns.
        sqlite3_result_blob(ctx, wkb.data(), int(wkb.size()), SQLITE_TRANSIENT);
    });
}

void GetWKTFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const TGeometryMessages texts{
        "GetWKT needs at least one parameter",
        "GetWKT: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5",
        "GetWKT: first parameter must be a FeatureId or BLOB containing geometry"};
    Guarded(ctx, [&] {
        TWKBFeature feature;
        // Decoded and WKBAsIs both leave a loaded feature, so they need no separate treatment
        // here.
        if (LoadGeometryArg(ctx, argc, argv, texts, feature) == TGeometryArg::Result) return;
        ResultText(ctx, feature.GetWKT());
    });
}

void GetShapeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const TGeometryMessages texts{
        "GetShape needs at least one parameter",
        "GetShape: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5",
        "GetShape: first parameter must be a FeatureId or BLOB containing geometry"};
    Guarded(ctx, [&] {
        TWKBFeature feature;
        if (LoadGeometryArg(ctx, argc, argv, texts, feature) == TGeometryArg::Result) return;
        TBytesStream shape;
        feature.SaveToShp(shape);
        // The copy is needed here as well, since the stream and its memory end with the lambda.
        sqlite3_result_blob(ctx, shape.Memory(), int(shape.GetSize()), SQLITE_TRANSIENT);
    });
}

// Writes one coordinate per line, with a line break between lines but none after the last. Z and M
// appear only when the geometry has them, so the third number of a line is the measure when there
// is an M but no Z.
void GetCoordListFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    static const TGeometryMessages texts{
        "GetCoordlist needs at least one parameter",
        "GetCoordlist: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5",
        "GetCoordList: first parameter must be a FeatureId or BLOB containing geometry"};
    Guarded(ctx, [&] {
        TWKBFeature feature;
        if (LoadGeometryArg(ctx, argc, argv, texts, feature) == TGeometryArg::Result) return;
        std::string text;
        for (int32_t i = 0; i < feature.CoordinateCount; ++i) {
            const TWKBCoordinate& c = feature.Coordinates[size_t(i)];
            if (i > 0) text += "\r\n";
            text += USFloatToStr(c.X) + " " + USFloatToStr(c.Y);
            if (feature.Is3D) text += " " + USFloatToStr(c.Z);
            if (feature.HasM) text += " " + USFloatToStr(c.M);
        }
        ResultText(ctx, text);
    });
}

// One row of the registration table. An Arity of -1 lets any number of arguments through, so the
// function has to check argc itself; with a fixed arity SQLite refuses other counts before the
// call. A name may appear with several arities, as GetVar does, and SQLite chooses by the number
// of arguments.
struct TFunction {
    const char* Name;
    int Arity;
    bool Deterministic;
    void (*Fn)(sqlite3_context*, int, sqlite3_value**);
};

// In the order they are registered; functions that read variables, ids, classes or rows are
// not deterministic whatever their arguments.
const TFunction Functions[] = {
    {"GetUniqueId", 0, false, GetUniqueIdFn},
    {"GetFeatureIdAt", -1, false, GetFeatureIdAtFn},
    {"SubClassOf", 2, false, SubClassOfFn},
    {"Pow", 2, true, PowFn},
    {"Sqrt", 1, true, SqrtFn},
    {"Exp", 1, true, ExpFn},
    {"Ln", 1, true, LnFn},
    {"Pi", 0, true, PiFn},
    {"GetVar", 1, false, GetVar1Fn},
    {"GetVar", 2, false, GetVar2Fn},
    {"SetVar", 2, false, SetScopeVarFn<&TTarvikSQLite::SessionVars>},
    {"SetScriptVar", 2, false, SetScopeVarFn<&TTarvikSQLite::ScriptVars>},
    {"GetScriptVar", -1, false, GetScopeVarFn<&TTarvikSQLite::ScriptVars>},
    {"SetSessionVar", 2, false, SetScopeVarFn<&TTarvikSQLite::SessionVars>},
    {"GetSessionVar", -1, false, GetScopeVarFn<&TTarvikSQLite::SessionVars>},
    {"SetGlobalVar", 2, false, SetGlobalVarFn},
    {"GetGlobalVar", -1, false, GetGlobalVarFn},
    {"PromptUser", -1, false, workfunctions::PromptUserFn},
    {"PromptUser2", -1, false, workfunctions::PromptUser2Fn},
    {"SelectFeature", -1, false, SelectFeatureFn},
    {"GetWKT", -1, false, GetWKTFn},
    {"GetWKB", -1, false, GetWKBFn},
    {"GetShape", -1, false, GetShapeFn},
    {"GetCoordList", -1, false, GetCoordListFn},
    {"ApplyUpdates", 1, false, workfunctions::ApplyUpdatesFn},
    {"RebuildSpatialIndexes", -1, false, workfunctions::RebuildSpatialIndexesFn},
    {"RebuildSpatialQueries", -1, false, workfunctions::RebuildSpatialQueriesFn},
    {"EmptyAll", 0, false, workfunctions::EmptyAllFn},
    {"Import", 3, false, workfunctions::ImportFn},
    {"ExecuteScript", -1, false, workfunctions::ExecuteScriptFn},
    {"Abort", -1, false, workfunctions::AbortFn},
    {"RunEvent", 1, false, workfunctions::RunEventFn},
    {"ForEach", 2, false, workfunctions::ForEachFn},
    {"DocumentMerge", -1, false, workfunctions::DocumentMergeFn},
    {"IncCounter", -1, false, IncCounterFn},
    {"SetCounter", -1, false, SetCounterFn},
};

}  // namespace projectfunctions_detail

// Has to run for each new handle, because SQLite keeps functions per connection. This object is
// passed as the user data of each function, so it must stay alive as long as statements can run on
// the handle.
void TTarvikSQLite::RegisterFunctions() {
    using namespace projectfunctions_detail;
    if (!ConnectionH) return;
    for (const TFunction& f : Functions) {
        // The flag is a promise that equal arguments give equal results. It also allows a function
        // in places such as index expressions, where SQLite refuses the others.
        const int flags = SQLITE_ANY | (f.Deterministic ? SQLITE_DETERMINISTIC : 0);
        const int rc = sqlite3_create_function(ConnectionH, f.Name, f.Arity, flags, this, f.Fn, nullptr, nullptr);
        if (rc != SQLITE_OK) CheckError(rc, std::string("sqlite3_create_function ") + f.Name);
    }
}

}  // namespace tarvik
