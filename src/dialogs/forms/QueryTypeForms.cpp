/*
 * Builds one modal Qt dialog per query type and moves values between its controls and a model that
 * reads and writes the query. ShowQueryTypeDialog picks the form by the query's type and calls
 * SetQuery, which loads the query into the model and the model into the controls. OKClick copies
 * the controls back and ends in Model.Ok(), which for some forms can refuse and keep the dialog
 * open. In between, handlers pass table and field choices to the model and show the lists it
 * derives from them. Combo boxes are refilled with signals blocked or FFilling set, so that a fill
 * is not taken for a choice by the user.
 */
#include "dialogs/forms/QueryTypeForms.h"

#include "dialogs/forms/DialogButtons.h"
#include "dialogs/forms/DrawnCells.h"
#include "dialogs/forms/FilterForms.h"
#include "features/MapTable.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "symbology/GeoQueries.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

namespace tarvik {

namespace {

// Signals stay blocked for the whole refill. Clearing a combo box and adding its first item both
// move the current index, and the handlers would then call Model.TableChanged with an index the
// user never picked. An Index of -1 leaves the box with no selection.
void ListTables(QComboBox* Combo, const std::vector<TQueryTableEntry>& Tables, int Index) {
    Combo->blockSignals(true);
    Combo->clear();
    for (const TQueryTableEntry& e : Tables) Combo->addItem(QStr(e.Text));
    Combo->setCurrentIndex(Index);
    Combo->blockSignals(false);
}

// Refills as ListTables does, but from plain strings. No handler hears of the new selection, so
// the caller must itself update whatever depends on it, as TGroupQueryPropertiesForm::ShowFields
// does with its check box.
void ListItems(QComboBox* Combo, const std::vector<std::string>& Items, int Index) {
    Combo->blockSignals(true);
    Combo->clear();
    for (const std::string& s : Items) Combo->addItem(QStr(s));
    Combo->setCurrentIndex(Index);
    Combo->blockSignals(false);
}

// The models hold std::string, and toStdString gives UTF-8, so text outside ASCII takes more bytes
// than it has characters.
std::string TextOf(const QLineEdit* Edit) { return Edit->text().toStdString(); }

}  // namespace

// ---- select ----

TSelectQueryForm::TSelectQueryForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Select query");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    NameEdit = new QLineEdit;
    TableCombo = new QComboBox;
    FilterEdit = new QPlainTextEdit;
    auto* build = new QPushButton("Build");
    form->addRow("Name:", NameEdit);
    form->addRow("Table:", TableCombo);
    form->addRow("Table filter:", FilterEdit);
    form->addRow(build);
    layout->addLayout(form);
    // Both buttons end up with the dialog as their parent, so Qt makes them exclusive without a
    // QButtonGroup. OKClick can therefore read just one of them.
    AllLinkedRadio = new QRadioButton("Select features that link to this table");
    AllUnlinkedRadio = new QRadioButton("Select features that do not link to this table");
    AllLinkedRadio->setChecked(true);
    layout->addWidget(AllLinkedRadio);
    layout->addWidget(AllUnlinkedRadio);
    QPushButton *ok = nullptr, *cancel = nullptr;
    AddOKCancelButtons(this, layout, ok, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(build, &QPushButton::clicked, this, [this] {
        // SelectedTable goes by the model's index, and no handler follows this combo box, so the
        // current choice has to be copied before the table is asked for.
        Model.TableIndex = TableCombo->currentIndex();
        TMapTable* table = Model.SelectedTable();
        if (!table) return;
        FQuery->SetGroupTable(table);
        std::string text;
        // The text in the edit is replaced only when the filter dialog reports true; otherwise
        // what the user had typed stays.
        if (BuildTableFilterDlg(table, text)) FilterEdit->setPlainText(QStr(text));
        table->Close();
    });
}

// Query is kept in FQuery as well, because the Build button works on the query directly while the
// rest goes through the model.
void TSelectQueryForm::SetQuery(TGeoQuery* Query) {
    FQuery = Query;
    Model.SetQuery(Query);
    NameEdit->setText(QStr(Model.Name));
    ListTables(TableCombo, Model.Tables, Model.TableIndex);
    FilterEdit->setPlainText(QStr(Model.Filter));
    (Model.SelectUnlinked ? AllUnlinkedRadio : AllLinkedRadio)->setChecked(true);
}

// Gathers the controls into the model before Ok() runs, since the model does not watch them.
// Nothing is checked here: Ok() gives no answer that this form looks at, and the dialog then
// closes as accepted.
void TSelectQueryForm::OKClick() {
    Model.Name = TextOf(NameEdit);
    Model.TableIndex = TableCombo->currentIndex();
    Model.Filter = FilterEdit->toPlainText().toStdString();
    Model.SelectUnlinked = AllUnlinkedRadio->isChecked();
    Model.Ok();
    accept();
}

// ---- group ----

TGroupQueryPropertiesForm::TGroupQueryPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Group query properties");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    NameEdit = new QLineEdit;
    TableCombo = new QComboBox;
    auto* filterBtn = new QPushButton("Filter...");
    Field1Combo = new QComboBox;
    Field2Combo = new QComboBox;
    UnmatchedEdit = new QLineEdit;
    NullValueEdit = new QLineEdit;
    SecondLevelStylesCheck = new QCheckBox("Create styles for second level");
    // Second-level styles need a second group field, so the box starts disabled until ShowFields
    // or a choice in Field2Combo enables it.
    SecondLevelStylesCheck->setEnabled(false);
    ShowEmptyCheck = new QCheckBox("Show empty layers");
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(TableCombo, 1);
    tableRow->addWidget(filterBtn);
    form->addRow("Name:", NameEdit);
    form->addRow("Group table:", tableRow);
    form->addRow("Group field 1:", Field1Combo);
    form->addRow("Group field 2:", Field2Combo);
    form->addRow("Unmatched layer:", UnmatchedEdit);
    form->addRow("Null value layer:", NullValueEdit);
    form->addRow(SecondLevelStylesCheck);
    form->addRow(ShowEmptyCheck);
    layout->addLayout(form);
    QPushButton *ok = nullptr, *cancel = nullptr;
    AddOKCancelButtons(this, layout, ok, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
    // Fires for the user's choices only, as ListTables blocks the signal. The model works out the
    // field lists of the new table first, and ShowFields then displays them; the other way round
    // the old table's fields would be shown.
    connect(TableCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        Model.TableChanged(Index);
        ShowFields();
    });
    // Covers a change made by the user, where index -1 means no second field. A refill through
    // ListItems is silent, so ShowFields sets the same state from the model.
    connect(Field2Combo, &QComboBox::currentIndexChanged, this,
            [this](int Index) { SecondLevelStylesCheck->setEnabled(Index >= 0); });
    connect(filterBtn, &QPushButton::clicked, this, [this] {
        // No index is copied first, unlike in the select form: the handler of TableCombo has
        // already told the model of the choice.
        TMapTable* table = Model.SelectedTable();
        if (!table) return;
        FQuery->SetGroupTable(table);
        std::string text;
        // The filter has no control on this form, so it goes straight to the query and does not
        // pass through OKClick.
        if (BuildTableFilterDlg(table, text)) FQuery->SetGroupFilter(text);
        table->Close();
    });
}

