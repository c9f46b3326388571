// Column settings of linked tables: their stored properties, the lookup lists they build and
// the action a click on a value performs.
//
// Field actions take their targets from table data, so what a value may reach is limited: a
// file must lie inside the project's folder (no absolute name, no "../" and no link leading
// out), an address must be an http or https URL, a file that can be run is opened only after
// the user agreed, and an action library is loaded from the project's folder only after the
// user agreed to load it. Nothing goes through a shell.
#include "core/StringUtils.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/EntityKinds.h"
#include "features/GeoFeature.h"
#include "features/FieldViewerHooks.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/Unicode.h"
#include "project/EngineRoutines.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "symbology/Display.h"

#include <filesystem>
#include <vector>
#include <sys/stat.h>

namespace tarvik {

// The cursor column types, stored by name with the field settings.
TARVIK_REGISTER_ENUM(TColumnType, "ctUnknown", "ctInteger", "ctFloat", "ctText", "ctBLOB", "ctBoolean", "ctDateTime",
                     "ctGeometry");

// Each line ties a property name to its getter and setter. The quoted names identify the stored
// settings, so renaming one cuts it off from projects already saved under the old name.
TARVIK_REGISTER_CLASS(TMapTableField, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("DisplayLabel", &TMapTableField::DisplayLabel, &TMapTableField::SetDisplayLabel);
    c.Property("DisplayLabelOnly", &TMapTableField::DisplayLabelOnly, &TMapTableField::SetDisplayLabelOnly);
    c.Property("FieldName", &TMapTableField::FieldName, &TMapTableField::SetFieldName);
    c.Property("FieldType", &TMapTableField::FieldType, &TMapTableField::SetFieldType);
    c.Property("Size", &TMapTableField::Size, &TMapTableField::SetSize);
    c.Property("DeclaredType", &TMapTableField::DeclaredType, &TMapTableField::SetDeclaredType);
    c.Property("ColumnType", &TMapTableField::ColumnType, &TMapTableField::SetColumnType);
    c.Property("CustomField", &TMapTableField::CustomField, &TMapTableField::SetCustomField);
    c.Property("SpecialType", &TMapTableField::SpecialType, &TMapTableField::SetSpecialType);
    c.Property("Hidden", &TMapTableField::Hidden, &TMapTableField::SetHidden);
    c.Property("ReadOnly", &TMapTableField::ReadOnly, &TMapTableField::SetReadOnly);
    c.Property("LinkedFeatureId", &TMapTableField::LinkedFeatureId, &TMapTableField::SetLinkedFeatureId);
    c.Property("Module", &TMapTableField::Module, &TMapTableField::SetModule);
    c.Property("DisplayFormat", &TMapTableField::DisplayFormat, &TMapTableField::SetDisplayFormat);
    c.Property("DisplayWidth", &TMapTableField::DisplayWidth, &TMapTableField::SetDisplayWidth);
    c.Property("DisplayLines", &TMapTableField::DisplayLines, &TMapTableField::SetDisplayLines);
    c.Property("KeyFields", &TMapTableField::KeyFields, &TMapTableField::SetKeyFields);
    c.Property("LookupTableName", &TMapTableField::LookupTableName, &TMapTableField::SetLookupTableName);
    c.Property("LookupFields", &TMapTableField::LookupFields, &TMapTableField::SetLookupFields);
    c.Property("LookupResult", &TMapTableField::LookupResult, &TMapTableField::SetLookupResult);
    c.Property("LookupOrder", &TMapTableField::LookupOrder, &TMapTableField::SetLookupOrder);
    c.Property("LookupListKeys", &TMapTableField::LookupListKeys, &TMapTableField::SetLookupListKeys);
    c.Property("LookupListValues", &TMapTableField::LookupListValues, &TMapTableField::SetLookupListValues);
    c.Property("LookupSQL", &TMapTableField::LookupSQL, &TMapTableField::SetLookupSQL);
    c.Property("LookupListId", &TMapTableField::LookupListId, &TMapTableField::SetLookupListId);
    // This getter is not a plain read: LookupType() decides an ltUnknown type first, so reading
    // the property returns the decided type and keeps it in the field.
    c.Property("LookupType", &TMapTableField::LookupType, &TMapTableField::SetLookupType);
    c.Property("CachedLookup", &TMapTableField::CachedLookup, &TMapTableField::SetCachedLookup);
    c.Property("Expression", &TMapTableField::Expression, &TMapTableField::SetExpression);
    c.Property("SpreadsheetTableId", &TMapTableField::SpreadsheetTableId, &TMapTableField::SetSpreadsheetTableId);
    c.Property("AutoFormTableId", &TMapTableField::AutoFormTableId, &TMapTableField::SetAutoFormTableId);
    c.Property("ReportId", &TMapTableField::ReportId, &TMapTableField::SetReportId);
}

TARVIK_REGISTER_CLASS(TMapTableFields, TProjectObjects) {}

namespace {

// The entry a field action calls: the display's path, the value and the value again.
using TFieldClickedProc = void (*)(const char16_t* DisplayPath, const char16_t* Value, const char16_t* Value2);

bool IsFieldActionAddress(const std::string& Value) {
    const std::string lower = LowerCase(Value);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// The folder of the project file, resolved; empty for a project that has no file yet.
std::filesystem::path FieldActionFolder(TProject* Project) {
    if (!Project || Project->Location().empty()) return {};
    std::error_code ec;
    // The folder is resolved too, because LiesInsideFolder compares it with resolved paths. If the
    // project were opened through a link and the folder left as written, its own files would
    // appear to lie outside.
    std::filesystem::path folder = std::filesystem::weakly_canonical(
        std::filesystem::absolute(std::filesystem::path(Project->Location()).parent_path()), ec);
    // An error yields the empty path, which ProjectFolderFile treats as a refusal, so an
    // unresolvable folder admits no file.
    return ec ? std::filesystem::path() : folder;
}

// Compares whole path components, not text. With folder /p/map, /p/map/a.jpg gives "a.jpg" and is
// inside, while /p/map2/a.jpg gives "../map2/a.jpg" and is outside, although a plain prefix test
// would accept it. Folder must already be resolved.
bool LiesInsideFolder(const std::filesystem::path& Folder, const std::filesystem::path& Path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(Path, ec);
    if (ec) return false;
    // lexically_relative returns an empty path when no relative form exists, hence the test for
    // empty before the first component is read.
    const std::filesystem::path rel = resolved.lexically_relative(Folder);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Value as a file of the project tree: relative, "\" read as "/", and still inside the folder
// once resolved (links included). False when it leaves the folder.
bool ProjectFolderFile(TProject* Project, const std::string& Value, std::string& Path) {
    // Path is written only on success. ExecuteSpecial relies on this: it presets its path with the
    // value and still has that text after a refusal.
    const std::filesystem::path folder = FieldActionFolder(Project);
    if (folder.empty()) return false;
    std::string value = Value;
    for (char& ch : value)
        if (ch == '\\') ch = '/';
    // Checked after the backslashes are turned, so "C:\a.jpg" is caught by its colon and
    // "\\host\a.jpg" by its leading slash. An absolute name must not reach folder / value, since
    // joining one replaces the folder.
    const bool drive = value.size() >= 2 && value[1] == ':';
    if (value.empty() || value[0] == '/' || drive) return false;
    // Normalising drops inner steps, so "img/../a.jpg" becomes a.jpg in the folder. The caller
    // gets this path; the link-resolved form serves only for the check.
    const std::filesystem::path path = (folder / value).lexically_normal();
    if (!LiesInsideFolder(folder, path)) return false;
    Path = path.string();
    return true;
}

namespace {

// A file the desktop might start as a program rather than show.
bool IsRunnableFile(const std::string& Path) {
    // stat follows links, so a link is judged by its target. One execute bit, for owner, group or
    // others, is enough.
    struct stat st {};
    if (::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    // Catches files that carry no execute bit but are started through a handler or interpreter. It
    // also decides when stat failed.
    const std::string ext = LowerCase(std::filesystem::path(Path).extension().string());
    return ext == ".desktop" || ext == ".sh" || ext == ".exe" || ext == ".bat" || ext == ".jar" || ext == ".appimage";
}

void RefuseFieldActionPath(const std::string& Value) {
    UIServices().MessageDlg("\"" + Value + "\" does not name a file in the project folder.", mtWarning, mbOK);
}

}  // namespace

namespace {
// The function-local static is built on first use, so hooks can be installed or read during static
// initialisation whatever the order of the source files.
TFieldViewerHooks& FieldViewersSlot() {
    static TFieldViewerHooks Hooks;
    return Hooks;
}

// The hourglass while a viewer opens.
struct TFieldHourglass {
    // The member initialiser runs before the constructor body, so the old cursor is read before
    // the hourglass replaces it. The destructor restores it on every way out of the scope,
    // exceptions included.
    TCursor Saved = UIServices().ScreenCursor();
    TFieldHourglass() { UIServices().SetScreenCursor(crHourGlass); }
    ~TFieldHourglass() { UIServices().SetScreenCursor(Saved); }
};
}  // namespace

// Replaces the whole set, so hooks left empty in the new one are gone. ExecuteSpecial tests each
// hook before use: without a player or picture viewer the file goes to OpenFieldDocument, and
// without an object editor the user gets a message.
void SetFieldViewerHooks(TFieldViewerHooks Hooks) {
    NoteInstalled(__func__);
    FieldViewersSlot() = std::move(Hooks);
}

const TFieldViewerHooks& FieldViewerHooks() { return FieldViewersSlot(); }

void OpenFieldDocument(const std::string& Path) {
    // The tests short-circuit: a web address is never looked up on disk, and the question appears
    // only for a file that counts as runnable. Any answer but yes opens nothing.
    if (!IsFieldActionAddress(Path) && IsRunnableFile(Path) &&
        UIServices().MessageDlg(Path + " is a program. Do you wish to run it?", mtConfirmation, mbYesNo) != mrYes)
        return;
    OpenWithShell(Path);
}

namespace {

// Sets the field of the current row of T (a new row when T is empty).
void StoreFieldValue(TSQLResult* T, const std::string& FieldName, const std::string& Value) {
    if (!T) return;
    // The column is looked up before a row is inserted, so an unknown field name does not leave an
    // empty new row behind.
    const int col = T->FindColumnIndex(FieldName);
    if (col < 0) return;
    if (T->RowCount == 0) T->CurRow = T->InsertRow();
    T->SetText(T->CurRow, col, Value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMapTableField: lifecycle

TMapTableField::~TMapTableField() {
    // The list goes through FreeLookupList and the library through UnloadLibrary because either
    // may be absent, and both routines cope with that.
    FreeLookupList();
    UnloadLibrary();
}

// Must run before the lookup settings are used: the setters, IsLookup and LookupType dereference
// the two string lists without a null test.
void TMapTableField::InitDefaults() {
    TProjectObject::InitDefaults();
    FLookupListKeys = std::make_unique<TStringList>();
    FLookupListValues = std::make_unique<TStringList>();
    FDisplayLines = 3;
}

void TMapTableField::ReleaseReferences() {
    TProjectObject::ReleaseReferences();
    // LinkedFeature takes ids of 0 and below as no link, so -1 detaches the field from its feature
    // class.
    FLinkedFeatureId = -1;
}

// Copies through the setters rather than the members, which gives the string lists their own text
// and makes SetModule unload a library that no longer fits. A source of another class is left to
// the base class.
void TMapTableField::Assign(TObject* Source) {
    auto* source = dynamic_cast<TMapTableField*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    // The setters may each report a change, so the whole run is bracketed as one update. EndUpdate
    // must be reached for every BeginUpdate.
    BeginUpdate();
    SetDisplayLabel(source->DisplayLabel());
    SetDisplayLabelOnly(source->DisplayLabelOnly());
    SetFieldName(source->FieldName());
    SetFieldType(source->FieldType());
    SetSize(source->Size());
    SetCustomField(source->CustomField());
    SetSpecialType(source->SpecialType());
    SetHidden(source->Hidden());
    SetReadOnly(source->ReadOnly());
    SetLinkedFeatureId(source->LinkedFeatureId());
    SetModule(source->Module());
    SetDisplayFormat(source->DisplayFormat());
    SetDisplayWidth(source->DisplayWidth());
    SetKeyFields(source->KeyFields());
    SetLookupTableName(source->LookupTableName());
    SetLookupFields(source->LookupFields());
    SetLookupResult(source->LookupResult());
    SetLookupOrder(source->LookupOrder());
    SetLookupListKeys(source->LookupListKeys());
    SetLookupListValues(source->LookupListValues());
    SetLookupSQL(source->LookupSQL());
    // Reading the type makes the source decide it if it was ltUnknown, so the copy receives a
    // decided type, for example ltList when the source has only list keys.
    SetLookupType(source->LookupType());
    SetLookupListId(source->LookupListId());
    SetCachedLookup(source->CachedLookup());
    SetExpression(source->Expression());
    SetSpreadsheetTableId(source->SpreadsheetTableId());
    SetAutoFormTableId(source->AutoFormTableId());
    EndUpdate();
}

// Copies the text, so the caller keeps its list; null empties this one. Equal text returns early
// and reports no change. Keys and values are paired by line number, so the two lists have to be
// edited together.
void TMapTableField::SetLookupListKeys(TStrings* Value) {
    const std::string text = Value ? Value->Text() : std::string();
    if (text == FLookupListKeys->Text()) return;
    FLookupListKeys->SetText(text);
    Changed();
}

void TMapTableField::SetLookupListValues(TStrings* Value) {
    const std::string text = Value ? Value->Text() : std::string();
    if (text == FLookupListValues->Text()) return;
    FLookupListValues->SetText(text);
    Changed();
}

// Null while the field is in no TMapTableFields collection, or in one whose parent is not a map
// table. Callers have to test for it.
TMapTable* TMapTableField::MapTable() const {
    auto* fields = dynamic_cast<TMapTableFields*>(GetCollection());
    return fields ? fields->MapTable() : nullptr;
}

TGeoFeature* TMapTableField::LinkedFeature() const {
    if (FLinkedFeatureId <= 0 || !Project() || !Project()->GeoFeatures()) return nullptr;
    return Project()->GeoFeatures()->GetGeoFeatureById(FLinkedFeatureId);
}

// The id is resolved through the detail tables of the field's own table, not the whole project.
// Ids of 0 and below mean none.
TMapTable* TMapTableField::SpreadsheetTable() const {
    TMapTable* table = MapTable();
    return table && FSpreadsheetTableId > 0 ? table->DetailTables()->GetById(FSpreadsheetTableId) : nullptr;
}

TMapTable* TMapTableField::AutoFormTable() const {
    TMapTable* table = MapTable();
    return table && FAutoFormTableId > 0 ? table->DetailTables()->GetById(FAutoFormTableId) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// lookups

bool TMapTableField::IsLookup() const {
    // Tests the settings without deciding the type, so it can stay const. An explicit ltNone wins
    // over any settings. A table name counts only together with its lookup fields: the name alone,
    // with no SQL, keys or list id, gives false.
    if (FLookupType == TLookupType::ltNone) return false;
    if ((!FLookupTableName.empty() && !FLookupFields.empty()) || !FLookupSQL.empty()) return true;
    return FLookupListKeys->Count() > 0 || FLookupListId >= 1;
}

// Decides an ltUnknown type once and stores it, so ask only when the settings are in place: with
// none set the field becomes ltNone, and IsLookup then returns false.
TLookupType TMapTableField::LookupType() {
    if (FLookupType != TLookupType::ltUnknown) return FLookupType;
    // The order is the precedence. A field with a complete table lookup and list keys as well
    // becomes ltTable, and its keys are not used.
    if (!FLookupTableName.empty() && !FLookupFields.empty()) FLookupType = TLookupType::ltTable;
    else if (!FLookupSQL.empty()) FLookupType = TLookupType::ltSQL;
    else if (FLookupListKeys->Count() > 0) FLookupType = TLookupType::ltList;
    else if (FLookupListId > 0) FLookupType = TLookupType::ltInternal;
    else FLookupType = TLookupType::ltNone;
    return FLookupType;
}

// FLookupList points either into FOwnedLookupList or to a list held by the connection. Only the
// owned one is destroyed, but the pointer is cleared in both cases so that it cannot outlive its
// list.
void TMapTableField::FreeLookupList() {
    FOwnedLookupList.reset();
    FLookupList = nullptr;
}

// Nothing is built here; the next LookupList call reads the source again.
void TMapTableField::RefreshLookup() { FreeLookupList(); }

// Builds the list on first request and returns the kept one until FreeLookupList. The field or the
// connection owns the result, so callers must not free it or hold it past a refresh.
TLookupList* TMapTableField::LookupList() {
    if (FLookupList) return FLookupList;
    TMapTable* table = MapTable();
    auto addValue = [](TLookupList& list, const std::string* code, const std::string& display) {
        TLookupValue* value = list.Values().Add();
        if (code) {
            value->LookupValue = *code;
            // A code that reads as a number also sets ValueId: "17" gives 17, while "A3" is kept
            // only as text.
            int64_t id = 0;
            if (TryStrToInt64(*code, id)) value->ValueId = id;
        }
        value->DisplayValue = display;
    };
    // With a code, column 0 is the code and column 1 the text shown. Without one, column 0 is the
    // text and the entry gets no code.
    auto rowsInto = [&addValue](TLookupList& list, TSQLCursor& cursor, bool withCode) {
        while (cursor.Fetch()) {
            if (withCode) {
                const std::string code = cursor.GetText(0);
                addValue(list, &code, cursor.GetText(1));
            } else {
                addValue(list, nullptr, cursor.GetText(0));
            }
        }
    };
    switch (LookupType()) {
        case TLookupType::ltTable: {
            TSQLConnection* connection = table ? table->Connection() : nullptr;
            // Nothing is cached on this way out, so a later call tries again once the table has a
            // connection.
            if (!connection) return nullptr;
            // A result field equal to the key field would only repeat the column. Keys "ID" with
            // result "NAME" select two columns; "ID" with "ID" selects one, and its values are
            // shown as they are.
            const bool withResult = !FLookupResult.empty() && FLookupResult != FLookupFields;
            std::string sql = "SELECT " + table->QuoteIdent(FLookupFields);
            if (withResult) sql += ", " + table->QuoteIdent(FLookupResult);
            sql += " FROM " + table->QuoteIdent(FLookupTableName);
            if (!FLookupOrder.empty()) sql += " ORDER BY " + table->QuoteIdent(FLookupOrder);
            std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql);
            auto list = std::make_unique<TLookupList>(nullptr);
            // Filled as a local and handed over only when complete, so an exception while fetching
            // leaves no half-built list in the field.
            rowsInto(*list, *cursor, withResult);
            FOwnedLookupList = std::move(list);
            break;
        }
        case TLookupType::ltSQL: {
            TSQLConnection* connection = table ? table->Connection() : nullptr;
            if (!connection) return nullptr;
            std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(FLookupSQL);
            auto list = std::make_unique<TLookupList>(nullptr);
            // The column count of the query decides: from two columns on, the first is the code
            // and the second the text, and further columns are ignored.
            rowsInto(*list, *cursor, cursor->ColumnCount() >= 2);
            FOwnedLookupList = std::move(list);
            break;
        }
        case TLookupType::ltList: {
            auto list = std::make_unique<TLookupList>(nullptr);
            for (int i = 0; i < FLookupListKeys->Count(); ++i) {
                const std::string code = FLookupListKeys->Strings(i);
                // The keys set the length. With three keys and two values the third entry gets an
                // empty text, and surplus values are ignored.
                addValue(*list, &code, i < FLookupListValues->Count() ? FLookupListValues->Strings(i) : std::string());
            }
            FOwnedLookupList = std::move(list);
            break;
        }
        case TLookupType::ltInternal: {
            TSQLConnection* connection = table ? table->Connection() : nullptr;
            if (!connection) return nullptr;
            FLookupList = connection->LookupLists().FindList(FLookupListId);
            // Returns here because the list belongs to the connection. The common ending would
            // overwrite the pointer with the empty FOwnedLookupList.
            return FLookupList;
        }
        default: return nullptr;
    }
    FLookupList = FOwnedLookupList.get();
    return FLookupList;
}

// Refreshes each lookup field, so the cursor gets newly built entries, and attaches them to the
// column of the same name. The columns only borrow the lists; the next refresh of a field ends the
// life of a list it owns.
void TMapTable::AddLookups(TDataCursor& Cursor) {
    for (int i = 0; i < FFields->Count(); ++i) {
        TMapTableField* field = FFields->GetItem(i);
        if (!field->IsLookup()) continue;
        field->RefreshLookup();
        TDataColumn* column = Cursor.FindColumn(field->FieldName());
        if (!column) continue;
        column->LookupList = field->LookupList();
        // Marks a column that has a list but no list id of its own with -1; an id already set is
        // kept.
        if (column->LookupList && column->LookupListId == 0) column->LookupListId = -1;
    }
}

// ---------------------------------------------------------------------------------------------
// field actions

void TMapTableField::SetModule(const std::string& Value) {
    if (Value == FModule) return;
    // Unloaded before the new name is stored, because ExecuteSpecial loads only while FLibrary is
    // null and would otherwise search the old library for the new entry. Changing just the entry
    // name unloads it as well, so the user is asked again.
    UnloadLibrary();
    SetSetting(FModule, Value);
}

void TMapTableField::UnloadLibrary() {
    if (FLibrary) FreeLibrary(FLibrary);
    // Cleared so that a second call, such as the destructor's after SetModule, does not free the
    // handle twice.
    FLibrary = nullptr;
}

// Runs the action for the current row's value. The value is first classified as blank, web address
// or project file, then FSpecialType selects the action. Actions on files use the trimmed, checked
// path; viewers and libraries also get the raw text. T, DrawTarget and Display may be null.
void TMapTableField::ExecuteSpecial(TSQLResult* T, TDrawTarget* DrawTarget, TDisplay* Display) {
    const int col = T ? T->FindColumnIndex(FFieldName) : -1;
    const std::string raw = T && T->RowCount > 0 && col >= 0 ? T->GetText(T->CurRow, col) : std::string();
    const std::string value = Trim(raw);
    const bool web = IsFieldActionAddress(value);
    std::string path = value;
    // Blank values and web addresses count as inside because they name no file to check. For a
    // project file, path becomes the full name; after a refusal it is still the plain value.
    bool inside = value.empty() || web || ProjectFolderFile(Project(), value, path);

    // Files named by the data must exist, else the user may point at the file (inside the
    // project folder), which is then stored relative to the project file.
    auto locate = [&]() -> bool {
        if (!inside) {
            RefuseFieldActionPath(value);
            return false;
        }
        // A web address is accepted without checking that it exists. A blank value ends on the
        // next line without a dialog, as there is no file to look for.
        if (web || (!value.empty() && std::filesystem::is_regular_file(path))) return true;
        if (value.empty()) return false;
        if (UIServices().MessageDlg("Could not find " + path + ". Do you wish to locate this file?", mtConfirmation,
                                    mbYesNo) != mrYes)
            return false;
        TFileDialogParams params;
        params.FileName = std::filesystem::path(path).filename().string();
        params.InitialDir = FieldActionFolder(Project()).string();
        params.Options = ofFileMustExist;
        if (!UIServices().OpenDialog(params) || !std::filesystem::is_regular_file(params.FileName)) return false;
        // Project() needs no test here: a value that is neither blank nor web got this far only
        // through ProjectFolderFile, which fails without a project.
        const std::string relative = MakeRelativePath(Project()->Location(), params.FileName);
        std::string chosen;
        // The chosen file goes through the same check as a value from the table, since the dialog
        // lets the user leave the folder. Only then is it stored, and path is set so that the
        // action goes on with it at once.
        if (!ProjectFolderFile(Project(), relative, chosen)) {
            RefuseFieldActionPath(params.FileName);
            return false;
        }
        StoreFieldValue(T, FFieldName, relative);
        path = chosen;
        return true;
    };

    switch (FSpecialType) {
        case TSpecialType::stMultiMedia:
            if (!locate()) break;
            // The player hook is given local files only; a web address goes to OpenFieldDocument
            // even when a player is installed.
            if (const auto& play = FieldViewerHooks().PlayMedia; play && !web) {
                const TFieldHourglass hourglass;
                play(path);
            } else {
                OpenFieldDocument(path);
            }
            break;
        case TSpecialType::stDocument:
            if (locate()) OpenFieldDocument(path);
            break;
        case TSpecialType::stPicture: {
            if (!inside) {
                RefuseFieldActionPath(value);
                break;
            }
            const bool tiled = CompareText(std::filesystem::path(path).extension().string(), ".ijp") == 0;
            // A tiled picture not built yet is built from the JPEG it was to be made of.
            if (!value.empty() && tiled && FieldViewerHooks().ShowTiledPicture) {
                const TFieldHourglass hourglass;
                BuildMissingPyramid(path);
            }
            if (!value.empty() && std::filesystem::is_regular_file(path)) {
                const TFieldViewerHooks& viewers = FieldViewerHooks();
                const auto& show = tiled ? viewers.ShowTiledPicture : viewers.ShowPicture;
                if (!show) {
                    OpenFieldDocument(path);
                    break;
                }
                const TFieldHourglass hourglass;
                show(path, raw);
                break;
            }
            // Reached when the value is blank or names no existing file. Unlike locate, this only
            // stores the picture chosen; it is shown at the next click.
            TFileDialogParams params;
            params.Title = "Open picture";
            params.Filter = "Tiled pictures (*.ijp)|*.ijp|" + PictureFileFilter();
            params.InitialDir = FieldActionFolder(Project()).string();
            params.Options = ofFileMustExist;
            if (!UIServices().OpenDialog(params)) break;
            const std::string relative = MakeRelativePath(Project()->Location(), params.FileName);
            std::string chosen;
            if (!ProjectFolderFile(Project(), relative, chosen)) {
                RefuseFieldActionPath(params.FileName);
                break;
            }
            StoreFieldValue(T, FFieldName, relative);
            break;
        }
        case TSpecialType::stOLE: {
            const auto& edit = FieldViewerHooks().EditObject;
            if (!edit) {
                UIServices().MessageDlg("Embedded objects cannot be shown on this system.", mtInformation, mbOK);
                break;
            }
            std::vector<uint8_t> object;
            // A null or missing cell leaves the object empty, and the editor starts from that. The
            // bytes are copied into a vector of their own, which is what gets written back.
            if (T && T->RowCount > 0 && col >= 0 && !T->IsNull(T->CurRow, col)) {
                int32_t size = 0;
                const void* bytes = T->GetBytes(T->CurRow, col, size);
                if (bytes && size > 0) object.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
            }
            // A false result from the editor leaves the table untouched, and no row is inserted
            // for it. Without a table or column there is nowhere to store the result.
            if (!edit(object, FFieldName) || !T || col < 0) break;
            if (T->RowCount == 0) T->CurRow = T->InsertRow();
            T->SetBytes(T->CurRow, col, object.data(), static_cast<int32_t>(object.size()));
            T->PostChanges();
            break;
        }
        case TSpecialType::stMap: {
            TGeoFeature* feature = LinkedFeature();
            if (!feature || !DrawTarget) break;
            DrawTarget->BeginUpdate();
            DrawTarget->Tags().Clear();
            DrawTarget->EndUpdate();
            DrawTarget->DoRepaint();
            break;
        }
        case TSpecialType::stModule: {
            if (FModule.empty()) break;
            // A project module with this exact name takes precedence; only when none is found is
            // the text read as a library name.
            if (Project() && Project()->Modules())
                if (TMapModule* module = Project()->Modules()->GetByName(FModule)) {
                    module->Activate(DrawTarget, MapTable(), std::string());
                    break;
                }
            // Splits at the first blank: "act.so Show" calls Show in act.so, while "act.so" alone
            // calls FieldClicked.
            const size_t blank = FModule.find(' ');
            const std::string library = blank == std::string::npos ? FModule : FModule.substr(0, blank);
            const std::string entry =
                blank == std::string::npos ? std::string("FieldClicked") : FModule.substr(blank + 1, 1000);
            std::string file;
            if (!ProjectFolderFile(Project(), library, file)) {
                RefuseFieldActionPath(library);
                break;
            }
            // The question is asked only when the library is not loaded yet. Later clicks reuse
            // the handle until SetModule or the destructor unloads it.
            if (!FLibrary) {
                if (!std::filesystem::is_regular_file(file)) break;
                if (UIServices().MessageDlg("Do you wish to load the library " + file + " and call " + entry + "?",
                                            mtConfirmation, mbYesNo) != mrYes)
                    break;
                FLibrary = LoadLibrary(file);
                if (!FLibrary) break;
            }
            // The cast is unchecked: the exported entry must have exactly the signature of
            // TFieldClickedProc.
            auto proc = reinterpret_cast<TFieldClickedProc>(GetProcAddress(FLibrary, entry));
            if (!proc) break;
            // Both strings are locals that last just for the call, so the library must copy
            // whatever it wants to keep.
            const std::u16string displayPath = Utf8ToUtf16(Display ? Display->GetPath() : std::string());
            const std::u16string text = Utf8ToUtf16(raw);
            proc(displayPath.c_str(), text.c_str(), text.c_str());
            break;
        }
        case TSpecialType::stAutoForm:
            // The blank test uses the trimmed text, but the table receives the raw value, outer
            // spaces included.
            if (TMapTable* table = AutoFormTable(); table && !Trim(raw).empty()) table->GetResultset2(raw);
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// TMapTableFields

TMapTableFields::TMapTableFields(TMapObject* Table) : TProjectObjects(Table, ItemClassOf<TMapTableField>()) {}

// Goes through the other Add with ctUnknown and then sets the field type, so creation stays in one
// place.
TMapTableField* TMapTableFields::Add(const std::string& FieldName, TFieldType DataType, int32_t Size) {
    TMapTableField* field = Add(FieldName, TColumnType::ctUnknown, Size);
    field->SetFieldType(DataType);
    return field;
}

TMapTableField* TMapTableFields::Add(const std::string& FieldName, TColumnType ColumnType, int32_t Size) {
    // The cast holds because the constructor registers TMapTableField as the item class of this
    // collection.
    auto* field = static_cast<TMapTableField*>(TProjectObjects::Add());
    field->SetFieldName(FieldName);
    field->SetColumnTypeOrd(ColumnType);
    field->SetSize(Size);
    return field;
}

TMapTableField* TMapTableFields::GetItem(int Index) const {
    return static_cast<TMapTableField*>(TProjectObjects::GetItem(Index));
}

// A linear search that ignores case, so "Name" finds "NAME". With duplicates the first in
// collection order wins; null means no such field.
TMapTableField* TMapTableFields::GetByName(const std::string& FieldName) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->FieldName(), FieldName)) return GetItem(i);
    return nullptr;
}

// The constructor accepts any TMapObject as parent, so this is null when the parent is not a map
// table.
TMapTable* TMapTableFields::MapTable() const { return dynamic_cast<TMapTable*>(Parent()); }

// Passes a change in the fields on to the table, after the base class has handled it, so that the
// table counts as changed too.
void TMapTableFields::DoUpdate(const TClassInfo* ItemClass) {
    TProjectObjects::DoUpdate(ItemClass);
    if (TMapTable* table = MapTable()) table->Changed();
}

}  // namespace tarvik
