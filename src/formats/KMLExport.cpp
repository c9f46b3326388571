// KML 2.2 export: one folder per feature class with its styles, and either one placemark per
// entity (named, with an attribute balloon) or one placemark per class holding all its
// geometry. A ".kmz" file name writes a zip archive holding the document as "doc.kml".
//
// What must stay true:
// - every element opened is closed, also when the options change from class to class
//   (a class written as one placemark closes its MultiGeometry and placemark before its
//   folder);
// - text from the project (class names, labels, field values) is escaped for XML, and a value
//   written into CDATA has any "]]>" split so the section cannot end early;
// - a cancel in the options dialog ends the export: no archive is created.
#include "formats/KML.h"

#include "core/ProgressTimer.h"
#include "core/TextStreams.h"
#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "documents/ShellFiles.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "data/SQLCursor.h"
#include "formats/SAX.h"
#include "formats/WGS84Export.h"
#include "projectdb/TarvikSQLite.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PointList.h"
#include "project/Project.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <zip.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace tarvik {

namespace {

// The function-local static is built on first use. It holds the callback SetKMLExportDialog
// stores, and while it is empty StartClass asks nothing.
TKMLExportDialog& ExportDialog() {
    static TKMLExportDialog dialog;
    return dialog;
}

std::string UpperCase(std::string s) {
    // toupper is undefined for negative values, so each char goes through unsigned char first;
    // bytes above 127 would otherwise be negative where char is signed.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A value inside CDATA: a "]]>" in it would end the section, so it is split over two.
std::string CData(const std::string& s) {
    std::string out;
    size_t from = 0;
    // The cut falls between "]]" and ">", so neither section holds the whole terminator: "a]]>b"
    // becomes "a]]", then "]]><![CDATA[", then ">b". Resuming at at + 2 leaves the ">" for the
    // next round.
    for (size_t at; (at = s.find("]]>", from)) != std::string::npos; from = at + 2) out += s.substr(from, at + 2 - from) + "]]><![CDATA[";
    out += s.substr(from);
    return out;
}

// Six digits without alpha; callers put the alpha byte in front, since KML colours read aabbggrr.
// The low byte of the colour therefore lands in KML's red: 0x0000FF gives "0000FF", pure red.
std::string Hex6(TColor c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", unsigned(c) & 0xFFFFFFu);
    return buf;
}

std::string Number(double v) {
    char buf[32];
    // Fifteen significant digits survive the trip through a double without showing rounding noise,
    // and %g drops trailing zeros: 10.5 stays "10.5".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// The balloon fields: split at ",", surrounding double quotes removed.
std::vector<std::string> SplitFields(const std::string& s) {
    std::vector<std::string> out;
    size_t from = 0;
    // The last piece sets from to size + 1, which ends the loop. A trailing comma still gives one
    // more, empty piece at from == size; empty pieces are dropped below, so "A,,B," yields A and
    // B.
    while (from <= s.size() && !s.empty()) {
        size_t at = s.find(',', from);
        if (at == std::string::npos) at = s.size();
        std::string f = s.substr(from, at - from);
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        if (!f.empty()) out.push_back(f);
        from = at + 1;
    }
    return out;
}

// Finds an entity's row in one of its class's tables: by the key the project database maps
// its id to (through the table's master fields), or by the id itself.
class TRowLookup {
public:
    // Must run for a class before Row is asked about its entities, because the table and both
    // statements are kept from here. An empty or unknown table name leaves FTable null, and Row
    // then answers null.
    void Prepare(TGeoFeature& F, const std::string& TableName) {
        FTable = TableName.empty() ? nullptr : F.FindDetailTable(TableName);
        FSql = FTable ? FTable->GetLinkedSQL() : std::string();
        // An empty key statement means the table is linked by the entity id itself; Row branches
        // on that.
        FKeySql = FTable ? F.GetKeyFromIdSQL(FTable->MasterFields) : std::string();
        FDb = F.ProjectDatabase();
    }
    // The cursor on the entity's row, or null when there is none.
    std::unique_ptr<TSQLCursor> Row(TEntity& E) {
        if (!FTable || FSql.empty() || !FTable->Connection()) return nullptr;
        // The key starts as null and stays so when the id maps to no row or to a null key; the
        // linked query is then run with that null.
        TConstArg key(TDBVariant{TDBNull{}});
        if (FKeySql.empty()) {
            key = TConstArg(E.GetId());
        } else if (FDb) {
            auto k = FDb->GetCursor(FKeySql, {TConstArg(E.GetId())});
            if (k->Fetch() && !k->IsNull(0)) key = TConstArg(k->GetText(0));
        }
        auto row = FTable->Connection()->GetCursor(FSql, {key});
        // The cursor comes back already standing on its first row, so callers read columns at once
        // and must not fetch again. Further matching rows are not looked at.
        return row->Fetch() ? std::move(row) : nullptr;
    }

private:
    TMapTable* FTable = nullptr;
    std::string FSql, FKeySql;
    TTarvikSQLite* FDb = nullptr;
};

// Writes the classes and entities into the stream. The order of calls is StartClass when the class
// changes, then for an entity Converts, PlacemarkHead if Opt.Identifiable, and Geometry, with the
// caller writing the closing placemark tag; CloseClass comes last. The stream is held by reference
// and must outlive the writer.
class TKMLWriter {
public:
    TKMLWriter(TTextWriteStream& W, TKMLExportOptions Options, bool ShowDialog)
        : Out(W), Opt(std::move(Options)), FShowDialog(ShowDialog) {}

    // False when the user cancelled.
    bool StartClass(TGeoFeature& F) {
        // The dialog comes before any output for the new class, and everything below reads Opt
        // afterwards, so the folder, styles and lookups follow the answers given for this class.
        if (FShowDialog && ExportDialog() && !ExportDialog()(F, Opt)) return false;
        CloseClass();
        // Fields stays empty unless entities get placemarks of their own. PlacemarkHead asks
        // AttributeRows only when Fields is not empty, which matches the condition for preparing
        // it below.
        Fields = Opt.Identifiable ? SplitFields(Opt.AttributeFields) : std::vector<std::string>();
        if (Opt.Identifiable && Opt.LabelSource == 2) LabelRows.Prepare(F, Opt.LabelTable);
        if (!Fields.empty()) AttributeRows.Prepare(F, Opt.AttributesTable);
        // Escaped once here, since the name goes into element text, style ids and style links
        // alike; encoding it again at a use would make the links miss their ids.
        Class = XmlEncode(F.GetName());
        Projection = F.Project() ? F.Project()->Projection() : nullptr;
        // A non-earth system has no way to WGS 84: its coordinates are written as they are.
        if (IsNonEarth(Projection)) Projection = nullptr;
        Out.WriteLine("<Folder>");
        Out.WriteLine("<name>" + Class + "</name>");
        Out.WriteLine("<open>1</open>");
        Out.WriteLine("<visibility>1</visibility>");
        Out.WriteLine("<ExtendedData><Data name=\"featureclass\"><value></value></Data></ExtendedData>");
        // Highlighting needs a placemark per entity; with one placemark for the class there is a
        // single style and no style map.
        const bool hover = Opt.HoverHighlight && Opt.Identifiable;
        // The class may have no default style; hasPen and hasFill are then false, and the pen and
        // fill are not touched.
        TNewStyle* style = F.DefaultStyle();
        const bool points = F.GetAllowedTypes().Contains(TFeatureType5::ft5Points);
        const bool hasPen = style && style->HasPen(), hasFill = style && style->HasFill();
        const TColor outline = hasPen ? style->Pen()->OutlineColor() : 0;
        const long width = hasPen ? std::lround(style->Pen()->Width()) : 0;
        const TColor fill = hasFill ? style->Fill()->FillColor() : 0;
        // The part shared by the normal and the highlight style: icon, label and balloon. It is
        // written inside a Style element the caller has opened.
        auto common = [&] {
            if (points)
                Out.WriteLine("<IconStyle><color>FFFFFFFF</color><scale>1.0</scale><Icon><href>root://icons/palette-4.png</href><x>32</x><w>32</w><h>32</h></Icon></IconStyle>");
            else
                Out.WriteLine("<IconStyle><scale>0</scale></IconStyle>");
            // Label text shows for sources 1 and 2. With source 0 the placemark still carries the
            // entity's key as its name, which the balloon displays, but the label is scaled to
            // nothing.
            Out.WriteLine(Opt.LabelSource == 1 || Opt.LabelSource == 2 ? "<LabelStyle><scale>1</scale></LabelStyle>"
                                                                      : "<LabelStyle><scale>0</scale></LabelStyle>");
            // The viewer replaces the $[...] references with the placemark's name and the Data
            // elements PlacemarkHead writes, so the names used here and there must stay the same.
            std::string balloon = "<BalloonStyle><text><![CDATA[$[featureclass] <b>$[name]</b>";
            if (!Fields.empty()) {
                balloon += "<br><table border=0 cellpadding=2 cellspacing=2>";
                for (const std::string& f : Fields)
                    balloon += "<tr bgcolor=\"#F4F1E4\"><td bgcolor=\"#f4eed3\" align=\"left\"><b>$[" + CData(f) +
                               "/displayName]</b></td><td>$[" + CData(f) + "]</td></tr>";
                balloon += "</table>";
            } else {
                balloon += "<br><br>";
            }
            Out.WriteLine(balloon + "]]></text><color>FFBAE3EB</color></BalloonStyle>");
        };
        // Placemarks link to the bare class name in both cases. For a class "Roads" without
        // highlighting that is this style; with it, this one is "RoadsN", the second "RoadsH", and
        // the style map takes the id "Roads".
        Out.WriteLine("<Style id=\"" + Class + (hover ? "N" : "") + "\">");
        common();
        if (hasPen) {
            // The width is the rounded pen width plus a half, and the highlight below uses the
            // rounded width plus one: a pen of 1.2 gives 1.5 normally and 2 when highlighted.
            Out.WriteString("<LineStyle><color>FF" + Hex6(outline) + "</color><width>" + std::to_string(width) + ".5</width>");
            if (Opt.Identifiable && style->HasFont()) Out.WriteString("<gx:labelVisibility>1</gx:labelVisibility>");
            Out.WriteLine("</LineStyle>");
        }
        // The leading byte is opacity: 7F draws the fill about half transparent, while 00 makes an
        // area without a fill fully see-through.
        Out.WriteLine(hasFill ? "<PolyStyle><color>7F" + Hex6(fill) + "</color></PolyStyle>"
                              : "<PolyStyle><color>00ffffff</color></PolyStyle>");
        Out.WriteLine("</Style>");
        if (hover) {
            Out.WriteLine("<Style id=\"" + Class + "H\">");
            common();
            // Setting the low byte turns KML's red fully on and keeps blue and green: 800000
            // becomes 8000FF.
            if (hasPen)
                Out.WriteLine("<LineStyle><color>FF" + Hex6(outline | 0xFF) + "</color><width>" + std::to_string(width + 1) +
                              "</width></LineStyle>");
            // An area without a fill gets a translucent white here, so that it too changes under
            // the pointer.
            Out.WriteLine(hasFill ? "<PolyStyle><color>5F" + Hex6(fill) + "</color></PolyStyle>"
                                  : "<PolyStyle><color>5fffffff</color></PolyStyle>");
            Out.WriteLine("</Style>");
            Out.WriteLine("<StyleMap id=\"" + Class + "\">");
            Out.WriteLine("<Pair><key>normal</key><styleUrl>#" + Class + "N</styleUrl></Pair>");
            Out.WriteLine("<Pair><key>highlight</key><styleUrl>#" + Class + "H</styleUrl></Pair>");
            Out.WriteLine("</StyleMap>");
        }
        ClassOpen = true;
        // Remembered apart from Opt, because the dialog may change Opt for the next class before
        // CloseClass ends this one; the closing tags must match what was opened here.
        SinglePlacemark = !Opt.Identifiable;
        if (SinglePlacemark) {
            Out.WriteLine("<Placemark><name>All " + Class + "</name>");
            Out.WriteLine("<styleUrl>#" + Class + "</styleUrl>");
            // Stays open across the Geometry calls of the whole class, which is why Geometry adds
            // no MultiGeometry of its own in this mode.
            Out.WriteLine("<MultiGeometry>");
        }
        return true;
    }

    void CloseClass() {
        // With no class open nothing is written, as for the first StartClass of an export or one
        // without entities.
        if (!ClassOpen) return;
        if (SinglePlacemark) {
            Out.WriteLine("</MultiGeometry>");
            Out.WriteLine("</Placemark>");
        }
        Out.WriteLine("</Folder>");
        ClassOpen = false;
    }

    // Opens the placemark and writes its name, style link and balloon data, but leaves it open for
    // Geometry; ExportKML writes the end tag.
    void PlacemarkHead(TEntity& E) {
        std::string name;
        // Source 1 takes the label text, 0 the entity's key, and other values a field of the label
        // table. A missing row or column leaves the name empty.
        if (Opt.LabelSource == 1)
            name = E.GetLabelStr();
        else if (Opt.LabelSource == 0)
            name = E.GetKey();
        else if (auto row = LabelRows.Row(E); row && row->HasColumn(Opt.LabelField))
            name = row->GetDisplayText(row->GetColumnIndex(Opt.LabelField));
        // Kept for Geometry, which gives an area a label point only when its placemark has a name.
        PlacemarkName = name;
        Out.WriteLine("<Placemark><name>" + XmlEncode(name) + "</name>");
        Out.WriteLine("<styleUrl>#" + Class + "</styleUrl>");
        Out.WriteLine("<ExtendedData><Data name=\"featureclass\"><value>" + Class + "</value></Data>");
        std::unique_ptr<TSQLCursor> row = Fields.empty() ? nullptr : AttributeRows.Row(E);
        // A field without a row or column still gets its Data element with an empty value, so the
        // reference to it in the balloon has something to resolve to.
        for (const std::string& f : Fields) {
            std::string line = "<Data name=\"" + XmlEncode(f) + "\"><displayName><![CDATA[" + CData(f) + "]]></displayName>";
            const int col = row ? row->FindColumnIndex(f) : -1;
            if (col >= 0)
                line += "<value><![CDATA[" + CData(row->GetDisplayText(col)) + "]]></value></Data>";
            else
                line += "<value></value></Data>";
            Out.WriteLine(line);
        }
        Out.WriteLine("</ExtendedData>");
    }

    // The kind of the coordinate list decides the output: areas as polygons, lines as line
    // strings, anything else as points. Without a list nothing is written, and the placemark stays
    // without geometry.
    void Geometry(TEntity& E) {
        TCoordList* list = E.PointList();
        if (!list) return;
        if (auto* area = dynamic_cast<TAreaCoordList*>(list)) {
            if (area->PartCount() == 0) return;
            // A named area carries a point for its label beside the polygons, hence the wrapper.
            // Identifiable has to be tested too, since PlacemarkName may still hold the name of an
            // entity from an earlier class.
            const bool multi = Opt.Identifiable && !PlacemarkName.empty();
            if (multi) {
                Out.WriteString("<MultiGeometry><Point><coordinates>");
                Out.WriteString(Coordinate(LabelPoint(E, *area)));
                Out.WriteLine("</coordinates></Point>");
            }
            // Rings nested as islands are: each outer ring (anticlockwise) opens a polygon of
            // its own, the islands (clockwise) that follow it are its holes. The entity's own
            // list is left as it is.
            TAreaCoordList nested(area->Projection(), area->Accuracy());
            nested.Assign(static_cast<TCoordList*>(area));
            nested.CheckIslands();
            int32_t polygons = 0;
            // Counts the outer rings: for outer, island, outer the sum is 2, and a wrapper is
            // needed unless the label point or the class has already opened one.
            for (int32_t part = 0; part < nested.PartCount(); ++part) polygons += !nested.IsPartCW(part);
            // (A class written as one placemark is one MultiGeometry already.)
            const bool several = polygons > 1 && Opt.Identifiable && !multi;
            if (several) Out.WriteLine("<MultiGeometry>");
            // Index of the current part's first point in the common point list. GetPart gives a
            // part's point count, so parts of 5 and 4 points start at 0 and 5.
            int32_t start = 0;
            bool open = false;
            for (int32_t part = 0; part < nested.PartCount(); ++part) {
                // The first ring counts as outer whatever its direction, so that an inner boundary
                // cannot appear before a polygon is open. For outer, island, outer this writes one
                // polygon with a hole and then a second without one.
                const bool outer = !open || !nested.IsPartCW(part);
                if (outer) {
                    if (open) Out.WriteLine("</Polygon>");
                    Out.WriteLine("<Polygon>");
                    open = true;
                }
                const char* boundary = outer ? "outerBoundaryIs" : "innerBoundaryIs";
                Out.WriteLine(std::string("<") + boundary + ">");
                Out.WriteLine("<LinearRing>");
                Out.WriteLine("<coordinates>");
                const int32_t n = nested.GetPart(part);
                WritePoints(nested, start, n);
                start += n;
                Out.WriteLine("</LinearRing>");
                Out.WriteLine(std::string("</") + boundary + ">");
            }
            if (open) Out.WriteLine("</Polygon>");
            if (several) Out.WriteLine("</MultiGeometry>");
            if (multi) Out.WriteLine("</MultiGeometry>");
        } else if (auto* lines = dynamic_cast<TLinesCoordList*>(list)) {
            // A single line needs no wrapper; several do, as a placemark of its own takes one
            // geometry.
            const bool multi = Opt.Identifiable && lines->PartCount() > 1;
            if (multi) Out.WriteLine("<MultiGeometry>");
            int32_t start = 0;
            for (int32_t part = 0; part < lines->PartCount(); ++part) {
                Out.WriteLine("<LineString>");
                Out.WriteLine("<coordinates>");
                const int32_t n = lines->GetPart(part);
                WritePoints(*lines, start, n);
                start += n;
                Out.WriteLine("</LineString>");
            }
            if (multi) Out.WriteLine("</MultiGeometry>");
        } else {
            const bool multi = Opt.Identifiable && list->PointCount() > 1;
            if (multi) Out.WriteLine("<MultiGeometry>");
            for (int32_t i = 0; i < list->PointCount(); ++i) {
                Out.WriteLine("<Point>");
                Out.WriteString("<coordinates>");
                Out.WriteLine(Coordinate(list->GetPoint(i)) + "</coordinates>");
                Out.WriteLine("</Point>");
            }
            if (multi) Out.WriteLine("</MultiGeometry>");
        }
    }

    // Whether every point the entity's placemark may write converts into WGS 84 (an area's
    // label point included).
    bool Converts(TEntity& E) {
        TCoordList* list = E.PointList();
        if (!list) return true;
        if (auto* area = dynamic_cast<TAreaCoordList*>(list); area && area->PartCount() > 0) {
            const TDPoint label = LabelPoint(E, *area);
            return ConvertsToWGS84(Projection, *list, &label);
        }
        return ConvertsToWGS84(Projection, *list);
    }

    TTextWriteStream& Out;
    // Public because ExportKML reads Identifiable from here after StartClass; its own copy of the
    // options does not see the dialog's answers.
    TKMLExportOptions Opt;

private:
    // The entity's first tag point, or the centroid when it has none. Converts and Geometry both
    // go through here, so the point checked is the point written. The tag list is owned and freed
    // here.
    static TDPoint LabelPoint(TEntity& E, TAreaCoordList& Area) {
        std::unique_ptr<TCoordList> tags(E.GetTagPoints());
        return tags && tags->PointCount() > 0 ? tags->GetPoint(0) : Area.CalcCentroid();
    }
    std::string Coordinate(const TDPoint& p) {
        // KML puts longitude first, so X leads. Without a projection the values pass through
        // unchanged: X 10.5, Y 50 gives "10.5,50".
        double lat = p.Y, lon = p.X;
        if (Projection) Projection->ToWGS84(p.X, p.Y, lat, lon);
        return Number(lon) + "," + Number(lat);
    }
    // Four points to a line; "</coordinates>" ends the last line, or stands on its own after a
    // full one.
    void WritePoints(TCoordList& list, int32_t start, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            Out.WriteString(Coordinate(list.GetPoint(start + i)));
            if ((i + 1) % 4 == 0)
                Out.NewLine();
            else
                Out.WriteString(" ");
        }
        // Closes the element that the caller opened. After 5 points it follows the fifth on the
        // second line; after 4 the line has just ended, and it stands alone.
        Out.WriteLine("</coordinates>");
    }

    bool FShowDialog;
    bool ClassOpen = false, SinglePlacemark = false;
    std::string Class, PlacemarkName;
    std::vector<std::string> Fields;
    // Not owned. Null means coordinates go out as they are, either for lack of a project or for a
    // non-earth system.
    TCustomProjection* Projection = nullptr;
    TRowLookup LabelRows, AttributeRows;
};

// Deflates Text into a new archive FileName as its only entry "doc.kml".
void WriteKMZ(const std::string& FileName, TMemoryStream& Text) {
    // By now the whole text exists, so an error while collecting it leaves an earlier archive of
    // that name in place.
    std::filesystem::remove(FileName);
    int err = 0;
    zip_t* archive = zip_open(FileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive) throw Exception("Cannot create " + FileName);
    // libzip neither copies nor frees this buffer (the last argument is 0) and reads it in
    // zip_close, so Text must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, Text.Memory(), zip_uint64_t(Text.GetSize()), 0);
    const zip_int64_t index = source ? zip_file_add(archive, "doc.kml", source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // Once zip_file_add succeeds the archive owns the source; after a failure it is still ours
        // to free.
        if (source) zip_source_free(source);
        // The message belongs to the archive, so it is copied before zip_discard releases it.
        const std::string text = zip_strerror(archive);
        zip_discard(archive);
        throw Exception("Cannot write " + FileName + ": " + text);
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    // Compression and writing happen here, so a full disk shows up at this point. A failed
    // zip_close leaves the archive allocated, hence the discard.
    if (zip_close(archive) != 0) {
        const std::string text = zip_strerror(archive);
        zip_discard(archive);
        throw Exception("Cannot write " + FileName + ": " + text);
    }
}

}  // namespace

// One set of answers for the whole program, kept between exports; ExportKML reads from it whether
// to open the finished file.
TKMLExportAnswers& KMLExportAnswers() {
    static TKMLExportAnswers answers;
    return answers;
}

// Names and Group run in parallel, one flag for each name. For a class C under B under A the list
// is "features", then the attribute tables of A, B and C, then the linked tables.
TKMLTableChoices KMLTableChoices(TGeoFeature& Feature) {
    TKMLTableChoices out;
    if (Feature.TarvikClass()) {
        out.Names.push_back("features");
        std::vector<std::string> chain;
        for (TGeoFeature* f = &Feature; f; f = f->ParentFeature()) chain.push_back(f->AttributeTableName());
        out.Names.insert(out.Names.end(), chain.rbegin(), chain.rend());
        out.Group.assign(out.Names.size(), false);
        // Taken before the linked tables are added, so it points at the class's own attribute
        // table: index 3 in a chain of three classes.
        out.DefaultIndex = int(out.Names.size()) - 1;
    }
    TMapTables* linked = Feature.DetailTables();
    for (int i = 0; linked && i < linked->Count(); ++i) {
        out.Names.push_back(linked->GetItem(i)->TableName);
        out.Group.push_back(linked->GetItem(i)->IsGroup());
    }
    return out;
}

std::vector<std::string> KMLTableFields(TGeoFeature& Feature, const std::string& Table) {
    std::vector<std::string> out;
    TMapTable* table = Feature.FindDetailTable(Table);
    // An unknown table and a group table both offer no fields.
    if (!table || table->IsGroup()) return out;
    TStringList names;
    table->GetFieldNames(names, 0, false, false);
    for (int i = 0; i < names.Count(); ++i) out.push_back(names[i]);
    return out;
}

// Replaces the earlier callback; an empty one turns the question off even when ExportKML is called
// with ShowDialog.
void SetKMLExportDialog(TKMLExportDialog Dialog) { ExportDialog() = std::move(Dialog); }

// Returns false when the options dialog is cancelled, and reports failures by exception. Stopping
// through the progress display just ends the loop: the document is closed and finished as usual,
// and the result is true.
bool ExportKML(const std::string& FileName, TEntityIterator& Iterator, bool Identifiable, bool ShowDialog,
               bool HoverHighlight, const std::string& AttributeFields, const std::string& AttributesTable,
               const std::string& LabelField, const std::string& LabelTable, int LabelSource) {
    // Upper-cased so that ".kmz" is recognised in any spelling; the progress text reuses it
    // without the dot.
    const std::string ext = UpperCase(std::filesystem::path(FileName).extension().string());
    const bool kmz = ext == ".KMZ";
    TKMLExportOptions options;
    options.Identifiable = Identifiable;
    options.HoverHighlight = HoverHighlight;
    options.AttributeFields = AttributeFields;
    options.AttributesTable = AttributesTable;
    options.LabelField = LabelField;
    options.LabelTable = LabelTable;
    options.LabelSource = LabelSource;
    // A ".kml" is written as it goes: an error part way removes it again. (A ".kmz" is made
    // only once the whole text is there.)
    std::optional<TExportFile> written;
    // Declared before the stream, so on an error the stream is destroyed first and the file is
    // closed before the guard removes it.
    if (!kmz) written.emplace(FileName);
    // A KMZ collects its text in memory, since WriteKMZ needs the complete document; a KML goes
    // straight to the file.
    std::unique_ptr<TTextWriteStream> out = kmz ? std::make_unique<TTextWriteStream>() : std::make_unique<TTextWriteStream>(FileName);
    TKMLWriter w(*out, options, ShowDialog);
    TProgressTimer& progress = ProgressTimer();
    progress.Start(Iterator.Count(), "Exporting to " + ext.substr(ext.empty() ? 0 : 1) + "...");
    struct TStopper {
        TProgressTimer& P;
        // Ends the progress display on every way out, including the early return and exceptions.
        ~TStopper() { P.Stop(); }
    } stopper{progress};
    out->WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out->WriteLine("<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
                   "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">");
    out->WriteLine("<Document><name>TarvikGIS features</name>");
    TGeoFeature* previous = nullptr;
    // Features with a point outside what the project's system converts are left out and
    // named once the file is written; the others are all written.
    TSkippedFeatures skipped;
    for (TEntity* e = Iterator.First(); e && !progress.Escape(); e = Iterator.Next()) {
        // The entity handed out by the iterator is owned here and freed at the end of each round,
        // also when it is skipped.
        std::unique_ptr<TEntity> entity(e);
        // A class starts whenever the feature differs from the previous entity's, so entities
        // should arrive grouped by class; a class that comes back after another opens a second
        // folder.
        if (entity->Feature() != previous) {
            previous = entity->Feature();
            if (!w.StartClass(*previous)) {
                // A cancel keeps what was written so far.
                if (written) written->Keep();
                return false;
            }
        }
        if (!w.Converts(*entity)) {
            skipped.Add(*entity);
            progress.Step(1);
            continue;
        }
        if (w.Opt.Identifiable) w.PlacemarkHead(*entity);
        w.Geometry(*entity);
        if (w.Opt.Identifiable) out->WriteLine("</Placemark>");
        progress.Step(1);
    }
    w.CloseClass();
    out->WriteLine("</Document>");
    out->WriteLine("</kml>");
    // Buffered text must reach the memory stream before WriteKMZ takes its address and size.
    out->Flush();
    if (kmz) WriteKMZ(FileName, out->MemStream());
    // Reached after the last write, so an exception before this point still lets the guard remove
    // the partial file.
    if (written) written->Keep();
    skipped.Report(FileName, "Exporting to " + ext.substr(ext.empty() ? 0 : 1) + "...");
    if (KMLExportAnswers().OpenAfterExport) ShellExecuteVerb(FileName, "open");
    return true;
}

}  // namespace tarvik
