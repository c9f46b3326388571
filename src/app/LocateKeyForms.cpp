/*
 * Runs a search for features by key or by label, limited to one view or display, and puts the
 * ticked hits on the map. A locate dialog offers the views and displays as a tree and passes the
 * typed text and the chosen row to a result dialog. That dialog walks the displays' entities
 * through an iterator, keeps one entity read ahead between pages, and shows the accepted ones as
 * tickable rows. The key search fills its first page as soon as a scope is set; the label search
 * waits for a timer started by the show. Accepting the results also closes the locate dialog.
 */
#include "app/LocateKeyForms.h"

#include "app/DesignPictures.h"

#include "core/ProgressTimer.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "platform/gui/QtServices.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/Display.h"
#include "symbology/DisplayEntityIterator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// The kind tells which type the row's stored address may be cast to. Zero is the placeholder
// because a missing role reads as 0.
enum TScopeKind { skPlaceholder = 0, skView = 1, skDisplay = 2 };
// The design lists' picture of a view.
constexpr int32_t ViewDesignPicture = 7;
constexpr int ScopeKindRole = Qt::UserRole;
// The object's bare address as a number. The tree does not own the view or display, so a row must
// not be used after its object is gone.
constexpr int ScopeDataRole = Qt::UserRole + 1;

int ScopeKind(QTreeWidgetItem* Item) { return Item ? Item->data(0, ScopeKindRole).toInt() : skPlaceholder; }
void* ScopeData(QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<void*>(Item->data(0, ScopeDataRole).value<quintptr>()) : nullptr;
}
QTreeWidgetItem* ScopeItem(QTreeWidget* Tree, QTreeWidgetItem* Parent, const std::string& Text, int Kind, void* Data) {
    auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(Tree);
    item->setText(0, QStr(Text));
    item->setData(0, ScopeKindRole, Kind);
    item->setData(0, ScopeDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(Data)));
    return item;
}

// Searches depth first through nested groups. A null Wanted gives false, so without a preselected
// display no group counts as holding it.
bool ScopeDisplayHolds(TDisplays* Displays, TDisplay* Wanted) {
    if (!Displays || !Wanted) return false;
    for (int i = 0; i < Displays->Count(); ++i) {
        TDisplay* d = Displays->GetItem(i);
        if (d == Wanted || (d->IsGroup() && ScopeDisplayHolds(d->ChildDisplays(), Wanted))) return true;
    }
    return false;
}

// True when the wanted view or display is this view, lies in its displays, or is found in the same
// way under a child view. AddView uses it to decide which branches to fill and open at once.
bool ScopeViewHolds(TMapView* View, TMapView* WantedView, TDisplay* WantedDisplay) {
    if (!View) return false;
    if (View == WantedView || ScopeDisplayHolds(View->Displays(), WantedDisplay)) return true;
    TMapViews* children = View->ChildViews();
    for (int i = 0; children && i < children->Count(); ++i)
        if (ScopeViewHolds(children->GetItem(i), WantedView, WantedDisplay)) return true;
    return false;
}

// The top-left corner at the mouse pointer, moved left and up to stay on the screen (its bottom
// 30 pixels above the screen's edge), never at a negative position.
void PlaceResultsAtPointer(QWidget* Form) {
    QPoint at = QCursor::pos();
    // screenAt gives null when the pointer lies on no screen, hence the primary screen as the
    // fallback.
    QScreen* screen = QApplication::screenAt(at) ? QApplication::screenAt(at) : QApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        // On a 1920 x 1080 screen at the origin, right() is 1919 and bottom() is 1079. A 460 x 420
        // form with the pointer at (1800, 900) would reach 2260 and 1320, so it moves to x = 1919
        // - 460 = 1459 and y = 1049 - 420 = 629.
        if (at.x() + Form->width() > area.right()) at.setX(area.right() - Form->width());
        if (at.y() + Form->height() > area.bottom() - 30) at.setY(area.bottom() - 30 - Form->height());
    }
    Form->move(std::max(0, at.x()), std::max(0, at.y()));
}

}  // namespace

// ---- result lists ----

