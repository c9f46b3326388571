/*
 * Provides the option windows for DXF import and export and installs them as hooks, so the code
 * that calls the hooks needs no knowledge of the windows. Each hook runs a modal form, returns
 * false on cancel, and copies the form's values into the caller's structure only after OK. The
 * import form also remembers orientation and units in KeptDXFOptions, from which the next form
 * starts. The export form can take over a newly chosen coordinate system, whose ownership passes
 * from the chooser to the form and then to the hook.
 */
#include "formats/forms/CadFormatForms.h"

#include "crs/CenterLonProjection.h"
#include "crs/CustomProjection.h"
#include "crs/forms/CoordSysForms.h"
#include "formats/DxfExport.h"
#include "formats/DxfImport.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// Decides by the first letter, so "West" gives 2. The codes follow the order of XCombo's items,
// which lets FormShow use a code as an index. An empty text counts as East.
int OrientationOf(const QString& Item) {
    switch (Item.isEmpty() ? 'E' : Item.at(0).toLatin1()) {
    case 'N': return 1;
    case 'W': return 2;
    case 'S': return 3;
    default: return 0;
    }
}

// Reads the number by the user's locale, so "1,5" is 1.5 where the comma is the decimal sign.
// Blank or unreadable text gives 0.
double LocaleNumber(const QLineEdit* Edit) {
    bool ok = false;
    const double v = QLocale().toDouble(Edit->text().trimmed(), &ok);
    return ok ? v : 0;
}

}  // namespace

// ---- Import DXF ----

