/*
 * Implements the stored object and the base of its properties: how properties are created on
 * demand, read from and written to a stream, compared, assigned and searched, and how incoming
 * references are chained. Names, classes and headers live in the store and are looked up by the
 * object's id, so the object itself holds little more than its property block. A property lives
 * either in a cell inside that block or apart, behind a pointer in Others. PropertyAt finds one
 * already made, while GetPropertyById makes it when needed. Reading picks a cell layout before the
 * values are read, because an object takes cells once and they never move afterwards. StartGet and
 * StartSet load the object before a property value is used.
 */
#include "storage/StoredObject.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/Assert.h"
#include "storage/StoredLinkProperties.h"
#include "storage/StoredProperties.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace tarvik {

namespace {
// Property ids are one byte in object headers and references.
constexpr int32_t cMaxPropId = 255;

// A VEnc number of the data's own ids and sizes: nearly always below 128, one byte with its
// top bit set, read here without the general reader.
inline uint32_t ReadSmallVEnc(TSizeEncAccess& enc) {
    // The position is checked before the byte is looked at, so at the end of the data nothing is
    // dereferenced and the general reader deals with it. A byte of 0x85 gives 5. A byte without
    // the top bit, including the 0 that stands for zero, also goes to the general reader.
    if (enc.Pos() >= 0 && enc.Pos() < enc.Size())
        if (const uint8_t first = *enc.Ptr(); first & 0x80) {
            enc.SetPos(enc.Pos() + 1);
            return first & 0x7F;
        }
    uint32_t v = 0;
    enc.ReadVEncUnsigned(v);
    return v;
}
}  // namespace

const TStoredObjectClass TStoredObject::StaticClass{"TStoredObject", nullptr, &TStoredObject::CreateFromStorage};

// Registration comes first because ClassId and the property lookups reach the class through the
// store. Init, called from a constructor, runs the version known to this class, never an override
// in a class still to be constructed.
TStoredObject::TStoredObject(TStoredObjects* store, const std::string& className) : FObjectStore(store) {
    if (store) store->RegisterObject(this, className);
    Init();
    InitNewObject();
}

// A null class type falls back to the root class, so FClassType is set before its name is used to
// register the object.
TStoredObject::TStoredObject(TStoredObjects* store, const TStoredObjectClass* classType)
    : FClassType(classType ? classType : &StaticClass), FObjectStore(store) {
    if (store) store->RegisterObject(this, FClassType->Name);
    Init();
    InitNewObject();
}

// For an object that already exists in the store: its id is given, so it is neither registered nor
// passed through InitNewObject.
TStoredObject::TStoredObject(TStoredObjects& store, int32_t id) : FObjectStore(&store), FId(id) { Init(); }

TStoredObject* TStoredObject::CreateFromStorage(TStoredObjects& store, int32_t id) {
    return new TStoredObject(store, id);
}

// The block of an object's properties. Its first word is the object, where a property in a
// cell finds it; the cells follow the header where the block's layout (kept once by the store)
// places them. A cell holds a property once its first word (the property's table of virtual
// functions) is set: a cell is zero until its property is made.
struct TStoredObject::TPropertyBlock {
    TStoredObject* Owner = nullptr;
    // The properties not in a cell, by id - 1 (OthersCount of them).
    TStoredProperty** Others = nullptr;
    // The store's number of the layout; 0 for none (no cells).
    uint32_t Layout = 0;
    // The highest id the layout covers, not the number of cells in it: ids below it may have no
    // cell, and a cell may still be empty. One byte suffices since ids end at 255.
    uint8_t Cells = 0;
    uint8_t OthersCount = 0;
    // The whole block's size (below 64 KB, as every cell's offset is), kept here because a
    // property made in a cell asks for it.
    uint16_t Bytes = sizeof(TPropertyBlock);

    char* Base() const { return const_cast<char*>(reinterpret_cast<const char*>(this)); }
    // The cell of id where the layout has one, made or not; nil without.
    char* CellPlace(const TStoredCellLayout& layout, int32_t id) const {
        // Ids start at 1; callers make sure of that, as id - 1 is used as an index. An offset of 0
        // would be the header itself, so the layout uses it to say that this id has no cell.
        if (id > Cells) return nullptr;
        const uint16_t at = layout.Offsets[size_t(id - 1)];
        return at ? Base() + at : nullptr;
    }
    static bool CellMade(const char* cell) {
        uintptr_t first;
        // The word is copied out as bytes because there may be no property here yet, and reading
        // through a property pointer would then be invalid.
        std::memcpy(&first, cell, sizeof first);
        return first != 0;
    }
    TStoredProperty* Cell(const TStoredCellLayout& layout, int32_t id) const {
        char* cell = CellPlace(layout, id);
        if (!cell || !CellMade(cell)) return nullptr;
        // The property was constructed in raw memory, so a pointer derived from the characters
        // must be laundered before it may be used as a property.
        return std::launder(reinterpret_cast<TStoredProperty*>(cell));
    }

    static TPropertyBlock* Make(size_t bytes) {
        void* memory = storedpool::Allocate(bytes);
        // The zeros are what CellMade relies on: without them leftovers in pooled memory would
        // look like made properties. The header is then constructed on top, which leaves the cells
        // behind it zero.
        std::memset(memory, 0, bytes);
        return ::new (memory) TPropertyBlock;
    }
    // The size must be the one the block was allocated with; a block with cells is larger than its
    // header.
    static void Free(TPropertyBlock* b, size_t bytes) noexcept {
        if (b) storedpool::Release(b, bytes);
    }
};

// Without a block this asks for layout 0, the number that stands for no cells.
const TStoredCellLayout& TStoredObject::BlockLayout() const {
    return FObjectStore->CellLayouts().At(FBlock ? FBlock->Layout : 0);
}

size_t TStoredObject::BlockBytes() const {
    // The header takes 24 bytes of every object's block.
    static_assert(sizeof(TPropertyBlock) == 24);
    // On a 64-bit platform the header is two pointers of 8 bytes, a 4-byte layout number, two
    // single bytes and a 2-byte size: 16 + 4 + 2 + 2 = 24.
    return FBlock ? FBlock->Bytes : sizeof(TPropertyBlock);
}

