/*
 * Holds the state and logic for editing one database connection and for managing a project's list
 * of connections, without touching a window. In the editor, Show reads the private TMapDatabase
 * into the display fields, and the setters store the typed value and pass it on to that object, so
 * the two stay in step between calls. Testing and accepting both go through TryConnect, which
 * turns exceptions into a message. The list model pairs a URI with a connection it does not own,
 * and Selected indexes those pairs; Fill has to run again whenever a listed connection is freed.
 */
#include "dbmanager/ConnectionDialogs.h"

#include "data/ADOCursor.h"
#include "data/MySQLCursor.h"
#include "data/OracleCursor.h"
#include "platform/os/MessagePump.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

namespace {

// Deleter of the editor's FDb: an object made by Construct is released through Free, not through
// delete.
void FreeWorkingCopy(TMapDatabase* Db) {
    if (Db) Db->Free();
}

std::string ProjectLocationOf(const TProject* Project) { return Project ? Project->Location() : std::string(); }

}  // namespace

void RegisterServerDrivers() {
    RegisterMySQLConnectionClass();
    RegisterADOConnectionClass();
    RegisterOracleConnectionClass();
}

// The position in this vector is the index that ChooseEngine takes and Show stores in EngineIndex,
// so 3 means MySQL/MariaDB. A control listing the captions must keep this order.
const std::vector<TEngineChoice>& ConnectionEngineChoices() {
    static const std::vector<TEngineChoice> choices{
        {"SQLite", TDatabaseEngine::deZeos},          {"Access", TDatabaseEngine::deAccess},
        {"Oracle", TDatabaseEngine::deOraSQL},        {"MySQL/MariaDB", TDatabaseEngine::deMySQL},
        {"PostgreSQL", TDatabaseEngine::dePgSQL},     {"Microsoft ADO", TDatabaseEngine::deADO}};
    return choices;
}

std::string HostHint(TDatabaseEngine Engine) {
    return Engine == TDatabaseEngine::deOraSQL ? "hostname[:port][/sid]" : "hostname[:port]";
}

// ---------------------------------------------------------------------------------------------
// the editor

TConnectionEditorModel::TConnectionEditorModel() : FDb(Construct<TMapDatabase>(), FreeWorkingCopy) {}

TConnectionEditorModel::~TConnectionEditorModel() = default;

// Without a Source the present copy stays and is merely shown. An unknown engine becomes deZeos,
// so that an entry of the driver list can be selected.
void TConnectionEditorModel::SetDb(TMapDatabase* Source) {
    if (Source) FDb->Assign(Source);
    if (FDb->DatabaseEngine() == TDatabaseEngine::deUnknown) FDb->SetDatabaseEngine(TDatabaseEngine::deZeos);
    Show();
}

void TConnectionEditorModel::Show() {
    const TDatabaseEngine engine = FDb->DatabaseEngine();
    const auto& choices = ConnectionEngineChoices();
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].Engine == engine) EngineIndex = static_cast<int>(i);
    ConnectionString = FDb->ConnectionString();
    // An empty host puts the hint into HostText itself. HostHintShown tells the two apart and
    // keeps the hint from being stored as a host name.
    HostHintShown = FDb->Host().empty();
    HostText = HostHintShown ? HostHint(engine) : FDb->Host();
    // Port 0 stands for "not set" and shows as an empty field; SetPort turns the empty field back
    // into 0.
    PortText = FDb->Port() == 0 ? std::string() : IntToStr(FDb->Port());
    UserName = FDb->UserName();
    Password = FDb->Password();
    LoginPrompt = FDb->LoginPrompt();
    FilePath = FDb->StoredRelativePath().empty() ? std::string() : FDb->FullPath();
    Database = FDb->Database();
    ShowTables = FDb->ShowTables();

    // Engines reached over a host name, such as Oracle, MySQL and PostgreSQL. ADO shows only its
    // connection string; the file and folder engines show only the path.
    const bool server = engine != TDatabaseEngine::deADO && engine != TDatabaseEngine::deZeos &&
                        engine != TDatabaseEngine::deAccess && engine != TDatabaseEngine::deDBF;
    HostPanel = LoginPanel = DatabasePanel = server;
    ConnectionStringPanel = engine == TDatabaseEngine::deADO;
    FilePanel = engine == TDatabaseEngine::deZeos || engine == TDatabaseEngine::deAccess ||
                engine == TDatabaseEngine::deDBF;
    switch (engine) {
        case TDatabaseEngine::deMySQL: DatabaseLabel = "Database:"; break;
        case TDatabaseEngine::deZeos:
        case TDatabaseEngine::deAccess: DatabaseLabel = "Database file:"; break;
        case TDatabaseEngine::deDBF: DatabaseLabel = "Database folder:"; break;
        // The label may keep its old text here, because the database panel is hidden for ADO.
        case TDatabaseEngine::deADO: break;
        default: DatabaseLabel = "Schema:"; break;
    }
}

