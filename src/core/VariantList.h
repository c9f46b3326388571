// A list of variant values that behaves like a string list: optionally kept sorted, with a
// rule for duplicates, change events and update brackets, and a count per distinct value.
// Range and group queries keep the distinct values of a column in it, the multi-value edit
// control its choices, and record merging the values it collects.
//
// Values are the platform's Variant: text is UTF-8; small, 32-bit and 64-bit integers are
// 64-bit integers, currency a double and date-times their TDateTime double.
#pragma once

#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/Variants.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvik {

// -1, 0 or 1. Two texts that are both whole decimal integers compare as integers, other texts
// without regard to ASCII case; otherwise numbers (Booleans, date-times) compare by value and
// a text against a number as the number it reads as. A text that reads as no number lies
// above every number and NaN below them, so no value passes for an equal one of another kind.
// Null equals null and lies below everything else (unassigned counts as null).
int CompareVariants(const Variant& a, const Variant& b);

// The value of a text typed for a field of the given type: null for an empty text, a type
// without a conversion, or a text that does not convert. Numbers use the user's decimal
// separator; dates and times are read as "yyyy-mm-dd hh:nn:ss" and "hh:nn[:ss]".
void TextToVariant(std::string_view text, TFieldType fieldType, Variant& v);

class TVariantList : public TObject {
public:
    TVariantList() = default;
    ~TVariantList() override;
    std::string ClassName() const override { return "TVariantList"; }

    // From a string list (other sources are ignored): every non-empty line as a double when
    // all of them are numbers in "." notation, else as text; empty lines as null.
    virtual void Assign(const TObject& source);
    // To a string list (left alone when it already holds the items' texts) or another
    // variant list; other destinations raise EConvertError.
    virtual void AssignTo(TObject& dest) const;

    virtual int32_t Add(const Variant& v);
    virtual void Insert(int32_t index, const Variant& v);
    virtual void Delete(int32_t index);
    virtual void Clear();
    virtual void Exchange(int32_t index1, int32_t index2);
    // Keeps the item's count; not allowed on a sorted list.
    virtual void Move(int32_t curIndex, int32_t newIndex);
    // Binary search of a sorted list: true when found; index is the first equal item (the
    // found one with dupAccept) or the insertion point.
    virtual bool Find(const Variant& v, int32_t& index) const;
    virtual int32_t IndexOf(const Variant& v) const;
    virtual void Sort();

    virtual const Variant& Get(int32_t index) const;
    virtual void Put(int32_t index, const Variant& v);
    const Variant& operator[](int32_t index) const { return Get(index); }

    virtual int32_t GetCount() const { return int32_t(FList.size()); }
    int32_t Count() const { return GetCount(); }
    // Negative values are ignored; deletes from the end or adds nulls. A sorted list that
    // ignores duplicates takes one null at most.
    void SetCount(int32_t value);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CountDuplicates() const { return FCountDuplicates; }
    void SetCountDuplicates(bool value);
    int32_t DuplicateCount() const { return FDuplicateCount; }
    // 0 while counting is off; writes then do nothing.
    int32_t Counts(int32_t index) const;
    void SetCounts(int32_t index, int32_t value);

    void BeginUpdate();
    void EndUpdate();

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    virtual void Changed();
    virtual void Changing();
    virtual void SetUpdateState(bool updating);
    [[noreturn]] virtual void Error(const char* msg, int32_t data) const;

private:
    void CheckIndex(int32_t index) const;
    // Inserts at index whether the list is sorted or not: the caller chose the position.
    void InsertItem(int32_t index, const Variant& v);
    void Grow();

    int32_t FUpdateCount = 0;
    std::vector<Variant> FList;
    std::vector<int32_t> FCounts;
    int32_t FCapacity = 0;
    bool FSorted = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
    bool FCountDuplicates = false;
    int32_t FDuplicateCount = 0;
};

}  // namespace tarvik
