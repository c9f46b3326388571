/*
 * Builds a two-pane script editor and keeps three things in step: the nodes in Tree, the tree
 * widget drawn from them, and the fields of the selected script. Items hold raw node pointers, so
 * after a structural change ShowTree redraws the widget from the nodes. Selecting an item leads
 * through SelectionChanged to LoadScript, and SaveScript writes the fields back. The enabled state
 * of the Save button doubles as the unsaved-changes flag that CanLeaveScript reads. FShowing and
 * FLoadingScript mute signals raised by the code's own updates. SQLConnection must be set before
 * LoadScripts.
 */
#include "dbmanager/forms/ManageScriptsForm.h"

#include "data/SQLConnection.h"
#include "dbmanager/RunScripts.h"
#include "dbmanager/ScriptRunner.h"
#include "dbmanager/SQLFunctions.h"
#include "dbmanager/forms/RunScriptsForms.h"
#include "dbmanager/forms/SQLForm.h"
#include "dbmanager/forms/SQLSearch.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "dialogs/forms/SQLEditor.h"
#include "formats/forms/ScheduleForm.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/ScheduledEvents.h"
#include "project/ScheduledScriptEvents.h"
#include "projectdb/ScheduledScripts.h"
#include "projectdb/TarvikSQLite.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace tarvik {

namespace managescripts_detail {
// Item data role holding the raw TScriptTreeNode pointer; placeholder items leave it unset.
constexpr int KNodeRole = Qt::UserRole + 1;

// Opens a parentless, non-modal window, so results of several runs can stay open side by side and
// the runner does not wait for them.
void ShowScriptResult(const std::string& Caption, std::unique_ptr<TSQLResult> Result) {
    auto* form = new TSQLResultForm(nullptr);
    form->setWindowTitle(QStr(Caption));
    // The window owns its rows: the next run must not free rows a window still shows.
    form->SetResult(Result.release(), true);
    form->show();
}
}  // namespace managescripts_detail

using namespace managescripts_detail;

// Calling this again is harmless, since it assigns the same function to the hook; the window's
// constructor relies on that.
void InstallScriptResultWindow() {
    NoteInstalled(__func__);
    ProgramScriptRunner().OnShowResult = ShowScriptResult;
}

// The window is built on the first call, so a QApplication must exist by then. Holding it through
// a pointer means no static destructor tears down the widget after the application object is gone.
TManageScriptsForm& ManageScriptsForm() {
    static TManageScriptsForm* form = new TManageScriptsForm(nullptr);
    return *form;
}

