/*
 * Shows the questions of the older imports and passes the answers to logic objects that the caller
 * owns. The forms hold those objects by reference, so the objects must outlive them. The feature
 * file form sends each combo choice to its logic at once and redraws from it, while the table form
 * gathers its controls with Take just before it asks the logic to act. The install function
 * registers hooks that build a form on the stack, run it modally and report whether it was
 * accepted.
 */
#include "formats/forms/OldFormatForms.h"

#include "formats/FeaImport.h"
#include "formats/FeaOptions.h"
#include "formats/ImportTableDialog.h"
#include "platform/rtl/InstalledHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Keeps the order, so an index in a combo is also the index in the vector; the handlers pass such
// indexes straight to the logic.
QStringList OldFormatItems(const std::vector<std::string>& Items) {
    QStringList list;
    for (const std::string& s : Items) list << QString::fromStdString(s);
    return list;
}

}  // namespace

// ---- Import feature file ----

TFEAOptionsForm::TFEAOptionsForm(TFEAOptionsLogic& Logic, QWidget* Parent) : QDialog(Parent), FLogic(Logic) {
    setWindowTitle("Import feature file");
    HemisphereCombo = new QComboBox(this);
    HemisphereCombo->addItems(OldFormatItems(TFEAOptionsLogic::HemisphereItems()));
    XCombo = new QComboBox(this);
    YCombo = new QComboBox(this);
    ImportKeysCheck = new QCheckBox("Import keys", this);
    Button1 = new QPushButton("OK", this);
    Button2 = new QPushButton("Cancel", this);
    Button1->setDefault(true);
    auto* form = new QFormLayout;
    form->addRow("Hemisphere:", HemisphereCombo);
    form->addRow("X orientation:", XCombo);
    form->addRow("Y orientation:", YCombo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ImportKeysCheck);
    layout->addLayout(buttons);
    // Fills the combos before the handlers are connected, so the first filling cannot write
    // anything back.
    Refresh();
    connect(HemisphereCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (FFilling) return;
        // The first item stands for Northern and any other index for Southern, the same mapping
        // Refresh uses in reverse. Refresh follows because the axis lists and selections are read
        // again from the logic.
        FLogic.SetHemisphere(i == 0 ? TFEAHemisphere::Northern : TFEAHemisphere::Southern);
        Refresh();
    });
    connect(XCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An emptied combo reports index -1, which is no choice and must not reach the logic.
        if (FFilling || i < 0) return;
        FLogic.SetXIndex(i);
        // The Y list is asked from the logic again after a new X choice, so the window shows what
        // the logic now offers.
        Refresh();
    });
    connect(YCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Nothing else in the window is read again after a Y choice, so there is no Refresh here.
        if (!FFilling && i >= 0) FLogic.SetYIndex(i);
    });
    connect(Button1, &QPushButton::clicked, this, [this] {
        FLogic.ImportKeys = ImportKeysCheck->isChecked();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFEAOptionsForm::Refresh() {
    // Clearing and filling a combo sends currentIndexChanged. Without the flag the handlers would
    // store those passing indexes, such as 0 for the first added item, and call Refresh from
    // inside itself.
    FFilling = true;
    HemisphereCombo->setCurrentIndex(FLogic.Hemisphere() == TFEAHemisphere::Northern ? 0 : 1);
    XCombo->clear();
    XCombo->addItems(OldFormatItems(FLogic.XItems()));
    // Set after the items, because an index can only be chosen once its row exists.
    XCombo->setCurrentIndex(FLogic.XIndex());
    YCombo->clear();
    YCombo->addItems(OldFormatItems(FLogic.YItems()));
    YCombo->setCurrentIndex(FLogic.YIndex());
    XCombo->setEnabled(FLogic.AxesEnabled());
    YCombo->setEnabled(FLogic.AxesEnabled());
    ImportKeysCheck->setChecked(FLogic.ImportKeys);
    FFilling = false;
}

// ---- MID table / NTF attributes ----

TTableChoiceForm::TTableChoiceForm(TImportTableLogic& Logic, const QString& Caption, QWidget* Parent)
    : QDialog(Parent), FLogic(Logic) {
    const bool mid = Logic.Kind() == TImportTableLogic::TKind::MID;
    // The MID window is titled with the caller's caption, the other kind with the caption of its
    // logic.
    setWindowTitle(mid ? Caption : QString::fromStdString(Logic.Caption()));
    ImportCheck = new QCheckBox(QString::fromStdString(Logic.CheckCaption(Caption.toStdString())), this);
    ImportCheck->setChecked(Logic.ImportChecked);
    DatabaseCombo = new QComboBox(this);
    DatabaseCombo->setEditable(true);
    DatabaseCombo->addItems(OldFormatItems(Logic.DatabaseItems()));
    // The combo is editable, so the text may be a database that is not in the list. It is set
    // after addItems, which would otherwise leave the first item in the edit.
    DatabaseCombo->setCurrentText(QString::fromStdString(Logic.DatabaseText));
    BrowseBtn = new QPushButton("Connect...", this);
    TableEdit = new QLineEdit(QString::fromStdString(Logic.TableName), this);
    Button1 = new QPushButton("OK", this);
    Button2 = new QPushButton("Cancel", this);
    Button1->setDefault(true);
    auto* db = new QHBoxLayout;
    db->addWidget(DatabaseCombo, 1);
    db->addWidget(BrowseBtn);
    auto* form = new QFormLayout;
    form->addRow("Database:", db);
    form->addRow("Dataset:", TableEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ImportCheck);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(BrowseBtn, &QPushButton::clicked, this, [this] { BrowseBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] {
        // The logic hears of the cancel before the dialog closes.
        FLogic.Button2Click();
        reject();
    });
}

// Copies the three controls into the logic. It runs first in each handler that calls the logic to
// act on them, so the logic works with what the user sees.
void TTableChoiceForm::Take() {
    FLogic.ImportChecked = ImportCheck->isChecked();
    FLogic.DatabaseText = DatabaseCombo->currentText().toStdString();
    FLogic.TableName = TableEdit->text().toStdString();
}

void TTableChoiceForm::DatabaseComboDropDown() {
    Take();
    // clear() also empties the edit line, so the typed text is saved and put back after the list
    // is rebuilt.
    const QString text = DatabaseCombo->currentText();
    DatabaseCombo->clear();
    DatabaseCombo->addItems(OldFormatItems(FLogic.DatabaseItems()));
    DatabaseCombo->setCurrentText(text);
}

void TTableChoiceForm::BrowseBtnClick() {
    // Has to come before clear(), or the logic would be given an empty database text.
    Take();
    DatabaseCombo->clear();
    const std::vector<std::string> items = FLogic.BrowseBtnClick();
    DatabaseCombo->addItems(OldFormatItems(items));
    // Shows the first returned item as the choice; an empty result has no row to select.
    if (!items.empty()) DatabaseCombo->setCurrentIndex(0);
}

void TTableChoiceForm::Button1Click() {
    Take();
    // When the logic returns false the window stays open with the entries as they are.
    if (FLogic.Button1Click()) accept();
}

void InstallOldFormatForms() {
    NoteInstalled(__func__);
    SetFEAOptionsWindow([](TFEAOptionsLogic& Logic) {
        TFEAOptionsForm form(Logic);
        return form.exec() == QDialog::Accepted;
    });
    SetImportTableWindow([](TImportTableLogic& Logic, const std::string& Caption) {
        // Both branches run the same window code; the kind only picks which of the two class names
        // is built.
        if (Logic.Kind() == TImportTableLogic::TKind::MID) {
            TMIDTableForm form(Logic, QString::fromStdString(Caption));
            return form.exec() == QDialog::Accepted;
        }
        TNTFTableForm form(Logic, QString::fromStdString(Caption));
        return form.exec() == QDialog::Accepted;
    });
    SetKeyFieldPicker([](const std::string& Caption, const std::vector<std::string>& Items, int& Index) {
        bool ok = false;
        // The list is not editable, so the answer is one of the items.
        const QString chosen =
            QInputDialog::getItem(nullptr, QString::fromStdString(Caption), QString::fromStdString(Caption),
                                  OldFormatItems(Items), 0, false, &ok);
        if (!ok) return false;
        // Turns the chosen text back into a position: from A, B, C the choice B gives 1. After a
        // cancel Index keeps its old value.
        Index = int(OldFormatItems(Items).indexOf(chosen));
        return true;
    });
}

}  // namespace tarvik
