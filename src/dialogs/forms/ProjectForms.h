// The project information and project options windows over their models, and the hook that
// makes them (with the view and style choosers) the dialogs of every project.
#pragma once

#include "dialogs/ProjectDialogs.h"

#include <QDialog>

#include <array>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tarvik {

class TProjectInfoForm : public QDialog {
public:
    explicit TProjectInfoForm(QWidget* Parent = nullptr);
    // Fills the controls; without the author right every one is read-only.
    void SetProject(TProject* Project);
    TProjectInfoModel Model;

    QLineEdit *NameEdit, *ModifyDateEdit, *ModifiedByEdit;
    QPlainTextEdit *DescriptionMemo, *AuthorMemo, *VersionMemo;
    QPushButton *OKButton, *CancelButton;

    // OK: a date that does not parse is shown and the dialog stays open with nothing written.
    void Accept();
};

class TProjectSettingsForm : public QDialog {
public:
    explicit TProjectSettingsForm(QWidget* Parent = nullptr);
    void SetProject(TProject* Project);
    TProjectSettingsModel Model;

    std::array<QRadioButton*, 4> FormatButtons;
    QSpinBox* DecimalsEdit;
    QLineEdit* AccuracyEdit;
    QPushButton *SelectStyleButton, *OKButton, *CancelButton;

    void Accept();

private:
    void Load();
    bool FLoading = false;
};

// Makes these windows, the view picker and the style picker the project's own dialogs.
void InstallProjectDialogs();

}  // namespace tarvik
