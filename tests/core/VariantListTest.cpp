/*
 * Exercises a list of variants that can be sorted, can count rejected duplicates, reports changes
 * through events and converts to and from string lists, together with the free functions that
 * compare variants and parse text into them. Expected contents are mostly written as one
 * comma-joined string, so a single check covers order, count and values. The tests share no state,
 * but the steps inside a test build on each other: later expectations depend on the edits made
 * before them.
 */
#include "core/VariantList.h"

#include "platform/rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tarvik;

namespace variantlist_test {

// Joins without quoting, so an item that itself holds a comma looks like two; check Count as well
// where that matters. Null is spelled out to keep it apart from an empty text.
std::string Texts(const TVariantList& l) {
    std::string s;
    for (int32_t i = 0; i < l.Count(); ++i) s += (i ? "," : "") + (l[i].IsNull() ? std::string("null") : VarToStr(l[i]));
    return s;
}

// Records the order of events as a string: "<>" is one complete bracket, a lone "<" one still
// open.
struct TEventLog {
    std::string Log;
    void Changing(TObject*) { Log += "<"; }
    void Change(TObject*) { Log += ">"; }
};

TEST(VariantListTest, SortedCountingIgnoresDuplicates) {
    TVariantList l;
    l.SetSorted(true);
    l.SetCountDuplicates(true);
    // The first 3 is stored and the two later ones are only counted, giving 1 + 2 = 3 for that
    // item and 2 duplicates over the whole list.
    for (int v : {3, 1, 3, 2, 3}) l.Add(Variant(v));
    EXPECT_EQ(Texts(l), "1,2,3");
    EXPECT_EQ(l.Counts(0), 1);
    EXPECT_EQ(l.Counts(1), 1);
    EXPECT_EQ(l.Counts(2), 3);
    EXPECT_EQ(l.DuplicateCount(), 2);
    l.SetCountDuplicates(false);
    EXPECT_EQ(l.Counts(2), 0);
    // A count set while counting is off is not kept, and switching counting on again brings back
    // neither the 5 nor the earlier 3.
    l.SetCounts(2, 5);
    EXPECT_EQ(l.DuplicateCount(), 0);
    l.SetCountDuplicates(true);
    EXPECT_EQ(l.Counts(2), 0);
}

TEST(VariantListTest, CompareVariants) {
    const Variant null = Variant::Null();
    // Texts that both read as numbers compare by value; as plain texts "9" would come after "10".
    EXPECT_EQ(CompareVariants(Variant("9"), Variant("10")), -1);
    EXPECT_EQ(CompareVariants(Variant("b"), Variant("A")), 1);
    EXPECT_EQ(CompareVariants(Variant("abc"), Variant("ABC")), 0);
    EXPECT_EQ(CompareVariants(Variant("-5"), Variant("3")), -1);
    EXPECT_EQ(CompareVariants(Variant("99999999999999999999"), Variant("1")), 1);  // as texts
    // Null sorts below everything, even zero and the empty text, and equals only another null.
    EXPECT_EQ(CompareVariants(null, Variant(0)), -1);
    EXPECT_EQ(CompareVariants(null, Variant("")), -1);
    EXPECT_EQ(CompareVariants(Variant(""), null), 1);
    EXPECT_EQ(CompareVariants(null, null), 0);
    EXPECT_EQ(CompareVariants(Variant(2), Variant(2.5)), -1);
    // Both values round to the same double, so the result -1 depends on comparing them as
    // integers.
    EXPECT_EQ(CompareVariants(Variant(int64_t(1) << 62), Variant((int64_t(1) << 62) + 1)), -1);
    EXPECT_EQ(CompareVariants(Variant("12"), Variant(3)), 1);
    // Values that are no numbers are not taken for equal ones: texts above, NaN below.
    EXPECT_EQ(CompareVariants(Variant("x"), Variant(3)), 1);
    EXPECT_EQ(CompareVariants(Variant(3), Variant("x")), -1);
    // NaN needs a fixed place, below numbers and equal to itself, because the built-in operators
    // would find it neither less, equal nor greater and a sorted search could not locate it.
    EXPECT_EQ(CompareVariants(Variant(std::nan("")), Variant(3.0)), -1);
    EXPECT_EQ(CompareVariants(Variant(std::nan("")), Variant(std::nan(""))), 0);
    TVariantList distinct;
    distinct.SetSorted(true);
    for (const Variant& v : {Variant(3), Variant("x"), Variant(std::nan("")), Variant("3")}) distinct.Add(v);
    EXPECT_EQ(distinct.Count(), 3);  // "3" is the number 3
}

TEST(VariantListTest, SortAndFind) {
    TVariantList l;
    for (int v : {2, 3, 1, 0}) l.Add(Variant(v));
    l.Sort();
    EXPECT_EQ(Texts(l), "0,1,2,3");
    // Sort is a no-op on an already sorted list; Sorted(true) sorts first.
    TVariantList m;
    for (const char* s : {"b", "A", "10", "9"}) m.Add(Variant(s));
    m.Add(Variant::Null());
    m.SetSorted(true);
    EXPECT_EQ(Texts(m), "null,9,10,A,b");
    int32_t index;
    EXPECT_TRUE(m.Find(Variant("a"), index));
    EXPECT_EQ(index, 3);
    // On a miss, Find returns the position where the item would be inserted: "c" belongs after
    // "b", at 5, which equals Count. IndexOf reports a miss as -1 instead.
    EXPECT_FALSE(m.Find(Variant("c"), index));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(m.IndexOf(Variant("B")), 4);
    EXPECT_EQ(m.IndexOf(Variant("zz")), -1);
    // With duplicates accepted, Find and Add stay consistent.
    TVariantList d;
    d.SetDuplicates(TDuplicates::dupAccept);
    d.SetSorted(true);
    for (int v : {5, 5, 1, 5, 9}) d.Add(Variant(v));
    EXPECT_EQ(Texts(d), "1,5,5,5,9");
    // Incomparable mixtures still sort without harm and keep every item.
    TVariantList mix;
    // Multiples of 3 become texts such as "t3", giving 67 texts among 133 numbers. Only the count
    // is checked, not the order.
    for (int i = 0; i < 200; ++i) mix.Add(i % 3 ? Variant(i) : Variant("t" + std::to_string(i)));
    mix.Sort();
    EXPECT_EQ(mix.Count(), 200);
}

TEST(VariantListTest, ErrorsAndEditing) {
    TVariantList l;
    l.SetSorted(true);
    try {
        l.Insert(0, Variant(1));
        ADD_FAILURE();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "Operation not allowed on sorted list");
    }
    l.Add(Variant(1));
    l.Add(Variant(2));
    // Put and Move could break the order just as Insert could, so a sorted list refuses them and
    // stays unchanged.
    EXPECT_THROW(l.Put(0, Variant(5)), EListError);
    EXPECT_THROW(l.Move(0, 1), EListError);
    EXPECT_EQ(Texts(l), "1,2");
    try {
        l.Delete(l.Count());
        ADD_FAILURE();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (2)");
    }
    l.SetDuplicates(TDuplicates::dupError);
    try {
        l.Add(Variant(2));
        ADD_FAILURE();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "String list does not allow duplicates");
    }
    TVariantList u;
    u.SetCountDuplicates(true);
    for (const char* s : {"a", "b", "c", "d"}) u.Add(Variant(s));
    // The count belongs to the item, not the position: after "a" moves from 0 to 2, its 7 is found
    // at index 2. The target index is the item's final position.
    u.SetCounts(0, 7);
    u.Move(0, 2);
    EXPECT_EQ(Texts(u), "b,c,a,d");
    EXPECT_EQ(u.Counts(2), 7);
    u.Exchange(0, 3);
    EXPECT_EQ(Texts(u), "d,c,a,b");
    u.Put(1, Variant(4.5));
    EXPECT_EQ(Texts(u), "d,4.5,a,b");
    u.Delete(0);
    EXPECT_EQ(Texts(u), "4.5,a,b");
    EXPECT_EQ(u.IndexOf(Variant("A")), 1);
    // With three items, Get accepts 0 to 2, while Insert also accepts 3 to append; 4 is the first
    // index it refuses.
    EXPECT_THROW(u.Get(3), EListError);
    EXPECT_THROW(u.Insert(4, Variant(1)), EListError);
}

