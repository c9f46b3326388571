/*
 * Shows modal dialogs that edit the settings of one piece of layout content, choosing the dialog
 * by the content's actual class. Each form hands the content to its Logic model in the constructor
 * and fills its widgets from that model. Pressing OK makes the shared frame call the form's Store,
 * which copies the widgets back into Logic and ends with Logic.Apply; cancelling skips that step.
 * Some buttons and lists change Logic while the dialog is open and then refresh the widgets from
 * it, so Logic and the widgets have to be kept in step in both directions.
 */
#include "layout/forms/ContentPropertiesForms.h"

#include "dialogs/Pickers.h"
#include "dialogs/forms/DialogButtons.h"
#include "dialogs/forms/FontCombo.h"
#include "features/GeoFeature.h"
#include "layout/forms/LayoutFormWidgets.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "symbology/SymbolPicture.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// Runs a content dialog of class F on Content, modally.
template <typename F, typename C>
bool ContentFormRun(C* Content) {
    // The form lives only for this call, but it works on Content throughout, so Content must
    // outlive the modal loop.
    F form(Content);
    return form.exec() == QDialog::Accepted;
}

// A page with a form layout, added to Pages.
QFormLayout* ContentFormPage(QTabWidget* Pages, const char* Caption) {
    // Created without a parent because addTab hands the page to the tab widget, which then deletes
    // it.
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    Pages->addTab(page, Caption);
    return form;
}

// Takes the decoded bitmap when the picture has one of the Qt kind, otherwise decodes the stored
// bytes. With neither, or with bytes Qt can't read, the result is a null image, which the caller
// must test for.
QImage ContentFormPictureImage(const TSymbolPicture& Picture) {
    if (const auto* bitmap = dynamic_cast<const TQtBitmap*>(Picture.Bitmap())) return bitmap->Image();
    const std::vector<uint8_t>& data = Picture.GraphicData();
    QImage image;
    if (!data.empty()) image.loadFromData(data.data(), static_cast<int>(data.size()));
    return image;
}

}  // namespace

// The first matching class wins, so a class derived from another one in this list has to be tested
// before its base. The result is true when the form was accepted, and also when no form exists for
// the content, including a null pointer.
bool ContentPropertiesDialog(TMapContent* Content) {
    if (auto* c = dynamic_cast<TInsetText*>(Content)) return ContentFormRun<TTextPropertiesForm>(c);
    if (auto* c = dynamic_cast<TLegend*>(Content)) return ContentFormRun<TLegendPropertiesForm>(c);
    if (auto* c = dynamic_cast<TScaleBar*>(Content)) return ContentFormRun<TScalebarPropertiesForm>(c);
    if (auto* c = dynamic_cast<TLocalityMap*>(Content)) return ContentFormRun<TLocalityMapPropertiesForm>(c);
    if (auto* c = dynamic_cast<TInsetImage*>(Content)) return ContentFormRun<TInsetImagePropertiesForm>(c);
    if (auto* c = dynamic_cast<TInsetOLE*>(Content)) return ContentFormRun<TInsetDocumentPropertiesForm>(c);
    if (auto* c = dynamic_cast<TPluginCanvas*>(Content)) return ContentFormRun<TPluginCanvasPropertiesForm>(c);
    if (auto* c = dynamic_cast<TPageRef*>(Content)) return ContentFormRun<TPageRefPropertiesForm>(c);
    if (auto* c = dynamic_cast<TInsetTable*>(Content)) return ContentFormRun<TInsetTablePropertiesForm>(c);
    // North arrows and maps have nothing to set.
    return true;
}

// ---- shared frame ----

TContentPropertiesForm::TContentPropertiesForm(const char* Caption, QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(Caption);
    auto* layout = new QVBoxLayout(this);
    // Starts empty; the derived constructors add their own tabs after this one has run.
    Pages = new QTabWidget;
    layout->addWidget(Pages);
    AddOKCancelButtons(this, layout, OKBtn, CancelBtn);
    // Store runs before accept, so the model has been applied by the time exec returns. The call
    // happens on a click, when the derived form is fully built, and so reaches that form's own
    // Store.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        Store();
        accept();
    });
}

