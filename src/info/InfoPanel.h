// The information panel without its widgets: it follows the selection of a map through the
// result tree, chooses what the record view shows for the chosen node, holds the shown values
// and writes the user's edits back, and runs the commands that add, delete and open records.
// The panel widget (info/forms/InfoFrame.h) shows this state and forwards the user's actions.
//
// What must stay true:
// - bursts of selection changes collapse into one rebuild: a rebuild runs only once the
//   selection has been quiet for 100 ms on the injectable clock (platform/os/Clock.h);
// - the node the user last clicked is chosen again after a rebuild when the tree still has it;
// - an edit of many records is written in one transaction: one failing record rolls all of them
//   back and the message names it;
// - data in a shared database never makes the user run something: links open only addresses
//   and documents (a runnable file only after the user agreed, never through a shell), and the
//   script ids a class lists are read as integers and bound;
// - commands that change data check that the user may edit values (capEditAlpha).
#pragma once

#include "info/InfoTree.h"
#include "info/MultiValues.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TEntity;
class TLookupList;
class TMapModule;
class TMapTable;
class TPrinter;
class TSQLConnection;
class TTarvikClass;
class TTarvikSQLite;
class TPrintPage;
class TReport;
class TSelection;
class TTag;

// Whose records photographs and documents are added to.
enum class TContentOwner { coFeatures, coComponents, coActions };

// What the panel asks of the windows and runners other parts of the program provide. The
// program installs one; without one the panel says that the service is missing.
class IInfoPanelServices {
public:
    enum class TContentDelete { cdCancel, cdLinkOnly, cdDelete };

    virtual ~IInfoPanelServices() = default;
    // Runs a stored SQL script of the connection.
    virtual void RunScript(TSQLConnection& Connection, int64_t ScriptId) = 0;
    // Shows the rows of a statement in a non-modal result window.
    virtual void ShowSQLResult(TSQLConnection& Connection, const std::string& SQL, const std::string& Caption) = 0;
    // The viewers of a stored photograph and document.
    virtual void ShowPhotograph(TSQLConnection& Connection, int64_t PhotoId) = 0;
    virtual void OpenDocument(TSQLConnection& Connection, int64_t DocumentId) = 0;
    // Asks whether deleting a photograph removes its link only or the photograph itself.
    virtual TContentDelete AskDeletePhotograph(TSQLConnection& Connection, int64_t PhotoId) = 0;
    // Deletes a photograph with its links.
    virtual void DeletePhotograph(TSQLConnection& Connection, int64_t PhotoId) = 0;
    // Asks for pictures and stores them for the owners' records: the new PhotoIds, none when
    // the user cancelled.
    virtual std::vector<int64_t> AddPhotographs(TSQLConnection& Connection, TContentOwner Owner,
                                                const std::vector<int64_t>& Keys) = 0;
    // The document dialog: links the stored documents chosen there or imports its files; the
    // DocumentIds linked, none when the user cancelled.
    virtual std::vector<int64_t> AddDocuments(TSQLConnection& Connection, TContentOwner Owner,
                                              const std::vector<int64_t>& Keys) = 0;
    // Asks whether deleting a document removes its links to the records (ids joined by ",")
    // or the document itself.
    virtual TContentDelete AskDeleteDocument(TSQLConnection& Connection, int64_t DocumentId,
                                             const std::string& FeatureIds, const std::string& ComponentIds,
                                             const std::string& ActionIds) = 0;
    virtual void DeleteDocument(TSQLConnection& Connection, int64_t DocumentId) = 0;
    virtual void UnlinkDocument(TSQLConnection& Connection, const std::string& FeatureIds, int64_t DocumentId) = 0;
    // The add-column dialog for a table of the connection; true when a column was added.
    virtual bool AddAttribute(TSQLConnection& Connection, const std::string& Table) = 0;
    // Asks where to print (the print dialog, or the name of a PDF file) and runs the job on
    // that printer; false when the user cancelled.
    virtual bool Print(const std::string& Title, const std::function<void(TPrinter&)>& Job) = 0;
    // Calls the entry of a plug-in table's module with the window it is to make its own window
    // in (Parent), and the automation objects of Map, Table and the table's project. What is
    // returned keeps those objects alive while the plug-in's window is shown. Without automation
    // the entry gets no objects.
    virtual std::shared_ptr<void> ActivatePluginTable(TMapModule& Module, TMapTable& Table, TDrawTarget* Map,
                                                      uintptr_t Parent);
};
IInfoPanelServices* InfoPanelServices();
// Installs services (not owned); nullptr removes them.
void SetInfoPanelServices(IInfoPanelServices* Services);

