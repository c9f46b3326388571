// The design tree against a QStandardItemModel filled directly with the same texts, in the same
// run: expanding a node of 10,000 child objects (behind its placeholder) and filling the list
// with 100,000 items, each through the toolkit-free views and their Qt models.
#include "core/DesignTree.h"
#include "core/MapObjects.h"
#include "platform/gui/DesignModels.h"

#include <benchmark/benchmark.h>

#include <QStandardItemModel>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// Measures how long a tree folder and a flat list take to fill, through a TMapObjects collection
// with its view and Qt model, and through a plain QStandardItemModel. This class is the child
// object of those collections, and its overrides only pass on to the makers of named nodes and
// items. The collections are built once for each size and reused, while views and models are new
// in each iteration. A collection is therefore tied to a view before the timed part and released
// from it afterwards, as is the current design view, which is set for the whole program.
class TBenchDesignObject : public TMapObject {
    TARVIK_CLASS(TBenchDesignObject)
public:
    explicit TBenchDesignObject(TCollection* collection = nullptr) : TMapObject(collection) {}
    TTreeNode* MakeNode(TTreeNode* Parent) override { return MakeNamedNode(Parent, 68); }
    TListItem* MakeItem() override { return MakeNamedItem(68); }
};

}  // namespace

TARVIK_REGISTER_CLASS(TBenchDesignObject, TMapObject) {}

namespace {

constexpr int KChildren = 10000;
constexpr int KItems = 100000;

TMapObjects* Objects(int Count) {
    static std::map<int, TMapObjects*> made;
    // A reference to the map's own slot: it is null the first time a count is asked for, and the
    // assignment below stores the new collection there. Later calls return the same objects, which
    // live until the process ends.
    TMapObjects*& list = made[Count];
    if (!list) {
        list = Construct<TMapObjects>(ItemClassOf<TBenchDesignObject>());
        list->SetIsNode(true);
        list->BeginUpdate();
        // The names must match the texts the QStandardItemModel benchmarks build, or the two sides
        // would no longer do the same work.
        for (int i = 0; i < Count; ++i) list->New("Class " + std::to_string(i));
        list->EndUpdate();
    }
    return list;
}

void BM_DesignTreeExpand(benchmark::State& State) {
    TMapObjects* list = Objects(KChildren);
    for (auto _ : State) {
        State.PauseTiming();
        auto tree = std::make_unique<TTreeView>();
        auto model = std::make_unique<TQtTreeModel>(*tree);
        SetDesignTreeView(tree.get());
        TTreeNode* folder = tree->AddChild(nullptr, "Feature classes", list);
        // The single placeholder child puts the folder in its unexpanded state; the standard model
        // starts with the same one.
        tree->AddChild(folder, "No classes");
        list->SetDesignNode(folder);
        State.ResumeTiming();
        list->LoadNodes(folder);
        // Asks the Qt model for the folder's row count, so that the model's answer for the filled
        // node is timed along with the loading.
        benchmark::DoNotOptimize(model->rowCount(model->index(0, 0)));
        State.PauseTiming();
        // The collection outlives this tree, so it has to let go of the folder before the tree is
        // destroyed. The model goes next, since it was built on a reference to the tree.
        list->SetDesignNode(nullptr);
        model.reset();
        tree.reset();
        SetDesignTreeView(nullptr);
        State.ResumeTiming();
    }
    State.counters["nodes"] = KChildren;
}

// The classes folder also orders its nodes by name once they are loaded.
void BM_DesignTreeExpandSorted(benchmark::State& State) {
    TMapObjects* list = Objects(KChildren);
    for (auto _ : State) {
        State.PauseTiming();
        auto tree = std::make_unique<TTreeView>();
        auto model = std::make_unique<TQtTreeModel>(*tree);
        SetDesignTreeView(tree.get());
        TTreeNode* folder = tree->AddChild(nullptr, "Feature classes", list);
        tree->AddChild(folder, "No classes");
        list->SetDesignNode(folder);
        State.ResumeTiming();
        list->LoadNodes(folder);
        // The sort lies inside the timed part, so the difference from BM_DesignTreeExpand is its
        // cost.
        SortNodesByText(folder);
        benchmark::DoNotOptimize(model->rowCount(model->index(0, 0)));
        State.PauseTiming();
        list->SetDesignNode(nullptr);
        model.reset();
        tree.reset();
        SetDesignTreeView(nullptr);
        State.ResumeTiming();
    }
    State.counters["nodes"] = KChildren;
}

void BM_StandardModelExpand(benchmark::State& State) {
    std::vector<QString> texts;
    // The strings are converted before the loop, which keeps the conversion out of the peer's
    // time.
    for (int i = 0; i < KChildren; ++i) texts.push_back(QString::fromStdString("Class " + std::to_string(i)));
    for (auto _ : State) {
        State.PauseTiming();
        auto model = std::make_unique<QStandardItemModel>();
        auto* folder = new QStandardItem("Feature classes");
        folder->appendRow(new QStandardItem("No classes"));
        model->appendRow(folder);
        State.ResumeTiming();
        // Removes and deletes the placeholder inside the timed part. The model owns the folder and
        // its rows, so resetting it frees them all.
        folder->removeRow(0);
        for (const QString& text : texts) folder->appendRow(new QStandardItem(text));
        benchmark::DoNotOptimize(model->rowCount(model->index(0, 0)));
        State.PauseTiming();
        model.reset();
        State.ResumeTiming();
    }
    State.counters["nodes"] = KChildren;
}

void BM_DesignListFill(benchmark::State& State) {
    TMapObjects* list = Objects(KItems);
    for (auto _ : State) {
        State.PauseTiming();
        auto view = std::make_unique<TListView>();
        auto model = std::make_unique<TQtListModel>(*view);
        SetDesignListView(view.get());
        // The objects hold no node: LoadItems makes the items of a collection shown as a node.
        TTreeView tree;
        list->SetDesignNode(tree.AddChild(nullptr, "Folder", list));
        State.ResumeTiming();
        list->LoadItems();
        benchmark::DoNotOptimize(model->rowCount());
        State.PauseTiming();
        view->Clear();
        // Has to happen before the end of the loop body, where the local tree and the node the
        // collection points to are destroyed.
        list->SetDesignNode(nullptr);
        SetDesignListView(nullptr);
        model.reset();
        view.reset();
        State.ResumeTiming();
    }
    State.counters["items"] = KItems;
}

void BM_StandardModelList(benchmark::State& State) {
    std::vector<QString> texts;
    for (int i = 0; i < KItems; ++i) texts.push_back(QString::fromStdString("Class " + std::to_string(i)));
    for (auto _ : State) {
        State.PauseTiming();
        auto model = std::make_unique<QStandardItemModel>();
        State.ResumeTiming();
        // The rows go directly under the root, so rowCount() without an index counts them all.
        for (const QString& text : texts) model->appendRow(new QStandardItem(text));
        benchmark::DoNotOptimize(model->rowCount());
        State.PauseTiming();
        model.reset();
        State.ResumeTiming();
    }
    State.counters["items"] = KItems;
}

}  // namespace

// The number of passes is fixed because the library would otherwise choose it from the timed part
// alone, and the paused setup and teardown would add to the run unmeasured.
BENCHMARK(BM_DesignTreeExpand)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DesignTreeExpandSorted)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StandardModelExpand)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DesignListFill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StandardModelList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
