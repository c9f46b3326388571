/*
 * Makes a uniquely named folder under the chosen base, writes files into it on request, and
 * removes the whole tree when the object is destroyed.
 */
#include "support/ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tarvik {

namespace {

std::filesystem::path ScratchBase(TScratchFolder::TPlace Place) {
    std::error_code ec;
    // Where /dev/shm is no directory, spMemory quietly falls through to the temporary folder.
    if (Place == TScratchFolder::spMemory && std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : temp;
}

}  // namespace

TScratchFolder::TScratchFolder(const std::string& Prefix, TPlace Place) {
    std::string pattern = (ScratchBase(Place) / (Prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the six X in place, so pattern holds the real folder name only once the
    // call has succeeded.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Cannot make a scratch folder " + pattern + ": " + std::strerror(errno));
    FDir = pattern;
}

TScratchFolder::~TScratchFolder() {
    std::error_code ec;
    // With an error_code a failed removal is dropped; an exception leaving a destructor would end
    // the program.
    std::filesystem::remove_all(FDir, ec);
}

std::string TScratchFolder::Write(const std::string& Name, const std::string& Content) const {
    const std::string path = Path(Name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Content;
    return path;
}

}  // namespace tarvik
