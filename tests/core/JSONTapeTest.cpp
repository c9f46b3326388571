// The parsed document's compact form: members built on first use must be the nodes the parser
// always gave, and a document written before its members were built must read as after.
#include "core/JSONObject.h"
#include "core/JSONTape.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <utility>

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

namespace {

// Nesting, escapes, non-Latin letters, numbers at the edges of their ranges and repeated names.
const char* const kVaried = R"({"features":[{"id":0,"name":"Z\u00fcrich","note":null,"ok":true,
  "tags":["a","b\"q\"","\ud83d\ude00 \u6771\u4eac"],"geometry":{"coordinates":[[1.5,-2.25],[0,-0.0]]}},
  {"id":9223372036854775807,"min":-9223372036854775808,"big":18446744073709551616,"tiny":5e-324,
   "huge":1.7976931348623157e308,"id":1,"deep":[[[[{"x":[[]]}]]]],"empty":{},"none":[]}],
  "count":2,"count":3})";

// Every list of the tree changed the same way: items added from the list itself, moved,
// deleted; members added, one of them from the object itself, and deleted.
void ChangeEveryList(TJSONObject& n) {
    for (TJSONObject& m : n.Members) ChangeEveryList(m);
    if (n.JSONType == TJSONObject::jtArray) {
        if (n.MemberCount() > 0) n.AddItem(n.Members[0], false);
        n.AddItem(7);
        n.MoveItem(n.MemberCount() - 1, 0);
        if (n.MemberCount() > 2) n.DeleteItemIndex(1);
    } else if (n.JSONType == TJSONObject::jtObject) {
        if (n.MemberCount() > 0) n.AddMember("first", n.Members[0], false);
        n.AddMember("added", "value with \"quotes\"");
        n.DeleteMember("id");
    }
}

}  // namespace

TEST(JSONTape, ListsReadWholeChangeAsListsBuiltOneByOne) {
    const std::string text = kVaried;
    // Read whole first, so that every list is in the document's shared room when changed...
    TJSONObject read = TJSONObject::Create(text, false);
    BuildAll(read);
    // ...and a copy, whose lists are each its own.
    TJSONObject copied(TJSONObject::Create(text, false));
    EXPECT_TRUE(read.IsSameAs(copied));
    EXPECT_EQ(read.GetJSON(), copied.GetJSON());
    TJSONObject* feature = &read.FindMember("features")->Members[1];
    EXPECT_EQ(feature->GetInt64("id"), 1);
    EXPECT_EQ(feature->GetInt64("min"), INT64_MIN);
    EXPECT_EQ(feature->GetFloat("big"), 18446744073709551616.0);
    EXPECT_EQ(feature->GetFloat("tiny"), 5e-324);
    EXPECT_EQ(feature->GetFloat("huge"), 1.7976931348623157e308);
    EXPECT_EQ(read.GetInteger("count"), 3);
    EXPECT_EQ(read.FindMember("features")->Members[0].FindMember("tags")->Members[2].JSONValue.GetUTF8Text(),
              "\xF0\x9F\x98\x80 \xE6\x9D\xB1\xE4\xBA\xAC");
    ChangeEveryList(read);
    ChangeEveryList(copied);
    EXPECT_EQ(read.GetJSON(), copied.GetJSON());
    EXPECT_TRUE(read.IsSameAs(copied));
    // [first, second] became [7, second, copy of first], each changed below.
    TJSONObject& features = *read.FindMember("features");
    EXPECT_EQ(features.Members[0].GetJSON(), "7");
    EXPECT_FALSE(features.Members[1].HasMember("id"));
    EXPECT_EQ(features.Members[1].FindMember("empty")->GetJSON(), R"({"added":"value with \"quotes\""})");
    EXPECT_EQ(features.Members[1].FindMember("none")->GetJSON(), "[7]");
}

