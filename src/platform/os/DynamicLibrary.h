// Shared libraries loaded at run time (dlopen), the exports looked up by name, and the file
// names of the program and of the library a piece of code lives in.
#pragma once

#include <functional>
#include <string>

namespace tarvik {

// A library handle; each successful LoadLibrary is one reference that FreeLibrary drops.
using TLibHandle = void*;

// Loads the file (a path with a "/"; never searched on the library path); null on failure,
// with the loader's message in LastLibraryError.
TLibHandle LoadLibrary(const std::string& FileName);
void FreeLibrary(TLibHandle Handle);
// The address of an exported symbol; null when it is not exported.
void* GetProcAddress(TLibHandle Handle, const std::string& Name);
std::string LastLibraryError();

// A test seam: what LoadLibrary runs instead of the loader while set (tests record the files
// asked for and then load them themselves); the program keeps the loader, which an empty
// function restores.
using TLibraryLoadHandler = std::function<TLibHandle(const std::string& FileName)>;
void SetLibraryLoadHandler(TLibraryLoadHandler Handler);
// The loader itself, for handlers that pass a request on.
TLibHandle LoadLibraryFile(const std::string& FileName);
// The program's start-up: LoadLibrary goes to the loader.
void InstallLibraryLoader();

// The running program's file (empty when it cannot be told).
std::string ProgramFileName();
// The file of the program or library that holds Address.
std::string ModuleFileName(const void* Address);

}  // namespace tarvik
