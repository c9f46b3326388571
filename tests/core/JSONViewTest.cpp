// Reading a parsed document through views: every value, name and member list must be what the
// nodes built from the same text hold, and the typed reads must answer as the nodes' getters.
#include "core/JSONView.h"

#include "core/JSON.h"
#include "core/JSONObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

using namespace tarvik;

namespace {

// The view and the node of one value agree, all the way down.
void ExpectSame(const TJSONView& view, const TJSONObject& node, const std::string& where) {
    // ASSERT leaves this function at once, so the branches below, which are chosen by the node's
    // kind, never compare values of two different kinds. It leaves only the current call: an
    // enclosing ExpectSame goes on with the next member.
    ASSERT_EQ(view.JSONType(), node.JSONType) << where;
    EXPECT_EQ(std::string(view.Name()), node.JSONName.GetUTF8Text()) << where;
    EXPECT_EQ(view.Position(), node.BaseIndex) << where;
    EXPECT_EQ(view.IsNull(), node.IsNull()) << where;
    if (node.JSONType == TJSONObject::jtObject || node.JSONType == TJSONObject::jtArray) {
        // The counts are settled before the loop, so a differing list stops here instead of
        // indexing past the end of node.Members.
        ASSERT_EQ(view.MemberCount(), node.MemberCount()) << where;
        ASSERT_EQ(view.Members().size(), size_t(node.MemberCount())) << where;
        int32_t i = 0;
        for (const TJSONView member : view.Members()) {
            // The range may still yield more views than MemberCount() told; this stops before the
            // node's list is overrun, and the check after the loop catches a range that ends
            // early.
            ASSERT_LT(i, node.MemberCount()) << where;
            // The path is made of member indexes, not names: in {"a":1,"b":[true]} the value true
            // is reported as the document's text followed by "/1/0".
            ExpectSame(member, node.Members[size_t(i)], where + "/" + std::to_string(i));
            ++i;
        }
        EXPECT_EQ(i, node.MemberCount()) << where;
        return;
    }
    const TFieldValue value = view.Value();
    EXPECT_EQ(view.StorageType(), value.StorageType) << where;
    EXPECT_TRUE(value.Equals(node.JSONValue, true)) << where;
    EXPECT_EQ(value.GetUTF8Text(), node.JSONValue.GetUTF8Text()) << where;
    if (node.JSONType == TJSONObject::jtString) {
        EXPECT_EQ(std::string(view.Text()), node.JSONValue.GetUTF8Text()) << where;
    }
    if (node.JSONType == TJSONObject::jtNumber) {
        // The numbers are compared exactly, with no tolerance, since both sides read the same
        // digits. Only -0.0 and 0.0 would pass for each other.
        EXPECT_EQ(view.Number(), node.JSONValue.GetDouble()) << where;
    }
}

// What a call raised, or "" when it returned.
std::string Raised(const std::function<void()>& call) {
    // Only Exception is turned into its message. Anything else thrown passes through and fails the
    // test that made the call.
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

}  // namespace

TEST(JSONView, ReadsWhatTheNodesOfTheSameTextHold) {
    const std::string docs[] = {
        R"({"a":1,"b":[true,false,null],"c":"x","d":2.5,"e":-0.0,"f":1e400,"g":18446744073709551616,"h":-9223372036854775808})",
        R"( [ {"s":"tab\there \"q\" \u00fc \ud83d\ude00 \ud800","long":"a text longer than eight bytes"} , [], {}, [[[]]], "" ] )",
        R"({bare_name: 1, "with space": {"in\nner": [1, {"x": "y"}]},})",
        // Repeated names at the top and deep down: one member each, first place, last value.
        R"({"a":1,"b":{"k":1,"j":2,"k":3},"a":[2],"c":[{"z":0,"z":{"z":1,"z":2}}]})",
        R"({"m0":0,"m1":1,"m2":2,"m3":3,"m4":4,"m5":5,"m6":6,"m7":7,"m8":8,"m9":9,"m10":10,"m11":11,"m12":12,"m13":13,"m14":14,"m15":15,"m16":16,"m3":"last","m0":{"again":true}})",
        "42",
        R"("only \/ text")",
    };
    for (const std::string& doc : docs) {
        // Without copy the text must outlive the document and the node; doc refers to an element
        // of docs, which lasts for the whole test.
        for (const bool copy : {false, true}) {
            // Positions count from this start index, so a value other than 0 shows whether both
            // sides add it. In {"a":1} the value 1 stands at offset 5 and is expected at 12.
            const TJSONDocument document(doc, copy, 7);
            const TJSONObject node = TJSONObject::Create(doc.data(), int32_t(doc.size()), copy, 7);
            ExpectSame(document.Root(), node, doc);
        }
    }
}

