/*
 * Keeps a project's database connections: settings that can be saved, the URI built from them, and
 * the live connection opened on demand. Connect looks for a password in the secret store, then in
 * sibling databases, then in the log-on window, and ConnectOnce turns GetURI into a connection
 * that queries use until Disconnect. Setters that change what PasswordKey is built from take the
 * old key first and call ForgetMovedPassword afterwards, so a stored password does not outlive the
 * server it belonged to. FInvalid blocks further attempts after a failure until a setter clears
 * it. TMapDatabases finds entries by name or URI and marks the one that is the project's own
 * database.
 */
#include "project/MapDatabases.h"

#include "data/ConnectionString.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "platform/os/MessagePump.h"
#include "platform/os/SecretStore.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/HandlerList.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarvik {

// ConnectionString and Password go through getters that leave passwords out while the project is
// being written. SetConnectionString also fills UserName, Host and Database, or the path of an
// Access file, so these properties are not independent of one another.
TARVIK_REGISTER_CLASS(TMapDatabase, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("DatabaseEngine", &TMapDatabase::DatabaseEngine, &TMapDatabase::SetDatabaseEngine);
    c.Property("DatabaseName", &TMapDatabase::DatabaseName, &TMapDatabase::SetDatabaseName);
    c.Property("DriverName", &TMapDatabase::DriverName, &TMapDatabase::SetDriverName);
    c.Property("LoginPrompt", &TMapDatabase::LoginPrompt, &TMapDatabase::SetLoginPrompt);
    c.Property("ConnectionString", &TMapDatabase::GetConnectionString,
               &TMapDatabase::SetConnectionString);
    c.Property("RelativePath", &TMapDatabase::GetRelativePath, &TMapDatabase::SetRelativePath);
    c.Property("RemoteHost", &TMapDatabase::RemoteHost, &TMapDatabase::SetRemoteHost);
    c.Property("Host", &TMapDatabase::Host, &TMapDatabase::SetHost);
    c.Property("Port", &TMapDatabase::Port, &TMapDatabase::SetPort);
    c.Property("Database", &TMapDatabase::Database, &TMapDatabase::SetDatabase);
    c.Property("UserName", &TMapDatabase::UserName, &TMapDatabase::SetUserName);
    c.Property("Password", &TMapDatabase::GetPassword, &TMapDatabase::SetPassword);
    // Bound to the stored form and not to GetDataDir, so the folder is saved relative to the
    // project file and not as a resolved path.
    c.Property("DataDir", &TMapDatabase::GetStoredDataDir, &TMapDatabase::SetDataDir);
    c.Property("ADOAccess", &TMapDatabase::ADOAccess, &TMapDatabase::SetADOAccess).Default(1);
    c.Property("ShowTables", &TMapDatabase::ShowTables, &TMapDatabase::SetShowTables).Default(1);
    c.Property("AltURIs", &TMapDatabase::AltURIs, &TMapDatabase::SetAltURIs);
    c.Property("AltURI", &TMapDatabase::AltURI, &TMapDatabase::SetAltURI);
    c.Property("IsProjectDB", &TMapDatabase::IsProjectDB, &TMapDatabase::SetIsProjectDB);
}

TARVIK_REGISTER_CLASS(TMapDatabases, TProjectObjects) {}

