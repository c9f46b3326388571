// Insertion and node splits of the R-tree: the split and tie rules one by one, the exact leaf
// boundary, the linear leaf split and the prebuilt-node insert against brute force, and the
// fallback of the guided deletes when the rectangle they are given is stale.
#include "storage/RTree.h"

#include "platform/rtl/Assert.h"
#include "storage/RTreeSplit.h"
#include "storage/RTreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tarvik;
using namespace tarvik::rtree;
using namespace tarvik::rtree_test;

namespace {

using RTreeInsertTest = RTreeTest;

TSplitCost Item(int32_t Offset, const TI64Rect& Rect, int32_t Length = 10) {
    TSplitCost c;
    c.Offset = Offset;
    c.Rect = Rect;
    c.Length = Length;
    return c;
}

TCostVector Items(const std::vector<TI64Rect>& Rects, const std::vector<int32_t>& Lengths = {}) {
    TCostVector v;
    for (size_t i = 0; i < Rects.size(); ++i)
        v.push_back(Item(int32_t(i), Rects[i], Lengths.empty() ? 10 : Lengths[i]));
    return v;
}

// Choices in the items' original order, whatever order the split left them in.
std::vector<int32_t> Choices(const TCostVector& V) {
    std::vector<int32_t> c(V.size());
    for (const TSplitCost& it : V) c[size_t(it.Offset)] = it.Choice;
    return c;
}

TEST(RTreeSplitRules, QuadraticSeedsAndTies) {
    const TI64Rect A(0, 0, 10, 10), B(20, 0, 30, 10), Mid(14, 0, 16, 10);
    struct Case {
        const char* name;
        std::vector<TI64Rect> rects;
        std::vector<int32_t> expect;
    };
    const Case cases[] = {
        {"the pair wasting most area seeds; a near item joins its seed",
         {TI64Rect(0, 0, 1, 1), TI64Rect(100, 100, 101, 101), TI64Rect(1, 1, 2, 2)},
         {-1, 1, -1}},
        {"equal enlargements with equal side counts stay", {A, B, Mid}, {-1, 1, -1}},
        // The copy of A wastes as much with B as A does: the first pair keeps the seeds. It
        // joins A first (strongest preference), so the tie that follows finds more staying.
        {"equal enlargements with more staying move", {A, B, Mid, A}, {-1, 1, 1, -1}},
    };
    for (const Case& c : cases) {
        TCostVector v = Items(c.rects);
        QuadraticSplit(v);
        EXPECT_EQ(Choices(v), c.expect) << c.name;
    }
    TCostVector one = Items({A});
    EXPECT_THROW(QuadraticSplit(one), EAssertionFailed);
}

// The axis split deals by bytes from both ends of the sorted order, also when every record
// shares the sort key; along Top when the set is higher than wide.
TEST(RTreeSplitRules, AxisSplitDividesByBytes) {
    struct Case {
        const char* name;
        bool wide;
        bool sameKey;
    };
    const Case cases[] = {{"wide, one Left for all", true, true},
                          {"wide, Lefts apart", true, false},
                          {"high, Tops apart", false, false}};
    for (const Case& c : cases) {
        TCostVector v;
        for (int32_t i = 0; i < 40; ++i) {
            int64_t k = c.sameKey ? 0 : (i * 7919) % 40;  // shuffled keys
            TI64Rect r = c.wide ? TI64Rect(k, 0, k + 1000, 10) : TI64Rect(0, k, 10, k + 1000);
            v.push_back(Item(i, r, 3000 + 100 * (i % 5)));
        }
        TI64Rect all = c.wide ? TI64Rect(0, 0, 1040, 10) : TI64Rect(0, 0, 10, 1040);
        TI64Rect stay, moved;
        AxisSplit(v, all, stay, moved);
        int32_t bytes[2] = {0, 0}, count[2] = {0, 0};
        TI64Rect cover[2];
        int64_t lastStayKey = INT64_MIN, firstMovedKey = INT64_MAX;
        for (const TSplitCost& it : v) {
            ASSERT_NE(it.Choice, 0) << c.name;
            int s = it.Choice < 0 ? 0 : 1;
            cover[s] = count[s] ? Union(cover[s], it.Rect) : it.Rect;
            bytes[s] += it.Length;
            ++count[s];
            int64_t key = c.wide ? it.Rect.Left : it.Rect.Top;
            if (s == 0) lastStayKey = std::max(lastStayKey, key);
            if (s == 1) firstMovedKey = std::min(firstMovedKey, key);
        }
        EXPECT_GT(count[0], 0) << c.name;
        EXPECT_GT(count[1], 0) << c.name;
        EXPECT_LE(std::abs(bytes[0] - bytes[1]), 3400) << c.name;
        EXPECT_EQ(cover[0], stay) << c.name;
        EXPECT_EQ(cover[1], moved) << c.name;
        if (!c.sameKey) {
            EXPECT_LE(lastStayKey, firstMovedKey) << c.name;  // the halves stay apart
        }
    }
}

TEST(RTreeSplitRules, LinearSeedsTiesAndBudget) {
    const TI64Rect R0(0, 0, 10, 10), Far(100, 0, 110, 10), Between(50, 0, 60, 5), Inside(5, 5, 6, 6);
    const TI64Rect Right(1000, 0, 1010, 10), NearRight(990, 0, 1000, 10);
    struct Case {
        const char* name;
        std::vector<TI64Rect> rects;  // the leaf's records, the new entity last
        std::vector<int32_t> lengths;
        bool split;
        std::vector<int32_t> expect;
    };
    const Case cases[] = {
        {"seeds along X; a tie with equal room stays", {R0, Far, Between, Inside}, {}, true,
         {-1, 1, -1, -1}},
        {"a tie goes to the side with more room", {R0, Far, Between, Inside}, {100, 10, 10, 10},
         true, {-1, 1, 1, -1}},
        {"seeds along Y",
         {R0, TI64Rect(0, 100, 10, 110), TI64Rect(0, 50, 5, 60), Inside}, {}, true,
         {-1, 1, -1, -1}},
        {"one record holds both Y extremes: the first record stays, the new entity moves",
         {TI64Rect(0, 0, 100, 100), TI64Rect(0, 50, 100, 60), TI64Rect(500, 500, 501, 501)}, {},
         true, {-1, -1, 1}},
        // After more than a leaf is dealt with the moving side nearly full, the small new record
        // that prefers that side is kept on the other.
        {"a much fuller side takes nothing more by preference",
         {R0, Right, Right, Right, R0, NearRight}, {100, 100, 32000, 32000, 2000, 10}, true,
         {-1, 1, 1, 1, -1, -1}},
        {"no old record can share a side with the new one", {R0, Far, Inside}, {40000, 35200, 30000},
         false, {}},
    };
    for (const Case& c : cases) {
        TCostVector v = Items(c.rects, c.lengths);
        TI64Rect stay, moved;
        ASSERT_EQ(LinearSplit(v, stay, moved), c.split) << c.name;
        if (!c.split) continue;
        EXPECT_EQ(Choices(v), c.expect) << c.name;
        TI64Rect cover[2];
        bool any[2] = {false, false};
        for (const TSplitCost& it : v) {
            int s = it.Choice < 0 ? 0 : 1;
            cover[s] = any[s] ? Union(cover[s], it.Rect) : it.Rect;
            any[s] = true;
        }
        EXPECT_EQ(cover[0], stay) << c.name;
        EXPECT_EQ(cover[1], moved) << c.name;
    }
}

// A branch page with one group holding the given children (pages negated for branches).
std::unique_ptr<TRNode> BranchWith(TRTree& Tree, const std::vector<std::pair<TI64Rect, int32_t>>& Children) {
    auto node = std::make_unique<TRNode>(&Tree, Tree.PageFile()->CreatePage(1), false, nullptr);
    int64_t id = 1;
    for (const auto& [rect, page] : Children) {
        TRSplitPointer p{};
        p.BoundBox = rect;
        p.Page = page;
        p.MinId = p.MaxId = id++;
        p.TotalCount = 1;
        node->InsertPointer(p);
    }
    return node;
}

TEST_F(RTreeInsertTest, PickBranchRules) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    const TI64Rect Big(0, 0, 100, 100), Small(10, 10, 50, 50), L(0, 0, 10, 10), R(20, 0, 30, 10);
    const TI64Rect InBoth(20, 20, 30, 30), Middle(14, 0, 16, 10), NearR(17, 0, 18, 10);
    struct Case {
        const char* name;
        TI64Rect first, second, rect;
        int32_t pick;  // slot chosen among plain children
    };
    const Case cases[] = {
        {"both contain: the smaller", Big, Small, InBoth, 33},
        {"both contain: the smaller, listed first", Small, Big, InBoth, 32},
        {"equal non-zero enlargements: the first", L, R, Middle, 32},
        {"the least enlargement", L, R, NearR, 33},
    };
    for (const Case& c : cases) {
        auto leaves = BranchWith(tree, {{c.first, 7}, {c.second, 8}});
        EXPECT_EQ(leaves->PickBranch(c.rect, 32, 2), c.pick) << c.name;
        int32_t l0 = -1;
        EXPECT_EQ(leaves->PickBranch(c.rect, l0), c.pick) << c.name;
        EXPECT_EQ(l0, 0);
        // The prebuilt-node choice descends only into branch children.
        EXPECT_EQ(leaves->PickBranchBatch(c.rect, 32, 2), -1) << c.name;
        EXPECT_EQ(leaves->PickBranchInsertBatch(c.rect, l0), -1) << c.name;
        auto branches = BranchWith(tree, {{c.first, -7}, {c.second, -8}});
        EXPECT_EQ(branches->PickBranchBatch(c.rect, 32, 2), c.pick) << c.name;
        EXPECT_EQ(branches->PickBranchInsertBatch(c.rect, l0), c.pick) << c.name;
    }
    // A leaf first candidate stays best unless a branch child does better.
    auto mixed = BranchWith(tree, {{L, 7}, {R, -8}});
    EXPECT_EQ(mixed->PickBranchBatch(NearR, 32, 2), 33);
    EXPECT_EQ(mixed->PickBranchBatch(TI64Rect(11, 0, 12, 10), 32, 2), -1);
    TRNode empty(&tree, pf->CreatePage(1), false, nullptr);
    int32_t l0 = -1;
    EXPECT_EQ(empty.PickBranchInsertBatch(InBoth, l0), -1);
    EXPECT_EQ(l0, 0);
}

