/*
 * Builds two modal Qt dialogs for a feature class, one for its general properties and one for its
 * network options, and registers functions that open them. In both, a setter loads the feature
 * into the form's Model and copies the model's values into the controls. Pressing OK copies the
 * controls back and calls Model.Ok(), which answers an error text; the dialog closes with Accepted
 * when that text is empty. The properties form has two layouts chosen by a flag at construction,
 * so the setter and the OK handler must branch on the same flag. The setter has to run before
 * exec(), since the constructors know no feature.
 */
#include "dialogs/forms/FeatureClassForms.h"

#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "dialogs/DatabaseHooks.h"
#include "dialogs/Pickers.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"
#include "symbology/Style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Both pointers are passed by reference and filled here, so the caller's members are valid as soon
// as the row is built. The edit is read-only because the style is picked through the button, not
// typed.
QHBoxLayout* StyleRow(QLineEdit*& Edit, QPushButton*& Button) {
    auto* row = new QHBoxLayout;
    Edit = new QLineEdit;
    Edit->setReadOnly(true);
    Button = new QPushButton("...");
    Button->setFixedWidth(30);
    row->addWidget(Edit);
    row->addWidget(Button);
    return row;
}

// The older store's placement: top left at the cursor, kept on the screen with 30 pixels free
// at the bottom.
void PlaceAtCursorTopLeft(QWidget* Form) {
    // The size must be settled first, as the limits below are computed from it. For a 400 x 300
    // form on a 1920 x 1080 screen with the cursor at (1800, 1000), x becomes min(1800, 1520) =
    // 1520 and y becomes min(1000, 750) = 750.
    Form->adjustSize();
    QPoint p = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(p);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // The outer max is applied last, so a form wider or taller than the room available starts at 0
    // and keeps its top left corner reachable.
    p.setX(std::max(0, std::min(p.x(), area.width() - Form->width())));
    p.setY(std::max(0, std::min(p.y(), area.height() - 30 - Form->height())));
    Form->move(p);
}

}  // namespace

// Creates the controls of one layout; the pointers of the other layout stay null. Code that
// touches TypeCombo, CountLabel, SourceEdit or the temporary boxes must therefore run for the
// non-database form, and code that touches AllowedChecks or SourceMemo for the database form.
TFeatureClassPropertiesForm::TFeatureClassPropertiesForm(bool DatabaseForm, QWidget* Parent)
    : QDialog(Parent), FDatabaseForm(DatabaseForm) {
    setWindowTitle("Feature class properties");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    NameEdit = new QLineEdit;
    form->addRow(DatabaseForm ? "Name:" : "&Name:", NameEdit);
    if (!DatabaseForm) {
        TypeCombo = new QComboBox;
        for (const std::string& name : TFeatureClassDialogModel::TypeNames()) TypeCombo->addItem(QStr(name));
        form->addRow("Feature &type:", TypeCombo);
    }
    form->addRow(DatabaseForm ? "Default style:" : "&Default style:", StyleRow(StyleEdit, StyleBtn));
    if (DatabaseForm) {
        auto* group = new QGroupBox("Allowed feature types:");
        auto* boxes = new QHBoxLayout(group);
        // The order of the captions is the order of Model.Allowed: box 0 stands for points and box
        // 3 for raster. Reordering one without the other would store the wrong types.
        const char* captions[] = {"Points", "Lines", "Polygons", "Raster"};
        for (size_t i = 0; i < AllowedChecks.size(); ++i) {
            AllowedChecks[i] = new QCheckBox(captions[i]);
            boxes->addWidget(AllowedChecks[i]);
        }
        layout->addWidget(group);
        SourceMemo = new QPlainTextEdit;
        layout->addWidget(new QLabel("Source:"));
        layout->addWidget(SourceMemo);
    } else {
        TempFeatureCheck = new QCheckBox("Temporary feature class");
        TempEntitiesCheck = new QCheckBox("Temporary features");
        layout->addWidget(TempFeatureCheck);
        layout->addWidget(TempEntitiesCheck);
        CountLabel = new QLabel;
        layout->addWidget(CountLabel);
        SourceEdit = new QLineEdit;
        auto* source = new QFormLayout;
        source->addRow("Source:", SourceEdit);
        layout->addLayout(source);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    OkBtn->setDefault(true);
    layout->addWidget(buttons);
    // OK goes through OkBtnClick rather than straight to accept(), so that a rejected entry can
    // keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OkBtnClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(StyleBtn, &QPushButton::clicked, this, [this] {
        TGeoFeature* feature = Model.GeoFeature();
        // Styles are picked from the project's own list, so without a feature or a project there
        // is nothing to offer and the click does nothing.
        if (!feature || !feature->Project()) return;
        TNewStyle* chosen = SelectStyleDlg(feature->Project()->NewStyles(), Model.SelectedStyle, nullptr, false, true);
        if (!chosen) return;
        // The choice goes to the model first and the edit then shows the text the model made of
        // it. OkBtnClick does not read StyleEdit, so this call is what carries the choice to
        // Model.Ok().
        Model.StyleChosen(chosen);
        StyleEdit->setText(QStr(Model.StyleText));
    });
}

