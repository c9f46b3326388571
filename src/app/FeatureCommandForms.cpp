/*
 * Builds the dialogs that gather and check the input of feature commands: transforming, copying
 * transformed, changing keys and setting a display's tag action. The class lists rest on one
 * convention: a combo box is filled in the order of a vector of pointers, and the chosen row is
 * turned back into a pointer by its index. The transform dialogs override accept to check their
 * fields and stay open on an error, and their settings are read through ReadSettings. The key
 * dialogs only hold input; the handler set by InstallKeyMaintenanceDialogs runs them and calls the
 * feature. The tag action dialog writes to its display itself on OK.
 */
#include "app/FeatureCommandForms.h"

#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Translation.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "symbology/Display.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace tarvik {

namespace {

QString FormTr(const char* Text) { return QStr(Translate(Text)); }

// Fifteen significant digits show 0.1 as 0.1 and not as its longer binary value, and still keep
// large coordinates with their decimals. The text has a decimal point whatever the locale, which
// is the form ReadNumber parses.
QLineEdit* NumberEdit(const char* Name, double Value) {
    auto* e = new QLineEdit(QString::number(Value, 'g', 15));
    e->setObjectName(QString::fromLatin1(Name));
    return e;
}

QCheckBox* Check(const char* Name, const char* Caption, bool Checked) {
    auto* c = new QCheckBox(FormTr(Caption));
    c->setObjectName(QString::fromLatin1(Name));
    c->setChecked(Checked);
    return c;
}

// Stores into Value only on success, so a refused field leaves the caller's number as it was.
// Empty text and a decimal comma, as in 1,5, fail the parse; "inf" and "nan" pass it and are
// caught by the finite test. Caption goes into the message to tell the user which field is meant.
bool ReadNumber(const QLineEdit* Edit, const char* Caption, double& Value, std::string& Error) {
    bool ok = false;
    const double v = Edit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        Error = "\"" + StdStr(Edit->text()) + "\" is not a number (" + Translate(Caption) + ")";
        return false;
    }
    Value = v;
    return true;
}

// The coefficient fields of x' = A x + B y + C, y' = D x + E y + F, the identity at first.
void MakeAffineEdits(QLineEdit*& A, QLineEdit*& B, QLineEdit*& C, QLineEdit*& D, QLineEdit*& E, QLineEdit*& F) {
    A = NumberEdit("AEdit", 1);
    B = NumberEdit("BEdit", 0);
    C = NumberEdit("CEdit", 0);
    D = NumberEdit("DEdit", 0);
    E = NumberEdit("EEdit", 1);
    F = NumberEdit("FEdit", 0);
}

// Stops at the first field that fails, so Error names that one; the coefficients before it are
// already stored in S by then.
bool ReadAffine(const QLineEdit* A, const QLineEdit* B, const QLineEdit* C, const QLineEdit* D, const QLineEdit* E,
                const QLineEdit* F, TTransformSettings& S, std::string& Error) {
    return ReadNumber(A, "A", S.A, Error) && ReadNumber(B, "B", S.B, Error) && ReadNumber(C, "C", S.C, Error) &&
           ReadNumber(D, "D", S.D, Error) && ReadNumber(E, "E", S.E, Error) && ReadNumber(F, "F", S.F, Error);
}

// QDialog::accept is virtual, so OK runs the override of the form at hand, which can refuse and
// keep the dialog open. The box gets its parent when the caller adds it to a layout.
QDialogButtonBox* OkCancel(QDialog* Dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, Dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
    return buttons;
}

// Adds one row per class without skipping or sorting. The lookups index the same vector by row, so
// leaving a class out here would make them return the wrong one.
void FillClasses(QComboBox* Box, const std::vector<TGeoFeature*>& Classes) {
    for (TGeoFeature* f : Classes) Box->addItem(QStr(f->GetPath()));
}