// A full group of a page with room for more groups splits into a new group on the same page;
// the page's entity count is not changed by the split.
TEST_F(RTreeInsertTest, FullGroupSplitsWithinThePage) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    std::vector<std::pair<TI64Rect, int32_t>> children;
    for (int32_t i = 0; i < cGroupSize; ++i) {
        int64_t x = i < 17 ? i * 10 : 100000 + i * 10;  // two clusters
        children.push_back({TI64Rect(x, 0, x + 5, 5), 100 + i});
    }
    auto node = BranchWith(tree, children);
    ASSERT_EQ(node->Count(), 1);
    TRSplitPointer extra{};
    extra.BoundBox = TI64Rect(50, 0, 55, 5);
    extra.Page = 200;
    extra.MinId = extra.MaxId = 99;
    extra.TotalCount = 1;
    std::unique_ptr<TRSplitPointer> split;
    node->InsertPointer(extra, split);
    EXPECT_FALSE(split);
    ASSERT_EQ(node->Count(), 2);
    EXPECT_EQ(node->EntityCount(), cGroupSize + 1);
    const TRPointer* ps = node->Pointers();
    EXPECT_EQ(ps[0].Page + ps[1].Page, cGroupSize + 1);
    EXPECT_EQ(ps[0].TotalCount + ps[1].TotalCount, cGroupSize + 1);
    // The clusters end in different groups, and each group's rectangle covers its children.
    EXPECT_FALSE(RectsMeet(ps[0].BoundBox, ps[1].BoundBox));
    for (int32_t g = 0; g < 2; ++g)
        for (int32_t j = 0; j < ps[g].Page; ++j)
            EXPECT_EQ(Union(ps[g].BoundBox, ps[cGroups + cGroupSize * g + j].BoundBox), ps[g].BoundBox);
}

