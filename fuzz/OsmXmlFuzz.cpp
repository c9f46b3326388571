// OpenStreetMap XML read by the import's own scanner, with the smallest buffer and the usual
// one, so that every tag, reference and comment also falls across the buffer's end. Nothing may
// crash or hang; a tag beyond the limit raises. Every byte of the names and values the import
// reads is read, as it reads them (by name, once the tag has ended): a value's size alone says
// nothing of the memory it lies in.
#include "ReadBytes.h"

#include "formats/OsmXml.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    using fuzz::ReadBytes;
    ReadBytes(TOsmXmlScanner::Suits(input));
    for (size_t buffer : {size_t(16), size_t(1) << 20}) {
        TOsmXmlScanner scanner(buffer);
        scanner.OnStartElement = [&](std::string_view name, const TOsmAttributes& atts) {
            ReadBytes(name);
            for (int i = 0; i < atts.Count(); ++i) {
                ReadBytes(atts.Name(i));
                ReadBytes(atts.Value(i));
            }
            for (const char* asked : {"id", "lat", "lon", "visible", "ref", "type", "role", "k", "v"})
                if (const auto value = atts.FindValue(asked)) ReadBytes(*value);
        };
        scanner.OnEndElement = [](std::string_view name) { ReadBytes(name); };
        TMemoryStream s;
        s.Write(data, int64_t(size));
        s.SetPosition(0);
        try {
            scanner.Scan(s);
        } catch (const Exception&) {
        }
    }
    return 0;
}
