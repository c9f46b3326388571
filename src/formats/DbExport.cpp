// The export of a feature class into a table of another database.
#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "formats/FeatureImport.h"
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/ScheduledImports.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// The project database that holds Feature's rows. Raises when the class is not stored or its
// connection is missing, so callers can use the reference unchecked.
TSQLConnection& ExportSourceConnection(TGeoFeature& Feature) {
    TFeatureClass* cls = Feature.TarvikClass();
    if (!cls || !cls->Connection) throw Exception("Internal error: the feature class has no open project database");
    return *cls->Connection;
}

// With NoRows the condition "1=0" matches nothing, which yields the column list without reading a
// feature. The same SQL otherwise serves the export, so names listed by DbExportColumns are found
// again there.
std::unique_ptr<TSQLCursor> ExportSourceQuery(TGeoFeature& Feature, bool NoRows) {
    TFeatureClass* cls = Feature.TarvikClass();
    return ExportSourceConnection(Feature).GetCursor(
        cls->GetAttributesSQL(std::string(), NoRows ? "1=0" : std::string(), true, true, true));
}

// One destination column: its name and the declared type used when the table is made.
struct TDbExportColumn {
    std::string Name;
    // The source's type at first; for an existing table ExportFeatureDb replaces it with the
    // destination's type, which DbExportValueFits then checks against.
    TColumnType Type = ctUnknown;
    // The SQL type for CREATE TABLE. For an existing table it carries the destination's MaxLength
    // as digits instead, until the limits are read from it.
    std::string Declared;
    int Source = -1;  // column of the source query; -1 for a geometry column
};

// Geometry is written as a binary column, and text without a known length gets 255, as does a
// column of unknown type. Length matters just for text and the types left to the default branch.
std::string DbExportTypeText(TSQLConnection& Db, TColumnType Type, int32_t Length) {
    switch (Type) {
        case ctFloat: return "DOUBLE PRECISION";
        case ctBLOB: case ctGeometry: return Db.GetDataTypeString(ctBLOB);
        case ctText: return Db.GetDataTypeString(ctText, Length > 0 ? Length : 255);
        case ctUnknown: return Db.GetDataTypeString(ctText, 255);
        default: return Db.GetDataTypeString(Type, Length);
    }
}

// Whether Value can be stored in a column of Type and MaxLength without loss.
bool DbExportValueFits(const TFieldValue* Value, TColumnType Type, int32_t MaxLength) {
    // Null goes into a column of any type here; a NOT NULL rule of the destination is left to its
    // server.
    if (!Value || Value->StorageType == stNull || Value->StorageType == stUnknown) return true;
    switch (Type) {
        case ctInteger: {
            int64_t v;
            if (Value->StorageType == stInt64) return true;
            // A double is refused for an integer column even when it is whole, such as 3.0. Text
            // is accepted when it reads as an integer.
            if (Value->StorageType == stDouble) return false;
            return Value->TryGetInt64(v);
        }
        case ctFloat: {
            double v;
            return Value->IsNumber() || Value->TryGetDouble(v);
        }
        case ctText: {
            // A length of 0 or less means the column sets no limit.
            if (MaxLength <= 0) return true;
            // Declared lengths count characters, not bytes.
            int32_t characters = 0;
            // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" takes two
            // bytes but counts as one character.
            for (const char c : Value->GetUTF8Text())
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
            return characters <= MaxLength;
        }
        default: return true;
    }
}

// A project read from its file does not know the format chosen before: the geometry columns of
// the table the last export made tell it, so that a scheduled run repeats that export.
TDbExportFormat DbExportTableFormat(const TScheduledDbExport& Settings, TSQLCursor& Probe) {
    // A format chosen in this session wins over what the table shows. An X column also leaves the
    // settings' format in force, so Geometry and Shape are looked at only in a table without X.
    if (Settings.ExportFormatChosen() || Probe.FindColumnIndex("X") >= 0) return Settings.ExportFormat();
    if (Probe.FindColumnIndex("Geometry") >= 0) return TDbExportFormat::defWKB;
    if (Probe.FindColumnIndex("Shape") >= 0) return TDbExportFormat::defShape;
    return Settings.ExportFormat();
}

}  // namespace

// The format an export to Table would use, found without exporting. A blank name or a table not
// yet made has no columns to judge by, so the settings decide.
TDbExportFormat DbExportFormatFor(const TScheduledDbExport& Settings, TSQLConnection& Db, const std::string& Table) {
    if (Settings.ExportFormatChosen() || Trim(Table).empty() || !Db.TableExists(Trim(Table)))
        return Settings.ExportFormat();
    auto probe = Db.GetCursor("SELECT * FROM " + Db.QuoteIdent(Trim(Table), true) + " WHERE 1=0");
    return DbExportTableFormat(Settings, *probe);
}