TSearchResultsForm::TSearchResultsForm(QWidget* Parent, bool LabelSearch) : QDialog(Parent), FLabelSearch(LabelSearch) {
    setWindowTitle("Search results");
    InstallDesignPictures();
    resize(460, 420);
    auto* layout = new QVBoxLayout(this);
    ListView1 = new QTreeWidget(this);
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({"", "Key", LabelSearch ? "Label" : "Feature"});
    // A header whose sections are not clickable emits no sectionClicked, and HeaderClick would not
    // run.
    ListView1->header()->setSectionsClickable(true);
    layout->addWidget(ListView1, 1);
    Label1 = new QLabel("<a href=\"next\">Next 100 &gt;&gt;</a>", this);
    // Hidden until FillPage finds that there is a further page to offer.
    Label1->setVisible(false);
    layout->addWidget(Label1);
    auto* options = new QGroupBox("Options:", this);
    auto* optionsLayout = new QVBoxLayout(options);
    ClearTagsCheck = new QCheckBox("Clear existing tags", options);
    ClearTagsCheck->setChecked(true);
    TagCheck = new QCheckBox("Tag features", options);
    TagCheck->setChecked(true);
    auto* scaleRow = new QHBoxLayout();
    ZoomScaleCheck = new QCheckBox("Zoom to scale:", options);
    ScaleEdit = new QLineEdit("50000", options);
    scaleRow->addWidget(ZoomScaleCheck);
    scaleRow->addWidget(new QLabel("1:", options));
    scaleRow->addWidget(ScaleEdit);
    for (QCheckBox* c : {ClearTagsCheck, TagCheck}) optionsLayout->addWidget(c);
    optionsLayout->addLayout(scaleRow);
    layout->addWidget(options);
    auto* buttons = new QDialogButtonBox(this);
    // The action role does not close the dialog by itself; MapClick accepts it once the rows are
    // on the map.
    Button2 = buttons->addButton("Map", QDialogButtonBox::ActionRole);
    Button3 = buttons->addButton("Close", QDialogButtonBox::RejectRole);
    Button2->setDefault(true);
    layout->addWidget(buttons);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Label1, &QLabel::linkActivated, this, [this] { FillPage(); });
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClick(column); });
}

// The entity read ahead is still held when the user closes before the walk has ended.
TSearchResultsForm::~TSearchResultsForm() {
    if (NewEntity) NewEntity->Release();
}

void TSearchResultsForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceResultsAtPointer(this);
}

// Call this before SetDisplay or SetView, which build the iterator from FKey. With an iterator
// already present, the new prefix and mask are passed on to it, but rows already listed stay as
// they are.
void TSearchResultsForm::SetSearchText(const std::string& Value) {
    FText = Trim(Value);
    FKey = TKeySearchText(Value);
    if (It) {
        It->SetPartialKey(FKey.PartialKey);
        It->SetKeyMask(FKey.KeyMask);
    }
}

// Lets go of the entity read ahead from the previous walk before replacing the iterator. A key
// search reads its first entity and fills a page here; a label search leaves FStarted false so
// that TimerTimer does both once the window is shown.
void TSearchResultsForm::StartIterator(std::unique_ptr<TDisplayEntityIterator> Iterator) {
    if (NewEntity) NewEntity->Release();
    NewEntity = nullptr;
    It = std::move(Iterator);
    if (!FLabelSearch) It->SetKeyMask(FKey.KeyMask);
    FPos = 0;
    FStarted = false;
    if (!FLabelSearch) {
        NewEntity = It->First();
        FStarted = true;
        FillPage();
    }
}

void TSearchResultsForm::SetDisplay(TDisplay* Value) {
    if (!Value) return;
    // A label search passes an empty prefix, because its text is compared with labels and must not
    // narrow the walk by key.
    StartIterator(std::make_unique<TDisplayEntityIterator>(Value, FLabelSearch ? std::string() : FKey.PartialKey));
}

void TSearchResultsForm::SetView(TMapView* Value) {
    if (!Value) return;
    StartIterator(
        std::make_unique<TDisplayEntityIterator>(Value->Displays(), FLabelSearch ? std::string() : FKey.PartialKey));
}

