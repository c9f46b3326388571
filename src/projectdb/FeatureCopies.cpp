// Features copied, moved and merged between feature classes, within one project database or
// into another: one feature with its attribute rows, links and raster image, a whole class
// streamed through one cursor and one prepared insert, a whole class moved by two statements,
// and a merge that updates the target's features by a match column.
//
// What must stay true:
// - the target (and for a move or a merge also the source) is changed inside immediate
//   transactions that are rolled back together when anything fails or the user refuses an
//   overwrite, so that a failed copy leaves both databases as they were;
// - a feature deleted in the source (Deleted not NULL) is never copied in as a live feature;
// - a copy across databases keeps an id that a device of its own made (its remainder by the
//   source's MaxServerId is not 0); every other copy draws a new id in the target;
// - a geometry written after a conversion or into a database of another encoding is in the
//   target's format, with its tag point and metrics rounded to the target's grids;
// - a feature owns one attribute row in each class's table below the root; a move or copy
//   writes the rows at the levels the two classes do not share and leaves shared levels alone;
// - an image file is copied only inside the two project folders: a label that climbs out of
//   its folder or is absolute is refused with a message.
#include "projectdb/Layer.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include "core/Busy.h"
#include "core/Files.h"
#include "data/DBException.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/ProjectDbServices.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

namespace featurecopies {

using sqlclasses_detail::Marks;
using sqlclasses_detail::SafeDeclaredType;
using sqlclasses_detail::StoredColumns;

constexpr const char* Module = "TarvikSQLite";

// The slot is a local static, made at first use, so services can be installed during start-up
// whatever order other static objects are built in.
TFeatureCopyServices& ServicesSlot() {
    static TFeatureCopyServices services;
    return services;
}

// Compares without regard to case, as SQLite does with column and table names: "label" and "Label"
// are the same column.
bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

// The result is used as a cursor index or, with an offset added, as a parameter number, so callers
// must test for -1 before they add the offset.
int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return int(i);
    return -1;
}

// Quotes the names and joins them with commas; with the prefix "A." the names X and Y give A.X,
// A.Y, each name quoted. An empty list gives an empty string, so a caller that puts a comma before
// the list has to test for that case.
std::string QuotedList(const std::vector<std::string>& names, const std::string& prefix = std::string()) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + prefix + QuoteName(n);
    return list;
}

// The columns of "features" after FeatureId and FeatureClassId that the target has too, in the
// source's order.
std::vector<std::string> FeatureColumns(TSQLConnection& source, TSQLConnection& target, bool withRevision) {
    const std::vector<std::string> from = StoredColumns(source, "features");
    const std::vector<std::string> to = StoredColumns(target, "features");
    std::vector<std::string> list;
    // Starts at 2 because FeatureId and FeatureClassId are taken to be the first two columns of
    // the table; the copies bind those two themselves. RevisionId is left out where the caller
    // does not want it carried over.
    for (size_t i = 2; i < from.size(); ++i)
        if (Has(to, from[i]) && (withRevision || !SameText(from[i], "RevisionId"))) list.push_back(from[i]);
    return list;
}

// The columns after the key of an attribute table; a column the target lacks is added to it
// (with AddColumns) or left out.
std::vector<std::string> AttributeColumns(TSQLConnection& source, const std::string& sourceTable,
                                          TSQLConnection& target, const std::string& targetTable, bool addColumns) {
    std::vector<std::string> list;
    // A class may have no attribute table; its empty name yields no columns rather than a query on
    // a nameless table.
    if (sourceTable.empty() || targetTable.empty()) return list;
    std::vector<std::pair<std::string, std::string>> from;
    {
        // The declared types are needed as well as the names, for columns that may have to be
        // added. The cursor lives in its own block, so it is closed before AddColumn alters a
        // table, possibly in the same database.
        auto cursor = source.GetCursor("SELECT name, type FROM pragma_table_info(?)", {sourceTable});
        while (cursor->Fetch()) from.emplace_back(cursor->GetText(0), cursor->GetText(1));
    }
    const std::vector<std::string> to = StoredColumns(target, targetTable);
    // Starts at 1 because the first column is the key, FeatureId, which the callers write
    // themselves.
    for (size_t i = 1; i < from.size(); ++i) {
        if (!Has(to, from[i].first)) {
            if (!addColumns) continue;
            target.AddColumn(targetTable, from[i].first, SafeDeclaredType(from[i].second));
        }
        list.push_back(from[i].first);
    }
    return list;
}

// The id a feature gets in the target.
int64_t NewFeatureId(TTarvikSQLite& source, TTarvikSQLite& target, int64_t id) {
    // With a MaxServerId of 1000, id 42017 leaves 17 and is kept in another database, while 42000
    // leaves 0 and is replaced. Within one database the old id is still in use, so a new one is
    // drawn. The test for 0 also keeps the remainder from dividing by zero.
    if (&source != &target && source.MaxServerId != 0 && id % source.MaxServerId != 0) return id;
    return target.GetUniqueId();
}

// The values that change when a geometry is converted or written in another encoding.
struct TEncodedGeometry {
    // Length and Area start as NULL, which is how a feature without a length or an area is stored.
    std::vector<uint8_t> Blob;
    double Easting = 0, Northing = 0, Altitude = 0;
    TDBVariant Length = TDBNull{}, Area = TDBNull{};
};

// Reads the geometry of a row (columns by index in the cursor; -1 for a missing one).
bool ReadRowGeometry(TDataCursor& row, const std::vector<std::string>& columns, int offset, TWKBFeature& feature) {
    // Turns a column name into its place in the cursor. The offset is the number of fields
    // selected before the list: with FeatureId in front, it is 1, and the first listed column is
    // field 1. A missing column stays -1 and does not become a wrong field.
    auto at = [&](const char* name) {
        const int i = IndexOf(columns, name);
        return i < 0 ? -1 : i + offset;
    };
    return ReadFeatureGeometry(row, at("Easting"), at("Northing"), at("Altitude"), at("Measure"), at("Label"),
                               at("Orientation"), at("Geometry"), feature);
}

