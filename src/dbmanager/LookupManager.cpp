/*
 * Edits lookup lists and their values, holding the state of the controls in plain fields, and
 * copies whole list trees between connections. LoadValues selects a list and fills the fields;
 * later edits change that list or its values and save them through Lists. Adding, updating, moving
 * and deleting values end with ShowValues and SelectValues, so the lines and item fields agree
 * with the list again. Loading is true while LoadValues fills the fields, which keeps the setters
 * from saving what they are merely being shown. A list backed by SQL has its rows fetched into
 * SQLValues by RunSQL.
 */
#include "dbmanager/LookupManager.h"

#include "data/LookupLists.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <numeric>

namespace tarvik {

namespace {

// Ids 3 and 7 give "3,7" for an IN list. Integers need no quoting, but the callers must not pass
// an empty list, as IN () is not portable SQL.
std::string LookupJoinIds(const std::vector<int64_t>& Ids) {
    std::string text;
    for (int64_t id : Ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// Copies one list with its values, then calls itself for each sublist with the new id as parent.
// The list row has to come first because its values and sublists refer to that id. Returns 0 when
// the source has no such list.
int64_t LookupCopyBranch(TSQLConnection& Source, TSQLConnection& Target, int64_t ListId, int64_t ParentId) {
    auto list = Source.GetCursor(
        "SELECT ListName, AllowAdd, Hidden, SourceSQL, DisplayFormat FROM m_lookuplists WHERE LookupListId=?",
        {TConstArg(ListId)});
    if (!list->Fetch()) return 0;
    Target.Execute("INSERT INTO m_lookuplists (ParentId, ListName, AllowAdd, Hidden, SourceSQL, DisplayFormat) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {TConstArg(ParentId), TConstArg(list->GetText(0)), TConstArg(list->GetBoolean(1)),
                    TConstArg(list->GetBoolean(2)), TConstArg(list->GetText(3)), TConstArg(list->GetText(4))});
    // Read straight after the list's insert, since the inserts of its values below would replace
    // the last id.
    const int64_t newId = Target.GetLastInsertId();
    auto values = Source.GetCursor(
        "SELECT DisplayValue, DisplayOrdinal, Hidden, StoredCode FROM m_lookupvalues WHERE LookupListId=?",
        {TConstArg(ListId)});
    while (values->Fetch())
        Target.Execute("INSERT INTO m_lookupvalues (LookupListId, DisplayValue, DisplayOrdinal, Hidden, StoredCode) "
                       "VALUES (?, ?, ?, ?, ?)",
                       {TConstArg(newId), TConstArg(values->GetText(0)), TConstArg(values->GetInt64(1)),
                        TConstArg(values->GetBoolean(2)), TConstArg(values->GetText(3))});
    for (int64_t child : Source.SelectInt64Array("SELECT LookupListId FROM m_lookuplists WHERE ParentId=?",
                                                 {TConstArg(ListId)}))
        LookupCopyBranch(Source, Target, child, newId);
    return newId;
}

}  // namespace

int64_t CopyLookupList(TSQLConnection& Source, TSQLConnection& Target, int64_t ListId) {
    Target.Start(true);
    TScopeGuard rollback([&Target] { Target.Rollback(); });
    // Parent 0 makes the copy a top-level list wherever the original stood. All inserts of the
    // branch share this transaction, so a failure part way leaves no partial tree.
    const int64_t id = LookupCopyBranch(Source, Target, ListId, 0);
    rollback.Dismiss();
    Target.Commit();
    // The target's lists in memory know nothing of rows inserted by plain SQL, so they are loaded
    // again after the commit.
    Target.LookupLists().Load();
    return id;
}

TManageLookupsLogic::TManageLookupsLogic(TSQLConnection* AConnection) : SQLConnection(AConnection) {}
TManageLookupsLogic::~TManageLookupsLogic() = default;

TLookupLists& TManageLookupsLogic::Lists() const { return SQLConnection->LookupLists(); }

void TManageLookupsLogic::LoadLists() {
    // The selection is dropped before loading so that no pointer to a list is held across it.
    SelectedList = nullptr;
    ListGroupVisible = ValuesGroupVisible = SQLGroupVisible = false;
    Lists().Load();
}

// Puts the item fields in their state for no selection. SelectValues starts from here and then
// enables what the selection permits.
void TManageLookupsLogic::ClearItemEditors() {
    UniqueIdLabel = "Unique ID:";
    DisplayText.clear();
    CodeText.clear();
    ItemHidden = false;
    HiddenVisible = false;
    UpdateEnabled = AddEnabled = DeleteEnabled = UpEnabled = DownEnabled = false;
}

// Line i shows value i; DeleteValues and the selected indices rely on that match, so this has to
// run after each change to the values or the format.
void TManageLookupsLogic::ShowValues() {
    ValueLines.clear();
    if (SelectedList)
        for (int i = 0; i < SelectedList->Values().Count(); ++i)
            ValueLines.push_back(SelectedList->Values()[i]->DisplayText());
}

void TManageLookupsLogic::LoadValues(TLookupList* List) {
    SelectedList = List;
    // The rows of the previous list's query are dropped even when the new list has no SQL.
    SQLValues.reset();
    if (!List) {
        ListGroupVisible = ValuesGroupVisible = SQLGroupVisible = false;
        IdLabel.clear();
        return;
    }
    Loading = true;
    // The guard resets Loading also when the list's query throws; otherwise later edits would go
    // on being ignored.
    TScopeGuard done([this] { Loading = false; });
    ListGroupVisible = true;
    NameText = List->ListName;
    IdLabel = "List ID: " + std::to_string(List->ListId);
    HideList = List->Hidden;
    AllowNew = List->AllowAdd;
    FormatText = List->DisplayFormat;
    FormatChecked = !List->DisplayFormat.empty();
    // Sublists take precedence over SQL, and SQL over stored values. A list with both sublists and
    // SQL is thus shown as ltSubLists, though its query still runs below.
    ListType = List->ChildLists().Count() > 0 ? ltSubLists : !List->SourceSQL.empty() ? ltSQL : ltValues;
    ShowValues();
    SelectedValues.clear();
    SQLText = List->SourceSQL;
    ValuesGroupVisible = ListType == ltValues;
    SQLGroupVisible = ListType == ltSQL;
    ClearItemEditors();
    if (!List->SourceSQL.empty()) RunSQL();
    // The SQL text shown is the stored one, so there is nothing to test until EditSQL changes it.
    TestEnabled = false;
}

TLookupList* TManageLookupsLogic::NewList(TLookupList* Parent) {
    // With a parent the list is created among its sublists, without one at the top level; either
    // way it becomes the selected list.
    TLookupList* list = Parent ? Parent->ChildLists().NewList("New list") : Lists().NewList("New list");
    LoadValues(list);
    return list;
}

void TManageLookupsLogic::RenameList(TLookupList* List, const std::string& Text) {
    if (List) Lists().RenameList(List, Trim(Text));
}

// Only holds the typed text; the list itself changes when StoreName trims and saves it.
void TManageLookupsLogic::EditName(const std::string& Text) {
    if (Loading) return;
    NameText = Text;
}

void TManageLookupsLogic::StoreName() {
    if (!SelectedList) return;
    SelectedList->ListName = Trim(NameText);
    Lists().SaveList(SelectedList);
}

TLookupList* TManageLookupsLogic::DuplicateList(TLookupList* List) {
    if (!List) return nullptr;
    TLookupList* parent = List->ParentList();
    // The copy is placed beside the original, under the same parent or at the top level.
    TLookupList* copy = parent ? parent->ChildLists().NewList(List->ListName + " (copy)")
                               : Lists().NewList(List->ListName + " (copy)");
    TStringList lines;
    // The values travel as lines of their display texts, which LoadStrings turns into values of
    // the copy; SaveValues then stores them.
    for (int i = 0; i < List->Values().Count(); ++i) lines.Add(List->Values()[i]->DisplayValue);
    copy->LoadStrings(lines);
    Lists().SaveValues(copy);
    LoadValues(copy);
    return copy;
}

bool TManageLookupsLogic::DeleteList(TLookupList* List) {
    if (!List) return false;
    if (UIServices().MessageDlg("Delete list " + List->ListName + "?", mtConfirmation, mbYes | mbNo) != mrYes)
        return false;
    // Collects the list and everything below it level by level. If list 1 holds 2 and 3, and 2
    // holds 4, the levels are 2,3 and then 4, and ids ends as 1,2,3,4. The loop stops at a level
    // without sublists.
    std::vector<int64_t> ids{List->ListId};
    std::vector<int64_t> level =
        SQLConnection->SelectInt64Array("SELECT LookupListId FROM m_lookuplists WHERE ParentId=?", {List->ListId});
    while (!level.empty()) {
        ids.insert(ids.end(), level.begin(), level.end());
        level = SQLConnection->SelectInt64Array("SELECT LookupListId FROM m_lookuplists WHERE ParentId IN (" +
                                                LookupJoinIds(level) + ")");
    }
    std::vector<std::string> tables;
    // Columns that refer to a list anywhere in the branch count, not just to the one being
    // deleted. ids holds at least the list itself, so the IN list is never empty.
    auto cursor = SQLConnection->GetCursor("SELECT DISTINCT TableName FROM m_columns WHERE LookupListId IN (" +
                                           LookupJoinIds(ids) + ")");
    while (cursor->Fetch()) tables.push_back(cursor->GetText(0));
    // The cursor is closed before the question, so no query stays open while the user decides.
    cursor.reset();
    if (!tables.empty()) {
        std::string names;
        for (const std::string& t : tables) names += (names.empty() ? "" : ", ") + t;
        if (UIServices().MessageDlg("The following tables contain references to this lookup list: " + names + "." +
                                        "\r\nDelete references and continue to delete list?",
                                    mtConfirmation, mbYes | mbNo) != mrYes)
            return false;
    }
    // The editors are emptied before the deletion, because SelectedList would otherwise point to a
    // list that is going away with its parent.
    if (SelectedList == List || (SelectedList && List->IsParentOf(SelectedList))) LoadValues(nullptr);
    Lists().DeleteList(List);
    return true;
}

bool TManageLookupsLogic::DropOnto(TLookupList* List, TLookupList* Target) {
    // Moving a list onto itself or onto one it is the parent of would close a loop in the tree, so
    // this is refused.
    if (!List || !Target || List == Target || List->IsParentOf(Target)) return false;
    Lists().ChangeParent(List, Target);
    return true;
}

void TManageLookupsLogic::SetHideList(bool Checked) {
    // The field follows the control even while loading; only a change made by the user gets past
    // the next check and is saved.
    HideList = Checked;
    if (Loading || !SelectedList) return;
    SelectedList->Hidden = Checked;
    Lists().SaveList(SelectedList);
}

void TManageLookupsLogic::SetAllowNew(bool Checked) {
    AllowNew = Checked;
    if (Loading || !SelectedList) return;
    SelectedList->AllowAdd = Checked;
    Lists().SaveList(SelectedList);
}

void TManageLookupsLogic::SetListType(int Type) {
    ListType = Type;
    ValuesGroupVisible = Type == ltValues;
    SQLGroupVisible = Type == ltSQL;
    if (Loading || !SelectedList) return;
    // Switching to values clears the stored SQL but leaves SQLText alone, so switching back to SQL
    // can store it again. The list is saved before it is reloaded, so that the reload no longer
    // finds the SQL.
    if (Type == ltValues && !SelectedList->SourceSQL.empty()) {
        SelectedList->SourceSQL.clear();
        Lists().SaveList(SelectedList);
        Lists().ReloadList(SelectedList);
        ShowValues();
    } else if (Type == ltSQL && !SQLText.empty()) {
        // Without any SQL text the switch only changes what is visible; the list gets its SQL when
        // TestSQL runs.
        SelectedList->SourceSQL = SQLText;
        Lists().SaveList(SelectedList);
    }
}

// A format needs at least one of the three markers: "$c - $v" passes, while "Item" would show the
// same text for every value. Empty is valid and means no format.
bool TManageLookupsLogic::FormatValid(const std::string& Text) {
    return Text.empty() || Text.find("$v") != std::string::npos || Text.find("$c") != std::string::npos ||
           Text.find("$i") != std::string::npos;
}

void TManageLookupsLogic::EditFormat(const std::string& Text) {
    FormatText = Text;
    if (Loading) return;
    // The check mark follows the text while it is typed, so an unfinished format shows as off.
    FormatChecked = !Text.empty() && FormatValid(Text);
}

void TManageLookupsLogic::StoreFormat() {
    // An invalid format stays in the field for further editing but does not reach the list.
    if (!SelectedList || !FormatValid(FormatText)) return;
    SelectedList->DisplayFormat = FormatText;
    Lists().SaveList(SelectedList);
    ShowValues();
}

void TManageLookupsLogic::CheckFormat(bool Checked) {
    FormatChecked = Checked;
    if (Loading) return;
    // Checking the box with no text supplies a default that passes FormatValid. Unchecking clears
    // the text, and StoreFormat then saves the empty format.
    if (Checked && FormatText.empty()) FormatText = "$c - $v";
    if (!Checked) FormatText.clear();
    StoreFormat();
}

void TManageLookupsLogic::SelectValues(const std::vector<int>& Indices) {
    // The indices must be valid positions in the list's values, since they are used below and by
    // later edits without a range check.
    SelectedValues = Indices;
    ClearItemEditors();
    if (!SelectedList) return;
    if (Indices.size() == 1) {
        const TLookupValue* v = SelectedList->Values()[Indices[0]];
        UniqueIdLabel = FormatV("Unique ID: %d", {v->ValueId});
        CodeText = v->LookupValue;
        DisplayText = v->DisplayValue;
        ItemHidden = v->Hidden;
        HiddenVisible = true;
        // One value can be deleted or moved, several only deleted. Adding and updating stay off
        // until EditItem reports a change.
        DeleteEnabled = UpEnabled = DownEnabled = true;
    } else if (Indices.size() > 1) {
        DeleteEnabled = true;
    }
}

void TManageLookupsLogic::EditItem(const std::string& Display, const std::string& Code, bool Hidden) {
    DisplayText = Display;
    CodeText = Code;
    ItemHidden = Hidden;
    // Any edited text can be added as a new value, but updating needs exactly one value to write
    // to.
    AddEnabled = true;
    UpdateEnabled = SelectedValues.size() == 1;
}

bool TManageLookupsLogic::AddValue() {
    if (!SelectedList) return false;
    const std::string code = Trim(CodeText);
    // Codes identify values within a list, so a code already in use is refused with a message
    // naming its owner, and nothing changes.
    if (const TLookupValue* used = SelectedList->FindCode(code)) {
        UIServices().MessageDlg(FormatV("Lookup list alread has an item (%s) with code %s",
                                        {TFormatArg(used->DisplayValue), TFormatArg(code)}),
                                mtError, mbOK);
        return false;
    }
    TLookupValue* v = SelectedList->Values().New(DisplayText, code);
    // New receives only the text and the code, so a hidden value needs a second save to store the
    // flag.
    if (ItemHidden) {
        v->Hidden = true;
        Lists().SaveValue(v);
    }
    ShowValues();
    // The position is asked of the value itself rather than assumed to be the last.
    SelectValues({v->Index()});
    return true;
}

void TManageLookupsLogic::UpdateValue() {
    if (!SelectedList || SelectedValues.size() != 1) return;
    TLookupValue* v = SelectedList->Values()[SelectedValues[0]];
    v->LookupValue = CodeText;
    v->DisplayValue = DisplayText;
    v->Hidden = ItemHidden;
    Lists().SaveValue(v);
    ShowValues();
    // Selecting again refills the item fields from the saved value and turns the add and update
    // buttons off.
    SelectValues({v->Index()});
}

bool TManageLookupsLogic::DeleteValues() {
    if (!SelectedList || SelectedValues.empty()) return false;
    const std::string question =
        SelectedValues.size() == 1
            ? "Do you want to delete item " + ValueLines[static_cast<size_t>(SelectedValues[0])] + "?"
            : "Do you want to delete " + std::to_string(SelectedValues.size()) + " list items?";
    if (UIServices().MessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes) return false;
    std::vector<int> gone = SelectedValues;
    // Deletes from the highest index down. With 2 and 5 selected, removing 2 first would shift the
    // other value to 4 and index 5 would hit the wrong one.
    std::sort(gone.rbegin(), gone.rend());
    for (int index : gone) SelectedList->Values().Delete(index);
    ShowValues();
    // The old indices no longer fit the shortened list, so the selection is emptied.
    SelectValues({});
    return true;
}

void TManageLookupsLogic::MoveValue(int Delta) {
    if (!SelectedList || SelectedValues.size() != 1) return;
    const int from = SelectedValues[0];
    const int to = from + Delta;
    // Moving the first value up or the last one down is ignored.
    if (to < 0 || to >= SelectedList->Values().Count()) return;
    SelectedList->Values().Move(from, to);
    // A move can shift the values between the two places as well, so the whole list is saved and
    // not just the one value.
    Lists().SaveValues(SelectedList);
    ShowValues();
    SelectValues({to});
}

void TManageLookupsLogic::SortValues() {
    if (!SelectedList) return;
    TLookupValues& values = SelectedList->Values();
    // The values themselves are reordered, so their ids and codes stay with them.
    std::vector<TLookupValue*> order;
    for (int i = 0; i < values.Count(); ++i) order.push_back(values[i]);
    // The stable sort keeps values whose texts compare equal in their present order.
    std::stable_sort(order.begin(), order.end(), [](const TLookupValue* a, const TLookupValue* b) {
        return CompareText(a->DisplayValue, b->DisplayValue) < 0;
    });
    // After step i the places 0 to i are final. Each move shifts others, so the current place is
    // looked up anew: C, A, B becomes A, C, B and then A, B, C.
    for (int i = 0; i < static_cast<int>(order.size()); ++i) values.Move(values.IndexOf(order[static_cast<size_t>(i)]), i);
    Lists().SaveValues(SelectedList);
    ShowValues();
}

std::string TManageLookupsLogic::CopyValues() const {
    std::string text;
    if (SelectedList)
        for (int i = 0; i < SelectedList->Values().Count(); ++i)
            text += SelectedList->Values()[i]->DisplayValue + "\r\n";
    return text;
}

void TManageLookupsLogic::PasteValues(const std::string& Text) {
    if (!SelectedList) return;
    TStringList lines;
    lines.SetText(Text);
    // Lines that match a value move it (keeping its id and code); others become new values.
    SelectedList->LoadStrings(lines);
    Lists().SaveValues(SelectedList);
    ShowValues();
}

void TManageLookupsLogic::EditSQL(const std::string& Text) {
    SQLText = Text;
    // Text put in while a list is loading is the stored SQL and needs no test.
    if (!Loading) TestEnabled = true;
}

void TManageLookupsLogic::TestSQL() {
    if (!SelectedList) return;
    SelectedList->SourceSQL = SQLText;
    // The query runs before the save, so one that throws is not stored and the test button stays
    // enabled.
    RunSQL();
    Lists().SaveList(SelectedList);
    TestEnabled = false;
}

void TManageLookupsLogic::RunSQL() {
    // The old rows go first, so a query that fails leaves none of them on show.
    SQLValues.reset();
    auto cursor = SQLConnection->GetCursor(Trim(SQLText));
    const auto& remembered = CurrentFieldValues();
    for (int i = 0; i < cursor->ParamCount(); ++i) {
        auto it = remembered.find(cursor->Params().GetItem(i)->Name);
        // A parameter takes the value remembered for a field of the same name; one without such a
        // value is left unset.
        if (it != remembered.end()) cursor->SetText(i, it->second);
    }
    SQLValues = SQLConnection->CreateResult();
    // The rows are fetched into SQLValues here because the cursor ends with this method.
    static_cast<TDataSet&>(*SQLValues).FetchRows(*cursor, -1, 0);
}

}  // namespace tarvik