// Whether a plain insert of E would leave the tree's leaf root unsplit (an empty tree takes
// anything). E is sized against the root as the insert sizes it.
bool FitsRoot(TRTree& Tree, TREntity& E) {
    if (Tree.IsEmpty()) return true;
    TRNode* root = Tree.GetRootNodeRO(false);
    E.HeaderChanged();
    E.CalcSizes(root);
    return root->Size() + E.FeatureSize + 4 <= cLeafCapacity;
}

// Fills a tree's leaf root with labelled points while the next one still fits; returns the
// next id. The labels make a few dozen records fill the leaf.
int64_t FillRootLeaf(TRTree& Tree, TREntity& E, int64_t Id, size_t Label,
                     std::map<int64_t, TI64Rect>* Truth = nullptr) {
    for (;; ++Id) {
        MakePoint(E, Id, Id * 10, Id % 7);
        E.SetLabelStr(std::string(Label, 'a'));
        if (!FitsRoot(Tree, E)) return Id;
        Tree.Insert(E);
        if (Truth) (*Truth)[Id] = E.BoundBox();
    }
}

// A leaf takes a record while Size + record length + 4 is at most its capacity; one byte more
// splits it.
TEST_F(RTreeInsertTest, LeafTakesARecordUpToTheExactCapacity) {
    for (int32_t extra : {0, 1}) {
        std::filesystem::remove(Name);
        auto pf = Open(true);
        TRTree tree(pf.get(), 1);
        TREntity e;
        int64_t id = FillRootLeaf(tree, e, 1, 1500);
        TRNode* root = tree.GetRootNodeRO(false);
        // Room for a record with a label of more than 63 characters (two length bytes).
        if (cLeafCapacity - 4 - root->Size() < 200) {
            ASSERT_TRUE(tree.Delete(id - 1));
        }
        const int32_t count = tree.EntityCount();
        const int32_t rootPage = root->Page(), size = root->Size(), pages = pf->PageCount();
        const int32_t wanted = cLeafCapacity - 4 - size + extra;
        // Record length is a constant plus the label's length (one byte per character).
        MakePoint(e, id, 5, 5);
        e.SetLabelStr(std::string(100, 'b'));
        e.CalcSizes(root);
        const int32_t fixed = e.FeatureSize - 100;
        ASSERT_GT(wanted - fixed, 63);
        e.SetLabelStr(std::string(size_t(wanted - fixed), 'b'));
        e.CalcSizes(root);
        ASSERT_EQ(e.FeatureSize, wanted);
        int32_t landed = tree.Insert(e);
        if (extra == 0) {
            EXPECT_EQ(landed, rootPage);
            EXPECT_TRUE(tree.RootNode()->IsLeaf());
            EXPECT_EQ(tree.RootNode()->Size(),
                      size + TSizeEncAccess::GetVEncUnsignedSize(uint32_t(wanted)) + wanted);
            EXPECT_EQ(pf->PageCount(), pages);
        } else {
            EXPECT_FALSE(tree.RootNode()->IsLeaf());
            EXPECT_EQ(tree.RootNode()->Count(), 1);
            EXPECT_EQ(tree.RootNode()->Pointers()[0].Page, 2);
        }
        EXPECT_EQ(tree.EntityCount(), count + 1);
        EXPECT_NO_THROW(tree.Test());
    }
}

