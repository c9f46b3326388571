// The stored import and export jobs of a feature class: what its scheduled settings run.
#include "core/Busy.h"
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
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
#include "formats/ImportTransaction.h"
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
#include "project/ScheduledImports.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/SQLSource.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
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

// How the coordinates of one shapefile are read: carried from Source into the project's
// system, or taken by CoordType (degrees or projected (X,Y) coordinates, converted to the
// project's system as the import's settings say).
struct TShapefileReading {
    TProjectionPtr<TCustomProjection> Source;
    TImportCoordType CoordType = TImportCoordType::ictXY;
    // Said in the status window when the .prj decided otherwise than the settings.
    std::string Note;
    // Said once the import has succeeded when the project took the file's system.
    std::string SystemTaken;
};

// The name a user knows a coordinate system by.
std::string SystemName(const TCustomProjection* System) {
    if (!System) return std::string();
    return System->CoordSysName().empty() ? System->GetName() : System->CoordSysName();
}

// A .prj that states the kind of coordinates decides how the numbers are read: a projected
// system's numbers are metres (or its unit) wherever they lie, so a polygon near a zone's
// origin is not taken for degrees. The guess from the numbers' range (CoordType) is only for
// files that do not say. A known system is carried into the project's, or becomes the
// project's when it holds no features yet (its coordinates then need no carrying).
TShapefileReading ShapefileReading(TGeoFeature& Feature, const std::string& Path, const TShpSourceChoice& Choice,
                                   TImportCoordType CoordType, TBusyHandler& Busy) {
    TShapefileReading reading;
    reading.CoordType = CoordType;
    TProject* project = Feature.Project();
    if (!project) return reading;
    TCustomProjection* own = project->Projection();
    const TPrjSystem prj = ReadPrjSystem(Path);
    if (!Choice.Reproject) {
        // In the project's own system: neither carried nor converted.
        reading.CoordType = dynamic_cast<TLatLonProjection*>(own) ? TImportCoordType::ictDecDeg
                                                                  : TImportCoordType::ictXY;
        return reading;
    }
    if (prj.Kind != TWktKind::wkOther) {
        reading.Note = PrjDisagreement(Path, CoordType);
        reading.CoordType =
            prj.Kind == TWktKind::wkProjected ? TImportCoordType::ictXY : TImportCoordType::ictDecDeg;
    }
    TProjectionPtr<TCustomProjection> source;
    if (Choice.Source) {
        source = CreateProjectionByName(project, Choice.Source->GetName());
        if (source) source->Assign(Choice.Source);
    } else {
        if (prj.Present && !prj.Entry) {
            Busy.Warn(prj.FileName + " names a coordinate system that is not in the catalogue; the coordinates are "
                                     "read as " +
                      (reading.CoordType == TImportCoordType::ictXY ? "projected (X,Y) coordinates" : "degrees"));
            return reading;
        }
        source = prj.Make(project);
    }
    if (!source) return reading;
    if (!SameCoordSystem(source.get(), own)) {
        if (project->GeoFeatures()->IsEmpty()) {
            // The user chose the project's system, maybe a moment ago: that the import put
            // another in its place is said, with both names.
            reading.SystemTaken = "The project held no features, so it now uses the coordinate system of " + Path +
                                  ", " + SystemName(source.get()) + ", in place of " + SystemName(own) + ".";
            project->SetProjection(source.get());
        } else if (!IsNonEarth(own)) {
            reading.Source = std::move(source);
            return reading;
        }
        // A flat (non-earth) project's coordinates have no place on the earth to carry
        // others to: they are taken as they are.
    }
    reading.CoordType = dynamic_cast<TLatLonProjection*>(project->Projection()) ? TImportCoordType::ictDecDeg
                                                                                : TImportCoordType::ictXY;
    return reading;
}

// Projected coordinates reach a latitude/longitude project only through its secondary
// (projected) system; without one they would be stored as if they were degrees.
void RefuseUnplacedCoordinates(TGeoFeature& Feature, const std::string& Path, const TShapefileReading& Reading) {
    TProject* project = Feature.Project();
    if (Reading.Source || Reading.CoordType != TImportCoordType::ictXY || !project ||
        !dynamic_cast<TLatLonProjection*>(project->Projection()))
        return;
    const TCustomProjection* secondary = project->Projection2();
    if (secondary && !IsNonEarth(secondary)) return;
    throw Exception(Path + ": The shapefile contains projected (X,Y) coordinates. Please select a secondary "
                           "coordinate system for reprojection.");
}

