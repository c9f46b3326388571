/*
 * Lets the user pick a feature class in a tree, enter rows of criteria and see the matching
 * features in a grid. The path runs from the tree through SetFeatureClass into FLogic, which
 * remembers the criteria and builds the SQL; RunSearch shows that statement and loads its results,
 * and selecting result rows selects the features on the map. Typing goes through a timer, so a
 * search waits for a pause. The tree rows hold plain pointers to projects and classes, so they
 * have to be gone before a project is. The Loading flag keeps box changes made by the code from
 * counting as the user's.
 */
#include "app/LocateFeaturesForm.h"

#include "app/DesignPictures.h"
#include "data/DataSet.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "dialogs/forms/SQLEditor.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "info/forms/MultiFields.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/Classes.h"
#include "platform/os/MessagePump.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/MapSelectionHooks.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

namespace tarvik {

namespace {

// Returning a reference lets one function serve both for reading and for setting the form. The
// pointer does not own it; the form's destructor resets it.
TLocateFeaturesForm*& LocateFeaturesFormInstance() {
    static TLocateFeaturesForm* form = nullptr;
    return form;
}

// The placeholder is 0 on purpose of safe reading: an item without a stored kind reads as 0 too,
// and LocateRowKind answers the same for a null item, so neither is taken for a project or class.
enum TLocateRowKind { lrPlaceholder = 0, lrProject = 1, lrClass = 2 };
// The design lists' picture of a project root in this tree.
constexpr int32_t LocateProjectRootPicture = 67;
constexpr int LocateKindRole = Qt::UserRole;
constexpr int LocateDataRole = Qt::UserRole + 1;

// The pointer travels through the item as an integer. Check the row kind before casting the
// result, since a project row and a class row store different types.
void* LocateRowData(QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<void*>(Item->data(0, LocateDataRole).value<quintptr>()) : nullptr;
}
int LocateRowKind(QTreeWidgetItem* Item) { return Item ? Item->data(0, LocateKindRole).toInt() : lrPlaceholder; }

// A row gets its expander only when it has a child, so this dummy child stands in until
// TreeViewExpanding loads the real ones.
QTreeWidgetItem* LocatePlaceholder(QTreeWidgetItem* Parent, const char* Text) {
    auto* item = new QTreeWidgetItem(Parent, QStringList(QString::fromUtf8(Text)));
    item->setData(0, LocateKindRole, lrPlaceholder);
    return item;
}

// "/maps/town.db" gives "town.db"; a location without a slash is returned whole.
std::string LocateFileName(const std::string& Location) {
    const size_t slash = Location.find_last_of('/');
    return slash == std::string::npos ? Location : Location.substr(slash + 1);
}

bool LocateParseId(const std::string& Text, int64_t& Id) {
    const std::string t = Trim(Text);
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), Id);
    // The number must use up the entire trimmed text: " 42 " gives 42, while "42a", "4.5", an
    // empty text and a number too large for 64 bits are refused. Id may have been changed even
    // when the answer is false.
    return error == std::errc() && end == t.data() + t.size() && !t.empty();
}

}  // namespace

TLocateFeaturesForm* LocateFeaturesForm() { return LocateFeaturesFormInstance(); }
void SetLocateFeaturesForm(TLocateFeaturesForm* Form) { LocateFeaturesFormInstance() = Form; }

