/*
 * Shows the rows of a table in a grid, with a filter line, sorting by header, a strip of
 * thumbnails and a context menu of row commands. Content loads and keeps the rows, while the
 * grid's model asks it for cell texts on demand. Rows are therefore mostly replaced through
 * Reload, which detaches the strip and the model first, runs the load, and lets ShowRows fit the
 * grid to the result. The filter line is copied into Content.FilterText before a table is loaded
 * or refreshed. A load may also be put off until the form is shown.
 */
#include "dbmanager/forms/TableContentForm.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/forms/CSVFormatForm.h"
#include "dbmanager/forms/EditRowsForm.h"
#include "dbmanager/forms/GridView.h"
#include "dbmanager/forms/ResultGrid.h"
#include "documents/forms/ViewThumbnails.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

// The parts hang together by Qt ownership: the splitter takes the grid and the thumbnail panel,
// the grid owns its model and delegate, and the panel owns the strip. The caller has only to give
// Splitter a parent, and the pointers stay valid as long as it lives.
TContentGridParts MakeContentGrid() {
    TContentGridParts parts;
    parts.Grid = new QTableView;
    parts.Model = new TResultGridModel(parts.Grid);
    parts.Grid->setModel(parts.Model);
    parts.Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    parts.Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    parts.Grid->setItemDelegate(new TResultCellDelegate(parts.Grid));
    // With this policy the grid emits a signal instead of opening a menu itself; the form answers
    // it with Popup.
    parts.Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    parts.Grid->horizontalHeader()->setSectionsClickable(true);
    parts.Splitter = new QSplitter(Qt::Horizontal);
    parts.Splitter->addWidget(parts.Grid);
    parts.ThumbnailPanel = new QWidget;
    auto* thumbLayout = new QVBoxLayout(parts.ThumbnailPanel);
    thumbLayout->setContentsMargins(0, 0, 0, 0);
    parts.Thumbnails = new TViewThumbnailsForm(parts.ThumbnailPanel);
    thumbLayout->addWidget(parts.Thumbnails);
    parts.Thumbnails->show();
    parts.Splitter->addWidget(parts.ThumbnailPanel);
    parts.Splitter->setStretchFactor(0, 1);
    // The panel stays out of sight until the focused row turns out to have something to show.
    parts.ThumbnailPanel->hide();
    return parts;
}

TSQLTableContentForm::TSQLTableContentForm(QWidget* Parent) : QWidget(Parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const TContentGridParts parts = MakeContentGrid();
    ContentGrid = parts.Grid;
    Model = parts.Model;
    Splitter = parts.Splitter;
    ThumbnailPanel = parts.ThumbnailPanel;
    FThumbnails = parts.Thumbnails;
    FGridView = std::make_unique<TTableGridView>(ContentGrid);
    layout->addWidget(Splitter, 1);

    auto* statusBar = new QHBoxLayout;
    StatusLabel = new QLabel(" Row # of # ");
    LoadAllLabel = new QLabel("<a href=\"all\">[load all]</a>");
    LoadAllLabel->hide();
    FilterButton = new QToolButton;
    FilterButton->setText("Filter");
    FilterButton->setCheckable(true);
    // In this mode the button and its arrow act separately: a click on the button toggles the
    // filter panel, the arrow opens the history.
    FilterButton->setPopupMode(QToolButton::MenuButtonPopup);
    HistoryMenu = new QMenu(FilterButton);
    // Not shown on a button's menu: it names the menu in the report of a failed filling.
    HistoryMenu->setTitle(QStr("Filter history"));
    FilterButton->setMenu(HistoryMenu);
    statusBar->addWidget(StatusLabel, 1);
    statusBar->addWidget(LoadAllLabel);
    statusBar->addWidget(FilterButton);
    layout->addLayout(statusBar);

    FilterPanel = new QWidget;
    auto* filterLayout = new QHBoxLayout(FilterPanel);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    ContentFilterEdit = new QLineEdit;
    ApplyButton = new QPushButton("Apply");
    ApplyButton->setDefault(true);
    ApplyButton->hide();
    filterLayout->addWidget(ContentFilterEdit, 1);
    filterLayout->addWidget(ApplyButton);
    FilterPanel->hide();
    layout->addWidget(FilterPanel);

    connect(LoadAllLabel, &QLabel::linkActivated, this,
            [this] { Reload([this] { Content.LoadTableContent(-1); }); });
    connect(ContentGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int Section) { Reload([this, Section] { Content.HeaderClick(Section); }); });
    connect(ContentGrid, &QWidget::customContextMenuRequested, this, &TSQLTableContentForm::Popup);
    connect(ContentGrid, &QAbstractItemView::doubleClicked, this, [this] { EditRows(false); });
    OnClick(FilterButton, this, [this] { ToggleFilter(); });
    OnMenuShow(HistoryMenu, this, [this] { ShowHistory(); });
    // textEdited comes from typing only, not from setText, so code that fills the line must show
    // or hide the Apply button itself.
    connect(ContentFilterEdit, &QLineEdit::textEdited, this, [this] { ApplyButton->show(); });
    // click() also works on a hidden button, so Enter applies the filter again even when the text
    // has not changed.
    connect(ContentFilterEdit, &QLineEdit::returnPressed, ApplyButton, &QPushButton::click);
    connect(ApplyButton, &QPushButton::clicked, this, [this] {
        Content.FilterText = StdStr(ContentFilterEdit->text());
        // Stays false if the load fails before giving an answer, which leaves the Filter button
        // up.
        bool down = false;
        Reload([this, &down] { down = Content.ApplyFilter(); });
        FilterButton->setChecked(down);
        ApplyButton->hide();
    });
    // The selection model belongs to the model set in MakeContentGrid. Setting another model on
    // the grid would create a new selection model and lose this connection, so the existing one is
    // refilled instead.
    connect(ContentGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateStatus();
        ShowThumbnails();
    });
}

