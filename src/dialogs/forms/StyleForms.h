// The windows of the style dialog, the group styles dialog and the two range control dialogs,
// and the hooks that make them (and the element dialogs) the dialogs of every style and element.
#pragma once

#include "dialogs/StyleDialogs.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;

namespace tarvik {

class TColourSwatch;

class TNewStylePropertiesForm : public QDialog {
public:
    explicit TNewStylePropertiesForm(QWidget* Parent = nullptr);
    TNewStyle* Style() const { return Logic.Style(); }
    void SetStyle(TNewStyle* Value);
    TStyleDialogLogic Logic;

    QLineEdit* NameEdit;
    QListWidget* ElementList;
    QPushButton* AddButton;
    QPushButton* EditButton;
    QPushButton* DuplicateButton;
    QPushButton* RemoveButton;
    QMenu* AddMenu;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Fills the list from the logic; no item is selected afterwards.
    void FillList();
    // A drop of the selected item onto the item at Row.
    void DropOn(int Row);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UpdateButtons();
};

class TGroupStylesForm : public QDialog {
public:
    explicit TGroupStylesForm(QWidget* Parent = nullptr);
    void SetStyle(TNewStyle* Value);
    void SetFeature(TCustomFeature* Value);
    TGroupStylesLogic Logic;

    QTableWidget* LegendGrid;
    QPushButton* RandomButton;
    QMenu* RandomMenu;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // A press on a cell: the sample of a child, anywhere in row 0.
    void CellPressed(int Row, int Column);
    void Repaint();

protected:
    void showEvent(QShowEvent* Event) override;
};

class TRangeControlPointsForm : public QDialog {
public:
    explicit TRangeControlPointsForm(QWidget* Parent = nullptr);
    void SetStyleElement(TStyleElement* Value);
    TRangeControlPointsLogic Logic;

    QComboBox* IntervalCombo;
    QTableWidget* LegendGrid;
    QPushButton* RandomButton;
    QMenu* RandomMenu;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    void CommitIntervals();
    void RowClicked(int Row);
    void Repaint();
};

class TRangeControlForm : public QDialog {
public:
    explicit TRangeControlForm(QWidget* Parent = nullptr);
    void SetControlPoint(TRangeControlPoint* Value);
    TRangeControlPointLogic Logic;

    QCheckBox* ColourBox;
    TColourSwatch* Swatch;
    QCheckBox* SizeBox;
    QLineEdit* SizeEdit;
    QLabel* UnitLabel;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* Event) override;
};

// Installs the pen, fill, symbol, font, range control, style and group styles dialogs, and
// takes the stored metric preference.
void InstallStyleDialogs();

}  // namespace tarvik
