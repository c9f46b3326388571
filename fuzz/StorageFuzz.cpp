// The storage file of the older map format: the input is a store file. It is opened, every
// block the table holds is read, then blocks are added, grown, shrunk and dropped, the store is
// flushed (or packed) and opened again, and every block is read once more: what a project of
// the older format does with a store a colleague sent. Each block is also taken as the link
// table of a network, which is loaded and searched when it loads. The store's answers to a bad file are
// our own exceptions (Exception and its kinds: invalid storage file, invalid handle, stream
// errors).
#include "ReadBytes.h"
#include "ScratchFolder.h"

#include "geometry/Network.h"
#include "storage/Storage.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Handles are table offsets (index * 16); a sound store of a fuzz input holds few.
constexpr int32_t KHandlesWalked = 256;
// Larger blocks would only spend time copying bytes.
constexpr int64_t KBytesRead = 1 << 16;

void ReadEveryBlock(tarvik::TStorage& Store, std::vector<int32_t>* Live) {
    std::vector<uint8_t> Buffer;
    for (int32_t Handle = 0; Handle < KHandlesWalked * 16; Handle += 16) {
        if (!Store.HasHandle(Handle)) continue;
        tarvik::TStorageStream Stream(Store, Handle);
        Buffer.resize(size_t(std::min(Stream.GetSize(), KBytesRead)));
        if (!Buffer.empty()) Stream.ReadBuffer(Buffer.data(), int64_t(Buffer.size()));
        if (Live) Live->push_back(Handle);
    }
}

void LoadNetworks(tarvik::TStorage& Store, const std::vector<int32_t>& Live) {
    for (int32_t Handle : Live) {
        try {
            tarvik::TNetwork Network(Store, Handle);
            if (Network.Links().Count() == 0) continue;
            Network.AddStartNode(Network.Links()[0].FromNode, 0, 0);
            Network.SetEndNodeCount(1);
            Network.EndNodes()[0].Id = Network.Links()[Network.Links().Count() - 1].ToNode;
            Network.Dijkstra(1e300, false);
            // The route the measuring tool selects, link by link.
            tarvik::fuzz::ReadBytes(Network.GetRoute(Network.EndNodes()[0].Id));
            Network.CountSubNets(Network.Links()[0].LinkId);
        } catch (const tarvik::Exception&) {
            // not a network table, or a damaged one
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string Name = fuzz::ScratchFile("input.sto", data, size);
    try {
        std::string FileName = Name;
        TStorage Store(FileName, 1.0, blockfiles::fmExclusive);
        std::vector<int32_t> Live;
        ReadEveryBlock(Store, &Live);
        LoadNetworks(Store, Live);

        const std::string Text = "a block written over a store that may be damaged";
        {
            TStorageStream Added(Store, -1);
            Added.WriteBuffer(Text.data(), int64_t(Text.size()));
        }
        for (size_t I = 0; I < Live.size() && I < 4; ++I) {
            TStorageStream Stream(Store, Live[I]);
            switch (I) {
                case 0: Stream.Seek(0, TSeekOrigin::soEnd); Stream.WriteBuffer(Text.data(), int64_t(Text.size())); break;
                case 1: Stream.SetSize(Stream.GetSize() / 2); break;
                case 2: Stream.Insert(Text.data(), int64_t(Text.size())); break;
                default: Store.DropHandle(Live[I]); break;
            }
        }
        Store.Flush();
        ReadEveryBlock(Store, nullptr);
    } catch (const Exception&) {
    }
    return 0;
}
