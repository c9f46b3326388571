/*
 * Shows a query result in its own window, with a row counter, a thumbnail panel and a popup menu
 * of export and map commands. SetResult attaches the data and connects the grid's selection. From
 * then on a change of the focused row updates the counter and reloads the thumbnails, while a
 * change of the selection restarts a timer that notifies the listener. The model and the thumbnail
 * viewer point at results that this form holds, so they must be detached before those are freed.
 */
#include "dbmanager/forms/SQLResultForm.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/forms/GridView.h"
#include "dbmanager/forms/ResultGrid.h"
#include "dbmanager/forms/SQLHelperForms.h"
#include "documents/forms/ViewThumbnails.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "projectdb/MapSelectionHooks.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tarvik {


TSQLResultForm::TSQLResultForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setWindowTitle("SQL result");
    // Closing the window deletes the form, so it has to be created with new, and a pointer kept
    // elsewhere is no longer valid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    Splitter = new QSplitter(Qt::Horizontal);
    SQLGrid = new QTableView;
    Model = new TResultGridModel(SQLGrid);
    SQLGrid->setModel(Model);
    SQLGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SQLGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view does not take ownership of a delegate; passing SQLGrid as its parent is what gets
    // it freed.
    SQLGrid->setItemDelegate(new TResultCellDelegate(SQLGrid));
    SQLGrid->horizontalHeader()->setSectionsMovable(true);
    SQLGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SQLGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FGridView = std::make_unique<TTableGridView>(SQLGrid);
    ThumbnailsOuterPanel = new QWidget;
    auto* thumbLayout = new QVBoxLayout(ThumbnailsOuterPanel);
    thumbLayout->setContentsMargins(0, 0, 0, 0);
    FThumbnails = new TViewThumbnailsForm(ThumbnailsOuterPanel);
    thumbLayout->addWidget(FThumbnails);
    FThumbnails->show();
    // Lets the viewer have its pictures read again through LoadThumbnails, which also replaces the
    // result set the viewer is showing.
    FThumbnails->ReloadCallback = TReloadCallback(this, &TSQLResultForm::LoadThumbnails);
    Splitter->addWidget(SQLGrid);
    Splitter->addWidget(ThumbnailsOuterPanel);
    // Only the grid has a stretch factor, so extra width from resizing the window goes to it and
    // the panel keeps its size.
    Splitter->setStretchFactor(0, 1);
    ThumbnailsOuterPanel->hide();
    layout->addWidget(Splitter, 1);
    CounterLabel = new QLabel;
    layout->addWidget(CounterLabel);
    SelectionChangeTimer = new QTimer(this);
    SelectionChangeTimer->setSingleShot(true);
    // Each selection change starts the interval again. Dragging over 50 rows therefore gives one
    // OnSelectionChange, 100 ms after the last change, and not 50.
    SelectionChangeTimer->setInterval(100);
    connect(SelectionChangeTimer, &QTimer::timeout, this, [this] {
        SelectionChangeTimer->stop();
        if (OnSelectionChange) OnSelectionChange();
    });

    PopupMenu = new QMenu(this);
    LocateItem = AddCommand(PopupMenu, "Locate on map", this, [this] { RunReportingErrors([this] { LocateOnMap(); }); });
    GotoItem = AddCommand(PopupMenu, "Go to coordinate", this, [this] { RunReportingErrors([this] { GoToCoordinate(); }); });
    CopyValueItem = AddCommand(PopupMenu, "Copy value", this, [this] { CopyValue(); });
    QMenu* copyColumn = PopupMenu->addMenu("Copy column");
    AddCommand(copyColumn, "Newline separated", this, [this] { RunReportingErrors([this] { CopyColumn(false); }); });
    AddCommand(copyColumn, "Comma separated", this, [this] { RunReportingErrors([this] { CopyColumn(true); }); });
    CopyColumnItem = copyColumn->menuAction();
    QMenu* selected = PopupMenu->addMenu("Selected rows");
    AddRowCommands(selected, true);
    SelectedRowsItem = selected->menuAction();
    QMenu* all = PopupMenu->addMenu("All rows");
    AddRowCommands(all, false);
    AllRowsItem = all->menuAction();
    QMenu* add = PopupMenu->addMenu("Add");
    AddCommand(add, "Photograph...", this, [this] { RunReportingErrors([this] { AddPhotograph(); }); });
    add->addAction("Document...")->setEnabled(false);
    AddItem = add->menuAction();
    connect(SQLGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        // Which commands apply depends on the current cell and selection, so the items are brought
        // up to date just before the menu opens.
        UpdatePopupMenu();
        PopupMenu->popup(SQLGrid->viewport()->mapToGlobal(At));
    });
    resize(720, 420);
}

