/*
 * Checks a tree of lookup lists, in which each list holds values and can have child lists of its
 * own. A recording subclass stands in for a store and logs the calls it receives, so the tests can
 * tell which changes go through the overridable methods. The other tests cover searching by id,
 * name, code and display text, formatting a value for display, and moving or deleting lists. Lists
 * and values are handled through raw pointers that the tree hands out, so a pointer must not be
 * used after its object is deleted.
 */
#include "data/LookupLists.h"

#include "platform/rtl/Assert.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Records what a store would be asked, to check that every change reaches it.
class TRecordingLookupLists : public TLookupLists {
public:
    explicit TRecordingLookupLists(TLookupList* parent, std::vector<std::string>* log)
        : TLookupLists(parent), Log(log) {}
    // Not owned and shared with all child lists made from here, so the vector must outlive the
    // whole tree.
    std::vector<std::string>* Log;
    TLookupValue* NewValue(TLookupList* list, const std::string& displayName,
                           const std::string& storedCode) override {
        Log->push_back("NewValue " + displayName);
        return TLookupLists::NewValue(list, displayName, storedCode);
    }
    // Only logs; the value still leaves its list, as the count of 0 after the delete below shows.
    // Since DisplayValue is read here, the value must still be alive when this is called.
    void DeleteValue(TLookupValue* value) override { Log->push_back("DeleteValue " + value->DisplayValue); }
    // Nested lists get their container from this factory. Passing on Log and the same class is
    // what lets changes at deeper levels show up in the one log.
    std::unique_ptr<TLookupLists> NewChildLists(TLookupList* parentList) const override {
        return std::make_unique<TRecordingLookupLists>(parentList, Log);
    }
};

// Adds through Values().Add(), which does not call NewValue, so values set up this way leave no
// entry in the log.
TLookupValue* AddValue(TLookupList* list, int64_t id, const std::string& code,
                       const std::string& display) {
    TLookupValue* v = list->Values().Add();
    v->ValueId = id;
    v->LookupValue = code;
    v->DisplayValue = display;
    return v;
}

// Id 2 is used twice, for top-level b and for a list two levels below A. The search looks at a
// container's own lists before going down, so it finds b although A comes first. GetByName is
// narrower: it matches case and does not look into child lists.
TEST(LookupLists, FindListSearchesOwnListsFirst) {
    TLookupLists lists;
    TLookupList* a = lists.NewList("A");
    a->ListId = 1;
    TLookupList* b = lists.NewList("");
    EXPECT_EQ(b->ListName, "New list");
    b->ListId = 2;
    TLookupList* child = a->ChildLists().NewList("child");
    child->ListId = 7;
    TLookupList* grandChild = child->ChildLists().NewList("grand");
    grandChild->ListId = 9;
    TLookupList* nestedTwo = child->ChildLists().NewList("nested 2");
    nestedTwo->ListId = 2;

    EXPECT_EQ(lists.FindList(9), grandChild);
    EXPECT_EQ(lists.FindList(2), b);
    EXPECT_EQ(lists.FindList(99), nullptr);
    EXPECT_EQ(lists.GetByName("A"), a);
    EXPECT_EQ(lists.GetByName("a"), nullptr);
    EXPECT_EQ(lists.GetByName("child"), nullptr);
    EXPECT_EQ(grandChild->ParentList(), child);
    EXPECT_TRUE(a->IsParentOf(grandChild));
    EXPECT_FALSE(grandChild->IsParentOf(a));
    EXPECT_EQ(a->ParentList(), nullptr);
}

// $i stands for the id, $c for the code and $v for the display text. When code and display text
// are equal the text appears once, without the format. An empty format falls back from display
// text to code to id. Each placeholder is replaced only once, so "$c $c" gives "A $c".
TEST(LookupLists, DisplayTextFormats) {
    TLookupLists lists;
    TLookupList* list = lists.NewList("L");
    TLookupValue* v = AddValue(list, 7, "A", "Alpha");
    struct Case {
        const char* format;
        const char* code;
        const char* display;
        const char* expected;
    } cases[] = {
        {"$i: $v", "A", "Alpha", "7: Alpha"},
        {"$c - $v", "A", "Alpha", "A - Alpha"},
        {"$c - $v", "Alpha", "Alpha", "Alpha"},
        {"", "A", "", "A"},
        {"", "", "", "7"},
        {"$v ($c) #$i", "A", "Alpha", "Alpha (A) #7"},
        {"$c $c", "A", "Alpha", "A $c"},
    };
    for (const Case& c : cases) {
        list->DisplayFormat = c.format;
        v->LookupValue = c.code;
        v->DisplayValue = c.display;
        EXPECT_EQ(v->DisplayText(), c.expected) << c.format;
    }
}

