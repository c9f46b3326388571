// The "SQL result" window: the rows of one result in a grid with a row counter, the
// photographs and documents of the selected rows beside it, and a menu to locate the rows on
// the map, copy them, open them as a spreadsheet, save them to a table or a file, or run SQL
// once per row. It stands alone or sits docked in the database manager, which then sets its
// master table and listens to its row and selection events.
#pragma once

#include "dbmanager/SQLResultActions.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTableView;
class QTimer;

namespace tarvik {

class TMapTable;
class TResultGridModel;
class TSQLConnection;
class TSQLResult;
class TTableGridView;
class TViewThumbnailsForm;

using TRowChangeEvent = std::function<void(int Row)>;
using TSelectionChangeEvent = std::function<void()>;
using TOnBeginMap = std::function<void(TSQLConnection* Connection)>;

class TSQLResultForm : public QWidget {
public:
    explicit TSQLResultForm(QWidget* Parent = nullptr);
    ~TSQLResultForm() override;

    TSQLResult* SQLResult = nullptr;
    bool OwnsResult = false;
    std::unique_ptr<TSQLResult> Thumbnails;
    TViewThumbnailsForm* FThumbnails;
    TMapTable* MasterTable = nullptr;
    std::string Selection;
    int KeyCol = -1;
    // Result rows of the selected grid rows, sorted.
    std::vector<int64_t> SelectedRows;
    TRowChangeEvent OnRowChange;
    TSelectionChangeEvent OnSelectionChange;
    TOnCustomLocate OnCustomLocate;
    TOnBeginMap OnBeginMap;

    QTableView* SQLGrid;
    TResultGridModel* Model;
    QLabel* CounterLabel;
    QWidget* ThumbnailsOuterPanel;
    QSplitter* Splitter;
    QTimer* SelectionChangeTimer;
    QMenu* PopupMenu;
    QAction *LocateItem, *GotoItem, *CopyValueItem, *CopyColumnItem, *SelectedRowsItem, *AllRowsItem, *AddItem;

    // Shows AResults (null empties the grid); a different result shown before is freed when it
    // was owned.
    void SetResult(TSQLResult* AResults, bool OwnResult);
    // The selected grid rows in the grid's order.
    std::vector<int64_t> GridSelectedRows() const;
    // The photographs and documents of the selected rows.
    void LoadThumbnails();
    // Shows and enables the menu's entries for the current row and selection.
    void UpdatePopupMenu();

    void LocateOnMap();
    void GoToCoordinate();
    void CopyValue();
    void CopyColumn(bool CommaSeparated);
    void CopyToClipboard(bool Selected);
    void OpenAsSpreadsheet(bool Selected);
    void SaveToTable(bool Selected);
    void SaveToFile(bool Selected);
    void SubstituteIntoSQL(bool Selected);
    void AddPhotograph();
    // The focused cell's coordinate pair.
    bool FocusedCoordinate(double& Lat, double& Lon) const;

private:
    void FocusedRowChanged(int Row);
    void SelectionChanged();
    void AddRowCommands(QMenu* Menu, bool Selected);
    std::unique_ptr<TTableGridView> FGridView;
};

// Runs SQL on Connection (errors pass to the caller before any window exists) and shows the rows
// in a new result window that owns them.
TSQLResultForm* ShowSQLResult(const std::string& Caption, TSQLConnection& Connection, const std::string& SQL);

}  // namespace tarvik
