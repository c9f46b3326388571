/*
 * Implements the dialogs around saved locations and the zoom to a typed scale and centre.
 * TSaveZoomForm edits a zoom state through its FLogic: LoadControls copies the logic into the
 * widgets once, and OKBtnClick copies them back and lets the form close if Accept() agrees.
 * ZoomScaleDlg fills a TZoomScaleForm from the caller's numbers, shown in the project's display
 * coordinates when it has a projection, and converts the answer back. InstallZoomStateDialog
 * registers TSaveZoomForm as the handler that edits a zoom state.
 */
#include "app/SavedLocationForms.h"

#include "app/MapNavigation.h"
#include "crs/CustomProjection.h"
#include "crs/DMS.h"
#include "dialogs/Pickers.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// Adds the OK and Cancel row and hands both buttons back through the references. Cancel is wired
// to reject here, but OK is left to the caller, since TSaveZoomForm may refuse to close while the
// other forms accept at once. The box is a child of Dialog, which deletes it.
QDialogButtonBox* SavedLocationButtons(QDialog* Dialog, QPushButton*& OK, QPushButton*& Cancel) {
    auto* box = new QDialogButtonBox(Dialog);
    OK = box->addButton("OK", QDialogButtonBox::AcceptRole);
    Cancel = box->addButton("Cancel", QDialogButtonBox::RejectRole);
    OK->setDefault(true);
    QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
    return box;
}

// A coordinate as typed: a plain number, or an angle in degrees with minutes (and seconds).
double SavedLocationCoordinate(const std::string& Text, bool Angle) {
    const std::string text = Trim(Text);
    double value = 0;
    TFormatSettings settings = FormatSettings();
    // Set on a local copy, so a point is the decimal separator here whatever the program's format
    // settings say.
    settings.DecimalSeparator = '.';
    // A plain number wins even where an angle is allowed: "12.5" returns 12.5 directly. "12 30" is
    // no plain number, so with Angle set it goes on to StrToDegrees, and without it the function
    // throws.
    if (TryStrToFloat(text, value, settings)) return value;
    // Text without a single digit, the empty string included, is refused here and does not reach
    // StrToDegrees.
    if (!Angle || text.find_first_of("0123456789") == std::string::npos)
        throw EConvertError("'" + Text + "' is not a valid floating point value");
    return StrToDegrees(text);
}

}  // namespace

// ---- saved location properties ----

TSaveZoomForm::TSaveZoomForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Saved location properties");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    NameEdit = new QLineEdit(this);
    form->addRow("Name:", NameEdit);
    layout->addLayout(form);
    auto* viewRow = new QHBoxLayout();
    ActivateViewCheck = new QCheckBox("&Activate view:", this);
    ActivateViewCheck->setChecked(true);
    ViewEdit = new QLineEdit(this);
    ViewEdit->setReadOnly(true);
    SelectViewBtn = new QPushButton("...", this);
    SelectViewBtn->setMaximumWidth(32);
    viewRow->addWidget(ActivateViewCheck);
    viewRow->addWidget(ViewEdit, 1);
    viewRow->addWidget(SelectViewBtn);
    layout->addLayout(viewRow);
    LimitViewCheck = new QCheckBox("&Limit to this view", this);
    layout->addWidget(LimitViewCheck);
    // The doubled ampersand shows as one; a single one would mark a shortcut key.
    CenterScaleRadio = new QRadioButton("Save center point && scale", this);
    CenterScaleRadio->setChecked(true);
    ExtentsRadio = new QRadioButton("Save visible rectangle", this);
    ScaleRadio = new QRadioButton("Save scale only", this);
    GroupRadio = new QRadioButton("Group of saved locations", this);
    for (QRadioButton* r : {CenterScaleRadio, ExtentsRadio, ScaleRadio, GroupRadio}) layout->addWidget(r);
    auto* groupForm = new QFormLayout();
    GroupUnderCombo = new QComboBox(this);
    groupForm->addRow("Group under:", GroupUnderCombo);
    layout->addLayout(groupForm);
    layout->addWidget(SavedLocationButtons(this, OKBtn, CancelBtn));
    connect(SelectViewBtn, &QPushButton::clicked, this, [this] { SelectViewBtnClick(); });
    // When OKBtnClick returns false the dialog stays open with the user's entries.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick()) accept();
    });
}

void TSaveZoomForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Loads once only, so showing the form again does not overwrite what the user has typed.
    if (!FLoaded) LoadControls();
    PlaceFormAtCursor(this);
}

