/*
 * Holds JSON as a tree of nodes that can be parsed, searched, edited and written back. Parsing
 * first makes a tape of the whole text; an object or array node just notes its place on it, and
 * its children are built one level at a time when the member list is needed, or written straight
 * from the tape. Members keep document order, while MemberIndex lists their positions sorted by
 * name for binary search and is rebuilt when the two sizes differ. Text that is not copied points
 * into the parsed source, which must outlive the nodes. Changing a member list can invalidate
 * pointers to its nodes.
 */
#include "core/JSONObject.h"

#include "core/JSONTape.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tarvik {

namespace {

constexpr const char* kJSONObjectModule = "JSONObject";

// The view borrows the value's bytes and is good only while the value is unchanged.
std::string_view ValueText(const TFieldValue& v) {
    int32_t len;
    const Byte* p = v.GetData(len);
    return std::string_view(reinterpret_cast<const char*>(p), size_t(len));
}

// Sorting and searching MemberIndex both rely on this one byte order; another order in either
// place would make members unfindable.
int CompareKeys(std::string_view a, std::string_view b) {
    return CompareBytes(a.data(), b.data(), int32_t(a.size()), int32_t(b.size()));
}

}  // namespace

// Gives the text a name is sorted and found by. Numbers are written into buf, so the integer name
// 7 and the text name "7" are the same key; buf must have room for the digits and outlive the
// view. A text name is not copied, and other storage types give an empty key.
std::string_view JSONNameKey(const TFieldValue& name, char* buf) {
    switch (name.StorageType) {
        case stInt64:
            return std::string_view(buf, size_t(WriteInt64(buf, name.IntVal)));
        case stDouble:
            return std::string_view(buf, size_t(FloatToChars(buf, 7, '.', name.FloatVal)));
        default:
            return name.IsText() ? ValueText(name) : std::string_view();
    }
}

// --- copying --------------------------------------------------------------------------------

TJSONObject::TJSONObject(const TJSONObject& source)
    : JSONType(source.JSONType),
      Members(source.Members),
      MemberIndex(source.MemberIndex),
      Remaining(source.Remaining),
      BaseIndex(source.BaseIndex),
      StartPtr(source.StartPtr),
      EndPtr(source.EndPtr),
      SourceCopy(source.SourceCopy) {
    // Name and value get their own bytes here, and copying Members does the same for each child.
    // StartPtr and EndPtr still point into the original text, whose copy, if there is one, is
    // shared through SourceCopy.
    JSONValue.Assign(source.JSONValue, true);
    JSONName.Assign(source.JSONName, true);
}

TJSONObject& TJSONObject::operator=(const TJSONObject& source) {
    if (this != &source) {
        // The full copy is made before anything here is released, so a node from inside this
        // node's own tree can be assigned to it.
        TJSONObject copy(source);
        *this = std::move(copy);
    }
    return *this;
}

// Detaches the names and values of the whole tree from the parsed text. StartPtr and EndPtr are
// not changed.
void TJSONObject::MakeOwned() {
    JSONValue.MakeOwned();
    JSONName.MakeOwned();
    for (TJSONObject& m : Members) m.MakeOwned();
}

// --- creating and parsing -------------------------------------------------------------------

void TJSONObject::Init() { *this = TJSONObject(); }

void TJSONObject::Init(const void* startPtr, int32_t length, bool copy, int32_t baseIndex) {
    // Also drops the old name and source copy; InitValue alone clears just the kind, the value and
    // the members.
    Init();
    InitValue(startPtr, length, copy, baseIndex);
}

TJSONObject TJSONObject::Create(const void* startPtr, int32_t length, bool copy, int32_t baseIndex) {
    TJSONObject node;
    node.InitValue(startPtr, length, copy, baseIndex);
    return node;
}

TJSONObject TJSONObject::Create(std::string_view source, bool copy) {
    return Create(source.data(), int32_t(source.size()), copy, 0);
}

// Parses the text into this node and keeps its name. Without copy the node points into the
// caller's text, which must stay in place and unchanged while the node, or nodes built from it,
// are in use. Null or empty text leaves the node jtUnknown.
void TJSONObject::InitValue(const void* startPtr, int32_t length, bool copy, int32_t baseIndex) {
    JSONType = jtUnknown;
    JSONValue.Clear();
    Members.clear();
    MemberIndex.clear();
    const Byte* text = static_cast<const Byte*>(startPtr);
    if (copy && text && length > 0) {
        // The copy sits in a shared string on the heap, so its bytes keep their address when nodes
        // are moved or copied, even when the text is short enough for std::string to store it
        // inside itself.
        auto owned = std::make_shared<std::string>(reinterpret_cast<const char*>(text), size_t(length));
        text = reinterpret_cast<const Byte*>(owned->data());
        SourceCopy = std::move(owned);
    }
    StartPtr = EndPtr = text;
    Remaining = length > 0 ? length : 0;
    BaseIndex = baseIndex;
    if (!text || length <= 0) return;
    const std::shared_ptr<const TJSONTape> tape =
        ParseJSONTape(text, length, baseIndex, copy ? SourceCopy : std::shared_ptr<const std::string>());
    // White space only: the node stays unknown, its end at the start of the text.
    if (tape->Entries.empty()) return;
    LoadFromTape(tape, 0, false);
}

namespace {

// Text that had escapes is copied into the value. Other text is only pointed to, so the source
// must outlive the value unless MakeOwned is called.
void LoadTapeText(TFieldValue& value, std::string_view text, bool escaped) {
    if (escaped) {
        value.SetBytes(text.data(), int32_t(text.size()), true, true);
        return;
    }
    value.StorageType = stPointerUTF8;
    value.Length = int32_t(text.size());
    value.PointerVal = reinterpret_cast<const Byte*>(text.data());
}

}  // namespace

