/*
 * Builds the dialogs that pick a datum, show and edit a datum with its spheroid, and choose and
 * edit a datum transformation. The dialogs work on the entries themselves, not on copies: edits in
 * the details dialog reach the global lists at once, and the first one moves the work to the last
 * entry of the list, the custom one. Because filling a field emits the same signal as typing,
 * FLoading marks the fills so that they are not stored as edits. Lists of rows are tied to their
 * data by index, so their order must match. InstallDatumDialogs hooks the transformation choice
 * into the conversion code.
 */
#include "crs/forms/DatumForms.h"

#include "crs/Datums.h"
#include "crs/TransformationMethods.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/InstalledHooks.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarvik {

namespace crs_forms {


// A number of the user's format, 0 when the text is none.
double NumberOrZero(const QString& text) { return StrToFloatDef(text.toStdString(), 0); }

// Narrows to double before formatting, so digits beyond double precision are not shown and do not
// come back through NumberOrZero.
QString Number(long double v) { return QStr(FloatToStr(static_cast<double>(v))); }

// Puts the dialog's top left corner at the button's lower left corner in screen coordinates. It
// only moves the dialog, so the caller runs exec afterwards.
void ShowBelow(QDialog& dialog, QWidget* button) {
    const QPoint p = button->mapToGlobal(QPoint(0, button->height()));
    dialog.move(p);
}

}  // namespace crs_forms


// --- datum list --------------------------------------------------------------------------------

TDatumSelectForm::TDatumSelectForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select datum"));
    DatumList = new QListWidget(this);
    DetailButton = new QPushButton(QStringLiteral("Detail..."), this);
    SelectButton = new QPushButton(QStringLiteral("Select"), this);
    SelectButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DetailButton);
    buttons->addStretch();
    buttons->addWidget(SelectButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DatumList);
    layout->addLayout(buttons);
    connect(DatumList, &QListWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(DatumList, &QListWidget::itemDoubleClicked, this, [this] { SelectClick(); });
    connect(DetailButton, &QPushButton::clicked, this, [this] { DetailClick(); });
    connect(SelectButton, &QPushButton::clicked, this, [this] { SelectClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    // The list is still empty here, so this starts the dialog with Detail and Select disabled.
    SelectionChanged();
}

// The list is refilled on each show event, so a Datum set after construction but before showing is
// still preselected.
void TDatumSelectForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Fills the list in the order of GlobalDatums, so a row number is also the index of its datum;
// DetailClick relies on that, and sorting the list would break it.
void TDatumSelectForm::FormShow() {
    TDatums& datums = GlobalDatums();
    datums.LoadIfEmpty();
    // Clearing and preselecting would otherwise run SelectionChanged on a half-filled list; it is
    // called once at the end instead.
    const QSignalBlocker block(DatumList);
    DatumList->clear();
    for (int i = 0; i < datums.Count(); ++i) {
        DatumList->addItem(QStr(datums.Items(i)->Name));
        // With duplicate names the first match stays current, because later ones find a current
        // item already. A Datum that matches nothing leaves the list without a selection.
        if (datums.Items(i)->Name == Datum && !DatumList->currentItem())
            DatumList->setCurrentRow(i);
    }
    SelectionChanged();
}

void TDatumSelectForm::SelectionChanged() {
    const bool selected = !DatumList->selectedItems().isEmpty();
    DetailButton->setEnabled(selected);
    SelectButton->setEnabled(DetailButton->isEnabled());
}

void TDatumSelectForm::DetailClick() {
    const int row = DatumList->currentRow();
    // The row is -1 without a current item, and the global list is checked again because the index
    // goes into it, not into the widget.
    if (row < 0 || row >= GlobalDatums().Count()) return;
    TDatumPropertiesForm form(this);
    form.SetDatum(GlobalDatums().Items(row));
    crs_forms::ShowBelow(form, DetailButton);
    form.exec();
}

// Also reached by a double click, which does not pass through the button, hence the check of its
// state. Datum is written only on this path, so Cancel leaves the earlier name in place.
void TDatumSelectForm::SelectClick() {
    if (!SelectButton->isEnabled() || !DatumList->currentItem()) return;
    Datum = DatumList->currentItem()->text().toStdString();
    accept();
}

// --- datum and spheroid details -----------------------------------------------------------------

TDatumPropertiesForm::TDatumPropertiesForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Datum properties"));
    NameEdit = new QLineEdit(this);
    OriginMemo = new QPlainTextEdit(this);
    OriginMemo->setMaximumHeight(48);
    SpheroidList = new QComboBox(this);
    SemiMajorEdit = new QLineEdit(this);
    SemiMinorEdit = new QLineEdit(this);
    InverseFlatteningEdit = new QLineEdit(this);
    NotesMemo = new QPlainTextEdit(this);
    NotesMemo->setMaximumHeight(48);
    PrimeMeridianEdit = new QLineEdit(this);
    OffsetEdit = new QLineEdit(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), NameEdit);
    form->addRow(QStringLiteral("Fundamental point:"), OriginMemo);
    form->addRow(QStringLiteral("Spheroid:"), SpheroidList);
    form->addRow(QStringLiteral("Semi-major (meters):"), SemiMajorEdit);
    form->addRow(QStringLiteral("Semi-minor (meters):"), SemiMinorEdit);
    form->addRow(QStringLiteral("Inverse flattening:"), InverseFlatteningEdit);
    form->addRow(QStringLiteral("Notes:"), NotesMemo);
    form->addRow(QStringLiteral("Prime meridian:"), PrimeMeridianEdit);
    form->addRow(QStringLiteral("Offset from Greenwich:"), OffsetEdit);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Every edit is written at once: both buttons only close.
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    for (QLineEdit* e : {NameEdit, PrimeMeridianEdit, OffsetEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { DatumEdited(); });
    connect(OriginMemo, &QPlainTextEdit::textChanged, this, [this] { DatumEdited(); });
    // Runs for fills as well as for the user's choice. DatumEdited comes first and stores the new
    // name from the list; then FSpheroid follows the index and its numbers are shown. Index -1, as
    // after clearing the list, leaves FSpheroid as it was.
    connect(SpheroidList, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading) DatumEdited();
        const int i = SpheroidList->currentIndex();
        if (i >= 0 && i < GlobalSpheroids().Count()) FSpheroid = GlobalSpheroids().Items(i);
        ShowSpheroid();
    });
    for (QLineEdit* e : {SemiMajorEdit, SemiMinorEdit, InverseFlatteningEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { SpheroidEdited(); });
    connect(NotesMemo, &QPlainTextEdit::textChanged, this, [this] { SpheroidEdited(); });
}

