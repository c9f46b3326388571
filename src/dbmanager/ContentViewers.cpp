/*
 * Words the row counts of the content viewers and keeps the last confirmed shapefile search in
 * static strings shared by all callers.
 */
#include "dbmanager/ContentViewers.h"

namespace tarvik {

std::string ContentRowCountText(int Count, int Limit) {
    std::string text = std::to_string(Count) + " row" + (Count == 1 ? "" : "s");
    // With a limit of 1000, 999 rows are an exact count, but 1000 may mean that loading stopped
    // there.
    return Count == Limit ? "At least " + text : text;
}

std::string ContentSelectionText(int Row, int Count) {
    if (Row < 0) return std::to_string(Count) + " rows";
    return "Row " + std::to_string(Row + 1) + " of " + std::to_string(Count) + " rows";
}

std::string& TShapefileSearchMemory::LastRoot() {
    static std::string root;
    return root;
}

std::string& TShapefileSearchMemory::LastPattern() {
    static std::string pattern;
    return pattern;
}

// Edits that already hold text are left alone.
void TShapefileSearchMemory::Fill(std::string& Root, std::string& Pattern) {
    if (Root.empty()) Root = LastRoot();
    if (Pattern.empty()) Pattern = LastPattern();
}

void TShapefileSearchMemory::Confirm(const std::string& Root, const std::string& Pattern) {
    LastRoot() = Root;
    LastPattern() = Pattern;
}

}  // namespace tarvik
