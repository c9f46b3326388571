/*
 * Exercises a project's user list through its public calls and through the run-time property
 * access that reads and writes the stored password. Each test gets a fresh project and list from
 * the fixture, so users, rights and the modified flag never carry over. Within a test the steps do
 * build on each other: users added early decide later rights, counts and name clashes.
 */
#include "platform/rtl/TypInfo.h"
#include "project/Project.h"
#include "project/Users.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

// The call's parentheses keep a list's commas inside one macro argument; EXPECT_EQ would split
// bare braces at them.
TCapabilities Caps(std::initializer_list<TCapability> c) {
    return TCapabilities(c);
}

class UsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        FProject = new TProject();
        FProject->SetIsOpen(true);
        FUsers = Construct<TUsers>(FProject);
    }
    // The list goes first because it was constructed on the project.
    void TearDown() override {
        FUsers->Free();
        delete FProject;
    }
    TProject* FProject = nullptr;
    TUsers* FUsers = nullptr;
};

TEST_F(UsersTest, CapabilityTableAndWidening) {
    const auto& table = CapabilityTable();
    EXPECT_EQ(table[7].Capability, TCapability::capDesign);
    // The bit is 1 shifted by the table index: 1 << 7 is 128, and 1 << 9 is 512 below.
    EXPECT_EQ(table[7].RightsBit, 128);
    EXPECT_STREQ(table[9].Caption, "Modify floating objects");
    EXPECT_EQ(table[9].RightsBit, 512);
    EXPECT_STREQ(table[11].Caption, "Save changes to a different location");

    TUser* u = FUsers->Add("Anna", "pw");
    EXPECT_EQ(u->Capabilities(), AllCapabilities());  // a new user is an administrator
    u->SetCapabilities(Caps({TCapability::capOpen}));
    EXPECT_EQ(u->Capabilities(), Caps({TCapability::capOpen}));
    u->SetCapabilities(Caps({TCapability::capAuthor}));
    // capAuthor widens to the full set: 0xFFF is bits 0 to 11.
    EXPECT_EQ(u->Capabilities().Mask(), 0xFFFu);
}

TEST_F(UsersTest, AddTakesTheDefaultUsersRightsAndRefusesDuplicates) {
    TUser* def = FUsers->Add("Default user", "");
    def->SetCapabilities(Caps({TCapability::capOpen, TCapability::capExport}));
    TUser* bob = FUsers->Add("Bob", "secret");
    EXPECT_EQ(bob->Capabilities(), Caps({TCapability::capOpen, TCapability::capExport}));
    try {
        FUsers->Add("BOB", "x");
        // Reached only if Add did not throw; FAIL also leaves the test.
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The message quotes the name as passed, "BOB", not the existing "Bob".
        EXPECT_EQ(e.Message(), "A user named \"BOB\" already exists");
    }
    EXPECT_EQ(FUsers->GetByName("bob"), bob);
    // Deleting an unknown name changes nothing, so two users less Bob leaves one.
    FUsers->DeleteByName("nobody");
    FUsers->DeleteByName("BOB");
    EXPECT_EQ(FUsers->GetByName("Bob"), nullptr);
    EXPECT_EQ(FUsers->Count(), 1);
}

TEST_F(UsersTest, PasswordsAreScrambledAndStoredAsDigests) {
    TUser* u = FUsers->Add("Carl", "");
    // Cleared after Add, so the next check sees only what SetPassword does.
    FProject->SetModified(false);
    u->SetPassword("s3cret");
    EXPECT_TRUE(FProject->Modified());
    FProject->SetModified(false);
    u->SetPassword("s3cret");  // the same password again is no change
    EXPECT_FALSE(FProject->Modified());
    EXPECT_EQ(u->GetPassword(), "s3cret");
    EXPECT_TRUE(u->CheckPassword("s3cret"));
    EXPECT_FALSE(u->CheckPassword("S3cret"));

    // The stored form never holds the password, and is stable from one save to the next.
    std::string stored = u->GetStoredPassword();
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(stored.rfind("sha1$", 0), 0u);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(u->GetStoredPassword(), stored);
    EXPECT_EQ(GetStrProp(*u, GetPropInfo(*u, "Password")), stored);

    // Read back: the digest checks the password.
    TUser* v = FUsers->Add("Dora", "");
    SetStrProp(*v, GetPropInfo(*v, "Password"), stored);
    EXPECT_TRUE(v->CheckPassword("s3cret"));
    // Dora began with an empty password, so this shows the digest replaced it.
    EXPECT_FALSE(v->CheckPassword(""));
    // A plain password from an older file reads back as written.
    SetStrProp(*v, GetPropInfo(*v, "Password"), "plain");
    EXPECT_EQ(v->GetPassword(), "plain");
    EXPECT_TRUE(v->CheckPassword("plain"));
}

}  // namespace
}  // namespace tarvik
