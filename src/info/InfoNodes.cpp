/*
 * Turns sets of selected record ids into an expandable tree and fetches, on demand, what lies
 * below each node. MakeTreeNode creates an item and, for records whose children are still
 * unqueried, a placeholder under it if HasSubNodes finds something. DoExpand then swaps that
 * placeholder for real child nodes, grouped by class, whose keys come from queries bound through
 * KeyArray and KeysIn. LoadFields separately reads attribute rows into the shared result lists and
 * keeps them until ClearFields. Linked tables pull master values upward through Parent->GetKeys,
 * cache their rows and drop them when ParentChanged runs down the chain.
 */
#include "info/InfoNodes.h"

#include "data/SQLConnection.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "info/InfoTree.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace tarvik {

// The leading space lets this follow a column name directly. It holds one placeholder, so a
// statement that uses it once takes one bound value.
const char* const KeysIn = " IN (SELECT value FROM json_each(?))";

std::string CountedText(const std::string& text, size_t count) { return text + " [" + std::to_string(count) + "]"; }

// Each key is trimmed, parsed and printed again as a number, so the keys "12", " 7" and "x" give
// "[12,7]". With no usable key the result is "[]", which is valid JSON and matches no row.
std::string KeyArray(const std::vector<std::string>& keys) {
    std::string json = "[";
    for (const std::string& key : keys) {
        int64_t id = 0;
        if (!TryStrToInt64(Trim(key), id)) continue;
        // The length exceeds 1 once a number follows the opening bracket. Testing that, and not
        // the loop position, keeps a skipped first key from leaving a leading comma.
        if (json.size() > 1) json += ',';
        json += std::to_string(id);
    }
    return json + "]";
}

namespace {

// True when one of the probes (in order, "%s" standing for the key condition) returns a row.
bool ProbeAny(TSQLConnection* connection, std::initializer_list<const char*> probes,
              const std::vector<std::string>& keys) {
    // An empty key set cannot match anything, so no statement is run for it.
    if (!connection || keys.empty()) return false;
    const std::string bound = KeyArray(keys);
    for (const char* probe : probes) {
        // Each probe must contain "%s" once, because exactly one value is bound. The probes run in
        // turn and the first row found ends the search, so the later ones then cost nothing.
        std::unique_ptr<TSQLCursor> cursor =
            connection->GetCursor(StringReplaceAll(probe, "%s", KeysIn, false), {TConstArg(bound)});
        if (cursor->Fetch()) return true;
    }
    return false;
}

// Rows (class name, class id, id) of a children query.
struct TChildRow {
    int32_t ClassId;
    std::string Id;
};
// Reads columns 1 and 2 by position, so the statement must select class name, class id and record
// id in that order. The class name serves the sort order and is not copied.
std::vector<TChildRow> ChildRows(TSQLConnection* connection, const std::string& sql,
                                 const std::vector<std::string>& keys) {
    std::vector<TChildRow> rows;
    if (!connection || keys.empty()) return rows;
    std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql, {TConstArg(KeyArray(keys))});
    while (cursor->Fetch()) rows.push_back({cursor->GetInteger(1), cursor->GetText(2)});
    return rows;
}

// Takes the first column of each row as text, in statement order, and returns an empty list when
// there is no connection or no key.
std::vector<std::string> IdRows(TSQLConnection* connection, const std::string& sql,
                                const std::vector<std::string>& keys) {
    std::vector<std::string> ids;
    if (!connection || keys.empty()) return ids;
    std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql, {TConstArg(KeyArray(keys))});
    while (cursor->Fetch()) ids.push_back(cursor->GetText(0));
    return ids;
}

