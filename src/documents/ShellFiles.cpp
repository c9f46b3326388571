/*
 * Passes files to the desktop's opener or to lp, and reads modification times through stat.
 * ShellOpenFile and ShellPrintFile go through ShellExecuteVerb, and GetFolderDate uses
 * FileModifiedTime once it knows the path is a folder.
 */
#include "documents/ShellFiles.h"

#include "platform/os/Shell.h"
#include "platform/rtl/DateUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace tarvik {

bool ShellExecuteVerb(const std::string& FileName, const std::string& Verb) {
    if (FileName.empty()) return false;
    if (Verb == "open") return ShellOpen(FileName);
    // The "--" ends lp's options, so a name beginning with a dash is still taken as a file.
    if (Verb == "print") return StartProgram("lp", {"--", FileName});
    return false;
}

bool ShellOpenFile(const std::string& FileName) { return ShellExecuteVerb(FileName, "open"); }
bool ShellPrintFile(const std::string& FileName) { return ShellExecuteVerb(FileName, "print"); }

bool FileModifiedTime(const std::string& Path, TDateTime& Date) {
    struct stat st{};
    if (::stat(Path.c_str(), &st) != 0) return false;
    struct tm local{};
    const time_t seconds = st.st_mtim.tv_sec;
    if (!::localtime_r(&seconds, &local)) return false;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
        !TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(st.st_mtim.tv_nsec / 1000000),
                       time))
        return false;
    Date = date + time;
    return true;
}

bool GetFolderDate(const std::string& Path, TDateTime& Date) {
    struct stat st{};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return FileModifiedTime(Path, Date);
}

}  // namespace tarvik
