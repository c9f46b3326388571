// A file read (and written) through one mapped view of at most 16 MiB, moved along as callers
// ask for byte ranges, so that they get a pointer instead of a copy. Views start on 64 KiB
// boundaries. A pointer from GetPointer stays valid until the next call that moves the view.
//
// Read, Write, Pos, Open and Flush are the plain file's: they act on the file handle and leave
// the view alone (the view and the handle see the same bytes). The file must hold data: an
// empty file cannot be mapped.
#pragma once

#include "core/Files.h"
#include "platform/rtl/Classes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

class TMemMapFile : public files::TFile {
public:
    static constexpr int64_t MaxViewSize = 16777216;

    TMemMapFile(const std::string& fileName, files::TFileMode fileMode);
    ~TMemMapFile() override;
    std::string ClassName() const override { return "TMemMapFile"; }

    // The bytes pos to pos + size - 1, mapping a view of just that range when the current view
    // does not hold it.
    uint8_t* GetPointer(int64_t pos, int64_t size);
    // Raises a file error when the file on disk is now shorter than when it was mapped: the
    // bytes past its new end are gone, and touching them through a view would end the process.
    // One system call; callers that hold pointers across other work (a decode) ask before each
    // range.
    void CheckNotCut();

    int64_t GetSize() override { return FSize; }
    // Remaps with the view at 0; the file becomes read-write.
    void SetSize(int64_t newSize) override;
    void Close() override;
    void ReadBlock(void* buffer, int64_t pos, int64_t size) override;
    // A range past the end grows the file first.
    void WriteBlock(const void* buffer, int64_t pos, int64_t size) override;

    const uint8_t* Memory() const { return FMemory; }
    int64_t MapStart() const { return FMapStart; }
    int64_t MapSize() const { return int64_t(FMapSize); }

private:
    void MakeMapping();
    void DropMapping();
    void UnmapView();
    // A view from pos's 64 KiB boundary to the end of the file, at most 16 MiB.
    void MapViewAt(int64_t pos);
    // A view holding exactly the 64 KiB blocks the range touches.
    void MapRange(int64_t pos, int64_t size);
    void MapView(int64_t start, int64_t length);
    bool InView(int64_t pos, int64_t size) const {
        return FMemory && pos >= FMapStart && pos + size <= FMapStart + int64_t(FMapSize);
    }
    // Puts a view over the range, as reads and writes want it.
    void Reach(int64_t pos, int64_t size);

    int64_t FSize = 0;
    bool FMapped = false;  // the mapping of the whole file exists
    uint8_t* FMemory = nullptr;
    int64_t FMapStart = 0;
    size_t FMapSize = 0;
};

// A stream over a mapped file; it does not grow the file (SetSize does).
class TMemMapFileStream : public TStream {
public:
    explicit TMemMapFileStream(TMemMapFile& fileObject);
    TMemMapFileStream(const std::string& fileName, files::TFileMode fileMode);
    ~TMemMapFileStream() override;
    std::string ClassName() const override { return "TMemMapFileStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FFile->GetSize(); }
    void SetSize(int64_t newSize) override;
    TMemMapFile& FileObject() const { return *FFile; }

private:
    std::unique_ptr<TMemMapFile> FOwned;
    TMemMapFile* FFile;
    int64_t FPos = 0;
};

}  // namespace tarvik
