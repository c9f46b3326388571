/*
 * Shows the rows of a data cursor or a dBase file in a read-only grid, and asks for the folder and
 * pattern of a shapefile search. Both viewers share one grid builder but fill it differently: the
 * cursor viewer fetches a limited number of rows into a data set it owns, while the dBase viewer
 * gives the model a callback that reads cells from the file on demand. Neither owns the cursor it
 * is given. A change of the current row updates the label below the grid. The search dialog finds
 * no files itself; it hands its two texts to TShapefileSearchMemory and closes.
 */
#include "dbmanager/forms/ContentViewerForms.h"

#include "data/DBFCursor.h"
#include "data/DataSet.h"
#include "dbmanager/ContentViewers.h"
#include "dbmanager/forms/ResultGrid.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Creates the grid, model and label for either viewer and returns the last two through the
// references. Callers connect to the selection model only after this returns, because setModel
// gives the view a new one.
QTableView* NewContentGrid(QDialog* Form, TResultGridModel*& Model, QLabel*& RowLabel) {
    auto* layout = new QVBoxLayout(Form);
    auto* grid = new QTableView(Form);
    Model = new TResultGridModel(grid);
    grid->setModel(Model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    layout->addWidget(grid, 1);
    RowLabel = new QLabel(Form);
    RowLabel->setObjectName("RowLabel");
    layout->addWidget(RowLabel);
    Form->resize(720, 440);
    return grid;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// cursor content

TViewCursorForm::TViewCursorForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Content");
    Grid = NewContentGrid(this, Model, RowLabel);
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowSelection(); });
}

// FRows is destroyed right after this body, but the grid lives on until the base class deletes its
// children. Clearing the model first keeps it from pointing at freed rows.
TViewCursorForm::~TViewCursorForm() { Model->Clear(); }

void TViewCursorForm::LoadContent(TDataCursor* ACursor, int Limit, bool Restart) {
    // The model must let go of the old data set before FRows.reset() frees it. With a null cursor
    // the method stops after this clean-up, leaving the grid and label empty.
    Model->Clear();
    RowLabel->clear();
    Cursor = ACursor;
    FLimit = Limit;
    FRows.reset();
    if (!Cursor) return;
    if (Restart) Cursor->Reset();
    FRows = std::make_unique<TDataSet>();
    FRows->FetchRows(*Cursor, Limit, 0);
    Model->SetDataSet(FRows.get());
    SizeGridColumns(Grid, 0);
    // Called directly because filling the grid need not change the current row, and the label
    // should show the row count even with nothing selected.
    ShowSelection();
}

void TViewCursorForm::SelectRow(int Row) { Grid->setCurrentIndex(Model->index(Row, 0)); }

// The count is of rows fetched, not of all rows the cursor could deliver, so the limit is passed
// along when no row is current. Row indexes are zero-based: the third row passes 2.
void TViewCursorForm::ShowSelection() {
    if (!FRows) return;
    const int count = static_cast<int>(FRows->RowCount);
    const QModelIndex current = Grid->selectionModel()->currentIndex();
    RowLabel->setText(QStr(current.isValid() ? ContentSelectionText(current.row(), count)
                                             : ContentRowCountText(count, FLimit)));
}

// Blocks until the window is closed; the form and its fetched rows are gone on return. An empty
// Caption keeps the form's own title.
void ViewCSVContent(TDataCursor* Cursor, const std::string& Caption) {
    TViewCursorForm form(QApplication::activeWindow());
    if (!Caption.empty()) form.setWindowTitle(QStr(Caption));
    form.LoadContent(Cursor, 1000, true);
    form.exec();
}

// ---------------------------------------------------------------------------------------------
// dBase content

TTableContentForm::TTableContentForm(QWidget* Parent) : QDialog(Parent) {
    Grid = NewContentGrid(this, Model, RowLabel);
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowSelection(); });
}

// Drops the row callback, which captures this form, before the form goes away.
TTableContentForm::~TTableContentForm() { Model->Clear(); }

