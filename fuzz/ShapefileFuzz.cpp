// Whole shapefiles: the input holds a .shp, a .shx and a .dbf (BinaryPieces: the lengths of
// the first two, then the rest is the .dbf; an empty piece means the file is missing). The
// cursor opens the set, every row is fetched with every field read, and each shape record is
// decoded as the import decodes it; then rows are fetched by number through the index. The
// cursor's answers to a bad set are EShapefileError, the dBase cursor's EDBException, the
// stream's EStreamError and the record decoder's EReadError or Exception (all our own).
#include "FileCursorFuzz.h"
#include "FuzzInput.h"
#include "ScratchFolder.h"

#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void DecodeShapes(tarvik::TShpCursor& Cursor) {
    const int Column = Cursor.FindColumnIndex("SHAPE");
    if (Column < 0) return;
    tarvik::TWKBFeature Feature;
    while (Cursor.Fetch()) {
        int32_t Length = 0;
        const void* Bytes = Cursor.IsNull(Column) ? nullptr : Cursor.GetBytes(Column, Length);
        if (!Bytes || Length <= 0) continue;
        tarvik::TBytesStream Stream(std::vector<uint8_t>(static_cast<const uint8_t*>(Bytes),
                                                         static_cast<const uint8_t*>(Bytes) + Length));
        try {
            Feature.LoadFromShp(Stream, Length);
        } catch (const tarvik::Exception&) {
            // a damaged record: the import stops there, the next record is still readable
        }
    }
    Cursor.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const auto Pieces = fuzz::BinaryPieces(data, size, 3);
    const std::string Shp = fuzz::ScratchFile("input.shp", Pieces[0], false);
    fuzz::ScratchFile("input.shx", Pieces[1], false);
    fuzz::ScratchFile("input.dbf", Pieces[2], false);
    try {
        TShpCursor Cursor(Shp, fmOpenRead);
        fuzz::ReadAllRows(Cursor);
        DecodeShapes(Cursor);
        for (int64_t Row : {int64_t(0), int64_t(2), int64_t(-1), int64_t(1) << 40}) Cursor.FetchRow(Row);
    } catch (const Exception&) {
    }
    return 0;
}