// The model must be loaded first, since the controls are filled from it. ShowFields comes last and
// also settles whether the second-level check box is enabled, which setChecked does not touch.
void TGroupQueryPropertiesForm::SetQuery(TGeoQuery* Query) {
    FQuery = Query;
    Model.SetQuery(Query);
    NameEdit->setText(QStr(Model.Name));
    ListTables(TableCombo, Model.Tables, Model.TableIndex);
    UnmatchedEdit->setText(QStr(Model.UnmatchedLayer));
    NullValueEdit->setText(QStr(Model.NullLayer));
    SecondLevelStylesCheck->setChecked(Model.Level2Styles);
    ShowEmptyCheck->setChecked(Model.ShowEmptyLayers);
    ShowFields();
}

// Shared by SetQuery and the table handler. The selected indexes come from the model along with
// the lists, so a selection made for the former table is not carried over.
void TGroupQueryPropertiesForm::ShowFields() {
    ListItems(Field1Combo, Model.Field1Items, Model.Field1Index);
    ListItems(Field2Combo, Model.Field2Items, Model.Field2Index);
    SecondLevelStylesCheck->setEnabled(Model.Level2Enabled());
}

// The table index is not copied, because the model has heard of each table choice through
// TableChanged. The field indexes are, since no handler passes them on.
void TGroupQueryPropertiesForm::OKClick() {
    Model.Name = TextOf(NameEdit);
    Model.Field1Index = Field1Combo->currentIndex();
    Model.Field2Index = Field2Combo->currentIndex();
    Model.UnmatchedLayer = TextOf(UnmatchedEdit);
    Model.NullLayer = TextOf(NullValueEdit);
    Model.Level2Styles = SecondLevelStylesCheck->isChecked();
    Model.ShowEmptyLayers = ShowEmptyCheck->isChecked();
    Model.Ok();
    accept();
}

