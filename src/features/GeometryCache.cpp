#include "features/GeometryCache.h"

#include "core/OpenAddressMap.h"
#include "data/SQLiteConnection.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/PointList.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"

#include <sqlite3.h>

#include <utility>

namespace tarvik {

namespace {

// The file's data version as this connection last saw it; it moves when another connection
// commits.
int DataVersion(sqlite3* Handle) {
    int version = 0;
    if (!Handle || sqlite3_file_control(Handle, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return -1;
    return version;
}

}  // namespace

namespace geometrycache_detail {

// Ids are above 0: the key of id 0 marks a free slot of the table.
struct TEntryKey {
    int32_t ClassId = 0;
    int64_t Id = 0;
    bool operator==(const TEntryKey&) const = default;
};

struct TEntryKeyHash {
    // Mixed (splitmix64's finish): ids of one class are often a stride apart, and the table's
    // buckets are the hash modulo its size.
    size_t operator()(const TEntryKey& K) const noexcept {
        uint64_t z = uint64_t(K.Id) * 0x9E3779B97F4A7C15ull + uint64_t(uint32_t(K.ClassId));
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return size_t(z ^ (z >> 31));
    }
};

}  // namespace geometrycache_detail

using geometrycache_detail::TEntryKey;
using geometrycache_detail::TEntryKeyHash;

// The geometries of one database, dropped as the header says.
class TGeometryCache::TDatabaseGeometries : private TSQLiteWriteWatcher {
public:
    TDatabaseGeometries(TGeometryCache& Owner, TTarvikSQLite* Database) : FOwner(Owner), FDatabase(Database) {}
    ~TDatabaseGeometries() {
        if (FDatabase && FWatching) FDatabase->UnwatchWrites(this);
    }
    TDatabaseGeometries(const TDatabaseGeometries&) = delete;
    TDatabaseGeometries& operator=(const TDatabaseGeometries&) = delete;

    TTarvikSQLite* Database() const { return FDatabase; }
    size_t Count() const { return FLists.Count(); }

    // Drops what the database held when it is no longer as it was read, and notes how it is now.
    void Check(TProject* Project) {
        sqlite3* handle = FDatabase ? FDatabase->ConnectionH : nullptr;
        const int64_t changes = FDatabase ? FDatabase->TotalChanges() : 0;
        const int version = DataVersion(handle);
        TCustomProjection* projection = Project ? Project->Projection() : nullptr;
        const double accuracy = Project ? Project->Accuracy() : 0;
        if (handle != FHandle || changes != FChanges || version != FVersion || projection != FProjection ||
            accuracy != FAccuracy || !FWatching)
            Drop();
        FHandle = handle;
        FChanges = changes;
        FVersion = version;
        FProjection = projection;
        FAccuracy = accuracy;
        if (FDatabase && !FWatching) {
            FDatabase->WatchNextWrite(this);
            FWatching = true;
        }
    }

    std::shared_ptr<TCoordList> Find(const TEntryKey& Key) const {
        const std::shared_ptr<TCoordList>* list = FLists.Find(Key);
        return list ? *list : nullptr;
    }
    void Keep(const TEntryKey& Key, std::shared_ptr<TCoordList> List, size_t Bytes) {
        if (FLists.Insert(Key, std::move(List))) FBytes += Bytes;
    }
    void Drop() {
        FLists.Clear();
        FOwner.Dropped(FBytes);
        FBytes = 0;
    }

private:
    void BeforeWrite() override {
        FWatching = false;
        Drop();
    }
    void ConnectionClosing() override {
        FWatching = false;
        FDatabase = nullptr;
        FHandle = nullptr;
        Drop();
    }

    TGeometryCache& FOwner;
    TTarvikSQLite* FDatabase;
    bool FWatching = false;
    sqlite3* FHandle = nullptr;
    int64_t FChanges = -1;
    int FVersion = -1;
    TCustomProjection* FProjection = nullptr;
    double FAccuracy = 0;
    size_t FBytes = 0;
    TOpenAddressMap<TEntryKey, std::shared_ptr<TCoordList>, TEntryKeyHash> FLists;
};

TGeometryCache::TGeometryCache(size_t MaxBytes) : FMaxBytes(MaxBytes) {}

TGeometryCache::~TGeometryCache() = default;

size_t TGeometryCache::EntryBytes(int32_t Points) {
    // The list object (about 300 bytes) with the parts it keeps, its point and flag arrays as
    // they grew (up to twice the points), the shared count and its slot in the table.
    return 496 + size_t(Points > 0 ? Points : 0) * 2 * (sizeof(TDPoint) + 1);
}

size_t TGeometryCache::Count() const {
    size_t n = 0;
    for (const auto& d : FDatabases) n += d->Count();
    return n;
}

void TGeometryCache::Clear() {
    for (const auto& d : FDatabases) d->Drop();
}

TGeometryCache::TDatabaseGeometries* TGeometryCache::Of(TGeoFeature* Feature) {
    if (!Feature || Feature->FeatureClassId() <= 0 || !Feature->TarvikClass()) return nullptr;
    TTarvikSQLite* db = Feature->ProjectDatabase();
    if (!db || !db->ConnectionH) return nullptr;
    for (const auto& d : FDatabases)
        if (d->Database() == db) return d.get();
    // A database that went leaves its entry empty and unwatched: it is taken for the new one.
    for (auto& d : FDatabases)
        if (!d->Database()) {
            d = std::make_unique<TDatabaseGeometries>(*this, db);
            return d.get();
        }
    FDatabases.push_back(std::make_unique<TDatabaseGeometries>(*this, db));
    return FDatabases.back().get();
}

std::shared_ptr<TCoordList> TGeometryCache::Get(TGeoFeature* Feature, int64_t Id) {
    if (!Feature || Id <= 0) return nullptr;
    TDatabaseGeometries* kept = Of(Feature);
    const TEntryKey key{Feature->FeatureClassId(), Id};
    if (kept) {
        kept->Check(Feature->Project());
        if (std::shared_ptr<TCoordList> list = kept->Find(key)) return list;
    }
    std::unique_ptr<TEntity> entity(Feature->GetEntity(Id));
    if (!entity) return nullptr;
    ++FLoads;
    std::shared_ptr<TCoordList> list(entity->TakePointList());
    if (!list || !kept) return list;
    const size_t bytes = EntryBytes(list->PointCount());
    if (FBytes + bytes > FMaxBytes) Clear();
    if (bytes <= FMaxBytes) {
        kept->Keep(key, list, bytes);
        FBytes += bytes;
    }
    return list;
}

}  // namespace tarvik