TStoredObject::~TStoredObject() {
    // Runs while the properties still exist, so clean-up there can still use them.
    Done();
    if (!FBlock) return;
    const TStoredCellLayout& layout = BlockLayout();
    const int32_t limit = PropertyIdLimit();
    // Each id is in a cell or in Others, not in both, so one walk up to the larger limit reaches
    // every made property.
    for (int32_t id = 1; id <= limit; ++id) {
        if (TStoredProperty* cell = FBlock->Cell(layout, id)) {
            // Only a text owns memory; the other kinds in cells go with the block.
            if (layout.Kinds[size_t(id - 1)] == ptString) cell->~TStoredProperty();
        } else if (id <= FBlock->OthersCount) {
            TStoredProperty* prop = FBlock->Others[id - 1];
            // Cleared before the delete, so a lookup made while the property is being destroyed
            // does not return it.
            FBlock->Others[id - 1] = nullptr;
            delete prop;
        }
    }
    storedpool::Release(FBlock->Others, size_t(FBlock->OthersCount) * sizeof(TStoredProperty*));
    // The size is read from the block before it is released, as the argument is evaluated before
    // the call.
    TPropertyBlock::Free(FBlock, BlockBytes());
    FBlock = nullptr;
}

// The bound for walking made properties without asking the class. With 12 ids covered by cells and
// no slots it is 12; with 3 and 9 it is 9.
int32_t TStoredObject::PropertyIdLimit() const { return FBlock ? std::max(FBlock->Cells, FBlock->OthersCount) : 0; }

// Tells a property in a cell from one made by new by its address alone. TakeOwner asks this while
// a property is being constructed, so the block must already be installed with its final Bytes.
bool TStoredObject::InCell(const TStoredProperty* prop) const {
    const auto* at = reinterpret_cast<const char*>(prop);
    const auto* block = reinterpret_cast<const char*>(FBlock);
    return FBlock && at > block && at < block + BlockBytes();
}

// Makes Others long enough for the count and never shortens it. The pointers move to a new array
// but the properties stay at their addresses. Growing from 4 to 9 copies slots 0 to 3 and sets 4
// to 8 to null.
void TStoredObject::EnsurePropertySlots(int32_t count) {
    // A class read from a file may describe more properties than an id can name; those have
    // no slot, as no object data can hold them.
    count = std::min(count, cMaxPropId);
    if (!FBlock) FBlock = TPropertyBlock::Make(sizeof(TPropertyBlock));
    // A block made just above has no owner yet, and properties in cells find their object through
    // this word.
    FBlock->Owner = this;
    const int32_t had = FBlock->OthersCount;
    if (count <= had) return;
    const size_t bytes = size_t(count) * sizeof(TStoredProperty*);
    auto** slots = static_cast<TStoredProperty**>(storedpool::Allocate(bytes));
    for (int32_t i = 0; i < count; ++i) slots[i] = i < had ? FBlock->Others[i] : nullptr;
    storedpool::Release(FBlock->Others, size_t(had) * sizeof(TStoredProperty*));
    FBlock->Others = slots;
    // Fits in a byte because the count was limited to 255 above.
    FBlock->OthersCount = uint8_t(count);
}

// Chooses a layout for the wanted ids and takes it. Nothing happens when the class is unknown or
// no id qualifies; the object then keeps its properties apart.
void TStoredObject::PrepareCells(const bool* wanted, int32_t count) {
    // Cells are taken once per object: replacing the block later would move properties already
    // made in it, leaving pointers to them dangling.
    if (FBlock && FBlock->Cells > 0) return;
    const int32_t classId = ClassId();
    if (classId < 1 || classId > FObjectStore->ClassCount()) return;
    const auto& props = FObjectStore->ClassDescription(classId).Properties;
    count = std::min({count, int32_t(props.size()), cMaxPropId});
    if (count <= 0) return;
    // The kinds of the ids that get a cell: wanted, of a kind with cells, and not made apart.
    uint8_t kinds[cMaxPropId] = {};
    for (int32_t id = 1; id <= count; ++id) {
        const uint8_t kind = props[size_t(id - 1)].PropType & 0x7F;
        // An id already made apart gets no cell, otherwise the same id could end up with a second
        // property.
        if (wanted[id - 1] && StoredCellSize(kind) > 0 && !PropertyAt(id)) kinds[id - 1] = kind;
    }
    const uint32_t number = FObjectStore->CellLayouts().Find(kinds, count, sizeof(TPropertyBlock), &StoredCellSize);
    if (number != 0) TakeCells(number, count);
}

// Replaces the block by a larger one with empty cells. The old block must have none, as it is
// released with the size of a bare header and its contents beyond the header fields are not
// carried over.
void TStoredObject::TakeCells(uint32_t number, int32_t count) {
    const size_t bytes = FObjectStore->CellLayouts().At(number).Bytes;
    TPropertyBlock* b = TPropertyBlock::Make(bytes);
    // Set before any property is made in a cell, since InCell uses it to recognise one.
    b->Bytes = uint16_t(bytes);
    b->Owner = this;
    b->Layout = number;
    b->Cells = uint8_t(count);
    // The properties made apart so far stay where they are.
    if (FBlock) {
        // The array itself is handed over, not copied. Properties made by new keep a pointer to
        // the object rather than to the block, so they need no adjustment when the block changes.
        b->Others = FBlock->Others;
        b->OthersCount = FBlock->OthersCount;
        TPropertyBlock::Free(FBlock, sizeof(TPropertyBlock));
    }
    FBlock = b;
}

std::string TStoredObject::Name() { return FObjectStore->GetName(FId); }
void TStoredObject::SetName(const std::string& value) { FObjectStore->SetName(FId, value); }
int32_t TStoredObject::ClassId() const { return FObjectStore->ObjectHeader(FId).ClassId; }
std::string TStoredObject::StoredClassName() const { return FObjectStore->GetObjectClassName(FId); }
int32_t TStoredObject::MagicNumber() const { return FObjectStore->ObjectHeader(FId).MagicNumber; }

// References carry the magic number their target had when they were made. Changing it makes
// NextInRefObj pass over the references added before.
void TStoredObject::SetMagicNumber(int32_t value) {
    FObjectStore->ObjectHeaderForChange(FId).MagicNumber = value;
    FObjectStore->Changed();
}

