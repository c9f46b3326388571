/*
 * Keeps the three block stores of an older project, entities, attributes and grid, and moves them
 * between disk and memory. Open and SaveAs work on storage files beside the project file, while
 * OpenIndexed and WriteIndexed convert to and from the indexed files of a ".wjp" project. Both
 * conversions rest on one numbering rule, stream n being handle n * HandleStep, so neither may
 * skip or reorder a number. The project owns the set and hands out plain pointers to its stores.
 */
#include "project/OlderStores.h"

#include "core/IndexedFile.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "storage/Storage.h"

#include <filesystem>
#include <tuple>
#include <vector>

namespace tarvik {

namespace {
// The directory block is reserved at this size so that handle 0 is always the directory's.
constexpr uint32_t DirectoryBlockSize = 800;
}  // namespace

// Both are defined here because the header only forward-declares TStorage, and destroying the
// unique_ptr members needs the complete type.
TOlderStores::TOlderStores() = default;
TOlderStores::~TOlderStores() = default;

// Only the last extension is replaced: "harbour.map" with ".ent" gives "harbour.ent", and
// "a.b.map" gives "a.b.ent".
std::string OlderStoreName(const std::string& MapPath, const char* Extension) {
    return std::filesystem::path(MapPath).replace_extension(Extension).string();
}

void ReserveDirectoryBlock(TStorage& Store) {
    // Handle -1 asks for a new block, and ReallocMem puts the handle it gave into the variable.
    // Any result but 0 means the store already held blocks, so the directory could not be found at
    // its fixed place.
    int32_t handle = -1;
    TFatEntry entry{};
    Store.ReallocMem(handle, DirectoryBlockSize, entry);
    if (handle != 0) throw EMapError("Cannot use first storage block");
}

void MakeWritable(TStorage& Store) {
    if (Store.ReadOnly()) Store.SetReadOnly(false);
}

// Replaces all three members, so pointers taken from an earlier set no longer hold. The stores are
// assigned one by one; an exception at ".ent" leaves Grid already new.
void TOlderStores::Open(const std::string& MapPath, double MapVersion, int32_t BlockSize) {
    const auto open = [&](const char* extension) {
        std::string name = OlderStoreName(MapPath, extension);
        std::error_code ec;
        // A file of zero length counts as missing, since it has no directory block either. The
        // store is opened for reading in both cases and turned writable just long enough to
        // reserve the block when there was nothing to read.
        const bool present = std::filesystem::exists(name, ec) && std::filesystem::file_size(name, ec) > 0;
        auto store = std::make_unique<TStorage>(name, MapVersion, blockfiles::fmRead, BlockSize);
        if (!present) {
            MakeWritable(*store);
            ReserveDirectoryBlock(*store);
        }
        return store;
    };
    Grid = open(".idx");
    Entities = open(".ent");
    Attributes = open(".att");
}

void TOlderStores::Flush() {
    // Stores that are null or unchanged are passed over, so an unmodified store also keeps its
    // read-only state.
    for (TStorage* store : {Entities.get(), Attributes.get(), Grid.get()})
        if (store && store->Modified()) {
            MakeWritable(*store);
            store->Flush();
        }
}

bool TOlderStores::Modified() const {
    for (TStorage* store : {Entities.get(), Attributes.get(), Grid.get()})
        if (store && store->Modified()) return true;
    return false;
}

// Unlike Flush, this saves each existing store whether it was modified or not, because the new
// name needs a full set of files.
void TOlderStores::SaveAs(const std::string& NewMapPath, bool Temporary) {
    const std::pair<const char*, TStorage*> stores[] = {{".ent", Entities.get()}, {".att", Attributes.get()},
                                                        {".idx", Grid.get()}};
    for (const auto& [extension, store] : stores) {
        const std::string name = OlderStoreName(NewMapPath, extension);
        if (store) {
            MakeWritable(*store);
            store->SaveAs(name, Temporary);
            continue;
        }
        std::error_code ec;
        // Without this a leftover file of the same name would be opened as part of the project
        // next time. A file that does not exist is no error.
        if (std::filesystem::exists(name, ec) && !std::filesystem::remove(name, ec))
            throw EMapError("Could not delete file \"" + name + "\"");
    }
}

// ---- the stores of a ".wjp" project ----

void ReadIndexedStore(blockfiles::TIndexedFile& From, TStorage& To) {
    // Block numbers must start at 0 for the stream-to-handle rule to hold, so a store with any
    // handle is refused.
    if (To.HandleCount() != 0) throw EMapError("Cannot read an indexed file into a store that is not empty");
    std::vector<uint8_t> bytes;
    for (int32_t index = 0; index < From.IndexCount(); ++index) {
        // A block is allocated even for a deleted stream and then dropped, which uses up its
        // number. With streams 0, 1 (deleted) and 2, the last still lands on 2 * HandleStep. The
        // check below stops the read if the store ever gives another handle, as references inside
        // the blocks would then point to the wrong data.
        TStorageStream block(To, -1);
        if (block.Handle() != index * TStorage::HandleStep)
            throw EMapError(Format("Stream %d of %s has no block of its own", index, From.FileName()));
        if (!From.IndexInUse(index)) {
            To.DropHandle(block.Handle());
            continue;
        }
        From.SetIndex(index);
        const int64_t size = From.GetSize();
        // A store block cannot be larger than the store file may grow.
        if (size > 0xFFFFFFFFll - 8)
            throw EMapError(Format("Stream %d of %s is too large", index, From.FileName()));
        bytes.resize(size_t(size));
        From.SetPos(0);
        if (size > 0 && From.Read(bytes.data(), size) != size)
            throw EMapError(Format("Stream %d of %s could not be read", index, From.FileName()));
        // A stream in use but empty keeps its allocated block with no bytes, so its handle stays
        // valid and differs from a dropped one.
        if (size > 0) block.WriteBuffer(bytes.data(), size);
    }
}

void WriteIndexedStore(TStorage& From, blockfiles::TIndexedFile& To) {
    std::vector<int32_t> dropped;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < From.HandleCount(); ++i) {
        // Streams are numbered in order in a new file; deleting comes last, or the numbers of
        // dropped handles would be given out again.
        const int32_t index = To.NewIndex();
        if (index != i) throw EMapError("Indexed file \"" + To.FileName() + "\" is not new");
        const int32_t handle = i * TStorage::HandleStep;
        // A dropped handle has already taken its stream number above; it is only noted here and
        // deleted after the loop.
        if (!From.HasHandle(handle)) {
            dropped.push_back(index);
            continue;
        }
        TStorageStream block(From, handle);
        bytes.resize(size_t(block.GetSize()));
        // An empty block writes nothing but keeps its stream, which ReadIndexedStore turns back
        // into an empty block.
        if (!bytes.empty()) {
            block.ReadBuffer(bytes.data(), int64_t(bytes.size()));
            To.Write(bytes.data(), int64_t(bytes.size()));
        }
    }
    for (int32_t index : dropped) To.DeleteIndex(index);
    To.Flush();
}

