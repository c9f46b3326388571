// KML and KMZ import: one streaming pass over each document; folders become nested feature
// classes of a new group, placemarks entities carrying their name as label and their
// coordinates converted from WGS 84 into the project's system.
//
// What must stay true:
// - a placemark becomes one entity per kind of geometry it holds (points, lines, areas), so
//   that the inner rings of a polygon are holes of its area and every point of a multi-point
//   geometry is kept; the rings of an area are nested as the other imports nest them;
// - placemarks are saved one by one as they end; an error cancels the update bracket and
//   what was saved before stays;
// - a KMZ archive is read as a stream from its KML entries: nothing is extracted to disk, the
//   entry count and inflated size are capped so that a crafted archive cannot exhaust memory
//   or time, and network links are followed only to documents inside the same archive, each
//   once;
// - folder nesting follows the named folders only: an unnamed folder neither opens a level
//   nor closes one;
// - what is kept of the text is bounded, whatever the document holds: only the elements read
//   keep text, a name or link at most MaxTextLength bytes, coordinates are read as they stream
//   in and a placemark holds at most MaxPlacemarkPoints points; more is refused;
// - a document that ends inside an element (a download cut short) keeps the placemarks that
//   ended before the cut and is reported as damaged, naming the file and the line.
#include "formats/KML.h"

#include "core/Busy.h"
#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/SAX_XML.h"
#include "geometry/PointList.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "symbology/Display.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

namespace kml {

// The largest KML document taken from an archive, and the most entries an archive may list.
constexpr int64_t MaxInflatedSize = int64_t(4) << 30;
constexpr int64_t MaxArchiveEntries = 65536;
// The longest name or link text kept, and the most points of one placemark (64 MB of points).
constexpr size_t MaxTextLength = size_t(1) << 20;
constexpr size_t MaxPlacemarkPoints = size_t(1) << 22;

std::string LowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A KMZ archive: its documents are read as streams, one at a time.
class TKmzArchive {
public:
    explicit TKmzArchive(const std::string& FileName) : FFileName(FileName) {
        int err = 0;
        FArchive = zip_open(FileName.c_str(), ZIP_RDONLY, &err);
        if (!FArchive) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            const std::string text = "Cannot open KMZ archive " + FileName + ": " + zip_error_strerror(&e);
            zip_error_fini(&e);
            throw Exception(text);
        }
        FCount = zip_get_num_entries(FArchive, 0);
        if (FCount > MaxArchiveEntries) {
            zip_discard(FArchive);
            throw Exception("KMZ archive has too many entries: " + FileName);
        }
    }
    ~TKmzArchive() { zip_discard(FArchive); }
    TKmzArchive(const TKmzArchive&) = delete;
    TKmzArchive& operator=(const TKmzArchive&) = delete;

    // "doc.kml" is the document by convention; else the first KML file at the root.
    zip_int64_t MainDocument() const {
        zip_int64_t index = zip_name_locate(FArchive, "doc.kml", ZIP_FL_NOCASE);
        for (zip_int64_t i = 0; index < 0 && i < FCount; ++i) {
            const char* name = zip_get_name(FArchive, zip_uint64_t(i), 0);
            if (!name) continue;
            const std::string n = LowerCase(name);
            if (n.find('/') == std::string::npos && n.size() > 4 && n.ends_with(".kml")) index = i;
        }
        if (index < 0) throw Exception("No KML document in " + FFileName);
        return index;
    }
    // The entry of that name (as the archive spells it, case ignored); -1 when there is none.
    zip_int64_t Locate(const std::string& Name) const { return zip_name_locate(FArchive, Name.c_str(), ZIP_FL_NOCASE); }
    std::string NameOf(zip_int64_t Index) const {
        const char* name = zip_get_name(FArchive, zip_uint64_t(Index), 0);
        return name ? name : "";
    }
    std::unique_ptr<TStream> Open(zip_int64_t Index) const;
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    zip_t* FArchive = nullptr;
    zip_int64_t FCount = 0;
};

