// The windows of the query dialogs of older projects: one per query type.
#pragma once

#include "dialogs/QueryTypeDialogs.h"

#include <QDialog>

// The forms hold these widgets by pointer only, so forward declarations are enough and users of
// this header need not include the widget headers.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace tarvik {

class TNewStyle;

// The constructor only builds the controls. SetQuery has to follow before the dialog is shown, as
// the Build button uses the query it stores.
class TSelectQueryForm : public QDialog {
public:
    explicit TSelectQueryForm(QWidget* Parent = nullptr);
    void SetQuery(TGeoQuery* Query);
    TSelectQueryModel Model;
    QLineEdit* NameEdit = nullptr;
    QComboBox* TableCombo = nullptr;
    QPlainTextEdit* FilterEdit = nullptr;
    QRadioButton *AllLinkedRadio = nullptr, *AllUnlinkedRadio = nullptr;
    void OKClick();

private:
    // Not owned. It is null until SetQuery and must outlive the form after that.
    TGeoQuery* FQuery = nullptr;
};

// The field boxes depend on the chosen table: each change of table goes through the model, which
// supplies new field lists for ShowFields.
class TGroupQueryPropertiesForm : public QDialog {
public:
    explicit TGroupQueryPropertiesForm(QWidget* Parent = nullptr);
    void SetQuery(TGeoQuery* Query);
    TGroupQueryModel Model;
    QLineEdit *NameEdit = nullptr, *UnmatchedEdit = nullptr, *NullValueEdit = nullptr;
    QComboBox *TableCombo = nullptr, *Field1Combo = nullptr, *Field2Combo = nullptr;
    QCheckBox *SecondLevelStylesCheck = nullptr, *ShowEmptyCheck = nullptr;
    void OKClick();

private:
    // Shows the model's field lists and selections, and enables the second-level check box
    // accordingly. Call it after the model has changed, never before.
    void ShowFields();
    TGeoQuery* FQuery = nullptr;
};

// Holds no query pointer of its own, because everything it does goes through the model. OKClick
// closes the dialog only if the model accepts the input.
class TKeyQueryPropertiesForm : public QDialog {
public:
    explicit TKeyQueryPropertiesForm(QWidget* Parent = nullptr);
    void SetQuery(TGeoQuery* Query);
    TKeyQueryModel Model;
    QLineEdit *NameEdit = nullptr, *MaskEdit = nullptr;
    void OKClick();
};

// "Pie query" and "Bar query".
class TChartQueryForm : public QDialog {
public:
    // Bars is fixed for the life of the form: it sets the title, the pages and the kind of model.
    TChartQueryForm(bool Bars, QWidget* Parent = nullptr);
    void SetQuery(TGeoQuery* Query);
    TChartQueryModel Model;
    // Created for both kinds of chart, including the controls that only one of them displays, so
    // shared code may use them without a null check.
    QComboBox *DetailTableCombo = nullptr, *ValueFieldCombo = nullptr;
    QLineEdit *NameEdit = nullptr, *FixedSizeEdit = nullptr, *MinSizeEdit = nullptr, *MaxSizeEdit = nullptr,
              *WidthEdit = nullptr, *HeightEdit = nullptr;
    QListWidget* FieldList = nullptr;
    QRadioButton *FixedSizeRadio = nullptr, *ValueSizeRadio = nullptr;
    QPlainTextEdit* FilterEdit = nullptr;
    void OKClick();

private:
    // Refills the tickable field list and the value field box from the model, which drops ticks
    // not yet copied by OKClick.
    void ShowFields();
};

class TPieQueryForm : public TChartQueryForm {
public:
    explicit TPieQueryForm(QWidget* Parent = nullptr) : TChartQueryForm(false, Parent) {}
};

class TBarQueryForm : public TChartQueryForm {
public:
    explicit TBarQueryForm(QWidget* Parent = nullptr) : TChartQueryForm(true, Parent) {}
};

// Edits here reach the model as they are made, for the ranges, labels and order, while name, notes
// and filter are collected by OKClick.
class TRangeQueryForm : public QDialog {
public:
    explicit TRangeQueryForm(QWidget* Parent = nullptr);
    void SetQuery(TGeoQuery* Query);
    TRangeQueryModel Model;
    QComboBox *DetailTableCombo = nullptr, *RangeFieldCombo = nullptr, *RangeCountCombo = nullptr, *RoundByCombo = nullptr;
    QLineEdit *NameEdit = nullptr, *StyleEdit = nullptr;
    QPlainTextEdit *NotesMemo = nullptr, *FilterEdit = nullptr;
    QRadioButton *AllRecRadio = nullptr, *NoZerosRadio = nullptr, *FilterRadio = nullptr, *AscendingRadio = nullptr,
                 *DescendingRadio = nullptr;
    // Row i of RangeGrid is range i. LegendGrid has the query in row 0 and the ranges from row 1,
    // reversed when the order is descending.
    QTableWidget *RangeGrid = nullptr, *LegendGrid = nullptr;
    QPushButton* StyleButton = nullptr;  // "...": another style for the query
    void FillGrids();
    void OKClick();
    // A click on the legend: row 0 edits the query's style, a range's sample the ranges' styles.
    void LegendCellClicked(int Row, int Column);

private:
    // The style whose sample legend row Row shows: the query's, then each range's.
    TNewStyle* LegendStyle(int Row) const;
    // True while code fills the controls, so that change handlers return early. It is a plain flag
    // and not a counter, so guarded fills must not be nested.
    bool FFilling = false;
};

// The dialog of Query's type; true when it closed with OK.
bool ShowQueryTypeDialog(TGeoQuery& Query);

}  // namespace tarvik
