// Feature rows of the project database: saving a feature's geometry record as a row of
// "features" (fitting its kind to the class, rounding its tag point and metrics to the
// project's grids), reading it back, the soft delete, and the hard delete of a feature's
// dependants; the class's layer follows each change at once or through the revisions.
//
// What must stay true:
// - a recorded change stamps one featurechanges row whose id is the row's RevisionId;
// - the layer is touched only after the statement succeeded; a change that is not written to
//   the layer at once is found by the next synchronisation (it carries a revision) or marks
//   the index as needing one.
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/ProjectDbServices.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tarvik {

namespace featurerows_detail {

constexpr double JulianDayOfDelphiEpoch = 2415018.5;

const char* const InsertSQL =
    R"(INSERT INTO "features" (FeatureClassId, Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, RevisionId, Key1, Length, Area, FeatureId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
const char* const UpdateSQL =
    R"(UPDATE "features" SET FeatureClassId=?, Easting=?, Northing=?, Altitude=?, Measure=?, Label=?, Orientation=?, Geometry=?, Deleted=NULL, RevisionId=?, Key1=?, Length=?, Area=? WHERE FeatureId=?)";
const char* const ChangesSQL =
    R"(INSERT INTO "featurechanges" (Timestamp, FeatureId, UserId, DeviceId) VALUES (?, ?, ?, ?))";

// The kinds of the class decide the kind a feature is stored as.
void FitKind(TWKBFeature& feature, TFeatureTypes5 allowed) {
    using enum TFeatureType5;
    const bool points = allowed.Contains(ft5Points), lines = allowed.Contains(ft5Lines);
    const int32_t given = feature.FeatureType;
    feature.FeatureType = FittedFeatureKind(feature, allowed);
    // A line or polygon made a point keeps its first vertex alone, as the stored row reads it
    // back: the index entry is made from the vertices, and the others would place it elsewhere.
    const bool madePoint = given != Ord(ft5Points) && feature.CoordinateCount > 1;
    if (feature.FeatureType == Ord(ft5Points) && feature.CoordinateCount > 0 && ((lines && !points) || madePoint)) {
        // The point stays a point of its first vertex (both stored forms hold it alone).
        feature.CoordinateCount = 1;
        feature.PartCount = 1;
        feature.PartIndices[0] = TWKBPart{0, 1};
        feature.Coordinates[0].Flags = wkbGeometryEnd;
    }
}

// The values of a features row go to a statement's parameters or to a held batch the same way.
struct TCursorRow {
    TSQLCursor& C;
    int Index = 0;
    void Null() { C.SetNull(Index++); }
    void Int(int64_t v) { C.SetInt64(Index++, v); }
    void Float(double v) { C.SetFloat(Index++, v); }
    void Text(const std::string& v) { C.SetText(Index++, v); }
    void Blob(const std::vector<uint8_t>& v) { C.SetBytes(Index++, v.data(), int32_t(v.size()), false, false); }
};

struct TBatchRow {
    TSQLiteRowBatch& B;
    void Null() { B.AddNull(); }
    void Int(int64_t v) { B.AddInt64(v); }
    void Float(double v) { B.AddFloat(v); }
    void Text(const std::string& v) { B.AddText(v); }
    void Blob(const std::vector<uint8_t>& v) { B.AddBlob(v.data(), v.size()); }
};

// The values of InsertSQL's columns, in its order (the update's are the same).
template <class TRow>
void PutFeatureRow(TRow& row, int32_t classId, const TWKBFeature& feature, bool hasVertices, bool hasAltitude,
                   const std::vector<uint8_t>& blob, int64_t revision) {
    auto floatOrNull = [&](bool present, double value) {
        if (present)
            row.Float(value);
        else
            row.Null();
    };
    row.Int(classId);
    floatOrNull(hasVertices, feature.TagX);
    floatOrNull(hasVertices, feature.TagY);
    floatOrNull(hasVertices && hasAltitude, feature.TagZ);
    floatOrNull(hasVertices && feature.HasM, feature.StartM);
    if (feature.LabelStr.empty())
        row.Null();
    else
        row.Text(feature.LabelStr);
    floatOrNull(feature.FeatureType == Ord(TFeatureType5::ft5Points), feature.Orientation);
    if (hasVertices)
        row.Blob(blob);
    else
        row.Null();
    if (revision > 0)
        row.Int(revision);
    else
        row.Null();
    if (feature.Key1.empty())
        row.Null();
    else
        row.Text(feature.Key1);
    floatOrNull(feature.CalcLength > 0, RoundToStep(feature.CalcLength, 0.01));
    floatOrNull(feature.CalcArea > 0, RoundToStep(feature.CalcArea, 0.01));
    row.Int(feature.FeatureId);
}

}  // namespace featurerows_detail

// ---- classes ----

TFeatureClass::TFeatureClass(TSQLClasses* collection) : TTarvikClass(collection) {
    ThemeClass = [](TSQLThemes* themes) -> std::unique_ptr<TSQLTheme> { return std::make_unique<TTarvikTheme>(themes); };
}

TFeatureClass::~TFeatureClass() = default;

TLayer& TFeatureClass::Layer() {
    if (!FLayer) {
        FLayer = std::make_unique<TLayer>(this, Database());
        // The kinds stored with the class are the ones saving fits features to.
        FAllowedTypes = FLayer->AllowedTypes();
    }
    return *FLayer;
}

void TFeatureClass::SaveFeature(TWKBFeature& feature, bool update, bool recordChange, bool doIndex) {
    Database()->SaveFeature(this, feature, update, recordChange, doIndex);
}

std::unique_ptr<TWKBFeature> TFeatureClass::FindFeature(int64_t featureId) {
    auto cursor = Connection->GetCursor(
        R"(SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry FROM "features" WHERE FeatureId=? AND Deleted IS NULL)",
        {featureId});
    if (!cursor->Fetch()) return nullptr;
    auto feature = std::make_unique<TWKBFeature>();
    if (!ReadFeatureGeometry(*cursor, 0, 1, 2, 3, 4, 5, 6, *feature) || feature->CoordinateCount == 0) return nullptr;
    feature->FeatureId = featureId;
    return feature;
}

bool TFeatureClass::DeleteFeature(int64_t featureId, bool recordChange, bool doIndex) {
    TTarvikSQLite* db = Database();
    if (!recordChange && doIndex) Layer().RTreeFile->Start();  // see SaveFeature
    RunInTransaction(*db, [&] {
        if (recordChange) {
            const int64_t revision = db->RecordFeatureChange(featureId);
            db->ExecuteLogged("UPDATE features SET Deleted=1, RevisionId=? WHERE FeatureId=?", {revision, featureId},
                              "features", featureId);
        } else {
            db->Execute("UPDATE features SET Deleted=1 WHERE FeatureId=?", {featureId});
        }
    });
    if (!recordChange && doIndex) {
        ++db->IndexedFeatureCount;
        return Layer().DeleteFeature(featureId);
    }
    db->NeedsRSync = true;
    return false;
}

void TFeatureClass::InsertFeature(int64_t featureId, int32_t featureType, const std::vector<TConstArg>& coordinates,
                                  const std::string& labelStr, bool replace) {
    auto value = [](const TConstArg& a) -> double {
        switch (a.Kind) {
            case TConstArg::TKind::Integer:
            case TConstArg::TKind::Int64: return double(a.IntVal);
            case TConstArg::TKind::Float: return double(RoundHalfEven(a.FloatVal * 100));
            default: TARVIK_ASSERT(false, "TarvikSQLite", "a coordinate value must be a number"); return 0;
        }
    };
    TWKBFeature feature;
    feature.FeatureId = featureId;
    feature.FeatureType = featureType;
    feature.LabelStr = labelStr;
    for (size_t i = 0; i + 2 < coordinates.size(); i += 3)
        feature.AddCoordinate(value(coordinates[i]), value(coordinates[i + 1]), value(coordinates[i + 2]), 0, 0);
    SaveFeature(feature, replace, true, true);
}

void TFeatureClass::DeleteAttributes(int64_t featureId) {
    for (TSQLClass* c = this; c; c = c->ParentClass)
        if (!c->AttributeTable.empty())
            Connection->ExecuteLogged("DELETE FROM " + QuoteName(c->AttributeTable) + " WHERE FeatureId=?", {featureId},
                                      c->AttributeTable, featureId);
    TStringList tables;
    Connection->SelectTextList(
        "SELECT DISTINCT AttributeTable FROM components INNER JOIN m_classes ON "
        "components.ComponentClassId=m_classes.ClassId WHERE FeatureId=? AND AttributeTable>''",
        tables, true, {featureId});
    for (int i = 0; i < tables.Count(); ++i)
        Connection->ExecuteLogged("DELETE FROM " + QuoteName(tables[i]) +
                                      " WHERE ComponentId IN (SELECT ComponentId FROM components WHERE FeatureId=?)",
                                  {featureId}, tables[i], featureId);
    Connection->ExecuteLogged(R"(DELETE FROM "components" WHERE FeatureId=?)", {featureId}, "components", featureId);
    Connection->ExecuteLogged(R"(DELETE FROM "actions_link" WHERE FeatureId=?)", {featureId}, "actions_link", featureId);
    Connection->ExecuteLogged("DELETE FROM photographs_link WHERE FeatureId=?", {featureId}, "photographs_link",
                              featureId);
    Connection->ExecuteLogged("DELETE FROM documents_link WHERE FeatureId=?", {featureId}, "documents_link", featureId);
}

// ---- the connection ----

int64_t TTarvikSQLite::RecordFeatureChange(int64_t featureId) {
    using namespace featurerows_detail;
    if (!PreparedChanges) PreparedChanges = GetCommand(ChangesSQL);
    TSQLCursor& c = *PreparedChanges;
    const double julian = std::round(DbNow() * 86400) / 86400 + JulianDayOfDelphiEpoch;
    c.SetFloat(0, julian);
    c.SetInt64(1, featureId);
    c.SetInt64(2, UserId);
    c.SetInteger(3, ServerId);
    c.Execute();
    return GetLastInsertId();
}

// Each index is built again from its own definition once the rows are in, which costs far less
// than placing every row in it as it comes; what they hold is the same. A partial index only of
// columns a load leaves empty stays: it takes none of the rows, and building it again would read
// the whole table once more for nothing.
std::vector<std::string> TTarvikSQLite::DropFeatureIndexes(int64_t IncomingRows,
                                                           const std::vector<std::string>& EmptyColumns) {
    std::vector<std::string> created;
    int64_t rows = 0;
    SelectInt64("SELECT COUNT(*) FROM features", rows);
    if (IncomingRows <= rows) return created;
    auto c = GetCursor(
        "SELECT m.name, m.sql, l.partial FROM sqlite_master m JOIN pragma_index_list('features') l ON l.name=m.name "
        "WHERE m.type='index' AND m.tbl_name='features' AND m.sql IS NOT NULL");
    std::vector<std::string> names;
    std::vector<bool> partial;
    while (c->Fetch()) {
        names.push_back(c->GetText(0));
        created.push_back(c->GetText(1));
        partial.push_back(c->GetInt64(2) != 0);
    }
    c.reset();
    std::vector<std::string> dropped;
    for (size_t i = 0; i < names.size(); ++i) {
        if (partial[i]) {
            auto columns = GetCursor("SELECT name FROM pragma_index_info(?)", {names[i]});
            bool written = false;
            while (!written && columns->Fetch())
                written = columns->IsNull(0) ||
                          std::find(EmptyColumns.begin(), EmptyColumns.end(), columns->GetText(0)) == EmptyColumns.end();
            if (!written) continue;
        }
        Execute("DROP INDEX " + QuoteName(names[i]));
        dropped.push_back(created[i]);
    }
    return dropped;
}

void TTarvikSQLite::BeginFeatureBatch() {
    if (!FFeatureBatch) FFeatureBatch = std::make_unique<TSQLiteRowBatch>();
}

void TTarvikSQLite::FlushFeatureBatch() {
    using namespace featurerows_detail;
    if (!FFeatureBatch || FFeatureBatch->Rows() == 0) return;
    TSQLiteRowBatch& held = *FFeatureBatch;
    if (held.Rows() == FeatureBatchRows) {
        if (!FPreparedBatchInsert) {
            std::string sql = InsertSQL;
            const std::string marks = sql.substr(sql.find(" VALUES ") + 8);
            for (int r = 1; r < FeatureBatchRows; ++r) sql += ", " + marks;
            FPreparedBatchInsert = GetCommand(sql);
        }
        held.BindTo(static_cast<TSQLiteCursor&>(*FPreparedBatchInsert), 0, held.Rows());
        FPreparedBatchInsert->Execute();
    } else {
        // A last, partial batch goes row by row.
        if (!PreparedInsert) PreparedInsert = GetCommand(InsertSQL);
        for (int r = 0; r < held.Rows(); ++r) {
            held.BindTo(static_cast<TSQLiteCursor&>(*PreparedInsert), r, 1);
            PreparedInsert->Execute();
        }
    }
    held.Clear();
}

int32_t FittedFeatureKind(const TWKBFeature& feature, TFeatureTypes5 allowed) {
    using enum TFeatureType5;
    const bool points = allowed.Contains(ft5Points), lines = allowed.Contains(ft5Lines);
    const bool polygons = allowed.Contains(ft5Polygons), raster = allowed.Contains(ft5Raster);
    if (feature.FeatureType == Ord(ft5Polygons) && !polygons && !raster) {
        if (lines) return Ord(ft5Lines);
        if (points) return Ord(ft5Points);
    } else if (feature.FeatureType == Ord(ft5Lines)) {
        // A multipoint is a set of points: a class of points holds it as it is. Made a point,
        // it would be stored as its tag point alone and its vertices would be lost.
        if (feature.MultiPoint && points) return feature.FeatureType;
        if (polygons && feature.IsClosed() && !feature.KeepClosedAsLine) return Ord(ft5Polygons);
        if (!lines && points) return Ord(ft5Points);
    }
    return feature.FeatureType;
}

void TTarvikSQLite::EndFeatureBatch() {
    if (!FFeatureBatch) return;
    FlushFeatureBatch();
    FFeatureBatch.reset();
    FPreparedBatchInsert.reset();
}

void TTarvikSQLite::SaveFeature(TFeatureClass* featureClass, TWKBFeature& feature, bool update, bool recordChange,
                                bool doIndex) {
    using namespace featurerows_detail;
    featureClass->Layer();  // the class's kinds are stored with its layer
    FitKind(feature, featureClass->AllowedTypes());
    const bool placeTag = feature.TagX == 0 && feature.TagY == 0;
    if (placeTag && CoordinateType != ctSpherical && feature.FeatureType > 0 && feature.CoordinateCount > 0) {
        // The plane measure gives the centre TagIsCentroid would place: one pass for both.
        feature.CalcPlaneMetrics();
        feature.TagX = feature.CentroidX;
        feature.TagY = feature.CentroidY;
        feature.TagZ = feature.Coordinates[0].Z;
        feature.StartM = feature.Coordinates[0].M;
    } else {
        if (placeTag) feature.TagIsDefault();
        feature.CalcMetrics(CoordinateType);
    }
    const bool hasVertices = feature.CoordinateCount > 0;
    // Heights travel in the blob whenever the geometry has them, and the blob is written
    // against the tag point as it is stored, so that reading it back with the stored row's
    // values gives the same coordinates.
    const bool hasAltitude = feature.HasAlt || feature.Is3D;
    feature.TagX = RoundToStep(feature.TagX, TwoDAcc);
    feature.TagY = RoundToStep(feature.TagY, TwoDAcc);
    if (hasAltitude) feature.TagZ = RoundToStep(feature.TagZ, AltAcc);
    // Taken from the connection and given back after the row is written (a save nested in
    // another takes fresh room of its own); the room of an unusually large geometry is not kept.
    std::vector<uint8_t> blob = std::move(FGeometryBytes);
    blob.clear();
    TScopeGuard giveBack([&] {
        if (blob.capacity() <= (size_t(1) << 20)) FGeometryBytes = std::move(blob);
    });
    if (hasVertices) {
        if (GeometryFormat == gfWKB)
            feature.SaveToBytes(blob);
        else
            feature.SaveToDEncOrWKB(blob, TwoDScale);
    }
    if (feature.Key1.empty()) feature.Key1 = featureClass->GetAutoKey();
    const bool indexNow = !recordChange && doIndex;
    // The index file reads as unfinished from before the row is committed until its entry is
    // written, so that a crash in between is repaired by a rebuild.
    if (indexNow) featureClass->Layer().RTreeFile->Start();
    bool updated = false;
    RunInTransaction(*this, [&] {
        bool insert = true;
        if (feature.FeatureId > 0)
            insert = !update;
        else
            feature.FeatureId = GetUniqueId();
        const int64_t revision = recordChange ? RecordFeatureChange(feature.FeatureId) : 0;
        auto bind = [&](TSQLCursor& c) {
            TCursorRow row{c};
            PutFeatureRow(row, featureClass->ClassId, feature, hasVertices, hasAltitude, blob, revision);
        };
        auto run = [&](std::unique_ptr<TSQLCursor>& prepared, const char* sql) {
            if (!prepared) prepared = GetCommand(sql);
            bind(*prepared);
            const int rows = prepared->Execute();
            if (recordChange && rows > 0) LogUpdate("features", feature.FeatureId, prepared.get());
            return rows;
        };
        if (insert && FFeatureBatch && !recordChange && ExtraFeatureText.empty()) {
            TBatchRow row{*FFeatureBatch};
            PutFeatureRow(row, featureClass->ClassId, feature, hasVertices, hasAltitude, blob, revision);
            FFeatureBatch->EndRow();
            if (FFeatureBatch->Rows() >= FeatureBatchRows) FlushFeatureBatch();
            return;
        }
        // A held row is written before anything else: an update may be of it.
        FlushFeatureBatch();
        if (!insert) updated = run(PreparedUpdate, UpdateSQL) > 0;
        if (!updated && !ExtraFeatureText.empty()) {
            bool same = PreparedInsertExtra && PreparedInsertExtraColumns.size() == ExtraFeatureText.size();
            for (size_t i = 0; same && i < ExtraFeatureText.size(); ++i)
                same = PreparedInsertExtraColumns[i] == ExtraFeatureText[i].Column;
            if (!same) {
                std::string columns;
                PreparedInsertExtraColumns.clear();
                for (const TExtraFeatureText& e : ExtraFeatureText) {
                    columns += ", " + QuoteName(e.Column);
                    PreparedInsertExtraColumns.push_back(e.Column);
                }
                std::string sql = InsertSQL;
                // the usual columns end in FeatureId) and their values in ?)
                sql.insert(sql.find(") VALUES"), columns);
                sql.pop_back();
                for (size_t i = 0; i < ExtraFeatureText.size(); ++i) sql += ", ?";
                sql += ")";
                PreparedInsertExtra = GetCommand(sql);
            }
            TSQLCursor& c = *PreparedInsertExtra;
            bind(c);
            int index = 13;
            for (const TExtraFeatureText& e : ExtraFeatureText) {
                if (e.Value)
                    c.SetText(index, *e.Value);
                else
                    c.SetNull(index);
                ++index;
            }
            c.Execute();
            if (recordChange) LogUpdate("features", feature.FeatureId, &c);
        } else if (!updated) {
            run(PreparedInsert, InsertSQL);
        }
    });
    if (indexNow) {
        // A feature that lost its vertices leaves the index (its old entry would stay).
        if (hasVertices)
            featureClass->Layer().InsertFeature(feature, updated);
        else if (updated)
            featureClass->Layer().DeleteFeature(feature.FeatureId);
        ++IndexedFeatureCount;
    } else {
        NeedsRSync = true;
    }
}

std::unique_ptr<TWKBFeature> TTarvikSQLite::FindFeature(int64_t featureId, TFeatureClass*& featureClass) {
    featureClass = nullptr;
    auto cursor = GetCursor(
        R"(SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, FeatureClassId FROM "features" WHERE FeatureId=? AND Deleted IS NULL)",
        {featureId});
    if (!cursor->Fetch()) return nullptr;
    if (RootFeatureClass) featureClass = RootFeatureClass->FindSubclass(cursor->GetInteger(7));
    auto feature = std::make_unique<TWKBFeature>();
    if (!ReadFeatureGeometry(*cursor, 0, 1, 2, 3, 4, 5, 6, *feature) || feature->CoordinateCount == 0) return nullptr;
    feature->FeatureId = featureId;
    return feature;
}

// ---- the current selection ----

void TTarvikSQLite::AddCurSelection(int32_t featureClassId, int64_t featureId) {
    const char* const sql = "INSERT OR IGNORE INTO currentselection (FeatureId, FeatureClassId) VALUES (?, ?)";
    if (!InTransaction()) {
        ExecSQL(sql, {featureId, featureClassId});
        return;
    }
    // Many rows in one transaction (a box selection) share one prepared statement.
    if (!PreparedInsertCurSel) PreparedInsertCurSel = GetCommand(sql);
    TSQLCursor& c = *PreparedInsertCurSel;
    c.SetInt64(0, featureId);
    c.SetInteger(1, featureClassId);
    c.Execute();
}

void TTarvikSQLite::RemoveCurSelection(int64_t featureId) {
    const char* const sql = "DELETE FROM currentselection WHERE FeatureId=?";
    if (!InTransaction()) {
        ExecSQL(sql, {featureId});
        return;
    }
    if (!PreparedRemoveCurSel) PreparedRemoveCurSel = GetCommand(sql);
    TSQLCursor& c = *PreparedRemoveCurSel;
    c.SetInt64(0, featureId);
    c.Execute();
}

void TTarvikSQLite::ClearCurSelection() { Execute("DELETE FROM currentselection"); }

}  // namespace tarvik
