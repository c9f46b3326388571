// Object, collection and reference properties: payloads, ownership, moves, lookup ids and
// references that stop resolving when their target goes.

#include "FileTestSupport.h"

#include "storage/StoredLinkProperties.h"
#include "storage/StoredProperties.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Each test starts from a store holding one named root object, attaches a link property to it with
// new, and drives that property directly. Results are checked three ways: through the property's
// own getters, through the bytes it writes, and through what the store still finds by id. Objects
// made by Named belong to the store but to no collection until a test adds them.
class StoredLinkPropertiesTest : public storage_test::TFileTest {
protected:
    StoredLinkPropertiesTest() : TFileTest("tarvik-stored-links", "links.obj") {}
    void SetUp() override {
        TFileTest::SetUp();
        Store = std::make_unique<TStoredObjects>(Name, true, true, true);
        Root = Store->NewObject();
        Root->SetName("root");
    }
    // The store goes before the base class tears down, since it works on the file the base set up.
    // Root points to nothing valid after this.
    void TearDown() override {
        Store.reset();
        TFileTest::TearDown();
    }
    TStoredObject* Named(const std::string& name) {
        TStoredObject* o = Store->NewObject();
        o->SetName(name);
        return o;
    }
    std::vector<std::string> Names(TCollectionProperty* c) {
        std::vector<std::string> names;
        TCollectionPropertyEnumerator e(c);
        while (e.MoveNext()) names.push_back(e.Current()->Name());
        return names;
    }
    // Writes the property to memory and reads it back from the start: first its id, then the
    // payload size, both variable-length. The position then stands at the payload, so the result
    // leaves out those two leading numbers.
    static storage_test::TBytes Payload(TStoredProperty* p) {
        TSizeEncAccess enc;
        p->WriteToStream(enc);
        enc.SetPos(0);
        uint32_t id = 0, size = 0;
        enc.ReadVEncUnsigned(id);
        enc.ReadVEncUnsigned(size);
        return storage_test::TBytes(enc.Memory() + enc.Pos(), enc.Memory() + enc.Pos() + size);
    }

    std::unique_ptr<TStoredObjects> Store;
    // Not owned: it is valid only as long as the store made in SetUp. A test that reopens the
    // store must fetch the root again by id.
    TStoredObject* Root = nullptr;
};

TEST_F(StoredLinkPropertiesTest, CollectionPayloadsMovesAndDeletes) {
    auto* items = new TCollectionProperty(Root, "Items", &TStoredObject::StaticClass);
    EXPECT_EQ(Payload(items), storage_test::TBytes{});
    items->Add(int32_t(3));
    items->Add(int32_t(300));
    // The count comes first, then the ids. A set top bit marks a one-byte number, so 0x82 is 2 and
    // 0x83 is 3. A leading 01 marks two bytes, so 0x41 0x2C is 1 * 256 + 44 = 300.
    EXPECT_EQ(Payload(items), (storage_test::TBytes{0x82, 0x83, 0x41, 0x2C}));
    items->Release(1);
    items->Release(0);

    struct Case {
        int32_t from, to;
        std::vector<std::string> order;
    };
    // The target index counts places after the item is taken out: moving A from 0 to 2 leaves B, C
    // and puts A behind them. The last case leaves A, B, C in order, which the checks after the
    // loop rely on.
    for (const Case& c : {Case{0, 2, {"B", "C", "A"}}, Case{2, 0, {"C", "A", "B"}}, Case{1, 1, {"A", "B", "C"}}}) {
        while (items->Count() > 0) items->Release(0);
        for (const char* n : {"A", "B", "C"}) items->Add(Named(n));
        items->Move(c.from, c.to);
        EXPECT_EQ(Names(items), c.order) << c.from << "->" << c.to;
    }
    // With three items, index 3 is one past the end, both as a target and for reading.
    EXPECT_THROW(items->Move(0, 3), EAssertionFailed);
    EXPECT_THROW(items->GetItem(3), EAssertionFailed);

    TStoredObject* a = items->GetByName("A");
    TStoredObject* b = items->GetByName("B");
    const int32_t aId = a->Id(), bId = b->Id();
    EXPECT_EQ(a->Collection(), items);
    EXPECT_EQ(a->ParentObj(), Root);
    // Release takes the item out of the collection but leaves the object in the store, unlike
    // Delete below.
    items->Release(items->IndexOf(b));
    EXPECT_EQ(Store->GetObject(bId), b);
    EXPECT_EQ(b->ParentId(), Root->Id());
    a->Delete();  // an item of a collection leaves the store
    EXPECT_EQ(Store->GetObject(aId), nullptr);
    EXPECT_EQ(Names(items), std::vector<std::string>{"C"});
    EXPECT_THROW(items->Add(Root), EAssertionFailed);

    // Names: unique names, and cloning.
    TStoredObject* layer = items->New();
    layer->SetName("Layer");
    items->New()->SetName("Layer 2");
    TStoredObject* third = items->New();
    third->SetUniqueName("Layer");
    EXPECT_EQ(third->Name(), "Layer 3");
    // An object's own name does not count as taken, so asking again for the name it already has
    // changes nothing.
    third->SetUniqueName("Layer 3");
    EXPECT_EQ(third->Name(), "Layer 3");
    EXPECT_EQ(items->Clone(layer), layer);
    TStoredObject* same = Named("Layer");
    // An outside object that matches an item gives back that item and no copy is made. Below,
    // Width 2 against 1 makes the two differ, so a new item is made.
    EXPECT_EQ(items->Clone(same), layer);
    (new TIntProperty(layer, "Width", ""))->SetValue(1);
    TStoredObject* other = Named("Layer");
    static_cast<TIntProperty*>(other->AddProperty("Width", ptInt))->SetValue(2);
    TStoredObject* clone = items->Clone(other);
    EXPECT_NE(clone, layer);
    EXPECT_EQ(clone->Name(), "Layer2");  // unique with an empty separator
}

