// Shapes, shape groups and hatches in the design tree. The built-in libraries show under every
// project's "Shapes" and "Hatches" nodes before the project's own entries; only a project's own
// entries can be edited, renamed or deleted there, and a built-in shape or hatch reaches a
// project by duplication or by a drop.
#include "core/DesignTree.h"
#include "core/ProgressTimer.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/VectorShape.h"

#include <vector>

namespace tarvik {

namespace {

enum TShapeDesignCommand {
    sdEdit = 1,
    sdDuplicate,
    sdDelete,
    sdImportText,
    sdImportFeatures,
    sdCreateGroup,
    sdCreateSubGroup,
    sdDeleteGroup,
    sdView,
    sdRename,
    sdCreateHatch,
    sdImportPAT,
};

constexpr int ShapeGroupImage = 54;

// Makes the picture on first use, or redraws it in place.
template <class T>
int32_t ShapeDesignPicture(T& Object, int32_t& Index, bool Large, bool Redraw) {
    if ((Index < 0 || Redraw) && DesignPictureListInstalled()) {
        const int32_t made = StoreDesignPicture(*Object.MakeDesignPicture(Large), Large, Index);
        if (made >= 0) Index = made;
    }
    return Index;
}

bool ShapeDesignAllShapes(const std::vector<TObject*>& Source) {
    if (Source.empty()) return false;
    for (TObject* obj : Source)
        if (!dynamic_cast<TShape*>(obj)) return false;
    return true;
}

// The project of the first node, from the selected one upwards, that shows a project object
// or collection: where a duplicate of a built-in shape belongs.
TProject* ShapeDesignSelectedProject() {
    TTreeView* tree = DesignTreeView();
    for (TTreeNode* node = tree ? tree->Selected() : nullptr; node; node = node->Parent()) {
        if (auto* o = dynamic_cast<TProjectObject*>(node->Data()); o && o->Project()) return o->Project();
        if (auto* c = dynamic_cast<TProjectObjects*>(node->Data()); c && c->Project()) return c->Project();
    }
    return nullptr;
}

// Lists Shapes (those the filter takes) in the design list, the built-in ones first; Escape
// stops the listing; the list ends sorted by name.
template <class TFilter>
void ShapeDesignListShapes(TShapes* Own, const TFilter& Takes) {
    const TDesignListFill fill;
    TListView* view = fill.View();
    if (!view) return;
    if (DefShapes().Count() == 0) LoadDefaultShapes(DefShapes());
    std::vector<TShapes*> lists{&DefShapes()};
    if (Own && Own != &DefShapes()) lists.push_back(Own);
    int total = 0;
    for (TShapes* list : lists) total += list->Count();
    view->BeginUpdate();
    TScopeGuard close([view] { view->EndUpdate(); });
    TProgressTask task(total, "Loading items...");
    for (TShapes* list : lists)
        for (int i = 0; i < list->Count(); ++i) {
            if (ProgressTimer().Escape() || fill.Superseded()) break;
            TShape* shape = list->GetItem(i);
            if (Takes(shape)) shape->DesignItem();
            ProgressTimer().Step(1);
        }
    if (!fill.Superseded()) SortItemsByCaption(*view);
}

// Nodes of Groups under Parent. A group already shown under another project's node (the
// built-in groups are shared) gets one more node that it does not keep.
void ShapeDesignGroupNodes(TShapeGroups* Groups, TTreeNode* Parent) {
    if (!Groups) return;
    for (int i = 0; i < Groups->Count(); ++i) {
        TShapeGroup* group = Groups->GetItem(i);
        TTreeNode* node = group->DesignNodeField();
        if (!node)
            group->SetDesignNode(group->MakeNode(Parent));
        else if (node->Parent() != Parent)
            group->MakeNode(Parent);
    }
}

}  // namespace

// ---- TShape ----

int32_t TShape::SmallDesignPictureIndex() { return ShapeDesignPicture(*this, FSmallDesignPictureIndex, false, false); }

int32_t TShape::LargeDesignPictureIndex() { return ShapeDesignPicture(*this, FLargeDesignPictureIndex, true, false); }

void TShape::DoUpdate(const TClassInfo* ItemClass) {
    if (ItemClass) {
        if (FSmallDesignPictureIndex >= 0) ShapeDesignPicture(*this, FSmallDesignPictureIndex, false, true);
        if (FLargeDesignPictureIndex >= 0) ShapeDesignPicture(*this, FLargeDesignPictureIndex, true, true);
    }
    TProjectObject::DoUpdate(ItemClass);
}

TTreeNode* TShape::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(SmallDesignPictureIndex());
    node->SetSelectedIndex(node->ImageIndex());
    return node;
}