// Column values of a result's rows, skipping rows whose id differs from selectedKey.
void ColumnValues(TSQLResult& result, int column, const std::string& selectedKey, std::vector<std::string>& list) {
    // Column 0 must hold the record id, since that is what selectedKey is compared with. A null
    // value is added as an empty string, so each accepted row yields one entry. The loop moves the
    // result's CurRow and leaves it on the last row.
    for (int64_t r = 0; r < result.RowCount; ++r) {
        result.CurRow = r;
        if (!selectedKey.empty() && result.GetText(0) != selectedKey) continue;
        list.push_back(result.IsNull(column) ? std::string() : result.GetText(column));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// base

TBaseNode::~TBaseNode() = default;

// Adding a known key again changes nothing, except that an entity fills in an empty one: "5" added
// without an entity and then with one ends up carrying it. An entity already stored is not
// replaced.
void TBaseNode::AddKey(const std::string& key, TEntity* entity) {
    auto [it, added] = Keys.emplace(key, entity);
    if (!added && entity && !it->second) it->second = entity;
}

// The order is that of the map, which compares text, so "10" comes before "9".
std::vector<std::string> TBaseNode::AllKeys() const {
    std::vector<std::string> keys;
    keys.reserve(Keys.size());
    for (const auto& [key, entity] : Keys) keys.push_back(key);
    return keys;
}

// A selected record narrows queries for children, photographs and documents to that one id.
// Without one, the whole key set counts.
std::vector<std::string> TBaseNode::CurrentKeys() const {
    if (!SelectedKey.empty()) return {SelectedKey};
    return AllKeys();
}

// The last step of the path is the pressed node itself, so this is true for that node and
// InLastSelection also for its ancestors on the path.
bool TBaseNode::IsLastSelection(const TLastSelection& selection) const {
    return !selection.empty() && selection.back() == Step();
}

// Steps are compared by kind, id and connection and hold no node pointer, so a path can be matched
// against nodes created after it was recorded.
bool TBaseNode::InLastSelection(const TLastSelection& selection) const {
    return std::find(selection.begin(), selection.end(), Step()) != selection.end();
}

// The search starts at the node itself and climbs the Parent links. It gives null when no
// feature-class node is on the way to the root.
TLayerNode* TBaseNode::Layer() {
    for (TBaseNode* n = this; n; n = n->Parent)
        if (auto* layer = dynamic_cast<TLayerNode*>(n)) return layer;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// results

TResultsNode::~TResultsNode() { ClearFields(); }

// ClassFields holds raw column pointers obtained from the results, so it is emptied before the
// results are destroyed. Resetting FLoaded makes the next LoadFields query again.
void TResultsNode::ClearFields() {
    ClassFields.clear();
    ClassResults.clear();
    ClassNames.clear();
    FResultTables.clear();
    MaxRows = 0;
    FLoaded = false;
}

// Null when the connection is unset or is not a project database, so callers test the result
// before using it.
TTarvikSQLite* TResultsNode::Database() const { return dynamic_cast<TTarvikSQLite*>(Connection); }

// Photographs and documents hand out their own ids whatever field is asked for.
void TContentNode::GetKeys(std::vector<std::string>& keyList, const std::string&) { keyList = CurrentKeys(); }

// Runs the one statement of a photograph or document node, which must have a single placeholder
// for the id array. The connection comes from the parent's class, so the parent must be a class
// node with its class set. An early return leaves FLoaded false, and a later call tries again.
void TContentNode::LoadContentFields(const std::string& sql, bool withClassName) {
    if (FLoaded) return;
    auto* parent = dynamic_cast<TClassNode*>(Parent);
    if (!parent || !parent->TarvikClass || Keys.empty()) return;
    TSQLConnection* connection = parent->TarvikClass->Connection;
    std::unique_ptr<TSQLResult> result = connection->GetSQLResult(sql, {TConstArg(KeyArray(AllKeys()))}, -1);
    int32_t nameIndex = -1;
    // With a class name, the fields point at entry 0, the parent's class; otherwise they keep -1
    // and show none.
    if (withClassName) {
        ClassNames.push_back(parent->TarvikClass->Name);
        nameIndex = 0;
    }
    // Column 0 is the record id and is left out of the shown fields.
    for (int c = 1; c < result->ColumnCount(); ++c) ClassFields.push_back({result->GetSQLColumn(c), nameIndex});
    MaxRows = result->RowCount;
    ClassResults.push_back(std::move(result));
    FLoaded = true;
}

// ---------------------------------------------------------------------------------------------
// photographs and documents

void TPhotoNode::Changed() {
    // The item may not exist yet, as nodes are created before their tree items.
    if (TreeNode) TreeNode->Text = GetNodeText();
}

std::string TPhotoNode::GetNodeText() { return CountedText("Photographs", Keys.size()); }

TInfoTreeItem* TPhotoNode::MakeTreeNode(TInfoTree&, TInfoTreeItem* parentItem) {
    TreeNode = parentItem->AddChild(GetNodeText(), infoimages::Photographs, this, true);
    return TreeNode;
}

void TPhotoNode::LoadFields() {
    // The attach has to come before the statement that reads the thumbnails. The left join keeps a
    // photograph that has no thumbnail, with null columns in its place.
    if (auto* db = dynamic_cast<TTarvikSQLite*>(Connection)) db->AttachJPG();
    LoadContentFields(std::string("SELECT * FROM photographs LEFT JOIN thumbnails ON "
                                  "photographs.PhotoId=thumbnails.PhotoId WHERE photographs.PhotoId") +
                          KeysIn + " ORDER BY photographs.PhotoId",
                      false);
}

void TDocumentNode::Changed() {
    if (TreeNode) TreeNode->Text = GetNodeText();
}

std::string TDocumentNode::GetNodeText() { return CountedText("Documents", Keys.size()); }

TInfoTreeItem* TDocumentNode::MakeTreeNode(TInfoTree&, TInfoTreeItem* parentItem) {
    // After an expanded item's photographs, else first.
    if (parentItem->Expanded && !parentItem->Children.empty() && parentItem->Children[0]->Node &&
        parentItem->Children[0]->Node->Kind() == TNodeKind::nkPhoto)
        TreeNode = parentItem->InsertChild(1, GetNodeText(), infoimages::Documents, this);
    else
        TreeNode = parentItem->AddChild(GetNodeText(), infoimages::Documents, this, true);
    return TreeNode;
}

void TDocumentNode::LoadFields() {
    // The thumbnails are read through the schema name doc, so the attach must be done first. A
    // document without a thumbnail still gives a row.
    if (auto* db = dynamic_cast<TTarvikSQLite*>(Connection)) db->AttachDoc();
    LoadContentFields(std::string("SELECT documents.*, doc.thumbs.Thumbnail FROM documents NATURAL LEFT JOIN "
                                  "doc.thumbs WHERE documents.DocumentId") +
                          KeysIn + " ORDER BY documents.DocumentId",
                      true);
}

// ---------------------------------------------------------------------------------------------
// class nodes

TClassNode::~TClassNode() = default;

// For a class named Wall, a selected record 12 gives "Wall 12", three keys without a selection
// give "Wall [3]", and a single key or none gives just "Wall".
std::string TClassNode::GetNodeText() {
    const std::string name = TarvikClass ? TarvikClass->Name : std::string();
    if (!SelectedKey.empty()) return name + " " + SelectedKey;
    return Keys.size() >= 2 ? CountedText(name, Keys.size()) : name;
}

TInfoTreeItem* TClassNode::MakeTreeNode(TInfoTree&, TInfoTreeItem* parentItem) {
    return MakeClassItem(parentItem, infoimages::Components);
}

// Attributes of one record are spread over one table per class level. The loop climbs from the
// record's own class to the root and stores one result per level, so the most specific fields come
// first.
void TClassNode::LoadFields() {
    if (FLoaded || !TarvikClass) return;
    const std::string keys = KeyArray(AllKeys());
    for (TSQLClass* c = TarvikClass; c; c = c->ParentClass) {
        const std::string& k = c->SQLClassType->AttributeTablesPK;
        TSQLConnection* connection = c->Connection;
        // Table and column names cannot be bound as parameters and are quoted instead, while the
        // ids go in as the bound array. Sorting each level by its key gives the results the same
        // record order.
        const std::string sql = "SELECT * FROM " + connection->QuoteIdent(c->AttributeTable) + " WHERE " +
                                connection->QuoteIdent(k) + KeysIn + " ORDER BY " + connection->QuoteIdent(k);
        std::unique_ptr<TSQLResult> result = connection->GetSQLResult(sql, {TConstArg(keys)}, -1);
        // Taken before the name is appended, so it is the index that name is about to get and the
        // fields of this level refer to it.
        const int32_t nameIndex = static_cast<int32_t>(ClassNames.size());
        ClassNames.push_back(c->Name);
        for (int col = 1; col < result->ColumnCount(); ++col)
            ClassFields.push_back({result->GetSQLColumn(col), nameIndex});
        MaxRows = std::max(MaxRows, result->RowCount);
        ClassResults.push_back(std::move(result));
        // Must be appended together with ClassResults, because GetKeys looks up both with the same
        // index.
        FResultTables.push_back(c->AttributeTable);
    }
    FLoaded = true;
}

// Accepts "Column" or "Table.Column". Levels are searched from the most specific class upward and
// the first one having the column supplies the values. With a selected record, just its row
// counts. If no level has the column, the list comes back empty; without a class, it is left as it
// was.
void TClassNode::GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) {
    if (!TarvikClass) return;
    LoadFields();
    keyList.clear();
    std::string table, column = fieldName;
    // The split is at the last dot, so "a.b.Length" means column "Length" of table "a.b".
    if (const size_t dot = fieldName.rfind('.'); dot != std::string::npos) {
        table = fieldName.substr(0, dot);
        column = fieldName.substr(dot + 1);
    }
    for (size_t i = 0; i < ClassResults.size(); ++i) {
        TSQLResult* result = ClassResults[i].get();
        // The table may be named as the attribute table or as one the result's columns originate
        // from; a level matching neither is passed over.
        if (!table.empty() && !SameText(FResultTables[i], table) && result->OriginTables.IndexOf(table) < 0) continue;
        const int c = result->FindColumnIndex(column);
        if (c < 0) continue;
        ColumnValues(*result, c, SelectedKey, keyList);
        return;
    }
}

// True when this node or one loaded below it lies on the path. Children that have not been loaded
// by an expansion are not found.
bool TClassNode::HasLastSelection(const TLastSelection& selection) {
    if (InLastSelection(selection)) return true;
    if (PhotoNode && PhotoNode->InLastSelection(selection)) return true;
    if (DocumentNode && DocumentNode->InLastSelection(selection)) return true;
    for (auto& c : Components)
        if (c->HasLastSelection(selection)) return true;
    for (auto& a : Actions)
        if (a->HasLastSelection(selection)) return true;
    return false;
}

namespace {

// Each row's id to the child node of its class, made on first use; rows of classes outside the
// database's tree of that kind are not shown.
template <typename TNode>
void AddChildRows(TClassNode& owner, std::vector<std::unique_ptr<TNode>>& children, TSQLClass* root,
                  const std::vector<TChildRow>& rows) {
    // Rows (4,"10"), (4,"11") and (7,"12") give two nodes, one with keys 10 and 11 and one with
    // key 12. As the rows arrive sorted by class name, the nodes are created in that order.
    for (const TChildRow& row : rows) {
        TNode* node = nullptr;
        for (auto& child : children)
            if (child->TarvikClass && child->TarvikClass->ClassId == row.ClassId) node = child.get();
        if (!node) {
            auto* cls = dynamic_cast<TTarvikClass*>(root->FindSubClass(row.ClassId));
            if (!cls) continue;
            auto created = std::make_unique<TNode>(&owner);
            created->TarvikClass = cls;
            // A child node's Id is its class id, not a record id; the records are in Keys. This Id
            // is what Step compares.
            created->Id = row.ClassId;
            created->Connection = cls->Connection;
            // The raw pointer stays valid after the move, since the vector takes over the same
            // heap object.
            node = created.get();
            children.push_back(std::move(created));
        }
        node->AddKey(row.Id);
    }
}

}  // namespace

// Rebuilds the component nodes for the current keys. The node's kind decides which column the keys
// are matched against, and other kinds get no components.
void TClassNode::AddComponents() {
    Components.clear();
    TTarvikSQLite* db = Database();
    if (!db || !db->RootComponentClass) return;
    const std::string head = std::string(
        "SELECT ClassName, ClassId, ComponentId FROM components INNER JOIN m_classes ON "
        "components.ComponentClassId=m_classes.ClassId WHERE ");
    const std::string tail = " ORDER BY ClassName, ClassId, ComponentId";
    std::string sql;
    switch (Kind()) {
        case TNodeKind::nkAllComponents:
        case TNodeKind::nkLayer:
            // A feature class with subclasses leaves the components to its subclass nodes.
            if (Kind() == TNodeKind::nkLayer && !static_cast<TLayerNode*>(this)->SubClasses.empty()) return;
            // A parent id of 0 marks a top-level component. Nested ones are left out here and
            // appear when their parent component is expanded.
            sql = head + "components.FeatureId" + KeysIn + " AND ParentComponentId=0" + tail;
            break;
        case TNodeKind::nkComponent:
        case TNodeKind::nkAction:
        case TNodeKind::nkClass: sql = head + "components.ParentComponentId" + KeysIn + tail; break;
        default: return;
    }
    AddChildRows(*this, Components, db->RootComponentClass, ChildRows(db, sql, ChildKeys()));
}

// Works like AddComponents, with the link column chosen by kind.
void TClassNode::AddActions() {
    Actions.clear();
    TTarvikSQLite* db = Database();
    if (!db || !db->RootActionClass) return;
    const std::string head = std::string(
        "SELECT ClassName, ClassId, ActionId FROM actions INNER JOIN m_classes ON "
        "actions.ActionClassId=m_classes.ClassId WHERE ");
    const std::string tail = " ORDER BY ClassName, ClassId, ActionId";
    std::string sql;
    switch (Kind()) {
        // Takes the features' top-level actions whether or not they belong to a component, unlike
        // the feature-class case below.
        case TNodeKind::nkAllActions: sql = head + "actions.FeatureId" + KeysIn + " AND ParentActionId=0" + tail; break;
        case TNodeKind::nkLayer:
            if (!static_cast<TLayerNode*>(this)->SubClasses.empty()) return;
            // Actions tied to a component are excluded, because they are listed below that
            // component.
            sql = head + "actions.FeatureId" + KeysIn + " AND actions.ComponentId=0 AND ParentActionId=0" + tail;
            break;
        case TNodeKind::nkComponent:
            sql = head + "actions.ComponentId" + KeysIn + " AND ParentActionId=0" + tail;
            break;
        case TNodeKind::nkAction: sql = head + "actions.ParentActionId" + KeysIn + tail; break;
        default: return;
    }
    AddChildRows(*this, Actions, db->RootActionClass, ChildRows(db, sql, ChildKeys()));
}

namespace {

// The link-table condition of a node's own photographs or documents; empty for none.
std::string ContentLinkCondition(TNodeKind kind) {
    // A feature class excludes links that also name a component, as those are listed under the
    // component. The parentheses are needed because AND binds tighter than OR.
    switch (kind) {
        case TNodeKind::nkLayer:
            return std::string("FeatureId") + KeysIn + " AND (ComponentId IS NULL OR ComponentId=0)";
        case TNodeKind::nkComponent: return std::string("ComponentId") + KeysIn;
        case TNodeKind::nkAction: return std::string("ActionId") + KeysIn;
        default: return std::string();
    }
}

// Refills a photograph or document node from a link table. The node is created with the first id
// found, so a record without any gets no node. An existing node is kept with its keys emptied
// first.
template <typename TNode>
void LoadContentNode(TClassNode& owner, std::unique_ptr<TNode>& node, const std::string& select) {
    if (node) node->Keys.clear();
    const std::string condition = ContentLinkCondition(owner.Kind());
    if (condition.empty() || !owner.Connection) return;
    for (const std::string& id : IdRows(owner.Connection, select + condition, owner.CurrentKeys())) {
        if (!node) {
            node = std::make_unique<TNode>(&owner);
            // The content node takes over the owner's class id, so its Step differs from the
            // owner's by kind alone.
            node->Id = owner.Id;
            node->Connection = owner.Connection;
            node->TarvikClass = owner.TarvikClass;
        }
        node->AddKey(id);
    }
}

}  // namespace

void TClassNode::AddPhotos() { LoadContentNode(*this, PhotoNode, "SELECT PhotoId FROM photographs_link WHERE "); }

void TClassNode::AddDocuments() {
    LoadContentNode(*this, DocumentNode, "SELECT DocumentId FROM documents_link WHERE ");
}

// TreeNode must already exist. Photographs go before documents because the document node looks for
// a photograph item to place itself after.
void TClassNode::MakeChildItems(TInfoTree& tree) {
    if (PhotoNode) PhotoNode->MakeTreeNode(tree, TreeNode);
    if (DocumentNode) DocumentNode->MakeTreeNode(tree, TreeNode);
    for (auto& c : Components) c->MakeTreeNode(tree, TreeNode);
    for (auto& a : Actions) a->MakeTreeNode(tree, TreeNode);
}

// Each expansion starts afresh: the old items, which point at the nodes, go first, then the nodes,
// and then both are built again from new queries. Pointers to earlier child nodes are invalid
// afterwards.
void TClassNode::DoExpand(TInfoTree& tree) {
    if (!TreeNode) return;
    TreeNode->DeleteChildren();
    PhotoNode.reset();
    DocumentNode.reset();
    Components.clear();
    Actions.clear();
    AddPhotos();
    AddDocuments();
    AddComponents();
    AddActions();
    MakeChildItems(tree);
}

namespace {

// Uses all selected features of the database, even when a single record is selected in
// AllFeatures.
std::vector<std::string> SelectedFeatureKeys(const TConnectionNode* node) {
    return node && node->AllFeatures ? node->AllFeatures->AllKeys() : std::vector<std::string>();
}

}  // namespace

// This node's own Keys play no part; its components are those of the database's selected features.
std::vector<std::string> TAllComponentsNode::ChildKeys() const { return SelectedFeatureKeys(ConnectionNode); }

// Same source as for the components: the selected features, not the node's own keys.
std::vector<std::string> TAllActionsNode::ChildKeys() const { return SelectedFeatureKeys(ConnectionNode); }

// ---------------------------------------------------------------------------------------------
// feature-class nodes

TLayerNode::TLayerNode(TBaseNode* parent, TGeoFeature* feature) : TClassNode(parent), Feature(feature) {}

// Defined here because the header declares this class while TTableNode is still incomplete, and
// deleting through unique_ptr needs the full type.
TLayerNode::~TLayerNode() = default;

// Rows of linked tables depend on this node's record, so every table below drops its cached rows.
void TLayerNode::Changed() {
    for (auto& t : Tables) t->ParentChanged();
}

// Without a project class there are no attribute rows to search, so the keys themselves serve as
// the values and the field name is ignored.
void TLayerNode::GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) {
    if (!TarvikClass) {
        keyList = AllKeys();
        return;
    }
    TClassNode::GetKeys(keyList, fieldName);
}

// Also has a side effect: a lone key becomes SelectedKey. One key 12 of a feature named Roads
// gives "Roads #12", three keys give "Roads [3]", and none gives the bare name.
std::string TLayerNode::GetNodeText() {
    const std::string name = Feature ? Feature->GetName() : std::string();
    if (Keys.size() < 2) {
        if (SelectedKey.empty() && Keys.size() == 1) SelectedKey = Keys.begin()->first;
        return SelectedKey.empty() ? name : name + " #" + SelectedKey;
    }
    return CountedText(name, Keys.size());
}

TInfoTreeItem* TLayerNode::MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) {
    const int32_t image = Feature ? Feature->SmallDesignPictureIndex() : -1;
    TreeNode = tree.AddItem(parentItem, GetNodeText(), image, this);
    // The empty child makes the item expandable without loading anything. A node with subclasses
    // gets none, because DoExpand does nothing for it and would not remove the placeholder.
    if (SubClasses.empty() && HasSubNodes()) TreeNode->AddChild(PlaceholderText, -1, nullptr);
    return TreeNode;
}