TDXFOptionsForm::TDXFOptionsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Import DXF");
    XCombo = new QComboBox(this);
    XCombo->addItems({"East", "North", "West", "South"});
    YCombo = new QComboBox(this);
    UnitsCombo = new QComboBox(this);
    UnitsCombo->addItems({"meters", "centimeters", "millimeters"});
    XConstEdit = new QLineEdit(this);
    YConstEdit = new QLineEdit(this);
    auto* form = new QFormLayout;
    form->addRow("X orientation:", XCombo);
    form->addRow("Y orientation:", YCombo);
    form->addRow("Units:", UnitsCombo);
    form->addRow("X constant:", XConstEdit);
    form->addRow("Y constant:", YConstEdit);
    Button1 = new QPushButton("OK", this);
    Button2 = new QPushButton("Cancel", this);
    Button1->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(XCombo, &QComboBox::currentIndexChanged, this, [this] { XComboChange(); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        // Stores the choices before accept, so that they are in place when exec returns to the
        // hook.
        BitBtn1Click();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FormShow();
}

void TDXFOptionsForm::FormShow() {
    const TDXFImportOptions& kept = KeptDXFOptions();
    FXOrientation = kept.XOrientation;
    FYOrientation = kept.YOrientation;
    // With signals blocked, XComboChange runs exactly once, by the direct call below. Relying on
    // the signal would fail for a kept orientation of 0: the index is already 0, nothing is
    // emitted, and YCombo would stay empty.
    const QSignalBlocker block(XCombo);
    XCombo->setCurrentIndex(std::clamp(kept.XOrientation, 0, 3));
    XComboChange();
    UnitsCombo->setCurrentIndex(std::clamp(kept.UnitIndex, 0, 2));
}

// Offers for Y only the axis across X: East and West when X is North or South, otherwise North and
// South. The preselection comes from FYOrientation, which changes only on showing and on OK. With
// South kept, switching X to North shows East, and switching back to East shows South again.
void TDXFOptionsForm::XComboChange() {
    YCombo->clear();
    const int x = XCombo->currentIndex();
    if (x == 1 || x == 3) {
        YCombo->addItems({"East", "West"});
        YCombo->setCurrentIndex(FYOrientation == 2 ? 1 : 0);
    } else {
        YCombo->addItems({"North", "South"});
        YCombo->setCurrentIndex(FYOrientation == 3 ? 1 : 0);
    }
}

void TDXFOptionsForm::BitBtn1Click() {
    FXOrientation = OrientationOf(XCombo->currentText());
    FYOrientation = OrientationOf(YCombo->currentText());
    TDXFImportOptions& kept = KeptDXFOptions();
    kept.XOrientation = FXOrientation;
    kept.YOrientation = FYOrientation;
    kept.UnitIndex = UnitIndex();
}

// A combo box without a selection reports -1, which is treated as the first unit.
int TDXFOptionsForm::UnitIndex() const { return std::max(0, UnitsCombo->currentIndex()); }

double TDXFOptionsForm::Units() const {
    // A temporary options object supplies the factor, so the conversion from index to factor stays
    // in TDXFImportOptions alone.
    TDXFImportOptions o;
    o.UnitIndex = UnitIndex();
    return o.UnitFactor();
}

double TDXFOptionsForm::XConst() const { return LocaleNumber(XConstEdit); }
double TDXFOptionsForm::YConst() const { return LocaleNumber(YConstEdit); }

// ---- Export DXF ----

TDXFExportForm::TDXFExportForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Export DXF");
    ExportLabelsCheck = new QCheckBox("Export labels as DXF text entities", this);
    ReprojectCheck = new QCheckBox("Reproject coordinates to:", this);
    CoordSysNameLabel = new QLabel("*", this);
    SelectBtn = new QPushButton("Select coordinate system...", this);
    ConventionsCheck = new QCheckBox("Use coordinate axis conventions of selected coordinate system", this);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    auto* system = new QHBoxLayout;
    system->addWidget(ReprojectCheck);
    system->addWidget(CoordSysNameLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ExportLabelsCheck);
    layout->addLayout(system);
    layout->addWidget(SelectBtn, 0, Qt::AlignLeft);
    layout->addWidget(ConventionsCheck);
    layout->addLayout(buttons);
    connect(SelectBtn, &QPushButton::clicked, this, [this] { SelectBtnClick(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Aligns the right edges of window and button, but keeps left at 5 or more. QRect::right and
// bottom name the last pixel inside, hence the + 1. If the window would reach past ScreenBottom -
// 32 it moves up: with a screen bottom of 1080, a height of 500 and a top of 700, the end at 1200
// exceeds 1048, so top becomes 548.
QPoint DXFChooserTopLeft(const QRect& Button, const QSize& Form, int ScreenBottom) {
    const int left = std::max(5, Button.right() + 1 - Form.width());
    int top = Button.bottom() + 1;
    if (top + Form.height() > ScreenBottom - 32) top = ScreenBottom - 32 - Form.height();
    return QPoint(left, top);
}

void TDXFExportForm::SelectBtnClick() {
    TProjectionPtr<TCustomProjection> chosen = ChooseCoordSystem(Project, this, [this](QWidget* Chooser) {
        const QRect button(SelectBtn->mapToGlobal(QPoint(0, 0)), SelectBtn->size());
        const QScreen* screen = SelectBtn->screen();
        // Without a screen, the bottom is computed so that the window just fits, which leaves it
        // directly below the button.
        const int bottom = screen ? screen->geometry().bottom() + 1 : button.bottom() + 1 + Chooser->height() + 32;
        Chooser->move(DXFChooserTopLeft(button, Chooser->size(), bottom));
    });
    // A cancelled or refused choice returns before anything is changed, so an earlier selection
    // and its label stay.
    if (!chosen) return;
    if (!dynamic_cast<TCenterLonSpheroidProjection*>(chosen.get())) {
        ShowMessage("Coordinate system \"" + chosen->CoordSysName() + "\" is not a valid projected coordinate system");
        return;
    }
    CoordSysNameLabel->setText(QString::fromStdString(chosen->CoordSysName()));
    ReprojectCheck->setEnabled(true);
    ReprojectCheck->setChecked(true);
    // Moved last, because the label above still reads the name through chosen.
    FChosen = std::move(chosen);
}

void InstallCadFormatForms() {
    NoteInstalled(__func__);
    SetDXFOptionsHook([](TDXFImportOptions& Options) {
        TDXFOptionsForm form;
        if (form.exec() != QDialog::Accepted) return false;
        Options.XOrientation = form.XOrientation();
        Options.YOrientation = form.YOrientation();
        Options.UnitIndex = form.UnitIndex();
        Options.XConst = form.XConst();
        Options.YConst = form.YConst();
        return true;
    });
    SetDXFExportHook([](TProject& Project, TDXFExportChoices& Choices) {
        // the system chosen in the window lives until the next export asks again
        static TProjectionPtr<TCustomProjection> chosen;
        chosen.reset();
        TDXFExportForm form;
        form.Project = &Project;
        form.ExportLabelsCheck->setChecked(Choices.ExportLabels);
        form.ConventionsCheck->setChecked(Choices.Conventions);
        form.ReprojectCheck->setEnabled(Choices.ReprojectEnabled && Choices.Target);
        form.ReprojectCheck->setChecked(Choices.Reproject && Choices.Target);
        if (Choices.Target) form.CoordSysNameLabel->setText(QString::fromStdString(Choices.Target->CoordSysName()));
        if (form.exec() != QDialog::Accepted) return false;
        if (form.Chosen()) {
            // Target is a plain pointer, and the form is destroyed when this function returns.
            // Taking the system out of the form into the static keeps the pointer valid for the
            // export that follows.
            chosen = form.TakeChosen();
            Choices.Target = chosen.get();
        }
        Choices.ExportLabels = form.ExportLabelsCheck->isChecked();
        Choices.Conventions = form.ConventionsCheck->isChecked();
        // Reproject is never reported as true without a Target.
        Choices.Reproject = form.ReprojectCheck->isChecked() && Choices.Target;
        return true;
    });
}

}  // namespace tarvik
