/*
 * Keeps secrets by key in a text file in the user's configuration folder, one line each with a tab
 * between key and secret. Every operation reads the whole file into a map, and a change writes the
 * whole map back through a temporary file that is renamed into place. Escaping keeps tabs and line
 * ends inside the texts from breaking that format. The program reaches its store through one owned
 * slot, filled with the file store on first use unless another was installed.
 */
#include "platform/os/SecretStore.h"

#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace secretstore_detail {

// A key or secret on one line: backslash, tab, line feed and carriage return escaped.
std::string Escaped(const std::string& Text) {
    // The backslash itself must be escaped, or a text that already contains a backslash followed
    // by t would come back as a tab.
    std::string out;
    for (char c : Text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Unescaped(const std::string& Text) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept.
        if (Text[i] != '\\' || i + 1 == Text.size()) {
            out += Text[i];
            continue;
        }
        const char c = Text[++i];
        // Any other escaped character stands for itself, which also turns a doubled backslash into
        // one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

using TSecrets = std::map<std::string, std::string>;

// A file that does not exist yet gives an empty map, from which the first Write starts. Lines
// without a tab are skipped, and the last of several equal keys wins.
TSecrets ReadSecrets(const std::string& FileName) {
    TSecrets secrets;
    std::ifstream in(FileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) secrets[Unescaped(line.substr(0, tab))] = Unescaped(line.substr(tab + 1));
    }
    return secrets;
}

// Creates the folders of Path that are missing, each for the user alone.
void MakeFolders(const std::string& Path) {
    // Searching from 1 skips the leading slash. Existing folders make mkdir fail harmlessly and
    // keep their mode; a folder that is really missing shows up when the file is opened.
    for (size_t slash = Path.find('/', 1); slash != std::string::npos; slash = Path.find('/', slash + 1))
        ::mkdir(Path.substr(0, slash).c_str(), 0700);
    ::mkdir(Path.c_str(), 0700);
}

// The file replaced whole: a new file that only the user may read, then renamed over the old.
void WriteSecrets(const std::string& FileName, const TSecrets& Secrets) {
    const size_t slash = FileName.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeFolders(FileName.substr(0, slash));
    std::string text;
    for (const auto& [key, secret] : Secrets) text += Escaped(key) + "\t" + Escaped(secret) + "\n";
    // In the same folder as the target, so the rename stays within one file system. A leftover
    // from an interrupted run is removed because O_EXCL refuses an existing file.
    const std::string temporary = FileName + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + temporary + "\": " + std::strerror(errno));
    // The umask may have taken bits from the mode given to open; this sets it exactly.
    bool written = ::fchmod(fd, 0600) == 0;
    // write may take only part: after 60 of 100 bytes, the next call sends the remaining 40. An
    // interrupted call is repeated.
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    written = ::fsync(fd) == 0 && written;
    const int error = errno;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), FileName.c_str()) != 0) {
        // If written is still true, the rename failed and errno holds its reason, read before
        // unlink can change it. The old file is still in place.
        const std::string why = std::strerror(written ? errno : error);
        ::unlink(temporary.c_str());
        throw EFCreateError("Cannot write file \"" + FileName + "\": " + why);
    }
}

std::unique_ptr<TSecretStore>& StoreSlot() {
    static std::unique_ptr<TSecretStore> store;
    return store;
}

}  // namespace secretstore_detail

using namespace secretstore_detail;

std::string UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The base directory specification ignores relative paths.
    if (xdg && *xdg == '/') return std::string(xdg) + "/tarvik-gis";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/tarvik-gis";
}

TSecretFile::TSecretFile(std::string FileName) : FFileName(std::move(FileName)) {}

std::string TSecretFile::DefaultFileName() { return UserConfigFolder() + "/passwords"; }

bool TSecretFile::Read(const std::string& Key, std::string& Secret) {
    const TSecrets secrets = ReadSecrets(FileName());
    const auto found = secrets.find(Key);
    if (found == secrets.end()) return false;
    Secret = found->second;
    return true;
}

void TSecretFile::Write(const std::string& Key, const std::string& Secret) {
    TSecrets secrets = ReadSecrets(FileName());
    secrets[Key] = Secret;
    WriteSecrets(FileName(), secrets);
}

void TSecretFile::Remove(const std::string& Key) {
    TSecrets secrets = ReadSecrets(FileName());
    // An unknown key causes no rewrite, so no file is created either.
    if (secrets.erase(Key) == 0) return;
    WriteSecrets(FileName(), secrets);
}

TSecretStore& SecretStore() {
    std::unique_ptr<TSecretStore>& store = StoreSlot();
    if (!store) store = std::make_unique<TSecretFile>();
    return *store;
}

void SetSecretStore(std::unique_ptr<TSecretStore> Store) {
    NoteInstalled(__func__);
    // Destroys the previous store, so references from SecretStore() must not be kept across this
    // call. After a null, the next SecretStore() creates the file store again.
    StoreSlot() = std::move(Store);
}

}  // namespace tarvik
