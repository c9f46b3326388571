/*
 * Lets the user choose how one feature class goes to KML. The installed hook builds a fresh
 * dialog, SetFeatureClass fills it from the class and the remembered answers, and exec waits for
 * the user. OK saves the controls into the shared answers before it accepts, and the hook then
 * copies the controls into the caller's options. The two table combos drive the field lists next
 * to them, and the placemark radios decide which of these controls can be used.
 */
#include "formats/forms/KMLExportForm.h"

#include "features/GeoFeature.h"
#include "platform/rtl/InstalledHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TKMLExportForm::TKMLExportForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Export to Google Earth");
    auto* root = new QVBoxLayout(this);
    OptionsGroup = new QGroupBox("Export options for", this);
    auto* options = new QVBoxLayout(OptionsGroup);
    SinglePlacemarkRadio = new QRadioButton("Export feature class as single placemark", OptionsGroup);
    IdentifiableRadio = new QRadioButton("Export features as identifiable placemarks", OptionsGroup);
    options->addWidget(SinglePlacemarkRadio);
    options->addWidget(IdentifiableRadio);

    LabelGroup = new QGroupBox("Display label", OptionsGroup);
    auto* label = new QVBoxLayout(LabelGroup);
    NoneRadio = new QRadioButton("None", LabelGroup);
    LabelRadio = new QRadioButton("Label", LabelGroup);
    AttributeRadio = new QRadioButton("Attribute:", LabelGroup);
    TableCombo = new QComboBox(LabelGroup);
    FieldCombo = new QComboBox(LabelGroup);
    label->addWidget(NoneRadio);
    label->addWidget(LabelRadio);
    auto* attributeRow = new QHBoxLayout;
    attributeRow->addWidget(AttributeRadio);
    attributeRow->addWidget(TableCombo);
    attributeRow->addWidget(FieldCombo);
    label->addLayout(attributeRow);
    options->addWidget(LabelGroup);

    BalloonGroup = new QGroupBox("Attributes balloon", OptionsGroup);
    auto* balloon = new QVBoxLayout(BalloonGroup);
    AttributesTableCombo = new QComboBox(BalloonGroup);
    FieldCheckList = new QListWidget(BalloonGroup);
    balloon->addWidget(AttributesTableCombo);
    balloon->addWidget(FieldCheckList);
    options->addWidget(BalloonGroup);
    root->addWidget(OptionsGroup);

    OpenCheck = new QCheckBox("Open in Google Earth", this);
    HoverCheck = new QCheckBox("Hover-over highlighting", this);
    root->addWidget(OpenCheck);
    root->addWidget(HoverCheck);
    auto* buttons = new QDialogButtonBox(this);
    OKButton = buttons->addButton(QDialogButtonBox::Ok);
    CancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    root->addWidget(buttons);
    // Radio buttons with one parent exclude each other, so the three under LabelGroup and the two
    // under OptionsGroup keep separate marks. They are set before the connections, so no handler
    // runs yet.
    NoneRadio->setChecked(true);
    IdentifiableRadio->setChecked(true);

    connect(OKButton, &QPushButton::clicked, this, [this] {
        StoreAnswers();
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(TableCombo, &QComboBox::currentIndexChanged, this, [this] { TableChanged(); });
    // activated comes from the user's pick alone; filling the list from code leaves the label
    // radios as they are.
    connect(FieldCombo, &QComboBox::activated, this, [this] { AttributeRadio->setChecked(true); });
    connect(AttributesTableCombo, &QComboBox::currentIndexChanged, this, [this] { AttributesTableChanged(); });
    // A switch toggles both radios, so the handler runs twice; it works from the current state, so
    // both runs end the same.
    connect(SinglePlacemarkRadio, &QRadioButton::toggled, this, [this] { PlacemarkChoiceChanged(); });
    connect(IdentifiableRadio, &QRadioButton::toggled, this, [this] { PlacemarkChoiceChanged(); });
}

void TKMLExportForm::SetFeatureClass(TGeoFeature* Value) {
    FFeature = Value;
    const TKMLExportAnswers& a = KMLExportAnswers();
    OptionsGroup->setTitle(Q("Export options for " + (Value ? Value->GetName() : std::string())));
    SinglePlacemarkRadio->setChecked(a.SinglePlacemark);
    IdentifiableRadio->setChecked(!a.SinglePlacemark);
    // Choice 0 needs no line here, as the constructor has already checked NoneRadio.
    if (a.LabelChoice == 1) LabelRadio->setChecked(true);
    if (a.LabelChoice == 2) AttributeRadio->setChecked(true);
    FChoices = Value ? KMLTableChoices(*Value) : TKMLTableChoices();
    for (QComboBox* combo : {TableCombo, AttributesTableCombo}) {
        // The first item added to an empty combo becomes current, which would run the change
        // handler on a half-filled list. With signals blocked and the index put back to -1, both
        // combos start with no choice.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const std::string& n : FChoices.Names) combo->addItem(Q(n));
        combo->setCurrentIndex(-1);
    }
    auto select = [this](QComboBox* combo, const std::string& remembered) {
        // A table remembered from another class may be absent here; findText then gives -1 and the
        // default index is taken.
        int i = remembered.empty() ? -1 : combo->findText(Q(remembered));
        if (i < 0) i = FChoices.DefaultIndex;
        combo->setCurrentIndex(i);
    };
    select(TableCombo, a.LabelTable);
    select(AttributesTableCombo, a.AttributesTable);
    // Called outright because an index that stays at -1 sends no signal, and fields listed earlier
    // would remain.
    TableChanged();
    AttributesTableChanged();
    // Must follow TableChanged, which refills this combo. A remembered field that is not in the
    // list changes nothing.
    if (!a.LabelField.empty()) FieldCombo->setCurrentText(Q(a.LabelField));
    // The radios set above may have run this against the previous FChoices; this run sees the new
    // table names.
    PlacemarkChoiceChanged();
    OpenCheck->setChecked(a.OpenAfterExport);
    HoverCheck->setChecked(a.HoverHighlight);
}

void TKMLExportForm::TableChanged() {
    const int i = TableCombo->currentIndex();
    // A row flagged in Group cannot stay chosen. Setting -1 calls this method again through the
    // signal, and that inner call clears the fields, so this one just returns.
    if (i >= 0 && i < int(FChoices.Group.size()) && FChoices.Group[size_t(i)]) {
        TableCombo->setCurrentIndex(-1);
        return;
    }
    FieldCombo->clear();
    if (!FFeature || i < 0) return;
    for (const std::string& f : KMLTableFields(*FFeature, TableCombo->currentText().toStdString())) FieldCombo->addItem(Q(f));
}

void TKMLExportForm::AttributesTableChanged() {
    const int i = AttributesTableCombo->currentIndex();
    if (i >= 0 && i < int(FChoices.Group.size()) && FChoices.Group[size_t(i)]) {
        AttributesTableCombo->setCurrentIndex(-1);
        return;
    }
    FieldCheckList->clear();
    if (!FFeature || i < 0) return;
    for (const std::string& f : KMLTableFields(*FFeature, AttributesTableCombo->currentText().toStdString())) {
        // Giving the list to the constructor adds the item and makes the list its owner. A box is
        // drawn only once a check state is set.
        auto* item = new QListWidgetItem(Q(f), FieldCheckList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TKMLExportForm::PlacemarkChoiceChanged() {
    const bool identifiable = IdentifiableRadio->isChecked();
    // Enabling reaches widgets at any depth and undoes what an earlier call disabled, so the
    // exception below has to come second.
    for (QGroupBox* group : {LabelGroup, BalloonGroup})
        for (QWidget* w : group->findChildren<QWidget*>()) w->setEnabled(identifiable);
    // With no table to choose from, None and Label are the label choices left.
    if (identifiable && FChoices.Names.empty()) {
        for (QWidget* w : std::initializer_list<QWidget*>{TableCombo, FieldCombo, AttributeRadio, AttributesTableCombo,
                                                          FieldCheckList})
            w->setEnabled(false);
    }
}

void TKMLExportForm::ReadOptions(TKMLExportOptions& Options) const {
    Options.Identifiable = !SinglePlacemarkRadio->isChecked();
    // For a single placemark the label and balloon options stay as the caller passed them.
    if (Options.Identifiable) {
        // The same codes as LabelChoice in the answers: 2 attribute, 1 label, 0 none.
        Options.LabelSource = AttributeRadio->isChecked() ? 2 : LabelRadio->isChecked() ? 1 : 0;
        Options.LabelTable = TableCombo->currentText().toStdString();
        Options.LabelField = FieldCombo->currentText().toStdString();
        Options.AttributesTable = AttributesTableCombo->currentText().toStdString();
        // Builds a quoted list in row order: with NAME and CODE checked it becomes "NAME","CODE",
        // and with nothing checked it stays empty.
        std::string fields;
        for (int i = 0; i < FieldCheckList->count(); ++i) {
            if (FieldCheckList->item(i)->checkState() != Qt::Checked) continue;
            if (!fields.empty()) fields += ",";
            fields += "\"" + FieldCheckList->item(i)->text().toStdString() + "\"";
        }
        Options.AttributeFields = fields;
    }
    Options.HoverHighlight = HoverCheck->isChecked();
}

// Changes the shared answers and not the form, hence const. The checked balloon fields are not
// among the answers.
void TKMLExportForm::StoreAnswers() const {
    TKMLExportAnswers& a = KMLExportAnswers();
    a.OpenAfterExport = OpenCheck->isChecked();
    a.SinglePlacemark = SinglePlacemarkRadio->isChecked();
    a.LabelChoice = LabelRadio->isChecked() ? 1 : AttributeRadio->isChecked() ? 2 : 0;
    a.LabelTable = TableCombo->currentText().toStdString();
    a.LabelField = FieldCombo->currentText().toStdString();
    a.AttributesTable = AttributesTableCombo->currentText().toStdString();
    a.HoverHighlight = HoverCheck->isChecked();
}

void InstallKMLExportDialog() {
    NoteInstalled(__func__);
    SetKMLExportDialog([](TGeoFeature& Feature, TKMLExportOptions& Options) {
        TKMLExportForm form;
        form.SetFeatureClass(&Feature);
        // Cancel returns before ReadOptions, so the caller's options are untouched.
        if (form.exec() != QDialog::Accepted) return false;
        form.ReadOptions(Options);
        return true;
    });
}

}  // namespace tarvik
