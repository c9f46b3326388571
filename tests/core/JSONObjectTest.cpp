// Typed access, building, arrays, differences and merging of the JSON value.
#include "core/JSONObject.h"
#include "platform/rtl/Classes.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tarvik;

TEST(JSONObject, TypedGetters) {
    TJSONObject doc = TJSONObject::Create(
        R"({"a":1,"b":[true,null],"c":"x","n":"42","one":1,"two":2,"big":4294967296,"d":2.5,"t":true,"huge":1e300,"bigtext":"99999999999999999999"})",
        true);
    EXPECT_EQ(doc.MemberCount(), 11);
    EXPECT_EQ(doc.GetInteger("a"), 1);
    EXPECT_EQ(doc.GetString("c"), "x");
    // Numbers and texts convert both ways: the number 1 reads as "1", and the text "42" below
    // reads as 42.
    EXPECT_EQ(doc.GetString("a"), "1");
    EXPECT_EQ(doc.GetInteger("n"), 42);
    EXPECT_TRUE(doc.GetBoolean("one"));
    // A number is true when it is 1; 2 gives false rather than an error.
    EXPECT_FALSE(doc.GetBoolean("two"));
    EXPECT_TRUE(doc.GetBoolean("t"));
    // 4294967296 is 2 to the power 32: it fits 64 bits but not 32, so the same member serves the
    // range errors in the table below.
    EXPECT_EQ(doc.GetInt64("big"), 4294967296LL);
    EXPECT_EQ(doc.GetInteger("d"), 2);  // doubles round to the nearest integer (half to even)
    EXPECT_EQ(doc.GetFloat("n"), 42.0);
    EXPECT_EQ(doc.GetJSON("b"), "[true,null]");

    // The calls capture doc by reference and run in the loop after the table, so doc must stay
    // unchanged until then.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { doc.GetBoolean("b"); }, "JSON member b is not a boolean"},
        {[&] { doc.GetInteger("missing"); }, "JSON member missing not found"},
        {[&] { doc.GetString("b"); }, "JSON member b is not a string/number"},
        {[&] { doc.GetInteger("c"); }, "JSON member c is not a number"},
        {[&] { doc.GetFloat("t"); }, "JSON member t is not a number"},
        // Too large for the type asked: a range error, never a cut value.
        {[&] { doc.GetInteger("big"); }, "JSON member big is out of the 32-bit integer range"},
        {[&] { doc.GetInteger("big", 0); }, "JSON member big is out of the 32-bit integer range"},
        {[&] { doc.GetInt64("huge"); }, "JSON member huge is out of the 64-bit integer range"},
        {[&] { doc.GetInt64("bigtext"); }, "JSON member bigtext is out of the 64-bit integer range"},
        {[&] { doc.GetJSON("zz"); }, "JSON member zz not found"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedMessage(c.call), c.message);

    // A default replaces a member that is missing or cannot be converted, such as the text "x"
    // read as a number. It does not hide a range error: GetInteger("big", 0) in the table above
    // still raises.
    EXPECT_EQ(doc.GetInteger("missing", 7), 7);
    EXPECT_EQ(doc.GetInteger("c", 7), 7);
    EXPECT_EQ(doc.GetString("b", "dflt"), "dflt");
    EXPECT_TRUE(doc.GetBoolean("c", true));
    EXPECT_EQ(doc.GetFloat("missing", 1.5), 1.5);
    EXPECT_EQ(doc.GetJSON("zz", "{}"), "{}");

    TStringList list;
    // Items arrive as text: true becomes "1" and null becomes an empty string.
    doc.GetStrings("b", list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "1");
    EXPECT_EQ(list[1], "");
}

