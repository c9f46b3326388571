// dBase files: the header and field descriptors read, every record fetched and every field
// read, as the program reads a table beside a shapefile. The cursor's answers to a bad file
// are EDBException (naming the file as not a valid dBase file) and the stream's EStreamError.
#include "ScratchFolder.h"
#include "FileCursorFuzz.h"

#include "data/DBException.h"
#include "data/DBFCursor.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const std::string Name = fuzz::ScratchFile("input.dbf", data, size);
    try {
        TDbfCursor Cursor(Name, fmOpenRead);
        fuzz::ReadAllRows(Cursor);
        // A row fetched by number is shown in the table viewer, field by field.
        for (int64_t Row : {int64_t(0), int64_t(1), int64_t(-1), int64_t(1) << 40})
            if (Cursor.FetchRow(Row))
                for (int I = 0; I < Cursor.ColumnCount(); ++I) fuzz::ReadField(Cursor, I);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    return 0;
}
