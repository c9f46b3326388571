/*
 * Builds the page's controls and keeps them in step with FEditor, which holds the class, the
 * profile and the item being edited. SetTarvikClass fills the profile list and the tree; selecting
 * a node makes its item the editor's current one and loads it into the controls, and edits go back
 * through Write. A node's position in the tree is the item's index in FEditor.Attributes(), so
 * commands that add, delete or move items rebuild the tree afterwards. Rebuilding drops the
 * current item, and a command that wants one shown selects its node again.
 */
#include "info/forms/DataEntryForm.h"

#include "info/forms/ManageProfilesForm.h"
#include "info/forms/SelectEntryFieldsForm.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

// The item tree: its own nodes are dragged onto each other; the editor stores the new order.
class TEntryItemTree : public QTreeWidget {
public:
    TEntryItemTree(TDataEntryForm* Owner, QWidget* Parent) : QTreeWidget(Parent), FOwner(Owner) {}

protected:
    // Takes only drags that began in this tree. The base handler is not called, so Qt moves no
    // nodes itself: the owner changes the stored order and refills the tree from it.
    void dropEvent(QDropEvent* Event) override {
        if (Event->source() != this) {
            Event->ignore();
            return;
        }
        // Below the last node itemAt gives null, which becomes -1 and is read by DropOn as the
        // last item. The cast is needed because indexOfTopLevelItem takes a non-const pointer,
        // though it changes nothing.
        const QTreeWidgetItem* target = itemAt(Event->position().toPoint());
        const int index = target ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(target)) : -1;
        // Reporting a move would make the view remove the dragged rows once the drag ends, and by
        // then the tree has been refilled. IgnoreAction prevents that, while accept still marks
        // the event as handled.
        Event->setDropAction(Qt::IgnoreAction);
        Event->accept();
        FOwner->DropOn(index);
    }

private:
    TDataEntryForm* FOwner;
};

namespace {

// The href is a dummy: the label opens nothing itself and reports a click through linkActivated.
// Escaping keeps names from being read as markup, so a<b is shown as typed.
QLabel* DataEntryLink(const QString& Text, QWidget* Parent) {
    auto* l = new QLabel(Parent);
    l->setText("<a href=\"x\">" + Text.toHtmlEscaped() + "</a>");
    return l;
}

void DataEntrySetLink(QLabel* Label, const std::string& Text) {
    Label->setText("<a href=\"x\">" + QStr(Text).toHtmlEscaped() + "</a>");
}

const char* const DataEntryAppearanceCaptions[] = {"Bold", "Italic", "Underline", "Big", "New line"};
// Runs parallel to the captions above: box i shows caption i and switches option i. A change to
// one array needs the same change in the other, and in the loops and the box array, which count to
// 5.
const TLabelOption DataEntryAppearanceOptions[] = {TLabelOption::loBold, TLabelOption::loItalic, TLabelOption::loUnderline,
                                                   TLabelOption::loBig, TLabelOption::loNewline};

}  // namespace