// Widgets are created and filled first and connected afterwards, so start-up changes such as
// filling ActionCombo do not reach handlers that expect a loaded script.
TManageScriptsForm::TManageScriptsForm(QWidget* Parent) : QWidget(Parent) {
    setWindowTitle("Manage scripts");
    InstallScriptResultWindow();

    auto* splitter = new QSplitter(this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(new QLabel("Scripts:", left));
    ScriptsTree = new QTreeWidget(left);
    ScriptsTree->setObjectName("ScriptsTree");
    ScriptsTree->setHeaderHidden(true);
    ScriptsTree->setDragDropMode(QAbstractItemView::InternalMove);
    ScriptsTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse presses and drops on an item view arrive at its viewport, so the filter has to sit
    // there and not on the tree itself.
    ScriptsTree->viewport()->installEventFilter(this);
    leftLayout->addWidget(ScriptsTree);

    TreeMenu = new QMenu(this);
    AddCommand(TreeMenu, "New script", this, [this] { NewScript(); });
    AddCommand(TreeMenu, "New sub-script", this, [this] { NewSubScript(); });
    AddCommand(TreeMenu, "Duplicate script", this, [this] { DuplicateScript(); });
    AddCommand(TreeMenu, "Delete script", this, [this] { DeleteScript(); });
    TreeMenu->addSeparator();
    AddCommand(TreeMenu, "Run all in group...", this, [this] { RunAllInGroup(); });
    connect(ScriptsTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { TreeMenu->popup(ScriptsTree->viewport()->mapToGlobal(p)); });

    ScriptGroup = new QGroupBox("Script", splitter);
    auto* form = new QFormLayout(ScriptGroup);
    TitleEdit = new QLineEdit(ScriptGroup);
    form->addRow("Title:", TitleEdit);
    DescriptionMemo = new QPlainTextEdit(ScriptGroup);
    DescriptionMemo->setMaximumHeight(60);
    form->addRow("Description:", DescriptionMemo);
    SQLEdit = new TSQLEditor(ScriptGroup);
    SQLEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    form->addRow("SQL:", SQLEdit);
    ScriptIdLabel = new QLabel(ScriptGroup);
    form->addRow(ScriptIdLabel);
    ActionCombo = new QComboBox(ScriptGroup);
    // The entry index is stored as the script's Action and compared with the sa constants, so the
    // order here must match their values.
    ActionCombo->addItems({"Show results", "Export results", "Merge results", "Silent", "Scheduled"});
    form->addRow("Action:", ActionCombo);
    FileNameLabel = new QLabel("File name:", ScriptGroup);
    FileNameEdit = new QLineEdit(ScriptGroup);
    form->addRow(FileNameLabel, FileNameEdit);
    auto* checks = new QHBoxLayout;
    SuperUserCheck = new QCheckBox("Super user", ScriptGroup);
    PublicCheck = new QCheckBox("Public", ScriptGroup);
    LoggedCheck = new QCheckBox("Logged", ScriptGroup);
    checks->addWidget(SuperUserCheck);
    checks->addWidget(PublicCheck);
    checks->addWidget(LoggedCheck);
    checks->addStretch();
    RunButton = new QPushButton("Run", ScriptGroup);
    SaveButton = new QPushButton("Save", ScriptGroup);
    checks->addWidget(RunButton);
    checks->addWidget(SaveButton);
    form->addRow(checks);
    splitter->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    ScriptGroup->hide();
    SaveButton->setEnabled(false);

    connect(ScriptsTree, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    connect(ScriptsTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
        TScriptTreeNode* node = NodeOf(Item);
        if (!node || node->Children.empty() || !node->Children.front()->Placeholder) return;
        Tree.Expand(*node);
        while (Item->childCount()) delete Item->takeChild(0);
        FillItems(Item, *node);
    });
    // Renaming a script in the tree copies the new caption to TitleEdit, whose textChanged then
    // enables Save; the stored title changes when SaveScript runs. The text comparison avoids a
    // needless write when both already agree.
    connect(ScriptsTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
        TScriptTreeNode* node = NodeOf(Item);
        if (FShowing || !node || node != Tree.Selected) return;
        const std::string text = StdStr(Item->text(0));
        if (text != StdStr(TitleEdit->text())) TitleEdit->setText(Item->text(0));
    });
    // textChanged also fires when LoadScript sets the texts, which is why Edited checks
    // FLoadingScript.
    for (QLineEdit* edit : {TitleEdit, FileNameEdit}) connect(edit, &QLineEdit::textChanged, this, [this] { Edited(); });
    connect(DescriptionMemo, &QPlainTextEdit::textChanged, this, [this] { Edited(); });
    connect(SQLEdit, &QPlainTextEdit::textChanged, this, [this] { Edited(); });
    // clicked is raised by the user and not by setChecked, so loading a script does not mark it as
    // changed here.
    for (QCheckBox* box : {SuperUserCheck, PublicCheck, LoggedCheck})
        connect(box, &QCheckBox::clicked, this, [this] { Edited(); });
    // activated fires for user choices, even when the current entry is picked again, so choosing
    // "Scheduled" once more reopens the schedule. currentIndexChanged covers changes made by code
    // too, but stays silent when the index is the same.
    connect(ActionCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) { ActionPicked(i); });
    connect(ActionCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { ActionChanged(i); });
    BuildEditorMenu();
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveScript(); });
    connect(RunButton, &QPushButton::clicked, this, [this] { RunClick(); });
}

TManageScriptsForm::~TManageScriptsForm() = default;

TScriptTreeNode* TManageScriptsForm::NodeOf(QTreeWidgetItem* Item) {
    return Item ? static_cast<TScriptTreeNode*>(Item->data(0, KNodeRole).value<void*>()) : nullptr;
}

// Draws the children of Node below Item, recursively. The stored pointers do not own the nodes, so
// items must be rebuilt when Tree drops or replaces nodes. A child is expanded after its own
// children exist, so that there is something to open.
void TManageScriptsForm::FillItems(QTreeWidgetItem* Item, const TScriptTreeNode& Node) {
    for (const auto& child : Node.Children) {
        auto* item = new QTreeWidgetItem(Item, {QStr(child->Caption)});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (!child->Placeholder) item->setData(0, KNodeRole, QVariant::fromValue(static_cast<void*>(child.get())));
        FillItems(item, *child);
        if (child->Expanded) item->setExpanded(true);
    }
}

