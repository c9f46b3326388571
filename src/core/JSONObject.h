// The system's JSON value: a parsed document, or any node of one, read through typed member
// getters, built and changed member by member, compared, written through TJSON, and diffed
// and merged (the difference format is described at DiffTo).
//
// Parsing works in place: strings without escapes and member names point into the text,
// which must then outlive the nodes unless it was parsed with Copy. Every node remembers where
// its text began, so errors name the absolute byte position in the whole document.
//
// What the parser reads: RFC 8259 JSON (every escape, \u escapes with surrogate pairs; a
// lone surrogate becomes U+FFFD), plus bare member names and a comma before the closing brace.
// Integer literals beyond the 64-bit range become doubles (the nearest one); doubles are
// correctly rounded; a value nested deeper than kMaxDepth levels is refused with an error, so
// no input can exhaust the stack. Text after the outermost value is not looked at (EndPtr
// shows where parsing stopped).
//
// Members keep their insertion order (used for writing, comparing and iterating); MemberIndex
// keeps them sorted by name for binary search. Names are equal when their texts are equal
// byte for byte; a name given as an integer is the text of its digits. A name met twice keeps
// one member, at its first position, with the last value.
//
// Pointers to members and items hold until the node's member list changes.
//
// A parsed document keeps its containers' members in the parser's compact form (core/
// JSONTape.h) until they are first asked for; they are built then, one level at a time, as
// the nodes the parser would have made. Writing a container whose members were never asked
// for reads the compact form directly. Like the name index, building happens on const
// access too, so one tree must not be read from two threads at once.
#pragma once

#include "core/DataCore.h"
#include "core/JSON.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TStrings;

enum class TJSONNull { Null };

struct TJSONObject;
using PJSONObject = TJSONObject*;
class TJSONTape;

// The members of an object or items of an array: an array of nodes, or, for a parsed
// container not yet asked for, the place of its entry in the parsed document. Members built
// from the document live in its node pool until the list grows; then they move to an array
// of the list's own.
class TJSONMembers {
public:
    using value_type = TJSONObject;
    using iterator = TJSONObject*;
    using const_iterator = const TJSONObject*;

    TJSONMembers() = default;
    // A copy is built from the source's members and holds nodes only.
    TJSONMembers(const TJSONMembers& source);
    TJSONMembers& operator=(const TJSONMembers& source);
    TJSONMembers(TJSONMembers&& source) noexcept;
    TJSONMembers& operator=(TJSONMembers&& source) noexcept;
    ~TJSONMembers();

    size_t size() const;
    bool empty() const;
    TJSONObject* data();
    const TJSONObject* data() const;
    TJSONObject& operator[](size_t i);
    const TJSONObject& operator[](size_t i) const;
    TJSONObject* begin();
    TJSONObject* end();
    const TJSONObject* begin() const;
    const TJSONObject* end() const;
    TJSONObject& back();
    void clear();
    void reserve(size_t n);
    void resize(size_t n);
    void push_back(TJSONObject&& node);
    TJSONObject& emplace_back();
    TJSONObject* erase(const TJSONObject* at);

    // Whether the members are still only in the parsed document's compact form.
    bool Deferred() const { return FTape != nullptr && FData == nullptr; }

private:
    friend struct TJSONObject;
    void Build() const {
        if (Deferred()) BuildFromTape(true);
    }
    // inPool: the nodes go to the tape's node pool, else to an array of the list's own (for
    // a list that is thrown away soon, whose room the pool would never give back).
    void BuildFromTape(bool inPool) const;
    void Defer(std::shared_ptr<const TJSONTape> tape, uint32_t index);
    // An array of the list's own with room for capacity nodes, the members moved there.
    void Own(size_t capacity);
    void Release() noexcept;

    mutable TJSONObject* FData = nullptr;
    // The number of members; while deferred, the index of the container's entry in the tape.
    mutable uint32_t FSize = 0;
    // Room of an array of the list's own; 0 while the members live in the node pool.
    mutable uint32_t FCapacity = 0;
    // Deferred members are read from this tape; members in its node pool keep it alive.
    mutable std::shared_ptr<const TJSONTape> FTape;
};

