// The stored import and export jobs of a feature class: what its scheduled settings run.
#include "core/Busy.h"
#include "crs/CustomProjection.h"
#include "crs/Projections.h"
#include "crs/SystemFactors.h"
#include "data/CSVCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "features/Entities.h"
#include "features/GeoFeatures.h"
#include "features/FeatureFileCommands.h"
#include "formats/CSVImportDialog.h"
#include "formats/ExportOptionsDialogs.h"
#include "formats/FeatureImport.h"
#include "formats/ImportDialogs.h"
#include "formats/PrjFiles.h"
#include "formats/Shp.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/SQLSource.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

TShpExportOptionsAsker& InstalledShpExportAsker() {
    static TShpExportOptionsAsker asker;
    return asker;
}

// A name the project keeps relative to its folder (or absolute) as a full path.
std::string ScheduledFilePath(const TGeoFeature& Feature, const std::string& Name) {
    const TProject* project = Feature.Project();
    if (!project || project->Location().empty() || std::filesystem::path(Name).is_absolute()) return Name;
    return MakeAbsolutePath(project->Location(), Name);
}

// Columns that are not listed are left out of the import.
void LeaveOutUnlisted(TDataCursor& Cursor, const TStrings& Listed) {
    for (int i = 0; i < Cursor.ColumnCount(); ++i) {
        TDataColumn& column = *Cursor.Columns()[i];
        if (Listed.IndexOf(column.Name) < 0) column.ImportMatch = -1;
    }
}

// Depth first: the sub-folders of a folder before its own files matching Pattern (case
// ignored, as the patterns come from a file dialog).
void SearchShapefiles(const std::filesystem::path& Folder, const std::string& Pattern,
                      std::vector<std::filesystem::path>& Found) {
    std::error_code ec;
    std::vector<std::filesystem::path> folders, files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec)) {
        if (entry.is_directory(ec))
            folders.push_back(entry.path());
        else if (::fnmatch(Pattern.c_str(), entry.path().filename().c_str(), FNM_CASEFOLD) == 0)
            files.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    for (const auto& folder : folders) SearchShapefiles(folder, Pattern, Found);
    Found.insert(Found.end(), files.begin(), files.end());
}

// The system the coordinates of a shapefile are to be carried from into the project's; null
// when they are taken as they are. A project without features takes the file's system as its
// own instead (its coordinates then need no carrying).
TProjectionPtr<TCustomProjection> ShapefileSourceSystem(TGeoFeature& Feature, const std::string& Path,
                                                        const TShpSourceChoice& Choice, TBusyHandler& Busy) {
    TProject* project = Feature.Project();
    if (!project || !Choice.Reproject) return nullptr;
    TCustomProjection* own = project->Projection();
    TProjectionPtr<TCustomProjection> source;
    if (Choice.Source) {
        source = CreateProjectionByName(project, Choice.Source->GetName());
        if (source) source->Assign(Choice.Source);
    } else {
        const TPrjSystem prj = ReadPrjSystem(Path);
        if (prj.Present && !prj.Entry) {
            Busy.Warn(prj.FileName + " names a coordinate system that is not in the catalogue; the coordinates are "
                                     "taken as they are");
            return nullptr;
        }
        source = prj.Make(project);
    }
    if (!source || SameCoordSystem(source.get(), own)) return nullptr;
    if (project->GeoFeatures()->IsEmpty()) {
        project->SetProjection(source.get());
        return nullptr;
    }
    // A flat (non-earth) project's coordinates have no place on the earth to carry others to.
    if (IsNonEarth(own)) return nullptr;
    return source;
}

}  // namespace

