/*
 * Shows the rows held by Content in a grid and turns clicks, menu commands and finished imports
 * into calls on it. Loads go through Reload, which empties the thumbnails and the model, runs the
 * load with errors reported, and lets ShowRows rebuild the grid from Content.ContentResultSet. The
 * model gets its cell texts through a callback into Content, so it has to be cleared before the
 * result set is replaced or closed. The filter text lives both in the edit and in
 * Content.FilterText, and the handlers copy it from one to the other around a load.
 */
#include "dbmanager/forms/ClassContentForm.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/TableContent.h"
#include "dbmanager/forms/CSVFormatForm.h"
#include "dbmanager/forms/CustomColumnsForm.h"
#include "dbmanager/forms/EditRowsForm.h"
#include "dbmanager/forms/GridView.h"
#include "dbmanager/forms/ResultGrid.h"
#include "dbmanager/forms/SQLHelperForms.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "dbmanager/forms/TableContentForm.h"
#include "documents/forms/ViewThumbnails.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/ScheduledImports.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"

#include <QCursor>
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

namespace tarvik {

// Builds the widgets first and connects them afterwards. No rows are loaded here: the grid stays
// empty until LoadContent is given a class.
TClassContentForm::TClassContentForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName("ClassContentForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const TContentGridParts parts = MakeContentGrid();
    ContentGrid = parts.Grid;
    ContentGrid->setObjectName("ContentGrid");
    ContentGrid->horizontalHeader()->setSectionsMovable(true);
    Model = parts.Model;
    Splitter1 = parts.Splitter;
    ThumbnailsOuterPanel = parts.ThumbnailPanel;
    FThumbnails = parts.Thumbnails;
    // Only a TResultCellDelegate has this switch; with any other delegate the step is skipped.
    if (auto* cells = dynamic_cast<TResultCellDelegate*>(ContentGrid->itemDelegate())) cells->SetGrowWithoutLimit(true);
    FGridView = std::make_unique<TTableGridView>(ContentGrid);
    layout->addWidget(Splitter1, 1);

    auto* statusBar = new QHBoxLayout;
    RecNoLabel = new QLabel(" Row # of # ");
    LoadAllContentLabel = new QLabel("<a href=\"all\">[load all]</a>");
    LoadAllContentLabel->hide();
    FieldsButton = new QToolButton;
    FieldsButton->setText("Columns");
    FieldsButton->setToolTip("Customize columns");
    FieldsButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* fieldsMenu = new QMenu(FieldsButton);
    FieldsButton->setMenu(fieldsMenu);
    ContentFilterBtn = new QToolButton;
    ContentFilterBtn->setText("Filter");
    ContentFilterBtn->setToolTip("Filter rows");
    ContentFilterBtn->setCheckable(true);
    ContentFilterBtn->setPopupMode(QToolButton::MenuButtonPopup);
    FilterHistoryPopup = new QMenu(ContentFilterBtn);
    // Not shown on a button's menu: it names the menu in the report of a failed filling.
    FilterHistoryPopup->setTitle(QStr("Filter history"));
    ContentFilterBtn->setMenu(FilterHistoryPopup);
    statusBar->addWidget(RecNoLabel);
    statusBar->addWidget(LoadAllContentLabel);
    statusBar->addStretch(1);
    statusBar->addWidget(FieldsButton);
    statusBar->addWidget(ContentFilterBtn);
    layout->addLayout(statusBar);

    ContentFilterPanel = new QWidget;
    auto* filterLayout = new QHBoxLayout(ContentFilterPanel);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    ContentFilterEdit = new QLineEdit;
    ApplyFilterBtn = new QPushButton("Apply");
    ApplyFilterBtn->setDefault(true);
    ApplyFilterBtn->hide();
    filterLayout->addWidget(ContentFilterEdit, 1);
    filterLayout->addWidget(ApplyFilterBtn);
    ContentFilterPanel->hide();
    layout->addWidget(ContentFilterPanel);

    auto* refresh = new QAction("Refresh", this);
    refresh->setShortcut(Qt::Key_F5);
    // The shortcut answers only while the focus is inside this page, so F5 in one docked grid does
    // not reload or clash with another.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(refresh);
    OnCommand(refresh, this, [this] { LoadContent(); });

    connect(LoadAllContentLabel, &QLabel::linkActivated, this, [this] { LoadContent(-1); });
    // The text in the edit is handed over first, so the load after a header click sees what is
    // typed now and not what was last applied.
    connect(ContentGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
        Content.FilterText = StdStr(ContentFilterEdit->text());
        Reload([this, Section] { Content.HeaderClick(Section); });
    });
    connect(ContentGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        QMenu menu(this);
        FillPopup(menu);
        menu.exec(ContentGrid->viewport()->mapToGlobal(At));
    });
    connect(ContentGrid, &QAbstractItemView::doubleClicked, this, [this] { EditRows(false); });
    OnClick(FieldsButton, this, [this] { ChooseColumns(); });
    OnMenuShow(fieldsMenu, this, [this, fieldsMenu] {
        // The drop-down opens the chooser too; the menu itself stays empty.
        QTimer::singleShot(0, fieldsMenu, &QMenu::close);
        // Queued behind the close, so that the modal chooser starts after the menu has gone and
        // not inside the menu's own opening.
        QTimer::singleShot(0, this, [this] { ChooseColumns(); });
    });
    OnClick(ContentFilterBtn, this, [this] { ToggleFilter(); });
    OnMenuShow(FilterHistoryPopup, this, [this] { ShowHistory(); });
    // textEdited is emitted for typing but not for setText, so the Apply button does not appear
    // when the code itself fills the edit.
    connect(ContentFilterEdit, &QLineEdit::textEdited, this, [this] { ApplyFilterBtn->show(); });
    // click also works on a hidden button, so Return applies the filter even when the text has not
    // been touched.
    connect(ContentFilterEdit, &QLineEdit::returnPressed, ApplyFilterBtn, &QPushButton::click);
    connect(ApplyFilterBtn, &QPushButton::clicked, this, [this] {
        Content.FilterText = StdStr(ContentFilterEdit->text());
        // Stays false when ApplyFilter fails before returning, and the filter button is then
        // released.
        bool down = false;
        Reload([this, &down] { down = Content.ApplyFilter(); });
        ContentFilterBtn->setChecked(down);
        ApplyFilterBtn->hide();
    });
    // This is tied to the selection model the grid has now. Giving the grid another model would
    // create a new selection model, and the status and thumbnails would no longer follow the
    // focused row.
    connect(ContentGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateStatus();
        ShowThumbnails();
    });
    // An import into the class shown (from its popup, its window or a scheduled run) replaced
    // or added its rows: the grid shows them, with the filter as it is, as its Refresh does,
    // once the import has ended.
    FImportsWatch = WatchClassImports([this](TGeoFeature& Feature) {
        const TFeatureClass* changed = Feature.TarvikClass();
        const TSQLClass* shown = Content.SQLClass;
        // Compared by class id and connection and not by object, so the import may have used its
        // own object for the same class.
        if (!changed || !shown || changed->ClassId != shown->ClassId || changed->Connection != shown->Connection) return;
        // The content may be closed before the timer fires, hence the second check of SQLClass.
        // With the form as the timer's context, a form destroyed in between cancels the call.
        QTimer::singleShot(0, this, [this] {
            if (Content.SQLClass) LoadContent();
        });
    });
}