namespace {
// A static inside the function is built on first use, so a handler can be installed even from
// another file's static initialisation.
TDbLoginHandler& LoginHandler() {
    static TDbLoginHandler handler;
    return handler;
}
TDbConnectionEditor& ConnectionEditor() {
    static TDbConnectionEditor editor;
    return editor;
}

// Items of a ";"-separated connection string.
std::vector<std::string> SplitItems(const std::string& s) {
    // Empty items are kept, so JoinItems restores the text exactly: "a=1;b=2;" gives "a=1", "b=2"
    // and "". An empty string gives one empty item, not an empty list.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(';', start);
        items.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return items;
}
std::string JoinItems(const std::vector<std::string>& items) {
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) s += ';';
        s += items[i];
    }
    return s;
}
// The value of name in the items (ignoring case), and its index; -1 when absent.
int FindItem(const std::vector<std::string>& items, const std::string& name, std::string& value) {
    for (size_t i = 0; i < items.size(); ++i) {
        size_t eq = items[i].find('=');
        // Only the name is trimmed; the value keeps its spaces. " Data Source =x" matches "Data
        // Source" and yields "x". The first match wins.
        if (eq != std::string::npos && SameText(Trim(items[i].substr(0, eq)), name)) {
            value = items[i].substr(eq + 1);
            return static_cast<int>(i);
        }
    }
    // Callers use the value without looking at the index, so an absent item must read as empty and
    // not as what an earlier search left there.
    value.clear();
    return -1;
}
bool IsAccessFile(const std::string& name) {
    // The extension is looked for anywhere in the text, in either case, not just at its end.
    std::string l = LowerCase(name);
    return l.find(".mdb") != std::string::npos || l.find(".accdb") != std::string::npos;
}
// Older project files hold Windows separators.
std::string SlashPath(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}
// The scheme of a connection URI of Engine, "://" included.
std::string SchemeOf(TDatabaseEngine Engine, const std::string& Driver) {
    // Driver matters for deZeos alone. PasswordKey begins with this scheme as well, so changing a
    // scheme here makes passwords stored under the old one unfindable.
    switch (Engine) {
        case TDatabaseEngine::deADO: return "ado://";
        case TDatabaseEngine::deMySQL: return "mysql://";
        case TDatabaseEngine::dePgSQL: return "pgsql://";
        case TDatabaseEngine::deIbSQL: return "ibsql://";
        case TDatabaseEngine::deMsSQL: return "mssql://";
        case TDatabaseEngine::deOraSQL: return "oracle://";
        case TDatabaseEngine::deZeos: return Driver == "mysql" ? "mysql://" : "sqlite://";
        case TDatabaseEngine::deAccess: return "access://";
        default: return "dbf://";
    }
}
// The password options of a ";"-separated provider string dropped.
std::string WithoutPasswordItems(const std::string& s) {
    std::vector<std::string> kept;
    for (const std::string& item : SplitItems(s)) {
        // An item without "=" has no name and is kept. "Server=a;PWD=x;Timeout=5" becomes
        // "Server=a;Timeout=5", and an empty string stays empty, which PasswordKey relies on to
        // leave out its "?" part.
        size_t eq = item.find('=');
        std::string name = eq == std::string::npos ? std::string() : Trim(item.substr(0, eq));
        if (SameText(name, "password") || SameText(name, "pwd")) continue;
        kept.push_back(item);
    }
    return JoinItems(kept);
}
}  // namespace

void SetDbLoginHandler(TDbLoginHandler Handler) {
    NoteInstalled(__func__);
    LoginHandler() = std::move(Handler);
}

void SetDbConnectionEditor(TDbConnectionEditor Editor) {
    NoteInstalled(__func__);
    ConnectionEditor() = std::move(Editor);
}

void TMapDatabase::InitDefaults() {
    TProjectObject::InitDefaults();
    FParams = std::make_unique<TStringList>();
    FAltURIs = std::make_unique<TStringList>();
    // These two agree with the Default(1) given to ADOAccess and ShowTables at registration;
    // change both places together.
    FADOAccess = true;
    FShowTables = true;
}

namespace {

// One list for all databases, so a handler hears of every TMapDatabase destroyed and must check
// the pointer it receives.
THandlerList<TMapDatabase*>& DatabaseFreeingHandlers() {
    static THandlerList<TMapDatabase*> handlers;
    return handlers;
}

}  // namespace

int32_t TMapDatabase::AddFreeingHandler(std::function<void(TMapDatabase* Database)> Handler) {
    return DatabaseFreeingHandlers().Add(std::move(Handler));
}

void TMapDatabase::RemoveFreeingHandler(int32_t Handle) { DatabaseFreeingHandlers().Remove(Handle); }

TMapDatabase::~TMapDatabase() {
    // Handlers run first, while the fields and the connection still exist, so they can let go of
    // cursors or tables. The timer goes next, so it cannot fire on a half-destroyed object.
    DatabaseFreeingHandlers().Call(this);
    FDisconnectTimer.reset();
    TSQLConnection::Release(FSQLConnection);
    FSQLConnection = nullptr;
}

// Empty both without a project and for a project that has no location yet; the path methods take
// either as having no folder to resolve against.
std::string TMapDatabase::ProjectFile() const {
    return Project() ? Project()->Location() : std::string();
}

// ---- settings ----

void TMapDatabase::SetDatabaseEngine(TDatabaseEngine Value) {
    if (Value == FDatabaseEngine) return;
    // The key is computed from the current fields, so it has to be taken before the assignment.
    // Taken afterwards, it would equal the new key and the password stored for the old server
    // would stay behind.
    const std::string kept = KeptKeyBeforeChange();
    FDatabaseEngine = Value;
    ForgetMovedPassword(kept);
    Changed();
}

void TMapDatabase::SetDatabaseName(const std::string& Value) {
    // DatabaseName is no part of PasswordKey, so renaming a connection leaves its stored password
    // alone.
    if (Value == FDatabaseName) return;
    FDatabaseName = Value;
    Changed();
}

void TMapDatabase::SetDriverName(const std::string& Value) {
    // Cleared even when the value is the same, so setting the driver again lets Connect make a
    // fresh attempt after a failure.
    FInvalid = false;
    if (Value == FDriverName) return;
    const std::string kept = KeptKeyBeforeChange();
    FDriverName = Value;
    ForgetMovedPassword(kept);
    Changed();
}

