/*
 * Lets the user edit print frames through three dialogs: the properties of one frame, the tree of
 * a page's frames, and a picker for framesets. Each dialog owns a Logic object that holds the
 * state and decides what is allowed, while the form copies values in and out and rebuilds its tree
 * after a change. Tree rows refer back to frames or nodes through item data, so they must be
 * refilled when the logic's content changes. The picker opens the frames dialog, which opens the
 * properties dialog. The install function at the end hands the engine functions that run them.
 */
#include "layout/forms/PrintFrameForms.h"

#include "dialogs/forms/DialogButtons.h"
#include "drawing/MapView.h"
#include "layout/PrintFrames.h"
#include "layout/forms/LayoutFormWidgets.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/ProjectList.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The frames tree stores a frame pointer under this role, the frameset picker an index into
// Logic.Nodes; the two must not be read with each other's type.
constexpr int KFrameRole = Qt::UserRole + 1;

// The pointer travels as a plain integer, so the row neither owns the frame nor notices its
// deletion. FrameFormFrame must read back the same quintptr type.
QVariant FrameFormData(TPrintFrame* Frame) { return QVariant::fromValue(reinterpret_cast<quintptr>(Frame)); }

// A null item gives a null frame, so results of currentItem() and itemAt() can be passed in
// directly.
TPrintFrame* FrameFormFrame(const QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<TPrintFrame*>(Item->data(0, KFrameRole).value<quintptr>()) : nullptr;
}

}  // namespace

// ---- print frame properties ----

TPrintFramePropertiesForm::TPrintFramePropertiesForm(TPrintFrame* Frame, TDrawTarget* DrawTarget, QWidget* Parent)
    : QDialog(Parent) {
    setWindowTitle("Print frame properties");
    Logic.DrawTarget = DrawTarget;
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    layout->addWidget(Pages);

    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    NameEdit = new QLineEdit;
    form->addRow("Name:", NameEdit);
    AlignmentCombo = new QComboBox;
    FillCombo(AlignmentCombo, TPrintFramePropertiesModel::AlignmentNames());
    form->addRow("Alignment:", AlignmentCombo);
    auto* content = new QHBoxLayout;
    content->setSpacing(0);
    ContentBtn = new QPushButton;
    ContentDropDownBtn = new QToolButton;
    ContentDropDownBtn->setArrowType(Qt::DownArrow);
    content->addWidget(ContentBtn, 1);
    content->addWidget(ContentDropDownBtn);
    form->addRow("Content:", content);
    UnitsCombo = new QComboBox;
    FillCombo(UnitsCombo, TPrintFramePropertiesModel::UnitNames());
    form->addRow("Units:", UnitsCombo);
    WidthEdit = new QLineEdit;
    HeightEdit = new QLineEdit;
    form->addRow("Width:", WidthEdit);
    form->addRow("Height:", HeightEdit);
    Pages->addTab(general, "General");

    auto* border = new QWidget;
    auto* borderForm = new QFormLayout(border);
    LineColourBtn = new TColourSwatch;
    FillColourBtn = new TColourSwatch;
    borderForm->addRow("Line colour:", LineColourBtn);
    borderForm->addRow("Fill colour:", FillColourBtn);
    AllBorderCombo = new TFrameCodeCombo;
    borderForm->addRow("All sides:", AllBorderCombo);
    const char* sides[] = {"Left border:", "Top border:", "Right border:", "Bottom border:"};
    // The index order left, top, right, bottom is shared by the labels, BorderCombos and
    // Logic.Borders.
    for (size_t i = 0; i < 4; ++i) {
        BorderCombos[i] = new TFrameCodeCombo;
        borderForm->addRow(sides[i], BorderCombos[i]);
    }
    ThinEdit = new QLineEdit;
    ThickEdit = new QLineEdit;
    RadiusEdit = new QLineEdit;
    SpacingEdit = new QLineEdit;
    borderForm->addRow("Thin line width:", ThinEdit);
    borderForm->addRow("Thick line width:", ThickEdit);
    borderForm->addRow("Rounding radius:", RadiusEdit);
    borderForm->addRow("Line spacing:", SpacingEdit);
    Pages->addTab(border, "Border");

    auto* spacing = new QWidget;
    auto* spacingLayout = new QHBoxLayout(spacing);
    const char* spacingSides[] = {"Left:", "Top:", "Right:", "Bottom:"};
    // The first pass builds the inner group, the second the outer one; the edits go into
    // InnerEdits or OuterEdits at the same side index.
    for (int outer = 0; outer < 2; ++outer) {
        auto* group = new QGroupBox(outer ? "Outer spacing:" : "Inner spacing:");
        auto* groupForm = new QFormLayout(group);
        for (size_t i = 0; i < 4; ++i) {
            auto* edit = new QLineEdit;
            groupForm->addRow(spacingSides[i], edit);
            (outer ? OuterEdits : InnerEdits)[i] = edit;
        }
        spacingLayout->addWidget(group);
    }
    Pages->addTab(spacing, "Spacing");

    AddOKCancelButtons(this, layout, OKBtn, CancelBtn);
    connect(OKBtn, &QPushButton::clicked, this, &TPrintFramePropertiesForm::OKBtnClick);
    // activated reports the user's choices and not setCurrentIndex(), so Refresh does not call
    // back into this handler.
    connect(AlignmentCombo, &QComboBox::activated, this, [this](int Index) {
        // Stored first because Refresh rewrites the edits from the logic, and text typed since the
        // last Store would be lost.
        Store();
        Logic.AlignmentChanged(Index);
        Refresh();
    });
    // Store does not read this list, so this handler is what carries a chosen unit into the logic.
    // The typed texts are left as they stand.
    connect(UnitsCombo, &QComboBox::activated, this, [this](int Index) { Logic.UnitChanged(Index); });
    // This list acts as a command: neither Refresh nor Store touches it. The chosen code goes to
    // the logic, and Refresh then shows the four side lists from Logic.Borders.
    connect(AllBorderCombo, &QComboBox::activated, this, [this](int Code) {
        Store();
        Logic.AllBordersChosen(Code);
        Refresh();
    });
    auto chooseFromMenu = [this] {
        // Only the button's caption is updated after a choice, so no Store is needed to keep
        // unsaved text in the other controls.
        ShowContentMenu(ContentBtn, FrameContentMenu(), [this](size_t Index) {
            Logic.ChooseContent(Index);
            ContentBtn->setText(Q(Logic.ContentCaption()));
        });
    };
    connect(ContentBtn, &QPushButton::clicked, this, [this, chooseFromMenu] {
        // The logic decides whether a click needs the menu; the caption is read again in both
        // cases.
        if (Logic.ContentButtonOpensMenu()) chooseFromMenu();
        ContentBtn->setText(Q(Logic.ContentCaption()));
    });
    OnClick(ContentDropDownBtn, this, chooseFromMenu);

    // Comes after all the controls exist, since Refresh writes to nearly every one of them.
    Logic.SetPrintFrame(Frame);
    Refresh();
    TranslateWindow(this);
}