// The watch goes first, so no import can call back into a form being torn down. Child widgets are
// deleted by the QWidget base after the members, Content among them, so the thumbnails and the
// model must let go of its result sets here.
TClassContentForm::~TClassContentForm() {
    UnwatchClassImports(FImportsWatch);
    FThumbnails->LoadResultSet(nullptr, nullptr);
    Model->Clear();
    Content.CloseContent();
}

// Unlike a reload by limit, this does not read the filter edit. It is overwritten with
// Content.ClassFilter after the load, so text typed for the previous class is dropped.
void TClassContentForm::LoadContent(TSQLClass* AClass) {
    Model->Clear();
    Reload([this, AClass] { Content.LoadContent(AClass); });
    ContentFilterEdit->setText(QStr(Content.ClassFilter));
}

// The "[load all]" link passes -1 and the plain reloads pass 1000, so a refresh after "[load all]"
// asks for 1000 again.
void TClassContentForm::LoadContent(int Limit) {
    Content.FilterText = StdStr(ContentFilterEdit->text());
    Reload([this, Limit] { Content.LoadContent(Limit); });
}

// Keeps the order of the destructor: whatever reads the result sets lets go before Content closes
// them.
void TClassContentForm::CloseContent() {
    FThumbnails->LoadResultSet(nullptr, nullptr);
    Model->Clear();
    Content.CloseContent();
}

