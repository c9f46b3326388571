/*
 * Drives project files through saving, opening, saving elsewhere, backups, damage and a killed
 * process, and judges the outcome by the bytes on disk, the files beside the project and the
 * prompts shown. A typical test writes a project with SavedProject, opens it through OpenMAP in a
 * fresh TProject, acts on it and reads the file back with FileBytes. Answers to questions are
 * scripted in FUI before the call that asks. Project file hooks and the open-projects list outlive
 * a single test, so a test that changes them puts them back before it ends.
 */
#include "platform/os/UIServices.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "project/ProjectList.h"
#include "project/Users.h"
#include "projectdb/TarvikSQLite.h"

#include "ProjectFolderFixture.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The stream is flushed and closed by its destructor on return, so a caller may open the file
// right after the call. Binary mode keeps bytes such as 0x0A from being translated.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Searches the raw bytes, so text is found in a binary stream whatever tags, lengths or zero bytes
// surround it.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The save date is the one thing two saves of the same project may differ in.
std::vector<uint8_t> WithoutModifyDate(std::vector<uint8_t> bytes) {
    // The leading 0x0A is the length byte of the ten-letter name, so only a complete property name
    // matches. Name and length take 11 bytes, the tag is offset 11 from the match, and the fill
    // below clears offsets 12 to 19.
    const std::string name = "\x0AModifyDate";
    // Only the first match is cleared, and bytes without a match come back unchanged.
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    // Keep the value's tag (vaDate); only its 8 bytes change.
    if (at != bytes.end()) std::fill(at + long(name.size()) + 1, at + long(name.size()) + 9, 0);
    return bytes;
}

// Adds one standard project to the folder fixture. Each SavedProject call writes a new file and
// hands back only its path, so a test must open that file to get a live project.
class ProjectFileTest : public TProjectFolderTest {
protected:
    // A saved project at Dir/name with a name, a user and a server database with a password.
    std::string SavedProject(const std::string& name, const std::string& title = "Parcels of Kell") {
        // Made on the heap because SaveAndRelease releases the project; p must not be used after
        // the return below.
        TProject* p = new TProject;
        p->SetName(title);
        // The bytes C3 BC are one UTF-8 letter, u with an umlaut, so the round trip also covers
        // text outside ASCII.
        p->SetDescription(std::string("Gr\xC3\xBC" "ndung"));
        p->Users()->Add("Ann", "secret");
        TMapDatabase* db = p->Databases()->Add();
        db->SetDatabaseEngine(TDatabaseEngine::deMySQL);
        db->SetDatabaseName("Parcels");
        db->SetUserName("ann");
        // The round trip searches the saved bytes for this exact word, so changing it here without
        // changing it there would make that check pass for nothing.
        db->SetPassword("hunter2");
        return SaveAndRelease(p, name);
    }
};

// Works with three states of one file: as first saved, after the opening that adds the own
// database, and after a further open and save. Only the last two are compared, because the first
// still lacks the own database.
TEST_F(ProjectFileTest, SaveOpenSaveIsARoundTrip) {
    const std::string path = SavedProject("a.map");
    const std::vector<uint8_t> first = FileBytes(path);
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "TPF0");
    // The password must not stand in the file as readable text; the same is checked again after
    // the rewrite below.
    EXPECT_FALSE(Contains(first, "hunter2"));
    // The first opening gives the project its own database.
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    EXPECT_TRUE(p->IsOpen());
    EXPECT_TRUE(p->ReadOnly());
    EXPECT_EQ(p->Name(), "Parcels of Kell");
    EXPECT_EQ(p->Description(), std::string("Gr\xC3\xBC" "ndung"));
    // SavedProject adds one database, the MySQL one at index 0. The own database is appended
    // behind it at index 1, so existing entries keep their places.
    ASSERT_EQ(p->Databases()->Count(), 2);
    EXPECT_EQ(p->Databases()->GetItem(0)->DatabaseName(), "Parcels");
    EXPECT_EQ(p->ProjectDB(), p->Databases()->GetItem(1));
    // The stored path is just the extension, and the file it stands for takes the project's base
    // name: a.map with \".db\" gives a.db.
    EXPECT_EQ(p->ProjectDB()->GetRelativePath(), ".db");
    EXPECT_TRUE(fs::exists(FDir / "a.db"));
    // SavedProject adds only Ann by hand; the other user is one the project has without an
    // explicit Add.
    EXPECT_EQ(p->Users()->Count(), 2);
    p->WriteProjectFile(true);
    const std::vector<uint8_t> second = FileBytes(path);
    EXPECT_FALSE(Contains(second, "hunter2"));
    TProject::Release(p);
    // From then on open and save change nothing but the save date.
    p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    // The own database is already recorded in the file by now, so binding it again must neither
    // mark the project as changed nor add a third entry.
    EXPECT_FALSE(p->Modified());
    EXPECT_EQ(p->Databases()->Count(), 2);
    p->WriteProjectFile(true);
    const std::vector<uint8_t> third = FileBytes(path);
    // The text forms are compared first because a difference there can be read in the failure
    // output; the byte comparison after it is the stricter check.
    EXPECT_EQ(ObjectBinaryToText(WithoutModifyDate(third)), ObjectBinaryToText(WithoutModifyDate(second)));
    EXPECT_EQ(WithoutModifyDate(third), WithoutModifyDate(second));
    TProject::Release(p);
}

