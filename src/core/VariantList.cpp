/*
 * Holds variants in insertion order or sorted, with a rule for duplicates and an optional counter
 * per item. CompareVariants is the single ordering behind sorting, searching and the test for
 * duplicates, so a change to it invalidates lists already sorted. FCounts runs parallel to FList
 * while counting is on, and operations that insert, remove or reorder items must treat both alike.
 * Changes are announced by Changing before and Changed after, and BeginUpdate with EndUpdate
 * reduces a batch to one such pair. Assign and AssignTo convert from and to string lists through
 * the same public operations.
 */
#include "core/VariantList.h"

#include "core/DataCore.h"
#include "platform/rtl/DateUtils.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

constexpr const char* SDuplicateString = "String list does not allow duplicates";
constexpr const char* SSortedListError = "Operation not allowed on sorted list";
constexpr const char* SListIndexError = "List index out of bounds (%d)";

bool IsNullish(const Variant& v) { return v.IsNull() || v.IsEmpty(); }
bool IsText(const Variant& v) { return v.VarType() == TVarType::varString; }

// A whole decimal integer: an optional sign and digits only.
bool WholeInteger(const std::string& s, int64_t& n) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // A sign alone is not a number.
    if (i == s.size()) return false;
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return false;
    // Still fails for digits beyond the 64-bit range; such texts are then compared as text.
    return TryStrToInt64(s, n);
}

