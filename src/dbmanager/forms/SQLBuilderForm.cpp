/*
 * Ties the builder's widgets to FModel, which makes an SQL statement from a table, ticked columns
 * and a filter. SetSQL loads a TSQL into both; a user action then changes the model first, redraws
 * the affected widgets from it and reports through Changed. GetValues writes the outcome back to
 * the TSQL, although choosing a connection hands it the new connection at once. FLoading marks
 * changes made by the code itself, so they are not taken for typing or reported. While a statement
 * is edited by hand, the columns and the filter are locked.
 */
#include "dbmanager/forms/SQLBuilderForm.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "dbmanager/forms/ConnectionForms.h"
#include "dialogs/forms/FilterForms.h"
#include "dialogs/forms/SQLEditor.h"
#include "features/QueryItems.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/SQLSource.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <memory>

namespace tarvik {

namespace {

const char* const KManageConnections = "[Manage connections...]";

// The connection entry chosen last, for builders opened later.
std::string& LastBuilderConnection() {
    // A function-local static, so builders in the process share one text, empty at first.
    // Returning a reference lets ChooseConnection assign to it.
    static std::string text;
    return text;
}

}  // namespace

// Widgets created without a parent get one when their layout is installed, so Qt deletes them with
// the form. The combos and the column list stay empty until SetSQL fills them.
TSQLBuilderForm::TSQLBuilderForm(QWidget* Parent) : QWidget(Parent) {
    setWindowTitle("SQL Builder");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    ConnectionCombo = new QComboBox;
    ConnectionCombo->setObjectName("ConnectionCombo");
    TableCombo = new QComboBox;
    TableCombo->setObjectName("TableCombo");
    // Editable, so a table that is not listed can be typed; entering it leads to ChooseTable just
    // as a pick does.
    TableCombo->setEditable(true);
    top->addWidget(new QLabel("Connection:"), 0, 0);
    top->addWidget(ConnectionCombo, 0, 1);
    top->addWidget(new QLabel("Table:"), 1, 0);
    top->addWidget(TableCombo, 1, 1);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Vertical);
    auto* columnsBox = new QWidget;
    auto* columnsLayout = new QVBoxLayout(columnsBox);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    auto* columnsHead = new QHBoxLayout;
    columnsHead->addWidget(new QLabel("Columns:"));
    columnsHead->addStretch();
    SelectStarLink = new QLabel("<a href=\"#\">select *</a>");
    SelectAllLink = new QLabel("<a href=\"#\">select all</a>");
    columnsHead->addWidget(SelectStarLink);
    columnsHead->addWidget(SelectAllLink);
    columnsLayout->addLayout(columnsHead);
    ColumnList = new QListWidget;
    ColumnList->setObjectName("ColumnList");
    // Three columns of entries, filled top to bottom.
    ColumnList->setFlow(QListView::TopToBottom);
    ColumnList->setWrapping(true);
    ColumnList->setResizeMode(QListView::Adjust);
    columnsLayout->addWidget(ColumnList);
    split->addWidget(columnsBox);

    auto* filterBox = new QWidget;
    auto* filterLayout = new QVBoxLayout(filterBox);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->addWidget(new QLabel("Filter:"));
    FilterForm = new TBuildFilterDockForm(filterBox);
    filterLayout->addWidget(FilterForm);
    split->addWidget(filterBox);

    auto* sqlBox = new QWidget;
    auto* sqlLayout = new QVBoxLayout(sqlBox);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    auto* sqlHead = new QHBoxLayout;
    sqlHead->addWidget(new QLabel("SQL:"));
    sqlHead->addStretch();
    OverrideButton = new QPushButton("Override");
    // Hidden until ShowMode runs, as there is no statement to override before one is loaded.
    OverrideButton->setVisible(false);
    sqlHead->addWidget(OverrideButton);
    sqlLayout->addLayout(sqlHead);
    Editor = new TSQLEditor;
    Editor->setReadOnly(true);
    sqlLayout->addWidget(Editor);
    split->addWidget(sqlBox);
    layout->addWidget(split, 1);

    // activated and textActivated answer to the user, not to setCurrentIndex or setEditText, so
    // filling the combos in SetSQL does not run ChooseConnection or ChooseTable.
    connect(ConnectionCombo, &QComboBox::activated, this, [this](int Index) { ChooseConnection(Index); });
    connect(TableCombo, &QComboBox::textActivated, this, [this](const QString& Text) { ChooseTable(StdStr(Text)); });
    connect(ColumnList, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) { ClickColumn(ColumnList->row(Item)); });
    connect(SelectStarLink, &QLabel::linkActivated, this, [this] { SelectStar(); });
    connect(SelectAllLink, &QLabel::linkActivated, this, [this] { SelectAll(); });
    connect(OverrideButton, &QPushButton::clicked, this, [this] { ToggleOverride(); });
    // In generated mode the model is the source and the editor its copy, so text flows back just
    // for typing in hand-edit mode.
    connect(Editor, &QPlainTextEdit::textChanged, this, [this] {
        if (FLoading || !FModel.HandEdit) return;
        FModel.Text = StdStr(Editor->toPlainText());
        Changed();
    });
    // The statement is rebuilt whole, so a new condition replaces the former one instead of being
    // appended to it.
    FilterForm->OnChange = [this] {
        FModel.Filter = FilterForm->Model().FilterText();
        FModel.Regenerate();
        ShowText();
        Changed();
    };
}

