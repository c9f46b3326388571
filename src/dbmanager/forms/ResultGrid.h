// The grid of the database windows: a table model over a result held in memory (a TSQLResult or
// any TDataSet) or over rows read one at a time by position, handing its rows to the view in
// pages as the view scrolls, and the column widths the grids share.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QStringList>

#include <functional>
#include <string>

class QTableView;

namespace tarvik {

class TDataSet;

class TResultGridModel : public QAbstractTableModel {
public:
    explicit TResultGridModel(QObject* Parent = nullptr);

    // Shows the rows of Set (not owned; null empties the grid).
    void SetDataSet(TDataSet* Set);
    // Shows Rows rows of the named columns whose cells Cell reads.
    void SetRowSource(int Rows, const QStringList& Columns, std::function<std::string(int Row, int Column)> Cell);
    void Clear() { SetDataSet(nullptr); }
    // Rows in the source, also those not handed to the view yet.
    int SourceRowCount() const { return FRows; }
    QString CellText(int Row, int Column) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& Parent) const override;
    void fetchMore(const QModelIndex& Parent) override;

private:
    TDataSet* FSet = nullptr;
    std::function<std::string(int, int)> FCell;
    QStringList FColumns;
    int FRows = 0;
    int FShown = 0;
};

// Selected rows light grey, the focused cell of a selected row in the highlight colour; a cell
// drawn wider than its column widens the column (up to a third of the grid unless the grid
// grows without limit), never narrows it.
class TResultCellDelegate final : public QStyledItemDelegate {
public:
    explicit TResultCellDelegate(QTableView* View);
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    void SetGrowWithoutLimit(bool Value) { FWithoutLimit = Value; }

private:
    QTableView* FView;
    bool FWithoutLimit = false;
};

// Columns as wide as their caption plus 20 pixels, at least 60; a cell of the rows shown widens
// its column to its text plus 20 pixels, up to MaxCellWidth (0: no limit).
void SizeGridColumns(QTableView* View, int MaxCellWidth);
// Columns as wide as their caption plus 20 pixels, at least 60; cells widen them only as they
// are drawn.
void SizeGridHeaders(QTableView* View);

}  // namespace tarvik
