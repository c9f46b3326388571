// The SQL console: one tab of the database manager with an SQL editor over a result grid. It
// runs the whole text, the selection or the statement at the cursor on the tab's connection,
// offers the statements run before, keeps its text in the database between runs of the
// program, shows the photographs of the focused row, locates rows on the map and exports them.
// The logic lives in TSQLConsole; this window shows it.
#pragma once

#include "dbmanager/SQLConsole.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;

namespace tarvik {

class TResultGridModel;
class TSQLEditor;
class TSearchReplaceForm;
class TTableGridView;
struct TSQLFunction;

// Fills Parent with one submenu per catalogue category and one item per SQL function; Chosen
// gets the entry of the item clicked.
void BuildSQLFunctionMenu(QMenu* Parent, const std::function<void(const TSQLFunction&)>& Chosen);

class TSQLThumbStrip;

class TSQLForm : public QWidget {
public:
    explicit TSQLForm(QWidget* Parent = nullptr);
    ~TSQLForm() override;

    TSQLConsole Console;
    TSearchReplaceForm* FSearchReplaceDialog = nullptr;
    QTabWidget* ParentPages = nullptr;
    QWidget* ThisTab = nullptr;
    // The folder of the connection string, with a trailing "/".
    std::string BasePath;
    std::vector<std::string> ThumbFiles;
    std::function<void()> DelayedProc;

    TSQLEditor* SQLEdit;
    QTableView* SQLGrid;
    TResultGridModel* Model;
    QLabel* RowCountLabel;
    QWidget* BottomPanel;
    QScrollArea* ThumbScroll;
    TSQLThumbStrip* ThumbStrip;
    QTimer* IdleTimer;
    QToolButton *HistoryBtn, *DeleteSQLTabBtn;
    QMenu *EditorMenu, *HistoryMenu, *EditorHistoryMenu, *GridMenu, *FunctionsMenu;
    QAction *RunAllAction, *RunSelectedAction, *RunAtCursorAction, *NewSQLTabAction, *RemoveSQLTabItem, *HelpItem;
    QAction *LocateItem, *GotoItem, *CopyValueItem, *CopyColumnItem, *SelectedRowsItem;

    bool IsActive() const { return Console.IsActive; }
    void SetIsActive(bool Value) { Console.IsActive = Value; }
    TSQLConnection* Connection() const { return Console.Connection; }
    void SetConnection(TSQLConnection* Value);

    void RunAll();
    void RunSelected();
    void RunAtCursor();
    // Runs Text; its error reaches the user, the grid stays empty.
    void Execute(const std::string& Text);
    // The history's items before the separator of Menu, newest first.
    void FillHistoryMenu(QMenu* Menu);
    void ClearHistory();
    TSQLForm* NewSQLTab();
    void RemoveSQLTab();
    // Readies the editor menu's help entry for the word at the cursor (or the selection).
    void UpdateHelpItem();
    void InsertSQLFunction(const TSQLFunction& Function);
    void ShowFunctionHelp();
    void Find(bool Replace);
    void FindNext();
    void UpdateGridMenu();
    void LocateOnMap();
    void GotoCoordinate();
    void CopyValue();
    void CopyColumn(bool CommaSeparated);
    void CopyRows(bool Selected);
    void OpenAsSpreadsheet(bool Selected);
    void SaveToFile(bool Selected);
    void SubstituteIntoSQL(bool Selected);
    // The focused cell and its neighbours as a coordinate pair for the map (Test: only ask).
    bool FocusedCoordinate(bool Test);
    std::vector<int64_t> GridSelectedRows() const;
    // The focused row changed: the photographs of the row.
    void FocusedRowChanged(int Row);
    // Opens the first photograph of the row.
    void OpenClickedPhotograph();
    // The help entry's function, null while hidden.
    const TSQLFunction* HelpFunction = nullptr;

private:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    bool EditorShown() const;
    void AddRowCommands(QMenu* Menu, bool Selected);
    void ResizeBottomPanel(int Extra);
    std::unique_ptr<TTableGridView> FGridView;
};

// Paints the thumbnails of a row's photographs left to right, wrapping at the width; loads only
// those that come into view.
class TSQLThumbStrip : public QWidget {
public:
    explicit TSQLThumbStrip(QWidget* Parent = nullptr);
    TSQLConnection* Connection = nullptr;
    std::function<bool()> Alive;
    std::vector<std::string> ThumbFiles;
    // Width and height of each thumbnail drawn, 0 while not drawn.
    std::vector<QPoint> ThumbSizes;
    QImage ContentBmp;
    std::function<void()> OnClick;
    // Starts a new row's strip.
    void Reset(const std::vector<std::string>& Files, int Width);
    // Draws the thumbnails that come into the visible height.
    void Layout(int VisibleBottom);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
};

// The console tabs of a connection in a page control: the first tab and the tabs stored in its
// database, the first one active. ConnectionAlive tells the tabs whether the connection still
// exists (see TSQLConsole).
TSQLForm* OpenSQLConsoleTabs(QTabWidget* Pages, TSQLConnection* Connection, std::function<bool()> ConnectionAlive = {});

}  // namespace tarvik