// Placement waits until the form is shown because derived constructors set CornerAtPointer only
// after the base constructor is done, and because the size is needed to keep the form on the
// screen.
void TContentPropertiesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (Pages->count() > 0) Pages->setCurrentIndex(0);
    if (!CornerAtPointer) {
        PlaceFormAtCursor(this);
        return;
    }
    // The top left corner at the pointer, kept on the screen and 32 pixels above its bottom.
    const QPoint at = QCursor::pos();
    // No screen is found when the pointer lies outside all of them; a plain 1024 by 768 area then
    // stands in.
    QScreen* screen = QGuiApplication::screenAt(at);
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    int left = std::max(at.x(), 0);
    int top = std::max(at.y(), 0);
    // QRect's right and bottom are the last pixels inside, hence the added 1. On a screen 1920
    // wide, a form 400 wide opened at 1800 moves left to 1520. The inner limit of 0 stops a form
    // larger than the area from being pushed to a negative position.
    left = std::min(left, std::max(0, area.right() + 1 - width()));
    top = std::min(top, std::max(0, area.bottom() + 1 - 32 - height()));
    move(left, top);
}

// ---- text ----

TTextPropertiesForm::TTextPropertiesForm(TInsetText* Text, QWidget* Parent)
    : TContentPropertiesForm("Text properties", Parent) {
    // The model must be loaded first, as every widget below takes its starting value from it.
    Logic.SetInsetText(Text);
    QFormLayout* page = ContentFormPage(Pages, "Text");
    TextMemo = new QPlainTextEdit;
    TextMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    TextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lines are joined with the same line feed that Store splits at, so unedited text comes back
    // as the same lines.
    QStringList lines;
    for (const std::string& line : Logic.Lines) lines << Q(line);
    TextMemo->setPlainText(lines.join('\n'));
    page->addRow("Text:", TextMemo);
    AlignCombo = new QComboBox;
    FillCombo(AlignCombo, TTextPropertiesModel::AlignNames());
    AlignCombo->setCurrentIndex(Logic.Align);
    page->addRow("Alignment:", AlignCombo);
    WrapCheck = new QCheckBox("Wrap");
    WrapCheck->setChecked(Logic.Wrap);
    page->addRow(WrapCheck);
    FontPage = new TContentFontPage(true);
    FontPage->Load(Logic.Font);
    Pages->addTab(FontPage, "Font");
    // The font is edited on another tab, so switching tabs is the moment to carry it over to the
    // memo.
    connect(Pages, &QTabWidget::currentChanged, this, [this] { RefreshPreview(); });
    // Reads the font page, so it has to come after that page was created and loaded; otherwise it
    // would overwrite the model's font with the page's initial values.
    RefreshPreview();
    TranslateWindow(this);
}

// Copies the font page into Logic.Font first, because PreviewSize and the styles are then read
// from the model. The memo shows typeface, size, bold, italic and underline, but no colour.
void TTextPropertiesForm::RefreshPreview() {
    FontPage->Store(Logic.Font);
    QFont font(Q(Logic.Font.Typeface));
    font.setPointSize(Logic.PreviewSize());
    font.setBold(Logic.Font.Bold);
    font.setItalic(Logic.Font.Italic);
    font.setUnderline(Logic.Font.Underline);
    TextMemo->setFont(font);
}

void TTextPropertiesForm::Store() {
    Logic.Lines.clear();
    // Empty lines are kept, and an empty memo gives one empty line rather than none.
    for (const QString& line : TextMemo->toPlainText().split('\n')) Logic.Lines.push_back(S(line));
    Logic.Align = AlignCombo->currentIndex();
    Logic.Wrap = WrapCheck->isChecked();
    // Read again here because the font may have been changed since the last tab switch, and OK can
    // be pressed while the font tab is open.
    FontPage->Store(Logic.Font);
    Logic.Apply();
}

// ---- legend ----

TLegendPropertiesForm::TLegendPropertiesForm(TLegend* Legend, QWidget* Parent)
    : TContentPropertiesForm("Legend properties", Parent) {
    // Loads the model before any widget is made. The icon size is handled as text in both
    // directions, so this form neither parses nor checks it.
    Logic.SetLegend(Legend);
    QFormLayout* page = ContentFormPage(Pages, "Legend");
    TitleCheck = new QCheckBox("Title:");
    TitleCheck->setChecked(Logic.HasTitle);
    TitleEdit = new QLineEdit(Q(Logic.Title));
    page->addRow(TitleCheck, TitleEdit);
    IconSizeEdit = new QLineEdit(Q(Logic.IconSize));
    auto* icon = new QHBoxLayout;
    icon->addWidget(IconSizeEdit);
    icon->addWidget(new QLabel("pt"));
    page->addRow("Icon size:", icon);
    MultiColumnCheck = new QCheckBox("Multi-column");
    MultiColumnCheck->setChecked(Logic.MultiColumn);
    page->addRow(MultiColumnCheck);
    FontPage = new TContentFontPage(true, nullptr, true);
    FontPage->Load(Logic.Font);
    Pages->addTab(FontPage, "Font");
    TranslateWindow(this);
}

