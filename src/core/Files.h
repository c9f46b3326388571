// The file object of the page files, the stored-object file and the memory-mapped file: one
// POSIX file descriptor with 64-bit sizes and positions, reads and writes at the position or
// at an offset, zero filling, byte-range copies, and copy, move, rename and delete of the file.
//
// Sharing is kept with flock: create and exclusive opens hold an exclusive lock, read opens a
// shared one, so a second writer is refused while anyone reads. A refused open or write asks
// Retry/Cancel through the UI services; Cancel ends in the silent abort (EAbort).
//
// Copies and moves never remove an existing target before the new content is in place: the
// data goes to a fresh temporary name in the target's folder and is renamed over the target.
#pragma once

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::files {

// Zero filling and growth go in pieces of at most 65,535 bytes, byte-range copies in pieces of
// at most 65,536, each through one zeroed buffer sized by the first piece.
constexpr int64_t ZeroPiece = 65535;
constexpr int64_t CopyPiece = 65536;
template <typename F>
void ForEachPiece(int64_t count, int64_t pieceSize, F piece) {
    if (count <= 0) return;
    std::vector<char> buffer(size_t(std::min(count, pieceSize)), 0);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(int64_t(buffer.size()), count - done);
        piece(buffer.data(), n);
        done += n;
    }
}

enum TFileMode { fmCreateNew, fmExclusive, fmRead, fmCreateTemp };

// The standing answer to overwrite questions during a run of file copies.
enum TUserAction { uaCancel, uaYes, uaNo, uaAsk };

// "File system error", CR LF, the operation and the file, and the system's text.
class EFileException : public Exception {
public:
    explicit EFileException(std::string message) : Exception(std::move(message)) {}
    // "File system error" CR LF msg CR LF and the text of the calling thread's last error.
    static EFileException CreateWithLastError(const std::string& msg);
};

// True exactly while a Retry/Cancel box of a file is on screen: timers and paint handlers
// that touch files end their work at once while it is set.
extern bool FileErrorBoxShowing;

