// GPX files in and out, and geotagged JPEG photographs as points.
//
// What must stay true:
// - features are saved one by one as their elements end; an error cancels the update bracket
//   and what was saved before stays;
// - a text element's value is all of its character events (a name split by a character
//   reference keeps every piece), and names are written escaped;
// - a link is followed only to a regular ".jpg"/".jpeg" file in the GPX file's folder or below
//   it: a GPX file from elsewhere cannot make the import read or store any other file;
// - numbers are read and written with "." whatever the locale; a position that is missing, no
//   number ("abc", "1O.5", "0x10", "12abc", empty) or not a finite one, or one the spatial index
//   cannot hold, refuses the file, naming it, the line and the attribute;
// - a name longer than MaxNameLength is refused: only names keep text, so what a file holds
//   cannot grow memory beyond that;
// - a file that ends inside an element (a download cut short) keeps the features that ended
//   before the cut and is reported as damaged, naming the file and the line; one left open by a
//   wrong tag before the end is reported at the line of that tag, as the XML reader names it;
// - a file whose document is not <gpx> (empty, plain text, another kind of XML) refuses the
//   import, naming the file and why.
// - an export writes every feature that converts to WGS 84 and names those it left out; a
//   file it could not finish does not stay behind.
#include "formats/GPX.h"

#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "core/TextStreams.h"
#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "documents/Exif.h"
#include "documents/PhotoStore.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/CoordinateText.h"
#include "formats/ImportTransaction.h"
#include "formats/SAX_XML.h"
#include "formats/WGS84Export.h"
#include "geometry/AreaCoordList.h"
#include "geometry/CompGeom.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PointList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Assert.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace tarvik {

namespace gpx {

constexpr const char* Module = "GPX";
constexpr size_t MaxNameLength = size_t(1) << 20;

std::string LowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The picture a link names, when it is a regular JPEG file in Folder or below it; empty when
// the link names something else. Missing: the link stays inside but names no file.
std::string LinkedPicture(const std::string& Href, const std::filesystem::path& Folder, bool& Missing) {
    namespace fs = std::filesystem;
    Missing = false;
    std::string path = Href;
    if (path.rfind("file://", 0) == 0)
        path.erase(0, 7);
    else if (path.find("://") != std::string::npos)
        return std::string();  // a web address: nothing on this machine to store
    const std::string ext = LowerCase(fs::path(path).extension().string());
    if (ext != ".jpg" && ext != ".jpeg") return std::string();
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(Folder, ec);
    if (ec) return std::string();
    fs::path target = fs::path(path).is_absolute() ? fs::path(path) : Folder / path;
    target = fs::weakly_canonical(target, ec);
    if (ec) return std::string();
    // Inside: the root's components are a prefix of the target's (symbolic links resolved).
    auto r = root.begin(), t = target.begin();
    for (; r != root.end() && t != target.end(); ++r, ++t)
        if (*r != *t) break;
    if (r != root.end()) return std::string();
    if (!fs::exists(target, ec)) {
        Missing = true;
        return target.string();
    }
    if (!fs::is_regular_file(target, ec)) return std::string();
    return target.string();
}

// The project's system when it converts from and to WGS 84; null for a non-earth system, whose
// coordinates are taken and written as they are.
TCustomProjection* WGS84Related(TProject* Project) {
    TCustomProjection* projection = Project ? Project->Projection() : nullptr;
    return projection && !IsNonEarth(projection) ? projection : nullptr;
}

// The project's database connection; null for a project without one.
TTarvikSQLite* ProjectDatabase(TProject* Project) {
    TMapDatabase* db = Project ? Project->ProjectDB() : nullptr;
    return db ? dynamic_cast<TTarvikSQLite*>(db->SQLConnection()) : nullptr;
}

// Shows the classes made by an import: displays in the draw target's view and a zoom to
// their bounds, or displays in the project's first view.
void ShowImported(TProject* Project, TDrawTarget* DrawTarget, const std::vector<TGeoFeature*>& Classes) {
    TMapView* view = nullptr;
    if (DrawTarget)
        view = DrawTarget->ActiveView();
    else if (Project && Project->Views() && Project->Views()->Count() > 0)
        view = Project->Views()->GetItem(0);
    if (!view || !view->Displays()) return;
    TDRect bounds;
    bool any = false;
    for (TGeoFeature* f : Classes) {
        if (!f) continue;
        f->RecalcBounds();
        view->Displays()->New(f);
        const TDRect r = f->GetBoundsRect();
        if (any)
            UnionDRects(bounds, r, bounds);
        else
            bounds = r;
        any = true;
    }
    if (DrawTarget && any) DrawTarget->ImportZoom(bounds);
}

// A coordinate in general format with 15 significant digits and "." whatever the locale.
std::string Number(double v) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// The event handler of one ImportGPX call: its classes are shared by all the call's files.
class TXMLEvents {
public:
    TXMLEvents(TSAXXMLReader& AReader, TProject* AProject, TGeoFeatures& AFeatures)
        : Reader(AReader), Project(AProject), Features(AFeatures), Indexes(AProject) {}

