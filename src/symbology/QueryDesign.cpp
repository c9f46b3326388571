// A thematic query in the design tree: its node and list item, the popup of its commands, and
// what may be dropped on it. Commands act on the objects selected when the popup opened.
#include "core/Busy.h"
#include "core/DesignTree.h"
#include "core/ProgressTimer.h"
#include "features/GeoFeature.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <algorithm>
#include <vector>

namespace tarvik {

namespace {

// Command ids that DesignGetPopup puts on the menu entries and DesignPopupClick gets back as a
// plain int. Numbering starts at 1, so 0 stands for none of them. A new id needs an entry in the
// one and a case in the other.
enum TQueryDesignCommand {
    qdProperties = 1,
    qdSelectStyle,
    qdStyleProperties,
    qdEditStyles,
    qdNewThematic,
    qdNewSelect,
    qdNewGroupQuery,
    qdNewRange,
    qdNewPie,
    qdNewBar,
    qdNewQueryGroup,
    qdNewDetailTable,
    qdRename,
    qdEmpty,
    qdDelete,
    qdDuplicate,
    qdSort,
    qdExport,
    qdRegenerate,
    qdSchedule,
};

// Small pictures go on tree nodes, large ones on list items. Pie and bar queries alone have fixed
// pictures here; other query types take theirs from SmallDesignPictureIndex and
// LargeDesignPictureIndex.
constexpr int PieSmallImage = 59;
constexpr int PieLargeImage = 18;
constexpr int BarSmallImage = 60;
constexpr int BarLargeImage = 17;

// The thematic command has no case of its own and falls to the default, so such a query starts as
// qtNone.
TQueryType QueryKindOf(int Command) {
    switch (Command) {
        case qdNewSelect: return TQueryType::qtSelect;
        case qdNewGroupQuery: return TQueryType::qtGroup;
        case qdNewRange: return TQueryType::qtRange;
        case qdNewPie: return TQueryType::qtPie;
        case qdNewBar: return TQueryType::qtBar;
        case qdNewQueryGroup: return TQueryType::qtQueries;
        default: return TQueryType::qtNone;
    }
}

// Keeps the queries of a mixed selection in their order and drops other objects. The result is
// never empty: Self steps in when the selection holds no query. Self is not added otherwise, so
// callers can't assume it is in the list.
std::vector<TGeoQuery*> SelectedQueries(const std::vector<TObject*>& List, TGeoQuery* Self) {
    std::vector<TGeoQuery*> queries;
    for (TObject* obj : List)
        if (auto* q = dynamic_cast<TGeoQuery*>(obj)) queries.push_back(q);
    if (queries.empty()) queries.push_back(Self);
    return queries;
}

// A dragged query qualifies when it is neither the target nor one of its ancestors.
bool QueryDropsOn(const TObject* Obj, const TGeoQuery* Target) {
    auto* q = dynamic_cast<const TGeoQuery*>(Obj);
    // The ancestor test keeps the tree free of loops: a query moved below its own descendant would
    // end up inside itself.
    return q && q != Target && !q->IsParentOf(Target);
}

}  // namespace

// ---- nodes and items ----

int32_t TGeoQuery::QuerySmallPicture() {
    if (FQueryType == TQueryType::qtPie) return PieSmallImage;
    if (FQueryType == TQueryType::qtBar) return BarSmallImage;
    return SmallDesignPictureIndex();
}

int32_t TGeoQuery::QueryLargePicture() {
    if (FQueryType == TQueryType::qtPie) return PieLargeImage;
    if (FQueryType == TQueryType::qtBar) return BarLargeImage;
    return LargeDesignPictureIndex();
}

TTreeNode* TGeoQuery::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(QuerySmallPicture());
    node->SetSelectedIndex(node->ImageIndex());
    // A group with children first gets one text-only child, so that it can be expanded before its
    // real nodes exist. LoadNodes recognises that child by its missing Data and replaces it.
    if (GetIsGroup() && FChildQueries->Count() > 0) Parent->Owner()->AddChild(node, "No queries");
    return node;
}

TListItem* TGeoQuery::MakeItem() {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(GetName(), this);
    item->SetImageIndex(QueryLargePicture());
    return item;
}

// Fills a node once. A first child that carries an object means the real nodes are already there,
// and the call returns without adding them again; a first child without one is the placeholder
// from MakeNode and is removed first.
void TGeoQuery::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        if (first->Data()) return;
        first->Delete();
    }
    if (GetIsGroup())
        for (int i = 0; i < FChildQueries->Count(); ++i) FChildQueries->GetItem(i)->DesignNode();
}

