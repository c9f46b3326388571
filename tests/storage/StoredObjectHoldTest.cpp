// Objects taken under holds: an instance no one else was handed is freed when its last hold
// ends, and its changes wait as an encoded block until the save. Values of every kind must come
// back equal through that path (read from the file, from a waiting block, after a save and a
// reopen), files must keep the bytes an independent writer gives them
// (tests/fixtures/storage/make_stored_kinds.py), and nothing a caller still holds or was handed
// may go.

#include "FileTestSupport.h"

#include "platform/os/UIServices.h"
#include "storage/StoredLinkProperties.h"
#include "storage/StoredProperties.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using storage_test::TBytes;

class StoredObjectHoldTest : public storage_test::TScriptedFileTest {
protected:
    StoredObjectHoldTest() : TScriptedFileTest("tarvik-stored-holds", "kinds.obj") {}
    void SetUp() override {
        TScriptedFileTest::SetUp();
        Fixture = ReadFile(FixturePath("storage/stored-kinds.obj"));
        ASSERT_FALSE(Fixture.empty());
        WriteFile(Name, Fixture);
    }
    std::unique_ptr<TStoredObjects> Open(const std::string& name) {
        return std::make_unique<TStoredObjects>(name, true, true, true);
    }
    static TBytes BlockOf(const TBytes& file, int32_t id) {
        TStoreFileHeader h;
        std::memcpy(&h, file.data(), sizeof h);
        TObjectHeader o;
        std::memcpy(&o, file.data() + h.ObjectStart + 44 * id, sizeof o);
        return TBytes(file.begin() + o.FilePointer, file.begin() + o.FilePointer + o.DataSize);
    }
    // The value of one property, read under a hold of its own.
    static std::string HeldText(TStoredObjects& store, int32_t object, int32_t id) {
        return store.HoldObject(object)->GetPropertyById(id)->AsString();
    }

    TBytes Fixture;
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
        EXPECT_EQ(store.HoldObject(key.first)->GetPropertyById(key.second)->AsString(), text)
            << when << ": object " << key.first << ", property " << key.second;
}

TEST_F(StoredObjectHoldTest, EveryKindComesBackThroughHoldsAndKeepsTheFileBytes) {
    std::map<TValueKey, std::string> changed = cFixtureTexts;
    for (const TKindChange& c : cChanges) changed[{c.Object, c.Id}] = c.Reads;
    changed[{1, 10}] = "Binary data (2 bytes)";
    {
        auto store = Open(Name);
        ExpectTexts(*store, cFixtureTexts, "read from the file");
        for (int32_t id = 1; id <= 4; ++id) EXPECT_FALSE(store->InstanceMade(id)) << id;
        for (const TKindChange& c : cChanges) store->HoldObject(c.Object)->GetPropertyById(c.Id)->SetAsString(c.Set);
        static_cast<TStreamProperty*>(store->HoldObject(1)->GetPropertyById(10))->SetData("\x07\x08", 2);
        // The changed objects wait as blocks, and are read back from them before any save.
        for (int32_t id = 1; id <= 4; ++id) EXPECT_FALSE(store->InstanceMade(id)) << id;
        EXPECT_TRUE(store->Modified());
        ExpectTexts(*store, changed, "read from waiting blocks");
        store->Save();
        ExpectTexts(*store, changed, "read after the save");
    }
    {
        auto store = Open(Name);
        ExpectTexts(*store, changed, "read after a reopen");
        // One value changed again, the others as the last save left them.
        store->HoldObject(1)->GetPropertyById(3)->SetAsString("5");
        store->Save();
    }
    changed[{1, 3}] = "5";
    {
        auto store = Open(Name);
        ExpectTexts(*store, changed, "read after a second save");
        for (const TKindChange& c : cChanges) store->HoldObject(c.Object)->GetPropertyById(c.Id)->SetAsString(c.Restore);
        static_cast<TStreamProperty*>(store->HoldObject(1)->GetPropertyById(10))->SetData("\x00\x01\xFE", 3);
        store->Save();
    }
    // Set back, every object's data has the independent writer's bytes again: the waiting
    // blocks are what the store writes, in the file's format.
    const TBytes saved = ReadFile(Name);
    for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(BlockOf(saved, id), BlockOf(Fixture, id)) << "object " << id;
    auto store = Open(Name);
    ExpectTexts(*store, cFixtureTexts, "read after setting back");
}