// The row chosen is cast straight to TTransformKind and back, so these captions must stay in the
// order of that enum; a new kind needs its caption at the matching place.
const char* const KindCaptions[] = {"Translate", "Rotate", "Scale", "Flip", "Affine", "Fit to control points"};

}  // namespace

// Gives an empty list for a project without features, which leaves the combo boxes empty and their
// lookups null. The forms keep these plain pointers while they are open, so the classes must
// outlive them.
std::vector<TGeoFeature*> CommandFeatureClasses(TProject& Project) {
    return Project.GeoFeatures() ? Project.GeoFeatures()->AllGeoFeaturesOfProject() : std::vector<TGeoFeature*>{};
}

// ---------------- transforms ----------------

TTransformForm::TTransformForm(TProject& Project, TTransformKind Kind, int SelectedCount, const TDPoint& Center,
                               QWidget* Parent)
    : QDialog(Parent), FProject(Project), FClasses(CommandFeatureClasses(Project)) {
    // The fields of every kind are created once and stay for the life of the dialog; KindChanged
    // only shows and hides their rows. What the user typed for one kind is therefore still there
    // after switching to another and back.
    setObjectName("TransformForm");
    setWindowTitle(FormTr("Transform"));
    auto* top = new QVBoxLayout(this);
    FForm = new QFormLayout;
    top->addLayout(FForm);
    KindBox = new QComboBox;
    KindBox->setObjectName("KindBox");
    for (const char* c : KindCaptions) KindBox->addItem(FormTr(c));
    KindBox->setCurrentIndex(static_cast<int>(Kind));
    FForm->addRow(FormTr("Transform"), KindBox);

    SelectionButton = new QRadioButton(QStr(Translate("Selected features") + " (" + std::to_string(SelectedCount) + ")"));
    SelectionButton->setObjectName("SelectionButton");
    SelectionButton->setEnabled(SelectedCount > 0);
    // The two radio buttons sit in different rows but end up as children of the same dialog, and
    // that makes them exclude each other. Putting one into a container widget of its own would
    // break this.
    ClassButton = new QRadioButton(FormTr("Feature class"));
    ClassButton->setObjectName("ClassButton");
    ClassBox = new QComboBox;
    ClassBox->setObjectName("ClassBox");
    FillClasses(ClassBox, FClasses);
    (SelectedCount > 0 ? SelectionButton : ClassButton)->setChecked(true);
    // The activated signal comes only from the user's choice, not from filling the box, so picking
    // a class switches to it while the initial choice of the selection stands.
    QObject::connect(ClassBox, &QComboBox::activated, this, [this] { ClassButton->setChecked(true); });
    FForm->addRow(FormTr("Apply to"), SelectionButton);
    auto* classRow = new QHBoxLayout;
    classRow->addWidget(ClassButton);
    classRow->addWidget(ClassBox, 1);
    FForm->addRow(QString(), classRow);

    DXEdit = NumberEdit("DXEdit", 0);
    DYEdit = NumberEdit("DYEdit", 0);
    FForm->addRow(FormTr("Shift X"), DXEdit);
    FForm->addRow(FormTr("Shift Y"), DYEdit);
    AngleEdit = NumberEdit("AngleEdit", 0);
    FForm->addRow(FormTr("Angle (degrees, counter-clockwise)"), AngleEdit);
    ScaleXEdit = NumberEdit("ScaleXEdit", 1);
    ScaleYEdit = NumberEdit("ScaleYEdit", 1);
    FForm->addRow(FormTr("Factor X"), ScaleXEdit);
    FForm->addRow(FormTr("Factor Y"), ScaleYEdit);
    CentroidCheck = Check("CentroidCheck", "About each feature's own centre", false);
    FForm->addRow(QString(), CentroidCheck);
    CenterXEdit = NumberEdit("CenterXEdit", Center.X);
    CenterYEdit = NumberEdit("CenterYEdit", Center.Y);
    FForm->addRow(FormTr("Centre X"), CenterXEdit);
    FForm->addRow(FormTr("Centre Y"), CenterYEdit);
    FlipXCheck = Check("FlipXCheck", "Mirror X (left to right)", false);
    FlipYCheck = Check("FlipYCheck", "Mirror Y (top to bottom)", false);
    SwitchXYCheck = Check("SwitchXYCheck", "Swap X and Y", false);
    FForm->addRow(QString(), FlipXCheck);
    FForm->addRow(QString(), FlipYCheck);
    FForm->addRow(QString(), SwitchXYCheck);
    MakeAffineEdits(AEdit, BEdit, CEdit, DEdit, EEdit, FEdit);
    FForm->addRow(FormTr("X' = A X + B Y + C:  A"), AEdit);
    FForm->addRow("B", BEdit);
    FForm->addRow("C", CEdit);
    FForm->addRow(FormTr("Y' = D X + E Y + F:  D"), DEdit);
    FForm->addRow("E", EEdit);
    FForm->addRow("F", FEdit);
    TranslateCheck = Check("TranslateCheck", "Fit the shift", true);
    StretchCheck = Check("StretchCheck", "Fit the stretch", true);
    RotateCheck = Check("RotateCheck", "Fit the rotation", true);
    SkewCheck = Check("SkewCheck", "Fit the skew", false);
    UpdateVectorsCheck = Check("UpdateVectorsCheck", "Move the vectors to show what remains", false);
    for (QCheckBox* c : {TranslateCheck, StretchCheck, RotateCheck, SkewCheck, UpdateVectorsCheck}) FForm->addRow(QString(), c);
    EstimateButton = new QPushButton(FormTr("Estimate"));
    EstimateButton->setObjectName("EstimateButton");
    EstimateLabel = new QLabel(FormTr("Digitise vectors into Transformation / Vectors and fixed points into "
                                  "Transformation / Fixed points (at least three in all)."));
    EstimateLabel->setObjectName("EstimateLabel");
    EstimateLabel->setWordWrap(true);
    FForm->addRow(EstimateButton, EstimateLabel);
    // Only a failure is written here, since Fit puts its result into the same label when it
    // succeeds.
    QObject::connect(EstimateButton, &QPushButton::clicked, this, [this] {
        std::string error;
        if (!Fit(error)) EstimateLabel->setText(QStr(error));
    });
    top->addWidget(OkCancel(this));
    // Connected after the fields exist, because KindChanged touches nearly all of them. Setting
    // the initial kind above therefore triggered nothing, and the direct call below brings the
    // rows in line with it.
    QObject::connect(KindBox, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
    KindChanged();
}

TTransformKind TTransformForm::Kind() const { return static_cast<TTransformKind>(KindBox->currentIndex()); }

// Works on whole form rows, so a field's caption disappears with it. The centre rows serve two
// kinds, rotation and scaling; the choice between selection and class applies to each kind and is
// left alone.
void TTransformForm::KindChanged() {
    const TTransformKind k = Kind();
    using K = TTransformKind;
    const auto show = [this](QWidget* W, bool Visible) { FForm->setRowVisible(W, Visible); };
    show(DXEdit, k == K::tkTranslate);
    show(DYEdit, k == K::tkTranslate);
    show(AngleEdit, k == K::tkRotate);
    for (QWidget* w : {ScaleXEdit, ScaleYEdit, static_cast<QLineEdit*>(nullptr)})
        if (w) show(w, k == K::tkScale);
    show(CentroidCheck, k == K::tkScale);
    show(CenterXEdit, k == K::tkRotate || k == K::tkScale);
    show(CenterYEdit, k == K::tkRotate || k == K::tkScale);
    for (QWidget* w : {FlipXCheck, FlipYCheck, SwitchXYCheck}) show(w, k == K::tkFlip);
    for (QWidget* w : {AEdit, BEdit, CEdit, DEdit, EEdit, FEdit}) show(w, k == K::tkAffine);
    for (QWidget* w : {TranslateCheck, StretchCheck, RotateCheck, SkewCheck, UpdateVectorsCheck})
        show(w, k == K::tkEstimate);
    show(EstimateButton, k == K::tkEstimate);
    // Fits the window to the rows now visible; the affine kind needs six of them, a shift only
    // two.
    adjustSize();
}

// Reads just the fields of the chosen kind and leaves the other members of S as the caller set
// them. Bad text in a hidden field thus cannot block the command: a broken angle does not matter
// to a shift. When it returns false, S may be partly filled and should not be used.
bool TTransformForm::ReadSettings(TTransformSettings& S, std::string& Error) const {
    S.Kind = Kind();
    using K = TTransformKind;
    switch (S.Kind) {
        case K::tkTranslate:
            return ReadNumber(DXEdit, "Shift X", S.DX, Error) && ReadNumber(DYEdit, "Shift Y", S.DY, Error);
        case K::tkRotate:
            return ReadNumber(AngleEdit, "Angle", S.AngleDegrees, Error) &&
                   ReadNumber(CenterXEdit, "Centre X", S.Center.X, Error) &&
                   ReadNumber(CenterYEdit, "Centre Y", S.Center.Y, Error);
        case K::tkScale:
            S.AboutCentroid = CentroidCheck->isChecked();
            if (!ReadNumber(ScaleXEdit, "Factor X", S.ScaleX, Error) || !ReadNumber(ScaleYEdit, "Factor Y", S.ScaleY, Error))
                return false;
            // A factor of 0 would fold every feature onto a line or a point, which no undo of
            // another scale can reverse.
            if (S.ScaleX == 0 || S.ScaleY == 0) {
                Error = Translate("A scale factor cannot be 0");
                return false;
            }
            // About each feature's own centre the common centre has no meaning, so its two fields
            // are not even parsed.
            return S.AboutCentroid || (ReadNumber(CenterXEdit, "Centre X", S.Center.X, Error) &&
                                       ReadNumber(CenterYEdit, "Centre Y", S.Center.Y, Error));
        case K::tkFlip:
            S.FlipX = FlipXCheck->isChecked();
            S.FlipY = FlipYCheck->isChecked();
            S.SwitchXY = SwitchXYCheck->isChecked();
            return true;
        case K::tkAffine:
            return ReadAffine(AEdit, BEdit, CEdit, DEdit, EEdit, FEdit, S, Error);
        case K::tkEstimate:
            S.DoTranslate = TranslateCheck->isChecked();
            S.DoStretch = StretchCheck->isChecked();
            S.DoRotate = RotateCheck->isChecked();
            S.DoSkew = SkewCheck->isChecked();
            S.UpdateVectors = UpdateVectorsCheck->isChecked();
            return true;
    }
    return true;
}

// Null has two meanings: the selection is to be transformed, or no class is chosen. A caller that
// must tell them apart looks at ClassButton, as accept does.
TGeoFeature* TTransformForm::ChosenClass() const {
    if (SelectionButton->isChecked()) return nullptr;
    const int i = ClassBox->currentIndex();
    return i >= 0 && i < int(FClasses.size()) ? FClasses[size_t(i)] : nullptr;
}

// Estimates the transformation from the project's control points with the options ticked, and
// shows it in the label. An exception from the estimate becomes the text in Error, and FEstimate
// then keeps its earlier value. Both the Estimate button and accept come through here.
bool TTransformForm::Fit(std::string& Error) {
    TTransformSettings s;
    if (!ReadSettings(s, Error)) return false;
    try {
        FEstimate = EstimateTransformation(FProject, s);
    } catch (const Exception& e) {
        Error = e.Message();
        return false;
    }
    FFitted = true;
    // The rotation is held in radians and shown in degrees, so 0.523599 reads as 30. The shift is
    // the target less the origin: from X 100 to X 105 it shows 5.
    EstimateLabel->setText(QStr(Format("Rotation %.6g degrees, shift %.6g, %.6g, stretch %.6g, %.6g; residual %.6g",
                                       FEstimate.Rotation * 180 / std::numbers::pi,
                                        FEstimate.TranslateTo.X - FEstimate.TranslateFrom.X,
                                        FEstimate.TranslateTo.Y - FEstimate.TranslateFrom.Y,
                                        FEstimate.ScaleTo.X - FEstimate.ScaleFrom.X,
                                        FEstimate.ScaleTo.Y - FEstimate.ScaleFrom.Y, FEstimate.Residual)));
    return true;
}

// Checks the cheap things first and the estimate last. Each failure shows its message and returns
// before QDialog::accept, so the dialog stays open with the user's input intact.
void TTransformForm::accept() {
    TTransformSettings s;
    std::string error;
    if (!ReadSettings(s, error)) {
        ShowMessage(error);
        return;
    }
    // Needed for a project without classes, where the box has no current row; with the selection
    // chosen, a null class is the normal case.
    if (ClassButton->isChecked() && !ChosenClass()) {
        ShowMessage(Translate("Choose a feature class"));
        return;
    }
    // The estimate applied is the one the control points give now.
    if (s.Kind == TTransformKind::tkEstimate && !Fit(error)) {
        ShowMessage(error);
        return;
    }
    QDialog::accept();
}

TTransformCopyForm::TTransformCopyForm(TProject& Project, TGeoFeature* Offered, QWidget* Parent)
    : QDialog(Parent), FClasses(CommandFeatureClasses(Project)) {
    setObjectName("TransformCopyForm");
    setWindowTitle(FormTr("Copy transformed"));
    auto* form = new QFormLayout(this);
    FromBox = new QComboBox;
    FromBox->setObjectName("FromBox");
    FillClasses(FromBox, FClasses);
    // An offered class that is null or not in the list leaves the box on its first row, which it
    // selected by itself when filled.
    for (size_t i = 0; i < FClasses.size(); ++i)
        if (FClasses[i] == Offered) FromBox->setCurrentIndex(int(i));
    IntoBox = new QComboBox;
    IntoBox->setObjectName("IntoBox");
    FillClasses(IntoBox, FClasses);
    // Filling the box selected its first row; clearing that makes Into() null until the user picks
    // a target, so accept cannot let a copy go into a class nobody chose.
    IntoBox->setCurrentIndex(-1);
    form->addRow(FormTr("Copy the features of"), FromBox);
    form->addRow(FormTr("Into"), IntoBox);
    MakeAffineEdits(AEdit, BEdit, CEdit, DEdit, EEdit, FEdit);
    form->addRow(new QLabel(FormTr("x' = A x + B y + C, y' = D x + E y + F")));
    form->addRow(QStringLiteral("A"), AEdit);
    form->addRow(QStringLiteral("B"), BEdit);
    form->addRow(QStringLiteral("C"), CEdit);
    form->addRow(QStringLiteral("D"), DEdit);
    form->addRow(QStringLiteral("E"), EEdit);
    form->addRow(QStringLiteral("F"), FEdit);
    AddCheck = Check("AddCheck", "Add to the features there", true);
    MoveCheck = Check("MoveCheck", "Delete the originals", false);
    form->addRow(QString(), AddCheck);
    form->addRow(QString(), MoveCheck);
    form->addRow(OkCancel(this));
}

TGeoFeature* TTransformCopyForm::From() const {
    const int i = FromBox->currentIndex();
    return i >= 0 && i < int(FClasses.size()) ? FClasses[size_t(i)] : nullptr;
}

TGeoFeature* TTransformCopyForm::Into() const {
    const int i = IntoBox->currentIndex();
    return i >= 0 && i < int(FClasses.size()) ? FClasses[size_t(i)] : nullptr;
}

// This form knows only the affine kind, so it sets Kind itself. With the fields untouched the
// coefficients are the identity, 1 0 0 and 0 1 0, and the copies keep their coordinates.
bool TTransformCopyForm::ReadSettings(TTransformSettings& S, std::string& Error) const {
    S.Kind = TTransformKind::tkAffine;
    return ReadAffine(AEdit, BEdit, CEdit, DEdit, EEdit, FEdit, S, Error);
}

// Refuses in turn unreadable coefficients, a missing source or target, and a target that is or
// lies within the source.
void TTransformCopyForm::accept() {
    TTransformSettings s;
    std::string error;
    if (!ReadSettings(s, error)) {
        ShowMessage(error);
        return;
    }
    TGeoFeature *from = From(), *into = Into();
    if (!from || !into) {
        ShowMessage(Translate("Choose a feature class"));
        return;
    }
    // A group takes the copy into its child named like the source, which may be the source.
    bool itself = into->GetIsGroup() && into->ChildFeatures()->GetByName(from->GetName(), false) == from;
    // Climbs from the target to its topmost parent, which catches the source itself as well as a
    // target nested in it. With source Roads and target Roads / Minor, the first step compares
    // Minor and the second finds Roads.
    for (TGeoFeature* f = into; f && !itself; f = f->ParentFeature()) itself = f == from;
    if (itself) {
        ShowMessage(Translate("A feature class cannot be copied into itself"));
        return;
    }
    QDialog::accept();
}

// ---------------- keys ----------------

TReplaceKeysForm::TReplaceKeysForm(TGeoFeature& Feature, QWidget* Parent) : QDialog(Parent) {
    setObjectName("ReplaceKeysForm");
    setWindowTitle(QStr(Translate("Replace key text") + " - " + Feature.GetName()));
    auto* form = new QFormLayout(this);
    WhatEdit = new QLineEdit;
    WhatEdit->setObjectName("WhatEdit");
    WithEdit = new QLineEdit;
    WithEdit->setObjectName("WithEdit");
    AllCheck = Check("AllCheck", "Replace all", true);
    IgnoreCaseCheck = Check("IgnoreCaseCheck", "Ignore case", false);
    form->addRow(FormTr("Replace"), WhatEdit);
    form->addRow(FormTr("With"), WithEdit);
    form->addRow(QString(), AllCheck);
    form->addRow(QString(), IgnoreCaseCheck);
    form->addRow(OkCancel(this));
}

// The two options are separate bits, so ticking both gives their union and ticking neither gives
// 0.
TReplaceFlags TReplaceKeysForm::Flags() const {
    return (AllCheck->isChecked() ? rfReplaceAll : 0u) | (IgnoreCaseCheck->isChecked() ? rfIgnoreCase : 0u);
}

TRenumberKeysForm::TRenumberKeysForm(TGeoFeature& Feature, QWidget* Parent) : QDialog(Parent) {
    setObjectName("RenumberKeysForm");
    setWindowTitle(QStr(Translate("Renumber keys") + " - " + Feature.GetName()));
    // Without a project the list stays empty and Target() returns null, which the handler answers
    // with a message instead of a copy.
    if (Feature.Project()) FClasses = CommandFeatureClasses(*Feature.Project());
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(FormTr("The features are copied into the class chosen, numbered one after the other; "
                               "this class keeps its keys.")));
    TargetBox = new QComboBox;
    TargetBox->setObjectName("TargetBox");
    // The feature's own class is listed too; the handler turns it down after the dialog closes.
    FillClasses(TargetBox, FClasses);
    StartSpin = new QSpinBox;
    StartSpin->setObjectName("StartSpin");
    // The top value stays below 2147483647, the largest a spin box's int can hold.
    StartSpin->setRange(0, 2000000000);
    StartSpin->setValue(1);
    form->addRow(FormTr("Copy into"), TargetBox);
    form->addRow(FormTr("First number"), StartSpin);
    form->addRow(OkCancel(this));
}