// ---- key ----

TKeyQueryPropertiesForm::TKeyQueryPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Key query");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    NameEdit = new QLineEdit;
    MaskEdit = new QLineEdit;
    form->addRow("Name:", NameEdit);
    form->addRow("Mask:", MaskEdit);
    layout->addLayout(form);
    QPushButton *ok = nullptr, *cancel = nullptr;
    AddOKCancelButtons(this, layout, ok, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
}

void TKeyQueryPropertiesForm::SetQuery(TGeoQuery* Query) {
    Model.SetQuery(Query);
    NameEdit->setText(QStr(Model.Name));
    MaskEdit->setText(QStr(Model.Mask));
}

void TKeyQueryPropertiesForm::OKClick() {
    Model.Name = TextOf(NameEdit);
    Model.Mask = TextOf(MaskEdit);
    // Ok() can refuse the input. The dialog then stays open with the typed name and mask still in
    // the edits.
    if (Model.Ok()) accept();
}

// ---- pie and bar ----

TChartQueryForm::TChartQueryForm(bool Bars, QWidget* Parent) : QDialog(Parent), Model(Bars) {
    setWindowTitle(Bars ? "Bar query" : "Pie query");
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget;
    layout->addWidget(pages);
    auto* general = new QWidget;
    auto* generalForm = new QFormLayout(general);
    DetailTableCombo = new QComboBox;
    NameEdit = new QLineEdit;
    FieldList = new QListWidget;
    generalForm->addRow("Table:", DetailTableCombo);
    generalForm->addRow("Name:", NameEdit);
    generalForm->addRow("Fields:", FieldList);
    pages->addTab(general, "General");
    auto* size = new QWidget;
    auto* sizeGrid = new QGridLayout(size);
    // These controls are made for both kinds, because SetQuery and OKClick use them without asking
    // which kind the form is. A control that the kind does not show keeps the text SetQuery gave
    // it, so OKClick hands the model back its own value.
    WidthEdit = new QLineEdit;
    HeightEdit = new QLineEdit;
    FixedSizeEdit = new QLineEdit;
    MinSizeEdit = new QLineEdit;
    MaxSizeEdit = new QLineEdit;
    ValueFieldCombo = new QComboBox;
    FixedSizeRadio = new QRadioButton("Fixed radius:");
    ValueSizeRadio = new QRadioButton("Value-based radius:");
    FilterEdit = new QPlainTextEdit;
    if (Bars) {
        sizeGrid->addWidget(new QLabel("Width:"), 0, 0);
        sizeGrid->addWidget(WidthEdit, 0, 1);
        sizeGrid->addWidget(new QLabel("Height:"), 1, 0);
        sizeGrid->addWidget(HeightEdit, 1, 1);
    } else {
        sizeGrid->addWidget(FixedSizeRadio, 0, 0);
        sizeGrid->addWidget(FixedSizeEdit, 0, 1);
        sizeGrid->addWidget(ValueSizeRadio, 1, 0);
        sizeGrid->addWidget(new QLabel("Minimum:"), 2, 0);
        sizeGrid->addWidget(MinSizeEdit, 2, 1);
        sizeGrid->addWidget(new QLabel("Maximum:"), 3, 0);
        sizeGrid->addWidget(MaxSizeEdit, 3, 1);
        sizeGrid->addWidget(new QLabel("Value field:"), 4, 0);
        sizeGrid->addWidget(ValueFieldCombo, 4, 1);
        // Typing a size also selects the option it belongs to. textEdited is sent for the user's
        // typing but not for setText, so the fills in SetQuery do not switch the radio button.
        connect(FixedSizeEdit, &QLineEdit::textEdited, this, [this] { FixedSizeRadio->setChecked(true); });
        for (QLineEdit* e : {MinSizeEdit, MaxSizeEdit})
            connect(e, &QLineEdit::textEdited, this, [this] { ValueSizeRadio->setChecked(true); });
        // activated, unlike currentIndexChanged, is sent only when the user picks an item, so
        // refilling the list in ShowFields leaves the chosen size option alone.
        connect(ValueFieldCombo, &QComboBox::activated, this, [this] { ValueSizeRadio->setChecked(true); });
        auto* filter = new QWidget;
        auto* filterLayout = new QVBoxLayout(filter);
        auto* build = new QPushButton("Build");
        filterLayout->addWidget(FilterEdit);
        filterLayout->addWidget(build, 0, Qt::AlignLeft);
        connect(build, &QPushButton::clicked, this, [this] {
            // The model is given the index shown in the combo box before it is asked for the
            // table, and the edit changes only if the filter dialog reports true.
            Model.TableIndex = DetailTableCombo->currentIndex();
            TMapTable* table = Model.SelectedTable();
            if (!table) return;
            std::string text;
            if (BuildTableFilterDlg(table, text)) FilterEdit->setPlainText(QStr(text));
            table->Close();
        });
        pages->addTab(size, "Size");
        pages->addTab(filter, "Filter");
    }
    // The bar form gets its Size page here and no Filter page. Its FilterEdit still carries
    // Model.Filter from SetQuery to OKClick.
    if (Bars) pages->addTab(size, "Size");
    QPushButton *ok = nullptr, *cancel = nullptr;
    AddOKCancelButtons(this, layout, ok, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
    // A new table brings other fields, so the model rebuilds its field lists before ShowFields
    // reads them. The fill in SetQuery does not come through here, as ListTables blocks the
    // signal, which is why SetQuery calls ShowFields itself.
    connect(DetailTableCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        Model.TableChanged(Index);
        ShowFields();
    });
}

