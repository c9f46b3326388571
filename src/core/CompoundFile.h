// Reading of compound files (the structured storage of embedded documents and older office
// files): a small file system inside one file, with storages (folders) and streams. Only
// reading is needed here: a stored document is shown from the streams its server wrote.
//
// What must stay true: the bytes come from outside (a project file, a document). Any damage,
// a chain that loops, a sector beyond the end, a size beyond the data, raises
// ECompoundFileError and never reads outside the bytes or loops without end.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(ECompoundFileError, Exception)

class TCompoundFile {
public:
    enum TEntryType : uint8_t { etUnknown = 0, etStorage = 1, etStream = 2, etRoot = 5 };
    struct TEntry {
        std::string Name;  // UTF-8; control characters of the name (such as 0x01) are kept
        TEntryType Type = etUnknown;
        std::array<uint8_t, 16> ClassId{};
        uint32_t Start = 0;
        uint64_t Size = 0;
        uint32_t Left = 0xFFFFFFFF, Right = 0xFFFFFFFF, Child = 0xFFFFFFFF;
    };

    // Data: the whole compound file, which must outlive this reader. Raises ECompoundFileError when it is not one or
    // its header, allocation table or directory is damaged.
    TCompoundFile(const uint8_t* Data, size_t Size);

    // True when Data starts with the compound file's signature.
    static bool IsCompoundFile(const uint8_t* Data, size_t Size);

    const TEntry& Root() const { return FEntries.front(); }
    // The entries directly inside the storage Parent (the root when Parent is 0), in the order
    // of their names in the directory's tree.
    std::vector<uint32_t> Children(uint32_t Parent = 0) const;
    const TEntry& Entry(uint32_t Index) const { return FEntries.at(Index); }
    // The index of the stream or storage Name directly inside Parent, or -1.
    int64_t Find(const std::string& Name, uint32_t Parent = 0) const;
    // The bytes of the stream at Index.
    std::vector<uint8_t> ReadStream(uint32_t Index) const;

private:
    std::vector<uint32_t> Chain(uint32_t Start, const std::vector<uint32_t>& Table, size_t Limit) const;
    const uint8_t* Sector(uint32_t Index) const;

    const uint8_t* FData;
    size_t FSize;
    uint32_t FSectorSize = 512, FMiniSectorSize = 64, FMiniCutoff = 4096;
    std::vector<uint32_t> FFat, FMiniFat;
    std::vector<uint8_t> FMiniStream;
    std::vector<TEntry> FEntries;
};

}  // namespace tarvik
