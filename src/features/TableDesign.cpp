// Linked tables in the design window: their popup commands and drag and drop. A dropped table
// is copied when it comes from another project or another feature class, and moved otherwise;
// a table is never moved below itself.
#include "core/DesignTree.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"

#include <utility>

namespace tarvik {

namespace {

std::vector<TMapTable*> MapTablesOf(const std::vector<TObject*>& Source) {
    std::vector<TMapTable*> tables;
    for (TObject* obj : Source)
        if (auto* table = dynamic_cast<TMapTable*>(obj)) tables.push_back(table);
    return tables;
}

// A new table of Target assigned from Table, placed at Index (the end when out of range). A
// table copied into its own subtree is copied from a snapshot taken first: copying straight
// from it would copy the new copy again without end.
void CopyMapTable(TMapTable* Table, TMapTables* Target, int Index) {
    TMapTable* owner = Target->GetParentTable();
    TMapTable* snapshot = owner && owner->IsSelfOrBelow(Table) ? Table->Clone() : nullptr;
    TMapTable* copy = Target->Add();
    copy->Assign(snapshot ? snapshot : Table);
    if (snapshot) snapshot->Free();
    if (Index >= 0 && Index < Target->Count()) copy->SetIndex(Index);
}

void MoveMapTable(TMapTable* Table, TMapTables* Target, int Index) {
    Table->SetCollection(Target);
    if (Index >= 0 && Index < Target->Count()) Table->SetIndex(Index);
}

// Copied when it belongs to another project or another feature class.
bool TableCopiedInto(const TMapTable* Table, TProject* Project, const TGeoFeature* Feature) {
    return Table->Project() != Project || Table->GetParentFeature() != Feature;
}

}  // namespace

bool TMapTable::IsSelfOrBelow(const TMapTable* Table) const {
    for (const TMapTable* t = this; t; t = t->GetParentTable())
        if (t == Table) return true;
    return false;
}

std::vector<std::string> TMapTable::DesignPopupItems(const std::vector<TObject*>& List) {
    if (GetCollection()) static_cast<TMapObjects*>(GetCollection())->SelectedObjects() = List;
    std::vector<std::string> items;
    if (List.size() == 1) items.push_back("Properties");
    if (List.size() <= 1) items.push_back("New/Detail table");
    if (List.size() == 1) {
        items.push_back("-");
        items.push_back("Rename");
    }
    items.push_back("Delete");
    items.push_back("Duplicate");
    if (List.size() == 1) {
        items.push_back("Content/Empty");
        items.push_back("Content/Delete orphaned rows");
    }
    return items;
}

void TMapTable::DesignPopupCommand(const std::string& Item) {
    std::vector<TObject*> selected;
    if (GetCollection()) selected = static_cast<TMapObjects*>(GetCollection())->SelectedObjects();
    std::vector<TMapTable*> tables = MapTablesOf(selected);
    if (tables.empty()) tables.push_back(this);
    if (Item == "New/Detail table") {
        // The detail tables' own "New", as a feature class's "Detail table" runs it.
        FDetailTables->DesignPopupCommand("New");
    } else if (Item == "Content/Empty") {
        const std::string question =
            tables.size() == 1 ? Format("Empty table %s?", tables[0]->GetName()) : std::string("Empty selected tables?");
        if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return;
        for (TMapTable* table : tables) table->Empty();
    } else if (Item == "Content/Delete orphaned rows") {
        DeleteOrphanedDlg();
    } else if (Item == "Delete") {
        if (tables.size() > 1 && MessageDlg("Delete selected tables?", mtConfirmation, mbYesNo) != mrYes) return;
        if (GetCollection()) static_cast<TMapObjects*>(GetCollection())->SelectedObjects().clear();
        for (TMapTable* table : tables) table->Free();
    } else if (Item == "Duplicate") {
        auto* list = dynamic_cast<TMapTables*>(GetCollection());
        if (!list) return;
        for (TMapTable* table : tables) CopyMapTable(table, list, -1);
    }
    else if (Item == "Properties") {
        DesignDblClick();
    }
    // "Rename" never comes here: DesignPopupKeyOf starts the tree's editor for it.
}

namespace {

TMapTableDialogHandler& InstalledMapTableDialog() {
    static TMapTableDialogHandler handler;
    return handler;
}

}  // namespace

void SetMapTableDialogHandler(TMapTableDialogHandler Handler) {
    NoteInstalled(__func__);
    InstalledMapTableDialog() = std::move(Handler);
}

bool TMapTable::DesignDblClick() {
    const TMapTableDialogHandler& handler = InstalledMapTableDialog();
    if (!handler) return false;
    if (TProject* project = Project()) project->TablesChanging();
    const bool ok = handler(*this);
    DesignUpdate();
    return ok;
}

bool TMapTable::DragAccept(const std::vector<TObject*>& /*Source*/, bool /*AsChild*/) const { return true; }

void TMapTable::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    auto* list = dynamic_cast<TMapTables*>(GetCollection());
    TMapTables* target = AsChild ? FDetailTables : list;
    if (!target) return;
    const TGeoFeature* feature = GetParentFeature();
    if (AsChild) DropReportsOnTable(Source);
    for (TMapTable* table : MapTablesOf(Source)) {
        if (TableCopiedInto(table, Project(), feature)) {
            CopyMapTable(table, target, AsChild ? -1 : GetIndex() + 1);
        } else if (!IsSelfOrBelow(table)) {
            MoveMapTable(table, target, AsChild ? -1 : GetIndex());
        }
    }
}

