/*
 * Builds the dialogs for styles, group styles, range control points and a single point, and
 * installs handlers that open them and the element dialogs by form class name. Each dialog keeps
 * its state in a Logic object: controls pass input to it, and lists and grids are then refilled or
 * repainted from it. List and grid rows serve as indexes into Logic, so both must stay in the same
 * order. The range dialog opens the single-point dialog for a clicked row. The handlers run the
 * forms modally and translate acceptance into mrOk and other endings into mrCancel.
 */
#include "dialogs/forms/StyleForms.h"

#include "dialogs/forms/ColourPicker.h"
#include "dialogs/forms/DrawnCells.h"
#include "dialogs/forms/ElementForms.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/InstalledHooks.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/Style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace style_forms {


// A table used as a drawing surface: the cells are painted by a delegate and clicks arrive through
// cellPressed, so headers, selection, editing and focus are switched off. Rows are added later by
// the form's Repaint.
QTableWidget* MakeGrid(QWidget* Parent, int Columns, int RowHeight) {
    auto* Grid = new QTableWidget(Parent);
    Grid->setColumnCount(Columns);
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setFocusPolicy(Qt::NoFocus);
    return Grid;
}

// The "Random" button's menu of colour schemes.
QMenu* SchemeMenu(QPushButton* Button, const TColourScheme& HighContrastBand,
                  std::function<void(const TColourScheme&)> Apply) {
    // The button owns the menu, so both go away together. Two of the schemes are fixed; the third
    // is passed in because the group dialog and the range dialog use different high-contrast
    // schemes.
    auto* Menu = new QMenu(Button);
    for (const TColourScheme* Scheme : {&SoftTones, &DarkTones, &HighContrastBand}) {
        // The command keeps its own copy of the scheme, so it does not depend on the caller's
        // reference still being valid when the user clicks.
        const TColourScheme Chosen = *Scheme;
        AddCommand(Menu, Chosen.Name, Button, [Apply, Chosen] { Apply(Chosen); });
    }
    QObject::connect(Button, &QPushButton::clicked, Button,
                     [Button, Menu] { Menu->exec(Button->mapToGlobal(QPoint(0, Button->height()))); });
    return Menu;
}

// Cancel is wired here. OK is left to the caller, because some dialogs have to store their values
// before they may close.
void OkCancelRow(QDialog* Form, QVBoxLayout* Main, QPushButton*& OK, QPushButton*& Cancel) {
    auto* Row = new QHBoxLayout;
    Row->addStretch();
    OK = new QPushButton("OK", Form);
    OK->setDefault(true);
    Cancel = new QPushButton("Cancel", Form);
    Row->addWidget(OK);
    Row->addWidget(Cancel);
    Main->addLayout(Row);
    QObject::connect(Cancel, &QPushButton::clicked, Form, &QDialog::reject);
}

}  // namespace style_forms

using namespace style_forms;

// ---- style dialog ----

