// The splash window a project with a splash picture shows while it opens.
#pragma once

namespace tarvik {

// Projects opened while the main window exists (File > Open, the command line, the recent
// projects) show their splash picture in its own window for the project's delay, and longer
// while they still load.
void InstallProjectSplash();

}  // namespace tarvik
