// KML and KMZ import: one streaming pass over each document; folders become nested feature
// classes of a new group, placemarks entities carrying their name as label and their
// coordinates converted from WGS 84 into the project's system.
//
// What must stay true:
// - a placemark becomes one entity per kind of geometry it holds (points, lines, areas), so
//   that the inner rings of a polygon are holes of its area and every point of a multi-point
//   geometry is kept; the rings of an area keep the roles the file gives them (outer and
//   inner boundaries), and only rings the file says nothing of are nested by where they lie;
// - placemarks are saved one by one as they end; a document refused part way (a limit, a
//   failing stream) keeps what was saved before and leaves no empty group;
// - a KMZ archive is read as a stream from its KML entries: nothing is extracted to disk, the
//   entry count and inflated size are capped so that a crafted archive cannot exhaust memory
//   or time, and network links are followed only to documents inside the same archive, each
//   once;
// - folder nesting follows the named folders only: an unnamed folder neither opens a level
//   nor closes one; a folder costs the same at any depth and among any number of others (one
//   class made per name and level, found again without asking the database, and a change of
//   a class reaching the levels above once), and folders nest at most MaxFolderDepth deep;
// - an element costs the same at any depth: what the reader asks of the elements around it
//   is counted as they open and close, never looked for among them; and elements of any name
//   nest at most MaxElementDepth deep;
// - a coordinate that is not a finite number, a tuple that is not two or three numbers, a
//   point the spatial index cannot hold, or an end tag of another element than the one open,
//   refuses the document, naming the file and line (and quoting the value);
// - what is kept of the text is bounded, whatever the document holds: only the elements read
//   keep text, a name or link at most MaxTextLength bytes, coordinates are read as they stream
//   in (one step a character, nothing of their text kept but the tuple being read) and a placemark holds at most
//   MaxPlacemarkPoints points; more is refused;
// - a document that ends inside an element (a download cut short) keeps the placemarks that
//   ended before the cut and is reported as damaged, naming the file, the line and what was
//   imported (the placemarks that ended, not those open at the cut).
#include "formats/KML.h"

#include "core/Busy.h"
#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/CoordinateText.h"
#include "formats/ImportTransaction.h"
#include "formats/SAX_XML.h"
#include "geometry/AreaCoordList.h"
#include "geometry/PointList.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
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
// The deepest folder read. A class's attribute table is named by its whole path, so each level
// makes the names below it longer: what a chain of folders costs grows with the square of its
// depth.
constexpr int MaxFolderDepth = 100;
// The deepest element read, of any name: what libxml2 takes by default (the reader lifts the
// library's own limits for long texts, this one with them), well above the elements around a
// placemark in folders MaxFolderDepth deep.
constexpr int MaxElementDepth = 256;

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

// The tuples "x,y[,z]" of a coordinates text, read as the text streams in: nothing of the text
// is kept but the tuple being read, so the work is one step per character however the text is
// cut into pieces.
//
// Tuples are parted by blanks (spaces, tabs, line ends); a blank beside a "," is inside the
// tuple ("10, 50"). Each value is a whole number as CoordinateNumber reads it: a tuple of other
// than two or three values, or a value that is no number ("abc", "1O.5", "50x", "", "0x10"), is
// refused naming the file, its line and the value. The third value (the height) is read, not
// kept.
class TTupleReader {
public:
    // Line: the line the text begins on; FileName: the document's, for a refusal.
    TTupleReader(int64_t Line, const std::string& FileName) : FLine(Line), FFileName(FileName) {}