// The import settings of a class as an import found them, given back when it is refused. All
// three: a window stores its choices in one of them before the import runs. The copies are no
// events of their own (their schedules are kept aside), so no timer ever runs them.
class TClassImportSettings {
public:
    explicit TClassImportSettings(TGeoFeature& Feature) : FFeature(Feature) {
        Keep(Feature.ScheduledImport(), FDb, FSchedules[0]);
        Keep(Feature.ScheduledShpImport(), FShp, FSchedules[1]);
        Keep(Feature.ScheduledCSVImport(), FCSV, FSchedules[2]);
    }
    void Restore() {
        GiveBack(FDb, FSchedules[0], FFeature.ScheduledImport());
        GiveBack(FShp, FSchedules[1], FFeature.ScheduledShpImport());
        GiveBack(FCSV, FSchedules[2], FFeature.ScheduledCSVImport());
    }

private:
    struct TSchedule {
        TDaysOfWeek Days = 0;
        int32_t TimeOfDay = 0, Interval = 0;
        std::string EventName;
        bool Disabled = false;
    };
    template <class TSettings>
    static void Keep(const TSettings* From, TSettings& Copy, TSchedule& Schedule) {
        if (!From) return;
        CopySettings(*From, Copy);
        Schedule = {From->DaysOfWeek(), From->TimeOfDay(), From->Interval(), From->EventName(), From->Disabled()};
    }
    template <class TSettings>
    static void GiveBack(const TSettings& Copy, const TSchedule& Schedule, TSettings* To) {
        if (!To) return;
        To->SetDaysOfWeek(Schedule.Days);
        To->SetTimeOfDay(Schedule.TimeOfDay);
        To->SetInterval(Schedule.Interval);
        To->SetEventName(Schedule.EventName);
        // Last, as the schedule dialog stores it: whether it can be on depends on the schedule.
        // An event without a schedule is off either way; it is left as it is, so that giving
        // it a schedule later puts it on the timer as before.
        if (Schedule.Disabled || Schedule.Days != 0 || Schedule.Interval != 0) To->SetDisabled(Schedule.Disabled);
        CopySettings(Copy, *To);
    }
    static void CopySettings(const TScheduledDbImport& From, TScheduledDbImport& To) {
        To.AssignSettings(From);
        To.SetSQL(From.SQL());
    }
    static void CopySettings(const TScheduledShpImport& From, TScheduledShpImport& To) {
        To.AssignSettings(From);
        To.SetShapeRoot(From.ShapeRoot());
        To.SetShapeSearch(From.ShapeSearch());
        To.SetAlwaysSearch(From.AlwaysSearch());
        To.SetCheckPolygons(From.CheckPolygons());
        To.SetEncoding(From.Encoding());
        To.SetShapeFiles(From.ShapeFiles());
    }
    static void CopySettings(const TScheduledCSVImport& From, TScheduledCSVImport& To) {
        To.AssignSettings(From);
        To.SetCSV(From.CSV());
        To.SetFieldDelim(From.FieldDelim());
        To.SetTextDelim(From.TextDelim());
        To.SetDecimalChar(From.DecimalChar());
        To.SetEncoding(From.Encoding());
        To.SetColumnNames(From.ColumnNames());
    }

    TGeoFeature& FFeature;
    TScheduledDbImport FDb{nullptr};
    TScheduledShpImport FShp{nullptr};
    TScheduledCSVImport FCSV{nullptr};
    TSchedule FSchedules[3];
};

// The imports into a class refused so far: a window that showed a refusal and is then
// cancelled leaves nothing of itself.
int64_t& RefusedClassImports() {
    static int64_t refused = 0;
    return refused;
}

}  // namespace

void ImportIntoClass(TGeoFeature& Feature, const std::function<void()>& Import) {
    bool cancelled = false;
    const int64_t refusedBefore = RefusedClassImports();
    ImportKeepingProject(Feature.Project(), [&] {
        TClassImportSettings settings(Feature);
        try {
            Import();
        } catch (const EAbort&) {
            // An import the window ran was refused (the window said so and stayed): the
            // cancel takes back everything, as the refusal would have.
            if (RefusedClassImports() != refusedBefore) {
                settings.Restore();
                throw;
            }
            cancelled = true;
        } catch (...) {
            ++RefusedClassImports();
            settings.Restore();
            throw;
        }
    });
    // The rows were committed outside the maps: every map of the project follows them (the
    // idle work reads the mark), a cancelled import's given-back rows too.
    if (TTarvikSQLite* db = Feature.ProjectDatabase()) db->NeedsRedraw = true;
    if (cancelled) throw EAbort();
    // So do the open grids of the class's rows.
    TellClassImported(Feature);
}

