/*
 * Turns a map selection into nodes and the nodes into tree items. Update works in two stages:
 * CollectSelection files the selected ids under their databases and features through PlaceFeature,
 * then BuildTree makes items from what was filed. Item and node point at each other through Node
 * and TreeNode, so both links need care whenever either side goes. Deeper levels are filled later,
 * when Expand asks a node for its content. LastSelection keeps a chosen path across rebuilds, so
 * that the same place can be opened again.
 */
#include "info/InfoTree.h"

#include "data/SQLConnection.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <filesystem>
#include <functional>

namespace tarvik {

// HasPlaceholder recognises only a lone child without a node that has exactly this text, so code
// adding a placeholder has to use this constant.
const char* const PlaceholderText = "Delete me";

// ---------------------------------------------------------------------------------------------
// items

TInfoTreeItem* TInfoTreeItem::AddChild(const std::string& text, int32_t imageIndex, TBaseNode* node, bool first) {
    return InsertChild(first ? 0 : Children.size(), text, imageIndex, node);
}

// An index past the end appends. Children owns the new item, and the returned pointer survives
// later insertions because only the unique_ptrs move. The node's TreeNode is not set here; that is
// up to the caller.
TInfoTreeItem* TInfoTreeItem::InsertChild(size_t index, const std::string& text, int32_t imageIndex, TBaseNode* node) {
    auto item = std::make_unique<TInfoTreeItem>();
    item->Text = text;
    item->ImageIndex = imageIndex;
    item->Node = node;
    item->Parent = this;
    TInfoTreeItem* added = item.get();
    Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(std::min(index, Children.size())), std::move(item));
    return added;
}

namespace {

// Nodes forget the items that go with them.
void ForgetItems(TInfoTreeItem& item) {
    for (auto& child : item.Children) {
        // The node may point at another item by now, so only a link to this very child is cut.
        if (child->Node && child->Node->TreeNode == child.get()) child->Node->TreeNode = nullptr;
        ForgetItems(*child);
    }
}

}  // namespace

// Links are cut before the items are freed, or nodes that live on would keep dangling TreeNode
// pointers. The item itself and its own node's link stay.
void TInfoTreeItem::DeleteChildren() {
    ForgetItems(*this);
    Children.clear();
}

// ---------------------------------------------------------------------------------------------
// the tree

TInfoTree::TInfoTree() = default;

// Members are destroyed after this body, so the nodes in SelectedFeatures still exist while Clear
// resets their links.
TInfoTree::~TInfoTree() { Clear(); }

// Drops the items but keeps the nodes and LastSelection, which lets BuildTree start from here with
// the collected selection intact. ForgetItems handles descendants only, so top-level items are
// unlinked in the loop. The raw pointers into the tree have to be reset along with it.
void TInfoTree::Clear() {
    for (auto& item : Items) {
        if (item->Node && item->Node->TreeNode == item.get()) item->Node->TreeNode = nullptr;
        ForgetItems(*item);
    }
    Items.clear();
    Selected = nullptr;
    FToSelect = nullptr;
    FDefaultSelect = nullptr;
}

// Without a parent the item becomes a top-level one and its Parent stays null, which is what ends
// the upward walks in BuildTree and SetLastSelection.
TInfoTreeItem* TInfoTree::AddItem(TInfoTreeItem* parent, const std::string& text, int32_t imageIndex, TBaseNode* node,
                                  bool first) {
    if (parent) return parent->AddChild(text, imageIndex, node, first);
    auto item = std::make_unique<TInfoTreeItem>();
    item->Text = text;
    item->ImageIndex = imageIndex;
    item->Node = node;
    TInfoTreeItem* added = item.get();
    Items.insert(first ? Items.begin() : Items.end(), std::move(item));
    return added;
}

void TInfoTree::Update(TSelections* selections) {
    CollectSelection(selections);
    if (selections)
        BuildTree();
    else
        Clear();
}

// ---------------------------------------------------------------------------------------------
// collecting the selection

namespace {

// The search starts with the node itself. A null node gives null, so callers can pass the result
// of PlaceFeature unchecked.
TConnectionNode* ConnectionOf(TBaseNode* node) {
    for (TBaseNode* n = node; n; n = n->Parent)
        if (auto* c = dynamic_cast<TConnectionNode*>(n)) return c;
    return nullptr;
}

void ForEachLayer(TLayerNode* node, const std::function<void(TLayerNode*)>& work) {
    work(node);
    for (auto& s : node->SubClasses) ForEachLayer(s.get(), work);
}

}  // namespace

