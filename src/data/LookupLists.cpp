/*
 * Keeps the lookup lists in memory as a tree: a TLookupLists owns its lists, and each list owns
 * its values and one more TLookupLists for its child lists. Back pointers lead from a value to its
 * collection, to its list and to the lists around it, and the parent of a list is found through
 * them. Creating or deleting a value first looks for the collection the list belongs to and calls
 * its virtual hook, so a subclass can store the change; a list without a collection changes memory
 * only. Owned objects are destroyed when they leave their container, so raw pointers handed out
 * earlier end with them.
 */
#include "data/LookupLists.h"

#include "platform/rtl/Assert.h"

#include <algorithm>

namespace tarvik {

namespace lookuplists_detail {

// Replaces the first occurrence of a placeholder, case-sensitively.
void ReplaceFirst(std::string& text, std::string_view what, const std::string& by) {
    const size_t p = text.find(what);
    if (p != std::string::npos) text.replace(p, what.size(), by);
}

// Gives null when a link is absent: no collection, a collection without a list, or a list outside
// any TLookupLists. Callers then change memory only.
TLookupLists* StoreOf(const TLookupValues* values) {
    return values && values->List ? values->List->Collection() : nullptr;
}

}  // namespace lookuplists_detail

// ---- TLookupValue ----

void TLookupValue::Assign(const TLookupValue& source) {
    LookupValue = source.LookupValue;
    DisplayValue = source.DisplayValue;
    Hidden = source.Hidden;
}

TLookupList* TLookupValue::List() const { return FCollection ? FCollection->List : nullptr; }

int64_t TLookupValue::ListId() const {
    TLookupList* list = List();
    return list ? list->ListId : 0;
}

int TLookupValue::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

// A format with "$i" is used as it stands, even with an empty code or text. Without "$i" the
// format applies only when code and display text are both filled and differ: "$c - $v" with code
// "A" and text "Alpha" gives "A - Alpha", but with an empty code just "Alpha". After that the
// first filled one of display text and code is taken, and at last the id, so the result is not
// empty for a nameless value.
std::string TLookupValue::DisplayText() const {
    using lookuplists_detail::ReplaceFirst;
    const TLookupList* list = List();
    const std::string format = list ? list->DisplayFormat : std::string();
    if (format.find("$i") != std::string::npos) {
        std::string text = format;
        ReplaceFirst(text, "$i", IntToStr(ValueId));
        ReplaceFirst(text, "$c", LookupValue);
        ReplaceFirst(text, "$v", DisplayValue);
        return text;
    }
    if (!LookupValue.empty() && !DisplayValue.empty() && LookupValue != DisplayValue &&
        !format.empty()) {
        std::string text = format;
        ReplaceFirst(text, "$c", LookupValue);
        ReplaceFirst(text, "$v", DisplayValue);
        ReplaceFirst(text, "$i", IntToStr(ValueId));
        return text;
    }
    if (!DisplayValue.empty()) return DisplayValue;
    if (!LookupValue.empty()) return LookupValue;
    return IntToStr(ValueId);
}

void TLookupValue::Delete() {
    // The collection pointer is copied to a local because Remove destroys this object. The store's
    // hook runs before that, while the value can still name its list and id.
    TLookupValues* values = FCollection;
    if (TLookupLists* store = lookuplists_detail::StoreOf(values)) store->DeleteValue(this);
    if (values) values->Remove(this);  // destroys this
}

// ---- TLookupValues ----

TLookupValue* TLookupValues::GetItem(int index) const {
    if (index < 0 || index >= Count()) AssertionFailed("LookupLists", "List index out of bounds");
    return FItems[static_cast<size_t>(index)].get();
}

TLookupValue* TLookupValues::Add() {
    // Each value has its own heap block, so pointers to values stay valid when the vector grows or
    // is reordered.
    FItems.push_back(std::make_unique<TLookupValue>(this));
    return FItems.back().get();
}

TLookupValue* TLookupValues::New(const std::string& value, const std::string& code) {
    TLookupLists* store = lookuplists_detail::StoreOf(this);
    if (!store) {
        TLookupValue* v = Add();
        v->DisplayValue = value;
        v->LookupValue = code;
        return v;
    }
    return store->NewValue(List, value, code);
}

void TLookupValues::Delete(int index) {
    // GetItem checks the index before the store hears of the deletion.
    TLookupValue* value = GetItem(index);
    if (TLookupLists* store = lookuplists_detail::StoreOf(this)) store->DeleteValue(value);
    Remove(value);
}

void TLookupValues::Remove(TLookupValue* value) {
    // A pointer that is not in this collection is ignored.
    auto it = std::find_if(FItems.begin(), FItems.end(),
                           [value](const auto& p) { return p.get() == value; });
    if (it != FItems.end()) FItems.erase(it);
}

void TLookupValues::Clear() { FItems.clear(); }

void TLookupValues::Truncate(int count) {
    // A negative count or one not below Count() changes nothing; growing with resize would add
    // null pointers that other loops dereference.
    if (count >= 0 && count < Count()) FItems.resize(static_cast<size_t>(count));
}

// newIndex is the position in the finished order. Moving 0 to 2 in A B C D first leaves B C D and
// then gives B C A D.
void TLookupValues::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    // Both indexes are checked before the item is taken out of the vector.
    GetItem(curIndex);
    GetItem(newIndex);
    auto item = std::move(FItems[static_cast<size_t>(curIndex)]);
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, std::move(item));
}