bool TSearchResultsForm::Listed(TEntity* Entity, TFoundFeature& Row) {
    Row.Key = Entity->GetKey();
    // The walk is limited to the key prefix; a mask with wildcards is checked here.
    if (!FKey.KeyMask.empty() && !FKey.Matches(Row.Key)) return false;
    Row.Feature = Entity->Feature();
    Row.Id = Entity->GetId();
    // A row without a feature is still listed, with empty text; MapClick passes over it.
    Row.Text = Row.Feature ? Row.Feature->GetPath() : std::string();
    return true;
}

void TSearchResultsForm::Button2Click() {
    // The click arrives while the page is filled (the progress pumps messages): mapping then
    // would close the form under the running search.
    if (FLabelSearch && FSearching) {
        // FillPage's stop test reads this flag, so the press ends the running page and leaves the
        // window open.
        ProgressTimer().SetEscape(true);
        return;
    }
    try {
        MapClick();
    } catch (const Exception& e) {
        // MapClick accepts the dialog as its last step, so after an exception the message is shown
        // and the list stays open.
        UIServices().ShowException(e.Message());
    }
}

// Continues the walk from NewEntity until the page is complete, the entities run out or the user
// stops it. Calls without an iterator, or arriving while a page is being filled, do nothing.
void TSearchResultsForm::FillPage() {
    if (!It || FSearching) return;
    FSearching = true;
    // Clears the flag on every way out, exceptions included; otherwise no later page could be
    // filled.
    const TScopeGuard searching([this] { FSearching = false; });
    ProgressTimer().Start(It->Count(), "Searching for " + FText + "...");
    // The count covers the whole walk, so a later page resumes its progress where the last one
    // ended: after 240 entities the next page starts at 240.
    ProgressTimer().StepTo(FPos);
    // Tests one entity per call and returns false when none is left. The entity is released after
    // Listed has read it, and the next one is fetched at once, so NewEntity tells whether more
    // remain. The parameter Listed hides the method, hence the explicit this.
    const auto visit = [this](TFoundFeature& Row, bool& Listed) {
        if (!NewEntity) return false;
        Listed = this->Listed(NewEntity, Row);
        NewEntity->Release();
        NewEntity = It->Next();
        ProgressTimer().Step();
        return true;
    };
    try {
        FPages.FillPage(visit, [] { return ProgressTimer().Escape(); });
    } catch (...) {
        // The progress display must not stay up when an entity or the iterator throws; the
        // exception then goes on to the caller.
        ProgressTimer().Stop();
        throw;
    }
    FPos = ProgressTimer().CurPos();
    ProgressTimer().Stop();
    ShowRows();
    Label1->setVisible(FPages.NextVisible());
}

