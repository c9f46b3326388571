/*
 * Runs the file class and the whole-file routines on real files in a scratch folder and checks
 * contents, locks, error texts and prompts. A test prepares its files, acts inside a brace that
 * destroys the TFile and so closes it, then reads the result back by name. Questions to the user
 * go through Ui: answers queued with AnswerMessage are used first, and after them a retry question
 * counts as cancelled, so a refused open ends in EAbort. The prompt counts therefore show how
 * often a routine asked, and Fake supplies the clock on which waits are measured.
 */
#include "core/Files.h"

#include "platform/os/Clock.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"

#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarvik;
using namespace tarvik::files;

namespace files_test {

void WriteAllText(const std::string& name, const std::string& text) {
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before a test opens it. Binary mode keeps the bytes exactly as given.
    std::ofstream(name, std::ios::binary) << text;
}

// Follows symbolic links, so it answers for the file a link names; a test that cares about the
// link itself has to use lstat.
bool FileExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

class FilesTest : public core_test::TFileSystemTest {
protected:
    FilesTest() : TFileSystemTest("tarvik-files", "f.dat") {}
};

// Records the pieces Write is asked to move.
class TRecordingFile : public TFile {
public:
    using TFile::TFile;
    // Notes the size and passes the call on, so the file still changes as usual. It sees the
    // pieces because SetSize grows a file through this virtual method.
    int64_t Write(const void* buffer, int64_t count) override {
        Pieces.push_back(count);
        return TFile::Write(buffer, count);
    }
    std::vector<int64_t> Pieces;
};

TEST_F(FilesTest, OpenModes) {
    {
        // With true as the third argument a missing file is created. It is then open for writing
        // although fmRead was asked for, since a new file has nothing to read yet.
        TFile f(Path("auto.dat"), fmRead, true);
        EXPECT_TRUE(f.IsOpen());
        EXPECT_FALSE(f.ReadOnly());
        EXPECT_TRUE(f.IsNew());
        EXPECT_FALSE(f.Temporary());
    }
    EXPECT_TRUE(FileExists(Path("auto.dat")));
    WriteAllText(Path("data.dat"), "hello");
    {
        TFile f(Path("data.dat"), fmRead);
        EXPECT_TRUE(f.ReadOnly());
        EXPECT_FALSE(f.IsNew());
        EXPECT_EQ(f.GetSize(), 5);
        {
            // A second reader shares; a writer waits for both and then asks (Cancel here).
            TFile reader(Path("data.dat"), fmRead);
            EXPECT_TRUE(reader.IsOpen());
            // Changing the size needs write access, which the open reader blocks. No answer is
            // queued, so the question is cancelled and surfaces as EAbort.
            EXPECT_THROW(f.SetSize(3), EAbort);
            EXPECT_TRUE(f.ReadOnly());  // the old mode is back after the failed switch
        }
        // The brace above has closed the second reader, so the switch to writing that failed
        // before now succeeds.
        f.Open();
        f.SetSize(3);  // setting the size reopens for writing
        EXPECT_FALSE(f.ReadOnly());
    }
    EXPECT_EQ(ReadAll(Path("data.dat")), "hel");
    {
        // The file still holds the three bytes "hel" here; fmCreateNew empties an existing file
        // and reports it as new.
        TFile f(Path("data.dat"), fmCreateNew);
        EXPECT_TRUE(f.IsNew());
        EXPECT_EQ(f.GetSize(), 0);
    }
    std::string tempA, tempB;
    {
        // For fmCreateTemp the name is only a prefix: the file gets a generated name in the
        // temporary folder and is deleted with its object. The names are kept outside the brace to
        // check that.
        TFile a("abc", fmCreateTemp);
        TFile b("report", fmCreateTemp);
        tempA = a.FileName();
        tempB = b.FileName();
        EXPECT_TRUE(a.Temporary());
        // rfind with position 0 can match only at the start, so this is a "begins with" test.
        EXPECT_EQ(tempA.rfind(Dir + "/abc", 0), 0u);
        EXPECT_TRUE(std::regex_match(tempB, std::regex(Dir + "/report[0-9A-F]{4}\\.tmp")));
        EXPECT_TRUE(FileExists(tempA));
        EXPECT_TRUE(FileExists(tempB));
    }
    EXPECT_FALSE(FileExists(tempA));
    EXPECT_FALSE(FileExists(tempB));
}

TEST_F(FilesTest, SizesPositionsAndBlocks) {
    // The recording subclass shows how growth is cut up: 3 * 65535 = 196605, which leaves 200000 -
    // 196605 = 3395 for the last piece. Growing and shrinking both leave the position at the new
    // end.
    TRecordingFile f(Path("grow.dat"), fmCreateNew);
    f.SetSize(200000);
    EXPECT_EQ(f.Pieces, (std::vector<int64_t>{65535, 65535, 65535, 3395}));
    EXPECT_EQ(f.GetPos(), 200000);
    f.SetSize(10);
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.GetPos(), 10);

