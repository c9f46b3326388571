// OpenStreetMap XML import: one streaming pass; nodes and ways are parked so that ways and
// relations can be built from what came before, and every element with a classifying tag (or
// a name and other tags) is stored as a feature as soon as it ends. Plain UTF-8 files are read
// by the scanner made for them (formats/OsmXml.h), others by the general XML reader.
//
// What must stay true:
// - the file is never held in memory: nodes and ways in rising id order are kept in memory
//   up to fixed limits, every other node and way lives in an indexed temporary table, fetched
//   by id through prepared statements; attribute inserts reuse one prepared statement while
//   the column list stays the same;
// - the whole import is one transaction: an error rolls it all back (the features' indexes,
//   when dropped for a large import, with it) and leaves none of the classes it made, an abort
//   commits what was read;
// - positions are converted from WGS 84 into the project's coordinate system, from exactly the
//   doubles read; a position that is not a finite number refuses the file, naming its line,
//   and so does one the spatial index cannot hold, naming the line where its feature ends;
// - every value read from the file reaches SQL as a bound parameter; column names only come
//   from the attribute table itself, index definitions from the database's own schema.
#include "formats/Osm.h"

#include "core/Busy.h"
#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/CoordinateText.h"
#include "formats/OsmXml.h"
#include "formats/SAX_XML.h"
#include "geometry/WKB.h"
#include "platform/rtl/Unicode.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvik {

namespace osm {

struct TCatInfo {
    const char* Key;
    const char* ClassName;
    bool ClosedStaysLine;
    bool OwnClass;
};

// In priority order: a lower row wins.
constexpr TCatInfo OSMCategories[] = {
    {"highway", "Highways", true, false},
    {"railway", "Railways", true, false},
    {"natural", "Natural", false, false},
    {"waterway", "Waterways", false, false},
    {"boundary", "Boundaries", false, false},
    {"tourism", "Tourism", false, false},
    {"leisure", "Leisure", false, false},
    {"aeroway", "Air transport", false, false},
    {"amenity", "Amenities", false, false},
    {"man_made", "Man made", false, false},
    {"military", "Military", false, false},
    {"power", "Electricity", false, false},
    {"public_transport", "Public transport", false, false},
    {"route", "Routes", false, false},
    {"shop", "Shops", false, false},
    {"aerialway", "Aerialways", false, false},
    {"historic", "Historical", false, false},
    {"barrier", "Barriers", false, false},
    {"landuse", "Landuse", false, false},
    {"building", "Buildings", false, true},
    {"place", "Places", false, false},
    {"addr:housenumber", "Street numbers", false, true},
    {"addr:interpolation", "Street numbers interpolation", false, true},
};
constexpr int CategoryCount = int(std::size(OSMCategories));

int CategoryRow(const std::string& Key) {
    for (int i = 0; i < CategoryCount; ++i)
        if (Key == OSMCategories[i].Key) return i;
    return -1;
}

std::string_view TrimmedView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The elements the import reads; their names are matched in any case.
enum class TElementKind { ekOther, ekNode, ekWay, ekNd, ekRelation, ekMember, ekTag };

bool OsmNameIs(std::string_view Name, std::string_view Lower) {
    if (Name.size() != Lower.size()) return false;
    for (size_t i = 0; i < Lower.size(); ++i) {
        const char c = Name[i] >= 'A' && Name[i] <= 'Z' ? char(Name[i] + ('a' - 'A')) : Name[i];
        if (c != Lower[i]) return false;
    }
    return true;
}

TElementKind ElementKindOf(std::string_view Name) {
    using enum TElementKind;
    switch (Name.size()) {
        case 2: return OsmNameIs(Name, "nd") ? ekNd : ekOther;
        case 3:
            if (OsmNameIs(Name, "way")) return ekWay;
            return OsmNameIs(Name, "tag") ? ekTag : ekOther;
        case 4: return OsmNameIs(Name, "node") ? ekNode : ekOther;
        case 6: return OsmNameIs(Name, "member") ? ekMember : ekOther;
        case 8: return OsmNameIs(Name, "relation") ? ekRelation : ekOther;
        default: return ekOther;
    }
}

// A value with HTML character references (numeric, and the common named ones) decoded; the
// value as it is when a reference cannot be decoded.
std::string HTMLDecode(const std::string& s) {
    if (s.find('&') == std::string::npos) return s;
    static const std::pair<const char*, uint32_t> Named[] = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
                                                             {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t semi = s.find(';', i);
        if (semi == std::string::npos || semi - i > 12) return s;
        const std::string ref = s.substr(i + 1, semi - i - 1);
        uint32_t code = 0;
        if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            const char* b = ref.data() + (hex ? 2 : 1);
            const char* e = ref.data() + ref.size();
            const auto r = std::from_chars(b, e, code, hex ? 16 : 10);
            if (r.ec != std::errc() || r.ptr != e || b == e || code == 0 || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF))
                return s;
        } else {
            bool found = false;
            for (const auto& [name, c] : Named)
                if (ref == name) {
                    code = c;
                    found = true;
                }
            if (!found) return s;
        }
        AppendCodePointAsUtf8(out, code);
        i = semi;
    }
    return out;
}

int64_t ToId(std::string_view Text) {
    int64_t v = 0;
    const std::string_view t = TrimmedView(Text);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
    return v;
}

int ToIntOrZero(std::string_view Text) {
    int v = 0;
    const std::string_view t = TrimmedView(Text);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : 0;
}

// An attribute's value as either reader gives it; empty when there is none.
std::string_view OsmAttribute(const TSAXAttributes* Atts, std::string_view Name) {
    const std::string* v = Atts ? Atts->FindValue(Name) : nullptr;
    return v ? std::string_view(*v) : std::string_view();
}
std::string_view OsmAttribute(const TOsmAttributes* Atts, std::string_view Name) {
    return Atts ? Atts->FindValue(Name).value_or(std::string_view()) : std::string_view();
}

// Room for the parked nodes and ways, taken in whole 2 MB pieces that the kernel is asked to
// back with huge pages: a large extract parks hundreds of megabytes, and a fault for each
// small page on first touch cost more than filling it.
constexpr size_t HugePageSize = size_t(2) << 20;

void* HugePageRoom(size_t Bytes) {
    const size_t size = (Bytes + HugePageSize - 1) / HugePageSize * HugePageSize;
    void* p = std::aligned_alloc(HugePageSize, size);
    if (!p) throw std::bad_alloc();
    madvise(p, size, MADV_HUGEPAGE);  // only advice: small pages serve as well
    return p;
}