// Overwrites what the controls show with the logic's values, so a handler that wants to keep the
// user's input calls Store before it.
void TPrintFramePropertiesForm::Refresh() {
    NameEdit->setText(Q(Logic.Name));
    AlignmentCombo->setCurrentIndex(Logic.Alignment);
    ContentBtn->setText(Q(Logic.ContentCaption()));
    UnitsCombo->setCurrentIndex(Logic.Unit);
    WidthEdit->setText(Q(Logic.Width));
    HeightEdit->setText(Q(Logic.Height));
    WidthEdit->setEnabled(Logic.WidthEnabled);
    HeightEdit->setEnabled(Logic.HeightEnabled);
    LineColourBtn->SetColour(Logic.LineColour);
    FillColourBtn->SetColour(Logic.FillColour);
    for (size_t i = 0; i < 4; ++i) BorderCombos[i]->setCurrentIndex(Logic.Borders[i]);
    ThinEdit->setText(Q(Logic.ThinWidth));
    ThickEdit->setText(Q(Logic.ThickWidth));
    RadiusEdit->setText(Q(Logic.Radius));
    SpacingEdit->setText(Q(Logic.Spacing));
    for (size_t i = 0; i < 4; ++i) {
        InnerEdits[i]->setText(Q(Logic.Inner[i]));
        OuterEdits[i]->setText(Q(Logic.Outer[i]));
    }
}