TLocateFeaturesForm::TLocateFeaturesForm(QWidget* Parent) : QWidget(Parent, Qt::Tool) {
    setWindowTitle("Locate features");
    // The handler captures this form, so the destructor has to remove it again.
    FCloseHandler = TProject::AddCloseHandler([this](TProject* Project) { ProjectClosing(Project); });
    InstallDesignPictures();
    resize(720, 480);
    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter(this);
    layout->addWidget(splitter);
    TreeView1 = new QTreeWidget(splitter);
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* panel2 = new QWidget(splitter);
    auto* right = new QVBoxLayout(panel2);
    right->setContentsMargins(0, 0, 0, 0);
    CriteriaPanel = new QWidget(panel2);
    auto* grid = new QGridLayout(CriteriaPanel);
    for (int r = 0; r < TLocateFeaturesLogic::RowCount; ++r) {
        FieldNames[r] = new QComboBox(CriteriaPanel);
        FieldNames[r]->setMaxVisibleItems(30);
        FieldNames[r]->setObjectName(QString("FieldName%1Combo").arg(r + 1));
        Ops[r] = new QComboBox(CriteriaPanel);
        Ops[r]->setObjectName(QString("Op%1Combo").arg(r + 1));
        // The operators are added before the signals are connected below. The first added item
        // becomes current and would otherwise start a search on a half-built form.
        for (const char* op : LocateOperators) Ops[r]->addItem(op);
        FieldValues[r] = new TMultiCombo(CriteriaPanel);
        FieldValues[r]->setObjectName(QString("FieldValue%1Edit").arg(r + 1));
        FieldValues[r]->DropDownRows = 30;
        FieldValues[r]->SetButtonVisible(true);
        FieldValues[r]->SetAllowNew(false);
        FieldValues[r]->SetShowChangeColor(false);
        // Key releases in the value boxes reach eventFilter this way, which starts the delayed
        // search.
        FieldValues[r]->installEventFilter(this);
        grid->addWidget(FieldNames[r], r, 0);
        grid->addWidget(Ops[r], r, 1);
        grid->addWidget(FieldValues[r], r, 2);
        grid->setColumnStretch(2, 1);
        connect(FieldNames[r], &QComboBox::currentIndexChanged, this, [this, r] { FieldNameChange(r); });
        connect(Ops[r], &QComboBox::currentIndexChanged, this, [this, r] { OpChange(r); });
        FieldValues[r]->OnSelect = [this] { RunSearch(); };
        FieldValues[r]->OnDropDown = [this, r] { FieldValueDropDown(r); };
        // At first only the first field name box shows; each further row appears once the row
        // above it has a field.
        FieldNames[r]->setVisible(r == 0);
        Ops[r]->setVisible(false);
        FieldValues[r]->setVisible(false);
    }
    right->addWidget(CriteriaPanel);
    MessageLabel = new QLabel(panel2);
    MessageLabel->setStyleSheet("color: #b00000");
    MessageLabel->setVisible(false);
    right->addWidget(MessageLabel);
    PageControl1 = new QTabWidget(panel2);
    PreviewForm = new TSQLPreviewForm(PageControl1);
    PageControl1->addTab(PreviewForm, "Results");
    SQLEdit = new TSQLEditor(PageControl1);
    FSQLTab = PageControl1->addTab(SQLEdit, "SQL");
    right->addWidget(PageControl1, 1);
    splitter->setStretchFactor(1, 1);
    PageControl1->setCurrentIndex(0);

    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { TreeViewExpanding(item); });
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { TreeView1Change(); });
    // Switching to another tab than the SQL tab is what runs a statement edited by hand.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index != FSQLTab) SQLTabLeave();
    });
    // The connection belongs to the selection model the grid has at this moment. Giving the grid
    // another model later would replace the selection model and require connecting again.
    connect(PreviewForm->Grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SelectResultRows(); });
    connect(PreviewForm->Grid, &QTableView::doubleClicked, this, [this] { hide(); });

    FTimer1 = MessagePump().CreateTimer();
    FTimer1->SetInterval(500);
    FTimer1->SetEnabled(false);
    FTimer1->OnTimer = TNotifyEvent([](void* self, TObject*) { static_cast<TLocateFeaturesForm*>(self)->Timer1Timer(); },
                                    this);

    // At the mouse pointer, kept on the screen and 30 pixels clear of its bottom edge.
    QPoint at = QCursor::pos();
    if (QScreen* screen = QApplication::screenAt(at) ? QApplication::screenAt(at) : QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // On a screen of 1920 by 1080 with its corner at 0,0, a pointer at 1800,900 puts the 720
        // by 480 form at 1199,569, as right and bottom are 1919 and 1079. The outer max wins if
        // the screen is too small, so the top left corner stays visible.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - 30 - height())));
    }
    move(at);
    ArrangeRows();
}

TLocateFeaturesForm::~TLocateFeaturesForm() {
    TProject::RemoveCloseHandler(FCloseHandler);
    // The shared pointer is cleared only if it still names this form, so a successor registered
    // meanwhile is left alone.
    if (LocateFeaturesFormInstance() == this) LocateFeaturesFormInstance() = nullptr;
}

void TLocateFeaturesForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // The tree is read anew at each show, which picks up projects opened or closed while the form
    // was hidden.
    BuildTree();
}

