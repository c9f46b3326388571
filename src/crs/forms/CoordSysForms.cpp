/*
 * Holds the dialogs for browsing the catalogue of coordinate systems, viewing a project's system
 * with its projected companion, and editing a system with its parameters and its transformation to
 * WGS 84. An entry chosen in the browser comes back to TCoordinateSystemForm, which makes a
 * projection object of it and either installs it in the project or passes it to the conversion
 * hook. The properties editor works on a copy, which Set installs and Convert hands to the same
 * hook. The two hooks and the last chosen name are shared by the whole program.
 */
#include "crs/forms/CoordSysForms.h"

#include "crs/CenterLonProjection.h"
#include "crs/CoordSystems.h"
#include "crs/LatLonProjection.h"
#include "crs/TransformationMethods.h"
#include "crs/Units.h"
#include "crs/forms/DatumForms.h"
#include "features/GeoFeatures.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace crs_coordsys_forms {


// A static inside the function is built on first use, so the hook can be installed at any moment
// of start-up. It begins empty, and callers must test it before calling.
TProjectBoundsHook& BoundsHook() {
    static TProjectBoundsHook hook;
    return hook;
}
// A true result is taken to mean that the project now uses the new system; the forms then refresh
// or close. On false they stay as they are.
TChangeProjectionHook& ChangeHook() {
    static TChangeProjectionHook hook;
    return hook;
}

const char* const SettingsKey = "\\Software\\Tarvik GIS";
// ExpandArea knows this child by its missing area pointer, not by the text, so the wording can
// change freely.
const char* const Placeholder = "No sub-areas";
// These texts go unchanged to SetAxis1Orient and SetAxis2Orient and are searched for when a system
// is loaded, so they must match the projection's own spelling.
const char* const Orientations[] = {"East", "North", "West", "South"};

// Caption i belongs to Values[i] of a section. The text arrays in ShowSystem and SetCoordSystem
// follow the same order, so a change here has to be made in all three places.
const char* const Captions[] = {"Coordinate system:",        "Projection:",
                                "Datum:",                    "Units:",
                                "First axis name:",          "Second axis name:",
                                "First axis abbreviation:",  "Second axis abbreviation:",
                                "First axis orientation:",   "Second axis orientation:",
                                "First axis direction:",     "Second axis direction:"};

QString Degrees(int32_t v) { return QString::number(v) + QString::fromUtf8("\xC2\xB0"); }

void ShowBelow(QDialog& dialog, QWidget* button) {
    dialog.move(button->mapToGlobal(QPoint(0, button->height())));
}

// Runs an action of a button: its error is shown to the user.
template <typename F>
void Guarded(F action) {
    // Qt does not support exceptions leaving a slot, so the whole action of the button runs inside
    // this block. Types not derived from Exception still pass through.
    try {
        action();
    } catch (const Exception& e) {
        ShowMessage(e.Message());
    }
}

// A null pointer gives false, here and in IsCenterLon, so callers may pass a companion that does
// not exist.
bool IsLatLon(const TCustomProjection* p) { return dynamic_cast<const TLatLonProjection*>(p); }
bool IsCenterLon(const TCustomProjection* p) {
    return dynamic_cast<const TCenterLonSpheroidProjection*>(p);
}

TUnits& Units() { return GlobalUnits(); }

}  // namespace crs_coordsys_forms


// An empty function switches the bounds check off, since SelectMain tests the hook first.
void SetProjectBoundsHook(TProjectBoundsHook Hook) {
    NoteInstalled(__func__);
    crs_coordsys_forms::BoundsHook() = std::move(Hook);
}
void SetChangeProjectionHook(TChangeProjectionHook Hook) {
    NoteInstalled(__func__);
    crs_coordsys_forms::ChangeHook() = std::move(Hook);
}

// Returns false and leaves Bounds untouched when there are no features; SelectMain then accepts
// either kind of system.
bool ProjectFeatureBounds(TProject& Project, TDRect& Bounds) {
    TGeoFeatures* features = Project.GeoFeatures();
    if (!features || features->IsEmpty()) return false;
    Bounds = features->BoundsRect();
    return true;
}

// Until this or another call of SetProjectBoundsHook has run, SelectMain does not compare the
// features with the chosen system.
void InstallProjectBoundsCheck() {
    NoteInstalled(__func__);
    SetProjectBoundsHook(ProjectFeatureBounds);
}

// Empty until the first browser is built, which fills it from the registry or with a default. It
// is returned by reference because the browser also writes the new choice through it.
std::string& LastCoordSys() {
    static std::string name;
    return name;
}

TProjectionPtr<TCustomProjection> MakeSystemFromEntry(TProject* Project, const TCoordSystem& Entry) {
    TProjectionPtr<TCustomProjection> p = CreateProjectionByName(Project, Entry.Projection);
    if (!p) throw Exception("Projection method \"" + Entry.Projection + "\" not found");
    // Assign takes a pointer to a non-const object, hence the cast. Entry may be a row of the
    // shared catalogue and must not be changed through it.
    p->Assign(const_cast<TCoordSystem*>(&Entry));
    return p;
}

// Returns null when the user cancels, when the chosen name has no catalogue entry, and when the
// system cannot be made; in the last case the error has already been shown. Place runs before the
// dialog opens, so it can set the position without a visible jump.
TProjectionPtr<TCustomProjection> ChooseCoordSystem(TProject* Project, QWidget* Parent,
                                                    const std::function<void(QWidget*)>& Place) {
    TSelectCoordSystemForm form(Parent);
    if (Place) Place(&form);
    if (form.exec() != QDialog::Accepted || !form.CoordSystem) return nullptr;
    try {
        return MakeSystemFromEntry(Project, *form.CoordSystem);
    } catch (const Exception& e) {
        ShowMessage(e.Message());
        return nullptr;
    }
}

// --- catalogue browser -------------------------------------------------------------------------