TEST(JSONObject, BuildingMembers) {
    TJSONObject o;
    o.AddMember("i", 5);
    // The third argument true stores a blank value as null. The zero here, the 1e-13 that counts
    // as zero, the empty text and the false below all come out as null.
    o.AddMember("z", 0, true);
    o.AddMember("f", 0.25);
    o.AddMember("fz", 1e-13, true);
    o.AddMember("s", "text");
    // Without the flag an empty text still prints as null, but the member keeps its string type,
    // as the check on JSONType further down shows.
    o.AddMember("blank", "");
    o.AddMember("blankNull", "", true);
    o.AddMember("yes", true);
    o.AddMember("no", false, true);
    o.AddMember("nil", TJSONNull::Null);
    // An unset value makes a member that exists, so HasMember(7) is true, but it does not appear
    // in the text.
    o.AddMember(7, TFieldValue(), false);
    // Replaces the value in place: i keeps its first position and changes from 5 to 6.
    o.SetInt64("i", 6);
    EXPECT_EQ(o.GetJSON(), R"({"i":6,"z":null,"f":0.25,"fz":null,"s":"text","blank":null,"blankNull":null,"yes":true,"no":null,"nil":null})");
    EXPECT_TRUE(o.HasMember(7));
    EXPECT_TRUE(o.FindMember("blank")->IsNullOrBlank());
    EXPECT_EQ(o.FindMember("blank")->JSONType, TJSONObject::jtString);

    TJSONObject arr = TJSONObject::Create("[1,2]", true);
    o.AddMember("list", arr, true);
    o.AddMember("list", TJSONObject::Create("[3]", true), true);  // merged into the existing array
    EXPECT_EQ(o.GetJSON("list"), "[1,2,3]");
    // For a name that already holds an array, AddMemberArray returns that array with its three
    // items; for the string member s it raises instead.
    EXPECT_EQ(o.AddMemberArray("list")->MemberCount(), 3);
    EXPECT_EQ(RaisedMessage([&] { o.AddMemberArray("s"); }), "JSON object is not an array");

    EXPECT_TRUE(o.DeleteMember("s"));
    EXPECT_FALSE(o.DeleteMember("s"));
    // An index past the end is ignored here, whereas DeleteItemIndex on an array raises. The next
    // call removes i, the first member.
    o.DeleteMemberIndex(100);
    o.DeleteMemberIndex(0);
    EXPECT_FALSE(o.HasMember("i"));
    EXPECT_EQ(o.GetFloat("f"), 0.25);  // the index still finds the members that moved up
    EXPECT_TRUE(o.HasMember("yes"));

    TJSONObject copy;
    copy.Assign(o, true);
    EXPECT_TRUE(copy.IsSameAs(o));
    EXPECT_EQ(copy.GetJSON(), o.GetJSON());
}

TEST(JSONObject, Arrays) {
    TJSONObject a;
    a.AddItem(1);
    a.AddItem(2);
    a.AddItem(3);
    // The second argument is the position the item ends at: 1 leaves the front of [1,2,3] and
    // becomes the last item.
    a.MoveItem(0, 2);
    EXPECT_EQ(a.GetJSON(), "[2,3,1]");
    a.MoveItem(2, 0);
    EXPECT_EQ(a.GetJSON(), "[1,2,3]");
    a.DeleteItemIndex(1);
    EXPECT_EQ(a.GetJSON(), "[1,3]");
    EXPECT_EQ(RaisedMessage([&] { a.DeleteItemIndex(5); }), "Invalid JSON array index 5");
    TJSONObject o = TJSONObject::Create(R"({"a":1})", true);
    EXPECT_EQ(RaisedMessage([&] { o.AddItem(); }), "JSON object is not an array");
    EXPECT_EQ(RaisedMessage([&] { o.DeleteItemIndex(0); }), "JSON object is not an array");
    // An item never given a value is left out of the text.
    a.AddItem();
    EXPECT_EQ(a.GetJSON(), "[1,3]");

    // One item for each kind of match: a plain number, a plain string, and objects found through
    // the value of their first member.
    TJSONObject items = TJSONObject::Create(R"([5,"x",{"id":7,"v":1},{"id":"k"}])", true);
    // Comparing addresses proves that FindItem returns the item inside the array and not an equal
    // copy.
    EXPECT_EQ(items.FindItem(TJSONObject::Create("5", true)), &items.Members[0]);
    EXPECT_EQ(items.FindItem(TJSONObject::Create(R"("x")", true)), &items.Members[1]);
    // The first member alone decides, so {"id":7} finds the object that also has a v.
    EXPECT_EQ(items.FindItem(TJSONObject::Create(R"({"id":7})", true)), &items.Members[2]);
    // A plain value also matches an object whose first member holds it: "k" finds {"id":"k"}.
    EXPECT_EQ(items.FindItem(TJSONObject::Create(R"("k")", true)), &items.Members[3]);
    EXPECT_EQ(items.FindItem(TJSONObject::Create("6", true)), nullptr);
    // The refused searches have no usable key: a boolean, an object without members, and an object
    // whose first member is an array.
    EXPECT_EQ(RaisedMessage([&] { items.FindItem(TJSONObject::Create("true", true)); }),
              "Cannot search JSON array for given object (type not Number/String/Object)");
    EXPECT_EQ(RaisedMessage([&] { items.FindItem(TJSONObject::Create("{}", true)); }), "Cannot search JSON array for empty object");
    EXPECT_EQ(RaisedMessage([&] { items.FindItem(TJSONObject::Create(R"({"a":[1]})", true)); }),
              "Cannot search JSON array for given object (first member not Number/String)");
}

