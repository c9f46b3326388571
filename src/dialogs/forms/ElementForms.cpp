/*
 * Builds the pen, fill, symbol and font dialogs from one common form and links their controls to
 * the dialog logic. A derived constructor adds its rows, type buttons and sample box through the
 * Add helpers, which file the controls in maps keyed by the logic's field names. SetPen, SetFill,
 * SetSymbol or SetFont then loads an element: the logic first, then the special controls, and last
 * LoadControls, which fills the mapped controls and ends the loading state. From there a user's
 * edit goes to the logic and, where the look may change, on to Redraw, which makes the sample box
 * paint the logic's sample again. OK runs the logic's Ok and closes the window if no error was
 * raised.
 */
#include "dialogs/forms/ElementForms.h"

#include "dialogs/forms/ColourPicker.h"
#include "dialogs/forms/FontCombo.h"
#include "dialogs/forms/ShapeHatchForms.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/VectorShape.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tarvik {

namespace element_forms {


// Handed to DrawSample whatever the element is, so one sample box serves all four forms.
const TFeatureTypes5 SampleTypes{TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons};

// A design picture of a shape or hatch as a button icon.
void ShowPicture(QPushButton* Button, std::unique_ptr<TBitmap> Picture) {
    // The cast gives null for a missing picture as well as for another kind of bitmap; in both
    // cases the button keeps the icon it had.
    auto* Bitmap = dynamic_cast<TQtBitmap*>(Picture.get());
    if (!Bitmap) return;
    Bitmap->ReleaseCanvas();
    Button->setIcon(QIcon(QPixmap::fromImage(Bitmap->Image())));
}

// The shape picker on the project's shapes (Current selected first); the chosen shape, or null.
TShape* PickShape(QWidget* Owner, TStyleElement* Element, TShape* Current) {
    // The picker is modal and lives for this call. Cancel gives null, which the callers take as
    // "change nothing".
    TSelectShapeForm Picker(Owner);
    if (Current) Picker.SetShape(Current);
    // An element outside a project has no shape list to offer; the picker still opens.
    if (TProject* Project = Element->Project()) Picker.SetShapes(Project->Shapes());
    return Picker.exec() == QDialog::Accepted ? Picker.Shape() : nullptr;
}

// The fixed preview of a text background beside its button: the word on white, over a white
// halo, over a grey shadow, or in a box.
QPixmap BackgroundPreview(TTextBkStyle Style) {
    // The picture is drawn in three layers: grey ground, the style's decoration, then the black
    // word. The font dialog makes one for each background style except the first.
    QPixmap Picture(44, 20);
    Picture.fill(QColor(192, 192, 192));
    QPainter Painter(&Picture);
    const QString Word = "Text";
    const QRect R(0, 0, 44, 20);
    switch (Style) {
        case TTextBkStyle::tsSolid: Painter.fillRect(R.adjusted(6, 3, -6, -3), Qt::white); break;
        case TTextBkStyle::tsHalo:
            Painter.setPen(Qt::white);
            // A halo is four white copies of the word, each moved 2 pixels left, right, up or
            // down. The black word painted later covers their middle and leaves a white rim.
            for (const QPoint& D : {QPoint(-2, 0), QPoint(2, 0), QPoint(0, -2), QPoint(0, 2)})
                Painter.drawText(R.translated(D), Qt::AlignCenter, Word);
            break;
        case TTextBkStyle::tsShadow:
            Painter.setPen(Qt::gray);
            Painter.drawText(R.translated(2, 2), Qt::AlignCenter, Word);
            break;
        case TTextBkStyle::tsBox:
            Painter.setPen(Qt::black);
            // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, so
            // right and bottom are pulled in by one extra. On 44 x 20 the rectangle is 35 x 15 at
            // (4, 2), the line runs to column 39 and row 17, and 4 columns and 2 rows stay free on
            // both sides.
            Painter.drawRect(R.adjusted(4, 2, -5, -3));
            break;
        default: break;
    }
    // The word comes last, so that the fill, halo or shadow lies behind it. A style without a case
    // above shows just the word on grey.
    Painter.setPen(Qt::black);
    Painter.drawText(R, Qt::AlignCenter, Word);
    return Picture;
}

// The line-style list draws each style as a line across its item.
class TLineStyleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QStyleOptionViewItem Plain = Option;
        Plain.text.clear();
        // The base class paints the item's background and selection; the line is drawn over them.
        QStyledItemDelegate::paint(Painter, Plain, Index);
        // In the order of the items TPenPropertiesForm adds to its line-style list, as the row
        // number picks the style: row 2, "Dot", gives Qt::DotLine. A new list item needs an entry
        // here and a new divisor below.
        static const Qt::PenStyle Styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                              Qt::DashDotDotLine};
        // The painter is shared with the other items of the list, so its pen has to be put back
        // afterwards.
        Painter->save();
        Painter->setPen(QPen(Option.palette.color(QPalette::Text), 1, Styles[Index.row() % 5]));
        const int Y = Option.rect.top() + Option.rect.height() / 2;
        Painter->drawLine(Option.rect.left() + 2, Y, Option.rect.right() - 2, Y);
        Painter->restore();
    }
};

}  // namespace element_forms

using namespace element_forms;
using V = EStyleVisibility;

// ---- swatch ----

TColourSwatch::TColourSwatch(QWidget* Parent) : QFrame(Parent) {
    setFrameShape(QFrame::Box);
    setFixedSize(48, 20);
    setCursor(Qt::PointingHandCursor);
}