TEST(JSONView, FindsMembersByNameAndReadsThemAsTheGettersDo) {
    const std::string text =
        R"({"n":12,"big":4294967296,"huge":1e30,"digits":"77","words":"seven","f":2.5,"t":true,"nil":null,"twice":1,"twice":2})";
    const TJSONDocument document(text);
    TJSONObject node = TJSONObject::Create(text, false);
    const TJSONView root = document.Root();
    // A name given twice answers with its last value.
    EXPECT_EQ(root.Member("twice").GetInteger(), 2);
    // Looking up a name that isn't there gives a view that tests false instead of raising, and so
    // does asking a number for a member. Lookups can therefore be chained and tested once at the
    // end.
    EXPECT_FALSE(root.Member("absent"));
    EXPECT_FALSE(root.Member("n").Member("n"));
    // A null member is present: it tests true in the loop below, unlike an absent one.
    EXPECT_TRUE(root.Member("nil").IsNull());
    for (const char* name : {"n", "big", "huge", "digits", "words", "f", "t", "nil", "twice"}) {
        const TJSONView member = root.Member(name);
        ASSERT_TRUE(member) << name;
        // Only the outcomes are compared here: the same message from both, or "" from both when
        // neither raised. Some of the values read are checked after the loop.
        EXPECT_EQ(Raised([&] { member.GetInteger(); }), Raised([&] { node.GetInteger(name); })) << name;
        EXPECT_EQ(Raised([&] { member.GetInt64(); }), Raised([&] { node.GetInt64(name); })) << name;
        EXPECT_EQ(Raised([&] { member.GetFloat(); }), Raised([&] { node.GetFloat(name); })) << name;
    }
    EXPECT_EQ(root.Member("big").GetInt64(), 4294967296);
    // 4294967296 is 2 to the power of 32, so it fits 64 bits but not 32. The message has to name
    // the member that was asked for.
    EXPECT_EQ(Raised([&] { root.Member("big").GetInteger(); }), "JSON member big is out of the 32-bit integer range");
    // A string of digits is read as a number.
    EXPECT_EQ(root.Member("digits").GetInteger(), 77);
    EXPECT_EQ(root.Member("f").GetFloat(), 2.5);
}

TEST(JSONView, EmptyAndFaultyTextsAndNodesTakenOut) {
    // The temporary document lives until the end of the full expression, so its root view is still
    // usable when it is tested.
    EXPECT_FALSE(TJSONDocument("  \n").Root());
    EXPECT_FALSE(TJSONDocument("").Root());
    EXPECT_EQ(TJSONDocument("  \n").Root().JSONType(), TJSONObject::jtUnknown);
    EXPECT_TRUE(TJSONView().Members().empty());
    EXPECT_EQ(Raised([] { TJSONDocument(R"({"a":[1,2}})"); }),
              Raised([] { TJSONObject::Create(R"({"a":[1,2}})", false); }));
    // The comparison above would also hold if neither parser raised, as both sides would be "".
    // This makes sure that the array closed by a brace is really refused.
    EXPECT_NE(Raised([] { TJSONDocument(R"({"a":[1,2}})"); }), "");

    // A node taken from a view keeps the compact form alive, and with copy the text too.
    TJSONObject kept;
    {
        std::string text = R"({"keep":{"list":[1,"two",{"three":3}],"name":"a name of more than eight bytes"}})";
        const TJSONDocument document(text, true);
        kept = document.Root().Member("keep").Node();
        // The source is blanked and then destroyed together with the document at the end of the
        // block, so a node still pointing into it could not give the texts expected below.
        text.assign(text.size(), ' ');
    }
    EXPECT_EQ(kept.GetJSON(), R"({"list":[1,"two",{"three":3}],"name":"a name of more than eight bytes"})");
    EXPECT_EQ(kept.JSONName.GetUTF8Text(), "keep");
}
