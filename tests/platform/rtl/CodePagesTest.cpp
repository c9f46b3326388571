// Code pages through iconv: single-byte pages by table, multi-byte ones by iconv, UTF-8 checked;
// what has no character is replaced and told, never dropped.
#include "platform/rtl/CodePages.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

TEST(CodePages, ConvertBothWaysAndTellWhatIsLost) {
    struct Case {
        std::string page;
        std::string bytes;  // in the code page
        std::string text;   // as UTF-8
    };
    const Case cases[] = {
        {"CP1252", "\x80uro \x93quoted\x94 caf\xE9", "€uro “quoted” café"},
        {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {"ISO-8859-1", "\xC5land", "Åland"},
        {"SHIFT_JIS", "\x93\xfa\x96\x7b\x8c\xea", "日本語"},
        {"UTF-8", "Stra\xC3\x9F" "e", "Straße"},
        {"CP1252", "plain ASCII", "plain ASCII"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.page + " " + k.text);
        const auto page = TCodePage::Find(k.page);
        ASSERT_TRUE(page);
        bool lossy = false;
        EXPECT_EQ(page->ToUtf8(k.bytes, &lossy), k.text);
        EXPECT_EQ(page->FromUtf8(k.text, &lossy), k.bytes);
        EXPECT_FALSE(lossy);
    }
    // A byte without a character reads as U+FFFD; a character the page lacks is written "?".
    struct Loss {
        std::string page, bytes, read;
    };
    const Loss losses[] = {
        {"CP1252", "a\x81z", "a\xEF\xBF\xBDz"},
        {"UTF-8", "a\xC3(z", "a\xEF\xBF\xBD(z"},
        {"SHIFT_JIS", "a\x93", "a\xEF\xBF\xBD"},
    };
    for (const Loss& k : losses) {
        SCOPED_TRACE(k.page);
        bool lossy = false;
        EXPECT_EQ(TCodePage::Find(k.page)->ToUtf8(k.bytes, &lossy), k.read);
        EXPECT_TRUE(lossy);
    }
    bool lossy = false;
    EXPECT_EQ(TCodePage::Ansi().FromUtf8("Привет €", &lossy), "?????? \x80");
    EXPECT_TRUE(lossy);
    lossy = false;
    EXPECT_EQ(TCodePage::Find("SHIFT_JIS")->FromUtf8("日€", &lossy), "\x93\xfa?");
    EXPECT_TRUE(lossy);
    EXPECT_FALSE(TCodePage::Find("NO-SUCH-PAGE"));
    EXPECT_EQ(TCodePage::Find("cp1252").get(), &TCodePage::Ansi());
}

}  // namespace
}  // namespace tarvik