// Creates the controls first, connects them next and loads the class last, because loading writes
// to nearly all of them and shows or hides the panels.
TDataEntryForm::TDataEntryForm(TProject* Project, TTarvikClass* Class, QWidget* Parent)
    : QWidget(Parent), FEditor(Project) {
    setObjectName("DataEntryForm");
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Profile:", this));
    FProfileCombo = new QComboBox(this);
    FProfileCombo->setObjectName("ProfileCombo");
    top->addWidget(FProfileCombo, 1);
    column->addLayout(top);

    auto* splitter = new QSplitter(this);
    column->addWidget(splitter, 1);
    auto* left = new QWidget(splitter);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(new QLabel("Input items:", left));
    FTree = new TEntryItemTree(this, left);
    FTree->setObjectName("AttributesTree");
    FTree->setHeaderHidden(true);
    FTree->setRootIsDecorated(false);
    FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTree->setDragEnabled(true);
    FTree->setAcceptDrops(true);
    FTree->setDragDropMode(QAbstractItemView::InternalMove);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    leftColumn->addWidget(FTree, 1);
    left->resize(250, left->height());

    FItemGroup = new QGroupBox("Input item:", splitter);
    FItemGroup->setObjectName("ItemGroup");
    auto* group = new QVBoxLayout(FItemGroup);
    auto* form = new QFormLayout;
    FNameEdit = new QLineEdit(FItemGroup);
    FNameEdit->setObjectName("AttributeNameEdit");
    form->addRow("Display name:", FNameEdit);
    FTypeCombo = new QComboBox(FItemGroup);
    FTypeCombo->setObjectName("AttributeTypeCombo");
    form->addRow("Attribute type:", FTypeCombo);
    group->addLayout(form);

    FFieldPanel = new QWidget(FItemGroup);
    auto* fieldForm = new QFormLayout(FFieldPanel);
    fieldForm->setContentsMargins(0, 0, 0, 0);
    auto* fieldRow = new QHBoxLayout;
    FFieldLabel = DataEntryLink("[select...]", FFieldPanel);
    FFieldLabel->setObjectName("AttributeFieldNameLabel");
    FFieldTypeLabel = new QLabel(FFieldPanel);
    FFieldTypeLabel->setStyleSheet("color: grey");
    fieldRow->addWidget(FFieldLabel);
    fieldRow->addSpacing(8);
    fieldRow->addWidget(FFieldTypeLabel, 1);
    fieldForm->addRow("Field:", fieldRow);
    auto* defaultRow = new QHBoxLayout;
    FDefaultEdit = new QLineEdit(FFieldPanel);
    FDefaultEdit->setObjectName("FieldDefaultValueEdit");
    // Shares the row with the plain edit. LoadLookupValues shows one of the two, depending on
    // whether the editor offers a list of values.
    FDefaultCombo = new QComboBox(FFieldPanel);
    FDefaultCombo->setObjectName("FieldDefaultValueCombo");
    FDefaultCombo->setMaxVisibleItems(16);
    FDefaultCombo->hide();
    defaultRow->addWidget(FDefaultEdit);
    defaultRow->addWidget(FDefaultCombo);
    fieldForm->addRow("Default value:", defaultRow);
    FRememberBox = new QCheckBox("Remember last entered value", FFieldPanel);
    FRequiredBox = new QCheckBox("Required", FFieldPanel);
    FReadonlyBox = new QCheckBox("Readonly", FFieldPanel);
    fieldForm->addRow(FRememberBox);
    fieldForm->addRow(FRequiredBox);
    fieldForm->addRow(FReadonlyBox);
    group->addWidget(FFieldPanel);

    FClassPanel = new QWidget(FItemGroup);
    auto* classRow = new QHBoxLayout(FClassPanel);
    classRow->setContentsMargins(0, 0, 0, 0);
    classRow->addWidget(new QLabel("Component class:", FClassPanel));
    FClassLabel = DataEntryLink("", FClassPanel);
    FClassLabel->setObjectName("AttributeClassLabel");
    classRow->addWidget(FClassLabel, 1);
    FClassPanel->hide();
    group->addWidget(FClassPanel);

    FHeaderPanel = new QWidget(FItemGroup);
    auto* headerRow = new QHBoxLayout(FHeaderPanel);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new QLabel("Indentation:", FHeaderPanel));
    headerRow->addWidget(new QLineEdit(FHeaderPanel));
    headerRow->addWidget(new QLabel("(factor of label height)", FHeaderPanel));
    group->addWidget(FHeaderPanel);

    auto* bottom = new QWidget(FItemGroup);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->addWidget(new QLabel("Label appearance:", bottom));
    auto* boxes = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        FAppearanceBoxes[i] = new QCheckBox(DataEntryAppearanceCaptions[i], bottom);
        QFont f = FAppearanceBoxes[i]->font();
        // The first four captions show what they stand for.
        if (i == 0) f.setBold(true);
        if (i == 1) f.setItalic(true);
        if (i == 2) f.setUnderline(true);
        if (i == 3) f.setPointSize(11);
        FAppearanceBoxes[i]->setFont(f);
        boxes->addWidget(FAppearanceBoxes[i]);
    }
    bottomColumn->addLayout(boxes);
    auto* spaceRow = new QHBoxLayout;
    spaceRow->addWidget(new QLabel("Leading space:", bottom));
    FLeadingSpaceEdit = new QLineEdit(bottom);
    FLeadingSpaceEdit->setObjectName("LeadingSpaceEdit");
    spaceRow->addWidget(FLeadingSpaceEdit);
    spaceRow->addWidget(new QLabel("(factor of label height)", bottom));
    bottomColumn->addLayout(spaceRow);
    auto* links = new QHBoxLayout;
    links->addWidget(DataEntryLink("Add fields...", bottom));
    links->addWidget(DataEntryLink("Delete attribute", bottom));
    links->addStretch(1);
    bottomColumn->addLayout(links);
    group->addWidget(bottom);
    group->addStretch(1);
    // Stays hidden until LoadAttribute has an item to show.
    FItemGroup->hide();
    splitter->setSizes({250, 400});

    FPopup = new QMenu(this);
    FPopup->setObjectName("AttributesPopup");
    OnCommand(FPopup->addAction("Add fields..."), this, [this] { AddFieldsClick(); });
    FComponentMenu = FPopup->addMenu("Add component");
    FActionMenu = FPopup->addMenu("Add action");
    OnCommand(FPopup->addAction("Add header"), this, [this] { AddHeaderClick(); });
    OnCommand(FPopup->addAction("Delete selected"), this, [this] { DeleteSelectedClick(); });
    // The submenus are refilled before each opening, so they match the class and profile shown at
    // that moment. For a scrolling view the position comes in viewport coordinates, hence the
    // mapping through the viewport and not the tree.
    QObject::connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PreparePopup();
        FPopup->popup(FTree->viewport()->mapToGlobal(at));
    });

    QObject::connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    // The signals used from here on (activated, clicked, textEdited) come from the user's actions,
    // not from values set by code, so filling the controls does not start a write or a profile
    // change.
    QObject::connect(FProfileCombo, &QComboBox::activated, this, [this](int index) { ProfileChosen(index); });
    // While typing, only the node's caption follows the text. The heading is stored when the edit
    // is finished, by Enter or by leaving the field.
    QObject::connect(FNameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (QTreeWidgetItem* node = FTree->currentItem()) node->setText(0, text);
    });
    QObject::connect(FNameEdit, &QLineEdit::editingFinished, this,
                     [this] { Write([this] { FEditor.SetHeading(StdStr(FNameEdit->text())); }); });
    // The type travels as the entry's item data, put there by LoadAttribute. The panels are
    // updated after the write, so they follow the type the editor holds then, even if the change
    // was refused.
    QObject::connect(FTypeCombo, &QComboBox::activated, this, [this](int index) {
        const auto type = static_cast<TAttributeType>(FTypeCombo->itemData(index).toInt());
        Write([this, type] { FEditor.SetEntryType(type); });
        UpdatePanels();
    });
    QObject::connect(FRememberBox, &QCheckBox::clicked, this, [this](bool on) { Write([this, on] { FEditor.SetRememberLast(on); }); });
    QObject::connect(FRequiredBox, &QCheckBox::clicked, this, [this](bool on) { Write([this, on] { FEditor.SetRequired(on); }); });
    QObject::connect(FReadonlyBox, &QCheckBox::clicked, this, [this](bool on) { Write([this, on] { FEditor.SetReadonly(on); }); });
    for (int i = 0; i < 5; ++i)
        QObject::connect(FAppearanceBoxes[i], &QCheckBox::clicked, this, [this, i](bool on) {
            Write([this, i, on] { FEditor.SetAppearanceOption(DataEntryAppearanceOptions[i], on); });
        });
    QObject::connect(FLeadingSpaceEdit, &QLineEdit::textEdited, this,
                     [this](const QString& text) { Write([this, text] { FEditor.SetLeadingSpaceText(StdStr(text)); }); });
    QObject::connect(FDefaultEdit, &QLineEdit::textEdited, this,
                     [this](const QString& text) { Write([this, text] { FEditor.SetDefaultValue(StdStr(text)); }); });
    QObject::connect(FDefaultCombo, &QComboBox::activated, this, [this](int) {
        Write([this] { FEditor.SetDefaultValue(StdStr(FDefaultCombo->currentText())); });
    });
    QObject::connect(FClassLabel, &QLabel::linkActivated, this, [this](const QString&) {
        TAttribute* item = FEditor.Attribute();
        // The link does nothing for an item without a component class, or while the window has
        // installed no OnGotoClass.
        if (item && item->ComponentClass() && OnGotoClass) OnGotoClass(item->ComponentClass());
    });
    // An item without a column may be given one.
    QObject::connect(FFieldLabel, &QLabel::linkActivated, this, [this](const QString&) {
        TAttribute* item = FEditor.Attribute();
        if (!item || !FEditor.SQLConnection() || item->EntryType() != TAttributeType::atField) return;
        TSelectEntryFieldsForm picker(*FEditor.SQLConnection(), FEditor.Attributes(), FEditor.FirstTable(), true, this);
        // A column takes exactly one field, so accepting the dialog with none or several chosen
        // changes nothing.
        if (picker.exec() != QDialog::Accepted || picker.Chosen().size() != 1) return;
        Write([&] { FEditor.SetColumn(picker.TableName(), picker.Chosen().front()); });
        // Loads the item again because the new column changes the field link and may change the
        // values offered as default.
        LoadAttribute();
    });
    if (Class) SetTarvikClass(Class);
}