TEST(LookupLists, LoadStringsOrdersAndCreates) {
    std::vector<std::string> log;
    TRecordingLookupLists lists(nullptr, &log);
    TLookupList* list = lists.NewList("L");
    AddValue(list, 1, "", "A");
    AddValue(list, 2, "", "C");
    TStringList lines;
    lines.SetText("b\n  \na\n");
    // The lines set the order. The blank line is skipped, b is new and goes through NewValue, a
    // matches the existing A without regard to case and keeps its spelling, and C, which is not
    // listed, moves to the end.
    list->LoadStrings(lines);
    ASSERT_EQ(list->Values().Count(), 3);
    EXPECT_EQ(list->Values()[0]->DisplayValue, "b");
    EXPECT_EQ(list->Values()[1]->DisplayValue, "A");
    EXPECT_EQ(list->Values()[2]->DisplayValue, "C");
    EXPECT_EQ(log, std::vector<std::string>{"NewValue b"});

    // Child lists are of the store's class too, so nested changes reach it.
    TLookupList* child = list->ChildLists().NewList("child");
    child->Values().New("x", "X");
    EXPECT_EQ(log.back(), "NewValue x");
    child->Values().Delete(0);
    EXPECT_EQ(log.back(), "DeleteValue x");
    EXPECT_EQ(child->Values().Count(), 0);
}

TEST(LookupLists, ValueSearchesAndCase) {
    TLookupLists lists;
    TLookupList* list = lists.NewList("L");
    AddValue(list, 3, "", "Three");
    AddValue(list, 4, "K4", "Four")->Hidden = true;
    TLookupValues& values = list->Values();

    // IndexOf ignores case, while Find, HasValue and GetLookupCode need the exact spelling.
    EXPECT_EQ(values.IndexOf("three"), 0);
    EXPECT_EQ(values.Find("three"), nullptr);
    EXPECT_FALSE(list->HasValue("three"));
    EXPECT_TRUE(list->HasValue("Three"));
    std::string key;
    EXPECT_FALSE(values.GetLookupCode("four", key));
    EXPECT_TRUE(values.GetLookupCode("Four", key));
    EXPECT_EQ(key, "K4");
    EXPECT_FALSE(values.GetLookupCode("Three", key));  // found, but it has no code
    EXPECT_TRUE(list->HasCode("K4"));
    // An empty code never counts as present, although the value Three has one.
    EXPECT_FALSE(list->HasCode(""));
    EXPECT_TRUE(values.HasCodes());

    std::string text;
    // The overload decides the key: an int64_t searches by id, a string by code. That is why the
    // arguments are typed explicitly. A failed search also empties text.
    EXPECT_TRUE(values.GetLookupValue(int64_t{3}, text));
    EXPECT_EQ(text, "Three");
    EXPECT_FALSE(values.GetLookupValue(int64_t{5}, text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(values.GetLookupValue(std::string("K4"), text));
    EXPECT_EQ(text, "Four");
    EXPECT_FALSE(values.GetLookupValue(std::string(), text));

    int64_t id = 0;
    // Takes a position, not an id: position 1 holds the value with id 4, and position 2 is past
    // the end.
    values.GetLookupPair(1, id, text);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(text, "Four");
    EXPECT_THROW(values.GetLookupPair(2, id, text), EAssertionFailed);

    TStringList strings;
    // Four is hidden, so with false only Three is listed.
    values.GetStrings(strings, false);
    EXPECT_EQ(strings.Count(), 1);
    list->GetStrings(strings);
    EXPECT_EQ(strings.Count(), 2);
}

TEST(LookupLists, ChangeParentAndDelete) {
    TLookupLists lists;
    TLookupList* a = lists.NewList("A");
    TLookupList* b = lists.NewList("B");
    AddValue(b, 1, "", "v");
    // The list object itself moves, so b stays valid and is now found under A instead of at the
    // top level.
    lists.ChangeParent(b, a);
    EXPECT_EQ(lists.Count(), 1);
    ASSERT_EQ(a->ChildLists().Count(), 1);
    EXPECT_EQ(a->ChildLists()[0], b);
    EXPECT_EQ(b->ParentList(), a);
    // A list cannot become a child of its own descendant.
    lists.ChangeParent(a, b);
    EXPECT_EQ(lists.Count(), 1);
    EXPECT_THROW(lists.ChangeParent(a, nullptr), EAssertionFailed);

    // Renaming and deleting work through the top-level container even though b now sits one level
    // down.
    lists.RenameList(b, "B2");
    EXPECT_EQ(b->ListName, "B2");
    lists.DeleteList(b);
    EXPECT_EQ(a->ChildLists().Count(), 0);

    TLookupValue* v = AddValue(a, 1, "", "gone");
    // The value removes itself from the list holding it, so v must not be used afterwards.
    v->Delete();
    EXPECT_EQ(a->Values().Count(), 0);
}

}  // namespace
}  // namespace tarvik