template <class T>
struct THugePageAllocator {
    using value_type = T;
    THugePageAllocator() = default;
    template <class U>
    THugePageAllocator(const THugePageAllocator<U>&) {}
    T* allocate(size_t N) { return static_cast<T*>(HugePageRoom(N * sizeof(T))); }
    void deallocate(T* P, size_t) { std::free(P); }
    bool operator==(const THugePageAllocator&) const { return true; }
};

struct THugePageFree {
    void operator()(uint8_t* P) const { std::free(P); }
};

// The event handler of one import.
class TXMLEvents {
    static constexpr size_t NodeBatch = 64;
    struct TPendingNode {
        int64_t Id;
        double Lat, Lon;
    };
    // A node kept in memory: its id as the distance from the first of its block, its degrees in
    // units of 1e-7, the precision extracts are written in, so that it takes half the room.
    struct TMemoryNode {
        uint32_t IdOffset;
        int32_t Lat, Lon;
    };
    struct TNodeBlock {
        int64_t FirstId = 0;
        std::vector<TMemoryNode, THugePageAllocator<TMemoryNode>> Nodes;
        int64_t LastId() const { return FirstId + int64_t(Nodes.back().IdOffset); }
    };
    // A way kept in memory: its node ids where they start in a chunk of WayChunks.
    struct TMemoryWay {
        int64_t Id;
        uint32_t Chunk, Offset;
    };
    // Degrees as whole units of 1e-7 when they give back exactly the same double.
    static bool FixedDegrees(double Degrees, int32_t& Units) {
        const double scaled = Degrees * 1e7;
        if (!(scaled > -2147483647.0 && scaled < 2147483647.0) || (Degrees == 0 && std::signbit(Degrees))) return false;
        const auto units = int32_t(std::lround(scaled));
        if (double(units) / 1e7 != Degrees) return false;
        Units = units;
        return true;
    }

public:
    TXMLEvents(TStream& AInput, TProject& AProject, TTarvikSQLite& AConn)
        : Input(AInput), Project(AProject), Db(AConn), Conn(AConn),
          Projection(IsNonEarth(AProject.Projection()) ? nullptr : AProject.Projection()) {
        Way.reserve(10000);
        Outer.reserve(100);
        Inner.reserve(100);
    }

    // Ends the import's statements (a refused import is rolled back after them).
    void CloseStatements() {
        GetNodeCmd.reset();
        GetNodeRangeCmd.reset();
        AddNodeCmd.reset();
        AddNodesCmd.reset();
        AddWayCmd.reset();
        GetWayCmd.reset();
    }

    void Prepare() {
        AddNodeCmd = Conn.GetCommand("INSERT INTO temp.osm_nodes (Id, lat, lon) VALUES (?, ?, ?)");
        std::string many = "INSERT INTO temp.osm_nodes (Id, lat, lon) VALUES (?, ?, ?)";
        for (size_t i = 1; i < NodeBatch; ++i) many += ", (?, ?, ?)";
        AddNodesCmd = Conn.GetCommand(many);
        PendingNodes.reserve(NodeBatch);
        GetNodeCmd = Conn.GetCursor("SELECT lat, lon FROM temp.osm_nodes WHERE Id=?");
        GetNodeRangeCmd =
            Conn.GetCursor("SELECT Id, lat, lon FROM temp.osm_nodes WHERE Id BETWEEN ? AND ? ORDER BY Id");
        AddWayCmd = Conn.GetCommand("INSERT INTO temp.osm_ways (Id, nodes) VALUES (?, ?)");
        GetWayCmd = Conn.GetCursor("SELECT nodes FROM temp.osm_ways WHERE Id=?");
        // The class value and the tags go into the feature's own row as it is inserted.
        Db.ExtraFeatureText = {{"OSMClass", nullptr}, {"OSMTags", &TagText}};
    }

    // Atts: TSAXAttributes or TOsmAttributes, as the reader of the file gives them.
    template <class TAtts>
    void StartElement(std::string_view Name, const TAtts* Atts) {
        using enum TElementKind;
        auto attr = [&](std::string_view n) { return OsmAttribute(Atts, n); };
        const TElementKind kind = ElementKindOf(Name);
        if (kind == ekNode) {
            NId = Id(attr("id"), "the id of a <node>");
            NodeLat = Coordinate(attr("lat"), "the lat of a <node>");
            NodeLon = Coordinate(attr("lon"), "the lon of a <node>");
            // A node at exactly 0,0 is a real position too: ways through it keep it.
            AddNode(NId, NodeLat, NodeLon);
            ++NodeCount;
            if (NodeCount % 1000 == 0) {
                BusyHandler().Chat(Format("Importing %d nodes...", NodeCount), mtTransient);
                Progress();
            }
            IsVisible = attr("visible") != "false";
            ResetElement();
        } else if (kind == ekWay) {
            WId = Id(attr("id"), "the id of a <way>");
            IsVisible = attr("visible") != "false";
            ResetElement();
            Way.clear();
        } else if (kind == ekNd) {
            AddWayNode(Id(attr("ref"), "the ref of an <nd>"));
        } else if (kind == ekRelation) {
            RId = Id(attr("id"), "the id of a <relation>");
            IsVisible = attr("visible") != "false";
            ResetElement();
            Outer.clear();
            Inner.clear();
        } else if (kind == ekMember) {
            if (attr("type") != "way") return;
            std::string_view ref = attr("ref");
            if (ref.empty()) ref = attr("id");
            if (ref.empty()) return;
            const std::string_view role = attr("role");
            if (role == "outer")
                AddMultiOuterWay(Id(ref, "the way of a <member>"));
            else if (role == "inner")
                AddMultiInnerWay(Id(ref, "the way of a <member>"));
        } else if (kind == ekTag) {
            const std::string_view key = attr("k");
            std::string_view value = TrimmedView(attr("v"));
            if (value.find('&') != std::string_view::npos) {
                DecodedValue = HTMLDecode(std::string(value));
                value = DecodedValue;
            }
            if (key == "name") {
                LabelStr.assign(value);
            } else if (key == "ref") {
                Ref.assign(value);
            } else {
                if (key == "bridge") IsBridge = value == "yes";
                if (key == "level") Level = ToIntOrZero(value);
                Tags.emplace_back(key, value);
            }
        }
    }