TDataEntryForm::~TDataEntryForm() = default;

// Defined here because the conversion to QTreeWidget needs the full TEntryItemTree, which the
// header only declares.
QTreeWidget* TDataEntryForm::AttributesTree() const { return FTree; }

// Does nothing while the controls are being loaded or when no item is current, so Change may rely
// on a current item. It runs before Write returns, which is why callers may capture locals by
// reference.
void TDataEntryForm::Write(const std::function<void()>& Change) {
    if (FEditor.IsLoading() || !FEditor.Attribute()) return;
    bool refused = false;
    RunReportingErrors([&] {
        try {
            Change();
        } catch (...) {
            // Noted and thrown on, so that RunReportingErrors still gets the error. The reload
            // waits until that has returned, and then replaces the refused input with the item's
            // stored values.
            refused = true;
            throw;
        }
    });
    if (refused) LoadAttribute();
}

void TDataEntryForm::SetTarvikClass(TTarvikClass* Class) {
    // The current item belongs to the class being left, so it is let go before the editor changes
    // class.
    FEditor.SetAttribute(nullptr);
    FEditor.SetTarvikClass(Class);
    FillProfiles();
    LoadAttributes();
}

// Each entry carries its profile id as item data, which ProfileChosen reads back. An entry with id
// 0 is never selected here; if no other id matches the editor's profile, the combo stays on its
// first entry.
void TDataEntryForm::FillProfiles() {
    FProfileCombo->clear();
    for (const auto& [name, id] : FEditor.Profiles()) {
        FProfileCombo->addItem(QStr(name), id);
        if (id == FEditor.Profile() && id != 0) FProfileCombo->setCurrentIndex(FProfileCombo->count() - 1);
    }
}