TSQLResultForm::~TSQLResultForm() {
    // The viewer shows rows of Thumbnails: it lets go of them before they are freed.
    FThumbnails->LoadResultSet(nullptr, nullptr);
    // The model goes on living until the grid is deleted with the child widgets, so it must drop
    // its pointer before the result is freed below.
    Model->Clear();
    Thumbnails.reset();
    // A result passed with OwnResult false belongs to the caller, who must keep it until this form
    // is gone or has been given another one.
    if (OwnsResult) delete SQLResult;
}

// Fills the "Selected rows" and "All rows" submenus with the same commands. Selected is captured
// by value because the commands run long after this method has returned.
void TSQLResultForm::AddRowCommands(QMenu* Menu, bool Selected) {
    AddCommand(Menu, "Copy to clipboard", this, [this, Selected] { RunReportingErrors([this, Selected] { CopyToClipboard(Selected); }); });
    AddCommand(Menu, "Open as spreadsheet", this,
               [this, Selected] { RunReportingErrors([this, Selected] { OpenAsSpreadsheet(Selected); }); });
    AddCommand(Menu, "Save to table...", this, [this, Selected] { RunReportingErrors([this, Selected] { SaveToTable(Selected); }); });
    AddCommand(Menu, "Save to file...", this, [this, Selected] { RunReportingErrors([this, Selected] { SaveToFile(Selected); }); });
    AddCommand(Menu, "Substitute into SQL...", this,
               [this, Selected] { RunReportingErrors([this, Selected] { SubstituteIntoSQL(Selected); }); });
}

void TSQLResultForm::SetResult(TSQLResult* AResults, bool OwnResult) {
    // Passing the result that is already shown skips the release, which would free the object
    // about to be attached. In that case the call just refreshes the grid and the ownership flag.
    if (SQLResult && SQLResult != AResults) {
        FThumbnails->LoadResultSet(nullptr, nullptr);
        Thumbnails.reset();
        Model->Clear();
        if (OwnsResult) delete SQLResult;
    }
    SQLResult = AResults;
    OwnsResult = OwnResult;
    SelectedRows.clear();
    Model->SetDataSet(AResults);
    if (!AResults) {
        CounterLabel->clear();
        return;
    }
    const QFontMetrics header(SQLGrid->horizontalHeader()->font());
    // Sized from the header text alone, without reading cells, so the cost does not grow with the
    // rows. A caption 30 pixels wide gives the minimum of 60, one of 100 gives 120.
    for (int c = 0; c < Model->columnCount(); ++c)
        SQLGrid->setColumnWidth(c, std::max(60, header.horizontalAdvance(Model->headerData(c, Qt::Horizontal).toString()) + 20));
    CounterLabel->setText(QString::asprintf("%d row(s)", static_cast<int>(AResults->RowCount)));
    // The selection model is made anew with the model's reset: connect once per result.
    auto* selection = SQLGrid->selectionModel();
    // If the selection model is still the one from an earlier call, connecting again without this
    // would run FocusedRowChanged twice for one move.
    disconnect(selection, nullptr, this, nullptr);
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) { FocusedRowChanged(Current.isValid() ? Current.row() : -1); });
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
}

void TSQLResultForm::FocusedRowChanged(int Row) {
    if (!SQLResult || Row < 0) return;
    // Row counts from 0 and the label from 1, so the first of 5 rows reads "Row 1 of 5".
    CounterLabel->setText(QString::asprintf("Row %d of %d", Row + 1, static_cast<int>(SQLResult->RowCount)));
    if (OnRowChange) OnRowChange(Row);
    // The selection follows the focus in the same event; read it once it has.
    QTimer::singleShot(0, this, [this] { LoadThumbnails(); });
}

void TSQLResultForm::SelectionChanged() {
    SelectedRows.clear();
    for (const QModelIndex& index : SQLGrid->selectionModel()->selectedRows()) SelectedRows.push_back(index.row());
    // Qt does not promise the rows in grid order, so they are sorted to give listeners ascending
    // indexes whatever way the user selected them.
    std::sort(SelectedRows.begin(), SelectedRows.end());
    SelectionChangeTimer->start();
}

std::vector<int64_t> TSQLResultForm::GridSelectedRows() const { return FGridView->SelectedRows(); }

void TSQLResultForm::LoadThumbnails() {
    // The viewer lets go before its result set is freed in the next line. If loading fails below,
    // Thumbnails stays null and the panel is hidden.
    FThumbnails->LoadResultSet(nullptr, nullptr);
    Thumbnails.reset();
    Selection.clear();
    if (SQLResult) {
        try {
            Thumbnails = LoadResultThumbnails(*SQLResult, GridSelectedRows(), Selection, KeyCol);
        } catch (const std::exception& e) {
            UIServices().ShowException(e.what());
        }
    }
    // Selection and KeyCol are handed over before LoadResultSet, so the viewer already has the
    // matching keys when it gets the new pictures.
    FThumbnails->Selection = Selection;
    FThumbnails->KeyCol = KeyCol >= 0 && SQLResult ? SQLResult->Columns()[KeyCol]->Name : std::string();
    if (Thumbnails) FThumbnails->LoadResultSet(Thumbnails.get(), nullptr);
    const bool shown = Thumbnails && Thumbnails->RowCount > 0;
    ThumbnailsOuterPanel->setVisible(shown);
    if (shown && Splitter->width() > 0) {
        // The panel gets its preferred width or a quarter of the splitter, whichever is larger,
        // and 10 pixels are left for the handle. With a width of 1000 and a hint of 200, the panel
        // takes 250 and the grid 740.
        const int panel = std::max(ThumbnailsOuterPanel->sizeHint().width(), Splitter->width() / 4);
        Splitter->setSizes({Splitter->width() - panel - 10, panel});
    }
}

