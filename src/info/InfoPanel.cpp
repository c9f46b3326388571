#include "info/InfoPanel.h"

#include "core/StringUtils.h"
#include "data/LookupLists.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "info/EntryFields.h"
#include "layout/PrintPage.h"
#include "platform/os/Clock.h"
#include "platform/os/Printers.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/Reports.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>
#include <unordered_map>

namespace tarvik {

const char* const AllRecordsText = "All records";
const char* const AddLookupEntryText = EntryLookupAddEntry;

namespace {

IInfoPanelServices*& ServicesSlot() {
    static IInfoPanelServices* Services = nullptr;
    return Services;
}

// The services, or a message that the window they open is missing here.
IInfoPanelServices* NeedServices() {
    IInfoPanelServices* s = ServicesSlot();
    if (!s) UIServices().MessageDlg("This command is not available.", mtInformation, mbOK);
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ParseInt64(std::string_view s, int64_t& value) {
    const std::string t = Trim(std::string(s));
    if (t.empty()) return false;
    const char* begin = t.data();
    const char* end = begin + t.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end;
}

// The row of each record id in a result set whose first column is the key.
std::map<std::string, int64_t> RowsById(TSQLResult& rows) {
    std::map<std::string, int64_t> byId;
    for (int64_t r = 0; r < rows.RowCount; ++r) byId.emplace(rows.GetText(r, 0), r);
    return byId;
}

// The result set and column index of a class field.
bool FindClassColumn(TResultsNode& node, const TClassField& field, TSQLResult*& rows, int& column) {
    for (auto& result : node.ClassResults)
        for (int c = 0; c < result->ColumnCount(); ++c)
            if (result->GetSQLColumn(c) == field.Column) {
                rows = result.get();
                column = c;
                return true;
            }
    return false;
}

bool IsLinkPrefixed(const std::string& lower) {
    return StartsWith(lower, "www.") || StartsWith(lower, ".\\") || StartsWith(lower, "..\\") ||
           StartsWith(lower, "\\\\") || StartsWith(lower, "./") || StartsWith(lower, "../");
}

// "./x" or "../x" (either slash) made absolute against the base; other text unchanged.
std::string AbsoluteLink(std::string link, const std::string& base) {
    if (StartsWith(link, "./")) link[1] = '\\';
    const bool relative = link.size() > 2 && (StartsWith(link, ".\\") || StartsWith(link, "..\\") ||
                                              StartsWith(link, "../"));
    if (!relative || base.empty()) return link;
    for (char& c : link)
        if (c == '\\') c = '/';
    return (std::filesystem::path(base) / link).lexically_normal().string();
}

std::string WithoutFileScheme(const std::string& link) {
    return StartsWith(LowerCase(link), "file://") ? link.substr(7) : link;
}

std::string JoinKeys(const std::vector<std::string>& keys) {
    std::string s;
    for (const std::string& k : keys) s += (s.empty() ? "" : ",") + k;
    return s;
}

}  // namespace

IInfoPanelServices* InfoPanelServices() { return ServicesSlot(); }
void SetInfoPanelServices(IInfoPanelServices* Services) {
    NoteInstalled(__func__);
    ServicesSlot() = Services;
}

// ---------------------------------------------------------------------------------------------
// timers

void TRestartTimer::Restart() {
    FStart = Clock().TickCount();
    FEnabled = true;
}

bool TRestartTimer::Fire() {
    if (!FEnabled || Clock().TickCount() - FStart < FInterval) return false;
    FEnabled = false;
    return true;
}

uint32_t TRestartTimer::Remaining() const {
    if (!FEnabled) return 0;
    const uint32_t passed = Clock().TickCount() - FStart;
    return passed >= FInterval ? 0 : FInterval - passed;
}

// ---------------------------------------------------------------------------------------------
// links and scripts

bool LooksLikeLink(const std::string& Text) {
    const std::string lower = LowerCase(Text);
    if (IsLinkPrefixed(lower) || lower.find("://") != std::string::npos) return true;
    if (lower.size() >= 3 && lower[1] == ':' && lower[2] == '\\') return true;
    for (const char* ext : {".jpg", ".png", ".tif", ".pdf", ".doc", ".xps", ".xls", ".odt"})
        if (lower.find(ext) != std::string::npos) return true;
    return false;
}

std::vector<std::string> LinkTargets(const std::string& Text, const std::string& BasePath) {
    std::vector<std::string> links;
    const std::string lower = LowerCase(Text);
    size_t start = std::string::npos;
    for (const char* prefix : {"#file://", "#http://", "#https://"}) {
        const size_t at = lower.rfind(prefix);
        if (at != std::string::npos && (start == std::string::npos || at > start)) start = at;
    }
    if (start != std::string::npos) {
        const size_t end = Text.find('#', start + 1);
        if (end != std::string::npos) {
            links.push_back(AbsoluteLink(WithoutFileScheme(Text.substr(start + 1, end - start - 1)), BasePath));
            return links;
        }
    }
    std::istringstream lines(Text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (!line.empty()) links.push_back(AbsoluteLink(WithoutFileScheme(line), BasePath));
    }
    return links;
}

std::optional<std::vector<int64_t>> ParseScriptIds(const std::string& AppData) {
    const std::string text = Trim(AppData);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::vector<int64_t> ids;
    std::istringstream items(text.substr(1, text.size() - 2));
    std::string item;
    while (std::getline(items, item, ',')) {
        int64_t id = 0;
        if (!ParseInt64(item, id)) return std::nullopt;
        ids.push_back(id);
    }
    if (ids.empty()) return std::nullopt;
    return ids;
}

std::shared_ptr<void> IInfoPanelServices::ActivatePluginTable(TMapModule& Module, TMapTable&, TDrawTarget*,
                                                             uintptr_t Parent) {
    if (Module.PluginEntryProc())
        Module.PluginEntryProc()(TMapModule::ApplicationHandle(), static_cast<intptr_t>(Parent), nullptr, nullptr);
    else if (Module.PluginEntryProc2())
        Module.PluginEntryProc2()(TMapModule::ApplicationHandle(), static_cast<intptr_t>(Parent), nullptr, nullptr,
                                  nullptr, nullptr);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// the host

TInfoPanel::TInfoPanel() = default;

TInfoPanel::~TInfoPanel() {
    ForgetPluginActivations();
    ReleaseTempTag();
    SetCurMapTable(nullptr);
}

void TInfoPanel::SetMap(TDrawTarget* Map) {
    if (Map == FMap) return;
    FMap = Map;
    Update();
}

void TInfoPanel::Update() {
    Clear();
    FUpdateTimer2.Restart();
}

void TInfoPanel::CancelUpdate() { FUpdateTimer2.Stop(); }

void TInfoPanel::Clear() {
    ForgetPluginActivations();
    Tree.Clear();
    Tree.SelectedFeatures.Clear();
    SetCurMapTable(nullptr);
    FCurNode = nullptr;
    FCurTarvikClass = nullptr;
    FView = TRecordView::rvNone;
    FFields.clear();
    FChooserItems.clear();
    FChooserIndex = -1;
    FScripts.clear();
    FPostEnabled = false;
}

void TInfoPanel::DoUpdate() {
    if (!HostVisible) return;
    ReleaseTempTag();
    FRebuilding = true;
    TSelections* selections = FMap ? &FMap->Selections() : nullptr;
    const bool any = selections && (selections->Count() > 0 || selections->Entities().Count() > 0);
    ForgetPluginActivations();
    Tree.Update(any ? selections : nullptr);
    AnswerPluginActivations();
    FRebuilding = false;
    ++FRebuildCount;
    if (OnTreeChanged) OnTreeChanged();
    FUpdateTimer.Restart();
}

bool TInfoPanel::Tick() {
    bool ran = false;
    if (FUpdateTimer2.Fire()) {
        DoUpdate();
        ran = true;
    }
    if (FUpdateTimer.Fire()) {
        ShowSelectedNode();
        ran = true;
    }
    return ran;
}

void TInfoPanel::RunNext() {
    if (FUpdateTimer2.Enabled() && (!FUpdateTimer.Enabled() || FUpdateTimer2.Remaining() <= FUpdateTimer.Remaining())) {
        FUpdateTimer2.Stop();
        DoUpdate();
    } else if (FUpdateTimer.Enabled()) {
        FUpdateTimer.Stop();
        ShowSelectedNode();
    }
}

std::optional<uint32_t> TInfoPanel::NextTick() const {
    std::optional<uint32_t> next;
    for (const TRestartTimer* t : {&FUpdateTimer2, &FUpdateTimer})
        if (t->Enabled()) next = std::min(next.value_or(UINT32_MAX), t->Remaining());
    return next;
}

void TInfoPanel::PanelResized(int32_t Width, int32_t Height) {
    SetLayout(Width > Height ? TInfoLayout::ilLandscape : TInfoLayout::ilPortrait);
}

// ---------------------------------------------------------------------------------------------
// the tree

void TInfoPanel::SelectItem(TInfoTreeItem* Item) {
    if (FRebuilding) return;
    Tree.Selected = Item;
    ShowSelectedNode();
}

void TInfoPanel::MouseDown(TInfoTreeItem* Item) {
    if (Item) Tree.Selected = Item;
    Tree.SetLastSelection(Tree.Selected);
}

void TInfoPanel::ShowSelectedNode() {
    TInfoTreeItem* item = Tree.Selected;
    if (!item || !item->Node) {
        FCurNode = nullptr;
        SetCurMapTable(nullptr);
        FView = TRecordView::rvNone;
        FFields.clear();
        ViewChanged();
        return;
    }
    FCurNode = item->Node;
    if (auto* table = dynamic_cast<TTableNode*>(FCurNode)) {
        FCurTarvikClass = nullptr;
        SetCurMapTable(table->Table);
        return;
    }
    TTarvikClass* cls = nullptr;
    if (auto* connection = dynamic_cast<TConnectionNode*>(FCurNode)) {
        if (auto* db = dynamic_cast<TTarvikSQLite*>(connection->Connection)) cls = db->RootFeatureClass;
    } else if (auto* node = dynamic_cast<TClassNode*>(FCurNode)) {
        cls = node->TarvikClass;
    } else if (FCurNode->Kind() == TNodeKind::nkPhoto || FCurNode->Kind() == TNodeKind::nkDocument) {
        if (auto* parent = dynamic_cast<TClassNode*>(FCurNode->Parent)) cls = parent->TarvikClass;
    } else {
        return;
    }
    SetTarvikClass(cls);
}

void TInfoPanel::SetTarvikClass(TTarvikClass* Class) {
    FCurTarvikClass = Class;
    if (!Class) return;
    SetCurMapTable(nullptr);
    FillEntityCombo();
}

void TInfoPanel::SetCurMapTable(TMapTable* Table) {
    if (Table == FCurMapTable && Table) {
        if (!ShowsPluginTable()) ShowTableRecord();
        return;
    }
    if (FCurMapTable) FCurMapTable->Release();
    FCurMapTable = Table;
    FPlugin = nullptr;
    if (!Table) return;
    Table->Reference();
    if (ShowsPluginTable()) {
        TProject* project = Table->Project();
        FPlugin = project && project->Modules() ? project->Modules()->GetByName(Table->PluginModule()) : nullptr;
        ++FPluginActivation;
        FView = TRecordView::rvNone;
        FFields.clear();
        FThumbnail.clear();
        FPostEnabled = FInsertVisible = FDeleteVisible = FAddAttributeVisible = false;
        ViewChanged();
        return;
    }
    ShowTableRecord();
}

bool TInfoPanel::ShowsPluginTable() const { return FCurMapTable && !FCurMapTable->PluginModule().empty(); }

namespace {

// The table items of the tree in tree order.
void CollectTableItems(TInfoTreeItem& below, std::vector<TInfoTreeItem*>& items) {
    for (auto& child : below.Children) {
        if (dynamic_cast<TTableNode*>(child->Node)) items.push_back(child.get());
        CollectTableItems(*child, items);
    }
}

std::vector<TInfoTreeItem*> TableItems(TInfoTree& Tree) {
    std::vector<TInfoTreeItem*> items;
    for (auto& root : Tree.Items) {
        if (dynamic_cast<TTableNode*>(root->Node)) items.push_back(root.get());
        CollectTableItems(*root, items);
    }
    return items;
}

TMapModule* TableModule(TMapTable* Table) {
    if (!Table || Table->PluginModule().empty()) return nullptr;
    TProject* project = Table->Project();
    return project && project->Modules() ? project->Modules()->GetByName(Table->PluginModule()) : nullptr;
}

}  // namespace

void TInfoPanel::AnswerPluginActivations() {
    for (TInfoTreeItem* item : TableItems(Tree)) {
        TMapModule* module = TableModule(static_cast<TTableNode*>(item->Node)->Table);
        if (!module || std::find(FActivatedModules.begin(), FActivatedModules.end(), module) != FActivatedModules.end())
            continue;
        module->SetOnActivate(TNotifyEvent(this, &TInfoPanel::PluginActivate));
        FActivatedModules.push_back(module);
    }
}

void TInfoPanel::ForgetPluginActivations() {
    for (TMapModule* module : FActivatedModules) module->SetOnActivate({});
    FActivatedModules.clear();
}

void TInfoPanel::PluginActivate(TObject* Sender) {
    auto* module = dynamic_cast<TMapModule*>(Sender);
    if (!module) return;
    for (TInfoTreeItem* item : TableItems(Tree)) {
        TMapTable* table = static_cast<TTableNode*>(item->Node)->Table;
        if (!table || !SameText(table->PluginModule(), module->GetName())) continue;
        for (TInfoTreeItem* up = item->Parent; up; up = up->Parent) up->Expanded = true;
        Tree.Selected = item;
        Tree.SetLastSelection(item);
        if (OnTreeChanged) OnTreeChanged();
        ShowSelectedNode();
        return;
    }
}

bool TInfoPanel::ShowsTableGroup() const { return TableNode() && FCurMapTable && FCurMapTable->IsGroup(); }

namespace {

void AddGroupMembers(TMapTable& group, int32_t depth, std::vector<TGroupMember>& members) {
    TMapTables* details = group.DetailTables();
    for (int i = 0; details && i < details->Count(); ++i) {
        TMapTable* table = details->GetItem(i);
        members.push_back({table, depth, table->IsGroup()});
        if (table->IsGroup()) AddGroupMembers(*table, depth + 1, members);
    }
}

TInfoTreeItem* FindTableItem(TInfoTreeItem& below, TMapTable* table) {
    for (auto& child : below.Children) {
        if (auto* node = dynamic_cast<TTableNode*>(child->Node); node && node->Table == table) return child.get();
        if (TInfoTreeItem* found = FindTableItem(*child, table)) return found;
    }
    return nullptr;
}

}  // namespace

std::vector<TGroupMember> TInfoPanel::GroupMembers() const {
    std::vector<TGroupMember> members;
    if (ShowsTableGroup()) AddGroupMembers(*FCurMapTable, 0, members);
    return members;
}

void TInfoPanel::ChooseGroupMember(TMapTable* Table) {
    TTableNode* node = TableNode();
    if (!node || !node->TreeNode || !Table) return;
    TInfoTreeItem* item = FindTableItem(*node->TreeNode, Table);
    if (!item) return;
    for (TInfoTreeItem* up = item->Parent; up; up = up->Parent) up->Expanded = true;
    Tree.Selected = item;
    Tree.SetLastSelection(item);
    if (OnTreeChanged) OnTreeChanged();
    ShowSelectedNode();
}

TResultsNode* TInfoPanel::ResultsNode() const { return dynamic_cast<TResultsNode*>(FCurNode); }
TTableNode* TInfoPanel::TableNode() const { return dynamic_cast<TTableNode*>(FCurNode); }

TSQLConnection* TInfoPanel::ClassConnection() const {
    if (FCurTarvikClass) return FCurTarvikClass->Connection;
    return FCurNode ? FCurNode->Connection : nullptr;
}

void TInfoPanel::ViewChanged() {
    if (OnViewChanged) OnViewChanged();
}

// ---------------------------------------------------------------------------------------------
// chooser and navigation

std::string TInfoPanel::ChooserText() const {
    if (FChooserIndex < 0 || FChooserIndex >= static_cast<int32_t>(FChooserItems.size())) return {};
    return FChooserItems[static_cast<size_t>(FChooserIndex)];
}

std::string TInfoPanel::ChooserLabel() const {
    if (!FCurNode) return {};
    if (FCurNode->Kind() == TNodeKind::nkPhoto) return "PhotoId";
    if (FCurNode->Kind() == TNodeKind::nkDocument) return "DocumentId";
    if (FCurTarvikClass && FCurTarvikClass->SQLClassType) return FCurTarvikClass->SQLClassType->AttributeTablesPK;
    return {};
}

void TInfoPanel::FillEntityCombo() {
    FChooserItems.clear();
    FChooserIndex = -1;
    if (!FCurNode) return;
    for (const auto& [key, entity] : FCurNode->Keys) {
        if (key == FCurNode->SelectedKey) FChooserIndex = static_cast<int32_t>(FChooserItems.size());
        FChooserItems.push_back(key);
    }
    if (FChooserItems.size() <= 1) {
        if (FChooserIndex < 0) FChooserIndex = static_cast<int32_t>(FChooserItems.size()) - 1;
    } else {
        FChooserItems.insert(FChooserItems.begin(), AllRecordsText);
        FChooserIndex = FChooserIndex < 0 ? 0 : FChooserIndex + 1;
    }
    ChooseRecord(FChooserIndex);
}

void TInfoPanel::ChooseRecord(int32_t Index) {
    if (!FCurNode) return;
    FChooserIndex = Index;
    const std::string text = ChooserText();
    // The chosen feature becomes the highlighted selection of the map.
    if (FMap && !text.empty() && text != AllRecordsText) {
        auto it = FCurNode->Keys.find(text);
        if (it != FCurNode->Keys.end() && it->second)
            if (TSelection* selection = FMap->Selections().Find(it->second)) {
                FMap->Selections().SetHighlighted(selection);
                ShowTempTag(*selection, *it->second);
            }
    } else if (FMap && FMap->Selections().Count() > 1) {
        FMap->Selections().SetHighlighted(nullptr);
    }
    const std::string key = text == AllRecordsText ? std::string() : text;
    if (key != FCurNode->SelectedKey) {
        FCurNode->SelectedKey = key;
        FCurNode->Changed();
        if (FCurNode->TreeNode) {
            FCurNode->DoExpand(Tree);
            FCurNode->TreeNode->Expanded = true;
        }
    }
    if (ResultsNode()) ShowClassRecord();
    else if (TableNode()) ShowTableRecord();
}

namespace {

// The selected entities: each selection with the other hits at its spot.
int32_t SelectedEntityCount(TSelections& selections) {
    int32_t count = 0;
    for (int i = 0; i < selections.Count(); ++i) {
        TSelection* s = selections.GetItem(i);
        count += 1 + (s->SubSelections() ? s->SubSelections()->Count() : 0);
    }
    return count;
}

}  // namespace

void TInfoPanel::ReleaseTempTag() {
    if (!FTempTag) return;
    FTempTag->Release();
    FTempTag = nullptr;
}

void TInfoPanel::ShowTempTag(TSelection& Selection, TEntity& Entity) {
    ReleaseTempTag();
    TTags& tags = FMap->Tags();
    if (TTag* own = tags.FindSelection(&Selection)) own->UpdateSelection();
    // Among several selected features the map names only the chosen one.
    TDisplay* display = Selection.Display();
    if (!display || SelectedEntityCount(FMap->Selections()) < 2) return;
    tags.Clear();
    // Inside the visible part of the map; a map not drawn yet has none, and any tag point serves.
    const TDRect& visible = FMap->VisibleRect();
    if (!display->GetTag(&Entity).empty())
        if (TTag* tag = visible.Right > visible.Left && visible.Top != visible.Bottom
                            ? tags.AddSelection(&Selection, visible)
                            : tags.AddSelection(&Selection)) {
            // Made for the chooser, not by the user: it goes with the panel's reference.
            tag->SetAutoCreated(true);
            tag->Reference();
            FTempTag = tag;
        }
    FMap->DoRedraw();
}

void TInfoPanel::CopyId() {
    const std::string id = ChooserText();
    if (!id.empty() && id != AllRecordsText) UIServices().SetClipboardText(id);
}

TNavigation TInfoPanel::Navigation() {
    TNavigation nav;
    if (TTableNode* node = TableNode()) {
        TSQLResult* rows = node->ClientDataset();
        if (!rows || !FCurMapTable) return nav;
        const TLinkType link = FCurMapTable->LinkType();
        nav.Visible = rows->RowCount >= 2 && (link == TLinkType::ltOneToMany || link == TLinkType::ltManyToMany);
        nav.First = nav.Prior = rows->CurRow > 0;
        nav.Next = nav.Last = rows->CurRow < rows->RowCount - 1;
        nav.Label = Format("  Row %d of %d", static_cast<int>(rows->CurRow + 1), static_cast<int>(rows->RowCount));
        return nav;
    }
    if (!ResultsNode()) return nav;
    const int32_t count = static_cast<int32_t>(FChooserItems.size());
    nav.Visible = count >= 2;
    std::string label = ChooserLabel();
    if (label.size() >= 2) label.resize(label.size() - 2);
    const int32_t records = count >= 2 ? count - 1 : count;
    if (AllRecords()) {
        nav.First = nav.Next = nav.Last = true;
        nav.Label = Format("  %d %s", records, (label + "s").c_str());
    } else {
        nav.First = nav.Prior = FChooserIndex > 1;
        nav.Next = nav.Last = FChooserIndex < count - 1;
        nav.Label = Format("  %s %d of %d", label.c_str(), FChooserIndex, records);
    }
    return nav;
}

bool TInfoPanel::MoveTableRow(const std::function<bool(TSQLResult&)>& Move) {
    TTableNode* node = TableNode();
    if (!node) return false;
    TSQLResult* rows = node->ClientDataset();
    if (rows && Move(*rows)) {
        node->CurrentRow = rows->CurRow;
        node->KeyChanged = true;
        ShowTableRecord();
    }
    return true;
}

void TInfoPanel::First() {
    const bool table = MoveTableRow([](TSQLResult& rows) {
        if (rows.RowCount == 0) return false;
        rows.First();
        return true;
    });
    if (!table && FChooserItems.size() >= 2) ChooseRecord(1);
}

void TInfoPanel::Prior() {
    const bool table = MoveTableRow([](TSQLResult& rows) {
        if (rows.CurRow <= 0) return false;
        rows.Prev();
        return true;
    });
    if (!table && FChooserIndex > 1) ChooseRecord(FChooserIndex - 1);
}

void TInfoPanel::Next() {
    const bool table = MoveTableRow([](TSQLResult& rows) {
        if (rows.CurRow >= rows.RowCount - 1) return false;
        rows.Next();
        return true;
    });
    if (!table && FChooserIndex < static_cast<int32_t>(FChooserItems.size()) - 1) ChooseRecord(FChooserIndex + 1);
}

void TInfoPanel::Last() {
    const bool table = MoveTableRow([](TSQLResult& rows) {
        if (rows.RowCount == 0) return false;
        rows.Last();
        return true;
    });
    if (!table && !FChooserItems.empty()) ChooseRecord(static_cast<int32_t>(FChooserItems.size()) - 1);
}

// ---------------------------------------------------------------------------------------------
// record views

namespace {

// The text a cell shows: dates in the short date format (a time alone when the date is 0),
// empty for null and for a date of 0.
std::string CellText(TSQLResult& rows, int64_t row, int column, bool isDate) {
    rows.CurRow = row;
    if (rows.IsNull(column)) return {};
    if (!isDate) return rows.GetText(column);
    const TDateTime value = rows.GetDateTime(column);
    if (value == 0) return {};
    return FormatShortDate(value);
}

bool IsDateColumn(const TDataColumn* column) { return column && column->ColumnType == TColumnType::ctDateTime; }

// A lookup field's drop-down: the entries offered for new values by their texts, each with the
// value it stores, and the item that adds an entry where the list takes new ones.
void SetLookupChoices(TRecordField& field, bool integerColumn) {
    TComboChoices& choices = field.Choices;
    choices = TComboChoices();
    const TLookupValues& values = field.Lookup->Values();
    for (int i = 0; i < values.Count(); ++i) {
        if (values[i]->Hidden) continue;
        choices.Items.push_back(values[i]->DisplayText());
        choices.Values.emplace_back(EntryLookupValue(*values[i], integerColumn));
    }
    choices.AllowNew = field.Lookup->AllowAdd;
    field.IntegerLookup = integerColumn;
    if (choices.AllowNew) {
        choices.Items.push_back(AddLookupEntryText);
        choices.Values.push_back(Variant::Null());
    }
}

// The text a stored lookup value shows: its entry's text (hidden entries too: old records
// keep them), else the value itself.
std::string LookupText(const TRecordField& field, const std::string& stored) {
    if (stored.empty()) return stored;
    const int32_t index = field.Choices.FindValue(Variant(stored));
    if (index >= 0) return field.Choices.Items[static_cast<size_t>(index)];
    const TLookupValues& values = field.Lookup->Values();
    for (int i = 0; i < values.Count(); ++i)
        if (values[i]->Hidden && (values[i]->LookupValue == stored || std::to_string(values[i]->ValueId) == stored))
            return values[i]->DisplayText();
    return stored;
}

// Writes the user's edit of a field into the current row.
void StoreField(TSQLResult& rows, int column, const TRecordField& field) {
    if (field.Control == TValueControl::vcCheck) {
        rows.SetInteger(column, field.Check.Checked() ? 1 : 0);
        return;
    }
    const std::string text = field.Control == TValueControl::vcCombo ? TInfoPanel::LookupStoredValue(field)
                                                                       : field.Values.Text();
    if (text.empty()) rows.SetNull(column);
    else if (field.IsDate) rows.SetDateTime(column, GetDateTime(text));
    else rows.SetText(column, text);
}

// A text typed into a lookup drop-down whose stored list takes new entries becomes an entry
// of the list before the post stores its value.
void AddTypedLookupEntries(std::vector<TRecordField>& fields) {
    for (TRecordField& field : fields) {
        if (field.Control != TValueControl::vcCombo || !field.Values.Modified() || !field.Lookup) continue;
        const std::string text = Trim(field.Values.Text());
        if (text.empty() || text == AddLookupEntryText || !field.Choices.AllowNew || field.Lookup->ListId <= 0 ||
            field.Choices.IndexOfText(text) >= 0)
            continue;
        TLookupValue* added = field.Lookup->Values().New(text, std::string());
        if (!added) continue;
        field.Choices.Items.insert(field.Choices.Items.end() - 1, added->DisplayText());
        field.Choices.Values.insert(field.Choices.Values.end() - 1,
                                    Variant(EntryLookupValue(*added, field.IntegerLookup)));
    }
}

}  // namespace

bool TInfoPanel::CanEditValues() {
    TProject* project = FMap ? FMap->Project() : nullptr;
    return !project || project->CapabilitySupported(TCapability::capEditAlpha);
}

std::vector<std::string> TInfoPanel::ShownIds() const {
    if (!FCurNode) return {};
    if (AllRecords()) return FCurNode->AllKeys();
    const std::string id = ChooserText();
    if (id.empty()) return {};
    return {id};
}

void TInfoPanel::ShowClassRecord() {
    FFields.clear();
    FThumbnail.clear();
    FAddAttributeVisible = false;
    FPostEnabled = false;
    FView = TRecordView::rvClass;
    TResultsNode* node = ResultsNode();
    if (!node) {
        ViewChanged();
        return;
    }
    const TNodeKind kind = node->Kind();
    FInsertVisible = FDeleteVisible = kind == TNodeKind::nkPhoto || kind == TNodeKind::nkDocument ||
                                      kind == TNodeKind::nkComponent || kind == TNodeKind::nkAction;
    FillScriptsMenu();
    StoreSessionKeys();
    const std::vector<std::string> ids = ShownIds();
    if (ids.empty() || (!FCurTarvikClass && kind != TNodeKind::nkPhoto && kind != TNodeKind::nkDocument)) {
        ViewChanged();
        return;
    }
    node->LoadFields();
    CurrentFieldValues().clear();
    const bool readOnly = !CanEditValues();
    std::map<TSQLResult*, std::map<std::string, int64_t>> rowsById;
    std::string previousOrigin;
    for (size_t j = 0; j < node->ClassFields.size(); ++j) {
        const TClassField& classField = node->ClassFields[j];
        TSQLResult* rows = nullptr;
        int column = -1;
        if (!FindClassColumn(*node, classField, rows, column)) continue;
        auto found = rowsById.find(rows);
        if (found == rowsById.end()) found = rowsById.emplace(rows, RowsById(*rows)).first;
        TRecordField field;
        field.Tag = static_cast<int32_t>(j);
        field.Column = classField.Column->Name;
        field.Label = field.Column;
        const std::string origin = classField.Column->OriginTable;
        if (classField.ClassNameIndex >= 0 && (j == 0 || origin != previousOrigin))
            field.Heading = node->ClassNames[static_cast<size_t>(classField.ClassNameIndex)];
        previousOrigin = origin;
        field.IsDate = IsDateColumn(classField.Column);
        // The picture above the values shows the thumbnail; its bytes are no value to edit.
        const bool content = kind == TNodeKind::nkPhoto || kind == TNodeKind::nkDocument;
        if (content && SameText(field.Column, "Thumbnail")) {
            if (ids.size() == 1)
                if (auto row = found->second.find(ids.front()); row != found->second.end()) {
                    rows->CurRow = row->second;
                    int32_t size = 0;
                    const void* bytes = rows->IsNull(column) ? nullptr : rows->GetBytes(column, size);
                    if (bytes && size > 0) FThumbnail.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
                }
            continue;
        }
        field.Lookup = classField.Column->GetLookupList();
        if (field.Lookup) SetLookupChoices(field, classField.Column->ColumnType == TColumnType::ctInteger);
        size_t longest = 0;
        std::string last;
        for (const std::string& id : ids) {
            auto row = found->second.find(id);
            last = row == found->second.end() ? std::string() : CellText(*rows, row->second, column, field.IsDate);
            longest = std::max(longest, last.size());
            field.Values.AddValue(field.Lookup ? LookupText(field, last) : last);
        }
        if (field.Lookup && ids.size() == 1) CurrentFieldValues()[field.Column] = last;
        field.ReadOnly = readOnly || classField.Column->ColumnType == TColumnType::ctBLOB;
        if (field.Lookup)
            field.Control = TValueControl::vcCombo;
        else if (classField.Column->ColumnType == TColumnType::ctText &&
                 (longest > 50 || last.find('\n') != std::string::npos))
            field.Control = TValueControl::vcMemo;
        field.Calendar = field.IsDate && !field.ReadOnly;
        field.Link = ids.size() == 1 && !field.Lookup && LooksLikeLink(last);
        FFields.push_back(std::move(field));
    }
    FAddAttributeVisible = !FFields.empty() && !readOnly;
    ViewChanged();
}

void TInfoPanel::ShowTableRecord() {
    FFields.clear();
    FThumbnail.clear();
    FAddAttributeVisible = false;
    FPostEnabled = false;
    FView = TRecordView::rvTable;
    TTableNode* node = TableNode();
    TSQLResult* rows = node && FCurMapTable ? node->ClientDataset() : nullptr;
    if (!rows) {
        ViewChanged();
        return;
    }
    const TLinkType link = FCurMapTable->LinkType();
    FInsertVisible = (link == TLinkType::ltOneToMany || link == TLinkType::ltManyToMany) && !FCurMapTable->ReadOnly;
    FDeleteVisible = !FCurMapTable->ReadOnly && !FCurMapTable->DisableDeletes;
    const bool readOnly = FCurMapTable->IsSQLQuery() || FCurMapTable->ReadOnly || !CanEditValues();
    std::vector<int64_t> shown;
    if (link == TLinkType::ltOneToOne) {
        for (int64_t r = 0; r < rows->RowCount; ++r) shown.push_back(r);
    } else if (rows->RowCount > 0) {
        rows->CurRow = std::clamp<int64_t>(node->CurrentRow, 0, rows->RowCount - 1);
        shown.push_back(rows->CurRow);
    }
    const int64_t current = rows->CurRow;
    for (int c = 0; c < rows->ColumnCount(); ++c) {
        TDataColumn* column = rows->Columns().GetItem(c);
        TMapTableField* setting = FCurMapTable->Fields() ? FCurMapTable->Fields()->GetByName(column->Name) : nullptr;
        if (setting && setting->Hidden()) continue;
        TRecordField field;
        field.Tag = c;
        field.Column = column->Name;
        field.Label = setting && !setting->DisplayLabel().empty() ? setting->DisplayLabel() : column->Name;
        field.Link = setting && setting->SpecialType() != TSpecialType::stField &&
                     setting->SpecialType() != TSpecialType::stPosition;
        field.ReadOnly = readOnly || (setting && setting->ReadOnly());
        field.IsDate = IsDateColumn(column);
        const std::string format = setting ? setting->DisplayFormat() : std::string();
        if (setting && setting->DisplayLabelOnly()) {
            field.Control = TValueControl::vcLabelOnly;
        } else if (SameText(format, "check")) {
            field.Control = TValueControl::vcCheck;
            for (int64_t r : shown) {
                rows->CurRow = r;
                field.Check.AddValue(rows->IsNull(c) ? Variant() : Variant(rows->GetText(c)));
            }
        } else {
            if (const size_t to = format.find(" to "); to != std::string::npos) {
                field.Control = TValueControl::vcSpin;
                int64_t v = 0;
                field.SpinMin = ParseInt64(format.substr(0, to), v) ? static_cast<int32_t>(v) : 0;
                field.SpinMax = ParseInt64(format.substr(to + 4, 10), v) ? static_cast<int32_t>(v) : 10;
            }
            // A lookup column offers its list's texts; read-only, it shows them.
            field.Lookup = setting && setting->IsLookup() ? setting->LookupList() : column->GetLookupList();
            if (field.Lookup && field.Control == TValueControl::vcEdit && !field.ReadOnly) {
                field.Control = TValueControl::vcCombo;
                SetLookupChoices(field, field.Lookup->ListId > 0 && column->ColumnType == TColumnType::ctInteger);
            }
            std::string last;
            for (int64_t r : shown) {
                if (field.Control == TValueControl::vcCombo) {
                    last = LookupText(field, CellText(*rows, r, c, field.IsDate));
                } else if (field.Lookup) {
                    rows->CurRow = r;
                    last = rows->GetDisplayText(c);
                } else {
                    last = CellText(*rows, r, c, field.IsDate);
                }
                field.Values.AddValue(last);
            }
            field.Link = field.Link || (!field.Lookup && !last.empty() && LooksLikeLink(last));
            field.Calendar = field.IsDate && !field.ReadOnly;
        }
        FFields.push_back(std::move(field));
    }
    rows->CurRow = current;
    // Columns are added only to a plain table of the connection that no field settings
    // describe: settings would not know the new column.
    FAddAttributeVisible = !readOnly && (!FCurMapTable->Fields() || FCurMapTable->Fields()->Count() == 0) &&
                           !AttributeTable().empty();
    ViewChanged();
}

void TInfoPanel::EditValue(size_t Field, const std::string& Text) {
    if (Field >= FFields.size() || FFields[Field].ReadOnly) return;
    TRecordField& field = FFields[Field];
    field.Values.UserEdit(Text);
    FPostEnabled = true;
    const TNodeKind kind = FCurNode ? FCurNode->Kind() : TNodeKind::nkBase;
    if (FView == TRecordView::rvClass && kind != TNodeKind::nkPhoto && kind != TNodeKind::nkDocument) {
        // Lists that depend on this value bind what the column will store: a lookup's value,
        // not its text.
        const std::string stored = field.Lookup ? LookupStoredValue(field) : std::string();
        CurrentFieldValues()[field.Column] = field.Lookup && !stored.empty() ? stored : Text;
    }
}

void TInfoPanel::LookupDropDown(size_t Field) {
    if (FView != TRecordView::rvClass || Field >= FFields.size() || !FFields[Field].Lookup) return;
    TRecordField& field = FFields[Field];
    field.Lookup->Reload();
    SetLookupChoices(field, field.IntegerLookup);
}

std::string TInfoPanel::LookupStoredValue(const TRecordField& Field) {
    const std::string text = Trim(Field.Values.Text());
    if (text.empty() || text == AddLookupEntryText) return {};
    const int32_t index = Field.Choices.IndexOfText(text);
    if (index >= 0 && index < static_cast<int32_t>(Field.Choices.Values.size())) {
        const Variant& value = Field.Choices.Values[static_cast<size_t>(index)];
        return value.IsNull() ? std::string() : value.AsString();
    }
    // A list that keeps no entries of its own (a field setting's) stores the typed text.
    return Field.Choices.AllowNew && Field.Lookup && Field.Lookup->ListId <= 0 ? text : std::string();
}

void TInfoPanel::EditCheck(size_t Field) {
    if (Field >= FFields.size() || FFields[Field].ReadOnly) return;
    FFields[Field].Check.UserClick();
    FPostEnabled = true;
}

// ---------------------------------------------------------------------------------------------
// posting

size_t TInfoPanel::PostRecordCount() {
    if (FView == TRecordView::rvClass && ResultsNode()) return ShownIds().size();
    TTableNode* node = FView == TRecordView::rvTable ? TableNode() : nullptr;
    TSQLResult* rows = node && FCurMapTable ? node->ClientDataset() : nullptr;
    if (!rows) return 0;
    if (FCurMapTable->LinkType() != TLinkType::ltOneToOne && rows->RowCount > 0) return 1;
    return std::max<size_t>(1, node->AllKeys().size());
}

void TInfoPanel::PostValues() {
    // Several records take one edit by design ("All records", a one-to-one table of several
    // features), but never unannounced: the user sees how many before anything is written.
    if (const size_t count = PostRecordCount(); count > 1) {
        const std::string question = Format("Write the changes to %d records?", static_cast<int>(count));
        if (UIServices().MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return;
    }
    AddTypedLookupEntries(FFields);
    if (FView == TRecordView::rvClass && ResultsNode()) PostClassRecords();
    else if (FView == TRecordView::rvTable && TableNode()) PostTableRecords();
}

namespace {

// The first of the records whose edit the database refuses, written one by one with plain
// statements inside a transaction that is rolled back: only to name it after a failed post.
std::string FailingRecord(TResultsNode& node, TSQLConnection& connection, const std::vector<TRecordField>& fields,
                          const std::vector<std::string>& ids) {
    std::string failing;
    connection.Start(true);
    try {
        for (const std::string& id : ids) {
            try {
                for (const TRecordField& field : fields) {
                    if (!field.Values.Modified() && !field.Check.Modified()) continue;
                    const TClassField& classField = node.ClassFields.at(static_cast<size_t>(field.Tag));
                    TSQLResult* rows = nullptr;
                    int column = -1;
                    if (!FindClassColumn(node, classField, rows, column) || classField.Column->OriginTable.empty())
                        continue;
                    const std::string value = field.Control == TValueControl::vcCheck
                                                  ? (field.Check.Checked() ? "1" : "0")
                                                  : field.Values.Text();
                    connection.Execute("UPDATE " + connection.QuoteIdent(classField.Column->OriginTable) + " SET " +
                                           connection.QuoteIdent(classField.Column->Name) + "=? WHERE " +
                                           connection.QuoteIdent(rows->Columns().GetItem(0)->Name) + "=?",
                                       {TConstArg(value), TConstArg(id)});
                }
            } catch (const std::exception&) {
                failing = id;
                break;
            }
        }
    } catch (...) {
    }
    connection.Rollback();
    return failing;
}

}  // namespace

void TInfoPanel::PostClassRecords() {
    TResultsNode* node = ResultsNode();
    TSQLConnection* connection = ClassConnection();
    if (!node || !connection) return;
    if (!CanEditValues()) throw Exception("You are not allowed to edit values.");
    const std::vector<std::string> ids = ShownIds();
    // The row of each record in each result set, found once: a record without one gets a row.
    std::map<TSQLResult*, std::unordered_map<int64_t, int64_t>> rowOf;
    for (auto& rows : node->ClassResults) {
        auto& index = rowOf[rows.get()];
        for (int64_t r = 0; r < rows->RowCount; ++r) index.emplace(rows->GetInt64(r, 0), r);
    }
    for (const std::string& id : ids) {
        int64_t key = 0;
        if (!ParseInt64(id, key)) continue;
        for (const TRecordField& field : FFields) {
            if (!field.Values.Modified() && !field.Check.Modified()) continue;
            TSQLResult* rows = nullptr;
            int column = -1;
            if (!FindClassColumn(*node, node->ClassFields.at(static_cast<size_t>(field.Tag)), rows, column)) continue;
            auto& index = rowOf[rows];
            auto found = index.find(key);
            if (found == index.end()) found = index.emplace(key, rows->RowWithId(key)).first;
            rows->CurRow = found->second;
            StoreField(*rows, column, field);
        }
    }
    // Every record in one transaction: all are written or none.
    const bool own = !connection->InTransaction();
    if (own) connection->Start(true);
    try {
        for (auto& rows : node->ClassResults)
            if (rows->Modified()) rows->PostChanges();
        if (own) connection->Commit();
    } catch (const std::exception& e) {
        if (!own) throw;
        connection->Rollback();
        for (auto& rows : node->ClassResults) rows->CancelChanges();
        const std::string failing = FailingRecord(*node, *connection, FFields, ids);
        if (failing.empty()) throw;
        throw Exception("Record " + failing + " was not saved: " + e.what());
    }
    node->ClearFields();
    ShowClassRecord();
    UpdateQueries();
}

void TInfoPanel::UpdateQueries() {
    if (!UpdateQueriesOn || !FCurNode) return;
    TLayerNode* layer = FCurNode->Layer();
    TGeoFeature* feature = layer ? layer->Feature : nullptr;
    if (feature && feature->GeoQueries()) {
        TStringList keys;
        for (const std::string& k : FCurNode->CurrentKeys()) keys.Add(k);
        if (TableNode() && FCurMapTable) {
            TStringList fields;
            for (const std::string& f : FChangedFields) fields.Add(f);
            feature->GeoQueries()->UpdateEntities(keys, FCurMapTable->TableName, &fields, FCurMapTable, nullptr);
        } else {
            feature->GeoQueries()->UpdateEntities(keys, std::string(), nullptr, nullptr, nullptr);
        }
    }
    if (FMap) FMap->DoRedraw();
}

void TInfoPanel::PostTableRow(TTableNode& Node, TSQLResult& Rows, const std::string& Key) {
    const std::string indexField = FCurMapTable->IndexFieldNames;
    int64_t row = -1;
    if (!Key.empty() && Rows.FindColumnIndex(indexField) >= 0) {
        row = Rows.Locate(indexField, Key);
        if (row >= 0) Rows.CurRow = row;
    }
    if (Rows.RowCount == 0 || (!Key.empty() && row < 0)) {
        Rows.CurRow = Rows.InsertRow();
        const int indexColumn = Rows.FindColumnIndex(indexField);
        const std::string key = Key.empty() && !Node.Keys.empty() ? Node.Keys.begin()->first : Key;
        if (indexColumn >= 0) {
            Rows.SetText(indexColumn, key);
            FChangedFields.push_back(indexField);
        }
    }
    for (const TRecordField& field : FFields) {
        if (!field.Values.Modified() && !field.Check.Modified()) continue;
        StoreField(Rows, field.Tag, field);
        FChangedFields.push_back(field.Column);
    }
}

void TInfoPanel::PostTableRecords() {
    TTableNode* node = TableNode();
    TSQLResult* rows = node ? node->ClientDataset() : nullptr;
    if (!rows || !FCurMapTable) return;
    if (!CanEditValues()) throw Exception("You are not allowed to edit values.");
    FChangedFields.clear();
    TSQLConnection* connection = rows->Connection;
    const bool own = connection && !connection->InTransaction();
    if (own) connection->Start(true);
    try {
        if (FCurMapTable->LinkType() != TLinkType::ltOneToOne && rows->RowCount > 0) {
            PostTableRow(*node, *rows, std::string());
        } else {
            for (const std::string& key : node->AllKeys()) PostTableRow(*node, *rows, key);
        }
        rows->PostChanges();
        if (own) connection->Commit();
    } catch (...) {
        if (own) connection->Rollback();
        rows->CancelChanges();
        throw;
    }
    UpdateQueries();
    // The rows are read again, with what the database made of them.
    node->ParentChanged();
    ShowTableRecord();
}

void TInfoPanel::CancelChanges() {
    if (TTableNode* node = TableNode())
        if (TSQLResult* rows = node->ClientDataset()) rows->CancelChanges();
    if (FCurTarvikClass) ShowClassRecord();
    else ShowTableRecord();
}

// ---------------------------------------------------------------------------------------------
// commands

namespace {

bool RefuseWithoutRight(TInfoPanel& panel) {
    if (panel.CanEditValues()) return false;
    UIServices().MessageDlg("You are not allowed to edit values.", mtWarning, mbOK);
    return true;
}

// What the records of a node are, as the questions and statements name them.
enum class TParentKind { pkNone, pkFeature, pkComponent, pkAction };

TParentKind ParentKindOf(const TBaseNode* node) {
    switch (node ? node->Kind() : TNodeKind::nkBase) {
    case TNodeKind::nkLayer:
    case TNodeKind::nkClass: return TParentKind::pkFeature;
    case TNodeKind::nkComponent:
    case TNodeKind::nkAllComponents: return TParentKind::pkComponent;
    case TNodeKind::nkAction:
    case TNodeKind::nkAllActions: return TParentKind::pkAction;
    default: return TParentKind::pkNone;
    }
}

int64_t SingleInt(TSQLConnection& connection, const std::string& sql, int64_t key) {
    std::unique_ptr<TSQLResult> rows = connection.GetSQLResult(sql, {TConstArg(key)}, 1);
    return rows && rows->RowCount > 0 && !rows->IsNull(0) ? rows->GetInt64(0) : 0;
}

std::string ClassNameOf(const TBaseNode* node) {
    const auto* results = dynamic_cast<const TResultsNode*>(node);
    return results && results->TarvikClass ? results->TarvikClass->Name : std::string();
}

}  // namespace

TBaseNode* TInfoPanel::ParentRecordsNode() const { return FCurNode ? FCurNode->Parent : nullptr; }

int64_t TInfoPanel::AddComponent(TTarvikClass* ComponentClass, bool ParentIsCurrent) {
    return AddChildren(ComponentClass, ParentIsCurrent, false);
}

int64_t TInfoPanel::AddAction(TTarvikClass* ActionClass, bool ParentIsCurrent) {
    return AddChildren(ActionClass, ParentIsCurrent, true);
}

int64_t TInfoPanel::AddChildren(TTarvikClass* ChildClass, bool ParentIsCurrent, bool Action) {
    if (!ChildClass || !FCurNode || RefuseWithoutRight(*this)) return 0;
    TBaseNode* parent = ParentIsCurrent ? FCurNode : ParentRecordsNode();
    const TParentKind kind = ParentKindOf(parent);
    if (kind == TParentKind::pkNone || (!Action && kind == TParentKind::pkAction)) return 0;
    const std::vector<std::string> keys = parent->CurrentKeys();
    if (keys.empty()) return 0;
    if (keys.size() > 1) {
        std::string question = Action ? "Add an action of class " + ChildClass->Name + " and link to "
                                      : "Add a component of class " + ChildClass->Name + " to ";
        question += "each of the " + std::to_string(keys.size()) + " selected ";
        question += kind == TParentKind::pkFeature ? "features of class "
                    : kind == TParentKind::pkComponent ? "components of class "
                                                      : "actions of class ";
        question += ClassNameOf(parent) + "?";
        if (UIServices().MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return 0;
    }
    auto* db = dynamic_cast<TTarvikSQLite*>(ChildClass->Connection);
    if (!db) return 0;
    int64_t first = 0;
    db->Start(true);
    try {
        for (const std::string& k : keys) {
            int64_t key = 0;
            if (!ParseInt64(k, key)) continue;
            const int64_t id = db->GetUniqueId();
            const TDateTime now = Clock().Now();
            if (!Action) {
                const int64_t parentComponent = kind == TParentKind::pkComponent ? key : 0;
                const int64_t feature = kind == TParentKind::pkComponent
                                            ? SingleInt(*db, "SELECT FeatureId FROM components WHERE ComponentId=?", key)
                                            : key;
                db->ExecuteLogged("INSERT INTO components (ComponentId, ComponentClassId, ParentComponentId, FeatureId, "
                                  "Timestamp, UserId) VALUES (?, ?, ?, ?, ?, ?)",
                                  {TConstArg(id), TConstArg(ChildClass->ClassId), TConstArg(parentComponent),
                                   TConstArg(feature), TConstArg(now), TConstArg(db->UserId)},
                                  "components", id);
            } else {
                int64_t feature = key, component = 0, parentAction = 0;
                if (kind == TParentKind::pkComponent) {
                    feature = SingleInt(*db, "SELECT FeatureId FROM components WHERE ComponentId=?", key);
                    component = key;
                } else if (kind == TParentKind::pkAction) {
                    component = SingleInt(*db, "SELECT ComponentId FROM actions WHERE ActionId=?", key);
                    feature = SingleInt(*db, "SELECT FeatureId FROM actions WHERE ActionId=?", key);
                    parentAction = key;
                }
                db->ExecuteLogged("INSERT INTO actions (ActionId, ActionClassId, FeatureId, ComponentId, "
                                  "ParentActionId, Timestamp, UserId) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                  {TConstArg(id), TConstArg(ChildClass->ClassId), TConstArg(feature),
                                   TConstArg(component), TConstArg(parentAction), TConstArg(now),
                                   TConstArg(db->UserId)},
                                  "actions", id);
            }
            if (first == 0) first = id;
        }
        db->Commit();
    } catch (...) {
        db->Rollback();
        throw;
    }
    return first;
}

void TInfoPanel::AddMissingComponents() {
    auto* node = dynamic_cast<TClassNode*>(FCurNode);
    if (!node || !node->TarvikClass || node->Kind() != TNodeKind::nkComponent || RefuseWithoutRight(*this)) return;
    TBaseNode* parent = node->Parent;
    const TParentKind kind = ParentKindOf(parent);
    auto* db = dynamic_cast<TTarvikSQLite*>(node->TarvikClass->Connection);
    if (!db || kind == TParentKind::pkNone || kind == TParentKind::pkAction) return;
    const bool underFeature = kind == TParentKind::pkFeature;
    const std::string find = underFeature
                                 ? "SELECT ComponentId FROM components WHERE FeatureId=? AND ComponentClassId=?"
                                 : "SELECT ComponentId FROM components WHERE ParentComponentId=? AND ComponentClassId=?";
    std::vector<int64_t> missing;
    for (const std::string& k : parent->AllKeys()) {
        int64_t key = 0;
        if (!ParseInt64(k, key)) continue;
        std::unique_ptr<TSQLResult> rows =
            db->GetSQLResult(find, {TConstArg(key), TConstArg(node->TarvikClass->ClassId)}, 1);
        if (!rows || rows->RowCount == 0) missing.push_back(key);
    }
    const std::string name = node->TarvikClass->Name;
    if (missing.empty()) {
        UIServices().MessageDlg("There is an equal amount of " + name + " components and " + ClassNameOf(parent) +
                                    " features/components",
                                mtInformation, mbOK);
        return;
    }
    std::string question = "Add a component of class " + name + " to ";
    if (missing.size() == 1)
        question += std::string("the selected ") + (underFeature ? "feature?" : "component?");
    else
        question += "each of the " + std::to_string(missing.size()) + " selected " +
                    (underFeature ? "features" : "components") + " that are missing components of that class?";
    if (UIServices().MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return;
    db->Start(true);
    try {
        for (int64_t key : missing) {
            const int64_t id = db->GetUniqueId();
            const int64_t feature =
                underFeature ? key : SingleInt(*db, "SELECT FeatureId FROM components WHERE ComponentId=?", key);
            db->ExecuteLogged("INSERT INTO components (ComponentId, ComponentClassId, ParentComponentId, FeatureId) "
                              "VALUES (?, ?, ?, ?)",
                              {TConstArg(id), TConstArg(node->TarvikClass->ClassId),
                               TConstArg(underFeature ? int64_t{0} : key), TConstArg(feature)},
                              "components", id);
        }
        db->Commit();
    } catch (...) {
        db->Rollback();
        throw;
    }
    Update();
}

void TInfoPanel::InsertRecord() {
    if (!FCurNode || RefuseWithoutRight(*this)) return;
    if (TTableNode* node = TableNode()) {
        TSQLResult* rows = node->ClientDataset();
        if (!rows || !FCurMapTable) return;
        const std::vector<std::string> keys = node->AllKeys();
        // A row needs exactly one master record to belong to.
        if (keys.empty()) {
            UIServices().MessageDlg("There is no master record to add a row to.", mtWarning, mbOK);
            return;
        }
        if (keys.size() > 1) {
            UIServices().MessageDlg(Format("Multiple master keys. You will need to specify a value for %s to "
                                           "establish the master-detail link.",
                                           FCurMapTable->IndexFieldNames.c_str()),
                                    mtWarning, mbOK);
            return;
        }
        node->KeyChanged = true;
        rows->CurRow = rows->InsertRow();
        node->CurrentRow = rows->CurRow;
        for (TRecordField& field : FFields) {
            field.Values.Clear();
            field.Check.Clear();
            if (SameText(field.Column, FCurMapTable->IndexFieldNames)) field.Values.UserEdit(keys.front());
        }
        FPostEnabled = true;
        ViewChanged();
        return;
    }
    const TNodeKind kind = FCurNode->Kind();
    if (kind == TNodeKind::nkPhoto) return AddPhotographs();
    if (kind == TNodeKind::nkDocument) return AddDocuments();
    if (kind != TNodeKind::nkComponent && kind != TNodeKind::nkAction) return;
    auto* node = static_cast<TClassNode*>(FCurNode);
    const int64_t id = kind == TNodeKind::nkComponent ? AddComponent(node->TarvikClass, false)
                                                      : AddAction(node->TarvikClass, false);
    if (id == 0) return;
    node->AddKey(std::to_string(id));
    node->SelectedKey = std::to_string(id);
    node->Changed();
    node->ClearFields();
    FillEntityCombo();
}

void TInfoPanel::DeletePhotograph() {
    const std::string chosen = ChooserText();
    int64_t photoId = 0;
    if (chosen.empty() || chosen == AllRecordsText || !ParseInt64(chosen, photoId)) return;
    auto* owner = dynamic_cast<TClassNode*>(FCurNode->Parent);
    TSQLConnection* connection = FCurNode->Connection;
    if (!owner || !connection) return;
    IInfoPanelServices* services = NeedServices();
    if (!services) return;
    const IInfoPanelServices::TContentDelete choice = services->AskDeletePhotograph(*connection, photoId);
    if (choice == IInfoPanelServices::TContentDelete::cdCancel) return;
    if (choice == IInfoPanelServices::TContentDelete::cdLinkOnly) {
        std::string condition;
        switch (ParentKindOf(owner)) {
        case TParentKind::pkFeature:
            condition = std::string("FeatureId ") + KeysIn + " AND (ComponentId IS NULL OR ComponentId=0)";
            break;
        case TParentKind::pkComponent: condition = std::string("ComponentId ") + KeysIn; break;
        case TParentKind::pkAction: condition = std::string("ActionId ") + KeysIn; break;
        default: return;
        }
        connection->ExecuteLogged("DELETE FROM photographs_link WHERE " + condition + " AND PhotoId=?",
                                  {TConstArg(KeyArray(owner->CurrentKeys())), TConstArg(photoId)},
                                  "photographs_link", photoId);
    } else {
        services->DeletePhotograph(*connection, photoId);
    }
    // The index of the deleted photograph among the node's photographs.
    const bool hadAll = !FChooserItems.empty() && FChooserItems.front() == AllRecordsText;
    const int32_t position = std::max(0, FChooserIndex - (hadAll ? 1 : 0));
    auto* node = static_cast<TResultsNode*>(FCurNode);
    node->ClearFields();
    owner->AddPhotos();
    node->SelectedKey.clear();
    std::vector<std::string> keys = node->AllKeys();
    if (!keys.empty()) {
        // The photograph that took the deleted one's place, else the new last one.
        node->SelectedKey = keys[std::min(static_cast<size_t>(position), keys.size() - 1)];
    }
    node->Changed();
    // The node's item shows the new count.
    if (OnTreeChanged) OnTreeChanged();
    FillEntityCombo();
}

void TInfoPanel::DeleteRecord() {
    if (!FCurNode || RefuseWithoutRight(*this)) return;
    if (TTableNode* node = TableNode()) {
        TSQLResult* rows = node->ClientDataset();
        if (!rows || rows->RowCount == 0) return;
        if (UIServices().MessageDlg("Delete current row?", mtConfirmation, mbYesNo) != mrYes) return;
        rows->DeleteRow();
        rows->PostChanges();
        UpdateQueries();
        node->ParentChanged();
        node->KeyChanged = true;
        ShowTableRecord();
        return;
    }
    const TNodeKind kind = FCurNode->Kind();
    if (kind == TNodeKind::nkPhoto) {
        DeletePhotograph();
        return;
    }
    if (kind == TNodeKind::nkDocument) {
        DeleteDocument();
        return;
    }
    if (kind != TNodeKind::nkComponent && kind != TNodeKind::nkAction) return;
    auto* node = static_cast<TClassNode*>(FCurNode);
    if (!node->TarvikClass) return;
    const std::string chosen = ChooserText();
    std::vector<std::string> deleted;
    if (!chosen.empty() && chosen != AllRecordsText) {
        int64_t id = 0;
        if (!ParseInt64(chosen, id)) return;
        if (UIServices().MessageDlg(Format("Delete %s %s?", node->TarvikClass->Name.c_str(), chosen.c_str()),
                                    mtConfirmation, mbYesNo) != mrYes)
            return;
        node->TarvikClass->DeleteEntity(id);
        deleted.push_back(chosen);
    } else if (!node->Keys.empty()) {
        if (UIServices().MessageDlg(Format("Delete %d %s?", static_cast<int>(node->Keys.size()),
                                           node->TarvikClass->Name.c_str()),
                                    mtConfirmation, mbYesNo) != mrYes)
            return;
        TStringList ids;
        for (const std::string& k : node->AllKeys()) ids.Add(k);
        node->TarvikClass->DeleteEntities(ids);
        deleted = node->AllKeys();
    }
    const int32_t position = FChooserIndex;
    for (const std::string& k : deleted) node->Keys.erase(k);
    node->SelectedKey.clear();
    const std::vector<std::string> keys = node->AllKeys();
    if (!keys.empty() && position > 0)
        node->SelectedKey = keys[std::min(static_cast<size_t>(position - 1), keys.size() - 1)];
    node->ClearFields();
    node->Changed();
    FillEntityCombo();
}

// ---------------------------------------------------------------------------------------------
// photographs and documents

namespace {

std::vector<int64_t> IntegerKeys(const std::vector<std::string>& keys) {
    std::vector<int64_t> ids;
    for (const std::string& k : keys)
        if (int64_t id = 0; ParseInt64(k, id)) ids.push_back(id);
    return ids;
}

// The keys of the nearest ancestor (or the node itself) of a kind, joined by ",".
std::string AncestorKeys(TBaseNode* node, TNodeKind kind) {
    for (TBaseNode* n = node; n; n = n->Parent)
        if (n->Kind() == kind) {
            if (kind == TNodeKind::nkLayer && !static_cast<TLayerNode*>(n)->Feature) return {};
            std::string joined;
            for (int64_t id : IntegerKeys(n->CurrentKeys())) joined += (joined.empty() ? "" : ",") + std::to_string(id);
            return joined;
        }
    return {};
}

}  // namespace

TClassNode* TInfoPanel::ContentTarget(TContentOwner& Owner) const {
    if (!FCurNode) return nullptr;
    TBaseNode* node = FCurNode;
    if (node->Kind() == TNodeKind::nkPhoto || node->Kind() == TNodeKind::nkDocument) node = node->Parent;
    switch (node ? node->Kind() : TNodeKind::nkBase) {
    case TNodeKind::nkLayer:
        if (!static_cast<TLayerNode*>(node)->Feature || !static_cast<TLayerNode*>(node)->TarvikClass) return nullptr;
        Owner = TContentOwner::coFeatures;
        break;
    case TNodeKind::nkComponent: Owner = TContentOwner::coComponents; break;
    case TNodeKind::nkAction: Owner = TContentOwner::coActions; break;
    default: return nullptr;
    }
    return static_cast<TClassNode*>(node);
}

std::vector<int64_t> TInfoPanel::ContentKeys(TClassNode& Target, TContentOwner Owner, bool Photographs) {
    std::vector<int64_t> keys = IntegerKeys(Target.CurrentKeys());
    if (keys.size() > 1) {
        const std::string question = std::string(Photographs ? "Link photograph(s) to multiple " : "Link document(s) to multiple ") +
                                     (Owner == TContentOwner::coFeatures     ? "features"
                                      : Owner == TContentOwner::coComponents ? "components"
                                                                             : "actions") +
                                     "?";
        if (UIServices().MessageDlg(question, mtConfirmation, mbYes | mbCancel) != mrYes) keys.clear();
    }
    return keys;
}

void TInfoPanel::ContentAdded(TClassNode& Target, bool Photographs, const std::vector<int64_t>& Ids) {
    TResultsNode* before = Photographs ? static_cast<TResultsNode*>(Target.PhotoNode.get()) : Target.DocumentNode.get();
    const bool hadItem = before && before->TreeNode;
    if (Photographs) Target.AddPhotos();
    else Target.AddDocuments();
    TResultsNode* node = Photographs ? static_cast<TResultsNode*>(Target.PhotoNode.get()) : Target.DocumentNode.get();
    // The target's children are made again only when the new node has no item yet; the current
    // node is then the target itself, never one of the children that go.
    if (Target.TreeNode && !hadItem) Target.DoExpand(Tree);
    else if (node) node->Changed();
    if (Target.TreeNode) Target.TreeNode->Expanded = true;
    node = Photographs ? static_cast<TResultsNode*>(Target.PhotoNode.get()) : Target.DocumentNode.get();
    if (OnTreeChanged) OnTreeChanged();
    if (node && FCurNode == node && !Ids.empty()) {
        node->SelectedKey = std::to_string(Ids.front());
        node->Changed();
        node->ClearFields();
        FillEntityCombo();
    }
}

void TInfoPanel::AddPhotographs() {
    TContentOwner owner = TContentOwner::coFeatures;
    TClassNode* target = ContentTarget(owner);
    if (!target || !target->Connection || RefuseWithoutRight(*this)) return;
    const std::vector<int64_t> keys = ContentKeys(*target, owner, true);
    if (keys.empty()) return;
    IInfoPanelServices* services = NeedServices();
    if (!services) return;
    const std::vector<int64_t> added = services->AddPhotographs(*target->Connection, owner, keys);
    if (!added.empty()) ContentAdded(*target, true, added);
}

void TInfoPanel::AddDocuments() {
    TContentOwner owner = TContentOwner::coFeatures;
    TClassNode* target = ContentTarget(owner);
    if (!target || !target->Connection || RefuseWithoutRight(*this)) return;
    const std::vector<int64_t> keys = ContentKeys(*target, owner, false);
    if (keys.empty()) return;
    IInfoPanelServices* services = NeedServices();
    if (!services) return;
    const std::vector<int64_t> added = services->AddDocuments(*target->Connection, owner, keys);
    if (!added.empty()) ContentAdded(*target, false, added);
}

void TInfoPanel::OpenContent() {
    if (!FCurNode || !FCurNode->Connection) return;
    const TNodeKind kind = FCurNode->Kind();
    int64_t id = 0;
    if ((kind != TNodeKind::nkPhoto && kind != TNodeKind::nkDocument) || !ParseInt64(ChooserText(), id)) return;
    IInfoPanelServices* services = NeedServices();
    if (!services) return;
    if (kind == TNodeKind::nkPhoto) services->ShowPhotograph(*FCurNode->Connection, id);
    else services->OpenDocument(*FCurNode->Connection, id);
}

void TInfoPanel::DeleteDocument() {
    int64_t documentId = 0;
    if (!ParseInt64(ChooserText(), documentId)) return;
    TSQLConnection* connection = FCurNode->Connection;
    auto* owner = dynamic_cast<TClassNode*>(FCurNode->Parent);
    if (!owner || !connection) return;
    IInfoPanelServices* services = NeedServices();
    if (!services) return;
    const std::string features = AncestorKeys(owner, TNodeKind::nkLayer);
    const IInfoPanelServices::TContentDelete choice =
        services->AskDeleteDocument(*connection, documentId, features, AncestorKeys(owner, TNodeKind::nkComponent),
                                    AncestorKeys(owner, TNodeKind::nkAction));
    if (choice == IInfoPanelServices::TContentDelete::cdCancel) return;
    if (choice == IInfoPanelServices::TContentDelete::cdLinkOnly) services->UnlinkDocument(*connection, features, documentId);
    else services->DeleteDocument(*connection, documentId);
    const bool hadAll = !FChooserItems.empty() && FChooserItems.front() == AllRecordsText;
    const int32_t position = std::max(0, FChooserIndex - (hadAll ? 1 : 0));
    auto* node = static_cast<TResultsNode*>(FCurNode);
    node->ClearFields();
    owner->AddDocuments();
    node->SelectedKey.clear();
    const std::vector<std::string> keys = node->AllKeys();
    if (!keys.empty()) node->SelectedKey = keys[std::min(static_cast<size_t>(position), keys.size() - 1)];
    node->Changed();
    if (OnTreeChanged) OnTreeChanged();
    FillEntityCombo();
}

std::string TInfoPanel::AttributeTable() const {
    if (!FCurNode) return {};
    if (TableNode()) {
        if (!FCurMapTable || FCurMapTable->IsSQLQuery() || FCurMapTable->ReadOnly) return {};
        TSQLConnection* connection = TableNode()->ClientDataset() ? TableNode()->ClientDataset()->Connection : nullptr;
        const std::string& name = FCurMapTable->TableName;
        return connection && !name.empty() && connection->FindTable(name) ? name : std::string();
    }
    if (FCurNode->Kind() == TNodeKind::nkPhoto) return "photographs";
    if (FCurNode->Kind() == TNodeKind::nkDocument) return "documents";
    // A class without its attribute table gets it here, as the new column needs one.
    TSQLTable* table = FCurTarvikClass ? FCurTarvikClass->GetAttributeTable() : nullptr;
    return table ? table->TableName : std::string();
}

void TInfoPanel::AddAttribute() {
    const std::string table = AttributeTable();
    TSQLConnection* connection = TableNode() && TableNode()->ClientDataset() ? TableNode()->ClientDataset()->Connection
                                                                             : ClassConnection();
    if (table.empty() || !connection || RefuseWithoutRight(*this)) return;
    IInfoPanelServices* services = NeedServices();
    if (!services || !services->AddAttribute(*connection, table)) return;
    if (TTableNode* node = TableNode()) {
        node->ParentChanged();
        node->KeyChanged = true;
        ShowTableRecord();
    } else if (auto* node = ResultsNode()) {
        node->ClearFields();
        ShowClassRecord();
    }
}

void TInfoPanel::LinkLabelClick(size_t Field) {
    if (Field >= FFields.size() || !FCurNode) return;
    if (TTableNode* node = TableNode(); node && FCurMapTable && FCurMapTable->Fields() &&
                                        FCurMapTable->Fields()->GetByName(FFields[Field].Column)) {
        TMapTableField* setting = FCurMapTable->Fields()->GetByName(FFields[Field].Column);
        if (setting->SpecialType() != TSpecialType::stField && setting->SpecialType() != TSpecialType::stPosition) {
            setting->ExecuteSpecial(node->ClientDataset(), FMap, nullptr);
            ShowTableRecord();
            return;
        }
    }
    const std::string text = FFields[Field].Values.Text();
    if (text.empty()) return;
    std::string base;
    TProject* project = FMap ? FMap->Project() : nullptr;
    if (project && !project->Location().empty())
        base = std::filesystem::path(project->Location()).parent_path().string();
    for (const std::string& link : LinkTargets(text, base)) OpenFieldDocument(link);
}

// ---------------------------------------------------------------------------------------------
// scripts, reports and the tabular view

void TInfoPanel::FillScriptsMenu() {
    FScripts.clear();
    auto* node = dynamic_cast<TClassNode*>(FCurNode);
    if (!node || !FCurTarvikClass || !FCurTarvikClass->AppData || !FCurTarvikClass->Connection) return;
    const std::optional<std::vector<int64_t>> ids = ParseScriptIds(FCurTarvikClass->AppData->ToUTF8String());
    if (!ids) return;
    std::vector<std::string> keys;
    for (int64_t id : *ids) keys.push_back(std::to_string(id));
    TSQLConnection* connection = FCurTarvikClass->Connection;
    if (!connection->TableExists("sqlscripts")) return;
    std::unique_ptr<TSQLResult> rows = connection->GetSQLResult(
        std::string("SELECT Title, ScriptId FROM sqlscripts WHERE ScriptId ") + KeysIn, {TConstArg(KeyArray(keys))}, -1);
    for (int64_t r = 0; rows && r < rows->RowCount; ++r) {
        rows->CurRow = r;
        FScripts.push_back({rows->GetText(0), rows->GetInt64(1)});
    }
}

void TInfoPanel::StoreSessionKeys() {
    auto* db = FCurTarvikClass ? dynamic_cast<TTarvikSQLite*>(FCurTarvikClass->Connection) : nullptr;
    if (!db || !FCurNode || !FCurTarvikClass->SQLClassType) return;
    db->SessionVars[FCurTarvikClass->SQLClassType->AttributeTablesPK] =
        !FCurNode->SelectedKey.empty() ? FCurNode->SelectedKey : JoinKeys(FCurNode->AllKeys());
}

void TInfoPanel::RunScript(int64_t ScriptId) {
    // Only a script the class lists runs, and only for a user who may change values.
    const bool listed = std::any_of(FScripts.begin(), FScripts.end(),
                                    [&](const TScriptItem& s) { return s.ScriptId == ScriptId; });
    if (!listed || RefuseWithoutRight(*this)) return;
    TSQLConnection* connection = ClassConnection();
    IInfoPanelServices* services = connection ? NeedServices() : nullptr;
    if (!services) return;
    services->RunScript(*connection, ScriptId);
    Update();
}

std::vector<std::string> TInfoPanel::ReportKeys() const { return FCurNode ? FCurNode->CurrentKeys() : std::vector<std::string>(); }

void TInfoPanel::RunReport(TReport* Report) {
    if (Report) Report->Execute(JoinKeys(ReportKeys()));
}

void TInfoPanel::ShowTabularView() {
    if (!FCurNode) return;
    TSQLConnection* connection = ClassConnection();
    if (!connection) return;
    // Only integers reach the statement.
    std::string keys;
    for (const std::string& k : FCurNode->AllKeys()) {
        int64_t id = 0;
        if (ParseInt64(k, id)) keys += (keys.empty() ? "" : ",") + std::to_string(id);
    }
    if (keys.empty()) return;
    std::string sql, caption = FCurTarvikClass ? FCurTarvikClass->Name : std::string();
    switch (FCurNode->Kind()) {
    case TNodeKind::nkPhoto: sql = "SELECT * FROM photographs WHERE PhotoId IN (" + keys + ")"; break;
    case TNodeKind::nkDocument: sql = "SELECT * FROM documents WHERE DocumentId IN (" + keys + ")"; break;
    case TNodeKind::nkLayer:
    case TNodeKind::nkClass:
        if (FCurTarvikClass) sql = FCurTarvikClass->GetAttributesSQL("*", "features.FeatureId IN (" + keys + ")", true, false, false);
        break;
    case TNodeKind::nkAction:
        if (FCurTarvikClass) sql = FCurTarvikClass->GetAttributesSQL("*", "actions.ActionId IN (" + keys + ")", true, false, false);
        break;
    case TNodeKind::nkComponent:
    case TNodeKind::nkAllComponents:
        if (FCurTarvikClass)
            sql = FCurTarvikClass->GetAttributesSQL("*", "components.ComponentId IN (" + keys + ")", true, false, false);
        break;
    default: break;
    }
    if (sql.empty()) return;
    if (IInfoPanelServices* services = NeedServices()) services->ShowSQLResult(*connection, sql, caption);
}

// ---------------------------------------------------------------------------------------------
// printing

void TInfoPanel::LayoutRecords(TPrintPage& Page) {
    const double valueX = std::min(50.0, Page.MarginWidth() / 3);
    auto line = [&](const std::string& label, const std::string& value) {
        Page.TextOut(label);
        Page.SetCurX(valueX);
        Page.TextOut(value.empty() ? std::string(" ") : value, Page.MarginWidth() - valueX);
        Page.NewLine(1.0);
    };
    if (TResultsNode* node = ResultsNode(); node && FView == TRecordView::rvClass) {
        std::map<TSQLResult*, std::map<std::string, int64_t>> rowsById;
        for (auto& rows : node->ClassResults) rowsById.emplace(rows.get(), RowsById(*rows));
        for (const std::string& id : ShownIds()) {
            Page.TextOut(ChooserLabel() + " " + id);
            Page.NewLine(1.5);
            for (size_t j = 0; j < node->ClassFields.size(); ++j) {
                TSQLResult* rows = nullptr;
                int column = -1;
                if (!FindClassColumn(*node, node->ClassFields[j], rows, column)) continue;
                const auto& byId = rowsById[rows];
                auto row = byId.find(id);
                line(node->ClassFields[j].Column->Name,
                     row == byId.end() ? std::string()
                                       : CellText(*rows, row->second, column, IsDateColumn(node->ClassFields[j].Column)));
            }
            Page.NewLine(1.0);
        }
        return;
    }
    if (TTableNode* node = TableNode(); node && FView == TRecordView::rvTable) {
        TSQLResult* rows = node->ClientDataset();
        if (!rows) return;
        const int64_t current = rows->CurRow;
        for (int64_t r = 0; r < rows->RowCount; ++r) {
            for (const TRecordField& field : FFields) {
                if (field.Control == TValueControl::vcLabelOnly) continue;
                line(field.Label, CellText(*rows, r, field.Tag, field.IsDate));
            }
            Page.NewLine(1.0);
        }
        rows->CurRow = current;
    }
}

void TInfoPanel::Print() {
    if (View() == TRecordView::rvNone) return;
    if (IInfoPanelServices* services = NeedServices())
        services->Print("Records", [this](TPrinter& Printer) { PrintRecords(Printer); });
}

void TInfoPanel::PrintRecords(TPrinter& Printer) {
    Printer.Title = "Records";
    Printer.BeginDoc();
    try {
        int32_t pages = 1;
        for (int32_t page = 1; page <= pages; ++page) {
            if (page > 1) Printer.NewPage();
            TPrintPage writer(Printer);
            writer.SetLeftMargin(20);
            writer.SetRightMargin(15);
            writer.SetTopMargin(15);
            writer.SetBottomMargin(15);
            TCanvasFont font = writer.Font();
            font.Height = FontHeightForPoints(9, Printer.PixelsPerInchY());
            writer.SetFont(font);
            writer.SetPageNumber(page);
            LayoutRecords(writer);
            pages = writer.PageCount();
        }
        Printer.EndDoc();
    } catch (...) {
        Printer.Abort();
        throw;
    }
}

}  // namespace tarvik
