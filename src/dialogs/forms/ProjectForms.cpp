/*
 * Shows a project's information and its options in two modal dialogs, and registers these and the
 * pickers as the handlers the project code calls. Each dialog copies its model into the controls
 * in SetProject and back in Accept. The model's Ok then answers an error text, and the dialog
 * closes only when that text is empty. SetProject must run before the dialog is shown, since the
 * constructors know no project.
 */
#include "dialogs/forms/ProjectForms.h"

#include "dialogs/Pickers.h"
#include "dialogs/forms/DialogButtons.h"
#include "features/GeoFeature.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarvik {

// --- information ------------------------------------------------------------------------------

TProjectInfoForm::TProjectInfoForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Project information");
    auto* Main = new QVBoxLayout(this);
    auto* Fields = new QFormLayout;
    NameEdit = new QLineEdit;
    DescriptionMemo = new QPlainTextEdit;
    AuthorMemo = new QPlainTextEdit;
    VersionMemo = new QPlainTextEdit;
    ModifyDateEdit = new QLineEdit;
    ModifiedByEdit = new QLineEdit;
    for (QPlainTextEdit* Memo : {DescriptionMemo, AuthorMemo, VersionMemo}) Memo->setMinimumHeight(60);
    Fields->addRow("Project name:", NameEdit);
    Fields->addRow("Project description:", DescriptionMemo);
    Fields->addRow("Author information:", AuthorMemo);
    Fields->addRow("Version information:", VersionMemo);
    Fields->addRow("Last modified on:", ModifyDateEdit);
    Fields->addRow("Last modified by:", ModifiedByEdit);
    Main->addLayout(Fields);
    AddOKCancelButtons(this, Main, OKButton, CancelButton);
    // OK goes through Accept rather than straight to QDialog's accept, so that the model can
    // refuse the input and keep the dialog open.
    QObject::connect(OKButton, &QPushButton::clicked, this, [this]() { Accept(); });
    resize(460, 440);
}

// Loads all fields from the model. In a read-only project the texts can still be selected and
// copied, because the edits are made read-only and not disabled.
void TProjectInfoForm::SetProject(TProject* Project) {
    Model.SetProject(Project);
    NameEdit->setText(QStr(Model.Name));
    DescriptionMemo->setPlainText(QStr(Model.Description));
    AuthorMemo->setPlainText(QStr(Model.AuthorInfo));
    VersionMemo->setPlainText(QStr(Model.VersionInfo));
    ModifyDateEdit->setText(QStr(Model.ModifyDate));
    ModifiedByEdit->setText(QStr(Model.ModifiedBy));
    for (QLineEdit* Edit : {NameEdit, ModifyDateEdit, ModifiedByEdit}) Edit->setReadOnly(Model.ReadOnly);
    for (QPlainTextEdit* Memo : {DescriptionMemo, AuthorMemo, VersionMemo}) Memo->setReadOnly(Model.ReadOnly);
}

// Copies all the fields into the model before asking it to apply them. On an error the dialog
// stays open with the typed texts intact, so the user can correct them and press OK again.
void TProjectInfoForm::Accept() {
    Model.Name = NameEdit->text().toStdString();
    Model.Description = DescriptionMemo->toPlainText().toStdString();
    Model.AuthorInfo = AuthorMemo->toPlainText().toStdString();
    Model.VersionInfo = VersionMemo->toPlainText().toStdString();
    Model.ModifyDate = ModifyDateEdit->text().toStdString();
    Model.ModifiedBy = ModifiedByEdit->text().toStdString();
    const std::string Error = Model.Ok();
    if (!Error.empty()) {
        UIServices().ShowException(Error);
        return;
    }
    accept();
}

// --- options ----------------------------------------------------------------------------------

