#include "core/Files.h"

#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tarvik::files {

bool FileErrorBoxShowing = false;

namespace files_detail {

constexpr const char* kCRLF = "\r\n";
constexpr int kImmediateTries = 6;
constexpr int kMaxPauses = 50;
constexpr uint32_t kPauseMs = 100;

// The refusals that another holder of the file causes and that go away by waiting.
bool Retryable(int e) { return e == EACCES || e == EPERM || e == EWOULDBLOCK || e == EBUSY || e == ETXTBSY; }

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

bool Exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

std::string RandomHex(int digits) {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    uint64_t v = rng();
    for (int i = 0; i < digits; ++i, v >>= 4) s.push_back(hex[v & 15]);
    return s;
}

// Writes all bytes or returns the errno.
int WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += w;
        n -= size_t(w);
    }
    return 0;
}

// A rename that refuses to replace an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails atomically on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

std::string SystemText(int e) { return SysErrorMessage(e); }

// The names a file written beside its target takes before it gets the target's: the prefix
// and six letters or digits.
constexpr const char* kCopyPrefix = ".tarvik-copy-";
constexpr const char* kWritePrefix = ".tarvik-write-";
constexpr size_t kPendingLetters = 6;

bool SameFile(int Fd, const std::string& Name) {
    struct stat a, b;
    return ::fstat(Fd, &a) == 0 && ::lstat(Name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file written in a folder before it takes its target's name there. Where the file system
// allows, it has no name while it is written (O_TMPFILE), so that a program killed meanwhile
// leaves nothing behind; elsewhere it has a temporary name. Either way it is locked (flock)
// from the moment it has a name until it has the target's or is gone: RemoveLeftoverFiles
// takes only files nobody holds, so that another program writing into the same folder keeps
// its own. Destroyed before it has the target's name, the file goes.
class TPendingFile {
public:
    TPendingFile() = default;
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;
    ~TPendingFile() {
        if (FFd < 0) return;
        // The name goes before the lock: a cleaner never meets it unlocked.
        if (!FName.empty()) ::unlink(FName.c_str());
        ::close(FFd);
    }

    int Fd() const { return FFd; }

    int Create(const std::string& Folder, const char* Prefix) {
        FFolder = Folder;
        FPrefix = Prefix;
        FFd = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (FFd >= 0) {
            if (::flock(FFd, LOCK_EX) == 0 && Exists(ProcName())) return 0;
            ::close(FFd);
            FFd = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = Folder + Prefix + "XXXXXX";
            const int fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0) return errno;
            // Another program's cleaner may have taken the name before the lock: then the file
            // is no longer the one of that name, and another is made.
            if (::flock(fd, LOCK_EX) == 0 && SameFile(fd, name)) {
                FFd = fd;
                FName = name;
                return 0;
            }
            ::close(fd);
        }
        return EEXIST;
    }

    // The file takes the name Dest; without Overwrite an existing Dest is left alone (EEXIST).
    int Name(const std::string& Dest, bool Overwrite) {
        if (FName.empty()) {
            if (!Overwrite) return Link(Dest) ? 0 : errno;
            // No link replaces a name: the file gets a temporary one, under the lock, renamed
            // over Dest next.
            for (int tries = 0; FName.empty(); ++tries) {
                const std::string name = FFolder + FPrefix + RandomLetters();
                if (Link(name))
                    FName = name;
                else if (errno != EEXIST || tries >= 100)
                    return errno;
            }
        }
        const int e = Overwrite ? (::rename(FName.c_str(), Dest.c_str()) == 0 ? 0 : errno) : RenameNoReplace(FName, Dest);
        if (e == 0) FName.clear();
        return e;
    }

private:
    std::string ProcName() const { return "/proc/self/fd/" + std::to_string(FFd); }

    bool Link(const std::string& Name) const {
        return ::linkat(AT_FDCWD, ProcName().c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    static std::string RandomLetters() {
        static std::mt19937_64 rng{std::random_device{}()};
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string s;
        for (size_t i = 0; i < kPendingLetters; ++i) s.push_back(letters[rng() % (sizeof letters - 1)]);
        return s;
    }

    int FFd = -1;
    std::string FName, FFolder, FPrefix;
};

// Whether Name is one a TPendingFile takes.
bool PendingName(const std::string& Name) {
    for (const char* prefix : {kCopyPrefix, kWritePrefix}) {
        const size_t n = std::strlen(prefix);
        if (Name.size() == n + kPendingLetters && Name.compare(0, n, prefix) == 0 &&
            std::all_of(Name.begin() + std::ptrdiff_t(n), Name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            return true;
    }
    return false;
}

}  // namespace files_detail


using namespace files_detail;

EFileException EFileException::CreateWithLastError(const std::string& msg) {
    const int e = errno;
    return EFileException(std::string("File system error") + kCRLF + msg + kCRLF + SystemText(e));
}

// --- whole-file helpers ---------------------------------------------------------------------

int SafeCopyFile(const std::string& source, const std::string& dest, bool overwrite) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    TScopeGuard closeIn([in] { ::close(in); });
    struct stat st;
    if (::fstat(in, &st) != 0) return errno;
    if (!overwrite && Exists(dest)) return EEXIST;
    TPendingFile out;
    if (const int e = out.Create(FolderOf(dest), kCopyPrefix)) return e;
    int e = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            e = errno;
            break;
        }
        if (r == 0) break;
        if ((e = WriteAll(out.Fd(), buf.data(), size_t(r))) != 0) break;
    }
    if (e == 0 && ::fchmod(out.Fd(), st.st_mode & 07777) != 0) e = errno;
    // The new content is on disk before it takes the target's name.
    if (e == 0 && ::fsync(out.Fd()) != 0) e = errno;
    if (e == 0) e = out.Name(dest, overwrite);
    return e;
}

int SafeWriteFile(const std::string& dest, const void* data, size_t size) {
    TPendingFile out;
    if (const int e = out.Create(FolderOf(dest), kWritePrefix)) return e;
    struct stat existing;
    mode_t mode;
    if (::stat(dest.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int e = WriteAll(out.Fd(), static_cast<const char*>(data), size);
    if (e == 0 && ::fchmod(out.Fd(), mode) != 0) e = errno;
    // The new content is on disk before it takes the target's name.
    if (e == 0 && ::fsync(out.Fd()) != 0) e = errno;
    if (e == 0) e = out.Name(dest, true);
    if (e != 0) return e;
    // The rename itself is durable only once the folder is.
    const std::string folder = FolderOf(dest);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int SafeMoveFile(const std::string& source, const std::string& dest, bool overwrite) {
    if (!Exists(source)) return ENOENT;
    int e = 0;
    if (overwrite)
        e = ::rename(source.c_str(), dest.c_str()) == 0 ? 0 : errno;
    else
        e = RenameNoReplace(source, dest);
    if (e != EXDEV) return e;
    e = SafeCopyFile(source, dest, overwrite);
    if (e == 0 && ::unlink(source.c_str()) != 0) e = errno;
    return e;
}

int RemoveLeftoverFiles(const std::string& folder) {
    // No folder is no folder: not the working one, which belongs to nobody's save.
    if (folder.empty()) return 0;
    const std::string& dirName = folder;
    DIR* dir = ::opendir(dirName.c_str());
    if (!dir) return 0;
    TScopeGuard closeDir([dir] { ::closedir(dir); });
    const std::string prefix = dirName.back() == '/' ? dirName : dirName + "/";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!PendingName(entry->d_name)) continue;
        const std::string name = prefix + entry->d_name;
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer holds its file locked while it has such a name: one nobody holds was left by
        // a writer that ended before it finished. Under the lock the name must still be that
        // file's: the writer may have renamed it meanwhile, and the name be another's.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, name) && ::unlink(name.c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

// --- TFile ------------------------------------------------------------------------------------

TFile::TFile(const std::string& fileName, TFileMode fileMode, bool autoCreate) : FFileName(fileName) {
    if ((fileMode == fmExclusive || fileMode == fmRead) && autoCreate && !Exists(fileName))
        fileMode = fmCreateNew;
    FReadOnly = fileMode == fmRead;
    FIsNew = fileMode == fmCreateNew || fileMode == fmCreateTemp;
    FTemporary = fileMode == fmCreateTemp;
    if (fileMode == fmCreateTemp && fileName.find('/') == std::string::npos)
        FFileName = GetTempName(fileName, "");
    OpenFile();
}

TFile::~TFile() {
    try {
        Close();
        if (FTemporary) Delete();
    } catch (...) {
        // A destructor must not throw; the file is closed in any case.
    }
}

void TFile::Open() {
    if (!IsOpen()) OpenFile();
}

// Six immediate tries; while the refusal is one that waiting cures, up to 50 pauses of
// 100 ms; then Retry/Cancel.
void TFile::OpenFile() {
    if (IsOpen()) return;
    int pauses = 0;
    for (;;) {
        int e = 0;
        for (int attempt = 0; attempt < kImmediateTries; ++attempt) {
            int fd;
            int lock;
            if (FIsNew) {
                fd = ::open(FFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (FTemporary ? O_NOFOLLOW : 0), 0666);
                lock = LOCK_EX;
            } else if (FReadOnly) {
                fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
                lock = LOCK_SH;
            } else {
                fd = ::open(FFileName.c_str(), O_RDWR | O_CLOEXEC);
                lock = LOCK_EX;
            }
            if (fd < 0) {
                e = errno;
                continue;
            }
            if (::flock(fd, lock | LOCK_NB) != 0) {
                e = errno;
                ::close(fd);
                continue;
            }
            // Emptied only once the lock is ours, so another holder's data is never cut.
            if (FIsNew && ::ftruncate(fd, 0) != 0) {
                e = errno;
                ::close(fd);
                continue;
            }
            FHandle = fd;
            if (GetSize() > 0) FIsNew = false;
            return;
        }
        errno = e;
        if (Retryable(e) && pauses < kMaxPauses) {
            Clock().Sleep(kPauseMs);
            ++pauses;
            continue;
        }
        AskRetry("Error opening");
        pauses = 0;
    }
}

void TFile::Close() {
    if (!IsOpen()) return;
    const int fd = FHandle;
    FHandle = -1;
    if (::close(fd) != 0) FileError("Error closing");
}

bool TFile::TryOpen() {
    if (IsOpen()) return true;
    const int fd = ::open(FFileName.c_str(), (FReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, (FReadOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FHandle = fd;
    return true;
}

void TFile::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    const bool old = FReadOnly;
    FReadOnly = value;
    if (!IsOpen()) return;
    TScopeGuard restore([this, old] { FReadOnly = old; });
    Close();
    OpenFile();
    restore.Dismiss();
}

int64_t TFile::GetSize() {
    struct stat st;
    if (::fstat(FHandle, &st) != 0) FileError("Error determining size of");
    return st.st_size;
}

void TFile::SeekTo(int64_t pos, const char* msg) {
    if (::lseek(FHandle, pos, SEEK_SET) < 0) FileError(msg);
}

// Zero pieces of at most 65,535 bytes from the end up to newSize.
void TFile::GrowTo(int64_t newSize) {
    SetReadOnly(false);
    const int64_t end = ::lseek(FHandle, 0, SEEK_END);
    if (end < 0) FileError("Error seeking to end of file in");
    if (end >= newSize) return;
    ForEachPiece(newSize - end, ZeroPiece, [&](char* zeros, int64_t n) { WriteBuffer(zeros, n); });
}

void TFile::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    if (GetSize() == newSize) return;
    SetReadOnly(false);
    const int64_t end = ::lseek(FHandle, 0, SEEK_END);
    if (end < 0) FileError("Error seeking to end of file in");
    if (newSize > end) {
        GrowTo(newSize);
    } else {
        SeekTo(newSize, "Error truncating");
        if (::ftruncate(FHandle, newSize) != 0) FileError("Error truncating");
    }
}

int64_t TFile::GetPos() {
    const off_t p = ::lseek(FHandle, 0, SEEK_CUR);
    if (p < 0) FileError("Error determining current position in");
    return p;
}

void TFile::SetPos(int64_t newPos) {
    if (::lseek(FHandle, newPos, SEEK_SET) < 0)
        FileError("Error seeking to position " + std::to_string(newPos) + " in");
}

int64_t TFile::Read(void* buffer, int64_t count) {
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::read(FHandle, p + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
        if (r < 0) {
            if (errno == EINTR) continue;
            FileError("Error reading from");
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

int64_t TFile::Write(const void* buffer, int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t w = ::write(FHandle, p + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
        if (w < 0) {
            if (errno == EINTR) continue;
            AskRetry("Error writing to");
            continue;
        }
        if (w == 0) break;
        done += w;
    }
    return done;
}

void TFile::ReadBuffer(void* buffer, int64_t count) {
    if (Read(buffer, count) != count) {
        errno = 0;  // a short transfer has no system error of its own
        FileError("Could not read " + std::to_string(count) + " bytes from");
    }
}

void TFile::WriteBuffer(const void* buffer, int64_t count) {
    if (Write(buffer, count) != count) {
        errno = 0;  // a short transfer has no system error of its own
        FileError("Could not write " + std::to_string(count) + " bytes to");
    }
}

void TFile::ReadBlock(void* buffer, int64_t pos, int64_t size) {
    if (pos >= 0) SetPos(pos);
    if (Read(buffer, size) != size) {
        errno = 0;  // a short transfer has no system error of its own
        FileError("Could not read " + std::to_string(size) + " bytes from");
    }
}

void TFile::WriteBlock(const void* buffer, int64_t pos, int64_t size) {
    if (pos >= 0 && GetSize() < pos) GrowTo(pos);
    if (pos >= 0) SetPos(pos);
    if (Write(buffer, size) != size) {
        errno = 0;  // a short transfer has no system error of its own
        FileError("Could not write " + std::to_string(size) + " bytes to");
    }
}

void TFile::ZeroBlock(int64_t pos, int64_t size) {
    if (size <= 0) return;
    SetPos(pos);
    ForEachPiece(size, ZeroPiece, [&](char* zeros, int64_t n) { WriteBuffer(zeros, n); });
}

void TFile::Flush() {
    if (!FReadOnly && ::fsync(FHandle) != 0) FileError("Error writing to");
    if (GetSize() > 0) FIsNew = false;
}

void TFile::CopyBytes(TFile& source, int64_t count) {
    ForEachPiece(count, CopyPiece, [&](char* buf, int64_t n) {
        source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
    });
}

void TFile::CopyBlock(TFile& source, int64_t sourcePos, int64_t destPos, int64_t blockSize) {
    if (GetSize() < destPos) GrowTo(destPos);
    ForEachPiece(blockSize, CopyPiece, [&](char* buf, int64_t n) {
        source.ReadBlock(buf, sourcePos, n);
        WriteBlock(buf, destPos, n);
        sourcePos += n;
        destPos += n;
    });
}

void TFile::Copy(const std::string& toName, bool overwrite) {
    const bool wasOpen = IsOpen();
    if (!FReadOnly) Close();
    const int e = SafeCopyFile(FFileName, toName, overwrite);
    if (wasOpen && !FReadOnly) OpenFile();
    if (e != 0) {
        FErrorCode = e;
        FErrorMessage = SystemText(e);
        throw EFileException(std::string("File system error") + kCRLF + "Error copying file " + FFileName +
                             " to " + toName + kCRLF + FErrorMessage);
    }
}

void TFile::Move(const std::string& toName, bool overwrite) {
    const bool wasOpen = IsOpen();
    Close();
    // The target is replaced by the rename itself, never removed beforehand.
    const int e = SafeMoveFile(FFileName, toName, overwrite);
    if (e != 0) {
        if (wasOpen) OpenFile();
        FErrorCode = e;
        FErrorMessage = SystemText(e);
        throw EFileException(std::string("File system error") + kCRLF + "Error moving file " + FFileName +
                             " to " + toName + kCRLF + FErrorMessage);
    }
    FFileName = toName;
    if (wasOpen) OpenFile();
}

void TFile::Rename(const std::string& newName, bool overwrite) {
    Move(FolderOf(FFileName) + newName, overwrite);
}

void TFile::Delete() {
    Close();
    if (::unlink(FFileName.c_str()) != 0) FileError("Error deleting file");
}

void TFile::FileError(const std::string& msg) {
    FErrorCode = errno;
    FErrorMessage = FErrorCode > 0 ? SystemText(FErrorCode) : std::string();
    std::string text = std::string("File system error") + kCRLF + msg + " " + FFileName;
    if (FErrorCode > 0) text += kCRLF + FErrorMessage;
    throw EFileException(text);
}

void TFile::AskRetry(const std::string& msg) {
    FErrorCode = errno;
    FErrorMessage = FErrorCode > 0 ? SystemText(FErrorCode) : std::string();
    std::string text = std::string("File system error") + kCRLF + msg + " " + FFileName;
    if (FErrorCode > 0) text += kCRLF + FErrorMessage;
    FileErrorBoxShowing = true;
    TScopeGuard boxGone([] { FileErrorBoxShowing = false; });
    const TModalResult r = UIServices().MessageDlg(text, mtError, mbRetryCancel, "Error");
    boxGone.Run();
    if (r != mrRetry) Abort();
}

bool ReadFileDate(int fd, int64_t& nanoseconds) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    nanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool WriteFileDate(int fd, int64_t nanoseconds) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(nanoseconds / 1000000000);
    times[1].tv_nsec = long(nanoseconds % 1000000000);
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        --times[1].tv_sec;
    }
    return ::futimens(fd, times) == 0;
}

// 1970-01-01 is day 25569 of the date-time scale.
TDateTime FileDateToDateTime(int64_t nanoseconds) { return double(nanoseconds) / 86400e9 + 25569.0; }

int64_t DateTimeToFileDate(TDateTime value) { return static_cast<int64_t>(std::llround((value - 25569.0) * 86400e9)); }

int64_t TFile::GetDate() {
    int64_t value = 0;
    if (!ReadFileDate(FHandle, value)) FileError("Error determining date of");
    return value;
}

void TFile::SetDate(int64_t value) {
    if (!WriteFileDate(FHandle, value)) FileError("Error setting date of");
}

TDateTime TFile::GetDateTime() { return FileDateToDateTime(GetDate()); }

void TFile::SetDateTime(TDateTime value) { SetDate(DateTimeToFileDate(value)); }

int64_t TFile::GetDiskSpace(const std::string& fileName) {
    struct stat st;
    const std::string where = ::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? fileName : FolderOf(fileName);
    struct statvfs vfs;
    if (::statvfs(where.c_str(), &vfs) != 0)
        throw EFileException::CreateWithLastError("Error determining free space on " + where);
    return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
}

std::string TFile::GetTempPath() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (errno == 0) errno = ENOTDIR;
        throw EFileException::CreateWithLastError("Cannot determine temporary directory");
    }
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string TFile::GetTempName(const std::string& prefix, const std::string& ext) {
    const std::string dir = GetTempPath();
    if (ext.empty() && prefix.size() <= 3) {
        std::string name = dir + prefix + "XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) throw EFileException::CreateWithLastError("Error creating temporary file in " + dir);
        ::close(fd);
        return name;
    }
    const std::string e = ext.empty() ? "tmp" : ext;
    // Random digits and an exclusive create: the name is ours the moment it exists.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const std::string name = dir + prefix + RandomHex(4) + "." + e;
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    throw EFileException::CreateWithLastError("Error creating temporary file in " + dir);
}

std::string TFile::GetLastErrorMsg(int errCode) { return SystemText(errCode ? errCode : errno); }

std::string TFile::GetSafeName(const std::string& fileName) {
    std::string s;
    for (unsigned char c : fileName)
        if (c >= 32 && !std::strchr("\"/:<>\\|", c)) s.push_back(char(c));
    if (s.size() <= 80) return s;
    const auto dot = s.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : s.substr(dot);
    std::string stem = dot == std::string::npos ? s : s.substr(0, dot);
    if (ext.size() > 30) ext.resize(30);
    stem.resize(std::min(stem.size(), 80 - ext.size()));
    return stem + ext;
}

// --- whole-file routines ------------------------------------------------------------------

int64_t GetFileSize64(const std::string& fileName) {
    struct stat st;
    return ::stat(fileName.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

namespace files_detail {

// While the free space is below needed: Abort/Retry. False after Abort.
bool EnsureSpace(const std::string& source, const std::string& dest, int64_t needed) {
    for (;;) {
        int64_t free;
        try {
            free = TFile::GetDiskSpace(dest);
        } catch (const EFileException&) {
            return true;  // the copy itself will report what is wrong
        }
        if (free >= needed) return true;
        if (UIServices().MessageDlg("Not enough disk space to copy " + source + " to " + dest, mtError,
                                    mbAbortRetry) != mrRetry)
            return false;
    }
}

}  // namespace files_detail

bool CopyFileAsk(const std::string& source, const std::string& dest, TUserAction& action) {
    const int64_t destSize = GetFileSize64(dest);
    bool overwriting = false;
    if (destSize > 0) {
        TModalResult answer;
        if (action == uaCancel) return false;
        if (action == uaYes) {
            answer = mrYes;
        } else if (action == uaNo) {
            answer = mrNo;
        } else {
            answer = UIServices().MessageDlg("A file named \"" + dest + "\" already exists. Overwrite this file?",
                                             mtConfirmation, mbYes | mbNo | mbNoToAll | mbYesToAll);
            if (answer == mrNoToAll) action = uaNo;
            if (answer == mrYesToAll) action = uaYes;
        }
        if (answer == mrNo || answer == mrNoToAll) return true;
        overwriting = true;
    }
    if (!EnsureSpace(source, dest, GetFileSize64(source) - (overwriting ? destSize : 0))) return false;
    for (;;) {
        const int e = SafeCopyFile(source, dest, true);
        if (e == 0) return true;
        if (UIServices().MessageDlg("Error copying " + source + " to " + dest + kCRLF + SystemText(e), mtError,
                                    mbAbortRetry) != mrRetry)
            return false;
    }
}

bool CopyOrMoveFile(const std::string& source, const std::string& dest, bool move, bool overwrite) {
    const int64_t destSize = GetFileSize64(dest);
    if (!EnsureSpace(source, dest, GetFileSize64(source) - (destSize > 0 && overwrite ? destSize : 0)))
        return false;
    for (;;) {
        // Without overwrite an existing target stays as it is and the attempt fails.
        const int e = move ? SafeMoveFile(source, dest, overwrite) : SafeCopyFile(source, dest, overwrite);
        if (e == 0) return true;
        if (UIServices().MessageDlg("Error copying " + source + " to " + dest + kCRLF + SystemText(e), mtError,
                                    mbAbortRetry) != mrRetry)
            return false;
    }
}

bool DeleteFileRetry(const std::string& fileName, bool onlyIfExists) {
    if (onlyIfExists && !Exists(fileName)) return false;
    for (;;) {
        if (::unlink(fileName.c_str()) == 0) return true;
        const int e = errno;
        if (UIServices().MessageDlg("Error deleting " + fileName + kCRLF + SystemText(e), mtError, mbAbortRetry) !=
            mrRetry)
            return false;
    }
}

std::string GetLastErrorText() { return TFile::GetLastErrorMsg(0); }

}  // namespace tarvik::files