int32_t TStoredObject::ParentId() const {
    const int32_t p = FObjectStore->ObjectHeader(FId).ParentId;
    // An object cannot be its own parent, with one exception: object 0 may name 0, which ParentObj
    // treats as having no parent.
    TARVIK_ASSERT(p != FId || FId == 0, cStoredObjectsModule, nullptr);
    return p;
}

void TStoredObject::SetParentId(int32_t value) {
    // A link to itself would make the chain of parents endless for the walks upward.
    TARVIK_ASSERT(value != FId, cStoredObjectsModule, nullptr);
    FObjectStore->ObjectHeaderForChange(FId).ParentId = value;
    FObjectStore->Changed();
}

int32_t TStoredObject::ParentPropId() const { return FObjectStore->ObjectHeader(FId).ParentPropId; }

void TStoredObject::SetParentPropId(int32_t value) {
    // The header stores the id in one byte, so a larger value would be cut: 256 would become 0,
    // which ParentProp reads as no property.
    TARVIK_ASSERT(value >= 0 && value <= cMaxPropId, cStoredObjectsModule, nullptr);
    FObjectStore->ObjectHeaderForChange(FId).ParentPropId = uint8_t(value);
    FObjectStore->Changed();
}

TStoredObject* TStoredObject::ParentObj() {
    if (FId == 0) return nullptr;
    const int32_t p = ParentId();
    // Ids run from 0 to ObjectCount - 1; a header naming anything else gives no parent instead of
    // a bad lookup.
    if (p < 0 || p >= FObjectStore->ObjectCount()) return nullptr;
    return FObjectStore->GetObject(p);
}

int32_t TStoredObject::PropertyCount() const {
    const int32_t classId = ClassId();
    // Class ids start at 1, so 0 or an id beyond the class table means no described properties.
    if (classId < 1 || classId > FObjectStore->ClassCount()) return 0;
    return int32_t(FObjectStore->ClassDescription(classId).Properties.size());
}

// Marks what is already made as to be written. It uses PropertyAt, so it does not create
// properties of the class that nobody has asked for.
void TStoredObject::InitNewObject() {
    const int32_t limit = PropertyIdLimit();
    for (int32_t id = 1; id <= limit; ++id)
        if (TStoredProperty* p = PropertyAt(id)) p->IsStored = true;
}

// Loads at most once; new objects have nothing to load. If LoadObject throws, FLoaded is not set
// here and the next access tries again.
void TStoredObject::EnsureLoaded() {
    if (FLoaded || FNew) return;
    FObjectStore->LoadObject(FId);
    FLoaded = true;
    // Called after FLoaded is set, so properties read from there return at the first check instead
    // of starting another load.
    AfterLoad();
}

void TStoredObject::Changed() {
    // Once marked, further changes are cheap: the store has been told already.
    if (FModified) return;
    // An object from storage has to be loaded before it is changed. StartSet sees to that for
    // property setters.
    TARVIK_ASSERT(FNew || FLoaded, cStoredObjectsModule, nullptr);
    FModified = true;
    FObjectStore->Changed();
}

// Reads a count followed by an id, a size and the value bytes for each property. Errors do not
// leave this method: the user gets a message, false is returned, and the properties read before
// the error remain.
bool TStoredObject::ReadPropsFromStream(TSizeEncAccess& enc) {
    const int32_t classId = ClassId();
    TClassDescription* cls = classId >= 1 && classId <= FObjectStore->ClassCount()
                                 ? &FObjectStore->FClasses[size_t(classId - 1)]
                                 : nullptr;
    // An object read before any of its properties was asked for gets cells for the ids its
    // data holds. Objects of a class mostly hold the same ids: while the last one read fitted
    // its layout exactly, the next takes that layout without a walk over its ids first.
    bool placed = false;
    if (!FBlock || FBlock->Cells == 0) {
        placed = true;
        // The remembered layout is taken only when the object has no block. With properties
        // already made apart it could contain cells for the same ids, which PrepareCells avoids by
        // checking each one.
        if (cls && cls->ReadLayout != 0 && !FBlock) {
            TakeCells(cls->ReadLayout, cls->ReadLayoutCells);
        } else {
            bool held[cMaxPropId] = {};
            int32_t highest = 0;
            const int32_t start = enc.Pos();
            try {
                const uint32_t count = ReadSmallVEnc(enc);
                // A first walk that only collects ids and skips the values. It stops quietly once
                // the remaining entries cannot fit at two bytes each: three entries need 6 bytes,
                // so with 5 left the loop does not start. The second walk reports the error.
                for (uint32_t i = 0; i < count && int64_t(count - i) * 2 <= enc.Size() - enc.Pos(); ++i) {
                    const uint32_t id = ReadSmallVEnc(enc);
                    const uint32_t size = ReadSmallVEnc(enc);
                    if (id < 1 || id > uint32_t(cMaxPropId) || int64_t(size) > enc.Size() - enc.Pos()) break;
                    held[id - 1] = true;
                    highest = std::max(highest, int32_t(id));
                    enc.SetPos(enc.Pos() + int32_t(size));
                }
            } catch (const std::exception&) {}
            // Back to the count, also after an exception, since the real reading starts from the
            // same place.
            enc.SetPos(start);
            if (highest > 0) PrepareCells(held, highest);
        }
    }
    try {
        const uint32_t count = ReadSmallVEnc(enc);
        // Each stored property takes at least two bytes (its id and its size).
        if (int64_t(count) * 2 > enc.Size() - enc.Pos()) throw Exception("Property count beyond the data");
        // The block's layout and the class's descriptions, looked up once for the whole block:
        // a property whose cell is there is taken or made in it directly.
        const TStoredCellLayout* layout = FBlock && FBlock->Layout ? &BlockLayout() : nullptr;
        // Without cells or without a known class this is null, and every property goes through
        // GetPropertyById.
        const std::vector<TPropertyDescription>* descriptions = layout && cls ? &cls->Properties : nullptr;
        // Whether every value of the data found its cell and filled every cell of the layout.
        int32_t inCells = 0;
        bool fitted = layout != nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = ReadSmallVEnc(enc);
            const uint32_t size = ReadSmallVEnc(enc);
            if (id < 1 || id > uint32_t(cMaxPropId)) throw Exception("Invalid property id");
            if (int64_t(size) > enc.Size() - enc.Pos()) throw Exception("Property size beyond the data");
            TStoredProperty* prop = nullptr;
            if (descriptions && id <= descriptions->size())
                if (char* cell = FBlock->CellPlace(*layout, int32_t(id))) {
                    // An id that occurs twice in the data finds its cell made and is read again
                    // into the same property; the last value wins.
                    if (TPropertyBlock::CellMade(cell)) {
                        prop = std::launder(reinterpret_cast<TStoredProperty*>(cell));
                    } else {
                        const TPropertyDescription& d = (*descriptions)[id - 1];
                        const uint8_t type = d.PropType & 0x7F;
                        // A cell has the size of the kind it was laid out for, so it is used only
                        // while the class still describes that kind.
                        if (layout->Kinds[id - 1] == type) {
                            prop = MakeStoredPropertyIn(cell, this, int32_t(id), type, d.Precision);
                            // Counts cells made here, not values read, so a repeated id does not
                            // make the layout look fuller than it is.
                            ++inCells;
                        }
                    }
                }
            if (!prop) {
                prop = GetPropertyById(int32_t(id));
                // A kind that never gets a cell does not spoil the fit, but one that could have
                // had a cell and did not find it does.
                fitted = fitted && StoredCellSize(prop->PropType() & 0x7F) == 0;
            }
            // Set before the value is read, because the default ReadFromStream skips exactly this
            // many bytes.
            prop->PropSize = int32_t(size);
            prop->IsStored = true;
            const int32_t end = enc.Pos() + int32_t(size);
            prop->ReadFromStream(enc);
            // The position is set from the size in the data, whatever the property consumed, so a
            // kind that reads too little or too much does not shift the entries after it.
            enc.SetPos(end);
        }
        if (cls && placed) {
            // The layout is tested through fitted first, so a missing one is not dereferenced.
            // With 4 cells in the layout and 3 made, the fit fails, the layout is forgotten and
            // the next object of the class has its ids walked again.
            fitted = fitted && inCells == layout->Filled;
            cls->ReadLayout = fitted ? FBlock->Layout : 0;
            cls->ReadLayoutCells = fitted ? FBlock->Cells : 0;
        }
        return true;
    } catch (const std::exception&) {
        // Data that broke off says nothing reliable about the next object, so its layout is not
        // reused.
        if (cls) cls->ReadLayout = 0;
        std::string className;
        // Finding the class name may itself fail when the data is damaged; the message is then
        // shown without it.
        try {
            className = StoredClassName();
        } catch (...) {
        }
        ShowMessage(className + "(" + FObjectStore->GetName(FId) +
                    ") could not be loaded completely. Some or all properties have been lost.");
        return false;
    }
}