// What is already in memory is checked before the database is asked. Linked tables alone are
// enough, so a feature without a project class can still be expandable.
bool TLayerNode::HasSubNodes() {
    if (!Tables.empty() || !SubClasses.empty()) return true;
    if (!TarvikClass) return false;
    if (!Components.empty() || PhotoNode || DocumentNode) return true;
    return ProbeAny(Connection,
                    {"SELECT ComponentId FROM components WHERE components.FeatureId%s AND ParentComponentId=0 LIMIT 1",
                     "SELECT PhotoId FROM photographs_link WHERE FeatureId%s AND ComponentId=0 LIMIT 1",
                     "SELECT DocumentId FROM documents_link WHERE FeatureId%s AND ComponentId=0 LIMIT 1"},
                    CurrentKeys());
}

// With subclasses the existing items stay as they are. Otherwise the old children are removed, the
// placeholder included, and the linked tables are appended after whatever the project class
// supplied.
void TLayerNode::DoExpand(TInfoTree& tree) {
    if (!SubClasses.empty() || !TreeNode) return;
    if (TarvikClass) {
        TClassNode::DoExpand(tree);
    } else {
        TreeNode->DeleteChildren();
    }
    AddTables(tree);
}

void TLayerNode::AddTables(TInfoTree& tree) {
    if (!TreeNode) return;
    // The table nodes persist across expansions; just their items are made again.
    for (auto& t : Tables) t->MakeTreeNode(tree, TreeNode);
}