// Fills the widgets from the logic. The zoom state and draw target must be set before the first
// call, which comes from showEvent or, if the form has not been shown yet, from SelectViewBtnClick
// or OKBtnClick.
void TSaveZoomForm::LoadControls() {
    FLoaded = true;
    FLogic.Load(FZoomState, FDrawTarget);
    NameEdit->setText(QStr(FLogic.Name));
    ActivateViewCheck->setChecked(FLogic.ActivateView);
    ViewEdit->setText(QStr(FLogic.ViewText()));
    LimitViewCheck->setChecked(FLogic.LimitView);
    // The radios exclude each other, so the call that passes true decides. For zkExtents,
    // unchecking the checked CenterScaleRadio has no effect at first; it goes off when
    // ExtentsRadio goes on in the next line.
    CenterScaleRadio->setChecked(FLogic.Kind == TSaveZoomLogic::zkCenterScale);
    ExtentsRadio->setChecked(FLogic.Kind == TSaveZoomLogic::zkExtents);
    ScaleRadio->setChecked(FLogic.Kind == TSaveZoomLogic::zkScaleOnly);
    GroupRadio->setChecked(FLogic.Kind == TSaveZoomLogic::zkGroup);
    GroupUnderCombo->clear();
    for (const auto& entry : FLogic.Groups) GroupUnderCombo->addItem(QStr(entry.Text));
    GroupUnderCombo->setCurrentIndex(FLogic.GroupIndex);
    // The kind and the group can be chosen only for a new location. OKBtnClick still reads these
    // disabled controls, which then give back what was loaded.
    const bool editing = FLogic.Editing();
    for (QWidget* w : std::initializer_list<QWidget*>{CenterScaleRadio, ExtentsRadio, ScaleRadio, GroupRadio,
                                                      GroupUnderCombo})
        w->setEnabled(!editing);
}

void TSaveZoomForm::SelectViewBtnClick() {
    if (!FLoaded) LoadControls();
    TMapView* chosen = SelectViewDlg(FLogic.Project(), FLogic.View);
    // Null means that no view was chosen; the present view and the check box stay as they are.
    if (!chosen) return;
    FLogic.SetView(chosen);
    ViewEdit->setText(QStr(FLogic.ViewText()));
    // Picking a view also turns its activation on, even if the user had unchecked it.
    ActivateViewCheck->setChecked(true);
}

bool TSaveZoomForm::OKBtnClick() {
    if (!FLoaded) LoadControls();
    FLogic.Name = StdStr(NameEdit->text());
    FLogic.ActivateView = ActivateViewCheck->isChecked();
    FLogic.LimitView = LimitViewCheck->isChecked();
    // Centre and scale is the fallback when none of the other three radios is checked.
    FLogic.Kind = ExtentsRadio->isChecked()  ? TSaveZoomLogic::zkExtents
                  : ScaleRadio->isChecked()  ? TSaveZoomLogic::zkScaleOnly
                  : GroupRadio->isChecked()  ? TSaveZoomLogic::zkGroup
                                             : TSaveZoomLogic::zkCenterScale;
    // An empty combo box reports -1, which becomes 0 here, so the logic does not receive a
    // negative index.
    FLogic.GroupIndex = std::max(0, GroupUnderCombo->currentIndex());
    const bool done = FLogic.Accept();
    // The name is read back whether or not Accept() succeeded, so the edit box shows what the
    // logic now holds.
    NameEdit->setText(QStr(FLogic.Name));
    return done;
}

// ---- zoom to a saved location ----

TZoomSavedForm::TZoomSavedForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Zoom to saved position");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    // Starts empty, and OK accepts without checking the choice, so the names have to be added
    // before the form is shown.
    ComboBox1 = new QComboBox(this);
    form->addRow("Name:", ComboBox1);
    layout->addLayout(form);
    CheckBox1 = new QCheckBox("Keep current view", this);
    layout->addWidget(CheckBox1);
    QPushButton *ok = nullptr, *cancel = nullptr;
    layout->addWidget(SavedLocationButtons(this, ok, cancel));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TZoomSavedForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// ---- zoom to scale ----

