#include "formats/FeatureImport.h"

#include "core/Busy.h"
#include "crs/DMS.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "crs/WKBReproject.h"
#include "data/CSVCursor.h"
#include "data/DataCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLiteConnection.h"
#include "data/SQLiteCursor.h"
#include "data/SQLTables.h"
#include "formats/CoordinateText.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "platform/rtl/ScopeGuard.h"
#include "symbology/SQLSource.h"


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

namespace {

// The page cache of a large import, in KiB. Each page written goes to the file once whatever
// the size (the rows are appended), so a larger cache only touches more fresh memory, which is
// what costs here: 1 MiB took ~1,800 fewer page faults than 8 MiB on 50k polygons and ran
// 6-9% faster. The features index built again afterwards sorts in at least 2 MB whatever the
// cache; past that (1M points) SQLite's sorter spills to a temporary file, which still costs
// less than a cache that holds the sort: the project's 32 MB for the rebuild took 0.15 s more
// on 1M points and 50 ms more on 50k polygons, and 15-30 MB more memory.
constexpr int64_t ImportCacheKiB = 1024;

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool Listed(const TStrings& list, std::string_view name) {
    for (int i = 0; i < list.Count(); ++i)
        if (SameName(list[i], name)) return true;
    return false;
}

// Shapefile record kinds by shape type: the record's word, the file's word, and the kind of
// feature a class must allow for it.
struct TShapeKind {
    const char* Record;
    const char* File;
    const char* Allowed;  // as the "does not allow" message names it
};

TShapeKind ShapeKindOf(int32_t shapeType) {
    switch (shapeType % 10) {
        case 1: return {"point", "points", "points"};
        case 8: return {"multipoint", "multipoints", "points"};
        case 3: return {"polyline", "polylines", "lines"};
        case 5: return {"polygon", "polygons", "polygons"};
        default: return {"null", "null shapes", ""};
    }
}

bool ClassAllows(TFeatureTypes5 allowed, int32_t shapeType) {
    using enum TFeatureType5;
    switch (shapeType % 10) {
        case 1: return allowed.Contains(ft5Points);
        case 8: return allowed.Contains(ft5Points) || allowed.Contains(ft5Lines);
        case 3: return allowed.Contains(ft5Lines);
        case 5: return allowed.Contains(ft5Polygons) || allowed.Contains(ft5Raster);
        default: return true;
    }
}

// A shapefile record the class cannot hold refuses the import (saved, it would turn into
// another kind and lose vertices); one of another kind than its file is damage and is told.
void CheckShapeKind(TShpCursor& shp, const TGeoFeature& feature, TFeatureTypes5 allowed) {
    const int32_t type = shp.RecordShapeType();
    if (type % 10 == 0) return;
    const bool foreign = type % 10 != shp.ShpHeader.ShapeType % 10 && shp.ShpHeader.ShapeType % 10 != 0;
    // Every record passes here: the words of a message are made only when there is one.
    if (!foreign && ClassAllows(allowed, type)) return;
    const TShapeKind kind = ShapeKindOf(type);
    const std::string place = shp.ShpFileName + ", record " + std::to_string(shp.ShapeNumber()) + ": ";
    const std::string what = foreign ? std::string("a ") + kind.Record + " record in a file of " +
                                           ShapeKindOf(shp.ShpHeader.ShapeType).File + "; "
                                     : std::string();
    if (!ClassAllows(allowed, type))
        throw EShapefileError(place + what + FormatV("Feature class %s does not allow %s", {feature.GetName(), kind.Allowed}));
    if (foreign) shp.Warn(place + what + "imported as it is");
}

// Hands the damage a file cursor met to the status window.
void ReportWarnings(TDbfCursor* cursor, TBusyHandler& busy) {
    if (!cursor) return;
    for (const std::string& w : cursor->TakeWarnings()) busy.Warn(w);
}

// Where the current row of a source is, as a refusal names it: the file and its line (a
// delimited text file), its record (a shapefile) or its row (a dBase file), or the class and
// the number of the source row.
std::string RowPlace(TDataCursor& cursor, const TGeoFeature& feature) {
    if (auto* csv = dynamic_cast<TCSVCursor*>(&cursor); csv && !csv->FileName.empty())
        return csv->FileName + ", line " + std::to_string(csv->RowLine());
    if (auto* shp = dynamic_cast<TShpCursor*>(&cursor))
        return shp->ShpFileName + ", record " + std::to_string(shp->ShapeNumber());
    if (auto* dbf = dynamic_cast<TDbfCursor*>(&cursor); dbf && !dbf->FileName.empty())
        return dbf->FileName + ", row " + std::to_string(cursor.RowCount);
    return feature.GetName() + ", source row " + std::to_string(cursor.RowCount);
}

// The decimal separator the source writes its numbers with: a delimited text file has its own,
// others write ".".
char DecimalOf(TDataCursor& cursor) {
    auto* csv = dynamic_cast<TCSVCursor*>(&cursor);
    return csv ? csv->DecimalChar : '.';
}

// The number a value of the current row holds, when it holds one: numbers as they are, text
// read whole in the source's decimal form (in a file that writes "1,5", "1.5" is no number: it
// may be 1,500 with a thousands separator). Empty for no value; a text that is no number, or
// one too large for a double, gives something that is not finite.
std::optional<double> NumberOf(TDataCursor& cursor, int col) {
    const TFieldValue* v = col < cursor.ColumnCount() ? cursor.GetValue(col) : nullptr;
    if (!v || v->StorageType == stUnknown || v->StorageType == stNull) return std::nullopt;
    if (v->StorageType == stInt64) return static_cast<double>(v->IntVal);
    if (v->StorageType == stDouble) return v->FloatVal;
    std::string text = cursor.GetText(col);
    if (const char decimal = DecimalOf(cursor); decimal != '.') {
        if (text.find('.') != std::string::npos) return std::numeric_limits<double>::quiet_NaN();
        std::replace(text.begin(), text.end(), decimal, '.');
    }
    return CoordinateNumber(text).value_or(std::numeric_limits<double>::quiet_NaN());
}

// The file a refusal of a delimited text file names; empty for other sources.
std::string CSVFileOf(TDataCursor& cursor) {
    auto* csv = dynamic_cast<TCSVCursor*>(&cursor);
    return csv ? csv->FileName : std::string();
}

// What a refusal of the whole source names: its file, or the class it goes into.
std::string SourceOf(TDataCursor& cursor, const TGeoFeature& feature) {
    if (auto* shp = dynamic_cast<TShpCursor*>(&cursor)) return shp->ShpFileName;
    if (auto* dbf = dynamic_cast<TDbfCursor*>(&cursor); dbf && !dbf->FileName.empty()) return dbf->FileName;
    const std::string file = CSVFileOf(cursor);
    return file.empty() ? "into " + feature.GetName() : file;
}

// The index of the source column Name. A delimited text file without it is refused naming the
// file, and when its first column's name begins with a byte-order mark (a second one, the
// first having been taken as the file's), saying so: the names look alike in every list.
int SourceColumn(TDataCursor& cursor, const std::string& name) {
    const int col = cursor.FindColumnIndex(name);
    const std::string file = CSVFileOf(cursor);
    if (col >= 0 || file.empty()) return cursor.GetColumnIndex(name);
    constexpr std::string_view Bom = "\xEF\xBB\xBF";
    std::string why;
    if (cursor.ColumnCount() > 0 && cursor.Columns()[0]->Name.starts_with(Bom))
        why = "; the file begins with two byte-order marks, and the second is read as the start of the name of its "
              "first column, " + cursor.Columns()[0]->Name.substr(Bom.size());
    throw Exception("Cannot import " + file + ": " + FormatV("Column %s not found", {name}) + why);
}

// The text of a value for a refusal: quoted, cut short when long.
std::string ShownValue(TDataCursor& cursor, int col) {
    std::string text = cursor.GetText(col);
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return "\"" + text + "\"";
}

}  // namespace