// An index outside the list, such as -1 for no choice, changes nothing. Show runs afterwards
// because the panels, the label and the host hint depend on the engine.
void TConnectionEditorModel::ChooseEngine(int Index) {
    const auto& choices = ConnectionEngineChoices();
    if (Index < 0 || Index >= static_cast<int>(choices.size())) return;
    FDb->SetDatabaseEngine(choices[static_cast<size_t>(Index)].Engine);
    Show();
}

void TConnectionEditorModel::EnterHost() {
    if (!HostHintShown) return;
    HostHintShown = false;
    HostText.clear();
}

void TConnectionEditorModel::SetHost(const std::string& Text) {
    // While the hint is up, a text change is the hint being displayed and not input. EnterHost has
    // to come first, or the typed host is ignored.
    if (HostHintShown) return;
    HostText = Text;
    FDb->SetHost(Text);
}

void TConnectionEditorModel::SetPort(const std::string& Text) {
    PortText = Text;
    // " 3306 " is stored as 3306, and empty or non-numeric text as 0, while PortText keeps what
    // was typed.
    FDb->SetPort(StrToIntDef(Trim(Text), 0));
}

void TConnectionEditorModel::SetUserName(const std::string& Text) {
    UserName = Text;
    FDb->SetUserName(Text);
}

void TConnectionEditorModel::SetPassword(const std::string& Text) {
    Password = Text;
    FDb->SetPassword(Text);
}

void TConnectionEditorModel::SetLoginPrompt(bool Value) {
    LoginPrompt = Value;
    FDb->SetLoginPrompt(Value);
}

void TConnectionEditorModel::SetDatabase(const std::string& Text) {
    Database = Text;
    FDb->SetDatabase(Text);
}

void TConnectionEditorModel::SetFilePath(const std::string& Text) {
    FilePath = Text;
    FDb->SetRelativePath(Text);
}

void TConnectionEditorModel::SetConnectionString(const std::string& Text) {
    ConnectionString = Text;
    FDb->SetConnectionString(Text);
}

void TConnectionEditorModel::SetShowTables(bool Value) {
    ShowTables = Value;
    FDb->SetShowTables(Value);
}

