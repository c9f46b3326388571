// The DXF writer: entities as POINT, TEXT and POLYLINE records of a Release 12 drawing, one
// layer per feature class, optionally in another coordinate system.
//
// What must stay true: the file opens in CAD programs (handles unique, sections complete even
// after a cancel), and numbers are written with '.' whatever the locale.
#pragma once

#include <string>

namespace tarvik {

class TCustomProjection;
class TEntityIterator;
class TProject;

// What the "Export DXF" dialog asks; the window layer fills it in, starting from the values
// kept while the program runs.
struct TDXFExportChoices {
    bool ExportLabels = false;
    bool Conventions = false;
    bool Reproject = false;
    // Whether reprojecting is offered, and into which system (owned by the project or by the
    // dialog's caller; the project's second system unless the user chose another one).
    bool ReprojectEnabled = false;
    TCustomProjection* Target = nullptr;
};
using TDXFExportHook = bool (*)(TProject& Project, TDXFExportChoices& Choices);
void SetDXFExportHook(TDXFExportHook Hook);
TDXFExportChoices& KeptDXFExportChoices();

// The layer name of a class path: every character but 0-9, A-Z and a-z becomes "_".
std::string DXFLayerName(const std::string& Path);
// Text as a Release 12 drawing holds it: in the code page its header names (Windows-1252),
// each character that code page lacks written as "\U+" and four hexadecimal digits.
std::string DXFTextFromUtf8(const std::string& Text);
// A real number as the file has it: up to 15 significant digits, '.', "1E-5" below 1e-4.
std::string DXFReal(double Value);

void ExportDXF(const std::string& FileName, TEntityIterator& Iterator, int Version, bool Conventions,
               TCustomProjection* Target, bool ExportLabels);

}  // namespace tarvik