// Stores and repaints without calling OnPicked, so a form can fill its swatches from the logic
// without the values being sent back as edits.
void TColourSwatch::SetColour(TColor Value) {
    FColour = Value;
    update();
}

void TColourSwatch::paintEvent(QPaintEvent* Event) {
    QPainter Painter(this);
    const QRect R = contentsRect().adjusted(1, 1, -1, -1);
    if (FColour == NoColour) {
        // The pattern brush paints just its strokes and leaves the gaps untouched, so the white
        // ground has to go down first.
        Painter.fillRect(R, Qt::white);
        Painter.fillRect(R, QBrush(Qt::black, Qt::BDiagPattern));
    } else {
        const TRGBChannels C = ChannelsOf(FColour);
        Painter.fillRect(R, QColor(C.Red, C.Green, C.Blue));
    }
    // QFrame::paintEvent opens a painter of its own on this widget, and Qt allows one active
    // painter per widget at a time. This one must end before the base class draws the frame.
    Painter.end();
    QFrame::paintEvent(Event);
}

// The new colour is in the swatch before OnPicked runs, so a handler that reads Colour() gets the
// picked one.
void TColourSwatch::mousePressEvent(QMouseEvent*) {
    const TColor Picked = PickColour(FColour);
    SetColour(Picked);
    if (OnPicked) OnPicked(Picked);
}

// ---- sample ----

TElementSampleBox::TElementSampleBox(QWidget* Parent) : QFrame(Parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setMinimumSize(150, 80);
}

// The element is drawn on a bitmap the size of the inside of the frame, and the bitmap is then
// copied to the widget. The element comes from the Element function at each paint, so an element
// loaded later is shown without telling the box.
void TElementSampleBox::paintEvent(QPaintEvent* Event) {
    QFrame::paintEvent(Event);
    TStyleElement* Shown = Element ? Element() : nullptr;
    const QRect R = contentsRect();
    if (!Shown || R.isEmpty()) return;
    TQtBitmap Bitmap(R.width(), R.height());
    TCanvas& Canvas = *Bitmap.Canvas();
    Canvas.Brush = TCanvasBrush{};
    Canvas.FillRect(Rect(0, 0, R.width(), R.height()));
    // One point makes no line yet, so after the first click the ordinary sample stays.
    if (Knots.size() >= 2) {
        std::vector<TPoint> Points;
        // Knots are kept in widget coordinates, while the bitmap starts at the inner corner of the
        // frame. With that corner at (1, 1), a click at (31, 21) becomes the bitmap point (30,
        // 20).
        for (const TPoint& P : Knots) Points.push_back({P.X - R.left(), P.Y - R.top()});
        // The last argument lists the number of points in each line; here all points form a single
        // line.
        Shown->DrawPolylines(Canvas, Points, {static_cast<int32_t>(Points.size())});
    } else {
        Shown->DrawSample(Canvas, Rect(0, 0, R.width(), R.height()), SampleTypes, nullptr);
    }
    // The canvas is given up before the image is read, the same order as in ShowPicture.
    Bitmap.ReleaseCanvas();
    QPainter Painter(this);
    Painter.drawImage(R.topLeft(), Bitmap.Image());
}

void TElementSampleBox::mousePressEvent(QMouseEvent* Event) {
    if (!Clickable) return;
    // The right button drops all points, which brings the ordinary sample back; another button
    // adds a point at the end of the line.
    if (Event->button() == Qt::RightButton)
        Knots.clear();
    else
        Knots.push_back({Event->position().toPoint().x(), Event->position().toPoint().y()});
    update();
}

// ---- the common form ----

TElementForm::TElementForm(TElementDialogLogic& Logic, const QString& Caption, QWidget* Parent)
    : QDialog(Parent), Logic(Logic) {
    setWindowTitle(Caption);
    auto* Main = new QVBoxLayout(this);
    // The window's minimum size follows its contents, so it cannot be made too small for the rows
    // that ShowRows brings in.
    Main->setSizeConstraint(QLayout::SetMinimumSize);
    auto* Columns = new QHBoxLayout;
    Main->addLayout(Columns);
    LeftColumn = new QWidget(this);
    LeftLayout = new QVBoxLayout(LeftColumn);
    LeftLayout->setContentsMargins(0, 0, 0, 0);
    Columns->addWidget(LeftColumn);
    auto* Right = new QWidget(this);
    RightLayout = new QVBoxLayout(Right);
    RightLayout->setContentsMargins(0, 0, 0, 0);
    // The right column gets the stretch, so a wider window gives its extra room to the rows and
    // not to the visibility boxes and the sample.
    Columns->addWidget(Right, 1);
    auto* Buttons = new QHBoxLayout;
    Main->addLayout(Buttons);
    RangesButton = new QPushButton("Ranges...", this);
    Buttons->addWidget(RangesButton);
    Buttons->addStretch();
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    Buttons->addWidget(OKButton);
    Buttons->addWidget(CancelButton);
    connect(OKButton, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(RangesButton, &QPushButton::clicked, this, [this] {
        // -1, -1 stands for "no position given". RangesAtButton is read at the click, not here in
        // the constructor, so a derived constructor can still set it.
        int32_t X = -1, Y = -1;
        if (RangesAtButton) {
            const QPoint At = RangesButton->mapToGlobal(QPoint(RangesButton->width(), 0));
            X = At.x();
            Y = At.y();
        }
        // Plain Logic would name the constructor's parameter, which hides the member and is not
        // captured by this lambda.
        this->Logic.Sample()->RangeControlDlg(X, Y);
        Redraw();
    });
}

TElementForm::~TElementForm() = default;

void TElementForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Which rows are visible is settled by the time the window is shown. The size is fitted to
    // them first, because the placing at the cursor has to work with the final size.
    adjustSize();
    PlaceFormAtCursor(this);
}

