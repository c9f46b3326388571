// Sequential database files (".sqt"): the header and statement read, every row fetched, the
// cursor rewound and the first row fetched again, once over the file and once over a memory
// stream of the same bytes (values then never point into a file buffer). Values are read as
// a value and as text up to a budget of cells: a file of tens of thousands of columns and
// thousands of empty rows is sound, and a grid shows a window of it, not every cell. The
// cursor's answers to a bad file are EDBException (naming the file as not a valid sequential
// database file) and the stream's EReadError for a value cut short.
#include "ScratchFolder.h"

#include "data/DBException.h"
#include "data/DataCursor.h"
#include "data/SQTCursor.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <string>

namespace {

constexpr int64_t kCellsRead = 1 << 16;

void ReadRows(tarvik::TDataCursor& Cursor) {
    int64_t Cells = 0;
    for (int Pass = 0; Pass < 2; ++Pass) {
        int Rows = 0;
        while (Cursor.Fetch() && (Pass == 0 || Rows < 1)) {
            ++Rows;
            for (int I = 0; I < Cursor.ColumnCount() && Cells < kCellsRead; ++I, ++Cells) {
                Cursor.GetValue(I);
                Cursor.GetText(I);
                Cursor.GetDisplayText(I);
            }
        }
        Cursor.Reset();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string Name = fuzz::ScratchFile("input.sqt", data, size);
    try {
        TSqtCursor Cursor(Name, fmOpenRead);
        ReadRows(Cursor);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    TMemoryStream Stream;
    if (size > 0) Stream.WriteBuffer(data, int64_t(size));
    try {
        TSqtCursor Cursor(&Stream);
        ReadRows(Cursor);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    return 0;
}
