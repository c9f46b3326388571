/*
 * Builds the property, preview and picker dialogs for shapes and hatches, and registers the
 * property and view dialogs with TShape and THatch. In a property dialog the object is loaded into
 * Logic and from there into the controls; OK copies the texts back into Logic, whose Apply writes
 * to the object. The pickers sort their objects by name and keep a raw pointer to the object in
 * each item, so the shapes, groups and hatches must outlive the items. The shape picker wants
 * SetShape before SetShapes, the hatch picker SetHatches before SetHatch.
 */
#include "dialogs/forms/ShapeHatchForms.h"

#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "symbology/HatchLibrary.h"
#include "symbology/LibraryText.h"
#include "symbology/ShapeLibrary.h"

#include <QApplication>
#include <QBitmap>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tarvik {

namespace shapehatchforms_detail {


// A design picture with its key colour made transparent.
QIcon DesignIcon(std::unique_ptr<TBitmap> Picture) {
    // Picture is dereferenced at once, so a null pointer must not be passed in.
    QPixmap Pixmap = QPixmap::fromImage(BitmapToImage(*Picture));
    // MaskInColor makes the matching pixels the transparent ones. The match is exact: a pixel that
    // is only close to the key colour, such as a blended edge, stays opaque.
    Pixmap.setMask(Pixmap.createMaskFromColor(QColor(GetRValue(DesignPictureKey), GetGValue(DesignPictureKey),
                                                     GetBValue(DesignPictureKey)),
                                              Qt::MaskInColor));
    return QIcon(Pixmap);
}

// The icon view shared by both pickers. Single selection keeps the answer to one object at most,
// and static movement stops the user from dragging icons about. The fixed 96 by 64 cell leaves
// room for a 32 pixel icon with its wrapped name, and Adjust lays the cells out again when the
// window is resized.
QListWidget* NewIconList(QWidget* Parent) {
    auto* List = new QListWidget(Parent);
    List->setViewMode(QListView::IconMode);
    List->setIconSize(QSize(32, 32));
    List->setResizeMode(QListView::Adjust);
    List->setMovement(QListView::Static);
    List->setGridSize(QSize(96, 64));
    List->setWordWrap(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    return List;
}

// The sort is stable, so items whose names compare equal keep the order in which they were
// collected, from one run to the next.
template <class T>
void SortByName(std::vector<T*>& Items) {
    std::stable_sort(Items.begin(), Items.end(),
                     [](T* A, T* B) { return CompareText(A->GetName(), B->GetName()) < 0; });
}

// Data role under which the pickers store an object's address as a quintptr: a group in the tree,
// a shape or hatch in the lists. Zero means no object.
const int ObjectRole = Qt::UserRole;

// T must be the type whose address was stored, because the cast from the number back to a pointer
// checks nothing. A null item gives null.
template <class T>
T* ItemObject(QListWidgetItem* Item) {
    return Item ? reinterpret_cast<T*>(Item->data(ObjectRole).value<quintptr>()) : nullptr;
}

// Selected: the id of the group to find, or null for none.
void AddGroupNodes(QTreeWidgetItem* Parent, TShapeGroups* Groups, const int32_t* Selected, QTreeWidgetItem*& Found) {
    // Each level is sorted on its own and then added below Parent, with the child groups added by
    // recursion before the next sibling.
    std::vector<TShapeGroup*> Sorted;
    for (int I = 0; I < Groups->Count(); ++I) Sorted.push_back(Groups->GetItem(I));
    SortByName(Sorted);
    for (TShapeGroup* Group : Sorted) {
        auto* Node = new QTreeWidgetItem(Parent, QStringList(QStr(Group->GetName())));
        Node->setData(0, ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(Group)));
        // The first match wins, also across calls that share Found. If both collections have a
        // group with id 7, the one added first is taken. Selected is a pointer so that "no group
        // wanted" differs from a group whose id is 0.
        if (Selected && Group->GetId() == *Selected && !Found) Found = Node;
        AddGroupNodes(Node, Group->ChildGroups(), Selected, Found);
    }
}

// The stretch comes first and so pushes the buttons to the right. Cancel may be null for a dialog
// with a single button.
void ButtonRow(QVBoxLayout* Root, QPushButton* OK, QPushButton* Cancel) {
    auto* Row = new QHBoxLayout;
    Row->addStretch();
    Row->addWidget(OK);
    if (Cancel) Row->addWidget(Cancel);
    Root->addLayout(Row);
}

// The frame of the shape and hatch dialogs: a "Name:" row on top of a grid of fields, then the
// data text with its caption and OK and Cancel.
struct TTextDialogParts {
    QVBoxLayout* Root;
    QGridLayout* Grid;
    QLineEdit* NameEdit;
};

// Starts the frame that EndTextDialog completes. The name field covers columns 1 to 3 of row 0, so
// callers place their own fields from row 1 on.
TTextDialogParts BeginTextDialog(QDialog* Form, const char* Title) {
    Form->setWindowTitle(Title);
    auto* Root = new QVBoxLayout(Form);
    auto* Grid = new QGridLayout;
    Root->addLayout(Grid);
    Grid->addWidget(new QLabel("Name:", Form), 0, 0);
    auto* NameEdit = new QLineEdit(Form);
    Grid->addWidget(NameEdit, 0, 1, 1, 3);
    return {Root, Grid, NameEdit};
}

// Adds the data text and creates the two buttons, but leaves placing them to the caller's
// ButtonRow call, so that more widgets can go in between. Cancel is wired here; OK is not, because
// each dialog has its own OKClick.
QPlainTextEdit* EndTextDialog(QDialog* Form, QVBoxLayout* Root, const char* DataCaption, QPushButton*& OK,
                              QPushButton*& Cancel) {
    Root->addWidget(new QLabel(DataCaption, Form));
    auto* Memo = new QPlainTextEdit(Form);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Root->addWidget(Memo);
    OK = new QPushButton("OK", Form);
    OK->setDefault(true);
    Cancel = new QPushButton("Cancel", Form);
    QObject::connect(Cancel, &QPushButton::clicked, Form, &QDialog::reject);
    Form->resize(420, 360);
    return Memo;
}

// OK of the shape and hatch dialogs: an error is shown and the dialog stays open for correction
// (nothing was written); otherwise it closes with OK.
template <class TApply>
void ApplyAndClose(QDialog* Form, TApply Apply) {
    // Only exceptions derived from std::exception are shown; others pass on to the caller. The
    // early return in the handler is what keeps accept from running after a failed Apply.
    try {
        Apply();
    } catch (const std::exception& E) {
        UIServices().ShowException(E.what());
        return;
    }
    Form->accept();
}

// The white area of the hatch view.
class THatchArea : public QWidget {
public:
    explicit THatchArea(THatchViewForm* Form) : QWidget(Form), FForm(Form) {
        setMinimumSize(200, 150);
        // Tells Qt not to erase the background because paintEvent covers the whole widget. The
        // white fill must therefore come before any early return, or old pixels would remain.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter Painter(this);
        Painter.fillRect(rect(), Qt::white);
        // Without a hatch, or with a unit size that gives no positive pixel step, the area is left
        // white and Draw is not called.
        if (!FForm->Hatch() || FForm->Logic.UnitPixels() <= 0) return;
        Painter.setClipRect(rect());
        TQtCanvas Canvas(&Painter);
        Canvas.Pen.Color = clBlack;
        // The rectangle follows the widget while the unit stays the same, so a larger window shows
        // more of the pattern, not a magnified one.
        FForm->Hatch()->Draw(Canvas, Rect(0, 0, width(), height()), FForm->Logic.UnitPixels());
    }

private:
    // Not owned. The form is this widget's parent and deletes it, so the pointer stays valid as
    // long as the area can be painted.
    THatchViewForm* FForm;
};

}  // namespace shapehatchforms_detail

