/*
 * Keeps a set of Qt widgets in step with the TInfoPanel held in FPanel. A click or a selection
 * runs a panel method through Run, which reports an exception and then arms one timer for the
 * panel's next pending work; the timer comes back through Run. In the other direction the
 * callbacks OnTreeChanged and OnViewChanged rebuild the tree and the record view from the panel's
 * state. The value controls are replaced on a rebuild and address their fields by index. A
 * plug-in's window is tracked by an activation number, so a rebuild on the same plug-in table
 * leaves it alone.
 */
#include "info/forms/InfoFrame.h"

#include "info/forms/MultiFields.h"
#include "features/MapTable.h"
#include "platform/gui/MenuCommands.h"
#include "project/PluginModules.h"
#include "platform/os/Printers.h"
#include "project/Reports.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "platform/gui/PluginPanel.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace tarvik {

namespace {

// Appends to the row, so the order of the calls is the order on screen. The parent owns the
// button; the returned pointer serves to connect and update it.
QToolButton* CommandButton(QWidget* parent, QHBoxLayout* row, const char* name, const char* text, const char* hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(hint));
    row->addWidget(b);
    return b;
}

// The thumbnail of the shown photograph or document: a click opens it.
class TThumbnailLabel : public QLabel {
public:
    using QLabel::QLabel;
    // May stay empty: the release handler tests it before the call.
    std::function<void()> OnClick;

protected:
    // A click counts when the left button is released inside the label, so dragging off it
    // cancels. The base class sees the event first and OnClick comes last, with nothing of the
    // label used after it.
    void mouseReleaseEvent(QMouseEvent* Event) override {
        QLabel::mouseReleaseEvent(Event);
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick) OnClick();
    }
};

}  // namespace

