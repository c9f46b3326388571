/*
 * Runs the table properties dialog, a tabbed window in which the user edits one map table, along
 * with a small dialog for two extra SQL texts. The widgets decide little themselves: a typical
 * handler copies the controls into Model with ReadControls, calls the Model method for the event,
 * then redraws with ShowModel. That order matters, because ShowModel overwrites the controls and
 * would drop text not yet read. FFilling is set while controls are being filled, and ReadControls
 * and PageChanging return at once then, so half-filled controls are not read back. SetMapTable
 * must run before the form is shown, and OkBtnClick closes it only when Model.Ok reports no error.
 */
#include "dialogs/forms/TableForms.h"

#include "data/SQLTables.h"
#include "dialogs/DatabaseHooks.h"
#include "dialogs/Pickers.h"
#include "dialogs/forms/FilterForms.h"
#include "dialogs/forms/LookupForms.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The program's pick list (sized to its entries and placed at the mouse), in the order given;
// true with Choice set on OK.
bool PickFromTableList(QWidget*, const char* Caption, const std::vector<std::string>& Items, std::string& Choice) {
    // An empty list shows no window and counts as a cancel: the result is false and Choice keeps
    // its old value.
    if (Items.empty()) return false;
    int index = -1;
    if (!ShowPickList(Caption, Items, index)) return false;
    // Relies on ShowPickList having stored a valid position whenever it returns true; the starting
    // value of -1 is not a usable index.
    Choice = Items[size_t(index)];
    return true;
}

// The table list opens 100 pixels wider than its box, so long table names can be read.
class TWideListCombo : public QComboBox {
public:
    // The width is worked out at each opening because the box can be resized with the form: a box
    // 200 pixels wide gets a list of at least 300. It has to be set before the base class shows
    // the list.
    void showPopup() override {
        view()->setMinimumWidth(width() + 100);
        QComboBox::showPopup();
    }
};

// Creates the edit and its "..." button and hands both back through the reference parameters, so
// the caller can connect the button. The caller must put the returned row into a layout, which is
// what gives the row and its widgets an owner. ReadOnly is for texts that may be changed only
// through the button's picker.
QHBoxLayout* EditWithButton(QLineEdit*& Edit, QPushButton*& Button, bool ReadOnly) {
    auto* row = new QHBoxLayout;
    Edit = new QLineEdit;
    Edit->setReadOnly(ReadOnly);
    Button = new QPushButton("...");
    Button->setFixedWidth(30);
    row->addWidget(Edit);
    row->addWidget(Button);
    return row;
}

// Refills the combo and then restores Current, matching exactly and with case. With the items "a"
// and "b", Current "b" selects index 1. Current "c" is not found: an editable combo shows it as
// typed text, a fixed one is left with nothing selected instead of falling back to its first
// entry.
void SetComboItems(QComboBox* Combo, const std::vector<std::string>& Items, const std::string& Current) {
    Combo->clear();
    for (const std::string& item : Items) Combo->addItem(QStr(item));
    const int index = Combo->findText(QStr(Current));
    if (index >= 0) Combo->setCurrentIndex(index);
    else if (Combo->isEditable()) Combo->setEditText(QStr(Current));
    else Combo->setCurrentIndex(-1);
}

// Gives an empty string when a fixed list has nothing selected.
std::string ComboText(const QComboBox* Combo) { return StdStr(Combo->currentText()); }

// A combo that tells before its list opens.
class TDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Optional; lets the owner fill the list at the moment it is needed rather than when the form
    // is built.
    std::function<void()> BeforePopup;
    void showPopup() override {
        // Runs before the base class call, so the entries it adds are the ones the opening list
        // shows.
        if (BeforePopup) BeforePopup();
        QComboBox::showPopup();
    }
};

}  // namespace

