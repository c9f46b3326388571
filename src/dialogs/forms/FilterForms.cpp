/*
 * Lets the user build a table filter by clicking words, type it as text, or try it out. The panel
 * draws the model's filter tree as rows of labels; a click opens a menu or the value box, the
 * answer changes the tree, and Changed() redraws the rows and calls OnChange. The wizard puts the
 * panel, a text editor and a result grid on three tabs and uses OnChange to renew the text from
 * the tree. The plain filter dialog holds just the text and can open the wizard on it. Columns
 * should be set before the tree, because setting them does not redraw.
 */
#include "dialogs/forms/FilterForms.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "dialogs/forms/SQLEditor.h"
#include "features/MapTable.h"
#include "features/QueryItems.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// A word of a row: forwards presses to the panel.
class TFilterWordLabel : public QLabel {
public:
    // Press receives true for the right button and false for the others. The label knows nothing
    // of rows or words; the callback given to it carries that.
    TFilterWordLabel(const QString& Text, QWidget* Parent, std::function<void(bool)> Press)
        : QLabel(Text, Parent), FPress(std::move(Press)) {}

protected:
    void mousePressEvent(QMouseEvent* Event) override {
        if (FPress) FPress(Event->button() == Qt::RightButton);
    }

private:
    std::function<void(bool)> FPress;
};

// A popup of menu columns; answers the index over all columns, -1 when dismissed.
int PopupMenuColumns(const std::vector<std::vector<std::string>>& Columns, QWidget* Below) {
    // A single column fits an ordinary menu, where the position of the chosen action is already
    // the answer. Several columns need the grid of buttons built below.
    if (Columns.size() == 1) {
        QMenu menu;
        for (const std::string& item : Columns[0]) menu.addAction(QStr(item));
        QAction* chosen = menu.exec(Below->mapToGlobal(QPoint(0, Below->height())));
        return chosen ? static_cast<int>(menu.actions().indexOf(chosen)) : -1;
    }
    QDialog popup(Below, Qt::Popup);
    auto* grid = new QGridLayout(&popup);
    grid->setSpacing(0);
    // The index keeps counting from one column to the next. With columns of 20, 20 and 5 entries,
    // the third entry of the second column answers 22, and the caller has to split it again.
    int index = 0, chosen = -1;
    for (size_t c = 0; c < Columns.size(); ++c)
        for (size_t r = 0; r < Columns[c].size(); ++r, ++index) {
            auto* button = new QToolButton(&popup);
            button->setText(QStr(Columns[c][r]));
            button->setAutoRaise(true);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            // The lambda refers to local variables, which is sound because exec() below does not
            // return before the popup is closed. Closing it without a click leaves chosen at -1.
            OnClick(button, &popup, [&popup, &chosen, index] {
                chosen = index;
                popup.accept();
            });
            grid->addWidget(button, static_cast<int>(r), static_cast<int>(c), Qt::AlignLeft);
        }
    popup.move(Below->mapToGlobal(QPoint(0, Below->height())));
    popup.exec();
    return chosen;
}

}  // namespace

// The dialogs here call this without a parent; the tab widget or layout that the editor is then
// added to takes ownership of it.
QPlainTextEdit* NewSQLEditor(QWidget* Parent) { return new TSQLEditor(Parent); }

// ---------------------------------------------------------------------------------------------
// builder panel

QPoint BuilderPanelPlace(const QPoint& Cursor, const QSize& Size, const QRect& Screen) {
    // QRect::right() is left + width - 1, hence the + 1. On a 1920 x 1080 screen at (0, 0), a 640
    // x 480 panel with the cursor at (1800, 900) goes to x = min(1800, 1280) = 1280 and y =
    // min(900, 568) = 568, which leaves 32 pixels free at the bottom. The outer max lets the left
    // and top edges win when the panel is larger than the screen.
    const int x = std::max(Screen.left(), std::min(Cursor.x(), Screen.right() + 1 - Size.width()));
    const int y = std::max(Screen.top(), std::min(Cursor.y(), Screen.bottom() + 1 - 32 - Size.height()));
    return QPoint(x, y);
}

