/*
 * Shows the rows of a query in grids without editing, with a counter and links for loading more.
 * In both forms Load detaches the grid model, drops the old result, fetches under a wait cursor
 * and attaches the model to the new rows. A load replaces what is shown and does not append to it.
 * CurOff records where the last load ended, and the links of the statement preview continue from
 * there. When a fetch throws an Exception, its message takes the place of the counter and the
 * links stay hidden.
 */
#include "dbmanager/forms/SQLPreviewForms.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/SQLBuilder.h"
#include "dbmanager/forms/ResultGrid.h"
#include "features/MapTable.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The anchor's target is a dummy; it is there so that a click emits linkActivated. The link stays
// hidden until a load finds that it should be offered.
QLabel* NewPreviewLink(const QString& Caption, QWidget* Parent) {
    auto* link = new QLabel(Parent);
    link->setText("<a href=\"#\">" + Caption.toHtmlEscaped() + "</a>");
    link->setVisible(false);
    return link;
}

QTableView* NewPreviewGrid(TResultGridModel*& Model, QWidget* Parent) {
    auto* grid = new QTableView(Parent);
    // The grid is the model's parent and frees it, so the pointer handed back through Model is
    // valid only as long as the grid.
    Model = new TResultGridModel(grid);
    grid->setModel(Model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    return grid;
}

// Counter and links of a load, and the grid's columns.
void ShowPreviewLoad(QTableView* Grid, QLabel* Counter, std::initializer_list<QLabel*> Links, int Limit, int Offset,
                     int Rows) {
    // The width passed is a third of the grid but at least 60: a grid 900 wide gives 300, one 150
    // wide gives 60 and not 50.
    SizeGridColumns(Grid, std::max(60, Grid->width() / 3));
    const TPreviewCounter counter = PreviewCounter(Limit, Offset, Rows);
    Counter->setText(QStr(counter.Text));
    for (QLabel* link : Links) link->setVisible(counter.LinksShown);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// statement preview

TSQLPreviewForm::TSQLPreviewForm(QWidget* Parent) : QWidget(Parent), FResults(std::make_unique<TSQLResult>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Grid = NewPreviewGrid(Model, this);
    layout->addWidget(Grid, 1);
    auto* bar = new QHBoxLayout;
    Counter = new QLabel(this);
    Counter->setObjectName("Counter");
    bar->addWidget(Counter);
    bar->addStretch();
    LoadNext1000 = NewPreviewLink("[Load next 1000]", this);
    LoadNext10000 = NewPreviewLink("[Load first 10000]", this);
    LoadAll = NewPreviewLink("[Load all]", this);
    for (QLabel* link : {LoadNext1000, LoadNext10000, LoadAll}) bar->addWidget(link);
    layout->addLayout(bar);
    // CurOff is passed by value, so Load can reset the member to 0 and still fetch from the old
    // position. After a first load of 1000 rows CurOff is 1000, and a click fetches up to 1000
    // rows starting at offset 1000.
    connect(LoadNext1000, &QLabel::linkActivated, this, [this] { Load(1000, CurOff); });
    connect(LoadNext10000, &QLabel::linkActivated, this, [this] { Load(10000, PreviewLoad10000Offset(CurOff)); });
    connect(LoadAll, &QLabel::linkActivated, this, [this] { Load(-1, 0); });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) {
                if (OnRowChange) OnRowChange(Current.isValid() ? Current.row() : -1);
            });
}

// FResults is destroyed before the child widgets, which the base class deletes later. Clearing the
// model first keeps it from pointing at a freed result in between.
TSQLPreviewForm::~TSQLPreviewForm() { Model->Clear(); }

int TSQLPreviewForm::RowCount() const { return static_cast<int>(FResults->RowCount); }

void TSQLPreviewForm::LoadResults(TSQLConnection* Connection, const std::string& Sql, bool ForceReload) {
    // The same statement on the same connection is not fetched again unless forced, which also
    // keeps the rows and offset the user has reached through the links.
    if (!ForceReload && Sql == FResults->SQL && Connection == FResults->Connection) return;
    FResults->Connection = Connection;
    FResults->SQL = Sql;
    Load(1000, 0);
}