void TChartQueryForm::SetQuery(TGeoQuery* Query) {
    Model.SetQuery(Query);
    ListTables(DetailTableCombo, Model.Tables, Model.TableIndex);
    NameEdit->setText(QStr(Model.Name));
    (Model.ValueSize ? ValueSizeRadio : FixedSizeRadio)->setChecked(true);
    FixedSizeEdit->setText(QStr(Model.FixedSizeText));
    MinSizeEdit->setText(QStr(Model.MinSizeText));
    MaxSizeEdit->setText(QStr(Model.MaxSizeText));
    WidthEdit->setText(QStr(Model.WidthText));
    HeightEdit->setText(QStr(Model.HeightText));
    FilterEdit->setPlainText(QStr(Model.Filter));
    ShowFields();
}

// Item i of the list stands for Model.Fields[i] and its tick for Model.Checked[i]. OKClick reads
// the ticks back by the same position, so the items must stay in the model's order.
void TChartQueryForm::ShowFields() {
    FieldList->clear();
    for (size_t i = 0; i < Model.Fields.size(); ++i) {
        // Constructing the item with the list as its parent appends it and makes the list its
        // owner, so clear() above also deletes the items of the former table.
        auto* item = new QListWidgetItem(QStr(Model.Fields[i]), FieldList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Model.Checked[i] ? Qt::Checked : Qt::Unchecked);
    }
    ListItems(ValueFieldCombo, Model.ValueFieldItems, Model.ValueFieldIndex);
}

void TChartQueryForm::OKClick() {
    Model.Name = TextOf(NameEdit);
    Model.TableIndex = DetailTableCombo->currentIndex();
    // Bounded by both the list and the model's flags, so a difference in length cannot index past
    // either one.
    for (int i = 0; i < FieldList->count() && i < int(Model.Checked.size()); ++i)
        Model.Checked[size_t(i)] = FieldList->item(i)->checkState() == Qt::Checked;
    Model.ValueFieldIndex = ValueFieldCombo->currentIndex();
    Model.FixedSize = FixedSizeRadio->isChecked();
    Model.ValueSize = ValueSizeRadio->isChecked();
    Model.FixedSizeText = TextOf(FixedSizeEdit);
    Model.MinSizeText = TextOf(MinSizeEdit);
    Model.MaxSizeText = TextOf(MaxSizeEdit);
    Model.WidthText = TextOf(WidthEdit);
    Model.HeightText = TextOf(HeightEdit);
    Model.Filter = FilterEdit->toPlainText().toStdString();
    // The result is the error text, and empty means success. On an error the message is shown and
    // the dialog stays open with the input as typed, so the user can correct it.
    const std::string error = Model.Ok();
    if (!error.empty()) {
        UIServices().ShowException(error);
        return;
    }
    accept();
}

// ---- range ----