TGeoFeature* TRenumberKeysForm::Target() const {
    const int i = TargetBox->currentIndex();
    return i >= 0 && i < int(FClasses.size()) ? FClasses[size_t(i)] : nullptr;
}

TChangeKeysForm::TChangeKeysForm(TGeoFeature& Feature, QWidget* Parent) : QDialog(Parent) {
    setObjectName("ChangeKeysForm");
    setWindowTitle(QStr(Translate("Change keys") + " - " + Feature.GetName()));
    // Null tables are left out of FTables, and the box is filled from FTables and not from the
    // source list, so rows and indexes still match after a gap.
    if (TMapTables* tables = Feature.DetailTables())
        for (int i = 0; i < tables->Count(); ++i)
            if (TMapTable* t = tables->GetItem(i)) FTables.push_back(t);
    if (Feature.Project()) FClasses = CommandFeatureClasses(*Feature.Project());
    auto* form = new QFormLayout(this);
    TableBox = new QComboBox;
    TableBox->setObjectName("TableBox");
    for (TMapTable* t : FTables) TableBox->addItem(QStr(t->GetName()));
    FieldBox = new QComboBox;
    FieldBox->setObjectName("FieldBox");
    PrependEdit = new QLineEdit;
    PrependEdit->setObjectName("PrependEdit");
    AppendEdit = new QLineEdit;
    AppendEdit->setObjectName("AppendEdit");
    TargetBox = new QComboBox;
    TargetBox->setObjectName("TargetBox");
    // This extra row takes index 0 and moves each class down by one; Target() subtracts it again.
    // Both places must change together.
    TargetBox->addItem(FormTr("(change the keys of this class)"));
    FillClasses(TargetBox, FClasses);
    form->addRow(FormTr("Table"), TableBox);
    form->addRow(FormTr("New key from"), FieldBox);
    form->addRow(FormTr("Before the value"), PrependEdit);
    form->addRow(FormTr("After the value"), AppendEdit);
    form->addRow(FormTr("Copy into"), TargetBox);
    form->addRow(OkCancel(this));
    // Connected only after the table box is filled: its first row already changes the index, at a
    // time when the field box does not exist. The direct call then loads the fields of that first
    // table.
    QObject::connect(TableBox, &QComboBox::currentIndexChanged, this, [this] { TableChanged(); });
    TableChanged();
}

