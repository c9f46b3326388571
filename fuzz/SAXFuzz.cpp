// XML documents read by the streaming reader with every event handled. The reader recovers
// from anything malformed; nothing may crash, hang or expand entities, and a document beyond
// the reader's bounds (a piece too long, a tag of too many attributes) is refused with its own
// error. Every byte of the texts the events hand over is read, as the importers read names,
// values and text.
#include "ReadBytes.h"

#include "formats/SAX_XML.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    auto read = [](std::string_view Text) { fuzz::ReadBytes(Text); };
    TSAXXMLReader r;
    r.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&,
                           const TSAXAttributes* atts) {
        read(local);
        for (int i = 0; atts && i < atts->GetLength(); ++i) {
            read(atts->GetLocalName(i));
            read(atts->GetValue(i));
        }
    };
    r.OnEndElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&) { read(local); };
    r.OnCharacters = [&](TSAXReader&, const std::string& ch, int start, int len) {
        read(std::string_view(ch).substr(size_t(start), size_t(len)));
    };
    r.OnSkippedEntity = [&](TSAXReader&, const std::string& name) { read(name); };
    r.OnError = [&](TSAXReader&, const ESAXParseException& e) { read(e.Message()); };
    r.OnWarning = r.OnError;
    TMemoryStream s;
    s.Write(data, int64_t(size));
    s.SetPosition(0);
    try {
        r.ParseStream(s);
    } catch (const ESAXError&) {
    }
    return 0;
}