TEST(JSONObject, StorageTypesAndBinary) {
    EXPECT_EQ(TJSONObject::JSONTypeFromStorageType(stUnknown), TJSONObject::jtUnknown);
    // Null shares the keyword type with true and false; the storage type of the value tells them
    // apart.
    EXPECT_EQ(TJSONObject::JSONTypeFromStorageType(stNull), TJSONObject::jtKeyword);
    EXPECT_EQ(TJSONObject::JSONTypeFromStorageType(stDouble), TJSONObject::jtNumber);
    EXPECT_EQ(TJSONObject::JSONTypeFromStorageType(stPooledUTF8), TJSONObject::jtString);
    EXPECT_EQ(TJSONObject::JSONTypeFromStorageType(st8Bytes), TJSONObject::jtBinary);
    EXPECT_EQ(RaisedMessage([] { TJSONObject::JSONTypeFromStorageType(TStorageType(40)); }), "Unknown storage type 40");
    // Binary values keep their bytes in the text (Base64), not a placeholder number.
    TJSONObject o;
    TFieldValue bin;
    // Three bytes are 24 bits, or four Base64 digits without padding: 1, 2, 3 split into 0, 16, 8,
    // 3, which are the letters A, Q, I, D.
    const Byte bytes[] = {1, 2, 3};
    bin.SetBytes(bytes, 3, true, false);
    o.AddMember("b", bin, true);
    EXPECT_EQ(o.GetJSON(), R"({"b":"AQID"})");
}

// --- differences and merging ----------------------------------------------------------------

namespace {

// Checks a difference twice: its exact text, then its effect, by merging it into a copy of from
// and comparing the result with to. The second check catches a wrong expectation in the first.
void ExpectDiff(const char* from, const char* to, const char* diff) {
    const TJSONObject f = TJSONObject::Create(from, true);
    const TJSONObject t = TJSONObject::Create(to, true);
    const std::string d = f.DiffTo(t);
    EXPECT_EQ(d, diff) << from << " -> " << to;
    TJSONObject merged = f;
    // Equal objects give an empty text, which holds nothing to parse or merge. Equal arrays give
    // "[]", which does go through Merge.
    if (!d.empty()) merged.Merge(TJSONObject::Create(d, true), true, true, -1);
    EXPECT_TRUE(merged.IsSameAs(t)) << from << " -> " << to << ": " << merged.GetJSON();
}

}  // namespace

TEST(JSONDiff, DifferencesAndTheirMerge) {
    ExpectDiff(R"({"a":1,"b":2})", R"({"a":1,"b":3,"c":4})", R"({"b":3,"c":4})");
    // A null member means deletion, so a difference has no way to say that a member should become
    // null.
    ExpectDiff(R"({"a":1,"b":2})", R"({"a":1})", R"({"b":null})");
    // Item names the key of an array item, not its index: the 2 deleted here stands at index 1.
    ExpectDiff("[1,2,3]", "[1,3]", R"([{"Item":2,"Deleted":true}])");
    // Items are matched by id. Once 2 has moved to position 0, item 1 already stands in its place,
    // so its entry carries the changed v and no Ordinal.
    ExpectDiff(R"([{"id":1,"v":"x"},{"id":2,"v":"y"}])", R"([{"id":2,"v":"y"},{"id":1,"v":"z"}])",
               R"([{"id":2,"Ordinal":0},{"id":1,"v":"z"}])");
    ExpectDiff("[1,2,3]", "[1,2,3]", "[]");
    ExpectDiff(R"({"a":1})", R"({"a":1})", "");
    // A new item inside the array needs its target position as Ordinal, while one appended at the
    // end is written as the plain value, as in the "[3]" case below.
    ExpectDiff("[1,2]", "[1,0,2]", R"([{"Item":0,"Ordinal":1}])");
    ExpectDiff("[1,2]", "[0,1,2]", R"([{"Item":0,"Ordinal":0}])");
    ExpectDiff("[1,2]", "[1,2,3]", "[3]");
    // One entry is enough: moving 3 to the front brings 1 and 2 into place.
    ExpectDiff("[1,2,3]", "[3,1,2]", R"([{"Item":3,"Ordinal":0}])");
    ExpectDiff(R"({"a":[1],"o":{"x":1}})", R"({"o":{"x":2}})", R"({"o":{"x":2},"a":null})");
    ExpectDiff(R"({"k":true})", R"({"k":false})", R"({"k":false})");
    // When the kind of value changes, the difference carries the whole new value.
    ExpectDiff(R"({"k":5})", R"({"k":[1,2]})", R"({"k":[1,2]})");
    ExpectDiff(R"({"k":{"a":1}})", R"({"k":"s"})", R"({"k":"s"})");
    const TJSONObject a = TJSONObject::Create("[1,2,3]", true);
    TJSON w;
    // The result tells whether anything differs. It is false here although the writer still
    // receives an empty array.
    EXPECT_FALSE(a.DiffTo(a, w, -1, -1));
    EXPECT_EQ(w.Text(), "[]");
}

