/*
 * Writes features or the rows of a query result to shapefiles. ExportShapefile writes straight to
 * the target or, when appending to an existing one, to a temporary shapefile that AppendShapefile
 * then merges in. WriteShapefile and ExportResultShapefile share one path: declare the chosen
 * columns as fields, create the file with New, then row by row set the geometry, set the values
 * through SetRowValues and append. Both report through the shared busy handler and end it on
 * failure too.
 */
#include "formats/Shp.h"

#include "core/Busy.h"
#include "core/Files.h"
#include "data/DBFCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "formats/PrjFiles.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "features/MapTable.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tarvik {

namespace {

// Sets the row's values through set(). A value wider than its field widens that field, keeping
// its type, in a rebuilt .dbf of the file that takes the row, and the values are set again.
// Every rebuild makes the field wider and none goes beyond the widest field, so this ends.
void SetRowValues(TShpCursor& out, const std::function<void()>& set) {
    // Only a field overflow leads to another round; other exceptions leave the loop. After a
    // Repack set() starts again from the first value, so it must give the same values each time it
    // is called.
    for (;;) {
        try {
            set();
            return;
        } catch (const EDBFOverflow& e) {
            out.Repack(e.FieldIdx, e.Width);
        }
    }
}

// What the writer had to tell (a text cut to the widest field, a value no dBase field holds).
void ReportWarnings(TShpCursor& out, TBusyHandler& busy) {
    for (const std::string& w : out.TakeWarnings()) busy.Warn(w);
}

// Gives the shapefile type code when the class allows exactly one kind: 1 for points, 3 for lines,
// 5 for polygons, with rasters counted as polygons. A class that allows, say, points and lines has
// no single code and gets -1.
int32_t ShapeTypeOf(TFeatureTypes5 allowed) {
    if (allowed == TFeatureTypes5{TFeatureType5::ft5Polygons} || allowed == TFeatureTypes5{TFeatureType5::ft5Raster})
        return 5;
    if (allowed == TFeatureTypes5{TFeatureType5::ft5Lines}) return 3;
    if (allowed == TFeatureTypes5{TFeatureType5::ft5Points}) return 1;
    return -1;
}

}  // namespace

namespace {

void WriteShapefile(TScheduledShpExport& Settings, TEntityIterator* Iterator, const std::string& FileName);

}  // namespace

// Without Append, or when the target does not exist yet, this is a plain write. Otherwise the
// export goes to a file next to the target, is merged from there and is removed again, whether the
// merge worked or not.
void ExportShapefile(TScheduledShpExport& Settings, TEntityIterator* Iterator) {
    namespace fs = std::filesystem;
    const fs::path target(Settings.ShapeFile());
    if (!Settings.Append || !fs::exists(target)) {
        WriteShapefile(Settings, Iterator, Settings.ShapeFile());
        return;
    }
    // Written whole beside the file first: only a complete export of the same kind is added.
    const fs::path temp = target.parent_path() / (target.stem().string() + ".appending-export.shp");
    // For roads.shp the temporary stem is "roads.appending-export", as stem() drops only the last
    // extension. The shapes may also have gone into files with a suffix by kind, so those names
    // are tried too.
    auto removeTemp = [&] {
        for (const char* suffix : {"", "_points", "_lines", "_polygons"})
            for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj"})
                files::DeleteFileRetry((temp.parent_path() / (temp.stem().string() + suffix + ext)).string(), true);
    };
    try {
        WriteShapefile(Settings, Iterator, temp.string());
        // When this file is missing after a finished write, the shapes went into the suffixed
        // files, which cannot be added to one target.
        if (!fs::exists(temp))
            throw Exception("Cannot append to " + target.string() + ": the export writes several kinds of shapes");
        AppendShapefile(target.string(), temp.string());
    } catch (...) {
        removeTemp();
        throw;
    }
    removeTemp();
}

