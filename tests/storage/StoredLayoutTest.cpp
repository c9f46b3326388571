// How a store lays out its objects in memory: the per-object tables in chunks, the cell layouts
// shared by the blocks of objects holding the same ids, and objects of one class holding every
// mix of ids (made new, read lazily, changed and saved again) giving back exactly their values.

#include "FileTestSupport.h"

#include "platform/os/UIServices.h"
#include "storage/StoredChunkedTable.h"
#include "storage/StoredProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarvik {
namespace {

TEST(StoredChunkedTableTest, EntriesStayPutAndComeBackEmptyAfterAShrink) {
    TStoredChunkedTable<int> table;
    constexpr size_t chunk = TStoredChunkedTable<int>::cChunkLength;
    table.resize(chunk + 5);
    EXPECT_EQ(table.ChunkCount(), 2u);
    for (size_t i = 0; i < table.size(); ++i) table[i] = int(i) + 1;
    int* first = &table[0];
    table.resize(3 * chunk);
    EXPECT_EQ(&table[0], first) << "growing moved an entry";
    EXPECT_EQ(table[chunk + 4], int(chunk) + 5);
    EXPECT_EQ(table[chunk + 5], 0);
    // Cut within a chunk and across chunks, then grown again: the cut entries are new.
    table.resize(chunk - 2);
    EXPECT_EQ(table.ChunkCount(), 1u);
    table.resize(chunk + 1);
    EXPECT_EQ(table[chunk - 3], int(chunk) - 2);
    EXPECT_EQ(table[chunk - 2], 0);
    EXPECT_EQ(table[chunk - 1], 0);
    EXPECT_EQ(table[chunk], 0);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.ChunkCount(), 0u);
}

// A table read with many objects takes its chunks as one area: the same entries, chunks that
// stay put while others come and go, and an area given back once its last chunk is cut.
TEST(StoredChunkedTableTest, ChunksTakenAtOnceBehaveAsChunksTakenOneByOne) {
    TStoredChunkedTable<int64_t> table;
    constexpr size_t chunk = TStoredChunkedTable<int64_t>::cChunkLength;
    constexpr size_t many = TStoredChunkedTable<int64_t>::cAreaChunks + 2;
    table.resize(3);
    table[2] = 7;
    table.resize(many * chunk + 9);
    ASSERT_EQ(table.ChunkCount(), many + 1);
    EXPECT_EQ(table[2], 7);
    for (size_t i = 3; i < table.size(); ++i) ASSERT_EQ(table[i], 0) << i;
    for (size_t i = 0; i < table.size(); ++i) table[i] = int64_t(i) * 3;
    int64_t* inArea = &table[2 * chunk + 1];
    // Cut into the area, a second area on top, then everything but the first chunk.
    table.resize(3 * chunk);
    table.resize(3 * chunk + many * chunk);
    EXPECT_EQ(&table[2 * chunk + 1], inArea) << "an entry in the area moved";
    EXPECT_EQ(table[2 * chunk + 1], int64_t(2 * chunk + 1) * 3);
    EXPECT_EQ(table[3 * chunk], 0);
    EXPECT_EQ(table[3 * chunk + many * chunk - 1], 0);
    table.resize(chunk);
    EXPECT_EQ(table.ChunkCount(), 1u);
    EXPECT_EQ(table[chunk - 1], int64_t(chunk - 1) * 3);
    table.resize(2 * chunk);
    EXPECT_EQ(table[chunk], 0);
    TStoredChunkedTable<int64_t> other;
    other.swap(table);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(other[chunk - 1], int64_t(chunk - 1) * 3);
}

size_t LayoutTestCellSize(uint8_t kind) { return kind == ptString ? 32 : kind == ptBytes ? 0 : 24; }

TEST(StoredCellLayoutTest, SameIdsShareALayoutAndCellsFollowTheHeader) {
    TStoredCellLayouts layouts;
    const uint8_t full[] = {ptInt, ptString, ptDouble};
    const uint8_t gap[] = {ptInt, 0, ptDouble};
    const uint8_t none[] = {0, 0};
    const uint32_t a = layouts.Find(full, 3, 24, &LayoutTestCellSize);
    const uint32_t b = layouts.Find(gap, 3, 24, &LayoutTestCellSize);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(layouts.Find(full, 3, 24, &LayoutTestCellSize), a);
    EXPECT_EQ(layouts.Find(gap, 3, 24, &LayoutTestCellSize), b);
    EXPECT_EQ(layouts.Find(full, 2, 24, &LayoutTestCellSize), layouts.Find(full, 2, 24, &LayoutTestCellSize));
    EXPECT_NE(layouts.Find(full, 2, 24, &LayoutTestCellSize), a);
    EXPECT_EQ(layouts.At(a).Offsets, (std::vector<uint16_t>{24, 48, 80}));
    EXPECT_EQ(layouts.At(a).Bytes, 104u);
    EXPECT_EQ(layouts.At(b).Offsets, (std::vector<uint16_t>{24, 0, 48}));
    EXPECT_EQ(layouts.At(b).Kinds, (std::vector<uint8_t>{ptInt, 0, ptDouble}));
    // No cell at all, and cells beyond what a 16-bit place can name: no layout.
    EXPECT_EQ(layouts.Find(none, 2, 24, &LayoutTestCellSize), 0u);
    const std::vector<uint8_t> many(255, ptString);
    EXPECT_NE(layouts.Find(many.data(), 255, 24, &LayoutTestCellSize), 0u);
    TStoredCellLayouts large;
    EXPECT_EQ(large.Find(many.data(), 255, 24, [](uint8_t) -> size_t { return 300; }), 0u);
}