std::vector<std::string> TConnectionEditorModel::ServerDatabases() {
    FDb->SetInvalid(false);
    TStringList list;
    FDb->GetDatabases(list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
}

// For a folder engine the stored path is itself the start, made absolute against the project's
// location when both are known. For a file engine it is the folder holding the file: "/maps/a.mdb"
// gives "/maps". Without a stored path the result is empty.
std::string TConnectionEditorModel::BrowseStart() const {
    if (BrowsesFolder()) {
        const std::string stored = FDb->StoredRelativePath();
        const std::string base = ProjectLocationOf(Project);
        return base.empty() || stored.empty() ? stored : MakeAbsolutePath(base, stored);
    }
    const std::string file = FDb->StoredRelativePath().empty() ? std::string() : FDb->FullPath();
    return file.empty() ? std::string() : std::filesystem::path(file).parent_path().string();
}

std::string TConnectionEditorModel::BrowseFilter() const {
    if (FDb->DatabaseEngine() != TDatabaseEngine::deAccess) return std::string();
    return "Microsoft Access (.mdb;.accdb)|*.mdb;*.accdb|Microsoft Access 2003 (.mdb)|*.mdb|"
           "Microsoft Access 2007+ (.accdb)|*.accdb";
}

std::string TConnectionEditorModel::TryConnect() {
    // A copy that failed before gets another chance: the user may have fixed the server.
    FDb->Disconnect();
    FDb->SetInvalid(false);
    try {
        FDb->Connect();
    } catch (const Exception& e) {
        return e.Message();
    }
    // Connect can return without an exception and still leave no connection; that case is reported
    // as a cancelled log-on.
    if (!FDb->SQLConnection()) return "The log-on was cancelled";
    return std::string();
}

// Disconnects after success and failure alike, so a test leaves no open connection behind. The
// message is taken first because it is the result of the attempt.
std::string TConnectionEditorModel::Test() {
    const std::string error = TryConnect();
    FDb->Disconnect();
    return error;
}

// Unlike Test, leaves the copy connected when the log-on succeeds.
std::string TConnectionEditorModel::Accept() { return TryConnect(); }

// ---------------------------------------------------------------------------------------------
// the list

std::string TConnectionListModel::EntryURI(TMapDatabase* Db) const {
    return Db->GetURI(ProjectLocationOf(Project), false, false);
}

void TConnectionListModel::Fill() {
    Entries.clear();
    Projects().GetDatabaseURIs(Entries, Project, true);
    // The selection is found again by pointer, not by URI or position, and is -1 when Database is
    // null or not listed.
    Selected = -1;
    for (size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].second == Database) Selected = static_cast<int>(i);
}

// CanEdit comes first because it proves that Selected is a valid index into Entries.
bool TConnectionListModel::CanDelete() const { return CanEdit() && !Entries[static_cast<size_t>(Selected)].second->IsProjectDB(); }

bool TConnectionListModel::Add(const std::function<bool(TMapDatabase& Copy)>& Edit) {
    if (!Project) return false;
    TMapDatabase* copy = Construct<TMapDatabase>();
    // Frees the scratch copy on every way out, including a cancelled edit and an exception from
    // Edit.
    TScopeGuard freeCopy([copy] { copy->Free(); });
    copy->SetDatabaseEngine(TDatabaseEngine::deZeos);
    if (!Edit(*copy)) return false;
    // The project's collection creates its own object, which takes over the settings by Assign.
    // Only this one is listed, since the scratch copy is gone when the method returns.
    TMapDatabase* added = Project->Databases()->Add();
    added->Assign(copy);
    Entries.emplace_back(EntryURI(added), added);
    Selected = static_cast<int>(Entries.size()) - 1;
    return true;
}

void TConnectionListModel::Edit(const std::function<void(TMapDatabase& Database)>& EditDlg) {
    if (!CanEdit()) return;
    // A reference into Entries is held across the dialog, so EditDlg must not call Fill, Add or
    // Delete on this model. The edit applies to the listed connection itself, not to a copy.
    auto& entry = Entries[static_cast<size_t>(Selected)];
    EditDlg(*entry.second);
    entry.first = EntryURI(entry.second);
}

// An empty result also comes back when deletion is not possible, so it does not by itself permit
// deleting; CanDelete answers that.
std::string TConnectionListModel::DeleteQuestion() const {
    if (!CanDelete()) return std::string();
    TMapDatabase* db = Entries[static_cast<size_t>(Selected)].second;
    if (db->Project() == Project) return std::string();
    return "The selected connection belongs to project " + ProjectLocationOf(db->Project()) +
           ". Do you want to delete it?";
}

void TConnectionListModel::Delete() {
    if (!CanDelete()) return;
    TMapDatabase* db = Entries[static_cast<size_t>(Selected)].second;
    // Database is cleared before the object is freed, so that Fill does not compare against a dead
    // pointer. Fill then drops the entry that still points to the freed connection.
    if (Database == db) Database = nullptr;
    db->ForgetKeptPassword();
    db->Free();
    Fill();
}

// The choice is stored in DatabaseName and Database even when MainInvoked makes the result false.
bool TConnectionListModel::Connect() {
    if (!CanConnect()) return false;
    DatabaseName = Entries[static_cast<size_t>(Selected)].first;
    Database = Entries[static_cast<size_t>(Selected)].second;
    return !MainInvoked;
}

}  // namespace tarvik