// Loads the model first, since the controls are filled from its fields, and places the window
// last, when its contents are known. May be followed directly by exec().
void TFeatureClassPropertiesForm::SetGeoFeature(TGeoFeature* Feature) {
    Model.SetGeoFeature(Feature);
    NameEdit->setText(QStr(Model.Name));
    StyleEdit->setText(QStr(Model.StyleText));
    if (FDatabaseForm) {
        for (size_t i = 0; i < AllowedChecks.size(); ++i) AllowedChecks[i]->setChecked(Model.Allowed[i]);
        SourceMemo->setPlainText(QStr(Model.Source));
        PlaceFormAtCursor(this);
    } else {
        // findText answers -1 when the model's type is not among the listed names, which leaves
        // the combo without a selection. OkBtnClick turns that state back into an empty TypeText.
        TypeCombo->setCurrentIndex(TypeCombo->findText(QStr(Model.TypeText)));
        TempFeatureCheck->setChecked(Model.TempFeature);
        TempEntitiesCheck->setChecked(Model.TempEntities);
        CountLabel->setText(QStr(Model.CountText));
        SourceEdit->setText(QStr(Model.Source));
        PlaceAtCursorTopLeft(this);
    }
}

void TFeatureClassPropertiesForm::OkBtnClick() {
    Model.Name = StdStr(NameEdit->text());
    if (FDatabaseForm) {
        for (size_t i = 0; i < AllowedChecks.size(); ++i) Model.Allowed[i] = AllowedChecks[i]->isChecked();
        Model.Source = StdStr(SourceMemo->toPlainText());
    } else {
        Model.TypeText = TypeCombo->currentIndex() >= 0 ? StdStr(TypeCombo->currentText()) : std::string();
        Model.TempFeature = TempFeatureCheck->isChecked();
        Model.TempEntities = TempEntitiesCheck->isChecked();
        Model.Source = StdStr(SourceEdit->text());
    }
    // The model must hold the values of all the controls before this call, as it judges its own
    // fields and not the widgets. On an error the dialog stays open with the user's entries
    // untouched, so they can be corrected and confirmed again.
    const std::string error = Model.Ok();
    if (!error.empty()) {
        MessageDlg(error, mtError, mbOK);
        return;
    }
    accept();
}

// ---------------------------------------------------------------------------------------------

