// The binary forms of the coordinate lists. The first byte picks the kind of list (bits 0-2),
// the form (bits 3-4: stream, old stream of either version, grid) and whether the list holds
// points before the load (bit 5); the rest is the stream. Whatever the load did, the list
// must still be usable: it is
// written back in its stream form and as a geometry record. The readers' answer to a damaged
// stream is EReadError; a list kind without a geometry record answers with an Exception.
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PictureCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<tarvik::TCoordList> NewList(int Kind) {
    using namespace tarvik;
    switch (Kind) {
    case 0: return std::make_unique<TCoordList>(nullptr, 1e-9);
    case 1: return std::make_unique<TLinesCoordList>(nullptr, 1e-9);
    case 2: return std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    case 3: return std::make_unique<TSymbolCoordList>(nullptr, 1e-9);
    case 4: return std::make_unique<TTextCoordList>(nullptr, 1e-9);
    default: return std::make_unique<TPictureCoordList>(nullptr, 1e-9);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size == 0) return 0;
    const int Kind = (data[0] & 7) % 6, Form = (data[0] >> 3) & 3;
    std::unique_ptr<TCoordList> list = NewList(Kind);
    if (data[0] & 0x20) {
        list->PutXY(1, 2, 0);
        list->PutXY(3, 5, 0);
        list->PutXY(1, 2, 0);
    }
    TBytesStream stream(std::vector<uint8_t>(data + 1, data + size));
    try {
        switch (Form) {
        case 0: list->LoadFromStream(stream); break;
        case 1: list->LoadFromOldStream(stream, 1.0); break;
        case 2: list->LoadFromOldStream(stream, 2.0); break;
        default: list->LoadFromGrid(stream, TDRect(0, 0, 100, 100)); break;
        }
    } catch (const EReadError&) {
    }
    TMemoryStream out;
    list->SaveToStream(out);
    TWKBFeature feature;
    try {
        list->SaveToWKB(feature);
    } catch (const Exception&) {
    }
    return 0;
}
