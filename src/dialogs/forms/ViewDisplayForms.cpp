/*
 * Builds and runs the modal property dialogs of a display and of a map view, and the tree choosers
 * for styles, features, views and displays. Each property form pairs its controls with a Model:
 * Load copies the model into the controls, Store copies them back, and a rule between controls
 * runs in the model between a Store and a Load. The choosers share TTreePickerForm, whose rows
 * point at nodes held by a picker model in the calling function, so that model has to outlive the
 * form. InstallViewAndDisplayDialogs registers the dialogs and choosers as handlers, and must run
 * before they can be reached that way.
 */
#include "dialogs/forms/ViewDisplayForms.h"

#include "core/Busy.h"
#include "dialogs/Pickers.h"
#include "dialogs/forms/ColourPicker.h"
#include "dialogs/forms/DialogButtons.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The model keeps text as std::string and Qt as QString. Both conversions here use UTF-8, so text
// makes the round trip through Load and Store without loss as long as the model's strings are
// valid UTF-8.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

// The box is created without a parent. It gets one from the layout, so Into must already belong to
// a widget or be installed on one later; otherwise nothing deletes the box.
QCheckBox* Check(const char* Caption, QLayout* Into) {
    auto* Box = new QCheckBox(QString::fromUtf8(Caption));
    Into->addWidget(Box);
    return Box;
}

// Layout is an output: it is pointed at the new page's layout, so the constructors can reuse one
// variable for page after page. Controls added after a call land on the page made last, and the
// order of the calls fixes the tab indexes.
QWidget* Page(QTabWidget* Pages, const char* Caption, QVBoxLayout*& Layout) {
    auto* W = new QWidget;
    Layout = new QVBoxLayout(W);
    Pages->addTab(W, QString::fromUtf8(Caption));
    return W;
}

// The row joins its parent layout before anything is put in it, so widgets added to it afterwards
// are given the page as their parent at once.
QHBoxLayout* Row(QVBoxLayout* Into) {
    auto* R = new QHBoxLayout;
    Into->addLayout(R);
    return R;
}

}  // namespace

// --- display ----------------------------------------------------------------------------------