TEST_F(StoredLinkPropertiesTest, LookupIdsStayWithTheirItems) {
    auto* items = new TLookupCollectionProperty(Root, "Styles", &TStoredObject::StaticClass);
    for (const char* n : {"A", "B", "C"}) items->Add(Named(n));
    // B goes and takes lookup id 2 with it. A and C keep 1 and 3, and D, added next, gets 4, not
    // the freed 2.
    items->Delete(1);
    EXPECT_EQ(items->GetLookupId(0), 1);
    EXPECT_EQ(items->GetLookupId(1), 3);
    items->Add(Named("D"));
    EXPECT_EQ(items->GetLookupId(2), 4);
    items->Move(2, 0);
    EXPECT_EQ(items->GetLookupId(0), 4);
    EXPECT_EQ(items->GetByLookupId(3)->Name(), "C");
    EXPECT_EQ(items->GetByLookupId(3)->LookupId(), 3);
    // Taken now because Root dies with the store that is reset below.
    const int32_t rootId = Root->Id();
    Store->Save();
    Store.reset();
    Store = std::make_unique<TStoredObjects>(Name, false, true, true);
    // The cast also checks that the property comes back from the file as a lookup collection, not
    // as a plain one.
    auto* back = dynamic_cast<TLookupCollectionProperty*>(Store->GetObject(rootId)->GetPropertyByName("Styles"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetByLookupId(4)->Name(), "D");
    EXPECT_EQ(Names(back), (std::vector<std::string>{"D", "A", "C"}));
}

TEST_F(StoredLinkPropertiesTest, ObjectPropertyOwnsWithoutDeleting) {
    // Static, so that the class description outlives the store, which is destroyed only in
    // TearDown, after the test body has ended.
    static const TStoredObjectClass settings{"TSettings", &TStoredObject::StaticClass, &TStoredObject::CreateFromStorage};
    auto* prop = new TObjectProperty(Root, "Settings", &settings);
    TStoredObject* child = prop->TheObject();  // created on first read
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->StoredClassName(), "TSettings");
    EXPECT_EQ(child->ParentProp(), prop);
    // The payload is the bare id in one byte, without the marker bit that collection ids carry.
    EXPECT_EQ(Payload(prop), storage_test::TBytes{uint8_t(child->Id())});
    child->Delete();  // only detaches
    EXPECT_EQ(prop->ObjectId(), 0);
    EXPECT_EQ(Store->GetObject(child->Id()), child);
}

TEST_F(StoredLinkPropertiesTest, ReferencesResolveByMagicNumber) {
    TStoredObject* target = Named("Roads");
    auto* ref = new TObjReference(Root, "Style", false);
    ref->SetToObject(nullptr);
    EXPECT_FALSE(Root->IsModified() && ref->Modified());
    EXPECT_EQ(ref->AsString(), "Reference to nothing");
    ref->SetToObject(target);
    EXPECT_EQ(ref->ToObject(), target);
    EXPECT_EQ(ref->AsString(), "Reference to TStoredObject #" + std::to_string(target->Id()) + " \"Roads\"");
    auto* list = new TObjReferenceList(Root, "Links", ptObjRefList, 0, "");
    list->AddObject(target);
    list->AddObject(target);
    // Adding the same target twice keeps one entry.
    EXPECT_EQ(list->Count(), 1);
    TStoredObject* other = Named("Rivers");
    list->AddObject(other);
    EXPECT_EQ(list->AsString(),
              "Reference to TStoredObject #" + std::to_string(target->Id()) + "," + std::to_string(other->Id()) + ",");
    int fired = 0;
    ref->OnDelete = [&] { ++fired; };
    // Deleting the target fires the hook once and empties the reference. In the list, entry 0
    // stays in place but resolves to null, so the entry for Rivers keeps index 1.
    Store->DeleteObject(target->Id());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(ref->AsString(), "Reference to nothing");
    EXPECT_EQ(list->GetToObject(0), nullptr);
    list->RemoveObject(other);
    TStoredObject* third = Named("Lakes");
    list->AddObject(third);
    EXPECT_EQ(list->Count(), 2);  // the cleared slot was reused
    EXPECT_EQ(list->GetToObject(1), third);  // the slot of the removed entry
    TStoredObjects second(Dir + "/second.obj", true, true, true);
    second.NewObject();
    // A reference can only point into its own store, so a target from another one is refused.
    EXPECT_THROW(ref->SetToObject(second.NewObject()), Exception);
}

}  // namespace
}  // namespace tarvik
