/*
 * Checks how the older store keeps entity attributes: a record of values for each entity and a
 * sorted index for each indexed attribute. Values arrive one at a time through SetAttribute or as
 * a whole stream through SetAttributes, and both must keep the index in step, because GetId and
 * key walks depend on it. Entity ids start at 1 and lead through a handle to the record. Iterators
 * join the attributes with a separate TEntityHandles list, so both must be filled under the same
 * ids. Several tests compare raw bytes or words, so a change to the stored layout shows up here.
 */
#include "features/EntityAttributes.h"

#include "features/Entity.h"
#include "features/EntityHandles.h"
#include "platform/rtl/Classes.h"
#include "storage/Storage.h"

#include "OlderStoreSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using olderstore_test::TInts;
using TTexts = std::vector<std::string>;
using TBytes = std::vector<uint8_t>;

class EntityAttributesTest : public olderstore_test::TOlderStoreTest {
protected:
    // Attribute 0 the indexed key, 1 indexed, 2 plain.
    static void AddAttributes(TEntityAttributes& a) {
        a.Add("Key", true, true);
        a.Add("Name", true, false);
        a.Add("Note", false, false);
    }
    // Resolves the ids in the index to their values in index order, so a comparison shows both
    // which entities are indexed and how they sort.
    static TTexts IndexValues(TEntityAttributes& a, int32_t attribute) {
        TTexts v;
        THugeIntList& index = a.GetItem(attribute)->AttributeIndex();
        for (int32_t i = 0; i < index.Count(); ++i) v.push_back(a.GetAttribute(index.Get(i), attribute));
        return v;
    }
    static TInts IndexIds(TEntityAttributes& a, int32_t attribute) {
        TInts v;
        THugeIntList& index = a.GetItem(attribute)->AttributeIndex();
        for (int32_t i = 0; i < index.Count(); ++i) v.push_back(index.Get(i));
        return v;
    }
    // The stream is rewound after writing; a reader starting at the position where writing stopped
    // would find no values.
    static void Fill(TMemoryStream& s, const TTexts& values) {
        TEntityAttributes::WriteValues(s, values);
        s.Seek(0, TSeekOrigin::soBeginning);
    }
};

TEST_F(EntityAttributesTest, RecordBytesAndGrowingValueLists) {
    TEntityAttributes a(nullptr, *Store, 5.1);
    AddAttributes(a);
    a.SetAttribute(2, 0, "k");
    EXPECT_EQ(a.GetHandle(1), -1);  // the slot before is made empty
    ASSERT_GT(a.GetHandle(2), 0);
    // The layout is a 16-bit value count, low byte first, then for each value a 16-bit length and
    // its characters. Here that is count 1, length 1 and the letter k.
    EXPECT_EQ(Bytes(a.GetHandle(2)), (TBytes{1, 0, 1, 0, 'k'}));

    // Setting attribute 3 of a record of one value gives four values, the two between empty.
    a.SetAttribute(2, 3, "xy");
    // The count grew to 4, and the two values in between take only their zero lengths. Index 3 is
    // beyond the three attributes the class declares, yet SetAttribute stores it; SetAttributes,
    // tested below, drops such a value.
    EXPECT_EQ(Bytes(a.GetHandle(2)), (TBytes{4, 0, 1, 0, 'k', 0, 0, 0, 0, 2, 0, 'x', 'y'}));
    EXPECT_EQ(a.GetAttribute(2, 3), "xy");
    EXPECT_EQ(a.GetAttribute(2, 1), "");
    // Reading past the data is no error: an attribute beyond the record, an id without a record
    // and an id beyond the slots all give an empty text.
    EXPECT_EQ(a.GetAttribute(2, 7), "");
    EXPECT_EQ(a.GetAttribute(1, 0), "");
    EXPECT_EQ(a.GetAttribute(9, 0), "");
}

