// The reports of a project: the project's own list and, below each linked table, that table's
// list. A report is a plain report, a group holding further reports, or a link standing for
// another report of the same project. The system has no report layout engine: a report carries
// its name, kind and place in the tree, and executing one only closes the master tables.
//
// Stream form: Id, Name, IsGroup, IsLink, ChildReports, LinkedReportId, then, for a plain
// report only, the binary value "ReportData" (written empty; what is read is ignored).
#pragma once

#include "project/ProjectObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TMapTable;
class TReports;

class TReport : public TProjectObject {
    TARVIK_CLASS(TReport)
public:
    using TProjectObject::TProjectObject;
    ~TReport() override;
    void InitDefaults() override;
    // From another report: name, IsGroup, IsLink and the child reports; the copy is loaded
    // when the source is. LinkedReportId is not copied.
    void Assign(TObject* Source) override;
    TMapObjects* ChildObjects() const override;
    void ReleaseReferences() override;

    TReports* ChildReports() const { return FChildReports; }
    // Copies Value's reports into the report's own list.
    void SetChildReports(TReports* Value);
    bool IsGroup() const { return FIsGroup; }
    void SetIsGroup(bool Value);
    bool IsLink() const { return FIsLink; }
    void SetIsLink(bool Value);
    // The Id of the report a link stands for.
    int32_t LinkedReportId() const { return FLinkedReportId; }
    void SetLinkedReportId(int32_t Value);
    // Never set from the project file; only Assign brings it.
    bool Loaded() const { return FLoaded; }

    // A link executes the report it stands for (nothing when that is gone); a loaded plain
    // report closes the project's master tables; groups and unloaded reports do nothing.
    void Execute(const std::string& Keys);
    // A loaded plain report becomes unloaded.
    void Clear();
    void Design() {}
    // The linked table the report lies under; null for the project's own reports.
    TMapTable* GetParentTable() const;
    // The report a link stands for (found anywhere in the project's report tree), else itself.
    TReport* Resolved();

    // Dragging reports onto this report. Not AsChildren: the parent decides as for a drop of
    // children. AsChildren: refused when this report is one of the dragged or lies inside one.
    bool CanDropReports(const std::vector<TReport*>& Dragged, bool AsChildren) const;
    // A group dropped on as children takes them; otherwise they go beside this report: a link
    // when this lies under a linked table and the dragged report does not, a copy (of what a
    // link stands for) when they lie under different tables, else the report itself moves to
    // this report's index. Reports of another project come as copies.
    void DropReports(const std::vector<TReport*>& Dragged, bool AsChildren);

    // ---- design tree (ReportDesign.cpp) ----
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DesignDblClick(const std::vector<TObject*>& List) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;

    void DefineProperties(TFiler& Filer);

private:
    TReports* FChildReports = nullptr;
    bool FIsGroup = false;
    bool FIsLink = false;
    int32_t FLinkedReportId = 0;
    bool FLoaded = false;
};

class TReports : public TProjectObjects {
    TARVIK_CLASS(TReports)
public:
    using TProjectObjects::TProjectObjects;
    // The project's own list.
    static TReports* CreateMain(TProject* Project);
    // The children of a report, or the reports of a linked table.
    static TReports* CreateChild(TMapObject* Parent);

    TReport* GetItem(int Index) const { return static_cast<TReport*>(TProjectObjects::GetItem(Index)); }
    TReport* Add() { return static_cast<TReport*>(TProjectObjects::Add()); }
    // Depth first through every descendant, in order; null when absent.
    TReport* GetById(int32_t Id) const;
    // The same, names compared ignoring case.
    TReport* GetByName(const std::string& Name) const;
    // Orders the reports by name: whole numbers by value and before texts, texts ignoring case.
    // One change is reported for the whole list.
    void Sort();
    // Reports dropped onto the list as its children: reports of another project and reports
    // lying under a linked table come as copies (of what a link stands for), others move here.
    void DropReports(const std::vector<TReport*>& Dragged);

    // ---- design tree (ReportDesign.cpp) ----
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
};

}  // namespace tarvik