// Searches the whole widget and returns the first item whose pointer matches, or null if the node
// is not drawn. Node must not be null, because a placeholder's unset data would compare equal to
// it.
QTreeWidgetItem* TManageScriptsForm::ItemOf(const TScriptTreeNode* Node) const {
    QTreeWidgetItemIterator it(ScriptsTree);
    for (; *it; ++it)
        if ((*it)->data(0, KNodeRole).value<void*>() == Node) return *it;
    return nullptr;
}

// Rebuilds all items from Tree, which invalidates QTreeWidgetItem pointers taken earlier. Clearing
// and setting the current item raise signals, and the two flags make the handlers ignore them. The
// editor is therefore not reloaded here; callers that need it call SelectionChanged afterwards.
void TManageScriptsForm::ShowTree() {
    FShowing = true;
    Tree.TreeLoading = true;
    ScriptsTree->clear();
    FillItems(ScriptsTree->invisibleRootItem(), Tree.Root);
    if (Tree.Selected) ScriptsTree->setCurrentItem(ItemOf(Tree.Selected));
    Tree.TreeLoading = false;
    FShowing = false;
}

// The editor starts hidden and reappears if the tree has a selection whose row loads. On a
// connection that is not a TTarvikSQLite the cast gives null and the super user box stays
// disabled.
void TManageScriptsForm::LoadScripts() {
    Tree.SQLConnection = SQLConnection;
    Tree.LoadScripts();
    ScriptGroup->hide();
    auto* db = dynamic_cast<TTarvikSQLite*>(SQLConnection);
    SuperUserCheck->setEnabled(db && db->SuperUser);
    ShowTree();
    if (Tree.Selected) SelectionChanged();
}

// Passes the widget's current item on to Tree and the editor. A placeholder or no item counts as
// no selection and hides the editor.
void TManageScriptsForm::SelectionChanged() {
    if (Tree.TreeLoading || FShowing) return;
    TScriptTreeNode* node = NodeOf(ScriptsTree->currentItem());
    Tree.Select(node);
    if (!node) {
        ScriptGroup->hide();
        return;
    }
    LoadScript(node->ScriptId);
    // The fields now equal the stored row, so there is nothing to save.
    SaveButton->setEnabled(false);
}

// Fills the editor from the stored row and sets what the current user may change. If the row
// cannot be loaded, the group is hidden and the fields keep their former contents.
void TManageScriptsForm::LoadScript(int32_t ScriptId) {
    ScriptIdLabel->setText(QString("Script ID: %1").arg(ScriptId));
    TStoredScript script;
    if (!LoadStoredScript(*SQLConnection, ScriptId, script)) {
        ScriptGroup->hide();
        return;
    }
    // Held until the fields are filled, so that Edited and ActionChanged do not take the loading
    // for user edits.
    FLoadingScript = true;
    TitleEdit->setText(QStr(script.Title));
    DescriptionMemo->setPlainText(QStr(script.Description));
    SQLEdit->setPlainText(QStr(script.SQL));
    SuperUserCheck->setChecked(script.SuperUser);
    PublicCheck->setChecked(script.Public);
    LoggedCheck->setChecked(script.Logged);
    // A stored action outside the list falls back to entry 0: -1, for example, shows as "Show
    // results".
    ActionCombo->setCurrentIndex(script.Action >= 0 && script.Action <= saScheduled ? script.Action : 0);
    FileNameEdit->setText(QStr(script.FileName));
    Schedule = script.Schedule;
    // Set here as well as in ActionChanged, because the combo gives no signal when its index stays
    // the same. A first script with action 0 finds the combo already at 0, and the file name row
    // would otherwise remain visible.
    const bool fileControls = script.Action == saExportResults || script.Action == saMergeResults;
    FileNameLabel->setVisible(fileControls);
    FileNameEdit->setVisible(fileControls);
    auto* db = dynamic_cast<TTarvikSQLite*>(SQLConnection);
    const bool super = db && db->SuperUser;
    // A super user script is read-only text for a user without that right; the public flag is also
    // open to user id 0.
    const bool readOnly = script.SuperUser && !super;
    SQLEdit->setReadOnly(readOnly);
    TitleEdit->setReadOnly(readOnly);
    DescriptionMemo->setReadOnly(readOnly);
    SuperUserCheck->setEnabled(super);
    PublicCheck->setEnabled(super || (db && db->UserId == 0));
    FLoadingScript = false;
    ScriptGroup->show();
}