std::string PrjDisagreement(const std::string& ShapeFile, TImportCoordType CoordType) {
    std::filesystem::path prj(ShapeFile);
    prj.replace_extension(".prj");
    if (!std::filesystem::exists(prj)) prj.replace_extension(".PRJ");
    std::ifstream in(prj, std::ios::binary);
    if (!in) return std::string();
    std::string wkt(4096, '\0');
    in.read(wkt.data(), std::streamsize(wkt.size()));
    wkt.resize(size_t(in.gcount()));
    // The first keyword of the well-known text tells the kind; its first quoted text names it.
    size_t at = wkt.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (at == std::string::npos) return std::string();
    std::string keyword;
    for (; at < wkt.size() && (std::isalnum(static_cast<unsigned char>(wkt[at])) || wkt[at] == '_'); ++at)
        keyword.push_back(char(std::toupper(static_cast<unsigned char>(wkt[at]))));
    const bool projected = keyword == "PROJCS" || keyword == "PROJCRS" || keyword == "PROJECTEDCRS";
    const bool geographic = keyword == "GEOGCS" || keyword == "GEOGCRS" || keyword == "GEOGRAPHICCRS" ||
                            keyword == "GEODCRS" || keyword == "GEODETICCRS";
    const bool asDegrees = CoordType != TImportCoordType::ictXY;
    if ((!projected || !asDegrees) && (!geographic || asDegrees)) return std::string();
    std::string name;
    if (const size_t q = wkt.find('"', at); q != std::string::npos) {
        const size_t e = wkt.find('"', q + 1);
        if (e != std::string::npos) name = " \"" + wkt.substr(q + 1, e - q - 1) + "\"";
    }
    return prj.string() + " describes " + (projected ? "projected" : "geographic") + " coordinates" + name +
           ", but the import takes them as " + (asDegrees ? "degrees" : "projected (X,Y) coordinates");
}

// ---------------------------------------------------------------------------------------------
// imports

void ImportFeatureDb(TGeoFeature& Feature) {
    TScheduledDbImport& settings = *Feature.ScheduledImport();
    TSQL& sql = *settings.SQL();
    if (!sql.Database() || Trim(sql.SQL()).empty()) return;
    std::unique_ptr<TSQLCursor> cursor = sql.GetCursor();
    if (!cursor) return;
    for (int i = 0; i < cursor->ColumnCount(); ++i) {
        TDataColumn& column = *cursor->Columns()[i];
        if (SameText(column.Name, "FeatureId")) {
            column.Name = "importedFeatureId";
            break;
        }
    }
    ImportFeatures(Feature, settings, *cursor);
}

std::vector<std::string> FindShapefiles(const TGeoFeature& Feature, const std::string& Root, const std::string& Pattern) {
    std::vector<std::filesystem::path> found;
    SearchShapefiles(ScheduledFilePath(Feature, Root), Pattern.empty() ? "*.shp" : Pattern, found);
    std::set<std::string> names;
    const TProject* project = Feature.Project();
    for (const auto& file : found)
        names.insert(project && !project->Location().empty() ? MakeRelativePath(project->Location(), file.string())
                                                             : file.string());
    return {names.begin(), names.end()};
}

