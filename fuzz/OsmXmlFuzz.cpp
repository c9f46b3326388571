// OpenStreetMap XML read by the import's own scanner, with the smallest buffer and the usual
// one, so that every tag, reference and comment also falls across the buffer's end. Nothing may
// crash or hang; a tag beyond the limit raises.
#include "formats/OsmXml.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t seen = TOsmXmlScanner::Suits(input) ? 1 : 0;
    for (size_t buffer : {size_t(16), size_t(1) << 20}) {
        TOsmXmlScanner scanner(buffer);
        scanner.OnStartElement = [&](std::string_view name, const TOsmAttributes& atts) {
            seen += name.size();
            for (int i = 0; i < atts.Count(); ++i) seen += atts.Name(i).size() + atts.Value(i).size();
            if (const std::string_view* v = atts.FindValue("id")) seen += v->size();
        };
        scanner.OnEndElement = [&](std::string_view name) { seen += name.size(); };
        TMemoryStream s;
        s.Write(data, int64_t(size));
        s.SetPosition(0);
        try {
            scanner.Scan(s);
        } catch (const Exception&) {
        }
    }
    return seen == size_t(-1);
}
