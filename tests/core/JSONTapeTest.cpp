// The parsed document's compact form: members built on first use must be the nodes the parser
// always gave, and a document written before its members were built must read as after.
#include "core/JSONObject.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvik;

namespace {

// Every node built, as a caller that reads the whole document leaves it.
void BuildAll(const TJSONObject& n) {
    for (const TJSONObject& m : n.Members) BuildAll(m);
}

std::string ManyMembers(bool repeated) {
    std::string s = "{";
    for (int i = 0; i < 20; ++i) s += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    return s + (repeated ? ",\"m3\":\"last\"}" : "}");
}

}  // namespace

TEST(JSONTape, WritingBeforeAndAfterBuildingGivesOneText) {
    const std::string docs[] = {
        R"({"a":1,"b":[true,false,null],"c":"x","d":2.5,"e":-0.0,"f":1e400,"g":18446744073709551616,"h":-9223372036854775808})",
        R"( [ {"s":"tab\there \"q\" \u00fc \ud83d\ude00 \ud800"} , [], {}, [[[]]], "" ] )",
        R"({bare_name: 1, "with space": {"in\nner": [1, {"x": "y"}]},})",
        // Repeated names at the top and deep down: one member each, first place, last value.
        R"({"a":1,"b":{"k":1,"j":2,"k":3},"a":[2],"c":[{"z":0,"z":{"z":1,"z":2}}]})",
        ManyMembers(false),
        "[" + ManyMembers(true) + "," + ManyMembers(false) + "]",
        "42",
        R"("only \/ text")",
    };
    for (const std::string& doc : docs) {
        for (const TJSONOptions options :
             {TJSONOptions(0), JSONOptionBit(joHumanReadable), JSONOptionBit(joUnquotedNames)}) {
            const TJSONObject deferred = TJSONObject::Create(doc, false);
            const std::string before = deferred.GetJSON(options);
            const TJSONObject built = TJSONObject::Create(doc, false);
            BuildAll(built);
            EXPECT_EQ(before, built.GetJSON(options)) << doc;
            EXPECT_EQ(deferred.GetJSON(options), before) << doc;
            EXPECT_TRUE(deferred.IsSameAs(built)) << doc;
        }
    }
    const TJSONObject repeated = TJSONObject::Create(docs[3], false);
    EXPECT_EQ(repeated.GetJSON(), R"({"a":[2],"b":{"k":3,"j":2},"c":[{"z":{"z":2}}]})");
    EXPECT_EQ(repeated.MemberCount(), 3);
}

TEST(JSONTape, BuiltNodesKeepTheParsersPositionsAndKinds) {
    const std::string text = R"({"a": [1, 2] , "b":"e\"s", "c" : {"d":true} })";
    TJSONObject doc = TJSONObject::Create(text.data(), int32_t(text.size()), false, 100);
    const Byte* base = reinterpret_cast<const Byte*>(text.data());
    const TJSONObject* a = doc.FindMember("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->StartPtr - base, 6);
    EXPECT_EQ(a->EndPtr - base, 13);  // past the white space after the value
    EXPECT_EQ(a->Remaining, int32_t(text.size()) - 13);
    EXPECT_EQ(a->BaseIndex, 106);
    EXPECT_EQ(a->Members[1].BaseIndex, 110);
    // Unescaped texts point into the source; decoded ones are the node's own bytes.
    EXPECT_EQ(doc.Members[0].JSONName.StorageType, stPointerUTF8);
    EXPECT_EQ(doc.FindMember("b")->JSONValue.GetUTF8Text(), "e\"s");
    EXPECT_NE(doc.FindMember("b")->JSONValue.StorageType, stPointerUTF8);
    EXPECT_TRUE(doc.FindMember("c")->GetBoolean("d"));
}

TEST(JSONTape, NodesTakenFromACopiedDocumentOutliveItAndItsSource) {
    std::string text = R"({"keep":{"list":[1,"two",{"three":3}],"name":"n"},"drop":0})";
    TJSONObject kept;
    {
        TJSONObject doc = TJSONObject::Create(text, true);
        kept = std::move(*doc.FindMember("keep"));
        text.assign(text.size(), 'x');
    }
    EXPECT_EQ(kept.GetJSON(), R"({"list":[1,"two",{"three":3}],"name":"n"})");
    EXPECT_EQ(kept.FindMember("list")->Members[2].GetInteger("three"), 3);
}

TEST(JSONTape, ChangingABuiltLevelLeavesTheLevelsBelowAsParsed) {
    TJSONObject doc = TJSONObject::Create(R"({"a":{"b":[1,2,{"c":"d"}]},"e":[3]})", true);
    const TJSONObject before(doc);
    doc.AddMember("f", 5);
    doc.DeleteMember("e");
    EXPECT_EQ(doc.GetJSON(), R"({"a":{"b":[1,2,{"c":"d"}]},"f":5})");
    EXPECT_EQ(before.DiffTo(doc), R"({"f":5,"e":null})");
    TJSONObject merged(before);
    EXPECT_TRUE(merged.Merge(TJSONObject::Create(before.DiffTo(doc), true), true, true));
    EXPECT_TRUE(merged.IsSameAs(doc));
    // A member pointer taken once stays valid while its list is unchanged.
    PJSONObject a = doc.FindMember("a");
    doc.GetJSON();
    EXPECT_EQ(doc.FindMember("a"), a);
}