TSelectCoordSystemForm::TSelectCoordSystemForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select coordinate system"));
    // The reference makes a value found here last for the whole run. A choice made earlier in the
    // run comes first, then the one in the registry, then WGS 84, so the registry is not read
    // again once a name is known.
    std::string& last = LastCoordSys();
    if (last.empty()) {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(crs_coordsys_forms::SettingsKey)) last = reg.ReadString("LastCS");
        if (last.empty()) last = "WGS 84";
    }
    AreaTree = new QTreeWidget(this);
    AreaTree->setHeaderHidden(true);
    FilterEdit = new QLineEdit(this);
    FilterEdit->setPlaceholderText(QStringLiteral("Part of the name"));
    SystemList = new QListWidget(this);
    DetailButton = new QPushButton(QStringLiteral("Detail..."), this);
    SelectButton = new QPushButton(QStringLiteral("Select"), this);
    SelectButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Area of use:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Coordinate systems:"), this), 0, 1);
    grid->addWidget(AreaTree, 1, 0, 2, 1);
    grid->addWidget(FilterEdit, 1, 1);
    grid->addWidget(SystemList, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DetailButton);
    buttons->addStretch();
    buttons->addWidget(SelectButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 3, 0, 1, 2);
    resize(720, 480);

    TAreaOfUse& root = AreasOfUse();
    auto* all = new QTreeWidgetItem(AreaTree, QStringList(QStringLiteral("All")));
    // Each area node carries a plain pointer to its area, stored as void* and cast back to
    // TAreaOfUse* in ExpandArea and SelectArea. The tree does not own the areas, so they must
    // outlive the form.
    all->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&root)));
    // Just the first level is built here. Deeper levels are added by ExpandArea when their parent
    // is opened.
    for (int i = 0; i < root.SubAreas()->Count(); ++i) AddAreaNode(all, root.SubAreas()->Items(i));
    connect(AreaTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { ExpandArea(item); });
    connect(AreaTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { SelectArea(item); });
    connect(FilterEdit, &QLineEdit::textChanged, this, [this] { FillList(); });
    connect(SystemList, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(SystemList, &QListWidget::itemDoubleClicked, this, [this] { SelectClick(); });
    connect(SelectButton, &QPushButton::clicked, this, [this] { SelectClick(); });
    connect(DetailButton, &QPushButton::clicked, this, [this] { DetailClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    all->setExpanded(true);
    // This must follow the connections above: making the root current fires currentItemChanged,
    // and SelectArea then fills the list for the first time.
    AreaTree->setCurrentItem(all);
    UpdateButtons();
}

void TSelectCoordSystemForm::AddAreaNode(QTreeWidgetItem* Parent, TAreaOfUse* Area) {
    auto* node = new QTreeWidgetItem(Parent, QStringList(QStr(Area->Name)));
    node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(Area)));
    // Qt draws the arrow for expanding only on a node that has children. One dummy child provides
    // it without building the whole branch.
    if (Area->SubAreas()->Count() > 0)
        new QTreeWidgetItem(node, QStringList(QString::fromLatin1(crs_coordsys_forms::Placeholder)));
}

// Replaces the dummy child by the real sub-areas the first time a node is opened.
void TSelectCoordSystemForm::ExpandArea(QTreeWidgetItem* Item) {
    if (!Item || Item->childCount() == 0) return;
    QTreeWidgetItem* first = Item->child(0);
    // A first child with an area pointer means that the level is already built, as it is for the
    // root after the constructor. Without this test, opening a node again would delete its first
    // child and add all the sub-areas a second time.
    if (!first->data(0, Qt::UserRole).isNull()) return;
    // takeChild detaches the item and passes its ownership to the caller, so it has to be deleted
    // here.
    delete Item->takeChild(0);
    auto* area = static_cast<TAreaOfUse*>(Item->data(0, Qt::UserRole).value<void*>());
    for (int i = 0; i < area->SubAreas()->Count(); ++i) AddAreaNode(Item, area->SubAreas()->Items(i));
}

// Without a current node the area becomes null, and FillList then leaves the list empty.
void TSelectCoordSystemForm::SelectArea(QTreeWidgetItem* Item) {
    FArea = Item ? static_cast<TAreaOfUse*>(Item->data(0, Qt::UserRole).value<void*>()) : nullptr;
    FillList();
}

// Rebuilds the list from the current area and the filter text. It runs for each change of either,
// so it must not depend on what the list held before.
void TSelectCoordSystemForm::FillList() {
    // Clearing the list and selecting a row would fire itemSelectionChanged in the middle of the
    // rebuild. The signals are held back and UpdateButtons is called once at the end instead.
    const QSignalBlocker block(SystemList);
    SystemList->clear();
    if (FArea) {
        const std::string filter = LowerCase(StdStr(FilterEdit->text()));
        // Sorting a copy leaves the order of the area's own list alone.
        TStringList names;
        names.Assign(*FArea->CoordSystems());
        names.Sort();
        for (int i = 0; i < names.Count(); ++i) {
            // Both sides are in lower case, so "utm" finds a name containing "UTM" at any
            // position. An empty filter keeps every name.
            if (!filter.empty() && LowerCase(names[i]).find(filter) == std::string::npos) continue;
            SystemList->addItem(QStr(names[i]));
            // The comparison is exact. If the last chosen name lies outside this area or is
            // filtered out, nothing is selected and both buttons go grey.
            if (names[i] == LastCoordSys()) SystemList->setCurrentRow(SystemList->count() - 1);
        }
    }
    UpdateButtons();
}

void TSelectCoordSystemForm::UpdateButtons() {
    const bool selected = !SystemList->selectedItems().isEmpty();
    SelectButton->setEnabled(selected);
    DetailButton->setEnabled(selected);
}

void TSelectCoordSystemForm::SelectClick() {
    // A double click arrives here without passing the Select button, so its enabled state is no
    // protection.
    if (SystemList->selectedItems().isEmpty()) return;
    const std::string name = StdStr(SystemList->selectedItems().front()->text());
    LastCoordSys() = name;
    // The text in the list is the key into the catalogue. The entry found belongs to the catalogue
    // and not to the form, so callers can use it after the form is gone, but they must test it for
    // null.
    CoordSystem = GlobalCoordSystems().GetByName(name);
    TRegistry reg;
    // If the key cannot be opened, the choice still holds for this run through LastCoordSys.
    if (reg.OpenKey(crs_coordsys_forms::SettingsKey, true)) reg.WriteString("LastCS", name);
    accept();
}

