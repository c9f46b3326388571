// XML documents read by the streaming reader with every event handled. The reader recovers
// from anything malformed; nothing may crash, hang or expand entities.
#include "formats/SAX_XML.h"

#include "platform/rtl/Classes.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    size_t text = 0;
    TSAXXMLReader r;
    r.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&,
                           const TSAXAttributes* atts) {
        text += local.size();
        for (int i = 0; atts && i < atts->GetLength(); ++i) text += atts->GetValue(i).size();
    };
    r.OnEndElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&) {
        text += local.size();
    };
    r.OnCharacters = [&](TSAXReader&, const std::string& ch, int start, int len) {
        text += ch.substr(size_t(start), size_t(len)).size();
    };
    r.OnSkippedEntity = [&](TSAXReader&, const std::string& name) { text += name.size(); };
    r.OnError = [&](TSAXReader&, const ESAXParseException& e) { text += e.Message().size(); };
    r.OnWarning = r.OnError;
    TMemoryStream s;
    s.Write(data, int64_t(size));
    s.SetPosition(0);
    r.ParseStream(s);
    return 0;
}
