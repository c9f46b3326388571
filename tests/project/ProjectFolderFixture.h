// A test with scripted answers and an empty folder of its own for project files.
#pragma once

#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarvik {

class TProjectFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&FUI);
        // Questions go to the scripted answers only while there is a main window.
        SetApplicationMainWindow(1);
        Projects().MainWindowHandle = 1;
    }
    void TearDown() override {
        SetUIServices(nullptr);
        SetApplicationMainWindow(0);
        Projects().MainWindowHandle = 0;
    }
    // Saves Project under name in the folder (logged on as the default user) and releases it.
    std::string SaveAndRelease(TProject* Project, const std::string& name) {
        Project->SetMapVersion(5.1);
        Project->SetUser("Default user", "");
        const std::string path = (FDir / name).string();
        Project->SetLocation(path);
        Project->WriteProjectFile(true);
        TProject::Release(Project);
        return path;
    }
    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-project"};
    std::filesystem::path FDir = FScratch.Folder();
};

}  // namespace tarvik