TDisplayPropertiesForm::TDisplayPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Display properties");
    auto* Main = new QVBoxLayout(this);
    Pages = new QTabWidget;
    Main->addWidget(Pages);
    QVBoxLayout* L = nullptr;

    // The calls to Page below number the tabs: General 0, Visibility 1, Labels 2, Tags 3, Legend
    // 4, Other 5. The currentChanged handler further down tests for 2 and 3, so a page inserted
    // before those needs the handler changed too.
    Page(Pages, "General", L);
    auto* Form = new QFormLayout;
    L->addLayout(Form);
    NameEdit = new QLineEdit;
    Form->addRow("Name:", NameEdit);
    auto* FeatureRow = new QHBoxLayout;
    FeatureEdit = new QLineEdit;
    FeatureEdit->setReadOnly(true);
    FeatureButton = new QPushButton("...");
    FeatureRow->addWidget(FeatureEdit);
    FeatureRow->addWidget(FeatureButton);
    Form->addRow("Feature class:", FeatureRow);
    auto* StyleRow = new QHBoxLayout;
    StyleEdit = new QLineEdit;
    StyleEdit->setReadOnly(true);
    StyleButton = new QPushButton("...");
    StyleRow->addWidget(StyleEdit);
    StyleRow->addWidget(StyleButton);
    Form->addRow("Style:", StyleRow);
    Selectable = Check("Allow selection (by mouse)", L);
    Editable = Check("Allow editing of vertices", L);
    L->addStretch();

    Page(Pages, "Visibility", L);
    auto* DrawOnly = Row(L);
    DrawOnly->addWidget(new QLabel("Draw only:"));
    Printing = Check("Printing", DrawOnly);
    Browsing = Check("Browsing", DrawOnly);
    auto* MaxRow = Row(L);
    MaxScaleBox = Check("Only when zoomed in closer than or at:", MaxRow);
    MaxRow->addWidget(new QLabel("1:"));
    MaxScaleEdit = new QLineEdit;
    MaxRow->addWidget(MaxScaleEdit);
    auto* MinRow = Row(L);
    MinScaleBox = Check("Only when zoomed out further than:", MinRow);
    MinRow->addWidget(new QLabel("1:"));
    MinScaleEdit = new QLineEdit;
    MinRow->addWidget(MinScaleEdit);
    DensityBox = Check("Only when the average density of features", L);
    auto* DensRow = Row(L);
    DensRow->addWidget(new QLabel("does not exceed:"));
    DensityEdit = new QLineEdit;
    DensRow->addWidget(DensityEdit);
    DensityUnit = new QComboBox;
    DensityUnit->addItems({QString::fromUtf8("/cm²"), QString::fromUtf8("/in²")});
    DensRow->addWidget(DensityUnit);
    DensityButton = new QPushButton("?");
    DensityButton->setToolTip("Calculate current density");
    // Hidden until SetMap supplies a map, because the density is calculated from a draw context of
    // that map.
    DensityButton->setVisible(false);
    DensRow->addWidget(DensityButton);
    auto* TypeRow = Row(L);
    const char* TypeNames[4] = {"Points", "Lines", "Polygons", "Raster"};
    for (int i = 0; i < 4; ++i) TypeBoxes[i] = Check(TypeNames[i], TypeRow);
    DrawTags = Check("Draw tag points", L);
    DrawAfterLabels = Check("Draw after labels", L);
    // The opacity controls sit in a widget of their own so that Load can show or hide the whole
    // row with one call. Store reads them even while the row is hidden.
    OpacityPanel = new QWidget;
    auto* OpRow = new QHBoxLayout(OpacityPanel);
    OpRow->addWidget(new QLabel("Opacity:"));
    OpacityEdit = new QLineEdit;
    OpacityEdit->setObjectName("OpacityEdit");
    OpRow->addWidget(OpacityEdit);
    OpRow->addWidget(new QLabel("%"));
    ShowPolys = Check("Show raster images as polygons", OpRow);
    L->addWidget(OpacityPanel);
    L->addStretch();

    Page(Pages, "Labels", L);
    auto* LabelRow = new QFormLayout;
    L->addLayout(LabelRow);
    LabelList = new QComboBox;
    LabelList->setMaxVisibleItems(16);
    LabelRow->addRow("Label features with:", LabelList);
    AutoPlacement = new QRadioButton("Auto placement");
    AutoPlacement->setToolTip("Labels will be placed at optimal locations, possibly being dropped in congested areas");
    FixedPlacement = new QRadioButton("Fixed placement");
    FixedPlacement->setToolTip("Labels will be placed at the visible centroid of features and according to label alignment");
    L->addWidget(AutoPlacement);
    L->addWidget(FixedPlacement);
    Priority = new QSpinBox;
    Priority->setRange(1, 10);
    Priority->setToolTip("Labels with priority 1 will be dropped first in congested situations; priority 10 last");
    auto* PriorityRow = new QFormLayout;
    PriorityRow->addRow("Label priority:", Priority);
    L->addLayout(PriorityRow);
    SymbolWithLabel = Check("Draw symbol only if label can be drawn", L);
    AllowOverlap = Check("Allow overlap", L);
    Duplicates = Check("Show duplicates", L);
    Duplicates->setToolTip("Repeat labels for adjacent duplicates");
    Oriented = Check("Orientate to feature", L);
    Oriented->setToolTip("Derive label orientations from their features");
    LabelInvisible = Check("Label invisible features", L);
    L->addStretch();

    Page(Pages, "Tags", L);
    L->addWidget(new QLabel("Tag fields:"));
    TagList = new QListWidget;
    L->addWidget(TagList);
    TagShowNames = Check("Show field names", L);
    Taggable = Check("Show tags for selected features", L);

    Page(Pages, "Legend", L);
    InLegend = Check("Show in legend", L);
    auto* LegendForm = new QFormLayout;
    L->addLayout(LegendForm);
    LegendEdit = new QLineEdit;
    LegendForm->addRow("Legend label:", LegendEdit);
    Members = Check("Display group members", L);
    ColumnBreak = Check("Column break", L);
    L->addStretch();

    Page(Pages, "Other", L);
    auto* CaptureRow = Row(L);
    CaptureBox = Check("Capture only within", CaptureRow);
    CaptureEdit = new QLineEdit("15");
    CaptureRow->addWidget(CaptureEdit);
    CaptureRow->addWidget(new QLabel("m of GPS fix"));
    auto* DataRow = Row(L);
    DataBox = Check("Data entry only within", DataRow);
    DataEdit = new QLineEdit("15");
    DataRow->addWidget(DataEdit);
    DataRow->addWidget(new QLabel("m of GPS fix"));
    IsGroup = Check("Is group", L);
    L->addStretch();

    AddOKCancelButtons(this, Main, OKButton, CancelButton);
    QObject::connect(OKButton, &QPushButton::clicked, this, [this]() { Accept(); });

    // The rules between controls live in the model; the form passes events and reloads.
    auto Rule = [this](auto Apply) {
        return [this, Apply](auto... Args) {
            if (FLoading) return;
            Store();
            Apply(Args...);
            Load();
        };
    };
    QObject::connect(Selectable, &QCheckBox::toggled, this, Rule([this](bool V) { Model.SelectableChanged(V); }));
    QObject::connect(Editable, &QCheckBox::toggled, this, Rule([this](bool V) { Model.EditableChanged(V); }));
    // textEdited is sent for the user's typing but not for setText, so the setText calls in Load
    // do not trigger the text rules, even apart from FLoading.
    QObject::connect(MaxScaleEdit, &QLineEdit::textEdited, this,
                     Rule([this](const QString& T) { Model.MaxScaleTextChanged(S(T)); }));
    QObject::connect(MinScaleEdit, &QLineEdit::textEdited, this,
                     Rule([this](const QString& T) { Model.MinScaleTextChanged(S(T)); }));
    QObject::connect(DensityEdit, &QLineEdit::textEdited, this,
                     Rule([this](const QString& T) { Model.DensityTextChanged(S(T)); }));
    QObject::connect(CaptureEdit, &QLineEdit::textEdited, this,
                     Rule([this](const QString& T) { Model.CaptureTextChanged(S(T)); }));
    QObject::connect(DataEdit, &QLineEdit::textEdited, this, Rule([this](const QString& T) { Model.DataTextChanged(S(T)); }));
    QObject::connect(InLegend, &QCheckBox::toggled, this, Rule([this](bool V) { Model.InLegendChanged(V); }));
    // The rule takes no value: the Store just before it has already put the state of both boxes,
    // overlap and tag points, into the model. That is why two signals can share one rule.
    QObject::connect(AllowOverlap, &QCheckBox::toggled, this, Rule([this](bool) { Model.OverlapOrTagsChanged(); }));
    QObject::connect(DrawTags, &QCheckBox::toggled, this, Rule([this](bool) { Model.OverlapOrTagsChanged(); }));
    // One connection serves both placement buttons. They exclude each other on their page, so
    // choosing "Fixed placement" unchecks this one and arrives here with V false.
    QObject::connect(AutoPlacement, &QRadioButton::toggled, this, Rule([this](bool V) { Model.PlacementChanged(V); }));
    // Only the Labels (2) and Tags (3) pages need the model's attention when they are shown. Store
    // runs first so that PageShown works from the current controls, and Load then displays what it
    // changed. The error is reported last, when the controls match the model again.
    QObject::connect(Pages, &QTabWidget::currentChanged, this, [this](int Index) {
        if (FLoading || (Index != 2 && Index != 3)) return;
        Store();
        const std::string Error = Model.PageShown();
        Load();
        if (!Error.empty()) UIServices().ShowException(Error);
    });
    // Store comes before the chooser, since the Load at the end would otherwise overwrite edits
    // made in the form so far. The chooser's answer goes to the model as it is, and that includes
    // the null of a cancelled choice.
    QObject::connect(FeatureButton, &QPushButton::clicked, this, [this]() {
        Store();
        TDisplay* D = Model.Display();
        TCustomFeature* Chosen = SelectFeatureInViewDlg(
            "Select a feature class", D->Project(),
            TSelectFeatureOptions{TSelectFeatureOption::sfGroup, TSelectFeatureOption::sfExternal,
                                  TSelectFeatureOption::sfQueries},
            nullptr, nullptr, nullptr, TFeatureTypes5(), Model.Feature);
        Model.FeatureChosen(Chosen);
        Load();
    });
    QObject::connect(StyleButton, &QPushButton::clicked, this, [this]() {
        Store();
        TDisplay* D = Model.Display();
        // The chooser writes these flags only when it is closed with "Select". They must start as
        // false so that a cancelled choice passes two defined values on to StyleChosen.
        bool MakeDefault = false, Cascade = false;
        TNewStyle* Chosen = SelectStyleDlg(D->Project()->NewStyles(), Model.Style, nullptr, true, D->IsGroup(),
                                           &MakeDefault, &Cascade);
        Model.StyleChosen(Chosen, Cascade, MakeDefault);
        Load();
    });
    QObject::connect(DensityButton, &QPushButton::clicked, this, [this]() {
        // Both are needed: the map gives the draw context and the display measures its density in
        // it. Store runs next because DensityMessage is a method of the model and should see the
        // controls as they are now.
        if (!Map || !Model.Display()) return;
        Store();
        UIServices().MessageDlg(Model.DensityMessage(Model.Display()->GetDensity(TDrawContextOf(Map))), mtInformation,
                                mbOK);
    });
}

// The constructor only builds the controls; this call fills them. It must come before the dialog
// runs, because the feature and style buttons use the model's display without a null test.
void TDisplayPropertiesForm::SetDisplay(TDisplay* Display) {
    Model.SetDisplay(Display);
    setWindowTitle(Q(Model.Caption));
    Load();
    Pages->setCurrentIndex(0);
}

// Null is allowed and means there is no map to measure: the density button is then hidden. The
// pointer is kept and not owned, so the map has to stay alive while the form can use it.
void TDisplayPropertiesForm::SetMap(TDrawTarget* Value) {
    Map = Value;
    DensityButton->setVisible(Value != nullptr);
}