    // Put (x, y, line) is called for each tuple read.
    template <class TPut>
    void Feed(std::string_view Text, TPut&& Put) {
        const char* p = Text.data();
        const char* const end = p + Text.size();
        while (p < end) {
            if (Blank(*p)) {
                if (*p == '\n') ++FLine;
                if (!FTuple.empty()) FBlankAfter = true;
                ++p;
                continue;
            }
            // A blank ends the tuple unless a "," stands on one side of it.
            if (FBlankAfter) {
                FBlankAfter = false;
                if (*p != ',' && FTuple.back() != ',') EndTuple(Put);
            }
            const char* run = p;
            while (p < end && !Blank(*p)) ++p;
            if (FTuple.empty()) {
                FTupleLine = FLine;
                // A whole tuple inside this piece, ended by a blank, is read where it stands.
                if (p < end && p[-1] != ',' && !CommaAfterBlanks(p, end)) {
                    ReadTuple(std::string_view(run, size_t(p - run)), Put);
                    continue;
                }
            }
            if (FTuple.size() + size_t(p - run) > MaxTupleLength)
                throw Exception(Format("Cannot import %s: the coordinate tuple at line %d is longer than %d bytes",
                                       FFileName, FTupleLine, int64_t(MaxTupleLength)));
            FTuple.append(run, size_t(p - run));
        }
    }
    // The text has ended: the tuple being read ends with it.
    template <class TPut>
    void Finish(TPut&& Put) {
        if (!FTuple.empty()) EndTuple(Put);
        FBlankAfter = false;
    }

private:
    static constexpr size_t MaxTupleLength = size_t(1) << 16;
    static bool Blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    // Whether the blanks from P (inside the piece) are followed by a "," in it; at the piece's
    // end it cannot be told, and the tuple is held.
    static bool CommaAfterBlanks(const char* p, const char* end) {
        while (p < end && Blank(*p)) ++p;
        return p == end || *p == ',';
    }
    template <class TPut>
    void EndTuple(TPut& Put) {
        ReadTuple(FTuple, Put);
        FTuple.clear();
    }
    template <class TPut>
    void ReadTuple(std::string_view Tuple, TPut& Put) {
        const size_t first = Tuple.find(',');
        const size_t second = first == std::string_view::npos ? first : Tuple.find(',', first + 1);
        if (first == std::string_view::npos || (second != std::string_view::npos && Tuple.find(',', second + 1) != std::string_view::npos))
            throw Exception(Format("Cannot import %s: line %d: %s is not a coordinate tuple (x,y or x,y,z)", FFileName,
                                   FTupleLine, QuotedValue(Tuple)));
        const double x = Value(Tuple.substr(0, first), Tuple);
        const double y = Value(Tuple.substr(first + 1, second == std::string_view::npos ? second : second - first - 1), Tuple);
        if (second != std::string_view::npos) Value(Tuple.substr(second + 1), Tuple);
        Put(x, y, FTupleLine);
    }
    double Value(std::string_view Text, std::string_view Tuple) const {
        if (const std::optional<double> v = CoordinateNumber(Text)) return *v;
        throw Exception(Format("Cannot import %s: line %d: %s", FFileName, FTupleLine,
                               NoNumber(Text, "in the coordinate tuple " + QuotedValue(Tuple))));
    }

    int64_t FLine, FTupleLine = 0;
    const std::string& FFileName;
    // The tuple read so far, when it runs over the end of a piece.
    std::string FTuple;
    // Whether blanks followed the tuple held: the next character tells whether it goes on.
    bool FBlankAfter = false;
};

// A link of a document to another one, as its NetworkLink gives it.
struct TKmlLink {
    std::string Name, Href;
};

// What the file says a ring of a polygon is: its outer boundary, a hole, or nothing (a ring
// outside both boundary elements).
enum class TRingRole { Unstated, Outer, Inner };

// The coordinates element being read: its kind, the role of its ring, its points so far.
struct TCoordinatesRead {
    TCoordinatesRead(int64_t Line, const std::string& FileName) : Tuples(Line, FileName) {}
    TFeatureType5 Kind = TFeatureType5::ft5Points;
    TRingRole Role = TRingRole::Unstated;
    std::vector<TDPoint> Part;
    TTupleReader Tuples;
};

// The elements whose presence around a coordinates or link element tells what it is.
enum class TEnclosing { Polygon, Polyline, LineString, LinearRing, OuterBoundary, InnerBoundary, NetworkLink, Count };

