/*
 * Stores many numbered byte streams in one file by giving each a linked chain of fixed-size
 * blocks. Reads and writes act on one selected stream: SetIndex or NewIndex loads its chain's
 * headers into FCurrentBlocks, and Read, Write and SetSize then map a position to a block in that
 * array. Growth takes blocks from the free list before it extends the file, and shrinking or
 * deleting gives them back. The index table and the two free lists live in memory while the file
 * is open and are themselves stored as chains, so saving them borrows the same selection state and
 * restores it afterwards.
 */
#include "core/IndexedFile.h"

#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <cstring>

namespace tarvik::blockfiles {

namespace {

constexpr int32_t kNewVersion = 100;
constexpr int32_t kFirstDataBlock = 4;  // blocks 0 to 3 are the header and the list chains
// 16,777,216 bytes; it also bounds the block size read from a file's header, before any arithmetic
// uses it.
constexpr int32_t kMaxBlockSize = 1 << 24;

}  // namespace

TIndexedFile::TIndexedFile(const std::string& fileName, int32_t blockSize, TFileMode fileMode)
    : TBufferedFile(fileName, fileMode, DefaultBlockSize), FIndexedBlockSize(blockSize) {
    // Nothing was changed that a close should try to save.
    TScopeGuard closeUnsaved([this] {
        // If the constructor throws, this class's destructor does not run, so the guard has to let
        // go of the file itself.
        DropCache();
        CloseHandle();
    });
    if (FSize == 0) {
        // Eight bytes of each chain block are its header, so a block size of 8 would leave no room
        // for data.
        if (blockSize <= 8 || blockSize > kMaxBlockSize)
            throw EFileException("Invalid block size (" + std::to_string(blockSize) + ") for file " + FFileName);
        Initialise();
    } else {
        int32_t header[2] = {0, 0};
        if (FSize <= 8) NotValid();
        TBufferedFile::ReadBlock(header, 0, sizeof header);
        if (header[0] < 100 || header[0] > 999 || header[1] <= 8 || header[1] > kMaxBlockSize) NotValid();
        // An existing file's own block size replaces the blockSize argument, which counts only
        // when a file is created.
        FIndexedBlockSize = header[1];
        if (FSize / FIndexedBlockSize > INT32_MAX) NotValid();
        // The division drops an incomplete block at the end: with 512-byte blocks, a file of 5000
        // bytes has 9 blocks and the last 392 bytes are ignored.
        FBlockCount = int32_t(FSize / FIndexedBlockSize);
        if (FBlockCount < kFirstDataBlock) NotValid();
        LoadLists();
    }
    closeUnsaved.Dismiss();
}

// The lists are saved while this object is whole.
TIndexedFile::~TIndexedFile() { CloseReporting(); }

void TIndexedFile::NotValid() const {
    throw EFileException("Indexed file error\r\n" + FFileName + " is not a valid indexed file.");
}

void TIndexedFile::Damaged(int32_t block) const {
    throw EFileException("Indexed file error\r\n" + FFileName + " has a damaged block chain at block " +
                         std::to_string(block) + ".");
}

void TIndexedFile::CheckSelected() const {
    // FStartBlock is -1 when no chain is selected, as after opening a file or deleting a stream.
    if (FStartBlock <= 0) throw EFileException("No block specified for indexed file " + FFileName);
}

void TIndexedFile::Initialise() {
    const int32_t header[2] = {kNewVersion, FIndexedBlockSize};
    // The zeros make blocks 1 to 3 valid empty chains (0 bytes used, no next block). They must
    // come before the header, which they would otherwise erase.
    TBufferedFile::ZeroBlock(0, int64_t(kFirstDataBlock) * FIndexedBlockSize);
    TBufferedFile::WriteBlock(header, 0, sizeof header);
    FBlockCount = kFirstDataBlock;
    const int32_t bucket = std::max(1, FIndexedBlockSize / 4);
    FIndexes = std::make_unique<THugeIntList>(GlobalMemoryUnits(), bucket);
    FDeletedIndexes = std::make_unique<THugeIntList>(GlobalMemoryUnits(), bucket);
    FEmptyBlocks = std::make_unique<THugeIntList>(GlobalMemoryUnits(), bucket);
    FEmptyBlocks->SetSorted(true);
}

void TIndexedFile::LoadLists() {
    const int32_t bucket = std::max(1, FIndexedBlockSize / 4);
    FIndexes = std::make_unique<THugeIntList>(GlobalMemoryUnits(), bucket);
    FDeletedIndexes = std::make_unique<THugeIntList>(GlobalMemoryUnits(), bucket);
    FEmptyBlocks = std::make_unique<THugeIntList>(GlobalMemoryUnits(), bucket);
    FEmptyBlocks->SetSorted(true);
    // Stream entries are checked when a stream is selected; the free blocks and the deleted
    // numbers are checked here, since allocation trusts them.
    LoadList(*FIndexes, 1, 0, FBlockCount - 1);
    LoadList(*FEmptyBlocks, 3, kFirstDataBlock, FBlockCount - 1);
    // Has to follow the loading of FIndexes, whose count is the upper limit for a deleted number.
    LoadList(*FDeletedIndexes, 2, 0, FIndexes->Count() - 1);
    FStartBlock = -1;
    FCurrentBlocks.clear();
    FStreamSize = 0;
}

void TIndexedFile::LoadList(THugeIntList& list, int32_t startBlock, int32_t low, int32_t high) {
    // Selecting the chain sets FStreamSize and puts the position at 0, so the read below takes in
    // the whole chain.
    SetStartBlock(startBlock);
    std::vector<uint8_t> bytes(static_cast<size_t>(FStreamSize));
    if (!bytes.empty()) ReadBuffer(bytes.data(), int64_t(bytes.size()));
    list.Clear();
    if (bytes.empty()) return;
    TBytesStream stream(std::move(bytes));
    // This list only decodes the bucket table to learn the record count. The records that follow
    // are added to list one by one, so list forms its own buckets whatever the saved table says.
    THugeIntList table(GlobalMemoryUnits(), list.BucketSize());
    table.LoadFromStream(stream);
    const int32_t count = table.Count();
    // Compared in 64 bits, since count * 4 can exceed an Int32; a count larger than the remaining
    // bytes could hold is refused before any record is read.
    if (int64_t(count) * 4 > stream.GetSize() - stream.GetPosition()) throw EReadError(SReadError);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = stream.ReadValue<int32_t>();
        if (v < low || v > high) Damaged(startBlock);
        list.Add(v);
    }
}

