/*
 * Checks the tree of rows built from a draw target's selection, and the unselecting of rows chosen
 * from that tree. Update groups the selected entities by project and class and sums the counts
 * upward; UnselectNodes then takes rows of the tree and changes the target's entities, selection
 * items and tags. The rows are plain pointers into the summary, so it has to stay alive and not be
 * updated again until UnselectNodes has returned.
 */
#include "app/SelectionSummary.h"

#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "project/Project.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;

// Project A: "Roads" with the sub-classes "Main" and "Minor", and "Wells"; project B: "Parcels".
// Every class holds saved lines keyed <class initial><n>.
class SelectionSummaryTest : public features_test::TFeatureProjectTest {
protected:
    // The target is made on Project alone, yet classes of Other are selected in it too, which is
    // what gives the summary a second project row.
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Other = new TProject;
        ASSERT_TRUE(Other->New((FDir / "other.map").string()));
        Roads = NewClass("Roads", {ft5Lines});
        Main = NewClass("Main", {ft5Lines}, Roads->ChildFeatures());
        Minor = NewClass("Minor", {ft5Lines}, Roads->ChildFeatures());
        Wells = NewClass("Wells", {ft5Lines});
        Parcels = Other->GeoFeatures()->New("Parcels", {ft5Lines}, nullptr);
        for (TGeoFeature* f : {Roads, Main, Minor, Wells, Parcels})
            for (int i = 1; i <= 4; ++i) {
                // Two letters are needed because Main and Minor share their first: the keys run
                // "Ma1" to "Ma4" and "Mi1" to "Mi4".
                const std::string key = f->GetName().substr(0, 2) + std::to_string(i);
                Ids[key] = SaveLine(f, {{0.0 + i, 0}, {5.0 + i, 5}}, key);
            }
        Target = std::make_unique<TDrawTarget>(Project);
    }
    // The target goes first, since its selection and tags refer to classes of both projects.
    void TearDown() override {
        Target.reset();
        TProject::Release(Other);
        TFeatureProjectTest::TearDown();
    }
    // Fills the bulk set only and makes no selection item. A mistyped key makes at() throw instead
    // of selecting a wrong entity.
    void Select(TGeoFeature* F, const std::vector<std::string>& Keys) {
        for (const std::string& k : Keys) Target->Selections().Entities().Add(F, Ids.at(k));
    }
    // The summary as lines of text, two blanks per level.
    static std::vector<std::string> Lines(const TSelectionSummary& S) {
        std::vector<std::string> out;
        // A std::function, because the lambda has to call itself by name for the child rows.
        std::function<void(const TSelectionNode&, int)> walk = [&](const TSelectionNode& N, int Level) {
            out.push_back(std::string(static_cast<size_t>(2 * Level), ' ') + N.GetText());
            for (const auto& c : N.ChildNodes) walk(*c, Level + 1);
        };
        for (const auto& p : S.Nodes()) walk(*p, 0);
        return out;
    }
    // Counts the entities of F itself, without its sub-classes; a class that is not in the
    // selection gives 0.
    int32_t Selected(TGeoFeature* F) {
        TEntities& e = Target->Selections().Entities();
        for (int32_t i = 0; i < e.FeatureCount(); ++i)
            if (e.GetFeatures(i) == F) return e.GetFeatureCounts(i);
        return 0;
    }
    // A tag on the entity of Key in F, bound to a selection item.
    void Tag(TGeoFeature* F, const std::string& Key) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(Target->Tags().AddEntity(F, Key), nullptr) << Key;
    }
    std::vector<std::string> TagTexts() {
        std::vector<std::string> out;
        for (int i = 0; i < Target->Tags().Count(); ++i) out.push_back(Target->Tags().GetItem(i)->Text());
        return out;
    }

    // Owned by the fixture and released in TearDown.
    TProject* Other = nullptr;
    TGeoFeature *Roads = nullptr, *Main = nullptr, *Minor = nullptr, *Wells = nullptr, *Parcels = nullptr;
    std::map<std::string, int64_t> Ids;
    std::unique_ptr<TDrawTarget> Target;
};

// Selecting Minor before Main puts it first under Roads, although Main was created first. Wells is
// selected after Parcels but still joins the first project's row. The Roads row counts its own 1
// plus 2 and 3 from the sub-classes, 6 in all, and Wells brings the project to 7.
TEST_F(SelectionSummaryTest, CountsRollUpAndProjectsComeInFirstOccurrenceOrder) {
    TSelectionSummary summary;
    summary.Update(*Target);
    EXPECT_TRUE(summary.Nodes().empty()) << "nothing selected: no rows";

    Select(Minor, {"Mi1", "Mi2"});
    Select(Parcels, {"Pa1"});
    Select(Roads, {"Ro1"});
    Select(Main, {"Ma1", "Ma2", "Ma3"});
    Select(Wells, {"We1"});
    summary.Update(*Target);
    const std::vector<std::string> expected = {
        "7 " + Project->Location(), "  6 Roads", "    2 Minor", "    3 Main", "  1 Wells", "1 " + Other->Location(),
        "  1 Parcels",
    };
    EXPECT_EQ(Lines(summary), expected);
    EXPECT_EQ(summary.Nodes()[0]->GetImageIndex(), 52);
    EXPECT_EQ(summary.Nodes()[0]->ChildNodes[0]->GetImageIndex(), Roads->SmallDesignPictureIndex());

    // Rebuilt from scratch, not added to.
    summary.Update(*Target);
    // Adding to the old rows would have given 14 for the first project instead of 7.
    EXPECT_EQ(Lines(summary), expected);
}

