/*
 * Supplies the check lists, row grids, schedule pop-ups and option pages from which the shapefile
 * and CSV windows are assembled. The two page widgets each refer to a TImportActionsModel owned
 * elsewhere; ShowModel overwrites the controls from it and ReadModel overwrites it from the
 * controls, so handlers read first, change the model, then show. Check lists and their vectors are
 * matched by position alone. Query rows go from ShowQueryRows through LoadGridRows to
 * LoadGridTexts, unless an installed SQL viewer takes them over. The installed viewer hooks are a
 * single set shared by the whole program.
 */
#include "formats/forms/ImportFormParts.h"

#include "data/DataCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "formats/forms/ScheduleForm.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/TarvikClasses.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace tarvik {

namespace {
// A static inside the function is created on first use, so hooks can be installed or asked for at
// any point of start-up. Until something is installed its members are empty functions, which
// callers must test before calling.
TContentViewerHooks& InstalledContentViewerHooks() {
    static TContentViewerHooks hooks;
    return hooks;
}
}  // namespace

// Replaces the whole set: a member left empty in Hooks clears the one installed before.
void SetContentViewerHooks(TContentViewerHooks Hooks) {
    NoteInstalled(__func__);
    InstalledContentViewerHooks() = std::move(Hooks);
}
const TContentViewerHooks& ContentViewerHooks() { return InstalledContentViewerHooks(); }

QWidget* CheckListWithLinks(QListWidget*& List, QWidget* Parent, const QString& Caption, bool Columns3) {
    auto* box = new QWidget(Parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Caption, box));
    top->addStretch();
    auto* all = new QLabel("<a href=\"all\">all</a>", box);
    auto* none = new QLabel("<a href=\"none\">none</a>", box);
    top->addWidget(all);
    top->addWidget(none);
    layout->addLayout(top);
    List = new QListWidget(box);
    // Items run down a column and wrap into the next, and the arrangement is redone when the list
    // is resized. The number of columns follows from the height and the number of items; nothing
    // here fixes it at three.
    if (Columns3) {
        List->setFlow(QListView::TopToBottom);
        List->setWrapping(true);
        List->setResizeMode(QListView::Adjust);
    }
    layout->addWidget(List);
    // The link handlers copy this pointer, so they keep working on this list whatever later
    // happens to the caller's variable behind List.
    QListWidget* list = List;
    auto setAll = [list](bool on) {
        // Signals are not blocked here, so a listener on the list hears about each item whose
        // state changes.
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    QObject::connect(all, &QLabel::linkActivated, box, [setAll] { setAll(true); });
    QObject::connect(none, &QLabel::linkActivated, box, [setAll] { setAll(false); });
    return box;
}

