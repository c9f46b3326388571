/*
 * Checks TStorage and its streams by their effects: the bytes in the file, the table entries, the
 * waste count and the block contents. Handles are multiples of 16, and a block's stored size
 * includes a 4-byte tag ahead of the data that repeats its handle. Tests write blocks through
 * streams, Flush to make them lasting, then often reopen the file, since blocks that were not
 * flushed are forgotten. The larger tests apply the same changes to a store and to a TModel, a
 * plain map from handle to bytes, and let ExpectModel compare the two.
 */
#include "storage/Storage.h"

#include "core/MemoryUnits.h"

#include "FileTestSupport.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;
using blockfiles::fmCreateNew;
using blockfiles::fmCreateTemp;
using blockfiles::fmExclusive;
using blockfiles::fmRead;

namespace {

using storage_test::TBytes;
using TModel = std::map<int32_t, TBytes>;

// The block helpers are static and take the store, so they also serve tests that build a TStorage
// themselves. Each call makes its own stream, so no stream position carries over from one helper
// call to the next.
class StorageTest : public storage_test::TFileTest {
protected:
    StorageTest() : TFileTest("tarvik-sto", "entities.sto") {}

    std::unique_ptr<TStorage> Open(blockfiles::TFileMode mode = fmExclusive) {
        // The constructor can write the real file name back into its argument, as it does for
        // temporary stores, so it gets a copy and the fixture's Name stays as it was.
        std::string name = Name;
        return std::make_unique<TStorage>(name, 1.0, mode);
    }