TNewStylePropertiesForm::TNewStylePropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Style properties");
    auto* Main = new QVBoxLayout(this);
    auto* NameRow = new QHBoxLayout;
    NameRow->addWidget(new QLabel("Name:", this));
    NameEdit = new QLineEdit(this);
    NameRow->addWidget(NameEdit);
    Main->addLayout(NameRow);
    Main->addWidget(new QLabel("Style elements:", this));
    auto* ListRow = new QHBoxLayout;
    ElementList = new QListWidget(this);
    ElementList->setViewMode(QListView::IconMode);
    ElementList->setIconSize(QSize(32, 32));
    ElementList->setMovement(QListView::Static);
    ElementList->setDragDropMode(QAbstractItemView::DragDrop);
    ElementList->setDefaultDropAction(Qt::MoveAction);
    // Drag events of an item view are delivered to its viewport, not to the view itself, so the
    // filter has to sit there.
    ElementList->viewport()->installEventFilter(this);
    ListRow->addWidget(ElementList, 1);
    auto* Buttons = new QVBoxLayout;
    AddButton = new QPushButton("Add...", this);
    EditButton = new QPushButton("Edit...", this);
    DuplicateButton = new QPushButton("Duplicate", this);
    RemoveButton = new QPushButton("Remove", this);
    for (QPushButton* B : {AddButton, EditButton, DuplicateButton, RemoveButton}) Buttons->addWidget(B);
    Buttons->addStretch();
    ListRow->addLayout(Buttons);
    Main->addLayout(ListRow);
    OkCancelRow(this, Main, OKButton, CancelButton);
    resize(460, 320);

    AddMenu = new QMenu(AddButton);
    const std::pair<const char*, TStyleElementType> Kinds[] = {{"Pen...", TStyleElementType::etPen},
                                                               {"Fill...", TStyleElementType::etFill},
                                                               {"Symbol...", TStyleElementType::etSymbol},
                                                               {"Font...", TStyleElementType::etFont}};
    for (const auto& [Caption, Kind] : Kinds) {
        // A plain copy, because before C++20 a lambda may not capture a structured binding.
        const TStyleElementType K = Kind;
        AddCommand(AddMenu, Caption, this, [this, K] {
            Logic.Add(K);
            // The list does not follow Logic by itself, so each command that changes the number or
            // order of elements refills it.
            FillList();
        });
    }
    connect(AddButton, &QPushButton::clicked, this,
            [this] { AddMenu->exec(AddButton->mapToGlobal(QPoint(0, AddButton->height()))); });
    connect(EditButton, &QPushButton::clicked, this, [this] { Logic.Edit(ElementList->currentRow()); });
    connect(ElementList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* Item) { Logic.Edit(ElementList->row(Item)); });
    connect(DuplicateButton, &QPushButton::clicked, this, [this] {
        Logic.Duplicate(ElementList->currentRow());
        FillList();
    });
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        Logic.Remove(ElementList->currentRow());
        FillList();
    });
    connect(ElementList, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // Follows typing only; the setText in SetStyle does not come back here. Logic.Name is thus up
    // to date when OK is pressed.
    connect(NameEdit, &QLineEdit::textEdited, this, [this](const QString& Text) { Logic.Name = Text.toStdString(); });
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // Logic has to store its values before accept, because accept ends the exec call and the
        // caller goes on with the style.
        Logic.Ok();
        accept();
    });
    PlaceFormAtCursor(this);
}

void TNewStylePropertiesForm::SetStyle(TNewStyle* Value) {
    Logic.SetStyle(Value);
    NameEdit->setText(QStr(Logic.Name));
    FillList();
}

// Rebuilds the list from Logic. The row of an item is its index in Logic.Items(), and Edit,
// Duplicate, Remove and Drop rely on that.
void TNewStylePropertiesForm::FillList() {
    ElementList->clear();
    for (const TStyleDialogLogic::TItem& Item : Logic.Items()) {
        QPixmap Picture;
        // Only a TQtBitmap offers an image here. With no bitmap, or one of another kind, the icon
        // is empty but the item is still added, so the rows stay in step with Logic.
        if (auto Bitmap = Item.Element->MakeDesignPicture(true))
            if (auto* Qt = dynamic_cast<TQtBitmap*>(Bitmap.get())) {
                // The canvas is given up before the image is read, so keep these two calls in this
                // order.
                Qt->ReleaseCanvas();
                Picture = QPixmap::fromImage(Qt->Image());
            }
        ElementList->addItem(new QListWidgetItem(QIcon(Picture), QStr(Item.Caption)));
    }
    // No element is selected after a refill, also after Add or Duplicate. UpdateButtons is called
    // directly because no selection signal comes when nothing was selected before.
    ElementList->setCurrentRow(-1);
    ElementList->clearSelection();
    UpdateButtons();
}