// The flag is up for the whole copy, since setChecked sends toggled for each box that changes.
// Without it the first such signal would call Store half way through, and the controls not yet
// loaded would write their old state over the model.
void TDisplayPropertiesForm::Load() {
    FLoading = true;
    const TDisplayDialogModel& M = Model;
    NameEdit->setText(Q(M.Name));
    FeatureEdit->setText(Q(M.FeatureText));
    StyleEdit->setText(Q(M.StyleText));
    Selectable->setChecked(M.IsSelectable);
    Editable->setChecked(M.IsEditable);
    Printing->setChecked(M.Printing);
    Browsing->setChecked(M.Browsing);
    MaxScaleBox->setChecked(M.MaxScaleOn);
    MinScaleBox->setChecked(M.MinScaleOn);
    DensityBox->setChecked(M.DensityOn);
    MaxScaleEdit->setText(Q(M.MaxScaleText));
    MinScaleEdit->setText(Q(M.MinScaleText));
    DensityEdit->setText(Q(M.DensityText));
    // Index 0 is per square centimetre and 1 per square inch, in the order the items were added in
    // the constructor. Store tests for the same 1.
    DensityUnit->setCurrentIndex(M.PerSquareInch ? 1 : 0);
    for (int i = 0; i < 4; ++i) {
        TypeBoxes[i]->setChecked(M.Types[i]);
        TypeBoxes[i]->setEnabled(M.TypesEnabled[i]);
    }
    DrawTags->setChecked(M.DrawTags);
    DrawTags->setEnabled(M.DrawTagsEnabled);
    DrawAfterLabels->setChecked(M.DrawAfterLabels);
    OpacityPanel->setVisible(M.OpacityShown);
    OpacityEdit->setText(Q(M.OpacityText));
    ShowPolys->setChecked(M.ShowPolysForRaster);
    // The list is rebuilt each time because a rule may have changed the items. The index has to be
    // set after the items exist, as clear leaves the box without a selection.
    LabelList->clear();
    for (const std::string& Item : M.LabelItems) LabelList->addItem(Q(Item));
    LabelList->setCurrentIndex(M.LabelIndex);
    // Both calls are needed. Qt ignores setChecked(false) on the checked button of an exclusive
    // pair, so with AutoLabels false the first call can do nothing, and it is the second that
    // checks "Fixed placement" and thereby unchecks this one.
    AutoPlacement->setChecked(M.AutoLabels);
    FixedPlacement->setChecked(!M.AutoLabels);
    Priority->setValue(M.LabelPriority);
    Priority->setEnabled(M.PriorityEnabled);
    SymbolWithLabel->setChecked(M.SymbolWithLabel);
    SymbolWithLabel->setEnabled(M.SymbolEnabled);
    AllowOverlap->setChecked(M.AllowOverlap);
    Duplicates->setChecked(M.DuplicateLabels);
    Oriented->setChecked(M.OrientedLabels);
    LabelInvisible->setChecked(M.LabelInvisibleFeatures);
    TagList->clear();
    // Rows are added in the order of TagItems, so row i stands for TagItems[i]. Store depends on
    // this when it writes the ticks back by index; sorting or filtering the list would put ticks
    // on the wrong fields.
    for (const auto& Item : M.TagItems) {
        auto* Row = new QListWidgetItem(Q(Item.Name), TagList);
        Row->setFlags(Row->flags() | Qt::ItemIsUserCheckable);
        Row->setCheckState(Item.Ticked ? Qt::Checked : Qt::Unchecked);
    }
    TagShowNames->setChecked(M.TagShowFieldName);
    Taggable->setChecked(M.IsTaggable);
    InLegend->setChecked(M.InLegend);
    LegendEdit->setText(Q(M.LegendText));
    Members->setChecked(M.MembersInLegend);
    ColumnBreak->setChecked(M.LegendColumnBreak);
    for (QWidget* W : {static_cast<QWidget*>(LegendEdit), static_cast<QWidget*>(Members), static_cast<QWidget*>(ColumnBreak)})
        W->setEnabled(M.LegendEnabled);
    CaptureBox->setChecked(M.CaptureOn);
    CaptureEdit->setText(Q(M.CaptureText));
    DataBox->setChecked(M.DataOn);
    DataEdit->setText(Q(M.DataText));
    IsGroup->setChecked(M.IsGroup);
    FLoading = false;
}

// The reverse of Load, but only for what the user can edit directly. The feature and style texts,
// the label items and the enabled flags are missing on purpose: the model sets those, and the
// controls merely show them.
void TDisplayPropertiesForm::Store() {
    TDisplayDialogModel& M = Model;
    M.Name = S(NameEdit->text());
    M.IsSelectable = Selectable->isChecked();
    M.IsEditable = Editable->isChecked();
    M.Printing = Printing->isChecked();
    M.Browsing = Browsing->isChecked();
    M.MaxScaleOn = MaxScaleBox->isChecked();
    M.MinScaleOn = MinScaleBox->isChecked();
    M.DensityOn = DensityBox->isChecked();
    M.MaxScaleText = S(MaxScaleEdit->text());
    M.MinScaleText = S(MinScaleEdit->text());
    M.DensityText = S(DensityEdit->text());
    M.PerSquareInch = DensityUnit->currentIndex() == 1;
    for (int i = 0; i < 4; ++i) M.Types[i] = TypeBoxes[i]->isChecked();
    M.DrawTags = DrawTags->isChecked();
    M.DrawAfterLabels = DrawAfterLabels->isChecked();
    M.OpacityText = S(OpacityEdit->text());
    M.ShowPolysForRaster = ShowPolys->isChecked();
    // This is -1 when the list has no items or no selection, so the model must be ready for an
    // index that points nowhere.
    M.LabelIndex = LabelList->currentIndex();
    M.AutoLabels = AutoPlacement->isChecked();
    M.LabelPriority = Priority->value();
    M.SymbolWithLabel = SymbolWithLabel->isChecked();
    M.AllowOverlap = AllowOverlap->isChecked();
    M.DuplicateLabels = Duplicates->isChecked();
    M.OrientedLabels = Oriented->isChecked();
    M.LabelInvisibleFeatures = LabelInvisible->isChecked();
    // Only the ticks travel back, not the names. The double bound keeps the loop inside both lists
    // if their lengths ever differ.
    for (int i = 0; i < TagList->count() && i < static_cast<int>(M.TagItems.size()); ++i)
        M.TagItems[i].Ticked = TagList->item(i)->checkState() == Qt::Checked;
    M.TagShowFieldName = TagShowNames->isChecked();
    M.IsTaggable = Taggable->isChecked();
    M.InLegend = InLegend->isChecked();
    M.LegendText = S(LegendEdit->text());
    M.MembersInLegend = Members->isChecked();
    M.LegendColumnBreak = ColumnBreak->isChecked();
    M.CaptureOn = CaptureBox->isChecked();
    M.CaptureText = S(CaptureEdit->text());
    M.DataOn = DataBox->isChecked();
    M.DataText = S(DataEdit->text());
    M.IsGroup = IsGroup->isChecked();
}

// Ok returns an error text, and an empty text means success. On an error the dialog stays open
// with the user's input still in the controls, so it can be corrected and tried again.
void TDisplayPropertiesForm::Accept() {
    Store();
    const std::string Error = Model.Ok();
    if (!Error.empty()) {
        UIServices().ShowException(Error);
        return;
    }
    accept();
}

void TDisplayPropertiesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// --- view -------------------------------------------------------------------------------------

