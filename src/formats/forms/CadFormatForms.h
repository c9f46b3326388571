// The option windows of the drawing-exchange formats: "Import DXF" (axes, units, constants)
// and "Export DXF" (labels, reprojection), installed as the readers' and writer's hooks.
#pragma once

#include "crs/Projections.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

class TProject;

class TDXFOptionsForm : public QDialog {
public:
    explicit TDXFOptionsForm(QWidget* Parent = nullptr);
    // Sets the controls from the kept values.
    void FormShow();
    // Refills the Y choices for the chosen X direction.
    void XComboChange();
    // Takes the orientations from the first letters of the chosen items and keeps them.
    void BitBtn1Click();

    int XOrientation() const { return FXOrientation; }
    int YOrientation() const { return FYOrientation; }
    double Units() const;
    int UnitIndex() const;
    double XConst() const;
    double YConst() const;

    QComboBox* XCombo;
    QComboBox* YCombo;
    QComboBox* UnitsCombo;
    QLineEdit* XConstEdit;
    QLineEdit* YConstEdit;
    QPushButton* Button1;
    QPushButton* Button2;

private:
    int FXOrientation = 0;
    int FYOrientation = 1;
};

class TDXFExportForm : public QDialog {
public:
    explicit TDXFExportForm(QWidget* Parent = nullptr);
    // Chooses the system of this export; the project's own second system stays as it is.
    void SelectBtnClick();
    // The system chosen with SelectBtnClick (null when none was chosen).
    TCustomProjection* Chosen() const { return FChosen.get(); }
    TProjectionPtr<TCustomProjection> TakeChosen() { return std::move(FChosen); }

    TProject* Project = nullptr;
    QCheckBox* ExportLabelsCheck;
    QCheckBox* ReprojectCheck;
    QLabel* CoordSysNameLabel;
    QPushButton* SelectBtn;
    QCheckBox* ConventionsCheck;

private:
    TProjectionPtr<TCustomProjection> FChosen;
};

// Where the export window's coordinate-system chooser of size Form opens: its top-right corner
// at the bottom-right corner of Button (screen pixels), its left edge at 5 or more, moved up so
// that its bottom stays 32 pixels above ScreenBottom.
QPoint DXFChooserTopLeft(const QRect& Button, const QSize& Form, int ScreenBottom);

// Makes the DXF reader and writer ask through these windows.
void InstallCadFormatForms();

}  // namespace tarvik