void TJSONObject::LoadFromTape(const std::shared_ptr<const TJSONTape>& tape, uint32_t index, bool named) {
    const TJSONTape& t = *tape;
    const TJSONTapeEntry& e = t.Entries[index];
    // The name, the text and the positions point into the document's text. A document parsed
    // from its own copy lends that copy to every node built from it: a node may be taken out
    // of the document and outlive it.
    if (t.SourceCopy) SourceCopy = t.SourceCopy;
    if (named) LoadTapeText(JSONName, t.NameOf(e), (e.Flags & TJSONTapeEntry::tfNameEscaped) != 0);
    switch (e.Kind) {
        case TJSONTapeEntry::tkNull:
            JSONType = jtKeyword;
            JSONValue.SetNull();
            break;
        case TJSONTapeEntry::tkFalse:
        case TJSONTapeEntry::tkTrue:
            // Booleans are keywords holding 1 or 0 and null is a keyword with null storage, so
            // StorageType has to be looked at before IntVal.
            JSONType = jtKeyword;
            JSONValue.SetInt64(e.Kind == TJSONTapeEntry::tkTrue ? 1 : 0);
            break;
        case TJSONTapeEntry::tkInt:
            JSONType = jtNumber;
            JSONValue.StorageType = stInt64;
            JSONValue.Length = 0;
            JSONValue.IntVal = e.Int;
            break;
        case TJSONTapeEntry::tkDouble:
            JSONType = jtNumber;
            JSONValue.StorageType = stDouble;
            JSONValue.Length = 0;
            JSONValue.FloatVal = e.Float;
            break;
        case TJSONTapeEntry::tkString:
            JSONType = jtString;
            LoadTapeText(JSONValue, t.TextOf(e), (e.Flags & TJSONTapeEntry::tfValueEscaped) != 0);
            break;
        case TJSONTapeEntry::tkObject:
        case TJSONTapeEntry::tkArray:
            JSONType = e.Kind == TJSONTapeEntry::tkObject ? jtObject : jtArray;
            // Stores just the tape and the entry's index; no child node is made yet.
            Members.Defer(tape, index);
            break;
    }
    StartPtr = t.Text + e.Start;
    EndPtr = t.Text + e.End;
    // For an entry with Start 4 and End 6 in a text of Length 7 based at 100, Remaining is 1 and
    // BaseIndex is 104.
    Remaining = t.Length - int32_t(e.End);
    BaseIndex = t.Base + int32_t(e.Start);
}

// --- the member list ------------------------------------------------------------------------

TJSONMembers::TJSONMembers(const TJSONMembers& source) {
    // A deferred list keeps its tape index in FSize, which would be taken for a count below, so
    // the source is built first.
    source.Build();
    if (source.FSize == 0) return;
    Own(source.FSize);
    try {
        // FSize rises after each finished node, so if a copy throws, Release destroys just the
        // finished ones. The explicit call is needed because the destructor does not run when a
        // constructor throws.
        for (; FSize < source.FSize; ++FSize) new (FData + FSize) TJSONObject(source.FData[FSize]);
    } catch (...) {
        Release();
        throw;
    }
}

TJSONMembers& TJSONMembers::operator=(const TJSONMembers& source) {
    if (this != &source) {
        TJSONMembers copy(source);
        *this = std::move(copy);
    }
    return *this;
}

// Works for a deferred list too: the tape moves along with the index in FSize. The source ends up
// empty and no longer deferred.
TJSONMembers::TJSONMembers(TJSONMembers&& source) noexcept
    : FData(source.FData), FSize(source.FSize), FCapacity(source.FCapacity), FTape(std::move(source.FTape)) {
    source.FData = nullptr;
    source.FSize = source.FCapacity = 0;
}

TJSONMembers& TJSONMembers::operator=(TJSONMembers&& source) noexcept {
    if (this != &source) {
        // Taken first: the source may live among the members released here.
        TJSONMembers taken(std::move(source));
        Release();
        FData = taken.FData;
        FSize = taken.FSize;
        FCapacity = taken.FCapacity;
        FTape = std::move(taken.FTape);
        // Without this the destructor of taken would destroy the nodes now held here.
        taken.FData = nullptr;
        taken.FSize = taken.FCapacity = 0;
    }
    return *this;
}

TJSONMembers::~TJSONMembers() { Release(); }

// Copes with three states. Nodes in the list's own block are destroyed and the block freed; nodes
// in the tape's pool, marked by FCapacity 0, are destroyed only; a deferred list has no FData, so
// its FSize, a tape index, is not used as a count.
void TJSONMembers::Release() noexcept {
    if (FData) {
        for (uint32_t i = FSize; i > 0; --i) FData[i - 1].~TJSONObject();
        if (FCapacity) ::operator delete(FData);
    }
    FData = nullptr;
    FSize = FCapacity = 0;
    // Last: the members may have lived in this tape's pool.
    FTape.reset();
}