void ImportIntoClassThroughWindow(TGeoFeature& Feature, const std::function<bool()>& Window) {
    TProject* project = Feature.Project();
    const bool modified = project && project->Modified();
    ImportIntoClass(Feature, [&] {
        TClassImportSettings settings(Feature);
        if (Window()) return;
        // What the command set before its window and what the window stored go back: a
        // cancelled window leaves the class's settings and schedule as they were, and a
        // project that had nothing to save has nothing to save.
        settings.Restore();
        if (project && !modified) project->SetModified(false);
        throw EAbort();
    });
}

std::string PrjDisagreement(const std::string& ShapeFile, TImportCoordType CoordType) {
    const std::string prj = PrjFileOf(ShapeFile);
    if (prj.empty()) return std::string();
    std::ifstream in(prj, std::ios::binary);
    std::string wkt(4096, '\0');
    in.read(wkt.data(), std::streamsize(wkt.size()));
    wkt.resize(size_t(in.gcount()));
    const TWktKind kind = WktKindOf(wkt);
    const bool asDegrees = CoordType != TImportCoordType::ictXY;
    if ((kind != TWktKind::wkProjected || !asDegrees) && (kind != TWktKind::wkGeographic || asDegrees))
        return std::string();
    // The first quoted text names the system.
    std::string name;
    if (const size_t q = wkt.find('"'); q != std::string::npos) {
        const size_t e = wkt.find('"', q + 1);
        if (e != std::string::npos) name = " \"" + wkt.substr(q + 1, e - q - 1) + "\"";
    }
    const bool projected = kind == TWktKind::wkProjected;
    return prj + " describes " + (projected ? "projected" : "geographic") + " coordinates" + name +
           "; they are read so, not as " + (asDegrees ? "degrees" : "projected (X,Y) coordinates") +
           " as the import's settings say";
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
    const TImportCoordType coordType = settings.CoordType();
    // A project that takes a file's system and then fails the import gets its own back.
    TProjectSystemKeeper system(Feature.Project());
    TSQLConnection& db = *cls->Connection;
    const int64_t classId = Feature.FeatureClassId();
    TBusyHandler& busy = BusyHandler();
    std::string systemTaken;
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
            const TShapefileReading reading = ShapefileReading(Feature, path, Choice, coordType, busy);
            RefuseUnplacedCoordinates(Feature, path, reading);
            if (!reading.Note.empty()) busy.Warn(reading.Note);
            if (!reading.SystemTaken.empty()) systemTaken = reading.SystemTaken;
            LeaveOutUnlisted(cursor, *settings.SelectedFields());
            cursor.Columns()[cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
            // The file's own reading for this file only; the settings keep what was chosen.
            settings.SetCoordType(reading.CoordType);
            ImportFeatures(Feature, settings, cursor, "Importing " + path, reading.Source.get());
            settings.SetCoordType(coordType);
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
        system.Restore();
        settings.SetDoEmpty(doEmpty);
        settings.SetDeleteUnmatched(deleteUnmatched);
        settings.SetCoordType(coordType);
        busy.Stop();
        throw;
    }
    settings.SetDoEmpty(doEmpty);
    settings.SetDeleteUnmatched(deleteUnmatched);
    busy.Stop();
    if (!systemTaken.empty()) ReportNotice(systemTaken);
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
    // A quote left open would take in the rows after it without a word.
    cursor.RefuseUnclosedQuotes = true;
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
    // The scheduler's runs, each inside the guard of a class import.
    routines.ImportFeatureDb = [](TGeoFeature& Feature) { ImportIntoClass(Feature, [&] { ImportFeatureDb(Feature); }); };
    routines.ImportFeatureShapefiles = [](TGeoFeature& Feature) {
        ImportIntoClass(Feature, [&] { ImportFeatureShapefiles(Feature); });
    };
    routines.ExportFeatureShapefile = ExportFeatureShapefile;
    routines.ImportFeatureCSV = [](TGeoFeature& Feature) { ImportIntoClass(Feature, [&] { ImportFeatureCSV(Feature); }); };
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