// Wraps Control in a captioned row and files it under Name, the key by which ShowRows finds it.
// Names must be unique within a form: a second row of the same name takes the entry, and ShowRows
// could no longer hide the first.
QWidget* TElementForm::AddRow(const std::string& Name, const QString& Caption, QWidget* Control) {
    auto* Row = new QWidget(this);
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(0, 0, 0, 0);
    auto* Label = new QLabel(Caption, Row);
    // A common minimum width lines the controls up below each other, since each row has a layout
    // of its own.
    Label->setMinimumWidth(130);
    Layout->addWidget(Label);
    Control->setParent(Row);
    Layout->addWidget(Control, 1);
    RightLayout->addWidget(Row);
    Rows[Name] = Row;
    return Row;
}

// Field is at once the row's name and the key the logic knows the number by, so it must match the
// logic's spelling exactly. The lambdas take it by value, as the reference is gone when they run.
QLineEdit* TElementForm::AddNumberRow(const std::string& Field, const QString& Caption, bool WithUnits,
                                      const QString& After, bool WithRatio) {
    auto* Box = new QWidget;
    auto* Layout = new QHBoxLayout(Box);
    Layout->setContentsMargins(0, 0, 0, 0);
    auto* Edit = new QLineEdit(Box);
    Edit->setMaximumWidth(90);
    Layout->addWidget(Edit);
    NumberEdits[Field] = Edit;
    // textEdited is sent for typing and not for setText, so filling the edit from the logic does
    // not come back here. RefreshNumbers follows because one number can change another, as width
    // and height do when the ratio is kept.
    connect(Edit, &QLineEdit::textEdited, this, [this, Field](const QString& Text) {
        Logic.SetText(Field, Text.toStdString());
        RefreshNumbers();
        Redraw();
    });
    if (WithUnits) {
        auto* Units = new QComboBox(Box);
        Units->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        Layout->addWidget(Units);
        UnitLists[Field] = Units;
        connect(Units, &QComboBox::activated, this, [this, Field](int Index) {
            Logic.PickUnit(Field, Index);
            Redraw();
        });
    }
    if (!After.isEmpty()) Layout->addWidget(new QLabel(After, Box));
    if (WithRatio) {
        // The box is connected to the logic by the derived constructor, since MaintainRatio
        // belongs to the particular logic and not to the base. One form can have one such row, as
        // there is one pointer for it.
        MaintainRatioBox = new QCheckBox("Maintain ratio", Box);
        MaintainRatioBox->setChecked(true);
        Layout->addWidget(MaintainRatioBox);
    }
    Layout->addStretch();
    AddRow(Field, Caption, Box);
    return Edit;
}

TColourSwatch* TElementForm::AddColourRow(const std::string& Field, const QString& Caption) {
    auto* Swatch = new TColourSwatch;
    Swatches[Field] = Swatch;
    // Runs for colours the user picked; SetColour from LoadControls does not reach it.
    Swatch->OnPicked = [this, Field](TColor Colour) {
        Logic.SetColour(Field, Colour);
        Redraw();
    };
    auto* Box = new QWidget;
    auto* Layout = new QHBoxLayout(Box);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Swatch);
    Layout->addStretch();
    Swatch->setParent(Box);
    AddRow(Field, Caption, Box);
    return Swatch;
}

void TElementForm::AddVisibilityGroup(bool WithPriority) {
    auto* Group = new QGroupBox("Visibility:", LeftColumn);
    auto* Layout = new QVBoxLayout(Group);
    const TStyleVisibility Boxes = Logic.Boxes();
    auto AddBox = [&](V Flag, const QString& Caption) {
        // A flag the logic does not offer gets no box and no entry in VisibilityBoxes, so
        // LoadControls passes over it too.
        if (!Boxes.Contains(Flag)) return;
        auto* Box = new QCheckBox(Caption, Group);
        Layout->addWidget(Box);
        VisibilityBoxes[Flag] = Box;
        connect(Box, &QCheckBox::toggled, this, [this, Flag](bool On) { Logic.SetBox(Flag, On); });
    };
    auto AddScale = [&](V Flag, const QString& Caption, QLineEdit*& Edit) {
        AddBox(Flag, Caption);
        auto* Line = new QHBoxLayout;
        Line->addWidget(new QLabel("1:", Group));
        Edit = new QLineEdit(Group);
        Line->addWidget(Edit);
        Layout->addLayout(Line);
        const bool Max = Flag == V::svMaxScale;
        connect(Edit, &QLineEdit::textEdited, this, [this, Max, Flag](const QString& Text) {
            Logic.TypeScaleText(Max, Text.toStdString());
            // Typing a scale can change the flag in the logic, and the box follows it. Without the
            // blocker the tick would come back through toggled as a SetBox call of its own.
            QSignalBlocker Block(VisibilityBoxes[Flag]);
            VisibilityBoxes[Flag]->setChecked(Logic.Box(Flag));
        });
    };
    AddBox(V::svBrowse, "Browsing");
    AddBox(V::svPrint, "Printing");
    AddBox(V::svNormal, "Normal / presentation");
    AddBox(V::svDraft, "Draft / quick");
    AddScale(V::svMaxScale, "Only when zoomed in closer than or at:", MaxScaleEdit);
    AddScale(V::svMinScale, "Only when zoomed out further than:", MinScaleEdit);
    AddBox(V::svChildren, "Child styles");
    LeftLayout->addWidget(Group);
    if (WithPriority) {
        auto* Line = new QHBoxLayout;
        Line->addWidget(new QLabel("Priority:", LeftColumn));
        PriorityEdit = new QSpinBox(LeftColumn);
        // The spin box clamps what it is given. A priority of 7 would be shown as 5, and since
        // LoadControls blocks the signal, the logic keeps its 7 until the user changes the number.
        PriorityEdit->setRange(-5, 5);
        Line->addWidget(PriorityEdit);
        Line->addStretch();
        LeftLayout->addLayout(Line);
        connect(PriorityEdit, &QSpinBox::valueChanged, this, [this](int Value) { Logic.Priority = Value; });
    }
}