void TSelectCoordSystemForm::DetailClick() {
    if (SystemList->selectedItems().isEmpty()) return;
    const TCoordSystem* entry = GlobalCoordSystems().GetByName(StdStr(SystemList->selectedItems().front()->text()));
    if (!entry) return;
    TCoordinateSystemForm form(this);
    form.SetCoordSystem(entry);
    // The size has to be settled before the window is shown, because the position below is
    // computed from its width and height.
    form.adjustSize();
    const QPoint at = DetailButton->mapToGlobal(QPoint(0, 0));
    // Puts the window above the button, with its right edge one ConvertButton width to the right
    // of the button's left edge, but at least 5 pixels from the left and top. With the button at
    // (300, 400), a ConvertButton 80 wide and a form of 500 by 300, x is 300 + 80 - 500 = -120,
    // raised to 5, and y is 400 - 300 = 100.
    form.move(std::max(5, at.x() + form.ConvertButton->width() - form.width()),
              std::max(5, at.y() - form.height()));
    form.exec();
}

// --- overview ----------------------------------------------------------------------------------

namespace crs_coordsys_forms {

// Builds twelve pairs of caption and value, two pairs to a row. Index 5 lands in row 2, with its
// caption in column 2 and its value in column 3. The labels become children of owner, so hiding
// owner hides them all.
QGridLayout* SectionLayout(QWidget* owner, TCoordinateSystemForm::TSection& section) {
    auto* grid = new QGridLayout;
    for (int i = 0; i < 12; ++i) {
        auto* value = new QLabel(owner);
        section.Values.push_back(value);
        grid->addWidget(new QLabel(QString::fromLatin1(Captions[i]), owner), i / 2, (i % 2) * 2);
        grid->addWidget(value, i / 2, (i % 2) * 2 + 1);
    }
    return grid;
}

// The caller must pass a system, not null. A system without units is shown as "Meter".
void ShowSystem(TCoordinateSystemForm::TSection& section, TCustomProjection* p) {
    const QString texts[] = {QStr(p->CoordSysName()),   QStr(p->GetName()),
                             QStr(p->DatumName()),      QStr(p->Units() ? p->Units()->NameSingular() : "Meter"),
                             QStr(p->Axis1Name),        QStr(p->Axis2Name),
                             QStr(p->Axis1Abbrev),      QStr(p->Axis2Abbrev),
                             QStr(p->GetAxis1Orient()), QStr(p->GetAxis2Orient()),
                             Degrees(p->Axis1Direction()), Degrees(p->Axis2Direction())};
    for (int i = 0; i < 12; ++i) section.Values[static_cast<size_t>(i)]->setText(texts[i]);
}

}  // namespace crs_coordsys_forms

TCoordinateSystemForm::TCoordinateSystemForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Coordinate system"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(crs_coordsys_forms::SectionLayout(this, Main));
    SelectButton = new QPushButton(QStringLiteral("Select..."), this);
    ConvertButton = new QPushButton(QStringLiteral("Convert..."), this);
    EditButton = new QPushButton(QStringLiteral("Edit..."), this);
    auto* mainButtons = new QHBoxLayout;
    mainButtons->addStretch();
    mainButtons->addWidget(SelectButton);
    mainButtons->addWidget(ConvertButton);
    mainButtons->addWidget(EditButton);
    layout->addLayout(mainButtons);
    CompanionBox = new QGroupBox(QStringLiteral("Projected coordinate system:"), this);
    auto* box = new QVBoxLayout(CompanionBox);
    // The labels belong to CompanionBox and not to the form, so they appear and vanish with the
    // box.
    box->addLayout(crs_coordsys_forms::SectionLayout(CompanionBox, Companion));
    UseProjectedCheck = new QCheckBox(QStringLiteral("Use projected coordinate system for measurements"), CompanionBox);
    PickMeridianCheck = new QCheckBox(QStringLiteral("Pick appropriate local central meridian"), CompanionBox);
    PickMeridianCheck->setChecked(true);
    Select2Button = new QPushButton(QStringLiteral("Select..."), CompanionBox);
    Edit2Button = new QPushButton(QStringLiteral("Edit..."), CompanionBox);
    auto* companionButtons = new QHBoxLayout;
    companionButtons->addWidget(UseProjectedCheck);
    companionButtons->addStretch();
    companionButtons->addWidget(Select2Button);
    companionButtons->addWidget(Edit2Button);
    box->addWidget(PickMeridianCheck);
    box->addLayout(companionButtons);
    layout->addWidget(CompanionBox);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(CloseButton);
    layout->addLayout(closeRow);
    CompanionBox->hide();

    // Run gets its entry through this member, so another source of entries can take the browser's
    // place. Null stands for a cancelled choice.
    ChooseEntry = [this]() -> const TCoordSystem* {
        TSelectCoordSystemForm form(this);
        return form.exec() == QDialog::Accepted ? form.CoordSystem : nullptr;
    };
    connect(SelectButton, &QPushButton::clicked, this, [this] { Run([this](const TCoordSystem& e) { SelectMain(e); }); });
    connect(ConvertButton, &QPushButton::clicked, this, [this] { Run([this](const TCoordSystem& e) { ConvertMain(e); }); });
    connect(Select2Button, &QPushButton::clicked, this,
            [this] { Run([this](const TCoordSystem& e) { SelectCompanion(e); }); });
    // The lambda reads the field at the moment of the click. At this point both fields are still
    // null, and they change each time another system is installed.
    connect(EditButton, &QPushButton::clicked, this, [this] { EditClick(FProjection); });
    connect(Edit2Button, &QPushButton::clicked, this, [this] { EditClick(FProjection2); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseClick(); });
}

// Gives back the references that Hold took.
TCoordinateSystemForm::~TCoordinateSystemForm() {
    Hold(FProjection, nullptr);
    Hold(FProjection2, nullptr);
}

// Keeps one reference for each system that the form points to. The new value is referenced before
// the old one is released: when both are the same object and this is its last reference, the other
// order would destroy it.
void TCoordinateSystemForm::Hold(TCustomProjection*& Field, TCustomProjection* Value) {
    if (Value) Value->Reference();
    if (Field) Field->Release();
    Field = Value;
}

