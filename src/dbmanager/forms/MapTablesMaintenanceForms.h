// The option dialogs of the database manager's maintenance commands: "Purge database" and
// "Empty database" (their boxes are read back after "Continue"), and the review of a purge's
// findings in the merge-errors list.
#pragma once

#include "dbmanager/MapTablesCommands.h"

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace tarvik {

class TPurgeDbOptsForm : public QDialog {
public:
    explicit TPurgeDbOptsForm(QWidget* Parent = nullptr);
    TPurgeDbChoices Choices() const;
    QCheckBox *DeleteOrphanedComponentsCheck, *DeleteFeaturesCheck, *DeleteOrphanedContentCheck, *VacuumCheck,
        *IntegrityCheck;
    QPushButton *ContinueButton, *CancelButton;
};

class TEmptyDbOptsForm : public QDialog {
public:
    explicit TEmptyDbOptsForm(QWidget* Parent = nullptr);
    TEmptyDbChoices Choices() const;
    QCheckBox *DeleteFeaturesCheck, *DeleteComponentsCheck, *DeletePhotosCheck, *DeleteDocsCheck, *DeleteLogsCheck,
        *VacuumCheck;
    QPushButton *ContinueButton, *CancelButton;
};

// The dialogs of the manager's commands as they open in the program.
TMapTablesDialogs MapTablesWindowDialogs(QWidget* Parent);

}  // namespace tarvik