using namespace shapehatchforms_detail;

// ---- shape dialog ---------------------------------------------------------------------------

TShapePropertiesForm::TShapePropertiesForm(QWidget* Parent) : QDialog(Parent) {
    const TTextDialogParts Parts = BeginTextDialog(this, "Shape properties");
    NameEdit = Parts.NameEdit;
    Parts.Grid->addWidget(new QLabel("Offset X:", this), 1, 0);
    OffsetXEdit = new QLineEdit(this);
    Parts.Grid->addWidget(OffsetXEdit, 1, 1);
    Parts.Grid->addWidget(new QLabel("Y:", this), 1, 2);
    OffsetYEdit = new QLineEdit(this);
    Parts.Grid->addWidget(OffsetYEdit, 1, 3);
    DataMemo = EndTextDialog(this, Parts.Root, "Shape data:", OKButton, CancelButton);
    // A box layout keeps the order of addition: adding the label here puts it between the data
    // text and the buttons.
    ExtentsLabel = new QLabel(this);
    Parts.Root->addWidget(ExtentsLabel);
    ButtonRow(Parts.Root, OKButton, CancelButton);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
}

// Fills the dialog from the shape by way of Logic. Null is only remembered: the controls keep
// their contents and OK does nothing.
void TShapePropertiesForm::SetShape(TShape* Value) {
    FShape = Value;
    if (!FShape) return;
    Logic.Load(*FShape);
    NameEdit->setText(QStr(Logic.Name));
    OffsetXEdit->setText(QStr(Logic.HotX));
    OffsetYEdit->setText(QStr(Logic.HotY));
    DataMemo->setPlainText(QStr(Logic.Data));
    ExtentsLabel->setText(QStr(Logic.Extents));
    NameEdit->setEnabled(!Logic.BuiltIn);
    // Read-only instead of disabled, so the outline text of a built-in shape can still be scrolled
    // and copied.
    DataMemo->setReadOnly(Logic.BuiltIn);
}

