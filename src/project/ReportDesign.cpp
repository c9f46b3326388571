// Reports in the design tree: their nodes and items, the popups of a report and of a report
// list, and the drops that rearrange, copy or link reports.
#include "core/DesignTree.h"
#include "features/MapTable.h"
#include "project/Reports.h"

#include <vector>

namespace tarvik {

namespace {

enum TReportDesignCommand {
    rdDesign = 1,
    rdExecute,
    rdNewSubReport,
    rdDuplicate,
    rdRename,
    rdDelete,
    rdNew,
    rdNewGroup,
    rdSort,
};

constexpr int ReportImage = 62;
constexpr int ReportLinkImage = 63;
constexpr int ReportItemImage = 20;
constexpr int ReportLinkItemImage = 21;

// The dragged objects when every one is a report; empty otherwise.
std::vector<TReport*> DraggedReports(const std::vector<TObject*>& Source) {
    std::vector<TReport*> reports;
    for (TObject* obj : Source) {
        auto* report = dynamic_cast<TReport*>(obj);
        if (!report) return {};
        reports.push_back(report);
    }
    return reports;
}

// A new report of List shown and opened for renaming in the tree.
void ReportDesignNew(TReports* List, bool Group) {
    ExpandDesignNode(*List);
    TReport* report = List->Add();
    report->SetIsGroup(Group);
    EditNewDesignName(*report, Group ? "New group" : "New report");
}

}  // namespace

// ---- TReport ----

TTreeNode* TReport::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    const int image = FIsLink ? ReportLinkImage : ReportImage;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(image);
    node->SetSelectedIndex(image);
    if (FChildReports->Count() > 0 && !Expanded()) Parent->Owner()->AddChild(node, "No reports");
    return node;
}

TListItem* TReport::MakeItem() { return MakeNamedItem(FIsLink ? ReportLinkItemImage : ReportItemImage); }

void TReport::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        if (first->Data()) return;
        first->Delete();
    }
    for (int i = 0; i < FChildReports->Count(); ++i) FChildReports->GetItem(i)->DesignNode();
}

void TReport::LoadItems() { FChildReports->LoadItems(); }

void TReport::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    if (List.size() <= 1) {
        if (FIsGroup) {
            Popup.Add(rdNewSubReport, "New sub-report");
        } else {
            Popup.Add(rdDesign, "Design...");
            Popup.Add(rdExecute, "Execute");
        }
        Popup.AddSeparator();
        Popup.Add(rdDuplicate, "Duplicate");
        Popup.Add(rdRename, "Rename");
    } else {
        Popup.AddSeparator();
    }
    Popup.Add(rdDelete, "Delete");
    Popup.SetFirstDefault();
}

// There is no report layout here: "Design..." opens nothing and executing a plain report only
// closes the master tables. "Delete" stays without effect, as the report list offers no
// deletion of its own.
void TReport::DesignPopupClick(int Command) {
    switch (Command) {
        case rdDesign: Design(); break;
        case rdExecute: Execute(""); break;
        case rdNewSubReport:
            if (TTreeNode* node = DesignNode()) node->Expand(false);
            DesignExpand();
            ReportDesignNew(FChildReports, false);
            break;
        case rdDuplicate:
            if (auto* list = dynamic_cast<TReports*>(GetCollection())) list->Add()->Assign(this);
            break;
        case rdRename: DesignEditText(); break;
        default: break;
    }
}

bool TReport::DesignDblClick(const std::vector<TObject*>& List) {
    if (FIsGroup) return false;
    Design();
    return true;
}

bool TReport::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    const std::vector<TReport*> reports = DraggedReports(Source);
    return !reports.empty() && CanDropReports(reports, AsChild);
}

void TReport::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    const std::vector<TReport*> reports = DraggedReports(Source);
    if (reports.empty() || !CanDropReports(reports, AsChild)) return;
    DropReports(reports, AsChild);
}

// ---- TReports ----

void TReports::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    if (List.size() > 1) return;
    Popup.Add(rdNew, "New");
    Popup.Add(rdNewGroup, "New group");
    Popup.AddSeparator();
    Popup.Add(rdSort, "Sort");
    Popup.SetFirstDefault();
}

void TReports::DesignPopupClick(int Command) {
    switch (Command) {
        case rdNew:
        case rdNewGroup:
            DesignExpand();
            ReportDesignNew(this, Command == rdNewGroup);
            break;
        case rdSort: Sort(); break;
        default: break;
    }
}

bool TReports::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    return AsChild && !DraggedReports(Source).empty();
}

void TReports::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (!DragAccept(Source, AsChild)) return;
    DropReports(DraggedReports(Source));
}

// ---- reports dropped on a linked table (the table's drop calls it) ----

// Reports dropped on the table become its own: another table's as a copy of what it stands
// for, a project report as a link to it; the table's own stay where they are.
void TMapTable::DropReportsOnTable(const std::vector<TObject*>& Source) {
    for (TObject* obj : Source) {
        auto* report = dynamic_cast<TReport*>(obj);
        if (!report) continue;
        TMapTable* owner = report->GetParentTable();
        if (owner == this && report->Project() == Project()) continue;
        if (report->Project() != Project() || owner) {
            FReports->Add()->Assign(report->Project() == Project() ? report->Resolved() : report);
        } else {
            TReport* link = FReports->Add();
            link->SetName(report->GetName());
            link->SetIsLink(true);
            link->SetLinkedReportId(report->GetId());
        }
    }
}

}  // namespace tarvik