// Counts every level below this node: two subclasses, one of which has a subclass of its own, give
// 3.
int32_t TLayerNode::CountSubclasses() const {
    int32_t n = 0;
    for (const auto& s : SubClasses) n += 1 + s->CountSubclasses();
    return n;
}

// ---------------------------------------------------------------------------------------------
// databases and the root

TConnectionNode::TConnectionNode(TBaseNode* parent, TTarvikSQLite* database) : TClassNode(parent) {
    // The database must not be null, as its root classes are read here. A root class may be null,
    // and AddComponents and AddActions then load nothing.
    Connection = database;
    AllFeatures = std::make_unique<TLayerNode>(this, nullptr);
    AllFeatures->Connection = database;
    AllFeatures->TarvikClass = database->RootFeatureClass;
    AllComponents = std::make_unique<TAllComponentsNode>(this);
    AllComponents->Connection = database;
    AllComponents->TarvikClass = database->RootComponentClass;
    // The back pointer gives ChildKeys access to the selected features. It is not owning; the
    // connection node owns the node that holds it.
    AllComponents->ConnectionNode = this;
    AllActions = std::make_unique<TAllActionsNode>(this);
    AllActions->Connection = database;
    AllActions->TarvikClass = database->RootActionClass;
    AllActions->ConnectionNode = this;
}

