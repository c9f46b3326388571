// The project's coordinate-system window and its conversion, installed into the engine at
// program start-up: the engine opens the window and converts a project's coordinates through
// these hooks, as it has no windows of its own.
#pragma once

namespace tarvik {

// The project's "Coordinate system" dialog for TProject::CoordSysDlg, and its "Convert..."
// action through TProject::ChangeProjection.
void InstallProjectCoordSysDialog();

}  // namespace tarvik
