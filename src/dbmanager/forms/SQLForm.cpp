/*
 * Builds the console window in code and connects its commands to Console, which runs the SQL and
 * owns the result. Text from the editor goes through Execute, which drops the old rows, runs the
 * statement and gives the grid model a callback reading cells straight from Console.SQLResult, so
 * the model must be cleared before that result goes away. A change of the focused row goes to
 * FocusedRowChanged, which hands the row's photograph ids to the thumbnail strip; the strip reads
 * pictures from the database as scrolling brings them into view. Further tabs share the connection
 * and are created from an existing form, which passes on its callbacks.
 */
#include "dbmanager/forms/SQLForm.h"

#include "data/FieldValues.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/SQLFunctions.h"
#include "dbmanager/forms/CSVFormatForm.h"
#include "dbmanager/forms/GridView.h"
#include "dbmanager/forms/ResultGrid.h"
#include "dbmanager/forms/SQLHelperForms.h"
#include "dbmanager/forms/SQLSearch.h"
#include "dialogs/forms/SQLEditor.h"
#include "documents/forms/PhotoViewers.h"
#include "documents/forms/PicView.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace tarvik {

namespace {

// Bottom panel heights above the row-count label: bare, and with the thumbnail strip.
constexpr int KBottomBare = 2;
constexpr int KBottomThumbs = 242;

// Qt takes a single "&" in a menu caption as the mark of a shortcut letter, so "a & b" has to
// become "a && b" to show as typed.
QString SQLFormEscapeAmpersands(const QString& Text) {
    QString out = Text;
    return out.replace("&", "&&");
}

}  // namespace

// Walks the catalogue once and creates a submenu when its category first turns up, so the order of
// the submenus follows the catalogue.
void BuildSQLFunctionMenu(QMenu* Parent, const std::function<void(const TSQLFunction&)>& Chosen) {
    auto add = [&](const TSQLFunction& f, const std::string& Category) {
        const QString caption = QStr(SQLFunctionMenuCaption(Category));
        QMenu* sub = nullptr;
        // An existing submenu is recognised by its caption, so two categories with the same
        // caption share one submenu.
        for (QAction* a : Parent->actions())
            if (a->menu() && a->menu()->title() == caption) sub = a->menu();
        if (!sub) sub = Parent->addMenu(caption);
        QAction* item = sub->addAction(QStr(f.Name));
        const QString hint = QStr(SQLFunctionHint(f));
        item->setToolTip(hint);
        item->setStatusTip(hint);
        // The command keeps the address of the catalogue entry and not a copy, so the entries must
        // stay in place for as long as the menu exists.
        const TSQLFunction* entry = &f;
        OnCommand(item, Parent, [Chosen, entry] { Chosen(*entry); });
    };
    for (const TSQLFunction& f : SQLFunctions()) {
        add(f, f.Category);
        // A function with a second category is listed in both submenus, and both items pass the
        // same entry to Chosen.
        if (!f.Category2.empty()) add(f, f.Category2);
    }
    // QMenu shows no tooltips of its actions unless this is switched on.
    Parent->setToolTipsVisible(true);
}

// ---- thumbnail strip ----

TSQLThumbStrip::TSQLThumbStrip(QWidget* Parent) : QWidget(Parent) { setMinimumHeight(1); }

// Only prepares an empty white image and marks each file as not drawn with a size of 0; Layout
// must follow to show anything. The width is raised to at least 1 because a QImage with no width
// is a null image.
void TSQLThumbStrip::Reset(const std::vector<std::string>& Files, int Width) {
    ThumbFiles = Files;
    ThumbSizes.assign(Files.size(), QPoint(0, 0));
    ContentBmp = QImage(std::max(1, Width), 1, QImage::Format_RGB32);
    ContentBmp.fill(Qt::white);
    setFixedSize(ContentBmp.size());
}