// The title text goes to the model even when its box is unticked, so the model receives both
// values and decides between them in Apply.
void TLegendPropertiesForm::Store() {
    Logic.HasTitle = TitleCheck->isChecked();
    Logic.Title = S(TitleEdit->text());
    Logic.IconSize = S(IconSizeEdit->text());
    Logic.MultiColumn = MultiColumnCheck->isChecked();
    FontPage->Store(Logic.Font);
    Logic.Apply();
}

// ---- scale bar ----

TScalebarPropertiesForm::TScalebarPropertiesForm(TScaleBar* ScaleBar, QWidget* Parent)
    : TContentPropertiesForm("Scalebar properties", Parent) {
    // Same order as the other forms: model first, then the widgets that read it, then translation
    // once all captions exist.
    Logic.SetScalebar(ScaleBar);
    QFormLayout* page = ContentFormPage(Pages, "Scalebar");
    TextCheck = new QCheckBox("Text:");
    TextCheck->setChecked(Logic.HasText);
    TextEdit = new QLineEdit(Q(Logic.Text));
    page->addRow(TextCheck, TextEdit);
    FontPage = new TContentFontPage(true);
    FontPage->Load(Logic.Font);
    Pages->addTab(FontPage, "Font");
    TranslateWindow(this);
}

// Tick and text are passed on separately, so an unticked box doesn't erase what was typed before
// Apply sees it.
void TScalebarPropertiesForm::Store() {
    Logic.HasText = TextCheck->isChecked();
    Logic.Text = S(TextEdit->text());
    FontPage->Store(Logic.Font);
    Logic.Apply();
}

// ---- locality map ----

TLocalityMapPropertiesForm::TLocalityMapPropertiesForm(TLocalityMap* Map, QWidget* Parent)
    : TContentPropertiesForm("Locality map properties", Parent) {
    Logic.SetLocalityMap(Map);
    // The radio buttons all become children of this one page through the grid, and Qt then lets
    // only one of them be checked at a time.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    Pages->addTab(page, "Locality map");
    CurrentViewRadio = new QRadioButton("Current view at different scale");
    ScaleFactorEdit = new QLineEdit(Q(Logic.ScaleFactor));
    OtherViewRadio = new QRadioButton("Other view at different scale:");
    ViewEdit = new QLineEdit(Q(Logic.ViewPath));
    // The path can only come from the view picker, which keeps the text in step with
    // Logic.MapView.
    ViewEdit->setReadOnly(true);
    ViewBtn = new QPushButton("...");
    SavedLocationRadio = new QRadioButton("Saved location:");
    SavedLocationCombo = new QComboBox;
    FillCombo(SavedLocationCombo, Logic.SavedNames);
    SavedLocationCombo->setCurrentIndex(Logic.SavedIndex);
    DarkenCheck = new QCheckBox("Darken map outside visible area");
    DarkenCheck->setChecked(Logic.Darken);
    PercentageEdit = new QLineEdit(Q(Logic.Percentage));
    AllowNavigationCheck = new QCheckBox("Allow navigation on locality map");
    AllowNavigationCheck->hide();
    grid->addWidget(CurrentViewRadio, 0, 0, 1, 3);
    grid->addWidget(new QLabel("Scale factor:"), 1, 0);
    grid->addWidget(ScaleFactorEdit, 1, 1);
    grid->addWidget(OtherViewRadio, 2, 0, 1, 3);
    grid->addWidget(ViewEdit, 3, 0, 1, 2);
    grid->addWidget(ViewBtn, 3, 2);
    grid->addWidget(SavedLocationRadio, 4, 0, 1, 3);
    grid->addWidget(SavedLocationCombo, 5, 0, 1, 3);
    grid->addWidget(DarkenCheck, 6, 0, 1, 3);
    grid->addWidget(new QLabel("Percentage:"), 7, 0);
    grid->addWidget(PercentageEdit, 7, 1);
    grid->addWidget(AllowNavigationCheck, 8, 0, 1, 3);
    switch (Logic.Choice) {
        case TLocalityMapPropertiesModel::lcCurrentView: CurrentViewRadio->setChecked(true); break;
        case TLocalityMapPropertiesModel::lcOtherView: OtherViewRadio->setChecked(true); break;
        case TLocalityMapPropertiesModel::lcSavedLocation: SavedLocationRadio->setChecked(true); break;
    }
    // Captures Map itself, which must therefore stay alive while the dialog is open. The picker
    // starts from the current view, its answer goes into the model, and the path is shown from
    // there. The radio button moves only if the model holds a view afterwards.
    connect(ViewBtn, &QPushButton::clicked, this, [this, Map] {
        Logic.ViewChosen(SelectViewDlg(Map->Project(), Logic.MapView));
        ViewEdit->setText(Q(Logic.ViewPath));
        if (Logic.MapView) OtherViewRadio->setChecked(true);
    });
    // This signal comes only from a choice by the user, not from setCurrentIndex, so filling the
    // form doesn't switch the radio button to the saved location.
    connect(SavedLocationCombo, &QComboBox::activated, this, [this](int Index) {
        Logic.SavedLocationChosen(Index);
        SavedLocationRadio->setChecked(true);
    });
    TranslateWindow(this);
}