// Writes the form ReadPropsFromStream reads. The count stands before the entries, hence two passes
// with the same test: with three properties made and one not stored, 2 is written and two entries
// follow.
void TStoredObject::WritePropsToStream(TSizeEncAccess& enc) {
    // Called before the limit is taken and the properties are counted, so what it adds or changes
    // is included.
    BeforeSave();
    uint32_t count = 0;
    const int32_t limit = PropertyIdLimit();
    for (int32_t id = 1; id <= limit; ++id)
        if (TStoredProperty* p = PropertyAt(id); p && p->IsStored) ++count;
    enc.WriteVEncUnsigned(count);
    for (int32_t id = 1; id <= limit; ++id)
        if (TStoredProperty* p = PropertyAt(id); p && p->IsStored) p->WriteToStream(enc);
}

// Gives the object a property by name and marks it as stored, so it is written even if no value is
// ever set. The precision is limited to what the signed byte of the class description can hold.
TStoredProperty* TStoredObject::AddProperty(const std::string& name, TPropertyType propType, int32_t precision,
                                            const std::string& description) {
    TARVIK_ASSERT(precision >= -128 && precision <= 127, cStoredObjectsModule, nullptr);
    const int32_t id = FObjectStore->GetPropertyId(ClassId(), name, propType, int8_t(precision), description);
    TStoredProperty* prop = GetPropertyById(id);
    prop->IsStored = true;
    return prop;
}

// For enumerations the precision carries the enumeration's id: an id of 5 is passed on as
// precision 5 to the overload above, where the integer argument selects it.
TStoredProperty* TStoredObject::AddProperty(const std::string& name, TPropertyType propType,
                                            const std::string& enumType, const std::string& description) {
    TARVIK_ASSERT(propType == ptEnum, cStoredObjectsModule, nullptr);
    const int32_t enumId = FObjectStore->GetEnumId(enumType);
    // The description's signed precision byte holds the enumeration id.
    TARVIK_ASSERT(enumId <= 127, cStoredObjectsModule, "Too many enumerations");
    return AddProperty(name, ptEnum, enumId, description);
}

// Asks the class, not the object: when the class has the name, the property is made if necessary.
// On failure prop is null, whatever it held before.
bool TStoredObject::HasProperty(const std::string& name, TStoredProperty*& prop) {
    int32_t id = 0;
    prop = nullptr;
    if (FObjectStore->HasProperty(ClassId(), name, id)) prop = GetPropertyById(id);
    return prop != nullptr;
}

TStoredProperty* TStoredObject::GetPropertyByName(const std::string& name) {
    return GetPropertyById(FObjectStore->GetPropertyId(ClassId(), name));
}

// Looks without creating, so null means "not made yet" and not "unknown to the class". Use
// GetPropertyById where a property is required.
TStoredProperty* TStoredObject::PropertyAt(int32_t id) const {
    if (id < 1 || !FBlock) return nullptr;
    if (FBlock->Layout)
        if (TStoredProperty* cell = FBlock->Cell(BlockLayout(), id)) return cell;
    return id <= FBlock->OthersCount ? FBlock->Others[id - 1] : nullptr;
}