// One entry of a zip archive read as a stream, refusing to inflate past MaxInflatedSize.
class TZipEntryStream : public TStream {
public:
    TZipEntryStream(zip_t* Archive, zip_int64_t Index, const std::string& FileName) {
        FFile = zip_fopen_index(Archive, zip_uint64_t(Index), 0);
        if (!FFile) throw Exception("Cannot read KMZ archive " + FileName + ": " + zip_strerror(Archive));
    }
    ~TZipEntryStream() override {
        if (FFile) zip_fclose(FFile);
    }
    std::string ClassName() const override { return "TZipEntryStream"; }
    int64_t Read(void* buffer, int64_t count) override {
        const zip_int64_t n = zip_fread(FFile, buffer, zip_uint64_t(count));
        if (n < 0) throw Exception(std::string("KMZ read error: ") + zip_file_strerror(FFile));
        FPosition += n;
        if (FPosition > MaxInflatedSize) throw Exception("KMZ document is larger than 4 GB");
        return n;
    }
    int64_t Write(const void*, int64_t) override { throw Exception("Stream write error"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset == 0 && origin == TSeekOrigin::soCurrent) return FPosition;
        throw Exception("KMZ entries cannot seek");
    }

private:
    zip_file_t* FFile = nullptr;
    int64_t FPosition = 0;
};

std::unique_ptr<TStream> TKmzArchive::Open(zip_int64_t Index) const {
    return std::make_unique<TZipEntryStream>(FArchive, Index, FFileName);
}

