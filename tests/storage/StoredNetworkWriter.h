#pragma once
// Writes a network's link records into a storage file the way the older entity store keeps
// them, by hand from the documented layout (not through the network or list classes, so that
// the reader is checked against the layout and not against itself): one block per bucket of
// BucketSize records, each holding its records one after another, and a table block of the
// link count, the bucket count and per bucket its block's handle and record count. Shared by
// the storage tests and the network benchmark.

#include "geometry/Network.h"
#include "storage/Storage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace storage_test {

// Links must already be in the list's order. The table block's handle.
inline int32_t WriteStoredNetwork(tarvik::TStorage& Storage, const std::vector<tarvik::TLinkRecord>& Links,
                                  int32_t BucketSize = 1000) {
    std::vector<int32_t> Table{int32_t(Links.size()), 0};
    for (size_t I = 0; I < Links.size(); I += size_t(BucketSize)) {
        const size_t N = std::min(Links.size() - I, size_t(BucketSize));
        tarvik::TStorageStream Block(Storage, -1);
        Block.WriteBuffer(Links.data() + I, int64_t(N * sizeof(tarvik::TLinkRecord)));
        Table.push_back(Block.Handle());
        Table.push_back(int32_t(N));
        ++Table[1];
    }
    tarvik::TStorageStream Head(Storage, -1);
    Head.WriteBuffer(Table.data(), int64_t(Table.size() * sizeof(int32_t)));
    return Head.Handle();
}

}  // namespace storage_test