// Only collects text: the caller fills both memos before exec and reads them back after Accepted.
// Nothing is stored here, so a cancel needs no undoing.
TAddSQLForm::TAddSQLForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Additional SQL commands");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Execute before opening:"));
    PreSQLMemo = NewSQLEditor();
    layout->addWidget(PreSQLMemo);
    layout->addWidget(new QLabel("Execute after closing:"));
    PostSQLMemo = NewSQLEditor();
    layout->addWidget(PostSQLMemo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Builds every page up front, without a table. Many of the handlers connected here use
// Model.MapTable() unchecked, so SetMapTable has to come before the user can press anything.
TTablePropertiesForm::TTablePropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Table properties");
    resize(620, 520);
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    layout->addWidget(Pages);
    // Tabs are added in the order of the model's page numbers, so a tab index is also a TPage
    // value. PageChanging, OkBtnClick and ShowModel all convert between the two on that basis.
    for (int i = 0; i < TTablePropertiesModel::tpPageCount; ++i) {
        PageWidgets[i] = new QWidget;
        Pages->addTab(PageWidgets[i], TTablePropertiesModel::PageCaptions()[i]);
    }
    // General
    {
        auto* page = new QVBoxLayout(PageWidgets[TTablePropertiesModel::tpGeneral]);
        auto* form = new QFormLayout;
        NameEdit = new QLineEdit;
        form->addRow("Descriptive name:", NameEdit);
        auto* dbRow = new QHBoxLayout;
        // The local pointer keeps the derived type, through which BeforePopup is set further down.
        auto* dbCombo = new TDropDownCombo;
        DatabaseCombo = dbCombo;
        ConnectBtn = new QPushButton("Connect...");
        NewBtn = new QPushButton("New...");
        dbRow->addWidget(DatabaseCombo, 1);
        dbRow->addWidget(ConnectBtn);
        dbRow->addWidget(NewBtn);
        form->addRow("Database:", dbRow);
        page->addLayout(form);
        auto* kinds = new QGridLayout;
        auto* group = new QButtonGroup(this);
        // The position of a caption becomes the button's id, which is cast to TKind on a click and
        // used the other way round in ShowModel. A new kind must therefore be placed here and in
        // the enum at the same position.
        const char* captions[] = {"Existing dataset:", "SQL statement", "Plug-in module:", "Group of tables"};
        for (int i = 0; i < 4; ++i) {
            KindButtons[i] = new QRadioButton(captions[i]);
            group->addButton(KindButtons[i], i);
            kinds->addWidget(KindButtons[i], i, 0);
        }
        TableCombo = new TWideListCombo;
        TableCombo->setMaxVisibleItems(16);
        kinds->addWidget(TableCombo, 0, 1);
        ModuleCombo = new QComboBox;
        kinds->addWidget(ModuleCombo, 2, 1);
        HandlerCheck = new QCheckBox("Plug-in handler:");
        HandlerCombo = new QComboBox;
        kinds->addWidget(HandlerCheck, 4, 0);
        kinds->addWidget(HandlerCombo, 4, 1);
        page->addLayout(kinds);
        // Goes through the addresses of the members, so one loop can create all five boxes. The
        // second loop then adds them to the page in display order.
        for (QCheckBox** box : {&HiddenCheck, &DisableDeletesCheck, &ReadOnlyCheck, &ShowIfQueryCheck, &QueryFilterCheck})
            *box = new QCheckBox;
        HiddenCheck->setText("Hide table");
        DisableDeletesCheck->setText("Disable record delete");
        ReadOnlyCheck->setText("Read only");
        ShowIfQueryCheck->setText("Show only if selection is a query on this table");
        QueryFilterCheck->setText("Filter table with same filter as query");
        for (QCheckBox* box : {HiddenCheck, DisableDeletesCheck, ReadOnlyCheck, ShowIfQueryCheck, QueryFilterCheck})
            page->addWidget(box);
        page->addStretch();
        // idClicked comes from user clicks and not from the setChecked call in ShowModel, so
        // redrawing does not choose a kind again. ReadControls does not read the radio buttons,
        // which makes KindChosen the way a new kind reaches the model.
        connect(group, &QButtonGroup::idClicked, this, [this](int Id) {
            if (FFilling) return;
            ReadControls();
            Model.KindChosen(static_cast<TTablePropertiesModel::TKind>(Id));
            ShowModel();
        });
        // activated fires for a choice by the user, not when SetComboItems changes the selection,
        // so the ShowModel call at the end does not start the handler again. ReadControls has
        // already put the new name into Model.TableText when TableChosen runs.
        connect(TableCombo, &QComboBox::activated, this, [this](int) {
            ReadControls();
            Model.TableChosen(ComboText(TableCombo));
            ShowModel();
        });
        connect(ModuleCombo, &QComboBox::activated, this, [this](int) {
            ReadControls();
            Model.ModuleChosen(ComboText(ModuleCombo));
            ShowModel();
        });
        connect(HandlerCombo, &QComboBox::activated, this, [this](int) {
            ReadControls();
            Model.HandlerChosen(ComboText(HandlerCombo));
            ShowModel();
        });
        // Follows the tick at once without going through the model; ShowModel later sets the same
        // state from QueryFilterEnabled().
        connect(ShowIfQueryCheck, &QCheckBox::toggled, this, [this](bool On) { QueryFilterCheck->setEnabled(On); });
        // The list of databases is requested only when the user opens it. ReadControls runs first
        // so that the text now in the box is in Model.DatabaseText, from which SetComboItems can
        // select it again after the refill.
        dbCombo->BeforePopup = [this] {
            ReadControls();
            Model.DatabaseDropDown();
            FFilling = true;
            SetComboItems(DatabaseCombo, Model.DatabaseItems, Model.DatabaseText);
            FFilling = false;
        };
        connect(DatabaseCombo, &QComboBox::activated, this, [this](int) {
            ReadControls();
            // The exception is caught here because Qt does not support exceptions leaving a slot.
            // ShowModel runs after a failure too, so the controls show the state the model was
            // left in.
            try {
                Model.DatabaseChosen(ComboText(DatabaseCombo));
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
            }
            ShowModel();
        });
        connect(ConnectBtn, &QPushButton::clicked, this, [this] {
            // The connection dialog is reached through a hook, and without one the click does
            // nothing. Its result goes straight to DatabaseConnected inside the same try, so a
            // failure in either step is reported the same way.
            const auto& hook = DatabaseFormHooks().DatabaseConnections;
            if (!hook) return;
            ReadControls();
            try {
                Model.DatabaseConnected(hook(Model.MapTable()->Project(), Model.MapTable()->Database()));
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
            }
            ShowModel();
        });
        connect(NewBtn, &QPushButton::clicked, this, [this] {
            const auto& hook = DatabaseFormHooks().CreateTable;
            // A new table needs an open connection to be created in; ShowModel enables the button
            // on the same two conditions.
            if (!hook || !Model.Connection()) return;
            ReadControls();
            try {
                Model.TableCreated(hook(Model.Connection()));
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
            }
            ShowModel();
        });
    }
    // SQL
    {
        auto* page = new QVBoxLayout(PageWidgets[TTablePropertiesModel::tpSQL]);
        page->addWidget(new QLabel("Unlinked SQL:"));
        UnlinkedMemo = NewSQLEditor();
        page->addWidget(UnlinkedMemo);
        page->addWidget(new QLabel("Index field (link to feature/master table):"));
        auto* row = new QHBoxLayout;
        auto* indexCombo = new TDropDownCombo;
        IndexFieldCombo = indexCombo;
        AdditionalBtn = new QPushButton("Additional...");
        row->addWidget(IndexFieldCombo, 1);
        row->addWidget(AdditionalBtn);
        page->addLayout(row);
        page->addWidget(new QLabel("Linked SQL:"));
        LinkedMemo = NewSQLEditor();
        page->addWidget(LinkedMemo);
        // Listing the fields can fail, for instance on a statement that cannot be run. The error
        // is shown first, then the combo is refilled from whatever IndexFieldItems holds and still
        // opens.
        indexCombo->BeforePopup = [this] {
            ReadControls();
            try {
                Model.IndexFieldDropDown();
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
            }
            FFilling = true;
            SetComboItems(IndexFieldCombo, Model.IndexFieldItems, Model.IndexFieldText);
            FFilling = false;
        };
        connect(IndexFieldCombo, &QComboBox::activated, this, [this](int) {
            ReadControls();
            Model.IndexFieldChosen(ComboText(IndexFieldCombo));
            ShowModel();
        });
        connect(AdditionalBtn, &QPushButton::clicked, this, [this] {
            // These two texts have no controls on the main form, so they pass directly between
            // Model and the small dialog, with no need for ReadControls or ShowModel. Cancel
            // leaves both as they were.
            TAddSQLForm form(this);
            form.PreSQLMemo->setPlainText(QStr(Model.PreSQL()));
            form.PostSQLMemo->setPlainText(QStr(Model.PostSQL()));
            if (form.exec() == QDialog::Accepted)
                Model.SetAdditionalSQL(StdStr(form.PreSQLMemo->toPlainText()), StdStr(form.PostSQLMemo->toPlainText()));
        });
    }
    // Master-detail
    {
        auto* form = new QFormLayout(PageWidgets[TTablePropertiesModel::tpMasterDetail]);
        form->addRow("Master column:", EditWithButton(MasterEdit, MasterBtn, false));
        LinkTypeCombo = new QComboBox;
        // The position in this list is what LinkTypeIndex stores, so the order of the names
        // carries meaning.
        for (const std::string& name : TTablePropertiesModel::LinkTypeNames()) LinkTypeCombo->addItem(QStr(name));
        form->addRow("Type of link:", LinkTypeCombo);
        form->addRow("Detail index column:", EditWithButton(DetailIndexEdit, DetailIndexBtn, false));
        // ReadControls comes first so that the choices are worked out from what is on screen now.
        // The pick is written only to the edit and reaches the model with the next ReadControls,
        // at the latest on OK. The other column pickers on this form work the same way.
        connect(MasterBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            std::string choice;
            try {
                // One column: the link compares the detail's index column with one master column.
                if (!PickFromTableList(this, "Select master field", Model.MasterChoices(), choice)) return;
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
                return;
            }
            MasterEdit->setText(QStr(choice));
        });
        connect(DetailIndexBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            std::string choice;
            try {
                if (!PickFromTableList(this, "Select index column", Model.DetailIndexChoices(), choice)) return;
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
                return;
            }
            DetailIndexEdit->setText(QStr(choice));
        });
    }
    // Filter
    {
        auto* page = new QVBoxLayout(PageWidgets[TTablePropertiesModel::tpFilter]);
        page->addWidget(new QLabel("Optional filter expression:"));
        FilterEditor = NewSQLEditor();
        page->addWidget(FilterEditor);
        BuildBtn = new QPushButton("Build");
        page->addWidget(BuildBtn, 0, Qt::AlignLeft);
        connect(BuildBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            std::string text;
            if (!BuildTableFilterDlg(Model.MapTable(), text)) return;
            // The model receives the filter tree and its text together, so the two describe the
            // same filter. The editor then shows that same text, and the next ReadControls reads
            // it back unchanged.
            Model.FilterBuilt(Model.MapTable()->FilterTree(), text);
            FilterEditor->setPlainText(QStr(text));
        });
    }
    // Map link
    {
        auto* page = new QVBoxLayout(PageWidgets[TTablePropertiesModel::tpMapLink]);
        page->addWidget(new QLabel("Specify a link to features (optional):"));
        auto* form = new QFormLayout;
        // Local variables are enough for these buttons, because nothing outside this block enables
        // or reads them.
        QPushButton *featureBtn = nullptr, *keyBtn = nullptr, *viewBtn = nullptr, *displayBtn = nullptr,
                    *linkedBtn = nullptr;
        // Feature, view and display are read-only names of objects held by the model. ReadControls
        // skips these edits, and the objects change only through the Chosen methods below. The two
        // column edits can be typed in and are read as text.
        form->addRow("Link to feature class:", EditWithButton(FeatureEdit, featureBtn, true));
        form->addRow("Link from column:", EditWithButton(KeyFieldEdit, keyBtn, false));
        ActivateViewCheck = new QCheckBox("Activate view:");
        form->addRow(ActivateViewCheck, EditWithButton(ViewEdit, viewBtn, true));
        auto* displayRow = EditWithButton(DisplayEdit, displayBtn, true);
        displayRow->addWidget(new QLabel("(optional)"));
        form->addRow("Link to display:", displayRow);
        auto* linkedRow = EditWithButton(LinkedFieldEdit, linkedBtn, false);
        linkedRow->addWidget(new QLabel("(optional)"));
        form->addRow("Link to column:", linkedRow);
        page->addLayout(form);
        page->addStretch();
        connect(featureBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            TCustomFeature* chosen = SelectFeatureDlg(Model.MapTable()->Project(), Model.Feature, TFeatureTypes5(),
                                                      false, false, false, nullptr);
            // A null result, or a feature that is not a TGeoFeature, fails the cast and keeps the
            // present link.
            if (auto* feature = dynamic_cast<TGeoFeature*>(chosen)) Model.FeatureChosen(feature);
            ShowModel();
        });
        connect(keyBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            std::string choice;
            try {
                if (!PickFromTableList(this, "Select key field", Model.KeyFieldChoices(), choice)) return;
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
                return;
            }
            KeyFieldEdit->setText(QStr(choice));
        });
        connect(viewBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            Model.ViewChosen(SelectViewDlg(Model.MapTable()->Project(), Model.View));
            ShowModel();
        });
        connect(displayBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            TProject* project = Model.MapTable()->Project();
            // A table may have no project, in which case the picker is given no views.
            Model.DisplayChosen(SelectDisplayDlg(nullptr, project ? project->Views() : nullptr, Model.Display));
            ShowModel();
        });
        connect(linkedBtn, &QPushButton::clicked, this, [this] {
            ReadControls();
            std::string choice;
            try {
                if (!PickFromTableList(this, "Select link to column", Model.LinkToColumnChoices(), choice)) return;
            } catch (const std::exception& E) {
                UIServices().ShowException(E.what());
                return;
            }
            LinkedFieldEdit->setText(QStr(choice));
        });
    }
    // Test
    {
        auto* page = new QVBoxLayout(PageWidgets[TTablePropertiesModel::tpTest]);
        auto* row = new QHBoxLayout;
        // ShowModel does not write to the limit and lookup controls, so the defaults set here
        // (limit on, 1000 rows, lookup values shown) stand until the user changes them.
        // ReadControls carries them to the model.
        LimitCheck = new QCheckBox("Limit rows:");
        LimitCheck->setChecked(true);
        LimitEdit = new QLineEdit("1000");
        LimitEdit->setMaximumWidth(80);
        LookupValuesCheck = new QCheckBox("Show lookup values");
        LookupValuesCheck->setChecked(true);
        row->addWidget(LimitCheck);
        row->addWidget(LimitEdit);
        row->addWidget(LookupValuesCheck);
        row->addStretch();
        page->addLayout(row);
        ResultGrid = new QTableWidget;
        ResultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        page->addWidget(ResultGrid);
        // Redraws from Model.TestResult() without activating the page again. Typing in LimitEdit
        // has no such handler: a new number takes effect at the next ReadControls, for example
        // when the limit box is ticked.
        connect(LookupValuesCheck, &QCheckBox::toggled, this, [this] {
            ReadControls();
            ShowResult();
        });
        connect(LimitCheck, &QCheckBox::toggled, this, [this] {
            ReadControls();
            ShowResult();
        });
    }
    // Columns
    {
        auto* page = new QVBoxLayout(PageWidgets[TTablePropertiesModel::tpColumns]);
        // The handlers below depend on the column positions: 0 is the tick for visible, 3 opens
        // the lookup menu and 4 is the editable label.
        ColumnsGrid = new QTableWidget(0, 5);
        QStringList headers;
        for (const std::string& h : TTablePropertiesModel::ColumnHeaders()) headers << QStr(h);
        ColumnsGrid->setHorizontalHeaderLabels(headers);
        ColumnsGrid->verticalHeader()->setSectionsMovable(true);
        page->addWidget(ColumnsGrid);
        connect(ColumnsGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
            // Filling the grid changes items as well; without this test ShowColumns would call
            // itself again through this handler.
            if (FFilling) return;
            if (Item->column() == 0) Model.SetFieldVisible(Item->row(), Item->checkState() == Qt::Checked);
            else if (Item->column() == 4) Model.SetFieldLabel(Item->row(), StdStr(Item->text()));
            // Replaces every item of the grid, so Item is deleted here and must not be used
            // afterwards.
            ShowColumns();
        });
        connect(ColumnsGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
            // Only the header of the tick column acts on a click.
            if (Section != 0) return;
            Model.VisibleHeaderClicked();
            ShowColumns();
        });
        connect(ColumnsGrid->verticalHeader(), &QHeaderView::sectionMoved, this, [this](int, int From, int To) {
            Model.MoveField(From, To);
            // The header's own order is reset: the rows are drawn again in the new order.
            FFilling = true;
            ColumnsGrid->verticalHeader()->moveSection(To, From);
            FFilling = false;
            ShowColumns();
            ColumnsGrid->selectRow(To);
        });
        ColumnsGrid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(ColumnsGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
            // For a scrolling view Qt gives this position in viewport coordinates, which is what
            // indexAt expects, so it needs no mapping.
            const QModelIndex index = ColumnsGrid->indexAt(At);
            if (!index.isValid() || index.column() != 3) return;
            TLookupMenuItem chosen;
            if (!PopupLookupMenu(Model.MapTable()->Connection(), chosen)) return;
            // The custom entry opens its own dialog on the working field itself, while the other
            // entries are applied by the model. If either reports false, the grid is left as it
            // is.
            if (chosen.Kind == TLookupMenuItem::lmCustom) {
                if (!CustomLookupDlg(Model.MapTable(), Model.WorkingFields()->GetItem(index.row()))) return;
            } else if (!Model.LookupMenuChosen(index.row(), chosen)) {
                return;
            }
            ShowColumns();
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    // OK goes through OkBtnClick and not directly to accept, so that an error can keep the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OkBtnClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected last on purpose: adding the first tab already makes it current and emits
    // currentChanged. Connected earlier, PageChanging would call ReadControls on edits that did
    // not exist yet.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int Index) { PageChanging(Index); });
    // Tested once, while the form is built, so the hook has to be installed before the form is
    // created for the button to work.
    if (!DatabaseFormHooks().DatabaseConnections) {
        ConnectBtn->setEnabled(false);
        ConnectBtn->setToolTip("Database connections are chosen in the database manager, which is not available.");
    }
}