// Compares instead of subtracting, so that extreme integers cannot overflow. A NaN would come out
// as equal, which is why CompareValues deals with NaN before calling this.
template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool ToNumber(const Variant& v, double& d) {
    try {
        d = v.AsDouble();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Numbers by value; a text against a number reads as a number. What cannot be read as a
// number, and NaN, is ordered by kind instead of counting as equal: numbers before texts, NaN
// before other numbers, so a sorted list never takes a text for a number it already holds.
int CompareValues(const Variant& a, const Variant& b) {
    const bool wide = a.VarType() == TVarType::varDouble || b.VarType() == TVarType::varDouble ||
                      IsText(a) || IsText(b);
    // Without a double or a text both sides are compared as integers, which stays exact where a
    // double would round, above 2 to the power 53.
    if (!wide) return Sign(a.AsInt64(), b.AsInt64());
    double x = 0, y = 0;
    const bool okX = ToNumber(a, x), okY = ToNumber(b, y);
    // 5 against "abc" gives -1, and two values that both fail to convert count as equal.
    if (!okX || !okY) return okX == okY ? 0 : (okX ? -1 : 1);
    const bool nanX = std::isnan(x), nanY = std::isnan(y);
    if (nanX || nanY) return nanX == nanY ? 0 : (nanX ? -1 : 1);
    return Sign(x, y);
}

// "." decimal notation, as stored data writes numbers.
bool DotNumber(const std::string& s, double& v) {
    TFormatSettings dot;
    dot.DecimalSeparator = '.';
    dot.ThousandSeparator = '\0';
    return TryStrToFloat(s, v, dot);
}

bool TimeText(std::string_view s, TDateTime& t) {
    int part[3] = {0, 0, 0}, n = 0;
    size_t i = 0;
    while (n < 3) {
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // Each part has one or two digits, which also keeps stoi within range. "12:" fails here
        // because nothing follows the colon.
        if (i == start || i - start > 2) return false;
        part[n++] = std::stoi(std::string(s.substr(start, i - start)));
        if (i == s.size()) break;
        if (s[i] != ':') return false;
        ++i;
    }
    // "7:05" gives the parts 7, 5 and 0, while "12" alone has too few parts. The ranges are left
    // to TryEncodeTime.
    return i == s.size() && n >= 2 && TryEncodeTime(part[0], part[1], part[2], 0, t);
}

// Brackets a change: Changing now, Changed at the end of the scope, also when it fails.
class TChangeScope {
public:
    // Only stores the closing call; the caller must make the opening one, Changing or BeginUpdate,
    // before this object exists.
    TChangeScope(TVariantList& list, void (TVariantList::*changed)()) : FList(list), FChanged(changed) {}
    ~TChangeScope() { (FList.*FChanged)(); }

private:
    TVariantList& FList;
    void (TVariantList::*FChanged)();
};

}  // namespace

// Gives -1, 0 or 1. Null and empty variants are equal to each other and come before everything
// else.
int CompareVariants(const Variant& a, const Variant& b) {
    if (IsText(a) && IsText(b)) {
        const std::string &sa = std::get<std::string>(a.Value()), &sb = std::get<std::string>(b.Value());
        int64_t na, nb;
        // Whole numbers held as text go by value: "9" comes before "10", and "007" equals "7".
        if (WholeInteger(sa, na) && WholeInteger(sb, nb)) return Sign(na, nb);
        // Ignores case, so "abc" and "ABC" are duplicates in a sorted list.
        const int c = CompareText(sa, sb);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const bool nullA = IsNullish(a), nullB = IsNullish(b);
    if (!nullA && !nullB) return CompareValues(a, b);
    if (nullA && nullB) return 0;
    return nullA ? -1 : 1;
}

void TextToVariant(std::string_view text, TFieldType fieldType, Variant& v) {
    // Set first, so that text which does not fit the type leaves null and not the previous value.
    v = Variant::Null();
    if (text.empty()) return;
    const std::string s(text);
    int32_t i;
    int64_t i64;
    double d;
    TDateTime t;
    switch (fieldType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
            v = Variant(s);
            break;
        case TFieldType::ftSmallint:
            // "40000" is a valid integer but out of range here, so it gives null.
            if (TryStrToInt(s, i) && i >= -32768 && i <= 32767) v = Variant(i);
            break;
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
            if (TryStrToInt(s, i)) v = Variant(i);
            break;
        case TFieldType::ftLargeint:
            if (TryStrToInt64(s, i64)) v = Variant(i64);
            break;
        case TFieldType::ftBoolean:
            // The words are matched in either case; otherwise a number counts as true unless it is
            // zero, so "2" is true.
            if (SameText(s, "True"))
                v = Variant(true);
            else if (SameText(s, "False"))
                v = Variant(false);
            else if (TryStrToFloat(s, d))
                v = Variant(d != 0);
            break;
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
        case TFieldType::ftCurrency:
            if (TryStrToFloat(s, d)) v = Variant(d);
            break;
        case TFieldType::ftTime:
            if (TimeText(Trim(s), t)) v = Variant(t);
            break;
        case TFieldType::ftDate:
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp:
            if (TryISOTextToDateTime(s, t)) v = Variant(t);
            break;
        default:
            break;
    }
}

// The handlers are dropped first, so that no listener is called while the members are being
// destroyed.
TVariantList::~TVariantList() {
    OnChange = {};
    OnChanging = {};
}

void TVariantList::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TVariantList::Changing() {
    if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TVariantList::SetUpdateState(bool updating) {
    if (updating)
        Changing();
    else
        Changed();
}

void TVariantList::BeginUpdate() {
    // Announced before the count goes up, because Changing is silent while an update is open.
    // Nested calls only count.
    if (FUpdateCount == 0) SetUpdateState(true);
    ++FUpdateCount;
}

void TVariantList::EndUpdate() {
    // A surplus call is ignored, which keeps the count from going negative and silencing later
    // events.
    if (FUpdateCount == 0) return;
    // Counted down first, so that Changed sees zero and really fires. Two nested updates thus give
    // one OnChanging and one OnChange.
    if (--FUpdateCount == 0) SetUpdateState(false);
}

void TVariantList::Error(const char* msg, int32_t data) const { throw EListError(Format(msg, data)); }

void TVariantList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) Error(SListIndexError, index);
}

void TVariantList::Grow() {
    // The capacity goes 0, 4, 8, 16, 32, 48 and then on in steps of 16.
    const int32_t delta = FCapacity > 8 ? 16 : (FCapacity > 4 ? 8 : 4);
    FCapacity += delta;
    FList.reserve(size_t(FCapacity));
}

int32_t TVariantList::Add(const Variant& v) {
    // The rule for duplicates does not apply to an unsorted list, where a new item goes to the
    // end.
    if (!FSorted) {
        InsertItem(Count(), v);
        return Count() - 1;
    }
    int32_t index;
    // Find sets index in both cases: to the equal item, or to the place where v keeps the order.
    if (Find(v, index)) {
        if (FDuplicates == TDuplicates::dupIgnore) {
            if (FCountDuplicates) {
                ++FCounts[size_t(index)];
                ++FDuplicateCount;
            }
            return index;
        }
        // Error throws, so only accepted duplicates go on to be inserted, at the place found.
        if (FDuplicates == TDuplicates::dupError) Error(SDuplicateString, 0);
    }
    InsertItem(index, v);
    return index;
}

void TVariantList::Insert(int32_t index, const Variant& v) {
    if (FSorted) Error(SSortedListError, 0);
    InsertItem(index, v);
}

void TVariantList::InsertItem(int32_t index, const Variant& v) {
    // An index equal to Count appends. The test comes before Changing, so a refused call fires no
    // event.
    if (index < 0 || index > Count()) Error(SListIndexError, index);
    Changing();
    // Changed then follows even when growing or inserting throws, so listeners see a matched pair.
    TChangeScope scope(*this, &TVariantList::Changed);
    if (Count() == FCapacity) Grow();
    FList.insert(FList.begin() + index, v);
    if (FCountDuplicates) FCounts.insert(FCounts.begin() + index, 1);
}

void TVariantList::Delete(int32_t index) {
    CheckIndex(index);
    Changing();
    FList.erase(FList.begin() + index);
    if (FCountDuplicates) FCounts.erase(FCounts.begin() + index);
    Changed();
}

void TVariantList::Clear() {
    if (FList.empty()) return;
    Changing();
    // Swapping with an empty vector gives the memory back, which clear() need not do; FCapacity
    // returns to 0 to match.
    std::vector<Variant>().swap(FList);
    FCapacity = 0;
    FCounts.clear();
    FDuplicateCount = 0;
    Changed();
}

const Variant& TVariantList::Get(int32_t index) const {
    CheckIndex(index);
    return FList[size_t(index)];
}

void TVariantList::Put(int32_t index, const Variant& v) {
    // Replacing a value in place could break the order that Find depends on.
    if (FSorted) Error(SSortedListError, 0);
    CheckIndex(index);
    Changing();
    FList[size_t(index)] = v;
    Changed();
}

void TVariantList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(FList[size_t(index1)], FList[size_t(index2)]);
    // The counter belongs to the value and travels with it.
    if (FCountDuplicates) std::swap(FCounts[size_t(index1)], FCounts[size_t(index2)]);
    Changed();
}

