// A click on a picture, media or embedded-object value of a linked table opens the window the
// start-up routine installed for it.
#include "ProgramFixture.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "documents/forms/MediaPlayer.h"
#include "documents/forms/OleContainer.h"
#include "documents/forms/PicView.h"
#include "features/MapTable.h"
#include "platform/os/Shell.h"
#include "platform/rtl/Classes.h"
#include "project/MapDatabases.h"
#include "raster/JPEGPyramid.h"
#include "raster/forms/IJPPictureForm.h"
#include "support/FixturePaths.h"

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

// Drives the special action of linked-table fields from a click to the window it should open, in a
// copy of the "fields" demo project. SetUp opens the copy and takes its folder, a new master table
// and its database connection; each test then puts files in that folder or rows in that database.
// Click adds a field, runs a query whose first row holds the value, and executes the field's
// action on that row. Windows then finds the viewers on screen, while scripted users answer the
// dialogs that a click may raise.
class FieldViewersTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        Project = Open(CopyDemo("fields"));
        ASSERT_NE(Project, nullptr);
        // The queries give bare file names, so the files they mean are put in the folder of the
        // project copy.
        Folder = fs::path(Project->Location()).parent_path();
        Table = Project->MasterTables()->New("Field actions");
        Project->ProjectDB()->Connect();
        Connection = Project->ProjectDB()->SQLConnection();
    }
    void TearDown() override {
        // The result came from the project's connection, so it is released before the base class
        // tears down.
        Rows.reset();
        // The list is a copy, so deleting a window does not disturb the loop. A window that was
        // closed but not deleted is still in it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TIJPPictureForm*>(w) || dynamic_cast<TPictureForm*>(w) ||
                dynamic_cast<TMediaPlayerForm*>(w))
                delete w;
        TProgramTest::TearDown();
    }
    // Clicks a field of SpecialType on the first row of the query's result.
    void Click(const std::string& Column, TSpecialType SpecialType, const std::string& SQL) {
        // Column must match the alias in SQL, as "Plan" does in "SELECT 'plan.ijp' AS Plan".
        TMapTableField* field = Table->Fields()->Add(Column, TFieldType::ftString, 80);
        field->SetSpecialType(SpecialType);
        // Held in the fixture, so the rows outlive this call; the next click releases them.
        Rows = Connection->GetSQLResult(SQL);
        Rows->CurRow = 0;
        field->ExecuteSpecial(Rows.get(), nullptr, nullptr);
        QApplication::processEvents();
    }
    template <typename T>
    static std::vector<T*> Windows() {
        std::vector<T*> found;
        // Closed windows may still exist as hidden widgets. The visibility test leaves them out,
        // so a count after close() covers new windows only.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) found.push_back(t);
        return found;
    }

    TProject* Project = nullptr;
    fs::path Folder;
    TMapTable* Table = nullptr;
    TSQLConnection* Connection = nullptr;
    std::unique_ptr<TSQLResult> Rows;
};

TEST_F(FieldViewersTest, PictureValuesOpenTheTiledViewerOrThePictureViewer) {
    {
        // Both streams end with this block, so plan.ijp is closed before the click opens it.
        TFileStream source(FixturePath("raster/quads.jpg"), fmOpenRead);
        TFileStream dest((Folder / "plan.ijp").string(), fmCreate);
        ConvertJPEGToIJP(source, dest, 100, 80);
    }
    Click("Plan", TSpecialType::stPicture, "SELECT 'plan.ijp' AS Plan");
    const std::vector<TIJPPictureForm*> tiled = Windows<TIJPPictureForm>();
    ASSERT_EQ(tiled.size(), 1u);
    // Paths compare by their text, so the expected one is resolved first, in case the scratch
    // folder is reached through a link.
    EXPECT_EQ(fs::path(tiled[0]->IJP()), fs::weakly_canonical(Folder / "plan.ijp"));
    EXPECT_EQ(tiled[0]->windowTitle().toStdString(), "plan.ijp");
    EXPECT_EQ(tiled[0]->SourceRect(), (TRect{0, 0, 400, 200})) << "the whole pyramid in view";
    tiled[0]->close();

    // A Targa picture, which only the program's own readers read here.
    fs::copy_file(FixturePath("raster/loader/picture.tga"), Folder / "site.tga");
    Click("Photo", TSpecialType::stPicture, "SELECT 'site.tga' AS Photo");
    const std::vector<TPictureForm*> pictures = Windows<TPictureForm>();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->windowTitle().toStdString(), "site.tga");
    // The size comes from the decoded picture, so a window that opened without reading the file
    // would fail here.
    EXPECT_EQ(pictures[0]->Picture().Width(), 23);
    EXPECT_EQ(pictures[0]->Picture().Height(), 17);
    pictures[0]->close();
}

