/*
 * Tests the object tree of a project through small sample classes: how changes travel, how ids and
 * names are given, and how objects turn into text lines, streams and table columns. The
 * registration blocks publish the sample properties, and the stream, line and dataset tests work
 * from those lists. An ordinary change climbs from a display through its lists and view to the
 * project, and counts there only while the project is open and not loading, so the tests set these
 * states before they act. The samples use the project until they are destroyed, so each test frees
 * its collections before the project goes.
 */
#include "features/MapTable.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/DateUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvik {

// A small project document: main collection of views, each view with a display list, displays
// that nest displays of their own class. Displays publish one property of every kind that
// name=value lines carry.
namespace projectobjects_test {

class TSampleDisplay;

// Owns one display list and returns it as its child objects. InitCount lets a test prove that
// InitDefaults ran once for each object.
class TSampleView : public TProjectObject {
    TARVIK_CLASS(TSampleView)
public:
    using TProjectObject::TProjectObject;
    ~TSampleView() override {
        // The list exists only once InitDefaults has run, hence the null check. It is freed here,
        // while the base part of the view is still alive.
        if (FDisplays) FDisplays->Free();
    }
    void InitDefaults() override;
    TProjectObjects* Displays() const { return FDisplays; }
    TMapObjects* ChildObjects() const override { return FDisplays; }
    int InitCount = 0;

private:
    TProjectObjects* FDisplays = nullptr;
};

class TSampleDisplay : public TProjectObject {
    TARVIK_CLASS(TSampleDisplay)
public:
    using TProjectObject::TProjectObject;
    ~TSampleDisplay() override {
        if (FChildren) FChildren->Free();
        delete FNotes;
    }
    void InitDefaults() override {
        TProjectObject::InitDefaults();
        // The items have the class of their owner, which lets displays nest to any depth.
        FChildren = Construct<TProjectObjects>(static_cast<TMapObject*>(this),
                                               ItemClassOf<TSampleDisplay>());
        FNotes = new TStringList();
        FScale = 1000;  // a default the constructor chain must not overwrite
    }
    TProjectObjects* Children() const { return FChildren; }
    TMapObjects* ChildObjects() const override { return FChildren; }
    TSampleDisplay* AddChild(const std::string& name) {
        auto* d = static_cast<TSampleDisplay*>(FChildren->Add());
        d->SetName(name);
        return d;
    }

    int32_t GetScale() const { return FScale; }
    void SetScale(int32_t v) {
        // An equal value reports nothing, so a test that needs a change has to pass a different
        // number.
        if (v == FScale) return;
        FScale = v;
        Changed();
    }
    TStringList* Notes() const { return FNotes; }

    // These plain members are written directly and report no change, unlike SetScale. A test can
    // set them without flagging the project.
    int64_t Big = 0;
    double Opacity = 0;
    std::string Caption;
    TFeatureType Kind = TFeatureType::ftArea;
    uint32_t Kinds = 0;  // TFeatureTypes5 mask
    bool Visible = false;
    char Marker = 'a';

private:
    // These initializers run after the base constructor. InitDefaults must therefore come after
    // the whole construction, or null and 0 would replace the lists and the scale it has just set.
    TProjectObjects* FChildren = nullptr;
    TStringList* FNotes = nullptr;
    int32_t FScale = 0;
};

// Defined here, after TSampleDisplay, so that ItemClassOf sees the complete class.
void TSampleView::InitDefaults() {
    TProjectObject::InitDefaults();
    ++InitCount;
    FDisplays = Construct<TProjectObjects>(static_cast<TMapObject*>(this),
                                           ItemClassOf<TSampleDisplay>());
}

// Extra table columns of displays.
class TSampleTableObject : public TProjectObject {
    TARVIK_CLASS(TSampleTableObject)
public:
    using TProjectObject::TProjectObject;
    // CreateDataset picks this up from the class it is given. The dataset test expects Extra after
    // the published columns and before Deleted and Modified.
    static void CreateAdditionalFields(TMapTable* table) {
        table->Fields()->Add("Extra", TFieldType::ftInteger, 0);
    }
    std::string Title;
    double Weight = 0;
    TStringList* Lines = nullptr;
    TSampleView* View = nullptr;
    TProjectObjects* Items = nullptr;
    TMapObject* Other = nullptr;
    int64_t Big = 0;
    TFeatureType Kind = TFeatureType::ftArea;
};

// A display list of its own class, as a view's descendant could choose through a collection
// class reference.
class TSampleDisplays : public TProjectObjects {
    TARVIK_CLASS(TSampleDisplays)
public:
    using TProjectObjects::TProjectObjects;
    // Counts the calls, so that the class-reference test can see the virtual method run once on a
    // list made by Create and on one made by CreateMain.
    void InitDefaults() override { ++InitCount; }
    int InitCount = 0;
};

}  // namespace projectobjects_test