void TManageScriptsForm::Edited() {
    if (!FLoadingScript) SaveButton->setEnabled(true);
}

// Runs for loads and user changes alike. During a load just the visibility follows, since
// LoadScript sets Schedule itself. Otherwise leaving "Scheduled" discards the schedule text, so
// the next save stores it empty.
void TManageScriptsForm::ActionChanged(int Index) {
    const bool fileControls = Index == saExportResults || Index == saMergeResults;
    FileNameLabel->setVisible(fileControls);
    FileNameEdit->setVisible(fileControls);
    if (FLoadingScript) return;
    if (Index != saScheduled) Schedule.clear();
    SaveButton->setEnabled(true);
}

// Handles the user's choice for the scheduled entries held by the connection. Choosing another
// action drops the script's entry at once, while the stored row waits for SaveScript. Choosing
// "Scheduled" opens the schedule dialog on the existing entry or on a new one.
void TManageScriptsForm::ActionPicked(int Index) {
    auto* db = dynamic_cast<TTarvikSQLite*>(SQLConnection);
    if (!db || !Tree.Selected) return;
    const int32_t id = Tree.Selected->ScriptId;
    if (Index != saScheduled) {
        db->ScheduledScripts.erase(id);
        return;
    }
    // Owns a new entry until the dialog is confirmed. `script` points either to this object or to
    // the one already in ScheduledScripts, so the code below treats both alike.
    std::unique_ptr<TScheduledScript> created;
    TScheduledScript* script = nullptr;
    if (auto found = db->ScheduledScripts.find(id); found != db->ScheduledScripts.end()) {
        script = found->second.get();
    } else {
        created = std::make_unique<TScheduledScript>(db);
        created->ScriptId = id;
        created->ScriptName = StdStr(TitleEdit->text());
        created->SQL = StdStr(SQLEdit->toPlainText());
        created->Event = std::make_unique<TScheduledScriptEvent>(created.get());
        script = created.get();
    }
    auto* event = dynamic_cast<TScheduledEvent*>(script->Event.get());
    if (!event) return;
    if (!EditScheduledEvent(*event, this)) return;  // a new event not confirmed goes with `created`
    // The text is kept in Schedule, which has no field on screen; SaveScript writes it with the
    // rest of the row.
    Schedule = script->ScheduleJSON();
    SaveButton->setEnabled(true);
    // The move hands over ownership without moving the object, so the event's pointer to its
    // script stays valid.
    if (created) db->ScheduledScripts.emplace(id, std::move(created));
}

// Gathers the fields into a row, stores it under the selected node's id and brings the other
// copies up to date: the scheduled entry's SQL and name, the node's caption and the tree item's
// text.
void TManageScriptsForm::SaveScript() {
    TScriptTreeNode* node = Tree.Selected;
    if (!node || !SQLConnection) return;
    TStoredScript script;
    script.Title = StdStr(TitleEdit->text());
    script.Description = StdStr(DescriptionMemo->toPlainText());
    script.SQL = StdStr(SQLEdit->toPlainText());
    script.SuperUser = SuperUserCheck->isChecked();
    script.Public = PublicCheck->isChecked();
    script.Logged = LoggedCheck->isChecked();
    script.Action = ActionCombo->currentIndex();
    script.FileName = StdStr(FileNameEdit->text());
    script.Schedule = Schedule;
    SaveStoredScript(*SQLConnection, node->ScriptId, node->Index(), script);
    if (auto* db = dynamic_cast<TTarvikSQLite*>(SQLConnection)) {
        if (auto found = db->ScheduledScripts.find(node->ScriptId); found != db->ScheduledScripts.end()) {
            found->second->SQL = script.SQL;
            found->second->ScriptName = script.Title;
        }
    }
    node->Caption = script.Title;
    // setText raises itemChanged; the flag keeps that handler from treating it as a rename by the
    // user.
    FShowing = true;
    if (QTreeWidgetItem* item = ItemOf(node)) item->setText(0, QStr(script.Title));
    FShowing = false;
    SaveButton->setEnabled(false);
}

// With no pending change or no selected script it agrees without asking. "No" clears the flag but
// leaves the edited text in the fields until the next load. An answer other than yes or no means
// stay.
bool TManageScriptsForm::CanLeaveScript() {
    if (!SaveButton->isEnabled() || !Tree.Selected) return true;
    switch (UIServices().MessageDlg("Save changes to script?", mtConfirmation, mbYesNoCancel)) {
        case mrYes:
            SaveScript();
            return true;
        case mrNo:
            SaveButton->setEnabled(false);
            return true;
        default:
            return false;
    }
}

