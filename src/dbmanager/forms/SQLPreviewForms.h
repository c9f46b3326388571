// The grids that show the first rows of a statement (TSQLPreviewForm, "SQL result") or of a
// linked table (TMapTablePreviewForm), with a row counter and links that load more.
#pragma once

#include "dialogs/forms/SQLFormHooks.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QTableView;

namespace tarvik {

class TMapTable;
class TResultGridModel;
class TSQLConnection;
class TSQLResult;

// A focused-row change: the row's index, -1 for none.
using TRowChangeEvent = std::function<void(int Row)>;

class TSQLPreviewForm : public QWidget, public ISQLPreview {
public:
    explicit TSQLPreviewForm(QWidget* Parent = nullptr);
    ~TSQLPreviewForm() override;

    QWidget* Widget() override { return this; }
    void LoadResults(TSQLConnection* Connection, const std::string& Sql, bool ForceReload) override;
    int RowCount() const override;
    // Limit rows (-1: all) from Offset.
    void Load(int Limit, int Offset);

    TSQLResult& Results() const { return *FResults; }
    int CurOff = 0;
    TRowChangeEvent OnRowChange;
    QLabel* Counter = nullptr;
    QLabel* LoadNext1000 = nullptr;
    QLabel* LoadNext10000 = nullptr;
    QLabel* LoadAll = nullptr;
    QTableView* Grid = nullptr;
    TResultGridModel* Model = nullptr;

private:
    std::unique_ptr<TSQLResult> FResults;
};

class TMapTablePreviewForm : public QWidget, public ITablePreview {
public:
    explicit TMapTablePreviewForm(QWidget* Parent = nullptr);
    ~TMapTablePreviewForm() override;

    QWidget* Widget() override { return this; }
    void LoadResults(TMapTable* AMapTable, const std::string& AExtraFilter) override;
    // The first Limit rows (-1: all).
    void Load(int Limit);

    TMapTable* MapTable = nullptr;
    std::string ExtraFilter;
    int CurOff = 0;
    TRowChangeEvent OnRowChange;
    TSQLResult* Results() const { return FResults.get(); }
    QLabel* Counter = nullptr;
    QLabel* Load10000 = nullptr;
    QLabel* LoadAll = nullptr;
    QTableView* Grid = nullptr;
    TResultGridModel* Model = nullptr;

private:
    std::unique_ptr<TSQLResult> FResults;
};

// A modal "SQL result" window captioned Caption over the first rows of Sql.
void ShowSQLPreview(const std::string& Caption, TSQLConnection* Connection, const std::string& Sql);

}  // namespace tarvik