TRangeQueryForm::TRangeQueryForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Range query");
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget;
    layout->addWidget(pages);
    auto* general = new QWidget;
    auto* generalForm = new QFormLayout(general);
    DetailTableCombo = new QComboBox;
    RangeFieldCombo = new QComboBox;
    NameEdit = new QLineEdit;
    NotesMemo = new QPlainTextEdit;
    generalForm->addRow("Table:", DetailTableCombo);
    generalForm->addRow("Field:", RangeFieldCombo);
    generalForm->addRow("Name:", NameEdit);
    generalForm->addRow("Notes:", NotesMemo);
    pages->addTab(general, "General");
    auto* filter = new QWidget;
    auto* filterLayout = new QVBoxLayout(filter);
    // These three share the page as their parent and so exclude one another. The Ascending and
    // Descending buttons sit on another page and form a group of their own.
    AllRecRadio = new QRadioButton("Use all records");
    NoZerosRadio = new QRadioButton("Use all records except zeros or blanks");
    FilterRadio = new QRadioButton("Filter by expression:");
    AllRecRadio->setChecked(true);
    FilterEdit = new QPlainTextEdit;
    auto* build = new QPushButton("Build");
    // The list type is spelled out because the pointers are of different widget classes, and a
    // bare braced list would give the compiler no common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{AllRecRadio, NoZerosRadio, FilterRadio, FilterEdit}) filterLayout->addWidget(w);
    filterLayout->addWidget(build, 0, Qt::AlignLeft);
    pages->addTab(filter, "Filter");
    auto* ranges = new QWidget;
    auto* rangesLayout = new QVBoxLayout(ranges);
    auto* top = new QHBoxLayout;
    RangeCountCombo = new QComboBox;
    // Editable, so the entries are suggestions only. The text goes to the model as typed, and any
    // judgement of it as a number is left to the model.
    RangeCountCombo->setEditable(true);
    for (const char* s : {"3", "5", "10", "15"}) RangeCountCombo->addItem(s);
    RoundByCombo = new QComboBox;
    RoundByCombo->setEditable(true);
    for (const char* s : {"0", "1", "10", "100", "1000", "10000", "100000", "1000000", "10000000"}) RoundByCombo->addItem(s);
    auto* method = new QToolButton;
    method->setText("Recalc");
    method->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(method);
    struct TItem {
        const char* Caption;
        TIntervalType Method;
    };
    for (const TItem& m : {TItem{"As defined", TIntervalType::itUser}, TItem{"Equal counts", TIntervalType::itBalanced},
                           TItem{"Equal ranges", TIntervalType::itRegular}, TItem{"Unique values", TIntervalType::itUnique}}) {
        // Copied out of the loop because the menu command runs long after the temporary list that
        // m refers to is gone. Capturing m by reference would leave the command with a dangling
        // reference.
        const TIntervalType kind = m.Method;
        OnCommand(menu->addAction(m.Caption), this, [this, kind] {
            // Both texts are handed over first, so that the method works from what the user sees
            // in the boxes. The second argument is true for "As defined" alone. The grids are
            // refilled even after an error, which keeps them in step with whatever the model holds
            // then.
            Model.RangeCountText = RangeCountCombo->currentText().toStdString();
            Model.RoundByText = RoundByCombo->currentText().toStdString();
            const std::string error = Model.ChooseMethod(kind, kind == TIntervalType::itUser);
            if (!error.empty()) UIServices().ShowException(error);
            FillGrids();
        });
    }
    method->setMenu(menu);
    // In MenuButtonPopup mode only the arrow opens the menu by itself. This makes a click on the
    // caption open it too, as no method is tied to the plain button.
    OnClick(method, method, [method] { method->showMenu(); });
    top->addWidget(new QLabel("Count:"));
    top->addWidget(RangeCountCombo);
    top->addWidget(new QLabel("Round by:"));
    top->addWidget(RoundByCombo);
    top->addWidget(method);
    rangesLayout->addLayout(top);
    rangesLayout->addWidget(new QLabel("Ranges:"));
    RangeGrid = new QTableWidget(0, 4);
    RangeGrid->setHorizontalHeaderLabels({"Start value", "End value", "#", "%"});
    RangeGrid->verticalHeader()->hide();
    rangesLayout->addWidget(RangeGrid);
    pages->addTab(ranges, "Ranges");
    auto* legend = new QWidget;
    auto* legendLayout = new QVBoxLayout(legend);
    AscendingRadio = new QRadioButton("Ascending");
    DescendingRadio = new QRadioButton("Descending");
    AscendingRadio->setChecked(true);
    auto* order = new QHBoxLayout;
    order->addWidget(new QLabel("Order:"));
    order->addWidget(AscendingRadio);
    order->addWidget(DescendingRadio);
    legendLayout->addLayout(order);
    StyleEdit = new QLineEdit;
    StyleEdit->setReadOnly(true);
    StyleButton = new QPushButton("...");
    StyleButton->setObjectName("StyleButton");
    StyleButton->setFixedWidth(28);
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(new QLabel("Range style:"));
    styleRow->addWidget(StyleEdit);
    styleRow->addWidget(StyleButton);
    legendLayout->addLayout(styleRow);
    legendLayout->addWidget(new QLabel("Labels:"));
    LegendGrid = new QTableWidget(0, 2);
    LegendGrid->horizontalHeader()->hide();
    LegendGrid->verticalHeader()->hide();
    LegendGrid->horizontalHeader()->setStretchLastSection(false);
    LegendGrid->setColumnWidth(0, 186);
    LegendGrid->setColumnWidth(1, 34);
    // The style column shows the samples of the query's style (row 0) and of each range's.
    LegendGrid->setItemDelegateForColumn(1, new TDrawnCells(LegendGrid, [this](TCanvas& Canvas, const TRect& R, int Row,
                                                                               int) {
        // LegendStyle gives null when there is no query, so reaching DrawSample also means
        // Model.Query() is valid. The sample is inset by one pixel and counted from the cell's own
        // corner: a cell 34 wide and 30 high gets the box from (1, 1) to (33, 29).
        if (TNewStyle* style = LegendStyle(Row))
            style->DrawSample(Canvas, Rect(1, 1, R.Right - 1, R.Bottom - 1), Model.Query()->GetFeatureType(), nullptr);
        // A black bar under the query's own sample sets it apart from the range samples below.
        // With R.Bottom at 30 it runs from 28 to 30.
        if (Row == 0) {
            Canvas.Brush = TCanvasBrush{clBlack};
            Canvas.FillRect(Rect(0, R.Bottom - 2, R.Right, R.Bottom));
        }
    }));
    legendLayout->addWidget(LegendGrid);
    pages->addTab(legend, "Legend");
    QPushButton *ok = nullptr, *cancel = nullptr;
    AddOKCancelButtons(this, layout, ok, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(DetailTableCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        Model.TableChanged(Index);
        // Without the flag, clear() and the first addItem would call the field handler, and the
        // model would take passing indexes for choices. The model has already picked its field in
        // TableChanged, so the box only has to show it.
        FFilling = true;
        RangeFieldCombo->clear();
        for (const auto& f : Model.FieldItems) RangeFieldCombo->addItem(QStr(f.first));
        RangeFieldCombo->setCurrentIndex(Model.FieldIndex);
        FFilling = false;
    });
    connect(RangeFieldCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (FFilling) return;
        Model.FieldChanged(Index);
        RoundByCombo->setEnabled(Model.RoundByEnabled);
        // In the no-zeros mode the filter text is the model's, so it is fetched again after a
        // change of field. In the other modes the text in the edit is left alone.
        if (Model.FilterMode == TRangeQueryModel::fmNoZeros) FilterEdit->setPlainText(QStr(Model.Filter));
    });
    connect(RoundByCombo, &QComboBox::currentTextChanged, this, [this](const QString& t) { Model.RoundByTyped(t.toStdString()); });
    connect(RangeCountCombo, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // FillGrids writes the model's count back into this same box. The guard stops that write
        // from coming here as typing and calling FillGrids again.
        if (FFilling) return;
        Model.RangeCountTyped(t.toStdString());
        FillGrids();
    });
    // clicked is sent for a user's click and not for setChecked, so the filter text is cleared
    // only on a real choice.
    connect(AllRecRadio, &QRadioButton::clicked, this, [this] {
        Model.SetFilterMode(TRangeQueryModel::fmAll);
        FilterEdit->setPlainText(QString());
    });
    connect(NoZerosRadio, &QRadioButton::clicked, this, [this] {
        Model.SetFilterMode(TRangeQueryModel::fmNoZeros);
        FilterEdit->setPlainText(QStr(Model.Filter));
    });
    connect(FilterRadio, &QRadioButton::clicked, this, [this] { FilterEdit->setFocus(); });
    // One connection serves both directions: the buttons exclude one another, so choosing
    // Ascending toggles this one off and arrives with On false.
    connect(DescendingRadio, &QRadioButton::toggled, this, [this](bool On) {
        if (FFilling) return;
        Model.SetDescending(On);
        FillGrids();
    });
    connect(RangeGrid, &QTableWidget::cellChanged, this, [this](int Row, int Column) {
        // Columns 0 and 1 hold the start and end values; edits in the others do not reach the
        // model. FFilling screens out the items that FillGrids itself puts in.
        if (FFilling || Column > 1) return;
        Model.EditValue(Row, Column, RangeGrid->item(Row, Column)->text().toStdString());
        // Refilled from the model, so the grid shows what the model made of the text and not the
        // raw typing.
        FillGrids();
    });
    connect(LegendGrid, &QTableWidget::cellChanged, this, [this](int Row, int Column) {
        // Row 0 carries the query's name and is no range label, so an edit there does not touch
        // NameList.
        if (FFilling || Column != 0 || Row == 0) return;
        const int n = Model.RangeCount();
        // Turns a grid row into a range index and must match the mapping in FillGrids. With five
        // ranges, row 1 is index 0 in ascending order and index 4 in descending order.
        const int index = Model.Descending() ? n - Row : Row - 1;
        if (index >= 0 && index < n) Model.NameList[size_t(index)] = LegendGrid->item(Row, 0)->text().toStdString();
    });
    connect(LegendGrid, &QTableWidget::cellClicked, this, [this](int Row, int Column) { LegendCellClicked(Row, Column); });
    connect(StyleButton, &QPushButton::clicked, this, [this] {
        TGeoQuery* query = Model.Query();
        if (!query) return;
        query->SelectStyleDlg();
        StyleEdit->setText(QStr(query->HeldDefaultStyle() ? query->HeldDefaultStyle()->GetName() : std::string()));
        // The samples are drawn from the live styles at each paint, so a repaint is enough and the
        // grid need not be refilled.
        LegendGrid->viewport()->update();
    });
    connect(build, &QPushButton::clicked, this, [this] {
        TMapTable* table = Model.SelectedTable();
        if (!table) return;
        std::string text;
        if (BuildTableFilterDlg(table, text)) FilterEdit->setPlainText(QStr(text));
    });
}