// Makes sure the nodes sit in a heap block of the list's own with the given room. Pool nodes have
// FCapacity 0 and so are moved even when no growth is needed. A move changes their addresses, so
// pointers into the old block go stale.
void TJSONMembers::Own(size_t capacity) {
    Build();
    if (FCapacity && capacity <= FCapacity) return;
    if (capacity > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    capacity = std::max(capacity, size_t(FSize));
    auto* items = static_cast<TJSONObject*>(::operator new(capacity * sizeof(TJSONObject)));
    for (uint32_t i = 0; i < FSize; ++i) {
        new (items + i) TJSONObject(std::move(FData[i]));
        FData[i].~TJSONObject();
    }
    if (FCapacity) ::operator delete(FData);
    FData = items;
    FCapacity = uint32_t(capacity);
    // The nodes have left the pool by now. Dropping the tape any earlier could free the memory
    // they are moved from.
    FTape.reset();
}

// Marks the list as unbuilt: FTape is set, FData is null and FSize holds the index of the
// container's entry. The tape is taken by value, so it survives Release even if this list held the
// last other reference.
void TJSONMembers::Defer(std::shared_ptr<const TJSONTape> tape, uint32_t index) {
    Release();
    FTape = std::move(tape);
    FSize = index;
}

// Turns a deferred list into nodes, one level deep: child containers are deferred in their turn.
// It is const because reading a list can trigger it. With inPool the nodes come from the tape's
// pool and the list keeps the tape alive; otherwise they get a heap block of their own.
void TJSONMembers::BuildFromTape(bool inPool) const {
    // Built aside, so that running out of memory leaves the members as they were.
    const std::shared_ptr<const TJSONTape> tapeHolder = FTape;
    const TJSONTape& tape = *tapeHolder;
    const uint32_t index = FSize;
    const TJSONTapeEntry& box = tape.Entries[index];
    const uint32_t count = box.Box.Count;
    const bool named = box.Kind == TJSONTapeEntry::tkObject;
    TJSONObject holder;
    holder.JSONType = named ? TJSONObject::jtObject : TJSONObject::jtArray;
    TJSONMembers& items = holder.Members;
    if (count) {
        if (inPool) {
            items.FData = static_cast<TJSONObject*>(tape.Nodes.Allocate(size_t(count) * sizeof(TJSONObject)));
            // FCapacity stays 0, which tells Release and Own that this memory is not the list's to
            // free.
            items.FTape = tapeHolder;
        } else {
            items.Own(count);
        }
        uint32_t c = index + 1;
        // Next steps over an entry with everything nested in it, so c goes from child to child: in
        // [1,[2,3],4] from the 1 to the inner array and then to the 4.
        for (uint32_t k = 0; k < count; ++k, c = tape.Next(c)) {
            TJSONObject* node = new (items.FData + items.FSize) TJSONObject();
            // Counted before it is loaded, so the node is destroyed if LoadFromTape throws.
            ++items.FSize;
            node->LoadFromTape(tapeHolder, c, named);
        }
        // The name index settles a repeated name (first position, last value).
        if (box.Flags & TJSONTapeEntry::tfRepeatedNames) holder.RebuildIndex();
    }
    TJSONMembers& self = const_cast<TJSONMembers&>(*this);
    // The list stops being deferred before it takes over the new nodes; tapeHolder keeps the tape
    // alive meanwhile.
    self.FTape.reset();
    self.FData = nullptr;
    self.FSize = 0;
    self = std::move(items);
}

void TJSONMembers::clear() { Release(); }

void TJSONMembers::reserve(size_t n) {
    Build();
    if (n > FSize) Own(n);
}

void TJSONMembers::resize(size_t n) {
    Build();
    if (n > FSize) {
        Own(n);
        // FSize rises with each node, so the count stays right if a later constructor throws.
        for (; FSize < n; ++FSize) new (FData + FSize) TJSONObject();
    } else {
        while (FSize > n) FData[--FSize].~TJSONObject();
    }
}

void TJSONMembers::push_back(TJSONObject&& node) {
    Build();
    // FCapacity 0 means no block of the list's own, even when pool nodes are present, and is
    // handled like a full block. An empty list grows to room for 4, then 8, then 16.
    if (FCapacity == FSize || !FCapacity) {
        // The node may be one of the members: moved aside before they move.
        TJSONObject held(std::move(node));
        Own(std::max<size_t>(4, size_t(FSize) * 2));
        new (FData + FSize) TJSONObject(std::move(held));
    } else {
        new (FData + FSize) TJSONObject(std::move(node));
    }
    ++FSize;
}

// The new node is jtUnknown, and the reference is good until the list next grows or shifts.
TJSONObject& TJSONMembers::emplace_back() {
    Build();
    if (FCapacity == FSize || !FCapacity) Own(std::max<size_t>(4, size_t(FSize) * 2));
    TJSONObject* node = new (FData + FSize) TJSONObject();
    ++FSize;
    return *node;
}

// Moves the later nodes down by one, destroys the emptied last one and returns the place where the
// next node now stands. The pointer must come from the list as already built, since the index is
// worked out from FData.
TJSONObject* TJSONMembers::erase(const TJSONObject* at) {
    Build();
    const size_t i = size_t(at - FData);
    std::move(FData + i + 1, FData + FSize, FData + i);
    FData[--FSize].~TJSONObject();
    return FData + i;
}

// Without copy the node points into json's own text, so json must not change or go away while the
// node is in use.
void TJSONObject::InitFrom(const TJSON& json, bool copy) {
    const std::string_view text = json.View();
    Init(text.data(), int32_t(text.size()), copy, 0);
}

// JSONName is left alone, so a member emptied this way is still found under its name in its
// parent.
void TJSONObject::Clear() {
    JSONType = jtUnknown;
    JSONValue.Clear();
    Members.clear();
    MemberIndex.clear();
    StartPtr = EndPtr = nullptr;
    Remaining = BaseIndex = 0;
}

void TJSONObject::Assign(const TJSONObject& source, bool copy) {
    if (&source == this) return;
    // The source may live inside this node's tree: work from a copy then.
    TJSONObject holder;
    const TJSONObject* src = &source;
    // Members not yet built cannot hold the source.
    if (!Members.Deferred())
        for (const TJSONObject& m : Members)
            if (&m == &source) {
                holder = source;
                src = &holder;
                break;
            }
    JSONType = src->JSONType;
    // The name comes along too, so a caller that wants another one sets it afterwards. The source
    // positions are not taken over.
    JSONName.Assign(src->JSONName, copy);
    JSONValue.Clear();
    Members.clear();
    MemberIndex.clear();
    if (JSONType == jtObject) {
        Members.reserve(src->Members.size());
        // InsertMember keeps MemberIndex in step with each new member, so no rebuild is needed
        // afterwards.
        for (const TJSONObject& m : src->Members) InsertMember(m, true, copy);
    } else if (JSONType == jtArray) {
        Members.reserve(src->Members.size());
        for (const TJSONObject& m : src->Members) AddItem(m, copy);
    } else {
        JSONValue.Assign(src->JSONValue, copy);
    }
}

// --- inspecting -----------------------------------------------------------------------------

void TJSONObject::SetNull() {
    JSONType = jtKeyword;
    JSONValue.SetNull();
    Members.clear();
    MemberIndex.clear();
}

// An empty string counts as blank even with null storage, which is how AddMember keeps one when
// nullIfBlank is off. The number 0 and false are not blank.
bool TJSONObject::IsNullOrBlank() const {
    if (IsNull()) return true;
    if (JSONType != jtString) return false;
    const TStorageType t = JSONValue.StorageType;
    return t == stNull || t == stUnknown || (JSONValue.IsText() && JSONValue.Length == 0);
}

// Order matters: {"a":1,"b":2} and {"b":2,"a":1} are not the same. Names are compared as keys, so
// an integer name equals its digits as text, and two buffers are needed because both views are in
// use at once.
bool TJSONObject::IsSameAs(const TJSONObject& right) const {
    if (JSONType != right.JSONType) return false;
    if (JSONType != jtObject && JSONType != jtArray) return JSONValue.Equals(right.JSONValue, true);
    if (Members.size() != right.Members.size()) return false;
    char a[40], b[40];
    for (size_t i = 0; i < Members.size(); ++i) {
        if (JSONType == jtObject && JSONNameKey(Members[i].JSONName, a) != JSONNameKey(right.Members[i].JSONName, b))
            return false;
        if (!Members[i].IsSameAs(right.Members[i])) return false;
    }
    return true;
}

// Booleans are stored as integers and therefore come out as jtNumber; callers that mean a boolean
// set jtKeyword afterwards.
TJSONObject::TJSONType TJSONObject::JSONTypeFromStorageType(TStorageType storageType) {
    switch (storageType) {
        case stUnknown:
            return jtUnknown;
        case stNull:
            return jtKeyword;
        case stInt64:
        case stDouble:
            return jtNumber;
        case stPointerUTF8:
        case stBytesUTF8:
        case st8BytesUTF8:
        case stPooledUTF8:
            return jtString;
        case stBLOBStub:
        case stPointer:
        case stBytes:
        case st8Bytes:
        case stPooled:
            return jtBinary;
    }
    throw Exception(Format("Unknown storage type %d", int(storageType)));
}

// --- finding members ------------------------------------------------------------------------

void TJSONObject::RebuildIndex() {
    // MemberIndex[i] is the position in Members of the i-th name in key order: the names "b", "c",
    // "a" give 2, 0, 1. The members themselves are not sorted.
    const int32_t n = MemberCount();
    MemberIndex.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) MemberIndex[size_t(i)] = i;
    if (n < 2) return;
    std::vector<char> keyBuf;  // only integer names need room for their digits
    auto key = [this](int32_t i, char* buf) { return JSONNameKey(Members[size_t(i)].JSONName, buf); };
    auto less = [&](int32_t a, int32_t b) {
        char ba[40], bb[40];
        return CompareKeys(key(a, ba), key(b, bb)) < 0;
    };
    // Short lists use insertion sort and longer ones stable_sort. Both must be stable: equal names
    // have to stay in document order, because the pass below takes the first entry of a run as the
    // place to keep and the last one as the value to keep.
    if (n <= 16) {
        for (int32_t i = 1; i < n; ++i) {
            const int32_t v = MemberIndex[size_t(i)];
            int32_t j = i - 1;
            while (j >= 0 && less(v, MemberIndex[size_t(j)])) {
                MemberIndex[size_t(j + 1)] = MemberIndex[size_t(j)];
                --j;
            }
            MemberIndex[size_t(j + 1)] = v;
        }
    } else {
        std::stable_sort(MemberIndex.begin(), MemberIndex.end(), less);
    }
    // A name met twice: the first position keeps the last value.
    bool dropped = false;
    std::vector<bool> drop;
    for (int32_t i = 0; i + 1 < n;) {
        int32_t j = i + 1;
        char ba[40], bb[40];
        while (j < n && CompareKeys(key(MemberIndex[size_t(i)], ba), key(MemberIndex[size_t(j)], bb)) == 0) ++j;
        if (j - i > 1) {
            if (!dropped) drop.assign(size_t(n), false);
            dropped = true;
            const int32_t first = MemberIndex[size_t(i)];
            const int32_t last = MemberIndex[size_t(j - 1)];
            // For {"a":1,"b":2,"a":3} the sorted positions are 0, 2, 1 and the run of "a" has
            // first 0 and last 2. Member 0 takes over the value 3, position 2 is dropped, and
            // {"a":3,"b":2} is left. The name is set aside because moving the whole node would
            // overwrite it.
            TFieldValue name = std::move(Members[size_t(first)].JSONName);
            Members[size_t(first)] = std::move(Members[size_t(last)]);
            Members[size_t(first)].JSONName = std::move(name);
            for (int32_t k = i + 1; k < j; ++k) drop[size_t(MemberIndex[size_t(k)])] = true;
        }
        i = j;
    }
    if (!dropped) return;
    size_t w = 0;
    for (size_t r = 0; r < Members.size(); ++r)
        if (!drop[r]) {
            if (w != r) Members[w] = std::move(Members[r]);
            ++w;
        }
    Members.resize(w);
    // Dropping members shifted the positions, so the index is made afresh. No name repeats now, so
    // this second pass goes no further.
    RebuildIndex();
}