// If no radio button is checked, Choice keeps its earlier value. The view isn't read here because
// the picker's handler has already put it in the model.
void TLocalityMapPropertiesForm::Store() {
    if (CurrentViewRadio->isChecked()) Logic.Choice = TLocalityMapPropertiesModel::lcCurrentView;
    if (OtherViewRadio->isChecked()) Logic.Choice = TLocalityMapPropertiesModel::lcOtherView;
    if (SavedLocationRadio->isChecked()) Logic.Choice = TLocalityMapPropertiesModel::lcSavedLocation;
    Logic.ScaleFactor = S(ScaleFactorEdit->text());
    Logic.SavedIndex = SavedLocationCombo->currentIndex();
    Logic.Darken = DarkenCheck->isChecked();
    Logic.Percentage = S(PercentageEdit->text());
    Logic.Apply();
}

// ---- image ----

TInsetImagePropertiesForm::TInsetImagePropertiesForm(TInsetImage* Image, QWidget* Parent)
    : TContentPropertiesForm("Inset image properties", Parent) {
    Logic.SetInsetImage(Image);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    Pages->addTab(page, "Image");
    layout->addWidget(new QLabel("Preview:"));
    PreviewImage = new QLabel;
    PreviewImage->setMinimumSize(200, 150);
    // The label stretches the picture to its own size, so the preview doesn't show the true
    // proportions.
    PreviewImage->setScaledContents(true);
    PreviewImage->setFrameShape(QFrame::Box);
    layout->addWidget(PreviewImage, 1);
    auto* buttons = new QHBoxLayout;
    LoadBtn = new QPushButton("Load");
    PasteBtn = new QPushButton("Paste");
    ClearBtn = new QPushButton("Clear");
    buttons->addWidget(LoadBtn);
    buttons->addWidget(PasteBtn);
    buttons->addWidget(ClearBtn);
    layout->addLayout(buttons);
    TransparentCheck = new QCheckBox("Bitmap is transparent");
    TransparentCheck->setEnabled(false);
    TransparentNote = new QLabel("(all pixels of the same color as the bottom-right pixel will be transparent)");
    TransparentNote->setEnabled(false);
    layout->addWidget(TransparentCheck);
    layout->addWidget(TransparentNote);

    auto* scale = new QWidget;
    // The two radio buttons share this page as parent and so exclude each other, which is why
    // Store needs to look at just one of them.
    auto* scaleLayout = new QVBoxLayout(scale);
    StretchRadio = new QRadioButton("Stretch to fit available space");
    ScaleRadio = new QRadioButton("Scale to fit (maintain with:height ratio)");
    scaleLayout->addWidget(StretchRadio);
    scaleLayout->addWidget(ScaleRadio);
    scaleLayout->addStretch();
    Pages->addTab(scale, "Scale/stretch");
    (Logic.MaintainAspect ? ScaleRadio : StretchRadio)->setChecked(true);

    // Cancelling the file dialog leaves everything as it was. A failed load is shown to the user
    // and the form stays open; the preview is then refreshed in either case, so it shows what the
    // model holds after the attempt.
    connect(LoadBtn, &QPushButton::clicked, this, [this] {
        TFileDialogParams params;
        params.Title = "Load image";
        params.Filter = PictureFileFilter();
        params.Options = ofFileMustExist;
        if (!UIServices().OpenDialog(params)) return;
        try {
            Logic.Load(params.FileName);
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
        }
        RefreshPreview();
    });
    connect(PasteBtn, &QPushButton::clicked, this, &TInsetImagePropertiesForm::Paste);
    connect(ClearBtn, &QPushButton::clicked, this, [this] {
        Logic.Clear();
        RefreshPreview();
    });
    RefreshPreview();
    TranslateWindow(this);
}

