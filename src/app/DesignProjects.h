// The design window's panes: the tree of the open projects and everything they hold, and the
// list of the selected node's children. Both show the toolkit-free design views through Qt
// models; what the user does goes to the objects through the design events.
#pragma once

#include <QSplitter>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QListView;
class QTreeView;

namespace tarvik {

class TListView;
class TPopupMenu;
class TQtListModel;
class TQtTreeModel;
class TTreeView;

// Fills Menu from design entries ("-" a separator, "Sub/Entry" an entry of the submenu "Sub");
// choosing an entry calls Run with its full text.
void FillDesignMenu(QMenu& Menu, const std::vector<std::string>& Items,
                    const std::function<void(const std::string& Item)>& Run);
// Fills Menu from a popup: separators, submenus, disabled, checked and default entries;
// choosing an entry calls Run with its command.
void FillDesignMenu(QMenu& Menu, const TPopupMenu& Popup, const std::function<void(int Command)>& Run);

class TDesignProjectsView : public QSplitter {
public:
    explicit TDesignProjectsView(QWidget* Parent = nullptr);
    ~TDesignProjectsView() override;

    QTreeView* TreeWidget() const { return FTreeWidget; }
    QListView* ListWidget() const { return FListWidget; }
    TTreeView& Tree() const { return *FTree; }
    TListView& List() const { return *FList; }

protected:
    // Project nodes are made when a project is listed, before it has opened: their texts (the
    // locations) are brought up to date whenever the panes show.
    void showEvent(QShowEvent* Event) override;

private:
    void ShowTreeMenu(const QPoint& At);
    void ShowListMenu(const QPoint& At);

    std::unique_ptr<TTreeView> FTree;
    std::unique_ptr<TListView> FList;
    TQtTreeModel* FTreeModel = nullptr;
    TQtListModel* FListModel = nullptr;
    QTreeView* FTreeWidget = nullptr;
    QListView* FListWidget = nullptr;
    bool FSyncing = false;
};

}  // namespace tarvik
