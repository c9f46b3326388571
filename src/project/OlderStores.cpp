#include "project/OlderStores.h"

#include "project/MapInterface.h"
#include "project/Project.h"
#include "storage/Storage.h"

#include <filesystem>

namespace tarvik {

namespace {
// The directory block is reserved at this size so that handle 0 is always the directory's.
constexpr uint32_t DirectoryBlockSize = 800;
}  // namespace

TOlderStores::TOlderStores() = default;
TOlderStores::~TOlderStores() = default;

std::string OlderStoreName(const std::string& MapPath, const char* Extension) {
    return std::filesystem::path(MapPath).replace_extension(Extension).string();
}

void ReserveDirectoryBlock(TStorage& Store) {
    int32_t handle = -1;
    TFatEntry entry{};
    Store.ReallocMem(handle, DirectoryBlockSize, entry);
    if (handle != 0) throw EMapError("Cannot use first storage block");
}

void MakeWritable(TStorage& Store) {
    if (Store.ReadOnly()) Store.SetReadOnly(false);
}

void TOlderStores::Open(const std::string& MapPath, double MapVersion, int32_t BlockSize) {
    const auto open = [&](const char* extension) {
        std::string name = OlderStoreName(MapPath, extension);
        std::error_code ec;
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
        if (std::filesystem::exists(name, ec) && !std::filesystem::remove(name, ec))
            throw EMapError("Could not delete file \"" + name + "\"");
    }
}

// ---- TProject: its stores ----

TStorage* TProject::EntityStore() const { return FOlderStores ? FOlderStores->Entities.get() : nullptr; }
TStorage* TProject::AttributeStore() const { return FOlderStores ? FOlderStores->Attributes.get() : nullptr; }
TStorage* TProject::GridStore() const { return FOlderStores ? FOlderStores->Grid.get() : nullptr; }

void TProject::SetOlderStores(std::unique_ptr<TOlderStores> Stores) { FOlderStores = std::move(Stores); }

}  // namespace tarvik