// Measures the font first, as the gap between words and the row height derive from it, then
// creates the scroll area, its content widget and one shared value box. It ends with a null query
// and a first Rebuild, so the panel can be shown before any tree is set.
TBuildFilterDockForm::TBuildFilterDockForm(QWidget* Parent) : QWidget(Parent) {
    setWindowTitle("Filter wizard");
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    setFont(font);
    const QFontMetrics metrics(font);
    FGap = metrics.horizontalAdvance(' ') + 1;
    FRowHeight = metrics.height() + 4;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ScrollBox = new QScrollArea(this);
    ScrollBox->setBackgroundRole(QPalette::Base);
    ScrollBox->setFocusPolicy(Qt::StrongFocus);
    FContent = new QWidget;
    FContent->setAutoFillBackground(true);
    QPalette palette = FContent->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FContent->setPalette(palette);
    ScrollBox->setWidget(FContent);
    layout->addWidget(ScrollBox);
    // Until a host docks it, the panel stands where the user clicked.
    if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        move(BuilderPanelPlace(QCursor::pos(), size(), screen->geometry()));
    // One box serves all values. It is a child of the scrolled content, so it moves along with the
    // words, and it is not in FRowLabels, so Rebuild leaves it alone.
    ValueBox = new QComboBox(FContent);
    ValueBox->setEditable(true);
    ValueBox->hide();
    connect(ValueBox, &QComboBox::editTextChanged, this, [this](const QString& Text) {
        // Text changes count as input just while the box is open for an item. The value is written
        // on each change, so the words follow the typing without a confirmation.
        if (!ValueBox->isVisible() || !FCallingItem) return;
        const std::string value = Trim(StdStr(Text));
        if (FCallingValue == 2) FCallingItem->SetValue2(value);
        else FCallingItem->SetValue1(value);
        // Only the words move: the box stays where it was opened.
        Changed();
    });
    connect(ValueBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // Opening the drop-down list can take the focus from the line edit and end the editing.
        // The box must stay in that case, or the list would vanish before a value is picked.
        if (!ValueBox->view()->isVisible()) ValueBox->hide();
    });
    // WordClicked opens its menus through this member alone. A replacement must follow the same
    // contract: an index counted over all columns, or a negative number for no choice.
    ChooseFromMenu = &PopupMenuColumns;
    FModel.SetQuery(nullptr);
    Rebuild();
}

// Does not redraw. The dialogs here call SetQuery afterwards, which does.
void TBuildFilterDockForm::SetColumns(const TDataColumns* Columns, TSQLConnection* Connection,
                                      const std::string& TableName) {
    FModel.SetColumns(Columns, Connection, TableName);
}

// Redraws without calling OnChange, so loading a tree does not make the wizard replace its filter
// text. Edits by the user go through Changed() instead.
void TBuildFilterDockForm::SetQuery(const TQueryItem* Tree) {
    FModel.SetQuery(Tree);
    Rebuild();
}

void TBuildFilterDockForm::Changed() {
    Rebuild();
    if (OnChange) OnChange();
}

// Discards all labels and lays the rows out anew from the model. Afterwards FRowLabels[r][w] is
// the label of FRows[r].Words[w]; WordClicked depends on that match.
void TBuildFilterDockForm::Rebuild() {
    for (auto& row : FRowLabels)
        for (QLabel* label : row) label->deleteLater();
    FRowLabels.clear();
    FRows = FModel.Rows(FRowHeight);
    int width = 0;
    for (size_t r = 0; r < FRows.size(); ++r) {
        const TFilterRow& row = FRows[r];
        std::vector<QLabel*> labels;
        // Nesting indents by two gaps per level, after a margin of one. With a gap of 9 pixels,
        // level 0 starts at 9, level 1 at 27 and level 2 at 45.
        int x = (2 * row.Level + 1) * FGap;
        for (size_t w = 0; w < row.Words.size(); ++w) {
            const TFilterWord& word = row.Words[w];
            // The label keeps indexes rather than a pointer to the row, because FRows is replaced
            // on each rebuild.
            auto* label = new TFilterWordLabel(QStr(word.Text), FContent, [this, r, w](bool Right) {
                WordClicked(static_cast<int>(r), static_cast<int>(w), Right);
            });
            QFont font = this->font();
            if (word.Clickable) {
                font.setUnderline(true);
                label->setCursor(Qt::PointingHandCursor);
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, Qt::blue);
                label->setPalette(palette);
            }
            if (word.Kind == TFilterWordKind::Bullet) font.setBold(true);
            label->setFont(font);
            label->adjustSize();
            // A trailing piece, and a group operator directly after a lead, belong to the word
            // before them. The gap already added after that word is taken back so that they touch.
            const bool joined = word.Kind == TFilterWordKind::Trail ||
                                (word.Kind == TFilterWordKind::GroupOperator && w > 0 &&
                                 row.Words[w - 1].Kind == TFilterWordKind::Lead);
            if (w > 0 && joined) x -= FGap;
            label->move(x, row.Top);
            label->show();
            x += label->width() + FGap;
            labels.push_back(label);
        }
        width = std::max(width, x);
        FRowLabels.push_back(std::move(labels));
    }
    // The scroll area does not resize its content by itself here, so the size is set by hand. The
    // height is 3 pixels plus the rows plus one spare row: 5 rows of 20 pixels give 3 + 100 + 20 =
    // 123. The viewport's size is the minimum, so the white background fills the view.
    FContent->resize(std::max(width, ScrollBox->viewport()->width()),
                     std::max(3 + static_cast<int>(FRows.size()) * FRowHeight + FRowHeight,
                              ScrollBox->viewport()->height()));
}

