#pragma once
// What the information panel asks of the rest of the program: a class's stored scripts run
// through the program's script runner, the table button's rows open in a result window,
// photographs and documents are added, opened and deleted through the stores and their
// windows, columns are added in the add-column dialog, and printing asks for its printer or
// file first.

namespace tarvik {

// Installs the program's information-panel services (once, at start-up).
void InstallInfoPanelServices();

}  // namespace tarvik