void ImportFeatureShapefiles(TGeoFeature& Feature, const TShpSourceChoice& Choice) {
    TScheduledShpImport& settings = *Feature.ScheduledShpImport();
    TFeatureClass* cls = Feature.TarvikClass();
    if (!cls || !cls->Connection) {
        ShowMessage("Shapefile import not supported on v3.x projects. You need to upgrade your project to v4.x "
                    "(Tools->Maintenance->Upgrade) or use Tarvik 3 to import");
        return;
    }
    if (settings.AlwaysSearch() && !settings.ShapeRoot().empty()) {
        TStringList files;
        for (const std::string& name : FindShapefiles(Feature, settings.ShapeRoot(), settings.ShapeSearch())) files.Add(name);
        settings.SetShapeFiles(&files);
    }
    settings.SetXField("SHAPE");
    settings.SetDataFormat(TImportDataFormat::idfShape);
    const bool doEmpty = settings.DoEmpty();
    const bool deleteUnmatched = settings.DeleteUnmatched();
    TSQLConnection& db = *cls->Connection;
    const int64_t classId = Feature.FeatureClassId();
    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing shapefiles...", mtInfo, true);
    db.Start(true);
    try {
        // Copied: the list is not to change under the loop.
        TStringList files;
        files.Assign(*settings.ShapeFiles());
        // The features unmatched by all the files together are deleted, once after the last
        // file: deleting after each file would drop what the files before it brought.
        if (deleteUnmatched && files.Count() > 1) {
            db.Execute("UPDATE features SET Deleted=2 WHERE FeatureClassId=? AND Deleted IS NULL", {classId});
            settings.SetDeleteUnmatched(false);
        }
        for (int i = 0; i < files.Count(); ++i) {
            const std::string path = ScheduledFilePath(Feature, files[i]);
            TShpCursor cursor(path, fmOpenRead | fmShareDenyWrite);
            // The encoding chosen is the fallback: a code page the file declares by its .cpg
            // is believed first, the language driver after an explicit UTF-8.
            cursor.SetEncoding(settings.Encoding());
            TProjectionPtr<TCustomProjection> source = ShapefileSourceSystem(Feature, path, Choice, busy);
            if (!source)
                if (const std::string disagreement = PrjDisagreement(path, settings.CoordType()); !disagreement.empty())
                    busy.Warn(disagreement);
            LeaveOutUnlisted(cursor, *settings.SelectedFields());
            cursor.Columns()[cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
            ImportFeatures(Feature, settings, cursor, "Importing " + path, source.get());
            // Only the first file empties the class.
            settings.SetDoEmpty(false);
        }
        if (deleteUnmatched && files.Count() > 1) {
            // A stopped import did not reach every row: nothing is known to be unmatched.
            if (busy.Aborted) {
                db.Execute("UPDATE features SET Deleted=NULL WHERE Deleted=2 AND FeatureClassId=?", {classId});
            } else {
                db.Execute("DELETE FROM " + db.QuoteIdent(cls->GetAttributeTable()->TableName, true) +
                               " WHERE FeatureId IN (SELECT FeatureId FROM features WHERE Deleted=2 AND FeatureClassId=?)",
                           {classId});
                db.Execute("DELETE FROM features WHERE Deleted=2 AND FeatureClassId=?", {classId});
            }
        }
        db.Commit(false);
    } catch (...) {
        db.Rollback(false);
        settings.SetDoEmpty(doEmpty);
        settings.SetDeleteUnmatched(deleteUnmatched);
        busy.Stop();
        throw;
    }
    settings.SetDoEmpty(doEmpty);
    settings.SetDeleteUnmatched(deleteUnmatched);
    busy.Stop();
}

void ImportFeatureCSV(TGeoFeature& Feature) {
    TScheduledCSVImport& settings = *Feature.ScheduledCSVImport();
    if (settings.CSV().empty()) return;
    const std::string path = ScheduledFilePath(Feature, settings.CSV());
    TStrings* names = settings.ColumnNames()->Count() > 0 ? settings.ColumnNames() : nullptr;
    TCSVCursor cursor(path, fmOpenRead | fmShareDenyNone, settings.Encoding(), settings.FieldDelim(), settings.TextDelim(),
                      settings.DecimalChar(), names);
    if (settings.TextDelim() == 0) {
        // The cursor takes 0 for its default quote; no quoting is asked for here.
        cursor.QuoteChar = 0;
        cursor.Reset();
    }
    cursor.ScanFile(1000);
    LeaveOutUnlisted(cursor, *settings.SelectedFields());
    ImportFeatures(Feature, settings, cursor, "Importing " + path + "...");
}

// ---------------------------------------------------------------------------------------------
// exports

void ExportFeatureShapefile(TGeoFeature& Feature) { ExportShapefile(*Feature.ScheduledShpExport()); }

void SetShpExportOptionsAsker(TShpExportOptionsAsker Asker) {
    NoteInstalled(__func__);
    InstalledShpExportAsker() = std::move(Asker);
}

void ExportShapefiles(const std::string& FileName, TEntityIterator& Iterator) {
    std::vector<TGeoFeature*> classes = Iterator.FeatureList();
    if (classes.empty()) return;
    const std::filesystem::path file(FileName);
    std::vector<std::unique_ptr<TScheduledShpExport>> settings;
    for (TGeoFeature* cls : classes) {
        auto s = std::make_unique<TScheduledShpExport>(cls);
        s->SetShapeFile(settings.empty() ? FileName
                                         : (file.parent_path() / (cls->GetName() + file.extension().string())).string());
        const TShpExportOptionsAsker& ask = InstalledShpExportAsker();
        if (ask && !ask(*s, "Shapefile options: " + cls->GetName())) return;
        settings.push_back(std::move(s));
    }
    TGeoFeature* limit = Iterator.LimitFeature();
    try {
        for (auto& s : settings) {
            Iterator.SetLimitFeature(s->Feature());
            ExportShapefile(*s, &Iterator);
        }
    } catch (...) {
        Iterator.SetLimitFeature(limit);
        throw;
    }
    Iterator.SetLimitFeature(limit);
}

void ExportFeatureCSV(TGeoFeature& Feature) {
    TScheduledCSVExport& settings = *Feature.ScheduledCSVExport();
    TFeatureClass* cls = Feature.TarvikClass();
    if (!cls || !cls->Connection) throw Exception("Internal error: the feature class has no open project database");
    auto query = cls->Connection->GetCursor(cls->GetAttributesSQL(std::string(), std::string(), true, true, true));
    TBusyHandler& busy = BusyHandler();
    busy.Start(FormatV("Exporting to %s...", {settings.CSV()}), mtInfo, true);
    int64_t lines = 0;
    try {
        TCSVCursor out(settings.CSV(), fmCreate, settings.Encoding(), settings.FieldDelim(), settings.TextDelim(),
                       settings.DecimalChar());
        std::vector<int> sources;
        for (int i = 0; i < query->ColumnCount(); ++i) {
            const TDataColumn& column = *query->Columns()[i];
            if (settings.SelectedFields()->IndexOf(column.Name) < 0) continue;
            out.AddParam(column);
            sources.push_back(i);
        }
        out.QuoteChar = settings.TextDelim();
        out.CommaChar = settings.FieldDelim();
        out.DecimalChar = settings.DecimalChar();
        out.New();
        int easting = -1, northing = -1, altitude = -1, measure = -1, geometry = -1;
        int outEasting = -1, outNorthing = -1;
        if (settings.AllCoords()) {
            easting = query->GetColumnIndex("Easting");
            northing = query->GetColumnIndex("Northing");
            altitude = query->GetColumnIndex("Altitude");
            measure = query->GetColumnIndex("Measure");
            geometry = query->GetColumnIndex("Geometry");
            outEasting = out.GetParamIndex("Easting");
            outNorthing = out.GetParamIndex("Northing");
        }
        const int outAltitude = out.FindParamIndex("Altitude"), outMeasure = out.FindParamIndex("Measure");
        TWKBFeature wkb;
        while (query->Fetch() && !busy.Aborted) {
            for (size_t p = 0; p < sources.size(); ++p) out.SetValue(static_cast<int>(p), query->GetValue(sources[p]), true);
            if (!settings.AllCoords()) {
                out.Append();
                ++lines;
            } else {
                wkb.Clear();
                ReadFeatureGeometry(*query, easting, northing, altitude, measure, -1, -1, geometry, wkb);
                for (int v = 0; v < wkb.CoordinateCount; ++v) {
                    const TWKBCoordinate& c = wkb.Coordinates[static_cast<size_t>(v)];
                    out.SetFloat(outEasting, c.X);
                    out.SetFloat(outNorthing, c.Y);
                    if (outAltitude >= 0 && wkb.Is3D) out.SetFloat(outAltitude, c.Z);
                    if (outMeasure >= 0 && wkb.HasM) out.SetFloat(outMeasure, c.M);
                    out.Append();
                    ++lines;
                }
            }
            if (lines > 0 && lines % 10000 == 0) busy.Chat(FormatV("Exported %d rows", {lines}), mtTransient);
        }
    } catch (...) {
        busy.Stop();
        throw;
    }
    busy.Stop();
}

void InstallFeatureFileRoutines() {
    NoteInstalled(__func__);
    TFeatureFileRoutines routines;
    routines.ImportFeatureDb = ImportFeatureDb;
    routines.ImportFeatureShapefiles = [](TGeoFeature& Feature) { ImportFeatureShapefiles(Feature); };
    routines.ExportFeatureShapefile = ExportFeatureShapefile;
    routines.ImportFeatureCSV = ImportFeatureCSV;
    routines.ExportFeatureCSV = ExportFeatureCSV;
    routines.ExportFeatureDb = ExportFeatureDb;
    SetFeatureFileRoutines(std::move(routines));
    TFeatureFileCommands commands;
    commands.ImportShapefile = ImportShapefileCommand;
    commands.ImportCSV = ImportCSVCommand;
    commands.ExportShapefile = [](TGeoFeature& Feature) { ShpExportOptionsDlg(Feature); };
    commands.ExportCSV = CSVExportOptionsDlg;
    SetFeatureFileCommands(std::move(commands));
}

}  // namespace tarvik
