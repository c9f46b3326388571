// The view's list refers to the project's objects; the project owns them. So unchecking only
// takes an object out of the view, while Delete frees it from the project and every view.
#include "app/ObjectPickers.h"

#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

TObjectPickerLogic::TObjectPickerLogic(TKind Kind, TMapView* View, bool Preview)
    : FKind(Kind), FView(View), FPreview(Preview) {}

std::string TObjectPickerLogic::Caption() const {
    return FKind == TKind::FloatingObjects ? "Select floating objects" : "Select callouts";
}

// Lists the project's objects, not the view's, so those the view lacks appear unchecked and can be
// added. The checks are read afresh from the view each time. Without a view or project the list
// ends up empty.
void TObjectPickerLogic::Fill() {
    FRows.clear();
    if (!FView || !FView->Project()) return;
    TProject* project = FView->Project();
    if (FKind == TKind::FloatingObjects) {
        TFloatingObjects* all = project->FloatingObjects();
        for (int i = 0; all && i < all->Count(); ++i) {
            TFloatingObject* f = all->GetItem(i);
            // Checked means both in the view's list and visible for the chosen output. An object
            // in the view with only its preview flag off is checked normally but unchecked in
            // preview.
            const bool shown = FView->FloatingObjects().IndexOf(f) >= 0 && (FPreview ? f->PreviewVisible() : f->Visible());
            FRows.push_back(TRow{f->GetName(), f, shown});
        }
    } else {
        TCallouts* all = project->Callouts();
        for (int i = 0; all && i < all->Count(); ++i) {
            TCallout* c = all->GetItem(i);
            const bool shown = FView->Callouts().IndexOf(c) >= 0 && (FPreview ? c->PreviewVisible() : c->Visible());
            FRows.push_back(TRow{c->GetName(), c, shown});
        }
    }
}

// A row outside the list, such as -1 for no selection, is ignored.
void TObjectPickerLogic::SetChecked(int Row, bool Value) {
    if (Row >= 0 && Row < static_cast<int>(FRows.size())) FRows[static_cast<size_t>(Row)].Checked = Value;
}

// Carries the checks over to the view. A checked object is added and made visible for the preview
// or the normal display, whichever was chosen. An unchecked one only leaves the view's list and
// keeps its visible flags.
void TObjectPickerLogic::Apply() {
    if (!FView) return;
    for (const TRow& row : FRows) {
        // The object's real type picks the branch, as a row holds only the common base class.
        if (auto* f = dynamic_cast<TFloatingObject*>(row.Object)) {
            if (!row.Checked) {
                FView->FloatingObjects().Remove(f);
                continue;
            }
            FView->FloatingObjects().Add(f);
            FPreview ? f->SetPreviewVisible(true) : f->SetVisible(true);
        } else if (auto* c = dynamic_cast<TCallout*>(row.Object)) {
            if (!row.Checked) {
                FView->Callouts().Remove(c);
                continue;
            }
            FView->Callouts().Add(c);
            FPreview ? c->SetPreviewVisible(true) : c->SetVisible(true);
        }
    }
}

void TObjectPickerLogic::Properties(int Row) {
    if (Row < 0 || Row >= static_cast<int>(FRows.size())) return;
    TProjectObject* object = FRows[static_cast<size_t>(Row)].Object;
    if (auto* f = dynamic_cast<TFloatingObject*>(object))
        f->GetProperties();
    else if (auto* c = dynamic_cast<TCallout*>(object))
        c->GetProperties();
    // The dialog may have changed the name or visibility, so the rows are read again.
    Fill();
}

// Returns true only when the object is gone. A bad row or any answer but Yes changes nothing.
bool TObjectPickerLogic::Delete(int Row) {
    if (Row < 0 || Row >= static_cast<int>(FRows.size())) return false;
    const TRow& row = FRows[static_cast<size_t>(Row)];
    const std::string what = FKind == TKind::FloatingObjects ? "Permanently delete floating object"
                                                             : "Permanently delete callout";
    if (MessageDlg(what + " \"" + row.Name + "\"?", mtConfirmation, mbYesNo) != mrYes) return false;
    row.Object->Free();
    // Refilling drops the row's pointer to the freed object. It also ends the life of the
    // reference taken above, so row must not be used after this.
    Fill();
    return true;
}

