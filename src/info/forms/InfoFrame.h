// The information panel's widget: the result tree above (or left of) the record view, the
// record chooser, the command buttons and the navigation bar. It shows the state of a
// TInfoPanel and hands the user's actions to it; the map window's "Info" page and the floating
// information window each host one.
#pragma once

#include "info/InfoPanel.h"
#include "platform/os/MessagePump.h"

#include <QWidget>

#include <map>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TPluginPanel;
class TReports;

class TInfoFrame : public QWidget {
public:
    explicit TInfoFrame(QWidget* Parent = nullptr);
    ~TInfoFrame() override;

    TInfoPanel& Panel() { return FPanel; }
    // Binds the frame to a map (nullptr: none); a new map rebuilds after 100 ms.
    void SetMap(TDrawTarget* Map);
    void Update();
    void CancelUpdate();
    void Clear();
    TInfoLayout Layout() const { return FPanel.Layout(); }
    void SetLayout(TInfoLayout Value);
    int TreeWidth() const;
    void SetTreeWidth(int Width);

    // The controls, for the hosts and for checks.
    QTreeWidget* TableTree() const { return FTree; }
    QComboBox* EntityCombo() const { return FCombo; }
    QLabel* EntityLabel() const { return FEntityLabel; }
    QWidget* RecordView() const { return FValues; }
    // The member tables of a shown table group.
    QTreeWidget* TableListTree() const { return FTableList; }
    QToolButton* PostButton() const { return FPost; }
    QLabel* RowNumLabel() const { return FRowNum; }
    // The host of a plug-in table's window.
    TPluginPanel* PluginPanel() const { return FPluginPanel; }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    // Places the tree beside the record (landscape) or above it (portrait) as the panel's
    // layout says.
    void ShowLayout();
    void ScheduleTick();
    void TickTimerTimer(TObject* Sender);
    void FillTree();
    void AddTreeItems(QTreeWidgetItem* Parent, TInfoTreeItem& Item);
    void ShowView();
    void ShowButtons();
    void ShowNavigation();
    // The tree's context menu: the classes of components and actions to add.
    void TreeContextMenu(const QPoint& At);
    void AddClassItems(QMenu* Menu, TTarvikClass* Class, bool Action);
    void AddReportItems(QMenu* Menu, TReports* Reports);
    void Run(const std::function<void()>& Work);
    // A plug-in table became current: its module makes its window in the plug-in panel, and
    // the host is sized to show it.
    void ShowPlugin();
    void FitHostToPlugin();
    // Asks the hosted window to close and waits for it, at most 3 s.
    void ClosePluginWindow();

    TInfoPanel FPanel;
    QSplitter* FSplitter = nullptr;
    QTreeWidget* FTree = nullptr;
    QWidget* FStdPanel = nullptr;
    QTreeWidget* FTableList = nullptr;
    void FillTableList();
    QLabel* FEntityLabel = nullptr;
    QComboBox* FCombo = nullptr;
    QToolButton *FPost = nullptr, *FCancel = nullptr, *FInsert = nullptr, *FDelete = nullptr, *FPrint = nullptr,
                *FTable = nullptr, *FScripts = nullptr, *FReports = nullptr;
    QScrollArea* FScroll = nullptr;
    QWidget* FValues = nullptr;
    QWidget* FNavBar = nullptr;
    QToolButton *FFirst = nullptr, *FPrior = nullptr, *FNext = nullptr, *FLast = nullptr;
    QLabel* FRowNum = nullptr;
    std::unique_ptr<IEventTimer> FTickTimer;
    std::map<QTreeWidgetItem*, TInfoTreeItem*> FItems;
    bool FFilling = false;
    TPluginPanel* FPluginPanel = nullptr;
    int32_t FPluginShown = 0;  // the panel's plug-in activation the window belongs to
    std::shared_ptr<void> FPluginObjects;
    bool FClosingPlugin = false;
};

}  // namespace tarvik