// The own database named like the project file becomes ".db"; missing and not located, it is
// made anew; the opening saves the project at once, and the next opening asks nothing.
TEST_F(ProjectFileTest, OwnDatabaseIsRenamedOrCreated) {
    // Builds a project whose own database is already listed, but whose database file does not
    // exist, under the same base name as the project file: b.db beside b.map.
    TProject* made = new TProject;
    TMapDatabase* own = made->Databases()->Add();
    own->SetDatabaseEngine(TDatabaseEngine::deZeos);
    own->SetIsProjectDB(true);
    own->SetRelativePath("b.db");
    const std::string path = SaveAndRelease(made, "b.map");
    // Saving alone leaves the name as it was set; the change to \".db\" checked further down
    // therefore comes from the opening.
    EXPECT_NE(ObjectBinaryToText(FileBytes(path)).find("RelativePath = 'b.db'"), std::string::npos);
    FUI.AnswerMessage(mrNo);  // do not locate the missing database
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    // An assertion rather than an expectation, because the next lines index the first prompt and
    // would read past the end of an empty list.
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Caption, "File not found");
    EXPECT_NE(FUI.Prompts()[0].Text.find("\r\nChoose [No] to create a new project database"), std::string::npos);
    EXPECT_TRUE(fs::exists(FDir / "b.db"));
    // The listed entry is reused for the newly made file, so no second own database appears.
    EXPECT_EQ(p->Databases()->Count(), 1);
    EXPECT_FALSE(p->Modified());  // saved by the opening
    EXPECT_NE(ObjectBinaryToText(FileBytes(path)).find("RelativePath = '.db'"), std::string::npos);
    TProject::Release(p);
    // Drops the prompt of the first opening, so that the emptiness check below speaks for the
    // second opening alone.
    FUI.ClearPrompts();
    p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    EXPECT_TRUE(FUI.Prompts().empty());
    EXPECT_FALSE(p->Modified());
    TProject::Release(p);
}

// Saves over an existing file twice, first refusing and then agreeing, and checks that the own
// database follows the project to the new folder and base name.
TEST_F(ProjectFileTest, SaveAsTakesTheOwnDatabaseAlong) {
    const std::string path = SavedProject("c.map");
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    ASSERT_TRUE(fs::exists(FDir / "c.db"));
    fs::create_directories(FDir / "copy");
    const std::string target = (FDir / "copy" / "d.map").string();
    // The temporary stream is destroyed at the end of this statement, so the three bytes are on
    // disk before SaveAs looks at the target.
    std::ofstream(target) << "old";
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrNo);
    // Answering No makes SaveAs return false and leaves the target as it was, which the next line
    // checks byte by byte.
    EXPECT_FALSE(p->SaveAs(target, true));
    EXPECT_EQ(FileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    FUI.AnswerMessage(mrYes);
    ASSERT_TRUE(p->SaveAs(target, true));
    EXPECT_EQ(p->Location(), target);
    EXPECT_TRUE(p->IsOpen());
    EXPECT_EQ(p->Name(), "Parcels of Kell");
    EXPECT_TRUE(fs::exists(FDir / "copy" / "d.db"));
    ASSERT_NE(p->ProjectDB(), nullptr);
    // The project now works on the copy: c.map saved as d.map turns c.db into d.db in the new
    // folder, and the bound database points there.
    EXPECT_EQ(p->ProjectDB()->FullPath(), (FDir / "copy" / "d.db").string());
    // Replacing the old target leaves no backup folder at the new location.
    EXPECT_FALSE(fs::exists(FDir / "copy" / ".backup"));
    TProject::Release(p);
}