// Which of them an element (its name lower-cased) is; Count for none.
TEnclosing EnclosingOf(const std::string& Name) {
    static constexpr std::pair<std::string_view, TEnclosing> names[] = {
        {"polygon", TEnclosing::Polygon},
        {"polyline", TEnclosing::Polyline},
        {"linestring", TEnclosing::LineString},
        {"linearring", TEnclosing::LinearRing},
        {"outerboundaryis", TEnclosing::OuterBoundary},
        {"innerboundaryis", TEnclosing::InnerBoundary},
        {"networklink", TEnclosing::NetworkLink},
    };
    for (const auto& [name, kind] : names)
        if (Name == name) return kind;
    return TEnclosing::Count;
}

// The event handler of one import.
class TXMLEvents {
public:
    TXMLEvents(TSAXXMLReader& AReader, TProject* AProject, TGeoFeature* AGroup)
        : Reader(AReader), Project(AProject), KMLGroup(AGroup) {}

    void StartElement(const std::string& LocalName) {
        if (ElementStack.size() >= size_t(MaxElementDepth))
            throw Exception(Format("Cannot import %s: the element <%s> at line %d lies more than %d elements deep",
                                   FileName, LocalName, Reader.CurLineNumber, int64_t(MaxElementDepth)));
        ElementStack.push_back(LowerCase(LocalName));
        const std::string& name = ElementStack.back();
        if (const TEnclosing kind = EnclosingOf(name); kind != TEnclosing::Count) ++Open[size_t(kind)];
        if (name == "placemark") StartPlacemark();
        if (name == "folder") FolderOpened.push_back(false);
        if (name == "networklink") Link = TKmlLink{};
        CurContent.clear();
        Coordinates.reset();
        if (name == "coordinates" && InPlacemark) StartCoordinates();
    }
    void Characters(const std::string& ch, int AStart, int ALength) {
        if (Coordinates) {
            ReadCoordinates(std::string_view(ch).substr(size_t(AStart), size_t(ALength)), false);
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
            ReadCoordinates(std::string_view(), true);
            Coordinates.reset();
        }
        if (cur == "name") {
            if (InPlacemark)
                Label = CurContent;
            else if (ParentElement() == "folder")
                StartFolder(CurContent);
            else if (ParentElement() == "networklink")
                Link.Name = CurContent;
        } else if (cur == "href" && Inside(TEnclosing::NetworkLink) && !InPlacemark) {
            Link.Href = std::string(Trimmed(CurContent));
        }
        if (!ElementStack.empty()) {
            if (const TEnclosing kind = EnclosingOf(cur); kind != TEnclosing::Count) --Open[size_t(kind)];
            ElementStack.pop_back();
        }
        if (cur == "folder") EndFolder();
        if (cur == "placemark") EndPlacemark();
        if (cur == "networklink" && !Link.Href.empty()) Links.push_back(Link);
    }

    const std::string& CurElement() const { return ElementStack.empty() ? NoElement : ElementStack.back(); }
    const std::string& ParentElement() const {
        return ElementStack.size() < 2 ? NoElement : ElementStack[ElementStack.size() - 2];
    }
    // Whether an element of that kind is open.
    bool Inside(TEnclosing Kind) const { return Open[size_t(Kind)] > 0; }