TConnectionNode::~TConnectionNode() = default;

TAllFeaturesNode::~TAllFeaturesNode() = default;

TInfoTreeItem* TAllFeaturesNode::MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) {
    TreeNode = tree.AddItem(parentItem, GetNodeText(), infoimages::SelectedFeatures, this);
    return TreeNode;
}

// Finds the database's node or creates it, so each database has one. The returned pointer stays
// valid while further databases are added, until Clear.
TConnectionNode* TAllFeaturesNode::GetConnectionNode(TTarvikSQLite* connection) {
    for (auto& c : Connections)
        if (c->Connection == connection) return c.get();
    Connections.push_back(std::make_unique<TConnectionNode>(this, connection));
    return Connections.back().get();
}

// ---------------------------------------------------------------------------------------------
// linked tables

TTableNode::TTableNode(TBaseNode* parent, TMapTable* table) : TBaseNode(parent), Table(table) {
    if (table) Id = table->GetId();
}

TTableNode::~TTableNode() = default;

void TTableNode::Changed() { ParentChanged(); }

// Tables nested below take their master values from this one's rows, so their caches are dropped
// as well. The rows are fetched again on the next ClientDataset call.
void TTableNode::ParentChanged() {
    FClientDataset.reset();
    for (auto& t : Tables) t->ParentChanged();
}