TEncodedGeometry Encode(TWKBFeature& feature, TTarvikSQLite& target) {
    TEncodedGeometry g;
    // Rounds the tag on the feature itself, before it is written out, so the blob is made from the
    // same values as the three columns. The caller's feature stays changed, and CopyTo later
    // indexes it in that state.
    feature.TagX = RoundToStep(feature.TagX, target.TwoDAcc);
    feature.TagY = RoundToStep(feature.TagY, target.TwoDAcc);
    feature.TagZ = RoundToStep(feature.TagZ, target.AltAcc);
    g.Easting = feature.TagX;
    g.Northing = feature.TagY;
    g.Altitude = feature.TagZ;
    // The other format depends on the target's TwoDScale, which is why a differing scale alone is
    // enough for the callers to encode again.
    if (target.GeometryFormat == gfWKB)
        feature.SaveToBytes(g.Blob);
    else
        feature.SaveToDEncOrWKB(g.Blob, target.TwoDScale);
    // Metrics go to steps of 0.01, so 12.3456 is stored as 12.35; a result of 0 is stored as NULL.
    g.Length = feature.CalcLength > 0 ? TDBVariant(RoundToStep(feature.CalcLength, 0.01)) : TDBVariant(TDBNull{});
    g.Area = feature.CalcArea > 0 ? TDBVariant(RoundToStep(feature.CalcArea, 0.01)) : TDBVariant(TDBNull{});
    return g;
}

void Reproject(TWKBFeature& feature, TObject* fromProj, TObject* toProj) {
    const auto& reproject = ServicesSlot().Reproject;
    // Conversion is an installed service. Without one the copy ends here, inside its transaction,
    // rather than storing coordinates of the wrong system.
    TARVIK_ASSERT(reproject, Module, "Features cannot be converted between coordinate systems");
    reproject(feature, fromProj, toProj);
}

// Binds the converted values over the row's own (parameter = column index + offset); Length
// and Area only with KeepMetrics false.
void BindEncoded(TSQLCursor& command, const std::vector<std::string>& columns, int offset, const TEncodedGeometry& g,
                 bool keepMetrics) {
    // Must run after the row's own values have been bound, because it replaces some of them. With
    // an offset of 2, parameters 0 and 1 hold the ids and the first listed column is parameter 2.
    // Columns absent from the list are passed over.
    auto param = [&](const char* name) {
        const int i = IndexOf(columns, name);
        return i < 0 ? -1 : i + offset;
    };
    if (int p = param("Geometry"); p >= 0) command.SetBytes(p, g.Blob.data(), int32_t(g.Blob.size()), true, false);
    if (int p = param("Easting"); p >= 0) command.SetFloat(p, g.Easting);
    if (int p = param("Northing"); p >= 0) command.SetFloat(p, g.Northing);
    if (int p = param("Altitude"); p >= 0) command.SetFloat(p, g.Altitude);
    // The Length and Area bound earlier from the source row stay in place.
    if (keepMetrics) return;
    if (int p = param("Length"); p >= 0) command.SetVariant(p, g.Length);
    if (int p = param("Area"); p >= 0) command.SetVariant(p, g.Area);
}

// An image path taken from a label: relative and inside its folder, else empty.
std::string SafeImagePath(const std::string& label) {
    namespace fs = std::filesystem;
    // Backslashes are turned into slashes first; otherwise "..\x.tif" would count as a single name
    // on systems where the backslash is no separator, and the check of the parts below would miss
    // it.
    std::string text = label;
    std::replace(text.begin(), text.end(), '\\', '/');
    const fs::path path(text);
    if (text.empty() || path.is_absolute() || path.has_root_name() || (!text.empty() && text[0] == '/')) return {};
    // Looks at whole path parts: "a/../b.tif" is refused even though it would end inside the
    // folder, while "a..b.tif" passes.
    for (const fs::path& part : path)
        if (part == "..") return {};
    return text;
}

// Thrown inside a copy's transaction when the user refuses to overwrite an image: the copy is
// rolled back and ends without a message.
struct TCopyAbandoned {};

// The attribute tables of a class and its ancestors below the root, nearest first.
std::vector<std::string> AncestorTables(TSQLClass* c) {
    // Starts at the parent, so the class's own table is not in the list. For Root > A > B > C,
    // class C gives the tables of B and A in that order. Empty names are kept, so that an index
    // still means a level.
    std::vector<std::string> tables;
    for (TSQLClass* p = c ? c->ParentClass : nullptr; p && !p->IsRoot(); p = p->ParentClass)
        tables.push_back(p->AttributeTable);
    return tables;
}

}  // namespace featurecopies

// Replaces the whole set, so a service left empty by the caller is gone afterwards. The copies
// test for this: a missing Reproject is an assertion, a missing WorldFileName just skips the world
// file.
void SetFeatureCopyServices(TFeatureCopyServices services) {
    NoteInstalled(__func__);
    featurecopies::ServicesSlot() = std::move(services);
}
const TFeatureCopyServices& FeatureCopyServices() { return featurecopies::ServicesSlot(); }

// ---- one feature ----

int64_t TFeatureClass::CopyFeature(int64_t featureId, TFeatureClass* toClass, TObject* fromProj, TObject* toProj) {
    // Both answers start as "ask" and last for this one call. A caller that copies many features
    // uses the other overload, which takes them by reference, and so can keep them from one
    // feature to the next.
    files::TUserAction copyImages = files::uaAsk, overwriteImages = files::uaAsk;
    return CopyFeature(featureId, toClass, copyImages, overwriteImages, fromProj, toProj);
}

