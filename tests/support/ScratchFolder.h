// A folder of the running test's own: empty at the start, removed with everything in it at the
// end. The prefix names the folder, so that one left behind by a crashed run tells which tests
// made it.
#pragma once

#include <filesystem>
#include <string>

namespace tarvik {

class TScratchFolder {
public:
    enum TPlace {
        spDisk,    // under the temporary folder ($TMPDIR, else /tmp)
        spMemory,  // in /dev/shm where the system has it (tests that commit many databases)
    };

    explicit TScratchFolder(const std::string& Prefix = "tarvik-test", TPlace Place = spDisk);
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::string& Dir() const { return FDir; }
    std::filesystem::path Folder() const { return FDir; }
    // The path of Name inside the folder.
    std::string Path(const std::string& Name) const { return FDir + "/" + Name; }
    // Writes Content to the file Name of the folder (replacing it); its path.
    std::string Write(const std::string& Name, const std::string& Content) const;

private:
    std::string FDir;
};

}  // namespace tarvik
