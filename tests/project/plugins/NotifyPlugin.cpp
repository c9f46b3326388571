// A plug-in library for the map window tests: one module entry whose notify procedure counts the
// calls and keeps the map object it was last given; its entry keeps the map it was activated
// with. TestNotifyCount, TestNotifyMap and TestEntryMap hand those to the test.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int GNotifyCount = 0;
void* GNotifyMap = nullptr;
void* GEntryMap = nullptr;
}

EXPORT void Version2() {}
EXPORT const char* ModuleName() { return "Watch tools"; }
EXPORT void ModuleExit() {}

EXPORT const char* Module1Name() { return "Watcher"; }
EXPORT void Module1Entry(void*, void* map) { GEntryMap = map; }
EXPORT void Module1Notify(void* map) {
    ++GNotifyCount;
    GNotifyMap = map;
}

EXPORT int TestNotifyCount() { return GNotifyCount; }
EXPORT void* TestNotifyMap() { return GNotifyMap; }
EXPORT void* TestEntryMap() { return GEntryMap; }
