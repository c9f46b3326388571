/*
 * Checks how a connection string is taken apart and how its secrets are kept out of what is shown.
 * The parse cases go from a string to its parts or to an EDBException. The password cases use the
 * same syntax but expect a string back, with the password removed or masked. The cases share no
 * state, so their order does not matter.
 */
#include "data/ConnectionString.h"
#include "data/DBException.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ConnectionString, ParseTable) {
    struct Case {
        const char* cs;
        TConnectionStringParts p;
    } cases[] = {
        {"mysql://joe/secret@db.example.org:3306/gis?compress=1&schema=x",
         {"mysql", "joe", "secret", "db.example.org", "3306", "gis", "compress=1&schema=x"}},
        {"oracle://server/orcl", {"oracle", "", "", "server", "", "orcl", ""}},
        {"mysql://joe@host/db", {"mysql", "joe", "", "host", "", "db", ""}},
        {"sqlite:///home/u/map.db", {"sqlite", "", "", "", "", "home/u/map.db", ""}},
        {"ADO://@/?Provider=Some Engine;Data Source=x",
         {"ADO", "", "", "", "", "", "Provider=Some Engine;Data Source=x"}},
        {"mysql://host", {"mysql", "", "", "host", "", "", ""}},
        {"/home/u/plain.db", {"", "", "", "", "", "/home/u/plain.db", ""}},
    };
    for (const Case& c : cases) {
        TConnectionStringParts p = ParseConnectionString(c.cs);
        EXPECT_EQ(p.Scheme, c.p.Scheme) << c.cs;
        EXPECT_EQ(p.User, c.p.User) << c.cs;
        EXPECT_EQ(p.Password, c.p.Password) << c.cs;
        EXPECT_EQ(p.Host, c.p.Host) << c.cs;
        EXPECT_EQ(p.Port, c.p.Port) << c.cs;
        EXPECT_EQ(p.Database, c.p.Database) << c.cs;
        EXPECT_EQ(p.Options, c.p.Options) << c.cs;
    }
}

TEST(ConnectionString, OptionsAsList) {
    std::string scheme, user, password, host, port, database;
    TStringList options;
    ParseConnectionString("ADO://@/?Provider=Some Engine&Mode=Read", scheme, user, password,
                          host, port, database, &options);
    ASSERT_EQ(options.Count(), 2);
    EXPECT_EQ(options.Values("Provider"), "Some Engine");
    EXPECT_EQ(options.Values("Mode"), "Read");
}

TEST(ConnectionString, MalformedStringsGiveClearErrors) {
    struct Case {
        const char* cs;
        const char* reason;
    } cases[] = {
        {"://host/db", "scheme"},
        {"mysql://joe/pw@host:abc/db", "port"},
        {"mysql://host:/db", "port"},
        {"mysql://host:99999/db", "port"},
    };
    for (const Case& c : cases) {
        try {
            ParseConnectionString(c.cs);
            ADD_FAILURE() << "no error for " << c.cs;
        } catch (const EDBException& e) {
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
            // Only the joe/pw case has a password. It is looked for together with the separator on
            // either side, as it would stand in a message that quotes the string.
            EXPECT_EQ(e.Message().find("pw@"), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find("/pw"), std::string::npos) << e.Message();
        }
    }
}

TEST(ConnectionString, ExtractPassword) {
    std::string cs = "mysql://joe/secret@db:3306/gis?a=1&b=2";
    std::string password;
    ExtractPassword(cs, password);
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(cs, "mysql://joe@db:3306/gis?a=1&b=2");

    // Without a user name the @ stays, and the result has a slash after the host although no
    // database was given.
    cs = "mysql:///secret@db";
    ExtractPassword(cs, password);
    EXPECT_EQ(cs, "mysql://@db/");

    cs = "oracle://server/orcl";
    // password still holds an earlier secret unless the call empties it.
    ExtractPassword(cs, password);
    EXPECT_EQ(password, "");
    EXPECT_EQ(cs, "oracle://server/orcl");
}

// A password before the @ is dropped. One among the options becomes ***, its key keeps its
// spelling, and either ; or & may end the value.
TEST(ConnectionString, HidePasswordEverywhere) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"mysql://joe/secret@db/gis", "mysql://joe@db/gis"},
        {"ADO://@/?Provider=X;Password=secret;User ID=joe",
         "ADO://@/?Provider=X;Password=***;User ID=joe"},
        {"ADO://@/?Provider=X;pwd=secret", "ADO://@/?Provider=X;pwd=***"},
        {"mysql://host/db?PASSWORD=s&x=1", "mysql://host/db?PASSWORD=***&x=1"},
        {"sqlite:///home/u/a.db", "sqlite:///home/u/a.db"},
    };
    for (const Case& c : cases) EXPECT_EQ(HidePassword(c.in), c.out) << c.in;
    EXPECT_EQ(OptionSecrets("ADO://@/?Provider=X;Password=a&pwd=b"), "a\nb\n");
    EXPECT_EQ(ConnectionScheme("sqlite:///x"), "sqlite");
    EXPECT_EQ(ConnectionScheme("plain.db"), "");
}

}  // namespace
}  // namespace tarvik
