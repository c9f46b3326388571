// A plug-in that knows the application only through the automation header: its entry gets the
// feature classes as its map handle, walks every class and its entities and records
// "class:key,key;..." for the test (WalkResult).
#include "automation/AutomationApi.h"

#include <cstdint>
#include <exception>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace tarvik::automation;

namespace {
std::string GResult;
}

EXPORT void Version2() {}
EXPORT const char* ModuleName() { return "Automation walk"; }
EXPORT const char* Plugin1Name() { return "Walk"; }
EXPORT void Plugin1Entry2(void*, intptr_t, void* map, void*, void*, const char*) {
    GResult.clear();
    try {
        auto* features = static_cast<IFeatures*>(map);
        for (int32_t i = 0; i < features->Count(); ++i) {
            TAutoPtr<IFeature> feature = features->Items(i);
            GResult += feature->GetName() + ":";
            for (TAutoPtr<IEntity> e = feature->FirstEntity(); e; e = feature->NextEntity())
                GResult += e->GetKey() + ",";
            GResult += ";";
        }
        // Asking past the end is an error the plug-in gets to see, not a crash.
        features->Items(features->Count());
    } catch (const std::exception& e) {
        GResult += std::string("error=") + e.what();
    }
}
EXPORT const char* WalkResult() { return GResult.c_str(); }