bool TLocateFeaturesForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyRelease)
        for (int r = 0; r < TLocateFeaturesLogic::RowCount; ++r)
            if (Watched == FieldValues[r]) FieldValueKeyUp(r, static_cast<QKeyEvent*>(Event)->key());
    // The event is only watched, not consumed. Acting on the release rather than the press means
    // the box already holds the typed character.
    return QWidget::eventFilter(Watched, Event);
}

// ---- class tree ----

void TLocateFeaturesForm::AddClassRows(QTreeWidgetItem* Parent, TGeoFeatures* Classes) {
    if (!Classes) return;
    for (int i = 0; i < Classes->Count(); ++i) {
        TGeoFeature* c = Classes->GetItem(i);
        auto* item = new QTreeWidgetItem(Parent, QStringList(QStr(c->GetName())));
        item->setData(0, LocateKindRole, lrClass);
        item->setIcon(0, DesignPictureIcon(c->SmallDesignPictureIndex(), 16));
        item->setData(0, LocateDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
        // Only one level is loaded at a time; a class with children gets a placeholder and is
        // filled when the user opens it.
        if (c->ChildFeatures() && c->ChildFeatures()->Count() > 0) LocatePlaceholder(item, "No feature classes");
    }
    Parent->sortChildren(0, Qt::AscendingOrder);
}

QTreeWidgetItem* TLocateFeaturesForm::AddProjectRoot(TProject* Project, bool Fill) {
    auto* root = new QTreeWidgetItem(TreeView1, QStringList(QStr(LocateFileName(Project->Location()))));
    root->setData(0, LocateKindRole, lrProject);
    root->setIcon(0, DesignPictureIcon(LocateProjectRootPicture, 16));
    root->setData(0, LocateDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(Project)));
    if (Fill) {
        AddClassRows(root, Project->GeoFeatures());
        root->setExpanded(true);
    } else {
        LocatePlaceholder(root, "No features classes");
    }
    return root;
}

void TLocateFeaturesForm::ProjectClosing(TProject* Project) {
    {
        // Clearing changes the current item, and with signals on that would call TreeView1Change
        // in the middle of the teardown. All rows go, not just those of the closing project.
        const QSignalBlocker block(TreeView1);
        TreeView1->clear();
    }
    if (FProject == Project) FProject = nullptr;
    if (FLogic.Project() == Project) {
        // If the search works on the closing project, its results are dropped first and then the
        // class, so the form keeps no use of that project's connection.
        PreviewForm->LoadResults(nullptr, std::string(), true);
        SetFeatureClass(nullptr, nullptr);
    }
    // The rebuild waits until control is back in the event loop, after this handler has returned.
    // With the form as context, the call is dropped if the form is destroyed first.
    if (isVisible()) QTimer::singleShot(0, this, [this] { BuildTree(); });
}

void TLocateFeaturesForm::BuildTree() {
    // Signals stay off during the rebuild, so the chosen class and its criteria are not disturbed.
    // FProject comes first and opened; the others follow closed, each listed only if it has a
    // project database.
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    if (FProject && FProject->ProjectDB()) AddProjectRoot(FProject, true);
    for (int i = 0; i < Projects().Count(); ++i) {
        TProject* p = Projects().GetProject(i);
        if (p && p != FProject && p->ProjectDB()) AddProjectRoot(p, false);
    }
}

void TLocateFeaturesForm::TreeViewExpanding(QTreeWidgetItem* Item) {
    // A first child that is not a placeholder means the row was filled before, so opening it again
    // adds nothing twice.
    if (!Item || Item->childCount() == 0 || LocateRowKind(Item->child(0)) != lrPlaceholder) return;
    // Taking the child out of the tree passes its ownership to this code, hence the delete.
    delete Item->takeChild(0);
    if (LocateRowKind(Item) == lrClass)
        AddClassRows(Item, static_cast<TGeoFeature*>(LocateRowData(Item))->ChildFeatures());
    else if (LocateRowKind(Item) == lrProject)
        AddClassRows(Item, static_cast<TProject*>(LocateRowData(Item))->GeoFeatures());
}

void TLocateFeaturesForm::TreeView1Change() {
    QTreeWidgetItem* item = TreeView1->currentItem();
    // A project row sets the project without a class. A placeholder or no current row leaves the
    // present search as it is.
    if (LocateRowKind(item) == lrClass) {
        auto* c = static_cast<TGeoFeature*>(LocateRowData(item));
        SetFeatureClass(c, c->Project());
    } else if (LocateRowKind(item) == lrProject) {
        SetFeatureClass(nullptr, static_cast<TProject*>(LocateRowData(item)));
    }
}

