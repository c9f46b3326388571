// A plug-in library for the module tests: two plug-in entries, reports 1 and 3 (so only report
// 1 is offered), a locator, the group name and the exit procedures. Entry2 records what it was
// given; TestLastCall hands that record to the test.
#include <cstdint>
#include <cstdio>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string GLastCall;
int GExits = 0;
}

EXPORT void Version2() {}
EXPORT const char* ModuleName() { return "Test tools"; }
EXPORT void ModuleExit() { ++GExits; }

EXPORT const char* Plugin1Name() { return "Measure"; }
EXPORT void Plugin1Entry(void*, intptr_t, void*, void*) { GLastCall = "Measure"; }

EXPORT const char* Plugin2Name() { return "Profile"; }
EXPORT uint16_t Plugin2Options() { return (1u << 4) | (1u << 8); }  // tools, canvas
EXPORT uint16_t Plugin2Shortcut() { return 0x4050; }
EXPORT void Plugin2Exit() { ++GExits; }
EXPORT void Plugin2Entry2(void* app, intptr_t reserved, void* map, void* table, void* project,
                          const char* params) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "Profile app=%p reserved=%ld map=%p table=%p project=%p params=%s",
                  app, static_cast<long>(reserved), map, table, project, params ? params : "(null)");
    GLastCall = buf;
}

EXPORT const char* Report1Name() { return "Summary"; }
EXPORT void Report1Entry(void*, void*) { GLastCall = "Summary"; }
EXPORT const char* Report3Name() { return "Unreachable"; }

EXPORT const char* Locator1Name() { return "Parcel"; }
EXPORT void Locator1Entry(void*, void* map) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Parcel map=%p", map);
    GLastCall = buf;
}

EXPORT const char* TestLastCall() { return GLastCall.c_str(); }
EXPORT int TestExitCount() { return GExits; }
