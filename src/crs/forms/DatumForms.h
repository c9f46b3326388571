// The forms on the datum catalogues: the datum list, the datum and spheroid details, the
// choice among several datum transformations and the details of one transformation. The
// datum form never changes a catalogue row: edits go into the "Custom datum" and "Custom
// spheroid" rows, which exist for that. The transformation details edit the row they show.
#pragma once

#include "crs/forms/TransformationEditor.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tarvik {

class TDatum;
class TDatumTransformation;
class TSpheroid;

class TDatumSelectForm : public QDialog {
public:
    explicit TDatumSelectForm(QWidget* parent = nullptr);

    // The name given on opening and the one chosen.
    std::string Datum;

    QListWidget* DatumList;
    QPushButton* DetailButton;
    QPushButton* SelectButton;
    QPushButton* CancelButton;

    // Lists every datum and selects Datum (exactly as written).
    void FormShow();
    void SelectionChanged();
    void DetailClick();
    void SelectClick();

protected:
    void showEvent(QShowEvent* event) override;
};

class TDatumPropertiesForm : public QDialog {
public:
    explicit TDatumPropertiesForm(QWidget* parent = nullptr);

    void SetDatum(TDatum* Value);
    TDatum* Datum() const { return FDatum; }
    TSpheroid* Spheroid() const { return FSpheroid; }

    QLineEdit* NameEdit;
    QPlainTextEdit* OriginMemo;
    QComboBox* SpheroidList;
    QLineEdit* SemiMajorEdit;
    QLineEdit* SemiMinorEdit;
    QLineEdit* InverseFlatteningEdit;
    QPlainTextEdit* NotesMemo;
    QLineEdit* PrimeMeridianEdit;
    QLineEdit* OffsetEdit;

private:
    void ShowSpheroid();
    void DatumEdited();
    void SpheroidEdited();
    // The current datum becomes "Custom datum" (unless it is already), with the edits' values.
    void UseCustomDatum();

    TDatum* FDatum = nullptr;
    TSpheroid* FSpheroid = nullptr;
    bool FLoading = false;
};

class TDatumTransformationsForm : public QDialog {
public:
    explicit TDatumTransformationsForm(QWidget* parent = nullptr);

    // The second caption line and the rows offered, each shown by its area of use.
    void SetChoices(const std::string& Caption, const std::vector<TDatumTransformation*>& Rows);
    // The selected row; null without a selection.
    TDatumTransformation* Selected() const;

    QLabel* CaptionLabel;
    QListWidget* AreaList;
    QPushButton* DetailButton;
    QPushButton* OKButton;
    QPushButton* CancelButton;

private:
    std::vector<TDatumTransformation*> FRows;
};

class TDatumTransformationPropertiesForm : public TTransformationEditor {
public:
    explicit TDatumTransformationPropertiesForm(QWidget* parent = nullptr);

    // Shows T for editing; edits are written into it.
    void SetTransformation(TDatumTransformation* Value);

    QLabel* FromLabel;
    QLabel* ToLabel;
    QLabel* AreaLabel;

protected:
    bool Editing() const override { return FTransformation; }
    std::string MethodName() const override;
    void SetMethodName(const std::string& Value) override;
    const TStrings& Names() const override;
    void SetNames(TStrings& Value) override;
    const TFloatList& Values() const override;
    void SetValues(TFloatList& Value) override;

private:
    TDatumTransformation* FTransformation = nullptr;
};

// Makes the transformation choice form the one the catalogue shows when several
// transformations fit.
void InstallDatumDialogs();

}  // namespace tarvik
