// JSON documents. A document the parser accepts writes back as text that parses to an equal
// document, and its members can be searched and read by type. The parser's answer to bad text
// is EJSONError; a typed getter answers a member of another type with an Exception. Lists
// read whole change as lists built one by one, and a node taken out outlives its document.
// Views of the parsed document read what its nodes hold.
#include "core/JSON.h"
#include "core/JSONObject.h"
#include "core/JSONView.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Every list grown by one, reordered and cut back: each leaves the room it was read into.
void ChangeLists(tarvik::TJSONObject& N) {
    using tarvik::TJSONObject;
    for (TJSONObject& M : N.Members) ChangeLists(M);
    if (N.JSONType == TJSONObject::jtArray) {
        N.AddItem(7);
        N.MoveItem(N.MemberCount() - 1, 0);
        if (N.MemberCount() > 1) N.DeleteItemIndex(N.MemberCount() - 1);
    } else if (N.JSONType == TJSONObject::jtObject) {
        N.AddMember("added", int32_t(7));
        if (N.MemberCount() > 1) N.DeleteMemberIndex(0);
    }
}

// The view and the node of one value hold the same, all the way down.
bool SameAsNode(const tarvik::TJSONView& V, const tarvik::TJSONObject& N) {
    using tarvik::TJSONObject;
    if (V.JSONType() != N.JSONType || V.Name() != N.JSONName.GetUTF8Text() || V.Position() != N.BaseIndex) return false;
    if (N.JSONType != TJSONObject::jtObject && N.JSONType != TJSONObject::jtArray)
        return V.Value().Equals(N.JSONValue, true) && V.StorageType() == V.Value().StorageType;
    if (V.MemberCount() != N.MemberCount()) return false;
    size_t I = 0;
    for (const tarvik::TJSONView M : V.Members())
        if (!SameAsNode(M, N.Members[I++])) return false;
    return I == N.Members.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size > 1 << 20) return 0;
    const std::string_view Text(reinterpret_cast<const char*>(data), size);
    TJSONObject Doc;
    try {
        Doc = TJSONObject::Create(Text, false);
    } catch (const EJSONError&) {
        return 0;
    }
    const TJSONDocument Viewed(Text);
    if (Viewed.Root() ? !SameAsNode(Viewed.Root(), Doc) : Doc.JSONType != TJSONObject::jtUnknown) std::abort();
    TJSON Writer;
    Doc.WriteTo(Writer);
    const std::string Again = Writer.Text();
    const TJSONObject Back = TJSONObject::Create(Again, true);
    // A number beyond a double's range reads as infinity, which JSON cannot hold: it is written
    // as null. What was written reads back as itself; without such a null, as the document.
    TJSON WriterBack;
    Back.WriteTo(WriterBack);
    if (WriterBack.Text() != Again) std::abort();
    if (Again.find("null") == std::string::npos && !Back.IsSameAs(Doc)) std::abort();
    if (Doc.JSONType == TJSONObject::jtObject) {
        for (const char* Name : {"type", "features", "id", "name", "value"}) {
            try {
                Doc.GetString(Name);
                Doc.GetInt64(Name);
                Doc.GetFloat(Name);
            } catch (const Exception&) {
            }
            Doc.GetJSON(Name, "");
        }
    }
    TJSONObject Copy(Doc);
    ChangeLists(Doc);
    ChangeLists(Copy);
    if (Doc.GetJSON() != Copy.GetJSON()) std::abort();
    if (Doc.MemberCount() > 0) {
        TJSONObject Taken = std::move(Doc.Members[0]);
        const std::string Before = Taken.GetJSON();
        Doc = TJSONObject();
        if (Taken.GetJSON() != Before) std::abort();
    }
    return 0;
}
