/*
 * Holds reports as a tree: a TReport owns a TReports list of its children, and a list can belong
 * to the project, a report or a map table. A link stores only the id of a report, looked up in the
 * project's main list when it is executed or resolved. The two DropReports methods turn a drag
 * into a move, a link or a copy, depending on the project and table each report comes from.
 * Callers ask CanDropReports before TReport::DropReports, which leaves the check for cycles to it.
 */
#include "project/Reports.h"

#include "features/MapTable.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/PropertyCopy.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TReport, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("IsGroup", &TReport::IsGroup, &TReport::SetIsGroup);
    c.Property("IsLink", &TReport::IsLink, &TReport::SetIsLink);
    c.Property("ChildReports", &TReport::ChildReports, &TReport::SetChildReports);
    c.Property("LinkedReportId", &TReport::LinkedReportId, &TReport::SetLinkedReportId);
    c.DefineProperties(&TReport::DefineProperties);
}
TARVIK_REGISTER_CLASS(TReports, TProjectObjects) {}

// ---- TReport --------------------------------------------------------------------------------

TReport::~TReport() {
    if (FChildReports) FChildReports->Free();
}

void TReport::InitDefaults() {
    TProjectObject::InitDefaults();
    // Has to exist before the report joins the design tree, as MakeNode reads its count.
    FChildReports = TReports::CreateChild(this);
    DesignAdd();
}

TMapObjects* TReport::ChildObjects() const { return FChildReports; }

void TReport::ReleaseReferences() { FChildReports->Clear(); }

void TReport::Assign(TObject* Source) {
    auto* source = dynamic_cast<TReport*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    // A copied link names no report: ids differ between projects.
    AssignPublishedProperties(*this, *Source, {"Id", "LinkedReportId"});
    // Not a published property, so the copy above leaves it out.
    FLoaded = source->FLoaded;
}

void TReport::SetChildReports(TReports* Value) {
    // Copies the contents and leaves Value with its owner; through this setter, assigning a report
    // copies its subtree too.
    if (Value && Value != FChildReports) FChildReports->Assign(Value);
}

void TReport::SetIsGroup(bool Value) {
    if (FIsGroup == Value) return;
    FIsGroup = Value;
    Changed(ClassInfo());
}

void TReport::SetIsLink(bool Value) {
    if (FIsLink == Value) return;
    FIsLink = Value;
    Changed(ClassInfo());
}

void TReport::SetLinkedReportId(int32_t Value) {
    if (FLinkedReportId == Value) return;
    FLinkedReportId = Value;
    Changed(ClassInfo());
}

// Keys matter only to links, which pass them on to their target; a link whose id is not found does
// nothing.
void TReport::Execute(const std::string& Keys) {
    if (FIsLink) {
        TReport* target = Project() ? Project()->Reports()->GetById(FLinkedReportId) : nullptr;
        // A link to itself would never end.
        if (target && target != this) target->Execute(Keys);
        return;
    }
    if (FIsGroup || !FLoaded || !Project()) return;
    TMapTables* tables = Project()->MasterTables();
    for (int i = 0; i < tables->Count(); ++i) tables->GetItem(i)->Close();
}

void TReport::Clear() {
    if (!FIsGroup && !FIsLink) FLoaded = false;
}

// Climbs through nested reports and their lists until it meets a table. Any other kind of parent
// ends the search, so a report in the project's own list gives null.
TMapTable* TReport::GetParentTable() const {
    for (TObject* up = Parent(); up; up = MapParentOf(up)) {
        if (auto* table = dynamic_cast<TMapTable*>(up)) return table;
        if (!dynamic_cast<TReport*>(up) && !dynamic_cast<TReports*>(up)) return nullptr;
    }
    return nullptr;
}

// Follows a single link and falls back to the report itself, so the result is never null but may
// still be a link.
TReport* TReport::Resolved() {
    if (!FIsLink || !Project()) return this;
    TReport* target = Project()->Reports()->GetById(FLinkedReportId);
    return target ? target : this;
}

