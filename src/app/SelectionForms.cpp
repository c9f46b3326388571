/*
 * Builds the selection dialogs in Qt and carries values between their widgets and the logic
 * objects or helpers that apply the rules. A form is given its project first, which sets up its
 * lists or unit label, and its accessors then read the answers. OK checks the input before
 * closing: a value that raises an expected error is reported and the dialog stays open. The three
 * forms share the class row, the button row and the operator radios, and the proximity and
 * containment forms both turn a multi-class choice into a class list through ChosenClasses. Only
 * the locate variant acts on a map itself; the others just collect.
 */
#include "app/SelectionForms.h"

#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/Units.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dialogs/LocateFeatures.h"
#include "dialogs/Pickers.h"
#include "dialogs/forms/FilterForms.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/QueryItems.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The unit the buffer is read in, which for latitude/longitude is a ground length, not the
// degrees of the coordinates.
std::string SelectionUnitsAbbrev(TProject* Project) {
    // With no project or no projection the text is empty, so the unit label beside the buffer
    // stays blank.
    TCustomProjection* projection = Project ? Project->Projection() : nullptr;
    if (!projection) return std::string();
    const auto* latLon = dynamic_cast<TLatLonProjection*>(projection);
    const TUnit* unit = latLon ? latLon->DistanceUnits() : projection->Units();
    return unit ? unit->Abbrev : std::string();
}

// The class row of the selection dialogs: a read-only text and "...".
QWidget* SelectionFeatureRow(QWidget* Parent, QLineEdit*& Edit, QPushButton*& Button) {
    // Edit and Button are handed back through the references, while Qt's parent chain owns them,
    // so callers never delete them. The edit is read-only because it only displays the classes;
    // typed text would not change the choice held by the form.
    auto* row = new QWidget(Parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    Edit = new QLineEdit(row);
    Edit->setReadOnly(true);
    Button = new QPushButton("...", row);
    Button->setMaximumWidth(32);
    layout->addWidget(Edit, 1);
    layout->addWidget(Button);
    return row;
}

// Only Cancel is wired here. OK is left to each form because it must check its input before
// calling accept(), and the box's own accepted signal is not connected, so pressing OK closes
// nothing by itself.
QDialogButtonBox* SelectionButtons(QDialog* Dialog, QPushButton*& OK, QPushButton*& Cancel) {
    auto* box = new QDialogButtonBox(Dialog);
    OK = box->addButton("OK", QDialogButtonBox::AcceptRole);
    Cancel = box->addButton("Cancel", QDialogButtonBox::RejectRole);
    OK->setDefault(true);
    QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
    return box;
}

}  // namespace

// Keeps the order of the list and skips objects that are neither a class nor a project; a null
// entry fails both casts and is skipped too. The returned pointers are borrowed, not owned.
std::vector<TCustomFeature*> ChosenClasses(const std::vector<TObject*>& List) {
    std::vector<TCustomFeature*> classes;
    for (TObject* o : List) {
        if (auto* f = dynamic_cast<TCustomFeature*>(o)) {
            classes.push_back(f);
        } else if (auto* p = dynamic_cast<TProject*>(o)) {
            // The list is tested on each pass, so a project without one adds nothing.
            for (int i = 0; p->GeoFeatures() && i < p->GeoFeatures()->Count(); ++i)
                classes.push_back(p->GeoFeatures()->GetItem(i));
        }
    }
    return classes;
}

// ---- operator buttons ----

QWidget* TSelectionOperatorButtons::Make(QWidget* Parent) {
    // Must run before Operator() or SetEnabled(), which dereference the four radio pointers filled
    // here. Sharing one parent box makes Qt treat the radios as exclusive, and checking Clear at
    // the start gives Operator() a definite answer from the beginning.
    auto* box = new QGroupBox(Parent);
    auto* layout = new QVBoxLayout(box);
    ClearRadio = new QRadioButton("Clear existing selection", box);
    RefineRadio = new QRadioButton("Refine existing selection", box);
    AddRadio = new QRadioButton("Add to existing selection", box);
    ExcludeRadio = new QRadioButton("Exclude from existing selection", box);
    for (QRadioButton* b : {ClearRadio, RefineRadio, AddRadio, ExcludeRadio}) layout->addWidget(b);
    ClearRadio->setChecked(true);
    return box;
}