// Does nothing, without a message, when the clipboard holds no image or one that can't be read.
void TInsetImagePropertiesForm::Paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage()) return;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return;
    // The conversion to 32-bit RGB drops any alpha channel of the pasted image.
    Logic.Picture().SetBitmap(TQtBitmap(image.convertToFormat(QImage::Format_RGB32)));
    RefreshPreview();
}

// Must follow each change of the picture. A null image clears the label, and the transparency
// widgets are shown or hidden again because the model's answer may differ for the new picture.
void TInsetImagePropertiesForm::RefreshPreview() {
    const QImage image = ContentFormPictureImage(Logic.Picture());
    PreviewImage->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    TransparentCheck->setVisible(Logic.TransparencyVisible());
    TransparentNote->setVisible(Logic.TransparencyVisible());
}

// The picture needs no copying here, since loading, pasting and clearing act on the model at once.
void TInsetImagePropertiesForm::Store() {
    Logic.MaintainAspect = ScaleRadio->isChecked();
    Logic.Apply();
}

// ---- document ----

TInsetDocumentPropertiesForm::TInsetDocumentPropertiesForm(TInsetOLE* Document, QWidget* Parent)
    : TContentPropertiesForm("Inset document properties", Parent) {
    // Read later by showEvent, so setting it after the base constructor is early enough.
    CornerAtPointer = true;
    Logic.SetInsetDocument(Document);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    Pages->addTab(page, "Document");
    InsertBtn = new QPushButton("Insert new...");
    OpenBtn = new QPushButton("Open...");
    PropertiesBtn = new QPushButton("Properties...");
    for (QPushButton* button : {InsertBtn, OpenBtn, PropertiesBtn}) layout->addWidget(button);
    DocumentNote = new QLabel;
    DocumentNote->setWordWrap(true);
    DocumentNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(DocumentNote);
    layout->addStretch();
    // The note and the Open button are brought up to date only when the model reports an
    // insertion.
    connect(InsertBtn, &QPushButton::clicked, this, [this] {
        if (Logic.InsertNew()) RefreshDocument();
    });
    connect(OpenBtn, &QPushButton::clicked, this, [this] { Logic.Open(); });
    connect(PropertiesBtn, &QPushButton::clicked, this, [this] { ShowMessage(Logic.Description()); });
    // Needs both the Open button and the note, so it can't move above their creation.
    RefreshDocument();
    QFormLayout* size = ContentFormPage(Pages, "Size");
    SizeModeCombo = new QComboBox;
    FillCombo(SizeModeCombo, TInsetDocumentPropertiesModel::SizeModeNames());
    SizeModeCombo->setCurrentIndex(Logic.SizeMode);
    size->addRow("Size mode:", SizeModeCombo);
    TranslateWindow(this);
}

// Keeps the Open button in step with the model. While it is disabled, its tooltip gives the
// reason; once it can be used, the empty string removes the tooltip.
void TInsetDocumentPropertiesForm::RefreshDocument() {
    OpenBtn->setEnabled(Logic.CanOpen());
    OpenBtn->setToolTip(Logic.CanOpen() ? QString() : QString(TInsetDocumentPropertiesModel::OpenUnavailableReason()));
    DocumentNote->setText(QString::fromStdString(Logic.Description()));
}

// Only the size mode is read from a widget; the document itself is changed through the model by
// the buttons.
void TInsetDocumentPropertiesForm::Store() {
    Logic.SizeMode = SizeModeCombo->currentIndex();
    Logic.Apply();
}

// ---- plug-in canvas ----

