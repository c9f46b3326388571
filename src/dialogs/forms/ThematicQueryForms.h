// The windows of the thematic query dialog and of the regeneration schedule, and the hook that
// makes them (and the dialogs of older projects) the dialogs of every query.
#pragma once

#include "dialogs/RegenerateQueryDialog.h"
#include "dialogs/ThematicQueryDialog.h"

#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QTimeEdit;
class QToolButton;

namespace tarvik {

class ISQLBuilder;
class ISQLPreview;
class ITablePreview;

// The class has no Q_OBJECT, so new handlers must be connected through lambdas or member pointers;
// SLOT() strings cannot find its methods. The widget pointers below are raw and start as null, so
// they free nothing when the form goes.
class TThematicQueryPropertiesForm : public QDialog {
public:
    explicit TThematicQueryPropertiesForm(QWidget* Parent = nullptr);
    // Must be defined where ISQLBuilder, ISQLPreview and ITablePreview are complete types. They
    // are only forward declared here, and a destructor defaulted in this header would make the
    // unique_ptr members delete incomplete types.
    ~TThematicQueryPropertiesForm() override;
    void SetQuery(TGeoQuery* Query);
    TThematicQueryModel Model;

    QTabWidget* PageControl1 = nullptr;
    // Sized by the model's own page count, so the array follows that constant; the braces start
    // the slots as null.
    std::array<QWidget*, TThematicQueryModel::tpPageCount> Pages{};
    QLineEdit *NameEdit = nullptr, *FixedSizeEdit = nullptr, *MinSizeEdit = nullptr, *MaxSizeEdit = nullptr,
              *WidthEdit = nullptr, *HeightEdit = nullptr, *Style2Edit = nullptr, *RangeStyleEdit = nullptr;
    QRadioButton *SelectRadio = nullptr, *GroupRadio = nullptr, *RangeRadio = nullptr, *PieRadio = nullptr,
                 *BarRadio = nullptr, *TableSourceRadio = nullptr, *SQLSourceRadio = nullptr, *MultiRowRadio = nullptr,
                 *SingleRowRadio = nullptr, *FixedSizeRadio = nullptr, *ValueSizeRadio = nullptr;
    QCheckBox *SelectUnmatchedCheck = nullptr, *SecondLevelStylesCheck = nullptr, *ShowRangeDescendingCheck = nullptr;
    QComboBox *TableCombo = nullptr, *Field1Combo = nullptr, *Field2Combo = nullptr, *RangeFieldCombo = nullptr,
              *RoundByCombo = nullptr, *RangeCountCombo = nullptr, *SliceNameFieldCombo = nullptr,
              *SliceValueFieldCombo = nullptr, *PieSizeFieldCombo = nullptr;
    QPlainTextEdit *NotesMemo = nullptr, *FilterEdit = nullptr;
    QListWidget* SliceFieldList = nullptr;
    QTableWidget *RangeGrid = nullptr, *LayersGrid = nullptr;
    QLabel *SliceNameLabel = nullptr, *SliceValueLabel = nullptr, *SlicesLabel = nullptr, *StylePaintBox = nullptr;
    std::array<QLabel*, 5> UnitLabels{};
    QPushButton *BuildFilterBtn = nullptr, *RunBtn = nullptr, *CancelBtn = nullptr, *ScheduleBtn = nullptr,
                *RandomBtn = nullptr;
    QToolButton* MethodBtn = nullptr;
    // These helpers are owned by the form. As members they are destroyed before the QDialog base
    // deletes the child widgets, in reverse order of declaration: Preview2Form first, SQLForm
    // last.
    std::unique_ptr<ISQLBuilder> SQLForm;
    std::unique_ptr<ISQLPreview> PreviewForm, ResultsForm;
    std::unique_ptr<ITablePreview> Preview2Form;

    // Moves to Page as the user would; false when the change was refused.
    bool ShowPage(TThematicQueryModel::TPage Page);
    void FillRangeGrid();
    void FillLayersGrid();
    void OKButtonClick();
    // The query's regeneration schedule; "Regenerate now" there runs the query as "Run" does.
    void ScheduleBtnClick();
    // Qt also calls this for Esc and for the window's close box, so the override covers those ways
    // out as well as a cancel button connected to it.
    void reject() override;

private:
    void ReadControls();
    void ShowControls();
    void UpdatePages();
    void PageChanged(int Index);
    void BuildFilterBtnClick();
    void StyleBtnClick();
    void RangeCellEdited(int Row, int Column);
    void ShowError(const std::string& Message);
    QWidget* Dock(QWidget* Page, QWidget* Docked, const char* Missing);
    bool FFilling = false;
    int FCurrent = 0;
};

class TRegenerateQueryForm : public QDialog {
public:
    explicit TRegenerateQueryForm(QWidget* Parent = nullptr);
    void SetQuery(TGeoQuery* Query);
    TRegenerateQueryModel Model;
    // 1 OK, 2 "Regenerate now".
    int Choice = 0;

    QCheckBox* AutoRegenCheck = nullptr;
    QRadioButton *StartupRadio = nullptr, *IntervalRadio = nullptr, *DailyRadio = nullptr;
    QLineEdit* IntervalEdit = nullptr;
    QComboBox* IntervalCombo = nullptr;
    QTimeEdit* DateTimePicker1 = nullptr;
    // Seven slots, valid indexes 0 to 6. The declaration does not fix which weekday slot 0 stands
    // for, so look that up where the array is filled before relying on it.
    std::array<QCheckBox*, 7> DayChecks{};
    QPushButton *OKBtn = nullptr, *RegenerateBtn = nullptr, *CancelBtn = nullptr;
    void Save(int Button);

private:
    void ShowControls();
    void UpdateEnabling();
};

// Installs the query dialogs: the thematic dialog, the older projects' dialogs, the schedule.
void InstallQueryDialogs();

}  // namespace tarvik
