/*
 * Builds two modal-style property dialogs, one for floating objects and one for callouts, as thin
 * layers of widgets over a Logic model that holds the values and the rules. Data moves in a fixed
 * circle: Store copies the controls into Logic, a Logic method works out what follows from the
 * change, and Refresh copies Logic back to the controls. A handler that skipped Store would lose
 * what the user typed elsewhere, as Refresh overwrites the controls. Call SetFloatingObject or
 * SetCallout before showing a form; the edited object is written through Logic.Apply on OK.
 */
#include "layout/forms/FloatPropertiesForm.h"

#include "dialogs/ElementDialogs.h"
#include "dialogs/forms/DialogButtons.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/forms/LayoutFormWidgets.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"

#include <QButtonGroup>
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
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Setting a text moves the cursor to the end and clears the undo history, even when the text is
// the same. Refresh runs after each keystroke in some fields, so an unchanged text is left alone
// and the user can go on typing in the middle of it.
void FloatFormSetText(QLineEdit* Edit, const std::string& Text) {
    if (Edit->text() != Q(Text)) Edit->setText(Q(Text));
}

// The blocker keeps currentIndexChanged from reaching the handlers, which would take a value set
// by the program for a choice of the user. Anything else that listens to the combo isn't told
// either, so whoever calls this has to update dependent labels.
void FloatFormSetIndex(QComboBox* Combo, int Index) {
    const QSignalBlocker block(Combo);
    Combo->setCurrentIndex(Index);
}

// The "General" page's name and content buttons.
QWidget* FloatFormGeneralPage(QLineEdit*& NameEdit, QPushButton*& ContentBtn, QToolButton*& DropDown) {
    // The page owns the controls through its layout; the references hand the caller plain pointers
    // that are valid as long as the page lives.
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    NameEdit = new QLineEdit;
    form->addRow("Name:", NameEdit);
    auto* content = new QHBoxLayout;
    content->setSpacing(0);
    ContentBtn = new QPushButton;
    DropDown = new QToolButton;
    DropDown->setArrowType(Qt::DownArrow);
    content->addWidget(ContentBtn, 1);
    content->addWidget(DropDown);
    form->addRow("Content:", content);
    return page;
}

// The "Visibility" page shared by both dialogs.
QWidget* FloatFormVisibilityPage(QRadioButton*& All, QRadioButton*& Selected, QListWidget*& List, QCheckBox*& Normal,
                                 QCheckBox*& Print) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    All = new QRadioButton("All Views");
    Selected = new QRadioButton("Selected views:");
    List = new QListWidget;
    Normal = new QCheckBox("Normal view");
    Print = new QCheckBox("Preview / Print");
    layout->addWidget(All);
    layout->addWidget(Selected);
    layout->addWidget(List, 1);
    layout->addWidget(Normal);
    layout->addWidget(Print);
    // Ticking or unticking a view implies that the user wants selected views, so the radio
    // follows. The signal also comes when a program changes an item, which is why the forms run
    // Refresh after filling the list.
    QObject::connect(List, &QListWidget::itemChanged, Selected, [Selected] { Selected->setChecked(true); });
    return page;
}

}  // namespace

// ---- floating object ----