void TGeoQuery::LoadItems() {
    if (!GetIsGroup()) return;
    TDesignUpdate bracket;
    for (int i = 0; i < FChildQueries->Count(); ++i) FChildQueries->GetItem(i)->DesignItem();
}

void TGeoQuery::UpdateNode(TTreeNode* Node) {
    // The inherited update runs first, so the chart pictures set afterwards are the ones that
    // stay.
    TCustomFeature::UpdateNode(Node);
    if (!Node) return;
    Node->SetImageIndex(QuerySmallPicture());
    Node->SetSelectedIndex(Node->ImageIndex());
}

void TGeoQuery::UpdateItem(TListItem* Item) {
    TCustomFeature::UpdateItem(Item);
    if (Item) Item->SetImageIndex(QueryLargePicture());
}

// ---- popup ----

void TGeoQuery::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TCustomFeature::DesignGetPopup(Popup, List);
    // Counts every selected object, not only queries, so a query selected with some other object
    // already gets the shorter menu.
    const size_t selected = List.size();
    if (selected == 1) {
        Popup.Add(qdProperties, "Properties");
        Popup.Add(qdSelectStyle, "Select style...");
        Popup.Add(qdStyleProperties, "Style properties...");
        if (GetIsGroup()) Popup.Add(qdEditStyles, "Edit styles...");
    }
    if (selected <= 1) {
        if (FQueryType == TQueryType::qtQueries) {
            TPopupEntry& sub = Popup.AddSub("New");
            // Without a project, or from map version 3.999 up, one thematic entry covers all
            // kinds; below that each kind has its own entry.
            if (!Project() || Project()->MapVersion() >= 3.999) {
                Popup.Add(qdNewThematic, "Thematic query", true, &sub);
            } else {
                const TFeatureType kind = GetFeatureType();
                // Pie and bar entries are added for every feature type; only their flag changes,
                // being true for area and symbol classes.
                const bool charts = kind == TFeatureType::ftArea || kind == TFeatureType::ftSymbol;
                Popup.Add(qdNewSelect, "Select query", true, &sub);
                Popup.Add(qdNewGroupQuery, "Group query", true, &sub);
                Popup.Add(qdNewRange, "Range query", true, &sub);
                Popup.Add(qdNewPie, "Pie query", charts, &sub);
                Popup.Add(qdNewBar, "Bar query", charts, &sub);
            }
            Popup.Add(qdNewQueryGroup, "Group of queries", true, &sub);
        }
        if (!GetIsGroup()) {
            // Offered as before; no command stands behind it.
            TPopupEntry& sub = Popup.AddSub("New");
            Popup.Add(qdNewDetailTable, "Detail table", true, &sub);
        }
    }
    if (selected == 1) {
        Popup.AddSeparator();
        Popup.Add(qdRename, "Rename");
    }
    Popup.Add(qdEmpty, "Empty");
    Popup.Add(qdDelete, "Delete");
    Popup.Add(qdDuplicate, "Duplicate");
    if (GetIsGroup() && FChildQueries->Count() > 1) Popup.Add(qdSort, "Sort");
    Popup.Add(qdExport, "Export...");
    Popup.AddSeparator();
    Popup.Add(qdRegenerate, "Regenerate");
    Popup.Add(qdSchedule, "Schedule...");
    Popup.SetFirstDefault();
}