int64_t TFeatureClass::CopyFeature(int64_t featureId, TFeatureClass* toClass, files::TUserAction& copyImages,
                                   files::TUserAction& overwriteImages, TObject* fromProj, TObject* toProj) {
    using namespace featurecopies;
    TARVIK_ASSERT(toClass, Module, nullptr);
    // A cancel given earlier ends the call before any database is touched; 0 tells the caller that
    // nothing was copied.
    if (copyImages == files::uaCancel) return 0;
    TTarvikSQLite& source = *Database();
    TTarvikSQLite& target = *toClass->Database();
    const std::vector<std::string> columns = FeatureColumns(source, target, true);
    int64_t newId = 0;
    try {
        // The row and its attributes go in together: a failure of either leaves neither.
        RunInTransaction(target, [&] {
            RunInTransaction(target, [&] {
                auto row = source.GetCursor("SELECT " + QuotedList(columns) +
                                            R"( FROM "features" WHERE FeatureId=? AND Deleted IS NULL)",
                                            {featureId});
                // Leaves the inner function with newId still 0, so the attribute step is skipped
                // and the call returns 0 for a feature that is absent or deleted.
                if (!row->Fetch()) return;
                auto insert = target.GetCommand(R"(INSERT INTO "features" ()" + QuotedList(columns) +
                                                ", FeatureId, FeatureClassId) VALUES (" + Marks(columns.size() + 2) + ")");
                // Binds the whole row as it is; the revision and, where needed, the geometry
                // values are bound again below, and the later binding counts.
                for (size_t i = 0; i < columns.size(); ++i) insert->SetValue(int(i), row->GetValue(int(i)), true);
                // The id comes before the revision, since the change is recorded under the id the
                // feature has in the target.
                newId = NewFeatureId(source, target, featureId);
                const int64_t revision = target.RecordFeatureChange(newId);
                if (const int r = IndexOf(columns, "RevisionId"); r >= 0) insert->SetInt64(r, revision);
                insert->SetInt64(int(columns.size()), newId);
                insert->SetInteger(int(columns.size()) + 1, toClass->ClassId);
                const int geometry = IndexOf(columns, "Geometry");
                // The projections are compared as pointers, so two null pointers mean no
                // conversion, and two separate objects describing the same system still convert.
                const bool convert = fromProj != toProj;
                // Within one database format and scale are the same by definition, so the blob can
                // be taken over byte for byte.
                const bool reencode = &source != &target &&
                                      (source.GeometryFormat != target.GeometryFormat || source.TwoDScale != target.TwoDScale);
                if (geometry >= 0 && !row->IsNull(geometry) && (convert || reencode)) {
                    TWKBFeature feature;
                    // When the geometry cannot be read, the blob and tag bound from the row go in
                    // unchanged.
                    if (ReadRowGeometry(*row, columns, 0, feature)) {
                        if (convert) Reproject(feature, fromProj, toProj);
                        // Only a conversion changes the metrics; a new encoding keeps the row's own.
                        BindEncoded(*insert, columns, 0, Encode(feature, target), !convert);
                    }
                }
                insert->Execute();
                target.LogUpdate("features", newId, insert.get());

                const int label = IndexOf(columns, "Label");
                const TFeatureTypes5 raster{TFeatureType5::ft5Raster};
                // Images are copied just for a class whose layer allows rasters and nothing else;
                // there the label is the path of the image below the project folder.
                if (copyImages != files::uaNo && Layer().AllowedTypes() == raster && label >= 0 && !row->IsNull(label)) {
                    const std::string text = row->GetText(label);
                    const std::string image = SafeImagePath(text);
                    if (image.empty()) {
                        BusyHandler().Warn("The image \"" + text + "\" lies outside the project folder and was not copied");
                        // Leaves the inner function without an exception, so the feature row stays
                        // and its attributes still follow; just the image is left behind.
                        return;
                    }
                    namespace fs = std::filesystem;
                    const fs::path from = fs::path(source.LocalPath) / image, to = fs::path(target.LocalPath) / image;
                    // Both projects share the folder, as they do for a copy within one database,
                    // so the file is already in place.
                    if (from == to) return;
                    // With the error code, a folder that cannot be made does not throw here; the
                    // file copy that follows meets the problem.
                    std::error_code ec;
                    fs::create_directories(to.parent_path(), ec);
                    // The feature row is already inserted at this point. The exception passes
                    // through both transactions, which undoes the row, and is caught outside them.
                    if (!files::CopyFileAsk(from.string(), to.string(), overwriteImages)) throw TCopyAbandoned();
                    if (const auto& worldFile = ServicesSlot().WorldFileName) {
                        const std::string world = worldFile(from.string());
                        if (!world.empty()) {
                            // The world file is named after the target image but keeps its own
                            // extension: for a.tif with a.tfw beside it, the target gets a.tfw
                            // next to its a.tif.
                            const fs::path worldTo = fs::path(to).replace_extension(fs::path(world).extension());
                            // The result is not looked at, so refusing to overwrite the world file
                            // does not abandon the copy as refusing the image does.
                            files::CopyFileAsk(world, worldTo.string(), overwriteImages);
                        }
                    }
                }
            });
            // Runs outside the inner transaction but inside the outer one, so a failure here takes
            // the feature row back out. Missing attribute columns are added to the target.
            if (newId != 0) CopyAttributes(featureId, newId, toClass, true, false);
        });
    } catch (const TCopyAbandoned&) {
        return 0;
    }
    if (newId == 0) return 0;
    // Set after the transaction has ended, so a copy that was rolled back does not ask for a
    // synchronisation.
    target.NeedsRSync = true;
    return newId;
}