// When ChooseProfile accepts the id, only the items need reloading. Otherwise the entry opens the
// profile manager, provided there is a connection.
void TDataEntryForm::ProfileChosen(int Index) {
    const int32_t id = FProfileCombo->itemData(Index).toInt();
    if (FEditor.ChooseProfile(id)) {
        LoadAttributes();
        return;
    }
    if (!FEditor.SQLConnection()) return;
    TManageProfilesForm dialog(*FEditor.SQLConnection(), FEditor.Project(), this);
    const QPoint beside = FProfileCombo->mapToGlobal(QPoint(FProfileCombo->width(), 0));
    PlaceFormAt(&dialog, beside.x(), beside.y());
    dialog.exec();
    // Profiles may have been added, renamed or deleted in the dialog. Setting the same class again
    // refills the combo and the items, and takes the combo off the entry that opened the dialog.
    SetTarvikClass(FEditor.TarvikClass());
}

void TDataEntryForm::LoadAttributes() {
    // Clearing and filling could otherwise call SelectionChanged on a half-built tree, where node
    // positions do not yet match the item indexes.
    FTree->blockSignals(true);
    FTree->clear();
    for (const std::string& caption : FEditor.TreeCaptions()) new QTreeWidgetItem(FTree, QStringList{QStr(caption)});
    FTree->blockSignals(false);
    // No node is selected after a refill, so the editor must have no current item either;
    // LoadAttribute then hides the item group.
    FEditor.SetAttribute(nullptr);
    LoadAttribute();
}

std::vector<int> TDataEntryForm::SelectedIndices() const {
    std::vector<int> indices;
    for (QTreeWidgetItem* node : FTree->selectedItems()) indices.push_back(FTree->indexOfTopLevelItem(node));
    // selectedItems promises no tree order: nodes 3 and 1, picked in that order, must still come
    // out as 1, 3.
    std::sort(indices.begin(), indices.end());
    return indices;
}