// Every sidecar of the own database goes along, thumbnails and blobs too; one left at the new
// location by a project once saved there, which this one does not have, is not taken over.
TEST_F(ProjectFileTest, SaveAsTakesEverySidecarAlongAndNoStaleOne) {
    const std::string path = SavedProject("s.map");
    // Makes a real SQLite file with one table and one row holding a two-byte blob. The assertion
    // inside leaves only this lambda, not the test, so a failed open is reported while the test
    // runs on.
    const auto sidecar = [](const fs::path& File, const std::string& Table) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(File.c_str(), &db), SQLITE_OK);
        const std::string sql = "CREATE TABLE " + Table + "(Id INTEGER PRIMARY KEY, Data BLOB); INSERT INTO " + Table +
                                " VALUES (7, x'0102');";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    // The sidecars are in place before the project is opened, and they share its base name: s.map
    // owns s.db-thm and s.blobs.
    sidecar(FDir / "s.db-thm", "thumbnails");
    sidecar(FDir / "s.blobs", "content");
    fs::create_directories(FDir / "copy");
    sidecar(FDir / "copy" / "t.db-jpg", "photos");  // of another project once saved as t.map
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    ASSERT_TRUE(p->SaveAs((FDir / "copy" / "t.map").string(), false));
    // Released before the comparison, so the project no longer works on the files whose bytes are
    // read.
    TProject::Release(p);
    EXPECT_EQ(FileBytes(FDir / "copy" / "t.db-thm"), FileBytes(FDir / "s.db-thm"));
    EXPECT_EQ(FileBytes(FDir / "copy" / "t.blobs"), FileBytes(FDir / "s.blobs"));
    EXPECT_FALSE(fs::exists(FDir / "copy" / "t.db-jpg"));
}

// Walks through the dialogs in order: saving without an open project throws, cancelling the open
// dialog returns false, and a chosen name without an extension gets the one that fits the dialog.
TEST_F(ProjectFileTest, Dialogs) {
    const std::string path = SavedProject("e.map");
    TProject* p = new TProject;
    EXPECT_THROW(p->SaveAsDlg(), EMapError);
    EXPECT_THROW(p->SaveTemplateDlg(), EMapError);
    FUI.AnswerCancel();
    EXPECT_FALSE(p->OpenDlg());
    FUI.AnswerFiles({path});
    ASSERT_TRUE(p->OpenDlg());
    EXPECT_EQ(FUI.Prompts().back().Caption, "Open a TarvikGIS project");
    // The name is given without an extension; the file must appear as e-template.wjt. In the same
    // way \"f\" below becomes f.map.
    FUI.AnswerFiles({(FDir / "e-template").string()});
    p->SaveTemplateDlg();
    EXPECT_TRUE(fs::exists(FDir / "e-template.wjt"));
    FUI.AnswerFiles({(FDir / "f").string()});
    EXPECT_TRUE(p->SaveAsDlg());
    EXPECT_EQ(p->Location(), (FDir / "f.map").string());
    TProject::Release(p);
}

// New makes both the project file and its database and leaves the project open with a user logged
// on. A second New on the same path must refuse instead of overwriting.
TEST_F(ProjectFileTest, NewProjectIsSavedAndOpen) {
    const std::string path = (FDir / "n.map").string();
    TProject* p = new TProject;
    ASSERT_TRUE(p->New(path));
    EXPECT_TRUE(p->IsOpen());
    EXPECT_EQ(p->Location(), path);
    EXPECT_DOUBLE_EQ(p->MapVersion(), 5.1);
    EXPECT_TRUE(fs::exists(FDir / "n.db"));
    ASSERT_NE(p->CurrentUser(), nullptr);
    EXPECT_EQ(p->CurrentUser()->GetName(), "Default user");
    // Caught by hand because the message is checked as well as the type. ADD_FAILURE records a
    // missing exception without ending the test, so the release below still runs.
    try {
        p->New(path);
        ADD_FAILURE();
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "Project " + path + " already exists.");
    }
    TProject::Release(p);
}