TEST_F(EntityAttributesTest, IndexFollowsEveryChange) {
    TEntityAttributes a(nullptr, *Store, 5.1);
    AddAttributes(a);
    a.SetAttribute(1, 0, "10");
    a.SetAttribute(2, 0, "9");
    a.SetAttribute(3, 0, "a");
    // Numeric keys sort by value and before texts, so 9 comes ahead of 10 although a comparison of
    // characters would put 10 first.
    EXPECT_EQ(IndexValues(a, 0), (TTexts{"9", "10", "a"}));

    // The same key again: one entry, still found.
    a.SetAttribute(2, 0, "9");
    EXPECT_EQ(IndexIds(a, 0), (TInts{2, 1, 3}));
    EXPECT_EQ(a.GetId(0, "9"), 2);
    // Strict: the text 09 is not the key 9.
    EXPECT_EQ(a.GetId(0, "09"), -1);
    EXPECT_EQ(a.GetId(0, "A"), 3);  // texts ignore case
    EXPECT_EQ(a.GetId(5, "9"), -1);

    // A changed key moves in the index.
    a.SetAttribute(3, 0, "1");
    EXPECT_EQ(IndexValues(a, 0), (TTexts{"1", "9", "10"}));

    // All values at once: two for an entity that had three.
    a.SetAttribute(1, 1, "n1");
    a.SetAttribute(1, 2, "plain");
    TMemoryStream two;
    Fill(two, {"10", "m1"});
    a.SetAttributes(1, two);
    // The earlier entry n1 is gone as well: replacing all values has to remove the old index
    // entries before adding the new ones.
    EXPECT_EQ(IndexValues(a, 1), (TTexts{"m1"}));
    // Three values into a class of three attributes, four offered: the fourth is not taken.
    TMemoryStream four;
    Fill(four, {"20", "z", "note", "extra"});
    a.SetAttributes(1, four);
    EXPECT_EQ(IndexValues(a, 0), (TTexts{"1", "9", "20"}));
    EXPECT_EQ(a.GetAttribute(1, 2), "note");
    EXPECT_EQ(a.GetAttribute(1, 3), "");
    // An empty stream leaves no values and no index entries.
    TMemoryStream none;
    a.SetAttributes(1, none);
    // Entity 1 has left the key index because it has no key any more; entities 3 and 2 keep their
    // places.
    EXPECT_EQ(IndexValues(a, 0), (TTexts{"1", "9"}));
    EXPECT_TRUE(IndexIds(a, 1).empty());

    // Deleting the same id twice, or id 0, which names no entity, must do nothing. The deleted
    // slot's handle goes back to -1.
    a.Delete(2);
    a.Delete(2);
    a.Delete(0);
    EXPECT_EQ(IndexValues(a, 0), (TTexts{"1"}));
    EXPECT_EQ(a.GetHandle(2), -1);
}

TEST_F(EntityAttributesTest, SaveWritesHandlesAndIndexDirectoryPerVersion) {
    for (double version : {1.5, 5.1}) {
        SCOPED_TRACE(version);
        TEntityAttributes a(nullptr, *Store, version);
        a.Add("Key", true, true);
        a.Add("Note", false, false);
        a.SetAttribute(1, 0, "b");
        a.SetAttribute(2, 0, "a");
        a.SetAttribute(2, 1, "n");
        a.Save(*Store);
        const TInts rec = Words(a.StorageHandle());
        const int32_t h1 = a.GetHandle(1), h2 = a.GetHandle(2), ih = a.GetItem(0)->StorageHandle();
        ASSERT_GT(ih, 0);
        // In the early layout the handles stand inside the record: the slot count 2, the two
        // handles, then one indexed attribute, its number 0 and the handle of its index. The index
        // record is the count followed by ids in key order: entity 2 ("a") before entity 1 ("b").
        if (version < 1.579) {
            EXPECT_EQ(rec, (TInts{2, h1, h2, 1, 0, ih}));
            EXPECT_EQ(Words(ih), (TInts{2, 2, 1}));
        } else {
            ASSERT_EQ(rec.size(), 7u);
            EXPECT_EQ((TInts{rec[0], rec[1], rec[3], rec[4], rec[5], rec[6]}), (TInts{2, 1, 2, 1, 0, ih}));
            // In the later layout the handles and the index ids each have a record of their own,
            // and the main record and the index record hold a handle to it as their third word.
            EXPECT_EQ(Words(rec[2]), (TInts{h1, h2}));
            const TInts index = Words(ih);
            ASSERT_EQ(index.size(), 4u);
            EXPECT_EQ(Words(index[2]), (TInts{2, 1}));
        }

        TEntityAttributes back(nullptr, *Store, version);
        back.Add("Key", true, true);
        back.Add("Note", false, false);
        // A collection being read back needs its attributes declared and its storage handle set
        // before Load.
        back.SetStorageHandle(a.StorageHandle());
        back.Load();
        EXPECT_EQ(back.GetId(0, "b"), 1);
        EXPECT_EQ(back.GetAttribute(2, 1), "n");
        EXPECT_EQ(IndexIds(back, 0), (TInts{2, 1}));
    }
}