// Starts without a view. SetView and SetPreview have to be called before the dialog is shown,
// because showing it fills the list.
TSelectFloatObjectsForm::TSelectFloatObjectsForm(QWidget* Owner, TObjectPickerLogic::TKind Kind)
    : QDialog(Owner), FLogic(Kind, nullptr, false) {
    setWindowTitle(QStr(FLogic.Caption()));
    auto* layout = new QHBoxLayout(this);
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    layout->addWidget(ListBox, 1);
    auto* buttons = new QVBoxLayout();
    layout->addLayout(buttons);
    PropertiesBtn = new QPushButton(QStr("&Properties..."), this);
    DeleteButton = new QPushButton(QStr("Delete"), this);
    SelectBtn = new QPushButton(QStr("OK"), this);
    SelectBtn->setDefault(true);
    BitBtn2 = new QPushButton(QStr("Cancel"), this);
    for (QPushButton* b : {PropertiesBtn, DeleteButton}) buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton* b : {SelectBtn, BitBtn2}) buttons->addWidget(b);
    connect(PropertiesBtn, &QPushButton::clicked, this, [this]() {
        // Qt does not support exceptions that leave a slot, so each handler runs inside this
        // wrapper.
        RunReportingErrors([this]() {
            FLogic.Properties(ListBox->currentRow());
            FillList();
        });
    });
    connect(DeleteButton, &QPushButton::clicked, this, [this]() {
        RunReportingErrors([this]() {
            TakeChecks();
            if (FLogic.Delete(ListBox->currentRow())) FillList();
        });
    });
    connect(SelectBtn, &QPushButton::clicked, this, [this]() {
        RunReportingErrors([this]() {
            // The check marks live in the list widget until this copies them to the logic, so it
            // must come before Apply. If Apply throws, accept is skipped and the dialog stays
            // open.
            TakeChecks();
            FLogic.Apply();
            accept();
        });
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TSelectFloatObjectsForm::SetView(TMapView* Value) {
    // Builds the logic anew with the same kind and preview choice. Its rows start empty until the
    // next Fill.
    FLogic = TObjectPickerLogic(FLogic.Kind(), Value, FLogic.Preview());
}

void TSelectFloatObjectsForm::SetPreview(bool Value) {
    FLogic = TObjectPickerLogic(FLogic.Kind(), FLogic.View(), Value);
}

void TSelectFloatObjectsForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    // Filling here rather than in the constructor picks up the view set in between, and the
    // current state on each showing.
    FLogic.Fill();
    FillList();
}

// Item i must stand for row i, since the buttons and TakeChecks pass list positions to the logic.
// Sorting the widget would break that.
void TSelectFloatObjectsForm::FillList() {
    ListBox->clear();
    for (const auto& row : FLogic.Rows()) {
        // Passing the list as parent appends the item and hands over its ownership.
        auto* item = new QListWidgetItem(QStr(row.Name), ListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(row.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

void TSelectFloatObjectsForm::TakeChecks() {
    for (int i = 0; i < ListBox->count(); ++i) FLogic.SetChecked(i, ListBox->item(i)->checkState() == Qt::Checked);
}

namespace {

// Runs the dialog modally and returns true only after OK. Cancel leaves the view's list unchanged,
// because only OK calls Apply.
bool PickerDlg(TObjectPickerLogic::TKind Kind, TMapView* View, bool Preview) {
    TSelectFloatObjectsForm form(nullptr, Kind);
    form.SetView(View);
    form.SetPreview(Preview);
    return form.exec() == QDialog::Accepted;
}

}  // namespace

bool SelectFloatObjectsDlg(TMapView* View, bool Preview) {
    return PickerDlg(TObjectPickerLogic::TKind::FloatingObjects, View, Preview);
}

bool SelectCalloutsDlg(TMapView* View, bool Preview) {
    return PickerDlg(TObjectPickerLogic::TKind::Callouts, View, Preview);
}

}  // namespace tarvik