// The button ids are the positions in Captions, and the callers cast them to their type enum, so
// the captions must stand in the order of the enum's values.
QButtonGroup* TElementForm::AddTypeButtons(const std::vector<QString>& Captions, std::function<void(int)> OnPick) {
    auto* Group = new QGroupBox("Type:", LeftColumn);
    auto* Layout = new QVBoxLayout(Group);
    auto* Buttons = new QButtonGroup(this);
    for (size_t i = 0; i < Captions.size(); ++i) {
        auto* Button = new QRadioButton(Captions[i], Group);
        Layout->addWidget(Button);
        Buttons->addButton(Button, static_cast<int>(i));
    }
    LeftLayout->addWidget(Group);
    // idClicked is sent for a user's click and not for setChecked, so the forms can select a
    // button while loading without running OnPick.
    connect(Buttons, &QButtonGroup::idClicked, this, [OnPick](int Id) { OnPick(Id); });
    return Buttons;
}

void TElementForm::AddSample(bool Clickable) {
    LeftLayout->addWidget(new QLabel("Sample:", LeftColumn));
    Sample = new TElementSampleBox(LeftColumn);
    Sample->Clickable = Clickable;
    // Asked anew at each paint rather than stored, so the box keeps no pointer to a sample the
    // logic may have replaced.
    Sample->Element = [this] { return Logic.Sample(); };
    LeftLayout->addWidget(Sample, 1);
}

// All rows are first taken out of the layout and hidden, then the named ones are added back,
// because a layout keeps its widgets in the order they were added. A name without a row is passed
// over.
void TElementForm::ShowRows(const std::vector<std::string>& Names) {
    for (auto& [Name, Row] : Rows) {
        RightLayout->removeWidget(Row);
        Row->hide();
    }
    for (const std::string& Name : Names)
        if (auto It = Rows.find(Name); It != Rows.end()) {
            RightLayout->addWidget(It->second);
            It->second->show();
        }
    // The stretch keeps the rows together at the top. With two rows on a second call the layout
    // holds old stretch, row, row, new stretch: four items, so the loop below runs from index 2
    // down to 0 and spares the new one at index 3.
    RightLayout->addStretch();
    // Drop the stretch added by the previous call.
    for (int i = RightLayout->count() - 2; i >= 0; --i)
        if (RightLayout->itemAt(i)->spacerItem()) delete RightLayout->takeAt(i);
}

void TElementForm::RefreshNumbers() {
    for (auto& [Field, Edit] : NumberEdits) {
        const QString Text = QStr(Logic.Text(Field));
        // setText moves the caret to the end. Leaving an edit alone when its text already agrees
        // lets the user go on typing in the middle of a number.
        if (Edit->text() != Text) {
            QSignalBlocker Block(Edit);
            Edit->setText(Text);
        }
    }
}

void TElementForm::Redraw() {
    // A form has no sample box until AddSample has run. update() asks for a later repaint, so
    // several calls in a row cost one drawing.
    if (Sample) Sample->update();
}

// The last step of loading: it clears FLoadingControls at its end. A caller that raised the flag
// for its own controls must therefore set those before this call, and needs no line to lower it
// again.
void TElementForm::LoadControls() {
    FLoadingControls = true;
    for (auto& [Flag, Box] : VisibilityBoxes) {
        QSignalBlocker Block(Box);
        Box->setChecked(Logic.Box(Flag));
    }
    // Both scale edits listen to textEdited, which setText does not send, so they need no blocker.
    // The priority box exists in some forms only, hence the check.
    if (MaxScaleEdit) MaxScaleEdit->setText(QStr(Logic.ScaleText(true)));
    if (MinScaleEdit) MinScaleEdit->setText(QStr(Logic.ScaleText(false)));
    if (PriorityEdit) {
        QSignalBlocker Block(PriorityEdit);
        PriorityEdit->setValue(Logic.Priority);
    }
    RefreshNumbers();
    for (auto& [Field, List] : UnitLists) {
        const TUnitList& Units = Logic.Units(Field);
        // Clearing and refilling a list changes its current index several times; with signals
        // blocked none of these steps is seen as a choice.
        QSignalBlocker Block(List);
        List->clear();
        for (const std::string& Item : Units.Items) List->addItem(QStr(Item));
        List->setCurrentIndex(Units.Index);
    }
    for (auto& [Field, Swatch] : Swatches) Swatch->SetColour(Logic.Colour(Field));
    FLoadingControls = false;
    Redraw();
}

// Catches what derives from std::exception; anything else passes through to the caller.
bool ShowingErrors(const std::function<void()>& Work) {
    try {
        Work();
        return true;
    } catch (const std::exception& E) {
        UIServices().ShowException(E.what());
        return false;
    }
}

