// The dialogs that collect a selection by attribute values, by distance and by containment, and
// the locate-by-attribute dialog. Their rules live in dialogs/SelectionDialogs.h.
#pragma once

#include "core/MapConst.h"
#include "dialogs/SelectionDialogs.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tarvik {

class TCustomFeature;
class TDrawTarget;
class TGeoFeature;
class TMapTable;
class TProject;

// The four selection operators; Exclude may be hidden.
struct TSelectionOperatorButtons {
    QRadioButton* ClearRadio = nullptr;
    QRadioButton* RefineRadio = nullptr;
    QRadioButton* AddRadio = nullptr;
    QRadioButton* ExcludeRadio = nullptr;
    QWidget* Make(QWidget* Parent);
    TSelectionOperator Operator() const;
    void SetEnabled(bool Value);
};

class TAttributeSelectForm : public QDialog {
public:
    // Locate builds the "Locate by attribute" variant.
    explicit TAttributeSelectForm(bool Locate = false, QWidget* Parent = nullptr);
    void SetProject(TProject* Project);
    TAttributeSelectLogic& Logic() { return FLogic; }
    TGeoFeature* Feature() const { return FLogic.Feature(); }
    TMapTable* Table() const { return FLogic.Table(); }
    std::string Field() const { return FLogic.Field; }
    std::string Text() const { return FLogic.Text(); }
    TSelectionOperator Operator() const { return FOperators.Operator(); }
    TSelectionOperatorButtons& Operators() { return FOperators; }
    // Locate: the map the "Locate" button selects on.
    TDrawTarget* DrawTarget = nullptr;

    void FeatureBtnClick();
    void SetFeature(TGeoFeature* Feature);
    void TableChange(int Index);
    void SearchDropDown();
    void FilterBtnClick();
    // OK (attribute select) or "Locate": false, with the message shown, for a value the field
    // cannot take.
    bool OKBtnClick();
    // "Locate": selects the matching features on DrawTarget and zooms to them.
    bool Locate();

    QLineEdit* FeatureEdit = nullptr;
    QPushButton* FeatureBtn = nullptr;
    QComboBox* TableCombo = nullptr;
    QComboBox* FieldCombo = nullptr;
    QComboBox* SearchEdit = nullptr;
    QPushButton* FilterBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowLogic();
    bool FLocate;
    TAttributeSelectLogic FLogic;
    TSelectionOperatorButtons FOperators;
};

class TProximitySelectForm : public QDialog {
public:
    explicit TProximitySelectForm(QWidget* Parent = nullptr);
    void SetProject(TProject* Project);
    void FeatureBtnClick();
    void SetFeatures(const std::vector<TCustomFeature*>& Features);
    const std::vector<TCustomFeature*>& Features() const { return FFeatures; }
    // Raises EConvertError for a buffer that is not a number.
    double Buffer() const;
    bool Outside() const;
    bool Complete() const;
    TSelectionOperator Operator() const { return FOperators.Operator(); }

    QLineEdit* FeatureEdit = nullptr;
    QLineEdit* BufferEdit = nullptr;
    QLabel* UnitsLabel = nullptr;
    QCheckBox* CompletelyInsideCheck = nullptr;
    QCheckBox* OutsideCheck = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TProject* FProject = nullptr;
    std::vector<TCustomFeature*> FFeatures;
    TSelectionOperatorButtons FOperators;
};

class TContainmentSelectForm : public QDialog {
public:
    explicit TContainmentSelectForm(QWidget* Parent = nullptr);
    bool SelectionHasPolys = false;
    void SetProject(TProject* Project);
    void FeatureBtnClick();
    void SetFeatures(const std::vector<TCustomFeature*>& Features);
    TContainmentLogic& Logic() { return FLogic; }
    const std::vector<TCustomFeature*>& Features() const { return FLogic.Features(); }
    // Raises EConvertError for a width that is not a number.
    double Buffer() const;
    bool ContainedBy() const { return FLogic.ContainedBy(); }
    TContainedByMode ContainedByMode() const;
    bool Outside() const;
    bool Partial() const;
    int PartialPercentage() const;
    TSelectionOperator SelectionOp() const { return FOperators.Operator(); }
    void Accept();

    QLineEdit* FeatureEdit = nullptr;
    QLineEdit* BufferEdit = nullptr;
    QLabel* UnitsLabel = nullptr;
    QCheckBox* ContainedByCheck = nullptr;
    QWidget* PolySelectPanel = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QWidget* NormalSelectPanel = nullptr;
    QCheckBox* OutsideCheck = nullptr;
    QCheckBox* PartialCheck = nullptr;
    QCheckBox* InsidePercentageCheck = nullptr;
    QLineEdit* InsidePercentageEdit = nullptr;
    QLabel* InsidePercentageLabel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowClasses();
    TProject* FProject = nullptr;
    TContainmentLogic FLogic;
    TSelectionOperatorButtons FOperators;
};

// The classes a multi-class chooser answered with (a project root gives its top-level classes).
std::vector<TCustomFeature*> ChosenClasses(const std::vector<class TObject*>& List);

}  // namespace tarvik