void TSQLPreviewForm::Load(int Limit, int Offset) {
    Model->Clear();
    FResults->Clear();
    CurOff = 0;
    // A statement of blanks counts as none. The form then goes blank without querying or showing
    // an error.
    if (!FResults->Connection || Trim(FResults->SQL).empty()) {
        Counter->clear();
        for (QLabel* link : {LoadNext1000, LoadNext10000, LoadAll}) link->setVisible(false);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        FResults->FetchRows(Limit, Offset);
    } catch (const Exception& e) {
        QApplication::restoreOverrideCursor();
        // Drops whatever a fetch had read before it failed. The model was cleared above and is not
        // attached again, so the grid stays empty.
        FResults->Clear();
        Counter->setText(QStr(e.Message()));
        for (QLabel* link : {LoadNext1000, LoadNext10000, LoadAll}) link->setVisible(false);
        return;
    }
    QApplication::restoreOverrideCursor();
    Model->SetDataSet(FResults.get());
    const int rows = static_cast<int>(FResults->RowCount);
    ShowPreviewLoad(Grid, Counter, {LoadNext1000, LoadNext10000, LoadAll}, Limit, Offset, rows);
    CurOff = Offset + rows;
    // The caption is worked out from the new CurOff, the same value a click passes to
    // PreviewLoad10000Offset, so this must come after the line above.
    LoadNext10000->setText("<a href=\"#\">" + QStr(PreviewLoad10000Caption(CurOff)) + "</a>");
}

// ---------------------------------------------------------------------------------------------
// linked-table preview

TMapTablePreviewForm::TMapTablePreviewForm(QWidget* Parent) : QWidget(Parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Grid = NewPreviewGrid(Model, this);
    layout->addWidget(Grid, 1);
    auto* bar = new QHBoxLayout;
    Counter = new QLabel(this);
    Counter->setObjectName("Counter");
    bar->addWidget(Counter);
    bar->addStretch();
    Load10000 = NewPreviewLink("[Load 10000]", this);
    LoadAll = NewPreviewLink("[Load all]", this);
    bar->addWidget(Load10000);
    bar->addWidget(LoadAll);
    layout->addLayout(bar);
    connect(Load10000, &QLabel::linkActivated, this, [this] { Load(10000); });
    connect(LoadAll, &QLabel::linkActivated, this, [this] { Load(-1); });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) {
                // Unlike the statement preview, this form does not report the loss of the current
                // row: the listener gets valid indexes only, never -1.
                if (OnRowChange && Current.isValid()) OnRowChange(Current.row());
            });
}

TMapTablePreviewForm::~TMapTablePreviewForm() { Model->Clear(); }

void TMapTablePreviewForm::LoadResults(TMapTable* AMapTable, const std::string& AExtraFilter) {
    MapTable = AMapTable;
    ExtraFilter = AExtraFilter;
    Load(1000);
}

void TMapTablePreviewForm::Load(int Limit) {
    Model->Clear();
    // The model has to let go first, since this frees the result. Resetting everything up front
    // means that each early return below leaves an empty grid, a blank counter or a message, and
    // no links.
    FResults.reset();
    CurOff = 0;
    Counter->clear();
    Load10000->setVisible(false);
    LoadAll->setVisible(false);
    if (!MapTable) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const std::string sql = MapTable->GetCursorSQL(true, std::string(), ExtraFilter, Limit);
        // An empty statement from the table is not an error: FResults stays null and the method
        // returns with the counter blank.
        if (!sql.empty()) FResults = MapTable->GetResultset(sql, Limit);
    } catch (const Exception& e) {
        QApplication::restoreOverrideCursor();
        FResults.reset();
        Counter->setText(QStr(e.Message()));
        return;
    }
    QApplication::restoreOverrideCursor();
    if (!FResults) return;
    Model->SetDataSet(FResults.get());
    const int rows = static_cast<int>(FResults->RowCount);
    ShowPreviewLoad(Grid, Counter, {Load10000, LoadAll}, Limit, 0, rows);
    CurOff = rows;
}

void ShowSQLPreview(const std::string& Caption, TSQLConnection* Connection, const std::string& Sql) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStr(Caption.empty() ? std::string("SQL result") : Caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* preview = new TSQLPreviewForm(&dialog);
    layout->addWidget(preview);
    dialog.resize(800, 500);
    // Loads before exec, which blocks until the window is closed. The links still work meanwhile,
    // as exec runs its own event loop.
    preview->LoadResults(Connection, Sql, true);
    dialog.exec();
}

}  // namespace tarvik