// Value must not be null and must outlive the dialog's use of it, since the pointer is kept.
// FLoading stays set to the end, otherwise the first setText would already switch to the custom
// datum.
void TDatumPropertiesForm::SetDatum(TDatum* Value) {
    FLoading = true;
    FDatum = Value;
    NameEdit->setText(QStr(Value->Name));
    OriginMemo->setPlainText(QStr(Value->Origin));
    TSpheroids& spheroids = GlobalSpheroids();
    spheroids.LoadIfEmpty();
    SpheroidList->clear();
    int index = -1;
    for (int i = 0; i < spheroids.Count(); ++i) {
        SpheroidList->addItem(QStr(spheroids.Items(i)->Name));
        // The first match wins; an unknown spheroid name leaves index at -1 and nothing chosen in
        // the list.
        if (index < 0 && SameText(spheroids.Items(i)->Name, Value->Spheroid)) index = i;
    }
    SpheroidList->setCurrentIndex(index);
    // Needed besides the list's handler, which passes over -1: the first item added to an empty
    // combo box becomes current, so an unknown name would otherwise leave FSpheroid on spheroid 0.
    FSpheroid = index >= 0 ? spheroids.Items(index) : nullptr;
    ShowSpheroid();
    PrimeMeridianEdit->setText(QStr(Value->PrimeMeridian));
    OffsetEdit->setText(crs_forms::Number(Value->LongFromGreenwich));
    FLoading = false;
}

void TDatumPropertiesForm::ShowSpheroid() {
    if (!FSpheroid) return;
    // The old value is restored rather than cleared, because SetDatum calls this in the middle of
    // its own loading and still has fields to fill.
    const bool loading = FLoading;
    FLoading = true;
    SemiMajorEdit->setText(crs_forms::Number(FSpheroid->SemiMajor));
    // A value of zero or less is shown as blank, and NumberOrZero reads a blank back as 0, so an
    // absent value survives the round trip.
    SemiMinorEdit->setText(FSpheroid->SemiMinor > 0 ? crs_forms::Number(FSpheroid->SemiMinor) : QString());
    InverseFlatteningEdit->setText(FSpheroid->InverseFlattening > 0
                                       ? crs_forms::Number(FSpheroid->InverseFlattening)
                                       : QString());
    NotesMemo->setPlainText(QStr(FSpheroid->Notes));
    FLoading = loading;
}