void TMapDatabase::SetLoginPrompt(bool Value) {
    if (Value == FLoginPrompt) return;
    FInvalid = false;
    // Switching the prompt on makes KeptPasswordKey empty, which ForgetMovedPassword sees as a
    // move, and the stored password is removed.
    const std::string kept = KeptKeyBeforeChange();
    FLoginPrompt = Value;
    ForgetMovedPassword(kept);
    Changed();
}

void TMapDatabase::SetHost(const std::string& Value) {
    if (Value == FHost) return;
    FInvalid = false;
    const std::string kept = KeptKeyBeforeChange();
    FHost = Value;
    ForgetMovedPassword(kept);
    Changed();
}

void TMapDatabase::SetPort(int32_t Value) {
    if (Value == FPort) return;
    FInvalid = false;
    const std::string kept = KeptKeyBeforeChange();
    FPort = Value;
    ForgetMovedPassword(kept);
    Changed();
}

void TMapDatabase::SetUserName(const std::string& Value) {
    if (Value == FUserName) return;
    FInvalid = false;
    const std::string kept = KeptKeyBeforeChange();
    FUserName = Value;
    ForgetMovedPassword(kept);
    Changed();
}

void TMapDatabase::SetDatabase(const std::string& Value) {
    // There is no test for an equal value: with the key unchanged ForgetMovedPassword returns at
    // once, and FInvalid is cleared either way.
    const std::string kept = KeptKeyBeforeChange();
    FDatabase = Value;
    FInvalid = false;
    ForgetMovedPassword(kept);
}

void TMapDatabase::SetPassword(const std::string& Value) {
    // The password is not part of its own key, so the stored copy stays as it is until
    // KeepPassword replaces it.
    FPassword = Value;
    FInvalid = false;
}

void TMapDatabase::SetRemoteHost(const std::string& Value) {
    FRemoteHost = Value;
    FInvalid = false;
}

std::string TMapDatabase::GetPassword() const {
    // Empty while the project is being written, so the password stays out of the project file; at
    // other times the caller gets the real one.
    if (Project() && Project()->Writing()) return {};
    return FPassword;
}

std::string TMapDatabase::GetConnectionString() const {
    if (Project() && Project()->Writing()) return WithoutPasswordItems(FConnectionString);
    return FConnectionString;
}

void TMapDatabase::SetConnectionString(const std::string& Value) {
    FInvalid = false;
    bool changed = Value != FConnectionString;
    // Taken before any field changes, because the options, user, host and database that this
    // method may replace all go into the key.
    const std::string kept = KeptKeyBeforeChange();
    FConnectionString = Value;
    // An empty string leaves the user, host, database and path as they were. Otherwise "Data
    // Source=srv;User ID=gis;Initial Catalog=maps" sets host "srv", user "gis" and database
    // "maps".
    if (!Value.empty()) {
        auto items = SplitItems(Value);
        std::string dataSource, v;
        FindItem(items, "Data Source", dataSource);
        // An Access file is a path and not a server: it goes into FRelativePath, and the user,
        // host and database keep their values.
        if (IsAccessFile(dataSource)) {
            std::string file = SlashPath(dataSource);
            FRelativePath = Project() && !ProjectFile().empty() ? MakeRelativePath(ProjectFile(), file)
                                                                : file;
        } else {
            // With a server there is no file, so the path is dropped. An item missing from the
            // string empties its field, since FindItem clears the value.
            FRelativePath.clear();
            FindItem(items, "User ID", v);
            FUserName = v;
            FHost = dataSource;
            FindItem(items, "Initial Catalog", v);
            FDatabase = v;
        }
    }
    ForgetMovedPassword(kept);
    if (changed) Changed();
}

std::string TMapDatabase::FullPath() const {
    if (!Project() || ProjectFile().empty()) return FRelativePath;
    // MakeAbsolutePath would turn an empty name into the project's folder; no path has to stay no
    // path.
    if (FRelativePath.empty()) return {};
    // The project's own database sits beside the project file under the same name:
    // "/maps/town.prj" gives "/maps/town.db".
    if (FRelativePath == ".db")
        return std::filesystem::path(ProjectFile()).replace_extension(".db").string();
    return MakeAbsolutePath(ProjectFile(), FRelativePath);
}

std::string TMapDatabase::GetRelativePath() const {
    // ".db" names the project's own database wherever the project file goes.
    if (!Project() || ProjectFile().empty() || FRelativePath.empty() || FRelativePath == ".db") return FRelativePath;
    // Going through the full path brings a stored absolute path into relative form: with the
    // project "/maps/town.prj", "/maps/data/x.mdb" is returned as "data/x.mdb".
    return MakeRelativePath(ProjectFile(), FullPath());
}

