/*
 * Reads and writes the attribute records of entities, keeps the per-attribute indexes in step with
 * them, and walks entities through those indexes. An index holds only ids, so a search fetches the
 * compared values from the entities' records. Any change must therefore take an entry out while
 * the record still holds the old value, and put the new one in afterwards. All lists share the
 * collection's store pointer by reference and so follow it when Save switches stores. Loading
 * needs the attributes added and the collection's record handle set beforehand.
 */
#include "features/EntityAttributes.h"

#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "platform/rtl/SysUtils.h"
#include "storage/Storage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

using namespace olderstore;

namespace {
constexpr const char* kAttributes = "attribute table";
constexpr const char* kIndex = "attribute index";

int CompareValues(const std::string& A, const std::string& B, bool Strict) {
    return CompareNumericText(A, B, Strict);
}
}  // namespace

// ---- TStoredIntList -------------------------------------------------------------------------

TStoredIntList::TStoredIntList(TStorage*& Store, double MapVersion, const char* What)
    : FStore(Store), FMapVersion(MapVersion), FWhat(What) {
    FList = std::make_unique<THugeIntList>(GlobalMemoryUnits(), TEntityHandles::BucketSize);
    // Without the bucket layout the whole list has to fit one record, so the bucket size is raised
    // until the list never splits.
    if (!BucketLayout(FMapVersion)) FList->SetBucketSize(std::numeric_limits<int32_t>::max());
    FList->OnLoad = MakeMethod(this, &TStoredIntList::LoadBucket);
    FList->OnDiscard = MakeMethod(this, &TStoredIntList::DiscardBucket);
}

void TStoredIntList::Read(TStream& Stream) {
    FList->Clear();
    if (BucketLayout(FMapVersion)) {
        FList->LoadFromStream(Stream);
        return;
    }
    const int32_t n = ReadCount(Stream, 4, FWhat);
    std::vector<int32_t> values(static_cast<size_t>(n));
    if (n > 0) Stream.ReadBuffer(values.data(), int64_t(n) * 4);
    for (int32_t v : values) FList->Add(v);
}

void TStoredIntList::Write(TStream& Stream) {
    if (BucketLayout(FMapVersion)) {
        FList->SaveToStream(Stream);
        return;
    }
    const int32_t n = FList->Count();
    WriteInt32(Stream, n);
    for (int32_t i = 0; i < n; ++i) WriteInt32(Stream, FList->Get(i));
}

// Forgetting the record handle makes the next write create a record in the new store, since the
// old number means nothing there.
void TStoredIntList::Detach() {
    DetachBuckets(*FList);
    RecordHandle = -1;
}

void TStoredIntList::LoadBucket(TMemoryUnit* Unit) {
    TBucketTransfer transfer;
    if (BucketLayout(FMapVersion)) {
        LoadBucketRecord(*FStore, *Unit, FWhat);
        return;
    }
    // A bucket without a handle, or an owner without a record, has nothing stored to fetch. The
    // offset 4 below skips the count that stands before the values.
    if (Unit->Handle() <= 0 || RecordHandle <= 0) return;
    LoadBucketAt(*FStore, RecordHandle, 4, *Unit, FWhat);
}

void TStoredIntList::DiscardBucket(TMemoryUnit* Unit) {
    // An unchanged bucket already matches its record, so it is let go without a write.
    if (!Unit->Modified()) return;
    TBucketTransfer transfer;
    if (BucketLayout(FMapVersion)) {
        SaveBucketRecord(*FStore, *Unit);
        return;
    }
    // Into the owner's record as count and values; the owner writes what follows at its save.
    const auto* bucket = static_cast<const TLargeRecList*>(Unit->Owner());
    TStorageStream stream(*FStore, RecordHandle > 0 ? RecordHandle : -1);
    RecordHandle = stream.Handle();
    stream.SetSize(0);
    WriteInt32(stream, bucket->Count());
    if (bucket->Count() > 0) stream.WriteBuffer(Unit->Memory(), int64_t(bucket->Count()) * 4);
    // The bucket takes the owner's record as its handle, because LoadBucket ignores a bucket whose
    // handle is not positive.
    Unit->SetHandle(RecordHandle);
}

// ---- TEntityAttribute -----------------------------------------------------------------------

