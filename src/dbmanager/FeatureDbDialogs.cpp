/*
 * Holds the state behind the feature class database dialogs and moves it between the controls and
 * the project objects. SetFeature copies the settings of a feature class into plain fields, the
 * window changes these, and Apply writes them back and reports the change, so SetFeature has to
 * run before Apply. The synchronisation and storage classes share the table list and the creation
 * of a new table, which goes through a dataset handler installed at run time. Schedules pass
 * through a pair of conversions between hours and a text with a unit, and reading the text back
 * can raise an exception.
 */
#include "dbmanager/FeatureDbDialogs.h"

#include "data/OracleCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvik {

// Indexed by the TIntervalUnit values, so the order has to match that enum.
const char* const IntervalUnitNames[3] = {"hours", "minutes", "seconds"};

namespace {

// The static inside the function is built on first use, so a handler can be installed during
// start-up whatever the order in which global objects are initialised.
TConnectDatasetHandler& FeatureDbDatasetHandler() {
    static TConnectDatasetHandler handler;
    return handler;
}

// "0.##" in the user's number format.
std::string FeatureDbNumber(double Value) {
    // Trims a fixed two-decimal text: 1.5 goes from "1.50" to "1.5", and 24 from "24.00" over
    // "24." to "24". The user's separator is put in last because the trimming looks for a point.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", Value);
    std::string text = buf;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    // A small negative value such as -0.001 rounds to "-0.00" and would otherwise show a minus
    // sign.
    if (text == "-0") text = "0";
    const char separator = FormatSettings().DecimalSeparator;
    std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

void FeatureDbAddOnce(std::vector<std::string>& List, const std::string& Text) {
    if (std::find(List.begin(), List.end(), Text) == List.end()) List.push_back(Text);
}

// Analyses the table on demand, as its column list is read right afterwards. A null table, a
// missing connection or an unknown table name gives an empty list.
std::vector<std::string> FeatureDbColumnsOf(TMapTable* Table) {
    std::vector<std::string> names;
    if (!Table) return names;
    try {
        TSQLConnection* connection = Table->Connection();
        TSQLTable* t = connection ? connection->FindTable(Table->TableName) : nullptr;
        if (!t) return names;
        if (!t->Analyzed) t->AnalyzeTable();
        for (int i = 0; i < t->Columns->Count(); ++i) names.push_back((*t->Columns)[i]->Name);
    } catch (const Exception&) {
        // A table that cannot be read offers only the stored names.
        names.clear();
    }
    return names;
}

}  // namespace

// Picks the largest unit that gives at least 1: 1.5 stays 1.5 hours, 0.5 becomes 30 minutes and
// 0.01 becomes 36 seconds. Without ZeroIsStartup, 0 is a real interval and shows as 0 seconds. NaN
// is treated as "at startup". The text has two decimals, so a finer value is rounded once it is
// shown and read back.
TIntervalChoice IntervalToChoice(double Hours, bool ZeroIsStartup) {
    TIntervalChoice choice;
    if (Hours < 0 || (ZeroIsStartup && Hours <= 0) || std::isnan(Hours)) return choice;
    choice.AtStartup = false;
    if (Hours >= 1) {
        choice.Text = FeatureDbNumber(Hours);
        choice.Unit = iuHours;
    } else if (Hours >= 1.0 / 60) {
        choice.Text = FeatureDbNumber(Hours * 60);
        choice.Unit = iuMinutes;
    } else {
        choice.Text = FeatureDbNumber(Hours * 3600);
        choice.Unit = iuSeconds;
    }
    return choice;
}

// The inverse of IntervalToChoice: 90 minutes give 1.5 hours. Negative numbers are refused because
// a negative interval stands for "at startup", and infinities and NaN are refused too.
double ChoiceToInterval(const TIntervalChoice& Choice) {
    if (Choice.AtStartup) return -1;
    const double value = StrToFloat(Trim(Choice.Text));
    if (!std::isfinite(value) || value < 0)
        throw EConvertError("'" + Choice.Text + "' is not a valid interval");
    switch (Choice.Unit) {
        case iuMinutes: return value / 60;
        case iuSeconds: return value / 3600;
        default: return value;
    }
}

void SetConnectDatasetHandler(TConnectDatasetHandler Handler) {
    NoteInstalled(__func__);
    FeatureDbDatasetHandler() = std::move(Handler);
}

// Gives null without calling anything when no handler is installed or Project is null; callers
// treat that like a cancelled dialog.
TMapTable* ConnectDatasetDlg(TProject* Project) {
    auto& handler = FeatureDbDatasetHandler();
    return handler && Project ? handler(Project) : nullptr;
}

TMapTable* MakeDatasetTable(TProject* Project, const std::string& URI, const std::string& TableName) {
    if (!Project || !Project->MasterTables()) return nullptr;
    // The database is looked up before the table is added, so an unknown URI raises without
    // touching the project's table list.
    TMapDatabase* database = Projects().GetDatabaseByURI(URI, Project);
    if (!database) throw Exception("No database \"" + URI + "\"");
    TMapTable* table = Project->MasterTables()->Add();
    // Add has already put the table into the project's list, so it is freed when setting it up
    // fails, and the exception still reaches the caller.
    try {
        table->SetDatabase(database);
        table->SetTableName(TableName);
    } catch (...) {
        table->Free();
        throw;
    }
    return table;
}

// ---- dataset ----

std::vector<std::string> TDatasetConnectLogic::DatabaseList() const {
    std::vector<std::pair<std::string, TMapDatabase*>> uris;
    if (Project) Projects().GetDatabaseURIs(uris, Project, false);
    std::vector<std::string> list;
    for (const auto& [uri, database] : uris) FeatureDbAddOnce(list, uri);
    if (!DatabaseText.empty()) FeatureDbAddOnce(list, DatabaseText);
    return list;
}

TMapDatabase* TDatasetConnectLogic::ChosenDatabase() const {
    if (DatabaseText.empty() || !Project) return nullptr;
    return Projects().GetDatabaseByURI(DatabaseText, Project);
}

// A database that fails to list its tables leads to an empty list instead of an error, and names
// gathered before the failure are dropped.
std::vector<std::string> TDatasetConnectLogic::TableList() const {
    std::vector<std::string> names;
    try {
        if (TMapDatabase* database = ChosenDatabase()) {
            TStringList list;
            database->GetTables(list);
            for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
        }
    } catch (const Exception&) {
        names.clear();
    }
    return names;
}

void TDatasetConnectLogic::ConnectionChosen(TMapDatabase* Database) {
    if (!Database) return;
    DatabaseText = Database->GetURI(Project ? Project->LocalPath() : std::string(), false, false);
}

// Create mode checks only that the name is not blank and contacts no database. Otherwise an
// installed TestTable decides alone; without one, the database is connected and asked for the
// table, and a missing table or a failed connection shows a message and keeps the dialog open.
bool TDatasetConnectLogic::Validate() {
    if (CreateTable) return !Trim(TableText).empty();
    if (TableText.empty()) return false;
    if (TestTable) return TestTable(ChosenDatabase(), TableText);
    TMapDatabase* database = ChosenDatabase();
    if (!database) return false;
    try {
        database->Connect();
        TSQLConnection* connection = database->SQLConnection();
        if (connection && connection->TableExists(TableText)) return true;
        ShowMessage("Table \"" + TableText + "\" not found");
    } catch (const Exception& e) {
        ShowMessage(e.Message());
    }
    return false;
}

// ---- synchronisation and storage ----

std::vector<std::string> TDatabaseLinkLogic::TableNames() const {
    std::vector<std::string> names;
    for (TMapTable* t : Tables) names.push_back(t->GetName());
    return names;
}

TMapTable* TDatabaseLinkLogic::SelectedTable() const {
    return TableIndex >= 0 && TableIndex < static_cast<int>(Tables.size()) ? Tables[static_cast<size_t>(TableIndex)]
                                                                           : nullptr;
}

// Rebuilds the list from the feature class's detail tables. Names that compare equal keep their
// order in the collection because the sort is stable. The index is searched after sorting, and
// stays -1 when Selected is null or not a detail table.
void TDatabaseLinkLogic::ListTables(TMapTable* Selected) {
    Tables.clear();
    TableIndex = -1;
    TMapTables* details = Feature ? Feature->DetailTables() : nullptr;
    if (!details) return;
    for (int i = 0; i < details->Count(); ++i) Tables.push_back(details->GetItem(i));
    std::stable_sort(Tables.begin(), Tables.end(),
                     [](TMapTable* a, TMapTable* b) { return CompareText(a->GetName(), b->GetName()) < 0; });
    for (size_t i = 0; i < Tables.size(); ++i)
        if (Tables[i] == Selected) TableIndex = static_cast<int>(i);
}

// The table joins the list only after its name, collection and key field are set; if one of these
// steps raises, the table is freed and the list and selection stay as they were. It is appended at
// the end, not sorted in, so that its index is simply the last one.
bool TDatabaseLinkLogic::CreateTable() {
    if (!Feature || !ConnectDataset) return false;
    TMapTable* table = ConnectDataset(Feature->Project());
    if (!table) return false;
    try {
        table->SetName("Geometry");
        table->Connection();
        table->SetCollection(Feature->DetailTables());
        table->SetIndexFieldNames(KeyField());
    } catch (...) {
        table->Free();
        throw;
    }
    Tables.push_back(table);
    TableIndex = static_cast<int>(Tables.size()) - 1;
    return true;
}

void TDatabaseSyncLogic::SetFeature(TGeoFeature& AFeature) {
    Feature = &AFeature;
    SyncChecked = AFeature.DbSync;
    ListTables(AFeature.DbSyncTable());
    // Zero is not "at startup" here, unlike in the storage settings, so a stored 0 shows as an
    // interval of 0 seconds.
    Interval = IntervalToChoice(AFeature.DbSyncInterval, false);
}

// Ticking one box clears the other two, while unticking leaves them alone, so all three can be
// off. Other box numbers are ignored.
void TDatabaseSyncLogic::TickNow(int Box, bool Ticked) {
    bool* boxes[] = {&Reload, &Upload, &Poll};
    if (Box < 0 || Box > 2) return;
    *boxes[Box] = Ticked;
    if (Ticked)
        for (int i = 0; i < 3; ++i)
            if (i != Box) *boxes[i] = false;
}

void TDatabaseSyncLogic::Apply() {
    // The interval is read first: a number that does not read changes nothing.
    const double interval = ChoiceToInterval(Interval);
    Feature->DbSync = SyncChecked;
    // With no table selected, the feature class keeps the table it had.
    if (TMapTable* t = SelectedTable()) Feature->SetDbSyncTable(t);
    Feature->DbSyncInterval = interval;
    Feature->Changed();
}

// The "now" boxes are not settings of the feature class: Apply does not store them, and the caller
// gets them from here.
TDbLinkChoices TDatabaseSyncLogic::Choices() const {
    TDbLinkChoices choices;
    choices.Reload = Reload;
    choices.Upload = Upload;
    choices.Poll = Poll;
    return choices;
}

void TDatabaseStorageLogic::SetFeature(TGeoFeature& AFeature) {
    Feature = &AFeature;
    SyncChecked = AFeature.DbStore;
    UploadEnabled = AFeature.GetEntityCount(true) > 0;
    // A format outside these three becomes -1, which Apply leaves unwritten, so confirming the
    // dialog does not replace it.
    switch (AFeature.DbStoreFormat) {
        case TImportDataFormat::idfWKB: DataFormat = 0; break;
        case TImportDataFormat::idfShape: DataFormat = 1; break;
        case TImportDataFormat::idfGeometry: DataFormat = 2; break;
        default: DataFormat = -1; break;
    }
    // The three field names have to be set before ChooseTable runs, since it adds them to the list
    // of choices.
    GeometryField = AFeature.DbStoreField;
    AngleField = AFeature.DbStoreOrientationField;
    TextField = AFeature.DbStoreLabelField;
    ListTables(AFeature.DbStoreTable());
    // ListTables has only set the index; choosing the same index again fills the column list for
    // it.
    ChooseTable(TableIndex);
    Interval = IntervalToChoice(AFeature.DbStoreInterval, true);
    KeepCopy = !AFeature.TempEntities();
}

void TDatabaseStorageLogic::TickNow(int Box, bool Ticked) {
    if (Box == 0) {
        Reload = Ticked;
        if (Ticked) Upload = false;
    } else if (Box == 1) {
        Upload = Ticked;
        if (Ticked) Reload = false;
    }
}

// An index outside the list selects nothing. The column list is then built for a null table, which
// the built-in reader answers with no columns, leaving just the stored names.
void TDatabaseStorageLogic::ChooseTable(int Index) {
    TableIndex = Index >= 0 && Index < static_cast<int>(Tables.size()) ? Index : -1;
    FieldList = TableColumns ? TableColumns(SelectedTable()) : FeatureDbColumnsOf(SelectedTable());
    // The stored names stay choosable, so that OK keeps them.
    for (const std::string* stored : {&GeometryField, &AngleField, &TextField})
        if (!stored->empty()) FeatureDbAddOnce(FieldList, *stored);
}

void TDatabaseStorageLogic::Apply() {
    // Converted before the first assignment, so that an unreadable number raises while the feature
    // class is still unchanged.
    const double interval = ChoiceToInterval(Interval);
    Feature->DbStore = SyncChecked;
    if (DataFormat == 0)
        Feature->DbStoreFormat = TImportDataFormat::idfWKB;
    else if (DataFormat == 1)
        Feature->DbStoreFormat = TImportDataFormat::idfShape;
    else if (DataFormat >= 2)
        Feature->DbStoreFormat = TImportDataFormat::idfGeometry;
    if (TMapTable* t = SelectedTable()) Feature->SetDbStoreTable(t);
    Feature->DbStoreField = GeometryField;
    Feature->DbStoreLabelField = TextField;
    Feature->DbStoreOrientationField = AngleField;
    // KeepCopy is the opposite of the feature class's temporary-entities setting, here as in
    // SetFeature.
    Feature->SetTempEntities(!KeepCopy);
    Feature->DbStoreInterval = interval;
    Feature->Changed();
}

TDbLinkChoices TDatabaseStorageLogic::Choices() const {
    TDbLinkChoices choices;
    choices.Reload = Reload;
    choices.Upload = Upload;
    return choices;
}

// ---- Oracle ----

void TOraSpatialConnectionLogic::SetFeatureGroup(TGeoFeatures* Group) {
    FeatureGroup = Group;
    // Copied by value before the list is cleared, because the selection is found again by name and
    // not by position.
    const std::string previous =
        ConnectionIndex >= 0 && ConnectionIndex < static_cast<int>(Connections.size())
            ? Connections[static_cast<size_t>(ConnectionIndex)]
            : std::string();
    Connections.clear();
    ConnectionIndex = -1;
    TProject* project = Group ? Group->Project() : nullptr;
    if (project && project->Databases())
        for (int i = 0; i < project->Databases()->Count(); ++i) {
            auto* database = static_cast<TMapDatabase*>(project->Databases()->GetItem(i));
            if (database->DatabaseEngine() == TDatabaseEngine::deOraSQL)
                FeatureDbAddOnce(Connections, database->DatabaseName());
        }
    // The earlier choice is kept even if the new group's project has no such Oracle database. If
    // there was none, the first connection is selected, and an empty list leaves the index at -1.
    if (!previous.empty()) FeatureDbAddOnce(Connections, previous);
    for (size_t i = 0; i < Connections.size(); ++i)
        if (Connections[i] == previous) ConnectionIndex = static_cast<int>(i);
    if (ConnectionIndex < 0 && !Connections.empty()) ConnectionIndex = 0;
}

// A name already in the list is selected again instead of being added twice; null, as from a
// cancelled choice, changes nothing.
void TOraSpatialConnectionLogic::ConnectionChosen(TMapDatabase* Database) {
    if (!Database) return;
    FeatureDbAddOnce(Connections, Database->DatabaseName());
    for (size_t i = 0; i < Connections.size(); ++i)
        if (Connections[i] == Database->DatabaseName()) ConnectionIndex = static_cast<int>(i);
}

void TOraSpatialConnectionLogic::SelectAll(bool Ticked) {
    for (auto& layer : Layers) layer.second = Ticked;
}

std::string TOraSpatialConnectionLogic::Discover() {
    Layers.clear();
    try {
        LoadOracleClient();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "Discovering spatial tables is not available.";
}

std::string TOraSpatialConnectionLogic::Import() {
    try {
        LoadOracleClient();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "Importing spatial tables is not available.";
}

}  // namespace tarvik