// On success slot is the place in MemberIndex, not in Members. Otherwise it is where the key would
// have to be inserted: for "d" among "a", "c", "e" the search ends with slot 2.
bool TJSONObject::FindKeyIndex(std::string_view key, int32_t& slot) const {
    // Equal sizes are taken to mean a current index. Code that replaces Members must clear
    // MemberIndex or update it entry by entry, or the search would compare the wrong names.
    if (MemberIndex.size() != Members.size()) const_cast<TJSONObject*>(this)->RebuildIndex();
    int32_t lo = 0, hi = int32_t(MemberIndex.size()) - 1;
    char buf[40];
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int c = CompareKeys(JSONNameKey(Members[size_t(MemberIndex[size_t(mid)])].JSONName, buf), key);
        if (c == 0) {
            slot = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    slot = lo;
    return false;
}

PJSONObject TJSONObject::FindByKey(std::string_view key, bool add, const TFieldValue* name) {
    if (JSONType != jtObject) {
        // Adding turns a node without a value into an object. A node of another kind gives null,
        // even with add set.
        if (!add || JSONType != jtUnknown) {
            TARVIK_ASSERT(Members.empty() || JSONType == jtArray || name == nullptr, kJSONObjectModule, nullptr);
            return nullptr;
        }
        JSONType = jtObject;
        Members.clear();
        MemberIndex.clear();
    }
    int32_t slot;
    if (FindKeyIndex(key, slot)) return &Members[size_t(MemberIndex[size_t(slot)])];
    if (!add) return nullptr;
    // A given name is copied with its storage type, so an integer name stays an integer; without
    // one the bytes of the key are copied as text.
    TJSONObject member;
    if (name)
        member.JSONName.Assign(*name, true);
    else
        member.JSONName.SetBytes(key.data(), int32_t(key.size()), true, true);
    Members.push_back(std::move(member));
    // The member goes last in Members, but its position is inserted at slot, so the index stays
    // sorted and needs no rebuild.
    MemberIndex.insert(MemberIndex.begin() + slot, MemberCount() - 1);
    return &Members.back();
}

PJSONObject TJSONObject::FindMember(std::string_view name, bool add) { return FindByKey(name, add, nullptr); }

PJSONObject TJSONObject::FindMember(std::u16string_view name, bool add) {
    const std::string utf8 = Utf16ToUtf8(name);
    return FindByKey(utf8, add, nullptr);
}

PJSONObject TJSONObject::FindMember(int32_t name, bool add) {
    TFieldValue v;
    v.SetInt64(name);
    return FindMember(v, add);
}

PJSONObject TJSONObject::FindMember(const TFieldValue& name, bool add) {
    char buf[40];
    const std::string_view key = JSONNameKey(name, buf);
    // A text name goes by its bytes alone. A numeric one is passed along so that a new member
    // keeps it as a number.
    if (name.IsText()) return FindByKey(key, add, nullptr);
    return FindByKey(key, add, &name);
}

bool TJSONObject::FindMember(std::string_view name, PJSONObject& member) {
    member = FindMember(name, false);
    return member != nullptr;
}

bool TJSONObject::FindMember(const TFieldValue& name, PJSONObject& member) {
    member = FindMember(name, false);
    return member != nullptr;
}

// Gives the position in Members, or -1 when the name is missing or the node is not an object.
bool TJSONObject::FindMemberIndex(std::string_view name, int32_t& index) const {
    index = -1;
    int32_t slot;
    if (JSONType != jtObject || !FindKeyIndex(name, slot)) return false;
    index = MemberIndex[size_t(slot)];
    return true;
}

bool TJSONObject::FindMemberIndex(const TFieldValue& name, int32_t& index) const {
    char buf[40];
    return FindMemberIndex(JSONNameKey(name, buf), index);
}

bool TJSONObject::HasMember(std::string_view name) const {
    int32_t i;
    return FindMemberIndex(name, i);
}
// The temporary UTF-8 string lives to the end of the full expression, so the view stays valid
// during the lookup.
bool TJSONObject::HasMember(std::u16string_view name) const { return HasMember(std::string_view(Utf16ToUtf8(name))); }
bool TJSONObject::HasMember(int32_t name) const {
    // The longest 32-bit integer, -2147483648, takes 11 characters.
    char buf[12];
    return HasMember(std::string_view(buf, size_t(WriteInt(buf, name))));
}
bool TJSONObject::HasMember(std::string_view name, PJSONObject& member) { return FindMember(name, member); }
bool TJSONObject::HasMember(std::u16string_view name, PJSONObject& member) {
    member = FindMember(name, false);
    return member != nullptr;
}
bool TJSONObject::HasMember(int32_t name, PJSONObject& member) {
    member = FindMember(name, false);
    return member != nullptr;
}
bool TJSONObject::HasMember(const TFieldValue& name, PJSONObject& member) { return FindMember(name, member); }

// --- typed getters ----------------------------------------------------------------------------

PJSONObject TJSONObject::GetMember(std::string_view name) {
    // Throws for a missing name, so the getters built on it need no null test.
    PJSONObject m = FindMember(name, false);
    if (!m) throw Exception(Format("JSON member %s not found", name));
    return m;
}

// The pointer reaches into the tree and goes stale when the member is replaced or moved.
const TFieldValue* TJSONObject::GetValue(std::string_view name) { return &GetMember(name)->JSONValue; }

std::string TJSONObject::GetString(std::string_view name) {
    PJSONObject m = GetMember(name);
    // A number is returned as its text; null, booleans, objects and arrays are refused.
    if (m->JSONType != jtString && m->JSONType != jtNumber)
        throw Exception(Format("JSON member %s is not a string/number", name));
    return m->JSONValue.GetUTF8Text();
}

std::string TJSONObject::GetString(std::string_view name, std::string_view def) {
    PJSONObject m = FindMember(name, false);
    if (!m || (m->JSONType != jtString && m->JSONType != jtNumber)) return std::string(def);
    return m->JSONValue.GetUTF8Text();
}

namespace {

// Wrong kind and out of range are kept apart because the getters with a default use it for the
// first but throw for the second.
enum class TIntRead { Ok, NotNumber, OutOfRange };

// A number (doubles rounded to the nearest integer) or a string holding an integer.
TIntRead MemberInt64(TJSONObject::TJSONType type, const TFieldValue& value, int64_t& v) {
    if (type == TJSONObject::jtNumber) return value.TryGetInt64(v) ? TIntRead::Ok : TIntRead::OutOfRange;
    if (type != TJSONObject::jtString) return TIntRead::NotNumber;
    if (value.TryGetInt64(v)) return TIntRead::Ok;
    // Integer text beyond the 64-bit range is a range error, not a kind error.
    double d;
    // The text 99999999999999999999 reads as a whole, finite double, so it is out of range. Text
    // such as 1.5 that fails the integer read has a fraction, so it is not an integer at all.
    return value.TryGetDouble(d) && std::isfinite(d) && d == std::trunc(d) ? TIntRead::OutOfRange : TIntRead::NotNumber;
}

// Being noreturn lets the readers below end in this call without returning a value.
[[noreturn]] void RaiseNotNumber(std::string_view name) {
    throw Exception(Format("JSON member %s is not a number", name));
}
[[noreturn]] void RaiseRange(std::string_view name, int bits) {
    throw Exception(Format("JSON member %s is out of the %d-bit integer range", name, bits));
}

}  // namespace

int64_t ReadJSONInt64(TJSONObject::TJSONType type, const TFieldValue& value, std::string_view name) {
    int64_t v = 0;
    switch (MemberInt64(type, value, v)) {
        case TIntRead::Ok:
            return v;
        case TIntRead::OutOfRange:
            RaiseRange(name, 64);
        default:
            RaiseNotNumber(name);
    }
}

int32_t ReadJSONInteger(TJSONObject::TJSONType type, const TFieldValue& value, std::string_view name) {
    const int64_t v = ReadJSONInt64(type, value, name);
    // Read as 64 bits first, so 3000000000 is reported as outside the 32-bit range instead of
    // being cut to fit.
    if (v < INT32_MIN || v > INT32_MAX) RaiseRange(name, 32);
    return int32_t(v);
}

double ReadJSONFloat(TJSONObject::TJSONType type, const TFieldValue& value, std::string_view name) {
    double v;
    if ((type != TJSONObject::jtNumber && type != TJSONObject::jtString) || !value.TryGetDouble(v)) RaiseNotNumber(name);
    return v;
}

int64_t TJSONObject::GetInt64(std::string_view name) {
    const TJSONObject& m = *GetMember(name);
    return ReadJSONInt64(m.JSONType, m.JSONValue, name);
}

int64_t TJSONObject::GetInt64(std::string_view name, int64_t def) {
    PJSONObject m = FindMember(name, false);
    int64_t v = 0;
    if (!m) return def;
    switch (MemberInt64(m->JSONType, m->JSONValue, v)) {
        case TIntRead::Ok:
            return v;
        // The default stands in for a missing member or a wrong kind. An integer that does not fit
        // is still an error, so it cannot pass unnoticed as the default.
        case TIntRead::OutOfRange:
            RaiseRange(name, 64);
        default:
            return def;
    }
}

int32_t TJSONObject::GetInteger(std::string_view name) {
    const TJSONObject& m = *GetMember(name);
    return ReadJSONInteger(m.JSONType, m.JSONValue, name);
}

int32_t TJSONObject::GetInteger(std::string_view name, int32_t def) {
    // A 32-bit default goes through the 64-bit getter and back unchanged, so the range check can
    // fail only for a stored value.
    const int64_t v = GetInt64(name, int64_t(def));
    if (v < INT32_MIN || v > INT32_MAX) RaiseRange(name, 32);
    return int32_t(v);
}

double TJSONObject::GetFloat(std::string_view name) {
    const TJSONObject& m = *GetMember(name);
    return ReadJSONFloat(m.JSONType, m.JSONValue, name);
}

double TJSONObject::GetFloat(std::string_view name, double def) {
    PJSONObject m = FindMember(name, false);
    double v;
    if (!m || (m->JSONType != jtNumber && m->JSONType != jtString) || !m->JSONValue.TryGetDouble(v)) return def;
    return v;
}

bool TJSONObject::GetBoolean(std::string_view name) {
    PJSONObject m = GetMember(name);
    if (m->JSONType != jtKeyword && m->JSONType != jtNumber)
        throw Exception(Format("JSON member %s is not a boolean", name));
    // Only 1 counts as true; the number 2 reads as false without an error.
    return m->JSONValue.GetInt64() == 1;
}

bool TJSONObject::GetBoolean(std::string_view name, bool def) {
    PJSONObject m = FindMember(name, false);
    if (!m || (m->JSONType != jtKeyword && m->JSONType != jtNumber)) return def;
    return m->JSONValue.GetInt64() == 1;
}

void TJSONObject::GetStrings(std::string_view name, TStrings& strings) {
    // Cleared first, so a missing member gives an empty list instead of leaving the old lines. A
    // scalar member has no children and gives an empty list too.
    strings.Clear();
    PJSONObject m = FindMember(name, false);
    if (!m) return;
    for (const TJSONObject& item : m->Members) strings.Add(item.JSONValue.GetText());
}

std::string TJSONObject::GetJSON(std::string_view name) { return GetMember(name)->GetJSON(TJSONOptions(0)); }

std::string TJSONObject::GetJSON(std::string_view name, std::string_view def) {
    PJSONObject m = FindMember(name, false);
    return m ? m->GetJSON(TJSONOptions(0)) : std::string(def);
}

// --- setting and adding members -------------------------------------------------------------

namespace {

// Drops the children of a node that was an object or array. JSONValue is left for the caller to
// set.
void MakeScalar(TJSONObject& m, TJSONObject::TJSONType type) {
    m.JSONType = type;
    m.Members.clear();
    m.MemberIndex.clear();
}

}  // namespace

// Adds the member or, when the name exists, replaces its value and kind in place, so it keeps its
// position. The result is null-checked because FindMember refuses nodes that are neither objects
// nor still without a value.
PJSONObject TJSONObject::AddMember(const TFieldValue& name, const TFieldValue& value, bool copy) {
    PJSONObject m = FindMember(name, true);
    TARVIK_ASSERT(m, kJSONObjectModule, "Members may be added only to objects");
    MakeScalar(*m, JSONTypeFromStorageType(value.StorageType));
    m->JSONValue.Assign(value, copy);
    return m;
}

PJSONObject TJSONObject::AddMember(std::string_view name, const TFieldValue& value, bool copy) {
    TFieldValue n;
    // The name is only pointed to here, as a new member takes its own copy in FindByKey.
    n.SetBytes(name.data(), int32_t(name.size()), false, true);
    return AddMember(n, value, copy);
}

PJSONObject TJSONObject::AddMember(int32_t name, const TFieldValue& value, bool copy) {
    TFieldValue n;
    n.SetInt64(name);
    return AddMember(n, value, copy);
}

PJSONObject TJSONObject::AddMember(std::string_view name, int32_t value, bool nullIfZero) {
    return AddMember(name, int64_t(value), nullIfZero);
}

PJSONObject TJSONObject::AddMember(std::string_view name, int64_t value, bool nullIfZero) {
    TFieldValue v;
    if (nullIfZero && value == 0)
        v.SetNull();
    else
        v.SetInt64(value);
    return AddMember(name, v, false);
}

PJSONObject TJSONObject::AddMember(std::string_view name, double value, bool nullIfZero) {
    TFieldValue v;
    // Values within 1e-12 of zero count as zero, so 1e-13 becomes null when nullIfZero is set.
    if (nullIfZero && std::fabs(value) <= 1e-12)
        v.SetNull();
    else
        v.SetDouble(value);
    return AddMember(name, v, false);
}

PJSONObject TJSONObject::AddMember(std::string_view name, std::string_view value, bool nullIfBlank) {
    TFieldValue v;
    if (value.empty()) {
        v.SetNull();
        PJSONObject m = AddMember(name, v, false);
        // The storage stays null but the kind says string, so IsNullOrBlank reports it as blank
        // while GetString accepts it.
        if (!nullIfBlank) m->JSONType = jtString;
        return m;
    }
    // Points at the caller's text; the call below copies it into the member, so the bytes are
    // copied once.
    v.SetBytes(value.data(), int32_t(value.size()), false, true);
    return AddMember(name, v, true);
}

PJSONObject TJSONObject::AddMember(std::string_view name, bool value, bool nullIfFalse) {
    TFieldValue v;
    if (nullIfFalse && !value)
        v.SetNull();
    else
        v.SetInt64(value ? 1 : 0);
    PJSONObject m = AddMember(name, v, false);
    // The storage type alone would make this a number, since the value is held as 1 or 0.
    m->JSONType = jtKeyword;
    return m;
}

PJSONObject TJSONObject::AddMember(std::string_view name, TJSONNull) {
    TFieldValue v;
    v.SetNull();
    return AddMember(name, v, false);
}

PJSONObject TJSONObject::AddMember(std::string_view name, const TJSONObject& member, bool copy) {
    if (member.JSONType != jtObject && member.JSONType != jtArray) {
        PJSONObject m = AddMember(name, member.JSONValue, copy);
        // Keeps the kind of the source, as a boolean would otherwise turn into a number.
        m->JSONType = member.JSONType;
        return m;
    }
    // An object or array is inserted under the new name through a renamed copy. Unlike a scalar,
    // it is merged into a member that already has this name instead of replacing it. The copy is
    // local, so the insertion must take its own bytes.
    TJSONObject named(member);
    named.JSONName.SetBytes(name.data(), int32_t(name.size()), true, true);
    return InsertMember(named, true, true);
}

PJSONObject TJSONObject::AddMember(const TJSONObject& member, bool copy) { return InsertMember(member, true, copy); }

PJSONObject TJSONObject::AppendMember(const TJSONObject& source, bool copy) {
    char buf[40];
    // Passing the name itself, and not just its key, keeps an integer name an integer. If the name
    // already exists, that member is overwritten.
    PJSONObject m = FindByKey(JSONNameKey(source.JSONName, buf), true, &source.JSONName);
    TARVIK_ASSERT(m, kJSONObjectModule, "Members may be added only to objects");
    m->Assign(source, copy);
    return m;
}

namespace {

// Tells whether x is a direct member of the list. A deferred list has no nodes yet, so it cannot
// hold x, and testing for that first avoids building it.
bool InVector(const TJSONMembers& v, const TJSONObject& x) {
    if (v.Deferred()) return false;
    return !v.empty() && &x >= v.data() && &x < v.data() + v.size();
}

}  // namespace

PJSONObject TJSONObject::InsertMember(const TJSONObject& newMember, bool forwardMerge, bool copy) {
    // Appending may move the members, and the reference would then point at freed memory. The held
    // copy is local, so its text has to be copied in turn, whatever the caller asked for.
    if (InVector(Members, newMember)) {
        const TJSONObject held(newMember);
        return InsertMember(held, forwardMerge, true);
    }
    PJSONObject existing = FindMember(newMember.JSONName, false);
    if (existing) {
        existing->Merge(newMember, forwardMerge, copy, -1);
        return existing;
    }
    return AppendMember(newMember, copy);
}

// Inserts like InsertMember but tells whether anything changed, which Merge needs; an append
// counts as a change.
bool TJSONObject::InsertMember2(const TJSONObject& newMember, bool forwardMerge, bool copy) {
    if (InVector(Members, newMember)) {
        const TJSONObject held(newMember);
        return InsertMember2(held, forwardMerge, true);
    }
    PJSONObject existing = FindMember(newMember.JSONName, false);
    if (existing) return existing->Merge(newMember, forwardMerge, copy, -1);
    AppendMember(newMember, copy);
    return true;
}

PJSONObject TJSONObject::AddMemberArray(std::string_view name) {
    PJSONObject m = FindMember(name, true);
    TARVIK_ASSERT(m, kJSONObjectModule, "Members may be added only to objects");
    // A new member has no kind yet and becomes an array, and an existing array is returned with
    // its items. A member of another kind, null included, throws.
    if (m->JSONType == jtUnknown)
        m->JSONType = jtArray;
    else if (m->JSONType != jtArray)
        throw EJSONError("JSON object is not an array");
    return m;
}

void TJSONObject::RequireObjectForDelete() const {
    // A scalar or a node without a value passes as long as it has no members; the lookup then
    // finds nothing to delete.
    TARVIK_ASSERT(JSONType == jtObject || Members.empty(), kJSONObjectModule, "Members can be deleted only from objects");
}

bool TJSONObject::DeleteMember(std::string_view name) {
    RequireObjectForDelete();
    int32_t index;
    if (!FindMemberIndex(name, index)) return false;
    DeleteMemberIndex(index);
    return true;
}

bool TJSONObject::DeleteMember(const TFieldValue& name) {
    char buf[40];
    return DeleteMember(JSONNameKey(name, buf));
}

void TJSONObject::DeleteMemberIndex(int32_t index) {
    RequireObjectForDelete();
    // An index out of range is ignored here, whereas DeleteItemIndex throws for one.
    if (index < 0 || index >= MemberCount()) return;
    Members.erase(Members.begin() + index);
    size_t w = 0;
    // Takes the deleted position out of the sorted index and lowers the ones above it, which keeps
    // the order without a rebuild: deleting member 0 turns 2, 0, 1 into 1, 0.
    for (size_t r = 0; r < MemberIndex.size(); ++r) {
        const int32_t i = MemberIndex[r];
        if (i == index) continue;
        MemberIndex[w++] = i > index ? i - 1 : i;
    }
    MemberIndex.resize(w);
}

// --- arrays -----------------------------------------------------------------------------------

void TJSONObject::RequireArray() const {
    if (JSONType != jtArray) throw EJSONError("JSON object is not an array");
}

PJSONObject TJSONObject::AddItem() {
    // The first item turns a node without a value into an array. The item itself stays jtUnknown
    // until it is filled, and writing leaves such items out.
    if (JSONType == jtUnknown) {
        JSONType = jtArray;
        Members.clear();
    }
    RequireArray();
    Members.emplace_back();
    return &Members.back();
}

PJSONObject TJSONObject::AddItem(int32_t value) {
    PJSONObject item = AddItem();
    item->JSONType = jtNumber;
    item->JSONValue.SetInt64(value);
    return item;
}

PJSONObject TJSONObject::AddItem(const TJSONObject& source, bool copy) {
    // The new item may make the list grow and move, so a source that is one of the items is copied
    // first.
    if (InVector(Members, source)) {
        const TJSONObject held(source);
        return AddItem(held, true);
    }
    PJSONObject item = AddItem();
    item->Assign(source, copy);
    return item;
}

void TJSONObject::DeleteItemIndex(int32_t index) {
    RequireArray();
    if (index < 0 || index >= MemberCount()) throw EJSONError(Format("Invalid JSON array index %d", index));
    Members.erase(Members.begin() + index);
}

// The item ends at toIndex and those in between shift by one: in a, b, c, d moving 0 to 2 gives b,
// c, a, d, and moving 3 to 1 gives a, d, b, c.
void TJSONObject::MoveItem(int32_t fromIndex, int32_t toIndex) {
    if (fromIndex == toIndex) return;
    for (const int32_t i : {fromIndex, toIndex})
        if (i < 0 || i >= MemberCount()) throw EJSONError(Format("Invalid JSON array index %d", i));
    auto first = Members.begin();
    if (fromIndex < toIndex)
        std::rotate(first + fromIndex, first + fromIndex + 1, first + toIndex + 1);
    else
        std::rotate(first + toIndex, first + fromIndex, first + fromIndex + 1);
}

namespace {

// Null, booleans, objects and arrays cannot serve as keys.
bool IsKeyKind(const TJSONObject& n) {
    return n.JSONType == TJSONObject::jtNumber || n.JSONType == TJSONObject::jtString;
}

// The key an item is found by: its value, or its first member's value; null when it has none.
const TFieldValue* ItemKey(const TJSONObject& n) {
    // Because an object goes by its first member, 5 and {"id":5} have the same key.
    if (IsKeyKind(n)) return &n.JSONValue;
    if (n.JSONType == TJSONObject::jtObject && !n.Members.empty() && IsKeyKind(n.Members[0])) return &n.Members[0].JSONValue;
    return nullptr;
}

}  // namespace

// A source without a usable key throws, so null means only that nothing matched. The search is
// linear and returns the first match.
PJSONObject TJSONObject::FindItem(const TJSONObject& source) {
    if (source.JSONType == jtObject) {
        if (source.Members.empty()) throw EJSONError("Cannot search JSON array for empty object");
        if (!IsKeyKind(source.Members[0]))
            throw EJSONError("Cannot search JSON array for given object (first member not Number/String)");
    } else if (!IsKeyKind(source)) {
        throw EJSONError("Cannot search JSON array for given object (type not Number/String/Object)");
    }
    // The checks above make sure that there is a key, so this cannot be null.
    const TFieldValue& key = *ItemKey(source);
    auto matches = [&key](const TJSONObject& n) {
        const TFieldValue* k = ItemKey(n);
        return k && k->Equals(key, true);
    };
    // On a node that is not an array the search covers the node itself.
    if (JSONType != jtArray) return matches(*this) ? this : nullptr;
    for (TJSONObject& item : Members)
        if (matches(item)) return &item;
    return nullptr;
}

// --- writing ----------------------------------------------------------------------------------

void TJSONObject::WriteTo(TJSON& json, bool moreToFollow) const {
    switch (JSONType) {
        case jtUnknown:
            return;
        case jtKeyword:
            if (JSONValue.StorageType == stNull)
                json.WriteNull();
            else
                json.WriteBoolean(JSONValue.IntVal == 1);
            return;
        case jtNumber:
        case jtString:
        case jtBinary:
            json.WriteValue(JSONValue);
            return;
        case jtObject:
        case jtArray:
            if (!moreToFollow) {
                // Called once for the whole value; WriteTree then writes to the output directly
                // and places the commas between members itself.
                json.ValuePrefix();
                WriteTree(json);
                return;
            }
            // With moreToFollow the object or array is left open, so that the caller can add
            // members, and the caller has to end it.
            JSONType == jtObject ? json.BeginObject() : json.BeginArray();
            WriteMembersTo(json);
            return;
    }
}

// Tells whether the node puts anything into the text, so that an array writes no comma for an item
// that stays silent. It has to agree with what WriteTree does for each kind.
bool TJSONObject::WritesText() const {
    switch (JSONType) {
        case jtUnknown:
            return false;
        case jtKeyword:
        case jtObject:
        case jtArray:
            return true;
        default:
            return JSONValue.StorageType != stUnknown;
    }
}

namespace {

// Asks for the node two ahead of the one a walk over a member list is at.
inline void PrefetchJSONNodes(const TJSONObject* at, const TJSONObject* end) {
    if (at + 2 < end) __builtin_prefetch(at + 2);
}

}  // namespace

// Writes an entry straight from the tape without making nodes for it. The text has to match what
// WriteTree gives for the same data once built, so a change in one of them belongs in the other
// too.
void TJSONObject::WriteTapeTree(TJSON& json, const std::shared_ptr<const TJSONTape>& tape, uint32_t index) {
    const TJSONTape& t = *tape;
    const TJSONTapeEntry& e = t.Entries[index];
    TUTF8& out = json.output;
    switch (e.Kind) {
        case TJSONTapeEntry::tkNull:
            out.Append("null", 4);
            return;
        case TJSONTapeEntry::tkFalse:
            out.Append("false", 5);
            return;
        case TJSONTapeEntry::tkTrue:
            out.Append("true", 4);
            return;
        case TJSONTapeEntry::tkInt:
            out.AppendInt64(e.Int);
            return;
        case TJSONTapeEntry::tkDouble:
            // JSON has no way to write an infinity or NaN.
            if (!std::isfinite(e.Float))
                out.Append("null", 4);
            else
                out.AppendFloat(15, '.', e.Float);
            return;
        case TJSONTapeEntry::tkString: {
            const std::string_view s = t.TextOf(e);
            json.AppendQuoted(reinterpret_cast<const Byte*>(s.data()), int32_t(s.size()));
            return;
        }
        case TJSONTapeEntry::tkObject: {
            if (e.Flags & TJSONTapeEntry::tfRepeatedNames) {
                // Written as the nodes built from it, which keep one member per name.
                TJSONObject node;
                node.LoadFromTape(tape, index, false);
                // Builds on the heap and not in the pool, so the nodes are freed together with
                // this temporary. Once built, the list is no longer deferred, so WriteTree walks
                // the nodes and does not come back here for the same entry.
                node.Members.BuildFromTape(false);
                node.WriteTree(json);
                return;
            }
            if (HasJSONOption(json.options, joHumanReadable)) out.AppendCRLF();
            out.AppendByte('{');
            uint32_t c = index + 1;
            // The commas can go by k here because each entry on the tape has a value; the node
            // version must keep track of skipped members.
            for (uint32_t k = 0; k < e.Box.Count; ++k, c = t.Next(c)) {
                if (k) out.AppendByte(',');
                const std::string_view name = t.NameOf(t.Entries[c]);
                json.AppendName(reinterpret_cast<const Byte*>(name.data()), int32_t(name.size()), false);
                out.AppendByte(':');
                WriteTapeTree(json, tape, c);
            }
            out.AppendByte('}');
            return;
        }
        case TJSONTapeEntry::tkArray: {
            out.AppendByte('[');
            uint32_t c = index + 1;
            for (uint32_t k = 0; k < e.Box.Count; ++k, c = t.Next(c)) {
                if (k) out.AppendByte(',');
                WriteTapeTree(json, tape, c);
            }
            out.AppendByte(']');
            return;
        }
    }
}

void TJSONObject::WriteTree(TJSON& json) const {
    if (Members.Deferred()) {
        // While the list is deferred, FSize is the index of its tape entry. Writing from there
        // leaves the list unbuilt, so parsing and writing back creates no child nodes here.
        WriteTapeTree(json, Members.FTape, Members.FSize);
        return;
    }
    TUTF8& out = json.output;
    switch (JSONType) {
        case jtUnknown:
            return;
        case jtKeyword:
            if (JSONValue.StorageType == stNull)
                out.Append("null", 4);
            else if (JSONValue.IntVal == 1)
                out.Append("true", 4);
            else
                out.Append("false", 5);
            return;
        case jtNumber:
        case jtString:
        case jtBinary:
            json.AppendValueOf(JSONValue);
            return;
        case jtObject: {
            if (HasJSONOption(json.options, joHumanReadable)) out.AppendCRLF();
            out.AppendByte('{');
            bool first = true;
            const TJSONObject* const end = Members.data() + Members.size();
            for (const TJSONObject* at = Members.data(); at != end; ++at) {
                const TJSONObject& m = *at;
                // The nodes are larger than a cache line and the work between two of them
                // is long enough for the next ones to arrive while this one is written.
                PrefetchJSONNodes(at, end);
                // Skipped before the comma is written, as the comma depends on what has been
                // written and not on the position.
                if (m.JSONType == jtUnknown) continue;
                if (!first) out.AppendByte(',');
                first = false;
                json.AppendNameOf(m.JSONName);
                out.AppendByte(':');
                m.WriteTree(json);
            }
            out.AppendByte('}');
            return;
        }
        case jtArray: {
            out.AppendByte('[');
            bool first = true;
            const TJSONObject* const end = Members.data() + Members.size();
            for (const TJSONObject* at = Members.data(); at != end; ++at) {
                const TJSONObject& m = *at;
                PrefetchJSONNodes(at, end);
                // An item that writes nothing must not get a comma either: two commas in a row
                // would not be JSON.
                if (!m.WritesText()) continue;
                if (!first) out.AppendByte(',');
                first = false;
                m.WriteTree(json);
            }
            out.AppendByte(']');
            return;
        }
    }
}

void TJSONObject::WriteMemberTo(TJSON& json) const {
    json.WriteName(JSONName);
    WriteTo(json, false);
}

void TJSONObject::WriteMembersTo(TJSON& json) const {
    // A member or item that was never given a value is left out, so the text stays JSON.
    for (const TJSONObject& m : Members) {
        if (m.JSONType == jtUnknown) continue;
        if (JSONType == jtObject)
            m.WriteMemberTo(json);
        else
            m.WriteTo(json, false);
    }
}

// A node that was never given a value writes nothing.
std::string TJSONObject::GetJSON(TJSONOptions options) const {
    TJSON json(options);
    WriteTo(json, false);
    return json.Text();
}

}  // namespace tarvik