// Checks how the first bytes of a file decide between a plain stream, a compressed one and an
// error, first on bytes in memory and then on a file that is opened and saved.
TEST_F(ProjectFileTest, FileHeaders) {
    TBytesStream plain;
    {
        TProject p;
        p.SetName("Zipped");
        const std::vector<uint8_t> stream = p.ProjectStream();
        plain.Write(stream.data(), int64_t(stream.size()));
    }
    const std::vector<uint8_t> stream = plain.ToBytes();
    // compress needs the capacity of the buffer in zippedSize and replaces it with the size used.
    // The buffer therefore starts at zlib's worst-case bound and is cut to the true length
    // afterwards.
    std::vector<uint8_t> zipped(compressBound(uLong(stream.size())));
    uLongf zippedSize = uLongf(zipped.size());
    ASSERT_EQ(compress(zipped.data(), &zippedSize, stream.data(), uLong(stream.size())), Z_OK);
    zipped.resize(zippedSize);
    // Takes rest by value, so putting the header in front changes a copy and stream and zipped can
    // be used again for the next case.
    auto withHead = [&](const std::string& head, std::vector<uint8_t> rest) {
        rest.insert(rest.begin(), head.begin(), head.end());
        return rest;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool compressed;
        std::string error;  // empty: read
    };
    const std::string bad = "The file \"x.map\" is not a valid Tarvik GIS project. ";
    // MAP2 has P in third place, so it is not covered by the M?A? pattern and needs a case of its
    // own. The error shows five bytes but only four come from the file: ABCD gives 41 42 43 44 and
    // then 00, although the fifth byte of the file is the T of the stream. An empty file gives
    // five zeros.
    const std::vector<Case> cases = {
        {"plain", stream, false, ""},
        {"MAP2", withHead("MAP2", zipped), true, ""},
        {"M?A? is compressed", withHead("MBAx", zipped), true, ""},
        {"unknown header", withHead("ABCD", stream), false, bad + "Header bytes: 4142434400"},
        {"empty file", {}, false, bad + "Header bytes: 0000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails the check.
        bool compressed = !c.compressed;
        if (c.error.empty()) {
            EXPECT_EQ(ProjectStreamFromFileBytes("x.map", c.bytes, compressed), stream);
            EXPECT_EQ(compressed, c.compressed);
        } else {
            try {
                ProjectStreamFromFileBytes("x.map", c.bytes, compressed);
                ADD_FAILURE() << "no error";
            } catch (const EMapError& e) {
                EXPECT_EQ(e.Message(), c.error);
            }
        }
    }
    // Damaged compressed data names the inflate failure after the fixed text.
    std::vector<uint8_t> damaged = withHead("MAP2", zipped);
    // Half the length still holds the whole MAP2 header, so the failure comes from inflating the
    // cut data and not from the header check.
    damaged.resize(damaged.size() / 2);
    bool compressed = false;
    try {
        ProjectStreamFromFileBytes("x.map", damaged, compressed);
        ADD_FAILURE() << "no error";
    } catch (const EMapError& e) {
        // rfind from position 0 tests for a prefix. What follows \"zlib: \" is left open because
        // that text belongs to the library.
        EXPECT_EQ(e.Message().rfind(bad + "zlib: ", 0), 0u) << e.Message();
    }

    // A compressed project opens with Compress set and is written back plain.
    const fs::path path = FDir / "zipped.map";
    WriteBytes(path, withHead("MAP2", zipped));
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path.string()));
    EXPECT_EQ(p->Name(), "Zipped");
    EXPECT_TRUE(p->Compress());
    p->WriteProjectFile(true);
    EXPECT_FALSE(p->Compress());
    EXPECT_EQ(FileBytes(path)[0], 'T');
    TProject::Release(p);
}

// Uses one project object for both failed openings, so the second also shows that a failure does
// not stop the object from trying again. Neither the open state nor the opening state may remain
// set.
TEST_F(ProjectFileTest, MissingFileAndHeaderErrorsLeaveTheProjectClosed) {
    TProject p;
    const std::string missing = (FDir / "none.map").string();
    try {
        p.OpenMAP(missing);
        ADD_FAILURE();
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "The project file \"" + missing + "\" does not exist");
    }
    const fs::path abcd = FDir / "abcd.map";
    WriteBytes(abcd, {'A', 'B', 'C', 'D', 0, 0});
    EXPECT_THROW(p.OpenMAP(abcd.string()), EMapError);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(p.IsOpening());
}

