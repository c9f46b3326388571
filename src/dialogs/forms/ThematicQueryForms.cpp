/*
 * Runs the tabbed dialog that edits a thematic map query and the small dialog for its regeneration
 * schedule, and installs both as the handlers that open for a query. Widgets hold only what is on
 * screen: ReadControls copies them into the model, the model does the work, and ShowControls,
 * FillRangeGrid and FillLayersGrid put its state back on screen. FFilling is set while code rather
 * than the user changes widgets, so that the handlers checking it do not feed half-filled controls
 * back. A page loads its data when PageChanged sees it become current. SetQuery has to run before
 * exec, because the page handlers work on the model's query.
 */
#include "dialogs/forms/ThematicQueryForms.h"

#include "dialogs/Pickers.h"
#include "dialogs/forms/FilterForms.h"
#include "dialogs/forms/QueryTypeForms.h"
#include "dialogs/forms/SQLFormHooks.h"
#include "dialogs/forms/StyleForms.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/GeoQueries.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/SQLSource.h"
#include "symbology/Style.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik {

using TQueryPage = TThematicQueryModel::TPage;
using enum TQueryType;

namespace {

// Signals stay blocked for the whole refill, so handlers connected to the combo see neither the
// cleared state nor the items arriving. The index is set last because Qt selects the first item by
// itself when an empty combo receives one; an Index of -1 then leaves nothing selected.
void FillQueryCombo(QComboBox* Combo, const std::vector<std::string>& Items, int Index) {
    Combo->blockSignals(true);
    Combo->clear();
    for (const std::string& s : Items) Combo->addItem(QStr(s));
    Combo->setCurrentIndex(Index);
    Combo->blockSignals(false);
}

std::string QueryEditText(const QLineEdit* Edit) { return Edit->text().toStdString(); }

// One column of a grid drawn by the dialog on a white bitmap of the cell's size; the other
// columns are drawn as usual.
class TQuerySampleCells : public QStyledItemDelegate {
public:
    using TDraw = std::function<void(TCanvas&, const TRect&, int Row)>;
    // Column is the only column handed to Draw. The callback lives as long as the delegate, so
    // whatever it captures has to outlive the grid that owns the delegate.
    TQuerySampleCells(QObject* Parent, int Column, TDraw Draw)
        : QStyledItemDelegate(Parent), FColumn(Column), FDraw(std::move(Draw)) {}
    // Runs for each cell Qt repaints. The sample is painted into an off-screen bitmap and then
    // copied to the cell, so Draw works in coordinates that start at 0,0 whatever the cell's place
    // in the grid. Selection and focus marks are not drawn in this column, since the base class is
    // not called for it.
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        if (Index.column() != FColumn) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        const QRect R = Option.rect;
        // A column dragged to nothing or a collapsed row gives an empty rectangle, for which there
        // is no bitmap to make.
        if (R.width() <= 0 || R.height() <= 0) return;
        TQtBitmap bitmap(R.width(), R.height());
        TCanvas& canvas = *bitmap.Canvas();
        canvas.Brush = TCanvasBrush{};
        canvas.FillRect(Rect(0, 0, R.width(), R.height()));
        FDraw(canvas, Rect(0, 0, R.width(), R.height()), Index.row());
        // The canvas is released before the image is read, the same order FillLayersGrid follows
        // for its preview.
        bitmap.ReleaseCanvas();
        Painter->drawImage(R.topLeft(), bitmap.Image());
    }

private:
    int FColumn;
    TDraw FDraw;
};

}  // namespace

// ---- thematic query ----

