// The table content editor: a borderless page its host docks, showing the rows of one table in a
// grid with the status line, "[load all]", the filter panel with its history and the popup menu
// of row commands. What each command does lives in TTableContent.
#pragma once

#include "dbmanager/SQLResultActions.h"
#include "dbmanager/TableContent.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QSplitter;
class QToolButton;

namespace tarvik {

class TMapTable;
class TResultGridModel;
class TSQLConnection;
class TSQLTable;
class TTableGridView;
class TViewThumbnailsForm;

// A result grid (rows selected whole, several at a time, sortable headers, a context menu) in a
// splitter beside a hidden thumbnail strip, as the content pages lay them out.
struct TContentGridParts {
    QTableView* Grid = nullptr;
    TResultGridModel* Model = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* ThumbnailPanel = nullptr;
    TViewThumbnailsForm* Thumbnails = nullptr;
};
TContentGridParts MakeContentGrid();

class TSQLTableContentForm : public QWidget {
public:
    explicit TSQLTableContentForm(QWidget* Parent = nullptr);
    ~TSQLTableContentForm() override;

    TTableContent Content;
    std::function<void(TSQLConnection*)> OnBeginMap;
    std::function<void(int64_t, TSQLConnection*)> OnSelectMap;
    std::function<bool(double, double, bool)> OnGotoMap;
    std::function<void()> OnEndMap;
    TOnCustomLocate OnCustomLocate;
    // The linked table whose rows the page shows, or null; its key commands (duplicating and
    // merging the rows of keys) are offered while it is one of the open tables.
    TMapTable* MapTable = nullptr;

    void LoadTableContent(TSQLConnection* AConnection, const std::string& ATableName, const std::string& AJoin,
                          const std::string& AFilter);
    void LoadTableContent(TSQLTable* ATable, const std::string& AFilter);
    void FirstLoad();
    void Refresh();
    void CloseTableContent();
    // The filter memo emptied and not applied: a filter belongs to the table it was typed for.
    void ClearFilter();

    QTableView* Grid() const { return ContentGrid; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Reload(const std::function<void()>& Load);
    void ShowRows();
    void UpdateStatus();
    void ShowThumbnails();
    void Popup(const QPoint& At);
    void EditRows(bool Inserting);
    // The table of the key commands, null when none is set, it was freed, or it cannot change
    // its keys' rows.
    TMapTable* KeyTable() const;
    void DuplicateKey(const std::string& Key);
    void MergeKeys(const std::string& Key1, const std::string& Key2);
    void ShowHistory();
    void ToggleFilter();
    std::vector<int64_t> SelectedRows() const;

    QTableView* ContentGrid = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* ThumbnailPanel = nullptr;
    TViewThumbnailsForm* FThumbnails = nullptr;
    TResultGridModel* Model = nullptr;
    std::unique_ptr<TTableGridView> FGridView;
    QLabel* StatusLabel = nullptr;
    QLabel* LoadAllLabel = nullptr;
    QToolButton* FilterButton = nullptr;
    QMenu* HistoryMenu = nullptr;
    QWidget* FilterPanel = nullptr;
    QLineEdit* ContentFilterEdit = nullptr;
    QPushButton* ApplyButton = nullptr;
};

}  // namespace tarvik