using namespace projectobjects_test;

TARVIK_REGISTER_CLASS(TSampleDisplays, TProjectObjects) {}

// The bases publish neither name nor id: the samples publish them as project objects do.
TARVIK_REGISTER_CLASS(TSampleView, TProjectObject) {
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    // Published with a getter alone: a reader fills the list that InitDefaults made and does not
    // replace it.
    c.Property("Displays", &TSampleView::Displays);
}
TARVIK_REGISTER_CLASS(TSampleDisplay, TProjectObject) {
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    // Scale goes through its setter, so loading a new value calls Changed. The load itself has to
    // keep that from flagging the project.
    c.Property("Scale", &TSampleDisplay::GetScale, &TSampleDisplay::SetScale);
    c.Property("Big", &TSampleDisplay::Big);
    c.Property("Opacity", &TSampleDisplay::Opacity);
    c.Property("Caption", &TSampleDisplay::Caption);
    c.Property("Kind", &TSampleDisplay::Kind);
    c.Set<TFeatureType5>("Kinds", &TSampleDisplay::Kinds, &TSampleDisplay::Kinds);
    c.Property("Visible", &TSampleDisplay::Visible);
    c.Property("Marker", &TSampleDisplay::Marker);
    // With no setter, loading fills the display's own list. Sharing the pointer would make two
    // displays delete the same FNotes.
    c.Property("Notes", &TSampleDisplay::Notes);
}
TARVIK_REGISTER_CLASS(TSampleTableObject, TProjectObject) {
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    // The properties from here on cover the kinds that CreateDataset has to map to a column type
    // or leave out.
    c.Property("Title", &TSampleTableObject::Title);
    c.Property("Weight", &TSampleTableObject::Weight);
    c.Property("Lines", &TSampleTableObject::Lines);
    c.Property("View", &TSampleTableObject::View);
    c.Property("Items", &TSampleTableObject::Items);
    c.Property("Other", &TSampleTableObject::Other);
    c.Property("Big", &TSampleTableObject::Big);
    c.Property("Kind", &TSampleTableObject::Kind);
}

namespace {

// Counts notifications, because the Modified flag alone cannot tell one from several.
struct TChangeCounter {
    int Count = 0;
    void OnChange(TObject*) { ++Count; }
};

// An open project with views V1 (displays D1 > D1a) and V2.
struct TSampleProject {
    TProject project;
    TChangeCounter changes;
    TProjectObjects* views = nullptr;
    TSampleView* v1 = nullptr;
    TSampleView* v2 = nullptr;
    TSampleDisplay* d1 = nullptr;
    TSampleDisplay* d1a = nullptr;

