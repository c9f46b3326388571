// The modal "Manage profiles" dialog: creates, duplicates, renames and deletes the data-entry
// profiles of a project database through TProfileManager, which refuses to delete "General"
// and the profile in use and checks the right to change them.
#pragma once

#include <QDialog>

#include <cstdint>

class QListWidget;
class QPushButton;

namespace tarvik {

class TProject;
class TTarvikSQLite;

class TManageProfilesForm : public QDialog {
public:
    TManageProfilesForm(TTarvikSQLite& Connection, TProject* Project, QWidget* Parent = nullptr);

    TTarvikSQLite& Connection() const { return FConnection; }
    // The id of the profile made last; 0 for none.
    int32_t NewProfile() const { return FNewProfile; }
    QListWidget* ProfilesList() const { return FProfilesList; }

    void NewClick();
    void DuplicateClick();
    void RenameClick();
    void DeleteClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FillList();
    // The selected profile's id; 0 for none.
    int32_t SelectedProfile() const;
    void AddEntry(const std::string& Name, int32_t Id);

    TTarvikSQLite& FConnection;
    TProject* FProject;
    int32_t FNewProfile = 0;
    QListWidget* FProfilesList = nullptr;
};

}  // namespace tarvik
