// JSON documents. A document the parser accepts writes back as text that parses to an equal
// document, and its members can be searched and read by type. The parser's answer to bad text
// is EJSONError; a typed getter answers a member of another type with an Exception.
#include "core/JSON.h"
#include "core/JSONObject.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    TJSON Writer;
    Doc.WriteTo(Writer);
    const std::string Again = Writer.Text();
    const TJSONObject Back = TJSONObject::Create(Again, true);
    if (!Back.IsSameAs(Doc)) std::abort();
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
    return 0;
}
