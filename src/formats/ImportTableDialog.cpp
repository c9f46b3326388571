/*
 * Lets the user choose the database table that MID records or NTF attributes are imported into,
 * with the window itself supplied from outside as a function. A logic object adds a working table
 * to the project when built, and the installed window fills in and confirms its fields. On
 * acceptance the chosen location is copied to a second table, which the caller receives, and the
 * working table is freed. Cancelling, or confirming with the import unchecked, frees it too and
 * yields null.
 */
#include "formats/ImportTableDialog.h"

#include "features/MapTable.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <algorithm>
#include <utility>

namespace tarvik {

namespace {

// A function-local static is built on first use, so a hook can be installed during another unit's
// static initialisation.
TImportTableLogic::TConnectHook& ImportTableConnectHook() {
    static TImportTableLogic::TConnectHook hook;
    return hook;
}

TImportTableWindow& ImportTableFormSlot() {
    static TImportTableWindow form;
    return form;
}

TKeyFieldPicker& KeyFieldPickerSlot() {
    static TKeyFieldPicker picker;
    return picker;
}

TMapTable* ShowImportTableDialog(TImportTableLogic::TKind Kind, const std::string& Caption, TProject* Project,
                                 const std::string& DatabaseName, const std::string& TableName) {
    // Tested before the logic is built, so that without a window no working table is ever added to
    // the project.
    if (!ImportTableFormSlot()) return nullptr;
    TImportTableLogic logic(Kind, Project);
    logic.DatabaseText = DatabaseName;
    logic.TableName = TableName;
    if (!ImportTableFormSlot()(logic, Caption)) {
        logic.Button2Click();
        return nullptr;
    }
    // Null here too when the window was confirmed with the import unchecked, so callers cannot
    // tell that from a cancel.
    return logic.TakeTable();
}

}  // namespace

void TImportTableLogic::SetConnectHook(TConnectHook Hook) {
    NoteInstalled(__func__);
    ImportTableConnectHook() = std::move(Hook);
}
// Installing an empty function turns the dialog off again: the slot then tests false and the
// callers get null.
void SetImportTableWindow(TImportTableWindow Window) { ImportTableFormSlot() = std::move(Window); }
void SetKeyFieldPicker(TKeyFieldPicker Picker) {
    NoteInstalled(__func__);
    KeyFieldPickerSlot() = std::move(Picker);
}

TImportTableLogic::TImportTableLogic(TKind Kind, TProject* Project) : FKind(Kind), FProject(Project) {
    // the working table lives among the project's tables only while the dialog is open
    FWorking = Project->MasterTables()->Add();
}

TImportTableLogic::~TImportTableLogic() { DropWorking(); }

// Clearing the pointer makes a repeated call harmless, which cancelling relies on: Button2Click
// drops the table, then the destructor calls this again. BrowseBtnClick uses FWorking untested, so
// it must come before any drop.
void TImportTableLogic::DropWorking() {
    if (FWorking) FWorking->Free();
    FWorking = nullptr;
}

std::string TImportTableLogic::Caption() const { return FKind == TKind::MID ? "MID table" : "NTF attributes"; }

std::string TImportTableLogic::CheckCaption(const std::string& ClassName) const {
    if (FKind == TKind::MID) return "Import data records from .MID file into table:";
    return "Import attributes of " + ClassName + " into table:";
}

std::vector<std::string> TImportTableLogic::DatabaseItems() const {
    std::vector<std::string> items;
    if (FKind == TKind::MID) {
        TMapDatabases* dbs = FProject->Databases();
        for (int i = 0; dbs && i < dbs->Count(); ++i) items.push_back(dbs->GetItem(i)->GetName());
    } else {
        std::vector<std::pair<std::string, TMapDatabase*>> uris;
        Projects().GetDatabaseURIs(uris, FProject, false);
        for (const auto& [uri, db] : uris) items.push_back(uri);
    }
    // Keeps a preset database selectable: with items A and B, the text C gives A, B, C, while A or
    // an empty text adds nothing.
    if (!DatabaseText.empty() && std::find(items.begin(), items.end(), DatabaseText) == items.end())
        items.push_back(DatabaseText);
    return items;
}

std::vector<std::string> TImportTableLogic::BrowseBtnClick() {
    // A cancelled browse forgets the earlier connection but leaves DatabaseText, so Button1Click
    // then sets the database by that text.
    FConnected = nullptr;
    if (ImportTableConnectHook()) FConnected = ImportTableConnectHook()(FProject, FWorking->Database(), false);
    if (!FConnected) return {};
    // The same form DatabaseItems lists for each kind, a name for MID and a URI for NTF, so the
    // entry matches the list.
    DatabaseText = FKind == TKind::MID ? FConnected->GetName() : FConnected->GetURI(FProject->Location(), false, false);
    return {DatabaseText};
}

bool TImportTableLogic::Button1Click() {
    // A blank name refuses the OK before anything is changed, so the window can stay open for
    // another try.
    if (ImportChecked && Trim(TableName).empty()) return false;
    if (ImportChecked) {
        if (FConnected) FWorking->SetDatabase(FConnected);
        else FWorking->SetDatabaseName(DatabaseText);
        FWorking->TableName = TableName;
        FAccepted = true;
    } else {
        // Still answers true, but FAccepted stays false and TakeTable returns null.
        DropWorking();
    }
    return true;
}

void TImportTableLogic::Button2Click() { DropWorking(); }

TMapTable* TImportTableLogic::TakeTable() {
    if (!FAccepted || !FWorking) return nullptr;
    // The working table must live until CloneLocation has read it, so it is dropped last.
    TMapTable* table = FProject->MasterTables()->Add();
    table->CloneLocation(FWorking, std::string());
    DropWorking();
    return table;
}

TMapTable* MIDTableDlg(const std::string& Caption, TProject* Project, const std::string& DatabaseName,
                       const std::string& TableName) {
    return ShowImportTableDialog(TImportTableLogic::TKind::MID, Caption, Project, DatabaseName, TableName);
}

TMapTable* NTFTableDlg(const std::string& ClassName, TProject* Project, const std::string& DatabaseName,
                       const std::string& TableName) {
    return ShowImportTableDialog(TImportTableLogic::TKind::NTF, ClassName, Project, DatabaseName, TableName);
}

TMapTable* TDialogMIFPrompts::MIDTableDlg(const std::string& Caption, TProject* Project,
                                          const std::string& DatabaseName, const std::string& TableName) {
    // The qualification is needed: the bare name would find this member and recurse without end.
    return tarvik::MIDTableDlg(Caption, Project, DatabaseName, TableName);
}

bool TDialogMIFPrompts::SelectKeyField(const std::string& Caption, const std::vector<std::string>& Items, int& Index) {
    // Without a picker the answer is true with Index still -1, so callers must be ready for a
    // confirmed choice that names no item.
    Index = -1;
    return KeyFieldPickerSlot() ? KeyFieldPickerSlot()(Caption, Items, Index) : true;
}

TMapTable* TDialogNTFPrompts::NTFTableDlg(const std::string& ClassName, TProject* Project,
                                          const std::string& DatabaseName, const std::string& TableName) {
    return tarvik::NTFTableDlg(ClassName, Project, DatabaseName, TableName);
}

}  // namespace tarvik
