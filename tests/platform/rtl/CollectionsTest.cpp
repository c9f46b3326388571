#include "platform/rtl/Collections.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

namespace collections_test {

int gLabelsAlive = 0;

class TLabelItem : public TCollectionItem {
    TARVIK_CLASS(TLabelItem)
public:
    explicit TLabelItem(TCollection* collection = nullptr) : TCollectionItem(collection) {
        ++gLabelsAlive;
    }
    ~TLabelItem() override { --gLabelsAlive; }
    void AfterConstruction() override {
        TCollectionItem::AfterConstruction();
        if (FailNext) {
            FailNext = false;
            throw EInvalidOperation("refused");
        }
    }
    void Assign(TObject* source) override {
        if (auto* other = dynamic_cast<TLabelItem*>(source))
            Label = other->Label;
        else
            TCollectionItem::Assign(source);
    }
    std::string Label;
    static inline bool FailNext = false;
};

// Records every Update as the class of the item concerned, or "none".
class TRecordingCollection : public TCollection {
    TARVIK_CLASS(TRecordingCollection)
public:
    using TCollection::TCollection;
    std::vector<std::string> Updates;

protected:
    void Update(TCollectionItem* item) override {
        Updates.push_back(item ? item->ClassName() : "none");
    }
};

}  // namespace collections_test

using namespace collections_test;

TARVIK_REGISTER_CLASS(TLabelItem, TCollectionItem) {}
TARVIK_REGISTER_CLASS(TRecordingCollection, TCollection) {}

namespace {

using TUpdates = std::vector<std::string>;

TEST(Collections, EveryChangeOfTheListIsReported) {
    auto* list = Construct<TRecordingCollection>(ItemClassOf<TLabelItem>());
    auto* other = Construct<TRecordingCollection>(ItemClassOf<TLabelItem>());
    gLabelsAlive = 0;

    // An added item is reported once it is whole, with its own class.
    auto* a = static_cast<TLabelItem*>(list->Add());
    auto* b = static_cast<TLabelItem*>(list->Add());
    EXPECT_EQ(list->Updates, (TUpdates{"TLabelItem", "TLabelItem"}));
    EXPECT_EQ(a->GetIndex(), 0);
    EXPECT_EQ(b->GetIndex(), 1);

    struct Step {
        const char* what;
        std::function<void()> run;
        TUpdates want, wantOther;
    } steps[] = {
        {"move", [&] { b->SetIndex(0); }, {"TLabelItem"}, {}},
        {"same index", [&] { b->SetIndex(0); }, {}, {}},
        {"insert", [&] { list->Insert(1); }, {"none"}, {}},
        {"to another collection", [&] { a->SetCollection(other); }, {"TLabelItem"}, {"TLabelItem"}},
        {"bracket", [&] {
             list->BeginUpdate();
             list->Add();
             list->Delete(0);
             list->EndUpdate();
         }, {"none"}, {}},
        {"delete", [&] { delete a; }, {}, {"none"}},
        {"clear", [&] { list->Clear(); }, {"none"}, {}},
        {"clear empty", [&] { list->Clear(); }, {}, {}},
    };
    for (Step& s : steps) {
        list->Updates.clear();
        other->Updates.clear();
        s.run();
        EXPECT_EQ(list->Updates, s.want) << s.what;
        EXPECT_EQ(other->Updates, s.wantOther) << s.what;
    }
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(other->Count(), 0);
    EXPECT_EQ(gLabelsAlive, 0);

    // A collection deletes its items when it goes.
    list->Add();
    list->Add();
    delete list;
    EXPECT_EQ(gLabelsAlive, 0);
    delete other;
}

TEST(Collections, ErrorsLeaveTheListWhole) {
    auto* list = Construct<TRecordingCollection>(ItemClassOf<TLabelItem>());
    gLabelsAlive = 0;
    list->Add();
    try {
        list->GetItem(-1);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
    }
    EXPECT_THROW(list->Insert(3), EListError);
    EXPECT_EQ(list->Count(), 1);

    // An item whose completion fails is deleted again and never counted.
    TLabelItem::FailNext = true;
    EXPECT_THROW(list->Add(), EInvalidOperation);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(gLabelsAlive, 1);

    // Assign copies item by item; sources that are no collection are refused.
    static_cast<TLabelItem*>(list->GetItem(0))->Label = "first";
    auto* copy = Construct<TRecordingCollection>(ItemClassOf<TLabelItem>());
    copy->Assign(list);
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_EQ(static_cast<TLabelItem*>(copy->GetItem(0))->Label, "first");
    try {
        copy->GetItem(0)->Assign(list);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TRecordingCollection to a TLabelItem");
    }
    EXPECT_THROW(copy->Assign(copy->GetItem(0)), EConvertError);

    // Without an item class nothing can be added.
    auto* bare = Construct<TCollection>();
    EXPECT_THROW(bare->Add(), EInvalidOperation);
    delete bare;
    delete copy;
    delete list;
}

}  // namespace
}  // namespace tarvik
