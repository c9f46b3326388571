#include "app/CommandLine.h"
#include "app/Program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

std::vector<std::string> Tokens(std::string text, size_t limit = MaxCommandLineToken) {
    std::vector<std::string> list;
    for (;;) {
        std::string t = NextCommandLineToken(text, limit);
        if (t.empty()) break;
        list.push_back(t);
    }
    return list;
}

TEST(CommandLineTest, Tokenizer) {
    struct Case {
        std::string Text;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {"", {}},
        {"  \t\r\n ", {}},
        {"tarvik a.map view=Streets", {"tarvik", "a.map", "view=Streets"}},
        // A quoted folder with blanks touching an unquoted rest is one token, quotes gone.
        {"\"/home/my maps\"/city.map", {"/home/my maps/city.map"}},
        {"display=\"Erven and streets\" key=12", {"display=Erven and streets", "key=12"}},
        // A pair of quotes where a token would begin is skipped like a blank.
        {"prog \"\" a.map", {"prog", "a.map"}},
        {"\"\"\"\"x", {"x"}},
        // An unclosed quote runs to the end of the text.
        {"a \"b c", {"a", "b c"}},
        // Control characters separate like blanks.
        {"a\x01" "b", {"a", "b"}},
        {"kéy=värde", {"kéy=värde"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.Text), c.Expected) << c.Text;
}

TEST(CommandLineTest, TokenLimit) {
    // An unquoted token ends at the limit; the rest begins the next token.
    EXPECT_EQ(Tokens("abcdefg h", 3), (std::vector<std::string>{"abc", "def", "g", "h"}));
    // Inside a quoted run the rest stays quoted: its blank is kept in the next token.
    EXPECT_EQ(Tokens("\"ab cd\" e", 3), (std::vector<std::string>{"ab ", "cd", "e"}));
    // Characters, not bytes, count; a character is never cut.
    EXPECT_EQ(Tokens("ééé", 2), (std::vector<std::string>{"éé", "é"}));
    const std::string longToken(MaxCommandLineToken + 5, 'x');
    const auto parts = Tokens(longToken);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), MaxCommandLineToken);
    EXPECT_EQ(parts[1], "xxxxx");
}

TEST(CommandLineTest, EntriesAndLookup) {
    TCommandList list;
    list.SetCommandLine("/usr/bin/tarvik-gis \"/data/my city.map\" View=Streets display=Erven view=Other "
                        "key=a=b scale=");
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list[0], "/data/my city.map");
    EXPECT_EQ(list.Value("view"), "Streets");  // first match, name ignoring case
    EXPECT_EQ(list.Value("KEY"), "a=b");       // the value runs from the first "="
    EXPECT_EQ(list.Value("scale"), "");
    EXPECT_EQ(list.Value("missing"), "");

    // Entry 0 is the project, never a name=value pair.
    list.SetParameters({"view=x.map", "", "display=D"});
    ASSERT_EQ(list.Count(), 2);  // an empty parameter is skipped, the rest kept
    EXPECT_EQ(list.Value("view"), "");
    EXPECT_EQ(list.Value("display"), "D");
}

TEST(CommandLineTest, StartupScale) {
    struct Case {
        const char* Text;
        char Separator;
        double Expected;
    };
    const Case cases[] = {
        {"2500", '.', 2500},     {" 2500.5 ", '.', 2500.5}, {"2500,5", ',', 2500.5}, {"2500.5", ',', 2500.5},
        {"", '.', 0},            {"abc", '.', 0},           {"12x", '.', 0},         {"1e3", '.', 1000},
        {"-5", '.', -5},         {"inf", '.', 0},           {"nan", '.', 0},         {"2,500", '.', 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseStartupScale(c.Text, c.Separator), c.Expected) << c.Text;
}

TEST(CommandLineTest, Requests) {
    const std::vector<std::string> params{"/a b/c.map", "view=x y", "", "key=\"1\""};
    std::vector<std::string> fields = SplitRequest(OpenRequest(params));
    ASSERT_EQ(fields.front(), "open");
    fields.erase(fields.begin());
    EXPECT_EQ(fields, params);
    EXPECT_EQ(SplitRequest(ZoomRequest(-5)), (std::vector<std::string>{"zoom", "-5"}));
    EXPECT_EQ(SplitRequest("open"), (std::vector<std::string>{"open"}));
}

TEST(CommandLineTest, ProgramOptions) {
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Parameters;
        std::string Screenshot;
        std::string Error;
    };
    const Case cases[] = {
        {{"a.map", "view=V"}, {"a.map", "view=V"}, "", ""},
        {{"--screenshot", "s.png", "a.map"}, {"a.map"}, "s.png", ""},
        {{"--screenshot=s.png"}, {}, "s.png", ""},
        {{"--screenshot"}, {}, "", "option --screenshot needs a file name"},
        {{"--frobnicate", "a.map"}, {}, "", "unknown option --frobnicate"},
        {{"-x"}, {}, "", "unknown option -x"},
        {{"--", "--odd.map", "-"}, {"--odd.map", "-"}, "", ""},
        {{"-"}, {"-"}, "", ""},
    };
    for (const Case& c : cases) {
        const TProgramOptions o = ParseProgramOptions(c.Args);
        EXPECT_EQ(o.Error, c.Error);
        if (!c.Error.empty()) continue;
        EXPECT_EQ(o.Parameters, c.Parameters);
        EXPECT_EQ(o.Screenshot, c.Screenshot);
    }
    EXPECT_TRUE(ParseProgramOptions({"--help"}).Help);
    EXPECT_TRUE(ParseProgramOptions({"--quit-when-shown"}).QuitWhenShown);
}

}  // namespace
}  // namespace tarvik