void TOlderStores::OpenIndexed(blockfiles::TIndexedFile& EntityFile, blockfiles::TIndexedFile& AttributeFile,
                               blockfiles::TIndexedFile& GridFile, double MapVersion, int32_t BlockSize) {
    const auto open = [&](blockfiles::TIndexedFile& file) {
        std::string name = "MAP";
        auto store = std::make_unique<TStorage>(name, MapVersion, blockfiles::fmCreateTemp, BlockSize);
        ReadIndexedStore(file, *store);
        // Only a file without streams needs this; otherwise stream 0 has already become handle 0,
        // the directory.
        if (store->HandleCount() == 0) ReserveDirectoryBlock(*store);
        return store;
    };
    Grid = open(GridFile);
    Entities = open(EntityFile);
    Attributes = open(AttributeFile);
}

void TOlderStores::WriteIndexed(const std::string& WJPPath) {
    const std::tuple<const char*, TStorage*, int32_t> stores[] = {
        {".wji", Grid.get(), WJPIndexBlockSize},
        {".wje", Entities.get(), WJPEntityBlockSize},
        {".wja", Attributes.get(), WJPAttributeBlockSize}};
    for (const auto& [extension, store, blockSize] : stores) {
        // A store the project lacks is skipped and a file of that name stays, whereas SaveAs
        // deletes it.
        if (!store) continue;
        const std::string name = OlderStoreName(WJPPath, extension);
        const std::string fresh = name + ".new";
        std::error_code ec;
        // A leftover ".new" file goes first, because WriteIndexedStore accepts only a file whose
        // stream numbers start at 0.
        std::filesystem::remove(fresh, ec);
        // Removes the partly written file when creating or filling it throws. The inner block
        // closes the indexed file before the rename, and the guard is dismissed once the content
        // is complete.
        TScopeGuard removeFresh([&] { std::filesystem::remove(fresh, ec); });
        {
            blockfiles::TIndexedFile file(fresh, blockSize, blockfiles::fmCreateNew);
            WriteIndexedStore(*store, file);
        }
        removeFresh.Dismiss();
        std::filesystem::rename(fresh, name, ec);
        if (ec) throw EMapError("Cannot write file \"" + name + "\": " + ec.message());
    }
}

// ---- TProject: its stores ----

TStorage* TProject::EntityStore() const { return FOlderStores ? FOlderStores->Entities.get() : nullptr; }
// Null when the project has no older stores, or when this one was not opened. The project keeps
// ownership, so the pointer lasts only as long as the current set.
TStorage* TProject::AttributeStore() const { return FOlderStores ? FOlderStores->Attributes.get() : nullptr; }
TStorage* TProject::GridStore() const { return FOlderStores ? FOlderStores->Grid.get() : nullptr; }

// The previous set is destroyed here, which invalidates pointers obtained from the three
// accessors; passing null leaves the project without older stores.
void TProject::SetOlderStores(std::unique_ptr<TOlderStores> Stores) { FOlderStores = std::move(Stores); }

}  // namespace tarvik
