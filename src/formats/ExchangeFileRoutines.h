// Registers this library's writers and importers of exchange files with the engine's export
// and import commands; the program and tools call it once at start.
#pragma once

namespace tarvik {

void InstallExchangeFileRoutines();

}  // namespace tarvik
