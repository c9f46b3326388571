// The state of the "Connection properties" editor and of the "Database connections" list,
// apart from their windows. The editor works on a copy of a connection and only sets the
// copy's properties; the connection composes its URI and connection string itself.
#pragma once

#include "project/MapDatabases.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TProject;

struct TEngineChoice {
    std::string Caption;
    TDatabaseEngine Engine;
};
// "Database driver:" in order.
const std::vector<TEngineChoice>& ConnectionEngineChoices();

// Lets connection URIs of MySQL/MariaDB, ADO (ODBC, also Access files and PostgreSQL through
// its ODBC driver) and Oracle reach their drivers; the program and tests call it once.
void RegisterServerDrivers();

// The grey text of an empty server field.
std::string HostHint(TDatabaseEngine Engine);

class TConnectionEditorModel {
public:
    TConnectionEditorModel();
    ~TConnectionEditorModel();

    TProject* Project = nullptr;
    // The working copy.
    TMapDatabase& Db() const { return *FDb; }
    // Copies Source into the working copy and shows it.
    void SetDb(TMapDatabase* Source);

    // ---- what the controls show (filled by Show) ----
    int EngineIndex = -1;
    std::string HostText;
    bool HostHintShown = false;
    std::string PortText, UserName, Password, FilePath, Database, ConnectionString;
    bool LoginPrompt = false, ShowTables = true;
    bool HostPanel = false, LoginPanel = false, DatabasePanel = false, ConnectionStringPanel = false,
         FilePanel = false;
    std::string DatabaseLabel;
    // Refills the fields and panels from the copy.
    void Show();

    // ---- edits write through to the copy ----
    void ChooseEngine(int Index);
    // Entering the server field while the hint shows clears it.
    void EnterHost();
    void SetHost(const std::string& Text);
    void SetPort(const std::string& Text);
    void SetUserName(const std::string& Text);
    void SetPassword(const std::string& Text);
    void SetLoginPrompt(bool Value);
    void SetDatabase(const std::string& Text);
    void SetFilePath(const std::string& Text);
    void SetConnectionString(const std::string& Text);
    void SetShowTables(bool Value);
    // The databases of the server (connects first); raises the connection's error.
    std::vector<std::string> ServerDatabases();
    // The folder the file chooser starts in, and its filter (empty: any file).
    std::string BrowseStart() const;
    std::string BrowseFilter() const;
    bool BrowsesFolder() const { return FDb->DatabaseEngine() == TDatabaseEngine::deDBF; }

    // "Test": empty on success, else the connection's error.
    std::string Test();
    // "OK": connects the copy; the error (empty on success) is shown, the settings are kept
    // either way. The copy's alternate URIs stay as they are.
    std::string Accept();

private:
    std::string TryConnect();
    std::unique_ptr<TMapDatabase, void (*)(TMapDatabase*)> FDb;
};

class TConnectionListModel {
public:
    TProject* Project = nullptr;
    TMapDatabase* Database = nullptr;  // preselected, then the chosen one
    std::string DatabaseName;
    bool MainInvoked = false;

    std::vector<std::pair<std::string, TMapDatabase*>> Entries;
    int Selected = -1;

    // The project's connections, then those of other open projects not yet listed; selects
    // Database's entry.
    void Fill();
    bool CanDelete() const;
    bool CanEdit() const { return Selected >= 0 && Selected < static_cast<int>(Entries.size()); }
    bool CanConnect() const { return CanEdit(); }
    bool CanAdd() const { return Project != nullptr; }

    // "Add...": Edit edits a fresh copy; on OK the copy joins the project's connections and
    // is listed and selected. True when one was added.
    bool Add(const std::function<bool(TMapDatabase& Copy)>& Edit);
    // "Edit...": the entry shows the connection's new URI afterwards.
    void Edit(const std::function<void(TMapDatabase& Database)>& EditDlg);
    // The question "Delete" asks first, or "" when the connection is the project's own.
    std::string DeleteQuestion() const;
    // Frees the selected connection and fills the list again.
    void Delete();
    // "Connect": true when the dialog closes with OK (not when opened from the manager).
    bool Connect();

private:
    std::string EntryURI(TMapDatabase* Db) const;
};

}  // namespace tarvik
