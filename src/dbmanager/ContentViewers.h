// The texts of the content viewers and the remembered search of the "Shapefile search" dialog.
#pragma once

#include <string>

namespace tarvik {

// "1 row", "12 rows", or "At least 1000 rows" when Count reached Limit.
std::string ContentRowCountText(int Count, int Limit);
// "Row 3 of 10 rows" for a selected row (from 0), else "10 rows".
std::string ContentSelectionText(int Row, int Count);

// The root folder and pattern confirmed last, kept while the program runs.
struct TShapefileSearchMemory {
    static std::string& LastRoot();
    static std::string& LastPattern();
    // Empty edits take the values confirmed last.
    static void Fill(std::string& Root, std::string& Pattern);
    static void Confirm(const std::string& Root, const std::string& Pattern);
};

}  // namespace tarvik