// The reverse of Refresh, except for units and content, which reach the logic as soon as they are
// chosen. Numbers are passed on as the typed text, and OKBtnClick leaves it to Apply to refuse
// them.
void TPrintFramePropertiesForm::Store() {
    Logic.Name = S(NameEdit->text());
    Logic.Alignment = AlignmentCombo->currentIndex();
    Logic.Width = S(WidthEdit->text());
    Logic.Height = S(HeightEdit->text());
    Logic.LineColour = LineColourBtn->Colour();
    Logic.FillColour = FillColourBtn->Colour();
    for (size_t i = 0; i < 4; ++i) Logic.Borders[i] = BorderCombos[i]->currentIndex();
    Logic.ThinWidth = S(ThinEdit->text());
    Logic.ThickWidth = S(ThickEdit->text());
    Logic.Radius = S(RadiusEdit->text());
    Logic.Spacing = S(SpacingEdit->text());
    for (size_t i = 0; i < 4; ++i) {
        Logic.Inner[i] = S(InnerEdits[i]->text());
        Logic.Outer[i] = S(OuterEdits[i]->text());
    }
}

void TPrintFramePropertiesForm::OKBtnClick() {
    Store();
    std::string error;
    // A refusal keeps the dialog open, and without a Refresh the typed values stay there to be
    // corrected.
    if (!Logic.Apply(error)) {
        ShowLayoutError(this, error);
        return;
    }
    accept();
}

void TPrintFramePropertiesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    Pages->setCurrentIndex(0);
}

// ---- frames tree ----

TPrintFramesTree::TPrintFramesTree(TPrintFramesModel& Logic, QWidget* Parent) : QTreeWidget(Parent), FLogic(Logic) {
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    // Clicks and keys no longer start editing; a label opens only when the form calls editItem for
    // a new frame.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Pressing an item to drag it makes it the current one, so the current item stands for the dragged
// frame.
TPrintFrame* TPrintFramesTree::Dragged() const { return FrameFormFrame(currentItem()); }

// Returns null with Inside false over empty space. Over a row it returns that row's frame, and
// Inside tells the middle from the edges.
TPrintFrame* TPrintFramesTree::FrameAt(const QPoint& Pos, bool& Inside) const {
    QTreeWidgetItem* item = itemAt(Pos);
    Inside = false;
    if (!item) return nullptr;
    // The label and icon lie in the item's visual rectangle; its upper and lower edges mean
    // "before" and "after".
    const QRect rect = visualItemRect(item);
    // A quarter of the height at each edge, but at least 2 pixels. For a row 20 pixels high with
    // its top at 100 the margin is 5 and bottom() is 119, so y from 106 to 113 counts as inside.
    const int margin = std::max(2, rect.height() / 4);
    Inside = Pos.y() > rect.top() + margin && Pos.y() < rect.bottom() - margin;
    return FrameFormFrame(item);
}

void TPrintFramesTree::dragMoveEvent(QDragMoveEvent* Event) {
    bool inside = false;
    TPrintFrame* target = FrameAt(Event->position().toPoint(), inside);
    // The same test as in dropEvent, so the cursor promises just what a drop there would do.
    if (FLogic.DragAccept(Dragged(), target, inside))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TPrintFramesTree::dropEvent(QDropEvent* Event) {
    bool inside = false;
    TPrintFrame* target = FrameAt(Event->position().toPoint(), inside);
    // Fetched before the move, because the rebuild that follows replaces the items and with them
    // the current one.
    TPrintFrame* dragged = Dragged();
    // The tree is rebuilt from the frames: Qt's own move of the item is not wanted.
    Event->setDropAction(Qt::IgnoreAction);
    // Accepted even when the logic refuses the move below; with the ignore action the drag source
    // does not remove the row itself.
    Event->accept();
    if (!FLogic.DragAccept(dragged, target, inside)) return;
    FLogic.DragDrop(dragged, target, inside);
    // Must come before OnDropped: Rebuild makes the logic's selected frame the current row, which
    // keeps the moved frame selected.
    FLogic.SetSelectedFrame(dragged);
    if (OnDropped) OnDropped();
}

// ---- frames dialog ----

TPrintFramesForm::TPrintFramesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Print frames");
    auto* layout = new QHBoxLayout(this);
    Tree = new TPrintFramesTree(Logic);
    layout->addWidget(Tree, 1);
    auto* buttons = new QVBoxLayout;
    AddBtn = new QPushButton("Add");
    DeleteBtn = new QPushButton("Delete");
    PropertiesBtn = new QPushButton("Properties...");
    ContentBtn = new QPushButton("Content...");
    CloseBtn = new QPushButton("Close");
    for (QPushButton* button : {AddBtn, DeleteBtn, PropertiesBtn, ContentBtn}) buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);

    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(AddBtn, &QPushButton::clicked, this, [this] {
        QMenu menu(AddBtn);
        QAction* inside = menu.addAction("Inside selected frame");
        QAction* after = menu.addAction("After selected frame");
        QAction* before = menu.addAction("Before selected frame");
        // The menu is made at each click, so these states follow the frame selected at that
        // moment.
        inside->setEnabled(Logic.CanAdd(TPrintFramesModel::apInside));
        after->setEnabled(Logic.CanAdd(TPrintFramesModel::apAfter));
        before->setEnabled(Logic.CanAdd(TPrintFramesModel::apBefore));
        OnCommand(inside, this, [this] { AddFrame(TPrintFramesModel::apInside); });
        OnCommand(after, this, [this] { AddFrame(TPrintFramesModel::apAfter); });
        OnCommand(before, this, [this] { AddFrame(TPrintFramesModel::apBefore); });
        menu.exec(AddBtn->mapToGlobal(QPoint(0, AddBtn->height())));
    });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] {
        if (Logic.Delete()) Rebuild();
    });
    connect(PropertiesBtn, &QPushButton::clicked, this, &TPrintFramesForm::Properties);
    connect(ContentBtn, &QPushButton::clicked, this, [this] {
        if (Logic.EditContent()) Rebuild();
    });
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { Properties(); });
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    // Sent when the inline editor closes, after a confirmed or a cancelled edit alike. After a
    // cancel the item still holds the name AddFrame put there, so that name is used.
    connect(Tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        QTreeWidgetItem* Item = Tree->currentItem();
        TPrintFrame* frame = FrameOf(Item);
        // Lets through only the editor opened for a new frame, and only while that frame is
        // current.
        if (!FNaming || frame != FNaming) return;
        // The typed name is the frame's; then its properties, as for "Properties...".
        FNaming = nullptr;
        Logic.FinishName(frame, S(Item->text(0)));
        // The row was editable just for this first naming.
        Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
        // Properties opens the logic's selected frame, so the named one has to be selected first.
        Logic.SetSelectedFrame(frame);
        Properties();
    });
    Tree->OnDropped = [this] { Rebuild(); };
    resize(520, 340);
    TranslateWindow(this);
}

