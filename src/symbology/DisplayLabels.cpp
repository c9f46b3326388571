// What labels a display's entities on the map, the tag text that identifies an entity, and the
// tag action the user can run for an entity's key.
//
// What must stay true:
// - the label form is decoded once per LabelFieldName, and a label field the project database
//   does not know costs no further database traffic until the name changes;
// - the tag columns of one project-database table are read with one statement, the entity's
//   id bound, the names quoted;
// - a tag action takes its program or library from the project file, so neither runs before
//   the user agreed to that action text; a library must lie in the project's folder; a program
//   gets the key as its only argument, never through a shell, and a key starting with "-" is
//   refused so that it cannot be read as an option;
// - a program is a file the user may execute (or a name with ".exe"), a library a shared object
//   (".so", or ".dll" of older projects); any other text names a plug-in module.
#include "core/MapObjects.h"
#include "core/HashTable.h"
#include "core/StringUtils.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "features/MemLabels.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Unicode.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace {

// The entry a tag-action library exports: the display's path and the entity's key.
using TEntityTagProc = void (*)(const char16_t* DisplayPath, const char16_t* Key);

constexpr int32_t LabelFormFeatureId = -2;
constexpr int32_t LabelFormColumn = -3;

// The digit at the end of a "Label#n" or tag "Labeln" name; 0 when it is no digit.
int32_t LabelPartNumber(const std::string& Name) {
    const char last = Name.back();
    return last >= '0' && last <= '9' ? last - '0' : 0;
}

int32_t DecodeLabelForm(const std::string& Name) {
    if (Name == "Label") return 0;
    if (Name.size() > 5 && Name[5] == '#' && Name.compare(0, 5, "Label") == 0) return LabelPartNumber(Name);
    static const std::string featureId = "FeatureId", dottedId = ".FeatureId";
    if (Name == featureId ||
        (Name.size() > dottedId.size() && Name.compare(Name.size() - dottedId.size(), dottedId.size(), dottedId) == 0))
        return LabelFormFeatureId;
    return LabelFormColumn;
}

