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
//   nor closes one.
#include "formats/KML.h"

#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/SAX_XML.h"
#include "geometry/PointList.h"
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
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

namespace kml {

// The largest KML document taken from an archive, and the most entries an archive may list.
constexpr int64_t MaxInflatedSize = int64_t(4) << 30;
constexpr int64_t MaxArchiveEntries = 65536;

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
    }
    void Characters(const std::string& ch, int AStart, int ALength) {
        CurContent.append(ch, size_t(AStart), size_t(ALength));
    }
    void EndElement() {
        const std::string cur = CurElement();
        if (cur == "name") {
            if (InPlacemark)
                Label = CurContent;
            else if (ParentElement() == "folder")
                StartFolder(CurContent);
            else if (ParentElement() == "networklink")
                Link.Name = CurContent;
        } else if (cur == "coordinates" && InPlacemark) {
            ReadCoordinates();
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
    std::vector<std::string> ElementStack;
    std::string CurContent;
    std::vector<std::string> FolderStack;
    int FolderDepth = 0;
    TGeoFeature* CurFeature = nullptr;
    bool InPlacemark = false;
    std::string Label;
    // The current placemark's parts by kind (points, lines, rings of areas).
    std::array<std::vector<std::vector<TDPoint>>, 3> Parts;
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
    void ReadCoordinates() {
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
        TCustomProjection* projection = Project ? Project->Projection() : nullptr;
        std::vector<TDPoint> part;
        const std::string& s = CurContent;
        size_t pos = 0;
        while (pos < s.size()) {
            const double x = ReadNumber(s, pos);
            if (pos >= s.size() || s[pos] != ',') break;
            ++pos;
            const double y = ReadNumber(s, pos);
            if (pos < s.size() && s[pos] == ',') {
                ++pos;
                ReadNumber(s, pos);  // the altitude is not kept
            }
            TDPoint p{x, y};
            if (projection && !IsNonEarth(projection)) projection->FromWGS84(y, x, p.X, p.Y);
            part.push_back(p);
        }
        if (!part.empty()) Parts[size_t(Ord(kind))].push_back(std::move(part));
    }
};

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
    Features.BeginUpdate();
    int count = 0;
    TGeoFeature* group = nullptr;
    try {
        group = Features.NewGroup("(imported KML) " + path.stem().string(), false);
        kml::TXMLEvents events(reader, project, group);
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
                reader.ParseStream(*linked);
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
        throw;
    }
    if (!group) return false;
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
    return count > 0;
}

}  // namespace tarvik
