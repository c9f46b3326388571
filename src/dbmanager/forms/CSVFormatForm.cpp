/*
 * Moves one set of CSV settings between the stored values and the dialog's controls. The
 * constructor builds the controls and loads them; OK gathers them into a fresh value, stores it
 * and closes, while any other way of closing stores nothing. The encoding chosen decides whether
 * the BOM box can be used.
 */
#include "dbmanager/forms/CSVFormatForm.h"

#include "dbmanager/CSVFormat.h"
#include "dialogs/forms/DialogButtons.h"
#include "platform/gui/QtServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

namespace tarvik {

namespace {

// An editable combo takes any text, so a delimiter outside its list is shown as it is. A fixed one
// can only select an entry: a text not found gives index -1, which clears the selection, so
// LoadSettings adds missing entries first.
void CSVFormatSelect(QComboBox* Combo, const std::string& Text) {
    const int i = Combo->findText(QStr(Text));
    if (Combo->isEditable())
        Combo->setEditText(QStr(Text));
    else
        Combo->setCurrentIndex(i);
}

}  // namespace

TCSVFormatForm::TCSVFormatForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("CSV format");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    CommaCombo = new QComboBox;
    CommaCombo->setEditable(true);
    CommaCombo->addItems({",", ";", "<Tab>"});
    CommaCombo->setToolTip("The character between the fields of a line");
    QuoteCombo = new QComboBox;
    QuoteCombo->setEditable(true);
    QuoteCombo->addItems({"\"", "'", "<None>"});
    QuoteCombo->setToolTip("The character around texts holding delimiters, quotes or line breaks");
    DecimalCombo = new QComboBox;
    DecimalCombo->setEditable(true);
    DecimalCombo->addItems({".", ","});
    EncodingCombo = new QComboBox;
    EncodingCombo->addItems({"ISO-8859-1", "UTF-8"});
    BOMCheck = new QCheckBox("Write BOM (Byte Order Mark)");
    LineEndCombo = new QComboBox;
    LineEndCombo->addItems({"CR+LF (Windows)", "LF (Unix)"});
    form->addRow("Field delimiter:", CommaCombo);
    form->addRow("Text delimiter:", QuoteCombo);
    form->addRow("Decimal separator:", DecimalCombo);
    form->addRow("Encoding:", EncodingCombo);
    form->addRow(QString(), BOMCheck);
    form->addRow("Line terminator:", LineEndCombo);
    layout->addLayout(form);
    AddOKCancelButtons(this, layout, OKButton, CancelButton);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(EncodingCombo, &QComboBox::currentIndexChanged, this, [this] { EncodingChanged(); });
    LoadSettings();
}

void TCSVFormatForm::LoadSettings() {
    const TCSVFormatValues v = TCSVFormatValues::FromSettings();
    CSVFormatSelect(CommaCombo, v.FieldDelimiter);
    CSVFormatSelect(QuoteCombo, v.TextDelimiter);
    CSVFormatSelect(DecimalCombo, v.DecimalSeparator);
    // An encoding the list does not offer (UTF-16 stored by hand) is shown as itself.
    if (EncodingCombo->findText(QStr(v.Encoding)) < 0 && !v.Encoding.empty()) EncodingCombo->addItem(QStr(v.Encoding));
    // An empty encoding was not added above, so the combo is then left without a selection.
    CSVFormatSelect(EncodingCombo, v.Encoding);
    BOMCheck->setChecked(v.WriteBOM);
    if (LineEndCombo->findText(QStr(v.LineTerminator)) < 0) LineEndCombo->addItem(QStr(v.LineTerminator));
    CSVFormatSelect(LineEndCombo, v.LineTerminator);
    // Selecting the entry that is already current emits no signal, so the BOM box is brought in
    // line here in any case.
    EncodingChanged();
}

// Disabling the box keeps its tick, so going to an encoding without a BOM and back restores the
// choice. OKClick passes the tick on even while the box is disabled.
void TCSVFormatForm::EncodingChanged() {
    BOMCheck->setEnabled(TCSVFormatValues::BOMAllowed(StdStr(EncodingCombo->currentText())));
}

void TCSVFormatForm::OKClick() {
    TCSVFormatValues v;
    v.FieldDelimiter = StdStr(CommaCombo->currentText());
    v.TextDelimiter = StdStr(QuoteCombo->currentText());
    v.DecimalSeparator = StdStr(DecimalCombo->currentText());
    v.Encoding = StdStr(EncodingCombo->currentText());
    v.WriteBOM = BOMCheck->isChecked();
    v.LineTerminator = StdStr(LineEndCombo->currentText());
    v.Store();
    accept();
}

void CSVFormatDlg() {
    TCSVFormatForm form;
    PlaceFormAtCursor(&form);
    form.exec();
}

}  // namespace tarvik