// Moves FDatum to the last entry of the global list, which must be the custom datum, so the
// catalogue entry shown before keeps its values. Only the pointer and the shown name change here;
// the caller must then write the fields into the new entry. Does nothing when the custom datum is
// already being edited.
void TDatumPropertiesForm::UseCustomDatum() {
    TDatums& datums = GlobalDatums();
    if (FDatum && FDatum->Name == "Custom datum") return;
    FDatum = datums.Items(datums.Count() - 1);
    const bool loading = FLoading;
    FLoading = true;
    NameEdit->setText(QStringLiteral("Custom datum"));
    FLoading = loading;
}

// Writes all these fields, not just the one edited, because UseCustomDatum may have moved FDatum
// to an entry that holds other values. Offsets are stored at every keystroke: typing "-15" stores
// 0 for "-", then -1, then -15.
void TDatumPropertiesForm::DatumEdited() {
    if (FLoading || !FDatum) return;
    UseCustomDatum();
    FDatum->Origin = OriginMemo->toPlainText().toStdString();
    FDatum->Spheroid = SpheroidList->currentText().toStdString();
    FDatum->PrimeMeridian = PrimeMeridianEdit->text().toStdString();
    FDatum->LongFromGreenwich = crs_forms::NumberOrZero(OffsetEdit->text());
}

void TDatumPropertiesForm::SpheroidEdited() {
    if (FLoading || !FDatum) return;
    // Tested before the switch, since afterwards the name no longer tells whether one happened. A
    // new custom datum needs the form's origin, meridian and offset; one already in use has them
    // from earlier edits.
    if (FDatum->Name != "Custom datum") {
        UseCustomDatum();
        FDatum->Origin = OriginMemo->toPlainText().toStdString();
        FDatum->PrimeMeridian = PrimeMeridianEdit->text().toStdString();
        FDatum->LongFromGreenwich = crs_forms::NumberOrZero(OffsetEdit->text());
    }
    TSpheroids& spheroids = GlobalSpheroids();
    // The same step for the spheroid: the last entry of the list must be the custom one, and the
    // spheroid shown before keeps its numbers. Once FSpheroid is the custom entry, further
    // keystrokes go straight to the writes below.
    if (!FSpheroid || FSpheroid->Name != "Custom spheroid") {
        FSpheroid = spheroids.Items(spheroids.Count() - 1);
        FDatum->Spheroid = "Custom spheroid";
        const bool loading = FLoading;
        FLoading = true;
        {
            // FLoading alone is not enough here: the list's handler calls ShowSpheroid even while
            // loading, which would overwrite the text just typed with the custom spheroid's old
            // numbers before they are read below.
            const QSignalBlocker block(SpheroidList);
            SpheroidList->setCurrentIndex(spheroids.Count() - 1);
        }
        FLoading = loading;
    }
    // The three numbers are taken as typed and none is derived from another. For example,
    // "6378137", a blank semi-minor and "298" are stored as 6378137, 0 and 298.
    FSpheroid->SemiMajor = crs_forms::NumberOrZero(SemiMajorEdit->text());
    FSpheroid->SemiMinor = crs_forms::NumberOrZero(SemiMinorEdit->text());
    FSpheroid->InverseFlattening = crs_forms::NumberOrZero(InverseFlatteningEdit->text());
    FSpheroid->Notes = NotesMemo->toPlainText().toStdString();
}

// --- choice among transformations --------------------------------------------------------------

