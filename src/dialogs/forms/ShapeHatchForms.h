// The windows of shapes and hatches: "Shape properties" (name, hot spot and outline text),
// "Hatch properties" (name, default unit size and line data), the "Hatch view" preview, and the
// two pickers "Select shape" and "Select hatch" of the pen, fill and symbol dialogs. None of
// them owns what it shows; the dialogs change their object only on OK.
#pragma once

#include "dialogs/ShapeHatchLogic.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TShape;
class TShapes;
class THatch;
class THatches;

class TShapePropertiesForm : public QDialog {
public:
    explicit TShapePropertiesForm(QWidget* Parent = nullptr);
    TShape* Shape() const { return FShape; }
    void SetShape(TShape* Value);
    // Writes the texts into the shape and closes with OK; an error is shown and the dialog stays.
    void OKClick();

    TShapeDialogLogic Logic;
    QLineEdit* NameEdit;
    QLineEdit* OffsetXEdit;
    QLineEdit* OffsetYEdit;
    QPlainTextEdit* DataMemo;
    QLabel* ExtentsLabel;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TShape* FShape = nullptr;
};

class THatchPropertiesForm : public QDialog {
public:
    explicit THatchPropertiesForm(QWidget* Parent = nullptr);
    THatch* Hatch() const { return FHatch; }
    void SetHatch(THatch* Value);
    void OKClick();

    THatchDialogLogic Logic;
    QLineEdit* NameEdit;
    QLineEdit* UnitSizeEdit;
    QPlainTextEdit* DataMemo;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    THatch* FHatch = nullptr;
};

class THatchViewForm : public QDialog {
public:
    explicit THatchViewForm(QWidget* Parent = nullptr);
    THatch* Hatch() const { return FHatch; }
    // Takes the hatch's default unit size.
    void SetHatch(THatch* Value);
    double UnitSize() const { return Logic.UnitSize(); }
    void SetUnitSize(double Value);

    THatchViewLogic Logic;
    QLineEdit* UnitSizeEdit;
    QWidget* DrawArea;
    QPushButton* CloseButton;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    THatch* FHatch = nullptr;
};

class TSelectShapeForm : public QDialog {
public:
    explicit TSelectShapeForm(QWidget* Parent = nullptr);
    TShapes* Shapes() const { return FShapes; }
    // Loads the built-in shapes when needed and builds the group tree, selecting the current
    // shape's group.
    void SetShapes(TShapes* Value);
    // The selected item's shape after OK (null when none is selected).
    TShape* Shape() const;
    void SetShape(TShape* Value);

    QTreeWidget* GroupTree;
    QListWidget* ShapeList;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FillList(QTreeWidgetItem* Node);
    TShapes* FShapes = nullptr;
    TShape* FShape = nullptr;
};

class TSelectHatchForm : public QDialog {
public:
    explicit TSelectHatchForm(QWidget* Parent = nullptr);
    THatches* Hatches() const { return FHatches; }
    void SetHatches(THatches* Value);
    THatch* Hatch() const;
    void SetHatch(THatch* Value);

    QListWidget* HatchList;
    QPushButton* SelectButton;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    THatches* FHatches = nullptr;
};

// Makes these the dialogs of every shape and hatch (their properties and view dialogs).
void InstallShapeAndHatchDialogs();

}  // namespace tarvik