TEST(VariantListTest, CountSetter) {
    TVariantList l;
    l.SetCount(3);
    EXPECT_EQ(Texts(l), "null,null,null");
    // A negative count is ignored rather than treated as zero or raised as an error.
    l.SetCount(-1);
    EXPECT_EQ(l.Count(), 3);
    l.SetCount(1);
    EXPECT_EQ(l.Count(), 1);
    // A sorted list ignoring duplicates takes one null and stops.
    TVariantList s;
    s.SetSorted(true);
    s.SetCount(5);
    EXPECT_EQ(s.Count(), 1);
}

TEST(VariantListTest, EventsAndBrackets) {
    TVariantList l;
    TEventLog log;
    l.OnChanging = MakeMethod(&log, &TEventLog::Changing);
    l.OnChange = MakeMethod(&log, &TEventLog::Change);
    l.Add(Variant(1));
    EXPECT_EQ(log.Log, "<>");
    log.Log.clear();
    // Brackets nest: the outermost BeginUpdate fires "<", the edits inside fire nothing of their
    // own, and only the EndUpdate matching the first call fires ">".
    l.BeginUpdate();
    l.BeginUpdate();
    l.Add(Variant(2));
    l.Delete(0);
    l.EndUpdate();
    EXPECT_EQ(log.Log, "<");
    l.EndUpdate();
    EXPECT_EQ(log.Log, "<>");
    // A failed insertion still closes its bracket.
    log.Log.clear();
    // The list holds one item here, so index 9 is refused before either event fires.
    EXPECT_THROW(l.Insert(9, Variant(1)), EListError);
    EXPECT_EQ(log.Log, "");
    log.Log.clear();
    l.Clear();
    EXPECT_EQ(log.Log, "<>");
    log.Log.clear();
    l.Clear();  // nothing to clear, nothing fired
    EXPECT_EQ(log.Log, "");
}