// Refuses a drop that would put a report inside itself. A drop beside this report is judged as a
// drop into its parent: with A holding B and B holding C, dropping A beside C asks B, finds that A
// is its ancestor and fails. In a list without a parent report a drop beside is accepted.
bool TReport::CanDropReports(const std::vector<TReport*>& Dragged, bool AsChildren) const {
    if (!AsChildren) {
        auto* parent = dynamic_cast<TReport*>(MapParentOf(GetCollection()));
        return parent ? parent->CanDropReports(Dragged, true) : true;
    }
    for (const TReport* report : Dragged)
        if (report == this || report->IsParentOf(this)) return false;
    return true;
}

void TReport::DropReports(const std::vector<TReport*>& Dragged, bool AsChildren) {
    if (FIsGroup && AsChildren) {
        FChildReports->DropReports(Dragged);
        return;
    }
    auto* list = dynamic_cast<TReports*>(GetCollection());
    if (!list) return;
    TMapTable* table = GetParentTable();
    list->BeginUpdate();
    TScopeGuard endUpdate([list] { list->EndUpdate(); });
    for (TReport* report : Dragged) {
        if (report == this) continue;
        if (report->Project() != Project()) {
            TReport* copy = list->Add();
            copy->Assign(report);
            copy->SetIndex(GetIndex());
        } else if (table && !report->GetParentTable()) {
            // Within one project the id stays valid, so the table refers to the project's report
            // instead of copying it.
            TReport* link = list->Add();
            link->SetName(report->GetName());
            link->SetIsLink(true);
            link->SetLinkedReportId(report->GetId());
        } else if (report->GetParentTable() != table) {
            // Copies the target, not the link: Assign leaves out LinkedReportId, so a copied link
            // would point nowhere.
            list->Add()->Assign(report->Resolved());
        } else {
            // Read anew for each report, so the dragged order holds: X and Y from another list
            // dropped on A at 0 take 0 and then 1, giving X, Y, A.
            const int index = GetIndex();
            report->SetCollection(list);
            report->SetIndex(index);
        }
    }
}

void TReport::DefineProperties(TFiler& Filer) {
    TMapObject::DefineProperties(Filer);
    // The report layout this system does not have: written empty so that the file keeps its
    // form, and ignored when read.
    Filer.DefineBinaryProperty(
        "ReportData", [](TStream&) {}, [](TStream&) {}, !FIsGroup && !FIsLink);
}

// ---- TReports -------------------------------------------------------------------------------

TReports* TReports::CreateMain(TProject* Project) { return Construct<TReports>(Project, ItemClassOf<TReport>()); }

TReports* TReports::CreateChild(TMapObject* Parent) { return Construct<TReports>(Parent, ItemClassOf<TReport>()); }

// Searches depth first, a report before its children, and only below this list. Links search from
// the project's main list, so reports kept by a table are not found.
TReport* TReports::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TReport* report = GetItem(i);
        if (report->GetId() == Id) return report;
        if (TReport* child = report->ChildReports()->GetById(Id)) return child;
    }
    return nullptr;
}

TReport* TReports::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TReport* report = GetItem(i);
        if (SameText(report->GetName(), Name)) return report;
        if (TReport* child = report->ChildReports()->GetByName(Name)) return child;
    }
    return nullptr;
}

void TReports::Sort() {
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Insertion sort through SetIndex keeps each report object in place in memory.
    for (int i = 1; i < Count(); ++i) {
        // Everything before i is already in order. For C, A, B, first A moves to 0, then B to 1.
        // Equal names keep their order, and child lists are not sorted.
        TReport* report = GetItem(i);
        int j = i;
        while (j > 0 && CompareNumericText(GetItem(j - 1)->GetName(), report->GetName(), true) > 0) --j;
        if (j != i) report->SetIndex(j);
    }
}

void TReports::DropReports(const std::vector<TReport*>& Dragged) {
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    for (TReport* report : Dragged) {
        if (report->Project() != Project()) {
            Add()->Assign(report);
        } else if (report->GetParentTable()) {
            Add()->Assign(report->Resolved());
        } else if (report->GetCollection() != this && !report->IsParentOf(this)) {
            // Reports already in this list stay where they are, and one that contains this list is
            // skipped, since moving it would close a loop.
            report->SetCollection(this);
        }
    }
}

}  // namespace tarvik