// Returns the property of this id, making it on first use. The object keeps ownership, and the
// address stays the same for the object's life.
TStoredProperty* TStoredObject::GetPropertyById(int32_t id) {
    TARVIK_ASSERT(id >= 1 && id <= cMaxPropId, cStoredObjectsModule, nullptr);
    // A property made already is answered without looking at the class description.
    if (TStoredProperty* made = PropertyAt(id)) return made;
    // The class description is looked up once for the count and the kind (as PropertyCount does).
    const int32_t classId = ClassId();
    const TClassDescription* cls =
        classId >= 1 && classId <= FObjectStore->ClassCount() ? &FObjectStore->ClassDescription(classId) : nullptr;
    const int32_t count = cls ? int32_t(cls->Properties.size()) : 0;
    // An id the class does not describe is still given a property, as plain bytes. In a class with
    // 4 properties, id 6 becomes such a property and Others grows to 6 slots.
    uint8_t type = ptBytes;
    int8_t precision = 0;
    if (id <= count) {
        const TPropertyDescription& d = cls->Properties[size_t(id - 1)];
        type = d.PropType & 0x7F;
        precision = d.Precision;
    }
    // A value kind of the class goes into a cell: the first such property of an object
    // makes cells for every id of its class.
    if (id <= count && StoredCellSize(type) > 0) {
        if (!FBlock) {
            // Objects of a class mostly have nothing yet when their first property is asked
            // for: they all take the layout with a cell for every id, found once per class.
            TClassDescription& description = FObjectStore->FClasses[size_t(classId - 1)];
            // The layout is valid for the number of properties it was made for. If it was found
            // with 5 and the class now has 6, it is worked out again so that the new id gets a
            // cell too.
            if (description.AllLayout != 0 && description.AllLayoutFor == count) {
                TakeCells(description.AllLayout, description.AllLayoutCells);
            } else {
                bool all[cMaxPropId];
                std::fill(std::begin(all), std::end(all), true);
                PrepareCells(all, count);
                description.AllLayout = FBlock ? FBlock->Layout : 0;
                description.AllLayoutCells = FBlock ? FBlock->Cells : 0;
                description.AllLayoutFor = count;
            }
        } else if (FBlock->Cells == 0) {
            // This object already has properties made apart, which PrepareCells leaves out of the
            // layout. The result suits this object alone and is therefore not remembered for the
            // class.
            bool all[cMaxPropId];
            std::fill(std::begin(all), std::end(all), true);
            PrepareCells(all, count);
        }
        if (FBlock && FBlock->Layout) {
            const TStoredCellLayout& layout = BlockLayout();
            // The cell can be missing although the kind has one, for example when the cells were
            // laid out for the ids in the data and this id was not among them. The property then
            // goes into a slot below.
            if (char* cell = FBlock->CellPlace(layout, id); cell && layout.Kinds[size_t(id - 1)] == type)
                return MakeStoredPropertyIn(cell, this, id, type, precision);
        }
    }
    EnsurePropertySlots(std::max(count, id));
    // Ownership passes from the smart pointer to the slot; the destructor of the object deletes
    // it.
    TStoredProperty* made = MakeStoredProperty(this, id, type, precision).release();
    FBlock->Others[id - 1] = made;
    return made;
}

// Stores a property made outside, and owns it from then on. It is called by the named constructor
// of TStoredProperty, and the property must come from new because the slot is later deleted.
void TStoredObject::SetPropertyById(int32_t id, TStoredProperty* value) {
    std::unique_ptr<TStoredProperty> owned(value);
    TARVIK_ASSERT(id >= 1 && id <= cMaxPropId, cStoredObjectsModule, nullptr);
    // A property made by name for a new object of its class: the class knows it now, so the
    // slots are sized for the whole class at once.
    TARVIK_ASSERT(!PropertyAt(id), cStoredObjectsModule, "Property already assigned");
    EnsurePropertySlots(std::max(PropertyCount(), id));
    FBlock->Others[id - 1] = owned.release();
}

// --- comparing, assigning, searching -------------------------------------------------------------

bool TStoredObject::IsSameAs(TStoredObject* source) {
    // Only objects of exactly the same class are compared, which lets ids be matched directly. A
    // property made on one side alone counts as no difference, as nothing is created for the
    // comparison.
    if (!source || source->ClassType() != ClassType()) return false;
    const int32_t count = PropertyCount();
    for (int32_t id = 1; id <= count; ++id) {
        TStoredProperty* mine = PropertyAt(id);
        TStoredProperty* theirs = source->PropertyAt(id);
        if (mine && theirs && theirs->CompareTo(mine) != 0) return false;
    }
    return true;
}

// Copies between objects of exactly the same class, and only properties made on both sides; for
// anything else it does nothing. Unlike Assign it leaves the name alone.
void TStoredObject::Copy(TStoredObject* source) {
    if (!source || source->ClassType() != ClassType()) return;
    const int32_t count = PropertyCount();
    for (int32_t id = 1; id <= count; ++id) {
        TStoredProperty* mine = PropertyAt(id);
        TStoredProperty* theirs = source->PropertyAt(id);
        if (mine && theirs) mine->Copy(theirs);
    }
}

// Takes over the name and properties of another object. The roots mark the two trees being
// assigned and are handed down unchanged; the outermost call may leave them null. Objects of
// unrelated classes are left untouched, including the name.
void TStoredObject::Assign(TStoredObject* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    if (!source) return;
    if (!sourceRoot) sourceRoot = source;
    if (!targetRoot) targetRoot = this;
    // Matches by name where ids may mean different things, as in another store or a derived class.
    // Properties are made on both sides as needed, and those the target's class does not know are
    // skipped.
    auto byName = [&](TStoredObject* from, TStoredObject* to) {
        const int32_t count = from->PropertyCount();
        for (int32_t id = 1; id <= count; ++id) {
            TStoredProperty* src = from->GetPropertyById(id);
            TStoredProperty* dst = nullptr;
            if (to->HasProperty(src->PropName(), dst)) dst->Assign(src, sourceRoot, targetRoot);
        }
    };
    const TStoredObjectClass* mine = ClassType();
    const TStoredObjectClass* theirs = source->ClassType();
    if (mine == theirs) {
        SetName(source->Name());
        // Within one store both objects share a class description, so equal ids mean the same
        // property and names need not be compared. Only properties made on both sides take part.
        if (source->ObjectStore() == FObjectStore) {
            const int32_t count = PropertyCount();
            for (int32_t id = 1; id <= count; ++id) {
                TStoredProperty* dst = PropertyAt(id);
                TStoredProperty* src = source->PropertyAt(id);
                if (dst && src) dst->Assign(src, sourceRoot, targetRoot);
            }
        } else {
            byName(source, this);
        }
    } else if (mine->InheritsFrom(theirs) || theirs->InheritsFrom(mine)) {
        SetName(source->Name());
        byName(source, this);
    }
}