TNetworkPropertiesForm::TNetworkPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Network properties");
    auto* layout = new QVBoxLayout(this);
    auto* distance = new QHBoxLayout;
    distance->addWidget(new QLabel("Minimum network distance:"));
    MinDistEdit = new QLineEdit("10");
    distance->addWidget(MinDistEdit);
    UnitsLabel = new QLabel("(map units)");
    distance->addWidget(UnitsLabel);
    layout->addLayout(distance);
    auto* form = new QFormLayout;
    auto* tables = new QHBoxLayout;
    TablesCombo = new QComboBox;
    CreateTableBtn = new QPushButton("Create table");
    tables->addWidget(TablesCombo, 1);
    tables->addWidget(CreateTableBtn);
    form->addRow("Topology table:", tables);
    // The position of a caption fixes the index by which FieldText reads its combo: 0 is the "From
    // node" field, 3 the "Length" field and 6 the "Forward" field. The list needs one caption for
    // each entry of FieldCombos, because the loop runs over the combos.
    const char* fieldCaptions[] = {"\"From node\" field:",      "\"To node\" field:",     "\"Through link\" field:",
                                   "\"Length\" field:",         "\"Start direction\" field:", "\"End direction\" field:",
                                   "\"Forward\" field:"};
    for (size_t i = 0; i < FieldCombos.size(); ++i) {
        FieldCombos[i] = new QComboBox;
        // Editable, so a field name can be typed as well as picked; FieldText reads the current
        // text either way.
        FieldCombos[i]->setEditable(true);
        form->addRow(fieldCaptions[i], FieldCombos[i]);
    }
    layout->addLayout(form);
    // The two radio buttons end up with the same parent, and Qt then makes them exclude each other
    // without a button group. ReadControls relies on this when it looks at BidirectionalCheck
    // alone.
    UnidirectionalCheck = new QRadioButton("Uni-directional links");
    BidirectionalCheck = new QRadioButton("Bi-directional links");
    BidirectionalCheck->setChecked(true);
    layout->addWidget(UnidirectionalCheck);
    layout->addWidget(BidirectionalCheck);
    auto box = [layout](const char* Caption) {
        auto* check = new QCheckBox(Caption);
        layout->addWidget(check);
        return check;
    };
    AllowOnewayCheck = box("Allow one-way links");
    SupernodesCheck = box("Use supernodes");
    MaintainDirectionsCheck = box("Maintain (store) link directions at nodes");
    AllowIntersectCheck = box("Allow links to intersect without a node");
    WarnIntersectCheck = box("Warn at non-node intersections");
    AllowDisjointCheck = box("Allow disjoint networks");
    WarnOrphansCheck = box("Warn when network elements are orphaned");
    RegenTopoCheck = box("Regenerate network topology now");
    ScanErrorsCheck = box("Scan network for errors now");
    // These two stay disabled, with a tooltip giving the reason, and ReadControls does not pass
    // them to the model.
    for (QCheckBox* check : {RegenTopoCheck, ScanErrorsCheck}) {
        check->setEnabled(false);
        check->setToolTip(QStr(NetworkNowUnavailable));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OKBtnClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The clicked and activated signals come from the user and not from setChecked or
    // setCurrentIndex. SetFeature must therefore set the enabled state of the one-way box itself.
    connect(BidirectionalCheck, &QRadioButton::clicked, this, [this] { BidirectionalCheckClick(); });
    connect(UnidirectionalCheck, &QRadioButton::clicked, this, [this] { UnidirectionalCheckClick(); });
    connect(TablesCombo, &QComboBox::activated, this, [this](int) { TablesComboChange(); });
    // The hook is looked up once, while the form is being built, so it has to be installed before
    // the dialog is created for the button to work.
    if (!DatabaseFormHooks().ConnectDatasetForNewTable) {
        CreateTableBtn->setEnabled(false);
        CreateTableBtn->setToolTip("Tables are created through the database manager, which is not available.");
    }
    connect(CreateTableBtn, &QPushButton::clicked, this, [this] { CreateTableBtnClick(); });
    if (QWidget* main = QApplication::activeWindow()) {
        // rect() has its final size after adjustSize, which the centring needs. With the main
        // window at (0, 0) and 1920 x 1080 its centre is (959, 539); a 400 x 600 form has its own
        // centre at (199, 299) and moves to (760, 240).
        adjustSize();
        move(main->geometry().center() - rect().center());
    }
}

// Feature must not be null, as it is dereferenced at once. The unit abbreviation stays empty when
// the project, its projection or the projection's units are absent, and the model receives it in
// that state.
void TNetworkPropertiesForm::SetFeature(TGeoFeature* Feature) {
    std::string units;
    if (TProject* project = Feature->Project())
        if (TCustomProjection* projection = project->Projection(); projection && projection->Units())
            units = projection->Units()->Abbrev;
    Model.SetFeature(Feature, units);
    MinDistEdit->setText(QStr(Model.MinDistText));
    UnitsLabel->setText(QStr(Model.UnitsText));
    (Model.Bidirectional ? BidirectionalCheck : UnidirectionalCheck)->setChecked(true);
    AllowOnewayCheck->setChecked(Model.AllowOneway);
    // One-way links are a choice within bi-directional networks, so the box can be changed just in
    // that mode.
    AllowOnewayCheck->setEnabled(Model.Bidirectional);
    SupernodesCheck->setChecked(Model.Supernodes);
    MaintainDirectionsCheck->setChecked(Model.MaintainDirections);
    AllowIntersectCheck->setChecked(Model.AllowIntersect);
    WarnIntersectCheck->setChecked(Model.WarnIntersect);
    WarnIntersectCheck->setEnabled(Model.WarnIntersectEnabled);
    AllowDisjointCheck->setChecked(Model.AllowDisjoint);
    WarnOrphansCheck->setChecked(Model.WarnOrphans);
    WarnOrphansCheck->setEnabled(Model.WarnOrphansEnabled);
}

void TNetworkPropertiesForm::BidirectionalCheckClick() { AllowOnewayCheck->setEnabled(true); }

