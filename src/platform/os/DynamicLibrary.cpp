/*
 * Wraps dlopen, dlsym and dlclose, and asks the system for the file names of the program and its
 * modules. LoadLibrary goes through a replaceable handler and falls back to LoadLibraryFile, which
 * does the real load and leaves its failure text in a per-thread string. A handler that passes a
 * request on must call LoadLibraryFile, since LoadLibrary would enter the handler again.
 */
#include "platform/os/DynamicLibrary.h"

#include "platform/rtl/InstalledHooks.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace tarvik {

namespace {
thread_local std::string GLastError;

TLibraryLoadHandler& LibraryLoadHandler() {
    static TLibraryLoadHandler handler;
    return handler;
}
}  // namespace

void SetLibraryLoadHandler(TLibraryLoadHandler Handler) {
    NoteInstalled(__func__);
    LibraryLoadHandler() = std::move(Handler);
}

TLibHandle LoadLibrary(const std::string& FileName) {
    if (LibraryLoadHandler()) return LibraryLoadHandler()(FileName);
    return LoadLibraryFile(FileName);
}

void InstallLibraryLoader() {
    NoteInstalled(__func__);
    SetLibraryLoadHandler(&LoadLibraryFile);
}

TLibHandle LoadLibraryFile(const std::string& FileName) {
    GLastError.clear();
    // A bare name would be searched on the system's library path: only explicit files load.
    if (FileName.find('/') == std::string::npos) {
        GLastError = FileName + ": not a path";
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    void* h = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror forgets its message once read, so a single call serves both test and copy.
        const char* e = dlerror();
        GLastError = e ? e : "dlopen failed";
    }
    return h;
}

void FreeLibrary(TLibHandle Handle) {
    if (Handle) dlclose(Handle);
}

void* GetProcAddress(TLibHandle Handle, const std::string& Name) {
    if (!Handle) return nullptr;
    dlerror();
    return dlsym(Handle, Name.c_str());
}

std::string LastLibraryError() {
    return GLastError;
}

std::string ProgramFileName() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero; the length n bounds the string.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string ModuleFileName(const void* Address) {
    Dl_info info{};
    if (dladdr(Address, &info) && info.dli_fname) return info.dli_fname;
    return {};
}

}  // namespace tarvik
