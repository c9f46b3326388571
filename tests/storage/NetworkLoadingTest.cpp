// A network read from a storage file: its links come back in paged lists of 1,000-record
// buckets, searches on it agree with the same links given in memory, and a damaged file ends
// in an error instead of a wrong network.
#include "geometry/Network.h"
#include "storage/Storage.h"

#include "FileTestSupport.h"
#include "StoredNetworkWriter.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace tarvik {
namespace {

using blockfiles::fmCreateNew;
using blockfiles::fmExclusive;

// Streets of a Side x Side grid, both ways, with random lengths and speeds; node ids scattered
// and partly negative.
std::vector<TLinkRecord> Grid(int Side, unsigned Seed) {
    std::mt19937 Rng(Seed);
    std::vector<int32_t> Ids(size_t(Side) * size_t(Side));
    for (size_t I = 0; I < Ids.size(); ++I) Ids[I] = int32_t(I) * 3 - 40;
    std::shuffle(Ids.begin(), Ids.end(), Rng);
    std::uniform_real_distribution<float> Len(50, 150), Speed(5, 25);
    std::vector<TLinkRecord> Links;
    int32_t LinkId = 1;
    auto Street = [&](int A, int B) {
        const float D = Len(Rng), C = D / Speed(Rng);
        Links.push_back(TLinkRecord{LinkId, Ids[size_t(A)], Ids[size_t(B)], D, C, 0.25f, 1.5f});
        Links.push_back(TLinkRecord{LinkId, Ids[size_t(B)], Ids[size_t(A)], D, C, 1.5f, 0.25f});
        ++LinkId;
    };
    for (int Y = 0; Y < Side; ++Y)
        for (int X = 0; X < Side; ++X) {
            if (X + 1 < Side) Street(Y * Side + X, Y * Side + X + 1);
            if (Y + 1 < Side) Street(Y * Side + X, (Y + 1) * Side + X);
        }
    return Links;
}

void SortLinks(std::vector<TLinkRecord>& Links) {
    std::sort(Links.begin(), Links.end(), [](const TLinkRecord& A, const TLinkRecord& B) {
        if (A.FromNode != B.FromNode) return A.FromNode < B.FromNode;
        if (A.ToNode != B.ToNode) return A.ToNode < B.ToNode;
        return A.LinkId < B.LinkId;
    });
}

bool SameRecord(const TLinkRecord& A, const TLinkRecord& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

class NetworkLoadingTest : public storage_test::TFileTest {
protected:
    NetworkLoadingTest() : TFileTest("tarvik-network-load", "network.sto") {}
    std::unique_ptr<TStorage> Open(blockfiles::TFileMode Mode = fmExclusive) {
        std::string Path = Name;
        return std::make_unique<TStorage>(Path, 1.0, Mode);
    }
    // The links written to a new storage file, which is then closed; the table block's handle.
    int32_t Store(const std::vector<TLinkRecord>& Links, int32_t BucketSize) {
        auto S = Open(fmCreateNew);
        NewBlock(*S);  // the table is never the store's first block
        const int32_t Handle = storage_test::WriteStoredNetwork(*S, Links, BucketSize);
        S->Flush();
        return Handle;
    }
    static void NewBlock(TStorage& S) {
        TStorageStream Block(S, -1);
        Block.WriteBuffer("x", 1);
    }
};

// Whatever the buckets the file was written with, the links come back in order in buckets of
// 1,000 records, and every node's distance and cost equals the search over the same links held
// in memory.
TEST_F(NetworkLoadingTest, LinksComeBackInPagedListsAndSearchAsInMemory) {
    const struct {
        int Side;
        int32_t FileBuckets;  // records per bucket block in the file
    } Cases[] = {{2, 1000}, {12, 1000}, {23, 1000}, {23, 7}, {23, 2500}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Side << " x " << C.Side << ", blocks of " << C.FileBuckets);
        std::vector<TLinkRecord> Links = Grid(C.Side, unsigned(C.Side));
        SortLinks(Links);
        const int32_t Handle = Store(Links, C.FileBuckets);
        auto S = Open();
        TNetwork Loaded(*S, Handle);
        EXPECT_EQ(Loaded.Storage(), S.get());
        EXPECT_EQ(Loaded.StorageHandle(), Handle);
        ASSERT_EQ(Loaded.Links().Count(), int32_t(Links.size()));
        for (int32_t I = 0; I < Loaded.Links().Count(); ++I)
            ASSERT_TRUE(SameRecord(Loaded.Links()[I], Links[size_t(I)])) << I;

        TNetwork InMemory;
        InMemory.LoadLinks(Links.data(), Links.size());
        const int32_t Start = Links[Links.size() / 2].FromNode;
        for (TNetwork* N : {&Loaded, &InMemory}) {
            N->SetUseCost(true);
            N->AddStartNode(Start, 0, 0);
            N->Dijkstra(1e300, false);
        }
        ASSERT_EQ(Loaded.Nodes().Count(), C.Side * C.Side);
        for (int32_t I = 0; I < Loaded.Nodes().Count(); ++I) {
            const TNodeRecord A = Loaded.Nodes()[I], B = InMemory.Nodes()[I];
            ASSERT_EQ(A.Id, B.Id);
            EXPECT_EQ(A.Cost, B.Cost) << A.Id;
            EXPECT_EQ(A.Dist, B.Dist) << A.Id;
        }
        EXPECT_EQ(Loaded.CountSubNets(0), 1);
        // The lists are paged: full buckets of 1,000 records, only the last one short.
        for (THugeRecList* L : {static_cast<THugeRecList*>(&Loaded.Links()), static_cast<THugeRecList*>(&Loaded.Nodes())}) {
            EXPECT_EQ(L->BucketSize(), 1000);
            if (C.FileBuckets == 1000 || L == &Loaded.Nodes()) {
                EXPECT_EQ(L->BucketCount(), (L->Count() + 999) / 1000);
            }
        }
        // A link of the file with its directions, found through the chain list.
        const TLinkRecord& First = Links.front();
        auto Node = Loaded.GetNode(First.FromNode);
        ASSERT_GE(Node->Links()->Count(), 1);
        EXPECT_EQ(Node->Links()->Item(0)->StartDir, double(First.StartDir));
        ASSERT_NE(Loaded.GetLink(First.LinkId), nullptr);
    }
}

// Links the file holds out of order (and twice) are put back in order, as the search needs;
// a handle of 0 or below loads nothing.
TEST_F(NetworkLoadingTest, DisorderedLinksAreSortedAndNoHandleIsAnEmptyNetwork) {
    std::vector<TLinkRecord> Links = Grid(6, 3);
    std::vector<TLinkRecord> Sorted = Links;
    SortLinks(Sorted);
    Links.push_back(Links[4]);
    const int32_t Handle = Store(Links, 1000);
    auto S = Open();
    TNetwork Loaded(*S, Handle);
    ASSERT_EQ(Loaded.Links().Count(), int32_t(Sorted.size()));
    for (int32_t I = 0; I < Loaded.Links().Count(); ++I) ASSERT_TRUE(SameRecord(Loaded.Links()[I], Sorted[size_t(I)])) << I;
    for (int32_t None : {0, -1}) {
        TNetwork Empty(*S, None);
        EXPECT_EQ(Empty.Links().Count(), 0);
        EXPECT_EQ(Empty.StorageHandle(), None);
    }
}

// A table that promises more than its blocks hold, or names a block that is not there, is an
// error; nothing is read past a block and no block is made in the file.
TEST_F(NetworkLoadingTest, DamagedTablesAreRefused) {
    const std::vector<TLinkRecord> Links = [] {
        auto L = Grid(4, 5);
        SortLinks(L);
        return L;
    }();
    const struct {
        const char* What;
        int32_t Word;   // index of the Int32 of the table to change
        int32_t Value;
    } Cases[] = {
        {"a bucket longer than its block", 3, 11},
        {"a block handle that is not in the file", 2, 1 << 20},
        {"a negative block handle", 2, -1},
        {"a count unlike the buckets' sum", 0, 3},
        {"more buckets than the table holds", 1, 1000},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const int32_t Handle = Store(Links, 10);
        {
            auto S = Open();
            TStorageStream Table(*S, Handle);
            std::vector<int32_t> Words(size_t(Table.GetSize() / 4));
            Table.ReadBuffer(Words.data(), int64_t(Words.size() * 4));
            Words[size_t(C.Word)] = C.Value;
            if (C.Word == 3) Words[0] += C.Value - 10;  // the count still the buckets' sum
            Table.Seek(0, TSeekOrigin::soBeginning);
            Table.WriteBuffer(Words.data(), int64_t(Words.size() * 4));
            S->Flush();
        }
        auto S = Open();
        const int32_t Blocks = S->HandleCount();
        EXPECT_ANY_THROW(TNetwork(*S, Handle));
        EXPECT_EQ(S->HandleCount(), Blocks);
    }
    // One block named by many buckets: each bucket fits its block, the whole could not fit
    // the file. Refused before the records are read.
    const int32_t Handle = Store(Links, 1000);
    auto S = Open();
    int32_t Block;
    {
        TStorageStream Table(*S, Handle);
        std::vector<int32_t> Words(4);
        Table.ReadBuffer(Words.data(), 16);
        Block = Words[2];
    }
    std::vector<int32_t> Many{int32_t(Links.size()) * 500, 500};
    for (int I = 0; I < 500; ++I) Many.insert(Many.end(), {Block, int32_t(Links.size())});
    TStorageStream Table(*S, -1);
    Table.WriteBuffer(Many.data(), int64_t(Many.size() * 4));
    EXPECT_EQ(RaisedMessage<EReadError>([&] { TNetwork(*S, Table.Handle()); }),
              "Damaged network: 24000 links cannot be in the file");
}

}  // namespace
}  // namespace tarvik
