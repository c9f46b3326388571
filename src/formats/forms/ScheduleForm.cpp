/*
 * Edits when an event runs, through a model that sits between the controls and the event. SetEvent
 * or SetModel loads the model and ShowModel draws it; the handlers then write the user's changes
 * into the model as they happen. Accept picks up the two text fields and stores the model into the
 * event, if there is one. The event is kept as a pointer, so it must live until the dialog is
 * closed.
 */
#include "formats/forms/ScheduleForm.h"

#include "platform/gui/QtServices.h"
#include "platform/rtl/Classes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace tarvik {

TImportCoordsScheduleForm::TImportCoordsScheduleForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Scheduled event");
    auto* layout = new QVBoxLayout(this);
    // Most widgets here are made without a parent; the layouts hand them to the dialog, which then
    // deletes them.
    ScheduleCheck = new QCheckBox("Schedule action for:");
    layout->addWidget(ScheduleCheck);
    auto* grid = new QGridLayout;
    // The four radios end up with the dialog as their common parent, so they exclude each other
    // without a button group.
    OpenRadio = new QRadioButton("open");
    CloseRadio = new QRadioButton("close");
    EveryRadio = new QRadioButton("every");
    AtRadio = new QRadioButton("at");
    grid->addWidget(OpenRadio, 0, 0);
    grid->addWidget(CloseRadio, 1, 0);
    grid->addWidget(EveryRadio, 2, 0);
    auto* every = new QHBoxLayout;
    NumberEdit = new QLineEdit("24");
    NumberEdit->setMaximumWidth(60);
    UnitCombo = new QComboBox;
    // The order of the names must match TScheduleUnit, because the combo index is cast to that
    // type and back.
    for (const std::string& unit : TScheduleDialogModel::UnitNames()) UnitCombo->addItem(QStr(unit));
    every->addWidget(NumberEdit);
    every->addWidget(UnitCombo);
    every->addStretch();
    grid->addLayout(every, 2, 1);
    grid->addWidget(AtRadio, 3, 0);
    auto* at = new QHBoxLayout;
    TimeEdit = new QTimeEdit;
    TimeEdit->setDisplayFormat("hh:mm AP");
    at->addWidget(TimeEdit);
    at->addWidget(new QLabel("on"));
    at->addStretch();
    grid->addLayout(at, 3, 1);
    auto* days = new QHBoxLayout;
    // The position is the day number in the model: Monday is 0 and Sunday 6.
    const char* names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int d = 0; d < 7; ++d) {
        DayChecks[static_cast<size_t>(d)] = new QCheckBox(names[d]);
        days->addWidget(DayChecks[static_cast<size_t>(d)]);
    }
    grid->addLayout(days, 4, 1);
    layout->addLayout(grid);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Event name:"));
    EventNameCombo = new QComboBox;
    EventNameCombo->setEditable(true);
    EventNameCombo->setMinimumWidth(160);
    nameRow->addWidget(EventNameCombo);
    nameRow->addWidget(new QLabel("(optional; for running a group of events by name)"));
    layout->addLayout(nameRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    // toggled also fires when ShowModel sets the box, which just writes the same value back.
    connect(ScheduleCheck, &QCheckBox::toggled, this, [this](bool On) {
        FModel.Scheduled = On;
        UpdateEnabled();
    });
    // clicked is sent for the user's clicks and not for setChecked, so showing a model does not
    // run these four handlers.
    connect(OpenRadio, &QRadioButton::clicked, this, [this] { FModel.Kind = TScheduleKind::skOpen; });
    connect(CloseRadio, &QRadioButton::clicked, this, [this] { FModel.Kind = TScheduleKind::skClose; });
    connect(EveryRadio, &QRadioButton::clicked, this, [this] { FModel.Kind = TScheduleKind::skEvery; });
    connect(AtRadio, &QRadioButton::clicked, this, [this] { FModel.Kind = TScheduleKind::skAt; });
    // textEdited reports typing alone, so setText in ShowModel does not move the mark to "every".
    connect(NumberEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
        FModel.SetNumber(StdStr(Text));
        EveryRadio->setChecked(true);
    });
    connect(UnitCombo, &QComboBox::activated, this, [this](int Index) {
        FModel.SetUnit(static_cast<TScheduleUnit>(Index));
        EveryRadio->setChecked(true);
    });
    connect(TimeEdit, &QTimeEdit::timeChanged, this, [this](QTime Time) {
        // timeChanged also fires for setTime. Without this test, showing an event of another kind
        // could move the mark to "at".
        if (FShowing) return;
        // The model counts seconds from midnight: 06:30 is 23400000 ms and becomes 23400.
        FModel.SetTime(Time.msecsSinceStartOfDay() / 1000);
        AtRadio->setChecked(true);
    });
    for (int d = 0; d < 7; ++d)
        connect(DayChecks[static_cast<size_t>(d)], &QCheckBox::clicked, this, [this, d] {
            FModel.ToggleDay(d);
            AtRadio->setChecked(true);
        });
    PlaceFormAtCursor(this);
}