void TDataEntryForm::SelectionChanged() {
    QTreeWidgetItem* node = FTree->currentItem();
    // With extended selection the current node can be unselected, for instance after a Ctrl+click
    // that removes it. It then counts as no item. With several nodes selected, the current one is
    // edited.
    if (node && !node->isSelected()) node = nullptr;
    const int index = node ? FTree->indexOfTopLevelItem(node) : -1;
    TAttributeCollection* items = FEditor.Attributes();
    TAttribute* item = items && index >= 0 && index < items->Count() ? items->GetItem(index) : nullptr;
    // Extending the selection around the same item ends here, so its controls are not reloaded and
    // text being typed is kept.
    if (item == FEditor.Attribute()) return;
    // A heading typed and not yet left goes to the item it was typed for.
    if (FEditor.Attribute() && FNameEdit->hasFocus()) Write([this] { FEditor.SetHeading(StdStr(FNameEdit->text())); });
    // Must follow the write above, since SetHeading works on the editor's current item; the other
    // way round the old heading would land on the newly selected item.
    FEditor.SetAttribute(item);
    LoadAttribute();
}

// Copies the current item into the controls, or hides the group when there is none. The loading
// flag is raised for the whole copy, so that Write ignores whatever the controls report meanwhile.
void TDataEntryForm::LoadAttribute() {
    TAttribute* item = FEditor.Attribute();
    FItemGroup->setVisible(item != nullptr);
    if (!item) return;
    FEditor.SetLoading(true);
    FNameEdit->setText(QStr(item->Heading()));
    FTypeCombo->clear();
    for (const auto& [caption, type] : FEditor.TypeChoices()) FTypeCombo->addItem(QStr(caption), static_cast<int>(Ord(type)));
    // The first choice is shown as the item's type, which relies on TypeChoices listing the
    // current type first.
    FTypeCombo->setCurrentIndex(0);
    DataEntrySetLink(FClassLabel, FEditor.ClassLink());
    if (item->EntryType() == TAttributeType::atField) {
        // A field link that cannot be built must not stop the load. The error is shown, the label
        // falls back to its select text, and the remaining controls are still filled and the
        // loading flag lowered.
        try {
            DataEntrySetLink(FFieldLabel, FEditor.FieldLink());
        } catch (const Exception& e) {
            DataEntrySetLink(FFieldLabel, "[select...]");
            MessageDlg(e.Message(), mtError, mbOK);
        }
        FFieldTypeLabel->clear();
        LoadLookupValues();
        FRememberBox->setChecked(item->RememberLast());
        FRequiredBox->setChecked(item->Required());
        FReadonlyBox->setChecked(item->Readonly());
        FDefaultEdit->setText(QStr(item->DefaultValue()));
    }
    UpdatePanels();
    for (int i = 0; i < 5; ++i) FAppearanceBoxes[i]->setChecked(item->Appearance().Contains(DataEntryAppearanceOptions[i]));
    FLeadingSpaceEdit->setText(QStr(FEditor.LeadingSpaceText()));
    FEditor.SetLoading(false);
}

// Starts from the plain edit and swaps in the combo only when the editor offers values. It needs a
// current item, which LoadAttribute has checked before calling.
void TDataEntryForm::LoadLookupValues() {
    FDefaultEdit->show();
    FDefaultCombo->hide();
    const std::vector<std::string> choices = FEditor.DefaultChoices();
    if (choices.empty()) return;
    FDefaultCombo->clear();
    for (const std::string& c : choices) FDefaultCombo->addItem(QStr(c));
    // A default that is not among the choices gives index -1, which leaves the combo blank instead
    // of showing a value the item does not have.
    FDefaultCombo->setCurrentIndex(FDefaultCombo->findText(QStr(FEditor.Attribute()->DefaultValue())));
    FDefaultEdit->hide();
    FDefaultCombo->show();
}

void TDataEntryForm::UpdatePanels() {
    switch (FEditor.Panel()) {
    case TDataEntryEditor::epField:
        FFieldPanel->show();
        FClassPanel->hide();
        FHeaderPanel->hide();
        break;
    case TDataEntryEditor::epClass:
        FFieldPanel->hide();
        FClassPanel->show();
        FHeaderPanel->hide();
        break;
    case TDataEntryEditor::epHeader:
        FFieldPanel->hide();
        FClassPanel->hide();
        FHeaderPanel->show();
        break;
    // Leaves the panels as the previous item left them.
    case TDataEntryEditor::epNone:
        break;
    }
}