std::vector<uint8_t> TIndexedFile::ListBytes(THugeIntList& list) {
    TBytesStream s;
    list.SaveToStream(s);
    for (int32_t i = 0; i < list.Count(); ++i) s.WriteValue(list.Get(i));
    return s.ToBytes();
}

void TIndexedFile::SaveLists() {
    const int32_t savedStart = FStartBlock, savedBlock = FCurBlock, savedPos = FCurBlockPos;
    THugeIntList* lists[3] = {FIndexes.get(), FDeletedIndexes.get(), FEmptyBlocks.get()};
    std::vector<uint8_t> bytes[3];
    // Growing a chain may take free blocks, which changes the free list; grow until the
    // chains hold what the lists now say (taking blocks only shortens the free list).
    for (bool grown = true; grown;) {
        // Example: the index table outgrows its chain and takes a free block, so the free list
        // loses a record. The next pass encodes all three lists again, and the loop ends only
        // after a pass that grew nothing, when bytes matches the lists.
        grown = false;
        for (int32_t k = 0; k < 3; ++k) {
            bytes[k] = ListBytes(*lists[k]);
            SetStartBlock(k + 1);
            if (FStreamSize < int64_t(bytes[k].size())) {
                SetSize(int64_t(bytes[k].size()));
                grown = true;
            }
        }
    }
    for (int32_t k = 0; k < 3; ++k) {
        // The chains are already long enough, so these writes allocate nothing; taking a block
        // here would make the encoded free list out of date. A chain longer than its list is not
        // cut, as the record count tells the loader where to stop.
        SetStartBlock(k + 1);
        SetPos(0);
        WriteBuffer(bytes[k].data(), int64_t(bytes[k].size()));
    }
    FStartBlock = -1;
    FCurrentBlocks.clear();
    FStreamSize = 0;
    if (savedStart > 0) {
        SetStartBlock(savedStart);
        // SetStartBlock went back to position 0, so the caller's place in its stream is put back
        // by hand.
        FCurBlock = savedBlock;
        FCurBlockPos = savedPos;
    }
}

void TIndexedFile::Flush() {
    if (!FReadOnly) SaveLists();
    TBufferedFile::Flush();
}

void TIndexedFile::Close() {
    // Closing a file that is no longer open skips the lists, which could not be written any more.
    if (IsOpen() && !FReadOnly) SaveLists();
    TBufferedFile::Close();
}

void TIndexedFile::SetIndex(int32_t index) {
    if (!HasIndex(index))
        throw EFileException("Invalid index (" + std::to_string(index) + ") for file " + FFileName);
    // A deleted stream has block 0 in the table, which SetStartBlock refuses. FIndex changes only
    // after the chain has loaded.
    SetStartBlock(FIndexes->Get(index));
    FIndex = index;
}