// Load may replace or free the result set, so nothing on screen may still point into it when it
// runs. ShowRows follows even a failed load, and the grid then shows whatever Content holds at
// that point, which may be nothing.
void TClassContentForm::Reload(const std::function<void()>& Load) {
    FThumbnails->LoadResultSet(nullptr, nullptr);
    ThumbnailsOuterPanel->hide();
    Model->Clear();
    RunReportingErrors(Load);
    ShowRows();
}

void TClassContentForm::ShowRows() {
    TSQLResult* rows = Content.ContentResultSet.get();
    if (!rows) {
        Model->Clear();
    } else {
        QStringList columns;
        for (int c = 0; c < rows->ColumnCount(); ++c) columns << QStr(rows->Columns()[c]->Name);
        Model->SetRowSource(static_cast<int>(rows->RowCount), columns,
                            [this](int Row, int Col) { return Content.CellText(Row, Col); });
        // Cells widen their columns as they are drawn: the grid never reads rows it does not show.
        SizeGridHeaders(ContentGrid);
        QHeaderView* header = ContentGrid->horizontalHeader();
        header->setSortIndicatorShown(false);
        for (int c = 0; c < rows->ColumnCount(); ++c) {
            // OrderBy is compared as text: for a reference X, "X" marks the column ascending and
            // "X DESC" descending. Anything else matches no column and leaves the indicator
            // hidden. Setting the indicator does not emit sectionClicked, so it starts no further
            // load.
            const std::string reference = Content.ColumnReference(c);
            if (Content.OrderBy == reference || Content.OrderBy == reference + " DESC") {
                header->setSortIndicatorShown(true);
                header->setSortIndicator(c, Content.OrderBy == reference ? Qt::AscendingOrder : Qt::DescendingOrder);
                // The sorted column gets 20 pixels more, as its header now has to hold the
                // indicator beside the name.
                ContentGrid->setColumnWidth(c, ContentGrid->columnWidth(c) + 20);
            }
        }
    }
    RecNoLabel->setText(QStr(Content.Status));
    LoadAllContentLabel->setVisible(Content.LoadAllVisible);
}

void TClassContentForm::UpdateStatus() {
    const QModelIndex current = ContentGrid->currentIndex();
    // Without a current row FocusStatus gets -1, so it must accept that as "no row".
    RecNoLabel->setText(QStr(Content.FocusStatus(current.isValid() ? current.row() : -1)));
    LoadAllContentLabel->setVisible(Content.ContentRowCountEstimated);
}

// Runs on each change of the current cell. The old result is detached before LoadThumbnails can
// replace it, and a load that fails leaves any false, which hides the panel.
void TClassContentForm::ShowThumbnails() {
    FThumbnails->LoadResultSet(nullptr, nullptr);
    const QModelIndex current = ContentGrid->currentIndex();
    bool any = false;
    RunReportingErrors([&] { any = current.isValid() && Content.LoadThumbnails(current.row()); });
    ThumbnailsOuterPanel->setVisible(any);
    if (!any) return;
    // The stream lives only until this method returns, so LoadResultSet has to be done with it by
    // then. It stays null when the row has no sketch.
    std::unique_ptr<TBytesStream> sketch;
    if (Content.HasSketch)
        sketch = std::make_unique<TBytesStream>(
            std::vector<uint8_t>(Content.SketchBytes.begin(), Content.SketchBytes.end()));
    FThumbnails->LoadResultSet(Content.Thumbnails.get(), sketch.get());
}

