// Key and label searches, their histories and result pages, and the saved-location dialog's
// rules, without windows.
#include "dialogs/LocateSearch.h"
#include "dialogs/SavedLocations.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Checks the models behind the locate and saved-location dialogs by calling them directly and
// comparing their public state. The search tests go from matching one text, through splitting a
// typed key into prefix and mask, to the history and the paged results, whose rows come from a
// callback. The saved-location tests run load, edit and accept on a project with one view, so the
// states saved early in a test decide the names proposed later.
TEST(LocateSearch, WildcardMasks) {
    struct TCase {
        const char* Mask;
        const char* Text;
        bool Matches;
    };
    // A mask ignores case and must cover the whole text: "A?C" refuses "AC" because the question
    // mark needs a character, and "a*b*c" refuses "axxbyy" because no c ends it. A bracket that is
    // not closed counts as plain text, so "[ab" matches itself.
    const TCase cases[] = {
        {"AB*", "abc", true},          {"AB*", "xab", false},       {"A?C", "ABC", true},
        {"A?C", "AC", false},          {"*port", "Newport", true},  {"*port", "Portland", false},
        {"[abc]1", "B1", true},        {"[abc]1", "d1", false},     {"[a-c]*", "Cork", true},
        {"[!a-c]*", "Cork", false},    {"[!a-c]*", "Dover", true},  {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},    {"[ab", "[ab", true},        {"*", "", true},
        {"?", "", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(TWildcardMask(c.Mask).Matches(c.Text), c.Matches) << c.Mask << " " << c.Text;
}

TEST(LocateSearch, KeyTextsSplitIntoPrefixAndMask) {
    struct TCase {
        const char* Search;
        const char* Prefix;
        const char* Mask;
    };
    // Blanks around the text are dropped and the prefix stops at the first wildcard, so "A?C*"
    // keeps "A" and "*x" has no prefix. A text without a wildcard gets an empty mask.
    for (const TCase& c : {TCase{" AB* ", "AB", "AB*"}, TCase{"AB", "AB", ""}, TCase{"A?C*", "A", "A?C*"},
                           TCase{"*x", "", "*x"}}) {
        const TKeySearchText key(c.Search);
        EXPECT_EQ(key.PartialKey, c.Prefix) << c.Search;
        EXPECT_EQ(key.KeyMask, c.Mask) << c.Search;
    }
    // "AB" lists every key starting with AB; "AB*" only those its mask takes, the same here.
    for (const char* key : {"ABC", "abd", "AB"}) {
        EXPECT_TRUE(TKeySearchText("AB").Matches(key)) << key;
        EXPECT_TRUE(TKeySearchText("AB*").Matches(key)) << key;
    }
    EXPECT_FALSE(TKeySearchText("AB").Matches("XAB"));
    // Sharing the prefix is not enough once there is a mask: "AB?" takes three characters, and
    // "ABCD" has four.
    EXPECT_FALSE(TKeySearchText("AB?").Matches("ABCD"));
}

TEST(LocateSearch, TheEleventhSearchDropsTheOldest) {
    TSearchHistory history;
    for (int i = 1; i <= 11; ++i) history.Add("k" + std::to_string(i));
    history.Add("k11");  // duplicates are kept
    // Twelve additions meet ten places, so k1 and k2 are gone and k3 is the oldest left.
    const std::vector<std::string> items = history.NewestFirst();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.front(), "k11");
    EXPECT_EQ(items[1], "k11");
    EXPECT_EQ(items.back(), "k3");
}

// Pages of 100; up to 5 results are all checked; a full page offers the next one.
TEST(LocateSearch, ResultPages) {
    // The counter lives outside the returned callback and is held by reference, so a second page
    // made with the same counter goes on where the first one stopped.
    const auto source = [](int Count, int& Next) {
        return [Count, &Next](TFoundFeature& Row, bool& Listed) {
            if (Next >= Count) return false;
            Row.Key = "K" + std::to_string(Next++);
            Listed = true;
            return true;
        };
    };
    struct TCase {
        int Results;
        size_t Rows;
        bool Checked, NextVisible;
    };
    for (const TCase& c : {TCase{3, 3, true, false}, TCase{5, 5, true, false}, TCase{7, 7, false, false},
                           TCase{100, 100, false, true}, TCase{0, 0, false, false}}) {
        SCOPED_TRACE(c.Results);
        TSearchResultsPages pages;
        int next = 0;
        pages.FillPage(source(c.Results, next), {});
        EXPECT_EQ(pages.Rows.size(), c.Rows);
        EXPECT_EQ(pages.NextVisible(), c.NextVisible);
        EXPECT_EQ(pages.AnyChecked(), c.Checked);
        // Exactly 100 results fill the page, so a next one is offered although nothing follows.
        // Fetching it gives no rows and withdraws the offer.
        if (c.NextVisible) {
            pages.FillPage(source(c.Results, next), {});
            EXPECT_TRUE(pages.Rows.empty());
            EXPECT_FALSE(pages.NextVisible());
        }
    }
    // Only listed entities count towards a page; Escape ends it with what was found.
    TSearchResultsPages pages;
    int visited = 0;
    // Even visits are listed, so 2, 4, 6 and 8 make four rows before the stop condition holds at
    // the ninth visit. Four is within the limit of five, hence the rows come checked.
    pages.FillPage(
        [&](TFoundFeature& Row, bool& Listed) {
            Listed = ++visited % 2 == 0;
            Row.Key = std::to_string(visited);
            return visited < 1000;
        },
        [&] { return visited >= 9; });
    EXPECT_EQ(pages.Rows.size(), 4u);
    EXPECT_FALSE(pages.NextVisible());
    EXPECT_TRUE(pages.AnyChecked());
    pages.ToggleAll(-1);
    EXPECT_FALSE(pages.AnyChecked());
}

TEST(SavedLocations, ScaleTextIsTheWholePart) {
    // The fraction is cut, not rounded, and a large scale is written in digits without an
    // exponent.
    EXPECT_EQ(ZoomScaleText(2500.7), "2500");
    EXPECT_EQ(ZoomScaleText(50000), "50000");
    EXPECT_EQ(ZoomScaleText(1e9), "1000000000");
}

struct TSavedFixture {
    TProject* P = new TProject;
    TMapView* View = nullptr;
    TDrawTarget Target;
    TSavedFixture() {
        P->SetIsOpen(true);
        View = P->Views()->Add();
        View->SetName("Overview");
        View->SetExtent(TDRect(0, 0, 1000, 500));
        Target.SetProject(P);
        Target.SetActiveView(View);
    }
    ~TSavedFixture() {
        // The target is a member and outlives this destructor's body, so it has to let go of the
        // project before the project is released.
        Target.SetProject(nullptr);
        TProject::Release(P);
    }
};

TEST(SavedLocations, NamesProposedAndKindsKept) {
    TSavedFixture f;
    TSaveZoomLogic first;
    // Loading without a state starts a new location, named after the active view with a number
    // behind it.
    first.Load(nullptr, &f.Target);
    EXPECT_EQ(first.Name, "Overview#1");
    first.Kind = TSaveZoomLogic::zkExtents;
    ASSERT_TRUE(first.Accept());
    TSaveZoomLogic second;
    second.Load(nullptr, &f.Target);
    EXPECT_EQ(second.Name, "Overview#2");
    second.Name = "  ";
    EXPECT_FALSE(second.Accept());
    // The same model can be corrected and accepted after a refusal. The blanks around the name are
    // not stored.
    second.Name = " Overview#2 ";
    ASSERT_TRUE(second.Accept());
    EXPECT_EQ(second.State()->GetName(), "Overview#2");
    EXPECT_EQ(ProposeZoomStateName(*f.P->ZoomStates(), f.View), "Overview#3");
    // Freeing the first state makes its number available again. The proposal takes the lowest free
    // number, not one past the highest.
    f.P->ZoomStates()->GetByName("Overview#1", f.View)->Free();
    EXPECT_EQ(ProposeZoomStateName(*f.P->ZoomStates(), f.View), "Overview#1");

    // Reopened, a location shows its kind; editing cannot change it.
    second.State()->SetScale(2500);  // the target here has no window, so no scale of its own
    TSaveZoomLogic edit;
    edit.Load(second.State(), &f.Target);
    EXPECT_EQ(edit.Kind, TSaveZoomLogic::zkCenterScale);
    EXPECT_TRUE(edit.Editing());
    edit.Kind = TSaveZoomLogic::zkScaleOnly;
    edit.ActivateView = false;
    edit.LimitView = true;
    ASSERT_TRUE(edit.Accept());
    // The changed kind is dropped without an error, while the cleared view choice does reach the
    // state.
    EXPECT_FALSE(second.State()->ScaleOnly());
    // Without a view to activate the limit is ignored.
    EXPECT_EQ(second.State()->View(), nullptr);
    EXPECT_FALSE(second.State()->LimitView());
}

}  // namespace
}  // namespace tarvik