// The project is taken from the system itself. A system without a project can be looked at, but
// Select and Convert stay disabled.
void TCoordinateSystemForm::SetProjection(TCustomProjection* Value) {
    Hold(FProjection, Value);
    FProject = Value ? Value->Project() : nullptr;
    ShowMain();
}

void TCoordinateSystemForm::SetProjection2(TCustomProjection* Value) {
    Hold(FProjection2, Value);
    ShowCompanion();
}

void TCoordinateSystemForm::ShowMain() {
    if (!FProjection) return;
    crs_coordsys_forms::ShowSystem(Main, FProjection);
    const bool latLon = crs_coordsys_forms::IsLatLon(FProjection);
    // The tick can be changed just for a latitude/longitude system, the kind that has a separate
    // projected companion.
    UseProjectedCheck->setEnabled(latLon);
    if (FProject) {
        // The project is the source of both ticks. Without one they keep the state they had.
        UseProjectedCheck->setChecked(FProject->UseProjection2());
        PickMeridianCheck->setChecked(FProject->PickMeridian());
    }
    // Replacing the system needs a project with the capAuthor capability. Converting needs the
    // same, and a main system that is not a TNonEarthProjection.
    SelectButton->setEnabled(FProject && FProject->CapabilitySupported(TCapability::capAuthor));
    ConvertButton->setEnabled(SelectButton->isEnabled() &&
                              !dynamic_cast<TNonEarthProjection*>(FProjection));
    ShowCompanion();
}

// Every latitude/longitude system gets the section: it is where the user chooses the first
// companion too, so without one it shows empty fields and only "Select..." does something.
void TCoordinateSystemForm::ShowCompanion() {
    const bool shown = crs_coordsys_forms::IsLatLon(FProjection);
    CompanionBox->setVisible(shown);
    if (!shown) return;
    if (FProjection2)
        crs_coordsys_forms::ShowSystem(Companion, FProjection2);
    else
        for (QLabel* value : Companion.Values) value->clear();
    Edit2Button->setEnabled(FProjection2 != nullptr);
    // IsCenterLon is false for a missing companion, so the tick is disabled then as well.
    PickMeridianCheck->setEnabled(crs_coordsys_forms::IsCenterLon(FProjection2));
}

// Shows a catalogue entry as it is stored, without making a projection object. No project is
// attached, so all buttons but Close are hidden and closing changes nothing. The order of the
// texts is that of Captions.
void TCoordinateSystemForm::SetCoordSystem(const TCoordSystem* Value) {
    if (!Value) return;
    const QString texts[] = {QStr(Value->Name),        QStr(Value->Projection),   QStr(Value->Datum),
                             QStr(Value->Units),       QStr(Value->Axis1Name),    QStr(Value->Axis2Name),
                             QStr(Value->Axis1Abbrev), QStr(Value->Axis2Abbrev),  QStr(Value->Axis1Orient),
                             QStr(Value->Axis2Orient), crs_coordsys_forms::Degrees(Value->Axis1Direction),
                             crs_coordsys_forms::Degrees(Value->Axis2Direction)};
    for (int i = 0; i < 12; ++i) Main.Values[static_cast<size_t>(i)]->setText(texts[i]);
    CompanionBox->hide();
    SelectButton->hide();
    ConvertButton->hide();
    EditButton->hide();
}

// Common path of the three buttons that need a catalogue entry: a cancelled choice ends here, and
// an exception thrown by the action is shown to the user.
void TCoordinateSystemForm::Run(const std::function<void(const TCoordSystem&)>& Action) {
    const TCoordSystem* entry = ChooseEntry ? ChooseEntry() : nullptr;
    if (!entry) return;
    crs_coordsys_forms::Guarded([&] { Action(*entry); });
}

// Replaces the system that the project's coordinates are read in and leaves the coordinates
// themselves alone; ConvertMain is the counterpart that transforms them. This is why the bounds
// are compared with the kind of system first.
void TCoordinateSystemForm::SelectMain(const TCoordSystem& Entry) {
    if (!FProject) return;
    // The kind of system is checked on one of no project: a system made for the project
    // already changes it, and a refused choice changes nothing.
    TProjectionPtr<TCustomProjection> kind = CreateProjectionByName(Entry.Projection);
    if (!kind) throw Exception("Projection method \"" + Entry.Projection + "\" not found");
    TDRect bounds;
    // Without a hook, or when it reports no bounds, both kinds of system are accepted.
    if (crs_coordsys_forms::BoundsHook() && crs_coordsys_forms::BoundsHook()(*FProject, bounds)) {
        // Top may be the larger or the smaller of the two values, so they are put in order before
        // the comparison.
        const double y0 = std::min(bounds.Top, bounds.Bottom), y1 = std::max(bounds.Top, bounds.Bottom);
        // Tells whether all features could be in degrees. Bounds of 5 to 15 by 47 to 55 count as
        // degrees, so a projected system is refused; a left edge of 300000 does not, so a
        // geographic one is refused. The limit of 400 leaves room for longitudes beyond 180.
        const bool inside = bounds.Left >= -400 && bounds.Right <= 400 && y0 >= -90 && y1 <= 90;
        if (crs_coordsys_forms::IsLatLon(kind.get()) && !inside)
            throw Exception("You selected a geographic coordinate system, but the project contains "
                            "features with coordinates that are not lat/long");
        if (crs_coordsys_forms::IsCenterLon(kind.get()) && inside)
            throw Exception("You selected a projected coordinate system, but the project contains "
                            "features with coordinates that are lat/long");
    }
    // The tests that refuse a choice stand above this line, since from here on the project is
    // affected.
    TProjectionPtr<TCustomProjection> made = CreateProjectionByName(FProject, Entry.Projection);
    made->Assign(const_cast<TCoordSystem*>(&Entry));
    TCustomProjection* old = FProjection;
    // SetProjection and Hold may drop the last references to the old system, which is still needed
    // below as a possible companion. This extra reference keeps it alive until the Release at the
    // end.
    old->Reference();
    FProject->SetProjection(made.get());
    Hold(FProjection, made.get());
    // Going from a projected to a geographic system keeps the former one as the companion, so
    // measurements can still be made in it.
    if (crs_coordsys_forms::IsLatLon(made.get()) && crs_coordsys_forms::IsCenterLon(old)) {
        FProject->SetProjection2(old);
        Hold(FProjection2, old);
    } else {
        // The form shows no companion then: nor does the project keep one that a tick of
        // "Use projected..." would measure in unseen. Its ticks go with it.
        if (crs_coordsys_forms::IsLatLon(made.get())) {
            FProject->SetProjection2(nullptr);
            FProject->SetUseProjection2(false);
            FProject->SetPickMeridian(false);
        }
        // Also reached when the new system is projected; the form has no companion section to show
        // then.
        Hold(FProjection2, nullptr);
    }
    old->Release();
    ShowMain();
}