// A single-shot timer that a new start restarts, read against Clock().
class TRestartTimer {
public:
    explicit TRestartTimer(uint32_t IntervalMs) : FInterval(IntervalMs) {}
    void Restart();
    void Stop() { FEnabled = false; }
    bool Enabled() const { return FEnabled; }
    // True once the interval has passed since the last start; stops the timer then.
    bool Fire();
    // Milliseconds until it fires (0 when due or stopped).
    uint32_t Remaining() const;

private:
    uint32_t FInterval;
    uint32_t FStart = 0;
    bool FEnabled = false;
};

enum class TInfoLayout { ilPortrait, ilLandscape };

// What the record view shows.
enum class TRecordView { rvNone, rvTable, rvClass };

// The control a value is shown in.
enum class TValueControl { vcEdit, vcMemo, vcCombo, vcCheck, vcSpin, vcLabelOnly };

// One labelled value of the record view: the values of the shown records and the user's edit.
struct TRecordField {
    std::string Label;
    std::string Column;      // the column's name (DataField)
    std::string Heading;     // not empty: the class heading drawn above the field
    int32_t Tag = 0;         // class view: index into ClassFields; table view: column index
    TValueControl Control = TValueControl::vcEdit;
    bool ReadOnly = false;
    bool Link = false;       // the label opens the value
    bool Calendar = false;
    bool IsDate = false;
    int32_t SpinMin = 0, SpinMax = 0;
    TMultiValues Values;
    TMultiCheckValues Check;
    TComboChoices Choices;
    // A lookup column's list: Choices shows its texts and holds the values they store.
    TLookupList* Lookup = nullptr;
    bool IntegerLookup = false;  // the entries store integers
};

// The item of a lookup drop-down that asks for a new entry of the list.
extern const char* const AddLookupEntryText;

// The navigation bar below the record view.
struct TNavigation {
    bool Visible = false;
    bool First = false, Prior = false, Next = false, Last = false;
    std::string Label;
};

// A member table of the shown table group: its depth below the group and whether it is a group
// of its own (whose members follow it).
struct TGroupMember {
    TMapTable* Table = nullptr;
    int32_t Depth = 0;
    bool Group = false;
};

// An item of the scripts menu.
struct TScriptItem {
    std::string Title;
    int64_t ScriptId = 0;
};

// The text a record chooser shows for all records.
extern const char* const AllRecordsText;

// True for a text a click on its label should open: an address, a path or a document name.
bool LooksLikeLink(const std::string& Text);
// What a click on a link label opens: the text between "#http://" (or "#https://", "#file://")
// and the next "#", else every line; "file://" removed, "./" and "../" made absolute against
// BasePath.
std::vector<std::string> LinkTargets(const std::string& Text, const std::string& BasePath);
// The script ids of a class's application data "[1,2,3]"; none unless every item is an integer.
std::optional<std::vector<int64_t>> ParseScriptIds(const std::string& AppData);

class TInfoPanel {
public:
    TInfoPanel();
    ~TInfoPanel();
    TInfoPanel(const TInfoPanel&) = delete;
    TInfoPanel& operator=(const TInfoPanel&) = delete;

    TInfoTree Tree;

    // ---- the host ----
    TDrawTarget* Map() const { return FMap; }
    // A different map is stored and Update runs.
    void SetMap(TDrawTarget* Map);
    // Empties the panel and asks for a rebuild in 100 ms.
    void Update();
    // Drops a pending rebuild.
    void CancelUpdate();
    // Empties the tree and the record view.
    void Clear();
    // Rebuilds the tree from the map's selection now.
    void DoUpdate();
    // Runs the rebuild and the showing of the chosen node when their time has come; true when
    // something ran. The widget calls it from its timer.
    bool Tick();
    // Milliseconds until Tick has work, or none when nothing waits.
    std::optional<uint32_t> NextTick() const;
    // Runs the step that waits next, whatever the clock says: for a host whose own timer waited
    // the NextTick milliseconds.
    void RunNext();
    // The host's page is shown; a hidden panel does not rebuild.
    bool HostVisible = true;
    int32_t RebuildCount() const { return FRebuildCount; }
    // After each rebuild of the tree and each new record view.
    std::function<void()> OnTreeChanged, OnViewChanged;

