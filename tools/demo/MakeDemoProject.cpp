// Makes the project the program starts on in scripts/run: a new project saved with its own
// project database. One function, so that the full demo generator can take its place.
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <exception>
#include <filesystem>
#include <iostream>

namespace {

bool MakeDemoProject(const std::string& path) {
    tarvik::TScriptedUIServices quiet;  // nobody to answer: every question gets its safe answer
    tarvik::SetUIServices(&quiet);
    auto* project = new tarvik::TProject;
    bool ok = project->New(path);
    if (ok) {
        project->SetDescription("Demo project of Tarvik GIS");
        ok = project->Save();
    }
    tarvik::TProject::Release(project);
    tarvik::SetUIServices(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: tarvik-make-demo DEMO.map\n";
        return 2;
    }
    const std::filesystem::path path = std::filesystem::absolute(argv[1]);
    if (std::filesystem::exists(path)) return 0;  // made once
    try {
        std::filesystem::create_directories(path.parent_path());
        if (!MakeDemoProject(path.string())) {
            std::cerr << "tarvik-make-demo: the project could not be saved at " << path.string() << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "tarvik-make-demo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
