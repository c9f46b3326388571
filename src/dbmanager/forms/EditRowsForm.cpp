/*
 * Shows one row of a result set as a column of edit fields and lists, and lets the user step
 * through rows, change, save or undo. TEditRowsLogic holds the field texts and the pending
 * changes: tool bar commands call it and ShowValues copies its texts into the controls, while
 * typing travels the other way through EditText and ChooseEntry. The IsLoading flag keeps the
 * first direction from being taken for the second. TRowEditorTableGrid lets the logic read and
 * move the position in the caller's table view, and copes with a null view.
 */
#include "dbmanager/forms/EditRowsForm.h"

#include "data/SQLTables.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tarvik {

// The set removes duplicates and sorts, so rows picked in the order 7, 2, 5 come back as 2, 5, 7.
// Qt reports a row here when all its columns are selected; a lone selected cell does not count.
std::vector<int64_t> TRowEditorTableGrid::SelectedRows() const {
    std::set<int64_t> rows;
    if (FView && FView->selectionModel())
        for (const QModelIndex& i : FView->selectionModel()->selectedRows()) rows.insert(i.row());
    return {rows.begin(), rows.end()};
}

// -1 means there is no view or no current cell; FocusRow turns that into column 0.
int TRowEditorTableGrid::FocusedColumn() const {
    return FView && FView->currentIndex().isValid() ? FView->currentIndex().column() : -1;
}

int64_t TRowEditorTableGrid::FocusedRow() const {
    return FView && FView->currentIndex().isValid() ? FView->currentIndex().row() : -1;
}

// Keeps the current column while changing the row. A row at or past the end is ignored, for
// instance row 10 of a model with 10 rows.
void TRowEditorTableGrid::FocusRow(int64_t Row, bool Select) {
    if (!FView || !FView->model() || Row >= FView->model()->rowCount()) return;
    const int column = std::max(0, FocusedColumn());
    const QModelIndex index = FView->model()->index(static_cast<int>(Row), column);
    // Without Select the current cell moves and the user's selection stays; with it the selection
    // is replaced by the whole target row.
    const auto flags = Select ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                              : QItemSelectionModel::NoUpdate;
    FView->selectionModel()->setCurrentIndex(index, flags);
    FView->scrollTo(index);
}

// The cells are painted on the viewport, so the viewport is what has to be updated.
void TRowEditorTableGrid::RepaintFocused() {
    if (FView) FView->viewport()->update();
}

TEditRowsForm::TEditRowsForm(QWidget* Owner, TSQLResult& AResultSet, QTableView* AContentGrid, bool AInserting)
    : QDialog(Owner) {
    // The logic keeps working through this grid pointer. FGrid is declared before FLogic in the
    // class, so it is also destroyed after it.
    FGrid = std::make_unique<TRowEditorTableGrid>(AContentGrid);
    FLogic = std::make_unique<TEditRowsLogic>(AResultSet, FGrid.get(), AInserting);
    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->verticalScrollBar()->setSingleStep(20);
    FieldsPanel = new QWidget;
    scroll->setWidget(FieldsPanel);
    layout->addWidget(scroll, 1);
    auto* bar = new QToolBar;
    // Turns a TEditRowsLogic method into a tool bar handler. If the move throws, ShowValues is
    // skipped and the controls keep what they showed. Move is captured by value because the
    // handler outlives this constructor.
    auto step = [this](void (TEditRowsLogic::*Move)()) {
        return [this, Move] {
            RunReportingErrors([&] {
                (FLogic.get()->*Move)();
                ShowValues();
            });
        };
    };
    AddCommand(bar, "First row", this, step(&TEditRowsLogic::First));
    AddCommand(bar, "Previous row", this, step(&TEditRowsLogic::Prev));
    AddCommand(bar, "Next row", this, step(&TEditRowsLogic::Next));
    AddCommand(bar, "Last row", this, step(&TEditRowsLogic::Last));
    AddCommand(bar, "Insert row", this, step(&TEditRowsLogic::InsertRow));
    AddCommand(bar, "Delete row", this, step(&TEditRowsLogic::DeleteRow));
    bar->addSeparator();
    // Closes through QDialog::done directly, which bypasses the question asked in the override
    // below. If Save throws, that call is not reached and the window stays open.
    SaveAction = AddCommand(bar, "Save changes", this, [this] {
        RunReportingErrors([this] {
            FLogic->Save();
            QDialog::done(QDialog::Accepted);
        });
    });
    // The changes are dropped and the grid repainted before closing, again past the override, so
    // the user is not asked about what was just undone.
    UndoAction = AddCommand(bar, "Undo changes", this, [this] {
        FLogic->Undo();
        FGrid->RepaintFocused();
        QDialog::done(QDialog::Rejected);
    });
    SaveAction->setEnabled(false);
    UndoAction->setEnabled(false);
    // Has to exist before BuildFields, whose ShowValues call ends in UpdateStatus and writes to
    // this label.
    StatusLabel = new QLabel;
    layout->addWidget(bar);
    layout->addWidget(StatusLabel);
    RunReportingErrors([this] { FLogic->Open(); });
    setWindowTitle(QStr(FLogic->Caption));
    BuildFields();
    resize(720, 480);
}

TEditRowsForm::~TEditRowsForm() = default;

