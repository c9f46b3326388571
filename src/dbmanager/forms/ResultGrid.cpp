/*
 * Feeds a table view from a result set or a cell callback and keeps its columns wide enough. The
 * model holds one source at a time and reports only the rows released so far; the view asks for
 * more through canFetchMore and fetchMore as it scrolls. Cells are read from the source on demand,
 * so the source must stay alive until it is replaced or cleared. Column widths come from the
 * sizing functions up front and from the delegate as cells are painted.
 */
#include "dbmanager/forms/ResultGrid.h"

#include "data/DataSet.h"
#include "platform/gui/QtServices.h"

#include <QHeaderView>
#include <QPainter>
#include <QTimer>
#include <QTableView>

#include <algorithm>

namespace tarvik {

namespace {

// Rows handed to the view at a time.
constexpr int KGridPage = 256;

}  // namespace

TResultCellDelegate::TResultCellDelegate(QTableView* View) : QStyledItemDelegate(View), FView(View) {}

// The selection colours are swapped in a copy of the option, so the base class does the drawing.
// With a 900-pixel viewport the limit is 300: text of 380 pixels wants 400, and a 120-pixel column
// grows to 300. A column already at the limit or wider is left alone.
void TResultCellDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
    QStyleOptionViewItem option = Option;
    if (option.state & QStyle::State_Selected) {
        const bool focused = Index == FView->currentIndex();
        const QColor back = focused ? FView->palette().color(QPalette::Highlight) : QColor(221, 221, 221);
        option.palette.setColor(QPalette::Highlight, back);
        option.palette.setColor(QPalette::HighlightedText,
                                focused ? FView->palette().color(QPalette::HighlightedText) : QColor(Qt::black));
    }
    QStyledItemDelegate::paint(Painter, option, Index);
    const int wanted = option.fontMetrics.horizontalAdvance(Index.data().toString()) + 20;
    const int limit = FWithoutLimit ? wanted : FView->viewport()->width() / 3;
    const int column = Index.column();
    if (wanted > FView->columnWidth(column) && FView->columnWidth(column) < limit) {
        QTableView* view = FView;
        const int width = std::min(wanted, limit);
        // The resize waits for the event loop instead of happening in the middle of painting.
        // Several cells of a column may queue one each, so the width is checked again and the
        // column only grows; with view as context, the call is dropped if the view is destroyed
        // first.
        QTimer::singleShot(0, view, [view, column, width] {
            if (view->columnWidth(column) < width) view->setColumnWidth(column, width);
        });
    }
}

TResultGridModel::TResultGridModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// Column names and the row count are taken once, so a set that changes afterwards must be set
// again.
void TResultGridModel::SetDataSet(TDataSet* Set) {
    beginResetModel();
    FSet = Set;
    FCell = nullptr;
    FColumns.clear();
    FRows = 0;
    if (Set) {
        for (int i = 0; i < Set->ColumnCount(); ++i) FColumns << QStr(Set->Columns()[i]->Name);
        FRows = static_cast<int>(Set->RowCount);
    }
    FShown = std::min(FRows, KGridPage);
    endResetModel();
}

// Clearing FSet matters because CellText asks it before FCell. A negative row count is treated as
// 0.
void TResultGridModel::SetRowSource(int Rows, const QStringList& Columns,
                                    std::function<std::string(int Row, int Column)> Cell) {
    beginResetModel();
    FSet = nullptr;
    FCell = std::move(Cell);
    FColumns = Columns;
    FRows = std::max(0, Rows);
    FShown = std::min(FRows, KGridPage);
    endResetModel();
}

// Bounds are checked against FRows, not FShown, so rows not yet released to the view can be read
// as well.
QString TResultGridModel::CellText(int Row, int Column) const {
    if (Row < 0 || Row >= FRows || Column < 0 || Column >= FColumns.size()) return QString();
    std::string text;
    if (FSet)
        text = FSet->GetDisplayText(Row, Column);
    else if (FCell)
        text = FCell(Row, Column);
    return QStr(text).trimmed();
}

int TResultGridModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FShown; }

int TResultGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TResultGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::ToolTipRole)) return QVariant();
    return CellText(Index.row(), Index.column());
}

QVariant TResultGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) return QVariant();
    if (Orientation == Qt::Horizontal) return Section < FColumns.size() ? FColumns[Section] : QVariant();
    return Section + 1;
}

bool TResultGridModel::canFetchMore(const QModelIndex& Parent) const { return !Parent.isValid() && FShown < FRows; }

// For 600 rows the view gets 256, then 512, then all 600. The last step announces rows 512 to 599,
// as beginInsertRows takes an inclusive end and must come before FShown changes.
void TResultGridModel::fetchMore(const QModelIndex& Parent) {
    if (Parent.isValid() || FShown >= FRows) return;
    const int more = std::min(KGridPage, FRows - FShown);
    beginInsertRows(QModelIndex(), FShown, FShown + more - 1);
    FShown += more;
    endInsertRows();
}

// Measures only the rows released so far, so later pages do not count. MaxCellWidth limits cells
// but not captions: with a limit of 300, a caption of 340 pixels still makes the column 360 wide.
void SizeGridColumns(QTableView* View, int MaxCellWidth) {
    auto* model = View->model();
    if (!model) return;
    const QFontMetrics header(View->horizontalHeader()->font());
    const QFontMetrics cells(View->font());
    for (int c = 0; c < model->columnCount(); ++c) {
        int width = std::max(60, header.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 20);
        for (int r = 0; r < model->rowCount(); ++r) {
            int w = cells.horizontalAdvance(model->data(model->index(r, c)).toString()) + 20;
            if (MaxCellWidth > 0) w = std::min(w, MaxCellWidth);
            width = std::max(width, w);
        }
        View->setColumnWidth(c, width);
    }
}

// Reads no cells, so its cost depends on the number of columns alone.
void SizeGridHeaders(QTableView* View) {
    auto* model = View->model();
    if (!model) return;
    const QFontMetrics header(View->horizontalHeader()->font());
    for (int c = 0; c < model->columnCount(); ++c)
        View->setColumnWidth(c, std::max(60, header.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 20));
}

}  // namespace tarvik