void TMapDatabase::SetRelativePath(const std::string& Value) {
    FInvalid = false;
    FRelativePath = SlashPath(Value);
    if (!FConnectionString.empty()) {
        // Taking the key after FRelativePath has changed is still early enough, because the path
        // enters the key only through the Data Source inside FConnectionString.
        const std::string kept = KeptKeyBeforeChange();
        auto items = SplitItems(FConnectionString);
        std::string old;
        // Just the text after "=" is replaced, by the full path, since the provider knows nothing
        // of the project's folder. A string without a Data Source item is left as it was.
        int i = FindItem(items, "Data Source", old);
        std::string full = ProjectFile().empty() ? FRelativePath : FullPath();
        if (i >= 0)
            items[static_cast<size_t>(i)] = items[static_cast<size_t>(i)].substr(
                                                0, items[static_cast<size_t>(i)].find('=') + 1) +
                                            full;
        FConnectionString = JoinItems(items);
        ForgetMovedPassword(kept);
    }
}

std::string TMapDatabase::GetDataDir() const {
    // An empty folder stays empty; resolving it would give the project's own folder instead.
    if (FDataDir.empty() || ProjectFile().empty()) return FDataDir;
    return MakeAbsolutePath(ProjectFile(), FDataDir);
}

std::string TMapDatabase::GetStoredDataDir() const {
    return FDataDir;
}

void TMapDatabase::SetDataDir(const std::string& Value) {
    std::string v = SlashPath(Value);
    // Stored relative when the project has a location, so the project and its data can be moved
    // together; GetDataDir resolves it again.
    FDataDir = v.empty() || ProjectFile().empty() ? v : MakeRelativePath(ProjectFile(), v);
    FInvalid = false;
}

void TMapDatabase::SetShowTables(bool Value) {
    if (Value == FShowTables) return;
    FShowTables = Value;
    Changed();
}

void TMapDatabase::SetAltURIs(TStrings* Value) {
    std::string text = Value ? Value->CommaText() : std::string();
    // Also covers being handed the object's own list: its text compares equal, so the method
    // returns before Clear could empty the source.
    if (text == FAltURIs->CommaText()) return;
    FAltURIs->Clear();
    if (!Value) {
        Changed();
        return;
    }
    // URIs ticked in the connection dialog: kept without passwords.
    for (int i = 0; i < Value->Count(); ++i) FAltURIs->Add(HidePassword(Value->Strings(i)));
    Changed();
}

void TMapDatabase::SetAltURI(const std::string& Value) {
    if (Value == FAltURI) return;
    FAltURI = Value;
    Changed();
}

void TMapDatabase::Assign(TObject* Source) {
    // The order matters: SetConnectionString overwrites the path, or the user, host and database,
    // so the separate host, user and database have to follow it. DatabaseName and IsProjectDB are
    // not copied and keep the target's values.
    auto* src = dynamic_cast<TMapDatabase*>(Source);
    if (!src) {
        TProjectObject::Assign(Source);
        return;
    }
    SetDatabaseEngine(src->FDatabaseEngine);
    SetDriverName(src->FDriverName);
    SetLoginPrompt(src->FLoginPrompt);
    // Passed as a full path because source and target may belong to different projects, or to
    // none, and a relative one would then resolve against another folder.
    if (!src->FRelativePath.empty()) SetRelativePath(src->FullPath());
    SetConnectionString(src->FConnectionString);
    SetHost(src->FHost);
    SetPort(src->FPort);
    SetUserName(src->FUserName);
    SetPassword(src->FPassword);
    SetDatabase(src->FDatabase);
    SetShowTables(src->FShowTables);
    SetAltURIs(src->FAltURIs.get());
    FLocalPath = src->FLocalPath;
}

// ---- URI ----

std::string TMapDatabase::GetURI(const std::string& BasePath, bool FullPath, bool WithPwd) {
    std::string uri = SchemeOf(FDatabaseEngine, FDriverName);
    if (FDatabaseEngine == TDatabaseEngine::deZeos && FDriverName == "mysql") FDatabaseEngine = TDatabaseEngine::deMySQL;
    // The parameter FullPath hides the method of that name, hence the explicit this. The flag
    // itself acts in the deZeos branch alone.
    const std::string full = this->FullPath();
    // An Access URI is the scheme and the path; user, host, database and options do not appear in
    // it.
    if (FDatabaseEngine == TDatabaseEngine::deAccess) return uri + MakeRelativePath(BasePath, full);
    if (FDatabaseEngine == TDatabaseEngine::deADO && !FRelativePath.empty()) {
        if (!FHost.empty()) uri += "/";
        uri += MakeRelativePath(BasePath, full);
    }
    // The slash is added to FHost itself, and just once: "srv" becomes "srv/", which later calls
    // leave alone.
    if (FDatabaseEngine == TDatabaseEngine::deOraSQL && FHost.find('/') == std::string::npos)
        FHost += "/";
    if (!FUserName.empty()) {
        uri += FUserName;
        if (WithPwd && !FPassword.empty()) uri += "/" + FPassword;
        uri += "@" + FHost;
        // A PostgreSQL server's port set apart from the host joins it, as "host:port" would.
        if (FDatabaseEngine == TDatabaseEngine::dePgSQL && FPort > 0 && FHost.find(':') == std::string::npos)
            uri += ":" + std::to_string(FPort);
    }
    if (FDatabaseEngine == TDatabaseEngine::deZeos && !FRelativePath.empty()) {
        if (!FHost.empty()) uri += "/";
        uri += FullPath ? full : MakeRelativePath(BasePath, full);
    }
    if (FDatabaseEngine == TDatabaseEngine::deOraSQL) {
        // For Oracle the database field is a schema, named only when it differs from the user name
        // (ignoring case).
        if (!FDatabase.empty() && !SameText(FDatabase, FUserName)) uri += "?schema=" + FDatabase;
    } else if (!FDatabase.empty()) {
        uri += "/" + FDatabase;
    }
    if (!FConnectionString.empty()) {
        // Options right after the scheme would be read as a host: an empty path keeps them
        // options ("ado:///?Driver=...").
        if (uri.size() >= 3 && uri.compare(uri.size() - 3, 3, "://") == 0) uri += "/";
        uri += "?" + (WithPwd ? FConnectionString : WithoutPasswordItems(FConnectionString));
    }
    return uri;
}

