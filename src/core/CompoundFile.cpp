/*
 * Parses a compound file held in memory into tables once, then answers directory lookups and
 * stream reads from them. The constructor fills the tables in a fixed order (sector size,
 * allocation table, directory, mini allocation table, mini stream), because the later steps read
 * through what the earlier ones stored. Sector turns a sector number into a checked pointer, and
 * Chain follows the links of either allocation table; the constructor and ReadStream both rely on
 * these two for their bounds. Find searches the list made by Children and returns the entry index
 * that ReadStream takes.
 */
#include "core/CompoundFile.h"

#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tarvik {

namespace {

constexpr uint8_t KSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t KEndOfChain = 0xFFFFFFFE;
constexpr uint32_t KNoStream = 0xFFFFFFFF;
constexpr uint32_t KMaxRegularSector = 0xFFFFFFFA;

// Built byte by byte, lowest byte first, so neither the host's byte order nor the alignment of P
// matters.
uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Get32(const uint8_t* P) {
    return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
           (static_cast<uint32_t>(P[3]) << 24);
}

[[noreturn]] void Damaged(const std::string& What) { throw ECompoundFileError("Damaged compound file: " + What); }

}  // namespace

bool TCompoundFile::IsCompoundFile(const uint8_t* Data, size_t Size) {
    // The 512-byte minimum is what lets the constructor read the header fields without further
    // checks; the last one it may touch ends exactly at 512 (76 + 4 * 109).
    return Data && Size >= 512 && std::memcmp(Data, KSignature, sizeof KSignature) == 0;
}

const uint8_t* TCompoundFile::Sector(uint32_t Index) const {
    // The header fills the place of one sector, so with 512-byte sectors sector 2 starts at 1536.
    // The sum is done in 64 bits so that a large Index cannot wrap back into the data.
    const uint64_t offset = (static_cast<uint64_t>(Index) + 1) * FSectorSize;
    if (Index > KMaxRegularSector || offset + FSectorSize > FSize) Damaged("sector beyond the end");
    return FData + offset;
}

std::vector<uint32_t> TCompoundFile::Chain(uint32_t Start, const std::vector<uint32_t>& Table, size_t Limit) const {
    std::vector<uint32_t> chain;
    std::vector<bool> seen(Table.size(), false);
    for (uint32_t s = Start; s != KEndOfChain;) {
        // The range and loop tests come before the limit test, so even the link after the last
        // wanted sector must be valid or the end mark. A chain shorter than Limit is no error
        // here; the caller has to check the length it got.
        if (s >= Table.size()) Damaged("chain beyond the allocation table");
        if (seen[s]) Damaged("chain in a loop");
        if (chain.size() >= Limit) break;
        seen[s] = true;
        chain.push_back(s);
        s = Table[s];
    }
    return chain;
}

TCompoundFile::TCompoundFile(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {
    if (!IsCompoundFile(Data, Size)) throw ECompoundFileError("Not a compound file");
    const uint16_t major = Get16(Data + 26);
    const uint16_t shift = Get16(Data + 30), miniShift = Get16(Data + 32);
    if ((major != 3 && major != 4) || (shift != 9 && shift != 12) || miniShift != 6 || Get16(Data + 28) != 0xFFFE)
        Damaged("header");
    FSectorSize = 1u << shift;
    FMiniSectorSize = 1u << miniShift;
    FMiniCutoff = Get32(Data + 56);
    const uint32_t perSector = FSectorSize / 4;
    const uint64_t sectorCount = Size / FSectorSize;  // an upper bound of every table's length

    // The allocation table's sectors: 109 in the header, the rest in a chain of DIFAT sectors.
    const uint32_t fatCount = Get32(Data + 44);
    // Each table sector occupies FSectorSize bytes of the file, so this test also keeps the
    // reserve below within the file's own size.
    if (fatCount > sectorCount) Damaged("allocation table larger than the file");
    std::vector<uint32_t> fatSectors;
    for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(Get32(Data + 76 + 4 * i));
    std::vector<bool> difatSeen;
    for (uint32_t d = Get32(Data + 68); fatSectors.size() < fatCount && d != KEndOfChain && d != KNoStream;) {
        if (d >= sectorCount) Damaged("DIFAT sector beyond the end");
        if (difatSeen.size() <= d) difatSeen.resize(d + 1, false);
        if (difatSeen[d]) Damaged("DIFAT in a loop");
        difatSeen[d] = true;
        const uint8_t* p = Sector(d);
        // The last slot of a DIFAT sector is the link to the next one, so a 512-byte sector yields
        // 127 numbers, not 128.
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Get32(p + 4 * i));
        d = Get32(p + 4 * (perSector - 1));
    }
    if (fatSectors.size() < fatCount) Damaged("allocation table cut short");
    FFat.reserve(static_cast<size_t>(fatCount) * perSector);
    for (uint32_t s : fatSectors) {
        const uint8_t* p = Sector(s);
        for (uint32_t i = 0; i < perSector; ++i) FFat.push_back(Get32(p + 4 * i));
    }

    // The directory: 128-byte entries in a chain of sectors.
    for (uint32_t s : Chain(Get32(Data + 48), FFat, FFat.size())) {
        const uint8_t* p = Sector(s);
        for (uint32_t o = 0; o + 128 <= FSectorSize; o += 128) {
            const uint8_t* e = p + o;
            TEntry entry;
            const uint16_t nameBytes = std::min<uint16_t>(Get16(e + 64), 64);
            std::u16string name;
            // The length counts bytes and is capped at the 64-byte name field; testing i + 1 drops
            // an odd last byte instead of reading half a character.
            for (uint16_t i = 0; i + 1 < nameBytes; i += 2) {
                const char16_t c = Get16(e + i);
                if (c == 0) break;
                name.push_back(c);
            }
            entry.Name = Utf16ToUtf8(name);
            entry.Type = static_cast<TEntryType>(e[66]);
            entry.Left = Get32(e + 68);
            entry.Right = Get32(e + 72);
            entry.Child = Get32(e + 76);
            std::memcpy(entry.ClassId.data(), e + 80, 16);
            entry.Start = Get32(e + 116);
            // Version 3 files may leave garbage in the size's upper half.
            entry.Size = major == 3 ? Get32(e + 120) : (static_cast<uint64_t>(Get32(e + 124)) << 32 | Get32(e + 120));
            // Entries of every type are kept, unused ones too, because Left, Right and Child are
            // positions in this list.
            FEntries.push_back(std::move(entry));
        }
    }
    if (FEntries.empty() || FEntries.front().Type != etRoot) Damaged("no root entry");

    // Small streams live in the mini stream, which is the root entry's stream.
    FMiniFat.clear();
    const uint32_t miniFatCount = Get32(Data + 64);
    // A count that cannot be right leaves the mini table empty without rejecting the file: large
    // streams stay readable, and reading a small one raises in Chain or at the final length check.
    if (miniFatCount > 0 && miniFatCount <= sectorCount) {
        for (uint32_t s : Chain(Get32(Data + 60), FFat, miniFatCount)) {
            const uint8_t* p = Sector(s);
            for (uint32_t i = 0; i < perSector; ++i) FMiniFat.push_back(Get32(p + 4 * i));
        }
    }
    const TEntry& root = FEntries.front();
    if (root.Size > 0 && root.Start != KEndOfChain) {
        if (root.Size > Size) Damaged("mini stream larger than the file");
        const size_t sectors = static_cast<size_t>((root.Size + FSectorSize - 1) / FSectorSize);
        for (uint32_t s : Chain(root.Start, FFat, sectors)) {
            const uint8_t* p = Sector(s);
            FMiniStream.insert(FMiniStream.end(), p, p + FSectorSize);
        }
        // Cuts the padding of the last sector. The min keeps a chain that ended early at its real
        // length, so the missing part is not filled with zeros.
        FMiniStream.resize(std::min<size_t>(FMiniStream.size(), static_cast<size_t>(root.Size)));
    }
}