// Goes through the whole list from the top on each call, so positions come out of the sizes and
// are not stored. Drawn thumbnails stay in the image and are only measured again. Example with a
// width of 300 and pictures of 100 x 80, each taking 102 x 82: they start at x = 1 and 104; the
// third would start at 207 and end at 309, past 299, so it moves to x = 1, y = 84.
void TSQLThumbStrip::Layout(int VisibleBottom) {
    if (ThumbFiles.empty()) return;
    const int width = ContentBmp.width();
    int x = 1, y = 1, lineBottom = 1, maxW = 0, maxH = 0;
    bool loading = true;
    QImage bmp = ContentBmp;
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> owned;
    for (size_t i = 0; i < ThumbFiles.size(); ++i) {
        QPoint size = ThumbSizes[i];
        // A file still at size 0 is read until one falls below the visible part; after that the
        // loop sends no more queries and only estimates.
        if (size.x() == 0 && loading) {
            int64_t id = 0;
            std::unique_ptr<datacursors::TBytesStream> blob;
            QImage image;
            // An Alive that is not set counts as a live connection. An id that is not a whole
            // number, a failed query or an empty blob leaves the image null, and the row is laid
            // out all the same.
            if (Connection && (!Alive || Alive()) && TryParseWholeInt64(ThumbFiles[i], id) &&
                Connection->SelectBLOB("SELECT Thumbnail FROM thumbnails WHERE PhotoId=?", blob, {TConstArg(id)}) &&
                blob && blob->GetSize() > 0)
                image = DecodeJpegImage(static_cast<const uint8_t*>(blob->Memory()), static_cast<size_t>(blob->GetSize()));
            // The 2 extra pixels leave a border of one pixel on each side. A picture that cannot
            // be shown gets 2 x 2, which is not 0, so once placed it counts as drawn and is not
            // queried again on the next scroll.
            size = image.isNull() ? QPoint(2, 2) : QPoint(image.width() + 2, image.height() + 2);
            // Without the test x > 1, a thumbnail wider than the strip would leave an empty line
            // above itself. It also keeps the same check further down from wrapping a second time
            // for this thumbnail.
            if (x + size.x() >= width - 1 && x > 1) {
                x = 1;
                y = lineBottom + 1;
            }
            if (y > VisibleBottom) {
                // Below the visible part: counted only, drawn when scrolled into view.
                loading = false;
                // ThumbSizes keeps its 0 for this file, so the picture just read is dropped and
                // read again once it comes into view.
                size = QPoint(0, 0);
            } else {
                // A QImage cannot grow in place, so a taller white one is made and what is already
                // drawn is copied to its top.
                if (y + size.y() > bmp.height()) {
                    QImage grown(width, y + size.y() + 1, QImage::Format_RGB32);
                    grown.fill(Qt::white);
                    QPainter copy(&grown);
                    copy.drawImage(0, 0, bmp);
                    copy.end();
                    bmp = grown;
                }
                owned = std::make_unique<QPainter>(&bmp);
                painter = owned.get();
                painter->setPen(Qt::white);
                painter->drawRect(x, y, size.x() - 1, size.y() - 1);
                if (!image.isNull()) painter->drawImage(x + 1, y + 1, image);
                // The painter has to end here, because a later round may replace bmp with a taller
                // image, and a paint device must not be replaced under an active painter.
                owned.reset();
                ThumbSizes[i] = size;
            }
        }
        if (ThumbSizes[i].x() == 0) {
            // Not drawn: laid out with the largest size seen so far, to size the strip.
            size = QPoint(std::max(maxW, 2), std::max(maxH, 2));
            if (x + size.x() >= width - 1 && x > 1) {
                x = 1;
                y = lineBottom + 1;
            }
        } else {
            size = ThumbSizes[i];
            if (x + size.x() >= width - 1 && x > 1) {
                x = 1;
                y = lineBottom + 1;
            }
        }
        // The largest size so far stands in for thumbnails not yet drawn, so the estimate of the
        // strip's height gets better as more of them load.
        maxW = std::max(maxW, size.x());
        maxH = std::max(maxH, size.y());
        lineBottom = std::max(lineBottom, y + size.y());
        x += size.x() + 1;
    }
    // The image gets the height of the whole list, estimated part included, so the scroll area has
    // a range to scroll through. Scrolling then calls Layout again, which fills in the white part.
    // The height never shrinks before the next Reset.
    const int height = std::max(lineBottom + 1, bmp.height());
    if (height > bmp.height()) {
        QImage grown(width, height, QImage::Format_RGB32);
        grown.fill(Qt::white);
        QPainter copy(&grown);
        copy.drawImage(0, 0, bmp);
        copy.end();
        bmp = grown;
    }
    ContentBmp = bmp;
    setFixedSize(ContentBmp.width(), std::max(1, ContentBmp.height()));
    update();
}

// Copies the prepared image and reads nothing from the database, so repainting stays cheap.
void TSQLThumbStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, ContentBmp);
}

// The position of the click is not passed on, so a click on any thumbnail has the same effect.
void TSQLThumbStrip::mousePressEvent(QMouseEvent*) {
    if (OnClick) OnClick();
}

// ---- console ----