// Lists the exportable attributes as pairs of name and whether the features table has a column of
// that name. ExportFeatureDb takes those marked false as its default choice. Binary and geometry
// columns are left out, as the geometry is exported in columns of its own.
std::vector<std::pair<std::string, bool>> DbExportColumns(TGeoFeature& Feature) {
    TSQLConnection& db = ExportSourceConnection(Feature);
    std::set<std::string> featureColumns;
    {
        // The inner block closes this cursor before the next query opens. Names are compared in
        // upper case, so the databases' spelling does not matter.
        auto features = db.GetCursor("SELECT * FROM features WHERE 1=0");
        for (int i = 0; i < features->ColumnCount(); ++i) featureColumns.insert(UpperCase(features->Columns()[i]->Name));
    }
    std::vector<std::pair<std::string, bool>> list;
    auto query = ExportSourceQuery(Feature, true);
    for (int i = 0; i < query->ColumnCount(); ++i) {
        const TDataColumn& column = *query->Columns()[i];
        if (column.ColumnType == ctBLOB || column.ColumnType == ctGeometry) continue;
        list.emplace_back(column.Name, featureColumns.count(UpperCase(column.Name)) > 0);
    }
    return list;
}

// Exports all rows of the class in one transaction: it settles the columns and checks them against
// an existing table, makes the table if needed, then inserts row by row. An existing table is
// added to, not emptied. Any failure or abort rolls back and is raised again.
void ExportFeatureDb(TGeoFeature& Feature) {
    TScheduledDbExport& settings = *Feature.ScheduledDbExport();
    TMapDatabase* target = settings.Database();
    if (!target) throw Exception("No database is chosen for the export of " + Feature.GetName());
    const std::string table = Trim(settings.Table());
    if (table.empty()) throw Exception("No table is chosen for the export of " + Feature.GetName());

    // The chosen columns; with none chosen, the class's own attributes.
    std::vector<std::string> chosen;
    if (settings.ExportFields()->Count() > 0) {
        for (int i = 0; i < settings.ExportFields()->Count(); ++i) chosen.push_back((*settings.ExportFields())[i]);
    } else {
        for (const auto& [name, fromFeatures] : DbExportColumns(Feature))
            if (!fromFeatures) chosen.push_back(name);
    }

    auto query = ExportSourceQuery(Feature, false);
    target->Connect();
    TSQLConnection* out = target->SQLConnection();
    if (!out) throw Exception("The database " + target->GetName() + " is not connected");

    // Decided once, before the table can be made. The same answer later tells the error path
    // whether the table is this export's own and may be dropped.
    const bool exists = out->TableExists(table);
    std::unique_ptr<TSQLCursor> probe;
    if (exists) probe = out->GetCursor("SELECT * FROM " + out->QuoteIdent(table, true) + " WHERE 1=0");
    // An open probe lets the table's geometry columns decide; a new table follows the settings.
    const TDbExportFormat format = probe ? DbExportTableFormat(settings, *probe) : settings.ExportFormat();

    std::vector<TDbExportColumn> columns;
    // Geometry columns go first, and the row loop adds its arguments in the same order. The marks
    // of the INSERT are matched by position, so changing one order without the other would put
    // values into wrong columns.
    switch (format) {
        case TDbExportFormat::defXY:
            columns.push_back({"X", ctFloat, "DOUBLE PRECISION", -1});
            columns.push_back({"Y", ctFloat, "DOUBLE PRECISION", -1});
            break;
        case TDbExportFormat::defWKB: columns.push_back({"Geometry", ctBLOB, DbExportTypeText(*out, ctBLOB, 0), -1}); break;
        case TDbExportFormat::defShape: columns.push_back({"Shape", ctBLOB, DbExportTypeText(*out, ctBLOB, 0), -1}); break;
    }
    for (const std::string& name : chosen) {
        // The chosen names come from stored settings, and the class may have lost an attribute
        // since; that is refused before the destination is touched.
        const int index = query->FindColumnIndex(name);
        if (index < 0) throw Exception("The column " + name + " is not an attribute of " + Feature.GetName());
        const TDataColumn& column = *query->Columns()[index];
        columns.push_back({column.Name, column.ColumnType, DbExportTypeText(*out, column.ColumnType, column.MaxLength), index});
    }

    if (exists) {
        // The table's own columns decide what fits.
        for (TDbExportColumn& c : columns) {
            const int index = probe->FindColumnIndex(c.Name);
            if (index < 0) throw Exception("The table " + table + " has no column " + c.Name);
            const TDataColumn& dest = *probe->Columns()[index];
            const bool binary = c.Type == ctBLOB;
            const bool destBinary = dest.ColumnType == ctBLOB || dest.ColumnType == ctGeometry;
            // Binary and non-binary columns do not mix, so WKB bytes cannot go into a text column.
            // Other differences, such as text into an integer column, are judged value by value in
            // the row loop.
            if (binary != destBinary && dest.ColumnType != ctUnknown)
                throw Exception("The column " + c.Name + " of the table " + table + " does not fit the exported values");
            // A destination type the driver does not know keeps the source's type for the later
            // checks.
            c.Type = dest.ColumnType == ctUnknown ? c.Type : dest.ColumnType;
            c.Declared = std::to_string(dest.MaxLength);
        }
        // Some servers take no other statement while a result of the connection is open.
        probe.reset();
    }

    // Column limits of an existing table, by position.
    std::vector<int32_t> limits(columns.size(), 0);
    // For a new table the limits stay 0, which DbExportValueFits takes as no limit.
    if (exists)
        for (size_t i = 0; i < columns.size(); ++i) limits[i] = StrToIntDef(columns[i].Declared, 0);

    TBusyHandler& busy = BusyHandler();
    busy.Start("Exporting " + Feature.GetName() + " to " + table + "...", mtInfo, true);
    int64_t rows = 0;
    // From here on each way out must end in Commit or Rollback, and in busy.Stop.
    out->Start(true);
    try {
        if (!exists) {
            std::string create = "CREATE TABLE " + out->QuoteIdent(table, true) + " (";
            for (size_t i = 0; i < columns.size(); ++i)
                create += (i ? ", " : "") + out->QuoteIdent(columns[i].Name, true) + " " + columns[i].Declared;
            out->Execute(create + ")");
        }
        // The statement text is built once and executed for each row with new arguments. With
        // columns X, Y and NAME it ends in "VALUES (?, ?, ?)".
        std::string insert = "INSERT INTO " + out->QuoteIdent(table, true) + " (";
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            insert += (i ? ", " : "") + out->QuoteIdent(columns[i].Name, true);
            marks += i ? ", ?" : "?";
        }
        insert += ") VALUES (" + marks + ")";

        const int easting = query->GetColumnIndex("Easting"), northing = query->GetColumnIndex("Northing");
        // These columns may be absent; FindColumnIndex then gives a negative index.
        const int altitude = query->FindColumnIndex("Altitude"), measure = query->FindColumnIndex("Measure");
        const int geometry = query->FindColumnIndex("Geometry");
        TWKBFeature wkb;
        std::vector<uint8_t> bytes;
        // The arguments hold pointers to these values, so they are declared outside the loop and
        // stay alive and unchanged until Execute has run.
        TFieldValue x, y, blob;
        while (query->Fetch()) {
            // An abort by the user takes the same path as an error, so the rows already inserted
            // are rolled back.
            if (busy.Aborted) throw EAbort();
            TConstArgs args;
            if (format == TDbExportFormat::defXY) {
                x.SetDouble(query->GetFloat(easting));
                y.SetDouble(query->GetFloat(northing));
                args.emplace_back(&x);
                args.emplace_back(&y);
            } else {
                wkb.Clear();
                bytes.clear();
                // A feature whose geometry cannot be read is still exported, with null in the
                // geometry column.
                if (ReadFeatureGeometry(*query, easting, northing, altitude, measure, -1, -1, geometry, wkb)) {
                    if (format == TDbExportFormat::defWKB)
                        wkb.SaveToBytes(bytes);
                    else
                        wkb.SaveToShpBytes(bytes);
                    blob.SetBytes(bytes.data(), static_cast<int32_t>(bytes.size()), false, false);
                } else {
                    blob.SetNull();
                }
                args.emplace_back(&blob);
            }
            for (size_t i = 0; i < columns.size(); ++i) {
                // Geometry columns have Source -1 and their arguments are already in the list.
                if (columns[i].Source < 0) continue;
                const TFieldValue* value = query->GetValue(columns[i].Source);
                // Checked here so that the message can name the feature, by the number in the
                // query's first column, and the column; nothing is shortened or rounded to fit.
                if (!DbExportValueFits(value, columns[i].Type, limits[i]))
                    throw Exception("The value of " + Feature.GetName() + " " + IntToStr(query->GetInt64(0)) +
                                    " does not fit the column " + columns[i].Name + " of the table " + table);
                args.emplace_back(value);
            }
            out->Execute(insert, args);
            ++rows;
            if (rows % 1000 == 0) busy.Chat(FormatV("Exported %d rows", {rows}), mtTransient);
        }
        // Inside the try, so a failing commit is also rolled back and a new table removed.
        out->Commit();
    } catch (...) {
        out->Rollback();
        // Engines that commit a table definition at once keep the new table: it goes again,
        // so a failed export leaves nothing behind.
        if (!exists) {
            // A failure of this clean-up is swallowed, so the caller gets the error that stopped
            // the export.
            try {
                if (out->TableExists(table)) out->DropTable(table, true);
            } catch (const Exception&) {
            }
        }
        busy.Stop();
        throw;
    }
    busy.Stop();
}

}  // namespace tarvik
