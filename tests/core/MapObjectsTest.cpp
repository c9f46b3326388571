#include "core/MapObjects.h"
#include "platform/rtl/ComponentStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {

// Test classes: a node that can hold a child collection of its own class, a class of another
// kind, and a record of the changes that reach the top of a tree.
namespace mapobjects_test {

struct TChangeLog {
    std::vector<std::string> Classes;
};

int gDestroyed = 0;

class TNode : public TMapObject {
    TARVIK_CLASS(TNode)
public:
    explicit TNode(TCollection* collection = nullptr) : TMapObject(collection) {}
    explicit TNode(TMapObject* parent) : TMapObject(parent) {}
    ~TNode() override {
        ++gDestroyed;
        if (FChildren) FChildren->Free();
    }
    void AfterConstruction() override {
        TMapObject::AfterConstruction();
        FChildren = Construct<TMapObjects>(this, ItemClassOf<TNode>());
    }
    TMapObjects* ChildObjects() const override { return FChildren; }
    int ChildCount() const override { return FChildren ? FChildren->Count() : 0; }
    TNode* Child(int i) const { return static_cast<TNode*>(FChildren->GetItem(i)); }

    void PrepareRead() override { ++Prepared; }
    int Prepared = 0;

    // The top of a test tree records what reaches it.
    TChangeLog* Log = nullptr;
    using TMapObject::Changed;
    void DoUpdate(const TClassInfo* itemClass) override {
        if (Log)
            Log->Classes.push_back(itemClass ? itemClass->ClassName() : "null");
        TMapObject::DoUpdate(itemClass);
    }

private:
    TMapObjects* FChildren = nullptr;
};

class TZoomState : public TMapObject {
    TARVIK_CLASS(TZoomState)
public:
    using TMapObject::TMapObject;
};

class TPlainItem : public TCollectionItem {
    TARVIK_CLASS(TPlainItem)
public:
    using TCollectionItem::TCollectionItem;
};

}  // namespace mapobjects_test

using namespace mapobjects_test;

// A map object publishes its name itself, where its stream form has it.
TARVIK_REGISTER_CLASS(TNode, TMapObject) {
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Children", &TNode::ChildObjects);
}
TARVIK_REGISTER_CLASS(TZoomState, TMapObject) {}
TARVIK_REGISTER_CLASS(TPlainItem, TCollectionItem) {}