void TVariantList::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    // Checked before anything moves, so a refused move loses no item.
    if (FSorted) Error(SSortedListError, 0);
    // The new index is the place in the finished list: moving 0 to 2 in a, b, c deletes a and
    // inserts it at 2, giving b, c, a.
    CheckIndex(newIndex);
    // Copied, because Delete destroys the item. Delete and Insert each announce a change unless an
    // update is open.
    const Variant v = Get(curIndex);
    const int32_t count = Counts(curIndex);
    Delete(curIndex);
    Insert(newIndex, v);
    // Insert starts the counter at 1, so the saved one is put back.
    if (FCountDuplicates) FCounts[size_t(newIndex)] = count;
}

int32_t TVariantList::IndexOf(const Variant& v) const {
    if (FSorted) {
        int32_t index;
        // After a failed search index is an insertion place, not a match, so -1 is returned
        // instead.
        return Find(v, index) ? index : -1;
    }
    for (int32_t i = 0; i < Count(); ++i)
        if (CompareVariants(FList[size_t(i)], v) == 0) return i;
    return -1;
}

// Meaningful only while the items are in CompareVariants order, so callers check FSorted first.
bool TVariantList::Find(const Variant& v, int32_t& index) const {
    return FindSorted(Count(), FDuplicates, index,
                      [&](int32_t i) { return CompareVariants(FList[size_t(i)], v); });
}

