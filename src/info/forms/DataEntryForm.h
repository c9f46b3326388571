// The "Data entry" page of a class window: the class's data-entry items of one profile in a
// tree, the item chosen in it edited on the right, every change stored at once through
// TDataEntryEditor. The design window docks it and calls SetTarvikClass when its class changes.
#pragma once

#include "info/DataEntryEditor.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;

namespace tarvik {

class TEntryItemTree;

class TDataEntryForm : public QWidget {
public:
    explicit TDataEntryForm(TProject* Project = nullptr, TTarvikClass* Class = nullptr, QWidget* Parent = nullptr);
    ~TDataEntryForm() override;

    void SetProject(TProject* Project) { FEditor.SetProject(Project); }
    // The class shown changed (the project set first).
    void SetTarvikClass(TTarvikClass* Class);
    TDataEntryEditor& Editor() { return FEditor; }

    // Goes to a component or action class in the design window; installed by the window.
    std::function<void(TTarvikClass*)> OnGotoClass;

    // The tree's commands, for the menu and for checks.
    void AddFieldsClick();
    void AddHeaderClick();
    void AddClassClick(TTarvikClass* Class);
    void DeleteSelectedClick();
    void ProfileChosen(int Index);
    // The items of the selected nodes, in tree order.
    std::vector<int> SelectedIndices() const;
    // Drops the dragged (selected) items on the item at Target (-1: the last).
    void DropOn(int Target);

    QComboBox* ProfileCombo() const { return FProfileCombo; }
    QTreeWidget* AttributesTree() const;
    QGroupBox* ItemGroup() const { return FItemGroup; }
    QLineEdit* AttributeNameEdit() const { return FNameEdit; }
    QComboBox* AttributeTypeCombo() const { return FTypeCombo; }
    QLabel* AttributeFieldNameLabel() const { return FFieldLabel; }
    QLineEdit* LeadingSpaceEdit() const { return FLeadingSpaceEdit; }
    QMenu* AttributesPopup() const { return FPopup; }

private:
    void FillProfiles();
    void LoadAttributes();
    void LoadAttribute();
    void LoadLookupValues();
    void UpdatePanels();
    void SelectionChanged();
    void FillClassMenu(QMenu* Menu, const std::vector<TEntryClassChoice>& Choices);
    void PreparePopup();
    // Runs a write; a refusal is shown and the controls show the item as it is.
    void Write(const std::function<void()>& Change);

    TDataEntryEditor FEditor;
    QComboBox* FProfileCombo = nullptr;
    TEntryItemTree* FTree = nullptr;
    QGroupBox* FItemGroup = nullptr;
    QLineEdit* FNameEdit = nullptr;
    QComboBox* FTypeCombo = nullptr;
    QWidget* FFieldPanel = nullptr;
    QWidget* FClassPanel = nullptr;
    QWidget* FHeaderPanel = nullptr;
    QLabel* FFieldLabel = nullptr;
    QLabel* FFieldTypeLabel = nullptr;
    QLineEdit* FDefaultEdit = nullptr;
    QComboBox* FDefaultCombo = nullptr;
    QCheckBox* FRememberBox = nullptr;
    QCheckBox* FRequiredBox = nullptr;
    QCheckBox* FReadonlyBox = nullptr;
    QLabel* FClassLabel = nullptr;
    QCheckBox* FAppearanceBoxes[5] = {};
    QLineEdit* FLeadingSpaceEdit = nullptr;
    QMenu* FPopup = nullptr;
    QMenu* FComponentMenu = nullptr;
    QMenu* FActionMenu = nullptr;
};

}  // namespace tarvik