TSQLForm::TSQLForm(QWidget* Parent) : QWidget(Parent) {
    setWindowTitle(QStr(Console.Caption));
    // SQLEdit does not exist yet at this point; the callback reads it when called, so nothing may
    // call GetSQLText before the editor is created below.
    Console.GetSQLText = [this] { return StdStr(SQLEdit->toPlainText()); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Wraps a command so that it runs through RunReportingErrors. The three run commands go
    // without it because Execute catches and shows the error of a statement itself.
    auto guarded = [this](std::function<void()> Command) { return [this, Command] { RunReportingErrors(Command); }; };
    RunAllAction = new QAction("Run all SQL", this);
    RunAllAction->setShortcut(QKeySequence(Qt::Key_F9));
    OnCommand(RunAllAction, this, [this] { RunAll(); });
    RunSelectedAction = new QAction("Run selected SQL", this);
    RunSelectedAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    OnCommand(RunSelectedAction, this, [this] { RunSelected(); });
    RunAtCursorAction = new QAction("Run SQL at cursor", this);
    RunAtCursorAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9));
    OnCommand(RunAtCursorAction, this, [this] { RunAtCursor(); });
    NewSQLTabAction = new QAction("New SQL tab", this);
    OnCommand(NewSQLTabAction, this, guarded([this] { NewSQLTab(); }));
    RemoveSQLTabItem = new QAction("Remove SQL tab", this);
    RemoveSQLTabItem->setVisible(false);
    OnCommand(RemoveSQLTabItem, this, [this] { RemoveSQLTab(); });
    auto* findAction = new QAction("Find...", this);
    findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    OnCommand(findAction, this, [this] { Find(false); });
    auto* findNextAction = new QAction("Find next", this);
    findNextAction->setShortcut(QKeySequence(Qt::Key_F3));
    OnCommand(findNextAction, this, [this] { FindNext(); });
    auto* replaceAction = new QAction("Find && replace...", this);
    replaceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    OnCommand(replaceAction, this, [this] { Find(true); });
    // Several console tabs can live in one window, each with its own F9 and Ctrl+F. Limiting the
    // shortcuts to the form that holds the focus keeps them from becoming ambiguous. The actions
    // are added to the form itself because a shortcut works only through a widget that has the
    // action.
    for (QAction* a : {RunAllAction, RunSelectedAction, RunAtCursorAction, findAction, findNextAction, replaceAction}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    // The separator marks the end of the history items: FillHistoryMenu replaces what stands
    // before it and leaves "Clear history" after it alone.
    HistoryMenu = new QMenu(this);
    HistoryMenu->addSeparator();
    AddCommand(HistoryMenu, "Clear history", this, [this] { ClearHistory(); });
    OnMenuShow(HistoryMenu, this, [this] { FillHistoryMenu(HistoryMenu); });

    auto* toolbar = new QToolBar;
    toolbar->addAction(RunAllAction);
    toolbar->addAction(RunSelectedAction);
    toolbar->addAction(RunAtCursorAction);
    HistoryBtn = new QToolButton;
    HistoryBtn->setText("History");
    HistoryBtn->setToolTip("Previous queries");
    HistoryBtn->setMenu(HistoryMenu);
    HistoryBtn->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(HistoryBtn);
    toolbar->addSeparator();
    toolbar->addAction(NewSQLTabAction);
    toolbar->addAction(RemoveSQLTabItem);
    // The button shows and hides with its action (only tabs added after the first offer it).
    DeleteSQLTabBtn = qobject_cast<QToolButton*>(toolbar->widgetForAction(RemoveSQLTabItem));
    layout->addWidget(toolbar);

    auto* splitter = new QSplitter(Qt::Vertical);
    SQLEdit = new TSQLEditor;
    SQLEdit->installEventFilter(this);
    SQLEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SQLEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        // Must run before the menu opens, since it decides whether the help entry shows. It looks
        // at the text cursor and not at the point clicked.
        UpdateHelpItem();
        EditorMenu->popup(SQLEdit->mapToGlobal(At));
    });
    connect(SQLEdit, &QPlainTextEdit::textChanged, this, [this] { Console.SQLChanged = true; });
    splitter->addWidget(SQLEdit);

    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    SQLGrid = new QTableView;
    Model = new TResultGridModel(SQLGrid);
    SQLGrid->setModel(Model);
    SQLGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SQLGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SQLGrid->setItemDelegate(new TResultCellDelegate(SQLGrid));
    SQLGrid->horizontalHeader()->setSectionsMovable(true);
    SQLGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SQLGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FGridView = std::make_unique<TTableGridView>(SQLGrid);
    lowerLayout->addWidget(SQLGrid, 1);
    BottomPanel = new QWidget;
    auto* bottomLayout = new QVBoxLayout(BottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(2);
    RowCountLabel = new QLabel;
    bottomLayout->addWidget(RowCountLabel);
    ThumbScroll = new QScrollArea;
    ThumbStrip = new TSQLThumbStrip;
    ThumbStrip->OnClick = [this] { RunReportingErrors([this] { OpenClickedPhotograph(); }); };
    ThumbScroll->setWidget(ThumbStrip);
    ThumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ThumbScroll->hide();
    // The bottom edge of the visible part is the scroll offset plus the height of the viewport:
    // offset 100 and height 240 give 340, and thumbnails starting below that are left for later.
    connect(ThumbScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Value) {
        ThumbStrip->Layout(Value + ThumbScroll->viewport()->height());
    });
    bottomLayout->addWidget(ThumbScroll, 1);
    lowerLayout->addWidget(BottomPanel);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    // Comes after the label and the scroll area are created, because it measures the one and hides
    // the other.
    ResizeBottomPanel(KBottomBare);

    EditorMenu = new QMenu(this);
    EditorMenu->addAction(RunAllAction);
    EditorMenu->addAction(RunSelectedAction);
    EditorMenu->addAction(RunAtCursorAction);
    EditorHistoryMenu = EditorMenu->addMenu("History");
    EditorHistoryMenu->addSeparator();
    AddCommand(EditorHistoryMenu, "Clear history", this, [this] { ClearHistory(); });
    OnMenuShow(EditorHistoryMenu, this, [this] { FillHistoryMenu(EditorHistoryMenu); });
    EditorMenu->addSeparator();
    EditorMenu->addAction(NewSQLTabAction);
    EditorMenu->addAction(RemoveSQLTabItem);
    EditorMenu->addSeparator();
    SQLEdit->AddEditingCommands(EditorMenu);
    EditorMenu->addSeparator();
    EditorMenu->addAction(findAction);
    EditorMenu->addAction(findNextAction);
    EditorMenu->addAction(replaceAction);
    EditorMenu->addSeparator();
    FunctionsMenu = EditorMenu->addMenu("Insert SQL function");
    BuildSQLFunctionMenu(FunctionsMenu, [this](const TSQLFunction& F) { InsertSQLFunction(F); });
    // The "%s" is never shown: the entry stays hidden until UpdateHelpItem finds a function and
    // sets the full caption.
    HelpItem = AddCommand(EditorMenu, "Get help with %s...", this, [this] { ShowFunctionHelp(); });
    HelpItem->setVisible(false);

    GridMenu = new QMenu(this);
    LocateItem = AddCommand(GridMenu, "Locate on map", this, guarded([this] { LocateOnMap(); }));
    GotoItem = AddCommand(GridMenu, "Go to coordinate", this, guarded([this] { GotoCoordinate(); }));
    CopyValueItem = AddCommand(GridMenu, "Copy value", this, [this] { CopyValue(); });
    QMenu* copyColumn = GridMenu->addMenu("Copy column");
    AddCommand(copyColumn, "Newline separated", this, guarded([this] { CopyColumn(false); }));
    AddCommand(copyColumn, "Comma separated", this, guarded([this] { CopyColumn(true); }));
    CopyColumnItem = copyColumn->menuAction();
    QMenu* selected = GridMenu->addMenu("Selected rows");
    AddRowCommands(selected, true);
    SelectedRowsItem = selected->menuAction();
    AddRowCommands(GridMenu->addMenu("All rows"), false);
    AddCommand(GridMenu, "CSV format...", this, [] { CSVFormatDlg(); });
    connect(SQLGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        UpdateGridMenu();
        GridMenu->popup(SQLGrid->viewport()->mapToGlobal(At));
    });
    connect(SQLGrid, &QAbstractItemView::doubleClicked, this, guarded([this] { LocateOnMap(); }));

    IdleTimer = new QTimer(this);
    IdleTimer->setInterval(100);
    connect(IdleTimer, &QTimer::timeout, this, [this] {
        // The timer repeats by default, so it is stopped first to make each start fire once.
        IdleTimer->stop();
        // The procedure is moved to a local before it runs, so it stays intact even if it sets a
        // new DelayedProc. The member is set to null as well because a moved-from std::function
        // has no specified content.
        if (std::function<void()> proc = std::move(DelayedProc)) {
            DelayedProc = nullptr;
            proc();
        }
    });
    // Set last, so that nothing done while building the window counts as a change of the text.
    Console.SQLChanged = false;
}