// Part N (from 1) of the "|"-separated Text; empty when Text has fewer parts; N = 0: the whole.
std::string LabelTextPart(const std::string& Text, int32_t N) {
    if (N <= 0) return Text;
    size_t start = 0;
    for (int32_t i = 1; i < N; ++i) {
        const size_t bar = Text.find('|', start);
        if (bar == std::string::npos) return std::string();
        start = bar + 1;
    }
    const size_t end = Text.find('|', start);
    return Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct TTagFieldItem {
    std::string Table, Caption, Value;
};

// Builds the tag lines of one entity: columns of project-database tables wait in a pending
// list so that a table's columns are read together.
class TTagFieldCollector {
public:
    TTagFieldCollector(TEntity& Entity, TSQLConnection* Connection) : FEntity(Entity), FConnection(Connection) {}

    // A column of a table with a FeatureId column; false when the connection does not know it.
    bool AddDatabaseColumn(const std::string& Entry) {
        if (!FConnection) return false;
        std::string table, column;
        FConnection->ParseIdent(Entry, table, column);
        if (table.empty()) table = "features";
        if (column.empty() || !FConnection->ColumnExists(table, column) || !FConnection->ColumnExists(table, "FeatureId"))
            return false;
        if (table != FPendingTable) {
            RunPending();
            FPendingTable = table;
        }
        if (!FPendingColumns.empty()) FPendingColumns += ", ";
        FPendingColumns += FConnection->QuoteIdent(column, true);
        return true;
    }

    // A column of a linked table of Feature, read through the table's rows for the entity's key.
    void AddLinkedColumn(TGeoFeature& Feature, const std::string& Entry) {
        const size_t dot = Entry.rfind('.');
        if (dot == std::string::npos) return;
        const std::string tableName = Entry.substr(0, dot), column = Entry.substr(dot + 1);
        if (tableName != FCurrentTable || !FHasCurrentTable) {
            RunPending();
            FCurrentTable = tableName;
            FHasCurrentTable = true;
            FRows.reset();
            FLinked = Feature.DetailTables() ? Feature.DetailTables()->GetByName(tableName) : nullptr;
            if (FLinked) {
                try {
                    FRows = FLinked->GetResultset2(FEntity.GetKey2(FLinked->MasterFields));
                } catch (const std::exception&) {
                    FRows.reset();
                }
            }
        }
        if (!FRows || FRows->RowCount <= 0) return;
        const int col = FRows->FindColumnIndex(column);
        if (col < 0) return;
        std::string caption = column;
        if (TMapTableField* field = FLinked->Fields() ? FLinked->Fields()->GetByName(column) : nullptr;
            field && !field->DisplayLabel().empty())
            caption = field->DisplayLabel();
        const int64_t row = FRows->CurRow >= 0 && FRows->CurRow < FRows->RowCount ? FRows->CurRow : 0;
        Items.push_back({tableName, caption, FRows->GetDisplayText(row, col)});
    }

    void RunPending() {
        if (FPendingColumns.empty()) return;
        const std::string sql = "SELECT " + FPendingColumns + " FROM " + FConnection->QuoteIdent(FPendingTable, true) +
                                " WHERE FeatureId=?";
        FPendingColumns.clear();
        std::unique_ptr<TSQLResult> result = FConnection->GetSQLResult(sql, {TConstArg(FEntity.GetId())}, 1);
        if (!result || result->RowCount <= 0) return;
        for (int c = 0; c < result->ColumnCount(); ++c)
            Items.push_back({FPendingTable, result->Columns().GetItem(c)->Name, result->GetText(0, c)});
    }

    std::vector<TTagFieldItem> Items;

private:
    TEntity& FEntity;
    TSQLConnection* FConnection;
    std::string FPendingTable, FPendingColumns;
    std::string FCurrentTable;
    bool FHasCurrentTable = false;
    TMapTable* FLinked = nullptr;
    std::unique_ptr<TSQLResult> FRows;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// labels

void TDisplay::ClearMemLabels() {
    // The caches belong to the feature class; the display only used one of them.
    if (FMemLabels)
        if (TGeoFeature* geo = GeoFeature()) geo->ClearMemLabels();
    FMemLabels = nullptr;
}

TMapTable* TDisplay::FindLabelTable() {
    if (FLabelFieldName.empty() || FLabelFieldName == "Key" || FLabelFieldName == "Label") return nullptr;
    TGeoFeature* geo = GeoFeature();
    if (FLabelTableId > 0)
        for (TGeoFeature* f = geo; f; f = f->ParentFeature())
            if (TMapTable* table = f->DetailTables()->GetById(FLabelTableId); table && !table->Destroying())
                return table;
    TMapTable* table = tarvik::FindLabelTable(geo, FLabelFieldName);
    FLabelTableId = table ? table->GetId() : 0;
    return table;
}

std::string TDisplay::GetLabel(const std::string& Key) {
    TMapTable* table = FindLabelTable();
    if (!table) return Key;
    try {
        THashTable* hash = table->GetHashKeys(FLabelFieldName.substr(table->GetPath().size() + 1));
        return hash ? std::string(hash->FindValue(Key)) : std::string();
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string TDisplay::GetLabel(int64_t Id, const std::string& LabelStr) {
    if (FLabelIdx == -1) FLabelIdx = DecodeLabelForm(FLabelFieldName);
    if (FLabelIdx == 0) return Trim(LabelStr);
    if (FLabelIdx > 0) return LabelTextPart(LabelStr, FLabelIdx);
    if (FLabelIdx == LabelFormFeatureId) return std::to_string(Id);
    TGeoFeature* geo = FLabelFieldName.empty() ? nullptr : GeoFeature();
    if (!geo) return std::string();
    if (!geo->TarvikClass()) {
        std::string key = geo->GetKeyFromId(Id);
        if (TMapTable* table = FindLabelTable()) {
            try {
                THashTable* hash = table->GetHashKeys(FLabelFieldName.substr(table->GetPath().size() + 1));
                if (const std::string_view value = hash ? hash->FindValue(key) : std::string_view(); !value.empty())
                    key = std::string(value);
            } catch (const std::exception&) {
                // the key stays the label
            }
        }
        return key;
    }
    if (FLabelFieldNotFound) return std::string();
    if (!FMemLabels) FMemLabels = geo->GetMemLabels(FLabelFieldName);
    if (!FMemLabels) {
        FLabelFieldNotFound = true;
        return std::string();
    }
    return FMemLabels->FindLabel(Id);
}

// ---------------------------------------------------------------------------------------------
// tags

std::string TDisplay::GetTag(TEntity* Entity) {
    std::string text = GetPath();
    if (!Entity) return text;
    if (FTagDisplayFields->Count() == 0) {
        std::string key = Entity->GetKey();
        if (key.empty()) key = std::to_string(Entity->GetId());
        if (const std::string label = Trim(Entity->GetLabelStr()); !label.empty()) key = label + "\r\n" + key;
        return text + "\r\n" + key;
    }
    TGeoFeature* geo = GeoFeature();
    TSQLConnection* connection = geo && geo->TarvikClass() ? geo->ProjectDatabase() : nullptr;
    TTagFieldCollector collector(*Entity, connection);
    for (int i = 0; i < FTagDisplayFields->Count(); ++i) {
        const std::string entry = (*FTagDisplayFields)[i];
        if (entry == "Key") {
            collector.Items.push_back({std::string(), "Key", Entity->GetKey()});
        } else if (entry.compare(0, 5, "Label") == 0) {
            const std::string label = Entity->GetLabelStr();
            collector.Items.push_back({std::string(), entry, entry.size() == 5 ? label : LabelTextPart(label, LabelPartNumber(entry))});
        } else if (!geo) {
            continue;
        } else if (entry == "features.FeatureClassId") {
            collector.Items.push_back({std::string(), "Feature class", geo->GetPath()});
        } else if (!collector.AddDatabaseColumn(entry)) {
            collector.AddLinkedColumn(*geo, entry);
        }
    }
    collector.RunPending();
    for (const TTagFieldItem& item : collector.Items) {
        if (FTagShowFieldName && !item.Caption.empty()) text += "\r\n" + item.Caption + ": " + item.Value;
        else if (!item.Value.empty()) text += "\r\n" + item.Value;
    }
    return text;
}

std::string TDisplay::GetTag(int64_t Id) {
    TCustomFeature* feature = Feature();
    if (!feature) return std::string();
    std::unique_ptr<TEntity> entity(feature->CreateEntity(std::string()));
    if (!entity) return std::string();
    entity->SetId(Id);
    return GetTag(entity.get());
}

void TDisplay::GetLinkedMasterTables(TStrings& Strings) {
    Strings.Clear();
    TGeoFeature* geo = GeoFeature();
    if (!geo || !Project() || !Project()->MasterTables()) return;
    TMapTables* tables = Project()->MasterTables();
    for (int i = 0; i < tables->Count(); ++i)
        if (TMapTable* table = tables->GetItem(i); table->IsLinkedTo(geo)) Strings.AddObject(table->GetName(), table);
}

bool TDisplay::GetTagAction(const std::string& /*Key*/, TMapTableField*& /*DocSource*/) {
    // A document action names "<linked table>.<field>"; what it yields for a key is not settled,
    // so no table is picked.
    return false;
}

void TDisplay::StylePropertiesDlg() {
    if (FNewStyle) FNewStyle->PropertiesDlg();
}

// ---------------------------------------------------------------------------------------------
// tag actions

namespace {

// A library is named by its file up to the first blank: a shared object (".so", also with a
// version after it) or a library of the older projects (".dll").
bool NamesLibrary(const std::string& Action) {
    const std::string file = LowerCase(Action.substr(0, Action.find(' ')));
    const auto endsWith = [&file](const char* Ext) {
        const std::string ext = Ext;
        return file.size() > ext.size() && file.compare(file.size() - ext.size(), ext.size(), ext) == 0;
    };
    return endsWith(".so") || file.find(".so.") != std::string::npos || LowerCase(Action).find(".dll") != std::string::npos;
}

// The file a program action names: in the project folder when it lies there, else as given.
std::string ProgramFile(TProject* Project, const std::string& Action) {
    std::string local;
    if (ProjectFolderFile(Project, Action, local) && std::filesystem::is_regular_file(local)) return local;
    return Action;
}

// A program is a name with ".exe" (older projects) or a file the user may execute.
bool NamesProgram(TProject* Project, const std::string& Action) {
    if (LowerCase(Action).find(".exe") != std::string::npos) return true;
    const std::string file = ProgramFile(Project, Action);
    // A bare name is looked for in the project folder only, never in the working folder.
    if (file == Action && (Action.empty() || Action[0] != '/')) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    return access(file.c_str(), X_OK) == 0;
}

}  // namespace

void TDisplay::ExecuteModule(const std::string& Key, void* Map) {
    const std::string& action = FTagActionModule;
    if (action.empty()) return;
    const bool library = NamesLibrary(action);
    if (!library && NamesProgram(Project(), action)) {
        if (!Key.empty() && Key[0] == '-') {
            UIServices().MessageDlg("The key \"" + Key + "\" cannot be passed to a program.", mtWarning, mbOK);
            return;
        }
        // A program shipped in the project folder is run from there; any other name as given.
        const std::string program = ProgramFile(Project(), action);
        if (FTrustedTagAction != action) {
            if (UIServices().MessageDlg("Do you wish to run " + program + " with the key " + Key + "?", mtConfirmation,
                                        mbYesNo) != mrYes)
                return;
            FTrustedTagAction = action;
        }
        StartProgram(program, {Key});
        return;
    }
    if (library) {
        const size_t blank = action.find(' ');
        const std::string library = action.substr(0, blank);
        const std::string entry = blank == std::string::npos ? std::string("EntityTag") : action.substr(blank + 1, 1000);
        if (FLibHandle && FTrustedTagAction != action) {
            // Another action text: the library it names is asked for and loaded afresh.
            FreeLibrary(FLibHandle);
            FLibHandle = nullptr;
        }
        if (!FLibHandle) {
            std::string file;
            if (!ProjectFolderFile(Project(), library, file)) {
                UIServices().MessageDlg("\"" + library + "\" does not name a file in the project folder.", mtWarning, mbOK);
                return;
            }
            if (!std::filesystem::is_regular_file(file)) return;
            if (FTrustedTagAction != action) {
                if (UIServices().MessageDlg("Do you wish to load the library " + file + " and call " + entry + "?",
                                            mtConfirmation, mbYesNo) != mrYes)
                    return;
                FTrustedTagAction = action;
            }
            FLibHandle = LoadLibrary(file);
            if (!FLibHandle) return;
        }
        if (auto proc = reinterpret_cast<TEntityTagProc>(GetProcAddress(FLibHandle, entry))) {
            const std::u16string path = Utf8ToUtf16(GetPath()), key = Utf8ToUtf16(Key);
            proc(path.c_str(), key.c_str());
        }
        return;
    }
    if (!Project() || !Project()->Modules()) return;
    if (TMapModule* module = Project()->Modules()->GetByName(action))
        if (TModuleEntryProc proc = module->ModuleEntryProc()) proc(TMapModule::ApplicationHandle(), Map);
}

}  // namespace tarvik