void TElementForm::OkClick() {
    // On an error nothing was written: the user corrects the field and tries again.
    if (ShowingErrors([this] { Logic.Ok(); })) accept();
}

// ---- pen ----

TPenPropertiesForm::TPenPropertiesForm(QWidget* Parent) : TElementForm(FLogic, "Pen properties", Parent) {
    TypeButtons = AddTypeButtons({"Hairline", "Solid", "Pattern", "Shapes"}, [this](int Id) {
        SetPenType(static_cast<TPenType>(Id));
        FLogic.SetPenType(static_cast<TPenType>(Id));
        Redraw();
    });
    // Asks the logic which boxes to offer, so it has to run here in the body. FLogic is a member
    // of this class and is not yet built while the base constructor runs, which therefore does no
    // more than keep the reference.
    AddVisibilityGroup(true);
    AddSample(true);

    ShapeButton = new QPushButton;
    ShapeButton->setIconSize(QSize(16, 16));
    AddRow("Shape", "Shape:", ShapeButton);
    connect(ShapeButton, &QPushButton::clicked, this, [this] { ShapeClick(); });
    LineStyleList = new QComboBox;
    // The index of an item is the line style's number, both for SetLineStyle and for the cast in
    // SetPen, so this order must follow the enum.
    for (const char* Name : {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"}) LineStyleList->addItem(Name);
    LineStyleList->setItemDelegate(new TLineStyleDelegate(LineStyleList));
    AddRow("Line style", "Line style:", LineStyleList);
    connect(LineStyleList, &QComboBox::activated, this, [this](int Index) {
        FLogic.SetLineStyle(Index);
        Redraw();
    });
    PatternCombo = new QComboBox;
    PatternCombo->setEditable(true);
    for (const char* Preset : {"1,-1", "3,-1", "3,-1,1,-1", "3,-1,1,-1,1,-1"}) PatternCombo->addItem(Preset);
    AddRow("Pattern", "Pattern:", PatternCombo);
    // Sent for a chosen preset and for typed text, but also when the program sets the text, which
    // is why the loading flag is checked. The presets are added before this connection, as the
    // first item put into an empty list becomes current and would be reported as an edit.
    connect(PatternCombo, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
        if (FLoadingControls) return;
        FLogic.SetPattern(Text.toStdString());
        Redraw();
    });
    AddNumberRow("Width", "Width:", true);
    AddNumberRow("Height", "Height:", false, {}, true);
    // MaintainRatioBox is created by the height row just above, so the connection cannot be made
    // earlier.
    connect(MaintainRatioBox, &QCheckBox::toggled, this, [this](bool On) { FLogic.MaintainRatio = On; });
    AddColourRow("Fill colour", "Fill colour:");
    AddColourRow("Outline colour", "Outline colour:");
    AddNumberRow("Outline width", "Outline width:", true);
    FillSpacesBox = new QCheckBox("Fill spaces");
    AddRow("Fill spaces", "", FillSpacesBox);
    connect(FillSpacesBox, &QCheckBox::toggled, this, [this](bool On) {
        if (FLoadingControls) return;
        FLogic.SetFillSpaces(On);
        // The row list is asked for again after the logic has the new value, because the rows can
        // depend on whether spaces are filled.
        ShowRows(FLogic.Rows());
        Redraw();
    });
    AddColourRow("Space outline color", "Space outline color:");
    AddColourRow("Space fill color", "Space fill color:");
    AddNumberRow("Spacing", "Spacing:", false, "x Width");
    auto* Options = new QWidget;
    auto* OptionsLayout = new QHBoxLayout(Options);
    OptionsLayout->setContentsMargins(0, 0, 0, 0);
    // SetPen walks the boxes by index, so its Order array must list the same options in the same
    // order.
    const std::pair<const char*, TPenShapeOption> OptionList[] = {{"Start cap", TPenShapeOption::psoStart},
                                                                  {"End cap", TPenShapeOption::psoEnd},
                                                                  {"Vertices", TPenShapeOption::psoVertices},
                                                                  {"Rotated", TPenShapeOption::psoRotated},
                                                                  {"Interpolated", TPenShapeOption::psoInterpolated}};
    for (const auto& [Caption, Option] : OptionList) {
        auto* Box = new QCheckBox(Caption, Options);
        OptionsLayout->addWidget(Box);
        ShapeOptionBoxes.push_back(Box);
        // Before C++20 a lambda cannot capture a structured binding, so the option is copied to a
        // plain variable first.
        const TPenShapeOption O = Option;
        connect(Box, &QCheckBox::toggled, this, [this, O](bool On) {
            if (FLoadingControls) return;
            FLogic.SetShapeOption(O, On);
            Redraw();
        });
    }
    AddRow("Shape options", "", Options);
}

// Value must not be null. The logic is loaded first, since the row list asked for by SetPenType
// and the fields read by LoadControls come from it.
void TPenPropertiesForm::SetPen(TPen* Value) {
    FLogic.Load(Value);
    // Checking boxes and setting the pattern text send the same signals as a user's edit. With the
    // flag up their handlers return at once, and the freshly loaded copy is not written over by
    // half-set controls.
    FLoadingControls = true;
    SetPenType(Value->PenType());
    FillSpacesBox->setChecked(Value->FillSpaces());
    LineStyleList->setCurrentIndex(static_cast<int>(Value->LineStyle()));
    PatternCombo->setEditText(QStr(Value->PatternString()));
    if (Value->Shape()) ShowPicture(ShapeButton, Value->Shape()->MakeDesignPicture(false));
    const TPenShapeOption Order[] = {TPenShapeOption::psoStart, TPenShapeOption::psoEnd, TPenShapeOption::psoVertices,
                                     TPenShapeOption::psoRotated, TPenShapeOption::psoInterpolated};
    for (size_t i = 0; i < ShapeOptionBoxes.size(); ++i)
        ShapeOptionBoxes[i]->setChecked(Value->ShapeOptions().Contains(Order[i]));
    LoadControls();
}

// checkedId is -1 while no button is checked; that counts as the first type.
TPenType TPenPropertiesForm::PenType() const { return static_cast<TPenType>(std::max(0, TypeButtons->checkedId())); }

// Changes the button and the visible rows but does not tell the logic. The type is written to the
// logic by the button handler, after a user's click.
void TPenPropertiesForm::SetPenType(TPenType Value) {
    TypeButtons->button(static_cast<int>(Value))->setChecked(true);
    ShowRows(FLogic.Rows(Value));
}

void TPenPropertiesForm::ShapeClick() {
    TShape* Shape = PickShape(this, FLogic.Pen(), nullptr);
    // A cancelled picker leaves the pen, the button picture and the numbers as they were.
    if (!Shape) return;
    FLogic.ChooseShape(Shape);
    ShowPicture(ShapeButton, Shape->MakeDesignPicture(false));
    RefreshNumbers();
    Redraw();
}

// ---- fill ----

TFillPropertiesForm::TFillPropertiesForm(QWidget* Parent) : TElementForm(FLogic, "Fill properties", Parent) {
    // Opens the ranges at the button's top right corner instead of passing -1, -1. The base
    // constructor has already run, but its handler reads this at the click.
    RangesAtButton = true;
    TypeButtons = AddTypeButtons({"Solid", "Transparent", "Hatch", "Shape"}, [this](int Id) {
        FLogic.SetFillType(static_cast<TFillType>(Id));
        SetFillType(static_cast<TFillType>(Id));
        Redraw();
    });
    AddVisibilityGroup(true);
    AddSample(false);
    AddColourRow("Line colour", "Line colour:");
    AddColourRow("Fill colour", "Fill colour:");
    AddNumberRow("Width", "Width", true);
    AddNumberRow("Height", "Height:", false, {}, true);
    connect(MaintainRatioBox, &QCheckBox::toggled, this, [this](bool On) { FLogic.MaintainRatio = On; });
    ShapeButton = new QPushButton;
    AddRow("Shape", "Shape:", ShapeButton);
    connect(ShapeButton, &QPushButton::clicked, this, [this] { ShapeClick(); });
    HatchButton = new QPushButton;
    AddRow("Hatch", "Hatch:", HatchButton);
    connect(HatchButton, &QPushButton::clicked, this, [this] { HatchClick(); });
    AddNumberRow("Unit size", "Unit size:", true);
    AddNumberRow("Line width", "Line width:", true);
    AddNumberRow("Opacity", "Opacity:", false, "%");
    AddNumberRow("H. spacing", "H. spacing:", false, "x Width");
    AddNumberRow("V. spacing", "V. spacing:", false, "x Height");
    AddNumberRow("H. offset", "H. offset:", false, "x Width");
}

// Value must not be null. None of the controls set here before LoadControls reports a change to
// the logic, so the loading flag need not be raised earlier.
void TFillPropertiesForm::SetFill(TFill* Value) {
    FLogic.Load(Value);
    SetFillType(Value->FillType());
    if (Value->Shape()) ShowPicture(ShapeButton, Value->Shape()->MakeDesignPicture(false));
    if (Value->Hatch()) ShowPicture(HatchButton, Value->Hatch()->MakeDesignPicture(false));
    LoadControls();
}

TFillType TFillPropertiesForm::FillType() const { return static_cast<TFillType>(std::max(0, TypeButtons->checkedId())); }

void TFillPropertiesForm::SetFillType(TFillType Value) {
    TypeButtons->button(static_cast<int>(Value))->setChecked(true);
    ShowRows(FLogic.Rows(Value));
}

void TFillPropertiesForm::ShapeClick() {
    TShape* Shape = PickShape(this, FLogic.Fill(), nullptr);
    if (!Shape) return;
    FLogic.ChooseShape(Shape);
    ShowPicture(ShapeButton, Shape->MakeDesignPicture(false));
    // The new shape may bring other numbers, units or colours with it, so all controls are filled
    // again; this also redraws the sample.
    LoadControls();
}

void TFillPropertiesForm::HatchClick() {
    TSelectHatchForm Picker(this);
    if (TProject* Project = FLogic.Fill()->Project()) Picker.SetHatches(Project->Hatches());
    // Taken from the sample and not from the fill being edited, so a hatch chosen earlier in this
    // dialog and not yet confirmed is the one selected.
    Picker.SetHatch(FLogic.SampleFill()->Hatch());
    // Its top right corner at the button's bottom right corner, inside the screen.
    Picker.adjustSize();
    // Screen coordinates, as the picker is a window of its own. Its width is subtracted next, so
    // the adjustSize above has to come first.
    const QPoint Corner = HatchButton->mapToGlobal(QPoint(HatchButton->width(), HatchButton->height()));
    int X = Corner.x() - Picker.width(), Y = Corner.y();
    if (QScreen* Screen = HatchButton->screen()) {
        const QRect Area = Screen->geometry();
        if (X + Picker.width() > Area.right()) X = Area.right() - Picker.width();
        // Keeps 30 pixels free at the bottom edge. With the button corner at y = 500, a picker 600
        // high and a screen whose bottom is 1079, 1100 is beyond 1049, so Y becomes 449.
        if (Y + Picker.height() > Area.bottom() - 30) Y = Area.bottom() - 30 - Picker.height();
    }
    Picker.move(X, Y);
    // Accepting without a hatch counts as a cancel; the fill is not touched.
    if (Picker.exec() != QDialog::Accepted || !Picker.Hatch()) return;
    FLogic.ChooseHatch(Picker.Hatch());
    ShowPicture(HatchButton, Picker.Hatch()->MakeDesignPicture(false));
    LoadControls();
}

// ---- symbol ----

TSymbolPropertiesForm::TSymbolPropertiesForm(QWidget* Parent) : TElementForm(FLogic, "Symbol properties", Parent) {
    TypeButtons = AddTypeButtons({"Shape", "Image"}, [this](int Id) {
        FLogic.SetSymbolType(static_cast<TSymbolType>(Id));
        SetSymbolType(static_cast<TSymbolType>(Id));
        Redraw();
    });
    AddVisibilityGroup(true);
    AddSample(false);
    AddColourRow("Line colour", "Line colour:");
    AddColourRow("Fill colour", "Fill colour:");
    AddNumberRow("Width", "Width", true);
    AddNumberRow("Height", "Height:", false, {}, true);
    connect(MaintainRatioBox, &QCheckBox::toggled, this, [this](bool On) { FLogic.MaintainRatio = On; });
    ShapeButton = new QPushButton;
    AddRow("Shape", "Shape:", ShapeButton);
    connect(ShapeButton, &QPushButton::clicked, this, [this] { ShapeClick(); });
    AddNumberRow("Line width", "Line width:", true);
    auto* ImageBox = new QWidget;
    auto* ImageLayout = new QHBoxLayout(ImageBox);
    ImageLayout->setContentsMargins(0, 0, 0, 0);
    ImageButton = new QPushButton(ImageBox);
    ImageButton->setIconSize(QSize(16, 16));
    TransparentBox = new QCheckBox("Transparent", ImageBox);
    // Set before the connection below, so this starting state is not sent to the logic.
    TransparentBox->setChecked(true);
    ImageLayout->addWidget(ImageButton);
    ImageLayout->addWidget(TransparentBox);
    ImageLayout->addStretch();
    AddRow("Image", "Image:", ImageBox);
    connect(ImageButton, &QPushButton::clicked, this, [this] { ImageClick(); });
    connect(TransparentBox, &QCheckBox::toggled, this, [this](bool On) {
        if (!FLoadingControls) FLogic.SetTransparent(On);
    });
}

// Value must not be null. An icon is replaced only when the symbol has a shape or a picture of its
// own; otherwise the button keeps the earlier one.
void TSymbolPropertiesForm::SetSymbol(TSymbol* Value) {
    FLogic.Load(Value);
    SetSymbolType(Value->SymbolType());
    if (Value->Shape()) ShowPicture(ShapeButton, Value->Shape()->MakeDesignPicture(false));
    if (const TBitmap* Picture = Value->Image().Bitmap())
        if (auto* Bitmap = dynamic_cast<const TQtBitmap*>(Picture))
            ImageButton->setIcon(QIcon(QPixmap::fromImage(Bitmap->Image().scaled(16, 16))));
    // TransparentBox has a handler that writes to the logic, so the flag goes up before it is set.
    // LoadControls lowers it.
    FLoadingControls = true;
    TransparentBox->setChecked(Value->Transparent());
    LoadControls();
}

TSymbolType TSymbolPropertiesForm::SymbolType() const {
    // No checked button, id -1, counts as a shape.
    return TypeButtons->checkedId() == 1 ? TSymbolType::stImage : TSymbolType::stShape;
}

void TSymbolPropertiesForm::SetSymbolType(TSymbolType Value) {
    TypeButtons->button(static_cast<int>(Value))->setChecked(true);
    ShowRows(FLogic.Rows(Value));
}

void TSymbolPropertiesForm::ShapeClick() {
    // The working copy's shape is handed over as the current one, so the picker starts from the
    // latest choice, confirmed or not.
    TShape* Shape = PickShape(this, FLogic.Symbol(), FLogic.SampleSymbol()->Shape());
    if (!Shape) return;
    FLogic.ChooseShape(Shape);
    ShowPicture(ShapeButton, Shape->MakeDesignPicture(false));
    Redraw();
}

bool TSymbolPropertiesForm::LoadPicture(const QString& FileName) {
    TQtBitmap Picture(0, 0, pf32bit);
    // A file that loads but yields no pixels is refused like an unreadable one. This check stands
    // before ChoosePicture, so a failure leaves the working copy and the icon as they were.
    if (!Picture.LoadFromFile(FileName.toStdString()) || Picture.Width() <= 0 || Picture.Height() <= 0) {
        UIServices().ShowException("Cannot read the picture " + FileName.toStdString());
        return false;
    }
    FLogic.ChoosePicture(Picture);
    // scaled with two numbers does not keep the proportions: a 64 x 32 picture is squeezed to 16 x
    // 16. This concerns the icon alone; the logic was given the full picture.
    ImageButton->setIcon(QIcon(QPixmap::fromImage(Picture.Image().scaled(16, 16))));
    LoadControls();
    return true;
}

void TSymbolPropertiesForm::ImageClick() {
    TFileDialogParams Params;
    Params.Title = "Load symbol";
    Params.Filter = PictureFileFilter();
    Params.Options = ofFileMustExist;
    if (!UIServices().OpenDialog(Params)) return;
    // The result is not needed, as LoadPicture has already shown the error.
    LoadPicture(QString::fromStdString(Params.FileName));
}

// ---- font ----

TFontPropertiesForm::TFontPropertiesForm(QWidget* Parent) : TElementForm(FLogic, "Font properties", Parent) {
    // Without a priority line PriorityEdit stays null, which LoadControls checks for.
    AddVisibilityGroup(false);
    AddSample(false);
    TypefaceCombo = new TFontComboBox;
    TypefaceCombo->setMaxVisibleItems(12);
    AddRow("Typeface", "Typeface:", TypefaceCombo);
    TypefaceCombo->OnChange = [this] {
        FLogic.SetTypeface(TypefaceCombo->Typeface());
        Redraw();
    };
    auto* Styles = new QWidget;
    auto* StylesLayout = new QHBoxLayout(Styles);
    StylesLayout->setContentsMargins(0, 0, 0, 0);
    BoldBox = new QCheckBox("Bold", Styles);
    ItalicBox = new QCheckBox("Italic", Styles);
    UnderlineBox = new QCheckBox("Underline", Styles);
    for (QCheckBox* Box : {BoldBox, ItalicBox, UnderlineBox}) {
        StylesLayout->addWidget(Box);
        // The three boxes share one handler, because the logic takes bold, italic and underline in
        // a single call.
        connect(Box, &QCheckBox::toggled, this, [this] { StyleChanged(); });
    }
    StylesLayout->addStretch();
    AddRow("Style", "", Styles);
    AddColourRow("Colour", "Colour:");
    AddColourRow("Background colour", "Background colour:");
    AddNumberRow("Height", "Height:", true);
    auto* Background = new QWidget;
    auto* BackgroundLayout = new QHBoxLayout(Background);
    BackgroundLayout->setContentsMargins(0, 0, 0, 0);
    BackgroundButtons = new QButtonGroup(this);
    // The ids count up from 0 in the order of the captions and are cast to TTextBkStyle, here for
    // the previews and later for SetBkStyle, so the captions must follow that enum.
    int Id = 0;
    for (const char* Caption : {"None", "Solid", "Halo", "Shadow", "Box"}) {
        auto* Button = new QRadioButton(Caption, Background);
        BackgroundLayout->addWidget(Button);
        // "None" has id 0 and gets no preview, as there is no background to show.
        if (Id > 0) {
            auto* Preview = new QLabel(Background);
            Preview->setPixmap(BackgroundPreview(static_cast<TTextBkStyle>(Id)));
            BackgroundLayout->addWidget(Preview);
        }
        BackgroundButtons->addButton(Button, Id++);
    }
    BackgroundLayout->addStretch();
    AddRow("Background", "Background:", Background);
    connect(BackgroundButtons, &QButtonGroup::idClicked, this, [this](int Which) {
        FLogic.SetBkStyle(static_cast<TTextBkStyle>(Which));
        Redraw();
    });
    HAlignList = new QComboBox;
    // The positions in this list and in the vertical one below are the numbers given to SetHAlign
    // and SetVAlign, and SetFont casts the enums back to them. Reordering the captions would
    // change what a choice means.
    HAlignList->addItems({"Left", "Center", "Right"});
    AddRow("Horizontal alignment", "Horizontal alignment:", HAlignList);
    connect(HAlignList, &QComboBox::activated, this, [this](int Index) {
        FLogic.SetHAlign(Index);
        Redraw();
    });
    VAlignList = new QComboBox;
    VAlignList->addItems({"Top", "Center", "Baseline", "Bottom"});
    AddRow("Vertical alignment", "Vertical alignment:", VAlignList);
    connect(VAlignList, &QComboBox::activated, this, [this](int Index) {
        FLogic.SetVAlign(Index);
        Redraw();
    });
    AddNumberRow("Vertical spacing", "Vertical spacing:", false, "x Height");
    AddNumberRow("Horizontal spacing", "Horizontal spacing:", false, "x Height");
}

void TFontPropertiesForm::SetFont(TFont* Value) {
    FLogic.Load(Value);
    // Needed because StyleChanged reads all three boxes at once. For a bold italic font, ticking
    // Bold while Italic is still clear would send bold without italic to the logic that has just
    // been loaded.
    FLoadingControls = true;
    TypefaceCombo->SetTypeface(Value->Typeface());
    BoldBox->setChecked(Value->Bold());
    ItalicBox->setChecked(Value->Italic());
    UnderlineBox->setChecked(Value->Underline());
    // Neither the button group nor the alignment lists report a change made by the program:
    // idClicked and activated are sent for user actions.
    BackgroundButtons->button(static_cast<int>(Value->BkStyle()))->setChecked(true);
    HAlignList->setCurrentIndex(static_cast<int>(Value->HAlign()));
    VAlignList->setCurrentIndex(static_cast<int>(Value->VAlign()));
    LoadControls();
}

void TFontPropertiesForm::StyleChanged() {
    // While SetFont is still ticking boxes, their states are a mixture of the old font and the new
    // one and must not reach the logic.
    if (FLoadingControls) return;
    FLogic.SetStyle(BoldBox->isChecked(), ItalicBox->isChecked(), UnderlineBox->isChecked());
    Redraw();
}

}  // namespace tarvik