// Rebuilds the tree so that item i shows FPages.Rows[i]. ReadChecks relies on this match, so the
// list must not be sorted or filtered on its own.
void TSearchResultsForm::ShowRows() {
    ListView1->clear();
    for (const TFoundFeature& row : FPages.Rows) {
        auto* item = new QTreeWidgetItem(ListView1, QStringList{QString(), QStr(row.Key), QStr(row.Text)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
        if (row.Feature) item->setIcon(0, DesignPictureIcon(row.Feature->SmallDesignPictureIndex(), 16));
    }
}

// Copies the ticks the user set in the tree back into the rows. It must run before the rows' ticks
// are used or redrawn, or changes made by hand would be lost.
void TSearchResultsForm::ReadChecks() {
    for (int i = 0; i < ListView1->topLevelItemCount() && i < static_cast<int>(FPages.Rows.size()); ++i)
        FPages.Rows[static_cast<size_t>(i)].Checked = ListView1->topLevelItem(i)->checkState(0) == Qt::Checked;
}

void TSearchResultsForm::HeaderClick(int Column) {
    if (Column != 0) return;
    ReadChecks();
    QTreeWidgetItem* current = ListView1->currentItem();
    // The index of the current row is passed along, or -1 when there is none.
    FPages.ToggleAll(current ? ListView1->indexOfTopLevelItem(current) : -1);
    ShowRows();
}

// Returns false and leaves the map alone when no row is ticked or no draw target is set. Otherwise
// it tags the ticked features, zooms to the tags and accepts the dialog.
bool TSearchResultsForm::MapClick() {
    ReadChecks();
    if (!FPages.AnyChecked() || !FDrawTarget) return false;
    if (ClearTagsCheck->isChecked()) {
        FDrawTarget->Tags().Clear();
        FDrawTarget->Selections().Clear();
    }
    // Counted after the optional clearing, so it covers just the tags that are to stay.
    const int before = FDrawTarget->Tags().Count();
    for (const TFoundFeature& row : FPages.Rows)
        if (row.Checked && row.Feature) FDrawTarget->TagEntity(row.Feature, row.Key, true);
    FDrawTarget->ZoomTags(0);
    // ZoomTags needs the tags even when the user does not want to keep them, so they are removed
    // after the zoom, from the end. With 3 tags before and 2 added, the count goes from 5 back to
    // 3. The loop relies on Free taking the tag out of the list.
    if (!TagCheck->isChecked())
        while (FDrawTarget->Tags().Count() > before) FDrawTarget->Tags().GetItem(FDrawTarget->Tags().Count() - 1)->Free();
    // Set after ZoomTags so that the typed scale replaces the one the zoom produced.
    if (ZoomScaleCheck->isChecked()) FDrawTarget->SetScale(StrToFloat(StdStr(ScaleEdit->text()).c_str()));
    accept();
    return true;
}

TLabelSearchResultsForm::TLabelSearchResultsForm(QWidget* Parent) : TSearchResultsForm(Parent, true) {
    // An auto-default button becomes the default when it has the focus, and Enter would then close
    // the window.
    Button3->setAutoDefault(false);
    FTimer = MessagePump().CreateTimer();
    FTimer->SetInterval(50);
    FTimer->SetEnabled(false);
    // The callback is a plain function without captures, so the form travels as the self pointer.
    FTimer->OnTimer =
        TNotifyEvent([](void* self, TObject*) { static_cast<TLabelSearchResultsForm*>(self)->TimerTimer(); }, this);
}

TLabelSearchResultsForm::~TLabelSearchResultsForm() = default;

void TLabelSearchResultsForm::SetSearchText(const std::string& Value) {
    TSearchResultsForm::SetSearchText(Value);
    // Uses FText as trimmed by the base method, which must therefore run first. Without wildcards
    // the mask is null and Listed compares the whole label, ignoring case: "Main" finds "MAIN" but
    // not "Main St".
    FMask = HasWildcards(FText) ? std::make_unique<TWildcardMask>(FText) : nullptr;
}

void TLabelSearchResultsForm::showEvent(QShowEvent* Event) {
    TSearchResultsForm::showEvent(Event);
    // The search starts from the timer, after this event has returned, so the window can appear
    // before the long walk begins.
    FTimer->SetEnabled(true);
}

void TLabelSearchResultsForm::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        // QDialog would close on Escape; here the key is taken so that the window stays open with
        // the rows found so far.
        Event->accept();
        return;
    }
    TSearchResultsForm::keyPressEvent(Event);
}

void TLabelSearchResultsForm::TimerTimer() {
    // Makes the timer fire once per show. FillPage pumps messages, and further ticks would
    // otherwise arrive during the search.
    FTimer->SetEnabled(false);
    if (!It) return;
    // The first entity is read once; a later tick goes on from where the walk stopped.
    if (!FStarted) {
        NewEntity = It->First();
        FStarted = true;
    }
    Button2->setText("Stop");
    setWindowTitle("Searching... <Esc> to stop");
    FillPage();
    if (!FPages.Rows.empty()) Button2->setText("Map");
    setWindowTitle(FPages.NextVisible() ? "Searching..." : "Search results");
}

bool TLabelSearchResultsForm::Listed(TEntity* Entity, TFoundFeature& Row) {
    const std::string label = Entity->GetLabelStr();
    if (FMask ? !FMask->Matches(label) : !SameText(label, FText)) return false;
    Row.Key = Entity->GetKey();
    Row.Feature = Entity->Feature();
    Row.Id = Entity->GetId();
    Row.Text = label;
    return true;
}

// ---- the locate dialogs ----