TPluginCanvasPropertiesForm::TPluginCanvasPropertiesForm(TPluginCanvas* Canvas, QWidget* Parent)
    : TContentPropertiesForm("Plugin canvas properties", Parent) {
    CornerAtPointer = true;
    std::vector<std::string> modules;
    // Without a canvas, a project or a module list the pointer is null, and the loop below then
    // adds no names.
    TMapModules* list = Canvas && Canvas->Project() ? Canvas->Project()->Modules() : nullptr;
    for (int i = 0; list && i < list->Count(); ++i) modules.push_back(list->GetItem(i)->GetName());
    // The names are handed over in the order of the project's list, and the combo is filled from
    // the same list, so a combo index is also an index into Logic.Modules.
    Logic.SetPluginCanvas(Canvas, std::move(modules));
    QFormLayout* page = ContentFormPage(Pages, "Plugin canvas");
    ModuleCombo = new QComboBox;
    FillCombo(ModuleCombo, Logic.Modules);
    ModuleCombo->setCurrentIndex(Logic.Selected);
    page->addRow("Plugin module:", ModuleCombo);
    TranslateWindow(this);
}

void TPluginCanvasPropertiesForm::Store() {
    // This is -1 when the combo has no selection, as with an empty module list, so Apply has to
    // cope with that value.
    Logic.Selected = ModuleCombo->currentIndex();
    Logic.Apply();
}

// ---- page reference ----

TPageRefPropertiesForm::TPageRefPropertiesForm(TPageRef* PageRef, QWidget* Parent)
    : TContentPropertiesForm("Page reference properties", Parent) {
    Logic.SetPageRef(PageRef);
    // The font page serves as the form's only tab, and the rows for colour and type are appended
    // to it below.
    FontPage = new TContentFontPage(false);
    FontPage->Load(Logic.Font);
    Pages->addTab(FontPage, "Page reference");
    // A page number has no size of its own: it fills its circle.
    auto* form = static_cast<QFormLayout*>(FontPage->layout());
    // Hides a row by its position and, like the cast above, relies on how TContentFontPage builds
    // itself. If that page changes its layout class or the order of its rows, this must change
    // too.
    form->setRowVisible(3, false);
    BackColourBtn = new TColourSwatch;
    BackColourBtn->SetColour(Logic.BackColour);
    form->addRow("Back colour:", BackColourBtn);
    TypeCombo = new QComboBox;
    FillCombo(TypeCombo, TPageRefPropertiesModel::TypeNames());
    TypeCombo->setCurrentIndex(Logic.Type);
    form->addRow("Page reference type:", TypeCombo);
    TranslateWindow(this);
}

// Everything is read in one go because no widget of this form writes to the model before OK.
void TPageRefPropertiesForm::Store() {
    FontPage->Store(Logic.Font);
    Logic.BackColour = BackColourBtn->Colour();
    Logic.Type = TypeCombo->currentIndex();
    Logic.Apply();
}

// ---- inset table ----

TInsetTablePropertiesForm::TInsetTablePropertiesForm(TInsetTable* Table, QWidget* Parent)
    : TContentPropertiesForm("Inset table properties", Parent) {
    // Unlike the simpler forms, this one leaves the filling of its combos, radio buttons and field
    // list to Refresh, which runs again after each choice.
    Logic.SetInsetTable(Table);
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    Pages->addTab(page, "Table");
    MasterRadio = new QRadioButton("Show all rows of a table:");
    MasterCombo = new QComboBox;
    DetailRadio = new QRadioButton("Show rows related to the selection on the map:");
    FeatureEdit = new QLineEdit;
    FeatureEdit->setReadOnly(true);
    FeatureBtn = new QPushButton("...");
    DetailCombo = new QComboBox;
    grid->addWidget(MasterRadio, 0, 0, 1, 3);
    grid->addWidget(MasterCombo, 1, 0, 1, 3);
    grid->addWidget(DetailRadio, 2, 0, 1, 3);
    grid->addWidget(new QLabel("Feature class:"), 3, 0);
    grid->addWidget(FeatureEdit, 3, 1);
    grid->addWidget(FeatureBtn, 3, 2);
    grid->addWidget(new QLabel("Attribute/ detail table:"), 4, 0);
    grid->addWidget(DetailCombo, 4, 1, 1, 2);
    auto* fields = new QWidget;
    auto* fieldsLayout = new QVBoxLayout(fields);
    FieldsList = new QListWidget;
    fieldsLayout->addWidget(FieldsList);
    Pages->addTab(fields, "Fields");
    FontPage = new TContentFontPage(false);
    Pages->addTab(FontPage, "Font");

    // The order matters. ReadControls first saves the ticks, radio buttons and font into the
    // model, then the model reacts to the choice, and Refresh rebuilds the widgets from it.
    // Without the first step, Refresh would discard what the user had ticked.
    connect(MasterCombo, &QComboBox::activated, this, [this](int Index) {
        ReadControls();
        Logic.MasterChosen(Index);
        Refresh();
    });
    // Follows the same three steps as the master combo, with the detail table as the choice.
    connect(DetailCombo, &QComboBox::activated, this, [this](int Index) {
        ReadControls();
        Logic.DetailChosen(Index);
        Refresh();
    });
    // Table must outlive the dialog, as its project is asked for on each click.
    connect(FeatureBtn, &QPushButton::clicked, this, [this, Table] {
        ReadControls();
        TCustomFeature* chosen =
            SelectFeatureDlg(Table->Project(), Logic.Feature, TFeatureTypes5(), false, false, false, nullptr);
        // A null result, or a feature of another kind, reaches the model as null.
        Logic.FeatureChosen(dynamic_cast<TGeoFeature*>(chosen));
        Refresh();
    });
    Refresh();
    // The handlers above run only on user actions, so the font page is loaded before ReadControls
    // can first copy it into the model.
    FontPage->Load(Logic.Font);
    TranslateWindow(this);
}