// The commands work on the current row. In a single-selection list the selected item is normally
// that row, so a selection is what enables them.
void TNewStylePropertiesForm::UpdateButtons() {
    const bool Selected = !ElementList->selectedItems().isEmpty();
    EditButton->setEnabled(Selected);
    DuplicateButton->setEnabled(Selected);
    RemoveButton->setEnabled(Selected);
}

// Pressing an item to drag it makes it current, which is how the dragged row is known. Logic
// decides whether the move is allowed and carries it out; the list is then rebuilt from the
// result.
void TNewStylePropertiesForm::DropOn(int Row) {
    const int Dragged = ElementList->currentRow();
    if (!Logic.CanDrop(Dragged, Row)) return;
    Logic.Drop(Dragged, Row);
    FillList();
}

// Takes over the moving and dropping parts of a drag, so that the order changes in Logic and not
// just in the widget. Other events go on to the base class.
bool TNewStylePropertiesForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ElementList->viewport()) {
        if (Event->type() == QEvent::DragMove) {
            auto* Move = static_cast<QDragMoveEvent*>(Event);
            // Over an item only; empty space refuses the drop.
            if (ElementList->itemAt(Move->position().toPoint()))
                Move->acceptProposedAction();
            else
                Move->ignore();
            // True stops the event here; otherwise the list's own handling would decide again
            // whether to accept it.
            return true;
        }
        if (Event->type() == QEvent::Drop) {
            auto* Drop = static_cast<QDropEvent*>(Event);
            // A drop on empty space changes nothing, but the event is still consumed below.
            if (QListWidgetItem* Target = ElementList->itemAt(Drop->position().toPoint()))
                DropOn(ElementList->row(Target));
            // If a drag ends as a move, the source view deletes the dragged item. DropOn has
            // already rebuilt the list, so that would remove an item that must stay; the ignore
            // action prevents it.
            Drop->setDropAction(Qt::IgnoreAction);
            Drop->accept();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

// ---- group styles ----

TGroupStylesForm::TGroupStylesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Group styles");
    auto* Main = new QVBoxLayout(this);
    LegendGrid = MakeGrid(this, 2, 20);
    LegendGrid->setColumnWidth(0, 186);
    LegendGrid->setColumnWidth(1, 34);
    // Cells hold no items: each one is drawn from Logic at the moment of painting, so after a
    // change of styles a repaint is enough. StyleAt may give null, and then no name or sample is
    // drawn.
    LegendGrid->setItemDelegate(new TDrawnCells(LegendGrid, [this](TCanvas& Canvas, const TRect& R, int Row,
                                                                   int Column) {
        TNewStyle* Style = Logic.StyleAt(Row);
        if (Column == 0 && Style) {
            Canvas.Font.Name = LegendGrid->font().family().toStdString();
            Canvas.Font.Color = clBlack;
            Canvas.TextOut(2, 3, Style->GetName());
        }
        // Leaves a margin of one pixel: for a cell of 34 by 20 the sample goes from 1,1 to 33,19.
        if (Column == 1 && Style) Style->DrawSample(Canvas, Rect(1, 1, R.Right - 1, R.Bottom - 1), Logic.FeatureType, nullptr);
        if (Row == 0) {
            // The group style is set apart from its children.
            Canvas.Brush = TCanvasBrush{clBlack};
            // Two pixels high, from 18 to 20 in a cell 20 high. It is drawn after the name and the
            // sample so that it stays on top, and in both columns so that the line runs across the
            // grid.
            Canvas.FillRect(Rect(0, R.Bottom - 2, R.Right, R.Bottom));
        }
    }));
    Main->addWidget(LegendGrid, 1);
    auto* Row = new QHBoxLayout;
    RandomButton = new QPushButton("Random", this);
    Row->addWidget(RandomButton);
    Row->addStretch();
    Main->addLayout(Row);
    // The chosen scheme goes to Logic first; the repaint then shows the styles as it left them.
    RandomMenu = SchemeMenu(RandomButton, HighContrast, [this](const TColourScheme& Scheme) {
        Logic.ApplyScheme(Scheme);
        Repaint();
    });
    OkCancelRow(this, Main, OKButton, CancelButton);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(LegendGrid, &QTableWidget::cellPressed, this, [this](int R, int C) { CellPressed(R, C); });
    resize(260, 320);
}

void TGroupStylesForm::SetStyle(TNewStyle* Value) {
    Logic.SetStyle(Value);
    Repaint();
}

// The feature can change what Logic lists, so the row count is taken again and not only the
// picture.
void TGroupStylesForm::SetFeature(TCustomFeature* Value) {
    Logic.SetFeature(Value);
    Repaint();
}

void TGroupStylesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Centred on its owner.
    if (QWidget* Owner = parentWidget()) move(Owner->geometry().center() - rect().center());
}