TSQLTableContentForm::~TSQLTableContentForm() {
    // The strip shows rows of Content.Thumbnails: it lets go of them before they are freed.
    FThumbnails->LoadResultSet(nullptr, nullptr);
    // The model fetches its cells from Content. Child widgets are destroyed by the QWidget base
    // after the members of this class, so a model still holding rows would outlive its source.
    Model->Clear();
}

void TSQLTableContentForm::ShowThumbnails() {
    // The strip lets go of the previous row's thumbnails before Content loads others in their
    // place.
    FThumbnails->LoadResultSet(nullptr, nullptr);
    const QModelIndex current = ContentGrid->currentIndex();
    bool any = false;
    // With no current row, or when loading fails, any stays false and the panel is hidden.
    RunReportingErrors([&] { any = current.isValid() && Content.LoadThumbnails(current.row()); });
    ThumbnailPanel->setVisible(any);
    if (!any) return;
    // The stream lives until this method returns, and stays null for a row without a sketch.
    std::unique_ptr<TBytesStream> sketch;
    if (Content.HasSketch)
        sketch = std::make_unique<TBytesStream>(
            std::vector<uint8_t>(Content.SketchBytes.begin(), Content.SketchBytes.end()));
    FThumbnails->LoadResultSet(Content.Thumbnails.get(), sketch.get());
}

// Load runs at once, inside this call, so callers may capture their locals by reference. The order
// matters: while Content exchanges its rows, neither the strip nor the model may still refer to
// the old ones.
void TSQLTableContentForm::Reload(const std::function<void()>& Load) {
    FThumbnails->LoadResultSet(nullptr, nullptr);
    ThumbnailPanel->hide();
    Model->Clear();
    RunReportingErrors(Load);
    // Runs after a failed load too, so grid, status and link match whatever Content holds then.
    ShowRows();
}

