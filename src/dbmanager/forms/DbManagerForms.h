// Installs the database windows of this library where the engine and the property dialogs
// reach them: the connections list and editor, the SQL builder and preview grids, the
// parameter prompt, the grids' small dialogs; reads the CSV format settings and registers the
// server drivers.
#pragma once

namespace tarvik {

void InstallDbManagerForms();

}  // namespace tarvik
