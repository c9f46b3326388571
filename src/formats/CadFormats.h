// The drawing-exchange formats as the import and export commands call them: DXF files in and
// out, DGN design files in. Plain functions over forward-declared engine classes, so callers
// need nothing of the readers.
#pragma once

#include <string>

namespace tarvik {

class TDrawTarget;
class TEntityIterator;
class TGeoFeatures;
class TProject;

// Imports one DXF file into Features as a new group "(imported DXF) <name>"; shows the group
// in DrawTarget's view (or the project's first view when DrawTarget is null). Returns quietly
// when the options dialog is cancelled; raises on a file that is not DXF, leaving nothing of it.
void ImportDXF(TGeoFeatures* Features, const std::string& FileName, TDrawTarget* DrawTarget);

// Imports one design file (binary, version 7) into the project as "(imported DGN) <name>".
void ImportDGN(TProject* Project, const std::string& FileName);

// Asks for the DXF export options and writes the entities of Iterator to FileName.
void ExportDXFDlg(TProject* Project, const std::string& FileName, TEntityIterator* Iterator);

}  // namespace tarvik