// New objects made under holds, with children, collections and references among them: they
// wait as blocks once let go, and come back whole after the save, through holds and through
// kept pointers alike.
TEST_F(StoredObjectHoldTest, NewObjectsWaitAsBlocksUntilTheSave) {
    const std::string name = Dir + "/new.obj";
    constexpr int32_t rows = 300;
    int32_t rootId = 0;
    std::vector<int32_t> rowIds;
    {
        auto store = Open(name);
        TStoredObjectHold root = store->HoldNewObject("Root");
        rootId = root->Id();
        auto* items = new TCollectionProperty(root.Get(), "Items", &TStoredObject::StaticClass);
        auto* first = new TObjReference(root.Get(), "First", false);
        for (int32_t i = 0; i < rows; ++i) {
            TStoredObjectHold row = store->HoldNewObject("Row");
            row->SetName("row " + std::to_string(i));
            static_cast<TIntProperty*>(row->AddProperty("N", ptInt))->SetValue(i - 100);
            static_cast<TStringProperty*>(row->AddProperty("Text", ptString))->SetValue(std::string(size_t(i % 40), 'x'));
            static_cast<TDoubleProperty*>(row->AddProperty("Value", ptDouble))->SetValue(i * 0.25);
            items->Add(row.Get());
            if (i == 0) first->SetToObject(row.Get());
            rowIds.push_back(row->Id());
        }
        for (int32_t id : rowIds) EXPECT_FALSE(store->InstanceMade(id)) << id;
        // A row read back before the save comes from its waiting block; changed again, it
        // waits again.
        {
            TStoredObjectHold row = store->HoldObject(rowIds[5]);
            EXPECT_EQ(row->GetPropertyByName("N")->AsInteger(), -95);
            EXPECT_EQ(row->Collection(), items);
            row->GetPropertyByName("N")->SetAsInteger(5000);
        }
        EXPECT_EQ(items->Count(), rows);
        EXPECT_EQ(first->ToObject()->Name(), "row 0");
        store->Save();
    }
    auto store = Open(name);
    TStoredObjectHold root = store->HoldObject(rootId);
    auto* items = dynamic_cast<TCollectionProperty*>(root->GetPropertyByName("Items"));
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->Count(), rows);
    for (int32_t i = 0; i < rows; ++i) {
        ASSERT_EQ(items->GetId(i), rowIds[size_t(i)]);
        TStoredObjectHold row = store->HoldObject(rowIds[size_t(i)]);
        EXPECT_EQ(row->Name(), "row " + std::to_string(i));
        EXPECT_EQ(row->GetPropertyByName("N")->AsInteger(), i == 5 ? 5000 : i - 100);
        EXPECT_EQ(row->GetPropertyByName("Text")->AsString(), std::string(size_t(i % 40), 'x'));
        EXPECT_EQ(row->GetPropertyByName("Value")->AsFloat(), i * 0.25);
    }
    auto* first = dynamic_cast<TObjReference*>(root->GetPropertyByName("First"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ToObject()->Id(), rowIds[0]);
    EXPECT_EQ(store->GetObject(rowIds[7])->GetPropertyByName("N")->AsInteger(), -93);
}

// What the freeing must not touch: an instance handed out as a pointer, one still held, one held
// across the saves and reopening of another store, and a deleted object's waiting block.
TEST_F(StoredObjectHoldTest, OnlyInstancesNoOneHoldsOrWasHandedAreFreed) {
    const std::string name = Dir + "/held.obj";
    int32_t keptId = 0, heldId = 0, goneId = 0, lastId = 0;
    {
        auto store = Open(name);
        store->NewObject();
        TStoredObject* kept = store->NewObject();
        static_cast<TIntProperty*>(kept->AddProperty("N", ptInt))->SetValue(1);
        keptId = kept->Id();
        heldId = store->HoldNewObject()->Id();
        goneId = store->HoldNewObject()->Id();
        lastId = store->HoldNewObject()->Id();
        // A pointer handed out by new or GetObject stays valid when a hold on it ends.
        store->HoldObject(keptId)->GetPropertyByName("N")->SetAsInteger(2);
        EXPECT_EQ(store->GetObject(keptId), kept);
        EXPECT_EQ(kept->GetPropertyByName("N")->AsInteger(), 2);
        TStoredObject* handed = store->GetObject(lastId);
        EXPECT_EQ(store->HoldObject(lastId).Get(), handed);
        EXPECT_TRUE(store->InstanceMade(lastId));
        // Two holds share one instance; it goes with the last of them.
        TStoredObjectHold held = store->HoldObject(heldId);
        static_cast<TIntProperty*>(held->AddProperty("N", ptInt))->SetValue(3);
        {
            TStoredObjectHold again = held;
            EXPECT_EQ(again.Get(), held.Get());
        }
        EXPECT_TRUE(store->InstanceMade(heldId));
        // A deleted object's waiting block is not written; an instance held while its object
        // is deleted stays until the hold ends.
        store->HoldObject(goneId)->AddProperty("N", ptInt)->SetAsInteger(4);
        EXPECT_FALSE(store->InstanceMade(goneId));
        {
            TStoredObjectHold gone = store->HoldObject(goneId);
            store->DeleteObject(goneId);
            EXPECT_FALSE(store->InstanceMade(goneId));
            EXPECT_EQ(gone->Id(), goneId);
        }
        // Held across a save: the changes made before and after it both reach the file.
        store->Save();
        held->GetPropertyByName("N")->SetAsInteger(5);
        {
            // Another store opened, changed, saved and reopened meanwhile.
            auto other = Open(Dir + "/other.obj");
            other->NewObject();
            static_cast<TIntProperty*>(other->HoldNewObject()->AddProperty("N", ptInt))->SetValue(9);
            other->Save();
            other.reset();
            other = Open(Dir + "/other.obj");
            EXPECT_EQ(other->HoldObject(1)->GetPropertyByName("N")->AsInteger(), 9);
        }
        EXPECT_EQ(held->GetPropertyByName("N")->AsInteger(), 5);
        EXPECT_TRUE(held->IsModified());
        store->Save();
    }
    auto store = Open(name);
    EXPECT_EQ(store->HoldObject(keptId)->GetPropertyByName("N")->AsInteger(), 2);
    EXPECT_EQ(store->HoldObject(heldId)->GetPropertyByName("N")->AsInteger(), 5);
    EXPECT_FALSE(store->HoldObject(goneId));
    EXPECT_EQ(store->ObjectHeader(goneId).DataSize, 0);
}

}  // namespace
}  // namespace tarvik
