#include "projectdb/Layer.h"

#include "core/Files.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/PageFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tarvik {

namespace layer_detail {

constexpr int BlockSize = 33;
constexpr double EarthRadius = 6378137.0;

// Metres on the ground to degrees of latitude, and back.
double MetresToDegrees(double metres) { return metres * 180 / EarthRadius / M_PI; }
double DegreesToMetres(double degrees) { return degrees * M_PI / 180 * EarthRadius; }

}  // namespace layer_detail

int64_t RoundHalfEven(double value) { return std::llrint(value); }

double RoundToStep(double value, double step) { return step * double(RoundHalfEven(value / step)); }

// ---- construction ----

TLayer::TLayer(TTarvikClass* featureClass, TTarvikSQLite* database)
    : ClassId(featureClass->ClassId), TarvikClass(featureClass), Database(database), FOwnerClass(featureClass) {
    Accuracy = database->TwoDAcc;
    RTreeFile = database->RTreeFile();
}

TLayer::TLayer(TTarvikTheme* theme, TTarvikSQLite* database)
    : ClassId(theme->ThemeId), Database(database), FOwnerTheme(theme) {
    Accuracy = database->TwoDAcc;
    RTreeFile = database->TTreeFile();
}

namespace layer_detail {

// Past this many held bytes the records are placed at once and the load goes on: positions in
// the held records stay within 32 bits.
constexpr uint64_t cMaxHeldBytes = uint64_t(1) << 30;

[[noreturn]] void HeldRecordsError(const std::string& folder, int err) {
    throw files::EFileException("File system error\r\nCannot hold the spatial index's new entries in " + folder +
                                "\r\n" + SysErrorMessage(err));
}

// A file without a name in the folder (it goes when closed, also when the program dies); a
// named one removed at once where the file system has no unnamed files.
int OpenUnnamedFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = folder + "/.tarvik-held-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) HeldRecordsError(folder, errno);
    ::unlink(pattern.c_str());
    return fd;
}

}  // namespace layer_detail

// The entities a bulk load holds back: their packed records one after the other, and where
// each begins. Past the first piece they go to an unnamed file beside the index file, so a large
// load neither takes fresh memory for every record nor holds them all in memory.
struct TLayer::TBulkLoad {
    explicit TBulkLoad(std::string folder) : Folder(std::move(folder)) {
        Records.SetZeroGrowth(false);  // appended to, and read back record by record
    }
    ~TBulkLoad() {
        if (File >= 0) ::close(File);
    }
    TBulkLoad(const TBulkLoad&) = delete;
    TBulkLoad& operator=(const TBulkLoad&) = delete;

    // The folder of the index file, where the held records go.
    std::string Folder;
    // The records not yet written to the file: all of them while they fit one piece.
    TSizeEncAccess Records;
    int File = -1;
    uint64_t Written = 0;
    std::vector<uint64_t> Offsets;
    // The coordinate room of the last record built, handed to the next one: a load builds a
    // record for every feature, and allocating and clearing its deltas each time cost more than
    // packing it.
    TDeltaArray DeltaRoom;
    // The span of the held records' centres, kept as they are held: placing them needs it
    // before the first one is placed.
    int64_t MinX = INT64_MAX, MinY = INT64_MAX, MaxX = INT64_MIN, MaxY = INT64_MIN;

    uint64_t HeldBytes() const { return Written + uint64_t(Records.Size()); }

