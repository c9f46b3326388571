// Linked documents of document insets drawn through the GUI toolkit's modules: SVG drawings and
// the first page of a PDF document.
#pragma once

namespace tarvik {

void InstallDocumentRenderer();

}  // namespace tarvik