// The name index of an object, held apart since most nodes never need one: no index is an
// empty one.
class TJSONNameIndex {
public:
    TJSONNameIndex() = default;
    TJSONNameIndex(const TJSONNameIndex& source)
        : FIndex(source.FIndex ? std::make_unique<std::vector<int32_t>>(*source.FIndex) : nullptr) {}
    TJSONNameIndex& operator=(const TJSONNameIndex& source) {
        if (this != &source) FIndex = source.FIndex ? std::make_unique<std::vector<int32_t>>(*source.FIndex) : nullptr;
        return *this;
    }
    TJSONNameIndex(TJSONNameIndex&&) noexcept = default;
    TJSONNameIndex& operator=(TJSONNameIndex&&) noexcept = default;

    size_t size() const { return FIndex ? FIndex->size() : 0; }
    void clear() { FIndex.reset(); }
    void resize(size_t n) { Get().resize(n); }
    int32_t& operator[](size_t i) { return (*FIndex)[i]; }
    int32_t operator[](size_t i) const { return (*FIndex)[i]; }
    std::vector<int32_t>::iterator begin() { return Get().begin(); }
    std::vector<int32_t>::iterator end() { return Get().end(); }
    void insert(std::vector<int32_t>::iterator at, int32_t i) { Get().insert(at, i); }

private:
    std::vector<int32_t>& Get() {
        if (!FIndex) FIndex = std::make_unique<std::vector<int32_t>>();
        return *FIndex;
    }
    std::unique_ptr<std::vector<int32_t>> FIndex;
};

struct TJSONObject {
    enum TJSONType : uint8_t { jtUnknown, jtKeyword, jtNumber, jtString, jtObject, jtArray, jtBinary };
    // Deepest nesting the parser accepts.
    static constexpr int kMaxDepth = 1000;

    TJSONType JSONType = jtUnknown;
    // Keyword: stNull, or stInt64 0/1 for false/true. Number: stInt64 or stDouble. String:
    // UTF-8 text (pointing into the source while no escape was met).
    TFieldValue JSONValue;
    // The name of a member of an object: UTF-8 text, or an Int64 for names given as integers.
    TFieldValue JSONName;
    // Members of an object or items of an array, in order.
    TJSONMembers Members;
    // Objects: indices into Members ordered by name; a parsed object gets it when first
    // searched.
    TJSONNameIndex MemberIndex;
    // Parser state, describing the node's text after parsing; kept behind the fields a walk
    // over the tree reads, so that those share as few cache lines as they can.
    int32_t Remaining = 0;
    int32_t BaseIndex = 0;
    const Byte* StartPtr = nullptr;
    const Byte* EndPtr = nullptr;

    // The private copy of the text of a document parsed with Copy.
    std::shared_ptr<const std::string> SourceCopy;

    TJSONObject() = default;
    // A copy owns all its bytes: it does not depend on the source's text or copy.
    TJSONObject(const TJSONObject& source);
    TJSONObject& operator=(const TJSONObject& source);
    TJSONObject(TJSONObject&&) noexcept = default;
    TJSONObject& operator=(TJSONObject&&) noexcept = default;

    // --- creating and parsing ------------------------------------------------------------
    void Init();
    void Init(const void* startPtr, int32_t length, bool copy, int32_t baseIndex = 0);
    static TJSONObject Create(const void* startPtr, int32_t length, bool copy, int32_t baseIndex = 0);
    // Without copy the caller keeps source alive as long as the node.
    static TJSONObject Create(std::string_view source, bool copy);
    // Parses the text at startPtr into this node; raises EJSONError naming the byte position.
    void InitValue(const void* startPtr, int32_t length, bool copy, int32_t baseIndex = 0);
    void InitFrom(const TJSON& json, bool copy);
    // Back to jtUnknown without members; the name stays.
    void Clear();
    // Type and name of source; an object receives each member through InsertMember, an array
    // each item through AddItem, a scalar the value (bytes copied when copy).
    void Assign(const TJSONObject& source, bool copy);

    // --- inspecting ------------------------------------------------------------------------
    int32_t MemberCount() const { return int32_t(Members.size()); }
    bool IsEmpty() const { return StartPtr == EndPtr; }
    bool IsNull() const { return JSONType == jtKeyword && JSONValue.StorageType == stNull; }
    void SetNull();
    bool IsNullOrBlank() const;
    // Deep equality; object members must have the same names in the same order.
    bool IsSameAs(const TJSONObject& right) const;
    static TJSONType JSONTypeFromStorageType(TStorageType storageType);