QWidget* TFloatPropertiesForm::MakeAxisGroup(bool Vertical, QWidget*& SizeGroup) {
    // Creates the controls of one axis in a single call, though they end up on two pages: the
    // position group is returned and the size group comes back through SizeGroup. The reference is
    // to the member H or V, not to a local, so the handlers below may keep using it after this
    // method returns.
    TFloatAxisWidgets& w = Vertical ? V : H;
    auto* group = new QGroupBox(Vertical ? "Vertical:" : "Horizontal:");
    auto* grid = new QGridLayout(group);
    w.EdgeCombo = new QComboBox;
    FillCombo(w.EdgeCombo, Vertical ? TFloatPropertiesModel::VEdgeNames() : TFloatPropertiesModel::HEdgeNames());
    w.DistEdit = new QLineEdit;
    w.UnitsCombo = new QComboBox;
    FillCombo(w.UnitsCombo, TFloatPropertiesModel::UnitNames());
    w.MarginCombo1 = new QComboBox;
    FillCombo(w.MarginCombo1, Vertical ? TFloatPropertiesModel::VFromNames() : TFloatPropertiesModel::HFromNames());
    grid->addWidget(new QLabel("Edge:"), 0, 0);
    grid->addWidget(w.EdgeCombo, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Distance:"), 1, 0);
    grid->addWidget(w.DistEdit, 1, 1);
    grid->addWidget(w.UnitsCombo, 1, 2);
    grid->addWidget(new QLabel("From:"), 2, 0);
    grid->addWidget(w.MarginCombo1, 2, 1, 1, 2);

    auto* size = new QGroupBox(Vertical ? "Height" : "Width");
    auto* sizeGrid = new QGridLayout(size);
    w.FixedRadio = new QRadioButton("Fixed:");
    w.SizeEdit = new QLineEdit;
    w.SizeUnitsCombo = new QComboBox;
    FillCombo(w.SizeUnitsCombo, TFloatPropertiesModel::UnitNames());
    w.RelativeRadio = new QRadioButton("Relative");
    w.EdgeLabel = new QLabel;
    w.EdgeEdit = new QLineEdit;
    w.UnitsCombo2 = new QComboBox;
    FillCombo(w.UnitsCombo2, TFloatPropertiesModel::UnitNames());
    w.MarginCombo2 = new QComboBox;
    FillCombo(w.MarginCombo2, Vertical ? TFloatPropertiesModel::VFromNames() : TFloatPropertiesModel::HFromNames());
    w.SetFromContentBtn = new QPushButton("Set from content");
    // Hidden until RefreshSizeButtons asks Logic whether it applies.
    w.SetFromContentBtn->hide();
    sizeGrid->addWidget(w.FixedRadio, 0, 0);
    sizeGrid->addWidget(w.SizeEdit, 0, 1);
    sizeGrid->addWidget(w.SizeUnitsCombo, 0, 2);
    sizeGrid->addWidget(w.SetFromContentBtn, 0, 3);
    sizeGrid->addWidget(w.RelativeRadio, 1, 0);
    sizeGrid->addWidget(w.EdgeLabel, 1, 1);
    sizeGrid->addWidget(w.EdgeEdit, 2, 1);
    sizeGrid->addWidget(w.UnitsCombo2, 2, 2);
    sizeGrid->addWidget(new QLabel("from"), 3, 0);
    sizeGrid->addWidget(w.MarginCombo2, 3, 1, 1, 2);
    SizeGroup = size;

    // The group makes the two radios exclude each other, which Refresh relies on when it sets
    // them.
    auto* fixedGroup = new QButtonGroup(size);
    fixedGroup->addButton(w.FixedRadio);
    fixedGroup->addButton(w.RelativeRadio);

    // Wraps an action into a handler that does the whole circle. Store comes first so that Action
    // sees the new value of the control and the texts of all the others; Refresh then shows what
    // Action changed. The handler takes no arguments, so it fits signals with an index, a text or
    // a flag. While Refresh is writing to the controls it does nothing, otherwise Store would read
    // a half-updated form back into Logic.
    auto change = [this](auto Action) {
        return [this, Action] {
            if (FRefreshing) return;
            Store();
            Action();
            Refresh();
        };
    };
    // The combos were filled before these connections are made. Filling a combo changes its index
    // from -1 to 0, and a handler running then would call Store while the controls of the other
    // axis and pages don't exist yet.
    connect(w.EdgeCombo, &QComboBox::currentIndexChanged, this, change([this, Vertical] { Logic.EdgeChanged(Vertical); }));
    // Choosing "mm" or "in" is the program's preference from then on.
    connect(w.UnitsCombo, &QComboBox::currentIndexChanged, this, change([this, Vertical, &w] {
                Logic.DistanceUnitChanged(Vertical, w.UnitsCombo->currentIndex());
                SetUseMetricUnits(Logic.MetricUnits);
            }));
    // Unlike textChanged, textEdited is sent only for the user's typing, so a text written by
    // Refresh doesn't count as an edit. The distance field and its "From" combo have no handler;
    // the next Store picks them up.
    connect(w.SizeEdit, &QLineEdit::textEdited, this, change([this, Vertical] { Logic.FixedSizeEdited(Vertical); }));
    connect(w.SizeUnitsCombo, &QComboBox::currentIndexChanged, this,
            change([this, Vertical] { Logic.FixedSizeEdited(Vertical); }));
    connect(w.EdgeEdit, &QLineEdit::textEdited, this, change([this, Vertical] { Logic.RelativeSizeEdited(Vertical); }));
    connect(w.UnitsCombo2, &QComboBox::currentIndexChanged, this,
            change([this, Vertical] { Logic.RelativeSizeEdited(Vertical); }));
    connect(w.MarginCombo2, &QComboBox::currentIndexChanged, this,
            change([this, Vertical] { Logic.RelativeSizeEdited(Vertical); }));
    // Nothing to work out here beyond the circle itself: Store puts the choice into Fixed and
    // Refresh shows the result. The clicked signal isn't sent by setChecked.
    connect(w.FixedRadio, &QRadioButton::clicked, this, change([] {}));
    connect(w.RelativeRadio, &QRadioButton::clicked, this, change([] {}));
    connect(w.SetFromContentBtn, &QPushButton::clicked, this, change([this, Vertical] {
                if (Vertical)
                    Logic.SetHeightFromContent();
                else
                    Logic.SetWidthFromContent();
            }));
    return group;
}

// The model starts with the program's current unit preference. The constructor only builds and
// connects the controls; their contents come with SetFloatingObject.
TFloatPropertiesForm::TFloatPropertiesForm(QWidget* Parent) : QDialog(Parent), Logic(UseMetricUnits()) {
    setWindowTitle("Floating object properties");
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    layout->addWidget(Pages);
    Pages->addTab(FloatFormGeneralPage(NameEdit, ContentBtn, ContentDropDownBtn), "General");

    // Filled in by the two MakeAxisGroup calls, so the Position page has to be built before the
    // Size page, which takes these groups over.
    QWidget* widthGroup = nullptr;
    QWidget* heightGroup = nullptr;
    auto* position = new QWidget;
    auto* positionLayout = new QVBoxLayout(position);
    positionLayout->addWidget(MakeAxisGroup(false, widthGroup));
    positionLayout->addWidget(MakeAxisGroup(true, heightGroup));
    Pages->addTab(position, "Position");
    auto* size = new QWidget;
    auto* sizeLayout = new QVBoxLayout(size);
    sizeLayout->addWidget(widthGroup);
    sizeLayout->addWidget(heightGroup);
    Pages->addTab(size, "Size");

    Pages->addTab(FloatFormVisibilityPage(AllViewsRadio, SelectedViewsRadio, ViewsCheckList, NormalViewCheck,
                                          PrintViewCheck),
                  "Visibility");

    auto* border = new QWidget;
    auto* form = new QFormLayout(border);
    FillColourBtn = new TColourSwatch;
    LineColourBtn = new TColourSwatch;
    form->addRow("Fill colour:", FillColourBtn);
    form->addRow("Line colour:", LineColourBtn);
    AllBorderCombo = new TFrameCodeCombo;
    form->addRow("All sides:", AllBorderCombo);
    const char* sides[] = {"Left border:", "Top border:", "Right border:", "Bottom border:"};
    // The index i ties a combo to Logic.Borders: 0 is left, 1 top, 2 right and 3 bottom. The
    // captions, Refresh and Store all depend on this order.
    for (int i = 0; i < 4; ++i) {
        BorderCombos[i] = new TFrameCodeCombo;
        form->addRow(sides[i], BorderCombos[i]);
        // The new code has to be in Logic.Borders before Refresh asks RadiusEnabled again. The
        // guard stops Store from running in the middle of a Refresh.
        connect(BorderCombos[i], &QComboBox::currentIndexChanged, this, [this] {
            if (FRefreshing) return;
            Store();
            Refresh();
        });
    }
    BoxUnitsCombo = new QComboBox;
    FillCombo(BoxUnitsCombo, TFloatPropertiesModel::BoxUnitNames());
    form->addRow("Unit of measurement:", BoxUnitsCombo);
    ThinEdit = new QLineEdit;
    ThickEdit = new QLineEdit;
    SpacingEdit = new QLineEdit;
    RadiusEdit = new QLineEdit;
    MarginEdit = new QLineEdit;
    form->addRow("Thin line width:", ThinEdit);
    form->addRow("Thick line width:", ThickEdit);
    form->addRow("Line spacing:", SpacingEdit);
    RadiusLabel = new QLabel("Rounding radius:");
    form->addRow(RadiusLabel, RadiusEdit);
    form->addRow("Margin width:", MarginEdit);
    Pages->addTab(border, "Border");
    // This combo is a command and not a stored value: neither Store nor Refresh touches it. The
    // activated signal comes from the user alone and also when the same row is picked again, so
    // one code can be applied to all sides a second time after a single side was changed. Store
    // runs first, so that it can't overwrite the new borders with the old combo rows.
    connect(AllBorderCombo, &QComboBox::activated, this, [this](int Code) {
        Store();
        Logic.AllBordersChosen(Code);
        Refresh();
    });

    AddOKCancelButtons(this, layout, OKBtn, CancelBtn);
    connect(OKBtn, &QPushButton::clicked, this, &TFloatPropertiesForm::OKBtnClick);

    // The content's own dialog, or the menu when there is no content.
    auto chooseFromMenu = [this] {
        // The index refers to the same list that the menu was given, so FloatingContentMenu has to
        // return its entries in the same order both times. The callback does its own Store and
        // Refresh, because the button below and the drop-down both start it.
        ShowContentMenu(ContentBtn, FloatingContentMenu(), [this](size_t Index) {
            Store();
            Logic.ChooseContent(FloatingContentMenu()[Index].ClassName);
            Refresh();
        });
    };
    // EditContent returns false when it has nothing to edit, and the menu is offered instead.
    // Refresh then updates the caption, as the content may have changed.
    connect(ContentBtn, &QPushButton::clicked, this, [this, chooseFromMenu] {
        Store();
        if (!Logic.EditContent()) chooseFromMenu();
        Refresh();
    });
    OnClick(ContentDropDownBtn, this, chooseFromMenu);
    // Connected after the pages are added: the first addTab already changes the current page, at a
    // time when the size buttons don't exist. A page change doesn't run Store, so the answer rests
    // on the values Logic last received.
    connect(Pages, &QTabWidget::currentChanged, this, [this] { RefreshSizeButtons(); });
    TranslateWindow(this);
}

// Loads the object into Logic and then the form. The list of views is filled here and not in
// Refresh, so it is built once for an object and not at every keystroke. Refresh comes last and
// sets the view radios from Logic.AllViews, even if filling the list has ticked "Selected views:".
void TFloatPropertiesForm::SetFloatingObject(TFloatingObject* Object) {
    Logic.SetFloatingObject(Object);
    FRefreshing = true;
    FillViewsList(ViewsCheckList, Logic.Views);
    FRefreshing = false;
    Refresh();
}

// Copies Logic to the controls and is the counterpart of Store: a control that is added to one of
// them usually has to be added to the other, or its value is lost at the next circle. FRefreshing
// stays set until the end, since a handler that ran earlier would store controls not yet updated.
void TFloatPropertiesForm::Refresh() {
    FRefreshing = true;
    FloatFormSetText(NameEdit, Logic.Name);
    ContentBtn->setText(Q(Logic.ContentCaption()));
    for (bool vertical : {false, true}) {
        TFloatAxisWidgets& w = vertical ? V : H;
        const TFloatAxisControls& a = vertical ? Logic.V : Logic.H;
        FloatFormSetIndex(w.EdgeCombo, a.Edge);
        FloatFormSetText(w.DistEdit, a.Distance);
        FloatFormSetIndex(w.UnitsCombo, a.DistanceUnit);
        FloatFormSetIndex(w.MarginCombo1, a.From);
        // Both calls are needed. In an exclusive group, setChecked(false) on the checked radio is
        // ignored. Going from fixed to relative, the first call does nothing, and the second
        // checks "Relative", which unchecks "Fixed:".
        w.FixedRadio->setChecked(a.Fixed);
        w.RelativeRadio->setChecked(!a.Fixed);
        FloatFormSetText(w.SizeEdit, a.FixedSize);
        FloatFormSetIndex(w.SizeUnitsCombo, a.FixedUnit);
        FloatFormSetText(w.EdgeEdit, a.RelativeSize);
        FloatFormSetIndex(w.UnitsCombo2, a.RelativeUnit);
        FloatFormSetIndex(w.MarginCombo2, a.RelativeFrom);
        w.EdgeLabel->setText(Q(a.EdgeLabel));
        // The casts give the list one element type, as it can't be deduced from pointers to
        // different widget classes. The controls of the fixed size stay enabled in either case.
        for (QWidget* relative : {static_cast<QWidget*>(w.RelativeRadio), static_cast<QWidget*>(w.EdgeEdit),
                                  static_cast<QWidget*>(w.UnitsCombo2), static_cast<QWidget*>(w.MarginCombo2)})
            relative->setEnabled(a.RelativeEnabled);
    }
    AllViewsRadio->setChecked(Logic.AllViews);
    SelectedViewsRadio->setChecked(!Logic.AllViews);
    NormalViewCheck->setChecked(Logic.NormalView);
    PrintViewCheck->setChecked(Logic.PrintView);
    FillColourBtn->SetColour(Logic.FillColour);
    LineColourBtn->SetColour(Logic.LineColour);
    // The row in a frame combo is the frame code itself, in both directions.
    for (int i = 0; i < 4; ++i) FloatFormSetIndex(BorderCombos[i], Logic.Borders[static_cast<size_t>(i)]);
    FloatFormSetIndex(BoxUnitsCombo, Logic.BoxUnits);
    FloatFormSetText(ThinEdit, Logic.ThinWidth);
    FloatFormSetText(ThickEdit, Logic.ThickWidth);
    FloatFormSetText(SpacingEdit, Logic.Spacing);
    FloatFormSetText(RadiusEdit, Logic.Radius);
    FloatFormSetText(MarginEdit, Logic.Margin);
    RadiusEdit->setEnabled(Logic.RadiusEnabled());
    RadiusLabel->setEnabled(Logic.RadiusEnabled());
    RefreshSizeButtons();
    FRefreshing = false;
}

// Kept apart from Refresh so that a page change can update the buttons without rewriting the other
// controls.
void TFloatPropertiesForm::RefreshSizeButtons() {
    const bool visible = Logic.SetFromContentVisible();
    H.SetFromContentBtn->setVisible(visible);
    V.SetFromContentBtn->setVisible(visible);
}

// Takes the texts as they were typed, without parsing or checking, and reads disabled controls
// too. Nothing reaches the floating object here; that is left to Apply. A combo without a current
// row gives -1.
void TFloatPropertiesForm::Store() {
    Logic.Name = S(NameEdit->text());
    for (bool vertical : {false, true}) {
        TFloatAxisWidgets& w = vertical ? V : H;
        TFloatAxisControls& a = vertical ? Logic.V : Logic.H;
        a.Edge = w.EdgeCombo->currentIndex();
        a.Distance = S(w.DistEdit->text());
        a.DistanceUnit = w.UnitsCombo->currentIndex();
        a.From = w.MarginCombo1->currentIndex();
        a.Fixed = w.FixedRadio->isChecked();
        a.FixedSize = S(w.SizeEdit->text());
        a.FixedUnit = w.SizeUnitsCombo->currentIndex();
        a.RelativeSize = S(w.EdgeEdit->text());
        a.RelativeUnit = w.UnitsCombo2->currentIndex();
        a.RelativeFrom = w.MarginCombo2->currentIndex();
    }
    Logic.AllViews = AllViewsRadio->isChecked();
    ReadViewsList(ViewsCheckList, Logic.Views);
    Logic.NormalView = NormalViewCheck->isChecked();
    Logic.PrintView = PrintViewCheck->isChecked();
    Logic.FillColour = FillColourBtn->Colour();
    Logic.LineColour = LineColourBtn->Colour();
    for (int i = 0; i < 4; ++i) Logic.Borders[static_cast<size_t>(i)] = BorderCombos[i]->currentIndex();
    Logic.BoxUnits = BoxUnitsCombo->currentIndex();
    Logic.ThinWidth = S(ThinEdit->text());
    Logic.ThickWidth = S(ThickEdit->text());
    Logic.Spacing = S(SpacingEdit->text());
    Logic.Radius = S(RadiusEdit->text());
    Logic.Margin = S(MarginEdit->text());
}

// Store comes first because many fields have no handler, so their last edits exist only in the
// controls. If Apply refuses the values, the message is shown and the dialog stays open with the
// user's input.
void TFloatPropertiesForm::OKBtnClick() {
    Store();
    std::string error;
    if (!Logic.Apply(error)) {
        ShowLayoutError(this, error);
        return;
    }
    accept();
}

// The form can be shown again for another object, so the page left open the last time is reset to
// the first one.
void TFloatPropertiesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    Pages->setCurrentIndex(0);
}