void TBuildFilterDockForm::ShowValueBox(QLabel* Word) {
    const TQueryItem* item = FCallingItem;
    bool changed = false;
    const std::vector<std::string> values = FModel.ValueList(item, changed);
    // Filling the list and the text would otherwise send editTextChanged as if the user had typed.
    // The list is refilled just when the model reports a change, which keeps the existing entries
    // in the other case.
    ValueBox->blockSignals(true);
    if (changed) {
        ValueBox->clear();
        for (const std::string& v : values) ValueBox->addItem(QStr(v));
    }
    ValueBox->setEditText(QStr(FCallingValue == 2 ? item->Value2() : item->Value1()));
    ValueBox->blockSignals(false);
    const int left = Word->x();
    ValueBox->move(left, Word->y() + Word->height());
    // The box reaches to 16 pixels before the right edge of the view, but is at least 60 wide. In
    // a 400 pixel view a word at 90 gives 294; a word at 350 would give 34 and gets 60.
    ValueBox->resize(std::max(60, ScrollBox->viewport()->width() - 16 - left), ValueBox->sizeHint().height());
    ValueBox->show();
    // Rebuild created the labels after the box, so they lie above it until it is raised.
    ValueBox->raise();
    ValueBox->setFocus();
    ValueBox->lineEdit()->selectAll();
}