// Widgets are created first, then the timer and the panel's callbacks, then the signals. The
// splitter's children go in as tree, record view, table list and plug-in panel, and the last three
// start hidden, so an unbound frame shows just the tree.
TInfoFrame::TInfoFrame(QWidget* Parent) : QWidget(Parent) {
    setObjectName("InfoFrame");
    resize(243, 406);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FSplitter = new QSplitter(Qt::Vertical, this);
    outer->addWidget(FSplitter);

    FTree = new QTreeWidget(FSplitter);
    FTree->setObjectName("TableTree");
    FTree->setHeaderHidden(true);
    FTree->setRootIsDecorated(true);
    FTree->setFrameShape(QFrame::NoFrame);
    // With this policy Qt emits customContextMenuRequested instead of opening a menu itself; the
    // connection below depends on it.
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(FTree, &QTreeWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { TreeContextMenu(at); });
    FSplitter->addWidget(FTree);

    FStdPanel = new QWidget(FSplitter);
    FStdPanel->setObjectName("StdPanel");
    auto* std = new QVBoxLayout(FStdPanel);
    std->setContentsMargins(0, 0, 0, 0);
    auto* chooser = new QHBoxLayout;
    FEntityLabel = new QLabel("Feature:", FStdPanel);
    FEntityLabel->setObjectName("EntityLabel");
    QFont bold = FEntityLabel->font();
    bold.setBold(true);
    FEntityLabel->setFont(bold);
    FCombo = new QComboBox(FStdPanel);
    FCombo->setObjectName("EntityCombo");
    FCombo->setMaxVisibleItems(20);
    FCombo->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(FCombo, &QComboBox::customContextMenuRequested, this, [this](const QPoint& at) {
        // "All records" names no id to copy.
        if (FPanel.ChooserText().empty() || FPanel.AllRecords()) return;
        QMenu menu(this);
        AddCommand(&menu, "Copy id", this, [this] { Run([&] { FPanel.CopyId(); }); });
        menu.exec(FCombo->mapToGlobal(at));
    });
    chooser->addWidget(FEntityLabel);
    chooser->addWidget(FCombo, 1);
    std->addLayout(chooser);
    auto* tools = new QHBoxLayout;
    FPost = CommandButton(FStdPanel, tools, "PostButton", "Post", "Post changes");
    FCancel = CommandButton(FStdPanel, tools, "CancelButton", "Cancel", "Cancel changes");
    FInsert = CommandButton(FStdPanel, tools, "InsertButton", "+", "Insert row");
    FDelete = CommandButton(FStdPanel, tools, "DeleteButton", "-", "Delete row");
    FPrint = CommandButton(FStdPanel, tools, "PrintButton", "Print", "Print");
    FTable = CommandButton(FStdPanel, tools, "TableBtn", "Table", "Tabular view");
    FScripts = CommandButton(FStdPanel, tools, "ScriptsBtn", "Scripts", "Scripts");
    // The menu opens on the press itself, so this button and Reports have no click handler;
    // ShowButtons supplies both menus.
    FScripts->setPopupMode(QToolButton::InstantPopup);
    FReports = CommandButton(FStdPanel, tools, "ReportBtn", "Reports", "Reports");
    FReports->setPopupMode(QToolButton::InstantPopup);
    tools->addStretch(1);
    std->addLayout(tools);
    FScroll = new QScrollArea(FStdPanel);
    FScroll->setObjectName("InfoScrollBox");
    // The value widget follows the width of the view. That matters because the horizontal scroll
    // bar is off and wider content could not be reached by one.
    FScroll->setWidgetResizable(true);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setFrameShape(QFrame::NoFrame);
    std->addWidget(FScroll, 1);
    FNavBar = new QWidget(FStdPanel);
    FNavBar->setObjectName("ToolBar2");
    auto* nav = new QHBoxLayout(FNavBar);
    nav->setContentsMargins(0, 0, 0, 0);
    FFirst = CommandButton(FNavBar, nav, "FirstButton", "|<", "First row");
    FPrior = CommandButton(FNavBar, nav, "PrevButton", "<", "Previous row");
    FNext = CommandButton(FNavBar, nav, "NextButton", ">", "Next row");
    FLast = CommandButton(FNavBar, nav, "LastButton", ">|", "Last row");
    FRowNum = new QLabel("Row # of N", FNavBar);
    FRowNum->setObjectName("RowNumLabel");
    nav->addWidget(FRowNum, 1);
    std->addWidget(FNavBar);
    FNavBar->hide();
    FSplitter->addWidget(FStdPanel);
    FStdPanel->hide();
    // A table group lists its members in place of the record view; a click goes to one.
    FTableList = new QTreeWidget(FSplitter);
    FTableList->setObjectName("TableListTree");
    FTableList->setHeaderHidden(true);
    FTableList->setRootIsDecorated(false);
    FTableList->setFrameShape(QFrame::NoFrame);
    FTableList->setMouseTracking(true);
    FTableList->setStyleSheet("QTreeWidget { color: blue; }");
    QFont link = FTableList->font();
    link.setUnderline(true);
    FTableList->setFont(link);
    FTableList->setContentsMargins(4, 4, 4, 4);
    FSplitter->addWidget(FTableList);
    FTableList->hide();
    // FillTableList stored the member's table in the item as a void pointer. The cast back must
    // name the same pointer type as was stored there.
    QObject::connect(FTableList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        auto* table = static_cast<TMapTable*>(item->data(0, Qt::UserRole).value<void*>());
        Run([&] { FPanel.ChooseGroupMember(table); });
    });

    FPluginPanel = new TPluginPanel(FSplitter);
    FSplitter->addWidget(FPluginPanel);
    FPluginPanel->hide();

    // The program's timers, so that the rebuild follows the same clock as the map's timers.
    FTickTimer = MessagePump().CreateTimer();
    // Idle until ScheduleTick finds work pending in the panel.
    FTickTimer->SetEnabled(false);
    FTickTimer->OnTimer = TNotifyEvent(this, &TInfoFrame::TickTimerTimer);
    FPanel.OnTreeChanged = [this] { FillTree(); };
    FPanel.OnViewChanged = [this] { ShowView(); };

    // Rebuilding the tree also changes the current item, and FFilling keeps that from being taken
    // as a choice by the user. An item not found in FItems, a null one included, selects nullptr
    // in the panel.
    QObject::connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (FFilling) return;
        auto it = FItems.find(item);
        Run([&] { FPanel.SelectItem(it == FItems.end() ? nullptr : it->second); });
    });
    // Qt sends no currentItemChanged for a press on the item that is already current, so presses
    // are reported to the panel separately.
    QObject::connect(FTree, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int) {
        auto it = FItems.find(item);
        if (it != FItems.end()) FPanel.MouseDown(it->second);
    });
    // Children are loaded when a branch holding a placeholder is first opened. FillTree itself
    // expands items, hence the FFilling test.
    QObject::connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (FFilling) return;
        auto it = FItems.find(item);
        if (it == FItems.end() || !it->second->HasPlaceholder()) return;
        // The panel's item is kept, not the widget's: FillTree deletes the tree widget items while
        // this handler is still running.
        TInfoTreeItem* expanded = it->second;
        Run([&] {
            FPanel.Tree.Expand(expanded);
            // Must be set before FillTree, which reads it for the new items; otherwise the branch
            // the user has just opened would come back closed.
            expanded->Expanded = true;
            FillTree();
        });
    });
    // Qt emits activated for a choice by the user but not for setCurrentIndex, so ShowView can
    // refill the combo without choosing a record and no guard is needed.
    QObject::connect(FCombo, &QComboBox::activated, this, [this](int index) {
        Run([&] { FPanel.ChooseRecord(index); });
    });
    OnClick(FPost, this, [this] { Run([&] { FPanel.PostValues(); }); });
    OnClick(FCancel, this, [this] { Run([&] { FPanel.CancelChanges(); }); });
    OnClick(FInsert, this, [this] { Run([&] { FPanel.InsertRecord(); }); });
    OnClick(FDelete, this, [this] { Run([&] { FPanel.DeleteRecord(); }); });
    OnClick(FTable, this, [this] { Run([&] { FPanel.ShowTabularView(); }); });
    OnClick(FPrint, this, [this] { Run([&] { FPanel.Print(); }); });
    OnClick(FFirst, this, [this] { Run([&] { FPanel.First(); }); });
    OnClick(FPrior, this, [this] { Run([&] { FPanel.Prior(); }); });
    OnClick(FNext, this, [this] { Run([&] { FPanel.Next(); }); });
    OnClick(FLast, this, [this] { Run([&] { FPanel.Last(); }); });
}