    void WriteOut() {
        if (File < 0) File = layer_detail::OpenUnnamedFile(Folder);
        const uint8_t* p = Records.Memory();
        size_t left = size_t(Records.Size());
        while (left > 0) {
            const ssize_t n = ::pwrite(File, p, left, off_t(Written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) layer_detail::HeldRecordsError(Folder, n < 0 ? errno : ENOSPC);
            p += n;
            left -= size_t(n);
            Written += uint64_t(n);
        }
        Records.Clear(false);
    }
};

TLayer::~TLayer() { TRTree::Free(std::move(FRTree)); }

TRTree& TLayer::Tree() {
    if (!FRTree) {
        TARVIK_ASSERT(ClassId > 0, "TarvikSQLite", "a layer's R-tree needs a class id above 0");
        FRTree = std::make_unique<TRTree>(RTreeFile, ClassId);
    }
    return *FRTree;
}

TRTree& TLayer::RTree() {
    if (FBulk && !FBulk->Offsets.empty()) PlaceHeldBack();
    return Tree();
}

// ---- bulk loading ----

namespace layer_detail {

// The distance along a Hilbert curve through a 65536 x 65536 grid: cells close on the curve
// are close in the plane, so a run of it fills a leaf with a compact region.
uint32_t HilbertDistance(uint32_t x, uint32_t y) {
    constexpr uint32_t n = 1u << 16;
    uint32_t d = 0;
    for (uint32_t s = n / 2; s > 0; s /= 2) {
        const uint32_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = n - 1 - x;
                y = n - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

}  // namespace layer_detail

void TLayer::BeginBulkLoad() {
    if (FBulk) return;
    // Appending leaves keeps a tree that already holds entities correct but not compact: only
    // an empty tree is loaded this way.
    if (Tree().EntityCount() > 0) return;
    const std::string& name = RTreeFile->FileName();
    const size_t slash = name.rfind('/');
    FBulk = std::make_unique<TBulkLoad>(slash == std::string::npos ? std::string(".")
                                        : slash == 0                ? std::string("/")
                                                                    : name.substr(0, slash));
}

void TLayer::BeginSyncedBulkLoad() {
    BeginBulkLoad();
    FBulkTakesSynced = FBulk != nullptr;
}

void TLayer::EndBulkLoad() {
    FBulkTakesSynced = false;
    if (!FBulk) return;
    if (!FBulk->Offsets.empty()) PlaceHeldBack();
    FBulk.reset();
}

void TLayer::AbandonBulkLoad() {
    FBulkTakesSynced = false;
    FBulk.reset();
}

void TLayer::PlaceHeldBack() {
    using layer_detail::HilbertDistance;
    // Each entry: the record's offset in the low half, its place on the curve put in the high
    // half below, so that sorting the entries sorts by place and then by order of saving (the
    // same rows always give the same tree).
    std::vector<uint64_t> entries;
    entries.swap(FBulk->Offsets);
    TBulkLoad& bulk = *FBulk;
    // Records written out are read back through a read-only mapping of their file: the file's
    // pages are already in the system's cache, so mapping them takes no fresh memory.
    void* mapped = nullptr;
    size_t mappedLength = 0;
    TScopeGuard unmap([&] {
        if (mapped) ::munmap(mapped, mappedLength);
        if (bulk.File >= 0 && bulk.Written > 0 && ::ftruncate(bulk.File, 0) == 0) bulk.Written = 0;
    });
    std::optional<TSizeEncAccess> mappedRecords;
    if (bulk.File >= 0 && bulk.Written > 0) {
        if (bulk.Records.Size() > 0) bulk.WriteOut();
        mappedLength = size_t(bulk.Written);
        void* p = ::mmap(nullptr, mappedLength, PROT_READ, MAP_SHARED | MAP_POPULATE, bulk.File, 0);
        if (p == MAP_FAILED) layer_detail::HeldRecordsError(bulk.Folder, errno);
        mapped = p;
        mappedRecords.emplace(mapped, int32_t(mappedLength));
    }
    TSizeEncAccess& records = mappedRecords ? *mappedRecords : bulk.Records;
    // The centre of a record's rectangle, read from the front of its packed form.
    auto centre = [&records](uint64_t entry, int64_t& x, int64_t& y) {
        records.SetPos(int32_t(uint32_t(entry)) + 2);
        uint64_t id = 0;
        int64_t w = 0, h = 0;
        records.ReadVEncUnsigned(id);
        records.ReadSignedPair(x, y);
        records.ReadSignedPair(w, h);
        x += w / 2;
        y += h / 2;
    };
    const int64_t minX = FBulk->MinX, minY = FBulk->MinY, maxX = FBulk->MaxX, maxY = FBulk->MaxY;
    FBulk->MinX = FBulk->MinY = INT64_MAX;
    FBulk->MaxX = FBulk->MaxY = INT64_MIN;
    const double scaleX = maxX > minX ? 65535.0 / (double(maxX) - double(minX)) : 0;
    const double scaleY = maxY > minY ? 65535.0 / (double(maxY) - double(minY)) : 0;
    for (uint64_t& entry : entries) {
        int64_t x = 0, y = 0;
        centre(entry, x, y);
        const auto gx = uint32_t(std::lround((double(x) - double(minX)) * scaleX));
        const auto gy = uint32_t(std::lround((double(y) - double(minY)) * scaleY));
        entry |= uint64_t(HilbertDistance(std::min(gx, 65535u), std::min(gy, 65535u))) << 32;
    }
    std::sort(entries.begin(), entries.end());
    TRTree& tree = Tree();
    TREntity entity;
    for (uint64_t entry : entries) {
        records.SetPos(int32_t(uint32_t(entry)));
        entity.Unpack(records);
        tree.BatchInsert(entity);
    }
    tree.BatchComplete();
    bulk.Records.Clear(true);
}

std::vector<TLayer*> TLayer::SubLayers(bool stopAtOther) const {
    std::vector<TLayer*> layers;
    if (FOwnerClass) {
        TSQLClasses& subs = FOwnerClass->Subclasses();
        for (int i = 0; i < subs.Count(); ++i) {
            auto* c = dynamic_cast<TFeatureClass*>(subs.GetItem(i));
            if (c) layers.push_back(&c->Layer());
            else if (stopAtOther) break;
        }
    } else if (FOwnerTheme) {
        TSQLThemes& subs = FOwnerTheme->SubThemes();
        for (int i = 0; i < subs.Count(); ++i) {
            auto* t = dynamic_cast<TTarvikTheme*>(subs.GetItem(i));
            if (t) layers.push_back(&t->Layer());
            else if (stopAtOther) break;
        }
    }
    return layers;
}

// ---- settings block ----

datacursors::TBytesStream* TLayer::Block() const {
    if (FOwnerClass) return FOwnerClass->AppData.get();
    // A theme's settings, until the layer keeps its own, are those stored with the theme.
    if (!FThemeBlock && FOwnerTheme) return FOwnerTheme->AppData.get();
    return FThemeBlock.get();
}

uint8_t* TLayer::WritableBlock() {
    using layer_detail::BlockSize;
    TAppData& slot = FOwnerClass ? FOwnerClass->AppData : FThemeBlock;
    if (!slot) {
        slot = std::make_unique<datacursors::TBytesStream>();
        slot->SetSize(BlockSize);
        std::memset(slot->Memory(), 0, BlockSize);
        // A new block holds the values the getters gave without one, the allowed kinds too:
        // a 33-byte block is read as it is, and zeros there would forbid every kind.
        const TRGBA white;
        for (int offset : {5, 17, 29}) std::memcpy(static_cast<uint8_t*>(slot->Memory()) + offset, &white, 4);
        const double pointSize = 5, lineSize = 1;
        std::memcpy(static_cast<uint8_t*>(slot->Memory()) + 9, &pointSize, 8);
        std::memcpy(static_cast<uint8_t*>(slot->Memory()) + 21, &lineSize, 8);
        const uint32_t allTypes = 7;
        std::memcpy(slot->Memory(), &allTypes, 4);
        SaveBlock();
    } else if (slot->GetSize() < BlockSize) {
        const int64_t old = slot->GetSize();
        slot->SetSize(BlockSize);
        std::memset(static_cast<uint8_t*>(slot->Memory()) + old, 0, size_t(BlockSize - old));
    }
    return static_cast<uint8_t*>(slot->Memory());
}

void TLayer::SaveBlock() {
    if (FOwnerClass) FOwnerClass->SaveAppData();
}

TFeatureTypes5 TLayer::AllowedTypes() const {
    auto* block = Block();
    if (!block || block->GetSize() != layer_detail::BlockSize)
        return TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons};
    uint32_t word;
    std::memcpy(&word, block->Memory(), 4);
    return TFeatureTypes5::FromMask(word & 0xFF);
}

void TLayer::SetAllowedTypes(TFeatureTypes5 value) {
    if (auto* c = dynamic_cast<TFeatureClass*>(TarvikClass)) c->SetAllowedTypes(value);
    uint8_t* block = WritableBlock();
    uint32_t word;
    std::memcpy(&word, block, 4);
    const auto wanted = uint32_t(value.Mask());
    if (word == wanted) return;
    std::memcpy(block, &wanted, 4);
    SaveBlock();
}

bool TLayer::Hidden() const {
    auto* block = Block();
    if (!block || block->GetSize() != layer_detail::BlockSize) return false;
    return static_cast<const uint8_t*>(block->Memory())[4] != 0;
}

void TLayer::SetHidden(bool value) {
    uint8_t* block = WritableBlock();
    if ((block[4] != 0) == value) return;
    block[4] = value ? 1 : 0;
    SaveBlock();
}

TRGBA TLayer::ColourAt(int offset) const {
    auto* block = Block();
    if (!block || block->GetSize() < layer_detail::BlockSize) return TRGBA();
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(block->Memory()) + offset, 4);
    return TRGBA::FromC(word);
}

void TLayer::SetColourAt(int offset, TRGBA value) {
    uint8_t* block = WritableBlock();
    uint32_t word;
    std::memcpy(&word, block + offset, 4);
    if (word == value.C()) return;
    word = value.C();
    std::memcpy(block + offset, &word, 4);
    SaveBlock();
}

double TLayer::SizeAt(int offset, double defaultValue) const {
    auto* block = Block();
    if (!block || block->GetSize() < layer_detail::BlockSize) return defaultValue;
    double value;
    std::memcpy(&value, static_cast<const uint8_t*>(block->Memory()) + offset, 8);
    return value;
}

void TLayer::SetSizeAt(int offset, double value) {
    uint8_t* block = WritableBlock();
    double old;
    std::memcpy(&old, block + offset, 8);
    if (old == value) return;
    std::memcpy(block + offset, &value, 8);
    SaveBlock();
}

// ---- counts and bounds ----

int32_t TLayer::GetFeatureCount(bool recurse) {
    int32_t count = RTree().EntityCount();
    if (recurse)
        for (TLayer* sub : SubLayers(false)) count += sub->GetFeatureCount(true);
    return count;
}

TDRect TLayer::GetBoundBox(bool recurse) {
    if (Database && Database->NeedsRSync) Database->SyncRTree();
    bool any = false;
    TDRect result;
    auto add = [&](const TDRect& r) {
        if (!any) {
            result = r;
            any = true;
            return;
        }
        result.Left = std::min(result.Left, r.Left);
        result.Top = std::min(result.Top, r.Top);
        result.Right = std::max(result.Right, r.Right);
        result.Bottom = std::max(result.Bottom, r.Bottom);
    };
    if (RTree().EntityCount() > 0) {
        const TI64Rect box = RTree().GetBoundBox();
        add(TDRect(double(box.Left) * Accuracy, double(box.Top) * Accuracy, double(box.Right) * Accuracy,
                   double(box.Bottom) * Accuracy));
    }
    if (recurse)
        for (TLayer* sub : SubLayers(false)) {
            if (sub->GetFeatureCount(true) == 0) continue;
            add(sub->GetBoundBox(true));
        }
    return any ? result : TDRect(0, 0, 0, 0);
}

void TLayer::Empty() {
    if (RTree().Empty() && Database) ++Database->IndexedFeatureCount;
}

// ---- entities ----

int64_t TLayer::Grid(double value) const { return RoundHalfEven(value / Accuracy); }

bool TLayer::Holds(double x, double y) const {
    constexpr double limit = 0x1p54;
    // the rows' units per map unit: a delta encoding's scale runs from 0 to 15 decimals
    static constexpr double tens[16] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const int32_t scale = Database ? std::clamp<int32_t>(Database->TwoDScale, 0, 15) : 0;
    const double perUnit = std::max(1 / Accuracy, tens[scale]);
    return Accuracy > 0 && std::fabs(x) * perUnit < limit && std::fabs(y) * perUnit < limit;
}

std::unique_ptr<TREntity> TLayer::FindFeature(int64_t featureId) { return RTree().Locate(featureId); }

void TLayer::InsertFeature(TREntity& feature) { RTree().Insert(feature); }

void TLayer::InsertFeature(const TWKBFeature& feature, bool update) {
    if (feature.CoordinateCount == 0) return;
    TREntity entity;
    const bool held = FBulk && !update;
    if (held) entity.Deltas.swap(FBulk->DeltaRoom);
    entity.FromWKB(feature, Accuracy);
    if (entity.CoordCount > 0 && !(held && PackHeld(entity))) {
        if (update)
            RTree().Replace(entity);
        else
            RTree().Insert(entity);
    }
    if (held && FBulk) FBulk->DeltaRoom.swap(entity.Deltas);
}

bool TLayer::PackHeld(TREntity& entity) {
    const uint64_t offset = FBulk->HeldBytes();
    if (!entity.Pack(FBulk->Records)) return false;
    FBulk->Offsets.push_back(offset);
    // The centre as PlaceHeldBack reads it back from the packed record.
    const TI64Box& b = entity.BoundBox3D;
    const int64_t x = b.X0 + (b.X1 - b.X0) / 2, y = b.Y0 + (b.Y1 - b.Y0) / 2;
    FBulk->MinX = std::min(FBulk->MinX, x);
    FBulk->MinY = std::min(FBulk->MinY, y);
    FBulk->MaxX = std::max(FBulk->MaxX, x);
    FBulk->MaxY = std::max(FBulk->MaxY, y);
    if (FBulk->Records.Size() >= HeldBufferBytes) FBulk->WriteOut();
    if (FBulk->HeldBytes() >= layer_detail::cMaxHeldBytes) PlaceHeldBack();
    return true;
}

bool TLayer::DeleteFeature(TREntity& feature) { return RTree().Delete(feature.Id, feature.BoundBox()); }

bool TLayer::DeleteFeature(int64_t featureId) { return RTree().Delete(featureId); }

bool TLayer::DeleteFeature(int64_t featureId, double x, double y, double z) {
    // The tree falls back to the search by id when the entry is not at that point (the row's
    // tag point may have moved since the entry was written).
    return RTree().Delete(featureId, Grid(x), Grid(y), Grid(z));
}

bool TLayer::ContainsFeature(int64_t featureId) { return RTree().Contains(featureId); }

bool TLayer::ContainsFeature(const TWKBFeature& feature) {
    return RTree().Contains(feature.FeatureId,
                            TI64Rect(Grid(feature.MinX), Grid(feature.MinY), Grid(feature.MaxX), Grid(feature.MaxY)));
}

// ---- nearest entity ----

void TLayer::InitFindNearest(double x, double y, double z, double& r, TRTreeOptSearch& searchRec) {
    searchRec = TRTreeOptSearch();
    searchRec.ZeroDistance = 1;
    if (Database && Database->CoordinateType == ctSpherical) r = layer_detail::MetresToDegrees(r);
    searchRec.Radius = Grid(r);
    searchRec.X = Grid(x);
    searchRec.Y = Grid(y);
    // Heights are held in grid units like the plane coordinates.
    searchRec.Z = Grid(z);
    searchRec.XBuf = searchRec.YBuf = searchRec.Radius;
    searchRec.Distance = double(searchRec.Radius);
    searchRec.Extent = 1e100;
}

void TLayer::FindNearest(TRTreeOptSearch& searchRec) {
    searchRec.SearchFCId = ClassId;
    RTree().FindNearest(searchRec);
    for (TLayer* sub : SubLayers(true)) sub->FindNearest(searchRec);
}

int64_t TLayer::DoneFindNearest(const TRTreeOptSearch& searchRec, double& nearX, double& nearY, double& nearZ,
                                double& nearDist) {
    if (searchRec.FoundId <= 0) return 0;
    nearDist = Accuracy * searchRec.Distance;
    if (Database && Database->CoordinateType == ctSpherical) nearDist = layer_detail::DegreesToMetres(nearDist);
    nearX = Accuracy * double(searchRec.FoundX);
    nearY = Accuracy * double(searchRec.FoundY);
    nearZ = Accuracy * double(searchRec.FoundZ);
    return searchRec.FoundId;
}

int64_t TLayer::FindNearest(double x, double y, double z, double& r, double& nearX, double& nearY, double& nearZ) {
    TRTreeOptSearch searchRec;
    InitFindNearest(x, y, z, r, searchRec);
    FindNearest(searchRec);
    return DoneFindNearest(searchRec, nearX, nearY, nearZ, r);
}

// ---- themes ----

TTarvikTheme::TTarvikTheme(TSQLThemes* collection) : TSQLTheme(collection) {}

TTarvikTheme::~TTarvikTheme() = default;

TLayer& TTarvikTheme::Layer() {
    if (!FLayer) FLayer = std::make_unique<TLayer>(this, dynamic_cast<TTarvikSQLite*>(Connection));
    return *FLayer;
}

}  // namespace tarvik