// Builds the menu by recursion: a choice with children becomes a submenu and cannot be picked
// itself, a choice without children becomes a command. The class pointer is copied into the
// handler, because the command runs long after the loop's choice is gone.
void TDataEntryForm::FillClassMenu(QMenu* Menu, const std::vector<TEntryClassChoice>& Choices) {
    for (const TEntryClassChoice& choice : Choices) {
        if (choice.Children.empty()) {
            TTarvikClass* cls = choice.Class;
            OnCommand(Menu->addAction(QStr(choice.Caption)), this, [this, cls] { AddClassClick(cls); });
        } else {
            FillClassMenu(Menu->addMenu(QStr(choice.Caption)), choice.Children);
        }
    }
}

void TDataEntryForm::PreparePopup() {
    FComponentMenu->clear();
    FActionMenu->clear();
    FillClassMenu(FComponentMenu, FEditor.ComponentChoices());
    FillClassMenu(FActionMenu, FEditor.ActionChoices());
    // An empty submenu stays visible but greyed.
    FComponentMenu->setEnabled(!FComponentMenu->isEmpty());
    FActionMenu->setEnabled(!FActionMenu->isEmpty());
}

void TDataEntryForm::AddFieldsClick() {
    if (!FEditor.SQLConnection() || !FEditor.Attributes()) return;
    TSelectEntryFieldsForm picker(*FEditor.SQLConnection(), FEditor.Attributes(), FEditor.FirstTable(), false, this);
    const QPoint beside = FTree->mapToGlobal(QPoint(FTree->width(), 0));
    PlaceFormAt(&picker, beside.x(), beside.y());
    if (picker.exec() != QDialog::Accepted) return;
    std::vector<TAttribute*> added;
    RunReportingErrors([&] { added = FEditor.AddFields(picker.TableName(), picker.Chosen()); });
    // Runs after a refusal too, so the tree shows what the editor really holds. In that case added
    // is still empty and nothing gets selected.
    LoadAttributes();
    // Selecting the node runs SelectionChanged, which opens the new item for editing. After adding
    // several fields none is selected.
    if (added.size() == 1) FTree->setCurrentItem(FTree->topLevelItem(FEditor.Attributes()->IndexOf(added.front())));
}

void TDataEntryForm::AddHeaderClick() {
    TAttribute* item = nullptr;
    RunReportingErrors([&] { item = FEditor.AddHeader(); });
    LoadAttributes();
    if (item) FTree->setCurrentItem(FTree->topLevelItem(FEditor.Attributes()->IndexOf(item)));
}

// Serves both the component and the action submenu. If the editor refuses the class, item stays
// null and the tree is only refilled.
void TDataEntryForm::AddClassClick(TTarvikClass* Class) {
    TAttribute* item = nullptr;
    RunReportingErrors([&] { item = FEditor.AddCollection(Class); });
    LoadAttributes();
    if (item) FTree->setCurrentItem(FTree->topLevelItem(FEditor.Attributes()->IndexOf(item)));
}

void TDataEntryForm::DeleteSelectedClick() {
    // Taken before the question and the refill, because LoadAttributes clears the nodes and the
    // selection with them.
    const std::vector<int> indices = SelectedIndices();
    if (indices.empty()) return;
    if (MessageDlg("Do you want to delete selected atribute(s)?", mtConfirmation, mbYesNo) != mrYes) return;
    RunReportingErrors([&] { FEditor.DeleteItems(indices); });
    LoadAttributes();
}

void TDataEntryForm::DropOn(int Target) {
    TAttributeCollection* items = FEditor.Attributes();
    if (!items || items->Count() == 0) return;
    // With five items, a drop on the empty area below them gives target 4.
    if (Target < 0) Target = items->Count() - 1;
    const std::vector<int> indices = SelectedIndices();
    RunReportingErrors([&] { FEditor.MoveItems(indices, Target); });
    // The moved nodes are new after the refill and no longer selected, so the item group closes
    // after a drop.
    LoadAttributes();
}

}  // namespace tarvik