TInfoFrame::~TInfoFrame() {
    // Nothing here asks the window system: a plug-in's window was asked to close when its table
    // left the panel or the panel was hidden, and what is left of it goes with the panel's own
    // native window.
    FPanel.OnTreeChanged = nullptr;
    // FPanel is destroyed after this body has run. With both callbacks empty, nothing it does on
    // the way out can start a rebuild of the widgets.
    FPanel.OnViewChanged = nullptr;
}

// The common path for user actions and timer work. A std::exception is shown and ends here, while
// other thrown types pass through. The timer is set after a failure too, so one failed action does
// not stop work that is still pending.
void TInfoFrame::Run(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const std::exception& e) {
        UIServices().ShowException(e.what());
    }
    ScheduleTick();
}

void TInfoFrame::TickTimerTimer(TObject*) {
    // Stopped first, so that the timer does not fire again while RunNext is busy. Run then arms it
    // anew if the panel has more to do, which makes each tick a single shot.
    FTickTimer->SetEnabled(false);
    Run([&] { FPanel.RunNext(); });
}

// Asks the panel when its next work is due and sets the one timer to match; no value means nothing
// is pending and the timer stops. The interval is at least 1: a due time of 0 becomes 1, and 40
// stays 40. Call it after whatever may change the panel's pending work.
void TInfoFrame::ScheduleTick() {
    if (const std::optional<uint32_t> next = FPanel.NextTick()) {
        FTickTimer->SetInterval(std::max<uint32_t>(1, *next));
        FTickTimer->SetEnabled(true);
    } else {
        FTickTimer->SetEnabled(false);
    }
}

// Not wrapped in Run, so an exception reaches the caller. The same holds for Update and
// CancelUpdate below.
void TInfoFrame::SetMap(TDrawTarget* Map) {
    FPanel.SetMap(Map);
    ScheduleTick();
}

void TInfoFrame::Update() {
    FPanel.Update();
    ScheduleTick();
}

void TInfoFrame::CancelUpdate() {
    FPanel.CancelUpdate();
    ScheduleTick();
}

// Redraws at once instead of waiting for a tick. FillTree also renews FItems, so its pointers
// match what the panel holds after the clear.
void TInfoFrame::Clear() {
    FPanel.Clear();
    FillTree();
    ShowView();
}

void TInfoFrame::SetLayout(TInfoLayout Value) {
    // Returning early for an unchanged layout keeps the position the user gave the splitter
    // handle, since ShowLayout resets the sizes.
    if (Value == FPanel.Layout()) return;
    FPanel.SetLayout(Value);
    ShowLayout();
}

// Landscape gives the tree 220 pixels and the record the rest: a width of 700 is split into 220
// and 480. Portrait gives the tree a sixth of the height: 600 is split into 100 and 500. The lower
// bound of 1 keeps the sizes positive in a small frame; a width of 200 would otherwise give -20.
void TInfoFrame::ShowLayout() {
    if (FPanel.Layout() == TInfoLayout::ilLandscape) {
        FSplitter->setOrientation(Qt::Horizontal);
        FSplitter->setSizes({220, std::max(1, width() - 220)});
    } else {
        FSplitter->setOrientation(Qt::Vertical);
        FSplitter->setSizes({std::max(1, height() / 6), std::max(1, height() - height() / 6)});
    }
}

int TInfoFrame::TreeWidth() const { return FTree->width(); }

// Ignored in portrait, where the splitter divides the height. In landscape a frame 800 wide with
// Width 250 leaves 550 for the rest.
void TInfoFrame::SetTreeWidth(int Width) {
    if (FSplitter->orientation() != Qt::Horizontal) return;
    // The frame's width: the splitter has none of its own before it is laid out.
    FSplitter->setSizes({Width, std::max(1, width() - Width)});
}

void TInfoFrame::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FPanel.HostVisible = isVisible();
    // A frame wider than high puts the tree beside the record, else above it.
    const TInfoLayout before = FPanel.Layout();
    // PanelResized may switch the layout, so it is read before and after. The splitter is set anew
    // just when it flipped; an ordinary resize leaves the user's division in place.
    FPanel.PanelResized(width(), height());
    if (FPanel.Layout() != before) ShowLayout();
}