// The model is a child widget's object and outlives the members of this class, Console among them,
// until the QWidget destructor runs. Clearing it first keeps it from reading rows of a result that
// has been freed.
TSQLForm::~TSQLForm() { Model->Clear(); }

void TSQLForm::AddRowCommands(QMenu* Menu, bool Selected) {
    AddCommand(Menu, "Copy to clipboard", this, [this, Selected] { RunReportingErrors([this, Selected] { CopyRows(Selected); }); });
    AddCommand(Menu, "Open as spreadsheet", this,
               [this, Selected] { RunReportingErrors([this, Selected] { OpenAsSpreadsheet(Selected); }); });
    AddCommand(Menu, "Save to file...", this, [this, Selected] { RunReportingErrors([this, Selected] { SaveToFile(Selected); }); });
    AddCommand(Menu, "Substitute into SQL...", this,
               [this, Selected] { RunReportingErrors([this, Selected] { SubstituteIntoSQL(Selected); }); });
}

// A null connection is stored and the editor keeps the table names it had. If reading the
// catalogue fails, the connection is still set and the editor gets the names collected up to then.
void TSQLForm::SetConnection(TSQLConnection* Value) {
    Console.Connection = Value;
    if (!Value) return;
    TStringList names;
    try {
        Value->GetTableNames(names);
    } catch (const std::exception&) {
        // Colouring table names is a nicety; a catalogue that cannot be read leaves it out.
    }
    QStringList tables;
    for (int i = 0; i < names.Count(); ++i) tables << QStr(names[i]);
    SQLEdit->SetTableNames(tables);
}