TLocateKeyForm::TLocateKeyForm(QWidget* Parent, bool LabelSearch) : QDialog(Parent), FLabelSearch(LabelSearch) {
    setWindowTitle(LabelSearch ? "Locate features by label" : "Locate features by id (key)");
    InstallDesignPictures();
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(true);
    // Enter must not add the typed text to the list; LocateClick refills it from the history
    // instead.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    form->addRow("Search for:", ComboBox1);
    layout->addLayout(form);
    if (LabelSearch)
        layout->addWidget(
            new QLabel("(? matches a single character, * matches multiple characters, [] to specify a set)", this));
    layout->addWidget(new QLabel("Look in:", this));
    TreeView1 = new QTreeWidget(this);
    TreeView1->setHeaderHidden(true);
    layout->addWidget(TreeView1, 1);
    auto* buttons = new QDialogButtonBox(this);
    BitBtn1 = buttons->addButton("Locate", QDialogButtonBox::ActionRole);
    BitBtn2 = buttons->addButton("Close", QDialogButtonBox::RejectRole);
    BitBtn1->setDefault(true);
    layout->addWidget(buttons);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { LocateClick(); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { LocateClick(); });
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { TreeExpanding(item); });
    for (const std::string& text : (LabelSearch ? LabelSearchHistory() : KeySearchHistory()).NewestFirst())
        ComboBox1->addItem(QStr(text));
    // Adding items to an empty combo box makes the first one current, so the edit field is cleared
    // for a fresh search.
    ComboBox1->setEditText(QString());
}

void TLocateKeyForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Rebuilt on show so that a view or display set since the last build is selected.
    BuildTree();
}

void TLocateKeyForm::SetViews(TMapViews* Value) {
    FViews = Value;
    BuildTree();
}
// This and SetDisplay just store the choice; it shows in the tree at the next BuildTree.
void TLocateKeyForm::SetView(TMapView* Value) { FView = Value; }
void TLocateKeyForm::SetDisplay(TDisplay* Value) { FDisplay = Value; }

// Adds a row for a locateable display that is a group or has a feature, and returns null for
// others. A group is filled at once if it holds the preselected display; otherwise it gets a
// placeholder that TreeExpanding replaces.
QTreeWidgetItem* TLocateKeyForm::AddDisplay(QTreeWidgetItem* Parent, TDisplay* Display) {
    if (!Display || !Display->IsLocateable() || !(Display->IsGroup() || Display->Feature())) return nullptr;
    QTreeWidgetItem* item = ScopeItem(TreeView1, Parent, Display->GetName(), skDisplay, Display);
    item->setIcon(0, DesignPictureIcon(Display->SmallDesignPictureIndex(), 16));
    if (Display->IsGroup()) {
        TDisplays* members = Display->ChildDisplays();
        if (members && members->Count() > 0) {
            // The path to the preselected row has to be filled here, because BuildTree blocks the
            // signal that would fill it on expansion.
            if (ScopeDisplayHolds(members, FDisplay))
                AddDisplays(item, members);
            else
                ScopeItem(TreeView1, item, "No displays", skPlaceholder, nullptr);
        }
        // Reached with no children when the group is empty or none of its members could be listed;
        // such a group is dropped.
        if (item->childCount() == 0) {
            delete item;
            return nullptr;
        }
    }
    if (Display == FDisplay) {
        TreeView1->setCurrentItem(item);
        TreeView1->scrollToItem(item);
    }
    return item;
}

void TLocateKeyForm::AddDisplays(QTreeWidgetItem* Parent, TDisplays* Displays) {
    for (int i = 0; Displays && i < Displays->Count(); ++i) AddDisplay(Parent, Displays->GetItem(i));
}

// Adds a view with its displays and child views, filled or with a placeholder by the same rule as
// a group. View must not be null. A view that ends up without any child row is removed and null is
// returned.
QTreeWidgetItem* TLocateKeyForm::AddView(QTreeWidgetItem* Parent, TMapView* View) {
    const bool hasDisplays = View->Displays() && View->Displays()->Count() > 0;
    const bool hasChildren = View->ChildViews() && View->ChildViews()->Count() > 0;
    if (!hasDisplays && !hasChildren) return nullptr;
    QTreeWidgetItem* item = ScopeItem(TreeView1, Parent, View->GetName(), skView, View);
    item->setIcon(0, DesignPictureIcon(ViewDesignPicture, 16));
    if (ScopeViewHolds(View, FView, FDisplay)) {
        AddDisplays(item, View->Displays());
        for (int i = 0; hasChildren && i < View->ChildViews()->Count(); ++i) AddView(item, View->ChildViews()->GetItem(i));
    } else {
        ScopeItem(TreeView1, item, "No displays", skPlaceholder, nullptr);
    }
    if (item->childCount() == 0) {
        delete item;
        return nullptr;
    }
    // A preselected display wins over the view: the view's row becomes current just when no
    // display is set. Other views on the path are merely expanded so that the chosen row can be
    // seen.
    if (View == FView && !FDisplay) {
        TreeView1->setCurrentItem(item);
        TreeView1->scrollToItem(item);
        item->setExpanded(true);
    } else if (ScopeViewHolds(View, FView, FDisplay)) {
        item->setExpanded(true);
    }
    return item;
}

