// "Manage scripts": the tree of the stored scripts of one connection with the editor of the
// selected script beside it. The tree and its table changes live in TScriptTree; the window
// shows them, edits one row and runs what is on screen through the program's script runner.
#pragma once

#include "dbmanager/ScriptTree.h"

#include <QWidget>

#include <cstdint>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TSQLConnection;
class TSQLEditor;
class TSearchReplaceForm;
struct TSQLFunction;

class TManageScriptsForm : public QWidget {
public:
    explicit TManageScriptsForm(QWidget* Parent = nullptr);
    ~TManageScriptsForm() override;

    TSQLConnection* SQLConnection = nullptr;
    TScriptTree Tree;
    std::string Schedule;

    // Rebuilds the tree of SQLConnection.
    void LoadScripts();
    // Asks to save an edited script; false when the user cancels.
    bool CanLeaveScript();
    bool RunScript(TSQLConnection& Connection, const std::string& Title, const std::string& SQL, bool Logged,
                   int32_t Action, const std::string& FileName);

    void NewScript();
    void NewSubScript();
    void DuplicateScript();
    void DeleteScript();
    void RunAllInGroup();
    void SaveScript();
    void RunClick();

    QTreeWidget* ScriptsTree;
    QGroupBox* ScriptGroup;
    QLineEdit* TitleEdit;
    QPlainTextEdit* DescriptionMemo;
    TSQLEditor* SQLEdit;
    QLabel* ScriptIdLabel;
    QComboBox* ActionCombo;
    QLabel* FileNameLabel;
    QLineEdit* FileNameEdit;
    QCheckBox *SuperUserCheck, *PublicCheck, *LoggedCheck;
    QPushButton *RunButton, *SaveButton;
    QMenu* TreeMenu;
    QMenu* EditorMenu;
    QAction* HelpItem;
    TSearchReplaceForm* FSearchReplaceDialog = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FillItems(QTreeWidgetItem* Item, const TScriptTreeNode& Node);
    QTreeWidgetItem* ItemOf(const TScriptTreeNode* Node) const;
    TScriptTreeNode* NodeOf(QTreeWidgetItem* Item);
    void ShowTree();
    void SelectionChanged();
    void LoadScript(int32_t ScriptId);
    void Edited();
    void ActionPicked(int Index);
    void ActionChanged(int Index);
    void EditCaption(TScriptTreeNode* Node);
    void DropAt(const QPoint& Position);
    void BuildEditorMenu();
    void Find(bool Replace);
    void UpdateHelpItem();
    const TSQLFunction* FHelpFunction = nullptr;
    bool FLoadingScript = false;
    bool FShowing = false;
    TScriptTreeNode* FDragged = nullptr;
};

// Lets the program's script runner show its rows in result windows.
void InstallScriptResultWindow();

// The program's one script manager (made on first use); its runner serves every script run.
TManageScriptsForm& ManageScriptsForm();

}  // namespace tarvik
