// What the CSV and dBase targets do with a cursor over the file made from their input: every
// row fetched and every field read as a value and as text, then the cursor rewound and the
// first row fetched again.
#pragma once

#include "data/DataCursor.h"

namespace tarvik::fuzz {

inline void ReadAllRows(TDataCursor& Cursor) {
    for (int Pass = 0; Pass < 2; ++Pass) {
        int Rows = 0;
        while (Cursor.Fetch() && (Pass == 0 || Rows < 1)) {
            ++Rows;
            for (int I = 0; I < Cursor.ColumnCount(); ++I) {
                Cursor.GetValue(I);
                Cursor.GetText(I);
                Cursor.GetDisplayText(I);
            }
        }
        Cursor.Reset();
    }
}

}  // namespace tarvik::fuzz
