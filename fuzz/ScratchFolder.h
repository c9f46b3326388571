// A private folder for the files a fuzz target must build from its input (page files are
// memory-mapped files, not streams): in /dev/shm when there is one, so that writing them costs
// no disk, and removed when the program ends (with the backup folder a save of a stored-object
// file makes beside it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace tarvik::fuzz {

inline const std::string& ScratchFolder() {
    static const struct TFolder {
        std::string Path = std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                               ? "/dev/shm/tarvik-fuzz-XXXXXX"
                               : "/tmp/tarvik-fuzz-XXXXXX";
        TFolder() {
            if (!::mkdtemp(Path.data())) std::abort();
        }
        ~TFolder() {
            std::error_code Ignored;
            std::filesystem::remove_all(Path, Ignored);
            std::filesystem::remove_all(Path + ".backup", Ignored);
        }
    } Folder;
    return Folder.Path;
}

// Writes Bytes to the file Name of the scratch folder (no file when Bytes is empty and
// KeepEmpty is false, as for a missing member of a file set); answers its path.
inline std::string ScratchFile(const std::string& Name, std::string_view Bytes, bool KeepEmpty = true) {
    const std::string Path = ScratchFolder() + "/" + Name;
    std::remove(Path.c_str());
    if (Bytes.empty() && !KeepEmpty) return Path;
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), std::streamsize(Bytes.size()));
    return Path;
}

inline std::string ScratchFile(const std::string& Name, const uint8_t* Data, size_t Size) {
    return ScratchFile(Name, std::string_view(reinterpret_cast<const char*>(Data), Size));
}

}  // namespace tarvik::fuzz