    TSampleProject() {
        // Connected before the tree is built, but the project is still closed then, so the
        // additions and names below do not flag it.
        project.OnChange = MakeMethod(&changes, &TChangeCounter::OnChange);
        views = Construct<TProjectObjects>(&project, ItemClassOf<TSampleView>());
        v1 = static_cast<TSampleView*>(views->Add());
        v1->SetName("V1");
        v2 = static_cast<TSampleView*>(views->Add());
        v2->SetName("V2");
        d1 = static_cast<TSampleDisplay*>(v1->Displays()->Add());
        d1->SetName("D1");
        d1a = d1->AddChild("D1a");
        project.SetIsOpen(true);
        Saved();
    }
    // Only the main list is freed: the other pointers name objects that its tree owns. The body
    // runs before the project member is destroyed, so the objects go first.
    ~TSampleProject() { views->Free(); }
    void Saved() {
        // The flag is cleared before the counter, so that anything the clearing itself might raise
        // is not counted.
        project.SetModified(false);
        changes.Count = 0;
    }
};

TEST(ProjectObjects, AChangeReachesTheProjectOnceAtTheOutermostEndUpdate) {
    TSampleProject p;
    // The sign of ParentId tells the kind of parent. If a view has id 4, a display directly in it
    // reports -4, while a display nested in a display with id 4 reports 4. The main list has no
    // parent object and gives 0.
    EXPECT_EQ(p.views->ParentId(), 0);
    EXPECT_EQ(p.d1a->Parent(), p.d1);
    EXPECT_EQ(p.d1a->ParentId(), p.d1->GetId()) << "nested in its own kind";
    EXPECT_EQ(p.d1->ParentId(), -p.v1->GetId()) << "belongs to another kind";
    EXPECT_EQ(p.v1->Displays()->ParentId(), -p.v1->GetId());

    // Two BeginUpdate calls need two EndUpdate calls. The new scale and the new name are
    // collected, and only the second EndUpdate passes them on, as a single notification.
    p.d1a->BeginUpdate();
    p.d1a->BeginUpdate();
    p.d1a->SetScale(5);
    p.d1a->SetName("D1a'");
    p.d1a->EndUpdate();
    EXPECT_EQ(p.changes.Count, 0);
    EXPECT_FALSE(p.project.Modified());
    p.d1a->EndUpdate();
    EXPECT_EQ(p.changes.Count, 1);
    EXPECT_TRUE(p.project.Modified());

    // Once flagged, further changes do not fire again until the project is saved.
    p.d1->SetScale(7);
    EXPECT_EQ(p.changes.Count, 1);
    p.Saved();
    p.v2->SetName("V2'");
    EXPECT_EQ(p.changes.Count, 1);

    // Nothing reaches a closed project, a project being loaded, or from a temporary object.
    struct Case {
        const char* what;
        bool open, loading, temporary;
    } cases[] = {{"closed", false, false, false},
                 {"loading", true, true, false},
                 {"temporary", true, false, true}};
    for (const Case& c : cases) {
        p.Saved();
        p.project.SetIsOpen(c.open);
        p.project.SetLoading(c.loading);
        p.d1a->SetTemporary(c.temporary);
        // Adding 1 guarantees a real change. An equal value would return early in SetScale and the
        // check would pass without testing anything.
        p.d1a->SetScale(p.d1a->GetScale() + 1);
        EXPECT_FALSE(p.project.Modified()) << c.what;
        EXPECT_EQ(p.changes.Count, 0) << c.what;
    }
    // The last case leaves D1a temporary. Without this reset the next step would fail for that
    // reason and not show what loading does.
    p.project.SetIsOpen(true);
    p.project.SetLoading(false);
    p.d1a->SetTemporary(false);

    // A change made while loading can still flag the project.
    p.Saved();
    p.project.SetLoading(true);
    // The second argument is what lets the change through. The "loading" case above made a change
    // without it and left the project unflagged.
    p.d1a->Changed(p.d1a->ClassInfo(), true);
    EXPECT_TRUE(p.project.Modified());
    p.project.SetLoading(false);
}

TEST(ProjectObjects, CancelUpdate) {
    TSampleProject p;
    // Cancelling with ModifyProject flags the project without anything travelling up the tree.
    p.d1a->BeginUpdate();
    p.d1a->SetScale(9);
    // Building the tree may have left D1 flagged. Clearing it first means that a set flag below
    // could only come from the cancel.
    p.d1->SetHasChanged(false);
    p.d1a->CancelUpdate(true);
    EXPECT_TRUE(p.project.Modified());
    EXPECT_EQ(p.changes.Count, 1);
    EXPECT_FALSE(p.d1->HasChanged()) << "the parent heard nothing";

    p.Saved();
    p.d1a->BeginUpdate();
    p.d1a->SetScale(10);
    p.d1a->CancelUpdate(false);
    EXPECT_FALSE(p.project.Modified());

    // An inner cancel drops what was collected so far; the outer EndUpdate has nothing to send.
    p.d1a->BeginUpdate();
    p.d1a->BeginUpdate();
    p.d1a->SetScale(11);
    // This cancel runs at depth 2, so its true argument does not flag the project. It only
    // discards the new scale as a pending change, although D1a keeps the value 11.
    p.d1a->CancelUpdate(true);
    p.d1a->EndUpdate();
    EXPECT_FALSE(p.project.Modified());

    // A collection's cancel drops its collected change only at its outermost level.
    TProjectObjects* displays = p.v1->Displays();
    displays->BeginUpdate();
    displays->BeginUpdate();
    displays->Add()->SetName("D2");
    // Unlike the object above, the list keeps its collected change through an inner cancel, so the
    // outer EndUpdate still delivers it.
    displays->CancelUpdate(true);
    displays->EndUpdate();
    EXPECT_TRUE(p.project.Modified());

    p.Saved();
    displays->BeginUpdate();
    // The new item is not in an update of its own. Both its addition and its name are held back by
    // the list, and the cancel at depth 1 drops both.
    displays->Add()->SetName("D3");
    displays->CancelUpdate(false);
    EXPECT_FALSE(p.project.Modified());
}

TEST(ProjectObjects, CollectionsMadeFromAClassReference) {
    TSampleProject s;
    const TMapObjectsClass cls = MapObjectsClassOf<TSampleDisplays>();
    EXPECT_EQ(cls.ClassName(), "TSampleDisplays");
    EXPECT_TRUE(cls.InheritsFrom(TProjectObjects::StaticClassInfo()));

    // Under a project object: the class of the reference, bound to the object's project, its
    // defaults in place, its items numbered by the project.
    auto* inView = dynamic_cast<TSampleDisplays*>(
        cls.Create(static_cast<TMapObject*>(s.v1), ItemClassOf<TSampleDisplay>()));
    // The cast gives null if Create made a plain TProjectObjects and not the class that the
    // reference holds.
    ASSERT_NE(inView, nullptr);
    EXPECT_EQ(inView->Project(), &s.project);
    EXPECT_EQ(inView->Parent(), s.v1);
    EXPECT_EQ(inView->InitCount, 1);
    EXPECT_EQ(inView->RefCount(), 1);
    // Read before the Add below, which raises it.
    const int32_t last = s.project.LastObjectId();
    EXPECT_EQ(inView->Add()->GetId(), last + 1);

    // Under a project-object collection: that collection's project.
    auto* inList = dynamic_cast<TSampleDisplays*>(
        cls.Create(static_cast<TMapObjects*>(s.views), ItemClassOf<TSampleDisplay>()));
    ASSERT_NE(inList, nullptr);
    EXPECT_EQ(inList->Project(), &s.project);
    EXPECT_EQ(inList->Parent(), s.views);

    // The main form: no parent, no project, no node of its own.
    auto* main = dynamic_cast<TSampleDisplays*>(cls.CreateMain(ItemClassOf<TSampleDisplay>()));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Project(), nullptr);
    EXPECT_EQ(main->Parent(), nullptr);
    EXPECT_FALSE(main->IsNode());
    EXPECT_EQ(main->InitCount, 1);

