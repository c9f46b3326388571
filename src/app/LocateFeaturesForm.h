// The locate-features window: a tree of the feature classes of the open projects, up to four
// criteria rows whose values offer matching values while the user types, and the matching
// features at once in a grid; choosing rows of the grid selects, tags and zooms to them on the
// map. One window serves the whole run; it is made hidden at start and shown by "Features...".
#pragma once

#include "dialogs/LocateFeatures.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarvik {

class IEventTimer;
class TGeoFeature;
class TMultiCombo;
class TProject;
class TSQLEditor;
class TSQLPreviewForm;

class TLocateFeaturesForm : public QWidget {
public:
    explicit TLocateFeaturesForm(QWidget* Parent = nullptr);
    ~TLocateFeaturesForm() override;

    TProject* Project() const { return FProject; }
    void SetProject(TProject* Value) { FProject = Value; }
    TLocateFeaturesLogic& Logic() { return FLogic; }

    // ---- the class tree, rebuilt on every show ----
    void BuildTree();
    // Fills a row whose first child is a placeholder.
    void TreeViewExpanding(QTreeWidgetItem* Item);
    void TreeView1Change();
    // Chooses a class (or, with a null class, Project's features table) as in the tree.
    void SetFeatureClass(TGeoFeature* FeatureClass, TProject* Project);

    // ---- criteria rows (0-based) ----
    void FieldNameChange(int Row);
    void OpChange(int Row);
    // A key released in a value: Key is the Qt key code.
    void FieldValueKeyUp(int Row, int Key);
    void Timer1Timer();
    void FieldValueDropDown(int Row);
    void ArrangeRows();
    // The statement of the criteria into the grid; false (with the message shown) when a
    // typed value does not suit its field.
    bool RunSearch();
    // The grid's selection onto the map.
    void SelectResultRows();
    // Leaving the SQL tab runs an edited statement.
    void SQLTabLeave();

    QTreeWidget* TreeView1 = nullptr;
    std::array<QComboBox*, 4> FieldNames{};
    std::array<QComboBox*, 4> Ops{};
    std::array<TMultiCombo*, 4> FieldValues{};
    QWidget* CriteriaPanel = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TSQLPreviewForm* PreviewForm = nullptr;
    TSQLEditor* SQLEdit = nullptr;
    QLabel* MessageLabel = nullptr;
    IEventTimer* Timer1() const { return FTimer1.get(); }
    int FldIdx = 0;
    bool Loading = false;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void AddClassRows(QTreeWidgetItem* Parent, class TGeoFeatures* Classes);
    QTreeWidgetItem* AddProjectRoot(TProject* Project, bool Fill);
    void ReadRows();
    void FillValues(int Row);
    void ShowMessageText(const std::string& Text);
    // A project closes: the tree's rows (the classes of every open project), the chosen class
    // and the found rows are let go of; a shown tree is built again once the project is gone.
    void ProjectClosing(TProject* Project);

    TProject* FProject = nullptr;
    int32_t FCloseHandler = 0;
    TLocateFeaturesLogic FLogic;
    std::unique_ptr<IEventTimer> FTimer1;
    std::string FShownSQL;
    int FSQLTab = 1;
};

// The one locate-features window while the main window lives (null before).
TLocateFeaturesForm* LocateFeaturesForm();
void SetLocateFeaturesForm(TLocateFeaturesForm* Form);

}  // namespace tarvik