// An owned object is removed through its container, which must drop its entry as well. Do not use
// the object after this call.
void TStoredObject::Delete() {
    if (TContainerProperty* parent = ParentProp())
        parent->RemoveChild(this);
    else
        FObjectStore->DeleteObject(FId);
}

TContainerProperty* TStoredObject::ParentProp() {
    const int32_t propId = ParentPropId();
    TStoredObject* parent = ParentObj();
    // Property id 0 means that the header names no property. The cast below also gives null when
    // the parent's property is not a container.
    if (!parent || propId == 0) return nullptr;
    return dynamic_cast<TContainerProperty*>(parent->GetPropertyById(propId));
}

TCollectionProperty* TStoredObject::Collection() { return dynamic_cast<TCollectionProperty*>(ParentProp()); }

void TStoredObject::SetCollection(TCollectionProperty* value) {
    TCollectionProperty* current = Collection();
    // This moves an object between collections; it neither puts a free object into one nor takes
    // it out when value is null.
    if (!current || !value || current == value) return;
    TARVIK_ASSERT(!value->ItemClass() || ClassType()->InheritsFrom(value->ItemClass()), cStoredObjectsModule,
                  ("Collection cannot accept objects of type " + std::string(ClassType()->Name)).c_str());
    // Released before being added, so it is not listed in two collections at once. The class check
    // comes earlier, so a refused object stays where it is.
    current->Release(current->IndexOf(this));
    value->Add(this);
}

// Answers 0 both for the first item and for an object in no collection; use Collection to tell
// them apart.
int32_t TStoredObject::Index() {
    TCollectionProperty* c = Collection();
    return c ? std::max(c->IndexOf(this), 0) : 0;
}

void TStoredObject::SetIndex(int32_t value) {
    if (TCollectionProperty* c = Collection()) c->Move(c->IndexOf(this), value);
}

// Answers 0 when the object is not in a collection with lookup ids.
int32_t TStoredObject::LookupId() {
    auto* c = dynamic_cast<TLookupCollectionProperty*>(Collection());
    const int32_t i = c ? c->IndexOf(this) : -1;
    return i >= 0 ? c->GetLookupId(i) : 0;
}

// Adds a number when another item of the collection has the name. With "Layer" and "Layer 2"
// taken, "Layer" becomes "Layer 3". Outside a collection the name is set as given.
void TStoredObject::SetUniqueName(const std::string& value) {
    std::string name = value;
    if (TCollectionProperty* c = Collection()) {
        auto takenByOther = [&](const std::string& n) {
            for (int32_t i = 0; i < c->Count(); ++i)
                if (c->GetId(i) != FId && c->GetName(i) == n) return true;
            return false;
        };
        if (takenByOther(name))
            for (int32_t n = 2;; ++n)
                if (!takenByOther(value + " " + std::to_string(n))) {
                    name = value + " " + std::to_string(n);
                    break;
                }
    }
    SetName(name);
}

// Searches this object first, then its owned children depth first in the order of property ids.
// The magic numbers are not tested here, only passed on. References are not followed, so the
// search stays within the owned tree.
TStoredObject* TStoredObject::FindObject(const std::string& name, const TStoredObjectClass* objClass,
                                         int32_t magicNum, int32_t sourceMagicNum) {
    if ((!objClass || ClassType()->InheritsFrom(objClass)) && Name() == name) return this;
    const int32_t count = PropertyCount();
    for (int32_t id = 1; id <= count; ++id) {
        TStoredProperty* prop = GetPropertyById(id);
        TStoredObject* found = nullptr;
        if (auto* c = dynamic_cast<TCollectionProperty*>(prop))
            found = c->FindObject(name, objClass, magicNum, sourceMagicNum);
        else if (auto* o = dynamic_cast<TObjectProperty*>(prop))
            if (TStoredObject* child = o->TheObject()) found = child->FindObject(name, objClass, magicNum, sourceMagicNum);
        if (found) return found;
    }
    return nullptr;
}

// Looks for exactly this class; an ancestor of a derived class does not match.
TStoredObject* TStoredObject::FindParent(const TStoredObjectClass* parentClass) {
    // A proper chain cannot have more links than there are objects, so this bound ends the walk if
    // damaged parent ids form a circle. IsParentOf and GetPath use the same limit.
    int32_t steps = FObjectStore->ObjectCount();
    for (TStoredObject* p = ParentObj(); p && steps-- > 0; p = p->ParentObj())
        if (p->ClassType() == parentClass) return p;
    return nullptr;
}

// True for any ancestor, not just the direct parent. An object is not its own parent, and null
// gives false.
bool TStoredObject::IsParentOf(TStoredObject* childObj) {
    int32_t steps = FObjectStore->ObjectCount();
    for (TStoredObject* p = childObj ? childObj->ParentObj() : nullptr; p && steps-- > 0; p = p->ParentObj())
        if (p == this) return true;
    return false;
}

// Joins names from the outermost accepted ancestor down to this object: "C" inside "B" inside "A"
// with "/" grows from "C" to "B/C" to "A/B/C".
std::string TStoredObject::GetPath(const std::string& separator, const TStoredObjectClass* allowClass,
                                   const TStoredObjectClass* terminalClass) {
    // Without any class given, the path covers the unbroken run of ancestors of this object's own
    // class or derived from it.
    if (!allowClass && !terminalClass) allowClass = ClassType();
    std::string path = Name();
    int32_t steps = FObjectStore->ObjectCount();
    for (TStoredObject* p = ParentObj(); p && steps-- > 0; p = p->ParentObj()) {
        // The terminal object ends the path and is not part of it.
        if (terminalClass && p->ClassType()->InheritsFrom(terminalClass)) break;
        if (allowClass && !p->ClassType()->InheritsFrom(allowClass)) break;
        if (!path.empty()) path = separator + path;
        path = p->Name() + path;
    }
    return path;
}