// ---- callout ----

TCalloutPropertiesForm::TCalloutPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Callout properties");
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    layout->addWidget(Pages);
    Pages->addTab(FloatFormGeneralPage(NameEdit, ContentBtn, ContentDropDownBtn), "General");

    auto* position = new QWidget;
    auto* positionLayout = new QVBoxLayout(position);
    auto* relative = new QGroupBox("Relative positioning");
    auto* grid = new QGridLayout(relative);
    AutoPositionRadio = new QRadioButton("Automatic");
    UserPositionRadio = new QRadioButton("User defined");
    DistanceLabel = new QLabel("Distance from anchor:");
    DistanceEdit = new QLineEdit;
    LeftOffsLabel = new QLabel("Left offset:");
    TopOffsLabel = new QLabel("Top offset:");
    YDistanceEdit = new QLineEdit;
    DistanceUnitsCombo = new QComboBox;
    FillCombo(DistanceUnitsCombo, TCalloutPropertiesModel::DistanceUnitNames());
    DistanceUnitsLabel = new QLabel;
    grid->addWidget(AutoPositionRadio, 0, 0);
    grid->addWidget(UserPositionRadio, 0, 1);
    // This label and the left offset label share a grid cell. Refresh shows one and hides the
    // other, depending on whether the distance field holds a distance or a left offset.
    grid->addWidget(DistanceLabel, 1, 0);
    grid->addWidget(LeftOffsLabel, 1, 0);
    grid->addWidget(DistanceEdit, 1, 1);
    grid->addWidget(DistanceUnitsCombo, 1, 2);
    grid->addWidget(DistanceUnitsLabel, 1, 3);
    grid->addWidget(TopOffsLabel, 2, 0);
    grid->addWidget(YDistanceEdit, 2, 1);
    positionLayout->addWidget(relative);
    auto* anchor = new QGroupBox("Anchor point");
    auto* anchorForm = new QFormLayout(anchor);
    XUnitLabel = new QLabel;
    AnchorXEdit = new QLineEdit;
    YUnitLabel = new QLabel;
    AnchorYEdit = new QLineEdit;
    anchorForm->addRow(XUnitLabel, AnchorXEdit);
    anchorForm->addRow(YUnitLabel, AnchorYEdit);
    positionLayout->addWidget(anchor);
    Pages->addTab(position, "Position");
    // Store doesn't read the two position radios, so ChoosePosition is how a click reaches Logic.
    // That keeps the state in which neither is checked from being lost when another control runs
    // Store.
    connect(AutoPositionRadio, &QRadioButton::clicked, this, [this] {
        Store();
        Logic.ChoosePosition(TCalloutPropertiesModel::pcAutomatic);
        Refresh();
    });
    connect(UserPositionRadio, &QRadioButton::clicked, this, [this] {
        Store();
        Logic.ChoosePosition(TCalloutPropertiesModel::pcUser);
        Refresh();
    });

    auto* size = new QWidget;
    auto* sizeForm = new QFormLayout(size);
    WidthEdit1 = new QLineEdit;
    HeightEdit1 = new QLineEdit;
    SizeUnitsCombo = new QComboBox;
    FillCombo(SizeUnitsCombo, TCalloutPropertiesModel::SizeUnitNames());
    SizeUnitsLabel = new QLabel;
    SetWHFromContentBtn = new QPushButton("Set from content");
    SetWHFromContentBtn->hide();
    sizeForm->addRow("Width:", WidthEdit1);
    sizeForm->addRow("Height:", HeightEdit1);
    sizeForm->addRow(SizeUnitsLabel, SizeUnitsCombo);
    sizeForm->addRow(SetWHFromContentBtn);
    Pages->addTab(size, "Size");
    // Updates just the label, without a Store or Refresh; the new unit reaches Logic with the next
    // Store. An index of -1, for no current row, leaves the label as it is.
    connect(SizeUnitsCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (Index >= 0) SizeUnitsLabel->setText(SizeUnitsCombo->itemText(Index));
    });
    connect(SetWHFromContentBtn, &QPushButton::clicked, this, [this] {
        Store();
        Logic.SetSizeFromContent();
        Refresh();
    });

    Pages->addTab(FloatFormVisibilityPage(AllViewsRadio, SelectedViewsRadio, ViewsCheckList, NormalViewCheck,
                                          PrintViewCheck),
                  "Visibility");

    auto* border = new QWidget;
    auto* form = new QFormLayout(border);
    auto* style = new QGroupBox("Style");
    auto* styleLayout = new QVBoxLayout(style);
    auto* styleGroup = new QButtonGroup(style);
    // The button's id is the style number, 0 to 2, and also its place in CalloutStyleRadios and
    // StyleNames. These have to stay in step.
    for (int i = 0; i < 3; ++i) {
        CalloutStyleRadios[i] = new QRadioButton(Q(TCalloutPropertiesModel::StyleNames()[static_cast<size_t>(i)]));
        styleLayout->addWidget(CalloutStyleRadios[i]);
        styleGroup->addButton(CalloutStyleRadios[i], i);
    }
    form->addRow(style);
    // Store leaves the style out, so the id is passed on here. The other controls are stored
    // first, as StyleChanged may build on them and Refresh will overwrite them.
    connect(styleGroup, &QButtonGroup::idClicked, this, [this](int Style) {
        Store();
        Logic.StyleChanged(Style);
        Refresh();
    });
    FillColorBtn = new TColourSwatch;
    LineColorBtn = new TColourSwatch;
    form->addRow("Fill colour:", FillColorBtn);
    form->addRow("Line colour:", LineColorBtn);
    FrameLabel = new QLabel("Frame:");
    // One frame for the whole callout: here the combo is an ordinary value that Store and Refresh
    // carry, not a command for four sides.
    AllBorderCombo = new TFrameCodeCombo;
    form->addRow(FrameLabel, AllBorderCombo);
    BoxUnitsCombo = new QComboBox;
    FillCombo(BoxUnitsCombo, TCalloutPropertiesModel::DistanceUnitNames());
    form->addRow("Unit of measurement:", BoxUnitsCombo);
    ThinLabel = new QLabel;
    ThinEdit = new QLineEdit;
    ThickEdit = new QLineEdit;
    SpacingEdit = new QLineEdit;
    RadiusEdit = new QLineEdit;
    MarginEdit = new QLineEdit;
    TetherEdit = new QLineEdit;
    form->addRow(ThinLabel, ThinEdit);
    form->addRow("Thick line width:", ThickEdit);
    form->addRow("Line spacing:", SpacingEdit);
    form->addRow("Rounding radius:", RadiusEdit);
    form->addRow("Margin width:", MarginEdit);
    form->addRow("Tether line width:", TetherEdit);
    Pages->addTab(border, "Border");

    AddOKCancelButtons(this, layout, OKBtn, CancelBtn);
    connect(OKBtn, &QPushButton::clicked, this, &TCalloutPropertiesForm::OKBtnClick);
    auto chooseFromMenu = [this] {
        // The entry is looked up in CalloutContentMenu again by its index, so the list must not
        // change between showing the menu and the choice.
        ShowContentMenu(ContentBtn, CalloutContentMenu(), [this](size_t Index) {
            Store();
            Logic.ChooseContent(CalloutContentMenu()[Index].ClassName);
            Refresh();
        });
    };
    // Without content to edit, the click falls through to the menu, as in the other form.
    connect(ContentBtn, &QPushButton::clicked, this, [this, chooseFromMenu] {
        Store();
        if (!Logic.EditContent()) chooseFromMenu();
        Refresh();
    });
    OnClick(ContentDropDownBtn, this, chooseFromMenu);
    // Connected after the pages were added, so that adding the first one doesn't trigger it.
    connect(Pages, &QTabWidget::currentChanged, this,
            [this] { SetWHFromContentBtn->setVisible(Logic.SetFromContentVisible()); });
    TranslateWindow(this);
}