    // --- finding members -------------------------------------------------------------------
    PJSONObject FindMember(std::string_view name, bool add = false);
    PJSONObject FindMember(std::u16string_view name, bool add = false);
    PJSONObject FindMember(int32_t name, bool add = false);
    PJSONObject FindMember(const TFieldValue& name, bool add = false);
    bool FindMember(std::string_view name, PJSONObject& member);
    bool FindMember(const TFieldValue& name, PJSONObject& member);
    bool FindMemberIndex(std::string_view name, int32_t& index) const;
    bool FindMemberIndex(const TFieldValue& name, int32_t& index) const;
    bool HasMember(std::string_view name) const;
    bool HasMember(std::u16string_view name) const;
    bool HasMember(int32_t name) const;
    bool HasMember(std::string_view name, PJSONObject& member);
    bool HasMember(std::u16string_view name, PJSONObject& member);
    bool HasMember(int32_t name, PJSONObject& member);
    bool HasMember(const TFieldValue& name, PJSONObject& member);

    // --- typed getters (by name; without a default they raise Exception) --------------------
    const TFieldValue* GetValue(std::string_view name);
    std::string GetString(std::string_view name);
    std::string GetString(std::string_view name, std::string_view def);
    // Raises "JSON member %s is out of the 32-bit range" (or the 64-bit one) rather than cut.
    int32_t GetInteger(std::string_view name);
    int32_t GetInteger(std::string_view name, int32_t def);
    int64_t GetInt64(std::string_view name);
    int64_t GetInt64(std::string_view name, int64_t def);
    double GetFloat(std::string_view name);
    double GetFloat(std::string_view name, double def);
    bool GetBoolean(std::string_view name);
    bool GetBoolean(std::string_view name, bool def);
    void GetStrings(std::string_view name, TStrings& strings);
    std::string GetJSON(std::string_view name);
    std::string GetJSON(std::string_view name, std::string_view def);

    // --- setting and adding members ----------------------------------------------------------
    PJSONObject AddMember(std::string_view name, const TFieldValue& value, bool copy);
    PJSONObject AddMember(int32_t name, const TFieldValue& value, bool copy);
    PJSONObject AddMember(const TFieldValue& name, const TFieldValue& value, bool copy);
    PJSONObject SetValue(std::string_view name, const TFieldValue& value, bool copy) { return AddMember(name, value, copy); }
    PJSONObject AddMember(std::string_view name, int32_t value, bool nullIfZero = false);
    PJSONObject AddMember(std::string_view name, int64_t value, bool nullIfZero = false);
    PJSONObject AddMember(std::string_view name, double value, bool nullIfZero = false);
    PJSONObject AddMember(std::string_view name, std::string_view value, bool nullIfBlank = false);
    PJSONObject AddMember(std::string_view name, const char* value, bool nullIfBlank = false) {
        return AddMember(name, std::string_view(value ? value : ""), nullIfBlank);
    }
    PJSONObject AddMember(std::string_view name, bool value, bool nullIfFalse = false);
    PJSONObject AddMember(std::string_view name, TJSONNull);
    PJSONObject AddMember(std::string_view name, const TJSONObject& member, bool copy);
    PJSONObject AddMember(const TJSONObject& member, bool copy);
    PJSONObject SetInteger(std::string_view name, int32_t value) { return AddMember(name, value); }
    PJSONObject SetInt64(std::string_view name, int64_t value) { return AddMember(name, value); }
    PJSONObject SetFloat(std::string_view name, double value) { return AddMember(name, value); }
    PJSONObject SetString(std::string_view name, std::string_view value) { return AddMember(name, value); }
    PJSONObject SetBoolean(std::string_view name, bool value) { return AddMember(name, value); }
    PJSONObject SetNull(std::string_view name) { return AddMember(name, TJSONNull::Null); }
    // Merges into the member of newMember's name when there is one, else appends a copy.
    PJSONObject InsertMember(const TJSONObject& newMember, bool forwardMerge, bool copy);
    // The same; true when a member was appended, otherwise what the merge returned.
    bool InsertMember2(const TJSONObject& newMember, bool forwardMerge, bool copy);
    PJSONObject AddMemberArray(std::string_view name);

    bool DeleteMember(std::string_view name);
    bool DeleteMember(const TFieldValue& name);
    void DeleteMemberIndex(int32_t index);