void TGeoQuery::DesignPopupClick(int Command) {
    // Empty, Delete, Export and Regenerate work on this list when it holds several queries; the
    // other commands act on the clicked query alone.
    const std::vector<TGeoQuery*> selected = SelectedQueries(SelectedObjects(), this);
    const bool several = selected.size() > 1;
    switch (Command) {
        case qdProperties: PropertiesDlg(); break;
        case qdSelectStyle: SelectStyleDlg(); break;
        case qdEditStyles: EditStylesDlg(); break;
        case qdStyleProperties: StylePropertiesDlg(); break;
        case qdNewThematic:
        case qdNewSelect:
        case qdNewGroupQuery:
        case qdNewRange:
        case qdNewPie:
        case qdNewBar:
        case qdNewQueryGroup: {
            if (TTreeNode* node = DesignNode()) node->Expand(false);
            DesignExpand();
            TGeoQuery* query = FChildQueries->Add();
            // The type must be set before the naming step, because NewQueryName receives it from
            // the new query.
            query->SetQueryType(QueryKindOf(Command));
            EditNewDesignName(*query, NewQueryName(query->QueryType()));
            break;
        }
        case qdRename: DesignEditText(); break;
        case qdEmpty:
            if (!several) {
                if (MessageDlg("Empty query \"" + GetName() + "\"?", mtConfirmation, mbYesNo) == mrYes) Empty(true);
            } else if (MessageDlg("Empty selected queries ?", mtConfirmation, mbYesNo) == mrYes) {
                for (TGeoQuery* q : selected) q->Empty(true);
            }
            break;
        case qdDelete:
            if (!several) {
                if (MessageDlg("Delete query \"" + GetName() + "\"?", mtConfirmation, mbYesNo) == mrYes) Delete();
                return;  // the query is gone
            }
            if (MessageDlg("Delete selected queries ?", mtConfirmation, mbYesNo) == mrYes) {
                // A query below another selected one goes with that one: deleting it on its own
                // would reach a freed query. The clicked query goes last.
                std::vector<TGeoQuery*> tops;
                // Compares each selected query with all the others. With A, its child B and an
                // unrelated C selected, B is dropped and A and C remain; the find also keeps a
                // query listed twice from being deleted twice.
                for (TGeoQuery* q : selected) {
                    bool below = false;
                    for (TGeoQuery* other : selected) below = below || (other != q && other->IsParentOf(q));
                    if (!below && std::find(tops.begin(), tops.end(), q) == tops.end()) tops.push_back(q);
                }
                // Must be worked out before the loop. If this query lies below another selected
                // one, it is freed along with that one, and from then on only locals may be used;
                // selfTop is then false and no member is touched.
                const bool selfTop = std::find(tops.begin(), tops.end(), this) != tops.end();
                for (TGeoQuery* q : tops)
                    if (q != this) q->Delete();
                if (selfTop) Delete();
            }
            return;
        case qdDuplicate:
            // The copy goes into the collection that holds this query. Nothing happens when that
            // collection is not a TGeoQueries.
            if (auto* list = dynamic_cast<TGeoQueries*>(GetCollection())) list->Add()->Assign(this);
            break;
        case qdSort: FChildQueries->Sort(); break;
        case qdExport: ExportQueries(selected); break;
        case qdRegenerate:
            for (TGeoQuery* q : selected) {
                // Checked before each query, so an escape during one leaves the remaining ones as
                // they are.
                if (ProgressTimer().Escape()) break;
                q->CreateGridIndex();
            }
            break;
        case qdSchedule: ScheduleDlg(); break;
        default: break;
    }
}

// ---- drops ----

bool TGeoQuery::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (AsChild && !GetIsGroup()) return false;
    // One qualifying object is enough to accept the whole drop; DragDrop therefore tests each
    // object again and passes over the rest.
    for (TObject* obj : Source)
        if (QueryDropsOn(obj, this)) return true;
    return false;
}

void TGeoQuery::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (!DragAccept(Source, AsChild)) return;
    TGeoFeature* feature = GetGeoFeature();
    for (TObject* obj : Source) {
        if (!QueryDropsOn(obj, this)) continue;
        // The static cast relies on QueryDropsOn having just proved the type.
        auto* q = static_cast<TGeoQuery*>(obj);
        const bool sameClass = q->GetGeoFeature() == feature;
        if (AsChild) {
            // A query of the same feature class is moved into this group. One of another class is
            // copied instead, and the original stays where it was.
            if (sameClass)
                q->SetCollection(FChildQueries);
            else
                FChildQueries->Add()->Assign(q);
            continue;
        }
        // Dropped beside this query, only queries of the same class are moved; others are skipped,
        // not copied.
        if (!sameClass) continue;
        if (q->GetCollection() == GetCollection()) {
            // Within one collection the dragged query takes the target's index: A at 0 dropped on
            // C at 2 is given index 2.
            q->SetIndex(GetIndex());
        } else {
            // Read before SetCollection, since the move changes the dragged query's absolute
            // position. A query that stood earlier in the tree lands after the target, a later one
            // takes its place: with the target at index 2, that is 3 or 2.
            const bool before = q->AbsoluteIndex() < AbsoluteIndex();
            q->SetCollection(GetCollection());
            q->SetIndex(before ? GetIndex() + 1 : GetIndex());
        }
    }
}

// ---- the collection ----

void TGeoQueries::LoadItems() {
    TCustomFeatures::LoadItems();
    // Sorting comes after the inherited call has added the items, and it is handed the list view
    // rather than the collection.
    if (TListView* view = DesignListView()) SortItemsByCaption(*view);
}

}  // namespace tarvik
