// The design window: every open project as a tree of its objects and of the class trees of its
// project database, and beside the tree either the list of the selected node's children or a
// docked snap-in page that works on the selected object (rows, structure, SQL, data entry).
// Classes are created, duplicated, emptied and deleted from the tree's popup and moved or
// copied by dragging. The tree and the list show the toolkit-free design views through Qt
// models; what the user does goes to the objects through the design events, and to the class
// trees through TDesignClasses.
#pragma once

#include "dbmanager/DesignClasses.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QListView;
class QMenu;
class QSplitter;
class QTimer;
class QTreeView;

namespace tarvik {

class TDesignSnapinForm;
class TFeatureClassSnapinForm;
class TListView;
class TObject;
class TPopupMenu;
class TProject;
class TQtListModel;
class TQtTreeModel;
class TTarvikClass;
class TTreeNode;
class TTreeView;

// Fills Menu from design entries ("-" a separator, "Sub/Entry" an entry of the submenu "Sub");
// choosing an entry calls Run with its full text.
void FillDesignMenu(QMenu& Menu, const std::vector<std::string>& Items,
                    const std::function<void(const std::string& Item)>& Run);
// Fills Menu from a popup: separators, submenus, disabled, checked and default entries;
// choosing an entry calls Run with its command.
void FillDesignMenu(QMenu& Menu, const TPopupMenu& Popup, const std::function<void(int Command)>& Run);

class TDesignForm : public QWidget {
public:
    explicit TDesignForm(QWidget* Parent = nullptr);
    ~TDesignForm() override;

    QTreeView* TreeWidget() const { return FTreeWidget; }
    QListView* ListWidget() const { return FListWidget; }
    TTreeView& Tree() const { return *FTree; }
    TListView& List() const { return *FList; }
    QWidget* DesignPanel() const { return FDesignPanel; }
    QWidget* DockPanel() const { return FDockPanel; }
    // The snap-in docked now, null when the list shows.
    TDesignSnapinForm* DockedForm() const { return FDocked; }
    TDesignClasses& Classes() { return FClasses; }
    QTimer* ActivateTimer() const { return FActivateTimer; }

    // Selects the node of a class of a project database (expanding its parents); nothing when
    // no open project shows it.
    void GotoClass(TTarvikClass* AClass);
    // What a selection of Node shows (the tree's selection handler).
    void NodeSelected(TTreeNode* Node);
    // The class popup on a class node: builds it, shows it and runs the command chosen.
    void RunClassCommand(TTreeNode* Node, int Command);
    // Activation: shows the panes and starts the timer that expands the projects.
    void Activate();
    // The objects a command acts on.
    std::vector<TObject*>& SelectedObjects() { return FSelectedObjects; }
    // A drag over the tree at Y (viewport pixels): one node up or down near the top or bottom.
    void ScrollWhileDragging(int Y);

protected:
    // Project nodes are made when a project is listed, before it has opened: their texts (the
    // locations) are brought up to date whenever the panes show.
    void showEvent(QShowEvent* Event) override;
    // The window is never closed: closing its frame goes back to the map.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowTreeMenu(const QPoint& At);
    void ShowListMenu(const QPoint& At);
    template <class T>
    T* DockSnapin();
    void Undock(TDesignSnapinForm* Form);
    void HookSnapinList(TFeatureClassSnapinForm& Snapin);
    // Drops onto a list's items go to their objects; drags from it carry its selection.
    void HookListDrops(TQtListModel& Model, TListView& List);

    TTreeNode* NodeOfData(TObject* Data) const;
    // A project closes: the list and a page docked for its objects let go of them at once.
    void ProjectClosing(TProject* Project);

    std::unique_ptr<TTreeView> FTree;
    std::unique_ptr<TListView> FList;
    TQtTreeModel* FTreeModel = nullptr;
    TQtListModel* FListModel = nullptr;
    QWidget* FDesignPanel = nullptr;
    QSplitter* FSplitter = nullptr;
    QTreeView* FTreeWidget = nullptr;
    QListView* FListWidget = nullptr;
    QWidget* FDockPanel = nullptr;
    QTimer* FActivateTimer = nullptr;
    TDesignSnapinForm* FDocked = nullptr;
    TDesignClasses FClasses;
    std::vector<TObject*> FSelectedObjects;
    bool FSyncing = false;
    bool FSelectionQueued = false;  // a current row Qt set is taken up once Qt is done with it
    bool FTreeUpdating = false;
    uint64_t FSelectionSerial = 0;
    QWidget* FWatchedFrame = nullptr;
    std::function<void(TTreeNode*)> FDefaultExpanding;
    std::function<void(TTreeNode*, std::string&)> FDefaultEdited;
    int32_t FCloseHandler = 0;
};

}  // namespace tarvik