TEntityAttribute::TEntityAttribute(TEntityAttributes& Owner, int32_t Position, const std::string& Name,
                                   bool Indexed, bool Unique)
    : FOwner(Owner), FPosition(Position), FName(Name), FIndexed(Indexed), FUnique(Unique),
      FAttributeIndex(Owner.AttributeStoreRef(), Owner.MapVersion(), kIndex) {}

// The strict order puts equal values by id, so the lowest id among duplicates is returned.
int32_t TEntityAttribute::GetId(const std::string& Value) {
    int32_t index = 0;
    if (!FindValue(Value, index, true)) return -1;
    return AttributeIndex().Get(index);
}

std::string TEntityAttribute::GetValue(int32_t Id) { return FOwner.GetAttribute(Id, FPosition); }

void TEntityAttribute::SetValue(int32_t Id, const std::string& Value) { FOwner.SetAttribute(Id, FPosition, Value); }

// Binary search for the lower bound; each probe reads an entity record. With values 5, 7, 7, 9 and
// a search for 7, the probes at 2, 1 and 0 end with Index 1, the first 7. When nothing matches,
// Index is the place where the value would stand, which may equal the list's count.
bool TEntityAttribute::FindValue(const std::string& Value, int32_t& Index, bool Strict) {
    THugeIntList& list = AttributeIndex();
    int32_t lo = 0, hi = list.Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (CompareValues(GetValue(list.Get(mid)), Value, Strict) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Index = lo;
    return lo < list.Count() && CompareValues(GetValue(list.Get(lo)), Value, Strict) == 0;
}

int32_t TEntityAttribute::EntryPosition(int32_t Id, const std::string& Value) {
    THugeIntList& list = AttributeIndex();
    int32_t lo = 0, hi = list.Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t other = list.Get(mid);
        int c = CompareValues(GetValue(other), Value, true);
        // Equal values are ordered by id, which gives each pair exactly one place. If ids 3 and 8
        // hold the same value, id 5 belongs between them.
        if (c == 0) c = other < Id ? -1 : (other > Id ? 1 : 0);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TEntityAttribute::AddEntry(int32_t Id, const std::string& Value) {
    const int32_t at = EntryPosition(Id, Value);
    THugeIntList& list = AttributeIndex();
    // An id already standing at its place is not entered twice.
    if (at < list.Count() && list.Get(at) == Id) return;
    if (at == list.Count())
        list.Add(Id);
    else
        list.Insert(at, Id);
}

// Call this before the entity's record is rewritten: the search compares Value with what the
// records hold, this entity's own included.
void TEntityAttribute::RemoveEntry(int32_t Id, const std::string& Value) {
    THugeIntList& list = AttributeIndex();
    int32_t at = EntryPosition(Id, Value);
    // An index out of step with the records still loses the id.
    if (at >= list.Count() || list.Get(at) != Id) at = list.IndexOf(Id);
    if (at >= 0) list.Delete(at);
}

void TEntityAttribute::LoadIndex() {
    FAttributeIndex.List().Clear();
    // The handle must have been set from the directory before this call; without one the index
    // stays empty.
    if (!FIndexed || FAttributeIndex.RecordHandle <= 0) return;
    TStorageStream stream(FOwner.AttributeStore(), FAttributeIndex.RecordHandle);
    FAttributeIndex.Read(stream);
}

void TEntityAttribute::SaveIndex(TStorage& Storage) {
    if (!FIndexed) return;
    if (&Storage != &FOwner.AttributeStore()) FAttributeIndex.Detach();
    TStorageStream stream(FOwner.AttributeStore(), FAttributeIndex.RecordHandle > 0 ? FAttributeIndex.RecordHandle : -1);
    FAttributeIndex.RecordHandle = stream.Handle();
    stream.SetSize(0);
    FAttributeIndex.Write(stream);
}

// Unlike Clear, this also drops the index record from the store and forgets its handle, so a later
// save makes a new one.
void TEntityAttribute::Empty() {
    FAttributeIndex.List().Clear();
    if (FAttributeIndex.RecordHandle > 0 && FOwner.AttributeStore().HasHandle(FAttributeIndex.RecordHandle))
        FOwner.AttributeStore().DropHandle(FAttributeIndex.RecordHandle);
    FAttributeIndex.RecordHandle = -1;
}

void TEntityAttribute::Clear() { FAttributeIndex.List().Clear(); }

// ---- TEntityAttributes ----------------------------------------------------------------------

TEntityAttributes::TEntityAttributes(TGeoFeature* GeoFeature, TStorage& AttributeStore, double MapVersion)
    : FMapVersion(MapVersion), FGeoFeature(GeoFeature), FAttributeStore(&AttributeStore),
      FAttributeHandles(FAttributeStore, MapVersion, kAttributes) {}

TEntityAttributes::~TEntityAttributes() = default;

void TEntityAttributes::Changed() {
    if (FGeoFeature) FGeoFeature->Changed(nullptr);
}

// The position is the number of attributes so far, so the third one added gets position 2. That
// number selects the value within every record, so attributes must be added in the same order each
// time. The collection owns the returned object.
TEntityAttribute* TEntityAttributes::Add(const std::string& Name, bool Indexed, bool Unique) {
    FItems.push_back(std::make_unique<TEntityAttribute>(*this, Count(), Name, Indexed, Unique));
    return FItems.back().get();
}

TEntityAttribute* TEntityAttributes::GetItem(int32_t Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
    return FItems[size_t(Index)].get();
}

// Ids start at 1 and slots at 0: id 5 uses slot 4. An id outside the table gives -1, the same
// answer as an empty slot.
int32_t TEntityAttributes::GetHandle(int32_t Id) {
    if (Id <= 0 || Id > AttributeHandles().Count()) return -1;
    return AttributeHandles().Get(Id - 1);
}

int32_t TEntityAttributes::GetId(int32_t Index, const std::string& Value) {
    if (Index < 0 || Index >= Count()) return -1;
    return FItems[size_t(Index)]->GetId(Value);
}

std::vector<std::string> TEntityAttributes::ReadValues(TStream& Stream) {
    std::vector<std::string> values;
    // A record just made by RecordFor is still empty and reads as an entity without values.
    if (Stream.GetSize() - Stream.GetPosition() <= 0) return values;
    uint16_t n;
    Stream.ReadBuffer(&n, 2);
    // Each value needs at least its length: a count beyond the bytes left is damage.
    if (int64_t(n) * 2 > Stream.GetSize() - Stream.GetPosition())
        throw EOlderStoreError(Format("Damaged attribute record: count %d out of bounds", int(n)));
    values.resize(n);
    for (auto& v : values) {
        uint16_t len;
        Stream.ReadBuffer(&len, 2);
        // The length is checked before the string grows, so a length of 10 with 4 bytes left
        // throws instead of reading on.
        if (int64_t(len) > Stream.GetSize() - Stream.GetPosition())
            throw EOlderStoreError(Format("Damaged attribute record: value length %d out of bounds", int(len)));
        v.resize(len);
        if (len > 0) Stream.ReadBuffer(v.data(), len);
    }
    return values;
}

void TEntityAttributes::WriteValues(TStream& Stream, const std::vector<std::string>& Values) {
    if (Values.size() > 0xFFFF) throw EOlderStoreError("Too many attribute values");
    for (const auto& v : Values)
        if (v.size() > 0xFFFF) throw EOlderStoreError("Attribute value longer than 65535 bytes");
    // The values "ab" and "" take 8 bytes: 2 for the count, 2 + 2 for the first and 2 + 0 for the
    // second.
    const uint16_t n = uint16_t(Values.size());
    Stream.WriteBuffer(&n, 2);
    for (const auto& v : Values) {
        const uint16_t len = uint16_t(v.size());
        Stream.WriteBuffer(&len, 2);
        if (len > 0) Stream.WriteBuffer(v.data(), len);
    }
}

std::vector<std::string> TEntityAttributes::Values(int32_t Handle) {
    TStorageStream stream(*FAttributeStore, Handle);
    return ReadValues(stream);
}

// A missing entity, record or value gives an empty string, so callers cannot tell these from a
// value stored as empty.
std::string TEntityAttributes::GetAttribute(int32_t Id, int32_t Attribute) {
    const int32_t handle = GetHandle(Id);
    if (handle <= 0 || Attribute < 0) return std::string();
    std::vector<std::string> values = Values(handle);
    return size_t(Attribute) < values.size() ? values[size_t(Attribute)] : std::string();
}

// Slots up to the id are filled with -1. With 4 slots and id 7, slots 4 to 6 are added and slot 6
// then receives the new record's handle.
int32_t TEntityAttributes::RecordFor(int32_t Id) {
    if (Id <= 0) throw EOlderStoreError(Format("Invalid entity id %d", Id));
    THugeIntList& handles = AttributeHandles();
    while (handles.Count() < Id) handles.Add(-1);
    int32_t handle = handles.Get(Id - 1);
    if (handle <= 0) {
        TStorageStream made(*FAttributeStore, -1);
        handle = made.Handle();
        handles.Put(Id - 1, handle);
    }
    return handle;
}

void TEntityAttributes::SetAttribute(int32_t Id, int32_t Index, const std::string& Value) {
    // The record must hold Index + 1 values and its count has 16 bits, so 65534 is the last
    // position that fits.
    if (Index < 0 || Index > 0xFFFE) throw EOlderStoreError(Format("Invalid attribute position %d", Index));
    const int32_t handle = RecordFor(Id);
    std::vector<std::string> values = Values(handle);
    // A position without a declared, indexed attribute is still written to the record; only the
    // index work is left out.
    TEntityAttribute* attr = Index < Count() && FItems[size_t(Index)]->Indexed() ? FItems[size_t(Index)].get() : nullptr;
    bool changed = true;
    if (size_t(Index) >= values.size()) {
        values.resize(size_t(Index) + 1);
    } else if (values[size_t(Index)] == Value) {
        changed = false;
    } else if (attr) {
        // The old entry goes now, while the record still holds the value it is sorted by.
        attr->RemoveEntry(Id, values[size_t(Index)]);
    }
    values[size_t(Index)] = Value;
    {
        TStorageStream stream(*FAttributeStore, handle);
        // The values are already in memory; emptying the record first keeps a shorter set from
        // leaving old bytes behind.
        stream.SetSize(0);
        WriteValues(stream, values);
    }
    if (attr && changed) attr->AddEntry(Id, Value);
    Changed();
}

void TEntityAttributes::SetAttributes(int32_t Id, TStream& Stream) {
    const int32_t handle = RecordFor(Id);
    const std::vector<std::string> old = Values(handle);
    // Damaged input throws here, before any index entry or old value has been touched.
    std::vector<std::string> now = ReadValues(Stream);
    // Values beyond the declared attributes are cut off, which also keeps the item lookups in the
    // last loop within bounds.
    if (now.size() > size_t(Count())) now.resize(size_t(Count()));
    // Old entries leave the indexes before the record changes: they are found by the old values.
    const size_t n = std::max(old.size(), now.size());
    for (size_t i = 0; i < n && i < size_t(Count()); ++i) {
        TEntityAttribute& attr = *FItems[i];
        if (!attr.Indexed() || i >= old.size()) continue;
        // With old values 7, A and the single new value 8, both old entries go: 7 because it
        // differs, A because its position no longer exists. The loop after the write then enters
        // 8.
        if (i >= now.size() || old[i] != now[i]) attr.RemoveEntry(Id, old[i]);
    }
    {
        TStorageStream stream(*FAttributeStore, handle);
        stream.SetSize(0);
        WriteValues(stream, now);
    }
    for (size_t i = 0; i < now.size(); ++i) {
        TEntityAttribute& attr = *FItems[i];
        if (attr.Indexed() && (i >= old.size() || old[i] != now[i])) attr.AddEntry(Id, now[i]);
    }
    Changed();
}

void TEntityAttributes::Delete(int32_t Id) {
    const int32_t handle = GetHandle(Id);
    if (handle <= 0) return;
    // The values are read before the record is emptied, since they are the keys for finding the
    // index entries.
    const std::vector<std::string> values = Values(handle);
    for (size_t i = 0; i < values.size() && i < size_t(Count()); ++i)
        if (FItems[i]->Indexed()) FItems[i]->RemoveEntry(Id, values[i]);
    TStorageStream(*FAttributeStore, handle).SetSize(0);
    // The slot is kept and only marked empty: removing it would shift the slots of all higher ids.
    AttributeHandles().Put(Id - 1, -1);
    Changed();
}

void TEntityAttributes::Empty() {
    THugeIntList& handles = AttributeHandles();
    for (int32_t i = 0; i < handles.Count(); ++i) {
        const int32_t h = handles.Get(i);
        if (h > 0 && FAttributeStore->HasHandle(h)) FAttributeStore->DropHandle(h);
    }
    for (auto& item : FItems) item->Empty();
    Clear();
}

// Forgets the lists in memory only; the record handles stay set, so Load can clear first and then
// read from them.
void TEntityAttributes::Clear() {
    AttributeHandles().Clear();
    for (auto& item : FItems) item->Clear();
    Changed();
}

void TEntityAttributes::Load() {
    Clear();
    if (FAttributeHandles.RecordHandle <= 0) return;
    TStorageStream stream(*FAttributeStore, FAttributeHandles.RecordHandle);
    FAttributeHandles.Read(stream);
    const int32_t pairs = ReadCount(stream, 8, kAttributes);
    for (int32_t i = 0; i < pairs; ++i) {
        const int32_t position = ReadInt32(stream), handle = ReadInt32(stream);
        // Both numbers are read before this test, so skipping an unknown position leaves the
        // stream at the next pair.
        if (position < 0 || position >= Count()) continue;
        FItems[size_t(position)]->SetStorageHandle(handle);
        FItems[size_t(position)]->LoadIndex();
    }
}

void TEntityAttributes::Save(TStorage& Storage) {
    if (&Storage != FAttributeStore) {
        // Detaching comes before the store pointer changes, because the lists reach the old store
        // through that same pointer.
        FAttributeHandles.Detach();
        for (auto& item : FItems) item->FAttributeIndex.Detach();
        FAttributeStore = &Storage;
    }
    // A table that was never saved and is empty needs no record. One that has a record is written
    // even when empty, so that old handles do not come back at the next load.
    if (FAttributeHandles.RecordHandle <= 0 && AttributeHandles().Count() == 0) return;
    // The indexes first: their handles go into the directory.
    int32_t indexed = 0;
    for (auto& item : FItems) {
        if (!item->Indexed()) continue;
        item->SaveIndex(*FAttributeStore);
        ++indexed;
    }
    TStorageStream stream(*FAttributeStore, FAttributeHandles.RecordHandle > 0 ? FAttributeHandles.RecordHandle : -1);
    FAttributeHandles.RecordHandle = stream.Handle();
    stream.SetSize(0);
    FAttributeHandles.Write(stream);
    // The count must match the pairs that follow, so both loops use the same Indexed test. Two
    // indexed attributes take 4 + 2 * 8 = 20 bytes.
    WriteInt32(stream, indexed);
    for (auto& item : FItems) {
        if (!item->Indexed()) continue;
        WriteInt32(stream, item->Position());
        WriteInt32(stream, item->StorageHandle());
    }
}

// ---- TEntityAttributeIterator ---------------------------------------------------------------

TEntityAttributeIterator::TEntityAttributeIterator(TEntityHandles& Handles, TEntityAttributes& Attributes,
                                                   int32_t Attribute)
    : FAttributes(Attributes), FEntityHandles(Handles) {
    // Choosing an attribute only prepares its index; the walk stays in id order until StartAt or
    // LimitTo is called.
    if (Attribute >= 0 && Attribute < Attributes.Count()) {
        FEntityAttribute = Attributes.GetItem(Attribute);
        FEntityIndex = &FEntityAttribute->AttributeIndex();
    }
    FStartCur = 0;
    // In an id walk the cursor is the id less one: a MaxId of 10 gives cursors 0 to 8, which are
    // ids 1 to 9.
    FEndCur = Handles.MaxId() - 2;
    FCur = FStartCur - 1;
}

void TEntityAttributeIterator::NeedAttribute() const {
    if (!FEntityAttribute) throw EOlderStoreError("The walk has no attribute to order by");
}

void TEntityAttributeIterator::StartAt(const std::string& Value) {
    NeedAttribute();
    int32_t index = 0;
    // The result is not needed: when no entry equals Value, the walk starts at the next greater
    // one. The search without the strict flag includes every spelling of an equal number.
    FEntityAttribute->FindValue(Value, index, false);
    FUseIndex = true;
    FStartCur = index;
    FEndCur = FEntityIndex->Count() - 1;
    FCur = FStartCur - 1;
}

void TEntityAttributeIterator::LimitTo(const std::string& Value) {
    NeedAttribute();
    const std::string text = Trim(Value);
    size_t n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == '?') ++n;
    const std::string rest = text.substr(0, text.size() - n);
    int64_t c = 0;
    std::string from, to;
    if (TryStrToInt64(rest, c)) {
        const double scale = std::pow(10.0, double(n));
        from = IntToStr(int64_t(std::llround(scale * double(c))));
        to = n >= 1 ? IntToStr(int64_t(std::llround(scale * double(c + 1)))) : IntToStr(c + 1);
    } else {
        from = text;
        // For a text the upper bound is the text with a high-sorting tail, so the range takes in
        // longer texts that begin with it, such as "ABC" for "AB".
        to = text + "zzzzz";
    }
    int32_t start = 0, end = 0;
    FEntityAttribute->FindValue(from, start, false);
    FEntityAttribute->FindValue(to, end, false);
    FUseIndex = true;
    FStartCur = start;
    // The second search finds the first entry not below the upper bound, so the range ends one
    // before it. When both searches meet at the same place the range is empty and Count gives 0.
    FEndCur = end - 1;
    FCur = FStartCur - 1;
}

// The cursor moves before it is tested. An index walk returns whatever entry it lands on, while an
// id walk passes over ids whose handle is negative.
int32_t TEntityAttributeIterator::Step(int32_t Direction) {
    for (FCur += Direction; FCur >= FStartCur && FCur <= FEndCur; FCur += Direction) {
        if (FUseIndex) return FEntityIndex->Get(FCur);
        if (FEntityHandles.GetHandle(FCur + 1) >= 0) return FCur + 1;
    }
    // The cursor stops one step outside the range however often the walk is pushed on. With a
    // range of 0 to 4 it rests at 5, so the next PrevId returns entry 4.
    FCur = std::clamp(FCur, FStartCur - 1, FEndCur + 1);
    return -1;
}

int32_t TEntityAttributeIterator::FirstId() {
    FCur = FStartCur - 1;
    return Step(1);
}
int32_t TEntityAttributeIterator::NextId() { return Step(1); }
int32_t TEntityAttributeIterator::PrevId() { return Step(-1); }
int32_t TEntityAttributeIterator::LastId() {
    // Starting one past the end lets the backward step land on the last entry, or skip down to the
    // last id in use.
    FCur = FEndCur + 1;
    return Step(-1);
}

bool TEntityAttributeIterator::ToEntity(int32_t Id, TEntity& Entity) {
    // At the end of the walk the caller's entity is left as it was.
    if (Id < 0) return false;
    Entity.Clear();
    Entity.SetId2(Id);
    return true;
}
bool TEntityAttributeIterator::First(TEntity& Entity) { return ToEntity(FirstId(), Entity); }
bool TEntityAttributeIterator::Next(TEntity& Entity) { return ToEntity(NextId(), Entity); }
bool TEntityAttributeIterator::Prev(TEntity& Entity) { return ToEntity(PrevId(), Entity); }
bool TEntityAttributeIterator::Last(TEntity& Entity) { return ToEntity(LastId(), Entity); }

std::string TEntityAttributeIterator::ToKey(int32_t EntityId, int32_t* Id) {
    // The id is handed out even at the end of the walk, where it is -1; this tells the end apart
    // from an entity with an empty key.
    if (Id) *Id = EntityId;
    if (EntityId < 0) return std::string();
    // An id walk has no ordering attribute in use, so the value at position 0 serves as the key.
    const int32_t attribute = FUseIndex ? FEntityAttribute->Position() : 0;
    return FAttributes.GetAttribute(EntityId, attribute);
}
std::string TEntityAttributeIterator::FirstKey(int32_t* Id) { return ToKey(FirstId(), Id); }
std::string TEntityAttributeIterator::NextKey(int32_t* Id) { return ToKey(NextId(), Id); }
std::string TEntityAttributeIterator::PrevKey(int32_t* Id) { return ToKey(PrevId(), Id); }
std::string TEntityAttributeIterator::LastKey(int32_t* Id) { return ToKey(LastId(), Id); }

}  // namespace tarvik