// Without a shape the click is ignored and the dialog stays open. Otherwise the four texts go into
// Logic before Apply, so after an error the controls and Logic still hold what the user typed.
void TShapePropertiesForm::OKClick() {
    if (!FShape) return;
    Logic.Name = NameEdit->text().toStdString();
    Logic.HotX = OffsetXEdit->text().toStdString();
    Logic.HotY = OffsetYEdit->text().toStdString();
    Logic.Data = DataMemo->toPlainText().toStdString();
    ApplyAndClose(this, [this] { Logic.Apply(*FShape); });
}

void TShapePropertiesForm::showEvent(QShowEvent* Event) {
    // The base class may position the dialog itself when it is shown, so it runs first and the
    // placement at the cursor has the last word.
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// ---- hatch dialog ---------------------------------------------------------------------------

THatchPropertiesForm::THatchPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    const TTextDialogParts Parts = BeginTextDialog(this, "Hatch properties");
    NameEdit = Parts.NameEdit;
    Parts.Grid->addWidget(new QLabel("Default unit size:", this), 1, 0);
    UnitSizeEdit = new QLineEdit(this);
    Parts.Grid->addWidget(UnitSizeEdit, 1, 1);
    Parts.Grid->addWidget(new QLabel("mm", this), 1, 2);
    DataMemo = EndTextDialog(this, Parts.Root, "Hatch data:", OKButton, CancelButton);
    ButtonRow(Parts.Root, OKButton, CancelButton);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
}

// Works as SetShape does for shapes; for a built-in hatch the unit size is locked as well as the
// name and the line data.
void THatchPropertiesForm::SetHatch(THatch* Value) {
    FHatch = Value;
    if (!FHatch) return;
    Logic.Load(*FHatch);
    NameEdit->setText(QStr(Logic.Name));
    UnitSizeEdit->setText(QStr(Logic.UnitSize));
    DataMemo->setPlainText(QStr(Logic.Data));
    NameEdit->setEnabled(!Logic.BuiltIn);
    UnitSizeEdit->setEnabled(!Logic.BuiltIn);
    DataMemo->setReadOnly(Logic.BuiltIn);
}

void THatchPropertiesForm::OKClick() {
    if (!FHatch) return;
    Logic.Name = NameEdit->text().toStdString();
    Logic.UnitSize = UnitSizeEdit->text().toStdString();
    Logic.Data = DataMemo->toPlainText().toStdString();
    // Apply gets the hatch only after all three texts are in Logic, because it takes its values
    // from there and not from the controls.
    ApplyAndClose(this, [this] { Logic.Apply(*FHatch); });
}

void THatchPropertiesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// ---- hatch view -----------------------------------------------------------------------------

THatchViewForm::THatchViewForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Hatch view");
    auto* Root = new QVBoxLayout(this);
    auto* Top = new QHBoxLayout;
    Root->addLayout(Top);
    Top->addWidget(new QLabel("Unit size:", this));
    UnitSizeEdit = new QLineEdit(this);
    UnitSizeEdit->setFixedWidth(80);
    Top->addWidget(UnitSizeEdit);
    Top->addWidget(new QLabel("mm", this));
    Top->addStretch();
    DrawArea = new THatchArea(this);
    // Stretch 1 gives the drawing area the height left over by the two rows around it.
    Root->addWidget(DrawArea, 1);
    CloseButton = new QPushButton("Close", this);
    ButtonRow(Root, CloseButton, nullptr);
    // Closing counts as rejecting, since the preview has nothing to accept.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited is sent for typing only, not for setText, so the text that SetUnitSize writes
    // does not come back here. A text that Logic does not take leaves the picture as it is.
    connect(UnitSizeEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
        if (Logic.SetUnitSizeText(Text.toStdString())) DrawArea->update();
    });
    resize(400, 320);
}