// A resize can arrive before the widget is visible and then records false in HostVisible; showing
// the frame corrects it.
void TInfoFrame::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    FPanel.HostVisible = true;
}

// ---------------------------------------------------------------------------------------------
// tree

void TInfoFrame::AddTreeItems(QTreeWidgetItem* Parent, TInfoTreeItem& Item) {
    // A null Parent makes a top-level item; the recursion below passes the new item as parent of
    // its children.
    auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FTree);
    item->setText(0, QStr(Item.Text));
    // The way back from a widget item to the panel's item, used by the signal handlers and the
    // context menu. The pointers are borrowed and hold until the next FillTree.
    FItems[item] = &Item;
    if (Item.HasPlaceholder()) {
        // The branch has no child items here yet, so Qt would draw no expander. Forcing it lets
        // the user open the branch, which triggers the loading.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    } else {
        for (auto& child : Item.Children) AddTreeItems(item, *child);
        item->setExpanded(Item.Expanded);
    }
    // Carries the panel's selection over to the new items. FFilling is set during this call, so it
    // does not go back to the panel as a new selection.
    if (&Item == FPanel.Tree.Selected) FTree->setCurrentItem(item);
}

// Rebuilds the whole tree from the panel's items. FFilling covers the clear as well as the
// filling, since both can change the current item.
void TInfoFrame::FillTree() {
    FFilling = true;
    FTree->clear();
    // The keys point to items that the clear above has just deleted.
    FItems.clear();
    for (auto& item : FPanel.Tree.Items) AddTreeItems(nullptr, *item);
    FFilling = false;
}

// ---------------------------------------------------------------------------------------------
// record view

void TInfoFrame::ShowButtons() {
    // Post and Cancel hang on one condition. The value controls call this method after an edit, so
    // both buttons follow the pending changes without a rebuild of the view.
    FPost->setEnabled(FPanel.PostEnabled());
    FCancel->setEnabled(FPanel.PostEnabled());
    FInsert->setVisible(FPanel.InsertVisible());
    FDelete->setVisible(FPanel.DeleteVisible());
    // Outside the class view, or without a current node, the text is empty and the hints fall back
    // to "Add row" and "Delete row". A description of "pipe" gives "Add pipe" and "Delete pipe".
    const std::string what = FPanel.CurNode() && FPanel.View() == TRecordView::rvClass
                                 ? FPanel.CurNode()->ClassDescription()
                                 : std::string();
    FInsert->setToolTip(QStr(what.empty() ? std::string("Add row") : "Add " + what));
    FDelete->setToolTip(QStr(what.empty() ? std::string("Delete row") : "Delete " + what));
    FScripts->setVisible(!FPanel.Scripts().empty());
    auto* menu = new QMenu(FScripts);
    for (const TScriptItem& s : FPanel.Scripts()) {
        // Copied because the menu entry outlives the loop, and the list of scripts may have
        // changed by the time it is chosen.
        const int64_t id = s.ScriptId;
        AddCommand(menu, QStr(s.Title), this, [this, id] { Run([&] { FPanel.RunScript(id); }); });
    }
    // QToolButton::setMenu takes no ownership, so the replaced menu would otherwise stay a child
    // of the button and one more would pile up with each refresh.
    delete FScripts->menu();
    FScripts->setMenu(menu);

    TReports* reports = FPanel.CurMapTable() ? FPanel.CurMapTable()->Reports() : nullptr;
    auto* reportMenu = new QMenu(FReports);
    if (reports) AddReportItems(reportMenu, reports);
    // Tested after filling: no table, no report collection and an empty collection all end in an
    // empty menu and a hidden button.
    FReports->setVisible(!reportMenu->isEmpty());
    delete FReports->menu();
    FReports->setMenu(reportMenu);
}

// A report with children becomes a submenu and cannot be run itself; a report without them becomes
// a command. The command keeps a plain pointer, so the report must live until ShowButtons replaces
// the menu.
void TInfoFrame::AddReportItems(QMenu* Menu, TReports* Reports) {
    for (int i = 0; i < Reports->Count(); ++i) {
        TReport* report = Reports->GetItem(i);
        if (report->ChildReports() && report->ChildReports()->Count() > 0) {
            AddReportItems(Menu->addMenu(QStr(report->GetName())), report->ChildReports());
        } else {
            AddCommand(Menu, QStr(report->GetName()), this, [this, report] { Run([&] { FPanel.RunReport(report); }); });
        }
    }
}