// Writes one row per pair of tables and, for a move, deletes the source rows. The two classes' own
// tables form a pair, and ancestors are paired by their distance from the class.
void TFeatureClass::CopyAttributes(int64_t fromId, int64_t toId, TFeatureClass* toClass, bool addColumns, bool move) {
    using namespace featurecopies;
    TTarvikSQLite& source = *Database();
    TTarvikSQLite& target = *toClass->Database();
    const bool oneDb = &source == &target;
    // Pairs of (source table, target table) to write, and source tables to clear in a move.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> orphaned;
    const std::vector<std::string> fromUp = AncestorTables(this), toUp = AncestorTables(toClass);
    pairs.emplace_back(AttributeTable, toClass->AttributeTable);
    // A copy has a new id and needs a row at every level; a moved feature keeps its id, so a
    // level the target shares (one database, same table) keeps its row where it is.
    const bool keepShared = move && oneDb;
    // In a move from ancestors {P, G} to {Q, G}, P is paired with Q and G is left alone. From {P,
    // G} to {G}, P has no partner, since G is a shared level, so its row is deleted as orphaned.
    for (size_t level = 0; level < fromUp.size(); ++level) {
        if (keepShared && Has(toUp, fromUp[level])) continue;
        if (level < toUp.size() && !(keepShared && Has(fromUp, toUp[level])))
            pairs.emplace_back(fromUp[level], toUp[level]);
        else if (move)
            orphaned.push_back(fromUp[level]);
    }
    // The transaction is on the target, while the deletes of a move run on the source; MoveFeature
    // asks for a move within one database only, where the two are the same.
    RunInTransaction(target, [&] {
        for (const auto& [fromTable, toTable] : pairs) {
            // Skips levels without a table, and a row that would be copied onto itself. For a
            // move, that second case must also skip the delete below, or the feature would lose
            // its row.
            if (fromTable.empty() || toTable.empty() || (oneDb && SameText(fromTable, toTable) && fromId == toId))
                continue;
            const std::vector<std::string> columns = AttributeColumns(source, fromTable, target, toTable, addColumns);
            // The leading 0 keeps the SELECT valid when there are no columns to copy, and it
            // shifts them to start at 1, so cursor field i+1 matches insert parameter i+1 behind
            // the FeatureId. A row that has nothing but its key is thus still copied.
            auto row = source.GetCursor("SELECT 0" + (columns.empty() ? std::string() : ", " + QuotedList(columns)) +
                                            " FROM " + QuoteName(fromTable) + " WHERE FeatureId=?",
                                        {fromId});
            if (row->Fetch()) {
                auto insert = target.GetCommand("INSERT INTO " + QuoteName(toTable) + " (FeatureId" +
                                                (columns.empty() ? std::string() : ", " + QuotedList(columns)) +
                                                ") VALUES (" + Marks(columns.size() + 1) + ")");
                insert->SetInt64(0, toId);
                for (size_t i = 0; i < columns.size(); ++i) insert->SetValue(int(i) + 1, row->GetValue(int(i) + 1), true);
                insert->Execute();
                target.LogUpdate(toTable, toId, insert.get());
            }
            // Closes the cursor on the source table before rows are deleted from that same table.
            row.reset();
            if (move)
                source.ExecuteLogged("DELETE FROM " + QuoteName(fromTable) + " WHERE FeatureId=?", {fromId}, fromTable,
                                     fromId);
        }
        // These levels exist just in the source class, so their rows have no place to go and are
        // deleted under the moved feature's id.
        for (const std::string& table : orphaned)
            if (!table.empty())
                source.ExecuteLogged("DELETE FROM " + QuoteName(table) + " WHERE FeatureId=?", {fromId}, table, fromId);
        // Links hold the ids of photographs and documents, which mean something in their own
        // database alone, so a copy into another database gets none. A move keeps the feature's
        // id, and its links go on fitting.
        if (oneDb && !move) {
            source.ExecuteLogged("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) SELECT " +
                                     IntToStr(toId) +
                                     ", ComponentId, ActionId, PhotoId FROM photographs_link WHERE FeatureId=?",
                                 {fromId}, "photographs_link", toId);
            source.ExecuteLogged("INSERT INTO documents_link (FeatureId, ComponentId, ActionId, DocumentId) SELECT " +
                                     IntToStr(toId) +
                                     ", ComponentId, ActionId, DocumentId FROM documents_link WHERE FeatureId=?",
                                 {fromId}, "documents_link", toId);
        }
    });
}

void TFeatureClass::MoveFeature(int64_t featureId, TFeatureClass* toClass) {
    using namespace featurecopies;
    TTarvikSQLite& db = *Database();
    // A move changes the class in the existing row and keeps the id, which is possible just within
    // one database.
    TARVIK_ASSERT(toClass && toClass->Database() == &db, Module, "Cannot move between different databases");
    RunInTransaction(db, [&] {
        // The revision is drawn inside the transaction, so it is undone along with the move.
        const int64_t revision = db.RecordFeatureChange(featureId);
        db.ExecuteLogged("UPDATE features SET FeatureClassId=?, RevisionId=? WHERE FeatureId=?",
                         {toClass->ClassId, revision, featureId}, "features", featureId);
        CopyAttributes(featureId, featureId, toClass, true, true);
    });
    // The layer is changed after the transaction has ended; had the move failed, the exception
    // would have left the feature in its old layer, matching its row.
    Layer().DeleteFeature(featureId);
    db.NeedsRSync = true;
}

// ---- whole classes ----

void TFeatureClass::CopyTo(TFeatureClass* toClass, TObject* fromProj, TObject* toProj) {
    using namespace featurecopies;
    TARVIK_ASSERT(toClass, Module, nullptr);
    TTarvikSQLite& source = *Database();
    TTarvikSQLite& target = *toClass->Database();
    // RevisionId is left out here, unlike in the copy of a single feature, which draws a revision
    // for its row.
    const std::vector<std::string> columns = FeatureColumns(source, target, false);
    // Checks up front that both databases have the columns the conversion needs. The index of
    // Geometry computed below relies on this, since a -1 would turn into 0 and point at FeatureId.
    for (const char* name : {"Geometry", "Easting", "Northing", "Altitude", "Length", "Area", "Label"})
        if (!Has(columns, name)) AssertionFailed(Module, ("Column " + std::string(name) + " not found").c_str());
    TLayer& toLayer = toClass->Layer();
    toLayer.RTreeFile->Start();
    // The temporary table belongs to the connection and can be left over from an earlier copy, so
    // it is dropped before it is made again.
    source.Execute("DROP TABLE IF EXISTS temp_copyselection");
    // Maps each source id to the id its copy got. CopyAttributes for whole classes joins with it,
    // and the primary key serves that join.
    source.Execute("CREATE TEMPORARY TABLE temp_copyselection (FeatureId INTEGER PRIMARY KEY, NewFeatureId INTEGER)");
    auto selection = source.GetCommand("INSERT INTO temp_copyselection (FeatureId, NewFeatureId) VALUES (?, ?)");
    // Here a target projection alone asks for conversion, whatever fromProj is; a null toProj
    // leaves the coordinates as they are.
    const bool reencode = source.GeometryFormat != target.GeometryFormat || source.TwoDScale != target.TwoDScale ||
                          toProj != nullptr;
    // One is added because the cursor below selects FeatureId in front of the listed columns.
    const int geometry = IndexOf(columns, "Geometry") + 1;
    // When both classes lie in one database, Start, Commit and Rollback are each called twice on
    // it, so the calls have to stay paired.
    target.Start(true);
    source.Start(true);
    // Covers any exception up to Dismiss. The prepared statement is released first, so that it is
    // not open when its database rolls back.
    TScopeGuard rollback([&] {
        selection.reset();
        source.Rollback();
        target.Rollback();
    });
    {
        // The block closes the cursor and the insert before the attributes are copied and the
        // transactions end.
        auto rows = source.GetCursor("SELECT FeatureId, " + QuotedList(columns) +
                                     R"( FROM "features" WHERE FeatureClassId=? AND Deleted IS NULL)",
                                     {ClassId});
        auto insert = target.GetCommand(R"(INSERT INTO "features" (FeatureId, FeatureClassId, )" + QuotedList(columns) +
                                        ") VALUES (" + Marks(columns.size() + 2) + ")");
        while (rows->Fetch()) {
            const int64_t oldId = rows->GetInt64(0);
            const int64_t newId = NewFeatureId(source, target, oldId);
            insert->SetInt64(0, newId);
            insert->SetInteger(1, toClass->ClassId);
            // Source field i+1 goes to parameter i+2: the row has one field in front of the list,
            // and the insert has two, the new id and the class.
            for (size_t i = 0; i < columns.size(); ++i) insert->SetValue(int(i) + 2, rows->GetValue(int(i) + 1), true);
            TWKBFeature feature;
            // The geometry is read even when the blob is taken over unchanged, because the layer's
            // index below needs the feature.
            const bool hasGeometry = !rows->IsNull(geometry) && ReadRowGeometry(*rows, columns, 1, feature);
            if (hasGeometry) {
                // The index entry must carry the id of the copy, not the one of the source
                // feature.
                feature.FeatureId = newId;
                if (reencode) {
                    if (toProj) Reproject(feature, fromProj, toProj);
                    BindEncoded(*insert, columns, 2, Encode(feature, target), toProj == nullptr);
                }
            }
            insert->Execute();
            // Noted after the insert has succeeded, one line for each copied feature, with or
            // without geometry, so that its attributes are found later.
            selection->SetInt64(0, oldId);
            selection->SetInt64(1, newId);
            selection->Execute();
            // A feature without coordinates has no place in a spatial index; it is in the table
            // all the same.
            if (hasGeometry && feature.CoordinateCount > 0) {
                toLayer.InsertFeature(feature, false);
                ++target.IndexedFeatureCount;
            }
        }
    }
    // Needs the finished map of old to new ids, so it comes after the loop and inside both
    // transactions.
    CopyAttributes(toClass);
    // Releases the statement on the temporary table before the source commits.
    selection.reset();
    rollback.Dismiss();
    source.Commit();
    target.Commit();
}

