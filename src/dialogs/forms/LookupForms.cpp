/*
 * Shows the lookup models in Qt widgets and carries the user's edits back to them. In the custom
 * lookup dialog, choices, the lookup table and list cells reach the model as they change, while
 * the other combos and the SQL text are read only on OK. The column grid writes display labels
 * straight to its model and opens the lookup menu from its lookup column, which can lead on to the
 * custom dialog. Both forms raise FFilling while code fills their widgets, so that the change
 * handlers react to the user alone.
 */
#include "dialogs/forms/LookupForms.h"

#include "features/MapTable.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Refills Combo and selects Current by exact text. findText answers -1 for a name not in Items,
// which leaves the combo with nothing selected. Clearing and adding can emit change signals, so
// callers raise FFilling first.
void FillLookupCombo(QComboBox* Combo, const std::vector<std::string>& Items, const std::string& Current) {
    Combo->clear();
    for (const std::string& item : Items) Combo->addItem(QStr(item));
    Combo->setMaxVisibleItems(16);
    Combo->setCurrentIndex(Combo->findText(QStr(Current)));
}

// Builds the menu recursively: an item with children becomes a submenu and gets no entry in
// Actions, a leaf becomes an action paired with its item.
void AddLookupMenuItems(QMenu* Menu, const std::vector<TLookupMenuItem>& Items,
                        std::vector<std::pair<QAction*, const TLookupMenuItem*>>& Actions) {
    for (const TLookupMenuItem& item : Items) {
        if (!item.Children.empty()) {
            QMenu* sub = Menu->addMenu(QStr(item.Caption));
            AddLookupMenuItems(sub, item.Children, Actions);
            continue;
        }
        // The pair points into Items, so the caller's vector must stay alive and unchanged until
        // the picked action has been looked up.
        Actions.emplace_back(Menu->addAction(QStr(item.Caption)), &item);
    }
}

}  // namespace

TCustomLookupForm::TCustomLookupForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Custom lookup");
    auto* layout = new QVBoxLayout(this);
    auto* choices = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    const char* captions[] = {"Table", "SQL statement", "List", "None"};
    for (int i = 0; i < 4; ++i) {
        ChoiceButtons[i] = new QRadioButton(captions[i]);
        // The button's id is its position, and the handler below casts it to TChoice; the order of
        // the captions must therefore match the enum. The first three also match the order in
        // which the pages are added to Panels.
        group->addButton(ChoiceButtons[i], i);
        choices->addWidget(ChoiceButtons[i]);
    }
    ChoiceButtons[0]->setChecked(true);
    layout->addLayout(choices);
    Panels = new QStackedWidget;
    auto* tablePanel = new QWidget;
    auto* form = new QFormLayout(tablePanel);
    TableCombo = new QComboBox;
    KeyCombo = new QComboBox;
    ResultCombo = new QComboBox;
    OrderCombo = new QComboBox;
    form->addRow("Lookup table:", TableCombo);
    form->addRow("Lookup key:", KeyCombo);
    form->addRow("Lookup result:", ResultCombo);
    form->addRow("Order by:", OrderCombo);
    Panels->addWidget(tablePanel);
    SQLMemo = new QPlainTextEdit(QStr(TCustomLookupModel::DefaultSQL));
    Panels->addWidget(SQLMemo);
    ListGrid = new QTableWidget(1, 2);
    ListGrid->setHorizontalHeaderLabels({"Key", "Value"});
    ListGrid->setTabKeyNavigation(true);
    Panels->addWidget(ListGrid);
    layout->addWidget(Panels);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        OkClick();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // idClicked comes from user clicks and not from setChecked, so ShowChoice can check a button
    // without running this handler again.
    connect(group, &QButtonGroup::idClicked, this, [this](int Id) {
        Model.ChoiceClicked(static_cast<TCustomLookupModel::TChoice>(Id));
        ShowChoice();
    });
    connect(TableCombo, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
        if (FFilling) return;
        try {
            Model.LookupTableChosen(StdStr(Text));
        } catch (const std::exception& E) {
            UIServices().ShowException(E.what());
        }
        // Runs after a failed lookup too, so the column combos show whatever the model now holds
        // rather than the previous table's columns.
        FillColumnCombos();
        ShowChoice();
    });
    connect(ListGrid, &QTableWidget::cellChanged, this, [this](int Row, int Column) {
        if (FFilling) return;
        const QTableWidgetItem* item = ListGrid->item(Row, Column);
        // An emptied cell may have no item at all; it is passed on as empty text.
        Model.CellEdited(static_cast<size_t>(Row), Column, item ? StdStr(item->text()) : std::string());
        // An edit can change the number of rows the model keeps, so the grid's row count is
        // brought in line with it. The cells' texts are not reloaded here.
        if (static_cast<int>(Model.ListRows.size()) != ListGrid->rowCount()) {
            FFilling = true;
            ListGrid->setRowCount(static_cast<int>(Model.ListRows.size()));
            FFilling = false;
        }
    });
}