bool TSQLForm::EditorShown() const {
    // isVisible() holds only while the editor and every parent are shown.
    return SQLEdit->isVisible();
}

// Returning true swallows the key, so Shift+Enter adds no line break to the statement and F1 does
// not reach the editor. The modifiers are compared exactly: Ctrl+Shift+Enter passes through.
bool TSQLForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == SQLEdit) {
        if (Event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(Event);
            const bool shiftEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                                    key->modifiers() == Qt::ShiftModifier;
            if (shiftEnter || key->key() == Qt::Key_F1) return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Extra is added to the height of the label. With a label of 16 pixels, the bare panel is 18 high
// and the one with thumbnails 258; the scroll area shows only in the second case.
void TSQLForm::ResizeBottomPanel(int Extra) {
    BottomPanel->setFixedHeight(RowCountLabel->sizeHint().height() + Extra);
    ThumbScroll->setVisible(Extra > KBottomBare);
}

void TSQLForm::RunAll() {
    if (EditorShown()) Execute(StdStr(SQLEdit->toPlainText()));
}

void TSQLForm::RunSelected() {
    if (!EditorShown()) return;
    const QTextCursor cursor = SQLEdit->textCursor();
    // With nothing selected, the command falls back to the statement at the cursor.
    if (!cursor.hasSelection()) {
        RunAtCursor();
        return;
    }
    // The selection runs exactly as typed (a paragraph separator is a line break).
    Execute(StdStr(cursor.selectedText().replace(QChar(0x2029), '\n')));
}

void TSQLForm::RunAtCursor() {
    if (!EditorShown()) return;
    const QString text = SQLEdit->toPlainText();
    const int pos = SQLEdit->textCursor().position();
    // The cursor position counts UTF-16 units while SQLStatementAt gets a byte offset, so the text
    // before the cursor is measured in UTF-8. In "SELECT 'é'" the position right after the é is 9,
    // but the offset is 10.
    Execute(SQLStatementAt(StdStr(text), static_cast<size_t>(text.left(pos).toUtf8().size())));
}

void TSQLForm::Execute(const std::string& Text) {
    // The model goes first because its callback holds a plain pointer to the result that is
    // released a few lines below.
    Model->Clear();
    ThumbFiles.clear();
    ThumbStrip->Reset({}, 1);
    ResizeBottomPanel(KBottomBare);
    RowCountLabel->clear();
    Console.SQLResult.reset();
    // Blank text or a missing connection ends here, with the previous rows and thumbnails already
    // gone.
    if (Trim(Text).empty() || !Console.Connection) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        Console.Execute(Text);
    } catch (const std::exception& e) {
        // Override cursors stack up, so each path out must restore once. Here it comes before the
        // message, so the dialog does not show under a wait cursor.
        QApplication::restoreOverrideCursor();
        UIServices().ShowException(e.what());
        return;
    }
    QApplication::restoreOverrideCursor();
    // Relies on Console.Execute leaving a result whenever it returns without an exception, also
    // for statements that yield no rows.
    TSQLResult* result = Console.SQLResult.get();
    QStringList columns;
    for (int c = 0; c < result->ColumnCount(); ++c) columns << QStr(result->Columns()[c]->Name);
    // Cells are turned into text when the model asks for them, not up front, so the result must
    // stay alive and unchanged until the next Clear.
    Model->SetRowSource(static_cast<int>(result->RowCount), columns,
                        [result](int Row, int Column) { return SQLCellText(*result, Row, Column); });
    // Captions decide the first widths; cells widen their columns as they are drawn.
    const QFontMetrics header(SQLGrid->horizontalHeader()->font());
    // A caption 30 pixels wide gives a column of 60, the minimum; one of 100 gives 120.
    for (int c = 0; c < Model->columnCount(); ++c)
        SQLGrid->setColumnWidth(c, std::max(60, header.horizontalAdvance(Model->headerData(c, Qt::Horizontal).toString()) + 20));
    RowCountLabel->setText(QStr(Console.CounterText));
    auto* selection = SQLGrid->selectionModel();
    // Execute runs many times on the same selection model. Without the disconnect, each run would
    // add another handler and a single move would load the thumbnails several times.
    disconnect(selection, nullptr, this, nullptr);
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) { FocusedRowChanged(Current.isValid() ? Current.row() : -1); });
}