TProjectSettingsForm::TProjectSettingsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Project options");
    auto* Main = new QVBoxLayout(this);
    auto* FormatBox = new QGroupBox("Coordinate display format:");
    auto* FormatLayout = new QVBoxLayout(FormatBox);
    const char* Captions[4] = {"X; Y", "Latitude; Longitude (Decimal degrees)", "Latitude; Longitude (Degrees:Minutes)",
                               "Latitude; Longitude (Degrees:Minutes:Seconds)"};
    for (int i = 0; i < 4; ++i) {
        FormatButtons[i] = new QRadioButton(Captions[i]);
        FormatLayout->addWidget(FormatButtons[i]);
        QObject::connect(FormatButtons[i], &QRadioButton::toggled, this, [this, i](bool On) {
            // toggled fires twice per choice, once for the button going off and once for the one
            // going on; only the latter counts. While Load sets the buttons nothing is passed on,
            // since that is not the user's choice.
            if (!On || FLoading) return;
            Model.FormatChosen(i);
            // The model may settle on another number of decimals for the new format, so the box is
            // set again from it, replacing what was typed there. DecimalsEdit is created after
            // this connection but before any click can arrive.
            DecimalsEdit->setValue(Model.Decimals);
        });
    }
    Main->addWidget(FormatBox);
    auto* Fields = new QFormLayout;
    DecimalsEdit = new QSpinBox;
    // The spin box clamps what it is given: a model value of 15 would show as 12, and Accept would
    // then read back 12.
    DecimalsEdit->setRange(0, 12);
    DecimalsEdit->setValue(3);
    Fields->addRow("Number of decimals to display:", DecimalsEdit);
    auto* AccuracyRow = new QHBoxLayout;
    AccuracyEdit = new QLineEdit;
    AccuracyRow->addWidget(AccuracyEdit);
    AccuracyRow->addWidget(new QLabel("(map units)"));
    Fields->addRow("Numerical accuracy:", AccuracyRow);
    Main->addLayout(Fields);
    // The selection style: its label and choices stay hidden, the button picks it at once.
    auto* StyleRow = new QHBoxLayout;
    SelectStyleButton = new QPushButton("...");
    SelectStyleButton->setToolTip("Selection style");
    StyleRow->addStretch();
    StyleRow->addWidget(SelectStyleButton);
    Main->addLayout(StyleRow);
    AddOKCancelButtons(this, Main, OKButton, CancelButton);
    QObject::connect(OKButton, &QPushButton::clicked, this, [this]() { Accept(); });
}

// May be called again for another project. The button's handler captures the project pointer, so
// the project must outlive the form's use.
void TProjectSettingsForm::SetProject(TProject* Project) {
    Model.SetProject(Project);
    Load();
    // Drops the handler of an earlier call; otherwise one click would open the style dialog once
    // per SetProject, the first time for the old project.
    QObject::disconnect(SelectStyleButton, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(SelectStyleButton, &QPushButton::clicked, this, [this, Project]() {
        Model.SelectStyleChosen(
            SelectStyleDlg(Project->NewStyles(), Project->SelectStyle(), nullptr, false, false));
    });
}

// Fills the controls from the model with FLoading raised, so that checking the stored format does
// not run FormatChosen and replace the stored decimals.
void TProjectSettingsForm::Load() {
    FLoading = true;
    for (int i = 0; i < 4; ++i) {
        // A format can be chosen only if the model offers it and the project may be changed.
        FormatButtons[i]->setEnabled(Model.FormatEnabled[i] && !Model.ReadOnly);
        FormatButtons[i]->setChecked(Model.Format == i);
    }
    DecimalsEdit->setValue(Model.Decimals);
    AccuracyEdit->setText(QStr(Model.AccuracyText));
    DecimalsEdit->setEnabled(!Model.ReadOnly);
    AccuracyEdit->setReadOnly(Model.ReadOnly);
    SelectStyleButton->setEnabled(!Model.ReadOnly);
    FLoading = false;
}

// Takes the format from the checked button; if none is checked, Model.Format keeps its value. As
// in the information dialog, an error text from Ok leaves the window open.
void TProjectSettingsForm::Accept() {
    Model.Decimals = DecimalsEdit->value();
    Model.AccuracyText = AccuracyEdit->text().toStdString();
    for (int i = 0; i < 4; ++i)
        if (FormatButtons[i]->isChecked()) Model.Format = i;
    const std::string Error = Model.Ok();
    if (!Error.empty()) {
        UIServices().ShowException(Error);
        return;
    }
    accept();
}

// Has to run before project code asks for one of these dialogs. The handlers capture nothing and
// build each form on the stack, so no window state is kept from one call to the next.
void InstallProjectDialogs() {
    NoteInstalled(__func__);
    TProjectDialogHandlers Handlers;
    Handlers.Info = [](TProject& Project) {
        TProjectInfoForm Form(QApplication::activeWindow());
        Form.SetProject(&Project);
        // The dialog's result is not needed: on OK the form has already applied the changes
        // through its model, and on Cancel it has not called Ok.
        Form.exec();
    };
    Handlers.Settings = [](TProject& Project) {
        TProjectSettingsForm Form(QApplication::activeWindow());
        Form.SetProject(&Project);
        Form.exec();
    };
    Handlers.SelectView = [](TProject& Project) { return SelectViewDlg(&Project, nullptr); };
    Handlers.SelectStyle = [](TProject& Project) {
        return SelectStyleDlg(Project.NewStyles(), nullptr, nullptr, false, false, nullptr, nullptr, "Select style");
    };
    SetProjectDialogHandlers(std::move(Handlers));
    // Ignores the string argument. The cast gives null when nothing was picked or when the picked
    // feature is not a TGeoFeature, so the caller must expect null.
    SetShapeFeaturePicker([](TProject* Project, const std::string&) {
        return dynamic_cast<TGeoFeature*>(
            SelectFeatureDlg(Project, nullptr, TFeatureTypes5(), false, false, false, nullptr));
    });
}

}  // namespace tarvik