// The row count comes first, because the styles may have become more or fewer. The explicit update
// is needed because the table has no items whose change would cause one.
void TGroupStylesForm::Repaint() {
    LegendGrid->setRowCount(Logic.RowCount());
    LegendGrid->viewport()->update();
}

void TGroupStylesForm::CellPressed(int Row, int Column) {
    // The group style in row 0 opens from either column, the others only from their sample. A
    // press on row 3, column 1 opens that style; one on row 3, column 0 does nothing.
    if (Row != 0 && Column != 1) return;
    if (TNewStyle* Style = Logic.StyleAt(Row)) Style->PropertiesDlg();
    Repaint();
}

// ---- range control points ----

TRangeControlPointsForm::TRangeControlPointsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Range control");
    setWindowFlag(Qt::Tool);
    auto* Main = new QVBoxLayout(this);
    auto* Row = new QHBoxLayout;
    Row->addWidget(new QLabel("No. of intervals:", this));
    IntervalCombo = new QComboBox(this);
    // The listed counts are suggestions, since another number can be typed. NoInsert keeps typed
    // numbers from being added to the list.
    IntervalCombo->setEditable(true);
    IntervalCombo->addItems({"3", "5", "10", "15", "20"});
    IntervalCombo->setInsertPolicy(QComboBox::NoInsert);
    Row->addWidget(IntervalCombo);
    Row->addStretch();
    RandomButton = new QPushButton("Random", this);
    Row->addWidget(RandomButton);
    Main->addLayout(Row);
    LegendGrid = MakeGrid(this, 1, 32);
    LegendGrid->horizontalHeader()->setStretchLastSection(true);
    LegendGrid->setItemDelegate(new TDrawnCells(LegendGrid, [this](TCanvas& Canvas, const TRect& R, int Row, int) {
        // The grid may still have more rows than Logic until Repaint sets the new count, so a row
        // past the end is left undrawn.
        if (Row >= Logic.Count()) return;
        // The black frame marks the rows for which Logic.Fixes is true; the others get a white
        // one.
        Canvas.Pen = TCanvasPen{Logic.Fixes(Row) ? clBlack : clWhite, 1, psSolid, pmCopy};
        Canvas.Brush = TCanvasBrush{};
        Canvas.Rectangle(R);
        // One row shows the range at this point for points, lines and polygons side by side,
        // inside a margin of one pixel that keeps the frame visible.
        Logic.StyleElement()->DrawRangeSample(
            Canvas, Rect(1, 1, R.Right - 1, R.Bottom - 1),
            {TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons}, Row);
    }));
    Main->addWidget(LegendGrid, 1);
    RandomMenu = SchemeMenu(RandomButton, RangeHighContrast, [this](const TColourScheme& Scheme) {
        Logic.ApplyScheme(Scheme);
        Repaint();
    });
    OkCancelRow(this, Main, OKButton, CancelButton);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // The count changes when the user commits it, never per keystroke.
    connect(IntervalCombo, &QComboBox::activated, this, [this] { CommitIntervals(); });
    // Covers Enter and loss of focus, while activated covers a choice from the list. One entry can
    // set off both, so CommitIntervals must cope with the same text twice.
    connect(IntervalCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { CommitIntervals(); });
    connect(LegendGrid, &QTableWidget::cellPressed, this, [this](int R, int) { RowClicked(R); });
    resize(RangeControlDialogWidth, RangeControlDialogHeight);
}