    void EndElement(std::string_view Name) {
        using enum TElementKind;
        const TElementKind kind = ElementKindOf(Name);
        if (kind == ekWay) {
            AddWay();
            ++WayCount;
            if (WayCount % 100 == 0) {
                BusyHandler().Chat(Format("Importing %d ways...", WayCount), mtTransient);
                if (WayCount == 100) BusyHandler().Chat(Format("Imported %d nodes.", NodeCount), mtFixed);
                Progress();
            }
        }
        if (kind != ekNode && kind != ekWay && kind != ekRelation) return;
        if (!IsVisible) return;
        std::string value;
        int row = -1;
        TGeoFeature* cls = ClassifyTags(value, row);
        if (cls) StoreFeature(kind, cls, value, row);
    }

    // The nodes still waiting for their batch (a file that ends in nodes).
    void ParkNodes() { ParkWaitingNodes(); }

    int64_t NodeCount = 0, WayCount = 0, PolyCount = 0, FeatureCount = 0;
    // Ends the read of the file (the user aborted).
    std::function<void()> StopReading;
    // The file read, and the line its reader has come to, for messages.
    std::string FileName;
    std::function<int64_t()> CurrentLine;
    TGeoFeature* CategoryClass[CategoryCount] = {};
    // The index of every class written to, loaded in bulk (a class that had entities is not).
    std::vector<TLayer*> BulkLayers;

private:
    // The line the reader has come to: counted only for a message (the scanner counts it from
    // its buffer's start).
    int64_t Line() const { return CurrentLine ? CurrentLine() : 0; }
    // A value of the file that is not what it must be refuses the import, naming the file,
    // the line and the attribute (What).
    [[noreturn]] void Refuse(const std::string& Problem, const char* What) const {
        throw Exception(Format("Cannot import %s: line %d: %s (%s)", FileName, Line(), Problem, What));
    }
    // A latitude or longitude: a number with "." as decimal separator, and a finite one.
    double Coordinate(std::string_view Text, const char* What) const {
        const std::optional<double> value = CoordinateNumber(Text);
        if (!value) Refuse("'" + std::string(Text) + "' is not a valid floating point value", What);
        if (std::isfinite(*value)) return *value;
        return FiniteCoordinate(*value, FileName, Line());
    }
    // An id or a reference to one.
    int64_t Id(std::string_view Text, const char* What) const {
        try {
            return ToId(Text);
        } catch (const EConvertError& e) {
            Refuse(e.Message(), What);
        }
    }

    void ResetElement() {
        IsBridge = false;
        Level = 0;
        Tags.clear();
        LabelStr.clear();
        Ref.clear();
    }

    void Progress() {
        const int64_t size = Input.GetSize();
        if (size > 0) BusyHandler().SetProgress(double(Input.GetPosition()) / double(size));
        if (BusyHandler().Aborted && StopReading) StopReading();
    }

    void AddWayNode(int64_t Id) { Way.push_back(Id); }
    void AddMultiOuterWay(int64_t Id) { Outer.push_back(Id); }
    void AddMultiInnerWay(int64_t Id) { Inner.push_back(Id); }

