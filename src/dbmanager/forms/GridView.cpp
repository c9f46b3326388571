/*
 * Reads a table view's selected rows and focused column through the grid interface, putting the
 * rows in the order the vertical header shows them.
 */
#include "dbmanager/forms/GridView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace tarvik {

std::vector<int64_t> TTableGridView::SelectedRows() const {
    std::vector<int64_t> rows;
    if (!FView || !FView->selectionModel()) return rows;
    for (const QModelIndex& index : FView->selectionModel()->selectedRows()) rows.push_back(index.row());
    const QHeaderView* header = FView->verticalHeader();
    // With row 7 shown above row 2, selecting both gives 7, 2: visual position decides, not the
    // row number.
    std::sort(rows.begin(), rows.end(), [header](int64_t a, int64_t b) {
        return header->visualIndex(static_cast<int>(a)) < header->visualIndex(static_cast<int>(b));
    });
    return rows;
}

int TTableGridView::FocusedColumn() const {
    if (!FView || !FView->currentIndex().isValid()) return -1;
    return FView->currentIndex().column();
}

}  // namespace tarvik