namespace {

// Runs one query over the feature class and turns its rows into records. A null Iterator exports
// the whole class, otherwise only the ids it yields. Without an open database connection on the
// class it throws before anything is created.
void WriteShapefile(TScheduledShpExport& Settings, TEntityIterator* Iterator, const std::string& FileName) {
    TGeoFeature* feature = Settings.Feature();
    TFeatureClass* cls = feature ? feature->TarvikClass() : nullptr;
    if (!cls || !cls->Connection) throw Exception("Internal error: the feature class has no open project database");
    TSQLConnection& db = *cls->Connection;
    TBusyHandler& busy = BusyHandler();
    busy.Start("Exporting " + FileName, mtInfo, true);
    int64_t count = 0;
    try {
        if (Iterator) {
            // The ids go into a temporary table so that the query can filter on them with a short
            // IN clause, however many there are. The table stays after an export, so it is emptied
            // first; an id that came twice would break its primary key.
            RunInTransaction(db, [&] {
                db.Execute("CREATE TEMPORARY TABLE IF NOT EXISTS selection1 (FeatureId INTEGER PRIMARY KEY)");
                db.Execute("DELETE FROM selection1");
                auto insert = db.CreateCursor();
                insert->PrepareCommand("INSERT INTO selection1 VALUES (?)");
                for (int64_t id = Iterator->FirstId(); id > 0; id = Iterator->NextId()) {
                    insert->Reset();
                    insert->SetInt64(0, id);
                    insert->Execute();
                }
            });
        }
        const bool withAttributes = Settings.ShapeFields()->Count() > 0 || Settings.DetailTableId() > 0;
        std::string sql;
        if (withAttributes) {
            // Soft-deleted features are not exported.
            sql = cls->GetAttributesSQL(std::string(),
                                        std::string("features.Deleted IS NULL") +
                                            (Iterator ? " AND features.FeatureId IN (SELECT FeatureId FROM selection1)" : ""),
                                        true, true, true);
        } else {
            sql = "SELECT Easting, Northing, Altitude, Measure, Geometry FROM features WHERE FeatureClassId IN (" +
                  feature->SubFilter() + ") AND Deleted IS NULL" +
                  (Iterator ? " AND FeatureId IN (SELECT FeatureId FROM selection1)" : "");
        }
        auto query = db.GetCursor(sql);
        // Looked up by name since the two statements above need not return their columns in the
        // same order.
        const int geometry = query->GetColumnIndex("Geometry"), easting = query->GetColumnIndex("Easting"),
                  northing = query->GetColumnIndex("Northing"), altitude = query->GetColumnIndex("Altitude"),
                  measure = query->GetColumnIndex("Measure");
        auto out = std::make_unique<TShpCursor>(FileName, fmCreate);
        // Holds the query column behind each field: if columns 5 and 7 are chosen, field 0 reads
        // column 5 and field 1 reads column 7. This works because these fields are added before
        // those of the detail table.
        std::vector<int> sources;
        for (int i = 0; i < query->ColumnCount(); ++i) {
            const TDataColumn& column = *query->Columns()[i];
            if (Settings.ShapeFields()->IndexOf(column.Name) < 0) continue;
            if (out->FindParamIndex(column.Name) >= 0) continue;
            out->AddParam(column);
            sources.push_back(i);
        }
        // The first linked row of the detail table is flattened into fields of its own after the
        // attribute fields; the detail query is bound to the row's master column.
        std::unique_ptr<TSQLCursor> detail;
        int masterColumn = -1;
        std::vector<int> detailFields;
        if (withAttributes && Settings.DetailTableId() > 0) {
            TMapTable* table = feature->FindDetailTable(Settings.DetailTableId());
            const std::string linkedSQL = table ? table->GetLinkedSQL() : std::string();
            if (!linkedSQL.empty()) {
                std::string master = table->MasterFields;
                // Leaves the bare column name, "features.FeatureId" becoming "FeatureId", to match
                // the column names of the query.
                if (const size_t dot = master.rfind('.'); dot != std::string::npos) master.erase(0, dot + 1);
                masterColumn = query->GetColumnIndex(master);
                detail = table->Connection()->CreateCursor();
                detail->PrepareSelect(linkedSQL);
                for (int i = 0; i < detail->ColumnCount(); ++i) {
                    const TDataColumn& column = *detail->Columns()[i];
                    // A detail column named like a field that is there already shares it instead
                    // of adding another, so detailFields keeps the field number for each detail
                    // column.
                    int field = out->FindParamIndex(column.Name);
                    if (field < 0) {
                        out->AddParam(column);
                        field = out->ParamCount() - 1;
                    }
                    detailFields.push_back(field);
                }
            }
        }
        // With a detail table every feature costs a second query, so progress is shown twenty
        // times as often.
        const int64_t progressEvery = detail ? 50 : 1000;
        out->New();
        out->ShpType = ShapeTypeOf(cls->AllowedTypes());
        TWKBFeature wkb;
        while (query->Fetch() && !busy.Aborted) {
            wkb.Clear();
            const bool has = ReadFeatureGeometry(*query, easting, northing, altitude, measure, -1, -1, geometry, wkb) &&
                             wkb.CoordinateCount > 0;
            // A feature without coordinates still gets a record, so its attributes are not lost.
            out->SetGeometry(has ? &wkb : nullptr);
            bool detailRow = false;
            if (detail) {
                // The prepared query is bound to this row's master value and fetched once, so
                // further detail rows are not exported. The row stays current until the next
                // feature, as the lambda below may read it more than once.
                detail->Reset();
                detail->SetText(0, query->GetText(masterColumn));
                detailRow = detail->Fetch();
            }
            SetRowValues(*out, [&] {
                // A feature without a detail row leaves those fields empty.
                for (size_t c = 0; c < detailFields.size(); ++c) {
                    if (detailRow)
                        out->SetValue(detailFields[c], detail->GetValue(static_cast<int>(c)), true);
                    else
                        out->SetNull(detailFields[c]);
                }
                // Set after the detail values, so the feature's own value wins where both share a
                // field.
                for (size_t p = 0; p < sources.size(); ++p)
                    out->SetValue(static_cast<int>(p), query->GetValue(sources[p]), true);
            });
            out->Append();
            ReportWarnings(*out, busy);
            ++count;
            if (count % progressEvery == 0) busy.Chat("Exported " + std::to_string(count) + " features", mtTransient);
        }
        // The steps below look for the written files by name, so the cursor must have finished
        // with them.
        out->Close();
        out.reset();
        // The coordinates are in the project's system: each file written says which, so that
        // a reader places them without being told.
        {
            TCustomProjection* system = feature->Project() ? feature->Project()->Projection() : nullptr;
            const std::filesystem::path shp(FileName);
            for (const char* suffix : {"", "_points", "_lines", "_polygons"}) {
                const std::filesystem::path written = shp.parent_path() / (shp.stem().string() + suffix + ".shp");
                if (std::filesystem::exists(written)) WritePrjFile(written.string(), system);
            }
        }
        if (!withAttributes) {
            // The files hold geometry only: no .dbf beside them, also not an old one.
            const std::filesystem::path shp(FileName);
            for (const char* suffix : {"", "_points", "_lines", "_polygons"})
                for (const char* ext : {".dbf", ".cpg"})
                    files::DeleteFileRetry((shp.parent_path() / (shp.stem().string() + suffix + ext)).string(), true);
        }
    } catch (...) {
        // The busy display started above has to be ended before the error goes on; the count shows
        // how far the export came.
        busy.Done("Exported " + std::to_string(count) + " features", mtFixed, false);
        throw;
    }
    busy.Done("Exported " + std::to_string(count) + " features", mtFixed, false);
}

}  // namespace