// Exclude is the fallthrough and needs no test of its own, as one of the four radios is always
// checked.
TSelectionOperator TSelectionOperatorButtons::Operator() const {
    if (ClearRadio->isChecked()) return TSelectionOperator::soNew;
    if (RefineRadio->isChecked()) return TSelectionOperator::soRefine;
    if (AddRadio->isChecked()) return TSelectionOperator::soAdd;
    return TSelectionOperator::soExclude;
}

void TSelectionOperatorButtons::SetEnabled(bool Value) {
    for (QRadioButton* b : {ClearRadio, RefineRadio, AddRadio, ExcludeRadio}) b->setEnabled(Value);
}

// ---- attribute select and locate by attribute ----

TAttributeSelectForm::TAttributeSelectForm(bool LocateMode, QWidget* Parent)
    : QDialog(Parent), FLocate(LocateMode), FLogic(LocateMode) {
    // This local hides the Locate() method inside the constructor, which is why the OK handler
    // below has to write this->Locate().
    const bool Locate = LocateMode;
    setWindowTitle(Locate ? "Locate by attribute" : "Attribute select");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    form->addRow(Locate ? "Feature class:" : "Feature class:", SelectionFeatureRow(this, FeatureEdit, FeatureBtn));
    TableCombo = new QComboBox(this);
    FieldCombo = new QComboBox(this);
    SearchEdit = new QComboBox(this);
    // Editable, so a value that is not in the list can be searched for. NoInsert stops Enter from
    // adding typed text to the list, which SearchDropDown counts to tell whether the values are
    // loaded.
    SearchEdit->setEditable(true);
    SearchEdit->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(Locate ? "Database table:" : "Detail table:", TableCombo);
    form->addRow(Locate ? "Database field:" : "Attribute field:", FieldCombo);
    auto* searchRow = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addWidget(SearchEdit, 1);
    FilterBtn = new QPushButton("Filter...", searchRow);
    searchLayout->addWidget(FilterBtn);
    form->addRow("Search for:", searchRow);
    layout->addLayout(form);
    QWidget* operators = FOperators.Make(this);
    // Locate() always starts a new selection, so the operators have no effect in that variant and
    // are hidden.
    operators->setVisible(!Locate);
    layout->addWidget(operators);
    layout->addWidget(SelectionButtons(this, OKBtn, CancelBtn));
    // The locate variant stays open after each search, so its second button only ends the dialog
    // and is named Close.
    if (Locate) {
        OKBtn->setText("Locate");
        CancelBtn->setText("Close");
    }
    connect(FeatureBtn, &QPushButton::clicked, this, [this] { FeatureBtnClick(); });
    // The activated signal fires only for a choice by the user, so when ShowLogic refills the
    // combos it does not come back here as a change of table.
    connect(TableCombo, &QComboBox::activated, this, [this](int index) { TableChange(index); });
    connect(FieldCombo, &QComboBox::activated, this, [this] {
        FLogic.Field = StdStr(FieldCombo->currentText());
        // Cleared before the reload: in the locate variant SearchDropDown returns at once while
        // the list has entries, and would keep the values of the previous field.
        SearchEdit->clear();
        SearchDropDown();
    });
    connect(FilterBtn, &QPushButton::clicked, this, [this] { FilterBtnClick(); });
    // Attribute select closes only when the value was accepted. Locate runs the search and leaves
    // the dialog open whatever the outcome.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (!FLocate) {
            if (OKBtnClick()) accept();
        } else {
            this->Locate();
        }
    });
}

// The value list is filled on show, so the class, table and field should be set before the dialog
// opens.
void TAttributeSelectForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    SearchDropDown();
}

void TAttributeSelectForm::SetProject(TProject* Project) {
    FLogic.SetProject(Project);
    ShowLogic();
}