    // A default-made reference holds no class, so there is nothing to construct.
    EXPECT_THROW(TMapObjectsClass().CreateMain(ItemClassOf<TSampleDisplay>()), EInvalidOperation);
    // Nothing in the tree owns these lists: the view frees only its FDisplays. They have to go
    // before the sample project does.
    inView->Free();
    inList->Free();
    main->Free();
}

TEST(ProjectObjects, IdsComeFromTheProject) {
    TProject project;
    TProjectObjects* views = Construct<TProjectObjects>(&project, ItemClassOf<TSampleView>());

    // Reading a project file: items are made by the collection and their stored ids set.
    project.SetLoading(true);
    project.SetReading(true);
    const TPropInfo* idProp = TSampleView::StaticClassInfo().FindProperty("Id");
    ASSERT_NE(idProp, nullptr);
    for (int32_t stored : {3, 17}) {
        // The qualified call bypasses TProjectObjects::Add, which hands out a fresh id, so the
        // stored ids 3 and 17 can be set through the property as a reader would do.
        TCollectionItem* item = views->TCollection::Add();
        SetOrdProp(*item, *idProp, stored);
    }
    project.SetReading(false);
    project.SetLoading(false);
    // Setting an id raises the last id to the highest one seen, here 17, so the next object gets
    // 18.
    EXPECT_EQ(project.LastObjectId(), 17);
    TProjectObject* added = views->Add();
    EXPECT_EQ(added->GetId(), 18);
    EXPECT_TRUE(added->IsNew());
    EXPECT_EQ(views->GetById(17), views->GetItem(1));
    EXPECT_EQ(views->GetById(99), nullptr);

    // An object never numbered takes the next id when its id is first read, and keeps it.
    TSampleView* loose = Construct<TSampleView>(&project);
    EXPECT_EQ(loose->GetId(), 19);
    EXPECT_EQ(loose->GetId(), 19);
    EXPECT_EQ(loose->InitCount, 1) << "InitDefaults runs once, after the whole constructor";
    // Within a project 0 means not numbered yet, so the next read takes a new id, 20, and does not
    // return to 19.
    loose->SetId(0);
    EXPECT_EQ(loose->GetId(), 20);
    loose->SetId(5);
    EXPECT_EQ(project.LastObjectId(), 20) << "LastObjectId never falls";
    try {
        loose->SetId(-1);
        FAIL() << "-1 accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Object ID cannot be -1");
    }

    // Without a project any id is kept, 0 included.
    TSampleView* free = Construct<TSampleView>();
    free->SetId(0);
    EXPECT_EQ(free->GetId(), 0);
    free->SetId(-1);
    EXPECT_EQ(free->GetId(), -1);
    // Without a project there is no registration. Position 0 cannot be confused with an object's
    // entry, as the project itself holds it.
    EXPECT_EQ(free->NewId(), 0);
    free->Free();

    // Registration: entry 0 is the project; a dead object's entry goes null, the rest stay.
    auto& all = project.AllObjects();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], &project);
    TProjectObject* first = views->GetItem(0);
    TProjectObject* second = views->GetItem(1);
    EXPECT_EQ(all[first->NewId()], first);
    // NewId is the object's index in AllObjects. Entries must not move when another object dies,
    // or this stored position would point at the wrong object.
    int32_t secondPos = second->NewId();
    size_t size = all.size();
    first->Free();
    EXPECT_EQ(all.size(), size);
    EXPECT_EQ(all[secondPos], second);
    EXPECT_TRUE(std::find(all.begin(), all.end(), static_cast<TObject*>(first)) == all.end());

    // GUIDs are made once, on request.
    TGUID g = second->Guid();
    EXPECT_FALSE(g.IsNull());
    EXPECT_EQ(second->Guid(), g);
    EXPECT_EQ(views->GetByGuid(g), second);
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(GUIDToString(g).size(), 38u);

    loose->Free();
    views->Free();
}

