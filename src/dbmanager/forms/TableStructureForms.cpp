/*
 * Puts a table's columns on screen and passes what the user does there to logic objects, which
 * hold the state and the SQL text. In the two dialogs a control's signal changes Logic, then Show
 * copies Logic back into the controls, and the SQL memo is read back just before it runs. The
 * structure page works on the table directly: LoadTableStructure fills the grid, cell edits go
 * through StructureSetCellText, and Popup offers commands by grid column, two of which open the
 * dialogs. Programmatic changes raise the same Qt signals as typing, so FShowing and FLoading mark
 * them to be ignored. The restructure dialog needs LoadColumns called before it is run.
 */
#include "dbmanager/forms/TableStructureForms.h"

#include "data/LookupLists.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/forms/CustomColumnsForm.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// Refills an editable combo without its signals reaching the handlers, since clearing and adding
// items would otherwise report text the user never typed. The text is set last because adding the
// first item to an empty combo makes it current and replaces the edit text.
void StructureFillCombo(QComboBox* Box, const std::vector<std::string>& Items, const std::string& Text) {
    const QSignalBlocker block(Box);
    Box->clear();
    for (const std::string& i : Items) Box->addItem(QStr(i));
    Box->setEditText(QStr(Text));
}

QComboBox* StructureDefaultBox() {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->addItems({"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"});
    // Adding the items made the first one current, so the edit text is set after them.
    box->setEditText("");
    return box;
}

}  // namespace

// ---- add column ----