// Places the controls by hand: rows start at 8 and are 28 apart, and the fields begin 12 to the
// right of the widest caption. With a label width of 100 the fields start at x = 120, and the
// third row is at y = 64.
void TEditRowsForm::BuildFields() {
    Controls.clear();
    const QFontMetrics metrics(font());
    int labelWidth = 0;
    for (const TRowEditorField& f : FLogic->Fields)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QStr(f.Caption)) + 20);
    int top = 8;
    for (size_t i = 0; i < FLogic->Fields.size(); ++i, top += 28) {
        const TRowEditorField& f = FLogic->Fields[i];
        TFieldControls c;
        c.Check = new QCheckBox(QStr(f.Caption), FieldsPanel);
        c.Check->setGeometry(8, top, labelWidth, 22);
        const int left = 8 + labelWidth + 12;
        // The handlers capture this index rather than the address of c, which is a local copied
        // into Controls, a vector that may move its elements as it grows.
        const int field = static_cast<int>(i);
        if (f.IsList) {
            c.Combo = new QComboBox(FieldsPanel);
            c.Combo->setMaxVisibleItems(15);
            c.Combo->setEditable(f.ListEditable);
            for (const std::string& e : f.Entries) c.Combo->addItem(QStr(e));
            c.Combo->setGeometry(left, top, 220, 22);
            // This signal also fires when the program changes the text, hence the IsLoading test.
            // Connecting after the entries are added keeps the filling itself from counting as a
            // choice.
            connect(c.Combo, &QComboBox::currentTextChanged, this, [this, field](const QString& Text) {
                if (FLogic->IsLoading) return;
                RunReportingErrors([&] { FLogic->ChooseEntry(field, StdStr(Text)); });
                Controls[static_cast<size_t>(field)].Check->setChecked(true);
                UpdateStatus();
            });
        } else {
            c.Edit = new QLineEdit(FieldsPanel);
            c.Edit->setGeometry(left, top, 200, 22);
            // textEdited is not sent for setText, so no IsLoading test is needed here.
            connect(c.Edit, &QLineEdit::textEdited, this, [this, field](const QString& Text) {
                RunReportingErrors([&] { FLogic->EditText(field, StdStr(Text)); });
                Controls[static_cast<size_t>(field)].Check->setChecked(true);
                UpdateStatus();
            });
        }
        Controls.push_back(c);
    }
    // After the loop top is already one row past the last field. Three fields give 92, so the
    // minimum height is 120; a smaller window makes the scroll area show its bar.
    FieldsPanel->setMinimumHeight(top + 28);
    ShowValues();
    if (FLogic->FocusField >= 0) {
        QLineEdit* edit = Controls[static_cast<size_t>(FLogic->FocusField)].Edit;
        edit->setFocus();
        edit->selectAll();
    }
}

void TEditRowsForm::ShowValues() {
    FLogic->IsLoading = true;
    const QFontMetrics metrics(font());
    for (size_t i = 0; i < Controls.size() && i < FLogic->Fields.size(); ++i) {
        const QString text = QStr(FLogic->Fields[i].Text);
        if (Controls[i].Edit) {
            Controls[i].Edit->setText(text);
            // A text wider than the normal 200 stretches its field to 8 short of the panel's right
            // edge: a panel 700 wide and a field at x = 120 give 572. The field stays wide when a
            // later row holds a shorter text.
            if (metrics.horizontalAdvance(text) > 200)
                Controls[i].Edit->resize(std::max(200, FieldsPanel->width() - Controls[i].Edit->x() - 8), 22);
        } else if (Controls[i].Combo) {
            // A list whose widest entry does not fit takes the rest of the panel's width.
            int widest = 0;
            for (const std::string& e : FLogic->Fields[i].Entries)
                widest = std::max(widest, metrics.horizontalAdvance(QStr(e)));
            if (widest > 220)
                Controls[i].Combo->resize(std::max(220, FieldsPanel->width() - Controls[i].Combo->x() - 8), 22);
            // An editable list accepts a text that is not among its entries. A fixed list has to
            // find it, and findText's -1 leaves the list without a selection.
            if (Controls[i].Combo->isEditable())
                Controls[i].Combo->setEditText(text);
            else
                Controls[i].Combo->setCurrentIndex(Controls[i].Combo->findText(text));
        }
    }
    FLogic->IsLoading = false;
    UpdateStatus();
}

void TEditRowsForm::UpdateStatus() {
    StatusLabel->setText(QStr(FLogic->Status()));
    SaveAction->setEnabled(FLogic->SaveEnabled());
    UndoAction->setEnabled(FLogic->SaveEnabled());
}

// Escape and the window's close button arrive here as Rejected. An empty question means closing
// without asking. On Yes the changes are saved first, and a failed save keeps the window open; on
// No the window simply closes.
void TEditRowsForm::done(int Result) {
    const std::string question = FLogic->CloseQuestion();
    if (!question.empty() && Result == QDialog::Rejected &&
        UIServices().MessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes) {
        try {
            FLogic->Save();
        } catch (const std::exception& e) {
            // The changes stay recorded and the window open.
            UIServices().ShowException(e.what());
            return;
        }
    }
    QDialog::done(Result);
}

}  // namespace tarvik