int TLookupValues::IndexOf(const TLookupValue* value) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == value) return static_cast<int>(i);
    return -1;
}

int TLookupValues::IndexOf(const std::string& value) const {
    // Case is ignored here but not in Find: "beta" meets "Beta" here, while Find returns null.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->DisplayValue, value)) return static_cast<int>(i);
    return -1;
}

bool TLookupValues::HasCodes() const {
    return std::any_of(FItems.begin(), FItems.end(),
                       [](const auto& v) { return !v->LookupValue.empty(); });
}

bool TLookupValues::GetLookupCode(const std::string& value, std::string& key) const {
    // False covers both an unknown value and a value without a code; key is empty in either case.
    key.clear();
    TLookupValue* v = Find(value);
    if (!v) return false;
    key = v->LookupValue;
    return !key.empty();
}

void TLookupValues::GetLookupPair(int index, int64_t& key, std::string& value) const {
    if (index < 0 || index >= Count()) AssertionFailed("LookupLists");
    key = FItems[static_cast<size_t>(index)]->ValueId;
    value = FItems[static_cast<size_t>(index)]->DisplayValue;
}

bool TLookupValues::GetLookupValue(int64_t id, std::string& value) const {
    for (const auto& v : FItems)
        if (v->ValueId == id) {
            value = v->DisplayText();
            return true;
        }
    value.clear();
    return false;
}

bool TLookupValues::GetLookupValue(const std::string& key, std::string& value) const {
    value.clear();
    // Values of lists that store ids have an empty code, so an empty key must not match them.
    if (key.empty()) return false;
    TLookupValue* v = FindCode(key);
    if (!v) return false;
    value = v->DisplayText();
    return true;
}

void TLookupValues::GetStrings(TStrings& strings, bool hidden) const {
    strings.Clear();
    // The plain display value is given, not the formatted DisplayText, so LoadStrings can find the
    // same values again from these lines.
    for (const auto& v : FItems)
        if (hidden || !v->Hidden) strings.Add(v->DisplayValue);
}

TLookupValue* TLookupValues::Find(const std::string& value) const {
    for (const auto& v : FItems)
        if (v->DisplayValue == value) return v.get();
    return nullptr;
}

TLookupValue* TLookupValues::FindCode(const std::string& code) const {
    if (code.empty()) return nullptr;
    for (const auto& v : FItems)
        if (v->LookupValue == code) return v.get();
    return nullptr;
}

// ---- TLookupList ----

TLookupList::TLookupList(TLookupLists* collection)
    : FCollection(collection),
      FChildLists(collection ? collection->NewChildLists(this)
                             : std::make_unique<TLookupLists>(this)),
      FValues(std::make_unique<TLookupValues>(this)) {}

// Destroying the child lists needs the full TLookupLists type, which the header defines only after
// TLookupList.
TLookupList::~TLookupList() = default;

int TLookupList::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

bool TLookupList::HasValue(const std::string& value) const { return FValues->Find(value); }

bool TLookupList::HasCode(const std::string& code) const { return FValues->FindCode(code); }

bool TLookupList::HasCodes() const { return FValues->HasCodes(); }

TLookupValue* TLookupList::Find(const std::string& value) const { return FValues->Find(value); }

TLookupValue* TLookupList::FindCode(const std::string& code) const {
    return FValues->FindCode(code);
}

TLookupList* TLookupList::ParentList() const {
    return FCollection ? FCollection->ParentList : nullptr;
}

bool TLookupList::IsParentOf(const TLookupList* list) const {
    // Climbs from the parent of the given list to the root, so ancestors at any depth count; a
    // list is not its own parent.
    for (TLookupList* p = list ? list->ParentList() : nullptr; p; p = p->ParentList())
        if (p == this) return true;
    return false;
}

void TLookupList::GetStrings(TStrings& strings) const { FValues->GetStrings(strings, true); }