    // Copies four bytes in the host's byte order, so off needs no alignment, but off + 4 must lie
    // within b.
    static uint32_t Word(const TBytes& b, size_t off) {
        uint32_t v;
        std::memcpy(&v, b.data() + off, 4);
        return v;
    }
    static void PutWord(TBytes& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

    // Handle -1 asks the stream for a new block. Handles are dealt out in steps of 16 from 0, and
    // an empty text gets a handle of its own too.
    static int32_t NewBlock(TStorage& s, const std::string& text) {
        TStorageStream st(s, -1);
        st.WriteBuffer(text.data(), int64_t(text.size()));
        return st.Handle();
    }
    static TBytes Block(TStorage& s, int32_t handle) {
        TStorageStream st(s, handle);
        TBytes b(size_t(st.GetSize()));
        if (!b.empty()) st.ReadBuffer(b.data(), int64_t(b.size()));
        return b;
    }
    static std::string Text(TStorage& s, int32_t handle) {
        const TBytes b = Block(s, handle);
        return std::string(b.begin(), b.end());
    }
    // SetSize comes first so that a shorter value cuts off the old tail; writing alone would leave
    // the end of a longer old block in place.
    static void Put(TStorage& s, int32_t handle, const TBytes& b) {
        TStorageStream st(s, handle);
        st.SetSize(int64_t(b.size()));
        if (!b.empty()) st.WriteBuffer(b.data(), int64_t(b.size()));
    }
    // Size and Capacity in the entry count the 4-byte tag, so ten bytes of data show as 14. A dead
    // handle makes CheckHandle throw, where HasHandle would return false.
    static TFatEntry Entry(TStorage& s, int32_t handle) {
        TFatEntry e;
        s.CheckHandle(handle, e);
        return e;
    }

    // Every live handle holds its model bytes, every other handle up to the highest is dead.
    static void ExpectModel(TStorage& s, const TModel& model, int32_t handleCount) {
        // Mismatches are counted and reported once, since a fault in the table could otherwise
        // print a failure for each of many thousands of handles.
        int32_t mismatches = 0;
        // Goes four handles past the highest one dealt out: with handleCount 3 it probes 0, 16 and
        // 32, then 48, 64, 80 and 96, which must be dead.
        for (int32_t h = 0; h < handleCount * 16 + 64; h += 16) {
            const auto it = model.find(h);
            if (it == model.end()) {
                if (s.HasHandle(h)) ++mismatches;
            } else if (!s.HasHandle(h) || Block(s, h) != it->second) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

};

// A smaller memory pool for a scope, so the table's buckets come and go.
class TSmallPool {
public:
    // The memory pool is global, so the old limits are read in the initializer list, before the
    // body overwrites them. Declare this object before the store, so that the store is destroyed
    // while the small limits still hold.
    explicit TSmallPool(int64_t limit)
        : FMax(GlobalMemoryUnits().MaxMemory()), FThres(GlobalMemoryUnits().ThresMem()) {
        GlobalMemoryUnits().SetMaxMemory(limit);
        GlobalMemoryUnits().SetThresMem(limit);
    }
    ~TSmallPool() {
        GlobalMemoryUnits().SetMaxMemory(FMax);
        GlobalMemoryUnits().SetThresMem(FThres);
    }

private:
    // The limits found at construction, put back by the destructor so that later tests in the same
    // process run with the usual pool.
    int64_t FMax, FThres;
};

TEST_F(StorageTest, NewStoreHeaderAndFirstBlocks) {
    {
        auto s = Open(fmCreateNew);
        s->Flush();
    }
    const TBytes b = ReadFile(Name);
    // An empty store is a header of five 4-byte words. The last is a checksum, the wrapping sum of
    // the other four plus 1: 0xFFFFFFFF + 1 gives 0 here.
    ASSERT_EQ(b.size(), 20u);
    EXPECT_EQ(Word(b, 0), 0u);
    EXPECT_EQ(Word(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Word(b, 8), 0u);
    EXPECT_EQ(Word(b, 12), 0u);
    EXPECT_EQ(Word(b, 16), 0u);

    auto s = Open();
    EXPECT_EQ(NewBlock(*s, "0123456789"), 0);
    // The first block starts right behind the 20-byte header. Its tag and ten data bytes make 14,
    // which brings the file to 34 bytes.
    EXPECT_EQ(Entry(*s, 0).Position, 20u);
    EXPECT_EQ(Entry(*s, 0).Size, 14u);
    EXPECT_EQ(Entry(*s, 0).Capacity, 14u);
    EXPECT_EQ(s->FileObject()->GetSize(), 34);
    EXPECT_EQ(NewBlock(*s, "b"), 16);
    EXPECT_EQ(NewBlock(*s, ""), 32);
    EXPECT_TRUE(s->Modified());
    s->Flush();
    EXPECT_FALSE(s->Modified());
    EXPECT_EQ(Text(*s, 0), "0123456789");
    EXPECT_EQ(Text(*s, 16), "b");
    EXPECT_EQ(Text(*s, 32), "");
}

TEST_F(StorageTest, BadHandlesAreRefused) {
    auto s = Open(fmCreateNew);
    const int32_t a = NewBlock(*s, "first");
    // Takes handle 16. Dropped handles are not dealt out again, so the next block gets 32 and 16
    // stays dead.
    const int32_t b = NewBlock(*s, "second");
    s->DropHandle(b);
    // The tag of a block that claims another entry's handle.
    const int32_t c = NewBlock(*s, "third");
    const int32_t wrongTag = 16;
    // Overwrites the tag at the start of c's block in the file. The table entry of c is still
    // good, so only the comparison with the tag can reject this handle.
    s->FileObject()->WriteBlock(&wrongTag, Entry(*s, c).Position, 4);
    // Covers negative handles, values that are not multiples of 16, the dropped b, the mistagged
    // c, the first handle not yet dealt out and one far beyond the table. To a stream -1 means a
    // new block, but as a handle to look up it is invalid.
    for (int32_t handle : {-16, -1, 1, 8, a + 15, b, c, 48, 1 << 30}) {
        SCOPED_TRACE(handle);
        EXPECT_FALSE(s->HasHandle(handle));
        TFatEntry e;
        try {
            s->CheckHandle(handle, e);
            ADD_FAILURE() << "accepted";
        } catch (const EMapHandle& ex) {
            EXPECT_STREQ(ex.what(), "Invalid handle");
        }
    }
    EXPECT_TRUE(s->HasHandle(a));
    EXPECT_THROW(TStorageStream(*s, b), EMapHandle);
    // Unlike the dropped handle above, -2 is accepted by the constructor; the error comes with the
    // first operation.
    TStorageStream none(*s, -2);
    char buf[4];
    for (auto op : std::vector<std::function<void()>>{[&] { none.Read(buf, 4); }, [&] { none.Write(buf, 4); },
                                                      [&] { none.Seek(0, TSeekOrigin::soBeginning); },
                                                      [&] { none.SetSize(3); }}) {
        try {
            op();
            ADD_FAILURE() << "a stream without a handle worked";
        } catch (const Exception& ex) {
            EXPECT_STREQ(ex.what(), "Invalid handle");
        }
    }
    // A stream whose handle is dropped behind it stops instead of writing into free space.
    TStorageStream open(*s, a);
    s->DropHandle(a);
    EXPECT_THROW(open.Write("x", 1), EMapHandle);
}

TEST_F(StorageTest, BlocksGrowInPlaceAtTheEndAndMoveOtherwise) {
    auto s = Open(fmCreateNew);
    const int32_t a = NewBlock(*s, "0123456789");  // 14 bytes at 20
    {
        TStorageStream st(*s, a);
        st.Seek(0, TSeekOrigin::soEnd);
        st.WriteBuffer("ab", 2);  // last block: grows in place
    }
    EXPECT_EQ(Entry(*s, a).Position, 20u);
    EXPECT_EQ(Entry(*s, a).Capacity, 16u);
    EXPECT_EQ(s->Waste(), 0);
    const int32_t b = NewBlock(*s, "xyz");
    {
        TStorageStream st(*s, a);
        st.Seek(0, TSeekOrigin::soEnd);
        st.WriteBuffer("!", 1);  // another block follows: moves
    }
    const TFatEntry e = Entry(*s, a);
    // The header takes 20 bytes, the old place of a 16 and the block b 7, so a lands at 43. Its 16
    // former bytes become the waste checked below.
    EXPECT_EQ(e.Position, 20u + 16 + 7);
    EXPECT_EQ(e.Size, 17u);
    EXPECT_EQ(s->Waste(), 16);
    EXPECT_EQ(Text(*s, a), "0123456789ab!");
    EXPECT_EQ(Text(*s, b), "xyz");
    {
        // Shrinking keeps the place and counts the slack; growing within it takes it back.
        TStorageStream st(*s, a);
        st.SetSize(3);
        // Three data bytes and the tag use 7 of the capacity of 17, so 10 bytes of slack join the
        // 16 left by the move.
        EXPECT_EQ(s->Waste(), 26);
        // A seek past the end stops at the end, here 3, and does not enlarge the block.
        EXPECT_EQ(st.Seek(100, TSeekOrigin::soBeginning), 3);
        st.Seek(1, TSeekOrigin::soBeginning);
        st.Insert("QQ", 2);
        EXPECT_EQ(st.GetSize(), 5);
        EXPECT_EQ(st.GetPosition(), 3);
    }
    EXPECT_EQ(Text(*s, a), "0QQ34");  // growth within the capacity shows the old slack
    EXPECT_EQ(Entry(*s, a).Position, e.Position);
    // The block now uses 9 of its 17 bytes, so the slack is 8, and 16 + 8 gives 24.
    EXPECT_EQ(s->Waste(), 24);
}

// Packing moves blocks but must not renumber them, because a handle may be stored elsewhere as a
// reference. The dead handle 16 therefore stays dead after reopening, and the next new block gets
// 48.
TEST_F(StorageTest, PackKeepsHandlesAndDropsTheDead) {
    {
        auto s = Open(fmCreateNew);
        EXPECT_EQ(NewBlock(*s, "zero"), 0);
        EXPECT_EQ(NewBlock(*s, "sixteen"), 16);
        EXPECT_EQ(NewBlock(*s, "thirty-two"), 32);
        s->Flush();
        s->DropHandle(16);
        s->Pack();
        EXPECT_EQ(s->Waste(), 0);
        EXPECT_FALSE(std::filesystem::exists(Dir + "/entities.pak"));
    }
    auto s = Open();
    EXPECT_EQ(Text(*s, 0), "zero");
    EXPECT_FALSE(s->HasHandle(16));
    EXPECT_EQ(Text(*s, 32), "thirty-two");
    EXPECT_EQ(NewBlock(*s, "next"), 48);
}

TEST_F(StorageTest, DamagedHeaderIsRefused) {
    {
        auto s = Open(fmCreateNew);
        NewBlock(*s, "data");
        s->Flush();
    }
    // Read after the store is closed. Each case below starts from this copy, so one damaged field
    // does not carry over into the next case.
    TBytes good = ReadFile(Name);
    struct TCase {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"checksum", 16, 12345},
        {"FAT capacity -2 with a matching sum", 4, 0xFFFFFFFE},
        {"bucket table beyond the file", 0, 1u << 30},
        {"FAT size not the table's", 8, 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TBytes b = good;
        // Fetched before PutWord replaces it, because the checksum correction needs the difference
        // between the new and the old value.
        const uint32_t old = Word(b, c.offset);
        PutWord(b, c.offset, c.value);
        // Moves the checksum along with the changed word, so that the field's own check has to
        // refuse the file. Capacity going from 0xFFFFFFFF to 0xFFFFFFFE, for example, lowers the
        // checksum by 1.
        if (c.offset != 16) PutWord(b, 16, Word(b, 16) + c.value - old);
        WriteFile(Name, b);
        try {
            Open();
            ADD_FAILURE() << "opened";
        } catch (const Exception& ex) {
            EXPECT_EQ(std::string(ex.what()), "Invalid storage file \"" + Name + "\"");
        }
    }
    // One byte short of the 20-byte header.
    WriteFile(Name, TBytes(good.begin(), good.begin() + 19));
    EXPECT_THROW(Open(), Exception);
}

// A flush packs when waste exceeds both 1,000,000 and a quarter of the file. With 1,000,001
// wasted, a file of 3,000,000 has its quarter at 750,000 and packs, while one of 5,000,000 has it
// at 1,250,000 and does not.
TEST_F(StorageTest, FlushPacksOnceWasteIsLarge) {
    // Waste 1,000,001: a dropped block of 999,993 data bytes (capacity + 4 counts).
    for (const auto& [fileSize, packs] : {std::pair<int64_t, bool>{3000000, true}, {5000000, false}}) {
        SCOPED_TRACE(fileSize);
        std::filesystem::remove(Name);
        auto s = Open(fmCreateNew);
        int32_t dropped = -1, kept = -1;
        TFatEntry e;
        s->ReallocMem(dropped, 999993, e);
        // Fills the file to exactly fileSize: 20 bytes of header, 999,997 of the first block with
        // its tag, and the rest for this one, whose own tag accounts for the final 4.
        s->ReallocMem(kept, uint32_t(fileSize - 20 - 999997 - 4), e);
        ASSERT_EQ(s->FileObject()->GetSize(), fileSize);
        s->DropHandle(dropped);
        ASSERT_EQ(s->Waste(), 1000001);
        s->Flush();
        EXPECT_EQ(s->Waste() == 0, packs);
        EXPECT_EQ(FileSize(Name) < fileSize, packs);
        EXPECT_FALSE(s->HasHandle(dropped));
        EXPECT_EQ(Entry(*s, kept).Size, uint32_t(fileSize - 20 - 999997));
    }
}

// The store against a plain map through random allocation, writes, resizes and drops, with
// flushes (one of them packing) and buckets discarded by a small pool on the way.
TEST_F(StorageTest, RandomWorkMatchesAModelAcrossFlushAndPack) {
    // Declared ahead of the store, so the limits are restored only after the store is gone.
    TSmallPool pool(4 << 20);
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 rng(20);
    TModel model;
    int32_t handles = 0;
    auto s = Open(fmCreateNew);
    auto randomBytes = [&](size_t n) {
        TBytes b(n);
        for (auto& c : b) c = uint8_t(rng());
        return b;
    };
    for (int i = 0; i < 100000; ++i) {
        TBytes b = randomBytes(rng() % 24);
        const int32_t h = NewBlock(*s, std::string(b.begin(), b.end()));
        ASSERT_EQ(h, handles * 16);
        model[h] = std::move(b);
        ++handles;
    }
    s->Flush();
    bool packed = false;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 15000; ++i) {
            const int32_t h = int32_t(rng() % uint32_t(handles)) * 16;
            const int op = int(rng() % 10);
            // A handle dropped earlier stays in the range drawn from, so it is skipped here.
            if (!model.count(h)) continue;
            if (op == 0) {
                s->DropHandle(h);
                model.erase(h);
            } else if (op <= 3) {
                TBytes b = randomBytes(rng() % 300);
                Put(*s, h, b);
                model[h] = std::move(b);
            } else if (op <= 5) {
                TBytes& m = model[h];
                TStorageStream st(*s, h);
                st.SetSize(int64_t(m.size() / 2));
                m.resize(m.size() / 2);
            } else {
                TBytes& m = model[h];
                // The write starts inside the block or at 0 when it is empty, and may run past the
                // end: 3 bytes at offset 4 of a 5-byte block make it 7. It never starts beyond the
                // end, so no old slack shows up that the model would not know.
                const size_t at = m.empty() ? 0 : rng() % m.size();
                const TBytes b = randomBytes(1 + rng() % 8);
                TStorageStream st(*s, h);
                st.SetPosition(int64_t(at));
                st.WriteBuffer(b.data(), int64_t(b.size()));
                if (m.size() < at + b.size()) m.resize(at + b.size());
                std::copy(b.begin(), b.end(), m.begin() + int64_t(at));
            }
        }
        const int64_t waste = s->Waste();
        // Worked out before the flush, which resets the waste when it packs. The conditions repeat
        // the store's own rule and must change with it.
        const bool packs = waste > 1000000 && waste > s->FileObject()->GetSize() / 4;
        s->Flush();
        if (packs) {
            packed = true;
            EXPECT_EQ(s->Waste(), 0);
        }
        ExpectModel(*s, model, handles);
    }
    EXPECT_TRUE(packed);
    // Closes the writer first, so the read-only store below can know the blocks from the file
    // alone.
    s.reset();
    auto again = Open(fmRead);
    EXPECT_TRUE(again->ReadOnly());
    ExpectModel(*again, model, handles);
}

// Each generation of the crash test: a deterministic batch of changes on the model.
void ApplyGeneration(TModel& model, int32_t& handles, int generation, TStorage* s) {
    // The seed depends on the generation alone, and the numbers drawn do not depend on s. The
    // parent process can therefore replay with a null s exactly what the child did to its store.
    std::mt19937 rng(uint32_t(generation) * 7919u);
    const bool heavy = generation % 3 == 0;  // drops enough to make the flush pack
    for (int i = 0; i < 4000; ++i) {
        const int op = int(rng() % 8);
        // With no handles yet there is nothing to change, and the modulo further down would divide
        // by zero, so the first step creates a block.
        if (op == 0 || handles == 0) {
            TBytes b(rng() % 200, uint8_t(generation));
            int32_t h = -1;
            if (s) {
                TStorageStream st(*s, -1);
                if (!b.empty()) st.WriteBuffer(b.data(), int64_t(b.size()));
                h = st.Handle();
            } else {
                // Predicts the handle the store would give out. This holds because handles rise by
                // 16 and dropped ones are not reused.
                h = handles * 16;
            }
            model[h] = std::move(b);
            ++handles;
            continue;
        }
        const int32_t h = int32_t(rng() % uint32_t(handles)) * 16;
        // Drawn before the test for a dead handle, so a skipped step uses up as many random
        // numbers as one that changes a block.
        const uint32_t size = rng() % 600;
        if (!model.count(h)) continue;
        if (heavy || op == 1) {
            if (s) s->DropHandle(h);
            model.erase(h);
        } else {
            TBytes b(size, uint8_t(generation + i));
            if (s) {
                TStorageStream st(*s, h);
                st.SetSize(int64_t(b.size()));
                if (!b.empty()) st.WriteBuffer(b.data(), int64_t(b.size()));
            }
            model[h] = std::move(b);
        }
    }
}

// A writer killed at some moment of a flush (or of the packing a flush starts) leaves a file that
// opens with the content of the flush before or of the flush it was in, never a mix.
TEST_F(StorageTest, KilledFlushLeavesOldOrNewContent) {
    // Microseconds, spread so that kills can fall at different moments of the flush.
    const int32_t delaysUs[] = {0, 150, 400, 900, 1500, 2500, 4000, 7000, 12000, 25000};
    for (int trial = 0; trial < int(std::size(delaysUs)); ++trial) {
        SCOPED_TRACE(trial);
        std::filesystem::remove(Name);
        // Runs through 2, 3 and 4. Trials with 3 end in a heavy generation, so their kill can fall
        // into the packing.
        const int last = 2 + trial % 3;  // the generation in whose flush the kill comes
        // The child says when its last flush begins, and again when that flush is over.
        const std::string rest = storage_test::KillWhenReady(
            [&](int ready) {
                std::string name = Name;
                TStorage s(name, 1.0, fmCreateNew);
                TModel model;
                int32_t handles = 0;
                for (int g = 1; g <= last; ++g) {
                    ApplyGeneration(model, handles, g, &s);
                    // Sent after the changes and right before the flush, so the delay is not spent
                    // on building the generation. The odd cast silences the warning about an
                    // unused result.
                    if (g == last) (void)!::write(ready, "s", 1);
                    s.Flush();
                }
                (void)!::write(ready, "d", 1);
            },
            useconds_t(delaysUs[trial]));
        const bool done = rest == "d";

        TModel before, after;
        int32_t handlesBefore = 0, handlesAfter = 0;
        for (int g = 1; g <= last; ++g) {
            // Stops one generation short, so before holds the state of the last completed flush
            // and after the state the interrupted one was writing.
            if (g < last) ApplyGeneration(before, handlesBefore, g, nullptr);
            ApplyGeneration(after, handlesAfter, g, nullptr);
        }
        // The newest live handle of the new state tells which state the file holds; then every
        // byte must agree with that state.
        ASSERT_FALSE(after.empty());
        const int32_t newest = after.rbegin()->first;
        // Makes sure the newest handle was created in the last generation. If it already existed
        // in the state before, finding it in the file would not tell the two states apart.
        ASSERT_GE(newest, handlesBefore * 16);
        auto s = Open(fmRead);
        if (s->HasHandle(newest)) {
            ExpectModel(*s, after, handlesAfter);
        } else {
            // The old state is acceptable only if the child did not report the end of its flush;
            // once Flush has returned, the new content must be there.
            EXPECT_FALSE(done);
            ExpectModel(*s, before, handlesBefore);
        }
    }
}

// Truncated and randomly damaged files open and read to the end or stop with our own exception;
// nothing is read outside the file (the sanitizer build checks that).
TEST_F(StorageTest, DamagedFilesEndInOwnExceptions) {
    {
        auto s = Open(fmCreateNew);
        std::mt19937 rng(3);
        for (int i = 0; i < 2500; ++i) NewBlock(*s, std::string(rng() % 40, char('a' + i % 26)));
        for (int i = 0; i < 300; ++i) s->DropHandle(int32_t(rng() % 2500) * 16);
        s->Flush();
    }
    const TBytes good = ReadFile(Name);
    auto readAll = [&]() {
        try {
            auto s = Open(fmRead);
            int64_t total = 0;
            // Runs 100 handles past the 2,500 created, so lookups beyond the dealt-out range meet
            // damaged tables too.
            for (int32_t h = 0; h < 2600 * 16; h += 16)
                if (s->HasHandle(h)) total += int64_t(Block(*s, h).size());
            return total >= 0;
        } catch (const Exception&) {
            return true;
        }
    };
    std::mt19937 rng(11);
    for (int i = 0; i < 40; ++i) {
        // The first cut takes just the last byte; the others fall anywhere, down to an empty file.
        const size_t cut = i == 0 ? good.size() - 1 : rng() % good.size();
        WriteFile(Name, TBytes(good.begin(), good.begin() + int64_t(cut)));
        EXPECT_TRUE(readAll()) << "cut at " << cut;
    }
    for (int i = 0; i < 60; ++i) {
        TBytes b = good;
        // Damage aimed at the table and the header as much as at the data.
        const size_t tableStart = Word(good, 0) > 20000 ? Word(good, 0) - 20000 : 0;
        // Changes one to eight bytes. Odd steps aim at the stretch from up to 20,000 bytes before
        // the table to the end of the file, even ones at the whole file.
        for (int k = 0; k < 1 + i % 8; ++k) {
            const size_t at = k % 2 ? tableStart + rng() % (b.size() - tableStart) : rng() % b.size();
            b[at] = uint8_t(rng());
        }
        // Every fifth file gets a checksum that fits its damaged header, so damage there gets past
        // the checksum and reaches the checks behind it.
        if (i % 5 == 0) PutWord(b, 16, Word(b, 0) + Word(b, 4) + Word(b, 8) + Word(b, 12) + 1);
        WriteFile(Name, b);
        EXPECT_TRUE(readAll()) << "damage " << i;
    }
}

TEST_F(StorageTest, OlderContiguousTableIsReadAndRewritten) {
    std::filesystem::copy_file(FixturePath("storage/older-contiguous.sto"), Name);
    {
        auto s = Open();
        EXPECT_EQ(s->Capacity(), 3);
        EXPECT_EQ(Text(*s, 0), "hello");
        EXPECT_EQ(Text(*s, 16), "world!");
        EXPECT_EQ(NewBlock(*s, "third"), 32);
        // Handle 48 is the fourth entry, one more than the table of three read from the file can
        // hold, so the flush has to write a larger one.
        EXPECT_EQ(NewBlock(*s, "fourth"), 48);
        Put(*s, 0, TBytes{'H', 'i'});
        s->Flush();
        EXPECT_EQ(s->Capacity(), 4);
        EXPECT_EQ(Text(*s, 0), "Hi");
    }
    const TBytes b = ReadFile(Name);
    EXPECT_EQ(Word(b, 4), 4u);  // still one contiguous table, now of four entries
    auto s = Open(fmRead);
    EXPECT_EQ(Text(*s, 0), "Hi");
    EXPECT_EQ(Text(*s, 16), "world!");
    EXPECT_EQ(Text(*s, 32), "third");
    EXPECT_EQ(Text(*s, 48), "fourth");
}

TEST_F(StorageTest, SaveAsClearReOpenAndTemporaryStores) {
    std::string tempName = "stotest";
    std::string saved = Dir + "/saved.sto";
    std::string temporary;
    {
        TStorage s(tempName, 2.0, fmCreateTemp);
        // The constructor has replaced the given name with that of the file it made; it is kept to
        // check later that the file is gone.
        temporary = tempName;
        EXPECT_NE(temporary, "stotest");
        EXPECT_TRUE(std::filesystem::exists(temporary));
        EXPECT_EQ(NewBlock(s, "kept"), 0);
        // The store carries on with the saved file, read-only, and the temporary one is gone once
        // the store is closed.
        s.SaveAs(saved, false);
        EXPECT_TRUE(s.ReadOnly());
        EXPECT_EQ(s.FileObject()->FileName(), saved);
        EXPECT_EQ(Text(s, 0), "kept");
        EXPECT_DOUBLE_EQ(s.MapVersion(), 2.0);
    }
    EXPECT_FALSE(std::filesystem::exists(temporary));
    {
        std::string name = saved;
        TStorage s(name, 1.0, fmExclusive);
        EXPECT_EQ(Text(s, 0), "kept");
        NewBlock(s, "unflushed");
        s.ReOpen("", false);  // forgets what was not flushed
        EXPECT_FALSE(s.HasHandle(16));
        // With true the former file is removed, so the content now exists under Name alone.
        s.SaveAs(Name, true);
        EXPECT_FALSE(std::filesystem::exists(saved));
        s.ReOpen(Name, false);
        s.Clear();
        EXPECT_FALSE(s.HasHandle(0));
        // Clear also restarts the numbering, so the first new block gets handle 0 again.
        EXPECT_EQ(NewBlock(s, "fresh"), 0);
        s.Flush();
    }
    auto s = Open();
    EXPECT_EQ(Text(*s, 0), "fresh");
    {
        // A new store that never got content leaves no file behind.
        std::string name = Dir + "/never.sto";
        TStorage never(name, 1.0, fmCreateNew);
    }
    EXPECT_FALSE(std::filesystem::exists(Dir + "/never.sto"));
}

}  // namespace