// The flag covers the whole fill, so that setting the field, the count or the order does not
// report back to the model as an edit. It is cleared before FillGrids, which sets and clears it
// itself; the flag does not nest, so a call made earlier would end the protection halfway.
void TRangeQueryForm::SetQuery(TGeoQuery* Query) {
    FFilling = true;
    Model.SetQuery(Query);
    NameEdit->setText(QStr(Model.Name));
    NotesMemo->setPlainText(QStr(Model.Notes));
    ListTables(DetailTableCombo, Model.Tables, Model.TableIndex);
    RangeFieldCombo->clear();
    for (const auto& f : Model.FieldItems) RangeFieldCombo->addItem(QStr(f.first));
    RangeFieldCombo->setCurrentIndex(Model.FieldIndex);
    RoundByCombo->setEditText(QStr(Model.RoundByText));
    StyleEdit->setText(QStr(Model.StyleName));
    (Model.Descending() ? DescendingRadio : AscendingRadio)->setChecked(true);
    FilterEdit->setPlainText(QStr(Model.Filter));
    FFilling = false;
    FillGrids();
}

// Rebuilds both grids and the count box from the model, after any change that may alter the
// ranges, their order or their number. It runs under FFilling, because setItem sends cellChanged,
// and the handlers would write the values back and call this method again.
void TRangeQueryForm::FillGrids() {
    FFilling = true;
    const int n = Model.RangeCount();
    RangeCountCombo->setEditText(QStr(Model.RangeCountText));
    RangeGrid->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        // setItem takes ownership of the new item and deletes the one it replaces, so repeated
        // refills do not pile up items.
        RangeGrid->setItem(i, 0, new QTableWidgetItem(QStr(NumberToText(Model.StartValues[size_t(i)]))));
        RangeGrid->setItem(i, 1, new QTableWidgetItem(QStr(NumberToText(Model.EndValues[size_t(i)]))));
    }
    // One row more than there are ranges: row 0 is for the query itself, so with no ranges the
    // legend still has that row.
    LegendGrid->setRowCount(n + 1);
    LegendGrid->setItem(0, 0, new QTableWidgetItem(QStr(Model.Name)));
    for (int r = 1; r <= n; ++r) {
        // The same mapping as in the cellChanged handler. With three ranges in descending order,
        // rows 1, 2 and 3 show labels 2, 1 and 0.
        const int index = Model.Descending() ? n - r : r - 1;
        LegendGrid->setItem(r, 0, new QTableWidgetItem(QStr(Model.NameList[size_t(index)])));
    }
    FFilling = false;
}

