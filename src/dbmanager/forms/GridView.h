// A table view's selection and focus as the grid helpers read them.
#pragma once

#include "dbmanager/GridHelper.h"

class QTableView;

namespace tarvik {

class TTableGridView final : public IGridView {
public:
    explicit TTableGridView(QTableView* View) : FView(View) {}
    // The rows of the selected grid rows, top to bottom as the grid shows them, whatever the
    // order they were selected in.
    std::vector<int64_t> SelectedRows() const override;
    int FocusedColumn() const override;

private:
    QTableView* FView;
};

}  // namespace tarvik
