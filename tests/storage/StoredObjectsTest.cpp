// The stored-object file: lazy reopen, copy of unchanged data, byte-exact payloads, schema
// tables, references across stores, backup rotation, damaged files and crash safety of a save.

#include "FileTestSupport.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "storage/StoredProperties.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace tarvik {
namespace {

using storage_test::TBytes;

// The fixture's static helpers take file bytes apart without a TStoredObjects, so a test can
// compare the layout on disk with what the store reports. They check no bounds and are only for
// files that a store has just written.
class StoredObjectsTest : public storage_test::TScriptedFileTest {
protected:
    StoredObjectsTest() : TScriptedFileTest("tarvik-stored", "store.obj") {}
    // Without a name the fixture's own file is opened. Each call builds a new store, so a test
    // that wants to read from disk must first let the previous store go.
    std::unique_ptr<TStoredObjects> Open(const std::string& name = {}) {
        return std::make_unique<TStoredObjects>(name.empty() ? Name : name, true, true, true);
    }
    // The bytes are copied into a struct instead of being cast in place, which avoids depending on
    // the vector's alignment. The file must hold at least sizeof(TStoreFileHeader) bytes.
    static TStoreFileHeader HeaderOf(const TBytes& file) {
        TStoreFileHeader h;
        std::memcpy(&h, file.data(), sizeof(h));
        return h;
    }
    // Object headers lie 44 bytes apart from ObjectStart and are indexed by id from 0, so id 2 is
    // read at ObjectStart + 88.
    static TObjectHeader ObjectHeaderOf(const TBytes& file, int32_t id) {
        TObjectHeader h;
        std::memcpy(&h, file.data() + HeaderOf(file).ObjectStart + 44 * id, sizeof(h));
        return h;
    }
    // Gives the property block that the object's header points to, which is the half-open range
    // from FilePointer to FilePointer + DataSize.
    static TBytes DataOf(const TBytes& file, int32_t id) {
        const TObjectHeader h = ObjectHeaderOf(file, id);
        return TBytes(file.begin() + h.FilePointer, file.begin() + h.FilePointer + h.DataSize);
    }