    // ---- the parked nodes and ways ----
    // Nodes that come in rising id order, as extracts are written, with positions of seven
    // decimals or less are kept in memory in blocks up to MemoryNodeLimit (a look-up there
    // costs a fraction of one in a table); the others go to the temporary table. Nodes are parked there a batch a
    // statement: one row a statement cost more in the statement than in the row. Whatever looks a node up in the table
    // first parks those still waiting.
    static constexpr size_t NodeBlockSize = HugePageSize / sizeof(TMemoryNode);
    static constexpr size_t MemoryNodeLimit = (size_t(128) << 20) / sizeof(TMemoryNode);
    void AddNode(int64_t Id, double Lat, double Lon) {
        int32_t lat = 0, lon = 0;
        if (MemoryNodes < MemoryNodeLimit && (MemoryNodes == 0 || Id > NodeBlocks.back().LastId()) &&
            FixedDegrees(Lat, lat) && FixedDegrees(Lon, lon)) {
            if (NodeBlocks.empty() || NodeBlocks.back().Nodes.size() == NodeBlockSize ||
                uint64_t(Id) - uint64_t(NodeBlocks.back().FirstId) > UINT32_MAX) {
                NodeBlocks.emplace_back();
                NodeBlocks.back().FirstId = Id;
                NodeBlocks.back().Nodes.reserve(NodeBlockSize);
            }
            TNodeBlock& block = NodeBlocks.back();
            block.Nodes.push_back({uint32_t(uint64_t(Id) - uint64_t(block.FirstId)), lat, lon});
            ++MemoryNodes;
            return;
        }
        // the table refuses a second row of an id: so does memory
        int32_t seenLat = 0, seenLon = 0;
        if (FindMemoryNode(Id, seenLat, seenLon)) throw Exception(Format("The node %d appears twice in the file", Id));
        TableNodes = true;
        PendingNodes.push_back({Id, Lat, Lon});
        if (PendingNodes.size() == NodeBatch) ParkWaitingNodes();
    }
    bool FindMemoryNode(int64_t Id, int32_t& Lat, int32_t& Lon) const {
        if (MemoryNodes == 0 || Id < NodeBlocks.front().FirstId || Id > NodeBlocks.back().LastId()) return false;
        // the last block read from is the likeliest: the nodes of a way lie close together
        if (LastNodeBlock >= NodeBlocks.size() || Id < NodeBlocks[LastNodeBlock].FirstId ||
            Id > NodeBlocks[LastNodeBlock].LastId()) {
            auto block = std::upper_bound(NodeBlocks.begin(), NodeBlocks.end(), Id,
                                          [](int64_t v, const TNodeBlock& b) { return v < b.FirstId; });
            LastNodeBlock = size_t(block - NodeBlocks.begin()) - 1;
        }
        const TNodeBlock& block = NodeBlocks[LastNodeBlock];
        const uint64_t offset = uint64_t(Id) - uint64_t(block.FirstId);
        if (offset > UINT32_MAX) return false;
        const auto& nodes = block.Nodes;
        // ids without gaps: the node is where its id says
        const TMemoryNode* found = nullptr;
        if (offset < nodes.size() && nodes[offset].IdOffset == offset) {
            found = &nodes[offset];
        } else {
            auto at = std::lower_bound(nodes.begin(), nodes.end(), uint32_t(offset),
                                       [](const TMemoryNode& n, uint32_t v) { return n.IdOffset < v; });
            if (at == nodes.end() || at->IdOffset != offset) return false;
            found = &*at;
        }
        Lat = found->Lat;
        Lon = found->Lon;
        return true;
    }
    // The positions of all of Ids, in their order, into Found; false when one is not parked.
    bool FindNodes(const std::vector<int64_t>& Ids, std::vector<TPendingNode>& Found) {
        Found.clear();
        Found.reserve(Ids.size());
        MissingAt.clear();
        for (size_t i = 0; i < Ids.size(); ++i) {
            int32_t lat = 0, lon = 0;
            if (FindMemoryNode(Ids[i], lat, lon)) {
                Found.push_back({Ids[i], double(lat) / 1e7, double(lon) / 1e7});
            } else {
                if (!TableNodes) return false;
                Found.push_back({Ids[i], 0, 0});
                MissingAt.push_back(i);
            }
        }
        if (MissingAt.empty()) return true;
        MissingIds.clear();
        for (size_t i : MissingAt) MissingIds.push_back(Ids[i]);
        if (!FindTableNodes(MissingIds, TableFound)) return false;
        for (size_t k = 0; k < MissingAt.size(); ++k) Found[MissingAt[k]] = TableFound[k];
        return true;
    }
    void ParkWaitingNodes() {
        if (PendingNodes.size() == NodeBatch) {
            int p = 0;
            for (const TPendingNode& n : PendingNodes) {
                AddNodesCmd->SetInt64(p++, n.Id);
                AddNodesCmd->SetFloat(p++, n.Lat);
                AddNodesCmd->SetFloat(p++, n.Lon);
            }
            AddNodesCmd->Execute();
        } else {
            for (const TPendingNode& n : PendingNodes) {
                AddNodeCmd->SetInt64(0, n.Id);
                AddNodeCmd->SetFloat(1, n.Lat);
                AddNodeCmd->SetFloat(2, n.Lon);
                AddNodeCmd->Execute();
            }
        }
        PendingNodes.clear();
    }
    // The positions of all of Ids in the table, in their order, into Found; false when one is
    // not there. The nodes of a way were mostly drawn together and have close ids: one walk
    // over their range costs less than a look-up each.
    bool FindTableNodes(const std::vector<int64_t>& Ids, std::vector<TPendingNode>& Found) {
        Found.clear();
        if (Ids.empty()) return true;
        if (!PendingNodes.empty()) ParkWaitingNodes();
        const auto [low, high] = std::minmax_element(Ids.begin(), Ids.end());
        const uint64_t span = uint64_t(*high) - uint64_t(*low);
        Found.reserve(Ids.size());
        if (Ids.size() > 2 && span <= 2 * uint64_t(Ids.size()) + 16) {
            Fetched.clear();
            TSQLCursor& c = *GetNodeRangeCmd;
            c.Reset();
            c.SetInt64(0, *low);
            c.SetInt64(1, *high);
            while (c.Fetch()) Fetched.push_back({c.GetInt64(0), c.GetFloat(1), c.GetFloat(2)});
            // rows come in id order
            for (int64_t id : Ids) {
                auto at = std::lower_bound(Fetched.begin(), Fetched.end(), id,
                                           [](const TPendingNode& n, int64_t v) { return n.Id < v; });
                if (at == Fetched.end() || at->Id != id) return false;
                Found.push_back(*at);
            }
            return true;
        }
        TSQLCursor& c = *GetNodeCmd;
        for (int64_t id : Ids) {
            c.Reset();
            c.SetInt64(0, id);
            if (!c.Fetch()) return false;
            Found.push_back({id, c.GetFloat(0), c.GetFloat(1)});
        }
        return true;
    }
    // Ways that come in rising id order, as extracts are written, are kept in memory up to
    // WayMemoryLimit, their node ids as varints of the step from the one before (the nodes of
    // a way mostly have close ids: a byte or two each); the others go to the temporary table.
    static constexpr size_t WayBlockSize = 65536;
    static constexpr size_t WayChunkSize = HugePageSize;
    static constexpr size_t WayMemoryLimit = size_t(64) << 20;
    static void AppendVarint(std::vector<uint8_t>& Out, uint64_t V) {
        while (V >= 0x80) {
            Out.push_back(uint8_t(V | 0x80));
            V >>= 7;
        }
        Out.push_back(uint8_t(V));
    }
    static uint64_t ReadVarint(const uint8_t*& P) {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = *P++;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    void AddWay() {
        if (WayMemory < WayMemoryLimit && (WayBlocks.empty() || WId > WayBlocks.back().back().Id)) {
            std::vector<uint8_t>& packed = WayBytes;
            packed.clear();
            AppendVarint(packed, Way.size());
            uint64_t previous = 0;
            for (int64_t id : Way) {
                const uint64_t step = uint64_t(id) - previous;
                // zigzag: a step back is as short as one forward
                AppendVarint(packed, (step << 1) ^ uint64_t(int64_t(step) >> 63));
                previous = uint64_t(id);
            }
            if (WayChunks.empty() || WayChunkUsed + packed.size() > WayChunkSize) {
                // (a way longer than a chunk has one of its own)
                const size_t size = std::max(WayChunkSize, packed.size());
                WayChunks.emplace_back(static_cast<uint8_t*>(HugePageRoom(size)));
                WayChunkUsed = 0;
                WayMemory += size;
            }
            if (WayBlocks.empty() || WayBlocks.back().size() == WayBlockSize) {
                WayBlocks.emplace_back();
                WayBlocks.back().reserve(WayBlockSize);
                WayMemory += WayBlockSize * sizeof(TMemoryWay);
            }
            std::memcpy(WayChunks.back().get() + WayChunkUsed, packed.data(), packed.size());
            WayBlocks.back().push_back({WId, uint32_t(WayChunks.size() - 1), uint32_t(WayChunkUsed)});
            WayChunkUsed += packed.size();
            return;
        }
        // the table refuses a second row of an id: so does memory
        if (FindMemoryWay(WId)) throw Exception(Format("The way %d appears twice in the file", WId));
        std::vector<uint8_t>& bytes = WayBytes;
        bytes.resize(Way.size() * 8);
        for (size_t i = 0; i < Way.size(); ++i)
            for (int b = 0; b < 8; ++b) bytes[i * 8 + size_t(b)] = uint8_t(uint64_t(Way[i]) >> (8 * b));
        AddWayCmd->SetInt64(0, WId);
        AddWayCmd->SetBytes(1, bytes.data(), int32_t(bytes.size()), true, false);
        AddWayCmd->Execute();
    }
    const TMemoryWay* FindMemoryWay(int64_t Id) const {
        if (WayBlocks.empty() || Id < WayBlocks.front().front().Id || Id > WayBlocks.back().back().Id) return nullptr;
        auto block = std::upper_bound(WayBlocks.begin(), WayBlocks.end(), Id,
                                      [](int64_t v, const std::vector<TMemoryWay>& b) { return v < b.front().Id; });
        const std::vector<TMemoryWay>& ways = *(block - 1);
        auto at = std::lower_bound(ways.begin(), ways.end(), Id, [](const TMemoryWay& w, int64_t v) { return w.Id < v; });
        return at != ways.end() && at->Id == Id ? &*at : nullptr;
    }
    bool FindWay(int64_t Id, std::vector<int64_t>& Nodes) {
        Nodes.clear();
        if (const TMemoryWay* w = FindMemoryWay(Id)) {
            const uint8_t* p = WayChunks[w->Chunk].get() + w->Offset;
            Nodes.resize(size_t(ReadVarint(p)));
            uint64_t previous = 0;
            for (int64_t& id : Nodes) {
                const uint64_t zigzag = ReadVarint(p);
                previous += (zigzag >> 1) ^ (~(zigzag & 1) + 1);
                id = int64_t(previous);
            }
            return !Nodes.empty();
        }
        GetWayCmd->Reset();
        GetWayCmd->SetInt64(0, Id);
        if (!GetWayCmd->Fetch()) return false;
        int32_t size = 0;
        const auto* data = static_cast<const uint8_t*>(GetWayCmd->GetBytes(0, size));
        if (!data || size < 8) return false;
        Nodes.resize(size_t(size) / 8);
        for (size_t i = 0; i < Nodes.size(); ++i) {
            uint64_t v = 0;
            for (int b = 0; b < 8; ++b) v |= uint64_t(data[i * 8 + size_t(b)]) << (8 * b);
            Nodes[i] = int64_t(v);
        }
        return !Nodes.empty();
    }

    // ---- classes ----
    TGeoFeature* Category(int Row) {
        if (!CategoryClass[Row]) {
            TGeoFeatures* top = Project.GeoFeatures();
            TGeoFeature* f = top->GetByName(OSMCategories[Row].ClassName, false);
            if (!f) f = top->New(OSMCategories[Row].ClassName, TFeatureTypes5{}, nullptr);
            CategoryClass[Row] = f;
        }
        return CategoryClass[Row];
    }

    std::string ChildName(int Row, const std::string& Value, bool AnyBridge) const {
        const std::string key = OSMCategories[Row].Key;
        if (IsBridge && (AnyBridge || key == "highway" || key == "railway"))
            return Value + " bridge level " + std::to_string(Level);
        return Value;
    }

    TGeoFeature* ClassifyTags(std::string& Value, int& BestRow) {
        TGeoFeature* taken = nullptr;
        BestRow = -1;
        for (const auto& [key, value] : Tags) {
            const int row = CategoryRow(key);
            if (row < 0 || (BestRow >= 0 && row >= BestRow)) continue;
            TGeoFeature* cat = Category(row);
            if (value == "no") continue;
            TGeoFeature* cls = OSMCategories[row].OwnClass
                                   ? cat
                                   : cat->ChildFeatures()->GetByName(ChildName(row, value, false), false);
            if (cls) {
                taken = cls;
                BestRow = row;
                Value = value;
            }
        }
        if (taken) return taken;
        int lowest = -1;
        std::string lowestValue;
        for (const auto& [key, value] : Tags) {
            const int row = CategoryRow(key);
            if (row >= 0 && (lowest < 0 || row < lowest)) {
                lowest = row;
                lowestValue = value;
            }
        }
        if (lowest >= 0) {
            if (lowestValue == "no") return nullptr;
            BestRow = lowest;
            Value = lowestValue;
            TGeoFeature* cat = Category(lowest);
            if (OSMCategories[lowest].OwnClass) return cat;
            const std::string child = ChildName(lowest, lowestValue, true);
            TGeoFeatures* children = cat->ChildFeatures();
            if (TGeoFeature* f = children->GetByName(child, false)) return f;
            if (!IsBridge)
                if (TGeoFeature* f = children->GetByName("Other", false)) return f;
            return children->New(child, TFeatureTypes5{}, nullptr);
        }
        if (!LabelStr.empty() && !Tags.empty()) {
            if (!OtherCat) {
                TGeoFeatures* top = Project.GeoFeatures();
                OtherCat = top->GetByName("Other", false);
                if (!OtherCat)
                    OtherCat = top->New(
                        "Other",
                        TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons},
                        nullptr);
            }
            return OtherCat;
        }
        return nullptr;
    }