// Replaces the field names with those of the table now chosen, so a field picked for another table
// is not carried over. Without a table or its dataset the list stays empty, and the handler then
// drops the command.
void TChangeKeysForm::TableChanged() {
    FieldBox->clear();
    TMapTable* t = Table();
    TTableDataset* meta = t ? t->GetMeta() : nullptr;
    for (int i = 0; meta && i < meta->FieldCount(); ++i) FieldBox->addItem(QStr(meta->FieldName(i)));
}

TMapTable* TChangeKeysForm::Table() const {
    const int i = TableBox->currentIndex();
    return i >= 0 && i < int(FTables.size()) ? FTables[size_t(i)] : nullptr;
}

// Row 0 becomes -1 and gives null, which stands for changing the keys in this class; row 3 gives
// FClasses[2].
TGeoFeature* TChangeKeysForm::Target() const {
    const int i = TargetBox->currentIndex() - 1;
    return i >= 0 && i < int(FClasses.size()) ? FClasses[size_t(i)] : nullptr;
}

// Registers the function that answers a key command for a feature. It runs the matching dialog
// modally, and since the form lives on the stack, its fields can still be read after exec returns
// and are gone once the command is done.
void InstallKeyMaintenanceDialogs() {
    NoteInstalled(__func__);
    SetKeyDialogHandler([](TGeoFeature& Feature, TKeyCommand Command) {
        switch (Command) {
            case TKeyCommand::kcReplace: {
                TReplaceKeysForm form(Feature);
                // An empty search text ends the command like Cancel, without a message; an empty
                // replacement is let through, which removes the text found.
                if (form.exec() != QDialog::Accepted || form.WhatEdit->text().isEmpty()) return;
                Feature.ReplaceKeys(StdStr(form.WhatEdit->text()), StdStr(form.WithEdit->text()), form.Flags());
                return;
            }
            case TKeyCommand::kcRenumber: {
                TRenumberKeysForm form(Feature);
                if (form.exec() != QDialog::Accepted) return;
                TGeoFeature* target = form.Target();
                // Copies into the class itself would be walked again as they are made.
                if (!target || target == &Feature) {
                    ShowMessage(Translate("Choose another feature class for the numbered copies"));
                    return;
                }
                Feature.RenumberKeys(target, form.StartSpin->value());
                return;
            }
            case TKeyCommand::kcChange: {
                // Tested before the dialog is built, so the user learns the reason at once and is
                // not left with an empty table list.
                if (!Feature.DetailTables() || Feature.DetailTables()->Count() == 0) {
                    ShowMessage(Translate("The feature class has no linked table to take new keys from"));
                    return;
                }
                TChangeKeysForm form(Feature);
                // A table without fields gives an empty name here, and the command ends with the
                // keys unchanged.
                if (form.exec() != QDialog::Accepted || !form.Table() || form.FieldBox->currentText().isEmpty()) return;
                Feature.ChangeKeys(form.Table(), StdStr(form.FieldBox->currentText()), StdStr(form.PrependEdit->text()),
                                   StdStr(form.AppendEdit->text()), form.Target());
                return;
            }
        }
    });
}

