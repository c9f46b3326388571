// The "Connection properties" editor and the "Database connections" list over the models of
// dbmanager/ConnectionDialogs.h.
#pragma once

#include "dbmanager/ConnectionDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tarvik {

class TDbConnectionPropertiesForm : public QDialog {
public:
    explicit TDbConnectionPropertiesForm(QWidget* Parent = nullptr);
    TConnectionEditorModel& Model() { return FModel; }
    // Copies Db into the working copy and shows it.
    void SetDb(TMapDatabase* Db);
    // Refills the controls from the model.
    void ShowModel();
    void Test();
    void Accept();
    void Browse();

    QComboBox* ProtocolCombo = nullptr;
    QWidget *HostPanel = nullptr, *LoginPanel = nullptr, *DatabasePanel = nullptr, *ConnectionStringPanel = nullptr,
            *FilePanel = nullptr, *ShowTablesPanel = nullptr;
    QLineEdit *HostNameEdit = nullptr, *PortEdit = nullptr, *UsernameEdit = nullptr, *PasswordEdit = nullptr,
              *FileEdit = nullptr;
    QCheckBox *LoginPromptCheck = nullptr, *ShowTablesCheck = nullptr;
    QLabel* DatabaseLabel = nullptr;
    QComboBox* DatabaseCombo = nullptr;
    QPlainTextEdit* ConnectionEdit = nullptr;
    QPushButton *BuildButton = nullptr, *BrowseButton = nullptr, *TestButton = nullptr, *OKButton = nullptr,
                *CancelButton = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TConnectionEditorModel FModel;
    bool FShowing = false;
};

class TDatabaseConnectForm : public QDialog {
public:
    explicit TDatabaseConnectForm(QWidget* Parent = nullptr);
    TConnectionListModel& Model() { return FModel; }
    // Fills the list and sets the buttons (also done on show).
    void FillList();
    void UpdateButtons();
    void Add();
    void Edit();
    void Delete();
    void ConnectSelected();

    // "Connect" stays disabled until an entry is chosen (from the database manager).
    bool HoldConnect = false;
    QListWidget* List = nullptr;
    QPushButton *AddButton = nullptr, *EditButton = nullptr, *DeleteButton = nullptr, *ConnectButton = nullptr,
                *CancelButton = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TConnectionListModel FModel;
};

// The connections of Project with Database preselected; the chosen connection on OK, else null.
// From the database manager (MainInvoked) "Cancel" reads "Close" and "Connect" edits.
TMapDatabase* DatabaseConnectionsDlg(TProject* Project, TMapDatabase* Database, bool MainInvoked);

// Edits Copy in the connection editor placed below Rect; true on OK (the connection's editor
// hook).
bool EditConnectionProperties(TMapDatabase& Copy, const TRect& Rect);

}  // namespace tarvik