// With a list of views the tree starts at the views; with a single view its displays form the top
// level and there is no view row. With neither the tree stays empty.
void TLocateKeyForm::BuildTree() {
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    if (FViews) {
        for (int i = 0; i < FViews->Count(); ++i) AddView(nullptr, FViews->GetItem(i));
    } else if (FView) {
        AddDisplays(nullptr, FView->Displays());
    }
}

void TLocateKeyForm::TreeExpanding(QTreeWidgetItem* Item) {
    // A first child of another kind means the row is already filled, so expanding it again adds
    // nothing.
    if (!Item || Item->childCount() == 0 || ScopeKind(Item->child(0)) != skPlaceholder) return;
    // takeChild detaches the placeholder and hands it to the caller, who must delete it.
    delete Item->takeChild(0);
    if (ScopeKind(Item) == skDisplay) {
        AddDisplays(Item, static_cast<TDisplay*>(ScopeData(Item))->ChildDisplays());
    } else if (ScopeKind(Item) == skView) {
        auto* view = static_cast<TMapView*>(ScopeData(Item));
        AddDisplays(Item, view->Displays());
        for (int i = 0; view->ChildViews() && i < view->ChildViews()->Count(); ++i)
            AddView(Item, view->ChildViews()->GetItem(i));
    }
}

TDisplay* TLocateKeyForm::Display() const {
    QTreeWidgetItem* item = TreeView1->currentItem();
    return ScopeKind(item) == skDisplay ? static_cast<TDisplay*>(ScopeData(item)) : nullptr;
}

// For a display row this gives the view the display belongs to, so callers that treat the two
// differently must ask Display first, as LocateClick does.
TMapView* TLocateKeyForm::View() const {
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (ScopeKind(item) == skDisplay) return static_cast<TDisplay*>(ScopeData(item))->View();
    return ScopeKind(item) == skView ? static_cast<TMapView*>(ScopeData(item)) : nullptr;
}

// Searches in the chosen display, or in the whole view when a view row is current. True means the
// results were mapped and this dialog has been accepted too.
bool TLocateKeyForm::LocateClick() {
    TDisplay* display = Display();
    TMapView* view = display ? nullptr : View();
    if (!display && !view) {
        // Without a scope there is nothing to search.
        ShowMessage("Choose a view or a display to look in");
        return false;
    }
    const std::string text = StdStr(ComboBox1->currentText());
    TSearchHistory& history = FLabelSearch ? LabelSearchHistory() : KeySearchHistory();
    history.Add(text);
    {
        // Clearing and refilling would otherwise report selection and text changes nobody made;
        // the typed text is put back at the end.
        const QSignalBlocker block(ComboBox1);
        ComboBox1->clear();
        for (const std::string& t : history.NewestFirst()) ComboBox1->addItem(QStr(t));
        ComboBox1->setEditText(QStr(text));
    }
    std::unique_ptr<TSearchResultsForm> results;
    if (FLabelSearch)
        results = std::make_unique<TLabelSearchResultsForm>(this);
    else
        results = std::make_unique<TSearchResultsForm>(this);
    results->SetDrawTarget(FDrawTarget);
    // The text must be set before the scope: for a key search, SetDisplay and SetView walk the
    // entities and fill the first page at once.
    results->SetSearchText(text);
    if (display)
        results->SetDisplay(display);
    else
        results->SetView(view);
    // A ShowResults callback, when set, takes the place of the modal run and supplies the answer.
    const int answer = ShowResults ? ShowResults(*results) : results->exec();
    // Closing the results without mapping leaves this dialog open for another search.
    if (answer != QDialog::Accepted) return false;
    accept();
    return true;
}

}  // namespace tarvik