void TSQLTableContentForm::ShowRows() {
    TSQLResult* rows = Content.ContentResultSet.get();
    if (!rows) {
        Model->Clear();
    } else {
        QStringList columns;
        for (int c = 0; c < rows->ColumnCount(); ++c) columns << QStr(rows->Columns()[c]->Name);
        // The model gets a row count, the column names and a callback, not the rows themselves.
        // The callback asks Content at the time a cell is needed, so it must be withdrawn with
        // Clear before the rows go away.
        Model->SetRowSource(static_cast<int>(rows->RowCount), columns,
                            [this](int Row, int Col) { return Content.CellText(Row, Col); });
        SizeGridColumns(ContentGrid, 0);
        QHeaderView* header = ContentGrid->horizontalHeader();
        // The arrow may still stand on a column of the former order, so it is removed before the
        // new one is looked for.
        header->setSortIndicatorShown(false);
        for (int c = 0; c < rows->ColumnCount(); ++c) {
            const std::string quoted = Content.SQLConnection->QuoteIdent(rows->Columns()[c]->Name);
            // OrderBy is compared as text. If a column is quoted as "Name", an OrderBy of "Name"
            // DESC, quotes included, puts a descending arrow on it; any other wording leaves the
            // header without an arrow.
            if (Content.OrderBy == quoted || Content.OrderBy == quoted + " DESC") {
                header->setSortIndicatorShown(true);
                header->setSortIndicator(c, Content.OrderBy == quoted ? Qt::AscendingOrder : Qt::DescendingOrder);
                // The columns were sized before the arrow was known, so the sorted one gets 20
                // pixels more.
                ContentGrid->setColumnWidth(c, ContentGrid->columnWidth(c) + 20);
            }
        }
    }
    StatusLabel->setText(QStr(Content.Status));
    LoadAllLabel->setVisible(Content.LoadAllVisible);
}

void TSQLTableContentForm::UpdateStatus() {
    const QModelIndex current = ContentGrid->currentIndex();
    // A row of -1 tells Content that no row has the focus.
    StatusLabel->setText(QStr(Content.FocusStatus(current.isValid() ? current.row() : -1)));
    LoadAllLabel->setVisible(Content.ContentRowCountEstimated);
}

void TSQLTableContentForm::LoadTableContent(TSQLConnection* AConnection, const std::string& ATableName,
                                            const std::string& AJoin, const std::string& AFilter) {
    Content.FilterText = StdStr(ContentFilterEdit->text());
    Reload([&] { Content.LoadTableContent(AConnection, ATableName, AJoin, AFilter); });
}

// Unlike the other overload this one can leave the rows unread: Content notes the table, and the
// reading happens now if the form is visible, otherwise in showEvent.
void TSQLTableContentForm::LoadTableContent(TSQLTable* ATable, const std::string& AFilter) {
    Model->Clear();
    RunReportingErrors([&] { Content.LoadTableContent(ATable, AFilter); });
    // No rows are shown at this point, so a row count or link of the previous table must not
    // remain.
    StatusLabel->clear();
    LoadAllLabel->hide();
    if (isVisible()) FirstLoad();
}

void TSQLTableContentForm::FirstLoad() {
    // showEvent comes here every time the form appears, so without a load waiting the call has to
    // end without touching the rows on display.
    if (!Content.DeferLoad) return;
    Content.FilterText = StdStr(ContentFilterEdit->text());
    Reload([this] { Content.FirstLoad(); });
}

void TSQLTableContentForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    FirstLoad();
}

void TSQLTableContentForm::Refresh() {
    // A text typed but not yet applied is handed over as well.
    Content.FilterText = StdStr(ContentFilterEdit->text());
    Reload([this] { Content.Refresh(); });
}

// Only resets the filter and its controls. The rows on display stay as they are until the caller
// loads again.
void TSQLTableContentForm::ClearFilter() {
    ContentFilterEdit->clear();
    ApplyButton->hide();
    FilterButton->setChecked(false);
    Content.FilterText.clear();
}

void TSQLTableContentForm::CloseTableContent() {
    // Emptied first, because the model still reads its cells from the rows that Content is about
    // to drop.
    Model->Clear();
    Content.CloseTableContent();
}

std::vector<int64_t> TSQLTableContentForm::SelectedRows() const { return FGridView->SelectedRows(); }