std::vector<uint32_t> TCompoundFile::Children(uint32_t Parent) const {
    std::vector<uint32_t> children;
    if (Parent >= FEntries.size()) return children;
    // An in-order walk of the siblings' tree, without recursion and without visiting twice.
    std::vector<bool> seen(FEntries.size(), false);
    std::vector<uint32_t> stack;
    uint32_t at = FEntries[Parent].Child;
    while (at < FEntries.size() || !stack.empty()) {
        // Goes down the left links, stacking the nodes still to be listed. A link beyond the list,
        // such as 0xFFFFFFFF, means no child, and a node already seen ends the descent, so each
        // entry is stacked at most once and a looped tree terminates.
        while (at < FEntries.size() && !seen[at]) {
            seen[at] = true;
            stack.push_back(at);
            at = FEntries[at].Left;
        }
        if (stack.empty()) break;
        const uint32_t node = stack.back();
        stack.pop_back();
        children.push_back(node);
        at = FEntries[node].Right;
    }
    return children;
}

int64_t TCompoundFile::Find(const std::string& Name, uint32_t Parent) const {
    for (uint32_t i : Children(Parent))
        if (FEntries[i].Name == Name) return i;
    return -1;
}

std::vector<uint8_t> TCompoundFile::ReadStream(uint32_t Index) const {
    const TEntry& entry = FEntries.at(Index);
    if (entry.Type != etStream) throw ECompoundFileError("\"" + entry.Name + "\" is not a stream");
    if (entry.Size == 0) return {};
    // Tested before the reserve, so a false size cannot ask for more memory than the file has
    // bytes.
    if (entry.Size > FSize) Damaged("stream larger than the file");
    const size_t size = static_cast<size_t>(entry.Size);
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    // Below the cutoff, Start is a mini sector number and belongs to the mini table; from the
    // cutoff on it is a regular sector. A stream of 100 bytes takes two mini sectors, 128 bytes,
    // and is trimmed to 100 at the end.
    if (entry.Size < FMiniCutoff) {
        const size_t sectors = (size + FMiniSectorSize - 1) / FMiniSectorSize;
        for (uint32_t s : Chain(entry.Start, FMiniFat, sectors)) {
            const size_t offset = static_cast<size_t>(s) * FMiniSectorSize;
            if (offset + FMiniSectorSize > FMiniStream.size()) Damaged("mini sector beyond the mini stream");
            bytes.insert(bytes.end(), FMiniStream.begin() + static_cast<std::ptrdiff_t>(offset),
                         FMiniStream.begin() + static_cast<std::ptrdiff_t>(offset + FMiniSectorSize));
        }
    } else {
        const size_t sectors = (size + FSectorSize - 1) / FSectorSize;
        for (uint32_t s : Chain(entry.Start, FFat, sectors)) {
            const uint8_t* p = Sector(s);
            bytes.insert(bytes.end(), p, p + FSectorSize);
        }
    }
    // Chain accepts an early end mark, so this is where a stream with too few sectors is caught.
    if (bytes.size() < size) Damaged("stream \"" + entry.Name + "\" cut short");
    bytes.resize(size);
    return bytes;
}

}  // namespace tarvik