TSQLBuilderForm::~TSQLBuilderForm() = default;

void TSQLBuilderForm::Changed() {
    if (!FLoading && OnChange) OnChange();
}

// Combo row i stands for FEntries[i], and the manage entry follows at FEntries.size(): with 3
// databases they are rows 0 to 2 and it is row 3. ChooseConnection relies on this order.
void TSQLBuilderForm::FillConnections() {
    FEntries.clear();
    Projects().GetDatabaseURIs(FEntries, Project, false);
    ConnectionCombo->clear();
    for (const auto& entry : FEntries) ConnectionCombo->addItem(QStr(entry.first));
    ConnectionCombo->addItem(KManageConnections);
}

// Selects nothing (-1) when the text is not found or belongs to the manage entry: with 3
// databases, a hit at row 3 fails index < 3.
void TSQLBuilderForm::SelectConnectionText(const std::string& Text) {
    const int index = ConnectionCombo->findText(QStr(Text));
    ConnectionCombo->setCurrentIndex(index >= 0 && index < static_cast<int>(FEntries.size()) ? index : -1);
}

// Null clears FSQL and leaves the widgets as they are; GetValues then returns false. Sql is kept
// as a plain pointer and must stay alive while the form uses it.
void TSQLBuilderForm::SetSQL(TSQL* Sql) {
    FSQL = Sql;
    if (!Sql) return;
    FLoading = true;
    Project = Sql->Owner() ? Sql->Owner()->Project() : nullptr;
    FillConnections();
    Db = Sql->Database();
    if (!Db && Project) Db = Project->ProjectDB();
    std::string text = LastBuilderConnection();
    for (const auto& entry : FEntries)
        if (entry.second == Db) text = entry.first;
    SelectConnectionText(text);
    // The connection as chosen, without the table's regeneration yet.
    FModel.Connection = nullptr;
    TableCombo->clear();
    if (Db) {
        // A failed connection is shown but does not stop the loading, so the stored statement
        // still appears.
        try {
            Db->Connect();
            FModel.Connection = Db->SQLConnection();
            if (FModel.Connection) Sql->SetConnection(FModel.Connection);
            TStringList tables;
            Db->GetTables(tables);
            QStringList names;
            for (int i = 0; i < tables.Count(); ++i) names << QStr(tables[i]);
            TableCombo->addItems(names);
            Editor->SetTableNames(names);
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
        }
    }
    FModel.Table = Sql->SourceTable();
    // Adding items to an empty combo makes the first one current, so the statement's own table is
    // set afterwards.
    TableCombo->setEditText(QStr(FModel.Table));
    try {
        FModel.LoadColumns(Sql->ResultFields());
    } catch (const Exception& e) {
        FModel.LoadColumns(nullptr);
        UIServices().ShowException(e.Message());
    }
    ShowColumns();
    FilterForm->SetQuery(Sql->WhereBuilder());
    FModel.Filter = FilterForm->Model().FilterText();
    // Taken after SetQuery on purpose: a filter change reported there would regenerate
    // FModel.Text, and the stored text must win.
    FModel.HandEdit = Sql->UserChanged();
    FModel.Text = Sql->SQL();
    // A hand-edited statement, or one without a table, is shown as stored.
    if (!FModel.HandEdit && !FModel.Table.empty()) FModel.Regenerate();
    ShowText();
    ShowMode();
    FLoading = false;
}