    void StartElement(const std::string& Name, const TSAXAttributes* Atts) {
        if (Root.empty()) Root = Name;
        ElementStack.push_back(Name);
        Text.clear();
        if (Name == "trk") {
            if (!Tracks) {
                Tracks = Features.New("(imported GPX) Tracks", TFeatureType::ftLines, false, nullptr);
                Indexes.Add(Tracks);
            }
            NewEntity(Tracks);
        } else if (Name == "wpt") {
            if (!Waypoints) {
                Waypoints = Features.New("(imported GPX) Waypoints", TFeatureType::ftSymbol, false, nullptr);
                Indexes.Add(Waypoints);
            }
            NewEntity(Waypoints);
            ReadPosition(Atts, Name);
        } else if (Name == "trkseg") {
            if (CurEntity) CurEntity->PointList()->BeginPart();
        } else if (Name == "trkpt") {
            if (CurEntity) {
                ReadPosition(Atts, Name);
                if (HasPoint) {
                    CurEntity->PointList()->PutXY(X, Y, 0);
                    HasPoint = false;
                }
            }
        } else if (Name == "rtept") {
            // Routes are not imported; their points are read as the file writes them all the same.
            Coordinate(Atts, "lat", Name);
            Coordinate(Atts, "lon", Name);
        } else if (Name == "link") {
            LinkPath = Atts ? Atts->GetValue("href") : std::string();
        }
    }

    void Characters(const std::string& ch, int AStart, int ALength) {
        if (CurElement() != "name") return;
        if (Text.size() + size_t(ALength) > MaxNameLength)
            throw Exception(Format("Cannot import %s: the text of <name> at line %d is longer than %d bytes", FileName,
                                   Reader.CurLineNumber, int64_t(MaxNameLength)));
        Text.append(ch, size_t(AStart), size_t(ALength));
    }

    void EndElement(const std::string& Name) {
        if (ElementStack.empty() || ElementStack.back() != Name) AssertionFailed(Module, "Mismatched end tag");
        if (!PositionFault.empty() && (Name == "wpt" || Name == "trkpt" || Name == "rtept")) throw Exception(PositionFault);
        ElementStack.pop_back();
        // The name of the track or waypoint itself; a track point's name is its own.
        if (Name == "name" && CurEntity && (CurElement() == "trk" || CurElement() == "wpt")) CurEntity->SetLabelStr(Text);
        if ((Name == "trk" || Name == "wpt") && CurEntity) {
            FinishEntity(Name == "wpt");
        } else if (Name == "trkseg" && CurEntity) {
            CurEntity->PointList()->EndPart();
        }
    }

    // Not a copy: a text arrives in many pieces, each asking for the element it is in.
    const std::string& CurElement() const {
        static const std::string none;
        return ElementStack.empty() ? none : ElementStack.back();
    }

    // The XML reader's first complaint about the file being read.
    void Problem(const ESAXParseException& E) {
        if (ProblemLine > 0) return;
        ProblemLine = E.LineNumber > 0 ? E.LineNumber : Reader.CurLineNumber;
        ProblemText = E.Message();
    }