void THatchViewForm::SetHatch(THatch* Value) {
    FHatch = Value;
    if (FHatch) SetUnitSize(FHatch->DefUnitSize());
    // Repaints also when Value is null or SetUnitSize returned early, so that the previous hatch
    // does not stay on the screen.
    DrawArea->update();
}

// A value that Logic refuses changes neither the text nor the picture. An accepted one is shown as
// Logic formats it.
void THatchViewForm::SetUnitSize(double Value) {
    if (!Logic.SetUnitSize(Value)) return;
    UnitSizeEdit->setText(QStr(Logic.UnitSizeText()));
    DrawArea->update();
}

void THatchViewForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (QScreen* Screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out task bars and the like. With an area of 1920 by 1040 at
        // 0,0 the centre is 959,519, so a dialog of 400 by 320 goes to 759,359.
        const QRect Area = Screen->availableGeometry();
        move(Area.center() - QPoint(width() / 2, height() / 2));
    }
}

// ---- shape picker ---------------------------------------------------------------------------

TSelectShapeForm::TSelectShapeForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Select shape");
    setWindowFlag(Qt::Tool);
    auto* Root = new QVBoxLayout(this);
    auto* Splitter = new QSplitter(this);
    GroupTree = new QTreeWidget(Splitter);
    GroupTree->setHeaderHidden(true);
    ShapeList = NewIconList(Splitter);
    // Index 1 is the shape list: it takes the extra width while the tree keeps its own.
    Splitter->setStretchFactor(1, 1);
    Root->addWidget(Splitter, 1);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    ButtonRow(Root, OKButton, CancelButton);
    // OK closes even with nothing selected; Shape then returns null, which the caller must expect.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing a group is what fills the shape list. FillList also accepts a null node, for a tree
    // without a current item.
    connect(GroupTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* Current, QTreeWidgetItem*) { FillList(Current); });
    connect(ShapeList, &QListWidget::itemActivated, this, [this](QListWidgetItem*) { accept(); });
    connect(ShapeList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept(); });
    resize(560, 400);
}

// Rebuilds the tree from the built-in groups and those of Value. It reads FShape to find the group
// to open, so SetShape has to come first for that.
void TSelectShapeForm::SetShapes(TShapes* Value) {
    FShapes = Value;
    TShapes& Builtin = DefShapes();
    // An empty built-in collection means it has not been loaded yet.
    if (Builtin.Count() == 0) LoadDefaultShapes(Builtin);
    GroupTree->clear();
    ShapeList->clear();
    auto* Root = new QTreeWidgetItem(GroupTree, QStringList("All shapes"));
    // The zero address marks the root as having no group, which FillList takes as no filter.
    Root->setData(0, ObjectRole, QVariant::fromValue(quintptr(0)));
    QTreeWidgetItem* Found = nullptr;
    const int32_t GroupId = FShape ? FShape->GroupId() : 0;
    const int32_t* Selected = FShape ? &GroupId : nullptr;
    AddGroupNodes(Root, Builtin.Groups(), Selected, Found);
    // Value may be the built-in collection itself; its groups are then not added a second time.
    if (FShapes && FShapes != &Builtin) AddGroupNodes(Root, FShapes->Groups(), Selected, Found);
    Root->setExpanded(true);
    // Making the node current triggers FillList, which also selects FShape in the list. Without a
    // match the list stays empty until some node becomes current.
    if (Found) {
        GroupTree->setCurrentItem(Found);
        GroupTree->scrollToItem(Found);
    }
}

void TSelectShapeForm::FillList(QTreeWidgetItem* Node) {
    ShapeList->clear();
    if (!Node) return;
    auto* Group = reinterpret_cast<TShapeGroup*>(Node->data(0, ObjectRole).value<quintptr>());
    std::vector<TShape*> Shapes;
    for (TShapes* Collection : {&DefShapes(), FShapes}) {
        if (!Collection || (Collection == FShapes && FShapes == &DefShapes())) continue;
        for (int I = 0; I < Collection->Count(); ++I) {
            TShape* Shape = Collection->GetItem(I);
            // No group means the "All shapes" root, which lets each shape through.
            if (!Group || Group->Contains(Shape->GroupId())) Shapes.push_back(Shape);
        }
    }
    SortByName(Shapes);
    for (TShape* Shape : Shapes) {
        auto* Item = new QListWidgetItem(DesignIcon(Shape->MakeDesignPicture(true)), QStr(Shape->GetName()), ShapeList);
        Item->setData(ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(Shape)));
        // Keeps the current shape selected while the user moves between groups, as long as the
        // chosen group contains it.
        if (Shape == FShape) ShapeList->setCurrentItem(Item);
    }
}