void TManageScriptsForm::closeEvent(QCloseEvent* Event) {
    if (CanLeaveScript())
        Event->accept();
    else
        Event->ignore();
}

bool TManageScriptsForm::RunScript(TSQLConnection& Connection, const std::string& Title, const std::string& SQL,
                                   bool Logged, int32_t Action, const std::string& FileName) {
    return ProgramScriptRunner().RunScript(Connection, Title, SQL, Logged, Action, FileName);
}

// Runs the field contents without saving them. The file name is passed along even when the chosen
// action hides its field.
void TManageScriptsForm::RunClick() {
    if (!SQLConnection) return;
    RunScript(*SQLConnection, StdStr(TitleEdit->text()), StdStr(SQLEdit->toPlainText()), LoggedCheck->isChecked(),
              ActionCombo->currentIndex(), StdStr(FileNameEdit->text()));
}

// Redraws first, because a newly made node has no item yet, and then opens the in-place caption
// editor. Typing there reaches TitleEdit through the itemChanged handler.
void TManageScriptsForm::EditCaption(TScriptTreeNode* Node) {
    ShowTree();
    if (QTreeWidgetItem* item = ItemOf(Node)) {
        ScriptsTree->setCurrentItem(item);
        ScriptsTree->editItem(item, 0);
    }
}

// Builds the SQL editor's context menu once; UpdateHelpItem adjusts its help entry before each
// popup.
void TManageScriptsForm::BuildEditorMenu() {
    EditorMenu = new QMenu(this);
    SQLEdit->AddEditingCommands(EditorMenu);
    EditorMenu->addSeparator();
    QAction* find = AddCommand(EditorMenu, "Find...", this, [this] { Find(false); });
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Before the search dialog has been opened there is nothing to repeat, so this opens it
    // instead.
    QAction* findNext = AddCommand(EditorMenu, "Find next", this, [this] {
        if (FSearchReplaceDialog)
            FSearchReplaceDialog->FindNext();
        else
            Find(false);
    });
    findNext->setShortcut(QKeySequence(Qt::Key_F3));
    QAction* replace = AddCommand(EditorMenu, "Find && replace...", this, [this] { Find(true); });
    replace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Adding the actions to the editor with this context makes the shortcuts work while the focus
    // is in the SQL text, without the menu being open.
    for (QAction* a : {find, findNext, replace}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        SQLEdit->addAction(a);
    }
    EditorMenu->addSeparator();
    // Some functions are for reference and show their description; the others insert their text at
    // the cursor.
    BuildSQLFunctionMenu(EditorMenu->addMenu("Insert SQL function"), [this](const TSQLFunction& Function) {
        if (SQLFunctionHelpOnly(Function))
            UIServices().MessageDlg(Function.Description, mtInformation, mbOK);
        else
            SQLEdit->insertPlainText(QStr(SQLFunctionInsertText(Function)));
    });
    HelpItem = AddCommand(EditorMenu, "Get help with %s...", this, [this] {
        if (FHelpFunction) UIServices().MessageDlg(SQLFunctionHelpText(*FHelpFunction), mtInformation, mbOK);
    });
    HelpItem->setVisible(false);
    SQLEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SQLEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        UpdateHelpItem();
        EditorMenu->popup(SQLEdit->viewport()->mapToGlobal(p));
    });
}

// Looks up the word at the cursor, or the selected text if there is no word. The entry is hidden
// and the pointer cleared first, so an unknown word cannot leave the previous function's help in
// place.
void TManageScriptsForm::UpdateHelpItem() {
    HelpItem->setVisible(false);
    FHelpFunction = nullptr;
    QString word = EditorWordAtCursor(*SQLEdit);
    if (word.isEmpty()) word = SQLEdit->textCursor().selectedText();
    if (const TSQLFunction* f = FindSQLFunction(StdStr(word))) {
        // A single ampersand in a menu text marks a shortcut letter, so a name such as A&B is set
        // as A&&B to appear correctly.
        HelpItem->setText(QString("Get help with %1...").arg(QString(QStr(f->Name)).replace("&", "&&")));
        FHelpFunction = f;
        HelpItem->setVisible(true);
    }
}