    // A file whose document is no GPX document refuses the import, naming the file and why.
    void RefuseOtherDocuments(int64_t FileSize) const {
        if (Root == "gpx") return;
        std::string why;
        if (!Root.empty())
            why = "its document is <" + Root + ">, not <gpx>";
        else if (FileSize == 0)
            why = "it is empty";
        else if (ProblemLine > 0)
            why = Format("line %d: %s", ProblemLine, ProblemText);
        else
            why = "it holds no XML element";
        throw Exception(FileName + " is not a GPX file: " + why + ". Nothing was imported.");
    }

    // The file's points that the project's coordinate system cannot hold refuse the whole
    // import: a feature drawn without some of its points would be wrong on the map.
    void RefuseOutsidePoints() const {
        if (OutsideCount == 0) return;
        TCustomProjection* projection = WGS84Related(Project);
        std::string system = projection ? projection->CoordSysName() : std::string();
        if (system.empty() && projection) system = projection->GetName();
        throw Exception(Format("Cannot import %s: %d of its %d points lie outside the coordinate system %s, the "
                               "first at line %d (latitude %s, longitude %s). Nothing was imported.",
                               FileName, OutsideCount, PointCount, system, FirstOutsideLine,
                               Number(FirstOutsideLat), Number(FirstOutsideLon)));
    }

    TSAXXMLReader& Reader;
    TProject* Project;
    TGeoFeatures& Features;
    std::vector<std::string> ElementStack;
    TGeoFeature* Tracks = nullptr;
    TGeoFeature* Waypoints = nullptr;
    // The two classes are indexed together once every file is read.
    TImportIndexLoad Indexes;
    TGeoFeature* CurFeature = nullptr;
    std::unique_ptr<TEntity> CurEntity;
    double X = 0, Y = 0;
    bool HasPoint = false;
    std::string LinkPath;
    std::string Text;
    int EntityCount = 0;
    int TotalCount = 0;
    // Of the file being read: its points, those outside the project's system, the first of them.
    int PointCount = 0;
    int OutsideCount = 0;
    int FirstOutsideLine = 0;
    double FirstOutsideLat = 0, FirstOutsideLon = 0;
    std::filesystem::path Folder;  // of the file being read: links resolve against it
    std::string FileName;
    // Of the file being read: its first element, and the XML reader's first complaint.
    std::string Root;
    int ProblemLine = 0;
    std::string ProblemText;

private:
    // The refusal of a position that is missing or no number, raised when its element ends.
    std::string PositionFault;
    void NewEntity(TGeoFeature* Class) {
        CurFeature = Class;
        CurEntity.reset(Class->CreateEntity(std::string()));
        LinkPath.clear();
        HasPoint = false;
    }

    // The lat or lon attribute of a <wpt>, <trkpt> or <rtept>: a number, and a finite one. A
    // position missing or written as text refuses the file at the line of its tag, once the
    // element ends: a tag cut off by the end of the file (a download cut short) is damage, told
    // as such, not a fault of the position.
    std::optional<double> Coordinate(const TSAXAttributes* Atts, const char* Name, const std::string& Element) {
        const std::string* text = Atts ? Atts->FindValue(Name) : nullptr;
        const int64_t line = Reader.CurLineNumber;
        if (!PositionFault.empty()) return std::nullopt;
        if (!text) {
            PositionFault = Format("Cannot import %s: line %d: the %s of a <%s> is missing", FileName, line, Name, Element);
            return std::nullopt;
        }
        if (!CoordinateNumber(*text)) {
            PositionFault = Format("Cannot import %s: line %d: %s", FileName, line,
                                   NoNumber(*text, Format("the %s of a <%s>", Name, Element)));
            return std::nullopt;
        }
        return FiniteCoordinate(*CoordinateNumber(*text), FileName, line);
    }