TThematicQueryPropertiesForm::TThematicQueryPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    // The order of building matters here. The page widgets exist before anything is docked into
    // them, the tabs are added once all pages are filled, and the page-change handler is connected
    // last, so nothing built here reaches PageChanged.
    setWindowTitle("Thematic query");
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget;
    layout->addWidget(PageControl1);
    // The pages have no parent yet; the tab widget takes them over when they are added as tabs at
    // the end.
    for (int p = 0; p < TThematicQueryModel::tpPageCount; ++p) Pages[size_t(p)] = new QWidget;

    // "Query"
    {
        auto* page = new QVBoxLayout(Pages[TThematicQueryModel::tpQuery]);
        auto* nameRow = new QFormLayout;
        NameEdit = new QLineEdit;
        nameRow->addRow("Name:", NameEdit);
        page->addLayout(nameRow);
        auto* types = new QGroupBox("Query type:");
        auto* typesLayout = new QVBoxLayout(types);
        SelectRadio = new QRadioButton("Select (single layer containing a filtered subset)");
        GroupRadio = new QRadioButton("Group (classify by value)");
        RangeRadio = new QRadioButton("Range (classify by range of quantity)");
        PieRadio = new QRadioButton("Pie charts");
        BarRadio = new QRadioButton("Bar charts");
        for (QRadioButton* r : {SelectRadio, GroupRadio, RangeRadio, PieRadio, BarRadio}) typesLayout->addWidget(r);
        SelectUnmatchedCheck = new QCheckBox("Select features that do not link to resultset");
        typesLayout->addWidget(SelectUnmatchedCheck);
        page->addWidget(types);
        auto* source = new QGroupBox("Data source:");
        auto* sourceLayout = new QGridLayout(source);
        TableSourceRadio = new QRadioButton("Attributes / detail table:");
        TableCombo = new QComboBox;
        SQLSourceRadio = new QRadioButton("SQL query");
        sourceLayout->addWidget(TableSourceRadio, 0, 0);
        sourceLayout->addWidget(TableCombo, 0, 1);
        sourceLayout->addWidget(SQLSourceRadio, 1, 0);
        page->addWidget(source);
        auto* notes = new QGroupBox("Description / notes:");
        auto* notesLayout = new QVBoxLayout(notes);
        NotesMemo = new QPlainTextEdit;
        notesLayout->addWidget(NotesMemo);
        page->addWidget(notes);
        // The two explicit groups keep the choice of query type and the choice of data source
        // independent: picking a source never unchecks a type.
        auto* typeGroup = new QButtonGroup(this);
        for (QRadioButton* r : {SelectRadio, GroupRadio, RangeRadio, PieRadio, BarRadio}) typeGroup->addButton(r);
        auto* sourceGroup = new QButtonGroup(this);
        sourceGroup->addButton(TableSourceRadio);
        sourceGroup->addButton(SQLSourceRadio);
        for (QRadioButton* r : {SelectRadio, GroupRadio, RangeRadio, PieRadio, BarRadio, TableSourceRadio, SQLSourceRadio})
            connect(r, &QRadioButton::toggled, this, [this](bool On) {
                // Switching a radio fires toggled twice, once for the button going off and once
                // for the one going on. Only the second is used, when the group is settled and
                // ReadControls finds exactly the new choice.
                if (!On || FFilling) return;
                ReadControls();
                UpdatePages();
            });
        connect(TableCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
            if (FFilling) return;
            ReadControls();
            // The model decides what a new table means for the data source, so it is told after
            // the other controls were read; otherwise ReadControls would overwrite its decision
            // with the old radio state.
            Model.TableChanged(Index);
            // The radio follows the model under FFilling. Without the flag its toggled handler
            // would read the controls and update the pages a second time from inside this one.
            FFilling = true;
            TableSourceRadio->setChecked(!Model.SQLSource);
            FFilling = false;
            UpdatePages();
        });
        // Takes away the red background PageChanged gives the field when the name is refused.
        // textEdited fires for typing only, so setText from ShowControls leaves the mark alone.
        connect(NameEdit, &QLineEdit::textEdited, this, [this] { NameEdit->setStyleSheet(QString()); });
    }
    // "Filter"
    {
        auto* page = new QVBoxLayout(Pages[TThematicQueryModel::tpFilter]);
        FilterEdit = new QPlainTextEdit;
        BuildFilterBtn = new QPushButton("Build");
        page->addWidget(FilterEdit);
        page->addWidget(BuildFilterBtn, 0, Qt::AlignLeft);
        connect(BuildFilterBtn, &QPushButton::clicked, this, [this] { BuildFilterBtnClick(); });
    }
    // Docked forms of the database manager.
    const TSQLFormFactories& factories = SQLFormFactories();
    // Each factory may be unset, which leaves the matching form null. Later code therefore tests
    // SQLForm, PreviewForm, Preview2Form and ResultsForm before using them.
    if (factories.NewSQLBuilder) SQLForm = factories.NewSQLBuilder(Pages[TThematicQueryModel::tpSQL]);
    if (factories.NewSQLPreview) {
        PreviewForm = factories.NewSQLPreview(Pages[TThematicQueryModel::tpSQLPreview]);
        ResultsForm = factories.NewSQLPreview(Pages[TThematicQueryModel::tpSummary]);
    }
    if (factories.NewTablePreview) Preview2Form = factories.NewTablePreview(Pages[TThematicQueryModel::tpTablePreview]);
    const char* missing = "The database manager is not available.";
    // Every docking page gets some content: the form's widget, or the message when there is no
    // form.
    Dock(Pages[TThematicQueryModel::tpSQL], SQLForm ? SQLForm->Widget() : nullptr, missing);
    Dock(Pages[TThematicQueryModel::tpSQLPreview], PreviewForm ? PreviewForm->Widget() : nullptr, missing);
    Dock(Pages[TThematicQueryModel::tpTablePreview], Preview2Form ? Preview2Form->Widget() : nullptr, missing);
    Dock(Pages[TThematicQueryModel::tpSummary], ResultsForm ? ResultsForm->Widget() : nullptr, missing);
    // Lets the model fetch the SQL builder's values whenever it needs them, without knowing the
    // widget. It stays unset when there is no builder, and the SQL source is then disabled just
    // below.
    if (SQLForm) Model.GetSQLValues = [this] { return SQLForm->GetValues(); };
    SQLSourceRadio->setEnabled(SQLForm != nullptr);

    // "Group by"
    {
        auto* page = new QFormLayout(Pages[TThematicQueryModel::tpGroupBy]);
        Field1Combo = new QComboBox;
        Field2Combo = new QComboBox;
        Field1Combo->setMaxVisibleItems(16);
        Field2Combo->setMaxVisibleItems(16);
        SecondLevelStylesCheck = new QCheckBox("Create styles for second level");
        SecondLevelStylesCheck->setEnabled(false);
        page->addRow("Group field 1:", Field1Combo);
        page->addRow("Group field 2:", Field2Combo);
        page->addRow(SecondLevelStylesCheck);
        // Second-level styles need a second field, so index -1 disables the box. FillQueryCombo
        // blocks this signal, which is why ShowControls sets the enabled state itself from the
        // model.
        connect(Field2Combo, &QComboBox::currentIndexChanged, this,
                [this](int Index) { SecondLevelStylesCheck->setEnabled(Index >= 0); });
    }
    // "Quantity"
    {
        auto* page = new QFormLayout(Pages[TThematicQueryModel::tpQuantity]);
        RangeFieldCombo = new QComboBox;
        RangeFieldCombo->setMaxVisibleItems(16);
        RoundByCombo = new QComboBox;
        // The list only offers common steps; the user may type another value, and the model
        // receives the raw text through RoundByText.
        RoundByCombo->setEditable(true);
        for (const char* s : {"0.001", "0.01", "0.1", "0", "1", "10", "100", "1000", "10000", "100000", "1000000"})
            RoundByCombo->addItem(s);
        RoundByCombo->setEditText("0");
        page->addRow("Quantity:", RangeFieldCombo);
        page->addRow("Round by:", RoundByCombo);
    }
    // "Ranges"
    {
        auto* page = new QVBoxLayout(Pages[TThematicQueryModel::tpRanges]);
        auto* top = new QHBoxLayout;
        RangeCountCombo = new QComboBox;
        RangeCountCombo->setEditable(true);
        for (const char* s : {"3", "5", "10", "15"}) RangeCountCombo->addItem(s);
        // Set before the text handler below is connected, so this starting value does not reach
        // the model.
        RangeCountCombo->setEditText("3");
        RangeStyleEdit = new QLineEdit;
        RangeStyleEdit->setReadOnly(true);
        auto* rangeStyleBtn = new QPushButton("...");
        MethodBtn = new QToolButton;
        MethodBtn->setText("Recalc");
        // Splits the button: the arrow opens the method menu, while a click on the face goes to
        // the OnClick handler below.
        MethodBtn->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(MethodBtn);
        struct TMethodItem {
            const char* Caption;
            TIntervalType Method;
        };
        for (const TMethodItem& m : {TMethodItem{"As defined", TIntervalType::itUser}, TMethodItem{"Equal counts", TIntervalType::itBalanced},
                                     TMethodItem{"Equal ranges", TIntervalType::itRegular}}) {
            QAction* a = menu->addAction(m.Caption);
            a->setCheckable(true);
            // Copied into a local so that the handler captures the value; the loop variable is
            // gone by the time the user picks an entry.
            const TIntervalType method = m.Method;
            OnCommand(a, this, [this, method] {
                // The descending box on this page reaches the model only through ReadControls, so
                // it has to run before the ranges are worked out again.
                ReadControls();
                ShowError(Model.ChooseMethod(method));
                FillRangeGrid();
            });
        }
        // The ticks are set each time the menu opens, because the method in the model can change
        // by other ways than this menu. The indexes 0, 1 and 2 rely on the order in which the
        // entries were added above.
        OnMenuShow(menu, this, [this, menu] {
            const TIntervalType m = Model.Ranges.Method;
            const auto actions = menu->actions();
            actions[0]->setChecked(m == TIntervalType::itUser);
            actions[1]->setChecked(m == TIntervalType::itBalanced);
            actions[2]->setChecked(m == TIntervalType::itRegular);
        });
        MethodBtn->setMenu(menu);
        OnClick(MethodBtn, this, [this] {
            // Looks for at least one range with a number at either end. If all ends are null there
            // is nothing to recalculate from, so the click opens the method menu instead and lets
            // the user choose how to make the ranges.
            bool anyBreak = false;
            for (const TRange& r : Model.Ranges.Ranges) anyBreak = anyBreak || r.Min.NumType != ntNull || r.Max.NumType != ntNull;
            if (!anyBreak) {
                MethodBtn->showMenu();
                return;
            }
            ReadControls();
            ShowError(Model.RecalcRanges(true));
            FillRangeGrid();
        });
        top->addWidget(new QLabel("Count:"));
        top->addWidget(RangeCountCombo);
        top->addWidget(new QLabel("Style:"));
        top->addWidget(RangeStyleEdit);
        top->addWidget(rangeStyleBtn);
        top->addWidget(MethodBtn);
        page->addLayout(top);
        page->addWidget(new QLabel("Ranges:"));
        RangeGrid = new QTableWidget(0, 6);
        RangeGrid->setHorizontalHeaderLabels({"Start value", "End value", "Range label", "#", "%", "Style"});
        const int widths[] = {85, 85, 140, 40, 40, 60};
        for (int c = 0; c < 6; ++c) RangeGrid->setColumnWidth(c, widths[c]);
        RangeGrid->verticalHeader()->hide();
        // Paints the Style column. For a cell of 60 by 30 the frame fills 1,1 to 59,29, the inside
        // 2,2 to 58,28 and the sample 3,3 to 57,27. The frame is black when the row's control
        // point fixes colour or size, and white, thus unseen, otherwise.
        RangeGrid->setItemDelegate(new TQuerySampleCells(RangeGrid, 5, [this](TCanvas& Canvas, const TRect& R, int Row) {
            TGeoQuery* q = Model.Query();
            TNewStyle* style = q ? q->DefaultStyle() : nullptr;
            TStyleElement* element = style ? style->GetRangeElement3(q->GetAllowedTypes()) : nullptr;
            // The style may hold fewer control points than the grid has rows, for instance before
            // a row was ever clicked; such a row stays blank.
            if (!element || element->RangeControlPoints()->Count() <= Row) return;
            auto* point = static_cast<TRangeControlPoint*>(element->RangeControlPoints()->GetItem(Row));
            const TRect box = Rect(1, 1, R.Right - 1, R.Bottom - 1);
            Canvas.Brush = TCanvasBrush{point->ColorControl() || point->SizeControl() ? clBlack : clWhite};
            Canvas.FillRect(box);
            Canvas.Brush = TCanvasBrush{};
            Canvas.FillRect(Rect(2, 2, R.Right - 2, R.Bottom - 2));
            // Child styles are matched to ranges by position: row 0 shows the first child. A range
            // without a child style keeps its frame but gets no sample.
            if (Row < style->ChildStyles()->Count())
                static_cast<TNewStyle*>(style->ChildStyles()->GetItem(Row))
                    ->DrawSample(Canvas, Rect(3, 3, R.Right - 3, R.Bottom - 3), q->GetAllowedTypes(), nullptr);
        }));
        // Only the Style column reacts to a click. It opens the control point that belongs to the
        // clicked range, which can pin that range's colour or size.
        connect(RangeGrid, &QTableWidget::cellClicked, this, [this](int Row, int Column) {
            TGeoQuery* q = Model.Query();
            TNewStyle* style = q ? q->DefaultStyle() : nullptr;
            TStyleElement* element = style ? style->GetRangeElement3(q->GetAllowedTypes()) : nullptr;
            if (Column != 5 || !element) return;
            // Raises the number of points to the number of ranges so that the clicked row has one.
            // With 5 ranges and 3 points, a click on row 4 would otherwise ask for an item that is
            // not there. The list is not shortened here.
            if (element->RangeControlPoints()->Count() < Model.Ranges.RangeCount())
                element->RangeControlPoints()->SetCount(Model.Ranges.RangeCount());
            TRangeControlForm form(this);
            form.SetControlPoint(static_cast<TRangeControlPoint*>(element->RangeControlPoints()->GetItem(Row)));
            if (form.exec() == QDialog::Accepted) {
                // The control form edits the point in place, so the list has to be marked as
                // modified by hand before the style works its range out again.
                element->RangeControlPoints()->SetModified(true);
                style->UpdateRange(q->GetAllowedTypes());
            }
            RangeGrid->viewport()->update();
        });
        // A click on the Style heading edits the default style as a whole, where a click on a cell
        // edits one range. The name is read again afterwards because the dialog may have changed
        // it.
        connect(RangeGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Column) {
            TGeoQuery* q = Model.Query();
            TNewStyle* style = q ? q->DefaultStyle() : nullptr;
            if (Column != 5 || !style) return;
            style->PropertiesDlg();
            RangeStyleEdit->setText(QStr(style->GetName()));
            RangeGrid->viewport()->update();
        });
        page->addWidget(RangeGrid);
        ShowRangeDescendingCheck = new QCheckBox("Show descending (inverted)");
        page->addWidget(ShowRangeDescendingCheck);
        // Reacts to typing as well as to picking from the list. Text that is no whole number
        // counts as 0: " 7 " gives 7, "abc" gives 0. FillRangeGrid then writes the model's own
        // count text back under FFilling, so this handler does not answer itself.
        connect(RangeCountCombo, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
            if (FFilling) return;
            bool ok = false;
            const int n = Text.trimmed().toInt(&ok);
            Model.SetRangeCount(ok ? n : 0);
            FillRangeGrid();
        });
        // cellChanged also fires for each item FillRangeGrid puts in; RangeCellEdited drops those
        // calls by testing FFilling.
        connect(RangeGrid, &QTableWidget::cellChanged, this, [this](int Row, int Column) { RangeCellEdited(Row, Column); });
        connect(rangeStyleBtn, &QPushButton::clicked, this, [this] { StyleBtnClick(); });
    }
    // "Quantities"
    {
        auto* page = new QGridLayout(Pages[TThematicQueryModel::tpQuantities]);
        MultiRowRadio = new QRadioButton("Multiple rows");
        SingleRowRadio = new QRadioButton("Single row");
        SliceNameLabel = new QLabel("Slice name:");
        SliceValueLabel = new QLabel("Slice value:");
        SlicesLabel = new QLabel("Slices:");
        SliceNameFieldCombo = new QComboBox;
        SliceValueFieldCombo = new QComboBox;
        SliceFieldList = new QListWidget;
        page->addWidget(MultiRowRadio, 0, 0, 1, 2);
        page->addWidget(SliceNameLabel, 1, 0);
        page->addWidget(SliceNameFieldCombo, 1, 1);
        page->addWidget(SliceValueLabel, 2, 0);
        page->addWidget(SliceValueFieldCombo, 2, 1);
        page->addWidget(SingleRowRadio, 3, 0, 1, 2);
        page->addWidget(SlicesLabel, 4, 0);
        page->addWidget(SliceFieldList, 4, 1);
        // Choosing a slice name or value field only makes sense with multiple rows, so it selects
        // that mode. The activated signal comes from the user alone, so filling the combos leaves
        // the radios as they were.
        for (QComboBox* c : {SliceNameFieldCombo, SliceValueFieldCombo})
            connect(c, &QComboBox::activated, this, [this] { MultiRowRadio->setChecked(true); });
        // Ticking a slice field selects the single-row mode. There is no FFilling test here, so
        // this also runs while ShowControls fills the list; that is why ShowControls sets both row
        // radios only after the list.
        connect(SliceFieldList, &QListWidget::itemChanged, this, [this] {
            bool any = false;
            for (int i = 0; i < SliceFieldList->count(); ++i) any = any || SliceFieldList->item(i)->checkState() == Qt::Checked;
            SingleRowRadio->setChecked(any);
        });
    }
    // "Pie sizes" and "Size"
    {
        auto* page = new QGridLayout(Pages[TThematicQueryModel::tpPieSizes]);
        FixedSizeRadio = new QRadioButton("Fixed radius:");
        ValueSizeRadio = new QRadioButton("Value-based radius:");
        FixedSizeEdit = new QLineEdit;
        MinSizeEdit = new QLineEdit;
        MaxSizeEdit = new QLineEdit;
        PieSizeFieldCombo = new QComboBox;
        PieSizeFieldCombo->hide();
        // One set of unit labels serves two pages: 0 to 2 belong to the pie sizes, 3 and 4 to the
        // width and height. ShowControls can thus write the unit text in a single loop.
        for (size_t i = 0; i < UnitLabels.size(); ++i) UnitLabels[i] = new QLabel;
        page->addWidget(FixedSizeRadio, 0, 0);
        page->addWidget(FixedSizeEdit, 0, 1);
        page->addWidget(UnitLabels[0], 0, 2);
        page->addWidget(ValueSizeRadio, 1, 0);
        page->addWidget(new QLabel("Minimum:"), 2, 0);
        page->addWidget(MinSizeEdit, 2, 1);
        page->addWidget(UnitLabels[1], 2, 2);
        page->addWidget(new QLabel("Maximum:"), 3, 0);
        page->addWidget(MaxSizeEdit, 3, 1);
        page->addWidget(UnitLabels[2], 3, 2);
        page->setRowStretch(4, 1);
        // Typing a size picks the matching radio. textEdited ignores setText, so loading stored
        // sizes does not change the mode.
        connect(FixedSizeEdit, &QLineEdit::textEdited, this, [this] { FixedSizeRadio->setChecked(true); });
        for (QLineEdit* e : {MinSizeEdit, MaxSizeEdit})
            connect(e, &QLineEdit::textEdited, this, [this] { ValueSizeRadio->setChecked(true); });
        auto* size = new QGridLayout(Pages[TThematicQueryModel::tpSize]);
        WidthEdit = new QLineEdit;
        HeightEdit = new QLineEdit;
        size->addWidget(new QLabel("Width:"), 0, 0);
        size->addWidget(WidthEdit, 0, 1);
        size->addWidget(UnitLabels[3], 0, 2);
        size->addWidget(new QLabel("Height:"), 1, 0);
        size->addWidget(HeightEdit, 1, 1);
        size->addWidget(UnitLabels[4], 1, 2);
        size->setRowStretch(2, 1);
    }
    // "Style"
    {
        auto* page = new QVBoxLayout(Pages[TThematicQueryModel::tpStyle]);
        auto* row = new QHBoxLayout;
        Style2Edit = new QLineEdit;
        Style2Edit->setReadOnly(true);
        auto* style2Btn = new QPushButton("...");
        row->addWidget(new QLabel("Style:"));
        row->addWidget(Style2Edit);
        row->addWidget(style2Btn);
        page->addLayout(row);
        StylePaintBox = new QLabel;
        // The same 105 by 105 as the bitmap FillLayersGrid draws for this box; change both
        // together.
        StylePaintBox->setFixedSize(105, 105);
        StylePaintBox->setFrameShape(QFrame::Box);
        page->addWidget(StylePaintBox);
        LayersGrid = new QTableWidget(0, 2);
        LayersGrid->horizontalHeader()->hide();
        LayersGrid->verticalHeader()->hide();
        LayersGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        LayersGrid->verticalHeader()->setDefaultSectionSize(24);
        LayersGrid->setSelectionMode(QAbstractItemView::NoSelection);
        // Paints the samples for the query and its children. Row 0 is the query itself and row r
        // is child r - 1. Children are drawn with the allowed types of the parent query.
        LayersGrid->setItemDelegate(new TQuerySampleCells(LayersGrid, 1, [this](TCanvas& Canvas, const TRect& R, int Row) {
            TGeoQuery* q = Model.Query();
            if (!q) return;
            TGeoQuery* row = Row == 0 ? q : Row - 1 < q->ChildQueries()->Count() ? q->ChildQueries()->GetItem(Row - 1) : nullptr;
            if (TNewStyle* style = row ? row->HeldDefaultStyle() : nullptr)
                style->DrawSample(Canvas, Rect(1, 1, R.Right - 1, R.Bottom - 1), q->GetAllowedTypes(), nullptr);
            // A two-pixel black line under the first row sets the query apart from its children:
            // in a cell 24 high it covers 22 to 24.
            if (Row == 0) {
                Canvas.Brush = TCanvasBrush{clBlack};
                Canvas.FillRect(Rect(0, R.Bottom - 2, R.Right, R.Bottom));
            }
        }));
        page->addWidget(LayersGrid);
        RandomBtn = new QPushButton("Random");
        auto* menu = new QMenu(RandomBtn);
        const char* schemes[] = {"Soft tones", "Dark tones", "High contrast"};
        for (int i = 0; i < 3; ++i)
            OnCommand(menu->addAction(schemes[i]), this, [this, i] {
                Model.RandomColours(i);
                FillLayersGrid();
            });
        RandomBtn->setMenu(menu);
        page->addWidget(RandomBtn, 0, Qt::AlignLeft);
        connect(style2Btn, &QPushButton::clicked, this, [this] { StyleBtnClick(); });
        // On the first row a click in either column edits the query's own style; on the rows below
        // only the sample column opens the child's style. The grid is drawn again afterwards in
        // case a name or look changed.
        connect(LayersGrid, &QTableWidget::cellClicked, this, [this](int Row, int Column) {
            TGeoQuery* q = Model.Query();
            TNewStyle* style = nullptr;
            if (Row == 0) {
                style = q->DefaultStyle();
                if (!style) return;
                // The changed flag is reset first, so that after the dialog it tells only about
                // edits made in it. The question about child styles is put only if something
                // changed and there are children to recreate.
                style->SetHasChanged(false);
                style->PropertiesDlg();
                if (style->HasChanged() && style->ChildStyles()->Count() > 0)
                    Model.AskRecreateChildStyles(style, [this] {
                        return QMessageBox::question(this, windowTitle(), "Recreate child styles?") == QMessageBox::Yes;
                    });
            } else if (Column == 1 && Row - 1 < q->ChildQueries()->Count()) {
                if ((style = q->ChildQueries()->GetItem(Row - 1)->DefaultStyle())) style->PropertiesDlg();
            }
            FillLayersGrid();
        });
    }

    // Tabs are added in the order of the page numbers, so a tab's index is its page. UpdatePages,
    // ShowPage and PageChanged all depend on that.
    for (int p = 0; p < TThematicQueryModel::tpPageCount; ++p)
        PageControl1->addTab(Pages[size_t(p)], TThematicQueryModel::PageCaption(TQueryPage(p)));
    auto* buttons = new QHBoxLayout;
    ScheduleBtn = new QPushButton("Schedule...");
    buttons->addWidget(ScheduleBtn);
    buttons->addStretch();
    RunBtn = new QPushButton("Run");
    RunBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel");
    buttons->addWidget(RunBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(RunBtn, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(ScheduleBtn, &QPushButton::clicked, this, [this] { ScheduleBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
    // Connected after the tabs were added, because Qt already reports a current page when the
    // first tab goes in, and no query is set at that time.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int Index) { PageChanged(Index); });
    resize(644, 496);
}

TThematicQueryPropertiesForm::~TThematicQueryPropertiesForm() = default;

// Fills a page edge to edge with one widget. Adding it to the layout makes the page its parent. It
// is shown explicitly because a widget that was hidden on purpose would stay hidden when its page
// appears.
QWidget* TThematicQueryPropertiesForm::Dock(QWidget* Page, QWidget* Docked, const char* Missing) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* w = Docked ? Docked : new QLabel(Missing);
    layout->addWidget(w);
    w->setVisible(true);
    return w;
}

// An empty message means success, so callers pass the model's result straight in without testing
// it.
void TThematicQueryPropertiesForm::ShowError(const std::string& Message) {
    if (!Message.empty()) UIServices().ShowException(Message);
}

// The model takes the query first, since all that follows shows the model. The SQL builder is
// given the query's SQL object before the controls are filled, and the range grid, which
// ShowControls does not touch, is filled separately for range queries.
void TThematicQueryPropertiesForm::SetQuery(TGeoQuery* Query) {
    Model.SetQuery(Query);
    if (SQLForm && Query) SQLForm->SetSQL(Query->SQL());
    ShowControls();
    if (Model.Query() && Model.Query()->QueryType() == qtRange) FillRangeGrid();
    // Set before the tab is switched, so that PageChanged treats the move to the first page as no
    // move and neither reads the controls nor checks the name.
    FCurrent = 0;
    PageControl1->setCurrentIndex(0);
    if (Trim(Model.Name).empty()) NameEdit->setFocus();
}

// Shows the whole model, so anything typed but not yet read is lost; callers that react to the
// user run ReadControls first. FFilling keeps the combo and radio handlers quiet, and the page
// update at the end runs with it cleared.
void TThematicQueryPropertiesForm::ShowControls() {
    FFilling = true;
    NameEdit->setText(QStr(Model.Name));
    NotesMemo->setPlainText(QStr(Model.Notes));
    FilterEdit->setPlainText(QStr(Model.Filter));
    TableCombo->clear();
    for (const TQueryTableEntry& e : Model.Tables) TableCombo->addItem(QStr(e.Text));
    TableCombo->setCurrentIndex(Model.TableIndex);
    (Model.SQLSource ? SQLSourceRadio : TableSourceRadio)->setChecked(true);
    // A type without a radio of its own gives null, and the radios are then left as they stand.
    QRadioButton* typeRadio = Model.Type == qtSelect ? SelectRadio
                              : Model.Type == qtGroup ? GroupRadio
                              : Model.Type == qtRange ? RangeRadio
                              : Model.Type == qtPie   ? PieRadio
                              : Model.Type == qtBar   ? BarRadio
                                                      : nullptr;
    if (typeRadio) typeRadio->setChecked(true);
    SelectUnmatchedCheck->setChecked(Model.SelectUnmatched);
    FillQueryCombo(Field1Combo, Model.Field1Items, Model.Field1Index);
    FillQueryCombo(Field2Combo, Model.Field2Items, Model.Field2Index);
    FillQueryCombo(RangeFieldCombo, Model.QuantityItems, Model.QuantityIndex);
    SecondLevelStylesCheck->setChecked(Model.SecondLevelStyles);
    SecondLevelStylesCheck->setEnabled(Model.SecondLevelEnabled);
    RoundByCombo->setEditText(QStr(Model.RoundByText));
    ShowRangeDescendingCheck->setChecked(Model.Descending);
    RangeCountCombo->setEditText(QStr(Model.RangeCountText));
    FillQueryCombo(SliceNameFieldCombo, Model.SliceNameItems, Model.SliceNameIndex);
    FillQueryCombo(SliceValueFieldCombo, Model.SliceValueItems, Model.SliceValueIndex);
    FillQueryCombo(PieSizeFieldCombo, Model.SizeFieldItems, Model.SizeFieldIndex);
    SliceFieldList->clear();
    for (size_t i = 0; i < Model.SliceFields.size(); ++i) {
        // Passing the list as parent both adds the item and hands it over to the list.
        auto* item = new QListWidgetItem(QStr(Model.SliceFields[i]), SliceFieldList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Model.SliceChecked[i] ? Qt::Checked : Qt::Unchecked);
    }
    // Must come after the slice list, whose itemChanged handler may have moved the single-row
    // radio during filling; the model's mode has the last word.
    MultiRowRadio->setChecked(Model.MultiRow);
    SingleRowRadio->setChecked(Model.SingleRow);
    FixedSizeRadio->setChecked(Model.FixedSize);
    ValueSizeRadio->setChecked(Model.ValueSize);
    FixedSizeEdit->setText(QStr(Model.FixedSizeText));
    MinSizeEdit->setText(QStr(Model.MinSizeText));
    MaxSizeEdit->setText(QStr(Model.MaxSizeText));
    WidthEdit->setText(QStr(Model.WidthText));
    HeightEdit->setText(QStr(Model.HeightText));
    for (QLabel* l : UnitLabels) l->setText(QStr(Model.UnitsText));
    Style2Edit->setText(QStr(Model.StyleName));
    RangeStyleEdit->setText(QStr(Model.StyleName));
    FFilling = false;
    UpdatePages();
}

// The opposite of ShowControls. The range count and the cells of the range grid are not read here,
// because their handlers pass each edit to the model at once. The style name is left out too, as
// its fields are read-only.
void TThematicQueryPropertiesForm::ReadControls() {
    Model.Name = QueryEditText(NameEdit);
    Model.Notes = NotesMemo->toPlainText().toStdString();
    Model.Filter = FilterEdit->toPlainText().toStdString();
    // With no radio checked the type becomes qtNone, which leaves it to the model to object.
    Model.Type = SelectRadio->isChecked() ? qtSelect
                 : GroupRadio->isChecked() ? qtGroup
                 : RangeRadio->isChecked() ? qtRange
                 : PieRadio->isChecked()   ? qtPie
                 : BarRadio->isChecked()   ? qtBar
                                           : qtNone;
    Model.SQLSource = SQLSourceRadio->isChecked();
    Model.TableIndex = TableCombo->currentIndex();
    Model.SelectUnmatched = SelectUnmatchedCheck->isChecked();
    Model.Field1Index = Field1Combo->currentIndex();
    Model.Field2Index = Field2Combo->currentIndex();
    Model.QuantityIndex = RangeFieldCombo->currentIndex();
    Model.SecondLevelStyles = SecondLevelStylesCheck->isChecked();
    Model.RoundByText = RoundByCombo->currentText().toStdString();
    Model.Descending = ShowRangeDescendingCheck->isChecked();
    Model.SliceNameIndex = SliceNameFieldCombo->currentIndex();
    Model.SliceValueIndex = SliceValueFieldCombo->currentIndex();
    Model.SizeFieldIndex = PieSizeFieldCombo->currentIndex();
    // Bounded by both sizes, so a list and a model that differ in length cannot lead to an index
    // out of range.
    for (int i = 0; i < SliceFieldList->count() && i < int(Model.SliceChecked.size()); ++i)
        Model.SliceChecked[size_t(i)] = SliceFieldList->item(i)->checkState() == Qt::Checked;
    Model.MultiRow = MultiRowRadio->isChecked();
    Model.SingleRow = SingleRowRadio->isChecked();
    Model.FixedSize = FixedSizeRadio->isChecked();
    Model.ValueSize = ValueSizeRadio->isChecked();
    Model.FixedSizeText = QueryEditText(FixedSizeEdit);
    Model.MinSizeText = QueryEditText(MinSizeEdit);
    Model.MaxSizeText = QueryEditText(MaxSizeEdit);
    Model.WidthText = QueryEditText(WidthEdit);
    Model.HeightText = QueryEditText(HeightEdit);
}

// Lets the model decide which pages fit the present type and source, then hides the other tabs.
// Hidden tabs keep their index, so page numbers stay valid. A select query has one style and shows
// the large preview; other types show the grid of layers.
void TThematicQueryPropertiesForm::UpdatePages() {
    Model.UpdatePages();
    for (int p = 0; p < TThematicQueryModel::tpPageCount; ++p) PageControl1->setTabVisible(p, Model.PageVisible[size_t(p)]);
    const bool select = Model.Type == qtSelect;
    StylePaintBox->setVisible(select);
    LayersGrid->setVisible(!select);
    RandomBtn->setVisible(!select);
    // One word from the model labels three fields. If it is "Slice", they read "Slice name:",
    // "Slices:" and "Slice value:".
    const QString word = QStr(Model.SliceWord());
    SliceNameLabel->setText(word + " name:");
    SlicesLabel->setText(word + "s:");
    SliceValueLabel->setText(word + " value:");
}

// Tells whether the page was really reached. PageChanged runs inside setCurrentIndex and may
// switch back to the first page, so the current index is compared afterwards.
bool TThematicQueryPropertiesForm::ShowPage(TQueryPage Page) {
    PageControl1->setCurrentIndex(int(Page));
    return PageControl1->currentIndex() == int(Page);
}

// Runs after Qt has already switched the tab. It stores the page being left, may send the user
// back, and then loads the page being entered. FCurrent still names the old page until the check
// has passed.
void TThematicQueryPropertiesForm::PageChanged(int Index) {
    if (FFilling || Index == FCurrent) return;
    ReadControls();
    if (FCurrent == TThematicQueryModel::tpQuery) {
        bool nameError = false;
        if (!Model.CanLeaveQueryPage(nameError)) {
            // Going back fires this signal again; FFilling makes that inner call return at once.
            // FCurrent has not moved yet, so it still holds the page to return to.
            FFilling = true;
            PageControl1->setCurrentIndex(FCurrent);
            FFilling = false;
            if (nameError) {
                NameEdit->setStyleSheet("background-color: red");
                NameEdit->setFocus();
            }
            return;
        }
    }
    FCurrent = Index;
    std::string error;
    switch (TQueryPage(Index)) {
        case TThematicQueryModel::tpGroupBy:
        case TThematicQueryModel::tpQuantity:
            // The field lists depend on the chosen table or SQL, so they are loaded on arrival.
            // ShowControls may then refill everything because ReadControls ran at the top of this
            // method.
            Model.LoadGroupFields();
            ShowControls();
            break;
        case TThematicQueryModel::tpRanges:
            error = Model.ShowRanges();
            FillRangeGrid();
            break;
        case TThematicQueryModel::tpSQLPreview:
            if (PreviewForm && Model.Query()->SQL()) {
                if (SQLForm) SQLForm->GetValues();
                PreviewForm->LoadResults(Model.Query()->SQL()->Connection(), Model.Query()->SQL()->SQL(), false);
            }
            break;
        case TThematicQueryModel::tpTablePreview:
            if (Preview2Form) Preview2Form->LoadResults(Model.SelectedTable(), Model.Filter);
            break;
        case TThematicQueryModel::tpSummary: {
            // The model returns the SQL and reports trouble through error. The results are loaded
            // only without an error and when the query's feature has a project database to run
            // them on.
            const std::string sql = Model.ShowSummary(error);
            TGeoFeature* f = Model.Query()->GetGeoFeature();
            if (error.empty() && ResultsForm && f && f->ProjectDatabase()) ResultsForm->LoadResults(f->ProjectDatabase(), sql, true);
            break;
        }
        case TThematicQueryModel::tpStyle:
            error = Model.BuildLayers();
            Style2Edit->setText(QStr(Model.StyleName));
            FillLayersGrid();
            break;
        case TThematicQueryModel::tpQuantities:
            Model.LoadChartFields();
            ShowControls();
            break;
        default: break;
    }
    // Shown last, once the page has been filled, so the message appears over the page it concerns.
    ShowError(error);
}

// Rebuilds all rows from the model under FFilling, which silences both the cell and the count
// handlers. The flag is cleared at the end, not restored, so this must not be called in the middle
// of another fill.
void TThematicQueryPropertiesForm::FillRangeGrid() {
    FFilling = true;
    const TQueryRanges& r = Model.Ranges;
    RangeGrid->setRowCount(r.RangeCount());
    const std::vector<std::string> counts = r.CountTexts(), percents = r.PercentTexts();
    for (int i = 0; i < r.RangeCount(); ++i) {
        const TRange& range = r.Ranges[size_t(i)];
        // The sixth text stays empty because the delegate paints the Style column itself.
        const std::string cells[] = {NumberToText(range.Min), NumberToText(range.Max), range.Text, counts[size_t(i)],
                                     percents[size_t(i)], std::string()};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(QStr(cells[c]));
            // Start, end and label, columns 0 to 2, can be edited; count, percentage and style are
            // results. RecyclePoint is not needed here: RangeCellEdited uses the same limit.
            if (c > 2) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            RangeGrid->setItem(i, c, item);
        }
    }
    RangeCountCombo->setEditText(QStr(Model.RangeCountText));
    RangeStyleEdit->setText(QStr(Model.StyleName));
    FFilling = false;
}

// Passes one typed start, end or label to the model as text. The grid is then filled again from
// the model, so the cell shows the value as the model took it, along with any other range that
// changed.
void TThematicQueryPropertiesForm::RangeCellEdited(int Row, int Column) {
    if (FFilling || Column > 2) return;
    Model.Ranges.EditCell(Row, Column, RangeGrid->item(Row, Column)->text().toStdString());
    FillRangeGrid();
}

// Shows the query's style in the large preview and lists the query with its children in the grid.
// A query has to be set. The preview is cleared when no default style is held.
void TThematicQueryPropertiesForm::FillLayersGrid() {
    TGeoQuery* q = Model.Query();
    if (TNewStyle* style = q->HeldDefaultStyle()) {
        TQtBitmap bitmap(105, 105);
        TCanvas& canvas = *bitmap.Canvas();
        canvas.Brush = TCanvasBrush{};
        canvas.FillRect(Rect(0, 0, 105, 105));
        style->DrawSample(canvas, Rect(0, 0, 105, 105), q->GetAllowedTypes(), nullptr);
        bitmap.ReleaseCanvas();
        StylePaintBox->setPixmap(QPixmap::fromImage(bitmap.Image()));
    } else {
        StylePaintBox->clear();
    }
    const int children = q->ChildQueries()->Count();
    LayersGrid->setRowCount(children + 1);
    const int second = 3 * 24;
    LayersGrid->setColumnWidth(1, second);
    // The name column takes what the sample column of 72 and a further 24 leave, but never less
    // than 40. A grid 400 wide gives 304; one 100 wide would give 4 and gets 40.
    LayersGrid->setColumnWidth(0, std::max(40, LayersGrid->width() - second - 24));
    for (int r = 0; r <= children; ++r) {
        TGeoQuery* row = r == 0 ? q : q->ChildQueries()->GetItem(r - 1);
        LayersGrid->setItem(r, 0, new QTableWidgetItem(QStr(row->GetName())));
        LayersGrid->setItem(r, 1, new QTableWidgetItem);
    }
}

// Opens the filter wizard on the selected table and does nothing without one. An accepted filter
// goes straight into the query, along with the form that built it, so the wizard can start from it
// next time.
void TThematicQueryPropertiesForm::BuildFilterBtnClick() {
    TMapTable* table = Model.SelectedTable();
    if (!table) return;
    ReadControls();
    TGeoQuery* q = Model.Query();
    TBuildFilterForm form(this);
    form.setWindowTitle("Filter wizard");
    form.SetMapTable(table);
    // The condition 1=0 matches no row, so the cursor brings the table's columns without reading
    // data. If no cursor comes back, the wizard opens without a column list.
    std::unique_ptr<TSQLCursor> cursor = table->GetSQLCursor(table->GetCursorSQL(true, std::string(), "1=0", -1));
    if (cursor) form.SetColumns(&cursor->Columns(), table->Connection(), table->TableName);
    if (q->SQL()) form.SetQuery(q->SQL()->WhereBuilder());
    form.SetFilter(q->GroupFilter());
    if (form.exec() != QDialog::Accepted) return;
    if (q->SQL()) q->SQL()->SetWhereBuilder(form.Query());
    q->SetGroupFilter(form.Filter());
    // Read back from the query rather than from the form, so the text on the page is what the
    // query holds.
    Model.Filter = q->GroupFilter();
    FilterEdit->setPlainText(QStr(Model.Filter));
}

// Serves the style buttons of both the Ranges and the Style page, which is why both name fields
// are updated. Styles are picked from the project, so a query without one has nothing to offer.
void TThematicQueryPropertiesForm::StyleBtnClick() {
    TGeoQuery* q = Model.Query();
    TProject* project = q->Project();
    if (!project) return;
    // Reset before the choice, so the flag afterwards shows only changes made while choosing.
    if (TNewStyle* current = q->DefaultStyle()) current->SetHasChanged(false);
    TNewStyle* chosen = SelectStyleDlg(project->NewStyles(), q->DefaultStyle(), project, false, true);
    if (!chosen) return;
    // The question is passed as a callback: the model decides whether child styles are affected,
    // and the user is asked only if it calls back.
    Model.StyleChosen(chosen, [this] {
        return QMessageBox::question(this, windowTitle(), "Recreate child styles?") == QMessageBox::Yes;
    });
    Style2Edit->setText(QStr(Model.StyleName));
    RangeStyleEdit->setText(QStr(Model.StyleName));
    FillLayersGrid();
}

// The dialog closes only if the model ran the query; on an error it stays open with the entries
// kept, so the user can change them and try again.
void TThematicQueryPropertiesForm::OKButtonClick() {
    ReadControls();
    const std::string error = Model.Run();
    if (!error.empty()) {
        ShowError(error);
        return;
    }
    accept();
}

void TThematicQueryPropertiesForm::ScheduleBtnClick() {
    if (!Model.Query()) return;
    // The schedule is kept once its own dialog confirmed it, even when this one is cancelled:
    // it is not among the settings this dialog writes on its way.
    TRegenerateQueryForm form(this);
    form.SetQuery(Model.Query());
    // Choice 2 is the button to regenerate now, which continues as if Run had been pressed here.
    // Choice 1 only keeps the schedule and leaves this dialog open.
    if (form.exec() == QDialog::Accepted && form.Choice == 2) OKButtonClick();
}

// Overridden because Escape and the window's close button end in reject as well as the Cancel
// button, so the model hears of each way out.
void TThematicQueryPropertiesForm::reject() {
    Model.Cancel();
    QDialog::reject();
}

// ---- schedule ----

TRegenerateQueryForm::TRegenerateQueryForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Regenerate query");
    auto* layout = new QGridLayout(this);
    AutoRegenCheck = new QCheckBox("Automatically regenerate query:");
    // The three radios share the dialog as parent, so Qt makes them exclude each other without a
    // button group.
    StartupRadio = new QRadioButton("at startup");
    IntervalRadio = new QRadioButton("every");
    DailyRadio = new QRadioButton("at");
    IntervalEdit = new QLineEdit("24");
    IntervalCombo = new QComboBox;
    // The names come from the model, so an entry's index is the Unit number that ShowControls and
    // Save exchange.
    for (const std::string& u : TRegenerateQueryModel::UnitNames()) IntervalCombo->addItem(QStr(u));
    DateTimePicker1 = new QTimeEdit;
    DateTimePicker1->setDisplayFormat("hh:mm AP");
    layout->addWidget(AutoRegenCheck, 0, 0, 1, 4);
    layout->addWidget(StartupRadio, 1, 0);
    layout->addWidget(IntervalRadio, 2, 0);
    layout->addWidget(IntervalEdit, 2, 1);
    layout->addWidget(IntervalCombo, 2, 2);
    layout->addWidget(DailyRadio, 3, 0);
    layout->addWidget(DateTimePicker1, 3, 1);
    layout->addWidget(new QLabel("on"), 3, 2);
    const char* days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int d = 0; d < 7; ++d) {
        DayChecks[size_t(d)] = new QCheckBox(days[d]);
        // Four boxes to a row from row 4 on: Monday, d = 0, is at row 4, column 0, and Friday, d =
        // 4, at row 5, column 0. The buttons follow in row 6.
        layout->addWidget(DayChecks[size_t(d)], 4 + d / 4, d % 4);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton("OK");
    OKBtn->setDefault(true);
    RegenerateBtn = new QPushButton("Regenerate now");
    CancelBtn = new QPushButton("Cancel");
    buttons->addWidget(OKBtn);
    buttons->addWidget(RegenerateBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons, 6, 0, 1, 4);
    connect(AutoRegenCheck, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // The number becomes Choice after a successful save: 1 keeps the schedule, 2 also asks the
    // caller to regenerate now.
    connect(OKBtn, &QPushButton::clicked, this, [this] { Save(1); });
    connect(RegenerateBtn, &QPushButton::clicked, this, [this] { Save(2); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Called once by hand, since toggled does not fire for the unticked state the box starts in.
    UpdateEnabling();
}

void TRegenerateQueryForm::SetQuery(TGeoQuery* Query) {
    Model.SetQuery(Query);
    ShowControls();
}

void TRegenerateQueryForm::ShowControls() {
    AutoRegenCheck->setChecked(Model.AutoRegen);
    IntervalEdit->setText(QStr(Model.IntervalText));
    IntervalCombo->setCurrentIndex(Model.Unit);
    StartupRadio->setChecked(Model.Kind == TRegenerateQueryModel::rkStartup);
    IntervalRadio->setChecked(Model.Kind == TRegenerateQueryModel::rkInterval);
    DailyRadio->setChecked(Model.Kind == TRegenerateQueryModel::rkDaily);
    // The model keeps the time as seconds after midnight: 30600 is shown as 08:30 AM. Save turns
    // it back with secsTo.
    DateTimePicker1->setTime(QTime(0, 0).addSecs(Model.TimeOfDay));
    for (int d = 0; d < 7; ++d) DayChecks[size_t(d)]->setChecked(Model.Days[size_t(d)]);
    // Needed even though toggled calls it too, because setChecked sends no signal when the box
    // already has that state.
    UpdateEnabling();
}

// Switches off everything that describes the schedule while automatic regeneration is off. The
// entered values stay in the controls, and Save still reads them.
void TRegenerateQueryForm::UpdateEnabling() {
    const bool on = AutoRegenCheck->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{StartupRadio, IntervalRadio, DailyRadio, IntervalEdit, IntervalCombo,
                                                      DateTimePicker1})
        w->setEnabled(on);
    for (QCheckBox* c : DayChecks) c->setEnabled(on);
}

// Copies the controls into the model and lets it check and store them. On an error the dialog
// stays open with the focus on the interval, and Choice is left untouched.
void TRegenerateQueryForm::Save(int Button) {
    Model.AutoRegen = AutoRegenCheck->isChecked();
    Model.Kind = StartupRadio->isChecked()    ? TRegenerateQueryModel::rkStartup
                 : IntervalRadio->isChecked() ? TRegenerateQueryModel::rkInterval
                 : DailyRadio->isChecked()    ? TRegenerateQueryModel::rkDaily
                                              : TRegenerateQueryModel::rkNone;
    Model.IntervalText = IntervalEdit->text().toStdString();
    Model.Unit = IntervalCombo->currentIndex();
    Model.TimeOfDay = QTime(0, 0).secsTo(DateTimePicker1->time());
    for (int d = 0; d < 7; ++d) Model.Days[size_t(d)] = DayChecks[size_t(d)]->isChecked();
    const std::string error = Model.Save();
    if (!error.empty()) {
        UIServices().ShowException(error);
        IntervalEdit->setFocus();
        return;
    }
    // Set only once the schedule is stored, because callers read it after the dialog is accepted.
    Choice = Button;
    accept();
}

// ---- installation ----

void InstallQueryDialogs() {
    NoteInstalled(__func__);
    TQueryDialogHandlers handlers;
    handlers.Properties = [](TGeoQuery& Query) {
        // Some queries still belong to another dialog; its result is passed on and the thematic
        // form is never built for them.
        if (UsesOlderQueryDialogs(Query)) return ShowQueryTypeDialog(Query);
        TThematicQueryPropertiesForm form(QApplication::activeWindow());
        form.SetQuery(&Query);
        // Placed after SetQuery, when the pages and controls already have their contents.
        PlaceFormAtCursor(&form);
        return form.exec() == QDialog::Accepted;
    };
    // Returns the number of the button used, 1 or 2, or 0 when the dialog was cancelled, so the
    // caller can tell a saved schedule from a request to regenerate now.
    handlers.Schedule = [](TGeoQuery& Query) {
        TRegenerateQueryForm form(QApplication::activeWindow());
        form.SetQuery(&Query);
        return form.exec() == QDialog::Accepted ? form.Choice : 0;
    };
    SetQueryDialogHandlers(std::move(handlers));
}

}  // namespace tarvik