// Refresh has to follow the filling of the list, because an item change ticks "Selected views:"
// whatever Logic.AllViews says.
void TCalloutPropertiesForm::SetCallout(TCallout* Callout) {
    Logic.SetCallout(Callout);
    FillViewsList(ViewsCheckList, Logic.Views);
    Refresh();
}

// Shows all of Logic, including the position and style that Store leaves out. The text and index
// helpers keep the cursor in place and the combos silent.
void TCalloutPropertiesForm::Refresh() {
    FRefreshing = true;
    FloatFormSetText(NameEdit, Logic.Name);
    ContentBtn->setText(Q(Logic.ContentCaption()));
    {
        // Neither radio is checked for a callout at a fixed position round its anchor.
        AutoPositionRadio->setAutoExclusive(false);
        UserPositionRadio->setAutoExclusive(false);
        // An exclusive radio that is checked ignores setChecked(false). With the exclusion on, a
        // callout whose position is neither of the two would still show the choice of the callout
        // before it.
        AutoPositionRadio->setChecked(Logic.Position == TCalloutPropertiesModel::pcAutomatic);
        UserPositionRadio->setChecked(Logic.Position == TCalloutPropertiesModel::pcUser);
        // Switched on again so that a click on one radio clears the other; this by itself checks
        // neither.
        AutoPositionRadio->setAutoExclusive(true);
        UserPositionRadio->setAutoExclusive(true);
    }
    // With offsets, DistanceEdit holds the left offset and YDistanceEdit the top one; otherwise
    // DistanceEdit holds the distance from the anchor and the second field is hidden.
    DistanceLabel->setVisible(!Logic.OffsetLabelsVisible);
    LeftOffsLabel->setVisible(Logic.OffsetLabelsVisible);
    TopOffsLabel->setVisible(Logic.OffsetLabelsVisible);
    YDistanceEdit->setVisible(Logic.OffsetLabelsVisible);
    DistanceUnitsLabel->setVisible(Logic.DistanceUnitsLabelVisible);
    FloatFormSetText(DistanceEdit, Logic.Distance);
    FloatFormSetText(YDistanceEdit, Logic.YDistance);
    FloatFormSetIndex(DistanceUnitsCombo, Logic.DistanceUnit);
    XUnitLabel->setText(Q(Logic.XUnitLabel));
    YUnitLabel->setText(Q(Logic.YUnitLabel));
    FloatFormSetText(AnchorXEdit, Logic.AnchorX);
    FloatFormSetText(AnchorYEdit, Logic.AnchorY);
    FloatFormSetText(WidthEdit1, Logic.Width);
    FloatFormSetText(HeightEdit1, Logic.Height);
    FloatFormSetIndex(SizeUnitsCombo, Logic.SizeUnit);
    // Set by hand, because the index was changed with signals blocked and the handler that copies
    // the unit to the label didn't run.
    SizeUnitsLabel->setText(Q(Logic.SizeUnitsLabel()));
    AllViewsRadio->setChecked(Logic.AllViews);
    SelectedViewsRadio->setChecked(!Logic.AllViews);
    NormalViewCheck->setChecked(Logic.NormalView);
    PrintViewCheck->setChecked(Logic.PrintView);
    // Logic.Style is used as an array index without a check, so it has to be 0, 1 or 2. Checking
    // one radio unchecks the others through their group.
    CalloutStyleRadios[Logic.Style]->setChecked(true);
    FillColorBtn->SetColour(Logic.FillColour);
    LineColorBtn->SetColour(Logic.LineColour);
    FloatFormSetIndex(AllBorderCombo, Logic.Frame);
    FloatFormSetIndex(BoxUnitsCombo, Logic.BoxUnits);
    ThinLabel->setText(Q(Logic.ThinLabel));
    FloatFormSetText(ThinEdit, Logic.ThinWidth);
    FloatFormSetText(ThickEdit, Logic.ThickWidth);
    FloatFormSetText(SpacingEdit, Logic.Spacing);
    FloatFormSetText(RadiusEdit, Logic.Radius);
    FloatFormSetText(MarginEdit, Logic.Margin);
    FloatFormSetText(TetherEdit, Logic.TetherWidth);
    // These five are switched together by one flag; their values are still shown and stored while
    // disabled.
    for (QWidget* tether : {static_cast<QWidget*>(ThickEdit), static_cast<QWidget*>(SpacingEdit),
                            static_cast<QWidget*>(TetherEdit), static_cast<QWidget*>(AllBorderCombo),
                            static_cast<QWidget*>(FrameLabel)})
        tether->setEnabled(Logic.TetherControlsEnabled);
    FRefreshing = false;
}