std::string TTableNode::GetNodeText() { return Table ? Table->GetName() : std::string(); }

// Nested tables get their items at once, with no placeholder, since their nodes exist already and
// no query is needed.
TInfoTreeItem* TTableNode::MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) {
    const bool group = Table && Table->IsGroup();
    TreeNode = parentItem->AddChild(GetNodeText(), group ? infoimages::TableGroup : infoimages::Table, this);
    for (auto& t : Tables) t->MakeTreeNode(tree, TreeNode);
    return TreeNode;
}

TGeoFeature* TTableNode::Feature() {
    TLayerNode* layer = Layer();
    return layer ? layer->Feature : nullptr;
}

// Returns the cached rows or fetches them for the parent's master values. If the parent is a
// table, its GetKeys may fetch its own rows first, so a request can climb several levels. The
// result belongs to this node and lasts until the cache is dropped; it is null without a table or
// parent.
TSQLResult* TTableNode::ClientDataset() {
    if (Parent && Parent->KeyChanged) FClientDataset.reset();
    if (!FClientDataset && Table && Parent) {
        std::vector<std::string> keys;
        Parent->GetKeys(keys, Table->MasterFields);
        // Keys mirrors the master values, sorted and each once, while the table receives the list
        // as the parent gave it.
        Keys.clear();
        for (const std::string& k : keys) AddKey(k);
        // The table binds or quotes every key itself: a linked-table value is outside input.
        FClientDataset = Table->GetResultset(keys);
    }
    return FClientDataset.get();
}

