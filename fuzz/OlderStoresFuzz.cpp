// The paged stores of an older project (map versions 1.2 to 3.999) opened beside its `.map`:
// the input holds the project's text form, the grid store (".idx") and the entity store
// (".ent"), each preceded by its length, and the attribute store (".att") as the rest
// (BinaryPieces; an empty store is a missing file). The project is opened from disk as the
// program opens it, then every class's entities are read with their keys and geometry, each
// class is hit-tested through its grid at the middle of its bounds, and the project is saved,
// which writes the stores back. The answers to damaged stores are our own exceptions
// (EMapError from the opening, the stores' and streams' errors).
#include "FuzzInput.h"
#include "ReadBytes.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarvik;

// Entities read per class: a sound store of a fuzz input holds few.
constexpr int32_t kEntitiesRead = 64;

void ReadClass(TGeoFeature& Feature) {
    const int32_t Count = std::min(Feature.HandleCount(), kEntitiesRead);
    for (int32_t Id = 1; Id <= Count; ++Id) {
        try {
            std::unique_ptr<TEntity> Entity(Feature.GetEntity(int64_t(Id)));
            if (!Entity) continue;
            // What the map draws and the identification shows: points with their flags, key and label.
            fuzz::ReadBytes(Entity->GetKey());
            fuzz::ReadBytes(Entity->GetLabelStr());
            if (TCoordList* List = Entity->PointList()) fuzz::ReadPoints(*List);
        } catch (const Exception&) {
            // a damaged record: the next one is still readable
        }
    }
    try {
        const TDRect Bounds = Feature.GetBoundsRect();
        TEntities Hits;
        Feature.GetEntitiesAt(TDPoint{(Bounds.Left + Bounds.Right) / 2, (Bounds.Top + Bounds.Bottom) / 2}, 1, 1, Hits,
                              false, false, false);
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    const auto Pieces = fuzz::BinaryPieces(data, size, 4);
    std::vector<uint8_t> Stream;
    try {
        Stream = ObjectTextToBinary(Pieces[0]);
    } catch (const Exception&) {
        return 0;
    }
    const std::string Map =
        fuzz::ScratchFile("older.map", std::string_view(reinterpret_cast<const char*>(Stream.data()), Stream.size()));
    fuzz::ScratchFile("older.idx", Pieces[1], false);
    fuzz::ScratchFile("older.ent", Pieces[2], false);
    fuzz::ScratchFile("older.att", Pieces[3], false);
    TProject* Project = new TProject;
    try {
        if (Project->OpenMAP(Map)) {
            TGeoFeatures& Features = *Project->GeoFeatures();
            for (int I = 0; I < Features.Count(); ++I) ReadClass(*Features.GetItem(I));
            Project->Save();
        }
    } catch (const Exception&) {
    }
    TProject::Release(Project);
    return 0;
}
