// Values of every kind changed, saved and read back: they must come back equal (before the save,
// after it, after a reopen, after a second save), each object read on its own from the file
// before anything else of it was asked for, and the file must keep the bytes an independent
// writer gives it (tests/fixtures/storage/make_stored_kinds.py).

#include "StoredKindsFixture.h"

#include "platform/os/UIServices.h"
#include "storage/StoredLinkProperties.h"
#include "storage/StoredProperties.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using storage_test::TBytes;

class StoredValueRoundTripTest : public storage_test::TStoredKindsFileTest {
protected:
    StoredValueRoundTripTest() : TStoredKindsFileTest("tarvik-stored-round-trip") {}
    std::unique_ptr<TStoredObjects> Open(const std::string& name) {
        return std::make_unique<TStoredObjects>(name, true, true, true);
    }
};

using TValueKey = std::pair<int32_t, int32_t>;  // object, property id

// The fixture's values as text (class "Kinds": 1 Flag, 2 Count, 3 Delta, 4 Scale, 5 Ratio,
// 6 Title, 7 Note, 8 Kind, 9 Options, 10 Blob, 11 Wide; class "Many": 1 and 255).
const std::map<TValueKey, std::string> cFixtureTexts = {
    {{1, 1}, "Yes"},      {{1, 2}, "70000"},   {{1, 3}, "-300"},   {{1, 4}, "12.34"},
    {{1, 5}, "2.5"},      {{1, 6}, "Harbour"}, {{1, 7}, "line one"}, {{1, 8}, "C"},
    {{1, 9}, "A,C"},      {{1, 10}, "Binary data (3 bytes)"},
    {{1, 11}, "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {{2, 2}, "7"},        {{2, 6}, "only two"},
    {{3, 1}, "No"},       {{3, 3}, "0"},       {{3, 5}, "0"},      {{3, 6}, ""},
    {{3, 11}, "\xC3\xBF"},
    {{4, 1}, "11"},       {{4, 255}, "-255"},
};

// One change per value kind the fixture holds, each set as text and then set back: the text
// set, the text read after it, and the text that gives the fixture's value again.
struct TKindChange {
    int32_t Object;
    int32_t Id;
    const char* Set;
    const char* Reads;
    const char* Restore;
};
const TKindChange cChanges[] = {
    {1, 1, "no", "No", "yes"},                  // boolean
    {1, 2, "16777216", "16777216", "70000"},    // unsigned, four bytes
    {1, 3, "-70000", "-70000", "-300"},         // signed
    {1, 4, "-0.5", "-0.5", "12.34"},            // float at a resolution of 0.01
    {1, 5, "-1234.5678", "-1234.5678", "2.5"},  // double
    {1, 6, "changed \xC3\xA9", "changed \xC3\xA9", "Harbour"},
    {1, 7, "a note longer than a short text", "a note longer than a short text", "line one"},
    {1, 8, "0", "A", "2"},                      // enumeration
    {1, 9, "6", "B,C", "5"},                    // set
    {1, 11, "plain", "plain", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {2, 2, "8", "8", "7"},
    {2, 6, "", "", "only two"},
    {3, 1, "yes", "Yes", "no"},
    {3, 11, "\xE2\x82\xAC", "\xE2\x82\xAC", "\xC3\xBF"},
    {4, 255, "7", "7", "-255"},
};

void ExpectTexts(TStoredObjects& store, const std::map<TValueKey, std::string>& texts, const char* when) {
    for (const auto& [key, text] : texts)
        EXPECT_EQ(store.GetObject(key.first)->GetPropertyById(key.second)->AsString(), text)
            << when << ": object " << key.first << ", property " << key.second;
}

// Each value asked for first in a store of its own, so that every property answers for an object
// not read yet.
void ExpectTextsAskedFirst(const std::string& name, const std::map<TValueKey, std::string>& texts, const char* when) {
    for (const auto& [key, text] : texts) {
        TStoredObjects store(name, true, true, true);
        EXPECT_EQ(store.GetObject(key.first)->GetPropertyById(key.second)->AsString(), text)
            << when << ": object " << key.first << ", property " << key.second;
    }
}

TEST_F(StoredValueRoundTripTest, EveryKindComesBackAndKeepsTheFileBytes) {
    std::map<TValueKey, std::string> changed = cFixtureTexts;
    for (const TKindChange& c : cChanges) changed[{c.Object, c.Id}] = c.Reads;
    changed[{1, 10}] = "Binary data (2 bytes)";
    ExpectTextsAskedFirst(Name, cFixtureTexts, "asked first of the file");
    {
        auto store = Open(Name);
        ExpectTexts(*store, cFixtureTexts, "read from the file");
        for (const TKindChange& c : cChanges) store->GetObject(c.Object)->GetPropertyById(c.Id)->SetAsString(c.Set);
        static_cast<TStreamProperty*>(store->GetObject(1)->GetPropertyById(10))->SetData("\x07\x08", 2);
        EXPECT_TRUE(store->Modified());
        ExpectTexts(*store, changed, "read before the save");
        store->Save();
        ExpectTexts(*store, changed, "read after the save");
    }
    ExpectTextsAskedFirst(Name, changed, "asked first after the save");
    {
        // Bytes set on an object not read yet replace the file's, and the rest of the object
        // is kept.
        auto store = Open(Name);
        static_cast<TStreamProperty*>(store->GetObject(1)->GetPropertyById(10))->SetData("\x09", 1);
        EXPECT_EQ(store->GetObject(1)->GetPropertyById(6)->AsString(), (changed[{1, 6}]));
        store->Save();
    }
    changed[{1, 10}] = "Binary data (1 bytes)";
    {
        auto store = Open(Name);
        ExpectTexts(*store, changed, "read after a reopen");
        int32_t size = 0;
        const uint8_t* bytes = static_cast<TStreamProperty*>(store->GetObject(1)->GetPropertyById(10))->GetData(size);
        EXPECT_EQ(TBytes(bytes, bytes + size), (TBytes{0x09}));
        // One value changed again, the others as the last save left them.
        store->GetObject(1)->GetPropertyById(3)->SetAsString("5");
        store->Save();
    }
    changed[{1, 3}] = "5";
    {
        auto store = Open(Name);
        ExpectTexts(*store, changed, "read after a second save");
        for (const TKindChange& c : cChanges) store->GetObject(c.Object)->GetPropertyById(c.Id)->SetAsString(c.Restore);
        static_cast<TStreamProperty*>(store->GetObject(1)->GetPropertyById(10))->SetData("\x00\x01\xFE", 3);
        store->Save();
    }
    // Set back, every object's data has the independent writer's bytes again.
    const TBytes saved = ReadFile(Name);
    for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(BlockOf(saved, id), BlockOf(Fixture, id)) << "object " << id;
    auto store = Open(Name);
    ExpectTexts(*store, cFixtureTexts, "read after setting back");
}

// Many new objects of one class, in a collection and referenced from another object, come back
// whole after the save and a reopen (a run of objects read one after another, as a walk does,
// while the class grows).
TEST_F(StoredValueRoundTripTest, NewObjectsComeBackWholeAfterTheSave) {
    const std::string name = Dir + "/new.obj";
    constexpr int32_t rows = 300;
    // Some rows leave a value out or hold one more, so that a row differs from the one read
    // before it.
    const auto hasText = [](int32_t i) { return i % 7 != 3; };
    const auto hasExtra = [](int32_t i) { return i % 11 == 4; };
    int32_t rootId = 0;
    std::vector<int32_t> rowIds;
    {
        auto store = Open(name);
        auto* root = new TStoredObject(store.get(), "Root");
        rootId = root->Id();
        auto* items = new TCollectionProperty(root, "Items", &TStoredObject::StaticClass);
        auto* first = new TObjReference(root, "First", false);
        for (int32_t i = 0; i < rows; ++i) {
            auto* row = new TStoredObject(store.get(), "Row");
            row->SetName("row " + std::to_string(i));
            static_cast<TIntProperty*>(row->AddProperty("N", ptInt))->SetValue(i - 100);
            if (hasText(i))
                static_cast<TStringProperty*>(row->AddProperty("Text", ptString))->SetValue(std::string(size_t(i % 40), 'x'));
            static_cast<TDoubleProperty*>(row->AddProperty("Value", ptDouble))->SetValue(i * 0.25);
            if (hasExtra(i)) static_cast<TIntProperty*>(row->AddProperty("Extra", ptInt))->SetValue(i);
            items->Add(row);
            if (i == 0) first->SetToObject(row);
            rowIds.push_back(row->Id());
        }
        TStoredObject* fifth = store->GetObject(rowIds[5]);
        EXPECT_EQ(fifth->Collection(), items);
        fifth->GetPropertyByName("N")->SetAsInteger(5000);
        EXPECT_EQ(items->Count(), rows);
        EXPECT_EQ(first->ToObject()->Name(), "row 0");
        store->Save();
    }
    auto store = Open(name);
    TStoredObject* root = store->GetObject(rootId);
    auto* items = dynamic_cast<TCollectionProperty*>(root->GetPropertyByName("Items"));
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->Count(), rows);
    for (int32_t i = 0; i < rows; ++i) {
        ASSERT_EQ(items->GetId(i), rowIds[size_t(i)]);
        if (i == rows / 2) {
            // Halfway through the walk the class learns one more property.
            auto* later = new TStoredObject(store.get(), "Row");
            static_cast<TIntProperty*>(later->AddProperty("Later", ptInt))->SetValue(77);
            EXPECT_EQ(later->GetPropertyByName("N")->AsInteger(), 0);
        }
        TStoredObject* row = store->GetObject(rowIds[size_t(i)]);
        EXPECT_EQ(row->Name(), "row " + std::to_string(i));
        EXPECT_EQ(row->GetPropertyByName("N")->AsInteger(), i == 5 ? 5000 : i - 100) << i;
        EXPECT_EQ(row->GetPropertyByName("Text")->AsString(), hasText(i) ? std::string(size_t(i % 40), 'x') : "") << i;
        EXPECT_EQ(row->GetPropertyByName("Value")->AsFloat(), i * 0.25) << i;
        EXPECT_EQ(row->GetPropertyByName("Extra")->AsInteger(), hasExtra(i) ? i : 0) << i;
        if (i >= rows / 2) {
            EXPECT_EQ(row->GetPropertyByName("Later")->AsInteger(), 0) << i;
        }
    }
    auto* first = dynamic_cast<TObjReference*>(root->GetPropertyByName("First"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ToObject()->Id(), rowIds[0]);
}

}  // namespace
}  // namespace tarvik
