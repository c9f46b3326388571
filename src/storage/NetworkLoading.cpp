// A network kept in a storage file of the older entity store. The network itself lives with the
// geometry; reading it needs the storage file, which sits above the geometry, so its loading
// constructor is defined here.
//
// The link list's block holds the bucket table of a huge list (count, bucket count, then per
// bucket its block's handle and record count); each bucket's block holds its 28-byte link
// records one after another. Everything is read at once and stays in memory: the list has no
// load or discard handlers, as nothing ever writes the network back.
#include "geometry/Network.h"
#include "storage/Storage.h"

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <vector>

namespace tarvik {

TNetwork::TNetwork(TStorage& Storage, int32_t Handle) : FStorage(&Storage), FStorageHandle(Handle) {
    if (Handle <= 0) return;
    TStorageStream Table(Storage, Handle);
    FLinks.LoadFromStream(Table);
    // Each bucket has a block of its own, so a sound table never promises more records than
    // the file can hold; a damaged one naming one block many times would otherwise take memory
    // far beyond the file's size.
    const int32_t Count = FLinks.Count();
    if (int64_t(Count) * int64_t(sizeof(TLinkRecord)) > Storage.Size()) {
        FLinks.Clear();
        throw EReadError(Format("Damaged network: %d links cannot be in the file", Count));
    }
    for (int32_t B = 0; B < FLinks.BucketCount(); ++B) {
        TLargeRecList& Bucket = FLinks.GetBucket(B);
        const int64_t Bytes = int64_t(Bucket.Count()) * int64_t(sizeof(TLinkRecord));
        if (Bytes == 0) continue;
        // A negative handle would make a new block in the user's file; a block shorter than its
        // count is damage. Both are refused before any memory is taken for the records.
        if (Bucket.Handle() < 0) throw EReadError(Format("Damaged network: invalid block handle (%d)", Bucket.Handle()));
        TStorageStream Block(Storage, Bucket.Handle());
        if (Block.GetSize() < Bytes) throw EReadError(Format("Damaged network: links missing in block %d", Bucket.Handle()));
        void* Records = Bucket.LockList();
        TScopeGuard Unlock([&Bucket] { Bucket.Unlock(); });
        Block.ReadBuffer(Records, Bytes);
    }
    // The search relies on the stored order; a file that lost it is put back in order.
    if (!FLinks.InOrder()) {
        std::vector<TLinkRecord> Links;
        Links.reserve(size_t(FLinks.Count()));
        for (int32_t I = 0; I < FLinks.Count(); ++I) Links.push_back(FLinks[I]);
        FLinks.Assign(Links.data(), Links.size());
    }
}

}  // namespace tarvik
