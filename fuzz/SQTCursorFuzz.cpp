// Sequential database files (".sqt"): the header and statement read, every row fetched, the
// cursor rewound and the first row fetched again, once over the file and once over a memory
// stream of the same bytes (values then never point into a file buffer). Values are read with
// their bytes, number and text up to a budget of cells: a file of tens of thousands of columns and
// thousands of empty rows is sound, and a grid shows a window of it, not every cell. The
// cursor's answers to a bad file are EDBException (naming the file as not a valid sequential
// database file) and the stream's EReadError for a value cut short.
#include "FileCursorFuzz.h"
#include "ScratchFolder.h"

#include "data/DBException.h"
#include "data/SQTCursor.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <string>

namespace {

constexpr int64_t kCellsRead = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string Name = fuzz::ScratchFile("input.sqt", data, size);
    try {
        TSqtCursor Cursor(Name, fmOpenRead);
        fuzz::ReadAllRows(Cursor, kCellsRead);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    TMemoryStream Stream;
    if (size > 0) Stream.WriteBuffer(data, int64_t(size));
    try {
        TSqtCursor Cursor(&Stream);
        fuzz::ReadAllRows(Cursor, kCellsRead);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    return 0;
}