// Offers the subclasses of Class but not Class itself. A class without subclasses is a plain
// command. One with them becomes a submenu that starts with an entry for the class itself: "Valve"
// with the subclass "Gate" gives a submenu "Valve" holding "<Select Valve>" and "Gate".
void TInfoFrame::AddClassItems(QMenu* Menu, TTarvikClass* Class, bool Action) {
    TSQLClasses& subclasses = Class->Subclasses();
    for (int i = 0; i < subclasses.Count(); ++i) {
        auto* cls = static_cast<TTarvikClass*>(subclasses.GetItem(i));
        // Class and flag are captured by value because the command runs after this loop has ended.
        // The inner lambda may use references, since Run calls it at once.
        auto add = [this, cls, Action] {
            Run([&] {
                const int64_t id = Action ? FPanel.AddAction(cls, true) : FPanel.AddComponent(cls, true);
                // A result of 0 brings no update, so the view stays as it is.
                if (id != 0) FPanel.Update();
            });
        };
        if (cls->Subclasses().Count() == 0) {
            AddCommand(Menu, QStr(cls->Name), this, add);
        } else {
            QMenu* sub = Menu->addMenu(QStr(cls->Name));
            AddCommand(sub, QStr("<Select " + cls->Name + ">"), this, add);
            AddClassItems(sub, cls, Action);
        }
    }
}

void TInfoFrame::TreeContextMenu(const QPoint& At) {
    QTreeWidgetItem* item = FTree->itemAt(At);
    auto it = FItems.find(item);
    if (it == FItems.end()) return;
    // Makes the clicked item current, which through currentItemChanged selects it in the panel.
    // CurNode below therefore answers for the clicked item, not for the earlier selection. That
    // selection may rebuild the tree, so neither item nor it is used from here on.
    FTree->setCurrentItem(item);
    TBaseNode* node = FPanel.CurNode();
    if (!node) return;
    QMenu menu(this);
    const TNodeKind kind = node->Kind();
    auto addPhotographs = [this] { Run([&] { FPanel.AddPhotographs(); }); };
    auto addDocuments = [this] { Run([&] { FPanel.AddDocuments(); }); };
    // Photograph and document nodes get their single command here, before the test for a database
    // connection that the other kinds must pass.
    if (kind == TNodeKind::nkPhoto || kind == TNodeKind::nkDocument) {
        kind == TNodeKind::nkPhoto ? AddCommand(&menu, "Add photographs...", this, addPhotographs)
                                   : AddCommand(&menu, "Add documents...", this, addDocuments);
        menu.exec(FTree->viewport()->mapToGlobal(At));
        return;
    }
    auto* cls = dynamic_cast<TClassNode*>(node);
    auto* db = cls && FPanel.CurTarvikClass() ? dynamic_cast<TTarvikSQLite*>(FPanel.CurTarvikClass()->Connection) : nullptr;
    // Gets past this line only for a class node whose current class is connected through
    // TTarvikSQLite; otherwise no menu opens.
    if (!db) return;
    auto* layer = dynamic_cast<TLayerNode*>(node);
    // The cast above yields null for a node that is no layer, so the kind is tested before layer
    // is used, here and in the next condition.
    if (kind == TNodeKind::nkLayer && layer->SubClasses.size() > 1) return;
    // A layer needs a Feature to take attachments; a component or an action node qualifies by its
    // kind alone.
    if ((kind == TNodeKind::nkLayer && layer->Feature) || kind == TNodeKind::nkComponent || kind == TNodeKind::nkAction) {
        AddCommand(&menu, "Add photographs...", this, addPhotographs);
        AddCommand(&menu, "Add documents...", this, addDocuments);
    }
    if ((kind == TNodeKind::nkLayer || kind == TNodeKind::nkComponent) && db->RootComponentClass)
        AddClassItems(menu.addMenu("Add components"), db->RootComponentClass, false);
    // Unlike components, actions are offered for whatever kind of node has come this far.
    if (db->RootActionClass) AddClassItems(menu.addMenu("Add actions"), db->RootActionClass, true);
    if (kind == TNodeKind::nkComponent)
        AddCommand(&menu, "Add missing components...", this, [this] { Run([&] { FPanel.AddMissingComponents(); }); });
    // A root class without subclasses leaves its submenu empty, and such a submenu is hidden.
    for (QAction* a : menu.actions())
        if (a->menu() && a->menu()->isEmpty()) a->setVisible(false);
    // The position is relative to the tree's viewport, not to the tree widget, so the viewport
    // must do the mapping.
    menu.exec(FTree->viewport()->mapToGlobal(At));
}

void TInfoFrame::ShowNavigation() {
    // One copy of the navigation state drives the whole bar, so the buttons and the row label
    // agree with each other.
    const TNavigation nav = FPanel.Navigation();
    FNavBar->setVisible(nav.Visible);
    FFirst->setEnabled(nav.First);
    FPrior->setEnabled(nav.Prior);
    FNext->setEnabled(nav.Next);
    FLast->setEnabled(nav.Last);
    FRowNum->setText(QStr(nav.Label));
}

