// The databases a project names: its own project database and the outside SQLite, Access,
// ADO (ODBC here), MySQL and Oracle sources and CSV/dBase folders that linked tables read.
// Each turns its settings into a connection URI, opens a pooled connection on demand (asking
// for a log-on when needed) and forwards transactions, cursors and commands to it.
//
// What must stay true:
// - a password never reaches a saved file: while the project is written, Password reads
//   empty, a connection string loses its password options and alternative URIs lose theirs;
//   a database whose password was not saved asks for a log-on when it connects;
// - a password never reaches a message or the log: errors shown during a log-on have it
//   masked, and URIs built for showing never carry it;
// - a database that failed for good (Invalid) does not try again until a connection setting
//   changes.
#pragma once

#include "data/SQLConnection.h"
#include "platform/rtl/Enums.h"
#include "platform/rtl/Types.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

class TProject;
class TSQLCursor;
class TSQLTable;
class IEventTimer;

TARVIK_ENUM(TDatabaseEngine, deUnknown, deDBF, deUnused_was_BDE, deADO, deMySQL, dePgSQL, deIbSQL,
            deMsSQL, deOraSQL, deZeos, deAccess)

class TMapDatabase;

// The log-on dialog of a database: Servers lists the entries offered (the first is chosen);
// true on OK with the entered server, user name and password.
struct TDbLoginRequest {
    TMapDatabase* Database = nullptr;
    std::vector<std::string> Servers;
    std::string Server;
    std::string UserName;
    std::string Password;
};
using TDbLoginHandler = std::function<bool(TDbLoginRequest&)>;
// Installed by the GUI; none (and in tests until set) answers Cancel.
void SetDbLoginHandler(TDbLoginHandler Handler);
// The connection editor: edits a working copy, placed below Rect; true on OK.
using TDbConnectionEditor = std::function<bool(TMapDatabase& Copy, const TRect& Rect)>;
void SetDbConnectionEditor(TDbConnectionEditor Editor);

class TMapDatabase : public TProjectObject {
    TARVIK_CLASS(TMapDatabase)
public:
    using TProjectObject::TProjectObject;
    ~TMapDatabase() override;
    void InitDefaults() override;
    void Assign(TObject* Source) override;

    // ---- settings ----
    TDatabaseEngine DatabaseEngine() const { return FDatabaseEngine; }
    void SetDatabaseEngine(TDatabaseEngine Value);
    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& Value);
    const std::string& DriverName() const { return FDriverName; }
    void SetDriverName(const std::string& Value);
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool Value);
    // The stored form: without password options while the project is written.
    std::string GetConnectionString() const;
    const std::string& ConnectionString() const { return FConnectionString; }
    void SetConnectionString(const std::string& Value);
    // Read relative to the project file; stored as given.
    std::string GetRelativePath() const;
    // The path as set (".db" stays ".db"), not made relative again.
    const std::string& StoredRelativePath() const { return FRelativePath; }
    void SetRelativePath(const std::string& Value);
    std::string FullPath() const;
    void SetFullPath(const std::string& Value) { SetRelativePath(Value); }
    const std::string& RemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const std::string& Value);
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& Value);
    int32_t Port() const { return FPort; }
    void SetPort(int32_t Value);
    const std::string& Database() const { return FDatabase; }
    void SetDatabase(const std::string& Value);
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& Value);
    // Empty while the project is written: a project file never holds a password. The
    // password of a server the user lets the program log on to by itself (LoginPrompt not set)
    // is kept in the user's secret store instead (KeepPassword), and found there on connecting.
    std::string GetPassword() const;
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value);
    // Stored relative to the project, read back absolute.
    std::string GetDataDir() const;
    std::string GetStoredDataDir() const;
    void SetDataDir(const std::string& Value);
    bool ADOAccess() const { return FADOAccess; }
    void SetADOAccess(bool Value) { FADOAccess = Value; }
    bool ShowTables() const { return FShowTables; }
    void SetShowTables(bool Value);
    TStrings* AltURIs() const { return FAltURIs.get(); }
    void SetAltURIs(TStrings* Value);
    const std::string& AltURI() const { return FAltURI; }
    void SetAltURI(const std::string& Value);
    bool IsProjectDB() const { return FIsProjectDB; }
    void SetIsProjectDB(bool Value) { FIsProjectDB = Value; }
    TStrings* Params() const { return FParams.get(); }

    bool Invalid() const { return FInvalid; }
    void SetInvalid(bool Value) { FInvalid = Value; }
    bool TemporaryFile() const { return FTemporaryFile; }
    void SetTemporaryFile(bool Value) { FTemporaryFile = Value; }
    const std::string& LocalPath() const { return FLocalPath; }
    void SetLocalPath(const std::string& Value) { FLocalPath = Value; }
    // The pooled connection in use (one reference held), null while disconnected.
    TSQLConnection* SQLConnection() const { return FSQLConnection; }

    // ---- URI ----
    // The connection URI; paths relative to BasePath unless FullPath; the password only with
    // WithPwd.
    std::string GetURI(const std::string& BasePath, bool FullPath, bool WithPwd);
    // Takes user, password, host and the database part (as RelativePath) of a URI.
    void SetURI(const std::string& AURI);

    // ---- connection ----
    void Connect();
    void Disconnect();
    // Windows that keep a database (a node of a tree) hear when it is about to be freed.
    static int32_t AddFreeingHandler(std::function<void(TMapDatabase* Database)> Handler);
    static void RemoveFreeingHandler(int32_t Handle);
    // Disconnects after 180 s unless used again (a pending wait starts over).
    void DelayedDisconnect();
    bool DisconnectPending() const { return FDisconnectTimer != nullptr; }
    void BeginTransaction(bool Immediate);
    bool InTransaction() const;
    void Commit();
    void Rollback();
    std::unique_ptr<TSQLCursor> GetCursor(const std::string& ASQL);
    std::unique_ptr<TSQLCursor> GetCursor(const std::string& ASQL, const TConstArgs& AParams);
    std::unique_ptr<TSQLCursor> GetCommand(const std::string& ASQL);
    std::unique_ptr<TSQLCursor> GetCommand(const std::string& ASQL, const TConstArgs& AParams);
    int ExecSQL(const std::string& SQL);
    int ExecSQL(const std::string& SQL, const TConstArgs& AParams);
    TSQLTable* GetTable(const std::string& ATableName);
    // A new, unsaved description in the connection's table cache.
    TSQLTable* NewTable(const std::string& ATableName);
    void GetTables(TStrings& List);
    void GetDatabases(TStrings& List);
    // Forwarded to the project database only.
    void ExecuteScript(const std::string& ScriptName);
    void SetVar(const std::string& Name, const std::string& Value);

    // ---- kept passwords ----
    // Called when the project file is written: a server's password is kept in the secret
    // store while LoginPrompt is not set, and forgotten there once it is.
    void KeepPassword();
    // The name the password of this server, user and database is kept under.
    std::string PasswordKey() const;
    // Forgets the password kept for this connection (the user deletes it). A password that a
    // connection of an open project still logs on with under the same name stays. Changing the
    // engine, driver, options, host, port, database or user, or setting LoginPrompt, forgets
    // it too: from then on it belongs to no connection.
    void ForgetKeptPassword();

    // ---- dialogs and files ----
    // Whether connecting asks for a log-on: LoginPrompt is set, or a server database names a
    // user without a password (none typed in this session and none kept in the secret store).
    bool NeedsLogon() const;
    bool LoginDlg(std::string& Server, std::string& UserName, std::string& Password);
    void EditConnectionDlg(const TRect& Rect);
    void DoSaveAs(const std::string& NewLocation);
    void DoClose();