// Whether a random scheme makes sense depends on the element, so the button is set again for each
// one.
void TRangeControlPointsForm::SetStyleElement(TStyleElement* Value) {
    Logic.SetStyleElement(Value);
    RandomButton->setEnabled(Logic.RandomEnabled());
    Repaint();
}

// Hands the raw text to Logic. The Repaint after it writes Logic.IntervalText back into the box,
// so the user sees the count in force and not necessarily what was typed.
void TRangeControlPointsForm::CommitIntervals() {
    Logic.CommitIntervals(IntervalCombo->currentText().toStdString());
    Repaint();
}

void TRangeControlPointsForm::Repaint() {
    // Compared first, because setting an equal text would still move the cursor in the edit field.
    if (IntervalCombo->currentText() != QStr(Logic.IntervalText)) IntervalCombo->setEditText(QStr(Logic.IntervalText));
    LegendGrid->setRowCount(Logic.Count());
    LegendGrid->viewport()->update();
}

// Edits one point in a nested modal dialog. A row without a point is ignored, and after Cancel
// neither Logic is told nor the grid repainted.
void TRangeControlPointsForm::RowClicked(int Row) {
    TRangeControlPoint* Point = Logic.Point(Row);
    if (!Point) return;
    TRangeControlForm Form(this);
    Form.SetControlPoint(Point);
    if (Form.exec() != QDialog::Accepted) return;
    Logic.PointEdited();
    Repaint();
}

// ---- one point ----

TRangeControlForm::TRangeControlForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Range control");
    auto* Main = new QVBoxLayout(this);
    auto* ColourRow = new QHBoxLayout;
    ColourBox = new QCheckBox("Colour:", this);
    Swatch = new TColourSwatch(this);
    ColourRow->addWidget(ColourBox);
    ColourRow->addWidget(Swatch);
    ColourRow->addStretch();
    Main->addLayout(ColourRow);
    auto* SizeRow = new QHBoxLayout;
    SizeBox = new QCheckBox("Size:", this);
    SizeEdit = new QLineEdit(this);
    UnitLabel = new QLabel("mm", this);
    SizeRow->addWidget(SizeBox);
    SizeRow->addWidget(SizeEdit);
    SizeRow->addWidget(UnitLabel);
    Main->addLayout(SizeRow);
    OkCancelRow(this, Main, OKButton, CancelButton);
    // Picking a colour also ticks the box, so the user need not switch the colour on separately.
    // The tick reaches Logic through the toggled connection below.
    Swatch->OnPicked = [this](TColor Colour) {
        Logic.PickedColour(Colour);
        ColourBox->setChecked(true);
    };
    // Typing a size ticks its box in the same way. The setText in SetControlPoint does not send
    // textEdited, so loading a point ticks nothing by this path.
    connect(SizeEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
        Logic.TypeSize(Text.toStdString());
        SizeBox->setChecked(true);
    });
    connect(ColourBox, &QCheckBox::toggled, this, [this](bool On) { Logic.ColourTicked = On; });
    connect(SizeBox, &QCheckBox::toggled, this, [this](bool On) { Logic.SizeTicked = On; });
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // The dialog is accepted only when ShowingErrors returns true; otherwise it stays open
        // with the entries as they are.
        if (ShowingErrors([this] { Logic.Ok(); })) accept();
    });
}