    static void Allow(TGeoFeature* Class, TFeatureType5 Kind) {
        TFeatureTypes5 allowed = Class->GetAllowedTypes();
        if (allowed.Contains(Kind)) return;
        allowed.Include(Kind);
        Class->SetAllowedTypes(allowed);
    }

    const std::string* TagValue(const char* Key) const {
        for (const auto& [k, v] : Tags)
            if (k == Key) return &v;
        return nullptr;
    }

    void AddPosition(TWKBFeature& F, double Lat, double Lon, int Flags) {
        double x = Lon, y = Lat;
        if (Projection) Projection->FromWGS84(Lat, Lon, x, y);
        if (PlacingLayer && !PlacingLayer->Holds(x, y)) Refuse(PointOutsideIndex(Lon, Lat), PlacingWhat);
        F.AddCoordinate(x, y, 0, 0, Flags);
    }
    // The index of the class the feature being assembled goes to (none in an older store), and
    // what that feature is, as a refusal of one of its points names it.
    const TLayer* PlacingLayer = nullptr;
    const char* PlacingWhat = "";

    // ---- features ----
    void StoreFeature(TElementKind Element, TGeoFeature* Class, const std::string& Value, int Row) {
        using enum TElementKind;
        Feature.Clear();
        Feature.KeepClosedAsLine = true;
        // The element's own tags unless a reference has to go first (most elements have none).
        const std::vector<std::pair<std::string, std::string>>* stored = &Tags;
        std::string label = LabelStr;
        const bool highway = Row == 0;
        if (!highway) {
            if (label.empty()) {
                label = Ref;
            } else if (!Ref.empty()) {
                WithRef.clear();
                WithRef.emplace_back("ref", Ref);
                WithRef.insert(WithRef.end(), Tags.begin(), Tags.end());
                stored = &WithRef;
            }
        } else if (!Ref.empty()) {
            label = LabelStr + "|" + Ref;
        }
        if (label.empty())
            if (const std::string* v = TagValue("name:en")) label = *v;
        if (label.empty())
            if (const std::string* v = TagValue("addr:housenumber")) label = *v;
        Feature.LabelStr = label;
        PlacingLayer = Class->TarvikClass() ? &Class->TarvikClass()->Layer() : nullptr;
        PlacingWhat = Element == ekRelation ? "a node of the <relation> ending there"
                      : Element == ekWay    ? "a node of the <way> ending there"
                                            : "the <node> ending there";

        if (Element == ekRelation) {
            const std::string* type = TagValue("type");
            if (!type || (*type != "multipolygon" && *type != "boundary") || Outer.empty()) return;
            Allow(Class, TFeatureType5::ft5Polygons);
            Feature.KeepClosedAsLine = false;
            Feature.FeatureType = int32_t(TFeatureType5::ft5Polygons);
            if (!AssembleMultiPolygon() || Feature.CoordinateCount == 0) return;
            Feature.Key1 = "R" + std::to_string(RId);
            ++PolyCount;
            if (PolyCount % 10 == 0) {
                BusyHandler().Chat(Format("Importing %d polygons...", PolyCount), mtTransient);
                if (PolyCount == 10) BusyHandler().Chat(Format("Imported %d ways.", WayCount), mtFixed);
                Progress();
            }
        } else if (Element == ekWay) {
            const bool closed = Way.size() > 2 && Way.front() == Way.back();
            bool polygon = closed;
            if (closed && Row >= 0) {
                const std::string* area = TagValue("area");
                if (area && *area == "no") polygon = false;
                if (OSMCategories[Row].ClosedStaysLine && !(area && *area == "yes")) polygon = false;
            }
            const TFeatureType5 kind = polygon ? TFeatureType5::ft5Polygons : TFeatureType5::ft5Lines;
            Allow(Class, kind);
            Feature.FeatureType = int32_t(kind);
            Feature.KeepClosedAsLine = !polygon;
            if (!FindNodes(Way, Positions)) return;
            for (size_t i = 0; i < Positions.size(); ++i)
                AddPosition(Feature, Positions[i].Lat, Positions[i].Lon, i + 1 == Positions.size() ? 1 : 0);
            Feature.Key1 = "W" + std::to_string(WId);
        } else {
            Allow(Class, TFeatureType5::ft5Points);
            Feature.FeatureType = int32_t(TFeatureType5::ft5Points);
            AddPosition(Feature, NodeLat, NodeLon, 1);
            Feature.Key1 = "N" + std::to_string(NId);
        }
        TFeatureClass* dbClass = Class->TarvikClass();
        if (!dbClass) return;
        // A class the import starts empty gets its index packed once, after the last row.
        if (std::find(BulkLayers.begin(), BulkLayers.end(), &dbClass->Layer()) == BulkLayers.end()) {
            dbClass->Layer().BeginBulkLoad();
            BulkLayers.push_back(&dbClass->Layer());
        }
        SetTags(*stored, Value, label);
        dbClass->SaveFeature(Feature, false, false, true);
        ++FeatureCount;
        SaveAttributes(*dbClass, *stored);
        if (dbClass->ParentClass && !dbClass->ParentClass->IsRoot()) SaveAttributes(*dbClass->ParentClass, *stored);
    }