TDatumTransformationsForm::TDatumTransformationsForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Datum transformation"));
    auto* first = new QLabel(QStringLiteral("Select datum transformation for converting"), this);
    CaptionLabel = new QLabel(this);
    AreaList = new QListWidget(this);
    DetailButton = new QPushButton(QStringLiteral("Detail..."), this);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DetailButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(first);
    layout->addWidget(CaptionLabel);
    layout->addWidget(AreaList);
    layout->addLayout(buttons);
    connect(DetailButton, &QPushButton::clicked, this, [this] {
        // The details dialog gets the row itself, so changes made there are seen by whoever
        // supplied the rows, even if this dialog is then cancelled.
        if (TDatumTransformation* row = Selected()) {
            TDatumTransformationPropertiesForm form(this);
            form.SetTransformation(row);
            crs_forms::ShowBelow(form, DetailButton);
            form.exec();
        }
    });
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // OK does nothing without a selected row, so an accepted dialog has a choice to return.
        if (Selected()) accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

// Keeps the pointers without owning them; they must not be null and must stay valid while the
// dialog is open. Row i of the list stands for FRows[i], so two transformations with the same area
// text remain distinct.
void TDatumTransformationsForm::SetChoices(const std::string& Caption,
                                           const std::vector<TDatumTransformation*>& Rows) {
    CaptionLabel->setText(QStr(Caption));
    FRows = Rows;
    AreaList->clear();
    for (TDatumTransformation* r : Rows) AreaList->addItem(QStr(r->AreaOfUse));
}

TDatumTransformation* TDatumTransformationsForm::Selected() const {
    const int row = AreaList->currentRow();
    // The current row and the selection are separate in Qt: a row can be current without being
    // selected, and then it does not count as a choice. The range test comes first because
    // currentItem is null when the row is -1.
    if (row < 0 || row >= static_cast<int>(FRows.size()) || !AreaList->currentItem()->isSelected())
        return nullptr;
    return FRows[static_cast<size_t>(row)];
}

// --- transformation details ---------------------------------------------------------------------

TDatumTransformationPropertiesForm::TDatumTransformationPropertiesForm(QWidget* parent)
    : TTransformationEditor(parent) {
    FromLabel = new QLabel(this);
    ToLabel = new QLabel(this);
    AreaLabel = new QLabel(this);
    AreaLabel->setWordWrap(true);
    Fields->addRow(QStringLiteral("From coordinate system:"), FromLabel);
    Fields->addRow(QStringLiteral("To coordinate system:"), ToLabel);
    Fields->addRow(QStringLiteral("Area of use:"), AreaLabel);
    Fields->addRow(QStringLiteral("Method:"), MethodList);
}

// FTransformation is set before Show, because the accessors below dereference it without a check.
// Value is edited in place and must not be null.
void TDatumTransformationPropertiesForm::SetTransformation(TDatumTransformation* Value) {
    FTransformation = Value;
    FromLabel->setText(QStr(Value->FromCoordSys));
    ToLabel->setText(QStr(Value->ToCoordSys));
    AreaLabel->setText(QStr(Value->AreaOfUse));
    Show(-1);
}

std::string TDatumTransformationPropertiesForm::MethodName() const { return FTransformation->Method; }
void TDatumTransformationPropertiesForm::SetMethodName(const std::string& Value) {
    FTransformation->Method = Value;
}
const TStrings& TDatumTransformationPropertiesForm::Names() const {
    return *FTransformation->ParameterNames();
}
// Replaces the contents of the transformation's own list; the list object stays the same.
void TDatumTransformationPropertiesForm::SetNames(TStrings& Value) {
    FTransformation->ParameterNames()->Assign(Value);
}
const TFloatList& TDatumTransformationPropertiesForm::Values() const {
    return *FTransformation->ParameterValues();
}
// The list is cleared before copying, so Value must be a different list from the transformation's
// own, or there would be nothing left to copy.
void TDatumTransformationPropertiesForm::SetValues(TFloatList& Value) {
    TFloatList& list = *FTransformation->ParameterValues();
    list.Clear();
    for (int i = 0; i < Value.Count(); ++i) list.Add(Value.Get(i));
}

// Must run before a conversion needs to ask the user. The installed function blocks until the
// dialog closes and returns one of the caller's own rows, which stays valid after the form is
// gone, or null when the user cancels.
void InstallDatumDialogs() {
    NoteInstalled(__func__);
    SetTransformationChoice([](const std::string& caption,
                               const std::vector<TDatumTransformation*>& rows) -> TDatumTransformation* {
        TDatumTransformationsForm form;
        form.SetChoices(caption, rows);
        return form.exec() == QDialog::Accepted ? form.Selected() : nullptr;
    });
}

}  // namespace tarvik