void TLocateFeaturesForm::SetFeatureClass(TGeoFeature* FeatureClass, TProject* Project) {
    // FieldNameChange and OpChange both return while this flag is set; otherwise filling the boxes
    // would clear the remembered values one by one.
    Loading = true;
    FLogic.SetFeatureClass(FeatureClass, Project);
    for (int r = 0; r < TLocateFeaturesLogic::RowCount; ++r) {
        const QSignalBlocker a(FieldNames[r]), b(Ops[r]);
        FieldNames[r]->clear();
        for (const std::string& name : FLogic.FieldNames()) FieldNames[r]->addItem(QStr(name));
        FieldValues[r]->SetItems({});
        const TLocateCriterion& row = FLogic.Rows[r];
        // The search for the text gives -1 if the name is not in the list; max turns that into 0,
        // the first entry.
        FieldNames[r]->setCurrentIndex(std::max(0, FieldNames[r]->findText(QStr(row.FieldName))));
        Ops[r]->setCurrentIndex(std::max(0, Ops[r]->findText(QStr(row.Op))));
        FieldValues[r]->SetText(row.FieldValue);
        const bool set = !row.FieldName.empty();
        // This only brings rows into view. Hiding the ones left over from the previous class is
        // the task of ArrangeRows further down.
        if (set) {
            Ops[r]->setVisible(true);
            FieldValues[r]->setVisible(true);
            if (r + 1 < TLocateFeaturesLogic::RowCount) FieldNames[r + 1]->setVisible(true);
        }
    }
    Loading = false;
    if (TSQLConnection* connection = FLogic.Connection()) {
        TStringList tables;
        connection->GetTableNames(tables);
        QStringList names;
        for (int i = 0; i < tables.Count(); ++i) names << QStr(tables[i]);
        SQLEdit->SetTableNames(names);
    }
    ArrangeRows();
    RunSearch();
}

// ---- criteria ----

void TLocateFeaturesForm::ArrangeRows() {
    // Works upwards from the last row and stops at the first one that has a field. With only the
    // top row filled, the second name box stays visible for the next criterion, while its operator
    // and value and all later rows are hidden.
    for (int r = TLocateFeaturesLogic::RowCount - 1; r >= 0; --r) {
        if (!FieldNames[r]->currentText().isEmpty()) break;
        Ops[r]->setVisible(false);
        FieldValues[r]->setVisible(false);
        if (r + 1 < TLocateFeaturesLogic::RowCount) FieldNames[r + 1]->setVisible(false);
    }
    CriteriaPanel->adjustSize();
}

void TLocateFeaturesForm::FieldNameChange(int Row) {
    if (Loading) return;
    // The old value and its list belonged to the previous field. No search starts here; it waits
    // for a value or an operator.
    FieldValues[Row]->SetText(std::string());
    const bool set = !FieldNames[Row]->currentText().isEmpty();
    Ops[Row]->setVisible(set);
    FieldValues[Row]->setVisible(set);
    if (Row + 1 < TLocateFeaturesLogic::RowCount) FieldNames[Row + 1]->setVisible(set);
    FieldValues[Row]->SetItems({});
    ArrangeRows();
    // Emptying the first row's field is how the user discards the criteria remembered for this
    // class.
    if (Row == 0 && !set && FLogic.FeatureClass()) FLogic.ForgetCriteria();
}

void TLocateFeaturesForm::OpChange(int) {
    if (!Loading) RunSearch();
}

void TLocateFeaturesForm::FieldValueKeyUp(int Row, int Key) {
    // These keys move or confirm without altering the text, so they start neither a new value list
    // nor a search.
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return;
    default:
        break;
    }
    FldIdx = Row;
    // Switching off and on restarts the interval of 500. Keys released at 0, 200 and 400 thus lead
    // to a single search at 900, and FldIdx names the row typed in last.
    FTimer1->SetEnabled(false);
    FTimer1->SetEnabled(true);
}

void TLocateFeaturesForm::ReadRows() {
    for (int r = 0; r < TLocateFeaturesLogic::RowCount; ++r) {
        FLogic.Rows[r].FieldName = StdStr(FieldNames[r]->currentText());
        FLogic.Rows[r].Op = StdStr(Ops[r]->currentText());
        FLogic.Rows[r].FieldValue = FieldValues[r]->Text();
    }
}