TListItem* TShape::MakeItem() {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(GetName(), this);
    item->SetImageIndex(LargeDesignPictureIndex());
    return item;
}

void TShape::UpdateNode(TTreeNode* Node) {
    TProjectObject::UpdateNode(Node);
    if (!Node) return;
    Node->SetImageIndex(ShapeDesignPicture(*this, FSmallDesignPictureIndex, false, true));
    Node->SetSelectedIndex(Node->ImageIndex());
}

void TShape::UpdateItem(TListItem* Item) {
    TProjectObject::UpdateItem(Item);
    if (Item) Item->SetImageIndex(ShapeDesignPicture(*this, FLargeDesignPictureIndex, true, true));
}

void TShape::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    const bool own = Project() != nullptr;
    Popup.Add(sdEdit, "Edit", own);
    Popup.Add(sdDuplicate, "Duplicate");
    Popup.Add(sdDelete, "Delete", own);
}

void TShape::DesignPopupClick(int Command) {
    switch (Command) {
        case sdEdit: PropertiesDlg(); break;
        case sdDuplicate:
            if (TProject* project = ShapeDesignSelectedProject(); project && project->Shapes()) {
                TShape* copy = project->Shapes()->DuplicateShape(this);
                // The copy joins the list when the list shows shapes, so it can be renamed there.
                TTreeView* tree = DesignTreeView();
                TObject* shown = tree && tree->Selected() ? tree->Selected()->Data() : nullptr;
                if (dynamic_cast<TShapes*>(shown) || dynamic_cast<TShapeGroup*>(shown)) copy->DesignItem();
                copy->DesignEditText();
            }
            break;
        case sdDelete: {
            if (!Project()) break;
            std::vector<TObject*> selected = SelectedObjects();
            if (selected.size() < 2) selected = {this};
            TShapes::DeleteShapes(selected);
            break;
        }
        default: break;
    }
}

// ---- TShapeGroup ----

TTreeNode* TShapeGroup::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(ShapeGroupImage);
    node->SetSelectedIndex(ShapeGroupImage);
    if (FChildGroups && FChildGroups->Count() > 0) Parent->Owner()->AddChild(node, "No groups");
    return node;
}

void TShapeGroup::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        if (first->Data()) return;
        first->Delete();
    }
    ShapeDesignGroupNodes(FChildGroups, Parent);
    SortNodesByText(Parent);
}

void TShapeGroup::LoadItems() {
    TShapes* root = Shapes();
    TShapes* own = root && !root->IsGlobal() ? root : nullptr;
    // A built-in group shown under a project lists that project's shapes filed in it too.
    if (!own)
        if (TProject* project = ShapeDesignSelectedProject()) own = project->Shapes();
    ShapeDesignListShapes(own, [this](TShape* Shape) { return Contains(Shape->GroupId()); });
}

void TShapeGroup::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    if (!Project()) return;
    Popup.Add(sdCreateSubGroup, "Create sub-group...");
    Popup.Add(sdDeleteGroup, "Delete group");
}

void TShapeGroup::DesignPopupClick(int Command) {
    switch (Command) {
        case sdCreateSubGroup: {
            if (TTreeNode* node = DesignNode()) node->Expand(false);
            DesignExpand();
            EditNewDesignName(*FChildGroups->Add(), "New group");
            break;
        }
        case sdDeleteGroup: DeleteGroupDlg(); break;
        default: break;
    }
}

bool TShapeGroup::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    return ShapeDesignAllShapes(Source);
}

// ---- TShapes ----

void TShapes::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        if (first->Data()) return;
        first->Delete();
    }
    // Listing does not load the library: the built-in groups show once it is loaded. The
    // library is shared by every project's node, and this node goes when its project closes:
    // the library keeps no node of its own past this call.
    DefShapes().SetDesignNode(Parent);
    ShapeDesignGroupNodes(DefShapes().Groups(), Parent);
    DefShapes().SetDesignNode(nullptr);
    if (this != &DefShapes()) ShapeDesignGroupNodes(FGroups, Parent);
}

void TShapes::LoadItems() {
    ShapeDesignListShapes(this, [](TShape*) { return true; });
}

void TShapes::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    Popup.Add(sdImportText, "Import text file...");
    Popup.Add(sdImportFeatures, "Import features...");
    Popup.Add(sdCreateGroup, "Create group...");
}

