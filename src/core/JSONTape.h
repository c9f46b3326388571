// The compact form a parsed JSON document is held in until its nodes are asked for: one
// 32-byte entry per value in document order, escaped strings decoded into one arena. The
// parser (TJSONTapeParser) checks and converts everything while it fills the tape, so turning
// entries into TJSONObject nodes later cannot fail and gives the nodes the parser always gave.
//
// What must stay true:
// 1. Entries are in pre-order: the children of a container follow it directly, each child's
//    subtree ends where the next child starts, and Box.Next of a container is the index just
//    past its subtree.
// 2. Offsets (Start, End, texts) fit in 32 bits because the parsed text's length is an int32.
// 3. A string or name flagged as escaped lives in Arena, otherwise in the parsed text.
// 4. A tape is never changed once parsing has finished, so any number of nodes may share it;
//    only its node pool grows, under the pool's own lock.
#pragma once

#include "core/DataCore.h"

#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvik {

struct TJSONTapeEntry {
    enum TKind : uint8_t { tkNull, tkFalse, tkTrue, tkInt, tkDouble, tkString, tkObject, tkArray };
    enum TFlag : uint8_t { tfValueEscaped = 1, tfNameEscaped = 2, tfRepeatedNames = 4 };
    struct TSpan {
        uint32_t Offset;
        uint32_t Length;
    };
    struct TBox {
        uint32_t Count;
        uint32_t Next;
    };

    TKind Kind;
    uint8_t Flags;
    // The member name (members of objects only).
    TSpan Name;
    // The value's text begins at Start; End is past the white space after it.
    uint32_t Start;
    uint32_t End;
    union {
        int64_t Int;
        double Float;
        TSpan Text;
        TBox Box;
    };

    bool IsContainer() const { return Kind == tkObject || Kind == tkArray; }
};
static_assert(sizeof(TJSONTapeEntry) == 32);
static_assert(std::is_trivially_copyable_v<TJSONTapeEntry>);

// The entries of a tape. A small tape lives in the heap; a large one is a mapping of its own,
// filled in huge pages where the system gives them and grown by moving its pages (mremap), so
// that a large document's tape grows without stopping to copy all it holds (see reserve).
class TJSONTapeEntries {
public:
    TJSONTapeEntries() = default;
    TJSONTapeEntries(const TJSONTapeEntries&) = delete;
    TJSONTapeEntries& operator=(const TJSONTapeEntries&) = delete;
    ~TJSONTapeEntries();

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    TJSONTapeEntry& operator[](size_t i) { return FData[i]; }
    const TJSONTapeEntry& operator[](size_t i) const { return FData[i]; }
    void reserve(size_t n);
    // A new entry at the end, its contents undefined.
    TJSONTapeEntry& push() {
        if (FSize == FCapacity) reserve(FCapacity < 8 ? 16 : FCapacity * 2);
        return FData[FSize++];
    }

private:
    TJSONTapeEntry* FData = nullptr;
    size_t FSize = 0;
    size_t FCapacity = 0;
    // FData is a mapping of FCapacity entries, not a heap block.
    bool FMapped = false;
};

// Room for the nodes built from a tape, taken from a few large blocks: a document read whole
// asks for room once per container, and one heap allocation each cost more than building the
// nodes. Room is handed out and never given back; the blocks are freed with the pool.
class TJSONNodePool {
public:
    TJSONNodePool() = default;
    TJSONNodePool(const TJSONNodePool&) = delete;
    TJSONNodePool& operator=(const TJSONNodePool&) = delete;
    ~TJSONNodePool();

    // bytes of room aligned for any node; safe to call from several threads.
    void* Allocate(size_t bytes);

private:
    struct TBlock;
    void* AllocateLocked(size_t bytes);

    std::atomic_flag FLock = ATOMIC_FLAG_INIT;
    TBlock* FBlocks = nullptr;
    char* FNext = nullptr;
    char* FEnd = nullptr;
    size_t FNextBlockSize = 0;
};

class TJSONTape : public std::enable_shared_from_this<TJSONTape> {
public:
    TJSONTapeEntries Entries;
    std::string Arena;
    const Byte* Text = nullptr;
    int32_t Length = 0;
    int32_t Base = 0;
    // Keeps the text of a document parsed with copy alive for the nodes built later.
    std::shared_ptr<const std::string> SourceCopy;
    // The members of containers built from the tape; the nodes there hold the tape alive.
    mutable TJSONNodePool Nodes;

    // The entry after the subtree of entry i.
    uint32_t Next(uint32_t i) const { return Entries[i].IsContainer() ? Entries[i].Box.Next : i + 1; }
    std::string_view NameOf(const TJSONTapeEntry& e) const {
        return Span(e.Name, (e.Flags & TJSONTapeEntry::tfNameEscaped) != 0);
    }
    std::string_view TextOf(const TJSONTapeEntry& e) const {
        return Span(e.Text, (e.Flags & TJSONTapeEntry::tfValueEscaped) != 0);
    }

private:
    std::string_view Span(TJSONTapeEntry::TSpan s, bool escaped) const {
        const char* base = escaped ? Arena.data() : reinterpret_cast<const char*>(Text);
        return std::string_view(base + s.Offset, s.Length);
    }
};

// Fills the tape from its text; raises EJSONError naming the absolute byte position of the
// first fault. A text of white space only leaves the tape without entries.
void ParseJSONTape(TJSONTape& tape);
// A new tape of length bytes of text parsed, positions counted from base; sourceCopy, when
// given, is the copy text points into, kept alive by the tape.
std::shared_ptr<TJSONTape> ParseJSONTape(const Byte* text, int32_t length, int32_t base,
                                         std::shared_ptr<const std::string> sourceCopy);

}  // namespace tarvik