// Copies the logic's state into the widgets, never the other way. It rebuilds both combos, so an
// entry added to the field list by hand, as FilterBtnClick does, lasts only until the next call.
void TAttributeSelectForm::ShowLogic() {
    FeatureEdit->setText(QStr(FLogic.FeatureText));
    const QSignalBlocker a(TableCombo), b(FieldCombo);
    TableCombo->clear();
    for (const TTableEntry& e : FLogic.Tables) TableCombo->addItem(QStr(e.Name));
    TableCombo->setCurrentIndex(FLogic.TableIndex());
    FieldCombo->clear();
    for (const std::string& f : FLogic.FieldNames) FieldCombo->addItem(QStr(f));
    // findText gives -1 for a field that is not in the list, which leaves the combo with nothing
    // chosen.
    FieldCombo->setCurrentIndex(FieldCombo->findText(QStr(FLogic.Field)));
}

void TAttributeSelectForm::FeatureBtnClick() {
    TSelectFeatureOptions options;
    options.Include(TSelectFeatureOption::sfExternal);
    options.Include(TSelectFeatureOption::sfAttributesOnly);
    TCustomFeature* chosen = SelectFeatureInViewDlg(FLocate ? "Select feature" : "Select feature", FLogic.Project(),
                                                    options, nullptr, nullptr, nullptr, TFeatureTypes5(),
                                                    FLogic.Feature());
    SetFeature(dynamic_cast<TGeoFeature*>(chosen));
}

void TAttributeSelectForm::SetFeature(TGeoFeature* Feature) {
    FLogic.SetFeature(Feature);
    // The old search value belonged to a field of the former class.
    SearchEdit->clear();
    ShowLogic();
}

// The order matters: the logic takes the new table first, ShowLogic then refills the field combo
// from it, and SearchDropDown comes last because it reads the field from that combo.
void TAttributeSelectForm::TableChange(int Index) {
    FLogic.SetTableIndex(Index);
    SearchEdit->clear();
    ShowLogic();
    SearchDropDown();
}

void TAttributeSelectForm::SearchDropDown() {
    // The locate variant loads the values once and keeps them until the list is cleared. Attribute
    // select asks for them again on every call.
    if (FLocate && SearchEdit->count() > 0) return;
    // UniqueValues takes no argument, so the field shown has to be stored in the logic first.
    FLogic.Field = StdStr(FieldCombo->currentText());
    // Saved and put back at the end, because clearing the combo and adding the first item to it
    // both overwrite the edit text. Without this a half-typed value would be replaced by the first
    // value in the list.
    const QString text = SearchEdit->currentText();
    const QSignalBlocker block(SearchEdit);
    SearchEdit->clear();
    for (const std::string& v : FLogic.UniqueValues()) SearchEdit->addItem(QStr(v));
    SearchEdit->setEditText(text);
}

// Runs the filter wizard and turns its result into the search condition. Attribute select needs a
// table with a schema, while locate needs one that passes Test(); otherwise the click does
// nothing. Cancelling the wizard leaves the logic and the widgets as they were.
void TAttributeSelectForm::FilterBtnClick() {
    TMapTable* table = FLogic.Table();
    if (!table) return;
    TSQLTable* schema = table->GetSQLTable();
    if (!schema && !FLocate) return;
    if (FLocate && !table->Test()) return;
    TBuildFilterForm wizard(this);
    wizard.setWindowTitle("Filter wizard");
    if (!FLocate) {
        // Attribute select hands the wizard the table's temporary filter tree, so it opens on the
        // conditions kept from the last run. The locate variant starts with none.
        wizard.SetMapTable(table);
        wizard.SetQuery(table->TempFilterTree());
        if (schema) wizard.SetColumns(schema->Columns.get(), table->QueryConnection(), table->TableName);
    }
    if (wizard.exec() != QDialog::Accepted) return;
    // Kept on the table for the next time the wizard opens.
    if (!FLocate) table->SetTempFilterTree(wizard.Query());
    FLogic.SetFilter(wizard.Filter());
    // The filter is not tied to one field, so the field combo switches to a special entry. It is
    // added only when missing, so a second run of the wizard reuses it instead of adding another.
    if (FieldCombo->findText(MultipleFieldsEntry) < 0) FieldCombo->addItem(MultipleFieldsEntry);
    FieldCombo->setCurrentIndex(FieldCombo->findText(MultipleFieldsEntry));
    SearchEdit->setEditText(QStr(wizard.Filter()));
}

