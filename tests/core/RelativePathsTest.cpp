/*
 * Checks how file names are made relative to a base file and expanded again. One test takes its
 * expectations from a fixture produced with GNU realpath; others use tables of hand-picked edge
 * cases, names of several hundred characters and random names. The two directions are tested apart
 * and then chained, since expanding a relative name against the same base must give back the
 * resolved target. A further test covers the strict mode that keeps results inside the base
 * folder, and the last one covers the path helpers.
 */
#include "core/RelativePaths.h"

#include "platform/rtl/SysUtils.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

using namespace tarvik;

namespace relpaths_test {

// Both directions against GNU realpath (see tests/fixtures/core/relative-paths.sh).
TEST(RelativePathsTest, AgreesWithRealpath) {
    std::ifstream in(FixturePath("core/relative-paths.txt"));
    ASSERT_TRUE(in.good());
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        // A fixture line holds four columns parted by tabs: the base file, the target, the
        // expected relative name and the expected expansion. The last column runs to the end of
        // the line.
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
        const std::string base = line.substr(0, t1), target = line.substr(t1 + 1, t2 - t1 - 1),
                          rel = line.substr(t2 + 1, t3 - t2 - 1), back = line.substr(t3 + 1);
        EXPECT_EQ(MakeRelativeFileName(base, target), rel) << base << " " << target;
        EXPECT_EQ(ExpandRelativePath(base, rel), back) << base << " " << rel;
        // Chains the two routines without the fixture's relative name in between, so they must
        // also agree with each other.
        EXPECT_EQ(ExpandRelativePath(base, MakeRelativeFileName(base, target)), back);
        ++cases;
    }
    // A cut or empty fixture would otherwise pass without checking anything; adding a case there
    // means raising this number.
    EXPECT_EQ(cases, 20);
}

// Shared by the two tables below: Result is the expanded name in the first and the relative name
// in the second.
struct TCase {
    const char* Base;
    const char* Name;
    const char* Result;
};

TEST(RelativePathsTest, Expand) {
    // The base names a file, so only its part up to the last slash counts. For "sub/../../f.db"
    // against /a/b/x.map, sub is entered and left, then b is left, which gives /a/f.db. A result
    // that names a folder keeps its trailing slash.
    const TCase cases[] = {
        {"/a/b/x.map", "../c/f.db", "/a/c/f.db"},
        {"/a/b/x.map", "f.db", "/a/b/f.db"},
        {"/a/b/x.map", "../../../f.db", "/f.db"},  // climbing stops at the root
        {"/a/b/x.map", "/d/f.db", "/d/f.db"},
        {"/a/b/x.map", "", "/a/b/"},
        {"/a/b/x.map", ".", "/a/b/"},
        {"/a/b/x.map", "./", "/a/b/"},
        {"/a/b/x.map", "..", "/a/"},
        {"/a/b/x.map", "../", "/a/"},
        {"/a/b/x.map", "sub/", "/a/b/sub/"},
        {"/a/b/x.map", "sub//f.db", "/a/b/sub/f.db"},
        {"/a/b/x.map", "./sub/./f.db", "/a/b/sub/f.db"},
        {"/a/b/x.map", "sub/../f.db", "/a/b/f.db"},
        {"/a/b/x.map", "sub/../../f.db", "/a/f.db"},
        {"/a/b/", "f.db", "/a/b/f.db"},  // a base folder given with its trailing slash
        {"/x.map", "f.db", "/f.db"},
        {"/x.map", "../f.db", "/f.db"},
        {"x.map", "f.db", "f.db"},          // a relative base stays relative
        {"p/x.map", "../../f.db", "../f.db"},
        {"tcp://server/a/x.map", "../f.db", "tcp://server/f.db"},
        {"tcp://server/a/x.map", "/d/f.db", "tcp://server/d/f.db"},
        {"/a/b/x.map", "tcp://other/f.db", "tcp://other/f.db"},
        {"/a/b/x.map", "a://b", "a://b"},
        {"/a/b/x.map", "c:\\d\\f.db", "/a/b/c:\\d\\f.db"},  // backslashes are name characters
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandRelativePath(c.Base, c.Name), c.Result) << c.Base << " + " << c.Name;
    EXPECT_EQ(ExpandRelativeFileName("/data/proj/db.sqlite", "../out/x.csv"), "/data/out/x.csv");
}

TEST(RelativePathsTest, MakeRelative) {
    const TCase cases[] = {
        {"/a/b/x.map", "/a/b/", "."},
        {"/a/b/x.map", "/a/b/c/", "c/"},
        {"/a/b/x.map", "/a/", "../"},
        {"/a/b/x.map", "tcp://server/f.db", "tcp://server/f.db"},  // another drive
        {"tcp://Server/a/x.map", "TCP://server/b/f.db", "../b/f.db"},
        {"/a/b/x.map", "rel/f.db", "rel/f.db"},  // relative beside absolute: no relation
        {"p/x.map", "p/q/f.db", "q/f.db"},
        {"../p/x.map", "f.db", "f.db"},  // a base above its own start cannot be climbed down
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MakeRelativeFileName(c.Base, c.Name), c.Result) << c.Base << " + " << c.Name;
}