// Places either the selected features or, with subs, their sub-selections. The counted flag has an
// effect only without subs, so sub-selections never add to SelectionCount.
void TInfoTree::PlaceFrom(TSelections* selections, bool counted, bool subs) {
    // Goes from the last selection to the first. PlaceFeature appends new nodes, so this order
    // also decides the order of the subclasses.
    for (int i = selections->Count() - 1; i >= 0; --i) {
        TSelection* s = selections->GetItem(i);
        if (!subs) {
            TLayerNode* node = PlaceFeature(s->GeoFeature(), IntToStr(s->FeatureId()), s->LoadedEntity());
            if (counted)
                if (TConnectionNode* c = ConnectionOf(node)) ++c->SelectionCount;
            continue;
        }
        if (TSelections* list = s->SubSelections())
            for (int j = 0; j < list->Count(); ++j) {
                TSelection* sub = list->GetItem(j);
                PlaceFeature(sub->GeoFeature(), IntToStr(sub->FeatureId()), sub->LoadedEntity());
            }
    }
}

void TInfoTree::CollectSelection(TSelections* selections) {
    // Clear follows item->Node, so the items have to go while their nodes still exist.
    Clear();
    SelectedFeatures.Clear();
    if (!selections) return;
    // The selected features are placed before any sub-selection, so their nodes come first among
    // new siblings.
    PlaceFrom(selections, true, false);
    PlaceFrom(selections, false, true);
    // A click selects its best hit with the other hits at the spot as sub-selections: the user
    // meant the one under the pointer, so every node holding it opens on it and "All records"
    // stays a choice. Edits of the others then never follow from a click by chance.
    if (selections->Count() == 1) {
        TSelection* best = selections->GetItem(0);
        if (TSelections* others = best->SubSelections(); others && others->Count() > 0) {
            const std::string key = IntToStr(best->FeatureId());
            // Placing the hit once more returns its node. From there the walk goes up through the
            // parent features and ends at the first node without a Feature. Nodes with a single
            // key are left alone, as they offer no choice.
            for (TLayerNode* node = PlaceFeature(best->GeoFeature(), key, best->LoadedEntity()); node && node->Feature;
                 node = dynamic_cast<TLayerNode*>(node->Parent))
                if (node->Keys.size() > 1) node->SelectedKey = key;
        }
    }
    // With no selection objects, the ids come from the entity set instead. Only the id and the
    // current feature are known then, so no loaded entity is passed; an id of 0 or less ends the
    // walk.
    if (selections->Count() == 0) {
        TEntities& set = selections->Entities();
        for (int64_t id = set.FirstId(); id > 0; id = set.NextId())
            if (TLayerNode* node = PlaceFeature(set.CurFeature(), IntToStr(id), nullptr))
                if (TConnectionNode* c = ConnectionOf(node)) ++c->SelectionCount;
    }
    // Runs after all placing is done, because the table nodes and the queries need the complete
    // set of layers and keys.
    for (auto& c : SelectedFeatures.Connections) {
        ForEachLayer(c->AllFeatures.get(), [this](TLayerNode* layer) { AddTableNodes(layer); });
        // The database's selected features, bound as one parameter however many there are.
        const std::string keys = KeyArray(c->AllFeatures->AllKeys());
        c->AllComponents->Keys.clear();
        c->AllActions->Keys.clear();
        if (c->AllFeatures->Keys.empty()) continue;
        for (int64_t id : c->Connection->SelectInt64Array(
                 std::string("SELECT ComponentId FROM components WHERE components.FeatureId") + KeysIn +
                     " ORDER BY ComponentId",
                 {TConstArg(keys)}))
            c->AllComponents->AddKey(IntToStr(id));
        for (int64_t id : c->Connection->SelectInt64Array(
                 std::string("SELECT ActionId FROM actions WHERE actions.FeatureId") + KeysIn + " ORDER BY ActionId",
                 {TConstArg(keys)}))
            c->AllActions->AddKey(IntToStr(id));
    }
}