    const char text[] = "XYZ";
    // Offset 20 lies past the end at 10, so the file grows to 20 + 3 = 23 bytes and the gap from
    // 10 to 19 has to read as zeros.
    f.WriteBlock(text, 20, 3);
    EXPECT_EQ(f.GetSize(), 23);
    char back[23];
    f.ReadBlock(back, 0, 23);
    EXPECT_EQ(std::string(back, 20), std::string(20, '\0'));
    EXPECT_EQ(std::string(back + 20, 3), "XYZ");
    // Offset 21 is the Y of "XYZ". The expected string is built with an explicit length because a
    // plain literal would end at the zero byte.
    f.ZeroBlock(21, 1);
    f.ReadBlock(back, 20, 3);
    EXPECT_EQ(std::string(back, 3), std::string("X\0Z", 3));
    f.Flush();
    // A file counts as new only until its first flush.
    EXPECT_FALSE(f.IsNew());

    TFile g(Path("copy.dat"), fmCreateNew);
    // CopyBytes reads from the current position of the source and moves it on, 20 + 3 = 23.
    f.SetPos(20);
    g.CopyBytes(f, 3);
    EXPECT_EQ(f.GetPos(), 23);
    // CopyBlock takes both offsets instead: three bytes from 20 in f go to 100 in g, which makes g
    // 103 bytes long.
    g.CopyBlock(f, 20, 100, 3);
    EXPECT_EQ(g.GetSize(), 103);
    g.ReadBlock(back, 100, 3);
    EXPECT_EQ(std::string(back, 3), std::string("X\0Z", 3));

    const TDateTime when = 45000.25;  // 2023-03-15 06:00 UTC
    g.SetDateTime(when);
    // The tolerance is in days: 1e-9 of a day is about 86 microseconds, so the time must survive
    // far more finely than whole seconds.
    EXPECT_NEAR(g.GetDateTime(), when, 1e-9);
}

// Every failure text: "File system error", CR LF, the operation, the name, the system text.
TEST_F(FilesTest, ErrorTexts) {
    const std::string missing = Path("missing.dat");
    // One failing action and the whole message it must raise. System texts are taken from
    // SysErrorMessage, so the comparison does not depend on the wording of the platform.
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string text;
    };
    WriteAllText(Path("short.dat"), "12345");
    WriteAllText(Path("a.dat"), "A");
    WriteAllText(Path("b.dat"), "B");
    const std::string noEnt = SysErrorMessage(ENOENT);
    const Case cases[] = {
        {"short read",
         [&] {
             TFile f(Path("short.dat"), fmRead);
             char buf[10];
             // Five bytes are there and ten are asked for. Running out of data is not a system
             // error, so the message ends without a system text.
             f.ReadBuffer(buf, 10);
         },
         "File system error\r\nCould not read 10 bytes from " + Path("short.dat")},
        {"short block read",
         [&] {
             TFile f(Path("short.dat"), fmRead);
             char buf[4];
             // Offset 3 of five bytes leaves two, fewer than the four asked for; the message gives
             // the count wanted, not the count found.
             f.ReadBlock(buf, 3, 4);
         },
         "File system error\r\nCould not read 4 bytes from " + Path("short.dat")},
        {"delete a vanished file",
         [&] {
             // The name is unlinked while the file is open, which POSIX allows, so Delete finds no
             // name to remove and reports ENOENT.
             TFile f(Path("gone.dat"), fmCreateNew);
             ::unlink(Path("gone.dat").c_str());
             f.Delete();
         },
         "File system error\r\nError deleting file " + Path("gone.dat") + "\r\n" + noEnt},
        {"copy onto an existing file",
         [&] {
             TFile f(Path("a.dat"), fmExclusive);
             f.Copy(Path("b.dat"), false);
         },
         "File system error\r\nError copying file " + Path("a.dat") + " to " + Path("b.dat") + "\r\n" +
             SysErrorMessage(EEXIST)},
        {"move onto an existing file",
         [&] {
             TFile f(Path("a.dat"), fmExclusive);
             f.Move(Path("b.dat"), false);
         },
         "File system error\r\nError moving file " + Path("a.dat") + " to " + Path("b.dat") + "\r\n" +
             SysErrorMessage(EEXIST)},
        {"free space of a missing folder", [&] { TFile::GetDiskSpace(Dir + "/no/such/x.dat"); },
         "File system error\r\nError determining free space on " + Dir + "/no/such/\r\n" + noEnt},
    };
    // The copy and move cases share a.dat and b.dat, so the move relies on the refused copy having
    // changed neither. An exception of another type leaves the loop and fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.action();
            ADD_FAILURE() << "no error";
        } catch (const EFileException& e) {
            EXPECT_EQ(e.Message(), c.text);
        }
    }
    // The failed copy and move left both files as they were.
    EXPECT_EQ(ReadAll(Path("a.dat")), "A");
    EXPECT_EQ(ReadAll(Path("b.dat")), "B");
}