// Gives the form its table and must be called before exec. An error from the model does not stop
// the filling: the controls are set, the first page is chosen and the form is placed, and only
// then is the message shown.
void TTablePropertiesForm::SetMapTable(TMapTable* Table) {
    const std::string error = Model.SetMapTable(Table);
    ShowModel();
    Pages->setCurrentIndex(TTablePropertiesModel::tpGeneral);
    FPreviousPage = 0;
    PlaceFormAtCursor(this);
    if (!error.empty()) UIServices().ShowException(error);
}

// Copies the controls of all pages, not just the visible one, so a handler can rely on the whole
// model being current. While FFilling is set it does nothing, because controls filled halfway
// would overwrite good values with old or empty ones.
void TTablePropertiesForm::ReadControls() {
    if (FFilling) return;
    TTablePropertiesModel& m = Model;
    m.Name = StdStr(NameEdit->text());
    m.DatabaseText = ComboText(DatabaseCombo);
    m.TableText = ComboText(TableCombo);
    m.ModuleText = ComboText(ModuleCombo);
    m.HandlerText = ComboText(HandlerCombo);
    m.HandlerTicked = HandlerCheck->isChecked();
    m.Hidden = HiddenCheck->isChecked();
    m.DisableDeletes = DisableDeletesCheck->isChecked();
    m.ReadOnly = ReadOnlyCheck->isChecked();
    m.ShowIfQuery = ShowIfQueryCheck->isChecked();
    m.QueryFilter = QueryFilterCheck->isChecked();
    m.UnlinkedSQL = StdStr(UnlinkedMemo->toPlainText());
    m.LinkedSQL = StdStr(LinkedMemo->toPlainText());
    m.IndexFieldText = ComboText(IndexFieldCombo);
    m.MasterColumn = StdStr(MasterEdit->text());
    m.DetailIndex = StdStr(DetailIndexEdit->text());
    m.LinkTypeIndex = LinkTypeCombo->currentIndex();
    m.FilterText = StdStr(FilterEditor->toPlainText());
    m.KeyField = StdStr(KeyFieldEdit->text());
    m.LinkedField = StdStr(LinkedFieldEdit->text());
    m.ActivateView = ActivateViewCheck->isChecked();
    m.LimitRows = LimitCheck->isChecked();
    m.LimitText = StdStr(LimitEdit->text());
    m.ShowLookupValues = LookupValuesCheck->isChecked();
}