TViewPropertiesForm::TViewPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Properties of");
    auto* Main = new QVBoxLayout(this);
    Pages = new QTabWidget;
    Main->addWidget(Pages);
    QVBoxLayout* L = nullptr;

    Page(Pages, "General", L);
    auto* Form = new QFormLayout;
    L->addLayout(Form);
    NameEdit = new QLineEdit;
    Form->addRow("Name:", NameEdit);
    // The button serves as its own colour sample: Load paints it through a style sheet, and a
    // click opens the colour picker.
    ColourButton = new QPushButton;
    ColourButton->setObjectName("ColourSample");
    ColourButton->setFixedWidth(48);
    Form->addRow("Background colour:", ColourButton);
    FramesButton = new QPushButton("Frames...");
    L->addWidget(FramesButton);
    DrawParent = Check("Draw displays of parent views", L);
    Smart = Check("Smart draw ordering", L);
    Refreshing = Check("Automatic refreshing", L);
    auto* RefreshRow = Row(L);
    RefreshRow->addWidget(new QLabel("Refresh interval:"));
    RefreshEdit = new QLineEdit("30");
    RefreshRow->addWidget(RefreshEdit);
    RefreshUnit = new QComboBox;
    RefreshUnit->addItems({"seconds", "minutes"});
    RefreshRow->addWidget(RefreshUnit);
    L->addStretch();

    Page(Pages, "Activate/Limit", L);
    ZoomBox = Check("Zoom when activated", L);
    LimitBox = Check("Limit visible area", L);
    ToFeature = new QRadioButton("to feature:");
    L->addWidget(ToFeature);
    auto* FeatureForm = new QFormLayout;
    L->addLayout(FeatureForm);
    auto* FeatureRow = new QHBoxLayout;
    FeatureEdit = new QLineEdit;
    FeatureEdit->setReadOnly(true);
    FeatureButton = new QPushButton("...");
    FeatureRow->addWidget(FeatureEdit);
    FeatureRow->addWidget(FeatureButton);
    FeatureForm->addRow("Feature class:", FeatureRow);
    KeyEdit = new QLineEdit;
    FeatureForm->addRow("Feature Id/key:", KeyEdit);
    ToSaved = new QRadioButton("to saved location:");
    L->addWidget(ToSaved);
    SavedList = new QComboBox;
    L->addWidget(SavedList);
    L->addStretch();

    Page(Pages, "Tab image", L);
    Picture = new QLabel;
    Picture->setFixedSize(40, 40);
    L->addWidget(Picture);
    auto* PicRow = Row(L);
    BrowseButton = new QPushButton("Browse...");
    ClearButton = new QPushButton("Clear");
    PicRow->addWidget(BrowseButton);
    PicRow->addWidget(ClearButton);
    Transparent = Check("Bitmap is transparent", L);
    L->addWidget(new QLabel("(all pixels of the same color as the bottom-right pixel will be transparent)"));
    L->addStretch();

    Page(Pages, "Grid", L);
    NoGrid = new QRadioButton("No grid");
    XYGrid = new QRadioButton("Display X/Y grid");
    LLGrid = new QRadioButton("Display lat/long grid");
    for (QRadioButton* R : {NoGrid, XYGrid, LLGrid}) L->addWidget(R);
    Ticks = Check("Ticks only", L);
    auto* IntervalRow = Row(L);
    FixedInterval = Check("Fixed interval:", IntervalRow);
    IntervalEdit = new QLineEdit;
    IntervalRow->addWidget(IntervalEdit);
    IntervalUnit = new QComboBox;
    IntervalRow->addWidget(IntervalUnit);
    auto* TickRow = Row(L);
    TickRow->addWidget(new QLabel("Tick length:"));
    TickEdit = new QLineEdit;
    TickRow->addWidget(TickEdit);
    TickUnit = new QComboBox;
    TickUnit->addItems({"millimeters", "inches"});
    TickRow->addWidget(TickUnit);
    GridText = Check("Show grid text", L);
    auto* StyleRow = Row(L);
    UseStyle = Check("Use style:", StyleRow);
    StyleEdit = new QLineEdit;
    StyleEdit->setReadOnly(true);
    StyleButton = new QPushButton("...");
    StyleRow->addWidget(StyleEdit);
    StyleRow->addWidget(StyleButton);
    L->addStretch();

    AddOKCancelButtons(this, Main, OKButton, CancelButton);
    // Store has to run before Ok, because edits without a rule of their own, such as the name or
    // the key, have not reached the model until now.
    QObject::connect(OKButton, &QPushButton::clicked, this, [this]() {
        Store();
        Model.Ok();
        accept();
    });
    // The same round as in the display form: Store, the rule, Load, and nothing at all while
    // FLoading is set.
    auto Rule = [this](auto Apply) {
        return [this, Apply](auto... Args) {
            if (FLoading) return;
            Store();
            Apply(Args...);
            Load();
        };
    };
    // The rule is empty but the round around it is not: Store takes over the new tick and Load
    // then enables or disables the refresh interval and its unit to match.
    QObject::connect(Refreshing, &QCheckBox::toggled, this, Rule([](bool) {}));
    // Checking "to saved location" while this button is checked unchecks it, which arrives here
    // with V false. The rule sets both flags, so that exactly one of them is true whatever Store
    // has just read.
    QObject::connect(ToFeature, &QRadioButton::toggled, this, Rule([this](bool V) {
                         Model.ToFeature = V;
                         Model.ToSaved = !V;
                     }));
    // activated is sent only for a choice by the user, so refilling the list and setting its index
    // in Load do not count as choosing a location.
    QObject::connect(SavedList, &QComboBox::activated, this, Rule([this](int I) { Model.SavedLocationChosen(I); }));
    // clicked, unlike toggled, reports only the button the user pressed and not the one that loses
    // its check, so a change of grid calls the rule once. R is captured by value because the loop
    // variable is gone when the click comes.
    for (QRadioButton* R : {NoGrid, XYGrid, LLGrid})
        QObject::connect(R, &QRadioButton::clicked, this, Rule([this, R](bool) {
                             Model.GridTypeChosen(R == XYGrid ? TGridType::gtXY
                                                  : R == LLGrid ? TGridType::gtLL
                                                                : TGridType::gtNone);
                         }));
    QObject::connect(IntervalEdit, &QLineEdit::textEdited, this,
                     Rule([this](const QString& T) { Model.IntervalTextChanged(S(T)); }));
    QObject::connect(ColourButton, &QPushButton::clicked, this, Rule([this](bool) {
                         Model.ColourPicked(PickColour(Model.BgColor));
                     }));
    QObject::connect(FramesButton, &QPushButton::clicked, this, [this]() {
        if (Model.View()) Model.View()->SelectFrameDlg();
    });
    // The cast turns a chosen object that is not a TGeoFeature into null, just like a cancelled
    // choice, so FeatureChosen gets either a feature with that type or null. Unlike the display
    // form, the options here leave out sfQueries.
    QObject::connect(FeatureButton, &QPushButton::clicked, this, Rule([this](bool) {
                         TMapView* V = Model.View();
                         TCustomFeature* Chosen = SelectFeatureInViewDlg(
                             "Select a feature class", V->Project(),
                             TSelectFeatureOptions{TSelectFeatureOption::sfGroup, TSelectFeatureOption::sfExternal},
                             nullptr, nullptr, nullptr, TFeatureTypes5(), Model.ZoomFeature);
                         Model.FeatureChosen(dynamic_cast<TGeoFeature*>(Chosen));
                     }));
    // The last two arguments switch off the extra options and the choice of a group, so no output
    // flags are passed and none have to be handled afterwards.
    QObject::connect(StyleButton, &QPushButton::clicked, this, Rule([this](bool) {
                         TMapView* V = Model.View();
                         Model.GridStyleChosen(
                             SelectStyleDlg(V->Project()->NewStyles(), Model.GridStyle, nullptr, false, false));
                     }));
    QObject::connect(BrowseButton, &QPushButton::clicked, this, [this]() {
        TFileDialogParams Params;
        Params.Title = "Browse";
        Params.Filter = PictureFileFilter();
        Params.Options = ofFileMustExist;
        if (!UIServices().OpenDialog(Params)) return;
        const QString Name = QString::fromStdString(Params.FileName);
        // LoadPicture touches the model only after the file has been read, so after this message
        // the previous picture is still in place.
        if (!LoadPicture(Name)) UIServices().ShowException("Cannot read the picture " + S(Name));
    });
    // An empty Bitmap means that there is no tab image; ShowPicture then finds nothing to decode
    // and clears the sample.
    QObject::connect(ClearButton, &QPushButton::clicked, this, [this]() {
        Model.Bitmap.clear();
        ShowPicture();
    });
    // There is no FLoading test here, and none is needed: when Load or LoadPicture tick the box,
    // the model already holds the same value, so the handler merely draws the sample again.
    QObject::connect(Transparent, &QCheckBox::toggled, this, [this](bool V) {
        Model.TransparentBitmap = V;
        ShowPicture();
    });
}