// Rebuilds the widgets from the model and never reads them, so callers save edits with
// ReadControls beforehand. Setting a combo index in code doesn't send the activated signal, so
// this can't set off the handlers again.
void TInsetTablePropertiesForm::Refresh() {
    MasterCombo->clear();
    for (const TInsetTableItem& item : Logic.MasterItems) MasterCombo->addItem(Q(item.Caption));
    MasterCombo->setCurrentIndex(Logic.MasterIndex);
    DetailCombo->clear();
    for (const TInsetTableItem& item : Logic.DetailItems) DetailCombo->addItem(Q(item.Caption));
    DetailCombo->setCurrentIndex(Logic.DetailIndex);
    FeatureEdit->setText(Q(Logic.FeaturePath));
    {
        // No radio at all until a table is chosen one way or the other.
        MasterRadio->setAutoExclusive(false);
        DetailRadio->setAutoExclusive(false);
        // While buttons are auto-exclusive, Qt won't let the checked one be unchecked, so neither
        // could be cleared with the setting on. It is switched back on afterwards for the user's
        // clicks.
        MasterRadio->setChecked(Logic.Source == TInsetTablePropertiesModel::tsMaster);
        DetailRadio->setChecked(Logic.Source == TInsetTablePropertiesModel::tsDetail);
        MasterRadio->setAutoExclusive(true);
        DetailRadio->setAutoExclusive(true);
    }
    FieldsList->clear();
    for (size_t i = 0; i < Logic.FieldNames.size(); ++i) {
        // Passing the list as parent also adds the item to it, so rows follow the order of
        // FieldNames.
        auto* item = new QListWidgetItem(Q(Logic.FieldNames[i]), FieldsList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A field with no matching entry in FieldChecked shows as unticked instead of reading past
        // the end.
        item->setCheckState(i < Logic.FieldChecked.size() && Logic.FieldChecked[i] ? Qt::Checked : Qt::Unchecked);
    }
}

void TInsetTablePropertiesForm::Store() {
    ReadControls();
    Logic.Apply();
}

// Copies the widgets into the model without applying anything, so it can be called while the
// dialog is still in use. With neither radio button checked, Source keeps its value.
void TInsetTablePropertiesForm::ReadControls() {
    if (MasterRadio->isChecked()) Logic.Source = TInsetTablePropertiesModel::tsMaster;
    if (DetailRadio->isChecked()) Logic.Source = TInsetTablePropertiesModel::tsDetail;
    // Row i stands for entry i of FieldChecked, so the list must not be sorted or filtered on its
    // own. The loop stops at the shorter of the two.
    for (int i = 0; i < FieldsList->count() && i < static_cast<int>(Logic.FieldChecked.size()); ++i)
        Logic.FieldChecked[static_cast<size_t>(i)] = FieldsList->item(i)->checkState() == Qt::Checked;
    FontPage->Store(Logic.Font);
}

}  // namespace tarvik