// Assigns the fields directly, without Changed or any handling of stored passwords. SetProjectDB
// calls it for the project database, which stores none. The database part of the URI becomes the
// path, not FDatabase.
void TMapDatabase::SetURI(const std::string& AURI) {
    TConnectionStringParts parts = ParseConnectionString(AURI);
    FUserName = parts.User;
    FPassword = parts.Password;
    FHost = parts.Host;
    FRelativePath = parts.Database;
    FInvalid = false;
}

// ---- kept passwords ----

namespace {

// Engines that log on to a server with a user name and password.
bool LogsOnToAServer(TDatabaseEngine Engine) {
    switch (Engine) {
        case TDatabaseEngine::deADO:
        case TDatabaseEngine::deMySQL:
        case TDatabaseEngine::dePgSQL:
        case TDatabaseEngine::deIbSQL:
        case TDatabaseEngine::deMsSQL:
        case TDatabaseEngine::deOraSQL: return true;
        default: return false;
    }
}

}  // namespace

// True when a log-on can happen without asking. It decides whether a key exists at all, so
// changing any of these conditions can make a stored password count as moved.
bool TMapDatabase::LogsOnByItself() const {
    return !FLoginPrompt && !FIsProjectDB && !FUserName.empty() && LogsOnToAServer(FDatabaseEngine);
}

std::string TMapDatabase::PasswordKey() const {
    std::string key = SchemeOf(FDatabaseEngine, FDriverName) + FUserName + "@" + FHost;
    if (FPort > 0) key += ":" + IntToStr(FPort);
    key += "/" + FDatabase;
    // Password options are dropped, so the key carries no password and does not change when only
    // the password in the options does.
    const std::string options = WithoutPasswordItems(FConnectionString);
    if (!options.empty()) key += "?" + options;
    return key;
}

void TMapDatabase::KeepPassword() {
    // The project database and connections without a user name have nothing to store.
    if (FIsProjectDB || FUserName.empty()) return;
    try {
        if (FLoginPrompt) {
            FKeptKey = std::string();
            SecretStore().Remove(PasswordKey());
        } else if (LogsOnByItself() && !FPassword.empty()) {
            std::string kept;
            // Written only when missing or different. FKeptKey is set after the write, so if the
            // store throws it still names the earlier entry.
            if (!SecretStore().Read(PasswordKey(), kept) || kept != FPassword) SecretStore().Write(PasswordKey(), FPassword);
            FKeptKey = PasswordKey();
        }
    } catch (const Exception& e) {
        // The project file is written all the same; the user types the password next time.
        UIServices().ShowException(Format("The password of %s was not kept: %s", FDatabaseName, e.Message()));
    }
}

std::string TMapDatabase::KeptPasswordKey() const { return LogsOnByItself() ? PasswordKey() : std::string(); }

std::string TMapDatabase::KeptKeyBeforeChange() const {
    // A working copy of the connection dialog keeps nothing; a project being read is only
    // taking up what it was saved with.
    if (!Project() || Loading()) return {};
    // FKeptKey has three states: unset means the entry follows from the current settings, empty
    // means nothing is stored, and any other text is the key last written.
    return FKeptKey ? *FKeptKey : KeptPasswordKey();
}

void TMapDatabase::ForgetMovedPassword(const std::string& Before) {
    // Without the same guard here, the empty key returned for a project being read would look like
    // a move. FKeptKey would become empty, and a later change of server could no longer find the
    // old entry to remove.
    if (!Project() || Loading()) return;
    if (Before == KeptPasswordKey()) return;
    // Whatever was kept under the old name is no longer this connection's, and nothing is
    // kept under the new one until the project is saved again.
    FKeptKey = std::string();
    // Changing host "a" to "b" removes the entry for "a". Changing back finds Before empty and
    // removes nothing, but the password for "a" is stored again only by KeepPassword.
    if (!Before.empty()) ForgetPasswordKeptAs(Before, this, FDatabaseName);
}

