// Component stream throughput: a project-sized object tree (a collection of items with a
// dozen properties each, as the feature classes and tables of a large project) written, read
// back, and turned into its text form. Items are collection items.
#include "platform/rtl/ComponentStream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace tarvik {

// The values run 0, 1, 2 without gaps, which MakeProject relies on when it casts i % 3 to a kind.
// The name list registered below follows the same order, so a new kind has to be added at the same
// place in both.
enum class TBenchKind { bkPoint, bkLine, bkArea };
TARVIK_REGISTER_ENUM(TBenchKind, "bkPoint", "bkLine", "bkArea");

class TBenchItem : public TObject {
    TARVIK_CLASS(TBenchItem)
public:
    int32_t Id = 0;
    std::string Name;
    std::string TableName;
    TBenchKind Kind = TBenchKind::bkPoint;
    bool Visible = true;
    double MinScale = 0;
    double MaxScale = 0;
    uint32_t Color = 0;
    int32_t Width = 1;
    uint32_t Options = 0;
    // DefineProperties copies exactly 32 bytes through data() in both directions without looking
    // at size(), so this vector must never hold fewer.
    std::vector<uint8_t> Bounds = std::vector<uint8_t>(32);

    void DefineProperties(TFiler& filer) {
        filer.DefineBinaryProperty(
            "BoundsRect", [this](TStream& s) { s.ReadBuffer(Bounds.data(), 32); },
            [this](TStream& s) { s.WriteBuffer(Bounds.data(), 32); }, true);
    }
};

class TBenchItems : public TObject {
    TARVIK_CLASS(TBenchItems)
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // The index is not checked: callers stay within 0 to Count() - 1, since a negative one turns
    // into a huge size_t.
    TBenchItem* GetItem(int i) const { return FItems[static_cast<size_t>(i)].get(); }
    // The list owns the item and hands out a plain pointer. Each item has its own heap allocation,
    // so the pointer survives growth of the vector and dangles only after Clear or the end of the
    // list.
    TBenchItem* Add() {
        FItems.push_back(std::make_unique<TBenchItem>());
        return FItems.back().get();
    }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TBenchItem>> FItems;
};

class TBenchProject : public TObject {
    TARVIK_CLASS(TBenchProject)
public:
    std::string Title;
    double MapVersion = 5.1;
    TBenchItems* GetItems() { return &FItems; }

private:
    TBenchItems FItems;
};

TARVIK_REGISTER_CLASS(TBenchItem, TObject) {
    c.Property("Id", &TBenchItem::Id);
    c.Property("Name", &TBenchItem::Name);
    c.Property("TableName", &TBenchItem::TableName);
    c.Property("Kind", &TBenchItem::Kind);
    c.Property("Visible", &TBenchItem::Visible);
    c.Property("MinScale", &TBenchItem::MinScale);
    c.Property("MaxScale", &TBenchItem::MaxScale);
    c.Property("Color", &TBenchItem::Color).Type(ColorTypeInfo());
    c.Property("Width", &TBenchItem::Width);
    c.Set<TBenchKind>("Options", &TBenchItem::Options, &TBenchItem::Options);
    c.DefineProperties(&TBenchItem::DefineProperties);
}

TARVIK_REGISTER_CLASS(TBenchItems, TObject) {
    c.Collection(&TBenchItems::Count, &TBenchItems::GetItem, &TBenchItems::Add, &TBenchItems::Clear);
}

TARVIK_REGISTER_CLASS(TBenchProject, TObject) {
    c.Property("Title", &TBenchProject::Title);
    c.Property("MapVersion", &TBenchProject::MapVersion);
    // Registered with a getter alone: the project holds the list by value, so there is no list
    // pointer to replace, only the one inside the project to fill.
    c.Property("Items", &TBenchProject::GetItems);
}

namespace {

std::unique_ptr<TBenchProject> MakeProject(int items) {
    auto p = std::make_unique<TBenchProject>();
    p->Title = "Benchmark";
    for (int i = 0; i < items; ++i) {
        TBenchItem* it = p->GetItems()->Add();
        it->Id = i + 1;
        it->Name = "Feature class " + std::to_string(i);
        it->TableName = "fc_" + std::to_string(i);
        it->Kind = static_cast<TBenchKind>(i % 3);
        it->MinScale = 1000.0 * i;
        it->MaxScale = 0.5 * i + 0.25;
        // The product is computed as int: the last of 10000 items gives 9999 * 7919 = 79182081,
        // and the largest i that still fits is 271181.
        it->Color = i % 4 == 0 ? 0xFF00000F : static_cast<uint32_t>(i * 7919);
        // Cycles through 0 to 7, all the combinations of three bits, so empty, partly filled and
        // full sets all occur.
        it->Options = static_cast<uint32_t>(i % 8);
    }
    return p;
}

void BM_WriteComponent(benchmark::State& state) {
    auto p = MakeProject(static_cast<int>(state.range(0)));
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new stream each time, so the growth of its memory from empty is part of the measured
        // cost.
        TMemoryStream s;
        WriteComponent(s, *p);
        bytes = s.GetSize();
        benchmark::DoNotOptimize(s.Memory());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteComponent)->Arg(10000);

void BM_ReadComponent(benchmark::State& state) {
    auto p = MakeProject(static_cast<int>(state.range(0)));
    TBytesStream s;
    WriteComponent(s, *p);
    for (auto _ : state) {
        // The previous pass left the position behind the data it read; without the rewind the
        // second iteration would find nothing to read.
        s.SetPosition(0);
        // A fresh project per pass starts with an empty list. Its construction and the freeing of
        // its 10000 items fall inside the timed loop.
        TBenchProject q;
        ReadComponent(s, q);
        benchmark::DoNotOptimize(q.GetItems()->Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * s.GetSize());
}
BENCHMARK(BM_ReadComponent)->Arg(10000);

void BM_BinaryToText(benchmark::State& state) {
    auto p = MakeProject(static_cast<int>(state.range(0)));
    TBytesStream s;
    WriteComponent(s, *p);
    // Copied out once before the loop, so that only the conversion is timed.
    std::vector<uint8_t> bytes = s.ToBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(ObjectBinaryToText(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BinaryToText)->Arg(10000);

void BM_TextToBinary(benchmark::State& state) {
    auto p = MakeProject(static_cast<int>(state.range(0)));
    TBytesStream s;
    WriteComponent(s, *p);
    std::string text = ObjectBinaryToText(s.ToBytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(ObjectTextToBinary(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Counts the text consumed, while BM_BinaryToText counts binary bytes. The two byte rates
    // therefore have different bases; the items per second compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TextToBinary)->Arg(10000);

}  // namespace
}  // namespace tarvik
BENCHMARK_MAIN();