TEST(JSONDiff, MergeRefusesAnObjectIntoAnArray) {
    TJSONObject arr = TJSONObject::Create("[1]", true);
    EXPECT_EQ(RaisedMessage([&] { arr.Merge(TJSONObject::Create(R"({"a":1})", true), true, true, -1); }),
              "Cannot merge JSON object into JSON array");
}

namespace {

// Documents the difference format can describe: array items with unique keys (scalars, or
// objects keyed by a first member "id"), no null members, no array turning into an object.
class TDocGenerator {
public:
    explicit TDocGenerator(uint32_t seed) : Rng(seed) {}

    // Names come from m0 to m7 and a repeated name overwrites, so the object may end up with fewer
    // than n members.
    TJSONObject Object(int depth) {
        TJSONObject o;
        // Set by hand because with n equal to 0 no later step would make this an object.
        o.JSONType = TJSONObject::jtObject;
        const int n = Pick(0, 5);
        for (int i = 0; i < n; ++i) SetMember(o, "m" + std::to_string(Pick(0, 7)), depth);
        return o;
    }

    // A changed copy of doc.
    TJSONObject Mutate(const TJSONObject& doc, int depth) {
        TJSONObject t = doc;
        if (t.JSONType == TJSONObject::jtObject) {
            // Runs backwards so that deleting member i leaves the indexes still to be visited
            // unchanged.
            for (int i = t.MemberCount() - 1; i >= 0; --i) {
                // Of ten outcomes, 0 deletes the member, 1 to 3 change it, and 4 to 9 leave it as
                // it is.
                const int r = Pick(0, 9);
                if (r == 0)
                    t.DeleteMemberIndex(i);
                else if (r < 4)
                    t.Members[size_t(i)] = Rename(Mutate(t.Members[size_t(i)], depth + 1), t.Members[size_t(i)]);
            }
            // Object does not use names starting with n, so this adds a member instead of
            // overwriting one.
            if (Pick(0, 2) == 0) SetMember(t, "n" + std::to_string(Pick(0, 3)), depth);
        } else if (t.JSONType == TJSONObject::jtArray) {
            MutateArray(t, depth);
        } else if (Pick(0, 1) == 0) {
            // The fresh scalar has no name; for a member, the caller puts the old one back through
            // Rename.
            t = Scalar();
        }
        return t;
    }

private:
    // The engine's sequence is fixed by the seed, but the standard leaves the distribution's
    // algorithm open, so another standard library may produce other documents.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); }

    // Takes v by value and reads the name from like, the old member, which stays intact until the
    // caller assigns the result over it.
    static TJSONObject Rename(TJSONObject v, const TJSONObject& like) {
        v.JSONName.Assign(like.JSONName, true);
        return v;
    }

    // Produces no null, because a null member in a difference would be read as a deletion.
    TJSONObject Scalar() {
        TJSONObject s;
        switch (Pick(0, 3)) {
            case 0:
                s.JSONType = TJSONObject::jtNumber;
                s.JSONValue.SetInt64(Pick(-5, 5));
                break;
            case 1:
                s.JSONType = TJSONObject::jtNumber;
                // Eighths are exact in binary, so no rounding blurs the comparison. Whole values
                // occur too: 8 / 8.0 is 1 stored as a double.
                s.JSONValue.SetDouble(Pick(0, 100) / 8.0);
                break;
            case 2:
                s.JSONType = TJSONObject::jtKeyword;
                s.JSONValue.SetInt64(Pick(0, 1));
                break;
            default:
                s.JSONType = TJSONObject::jtString;
                // The two-byte letter and the quote make the text pass through UTF-8 handling and
                // escaping on its way out and back.
                s.JSONValue.SetUTF8(std::string("s\xC3\xA9\"") + std::to_string(Pick(0, 5)));
        }
        return s;
    }

    TJSONObject Value(int depth) {
        // From depth 3 on only scalars are made, which ends the recursion. Above that, four of six
        // outcomes are scalars, one is an object and one an array.
        const int r = depth >= 3 ? 0 : Pick(0, 5);
        if (r == 4) return Object(depth + 1);
        if (r == 5) return Array(depth + 1);
        return Scalar();
    }