TEST(ProjectObjects, IdsReadFromAProjectStreamSetTheNextId) {
    TBytesStream stream;
    {
        // The source project is gone before reading starts, so the second project can learn the
        // ids only from the stream.
        TProject source;
        TSampleView* view = Construct<TSampleView>(&source);
        view->SetId(2);
        for (int32_t id : {3, 17}) view->Displays()->Add()->SetId(id);
        view->Displays()->GetItem(1)->SetName("seventeen");
        TWriter(stream).WriteRootComponent(*view);
        view->Free();
    }
    TProject project;
    // Opened before reading, since a closed project would stay unmodified anyway and the check
    // below would prove nothing.
    project.SetIsOpen(true);
    TSampleView* view = Construct<TSampleView>(&project);
    project.SetLoading(true);
    project.SetReading(true);
    stream.SetPosition(0);
    TReader(stream).ReadRootComponent(*view);
    project.SetReading(false);
    project.SetLoading(false);
    EXPECT_FALSE(project.Modified()) << "reading is no change";
    EXPECT_EQ(view->GetId(), 2);
    ASSERT_EQ(view->Displays()->Count(), 2);
    EXPECT_EQ(view->Displays()->GetById(17)->GetName(), "seventeen");
    EXPECT_EQ(project.LastObjectId(), 17);
    EXPECT_EQ(view->Displays()->Add()->GetId(), 18);
    EXPECT_TRUE(project.Modified());
    view->Free();
}

