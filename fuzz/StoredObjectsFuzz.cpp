// The stored-object file: the input is a store file. It is opened (header, schema tables, name
// and reference tables, object headers), every object is fetched, loaded and each of its
// properties read as text; then an object is renamed and a new one added, the store saved,
// opened again and read once more; there a new object is added, everything read again and saved
// once more. The store's answers to a bad file are our own exceptions
// ("Invalid file format" as EFileException, the silent abort of a file that cannot be opened);
// damaged object data is reported through the user interface and the object kept as read.
#include "ScratchFolder.h"

#include "platform/os/UIServices.h"
#include "storage/StoredObject.h"
#include "storage/StoredObjects.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// A sound store made from a fuzz input holds few objects; walking more only costs time.
constexpr int32_t KObjectsWalked = 200;

void ReadEveryObject(tarvik::TStoredObjects& Store) {
    const int32_t Count = std::min(Store.ObjectCount(), KObjectsWalked);
    for (int32_t Id = 0; Id < Count; ++Id) {
        tarvik::TStoredObject* Object = Store.GetObject(Id);
        if (!Object) continue;
        Object->EnsureLoaded();
        Object->Name();
        Object->StoredClassName();
        for (int32_t P = 0; P < Object->PropertyCount(); ++P)
            if (tarvik::TStoredProperty* Property = Object->PropertyAt(P)) Property->AsString();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    TScriptedUIServices UI;
    IUIServices* Previous = &UIServices();
    SetUIServices(&UI);
    const std::string Name = fuzz::ScratchFile("input.obj", data, size);
    try {
        {
            TStoredObjects Store(Name, false, true, true);
            ReadEveryObject(Store);
            if (Store.ObjectCount() > 1)
                if (TStoredObject* Object = Store.GetObject(1)) Object->SetName("renamed by the fuzz target");
            auto* Added = new TStoredObject(&Store, "FuzzAdded");
            Added->SetName("added");
            Store.Save();
        }
        TStoredObjects Again(Name, false, true, true);
        ReadEveryObject(Again);
        (new TStoredObject(&Again, "FuzzAdded"))->AddProperty("Count", ptInt)->SetAsInteger(7);
        ReadEveryObject(Again);
        Again.Save();
    } catch (const Exception&) {
    }
    ObjectStores().Clear();
    SetUIServices(Previous);
    return 0;
}