// ---------------- tag action ----------------

TTagActionForm::TTagActionForm(TDisplay& Display, QWidget* Parent) : QDialog(Parent), FDisplay(Display) {
    // The text in ActionEdit is the one value this dialog stores. The file button and the module
    // list are just ways to fill it, and the last one used wins; the user can still edit the
    // result.
    setObjectName("TagActionForm");
    setWindowTitle(QStr(Translate("Tag action") + " - " + Display.GetName()));
    auto* form = new QFormLayout(this);
    auto* help = new QLabel(FormTr("A program (an executable file) started with the feature's key, a library's entry "
                               "(\"tools.so Entry\", in the project's folder) called with the display and the key, "
                               "or a plug-in module of the project. You are asked before a program or library runs."));
    help->setWordWrap(true);
    form->addRow(help);
    ActionEdit = new QLineEdit(QStr(Display.TagActionModule()));
    ActionEdit->setObjectName("ActionEdit");
    BrowseButton = new QPushButton(FormTr("Browse..."));
    BrowseButton->setObjectName("BrowseButton");
    auto* row = new QHBoxLayout;
    row->addWidget(ActionEdit, 1);
    row->addWidget(BrowseButton);
    form->addRow(FormTr("Action"), row);
    ModuleBox = new QComboBox;
    ModuleBox->setObjectName("ModuleBox");
    // The blank row comes first and is selected by the filling, so the list does not suggest that
    // the present action is its first module. Choosing it later leaves the action text alone.
    ModuleBox->addItem(QString());
    // A display without a project, or a project without modules, leaves only the blank row.
    if (TProject* p = Display.Project(); p && p->Modules())
        for (int i = 0; i < p->Modules()->Count(); ++i) ModuleBox->addItem(QStr(p->Modules()->GetItem(i)->GetName()));
    form->addRow(FormTr("Plug-in module"), ModuleBox);
    QObject::connect(ModuleBox, &QComboBox::activated, this, [this] {
        if (!ModuleBox->currentText().isEmpty()) ActionEdit->setText(ModuleBox->currentText());
    });
    QObject::connect(BrowseButton, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, FormTr("Tag action"), ActionEdit->text());
        // A cancelled file dialog returns an empty name, which must not wipe the action already
        // entered.
        if (!file.isEmpty()) ActionEdit->setText(file);
    });
    form->addRow(OkCancel(this));
}

// The display is changed only here, so Cancel leaves its action as it was. Blanks around the text
// are cut off, and an emptied field is passed on as an empty string.
void TTagActionForm::accept() {
    FDisplay.SetTagActionModule(StdStr(ActionEdit->text().trimmed()));
    QDialog::accept();
}

}  // namespace tarvik
