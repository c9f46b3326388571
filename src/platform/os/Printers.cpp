#include "platform/os/Printers.h"

namespace tarvik {

namespace printers_detail {
TPrinter* GPrinter = nullptr;
}

const std::vector<TPaperInfo>& Papers() {
    static const std::vector<TPaperInfo> papers = {
        {1, "Letter", 2159, 2794},       {3, "Tabloid", 2794, 4318},
        {4, "Ledger", 4318, 2794},       {5, "Legal", 2159, 3556},
        {6, "Statement", 1397, 2159},    {7, "Executive", 1841, 2667},
        {8, "A3", 2970, 4200},           {9, "A4", 2100, 2970},
        {11, "A5", 1480, 2100},          {12, "B4 (JIS)", 2570, 3640},
        {13, "B5 (JIS)", 1820, 2570},    {14, "Folio", 2159, 3302},
        {15, "Quarto", 2150, 2750},      {20, "Envelope #10", 1048, 2413},
        {27, "Envelope DL", 1100, 2200}, {28, "Envelope C5", 1620, 2290},
        {66, "A2", 4200, 5940},
    };
    return papers;
}

const TPaperInfo* FindPaper(int32_t code) {
    for (const TPaperInfo& p : Papers())
        if (p.Code == code) return &p;
    return nullptr;
}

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