    void SetMember(TJSONObject& o, const std::string& name, int depth) {
        TJSONObject v = Value(depth);
        v.JSONName.SetUTF8(name);
        // Overwrites an existing member so that names stay unique; v already carries the name, so
        // the assignment keeps it.
        if (PJSONObject m = o.FindMember(name, false))
            *m = v;
        else
            o.AddMember(v, true);
    }

    TJSONObject Array(int depth) {
        TJSONObject a;
        a.JSONType = TJSONObject::jtArray;
        // Decided once for the whole array, so items are either all numbers or all keyed objects.
        const bool objects = Pick(0, 1) == 0;
        const int n = Pick(0, 6);
        for (int i = 0; i < n; ++i) AddUnique(a, objects, depth);
        return a;
    }

    void AddUnique(TJSONObject& a, bool objects, int depth) {
        const int key = Pick(0, 30);
        TJSONObject item;
        if (objects) {
            item = Object(depth + 1);
            // Rebuilt with id as the first member, since array items are matched by that one. The
            // name check in the loop keeps a second id out.
            TJSONObject keyed;
            keyed.AddMember("id", key);
            for (const TJSONObject& m : item.Members)
                if (!m.JSONName.Equals(keyed.Members[0].JSONName, true)) keyed.AddMember(m, true);
            item = keyed;
        } else {
            item.JSONType = TJSONObject::jtNumber;
            item.JSONValue.SetInt64(key);
        }
        // An item whose key is already present is dropped, so an array can end up shorter than the
        // number of attempts.
        if (!a.FindItem(item)) a.AddItem(item, true);
    }

    void MutateArray(TJSONObject& a, int depth) {
        // An array that is empty at this point counts as one of numbers, and the additions below
        // follow that.
        const bool objects = a.MemberCount() > 0 && a.Members[0].JSONType == TJSONObject::jtObject;
        for (int i = a.MemberCount() - 1; i >= 0; --i) {
            // 0 deletes, 1 moves, 2 edits an object, and the rest leave the item alone. A move can
            // bring an item under the loop again or past it, but i stays a valid index.
            const int r = Pick(0, 7);
            if (r == 0) {
                a.DeleteItemIndex(i);
            } else if (r == 1) {
                a.MoveItem(i, Pick(0, a.MemberCount() - 1));
            } else if (r == 2 && objects) {
                // Change anything but the key.
                TJSONObject& item = a.Members[size_t(i)];
                // Starts at 1 because member 0 is the id; changing it would turn the item into a
                // different one.
                for (int k = 1; k < item.MemberCount(); ++k)
                    if (Pick(0, 1) == 0) item.Members[size_t(k)] = Rename(Mutate(item.Members[size_t(k)], depth + 1), item.Members[size_t(k)]);
                if (Pick(0, 2) == 0) SetMember(item, "x" + std::to_string(Pick(0, 2)), depth);
            }
        }
        const int adds = Pick(0, 3);
        for (int i = 0; i < adds; ++i) {
            AddUnique(a, objects || a.MemberCount() == 0 ? objects : false, depth);
            // Moves the appended item to a random place, so insertions at the front and in the
            // middle occur as well.
            if (a.MemberCount() > 1) a.MoveItem(a.MemberCount() - 1, Pick(0, a.MemberCount() - 1));
        }
    }

    // Shared by all the picks: one more or one fewer call to Pick changes every document generated
    // after it.
    std::mt19937 Rng;
};

}  // namespace

TEST(JSONDiff, MergingTheDifferenceGivesTheTarget) {
    // A fixed seed makes a failing round come back on the next run.
    TDocGenerator gen(20261214);
    int differing = 0;
    for (int round = 0; round < 3000; ++round) {
        const TJSONObject from = gen.Object(0);
        const TJSONObject to = gen.Mutate(from, 0);
        const std::string diff = from.DiffTo(to);
        TJSONObject merged = from;
        if (!diff.empty()) {
            ++differing;
            merged.Merge(TJSONObject::Create(diff, true), true, true, -1);
        }
        ASSERT_TRUE(merged.IsSameAs(to)) << "from " << from.GetJSON() << "\nto   " << to.GetJSON() << "\ndiff "
                                         << diff << "\ngot  " << merged.GetJSON();
        // Nothing differs once merged.
        ASSERT_EQ(merged.DiffTo(to), "");
    }
    // Guards the test itself: if the generator mostly returned equal pairs, the loop would pass
    // without testing any merge.
    EXPECT_GT(differing, 1000);
}