// Turns the flat list of members into a tree by their depth; parents holds the chain of open
// groups. Take group A at depth 0, table B at 1 and table C at 0: A is top-level and is pushed, B
// finds the chain [A] and goes under A, C cuts the chain to nothing and is top-level again. Depth
// may exceed the previous member's by one at most, and only after a group, or resize would add
// null parents.
void TInfoFrame::FillTableList() {
    FTableList->clear();
    std::vector<QTreeWidgetItem*> parents;
    for (const TGroupMember& member : FPanel.GroupMembers()) {
        parents.resize(static_cast<size_t>(member.Depth));
        auto* item = parents.empty() ? new QTreeWidgetItem(FTableList) : new QTreeWidgetItem(parents.back());
        item->setText(0, QStr(member.Table->GetName()));
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(member.Table)));
        if (member.Group) parents.push_back(item);
    }
    FTableList->expandAll();
}

void TInfoFrame::ShowPlugin() {
    // Recorded before the old window is closed, because closing processes events and ShowView may
    // run meanwhile; with the number already stored it does not start the same activation again.
    // It also stands when no window results, so later rebuilds do not retry.
    FPluginShown = FPanel.PluginActivation();
    ClosePluginWindow();
    FPluginPanel->hide();
    TMapModule* module = FPanel.Plugin();
    IInfoPanelServices* services = InfoPanelServices();
    if (!module || !FPanel.CurMapTable() || !services || (!module->PluginEntryProc() && !module->PluginEntryProc2()))
        return;
    // The returned object is held for as long as the plug-in is shown and is released in
    // ClosePluginWindow.
    FPluginObjects = services->ActivatePluginTable(*module, *FPanel.CurMapTable(), FPanel.Map(), FPluginPanel->Handle());
    // A module may leave no window in the panel; then the panel stays hidden and the host keeps
    // its size.
    if (!FPluginPanel->FindPluginWin()) return;
    FitHostToPlugin();
    FPluginPanel->show();
}

void TInfoFrame::FitHostToPlugin() {
    const QSize size = FPluginPanel->PluginSize();
    // The window keeps its own size in the panel however the splitter divides the frame.
    FPluginPanel->setMinimumSize(size);
    // On a tab page the parents run page, stacked widget, QTabWidget and then the panel wanted
    // here, so the test looks two levels above the page and the step goes three.
    QWidget* host = parentWidget();
    // On a tab page the host is the panel holding the tabs.
    if (host && host->parentWidget() && qobject_cast<QTabWidget*>(host->parentWidget()->parentWidget()))
        host = host->parentWidget()->parentWidget()->parentWidget();
    if (!host) return;
    // A host that is a window of its own takes the plug-in's title, width and height. An embedded
    // host changes its width alone and is not moved.
    const bool form = host->isWindow();
    if (form) host->setWindowTitle(QStr(FPluginPanel->PluginCaption(200)));
    // With a plug-in of 400 by 300 and a tree 220 wide, a landscape window becomes 622 by 300. In
    // portrait with a tree 67 high it becomes 406 by 367.
    if (FPanel.Layout() == TInfoLayout::ilLandscape) {
        if (form)
            host->resize(size.width() + FTree->width() + 2, size.height());
        else
            host->resize(size.width() + FTree->width() + 2, host->height());
    } else if (form) {
        host->resize(size.width() + 6, size.height() + FTree->height());
    } else {
        host->resize(size.width() + 6, host->height());
    }
    if (!form) return;
    // A host window ends inside the screen.
    QScreen* screen = host->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    QRect frame = host->frameGeometry();
    // QRect::right() is the last pixel inside, hence the +1. With a screen ending at pixel 1919, a
    // frame 622 wide at 1500 moves to 1920 - 622 = 1298. The minimum moves a window left or up but
    // not the other way.
    frame.moveLeft(std::min(frame.left(), room.right() + 1 - frame.width()));
    frame.moveTop(std::min(frame.top(), room.bottom() + 1 - frame.height()));
    host->move(frame.topLeft());
}

void TInfoFrame::ClosePluginWindow() {
    // The loop below processes events, and one of them may lead back here; the flag turns such a
    // nested call into a no-op.
    if (FClosingPlugin) return;
    // Without a plug-in table shown there is no window to close and nothing to ask.
    if (!FPluginObjects && !FPluginPanel->PluginWin()) return;
    FClosingPlugin = true;
    QElapsedTimer waited;
    waited.start();
    // The window is looked up afresh on each pass, as it may vanish while events are processed.
    // Each pass repeats the request, lets the window react and pauses 10 ms. If it is still there
    // after more than 3000 ms, the user is told and the wait ends.
    while (FPluginPanel->FindPluginWin()) {
        FPluginPanel->ClosePluginWin();
        QApplication::processEvents();
        QThread::msleep(10);
        if (FPluginPanel->FindPluginWin() && waited.elapsed() > 3000) {
            ShowMessage("Plugin \"" + FPluginPanel->PluginCaption(1000) + "\" did not close itself in the allocated time");
            break;
        }
    }
    // Released after the loop, so the objects are still alive while the window handles its
    // closing.
    FPluginObjects.reset();
    FClosingPlugin = false;
}