double ImportOrientation(double Angle, TOrientationFormat Format, TOrientationType Type, TOrientationAxis Axis) {
    switch (Format) {
        case TOrientationFormat::ofRadians: Angle = Angle * 180 / std::numbers::pi; break;
        case TOrientationFormat::ofGrads: Angle *= 0.9; break;
        case TOrientationFormat::ofCycles: Angle *= 360; break;
        case TOrientationFormat::ofDegrees: break;
    }
    if (Type == TOrientationType::otCartesian)
        return Axis == TOrientationAxis::oaBaseline ? -Angle : 90 - Angle;
    return Axis == TOrientationAxis::oaBaseline ? Angle - 90 : Angle;
}

void ImportFeatures(TGeoFeature& Feature, TScheduledImport& Settings, TDataCursor& Cursor,
                    const std::string& Caption, TCustomProjection* SourceSystem) {
    TFeatureClass* cls = Feature.TarvikClass();
    if (!cls || !cls->Connection) throw Exception("Feature class " + Feature.GetName() + " has no project database");
    TSQLConnection& db = *cls->Connection;
    const int64_t classId = Feature.FeatureClassId();
    const TImportDataFormat fmt = Settings.DataFormat();
    const bool attribsOnly = fmt == TImportDataFormat::idfAttribsOnly;
    const bool tabular = fmt == TImportDataFormat::idfTabular || fmt == TImportDataFormat::idfTabularMultiPoint;

    Settings.PointCount = Settings.LineCount = Settings.PolygonCount = 0;
    TSQLTable* table = cls->GetAttributeTable();
    table->AnalyzeTable();
    const std::string quotedTable = db.QuoteIdent(table->TableName, true);

    std::unique_ptr<TSQLCursor> matchQuery, updateCmd, insertCmd, batchCmd;
    TSQLiteRowBatch heldRows;
    int batchRows = 0;
    // The held attribute rows, after the features rows held with them; a partial batch row by
    // row.
    auto writeHeldRows = [&] {
        cls->Database()->FlushFeatureBatch();
        if (heldRows.Rows() == 0) return;
        if (heldRows.Rows() == batchRows) {
            heldRows.BindTo(static_cast<TSQLiteCursor&>(*batchCmd), 0, batchRows);
            batchCmd->Execute();
        } else {
            for (int r = 0; r < heldRows.Rows(); ++r) {
                heldRows.BindTo(static_cast<TSQLiteCursor&>(*insertCmd), r, 1);
                insertCmd->Execute();
            }
        }
        heldRows.Clear();
    };
    TBusyHandler& busy = BusyHandler();
    bool busyStarted = false;
    auto* fileCursor = dynamic_cast<TDbfCursor*>(&Cursor);
    TLayer* bulkLayer = nullptr;
    std::vector<std::string> droppedIndexes;
    // The project's own page cache comes back when the import ends, however it ends.
    int32_t projectCache = 0;
    bool cacheCapped = false;
    TScopeGuard restoreCache([&] {
        if (!cacheCapped) return;
        try {
            db.Execute("PRAGMA cache_size=" + std::to_string(projectCache));
        } catch (const std::exception&) {
            // The smaller cache only costs reading speed until the project is opened again.
        }
    });
    db.Start(true);
    try {
        // One row per drawn id would make the sequence table a third of the rows written.
        cls->Database()->BeginUniqueIdRun();
        if (Settings.DoEmpty()) Feature.Empty(true);
        // A class without entities gets its index packed in one pass after the rows.
        if (!attribsOnly) {
            bulkLayer = &cls->Layer();
            bulkLayer->BeginBulkLoad();
        }
        const int xCol = attribsOnly ? -1 : SourceColumn(Cursor, Settings.XField());
        int yCol = -1;
        if (tabular) yCol = SourceColumn(Cursor, Settings.YField());
        int eastCol = -1, northCol = -1, altCol = -1;
        if (fmt == TImportDataFormat::idfWKB && SameName(Settings.XField(), "Geometry")) {
            eastCol = Cursor.FindColumnIndex("Easting");
            northCol = Cursor.FindColumnIndex("Northing");
            altCol = Cursor.FindColumnIndex("Altitude");
        }
        // Tabular coordinates in degrees go to a projected project's system; coordinates in
        // the projected form of a lat/lon project's system come back to degrees.
        TCustomProjection* projection = Feature.Project() ? Feature.Project()->Projection() : nullptr;
        auto* latLon = dynamic_cast<TLatLonProjection*>(projection);
        TCustomProjection* projectedForm = latLon ? latLon->Projected() : nullptr;
        const bool toProjected = Settings.CoordType() != TImportCoordType::ictXY && projection && !latLon &&
                                 !dynamic_cast<TNonEarthProjection*>(projection);
        const bool toLatLon = Settings.CoordType() == TImportCoordType::ictXY && projectedForm;
        auto find = [&](const std::string& name) { return name.empty() ? -1 : Cursor.FindColumnIndex(name); };
        const int textCol = find(Settings.TextField()), angleCol = find(Settings.AngleField());
        const int idCol = find(Settings.FeatureIdField()), keyCol = find(Settings.KeyField());
        // The source column matching looks up must be there: a file that lacks it is told
        // before anything is written, not read at a column that does not exist.
        const bool matching = Settings.DoMatch() && !Settings.MatchField().empty() && !Settings.MatchField2().empty();
        const int match2Col = matching ? SourceColumn(Cursor, Settings.MatchField2()) : -1;
        if (fmt == TImportDataFormat::idfTabularMultiPoint && idCol < 0 && keyCol < 0 && textCol < 0)
            throw Exception("FeatureId or Key1 field must be specified for multi-point import");
        const int groupCol = idCol >= 0 ? idCol : keyCol >= 0 ? keyCol : textCol;
        const TStrings& skip = *Settings.SkipColumns();
        // A query on the project's own "features" table brings no attribute columns.
        auto* dbImport = dynamic_cast<TScheduledDbImport*>(&Settings);
        const bool skipAttributes = (skip.Count() == 1 && skip[0] == "<All>") ||
                                    (dbImport && SameName(dbImport->SQL()->SourceTable(), "features"));

        // A table holds a limited number of columns: a file of more is told in its words, before
        // the first column is added.
        const auto refuseTooManyColumns = [&] {
            const int limit = db.MaxTableColumns();
            if (limit <= 0) return;
            int taken = 0, added = 0;
            for (int i = 0; i < Cursor.ColumnCount(); ++i) {
                const TDataColumn& col = *Cursor.Columns()[i];
                if (col.ImportMatch == -1 || Listed(skip, col.Name)) continue;
                ++taken;
                if (!table->HasColumn(col.Name == "FeatureId" ? "importedFeatureId" : col.Name)) ++added;
            }
            const int total = table->Columns->Count() + added;
            if (total <= limit) return;
            throw Exception(FormatV("Cannot import %s: too many columns: %.0n columns to import would give the "
                                    "attribute table of %s %.0n columns, and a table holds at most %.0n",
                                    {SourceOf(Cursor, Feature), taken, Feature.GetName(), total, limit}));
        };
        if (matching) {
            std::string sql;
            if (!SameName(Settings.MatchField(), "FeatureId") && table->HasColumn(Settings.MatchField()))
                sql = "SELECT FeatureId FROM " + quotedTable + " WHERE " + db.QuoteIdent(Settings.MatchField(), true) + "=?";
            else
                sql = "SELECT FeatureId FROM features WHERE " + db.QuoteIdent(Settings.MatchField(), true) +
                      "=? AND FeatureClassId=" + std::to_string(classId);
            matchQuery = db.CreateCursor();
            matchQuery->PrepareSelect(sql);
        }
        std::string insertCols, insertValues, updateList;
        std::vector<int> bound;
        if (!skipAttributes) refuseTooManyColumns();
        if (!skipAttributes) {
            for (int i = 0; i < Cursor.ColumnCount(); ++i) {
                TDataColumn& col = *Cursor.Columns()[i];
                if (col.ImportMatch == -1 || Listed(skip, col.Name)) continue;
                col.ImportMatch = 1;
                bound.push_back(i);
                if (col.Name == "FeatureId") col.Name = "importedFeatureId";
                const std::string q = db.QuoteIdent(col.Name, true);
                insertCols += (insertCols.empty() ? "" : ", ") + q;
                insertValues += insertValues.empty() ? "?" : ", ?";
                if (!table->HasColumn(col.Name)) {
                    TSQLColumn added(nullptr);
                    added.Assign(col);
                    table->AddColumn(added);
                }
                if (Settings.DoMatch()) updateList += (updateList.empty() ? "" : ", ") + q + "=?";
            }
        }
        // The source columns whose attribute column holds numbers (as declared, or as added
        // for a column of numbers).
        std::vector<int> numericBound;
        for (const int col : bound) {
            const TSQLColumn* target = table->FindColumn(Cursor.Columns()[col]->Name);
            if (target && (target->ColumnType == ctInteger || target->ColumnType == ctFloat)) numericBound.push_back(col);
        }
        // The emptying and the new columns stay in the same transaction as the rows: a failed
        // import leaves the class as it was.
        if (!insertCols.empty()) {
            insertCols += ", FeatureId";
            insertValues += ", ?";
        }
        if (Settings.DoMatch() && !updateList.empty()) {
            updateCmd = db.CreateCursor();
            updateCmd->PrepareCommand("UPDATE " + quotedTable + " SET " + updateList + " WHERE FeatureId=?");
        }
        if ((Settings.DoInsert() || attribsOnly) && !insertCols.empty()) {
            insertCmd = db.CreateCursor();
            insertCmd->PrepareCommand("INSERT INTO " + quotedTable + " (" + insertCols + ") VALUES (" + insertValues + ")");
        }
        // Without matching nothing reads the rows back while the file is read: the new rows go
        // in batches, one statement each (see TTarvikSQLite::BeginFeatureBatch), the features
        // rows of a batch before its attribute rows.
        const int perRow = static_cast<int>(bound.size()) + 1;
        if (!matchQuery && dynamic_cast<TSQLiteCursor*>(insertCmd.get()))
            batchRows = std::min(TTarvikSQLite::FeatureBatchRows, 998 / perRow);
        if (batchRows > 1) {
            std::string rows = "(" + insertValues + ")";
            for (int r = 1; r < batchRows; ++r) rows += ", (" + insertValues + ")";
            batchCmd = db.CreateCursor();
            batchCmd->PrepareCommand("INSERT INTO " + quotedTable + " (" + insertCols + ") VALUES " + rows);
        }
        if (!matchQuery && !attribsOnly) cls->Database()->BeginFeatureBatch();

        // The datum shift of a source system is chosen once, before the rows.
        if (SourceSystem && projection) SourceSystem->InitDatumShift(projection, true);
        TWKBFeature wkb;
        datacursors::TBytesStream bytes;
        auto* shp = fmt == TImportDataFormat::idfShape ? dynamic_cast<TShpCursor*>(&Cursor) : nullptr;
        if (shp) cls->Layer();  // the class's kinds are stored with its layer
        // A point the project's system cannot take refuses the import, naming the file and the
        // record, as an export names the features it could not write.
        const auto refuseRecord = [&](const Exception& E) {
            const std::string place = RowPlace(Cursor, Feature);
            std::string system = projection->CoordSysName();
            if (system.empty()) system = projection->GetName();
            throw Exception("Cannot import " + place +
                            ": a point of it cannot be carried into the project's coordinate system " + system + ": " +
                            E.Message());
        };
        // So does a point, in the project's system, that the spatial index cannot hold, or a
        // height it cannot (the rows encode heights in the grid of positions).
        const TLayer& layer = cls->Layer();
        const auto checkPoint = [&](double x, double y) {
            if (!layer.Holds(x, y))
                throw Exception("Cannot import " + RowPlace(Cursor, Feature) + ": " + PointOutsideIndex(x, y));
        };
        const auto checkHeight = [&](double x, double y, double z) {
            if (!layer.Holds(z, z))
                throw Exception(
                    "Cannot import " + RowPlace(Cursor, Feature) +
                    Format(": the height %g of the point (%g, %g) is outside the range of the spatial index", z, x, y));
        };
        const TFeatureTypes5 allowedTypes = cls->AllowedTypes();
        busy.Start(Caption.empty() ? "Importing features into " + Feature.GetName() + "..." : Caption, mtInfo, true);
        busyStarted = true;
        if (Settings.DeleteUnmatched() && !attribsOnly)
            db.Execute("UPDATE features SET Deleted=2 WHERE FeatureClassId=? AND Deleted IS NULL", {classId});
        // A file of more rows than the project holds has the features indexes built once after
        // its rows. Matching looks rows up in them as it goes, so they stay for it; so do the
        // partial indexes of the columns this import leaves empty.
        if (shp && !attribsOnly && !matching) {
            std::vector<std::string> empty = {"Deleted", "RevisionId", "Key2", "Key3"};
            if (textCol < 0) empty.push_back("Label");
            if (keyCol < 0) empty.push_back("Key1");
            droppedIndexes = cls->Database()->DropFeatureIndexes(shp->DbfCount, empty);
            // A cache that holds every page written until the commit touches fresh memory for
            // each of them, which costs more than writing pages out early and reusing their
            // memory: the import's pages go to the file as a few megabytes of them fill up.
            int32_t pageSize = 0;
            if (dynamic_cast<TSQLiteConnection*>(&db) && db.SelectInt("PRAGMA cache_size", projectCache) &&
                db.SelectInt("PRAGMA page_size", pageSize)) {
                const int64_t cacheBytes =
                    projectCache >= 0 ? int64_t(projectCache) * pageSize : -int64_t(projectCache) * 1024;
                if (cacheBytes > ImportCacheKiB * 1024) {
                    db.Execute("PRAGMA cache_size=-" + std::to_string(ImportCacheKiB));
                    cacheCapped = true;
                }
            }
        }

        TFieldValueA groupRow;
        bool pending = false, useGroupRow = false;
        auto value = [&](int col) -> const TFieldValue* {
            return useGroupRow ? &groupRow[static_cast<size_t>(col)] : Cursor.GetValue(col);
        };
        auto bind = [&](TSQLCursor& cmd) {
            if (&cmd == insertCmd.get() && batchRows > 1) {
                for (int col : bound) heldRows.AddValue(value(col));
                heldRows.AddInt64(wkb.FeatureId);
                heldRows.EndRow();
                if (heldRows.Rows() == batchRows) writeHeldRows();
                return 1;
            }
            cmd.Reset();
            int p = 0;
            for (int col : bound) cmd.SetValue(p++, value(col), true);
            cmd.SetInt64(p, wkb.FeatureId);
            return cmd.Execute();
        };
        // A coordinate (or a number of the attribute table) that is not a finite number
        // refuses the file, naming the row and the column: read as 0, a letter O typed for a
        // zero or a text column chosen as the northing would put points elsewhere without a
        // word.
        const auto refuseValue = [&](int col, const std::string& What) {
            throw Exception("Cannot import " + RowPlace(Cursor, Feature) + ", column " + Cursor.Columns()[col]->Name +
                            ": " + What);
        };
        // What is wrong with a value that is no finite number.
        const auto notNumber = [&](int col) {
            const char decimal = DecimalOf(Cursor);
            if (decimal != '.' && Cursor.GetText(col).find('.') != std::string::npos)
                return ShownValue(Cursor, col) + " is not a number written with the file's decimal separator \"" +
                       std::string(1, decimal) + "\"";
            return ShownValue(Cursor, col) + " is not a finite number";
        };
        const auto number = [&](int col) {
            const std::optional<double> n = NumberOf(Cursor, col);
            if (!n) refuseValue(col, "the coordinate is empty");
            if (!std::isfinite(*n)) refuseValue(col, notNumber(col));
            return *n;
        };
        const auto degrees = [&](int col) {
            if (!NumberOf(Cursor, col)) refuseValue(col, "the coordinate is empty");
            const TFieldValue* v = Cursor.GetValue(col);
            // A file of degrees alone ("-0", "12.5") has them read as numbers.
            if (v->StorageType == stInt64 || v->StorageType == stDouble) return number(col);
            std::string why;
            try {
                const double d = ReadDMSText(Cursor.GetText(col), DecimalOf(Cursor));
                if (std::isfinite(d)) return d;
            } catch (const EConvertError& e) {
                why = ": " + e.Message();
            }
            refuseValue(col, ShownValue(Cursor, col) + " is not degrees, minutes and seconds" + why);
            return 0.0;
        };
        // Minutes or seconds in a column of their own: a number below 60 and not negative.
        const auto minutes = [&](int col, const char* What) {
            const double n = number(col);
            const std::string fault = MinutesFault(n);
            if (!fault.empty()) refuseValue(col, std::string("the ") + What + " " + ShownValue(Cursor, col) + " " + fault);
            return n;
        };
        // Minutes (and seconds) in the columns after the degrees: a file must have them.
        if (tabular && (Settings.CoordType() == TImportCoordType::ictDMSFields ||
                        Settings.CoordType() == TImportCoordType::ictDMFields)) {
            const bool seconds = Settings.CoordType() == TImportCoordType::ictDMSFields;
            const std::string source = SourceOf(Cursor, Feature);
            for (const int col : {xCol, yCol})
                if (col + (seconds ? 3 : 2) > Cursor.ColumnCount())
                    throw Exception("Cannot import " + source + ": the degrees in column " + Cursor.Columns()[col]->Name +
                                    " are to be followed by " +
                                    (seconds ? "columns of minutes and seconds" : "a column of minutes") +
                                    ", which the file does not have");
        }
        const bool fromCSV = dynamic_cast<TCSVCursor*>(&Cursor) != nullptr;
        const auto checkNumbers = [&] {
            for (const int col : numericBound) {
                const std::optional<double> n = NumberOf(Cursor, col);
                if (!n) continue;
                if (!std::isfinite(*n))
                    refuseValue(col, notNumber(col) + ", and the attribute table " + table->TableName +
                                         " holds numbers in this column");
                // A number in a form the file's column types take for text ("+1,5" in a file of
                // decimal commas) is stored as the number: its text would stay text in the table.
                TFieldValue& v = *Cursor.GetValue(col);
                if (fromCSV && v.StorageType != stInt64 && v.StorageType != stDouble) SetFieldDouble(v, *n);
            }
        };
        auto addCoordinate = [&]() {
            double x = 0, y = 0;
            switch (Settings.CoordType()) {
                case TImportCoordType::ictDMSFields:
                    x = std::fabs(number(xCol)) + minutes(xCol + 1, "minutes") / 60 + minutes(xCol + 2, "seconds") / 3600;
                    y = std::fabs(number(yCol)) + minutes(yCol + 1, "minutes") / 60 + minutes(yCol + 2, "seconds") / 3600;
                    break;
                case TImportCoordType::ictDMFields:
                    x = std::fabs(number(xCol)) + minutes(xCol + 1, "minutes") / 60;
                    y = std::fabs(number(yCol)) + minutes(yCol + 1, "minutes") / 60;
                    break;
                case TImportCoordType::ictDMS:
                    x = degrees(xCol);
                    y = degrees(yCol);
                    break;
                default:
                    x = number(xCol);
                    y = number(yCol);
            }
            if (std::fabs(x) <= 1e-12 && std::fabs(y) <= 1e-12) return;
            if (Settings.CoordType() == TImportCoordType::ictDMSFields || Settings.CoordType() == TImportCoordType::ictDMFields) {
                // Degrees of -0 are west of Greenwich or south of the equator.
                if (std::signbit(number(xCol))) x = -x;
                if (std::signbit(number(yCol))) y = -y;
            }
            if (Settings.XInverted()) x = -x;
            if (Settings.YInverted()) y = -y;
            try {
                if (toLatLon) {
                    long double lat = 0, lon = 0;
                    projectedForm->XY2LL(x, y, lat, lon);
                    x = static_cast<double>(lon * 180 / std::numbers::pi);
                    y = static_cast<double>(lat * 180 / std::numbers::pi);
                } else if (toProjected) {
                    const double lon = x, lat = y;
                    projection->LL2XY(lat * std::numbers::pi / 180, lon * std::numbers::pi / 180, x, y);
                }
            } catch (const Exception& e) {
                refuseRecord(e);
            }
            checkPoint(x, y);
            wkb.AddCoordinate(x, y, 0, 0, 0);
        };

        while ((pending || Cursor.Fetch()) && !busy.Aborted) {
            pending = false;
            useGroupRow = false;
            wkb.Clear();
            // The attributes of a feature come from its first row.
            checkNumbers();
            if (textCol >= 0) wkb.LabelStr = Cursor.GetText(textCol);
            if (angleCol >= 0) {
                // An orientation that is no number ("NE") would stand at 0 without a word; an
                // empty one does.
                const std::optional<double> angle = NumberOf(Cursor, angleCol);
                if (angle && !std::isfinite(*angle)) refuseValue(angleCol, notNumber(angleCol));
                wkb.Orientation = ImportOrientation(angle.value_or(0), Settings.AngleFormat(), Settings.AngleType(),
                                                    Settings.AngleAxis());
            }
            if (keyCol >= 0) wkb.Key1 = Cursor.GetText(keyCol);
            if (xCol >= 0) {
                if (fmt == TImportDataFormat::idfTabular) {
                    addCoordinate();
                    wkb.FeatureType = 0;
                    ++Settings.PointCount;
                } else if (fmt == TImportDataFormat::idfTabularMultiPoint) {
                    const std::string group = Cursor.GetText(groupCol);
                    addCoordinate();
                    groupRow = Cursor.GetRow();
                    useGroupRow = true;
                    while (Cursor.Fetch()) {
                        if (Cursor.GetText(groupCol) != group) {
                            pending = true;
                            break;
                        }
                        addCoordinate();
                    }
                    if (wkb.CoordinateCount <= 1) {
                        wkb.FeatureType = 0;
                        ++Settings.PointCount;
                    } else if (wkb.IsClosed()) {
                        wkb.FeatureType = 2;
                        ++Settings.PolygonCount;
                    } else {
                        wkb.FeatureType = 1;
                        ++Settings.LineCount;
                    }
                } else if (fmt == TImportDataFormat::idfWKB || fmt == TImportDataFormat::idfShape) {
                    int32_t len = 0;
                    const void* data = Cursor.IsNull(xCol) ? nullptr : Cursor.GetBytes(xCol, len);
                    if (data && len > 0) {
                        if (shp) {
                            // A record saved as it was read has its tag placed by the save,
                            // which measures it once for both. One carried into another system
                            // takes its tag along, and one the class holds as another kind keeps
                            // the tag of the kind it was read as.
                            const bool carried = (SourceSystem && projection) || toProjected || toLatLon;
                            shp->DecodeShape(wkb, carried);
                            if (!carried && FittedFeatureKind(wkb, cls->AllowedTypes()) != wkb.FeatureType)
                                wkb.TagIsDefault();
                            CheckShapeKind(*shp, Feature, allowedTypes);
                        } else if (fmt == TImportDataFormat::idfShape) {
                            wkb.LoadFromShpBytes(static_cast<const uint8_t*>(data), static_cast<size_t>(len));
                        } else {
                            bytes.SetPointer(const_cast<void*>(data), len);
                            if (eastCol >= 0 && northCol >= 0) {
                                wkb.TagX = Cursor.GetFloat(eastCol);
                                wkb.TagY = Cursor.GetFloat(northCol);
                                if (altCol >= 0) wkb.TagZ = Cursor.GetFloat(altCol);
                            }
                            wkb.LoadFromStream(&bytes);
                        }
                        try {
                            if (SourceSystem && projection)
                                ReprojectWKBFeature(wkb, *SourceSystem, projection, false);
                            else if (toProjected)
                                ProjectWKBFeature(wkb, *projection);
                            else if (toLatLon)
                                UnprojectWKBFeature(wkb, *projectedForm);
                        } catch (const Exception& e) {
                            refuseRecord(e);
                        }
                        for (int32_t i = 0; i < wkb.CoordinateCount; ++i) {
                            const TWKBCoordinate& c = wkb.Coordinates[size_t(i)];
                            checkPoint(c.X, c.Y);
                            if (wkb.Is3D) checkHeight(c.X, c.Y, c.Z);
                        }
                        checkPoint(wkb.TagX, wkb.TagY);
                        checkHeight(wkb.TagX, wkb.TagY, wkb.TagZ);
                    }
                }
            }
            int changed = 0;
            bool matched = false;
            if (matchQuery) {
                matchQuery->Reset();
                matchQuery->SetValue(0, value(match2Col), true);
                if (matchQuery->Fetch()) {
                    wkb.FeatureId = matchQuery->GetInt64(0);
                    matchQuery->Reset();
                    if (updateCmd) changed = bind(*updateCmd);
                    if (!attribsOnly) {
                        cls->SaveFeature(wkb, true, false, true);
                        matched = true;
                    } else if (changed == 0 && insertCmd) {
                        bind(*insertCmd);
                    }
                } else {
                    matchQuery->Reset();
                }
            }
            if (Settings.DoInsert() && !attribsOnly && (!Settings.DoMatch() || changed == 0)) {
                if (!matched) {
                    // A group's identifier is its first row's: the cursor already stands on the
                    // next group's first row (or past the last).
                    int64_t id = 0;
                    if (idCol >= 0) {
                        const TFieldValue* v = value(idCol);
                        if (!v || !v->TryGetInt64(id)) id = 0;
                    }
                    wkb.FeatureId = std::max<int64_t>(id, 0);
                    cls->SaveFeature(wkb, false, false, true);
                }
                if (insertCmd) bind(*insertCmd);
            }
            ReportWarnings(fileCursor, busy);
            if (Cursor.RowCount % 100 == 0) busy.Chat(FormatV("Imported %d features.", {Cursor.RowCount}), mtTransient);
        }
        // Also after a stop: the rows it reached stay.
        writeHeldRows();
        cls->Database()->EndFeatureBatch();
        // What the last fetch found (the end of a file shorter than another) and what was
        // only counted.
        ReportWarnings(fileCursor, busy);
        if (fileCursor && fileCursor->MoreWarnings > 0)
            busy.Warn(FormatV("... and %d more warnings of %s", {fileCursor->MoreWarnings, fileCursor->FileName}));
        // Also after a stop: the rows it reached stay, found through the indexes as ever.
        for (const std::string& sql : droppedIndexes) db.Execute(sql);
        // A stopped import has not reached every source row: the features it did not reach are
        // not known to be unmatched, so none is deleted.
        if (Settings.DeleteUnmatched() && !attribsOnly && busy.Aborted) {
            db.Execute("UPDATE features SET Deleted=NULL WHERE Deleted=2 AND FeatureClassId=?", {classId});
        } else if (Settings.DeleteUnmatched() && !attribsOnly) {
            db.Execute("DELETE FROM " + quotedTable +
                           " WHERE FeatureId IN (SELECT FeatureId FROM features WHERE Deleted=2 AND FeatureClassId=?)",
                       {classId});
            db.Execute("DELETE FROM features WHERE Deleted=2 AND FeatureClassId=?", {classId});
        }
        // Placed before the index file is committed with the rows.
        if (bulkLayer) bulkLayer->EndBulkLoad();
    } catch (...) {
        if (bulkLayer) bulkLayer->AbandonBulkLoad();
        if (busyStarted) {
            ReportWarnings(fileCursor, busy);
            busy.Done(FormatV("Imported %d features.", {Cursor.RowCount}), mtInfo, false);
        }
        db.Rollback(false);
        throw;
    }
    busy.Done(FormatV("Imported %d features.", {Cursor.RowCount}), mtInfo, false);
    db.Commit(false);  // ends the run of ids too
}

}  // namespace tarvik
