/*
 * Finds the plug-in libraries a project lists, turns their numbered exports into modules and calls
 * them. LoadModules picks candidate files from the project's folder and the program's plugins
 * folder, and LoadLibraryFile probes each file and adds one module per listed entry. Each module
 * holds its own reference to its library, so its procedure pointers stay valid until its
 * destructor releases that reference. Procedures a library does not export are null, and callers
 * test for that before use.
 */
#include "project/PluginModules.h"

#include "layout/MapContent.h"
#include "platform/os/MessagePump.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/Project.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarvik {

TARVIK_REGISTER_CLASS(TMapModule, TProjectObject) {}
TARVIK_REGISTER_CLASS(TMapModules, TProjectObjects) {}

namespace {
const char* const KTrustKey = "\\Software\\Tarvik GIS\\4\\Trusted plug-in folders";

// The cast cannot check the signature, so F must match what the library really exports under that
// name. A missing export gives null.
template <typename F>
F Proc(TLibHandle h, const std::string& name) {
    return reinterpret_cast<F>(GetProcAddress(h, name));
}

// Builds the export name from kind and number, so "Plugin" and 2 look up "Plugin2Name". A missing
// export and a null result both give an empty string, which LoadLibraryFile takes as the end of
// that kind.
std::string NameOf(TLibHandle h, const std::string& kind, int n) {
    auto fn = Proc<TPluginNameProc>(h, kind + std::to_string(n) + "Name");
    if (!fn) return {};
    const char* s = fn();
    return s ? AnsiToUtf8(s) : std::string();
}

// The library's exit procedure, looked up in the module's own reference.
TPluginExitProc ExitOf(TLibHandle h) {
    // "ReportExit" wins when both are exported. The result may be null.
    auto p = Proc<TPluginExitProc>(h, "ReportExit");
    return p ? p : Proc<TPluginExitProc>(h, "ModuleExit");
}

// Gives one spelling per folder for comparing and for the stored answers: links and ".." are
// resolved and a final '/' is added, so "/maps/a" and "/maps/x/../a/" agree where no links are
// involved. A path that cannot be resolved is used as it was given.
std::string CanonicalFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(folder, ec);
    std::string s = (ec ? std::filesystem::path(folder) : p).string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// The library files of a folder, by name.
std::vector<std::string> LibraryFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // Looks at this folder only, not below it. The error code keeps a missing or unreadable folder
    // from throwing; the list is then simply empty.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".so" && it->is_regular_file(ec))
            files.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting makes the load order, and with it the module
    // order, repeatable.
    std::sort(files.begin(), files.end());
    return files;
}
}  // namespace

// ---- TMapModule ----

TPluginHandle& TMapModule::ApplicationHandle() {
    // Returned by reference so that the program can set it; until then the entry procedures
    // receive null.
    static TPluginHandle handle = nullptr;
    return handle;
}

// The order matters: the timer goes first so it cannot fire during shutdown, and the exit
// procedure must run while its code is still loaded. Freeing drops only this module's reference,
// so other modules of the same library keep working.
TMapModule::~TMapModule() {
    FTimer.reset();
    if (FExitProc) FExitProc();
    FreeLibrary(FLibHandle);
}

// Cuts at the first dot, so "tools.Area.2" gives "Area.2"; a name without a dot is returned whole.
std::string TMapModule::ShortName() const {
    std::string name = GetName();
    size_t p = name.find('.');
    return p == std::string::npos ? name : name.substr(p + 1);
}

// Only raises the event; the overload with handles is the one that calls into the library.
void TMapModule::Activate() {
    if (FOnActivate) FOnActivate(this);
}