TEST_F(ProjectFileTest, DamagedFilesEndInAClearErrorAndChangeNothing) {
    const std::string path = SavedProject("good.map");
    const std::vector<uint8_t> good = FileBytes(path);
    const fs::path damaged = FDir / "damaged.map";
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(26);
    // Accepts two outcomes, a project that opens or an EMapError that leaves it closed. An
    // exception of another type is not caught here and fails the test.
    auto tryOpen = [&](const std::vector<uint8_t>& bytes) {
        WriteBytes(damaged, bytes);
        TProject* p = new TProject;
        try {
            if (p->OpenMAP(damaged.string())) {
                EXPECT_TRUE(p->IsOpen());
            }
        } catch (const EMapError&) {
            EXPECT_FALSE(p->IsOpen());
        }
        TProject::Release(p);
        EXPECT_EQ(FileBytes(damaged), bytes);  // opening wrote nothing back
        EXPECT_FALSE(fs::exists(FDir / ".backup"));
    };
    // Truncates at 4, 7, 10 and so on, so the four header bytes stay whole and the reader is
    // reached with a stream that ends too soon.
    for (size_t n = 4; n < good.size(); n += 3) tryOpen({good.begin(), good.begin() + long(n)});
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = good;
        // Positions start at 4, which spares the header. Up to four bytes change per round, fewer
        // when a position or the old value is drawn again.
        for (int k = 0; k < 4; ++k) bytes[4 + rng() % (bytes.size() - 4)] = uint8_t(rng());
        tryOpen(bytes);
    }
    // Hostile counts and nesting: a huge string length and a deep run of list tags.
    std::vector<uint8_t> hostile(good.begin(), good.begin() + 12);
    const std::vector<uint8_t> hugeString = {4, 'N', 'a', 'm', 'e', 12, 0xFF, 0xFF, 0xFF, 0x7F};
    hostile.insert(hostile.end(), hugeString.begin(), hugeString.end());
    tryOpen(hostile);
    std::vector<uint8_t> deep(good.begin(), good.begin() + 12);
    const std::vector<uint8_t> listProp = {4, 'N', 'a', 'm', 'e'};
    deep.insert(deep.end(), listProp.begin(), listProp.end());
    deep.insert(deep.end(), 100000, uint8_t(1));
    tryOpen(deep);
}

// The first copy is named with \".0\" and later ones with \";1\", \";2\" and so on. Copies are
// made once per opening, so each step below uses a fresh TProject.
TEST_F(ProjectFileTest, BackupRule) {
    const std::string path = SavedProject("a.map");
    const fs::path backup = FDir / ".backup";
    auto saveInNewOpening = [&] {
        TProject* p = new TProject;
        ASSERT_TRUE(p->OpenMAP(path));
        p->WriteProjectFile(false);
        p->WriteProjectFile(false);  // a second save of one opening makes no copy
        TProject::Release(p);
    };
    // Sorted because a directory is listed in no fixed order. The order is by character, not by
    // number, but '.' sorts before ';', so \"a.map.0\" comes first.
    auto copies = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(backup)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    saveInNewOpening();
    EXPECT_EQ(copies(), (std::vector<std::string>{"a.map.0"}));
    saveInNewOpening();
    saveInNewOpening();
    EXPECT_EQ(copies(), (std::vector<std::string>{"a.map.0", "a.map;1", "a.map;2"}));
    // Fills the numbers up to 11, so the next save makes 12. Numbers must be compared as numbers:
    // by text 9 would be the highest. With 1 and 2 dropped, the numbers 3 to 12 remain, ten in
    // all.
    for (int n = 3; n <= 11; ++n) fs::copy_file(path, backup / ("a.map;" + std::to_string(n)));
    fs::copy_file(path, backup / "a.map;x");  // not a numbered copy
    saveInNewOpening();
    const std::vector<std::string> after = copies();
    EXPECT_EQ(std::count(after.begin(), after.end(), "a.map;1"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), "a.map;2"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), "a.map;3"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "a.map;12"), 1);
    // A name whose suffix is not a number is left alone by the clean-up.
    EXPECT_EQ(std::count(after.begin(), after.end(), "a.map;x"), 1);
}

// Raises the version in memory above the 5.1 the file was saved with, and checks when a save asks
// first.
TEST_F(ProjectFileTest, NewerVersionAsksBeforeSaving) {
    const std::string path = SavedProject("v.map");
    const std::vector<uint8_t> before = FileBytes(path);
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    p->SetMapVersion(5.2);
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrNo);
    p->WriteProjectFile(true);
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_NE(FUI.Prompts()[0].Text.find("This map was created by Tarvik GIS 5.2. To avoid loss"), std::string::npos);
    // The bytes in before were read ahead of OpenMAP, so this line requires that neither the
    // refused save nor the opening wrote to the file.
    EXPECT_EQ(FileBytes(path), before);
    // 5.101 lies above 5.1 by less than the difference that counts as newer, so the save asks
    // nothing.
    p->SetMapVersion(5.101);
    FUI.ClearPrompts();
    p->WriteProjectFile(true);
    EXPECT_TRUE(FUI.Prompts().empty());
    TProject::Release(p);
}

TEST_F(ProjectFileTest, SaveNeedsTheSaveRight) {
    const std::string path = SavedProject("r.map");
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    EXPECT_TRUE(p->Save());
    EXPECT_FALSE(p->Modified());
    TProject::Release(p);
}