// The reverse of ReadControls, with FFilling set from start to end so that signals raised by the
// filling are not taken for user input. Edits not yet read into the model are lost here.
void TTablePropertiesForm::ShowModel() {
    FFilling = true;
    const TTablePropertiesModel& m = Model;
    NameEdit->setText(QStr(m.Name));
    SetComboItems(DatabaseCombo, m.DatabaseItems, m.DatabaseText);
    SetComboItems(TableCombo, m.TableItems, m.TableText);
    SetComboItems(ModuleCombo, m.ModuleItems, m.ModuleText);
    // Handlers are chosen from the same list of modules as the plug-in table kind.
    SetComboItems(HandlerCombo, m.ModuleItems, m.HandlerText);
    // Uses the kind as an index, so it must be 0 to 3. The button group clears the button that was
    // checked before.
    KindButtons[m.Kind]->setChecked(true);
    HandlerCheck->setChecked(m.HandlerTicked);
    HiddenCheck->setChecked(m.Hidden);
    DisableDeletesCheck->setChecked(m.DisableDeletes);
    DisableDeletesCheck->setEnabled(m.DisableDeletesEnabled);
    ReadOnlyCheck->setChecked(m.ReadOnly);
    ShowIfQueryCheck->setChecked(m.ShowIfQuery);
    QueryFilterCheck->setChecked(m.QueryFilter);
    QueryFilterCheck->setEnabled(m.QueryFilterEnabled());
    NewBtn->setEnabled(m.Connection() && DatabaseFormHooks().CreateTable);
    // setPlainText resets the cursor and the undo history, so a memo is written only when its text
    // really differs. The linked SQL and the filter are treated the same way.
    if (UnlinkedMemo->toPlainText() != QStr(m.UnlinkedSQL)) UnlinkedMemo->setPlainText(QStr(m.UnlinkedSQL));
    if (LinkedMemo->toPlainText() != QStr(m.LinkedSQL)) LinkedMemo->setPlainText(QStr(m.LinkedSQL));
    SetComboItems(IndexFieldCombo, m.IndexFieldItems, m.IndexFieldText);
    // Statements, handlers and plug-in modules are the design and database rights' to change.
    const bool code = m.MayEditCode();
    // Buttons 1 and 2 are "SQL statement" and "Plug-in module". The kinds for an existing dataset
    // and a group of tables stay available without the rights.
    for (QWidget* w : std::initializer_list<QWidget*>{UnlinkedMemo, LinkedMemo, AdditionalBtn, HandlerCheck,
                                                      HandlerCombo, ModuleCombo, KindButtons[1], KindButtons[2]}) {
        w->setEnabled(code);
        if (!code) w->setToolTip("Changing statements and handlers needs the design and database rights.");
    }
    MasterEdit->setText(QStr(m.MasterColumn));
    MasterEdit->setEnabled(m.MasterEnabled);
    MasterBtn->setEnabled(m.MasterEnabled);
    LinkTypeCombo->setCurrentIndex(m.LinkTypeIndex);
    DetailIndexEdit->setText(QStr(m.DetailIndex));
    DetailIndexEdit->setEnabled(m.DetailIndexEnabled);
    DetailIndexBtn->setEnabled(m.DetailIndexEnabled);
    if (FilterEditor->toPlainText() != QStr(m.FilterText)) FilterEditor->setPlainText(QStr(m.FilterText));
    FeatureEdit->setText(QStr(m.FeatureText));
    KeyFieldEdit->setText(QStr(m.KeyField));
    ViewEdit->setText(QStr(m.ViewText));
    ActivateViewCheck->setChecked(m.ActivateView);
    DisplayEdit->setText(QStr(m.DisplayText));
    LinkedFieldEdit->setText(QStr(m.LinkedField));
    // Hiding the current tab makes Qt select another one. This has to happen before FFilling is
    // cleared, so that PageChanging ignores the switch.
    for (int i = 0; i < TTablePropertiesModel::tpPageCount; ++i) Pages->setTabVisible(i, m.PageVisible[i]);
    FFilling = false;
}