TEST_F(EntityAttributesTest, KeyRangesAndWalks) {
    TEntityHandles handles(nullptr, *Store, 5.1);
    TEntityAttributes a(nullptr, *Store, 5.1);
    a.Add("Key", true, true);
    const TTexts keys = {"1199", "1200", "1299", "1300", "09", "9", "abc", "ABD", "abx", "12"};
    // The id given out by the handle list is used for the attribute too, which keeps the two
    // collections aligned. The record's content plays no part in this test.
    for (const auto& k : keys) a.SetAttribute(handles.Add(NewRecord(TInts{1})), 0, k);

    const struct {
        const char* limit;
        TTexts expected;
    } cases[] = {
        {"12??", {"1200", "1299"}},
        {"12", {"12"}},
        {" 9 ", {"09", "9"}},
        {"ab", {"abc", "ABD", "abx"}},
        {"abd", {"ABD"}},
        {"7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        TEntityAttributeIterator it(handles, a, 0);
        it.LimitTo(c.limit);
        TTexts got;
        int32_t id = 0;
        // The loop ends on the id turning negative and not on an empty key, since the key alone
        // does not say whether an entity was found.
        for (std::string k = it.FirstKey(&id); id >= 0; k = it.NextKey(&id)) got.push_back(k);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(it.Count(), int32_t(c.expected.size()));
    }

    TEntityAttributeIterator from(handles, a, 0);
    from.StartAt("1300");
    EXPECT_EQ(from.FirstKey(), "1300");
    // LastKey moves the position to the end of the walk, and PrevKey steps back from there, not
    // from 1300. Stepping past the end gives an empty key and id -1.
    EXPECT_EQ(from.LastKey(), "abx");
    EXPECT_EQ(from.PrevKey(), "ABD");
    int32_t id = 0;
    EXPECT_EQ(from.LastKey(&id), "abx");
    EXPECT_EQ(from.NextKey(&id), "");
    EXPECT_EQ(id, -1);

    // Without an attribute, ranges are refused.
    TEntityAttributeIterator plain(handles, a, 4);
    EXPECT_THROW(plain.LimitTo("1"), EOlderStoreError);
}

TEST_F(EntityAttributesTest, IdOrderWalkSkipsDeletedSlots) {
    TEntityHandles handles(nullptr, *Store, 5.1);
    TEntityAttributes a(nullptr, *Store, 5.1);
    a.Add("Key", true, true);
    for (const char* k : {"x", "y", "z"}) a.SetAttribute(handles.Add(NewRecord(TInts{1})), 0, k);
    handles.DeleteById(2);
    // Attribute -1 selects the walk in id order, without any index.
    TEntityAttributeIterator it(handles, a, -1);
    EXPECT_EQ(it.Count(), 3);  // deleted slots count in id order
    EXPECT_EQ(it.FirstId(), 1);
    // Only the handle list lost entity 2; its attribute y is still stored. The walk therefore
    // skips by handle, in both directions.
    EXPECT_EQ(it.NextId(), 3);
    EXPECT_EQ(it.NextId(), -1);
    EXPECT_EQ(it.LastId(), 3);
    EXPECT_EQ(it.PrevId(), 1);
    EXPECT_EQ(it.PrevId(), -1);
    EXPECT_EQ(it.LastKey(), "z");
    TEntity entity(nullptr);
    ASSERT_TRUE(it.First(entity));
    EXPECT_EQ(entity.StoredId(), 1);
}

TEST_F(EntityAttributesTest, DamagedRecordsEndInClearErrors) {
    TEntityAttributes a(nullptr, *Store, 5.1);
    a.Add("Key", true, true);
    a.SetAttribute(1, 0, "k");
    // Each row breaks the layout at a different point: 200 values promised with one present, a
    // length of 9 with one character left, and half of a 16-bit count.
    const TBytes damaged[] = {
        {200, 0, 1, 0, 'k'},   // count beyond the bytes
        {1, 0, 9, 0, 'k'},     // length beyond the bytes
        {1},                   // count cut short
    };
    for (const auto& bytes : damaged) {
        {
            // The inner block closes the stream before the record is read again. The old bytes are
            // cut off first, so nothing of a longer record remains behind the damaged one, and the
            // handle stays valid.
            TStorageStream s(*Store, a.GetHandle(1));
            s.SetSize(0);
            s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        }
        EXPECT_THROW(a.GetAttribute(1, 0), Exception);
    }
    // A collection record whose directory count runs past its end.
    TEntityAttributes b(nullptr, *Store, 1.5);
    b.Add("Key", true, true);
    // Version 1.5 reads everything from one record: no slots, then a directory said to hold 100000
    // entries with nothing behind it. The second record starts with a negative slot count. Both
    // must be refused before the number is used for reading.
    b.SetStorageHandle(NewRecord(TInts{0, 100000}));
    EXPECT_THROW(b.Load(), EOlderStoreError);
    b.SetStorageHandle(NewRecord(TInts{-3}));
    EXPECT_THROW(b.Load(), EOlderStoreError);
}

}  // namespace
}  // namespace tarvik