void TShapes::DesignPopupClick(int Command) {
    switch (Command) {
        case sdImportText: ImportTextDlg(); break;
        case sdImportFeatures: ImportFeatureDlg(); break;
        case sdCreateGroup: {
            if (TTreeNode* node = DesignNodeField()) node->Expand(false);
            DesignExpand();
            EditNewDesignName(*FGroups->Add(), "New group");
            break;
        }
        default: break;
    }
}

bool TShapes::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    return ShapeDesignAllShapes(Source);
}

// ---- THatch ----

int32_t THatch::SmallDesignPictureIndex() { return ShapeDesignPicture(*this, FSmallDesignPictureIndex, false, false); }

int32_t THatch::LargeDesignPictureIndex() { return ShapeDesignPicture(*this, FLargeDesignPictureIndex, true, false); }

void THatch::DoUpdate(const TClassInfo* ItemClass) {
    if (ItemClass) {
        if (FSmallDesignPictureIndex >= 0) ShapeDesignPicture(*this, FSmallDesignPictureIndex, false, true);
        if (FLargeDesignPictureIndex >= 0) ShapeDesignPicture(*this, FLargeDesignPictureIndex, true, true);
    }
    TProjectObject::DoUpdate(ItemClass);
}

TListItem* THatch::MakeItem() {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(GetName(), this);
    item->SetImageIndex(LargeDesignPictureIndex());
    return item;
}

void THatch::UpdateItem(TListItem* Item) {
    TProjectObject::UpdateItem(Item);
    if (Item) Item->SetImageIndex(ShapeDesignPicture(*this, FLargeDesignPictureIndex, true, true));
}

void THatch::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    // Built-in hatches have negative ids: they can be looked at, not changed.
    const bool own = GetId() > 0;
    if (List.size() == 1) {
        Popup.Add(sdEdit, "Edit");
        Popup.Add(sdView, "View");
        Popup.Add(sdRename, "Rename", own);
        Popup.Add(sdDuplicate, "Duplicate", own);
    }
    Popup.Add(sdDelete, "Delete", own);
    if (Popup.Items().size() > 1) Popup.SetFirstDefault();
}

void THatch::DesignPopupClick(int Command) {
    switch (Command) {
        case sdEdit: PropertiesDlg(); break;
        case sdView: ViewDlg(); break;
        case sdRename: DesignEditText(); break;
        case sdDuplicate: Duplicate(); break;
        case sdDelete:
            if (GetId() <= 0) break;
            if (SelectedObjects().size() < 2)
                DeleteDlg();
            else
                DeleteHatchesDlg(SelectedObjects());
            break;
        default: break;
    }
}

bool THatch::DesignDblClick(const std::vector<TObject*>& List) { return List.size() <= 1 && PropertiesDlg(); }

// ---- THatches ----

void THatches::LoadItems() {
    const TDesignListFill fill;
    TListView* view = fill.View();
    if (!view) return;
    if (DefHatches().Count() == 0) LoadDefaultHatches(DefHatches());
    std::vector<THatches*> lists{&DefHatches()};
    if (this != &DefHatches()) lists.push_back(this);
    int total = 0;
    for (THatches* list : lists) total += list->Count();
    view->BeginUpdate();
    TScopeGuard close([view] { view->EndUpdate(); });
    TProgressTask task(total, "Loading items...");
    for (THatches* list : lists)
        for (int i = 0; i < list->Count(); ++i) {
            // Escape stops the long built-in listing; the project's own few always show.
            if (list == &DefHatches() && ProgressTimer().Escape()) break;
            if (fill.Superseded()) break;
            list->GetItem(i)->DesignItem();
            ProgressTimer().Step(1);
        }
    if (!fill.Superseded()) SortItemsByCaption(*view);
}

void THatches::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    Popup.Add(sdCreateHatch, "Create hatch");
    Popup.Add(sdImportPAT, "Import .PAT...");
}

void THatches::DesignPopupClick(int Command) {
    switch (Command) {
        case sdCreateHatch: {
            // Hatches show in the list only: the new one is named there.
            THatch* hatch = Add();
            hatch->SetName(GetUniqueName("New hatch", false));
            if (TTreeNode* node = DesignNodeField(); node && node->Selected()) hatch->DesignItem();
            hatch->DesignEditText();
            break;
        }
        case sdImportPAT: ImportPATDlg(); break;
        default: break;
    }
}

}  // namespace tarvik
