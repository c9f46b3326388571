/*
 * Keeps a list widget in step with the profiles held by a database connection. FillList rebuilds
 * the rows, while the click handlers touch a single row and do so after the database call has
 * returned, so a call that throws leaves the list as it was. Each row carries its profile id as
 * user data, and an id of 0 stands for no selection, in which case duplicating, renaming and
 * deleting do nothing. The buttons enter the handlers through RunReportingErrors, and each handler
 * builds its own short-lived TProfileManager.
 */
#include "info/forms/ManageProfilesForm.h"

#include "info/DataEntryProfiles.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

TManageProfilesForm::TManageProfilesForm(TTarvikSQLite& Connection, TProject* Project, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), FConnection(Connection),
      FProject(Project) {
    setObjectName("ManageProfilesForm");
    setWindowTitle("Manage profiles");
    auto* row = new QHBoxLayout(this);
    FProfilesList = new QListWidget(this);
    FProfilesList->setObjectName("ProfilesList");
    row->addWidget(FProfilesList, 1);
    auto* buttons = new QVBoxLayout;
    // The handler is a member pointer captured by value, because the connection outlives this
    // lambda's arguments. DeleteClick throws its refusal as an exception, so a handler must be
    // entered through RunReportingErrors here and not connected directly.
    auto add = [&](const char* caption, const char* name, void (TManageProfilesForm::*handler)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        QObject::connect(b, &QPushButton::clicked, this, [this, handler] { RunReportingErrors([&] { (this->*handler)(); }); });
        buttons->addWidget(b);
    };
    add("New...", "NewBtn", &TManageProfilesForm::NewClick);
    add("Duplicate", "DuplicateBtn", &TManageProfilesForm::DuplicateClick);
    add("Rename", "RenameBtn", &TManageProfilesForm::RenameClick);
    add("Delete", "DeleteBtn", &TManageProfilesForm::DeleteClick);
    buttons->addStretch(1);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("CloseBtn");
    QObject::connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    row->addLayout(buttons);
    FillList();
}

void TManageProfilesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The profiles may have changed while the dialog was hidden, so the rows are rebuilt at each
    // showing.
    FillList();
}

void TManageProfilesForm::FillList() {
    // Clearing the list drops the current row, so the id is read first and the row carrying it is
    // looked up again afterwards.
    const int32_t selected = SelectedProfile();
    FProfilesList->clear();
    // The object slot of an entry holds the id itself as an integer, not a pointer to be followed.
    for (int i = 0; i < FConnection.Profiles.Count(); ++i)
        AddEntry(FConnection.Profiles[i], static_cast<int32_t>(reinterpret_cast<intptr_t>(FConnection.Profiles.Objects(i))));
    for (int i = 0; i < FProfilesList->count(); ++i)
        if (FProfilesList->item(i)->data(Qt::UserRole).toInt() == selected) FProfilesList->setCurrentRow(i);
}

void TManageProfilesForm::AddEntry(const std::string& Name, int32_t Id) {
    auto* item = new QListWidgetItem(QStr(Name), FProfilesList);
    item->setData(Qt::UserRole, Id);
}

int32_t TManageProfilesForm::SelectedProfile() const {
    const QListWidgetItem* item = FProfilesList ? FProfilesList->currentItem() : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TManageProfilesForm::NewClick() {
    std::string name;
    if (!UIServices().InputQuery("New profile", "Profile name:", name)) return;
    TProfileManager profiles(FConnection, FProject);
    FNewProfile = profiles.NewProfile(name);
    AddEntry(name, FNewProfile);
    FProfilesList->setCurrentRow(FProfilesList->count() - 1);
}

void TManageProfilesForm::DuplicateClick() {
    const int32_t id = SelectedProfile();
    if (!id) return;
    TProfileManager profiles(FConnection, FProject);
    // The copy's name is chosen by the manager, so the row asks the connection for it.
    FNewProfile = profiles.DuplicateProfile(id);
    AddEntry(FConnection.GetProfileName(FNewProfile), FNewProfile);
    FProfilesList->setCurrentRow(FProfilesList->count() - 1);
}

void TManageProfilesForm::RenameClick() {
    const int32_t id = SelectedProfile();
    if (!id) return;
    std::string name = FConnection.GetProfileName(id);
    if (!UIServices().InputQuery("Rename profile", "Profile name:", name)) return;
    TProfileManager profiles(FConnection, FProject);
    profiles.RenameProfile(id, name);
    // There is a current row here: the id above came from it and was not 0.
    FProfilesList->currentItem()->setText(QStr(name));
}

void TManageProfilesForm::DeleteClick() {
    const int32_t id = SelectedProfile();
    if (!id) return;
    TProfileManager profiles(FConnection, FProject);
    // The reason comes before the question: "General" and the profile in use stay.
    if (const std::string refusal = profiles.DeleteRefusal(id); !refusal.empty()) throw Exception(refusal);
    if (MessageDlg(profiles.DeleteQuestion(id), mtConfirmation, mbYesNo) != mrYes) return;
    profiles.DeleteProfile(id);
    // takeItem hands the row over to the caller, so it has to be deleted here. It goes last, after
    // the profile itself.
    delete FProfilesList->takeItem(FProfilesList->currentRow());
}

}  // namespace tarvik