void TViewPropertiesForm::SetView(TMapView* View) {
    Model.SetView(View);
    setWindowTitle(Q(Model.Caption));
    Load();
    Pages->setCurrentIndex(0);
}

// Draws the sample from the bytes in the model each time, without changing them. That is why
// unticking "transparent" brings the hidden pixels back.
void TViewPropertiesForm::ShowPicture() {
    QImage Image;
    if (!Model.Bitmap.empty())
        Image.loadFromData(reinterpret_cast<const uchar*>(Model.Bitmap.data()), static_cast<int>(Model.Bitmap.size()), "BMP");
    // Covers both an empty Bitmap and bytes that do not decode as a BMP. Without this return the
    // pixel lookup below would ask for position (-1, -1).
    if (Image.isNull()) {
        Picture->clear();
        return;
    }
    // The format needs an alpha channel, otherwise the transparent value written below would be
    // stored as plain black.
    Image = Image.convertToFormat(QImage::Format_ARGB32);
    if (Model.TransparentBitmap) {
        // The bottom-right pixel gives the transparent colour; in a picture of 16 by 16 that is
        // pixel (15, 15). It is copied before the loop, and a pixel must match it exactly to be
        // cleared.
        const QRgb Key = Image.pixel(Image.width() - 1, Image.height() - 1);
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                if (Image.pixel(x, y) == Key) Image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    Picture->setPixmap(QPixmap::fromImage(Image));
}

void TViewPropertiesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// The local Picture hides the label member of the same name inside this method. The sample is
// updated by ShowPicture, where the name means the label again.
bool TViewPropertiesForm::LoadPicture(const QString& FileName) {
    TQtBitmap Picture(0, 0, pf32bit);
    if (!Picture.LoadFromFile(FileName.toStdString())) return false;
    const QImage Source = Picture.Image();
    if (Source.isNull()) return false;
    // Width and height are each passed through TabPictureSide on their own, and the aspect ratio
    // is ignored so that the result has exactly those sides. RGB888 drops any alpha channel, so
    // transparency depends only on the key colour that ShowPicture takes from the corner.
    const QImage Scaled = Source.scaled(TabPictureSide(Source.width()), TabPictureSide(Source.height()),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB888);
    // The scaled picture is kept as the bytes of a BMP file in memory. ShowPicture decodes with
    // the same format name, so the two must be changed together.
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Scaled.save(&Buffer, "BMP");
    Model.Bitmap.assign(Bytes.begin(), Bytes.end());
    // A new picture starts out as transparent. The model is set before the box, because the box's
    // handler copies its state and redraws at once; ShowPicture is still called below for the case
    // that the box was ticked already and sends no signal.
    Model.TransparentBitmap = true;
    FLoading = true;
    Transparent->setChecked(true);
    FLoading = false;
    ShowPicture();
    return true;
}

void TViewPropertiesForm::Load() {
    FLoading = true;
    const TViewDialogModel& M = Model;
    NameEdit->setText(Q(M.Name));
    // The lowest byte of the colour is red, then green, then blue, while the style sheet wants red
    // first. For example 0xFF8040 gives 40, 80 and ff, so "#4080ff". The padding to two digits
    // keeps a small byte such as 5 as "05". clNone clears the sheet, and the button looks like a
    // normal one.
    ColourButton->setStyleSheet(M.BgColor == clNone ? QString()
                                                    : QString("background-color: #%1%2%3")
                                                          .arg(M.BgColor & 0xFF, 2, 16, QChar('0'))
                                                          .arg((M.BgColor >> 8) & 0xFF, 2, 16, QChar('0'))
                                                          .arg((M.BgColor >> 16) & 0xFF, 2, 16, QChar('0')));
    DrawParent->setChecked(M.DrawParentDisplays);
    DrawParent->setEnabled(M.DrawParentEnabled);
    Smart->setChecked(M.SmartOrdering);
    Refreshing->setChecked(M.Refreshing);
    RefreshEdit->setText(Q(M.RefreshText));
    RefreshUnit->setCurrentIndex(M.RefreshInMinutes ? 1 : 0);
    RefreshEdit->setEnabled(M.Refreshing);
    RefreshUnit->setEnabled(M.Refreshing);
    ZoomBox->setChecked(M.ZoomWhenActivated);
    LimitBox->setChecked(M.LimitVisibleArea);
    ToFeature->setChecked(M.ToFeature);
    ToSaved->setChecked(M.ToSaved);
    FeatureEdit->setText(Q(M.FeatureText));
    KeyEdit->setText(Q(M.KeyText));
    SavedList->clear();
    for (const std::string& Name : M.SavedNames) SavedList->addItem(Q(Name));
    SavedList->setCurrentIndex(M.SavedIndex);
    Transparent->setChecked(M.TransparentBitmap);
    // The three comparisons exclude one another, and checking the matching button makes Qt uncheck
    // the others on the page.
    NoGrid->setChecked(M.GridType == TGridType::gtNone);
    XYGrid->setChecked(M.GridType == TGridType::gtXY);
    LLGrid->setChecked(M.GridType == TGridType::gtLL);
    XYGrid->setEnabled(M.XYEnabled);
    LLGrid->setEnabled(M.LLEnabled);
    Ticks->setChecked(M.GridTicks);
    Ticks->setEnabled(M.TicksEnabled);
    FixedInterval->setChecked(M.FixedInterval);
    IntervalEdit->setText(Q(M.IntervalText));
    // The units are refilled on each load because the model supplies the list. The index must come
    // after the items, and Store later returns it as a position in this same list.
    IntervalUnit->clear();
    for (const std::string& Unit : M.IntervalUnits) IntervalUnit->addItem(Q(Unit));
    IntervalUnit->setCurrentIndex(M.IntervalUnit);
    IntervalUnit->setEnabled(M.UnitListEnabled);
    TickEdit->setText(Q(M.TickLengthText));
    TickUnit->setCurrentIndex(M.TickInInches ? 1 : 0);
    GridText->setChecked(M.GridText);
    UseStyle->setChecked(M.UseStyle);
    StyleEdit->setText(Q(M.StyleText));
    FLoading = false;
    // Called after the flag is down and outside the signals, so that the sample is right even if
    // the "transparent" box did not change and its handler did not run.
    ShowPicture();
}

// The background colour, zoom feature, grid style and picture are not read here. Their buttons put
// the choice straight into the model, and the controls only display it.
void TViewPropertiesForm::Store() {
    TViewDialogModel& M = Model;
    M.Name = S(NameEdit->text());
    M.DrawParentDisplays = DrawParent->isChecked();
    M.SmartOrdering = Smart->isChecked();
    M.Refreshing = Refreshing->isChecked();
    M.RefreshText = S(RefreshEdit->text());
    M.RefreshInMinutes = RefreshUnit->currentIndex() == 1;
    M.ZoomWhenActivated = ZoomBox->isChecked();
    M.LimitVisibleArea = LimitBox->isChecked();
    M.ToFeature = ToFeature->isChecked();
    M.ToSaved = ToSaved->isChecked();
    M.KeyText = S(KeyEdit->text());
    M.SavedIndex = SavedList->currentIndex();
    M.TransparentBitmap = Transparent->isChecked();
    // With neither of the two grid buttons checked the answer is gtNone, so "No grid" needs no
    // test of its own.
    M.GridType = XYGrid->isChecked() ? TGridType::gtXY : LLGrid->isChecked() ? TGridType::gtLL : TGridType::gtNone;
    M.GridTicks = Ticks->isChecked();
    M.FixedInterval = FixedInterval->isChecked();
    M.IntervalText = S(IntervalEdit->text());
    M.IntervalUnit = IntervalUnit->currentIndex();
    M.TickLengthText = S(TickEdit->text());
    M.TickInInches = TickUnit->currentIndex() == 1;
    M.GridText = GridText->isChecked();
    M.UseStyle = UseStyle->isChecked();
}

// --- choosers ---------------------------------------------------------------------------------

namespace {

// A row carries the address of its node as a number under Qt::UserRole and does not own it. A null
// item, or a row without that data such as a placeholder, gives null, and callers rely on this to
// tell real rows from placeholders. The rows must be refilled when the nodes are rebuilt, or the
// addresses go stale.
TPickerNode* PickerNodeOf(const QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<TPickerNode*>(Item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Adds the children of Node below Parent, or at the top level when Parent is null, and goes down
// into each of them. Found receives the first row whose object is Current, with a parent tested
// before its children; a row found earlier is never replaced.
void AddItems(QTreeWidgetItem* Parent, QTreeWidget* Tree, const TPickerNode& Node, const TObject* Current,
              QTreeWidgetItem*& Found, bool Lazy) {
    for (const auto& Child : Node.Children) {
        auto* Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(Tree);
        Item->setText(0, Q(Child->Caption));
        Item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(Child.get())));
        if (!Found && Current && Child->Object == Current) Found = Item;
        // A node without children gets no placeholder either, so the tree shows no expander for
        // it.
        if (Child->Children.empty()) continue;
        // In lazy mode a branch is built only if it holds Current. With Current inside B, and A, B
        // and C all having children, A and C get one placeholder each while B gets its real rows,
        // so that Current can be found and selected.
        if (Lazy && !(Current && Child->Find(Current))) {
            // No node data: the placeholder cannot be chosen.
            new QTreeWidgetItem(Item, QStringList(Child->Image == piQuery ? "No queries" : "No features"));
            continue;
        }
        AddItems(Item, Tree, *Child, Current, Found, Lazy);
    }
}

}  // namespace

TTreePickerForm::TTreePickerForm(const QString& Caption, QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(Caption);
    // ShowStylePicker reaches into this layout by position: the tree is item 0 and the button
    // column item 1, with a stretch as the last item of the column. Keep that order when adding
    // controls.
    auto* Main = new QHBoxLayout(this);
    Tree = new QTreeWidget;
    Tree->setHeaderHidden(true);
    Main->addWidget(Tree, 1);
    auto* Side = new QVBoxLayout;
    SelectButton = new QPushButton("Select");
    SelectButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    NewButton = new QPushButton("New...");
    NewButton->setVisible(false);
    for (QPushButton* B : {SelectButton, CancelButton, NewButton}) Side->addWidget(B);
    Side->addStretch();
    Main->addLayout(Side);
    QObject::connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // While a name is being typed, "Select" only ends the typing: the user sees the new name
    // before choosing. A mouse press moves the focus first, which ends the edit before the
    // click arrives, so that edit is remembered for the click it belongs to.
    QObject::connect(SelectButton, &QPushButton::clicked, this, [this]() {
        const bool EndedByPress = EditEndedByPress;
        // The remembered press is used up by the first click, so a second click on "Select"
        // chooses in the normal way.
        EditEndedByPress = false;
        // EndEditing stands first so that it always runs. It covers "Select" pressed from the
        // keyboard, when the editor is still open; the flag covers the mouse, which has closed it
        // already.
        if (EndEditing() || EndedByPress) return;
        if (SelectedNode() && SelectedNode()->Selectable) accept();
    });
    QObject::connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
        if (SelectedNode() && SelectedNode()->Selectable) accept();
    });
    QObject::connect(Tree, &QTreeWidget::itemSelectionChanged, this,
                     [this]() { SelectButton->setEnabled(SelectedNode() && SelectedNode()->Selectable); });
    // The other half of lazy filling: the real rows are built when a branch is first opened.
    QObject::connect(Tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
        TPickerNode* Node = PickerNodeOf(Item);
        // Only a branch whose single child has no node is still waiting to be filled. A branch
        // already built, or one with a single real child, fails the test and is left alone, so
        // opening it again adds nothing twice.
        if (!Node || Item->childCount() != 1 || PickerNodeOf(Item->child(0))) return;
        BusyHandler().Start("Loading items...", mtInfo, false);
        // The guard ends the busy state on leaving the handler, also when an exception cuts the
        // filling short.
        TScopeGuard Stop([] { BusyHandler().Stop(); });
        // takeChild detaches the placeholder and hands it over, so it has to be deleted here. It
        // must go first, or it would remain above the real rows.
        delete Item->takeChild(0);
        QTreeWidgetItem* Found = nullptr;
        // No current object is passed, so just one more level is built: the new rows that have
        // children get placeholders in turn.
        AddItems(Item, Tree, *Node, nullptr, Found, Lazy);
    });
    // The end of an edit makes the tree read-only again.
    QObject::connect(Tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this]() {
        if (QTreeWidgetItem* Item = Tree->currentItem()) Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
        // Set only when the focus has gone to "Select" with the left button held down. Leaving the
        // editor with Tab or Enter gives false, so the next click on "Select" is not swallowed.
        EditEndedByPress =
            QApplication::focusWidget() == SelectButton && (QApplication::mouseButtons() & Qt::LeftButton);
    });
}