TZoomScaleForm::TZoomScaleForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Zoom to scale");
    auto* layout = new QVBoxLayout(this);
    auto* scaleRow = new QHBoxLayout();
    ScaleEdit = new QComboBox(this);
    ScaleEdit->setEditable(true);
    // Keeps a typed scale from being added to the list when the user presses Enter.
    ScaleEdit->setInsertPolicy(QComboBox::NoInsert);
    scaleRow->addWidget(new QLabel("Scale:", this));
    scaleRow->addWidget(new QLabel("1:", this));
    scaleRow->addWidget(ScaleEdit, 1);
    layout->addLayout(scaleRow);
    auto* form = new QFormLayout();
    Axis1Label = new QLabel(this);
    Axis2Label = new QLabel(this);
    XEdit = new QLineEdit(this);
    YEdit = new QLineEdit(this);
    XEdit->setToolTip("Specify a scale");
    YEdit->setToolTip("Specify a scale");
    form->addRow(Axis1Label, XEdit);
    form->addRow(Axis2Label, YEdit);
    layout->addLayout(form);
    QPushButton *ok = nullptr, *cancel = nullptr;
    layout->addWidget(SavedLocationButtons(this, ok, cancel));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The standard scales, as plain numbers.
    const QString text = ScaleEdit->currentText();
    for (const TStandardScale& s : StandardScales) ScaleEdit->addItem(QStr(ZoomScaleText(s.Scale)));
    // Adding the first item to an empty combo box selects it and overwrites the edit text, so the
    // text from before the loop is put back.
    ScaleEdit->setEditText(text);
}

void TZoomScaleForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// Scale, X and Y are both input and result; they change only when the function returns true. A
// given Answer replaces exec(): it receives the filled form, may edit its controls, and returns
// the dialog code. Unreadable numbers leave by exception, after the form has closed.
bool ZoomScaleDlg(TProject* Project, double& Scale, double& X, double& Y, const std::function<int(TZoomScaleForm&)>& Answer) {
    TZoomScaleForm form;
    form.ScaleEdit->setEditText(QStr(ZoomScaleText(Scale)));
    // Project may be null: there is then no projection, and the coordinates are treated as plain x
    // and y.
    TCustomProjection* projection = Project ? Project->Projection() : nullptr;
    const TCoordDisplayFormat format = Project ? Project->CoordDisplayFormat() : TCoordDisplayFormat::csXY;
    if (projection) {
        form.Axis1Label->setText(QStr(projection->GetDisplayAxis1Abbrev() + ":"));
        form.Axis2Label->setText(QStr(projection->GetDisplayAxis2Abbrev() + ":"));
        std::string c1, c2;
        // Project is safe to use here, because a projection exists only when Project is not null.
        projection->GetDisplayCoordinate(X, Y, c1, c2, format, Project->Decimals());
        form.XEdit->setText(QStr(c1));
        form.YEdit->setText(QStr(c2));
    } else {
        // Without a projection the internal coordinates are shown directly with two decimals, so
        // 1234.567 appears as 1234.57. QString::number writes a decimal point, which is what
        // SavedLocationCoordinate reads.
        form.XEdit->setText(QString::number(X, 'f', 2));
        form.YEdit->setText(QString::number(Y, 'f', 2));
    }
    const int answer = Answer ? Answer(form) : form.exec();
    if (answer != QDialog::Accepted) return false;
    // Every number is read before anything changes: a bad one leaves the position as it was.
    const double scale = StrToFloat(StdStr(form.ScaleEdit->currentText()));
    // Degrees and minutes are accepted in every display format except csXY, where only plain
    // numbers pass.
    const bool angles = format != TCoordDisplayFormat::csXY;
    const double c1 = SavedLocationCoordinate(StdStr(form.XEdit->text()), angles);
    const double c2 = SavedLocationCoordinate(StdStr(form.YEdit->text()), angles);
    double x = c1, y = c2;
    // Turns the typed display coordinates back into internal ones, using the same format they were
    // shown in. Without a projection x and y keep the typed numbers.
    if (projection) projection->GetInternalCoordinate(c1, c2, x, y, format);
    Scale = scale;
    X = x;
    Y = y;
    return true;
}

void InstallZoomStateDialog() {
    NoteInstalled(__func__);
    SetZoomStateDialogHandler([](const std::string& Caption, TZoomState* State) {
        TSaveZoomForm form;
        form.setWindowTitle(QStr(Caption));
        // Must come before exec(), because the form loads its controls from the state when it is
        // first shown.
        form.SetZoomState(State);
        return form.exec() == QDialog::Accepted;
    });
}

}  // namespace tarvik