// Recurses up to the top feature and files the id on the way back down, so an id of feature B
// below A ends up in AllFeatures, A and B. Existing nodes are reused, matched by feature pointer.
// Null comes back when the feature, its class or its database is missing, and nothing has been
// filed then, since the check happens at the top of the chain.
TLayerNode* TInfoTree::PlaceFeature(TGeoFeature* feature, const std::string& id, TEntity* entity) {
    if (!feature) return nullptr;
    TLayerNode* parent = nullptr;
    if (TGeoFeature* up = feature->ParentFeature()) {
        parent = PlaceFeature(up, id, entity);
    } else if (TFeatureClass* cls = feature->TarvikClass()) {
        TTarvikSQLite* db = cls->Database();
        if (!db) return nullptr;
        parent = SelectedFeatures.GetConnectionNode(db)->AllFeatures.get();
    }
    if (!parent) return nullptr;
    // AllFeatures gets its keys only here; a parent that is a feature node has already received
    // the id, with the entity, in the recursion.
    parent->AddKey(id);
    for (auto& s : parent->SubClasses)
        if (s->Feature == feature) {
            s->AddKey(id, entity);
            return s.get();
        }
    auto node = std::make_unique<TLayerNode>(parent, feature);
    TFeatureClass* cls = feature->TarvikClass();
    // A feature without a class still gets a node, with Id 0 and without the class and connection
    // set below.
    node->Id = cls ? cls->ClassId : 0;
    if (node->Id > 0) {
        node->TarvikClass = cls;
        node->Connection = cls->Connection;
    }
    node->AddKey(id, entity);
    parent->SubClasses.push_back(std::move(node));
    return parent->SubClasses.back().get();
}

namespace {

// Adds detail tables at every depth. A hidden table is skipped together with everything below it.
void AddDetailTables(TTableNode* node) {
    TMapTables* details = node->Table->DetailTables();
    if (!details) return;
    for (int i = 0; i < details->Count(); ++i) {
        TMapTable* t = details->GetItem(i);
        if (t->Hidden) continue;
        auto child = std::make_unique<TTableNode>(node, t);
        child->Connection = t->Connection();
        AddDetailTables(child.get());
        node->Tables.push_back(std::move(child));
    }
}

}  // namespace