// Turns a click into a menu or the value box and applies the answer to the row's item. Changed()
// replaces FRows, so the local reference row must not be used after that call. A dismissed menu
// leaves the tree as it is.
void TBuildFilterDockForm::WordClicked(int Row, int Word, bool RightButton) {
    if (Row < 0 || Row >= static_cast<int>(FRows.size())) return;
    const TFilterRow& row = FRows[Row];
    if (Word < 0 || Word >= static_cast<int>(row.Words.size())) return;
    ScrollBox->setFocus();
    // The box is hidden before FCallingItem moves to the new row, so that text still in it cannot
    // be written to the wrong item.
    ValueBox->hide();
    FCallingItem = row.Item;
    QLabel* label = FRowLabels[Row][Word];
    switch (row.Words[Word].Kind) {
        case TFilterWordKind::Bullet: {
            const int chosen = ChooseFromMenu({TFilterBuilderModel::BulletMenu(row.Item)}, label);
            if (chosen >= 0 && FModel.BulletCommand(row.Item, chosen)) {
                // After a bullet command the value box has no target any more. Its handler ignores
                // text while FCallingItem is null, until another word is clicked.
                FCallingItem = nullptr;
                Changed();
            }
            break;
        }
        case TFilterWordKind::GroupOperator: {
            const int chosen = ChooseFromMenu({TFilterBuilderModel::GroupOperators()}, label);
            if (chosen >= 0) {
                row.Item->SetGroupOperator(TFilterBuilderModel::GroupOperators()[chosen]);
                Changed();
            }
            break;
        }
        case TFilterWordKind::Field: {
            FCallingValue = 0;
            const auto columns = FModel.FieldMenuColumns();
            if (columns.empty()) break;
            const int chosen = ChooseFromMenu(columns, label);
            if (chosen >= 0) {
                // Undoes the running index of the menu: 45 is entry 5 of column 2. This holds as
                // long as the model fills its columns with 20 names each, the last one excepted.
                row.Item->SetFieldName(columns[chosen / 20][chosen % 20]);
                Changed();
            }
            break;
        }
        case TFilterWordKind::Operator: {
            const std::vector<std::string> ops = FModel.OperatorMenu(row.Item);
            if (ops.empty()) break;
            const int chosen = ChooseFromMenu({ops}, label);
            if (chosen >= 0) {
                row.Item->SetOper(ops[chosen]);
                Changed();
            }
            break;
        }
        case TFilterWordKind::Value1:
        case TFilterWordKind::Value2: {
            // Remembered for the value box, whose handler uses it later to decide between the
            // first and the second value.
            FCallingValue = row.Words[Word].Kind == TFilterWordKind::Value2 ? 2 : 1;
            if (!RightButton) {
                ShowValueBox(label);
                break;
            }
            // The commands of the value menu work on the item's field, so the menu is not offered
            // while no field has been chosen.
            if (row.Item->FieldName() == TQueryItem::UnknownField) break;
            const int chosen = ChooseFromMenu({TFilterBuilderModel::ValueMenu()}, label);
            if (chosen < 0) break;
            try {
                // The menu index is taken as the command's number, so the entries of ValueMenu
                // must stand in the order of TValueCommand.
                const auto command = static_cast<TFilterBuilderModel::TValueCommand>(chosen);
                std::vector<std::string> values = FModel.RunValueCommand(row.Item, command);
                std::string value;
                // The unique values come back as a list and need a second menu to pick one. The
                // other commands deliver their answer as the first entry. An empty list leaves the
                // item's value unchanged.
                if (command == TFilterBuilderModel::vcUnique) {
                    if (values.empty()) break;
                    const int picked = ChooseFromMenu({values}, label);
                    if (picked < 0) break;
                    value = values[picked];
                } else {
                    if (values.empty()) break;
                    value = values[0];
                }
                if (FCallingValue == 2) row.Item->SetValue2(value);
                else row.Item->SetValue1(value);
                Changed();
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
            }
            break;
        }
        default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// wizard

TBuildFilterForm::TBuildFilterForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Filter wizard");
    resize(560, 380);
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    layout->addWidget(Pages);
    Builder = new TBuildFilterDockForm;
    // The wizard model is made from the panel's model, so the panel has to exist before it.
    FModel = std::make_unique<TFilterWizardModel>(Builder->Model());
    Pages->addTab(Builder, "Filter");
    TextEdit = NewSQLEditor();
    Pages->addTab(TextEdit, "Text");
    Grid = new QTableWidget;
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Pages->addTab(Grid, "Test");
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    AskRegenerate = [this] {
        return QMessageBox::question(this, "Filter wizard",
                                     "The filter text was edited by hand. Replace it with the text built from the "
                                     "filter?") == QMessageBox::Yes;
    };
    Builder->OnChange = [this] {
        // AskRegenerate is called through a lambda that looks at the member when the question
        // arises, so a function assigned to it later takes effect.
        FModel->TreeChanged([this] { return AskRegenerate(); });
        // setPlainText emits textChanged just as typing does. The flag keeps the text set here
        // from being recorded as an edit by hand, which would bring up the replace question
        // without cause.
        FShowingText = true;
        TextEdit->setPlainText(QStr(FModel->Filter()));
        FShowingText = false;
    };
    connect(TextEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (!FShowingText) FModel->TextEdited(StdStr(TextEdit->toPlainText()));
    });
    connect(Pages, &QTabWidget::currentChanged, this, [this](int Index) {
        // Index 2 is the Test page by the order of the addTab calls above. The query runs again on
        // each switch to that page, so the grid reflects the filter as it is then.
        if (Index == 2) RunTest();
    });
    Pages->setCurrentIndex(0);
    PlaceFormAtCursor(this);
}

void TBuildFilterForm::SetColumns(const TDataColumns* Columns, TSQLConnection* Connection,
                                  const std::string& TableName) {
    Builder->SetColumns(Columns, Connection, TableName);
}

void TBuildFilterForm::SetQuery(const TQueryItem* Tree) { Builder->SetQuery(Tree); }

// Gives the text to the model and to the editor separately, because the flag stops the editor's
// own signal from reaching the model.
void TBuildFilterForm::SetFilter(const std::string& Text) {
    FModel->SetFilter(Text);
    FShowingText = true;
    TextEdit->setPlainText(QStr(Text));
    FShowingText = false;
}