namespace {

// Root with a child A holding A1 (same class) and a zoom-state list under A.
struct TTree {
    TChangeLog log;
    TNode* root = Construct<TNode>(static_cast<TCollection*>(nullptr));
    TNode* a = nullptr;
    TNode* a1 = nullptr;
    TTree() {
        root->Log = &log;
        root->SetName("Root");
        a = static_cast<TNode*>(root->ChildObjects()->New("A"));
        a1 = static_cast<TNode*>(a->ChildObjects()->New("A1"));
        log.Classes.clear();
    }
    ~TTree() { root->Free(); }
};

TEST(MapObjects, BracketsSendOneChangeNamedByTheFirstClass) {
    TTree t;
    t.a1->BeginUpdate();
    t.a1->BeginUpdate();
    t.a1->Changed(&TZoomState::StaticClassInfo());
    t.a1->Changed(&TNode::StaticClassInfo());
    t.a1->EndUpdate();
    EXPECT_TRUE(t.log.Classes.empty()) << "an inner EndUpdate sends nothing";
    t.a1->EndUpdate();
    EXPECT_EQ(t.log.Classes, std::vector<std::string>{"TZoomState"});
    EXPECT_TRUE(t.a1->UpdateChanged()) << "stays set until the next outermost BeginUpdate";
    EXPECT_TRUE(t.a1->HasChanged());

    // Cancelling the outermost bracket drops what was collected, also through an inner EndUpdate.
    t.log.Classes.clear();
    t.a1->BeginUpdate();
    t.a1->BeginUpdate();
    t.a1->SetName("Renamed");
    t.a1->EndUpdate();
    t.a1->CancelUpdate(false);
    EXPECT_TRUE(t.log.Classes.empty());
    EXPECT_FALSE(t.a1->UpdateChanged());

    // An unbalanced EndUpdate neither sends nor drives the depth below zero.
    t.a1->EndUpdate();
    EXPECT_EQ(t.a1->UpdateCount(), 0);
    EXPECT_TRUE(t.log.Classes.empty());
}

TEST(MapObjects, CollectionBracketNamesTheCollection) {
    TTree t;
    TMapObjects* list = t.a->ChildObjects();
    list->BeginUpdate();
    list->New("A2");
    list->New("A3");
    t.a1->SetName("A1b");
    EXPECT_TRUE(t.log.Classes.empty());
    list->EndUpdate();
    EXPECT_EQ(t.log.Classes, std::vector<std::string>{"TMapObjects"});

    // Outside a bracket each change travels at once with the class of what changed.
    t.log.Classes.clear();
    t.a1->SetName("A1c");
    t.a1->SetIndex(1);
    EXPECT_EQ(t.log.Classes, (std::vector<std::string>{"TNode", "TNode"}));
    EXPECT_EQ(t.a1->GetIndex(), 1);

    // NoUpdate keeps an object's changes to itself.
    t.log.Classes.clear();
    t.a1->SetNoUpdate(true);
    t.a1->SetName("quiet");
    EXPECT_TRUE(t.log.Classes.empty());
    EXPECT_TRUE(t.a1->HasChanged());
}

TEST(MapObjects, FreeAndReleaseFollowTheReferenceCount) {
    TTree t;
    TMapObjects* list = t.a->ChildObjects();
    gDestroyed = 0;

    // Free with a second reference: detached from its collection, alive until released.
    TNode* held = static_cast<TNode*>(list->New("Held"));
    held->Reference();
    held->Free();
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(held->GetCollection(), nullptr);
    EXPECT_EQ(list->IndexOf(held), -1);
    EXPECT_EQ(held->RefCount(), 1);
    held->Release();
    EXPECT_EQ(gDestroyed, 1);

    // An auto-created object goes when only its collection's reference is left ...
    TNode* autoObj = static_cast<TNode*>(list->New("Auto"));
    autoObj->SetAutoCreated(true);
    autoObj->Reference();
    autoObj->Release();
    EXPECT_EQ(gDestroyed, 2);
    EXPECT_EQ(list->GetByName("Auto"), nullptr);

    // ... unless a change inside a bracket made it the user's.
    TNode* kept = static_cast<TNode*>(list->New("Kept"));
    kept->SetAutoCreated(true);
    kept->Reference();
    kept->BeginUpdate();
    kept->Changed();
    kept->EndUpdate();
    EXPECT_FALSE(kept->AutoCreated());
    kept->Release();
    EXPECT_EQ(gDestroyed, 2);
    EXPECT_EQ(list->GetByName("Kept"), kept);

    // A held reference keeps an object alive past the collection that owned it.
    TMapRef<TNode> ref(t.a1);
    t.a->ChildObjects()->Clear();
    EXPECT_EQ(ref->GetCollection(), nullptr);
    EXPECT_EQ(ref->GetName(), "A1");
    int before = gDestroyed;
    ref.Reset();
    EXPECT_EQ(gDestroyed, before + 1);
}

TEST(MapObjects, UniqueNames) {
    TMapObjects* zooms = Construct<TMapObjects>(ItemClassOf<TZoomState>());
    struct Case {
        std::string name;
        bool copyOf;
        std::string want;
    };
    EXPECT_EQ(zooms->GetUniqueName("", false), "New ZoomState");
    zooms->New("New ZoomState");
    zooms->New("x");  // names are compared ignoring ASCII case
    zooms->New("Copy of X");
    for (const Case& c : std::vector<Case>{
             {"", false, "New ZoomState (2)"},
             {"  ", false, "New ZoomState (2)"},
             {"X", false, "X (2)"},
             {" X", false, " X"},  // a non-blank name is used as it is
             {"Y", false, "Y"},
             {"X", true, "Copy (2) of X"},
             {"Y", true, "Copy of Y"},
         })
        EXPECT_EQ(zooms->GetUniqueName(c.name, c.copyOf), c.want) << "'" << c.name << "'";
    zooms->New("Copy (2) OF x");
    EXPECT_EQ(zooms->GetUniqueName("X", true), "Copy (3) of X");
    zooms->Free();
}

TEST(MapObjects, PathsAndLookUp) {
    TTree t;
    std::string arrow(MapPathSeparator);
    EXPECT_EQ(t.a1->GetPath(), "Root" + arrow + "A" + arrow + "A1");
    EXPECT_EQ(t.a->GetPath(), "Root" + arrow + "A");
    EXPECT_EQ(t.root->GetPath(), "Root");

    TMapObjects* list = t.a->ChildObjects();
    EXPECT_EQ(list->GetByName("a1"), t.a1);
    EXPECT_EQ(list->GetByName("root" + arrow + "a" + arrow + "A1"), t.a1);
    EXPECT_EQ(list->GetByName(arrow + "A1"), nullptr) << "a leading arrow is no path";
    EXPECT_EQ(list->GetByPath("A1"), nullptr);

    // A parent of another class ends the path.
    TMapObjects* zooms = Construct<TMapObjects>(t.a1, ItemClassOf<TZoomState>());
    TMapObject* z = zooms->New("Z");
    EXPECT_EQ(z->GetPath(), "Z");
    EXPECT_EQ(z->Parent(), t.a1) << "a collection that is no node passes its parent on";
    zooms->SetIsNode(true);
    EXPECT_EQ(z->Parent(), zooms);

    EXPECT_TRUE(z->HasParent("ROOT"));
    EXPECT_TRUE(z->HasParent(t.a));
    EXPECT_FALSE(t.a->HasParent(z));
    EXPECT_TRUE(t.root->IsParentOf(z));
    EXPECT_TRUE(zooms->IsParentOf(z));
    EXPECT_FALSE(t.root->IsParentOf(nullptr));
    EXPECT_FALSE(z->IsParentOf(t.root));
    zooms->Free();
    // The same made through a collection class reference.
    TMapObjects* made = MapObjectsClassOf<TMapObjects>().Create(t.a1, ItemClassOf<TZoomState>());
    EXPECT_EQ(made->New("Y")->Parent(), t.a1);
    made->Free();

    // Identity only: the address of a freed object is never read.
    EXPECT_TRUE(t.root->SafeIsParentOf(t.a1));
    TMapObject* gone = t.a->ChildObjects()->New("gone");
    const void* address = gone;
    gone->Free();
    EXPECT_FALSE(t.root->SafeIsParentOf(address));

    // An object made with an explicit parent.
    TNode* parented = CreateParented<TNode>(t.a1);
    EXPECT_EQ(parented->Parent(), t.a1);
    EXPECT_EQ(parented->GetCollection(), nullptr);
    EXPECT_EQ(parented->RefCount(), 1);
    parented->SetName("P");
    EXPECT_EQ(parented->GetPath(), "Root" + arrow + "A" + arrow + "A1" + arrow + "P");
    parented->Free();
}

TEST(MapObjects, CollectionsKeepOrderAndOwnership) {
    TMapObjects* list = Construct<TMapObjects>(ItemClassOf<TZoomState>());
    TMapObjects* other = Construct<TMapObjects>(ItemClassOf<TZoomState>());
    TMapObject* a = list->New("a");
    TMapObject* b = list->New("b");
    TMapObject* c = static_cast<TMapObject*>(list->Insert(0));
    EXPECT_EQ(c->GetIndex(), 0);
    EXPECT_EQ(b->GetIndex(), 2);
    EXPECT_LT(c->Compare(a), 0);
    EXPECT_GT(b->Compare(a), 0);

    a->SetCollection(other);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(other->GetItem(0), a);
    EXPECT_EQ(a->GetIndex(), 0);

    try {
        b->SetIndex(5);
        FAIL() << "moved out of range";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }

    // Assign copies through the items' Assign; the base item refuses.
    EXPECT_THROW(other->Assign(list), EConvertError);
    other->Assign(nullptr);  // any other source is ignored

    TMapObjects* plain = Construct<TMapObjects>(ItemClassOf<TPlainItem>());
    EXPECT_THROW(plain->New("x"), EInvalidCast);
    EXPECT_EQ(plain->Count(), 0);

    plain->Free();
    other->Free();
    list->Free();
}

TEST(MapObjects, TreesGoThroughTheComponentStream) {
    TTree t;
    t.a->ChildObjects()->New("A2");
    TBytesStream stream;
    TWriter(stream).WriteRootComponent(*t.root);

    TNode* copy = Construct<TNode>(static_cast<TCollection*>(nullptr));
    copy->ChildObjects()->New("stale");
    stream.SetPosition(0);
    TReader(stream).ReadRootComponent(*copy);
    EXPECT_EQ(copy->GetName(), "Root");
    ASSERT_EQ(copy->ChildCount(), 1);
    TNode* a = copy->Child(0);
    ASSERT_EQ(a->ChildCount(), 2);
    EXPECT_EQ(a->Child(1)->GetPath(), "Root" + std::string(MapPathSeparator) + "A" +
                                          std::string(MapPathSeparator) + "A2");

    // The class's stream hook prepares the object when a reader reads it, not when written.
    TBytesStream empty;
    TReader reader(empty);
    TWriter writer(empty);
    a->DefineProperties(writer);
    EXPECT_EQ(a->Prepared, 0);
    a->DefineProperties(reader);
    EXPECT_EQ(a->Prepared, 1);
    copy->Free();
}

}  // namespace
}  // namespace tarvik