    // Each named folder opens one level below the folder it sits in; a level's classes are
    // found by name, so same-named folders at one level share a class. The classes of the
    // levels open are kept, so that a folder costs the same at any depth.
    void StartFolder(const std::string& Name) {
        // An unnamed folder opens no level, so its end must not close one either.
        if (Name.empty()) return;
        if (FolderClasses.size() >= size_t(MaxFolderDepth))
            throw Exception(Format("Cannot import %s: the folder named at line %d lies more than %d folders deep", FileName,
                                   Reader.CurLineNumber, int64_t(MaxFolderDepth)));
        if (!FolderOpened.empty()) FolderOpened.back() = true;
        TGeoFeature* parent = FolderClasses.empty() ? KMLGroup : FolderClasses.back();
        if (!FolderClasses.empty()) parent->SetIsGroup(true);
        TGeoFeature* level = ChildClass(parent, Name);
        // Held in a bracket while open: a change below it (a new class, a kind of geometry)
        // stops here and reaches the levels above once, when the folder closes, instead of
        // travelling up every level each time.
        level->BeginUpdate(true);
        FolderClasses.push_back(level);
        CurFeature = level;
    }
    void EndFolder() {
        // Which folder ends: the innermost one opened, named or not.
        if (FolderOpened.empty()) return;
        const bool named = FolderOpened.back();
        FolderOpened.pop_back();
        if (named && !FolderClasses.empty()) CloseLevel();
    }
    // Closes every level still open (a document cut short, or refused, inside folders).
    void CloseFolders() {
        while (!FolderClasses.empty()) CloseLevel();
    }
    // A linked document is read as a folder of that name at the top of the group.
    void BeginLinkedDocument(const std::string& Name) {
        CloseFolders();
        ElementStack.clear();
        Open.fill(0);
        FolderOpened.assign(1, false);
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
        if (!CurFeature) CurFeature = ChildClass(KMLGroup, "Placemarks");
        ++EntityCount;
        Label.clear();
        for (auto& parts : Parts) parts.clear();
        RingRoles.clear();
        PlacemarkPoints = 0;
    }
    // The placemark's geometry, kind by kind: one entity each, all with its name.
    void EndPlacemark() {
        InPlacemark = false;
        ++PlacemarksEnded;
        for (const TFeatureType5 kind : {TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons}) {
            std::vector<std::vector<TDPoint>>& parts = Parts[size_t(Ord(kind))];
            if (parts.empty()) continue;
            std::unique_ptr<TEntity> entity(CurFeature->CreateEntity2(kind));
            TCoordList* list = entity->PointList();
            if (auto* area = dynamic_cast<TAreaCoordList*>(list); area && kind == TFeatureType5::ft5Polygons) {
                PutRings(*area, parts);
            } else {
                for (const std::vector<TDPoint>& part : parts) {
                    if (kind == TFeatureType5::ft5Points) {
                        for (const TDPoint& p : part) list->PutXY(p.X, p.Y, 0);
                        continue;
                    }
                    list->BeginPart();
                    for (const TDPoint& p : part) list->PutXY(p.X, p.Y, 0);
                    list->EndPart();
                }
            }
            parts.clear();
            if (list->PointCount() == 0) continue;
            entity->SetLabelStr(Label);
            entity->Save(true, false, false, true);
            entity->Index();
            ++Saved;
        }
    }

    // The rings of the placemark's polygons as the file states them: each outer boundary
    // anticlockwise, the holes that follow it in its polygon clockwise, so that every ring is
    // followed by its holes. Only where the file does not say (a ring outside both boundary
    // elements, a hole before any outer boundary) are the rings nested by where they lie; and
    // the holes of an outer boundary too small to be a ring go with it.
    void PutRings(TAreaCoordList& Area, const std::vector<std::vector<TDPoint>>& Rings) {
        bool stated = RingRoles.size() == Rings.size() && !RingRoles.empty() && RingRoles.front() == TRingRole::Outer;
        for (const TRingRole role : RingRoles) stated = stated && role != TRingRole::Unstated;
        bool outerKept = true;
        for (size_t i = 0; i < Rings.size(); ++i) {
            const bool outer = stated && RingRoles[i] == TRingRole::Outer;
            if (stated && !outer && !outerKept) continue;
            const int32_t before = Area.PartCount();
            Area.BeginPart();
            for (const TDPoint& p : Rings[i]) Area.PutXY(p.X, p.Y, 0);
            if (!stated)
                Area.EndPart();
            else if (outer)
                Area.EndNonIsland();
            else
                Area.EndIsland();
            if (outer) outerKept = Area.PartCount() > before;
        }
        if (!stated) Area.CheckIslands();
    }

