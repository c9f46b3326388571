// Installs the page-layout dialogs into the engine's hooks: the floating-object, callout and
// content dialogs, the print-frame dialogs and the views' frameset picker.
#pragma once

namespace tarvik {

void InstallLayoutDialogs();

}  // namespace tarvik