// Supplies master values to the tables below. A group has no rows of its own and passes the
// request to its parent. Reading moves CurRow of the cached rows, so other readers must set their
// row themselves.
void TTableNode::GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) {
    keyList.clear();
    if (Table && Table->IsGroup()) {
        if (Parent) Parent->GetKeys(keyList, fieldName);
        return;
    }
    TSQLResult* rows = ClientDataset();
    if (rows && rows->RowCount > 0) {
        const int c = rows->FindColumnIndex(fieldName);
        if (c >= 0) {
            if (Table->LinkType() == TLinkType::ltOneToMany) {
                // The stored row may lie beyond a newly fetched result: with 3 rows, a CurrentRow
                // of 7 is read as row 2. Just this row's value is passed on, so nested tables
                // follow the record being viewed.
                rows->CurRow = std::clamp<int64_t>(CurrentRow, 0, rows->RowCount - 1);
                if (!rows->IsNull(c)) keyList.push_back(rows->GetText(c));
            } else {
                // For other link types each row contributes its value, leaving out nulls and empty
                // text. Repeated values stay in the list.
                for (int64_t r = 0; r < rows->RowCount; ++r) {
                    rows->CurRow = r;
                    if (rows->IsNull(c)) continue;
                    std::string v = rows->GetText(c);
                    if (!v.empty()) keyList.push_back(std::move(v));
                }
            }
        }
    }
    // A child's ClientDataset tests this flag before asking for keys. Clearing it here lets the
    // child's next call use its cached rows.
    KeyChanged = false;
}