std::vector<int64_t> TClassContentForm::SelectedRows() const { return FGridView->SelectedRows(); }

// Content decides the outcome: it gets the typed text and whether the panel is visible now, and
// the panel and the edit then take over what it left in FilterPanelVisible and FilterText.
void TClassContentForm::ToggleFilter() {
    Content.FilterText = StdStr(ContentFilterEdit->text());
    Content.FilterPanelVisible = ContentFilterPanel->isVisible();
    Reload([this] { Content.ToggleFilterPanel(); });
    ContentFilterEdit->setText(QStr(Content.FilterText));
    ContentFilterPanel->setVisible(Content.FilterPanelVisible);
    if (Content.FilterPanelVisible) ApplyFilterBtn->hide();
    // The click toggles the checkable button by itself, so its state is set again from the panel
    // once the click has been handled, and the two agree.
    QTimer::singleShot(0, this, [this] { ContentFilterBtn->setChecked(ContentFilterPanel->isVisible()); });
}

// Rebuilt each time the menu opens, so it shows the current history. Picking an entry only fills
// the edit and shows the Apply button; the form starts no load until that is pressed.
void TClassContentForm::ShowHistory() {
    FilterHistoryPopup->clear();
    for (const std::string& filter : Content.FilterHistory()) {
        AddCommand(FilterHistoryPopup, QStr(filter), this, [this, filter] {
            Content.ChooseHistoryFilter(filter);
            ContentFilterEdit->setText(QStr(filter));
            ContentFilterPanel->show();
            ApplyFilterBtn->show();
            ContentFilterBtn->setChecked(true);
        });
    }
    FilterHistoryPopup->addSeparator();
    AddCommand(FilterHistoryPopup, "Clear history", this,
               [this] { RunReportingErrors([this] { Content.ClearHistory(); }); });
}

// Copies Content's column lists into the chooser and its ticks back again. The result of exec is
// not looked at: however the chooser closes, its ticks are applied and the rows loaded again.
void TClassContentForm::ChooseColumns() {
    if (!Content.SQLClass) return;
    TCustomColumnsForm chooser(this);
    chooser.Connection = Content.SQLConnection;
    for (const TClassChooserTable& table : Content.ChooserTables()) {
        TCustomColumnsForm::TTable entry;
        entry.Name = table.Name;
        entry.Selected = table.Selected;
        for (const auto& [name, ticked] : table.Fields) entry.Fields.push_back({name, ticked});
        chooser.AddTable(std::move(entry));
    }
    // Bottom-right corner at the button's top-right corner.
    const QPoint corner = FieldsButton->mapToGlobal(QPoint(FieldsButton->width(), 0));
    // The size must be settled before the move, which subtracts it: a 300 by 400 chooser with the
    // button's corner at 900, 700 goes to 600, 300.
    chooser.adjustSize();
    chooser.move(corner.x() - chooser.width(), corner.y() - chooser.height());
    chooser.exec();
    std::vector<TClassChooserTable> tables;
    for (const TCustomColumnsForm::TTable& entry : chooser.Tables) {
        TClassChooserTable table{entry.Name, false, entry.UserAdded, {}};
        // first || differ is true exactly when at least one field is ticked. Ticks off, on give
        // first false and differ true; with all off, or no fields at all, both stay false.
        bool first = false, differ = false;
        for (size_t i = 0; i < entry.Fields.size(); ++i) {
            table.Fields.emplace_back(entry.Fields[i].Name, entry.Fields[i].Selected);
            if (i == 0) first = entry.Fields[i].Selected;
            else if (entry.Fields[i].Selected != first) differ = true;
        }
        // The chooser's table box leaves its fields' ticks alone: an unticked box drops them all.
        table.Selected = entry.Selected && (first || differ);
        tables.push_back(std::move(table));
    }
    Content.ApplyChooser(tables);
    LoadContent();
}