TEST(VariantListTest, AssignFromAndToStringLists) {
    TStringList numbers;
    // When the non-empty lines are all numbers they become doubles, and an empty line becomes null
    // without spoiling that.
    numbers.SetText("1.5\r\n\r\n-2\r\n");
    TVariantList l;
    l.Assign(numbers);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l[0].VarType(), TVarType::varDouble);
    EXPECT_EQ(l[0].AsDouble(), 1.5);
    EXPECT_TRUE(l[1].IsNull());
    EXPECT_EQ(l[2].AsDouble(), -2.0);
    TStringList mixed;
    // One line that is no number keeps the whole list as text, so even "1.5" stays a string.
    mixed.SetText("1.5\r\n1,5\r\nx\r\n");
    l.Assign(mixed);
    EXPECT_EQ(l[0].VarType(), TVarType::varString);
    EXPECT_EQ(Texts(l), "1.5,1,5,x");
    TStringList out;
    l.AssignTo(out);
    EXPECT_EQ(out.CommaText(), "1.5,\"1,5\",x");
    TVariantList copy;
    l.AssignTo(copy);
    EXPECT_EQ(Texts(copy), Texts(l));
    TMemoryStream other;
    // The two directions differ for an unsupported class: AssignTo raises, whereas Assign leaves
    // the list as it was.
    EXPECT_THROW(l.AssignTo(other), EConvertError);
    l.Assign(other);  // ignored
    EXPECT_EQ(l.Count(), 3);
}

TEST(VariantListTest, TextToVariant) {
    struct TCase {
        const char* Text;
        TFieldType Type;
        const char* Result;  // VarToStr, or "null"
    };
    // Range follows the field type: 40000 exceeds the smallint maximum of 32767 and gives null,
    // while 9000000000 fits a 64-bit largeint.
    const TCase cases[] = {
        {"", TFieldType::ftString, "null"},        {"abc", TFieldType::ftString, "abc"},
        {"abc", TFieldType::ftWideString, "abc"},  {"12", TFieldType::ftSmallint, "12"},
        {"40000", TFieldType::ftSmallint, "null"}, {"-7", TFieldType::ftInteger, "-7"},
        {"x7", TFieldType::ftInteger, "null"},     {"9000000000", TFieldType::ftLargeint, "9000000000"},
        {"2.5", TFieldType::ftFloat, "2.5"},       {"true", TFieldType::ftBoolean, "True"},
        {"0", TFieldType::ftBoolean, "False"},     {"1", TFieldType::ftUnknown, "null"},
        {"1", TFieldType::ftBlob, "null"},
    };
    for (const TCase& c : cases) {
        // Starting from 99 shows that a failed conversion writes null instead of leaving the old
        // value.
        Variant v = Variant(99);
        TextToVariant(c.Text, c.Type, v);
        EXPECT_EQ(v.IsNull() ? std::string("null") : VarToStr(v), c.Result) << c.Text;
    }
    Variant d;
    TextToVariant("2024-02-29 12:30:00", TFieldType::ftDateTime, d);
    EXPECT_DOUBLE_EQ(d.AsDouble(), EncodeDateTime(2024, 2, 29, 12, 30, 0, 0));
    // A time alone is a fraction of a day: 12:30 is 12.5 / 24, about 0.5208.
    TextToVariant("12:30", TFieldType::ftTime, d);
    EXPECT_DOUBLE_EQ(d.AsDouble(), EncodeTime(12, 30, 0, 0));
    // 2024 is a leap year, so 29 February parses above but the 30th does not exist, and the null
    // replaces the time left in d.
    TextToVariant("2024-02-30", TFieldType::ftDate, d);
    EXPECT_TRUE(d.IsNull());
}

}  // namespace variantlist_test