// Adds the rows in the order of Items, which ReadCheckItems relies on. Blocking the signals keeps
// a refill from looking like ticks made by the user. Each new item belongs to List, which deletes
// it on the next clear.
void ShowCheckItems(QListWidget* List, const std::vector<TCheckItem>& Items) {
    const QSignalBlocker block(List);
    List->clear();
    for (const TCheckItem& i : Items) {
        auto* item = new QListWidgetItem(QStr(i.Name), List);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(i.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

// Pairs row i with Items[i] without comparing names, so neither side may be sorted or changed
// between ShowCheckItems and this call. If the lengths differ only the common part is read: with 5
// rows and 3 items, rows 3 and 4 are ignored.
void ReadCheckItems(QListWidget* List, std::vector<TCheckItem>& Items) {
    for (int i = 0; i < List->count() && i < static_cast<int>(Items.size()); ++i)
        Items[static_cast<size_t>(i)].Checked = List->item(i)->checkState() == Qt::Checked;
}

void ShowChoices(QComboBox* Combo, const std::vector<std::string>& Items, const std::string& Choice) {
    const QSignalBlocker block(Combo);
    Combo->clear();
    for (const std::string& s : Items) Combo->addItem(QStr(s));
    const int at = Combo->findText(QStr(Choice));
    // Qt selects the first item added to an empty combo, so the index is set even when it is -1;
    // otherwise an absent Choice would appear as the first item.
    Combo->setCurrentIndex(at);
    // With items A and B and the choice C, an editable combo displays C as typed text, while a
    // plain one stays without a selection.
    if (at < 0 && Combo->isEditable()) Combo->setEditText(QStr(Choice));
}

void LoadGridTexts(QTableWidget* Grid, QLabel* RowLabel, const std::vector<std::string>& Columns,
                   const std::vector<std::vector<std::string>>& Rows) {
    // Clearing removes texts and headings but keeps the grid's size, so both counts are set afresh
    // before filling. A row shorter than Columns leaves blank cells, and texts beyond the last
    // column are dropped.
    Grid->clear();
    Grid->setColumnCount(static_cast<int>(Columns.size()));
    Grid->setRowCount(static_cast<int>(Rows.size()));
    QStringList heads;
    for (const std::string& c : Columns) heads << QStr(c);
    Grid->setHorizontalHeaderLabels(heads);
    for (size_t r = 0; r < Rows.size(); ++r)
        for (size_t c = 0; c < Rows[r].size() && c < Columns.size(); ++c)
            Grid->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(QStr(Rows[r][c])));
    if (RowLabel)
        RowLabel->setText(QString::number(Rows.size()) + (Rows.size() == 1 ? " row" : " rows"));
}

// Copies the rows out as text, so the grid does not need Cursor afterwards. A null Cursor empties
// the grid and the label reads "0 rows".
void LoadGridRows(QTableWidget* Grid, QLabel* RowLabel, TDataCursor* Cursor, int Limit) {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    if (Cursor) {
        Cursor->Reset();
        for (int i = 0; i < Cursor->ColumnCount(); ++i) columns.push_back(Cursor->Columns()[i]->Name);
        // The limit is tested before Fetch, so no row is fetched only to be thrown away.
        while (static_cast<int>(rows.size()) < Limit && Cursor->Fetch()) {
            std::vector<std::string> row;
            for (int i = 0; i < Cursor->ColumnCount(); ++i) {
                const TColumnType t = Cursor->Columns()[i]->ColumnType;
                // Nulls, BLOBs and geometries become blank cells, and GetText is not called for
                // them.
                row.push_back(Cursor->IsNull(i) || t == ctBLOB || t == ctGeometry ? std::string() : Cursor->GetText(i));
            }
            rows.push_back(std::move(row));
        }
    }
    LoadGridTexts(Grid, RowLabel, columns, rows);
    // Reading stopped at the limit without looking for a further row, so the count is only a lower
    // bound. With a limit of 1000, 999 rows read "999 rows" and 1000 read "At least 1000 rows".
    if (RowLabel && static_cast<int>(rows.size()) == Limit) RowLabel->setText("At least " + RowLabel->text());
}

void ShowQueryRows(QWidget* Parent, TGeoFeature& Feature, const std::string& Sql, const std::string& Title) {
    TFeatureClass* cls = Feature.TarvikClass();
    // Without a class or a connection there is nothing to query, and the call ends without opening
    // a window.
    if (!cls || !cls->Connection) return;
    if (const auto& show = ContentViewerHooks().ShowSQL) {
        show(Title, cls->Connection, Sql);
        return;
    }
    QDialog dialog(Parent);
    dialog.setWindowTitle(QStr(Title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* grid = new QTableWidget(&dialog);
    auto* label = new QLabel(&dialog);
    layout->addWidget(grid);
    layout->addWidget(label);
    // The cursor lives only inside this block, so it is closed before the window is shown; the
    // grid already holds the texts. On an Exception the window still opens, with the message in
    // place of the row count.
    try {
        std::unique_ptr<TSQLCursor> cursor = cls->Connection->GetCursor(Sql);
        LoadGridRows(grid, label, cursor.get(), 1000);
    } catch (const Exception& e) {
        label->setText(QStr(e.Message()));
    }
    dialog.resize(700, 400);
    dialog.exec();
}

namespace {

// Shows Form placed at Button; true on OK.
bool ExecSchedulePlaced(QWidget* Button, TImportCoordsScheduleForm& form, bool Below) {
    // The size must be settled first, because the placement below uses the form's width and
    // height.
    form.adjustSize();
    const QPoint corner = Button->mapToGlobal(Below ? QPoint(0, Button->height()) : QPoint(0, 0));
    // For a button at (200, 500) that is 25 high, Below gives (200, 525). Above with a form 300
    // high gives (200, 200), so the form ends where the button begins.
    QPoint at = Below ? corner : QPoint(corner.x(), corner.y() - form.frameGeometry().height());
    if (const QScreen* screen = Button->screen()) {
        const QRect area = screen->availableGeometry();
        // The right and bottom limits are applied first and the left and top last, so a form
        // larger than the screen keeps its top left corner visible. On an area from 0 to 1919 a
        // form 400 wide wanted at x 1700 moves to 1519.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - form.frameGeometry().width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - form.frameGeometry().height())));
    }
    form.move(at);
    return form.exec() == QDialog::Accepted;
}

// Nothing is copied back after the window closes, because the form was given Event itself; compare
// EditImportSchedule, which works through a model.
void EditSchedulePlaced(QWidget* Button, TScheduledEvent& Event, bool Below) {
    TImportCoordsScheduleForm form(Button->window());
    form.SetEvent(&Event);
    ExecSchedulePlaced(Button, form, Below);
}

}  // namespace

void EditScheduleBelow(QWidget* Button, TScheduledEvent& Event) { EditSchedulePlaced(Button, Event, true); }
void EditScheduleAbove(QWidget* Button, TScheduledEvent& Event) { EditSchedulePlaced(Button, Event, false); }

void EditImportSchedule(QWidget* Button, TImportActionsModel& Model) {
    TImportCoordsScheduleForm form(Button->window());
    // ScheduleShown is given the time of day in whole seconds since midnight, so 09:30:15 is
    // passed as 34215.
    form.SetModel(Model.ScheduleShown(QTime::currentTime().msecsSinceStartOfDay() / 1000));
    // The form's schedule is stored only after OK; on Cancel this assignment is skipped.
    if (ExecSchedulePlaced(Button, form, true)) Model.Schedule = form.Model();
}

// ---------------------------------------------------------------------------------------------

TImportActionsPage::TImportActionsPage(TImportActionsModel& Model, QWidget* Parent) : QWidget(Parent), FModel(Model) {
    // Only builds and connects the controls. The owner must call ShowModel before anything calls
    // ReadModel, or the empty controls would overwrite the model.
    auto* layout = new QVBoxLayout(this);
    EmptyCheck = new QCheckBox("Empty feature class", this);
    MatchCheck = new QCheckBox("Locate and update matching features", this);
    layout->addWidget(EmptyCheck);
    layout->addWidget(MatchCheck);
    auto* form = new QFormLayout;
    MatchCombo = new QComboBox(this);
    SourceCombo = new QComboBox(this);
    form->addRow("Match existing*:", MatchCombo);
    form->addRow("with source:", SourceCombo);
    layout->addLayout(form);
    InsertCheck = new QCheckBox("Insert features", this);
    DeleteCheck = new QCheckBox("Delete unmatched features", this);
    layout->addWidget(InsertCheck);
    layout->addWidget(DeleteCheck);
    auto* ids = new QFormLayout;
    FeatureIdCombo = new QComboBox(this);
    KeyCombo = new QComboBox(this);
    ids->addRow("FeatureId\u2020:", FeatureIdCombo);
    ids->addRow("Key1:", KeyCombo);
    layout->addLayout(ids);
    QWidget* add = CheckListWithLinks(AddColumnsList, this, QString(), false);
    // Finds the caption label, which CheckListWithLinks creates before the "all" and "none"
    // labels. It starts out blank because ShowModel fills it from AddColumnsCaption.
    AddColumnsLabel = add->findChild<QLabel*>();
    layout->addWidget(add);
    auto* note1 = new QLabel("* Add unique indexes to see other fields; if using Key1, ensure it is unique per feature class", this);
    auto* note2 = new QLabel("\u2020 Only import FeatureIds generated by other TarvikGIS projects (FeatureIds must have a "
                             "unique ServerId component)",
                             this);
    note1->setWordWrap(true);
    note2->setWordWrap(true);
    layout->addWidget(note1);
    layout->addWidget(note2);

    // Unlike clicked, toggled also fires when code changes the box, which is why ShowModel blocks
    // the signals of the check boxes. SetDoEmpty may then adjust the model from an up-to-date
    // state before it is shown again.
    connect(EmptyCheck, &QCheckBox::toggled, this, [this](bool on) {
        ReadModel();
        FModel.SetDoEmpty(on);
        ShowModel();
    });
    connect(MatchCheck, &QCheckBox::toggled, this, [this] {
        ReadModel();
        ShowModel();
    });
    // The activated signal comes only from the user's choice, so refilling the combo in ShowModel
    // does not lead back here.
    connect(SourceCombo, &QComboBox::activated, this, [this] {
        ReadModel();
        FModel.PickSource(StdStr(SourceCombo->currentText()));
        ShowModel();
    });
}

void TImportActionsPage::ShowModel() {
    const TImportActionsModel& m = FModel;
    // Without the block, setting the first box would run its handler in the middle of the refresh,
    // and ReadModel would write the old state of the remaining controls into the model. The combos
    // need no such care here, as ShowChoices blocks its own.
    for (QCheckBox* c : {EmptyCheck, MatchCheck, InsertCheck, DeleteCheck}) c->blockSignals(true);
    EmptyCheck->setChecked(m.DoEmpty);
    EmptyCheck->setEnabled(m.EmptyEnabled);
    MatchCheck->setChecked(m.DoMatch);
    MatchCheck->setEnabled(m.MatchEnabled);
    InsertCheck->setChecked(m.DoInsert);
    InsertCheck->setEnabled(m.InsertEnabled);
    InsertCheck->setText(QStr(m.InsertCaption()));
    DeleteCheck->setChecked(m.DeleteUnmatched);
    DeleteCheck->setEnabled(m.DeleteEnabled);
    for (QCheckBox* c : {EmptyCheck, MatchCheck, InsertCheck, DeleteCheck}) c->blockSignals(false);
    // Both combos follow MatchEnabled and not DoMatch, so they stay usable while the match box is
    // enabled but not ticked.
    MatchCombo->setEnabled(m.MatchEnabled);
    SourceCombo->setEnabled(m.MatchEnabled);
    ShowChoices(MatchCombo, m.MatchItems, m.Match);
    ShowChoices(SourceCombo, m.SourceItems, m.Source);
    ShowChoices(FeatureIdCombo, m.FeatureIdItems, m.FeatureId);
    ShowChoices(KeyCombo, m.KeyItems, m.Key);
    if (AddColumnsLabel) AddColumnsLabel->setText(QStr(m.AddColumnsCaption()));
    ShowCheckItems(AddColumnsList, m.AddColumns);
}

void TImportActionsPage::ReadModel() {
    TImportActionsModel& m = FModel;
    m.DoEmpty = EmptyCheck->isChecked();
    m.DoMatch = MatchCheck->isChecked();
    m.DoInsert = InsertCheck->isChecked();
    m.DeleteUnmatched = DeleteCheck->isChecked();
    m.Match = StdStr(MatchCombo->currentText());
    m.Source = StdStr(SourceCombo->currentText());
    // When the stored FeatureId is not among the items, ShowChoices leaves the combo without a
    // selection. That state is read back as "<Automatic>" and not as blank text.
    m.FeatureId = FeatureIdCombo->currentIndex() < 0 ? "<Automatic>" : StdStr(FeatureIdCombo->currentText());
    m.Key = StdStr(KeyCombo->currentText());
    ReadCheckItems(AddColumnsList, m.AddColumns);
}

// ---------------------------------------------------------------------------------------------

TOrientationControls::TOrientationControls(TImportActionsModel& Model, QWidget* Parent) : QWidget(Parent), FModel(Model) {
    // As with the actions page, the controls get their values only when the owner calls ShowModel.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    LabelCombo = new QComboBox(this);
    LabelCombo->setEditable(true);
    OrientationCombo = new QComboBox(this);
    UnitsCombo = new QComboBox(this);
    // The order is significant: ShowModel and ReadModel cast between the index and
    // TOrientationFormat, so "grads" at index 2 stands for the value 2. Reordering or inserting a
    // unit requires the same change in the enumeration.
    UnitsCombo->addItems({"degrees", "radians", "grads", "cycles"});
    layout->addWidget(new QLabel("Label:", this), 0, 0);
    layout->addWidget(LabelCombo, 0, 1);
    layout->addWidget(new QLabel("Orientation:", this), 1, 0);
    layout->addWidget(OrientationCombo, 1, 1);
    layout->addWidget(new QLabel("Orientation units:", this), 2, 0);
    layout->addWidget(UnitsCombo, 2, 1);
    // Radio buttons exclude each other among those with the same parent. Giving the axis pair and
    // the reference pair a widget each keeps them independent; directly on this widget, choosing
    // an axis would clear the reference.
    auto* axis = new QWidget(this);
    auto* axisLayout = new QHBoxLayout(axis);
    axisLayout->setContentsMargins(0, 0, 0, 0);
    EastWest = new QRadioButton("East-west axis", axis);
    EastWest->setToolTip("Orientation describes the direction of the text base-line");
    NorthSouth = new QRadioButton("North-south axis", axis);
    NorthSouth->setToolTip("Orientation describes the direction of the top of the text");
    axisLayout->addWidget(EastWest);
    axisLayout->addWidget(NorthSouth);
    auto* reference = new QWidget(this);
    auto* refLayout = new QHBoxLayout(reference);
    refLayout->setContentsMargins(0, 0, 0, 0);
    Spherical = new QRadioButton("Spherical", reference);
    Spherical->setToolTip("0\u00B0 is north; 90\u00B0 east");
    Cartesian = new QRadioButton("Cartesian", reference);
    Cartesian->setToolTip("0\u00B0 is east; 90\u00B0 north");
    refLayout->addWidget(Spherical);
    refLayout->addWidget(Cartesian);
    layout->addWidget(axis, 3, 0, 1, 2);
    layout->addWidget(reference, 4, 0, 1, 2);
}

void TOrientationControls::ShowModel() {
    const TImportActionsModel& m = FModel;
    ShowChoices(LabelCombo, m.LabelItems, m.Label);
    // The combo has one entry ahead of the model's OrientationItems, so its indexes are shifted by
    // one. ReadModel takes the text and not the index, which keeps the shift harmless.
    std::vector<std::string> angles = {""};
    angles.insert(angles.end(), m.OrientationItems.begin(), m.OrientationItems.end());
    ShowChoices(OrientationCombo, angles, m.Orientation);
    UnitsCombo->setCurrentIndex(static_cast<int>(m.Unit));
    // In each pair one button is checked by a test and the other by its opposite, so exactly one
    // ends up checked; checking it releases its partner.
    EastWest->setChecked(m.Axis == TOrientationAxis::oaBaseline);
    NorthSouth->setChecked(m.Axis != TOrientationAxis::oaBaseline);
    Cartesian->setChecked(m.Reference == TOrientationType::otCartesian);
    Spherical->setChecked(m.Reference != TOrientationType::otCartesian);
}

void TOrientationControls::ReadModel() {
    TImportActionsModel& m = FModel;
    m.Label = StdStr(LabelCombo->currentText());
    m.Orientation = StdStr(OrientationCombo->currentText());
    // A combo without a selection has index -1, which is raised to 0, the first unit, so that no
    // negative value is cast.
    m.Unit = static_cast<TOrientationFormat>(std::max(0, UnitsCombo->currentIndex()));
    m.Axis = EastWest->isChecked() ? TOrientationAxis::oaBaseline : TOrientationAxis::oaTexttop;
    m.Reference = Cartesian->isChecked() ? TOrientationType::otCartesian : TOrientationType::otSpherical;
}

}  // namespace tarvik