// The archive entry a link of the document Base names: relative to Base's folder, "." and
// ".." resolved; empty for a link that leaves the archive (a URL, an absolute path, a path
// above its root).
std::string ArchiveLinkTarget(const std::string& Base, std::string Href) {
    if (Href.find("://") != std::string::npos || Href.empty() || Href.front() == '/' || Href.front() == '\\')
        return std::string();
    if (const size_t hash = Href.find_first_of("#?"); hash != std::string::npos) Href.resize(hash);
    std::vector<std::string> parts;
    const size_t slash = Base.rfind('/');
    std::string path = (slash == std::string::npos ? std::string() : Base.substr(0, slash + 1)) + Href;
    std::replace(path.begin(), path.end(), '\\', '/');
    size_t at = 0;
    while (at <= path.size()) {
        const size_t next = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, next - at);
        if (part == "..") {
            if (parts.empty()) return std::string();
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// The number reader of coordinate tuples: skips to the next "-" or digit, reads a decimal
// number with optional fraction and exponent; at the end of the text yields 0 at the end.
double ReadNumber(const std::string& s, size_t& pos) {
    const size_t n = s.size();
    while (pos < n && s[pos] != '-' && !std::isdigit(static_cast<unsigned char>(s[pos])) && s[pos] != '\0') ++pos;
    bool negative = false;
    if (pos < n && s[pos] == '-') {
        negative = true;
        ++pos;
    }
    double value = 0;
    while (pos < n && std::isdigit(static_cast<unsigned char>(s[pos]))) value = value * 10 + (s[pos++] - '0');
    if (pos < n && s[pos] == '.') {
        ++pos;
        double scale = 0.1;
        while (pos < n && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            value += (s[pos++] - '0') * scale;
            scale /= 10;
        }
    }
    if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
        size_t p = pos + 1;
        bool expNegative = false;
        if (p < n && (s[p] == '+' || s[p] == '-')) expNegative = s[p++] == '-';
        if (p < n && std::isdigit(static_cast<unsigned char>(s[p]))) {
            int exponent = 0;
            while (p < n && std::isdigit(static_cast<unsigned char>(s[p]))) exponent = std::min(exponent * 10 + (s[p++] - '0'), 9999);
            value *= std::pow(10.0, expNegative ? -exponent : exponent);
            pos = p;
        }
    }
    return negative ? -value : value;
}

// A link of a document to another one, as its NetworkLink gives it.
struct TKmlLink {
    std::string Name, Href;
};

// The coordinates element being read: its kind, its points so far, and whether a tuple that
// did not follow the form ended the list (the rest of its text is then ignored).
struct TCoordinatesRead {
    TFeatureType5 Kind = TFeatureType5::ft5Points;
    std::vector<TDPoint> Part;
    bool Stopped = false;
};

// The event handler of one import.
class TXMLEvents {
public:
    TXMLEvents(TSAXXMLReader& AReader, TProject* AProject, TGeoFeature* AGroup)
        : Reader(AReader), Project(AProject), KMLGroup(AGroup) {}

    void StartElement(const std::string& LocalName) {
        ElementStack.push_back(LowerCase(LocalName));
        const std::string& name = ElementStack.back();
        if (name == "placemark") StartPlacemark();
        if (name == "folder") FolderOpened.push_back(false);
        if (name == "networklink") Link = TKmlLink{};
        CurContent.clear();
        Coordinates.reset();
        if (name == "coordinates" && InPlacemark) StartCoordinates();
    }
    void Characters(const std::string& ch, int AStart, int ALength) {
        if (Coordinates) {
            CurContent.append(ch, size_t(AStart), size_t(ALength));
            ReadCoordinates(false);
            return;
        }
        // Only the text of the elements read is kept (descriptions, styles and the rest can be
        // as long as they like).
        const std::string& cur = CurElement();
        if (cur != "name" && cur != "href") return;
        if (CurContent.size() + size_t(ALength) > MaxTextLength) TooLong();
        CurContent.append(ch, size_t(AStart), size_t(ALength));
    }
    void EndElement() {
        const std::string cur = CurElement();
        if (Coordinates) {
            ReadCoordinates(true);
            Coordinates.reset();
        }
        if (cur == "name") {
            if (InPlacemark)
                Label = CurContent;
            else if (ParentElement() == "folder")
                StartFolder(CurContent);
            else if (ParentElement() == "networklink")
                Link.Name = CurContent;
        } else if (cur == "href" && InElement("networklink") && !InPlacemark) {
            Link.Href = std::string(Trimmed(CurContent));
        }
        if (!ElementStack.empty()) ElementStack.pop_back();
        if (cur == "folder") EndFolder();
        if (cur == "placemark") EndPlacemark();
        if (cur == "networklink" && !Link.Href.empty()) Links.push_back(Link);
    }

    std::string CurElement() const { return ElementStack.empty() ? std::string() : ElementStack.back(); }
    std::string ParentElement() const {
        return ElementStack.size() < 2 ? std::string() : ElementStack[ElementStack.size() - 2];
    }
    bool InElement(const std::string& Name) const {
        return std::find(ElementStack.begin(), ElementStack.end(), Name) != ElementStack.end();
    }

    // Each named folder opens one level below the folder it sits in; a level's classes are
    // found by name, so same-named folders at one level share a class.
    void StartFolder(const std::string& Name) {
        // An unnamed folder opens no level, so its end must not close one either.
        if (Name.empty()) return;
        if (!FolderOpened.empty()) FolderOpened.back() = true;
        FolderStack.resize(size_t(FolderDepth));
        FolderStack.push_back(Name);
        ++FolderDepth;
        TGeoFeature* level = KMLGroup;
        for (int i = 0; i < FolderDepth; ++i) {
            if (i > 0) level->SetIsGroup(true);
            TGeoFeature* child = level->ChildFeatures()->GetByName(FolderStack[size_t(i)], false);
            if (!child) child = level->ChildFeatures()->New(FolderStack[size_t(i)], TFeatureTypes5{}, nullptr);
            level = child;
        }
        CurFeature = level;
    }
    void EndFolder() {
        // Which folder ends: the innermost one opened, named or not.
        if (FolderOpened.empty()) return;
        const bool named = FolderOpened.back();
        FolderOpened.pop_back();
        if (named && FolderDepth > 0) --FolderDepth;
    }
    // A linked document is read as a folder of that name at the top of the group.
    void BeginLinkedDocument(const std::string& Name) {
        ElementStack.clear();
        FolderStack.clear();
        FolderOpened.assign(1, false);
        FolderDepth = 0;
        CurFeature = nullptr;
        InPlacemark = false;
        StartFolder(Name);
    }
    void EndLinkedDocument() {
        EndFolder();
        FolderOpened.clear();
    }
    void StartPlacemark() {
        InPlacemark = true;
        if (!CurFeature) {
            CurFeature = KMLGroup->ChildFeatures()->GetByName("Placemarks", false);
            if (!CurFeature) CurFeature = KMLGroup->ChildFeatures()->New("Placemarks", TFeatureTypes5{}, nullptr);
        }
        ++EntityCount;
        Label.clear();
        for (auto& parts : Parts) parts.clear();
        PlacemarkPoints = 0;
    }
    // The placemark's geometry, kind by kind: one entity each, all with its name.
    void EndPlacemark() {
        InPlacemark = false;
        for (const TFeatureType5 kind : {TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons}) {
            std::vector<std::vector<TDPoint>>& parts = Parts[size_t(Ord(kind))];
            if (parts.empty()) continue;
            std::unique_ptr<TEntity> entity(CurFeature->CreateEntity2(kind));
            TCoordList* list = entity->PointList();
            for (const std::vector<TDPoint>& part : parts) {
                if (kind == TFeatureType5::ft5Points) {
                    for (const TDPoint& p : part) list->PutXY(p.X, p.Y, 0);
                    continue;
                }
                list->BeginPart();
                for (const TDPoint& p : part) list->PutXY(p.X, p.Y, 0);
                list->EndPart();
            }
            if (kind == TFeatureType5::ft5Polygons) list->CheckIslands();
            parts.clear();
            if (list->PointCount() == 0) continue;
            entity->SetLabelStr(Label);
            entity->Save(true, false, false, true);
            entity->Index();
        }
    }

    TSAXXMLReader& Reader;
    TProject* Project;
    TGeoFeature* KMLGroup;
    // The document being read, for messages.
    std::string FileName;
    std::vector<std::string> ElementStack;
    std::string CurContent;
    std::vector<std::string> FolderStack;
    int FolderDepth = 0;
    TGeoFeature* CurFeature = nullptr;
    bool InPlacemark = false;
    std::string Label;
    // The current placemark's parts by kind (points, lines, rings of areas).
    std::array<std::vector<std::vector<TDPoint>>, 3> Parts;
    size_t PlacemarkPoints = 0;
    int EntityCount = 0;
    // Per open folder element, innermost last: whether its name opened a level.
    std::vector<bool> FolderOpened;
    // The network links of the document read, in document order.
    std::vector<TKmlLink> Links;
    TKmlLink Link;

private:
    static std::string_view Trimmed(std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    }
    std::optional<TCoordinatesRead> Coordinates;

    [[noreturn]] void TooLong() const {
        throw Exception(Format("Cannot import %s: the text of <%s> at line %d is longer than %d bytes", FileName,
                               CurElement(), Reader.CurLineNumber, int64_t(MaxTextLength)));
    }
    void StartCoordinates() {
        TFeatureType5 kind = TFeatureType5::ft5Points;
        if (InElement("polygon"))
            kind = TFeatureType5::ft5Polygons;
        else if (InElement("polyline") || InElement("linestring") || InElement("linearring"))
            kind = TFeatureType5::ft5Lines;
        TFeatureTypes5 allowed = CurFeature->GetAllowedTypes();
        if (!allowed.Contains(kind)) {
            allowed.Include(kind);
            CurFeature->SetAllowedTypes(allowed);
        }
        Coordinates.emplace();
        Coordinates->Kind = kind;
    }
    // Reads the tuples "x,y[,z]" of the text so far. Until the element ends only the text up to
    // the last blank that follows a number's last character (a digit or a point) is read: a
    // number never continues past a blank, so reading the text in pieces reads what the whole
    // would, a list stopped early included. The unread rest waits for more text.
    void ReadCoordinates(bool Ended) {
        TCoordinatesRead& c = *Coordinates;
        if (!c.Stopped) ReadTuples(c, Ended);
        if (c.Stopped) CurContent.clear();
        if (Ended && !c.Part.empty()) Parts[size_t(Ord(c.Kind))].push_back(std::move(c.Part));
    }
    void ReadTuples(TCoordinatesRead& c, bool Ended) {
        std::string& s = CurContent;
        size_t end = s.size();
        if (!Ended) {
            end = 0;
            for (size_t i = s.size(); i > 1; --i)
                if (std::isspace(static_cast<unsigned char>(s[i - 1])) &&
                    (std::isdigit(static_cast<unsigned char>(s[i - 2])) || s[i - 2] == '.')) {
                    end = i - 1;
                    break;
                }
            if (end == 0) {
                if (s.size() > MaxTextLength) TooLong();  // a number without end
                return;
            }
        }
        TCustomProjection* projection = Project ? Project->Projection() : nullptr;
        const std::string piece = s.substr(0, end);
        s.erase(0, end);
        size_t pos = 0;
        while (pos < piece.size()) {
            const double x = ReadNumber(piece, pos);
            if (pos >= piece.size() || piece[pos] != ',') {
                c.Stopped = true;
                return;
            }
            ++pos;
            const double y = ReadNumber(piece, pos);
            if (pos < piece.size() && piece[pos] == ',') {
                ++pos;
                ReadNumber(piece, pos);  // the altitude is not kept
            }
            TDPoint p{x, y};
            if (projection && !IsNonEarth(projection)) projection->FromWGS84(y, x, p.X, p.Y);
            if (++PlacemarkPoints > MaxPlacemarkPoints)
                throw Exception(Format("Cannot import %s: the placemark ending at line %d has more than %d points",
                                       FileName, Reader.CurLineNumber, int64_t(MaxPlacemarkPoints)));
            c.Part.push_back(p);
        }
    }
};

// Damaged documents are said in a task of their own, after the group is shown: showing it may
// start and end tasks that would clear what an earlier one reported.
void ReportDamage(const std::vector<std::string>& Texts) {
    if (Texts.empty()) return;
    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing KML...", mtInfo, false);
    for (const std::string& text : Texts) busy.Error(text);
    busy.Stop();
}

}  // namespace kml