// Ends a name edit that is still open and returns whether there was one.
bool TTreePickerForm::EndEditing() {
    // The tree holds no item widgets, so a widget on the current item is its name editor.
    QWidget* Editor = Tree->indexWidget(Tree->currentIndex());
    if (!Editor) return false;
    // The commit must come before the close. It sends itemChanged while the row is still editable;
    // closing removes that flag, and the feature chooser ignores changes to rows that are not
    // editable.
    emit Tree->itemDelegate()->commitData(Editor);
    emit Tree->itemDelegate()->closeEditor(Editor, QAbstractItemDelegate::NoHint);
    return true;
}

// Rows are not editable by default, so the flag is granted just for this edit, and the closeEditor
// handler takes it away again. Fill must have selected the new row first; without a current row
// nothing happens.
void TTreePickerForm::EditCurrent() {
    QTreeWidgetItem* Item = Tree->currentItem();
    if (!Item) return;
    Item->setFlags(Item->flags() | Qt::ItemIsEditable);
    Tree->editItem(Item);
}

// Rebuilds the whole tree from Root. With RootAsItem the root gets a row of its own, otherwise its
// children become the top level. Root is not copied, so it must stay alive and in place while its
// rows exist. Current may be null, and then no row is selected.
void TTreePickerForm::Fill(const TPickerNode& Root, bool RootAsItem, const TObject* Current) {
    Tree->clear();
    QTreeWidgetItem* Found = nullptr;
    if (RootAsItem) {
        auto* Top = new QTreeWidgetItem(Tree);
        Top->setText(0, Q(Root.Caption));
        Top->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&Root)));
        AddItems(Top, Tree, Root, Current, Found, Lazy);
        Top->setExpanded(true);
    } else {
        AddItems(nullptr, Tree, Root, Current, Found, Lazy);
    }
    // Selecting waits until the tree is complete. Scrolling to the row also opens its parents,
    // which already hold their real rows, because a lazy fill builds the branch that contains
    // Current.
    if (Found) {
        Tree->setCurrentItem(Found);
        Tree->scrollToItem(Found);
    }
    // Set here as well, because the selection signal does not come when Current was not found, and
    // the button would keep the state of the previous contents.
    SelectButton->setEnabled(SelectedNode() && SelectedNode()->Selectable);
}

void TTreePickerForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (!CornerAtCursor) {
        PlaceFormAtCursor(this);
        return;
    }
    const QPoint At = QCursor::pos();
    PlaceFormAt(this, At.x(), At.y());
}

// Goes by the current row, not the selection, and gives null if there is none or if it is a
// placeholder. Callers test for both null and Selectable.
TPickerNode* TTreePickerForm::SelectedNode() const { return PickerNodeOf(Tree->currentItem()); }

