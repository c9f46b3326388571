// What the CSV, dBase, sequential-file and shapefile targets do with a cursor over the file made
// from their input: every row fetched and every field read as the program's callers read it,
// then the cursor rewound and the first row fetched again.
#pragma once

#include "ReadBytes.h"

#include "data/DataCursor.h"
#include "data/FieldValues.h"

#include <cstdint>
#include <limits>

namespace tarvik::fuzz {

// One field of the current row: the value with its bytes (an import or a table grid copies them
// when the value refers into the cursor's buffers), the bytes a geometry column is imported
// from, the number a coordinate column gives, and the text and display text.
inline void ReadField(TDataCursor& Cursor, int I) {
    if (const TFieldValue* V = Cursor.GetValue(I)) {
        int32_t Size = 0;
        const void* Bytes = GetFieldBytes(*V, Size);
        if (Bytes && Size > 0) ReadBytes(Bytes, size_t(Size));
        ReadBytes(V->IntVal);
    }
    int32_t Size = 0;
    const void* Bytes = Cursor.GetBytes(I, Size);
    if (Bytes && Size > 0) ReadBytes(Bytes, size_t(Size));
    ReadBytes(Cursor.GetFloat(I));
    ReadBytes(Cursor.GetText(I));
    ReadBytes(Cursor.GetDisplayText(I));
}

// Every row, then the first row again after a rewind. Cells caps the fields read in all: a grid
// shows a window of a file of very many columns and rows, not every cell.
inline void ReadAllRows(TDataCursor& Cursor, int64_t Cells = std::numeric_limits<int64_t>::max()) {
    for (int Pass = 0; Pass < 2; ++Pass) {
        int Rows = 0;
        while (Cursor.Fetch() && (Pass == 0 || Rows < 1)) {
            ++Rows;
            for (int I = 0; I < Cursor.ColumnCount() && Cells > 0; ++I, --Cells) ReadField(Cursor, I);
        }
        Cursor.Reset();
    }
}

}  // namespace tarvik::fuzz
