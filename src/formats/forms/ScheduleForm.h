// "Scheduled event": when an import, export or script runs (at project open or close, at an
// interval, or daily at a time on chosen weekdays) and under which event name.
#pragma once

#include "formats/ScheduleDialog.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

namespace tarvik {

class TImportCoordsScheduleForm : public QDialog {
public:
    explicit TImportCoordsScheduleForm(QWidget* Parent = nullptr);
    // Loads the dialog from Event; OK stores into it, Cancel leaves it alone.
    void SetEvent(TScheduledEvent* Event);
    // Shows Model, of no event: OK leaves the choice in Model() for the caller.
    void SetModel(const TScheduleDialogModel& Model);
    TScheduleDialogModel& Model() { return FModel; }
    void UpdateEnabled();
    void Accept();

    QCheckBox* ScheduleCheck = nullptr;
    QRadioButton *OpenRadio = nullptr, *CloseRadio = nullptr, *EveryRadio = nullptr, *AtRadio = nullptr;
    QLineEdit* NumberEdit = nullptr;
    QComboBox* UnitCombo = nullptr;
    QTimeEdit* TimeEdit = nullptr;
    std::array<QCheckBox*, 7> DayChecks{};
    QComboBox* EventNameCombo = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowModel();
    TScheduleDialogModel FModel;
    TScheduledEvent* FEvent = nullptr;
    bool FShowing = false;
};

// Opens the dialog on Event; true on OK.
bool EditScheduledEvent(TScheduledEvent& Event, QWidget* Parent = nullptr);

}  // namespace tarvik