void TTableContentForm::LoadTableContent(TDbfCursor* ADbf) {
    Dbf = ADbf;
    Model->Clear();
    RowLabel->clear();
    if (!Dbf) return;
    setWindowTitle(QFileInfo(QStr(Dbf->FileName)).fileName());
    QStringList names;
    // Grid column i is field i of the file, since the callback below passes its column index
    // straight to GetText. A row that cannot be fetched shows empty cells.
    for (int i = 0; i < Dbf->ColumnCount(); ++i) names << QStr(Dbf->Columns()[i]->Name);
    // Cells are read by positioning the file on their row.
    Model->SetRowSource(static_cast<int>(Dbf->Header.RecordCount), names, [this](int Row, int Column) {
        // The row stays where the previous cell of the same row left it.
        return Dbf->CurRow == Row || Dbf->FetchRow(Row) ? Dbf->GetText(Column) : std::string();
    });
    SizeGridColumns(Grid, 0);
    ShowSelection();
}

void TTableContentForm::SelectRow(int Row) { Grid->setCurrentIndex(Model->index(Row, 0)); }

// The total comes from the file header, as does the model's row count; -1 stands for no current
// row.
void TTableContentForm::ShowSelection() {
    if (!Dbf) return;
    const int count = static_cast<int>(Dbf->Header.RecordCount);
    const QModelIndex current = Grid->selectionModel()->currentIndex();
    RowLabel->setText(QStr(ContentSelectionText(current.isValid() ? current.row() : -1, count)));
}

// Dbf is read for as long as the window is open, and showing cells moves its current row, so a
// caller should not count on its position afterwards.
void ViewDbfContent(TDbfCursor* Dbf) {
    TTableContentForm form(QApplication::activeWindow());
    form.LoadTableContent(Dbf);
    form.exec();
}

// ---------------------------------------------------------------------------------------------
// shapefile search

TShapefileSearchForm::TShapefileSearchForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Shapefile search");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    RootEdit = new QLineEdit;
    RootEdit->setObjectName("RootEdit");
    auto* browse = new QPushButton("...");
    browse->setFixedWidth(30);
    PatternEdit = new QLineEdit("*.shp");
    PatternEdit->setObjectName("PatternEdit");
    grid->addWidget(new QLabel("Root path:"), 0, 0);
    grid->addWidget(RootEdit, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel("Search pattern:"), 1, 0);
    grid->addWidget(PatternEdit, 1, 1);
    layout->addLayout(grid);
    AlwaysCheck = new QCheckBox("Always perform this search");
    layout->addWidget(AlwaysCheck);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* search = new QPushButton("Search");
    search->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    buttons->addWidget(search);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The current text is passed in as the folder, and the edit changes only when the picker
    // reports a choice.
    connect(browse, &QPushButton::clicked, this, [this] {
        std::string folder = StdStr(RootEdit->text());
        if (UIServices().SelectDirectory("Search folder shapefiles", folder)) RootEdit->setText(QStr(folder));
    });
    connect(search, &QPushButton::clicked, this, [this] { Search(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Done at each show rather than in the constructor, so a reused dialog picks up what was
// remembered since. The current texts go in, and Fill may replace either.
void TShapefileSearchForm::showEvent(QShowEvent* Event) {
    std::string root = StdStr(RootEdit->text()), pattern = StdStr(PatternEdit->text());
    TShapefileSearchMemory::Fill(root, pattern);
    RootEdit->setText(QStr(root));
    PatternEdit->setText(QStr(pattern));
    QDialog::showEvent(Event);
}

// The values are stored before accept() so that they are in place when the caller sees the dialog
// accepted. Cancel goes to reject() and stores nothing.
void TShapefileSearchForm::Search() {
    TShapefileSearchMemory::Confirm(StdStr(RootEdit->text()), StdStr(PatternEdit->text()));
    accept();
}

}  // namespace tarvik