void TIndexedFile::SetStartBlock(int32_t value) {
    if (value <= 0 || value >= FBlockCount)
        throw EFileException("Invalid block (" + std::to_string(value) + ") for file " + FFileName);
    // Built aside and moved into place at the end, so a damaged chain leaves the previous
    // selection as it was.
    std::vector<TChainBlock> chain;
    std::vector<bool> seen(size_t(FBlockCount), false);
    int64_t size = 0;
    for (int32_t block = value;;) {
        // A next-block number outside the file or seen before ends in an error, not a loop.
        if (block <= 0 || block >= FBlockCount || seen[size_t(block)]) Damaged(block);
        seen[size_t(block)] = true;
        int32_t header[2];
        TBufferedFile::ReadBlock(header, BlockPos(block), sizeof header);
        // A larger used count would make reads run past this block into the next one.
        if (header[0] < 0 || header[0] > DataSize()) Damaged(block);
        chain.push_back({header[0], block});
        size += header[0];
        if (header[1] == 0) break;
        block = header[1];
    }
    FCurrentBlocks = std::move(chain);
    FStartBlock = value;
    FStreamSize = size;
    FCurBlock = 0;
    FCurBlockPos = 0;
}

void TIndexedFile::WriteHeader(size_t chainIndex) {
    // The link comes from the order of FCurrentBlocks, so the array must be changed before the
    // header is written.
    const int32_t next = chainIndex + 1 < FCurrentBlocks.size() ? FCurrentBlocks[chainIndex + 1].Block : 0;
    const int32_t header[2] = {FCurrentBlocks[chainIndex].Used, next};
    TBufferedFile::WriteBlock(header, BlockPos(FCurrentBlocks[chainIndex].Block), sizeof header);
}

int32_t TIndexedFile::AllocBlock() {
    int32_t block;
    if (FEmptyBlocks->Count() > 0) {
        block = FEmptyBlocks->Get(0);
        FEmptyBlocks->Delete(0);
    } else {
        // Block numbers are Int32, so the increment below must not overflow.
        if (FBlockCount == INT32_MAX) throw EFileException("Indexed file error\r\n" + FFileName + " is full.");
        block = FBlockCount++;
    }
    // A fresh block: no data, no successor, and zeros where a freed block held data.
    TBufferedFile::ZeroBlock(BlockPos(block), FIndexedBlockSize);
    return block;
}

void TIndexedFile::FreeBlock(int32_t block) {
    // Only the header is cleared here; the old data stays until AllocBlock zeroes the block for
    // its next use.
    const int32_t header[2] = {0, 0};
    TBufferedFile::WriteBlock(header, BlockPos(block), sizeof header);
    FEmptyBlocks->Add(block);
}

void TIndexedFile::AppendBlock() {
    FCurrentBlocks.push_back({0, AllocBlock()});
    WriteHeader(FCurrentBlocks.size() - 1);
    // The former last block still says 0 for its successor; rewriting its header links the new
    // block into the chain.
    if (FCurrentBlocks.size() > 1) WriteHeader(FCurrentBlocks.size() - 2);
}

int32_t TIndexedFile::NewIndex() {
    int32_t index;
    if (FDeletedIndexes->Count() > 0) {
        // Reuses the number at the end of the list, so removing it moves no other record.
        index = FDeletedIndexes->Get(FDeletedIndexes->Count() - 1);
        FDeletedIndexes->Delete(FDeletedIndexes->Count() - 1);
    } else {
        index = FIndexes->Count();
        FIndexes->Add(0);
    }
    const int32_t block = AllocBlock();
    FIndexes->Put(index, block);
    SetStartBlock(block);
    FIndex = index;
    return index;
}

void TIndexedFile::DeleteIndex(int32_t index) {
    // Loads the chain to be freed, and raises an error for an unknown or already deleted number,
    // so a number cannot enter the deleted list twice.
    SetIndex(index);
    for (const TChainBlock& b : FCurrentBlocks) FreeBlock(b.Block);
    // The table entry stays, set to 0, because removing it would renumber every later stream.
    FIndexes->Put(index, 0);
    FDeletedIndexes->Add(index);
    FIndex = -1;
    FStartBlock = -1;
    FCurrentBlocks.clear();
    FStreamSize = 0;
}

int64_t TIndexedFile::GetPos() { return int64_t(FCurBlock) * DataSize() + FCurBlockPos; }

