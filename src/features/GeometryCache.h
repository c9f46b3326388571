// Decoded geometries of database feature classes, kept between selections by location: a
// selection that meets shapes it met before tests them without reading and decoding their rows
// again, as a library holding its geometries in memory would.
//
// What must stay true:
// - a geometry is answered only while its database is as it was when the geometry was read:
//   what a database holds is dropped before any statement of its connection that may change data
//   or roll back (edits, undo, imports, index and log syncs), when the connection's count of
//   changed rows moved (writes that bypass the cursors), when another connection committed (the
//   file's data version; the caller holds a read of the database while it asks, so the version
//   is current), when the project's coordinate system or accuracy changed, and when the
//   connection goes;
// - a list handed out stays valid for its holder after the cache dropped it;
// - the lists are those TEntity::PointList gives, so a test on them answers what it answers on
//   the entity's own list;
// - it holds at most MaxBytes of estimated geometry; past it, it is emptied and fills again.
//   Classes of the older store (no database) are read through their entities and not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TCoordList;
class TGeoFeature;

class TGeometryCache {
public:
    static constexpr size_t DefaultMaxBytes = size_t(64) << 20;

    explicit TGeometryCache(size_t MaxBytes = DefaultMaxBytes);
    ~TGeometryCache();
    TGeometryCache(const TGeometryCache&) = delete;
    TGeometryCache& operator=(const TGeometryCache&) = delete;

    // The geometry of entity Id of Feature as its entity's PointList gives it; null when the
    // class gives no entity for Id.
    std::shared_ptr<TCoordList> Get(TGeoFeature* Feature, int64_t Id);
    void Clear();

    // What it holds, and how many geometries it read from their entities since it was made.
    size_t Count() const;
    size_t Bytes() const { return FBytes; }
    int64_t Loads() const { return FLoads; }

    // The estimated memory of one kept list of Points vertices, entry and index included.
    static size_t EntryBytes(int32_t Points);

private:
    class TDatabaseGeometries;
    TDatabaseGeometries* Of(TGeoFeature* Feature);
    void Dropped(size_t Bytes) { FBytes -= Bytes; }

    size_t FMaxBytes;
    size_t FBytes = 0;
    int64_t FLoads = 0;
    std::vector<std::unique_ptr<TDatabaseGeometries>> FDatabases;
};

}  // namespace tarvik