TShape* TSelectShapeForm::Shape() const {
    QListWidgetItem* Item = ShapeList->currentItem();
    // In Qt an item can be current without being selected, for example after a focus change, so
    // being current is not enough to count as a choice.
    return Item && Item->isSelected() ? ItemObject<TShape>(Item) : nullptr;
}

// The shape is remembered even when the list is still empty, so that a later SetShapes or FillList
// can select it. A shape that is not in the list leaves the selection unchanged.
void TSelectShapeForm::SetShape(TShape* Value) {
    FShape = Value;
    for (int I = 0; I < ShapeList->count(); ++I)
        if (ItemObject<TShape>(ShapeList->item(I)) == Value) {
            ShapeList->setCurrentItem(ShapeList->item(I));
            ShapeList->scrollToItem(ShapeList->item(I));
        }
}

void TSelectShapeForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

// ---- hatch picker ---------------------------------------------------------------------------

TSelectHatchForm::TSelectHatchForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Select hatch");
    setWindowFlag(Qt::Tool);
    auto* Root = new QVBoxLayout(this);
    HatchList = NewIconList(this);
    Root->addWidget(HatchList, 1);
    SelectButton = new QPushButton("Select", this);
    SelectButton->setDefault(true);
    ButtonRow(Root, SelectButton, nullptr);
    // Shared by the button, Enter and double click. Nothing happens while no hatch is selected, so
    // an accepted dialog had a choice, unlike OK in the shape picker.
    auto Choose = [this] {
        if (Hatch()) accept();
    };
    connect(SelectButton, &QPushButton::clicked, this, Choose);
    connect(HatchList, &QListWidget::itemActivated, this, Choose);
    connect(HatchList, &QListWidget::itemDoubleClicked, this, Choose);
    resize(480, 380);
}

// Hatches are shown in one flat list without groups. Clearing the list drops the selection, so a
// caller that wants one calls SetHatch afterwards.
void TSelectHatchForm::SetHatches(THatches* Value) {
    FHatches = Value;
    THatches& Builtin = DefHatches();
    if (Builtin.Count() == 0) LoadDefaultHatches(Builtin);
    std::vector<THatch*> Hatches;
    for (THatches* Collection : {&Builtin, FHatches}) {
        if (!Collection || (Collection == FHatches && FHatches == &Builtin)) continue;
        for (int I = 0; I < Collection->Count(); ++I) Hatches.push_back(Collection->GetItem(I));
    }
    SortByName(Hatches);
    HatchList->clear();
    for (THatch* Hatch : Hatches) {
        auto* Item = new QListWidgetItem(DesignIcon(Hatch->MakeDesignPicture(true)), QStr(Hatch->GetName()), HatchList);
        Item->setData(ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(Hatch)));
    }
}

THatch* TSelectHatchForm::Hatch() const {
    QListWidgetItem* Item = HatchList->currentItem();
    return Item && Item->isSelected() ? ItemObject<THatch>(Item) : nullptr;
}

// Searches the present items only and remembers nothing, so a call before SetHatches has no
// effect.
void TSelectHatchForm::SetHatch(THatch* Value) {
    for (int I = 0; I < HatchList->count(); ++I)
        if (ItemObject<THatch>(HatchList->item(I)) == Value) {
            HatchList->setCurrentItem(HatchList->item(I));
            HatchList->scrollToItem(HatchList->item(I));
        }
}

void TSelectHatchForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    // The scroll in SetHatch may have run before the list had its final size, so it is repeated
    // once the dialog is shown.
    if (QListWidgetItem* Item = HatchList->currentItem()) HatchList->scrollToItem(Item);
}

void InstallShapeAndHatchDialogs() {
    NoteInstalled(__func__);
    // Runs the dialog modally above the active window and returns true only when OK has written
    // the shape.
    TShape::SetPropertiesDialog([](TShape& Shape) {
        TShapePropertiesForm Form(QApplication::activeWindow());
        Form.SetShape(&Shape);
        return Form.exec() == QDialog::Accepted;
    });
    // The first function edits the hatch, the second shows the preview; their order in the call
    // decides which is which.
    THatch::SetDialogs(
        [](THatch& Hatch) {
            THatchPropertiesForm Form(QApplication::activeWindow());
            Form.SetHatch(&Hatch);
            return Form.exec() == QDialog::Accepted;
        },
        [](THatch& Hatch) {
            THatchViewForm Form(QApplication::activeWindow());
            Form.SetHatch(&Hatch);
            return Form.exec() == QDialog::Accepted;
        });
}

}  // namespace tarvik