void TSQLBuilderForm::ChooseConnection(int Index) {
    if (Index == static_cast<int>(FEntries.size())) {
        TMapDatabase* chosen = DatabaseConnectionsDlg(Project, Db, false);
        // The dialog can alter the set of connections, so the entries are read again before Db is
        // looked up in them. If nothing was chosen, Db stays.
        FillConnections();
        if (chosen) Db = chosen;
        std::string text = LastBuilderConnection();
        for (const auto& entry : FEntries)
            if (entry.second == Db) text = entry.first;
        SelectConnectionText(text);
    } else if (Index >= 0 && Index < static_cast<int>(FEntries.size())) {
        Db = FEntries[static_cast<size_t>(Index)].second;
    }
    TableCombo->clear();
    FModel.Connection = nullptr;
    if (Db) {
        try {
            Db->Connect();
            FModel.Connection = Db->SQLConnection();
            if (FSQL && FModel.Connection) FSQL->SetConnection(FModel.Connection);
            TStringList tables;
            Db->GetTables(tables);
            QStringList names;
            for (int i = 0; i < tables.Count(); ++i) names << QStr(tables[i]);
            TableCombo->addItems(names);
            Editor->SetTableNames(names);
        } catch (const Exception& e) {
            UIServices().MessageDlg(e.Message(), mtError, mbOK);
        }
    }
    // After the refill the current text is the first table, or empty if there is none, so the
    // statement moves to the new database at once.
    ChooseTable(StdStr(TableCombo->currentText()));
    // A blank selection has no text and the manage entry has row FEntries.size(), so neither is
    // remembered.
    if (!ConnectionCombo->currentText().isEmpty() && ConnectionCombo->currentIndex() < static_cast<int>(FEntries.size()))
        LastBuilderConnection() = StdStr(ConnectionCombo->currentText());
}

void TSQLBuilderForm::ChooseTable(const std::string& Table) {
    FModel.Table = Table;
    try {
        FModel.LoadColumns(nullptr);
    } catch (const Exception& e) {
        FModel.LoadColumns(nullptr);
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
    ShowColumns();
    // Text written for the former table gives way to a generated statement; ShowMode below then
    // sets the controls to match.
    if (FModel.HandEdit) FModel.Reset();
    FModel.Regenerate();
    ShowText();
    ShowMode();
    Changed();
}

// Index is a row of ColumnList, which ShowColumns fills in the order of FModel.Columns. Redrawing
// from the model makes its tick count, whether the box or the caption was clicked.
void TSQLBuilderForm::ClickColumn(int Index) {
    FModel.Toggle(Index);
    ShowColumns();
    ShowText();
    Changed();
}

void TSQLBuilderForm::SelectStar() {
    FModel.SelectStar();
    ShowColumns();
    ShowText();
    Changed();
}

void TSQLBuilderForm::SelectAll() {
    FModel.SelectAll();
    ShowColumns();
    ShowText();
    Changed();
}

void TSQLBuilderForm::ToggleOverride() {
    if (FModel.HandEdit)
        FModel.Reset();
    else
        FModel.Override();
    ShowMode();
    ShowText();
    Changed();
}

void TSQLBuilderForm::ShowColumns() {
    ColumnList->clear();
    for (const TBuilderColumn& c : FModel.Columns) {
        auto* item = new QListWidgetItem(QStr(c.Caption), ColumnList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(c.Ticked ? Qt::Checked : Qt::Unchecked);
    }
    // The filter builder offers the columns of the statement as generated.
    if (FModel.Connection && !FModel.Table.empty()) {
        try {
            std::unique_ptr<TSQLCursor> probe = FModel.Connection->GetCursor(FModel.Generate(true));
            FilterForm->SetColumns(&probe->Columns(), FModel.Connection, FModel.Table);
        } catch (const Exception&) {
            // A statement that cannot be prepared offers no columns; the editor shows it.
        }
    }
}

void TSQLBuilderForm::ShowText() {
    // The former value is put back, not false: if the filter's OnChange runs during SetSQL, it
    // calls ShowText and then Changed, which must still be held back.
    const bool loading = FLoading;
    FLoading = true;
    QString text = QStr(FModel.Text);
    // toPlainText separates lines with "\n", so "a\r\nb" would never equal the editor's "a\nb".
    // Skipping an equal text spares the cursor position and undo history, which setPlainText
    // resets.
    text.replace("\r\n", "\n");
    if (Editor->toPlainText() != text) Editor->setPlainText(text);
    FLoading = loading;
}

// The editor and the builder controls are not open together, since a tick or filter change would
// regenerate the statement over the typed text.
void TSQLBuilderForm::ShowMode() {
    OverrideButton->setVisible(true);
    OverrideButton->setText(FModel.HandEdit ? "Reset" : "Override");
    Editor->setReadOnly(!FModel.HandEdit);
    ColumnList->setEnabled(!FModel.HandEdit);
    FilterForm->setEnabled(!FModel.HandEdit);
}

// Returns false without a TSQL or when the model refuses; the database and the filter are then not
// assigned. A null Db or query leaves the TSQL's own in place.
bool TSQLBuilderForm::GetValues() {
    if (!FSQL) return false;
    if (FModel.HandEdit) FModel.Text = StdStr(Editor->toPlainText());
    if (!FModel.GetValues(*FSQL)) return false;
    if (Db) FSQL->SetDatabase(Db);
    if (FilterForm->Query()) FSQL->SetWhereBuilder(FilterForm->Query());
    return true;
}

// The generated text keeps its line breaks ("\r\n"); the editor shows them as its own.
std::string TSQLBuilderForm::Text() const { return FModel.HandEdit ? StdStr(Editor->toPlainText()) : FModel.Text; }

}  // namespace tarvik