// For the multiple choice. Placeholders and nodes that may not be chosen can be part of an
// extended selection, so they are dropped here and the result may be empty.
std::vector<TPickerNode*> TTreePickerForm::SelectedNodes() const {
    std::vector<TPickerNode*> Result;
    for (QTreeWidgetItem* Item : Tree->selectedItems()) {
        TPickerNode* Node = PickerNodeOf(Item);
        if (Node && Node->Selectable) Result.push_back(Node);
    }
    return Result;
}

namespace {

TNewStyle* ShowStylePicker(TNewStyles* Styles, TNewStyle* Initial, TProject* ExternalProject, bool ShowOptions,
                           bool AllowGroup, bool* MakeDefault, bool* Cascade, const std::string& Caption) {
    // The model is declared before the form, so it is destroyed after it: the rows point at its
    // nodes and the handlers hold references to it for as long as the form exists.
    TStylePickerModel M;
    M.Styles = Styles;
    M.ExternalProject = ExternalProject;
    M.ShowOptions = ShowOptions;
    M.AllowGroup = AllowGroup;
    M.Current = Initial;
    M.Fill();
    TTreePickerForm Form(Q(Caption), QApplication::activeWindow());
    Form.CornerAtCursor = true;
    auto* Options = new QWidget;
    auto* OptionsLayout = new QVBoxLayout(Options);
    auto* DefaultBox = new QCheckBox("Make feature class' default style");
    auto* CascadeBox = new QCheckBox("Cascade to child displays");
    OptionsLayout->addWidget(DefaultBox);
    OptionsLayout->addWidget(CascadeBox);
    Options->setVisible(ShowOptions);
    DefaultBox->setChecked(Initial && Initial->GetName() == "Default");
    static_cast<QBoxLayout*>(Form.layout())->addWidget(Options);
    // Item 1 of the main layout is the button column built by the TTreePickerForm constructor; the
    // options were appended behind it as item 2. The static cast depends on that order.
    auto* Side = static_cast<QVBoxLayout*>(Form.layout()->itemAt(1)->layout());
    auto* Edit = new QPushButton("Edit...");
    auto* Duplicate = new QPushButton("Duplicate");
    auto* Delete = new QPushButton("Delete");
    Form.NewButton->setVisible(true);
    // Inserting at count - 1 puts each button in front of the stretch. The column starts with
    // three buttons and the stretch, so Edit goes to 3, Duplicate to 4 and Delete to 5, and the
    // stretch stays at the end.
    for (QPushButton* B : {Edit, Duplicate, Delete}) Side->insertWidget(Side->count() - 1, B);
    auto* NewMenu = new QMenu(&Form);
    // Takes M.Current at the time of the call, so the row for the model's current style is
    // selected again after each change. Refill only redraws the rows; where the nodes must be
    // renewed, M.Fill has to be called before it.
    auto Refill = [&]() { Form.Fill(M.Root, true, M.Current); };
    OnCommand(NewMenu->addAction("Style..."), &Form, [&]() {
        if (TNewStyle* S = M.NewStyle(false)) S->PropertiesDlg();
        M.Fill();
        Refill();
    });
    OnCommand(NewMenu->addAction("Group..."), &Form, [&]() {
        if (TNewStyle* S = M.NewStyle(true)) S->PropertiesDlg();
        M.Fill();
        Refill();
    });
    QObject::connect(Form.NewButton, &QPushButton::clicked, &Form, [&]() {
        NewMenu->popup(Form.NewButton->mapToGlobal(Form.NewButton->rect().bottomRight()));
    });
    QObject::connect(Edit, &QPushButton::clicked, &Form, [&]() {
        if (!M.Current) return;
        M.Current->PropertiesDlg();
        M.Fill();
        Refill();
    });
    QObject::connect(Duplicate, &QPushButton::clicked, &Form, [&]() {
        M.Duplicate();
        Refill();
    });
    QObject::connect(Delete, &QPushButton::clicked, &Form, [&]() {
        if (!M.Current) return;
        // Anything but a clear Yes, closing the question included, leaves the style alone.
        if (UIServices().MessageDlg(M.DeleteQuestion(), mtConfirmation, mbYesNo) !=
            mrYes)
            return;
        M.Delete();
        Refill();
    });
    // Keeps the model's current style in step with the tree. Edit, Duplicate and Delete work on
    // the model, not on the row, and so does the result of this function.
    QObject::connect(Form.Tree, &QTreeWidget::itemSelectionChanged, &Form, [&]() {
        const bool Holds = M.Select(Form.SelectedNode());
        Edit->setEnabled(Holds);
        Duplicate->setEnabled(Holds);
    });
    Refill();
    // Cancelling returns null and leaves the two outputs untouched. Nothing here undoes styles
    // that were created, edited or deleted while the chooser was open.
    if (Form.exec() != QDialog::Accepted) return nullptr;
    if (MakeDefault) *MakeDefault = DefaultBox->isChecked();
    if (Cascade) *Cascade = CascadeBox->isChecked();
    return M.Current;
}

// Adds the parts common to the single and the multiple feature chooser. The handlers keep
// references to Form and M, so both must last until the form is closed, and M is declared first by
// the callers.
void FeaturePickerOptions(TTreePickerForm& Form, TFeaturePickerModel& M) {
    if (M.Options.Contains(TSelectFeatureOption::sfMulti))
        Form.Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Form.NewButton->setVisible(true);
    auto* Menu = new QMenu(&Form);
    QAction* GroupAction = Menu->addAction("Feature group...");
    // Groups of their own are a feature of the older store.
    GroupAction->setVisible(M.Project && M.Project->MapVersion() < 3.999);
    OnCommand(GroupAction, &Form, [&]() {
        if (!M.NewGroup(Form.SelectedNode())) return;
        Form.Fill(M.Root, true, M.Selected);
        Form.EditCurrent();
    });
    QMenu* Queries = Menu->addMenu("Thematic query");
    for (const char* Kind : {"select", "range", "group", "key"}) {
        // A copy for each pass of the loop, captured by value in the handler, which runs long
        // after the loop has ended. The caption is the same word with a capital: "range" becomes
        // "Range...".
        const std::string Name = Kind;
        QString Caption = Q(Name);
        Caption[0] = Caption[0].toUpper();
        OnCommand(Queries->addAction(Caption + "..."), &Form, [&M, &Form, Name]() {
            if (TCustomFeature* Q = M.NewQuery(Form.SelectedNode(), Name)) {
                // The order matters: Build renews the nodes so that the query has one, Fill makes
                // and selects its row, and EditCurrent opens the name of the selected row.
                M.Build();
                Form.Fill(M.Root, true, Q);
                Form.EditCurrent();
            }
        });
    }
    // Whether a query can be added depends on the selected row, so it is asked again each time the
    // menu opens.
    OnMenuShow(Menu, &Form, [&M, &Form, Queries]() {
        Queries->setEnabled(M.CanAddQuery(Form.SelectedNode()));
    });
    QObject::connect(Form.NewButton, &QPushButton::clicked, &Form, [&Form, Menu]() {
        Menu->popup(Form.NewButton->mapToGlobal(Form.NewButton->rect().bottomLeft()));
    });
    // A new group or query takes the name typed over it.
    QObject::connect(Form.Tree, &QTreeWidget::itemChanged, &Form, [](QTreeWidgetItem* Item, int) {
        TPickerNode* Node = PickerNodeOf(Item);
        auto* Feature = Node ? dynamic_cast<TCustomFeature*>(Node->Object) : nullptr;
        const std::string Name = S(Item->text(0).trimmed());
        // itemChanged also arrives when a row is being filled or its flags change. Rows under
        // construction are not editable, and granting the flag leaves the text equal to the name,
        // so neither renames anything. A blank name is ignored, and the feature keeps the one it
        // had.
        if (!Feature || !(Item->flags() & Qt::ItemIsEditable) || Name.empty() || Name == Feature->GetName()) return;
        Feature->SetName(Name);
        // The node keeps the new name as well, since a later Fill takes the row text from the
        // caption.
        Node->Caption = Name;
    });
}

TCustomFeature* ShowFeaturePicker(const std::string& Caption, TProject* Project, TSelectFeatureOptions Options,
                                  TDrawTarget* DrawTarget, TMapView* View, TGeoFeature* AcceptFeature,
                                  TFeatureTypes5 TypeLimit, TCustomFeature* Selected) {
    TFeaturePickerModel M;
    M.Project = Project;
    M.Options = Options;
    M.DrawTarget = DrawTarget;
    M.View = View;
    M.AcceptFeature = AcceptFeature;
    M.TypeLimit = TypeLimit;
    M.Selected = Selected;
    // Build comes after all the fields above, because they are its input: what is set later does
    // not shape the tree.
    M.Build();
    TTreePickerForm Form(Q(Caption), QApplication::activeWindow());
    // Must be set before Fill, which decides with it whether branches are built at once or left as
    // placeholders.
    Form.Lazy = true;
    FeaturePickerOptions(Form, M);
    Form.Fill(M.Root, true, Selected);
    // The second test covers a form accepted without a current row. The cast below also gives null
    // for a node whose object is not a feature, so callers see one answer for "nothing chosen".
    if (Form.exec() != QDialog::Accepted || !Form.SelectedNode()) return nullptr;
    return dynamic_cast<TCustomFeature*>(Form.SelectedNode()->Object);
}

bool ShowFeaturesPicker(const std::string& Caption, TProject* Project, std::vector<TObject*>& List) {
    using O = TSelectFeatureOption;
    TFeaturePickerModel M;
    M.Project = Project;
    M.Options = TSelectFeatureOptions{O::sfMulti, O::sfProject, O::sfExternal, O::sfGroup};
    M.Build();
    TTreePickerForm Form(Q(Caption), QApplication::activeWindow());
    Form.Lazy = true;
    FeaturePickerOptions(Form, M);
    Form.Fill(M.Root, true, nullptr);
    // A cancelled chooser leaves List as it was. After "Select" the list is replaced even if
    // nothing could be resolved, and the function then returns false with an empty list.
    if (Form.exec() != QDialog::Accepted) return false;
    List = M.Resolve(Form.SelectedNodes());
    return !List.empty();
}

TMapView* ShowViewPicker(TProject* Project, TMapView* View) {
    TViewPickerModel M;
    M.Project = Project;
    M.Initial = View;
    M.Build();
    TTreePickerForm Form("Select a view", QApplication::activeWindow());
    Form.NewButton->setText("&New...");
    Form.NewButton->setVisible(true);
    auto* Menu = new QMenu(&Form);
    const std::pair<const char*, TViewPickerModel::TPlace> Places[] = {
        {"Before selected view...", TViewPickerModel::Before},
        {"After selected view...", TViewPickerModel::After},
        {"Inside selected view...", TViewPickerModel::Inside}};
    // The place is copied by name: clang does not capture structured bindings.
    for (const auto& [Caption, Place] : Places)
        OnCommand(Menu->addAction(Caption), &Form, [&M, &Form, Place = Place]() {
            TPickerNode* Node = Form.SelectedNode();
            // The static cast rests on this tree holding nothing but views. The new view is placed
            // relative to the selected one, so without a selected row none is made.
            TMapView* Created = Node ? M.NewView(static_cast<TMapView*>(Node->Object), Place) : nullptr;
            if (!Created) return;
            Form.Fill(M.Root, false, Created);
            Form.EditCurrent();
        });
    QObject::connect(Form.NewButton, &QPushButton::clicked, &Form, [&Form, Menu]() {
        // The menu stays closed without a selected row, as its three places are all relative to
        // one.
        if (Form.SelectedNode()) Menu->popup(Form.NewButton->mapToGlobal(Form.NewButton->rect().bottomLeft()));
    });
    QObject::connect(Form.Tree, &QTreeWidget::itemChanged, &Form, [&Form](QTreeWidgetItem* Item, int) {
        auto* Node = reinterpret_cast<TPickerNode*>(Item->data(0, Qt::UserRole).value<quintptr>());
        // Skips placeholders, nodes without an object and blank text, so a view cannot be given an
        // empty name here. The caption is updated along with the view for the next Fill.
        if (!Node || !Node->Object || Item->text(0).trimmed().isEmpty()) return;
        static_cast<TMapView*>(Node->Object)->SetName(S(Item->text(0)));
        Node->Caption = S(Item->text(0));
    });
    Form.Fill(M.Root, false, View);
    if (Form.exec() != QDialog::Accepted || !Form.SelectedNode()) return nullptr;
    return static_cast<TMapView*>(Form.SelectedNode()->Object);
}

TDisplay* ShowDisplayPicker(TMapView* View, TMapViews* Views, TDisplay* Initial) {
    TDisplayPickerModel M;
    M.Build(View, Views, Initial);
    TTreePickerForm Form("Select a display", QApplication::activeWindow());
    Form.Fill(M.Root, false, Initial);
    // Opened completely, so that the displays can be seen without first expanding the views that
    // hold them.
    Form.Tree->expandAll();
    if (Form.exec() != QDialog::Accepted || !Form.SelectedNode()) return nullptr;
    // The tree can hold nodes that are not displays; the cast turns such a choice into null.
    return dynamic_cast<TDisplay*>(Form.SelectedNode()->Object);
}

}  // namespace

