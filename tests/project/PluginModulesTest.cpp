/*
 * Checks how the plugin entry names listed in a project become loaded library modules, using test
 * libraries whose exported functions report what was called in them. The tests build a project in
 * a scratch folder, call LoadModules and then inspect the project's TMapModules list. Activation
 * is checked through the text the library returns, and exits through a counter it exports. The
 * settings store and the scripted user interface are installed for the whole test, so what one
 * project leaves in them is still there for the next.
 */
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Graphics.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class PluginModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsStore(&FStore);
        SetUIServices(&FUI);
    }
    // Both services point at members of this fixture, so they are uninstalled before those members
    // are destroyed.
    void TearDown() override {
        SetUIServices(nullptr);
        SetSettingsStore(nullptr);
    }
    // A project in FDir enabling the given entries.
    std::unique_ptr<TProject> NewProject(std::initializer_list<const char*> plugins) {
        // The location makes FDir the project's own folder, where a library can be placed for the
        // project to find. No project file is written there.
        auto p = std::make_unique<TProject>();
        p->SetLocation((FDir / "town.map").string());
        for (const char* name : plugins) p->Plugins()->Add(name);
        return p;
    }
    // Asks the module's own library for its exported record of the latest call. A library without
    // that export gives an empty text, so a comparison fails instead of calling through null.
    static std::string LastCall(TMapModule* m) {
        auto fn = reinterpret_cast<const char* (*)()>(GetProcAddress(m->Handle(), "TestLastCall"));
        return fn ? fn() : "";
    }
    TMemorySettingsStore FStore;
    TScriptedUIServices FUI;
    // Has to stay above FDir, which is initialised from it.
    TScratchFolder FScratch{"plugin-project"};
    fs::path FDir = FScratch.Folder();
};

TEST_F(PluginModulesTest, OneNamedEntryLoadsOneModule) {
    auto p = NewProject({"testplugin.Profile"});
    p->SetIsOpen(true);
    p->LoadModules();
    TMapModules& modules = *p->Modules();
    ASSERT_EQ(modules.Count(), 1);
    TMapModule* m = modules.GetItem(0);
    EXPECT_EQ(m->GetName(), "testplugin.Profile");
    // The lookup ignores case, while GetName keeps the spelling of the list. The dot divides the
    // entry into library name and short name.
    EXPECT_EQ(modules.GetByName("TESTPLUGIN.profile"), m);
    EXPECT_EQ(m->LibName(), "testplugin");
    EXPECT_EQ(m->ShortName(), "Profile");
    EXPECT_EQ(m->ModuleName(), "Test tools");
    EXPECT_EQ(m->Options(), (TPluginOptions{TPluginOption::poTools, TPluginOption::poCanvas}));
    EXPECT_EQ(m->ShortCut(), 0x4050);
    EXPECT_EQ(m->PluginEntryProc(), nullptr);
    ASSERT_NE(m->PluginEntryProc2(), nullptr);
    EXPECT_NE(m->ExitProc(), nullptr);
    EXPECT_FALSE(p->Modified());  // loading modules changes nothing stored
    EXPECT_TRUE(FUI.Prompts().empty());  // the program's own folder is not asked about

    // Only the addresses of these two matter: they stand for the map and the table, and come back
    // printed in the library's text.
    int map = 0, table = 0;
    m->Activate(&map, &table, "year=2024");
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "Profile app=%p reserved=0 map=%p table=%p project=%p params=year=2024",
                  TMapModule::ApplicationHandle(), static_cast<void*>(&map),
                  static_cast<void*>(&table), static_cast<void*>(p.get()));
    EXPECT_EQ(LastCall(m), expected);

    // Loading again adds nothing; an emptied list skips loading and frees nothing.
    p->LoadModules();
    EXPECT_EQ(modules.Count(), 1);
    p->Plugins()->Clear();
    p->LoadModules();
    EXPECT_EQ(modules.Count(), 1);
    // An entry no longer listed is freed at the next load.
    p->Plugins()->Add("testplugin.Measure");
    // The list is no longer empty, so Profile is dropped and Measure loaded. The count is 1 before
    // and after, which is why the name is checked too.
    p->LoadModules();
    ASSERT_EQ(modules.Count(), 1);
    EXPECT_EQ(modules.GetItem(0)->GetName(), "testplugin.Measure");
}