    void SetTags(const std::vector<std::pair<std::string, std::string>>& Tags, const std::string& Value,
                 const std::string& Label) {
        if (Value != Label && !Value.empty()) {
            ClassText = Value;
            Db.ExtraFeatureText[0].Value = &ClassText;
        } else {
            Db.ExtraFeatureText[0].Value = nullptr;
        }
        std::string& text = TagText;
        text.clear();
        for (const auto& [k, v] : Tags)
            if (k != "created_by") {
                text += k;
                text += '=';
                text += v;
                text += "\r\n";
            }
    }

    void SaveAttributes(TSQLClass& Class, const std::vector<std::pair<std::string, std::string>>& Tags) {
        // The table and its columns are looked up once a class: nothing renames or drops them
        // while the import holds its transaction.
        auto found = ClassColumns.find(&Class);
        if (found == ClassColumns.end()) {
            if (!Class.GetAttributeTable()) Class.CreateAttributeTable();
            const std::string& table = Class.AttributeTable;
            std::vector<std::string> columns;
            if (!table.empty()) columns = sqlclasses_detail::StoredColumns(Conn, table);
            found = ClassColumns.emplace(&Class, TClassColumns{table, std::move(columns)}).first;
        }
        const TClassColumns& known = found->second;
        if (known.Table.empty()) return;
        Fields.clear();
        Values.clear();
        for (const std::string& column : known.Columns) {
            if (column == "FeatureId") continue;
            for (const auto& [k, v] : Tags)
                if (k == column) {
                    Fields.push_back(&column);
                    Values.push_back(&v);
                    break;
                }
        }
        if (Fields.empty()) return;
        // The column names live as long as the import, so the same list is the same pointers;
        // a class and its parent take turns, so each list keeps its own statement.
        auto prepared = InsertCmds.find(Fields);
        if (prepared == InsertCmds.end()) {
            if (InsertCmds.size() >= 64) InsertCmds.clear();
            std::string sql = "INSERT INTO " + QuoteName(known.Table) + " (FeatureId";
            for (const std::string* f : Fields) sql += ", " + QuoteName(*f);
            sql += ") VALUES (?";
            for (size_t i = 0; i < Fields.size(); ++i) sql += ",?";
            sql += ")";
            prepared = InsertCmds.emplace(Fields, Conn.GetCommand(sql)).first;
        }
        TSQLCursor& cmd = *prepared->second;
        cmd.SetInt64(0, Feature.FeatureId);
        for (size_t i = 0; i < Values.size(); ++i) cmd.SetText(int(i) + 1, *Values[i]);
        cmd.Execute();
    }

    // ---- multipolygons ----
    struct TMemberWay {
        std::vector<int64_t> Nodes;
        bool Closed = false;
        bool IsInner = false;
    };

    static bool JoinWays(TMemberWay& A, TMemberWay& B) {
        std::vector<int64_t>& a = A.Nodes;
        std::vector<int64_t>& b = B.Nodes;
        std::vector<int64_t> joined;
        if (a.front() == b.front()) {
            joined.assign(b.rbegin(), b.rend());
            joined.insert(joined.end(), a.begin() + 1, a.end());
        } else if (a.front() == b.back()) {
            joined = b;
            joined.insert(joined.end(), a.begin() + 1, a.end());
        } else if (a.back() == b.back()) {
            joined = a;
            joined.insert(joined.end(), b.rbegin() + 1, b.rend());
        } else if (a.back() == b.front()) {
            joined = a;
            joined.insert(joined.end(), b.begin() + 1, b.end());
        } else {
            return false;
        }
        a = std::move(joined);
        A.Closed = a.front() == a.back();
        b.clear();
        return true;
    }