// A layer offers the tables of all its parent features as well as its own, the topmost feature's
// first.
void TInfoTree::AddTableNodes(TLayerNode* node) {
    if (!node->Feature) return;
    std::vector<TGeoFeature*> chain;
    for (TGeoFeature* f = node->Feature; f; f = f->ParentFeature()) chain.insert(chain.begin(), f);
    for (TGeoFeature* f : chain) {
        TMapTables* tables = f->DetailTables();
        if (!tables) continue;
        for (int i = 0; i < tables->Count(); ++i) {
            TMapTable* t = tables->GetItem(i);
            if (t->Hidden) continue;
            bool added = false;
            // A table reachable through several features of the chain is listed once, at its first
            // and so topmost place.
            for (auto& existing : node->Tables) added = added || existing->Table == t;
            if (added) continue;
            auto tableNode = std::make_unique<TTableNode>(node, t);
            AddDetailTables(tableNode.get());
            node->Tables.push_back(std::move(tableNode));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// building the items

namespace {

// Gives the bare file name: "/data/north.sqlite" becomes "north". The connection string stands in
// when there is no file name to use.
std::string DatabaseName(TSQLConnection* connection) {
    auto* db = dynamic_cast<TTarvikSQLite*>(connection);
    const std::string file = db && !db->FileName.empty() ? db->FileName : connection->ConnectionString;
    return std::filesystem::path(file).stem().string();
}

}  // namespace

// An item is made only when there are at least minimum keys. With 2, a single component gets no
// "All components" item; with 1 it does.
void TInfoTree::AddAllItems(TConnectionNode* c, TInfoTreeItem* below, int32_t minimum) {
    if (static_cast<int32_t>(c->AllComponents->Keys.size()) >= minimum) {
        TInfoTreeItem* item = AddItem(below, CountedText("All components", c->AllComponents->Keys.size()),
                                      infoimages::Components, c->AllComponents.get());
        c->AllComponents->TreeNode = item;
        item->AddChild(PlaceholderText, -1, nullptr);
    }
    if (static_cast<int32_t>(c->AllActions->Keys.size()) >= minimum) {
        TInfoTreeItem* item = AddItem(below, CountedText("All actions", c->AllActions->Keys.size()),
                                      infoimages::Actions, c->AllActions.get());
        c->AllActions->TreeNode = item;
        item->AddChild(PlaceholderText, -1, nullptr);
    }
}

// Picks one of three shapes: a common root with an item per database, a "Selected features" root
// when one database has several top classes, or the branch directly at top level when it has fewer
// than two. Afterwards the earlier selection is restored if it can be found.
void TInfoTree::BuildTree() {
    // This also resets FToSelect and FDefaultSelect, which BuildBranch sets anew below.
    Clear();
    auto& connections = SelectedFeatures.Connections;
    if (Visible && !connections.empty()) {
        if (connections.size() > 1) {
            TInfoTreeItem* root = SelectedFeatures.MakeTreeNode(*this, nullptr);
            int32_t total = 0;
            for (auto& c : connections) {
                TLayerNode* all = c->AllFeatures.get();
                // A database item is counted by its keys, sub-selections included, while the
                // root's total adds up SelectionCount, which leaves them out. The total is known
                // only after the loop, so the root's text is set last.
                TInfoTreeItem* item = AddItem(root, CountedText(DatabaseName(c->Connection), all->Keys.size()),
                                              infoimages::Database, all);
                all->TreeNode = item;
                BuildBranch(item, all);
                AddAllItems(c.get(), item, 2);
                total += c->SelectionCount;
            }
            root->Text = CountedText("Selected features", static_cast<size_t>(total));
        } else {
            TConnectionNode* c = connections.front().get();
            TLayerNode* all = c->AllFeatures.get();
            if (all->SubClasses.size() < 2) {
                BuildBranch(nullptr, all);
                if (all->CountSubclasses() > 1) AddAllItems(c, FirstItem(), 1);
            } else {
                TInfoTreeItem* root =
                    AddItem(nullptr, CountedText("Selected features", static_cast<size_t>(c->SelectionCount)),
                            infoimages::SelectedFeatures, all);
                all->TreeNode = root;
                BuildBranch(root, all);
                AddAllItems(c, root, 2);
            }
        }
    }
    // FToSelect is set only if the stored path was found again. Otherwise the first leaf is
    // selected and the old path dropped.
    Selected = FToSelect;
    if (!Selected) {
        Selected = FDefaultSelect;
        LastSelection.clear();
    }
    if (Selected)
        for (TInfoTreeItem* p = Selected->Parent; p; p = p->Parent) p->Expanded = true;
    else
        LastSelection.clear();
    // Expand is used rather than the flag alone, so that the node can load its content.
    if (TInfoTreeItem* first = FirstItem(); first && !first->Expanded) Expand(first);
}

// Skips levels that offer no choice. For AllFeatures > A > B > {C, D}, A gets no item: without a
// parent item B becomes the top one with C and D below it, while under a database item C and D
// hang directly there.
void TInfoTree::BuildBranch(TInfoTreeItem* parentItem, TLayerNode* layer) {
    if (layer->SubClasses.size() == 1 && !layer->SubClasses.front()->SubClasses.empty()) {
        BuildBranch(parentItem, layer->SubClasses.front().get());
        return;
    }
    TInfoTreeItem* item = parentItem;
    if (!parentItem && layer->SubClasses.size() > 1) {
        if (layer->Feature) {
            item = layer->MakeTreeNode(*this, nullptr);
        } else {
            const size_t n = layer->Keys.size();
            item = AddItem(nullptr, n >= 2 ? CountedText("Selected features", n) : std::string("Selected features"),
                           infoimages::SelectedFeatures, layer);
            layer->TreeNode = item;
        }
    }
    for (auto& s : layer->SubClasses) {
        s->MakeTreeNode(*this, item);
        // For a leaf this call adds no subclass items and only deals with the selection.
        BuildBranch(s->TreeNode, s.get());
    }
    if (!layer->SubClasses.empty()) {
        if (item) item->Expanded = true;
    } else if (layer->TreeNode) {
        // A stored path that ends at this leaf selects it. One that leads further down needs the
        // leaf expanded first, so that its deeper items exist and can be compared.
        if (layer->IsLastSelection(LastSelection))
            FToSelect = layer->TreeNode;
        else if (layer->HasLastSelection(LastSelection))
            ExpandToLastSelection(layer->TreeNode);
    }
    // The first leaf built stays the fallback selection; later ones do not replace it.
    if (layer->SubClasses.empty() && layer->TreeNode && !FDefaultSelect) FDefaultSelect = layer->TreeNode;
}

// Expand has to come first, since it gives the node the chance to create the children compared
// below. Only children on the stored path are opened, so other branches stay unloaded.
void TInfoTree::ExpandToLastSelection(TInfoTreeItem* item) {
    Expand(item);
    for (auto& child : item->Children) {
        if (!child->Node) continue;
        if (child->Node->IsLastSelection(LastSelection))
            FToSelect = child.get();
        else if (child->Node->HasLastSelection(LastSelection))
            ExpandToLastSelection(child.get());
    }
}

void TInfoTree::Expand(TInfoTreeItem* item) {
    if (!item) return;
    item->Expanded = true;
    // An item without a node, or whose node points at another item, gets only the flag.
    if (item->Node && item->Node->TreeNode == item) item->Node->DoExpand(*this);
}

// Walks from the item upwards and inserts at the front, which leaves the steps in root-first
// order. Items without a node add no step, and a null item leaves the path empty.
void TInfoTree::SetLastSelection(TInfoTreeItem* item) {
    LastSelection.clear();
    for (TInfoTreeItem* i = item; i; i = i->Parent)
        if (i->Node) LastSelection.insert(LastSelection.begin(), i->Node->Step());
}

}  // namespace tarvik
