#include "symbology/DisplayEntityIterator.h"

#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/GeoFeature.h"
#include "symbology/Display.h"

#include <algorithm>
#include <memory>

namespace tarvik {

namespace {

// A class without a key index: nothing to walk.
class TNoKeyIndexSource : public IKeySource {
public:
    std::string FirstKey(int32_t* Id) override {
        if (Id) *Id = 0;
        return std::string();
    }
    std::string NextKey(int32_t* Id) override { return FirstKey(Id); }
    int32_t Count() override { return 0; }
    void LimitTo(const std::string&) override {}
    void KeyMask(const std::string&) override {}
};

std::unique_ptr<IKeySource> DisplayKeySourceOf(TGeoFeature* Class) {
    TEntityHandles* handles = Class->Entities();
    TEntityAttributes* attributes = Class->Attributes();
    if (!handles || !attributes || attributes->Count() == 0) return std::make_unique<TNoKeyIndexSource>();
    return KeySourceOf(std::make_unique<TEntityAttributeIterator>(*handles, *attributes, 0));
}

}  // namespace

void TDisplayEntityIterator::GatherDisplay(TDisplay* Display, TDisplayClasses& Found) {
    if (!Display) return;
    if (Display->IsGroup()) {
        GatherDisplays(Display->ChildDisplays(), Found);
        return;
    }
    if (!Display->Feature()) return;
    TGeoFeature* geo = Display->GeoFeature();
    if (!geo || std::find(Found.Classes.begin(), Found.Classes.end(), geo) != Found.Classes.end()) return;
    Found.Classes.push_back(geo);
    Found.Displays.push_back(Display);
}

void TDisplayEntityIterator::GatherDisplays(TDisplays* Displays, TDisplayClasses& Found) {
    if (!Displays) return;
    for (int i = 0; i < Displays->Count(); ++i) GatherDisplay(Displays->GetItem(i), Found);
}

TDisplayEntityIterator::TDisplayEntityIterator(TDisplayClasses Found, TDisplay* Display,
                                               const std::string& PartialKey)
    : TEntityIterator(Found.Classes), FDisplay(Display) {
    FMerge.SetPartialKey(PartialKey);
    // The base may take in classes below a listed one; each gets the display of the nearest
    // listed class before it.
    TDisplay* last = Found.Displays.empty() ? Display : Found.Displays.front();
    for (TGeoFeature* geo : FeatureList()) {
        const auto at = std::find(Found.Classes.begin(), Found.Classes.end(), geo);
        if (at != Found.Classes.end()) last = Found.Displays[size_t(at - Found.Classes.begin())];
        FDisplays.push_back(last);
        FMerge.AddSource(DisplayKeySourceOf(geo));
    }
}

TDisplayEntityIterator::TDisplayEntityIterator(TDisplay* Display, const std::string& PartialKey)
    : TDisplayEntityIterator(
          [Display] {
              TDisplayClasses found;
              GatherDisplay(Display, found);
              return found;
          }(),
          Display, PartialKey) {}

TDisplayEntityIterator::TDisplayEntityIterator(TDisplays* Displays, const std::string& PartialKey)
    : TDisplayEntityIterator(
          [Displays] {
              TDisplayClasses found;
              GatherDisplays(Displays, found);
              return found;
          }(),
          nullptr, PartialKey) {}

TDisplayEntityIterator::~TDisplayEntityIterator() = default;

TEntity* TDisplayEntityIterator::EntityAt(const TEntityKeyMerge::TPosition& At) {
    if (At.Source < 0 || At.Source >= static_cast<int>(FeatureList().size())) return nullptr;
    return FeatureList()[size_t(At.Source)]->GetEntity(int64_t(At.Id));
}

TEntity* TDisplayEntityIterator::First() {
    TEntityKeyMerge::TPosition at = FMerge.First();
    TEntity* entity = EntityAt(at);
    // An index entry whose entity cannot be read is passed over, not taken for the end.
    while (!entity && at.Source >= 0) entity = EntityAt(at = FMerge.Next());
    return entity;
}

TEntity* TDisplayEntityIterator::Next() {
    TEntityKeyMerge::TPosition at = FMerge.Next();
    TEntity* entity = EntityAt(at);
    while (!entity && at.Source >= 0) entity = EntityAt(at = FMerge.Next());
    return entity;
}

std::string TDisplayEntityIterator::FirstKey() {
    return FMerge.FirstKey();
}

std::string TDisplayEntityIterator::NextKey() {
    return FMerge.NextKey();
}

int32_t TDisplayEntityIterator::Count() {
    return FMerge.Count();
}

}  // namespace tarvik
