// Displays in the design tree: their pictures, the popup commands on the selected displays, and
// drag and drop of displays, feature classes and queries onto displays and display lists.
#include "symbology/Display.h"

#include "core/DesignTree.h"
#include "drawing/MapView.h"
#include "features/CustomFeatures.h"
#include "features/Entities.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <algorithm>
#include <utility>

namespace tarvik {

namespace {

// The function-local static is built on first use, so installing a handler does not depend on the
// initialization order of other units. It holds an empty function until SetDisplayDialogHandler is
// called, which is why PropertiesDlg tests it before calling.
TDisplayDialogHandler& DisplayDialog() {
    static TDisplayDialogHandler handler;
    return handler;
}

// Keeps the order of List and drops null pointers and objects of other kinds, since the cast gives
// null for both. The result can therefore be empty for a list that is not.
std::vector<TDisplay*> DisplaysAmong(const std::vector<TObject*>& List) {
    std::vector<TDisplay*> displays;
    for (TObject* obj : List)
        if (auto* display = dynamic_cast<TDisplay*>(obj)) displays.push_back(display);
    return displays;
}

}  // namespace

void SetDisplayDialogHandler(TDisplayDialogHandler Handler) {
    NoteInstalled(__func__);
    DisplayDialog() = std::move(Handler);
}

// ---- pictures ----

int32_t TDisplay::SmallDesignPictureIndex() const {
    // The order of the tests matters: a group answers here before its query type or style is
    // looked at.
    if (FIsGroup) return 8;
    const TQueryType kind = QueryTypeOf(FFeature);
    if (kind == TQueryType::qtPie) return 59;
    if (kind == TQueryType::qtBar) return 60;
    const TFeatureTypes5 types = AllowedTypes();
    if (types.Empty()) return -1;
    TNewStyle* style = NewStyle();
    // This holds when raster is the sole allowed type; raster together with another type goes on
    // to the last line. A raster display that shows polygons borrows the style's polygon picture,
    // and -1 stands for no picture when there is no style.
    if (types == TFeatureTypes5{TFeatureType5::ft5Raster}) {
        if (!FShowPolysForRaster) return 17;
        return style ? style->GetSmallDesignPictureIndex({TFeatureType5::ft5Polygons}) : -1;
    }
    return style ? style->GetSmallDesignPictureIndex(types) : -1;
}

int32_t TDisplay::LargeDesignPictureIndex() const {
    // The query type is asked before the group flag here, so a pie or bar query decides the
    // picture even on a group.
    const TQueryType kind = QueryTypeOf(FFeature);
    if (kind == TQueryType::qtPie) return 18;
    if (kind == TQueryType::qtBar) return 17;
    if (FIsGroup) return 1;
    const TFeatureTypes5 types = AllowedTypes();
    if (types.Empty()) return -1;
    TNewStyle* style = NewStyle();
    if (types == TFeatureTypes5{TFeatureType5::ft5Raster}) {
        if (!FShowPolysForRaster) return 12;
        return style ? style->GetLargeDesignPictureIndex({TFeatureType5::ft5Polygons}) : -1;
    }
    return style ? style->GetLargeDesignPictureIndex(types) : -1;
}

// ---- popup menu ----

std::vector<std::string> TDisplay::DesignPopupItems(const std::vector<TObject*>& List) {
    // The selection is parked on the owning list because DesignPopupCommand receives just the item
    // text and reads the selection back from there. Building the items thus has a side effect the
    // later command depends on.
    if (auto* list = dynamic_cast<TMapObjects*>(GetCollection())) list->SelectedObjects() = List;
    std::vector<std::string> items;
    // An empty List counts as a single selection. With two or more objects just Delete and
    // Export... remain, the commands that work on several displays.
    if (List.size() <= 1) {
        items.insert(items.end(), {"Properties", "-", "Rename"});
        if (FIsGroup) items.insert(items.end(), {"Group/Sort", "Group/Collapse", "Group/Update"});
        items.insert(items.end(), {"New/Display", "New/Group"});
    }
    items.insert(items.end(), {"Delete", "Export..."});
    return items;
}

// The strings compared here must match those of DesignPopupItems exactly. Properties, Group and
// New commands act on this display, while Delete and Export... act on the displays of the
// selection stored by DesignPopupItems.
void TDisplay::DesignPopupCommand(const std::string& Item) {
    std::vector<TObject*> selected;
    if (auto* list = dynamic_cast<TMapObjects*>(GetCollection())) selected = list->SelectedObjects();
    // Without a stored selection the command falls back on this display.
    if (selected.empty()) selected.push_back(this);
    const std::vector<TDisplay*> displays = DisplaysAmong(selected);
    if (Item == "Properties") {
        PropertiesDlg(nullptr);
    } else if (Item == "Group/Sort") {
        SortGroup();
    } else if (Item == "Group/Collapse") {
        CollapseGroup();
    } else if (Item == "Group/Update") {
        UpdateGroup(true);
    } else if (Item == "New/Display" || Item == "New/Group") {
        FIsExpanded = true;
        ExpandDesignNode(*this);
        TDisplay* child = FChildDisplays->Add();
        const bool group = Item == "New/Group";
        // The kind is set before the design update because the picture index is chosen by the
        // group flag.
        if (group) child->SetIsGroup(true);
        child->DesignUpdate();
        EditNewDesignName(*child, group ? "New group" : "New display");
    } else if (Item == "Delete") {
        // One display, or a selection holding none, is deleted without a question. The display
        // freed may be this one, so the method returns at once and touches no member afterwards.
        if (displays.size() < 2) {
            (displays.empty() ? this : displays.front())->Free();
            return;
        }
        if (MessageDlg("Delete selected displays ?", mtConfirmation, mbYesNo) != mrYes) return;
        // The list is fetched before the loop, since the display it is asked from is itself freed
        // there. The update bracket spans the whole run of deletions.
        auto* list = dynamic_cast<TMapObjects*>(displays.front()->GetCollection());
        if (list) list->BeginUpdate();
        for (TDisplay* display : displays) display->Free();
        if (list) list->EndUpdate();
    } else if (Item == "Export...") {
        // Collects each geo query once, in the order found: two selected displays showing the same
        // query add it a single time.
        std::vector<TCustomFeature*> queries;
        for (TDisplay* display : displays)
            for (TCustomFeature* feature : display->AllFeatures())
                if (auto* query = dynamic_cast<TGeoQuery*>(feature)) {
                    // The tree starts with the query itself, so the query is exported along with
                    // those CollectGeoQueries appends.
                    std::vector<TCustomFeature*> tree{query};
                    query->CollectGeoQueries(tree);
                    for (TCustomFeature* q : tree)
                        if (std::find(queries.begin(), queries.end(), q) == queries.end()) queries.push_back(q);
                }
        TProject* project = Project();
        if (!project) return;
        TEntities entities;
        for (TCustomFeature* q : queries)
            if (auto* query = dynamic_cast<TGeoQuery*>(q)) query->AddEntities(entities);
        // The iterator is handed a pointer to the local set, so the set must be declared before it
        // and outlive the dialog.
        TEntityIterator iterator(&entities, nullptr);
        project->ExportDlg(&iterator);
    }
}

void TDisplay::DesignDblClick() { PropertiesDlg(nullptr); }

// Does nothing until a handler is installed. The design is refreshed only when the dialog ends
// with mrOk; a cancelled dialog leaves the tree as it was.
void TDisplay::PropertiesDlg(TDrawTarget* DrawTarget) {
    const TDisplayDialogHandler& handler = DisplayDialog();
    if (handler && handler(this, DrawTarget) == mrOk) DesignUpdate();
}

// ---- drag and drop ----

bool TDisplay::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (Source.empty()) return false;
    // A drop beside this display, or onto one that is no group, concerns the surrounding list. The
    // question climbs to the parent display as a drop into it, and at the top level goes to the
    // display list.
    if (!AsChild || !FIsGroup) {
        if (TDisplay* parent = ParentDisplay()) return parent->DragAccept(Source, true);
        auto* list = dynamic_cast<TDisplays*>(GetCollection());
        return list && list->DragAccept(Source);
    }
    // One suitable object is enough to accept the whole drag. A display cannot go into itself or
    // below itself, as that would close a cycle: dragging group G onto its member H is refused
    // because G is a parent of H.
    for (TObject* obj : Source) {
        if (dynamic_cast<TCustomFeature*>(obj) || dynamic_cast<TMapTable*>(obj)) return true;
        if (auto* display = dynamic_cast<TDisplay*>(obj); display && display != this && !display->IsParentOf(this))
            return true;
    }
    return false;
}