void TSQLForm::FillHistoryMenu(QMenu* Menu) {
    const QList<QAction*> actions = Menu->actions();
    for (QAction* a : actions) {
        // Stops at the separator, so the fixed entries after it survive the refill.
        if (a->isSeparator()) break;
        Menu->removeAction(a);
        a->deleteLater();
    }
    // With the connection gone the old items are already removed, so no statement from it is
    // offered.
    if (!Console.ConnectionUsable()) return;
    // After the removal the separator is the first action. Inserting each item before it keeps the
    // order in which SQLHistory returns them.
    QAction* separator = Menu->actions().value(0);
    for (const std::string& sql : SQLHistory(*Console.Connection)) {
        const QString text = QStr(sql);
        // Only the caption is cut to 200 characters; the item carries the full statement, and
        // choosing it puts that into the editor without running it.
        auto* item = new QAction(SQLFormEscapeAmpersands(text).left(200), Menu);
        item->setData(text);
        OnCommand(item, this, [this, text] {
            SQLEdit->setPlainText(text);
            SQLEdit->setFocus();
            Console.SQLChanged = true;
        });
        Menu->insertAction(separator, item);
    }
}

void TSQLForm::ClearHistory() {
    if (!Console.ConnectionUsable()) return;
    if (UIServices().MessageDlg("Delete entire SQL history?", mtConfirmation, mbYesNo) == mrYes)
        ClearSQLHistory(*Console.Connection);
}

// Needs ParentPages and returns null without it. The new form takes over the connection, its
// liveness check and the map callbacks, but not the text.
TSQLForm* TSQLForm::NewSQLTab() {
    if (!ParentPages) return nullptr;
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* form = new TSQLForm(page);
    pageLayout->addWidget(form);
    ParentPages->addTab(page, "SQL");
    form->ThisTab = page;
    // Any nonzero number is passed on as -1, never as the number itself, so two tabs do not claim
    // the same stored entry. OpenSQLConsoleTabs gives the same -1 to a first tab when the table
    // exists but holds no tabs.
    if (Console.StoredTabNo != 0) form->Console.StoredTabNo = -1;
    form->SetIsActive(true);
    SetIsActive(false);
    form->ParentPages = ParentPages;
    form->Console.ConnectionAlive = Console.ConnectionAlive;
    form->SetConnection(Console.Connection);
    form->Console.OnBeginMap = Console.OnBeginMap;
    form->Console.OnSelectMap = Console.OnSelectMap;
    form->Console.OnGotoMap = Console.OnGotoMap;
    form->Console.OnEndMap = Console.OnEndMap;
    // The entry is hidden by the constructor and shown here, so the first tab, which is not made
    // by this method, cannot be removed.
    form->RemoveSQLTabItem->setVisible(true);
    ParentPages->setCurrentIndex(ParentPages->count() - 1);
    return form;
}

void TSQLForm::RemoveSQLTab() {
    // The tab sheet owns this form: it is freed from the timer, not inside its own command.
    DelayedProc = [this] {
        RunReportingErrors([this] { Console.DeleteStoredTab(); });
        if (!ParentPages || !ThisTab) return;
        // removeTab takes the page out of the control without deleting it, hence the separate
        // deleteLater. That also deletes this form, but not before control returns to the event
        // loop, so the last line may still run. Removing tab 2 selects tab 1.
        QTabWidget* pages = ParentPages;
        const int index = pages->indexOf(ThisTab);
        QWidget* tab = ThisTab;
        pages->removeTab(index);
        tab->deleteLater();
        if (index > 0) pages->setCurrentIndex(index - 1);
    };
    IdleTimer->start();
}

