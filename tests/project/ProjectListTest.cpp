#include "platform/os/UIServices.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include "ProjectFolderFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class ProjectListTest : public TProjectFolderTest {
protected:
    void SetUp() override {
        TProjectFolderTest::SetUp();
        FList->MainWindowHandle = 1;
    }
    void TearDown() override {
        FList.reset();
        TProjectFolderTest::TearDown();
    }
    std::string SavedProject(const std::string& name) {
        TProject* p = new TProject;
        p->SetName(name);
        return SaveAndRelease(p, name);
    }
    std::unique_ptr<TProjects> FList = std::make_unique<TProjects>();
};

TEST_F(ProjectListTest, OpeningTwiceGivesTheSameProject) {
    const std::string path = SavedProject("A.map");
    TProject* first = FList->AddLocation(path, false, "");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsOpen());
    EXPECT_EQ(FList->AddLocation(path, false, ""), first);
    EXPECT_EQ(FList->Count(), 1);
    EXPECT_EQ(FList->GetByName("a"), first);
    EXPECT_EQ(FList->GetByLocation(path), first);
    EXPECT_EQ(FList->PrimaryCount(), 1);
    EXPECT_EQ(FList->GetById(0), first);  // its id was never read
    const int32_t id = first->ProjectId();
    EXPECT_EQ(FList->GetById(id), first);
    FList->CloseAll();
    EXPECT_EQ(FList->Count(), 0);
}

TEST_F(ProjectListTest, SecondaryBecomesPrimaryWithoutReading) {
    const std::string path = SavedProject("S.map");
    TProject* secondary = FList->AddLocation(path, true, "");
    ASSERT_NE(secondary, nullptr);
    EXPECT_TRUE(secondary->IsSecondary());
    EXPECT_EQ(FList->PrimaryCount(), 0);
    fs::remove(path);  // a second read would fail now
    EXPECT_EQ(FList->AddLocation(path, false, ""), secondary);
    EXPECT_FALSE(secondary->IsSecondary());
    EXPECT_EQ(FList->PrimaryCount(), 1);
}

TEST_F(ProjectListTest, FailuresAndOtherFiles) {
    const std::string bad = (FDir / "bad.map").string();
    std::ofstream(bad) << "ABCD";
    EXPECT_THROW(FList->AddLocation(bad, true, ""), EMapError);
    EXPECT_EQ(FList->Count(), 0);
    // Within the same operation a failed location is not tried again.
    EXPECT_EQ(FList->AddLocation(bad, true, ""), nullptr);
    // A primary open starts a new operation.
    EXPECT_THROW(FList->AddLocation(bad, false, ""), EMapError);
    // Not a project file: nothing is listed, no error.
    const std::string text = (FDir / "notes.txt").string();
    std::ofstream(text) << "TPF0";
    EXPECT_EQ(FList->AddLocation(text, false, ""), nullptr);
    EXPECT_EQ(FList->Count(), 0);
}

// Two files of one moved folder: the folder question comes once, the second file follows the
// recorded folder replacement.
TEST_F(ProjectListTest, MovedFolderIsAskedForOnce) {
    fs::create_directories(FDir / "new");
    std::ofstream(FDir / "new" / "a.map") << "x";
    std::ofstream(FDir / "new" / "b.map") << "x";
    const std::string oldFolder = (FDir / "old").string() + "/";
    const std::string newFolder = (FDir / "new").string() + "/";
    FUI.AnswerMessage(mrYes);
    FUI.AnswerText((FDir / "new").string());
    EXPECT_EQ(FList->CheckFileLocation(oldFolder + "a.map", false, ""), newFolder + "a.map");
    EXPECT_EQ(FList->CheckFileLocation(oldFolder + "b.map", false, ""), newFolder + "b.map");
    ASSERT_EQ(FUI.Prompts().size(), 2u);  // the question and the folder browser
    EXPECT_EQ(FUI.Prompts()[0].Text, "\"" + oldFolder + "\" could not be found. Do you wish to locate it now?");
    // A location that exists is taken as it is, and "://" locations are never checked.
    EXPECT_EQ(FList->CheckFileLocation(newFolder + "a.map", false, ""), newFolder + "a.map");
    EXPECT_EQ(FList->CheckFileLocation("sqlite://x/y.db", true, ""), "sqlite://x/y.db");
    EXPECT_EQ(FUI.Prompts().size(), 2u);
}

TEST_F(ProjectListTest, NoToAllHoldsForOneOperation) {
    const std::string missing1 = (FDir / "gone1.map").string();
    const std::string missing2 = (FDir / "gone2.map").string();
    FUI.AnswerMessage(mrNoToAll);  // the file question
    FUI.AnswerMessage(mrYes);      // remove references?
    EXPECT_EQ(FList->CheckFileLocation(missing1, true, "\r\nChoose [No] to create a new project database"), "");
    EXPECT_EQ(FList->CheckFileLocation(missing2, false, ""), "");
    ASSERT_EQ(FUI.Prompts().size(), 2u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "The file \"" + missing1 +
                                         "\" could not be found. Do you wish to locate it now? "
                                         "\r\nChoose [No] to create a new project database");
    EXPECT_EQ(FUI.Prompts()[1].Caption, "Ignored file");
    EXPECT_EQ(FList->RemoveRefs, std::vector<std::string>{missing1});
    // A new primary open operation asks again.
    const std::string bad = (FDir / "bad.txt").string();
    FList->AddLocation(bad, false, "");
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrNo);
    EXPECT_EQ(FList->CheckFileLocation(missing2, false, ""), "");
    EXPECT_EQ(FUI.Prompts().size(), 1u);
}

}  // namespace
}  // namespace tarvik