void TDisplay::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    const bool intoGroup = AsChild && FIsGroup;
    BeginUpdate();
    // The guard ends the update even when an Assign or SetCollection below throws.
    TScopeGuard endUpdate([this] { EndUpdate(); });
    for (TObject* obj : Source) {
        if (auto* display = dynamic_cast<TDisplay*>(obj)) {
            // A display from another view is copied and its source stays where it is; one of the
            // same view is moved.
            const bool sameView = display->View() == View();
            // DragAccept lets a mixed drag through if one object fits, so each display must be
            // tested again here against landing in itself or in its own members.
            const bool movable = display != this && !display->IsParentOf(this);
            if (intoGroup) {
                if (!sameView)
                    FChildDisplays->Add()->Assign(display);
                else if (movable)
                    display->SetCollection(FChildDisplays);
                continue;
            }
            // Not a drop into a group: the target is the list this display stands in, and the
            // dropped display is placed next to it.
            auto* list = dynamic_cast<TDisplays*>(GetCollection());
            if (!list) continue;
            if (!sameView) {
                TDisplay* copy = list->Add();
                copy->Assign(display);
                copy->SetIndex(GetIndex() + 1);
            } else if (movable) {
                // The list is changed before the index is set, because the index counts within the
                // list the display belongs to.
                if (display->GetCollection() != list) display->SetCollection(list);
                display->SetIndex(GetIndex());
            }
        } else if (auto* feature = dynamic_cast<TCustomFeature*>(obj); feature && intoGroup) {
            // A feature dropped into a group gets a new display that shows it; the feature itself
            // is not moved. Outside a group it is passed over.
            FChildDisplays->Add()->Assign(feature);
        }
    }
    endUpdate.Run();
}