// Moves the shown field and text into the logic and lets it check them. Only ELocateValueError is
// turned into a message; any other exception passes on to the caller.
bool TAttributeSelectForm::OKBtnClick() {
    FLogic.Field = StdStr(FieldCombo->currentText());
    FLogic.SearchText = StdStr(SearchEdit->currentText());
    try {
        FLogic.Accept();
    } catch (const ELocateValueError& e) {
        ShowMessage(e.Message());
        return false;
    }
    // Shows the logic's text again after Accept, so the edit agrees with what Text() is built
    // from.
    SearchEdit->setEditText(QStr(FLogic.SearchText));
    return true;
}

// OKBtnClick has to come first, because it stores the field and text that HasCondition() and
// Text() go by. With a rejected value, no map or no condition, the map's selection and view are
// left alone.
bool TAttributeSelectForm::Locate() {
    if (!OKBtnClick() || !DrawTarget || !FLogic.HasCondition()) return false;
    // soNew replaces the map's existing selection. The zoom that follows does not depend on the
    // result, which is only passed back to the caller.
    const bool done = DrawTarget->Selections().AttributeSelect(FLogic.Table(), FLogic.Text(), TSelectionOperator::soNew);
    DrawTarget->ZoomToSelection(0);
    return done;
}

// ---- proximity ----

TProximitySelectForm::TProximitySelectForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Proximity select");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    QPushButton* featureBtn = nullptr;
    form->addRow("Feature class:", SelectionFeatureRow(this, FeatureEdit, featureBtn));
    auto* bufferRow = new QWidget(this);
    auto* bufferLayout = new QHBoxLayout(bufferRow);
    bufferLayout->setContentsMargins(0, 0, 0, 0);
    BufferEdit = new QLineEdit(bufferRow);
    UnitsLabel = new QLabel(bufferRow);
    bufferLayout->addWidget(BufferEdit, 1);
    bufferLayout->addWidget(UnitsLabel);
    form->addRow("Buffer distance:", bufferRow);
    layout->addLayout(form);
    CompletelyInsideCheck = new QCheckBox("Completely inside", this);
    OutsideCheck = new QCheckBox("Outside/away", this);
    layout->addWidget(CompletelyInsideCheck);
    layout->addWidget(OutsideCheck);
    layout->addWidget(FOperators.Make(this));
    QPushButton *ok = nullptr, *cancel = nullptr;
    layout->addWidget(SelectionButtons(this, ok, cancel));
    connect(featureBtn, &QPushButton::clicked, this, [this] { FeatureBtnClick(); });
    // The two checks combine, so the wording of one follows the other: with Outside/away on, the
    // other check asks for features completely outside rather than completely inside.
    connect(OutsideCheck, &QCheckBox::toggled, this, [this](bool on) {
        CompletelyInsideCheck->setText(on ? "Completely outside" : "Completely inside");
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        try {
            // Called only for its exception; the number is dropped. Text that cannot be read as a
            // number shows the message and keeps the dialog open, and the caller's later Buffer()
            // reads the same edit again.
            Buffer();
        } catch (const Exception& e) {
            ShowMessage(e.Message());
            return;
        }
        accept();
    });
}

void TProximitySelectForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

void TProximitySelectForm::SetProject(TProject* Project) {
    FProject = Project;
    UnitsLabel->setText(QStr(SelectionUnitsAbbrev(Project)));
}

void TProximitySelectForm::FeatureBtnClick() {
    std::vector<TObject*> list;
    // Cancelling the chooser keeps the classes chosen before.
    if (SelectFeaturesDlg("Proximity select", FProject, list)) SetFeatures(ChosenClasses(list));
}

// Stores borrowed pointers, so the classes must outlive their use here, and none may be null since
// each is asked for its name. Names are joined by commas without spaces: Roads and Rivers show as
// "Roads,Rivers".
void TProximitySelectForm::SetFeatures(const std::vector<TCustomFeature*>& Features) {
    FFeatures = Features;
    std::string text;
    for (TCustomFeature* f : Features) text += (text.empty() ? "" : ",") + f->GetName();
    FeatureEdit->setText(QStr(text));
}

