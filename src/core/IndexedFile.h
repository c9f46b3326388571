// A buffered file of fixed-size blocks that holds numbered streams as chains of blocks: the
// index, entity and attribute files of projects saved in the older paged layout.
//
// Layout (little-endian): block 0 starts with Int32 version (100 to 999) and Int32 block
// size B. Every further block n, at n * B, starts with Int32 bytes used (at most B - 8) and
// Int32 number of the next block of its chain (0 ends it), followed by B - 8 bytes of data. A
// stream is the used data of its chain's blocks in order. The chains at blocks 1, 2 and 3 hold
// the index table (stream number -> first block, 0 for a deleted stream), the deleted stream
// numbers and the free blocks (sorted), each as a huge-list stream (Int32 count, Int32 bucket
// count, per bucket Int32 handle 0 and Int32 record count) followed by the list's Int32
// records in order; bytes after them are ignored.
//
// A damaged file (block numbers out of range, a chain that runs into itself, counts no file
// could hold) raises EFileException or a read error; it never loops or reads outside the file.
#pragma once

#include "core/BlockFiles.h"
#include "core/HugeRecordLists.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::blockfiles {

class TIndexedFile : public TBufferedFile {
public:
    // An empty file is given its header and the three list chains.
    TIndexedFile(const std::string& fileName, int32_t blockSize, TFileMode fileMode);
    ~TIndexedFile() override;
    std::string ClassName() const override { return "TIndexedFile"; }

    bool HasIndex(int32_t index) const { return index >= 0 && index < FIndexes->Count(); }
    // A stream of the table that was not deleted.
    bool IndexInUse(int32_t index) { return HasIndex(index) && FIndexes->Get(index) > 0; }
    // Selects a stream; an unknown number raises "Invalid index (n) for file ...".
    void SetIndex(int32_t index);
    int32_t Index() const { return FIndex; }
    // Selects the chain starting at a block and reads its block headers.
    void SetStartBlock(int32_t value);
    int32_t StartBlock() const { return FStartBlock; }
    // A new (or reused) stream number with one empty block; the stream is selected.
    int32_t NewIndex();
    void DeleteIndex(int32_t index);

    // The selected stream.
    int64_t GetSize() override { return FStreamSize; }
    void SetSize(int64_t newSize) override;
    int64_t GetPos() override;
    void SetPos(int64_t newPos) override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // The three lists into their chains, then the cache to disk.
    void Flush() override;
    void Close() override;

    int32_t IndexedBlockSize() const { return FIndexedBlockSize; }
    int32_t BlockCount() const { return FBlockCount; }
    int32_t IndexCount() const { return FIndexes->Count(); }

private:
    struct TChainBlock {
        int32_t Used;
        int32_t Block;
    };

    int32_t DataSize() const { return FIndexedBlockSize - 8; }
    int64_t BlockPos(int32_t block) const { return int64_t(block) * FIndexedBlockSize; }
    [[noreturn]] void NotValid() const;
    [[noreturn]] void Damaged(int32_t block) const;
    void CheckSelected() const;
    void WriteHeader(size_t chainIndex);
    int32_t AllocBlock();
    void FreeBlock(int32_t block);
    void AppendBlock();
    void Initialise();
    void LoadLists();
    void LoadList(THugeIntList& list, int32_t startBlock, int32_t low, int32_t high);
    void SaveLists();
    static std::vector<uint8_t> ListBytes(THugeIntList& list);

    int32_t FIndexedBlockSize;
    int32_t FBlockCount = 0;
    std::unique_ptr<THugeIntList> FIndexes;
    std::unique_ptr<THugeIntList> FDeletedIndexes;
    std::unique_ptr<THugeIntList> FEmptyBlocks;
    int32_t FIndex = -1;
    int32_t FStartBlock = -1;
    int32_t FCurBlock = 0;
    int32_t FCurBlockPos = 0;
    std::vector<TChainBlock> FCurrentBlocks;
    int64_t FStreamSize = 0;
};

}  // namespace tarvik::blockfiles