void TTablePropertiesForm::ShowResult() {
    // The old rows and columns go first, so a missing result leaves an empty grid and not the
    // previous test's data.
    ResultGrid->clear();
    ResultGrid->setRowCount(0);
    ResultGrid->setColumnCount(0);
    TSQLResult* result = Model.TestResult();
    if (!result) return;
    const int columns = result->Columns().Count();
    ResultGrid->setColumnCount(columns);
    const QFontMetrics metrics(ResultGrid->font());
    for (int c = 0; c < columns; ++c) {
        const QString title = QStr(result->Columns().GetItem(c)->Name);
        ResultGrid->setHorizontalHeaderItem(c, new QTableWidgetItem(title));
        // A column starts at its title's width plus 20 pixels, but at least 60, and the cells
        // below can only widen it. A title of 30 pixels gives 60; a cell text of 90 pixels then
        // makes it 110.
        ResultGrid->setColumnWidth(c, std::max(60, metrics.horizontalAdvance(title) + 20));
    }
    ResultGrid->setRowCount(static_cast<int>(result->RowCount));
    for (int r = 0; r < static_cast<int>(result->RowCount); ++r)
        for (int c = 0; c < columns; ++c) {
            const QString text =
                QStr(Model.ShowLookupValues ? result->GetDisplayText(r, c) : result->GetText(static_cast<int64_t>(r), c));
            ResultGrid->setItem(r, c, new QTableWidgetItem(text));
            const int wanted = metrics.horizontalAdvance(text) + 20;
            if (wanted > ResultGrid->columnWidth(c)) ResultGrid->setColumnWidth(c, wanted);
        }
}