void TCoordinateSystemForm::ConvertMain(const TCoordSystem& Entry) {
    if (!FProject) return;
    TProjectionPtr<TCustomProjection> made = MakeSystemFromEntry(FProject, Entry);
    if (!crs_coordsys_forms::ChangeHook()) {
        ShowMessage("Converting the project's coordinates is not available");
        return;
    }
    TCustomProjection* old = FProjection;
    // The hook may replace the project's system and so release the old one, which can still become
    // the companion afterwards.
    old->Reference();
    if (crs_coordsys_forms::ChangeHook()(*FProject, *made)) {
        // The system is read back from the project instead of taken from made, because the hook
        // decides which object the project ends up with.
        Hold(FProjection, FProject->Projection());
        // A projected result needs no companion in the form. A geographic one takes the former
        // projected system as its companion; if the former system was geographic too, the present
        // companion stays.
        if (crs_coordsys_forms::IsCenterLon(FProjection)) {
            Hold(FProjection2, nullptr);
        } else if (crs_coordsys_forms::IsLatLon(FProjection) && crs_coordsys_forms::IsCenterLon(old)) {
            FProject->SetProjection2(old);
            Hold(FProjection2, old);
        }
        ShowMain();
    }
    old->Release();
}

// Installs a new companion and leaves the main system alone. As in SelectMain, the kind is tested
// on a system that belongs to no project, so a refused entry changes nothing.
void TCoordinateSystemForm::SelectCompanion(const TCoordSystem& Entry) {
    if (!FProject) return;
    TProjectionPtr<TCustomProjection> kind = CreateProjectionByName(Entry.Projection);
    if (!kind) throw Exception("Projection method \"" + Entry.Projection + "\" not found");
    if (!crs_coordsys_forms::IsCenterLon(kind.get())) {
        ShowMessage("Coordinate system \"" + Entry.Name + "\" is not a valid projected coordinate system");
        return;
    }
    TProjectionPtr<TCustomProjection> made = CreateProjectionByName(FProject, Entry.Projection);
    made->Assign(const_cast<TCoordSystem*>(&Entry));
    FProject->SetProjection2(made.get());
    Hold(FProjection2, made.get());
    ShowCompanion();
}

void TCoordinateSystemForm::EditClick(TCustomProjection* System) {
    if (!System || !FProject) return;
    TCoordSysPropertiesForm form(this);
    form.SetProjection(System);
    // Any system other than the main one is the companion. The editor then installs it as such and
    // hides its Convert button.
    form.SetEditsCompanion(System != FProjection);
    crs_coordsys_forms::ShowBelow(form, System == FProjection ? EditButton : Edit2Button);
    if (form.exec() == QDialog::Accepted) {
        // The editor installs its own copy and not the object it was given, so both pointers are
        // read again from the project after Set or Convert.
        Hold(FProjection, FProject->Projection());
        Hold(FProjection2, FProject->Projection2());
        ShowMain();
        return;
    }
    // A transformation edited through "To WGS 84..." survives closing without Set.
    if (System == FProjection && form.Projection()) {
        // The lists still belong to the editor's copy, so they have to be taken over while form
        // exists.
        TCustomProjection* copy = form.Projection();
        FProjection->SetToWGS84MethodName(copy->ToWGS84MethodName());
        FProjection->SetToWGS84ParameterNames(copy->ToWGS84ParameterNames());
        FProjection->SetToWGS84ParameterValues(copy->ToWGS84ParameterValues());
    }
}

// The state of the two ticks goes to the project when the Close button is pressed. Leaving the
// dialog with Esc rejects it and does not come through here.
void TCoordinateSystemForm::CloseClick() {
    if (FProject) {
        FProject->SetUseProjection2(UseProjectedCheck->isChecked());
        FProject->SetPickMeridian(PickMeridianCheck->isChecked());
    }
    accept();
}

// --- properties editor -------------------------------------------------------------------------