// Expects temp_copyselection to be filled on the source connection, as CopyTo does. It goes up
// while the parents of both classes use a table of the same name and writes the topmost of those
// levels first.
void TFeatureClass::CopyAttributes(TFeatureClass* toClass) {
    using namespace featurecopies;
    TTarvikSQLite& source = *Database();
    TTarvikSQLite& target = *toClass->Database();
    RunInTransaction(target, [&] {
        auto* fromParent = static_cast<TFeatureClass*>(ParentClass);
        auto* toParent = static_cast<TFeatureClass*>(toClass->ParentClass);
        // A parent shared within one database already holds the rows' parent-level rows under
        // the old ids only; the copies get their own.
        if (fromParent && toParent && !fromParent->IsRoot() && !toParent->IsRoot() &&
            SameText(fromParent->AttributeTable, toParent->AttributeTable))
            fromParent->CopyAttributes(toParent);
        // Tested after the parents, so a class without a table of its own still gets the rows of
        // the levels above it.
        if (AttributeTable.empty() || toClass->AttributeTable.empty()) return;
        const std::vector<std::string> columns =
            AttributeColumns(source, AttributeTable, target, toClass->AttributeTable, true);
        // The join picks the attribute rows of the copied features and replaces the old id by the
        // new one. A feature without an attribute row drops out, and its copy has none either.
        auto rows = source.GetCursor("SELECT T.NewFeatureId" +
                                     (columns.empty() ? std::string() : ", " + QuotedList(columns, "A.")) + " FROM " +
                                     QuoteName(AttributeTable) +
                                     " A INNER JOIN temp_copyselection T ON A.FeatureId=T.FeatureId");
        auto insert = target.GetCommand("INSERT INTO " + QuoteName(toClass->AttributeTable) + " (FeatureId" +
                                        (columns.empty() ? std::string() : ", " + QuotedList(columns)) + ") VALUES (" +
                                        Marks(columns.size() + 1) + ")");
        while (rows->Fetch()) {
            // The row is bound as a whole from parameter 0, so the SELECT and the INSERT must list
            // the new id and then the columns in the same order.
            insert->SetRow(*rows, true, 0);
            insert->Execute();
        }
    });
}

void TFeatureClass::MoveTo(TFeatureClass* toClass) {
    using namespace featurecopies;
    TTarvikSQLite& db = *Database();
    TARVIK_ASSERT(toClass && toClass->Database() == &db, Module, "Cannot move between different databases");
    // Without this, moving a class onto itself would empty its layer and rebuild the index for
    // nothing.
    if (toClass == this) return;
    RunInTransaction(db, [&] {
        // The attribute rows go first: they are found by the features' class.
        MoveAttributes(toClass);
        // There is no test of Deleted here, so deleted features change class together with the
        // live ones and none stays behind in the old class.
        db.Execute(R"(UPDATE "features" SET "FeatureClassId"=? WHERE "FeatureClassId"=?)", {toClass->ClassId, ClassId});
    });
    // The source layer has nothing left to hold. Both layers are brought up to date after the
    // transaction, when the rows have their final class.
    Layer().Empty();
    toClass->RegenIndex(false);
}

