/*
 * Keeps an ordered list of items that the collection owns, while each item points back to the
 * collection holding it. Items enter through InsertItem and leave through RemoveItem, which keep
 * the list and the back pointer in step; destroying an item is therefore enough to take it out.
 * Changes go through Changed, which calls Update at once or, inside BeginUpdate and EndUpdate,
 * leaves it to the EndUpdate that brings the count to zero.
 */
#include "platform/rtl/Collections.h"

#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <iterator>

namespace tarvik {

TARVIK_REGISTER_CLASS(TCollectionItem, TObject) {}

TARVIK_REGISTER_CLASS(TCollection, TObject) {
    c.Collection(&TCollection::Count, &TCollection::GetItem, &TCollection::Add, &TCollection::Clear)
        .CollectionUpdate(&TCollection::BeginUpdate, &TCollection::EndUpdate);
}

TCollectionItem* TCollectionItemClass::Create(TCollection* collection) const {
    if (!FCreate) throw EInvalidOperation("Collection has no item class");
    return CompleteConstruction(FCreate(collection));
}

// ---------------------------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) {
    // Joins the list without notifying, since the descendant's part of the item is not built yet
    // and Update could look at it. AfterConstruction sends the notice later.
    if (collection) {
        collection->InsertItem(this, collection->Count(), false);
        FNotifyPending = true;
    }
}

TCollectionItem::~TCollectionItem() {
    // Passes false so that Update receives null and not a pointer to an item being destroyed.
    if (FCollection) FCollection->RemoveItem(this, false);
}

void TCollectionItem::AfterConstruction() {
    if (FNotifyPending) {
        FNotifyPending = false;
        if (FCollection) FCollection->Changed(this);
    }
}

void TCollectionItem::SetCollection(TCollection* value) {
    if (value == FCollection) return;
    // The move below sends its own notices, so the one left from construction would be a repeat.
    FNotifyPending = false;
    // Leaving comes first: RemoveItem clears FCollection, which would wipe the pointer that
    // InsertItem sets.
    if (FCollection) FCollection->RemoveItem(this, true);
    if (value) value->InsertItem(this, value->Count(), true);
}

int TCollectionItem::GetIndex() const {
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TCollectionItem::SetIndex(int value) {
    int cur = GetIndex();
    // An item outside any collection has index -1 and stops here, before FCollection is used.
    if (cur < 0 || cur == value) return;
    FCollection->MoveItem(cur, value);
}

void TCollectionItem::Assign(TObject* source) {
    throw EConvertError(Format("Cannot assign a %s to a %s",
                               source ? source->ClassName() : std::string("nil"), ClassName()));
}

// ---------------------------------------------------------------------------------------------

TCollection::TCollection(TCollectionItemClass itemClass) : FItemClass(itemClass) {}

TCollection::~TCollection() {
    // No notifications while the list goes away: a descendant's Update no longer exists here.
    FUpdateCount = 1;
    while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::GetItem(int index) const {
    if (index < 0 || index >= Count()) IndexError(index);
    return FItems[static_cast<size_t>(index)];
}

// An item is in the list once. The search runs from the end: lists are emptied from the end,
// and each item that leaves asks for its index and is removed, so a front-first search would
// make emptying a large list (a selection of 100,000s) quadratic.
int TCollection::IndexOf(const TCollectionItem* item) const {
    auto it = std::find(FItems.rbegin(), FItems.rend(), item);
    // The distance to rend is the index plus one: for the last of three items it is 3, giving
    // index 2.
    return it == FItems.rend() ? -1 : static_cast<int>(FItems.rend() - it) - 1;
}

TCollectionItem* TCollection::Add() {
    return FItemClass.Create(this);
}

TCollectionItem* TCollection::Insert(int index) {
    // Count itself is allowed and means append.
    if (index < 0 || index > Count()) IndexError(index);
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    TCollectionItem* item = Add();
    // Add has put the item last. Inserting at 1 into three items creates it at 3 and moves it to
    // 1; the open update folds both steps into one Update.
    MoveItem(Count() - 1, index);
    endUpdate.Run();
    return item;
}

void TCollection::Delete(int index) {
    // The item's destructor takes it off the list, so erasing here as well would remove a
    // neighbour.
    delete GetItem(index);
}

void TCollection::Clear() {
    // An empty list returns without an Update. Otherwise the loop ends because each deleted item
    // removes itself from FItems.
    if (FItems.empty()) return;
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    while (!FItems.empty()) delete FItems.back();
    endUpdate.Run();
}

void TCollection::Assign(TObject* source) {
    auto* src = dynamic_cast<TCollection*>(source);
    if (!src) {
        throw EConvertError(Format("Cannot assign a %s to a %s",
                                   source ? source->ClassName() : std::string("nil"), ClassName()));
    }
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Clear opens a nested update and its EndUpdate only lowers the count again, so no Update sees
    // the list half copied.
    Clear();
    for (int i = 0; i < src->Count(); ++i) Add()->Assign(src->GetItem(i));
    endUpdate.Run();
}

void TCollection::BeginUpdate() {
    ++FUpdateCount;
}

void TCollection::EndUpdate() {
    // A surplus call is ignored, which keeps the count from going negative and blocking later
    // notices.
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) Update(nullptr);
}

void TCollection::MoveItem(int cur, int to) {
    if (cur < 0 || cur >= Count()) IndexError(cur);
    if (to < 0 || to >= Count()) IndexError(to);
    if (cur == to) return;
    TCollectionItem* item = FItems[static_cast<size_t>(cur)];
    FItems.erase(FItems.begin() + cur);
    // The index is the final position, counted after the erase: moving A from 0 to 2 in A B C D
    // gives B C A D.
    FItems.insert(FItems.begin() + to, item);
    Changed(item);
}

void TCollection::InsertItem(TCollectionItem* item, int index, bool notify) {
    FItems.insert(FItems.begin() + index, item);
    item->FCollection = this;
    ItemListed(item, true);
    if (notify) Changed(item);
}

void TCollection::RemoveItem(TCollectionItem* item, bool notifyWithItem) {
    auto it = std::find(FItems.rbegin(), FItems.rend(), item);
    // A reverse iterator's base lies one element past the one it refers to, so it is advanced once
    // to erase the found item itself.
    if (it != FItems.rend()) FItems.erase(std::next(it).base());
    item->FCollection = nullptr;
    ItemListed(item, false);
    item->FNotifyPending = false;
    Changed(notifyWithItem ? item : nullptr);
}

void TCollection::Changed(TCollectionItem* item) {
    if (FUpdateCount == 0) Update(item);
}

void TCollection::IndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", index));
}

}  // namespace tarvik