// --- references kept by the object itself --------------------------------------------------------

int32_t TStoredObject::AddInReference(TStoredObject* fromObject, int32_t fromPropId) {
    // The incoming references of an object form a chain, newest first: the header holds the last
    // one and each record points to the one before. If LastInRef is 4 and the new record is 9,
    // record 9 points to 4 and the header to 9.
    const int32_t r = FObjectStore->NewReference();
    TObjRef& ref = FObjectStore->ReferenceForChange(r);
    TObjectHeader& h = FObjectStore->ObjectHeaderForChange(FId);
    ref.FromId = fromObject->Id();
    ref.FromPropId = uint8_t(fromPropId);
    ref.ToId = FId;
    // Kept so that a later walk can tell whether the reference was made for the object as it is
    // now.
    ref.ToMagic = h.MagicNumber;
    // Filled in only for another store; inside one store FromFile is expected to be 0, which is
    // what FindInReference tests for.
    if (fromObject->ObjectStore() != FObjectStore) ref.FromFile = FObjectStore->GetExternalId(fromObject);
    ref.PrevInRef = h.LastInRef;
    h.LastInRef = r;
    return r;
}

// Within a store an existing link from the same object and property is reused, so repeated calls
// do not lengthen the chain. A target in another store is recorded by this object's own store
// instead.
int32_t TStoredObject::AddOutReference(TStoredObject* toObject, int32_t fromPropId) {
    if (toObject->ObjectStore() != FObjectStore) return FObjectStore->NewReference(this, toObject, fromPropId);
    const int32_t found = toObject->FindInReference(this, fromPropId);
    return found ? found : toObject->AddInReference(this, fromPropId);
}

int32_t TStoredObject::FindInReference(TStoredObject* fromObject, int32_t fromPropId) {
    TStoredObjects& store = *FObjectStore;
    const bool external = fromObject->ObjectStore() != FObjectStore;
    int32_t steps = store.ReferenceCount();
    // A record number of 0 ends the chain. The step limit does the same if damaged links form a
    // circle.
    for (int32_t r = store.ObjectHeader(FId).LastInRef; r > 0 && steps-- > 0;) {
        const TObjRef& ref = store.Reference(r);
        if (ref.FromId == fromObject->Id() && ref.FromPropId == fromPropId) {
            if (external) {
                // Ids are unique only within a store, so for a source outside it the file must
                // match as well as the object and property ids.
                if (ref.ToFile == 0 && ref.FromFile != 0 &&
                    store.GetExternalStore(ref.FromFile) == fromObject->ObjectStore())
                    return r;
            } else if (ref.FromFile == 0 && ref.ToFile == 0) {
                return r;
            }
        }
        r = ref.PrevInRef;
    }
    return 0;
}

// Walks the chain with a cursor in the object: pass true to start and false to go on, until it
// returns 0. FirstInRefObj and NextInRefObj move the same cursor, so two such walks must not
// overlap.
int32_t TStoredObject::FindInReference(bool first) {
    if (first)
        FInRefPtr = FObjectStore->ObjectHeader(FId).LastInRef;
    else if (FInRefPtr > 0)
        FInRefPtr = FObjectStore->Reference(FInRefPtr).PrevInRef;
    return FInRefPtr;
}

// The same walk with the cursor held by the caller, so several can run side by side. Start with
// started false and pass the same ref back each time, since its PrevInRef leads to the next
// record.
bool TStoredObject::FindInReference(TObjRef& ref, bool& started) {
    const int32_t next = started ? ref.PrevInRef : FObjectStore->ObjectHeader(FId).LastInRef;
    started = true;
    if (next <= 0) return false;
    ref = FObjectStore->Reference(next);
    return true;
}

TStoredObject* TStoredObject::FirstInRefObj(const TStoredObjectClass* classType) {
    FInRefPtr = FObjectStore->ObjectHeader(FId).LastInRef;
    return NextInRefObj(classType);
}

TStoredObject* TStoredObject::NextInRefObj(const TStoredObjectClass* classType) {
    const int32_t magic = MagicNumber();
    int32_t steps = FObjectStore->ReferenceCount();
    while (FInRefPtr > 0 && steps-- > 0) {
        // Copied rather than referenced, so the values stay as read while the fetch below runs in
        // the store.
        const TObjRef ref = FObjectStore->Reference(FInRefPtr);
        // The cursor moves on before the object is fetched, so the next call continues after the
        // record whose object is returned.
        FInRefPtr = ref.PrevInRef;
        // The reference was made for a different magic number and so does not count for the
        // present object.
        if (ref.ToMagic != magic) continue;
        TStoredObject* obj = FObjectStore->FetchExternalObject(ref.FromFile, ref.FromId, classType, 0);
        if (obj) return obj;
    }
    return nullptr;
}

// --- property base -------------------------------------------------------------------------------

void* TStoredProperty::operator new(std::size_t size) {
    // Leaves room for a pointer to the owner just before the property. With 8-byte pointers, a
    // property of 40 bytes takes 48, and the address returned is 8 beyond the start.
    return static_cast<char*>(storedpool::Allocate(size + sizeof(TStoredObject*))) + sizeof(TStoredObject*);
}

void TStoredProperty::operator delete(void* record, std::size_t size) noexcept {
    // Undoes the shift made by operator new; both address and size must match what was allocated.
    if (record) storedpool::Release(static_cast<char*>(record) - sizeof(TStoredObject*), size + sizeof(TStoredObject*));
}

// Records the distance back to a word holding the owner. In a cell that word is the start of the
// block; otherwise it is the one just before the property. Either way the owner is read from the
// property's address minus FOwnerOffset, with no pointer stored in the property.
void TStoredProperty::TakeOwner(TStoredObject* storedObject) {
    if (storedObject && storedObject->InCell(this)) {
        // Fits in 16 bits because a block stays below 64 KB.
        FOwnerOffset = uint16_t(reinterpret_cast<char*>(this) - reinterpret_cast<char*>(storedObject->FBlock));
        return;
    }
    // Made by new: the pointer goes just before the property.
    FOwnerOffset = sizeof(TStoredObject*);
    std::memcpy(reinterpret_cast<char*>(this) - FOwnerOffset, &storedObject, sizeof storedObject);
}

