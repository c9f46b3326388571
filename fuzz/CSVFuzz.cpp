// CSV files. The first byte picks the encoding, separator and decimal character the caller
// names (or leaves to the file); the rest is the file, opened as a file cursor (its byte-order
// mark, header line and column types read, every row fetched) and as a cursor over the text
// itself. The cursors' answers to a bad file are EDBException and the stream's EStreamError.
#include "ScratchFolder.h"
#include "FileCursorFuzz.h"

#include "data/CSVCursor.h"
#include "data/DBException.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size == 0) return 0;
    const uint8_t Choice = data[0];
    const std::string_view Text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string Name = fuzz::ScratchFile("input.csv", Text);
    static const char Separators[] = {0, ',', ';', '\t'};
    static const char Decimals[] = {0, '.', ','};
    try {
        TCSVCursor Cursor(Name, fmOpenRead, TCSVEncoding(Choice & 3), Separators[(Choice >> 2) & 3],
                          (Choice & 16) ? '\'' : '"', Decimals[((Choice >> 5) & 3) % 3]);
        Cursor.ScanFile(0);
        fuzz::ReadAllRows(Cursor);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    try {
        auto Cursor = TCSVCursor::CreateFromString(Text);
        fuzz::ReadAllRows(*Cursor);
    } catch (const EDBException&) {
    } catch (const EStreamError&) {
    }
    return 0;
}