bool TDisplays::DragAccept(const std::vector<TObject*>& Source) const {
    return std::any_of(Source.begin(), Source.end(), [](TObject* obj) { return dynamic_cast<TDisplay*>(obj); });
}

void TDisplays::DragDrop(const std::vector<TObject*>& Source) {
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    for (TDisplay* display : DisplaysAmong(Source)) {
        // Here the project decides, not the view as in TDisplay::DragDrop: a display from another
        // view of the same project is moved rather than copied.
        if (display->Project() != Project()) {
            Add()->Assign(display);
        } else if (!display->SafeIsParentOf(this)) {
            // Moving to the end of the same list is a move too.
            if (display->GetCollection() == this)
                display->SetIndex(Count() - 1);
            else
                display->SetCollection(this);
        }
    }
    endUpdate.Run();
}

void TDisplay::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    // DesignPopupItems also stores List as the selection, so this call must come before
    // DesignPopupClick can run a command on it.
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

void TDisplay::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

TTreeNode* TDisplay::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(SmallDesignPictureIndex());
    node->SetSelectedIndex(node->ImageIndex());
    // The text node is a placeholder that gives a collapsed display something to expand. LoadNodes
    // recognizes it by its missing data and replaces it with the real members.
    if (FChildDisplays->Count() > 0 && !Expanded()) Parent->Owner()->AddChild(node, "No displays");
    return node;
}

TListItem* TDisplay::MakeItem() {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(GetName(), this);
    item->SetImageIndex(LargeDesignPictureIndex());
    return item;
}

void TDisplay::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        // A first child with data is a real member, so the nodes are already loaded and a second
        // load would double them. A child without data is the placeholder of MakeNode.
        if (first->Data()) return;
        first->Delete();
    }
    for (int i = 0; i < FChildDisplays->Count(); ++i) FChildDisplays->GetItem(i)->DesignNode();
}

void TDisplay::LoadItems() {
    TDesignUpdate bracket;
    for (int i = 0; i < FChildDisplays->Count(); ++i) FChildDisplays->GetItem(i)->DesignItem();
}

void TDisplay::UpdateNode(TTreeNode* Node) {
    TProjectObject::UpdateNode(Node);
    if (!Node) return;
    Node->SetImageIndex(SmallDesignPictureIndex());
    Node->SetSelectedIndex(Node->ImageIndex());
}

void TDisplay::UpdateItem(TListItem* Item) {
    TProjectObject::UpdateItem(Item);
    if (Item) Item->SetImageIndex(LargeDesignPictureIndex());
}

}  // namespace tarvik