// Retry is answered once and the second question is cancelled, hence two prompts for one open. The
// caller sees EAbort, not EFileException, because the user has already been shown the error.
TEST_F(FilesTest, RefusedOpenAsksRetryCancelAndCancelIsSilent) {
    const std::string missing = Path("missing.dat");
    Ui.AnswerMessage(mrRetry);  // then the empty script answers Cancel
    try {
        // Unlike fmCreateNew, fmExclusive does not create a missing file, which the last check of
        // this test confirms.
        TFile f(missing, fmExclusive);
        FAIL() << "opened a missing file";
    } catch (const EAbort&) {
    }
    ASSERT_EQ(Ui.Prompts().size(), 2u);
    const auto& p = Ui.Prompts()[0];
    EXPECT_EQ(p.Text, "File system error\r\nError opening " + missing + "\r\n" + SysErrorMessage(ENOENT));
    EXPECT_EQ(p.Caption, "Error");
    EXPECT_EQ(p.Buttons, mbRetryCancel);
    // The flag must be down again after the box is closed, also when the open ends in an
    // exception.
    EXPECT_FALSE(FileErrorBoxShowing);
    EXPECT_FALSE(FileExists(missing));
}

TEST_F(FilesTest, LockedFileWaitsFiveSecondsBeforeAsking) {
    TFile holder(Path("locked.dat"), fmCreateNew);
    const int64_t before = Fake.PerformanceCounter();
    // The holder is open in this same process, and its lock still refuses the second open.
    EXPECT_THROW(TFile(Path("locked.dat"), fmRead), EAbort);
    // Dividing the counter difference by 1000 gives milliseconds, so 50 pauses of 100 ms make
    // 5000.
    EXPECT_EQ((Fake.PerformanceCounter() - before) / 1000, 50 * 100);  // fifty 100 ms pauses
    ASSERT_EQ(Ui.Prompts().size(), 1u);
    EXPECT_NE(Ui.Prompts()[0].Text.find("Error opening " + Path("locked.dat")), std::string::npos);
    // One attempt without waiting or asking.
    TFile reader(Path("other.dat"), fmRead, true);
    // Creating other.dat through the reader and closing it leaves an object that knows its name
    // but holds no lock, ready for TryOpen.
    reader.Close();
    const size_t prompts = Ui.Prompts().size();
    {
        TFile blocker(Path("other.dat"), fmExclusive);
        // TryOpen reports a locked file by its result alone; the prompt count taken before must
        // not change.
        EXPECT_FALSE(reader.TryOpen());
    }
    EXPECT_TRUE(reader.TryOpen());
    EXPECT_EQ(Ui.Prompts().size(), prompts);
    // Once the holder is gone the file opens.
    holder.Close();
    TFile again(Path("locked.dat"), fmRead);
    EXPECT_TRUE(again.IsOpen());
    // TryOpen on a file that is already open returns true.
    EXPECT_FALSE(again.TryOpen() == false);
}