// Starts by hiding the entry and clearing HelpFunction, so a word that is no known function leaves
// nothing from the previous call.
void TSQLForm::UpdateHelpItem() {
    HelpItem->setVisible(false);
    HelpFunction = nullptr;
    QString word = EditorWordAtCursor(*SQLEdit);
    if (word.isEmpty()) word = SQLEdit->textCursor().selectedText();
    if (const TSQLFunction* f = FindSQLFunction(StdStr(word))) {
        HelpItem->setText(QString("Get help with %1...").arg(SQLFormEscapeAmpersands(QStr(f->Name))));
        HelpFunction = f;
        HelpItem->setVisible(true);
    }
}

void TSQLForm::InsertSQLFunction(const TSQLFunction& Function) {
    // Some entries exist only to be read about; for these the description is shown and the text
    // stays as it is.
    if (SQLFunctionHelpOnly(Function)) {
        UIServices().MessageDlg(Function.Description, mtInformation, mbOK);
        return;
    }
    SQLEdit->insertPlainText(QStr(SQLFunctionInsertText(Function)));
}

void TSQLForm::ShowFunctionHelp() {
    if (HelpFunction) UIServices().MessageDlg(SQLFunctionHelpText(*HelpFunction), mtInformation, mbOK);
}

void TSQLForm::Find(bool Replace) {
    // Created on first use and kept as a child of the form, so later calls work with the same
    // dialog.
    if (!FSearchReplaceDialog) FSearchReplaceDialog = new TSearchReplaceForm(this);
    FSearchReplaceDialog->ShowFor(SQLEdit, Replace);
}

void TSQLForm::FindNext() {
    if (FSearchReplaceDialog)
        FSearchReplaceDialog->FindNext();
    else
        Find(false);
}

std::vector<int64_t> TSQLForm::GridSelectedRows() const { return FGridView->SelectedRows(); }

// Passes the focused cell with its left and right neighbours, leaving an empty string where the
// row ends: in column 0 the left one is empty. The neighbours follow the column order of the
// result, even after the user has dragged the headers. UpdateGridMenu calls it with Test to decide
// whether the menu entry shows, GotoCoordinate without it.
bool TSQLForm::FocusedCoordinate(bool Test) {
    const QModelIndex current = SQLGrid->currentIndex();
    if (!Console.SQLResult || !current.isValid()) return false;
    const int row = current.row(), col = current.column();
    const auto text = [this, row](int c) { return StdStr(Model->CellText(row, c)); };
    return Console.GotoCoordinate(col > 0 ? text(col - 1) : std::string(), text(col),
                                  col + 1 < Model->columnCount() ? text(col + 1) : std::string(), Test);
}

// Runs before each popup of the grid menu, because what applies depends on the selection, the
// focused cell and the columns of the current result.
void TSQLForm::UpdateGridMenu() {
    const std::vector<int64_t> rows = GridSelectedRows();
    SelectedRowsItem->setEnabled(!rows.empty());
    CopyColumnItem->setVisible(rows.size() > 1);
    CopyValueItem->setVisible(SQLGrid->currentIndex().isValid());
    TSQLResult* result = Console.SQLResult.get();
    LocateItem->setVisible(result && (result->HasColumn("FeatureId") || result->HasColumn("ComponentId") ||
                                      result->HasColumn("PhotoId")));
    GotoItem->setVisible(FocusedCoordinate(true));
}

void TSQLForm::LocateOnMap() { Console.LocateOnMap(GridSelectedRows()); }

void TSQLForm::GotoCoordinate() { FocusedCoordinate(false); }

void TSQLForm::CopyValue() {
    const QModelIndex current = SQLGrid->currentIndex();
    if (current.isValid()) UIServices().SetClipboardText(StdStr(Model->CellText(current.row(), current.column())));
}

void TSQLForm::CopyColumn(bool CommaSeparated) {
    TGridHelper helper(FGridView.get(), Console.SQLResult.get());
    // The helper's second argument asks for line breaks, so the flag is inverted.
    UIServices().SetClipboardText(helper.GetColumnText(true, !CommaSeparated));
}

void TSQLForm::CopyRows(bool Selected) {
    TGridHelper helper(FGridView.get(), Console.SQLResult.get());
    UIServices().SetClipboardText(helper.GetCSV(Selected));
}

void TSQLForm::OpenAsSpreadsheet(bool Selected) {
    TGridHelper helper(FGridView.get(), Console.SQLResult.get());
    helper.OpenSpreadsheet(Selected);
}

void TSQLForm::SaveToFile(bool Selected) {
    const std::vector<int64_t> rows = GridSelectedRows();
    // A null pointer stands for all rows; an empty list would mean a selection without rows.
    Console.SaveToFile(Selected ? &rows : nullptr);
}