void TMapDatabase::ForgetKeptPassword() {
    const std::string key = FKeptKey ? *FKeptKey : KeptPasswordKey();
    // Emptied before the removal, so a second call finds no key and does nothing.
    FKeptKey = std::string();
    if (!key.empty()) ForgetPasswordKeptAs(key, this, FDatabaseName);
}

void TMapDatabase::ForgetPasswordKeptAs(const std::string& Key, const TMapDatabase* Except,
                                        const std::string& DatabaseName) {
    // Another open connection of the same server, user and database still logs on with it.
    for (int p = 0; p < Projects().Count(); ++p) {
        TMapDatabases* databases = Projects().GetProject(p)->Databases();
        for (int i = 0; databases && i < databases->Count(); ++i) {
            const TMapDatabase* other = databases->GetItem(i);
            // Compared by its current settings; one match in an open project is enough to leave
            // the entry in the store.
            if (other != Except && other->KeptPasswordKey() == Key) return;
        }
    }
    // A failing store is reported and not thrown on, so the setter that led here still completes
    // its change.
    try {
        SecretStore().Remove(Key);
    } catch (const Exception& e) {
        UIServices().ShowException(Format("The kept password of %s was not forgotten: %s", DatabaseName, e.Message()));
    }
}

// ---- connection ----

bool TMapDatabase::NeedsLogon() const {
    if (FLoginPrompt) return true;
    // A server password is never saved with the project: a user name without one typed or
    // kept means the password has to be asked for.
    return LogsOnToAServer(FDatabaseEngine) && !FIsProjectDB && !FUserName.empty() && FPassword.empty();
}

// Ends in one of three ways: FSQLConnection is set, Cancelled is true, or an exception reports the
// failure. Connect retries only after an exception.
void TMapDatabase::ConnectOnce(bool AskLogon, bool& Cancelled) {
    Cancelled = false;
    if (FIsProjectDB) {
        auto* db = new TTarvikSQLite(&SQLConnections());
        // Releases the object if Connect throws. It is dismissed right afterwards, since from
        // there the object is either released by hand or handed to FSQLConnection.
        TScopeGuard release([db] { TSQLConnection::Release(db); });
        db->ConnectionString = GetURI("", true, true);
        db->IsSecondary = Project() && Project()->IsSecondary();
        db->Connect();
        release.Dismiss();
        if (!db->Connected) {
            // The database's own log-on was cancelled.
            TSQLConnection::Release(db);
            Cancelled = true;
            return;
        }
        FSQLConnection = db;
        return;
    }
    // A password typed, read from the store or taken from a sibling skips the window; on a retry
    // it is empty, so the window opens.
    if (AskLogon && FPassword.empty()) {
        TDbLoginRequest request;
        request.Database = this;
        request.Servers.push_back(GetURI(ProjectFile(), false, false));
        request.Server = request.Servers.front();
        request.UserName = FUserName;
        // Without an installed handler nobody can be asked, and that counts as a cancel.
        if (!LoginHandler() || !LoginHandler()(request)) {
            Cancelled = true;
            return;
        }
        // Stored in the fields without the setters, so logging on does not call Changed or touch
        // stored passwords.
        FUserName = request.UserName;
        FPassword = request.Password;
    }
    FSQLConnection = SQLConnections().GetConnection(GetURI("", true, true));
}