void TSQLTableContentForm::ToggleFilter() {
    if (!FilterPanel->isVisible()) {
        FilterPanel->show();
        ApplyButton->hide();
        // Opening the panel costs a reload only when the line holds something other than the
        // default filter.
        if (StdStr(ContentFilterEdit->text()) != Content.DefaultFilter) {
            Content.FilterText = StdStr(ContentFilterEdit->text());
            Reload([this] { Content.LoadTableContent(Content.SQLConnection, Content.TableName, Content.Join,
                                                     Content.DefaultFilter); });
        }
    } else {
        FilterPanel->hide();
        // Closing the panel drops the user's filter and goes back to the default one. With an
        // empty line there is nothing to undo and the rows stay.
        if (!ContentFilterEdit->text().isEmpty()) {
            ContentFilterEdit->clear();
            Content.FilterText.clear();
            Reload([this] { Content.LoadTableContent(Content.SQLConnection, Content.TableName, Content.Join,
                                                     Content.DefaultFilter); });
        }
    }
    // A checkable button changes its state on a click by itself. Setting it from the event loop,
    // once the click is over, makes it follow the panel's real visibility. The form is the timer's
    // context, so nothing runs after its destruction.
    QTimer::singleShot(0, this, [this] { FilterButton->setChecked(FilterPanel->isVisible()); });
}

void TSQLTableContentForm::ShowHistory() {
    // The entries are rebuilt at every opening, so filters added since the last time appear.
    HistoryMenu->clear();
    for (const std::string& filter : Content.FilterHistory()) {
        // The filter is captured by value, since the list walked here is gone by the time an entry
        // is chosen. Choosing one only fills the line and offers Apply; no rows are loaded yet.
        AddCommand(HistoryMenu, QStr(filter), this, [this, filter] {
            ContentFilterEdit->setText(QStr(filter));
            FilterPanel->show();
            ApplyButton->show();
            FilterButton->setChecked(true);
        });
    }
    HistoryMenu->addSeparator();
    AddCommand(HistoryMenu, "Clear history", this, [this] { RunReportingErrors([this] { Content.ClearHistory(); }); });
}

void TSQLTableContentForm::EditRows(bool Inserting) {
    TSQLResult* rows = Content.ContentResultSet.get();
    if (!rows) return;
    {
        // The editor works directly on the result set, and its block ends it before ShowRows
        // refits the grid. A result without rows opens for inserting, as there is nothing to edit.
        TEditRowsForm editor(this, *rows, ContentGrid, Inserting || rows->RowCount == 0);
        editor.exec();
    }
    // Done however the dialog was closed, because rows may have changed while it was open.
    ShowRows();
}

TMapTable* TSQLTableContentForm::KeyTable() const {
    // The page may outlive the table (deleted in the design tree, its project closed).
    TMapTableList* open = OpenTableList();
    // The pointer is looked for in the list of open tables before it is followed, so a table that
    // has been closed gives null instead of a dangling access.
    if (!MapTable || !open || open->IndexOf(MapTable) < 0) return nullptr;
    bool usable = false;
    RunReportingErrors([&] { usable = MapTable->CanChangeKeyRecords(); });
    return usable ? MapTable : nullptr;
}

void TSQLTableContentForm::DuplicateKey(const std::string& Key) {
    // Looked up anew rather than taken from the menu, where it was only used to decide on the
    // entries.
    TMapTable* table = KeyTable();
    std::string newKey;
    if (!table || !UIServices().InputQuery("Duplicate key", "New key for the rows of key " + Key + ":", newKey))
        return;
    newKey = Trim(newKey);
    // A name of blanks alone counts as giving up.
    if (newKey.empty()) return;
    RunReportingErrors([&] { table->DuplicateRecords(Key, newKey); });
    // Reloads even after an error was reported, whereas MergeKeys does so only when the merge took
    // place.
    Refresh();
}

void TSQLTableContentForm::MergeKeys(const std::string& Key1, const std::string& Key2) {
    TMapTable* table = KeyTable();
    // The first key is the suggestion, so accepting it unchanged keeps Key1 as the key of the
    // merged rows.
    std::string newKey = Key1;
    if (!table ||
        !UIServices().InputQuery("Merge keys", "Key of the merged rows of keys " + Key1 + " and " + Key2 + ":", newKey))
        return;
    newKey = Trim(newKey);
    if (newKey.empty()) return;
    bool merged = false;
    RunReportingErrors([&] { merged = table->MergeRecords(Key1, Key2, newKey); });
    if (merged) Refresh();
}

