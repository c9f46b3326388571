// Values of every property kind as the store keeps them in memory, read from a file made by an
// independent writer (tests/fixtures/storage/make_stored_kinds.py) and written back: values
// read, properties an object lacks, objects changed and saved, and objects loaded lazily and
// then changed must give the file's own values and bytes.

#include "StoredKindsFixture.h"

#include "platform/os/UIServices.h"
#include "storage/StoredProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using storage_test::TBytes;

// Property ids of class "Kinds" in the fixture.
enum TKindsId : int32_t {
    kFlag = 1,
    kCount,
    kDelta,
    kScale,
    kRatio,
    kTitle,
    kNote,
    kKind,
    kOptions,
    kBlob,
    kWide,
    kMissing,
};

class StoredValuesTest : public storage_test::TStoredKindsFileTest {
protected:
    StoredValuesTest() : TStoredKindsFileTest("tarvik-stored-values") {}
    std::unique_ptr<TStoredObjects> Open() { return std::make_unique<TStoredObjects>(Name, false, true, true); }
};

struct TExpectedText {
    int32_t Object;
    int32_t Id;
    const char* Text;
};

// Every value of the fixture as text, including properties an object does not hold (their
// kind's empty value).
const TExpectedText cKindsTexts[] = {
    {1, kFlag, "Yes"},          {1, kCount, "70000"},          {1, kDelta, "-300"},
    {1, kScale, "12.34"},       {1, kRatio, "2.5"},            {1, kTitle, "Harbour"},
    {1, kNote, "line one"},     {1, kKind, "C"},               {1, kOptions, "A,C"},
    {1, kBlob, "Binary data (3 bytes)"},
    {1, kWide, "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {1, kMissing, "0"},
    {2, kFlag, "No"},           {2, kCount, "7"},              {2, kDelta, "0"},
    {2, kRatio, "0"},           {2, kTitle, "only two"},       {2, kNote, ""},
    {2, kWide, ""},
    {3, kFlag, "No"},           {3, kCount, "0"},              {3, kDelta, "0"},
    {3, kRatio, "0"},           {3, kTitle, ""},               {3, kWide, "\xC3\xBF"},
};

void ExpectKindsTexts(TStoredObjects& store) {
    for (const TExpectedText& e : cKindsTexts)
        EXPECT_EQ(store.GetObject(e.Object)->GetPropertyById(e.Id)->AsString(), e.Text)
            << "object " << e.Object << ", property " << e.Id;
}

TEST_F(StoredValuesTest, EveryKindReadsAsTheFileHoldsIt) {
    auto store = Open();
    ASSERT_EQ(store->ObjectCount(), 5);
    // Only the properties an object holds are made when it loads.
    TStoredObject* second = store->GetObject(2);
    EXPECT_EQ(second->GetPropertyById(kCount)->AsInteger(), 7);
    EXPECT_NE(second->PropertyAt(kTitle), nullptr);
    EXPECT_EQ(second->PropertyAt(kDelta), nullptr);
    EXPECT_EQ(second->PropertyAt(kMissing), nullptr);
    ExpectKindsTexts(*store);

    TStoredObject* first = store->GetObject(1);
    EXPECT_TRUE(static_cast<TBooleanProperty*>(first->GetPropertyById(kFlag))->Value());
    EXPECT_EQ(static_cast<TUIntProperty*>(first->GetPropertyById(kCount))->Value(), 70000u);
    EXPECT_EQ(static_cast<TIntProperty*>(first->GetPropertyById(kDelta))->Value(), -300);
    EXPECT_DOUBLE_EQ(first->GetPropertyById(kScale)->AsFloat(), 12.34);
    EXPECT_EQ(first->GetPropertyById(kRatio)->AsFloat(), 2.5);
    EXPECT_EQ(first->GetPropertyById(kKind)->AsInteger(), 2);
    int32_t size = 0;
    const uint8_t* blob = static_cast<TStreamProperty*>(first->GetPropertyById(kBlob))->GetData(size);
    EXPECT_EQ(TBytes(blob, blob + size), (TBytes{0x00, 0x01, 0xFE}));
    EXPECT_EQ(static_cast<TBooleanProperty*>(store->GetObject(3)->GetPropertyById(kFlag))->RawValue(), tbFalse);
    // Text compares by its own characters.
    EXPECT_EQ(first->GetPropertyById(kTitle)->CompareTo(second->GetPropertyById(kTitle)), -1);
    EXPECT_EQ(first->GetPropertyById(kTitle)->CompareTo(first->GetPropertyById(kTitle)), 0);
    // A class describing more properties than an id can name: the highest id still holds its
    // value.
    TStoredObject* many = store->GetObject(4);
    EXPECT_EQ(many->PropertyCount(), 300);
    EXPECT_EQ(many->GetPropertyById(255)->AsInteger(), -255);
    EXPECT_EQ(many->GetPropertyById(1)->AsInteger(), 11);
    EXPECT_EQ(many->PropertyAt(2), nullptr);
}

TEST_F(StoredValuesTest, ObjectsLoadedThenChangedAndChangedBackWriteTheFileBytes) {
    {
        auto store = Open();
        // Load lazily, change one value of each object with data and save.
        store->GetObject(1)->GetPropertyById(kDelta)->SetAsInteger(12);
        store->GetObject(2)->GetPropertyById(kTitle)->SetAsString("changed \xC3\xA9");
        store->GetObject(3)->GetPropertyById(kCount)->SetAsInteger(9);
        store->GetObject(4)->GetPropertyById(255)->SetAsInteger(7);
        store->Save();
    }
    {
        auto store = Open();
        EXPECT_EQ(store->GetObject(1)->GetPropertyById(kDelta)->AsInteger(), 12);
        EXPECT_EQ(store->GetObject(2)->GetPropertyById(kTitle)->AsString(), "changed \xC3\xA9");
        EXPECT_EQ(store->GetObject(3)->GetPropertyById(kCount)->AsInteger(), 9);
        EXPECT_EQ(store->GetObject(4)->GetPropertyById(255)->AsInteger(), 7);
        // The untouched values kept theirs, the lone surrogate of object 3 among them (below).
        EXPECT_EQ(store->GetObject(1)->GetPropertyById(kWide)->AsString(), "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
        store->GetObject(1)->GetPropertyById(kDelta)->SetAsInteger(-300);
        store->GetObject(2)->GetPropertyById(kTitle)->SetAsString("only two");
        store->GetObject(3)->GetPropertyById(kCount)->SetAsInteger(0);
        store->GetObject(4)->GetPropertyById(255)->SetAsInteger(-255);
        store->Save();
    }
    const TBytes saved = ReadFile(Name);
    for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(BlockOf(saved, id), BlockOf(Fixture, id)) << "object " << id;
    auto store = Open();
    ExpectKindsTexts(*store);
}

TEST_F(StoredValuesTest, TextsChangeBetweenNarrowWideAndDefault) {
    const std::string wide = "\xE2\x82\xAC \xF0\x9F\x98\x80";
    {
        auto store = Open();
        TStoredObject* first = store->GetObject(1);
        auto* title = static_cast<TStringProperty*>(first->GetPropertyById(kTitle));
        auto* wideProp = static_cast<TStringProperty*>(first->GetPropertyById(kWide));
        title->SetValue(wide);
        EXPECT_TRUE(title->LastModified());
        title->SetValue(wide);
        EXPECT_FALSE(title->LastModified());
        wideProp->SetValue("plain");
        EXPECT_EQ(wideProp->Value(), "plain");
        // Short texts are kept apart from longer ones: both ways across the edge.
        auto* note = static_cast<TStringProperty*>(first->GetPropertyById(kNote));
        note->SetValue("fifteen letters");
        note->SetValue("sixteen letters!");
        EXPECT_EQ(note->Value(), "sixteen letters!");
        note->SetValue("sixteen letters!");
        EXPECT_FALSE(note->LastModified());
        wideProp->SetValue("a text longer than a short one");
        wideProp->SetValue("plain");
        // A new object's property made with a default: the default is its value until set, and
        // setting the default stores nothing.
        auto* fresh = new TStoredObject(store.get(), "Kinds");
        auto* extra = new TStringProperty(fresh, "Extra", "", "fallback");
        EXPECT_EQ(extra->Value(), "fallback");
        extra->SetValue("other");
        EXPECT_EQ(extra->Value(), "other");
        extra->SetValue("fallback");
        EXPECT_TRUE(extra->LastModified());
        EXPECT_EQ(extra->Value(), "fallback");
        fresh->GetPropertyById(kTitle)->SetAsString("");
        EXPECT_FALSE(fresh->GetPropertyById(kTitle)->LastModified());
        store->Save();
        TSizeEncAccess enc;
        extra->WriteToStream(enc);
        EXPECT_EQ(extra->PropSize, 0);
    }
    auto store = Open();
    EXPECT_EQ(store->GetObject(1)->GetPropertyById(kTitle)->AsString(), wide);
    EXPECT_EQ(store->GetObject(1)->GetPropertyById(kWide)->AsString(), "plain");
    EXPECT_EQ(store->GetObject(1)->GetPropertyById(kNote)->AsString(), "sixteen letters!");
    TStoredObject* fresh = store->GetObject(5);
    EXPECT_EQ(fresh->GetPropertyByName("Extra")->AsString(), "");
    EXPECT_EQ(fresh->GetPropertyById(kTitle)->AsString(), "");
}

// The ids of an object's data block, in their order.
std::vector<uint32_t> StoredBlockIds(TBytes block) {
    TSizeEncAccess enc(block.data(), int32_t(block.size()));
    uint32_t count = 0;
    enc.ReadVEncUnsigned(count);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, size = 0;
        enc.ReadVEncUnsigned(id);
        enc.ReadVEncUnsigned(size);
        ids.push_back(id);
        enc.SetPos(enc.Pos() + int32_t(size));
    }
    return ids;
}

// An object read before any property is asked for: the properties its data holds come first,
// those asked for later or made by name join them, and all are written in id order.
TEST_F(StoredValuesTest, ObjectReadFirstTakesLaterPropertiesInIdOrder) {
    int32_t laterId = 0;
    {
        auto store = Open();
        TStoredObject* second = store->GetObject(2);
        second->EnsureLoaded();
        EXPECT_NE(second->PropertyAt(kCount), nullptr);
        EXPECT_NE(second->PropertyAt(kTitle), nullptr);
        EXPECT_EQ(second->PropertyAt(kFlag), nullptr);
        EXPECT_EQ(second->GetPropertyById(kTitle)->AsString(), "only two");
        second->GetPropertyById(kFlag)->SetAsBoolean(true);
        second->GetPropertyById(kNote)->SetAsString("a note longer than a short text");
        auto* later = new TIntProperty(second, "Later", "");
        later->SetValue(-2);
        laterId = later->PropId;
        EXPECT_EQ(second->GetPropertyById(laterId), later);
        EXPECT_EQ(later->StoredObject(), second);
        EXPECT_EQ(second->GetPropertyById(kNote)->StoredObject(), second);
        EXPECT_EQ(second->GetPropertyById(kCount)->StoredObject(), second);
        store->Save();
    }
    EXPECT_EQ(StoredBlockIds(BlockOf(ReadFile(Name), 2)),
              (std::vector<uint32_t>{kFlag, kCount, kTitle, kNote, uint32_t(laterId)}));
    auto store = Open();
    TStoredObject* second = store->GetObject(2);
    second->EnsureLoaded();
    EXPECT_EQ(second->GetPropertyById(kFlag)->AsString(), "Yes");
    EXPECT_EQ(second->GetPropertyById(kCount)->AsInteger(), 7);
    EXPECT_EQ(second->GetPropertyById(kNote)->AsString(), "a note longer than a short text");
    EXPECT_EQ(second->GetPropertyById(laterId)->AsInteger(), -2);
    EXPECT_EQ(second->GetPropertyById(kDelta)->AsInteger(), 0);
}

// The object headers of a save go out in pieces: a store of more objects than one piece keeps
// every object's place, saved whole and after one change near its end.
TEST_F(StoredValuesTest, ManyObjectsKeepTheirPlacesAcrossSaves) {
    const std::string name = Dir + "/many.obj";
    constexpr int32_t count = 2 * 4096 + 3;
    auto openMany = [&] { return std::make_unique<TStoredObjects>(name, true, true, true); };
    {
        auto store = openMany();
        store->NewObject();
        for (int32_t i = 1; i < count; ++i)
            static_cast<TIntProperty*>((new TStoredObject(store.get(), "Row"))->AddProperty("N", ptInt))->SetValue(i);
        store->Save();
    }
    {
        auto store = openMany();
        static_cast<TIntProperty*>(store->GetObject(count - 2)->GetPropertyById(1))->SetValue(-5);
        store->Save();
    }
    auto store = openMany();
    ASSERT_EQ(store->ObjectCount(), count);
    for (int32_t i = 1; i < count; ++i)
        ASSERT_EQ(store->GetObject(i)->GetPropertyById(1)->AsInteger(), i == count - 2 ? -5 : i) << i;
}

}  // namespace
}  // namespace tarvik
