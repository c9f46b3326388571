// The library's description: its identity, the classes other programs know it by (with their
// ProgIDs and whether they can be made on their own), and, from the member tables, every
// interface. It is written out as JSON at build time and installed beside the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::automation {

struct TLibraryInfo {
    const char* Name;
    const char* LibId;
    int32_t MajorVersion, MinorVersion;
    int32_t Locale;
    const char* Description;
};
const TLibraryInfo& LibraryInfo();

struct TCoClassInfo {
    const char* Name;
    const char* CLSID;
    const char* DefaultInterface;
    // "single", "apartment" or "" when the class has no factory.
    const char* Threading;
    bool Creatable;
};
const std::vector<TCoClassInfo>& CoClasses();
// The class of a ProgID ("<library>.<class>"; the older "Tarvik.Application" names the
// application too), or null.
const TCoClassInfo* FindCoClass(std::string_view ProgID);

// Interfaces the library declares that no object of the program implements: their names and
// ids, without members of ours to describe.
struct TDeclaredInterface {
    const char* Name;
    const char* IID;
};
const std::vector<TDeclaredInterface>& DeclaredOnlyInterfaces();

// The whole description as indented JSON text.
std::string TypeDescriptionJson();

}  // namespace tarvik::automation
