// "Run scripts" (tick the scripts of a group to run) and "Scheduled scripts" (switch scheduled
// scripts on and off and edit their schedules). The runs and the switch live in RunScripts.h.
#pragma once

#include "dbmanager/RunScripts.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TTarvikSQLite;

class TRunScriptsForm : public QDialog {
public:
    explicit TRunScriptsForm(QWidget* Parent = nullptr);
    TScriptNodes ScriptNodes;
    // Shows ScriptNodes ticked and fully expanded.
    void ShowNodes();

    QTreeWidget* ScriptsTree;
    QPushButton *RunButton, *CancelButton;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void AddItems(QTreeWidgetItem* Parent, TScriptNodes& Nodes);
    bool FShowing = false;
};

class TScheduledScriptsForm : public QDialog {
public:
    explicit TScheduledScriptsForm(QWidget* Parent = nullptr);
    bool Loading = false;
    TTarvikSQLite* Connection = nullptr;
    // One row per scheduled script of Connection.
    void LoadRows();
    void EditSchedule();

    QTreeWidget* ScriptsList;
    QPushButton *EditButton, *CloseButton;

protected:
    void showEvent(QShowEvent* Event) override;
};

// Fills and opens "Scheduled scripts" for the project database.
void ShowScheduledScripts(TTarvikSQLite& Connection, QWidget* Parent = nullptr);

}  // namespace tarvik