// Finds the shape of a result row in one of three ways: from its Geometry column, by looking up
// the feature through an id column, or from a pair of plain coordinate columns. A result that
// offers none of these throws before the file is created.
void ExportResultShapefile(TSQLResult& Result, const std::string& FileName) {
    // The order of the names decides, not that of the columns: with both X and Lon in the result,
    // the easting list picks Lon. Gives -1 when none is there.
    auto find = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (const int i = Result.FindColumnIndex(n); i >= 0) return i;
        return -1;
    };
    const int featureId = find({"FeatureId"}), componentId = find({"ComponentId"}), photoId = find({"PhotoId"});
    const int geometry = find({"Geometry"}), easting = find({"Easting"}), northing = find({"Northing"}),
              altitude = find({"Altitude"}), measure = find({"Measure"});
    std::unique_ptr<TSQLCursor> lookup;
    int keyColumn = -1, xCol = -1, yCol = -1;
    if (geometry < 0) {
        std::string sql;
        // FeatureId leads straight to the feature and is tried first; the other two ids reach it
        // through a join. The three statements select the same five columns in the same order,
        // which the fixed positions 0 to 4 in the row loop rely on.
        if (featureId >= 0) {
            keyColumn = featureId;
            sql = "SELECT Geometry, Easting, Northing, Altitude, Measure FROM features WHERE FeatureId=?";
        } else if (componentId >= 0) {
            keyColumn = componentId;
            sql = "SELECT Geometry, Easting, Northing, Altitude, Measure FROM features INNER JOIN components ON "
                  "features.FeatureId=components.FeatureId WHERE components.ComponentId=?";
        } else if (photoId >= 0) {
            keyColumn = photoId;
            sql = "SELECT Geometry, Easting, Northing, Altitude, Measure FROM features INNER JOIN photographs_link ON "
                  "features.FeatureId=photographs_link.FeatureId WHERE photographs_link.PhotoId=?";
        } else {
            xCol = find({"Easting", "Lon", "Long", "Longitude", "X"});
            yCol = find({"Northing", "Lat", "Latitude", "Y"});
            if (xCol < 0 || yCol < 0) throw Exception("No geometry, coordinates or FeatureId found in result set");
        }
        if (keyColumn >= 0) {
            if (!Result.Connection) throw Exception("Internal error: the result set has no connection");
            lookup = Result.Connection->CreateCursor();
            lookup->PrepareSelect(sql);
        }
    }
    TBusyHandler& busy = BusyHandler();
    busy.Start(FormatV("Exporting shapefile %s...", {FileName}), mtInfo, true);
    try {
        auto out = std::make_unique<TShpCursor>(FileName, fmCreate);
        std::vector<int> sources;
        for (int i = 0; i < Result.ColumnCount(); ++i) {
            const TDataColumn& column = *Result.Columns()[i];
            // Columns of other types get no field, so field numbers and column numbers can drift
            // apart; sources links them again.
            switch (column.ColumnType) {
                case ctInteger: case ctFloat: case ctText: case ctBoolean: case ctDateTime:
                    out->AddParam(column);
                    sources.push_back(i);
                    break;
                default: break;
            }
        }
        out->New();
        TWKBFeature wkb;
        int64_t written = 0;
        for (int64_t row = 0; row < Result.RowCount; ++row) {
            // The getters of Result read the row CurRow names, so it is moved first. After a full
            // run the caller's result stands on its last row.
            Result.CurRow = row;
            wkb.Clear();
            bool has = false;
            if (xCol >= 0) {
                // A row with a missing coordinate is still written, only without a geometry.
                if (!Result.IsNull(xCol) && !Result.IsNull(yCol)) {
                    wkb.AddCoordinate(Result.GetFloat(xCol), Result.GetFloat(yCol), 0, 0, wkbGeometryEnd);
                    has = true;
                }
            } else {
                TDataCursor* source = &Result;
                int g = geometry, e = easting, n = northing, a = altitude, m = measure;
                if (lookup) {
                    lookup->Reset();
                    lookup->SetValue(0, Result.GetValue(keyColumn), true);
                    if (!lookup->Fetch()) continue;  // a row whose lookup finds nothing is left out
                    source = lookup.get();
                    g = 0, e = 1, n = 2, a = 3, m = 4;
                }
                int32_t len = 0;
                const auto* bytes = static_cast<const uint8_t*>(source->IsNull(g) ? nullptr : source->GetBytes(g, len));
                // Plain WKB starts with a byte order mark of 0 or 1, so a higher first byte means
                // the delta encoded form, which cannot be read without the four base values.
                if (bytes && len > 0 && bytes[0] > 1 && (e < 0 || n < 0 || a < 0 || m < 0))
                    throw Exception("Delta encoded geometry needs Easting, Northing, Altitude, Measure to be present "
                                    "in same resultset");
                if (bytes && len > 0) {
                    // If one of the four is missing, the check above leaves only plain WKB, which
                    // loads without them.
                    if (e >= 0 && n >= 0 && a >= 0 && m >= 0)
                        ReadFeatureGeometry(*source, e, n, a, m, -1, -1, g, wkb);
                    else
                        wkb.LoadFromBytes(bytes, static_cast<size_t>(len));
                    has = wkb.CoordinateCount > 0;
                }
            }
            out->SetGeometry(has ? &wkb : nullptr);
            SetRowValues(*out, [&] {
                for (size_t p = 0; p < sources.size(); ++p)
                    out->SetValue(static_cast<int>(p), Result.GetValue(sources[p]), true);
            });
            out->Append();
            ReportWarnings(*out, busy);
            if (lookup) lookup->Reset();
            if (++written % 10 == 0) busy.Chat(FormatV("Exported %d rows", {written}), mtTransient);
        }
        out->Close();
    } catch (...) {
        busy.Done(FormatV("Exported %d to %s.", {Result.RowCount, FileName}), mtInfo, true);
        throw;
    }
    busy.Done(FormatV("Exported %d to %s.", {Result.RowCount, FileName}), mtInfo, true);
}

}  // namespace tarvik