// The first entry procedure that is set is called and the others are ignored. A plug-in exporting
// both "Entry" and "Entry2" is thus called through "Entry", and Params reaches it only when
// "Entry2" is its sole entry.
void TMapModule::Activate(TPluginHandle Map, TPluginHandle Table, const std::string& Params) {
    TPluginHandle app = ApplicationHandle();
    if (FModuleEntryProc) {
        FModuleEntryProc(app, Map);
    } else if (FLocateEntryProc) {
        FLocateEntryProc(app, Map);
    } else if (FPluginEntryProc) {
        FPluginEntryProc(app, 0, Map, Table);
    } else if (FPluginEntryProc2) {
        // The project handle stands in for its automation object.
        std::string ansi = Utf8ToAnsi(Params);
        // The parameter text belongs to a local string, so the pointer is valid only during this
        // call.
        FPluginEntryProc2(app, 0, Map, Table, Project(), ansi.c_str());
    }
}

void TMapModule::SendMessage(const TPluginMessage& Msg) {
    if (FPluginMessageProc)
        FPluginMessageProc(Msg.Window, Msg.Message, Msg.WParam, Msg.LParam, Msg.Time, Msg.X, Msg.Y);
}

// ---- TMapModules ----

TMapModules::TMapModules(TProject* Project) : TProjectObjects(Project, ItemClassOf<TMapModule>()) {}

// Ignores case and returns the first match, or -1 when there is none.
int TMapModules::IndexOf(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetName(), Name)) return i;
    return -1;
}

TMapModule* TMapModules::GetByName(const std::string& Name) const {
    int i = IndexOf(Name);
    return i < 0 ? nullptr : GetItem(i);
}

// Cuts the file name at its last underscore: "my_tools_x64.so" gives "my_tools", while "tools.so"
// gives "tools". Variants of one library thereby share a prefix, which is the first part of their
// module names.
std::string TMapModules::LibraryPrefix(const std::string& FileName) {
    std::string stem = std::filesystem::path(FileName).stem().string();
    size_t p = stem.rfind('_');
    return p == std::string::npos ? stem : stem.substr(0, p);
}

std::string TMapModules::ProgramPluginsFolder() {
    std::string program = ProgramFileName();
    if (program.empty()) return {};
    return (std::filesystem::path(program).parent_path() / "plugins").string() + "/";
}

// Checks the cheap answers first: the program's own plugins folder, then a stored 1 for this
// folder, and only then the user, if Ask is set. What is just the text naming the files in the
// question. A refusal is not stored, so the next call with Ask asks again.
bool TMapModules::FolderTrusted(const std::string& Folder, const std::string& What, bool Ask) {
    std::string folder = CanonicalFolder(Folder);
    if (folder == CanonicalFolder(ProgramPluginsFolder())) return true;
    TRegistry reg;
    if (reg.OpenKeyReadOnly(KTrustKey) && reg.ValueExists(folder) &&
        reg.GetDataType(folder) == rdInteger && reg.ReadInteger(folder) == 1)
        return true;
    if (!Ask) return false;
    TModalResult answer = UIServices().MessageDlg(
        Format("The project folder \"%s\" holds plug-in modules (%s). Plug-in modules run as part "
               "of the program with your rights.\n\nDo you trust this folder and want to load "
               "plug-in modules from it?",
               folder, What),
        mtWarning, mbYesNo);
    if (answer != mrYes) return false;
    TRegistry w;
    if (w.OpenKey(KTrustKey, true)) {
        w.WriteInteger(folder, 1);
        SettingsStore().Flush();
    }
    return true;
}

TLibHandle TMapModules::ValidDLL(const std::string& Path) {
    std::string folder = std::filesystem::path(Path).parent_path().string();
    // The folder is settled before LoadLibrary because loading alone already runs the library's
    // initialisers.
    if (!FolderTrusted(folder, std::filesystem::path(Path).filename().string(), true)) return nullptr;
    TLibHandle h = LoadLibrary(Path);
    if (!h) return nullptr;
    // A library without a first plug-in name is released again. On success the caller owns the
    // returned reference and must free it.
    if (!GetProcAddress(h, "Plugin1Name")) {
        FreeLibrary(h);
        return nullptr;
    }
    return h;
}