TEST(ProjectObjects, DesignEntriesWaitForTheEndOfReading) {
    TProject project;
    TProjectObjects* views = Construct<TProjectObjects>(&project, ItemClassOf<TSampleView>());
    project.SetReading(true);
    TProjectObject* a = views->Add();
    TProjectObject* b = views->Add();
    a->DesignAdd();
    b->DesignAdd();
    // A second request for the same object adds no second entry.
    a->DesignAdd();
    EXPECT_EQ(project.DesignAddList(), (std::vector<TProjectObject*>{a, b}));
    b->Free();
    EXPECT_EQ(project.DesignAddList(), (std::vector<TProjectObject*>{a}))
        << "a dead object is no longer waiting";
    project.SetReading(false);
    // Called only after reading has been switched off: while it is on, DesignAdd puts objects on
    // the waiting list.
    project.DesignAddDeferred();
    EXPECT_TRUE(project.DesignAddList().empty());
    views->Free();
}

TEST(ProjectObjects, FreeWithTwoReferences) {
    TSampleProject p;
    TProjectObjects* displays = p.v1->Displays();
    // With this extra reference, Free takes D1 out of its list but leaves it alive. The later
    // Release drops the last reference, destroys D1 and sets its entry to null.
    p.d1->Reference();
    p.d1->Free();
    EXPECT_EQ(displays->IndexOf(p.d1), -1);
    EXPECT_EQ(p.d1->GetCollection(), nullptr);
    EXPECT_EQ(p.d1->GetName(), "D1");
    EXPECT_EQ(p.d1a->Parent(), p.d1) << "its own children stay with it";
    // Fetched while D1 still exists, because it can no longer be asked after the Release.
    int32_t pos = p.d1->NewId();
    EXPECT_EQ(p.project.AllObjects()[pos], p.d1);
    p.d1->Release();
    EXPECT_EQ(p.project.AllObjects()[pos], nullptr);
}

TEST(ProjectObjects, UniqueNames) {
    TSampleProject p;
    TProjectObjects* views = p.views;
    // With no name given, the base is "New " and the class name without its leading T.
    EXPECT_EQ(views->GetUniqueName("", false), "New SampleView");
    views->Add()->SetName(views->GetUniqueName("", false));
    EXPECT_EQ(views->GetUniqueName("", false), "New SampleView (2)");
    // Names are compared without regard to case, so "v1" collides with "V1", yet the result keeps
    // the spelling that was asked for.
    EXPECT_EQ(views->GetUniqueName("v1", false), "v1 (2)");
    EXPECT_EQ(views->GetUniqueName("V1", true), "Copy of V1");
    views->Add()->SetName("Copy of V1");
    // For a copy the number goes after the word "Copy", not at the end of the name.
    EXPECT_EQ(views->GetUniqueName("V1", true), "Copy (2) of V1");
}