// Rebuilds the grid from the model's working fields. Row r shows field r, which is why the
// handlers can pass a row number to the model as the field's index.
void TTablePropertiesForm::ShowColumns() {
    FFilling = true;
    TMapTableFields* fields = Model.WorkingFields();
    ColumnsGrid->setRowCount(fields->Count());
    for (int r = 0; r < fields->Count(); ++r)
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(QStr(Model.ColumnCell(r, c)));
            // The flags are built from nothing instead of being added to the item's defaults,
            // since a new item is editable by default. That leaves column 4 as the only one that
            // takes typing.
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (c == 0) {
                flags |= Qt::ItemIsUserCheckable;
                // The tick means visible, so it is the opposite of Hidden().
                item->setCheckState(fields->GetItem(r)->Hidden() ? Qt::Unchecked : Qt::Checked);
            }
            if (c == 4) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            ColumnsGrid->setItem(r, c, item);
        }
    FFilling = false;
}

// Runs after the tab has already changed, so a page that cannot be opened has to be left again.
// FPreviousPage remembers the tab to return to. Only the test and columns pages need work from the
// model before they can be shown.
void TTablePropertiesForm::PageChanging(int Index) {
    if (FFilling) return;
    ReadControls();
    const auto page = static_cast<TTablePropertiesModel::TPage>(Index);
    const auto previous = static_cast<TTablePropertiesModel::TPage>(FPreviousPage);
    if (page == TTablePropertiesModel::tpTest || page == TTablePropertiesModel::tpColumns) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const std::string error = Model.PageActivated(page, previous);
        // Every override cursor needs one restore. It comes before the error message, so the user
        // does not answer that under a wait cursor.
        QApplication::restoreOverrideCursor();
        if (!error.empty()) {
            // FFilling keeps the switch back from starting PageChanging again. Leaving page 2 for
            // a test that fails shows page 2 again, and FPreviousPage is still 2 because the
            // return skips its update.
            FFilling = true;
            Pages->setCurrentIndex(FPreviousPage);
            FFilling = false;
            UIServices().ShowException(error);
            return;
        }
        if (page == TTablePropertiesModel::tpTest) ShowResult();
        else ShowColumns();
    }
    FPreviousPage = Index;
}