// Disabling the box keeps its tick. Switching back brings the earlier choice into view again, and
// ReadControls reports the tick even while the box is grey.
void TNetworkPropertiesForm::UnidirectionalCheckClick() { AllowOnewayCheck->setEnabled(false); }

// Reads the box as it stands now, through a temporary model. The text is thus parsed by the
// model's own rule while Model keeps its values.
double TNetworkPropertiesForm::MinDist() const {
    TNetworkDialogModel reading;
    reading.MinDistText = StdStr(MinDistEdit->text());
    return reading.MinDist();
}

TMapTable* TNetworkPropertiesForm::TopoTable() const {
    // The combo holds names, not tables, so the table is looked up among the feature's detail
    // tables at the moment of the call.
    TGeoFeature* feature = Model.Feature();
    if (!feature || TablesCombo->currentIndex() < 0) return nullptr;
    return feature->DetailTables()->GetByName(StdStr(TablesCombo->currentText()));
}

// at() checks the index, so a number past the last combo throws std::out_of_range instead of
// reading beyond the array.
std::string TNetworkPropertiesForm::FieldText(size_t Index) const { return StdStr(FieldCombos.at(Index)->currentText()); }

// Copies the distance and the link options. The topology table and the field names are not part of
// this; callers get them from TopoTable and the field name methods.
void TNetworkPropertiesForm::ReadControls() {
    Model.MinDistText = StdStr(MinDistEdit->text());
    Model.Bidirectional = BidirectionalCheck->isChecked();
    Model.AllowOneway = AllowOnewayCheck->isChecked();
    Model.Supernodes = SupernodesCheck->isChecked();
    Model.MaintainDirections = MaintainDirectionsCheck->isChecked();
    Model.AllowIntersect = AllowIntersectCheck->isChecked();
    Model.WarnIntersect = WarnIntersectCheck->isChecked();
    Model.AllowDisjoint = AllowDisjointCheck->isChecked();
    Model.WarnOrphans = WarnOrphansCheck->isChecked();
}

void TNetworkPropertiesForm::OKBtnClick() {
    ReadControls();
    const std::string error = Model.Ok();
    if (!error.empty()) {
        MessageDlg(error, mtError, mbOK);
        return;
    }
    accept();
}

void TNetworkPropertiesForm::CreateTableBtnClick() {
    // Closing a question without an answer counts as "no", since the result is compared with
    // mrYes. Both questions are asked before anything is created.
    const bool numeric = MessageDlg("Create numerical fields? Answer \"no\" to create text fields", mtConfirmation,
                                    mbYesNo) == mrYes;
    const bool directions = MessageDlg("Create StartDir and EndDir fields?", mtConfirmation, mbYesNo) == mrYes;
    try {
        // A false result ends the action quietly and an exception is shown to the user; in both
        // cases the list of tables stays as it was.
        if (!Model.CreateTopologyTable(numeric, directions)) return;
    } catch (const std::exception& E) {
        UIServices().ShowException(E.what());
        return;
    }
    TablesCombo->addItem(QStr(Model.TopoTableName));
    // The new name was appended, so it sits at count() - 1; with two names before, that is index
    // 2. Selecting it makes TopoTable look up the new table.
    TablesCombo->setCurrentIndex(TablesCombo->count() - 1);
}

void NetworkPropertiesDlg(TGeoFeature* Feature) {
    TNetworkPropertiesForm form(QApplication::activeWindow());
    form.SetFeature(Feature);
    // The form accepts solely after Model.Ok() reported no error, so the child classes are made
    // from options that passed that check. Cancel creates nothing.
    if (form.exec() == QDialog::Accepted) TNetworkDialogModel::CreateChildClasses(Feature);
}

void InstallFeatureClassDialogs() {
    NoteInstalled(__func__);
    TFeatureClassDialogHandlers handlers;
    // The handlers capture nothing, so they stay valid after this function returns.
    // UsesFeatureClassForm picks the layout for the feature at hand, and the result tells the
    // caller whether the user confirmed.
    handlers.Properties = [](TGeoFeature& Feature) {
        TFeatureClassPropertiesForm form(UsesFeatureClassForm(&Feature), QApplication::activeWindow());
        form.SetGeoFeature(&Feature);
        return form.exec() == QDialog::Accepted;
    };
    handlers.Network = [](TGeoFeature& Feature) { NetworkPropertiesDlg(&Feature); };
    SetFeatureClassDialogHandlers(std::move(handlers));
}

}  // namespace tarvik