// Lowers FFilling at its end whatever it was before, so it can't be nested inside another filling
// section that still needs the flag.
void TCustomLookupForm::FillColumnCombos() {
    FFilling = true;
    FillLookupCombo(KeyCombo, Model.KeyColumns, Model.Key);
    FillLookupCombo(ResultCombo, Model.ResultColumns, Model.Result);
    FillLookupCombo(OrderCombo, Model.OrderColumns, Model.Order);
    FFilling = false;
}

// setItem emits cellChanged; without the flag each filled cell would go back to the model as an
// edit and could resize the list during the loop.
void TCustomLookupForm::FillListGrid() {
    FFilling = true;
    ListGrid->setRowCount(static_cast<int>(Model.ListRows.size()));
    for (size_t r = 0; r < Model.ListRows.size(); ++r) {
        ListGrid->setItem(static_cast<int>(r), 0, new QTableWidgetItem(QStr(Model.ListRows[r].first)));
        ListGrid->setItem(static_cast<int>(r), 1, new QTableWidgetItem(QStr(Model.ListRows[r].second)));
    }
    FFilling = false;
}

void TCustomLookupForm::ShowChoice() {
    ChoiceButtons[Model.Choice]->setChecked(true);
    Panels->setVisible(Model.PanelsVisible());
    // The None choice has no page in the stack, so the current page is left as it was.
    if (Model.Choice != TCustomLookupModel::lcNone) Panels->setCurrentIndex(Model.Choice);
}

// The model is loaded first because every control is filled from it. The table combo is filled
// under FFilling, otherwise selecting the stored table would count as a new choice and call
// LookupTableChosen.
void TCustomLookupForm::SetField(TMapTableField* Field) {
    Model.SetField(Field);
    FFilling = true;
    FillLookupCombo(TableCombo, Model.TableNames, Model.LookupTable);
    FFilling = false;
    FillColumnCombos();
    SQLMemo->setPlainText(QStr(Model.SQLText));
    FillListGrid();
    ShowChoice();
    PlaceFormAtCursor(this);
}

// The list rows are not read here, since CellEdited has already brought them into the model edit
// by edit.
void TCustomLookupForm::OkClick() {
    Model.LookupTable = TableCombo->currentIndex() >= 0 ? StdStr(TableCombo->currentText()) : std::string();
    Model.Key = StdStr(KeyCombo->currentText());
    Model.Result = ResultCombo->currentIndex() >= 0 ? StdStr(ResultCombo->currentText()) : std::string();
    // The first entry, index 0, counts as no ordering, just like no selection at all; only entries
    // from index 1 on give a column name.
    Model.Order = OrderCombo->currentIndex() > 0 ? StdStr(OrderCombo->currentText()) : std::string();
    Model.SQLText = StdStr(SQLMemo->toPlainText());
    Model.Ok();
}