    void ReadPosition(const TSAXAttributes* Atts, const std::string& Element) {
        HasPoint = false;
        const std::optional<double> latRead = Coordinate(Atts, "lat", Element);
        const std::optional<double> lonRead = Coordinate(Atts, "lon", Element);
        if (!latRead || !lonRead) return;
        const double lat = *latRead, lon = *lonRead;
        ++PointCount;
        X = lon;
        Y = lat;
        if (TCustomProjection* projection = WGS84Related(Project)) {
            try {
                projection->FromWGS84(lat, lon, X, Y);
            } catch (const Exception&) {
                // Counted to the end of the file, so that the refusal says how many there are.
                if (OutsideCount++ == 0) {
                    FirstOutsideLine = Reader.CurLineNumber;
                    FirstOutsideLat = lat;
                    FirstOutsideLon = lon;
                }
                return;
            }
        }
        if (!ClassHolds(*CurFeature, X, Y))
            throw Exception(
                Format("Cannot import %s: line %d: %s", FileName, Reader.CurLineNumber, PointOutsideIndex(lon, lat)));
        HasPoint = true;
    }

    void FinishEntity(bool Waypoint) {
        std::unique_ptr<TEntity> entity = std::move(CurEntity);
        // Past a point outside the system nothing more is stored: the import is refused at the
        // end of the file.
        if (OutsideCount > 0) return;
        if (Waypoint && HasPoint) entity->PointList()->PutXY(X, Y, 0);
        entity->Save(true, false, false, true);
        entity->Index();
        if (!LinkPath.empty()) StoreLinkedPicture(*entity);
        ++EntityCount;
        ++TotalCount;
        if (TotalCount % 100 == 0) BusyHandler().Chat(Format("Importing %d features...", TotalCount), mtTransient);
    }

    void StoreLinkedPicture(TEntity& Entity) {
        bool missing = false;
        const std::string picture = LinkedPicture(LinkPath, Folder, missing);
        if (picture.empty()) {
            if (LowerCase(std::filesystem::path(LinkPath).extension().string()) == ".jpg")
                BusyHandler().Warn("Link not followed (outside the GPX file's folder): " + LinkPath);
            return;
        }
        if (missing) {
            BusyHandler().Error("File not found: " + picture);
            return;
        }
        if (TTarvikSQLite* db = ProjectDatabase(Project)) AddPhotograph(*db, picture, Entity.GetId(), 0, 0);
    }
};

std::string LatLon(TCustomProjection* Projection, const TDPoint& P) {
    double lat = P.Y, lon = P.X;
    if (Projection) Projection->ToWGS84(P.X, P.Y, lat, lon);
    return "lat=\"" + Number(lat) + "\" lon=\"" + Number(lon) + "\"";
}

}  // namespace gpx

