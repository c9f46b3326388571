// The dialogs of the map window's feature commands: the transform dialog (a selection or a
// feature class moved, turned, scaled, mirrored, transformed affinely or fitted to control
// points), the three key dialogs, and the tag action of a display. Each reads its widgets into
// plain settings; the commands (MapFeatureCommands.cpp) run them.
#pragma once

#include "app/MapTransforms.h"
#include "features/GeoFeature.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tarvik {

class TDisplay;
class TMapTable;
class TProject;

// The feature classes of Project a key or transform command may work on, in the design tree's
// order, each with its path.
std::vector<TGeoFeature*> CommandFeatureClasses(TProject& Project);

class TTransformForm : public QDialog {
public:
    // SelectedCount features are selected (0: only a class can be chosen); Center is where
    // rotating and scaling turn about at first.
    TTransformForm(TProject& Project, TTransformKind Kind, int SelectedCount, const TDPoint& Center,
                   QWidget* Parent = nullptr);

    QComboBox* KindBox;
    QRadioButton* SelectionButton;
    QRadioButton* ClassButton;
    QComboBox* ClassBox;
    QLineEdit *DXEdit, *DYEdit, *AngleEdit, *CenterXEdit, *CenterYEdit, *ScaleXEdit, *ScaleYEdit;
    QCheckBox *CentroidCheck, *FlipXCheck, *FlipYCheck, *SwitchXYCheck;
    QLineEdit *AEdit, *BEdit, *CEdit, *DEdit, *EEdit, *FEdit;
    QCheckBox *TranslateCheck, *StretchCheck, *RotateCheck, *SkewCheck, *UpdateVectorsCheck;
    QPushButton* EstimateButton;
    QLabel* EstimateLabel;

    TTransformKind Kind() const;
    // The values of the fields; false with the message of the first field that is no number.
    bool ReadSettings(TTransformSettings& Settings, std::string& Error) const;
    // The class chosen, or null for the selection.
    TGeoFeature* ChosenClass() const;
    // The estimate fitted by "Estimate" (or on OK); false with the engine's message.
    bool Fit(std::string& Error);
    const TTransformEstimate& Estimate() const { return FEstimate; }

    void accept() override;

private:
    void KindChanged();
    QFormLayout* FForm;
    TProject& FProject;
    std::vector<TGeoFeature*> FClasses;
    TTransformEstimate FEstimate;
    bool FFitted = false;
};

// "Copy transformed": a class (with its child classes) copied through x' = A x + B y + C,
// y' = D x + E y + F into another class, the copies added to what is there or replacing it,
// the originals kept or deleted.
class TTransformCopyForm : public QDialog {
public:
    // Offered: the class chosen to copy at first (the first class when null).
    TTransformCopyForm(TProject& Project, TGeoFeature* Offered, QWidget* Parent = nullptr);
    QComboBox *FromBox, *IntoBox;
    QLineEdit *AEdit, *BEdit, *CEdit, *DEdit, *EEdit, *FEdit;
    QCheckBox *AddCheck, *MoveCheck;
    TGeoFeature* From() const;
    TGeoFeature* Into() const;
    // The coefficients A to F; false with the message of the first field that is no number.
    bool ReadSettings(TTransformSettings& Settings, std::string& Error) const;
    // Refuses copying a class into itself or into one of its own child classes: the copy would
    // walk the copies it makes (or, without Add, empty what it copies).
    void accept() override;

private:
    std::vector<TGeoFeature*> FClasses;
};

// "Replace key text": the class, the text and its replacement, and the replace flags.
class TReplaceKeysForm : public QDialog {
public:
    TReplaceKeysForm(TGeoFeature& Feature, QWidget* Parent = nullptr);
    QLineEdit *WhatEdit, *WithEdit;
    QCheckBox *AllCheck, *IgnoreCaseCheck;
    TReplaceFlags Flags() const;
};

// "Renumber keys": the class the numbered copies go to and the first number.
class TRenumberKeysForm : public QDialog {
public:
    TRenumberKeysForm(TGeoFeature& Feature, QWidget* Parent = nullptr);
    QComboBox* TargetBox;
    QSpinBox* StartSpin;
    TGeoFeature* Target() const;

private:
    std::vector<TGeoFeature*> FClasses;
};

// "Change keys from a table": a linked table of the class, its column with the new keys, the
// texts put before and after, and the class copies go to (none: the keys change in place).
class TChangeKeysForm : public QDialog {
public:
    TChangeKeysForm(TGeoFeature& Feature, QWidget* Parent = nullptr);
    QComboBox *TableBox, *FieldBox, *TargetBox;
    QLineEdit *PrependEdit, *AppendEdit;
    TMapTable* Table() const;
    TGeoFeature* Target() const;

private:
    void TableChanged();
    std::vector<TMapTable*> FTables;
    std::vector<TGeoFeature*> FClasses;
};

// The tag action of a display: a program (a file with the execute bit, or a name with ".exe"),
// a library's entry ("<file>.so <entry>"), or a plug-in module of the project.
class TTagActionForm : public QDialog {
public:
    TTagActionForm(TDisplay& Display, QWidget* Parent = nullptr);
    QLineEdit* ActionEdit;
    QPushButton* BrowseButton;
    QComboBox* ModuleBox;
    void accept() override;

private:
    TDisplay& FDisplay;
};

// The key commands of the feature classes (TGeoFeature::ChangeKeysDlg and the others) ask
// through these dialogs.
void InstallKeyMaintenanceDialogs();

}  // namespace tarvik
