// OpenStreetMap XML read by the import's own scanner, with the smallest buffer and the usual
// one, so that every tag, reference and comment also falls across the buffer's end. Nothing may
// crash or hang; a tag beyond the limit raises. Every byte of the names and values the import
// reads is read, as it reads them (by name, once the tag has ended): a value's size alone says
// nothing of the memory it lies in.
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
    auto read = [&](std::string_view text) {
        for (const char c : text) seen += uint8_t(c);
    };
    for (size_t buffer : {size_t(16), size_t(1) << 20}) {
        TOsmXmlScanner scanner(buffer);
        scanner.OnStartElement = [&](std::string_view name, const TOsmAttributes& atts) {
            read(name);
            for (int i = 0; i < atts.Count(); ++i) {
                read(atts.Name(i));
                read(atts.Value(i));
            }
            for (const char* asked : {"id", "lat", "lon", "visible", "ref", "type", "role", "k", "v"})
                if (const auto value = atts.FindValue(asked)) read(*value);
        };
        scanner.OnEndElement = read;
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