    // A root "Map" with n children of class "Layer", each named and holding three values.
    void MakeLayers(TStoredObjects& store, int n) {
        // Constructing an object with a store enters it there, which is why nothing here keeps or
        // deletes the pointers. In an empty store the root gets id 0 and layer i gets id i + 1,
        // and the tests below count on that.
        TStoredObject* root = new TStoredObject(&store, "Map");
        root->SetName("root");
        for (int i = 0; i < n; ++i) {
            auto* layer = new TStoredObject(&store, "Layer");
            layer->SetName("layer " + std::to_string(i));
            layer->SetParentId(root->Id());
            // Layer 0 gets -7 and layer 2 gets 1993, so both signs and different encoded lengths
            // occur.
            static_cast<TIntProperty*>(layer->AddProperty("Count", ptInt))->SetValue(i * 1000 - 7);
            static_cast<TStringProperty*>(layer->AddProperty("Title", ptString))->SetValue("Title " + std::to_string(i));
            // The fraction 0.125 is exact in binary and needs just the three decimals that -3
            // keeps, so the value comes back unchanged.
            static_cast<TFloatProperty*>(layer->AddProperty("Scale", ptFloat, -3))->SetValue(i + 0.125);
        }
    }
};

// A file of length zero opens as a new store, unlike the file cut to 40 bytes in
// DamagedFilesEndInClearErrors, which is refused.
TEST_F(StoredObjectsTest, ZeroByteFileIsAnEmptyStoreAndFirstObjectIsTheRoot) {
    WriteFile(Name, {});
    auto store = Open();
    EXPECT_EQ(store->ObjectCount(), 0);
    TStoredObject* root = store->NewObject();
    EXPECT_EQ(root->Id(), 0);
    EXPECT_EQ(root->StoredClassName(), "TStoredObject");
    EXPECT_GT(root->MagicNumber(), 0);
    EXPECT_EQ(root->ParentObj(), nullptr);
    // A new object with no properties writes the count 0.
    TSizeEncAccess enc;
    root->WritePropsToStream(enc);
    EXPECT_EQ(TBytes(enc.Memory(), enc.Memory() + enc.Size()), TBytes{0});
}

TEST_F(StoredObjectsTest, SaveAndLazyReopenGiveTheSameObjects) {
    {
        auto store = Open();
        MakeLayers(*store, 5);
        store->Save();
    }
    auto store = Open();
    ASSERT_EQ(store->ObjectCount(), 6);
    TStoredObject* layer = store->GetObject(3);
    // This check has to come before the first property access, because reading Count below loads
    // the object's data and turns IsLoaded to true.
    EXPECT_FALSE(layer->IsLoaded());
    EXPECT_EQ(layer->Name(), "layer 2");
    EXPECT_EQ(layer->StoredClassName(), "Layer");
    EXPECT_EQ(layer->ParentObj(), store->GetObject(0));
    EXPECT_EQ(layer->GetPath("->"), "root->layer 2");
    EXPECT_EQ(layer->GetPropertyByName("Count")->AsInteger(), 1993);
    EXPECT_TRUE(layer->IsLoaded());
    EXPECT_EQ(layer->GetPropertyByName("Title")->AsString(), "Title 2");
    EXPECT_DOUBLE_EQ(layer->GetPropertyByName("Scale")->AsFloat(), 2.125);
    // The name belongs to layer 4 but the magic number to layer 2. Both conditions must hold for
    // one object, so nothing is found.
    EXPECT_EQ(store->FindObject(nullptr, "layer 4", layer->MagicNumber()), nullptr);
    TStoredObject* four = store->GetObject(5);
    // The search includes the object it starts from: id 5 is layer 4 and finds itself.
    EXPECT_EQ(four->FindObject("layer 4", nullptr, 0, 0), four);
    // FindObject by class: the root is never returned.
    EXPECT_EQ(store->QuickListAll(nullptr).size(), 6u);
}

// Objects read lazily in an order that jumps back and forth over far more data than one
// read-ahead holds give the values written; so do they after a save that copied them unchanged
// beside a changed one.
TEST_F(StoredObjectsTest, LazyReadsInAnyOrderGiveTheValuesWritten) {
    constexpr int n = 3000;  // about 150 KB of data: several read-ahead blocks
    {
        auto store = Open();
        MakeLayers(*store, n);
        // The run of x's varies from 0 to 19 and the two characters after it lie outside ASCII, so
        // the blocks differ in length. For i = 23 the text is three x's, the two characters, a
        // space and 23.
        for (int i = 0; i < n; ++i)
            static_cast<TStringProperty*>(store->GetObject(i + 1)->AddProperty("Note", ptString))
                ->SetValue(std::string(size_t(i % 20), 'x') + "\u00e9\u20ac " + std::to_string(i));
        store->Save();
    }
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    // The seed is fixed, so a failure comes back with the same reading order.
    std::shuffle(order.begin(), order.end(), std::mt19937(73));
    // The argument changed is a layer index, not an object id, and -1 means that no layer was
    // changed. A failing ASSERT leaves only this lambda, not the test around it.
    auto check = [&](TStoredObjects& store, int changed) {
        for (int i : order) {
            TStoredObject* layer = store.GetObject(i + 1);
            ASSERT_EQ(layer->GetPropertyByName("Count")->AsInteger(), i == changed ? -1 : i * 1000 - 7) << i;
            ASSERT_EQ(layer->GetPropertyByName("Title")->AsString(), "Title " + std::to_string(i)) << i;
            ASSERT_DOUBLE_EQ(layer->GetPropertyByName("Scale")->AsFloat(), i + 0.125) << i;
            ASSERT_EQ(layer->GetPropertyByName("Note")->AsString(),
                      std::string(size_t(i % 20), 'x') + "\u00e9\u20ac " + std::to_string(i))
                << i;
        }
    };
    {
        auto store = Open();
        // Reading everything first means that the save below runs with every layer loaded but only
        // one of them changed.
        check(*store, -1);
        // Id 1501 is layer 1500, since the root takes id 0. Its Count goes from 1499993 to -1, and
        // the last check is therefore given 1500.
        static_cast<TIntProperty*>(store->GetObject(1501)->GetPropertyByName("Count"))->SetValue(-1);
        store->Save();
    }
    auto store = Open();
    check(*store, 1500);
}

// A property found by name is the first of that name, whatever order the names are asked in;
// a damaged file that gives two properties one name answers with the first of them.
TEST_F(StoredObjectsTest, PropertyLookupByNameFindsTheFirstOfTheName) {
    const std::vector<std::string> names = {"Alpha", "Beta", "Gamma", "Delta", "Omega"};
    {
        auto store = Open();
        auto* o = new TStoredObject(store.get(), "Kinds");
        for (const std::string& n : names) o->AddProperty(n, ptInt);
        const int32_t cls = o->ClassId();
        // The sequence runs forward, backward and repeats names, so an answer that depended on the
        // previous lookup would show. Property ids start at 1, hence the i + 1 below.
        std::vector<int> order = {0, 1, 2, 3, 4, 4, 3, 0, 2, 2, 1, 4, 0};
        for (int i : order) {
            int32_t id = 0;
            ASSERT_TRUE(store->HasProperty(cls, names[size_t(i)], id));
            EXPECT_EQ(id, i + 1) << names[size_t(i)];
        }
        // Starts at -1 so that the 0 checked below must have been written by the failed lookup.
        int32_t none = -1;
        EXPECT_FALSE(store->HasProperty(cls, "Zeta", none));
        EXPECT_EQ(none, 0);
        store->Save();
    }
    // "Gamma" renamed "Alpha" in the file's class table: the same length, so only the
    // characters change (UTF-16LE).
    TBytes file = ReadFile(Name);
    const std::u16string gamma = u"Gamma", alpha = u"Alpha";
    // The characters are compared as raw bytes in host order, which matches the file's UTF-16LE
    // only on a little-endian machine.
    const auto* from = reinterpret_cast<const uint8_t*>(gamma.data());
    auto at = std::search(file.begin(), file.end(), from, from + gamma.size() * 2);
    // The iterator is dereferenced in the next statement, so the test must stop here if the name
    // was not found.
    ASSERT_NE(at, file.end());
    std::memcpy(&*at, alpha.data(), alpha.size() * 2);
    WriteFile(Name, file);
    auto store = Open();
    const int32_t cls = store->GetObject(0)->ClassId();
    // After the patch ids 1 and 3 are both called Alpha, and the lookup has to answer 1 each time,
    // also after Delta has been asked for in between.
    for (const char* asked : {"Alpha", "Delta", "Alpha", "Alpha"}) {
        int32_t id = 0;
        ASSERT_TRUE(store->HasProperty(cls, asked, id));
        EXPECT_EQ(id, std::string(asked) == "Alpha" ? 1 : 4) << asked;
    }
}

TEST_F(StoredObjectsTest, ChangingOneObjectRewritesOnlyItsData) {
    {
        auto store = Open();
        MakeLayers(*store, 4);
        store->Save();
    }
    const TBytes before = ReadFile(Name);
    {
        auto store = Open();
        // The longer title makes the block of object 2 grow, so the blocks of objects 3 and 4
        // cannot simply be expected at their old positions. Their bytes must still be equal, which
        // the loop below checks through each file's own headers.
        store->GetObject(2)->GetPropertyByName("Title")->SetAsString("a much longer title than before");
        store->Save();
    }
    const TBytes after = ReadFile(Name);
    // One save raises the file revision by one. An object that was written anew takes this number,
    // while a copied object keeps the revision it had.
    EXPECT_EQ(HeaderOf(after).FileRevision, HeaderOf(before).FileRevision + 1);
    int32_t lastEnd = 0;
    for (int32_t id = 0; id < 5; ++id) {
        const TObjectHeader o = ObjectHeaderOf(after, id);
        // A gap between blocks would pass here, but an overlap or a block out of id order would
        // not.
        EXPECT_GE(o.FilePointer, lastEnd) << "blocks in ascending id";
        lastEnd = o.FilePointer + o.DataSize;
        if (id == 2) {
            EXPECT_NE(DataOf(after, id), DataOf(before, id));
            EXPECT_EQ(o.Revision, HeaderOf(after).FileRevision);
        } else {
            EXPECT_EQ(DataOf(after, id), DataOf(before, id)) << id;
            EXPECT_EQ(o.Revision, ObjectHeaderOf(before, id).Revision) << id;
        }
    }
    // The last block ends exactly at the end of the file, so nothing may follow the object data.
    EXPECT_EQ(size_t(lastEnd), after.size());
    auto store = Open();
    EXPECT_EQ(store->GetObject(2)->GetPropertyByName("Title")->AsString(), "a much longer title than before");
    EXPECT_EQ(store->GetObject(4)->GetPropertyByName("Count")->AsInteger(), 2993);
}

// Each case adds one property to the same object. The object is then written to a memory stream
// and taken apart by hand, and after that it is saved and read back as text through a reopened
// store.
TEST_F(StoredObjectsTest, PayloadsAreByteExact) {
    auto store = Open();
    TStoredObject* root = store->NewObject();
    auto* obj = new TStoredObject(store.get(), "Kinds");
    // The name must equal the one the set function gives its property, because the loop below
    // matches the stream against the cases by position and compares the names.
    struct Case {
        const char* name;
        std::function<void(TStoredObject*)> set;
        TBytes payload;
    };
    const TEnumTypeInfo abc{"TABC", {"A", "B", "C"}};
    // Integers are written low byte first in as few bytes as keep the value, and zero takes none.
    // Signed 200 is C8 00, because C8 alone would read back as -56, while unsigned 200 needs only
    // C8. A value equal to its default, an unknown boolean and a double as small as 5e-15 also
    // give an empty payload.
    const Case cases[] = {
        {"int zero", [](TStoredObject* o) { new TIntProperty(o, "int zero", ""); }, {}},
        {"int -1", [](TStoredObject* o) { (new TIntProperty(o, "int -1", ""))->SetValue(-1); }, {0xFF}},
        {"int 200", [](TStoredObject* o) { (new TIntProperty(o, "int 200", ""))->SetValue(200); }, {0xC8, 0x00}},
        {"uint 200", [](TStoredObject* o) { (new TUIntProperty(o, "uint 200", ""))->SetValue(200); }, {0xC8}},
        {"uint big",
         [](TStoredObject* o) { (new TUIntProperty(o, "uint big", ""))->SetValue(0x01020304); },
         {0x04, 0x03, 0x02, 0x01}},
        {"float",
         [](TStoredObject* o) {
             // With -2 the value is held in hundredths and cut, not rounded: 12.345 becomes 1234,
             // which is 0x04D2 and is written as D2 04. 12.349 also becomes 1234, so the second
             // SetValue counts as no change.
             auto* p = new TFloatProperty(o, "float", -2, "");
             p->SetValue(12.345);
             p->SetValue(12.349);
             EXPECT_FALSE(p->LastModified());
         },
         {0xD2, 0x04}},
        {"double tiny", [](TStoredObject* o) { (new TDoubleProperty(o, "double tiny", ""))->SetValue(5e-15); }, {}},
        {"double one",
         [](TStoredObject* o) { (new TDoubleProperty(o, "double one", ""))->SetValue(1.0); },
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"string default",
         [](TStoredObject* o) { (new TStringProperty(o, "string default", "", "New"))->SetValue("New"); },
         {}},
        {"string",
         [](TStoredObject* o) { (new TStringProperty(o, "string", "", ""))->SetValue("A\xC3\xA9"); },
         {0xC1, 0x40, 0xE9}},  // VEnc units: 'A' in one byte, U+00E9 in two
        {"string ascii",
         [](TStoredObject* o) { (new TStringProperty(o, "string ascii", "", ""))->SetValue("Az~"); },
         {0xC1, 0xFA, 0xFE}},
        {"bool unknown", [](TStoredObject* o) { new TBooleanProperty(o, "bool unknown", tbUnknown, ""); }, {}},
        {"bool false",
         [](TStoredObject* o) { (new TBooleanProperty(o, "bool false", tbUnknown, ""))->SetValue(false); },
         {2}},
        {"set",
         [&](TStoredObject* o) {
             auto* p = new TSetProperty(o, "set", abc, "");
             // The value is a bit mask over the enumeration: 5 is bits 0 and 2, which are A and C.
             p->SetValue(5);
             EXPECT_EQ(p->AsString(), "A,C");
         },
         {5}},
        {"bytes", [](TStoredObject* o) { (new TStreamProperty(o, "bytes", ""))->SetData("xyz", 3); }, {'x', 'y', 'z'}},
    };
    // The order of creation is the order in which the properties are written, and the reading loop
    // relies on it.
    for (const Case& c : cases) c.set(obj);
    TSizeEncAccess enc;
    obj->WritePropsToStream(enc);
    // The same stream was just written to, so it must be rewound before it can be read.
    enc.SetPos(0);
    uint32_t count = 0;
    enc.ReadVEncUnsigned(count);
    ASSERT_EQ(count, std::size(cases));
    for (const Case& c : cases) {
        // Each entry is id, size and then payload, and must be read in that order to reach the
        // next entry. A property with an empty payload still has its id and a size of 0.
        uint32_t id = 0, size = 0;
        enc.ReadVEncUnsigned(id);
        enc.ReadVEncUnsigned(size);
        EXPECT_EQ(obj->GetPropertyById(int32_t(id))->PropName(), c.name);
        TBytes payload(size);
        if (size) enc.Read(payload.data(), int32_t(size));
        EXPECT_EQ(payload, c.payload) << c.name;
    }
    (void)root;
    store->Save();
    // The old store must be gone before the next Open. In the assignment alone, the new store
    // would be built while the old one still had the file open.
    store.reset();
    // Read back through the class descriptions.
    store = Open();
    TStoredObject* back = store->GetObject(1);
    // 16909060 is 0x01020304 in decimal, and 12.34 is the cut value from above. The text New
    // equalled its default and was not written, so the reopened property reads as empty.
    const std::pair<const char*, std::string> texts[] = {
        {"int -1", "-1"},        {"int 200", "200"},       {"uint big", "16909060"},    {"float", "12.34"},
        {"double tiny", "0"},    {"string default", ""},   {"string", "A\xC3\xA9"},     {"bool false", "No"},
        {"set", "A,C"},          {"bytes", "Binary data (3 bytes)"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(back->GetPropertyByName(name)->AsString(), text) << name;
    EXPECT_STREQ(back->GetPropertyByName("set")->ClassName(), "TSetProperty");
}

TEST_F(StoredObjectsTest, AccessorsAndSettersFollowTheirKinds) {
    auto store = Open();
    store->NewObject();
    auto* obj = new TStoredObject(store.get(), "Kinds");
    auto* b = new TBooleanProperty(obj, "Visible", tbUnknown, "");
    b->SetValue(true);
    EXPECT_TRUE(b->LastModified());
    // LastModified tells whether the latest SetValue changed the value, not whether the property
    // was ever changed, so setting true again clears it.
    b->SetValue(true);
    EXPECT_FALSE(b->LastModified());
    // The word true is accepted in capitals. Other text such as on is taken as false and raises no
    // error.
    b->SetAsString("TRUE");
    EXPECT_TRUE(b->Value());
    b->SetAsString("on");
    EXPECT_FALSE(b->Value());
    auto* s = new TStringProperty(obj, "Caption", "", "");
    s->SetValue("x1");
    // Converting bad text fails differently by direction: reading x1 as an integer throws, while
    // giving an integer property text that is no number sets it to 0.
    EXPECT_THROW(s->AsInteger(), EConvertError);
    auto* i = new TIntProperty(obj, "Width", "");
    i->SetAsString("not a number");
    EXPECT_EQ(i->Value(), 0);
    try {
        // An integer property does not widen itself to a floating-point value. The error names the
        // property and the kind that was asked for.
        i->AsFloat();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot access property Width as Double");
    }
    try {
        i->Assign(s, nullptr, nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot assign TStringProperty to TIntProperty");
    }
    // Width exists as an integer. Asking for it as a string is an error, but asking for it as a
    // set returns the existing integer property unchanged in kind.
    EXPECT_THROW(obj->AddProperty("Width", ptString), Exception);
    EXPECT_EQ(obj->AddProperty("Width", ptSet), i);
    EXPECT_THROW(obj->GetPropertyByName("Height"), Exception);
}

TEST_F(StoredObjectsTest, NamesClassesAndEnumerations) {
    auto store = Open();
    TStoredObject* root = store->NewObject();
    root->SetName("  Main map  ");
    EXPECT_EQ(root->Name(), "Main map");
    // A name of blanks only is trimmed to nothing. The object then has name id 0, and the entry
    // that held Main map is counted as empty.
    root->SetName("   ");
    EXPECT_EQ(root->Name(), "");
    EXPECT_EQ(store->ObjectHeader(0).NameId, 0);
    EXPECT_EQ(store->FileHeader().EmptyNames, 1);

    // A chain of four classes of which the store enters three, ancestors first: TLayerBase gets
    // before + 1, TVectorLayer before + 2 and TPointLayer before + 3. The topmost class is left
    // out, so TLayerBase has parent 0.
    static const TStoredObjectClass base{"TProjectObject", nullptr, &TStoredObject::CreateFromStorage};
    static const TStoredObjectClass a{"TLayerBase", &base, &TStoredObject::CreateFromStorage};
    static const TStoredObjectClass b{"TVectorLayer", &a, &TStoredObject::CreateFromStorage};
    static const TStoredObjectClass c{"TPointLayer", &b, &TStoredObject::CreateFromStorage};
    const int32_t before = store->ClassCount();
    const int32_t id = store->GetClassId(&c);
    EXPECT_EQ(id, before + 3);
    EXPECT_EQ(store->ClassDescription(id).ParentClass, before + 2);
    EXPECT_EQ(store->ClassDescription(before + 1).ClassName, "TLayerBase");
    EXPECT_EQ(store->ClassDescription(before + 1).ParentClass, 0);

    // Values count from 0, so a two-value enumeration knows 0 and 1. A value out of range gives a
    // readable text, while an unknown enumeration id fails an assertion.
    const int32_t e = store->GetEnumId(TEnumTypeInfo{"TPenStyle", {"Solid", "Dash"}});
    EXPECT_EQ(store->GetEnumStr(e, 1), "Dash");
    EXPECT_EQ(store->GetEnumStr(e, 2), "Enum out of range TPenStyle(2)");
    EXPECT_EQ(store->GetEnumStr(e, -1), "Enum out of range TPenStyle(-1)");
    // The same type name with a longer list keeps its id, and the stored enumeration grows to
    // three values.
    EXPECT_EQ(store->GetEnumId(TEnumTypeInfo{"TPenStyle", {"Solid", "Dash", "Dot"}}), e);
    EXPECT_EQ(store->GetEnumCount(e), 3);
    EXPECT_THROW(store->GetEnumStr(e + 1, 0), EAssertionFailed);
}

// A new object is an instance of the class it was made as, before and after a reopen; a class
// nobody registered comes back as a plain object.
TEST_F(StoredObjectsTest, NewObjectsAnswerToTheClassTheyWereMadeAs) {
    static const TStoredObjectClass layer{"TLayer", &TStoredObject::StaticClass, &TStoredObject::CreateFromStorage};
    static const TStoredObjectClass style{"TStyle", &TStoredObject::StaticClass, &TStoredObject::CreateFromStorage};
    RegisteredClasses().push_back(&layer);
    // The list of registered classes is shared by the whole process. The guard takes the entry out
    // even when an ASSERT ends the test early, so later tests do not see it.
    TScopeGuard unregister([] { std::erase(RegisteredClasses(), &layer); });
    const struct {
        const TStoredObjectClass* made;    // as passed to NewObject
        const TStoredObjectClass* is;      // the class the instance answers to
        const TStoredObjectClass* other;   // a class it does not answer to
        const TStoredObjectClass* reopened;  // the class of its instance after a reopen
    } cases[] = {
        {nullptr, &TStoredObject::StaticClass, &layer, &TStoredObject::StaticClass},
        {&layer, &layer, &TStoredObject::StaticClass, &layer},
        {&style, &style, &layer, &TStoredObject::StaticClass},
    };
    std::vector<int32_t> ids;
    {
        auto store = Open();
        store->NewObject();  // the root
        for (const auto& c : cases) {
            TStoredObject* obj = store->NewObject(c.made);
            ids.push_back(obj->Id());
            EXPECT_EQ(obj->ClassType(), c.is) << c.is->Name;
            EXPECT_EQ(obj->StoredClassName(), c.is->Name);
            EXPECT_EQ(store->FetchObject(obj->Id(), c.is, 0), obj) << c.is->Name;
            // The class must match exactly: a TLayer object is not returned when its ancestor
            // TStoredObject is asked for. The magic number 0 leaves the object's own number
            // unchecked.
            EXPECT_EQ(store->FetchObject(obj->Id(), c.other, 0), nullptr) << c.is->Name;
            EXPECT_EQ(store->FindObject(c.is, "", obj->MagicNumber()), obj) << c.is->Name;
        }
        store->Save();
    }
    auto store = Open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The file keeps the class the object was made as. TStyle was not registered, so its
        // instance comes back as a plain TStoredObject although its header still names TStyle.
        EXPECT_EQ(store->ObjectHeader(ids[i]).ClassId, store->GetClassId(c.is)) << c.is->Name;
        TStoredObject* obj = store->FetchObject(ids[i], c.reopened, 0);
        ASSERT_NE(obj, nullptr) << c.is->Name;
        EXPECT_EQ(obj->ClassType(), c.reopened);
        EXPECT_EQ(store->FetchObject(ids[i], c.reopened, 0), obj) << c.is->Name;
    }
}

TEST_F(StoredObjectsTest, DeletingAnObjectKeepsItsSlotAndClearsReferencesToIt) {
    auto store = Open();
    TStoredObject* root = store->NewObject();
    auto* a = new TStoredObject(store.get(), "Item");
    auto* b = new TStoredObject(store.get(), "Item");
    // One reference record is linked from both ends: as the last incoming one of b and the last
    // outgoing one of a. Adding the same pair again below returns this record and makes no second
    // one.
    const int32_t ref = store->NewReference(a, b, 0);
    EXPECT_EQ(store->ObjectHeader(b->Id()).LastInRef, ref);
    EXPECT_EQ(store->ObjectHeader(a->Id()).LastOutRef, ref);
    EXPECT_EQ(b->FirstInRefObj(nullptr), a);
    EXPECT_EQ(b->NextInRefObj(nullptr), nullptr);
    EXPECT_EQ(a->AddOutReference(b, 0), ref);
    // Both numbers are copied before the deletion, because b must not be used after it.
    const int32_t bMagic = b->MagicNumber();
    const int32_t bId = b->Id();
    store->DeleteObject(bId);
    // The record survives the deletion of its target with id and magic number set to 0, so it can
    // be pointed at another object later.
    EXPECT_EQ(store->Reference(ref).ToId, 0);
    EXPECT_EQ(store->Reference(ref).ToMagic, 0);
    EXPECT_EQ(store->GetObject(bId), nullptr);
    EXPECT_EQ(store->FetchObject(bId, nullptr, bMagic), nullptr);
    EXPECT_EQ(store->ObjectCount(), 3);
    auto* c = new TStoredObject(store.get(), "Item");
    // The deleted object keeps its slot and still counts, so the next object gets id 3 and not the
    // freed id 2.
    EXPECT_EQ(c->Id(), 3);
    EXPECT_EQ(store->FileHeader().FirstDeleted, 0);
    EXPECT_EQ(store->FileHeader().LastDeleted, bId);
    // Remove with and without deleting the record.
    const int32_t r2 = store->NewReference(a, c, 0);
    // With false the record is only unlinked from its target and still knows where it came from.
    // With true it is cleared and counted as empty.
    store->RemoveReference(r2, false);
    EXPECT_EQ(store->ObjectHeader(c->Id()).LastInRef, 0);
    EXPECT_EQ(store->Reference(r2).FromId, a->Id());
    store->RemoveReference(r2, true);
    EXPECT_EQ(store->Reference(r2).FromId, 0);
    EXPECT_EQ(store->FileHeader().EmptyRefs, 1);
    // Reuses the record whose target was deleted and links it into the incoming references of c.
    store->ChangeReference(ref, c);
    EXPECT_EQ(store->Reference(ref).ToId, c->Id());
    EXPECT_EQ(store->ObjectHeader(c->Id()).LastInRef, ref);
    store->Save();
    store.reset();
    store = Open();
    // The reference is found again by its two ends after the reopen, so record ids are stable
    // across a save.
    EXPECT_EQ(store->GetObject(1)->AddOutReference(store->GetObject(3), 0), ref);
    EXPECT_EQ(store->GetObject(bId), nullptr);
    (void)root;
}

TEST_F(StoredObjectsTest, ReferenceAcrossStoresIsRecordedInBoth) {
    const std::string other = Dir + "/other.obj";
    {
        auto a = Open();
        auto b = Open(other);
        a->NewObject();
        b->NewObject();
        auto* from = new TStoredObject(a.get(), "Item");
        auto* to = new TStoredObject(b.get(), "Item");
        // Each store records the other file under its own number and keeps its own reference
        // record, so ra and rb are separate ids. Save is not called in this block: the second half
        // relies on both files being written by the time the stores are destroyed.
        const int32_t ra = a->NewReference(from, to, 0);
        EXPECT_EQ(a->Reference(ra).ToFile, 1);
        const int32_t rb = b->ObjectHeader(to->Id()).LastInRef;
        ASSERT_GT(rb, 0);
        EXPECT_EQ(b->Reference(rb).FromFile, 1);
        EXPECT_EQ(to->FirstInRefObj(nullptr), from);
    }
    auto b = Open(other);
    TStoredObject* to = b->GetObject(1);
    // Only the second file was opened here. Following the reference back opens the first one, as
    // the file name below shows.
    TStoredObject* from = to->FirstInRefObj(nullptr);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->ObjectStore()->FileName(), Name);
    EXPECT_EQ(from->Id(), 1);
    // The store reached through the reference has no owner in this test, so it is closed through
    // the common list of stores.
    ObjectStores().CloseAll();
}

TEST_F(StoredObjectsTest, BackupRotation) {
    const std::string backupDir = Dir + ".backup";
    std::filesystem::create_directories(backupDir);
    struct Case {
        int first, last;
        std::vector<int> remaining;
    };
    // The new backup takes the highest number plus one, and the ten newest stay. From 1 to 12 the
    // new one is 13 and 1 to 3 are removed; from 4 to 12 there is room for it. The range 0 to -1
    // creates no files, so numbering starts at 1.
    const Case cases[] = {
        {1, 12, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {4, 12, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {0, -1, {1}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(backupDir);
        std::filesystem::remove(Name);
        std::filesystem::create_directories(backupDir);
        for (int n = c.first; n <= c.last; ++n) WriteFile(backupDir + "/store.obj;" + std::to_string(n), {1});
        {
            // This save finds no earlier file and so makes no backup; otherwise the third case
            // would end with two.
            auto store = Open();
            store->NewObject();
            store->Save();
        }
        auto store = Open();
        store->GetObject(0)->SetName("x");
        store->Save();
        store->GetObject(0)->SetName("y");
        store->Save();  // the second save by the same store makes no backup
        std::vector<int> found;
        // The number follows the ten characters of "store.obj;". A directory is listed in no
        // particular order, hence the sort before comparing.
        for (const auto& e : std::filesystem::directory_iterator(backupDir))
            found.push_back(std::stoi(e.path().filename().string().substr(10)));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.remaining) << c.first << ".." << c.last;
    }
    // The backup directory lies beside Dir and not inside it, so it is removed here.
    std::filesystem::remove_all(backupDir);
}

TEST_F(StoredObjectsTest, DamagedFilesEndInClearErrors) {
    {
        auto store = Open();
        MakeLayers(*store, 3);
        store->Save();
    }
    const TBytes good = ReadFile(Name);
    // With fixSum the checksum is made to agree with the changed header, so that the damaged field
    // itself has to be detected. Without it the wrong checksum is the damage.
    auto withHeader = [&](const std::function<void(TStoreFileHeader&)>& change, bool fixSum) {
        TBytes b = good;
        TStoreFileHeader h = HeaderOf(b);
        change(h);
        if (fixSum) h.HeaderChecksum = h.Checksum();
        std::memcpy(b.data(), &h, sizeof(h));
        return b;
    };
    struct Case {
        const char* what;
        TBytes bytes;
    };
    // Each of these must be refused while the store is being opened, before an object is asked
    // for. The last case cuts into the final data block, since that block ends the file.
    const Case cases[] = {
        {"short header", TBytes(good.begin(), good.begin() + 40)},
        {"checksum", withHeader([](TStoreFileHeader& h) { h.ClassCount += 1; }, false)},
        {"huge enum count", withHeader([](TStoreFileHeader& h) { h.EnumCount = 0x7FFFFFFF; }, true)},
        {"huge name count", withHeader([](TStoreFileHeader& h) { h.NameCount = 100000000; }, true)},
        {"huge ref count", withHeader([](TStoreFileHeader& h) { h.RefCount = 50000000; }, true)},
        {"objects past end", withHeader([](TStoreFileHeader& h) { h.ObjectCount = 1000000; }, true)},
        {"negative start", withHeader([](TStoreFileHeader& h) { h.ObjectStart = -5; }, true)},
        {"truncated data", TBytes(good.begin(), good.end() - 3)},
    };
    for (const Case& c : cases) {
        WriteFile(Name, c.bytes);
        try {
            Open();
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.what;
        } catch (const files::EFileException& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid file format"), std::string::npos) << c.what;
        }
    }
    // A huge string length inside a class name.
    TBytes b = good;
    // Far more than the file holds, and doubled for two-byte characters it is 0x80000000, which no
    // longer fits in an int32_t.
    const int32_t huge = 0x40000000;
    std::memcpy(b.data() + 64, &huge, 4);
    WriteFile(Name, b);
    EXPECT_THROW(Open(), files::EFileException);
}

TEST_F(StoredObjectsTest, DamagedObjectDataIsReportedAndKeepsWhatWasRead) {
    {
        auto store = Open();
        MakeLayers(*store, 1);
        store->Save();
    }
    TBytes b = ReadFile(Name);
    const TObjectHeader o = ObjectHeaderOf(b, 1);
    // Count 3 is kept; the second property's size is made to run past the block.
    const uint8_t* block = b.data() + o.FilePointer;
    ASSERT_EQ(block[0], 0x83);  // VEnc 3
    // The count, id and size take one byte each, and the top bit of a one-byte size is only a
    // marker. Count holds -7 in one byte, so its size byte is 0x81 and pos is 4: the id of Title
    // is at 4 and its size at 5.
    const size_t pos = 1 + 1 + 1 + (block[2] & 0x7F);  // past the first property: id, size, payload
    b[o.FilePointer + pos + 1] = 0xFF;  // VEnc 127: far past the block
    WriteFile(Name, b);
    auto store = Open();
    TStoredObject* layer = store->GetObject(1);
    EXPECT_EQ(layer->GetPropertyByName("Count")->AsInteger(), -7);
    EXPECT_EQ(layer->GetPropertyByName("Title")->AsString(), "");
    // Two properties were asked for but the user is told once, because the data is loaded only on
    // the first access.
    ASSERT_EQ(Script.Prompts().size(), 1u);
    EXPECT_EQ(Script.Prompts()[0].Text,
              "Layer(layer 0) could not be loaded completely. Some or all properties have been lost.");
    // Losing data while loading counts as a change to both the object and the store, although no
    // value was set.
    EXPECT_TRUE(layer->IsModified());
    EXPECT_TRUE(store->Modified());
}

// A writer killed at any moment of a save leaves a file that opens with the old content or the
// new one.
TEST_F(StoredObjectsTest, KilledSaveLeavesOldOrNewContent) {
    {
        auto store = Open();
        MakeLayers(*store, 300);
        store->Save();
    }
    std::mt19937 random(7);
    // The Count that MakeLayers gave the object with this id: layer i has id i + 1, so id 1 gives
    // -7.
    auto base = [](int32_t id) { return (id - 1) * 1000 - 7; };
    int32_t delta = 0;
    for (int round = 0; round < 12; ++round) {
        storage_test::KillWhenReady(
            [&](int ready) {
                auto store = Open();
                // Only odd ids are changed. The even ones must keep their first values through
                // every round, which the last loop checks.
                for (int32_t id = 1; id < store->ObjectCount(); id += 2) {
                    TStoredProperty* p = store->GetObject(id)->GetPropertyByName("Count");
                    p->SetAsInteger(p->AsInteger() + 1);
                }
                // The byte is sent when the changes are in memory and just before Save, so what
                // follows it is the save alone.
                if (::write(ready, "r", 1) != 1) return;
                store->Save();
            },
            useconds_t(random() % 4000));
        auto store = Open();
        const int32_t now = store->GetObject(1)->GetPropertyByName("Count")->AsInteger() - base(1);
        EXPECT_TRUE(now == delta || now == delta + 1) << round;
        // A round may end with or without its change in the file, so the next one is judged from
        // what was actually found.
        delta = now;
        // The whole file is one state: every changed object agrees with the first.
        for (int32_t id = 3; id < store->ObjectCount(); id += 2)
            ASSERT_EQ(store->GetObject(id)->GetPropertyByName("Count")->AsInteger(), base(id) + delta) << round;
        for (int32_t id = 2; id < store->ObjectCount(); id += 2)
            ASSERT_EQ(store->GetObject(id)->GetPropertyByName("Count")->AsInteger(), base(id)) << round;
    }
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// The listing of a small schema: an enumeration, a class with an enumeration and an integer
// property, and a class holding a collection of the first.
TEST_F(StoredObjectsTest, SchemaListingEqualsGoldenText) {
    auto store = Open();
    // Ids are needed before they can be used: the enumeration for Style, and the layer class for
    // the collection in the map. They are passed on as int8_t, so they must not exceed 127.
    const int32_t pen = store->GetEnumId(TEnumTypeInfo{"TPenStyle", {"psSolid", "psDash"}});
    const int32_t layer = store->GetClassId("TLayer", 0);
    store->GetPropertyId(layer, "Style", ptEnum, int8_t(pen), "");
    store->GetPropertyId(layer, "Width", ptInt, 0, "");
    const int32_t map = store->GetClassId("TMap", 0);
    store->GetPropertyId(map, "Layers", ptCollection, int8_t(layer), "");
    store->GetPropertyId(map, "Title", ptString, 0, "");
    TStringList code;
    store->GetCode(code);
    std::string text;
    for (int i = 0; i < code.Count(); ++i) text += code[i] + "\n";
    // If the fixture cannot be opened, expected is empty and the comparison fails. Each line of
    // the listing ends in a newline, so the fixture must too.
    std::ifstream golden(FixturePath("storage/schema-listing.txt"));
    const std::string expected((std::istreambuf_iterator<char>(golden)), {});
    EXPECT_EQ(text, expected);

    // GetPropertyId accepts a set without an enumeration, and the assertion fails only when the
    // listing is made. This comes last because it changes the schema compared above.
    store->GetPropertyId(layer, "Broken", ptSet, 0, "");
    TStringList again;
    EXPECT_THROW(store->GetCode(again), EAssertionFailed);
}

TEST_F(StoredObjectsTest, ObjectStoresFindOpenStoresWithoutRegardToCase) {
    auto store = Open();
    store->NewObject();
    std::string upper = Name;
    // Only the file name is put in capitals and the directory stays as it is. The cast to uint8_t
    // is needed because toupper is undefined for negative characters.
    for (size_t i = upper.rfind('/') + 1; i < upper.size(); ++i) upper[i] = char(std::toupper(uint8_t(upper[i])));
    EXPECT_EQ(ObjectStores().GetObjectStore(upper), store.get());
    EXPECT_EQ(ObjectStores().FindObject(0, store->GetObject(0)->MagicNumber(), nullptr), store->GetObject(0));
    // Asking for a store whose file does not exist ends in EAbort and not in a null pointer.
    EXPECT_THROW(ObjectStores().GetObjectStore(Dir + "/missing.obj"), EAbort);
}

}  // namespace
}  // namespace tarvik