void TBuildFilterForm::RunTest() {
    // Old results go first, so the grid is left empty when there is no table, no statement or no
    // result, or when the query fails.
    Grid->clear();
    Grid->setRowCount(0);
    Grid->setColumnCount(0);
    if (!FModel->MapTable) return;
    std::unique_ptr<TSQLResult> result;
    try {
        const std::string sql = FModel->TestSQL();
        if (sql.empty()) return;
        result = FModel->MapTable->GetResultset(sql, -1);
    } catch (const std::exception& E) {
        UIServices().ShowException(E.what());
        return;
    }
    if (!result) return;
    const int columns = result->Columns().Count();
    Grid->setColumnCount(columns);
    const QFontMetrics metrics(Grid->font());
    for (int c = 0; c < columns; ++c) {
        const QString title = QStr(result->Columns().GetItem(c)->Name);
        Grid->setHorizontalHeaderItem(c, new QTableWidgetItem(title));
        // A column starts wide enough for its title plus 20 pixels, but at least 60, and the cells
        // below can only widen it. A title of 30 pixels gives 60; a cell text of 100 then makes it
        // 120.
        Grid->setColumnWidth(c, std::max(60, metrics.horizontalAdvance(title) + 20));
    }
    Grid->setRowCount(static_cast<int>(result->RowCount));
    for (int row = 0; row < static_cast<int>(result->RowCount); ++row) {
        for (int c = 0; c < columns; ++c) {
            const QString text = QStr(result->GetDisplayText(row, c));
            Grid->setItem(row, c, new QTableWidgetItem(text));
            const int wanted = metrics.horizontalAdvance(text) + 20;
            if (wanted > Grid->columnWidth(c)) Grid->setColumnWidth(c, wanted);
        }
    }
}

// Runs the wizard on the table's stored tree and text. On Cancel the table and Text keep their
// values and the result is false.
bool BuildTableFilterDlg(TMapTable* Table, std::string& Text) {
    // Declared before the form so that it is destroyed after it: the form is given a pointer to
    // the cursor's columns. If the cursor cannot be opened, the error is shown and the wizard
    // still starts, without columns.
    std::unique_ptr<TSQLCursor> cursor;
    try {
        cursor = Table->GetLinkedSQLCursor();
    } catch (const std::exception& E) {
        UIServices().ShowException(E.what());
    }
    TBuildFilterForm form(QApplication::activeWindow());
    form.SetMapTable(Table);
    form.SetColumns(cursor ? &cursor->Columns() : nullptr, Table->Connection(),
                    Table->IsSQLQuery() ? std::string() : Table->TableName);
    form.SetQuery(Table->FilterTree());
    // Set after the tree. The stored text may have been written by hand, and it is shown as stored
    // instead of being rebuilt from the tree.
    form.SetFilter(Table->Filter);
    if (form.exec() != QDialog::Accepted) return false;
    Table->SetFilterTree(form.Query());
    Table->SetFilter(form.Filter());
    Text = form.Filter();
    return true;
}

// ---------------------------------------------------------------------------------------------
// plain filter dialog

TFilterForm::TFilterForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Filter");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Filter the table/query according to this expression:"));
    Memo = NewSQLEditor();
    layout->addWidget(Memo);
    auto* buttons = new QHBoxLayout;
    auto* build = new QPushButton("Build");
    buttons->addWidget(build);
    buttons->addStretch();
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->addWidget(box);
    layout->addLayout(buttons);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(build, &QPushButton::clicked, this, [this] {
        // Without a table from SetTable there are no columns to offer, so the button does nothing.
        if (!FMapTable) return;
        // The wizard works on the table's columns and the text typed so far; only the text
        // comes back, the table's stored tree is left alone.
        std::unique_ptr<TSQLCursor> cursor;
        try {
            cursor = FMapTable->GetLinkedSQLCursor();
        } catch (const std::exception& E) {
            UIServices().ShowException(E.what());
        }
        TBuildFilterForm form(this);
        form.SetMapTable(FMapTable);
        form.SetColumns(cursor ? &cursor->Columns() : nullptr, FMapTable->Connection(),
                        FMapTable->IsSQLQuery() ? std::string() : FMapTable->TableName);
        form.SetQuery(nullptr);
        form.SetFilter(Filter());
        // Cancelling the wizard keeps the text typed in this dialog.
        if (form.exec() == QDialog::Accepted) Memo->setPlainText(QStr(form.Filter()));
    });
    PlaceFormAtCursor(this);
}

// Just the pointer is kept. The Build button uses it later, so the table has to stay alive while
// the dialog is open.
void TFilterForm::SetTable(TMapTable* Table) { FMapTable = Table; }
void TFilterForm::SetFilter(const std::string& Text) { Memo->setPlainText(QStr(Text)); }
std::string TFilterForm::Filter() const { return StdStr(Memo->toPlainText()); }

}  // namespace tarvik