// The leaf split of the inserts: the record being inserted lands on either side and the insert
// returns its page; records all at one Left of a wider-than-high set still divide by bytes;
// each half is encoded against the centre of its own rectangle.
TEST_F(RTreeInsertTest, AxisLeafSplitReturnsThePageOfTheRecord) {
    struct Case {
        const char* name;
        bool sameLeft;
        int64_t newX;
        bool staysOnOldPage;
    };
    const Case cases[] = {{"sorted first: stays", false, -5, true},
                          {"sorted last: moves", false, 1'000'000'000, false},
                          {"one Left for all", true, 0, false}};
    for (const Case& c : cases) {
        std::filesystem::remove(Name);
        auto pf = Open(true);
        TRTree tree(pf.get(), 1);
        TREntity e;
        std::map<int64_t, TI64Rect> truth;
        int64_t id = 1;
        if (c.sameLeft) {
            for (;; ++id) {
                MakeLine(e, id, 0, id % 50, 1000 + id * 997 % 100000, 0);
                e.SetLabelStr(std::string(1200, 'c'));
                if (!FitsRoot(tree, e)) break;
                tree.Insert(e);
                truth[id] = e.BoundBox();
            }
        } else {
            id = FillRootLeaf(tree, e, 1, 1200, &truth);
            MakePoint(e, id, c.newX, 3);
            e.SetLabelStr(std::string(1250, 'a'));
        }
        const int32_t oldPage = tree.RootPage();
        truth[id] = e.BoundBox();
        int32_t landed = tree.Insert(e);
        TRNode* root = tree.RootNode();
        ASSERT_FALSE(root->IsLeaf()) << c.name;
        ASSERT_EQ(root->Pointers()[0].Page, 2) << c.name;
        if (!c.sameLeft) {
            EXPECT_EQ(landed == oldPage, c.staysOnOldPage) << c.name;
        }
        int32_t bytes[2];
        for (int32_t j = 0; j < 2; ++j) {
            TRNode* leaf = root->GetBranchNode(cGroups + j, true);
            ASSERT_TRUE(leaf->IsLeaf());
            TI64Rect b = leaf->BoundBox();
            EXPECT_EQ(leaf->AnchorX(), (b.Left + b.Right) / 2) << c.name;
            EXPECT_EQ(leaf->AnchorY(), (b.Top + b.Bottom) / 2) << c.name;
            EXPECT_LE(leaf->Size(), cLeafCapacity);
            bytes[j] = leaf->Size();
            if (leaf->Page() == landed) {
                EXPECT_TRUE(leaf->Contains(id)) << c.name;
            }
        }
        EXPECT_LE(std::abs(bytes[0] - bytes[1]), 1300) << c.name;
        EXPECT_NO_THROW(tree.Test());
        for (const auto& [i, box] : truth) ASSERT_TRUE(tree.Contains(i, box)) << c.name << " " << i;
    }
}

// Splits the tree's leaf root with the linear split to take E, prepared as an insert prepares
// it; the sibling comes back in Split for the caller to link.
int32_t SplitRootLinearly(TRTree& Tree, TREntity& E, std::unique_ptr<TRSplitPointer>& Split) {
    TRNode* root = Tree.GetRootNodeRO(false);
    E.PrepareInsert();
    E.SetRNode(root);
    E.HeaderChanged();
    E.CalcSizes(root);
    return root->SplitLeaf(E, Split);
}

// Random leaves split by the linear split, then put under a new root as an insert would: the
// tree answers every search and lookup as the list of what was inserted does.
TEST_F(RTreeInsertTest, LinearLeafSplitMatchesBruteForce) {
    enum Kind { Uniform, ClustersX, ClustersY, OnePlace, LongLines, HugeLabels };
    struct Case {
        const char* name;
        Kind kind;
        uint64_t seed;
    };
    const Case cases[] = {{"uniform points with labels", Uniform, 1},
                          {"uniform points with labels", Uniform, 2},
                          {"two clusters along X", ClustersX, 3},
                          {"two clusters along Y", ClustersY, 4},
                          {"all at one place", OnePlace, 5},
                          {"long lines", LongLines, 6},
                          {"records too large to pair: the new one goes alone", HugeLabels, 7}};
    const std::string wide = "\xE2\x82\xAC";  // one UTF-16 unit of two bytes in a record
    for (const Case& c : cases) {
        std::filesystem::remove(Name);
        auto pf = Open(true);
        TRTree tree(pf.get(), 1);
        TREntity e;
        std::map<int64_t, TI64Rect> truth;
        std::map<int64_t, std::string> labels;
        std::mt19937_64 rng(c.seed);
        std::uniform_int_distribution<int64_t> coord(0, 1'000'000), small(0, 1000), label(0, 2000);
        auto make = [&](int64_t id) {
            switch (c.kind) {
                case Uniform:
                    MakePoint(e, id, coord(rng), coord(rng));
                    e.SetLabelStr(std::string(size_t(label(rng)), 'u'));
                    break;
                case ClustersX:
                    MakeSquare(e, id, (id % 2 ? 0 : 5'000'000) + small(rng), small(rng), 30);
                    break;
                case ClustersY:
                    MakeSquare(e, id, small(rng), (id % 2 ? 0 : 5'000'000) + small(rng), 30);
                    break;
                case OnePlace:
                    MakePoint(e, id, 4242, 4242);
                    e.SetLabelStr(std::string(200, 'p'));
                    break;
                case LongLines:
                    e.New();
                    e.Id = id;
                    e.SetFeatureType(kLines);
                    for (int k = 0; k < 1500; ++k) e.AddCoordinate(coord(rng), coord(rng), Byte(k == 1499));
                    break;
                case HugeLabels: {
                    MakePoint(e, id, coord(rng), coord(rng));
                    std::string l;
                    for (size_t k = 0; k < cMaxLabelLength - (id == 2 ? 150 : 0); ++k) l += wide;
                    e.SetLabelStr(l);
                    break;
                }
            }
        };
        int64_t id = 1;
        for (;; ++id) {
            make(id);
            if (!FitsRoot(tree, e)) break;
            tree.Insert(e);
            truth[id] = e.BoundBox();
            labels[id] = e.LabelStr();
        }
        // The entity that did not fit splits the leaf, prepared as the leaf insert prepares it.
        TRNode* root = tree.GetRootNodeRO(false);
        const int32_t oldPage = root->Page(), oldCount = root->Count();
        std::unique_ptr<TRSplitPointer> split;
        int32_t landed = SplitRootLinearly(tree, e, split);
        truth[id] = e.BoundBox();
        labels[id] = e.LabelStr();
        ASSERT_TRUE(split) << c.name;
        TRNode* sibling = split->SplitNode;
        ASSERT_TRUE(sibling);
        EXPECT_EQ(split->Page, sibling->Page());
        EXPECT_EQ(split->TotalCount, sibling->EntityCount());
        EXPECT_EQ(split->BoundBox, sibling->BoundBox());
        EXPECT_EQ(split->MinId, sibling->MinId());
        EXPECT_EQ(split->MaxId, sibling->MaxId());
        EXPECT_LT(root->Size(), cLeafCapacity) << c.name;
        EXPECT_LT(sibling->Size(), cLeafCapacity) << c.name;
        EXPECT_EQ(root->Count() + sibling->Count(), int32_t(truth.size())) << c.name;
        ASSERT_TRUE(landed == oldPage || landed == sibling->Page()) << c.name;
        EXPECT_TRUE((landed == oldPage ? root : sibling)->Contains(id)) << c.name;
        if (c.kind == HugeLabels) {
            EXPECT_EQ(landed, sibling->Page());
            EXPECT_EQ(root->Count(), oldCount);
            EXPECT_EQ(sibling->Count(), 1);
        } else {
            EXPECT_GT(root->Count(), 0) << c.name;
            EXPECT_GT(sibling->Count(), 0) << c.name;
        }
        if (c.kind == ClustersX || c.kind == ClustersY) {
            EXPECT_FALSE(RectsMeet(root->BoundBox(), sibling->BoundBox())) << c.name;
        }
        tree.NewRootAbove(root)->InsertPointer(*split);
        split.reset();

        TI64Rect ext = truth.begin()->second;
        for (const auto& [i, box] : truth) ext = Union(ext, box);
        std::uniform_int_distribution<int64_t> qx(ext.Left - 1000, ext.Right), qy(ext.Top - 1000, ext.Bottom);
        const int64_t qs = (ext.Right - ext.Left + ext.Bottom - ext.Top) / 8 + 1;
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_NO_THROW(tree.Test());
            EXPECT_EQ(tree.EntityCount(), int32_t(truth.size())) << c.name;
            for (const auto& [i, box] : truth) {
                ASSERT_TRUE(tree.Contains(i, box)) << c.name << " " << i;
                auto back = tree.Locate(i);
                ASSERT_TRUE(back);
                back->ReadData();
                EXPECT_EQ(back->BoundBox(), box);
                EXPECT_EQ(back->LabelStr(), labels[i]);
            }
            for (int q = 0; q < 30; ++q) {
                int64_t x = qx(rng), y = qy(rng);
                TI64Rect r(x, y, x + qs, y + qs);
                ASSERT_EQ(SearchIds(tree, r), BruteIds(truth, r)) << c.name << " query " << q;
            }
            pf->Commit();  // the second pass reads the pages back from the file
        }
    }
}