void TFeatureClass::MoveAttributes(TFeatureClass* toClass) {
    using namespace featurecopies;
    TTarvikSQLite& db = *Database();
    TARVIK_ASSERT(toClass && toClass->Database() == &db, Module, "Cannot move between different databases");
    if (toClass == this) return;
    // Only the rows of this class's own features move (a subclass's features stay, and so do
    // their rows); a level the two classes share keeps its rows, a level only the source has
    // loses them.
    const std::string moved = " WHERE FeatureId IN (SELECT FeatureId FROM features WHERE FeatureClassId=" +
                              IntToStr(ClassId) + ")";
    std::vector<std::pair<std::string, std::string>> pairs{{AttributeTable, toClass->AttributeTable}};
    std::vector<std::string> dropped;
    const std::vector<std::string> fromUp = AncestorTables(this), toUp = AncestorTables(toClass);
    // As for a single feature, levels are paired by distance and shared tables are passed over:
    // from {P, G} to {Q, G}, P goes to Q and G stays; from {P, G} to {G}, the rows in P are
    // dropped.
    for (size_t level = 0; level < fromUp.size(); ++level) {
        if (Has(toUp, fromUp[level])) continue;
        if (level < toUp.size() && !Has(fromUp, toUp[level]))
            pairs.emplace_back(fromUp[level], toUp[level]);
        else
            dropped.push_back(fromUp[level]);
    }
    RunInTransaction(db, [&] {
        for (const auto& [fromTable, toTable] : pairs) {
            // Two classes on the same table need no work, since the rows are keyed by feature id;
            // the delete below would otherwise remove them.
            if (fromTable.empty() || toTable.empty() || SameText(fromTable, toTable)) continue;
            const std::vector<std::string> columns = AttributeColumns(db, fromTable, db, toTable, true);
            const std::string list = columns.empty() ? std::string() : ", " + QuotedList(columns);
            // One statement moves the rows of a level. The same column list is used on both sides,
            // so the values meet their columns by name even when the tables order them
            // differently.
            db.Execute("INSERT INTO " + QuoteName(toTable) + " (FeatureId" + list + ") SELECT FeatureId" + list +
                       " FROM " + QuoteName(fromTable) + moved);
            // Uses the same condition as the INSERT and so removes exactly the rows just copied.
            // It still finds them because the features keep their old class until MoveTo changes
            // it.
            db.Execute("DELETE FROM " + QuoteName(fromTable) + moved);
        }
        for (const std::string& table : dropped)
            if (!table.empty()) db.Execute("DELETE FROM " + QuoteName(table) + moved);
    });
}

// ---- merging ----

