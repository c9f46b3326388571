// A project for the map tests: one view "Overview" showing 0..1000 x 0..500 map units of the
// default (non-earth) system, and the map engine's shared state under a name of this process.
#pragma once

#include "drawing/MapView.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"

#include <unistd.h>

#include <string>

namespace tarvik {

class TMapTestProject {
public:
    TMapTestProject() {
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        Project = new TProject();
        View = Project->Views()->Add();
        View->SetName("Overview");
        View->SetExtent(TDRect(0, 0, 1000, 500));
    }
    ~TMapTestProject() {
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    TMapTestProject(const TMapTestProject&) = delete;
    TMapTestProject& operator=(const TMapTestProject&) = delete;

    TProject* Project = nullptr;
    TMapView* View = nullptr;

private:
    const std::string FStateName = "TarvikState-map-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
};

}  // namespace tarvik