void TImportCoordsScheduleForm::SetEvent(TScheduledEvent* Event) {
    FEvent = Event;
    // With no event the controls are left as they are, and Accept will have nothing to store into.
    if (!Event) return;
    FModel.Load(*Event, QTime::currentTime().msecsSinceStartOfDay() / 1000);
    ShowModel();
}

void TImportCoordsScheduleForm::SetModel(const TScheduleDialogModel& Model) {
    // Drops an earlier event, so that OK cannot write this model into it.
    FEvent = nullptr;
    FModel = Model;
    ShowModel();
}

void TImportCoordsScheduleForm::ShowModel() {
    // Held until the end so that the time handler ignores the changes made here.
    FShowing = true;
    ScheduleCheck->setChecked(FModel.Scheduled);
    switch (FModel.Kind) {
        case TScheduleKind::skOpen: OpenRadio->setChecked(true); break;
        case TScheduleKind::skClose: CloseRadio->setChecked(true); break;
        case TScheduleKind::skEvery: EveryRadio->setChecked(true); break;
        case TScheduleKind::skAt: AtRadio->setChecked(true); break;
    }
    NumberEdit->setText(QStr(FModel.Number));
    UnitCombo->setCurrentIndex(static_cast<int>(FModel.Unit));
    // Counts back from midnight: 23400 seconds shows as 06:30 AM.
    TimeEdit->setTime(QTime(0, 0).addSecs(FModel.TimeOfDay));
    // Bit d of Days is day d: a value of 5 has bits 0 and 2 set and checks Monday and Wednesday.
    for (int d = 0; d < 7; ++d) DayChecks[static_cast<size_t>(d)]->setChecked((FModel.Days >> d) & 1);
    EventNameCombo->setEditText(QStr(FModel.EventName));
    UpdateEnabled();
    FShowing = false;
}

// Reads the event names anew for each showing. The current text is saved first, because clear()
// empties the edit and the first added name would then fill it.
void TImportCoordsScheduleForm::showEvent(QShowEvent* Event) {
    const QString text = EventNameCombo->currentText();
    EventNameCombo->clear();
    TStringList names;
    GetEventNames(names);
    for (int i = 0; i < names.Count(); ++i) EventNameCombo->addItem(QStr(names[i]));
    EventNameCombo->setEditText(text);
    UpdateEnabled();
    QDialog::showEvent(Event);
}

// The schedule check box and the event name are not in these lists, so they stay usable while the
// rest is off.
void TImportCoordsScheduleForm::UpdateEnabled() {
    const bool on = FModel.ControlsEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{OpenRadio, CloseRadio, EveryRadio, AtRadio, NumberEdit, UnitCombo,
                                                      TimeEdit})
        w->setEnabled(on);
    for (QCheckBox* day : DayChecks) day->setEnabled(on);
}

void TImportCoordsScheduleForm::Accept() {
    // The event name has no handler of its own and reaches the model here. Both texts must be
    // taken before Store copies the model into the event.
    FModel.Number = StdStr(NumberEdit->text());
    FModel.EventName = StdStr(EventNameCombo->currentText());
    if (FEvent) FModel.Store(*FEvent);
    accept();
}

bool EditScheduledEvent(TScheduledEvent& Event, QWidget* Parent) {
    TImportCoordsScheduleForm form(Parent);
    form.SetEvent(&Event);
    return form.exec() == QDialog::Accepted;
}

}  // namespace tarvik