class TFile : public TObject {
public:
    // Opens (or creates) the file; see TFileMode. With autoCreate a missing file is created
    // for fmExclusive and fmRead. For fmCreateTemp a name without "/" is a prefix in the
    // temporary folder.
    TFile(const std::string& fileName, TFileMode fileMode, bool autoCreate = false);
    ~TFile() override;
    std::string ClassName() const override { return "TFile"; }

    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize);
    virtual int64_t GetPos();
    virtual void SetPos(int64_t newPos);

    virtual void Open();
    virtual void Close();
    // One attempt, no retries and no boxes; never creates. Returns IsOpen.
    bool TryOpen();

    virtual int64_t Read(void* buffer, int64_t count);
    // Asks Retry/Cancel while the system refuses; returns the number written.
    virtual int64_t Write(const void* buffer, int64_t count);
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // A negative pos means the current position.
    virtual void ReadBlock(void* buffer, int64_t pos, int64_t size);
    virtual void WriteBlock(const void* buffer, int64_t pos, int64_t size);
    virtual void ZeroBlock(int64_t pos, int64_t size);
    virtual void Flush();
    virtual void CopyBytes(TFile& source, int64_t count);
    void CopyBlock(TFile& source, int64_t sourcePos, int64_t destPos, int64_t blockSize);

    virtual void Copy(const std::string& toName, bool overwrite);
    virtual void Move(const std::string& toName, bool overwrite);
    virtual void Rename(const std::string& newName, bool overwrite);
    virtual void Delete();

    // Stores errno in ErrorCode/ErrorMessage and raises EFileException with msg and the name.
    [[noreturn]] void FileError(const std::string& msg);
    // The same text in a Retry/Cancel box captioned "Error"; returns after Retry, raises the
    // silent abort after Cancel.
    void AskRetry(const std::string& msg);

    int Handle() const { return FHandle; }
    bool IsOpen() const { return FHandle >= 0; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& name) { FFileName = name; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    int ErrorCode() const { return FErrorCode; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    bool IsNew() const { return FIsNew; }
    // Last-write time: nanoseconds since 1970-01-01 UTC, and as a TDateTime in UTC.
    int64_t GetDate();
    void SetDate(int64_t value);
    TDateTime GetDateTime();
    void SetDateTime(TDateTime value);

    // Free bytes for the calling user on the file system of fileName (or of its folder).
    static int64_t GetDiskSpace(const std::string& fileName);
    // $TMPDIR or /tmp, with a trailing "/".
    static std::string GetTempPath();
    // A new, empty file in the temporary folder, created atomically (never a predicted name):
    // prefix and six random characters when ext is empty and the prefix short; otherwise
    // prefix, four hexadecimal digits, "." and ext ("tmp" when empty).
    static std::string GetTempName(const std::string& prefix, const std::string& ext);
    // The system's text of code (0: errno).
    static std::string GetLastErrorMsg(int errCode);
    // Without control characters and "/:<>\| ; at most 80 characters, the extension kept
    // (cut to 30 characters) where it fits.
    static std::string GetSafeName(const std::string& fileName);

protected:
    void OpenFile();
    void GrowTo(int64_t newSize);
    void SeekTo(int64_t pos, const char* msg);

    int FHandle = -1;
    std::string FFileName;
    bool FReadOnly = false;
    bool FTemporary = false;
    int FErrorCode = 0;
    std::string FErrorMessage;
    bool FIsNew = false;
};

// Last-write time of an open file: nanoseconds since 1970-01-01 UTC (false with errno set on
// failure), and that time as a TDateTime in UTC.
bool ReadFileDate(int fd, int64_t& nanoseconds);
bool WriteFileDate(int fd, int64_t nanoseconds);
TDateTime FileDateToDateTime(int64_t nanoseconds);
int64_t DateTimeToFileDate(TDateTime value);

// Whole-file routines for runs of copies: they ask Abort/Retry and report by their result.
int64_t GetFileSize64(const std::string& fileName);
bool CopyFileAsk(const std::string& source, const std::string& dest, TUserAction& action);
bool CopyOrMoveFile(const std::string& source, const std::string& dest, bool move, bool overwrite);
bool DeleteFileRetry(const std::string& fileName, bool onlyIfExists);
std::string GetLastErrorText();

// Copies source to dest through a file in dest's folder that takes dest's name once written
// and synced (it has no name before, where the file system allows, so that a program killed
// meanwhile leaves nothing behind; see RemoveLeftoverFiles);
// without overwrite an existing dest is left alone and the copy fails with EEXIST. Returns 0
// or the errno of the failure. Permissions follow the source.
int SafeCopyFile(const std::string& source, const std::string& dest, bool overwrite);
// rename(2), or without overwrite a rename that refuses an existing target; across file
// systems a safe copy followed by removing the source. Returns 0 or the errno.
int SafeMoveFile(const std::string& source, const std::string& dest, bool overwrite);
// Replaces dest by size bytes of data in one step: a temporary file in dest's folder, synced,
// renamed over dest, and the folder synced, so a crash leaves either the old or the new content.
// The new file keeps dest's permissions, or gets those a plain create would give. Returns 0 or
// the errno of the failure (dest untouched then).
int SafeWriteFile(const std::string& dest, const void* data, size_t size);
// Removes from folder what SafeCopyFile and SafeWriteFile of a program killed while they wrote
// left there under their temporary names (".tarvik-copy-" or ".tarvik-write-" and six letters
// or digits): only regular files of this user that no writer holds (a writer keeps its file
// locked while it has such a name), so that another program saving into the folder at the
// same time keeps its own. Returns how many went; an empty folder name removes nothing.
int RemoveLeftoverFiles(const std::string& folder);

}  // namespace tarvik::files