void TFeatureClass::MergeTo(TFeatureClass* toClass, const std::string& matchField, bool addNew, bool forceOrigId,
                            bool mergeAttribs, bool addAttrCols, bool deleteUnmatched, TObject* fromProj,
                            TObject* toProj) {
    using namespace featurecopies;
    TARVIK_ASSERT(toClass, Module, nullptr);
    TTarvikSQLite& source = *Database();
    TTarvikSQLite& target = *toClass->Database();
    const std::string& fromTable = AttributeTable;
    const std::string& toTable = toClass->AttributeTable;
    const std::vector<std::string> featureCols = StoredColumns(source, "features");
    // A column of "features" is preferred when the attribute table has one of the same name. An
    // empty match field counts as a feature match that finds nothing, so with addNew each source
    // feature is added.
    const bool featureMatch = matchField.empty() || Has(featureCols, matchField);
    const bool matchOnId = SameText(matchField, "FeatureId");

    // An attribute match identifies features by their attribute rows, so it needs a table whose
    // rows belong to this class alone, with one for each live feature. Both sides are tested
    // before a transaction starts.
    if (!featureMatch) {
        const auto check = [](TTarvikSQLite& db, int32_t classId, const std::string& table, const char* which) {
            int64_t n = 0;
            // Counts live features of the class without an attribute row; the outer join leaves
            // B.FeatureId NULL for them.
            db.SelectInt64(R"(SELECT Count(*) FROM "features" A LEFT JOIN )" + QuoteName(table) +
                               " B USING (FeatureId) WHERE A.FeatureClassId=? AND A.Deleted IS NULL AND B.FeatureId IS NULL",
                           n, {classId});
            if (n > 0)
                throw ESQLException(std::string("Cannot match on attribute field - not all ") + which +
                                    " features have attribute rows");
            // Rows of features that are gone or belong to another class would match too.
            db.SelectInt64("SELECT Count(*) FROM " + QuoteName(table) +
                               R"( A LEFT JOIN "features" B USING (FeatureId) WHERE B.FeatureId IS NULL OR B.FeatureClassId<>?)",
                           n, {classId});
            if (n > 0)
                throw ESQLException(std::string("Cannot match on attribute field - more attribute rows than ") + which +
                                    " features");
        };
        check(target, toClass->ClassId, toTable, "target");
        check(source, ClassId, fromTable, "source");
    }

    // Columns added to the target's attribute table go with the merge when it fails.
    target.Start(true);
    source.Start(true);
    // Owns the prepared statements of the merge. It is declared before the guard that clears it,
    // so it still exists when the guard runs.
    std::vector<std::unique_ptr<TSQLCursor>> statements;
    // The cursors of the loops are declared later and are gone by the time this runs; the kept
    // statements are released here, so that none is open during the rollbacks.
    TScopeGuard rollback([&] {
        statements.clear();
        source.Rollback();
        target.Rollback();
    });
    const std::vector<std::string> columns = FeatureColumns(source, target, true);
    // The match column is left out because its value is equal in both rows already. From Easting,
    // Label and Altitude matched on Label, the update sets Easting and Altitude, and the id
    // follows as parameter 2.
    std::vector<std::string> updated;
    for (const std::string& c : columns)
        if (!SameText(c, matchField)) updated.push_back(c);
    std::string updateList;
    for (const std::string& c : updated) updateList += (updateList.empty() ? "" : ", ") + QuoteName(c) + "=?";

    // An attribute match reads the attribute rows even without MergeAttribs (the match value
    // lives there); it then writes only the match column of the rows it adds.
    std::vector<std::string> attrCols;
    if (mergeAttribs || !featureMatch)
        attrCols = AttributeColumns(source, fromTable, target, toTable, mergeAttribs && addAttrCols);
    // attrCols holds columns the target has too, so this also catches a match column that exists
    // in the source table alone.
    if (!featureMatch && !Has(attrCols, matchField))
        throw ESQLException("Cannot match on attribute field - " + matchField + " is not a column of " + toTable);
    std::vector<std::string> attrUpdated, attrInserted;
    // With Code and Name matched on Code, merging attributes updates Name and inserts both.
    // Without merging, nothing is updated and an added row gets just its Code, which a later merge
    // can match on.
    for (const std::string& c : attrCols) {
        if (mergeAttribs && !SameText(c, matchField)) attrUpdated.push_back(c);
        if (mergeAttribs || SameText(c, matchField)) attrInserted.push_back(c);
    }
    std::string attrUpdateList;
    for (const std::string& c : attrUpdated) attrUpdateList += (attrUpdateList.empty() ? "" : ", ") + QuoteName(c) + "=?";

    TBusyHandler& busy = BusyHandler();
    busy.Start("Merging features...", mtInfo, true);
    // Declared after the rollback guard, so on an exception the busy display is stopped first and
    // the databases are rolled back after it.
    TScopeGuard stop([&busy] { busy.Stop(true); });
    int replaced = 0, added = 0, deleted = 0;
    const bool convert = fromProj != toProj;
    const bool reencode =
        &source != &target && (source.GeometryFormat != target.GeometryFormat || source.TwoDScale != target.TwoDScale);

    // Hands ownership to the vector and returns a plain pointer. The pointer stays good while the
    // vector grows, since just the owning pointers move, and it ends with statements.clear().
    const auto keep = [&](std::unique_ptr<TSQLCursor> c) {
        statements.push_back(std::move(c));
        return statements.back().get();
    };
    // Marks the live features with 2 for the time of the merge. A matched feature takes the
    // Deleted value of its source row, which is NULL for a live one, so the mark remains on those
    // that found no partner.
    if (deleteUnmatched)
        target.Execute("UPDATE features SET Deleted=2 WHERE FeatureClassId=? AND Deleted IS NULL", {toClass->ClassId});
    TSQLCursor* insertFeature = addNew ? keep(target.GetCommand(R"(INSERT INTO "features" (FeatureId, FeatureClassId, )" +
                                                                QuotedList(columns) + ") VALUES (" +
                                                                Marks(columns.size() + 2) + ")"))
                                       : nullptr;
    TSQLCursor* insertAttr = addNew && !attrInserted.empty() && !toTable.empty()
                                 ? keep(target.GetCommand("INSERT INTO " + QuoteName(toTable) + " (FeatureId, " +
                                                          QuotedList(attrInserted) + ") VALUES (" +
                                                          Marks(attrInserted.size() + 1) + ")"))
                                 : nullptr;
    TSQLCursor* updateFeature =
        keep(target.GetCommand(R"(UPDATE "features" SET )" + updateList + R"( WHERE "FeatureId"=?)"));
    // Null when there is nothing to set, as an UPDATE with an empty SET list would not be valid
    // SQL.
    TSQLCursor* updateAttr = attrUpdated.empty() || toTable.empty()
                                 ? nullptr
                                 : keep(target.GetCommand("UPDATE " + QuoteName(toTable) + " SET " + attrUpdateList +
                                                          R"( WHERE "FeatureId"=?)"));

    // Binds a feature row (its columns from Offset in Row) into Command from parameter First,
    // converted when the projects' systems differ; the update list leaves out the match column.
    const auto bindFeature = [&](TSQLCursor& command, int first, TDataCursor& row, int offset,
                                 const std::vector<std::string>& list) {
        // The parameter follows the position in the given list, the value the position in the row.
        // If the update leaves out column 1, parameter 1 gets column 2, which is why the place is
        // looked up by name.
        for (size_t i = 0; i < list.size(); ++i) command.SetValue(first + int(i), row.GetValue(offset + IndexOf(columns, list[i])), true);
        const int geometry = IndexOf(columns, "Geometry");
        if ((convert || reencode) && geometry >= 0 && !row.IsNull(offset + geometry)) {
            TWKBFeature feature;
            if (ReadRowGeometry(row, columns, offset, feature)) {
                if (convert) Reproject(feature, fromProj, toProj);
                BindEncoded(command, list, first, Encode(feature, target), true);
            }
        }
    };
    const auto bindAttributes = [&](TSQLCursor& command, int first, TDataCursor& row, int offset,
                                    const std::vector<std::string>& list) {
        // As for features, the value is found by name in attrCols, since the update and insert
        // lists can be shorter than the row that was read.
        for (size_t i = 0; i < list.size(); ++i) command.SetValue(first + int(i), row.GetValue(offset + IndexOf(attrCols, list[i])), true);
    };
    // With forceOrigId the source's id is used whatever it is; otherwise the rules of NewFeatureId
    // apply.
    const auto newIdOf = [&](int64_t sourceId) { return forceOrigId ? sourceId : NewFeatureId(source, target, sourceId); };
    // Needs addNew, because insertFeature is null without it; both loops test that before they
    // call.
    const auto insertNew = [&](int64_t newId, TDataCursor& row, int offset) {
        insertFeature->SetInt64(0, newId);
        insertFeature->SetInteger(1, toClass->ClassId);
        bindFeature(*insertFeature, 2, row, offset, columns);
        insertFeature->Execute();
    };

    if (featureMatch) {
        const std::string attrList = QuotedList(attrCols);
        // Two ids come before the listed columns, hence the offset of 2 wherever this row is read.
        auto rows = source.GetCursor("SELECT FeatureId, FeatureClassId, " + QuotedList(columns) +
                                     R"( FROM "features" WHERE FeatureClassId=? AND Deleted IS NULL)",
                                     {ClassId});
        // Prepared once and run again for each feature with another id, so the loop does not have
        // to parse the statement each time.
        auto attrRow = attrCols.empty() || fromTable.empty()
                           ? nullptr
                           : source.GetCursor("SELECT " + attrList + " FROM " + QuoteName(fromTable) + " WHERE FeatureId=?");
        // A match on FeatureId needs no lookup, since the id is at hand; an empty match field has
        // nothing to look up.
        auto lookup = !matchField.empty() && !matchOnId
                          ? target.GetCursor(R"(SELECT FeatureId FROM "features" WHERE FeatureClassId=? AND )" +
                                              QuoteName(matchField) + "=?")
                          : nullptr;
        const int matchIndex = matchField.empty() ? -1 : IndexOf(columns, matchField);
        while (!busy.Aborted && rows->Fetch()) {
            const int64_t sourceId = rows->GetInt64(0);
            int64_t targetId = 0;
            if (matchOnId) {
                // Whether the target has this id is not known yet; the row count of the update
                // below tells.
                targetId = sourceId;
            } else if (lookup && matchIndex >= 0 && !rows->IsNull(matchIndex + 2)) {
                // The statement has to be reset before new values are bound and it can run again.
                lookup->Reset();
                lookup->SetInteger(0, toClass->ClassId);
                lookup->SetValue(1, rows->GetValue(matchIndex + 2), true);
                if (lookup->Fetch()) {
                    targetId = lookup->GetInt64(0);
                    // A second hit means the value does not identify one feature. The exception
                    // undoes the whole merge instead of updating an arbitrary one of them.
                    if (lookup->Fetch())
                        throw ESQLException("Multiple matches found in table features for " + rows->GetText(matchIndex + 2));
                }
                // Ends the read on "features" before the update below writes to that table.
                lookup->Reset();
            }
            bool hasAttr = false;
            if (attrRow) {
                attrRow->Reset();
                attrRow->SetInt64(0, sourceId);
                hasAttr = attrRow->Fetch();
            }
            bool updatedRow = false, updatedAttr = false;
            if (targetId > 0) {
                updateFeature->SetInt64(int(updated.size()), targetId);
                bindFeature(*updateFeature, 0, *rows, 2, updated);
                // A count of 0 is normal for a match on FeatureId when the target lacks the id;
                // the feature then counts as new.
                const int n = updateFeature->Execute();
                if (n > 0) {
                    TARVIK_ASSERT(n == 1, Module, nullptr);
                    updatedRow = true;
                    ++replaced;
                    if (hasAttr && updateAttr) {
                        updateAttr->SetInt64(int(attrUpdated.size()), targetId);
                        bindAttributes(*updateAttr, 0, *attrRow, 0, attrUpdated);
                        const int m = updateAttr->Execute();
                        TARVIK_ASSERT(m <= 1, Module, nullptr);
                        // The target feature may have no attribute row to update. updatedAttr then
                        // stays false, and with addNew the row is inserted below.
                        updatedAttr = m == 1;
                    }
                }
            }
            if (addNew && !updatedRow) {
                // Replaces targetId, so the attribute row inserted next goes to the id the feature
                // really got.
                targetId = newIdOf(sourceId);
                insertNew(targetId, *rows, 2);
                ++added;
            }
            // Serves two cases: a feature just added, and an updated one that had no attribute row
            // in the target.
            if (addNew && hasAttr && !updatedAttr && insertAttr && targetId > 0) {
                insertAttr->SetInt64(0, targetId);
                bindAttributes(*insertAttr, 1, *attrRow, 0, attrInserted);
                insertAttr->Execute();
            }
            if (attrRow) attrRow->Reset();
            busy.Chat("Updated %d & added %d features", {replaced, added}, mtTransient);
        }
    } else {
        // This branch is driven by the attribute rows, where the match value lives. The attribute
        // columns start at field 1, behind the id.
        auto rows = source.GetCursor("SELECT FeatureId, " + QuotedList(attrCols) + " FROM " + QuoteName(fromTable));
        // Only live features of the class take part; a deleted one is not brought back.
        auto feature = source.GetCursor("SELECT " + QuotedList(columns) +
                                         R"( FROM "features" WHERE FeatureId=? AND FeatureClassId=? AND Deleted IS NULL)");
        auto lookup = target.GetCursor("SELECT FeatureId FROM " + QuoteName(toTable) + " WHERE " +
                                        QuoteName(matchField) + "=?");
        const int matchIndex = IndexOf(attrCols, matchField) + 1;
        while (!busy.Aborted && rows->Fetch()) {
            const int64_t sourceId = rows->GetInt64(0);
            feature->Reset();
            feature->SetInt64(0, sourceId);
            feature->SetInteger(1, ClassId);
            // The checks above let through a deleted feature of the class that still has its
            // attribute row; such a row is passed over here.
            if (!feature->Fetch()) {
                feature->Reset();
                continue;
            }
            int64_t targetId = 0;
            // A NULL does not match anything, so the feature is treated as new.
            if (!rows->IsNull(matchIndex)) {
                lookup->Reset();
                lookup->SetValue(0, rows->GetValue(matchIndex), true);
                if (lookup->Fetch()) {
                    targetId = lookup->GetInt64(0);
                    // Here too a second hit ends the merge, as it would be unclear which feature
                    // to update.
                    if (lookup->Fetch())
                        throw ESQLException("Multiple matches found in table " + toTable + " for " +
                                            rows->GetText(matchIndex));
                }
                lookup->Reset();
            }
            if (targetId > 0) {
                updateFeature->SetInt64(int(updated.size()), targetId);
                bindFeature(*updateFeature, 0, *feature, 0, updated);
                const int n = updateFeature->Execute();
                if (n > 1)
                    throw ESQLException(
                        "Update match resulted in more than one feature being modified (match field is not unique)");
                if (n == 1) ++replaced;
                if (updateAttr) {
                    updateAttr->SetInt64(int(attrUpdated.size()), targetId);
                    bindAttributes(*updateAttr, 0, *rows, 1, attrUpdated);
                    // The target id was read from this very table, so the row must be there, and
                    // exactly one may change.
                    TARVIK_ASSERT(updateAttr->Execute() == 1, Module, nullptr);
                }
            } else if (addNew) {
                int64_t newId = newIdOf(sourceId);
                int32_t present = 0;
                // An id that is kept, by forceOrigId or because a device made it, can already
                // belong to a feature of the target, perhaps in another class. That one feature is
                // reported and left out, and the merge goes on.
                if (target.SelectInt("SELECT 1 FROM features WHERE FeatureId=?", present, {newId})) {
                    busy.Error("FeatureId %d already in target (skipped)", {newId});
                    // Zero marks the feature as skipped, so it is neither counted nor given an
                    // attribute row.
                    newId = 0;
                } else {
                    insertNew(newId, *feature, 0);
                }
                // The attribute row follows only a feature that was written.
                if (newId > 0) {
                    ++added;
                    if (insertAttr) {
                        insertAttr->SetInt64(0, newId);
                        bindAttributes(*insertAttr, 1, *rows, 1, attrInserted);
                        insertAttr->Execute();
                    }
                }
            }
            // Ends the read on the source's "features" table before the next round binds other
            // ids.
            feature->Reset();
            busy.Chat("Updated %d & added %d features", {replaced, added}, mtTransient);
        }
    }
    // Turns the remaining marks into real deletions, inside the same transaction, and keeps the
    // number of rows for the closing message.
    if (deleteUnmatched)
        deleted = target.Execute("UPDATE features SET Deleted=1 WHERE Deleted=2 AND FeatureClassId=?", {toClass->ClassId});
    // The prepared statements are released before the commits. The pointers to them, such as
    // updateFeature, must not be used from here on.
    statements.clear();
    rollback.Dismiss();
    source.Commit();
    target.Commit();
    // The merge wrote its rows by SQL without telling the layer, so the index is built anew once
    // the rows are committed.
    toClass->RegenIndex(false);
    if (replaced > 0) busy.Chat("Replaced %d features", {replaced}, mtFixed);
    if (added > 0) busy.Chat("Added %d features", {added}, mtFixed);
    if (deleted > 0) busy.Chat("Deleted %d features", {deleted}, mtFixed);
}

}  // namespace tarvik