TEST_F(PluginModulesTest, EntryKindsAndGaps) {
    auto p = NewProject({"testplugin.Summary", "testplugin.Unreachable", "testplugin.Parcel",
                         "testplugin.Measure", "noversion.Measure"});
    p->LoadModules();
    TMapModules& modules = *p->Modules();
    ASSERT_EQ(modules.Count(), 3);
    TMapModule* report = modules.GetByName("testplugin.Summary");
    TMapModule* locator = modules.GetByName("testplugin.Parcel");
    TMapModule* plugin = modules.GetByName("testplugin.Measure");
    ASSERT_TRUE(report && locator && plugin);
    EXPECT_EQ(modules.GetByName("testplugin.Unreachable"), nullptr);  // report 2 is missing
    EXPECT_EQ(modules.GetByName("noversion.Measure"), nullptr);       // no "Version2"
    EXPECT_EQ(report->Options(), TPluginOptions{TPluginOption::poModules});
    EXPECT_EQ(locator->Options(), TPluginOptions{TPluginOption::poLocator});
    EXPECT_EQ(plugin->Options(), TPluginOptions{TPluginOption::poTableHandler});
    EXPECT_NE(report->ExitProc(), nullptr);
    int map = 0;
    locator->Activate(&map, nullptr, "");
    // A prefix test, as rfind from position 0 can only match at the start; what follows is an
    // address that differs between runs.
    EXPECT_EQ(LastCall(locator).rfind("Parcel map=", 0), 0u);
    report->Activate(&map, nullptr, "");
    EXPECT_EQ(LastCall(report), "Summary");

    // The counter is read through Measure's handle but counts the exits of the other two, since
    // all three modules come from one library. Earlier tests may have raised it, so only the
    // difference counts.
    auto exits = reinterpret_cast<int (*)()>(GetProcAddress(plugin->Handle(), "TestExitCount"));
    int before = exits();
    modules.CallExitProc();
    EXPECT_EQ(exits() - before, 2);  // the report's and the locator's library exit
    // The folder and everything from the underscore on are dropped. In the same way a file
    // local_1.so serves an entry such as local.Profile.
    EXPECT_EQ(TMapModules::LibraryPrefix("/x/sewer_v2.so"), "sewer");
    EXPECT_NE(modules.ValidDLL(TARVIK_TEST_PLUGIN), nullptr);
}

// At the program's end the list of open projects runs the exit procedures of every open
// project's modules, and only of open ones.
TEST_F(PluginModulesTest, ExitAllModulesReachesEveryOpenProject) {
    auto open = NewProject({"testplugin.Summary"});
    auto closed = NewProject({"testplugin.Parcel"});
    open->LoadModules();
    closed->LoadModules();
    ASSERT_EQ(open->Modules()->Count(), 1);
    ASSERT_EQ(closed->Modules()->Count(), 1);
    open->SetIsOpen(true);
    TProjects list;
    list.Add(open.get());
    list.Add(closed.get());
    auto exits = reinterpret_cast<int (*)()>(GetProcAddress(open->Modules()->GetItem(0)->Handle(), "TestExitCount"));
    const int before = exits();
    list.ExitAllModules();
    // Both modules have a library exit, so 2 here would mean that the closed project was reached
    // as well.
    EXPECT_EQ(exits() - before, 1);
    // The unique_ptrs own the projects, so the list gives them up before it goes out of scope.
    list.Remove(open.get());
    list.Remove(closed.get());
    open->SetIsOpen(false);
}

TEST_F(PluginModulesTest, ProjectFolderLoadsOnlyOnceTrusted) {
    // The copy lies in the project's folder and not the program's, which is what makes LoadModules
    // ask.
    fs::copy_file(TARVIK_TEST_PLUGIN, FDir / "local_1.so");
    {
        auto p = NewProject({"local.Profile"});
        FUI.AnswerMessage(mrNo);
        p->LoadModules();
        EXPECT_EQ(p->Modules()->Count(), 0);
        ASSERT_EQ(FUI.Prompts().size(), 1u);
        EXPECT_NE(FUI.Prompts()[0].Text.find("local_1.so"), std::string::npos);
        // Refused: asked again next time, never loaded silently.
        FUI.ClearPrompts();
        p->LoadModules();
        EXPECT_EQ(FUI.Prompts().size(), 1u);
        EXPECT_EQ(p->Modules()->Count(), 0);
        // The refusal also holds for a direct check of the path, not just for loading by entry
        // name.
        EXPECT_EQ(p->Modules()->ValidDLL((FDir / "local_1.so").string()), nullptr);
    }
    {
        FUI.ClearPrompts();
        auto p = NewProject({"local.Profile"});
        FUI.AnswerMessage(mrYes);
        p->LoadModules();
        ASSERT_EQ(p->Modules()->Count(), 1);
        EXPECT_EQ(p->Modules()->GetItem(0)->GetName(), "local.Profile");
    }
    {
        // The trust is remembered: no question the second time.
        FUI.ClearPrompts();
        // A new project object, and no answer scripted: the earlier yes is therefore kept outside
        // the project that asked.
        auto p = NewProject({"local.Profile"});
        p->LoadModules();
        EXPECT_EQ(p->Modules()->Count(), 1);
        EXPECT_TRUE(FUI.Prompts().empty());
    }
}

}  // namespace
}  // namespace tarvik