void TVariantList::Sort() {
    if (FSorted || Count() < 2) return;
    Changing();
    // A merge sort moves items only within the list whatever the comparison says: values
    // that cannot be compared make the order loose, never the sort unsafe.
    const size_t n = FList.size();
    // Positions are sorted instead of the variants, which leaves the list untouched until the
    // whole order is known.
    std::vector<size_t> order(n), buffer(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Merges runs of 1, 2, 4 and so on. With 5 items the last pass joins the first 4 with the
    // remaining one; a run without a partner is simply copied.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t a = lo, b = mid, k = lo;
            // The right item goes first only when it is strictly smaller, so equal items keep
            // their order.
            while (a < mid && b < hi)
                buffer[k++] = CompareVariants(FList[order[b]], FList[order[a]]) < 0 ? order[b++] : order[a++];
            while (a < mid) buffer[k++] = order[a++];
            while (b < hi) buffer[k++] = order[b++];
        }
        // The merged result becomes the input of the next pass.
        order.swap(buffer);
    }
    std::vector<Variant> sorted(n);
    std::vector<int32_t> counts(FCounts.size());
    for (size_t i = 0; i < n; ++i) {
        // Each position occurs once in order, so no item is moved from twice.
        sorted[i] = std::move(FList[order[i]]);
        if (FCountDuplicates) counts[i] = FCounts[order[i]];
    }
    FList.swap(sorted);
    FCounts.swap(counts);
    Changed();
}

void TVariantList::SetSorted(bool value) {
    if (value == FSorted) return;
    // Must come before the flag is set, because Sort returns at once on a list marked as sorted.
    if (value) Sort();
    FSorted = value;
}

void TVariantList::SetCountDuplicates(bool value) {
    if (value == FCountDuplicates) return;
    FCountDuplicates = value;
    // One entry per item when switched on and none when switched off, which keeps the indexes of
    // both vectors in step.
    FCounts.assign(value ? FList.size() : 0, 0);
    FDuplicateCount = 0;
}

int32_t TVariantList::Counts(int32_t index) const {
    if (!FCountDuplicates) return 0;
    CheckIndex(index);
    return FCounts[size_t(index)];
}

void TVariantList::SetCounts(int32_t index, int32_t value) {
    if (!FCountDuplicates) return;
    CheckIndex(index);
    FCounts[size_t(index)] = value;
}

void TVariantList::SetCount(int32_t value) {
    if (value < 0) return;
    while (Count() > value) Delete(Count() - 1);
    while (Count() < value) {
        const int32_t before = Count();
        Add(Variant::Null());
        // A sorted list that ignores duplicates takes only one null; without this exit the loop
        // would never end.
        if (Count() == before) break;
    }
}

void TVariantList::Assign(const TObject& source) {
    const auto* strings = dynamic_cast<const TStrings*>(&source);
    // A source that is not a string list leaves this list as it is.
    if (!strings) return;
    BeginUpdate();
    TChangeScope scope(*this, &TVariantList::EndUpdate);
    Clear();
    // The lines become numbers only if all the non-empty ones are: "1", "", "2.5" give 1, null and
    // 2.5, but one "x" among them keeps the others as text.
    bool numbers = true;
    double d;
    for (int32_t i = 0; i < strings->Count() && numbers; ++i)
        if (!(*strings)[i].empty() && !DotNumber((*strings)[i], d)) numbers = false;
    for (int32_t i = 0; i < strings->Count(); ++i) {
        const std::string& line = (*strings)[i];
        if (line.empty())
            Add(Variant::Null());
        else if (numbers && DotNumber(line, d))
            Add(Variant(d));
        else
            Add(Variant(line));
    }
}

void TVariantList::AssignTo(TObject& dest) const {
    if (auto* strings = dynamic_cast<TStrings*>(&dest)) {
        bool same = strings->Count() == Count();
        for (int32_t i = 0; same && i < Count(); ++i) same = (*strings)[i] == VarToStr(FList[size_t(i)]);
        // An identical target is left alone, so it reports no change.
        if (same) return;
        strings->BeginUpdate();
        strings->Clear();
        for (const Variant& v : FList) strings->Add(VarToStr(v));
        strings->EndUpdate();
        return;
    }
    if (auto* list = dynamic_cast<TVariantList*>(&dest)) {
        // Clearing the target would destroy the source when both are the same list.
        if (list == this) return;
        list->BeginUpdate();
        // Ends the update even when Add throws, as it does for a duplicate in a target that
        // forbids them. The target's own sorting and duplicate rules apply.
        TChangeScope scope(*list, &TVariantList::EndUpdate);
        list->Clear();
        for (const Variant& v : FList) list->Add(v);
        return;
    }
    throw EConvertError(Format("Cannot assign a %s to a %s", ClassName(), dest.ClassName()));
}

}  // namespace tarvik