TEST_F(ProjectFileTest, TemplateIsTheTextForm) {
    const std::string path = SavedProject("t.map");
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    const fs::path wjt = FDir / "t.wjt";
    p->SaveTemplate(wjt.string());
    const std::vector<uint8_t> text = FileBytes(wjt);
    EXPECT_TRUE(Contains(text, "TProject"));
    EXPECT_TRUE(Contains(text, "Parcels of Kell"));
    // The template exists by now, so saving to the same path again must throw; the type of the
    // exception is left open.
    EXPECT_ANY_THROW(p->SaveTemplate(wjt.string()));
    TProject::Release(p);
}

// A save killed at any moment leaves a project file that opens, with the old or the new content.
TEST_F(ProjectFileTest, KilledSaveLeavesOldOrNewFile) {
    const std::string path = SavedProject("k.map", "old");
    // The generator picks the delay before the kill, from 2000 to 21999 microseconds, so the
    // rounds stop the child at different points. A kill before its first write is a valid case
    // too.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child stays in its endless loop until it is killed, so it never returns into the
        // test framework and runs no later test.
        if (child == 0) {
            TProject* p = new TProject;
            p->OpenMAP(path);
            for (int i = 0;; ++i) {
                // Alternates between a 5000-letter name and a three-letter one, starting with the
                // long one. The two files differ greatly in size, so a mixture of both would not
                // pass as either.
                p->SetName(i % 2 ? "old" : std::string(5000, 'n'));
                p->WriteProjectFile(true);
            }
        }
        ::usleep(useconds_t(2000 + rng() % 20000));
        ::kill(child, SIGKILL);
        // Waiting for the child to end guarantees that nothing writes to the file any more when
        // the parent opens it.
        int status = 0;
        ::waitpid(child, &status, 0);
        TProject* p = new TProject;
        ASSERT_TRUE(p->OpenMAP(path));
        EXPECT_TRUE(p->Name() == "old" || p->Name() == std::string(5000, 'n'));
        TProject::Release(p);
    }
}


// A project saved as ".wjp" keeps its stream in the ".wjp" file and its indexed stores beside
// it; it is reopened from there and saved again in place.
TEST_F(ProjectFileTest, WJPProjectsSaveAndReopen) {
    const std::string path = SavedProject("a.map");
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    // The extension is in capitals on purpose: IsWJP must still be true, while the stores beside
    // the file get extensions in small letters.
    const std::string wjp = (FDir / "b.WJP").string();
    ASSERT_TRUE(p->SaveAs(wjp, true));
    EXPECT_TRUE(p->IsOpen());
    EXPECT_TRUE(p->IsWJP());
    EXPECT_EQ(p->Location(), wjp);
    EXPECT_EQ(p->Name(), "Parcels of Kell");
    const std::vector<uint8_t> stream = FileBytes(wjp);
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "TPF0");
    for (const char* ext : {".wje", ".wja", ".wji"}) EXPECT_TRUE(fs::exists(FDir / (std::string("b") + ext))) << ext;
    p->SetName("Renamed");
    ASSERT_TRUE(p->Save());
    EXPECT_FALSE(p->Modified());
    // A second ".wjp" location takes the stores along.
    const std::string copy = (FDir / "c.wjp").string();
    ASSERT_TRUE(p->SaveAs(copy, false));
    // The index store is compared byte for byte, so it must be copied as it is and not built anew.
    EXPECT_EQ(FileBytes(FDir / "c.wji"), FileBytes(FDir / "b.wji"));
    TProject::Release(p);

    // Reopens the first location after the project moved on to c.wjp. Finding \"Renamed\" shows
    // that the earlier Save went to this file and that the second SaveAs left it in place.
    TProject* q = new TProject;
    ASSERT_TRUE(q->OpenWJP(wjp));
    EXPECT_EQ(q->Name(), "Renamed");
    EXPECT_TRUE(q->ReadOnly());
    EXPECT_FALSE(q->IsOpening());
    TProject::Release(q);
}

