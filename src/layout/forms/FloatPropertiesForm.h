// "Floating object properties" and "Callout properties": the windows over the plain dialog
// logic of layout/FloatingObjectDialog.h and layout/CalloutDialog.h. Every change of a control
// goes through the logic, which then decides what the other controls show.
#pragma once

#include "layout/CalloutDialog.h"
#include "layout/FloatingObjectDialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace tarvik {

class TColourSwatch;
// A forward declaration is enough because this header holds only pointers to it; code that creates
// or calls one needs layout/forms/LayoutFormWidgets.h.
class TFrameCodeCombo;

// The controls of one axis of the position and size pages.
struct TFloatAxisWidgets {
    // These pointers have no initialisers, so an object declared without braces starts with
    // indeterminate values.
    QComboBox* EdgeCombo;
    QLineEdit* DistEdit;
    QComboBox* UnitsCombo;
    QComboBox* MarginCombo1;
    QRadioButton* FixedRadio;
    QLineEdit* SizeEdit;
    QComboBox* SizeUnitsCombo;
    QRadioButton* RelativeRadio;
    QLabel* EdgeLabel;
    QLineEdit* EdgeEdit;
    QComboBox* UnitsCombo2;
    QComboBox* MarginCombo2;
    QPushButton* SetFromContentBtn;
};

// The caller makes the form on the stack, calls SetFloatingObject, then exec(), and takes Accepted
// as success. Without Q_OBJECT it can add no signals of its own, and its methods are connected by
// pointer or lambda, not by slot name.
class TFloatPropertiesForm : public QDialog {
public:
    explicit TFloatPropertiesForm(QWidget* Parent = nullptr);

    // Held by value, so its state ends with the form and has to be read before the form leaves
    // scope.
    TFloatPropertiesModel Logic;
    void SetFloatingObject(TFloatingObject* Object);

    QTabWidget* Pages;
    QLineEdit* NameEdit;
    QPushButton* ContentBtn;
    QToolButton* ContentDropDownBtn;
    // The braces set the pointers in both to null before the constructor body runs; the plain
    // pointers around them start indeterminate.
    TFloatAxisWidgets H{}, V{};
    QRadioButton* AllViewsRadio;
    QRadioButton* SelectedViewsRadio;
    QListWidget* ViewsCheckList;
    QCheckBox* NormalViewCheck;
    QCheckBox* PrintViewCheck;
    TColourSwatch* FillColourBtn;
    TColourSwatch* LineColourBtn;
    TFrameCodeCombo* AllBorderCombo;
    TFrameCodeCombo* BorderCombos[4];
    QComboBox* BoxUnitsCombo;
    QLineEdit* ThinEdit;
    QLineEdit* ThickEdit;
    QLineEdit* SpacingEdit;
    QLineEdit* RadiusEdit;
    QLabel* RadiusLabel;
    QLineEdit* MarginEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void OKBtnClick();

protected:
    // Qt calls this on each show of the window, not once per form, so code here must bear
    // repetition.
    void showEvent(QShowEvent* Event) override;

private:
    // SizeGroup is a reference to a pointer, so one call can hand back a second widget beside the
    // returned one.
    QWidget* MakeAxisGroup(bool Vertical, QWidget*& SizeGroup);
    void Refresh();
    void Store();
    void RefreshSizeButtons();
    // Initialised here so that a handler firing while the controls are still being built reads
    // false rather than an indeterminate value.
    bool FRefreshing = false;
};

// Used in the same order as the form above: construct, SetCallout, exec().
class TCalloutPropertiesForm : public QDialog {
public:
    explicit TCalloutPropertiesForm(QWidget* Parent = nullptr);

    TCalloutPropertiesModel Logic;
    void SetCallout(TCallout* Callout);

    QTabWidget* Pages;
    QLineEdit* NameEdit;
    QPushButton* ContentBtn;
    QToolButton* ContentDropDownBtn;
    QRadioButton* AutoPositionRadio;
    QRadioButton* UserPositionRadio;
    QLabel* DistanceLabel;
    QLineEdit* DistanceEdit;
    QLabel* LeftOffsLabel;
    QLabel* TopOffsLabel;
    QLineEdit* YDistanceEdit;
    QComboBox* DistanceUnitsCombo;
    QLabel* DistanceUnitsLabel;
    QLabel* XUnitLabel;
    QLineEdit* AnchorXEdit;
    QLabel* YUnitLabel;
    QLineEdit* AnchorYEdit;
    QLineEdit* WidthEdit1;
    QLineEdit* HeightEdit1;
    QComboBox* SizeUnitsCombo;
    QLabel* SizeUnitsLabel;
    QPushButton* SetWHFromContentBtn;
    QRadioButton* AllViewsRadio;
    QRadioButton* SelectedViewsRadio;
    QListWidget* ViewsCheckList;
    QCheckBox* NormalViewCheck;
    QCheckBox* PrintViewCheck;
    // Valid indices are 0 to 2.
    QRadioButton* CalloutStyleRadios[3];
    TColourSwatch* FillColorBtn;
    TColourSwatch* LineColorBtn;
    QLabel* FrameLabel;
    TFrameCodeCombo* AllBorderCombo;
    QComboBox* BoxUnitsCombo;
    QLabel* ThinLabel;
    QLineEdit* ThinEdit;
    QLineEdit* ThickEdit;
    QLineEdit* SpacingEdit;
    QLineEdit* RadiusEdit;
    QLineEdit* MarginEdit;
    QLineEdit* TetherEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void OKBtnClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Refresh();
    void Store();
    bool FRefreshing = false;
};

}  // namespace tarvik
