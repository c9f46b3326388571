/*
 * Lets the user tick tables and their columns in a tree, keeping the ticks in Tables, and places a
 * popup beside a control. AddTable creates the tree nodes for an entry, and ItemChanged later
 * finds the entry again through its stored node. FFilling is set while the code itself changes
 * check boxes, so that only the user's clicks are written back. For placement, PlaceBesideControl
 * saves the owner's bounds before moving anything, and RestoreFormBounds takes that saved
 * rectangle to undo the move.
 */
#include "dbmanager/forms/CustomColumnsForm.h"

#include "data/SQLConnection.h"
#include "dbmanager/DialogPlacement.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/Classes.h"
#include "project/ProjectList.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarvik {

namespace {

// Holds the replacement for the work area lookup; while it is empty, the real screen is asked.
TWorkAreaFn& ColumnsWorkAreaFn() {
    static TWorkAreaFn fn;
    return fn;
}

// Prefers the screen under the window's centre, then the window's own screen, then the primary
// one, and finally a fixed rectangle. Right and bottom are left plus width and top plus height: a
// 1920 wide area at 0 gives 1920, where QRect::right() would give 1919.
TRect ColumnsScreenWorkArea(QWidget* Window) {
    const QScreen* screen = Window ? Window->screen() : nullptr;
    if (Window) {
        const QPoint centre = Window->frameGeometry().center();
        if (const QScreen* nearest = QGuiApplication::screenAt(centre)) screen = nearest;
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

TCustomColumnsForm::TCustomColumnsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Customize columns");
    auto* layout = new QVBoxLayout(this);
    TreeView = new QTreeWidget;
    TreeView->setHeaderHidden(true);
    layout->addWidget(TreeView, 1);
    auto* buttons = new QHBoxLayout;
    AddTablesBtn = new QPushButton("Add more attribute tables...");
    CloseBtn = new QPushButton("Close");
    buttons->addWidget(AddTablesBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);
    // Exceptions from the database calls are caught here because they must not travel through Qt's
    // event loop.
    connect(AddTablesBtn, &QPushButton::clicked, this, [this] {
        try {
            AddMoreTables();
        } catch (const std::exception& e) {
            UIServices().ShowException(e.what());
        }
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(TreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) { ItemChanged(Item); });
    resize(320, 420);
}

// The returned reference points into Tables, so it holds only until the next entry is added, which
// may move the vector's contents.
TCustomColumnsForm::TTable& TCustomColumnsForm::AddTable(TTable Table) {
    FFilling = true;
    auto* node = new QTreeWidgetItem(TreeView, QStringList(QStr(Table.Name)));
    // The table's box shows its fields' ticks (mixed when some are ticked), but ticking the table
    // itself leaves the fields' own ticks alone: the box mixes by hand, not by Qt's propagation.
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    // Children are created in field order; ItemChanged relies on a child's index being its field's
    // index.
    for (const TField& f : Table.Fields) {
        auto* child = new QTreeWidgetItem(node, QStringList(QStr(f.Name)));
        child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
        child->setCheckState(0, f.Selected ? Qt::Checked : Qt::Unchecked);
    }
    // The table's own flag decides first: if it is off, the box is empty whatever the fields say.
    // If it is on, fields ticked {yes, no} give a mixed box, and a table without fields gets a
    // full tick because all_of is true for an empty list.
    const bool allFields = std::all_of(Table.Fields.begin(), Table.Fields.end(), [](const TField& f) { return f.Selected; });
    node->setCheckState(0, !Table.Selected ? Qt::Unchecked : allFields ? Qt::Checked : Qt::PartiallyChecked);
    Table.Node = node;
    Tables.push_back(std::move(Table));
    FFilling = false;
    return Tables.back();
}

// An item without a parent is a table, otherwise it is a field. A mixed box counts as on.
void TCustomColumnsForm::ItemChanged(QTreeWidgetItem* Item) {
    if (FFilling) return;
    const bool on = Item->checkState(0) != Qt::Unchecked;
    QTreeWidgetItem* parent = Item->parent();
    for (TTable& t : Tables) {
        if (!parent && t.Node == Item) {
            // The table's own flag only: its fields keep theirs.
            t.Selected = on;
            return;
        }
        if (parent && t.Node == parent) {
            const int index = parent->indexOfChild(Item);
            if (index >= 0 && index < static_cast<int>(t.Fields.size())) t.Fields[static_cast<size_t>(index)].Selected = on;
            // The table's box follows its fields (ticked, mixed or empty) and its flag with it.
            int ticked = 0;
            for (const TField& f : t.Fields) ticked += f.Selected;
            const Qt::CheckState state = ticked == 0 ? Qt::Unchecked
                                         : ticked == static_cast<int>(t.Fields.size()) ? Qt::Checked
                                                                                        : Qt::PartiallyChecked;
            // Setting the box emits itemChanged and re-enters this method; the flag turns that
            // nested call away. With 2 of 3 fields ticked the box is mixed and the table stays
            // selected; unticking the last field clears both.
            FFilling = true;
            parent->setCheckState(0, state);
            FFilling = false;
            t.Selected = state != Qt::Unchecked;
            return;
        }
    }
}

// Does nothing without a Connection or when the pick list is cancelled. Errors from the queries
// are left to the caller, which for the button is its click handler.
void TCustomColumnsForm::AddMoreTables() {
    if (!Connection) return;
    TStringList names;
    Connection->SelectTextList("SELECT AttributeTable FROM m_classes ORDER BY AttributeTable", names, true);
    std::vector<std::string> lines;
    for (int i = 0; i < names.Count(); ++i) lines.push_back(names[i]);
    std::vector<int> chosen;
    if (!ShowMultiPickList("Select", lines, chosen)) return;
    for (int index : chosen) {
        if (index < 0 || index >= static_cast<int>(lines.size())) continue;
        const std::string& name = lines[static_cast<size_t>(index)];
        // A class can name a table that is absent from the database; such names are skipped.
        if (!Connection->TableExists(name)) continue;
        TTable table;
        table.Name = name;
        table.UserAdded = true;
        TStringList columns;
        Connection->GetColumnNames(name, columns, 0, false, true);
        // Fields start unticked and the table flag keeps its default of false, so a new table is
        // selected only once the user ticks something.
        for (int c = 0; c < columns.Count(); ++c) table.Fields.push_back({columns[c], false});
        AddTable(std::move(table));
    }
}

void SetWorkAreaFn(TWorkAreaFn Fn) { ColumnsWorkAreaFn() = std::move(Fn); }

// Saved is written before the early return, so restoring works even without a Control or Popup.
// Owner must not be null, and should be a top-level window, since its geometry is used as screen
// coordinates.
void PlaceBesideControl(QWidget* Owner, QWidget* Control, QWidget* Popup, TRect& Saved) {
    const QRect bounds = Owner->geometry();
    Saved = {bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()};
    if (!Control || !Popup) return;
    const TRect workArea = ColumnsWorkAreaFn() ? ColumnsWorkAreaFn()(Owner) : ColumnsScreenWorkArea(Owner);
    const QPoint topLeft = Control->mapToGlobal(QPoint(0, 0));
    const TRect control{topLeft.x(), topLeft.y(), topLeft.x() + Control->width(), topLeft.y() + Control->height()};
    // Popup is measured with its frame because move() positions the frame's corner, not the client
    // area.
    const QRect frame = Popup->frameGeometry();
    const TDialogPlacement place = PlaceBesideRect(workArea, Saved, control, frame.width(), frame.height());
    Popup->move(place.Popup.X, place.Popup.Y);
    // Bounds are the client geometry throughout, so that RestoreFormBounds puts Owner back exactly.
    for (const TPoint& p : place.OwnerPath) Owner->setGeometry(p.X, p.Y, bounds.width(), bounds.height());
}

// Reverses the saved form: {100, 80, 740, 560} becomes position 100, 80 and size 640 by 480.
void RestoreFormBounds(QWidget* Form, const TRect& Saved) {
    Form->setGeometry(Saved.Left, Saved.Top, Saved.Right - Saved.Left, Saved.Bottom - Saved.Top);
}

}  // namespace tarvik