TEST_F(ProjectFileTest, WJPErrorsLeaveTheProjectClosed) {
    TProject* p = new TProject;
    const std::string missing = (FDir / "none.wjp").string();
    // The inner handler checks the message and rethrows, so that EXPECT_THROW can check the type.
    // If nothing is thrown, EXPECT_THROW itself fails.
    EXPECT_THROW(
        try { p->OpenWJP(missing); } catch (const EMapError& e) {
            EXPECT_EQ(e.Message(), "The project file \"" + missing + "\" does not exist");
            throw;
        },
        EMapError);
    const std::string bad = (FDir / "bad.wjp").string();
    // The header is valid, but the class name announces 8 letters and only 4 follow, so the
    // failure comes from reading the stream.
    WriteBytes(bad, {'T', 'P', 'F', '0', 8, 'T', 'P', 'r', 'o'});
    EXPECT_THROW(
        try { p->OpenWJP(bad); } catch (const EMapError& e) {
            EXPECT_EQ(e.Message(), "The file \"" + bad + "\" is not a valid Tarvik GIS project");
            throw;
        },
        EMapError);
    EXPECT_FALSE(p->IsOpen());
    EXPECT_FALSE(p->IsOpening());
    // Nothing was made beside the damaged file.
    EXPECT_FALSE(fs::exists(FDir / "bad.wji"));
    // Open only reads ".map" files.
    EXPECT_FALSE(p->Open(bad, ""));
    TProject::Release(p);
}

// What later code registers runs at the right moments: query regeneration after every open,
// dropping temporary feature classes before every write, removing the displays of projects
// whose references the user chose to remove.
TEST_F(ProjectFileTest, HooksRunWhenOpeningAndSaving) {
    // Each hook appends a word to this list, so its contents show both which hooks ran and in what
    // order.
    std::vector<std::string> calls;
    TProjectFileHooks hooks;
    hooks.RegenQueries = [&calls](TProject&, bool OnlyAutoRegen) {
        calls.push_back(OnlyAutoRegen ? "auto queries" : "all queries");
    };
    hooks.RegenIndexes = [&calls](TProject&) { calls.push_back("indexes"); };
    hooks.DropTemporaryFeatures = [&calls](TProject&) { calls.push_back("drop temporary"); };
    hooks.RemoveReferences = [&calls](TProject&, const std::vector<std::string>& Files) {
        calls.push_back("remove " + Files.front());
    };
    SetProjectFileHooks(hooks);
    const std::string path = SavedProject("a.map");
    // A plain save runs only the hook that drops temporary features. The list is cleared next, so
    // that later checks see the calls of one step.
    EXPECT_EQ(calls, std::vector<std::string>{"drop temporary"});
    calls.clear();
    Projects().RemoveRefs = {"/gone/x.map"};
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));  // binds a new project database and saves at once
    Projects().RemoveRefs.clear();
    // Only the first two calls are fixed: references are removed before queries are regenerated.
    // Further calls may follow.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "remove /gone/x.map");
    EXPECT_EQ(calls[1], "all queries");  // a fresh query index is empty
    calls.clear();
    ASSERT_TRUE(p->SaveAs((FDir / "b.wjp").string(), false));
    // A new ".wjp" index store holds no indexes yet: they are regenerated.
    EXPECT_EQ(calls, (std::vector<std::string>{"drop temporary", "indexes"}));
    // The lambdas hold a reference to the local list, so the hooks must be reset before the test
    // returns; a later save would otherwise write to a list that is gone.
    SetProjectFileHooks({});
    TProject::Release(p);
}


// Free Pascal's ObjectBinaryToText, an implementation of the component stream independent of
// ours, reads a project file our writer made to the end and lists our properties.
TEST_F(ProjectFileTest, FreePascalReadsTheProjectFile) {
#ifndef TARVIK_FPC_MAPTEXT
    GTEST_SKIP() << "Free Pascal (fpc) is not installed: the project file was not read by ObjectBinaryToText";
#else
    TProject* p = new TProject;
    p->SetName("Parcels of Kell");
    p->SetDescription(std::string("Gr\xC3\xBC" "ndung"));
    p->Users()->Add("Ann", "secret");
    p->CustomColours()->Add("ColorA=FF00FF");
    p->SetProjectionName("Mercator");
    TMapDatabase* db = p->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deMySQL);
    db->SetDatabaseName("Parcels");
    // Free Pascal 3.2.2's ObjectBinaryToText knows no date values (tag 17), so the stream is
    // taken without the save date: the bytes the project file holds apart from that value.
    p->SetMapVersion(5.1);
    p->SetUser("Default user", "");
    const std::vector<uint8_t> stream = p->ProjectStream();
    TProject::Release(p);
    const std::string path = (FDir / "fpc.map").string();
    WriteBytes(path, stream);
    const std::string text = (FDir / "fpc.txt").string();
    // The quotes keep a path with spaces in one piece, and 2>&1 sends error output into the same
    // pipe, so it appears in the failure message.
    const std::string command = std::string(TARVIK_FPC_MAPTEXT) + " '" + path + "' '" + text + "' 2>&1";
    std::string messages;
    std::FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, run)) messages += buffer;
    // The pipe is read to its end first; pclose then waits for the program and returns its exit
    // status, where 0 means success.
    ASSERT_EQ(::pclose(run), 0) << command << "\n" << messages;
    const std::vector<uint8_t> bytes = FileBytes(text);
    const std::string out(bytes.begin(), bytes.end());
    // The version is looked for as 5.0999 because 5.1 has no exact binary form: the nearest double
    // lies just below it and prints as 5.0999 followed by more nines.
    for (const char* expected :
         {"object TProject", "Name = 'Parcels of Kell'", "MapVersion =  5.0999", "ProjectionName = 'Mercator'",
          "Users = <", "Name = 'Ann'", "Databases = <", "DatabaseName = 'Parcels'", "DatabaseEngine = deMySQL",
          "CustomColours.Strings = (", "'ColorA=FF00FF'", "Accuracy = "})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
