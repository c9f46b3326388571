// Range captions and the range lookup of single values, then range queries built in both
// stores from the same rows.
#include "platform/rtl/FieldTypes.h"

#include "ThematicStoresFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace thematic_test;
using enum TQueryType;

std::vector<Variant> Bounds(const std::vector<const char*>& Texts) {
    std::vector<Variant> list;
    for (const char* t : Texts) list.push_back(t ? Variant(std::stod(t)) : Variant::Null());
    return list;
}

TEST(RangeCaption, CaptionsFollowBoundsTypeAndRounding) {
    struct TCase {
        std::vector<const char*> Starts, Ends;
        TFieldType Type;
        double RoundBy;
        std::vector<std::string> Captions;
    };
    using enum TFieldType;
    const std::vector<TCase> cases = {
        {{"0", "10", "20"}, {}, ftInteger, 0, {"0 to 9", "10 to 19", "20+"}},
        {{"0", "10", "20"}, {}, ftFloat, 0.5, {"0 to <10", "10 to <20", "20+"}},
        {{"0", "10", "20"}, {}, ftFloat, 1, {"0 to 9", "10 to 19", "20+"}},
        {{nullptr, nullptr}, {"10", "20"}, ftFloat, 0, {"10", ">10 to 20"}},
        {{nullptr, nullptr}, {"10", "20"}, ftInteger, 0, {"10", "11 to 20"}},
        {{"5", "7"}, {"5", "9"}, ftLargeint, 0, {"5", "7 to 9"}},
    };
    for (const TCase& c : cases) {
        const std::vector<Variant> starts = Bounds(c.Starts), ends = Bounds(c.Ends);
        std::vector<std::string> got;
        for (int i = 0; i < int(starts.size()); ++i)
            got.push_back(TGeoQuery::CalcRangeName(starts, ends, i, TIntervalType::itBalanced, c.Type, c.RoundBy));
        EXPECT_EQ(got, c.Captions) << "case " << (&c - cases.data());
        EXPECT_EQ(TGeoQuery::CalcRangeName(starts, ends, int(starts.size()), TIntervalType::itBalanced, c.Type, 0), "");
    }
    const std::vector<Variant> unique = {Variant("Main"), Variant::Null()};
    EXPECT_EQ(TGeoQuery::CalcRangeName(unique, {}, 0, TIntervalType::itUnique, TFieldType::ftString, 0), "Main");
    EXPECT_EQ(TGeoQuery::CalcRangeName(unique, {}, 1, TIntervalType::itUnique, TFieldType::ftString, 0), "");
}

class RangeLookupTest : public TThematicStoresTest {
protected:
    TGeoQuery* Ranges(const std::vector<std::string>& Starts, const std::vector<std::string>& Ends, bool Invert,
                      double RoundBy = 0) {
        TGeoQuery* q = NewQuery(true, qtRange, "lanes", "Lanes " + IntToStr(++FMade));
        const size_t n = std::max(Starts.size(), Ends.size());
        for (size_t i = 0; i < n; ++i) {
            q->GroupValues()->Add(i < Starts.size() ? Starts[i] : "");
            q->GroupEndValues()->Add(i < Ends.size() ? Ends[i] : "");
            q->GroupNames()->Add("R" + IntToStr(int64_t(i)));
            q->ChildQueries()->New("R" + IntToStr(int64_t(i)));
        }
        q->SetInvertGroup(Invert);
        q->SetGroupRoundBy(RoundBy);
        return q;
    }
    std::string Found(TGeoQuery& Q, const Variant& V) {
        TGeoQuery* child = Q.FindRange(V);
        return child ? child->GetName() : "none";
    }
    int FMade = 0;
};

TEST_F(RangeLookupTest, ValuesFindTheirRange) {
    struct TCase {
        std::vector<std::string> Starts, Ends;
        bool Invert;
        double RoundBy;
        std::vector<std::pair<Variant, std::string>> Lookups;
    };
    const std::vector<TCase> cases = {
        // With ends given, a value equal to an end stays in that range.
        {{"0", "10"}, {"10", "20"}, false, 0, {{Variant(10.0), "R0"}, {Variant(10.5), "R1"}, {Variant(21.0), "none"}}},
        // Only starts: the next start opens the next range; below the first start nothing.
        {{"0", "10", "20"}, {}, false, 0,
         {{Variant(9.999), "R0"}, {Variant(10), "R1"}, {Variant(25), "R2"}, {Variant(-1), "none"}}},
        // 15 rounded by 10 is 20 (halves to even), 25 is 20 as well.
        {{"0", "10", "20"}, {}, false, 10, {{Variant(15), "R2"}, {Variant(25), "R2"}, {Variant(14), "R1"}}},
        // NULL lies below every bound: only an open first start takes it.
        {{"", "10"}, {"", ""}, false, 0, {{Variant::Null(), "R0"}, {Variant(3), "R0"}}},
        {{"0", "10"}, {}, false, 0, {{Variant::Null(), "none"}}},
        // Inverted, range 0 fills the last child.
        {{"0", "10", "20"}, {}, true, 0, {{Variant(5), "R2"}, {Variant(25), "R0"}}},
        // Texts compare as texts when not all bounds are numbers.
        {{"a", "m"}, {}, false, 0, {{Variant("cat"), "R0"}, {Variant("Zebra"), "R1"}}},
    };
    MakeBoth({});
    for (const TCase& c : cases) {
        TGeoQuery* q = Ranges(c.Starts, c.Ends, c.Invert, c.RoundBy);
        for (const auto& [value, expected] : c.Lookups)
            EXPECT_EQ(Found(*q, value), expected) << "case " << (&c - cases.data()) << " value " << VarToStr(value);
    }
}

// Both stores file the same keys under the same range names; shrinking the names frees the
// surplus children from the end, also when inverted.
TEST_F(RangeLookupTest, RangeQueriesOfBothStoresAgree) {
    MakeBoth({{"a", nullptr, 1}, {"a", nullptr, 2}, {"b", nullptr, 5}, {"b", nullptr, 9}, {"c", nullptr, 12},
              {"c", nullptr, {}}, NoRow, {"d", nullptr, 30}});
    for (bool invert : {false, true}) {
        TMembers built[2];
        for (bool older : {false, true}) {
            TGeoQuery* q = NewQuery(older, qtRange, "lanes", invert ? "Inverted" : "Plain");
            q->SetInvertGroup(invert);
            for (const char* s : {"0", "3", "10", "20", "40"}) q->GroupValues()->Add(s);
            for (const char* s : {"Low", "Mid", "High", "Top", "Over"}) q->GroupNames()->Add(s);
            q->Regenerate();
            EXPECT_EQ(q->ChildQueries()->Count(), 5);
            // Three names left: the two last children go.
            q->GroupNames()->Clear();
            for (const char* s : {"Low", "Mid", "High"}) q->GroupNames()->Add(s);
            q->GroupValues()->Delete(4);
            q->GroupValues()->Delete(3);
            q->Regenerate();
            built[older] = Members(*q);
            EXPECT_EQ(ChildNames(*q), invert ? (std::vector<std::string>{"High", "Mid", "Low"})
                                             : (std::vector<std::string>{"Low", "Mid", "High"}));
        }
        EXPECT_EQ(built[0], built[1]) << (invert ? "inverted" : "plain");
        EXPECT_EQ(built[1], (TMembers{{"Low", {"K0", "K1"}}, {"Mid", {"K2", "K3"}}, {"High", {"K4", "K7"}}}));
    }
}

}  // namespace
}  // namespace tarvik