private:
    std::string ProjectFile() const;
    void ConnectOnce(bool AskLogon, bool& Cancelled);
    // A server database that logs on by itself with a user name and a password.
    bool LogsOnByItself() const;
    // The name a password of this connection is kept under as its settings stand: empty when
    // it keeps none (it asks for a log-on, or is no server database with a user).
    std::string KeptPasswordKey() const;
    // Around a change of a setting the kept password's name depends on: the name a password
    // of this connection may be kept under before it (empty for a copy outside a project and
    // while the project is read), and the forgetting of that password once the name moved.
    std::string KeptKeyBeforeChange() const;
    void ForgetMovedPassword(const std::string& Before);
    static void ForgetPasswordKeptAs(const std::string& Key, const TMapDatabase* Except,
                                     const std::string& DatabaseName);
    void OnDisconnectTimer(TObject* Sender);

    TDatabaseEngine FDatabaseEngine = TDatabaseEngine::deUnknown;
    std::string FConnectionString;
    std::string FDatabaseName;
    std::string FDriverName;
    std::unique_ptr<TStringList> FParams;
    std::string FRelativePath;
    std::string FHost;
    int32_t FPort = 0;
    std::string FDatabase;
    std::string FUserName;
    std::string FPassword;
    bool FLoginPrompt = false;
    bool FInvalid = false;
    bool FTemporaryFile = false;
    std::unique_ptr<IEventTimer> FDisconnectTimer;
    std::string FRemoteHost;
    std::string FDataDir;
    bool FADOAccess = true;
    bool FShowTables = true;
    std::unique_ptr<TStringList> FAltURIs;
    std::string FAltURI;
    bool FIsProjectDB = false;
    // The name this connection's password is kept under in the secret store: unset until a
    // setting changes after the project is read (it may be kept under KeptPasswordKey()),
    // empty once it keeps none.
    std::optional<std::string> FKeptKey;
    TSQLConnection* FSQLConnection = nullptr;
    std::string FLocalPath;
};

class TMapDatabases : public TProjectObjects {
    TARVIK_CLASS(TMapDatabases)
public:
    explicit TMapDatabases(TProject* Project);

    TMapDatabase* GetItem(int Index) const {
        return static_cast<TMapDatabase*>(TProjectObjects::GetItem(Index));
    }
    // Case-insensitive match of DatabaseName; -1 or null.
    int IndexOf(const std::string& Name) const;
    TMapDatabase* GetByName(const std::string& Name) const;
    // BasePath empty: the project file.
    TMapDatabase* GetByURI(const std::string& URI, const std::string& BasePath = "");
    TMapDatabase* GetProjectDB() const;
    void SetProjectDB(const std::string& ConStr);
    TMapDatabase* Add() { return static_cast<TMapDatabase*>(TProjectObjects::Add()); }
};

}  // namespace tarvik