    // --- arrays ------------------------------------------------------------------------------
    PJSONObject AddItem();
    PJSONObject AddItem(int32_t value);
    PJSONObject AddItem(const TJSONObject& source, bool copy);
    void DeleteItemIndex(int32_t index);
    void MoveItem(int32_t fromIndex, int32_t toIndex);
    // The item whose key (its value, or its first member's value) equals source's key.
    PJSONObject FindItem(const TJSONObject& source);

    // --- writing -------------------------------------------------------------------------------
    void WriteTo(TJSON& json, bool moreToFollow = false) const;
    void WriteMemberTo(TJSON& json) const;
    void WriteMembersTo(TJSON& json) const;
    std::string GetJSON(TJSONOptions options = 0) const;

    // --- differences and merging ---------------------------------------------------------------
    // The text that turns this node into to: objects list the members that changed (null for
    // a removed one); arrays list item operations, items being matched by their key: an
    // object {"Item": value, "Deleted": true} removes an item, "Ordinal" gives the index an
    // item must take. Equal objects or scalars give the empty text, equal arrays "[]".
    std::string DiffTo(const TJSONObject& to) const;
    bool DiffTo(const TJSONObject& to, TJSON& diff, int32_t fromArrayIndex, int32_t toArrayIndex) const;
    // Applies a difference; true when this node changed.
    bool Merge(const TJSONObject& source, bool forwardMerge, bool copy, int32_t arrayIndex = -1);

private:
    friend class TJSONMembers;
    friend class TJSONView;
    // The member of that name key, or null; add appends one (an unknown node becomes an object).
    PJSONObject FindByKey(std::string_view key, bool add, const TFieldValue* name);
    bool FindKeyIndex(std::string_view key, int32_t& slot) const;
    // Index rebuilt from Members (after parsing or deleting).
    void RebuildIndex();
    void RequireObjectForDelete() const;
    void RequireArray() const;
    PJSONObject AppendMember(const TJSONObject& source, bool copy);
    PJSONObject GetMember(std::string_view name);
    void MakeOwned();
    // This closed value (an object or array with all it holds) straight into the writer's text,
    // as WriteTo would write it after the comma, without the writer's level bookkeeping.
    void WriteTree(TJSON& json) const;
    // Whether WriteTo writes anything for this node.
    bool WritesText() const;
    // The value of entry index of tape, as WriteTree writes the nodes built from it.
    static void WriteTapeTree(TJSON& json, const std::shared_ptr<const TJSONTape>& tape, uint32_t index);
    // This node as the parser makes it from entry index of tape (the name too when named).
    void LoadFromTape(const std::shared_ptr<const TJSONTape>& tape, uint32_t index, bool named);
};

inline size_t TJSONMembers::size() const {
    Build();
    return FSize;
}
inline bool TJSONMembers::empty() const { return size() == 0; }
inline TJSONObject* TJSONMembers::data() {
    Build();
    return FData;
}
inline const TJSONObject* TJSONMembers::data() const {
    Build();
    return FData;
}
inline TJSONObject& TJSONMembers::operator[](size_t i) { return data()[i]; }
inline const TJSONObject& TJSONMembers::operator[](size_t i) const { return data()[i]; }
inline TJSONObject* TJSONMembers::begin() { return data(); }
// Built before the size is read: a deferred list keeps its entry's index there.
inline TJSONObject* TJSONMembers::end() {
    TJSONObject* d = data();
    return d + FSize;
}
inline const TJSONObject* TJSONMembers::begin() const { return data(); }
inline const TJSONObject* TJSONMembers::end() const {
    const TJSONObject* d = data();
    return d + FSize;
}
inline TJSONObject& TJSONMembers::back() {
    TJSONObject* d = data();
    return d[FSize - 1];
}

// A member's value read as the typed getters read it, errors naming the member name: a
// number, or a string of digits (GetFloat: of a number).
int64_t ReadJSONInt64(TJSONObject::TJSONType type, const TFieldValue& value, std::string_view name);
int32_t ReadJSONInteger(TJSONObject::TJSONType type, const TFieldValue& value, std::string_view name);
double ReadJSONFloat(TJSONObject::TJSONType type, const TFieldValue& value, std::string_view name);

// The key text of a member name: its bytes, or the digits of an integer name (7 significant
// digits for a double). buf holds at least 40 bytes.
std::string_view JSONNameKey(const TFieldValue& name, char* buf);

}  // namespace tarvik
