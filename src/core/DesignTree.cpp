/*
 * Holds the design window's shared state in function-local statics, each built on first use: the
 * current views, two image lists, the menu handler and the popup command ids. Registering a view
 * also installs the deletion handler that lets objects forget their nodes or items.
 * BeginDesignUpdate and EndDesignUpdate bracket the views and image lists together, and each image
 * list saves its change notice until its outermost bracket closes. Sorting and popup building work
 * on the nodes and menus handed in, with popup ids drawn from one table.
 */
#include "core/DesignTree.h"

#include "core/MapObjects.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"

#include <map>
#include <mutex>

namespace tarvik {

// Answers the new picture's position; equal keys are not merged, so adding to a list of 80 gives
// 80 even for a known key.
int TDesignImageList::Add(const std::string& Key) {
    FKeys.push_back(Key);
    Change();
    return Count() - 1;
}

void TDesignImageList::Clear() {
    if (FKeys.empty()) return;
    FKeys.clear();
    FBuiltIn = 0;
    Change();
}

void TDesignImageList::Change() {
    FChanged = true;
    if (FUpdateCount > 0) return;
    // The flag is cleared before OnChange runs, so a bracket the handler opens and closes does not
    // announce the same change again.
    FChanged = false;
    if (OnChange) OnChange();
}

void TDesignImageList::EndUpdate() {
    // A surplus EndUpdate leaves the count at 0. With two brackets open and three pictures added,
    // the first end stays silent and the second calls OnChange once.
    if (FUpdateCount > 0) --FUpdateCount;
    if (FUpdateCount > 0 || !FChanged) return;
    FChanged = false;
    if (OnChange) OnChange();
}

namespace {

// The views and the docked form are plain pointers, not owned here; whoever registers them must
// reset them before they go away.
struct TDesignShared {
    TTreeView* Tree = nullptr;
    TListView* List = nullptr;
    const void* DockedForm = nullptr;
    bool Undock = false;
    TDesignImageList Small, Large;
};

TDesignShared& DesignShared() {
    static TDesignShared shared;
    return shared;
}

// The built-in pictures by position: the keys the toolkit draws. Positions without a key of
// their own show the generic object picture.
const std::map<int, const char*>& BuiltInDesignKeys() {
    static const std::map<int, const char*> keys{
        {0, "object"},        {1, "folder"},       {2, "tables"},         {3, "tables-list"},
        {4, "queries"},       {5, "queries-list"}, {6, "views"},          {7, "view"},
        {8, "display"},       {9, "styles"},       {10, "style"},         {11, "style-element"},
        {12, "query"},        {13, "table"},       {14, "shape"},         {15, "hatch"},
        {17, "picture"},
        {49, "locations"},    {50, "location"},    {52, "project"},       {54, "shape-group"},
        {55, "hatches"},      {56, "print-frames"}, {59, "pie-chart"},    {60, "bar-chart"},
        {62, "report"},       {63, "report-link"},
        {61, "floating"},     {64, "callouts"},    {65, "component-classes"},
        {67, "feature-classes"}, {68, "feature-class"}, {69, "feature-group"}, {71, "action-classes"},
    };
    return keys;
}

// Positions whose large picture differs from the small one of the same position.
const std::map<int, const char*>& BuiltInLargeDesignKeys() {
    static const std::map<int, const char*> keys{
        {0, "view"},       {2, "style"},      {12, "picture"}, {13, "location"},
        {17, "bar-chart"}, {18, "pie-chart"}, {20, "report"},  {21, "report-link"},
    };
    return keys;
}

// The highest position with a key is 71, so 72 to 79 are filled with the generic picture, as are
// gaps such as 16.
constexpr int DesignBuiltInImageCount = 80;

}  // namespace

TTreeView* DesignTreeView() { return DesignShared().Tree; }
TListView* DesignListView() { return DesignShared().List; }
const void* DesignDockedForm() { return DesignShared().DockedForm; }
void SetDesignDockedForm(const void* Form) { DesignShared().DockedForm = Form; }
bool DesignUndock() { return DesignShared().Undock; }
void SetDesignUndock(bool Value) { DesignShared().Undock = Value; }

// A null View only unregisters: the handlers of the view registered before stay as they are.
void SetDesignTreeView(TTreeView* View) {
    DesignShared().Tree = View;
    if (View) InstallDesignNotifications(*View);
}

void SetDesignListView(TListView* View) {
    DesignShared().List = View;
    if (View) InstallDesignNotifications(*View);
}

void InstallDesignNotifications(TTreeView& View) {
    NoteInstalled(__func__);
    View.OnDeletion = [](TTreeNode* Node) {
        TObject* data = Node->Data();
        // The object is told only if this is the node it remembers; deleting another node that
        // shows it must not make it forget its own.
        if (auto* o = dynamic_cast<TMapObject*>(data); o && o->DesignNodeField() == Node) o->DesignNodeDeleted();
        if (auto* c = dynamic_cast<TMapObjects*>(data); c && c->DesignNodeField() == Node) c->DesignNodeDeleted();
    };
}

void InstallDesignNotifications(TListView& View) {
    NoteInstalled(__func__);
    View.OnDeletion = [](TListItem* Item) {
        TObject* data = Item->Data();
        if (auto* o = dynamic_cast<TMapObject*>(data); o && o->DesignItemField() == Item) o->DesignItemDeleted();
        if (auto* c = dynamic_cast<TMapObjects*>(data); c && c->DesignItemField() == Item) c->DesignItemDeleted();
    };
}
TDesignImageList& DesignSmallImages() { return DesignShared().Small; }
TDesignImageList& DesignLargeImages() { return DesignShared().Large; }

// Clearing first also drops pictures that projects added, so positions handed out for those are no
// longer valid afterwards.
void LoadBuiltInDesignImages() {
    for (TDesignImageList* list : {&DesignSmallImages(), &DesignLargeImages()}) {
        list->BeginUpdate();
        list->Clear();
        list->SetAllocBy(1000);
        const auto& keys = BuiltInDesignKeys();
        const auto& large = BuiltInLargeDesignKeys();
        for (int i = 0; i < DesignBuiltInImageCount; ++i) {
            // The large list looks in its own table first and falls back to the common one:
            // position 2 is "style" when large but "tables" when small, while position 1 is
            // "folder" in both.
            if (const auto it = large.find(i); list == &DesignLargeImages() && it != large.end()) {
                list->Add(it->second);
                continue;
            }
            const auto it = keys.find(i);
            list->Add(it == keys.end() ? "object" : it->second);
        }
        // Set before the bracket closes, so an OnChange handler run by EndUpdate already sees the
        // built-in count of 80.
        list->SetBuiltInCount(list->Count());
        list->EndUpdate();
    }
}

// Both this and EndDesignUpdate read the registered views afresh, so the views must not be
// replaced inside a bracket, or the begin and end calls would reach different ones.
void BeginDesignUpdate() {
    TDesignShared& shared = DesignShared();
    if (shared.List) shared.List->BeginUpdate();
    if (shared.Tree) shared.Tree->BeginUpdate();
    shared.Small.BeginUpdate();
    shared.Large.BeginUpdate();
}

void EndDesignUpdate() {
    TDesignShared& shared = DesignShared();
    shared.Small.EndUpdate();
    shared.Large.EndUpdate();
    if (shared.List) shared.List->EndUpdate();
    if (shared.Tree) shared.Tree->EndUpdate();
}

void SortDesignNodes(TTreeNode* Parent) {
    if (!Parent) return;
    // Each run of siblings whose objects share a class is sorted in its place, so that the
    // order stays a strict one: fixed folders before or between the runs keep their rows.
    std::map<const TTreeNode*, int> run;
    const TClassInfo* last = nullptr;
    int runs = 0;
    for (int i = 0; i < Parent->Count(); ++i) {
        auto* o = dynamic_cast<TMapObject*>(Parent->Item(i)->Data());
        const TClassInfo* kind = o ? o->ClassInfo() : nullptr;
        // A node without an object gets a run of its own, even beside another such node. Children
        // folder, A2, A1, B1, folder get runs 1, 2, 2, 3, 4, so only A2 and A1 can change places.
        if (!kind || kind != last) ++runs;
        last = kind;
        run[Parent->Item(i)] = runs;
    }
    Parent->SortChildren([&run](const TTreeNode* A, const TTreeNode* B) {
        const int ra = run[A], rb = run[B];
        // Runs are compared before objects, so Compare only ever sees two objects of one class.
        if (ra != rb) return ra < rb;
        auto* a = dynamic_cast<TMapObject*>(A->Data());
        auto* b = dynamic_cast<TMapObject*>(B->Data());
        return a && b && a->Compare(b) < 0;
    });
}

void SortNodesByText(TTreeNode* Parent) {
    if (!Parent) return;
    // Texts that differ only in case count as equal, since neither is less than the other.
    Parent->SortChildren(
        [](const TTreeNode* A, const TTreeNode* B) { return CompareText(A->Text(), B->Text()) < 0; });
}

void SortItemsByCaption(TListView& List) {
    List.Sort([](const TListItem* A, const TListItem* B) { return CompareText(A->Caption(), B->Caption()) < 0; });
}

namespace {

TDesignMenuHandler& DesignMenuHandler() {
    static TDesignMenuHandler handler;
    return handler;
}

}  // namespace

// Replaces any earlier handler; an empty one makes ShowDesignMenu answer 0, as if nothing had been
// chosen.
void SetDesignMenuHandler(TDesignMenuHandler Handler) {
    NoteInstalled(__func__);
    DesignMenuHandler() = std::move(Handler);
}

int ShowDesignMenu(const TPopupMenu& Menu) { return DesignMenuHandler() ? DesignMenuHandler()(Menu) : 0; }

namespace {

// Keys and Ids mirror each other: the key at position n has id FirstKeyedCommand + n. Entries are
// never removed, which keeps ids stable, and both are touched only under Lock.
struct TPopupKeys {
    std::mutex Lock;
    std::map<std::string, int> Ids;
    std::vector<std::string> Keys;
};

TPopupKeys& PopupKeys() {
    static TPopupKeys keys;
    return keys;
}

// Ids of keyed commands start here; objects with commands of their own use smaller ids.
constexpr int FirstKeyedCommand = 100000;

}  // namespace

int PopupCommandId(const std::string& Key) {
    TPopupKeys& keys = PopupKeys();
    std::lock_guard<std::mutex> guard(keys.Lock);
    // The id offered is the next free one and is ignored when the key is already known. The third
    // new key gets 100002, and asking for it again gives the same id.
    auto [it, added] = keys.Ids.emplace(Key, FirstKeyedCommand + static_cast<int>(keys.Keys.size()));
    if (added) keys.Keys.push_back(Key);
    return it->second;
}

std::string PopupCommandKey(int Id) {
    TPopupKeys& keys = PopupKeys();
    std::lock_guard<std::mutex> guard(keys.Lock);
    // Ids below FirstKeyedCommand, used by objects for their own commands, give a negative index
    // and so an empty key.
    const int index = Id - FirstKeyedCommand;
    if (index < 0 || index >= static_cast<int>(keys.Keys.size())) return {};
    return keys.Keys[static_cast<size_t>(index)];
}

void AddPopupKeys(TPopupMenu& Popup, const std::vector<std::string>& Keys) {
    // Submenus are remembered by position, not by address, because adding entries may move the
    // items. The map lasts for one call, so entries of one submenu share it even when other keys
    // stand between them.
    std::map<std::string, size_t> subs;
    for (const std::string& key : Keys) {
        if (key == "-") {
            Popup.AddSeparator();
            continue;
        }
        // A leading "-" marks an entry shown disabled.
        const bool enabled = key.size() < 2 || key[0] != '-';
        // The id is made from the name without its mark, so an entry keeps the same id whether
        // enabled or disabled. "-Tools/Open" gives a disabled "Open" under "Tools" with the id of
        // "Tools/Open".
        const std::string name = enabled ? key : key.substr(1);
        // Only the first slash splits: "A/B/C" becomes the entry "B/C" in submenu "A".
        const size_t slash = name.find('/');
        if (slash == std::string::npos) {
            Popup.Add(PopupCommandId(name), name, enabled);
            continue;
        }
        const std::string sub = name.substr(0, slash);
        auto it = subs.find(sub);
        if (it == subs.end()) {
            Popup.AddSub(sub);
            it = subs.emplace(sub, Popup.Items().size() - 1).first;
        }
        Popup.Add(PopupCommandId(name), name.substr(slash + 1), enabled, &Popup.Items()[it->second]);
    }
}

}  // namespace tarvik