TCoordSysPropertiesForm::TCoordSysPropertiesForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Coordinate system properties"));
    NameEdit = new QLineEdit(this);
    MethodList = new QComboBox(this);
    TStringList methods;
    TCustomProjection::GetProjectionNames(methods);
    for (int i = 0; i < methods.Count(); ++i) MethodList->addItem(QStr(methods[i]));
    ParametersButton = new QPushButton(QStringLiteral("Parameters..."), this);
    DatumEdit = new QLineEdit(this);
    DatumEdit->setReadOnly(true);
    DatumButton = new QPushButton(QStringLiteral("..."), this);
    UnitList = new QComboBox(this);
    TStringList units;
    crs_coordsys_forms::Units().GetList({utReal, utLength}, units);
    for (int i = 0; i < units.Count(); ++i) UnitList->addItem(QStr(units[i]));
    Axis1NameEdit = new QLineEdit(this);
    Axis2NameEdit = new QLineEdit(this);
    Axis1AbbrevEdit = new QLineEdit(this);
    Axis2AbbrevEdit = new QLineEdit(this);
    Axis1OrientList = new QComboBox(this);
    Axis2OrientList = new QComboBox(this);
    for (const char* o : crs_coordsys_forms::Orientations) {
        Axis1OrientList->addItem(QString::fromLatin1(o));
        Axis2OrientList->addItem(QString::fromLatin1(o));
    }
    Axis1DirectionEdit = new QLineEdit(this);
    Axis2DirectionEdit = new QLineEdit(this);
    ToWGS84Button = new QPushButton(QStringLiteral("To WGS 84..."), this);
    SetButton = new QPushButton(QStringLiteral("Set"), this);
    ConvertButton = new QPushButton(QStringLiteral("Convert"), this);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    // Both buttons wait for a change: an editor that was just opened has nothing to set or
    // convert.
    SetButton->setEnabled(false);
    ConvertButton->setEnabled(false);

    auto* grid = new QGridLayout(this);
    int row = 0;
    // Adds one row to the grid. A field with a second widget takes column 1 and leaves column 2 to
    // it; a field alone spans both. The row counter is shared by reference, so the buttons land
    // below the last row.
    auto add = [&](const char* caption, QWidget* a, QWidget* b = nullptr) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        grid->addWidget(a, row, 1, 1, b ? 1 : 2);
        if (b) grid->addWidget(b, row, 2);
        ++row;
    };
    add("Coordinate system:", NameEdit);
    add("Projection:", MethodList, ParametersButton);
    add("Datum:", DatumEdit, DatumButton);
    add("Units:", UnitList);
    add("First axis name:", Axis1NameEdit);
    add("Second axis name:", Axis2NameEdit);
    add("First axis abbreviation:", Axis1AbbrevEdit);
    add("Second axis abbreviation:", Axis2AbbrevEdit);
    add("First axis orientation:", Axis1OrientList);
    add("Second axis orientation:", Axis2OrientList);
    add("First axis direction:", Axis1DirectionEdit, new QLabel(QString::fromUtf8("\xC2\xB0"), this));
    add("Second axis direction:", Axis2DirectionEdit, new QLabel(QString::fromUtf8("\xC2\xB0"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ToWGS84Button);
    buttons->addStretch();
    buttons->addWidget(SetButton);
    buttons->addWidget(ConvertButton);
    buttons->addWidget(CloseButton);
    grid->addLayout(buttons, row, 0, 1, 3);

    // Used for the fields that also make a conversion possible: the name and the units. FLoading
    // keeps changes made by the program from counting as edits.
    auto setAndConvert = [this] {
        if (FLoading) return;
        SetButton->setEnabled(true);
        ConvertButton->setEnabled(true);
    };
    // Used for the axis fields: a change there can be set but does not by itself enable Convert.
    auto setOnly = [this] {
        if (!FLoading) SetButton->setEnabled(true);
    };
    // textEdited and activated are sent for actions of the user and not for setText or
    // setCurrentIndex, so filling the fields in Load does not enable the buttons.
    connect(NameEdit, &QLineEdit::textEdited, this, setAndConvert);
    connect(UnitList, &QComboBox::activated, this, setAndConvert);
    for (QLineEdit* e : {Axis1NameEdit, Axis2NameEdit, Axis1AbbrevEdit, Axis2AbbrevEdit,
                         Axis1DirectionEdit, Axis2DirectionEdit})
        connect(e, &QLineEdit::textEdited, this, setOnly);
    connect(Axis1OrientList, &QComboBox::activated, this, setOnly);
    connect(Axis2OrientList, &QComboBox::activated, this, setOnly);
    connect(MethodList, &QComboBox::activated, this, [this] { MethodChosen(); });
    connect(DatumButton, &QPushButton::clicked, this, [this] {
        TDatumSelectForm form(this);
        form.Datum = StdStr(DatumEdit->text());
        crs_coordsys_forms::ShowBelow(form, DatumButton);
        // An accepted form without a datum name changes nothing.
        if (form.exec() == QDialog::Accepted && !form.Datum.empty()) DatumChosen(form.Datum);
    });
    connect(ParametersButton, &QPushButton::clicked, this, [this] {
        if (!FProjection) return;
        TProjectionParametersForm form(this);
        // The parameter form writes into the editor's working copy, so there is nothing to copy
        // back. Its Changed flag tells whether a value was typed.
        form.SetProjection(FProjection.get());
        crs_coordsys_forms::ShowBelow(form, ParametersButton);
        if (form.exec() == QDialog::Accepted && form.Changed) {
            SetButton->setEnabled(true);
            ConvertButton->setEnabled(true);
        }
    });
    connect(ToWGS84Button, &QPushButton::clicked, this, [this] {
        if (!FProjection) return;
        TToWGS84TransformationPropertiesForm form(this);
        // The transformation goes straight into the working copy. It does not enable Set, because
        // EditClick takes it from the copy for the main system even when the editor is just
        // closed.
        form.SetProjection(FProjection.get());
        crs_coordsys_forms::ShowBelow(form, ToWGS84Button);
        form.exec();
    });
    connect(SetButton, &QPushButton::clicked, this, [this] { crs_coordsys_forms::Guarded([this] { SetClick(); }); });
    connect(ConvertButton, &QPushButton::clicked, this,
            [this] { crs_coordsys_forms::Guarded([this] { ConvertClick(); }); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });
}

// The editor never works on Value itself but on a new object of the same method and project,
// filled by Assign. With null, or when the method cannot be made, there is no copy, and the
// handlers of the editor do nothing.
void TCoordSysPropertiesForm::SetProjection(TCustomProjection* Value) {
    FProjection.reset();
    if (!Value) return;
    FProjection = CreateProjectionByName(Value->Project(), Value->GetName());
    if (!FProjection) return;
    FProjection->Assign(Value);
    Load();
}

void TCoordSysPropertiesForm::Load() {
    FLoading = true;
    TCustomProjection& p = *FProjection;
    NameEdit->setText(QStr(p.CoordSysName()));
    // findText gives -1 for a text that is not in the list, and the box then shows no selection.
    MethodList->setCurrentIndex(MethodList->findText(QStr(p.GetName())));
    DatumEdit->setText(QStr(p.DatumName()));
    UnitList->setCurrentIndex(UnitList->findText(QStr(p.GetUnitsName())));
    Axis1NameEdit->setText(QStr(p.Axis1Name));
    Axis2NameEdit->setText(QStr(p.Axis2Name));
    Axis1AbbrevEdit->setText(QStr(p.Axis1Abbrev));
    Axis2AbbrevEdit->setText(QStr(p.Axis2Abbrev));
    Axis1OrientList->setCurrentIndex(Axis1OrientList->findText(QStr(p.GetAxis1Orient())));
    Axis2OrientList->setCurrentIndex(Axis2OrientList->findText(QStr(p.GetAxis2Orient())));
    Axis1DirectionEdit->setText(QString::number(p.Axis1Direction()));
    Axis2DirectionEdit->setText(QString::number(p.Axis2Direction()));
    FLoading = false;
}

// The method is fixed by the class of the object, so another method needs a new object. Datum,
// units and axes are taken from the fields and not from the old copy, which keeps edits that are
// not yet applied. Projection parameters are not carried over, and the name follows later in
// ApplyEdits.
void TCoordSysPropertiesForm::MethodChosen() {
    if (FLoading || !FProjection) return;
    TProjectionPtr<TCustomProjection> made =
        CreateProjectionByName(FProjection->Project(), StdStr(MethodList->currentText()));
    // The former copy stays in use when the method cannot be made.
    if (!made) return;
    made->SetDatumName(StdStr(DatumEdit->text()));
    made->SetUnitsName(StdStr(UnitList->currentText()));
    made->Axis1Name = StdStr(Axis1NameEdit->text());
    made->Axis2Name = StdStr(Axis2NameEdit->text());
    made->Axis1Abbrev = StdStr(Axis1AbbrevEdit->text());
    made->Axis2Abbrev = StdStr(Axis2AbbrevEdit->text());
    made->SetAxis1Orient(StdStr(Axis1OrientList->currentText()));
    made->SetAxis2Orient(StdStr(Axis2OrientList->currentText()));
    FProjection = std::move(made);
    FLoading = true;
    // The two directions are shown as the new object has them; what stood in these fields before
    // is not kept.
    Axis1DirectionEdit->setText(QString::number(FProjection->Axis1Direction()));
    Axis2DirectionEdit->setText(QString::number(FProjection->Axis2Direction()));
    FLoading = false;
    SetButton->setEnabled(true);
    ConvertButton->setEnabled(true);
}

void TCoordSysPropertiesForm::DatumChosen(const std::string& Datum) {
    if (!FProjection) return;
    // The old datum has to be read before the field is overwritten, since the test of the name
    // below compares with it.
    const std::string old = StdStr(DatumEdit->text());
    DatumEdit->setText(QStr(Datum));
    FProjection->SetDatumName(Datum);
    const std::string name = StdStr(NameEdit->text());
    // A system named after its datum, or not named at all, follows the new datum. With name and
    // old datum both "WGS 84", choosing "ETRS89" changes both; a name such as "Site grid" stays.
    if (name.empty() || name == old) {
        NameEdit->setText(QStr(Datum));
        FProjection->SetCoordSysName(Datum);
    }
    SetButton->setEnabled(true);
    ConvertButton->setEnabled(true);
}

// Moves the fields into the working copy. The axis tests and the reading of the numbers come
// before the first assignment, so refused input throws with the copy still unchanged.
void TCoordSysPropertiesForm::ApplyEdits() {
    if (!FProjection) return;
    // Both lists are filled in the same order, so equal indexes mean equal orientations. Two empty
    // selections, both -1, are refused as well.
    if (Axis1OrientList->currentIndex() == Axis2OrientList->currentIndex())
        throw Exception("Axis orientations may not be the same");
    const int d1 = StrToInt(StdStr(Axis1DirectionEdit->text()));
    const int d2 = StrToInt(StdStr(Axis2DirectionEdit->text()));
    if (d1 == d2) throw Exception("Axis directions may not be the same");
    TCustomProjection& p = *FProjection;
    p.SetCoordSysName(StdStr(NameEdit->text()));
    p.SetDatumName(StdStr(DatumEdit->text()));
    p.SetUnits(crs_coordsys_forms::Units().FindByName({utReal}, StdStr(UnitList->currentText())));
    p.Axis1Name = StdStr(Axis1NameEdit->text());
    p.Axis2Name = StdStr(Axis2NameEdit->text());
    p.Axis1Abbrev = StdStr(Axis1AbbrevEdit->text());
    p.Axis2Abbrev = StdStr(Axis2AbbrevEdit->text());
    p.SetAxis1Orient(StdStr(Axis1OrientList->currentText()));
    p.SetAxis2Orient(StdStr(Axis2OrientList->currentText()));
    p.SetAxis1Direction(d1);
    p.SetAxis2Direction(d2);
}

// Converting applies to the coordinates of the project, which are in its main system, so the
// button is hidden for a companion.
void TCoordSysPropertiesForm::SetEditsCompanion(bool Value) {
    FEditsCompanion = Value;
    ConvertButton->setVisible(!Value);
}

void TCoordSysPropertiesForm::SetClick() {
    // If the input is refused, this throws before accept is reached. Guarded shows the message,
    // and the editor stays open with the user's entries.
    ApplyEdits();
    if (TProject* project = FProjection ? FProjection->Project() : nullptr) {
        if (FEditsCompanion && crs_coordsys_forms::IsCenterLon(FProjection.get()))
            project->SetProjection2(FProjection.get());
        else
            project->SetProjection(FProjection.get());
    }
    accept();
}

void TCoordSysPropertiesForm::ConvertClick() {
    if (FEditsCompanion) return;
    ApplyEdits();
    TProject* project = FProjection ? FProjection->Project() : nullptr;
    if (!project) return;
    if (!crs_coordsys_forms::ChangeHook()) {
        ShowMessage("Converting the project's coordinates is not available");
        return;
    }
    // The dialog closes when the hook reports success; otherwise it stays open for another try.
    if (crs_coordsys_forms::ChangeHook()(*project, *FProjection)) accept();
}

// --- parameter editor --------------------------------------------------------------------------

TProjectionParametersForm::TProjectionParametersForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Projection parameters"));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

// Builds one row for each parameter of the system, which must not be null. The form keeps a plain
// pointer and writes through it, so the system has to outlive the form.
void TProjectionParametersForm::SetProjection(TCustomProjection* Value) {
    FLoading = true;
    FProjection = Value;
    // On a repeated call the widgets of the former system are deleted first; deleting an edit also
    // ends its connection to Typed.
    for (TRow& r : Rows) {
        delete r.Check;
        delete r.Edit;
    }
    Rows.clear();
    TStringList names;
    Value->GetParameterNames(names);
    int widest = 0;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& entry = names[i];
        const size_t bar = entry.find('|');
        TRow row;
        // An entry has the form "caption|key", where the key is the name of a published property.
        // "A|B" gives the caption "A:" and the key "B"; without a bar the whole entry serves as
        // both.
        row.Key = bar == std::string::npos ? entry : entry.substr(bar + 1);
        row.Check = new QCheckBox(QStr((bar == std::string::npos ? entry : entry.substr(0, bar)) + ":"), this);
        row.Check->resize(row.Check->fontMetrics().horizontalAdvance(row.Check->text()) + 20,
                          row.Check->sizeHint().height());
        widest = std::max(widest, row.Check->width());
        row.Edit = new QLineEdit(this);
        // The handler keeps the index and not a pointer to the row, because Rows moves its
        // elements when it grows.
        const size_t index = Rows.size();
        connect(row.Edit, &QLineEdit::textEdited, this, [this, index] { Typed(index); });
        Rows.push_back(row);
    }
    // The edits line up to the right of the widest caption. With a widest caption of 150, m is
    // 154, the edits run from 174 to 294 and the window is 298 wide. The minimum of 40 applies to
    // very short captions and to a system without parameters.
    const int m = std::max(widest + 4, 40);
    int top = 8;
    for (TRow& r : Rows) {
        const int h = r.Edit->sizeHint().height();
        r.Check->move(8, top + 4);
        r.Edit->setGeometry(m + 20, top, 120, h);
        top += h + 4;
    }
    const int buttonsHeight = OKButton->sizeHint().height() + 8;
    const int width = m + 144;
    // The buttons sit on either side of the middle with 4 pixels between them.
    OKButton->move(width / 2 - OKButton->sizeHint().width() - 2, top + 4);
    CancelButton->move(width / 2 + 2, top + 4);
    setFixedSize(width, top + buttonsHeight);
    // Rows.size() is not the index of a row, so no row is left out and all edits are filled.
    Refresh(Rows.size());
    FLoading = false;
}