// Prebuilt leaves inserted with the prebuilt-node insert, mixed with plain inserts: groups and
// pages split and the root grows, and the tree answers as brute force does, also after deletes.
TEST_F(RTreeInsertTest, PrebuiltNodesMatchBruteForce) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    std::map<int64_t, TI64Rect> truth;
    std::mt19937_64 rng(41);
    std::uniform_int_distribution<int64_t> coord(0, 10'000'000), side(1, 3000);
    int64_t id = 1;
    auto plain = [&](int n) {
        for (int k = 0; k < n; ++k, ++id) {
            int64_t x = coord(rng), y = coord(rng), s = side(rng);
            MakeSquare(e, id, x, y, s);
            ASSERT_GT(tree.Insert(e), 0);
            truth[id] = TI64Rect(x, y, x + s, y + s);
        }
    };
    plain(3000);
    int rootGrowths = 0;
    for (int b = 0; b < 1300; ++b) {
        auto* leaf = new TRNode(&tree, pf->CreatePage(1), false, nullptr);
        int64_t cx = coord(rng), cy = coord(rng);
        for (int k = 0; k < 3; ++k, ++id) {
            MakeLine(e, id, cx + k * 100, cy, 80, 40);
            std::unique_ptr<TRSplitPointer> none;
            leaf->LeafInsert(e, none);
            ASSERT_FALSE(none);
            truth[id] = TI64Rect(cx + k * 100, cy, cx + k * 100 + 80, cy + 40);
        }
        TRSplitPointer ptr = leaf->AsPointer();
        TRNode* root = tree.GetRootNodeRO(false);
        if (root->IsLeaf()) root = tree.NewRootAbove(root);
        std::unique_ptr<TRSplitPointer> split;
        ASSERT_EQ(root->BranchInsertBatch(ptr, split), 0);
        if (split) {
            tree.NewRootAbove(root)->InsertPointer(*split);
            ++rootGrowths;
        }
        if (b % 100 == 50) plain(40);
        if (b % 400 == 399) pf->Commit();
    }
    pf->Commit();
    EXPECT_GE(rootGrowths, 1);
    EXPECT_LT(tree.RootNode()->Pointers()[cGroups].Page, 0);  // the root's children are branches
    auto check = [&](const char* when) {
        EXPECT_NO_THROW(tree.Test()) << when;
        EXPECT_EQ(tree.EntityCount(), int32_t(truth.size())) << when;
        for (const auto& [i, box] : truth) ASSERT_TRUE(tree.Contains(i, box)) << when << " " << i;
        for (int q = 0; q < 40; ++q) {
            int64_t x = coord(rng), y = coord(rng), s = coord(rng) / 20;
            TI64Rect r(x, y, x + s, y + s);
            ASSERT_EQ(SearchIds(tree, r), BruteIds(truth, r)) << when << " query " << q;
        }
    };
    check("after the inserts");
    int k = 0;
    for (auto it = truth.begin(); it != truth.end(); ++k) {
        if (k % 5) {
            ++it;
            continue;
        }
        const auto [i, box] = *it;
        bool ok = k % 3 == 0 ? tree.Delete(i) : k % 3 == 1 ? tree.Delete(i, box) : tree.Delete(i, box.Left, box.Top, 0);
        ASSERT_TRUE(ok) << i;
        it = truth.erase(it);
    }
    pf->Commit();
    check("after the deletes");

    // A prebuilt node joins nodes of its own depth only, and never a leaf.
    TRSplitPointer branchPtr{};
    branchPtr.BoundBox = TI64Rect(5, 5, 6, 6);
    branchPtr.Page = -pf->PageCount();
    std::unique_ptr<TRSplitPointer> split;
    EXPECT_THROW(tree.GetRootNodeRO(false)->BranchInsertBatch(branchPtr, split), EAssertionFailed);
    TRNode leaf(&tree, pf->CreatePage(1), false, nullptr);
    MakePoint(e, id, 1, 1);
    leaf.LeafInsert(e, split);
    TRSplitPointer leafPtr = leaf.AsPointer();
    leafPtr.SplitNode = nullptr;
    EXPECT_THROW(leaf.BranchInsertBatch(leafPtr, split), EAssertionFailed);
}