#endif
}


// Binding the project database takes over its settings and opens both spatial-index files, and
// the open-projects list finds the project by the database's connection.
TEST_F(ProjectFileTest, BindingTakesOverTheDatabaseSettings) {
    const std::string path = SavedProject("bound.map");
    // Made through the open-projects list instead of with new, because GetByConnection below
    // searches that list. It is therefore taken out with Remove at the end.
    TProject* p = Projects().Add();
    ASSERT_TRUE(p->OpenMAP(path));
    TMapDatabase* db = p->ProjectDB();
    ASSERT_NE(db, nullptr);
    // The cast gives null for a connection of another class, so the assertion after it also checks
    // that the own database runs on SQLite.
    auto* connection = dynamic_cast<TTarvikSQLite*>(db->SQLConnection());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(p->GeometryFormat(), connection->GeometryFormat);
    EXPECT_EQ(p->RootComponentClass(), connection->RootComponentClass);
    EXPECT_NE(p->RootComponentClass(), nullptr);
    EXPECT_NE(p->RootActionClass(), nullptr);
    EXPECT_TRUE(fs::exists(FDir / "bound.f2d"));
    EXPECT_TRUE(fs::exists(FDir / "bound.q2d"));
    EXPECT_EQ(Projects().GetByConnection(connection), p);
    Projects().Remove(p);
}


// Paged stores of the older layout found at a new location are deleted by SaveAs; one that
// cannot be deleted ends it with a clear error.
TEST_F(ProjectFileTest, SaveAsDeletesOlderStoresAtTheNewLocation) {
    const std::string path = SavedProject("a.map");
    TProject* p = new TProject;
    ASSERT_TRUE(p->OpenMAP(path));
    std::ofstream(FDir / "b.ent") << "stale";
    std::ofstream(FDir / "b.att") << "stale";
    ASSERT_TRUE(p->SaveAs((FDir / "b.map").string(), false));
    EXPECT_FALSE(fs::exists(FDir / "b.ent"));
    EXPECT_FALSE(fs::exists(FDir / "b.att"));
    // A folder that is not empty cannot be removed by a simple delete, which makes c.idx a
    // leftover that SaveAs fails to clear on its own.
    fs::create_directories(FDir / "c.idx" / "inside");
    const std::string stale = (FDir / "c.idx").string();
    EXPECT_THROW(
        try { p->SaveAs((FDir / "c.map").string(), false); } catch (const EMapError& e) {
            EXPECT_EQ(e.Message(), "Could not delete file \"" + stale + "\"");
            throw;
        },
        EMapError);
    TProject::Release(p);
}

// A failing feature-class check must not fail the opening: the exception stays inside OpenMAP, the
// project ends up open and the spatial-index file exists.
TEST_F(ProjectFileTest, FeatureClassesThatCannotAnswerRebuildTheIndex) {
    int asked = 0;
    TProjectFileHooks hooks;
    hooks.CheckFeatureClasses = [&asked](TProject&) {
        ++asked;
        throw Exception("index damaged");
    };
    SetProjectFileHooks(hooks);
    const std::string path = SavedProject("a.map");
    TProject* p = new TProject;
    EXPECT_TRUE(p->OpenMAP(path));
    // Reset as soon as the opening is done, because the hook refers to the local counter.
    SetProjectFileHooks({});
    // The count covers the save in SavedProject as well as the opening, so the check runs once in
    // all and is not repeated after it has failed.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(p->IsOpen());
    EXPECT_TRUE(fs::exists(FDir / "a.f2d"));
    TProject::Release(p);
}

}  // namespace
}  // namespace tarvik