// ---------------------------------------------------------------------------------------------
// components and actions

TInfoTreeItem* TClassNode::MakeClassItem(TInfoTreeItem* parentItem, int32_t imageIndex) {
    // The item has to exist before the placeholder can be hung under it. A class that does not
    // override HasSubNodes gets no placeholder.
    TreeNode = parentItem->AddChild(GetNodeText(), imageIndex, this);
    if (HasSubNodes()) TreeNode->AddChild(PlaceholderText, -1, nullptr);
    return TreeNode;
}

std::string TComponentNode::GetNodeText() { return TClassNode::GetNodeText(); }

TInfoTreeItem* TComponentNode::MakeTreeNode(TInfoTree&, TInfoTreeItem* parentItem) {
    return MakeClassItem(parentItem, infoimages::Components);
}

// Checks nested components, photographs, documents and actions in turn and stops at the first hit.
bool TComponentNode::HasSubNodes() {
    return ProbeAny(Connection,
                    {"SELECT ComponentId FROM components WHERE components.ParentComponentId%s LIMIT 1",
                     "SELECT PhotoId FROM photographs_link WHERE ComponentId%s LIMIT 1",
                     "SELECT DocumentId FROM documents_link WHERE ComponentId%s LIMIT 1",
                     "SELECT ActionId FROM actions WHERE ComponentId%s LIMIT 1"},
                    CurrentKeys());
}

std::string TActionNode::GetNodeText() { return TClassNode::GetNodeText(); }

TInfoTreeItem* TActionNode::MakeTreeNode(TInfoTree&, TInfoTreeItem* parentItem) {
    return MakeClassItem(parentItem, infoimages::Actions);
}

// Checks nested actions, photographs and documents for the current keys, fetching at most one row
// from each.
bool TActionNode::HasSubNodes() {
    return ProbeAny(Connection,
                    {"SELECT ActionId FROM actions WHERE actions.ParentActionId%s LIMIT 1",
                     "SELECT PhotoId FROM photographs_link WHERE ActionId%s LIMIT 1",
                     "SELECT DocumentId FROM documents_link WHERE ActionId%s LIMIT 1"},
                    CurrentKeys());
}

}  // namespace tarvik
