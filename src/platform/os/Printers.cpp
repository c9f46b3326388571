/*
 * Holds the paper table and the one printer that engine code prints to. A lookup turns a stored
 * paper code into its table entry or null, and a printer derives its paper name from that. The
 * current printer is a single pointer shared by the whole program: installing sets it, and asking
 * for it returns that object or raises, so code that can do without a printer tests for one first.
 * Printers are neither created nor deleted here.
 */
#include "platform/os/Printers.h"

namespace tarvik {

namespace printers_detail {
// Null while no printer is installed. Whoever destroys an installed printer must first install
// another or null, or Printer() would return a dangling reference.
TPrinter* GPrinter = nullptr;
}

// Built at the first call and unchanged afterwards, so pointers into it stay valid until the
// program ends. Rows must stay in code order without gaps, because FindPaper computes the position
// from the code; that is why 48 and 49 keep their rows. Inch sizes are converted to tenths of a
// millimetre: 8.5 in is 215.9 mm, stored as 2159.
const std::vector<TPaperInfo>& Papers() {
    // The paper codes of stored page setups, 1 to 68, named with their true sizes. Codes 48 and
    // 49 are reserved: no size, so no printer is ever set to them.
    static const std::vector<TPaperInfo> papers = {
        {1, "Letter 8.5 x 11 in", 2159, 2794},
        {2, "Letter Small 8.5 x 11 in", 2159, 2794},
        {3, "Tabloid 11 x 17 in", 2794, 4318},
        {4, "Ledger 17 x 11 in", 4318, 2794},
        {5, "Legal 8.5 x 14 in", 2159, 3556},
        {6, "Statement 5.5 x 8.5 in", 1397, 2159},
        {7, "Executive 7.25 x 10.5 in", 1842, 2667},
        {8, "A3 297 x 420 mm", 2970, 4200},
        {9, "A4 210 x 297 mm", 2100, 2970},
        {10, "A4 Small 210 x 297 mm", 2100, 2970},
        {11, "A5 148 x 210 mm", 1480, 2100},
        {12, "B4 (JIS) 257 x 364 mm", 2570, 3640},
        {13, "B5 (JIS) 182 x 257 mm", 1820, 2570},
        {14, "Folio 8.5 x 13 in", 2159, 3302},
        {15, "Quarto 215 x 275 mm", 2150, 2750},
        {16, "10 x 14 in", 2540, 3556},
        {17, "11 x 17 in", 2794, 4318},
        {18, "Note 8.5 x 11 in", 2159, 2794},
        {19, "Envelope #9 3.875 x 8.875 in", 984, 2254},
        {20, "Envelope #10 4.125 x 9.5 in", 1048, 2413},
        {21, "Envelope #11 4.5 x 10.375 in", 1143, 2635},
        {22, "Envelope #12 4.75 x 11 in", 1206, 2794},
        {23, "Envelope #14 5 x 11.5 in", 1270, 2921},
        {24, "C size sheet 17 x 22 in", 4318, 5588},
        {25, "D size sheet 22 x 34 in", 5588, 8636},
        {26, "E size sheet 34 x 44 in", 8636, 11176},
        {27, "Envelope DL 110 x 220 mm", 1100, 2200},
        {28, "Envelope C5 162 x 229 mm", 1620, 2290},
        {29, "Envelope C3 324 x 458 mm", 3240, 4580},
        {30, "Envelope C4 229 x 324 mm", 2290, 3240},
        {31, "Envelope C6 114 x 162 mm", 1140, 1620},
        {32, "Envelope C65 114 x 229 mm", 1140, 2290},
        {33, "Envelope B4 250 x 353 mm", 2500, 3530},
        {34, "Envelope B5 176 x 250 mm", 1760, 2500},
        {35, "Envelope B6 176 x 125 mm", 1760, 1250},
        {36, "Envelope 110 x 230 mm", 1100, 2300},
        {37, "Envelope Monarch 3.875 x 7.5 in", 984, 1905},
        {38, "6 3/4 Envelope 3.625 x 6.5 in", 921, 1651},
        {39, "US Std Fanfold 14.875 x 11 in", 3778, 2794},
        {40, "German Std Fanfold 8.5 x 12 in", 2159, 3048},
        {41, "German Legal Fanfold 8.5 x 13 in", 2159, 3302},
        {42, "B4 (ISO) 250 x 353 mm", 2500, 3530},
        {43, "Japanese Postcard 100 x 148 mm", 1000, 1480},
        {44, "9 x 11 in", 2286, 2794},
        {45, "10 x 11 in", 2540, 2794},
        {46, "15 x 11 in", 3810, 2794},
        {47, "Envelope Invite 220 x 220 mm", 2200, 2200},
        {48, "RESERVED--DO NOT USE", 0, 0},
        {49, "RESERVED--DO NOT USE", 0, 0},
        {50, "Letter Extra 9.5 x 12 in", 2413, 3048},
        {51, "Legal Extra 9.5 x 15 in", 2413, 3810},
        {52, "Tabloid Extra 11.69 x 18 in", 2969, 4572},
        {53, "A4 Extra 9.27 x 12.69 in", 2355, 3223},
        {54, "Letter Transverse 8.5 x 11 in", 2159, 2794},
        {55, "A4 Transverse 210 x 297 mm", 2100, 2970},
        {56, "Letter Extra Transverse 9.5 x 12 in", 2413, 3048},
        {57, "SuperA/SuperA/A4 227 x 356 mm", 2270, 3560},
        {58, "SuperB/SuperB/A3 305 x 487 mm", 3050, 4870},
        {59, "Letter Plus 8.5 x 12.69 in", 2159, 3223},
        {60, "A4 Plus 210 x 330 mm", 2100, 3300},
        {61, "A5 Transverse 148 x 210 mm", 1480, 2100},
        {62, "B5 (JIS) Transverse 182 x 257 mm", 1820, 2570},
        {63, "A3 Extra 322 x 445 mm", 3220, 4450},
        {64, "A5 Extra 174 x 235 mm", 1740, 2350},
        {65, "B5 (ISO) Extra 201 x 276 mm", 2010, 2760},
        {66, "A2 420 x 594 mm", 4200, 5940},
        {67, "A3 Transverse 297 x 420 mm", 2970, 4200},
        {68, "A3 Extra Transverse 322 x 445 mm", 3220, 4450},
    };
    return papers;
}

const TPaperInfo* FindPaper(int32_t code) {
    const std::vector<TPaperInfo>& papers = Papers();
    // Codes start at 1 and positions at 0: code 9 reads papers[8], A4 with 2100 x 2970. Testing
    // the range first keeps 0, negative codes and 69 from indexing the table.
    if (code < 1 || code > static_cast<int32_t>(papers.size())) return nullptr;
    const TPaperInfo& p = papers[static_cast<size_t>(code - 1)];
    // The reserved rows have width 0 and count as unknown, so a non-null result has a real size.
    return p.Width > 0 ? &p : nullptr;
}

// Asks the concrete printer for its code; a code without a usable row gives an empty name, not an
// error.
std::string TPrinter::PaperName() const {
    const TPaperInfo* p = FindPaper(PaperCode());
    return p ? p->Name : std::string();
}

TPrinter& Printer() {
    if (!printers_detail::GPrinter) throw EPrinter("Could not find a default printer.");
    return *printers_detail::GPrinter;
}

bool HasPrinter() { return printers_detail::GPrinter != nullptr; }

void SetPrinter(TPrinter* printer) { printers_detail::GPrinter = printer; }

}  // namespace tarvik
