// Reading a parsed JSON document without building its nodes. A TJSONDocument parses a text
// into the compact form (core/JSONTape.h); a TJSONView names one value of it and reads that
// value, its name and its members in place. A node (TJSONObject) takes about 170 bytes and is
// built, once asked for, for every value read; a view takes none, so a caller that reads a
// document once and changes nothing (stored properties, a large document read value by value)
// reads every value at about the cost of the parse.
//
// A view reads what the node built from the same value holds: the same type, value, name and
// members in the same order; a name met twice in an object is one member, at its first
// position, with the last value. Strings are UTF-8 text in the document (a string with
// escapes decoded into the document's own room). Views and the texts they return are valid
// while their document lives and, unless it was parsed with copy, while its text lives; Node
// gives a node that keeps the document's compact form alive by itself.
#pragma once

#include "core/DataCore.h"
#include "core/JSONObject.h"
#include "core/JSONTape.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TJSONViewMembers;

class TJSONView {
public:
    // No value: the answer of Member for a name that is not there.
    TJSONView() = default;

    explicit operator bool() const { return FTape != nullptr; }
    // jtUnknown when there is no value.
    TJSONObject::TJSONType JSONType() const {
        return FTape ? KindTypes[FTape->Entries[FIndex].Kind] : TJSONObject::jtUnknown;
    }
    bool IsNull() const;
    // The member's name; empty for an item of an array and for the document's value.
    std::string_view Name() const;
    // The value as the node's JSONValue: keywords stNull or stInt64 0/1, numbers stInt64 or
    // stDouble, strings stPointerUTF8 into the document; empty for containers.
    TFieldValue Value() const;
    // The storage type of Value, without building it.
    TStorageType StorageType() const;
    // The number, an integer read as a double; 0 for what is not a number.
    double Number() const {
        if (!FTape) return 0;
        const TJSONTapeEntry& e = FTape->Entries[FIndex];
        return e.Kind == TJSONTapeEntry::tkDouble ? e.Float : e.Kind == TJSONTapeEntry::tkInt ? double(e.Int) : 0;
    }
    // A string's text; empty for what is not a string.
    std::string_view Text() const;
    // Read as the node's typed getters read a member of this name: a number, or a string of
    // digits; otherwise Exception "JSON member %s is not a number", "... out of the 32-bit (64-
    // bit) integer range".
    int32_t GetInteger() const;
    int64_t GetInt64() const;
    double GetFloat() const;
    // The absolute byte position where the value's text begins.
    int32_t Position() const;

    // Members of an object, items of an array; none for a scalar.
    TJSONViewMembers Members() const;
    int32_t MemberCount() const;
    // The member of that name (the last value of a repeated name), or no value. Each call reads
    // the object's names from the start.
    TJSONView Member(std::string_view name) const;

    // The node the parser builds from this value (members built when asked for, as always);
    // it holds the document's compact form and outlives the document.
    TJSONObject Node() const;

private:
    friend class TJSONDocument;
    friend class TJSONViewMembers;
    TJSONView(const TJSONTape* tape, uint32_t index, bool named) : FTape(tape), FIndex(index), FNamed(named) {}

    // The node type of each kind of entry.
    static constexpr TJSONObject::TJSONType KindTypes[] = {
        TJSONObject::jtKeyword, TJSONObject::jtKeyword, TJSONObject::jtKeyword, TJSONObject::jtNumber,
        TJSONObject::jtNumber,  TJSONObject::jtString,  TJSONObject::jtObject,  TJSONObject::jtArray};

    const TJSONTape* FTape = nullptr;
    uint32_t FIndex = 0;
    // A member of an object: the entry's name is the member's name.
    bool FNamed = false;
};

// The members of an object or the items of an array, in order.
class TJSONViewMembers {
public:
    class iterator {
    public:
        TJSONView operator*() const { return TJSONView(FTape, FIndex, FNamed); }
        iterator& operator++() {
            if (--FLeft == 0) return *this;
            FIndex = FPick ? *++FPick : FTape->Next(FIndex);
            return *this;
        }
        bool operator==(const iterator& other) const { return FLeft == other.FLeft; }
        bool operator!=(const iterator& other) const { return FLeft != other.FLeft; }

    private:
        friend class TJSONViewMembers;
        const TJSONTape* FTape = nullptr;
        uint32_t FIndex = 0;
        uint32_t FLeft = 0;
        // An object with a repeated name: the entries that stand, in order.
        const uint32_t* FPick = nullptr;
        bool FNamed = false;
    };

    iterator begin() const;
    iterator end() const { return iterator(); }
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }

private:
    friend class TJSONView;
    const TJSONTape* FTape = nullptr;
    uint32_t FFirst = 0;
    uint32_t FCount = 0;
    bool FNamed = false;
    std::vector<uint32_t> FPicked;
};

// A parsed document read through views.
class TJSONDocument {
public:
    TJSONDocument() = default;
    // Parses text; raises EJSONError naming the absolute byte position (baseIndex added).
    // Without copy the caller keeps text alive as long as the document, its views and nodes.
    explicit TJSONDocument(std::string_view text, bool copy = false, int32_t baseIndex = 0);

    // The document's value; no value for a text of white space only.
    TJSONView Root() const;

private:
    std::shared_ptr<const TJSONTape> FTape;
};

}  // namespace tarvik