TStoredProperty::TStoredProperty(TStoredObject* storedObject, int32_t id) : PropId(uint8_t(id)), IsStored(true) {
    TakeOwner(storedObject);
}

TStoredProperty::TStoredProperty(TStoredObject* storedObject, const std::string& name, TPropertyType propType,
                                 int32_t precision, const std::string& description)
    : IsStored(true) {
    TakeOwner(storedObject);
    TARVIK_ASSERT(precision >= -128 && precision <= 127, cStoredObjectsModule, nullptr);
    // The id comes from the class by name and kind. The owner was recorded earlier, so the
    // property is already tied to its object when it is handed over.
    PropId = uint8_t(storedObject->ObjectStore()->GetPropertyId(storedObject->ClassId(), name, propType,
                                                                int8_t(precision), description));
    // From here on the object owns the property, so code that creates one this way must not delete
    // it.
    storedObject->SetPropertyById(PropId, this);
}

std::string TStoredProperty::PropName() const {
    const TStoredObjects* store = StoredObject()->ObjectStore();
    const auto& props = store->ClassDescription(StoredObject()->ClassId()).Properties;
    // Name, kind, precision and description are read from the class each time; the property
    // carries just its id. An id beyond the description gives an empty name, and the kind falls
    // back to plain bytes as in GetPropertyById.
    return size_t(PropId) <= props.size() ? props[size_t(PropId - 1)].PropName : std::string();
}

uint8_t TStoredProperty::PropType() const {
    const auto& props = StoredObject()->ObjectStore()->ClassDescription(StoredObject()->ClassId()).Properties;
    return size_t(PropId) <= props.size() ? props[size_t(PropId - 1)].PropType : uint8_t(ptBytes);
}

int8_t TStoredProperty::Precision() const {
    const auto& props = StoredObject()->ObjectStore()->ClassDescription(StoredObject()->ClassId()).Properties;
    return size_t(PropId) <= props.size() ? props[size_t(PropId - 1)].Precision : int8_t(0);
}

std::string TStoredProperty::Description() const {
    const auto& props = StoredObject()->ObjectStore()->ClassDescription(StoredObject()->ClassId()).Properties;
    return size_t(PropId) <= props.size() ? props[size_t(PropId - 1)].Description : std::string();
}

void TStoredProperty::CannotAccess(const char* verb, const char* as) const {
    throw Exception(std::string(verb) + PropName() + as);
}

std::string TStoredProperty::AsString() {
    throw Exception("Cannot access property " + PropName() + " (" + ClassName() + std::to_string(PropType() & 0x7F) +
                    ") as String");
}
// These accessors refuse by default, and a kind overrides those that make sense for it. The ones
// with a result need no return statement because CannotAccess always throws.
void TStoredProperty::SetAsString(const std::string&) { CannotAccess("Cannot set property ", " as String"); }
int32_t TStoredProperty::AsInteger() { CannotAccess("Cannot access property ", " as Integer"); }
void TStoredProperty::SetAsInteger(int32_t) { CannotAccess("Cannot set property ", " as Integer"); }
double TStoredProperty::AsFloat() { CannotAccess("Cannot access property ", " as Double"); }
void TStoredProperty::SetAsFloat(double) { CannotAccess("Cannot set property ", " as Double"); }
bool TStoredProperty::AsBoolean() { CannotAccess("Cannot access property ", " as Boolean"); }
void TStoredProperty::SetAsBoolean(bool) { CannotAccess("Cannot set property ", " as Boolean"); }

void TStoredProperty::WriteHead(TSizeEncAccess& enc, int32_t size) {
    PropSize = size;
    // An id and a size below 128 (nearly every one) are a byte each: the length bit with the
    // value, or the byte 0 for zero.
    if (PropId < 0x80 && size >= 0 && size < 0x80) {
        // Id 3 with size 5 is written as 0x83 0x85, and a size of zero as the byte 0.
        // ReadSmallVEnc takes the first form back by masking off the top bit.
        const uint8_t head[2] = {uint8_t(PropId == 0 ? 0 : 0x80 | PropId), uint8_t(size == 0 ? 0 : 0x80 | size)};
        enc.Write(head, 2);
        return;
    }
    enc.WriteVEncUnsigned(uint32_t(PropId));
    enc.WriteVEncUnsigned(uint32_t(size));
}

// The fewest bytes that hold the value: 255 needs 1, 256 needs 2, 65536 needs 3. Zero needs none,
// so it can be stored as a size of 0.
int TStoredProperty::UnsignedBytes(uint32_t v) {
    if (v == 0) return 0;
    if (v < 256) return 1;
    if (v <= 65535) return 2;
    if (v <= 16777215) return 3;
    return 4;
}

// Skips a value the kind does not interpret, which keeps the position right for the next property.
void TStoredProperty::ReadFromStream(TSizeEncAccess& enc) { enc.SetPos(enc.Pos() + PropSize); }

void TStoredProperty::WriteToStream(TSizeEncAccess& enc) { WriteHead(enc, PropSize); }

void TStoredProperty::Assign(TStoredProperty* source, TStoredObject*, TStoredObject*) {
    throw Exception(std::string("Cannot assign ") + (source ? source->ClassName() : "nil") + " to " + ClassName());
}

// Marks the property and then its object, which in turn tells the store the first time.
void TStoredProperty::Changed() {
    FModified = true;
    StoredObject()->Changed();
}

// To be called before a value is read: the store's check comes first, then the object is loaded,
// since until then the property does not hold the stored value.
void TStoredProperty::StartGet() {
    StoredObject()->ObjectStore()->CheckReading();
    StoredObject()->EnsureLoaded();
}

// Loading before a write matters as well: otherwise a later load would overwrite the new value,
// and Changed would fail its check that the object is loaded or new.
void TStoredProperty::StartSet() {
    StoredObject()->ObjectStore()->CheckWriting();
    StoredObject()->EnsureLoaded();
}

}  // namespace tarvik
