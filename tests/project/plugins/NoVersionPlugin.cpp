// A library that offers a plug-in entry but lacks "Version2": it must be ignored.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* Plugin1Name() { return "Measure"; }
EXPORT void Plugin1Entry(void*, long, void*, void*) {}