// Leaves out Position and Style, which change through ChoosePosition and StyleChanged. YDistance
// is read even while its field is hidden, so a value put there by Refresh comes back unchanged.
void TCalloutPropertiesForm::Store() {
    Logic.Name = S(NameEdit->text());
    Logic.Distance = S(DistanceEdit->text());
    Logic.YDistance = S(YDistanceEdit->text());
    Logic.DistanceUnit = DistanceUnitsCombo->currentIndex();
    Logic.AnchorX = S(AnchorXEdit->text());
    Logic.AnchorY = S(AnchorYEdit->text());
    Logic.Width = S(WidthEdit1->text());
    Logic.Height = S(HeightEdit1->text());
    Logic.SizeUnit = SizeUnitsCombo->currentIndex();
    Logic.AllViews = AllViewsRadio->isChecked();
    ReadViewsList(ViewsCheckList, Logic.Views);
    Logic.NormalView = NormalViewCheck->isChecked();
    Logic.PrintView = PrintViewCheck->isChecked();
    Logic.FillColour = FillColorBtn->Colour();
    Logic.LineColour = LineColorBtn->Colour();
    Logic.Frame = AllBorderCombo->currentIndex();
    Logic.BoxUnits = BoxUnitsCombo->currentIndex();
    Logic.ThinWidth = S(ThinEdit->text());
    Logic.ThickWidth = S(ThickEdit->text());
    Logic.Spacing = S(SpacingEdit->text());
    Logic.Radius = S(RadiusEdit->text());
    Logic.Margin = S(MarginEdit->text());
    Logic.TetherWidth = S(TetherEdit->text());
}

// Apply reports no error to this form, so the dialog closes after it in every case, unlike the
// floating object's dialog.
void TCalloutPropertiesForm::OKBtnClick() {
    Store();
    Logic.Apply();
    accept();
}

// Starts at the first page each time, as the form may be reused for another callout.
void TCalloutPropertiesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    Pages->setCurrentIndex(0);
}

}  // namespace tarvik