TEST(RelativePathsTest, ConfinementKeepsNamesInsideTheBaseFolder) {
    const char* base = "/proj/db/project.sqlite";
    // The third argument turns confinement on. Going up is allowed as long as the path stays below
    // the base folder, as in "in/../x.csv".
    EXPECT_EQ(ExpandRelativePath(base, "in/x.csv", true), "/proj/db/in/x.csv");
    EXPECT_EQ(ExpandRelativePath(base, "in/../x.csv", true), "/proj/db/x.csv");
    EXPECT_EQ(ExpandRelativePath(base, "./x.csv", true), "/proj/db/x.csv");
    EXPECT_EQ(ExpandRelativePath(base, "", true), "/proj/db/");
    // "../db/x.csv" would end up back in /proj/db, yet it is refused, because the climb out of the
    // folder counts and not just the final result.
    for (const char* outside : {"../x.csv", "in/../../x.csv", "a/b/../../../x.csv", "/etc/passwd",
                                "..", "../db/x.csv", "tcp://host/x.csv"}) {
        try {
            ExpandRelativePath(base, outside, true);
            // Unlike FAIL, this does not leave the test, so the remaining names are still tried.
            ADD_FAILURE() << outside << " accepted";
        } catch (const EInvalidArgument& e) {
            EXPECT_EQ(e.Message(), Format("The file name \"%s\" lies outside the folder \"/proj/db/\"", outside));
        }
    }
}

TEST(RelativePathsTest, LongNamesAreNotCut) {
    // Each folder name has 300 characters and the base 909, well past a 255-character limit. Base
    // and target share the first folder only, so two climbs lead to "other".
    const std::string folder(300, 'f'), deep = "/" + folder + "/" + folder + "/" + folder;
    const std::string base = deep + "/x.map", target = "/" + folder + "/other/" + folder + ".db";
    const std::string rel = MakeRelativeFileName(base, target);
    EXPECT_EQ(rel, "../../other/" + folder + ".db");
    EXPECT_EQ(ExpandRelativePath(base, rel), target);
}

// Random names: expanding the relative form gives the (resolved) name back.
TEST(RelativePathsTest, RoundTripOfRandomNames) {
    std::mt19937 rng(14);
    // The empty name produces double slashes, "A" beside "a" shows that case matters, and "é"
    // takes more than one byte.
    const char* names[] = {"a", "b", "c", "A", ".", "..", "", "d e", "é"};
    auto randomPath = [&](int parts) {
        std::string p;
        // The 9 is the number of entries in names and must change with them.
        for (int i = 0; i < parts; ++i) p += std::string("/") + names[rng() % 9];
        return p;
    };
    for (int i = 0; i < 2000; ++i) {
        const std::string base = randomPath(int(rng() % 5)) + "/x.map";
        const std::string target = randomPath(int(rng() % 5)) + "/f.db";
        // Resolves the dots and double slashes by expanding the target from the root, without its
        // leading slash, so the expected value does not depend on MakeRelativeFileName.
        const std::string resolved = ExpandRelativePath("/x.map", target.substr(1));
        EXPECT_EQ(ExpandRelativePath(base, MakeRelativeFileName(base, target)), resolved)
            << base << " " << target;
    }
}

TEST(RelativePathsTest, SupportingRoutines) {
    EXPECT_EQ(ExtractFileDrive("tcp://host/a/b"), "tcp://host");
    EXPECT_EQ(ExtractFileDrive("/a/b"), "");
    EXPECT_EQ(ExtractDirNoDrive("tcp://host/a/b.db"), "/a/");
    EXPECT_EQ(ExtractDirNoDrive("/a/b/c.db"), "/a/b/");
    EXPECT_EQ(ExtractDirNoDrive("c.db"), "");
    // The leading slash yields no part, while the trailing one leaves an empty last part that
    // tells a folder from a file.
    EXPECT_EQ(SplitPath("/a/b/"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(SplitPath("a/b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitPath("").empty());
    // The optional tells "nothing left" from an empty last part: taking "a" leaves "b", and taking
    // "b" leaves no value.
    std::optional<std::string_view> rest = std::string_view("a/b");
    EXPECT_EQ(NextPathPart(rest), "a");
    EXPECT_EQ(*rest, "b");
    EXPECT_EQ(NextPathPart(rest), "b");
    EXPECT_FALSE(rest.has_value());
}

}  // namespace relpaths_test