// A tiled picture not built yet, with the JPEG of its name beside it: the pyramid is built from
// the JPEG and opens; without the JPEG nothing is made and the open dialog asks instead.
TEST_F(FieldViewersTest, MissingTiledPictureIsBuiltFromItsJPEG) {
    fs::copy_file(FixturePath("raster/quads.jpg"), Folder / "survey.jpg");
    Click("Plan", TSpecialType::stPicture, "SELECT 'survey.ijp' AS Plan");
    const std::vector<TIJPPictureForm*> tiled = Windows<TIJPPictureForm>();
    ASSERT_EQ(tiled.size(), 1u);
    EXPECT_EQ(tiled[0]->SourceRect(), (TRect{0, 0, 400, 200})) << "the JPEG's whole picture";
    TFileStream pyramid((Folder / "survey.ijp").string(), fmOpenRead);
    const std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    ASSERT_FALSE(levels.empty());
    // Level 0 has the JPEG's full size, 400 by 200.
    EXPECT_EQ(levels[0].Width, 400);
    EXPECT_EQ(levels[0].Height, 200);
    tiled[0]->close();
    EXPECT_FALSE(fs::exists(Folder / "survey.ijp.~ij")) << "no scratch file left";

    TUserAtTheScreen user([](QWidget* Window) {
        if (!Window->inherits("QFileDialog")) return false;
        // Queued, so the dialog is rejected from the event loop and not from inside this callback.
        QMetaObject::invokeMethod(Window, "reject", Qt::QueuedConnection);
        return true;
    });
    Click("Other", TSpecialType::stPicture, "SELECT 'none.ijp' AS Other");
    EXPECT_FALSE(fs::exists(Folder / "none.ijp"));
    EXPECT_TRUE(Windows<TIJPPictureForm>().empty());
}

TEST_F(FieldViewersTest, AnEmbeddedObjectOpensWithItsProgramAndComesBackChanged) {
    Connection->Execute("CREATE TABLE objects (ObjectId INTEGER PRIMARY KEY, Obj BLOB)");
    // The cast stores bytes, not text. The leading %PDF- is the only hint of the object's kind,
    // and the .pdf extension expected below must come from it.
    Connection->Execute("INSERT INTO objects VALUES (1, CAST('%PDF-1.4 first' AS BLOB))");
    // The desktop's opener, scripted: the object's program changes the file it was given.
    std::vector<std::string> opened;
    // The file is rewritten before the handler returns, so the new bytes are there when the form
    // saves.
    SetShellOpenHandler([&](const std::string& Name) {
        opened.push_back(Name);
        std::ofstream(Name, std::ios::binary | std::ios::trunc) << "%PDF-1.4 edited";
        return true;
    });
    TUserAtTheScreen user([](QWidget* Window) {
        auto* form = dynamic_cast<TOleContainerForm*>(Window);
        if (!form) return false;
        // Both actions run in one queued call, in this order: the object must be opened, and so
        // changed, before it is saved.
        QMetaObject::invokeMethod(form, [form] {
            form->OpenItem->trigger();
            form->SaveAndExitItem->trigger();
        }, Qt::QueuedConnection);
        return true;
    });
    Click("Obj", TSpecialType::stOLE, "SELECT ObjectId, Obj FROM objects");
    // The handler refers to the local list, so it is removed before an assertion can leave the
    // test.
    SetShellOpenHandler(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    // A file of the user's own, private folder, named for the kind of the object.
    EXPECT_EQ(fs::path(opened[0]).extension(), ".pdf");
    // Masks the folder's mode to the bits for other users, none of which may be set.
    EXPECT_EQ(fs::status(fs::path(opened[0]).parent_path()).permissions() & fs::perms::others_all, fs::perms::none);
    std::unique_ptr<TSQLResult> stored = Connection->GetSQLResult("SELECT CAST(Obj AS TEXT) FROM objects");
    EXPECT_EQ(stored->GetText(0, 0), "%PDF-1.4 edited");
    fs::remove(opened[0]);
}

TEST_F(FieldViewersTest, AMediaValueGoesToTheMediaWindow) {
    // Not a sound: the media window itself says that it cannot play it.
    std::ofstream(Folder / "notes.wav") << "these are not sounds";
    TUserAtTheScreen user([](QWidget*) { return false; });
    Click("Sound", TSpecialType::stMultiMedia, "SELECT 'notes.wav' AS Sound");
    ASSERT_EQ(user.Messages.size(), 1u);
    // rfind from position 0 matches only at the start, so the rest of the message may vary.
    EXPECT_EQ(user.Messages[0].rfind("The multimedia subsystem is unable to play the file", 0), 0u) << user.Messages[0];
    EXPECT_TRUE(Windows<TMediaPlayerForm>().empty());
}

}  // namespace
}  // namespace tarvik::program_test
