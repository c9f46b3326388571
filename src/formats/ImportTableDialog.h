// Where the rows of a file import go: the logic of the "MID table" and "NTF attributes"
// dialogs (import or not, the database, the dataset name), the routines that show them, and
// the pick list of the MID key column. The windows only show this logic; they are installed
// as hooks by the program, and a script stands in for them in tests.
#pragma once

#include "formats/MifImport.h"
#include "formats/NtfImport.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TMapDatabase;
class TMapTable;
class TProject;

class TImportTableLogic {
public:
    enum class TKind { MID, NTF };
    TImportTableLogic(TKind Kind, TProject* Project);
    // The working table is dropped unless it was taken.
    ~TImportTableLogic();
    TImportTableLogic(const TImportTableLogic&) = delete;
    TImportTableLogic& operator=(const TImportTableLogic&) = delete;

    TKind Kind() const { return FKind; }
    TProject* Project() const { return FProject; }
    // "MID table" or "NTF attributes"; a MID window shows its file name instead.
    std::string Caption() const;
    // The check box: the MID text, or the NTF text with the class name.
    std::string CheckCaption(const std::string& ClassName) const;

    bool ImportChecked = true;
    std::string DatabaseText;
    std::string TableName;

    // DatabaseComboDropDown: the project's databases (NTF: those of every open project), the
    // typed text kept as an extra item.
    std::vector<std::string> DatabaseItems() const;
    // BrowseBtnClick: the connection dialog; the list then holds only the connection's name
    // (NTF: its address relative to the project), selected. Returns that list.
    std::vector<std::string> BrowseBtnClick();
    // OK: false (nothing happens) when importing without a dataset name; otherwise the working
    // table is placed or, unchecked, dropped.
    bool Button1Click();
    // Cancel: the working table is dropped.
    void Button2Click();
    // After OK with the box checked: a new table of the project located like the working one;
    // null otherwise.
    TMapTable* TakeTable();

    // The connection dialog (project, preselected database, manager flag); null when cancelled.
    using TConnectHook = std::function<TMapDatabase*(TProject*, TMapDatabase*, bool)>;
    static void SetConnectHook(TConnectHook Hook);

private:
    void DropWorking();
    TKind FKind;
    TProject* FProject;
    TMapTable* FWorking = nullptr;
    TMapDatabase* FConnected = nullptr;
    bool FAccepted = false;
};

// Shows a table dialog; true on OK. Unset, the dialogs answer "no table".
using TImportTableWindow = std::function<bool(TImportTableLogic& Logic, const std::string& Caption)>;
void SetImportTableWindow(TImportTableWindow Window);
// The pick list of the MID key column: Items[0] is "<None>"; false when cancelled, Index -1
// when nothing was selected. Unset, nothing is selected.
using TKeyFieldPicker = std::function<bool(const std::string& Caption, const std::vector<std::string>& Items, int& Index)>;
void SetKeyFieldPicker(TKeyFieldPicker Picker);

// MIDTableDlg and NTFTableDlg: the dialog with the names preselected; a new project table
// located like the chosen one, or null when cancelled or unchecked.
TMapTable* MIDTableDlg(const std::string& Caption, TProject* Project, const std::string& DatabaseName,
                       const std::string& TableName);
TMapTable* NTFTableDlg(const std::string& ClassName, TProject* Project, const std::string& DatabaseName,
                       const std::string& TableName);

// The prompts of the imports through these dialogs.
class TDialogMIFPrompts : public IMIFImportPrompts {
public:
    TMapTable* MIDTableDlg(const std::string& Caption, TProject* Project, const std::string& DatabaseName,
                           const std::string& TableName) override;
    bool SelectKeyField(const std::string& Caption, const std::vector<std::string>& Items, int& Index) override;
};
class TDialogNTFPrompts : public INTFImportPrompts {
public:
    TMapTable* NTFTableDlg(const std::string& ClassName, TProject* Project, const std::string& DatabaseName,
                           const std::string& TableName) override;
};

}  // namespace tarvik
