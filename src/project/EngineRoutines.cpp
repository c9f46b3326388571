/*
 * Gives the map engine its shared helpers for paths, logging, feature type names and finding an
 * object's project, and keeps the objects that live as long as the engine runs. StartMapEngine
 * creates the recent-projects list and the state memory, which the accessors hand out until
 * EndMapEngine destroys them. The log works outside that span too, as its file name is worked out
 * on first use.
 */
#include "project/EngineRoutines.h"

#include "core/RelativePaths.h"
#include "platform/os/Clock.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Graphics.h"
#include "platform/os/Shell.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/ProjectList.h"
#include "project/ProjectObject.h"
#include "project/RecentProjects.h"
#include "project/StateMemory.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tarvik {

std::string MakeRelativePath(const std::string& BaseFile, const std::string& FileName) {
    return MakeRelativeFileName(BaseFile, FileName);
}

std::string MakeAbsolutePath(const std::string& BaseFile, const std::string& FileName) {
    return ExpandRelativePath(BaseFile, FileName);
}

namespace {
// Empty means not chosen yet; LogFileName then fills it in.
std::string GLogFileName;
}

std::string LogFileName() {
    if (GLogFileName.empty()) {
        // The library's own file when the engine runs inside another program.
        std::string module = ModuleFileName(reinterpret_cast<const void*>(&WriteLog));
        if (module.empty()) module = ProgramFileName();
        // The log lies beside the module under the same name: /opt/x/engine.so gives
        // /opt/x/engine.log.
        GLogFileName = module.empty() ? std::string("/tmp/tarvik.log") : std::filesystem::path(module).replace_extension(".log").string();
    }
    return GLogFileName;
}

void SetLogFileName(const std::string& FileName) {
    GLogFileName = FileName;
}

// Appends one time-stamped line as UTF-16 and closes the file again on each call. Exceptions are
// swallowed and a file that cannot be opened drops the line, so logging does not interrupt the
// caller.
void WriteLog(const std::string& Text) {
    try {
        std::string line = FormatDateTime("yyyy/mm/dd hh:nn:ss", Clock().Now()) + " " + Text + "\r\n";
        std::u16string wide = Utf8ToUtf16(line);
        std::string bytes;
        bytes.reserve(wide.size() * 2);
        // The low byte goes first explicitly, so the file is little-endian on any host.
        for (char16_t c : wide) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        FILE* f = std::fopen(LogFileName().c_str(), "ab");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    } catch (...) {
    }
}

namespace {
// The position of a name is the TFeatureType value it stands for, so the order must follow that
// enumeration.
const char* const KFeatureTypeNames[] = {"Polygons", "Lines",  "Text",    "Points",
                                         "Raster image", "Object", "Network", "Undetermined"};
}

std::string FeatureTypeName(int FeatureType) {
    // Bit 7 is ignored: 0x82 gives 2, "Text". Values above 7 read as "Undetermined".
    int v = FeatureType & 0x7F;
    if (v < 0 || v > 7) v = 7;
    return KFeatureTypeNames[v];
}

TFeatureType FeatureTypeFromName(const std::string& Name) {
    // The match is exact, including case; the last name needs no test because it is also the
    // fallback.
    for (int i = 0; i < 7; ++i)
        if (Name == KFeatureTypeNames[i]) return static_cast<TFeatureType>(i);
    return TFeatureType::ftUndetermined;
}

void HalftoneStretchCopy(TCanvas& SrcCanvas, const TRect& SrcRect, TCanvas& DstCanvas,
                         const TRect& DstRect) {
    DstCanvas.CopyRect(DstRect, SrcCanvas, SrcRect);
}

void OpenWithShell(const std::string& Name) {
    ShellOpen(Name);
}

// A null object, or one of neither type, gives nullptr.
TProject* ProjectOf(TObject* Object) {
    if (auto* o = dynamic_cast<TProjectObject*>(Object)) return o->Project();
    if (auto* c = dynamic_cast<TProjectObjects*>(Object)) return c->Project();
    return nullptr;
}

}  // namespace tarvik

// ---- module start and end ---------------------------------------------------------------

namespace tarvik {

namespace {
std::unique_ptr<TRecentProjects> GRecentProjects;
std::unique_ptr<TStateMemory> GStateMemory;
}  // namespace

// Null before StartMapEngine and after EndMapEngine. The engine keeps ownership, so callers must
// not delete the result or hold it past the end.
TRecentProjects* RecentProjects() {
    return GRecentProjects.get();
}

TStateMemory* StateMemory() {
    return GStateMemory.get();
}

void StartMapEngine(const std::string& StateName) {
    GRecentProjects = std::make_unique<TRecentProjects>();
    GStateMemory = std::make_unique<TStateMemory>();
    // Without the block the map works on; only other processes lose sight of it.
    GStateMemory->Create(StateName);
}

// Tables are closed first, while both engine objects still exist; those then go in reverse order
// of creation.
void EndMapEngine() {
    // Linked tables hold datasets on databases the projects are about to close.
    if (TProjects* projects = ProjectsIfAny()) projects->CloseAllTables();
    GStateMemory.reset();
    GRecentProjects.reset();
    // Clearing the name makes the next log call work it out afresh, dropping one set by the host.
    SetLogFileName("");
}

}  // namespace tarvik