void TInfoFrame::ShowView() {
    // The plug-in is settled before the rest of the view. Leaving a plug-in table closes its
    // window, a new activation number starts ShowPlugin, and an unchanged number leaves the
    // running plug-in untouched.
    if (!FPanel.ShowsPluginTable()) {
        if (FPluginShown) {
            // Zero means that no plug-in is shown. It is set before the closing, which processes
            // events, so a nested ShowView does not enter this branch again.
            FPluginShown = 0;
            ClosePluginWindow();
            FPluginPanel->hide();
            if (QWidget* host = parentWidget(); host && host->isWindow()) host->setWindowTitle("Info");
        }
    } else if (FPanel.PluginActivation() != FPluginShown) {
        ShowPlugin();
    }
    const bool group = FPanel.ShowsTableGroup();
    FillTableList();
    FTableList->setVisible(group);
    // A table group takes the place of the record view, so the two are not visible together.
    const bool shown = FPanel.View() != TRecordView::rvNone && !group;
    FStdPanel->setVisible(shown);
    const bool chooser = FPanel.View() == TRecordView::rvClass;
    FEntityLabel->setVisible(chooser);
    FCombo->setVisible(chooser);
    FEntityLabel->setText(QStr(FPanel.ChooserLabel() + ":"));
    FCombo->clear();
    for (const std::string& s : FPanel.ChooserItems()) FCombo->addItem(QStr(s));
    FCombo->setCurrentIndex(FPanel.ChooserIndex());

    // Every rebuild makes the value controls anew.
    auto* values = new QWidget;
    // Filled while it has no parent and handed to the scroll area when complete, so the old
    // controls stay in place until then.
    values->setObjectName("Values");
    auto* grid = new QGridLayout(values);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(4);
    QFont bold = font();
    bold.setBold(true);
    int row = 0;
    if (!FPanel.Thumbnail().empty()) {
        QImage picture;
        const std::string& bytes = FPanel.Thumbnail();
        // Data that Qt cannot read as an image adds no row, and the fields start at the top of the
        // grid.
        if (picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
            auto* thumbnail = new TThumbnailLabel(values);
            thumbnail->setObjectName("Thumbnail");
            // A viewport 200 wide leaves 172, so a picture 300 wide is scaled down to 172, keeping
            // its proportions. A smaller picture keeps its size, and the room does not fall below
            // 16.
            const int room = std::max(16, FScroll->viewport()->width() - 28);
            thumbnail->setPixmap(QPixmap::fromImage(
                picture.width() > room ? picture.scaledToWidth(room, Qt::SmoothTransformation) : picture));
            thumbnail->setCursor(Qt::PointingHandCursor);
            thumbnail->OnClick = [this] { Run([&] { FPanel.OpenContent(); }); };
            grid->addWidget(thumbnail, row++, 0, 1, 2, Qt::AlignLeft);
        }
    }
    // The handlers below capture the index of a field, not a reference to it, and fetch the field
    // again when they run. The indices hold as long as the controls match the panel's current
    // list.
    std::vector<TRecordField>& fields = FPanel.Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        TRecordField& field = fields[i];
        if (!field.Heading.empty()) {
            auto* heading = new QLabel(QStr(field.Heading), values);
            heading->setFont(bold);
            heading->setEnabled(false);
            grid->addWidget(heading, row++, 0, 1, 2);
        }
        auto* label = new QLabel(QStr(field.Label), values);
        label->setObjectName(QStr("Label_" + field.Column));
        if (field.Link) {
            // The label becomes rich text here, so its own characters are escaped: "A<B" is shown
            // as written and not read as a tag.
            label->setText("<a href=\"#\">" + QStr(field.Label).toHtmlEscaped() + "</a>");
            label->setCursor(Qt::PointingHandCursor);
            QObject::connect(label, &QLabel::linkActivated, this, [this, i](const QString&) {
                Run([&] { FPanel.LinkLabelClick(i); });
            });
        }
        // Stays null for a label-only field, whose label then spans both columns.
        QWidget* control = nullptr;
        switch (field.Control) {
        case TValueControl::vcLabelOnly: break;
        case TValueControl::vcCheck: {
            auto* check = new TMultiCheckBox(values);
            check->SetChecked(field.Check.Checked());
            check->setEnabled(!field.ReadOnly);
            check->OnClick = [this, i] {
                FPanel.EditCheck(i);
                ShowButtons();
            };
            control = check;
            break;
        }
        case TValueControl::vcCombo: {
            auto* combo = new TMultiCombo(values);
            combo->DataField = field.Column;
            combo->SetItems(field.Choices.Items);
            combo->Values() = field.Choices.Values;
            combo->SetAllowNew(field.Choices.AllowNew);
            combo->AutoDropDown = true;
            combo->SetButtonVisible(!field.ReadOnly);
            combo->SetText(field.Values.Text());
            combo->SetMultipleValues(field.Values.MultipleValues());
            combo->setReadOnly(field.ReadOnly);
            combo->setFont(bold);
            combo->setFrame(false);
            // Attached after the text and flags are set, so filling the combo does not count as an
            // edit. The edit controls below keep the same order.
            combo->OnChange = [this, i, combo] {
                FPanel.EditValue(i, combo->Text());
                ShowButtons();
            };
            if (FPanel.View() == TRecordView::rvClass)
                combo->OnDropDown = [this, i, combo] {
                    // Run handles a failure here, in which case the lines below still fill the
                    // list from what the field holds.
                    Run([&] { FPanel.LookupDropDown(i); });
                    // Fetched anew by index, because the lookup may have changed the field since
                    // the control was built.
                    const TRecordField& reloaded = FPanel.Fields()[i];
                    combo->SetItems(reloaded.Choices.Items);
                    combo->Values() = reloaded.Choices.Values;
                };
            // A copy of the value the control is built with. Choosing the add entry puts that
            // entry's text into the combo, and this copy is what a cancelled query restores, both
            // on screen and in the panel.
            const TMultiValues before = field.Values;
            combo->OnSelect = [this, i, combo, before] {
                if (combo->Text() != AddLookupEntryText) return;
                // "[Add...]" asks for the new entry's text; the post adds it to the list.
                std::string added;
                // An answer of blanks alone counts as a cancel; "  Steel " is taken as "Steel".
                if (UIServices().InputQuery("Add", "New value:", added) && !Trim(added).empty()) {
                    combo->SetText(Trim(added));
                    FPanel.EditValue(i, Trim(added));
                } else {
                    combo->SetText(before.Text());
                    FPanel.Fields()[i].Values = before;
                }
                ShowButtons();
            };
            control = combo;
            break;
        }
        case TValueControl::vcMemo: {
            auto* memo = new TMultiMemo(values);
            memo->SetText(field.Values.Text());
            memo->setReadOnly(field.ReadOnly);
            memo->setFont(bold);
            QObject::connect(memo, &QPlainTextEdit::textChanged, this, [this, i, memo] {
                // Qt emits textChanged for changes of formatting too, so a memo that does not
                // report itself modified is passed over.
                if (!memo->Modified()) return;
                FPanel.EditValue(i, memo->Text());
                ShowButtons();
            });
            control = memo;
            break;
        }
        default: {
            // The remaining kinds share one setup. A spin edit is a TMultiEdit with limits added,
            // which must come from the field before the control is used.
            TMultiEdit* edit = field.Control == TValueControl::vcSpin ? new TMultiSpinEdit(values) : new TMultiEdit(values);
            if (auto* spin = dynamic_cast<TMultiSpinEdit*>(edit)) {
                spin->Steps.MinValue = field.SpinMin;
                spin->Steps.MaxValue = field.SpinMax;
            }
            edit->DataField = field.Column;
            edit->SetText(field.Values.Text());
            edit->SetMultipleValues(field.Values.MultipleValues());
            edit->setReadOnly(field.ReadOnly);
            edit->setFont(bold);
            edit->setFrame(false);
            edit->SetCalendar(field.Calendar);
            edit->OnChange = [this, i, edit] {
                FPanel.EditValue(i, edit->Text());
                ShowButtons();
            };
            control = edit;
            break;
        }
        }
        control ? grid->addWidget(label, row, 0) : grid->addWidget(label, row, 0, 1, 2);
        if (control) {
            control->setObjectName(QStr("Value_" + field.Column));
            grid->addWidget(control, row, 1);
        }
        ++row;
    }
    if (FPanel.AddAttributeVisible()) {
        auto* add = new QLabel("<a href=\"#\">Add attribute</a>", values);
        add->setObjectName("AddAttributeLabel");
        add->setCursor(Qt::PointingHandCursor);
        QObject::connect(add, &QLabel::linkActivated, this, [this](const QString&) { Run([&] { FPanel.AddAttribute(); }); });
        grid->addWidget(add, row++, 0, 1, 2);
    }
    // The empty row after the last one takes the spare height, which keeps the fields together at
    // the top; the value column takes the spare width.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    FScroll->setWidget(values);  // frees the previous controls
    // Must follow setWidget directly: until then FValues points to the widget just deleted, and
    // RecordView hands that pointer out.
    FValues = values;
    ShowButtons();
    ShowNavigation();
}

}  // namespace tarvik