    TSAXXMLReader& Reader;
    TProject* Project;
    TGeoFeature* KMLGroup;
    // The document being read, for messages.
    std::string FileName;
    std::vector<std::string> ElementStack;
    // The open elements of each kind that tells what a coordinates or link element is.
    std::array<int, size_t(TEnclosing::Count)> Open{};
    static inline const std::string NoElement;
    std::string CurContent;
    // The classes of the named folders open, outermost first: one level each.
    std::vector<TGeoFeature*> FolderClasses;
    TGeoFeature* CurFeature = nullptr;
    bool InPlacemark = false;
    std::string Label;
    // The current placemark's parts by kind (points, lines, rings of areas).
    std::array<std::vector<std::vector<TDPoint>>, 3> Parts;
    // What the file says each ring of the polygon parts is, in their order.
    std::vector<TRingRole> RingRoles;
    size_t PlacemarkPoints = 0;
    int EntityCount = 0;
    // Entities saved, of all placemarks so far; placemarks ended (imported).
    int Saved = 0;
    int PlacemarksEnded = 0;
    // Per open folder element, innermost last: whether its name opened a level.
    std::vector<bool> FolderOpened;
    // The network links of the document read, in document order.
    std::vector<TKmlLink> Links;
    TKmlLink Link;

private:
    // The class of a folder name among Parent's children (the names compared as class names
    // are), made when there is none. The class made for a name answers for it from then on,
    // also when it had to take another name ("f (2)", its table's name being taken): the next
    // folder of that name shares it, and no class name is looked for twice.
    TGeoFeature* ChildClass(TGeoFeature* Parent, const std::string& Name) {
        const std::pair<TGeoFeature*, std::string> key(Parent, LowerCase(Name));
        if (const auto found = ChildClasses.find(key); found != ChildClasses.end()) return found->second;
        TGeoFeature* child = Parent->ChildFeatures()->New(Name, TFeatureTypes5{}, nullptr);
        ChildClasses.emplace(key, child);
        return child;
    }
    void CloseLevel() {
        TGeoFeature* level = FolderClasses.back();
        FolderClasses.pop_back();
        level->EndUpdate(true);
    }
    std::map<std::pair<TGeoFeature*, std::string>, TGeoFeature*> ChildClasses;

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
        if (Inside(TEnclosing::Polygon))
            kind = TFeatureType5::ft5Polygons;
        else if (Inside(TEnclosing::Polyline) || Inside(TEnclosing::LineString) || Inside(TEnclosing::LinearRing))
            kind = TFeatureType5::ft5Lines;
        TFeatureTypes5 allowed = CurFeature->GetAllowedTypes();
        if (!allowed.Contains(kind)) {
            allowed.Include(kind);
            CurFeature->SetAllowedTypes(allowed);
        }
        // (The start tag's line is that of its end, where the text begins.)
        Coordinates.emplace(Reader.CurLineNumber, FileName);
        Coordinates->Kind = kind;
        if (kind == TFeatureType5::ft5Polygons) {
            if (Inside(TEnclosing::OuterBoundary))
                Coordinates->Role = TRingRole::Outer;
            else if (Inside(TEnclosing::InnerBoundary))
                Coordinates->Role = TRingRole::Inner;
        }
    }
    // Reads the tuples of the next piece of the text; at its end the part is complete.
    void ReadCoordinates(std::string_view Text, bool Ended) {
        TCoordinatesRead& c = *Coordinates;
        auto put = [&](double X, double Y, int64_t Line) { AddPoint(c, X, Y, Line); };
        c.Tuples.Feed(Text, put);
        if (!Ended) return;
        c.Tuples.Finish(put);
        if (c.Part.empty()) return;
        Parts[size_t(Ord(c.Kind))].push_back(std::move(c.Part));
        if (c.Kind == TFeatureType5::ft5Polygons) RingRoles.push_back(c.Role);
    }
    void AddPoint(TCoordinatesRead& c, double X, double Y, int64_t Line) {
        // A number too large for a double (a thousand digits, 1e400) reads as infinite.
        TDPoint p{FiniteCoordinate(X, FileName, Line), FiniteCoordinate(Y, FileName, Line)};
        TCustomProjection* projection = Project ? Project->Projection() : nullptr;
        if (projection && !IsNonEarth(projection)) projection->FromWGS84(Y, X, p.X, p.Y);
        if (!ClassHolds(*CurFeature, p.X, p.Y))
            throw Exception(
                Format("Cannot import %s: line %d: %s", FileName, Line, PointOutsideIndex(X, Y)));
        if (++PlacemarkPoints > MaxPlacemarkPoints)
            throw Exception(Format("Cannot import %s: the placemark ending at line %d has more than %d points", FileName,
                                   Reader.CurLineNumber, int64_t(MaxPlacemarkPoints)));
        c.Part.push_back(p);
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
    // A document refused part way (a text or a placemark over its limit, a stream that fails)
    // leaves the project as it was: its group goes with the placemarks read before.
    std::exception_ptr refused;
    // The placemarks are written in the transaction of the update: a refusal rolls them back
    // before their group goes.
    bool updating = true;
    try {
        group = Features.NewGroup("(imported KML) " + path.stem().string(), false);
        // Identifiers for the whole document in one run: a row of the sequence table per
        // placemark would be a statement more for each (the transaction ends the run).
        if (TTarvikSQLite* db = group->ProjectDatabase(); db && db->InTransaction()) db->BeginUniqueIdRun();
        kml::TXMLEvents events(reader, project, group);
        // What was imported of a document cut short: the placemarks that ended before the cut
        // (EndedBefore: the placemarks ended before the document), not those open at it.
        auto noteCut = [&](const std::string& Document, int EndedBefore) {
            if (events.ElementStack.empty()) return;
            const int ended = events.PlacemarksEnded - EndedBefore;
            const auto open = std::count(events.ElementStack.begin(), events.ElementStack.end(), "placemark");
            std::string text = Format("%s is damaged: it ends inside <%s> at line %d, cut short. ", Document,
                                      events.ElementStack.back(), reader.CurLineNumber);
            if (ended == 0)
                text += "No placemark ended before the cut, so none was imported";
            else if (ended == 1)
                text += "The one placemark that ended before the cut was imported";
            else
                text += Format("The %d placemarks that ended before the cut were imported", ended);
            if (ended > 0 && open == 1)
                text += "; the placemark open at the cut was not";
            else if (ended > 0 && open > 1)
                text += Format("; the %d placemarks open at the cut were not", int64_t(open));
            damaged.push_back(text + ".");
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
        // An end tag of another element than the one open leaves the placemarks around it in
        // doubt: the document is refused at that line, in the XML reader's words. (The reader
        // mends other slips, as a stray "&", and reads on.)
        reader.OnError = [&](TSAXReader&, const ESAXParseException& E) {
            if (E.MismatchedTag)
                throw Exception(Format("Cannot import %s: line %d: %s. Nothing was imported.", events.FileName,
                                       E.LineNumber > 0 ? int64_t(E.LineNumber) : reader.CurLineNumber, E.Message()));
        };
        try {
            reader.ParseStream(*stream);
            noteCut(FileName, 0);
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
                    const int endedBefore = events.PlacemarksEnded;
                    reader.ParseStream(*linked);
                    noteCut(events.FileName, endedBefore);
                    events.EndLinkedDocument();
                    for (const kml::TKmlLink& next : events.Links) pending.emplace_back(target, next);
                    events.Links.clear();
                }
            }
        } catch (const ESAXError& e) {
            refused = std::make_exception_ptr(Exception("Cannot import " + events.FileName + ": " + e.Message()));
        } catch (...) {
            refused = std::current_exception();
        }
        events.CloseFolders();
        count = refused ? 0 : events.EntityCount;
        if (refused) {
            updating = false;
            Features.CancelUpdate(false);
        }
        // A document without placemarks leaves no empty group behind.
        if (count == 0) {
            group->Delete();
            group = nullptr;
        } else {
            // The placemarks were saved as changes: one packed load places them in the index.
            TImportIndexLoad indexes(project);
            indexes.AddGroup(group);
            indexes.Finish();
        }
        if (updating) {
            updating = false;
            Features.EndUpdate();
        }
    } catch (...) {
        if (updating) Features.CancelUpdate(false);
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
    if (refused) std::rethrow_exception(refused);
    kml::ReportDamage(damaged);
    return count > 0;
}

}  // namespace tarvik