TEST(JSONTape, NodesTakenFromADocumentReadWholeOutliveIt) {
    std::string text = kVaried;
    TJSONObject feature, name, deep, copied;
    {
        TJSONObject doc = TJSONObject::Create(text, true);
        BuildAll(doc);
        TJSONObject& features = *doc.FindMember("features");
        copied = features.Members[1];
        feature = std::move(features.Members[0]);
        name = std::move(*features.Members[1].FindMember("min"));
        deep = std::move(*features.Members[1].FindMember("deep"));
        text.assign(text.size(), 'x');
    }
    EXPECT_EQ(feature.GetString("name"), "Z\xC3\xBCrich");
    EXPECT_EQ(feature.FindMember("geometry")->FindMember("coordinates")->Members[0].Members[1].JSONValue.FloatVal, -2.25);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.JSONName.PointerVal), size_t(name.JSONName.Length)), "min");
    EXPECT_EQ(name.JSONValue.IntVal, INT64_MIN);
    // Lists taken out grow past the room they were read into.
    for (int i = 0; i < 20; ++i) deep.AddItem(i);
    feature.FindMember("tags")->AddItem(TJSONObject::Create(R"({"k":"v"})", true), true);
    EXPECT_EQ(deep.MemberCount(), 21);
    EXPECT_EQ(deep.Members[0].GetJSON(), R"([[[{"x":[[]]}]]])");
    TJSONObject& tags = *feature.FindMember("tags");
    EXPECT_EQ(tags.MemberCount(), 4);
    EXPECT_EQ(tags.Members[1].JSONValue.GetUTF8Text(), "b\"q\"");
    EXPECT_EQ(tags.Members[2].JSONValue.GetUTF8Text(), "\xF0\x9F\x98\x80 \xE6\x9D\xB1\xE4\xBA\xAC");
    EXPECT_EQ(tags.Members[3].GetString("k"), "v");
    EXPECT_EQ(copied.GetInteger("id"), 1);
    EXPECT_EQ(copied.FindMember("deep")->GetJSON(), R"([[[[{"x":[[]]}]]]])");
}

TEST(JSONTape, ALargeDocumentReadWholeHasEveryValue) {
    // Enough nodes to fill several blocks of room, the largest in huge pages.
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) text += (i ? ",[" : "[") + std::to_string(i) + ",\"s\",{\"k\":" + std::to_string(-i) + "}]";
    text += "]";
    TJSONObject doc = TJSONObject::Create(text, false);
    int64_t sum = 0;
    for (TJSONObject& item : doc.Members) {
        ASSERT_EQ(item.MemberCount(), 3);
        sum += item.Members[0].JSONValue.IntVal - item.Members[2].GetInt64("k");
        EXPECT_EQ(item.Members[1].JSONValue.GetUTF8Text(), "s");
    }
    EXPECT_EQ(sum, int64_t(20000) * 19999);
    EXPECT_EQ(doc.GetJSON(), text);
}

// A large tape grows by moving its pages, not by copying what it holds into new ones: the growth
// of a full tape of 64 MB faults no page in (a copy would fault in all 64 MB again). Its entries
// keep their values from the heap into a mapping of its own and through every growth.
TEST(JSONTape, ALargeTapeGrowsWithoutCopyingItsEntries) {
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    TJSONTapeEntries entries;
    const size_t count = (size_t(64) << 20) / sizeof(TJSONTapeEntry);
    for (size_t i = 0; i < count; ++i) {
        TJSONTapeEntry& e = entries.push();
        e.Kind = TJSONTapeEntry::tkInt;
        e.Int = int64_t(i) * 3;
    }
    const long before = faults();
    entries.reserve(count * 2);
    EXPECT_LT(faults() - before, 8) << "the tape was copied as it grew";
    for (size_t i = count; i < count + 1000; ++i) entries.push().Int = int64_t(i) * 3;
    ASSERT_EQ(entries.size(), count + 1000);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Int != int64_t(i) * 3) FAIL() << "entry " << i << " holds " << entries[i].Int;
}