TPrintFrame* TPrintFramesForm::FrameOf(QTreeWidgetItem* Item) const { return FrameFormFrame(Item); }

void TPrintFramesForm::SetPageFrame(TPrintFrame* Frame) {
    Logic.SetPageFrame(Frame);
    Rebuild();
}

void TPrintFramesForm::SetSelectedFrame(TPrintFrame* Frame) {
    Logic.SetSelectedFrame(Frame);
    Rebuild();
}

// Rebuilds the rows from the logic. Tree signals are blocked because clearing and refilling would
// otherwise fire currentItemChanged and let SelectionChanged overwrite the logic's selection
// halfway through.
void TPrintFramesForm::Rebuild() {
    const QSignalBlocker block(Tree);
    Tree->clear();
    std::vector<QTreeWidgetItem*> parents;
    QTreeWidgetItem* selected = nullptr;
    for (const TPrintFrameNode& node : Logic.Nodes()) {
        // parents holds the chain of open ancestors, cut to the node's level. For levels 0, 1, 2,
        // 1 the last node cuts it to one entry, the root, and becomes its child. Nodes must come
        // parent first and go at most one level deeper at a time, or the chain would be padded
        // with null items.
        parents.resize(static_cast<size_t>(node.Level));
        auto* item = parents.empty() ? new QTreeWidgetItem(Tree) : new QTreeWidgetItem(parents.back());
        item->setText(0, Q(node.Caption));
        item->setData(0, KFrameRole, FrameFormData(node.Frame));
        // The frameset itself stays where it is.
        if (node.Level == 0) item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
        parents.push_back(item);
        if (node.Frame == Logic.SelectedFrame()) selected = item;
    }
    Tree->expandAll();
    // When the selected frame has no row, the top one is taken, and SelectionChanged below makes
    // it the logic's selection too.
    if (!selected && Tree->topLevelItemCount() > 0) selected = Tree->topLevelItem(0);
    if (selected) {
        Tree->setCurrentItem(selected);
        Tree->scrollToItem(selected);
    }
    // Called by hand because the blocked signals did not do it.
    SelectionChanged();
}