    // ---- tree ----
    // The tree's selection changed (not while it is rebuilt).
    void SelectItem(TInfoTreeItem* Item);
    // A mouse press on an item: it is remembered to be chosen again after rebuilds.
    void MouseDown(TInfoTreeItem* Item);
    void ShowSelectedNode();
    void SetCurMapTable(TMapTable* Table);
    void SetTarvikClass(TTarvikClass* Class);
    TBaseNode* CurNode() const { return FCurNode; }
    TMapTable* CurMapTable() const { return FCurMapTable; }
    // A table a plug-in draws is current: the host shows the plug-in's window in place of the
    // record view. Plugin is the project's module of that name (nullptr: none, the area stays
    // empty); PluginActivation counts the tables shown, so a host knows to open a new window.
    bool ShowsPluginTable() const;
    TMapModule* Plugin() const { return FPlugin; }
    int32_t PluginActivation() const { return FPluginActivation; }
    // A plug-in asks for its table (its module's Activate): the first table node of the tree
    // drawn by that module becomes current and visible.
    void PluginActivate(TObject* Sender);
    TTarvikClass* CurTarvikClass() const { return FCurTarvikClass; }
    // A table group lists its member tables in place of a record view.
    bool ShowsTableGroup() const;
    std::vector<TGroupMember> GroupMembers() const;
    // A click on a member: the first node of that table below the current node becomes current.
    void ChooseGroupMember(TMapTable* Table);
    TRecordView View() const { return FView; }

    // ---- the record chooser and navigation ----
    const std::vector<std::string>& ChooserItems() const { return FChooserItems; }
    int32_t ChooserIndex() const { return FChooserIndex; }
    std::string ChooserText() const;
    std::string ChooserLabel() const;
    bool AllRecords() const { return ChooserText() == AllRecordsText; }
    void FillEntityCombo();
    // The user chose an item of the chooser.
    void ChooseRecord(int32_t Index);
    // "Copy id": the chosen record's id to the clipboard.
    void CopyId();
    // The map tag made for the chosen record while several features are selected, or null.
    TTag* TempTag() const { return FTempTag; }
    TNavigation Navigation();
    void First();
    void Prior();
    void Next();
    void Last();

    // ---- the record view ----
    std::vector<TRecordField>& Fields() { return FFields; }
    void ShowClassRecord();
    void ShowTableRecord();
    // The user changed a value: it becomes the value of every shown record.
    void EditValue(size_t Field, const std::string& Text);
    // A lookup drop-down of the class view opens: its list is read again, so that a list whose
    // statement takes the record's other values (CurrentFieldValues) offers what fits them now.
    void LookupDropDown(size_t Field);
    void EditCheck(size_t Field);
    // The value a lookup field stores for its text: the chosen entry's value, a typed text
    // where the list takes new entries, else empty (null).
    static std::string LookupStoredValue(const TRecordField& Field);
    bool PostEnabled() const { return FPostEnabled; }
    bool InsertVisible() const { return FInsertVisible; }
    bool DeleteVisible() const { return FDeleteVisible; }
    bool CanEditValues();
    // Writes the edited values; raises with the failing record named after rolling back. An edit
    // that reaches more than one record is written only after the user agreed to the count.
    void PostValues();
    // The number of records a post writes to.
    size_t PostRecordCount();
    void CancelChanges();
    // The names of the columns the last post of a table record wrote.
    const std::vector<std::string>& ChangedFields() const { return FChangedFields; }
    // After a post: the thematic queries of the feature class re-classify the shown records and
    // the map is drawn again (only while UpdateQueriesOn, the host's option).
    void UpdateQueries();
    bool UpdateQueriesOn = true;

