#pragma once
// What the information panel asks of the rest of the program: running a class's stored scripts
// and showing a photograph in its viewer now; the result window and the document commands
// answer that they are not available until those windows exist.

namespace tarvik {

// Installs the program's information-panel services (once, at start-up).
void InstallInfoPanelServices();

}  // namespace tarvik