void TLookupList::LoadStrings(const TStrings& strings) {
    // The next place to fill; blank lines do not use one up. With values A, B and lines B, C,
    // first B moves to 0, then C is created and moved to 1, giving B, C, A: values not mentioned
    // end up behind the named ones.
    int position = 0;
    for (int j = 0; j < strings.Count(); ++j) {
        const std::string& line = strings[j];
        if (Trim(line).empty()) continue;
        int index = FValues->IndexOf(line);
        // The new value's index is looked up, as the value may come from a store's own NewValue.
        if (index < 0) index = FValues->IndexOf(FValues->New(line, std::string()));
        FValues->Move(index, position);
        ++position;
    }
}

void TLookupList::Reload() {
    if (FCollection) FCollection->ReloadList(this);
}

// ---- TLookupLists ----

TLookupLists::~TLookupLists() = default;

TLookupList* TLookupLists::GetItem(int index) const {
    if (index < 0 || index >= Count()) AssertionFailed("LookupLists", "List index out of bounds");
    return FItems[static_cast<size_t>(index)].get();
}

TLookupList* TLookupLists::GetByName(const std::string& name) const {
    for (const auto& l : FItems)
        if (l->ListName == name) return l.get();
    return nullptr;
}

int TLookupLists::IndexOf(const TLookupList* list) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == list) return static_cast<int>(i);
    return -1;
}

void TLookupLists::Clear() { FItems.clear(); }

TLookupList* TLookupLists::AddList() {
    FItems.push_back(std::make_unique<TLookupList>(this));
    return FItems.back().get();
}

// Only direct members are found; others give null. The list keeps its old collection pointer until
// Adopt sets a new one.
std::unique_ptr<TLookupList> TLookupLists::Extract(TLookupList* list) {
    const int i = IndexOf(list);
    if (i < 0) return nullptr;
    auto item = std::move(FItems[static_cast<size_t>(i)]);
    FItems.erase(FItems.begin() + i);
    return item;
}

void TLookupLists::Adopt(std::unique_ptr<TLookupList> list) {
    // Only this link has to change: the child lists point to the list object itself, which does
    // not move.
    list->FCollection = this;
    FItems.push_back(std::move(list));
}

std::unique_ptr<TLookupLists> TLookupLists::NewChildLists(TLookupList* parentList) const {
    return std::make_unique<TLookupLists>(parentList);
}

TLookupList* TLookupLists::FindList(int32_t listId) {
    // Lists of this level win over deeper ones; only then does the search go down through each
    // child collection.
    for (const auto& l : FItems)
        if (l->ListId == listId) return l.get();
    for (const auto& l : FItems)
        if (TLookupList* found = l->ChildLists().FindList(listId)) return found;
    return nullptr;
}

TLookupList* TLookupLists::NewList(const std::string& name) {
    TLookupList* list = AddList();
    list->ListName = name.empty() ? "New list" : name;
    return list;
}

void TLookupLists::SaveList(TLookupList*) {}

void TLookupLists::RenameList(TLookupList* list, const std::string& newName) {
    list->ListName = newName;
}

void TLookupLists::DeleteList(TLookupList* list) {
    if (!list) return;
    // The list's own collection is used, not this one, so a list at any level can be deleted
    // through any collection of the tree.
    if (TLookupLists* owner = list->Collection()) owner->Extract(list);  // destroyed here
}

TLookupValue* TLookupLists::NewValue(TLookupList* list, const std::string& displayName,
                                     const std::string& storedCode) {
    TLookupValue* v = list->Values().Add();
    v->DisplayValue = displayName;
    v->LookupValue = storedCode;
    return v;
}

void TLookupLists::SaveValue(TLookupValue*) {}
void TLookupLists::SaveValues(TLookupList*) {}
void TLookupLists::DeleteValue(TLookupValue*) {}

void TLookupLists::ChangeParent(TLookupList* list, TLookupList* parent) {
    TARVIK_ASSERT(parent != nullptr, "LookupLists", "ChangeParent needs a parent list");
    // Placing a list under its own descendant would cut the branch off from the root and make the
    // walk in IsParentOf endless. With A above B, moving A under B ends here.
    if (!list || list == parent || list->IsParentOf(parent)) return;  // a list cannot own itself
    TLookupLists* owner = list->Collection();
    // Between the two steps the local pointer owns the list. A list without a collection stays
    // where it is.
    std::unique_ptr<TLookupList> item = owner ? owner->Extract(list) : nullptr;
    if (item) parent->ChildLists().Adopt(std::move(item));
}

void TLookupLists::Load() {}
void TLookupLists::ReloadList(TLookupList*) {}

}  // namespace tarvik