void TMapDatabase::Connect() {
    // Does nothing when already connected, and nothing after a final failure until a setter clears
    // FInvalid. Callers have to test for a connection after this returns.
    if (FInvalid || FSQLConnection) return;
    FDisconnectTimer.reset();
    if (FPassword.empty() && LogsOnByItself()) {
        try {
            SecretStore().Read(PasswordKey(), FPassword);
        } catch (const Exception&) {
            // An unreadable store: the log-on window asks instead.
        }
    }
    // Decided once, after the store was read: a password found there means no prompt unless
    // FLoginPrompt is set. It keeps its value when a failed attempt clears the password, so the
    // retries ask again.
    const bool prompt = NeedsLogon();
    if (FPassword.empty() && FLoginPrompt) {
        if (auto* list = dynamic_cast<TMapDatabases*>(GetCollection())) {
            for (int i = 0; i < list->Count(); ++i) {
                TMapDatabase* other = list->GetItem(i);
                if (other == this || other->FPassword.empty()) continue;
                // Spares the user typing the same password twice for databases on one server. The
                // loop does not stop at a match, so the last one in the list supplies it.
                if (other->FDatabaseEngine == FDatabaseEngine && other->FDriverName == FDriverName &&
                    other->FConnectionString == FConnectionString && other->FHost == FHost &&
                    other->FUserName == FUserName)
                    FPassword = other->FPassword;
            }
        }
    }
    // With a prompt, the first and second failures are shown and asked about again, and the third
    // sets FInvalid and throws. Without one the first failure is final, since the same password
    // would be tried again.
    const int attempts = prompt ? 3 : 1;
    for (int attempt = 1;; ++attempt) {
        try {
            bool cancelled = false;
            ConnectOnce(prompt, cancelled);
            // Reached after a cancel too: there is then no connection, no exception and FInvalid
            // stays false, so the next call asks again.
            return;
        } catch (const Exception& e) {
            if (attempt >= attempts) {
                FInvalid = true;
                throw;
            }
            // Shown to the user: the password tried never appears in it.
            std::string message = e.Message();
            if (!FPassword.empty())
                for (size_t p; (p = message.find(FPassword)) != std::string::npos;)
                    message.replace(p, FPassword.size(), "***");
            // ConnectOnce opens the window only for an empty password, so the rejected one has to
            // go before the next attempt.
            FPassword.clear();
            UIServices().ShowException(message);
        }
    }
}

void TMapDatabase::Disconnect() {
    FDisconnectTimer.reset();
    if (!FSQLConnection) return;
    // The field is cleared before the release, so anything that comes back to this object
    // meanwhile finds it disconnected.
    TSQLConnection* connection = FSQLConnection;
    FSQLConnection = nullptr;
    // The pool closes the connection with its last reference; another project may share it.
    TSQLConnection::Release(connection);
}

void TMapDatabase::DelayedDisconnect() {
    if (!FDisconnectTimer) {
        FDisconnectTimer = MessagePump().CreateTimer();
        FDisconnectTimer->SetInterval(180000);
        FDisconnectTimer->OnTimer = TNotifyEvent(this, &TMapDatabase::OnDisconnectTimer);
    }
    // Turning the timer off and on starts the wait again, so repeated calls keep pushing the
    // disconnect back and one timer serves them all.
    FDisconnectTimer->SetEnabled(false);
    FDisconnectTimer->SetEnabled(true);
}

void TMapDatabase::OnDisconnectTimer(TObject*) {
    FDisconnectTimer->SetEnabled(false);
    Disconnect();
}

void TMapDatabase::BeginTransaction(bool Immediate) {
    // Without a connection this does nothing, like Commit and Rollback; none of them connects by
    // itself, so Connect has to come first.
    if (FSQLConnection) FSQLConnection->Start(Immediate);
}

bool TMapDatabase::InTransaction() const {
    return FSQLConnection && FSQLConnection->InTransaction();
}

void TMapDatabase::Commit() {
    if (FSQLConnection) FSQLConnection->Commit(false);
}

void TMapDatabase::Rollback() {
    if (FSQLConnection) FSQLConnection->Rollback(false);
}

std::unique_ptr<TSQLCursor> TMapDatabase::GetCursor(const std::string& ASQL) {
    // Null without a connection, as with the other cursor and command methods and the two table
    // methods; callers have to test the result.
    return FSQLConnection ? FSQLConnection->GetCursor(ASQL) : nullptr;
}

std::unique_ptr<TSQLCursor> TMapDatabase::GetCursor(const std::string& ASQL, const TConstArgs& AParams) {
    return FSQLConnection ? FSQLConnection->GetCursor(ASQL, AParams) : nullptr;
}

std::unique_ptr<TSQLCursor> TMapDatabase::GetCommand(const std::string& ASQL) {
    return FSQLConnection ? FSQLConnection->GetCommand(ASQL) : nullptr;
}

std::unique_ptr<TSQLCursor> TMapDatabase::GetCommand(const std::string& ASQL, const TConstArgs& AParams) {
    return FSQLConnection ? FSQLConnection->GetCommand(ASQL, AParams) : nullptr;
}

int TMapDatabase::ExecSQL(const std::string& SQL) {
    // A statement without parameters is skipped and returns 0 when there is no connection; the
    // overload with parameters throws instead.
    if (FInvalid || !FSQLConnection) return 0;
    return FSQLConnection->Execute(SQL);
}

int TMapDatabase::ExecSQL(const std::string& SQL, const TConstArgs& AParams) {
    if (!FSQLConnection) throw Exception("Not implemented");
    return FSQLConnection->Execute(SQL, AParams);
}

TSQLTable* TMapDatabase::GetTable(const std::string& ATableName) {
    return FSQLConnection ? FSQLConnection->FindTable(ATableName) : nullptr;
}

TSQLTable* TMapDatabase::NewTable(const std::string& ATableName) {
    return FSQLConnection ? FSQLConnection->Tables().CreateNew(ATableName) : nullptr;
}