// Passes the current row to the logic before asking what is allowed, since the answers depend on
// the selection. With no current row the logic keeps its earlier selection and "Properties..." is
// disabled.
void TPrintFramesForm::SelectionChanged() {
    TPrintFrame* frame = FrameOf(Tree->currentItem());
    if (frame) Logic.SetSelectedFrame(frame);
    DeleteBtn->setEnabled(Logic.CanDelete());
    ContentBtn->setEnabled(Logic.ContentEnabled());
    PropertiesBtn->setEnabled(frame != nullptr);
}

void TPrintFramesForm::AddFrame(TPrintFramesModel::TAddPlace Place) {
    TPrintFrame* frame = Logic.Add(Place);
    if (!frame) return;
    Rebuild();
    // Takes the current row as the new frame's, which relies on the logic having selected the
    // frame it added.
    QTreeWidgetItem* item = Tree->currentItem();
    if (!item) return;
    // The user types the new frame's name at once.
    FNaming = frame;
    {
        const QSignalBlocker block(Tree);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        // The editor starts with the frame's own name in place of the caption Rebuild wrote. The
        // blocker keeps this and the flag change from being reported as item changes.
        item->setText(0, Q(frame->GetName()));
    }
    // FNaming is already set, so the closeEditor handler recognises this editor and goes on to the
    // properties.
    Tree->editItem(item, 0);
}

void TPrintFramesForm::Properties() {
    TPrintFrame* frame = Logic.SelectedFrame();
    if (!frame) return;
    TPrintFramePropertiesForm form(frame, Logic.DrawTarget, this);
    // A cancelled dialog needs no repaint, but the tree is rebuilt in either case, which also puts
    // the caption back over a name just typed.
    if (form.exec() == QDialog::Accepted) Logic.Repaint();
    Rebuild();
}

void TPrintFramesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// ---- frameset picker ----

TSelectFramesetForm::TSelectFramesetForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Select a frameset");
    auto* layout = new QHBoxLayout(this);
    Tree = new QTreeWidget;
    Tree->setHeaderHidden(true);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(Tree, 1);
    auto* buttons = new QVBoxLayout;
    SelectBtn = new QPushButton("Select");
    SelectBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel");
    NewBtn = new QPushButton("&New...");
    EditBtn = new QPushButton("Edit...");
    for (QPushButton* button : {SelectBtn, CancelBtn, NewBtn, EditBtn}) buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    resize(420, 260);
    // Run first by "Select" and "Edit...", so that neither acts while a name editor is open on the
    // current row.
    auto endNaming = [this] {
        if (QTreeWidgetItem* item = Tree->currentItem()) Tree->closePersistentEditor(item, 0);
        Tree->setFocus();
    };
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(SelectBtn, &QPushButton::clicked, this, [this, endNaming] {
        endNaming();
        if (Logic.SelectEnabled()) accept();
    });
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        // Asked here too, because a double click can land on a row for which the button is
        // disabled.
        if (Logic.SelectEnabled()) accept();
    });
    connect(NewBtn, &QPushButton::clicked, this, [this] {
        const int node = Logic.New();
        // A negative result means no frameset was made. Zero is a valid node index, which is why
        // FNaming uses -1 for none.
        if (node < 0) return;
        Fill();
        // The row to name is the current one after Fill, so the logic must have set Selected to
        // the new node.
        QTreeWidgetItem* item = Tree->currentItem();
        if (!item) return;
        FNaming = node;
        {
            const QSignalBlocker block(Tree);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        Tree->editItem(item, 0);
    });
    connect(EditBtn, &QPushButton::clicked, this, [this, endNaming] {
        endNaming();
        TPrintFrame* frameset = Logic.EditFrameset();
        if (!frameset) return;
        TPrintFramesForm frames(this);
        frames.SetPageFrame(frameset);
        // Follows SetPageFrame, which gives the inner dialog the tree in which this selection is
        // looked up.
        frames.SetSelectedFrame(frameset);
        frames.exec();
        Fill();
    });
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    connect(Tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        QTreeWidgetItem* Item = Tree->currentItem();
        if (FNaming < 0 || !Item) return;
        const int node = FNaming;
        // Cleared before the name is handed over, so a further closeEditor signal finds nothing
        // left to name.
        FNaming = -1;
        Logic.FinishName(node, S(Item->text(0)));
        Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
    });
    TranslateWindow(this);
}

void TSelectFramesetForm::SetView(TMapView* View) {
    Logic.SetView(View);
    std::vector<TProject*> open;
    for (int i = 0; i < Projects().Count(); ++i)
        if (TProject* project = Projects().GetProject(i)) open.push_back(project);
    // Two steps: the logic first builds its nodes from the open projects, then the form's own Fill
    // turns them into rows.
    Logic.Fill(open);
    Fill();
}