// The dialog borrows the result and the grid view, which works because exec blocks until it
// closes. Grid is set only for the selected rows; for all rows it is left alone.
void TSQLForm::SubstituteIntoSQL(bool Selected) {
    if (!Console.SQLResult) return;
    TForEachSQLForm form(this);
    form.FromResult = Console.SQLResult.get();
    if (Selected) form.Grid = FGridView.get();
    form.exec();
}

void TSQLForm::FocusedRowChanged(int Row) {
    TSQLResult* result = Console.SQLResult.get();
    if (!result || Row < 0) return;
    if (Console.ConnectionUsable()) {
        // For "/data/work/a.db" this gives "/data/work/"; a bare file name has no folder and gives
        // an empty string, without the slash.
        const std::filesystem::path folder = std::filesystem::path(Console.Connection->ConnectionString).parent_path();
        BasePath = folder.empty() ? std::string() : folder.string() + "/";
    }
    ThumbFiles.clear();
    // The thumbnails come from a table of the project database, so a connection of another class
    // gets an empty list and the bare panel.
    if (Console.ConnectionUsable() && dynamic_cast<TTarvikSQLite*>(Console.Connection)) ThumbFiles = SQLThumbFiles(*result, Row);
    if (ThumbFiles.empty()) {
        ThumbStrip->Reset({}, 1);
        ResizeBottomPanel(KBottomBare);
        return;
    }
    // The panel is opened first because the strip takes its width from the viewport. Connection
    // and Alive are set before Layout, which already reads pictures.
    ResizeBottomPanel(KBottomThumbs);
    ThumbStrip->Connection = Console.Connection;
    ThumbStrip->Alive = [this] { return Console.ConnectionUsable(); };
    ThumbStrip->Reset(ThumbFiles, std::max(1, ThumbScroll->viewport()->width()));
    // A scroll area that has just been shown may not have its new height yet, so at least the
    // planned 242 pixels are filled.
    ThumbStrip->Layout(ThumbScroll->verticalScrollBar()->value() + std::max(KBottomThumbs, ThumbScroll->viewport()->height()));
}

// Opens the first photograph of the row, whichever thumbnail was clicked. An id of 0 or less, or a
// connection that is gone or of another class, does nothing.
void TSQLForm::OpenClickedPhotograph() {
    const int64_t id = SQLFirstPhotoId(ThumbFiles);
    auto* db = Console.ConnectionUsable() ? dynamic_cast<TTarvikSQLite*>(Console.Connection) : nullptr;
    if (id > 0 && db) ViewStoredPhotograph(*db, id, nullptr);
}

TSQLForm* OpenSQLConsoleTabs(QTabWidget* Pages, TSQLConnection* Connection, std::function<bool()> ConnectionAlive) {
    // Without From it builds the first tab from the arguments; with From it leaves the work to
    // NewSQLTab, so later tabs inherit from the first and can be removed.
    auto makeTab = [&](TSQLForm* From) {
        if (From) return From->NewSQLTab();
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        auto* form = new TSQLForm(page);
        pageLayout->addWidget(form);
        Pages->addTab(page, "SQL");
        form->ThisTab = page;
        form->ParentPages = Pages;
        form->Console.ConnectionAlive = ConnectionAlive;
        form->SetConnection(Connection);
        form->SetIsActive(true);
        return form;
    };
    TSQLForm* first = makeTab(nullptr);
    std::vector<std::pair<int64_t, std::string>> stored;
    try {
        stored = StoredSQLTabs(*Connection);
    } catch (const std::exception&) {
        // Stored tabs are a convenience: an unreadable table opens the first tab alone.
    }
    // The first stored text goes into the tab that already exists, so three stored tabs add two
    // more. Filling the editor sets SQLChanged, which is why it is reset afterwards: a text just
    // loaded is not an edit.
    for (size_t i = 0; i < stored.size(); ++i) {
        TSQLForm* form = i == 0 ? first : makeTab(first);
        form->Console.StoredTabNo = stored[i].first;
        form->SQLEdit->setPlainText(QStr(stored[i].second));
        form->Console.SQLChanged = false;
    }
    if (stored.empty() && Connection->TableExists("sqltabs")) first->Console.StoredTabNo = -1;
    // Each NewSQLTab call marks its new tab active and the first one inactive, so the flags are
    // set again once all tabs exist.
    for (int i = 0; i < Pages->count(); ++i)
        if (auto* f = Pages->widget(i)->findChild<TSQLForm*>()) f->SetIsActive(f == first);
    Pages->setCurrentIndex(Pages->indexOf(first->ThisTab));
    return first;
}

}  // namespace tarvik