// Errors while building the menu are shown here and answered like a dismissed menu. Chosen is
// written only when true is returned.
bool PopupLookupMenu(TSQLConnection* Connection, TLookupMenuItem& Chosen) {
    std::vector<TLookupMenuItem> items;
    try {
        items = BuildLookupMenu(Connection);
    } catch (const std::exception& E) {
        UIServices().ShowException(E.what());
        return false;
    }
    QMenu menu;
    std::vector<std::pair<QAction*, const TLookupMenuItem*>> actions;
    AddLookupMenuItems(&menu, items, actions);
    QAction* picked = menu.exec(QCursor::pos());
    // A dismissed menu gives a null action, which matches no pair, so the loop falls through to
    // false.
    for (const auto& [action, item] : actions)
        if (action == picked) {
            Chosen = *item;
            return true;
        }
    return false;
}

bool CustomLookupDlg(TMapTable* Table, TMapTableField* Field) {
    TCustomLookupForm form(QApplication::activeWindow());
    try {
        // The table has to be set before the field, because SetField already loads the lists from
        // the model. If either call throws, the error is shown and the dialog never opens.
        if (Table) form.SetTable(Table);
        form.SetField(Field);
    } catch (const std::exception& E) {
        UIServices().ShowException(E.what());
        return false;
    }
    return form.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------------

TSQLColumnsForm::TSQLColumnsForm(QWidget* Parent) : QWidget(Parent) {
    setWindowTitle("SQL columns");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Grid = new QTableWidget(0, 5);
    QStringList headers;
    for (const std::string& h : TSQLColumnsModel::Headers()) headers << QStr(h);
    Grid->setHorizontalHeaderLabels(headers);
    Grid->verticalHeader()->hide();
    layout->addWidget(Grid);
    connect(Grid, &QTableWidget::cellChanged, this, [this](int Row, int Column) {
        // Column 4 holds the display label, the one cell whose edits are passed to the model.
        if (FFilling || Column != 4) return;
        Model.SetDisplayLabel(Row, StdStr(Grid->item(Row, Column)->text()));
    });
    // A press on column 3 opens the lookup menu. The custom item goes through the dialog for that
    // row's field, other items are applied by the model directly. A dismissed menu, a cancelled
    // dialog or a refused item leaves the grid as it is.
    connect(Grid, &QTableWidget::cellPressed, this, [this](int Row, int Column) {
        if (Column != 3 || !Model.Table()) return;
        TLookupMenuItem chosen;
        if (!PopupLookupMenu(Model.Table()->Connection(), chosen)) return;
        if (chosen.Kind == TLookupMenuItem::lmCustom) {
            TMapTableField* field = Model.FieldOf(Row, true);
            if (!field || !CustomLookupDlg(Model.Table(), field)) return;
            Model.CustomLookupDone();
        } else if (!Model.MenuItemChosen(Row, chosen)) {
            return;
        }
        Refresh();
    });
}

void TSQLColumnsForm::SetResult(TMapTable* Table, TSQLResult* Result) {
    Model.SetResult(Table, Result);
    Refresh();
}

// Rebuilds every cell from the model. Fresh items replace the old ones, which the table deletes,
// so pointers to items must not be kept across a call. FFilling keeps the new labels from being
// written back as edits.
void TSQLColumnsForm::Refresh() {
    FFilling = true;
    const int rows = Model.RowCount();
    Grid->setRowCount(rows);
    const QFontMetrics metrics(Grid->font());
    for (int c = 0; c < 5; ++c) {
        Grid->setColumnHidden(c, !Model.ColumnShown(c));
        for (int r = 0; r < rows; ++r) {
            auto* item = new QTableWidgetItem(QStr(Model.Cell(r, c)));
            if (!Model.CellEditable(c)) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            Grid->setItem(r, c, item);
            const int wanted = metrics.horizontalAdvance(item->text()) + 20;
            // Columns only grow: a text 90 pixels wide asks for 110, which widens a column of 100
            // but leaves one of 150, so a width the user enlarged survives a refresh.
            if (wanted > Grid->columnWidth(c)) Grid->setColumnWidth(c, wanted);
        }
    }
    FFilling = false;
}

}  // namespace tarvik