TEST_F(FilesTest, CopyMoveRenameKeepTheTargetUntilTheNewContentIsInPlace) {
    WriteAllText(Path("src.dat"), "source");
    WriteAllText(Path("dst.dat"), "old target");
    {
        TFile f(Path("src.dat"), fmExclusive);
        // The source stays open and locked by this object during the copy and is still open
        // afterwards.
        f.Copy(Path("dst.dat"), true);
        EXPECT_TRUE(f.IsOpen());
    }
    EXPECT_EQ(ReadAll(Path("dst.dat")), "source");
    WriteAllText(Path("dst.dat"), "old target");
    {
        TFile f(Path("src.dat"), fmExclusive);
        f.Move(Path("dst.dat"), true);
        // After a move the object follows the file: it carries the new name and is open, so Rename
        // can go on from there. Rename takes a bare name and keeps the folder.
        EXPECT_EQ(f.FileName(), Path("dst.dat"));
        EXPECT_TRUE(f.IsOpen());
        f.Rename("renamed.dat", false);
        EXPECT_EQ(f.FileName(), Path("renamed.dat"));
    }
    EXPECT_FALSE(FileExists(Path("src.dat")));
    EXPECT_FALSE(FileExists(Path("dst.dat")));
    EXPECT_EQ(ReadAll(Path("renamed.dat")), "source");
    // No temporary copies are left behind.
    std::string cmd = "ls -a '" + Dir + "' | grep -c tarvik-copy > /dev/null";
    // grep exits with a nonzero status when no line matches, so nonzero here means that no
    // temporary copy was listed.
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

// What a writer killed while it copied or wrote leaves under its temporary name goes; a file
// another writer still holds under such a name stays, and so does anything else.
TEST_F(FilesTest, LeftoversOfAKilledWriterGoAndAWriterAtWorkKeepsItsFile) {
    // Goes tells whether the clean-up must remove the entry. Held is an ordinary file that a child
    // process keeps locked.
    struct TCase {
        const char* Name;
        enum { File, Folder, Link, Held } Kind;
        bool Goes;
    };
    // A leftover has the exact prefix with its leading dot and then six letters or digits. Ab12C
    // is one short, .bak adds a tail and Ab-2Cd contains a dash. Folder, Linked and Held01 fit the
    // pattern, so only their kind or their lock can save them.
    const TCase cases[] = {
        {".tarvik-copy-Ab12Cd", TCase::File, true},    {".tarvik-write-zX9yQ1", TCase::File, true},
        {".tarvik-copy-Ab12C", TCase::File, false},    {".tarvik-copy-Ab12Cd.bak", TCase::File, false},
        {"tarvik-copy-Ab12Cd", TCase::File, false},    {".tarvik-copy-Ab-2Cd", TCase::File, false},
        {".tarvik-copy-Folder", TCase::Folder, false}, {".tarvik-copy-Linked", TCase::Link, false},
        {".tarvik-copy-Held01", TCase::Held, false},
    };
    WriteAllText(Path("target.dat"), "the file a link names");
    // The child reports through this pipe that it has the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = -1;
    for (const TCase& c : cases) {
        const std::string name = Path(c.Name);
        if (c.Kind == TCase::Folder) {
            ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
        } else if (c.Kind == TCase::Link) {
            ASSERT_EQ(::symlink(Path("target.dat").c_str(), name.c_str()), 0);
        } else {
            WriteAllText(name, "half a copy");
        }
        if (c.Kind == TCase::Held) {
            // Another program writing its copy: it holds the file locked while it has the name.
            holder = ::fork();
            if (holder == 0) {
                const int fd = ::open(name.c_str(), O_RDWR);
                // The child leaves by _exit, so it runs none of the exit handlers and flushes none
                // of the buffered output it inherited from the test program.
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
                const char c1 = 'L';
                if (::write(ready[1], &c1, 1) != 1) ::_exit(1);
                // The lock lasts as long as the child keeps the file open, so it sleeps until it
                // is killed.
                for (;;) ::pause();
            }
            char got = 0;
            // Blocks until the child holds its lock. Without this wait the clean-up could run
            // first and remove the file as a leftover.
            ASSERT_EQ(::read(ready[0], &got, 1), 1);
        }
    }
    EXPECT_EQ(RemoveLeftoverFiles(Dir), 2);
    for (const TCase& c : cases) {
        struct stat st;
        // lstat looks at the link itself; FileExists would look at target.dat and miss a removed
        // or kept link.
        EXPECT_EQ(::lstat(Path(c.Name).c_str(), &st) != 0, c.Goes) << c.Name;
    }
    EXPECT_EQ(ReadAll(Path("target.dat")), "the file a link names");
    // Once its writer is gone, the held file is a leftover too.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // waitpid has returned, so the child is gone and the kernel has dropped its lock; only this
    // one file is left to remove.
    EXPECT_EQ(RemoveLeftoverFiles(Dir), 1);
    EXPECT_FALSE(FileExists(Path(".tarvik-copy-Held01")));
    // A copy and a write of the routines here leave nothing under such names.
    ASSERT_EQ(SafeCopyFile(Path("target.dat"), Path("copied.dat"), false), 0);
    // Copies once to a free name and once over the existing file, so both ways of putting the copy
    // in place are covered.
    ASSERT_EQ(SafeCopyFile(Path("target.dat"), Path("copied.dat"), true), 0);
    ASSERT_EQ(SafeWriteFile(Path("written.dat"), "text", 4), 0);
    EXPECT_EQ(ReadAll(Path("copied.dat")), "the file a link names");
    EXPECT_EQ(ReadAll(Path("written.dat")), "text");
    EXPECT_EQ(RemoveLeftoverFiles(Dir), 0);
    // A project without a folder has none to clean, not the working folder.
    WriteAllText(Path(".tarvik-copy-Cwd001"), "half a copy");
    // getcwd with a null buffer allocates the result, which is freed below. The working folder
    // belongs to the whole process, so it is restored for later tests.
    char* here = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(Dir.c_str()), 0);
    // The working folder now holds a file whose name fits the pattern, so treating "" as the
    // current folder would return 1 and delete it.
    EXPECT_EQ(RemoveLeftoverFiles(""), 0);
    EXPECT_EQ(::chdir(here), 0);
    std::free(here);
    EXPECT_TRUE(FileExists(Path(".tarvik-copy-Cwd001")));
}

