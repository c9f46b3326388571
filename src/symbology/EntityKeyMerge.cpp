/*
 * Merges several key-ordered sources by holding one pending key and id for each and taking the
 * smallest. First or FirstKey loads the pending entries; Next or NextKey then gives one out and
 * refills it from its source. The entry walk and the distinct-key walk share these entries, so
 * starting one loses the place of the other.
 */
#include "symbology/EntityKeyMerge.h"

#include "features/EntityAttributes.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace {

class TAttributeKeySource : public IKeySource {
public:
    explicit TAttributeKeySource(std::unique_ptr<TEntityAttributeIterator> Iterator) : FIterator(std::move(Iterator)) {}
    std::string FirstKey(int64_t* Id) override { return Widened(FIterator->FirstKey(&FId), Id); }
    std::string NextKey(int64_t* Id) override { return Widened(FIterator->NextKey(&FId), Id); }
    int32_t Count() override { return FIterator->Count(); }
    void LimitTo(const std::string& Prefix) override { FIterator->LimitTo(Prefix); }
    void KeyMask(const std::string& Mask) override { FIterator->KeyMask(Mask); }

private:
    // The older store numbers its entities in 32 bits.
    std::string Widened(std::string Key, int64_t* Id) const {
        // FId is already filled here, because the iterator call that writes it is an argument and
        // runs before this body.
        if (Id) *Id = FId;
        return Key;
    }
    std::unique_ptr<TEntityAttributeIterator> FIterator;
    int32_t FId = 0;
};

}  // namespace

std::unique_ptr<IKeySource> KeySourceOf(std::unique_ptr<TEntityAttributeIterator> Iterator) {
    return std::make_unique<TAttributeKeySource>(std::move(Iterator));
}

void TEntityKeyMerge::AddSource(std::unique_ptr<IKeySource> Source) {
    // A source added after the partial key was set still gets the limit, so all sources walk the
    // same range.
    if (!FPartialKey.empty()) Source->LimitTo(FPartialKey);
    FSources.push_back(std::move(Source));
    MinS.emplace_back();
    MinId.push_back(0);
}

TEntityKeyMerge::TPosition TEntityKeyMerge::First() {
    for (size_t i = 0; i < FSources.size(); ++i) {
        // Cleared first, so a source that writes no id counts as exhausted in Next.
        MinId[i] = 0;
        MinS[i] = FSources[i]->FirstKey(&MinId[i]);
    }
    return Next();
}

TEntityKeyMerge::TPosition TEntityKeyMerge::Next() {
    int chosen = -1;
    for (size_t i = 0; i < FSources.size(); ++i) {
        if (MinId[i] <= 0) continue;
        // The strict comparison leaves an equal key with the earlier source. With "A" in source 0
        // and "a" in source 1, this call gives source 0 and the next call source 1.
        if (chosen < 0 || CompareText(MinS[i], MinS[static_cast<size_t>(chosen)]) < 0) chosen = static_cast<int>(i);
    }
    if (chosen < 0) return TPosition();
    const auto c = static_cast<size_t>(chosen);
    // The id must be copied out before the refill below overwrites it.
    TPosition at{chosen, MinId[c]};
    MinId[c] = 0;
    MinS[c] = FSources[c]->NextKey(&MinId[c]);
    return at;
}

std::string TEntityKeyMerge::FirstKey() {
    for (size_t i = 0; i < FSources.size(); ++i) {
        MinId[i] = 0;
        MinS[i] = FSources[i]->FirstKey(&MinId[i]);
    }
    return NextKey();
}

// With "b", "c" in source 0 and "a", "b" in source 1, the answer starts as "b" and drops to "a".
// The next call takes "b" from source 0 and passes over the copy in source 1. Passing over copies
// of an answer that is later beaten loses nothing, since the source that offered it still holds
// the key.
std::string TEntityKeyMerge::NextKey() {
    std::string answer;
    int chosen = -1;
    for (size_t i = 0; i < FSources.size(); ++i) {
        if (answer.empty()) {
            if (!MinS[i].empty()) {
                answer = MinS[i];
                chosen = static_cast<int>(i);
            }
            continue;
        }
        // Another class's copies of the answer are passed over, so the key comes once.
        while (!MinS[i].empty() && SameText(MinS[i], answer)) MinS[i] = FSources[i]->NextKey(&MinId[i]);
        if (!MinS[i].empty() && CompareText(MinS[i], answer) < 0) {
            answer = MinS[i];
            chosen = static_cast<int>(i);
        }
    }
    if (chosen >= 0) {
        const auto c = static_cast<size_t>(chosen);
        // Moves past the key just given and its repeats within the same source.
        do MinS[c] = FSources[c]->NextKey(&MinId[c]);
        while (!MinS[c].empty() && SameText(MinS[c], answer));
    }
    return answer;
}

// Counts entries and not distinct keys: a key held by two sources counts twice.
int32_t TEntityKeyMerge::Count() {
    int32_t n = 0;
    for (auto& s : FSources) n += s->Count();
    return n;
}

void TEntityKeyMerge::SetPartialKey(const std::string& Value) {
    FPartialKey = Value;
    for (auto& s : FSources) s->LimitTo(Value);
}

void TEntityKeyMerge::SetKeyMask(const std::string& Value) {
    for (auto& s : FSources) s->KeyMask(Value);
}

}  // namespace tarvik