std::vector<std::string> TMapTables::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    return {"New"};
}

void TMapTables::DesignPopupCommand(const std::string& Item) {
    if (Item != "New") return;
    // Tables of a feature class or of another table are its detail tables.
    ExpandDesignNode(*this);
    const bool detail = GetParentTable() || GetParentFeature();
    if (TMapTable* table = New(std::string())) EditNewDesignName(*table, detail ? "New detail table" : "New table");
}

bool TMapTables::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    return AsChild && !MapTablesOf(Source).empty();
}

void TMapTables::DragDrop(const std::vector<TObject*>& Source) {
    TMapTable* owner = GetParentTable();
    const TGeoFeature* feature = owner ? owner->GetParentFeature() : GetParentFeature();
    for (TMapTable* table : MapTablesOf(Source)) {
        if (TableCopiedInto(table, Project(), feature) || (owner && owner->IsSelfOrBelow(table))) CopyMapTable(table, this, -1);
        else MoveMapTable(table, this, -1);
    }
}

void TMapTable::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
}

void TMapTable::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

namespace {

constexpr int TableGroupImage = 2;
constexpr int TableImage = 3;
constexpr int TableGroupItemImage = 4;

}  // namespace

TTreeNode* TMapTable::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    const int image = FIsGroup ? TableGroupImage : TableImage;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(image);
    node->SetSelectedIndex(image);
    if (FDetailTables->Count() > 0 || ChildObjects2()->Count() > 0) Parent->Owner()->AddChild(node, "No detail tables");
    return node;
}

TListItem* TMapTable::MakeItem() { return MakeNamedItem(FIsGroup ? TableGroupItemImage : TableImage); }

void TMapTable::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        if (first->Data()) return;
        first->Delete();
    }
    // The reports are known here only as a collection of map objects.
    TMapObjects* reports = ChildObjects2();
    for (int i = 0; i < FDetailTables->Count(); ++i) FDetailTables->GetItem(i)->DesignNode();
    for (int i = 0; i < reports->Count(); ++i) reports->GetItem(i)->DesignNode();
}

// The table and SQL views of a table's rows belong to the window layer; the list shows what
// lies below the table.
void TMapTable::LoadItems() {
    TDesignUpdate bracket;
    TMapObjects* reports = ChildObjects2();
    for (int i = 0; i < FDetailTables->Count(); ++i) FDetailTables->GetItem(i)->DesignItem();
    for (int i = 0; i < reports->Count(); ++i) reports->GetItem(i)->DesignItem();
}

void TMapTables::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
}

void TMapTables::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

}  // namespace tarvik