TEST_F(FilesTest, WholeFileRoutines) {
    WriteAllText(Path("s.dat"), "new");
    WriteAllText(Path("d.dat"), "keep me");
    // Without overwrite a move never touches an existing target; Abort ends it.
    EXPECT_FALSE(CopyOrMoveFile(Path("s.dat"), Path("d.dat"), true, false));
    EXPECT_EQ(ReadAll(Path("d.dat")), "keep me");
    EXPECT_TRUE(FileExists(Path("s.dat")));
    ASSERT_EQ(Ui.Prompts().size(), 1u);
    EXPECT_EQ(Ui.Prompts()[0].Text, "Error copying " + Path("s.dat") + " to " + Path("d.dat") + "\r\n" +
                                        SysErrorMessage(EEXIST));
    EXPECT_EQ(Ui.Prompts()[0].Buttons, mbAbortRetry);
    EXPECT_TRUE(CopyOrMoveFile(Path("s.dat"), Path("d.dat"), true, true));
    EXPECT_EQ(ReadAll(Path("d.dat")), "new");
    EXPECT_FALSE(FileExists(Path("s.dat")));
    EXPECT_TRUE(CopyOrMoveFile(Path("d.dat"), Path("c.dat"), false, false));
    EXPECT_EQ(ReadAll(Path("c.dat")), "new");

    Ui.ClearPrompts();
    // With true a failed delete is reported only by the result; with false, as below for the file
    // just removed, it also asks.
    EXPECT_FALSE(DeleteFileRetry(Path("nothing.dat"), true));
    EXPECT_TRUE(Ui.Prompts().empty());
    EXPECT_TRUE(DeleteFileRetry(Path("c.dat"), true));
    EXPECT_FALSE(FileExists(Path("c.dat")));
    EXPECT_FALSE(DeleteFileRetry(Path("c.dat"), false));
    EXPECT_EQ(Ui.Prompts().size(), 1u);

    // Overwrite questions: an empty target is no question; No to All answers the rest.
    Ui.ClearPrompts();
    WriteAllText(Path("empty.dat"), "");
    WriteAllText(Path("full1.dat"), "x");
    WriteAllText(Path("full2.dat"), "y");
    // Passed by reference through the calls below: an answer "to all" is stored here and settles
    // later files without a question.
    TUserAction action = uaAsk;
    EXPECT_TRUE(CopyFileAsk(Path("d.dat"), Path("empty.dat"), action));
    EXPECT_EQ(ReadAll(Path("empty.dat")), "new");
    EXPECT_TRUE(Ui.Prompts().empty());
    TUserAction cancel = uaCancel;
    // A cancelled action returns false at once and leaves the target alone; the empty answer queue
    // is not consulted.
    EXPECT_FALSE(CopyFileAsk(Path("d.dat"), Path("full1.dat"), cancel));
    EXPECT_EQ(cancel, uaCancel);
    Ui.AnswerMessage(mrNoToAll);
    // The result is true although nothing is copied: true means carry on with the next file, false
    // means stop.
    EXPECT_TRUE(CopyFileAsk(Path("d.dat"), Path("full1.dat"), action));
    EXPECT_EQ(action, uaNo);
    EXPECT_TRUE(CopyFileAsk(Path("d.dat"), Path("full2.dat"), action));
    ASSERT_EQ(Ui.Prompts().size(), 1u);
    EXPECT_EQ(Ui.Prompts()[0].Text,
              "A file named \"" + Path("full1.dat") + "\" already exists. Overwrite this file?");
    EXPECT_EQ(ReadAll(Path("full1.dat")), "x");
    EXPECT_EQ(ReadAll(Path("full2.dat")), "y");
    action = uaYes;
    EXPECT_TRUE(CopyFileAsk(Path("d.dat"), Path("full2.dat"), action));
    EXPECT_EQ(ReadAll(Path("full2.dat")), "new");
    EXPECT_EQ(GetFileSize64(Path("full2.dat")), 3);
    // A missing file has size 0, the same as an empty one, so the result cannot tell them apart.
    EXPECT_EQ(GetFileSize64(Path("none.dat")), 0);
}