bool ImportKML(TGeoFeatures& Features, const std::string& FileName, TDrawTarget* DrawTarget) {
    namespace fs = std::filesystem;
    const fs::path path(FileName);
    std::unique_ptr<kml::TKmzArchive> archive;
    std::unique_ptr<TStream> stream;
    zip_int64_t document = -1;
    if (kml::LowerCase(path.extension().string()) == ".kmz") {
        archive = std::make_unique<kml::TKmzArchive>(FileName);
        document = archive->MainDocument();
        stream = archive->Open(document);
    } else {
        stream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
    }

    TProject* project = Features.Project();
    TSAXXMLReader reader;
    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing KML...", mtInfo, true);
    Features.BeginUpdate();
    int count = 0;
    TGeoFeature* group = nullptr;
    // A document cut short keeps the placemarks that ended before the cut, as a short
    // shapefile keeps its whole records, and says so.
    std::vector<std::string> damaged;
    try {
        group = Features.NewGroup("(imported KML) " + path.stem().string(), false);
        kml::TXMLEvents events(reader, project, group);
        auto noteCut = [&](const std::string& Document) {
            if (events.ElementStack.empty()) return;
            damaged.push_back(Format("%s is damaged: it ends inside <%s> at line %d, cut short. Only what came before was imported.",
                                     Document, events.ElementStack.back(), reader.CurLineNumber));
        };
        events.FileName = FileName;
        reader.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& LocalName,
                                    const std::string&, const TSAXAttributes*) {
            events.StartElement(LocalName);
        };
        reader.OnCharacters = [&](TSAXReader&, const std::string& ch, int AStart, int ALength) {
            events.Characters(ch, AStart, ALength);
        };
        reader.OnEndElement = [&](TSAXReader&, const std::string&, const std::string&, const std::string&) {
            events.EndElement();
        };
        reader.ParseStream(*stream);
        noteCut(FileName);
        stream.reset();
        if (archive) {
            // The documents the archive links to, breadth first, each once: an archive whose
            // main document only links its layers (as some writers make them) is read whole.
            std::set<zip_int64_t> read{document};
            std::deque<std::pair<std::string, kml::TKmlLink>> pending;
            const std::string mainName = archive->NameOf(document);
            for (const kml::TKmlLink& link : events.Links) pending.emplace_back(mainName, link);
            events.Links.clear();
            while (!pending.empty()) {
                const auto [base, link] = pending.front();
                pending.pop_front();
                const std::string target = kml::ArchiveLinkTarget(base, link.Href);
                const zip_int64_t index = target.empty() ? -1 : archive->Locate(target);
                if (index < 0 || !read.insert(index).second) continue;
                std::unique_ptr<TStream> linked = archive->Open(index);
                events.BeginLinkedDocument(link.Name.empty() ? fs::path(target).stem().string() : link.Name);
                events.FileName = FileName + "/" + target;
                reader.ParseStream(*linked);
                noteCut(events.FileName);
                events.EndLinkedDocument();
                for (const kml::TKmlLink& next : events.Links) pending.emplace_back(target, next);
                events.Links.clear();
            }
        }
        count = events.EntityCount;
        // A document without placemarks leaves no empty group behind.
        if (count == 0) {
            group->Delete();
            group = nullptr;
        }
        Features.EndUpdate();
    } catch (...) {
        Features.CancelUpdate(false);
        busy.Stop();
        throw;
    }
    busy.Stop();
    if (group) {
        group->RecalcBounds();
        TMapView* view = nullptr;
        if (DrawTarget)
            view = DrawTarget->ActiveView();
        else if (project && project->Views() && project->Views()->Count() > 0)
            view = project->Views()->GetItem(0);
        if (view && view->Displays()) {
            view->Displays()->New(group);
            if (DrawTarget) DrawTarget->ImportZoom(group->GetBoundsRect());
        }
    }
    kml::ReportDamage(damaged);
    return count > 0;
}

}  // namespace tarvik
