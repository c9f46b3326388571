// What the "Manage lookup tables" page does without its controls: the editors of the selected
// list and value, the list commands (new, duplicate, delete with its branch, move in the tree),
// the display format, the values (add, update, delete, order, sort, copy, paste) and the SQL
// lists; and the copy of a list with its branch into another connection.
//
// What must stay true:
// - sorting or pasting values keeps each value's id and stored code, since table rows refer to
//   them;
// - a list never moves below itself or one of its descendants;
// - a copy into another connection is whole or absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TLookupList;
class TLookupLists;
class TSQLConnection;
class TSQLResult;

enum TLookupListType : int { ltValues = 0, ltSQL, ltSubLists };

class TManageLookupsLogic {
public:
    explicit TManageLookupsLogic(TSQLConnection* AConnection = nullptr);
    ~TManageLookupsLogic();

    TSQLConnection* SQLConnection;
    TLookupList* SelectedList = nullptr;
    bool Loading = false;
    std::unique_ptr<TSQLResult> SQLValues;

    // The list group.
    bool ListGroupVisible = false, ValuesGroupVisible = false, SQLGroupVisible = false;
    std::string NameText, IdLabel, FormatText;
    bool HideList = false, AllowNew = false, FormatChecked = false;
    int ListType = ltValues;
    std::string SQLText;
    bool TestEnabled = false;
    // The values group.
    std::vector<std::string> ValueLines;
    std::vector<int> SelectedValues;
    std::string UniqueIdLabel, DisplayText, CodeText;
    bool ItemHidden = false, HiddenVisible = false;
    bool UpdateEnabled = false, AddEnabled = false, DeleteEnabled = false, UpEnabled = false, DownEnabled = false;

    TLookupLists& Lists() const;
    // The lists again from storage (the tree shows Lists()).
    void LoadLists();
    void LoadValues(TLookupList* List);

    TLookupList* NewList(TLookupList* Parent);
    void RenameList(TLookupList* List, const std::string& Text);
    // The name box: the caption at once, the stored name when the timer fires.
    void EditName(const std::string& Text);
    void StoreName();
    TLookupList* DuplicateList(TLookupList* List);
    // Asks, and on Yes deletes the list with its branch; false when it stayed.
    bool DeleteList(TLookupList* List);
    // A drop of List on Target; false (nothing moved) onto itself or a descendant.
    bool DropOnto(TLookupList* List, TLookupList* Target);
    void SetHideList(bool Checked);
    void SetAllowNew(bool Checked);
    void SetListType(int Type);

    static bool FormatValid(const std::string& Text);
    void EditFormat(const std::string& Text);
    // The timer: a valid format is stored and the values shown again.
    void StoreFormat();
    void CheckFormat(bool Checked);

    void SelectValues(const std::vector<int>& Indices);
    void EditItem(const std::string& Display, const std::string& Code, bool Hidden);
    // False (and the duplicate-code message shown) when another value has the code.
    bool AddValue();
    void UpdateValue();
    bool DeleteValues();
    void MoveValue(int Delta);
    void SortValues();
    std::string CopyValues() const;
    void PasteValues(const std::string& Text);

    void EditSQL(const std::string& Text);
    // Stores the SQL, runs it and saves the list.
    void TestSQL();

private:
    void ShowValues();
    void ClearItemEditors();
    void RunSQL();
};

// Copies the list ListId of Source, with its sub-lists, values, codes, SQL and format, into
// Target's lookup lists in one transaction; the new top list's id (0 when there is no such list).
int64_t CopyLookupList(TSQLConnection& Source, TSQLConnection& Target, int64_t ListId);

}  // namespace tarvik