    bool AssembleMultiPolygon() {
        std::vector<TMemberWay> ways;
        for (int pass = 0; pass < 2; ++pass) {
            for (int64_t id : pass == 0 ? Outer : Inner) {
                TMemberWay w;
                w.IsInner = pass == 1;
                if (!FindWay(id, w.Nodes)) return false;
                if (pass == 0 && w.Nodes.size() <= 1) return false;
                if (pass == 1 && w.Nodes.size() < 2) return false;
                w.Closed = w.Nodes.front() == w.Nodes.back();
                ways.push_back(std::move(w));
            }
        }
        for (size_t i = 0; i < ways.size(); ++i) {
            bool joined = true;
            while (joined && ways[i].Nodes.size() > 1 && !ways[i].Closed) {
                joined = false;
                for (size_t j = i + 1; j < ways.size(); ++j)
                    if (ways[j].Nodes.size() > 1 && !ways[j].Closed && JoinWays(ways[i], ways[j])) joined = true;
            }
        }
        for (const TMemberWay& w : ways) {
            if (!w.Closed || w.Nodes.size() < 2) continue;
            if (!FindNodes(w.Nodes, Positions)) return false;
            for (size_t i = 0; i < Positions.size(); ++i) {
                int flags = 0;
                if (i == 0 && w.IsInner) flags = 2;
                if (i + 1 == Positions.size()) flags = 1;
                AddPosition(Feature, Positions[i].Lat, Positions[i].Lon, flags);
            }
        }
        return true;
    }

    TStream& Input;
    TProject& Project;
    TTarvikSQLite& Db;
    TSQLConnection& Conn;
    TCustomProjection* Projection;
    int64_t NId = 0, WId = 0, RId = 0;
    double NodeLat = 0, NodeLon = 0;
    std::vector<int64_t> Way, Outer, Inner;
    std::vector<uint8_t> WayBytes;
    std::vector<std::pair<std::string, std::string>> Tags, WithRef;
    std::string LabelStr, Ref, DecodedValue;
    bool IsVisible = true, IsBridge = false;
    int Level = 0;
    TGeoFeature* OtherCat = nullptr;
    TWKBFeature Feature;
    std::vector<TPendingNode> PendingNodes, Fetched, Positions, TableFound;
    std::vector<TNodeBlock> NodeBlocks;
    mutable size_t LastNodeBlock = 0;
    size_t MemoryNodes = 0;
    std::vector<std::vector<TMemoryWay>> WayBlocks;
    std::vector<std::unique_ptr<uint8_t, THugePageFree>> WayChunks;
    size_t WayChunkUsed = 0, WayMemory = 0;
    bool TableNodes = false;
    std::vector<size_t> MissingAt;
    std::vector<int64_t> MissingIds;
    std::unique_ptr<TSQLCursor> GetNodeCmd, GetNodeRangeCmd;
    std::unique_ptr<TSQLCursor> AddNodeCmd, AddNodesCmd, AddWayCmd, GetWayCmd;
    std::string TagText, ClassText;
    struct TClassColumns {
        std::string Table;
        std::vector<std::string> Columns;
    };
    std::map<const TSQLClass*, TClassColumns> ClassColumns;
    std::vector<const std::string*> Fields, Values;
    std::map<std::vector<const std::string*>, std::unique_ptr<TSQLCursor>> InsertCmds;
};

// Child classes of the categories that no display shows yet go under an "Other" group of each
// display that shows their category, so that a new value of a known category appears on the
// map without hiding what the user arranged.
void ShowNewClasses(TProject& Project, TGeoFeature* const* Categories) {
    TDisplays* firstView =
        Project.Views() && Project.Views()->Count() > 0 ? Project.Views()->GetItem(0)->Displays() : nullptr;
    for (int row = 0; row < CategoryCount; ++row) {
        TGeoFeature* cat = Categories[row];
        if (!cat) continue;
        const std::vector<TObject*> refs = cat->RefDisplays();
        for (TObject* o : refs) {
            auto* display = dynamic_cast<TDisplay*>(o);
            if (!display || !display->ChildDisplays()) continue;
            TDisplay* other = nullptr;
            TDisplays* children = display->ChildDisplays();
            for (int i = 0; i < children->Count(); ++i)
                if (children->GetItem(i)->GetName() == "Other") other = children->GetItem(i);
            if (other && !other->IsGroup()) continue;
            TGeoFeatures* classes = cat->ChildFeatures();
            for (int i = 0; i < classes->Count(); ++i) {
                TGeoFeature* child = classes->GetItem(i);
                if (children->GetByFeature(child, true)) continue;
                if (firstView && firstView->GetByFeature(child, true)) continue;
                if (!other) {
                    other = children->Add();
                    other->SetName("Other");
                    other->SetIsGroup(true);
                    other->SetVisibilityMask(0);
                }
                other->ChildDisplays()->New(child);
            }
        }
    }
}

// Every class of Level and below.
void CollectClasses(TGeoFeatures* Level, std::set<TGeoFeature*>& Into) {
    for (int i = 0; Level && i < Level->Count(); ++i) {
        Into.insert(Level->GetItem(i));
        CollectClasses(Level->GetItem(i)->ChildFeatures(), Into);
    }
}

// Deletes the classes of Level and below that are not among Before, once the import's
// transaction is rolled back: the project must not keep a class whose rows and table are gone.
void DeleteClassesMade(TGeoFeatures* Level, const std::set<TGeoFeature*>& Before) {
    for (int i = Level ? Level->Count() - 1 : -1; i >= 0; --i) {
        TGeoFeature* cls = Level->GetItem(i);
        if (Before.count(cls))
            DeleteClassesMade(cls->ChildFeatures(), Before);
        else
            cls->Delete();
    }
}

// The parked nodes and ways go, and the cache they used with them.
void ReleaseParked(TTarvikSQLite& Db) {
    try {
        Db.Execute("DELETE FROM temp.osm_nodes");
        Db.Execute("DELETE FROM temp.osm_ways");
        Db.Execute("PRAGMA temp.cache_size=-2000");
        Db.Execute("PRAGMA main.cache_size=4000");
        Db.Execute("PRAGMA shrink_memory");
    } catch (const std::exception&) {
        // what the import did (or the error that ended it) stands
    }
}

}  // namespace osm