// Rows are made from Logic.Nodes with the tree's signals blocked, so clearing it cannot change
// Logic.Selected before that row is found again.
void TSelectFramesetForm::Fill() {
    const QSignalBlocker block(Tree);
    Tree->clear();
    QTreeWidgetItem* project = nullptr;
    QTreeWidgetItem* selected = nullptr;
    for (size_t i = 0; i < Logic.Nodes.size(); ++i) {
        const TFramesetNode& node = Logic.Nodes[i];
        // A node below level 0 goes under the latest project row, so a project must precede its
        // framesets; with no project yet it becomes a top-level row.
        QTreeWidgetItem* item =
            node.Level > 0 && project ? new QTreeWidgetItem(project) : new QTreeWidgetItem(Tree);
        item->setText(0, Q(node.Caption));
        // The row keeps an index, not a pointer, so it is valid only until Logic.Nodes changes and
        // Fill must run again.
        item->setData(0, KFrameRole, static_cast<int>(i));
        if (node.Kind == TFramesetNode::nkProject) {
            project = item;
            item->setExpanded(node.Expanded);
        }
        if (static_cast<int>(i) == Logic.Selected) selected = item;
    }
    // Expansion is applied again here, once all the child rows are in place.
    for (int i = 0; i < Tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = Tree->topLevelItem(i);
        const int node = top->data(0, KFrameRole).toInt();
        if (node >= 0 && node < static_cast<int>(Logic.Nodes.size()))
            top->setExpanded(Logic.Nodes[static_cast<size_t>(node)].Expanded);
    }
    // Unlike in the frames tree, no other row is chosen when Logic.Selected matches none.
    if (selected) Tree->setCurrentItem(selected);
    SelectionChanged();
}

// Selected has to be updated first, since both button states are worked out from it. Without a
// current row it keeps its old value.
void TSelectFramesetForm::SelectionChanged() {
    if (QTreeWidgetItem* item = Tree->currentItem()) Logic.Selected = item->data(0, KFrameRole).toInt();
    SelectBtn->setEnabled(Logic.SelectEnabled());
    EditBtn->setEnabled(Logic.EditFrameset() != nullptr);
}

void TSelectFramesetForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// ---- installation ----

namespace {

bool PrintFrameFormsProperties(TPrintFrame* Frame, TDrawTarget* DrawTarget) {
    TPrintFramePropertiesForm form(Frame, DrawTarget);
    return form.exec() == QDialog::Accepted;
}

void PrintFrameFormsEdit(TPrintFrame* Root, TPrintFrame* Selected, TDrawTarget* DrawTarget) {
    TPrintFramesForm form;
    form.Logic.DrawTarget = DrawTarget;
    form.SetPageFrame(Root);
    // Without a given selection the root frame is selected.
    form.SetSelectedFrame(Selected ? Selected : Root);
    form.exec();
}

}  // namespace

void InstallPrintFrameDialogs() {
    NoteInstalled(__func__);
    // Inches where the user's locale measures in the US system.
    SetPrintFrameUnit(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? 1 : 0);
    SetPrintFrameDialogHooks(&PrintFrameFormsProperties, &PrintFrameFormsEdit);
    SetPrintFrameDialogHandlers(
        [](const std::string& Caption, TMapView* View, TPrintFrame*& Chosen) {
            TSelectFramesetForm form;
            form.setWindowTitle(Q(Caption));
            form.SetView(View);
            if (form.exec() != QDialog::Accepted) return false;
            // Written only after acceptance, so a cancelled picker leaves the caller's value as it
            // was.
            Chosen = form.Logic.Frame();
            return true;
        },
        [](const std::string& Caption, TMapView* View, TObject* Selected, TDrawTarget* DrawTarget) {
            TPrintFramesForm form;
            form.setWindowTitle(Q(Caption));
            form.Logic.DrawTarget = DrawTarget;
            // View is dereferenced here without a test, so callers must pass a view.
            form.SetPageFrame(View->PrintFrame());
            // A null object or one of another type gives null, and the view's own print frame is
            // selected instead.
            auto* frame = dynamic_cast<TPrintFrame*>(Selected);
            form.SetSelectedFrame(frame ? frame : View->PrintFrame());
            form.exec();
        });
}

}  // namespace tarvik
