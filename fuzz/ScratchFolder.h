// A private folder for the files a fuzz target must build from its input (page files are
// memory-mapped files, not streams): in /dev/shm when there is one, so that writing them costs
// no disk, and removed when the program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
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
        }
    } Folder;
    return Folder.Path;
}

}  // namespace tarvik::fuzz