double TProximitySelectForm::Buffer() const { return SelectionBuffer(StdStr(BufferEdit->text())); }
bool TProximitySelectForm::Outside() const { return OutsideCheck->isChecked(); }
bool TProximitySelectForm::Complete() const { return CompletelyInsideCheck->isChecked(); }

// ---- containment ----

TContainmentSelectForm::TContainmentSelectForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Containment select");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    QPushButton* featureBtn = nullptr;
    form->addRow("Feature class:", SelectionFeatureRow(this, FeatureEdit, featureBtn));
    auto* bufferRow = new QWidget(this);
    auto* bufferLayout = new QHBoxLayout(bufferRow);
    bufferLayout->setContentsMargins(0, 0, 0, 0);
    // Starts at 0 so that the optional width already holds a number when the user leaves it alone.
    BufferEdit = new QLineEdit("0", bufferRow);
    BufferEdit->setToolTip("Specify a boundary width if you might have entities with small parts that cross the boundary");
    UnitsLabel = new QLabel(bufferRow);
    bufferLayout->addWidget(BufferEdit, 1);
    bufferLayout->addWidget(UnitsLabel);
    bufferLayout->addWidget(new QLabel("(optional)", bufferRow));
    form->addRow("Boundary width:", bufferRow);
    layout->addLayout(form);
    ContainedByCheck = new QCheckBox("Contained by", this);
    layout->addWidget(ContainedByCheck);
    // This panel and NormalSelectPanel take turns: the polygon choice shows for "Contained by",
    // the outside and partial options otherwise.
    PolySelectPanel = new QWidget(this);
    auto* poly = new QVBoxLayout(PolySelectPanel);
    RadioButton1 = new QRadioButton("All polygons", PolySelectPanel);
    RadioButton2 = new QRadioButton("Smallest polygon", PolySelectPanel);
    RadioButton3 = new QRadioButton("Largest polygon", PolySelectPanel);
    for (QRadioButton* b : {RadioButton1, RadioButton2, RadioButton3}) poly->addWidget(b);
    RadioButton1->setChecked(true);
    layout->addWidget(PolySelectPanel);
    NormalSelectPanel = new QWidget(this);
    auto* normal = new QVBoxLayout(NormalSelectPanel);
    OutsideCheck = new QCheckBox("Outside", NormalSelectPanel);
    PartialCheck = new QCheckBox("Partially inside", NormalSelectPanel);
    auto* percentRow = new QHBoxLayout();
    InsidePercentageCheck = new QCheckBox("At least", NormalSelectPanel);
    InsidePercentageEdit = new QLineEdit("50", NormalSelectPanel);
    InsidePercentageLabel = new QLabel("% inside", NormalSelectPanel);
    percentRow->addWidget(InsidePercentageCheck);
    percentRow->addWidget(InsidePercentageEdit);
    percentRow->addWidget(InsidePercentageLabel);
    normal->addWidget(OutsideCheck);
    normal->addWidget(PartialCheck);
    normal->addLayout(percentRow);
    // Matches the unchecked start of PartialCheck, whose toggled signal fires only on a change and
    // so would not set this first state.
    for (QWidget* w : std::initializer_list<QWidget*>{InsidePercentageCheck, InsidePercentageEdit, InsidePercentageLabel})
        w->setEnabled(false);
    layout->addWidget(NormalSelectPanel);
    layout->addWidget(FOperators.Make(this));
    // Has to follow Make, which creates the button. The remaining three still give Operator() its
    // answer, with Clear checked at first.
    FOperators.ExcludeRadio->setVisible(false);
    QPushButton *ok = nullptr, *cancel = nullptr;
    layout->addWidget(SelectionButtons(this, ok, cancel));
    connect(featureBtn, &QPushButton::clicked, this, [this] { FeatureBtnClick(); });
    // Uses clicked rather than toggled, so only the user's own click writes to the logic; the
    // setChecked call in ShowClasses does not come back through here.
    connect(ContainedByCheck, &QCheckBox::clicked, this, [this](bool on) {
        FLogic.ContainedByChecked = on;
        PolySelectPanel->setVisible(on);
        NormalSelectPanel->setVisible(!on);
    });
    connect(OutsideCheck, &QCheckBox::toggled, this, [this](bool on) {
        PartialCheck->setText(on ? "Partially outside" : "Partially inside");
        InsidePercentageLabel->setText(on ? "% outside" : "% inside");
    });
    connect(PartialCheck, &QCheckBox::toggled, this, [this](bool on) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{InsidePercentageCheck, InsidePercentageEdit, InsidePercentageLabel})
            w->setEnabled(on);
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        try {
            Buffer();
        } catch (const Exception& e) {
            ShowMessage(e.Message());
            return;
        }
        // Accept() stores the polygon mode in the logic, while accept() is Qt's and closes the
        // dialog. Both run only after the width has been read without an error.
        Accept();
        accept();
    });
}

void TContainmentSelectForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// SelectionHasPolys must be set before this call, since its value is handed to the logic only
// here.
void TContainmentSelectForm::SetProject(TProject* Project) {
    FProject = Project;
    FLogic.SetProject(Project, SelectionHasPolys);
    UnitsLabel->setText(QStr(SelectionUnitsAbbrev(Project)));
    // Qt refuses to uncheck the checked radio of an exclusive group, so the true call does the
    // work. With cbSmallest the first call is ignored while "All polygons" is checked, the second
    // checks "Smallest polygon" and thereby clears the first, and the third changes nothing.
    RadioButton1->setChecked(FLogic.ContainedByMode == TContainedByMode::cbAll);
    RadioButton2->setChecked(FLogic.ContainedByMode == TContainedByMode::cbSmallest);
    RadioButton3->setChecked(FLogic.ContainedByMode == TContainedByMode::cbLargest);
    ShowClasses();
}

void TContainmentSelectForm::FeatureBtnClick() {
    std::vector<TObject*> list;
    if (SelectFeaturesDlg("Containment select", FProject, list)) SetFeatures(ChosenClasses(list));
}

void TContainmentSelectForm::SetFeatures(const std::vector<TCustomFeature*>& Features) {
    FLogic.SetFeatures(Features);
    ShowClasses();
}

// Brings the class text, the "Contained by" check and the two panels in line with the logic. It
// runs after each change of project or classes, as either may change what the logic allows.
void TContainmentSelectForm::ShowClasses() {
    FeatureEdit->setText(QStr(FLogic.FeatureText()));
    ContainedByCheck->setEnabled(FLogic.ContainedByEnabled());
    ContainedByCheck->setChecked(FLogic.ContainedByChecked);
    PolySelectPanel->setVisible(FLogic.PolySelectVisible());
    NormalSelectPanel->setVisible(!FLogic.PolySelectVisible());
}

double TContainmentSelectForm::Buffer() const { return SelectionBuffer(StdStr(BufferEdit->text())); }

// Largest is the fallthrough when neither of the first two radios is checked.
TContainedByMode TContainmentSelectForm::ContainedByMode() const {
    if (RadioButton1->isChecked()) return TContainedByMode::cbAll;
    if (RadioButton2->isChecked()) return TContainedByMode::cbSmallest;
    return TContainedByMode::cbLargest;
}

bool TContainmentSelectForm::Outside() const { return OutsideCheck->isChecked(); }
bool TContainmentSelectForm::Partial() const { return PartialCheck->isChecked(); }

// Returns 0 when "At least" is unchecked or the text is not a whole number. " 75 " gives 75 after
// trimming, while "12.5" fails in toInt and gives 0.
int TContainmentSelectForm::PartialPercentage() const {
    if (!InsidePercentageCheck->isChecked()) return 0;
    bool ok = false;
    const int value = InsidePercentageEdit->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

void TContainmentSelectForm::Accept() {
    // Stored before the logic's Accept, so that it works with the mode now shown.
    FLogic.ContainedByMode = ContainedByMode();
    FLogic.Accept();
}

}  // namespace tarvik