// An empty result set opens the editor in inserting mode, whatever was asked for.
void TClassContentForm::EditRows(bool Inserting) {
    TSQLResult* rows = Content.ContentResultSet.get();
    if (!rows) return;
    {
        // The inner block destroys the editor, which holds the result set by reference, before
        // ShowRows rebuilds the grid from that same set.
        TEditRowsForm editor(this, *rows, ContentGrid, Inserting || rows->RowCount == 0);
        editor.exec();
    }
    ShowRows();
}

void TClassContentForm::Locate(const std::vector<int64_t>& Rows) {
    TSQLResult* rows = Content.ContentResultSet.get();
    if (!rows || !OnBeginMap) return;
    OnBeginMap(rows->Connection);
    // Calls OnEndMap on leaving the method, also when LocateIds or OnSelectMap throws, so a
    // completed OnBeginMap is followed by its end.
    struct TEnd {
        std::function<void()>& End;
        ~TEnd() {
            if (End) End();
        }
    } end{OnEndMap};
    for (int64_t id : Content.LocateIds(Rows))
        if (OnSelectMap) OnSelectMap(id, nullptr);
}

// Commands on the focused cell capture row, column and selection as they are while the menu is
// filled, but most look up the result set again when they run. The menu must therefore be used and
// dropped before the rows change.
void TClassContentForm::FillPopup(QMenu& Menu) {
    TSQLResult* rows = Content.ContentResultSet.get();
    const QModelIndex current = ContentGrid->currentIndex();
    const bool focused = rows && current.isValid() && current.row() < rows->RowCount;
    // Both are -1 without a current cell. The entries using them are added only under focused or
    // after a range check of their own.
    const int row = current.row(), col = current.column();
    const std::vector<int64_t> selected = SelectedRows();
    if (focused) {
        AddCommand(&Menu, "Locate on map", this, [this, selected] { RunReportingErrors([&] { Locate(selected); }); });
        AddCommand(&Menu, "Copy value", this, [this, row, col] {
            UIServices().SetClipboardText(Content.CellText(row, col));
        });
        if (selected.size() > 1) {
            QMenu* copy = Menu.addMenu("Copy column");
            AddCommand(copy, "Newline separated", this, [this] {
                TGridHelper helper(FGridView.get(), Content.ContentResultSet.get());
                UIServices().SetClipboardText(helper.GetColumnText(true, true));
            });
            AddCommand(copy, "Comma separated", this, [this] {
                TGridHelper helper(FGridView.get(), Content.ContentResultSet.get());
                UIServices().SetClipboardText(helper.GetColumnText(true, false));
            });
        }
        // Read once and captured, so what gets pasted is what the caption showed, even if the
        // clipboard changes while the menu is open.
        const std::string clip = UIServices().ClipboardText();
        if (!clip.empty()) {
            QMenu* paste = Menu.addMenu(QStr(TTableContent::PasteCaption(clip, rows->Columns()[col]->Name)));
            const int count = static_cast<int>(selected.size());
            // The single entry of this submenu serves as the confirmation, and from two selected
            // rows on its caption is made from their count.
            AddCommand(paste, QStr(count < 2 ? std::string("Confirm update") : TTableContent::PasteConfirmCaption(count)),
                       this, [this, clip, col, selected] {
                           RunReportingErrors([&] { Content.PasteValue(clip, col, selected); });
                           ShowRows();
                       });
        }
        if (rows->Columns()[col]->ColumnType != TColumnType::ctBLOB) {
            const std::string caption = Content.FilterCaption(row, col);
            const std::string condition = Content.FilterCondition(row, col);
            AddCommand(&Menu, QStr("Filter to " + caption), this, [this, condition] {
                // FilterTo makes up the new filter text, so the edit is filled from Content
                // afterwards. Apply is hidden because this filter has already been loaded.
                Reload([&] { Content.FilterTo(condition); });
                ContentFilterEdit->setText(QStr(Content.FilterText));
                ContentFilterPanel->show();
                ApplyFilterBtn->hide();
                ContentFilterBtn->setChecked(true);
            });
            AddCommand(&Menu, QStr("Update all " + Content.CellText(row, col) + " to..."), this, [this, row, col] {
                // Stays false when the dialog fails or reports no change, and the rows are then
                // left as they are.
                bool changed = false;
                RunReportingErrors([&] {
                    TSQLResult* r = Content.ContentResultSet.get();
                    const QPoint at = QCursor::pos();
                    changed = UpdateColumnDlg(at.x(), at.y(), r->GetSQLColumn(col), Content.FilterText,
                                              r->GetValue(row, col));
                });
                if (changed) LoadContent();
            });
        }
        QMenu* sel = Menu.addMenu("Selected rows");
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
        // The pointer leads to the command's own copy of the selection, which lives through the
        // call. The same method gets a null pointer below for all rows.
        AddCommand(sel, "Save to file...", this,
                   [this, selected] { RunReportingErrors([&] { Content.SaveToFile(&selected); }); });
    }
    // These entries do not depend on a focused cell, so they are offered for an empty grid too.
    QMenu* all = Menu.addMenu("All rows");
    AddCommand(all, "Copy to clipboard", this, [this] {
        RunReportingErrors([this] {
            // The loaded rows may be only part of the class, so for all rows the helper also gets
            // GetAllSQL as a callback. The commands for selected rows do without it.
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
    if (rows && current.isValid() && col >= 0 && col < rows->ColumnCount()) {
        // This points to a column of the loaded result set, so the command is good only while that
        // set is kept. A column without an origin table has nothing to name after FROM and gets no
        // entry.
        const TSQLColumn* column = rows->GetSQLColumn(col);
        if (!column->OriginTable.empty() && Content.SQLConnection)
            AddCommand(&Menu, "Show unique values...", this, [this, column] {
                TSQLConnection& db = *Content.SQLConnection;
                const std::string name = db.QuoteIdent(column->Name, true);
                RunReportingErrors([&] {
                    ShowSQLResult("Distinct values of " + column->Name, db,
                                  "SELECT DISTINCT " + name + " FROM " + db.QuoteIdent(column->OriginTable, true) +
                                      " ORDER BY " + name);
                });
            });
    }
    AddCommand(&Menu, "Edit rows", this, [this] { EditRows(false); });
    if (focused)
        AddCommand(&Menu, "Delete rows", this, [this, selected] {
            // Stays -1 when the deletion fails; the rows are then shown again without making one
            // current.
            int64_t focus = -1;
            RunReportingErrors([&] { focus = Content.DeleteRows(selected); });
            ShowRows();
            if (focus >= 0) {
                // The index is made only after ShowRows, because rebuilding the model invalidates
                // earlier ones. Making it current also refreshes the status and the thumbnails
                // through currentChanged.
                const QModelIndex index = Model->index(static_cast<int>(focus), 0);
                ContentGrid->selectionModel()->setCurrentIndex(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                ContentGrid->scrollTo(index);
            }
        });
    AddCommand(&Menu, "Refresh", this, [this] { LoadContent(); });
    AddCommand(&Menu, "Copy SQL to clipboard", this, [this] {
        if (Content.ContentResultSet) UIServices().SetClipboardText(Content.ContentResultSet->SQL);
    });
    AddCommand(&Menu, "CSV format settings...", this, [] { CSVFormatDlg(); });
    QAction* lookups = Menu.addAction("Show lookup values");
    lookups->setCheckable(true);
    lookups->setChecked(Content.ShowLookupValues);
    OnCommand(lookups, this, [this](bool On) {
        Content.ShowLookupValues = On;
        // No load is needed: repainting makes the grid ask for its visible cells again.
        ContentGrid->viewport()->update();
    });
}

}  // namespace tarvik