bool ImportGPX(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* DrawTarget) {
    TProject* project = Features.Project();
    TSAXXMLReader reader;
    gpx::TXMLEvents events(reader, project, Features);
    reader.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& LocalName, const std::string&,
                                const TSAXAttributes* Atts) { events.StartElement(LocalName, Atts); };
    reader.OnCharacters = [&](TSAXReader&, const std::string& ch, int AStart, int ALength) {
        events.Characters(ch, AStart, ALength);
    };
    reader.OnEndElement = [&](TSAXReader&, const std::string&, const std::string& LocalName, const std::string&) {
        events.EndElement(LocalName);
    };
    reader.OnError = [&](TSAXReader&, const ESAXParseException& E) { events.Problem(E); };
    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing GPX...", mtInfo, true);
    // Linked pictures go to the photograph sidecar, which is attached outside a transaction.
    if (TTarvikSQLite* db = gpx::ProjectDatabase(project)) db->AttachJPG();
    Features.BeginUpdate();
    std::vector<std::string> damaged;
    try {
        for (const std::string& file : Files) {
            if (gpx::LowerCase(std::filesystem::path(file).extension().string()) != ".gpx") continue;
            TFileStream stream(file, fmOpenRead | fmShareDenyNone);
            busy.Chat(Format("Importing %s...", file));
            events.Folder = std::filesystem::path(file).parent_path();
            if (events.Folder.empty()) events.Folder = ".";
            events.ElementStack.clear();
            events.FileName = file;
            events.PointCount = events.OutsideCount = 0;
            events.Root.clear();
            events.ProblemLine = 0;
            events.ProblemText.clear();
            try {
                reader.ParseStream(stream);
            } catch (const ESAXError& e) {
                throw Exception("Cannot import " + file + ": " + e.Message());
            }
            events.RefuseOtherDocuments(stream.GetSize());
            events.RefuseOutsidePoints();
            if (!events.ElementStack.empty()) {
                // A wrong tag before the end leaves elements open to the end of the file: the
                // reader's first complaint says where the damage is.
                if (events.ProblemLine > 0 && events.ProblemLine < reader.CurLineNumber)
                    damaged.push_back(Format("%s is damaged at line %d: %s. What came before was imported, and what "
                                             "the XML reader could make out after it.",
                                             file, events.ProblemLine, events.ProblemText));
                else
                    damaged.push_back(Format("%s is damaged: it ends inside <%s> at line %d, cut short. Only what came "
                                             "before was imported.",
                                             file, events.ElementStack.back(), reader.CurLineNumber));
                // The feature open at the cut is not kept, nor carried into the next file.
                events.CurEntity.reset();
            }
            busy.Chat(Format("Imported %d features.", events.EntityCount));
            events.EntityCount = 0;
        }
        events.Indexes.Finish();
        Features.EndUpdate();
    } catch (...) {
        events.Indexes.Abandon();
        // The rows go with the transaction rolled back; the classes made for them go too, so
        // that a refused import leaves the project as it was. The refusal is what the user
        // hears of, not a failure on the way out.
        for (TGeoFeature* made : {events.Tracks, events.Waypoints}) {
            try {
                if (made) made->Delete();
            } catch (...) {
            }
        }
        Features.CancelUpdate(false);
        busy.Stop();
        throw;
    }
    busy.Stop();
    gpx::ShowImported(project, DrawTarget, {events.Waypoints, events.Tracks});
    // Said in a task of its own once the classes are shown: showing them may start and end
    // tasks that would clear what the import's task reported.
    if (!damaged.empty()) {
        busy.Start("Importing GPX...", mtInfo, false);
        for (const std::string& text : damaged) busy.Error(text);
        busy.Stop();
    }
    return events.TotalCount > 0;
}