void TIndexedFile::SetPos(int64_t newPos) {
    newPos = std::max<int64_t>(newPos, 0);
    // With 512-byte blocks (504 data bytes), position 1000 is block 1, offset 496. A position past
    // the end is allowed; Write fills the gap.
    FCurBlock = int32_t(std::min<int64_t>(newPos / DataSize(), INT32_MAX));
    FCurBlockPos = int32_t(newPos % DataSize());
}

void TIndexedFile::SetSize(int64_t newSize) {
    CheckSelected();
    newSize = std::max<int64_t>(newSize, 0);
    while (FStreamSize < newSize) {
        TChainBlock& last = FCurrentBlocks.back();
        const int64_t take = std::min<int64_t>(DataSize() - last.Used, newSize - FStreamSize);
        // The last block is full. AppendBlock may move the array and leave last dangling, so the
        // loop starts over to fetch it again. Growing from 500 to 600 bytes with 504 per block
        // takes 4, appends, then takes 96.
        if (take == 0) {
            AppendBlock();
            continue;
        }
        // Shrinking lowers Used without clearing the data, so old bytes could reappear here if
        // they were not zeroed.
        TBufferedFile::ZeroBlock(BlockPos(last.Block) + 8 + last.Used, take);
        last.Used += int32_t(take);
        FStreamSize += take;
        WriteHeader(FCurrentBlocks.size() - 1);
    }
    while (FStreamSize > newSize) {
        TChainBlock& last = FCurrentBlocks.back();
        const int64_t give = std::min<int64_t>(last.Used, FStreamSize - newSize);
        last.Used -= int32_t(give);
        FStreamSize -= give;
        // The first block is kept even when empty, because the index table refers to the stream by
        // it.
        if (last.Used == 0 && FCurrentBlocks.size() > 1) {
            FreeBlock(last.Block);
            FCurrentBlocks.pop_back();
        }
        WriteHeader(FCurrentBlocks.size() - 1);
    }
    if (GetPos() > newSize) SetPos(newSize);
}

int64_t TIndexedFile::Read(void* buffer, int64_t count) {
    CheckSelected();
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && size_t(FCurBlock) < FCurrentBlocks.size()) {
        const TChainBlock& b = FCurrentBlocks[size_t(FCurBlock)];
        // Limited by the block's used count rather than its capacity, so a partly filled block in
        // mid-chain is read correctly; it is negative when the position lies past the used bytes.
        const int64_t n = std::min<int64_t>(b.Used - FCurBlockPos, count - done);
        if (n > 0) {
            TBufferedFile::ReadBlock(out + done, BlockPos(b.Block) + 8 + FCurBlockPos, n);
            done += n;
            FCurBlockPos += int32_t(n);
        }
        if (FCurBlockPos < b.Used) continue;
        // At the end of the chain the position stays in the last block, and the caller gets a
        // short count.
        if (size_t(FCurBlock) + 1 >= FCurrentBlocks.size()) break;
        ++FCurBlock;
        FCurBlockPos = 0;
    }
    return done;
}

int64_t TIndexedFile::Write(const void* buffer, int64_t count) {
    CheckSelected();
    if (count <= 0) return 0;
    // Writing past the end first fills the gap with zeros: for a 10-byte stream and position 1000,
    // SetSize makes it 1000 bytes long before the new data goes in.
    if (GetPos() > FStreamSize) {
        const int32_t block = FCurBlock, pos = FCurBlockPos;
        SetSize(int64_t(block) * DataSize() + pos);
        FCurBlock = block;
        FCurBlockPos = pos;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // The step to the next block waits until there is more to write, so data that exactly
        // fills a block does not leave an empty one behind it.
        if (FCurBlockPos >= DataSize()) {
            ++FCurBlock;
            FCurBlockPos = 0;
        }
        while (size_t(FCurBlock) >= FCurrentBlocks.size()) AppendBlock();
        // Taken after AppendBlock, which may move the array's elements.
        TChainBlock& b = FCurrentBlocks[size_t(FCurBlock)];
        const int64_t n = std::min<int64_t>(DataSize() - FCurBlockPos, count - done);
        TBufferedFile::WriteBlock(in + done, BlockPos(b.Block) + 8 + FCurBlockPos, n);
        done += n;
        FCurBlockPos += int32_t(n);
        // Overwriting existing bytes leaves the header alone; only a write beyond the used count
        // lengthens the stream and rewrites it.
        if (FCurBlockPos > b.Used) {
            FStreamSize += FCurBlockPos - b.Used;
            b.Used = FCurBlockPos;
            WriteHeader(size_t(FCurBlock));
        }
    }
    return count;
}

}  // namespace tarvik::blockfiles
