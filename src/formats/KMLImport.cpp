// KML and KMZ import: one streaming pass over the document; folders become nested feature
// classes of a new group, placemarks entities carrying their name as label and their
// coordinates converted from WGS 84 into the project's system.
//
// What must stay true:
// - placemarks are saved one by one as they end; an error cancels the update bracket and
//   what was saved before stays;
// - a KMZ archive is read as a stream from its KML entry: nothing is extracted to disk, and
//   the entry count and inflated size are capped so that a crafted archive cannot exhaust
//   memory or time;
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
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>

namespace tarvik {

namespace kml {

// The largest KML document taken from an archive, and the most entries an archive may list.
constexpr int64_t MaxInflatedSize = int64_t(4) << 30;
constexpr int64_t MaxArchiveEntries = 65536;

std::string LowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// One entry of a zip archive read as a stream, refusing to inflate past MaxInflatedSize.
class TZipEntryStream : public TStream {
public:
    explicit TZipEntryStream(const std::string& FileName) {
        int err = 0;
        FArchive = zip_open(FileName.c_str(), ZIP_RDONLY, &err);
        if (!FArchive) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            const std::string text = "Cannot open KMZ archive " + FileName + ": " + zip_error_strerror(&e);
            zip_error_fini(&e);
            throw Exception(text);
        }
        const zip_int64_t count = zip_get_num_entries(FArchive, 0);
        if (count > MaxArchiveEntries) Fail("KMZ archive has too many entries: " + FileName);
        // "doc.kml" is the document by convention; else the first KML file at the root.
        zip_int64_t index = zip_name_locate(FArchive, "doc.kml", ZIP_FL_NOCASE);
        for (zip_int64_t i = 0; index < 0 && i < count; ++i) {
            const char* name = zip_get_name(FArchive, zip_uint64_t(i), 0);
            if (!name) continue;
            const std::string n = LowerCase(name);
            if (n.find('/') == std::string::npos && n.size() > 4 && n.ends_with(".kml")) index = i;
        }
        if (index < 0) Fail("No KML document in " + FileName);
        FFile = zip_fopen_index(FArchive, zip_uint64_t(index), 0);
        if (!FFile) Fail("Cannot read KMZ archive " + FileName + ": " + zip_strerror(FArchive));
    }
    ~TZipEntryStream() override {
        if (FFile) zip_fclose(FFile);
        if (FArchive) zip_discard(FArchive);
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
    [[noreturn]] void Fail(const std::string& text) {
        zip_discard(FArchive);
        FArchive = nullptr;
        throw Exception(text);
    }
    zip_t* FArchive = nullptr;
    zip_file_t* FFile = nullptr;
    int64_t FPosition = 0;
};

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

// The event handler of one import.
class TXMLEvents {
public:
    TXMLEvents(TSAXXMLReader& AReader, TProject* AProject, TGeoFeature* AGroup)
        : Reader(AReader), Project(AProject), KMLGroup(AGroup) {}
    ~TXMLEvents() { delete Entity; }

    void StartElement(const std::string& LocalName) {
        ElementStack.push_back(LowerCase(LocalName));
        if (ElementStack.back() == "placemark") StartPlacemark();
        if (ElementStack.back() == "folder") FolderOpened.push_back(false);
        CurContent.clear();
    }
    void Characters(const std::string& ch, int AStart, int ALength) {
        CurContent.append(ch, size_t(AStart), size_t(ALength));
    }
    void EndElement() {
        const std::string cur = CurElement();
        if (cur == "name") {
            if (InPlacemark && Entity)
                Entity->SetLabelStr(CurContent);
            else if (ParentElement() == "folder")
                StartFolder(CurContent);
        } else if (cur == "coordinates" && InPlacemark && Entity) {
            ReadCoordinates();
        }
        if (!ElementStack.empty()) ElementStack.pop_back();
        if (cur == "folder") EndFolder();
        if (cur == "placemark") EndPlacemark();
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
    void StartPlacemark() {
        InPlacemark = true;
        if (!CurFeature) {
            CurFeature = KMLGroup->ChildFeatures()->GetByName("Placemarks", false);
            if (!CurFeature) CurFeature = KMLGroup->ChildFeatures()->New("Placemarks", TFeatureTypes5{}, nullptr);
        }
        ++EntityCount;
        delete Entity;
        Entity = CurFeature->CreateEntity2(TFeatureType5::ft5Lines);
    }
    void EndPlacemark() {
        InPlacemark = false;
        if (!Entity) return;
        std::unique_ptr<TEntity> entity(Entity);
        Entity = nullptr;
        entity->Save(true, false, false, true);
        entity->Index();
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
    TEntity* Entity = nullptr;
    int EntityCount = 0;
    // Per open folder element, innermost last: whether its name opened a level.
    std::vector<bool> FolderOpened;

private:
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
        TCoordList* points = Entity->PointList();
        points->BeginPart();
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
            points->PutXY(p.X, p.Y, 0);
        }
        points->EndPart();
    }
};

}  // namespace kml

bool ImportKML(TGeoFeatures& Features, const std::string& FileName, TDrawTarget* DrawTarget) {
    namespace fs = std::filesystem;
    const fs::path path(FileName);
    std::unique_ptr<TStream> stream;
    if (kml::LowerCase(path.extension().string()) == ".kmz")
        stream = std::make_unique<kml::TZipEntryStream>(FileName);
    else
        stream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);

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
        count = events.EntityCount;
        Features.EndUpdate();
    } catch (...) {
        Features.CancelUpdate(false);
        throw;
    }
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