// Row 0 gives the query's own style and row r that of child query r - 1. The legend's rows follow
// the model's range count, which can differ from the number of child queries while ranges are
// being edited, so a row without a child gives null and its cell stays empty.
TNewStyle* TRangeQueryForm::LegendStyle(int Row) const {
    TGeoQuery* query = Model.Query();
    if (!query) return nullptr;
    if (Row == 0) return query->DefaultStyle();
    TGeoQueries& children = *query->ChildQueries();
    return Row - 1 < children.Count() ? children.GetItem(Row - 1)->DefaultStyle() : nullptr;
}

void TRangeQueryForm::LegendCellClicked(int Row, int Column) {
    TGeoQuery* query = Model.Query();
    TNewStyle* style = query ? query->DefaultStyle() : nullptr;
    // A missing query also gives a null style, so the code below may use query freely. On a range
    // row only the sample column opens an editor, because column 0 is where the label is typed; on
    // row 0 either column will do.
    if (!style || (Row > 0 && Column != 1)) return;
    if (Row == 0) {
        style->PropertiesDlg();
    } else {
        // A plain one-element style becomes a range over the labels before its editor opens.
        TStyleElements* elements = style->StyleElements();
        // A style that already has a range element, or has several elements, is left as it is. An
        // element without control points is skipped too.
        if (!style->RangeElement() && elements && elements->Count() == 1)
            if (TRangeControlPoints* points = elements->GetItem(0)->RangeControlPoints())
                points->SetCount(Model.RangeCount());
        query->EditStylesDlg();
    }
    // Done after either editor, whatever its outcome: the style may have been renamed or replaced,
    // and the samples are repainted from the styles as they now are.
    StyleEdit->setText(QStr(query->HeldDefaultStyle() ? query->HeldDefaultStyle()->GetName() : std::string()));
    LegendGrid->viewport()->update();
}

