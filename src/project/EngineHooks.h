// What the project model installs into the lower parts of the map engine that cannot see it:
// the project file's work after opening and before saving (queries and indexes regenerated,
// the feature classes checked, temporary classes dropped, references the user chose to remove
// deleted), the shared temporary store of temporary feature classes, the timer side of a
// project database's scheduled scripts and the coordinate conversion of copied features.
#pragma once

namespace tarvik {

// The program's start-up routine calls it; engine tests that need the whole engine call it too.
void InstallEngineHooks();

}  // namespace tarvik