// Copies the point's values from Logic into the controls. Where a size does not apply, its box and
// field are disabled and the unit is hidden.
void TRangeControlForm::SetControlPoint(TRangeControlPoint* Value) {
    Logic.SetControlPoint(Value);
    SizeBox->setEnabled(Logic.SizeEnabled);
    SizeEdit->setEnabled(Logic.SizeEnabled);
    UnitLabel->setVisible(Logic.SizeEnabled);
    UnitLabel->setText(QStr(Logic.UnitText));
    Swatch->SetColour(Logic.Colour);
    SizeEdit->setText(QStr(Logic.SizeText()));
    // A changed tick fires toggled, which writes the same value back to Logic, so loading does not
    // alter the state.
    ColourBox->setChecked(Logic.ColourTicked);
    SizeBox->setChecked(Logic.SizeTicked);
}

void TRangeControlForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// ---- installing ----

namespace style_forms {

// The member pointer fixes both types: &TPenPropertiesForm::SetPen gives the form to create and
// the element class that its setter takes. An element of another class, or null, fails the cast
// and returns mrCancel without showing a window.
template <class TForm, class TElement>
int32_t ShowElementForm(TStyleElement* Element, void (TForm::*Set)(TElement*)) {
    auto* Typed = dynamic_cast<TElement*>(Element);
    if (!Typed) return mrCancel;
    TForm Form(QApplication::activeWindow());
    (Form.*Set)(Typed);
    return Form.exec() == QDialog::Accepted ? mrOk : mrCancel;
}

}  // namespace style_forms

void InstallStyleDialogs() {
    NoteInstalled(__func__);
    LoadUseMetricUnits();
    // The name must match one of these strings exactly; an unknown one gives mrCancel, the same
    // result as a dialog the user cancelled.
    SetStyleElementDialogHandler([](const std::string& FormClass, TStyleElement* Element, const TRect& Bounds) {
        if (FormClass == "TPenPropertiesForm") return ShowElementForm(Element, &TPenPropertiesForm::SetPen);
        if (FormClass == "TFillPropertiesForm") return ShowElementForm(Element, &TFillPropertiesForm::SetFill);
        if (FormClass == "TSymbolPropertiesForm") return ShowElementForm(Element, &TSymbolPropertiesForm::SetSymbol);
        if (FormClass == "TFontPropertiesForm") return ShowElementForm(Element, &TFontPropertiesForm::SetFont);
        if (FormClass == "TRangeControlPointsForm") {
            TRangeControlPointsForm Form(QApplication::activeWindow());
            Form.SetStyleElement(Element);
            // Bounds counts only if it has a positive width. Left 100, Top 50, Right 360 and
            // Bottom 400 give a window of 260 by 350 at 100,50; an empty rectangle keeps the size
            // set in the constructor.
            if (Bounds.Right > Bounds.Left) Form.setGeometry(Bounds.Left, Bounds.Top, Bounds.Right - Bounds.Left,
                                                             Bounds.Bottom - Bounds.Top);
            return Form.exec() == QDialog::Accepted ? mrOk : mrCancel;
        }
        return mrCancel;
    });
    SetStyleDialogHandler([](const std::string& FormClass, TNewStyle* Style, TCustomFeature* Feature) -> int32_t {
        if (FormClass == "TNewStylePropertiesForm") {
            TNewStylePropertiesForm Form(QApplication::activeWindow());
            Form.SetStyle(Style);
            const bool Ok = Form.exec() == QDialog::Accepted;
            // Only after OK, when Logic has stored the edits, so a cancelled dialog triggers no
            // update.
            if (Ok) Style->DesignUpdate();
            return Ok ? mrOk : mrCancel;
        }
        if (FormClass == "TGroupStylesForm") {
            TGroupStylesForm Form(QApplication::activeWindow());
            Form.SetStyle(Style);
            // The feature is optional; without one the dialog works from the style alone.
            if (Feature) Form.SetFeature(Feature);
            return Form.exec() == QDialog::Accepted ? mrOk : mrCancel;
        }
        return mrCancel;
    });
}

}  // namespace tarvik