// Shows the current values of the system in the rows. The row given as Except keeps its text, so
// the user's typing is not replaced by the formatted number under the cursor.
void TProjectionParametersForm::Refresh(size_t Except) {
    // The old state is restored at the end and not simply set to false, because SetProjection
    // calls this while its own loading is still going on.
    const bool loading = FLoading;
    FLoading = true;
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TPropInfo* p = FindPropInfo(*FProjection, Rows[i].Key);
        // The tick follows IsStored of the property. A key without a published property leaves the
        // row unticked.
        Rows[i].Check->setChecked(p && p->IsStored(*FProjection));
        if (i != Except && p && p->Kind == TTypeKind::tkFloat && p->GetFloat)
            Rows[i].Edit->setText(QStr(FloatToStr(static_cast<double>(GetFloatProp(*FProjection, *p)))));
    }
    FLoading = loading;
}

// Writes the value into the system with each keystroke and then refreshes the other rows, since
// setting one property can affect what the others show. Text that is not a number counts as 0: on
// the way to "-5", the lone "-" gives 0, and the next key gives -5.
void TProjectionParametersForm::Typed(size_t Row) {
    if (FLoading || Row >= Rows.size()) return;
    Changed = true;
    const TPropInfo* p = FindPropInfo(*FProjection, Rows[Row].Key);
    if (p && p->Kind == TTypeKind::tkFloat && p->SetFloat)
        SetFloatProp(*FProjection, *p, StrToFloatDef(StdStr(Rows[Row].Edit->text()), 0));
    Refresh(Row);
}