TEST_F(SelectionSummaryTest, UnselectAndUnselectOthersTakeTagsItemsAndEntities) {
    struct TCase {
        const char* What;
        // Picks the chosen rows from the summary.
        std::function<std::vector<const TSelectionNode*>(const TSelectionSummary&)> Rows;
        // False unselects the chosen rows; true keeps them and unselects the rest.
        bool Others;
        std::vector<int32_t> Left;  // Roads, Main, Minor, Wells, Parcels
        // First lines of the tags that remain, in list order.
        std::vector<std::string> Tags;
    };
    const auto roadsRow = [](const TSelectionSummary& S) {
        return std::vector<const TSelectionNode*>{S.Nodes()[0]->ChildNodes[0].get()};
    };
    const auto projectRow = [](const TSelectionSummary& S) {
        return std::vector<const TSelectionNode*>{S.Nodes()[0].get()};
    };
    // The indexes rest on the order of selecting in the loop below: Main comes before Minor, so
    // Minor is child 1 of Roads, and Wells is child 1 of the project.
    const auto minorAndWells = [](const TSelectionSummary& S) {
        const TProjectNode& p = *S.Nodes()[0];
        return std::vector<const TSelectionNode*>{p.ChildNodes[0]->ChildNodes[1].get(), p.ChildNodes[1].get()};
    };
    // "Note" belongs to no entity: it survives a plain unselect but goes with "others". Minor has
    // no tag in any case, so keeping Minor and Wells leaves "We1" alone.
    const std::vector<TCase> cases = {
        {"Unselect on a parent class takes its sub-classes too", roadsRow, false, {0, 0, 0, 1, 1}, {"We1", "Pa1", "Note"}},
        {"Unselect others on a project keeps all of it and no other tag", projectRow, true, {1, 2, 1, 1, 0},
         {"Ro1", "Ma1", "We1"}},
        {"Unselect on two rows", minorAndWells, false, {1, 2, 0, 0, 1}, {"Ro1", "Ma1", "Pa1", "Note"}},
        {"Unselect others on two rows", minorAndWells, true, {0, 0, 1, 1, 0}, {"We1"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from an empty target, so nothing left by the one before can count.
        Target->Tags().Clear();
        Target->Selections().Clear();
        Select(Roads, {"Ro1"});
        Select(Main, {"Ma1", "Ma2"});
        // "Mi1" as a selection item, the others in the bulk set alone.
        ASSERT_NE(Target->Selections().Add(static_cast<TCustomFeature*>(Minor), Ids.at("Mi1")), nullptr);
        Select(Wells, {"We1"});
        Select(Parcels, {"Pa1"});
        for (auto [f, k] : std::vector<std::pair<TGeoFeature*, std::string>>{
                 {Roads, "Ro1"}, {Main, "Ma1"}, {Wells, "We1"}, {Parcels, "Pa1"}})
            Tag(f, k);
        Target->Tags().AddTag("Note", 1, 1);

        TSelectionSummary summary;
        summary.Update(*Target);
        int changes = 0;
        struct TCount {
            int* N;
            void Changed(TObject*) { ++*N; }
        } counter{&changes};
        // Set only now, so that the selecting above is not counted.
        Target->Selections().SetOnChange(MakeMethod(&counter, &TCount::Changed));
        UnselectNodes(*Target, c.Rows(summary), c.Others);
        // The counter ends with this round, while the target lives on and is cleared in the next
        // one, so the handler must not stay set.
        Target->Selections().SetOnChange(TNotifyEvent());
        EXPECT_EQ(changes, 1) << "one change for the whole run";

        const std::vector<int32_t> left = {Selected(Roads), Selected(Main), Selected(Minor), Selected(Wells),
                                           Selected(Parcels)};
        EXPECT_EQ(left, c.Left);
        std::vector<std::string> tags = TagTexts();
        // Cuts a tag's text at its first carriage return; a text without one, such as "Note",
        // stays whole.
        for (std::string& t : tags) t = t.substr(0, t.find('\r'));
        EXPECT_EQ(tags, c.Tags);
        const int items = Target->Selections().Count();
        // Only Minor was selected through an item, so its count alone decides whether one is left.
        EXPECT_EQ(items, c.Left[2] > 0 ? 1 : 0) << "the item goes with its entity";
    }
    // No rows chosen: nothing happens.
    const int32_t before = Target->Selections().Entities().Count();
    // With "others" and no rows, everything could count as other. The last case leaves one Minor
    // and one Wells line selected, so a wrong clearing would show.
    UnselectNodes(*Target, {}, true);
    EXPECT_EQ(Target->Selections().Entities().Count(), before);
}

}  // namespace
}  // namespace tarvik