void TTablePropertiesForm::OkBtnClick() {
    ReadControls();
    // Model.Ok can change this to the page where the error lies. If it stays tpGeneral, the
    // current tab is kept and only the message appears.
    TTablePropertiesModel::TPage page = TTablePropertiesModel::tpGeneral;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string error = Model.Ok(page);
    QApplication::restoreOverrideCursor();
    if (!error.empty()) {
        if (page != TTablePropertiesModel::tpGeneral) {
            // With FFilling set the jump to the faulty page skips PageChanging, and so any
            // activation of that page. FPreviousPage must therefore be updated by hand.
            FFilling = true;
            Pages->setCurrentIndex(page);
            FPreviousPage = page;
            FFilling = false;
        }
        MessageDlg(error, mtError, mbOK);
        return;
    }
    accept();
}

// Registers the function that opens this dialog for a table. Each call builds a new form on the
// stack and runs it modally, so nothing on it carries over to the next opening. The result is true
// only when the form was accepted.
void InstallTableDialogs() {
    NoteInstalled(__func__);
    SetMapTableDialogHandler([](TMapTable& Table) {
        TTablePropertiesForm form(QApplication::activeWindow());
        form.SetMapTable(&Table);
        return form.exec() == QDialog::Accepted;
    });
}

}  // namespace tarvik
