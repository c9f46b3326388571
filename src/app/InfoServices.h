#pragma once
// What the information panel asks of the rest of the program: running a class's stored scripts
// now; the result window and the photograph and document viewers answer that they are not
// available until those windows exist.

namespace tarvik {

// Installs the program's information-panel services (once, at start-up).
void InstallInfoPanelServices();

}  // namespace tarvik