void TLocateFeaturesForm::FillValues(int Row) {
    // FLogic sees only its own rows, so the boxes have to be copied there before it builds a value
    // list.
    ReadRows();
    std::vector<std::string> values;
    try {
        values = FLogic.FillValueList(Row, Trim(FieldValues[Row]->Text()));
    } catch (const ELocateValueError& e) {
        ShowMessageText(e.Message());
    } catch (const Exception& e) {
        ShowMessageText(e.Message());
    }
    // The typed text is saved and put back around SetItems, so new list entries cannot replace
    // what the user is writing. After an error the list simply becomes empty.
    const std::string text = FieldValues[Row]->Text();
    FieldValues[Row]->SetItems(values);
    FieldValues[Row]->SetText(text);
}

void TLocateFeaturesForm::Timer1Timer() {
    // Switching the timer off first makes it fire once per pause in typing.
    FTimer1->SetEnabled(false);
    const int row = FldIdx;
    TMultiCombo* combo = FieldValues[row];
    if (!Trim(combo->Text()).empty()) {
        FillValues(row);
        if (!combo->Items().empty()) {
            combo->DropDown();
            // The first entry is marked only if none is, so an existing choice in the list
            // survives.
            if (combo->DataList() && combo->DataList()->currentRow() < 0) combo->DataList()->setCurrentRow(0);
        }
    } else {
        combo->SetItems({});
        combo->CloseUp(false);
    }
    RunSearch();
}

void TLocateFeaturesForm::FieldValueDropDown(int Row) {
    // A list already filled is used again; it is emptied when the field, the class or the typed
    // text changes.
    if (FieldValues[Row]->Items().empty()) FillValues(Row);
}

void TLocateFeaturesForm::ShowMessageText(const std::string& Text) {
    MessageLabel->setText(QStr(Text));
    MessageLabel->setVisible(!Text.empty());
}

bool TLocateFeaturesForm::RunSearch() {
    ReadRows();
    if (!FLogic.Connection()) return false;
    // The criteria are remembered before the SQL is built, so a value that turns out unsuitable is
    // kept as well.
    FLogic.RememberCriteria();
    std::string sql;
    try {
        sql = FLogic.SearchSQL();
    } catch (const ELocateValueError& e) {
        // Nothing runs while a value does not suit its field; the grid keeps the last results.
        ShowMessageText(e.Message());
        return false;
    }
    ShowMessageText(std::string());
    SQLEdit->setPlainText(QStr(sql));
    // Keeping the statement as shown lets SQLTabLeave tell an edited text from an untouched one.
    FShownSQL = sql;
    PreviewForm->LoadResults(FLogic.Connection(), sql, false);
    // A single hit is selected at once, and the selection signal passes it on to the map through
    // SelectResultRows.
    if (PreviewForm->RowCount() == 1) PreviewForm->Grid->selectRow(0);
    return true;
}

void TLocateFeaturesForm::SQLTabLeave() {
    const std::string text = StdStr(SQLEdit->toPlainText());
    // Leaving the tab without an edit costs no second query. An edited statement runs as typed,
    // until the next search from the criteria overwrites it.
    if (text == FShownSQL || !FLogic.Connection()) return;
    FShownSQL = text;
    PreviewForm->LoadResults(FLogic.Connection(), text, false);
    if (PreviewForm->RowCount() == 1) PreviewForm->Grid->selectRow(0);
}

void TLocateFeaturesForm::SelectResultRows() {
    TSQLConnection* connection = FLogic.Connection();
    if (!connection) return;
    QModelIndexList rows = PreviewForm->Grid->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // A selection of cells rather than whole rows still names its rows.
        for (const QModelIndex& index : PreviewForm->Grid->selectionModel()->selectedIndexes())
            if (std::none_of(rows.begin(), rows.end(), [&](const QModelIndex& r) { return r.row() == index.row(); }))
                rows.append(index);
    }
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // The selection calls are bracketed by MapBegin and MapEnd, so nothing between them may return
    // early. The pair runs even when no row is selected.
    MapBegin(connection);
    for (const QModelIndex& index : rows) {
        int64_t id = 0;
        // The feature id is read from the first result column, whichever cell was selected. A row
        // beyond the loaded results or a text that is no whole number is passed over, as a
        // statement typed by hand may return anything there.
        if (index.row() < PreviewForm->Results().RowCount &&
            LocateParseId(PreviewForm->Results().GetText(index.row(), 0), id))
            MapSelect(id, connection);
    }
    MapEnd();
}

}  // namespace tarvik