// The guided deletes take the rectangle or point the caller believes the entity has; when that
// is stale (the entity moved, or the caller passes its new geometry) they fall back to the id.
TEST_F(RTreeInsertTest, GuidedDeleteWithAStaleRectangleFallsBackToTheId) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    std::map<int64_t, TI64Rect> truth;
    std::mt19937_64 rng(8);
    std::uniform_int_distribution<int64_t> coord(0, 1'000'000);
    for (int64_t id = 1; id <= 6000; ++id) {
        int64_t x = coord(rng), y = coord(rng);
        MakeSquare(e, id, x, y, 100);
        tree.Insert(e);
        truth[id] = TI64Rect(x, y, x + 100, y + 100);
    }
    pf->Commit();
    ASSERT_FALSE(tree.RootNode()->IsLeaf());
    const TI64Rect nowhere(-5'000'000, -5'000'000, -4'000'000, -4'000'000);
    struct Case {
        const char* name;
        int64_t id;
        std::function<bool(int64_t)> del;
    };
    const Case cases[] = {
        {"rectangle far from everything", 10, [&](int64_t i) { return tree.Delete(i, nowhere); }},
        {"rectangle of another entity", 20, [&](int64_t i) { return tree.Delete(i, truth[i + 1]); }},
        {"point far from everything", 30, [&](int64_t i) { return tree.Delete(i, -7, -7, 0); }},
        {"point inside another entity", 40,
         [&](int64_t i) { return tree.Delete(i, truth[i + 1].Left + 1, truth[i + 1].Top + 1, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.del(c.id)) << c.name;
        EXPECT_FALSE(tree.Contains(c.id)) << c.name;
        truth.erase(c.id);
        EXPECT_FALSE(c.del(c.id)) << c.name << ": nothing left to delete";
    }
    // Replace passes the entity's new geometry: the old record goes through the fallback.
    const TI64Rect old50 = truth[50];
    MakeSquare(e, 50, 3'000'000, 3'000'000, 100);
    truth[50] = e.BoundBox();
    EXPECT_GT(tree.Replace(e), 0);
    EXPECT_EQ(tree.EntityCount(), int32_t(truth.size()));
    EXPECT_NO_THROW(tree.Test());
    for (const auto& [i, box] : truth) ASSERT_TRUE(tree.Contains(i, box)) << i;
    for (int q = 0; q < 30; ++q) {
        int64_t x = coord(rng), y = coord(rng);
        TI64Rect r(x, y, x + 150'000, y + 150'000);
        ASSERT_EQ(SearchIds(tree, r), BruteIds(truth, r)) << q;
    }
    EXPECT_EQ(SearchIds(tree, truth[50]), (std::set<int64_t>{50}));
    EXPECT_EQ(SearchIds(tree, old50).count(50), 0u);
}

// A leaf of records packed near its anchor plus one record very far away: re-encoded against
// the centre of a half that reaches the far record, every near record grows, and a half dealt
// full would no longer fit its page. Such a half keeps the old leaf's anchors, and both leaf
// splits go on taking records.
TEST_F(RTreeInsertTest, LeafSplitsOfRecordsFarApartStayWithinTheirPages) {
    for (bool linear : {false, true}) {
        std::filesystem::remove(Name);
        auto pf = Open(true);
        TRTree tree(pf.get(), 1);
        TREntity e;
        std::map<int64_t, TI64Rect> truth;
        std::mt19937_64 rng(1);
        std::uniform_int_distribution<int64_t> c(0, 100);
        const int64_t far = int64_t(1) << 52;
        int64_t id = 20000;
        auto add = [&](int64_t x, int64_t y) {
            MakePoint(e, id, x, y);
            truth[id++] = e.BoundBox();
            if (linear && !tree.IsEmpty() && tree.RootNode()->IsLeaf() && !FitsRoot(tree, e)) {
                std::unique_ptr<TRSplitPointer> split;
                SplitRootLinearly(tree, e, split);
                tree.NewRootAbove(tree.GetRootNodeRO(false))->InsertPointer(*split);
                return;
            }
            tree.Insert(e);
        };
        add(0, 0);
        add(far, far);
        for (int i = 0; i < 12000; ++i) add(c(rng), c(rng));
        EXPECT_NO_THROW(tree.Test()) << linear;
        EXPECT_EQ(tree.EntityCount(), int32_t(truth.size())) << linear;
        EXPECT_EQ(SearchIds(tree, TI64Rect(far, far, far, far)), (std::set<int64_t>{20001}));
        EXPECT_EQ(SearchIds(tree, TI64Rect(0, 0, 50, 50)), BruteIds(truth, TI64Rect(0, 0, 50, 50)));
        for (const auto& [i, box] : truth) {
            if (i % 13 == 0) {
                ASSERT_TRUE(tree.Contains(i, box)) << linear << " " << i;
            }
        }
    }
}

}  // namespace
