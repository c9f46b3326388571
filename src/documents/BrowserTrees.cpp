/*
 * Turns the features selected on a map into filter trees by feature class, component class, tag or
 * date over their linked documents or photographs, and loads the grid rows for the chosen node.
 * Selected ids become keys per connection, one link query per connection yields items, and loaders
 * spread these over nodes that tree items then label. The stages cascade: components start from
 * the current layer, tags from the component or layer, dates from the tag, component or layer, so
 * the Cur pointers must be set before a later stage loads. SelectedFeatures owns the nodes; tree
 * items and Cur pointers merely refer to them.
 */
#include "documents/BrowserTrees.h"

#include "data/SQLTables.h"
#include "documents/StoreSupport.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <cmath>
#include <map>

namespace tarvik::browser {

// ---------------------------------------------------------------------------------------------
// the tree

void TBrowserTree::Clear() {
    // Selected points at an item owned by Roots, so it is reset before the items are destroyed.
    Selected = nullptr;
    Roots.clear();
}

// A null Parent makes a root item. The returned pointer stays valid while siblings are added,
// because the vector moves the unique_ptr and not the item itself; it ends with Clear. Node is
// borrowed and has to outlive the item.
TTreeItem* TBrowserTree::Add(TTreeItem* Parent, const std::string& Label, int32_t ImageIndex, TBaseNode* Node) {
    auto item = std::make_unique<TTreeItem>();
    item->Label = Label;
    item->ImageIndex = ImageIndex;
    item->Node = Node;
    item->Parent = Parent;
    auto& list = Parent ? Parent->Children : Roots;
    list.push_back(std::move(item));
    return list.back().get();
}

namespace {

// Pre-order walk: an item comes directly before its own children, so the list reads like the fully
// expanded tree from top to bottom.
void BrowserFlatten(const std::vector<std::unique_ptr<TTreeItem>>& Items, std::vector<TTreeItem*>& Out) {
    for (const auto& item : Items) {
        Out.push_back(item.get());
        BrowserFlatten(item->Children, Out);
    }
}

// Counts the ancestors, so a root item has depth 0 and its child depth 1.
int BrowserDepth(const TTreeItem* Item) {
    int depth = 0;
    for (const TTreeItem* p = Item->Parent; p; p = p->Parent) ++depth;
    return depth;
}

}  // namespace

std::vector<TTreeItem*> TBrowserTree::Flat() const {
    std::vector<TTreeItem*> out;
    BrowserFlatten(Roots, out);
    return out;
}

// Counts the items of all levels, not just the roots. LoadFCTree relies on this when it tests for
// a tree of exactly one item.
int TBrowserTree::Count() const { return static_cast<int>(Flat().size()); }

// Writes one line per item with two blanks per level and a star before the selected one. A
// selected "Roads" at depth 2 becomes four blanks followed by "*Roads".
std::string TBrowserTree::Outline() const {
    std::string text;
    for (TTreeItem* item : Flat())
        text += std::string(size_t(BrowserDepth(item)) * 2, ' ') + (item == Selected ? "*" : "") + item->Label + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------
// the browser

TSelectionBrowser::TSelectionBrowser(bool Documents)
    : FDocuments(Documents),
      FLinkTable(Documents ? "documents_link" : "photographs_link"),
      FIdColumn(Documents ? "DocumentId" : "PhotoId"),
      FItemTable(Documents ? "documents" : "photographs"),
      FDateColumn(Documents ? "Date" : "Timestamp") {}

TSelectionBrowser::~TSelectionBrowser() = default;

// The ids come back as text that goes into an IN list; the callers here pass it through
// CheckedIdList first.
std::string TSelectionBrowser::ItemIds(const TBaseNode& Node) const {
    return FDocuments ? Node.Items.GetDocumentIds() : Node.Items.GetPhotoIds();
}

// Rebuilds everything from the current selection, unless the host is hidden. The node pointers are
// cleared first because LoadSelection discards the nodes they refer to. CurButton, CurTag,
// CurYear, CurMonth and CurComponentCId are left alone, so the rebuilt tree can find the earlier
// choice again.
void TSelectionBrowser::Update() {
    if (!HostVisible) return;
    CurNode = nullptr;
    CurConnection = nullptr;
    CurLayerNode = nullptr;
    CurComponentNode = nullptr;
    CurTagNode = nullptr;
    CurDateNode = nullptr;
    LoadSelection();
    // The feature class tree works out its own connection and layer. The later trees need a layer
    // to start from, so the branch below first sets the first connection's AllFeatures node.
    if (CurButton == 0) {
        LoadFCTree();
    } else if (CurButton > 0) {
        if (!SelectedFeatures.Connections.empty()) {
            CurConnection = SelectedFeatures.Connections.front().get();
            CurLayerNode = CurConnection->AllFeatures.get();
        }
        LoadTree();
        // The current button is shown down even if it filters nothing yet; an earlier one is down
        // only while its stage really narrows the items.
        for (int i = 0; i < 4; ++i) ButtonDown[size_t(i)] = i == CurButton || IsFiltering(i);
        if (OnButtonsChanged) OnButtonsChanged();
    } else {
        // With no button active there is no tree to fill, as LoadSelection has already emptied it;
        // the grid gets the rows for all selected features of the first connection.
        if (!SelectedFeatures.Connections.empty()) {
            CurConnection = SelectedFeatures.Connections.front().get();
            CurLayerNode = CurConnection->AllFeatures.get();
            CurNode = CurLayerNode;
        }
        LoadItems();
    }
}

// Link rows go to the AllFeatures node first; LoadFCNodesForIds later spreads them over the
// feature classes.
void TSelectionBrowser::AddSelectionRow(TConnectionNode& Node, int64_t ItemId, const std::string& FeatureId,
                                        const std::string& ComponentId, int32_t FeatureClassId,
                                        int32_t ComponentClassId) {
    Node.AllFeatures->Items.Add(ItemId, FeatureId, ComponentId, std::string(), FeatureClassId, ComponentClassId, 0);
}

void TSelectionBrowser::LoadSelection() {
    CurNode = nullptr;
    // Tree items hold raw pointers to nodes of SelectedFeatures, so the tree is emptied before the
    // nodes go.
    Tree.Clear();
    SelectedFeatures.Clear();
    if (!Map) {
        // Without a map there are no feature ids to collect. The browser's own connection, if it
        // has one, still gets a node so that later steps have a connection to work with.
        if (TTarvikSQLite* own = OwnConnection()) SelectedFeatures.GetConnectionNode(own);
        return;
    }
    TStringList ids;
    Map->Selections().GetFeatureIds(ids, false, false);
    CollectSelection(ids);
}

// Works in two passes: first the selected ids are grouped as keys by database, then each database
// is asked once for the links of its whole group.
void TSelectionBrowser::CollectSelection(const TStringList& ids) {
    TConnectionNode* node = nullptr;
    TTarvikSQLite* previous = nullptr;
    for (int i = 0; i < ids.Count(); ++i) {
        auto* feature = dynamic_cast<TGeoFeature*>(ids.Objects(i));
        // A dynamic_cast of a null pointer gives null, so ids without an object are skipped here
        // together with objects that are not features or have no class.
        if (!feature || !feature->TarvikClass()) continue;
        auto* db = dynamic_cast<TTarvikSQLite*>(feature->TarvikClass()->Connection);
        if (!db) continue;
        // The node is looked up only when the database changes from one id to the next. For
        // databases in the order A, A, B, A the lookup runs for the first, third and fourth id.
        if (!node || db != previous) {
            node = SelectedFeatures.GetConnectionNode(db);
            node->Project = feature->Project();
            previous = db;
        }
        node->AllFeatures->AddKey(ids[i]);
    }
    const std::string id = FIdColumn, link = FLinkTable;
    for (const auto& c : SelectedFeatures.Connections) {
        // The left joins keep a link whose feature or component has no row of its own; its class
        // id then arrives as null and is stored as 0. Ordering by FeatureId keeps the links of one
        // feature together, which suits the class cache in LoadFCNodesForIds.
        const std::string sql = "SELECT DISTINCT " + link + "." + id + ", " + link + ".FeatureId, " + link +
                                ".ComponentId, features.FeatureClassId, components.ComponentClassId FROM " + link +
                                " LEFT JOIN features ON " + link + ".FeatureId=features.FeatureId LEFT JOIN components ON " +
                                link + ".ComponentId=components.ComponentId WHERE " + link + ".FeatureId IN (" +
                                c->AllFeatures->KeyText() + ") ORDER BY " + link + ".FeatureId, " + link +
                                ".ComponentId, " + link + "." + id;
        auto cursor = c->Connection->GetCursor(sql);
        while (cursor->Fetch())
            AddSelectionRow(*c, cursor->GetInt64(0), cursor->IsNull(1) ? std::string() : cursor->GetText(1),
                            cursor->IsNull(2) ? std::string() : cursor->GetText(2),
                            cursor->IsNull(3) ? 0 : int32_t(cursor->GetInt64(3)),
                            cursor->IsNull(4) ? 0 : int32_t(cursor->GetInt64(4)));
    }
}

// ---------------------------------------------------------------------------------------------
// nodes

namespace {

// Only the delimiter separates: empty parts stay.
std::vector<std::string> BrowserSplit(const std::string& Text, char Delimiter) {
    // There is at least one part in the result: an empty text gives one empty part, and "a;;b"
    // split at the semicolon gives "a", "" and "b".
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = Text.find(Delimiter, start);
        parts.push_back(Text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Places the item on the path of Class below Top (the top-level class first) and returns the
// node of Class itself.
TLayerNode* BrowserPlaceLayer(TLayerNode* Top, TTarvikClass* Class, TGeoFeature* Feature, const TLinkedItem& Item) {
    TLayerNode* below = Top;
    // The parent class is placed first, and the recursion stops below the root class, so the root
    // gets no node. For a path A > B an item of B is added to both A and B, which makes the count
    // of A include its subclasses. Top itself is not touched, as it already holds the item.
    if (Class->ParentClass && !Class->ParentClass->IsRoot())
        below = BrowserPlaceLayer(Top, static_cast<TTarvikClass*>(Class->ParentClass),
                                  Feature ? Feature->ParentFeature() : nullptr, Item);
    TLayerNode* node = nullptr;
    for (const auto& sub : below->SubClasses)
        if (sub->TarvikClass == Class) node = sub.get();
    // A node is created when the first item of its class arrives and is reused for later ones. Its
    // Feature is therefore the one passed with that first item.
    if (!node) {
        below->SubClasses.push_back(std::make_unique<TLayerNode>(below));
        node = below->SubClasses.back().get();
        node->TarvikClass = Class;
        node->Feature = Feature;
        node->Id = Class->ClassId;
    }
    node->Items.Add(Item);
    node->AddKey(Item.FeatureId);
    return node;
}

// Same scheme as BrowserPlaceLayer, but for component classes: the key is the ComponentId and
// there is no map feature to carry along.
TClassNode* BrowserPlaceComponent(TClassNode* Top, TTarvikClass* Class, const TLinkedItem& Item) {
    TClassNode* below = Top;
    if (Class->ParentClass && !Class->ParentClass->IsRoot())
        below = BrowserPlaceComponent(Top, static_cast<TTarvikClass*>(Class->ParentClass), Item);
    TClassNode* node = nullptr;
    for (const auto& sub : below->Components)
        if (sub->TarvikClass == Class) node = sub.get();
    if (!node) {
        below->Components.push_back(std::make_unique<TComponentNode>(below));
        node = below->Components.back().get();
        node->TarvikClass = Class;
        node->Id = Class->ClassId;
    }
    node->Items.Add(Item);
    node->AddKey(Item.ComponentId);
    return node;
}

}  // namespace

void TSelectionBrowser::LoadFCNodesForIds() {
    for (const auto& c : SelectedFeatures.Connections) {
        TLayerNode* all = c->AllFeatures.get();
        // Class nodes are built once per connection and then kept. A second call, such as on
        // returning to the first button, must not add the items again, and CurLayerNode may still
        // point at one of these nodes.
        if (!all->SubClasses.empty() || !c->Connection || !c->Connection->RootFeatureClass) continue;
        // The class and feature lookups are repeated only when the class id changes between
        // neighbouring items. The start value -1 differs from 0, the id stored for a missing
        // class, so a first item with 0 is looked up too.
        int32_t previousClassId = -1;
        TFeatureClass* cls = nullptr;
        TGeoFeature* feature = nullptr;
        const std::vector<TLinkedItem> items = all->Items.Items();
        for (const TLinkedItem& item : items) {
            if (item.FeatureClassId != previousClassId) {
                previousClassId = item.FeatureClassId;
                cls = c->Connection->RootFeatureClass->FindSubclass(item.FeatureClassId);
                feature = c->Project && c->Project->GeoFeatures()
                              ? c->Project->GeoFeatures()->GetByFeatureClassId(item.FeatureClassId, true)
                              : nullptr;
            }
            // An item of an unknown class stays in the AllFeatures node but gets no class node, so
            // the class counts can add up to less than the total.
            if (!cls || cls->IsRoot()) continue;
            BrowserPlaceLayer(all, cls, feature, item);
        }
    }
}

// Rebuilds the component nodes on each call, unlike the feature class nodes, because they depend
// on the layer chosen at the time. CurComponentNode is cleared at the start since it may point at
// a node that is freed here.
void TSelectionBrowser::LoadCCNodesForIds() {
    CurComponentNode = nullptr;
    if (!CurLayerNode) return;
    TConnectionNode* c = CurLayerNode->ConnectionNode();
    if (!c || !c->Connection) return;
    TClassNode* all = c->AllComponents.get();
    all->Components.clear();
    all->Items.Clear();
    all->Keys.clear();
    if (!c->Connection->RootComponentClass) return;
    const std::string id = FIdColumn, link = FLinkTable;
    // Only links of the current layer's keys are read. The test ComponentId>0 leaves out links to
    // a feature as a whole, including those with a null component, because a comparison with null
    // is not true in SQL.
    const std::string sql = "SELECT " + link + "." + id + ", " + link + ".FeatureId, " + link +
                            ".ComponentId, features.FeatureClassId, components.ComponentClassid FROM " + link +
                            " LEFT JOIN features ON " + link + ".FeatureId=features.FeatureId LEFT JOIN components ON " +
                            link + ".ComponentId=components.ComponentId WHERE " + link + ".FeatureId IN (" +
                            CurLayerNode->KeyText() + ") AND " + link + ".ComponentId>0 ORDER BY " + link +
                            ".FeatureId, " + link + "." + id;
    auto cursor = c->Connection->GetCursor(sql);
    int32_t previousClassId = -1;
    TTarvikClass* cls = nullptr;
    while (cursor->Fetch()) {
        TLinkedItem item;
        item.ItemId = cursor->GetInt64(0);
        item.FeatureId = cursor->IsNull(1) ? std::string() : cursor->GetText(1);
        item.ComponentId = cursor->IsNull(2) ? std::string() : cursor->GetText(2);
        item.FeatureClassId = cursor->IsNull(3) ? 0 : int32_t(cursor->GetInt64(3));
        item.ComponentClassId = cursor->IsNull(4) ? 0 : int32_t(cursor->GetInt64(4));
        if (item.ComponentClassId != previousClassId) {
            previousClassId = item.ComponentClassId;
            cls = static_cast<TTarvikClass*>(c->Connection->RootComponentClass->FindSubClass(item.ComponentClassId));
        }
        // Checked before the item is added to the AllComponents node, so here the total leaves out
        // items of unknown classes, whereas AllFeatures includes them.
        if (!cls || cls->IsRoot()) continue;
        all->Items.Add(item);
        all->AddKey(item.ComponentId);
        BrowserPlaceComponent(all, cls, item);
    }
}

// Dates are the last stage, so the narrowest earlier choice supplies the items: the tag if there
// is one, else the component, else the layer.
void TSelectionBrowser::LoadDateNodesForIds() {
    TBaseNode* source = CurTagNode ? static_cast<TBaseNode*>(CurTagNode)
                        : CurComponentNode ? static_cast<TBaseNode*>(CurComponentNode)
                                           : static_cast<TBaseNode*>(CurLayerNode);
    if (!source) return;
    TConnectionNode* c = source->ConnectionNode();
    if (!c || !c->Connection) return;
    TAllYearsNode* all = c->AllYears.get();
    // This frees the old year and month nodes, so CurDateNode has to be set anew afterwards, as
    // LoadDateTree does.
    all->Years.clear();
    all->Items.Clear();
    // Nodes are created in the order in which rows arrive, so sorting by date here is what puts
    // years and months in chronological order; nothing sorts them later.
    const std::string sql = std::string("SELECT ") + FIdColumn + ", " + FDateColumn + " FROM " + FItemTable + " WHERE " +
                            FIdColumn + " IN (" + CheckedIdList(ItemIds(*source)) + ") ORDER BY " + FDateColumn;
    auto cursor = c->Connection->GetCursor(sql);
    while (cursor->Fetch()) {
        TLinkedItem* item = all->Items.Add(cursor->GetInt64(0), source->Items);
        // An item without a date still counts under "All" but belongs to no year, so the years can
        // add up to less than "All".
        if (!item || cursor->IsNull(1)) continue;
        const TDateTime when = cursor->GetDateTime(1);
        // The whole part of a TDateTime is the day and the fraction is the time. A value such as
        // 0.5 holds a time but no day, so it is treated as undated.
        if (!std::isfinite(when) || std::trunc(when) == 0) continue;
        int year = 0, month = 0, day = 0;
        DecodeDate(when, year, month, day);
        if (month < 1 || month > 12) continue;
        const TLinkedItem copy = *item;
        const std::string yearText = std::to_string(year);
        TYearNode* yearNode = nullptr;
        for (const auto& y : all->Years)
            if (y->Year == yearText) yearNode = y.get();
        if (!yearNode) {
            all->Years.push_back(std::make_unique<TYearNode>(all));
            yearNode = all->Years.back().get();
            yearNode->Year = yearText;
        }
        yearNode->Items.Add(copy);
        // The name array starts at 0, so month 3 reads entry 2. The name, not the number,
        // identifies the month node and is what CurMonth is compared with.
        const std::string monthName = FormatSettings().LongMonthNames[size_t(month - 1)];
        TMonthNode* monthNode = nullptr;
        for (const auto& m : yearNode->Months)
            if (m->Month == monthName) monthNode = m.get();
        if (!monthNode) {
            yearNode->Months.push_back(std::make_unique<TMonthNode>(yearNode));
            monthNode = yearNode->Months.back().get();
            monthNode->Month = monthName;
        }
        monthNode->Items.Add(copy);
    }
}

// The source is the component or else the layer. The current tag is not considered, because it is
// itself a choice from the nodes being rebuilt here.
void TSelectionBrowser::LoadTagNodesForIds() {
    TBaseNode* source =
        CurComponentNode ? static_cast<TBaseNode*>(CurComponentNode) : static_cast<TBaseNode*>(CurLayerNode);
    if (!source) return;
    TConnectionNode* c = source->ConnectionNode();
    if (!c || !c->Connection) return;
    TTagNode* all = c->AllTags.get();
    all->SubTags.clear();
    all->Items.Clear();
    const std::string sql = std::string("SELECT ") + FIdColumn + ", Tags FROM " + FItemTable + " WHERE " + FIdColumn +
                            " IN (" + CheckedIdList(ItemIds(*source)) + ") ORDER BY Tags";
    auto cursor = c->Connection->GetCursor(sql);
    while (cursor->Fetch()) {
        TLinkedItem* item = all->Items.Add(cursor->GetInt64(0), source->Items);
        if (!item) continue;
        const TLinkedItem copy = *item;
        const std::string tags = cursor->IsNull(1) ? std::string() : Trim(cursor->GetText(1));
        // Untagged items count under the AllTags node only.
        if (tags.empty()) continue;
        // Semicolons separate tags and backslashes separate the levels of one tag. The text
        // "A\B;C" adds the item to A, to B below A, and to C, so one item can count under several
        // tags.
        for (const std::string& tag : BrowserSplit(tags, ';')) {
            TTagNode* node = all;
            for (const std::string& level : BrowserSplit(tag, '\\')) {
                TTagNode* child = nullptr;
                // A level is looked for only below its own parent, so the same word under two
                // parents makes two separate nodes.
                for (const auto& sub : node->SubTags)
                    if (sub->Tag == level) child = sub.get();
                if (!child) {
                    node->SubTags.push_back(std::make_unique<TTagNode>(node));
                    child = node->SubTags.back().get();
                    child->Tag = level;
                }
                child->Items.Add(copy);
                node = child;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// trees

void TSelectionBrowser::BeginTree() {
    // While this flag is set TreeSelect returns at once, so selection events caused by replacing
    // the items do not change the current nodes or load rows. Each call needs a matching EndTree.
    TreeUpdating = true;
    Tree.Clear();
}

// Selects the remembered item, or the first one if the earlier choice no longer exists. The flag
// is dropped before the callback, so a TreeSelect called from the handler takes effect.
void TSelectionBrowser::EndTree(TTreeItem* Remembered) {
    Tree.Selected = Remembered ? Remembered : Tree.First();
    TreeUpdating = false;
    if (OnTreeChanged) OnTreeChanged();
}

// Supplies the levels above the classes. Several connections get a common root with one database
// item each; a single connection passes a null parent, so its classes start at the top level.
void TSelectionBrowser::AddConnectionItems(const std::function<void(TConnectionNode&, TTreeItem*)>& AddClasses) {
    if (SelectedFeatures.Connections.size() > 1) {
        // This item has no node, so selecting it empties the grid.
        TTreeItem* root = Tree.Add(nullptr, "Selected features", treeimages::SelectedFeatures, nullptr);
        for (const auto& c : SelectedFeatures.Connections) {
            TTreeItem* item = Tree.Add(root, CountedLabel(DatabaseLabel(c->Connection), c->AllFeatures->Keys.size()),
                                       treeimages::Database, c->AllFeatures.get());
            AddClasses(*c, item);
        }
        // The label counts keys, that is selected features, while the class items below count
        // linked items.
        root->Label = "Selected features [" + std::to_string(SelectedFeatures.KeyCount()) + "]";
    } else if (!SelectedFeatures.Connections.empty()) {
        AddClasses(*SelectedFeatures.Connections.front(), nullptr);
    }
}

void TSelectionBrowser::AddLayerItems(TConnectionNode& Connection, TLayerNode* Layer, TTreeItem* Parent,
                                      TTreeItem*& Remembered) {
    // A chain of single classes shows only its last link.
    if (Layer->SubClasses.size() == 1 && !Layer->SubClasses.front()->SubClasses.empty()) {
        // For A > B > C and D, the calls pass over A and B without adding them as ordinary items.
        // B, having two subclasses, then becomes the heading if there is no parent item; otherwise
        // C and D go straight below that parent.
        AddLayerItems(Connection, Layer->SubClasses.front().get(), Parent, Remembered);
        return;
    }
    TTreeItem* below = Parent;
    // A heading is needed only at the top level and only for several classes. One lone class
    // without subclasses gives a tree of a single item, the case LoadFCTree tests for.
    if (!Parent && Layer->SubClasses.size() > 1) {
        const std::string name =
            Layer == Connection.AllFeatures.get() || !Layer->TarvikClass ? "Selected features" : Layer->TarvikClass->Name;
        below = Tree.Add(nullptr, CountedLabel(name, size_t(Layer->Items.Count())),
                         Layer->Feature ? -1 : treeimages::SelectedFeatures, Layer);
        below->Feature = Layer->Feature;
        if (Layer == CurNode || Layer == CurLayerNode) Remembered = below;
    }
    for (const auto& sub : Layer->SubClasses) {
        TTreeItem* item = Tree.Add(below, CountedLabel(sub->TarvikClass ? sub->TarvikClass->Name : std::string(),
                                                       size_t(sub->Items.Count())),
                                   -1, sub.get());
        item->Feature = sub->Feature;
        if (sub.get() == CurNode || sub.get() == CurLayerNode) Remembered = item;
        AddLayerItems(Connection, sub.get(), item, Remembered);
    }
}

// The feature class is the first stage, so the component, tag and date choices that were derived
// from it are dropped.
void TSelectionBrowser::LoadFCTree() {
    LoadFCNodesForIds();
    CurComponentNode = nullptr;
    CurTagNode = nullptr;
    CurDateNode = nullptr;
    BeginTree();
    TTreeItem* remembered = nullptr;
    AddConnectionItems([this, &remembered](TConnectionNode& c, TTreeItem* parent) {
        AddLayerItems(c, c.AllFeatures.get(), parent, remembered);
    });
    EndTree(remembered);
    const int count = Tree.Count();
    // A tree with one item or none offers no real choice, so the AllFeatures node is used and
    // IsFiltering(0) stays false. A count of 1 implies that a connection exists, because items are
    // added only for connections.
    if (count == 1 || (count == 0 && !SelectedFeatures.Connections.empty())) {
        CurConnection = SelectedFeatures.Connections.front().get();
        CurNode = CurConnection->AllFeatures.get();
        CurLayerNode = CurConnection->AllFeatures.get();
    } else if (Tree.Selected) {
        CurNode = Tree.Selected->Node;
        CurLayerNode = CurNode ? CurNode->LayerNode() : nullptr;
        CurConnection = CurNode ? CurNode->ConnectionNode() : nullptr;
    } else {
        CurNode = nullptr;
    }
    LoadItems();
}

// Follows AddLayerItems in skipping single chains and adding a heading, but recognises the earlier
// choice by class id. LoadCCNodesForIds has just replaced the nodes, so their addresses cannot be
// compared.
void TSelectionBrowser::AddComponentItems(TClassNode* Node, TTreeItem* Parent, TTreeItem*& Remembered) {
    if (Node->Components.size() == 1 && !Node->Components.front()->Components.empty()) {
        AddComponentItems(Node->Components.front().get(), Parent, Remembered);
        return;
    }
    TTreeItem* below = Parent;
    if (!Parent && Node->Components.size() > 1) {
        const bool all = Node->ConnectionNode() && Node == Node->ConnectionNode()->AllComponents.get();
        below = Tree.Add(nullptr,
                         CountedLabel(all || !Node->TarvikClass ? "All components" : Node->TarvikClass->Name,
                                      size_t(Node->Items.Count())),
                         treeimages::ComponentClass, Node);
        if (!all && Node->Id == CurComponentCId) Remembered = below;
    }
    for (const auto& sub : Node->Components) {
        TTreeItem* item =
            Tree.Add(below, CountedLabel(sub->TarvikClass ? sub->TarvikClass->Name : std::string(), size_t(sub->Items.Count())),
                     treeimages::ComponentClass, sub.get());
        if (sub->Id == CurComponentCId) Remembered = item;
        AddComponentItems(sub.get(), item, Remembered);
    }
}

void TSelectionBrowser::LoadCCTree() {
    LoadCCNodesForIds();
    CurTagNode = nullptr;
    CurDateNode = nullptr;
    BeginTree();
    TTreeItem* remembered = nullptr;
    AddConnectionItems([this, &remembered](TConnectionNode& c, TTreeItem* parent) {
        AddComponentItems(c.AllComponents.get(), parent, remembered);
    });
    EndTree(remembered);
    // The filter is taken from the item now selected, and only a node of kind nkComponent counts
    // as one; for another kind CurNode still decides the rows.
    CurComponentNode = nullptr;
    if (Tree.Selected) {
        CurNode = Tree.Selected->Node;
        if (CurNode && CurNode->Kind() == nkComponent) CurComponentNode = static_cast<TClassNode*>(CurNode);
    } else if (FDocuments && CurConnection) {
        CurNode = CurConnection->AllComponents.get();
        CurComponentNode = CurConnection->AllComponents.get();
    }
    LoadItems();
}

void TSelectionBrowser::AddTagItems(TTagNode* Node, TTreeItem* Parent, TTreeItem*& Remembered) {
    for (const auto& sub : Node->SubTags) {
        TTreeItem* item = Tree.Add(Parent, CountedLabel(sub->Tag, size_t(sub->Items.Count())), treeimages::Tag, sub.get());
        // Compares the full path, since the same tag word may occur under different parents. The
        // first match is kept.
        if (!Remembered && !CurTag.empty() && sub->Path() == CurTag) Remembered = item;
        AddTagItems(sub.get(), item, Remembered);
    }
}

void TSelectionBrowser::LoadTagTree() {
    LoadTagNodesForIds();
    CurDateNode = nullptr;
    BeginTree();
    TTreeItem* remembered = nullptr;
    // The tag tree covers the current connection only, unlike the class trees, which run through
    // AddConnectionItems.
    if (CurConnection) {
        TTagNode* all = CurConnection->AllTags.get();
        TTreeItem* root = Tree.Add(nullptr, CountedLabel("All", size_t(all->Items.Count())), treeimages::Tag, all);
        AddTagItems(all, root, remembered);
    }
    EndTree(remembered);
    // The previous tag node was freed when the nodes were rebuilt, so the pointer is set again
    // from the selected item.
    CurTagNode = nullptr;
    CurNode = Tree.Selected ? Tree.Selected->Node : nullptr;
    if (CurNode && CurNode->Kind() == nkTag) CurTagNode = static_cast<TTagNode*>(CurNode);
    LoadItems();
}

void TSelectionBrowser::LoadDateTree() {
    LoadDateNodesForIds();
    BeginTree();
    TTreeItem* remembered = nullptr;
    if (CurConnection) {
        TAllYearsNode* all = CurConnection->AllYears.get();
        TTreeItem* root = Tree.Add(nullptr, CountedLabel("All", size_t(all->Items.Count())), treeimages::Date, all);
        TTreeItem* month = nullptr;
        for (const auto& y : all->Years) {
            TTreeItem* yearItem = Tree.Add(root, CountedLabel(y->Year, size_t(y->Items.Count())), treeimages::Date, y.get());
            // The year is remembered first and a matching month replaces it after the loop. With
            // 2021 and March chosen earlier, March 2021 is selected again; if March has no items
            // now, the selection falls back to 2021.
            if (!remembered && y->Year == CurYear) remembered = yearItem;
            for (const auto& m : y->Months) {
                TTreeItem* monthItem =
                    Tree.Add(yearItem, CountedLabel(m->Month, size_t(m->Items.Count())), treeimages::Date, m.get());
                if (!month && y->Year == CurYear && !CurMonth.empty() && m->Month == CurMonth) month = monthItem;
            }
        }
        if (month) remembered = month;
    }
    EndTree(remembered);
    CurDateNode = nullptr;
    CurNode = Tree.Selected ? Tree.Selected->Node : nullptr;
    if (CurNode && CurNode->IsDateNode()) CurDateNode = static_cast<TDateNode*>(CurNode);
    LoadItems();
}

void TSelectionBrowser::LoadTree() {
    switch (CurButton) {
    case 0: LoadFCTree(); break;
    case 1: LoadCCTree(); break;
    case 2: LoadTagTree(); break;
    case 3: LoadDateTree(); break;
    default:
        // An empty begin and end pair clears the tree and still notifies the listener. This branch
        // runs when CurButton is -1, after the last active button was released.
        BeginTree();
        EndTree(nullptr);
        if (!SelectedFeatures.Connections.empty()) {
            CurNode = SelectedFeatures.Connections.front()->AllFeatures.get();
            CurLayerNode = SelectedFeatures.Connections.front()->AllFeatures.get();
        } else {
            CurNode = nullptr;
        }
        LoadItems();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// filter buttons

bool TSelectionBrowser::IsFiltering(int Index) const {
    // Stages after the current button do not filter, even if their node pointers are still set.
    // With CurButton at -1 this gives false for all four buttons.
    if (Index > CurButton) return false;
    switch (Index) {
    case 0:
        // The AllFeatures node means no restriction, so a layer counts as a filter only if it is
        // another node. The tag case below treats AllTags in the same way.
        return CurLayerNode && !(CurLayerNode->ConnectionNode() &&
                                 CurLayerNode == CurLayerNode->ConnectionNode()->AllFeatures.get());
    case 1: return CurComponentNode != nullptr;
    case 2:
        return CurTagNode &&
               !(CurTagNode->ConnectionNode() && CurTagNode == CurTagNode->ConnectionNode()->AllTags.get());
    case 3: return CurDateNode != nullptr;
    default: return false;
    }
}

void TSelectionBrowser::ClearFilter(int Index) {
    switch (Index) {
    case 0:
        // The layer widens to AllFeatures instead of becoming null, because the later stages take
        // their items from CurLayerNode.
        if (CurLayerNode && CurLayerNode->ConnectionNode())
            CurLayerNode = CurLayerNode->ConnectionNode()->AllFeatures.get();
        break;
    case 1: CurComponentNode = nullptr; break;
    case 2: CurTagNode = nullptr; break;
    case 3: CurDateNode = nullptr; break;
    default: break;
    }
}

// Clicking another button makes it current; clicking the current one while it is down removes its
// filter and releases it. With a layer filter active and button 2 current, a click on 2 clears the
// tag, sets CurButton to -1 and then falls back to button 0.
void TSelectionBrowser::ToggleButton(int Index) {
    if (Index < 0 || Index > 3) return;
    if (Index != CurButton) {
        ButtonDown[size_t(Index)] = true;
        CurButton = Index;
    } else if (ButtonDown[size_t(Index)]) {
        ClearFilter(Index);
        CurButton = -1;
        ButtonDown[size_t(Index)] = false;
    } else {
        ButtonDown[size_t(Index)] = true;
    }
    // The last stage still down becomes current. If none is down, CurButton stays -1 and LoadTree
    // takes its default branch.
    if (CurButton == -1)
        for (int i = 3; i >= 0; --i)
            if (ButtonDown[size_t(i)]) {
                CurButton = i;
                break;
            }
    // Has to come after CurButton is settled, because IsFiltering compares each index with it.
    for (int i = 0; i < 4; ++i)
        if (i != Index) ButtonDown[size_t(i)] = IsFiltering(i);
}

void TSelectionBrowser::ButtonClick(int Index) {
    ToggleButton(Index);
    LoadTree();
    // The host may supply CallDelayed to postpone the button update; without it the update runs at
    // once. The callback captures this, so the browser must still exist when it runs.
    if (CallDelayed)
        CallDelayed([this] { UpdateButtons(); });
    else
        UpdateButtons();
}

// The tree is shown as long as at least one button is down.
void TSelectionBrowser::UpdateButtons() {
    TreeShown = false;
    for (bool down : ButtonDown) TreeShown = TreeShown || down;
    if (OnButtonsChanged) OnButtonsChanged();
}

void TSelectionBrowser::TreeSelect(TTreeItem* Item) {
    if (TreeUpdating) return;
    Tree.Selected = Item;
    TBaseNode* node = Item ? Item->Node : nullptr;
    // Covers both no item and an item without a node, such as the common root over several
    // databases; the grid is emptied, but the filter nodes stay as they are.
    if (!node) {
        CurNode = nullptr;
        LoadItems();
        return;
    }
    CurNode = node;
    CurConnection = node->ConnectionNode();
    switch (node->Kind()) {
    case nkLayer:
        CurLayerNode = static_cast<TLayerNode*>(node);
        // Forgets the earlier component class, so the component tree for the new layer starts at
        // its first item.
        CurComponentCId = -1;
        break;
    case nkClass:
    case nkComponent:
    case nkConnection:
        CurComponentNode = static_cast<TClassNode*>(node);
        // The id is kept beside the pointer because the component nodes are rebuilt on each load;
        // AddComponentItems finds the class again by it.
        CurComponentCId = node->Id;
        break;
    case nkMonth: {
        auto* month = static_cast<TMonthNode*>(node);
        CurMonth = month->Month;
        // A month name alone is ambiguous, so the year is remembered with it. The parent's kind is
        // checked before the cast, and another parent leaves the year empty.
        CurYear = month->Parent && month->Parent->Kind() == nkYear ? static_cast<TYearNode*>(month->Parent)->Year
                                                                   : std::string();
        CurDateNode = month;
        break;
    }
    case nkYear:
        // Without this, a month remembered earlier would win over the year in LoadDateTree if that
        // year contains it.
        CurMonth.clear();
        CurYear = static_cast<TYearNode*>(node)->Year;
        CurDateNode = static_cast<TDateNode*>(node);
        break;
    case nkTag:
        // The path outlives the node, which is freed when the tags are rebuilt, and lets
        // AddTagItems select the same tag again.
        CurTag = static_cast<TTagNode*>(node)->Path();
        CurTagNode = static_cast<TTagNode*>(node);
        break;
    case nkAllYears:
        // Choosing all years removes the date filter and the remembered year and month, so the
        // next date tree selects its "All" item.
        CurDateNode = nullptr;
        CurYear.clear();
        CurMonth.clear();
        break;
    default: CurNode = nullptr; break;
    }
    LoadItems();
}

// ---------------------------------------------------------------------------------------------
// the grid's rows

void TSelectionBrowser::LoadItems() {
    TConnectionNode* c = CurNode ? CurNode->ConnectionNode() : nullptr;
    if (!CurNode) {
        Resultset.reset();
        ResultStatement.clear();
        ResultParams.clear();
        ResultConnection = nullptr;
    } else if (c && c->Connection && HasStore(*c->Connection)) {
        const std::string sql = ItemsStatement();
        const std::vector<std::string> params = ItemsParams();
        // Loading a tree often leads to the same query again. If the statement, parameters and
        // connection are unchanged and a result exists, the rows are kept and OnResultChanged is
        // not called.
        if (sql == ResultStatement && params == ResultParams && c->Connection == ResultConnection && Resultset) return;
        Resultset.reset();
        ResultStatement = sql;
        ResultParams = params;
        ResultConnection = c->Connection;
        // Counts only statements that are really run; the early return above leaves it unchanged.
        ++StatementsRun;
        // Read through the result's own fetch, so that it knows its tables and the metadata
        // window can post edits of its rows.
        Resultset = c->Connection->CreateResult();
        Resultset->SQL = sql;
        for (const std::string& p : params) Resultset->SQLParams.emplace_back(p);
        Resultset->FetchRows(-1, 0);
    }
    LoadResultSet();
    if (OnResultChanged) OnResultChanged();
}

}  // namespace tarvik::browser