// Copies only what no handler has passed on in full. Range values, labels, count and order are
// already in the model through the grid, combo box and radio handlers, so they are not read from
// the controls again.
void TRangeQueryForm::OKClick() {
    Model.Name = TextOf(NameEdit);
    Model.Notes = NotesMemo->toPlainText().toStdString();
    Model.Filter = FilterEdit->toPlainText().toStdString();
    Model.RoundByText = RoundByCombo->currentText().toStdString();
    const std::string error = Model.Ok();
    // An empty text means success. Otherwise the message is shown and the dialog stays open, so
    // the ranges worked out so far are not lost.
    if (!error.empty()) {
        UIServices().ShowException(error);
        return;
    }
    accept();
}

// ---- choosing ----

bool ShowQueryTypeDialog(TGeoQuery& Query) {
    // This may be null when no window of the application is active; the dialog then simply has no
    // parent.
    QWidget* owner = QApplication::activeWindow();
    // The form is passed twice because SetQuery is not a member of QDialog: Typed keeps the form's
    // own class for that call, and Form serves the general dialog calls. The query is loaded
    // before the window is placed and shown.
    auto run = [&Query](QDialog& Form, auto& Typed) {
        Typed.SetQuery(&Query);
        PlaceFormAtCursor(&Form);
        return Form.exec() == QDialog::Accepted;
    };
    // Each form lives on the stack of its case. exec() returns only once the dialog is closed, so
    // the form and the query it points to last as long as the user needs them.
    switch (Query.QueryType()) {
        case TQueryType::qtSelect: {
            TSelectQueryForm form(owner);
            return run(form, form);
        }
        case TQueryType::qtGroup: {
            TGroupQueryPropertiesForm form(owner);
            return run(form, form);
        }
        case TQueryType::qtRange: {
            TRangeQueryForm form(owner);
            return run(form, form);
        }
        case TQueryType::qtKey: {
            TKeyQueryPropertiesForm form(owner);
            return run(form, form);
        }
        case TQueryType::qtPie: {
            TPieQueryForm form(owner);
            return run(form, form);
        }
        case TQueryType::qtBar: {
            TBarQueryForm form(owner);
            return run(form, form);
        }
        // Other query types have no window here. The caller gets false, the same answer as for a
        // cancelled dialog.
        default: return false;
    }
}

}  // namespace tarvik