TEST(ProjectObjects, NameValueLinesRoundTrip) {
    TSampleProject p;
    TSampleDisplay* d = p.d1a;
    // This is -(2^53 + 1), which a double cannot hold. A conversion through floating point would
    // change the last digit.
    d->Big = -9007199254740993LL;
    // The sum is 0.30000000000000004 as a double, but the line says 0.3. The copy therefore reads
    // a slightly different number, and the test compares the saved text, not the two Opacity
    // values.
    d->Opacity = 0.1 + 0.2;
    // The value contains a comma and an equals sign: only the first "=" of a line may split the
    // name from the value.
    d->Caption = "Roads, main=1";
    d->Kind = TFeatureType::ftSymbol;
    d->Kinds = 0x5;
    d->Visible = true;
    d->Marker = 'Z';
    d->Notes()->SetCommaText("one,\"two words\",three");
    d->SetScale(25000);
    TStringList lines;
    d->SaveToStrings(lines);
    EXPECT_EQ(lines.Values("Scale"), "25000");
    EXPECT_EQ(lines.Values("Kind"), "3");
    EXPECT_EQ(lines.Values("Visible"), "1");
    EXPECT_EQ(lines.Values("Opacity"), "0.3");
    EXPECT_EQ(lines.Names(0), "Name") << "in the order of the class's properties";
    EXPECT_EQ(lines.Names(1), "Id");

    TSampleDisplay* copy = p.d1->AddChild("other");
    // Creating and naming the copy flagged the project. Clearing that here lets the last check of
    // the test cover the loads alone.
    p.Saved();
    copy->LoadFromStrings(lines);
    TStringList again;
    copy->SaveToStrings(again);
    EXPECT_EQ(again.Text(), lines.Text());
    EXPECT_EQ(copy->Big, d->Big);
    EXPECT_EQ(copy->Notes()->Count(), 3);
    EXPECT_EQ(copy->Notes()->Strings(1), "two words");
    EXPECT_EQ(copy->Kind, TFeatureType::ftSymbol);
    EXPECT_EQ(copy->GetId(), d->GetId()) << "the id travels with the lines";
    EXPECT_EQ(copy->Loading(), false);
    EXPECT_EQ(copy->UpdateCount(), 0);

    // Floats in general format with "." whatever the numbers, and back.
    struct FloatCase {
        double value;
        std::string text;
    } floats[] = {{1e15, "1E15"}, {1.5e-5, "1.5E-5"}, {-2.5, "-2.5"}, {123456.789, "123456.789"}};
    for (const FloatCase& c : floats) {
        d->Opacity = c.value;
        // The same list is reused, so saving has to replace the old lines. Otherwise Values would
        // still find the earlier Opacity.
        d->SaveToStrings(lines);
        EXPECT_EQ(lines.Values("Opacity"), c.text);
        copy->LoadFromStrings(lines);
        EXPECT_EQ(copy->Opacity, c.value) << c.text;
    }

    // The user's decimal comma never reaches the lines.
    char separator = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = ',';
    d->Opacity = 2.5;
    d->SaveToStrings(lines);
    copy->LoadFromStrings(lines);
    // The settings are global, so the separator is put back before anything is checked or another
    // test runs.
    FormatSettings().DecimalSeparator = separator;
    EXPECT_EQ(lines.Values("Opacity"), "2.5");
    EXPECT_EQ(copy->Opacity, 2.5);

    // Non-numbers read as 0; missing and empty values leave a property alone.
    TStringList odd;
    // Only "." is a decimal point in the lines, so "1,5" is not a number and gives 0. Marker is
    // stored as its character code, and 90 is 'Z'.
    odd.SetText("Scale=abc\r\nOpacity=1,5\r\nCaption=\r\nMarker=90\r\n");
    copy->Caption = "kept";
    copy->LoadFromStrings(odd);
    EXPECT_EQ(copy->GetScale(), 0);
    EXPECT_EQ(copy->Opacity, 0);
    EXPECT_EQ(copy->Caption, "kept");
    EXPECT_EQ(copy->Marker, 'Z');
    EXPECT_EQ(copy->Big, d->Big);

    // Loading does not flag the project.
    EXPECT_FALSE(p.project.Modified());
}

TEST(ProjectObjects, CreateDatasetDescribesOneColumnPerProperty) {
    TProject project;
    TMapTable* table = Construct<TMapTable>(&project);
    TProjectObject::CreateDataset<TSampleTableObject>(table);
    EXPECT_EQ(table->Fields()->Count(), 0) << "the field list is cleared afterwards";
    ASSERT_TRUE(table->HasDataset());
    EXPECT_EQ(table->PrimaryKey(), "Id");
    std::vector<std::string> got;
    for (const auto& f : table->DatasetFields())
        got.push_back(f.Name + ":" + std::string(EnumName(f.DataType)) + ":" + IntToStr(f.Size));
    // Items, a collection, and Big, a 64-bit integer, get no column. View becomes a memo, while
    // Other, declared as the general TMapObject, becomes a blob. ParentId and Sequence are added
    // after Id although the class does not publish them.
    std::vector<std::string> want = {
        "Id:ftAutoInc:0",      "ParentId:ftInteger:0", "Sequence:ftInteger:0",
        "Name:ftString:254",   "Title:ftString:254",   "Weight:ftFloat:0",
        "Lines:ftMemo:0",      "View:ftMemo:0",        "Other:ftBlob:0",
        "Kind:ftSmallint:0",   "Extra:ftInteger:0",    "Deleted:ftSmallint:0",
        "Modified:ftTimeStamp:0"};
    EXPECT_EQ(got, want);
    table->Free();

    // Stored-object export: the base stores Id, Name and Tag itself.
    TSampleView* v = Construct<TSampleView>(&project);
    for (std::string name : {"Id", "Name", "Tag"}) EXPECT_TRUE(v->SaveToStoredProp(nullptr, name));
    // The names match by exact case, so "name" is not taken for "Name".
    std::string other = "name";
    EXPECT_FALSE(v->SaveToStoredProp(nullptr, other));
    EXPECT_EQ(v->GetStoredClassName(), "TSampleView");
    v->Free();
}

}  // namespace
}  // namespace tarvik