bool ImportJPGs(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* DrawTarget) {
    TProject* project = Features.Project();
    TTarvikSQLite* db = gpx::ProjectDatabase(project);
    if (!db) return false;
    TCustomProjection* projection = gpx::WGS84Related(project);
    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing JPGs...", mtInfo, true);
    db->AttachJPG();
    Features.BeginUpdate();
    TGeoFeature* photographs = nullptr;
    TImportIndexLoad indexes(project);
    bool anyExif = false;
    int count = 0;
    try {
        for (const std::string& file : Files) {
            const std::string ext = gpx::LowerCase(std::filesystem::path(file).extension().string());
            if (ext != ".jpg") continue;
            std::unique_ptr<TExifData> exif = ReadExifData(file);
            if (!exif) continue;
            anyExif = true;
            // A photograph without a position would land at 0,0: it is left out and named.
            if (!exif->HasGPSFix) {
                busy.Warn("No GPS position in " + file + ": not imported");
                continue;
            }
            // Placed first: a photograph the project's system cannot hold leaves no class behind.
            double x = exif->Longitude, y = exif->Latitude;
            if (projection) projection->FromWGS84(exif->Latitude, exif->Longitude, x, y);
            if (!photographs) {
                photographs = Features.New("(imported JPG) Photographs", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
                indexes.Add(photographs);
            }
            // A position the spatial index cannot hold refuses the import; the guard every
            // import runs in takes the class away again.
            if (!ClassHolds(*photographs, x, y))
                throw Exception("Cannot import " + file + ": " + PointOutsideIndex(exif->Longitude, exif->Latitude));
            busy.Chat(Format("Importing %s...", file));
            TWKBFeature point;
            point.FeatureType = int32_t(TFeatureType5::ft5Points);
            point.AddCoordinate(x, y, exif->Altitude, 0, 1);
            db->SaveFeature(photographs->TarvikClass(), point, false, true, true);
            AddPhotograph(*db, file, point.FeatureId, 0, 0);
            ++count;
        }
        indexes.Finish();
        Features.EndUpdate();
    } catch (...) {
        indexes.Abandon();
        Features.CancelUpdate(false);
        busy.Stop();
        throw;
    }
    busy.Done(Format("Imported %d features.", count));
    if (photographs) gpx::ShowImported(project, DrawTarget, {photographs});
    return anyExif;
}

void ExportGPX(const std::string& FileName, TEntityIterator& Iterator) {
    namespace fs = std::filesystem;
    const std::string ext = fs::path(FileName).extension().string();
    std::string shown = ext.empty() ? std::string() : ext.substr(1);
    std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const std::string target = fs::path(FileName).replace_extension(".gpx").string();
    // Removed again when the export fails part way.
    TExportFile written(target);
    TTextWriteStream out(target);
    TBusyHandler& busy = BusyHandler();
    busy.Start("Exporting to " + shown + "...", mtInfo, true);
    int count = 0;
    TSkippedFeatures skipped;
    try {
        out.WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        out.WriteLine("<gpx version=\"1.1\"");
        out.WriteLine("creator=\"TarvikGIS - https://tarvik-gis.org\"");
        out.WriteLine("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
        out.WriteLine("xmlns=\"http://www.topografix.com/GPX/1/1\"");
        out.WriteLine("xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">");
        // The document lists its waypoints before its tracks, as GPX 1.1 requires: a pass over
        // the entities for each.
        for (const bool tracks : {false, true}) {
            for (TEntity* e = Iterator.First(); e && !busy.Aborted; e = Iterator.Next()) {
                std::unique_ptr<TEntity> entity(e);
                TCoordList* list = entity->PointList();
                if (!list) continue;
                const bool track = dynamic_cast<TLinesCoordList*>(list) || dynamic_cast<TAreaCoordList*>(list);
                if (track != tracks) continue;
                TCustomProjection* projection = gpx::WGS84Related(entity->Project());
                // A feature with a point outside what the project's system converts is left
                // out and named once the file is written.
                if (!ConvertsToWGS84(projection, *list)) {
                    skipped.Add(*entity);
                    continue;
                }
                std::string name = entity->GetLabelStr();
                if (name.empty()) name = entity->GetKey();
                if (name.empty()) name = std::to_string(entity->GetId());
                name = XmlEncode(name);
                if (track) {
                    out.WriteLine("<trk><name>" + name + "</name>");
                    auto* parts = dynamic_cast<TLinesCoordList*>(list);
                    auto* rings = dynamic_cast<TAreaCoordList*>(list);
                    const int32_t partCount = parts ? parts->PartCount() : rings->PartCount();
                    int32_t start = 0;
                    for (int32_t part = 0; part < partCount; ++part) {
                        const int32_t n = parts ? parts->GetPart(part) : rings->GetPart(part);
                        out.WriteLine("<trkseg>");
                        for (int32_t i = start; i < start + n; ++i)
                            out.WriteLine("<trkpt " + gpx::LatLon(projection, list->GetPoint(i)) + " />");
                        out.WriteLine("</trkseg>");
                        start += n;
                    }
                    out.WriteLine("</trk>");
                } else {
                    for (int32_t i = 0; i < list->PointCount(); ++i)
                        out.WriteLine("<wpt " + gpx::LatLon(projection, list->GetPoint(i)) + "><name>" + name +
                                      (i > 0 ? " " + std::to_string(i) : std::string()) + "</name></wpt>");
                }
                ++count;
                busy.Chat(Format("Exported %d features", count), mtTransient);
            }
        }
        out.WriteLine("</gpx>");
        out.Flush();
    } catch (...) {
        busy.Stop();
        throw;
    }
    written.Keep();
    busy.Done(Format("Exported %d features", count));
    skipped.Report(target, "Exporting to " + shown + "...");
}

}  // namespace tarvik