void TSQLTableContentForm::Popup(const QPoint& At) {
    TSQLResult* rows = Content.ContentResultSet.get();
    const QModelIndex current = ContentGrid->currentIndex();
    const bool focused = rows && current.isValid();
    const int row = current.row(), col = current.column();
    // The selection is taken once, when the menu opens. Commands that capture it act on these
    // rows, while those using TGridHelper read the grid again when chosen.
    const std::vector<int64_t> selected = SelectedRows();
    QMenu menu(this);
    if (focused) {
        AddCommand(&menu, "Locate on map", this, [this, selected, rows] {
            RunReportingErrors([&] {
                if (!OnBeginMap) return;  // the host decides where rows are located
                OnBeginMap(rows->Connection);
                // Its destructor calls OnEndMap, so a map session begun above is also ended when
                // locating the rows throws. It refers to the handler without copying it.
                struct TEnd {
                    std::function<void()>& End;
                    ~TEnd() {
                        if (End) End();
                    }
                } end{OnEndMap};
                // Ids of zero or less are passed over.
                for (int64_t id : LocateFeatureIds(*rows, selected, nullptr, OnCustomLocate))
                    if (id > 0 && OnSelectMap) OnSelectMap(id, nullptr);
            });
        });
        double lat = 0, lon = 0;
        // While the menu is built OnGotoMap is called with true, and its answer decides whether
        // the entry appears; the command itself calls it with false.
        if (Content.CoordinatePair(row, col, lat, lon) && (!OnGotoMap || OnGotoMap(lat, lon, true)))
            AddCommand(&menu, "Go to coordinate", this, [this, lat, lon] {
                if (OnGotoMap) OnGotoMap(lat, lon, false);
            });
        AddCommand(&menu, "Copy value", this, [this, row, col] {
            UIServices().SetClipboardText(Content.CellText(row, col));
        });
        // For a single row "Copy value" already does the same.
        if (selected.size() > 1) {
            QMenu* copy = menu.addMenu("Copy column");
            AddCommand(copy, "Newline separated", this, [this] {
                // The helper is built when the command runs, so it works on the result set that
                // Content holds at that moment.
                TGridHelper helper(FGridView.get(), Content.ContentResultSet.get());
                UIServices().SetClipboardText(helper.GetColumnText(true, true));
            });
            AddCommand(copy, "Comma separated", this, [this] {
                TGridHelper helper(FGridView.get(), Content.ContentResultSet.get());
                UIServices().SetClipboardText(helper.GetColumnText(true, false));
            });
        }
        // Read once for caption and command alike, so what gets pasted is the text the menu named,
        // even if the clipboard changes meanwhile.
        const std::string clip = UIServices().ClipboardText();
        if (!clip.empty()) {
            // The entry that pastes sits one level deeper and states the number of selected rows,
            // which makes it a confirmation without a dialog.
            QMenu* paste = menu.addMenu(QStr(TTableContent::PasteCaption(clip, rows->Columns()[col]->Name)));
            AddCommand(paste, QStr(TTableContent::PasteConfirmCaption(static_cast<int>(selected.size()))), this,
                       [this, clip, col, selected] {
                           // Cells read through the bounds-checked CellText: the grid
                           // may keep its rows while the question is open.
                           RunReportingErrors([&] { Content.PasteValue(clip, col, selected); });
                           ShowRows();
                       });
        }
        if (rows->Columns()[col]->ColumnType == TColumnType::ctBLOB) {
            QAction* save = AddCommand(&menu, "Save BLOB to file...", this,
                                       [this, row, col] { RunReportingErrors([&] { Content.SaveBlobToFile(row, col); }); });
            // A null cell has no bytes to write.
            save->setEnabled(!rows->IsNull(row, col));
        } else {
            // The caption and the filter come from the same string, worked out for the cell that
            // had the focus when the menu opened.
            const std::string condition = Content.FilterCondition(row, col);
            AddCommand(&menu, QStr("Filter to " + condition), this, [this, condition] {
                ContentFilterEdit->setText(QStr(condition));
                FilterPanel->show();
                // The filter is loaded right here, so there is nothing left to apply.
                ApplyButton->hide();
                FilterButton->setChecked(true);
                Reload([&] { Content.FilterTo(condition); });
            });
        }
        QMenu* sel = menu.addMenu("Selected rows");
        AddCommand(sel, "Copy to clipboard", this, [this] {
            TGridHelper helper(FGridView.get(), Content.ContentResultSet.get());
            UIServices().SetClipboardText(helper.GetCSV(true));
        });
        AddCommand(sel, "Open as spreadsheet", this, [this] {
            RunReportingErrors([this] {
                TGridHelper helper(FGridView.get(), Content.ContentResultSet.get());
                helper.OpenSpreadsheet(true);
            });
        });
        // SaveToFile takes the rows as a pointer; null, as under "All rows", stands for the whole
        // table.
        AddCommand(sel, "Save to file...", this, [this, selected] { RunReportingErrors([&] { Content.SaveToFile(&selected); }); });
    }
    QMenu* all = menu.addMenu("All rows");
    AddCommand(all, "Copy to clipboard", this, [this] {
        RunReportingErrors([this] {
            // The grid may hold only the first part of a large table. GetAllSQL gives the helper a
            // statement for the rest, which the commands for selected rows can do without.
            TGridHelper helper(FGridView.get(), Content.ContentResultSet.get(), [this] { return Content.GetAllSQL(); });
            UIServices().SetClipboardText(helper.GetCSV(false));
        });
    });
    AddCommand(all, "Open as spreadsheet", this, [this] {
        RunReportingErrors([this] {
            TGridHelper helper(FGridView.get(), Content.ContentResultSet.get(), [this] { return Content.GetAllSQL(); });
            helper.OpenSpreadsheet(false);
        });
    });
    AddCommand(all, "Save to file...", this, [this] { RunReportingErrors([this] { Content.SaveToFile(nullptr); }); });
    // Offered without a focused row as well, so that a table without rows can get its first one.
    AddCommand(&menu, "Insert rows", this, [this] { EditRows(true); });
    AddCommand(&menu, "Edit rows", this, [this] { EditRows(false); });
    if (focused)
        AddCommand(&menu, "Delete rows", this, [this, selected] {
            // Stays -1 when the deletion fails, and the grid then keeps to the state ShowRows
            // gives it.
            int64_t focus = -1;
            RunReportingErrors([&] { focus = Content.DeleteRows(selected); });
            ShowRows();
            if (focus >= 0) {
                // The row number refers to the rows left after the deletion, so the index can be
                // made only after ShowRows has refitted the model.
                const QModelIndex index = Model->index(static_cast<int>(focus), 0);
                // Selecting the whole row along with the cell leaves the next command a selection
                // to work on, and the change of current row refreshes status and thumbnails.
                ContentGrid->selectionModel()->setCurrentIndex(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                ContentGrid->scrollTo(index);
            }
        });
    if (TMapTable* table = focused ? KeyTable() : nullptr) {
        // One key's rows can be duplicated, two keys' rows merged.
        const std::vector<std::string> keys = Content.KeysOf(selected, table->IndexFieldNames);
        // The indexes into keys are evaluated when the entry is chosen. Enabling it for exactly
        // one key, and the merge for exactly two, is what keeps keys[0] and keys[1] within the
        // list.
        QAction* duplicate = AddCommand(&menu, "Duplicate key...", this, [this, keys] { DuplicateKey(keys[0]); });
        duplicate->setEnabled(keys.size() == 1);
        QAction* merge = AddCommand(&menu, "Merge keys...", this, [this, keys] { MergeKeys(keys[0], keys[1]); });
        merge->setEnabled(keys.size() == 2);
    }
    AddCommand(&menu, "Refresh", this, [this] { Refresh(); });
    AddCommand(&menu, "CSV format...", this, [] { CSVFormatDlg(); });
    QAction* lookups = menu.addAction("Show lookup values");
    lookups->setCheckable(true);
    lookups->setChecked(Content.ShowLookupValues);
    OnCommand(lookups, this, [this](bool On) {
        Content.ShowLookupValues = On;
        // Repainting is enough: the cells are asked from Content again, which then follows the new
        // setting, and no rows need to be loaded.
        ContentGrid->viewport()->update();
    });
    // The position is relative to the viewport, not to the grid with its headers. exec returns
    // only when the menu has closed, so the menu can be a local object.
    menu.exec(ContentGrid->viewport()->mapToGlobal(At));
}

}  // namespace tarvik
