// Files handed to the desktop: opening and printing with the programs the user chose, and the
// dates of files and folders as the document store records them.
#pragma once

#include "platform/rtl/System.h"

#include <string>

namespace tarvik {

// Runs the verb on the file: "open" starts the desktop's opener, "print" sends the file to the
// default printer (lp). False at once for an empty file name or another verb, else whether the
// program could be started.
bool ShellExecuteVerb(const std::string& FileName, const std::string& Verb);
bool ShellOpenFile(const std::string& FileName);
bool ShellPrintFile(const std::string& FileName);

// True when Path names an existing folder; Date receives its modification time (local time).
bool GetFolderDate(const std::string& Path, TDateTime& Date);
// The modification time of a file or folder in local time; false when it cannot be read.
bool FileModifiedTime(const std::string& Path, TDateTime& Date);

}  // namespace tarvik