// The dialog is made on first use and then reused. As a child of this window it is deleted with
// it.
void TManageScriptsForm::Find(bool Replace) {
    if (!FSearchReplaceDialog) FSearchReplaceDialog = new TSearchReplaceForm(this);
    FSearchReplaceDialog->ShowFor(SQLEdit, Replace);
}

// Pending edits are settled before the tree moves to the new script. The explicit SelectionChanged
// is needed because ShowTree mutes the signal, and making the same item current again raises none.
void TManageScriptsForm::NewScript() {
    if (!SQLConnection || !CanLeaveScript()) return;
    EditCaption(Tree.NewScript());
    SelectionChanged();
}

void TManageScriptsForm::NewSubScript() {
    if (!SQLConnection || !Tree.Selected || !CanLeaveScript()) return;
    EditCaption(Tree.NewSubScript());
    SelectionChanged();
}

// Follows the same order as NewScript, but a null result means no copy was made and leaves the
// window as it is.
void TManageScriptsForm::DuplicateScript() {
    if (!SQLConnection || !Tree.Selected || !CanLeaveScript()) return;
    if (TScriptTreeNode* copy = Tree.DuplicateScript()) {
        EditCaption(copy);
        SelectionChanged();
    }
}

void TManageScriptsForm::DeleteScript() {
    if (!SQLConnection || !Tree.Selected) return;
    if (UIServices().MessageDlg("Delete script " + StdStr(TitleEdit->text()) + "?", mtConfirmation, mbYesNo) != mrYes)
        return;
    // Clears pending edits so that no later question offers to save a deleted script.
    SaveButton->setEnabled(false);
    Tree.DeleteScript();
    ShowTree();
    // ShowTree does not report the selection change, so the deleted script's fields have to be
    // hidden here.
    ScriptGroup->hide();
}

// Collects nodes starting from the selected script, or from id 0 when none is selected. The dialog
// works on its own ScriptNodes, and the same list is run after it is accepted.
void TManageScriptsForm::RunAllInGroup() {
    if (!SQLConnection) return;
    TRunScriptsForm form(this);
    CollectScriptNodes(*SQLConnection, Tree.Selected ? Tree.Selected->ScriptId : 0, form.ScriptNodes);
    form.ShowNodes();
    if (form.exec() != QDialog::Accepted) return;
    RunScriptGroup(*SQLConnection, ProgramScriptRunner(), form.ScriptNodes);
}

// Returning true stops an event before the tree view sees it. A refused press therefore leaves the
// selection where it was; a press on empty space also counts as leaving the current item.
bool TManageScriptsForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ScriptsTree->viewport()) {
        if (Event->type() == QEvent::MouseButtonPress) {
            // Leaving an edited script may be refused before the selection moves.
            const QPoint at = static_cast<QMouseEvent*>(Event)->position().toPoint();
            if (ScriptsTree->itemAt(at) != ScriptsTree->currentItem() && !CanLeaveScript()) return true;
            FDragged = Tree.Selected;
        } else if (Event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(Event);
            if (drop->source() != ScriptsTree) return true;
            DropAt(drop->position().toPoint());
            // Qt's item view removes the dragged rows itself after a drag that ends as a move.
            // DropAt has already redrawn the tree, so the drop reports no action to keep the new
            // items in place.
            drop->setDropAction(Qt::IgnoreAction);
            drop->accept();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Applies a drop to the current item's node. Empty space gives a null target, which is passed on
// to DropScript, while a drop on a placeholder or on the node itself does nothing.
void TManageScriptsForm::DropAt(const QPoint& Position) {
    TScriptTreeNode* dragged = NodeOf(ScriptsTree->currentItem());
    if (!dragged) return;
    QTreeWidgetItem* item = ScriptsTree->itemAt(Position);
    TScriptTreeNode* target = NodeOf(item);
    if (item && !target) return;
    if (target == dragged) return;
    bool onCaption = false;
    if (item) {
        const QRect rect = ScriptsTree->visualItemRect(item);
        // The caption zone is the text width plus 8 pixels. With the item's left edge at 40 and
        // text 60 wide, x from 40 to 108 is on the caption and 109 is beside it.
        const int textWidth = ScriptsTree->fontMetrics().horizontalAdvance(item->text(0)) + 8;
        onCaption = Position.x() >= rect.left() && Position.x() <= rect.left() + textWidth;
    }
    Tree.DropScript(*dragged, target, onCaption);
    Tree.Select(dragged);
    // Redraws from the changed nodes without reloading the editor, so text typed there survives
    // the move.
    ShowTree();
}

}  // namespace tarvik