// Writes the ticked rows once more from their text, which includes a row that was ticked by hand
// without typing. Rows without a tick are passed over.
void TProjectionParametersForm::OKClick() {
    for (TRow& r : Rows) {
        if (!r.Check->isChecked()) continue;
        const TPropInfo* p = FindPropInfo(*FProjection, r.Key);
        if (p && p->Kind == TTypeKind::tkFloat && p->SetFloat)
            SetFloatProp(*FProjection, *p, StrToFloatDef(StdStr(r.Edit->text()), 0));
    }
    accept();
}

// --- to-WGS 84 editor --------------------------------------------------------------------------

TToWGS84TransformationPropertiesForm::TToWGS84TransformationPropertiesForm(QWidget* parent)
    : TTransformationEditor(parent) {
    // The method list comes from the base class; this form gives it a visible row. The overrides
    // below connect the base class to the to-WGS 84 settings of a projection.
    Fields->addRow(QStringLiteral("Method:"), MethodList);
}

// Must be called before the form is used, since the overrides below follow this pointer without a
// test. The form takes no reference, so the caller keeps the system alive.
void TToWGS84TransformationPropertiesForm::SetProjection(TCustomProjection* Value) {
    FProjection = Value;
    Show(0);
}

std::string TToWGS84TransformationPropertiesForm::MethodName() const {
    return FProjection->ToWGS84MethodName();
}
void TToWGS84TransformationPropertiesForm::SetMethodName(const std::string& Value) {
    FProjection->SetToWGS84MethodName(Value);
}
// Hands out the system's own list and not a copy, so it reflects later changes and must not be
// kept longer than the system keeps it.
const TStrings& TToWGS84TransformationPropertiesForm::Names() const {
    return *FProjection->ToWGS84ParameterNames();
}
void TToWGS84TransformationPropertiesForm::SetNames(TStrings& Value) {
    // Value may be the very list that Names returned. The setter gets a separate copy, so the
    // system's list is not assigned from itself.
    TStringList names;
    names.Assign(Value);
    FProjection->SetToWGS84ParameterNames(&names);
}
const TFloatList& TToWGS84TransformationPropertiesForm::Values() const {
    return *FProjection->ToWGS84ParameterValues();
}
void TToWGS84TransformationPropertiesForm::SetValues(TFloatList& Value) {
    FProjection->SetToWGS84ParameterValues(&Value);
}

}  // namespace tarvik