void ImportOSM(TProject* Project, const std::string& FileName) {
    TMapDatabase* projectDb = Project ? Project->ProjectDB() : nullptr;
    auto* db = projectDb ? dynamic_cast<TTarvikSQLite*>(projectDb->SQLConnection()) : nullptr;
    if (!db) throw Exception("OpenStreetMap files are imported into a project database");
    TFileStream input(FileName, fmOpenRead | fmShareDenyNone);
    osm::TXMLEvents events(input, *Project, *db);
    // The categories' allowed types are set again by what this import stores (and given back
    // when it is refused).
    std::vector<std::pair<TGeoFeature*, TFeatureTypes5>> typesBefore;
    auto clearTypes = [&](TGeoFeature* Class) {
        typesBefore.emplace_back(Class, Class->GetAllowedTypes());
        Class->SetAllowedTypes(TFeatureTypes5{});
    };
    for (int row = 0; row < osm::CategoryCount; ++row) {
        TGeoFeature* cat = Project->GeoFeatures()->GetByName(osm::OSMCategories[row].ClassName, false);
        events.CategoryClass[row] = cat;
        if (!cat) continue;
        if (osm::OSMCategories[row].OwnClass) {
            clearTypes(cat);
        } else {
            TGeoFeatures* children = cat->ChildFeatures();
            for (int i = 0; i < children->Count(); ++i) clearTypes(children->GetItem(i));
        }
    }
    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing " + FileName + "...", mtInfo, true);
    std::set<TGeoFeature*> classesBefore;
    osm::CollectClasses(Project->GeoFeatures(), classesBefore);
    db->Start(true);
    try {
        // One row per drawn id would add a row to the sequence table for every feature.
        db->BeginUniqueIdRun();
        db->Execute("CREATE TEMPORARY TABLE IF NOT EXISTS osm_nodes (Id INTEGER PRIMARY KEY, lat FLOAT, lon FLOAT)");
        db->Execute("CREATE TEMPORARY TABLE IF NOT EXISTS osm_ways (Id INTEGER PRIMARY KEY, nodes BLOB)");
        db->Execute("DELETE FROM temp.osm_nodes");
        db->Execute("DELETE FROM temp.osm_ways");
        // Ways, and the nodes beyond those kept in memory, are looked up all along: a larger
        // cache of the parked rows saves most reads of the temporary file (given back when the
        // import ends).
        db->Execute("PRAGMA temp.cache_size=-131072");
        const std::vector<std::string> columns = sqlclasses_detail::StoredColumns(*db, "features");
        if (std::find(columns.begin(), columns.end(), "OSMClass") == columns.end())
            db->Execute("ALTER TABLE features ADD COLUMN OSMClass TEXT");
        if (std::find(columns.begin(), columns.end(), "OSMTags") == columns.end())
            db->Execute("ALTER TABLE features ADD COLUMN OSMTags TEXT");
        // A feature takes some hundred bytes of an extract.
        const std::vector<std::string> dropped = db->DropFeatureIndexes(input.GetSize() / 100, {"Deleted", "RevisionId", "Key2", "Key3"});
        // The features, their keys and attributes grow by millions of rows. Rows only added at
        // the end of their tables need few pages in the cache; the features' indexes, when
        // they are kept, take their rows all over and need many.
        db->Execute(dropped.empty() ? "PRAGMA main.cache_size=-65536" : "PRAGMA main.cache_size=-16384");
        events.Prepare();
        events.FileName = FileName;
        // Plain UTF-8 extracts (nearly all) are read by the scanner made for them; anything
        // else by the general reader.
        std::string head(64 * 1024, '\0');
        head.resize(size_t(std::max<int64_t>(input.Read(head.data(), int64_t(head.size())), 0)));
        input.SetPosition(0);
        // The readers' refusals (a piece of the document or a tag over their limits) name the
        // line; the file is named here.
        try {
            if (TOsmXmlScanner::Suits(head)) {
                TOsmXmlScanner scanner;
                scanner.OnStartElement = [&](std::string_view Name, const TOsmAttributes& Atts) {
                    events.StartElement(Name, &Atts);
                };
                scanner.OnEndElement = [&](std::string_view Name) { events.EndElement(Name); };
                events.StopReading = [&] { scanner.Abort(); };
                events.CurrentLine = [&] { return scanner.Line(); };
                scanner.Scan(input);
            } else {
                TSAXXMLReader reader;
                reader.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& LocalName,
                                            const std::string&,
                                            const TSAXAttributes* Atts) { events.StartElement(LocalName, Atts); };
                reader.OnEndElement = [&](TSAXReader&, const std::string&, const std::string& LocalName,
                                          const std::string&) { events.EndElement(LocalName); };
                events.StopReading = [&] { reader.Abort(); };
                events.CurrentLine = [&] { return int64_t(reader.CurLineNumber); };
                reader.ParseStream(input);
            }
        } catch (const ESAXError& e) {
            throw Exception("Cannot import " + FileName + ": " + e.Message());
        }
        events.StopReading = nullptr;
        events.CurrentLine = nullptr;
        events.ParkNodes();
        busy.Chat(Format("Imported %d polygons.", events.PolyCount), mtFixed);
        busy.Chat("Committing...", mtFixed);
        for (const std::string& sql : dropped) db->Execute(sql);
        // The indexes are placed before their file is committed with the rows.
        for (TLayer* layer : events.BulkLayers) layer->EndBulkLoad();
        db->ExtraFeatureText.clear();
        db->Commit(false);
    } catch (...) {
        db->ExtraFeatureText.clear();
        for (TLayer* layer : events.BulkLayers) layer->AbandonBulkLoad();
        // The import's statements end before its transaction is rolled back, and the classes it
        // made go after that: a table is not dropped while a statement reading the parked rows
        // is open. Their rows and tables went with the rollback; what is left of them is the
        // import command's to name.
        events.CloseStatements();
        db->Rollback(false);
        osm::ReleaseParked(*db);
        try {
            osm::DeleteClassesMade(Project->GeoFeatures(), classesBefore);
            for (const auto& [cls, types] : typesBefore) cls->SetAllowedTypes(types);
        } catch (const std::exception&) {
            // the refusal is what the user hears of; the import command names what is left
        }
        busy.Stop();
        throw;
    }
    osm::ReleaseParked(*db);
    busy.Stop();
    osm::ShowNewClasses(*Project, events.CategoryClass);
}

}  // namespace tarvik
