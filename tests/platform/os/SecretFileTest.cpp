// The password file: secrets of any characters read back as written, one key replaced or
// forgotten leaves the others, and the file and its folder are the user's alone, also when an
// older file was readable by others. The modes are read back with stat(1).
#include "platform/os/SecretStore.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

TEST(SecretFile, KeepsSecretsOfAnyCharactersForTheUserAlone) {
    TScratchFolder scratch("tarvik-secrets");
    const std::string folder = scratch.Dir() + "/config/tarvik-gis";
    TSecretFile file(folder + "/passwords");
    const struct {
        const char* Key;
        const char* Secret;
    } cases[] = {
        {"mysql://mapper@localhost/gis", "plain"},
        {"pgsql://a\tb@host:5433/db?socket=/run/x", "tab\there, line\nbreak, back\\slash\\t, cr\r"},
        {"key with = and ; and \\", ""},
    };
    for (const auto& c : cases) file.Write(c.Key, c.Secret);
    for (const auto& c : cases) {
        std::string secret = "?";
        ASSERT_TRUE(file.Read(c.Key, secret)) << c.Key;
        EXPECT_EQ(secret, c.Secret) << c.Key;
    }
    EXPECT_EQ(RunTool("stat -c %a '" + folder + "' '" + folder + "/passwords'"), "700\n600\n");

    // An older file readable by others is replaced by one that is not.
    ASSERT_EQ(RunTool("chmod 644 '" + folder + "/passwords' && echo ok"), "ok\n");
    file.Write(cases[0].Key, "changed");
    EXPECT_EQ(RunTool("stat -c %a '" + folder + "/passwords'"), "600\n");
    file.Remove(cases[1].Key);
    file.Remove("never kept");
    std::string secret;
    EXPECT_FALSE(file.Read(cases[1].Key, secret));
    ASSERT_TRUE(file.Read(cases[0].Key, secret));
    EXPECT_EQ(secret, "changed");
    ASSERT_TRUE(file.Read(cases[2].Key, secret));
    EXPECT_EQ(secret, "");
    EXPECT_FALSE(TSecretFile(folder + "/missing").Read(cases[0].Key, secret));
}

}  // namespace
}  // namespace tarvik