// The value object i holds for property k, or nothing (the kind's empty value) when its mix
// leaves k out.
struct TMixValue {
    bool Held = false;
    std::string Text;
};

class StoredLayoutTest : public storage_test::TScriptedFileTest {
protected:
    StoredLayoutTest() : TScriptedFileTest("tarvik-stored-layout", "mix.obj") {}
    std::unique_ptr<TStoredObjects> Open() { return std::make_unique<TStoredObjects>(Name, true, true, true); }
};

// Kinds with cells and one kept apart (bytes), in the order the class learns them.
struct TMixProperty {
    const char* Name;
    TPropertyType Type;
    const char* Empty;
};
const TMixProperty cMix[] = {
    {"I", ptInt, "0"},       {"S", ptString, ""}, {"D", ptDouble, "0"},
    {"B", ptBoolean, "No"},  {"U", ptUInt, "0"},  {"X", ptBytes, "Binary data (0 bytes)"},
    {"L", ptString, ""},
};
constexpr int32_t cMixCount = int32_t(std::size(cMix));

std::string MixText(int32_t object, int32_t k, int round) {
    const int32_t n = object * 31 + k + round * 1000;
    switch (cMix[k].Type) {
    case ptInt: return std::to_string(-n);
    case ptString:
        // Short and long texts, ASCII and not.
        return k == 1 ? "s" + std::to_string(n) : "a longer text, number " + std::to_string(n) + " \xC3\xA9";
    case ptDouble: return std::to_string(n) + ".5";
    case ptBoolean: return n % 2 ? "Yes" : "No";
    case ptUInt: return std::to_string(n);
    default: return "Binary data (0 bytes)";
    }
}

void ExpectMix(TStoredObjects& store, const std::vector<std::vector<TMixValue>>& model, std::mt19937& rng) {
    std::vector<int32_t> order(model.size() - 1);
    for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i) + 1;
    std::shuffle(order.begin(), order.end(), rng);
    for (int32_t id : order) {
        TStoredObject* o = store.GetObject(id);
        for (int32_t k = 0; k < cMixCount; ++k) {
            const TMixValue& v = model[size_t(id)][size_t(k)];
            TStoredProperty* p = o->GetPropertyByName(cMix[k].Name);
            ASSERT_EQ(p->StoredObject(), o);
            ASSERT_EQ(p->AsString(), v.Held ? v.Text : std::string(cMix[k].Empty)) << "object " << id << " " << k;
            ASSERT_EQ(o->GetPropertyById(p->PropId), p);
        }
    }
}

// Objects of one class, each holding its own mix of the class's properties, made while the
// class still grows: their values read back in any order, after a lazy reopen, a change of
// some values (a text crossing between short and long among them) and another save.
TEST_F(StoredLayoutTest, EveryMixOfIdsGivesBackItsOwnValues) {
    std::mt19937 rng(73);
    constexpr int32_t objects = 300;
    std::vector<std::vector<TMixValue>> model(objects + 1, std::vector<TMixValue>(size_t(cMixCount)));
    {
        auto store = Open();
        store->NewObject();
        for (int32_t id = 1; id <= objects; ++id) {
            auto* o = new TStoredObject(store.get(), "Mix");
            ASSERT_EQ(o->Id(), id);
            const uint32_t mix = id < 8 ? (1u << std::min(id - 1, cMixCount - 1)) : uint32_t(rng());
            for (int32_t k = 0; k < cMixCount; ++k) {
                if (!(mix >> k & 1)) continue;
                o->AddProperty(cMix[k].Name, cMix[k].Type)->SetAsString(MixText(id, k, 0));
                model[size_t(id)][size_t(k)] = {true, MixText(id, k, 0)};
            }
        }
        // Nothing is asked for before the save: a property asked for is made, and a save writes
        // it, so the file would hold every id.
        store->Save();
    }
    {
        auto store = Open();
        ExpectMix(*store, model, rng);
    }
    {
        auto store = Open();
        for (int32_t id = 1; id <= objects; id += 3) {
            TStoredObject* o = store->GetObject(id);
            // Loaded before anything is asked: cells for the ids its data holds only.
            o->EnsureLoaded();
            for (int32_t k : {0, 1, 6}) {
                o->GetPropertyByName(cMix[k].Name)->SetAsString(MixText(id, k, 1));
                model[size_t(id)][size_t(k)] = {true, MixText(id, k, 1)};
            }
        }
        // A short text made long and a long one made short.
        for (int32_t id = 2; id <= objects; id += 7) {
            TStoredObject* o = store->GetObject(id);
            o->GetPropertyByName("S")->SetAsString(MixText(id, 6, 2));
            o->GetPropertyByName("L")->SetAsString("short");
            model[size_t(id)][1] = {true, MixText(id, 6, 2)};
            model[size_t(id)][6] = {true, "short"};
        }
        store->Save();
        ExpectMix(*store, model, rng);
    }
    auto store = Open();
    ExpectMix(*store, model, rng);
}

}  // namespace
}  // namespace tarvik
