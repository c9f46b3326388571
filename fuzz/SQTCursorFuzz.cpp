// Sequential database files (".sqt"): the header and statement read, every row fetched and
// every value read, the cursor rewound and the first row fetched again, once over the file and
// once over a memory stream of the same bytes (values then never point into a file buffer).
// The cursor's answers to a bad file are EDBException (naming the file as not a valid
// sequential database file) and the stream's EReadError for a value cut short.
#include "FileCursorFuzz.h"
#include "ScratchFolder.h"

#include "data/DBException.h"
#include "data/SQTCursor.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string Name = fuzz::ScratchFile("input.sqt", data, size);
    try {
        TSqtCursor Cursor(Name, fmOpenRead);
        fuzz::ReadAllRows(Cursor);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    TMemoryStream Stream;
    if (size > 0) Stream.WriteBuffer(data, int64_t(size));
    try {
        TSqtCursor Cursor(&Stream);
        fuzz::ReadAllRows(Cursor);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    return 0;
}