TEST_F(FilesTest, TemporaryNamesAndSafeNames) {
    // An empty extension gives .tmp; the one given below, "dbf", is passed without its dot.
    const std::string a = TFile::GetTempName("longprefix", "");
    const std::string b = TFile::GetTempName("longprefix", "");
    EXPECT_NE(a, b);
    EXPECT_TRUE(FileExists(a));  // created at once, so nobody else can claim the name
    EXPECT_TRUE(std::regex_match(a, std::regex(Dir + "/longprefix[0-9A-F]{4}\\.tmp")));
    EXPECT_TRUE(std::regex_match(TFile::GetTempName("x", "dbf"), std::regex(Dir + "/x[0-9A-F]{4}\\.dbf")));
    EXPECT_EQ(TFile::GetTempPath(), Dir + "/");
    ::setenv("TMPDIR", (Dir + "/no-such-folder").c_str(), 1);
    // TMPDIR now names a folder that does not exist, and GetTempPath raises instead of returning
    // it. The variable is set back afterwards because it is shared by the whole process.
    try {
        TFile::GetTempPath();
        ADD_FAILURE() << "no error";
    } catch (const EFileException& e) {
        EXPECT_EQ(e.Message(), "File system error\r\nCannot determine temporary directory\r\n" + SysErrorMessage(ENOENT));
    }
    ::setenv("TMPDIR", Dir.c_str(), 1);

    struct Case {
        std::string in, out;
    };
    // Separators, colon, bar, angle brackets, quotes and control characters are dropped, while ?,
    // * and UTF-8 bytes stay. The result is held to 80 bytes: 76 + 4 for ".ext", and for the long
    // extension 50 + 30, where the extension is cut to 30 with its dot.
    const Case cases[] = {
        {"a:b/c\\d|e<f>g\"h", "abcdefgh"},
        {"tab\there?*", "tabhere?*"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {std::string(100, 's') + ".ext", std::string(76, 's') + ".ext"},
        {std::string(90, 's') + "." + std::string(40, 'e'), std::string(50, 's') + "." + std::string(29, 'e')},
    };
    for (const auto& c : cases) EXPECT_EQ(TFile::GetSafeName(c.in), c.out);
}

}  // namespace files_test
