// The coordinate-system text of a shapefile's .prj. A text is well-formed or raises
// EConvertError; a text that names a system of the catalogue names one whose own .prj text
// names it again.
#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "formats/PrjFiles.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        ParseWkt(text);
    } catch (const EConvertError&) {
    }
    // What reading a shapefile's .prj takes of the text: the system it names and its kind.
    const TCoordSystem* entry = FindWktSystem(text);
    WktKindOf(text);
    if (!entry) return 0;
    TPrjSystem prj;
    prj.Entry = entry;
    TProjectionPtr<TCustomProjection> system = prj.Make(nullptr);
    if (!system) return 0;
    const std::string again = PrjText(*system);
    if (!again.empty() && FindWktSystem(again) != entry) std::abort();
    return 0;
}