void TMapDatabase::GetTables(TStrings& List) {
    // Cleared first, so an invalid connection or a cancelled log-on leaves an empty list and not
    // old names. GetDatabases does not clear its list.
    List.Clear();
    if (FInvalid) return;
    Connect();
    if (FSQLConnection) FSQLConnection->GetTableNames(List);
}

void TMapDatabase::GetDatabases(TStrings& List) {
    Connect();
    if (FSQLConnection) FSQLConnection->GetDatabaseNames(List);
}

void TMapDatabase::ExecuteScript(const std::string& ScriptName) {
    // The cast gives null for a missing connection as well as for another kind of database, so
    // both end in the exception.
    auto* db = dynamic_cast<TTarvikSQLite*>(FSQLConnection);
    if (!db) throw Exception("Stored scripts run only in a project database");
    db->ExecuteScript(ScriptName);
}

void TMapDatabase::SetVar(const std::string& Name, const std::string& Value) {
    auto* db = dynamic_cast<TTarvikSQLite*>(FSQLConnection);
    if (!db) throw Exception("Variables are stored only in a project database");
    db->SetVar(Name, TTextParam(Value));
}

// ---- dialogs and files ----

bool TMapDatabase::LoginDlg(std::string& Server, std::string& UserName, std::string& Password) {
    TDbLoginRequest request;
    request.Database = this;
    request.Servers.push_back(Server);
    request.Server = Server;
    request.UserName = UserName;
    // The caller's three strings are written only when the handler accepts; after a cancel they
    // are unchanged.
    if (!LoginHandler() || !LoginHandler()(request)) return false;
    Server = request.Server;
    UserName = request.UserName;
    Password = request.Password;
    return true;
}

void TMapDatabase::EditConnectionDlg(const TRect& Rect) {
    Disconnect();
    if (!ConnectionEditor()) return;
    // The editor works on a copy, so a cancel leaves this object's settings alone. Accepted
    // changes come back through Assign and its setters, which forget a stored password whose
    // server has changed. The connection was closed beforehand either way.
    TMapDatabase* copy = Construct<TMapDatabase>();
    TScopeGuard freeCopy([copy] { copy->Free(); });
    copy->Assign(this);
    if (ConnectionEditor()(*copy, Rect)) Assign(copy);
    freeCopy.Run();
}

void TMapDatabase::DoSaveAs(const std::string& NewLocation) {
    if (!FTemporaryFile) return;
    // Closed before copying, so that the file is not in use while it is read.
    Disconnect();
    namespace fs = std::filesystem;
    const fs::path source = FullPath();
    // The file keeps its name and moves to the new project's folder: "/tmp/a.mdb" saved with
    // "/maps/town.prj" becomes "/maps/a.mdb", stored as "a.mdb". A file already there is
    // overwritten.
    const fs::path target = fs::path(NewLocation).parent_path() / source.filename();
    std::error_code ec;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    // After a failed copy the path still points to the temporary file, which stays marked as
    // temporary, so DoClose will delete it.
    if (ec) return;
    FRelativePath = source.filename().string();
    FTemporaryFile = false;
}

void TMapDatabase::DoClose() {
    // DoSaveAs clears the mark once the copy has succeeded, so a database saved with the project
    // is not deleted here.
    if (!FTemporaryFile) return;
    Disconnect();
    std::error_code ec;
    std::filesystem::remove(FullPath(), ec);
}

// ---- the collection ----

TMapDatabases::TMapDatabases(TProject* Project) : TProjectObjects(Project, ItemClassOf<TMapDatabase>()) {}

int TMapDatabases::IndexOf(const std::string& Name) const {
    // Case is ignored, and of two equal names the first is found.
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->DatabaseName(), Name)) return i;
    return -1;
}

TMapDatabase* TMapDatabases::GetByName(const std::string& Name) const {
    int i = IndexOf(Name);
    return i < 0 ? nullptr : GetItem(i);
}

TMapDatabase* TMapDatabases::GetByURI(const std::string& URI, const std::string& BasePath) {
    // Each entry's URI is built without a password and with paths relative to this base, so the
    // URI given must be in the same form to match.
    std::string base = BasePath.empty() && Project() ? Project()->Location() : BasePath;
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetURI(base, false, false), URI)) return GetItem(i);
    return nullptr;
}

TMapDatabase* TMapDatabases::GetProjectDB() const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->IsProjectDB()) return GetItem(i);
    return nullptr;
}

// An existing project database is pointed to the new URI; otherwise the first entry whose URI
// matches is marked. That match is exact, case included, and made without passwords; if none
// matches, nothing changes.
void TMapDatabases::SetProjectDB(const std::string& ConStr) {
    if (TMapDatabase* db = GetProjectDB()) {
        db->SetURI(ConStr);
        return;
    }
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetURI("", true, false) == ConStr) {
            GetItem(i)->SetIsProjectDB(true);
            return;
        }
}

}  // namespace tarvik