bool TSQLResultForm::FocusedCoordinate(double& Lat, double& Lon) const {
    const QModelIndex current = SQLGrid->currentIndex();
    if (!SQLResult || !current.isValid()) return false;
    const int row = current.row(), col = current.column();
    const auto text = [this, row](int c) { return StdStr(Model->CellText(row, c)); };
    // Passes the focused cell with its left and right neighbours, so a pair can be found from
    // either of its two cells. A neighbour beyond the edge is an empty string: in column 0 the
    // first argument is empty.
    return ResultCoordinatePair(col > 0 ? text(col - 1) : std::string(), text(col),
                                col + 1 < Model->columnCount() ? text(col + 1) : std::string(), Lat, Lon);
}

void TSQLResultForm::UpdatePopupMenu() {
    const std::vector<int64_t> rows = GridSelectedRows();
    SelectedRowsItem->setEnabled(!rows.empty());
    LocateItem->setVisible(true);
    double lat = 0, lon = 0;
    // MapGoto is reached only when a pair was found. Here it is passed true and just its answer
    // counts; GoToCoordinate passes false for the same pair.
    GotoItem->setVisible(FocusedCoordinate(lat, lon) && MapGoto(lat, lon, true));
    AddItem->setVisible(!Selection.empty());
    CopyColumnItem->setVisible(rows.size() > 1);
}

void TSQLResultForm::LocateOnMap() {
    const std::vector<int64_t> rows = GridSelectedRows();
    if (!SQLResult || rows.empty()) return;
    LocateResultRows(*SQLResult, rows, MasterTable, OnCustomLocate);
}

void TSQLResultForm::GoToCoordinate() {
    double lat = 0, lon = 0;
    if (FocusedCoordinate(lat, lon)) MapGoto(lat, lon, false);
}

void TSQLResultForm::CopyValue() {
    const QModelIndex current = SQLGrid->currentIndex();
    if (!current.isValid()) return;
    UIServices().SetClipboardText(StdStr(Model->CellText(current.row(), current.column())));
}

void TSQLResultForm::CopyColumn(bool CommaSeparated) {
    TGridHelper helper(FGridView.get(), SQLResult);
    UIServices().SetClipboardText(helper.GetColumnText(true, !CommaSeparated));
}

void TSQLResultForm::CopyToClipboard(bool Selected) {
    TGridHelper helper(FGridView.get(), SQLResult);
    UIServices().SetClipboardText(helper.GetCSV(Selected));
}

void TSQLResultForm::OpenAsSpreadsheet(bool Selected) {
    TGridHelper helper(FGridView.get(), SQLResult);
    helper.OpenSpreadsheet(Selected);
}

void TSQLResultForm::SaveToTable(bool Selected) {
    if (!SQLResult) return;
    const std::vector<int64_t> rows = GridSelectedRows();
    // Null stands for all rows, while a list limits the export to its rows. Both exports follow
    // this, and the menu disables the selected variant when nothing is selected.
    SaveResultToTable(*SQLResult, Selected ? &rows : nullptr);
}

void TSQLResultForm::SaveToFile(bool Selected) {
    if (!SQLResult) return;
    const std::vector<int64_t> rows = GridSelectedRows();
    SaveResultToFile(*SQLResult, Selected ? &rows : nullptr);
}

void TSQLResultForm::SubstituteIntoSQL(bool Selected) {
    if (!SQLResult) return;
    TForEachSQLForm form(this);
    // FromResult and Grid must be set before exec, because the form copies them into its Logic
    // when first shown. Grid stays null for all rows.
    form.FromResult = SQLResult;
    if (Selected) form.Grid = FGridView.get();
    form.exec();
}

void TSQLResultForm::AddPhotograph() {
    if (!Selection.empty()) FThumbnails->AddPhotographs();
}

TSQLResultForm* ShowSQLResult(const std::string& Caption, TSQLConnection& Connection, const std::string& SQL) {
    // Runs the query before creating the window, so a statement that throws leaves no empty form
    // behind.
    std::unique_ptr<TSQLResult> result = Connection.GetSQLResult(SQL, -1);
    auto* form = new TSQLResultForm(nullptr);
    form->setWindowTitle(QStr(Caption));
    // Ownership passes from the unique_ptr to the form, which deletes the result in its destructor
    // or when SetResult brings another one.
    form->SetResult(result.release(), true);
    form->show();
    return form;
}

}  // namespace tarvik
