/*
 * Gives read-only access to a parsed JSON tape without building nodes. TJSONDocument has the text
 * parsed into a tape and owns it; Root hands out a view, which is a bare tape pointer with an
 * entry index, and Members or Member step from there to child entries. Views own nothing, so the
 * document must outlive them, except that Node passes on a shared owner of the tape. A view
 * without a tape answers with empty or zero results instead of failing.
 */
#include "core/JSONView.h"

#include "core/JSON.h"
#include "core/JSONTape.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

namespace tarvik {

namespace {

// The members of an object with a repeated name that stand: each name at its first position
// with the entry of its last value.
std::vector<uint32_t> StandingMembers(const TJSONTape& tape, uint32_t box) {
    // For {"a":1,"b":2,"a":3} with the object at entry 0, picked grows to [1, 2] and the second
    // "a" turns it into [3, 2], so the indices need not ascend.
    const uint32_t count = tape.Entries[box].Box.Count;
    std::vector<uint32_t> picked;
    picked.reserve(count);
    // The keys borrow their characters from the tape's text or arena, which no longer change once
    // parsing has finished.
    std::unordered_map<std::string_view, size_t> at;
    at.reserve(count);
    uint32_t c = box + 1;
    for (uint32_t k = 0; k < count; ++k, c = tape.Next(c)) {
        // picked.size() is the slot this entry will take if its name is new; for a known name
        // emplace keeps the old slot, which is then overwritten.
        const auto [place, fresh] = at.emplace(tape.NameOf(tape.Entries[c]), picked.size());
        if (fresh)
            picked.push_back(c);
        else
            picked[place->second] = c;
    }
    return picked;
}

}  // namespace

// False for a view without a tape, so an absent member can be told from an explicit null.
bool TJSONView::IsNull() const { return FTape && FTape->Entries[FIndex].Kind == TJSONTapeEntry::tkNull; }

std::string_view TJSONView::Name() const {
    return FTape && FNamed ? FTape->NameOf(FTape->Entries[FIndex]) : std::string_view();
}

TFieldValue TJSONView::Value() const {
    TFieldValue v;
    if (!FTape) return v;
    const TJSONTapeEntry& e = FTape->Entries[FIndex];
    switch (e.Kind) {
        case TJSONTapeEntry::tkNull:
            v.SetNull();
            break;
        case TJSONTapeEntry::tkFalse:
        case TJSONTapeEntry::tkTrue:
            v.SetInt64(e.Kind == TJSONTapeEntry::tkTrue ? 1 : 0);
            break;
        case TJSONTapeEntry::tkInt:
            v.SetInt64(e.Int);
            break;
        case TJSONTapeEntry::tkDouble:
            v.SetDouble(e.Float);
            break;
        case TJSONTapeEntry::tkString: {
            // The value borrows these bytes and they are not zero-terminated: an unescaped string
            // is followed by its closing quote, so readers must go by Length.
            const std::string_view text = FTape->TextOf(e);
            v.StorageType = stPointerUTF8;
            v.Length = int32_t(text.size());
            v.PointerVal = reinterpret_cast<const Byte*>(text.data());
            break;
        }
        case TJSONTapeEntry::tkObject:
        case TJSONTapeEntry::tkArray:
            break;
    }
    return v;
}

// Must stay in step with the storage types Value sets, where true and false are the integers 1 and
// 0.
TStorageType TJSONView::StorageType() const {
    if (!FTape) return stUnknown;
    switch (FTape->Entries[FIndex].Kind) {
        case TJSONTapeEntry::tkNull:
            return stNull;
        case TJSONTapeEntry::tkFalse:
        case TJSONTapeEntry::tkTrue:
        case TJSONTapeEntry::tkInt:
            return stInt64;
        case TJSONTapeEntry::tkDouble:
            return stDouble;
        case TJSONTapeEntry::tkString:
            return stPointerUTF8;
        case TJSONTapeEntry::tkObject:
        case TJSONTapeEntry::tkArray:
            break;
    }
    return stUnknown;
}

std::string_view TJSONView::Text() const {
    if (!FTape || FTape->Entries[FIndex].Kind != TJSONTapeEntry::tkString) return {};
    return FTape->TextOf(FTape->Entries[FIndex]);
}

int32_t TJSONView::GetInteger() const { return ReadJSONInteger(JSONType(), Value(), Name()); }
int64_t TJSONView::GetInt64() const { return ReadJSONInt64(JSONType(), Value(), Name()); }
double TJSONView::GetFloat() const { return ReadJSONFloat(JSONType(), Value(), Name()); }

// Points at the value, not at its name: with base 1, the 5 in {"a":5} is at offset 5 and gives 6.
int32_t TJSONView::Position() const { return FTape ? FTape->Base + int32_t(FTape->Entries[FIndex].Start) : 0; }

TJSONViewMembers TJSONView::Members() const {
    TJSONViewMembers m;
    if (!FTape) return m;
    const TJSONTapeEntry& e = FTape->Entries[FIndex];
    if (!e.IsContainer()) return m;
    m.FTape = FTape;
    m.FFirst = FIndex + 1;
    m.FCount = e.Box.Count;
    m.FNamed = e.Kind == TJSONTapeEntry::tkObject;
    if (e.Flags & TJSONTapeEntry::tfRepeatedNames) {
        m.FPicked = StandingMembers(*FTape, FIndex);
        // The count must shrink to the picks, as Box.Count still includes the replaced duplicates.
        m.FCount = uint32_t(m.FPicked.size());
    }
    return m;
}

// With repeated names each call rebuilds the picks, so keep the result rather than calling this in
// a loop condition.
int32_t TJSONView::MemberCount() const {
    if (!FTape || !FTape->Entries[FIndex].IsContainer()) return 0;
    const TJSONTapeEntry& e = FTape->Entries[FIndex];
    if (e.Flags & TJSONTapeEntry::tfRepeatedNames) return int32_t(StandingMembers(*FTape, FIndex).size());
    return int32_t(e.Box.Count);
}

// A linear scan that hops over nested subtrees through Next; with repeated names it runs to the
// end so that the last value wins, as in Members.
TJSONView TJSONView::Member(std::string_view name) const {
    if (!FTape || FTape->Entries[FIndex].Kind != TJSONTapeEntry::tkObject) return {};
    const TJSONTapeEntry& box = FTape->Entries[FIndex];
    TJSONView found;
    uint32_t c = FIndex + 1;
    for (uint32_t k = 0; k < box.Box.Count; ++k, c = FTape->Next(c))
        if (FTape->NameOf(FTape->Entries[c]) == name) {
            found = TJSONView(FTape, c, true);
            // Only a repeated name has a later value to look for.
            if (!(box.Flags & TJSONTapeEntry::tfRepeatedNames)) break;
        }
    return found;
}

TJSONObject TJSONView::Node() const {
    TJSONObject node;
    if (FTape) node.LoadFromTape(FTape->shared_from_this(), FIndex, FNamed);
    return node;
}

TJSONViewMembers::iterator TJSONViewMembers::begin() const {
    iterator i;
    // In an empty container FFirst is not a member's index, so it must not be used.
    if (!FCount) return i;
    i.FTape = FTape;
    i.FLeft = FCount;
    i.FNamed = FNamed;
    if (!FPicked.empty()) {
        // The iterator points into FPicked, so this object must outlive it.
        i.FPick = FPicked.data();
        i.FIndex = FPicked[0];
    } else {
        i.FIndex = FFirst;
    }
    return i;
}

TJSONDocument::TJSONDocument(std::string_view text, bool copy, int32_t baseIndex) {
    if (text.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw EJSONError("JSON text of more than 2 GB is not read");
    const Byte* start = reinterpret_cast<const Byte*>(text.data());
    std::shared_ptr<const std::string> owned;
    if (copy && !text.empty()) {
        // Moving the shared pointer below leaves the string where it is, so start stays valid.
        // Without a copy the caller must keep the text alive, as unescaped strings point into it.
        owned = std::make_shared<const std::string>(text);
        start = reinterpret_cast<const Byte*>(owned->data());
    }
    FTape = ParseJSONTape(start, int32_t(text.size()), baseIndex, std::move(owned));
}

TJSONView TJSONDocument::Root() const {
    // Text that is empty or only white space leaves no entry 0 to view.
    if (!FTape || FTape->Entries.empty()) return {};
    return TJSONView(FTape.get(), 0, false);
}

}  // namespace tarvik
