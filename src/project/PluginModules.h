// Plug-in modules: shared libraries (.so) that offer numbered entries of four kinds (reports,
// modules, plug-ins and locators). Each entry the project enables in its Plugins list becomes a
// TMapModule holding a library reference and the addresses of the entry's procedures.
//
// Library contract (C calling convention): "Version2" must be exported, else the library is
// unloaded and ignored; "ModuleName" gives the group name; "ReportExit", else "ModuleExit", is
// the exit procedure of report, module and locator entries; "<Kind><n>Name" returns a
// zero-terminated ANSI name and n counts from 1 without gaps; the other exports are looked up
// per entry as PluginModules.cpp lists them.
//
// Where code is loaded from: the folder "plugins" beside the program, and the project's own
// folder only after the user has said that folder is trusted (asked once, remembered in the
// settings). A library's own start-up code runs when it loads, so nothing in a folder that is
// not trusted is ever opened, not even to look for "Version2".
#pragma once

#include "core/MapConst.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/rtl/Delegate.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tarvik {

class IEventTimer;
class TProject;

// Opaque handles the procedures receive: the application window, the automation objects of a
// map, a linked table and a project, and a device context.
using TPluginHandle = void*;

extern "C" {
using TPluginNameProc = const char* (*)();
using TModuleEntryProc = void (*)(TPluginHandle AppHandle, TPluginHandle Map);
using TPluginEntryProc = void (*)(TPluginHandle AppHandle, intptr_t Reserved, TPluginHandle Map,
                                  TPluginHandle Table);
using TPluginEntryProc2 = void (*)(TPluginHandle AppHandle, intptr_t Reserved, TPluginHandle Map,
                                   TPluginHandle Table, TPluginHandle Project, const char* Params);
using TPluginCallbackProc = int32_t (*)(TPluginHandle Map);
using TPluginCanvasProc = void (*)(TPluginHandle DC, TPluginHandle Map, int32_t Left, int32_t Top,
                                   int32_t Right, int32_t Bottom);
using TPluginMessageProc = void (*)(TPluginHandle Window, uint32_t Message, uintptr_t WParam,
                                    intptr_t LParam, uint32_t Time, int32_t X, int32_t Y);
using TPluginExitProc = void (*)();
using TPluginNotifyProc = void (*)(TPluginHandle Map);
using TPluginOptionsProc = uint16_t (*)();
using TPluginShortCutProc = uint16_t (*)();
using TPluginIconProc = intptr_t (*)();
}

// A keyboard shortcut as a plug-in gives it: the key code in the low byte, the modifier flags
// in the high byte.
using TShortCut = uint16_t;

// The seven fields of a window message handed to the modules.
struct TPluginMessage {
    TPluginHandle Window = nullptr;
    uint32_t Message = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    uint32_t Time = 0;
    int32_t X = 0, Y = 0;
};

class TMapModule : public TProjectObject {
    TARVIK_CLASS(TMapModule)
public:
    using TProjectObject::TProjectObject;
    ~TMapModule() override;

    TLibHandle Handle() const { return FLibHandle; }
    const std::string& LibName() const { return FLibName; }
    const std::string& ModuleName() const { return FModuleName; }
    // The name after its first ".".
    std::string ShortName() const;
    TPluginOptions Options() const { return FOptions; }
    TShortCut ShortCut() const { return FShortCut; }
    intptr_t IconHandle() const { return FIconHandle; }
    IEventTimer* Timer() const { return FTimer.get(); }

    TModuleEntryProc ModuleEntryProc() const { return FModuleEntryProc; }
    TPluginEntryProc PluginEntryProc() const { return FPluginEntryProc; }
    TPluginEntryProc2 PluginEntryProc2() const { return FPluginEntryProc2; }
    TPluginCallbackProc PluginCallbackProc() const { return FPluginCallbackProc; }
    TPluginCanvasProc PluginCanvasProc() const { return FPluginCanvasProc; }
    TPluginMessageProc PluginMessageProc() const { return FPluginMessageProc; }
    TModuleEntryProc LocateEntryProc() const { return FLocateEntryProc; }
    TPluginExitProc ExitProc() const { return FExitProc; }
    TPluginNotifyProc NotifyProc() const { return FNotifyProc; }
    void* WebProc() const { return FWebProc; }
    void* DockProc() const { return FDocProc; }

    const TNotifyEvent& OnActivate() const { return FOnActivate; }
    void SetOnActivate(TNotifyEvent Value) { FOnActivate = std::move(Value); }
    // Fires OnActivate with the module.
    void Activate();
    // Calls the first entry procedure present with the map, table and parameters.
    void Activate(TPluginHandle Map, TPluginHandle Table, const std::string& Params);
    void SendMessage(const TPluginMessage& Msg);

    // The application window handed to the procedures (set by the GUI).
    static TPluginHandle& ApplicationHandle();

private:
    friend class TMapModules;
    TLibHandle FLibHandle = nullptr;
    std::string FLibName;
    std::string FModuleName;
    TModuleEntryProc FModuleEntryProc = nullptr;
    TPluginEntryProc FPluginEntryProc = nullptr;
    TPluginEntryProc2 FPluginEntryProc2 = nullptr;
    TPluginCallbackProc FPluginCallbackProc = nullptr;
    TPluginCanvasProc FPluginCanvasProc = nullptr;
    TPluginMessageProc FPluginMessageProc = nullptr;
    TModuleEntryProc FLocateEntryProc = nullptr;
    TPluginExitProc FExitProc = nullptr;
    TPluginNotifyProc FNotifyProc = nullptr;
    void* FWebProc = nullptr;
    void* FDocProc = nullptr;
    TNotifyEvent FOnActivate;
    intptr_t FIconHandle = 0;
    TPluginOptions FOptions;
    TShortCut FShortCut = 0;
    std::unique_ptr<IEventTimer> FTimer;
};

class TMapModules : public TProjectObjects {
    TARVIK_CLASS(TMapModules)
public:
    explicit TMapModules(TProject* Project);

    TMapModule* GetItem(int Index) const {
        return static_cast<TMapModule*>(TProjectObjects::GetItem(Index));
    }
    // Names compared ignoring case; -1 or null.
    int IndexOf(const std::string& Name) const;
    TMapModule* GetByName(const std::string& Name) const;
    // Loads the entries the project's Plugins list names (see the header comment).
    void LoadModules();
    void CallExitProc();
    void SendMessage(const TPluginMessage& Msg);
    // The library's handle when it exports "Plugin1Name", else null. Only files of a folder
    // plug-ins may come from are opened.
    TLibHandle ValidDLL(const std::string& Path);

    // Changes of the module list never flag the project.
    void DoUpdate(const TClassInfo*) override {}

    // The folder beside the program that plug-ins load from ("<program folder>/plugins/").
    static std::string ProgramPluginsFolder();
    // Whether the user trusts the folder (remembered in the settings); asks once when Ask.
    static bool FolderTrusted(const std::string& Folder, const std::string& What, bool Ask);
    // The prefix of a library file: its name without extension, cut before its last "_".
    static std::string LibraryPrefix(const std::string& FileName);

private:
    void LoadLibraryFile(const std::string& Path);
};

}  // namespace tarvik