TAddColumnForm::TAddColumnForm(QWidget* Owner, TSQLTable& ATable) : QDialog(Owner), Logic(ATable) {
    setWindowTitle("Add column to table");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    NameEdit = new QLineEdit;
    TypeBox = new QComboBox;
    for (const std::string& t : TAddColumnLogic::TypeChoices()) TypeBox->addItem(QStr(t));
    // With no type current, picking even the first type counts as a change and reaches SetType.
    // The signals are connected further down, so this reset is not reported to Logic.
    TypeBox->setCurrentIndex(-1);
    DeclarationBox = new QComboBox;
    DeclarationBox->setEditable(true);
    DeclarationBox->setMaxVisibleItems(12);
    DefaultBox = StructureDefaultBox();
    form->addRow("Name:", NameEdit);
    form->addRow("Type:", TypeBox);
    form->addRow("Declaration:", DeclarationBox);
    form->addRow("Default:", DefaultBox);
    layout->addLayout(form);
    Memo = new QPlainTextEdit;
    layout->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout;
    AddButton = new QPushButton("Add");
    auto* cancel = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(AddButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(NameEdit, &QLineEdit::textEdited, this, [this](const QString& T) {
        Logic.SetName(StdStr(T));
        Show();
    });
    // A new type brings its own declaration choices and text. The combo is refilled with its
    // signals blocked, so SetDeclaration is not called for text that came from Logic itself.
    connect(TypeBox, &QComboBox::currentIndexChanged, this, [this](int I) {
        Logic.SetType(I);
        StructureFillCombo(DeclarationBox, Logic.DeclarationChoices, Logic.DeclarationText);
        Show();
    });
    // Logic gets the declaration in upper case while the box keeps what was typed, because this
    // form's Show does not write to the box and so leaves the cursor alone.
    connect(DeclarationBox, &QComboBox::editTextChanged, this, [this](const QString& T) {
        Logic.SetDeclaration(StdStr(T).empty() ? "" : UpperCase(StdStr(T)));
        Show();
    });
    connect(DefaultBox, &QComboBox::editTextChanged, this, [this](const QString& T) {
        Logic.SetDefault(StdStr(T));
        Show();
    });
    connect(AddButton, &QPushButton::clicked, this, [this] {
        // The memo can be edited, and its text is what Logic.Add gets to run. Changes typed there
        // last only until a field changes, since Show then writes Logic.SQL over them.
        Logic.SQL = StdStr(Memo->toPlainText());
        try {
            Logic.Add();
            // Reached only when Add did not throw; after an error the dialog stays open with its
            // input for another try.
            accept();
        } catch (const std::exception& e) {
            UIServices().ShowException(e.what());
        }
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Show();
}

TAddColumnForm::~TAddColumnForm() = default;

// Refreshes just the button and the memo. The input controls are left out, so typing is not
// disturbed and no guard against repeated signals is needed here.
void TAddColumnForm::Show() {
    AddButton->setEnabled(Logic.AddEnabled);
    Memo->setPlainText(QStr(Logic.SQL));
}

std::string AddColumnDlg(int X, int Y, TSQLTable& Table) {
    TAddColumnForm form(QApplication::activeWindow(), Table);
    // The size must be settled before the position, which is computed from the form's width and
    // height.
    form.adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(QPoint(X, Y));
    // No screen contains the point when it lies outside the desktop, so the primary one is used.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Keeps the dialog inside the work area. With an area from 0 to 1919 and a form 400 wide,
        // X = 1800 becomes 1519. The outer max wins when the form is wider than the area, so its
        // left edge stays visible.
        X = std::max(area.left(), std::min(X, area.right() - form.width()));
        Y = std::max(area.top(), std::min(Y, area.bottom() - form.height()));
    }
    form.move(X, Y);
    return form.exec() == QDialog::Accepted ? form.Logic.ColumnName : std::string();
}

std::string AddColumnDlgBeside(QWidget* Form, QWidget* Button, TSQLTable& Table) {
    TAddColumnForm form(Form, Table);
    form.adjustSize();
    // Carries the bounds of Form from the placing to the restoring call; both must get the same
    // variable, and the restore comes after the dialog has closed, whether accepted or cancelled.
    TRect saved{};
    PlaceBesideControl(Form, Button, &form, saved);
    const bool ok = form.exec() == QDialog::Accepted;
    RestoreFormBounds(Form, saved);
    return ok ? form.Logic.ColumnName : std::string();
}

// ---- restructure ----

TRestructureTableForm::TRestructureTableForm(QWidget* Owner, TSQLTable& ATable) : QDialog(Owner), Logic(ATable) {
    setWindowTitle("Restructure table");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Table name:"));
    TableNameEdit = new QLineEdit;
    top->addWidget(TableNameEdit, 1);
    layout->addLayout(top);
    auto* middle = new QHBoxLayout;
    ColumnList = new QListWidget;
    // Several columns can be selected at once, and dragging inside the list changes their order;
    // both are reported to Logic below.
    ColumnList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ColumnList->setDragDropMode(QAbstractItemView::InternalMove);
    middle->addWidget(ColumnList, 1);
    auto* editors = new QGridLayout;
    NameEdit = new QLineEdit;
    TypeBox = new QComboBox;
    for (const std::string& t : TRestructureLogic::TypeChoices()) TypeBox->addItem(QStr(t));
    DeclarationBox = new QComboBox;
    DeclarationBox->setEditable(true);
    DeclarationBox->setMaxVisibleItems(12);
    DefaultBox = StructureDefaultBox();
    PrimaryBox = new QCheckBox("Primary key");
    RequiredBox = new QCheckBox("Required");
    IndexedBox = new QCheckBox("Indexed");
    UniqueBox = new QCheckBox("Unique");
    editors->addWidget(new QLabel("Name:"), 0, 0);
    editors->addWidget(NameEdit, 0, 1);
    editors->addWidget(new QLabel("Type:"), 1, 0);
    editors->addWidget(TypeBox, 1, 1);
    editors->addWidget(new QLabel("Declaration:"), 2, 0);
    editors->addWidget(DeclarationBox, 2, 1);
    editors->addWidget(new QLabel("Default:"), 3, 0);
    editors->addWidget(DefaultBox, 3, 1);
    editors->addWidget(PrimaryBox, 4, 1);
    editors->addWidget(RequiredBox, 5, 1);
    editors->addWidget(IndexedBox, 6, 1);
    editors->addWidget(UniqueBox, 7, 1);
    auto* columnButtons = new QHBoxLayout;
    AddButton = new QPushButton("Add");
    UpdateButton = new QPushButton("Update");
    RemoveButton = new QPushButton("Remove");
    columnButtons->addWidget(AddButton);
    columnButtons->addWidget(UpdateButton);
    columnButtons->addWidget(RemoveButton);
    editors->addLayout(columnButtons, 8, 1);
    middle->addLayout(editors);
    layout->addLayout(middle, 1);
    Memo = new QPlainTextEdit;
    layout->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout;
    ExecuteButton = new QPushButton("Execute");
    auto* cancel = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(ExecuteButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Wraps an edit so that it is skipped while Show is writing to the controls and is followed by
    // a Show otherwise. F is captured by value because the wrapper outlives this constructor
    // inside a connection. Handlers with an argument build the wrapper and call it at once, so
    // their by-reference captures are still alive when it runs.
    auto act = [this](const std::function<void()>& F) {
        return [this, F] {
            if (FShowing) return;
            F();
            Show();
        };
    };
    connect(TableNameEdit, &QLineEdit::textEdited, this, [this, act](const QString& T) {
        act([&] { Logic.SetTableName(StdStr(T)); })();
    });
    connect(ColumnList, &QListWidget::itemSelectionChanged, this, act([this] {
                std::vector<int> rows;
                for (const QModelIndex& i : ColumnList->selectionModel()->selectedRows()) rows.push_back(i.row());
                // The selection model promises no order for its rows, so they are sorted to give
                // Logic ascending positions.
                std::sort(rows.begin(), rows.end());
                Logic.Select(rows);
            }));
    connect(ColumnList->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int Start, int, const QModelIndex&, int Row) {
                if (FShowing) return;
                // Qt gives the target as the row in front of which the item lands, counted before
                // the move. Going down, the item's own removal shifts that by one: row 1 dropped
                // before row 4 ends at 3. Going up needs no correction: row 4 dropped before row 1
                // ends at 1.
                Logic.Move(Start, Row > Start ? Row - 1 : Row);
                Show();
            });
    connect(NameEdit, &QLineEdit::textEdited, this, [this, act](const QString& T) {
        act([&] { Logic.EditName(StdStr(T)); })();
    });
    // This signal also fires when Show sets the index, unlike textEdited, which reports typing
    // only. The FShowing test in act is what stops the loop.
    connect(TypeBox, &QComboBox::currentIndexChanged, this, [this, act](int I) { act([&] { Logic.EditType(I); })(); });
    connect(DeclarationBox, &QComboBox::editTextChanged, this, [this, act](const QString& T) {
        act([&] { Logic.EditDeclaration(UpperCase(StdStr(T))); })();
    });
    connect(DefaultBox, &QComboBox::editTextChanged, this, [this, act](const QString& T) {
        act([&] { Logic.EditDefault(StdStr(T)); })();
    });
    // One tick may alter other boxes, since Show rereads the whole set of flags and locks from
    // Logic after the call.
    connect(PrimaryBox, &QCheckBox::toggled, this, [this, act](bool B) { act([&] { Logic.CheckPrimaryKey(B); })(); });
    connect(RequiredBox, &QCheckBox::toggled, this, [this, act](bool B) { act([&] { Logic.CheckRequired(B); })(); });
    connect(IndexedBox, &QCheckBox::toggled, this, [this, act](bool B) { act([&] { Logic.CheckIndexed(B); })(); });
    connect(UniqueBox, &QCheckBox::toggled, this, [this, act](bool B) { act([&] { Logic.CheckUnique(B); })(); });
    connect(AddButton, &QPushButton::clicked, this, act([this] { Logic.Add(); }));
    connect(UpdateButton, &QPushButton::clicked, this, act([this] { Logic.Update(); }));
    connect(RemoveButton, &QPushButton::clicked, this, act([this] { Logic.Remove(); }));
    // Not wrapped in act: success closes the dialog, and failure leaves the memo as the user wrote
    // it.
    connect(ExecuteButton, &QPushButton::clicked, this, [this] {
        Logic.SQL = StdStr(Memo->toPlainText());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            Logic.Execute();
            // Override cursors form a stack, so each exit path pops the one set above exactly
            // once. On failure that happens before the message, which would otherwise appear under
            // the wait cursor.
            QApplication::restoreOverrideCursor();
            accept();
        } catch (const std::exception& e) {
            QApplication::restoreOverrideCursor();
            UIServices().ShowException(e.what());
        }
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 520);
}

TRestructureTableForm::~TRestructureTableForm() = default;

// Must run once before the dialog is shown. Settings that steer the first display, such as
// Logic.SelectColumn and Logic.Caption, have to be made before this call.
void TRestructureTableForm::LoadColumns() {
    Logic.LoadColumns();
    Show();
    NameEdit->setFocus();
}

// Rewrites the controls from Logic. FShowing covers the whole run because the setters emit change
// signals; without it the handlers would write half-updated values back into Logic and call Show
// again.
void TRestructureTableForm::Show() {
    FShowing = true;
    setWindowTitle(QStr(Logic.Caption));
    TableNameEdit->setText(QStr(Logic.TableNameText));
    ColumnList->clear();
    for (const std::string& item : Logic.Items) ColumnList->addItem(QStr(item));
    // Rebuilding the list dropped its selection, so it is restored from Logic. The positions must
    // lie within Items, because item() returns null for a row that does not exist.
    for (int i : Logic.Selection) ColumnList->item(i)->setSelected(true);
    NameEdit->setText(QStr(Logic.NameText));
    TypeBox->setCurrentIndex(Logic.TypeIndex);
    StructureFillCombo(DeclarationBox, Logic.DeclarationChoices, Logic.DeclarationText);
    DefaultBox->setEditText(QStr(Logic.DefaultText));
    PrimaryBox->setChecked(Logic.PrimaryKey);
    RequiredBox->setChecked(Logic.Required);
    RequiredBox->setEnabled(!Logic.RequiredLocked);
    UniqueBox->setChecked(Logic.Unique);
    IndexedBox->setChecked(Logic.Indexed);
    IndexedBox->setEnabled(!Logic.IndexedLocked);
    AddButton->setEnabled(Logic.AddEnabled);
    UpdateButton->setEnabled(Logic.UpdateEnabled);
    RemoveButton->setEnabled(Logic.RemoveEnabled);
    ExecuteButton->setEnabled(Logic.ExecuteEnabled);
    Memo->setPlainText(QStr(Logic.SQL));
    FShowing = false;
}

// Supplies the window for the overload that takes a callback. The form builds its own Logic over
// the same table, and only the caption is carried over from the one passed in; the callback's
// result tells whether the dialog was accepted.
TSQLTable* CreateTableDlg(TSQLConnection& Connection) {
    return CreateTableDlg(Connection, [](TRestructureLogic& Logic) {
        TRestructureTableForm form(QApplication::activeWindow(), Logic.Table);
        form.Logic.Caption = Logic.Caption;
        form.LoadColumns();
        return form.exec() == QDialog::Accepted;
    });
}

// ---- structure page ----

TTableStructureForm::TTableStructureForm(QWidget* Parent) : QWidget(Parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The eight columns are matched by the loop in LoadTableStructure, and Popup tells them apart
    // by number.
    Grid = new QTableWidget(0, 8);
    QStringList captions;
    for (const char* c : StructureGridCaptions) captions << c;
    Grid->setHorizontalHeaderLabels(captions);
    Grid->verticalHeader()->hide();
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Grid);
    connect(Grid, &QWidget::customContextMenuRequested, this, &TTableStructureForm::Popup);
    // Qt raises cellChanged for items placed by code too, so filling the grid would save each cell
    // back if FLoading were not tested.
    connect(Grid, &QTableWidget::cellChanged, this, [this](int Row, int Col) {
        if (FLoading || !Table) return;
        RunReportingErrors([&] { StructureSetCellText(*Table, Row, Col, StdStr(Grid->item(Row, Col)->text())); });
    });
}

// Shows the given table, or an empty grid for null, and remembers it for later edits and menus.
// Calling it again with the same table redraws the grid; the columns are analysed only if Analyzed
// is not set.
void TTableStructureForm::LoadTableStructure(TSQLTable* ATable) {
    FLoading = true;
    Table = ATable;
    Grid->setRowCount(0);
    if (ATable) {
        RunReportingErrors([&] {
            if (!ATable->Analyzed) ATable->AnalyzeTable();
        });
        Grid->setRowCount(ATable->Columns->Count());
        for (int r = 0; r < ATable->Columns->Count(); ++r)
            for (int c = 0; c < 8; ++c) {
                auto* item = new QTableWidgetItem(QStr(StructureCellText(*ATable, r, c)));
                // Columns 0 to 4 are read-only in place; columns 5 to 7 can be typed into. Column
                // 4 is changed through the popup menu instead.
                if (c < 5) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                if ((*ATable->Columns)[r]->PrimaryKey) {
                    QFont bold = item->font();
                    bold.setBold(true);
                    item->setFont(bold);
                }
                if (r % 2 == 0) item->setBackground(QColor(240, 240, 240));
                Grid->setItem(r, c, item);
            }
        Grid->resizeColumnsToContents();
    }
    FLoading = false;
}

// Builds the menu for the clicked grid column. rowAt and columnAt give -1 outside the cells, so a
// click right of the last column counts as col <= 2 and still offers the table-wide commands,
// while those needing a column are added only when row >= 0.
void TTableStructureForm::Popup(const QPoint& At) {
    if (!Table) return;
    const QPoint global = Grid->viewport()->mapToGlobal(At);
    const int row = Grid->rowAt(At.y());
    const int col = Grid->columnAt(At.x());
    QMenu menu(this);
    if (col <= 2) {
        AddCommand(&menu, "Add column...", this, [this, global] {
            RunReportingErrors([&] {
                if (!AddColumnDlg(global.x(), global.y(), *Table).empty()) LoadTableStructure(Table);
            });
        });
        AddCommand(&menu, "Restructure table...", this, [this, row] {
            RunReportingErrors([&] {
                // Comes before the form is built, as the form's Logic is constructed over this
                // table.
                Table->BeginAlter();
                TRestructureTableForm form(this, *Table);
                // Preselects the clicked column; it has to be set before LoadColumns.
                if (row >= 0) form.Logic.SelectColumn = (*Table->Columns)[row]->Name;
                form.LoadColumns();
                if (form.exec() == QDialog::Accepted) LoadTableStructure(Table);
            });
        });
        // Tracking acts on the single clicked row, so it is not offered while several whole rows
        // are selected. The tick shows whether the column has a ColumnId above 0.
        if (row >= 0 && Grid->selectionModel()->selectedRows().size() <= 1) {
            QAction* track = AddCommand(&menu, "Track column", this, [this, row] {
                RunReportingErrors([&] { StructureToggleTracking(*Table, row); });
            });
            track->setCheckable(true);
            track->setChecked((*Table->Columns)[row]->ColumnId > 0);
        }
        if (row >= 0)
            AddCommand(&menu, "Copy column name", this,
                       [this, row] { UIServices().SetClipboardText((*Table->Columns)[row]->Name); });
    } else if (col == 4 && row >= 0) {
        // Stores the chosen lookup list, with id 0 meaning none. The second argument of
        // SaveColumnInfo is true for a column that has no id yet.
        auto choose = [this, row](int32_t Id) {
            RunReportingErrors([&] {
                TSQLColumn& c = *(*Table->Columns)[row];
                c.LookupListId = Id;
                Table->Connection->SaveColumnInfo(c, c.ColumnId == 0);
                // Clearing the flag and analysing again rereads the columns before the grid is
                // redrawn. The reference c is not used past this point, as the analysis may
                // replace the column objects.
                Table->Analyzed = false;
                Table->AnalyzeTable();
                LoadTableStructure(Table);
            });
        };
        AddCommand(&menu, "<None>", this, [choose] { choose(0); });
        // Turns the tree of lists into nested menus; a std::function is used because the lambda
        // calls itself. A hidden list is left out together with its children. A list with a
        // visible child becomes a submenu and cannot be chosen itself, while one whose children
        // are all hidden is an ordinary choice.
        std::function<void(QMenu*, TLookupLists&)> addLists = [&](QMenu* Into, TLookupLists& Lists) {
            for (int i = 0; i < Lists.Count(); ++i) {
                TLookupList* list = Lists[i];
                if (list->Hidden) continue;
                bool visibleChildren = false;
                for (int j = 0; j < list->ChildLists().Count(); ++j)
                    if (!list->ChildLists()[j]->Hidden) visibleChildren = true;
                if (visibleChildren)
                    addLists(Into->addMenu(QStr(list->ListName)), list->ChildLists());
                else
                    AddCommand(Into, QStr(list->ListName), this, [choose, id = list->ListId] { choose(id); });
            }
        };
        RunReportingErrors([&] { addLists(&menu, Table->Connection->LookupLists()); });
    } else if (col == 6 && row >= 0) {
        std::vector<std::string> units;
        RunReportingErrors([&] { units = StructureUnitChoices(*Table->Connection); });
        for (const std::string& u : units)
            AddCommand(&menu, QStr(u), this, [this, row, u] {
                RunReportingErrors([&] { StructureSetCellText(*Table, row, 6, u); });
                // The menu changes the table and not the cell, so the grid is reloaded to show the
                // new unit.
                LoadTableStructure(Table);
            });
    } else {
        // The remaining columns have no menu, nor do columns 4 and 6 when the click is below the
        // last row.
        return;
    }
    menu.exec(global);
}

}  // namespace tarvik