void TMapModules::LoadModules() {
    TProject* project = Project();
    if (!project) return;
    TStrings& plugins = *project->Plugins();
    if (plugins.Count() == 0) return;
    // Modules no longer listed are freed first. Going backwards means that an item leaving the
    // list shifts only positions already visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (plugins.IndexOf(GetItem(i)->GetName()) < 0) GetItem(i)->Free();

    // A file is considered when some listed entry starts with its prefix and ".".
    auto wanted = [&](const std::string& file) {
        // The dot ends the comparison: "tools_x64.so" gives "tools.", which matches
        // "Tools.Measure" but not "Toolset.Measure". This judges only the file; single entries are
        // checked when they are added.
        std::string prefix = LowerCase(LibraryPrefix(file)) + ".";
        for (int i = 0; i < plugins.Count(); ++i)
            if (LowerCase(plugins[i]).rfind(prefix, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> folders;
    // A location containing "://" is not a local path, so it contributes no folder.
    if (!project->Location().empty() && project->Location().find("://") == std::string::npos)
        folders.push_back(std::filesystem::path(project->Location()).parent_path().string());
    // This folder must stay last, since the loop asks about every folder before the last one. The
    // project's folder coming first also means its module wins when both folders offer the same
    // name, because names already present are skipped.
    folders.push_back(ProgramPluginsFolder());
    for (size_t f = 0; f < folders.size(); ++f) {
        std::vector<std::string> files;
        for (const std::string& file : LibraryFiles(folders[f]))
            if (wanted(file)) files.push_back(file);
        // Leaving here keeps the user from being asked about a folder with nothing the project
        // wants.
        if (files.empty()) continue;
        // The project's folder: only once the user trusts it.
        if (f + 1 < folders.size()) {
            std::string names;
            for (const std::string& file : files)
                names += (names.empty() ? "" : ", ") + std::filesystem::path(file).filename().string();
            if (!FolderTrusted(folders[f], names, true)) continue;
        }
        for (const std::string& file : files) LoadLibraryFile(file);
    }
}

void TMapModules::LoadLibraryFile(const std::string& Path) {
    TLibHandle h = LoadLibrary(Path);
    if (!h) return;
    // Releases the probing reference on every way out. Modules added below are unaffected, as each
    // took a reference of its own.
    struct Probe {
        TLibHandle H;
        ~Probe() { FreeLibrary(H); }
    } probe{h};
    // Libraries without this export are not examined further.
    if (!GetProcAddress(h, "Version2")) return;
    TStrings& plugins = *Project()->Plugins();
    const std::string prefix = LibraryPrefix(Path);
    // The file prefix serves as group name unless the library supplies its own; module names use
    // the prefix in either case.
    std::string groupName = prefix;
    if (auto fn = Proc<TPluginNameProc>(h, "ModuleName"))
        if (const char* s = fn()) groupName = AnsiToUtf8(s);

    auto add = [&](const std::string& entry) -> TMapModule* {
        std::string name = prefix + "." + entry;
        // Passes over entries already loaded or not listed by the project, so loading again adds
        // no duplicates.
        if (IndexOf(name) >= 0 || plugins.IndexOf(name) < 0) return nullptr;
        // The reference is taken before the item is added, so a failed load leaves no module
        // without a library.
        TLibHandle own = LoadLibrary(Path);
        if (!own) return nullptr;
        auto* m = static_cast<TMapModule*>(TProjectObjects::Add());
        m->SetName(name);
        m->FLibName = prefix;
        m->FLibHandle = own;
        return m;
    };
    for (const char* kind : {"Report", "Module", "Plugin", "Locator"}) {
        // Numbers start at 1 and the first gap ends the kind: with "Report1Name" and "Report3Name"
        // exported, only the first is found. An entry that add declines does not end it.
        for (int n = 1;; ++n) {
            std::string entry = NameOf(h, kind, n);
            if (entry.empty()) break;
            TMapModule* m = add(entry);
            if (!m) continue;
            const std::string base = kind + std::to_string(n);
            TLibHandle own = m->FLibHandle;
            if (std::string(kind) == "Report" || std::string(kind) == "Module") {
                m->FModuleEntryProc = Proc<TModuleEntryProc>(own, base + "Entry");
                // Reports, modules and locators share the library's single exit procedure, while
                // each plug-in below has a numbered one such as "Plugin2Exit".
                m->FExitProc = ExitOf(own);
                m->FOptions = TPluginOptions{TPluginOption::poModules};
                if (std::string(kind) == "Module") {
                    if (auto icon = Proc<TPluginIconProc>(own, base + "Icon")) m->FIconHandle = icon();
                    m->FNotifyProc = Proc<TPluginNotifyProc>(own, base + "Notify");
                    m->FWebProc = GetProcAddress(own, base + "Web");
                }
            } else if (std::string(kind) == "Plugin") {
                m->FModuleName = groupName;
                m->FPluginEntryProc = Proc<TPluginEntryProc>(own, base + "Entry");
                m->FPluginEntryProc2 = Proc<TPluginEntryProc2>(own, base + "Entry2");
                m->FPluginCallbackProc = Proc<TPluginCallbackProc>(own, base + "Callback");
                m->FPluginCanvasProc = Proc<TPluginCanvasProc>(own, base + "Canvas");
                m->FPluginMessageProc = Proc<TPluginMessageProc>(own, base + "Message");
                m->FExitProc = Proc<TPluginExitProc>(own, base + "Exit");
                m->FNotifyProc = Proc<TPluginNotifyProc>(own, base + "Notify");
                m->FWebProc = GetProcAddress(own, base + "Web");
                // The options are asked for once, at load time; a plug-in that does not export
                // them counts as a table handler.
                if (auto opts = Proc<TPluginOptionsProc>(own, base + "Options"))
                    m->FOptions = TPluginOptions::FromMask(opts());
                else
                    m->FOptions = TPluginOptions{TPluginOption::poTableHandler};
                if (auto sc = Proc<TPluginShortCutProc>(own, base + "Shortcut")) m->FShortCut = sc();
                if (m->FPluginCallbackProc) {
                    // Started by the main window once it asked the callback for its delay.
                    m->FTimer = MessagePump().CreateTimer();
                    m->FTimer->SetEnabled(false);
                }
            } else {
                m->FLocateEntryProc = Proc<TModuleEntryProc>(own, base + "Entry");
                m->FExitProc = ExitOf(own);
                m->FOptions = TPluginOptions{TPluginOption::poLocator};
            }
        }
    }
}

// Stops each module's timer before its exit procedure runs. The modules stay in the list and their
// libraries stay loaded.
void TMapModules::CallExitProc() {
    for (int i = 0; i < Count(); ++i) {
        TMapModule* m = GetItem(i);
        if (m->FTimer) m->FTimer->SetEnabled(false);
        if (m->FExitProc) m->FExitProc();
    }
}

// Every module gets the message in list order; none can hold it back from the rest, as no result
// is returned.
void TMapModules::SendMessage(const TPluginMessage& Msg) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->SendMessage(Msg);
}

void TProject::LoadModules() {
    FModules->LoadModules();
}

// The page layout's plug-in canvas draws through the canvas entry of a module of the project.
namespace {
// Null covers a missing project, a missing module list, an unknown name and a module without a
// canvas procedure. The name is matched without regard to case.
TPluginCanvasEntry FindPluginCanvasEntry(TProject* Project, const std::string& Name) {
    TMapModule* module = Project && Project->Modules() ? Project->Modules()->GetByName(Name) : nullptr;
    return module ? module->PluginCanvasProc() : nullptr;
}
// The initialiser is there for its side effect: it registers the finder during static
// initialisation, and the comma operator then yields the value true.
const bool GPluginCanvasEntryInstalled = (SetPluginCanvasEntryFinder(&FindPluginCanvasEntry), true);
}  // namespace

}  // namespace tarvik
