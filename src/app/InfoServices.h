#pragma once
// What the information panel asks of the rest of the program: a class's stored scripts run
// through the program's script runner, the table button's rows open in a result window and a
// photograph in its viewer; the document commands answer that they are not available until
// those windows exist.

namespace tarvik {

// Installs the program's information-panel services (once, at start-up).
void InstallInfoPanelServices();

}  // namespace tarvik