    // ---- commands ----
    void InsertRecord();
    void DeleteRecord();
    // A component or action of the class for the current node's records (or its parent's); the
    // first new id, 0 when nothing was added.
    int64_t AddComponent(TTarvikClass* ComponentClass, bool ParentIsCurrent);
    int64_t AddAction(TTarvikClass* ActionClass, bool ParentIsCurrent);
    void AddMissingComponents();
    // A click on the label of a field.
    void LinkLabelClick(size_t Field);
    // Photographs and documents for the records of the current class node (or of the class
    // node above the current photograph or document node).
    void AddPhotographs();
    void AddDocuments();
    // A click on the thumbnail: the chosen photograph or document opens.
    void OpenContent();
    // The thumbnail of the one shown photograph or document (JPEG or PNG bytes), else empty.
    const std::string& Thumbnail() const { return FThumbnail; }
    // "Add attribute": the add-column dialog for the table of the shown records; the view is
    // built again when a column was added.
    void AddAttribute();
    bool AddAttributeVisible() const { return FAddAttributeVisible; }
    // The table "Add attribute" adds a column to, empty for none.
    std::string AttributeTable() const;

    // ---- scripts, reports and the tabular view ----
    const std::vector<TScriptItem>& Scripts() const { return FScripts; }
    void RunScript(int64_t ScriptId);
    // The keys handed to the reports of the shown table: the node's keys.
    std::vector<std::string> ReportKeys() const;
    // Runs a report of the shown table with those keys.
    void RunReport(TReport* Report);
    void ShowTabularView();

    // ---- printing ----
    // The shown records as a listing: one heading line per record, a line per value.
    void PrintRecords(TPrinter& Printer);
    // The Print button: asks for the printer or file, then prints the listing there.
    void Print();
    // One layout pass of the listing; the caller sets the page number.
    void LayoutRecords(TPrintPage& Page);

    // ---- layout ----
    TInfoLayout Layout() const { return FLayout; }
    void SetLayout(TInfoLayout Value) { FLayout = Value; }
    // The panel was resized: landscape when wider than high.
    void PanelResized(int32_t Width, int32_t Height);

private:
    TSQLConnection* ClassConnection() const;
    TResultsNode* ResultsNode() const;
    TTableNode* TableNode() const;
    std::vector<std::string> ShownIds() const;
    void ViewChanged();
    void FillScriptsMenu();
    void StoreSessionKeys();
    void PostClassRecords();
    void PostTableRecords();
    void PostTableRow(TTableNode& Node, TSQLResult& Rows, const std::string& Key);
    int64_t AddChildren(TTarvikClass* ChildClass, bool ParentIsCurrent, bool Action);
    void DeletePhotograph();
    void DeleteDocument();
    // The chosen record's selection gets the map's one tag when several features are selected.
    void ShowTempTag(TSelection& Selection, TEntity& Entity);
    void ReleaseTempTag();
    // The class node photographs and documents are added to, with what its records are.
    TClassNode* ContentTarget(TContentOwner& Owner) const;
    // The target's keys as integers; asks before linking to several records. Empty: nothing to do.
    std::vector<int64_t> ContentKeys(TClassNode& Target, TContentOwner Owner, bool Photographs);
    void ContentAdded(TClassNode& Target, bool Photographs, const std::vector<int64_t>& Ids);
    TBaseNode* ParentRecordsNode() const;
    // Moves the current row of the shown table and shows it; false when no table is shown.
    bool MoveTableRow(const std::function<bool(TSQLResult&)>& Move);

    TDrawTarget* FMap = nullptr;
    TRestartTimer FUpdateTimer2{100};  // the selection changed: rebuild when quiet
    TRestartTimer FUpdateTimer{100};   // the tree was rebuilt: show the chosen node
    bool FRebuilding = false;
    int32_t FRebuildCount = 0;
    TBaseNode* FCurNode = nullptr;
    TMapTable* FCurMapTable = nullptr;
    TMapModule* FPlugin = nullptr;
    int32_t FPluginActivation = 0;
    // The modules whose Activate this panel answers (reset when the tree goes).
    std::vector<TMapModule*> FActivatedModules;
    void AnswerPluginActivations();
    void ForgetPluginActivations();
    TTarvikClass* FCurTarvikClass = nullptr;
    TRecordView FView = TRecordView::rvNone;
    std::vector<std::string> FChooserItems;
    int32_t FChooserIndex = -1;
    std::vector<TRecordField> FFields;
    bool FPostEnabled = false, FInsertVisible = false, FDeleteVisible = false;
    std::vector<std::string> FChangedFields;
    std::vector<TScriptItem> FScripts;
    std::string FThumbnail;
    TTag* FTempTag = nullptr;  // referenced
    bool FAddAttributeVisible = false;
    TInfoLayout FLayout = TInfoLayout::ilPortrait;
};

}  // namespace tarvik
