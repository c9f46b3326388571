// The class content grid: a borderless page the design window's class snap-ins dock, showing
// the rows of one class of the project database with the status line, "[load all]", the
// column chooser, the filter panel with its history, the thumbnails of the focused row and the
// popup of row commands. What each command does lives in TClassContent.
#pragma once

#include "dbmanager/ClassContent.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;

namespace tarvik {

class TResultGridModel;
class TSQLClass;
class TSQLConnection;
class TTableGridView;
class TViewThumbnailsForm;

class TClassContentForm : public QWidget {
public:
    explicit TClassContentForm(QWidget* Parent = nullptr);
    ~TClassContentForm() override;

    TClassContent Content;
    std::function<void(TSQLConnection*)> OnBeginMap;
    std::function<void(int64_t, TSQLConnection*)> OnSelectMap;
    std::function<bool(double, double, bool)> OnGotoMap;
    std::function<void()> OnEndMap;

    void LoadContent(TSQLClass* AClass);
    void LoadContent(int Limit);
    void LoadContent() { LoadContent(1000); }
    void CloseContent();

    QTableView* Grid() const { return ContentGrid; }
    QLabel* Status() const { return RecNoLabel; }
    QLabel* LoadAllLabel() const { return LoadAllContentLabel; }
    QLineEdit* FilterEdit() const { return ContentFilterEdit; }
    QWidget* FilterPanel() const { return ContentFilterPanel; }
    QToolButton* FilterButton() const { return ContentFilterBtn; }
    // The popup as it would open on the focused cell (for tests and the keyboard).
    void FillPopup(QMenu& Menu);
    // "Customize columns": the chooser over the column lists, then a reload.
    void ChooseColumns();

private:
    void Reload(const std::function<void()>& Load);
    void ShowRows();
    void UpdateStatus();
    void ShowThumbnails();
    void ShowHistory();
    void ToggleFilter();
    void EditRows(bool Inserting);
    void Locate(const std::vector<int64_t>& Rows);
    std::vector<int64_t> SelectedRows() const;

    // The ticket of the watch on scheduled imports: their runs reload the rows shown.
    int FImportsWatch = 0;
    QTableView* ContentGrid = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* ThumbnailsOuterPanel = nullptr;
    TViewThumbnailsForm* FThumbnails = nullptr;
    TResultGridModel* Model = nullptr;
    std::unique_ptr<TTableGridView> FGridView;
    QLabel* RecNoLabel = nullptr;
    QLabel* LoadAllContentLabel = nullptr;
    QToolButton* FieldsButton = nullptr;
    QToolButton* ContentFilterBtn = nullptr;
    QMenu* FilterHistoryPopup = nullptr;
    QWidget* ContentFilterPanel = nullptr;
    QLineEdit* ContentFilterEdit = nullptr;
    QPushButton* ApplyFilterBtn = nullptr;
};

}  // namespace tarvik