// RedrawMaps may be null, and then an accepted display dialog redraws nothing. The pointer is
// copied into the handler, so the function it names must remain valid for as long as the handler
// is installed.
void InstallViewAndDisplayDialogs(void (*RedrawMaps)(TProject* Project)) {
    NoteInstalled(__func__);
    SetDisplayDialogHandler([RedrawMaps](TDisplay* Display, TDrawTarget* DrawTarget) -> int32_t {
        TDisplayPropertiesForm Form(QApplication::activeWindow());
        Form.SetDisplay(Display);
        Form.SetMap(DrawTarget);
        if (Form.exec() != QDialog::Accepted) return mrCancel;
        // Runs only after OK, when the model has already taken over the edits; a cancelled dialog
        // returns before this.
        if (RedrawMaps) RedrawMaps(Display->Project());
        return mrOk;
    });
    // Returns whether the dialog was accepted. No redraw is done here, unlike for a display, so
    // that is left to the caller.
    SetMapViewDialogHandler([](TMapView* View) {
        TViewPropertiesForm Form(QApplication::activeWindow());
        Form.SetView(View);
        return Form.exec() == QDialog::Accepted;
    });
    // The table is filled completely before it is handed over, so the choosers are installed in a
    // single call.
    TPickerHandlers Handlers;
    Handlers.Style = &ShowStylePicker;
    Handlers.Feature = &ShowFeaturePicker;
    Handlers.Features = &ShowFeaturesPicker;
    Handlers.View = &ShowViewPicker;
    Handlers.Display = &ShowDisplayPicker;
    SetPickerHandlers(Handlers);
    // A feature class or query picks its default style in the same chooser.
    SetSelectStyleHandler([](const std::string& Caption, TNewStyles& Styles, TNewStyle* Current, bool Group) {
        // Options are switched off and both output pointers are null; ShowStylePicker tests them
        // before writing. The caller gets the chosen style, or null after a cancel.
        return SelectStyleDlg(&Styles, Current, nullptr, false, Group, nullptr, nullptr, Caption);
    });
}

}  // namespace tarvik
