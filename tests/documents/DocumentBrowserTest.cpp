#include "documents/BrowserProject.h"
#include "documents/DocumentBrowser.h"
#include "documents/DocumentStore.h"
#include "data/SQLTables.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "platform/os/Clock.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace tarvik {
namespace {

using namespace browser;

// Stands in for the user and the link/embed dialog.
struct TFakeDocServices : IDocumentBrowserServices {
    bool Answer = true;
    TLinkResult Result;
    std::vector<std::string> Calls;
    bool Confirm(const std::string& Text) override {
        Calls.push_back("confirm " + Text);
        return Answer;
    }
    bool LinkEmbedDocuments(TTarvikSQLite&, TLinkResult& R) override {
        Calls.push_back("link dialog");
        R = Result;
        return true;
    }
    void ShowMetadata(int64_t Row) override { Calls.push_back("metadata " + std::to_string(Row)); }
};

class DocumentBrowserTest : public BrowserProjectTest {
protected:
    void SetUp() override {
        BrowserProjectTest::SetUp();
        SetClock(&FClock);
        TTarvikSQLite& a = *A.Db();
        // d1 on P1 and P2; d2..d4 on P1 with titles for the search.
        std::vector<int64_t> ids;
        ImportDocumentsForFeatures(a, {A.Ids["P1"], A.Ids["P2"]}, {FScratch.Write("d1.txt", "one")}, ids, true);
        Doc["d1"] = ids.at(0);
        const char* titles[] = {"50%_off' sale", "500 off' today", "Price list"};
        for (int i = 0; i < 3; ++i) {
            const std::string name = "d" + std::to_string(i + 2);
            Doc[name] = AddDocument(a, FScratch.Write(name + ".txt", name), true, A.Ids["P1"], 0, 0, "");
            EXPECT_EQ(A.Sql("UPDATE documents SET Title='" + StringReplaceAll(titles[i], "'", "''") +
                            "', Date='2024-01-0" + std::to_string(i + 1) + "' WHERE DocumentId=" +
                            std::to_string(Doc[name]) + ";\n"),
                      "");
        }
        Map = std::make_unique<TDrawTarget>(A.Project);
    }
    void TearDown() override {
        Map.reset();
        SetClock(nullptr);
        BrowserProjectTest::TearDown();
    }
    void Load(TDocumentBrowser& b, const std::vector<std::string>& labels) {
        Map->Selections().Clear();
        for (const std::string& l : labels) Map->Selections().Add(A.Classes.at("Pipes"), A.Ids.at(l));
        b.Map = Map.get();
        b.Services = &Services;
        b.Update();
    }
    std::vector<int64_t> Cards(TDocumentBrowser& b) {
        std::vector<int64_t> ids;
        for (const TDocLayout& e : b.ThumbLayout) ids.push_back(e.DocumentId);
        return ids;
    }

    TFakeClock FClock;
    TFakeDocServices Services;
    std::map<std::string, int64_t> Doc;
    std::unique_ptr<TDrawTarget> Map;
};

TEST_F(DocumentBrowserTest, ADocumentOfTwoFeaturesIsOneCard) {
    TDocumentBrowser b;
    Load(b, {"P1", "P2"});
    const std::vector<int64_t> cards = Cards(b);
    EXPECT_EQ(cards.size(), 4u);
    EXPECT_EQ(std::count(cards.begin(), cards.end(), Doc["d1"]), 1);
    // The card text: title, then the date.
    for (const TDocLayout& e : b.ThumbLayout)
        if (e.DocumentId == Doc["d2"]) {
            EXPECT_EQ(e.DocInfo.substr(0, 15), "50%_off' sale\r\n");
        }
}

TEST_F(DocumentBrowserTest, SearchWaitsForThreeCharactersAndFindsTextLiterally) {
    TDocumentBrowser b;
    Load(b, {"P1"});
    ASSERT_EQ(b.ThumbLayout.size(), 4u);
    const int runs = b.StatementsRun;
    struct TStep {
        const char* Typed;  // null: nothing typed, only time passes
        double WaitMs;
        size_t Cards;
        int Runs;  // statements run since the start
    };
    // Unescaped, "50%_off'" would also find "500 off' today" and its quote would break the
    // statement.
    const TStep steps[] = {
        {"50", 300, 4, 0},           // two characters: no filter
        {"50%", 100, 4, 0},          // a third, but the wait is not over
        {nullptr, 150, 1, 1},        // 250 ms passed: only the title holding "50%"
        {"50%_off'", 300, 1, 2},     // percent, underscore and quote are searched for as typed
        {"50", 300, 4, 3},           // back to two: the filter goes
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.Typed ? s.Typed : "(wait)");
        if (s.Typed) b.SearchChanged(s.Typed);
        FClock.Advance(s.WaitMs);
        b.Tick();
        EXPECT_EQ(b.StatementsRun - runs, s.Runs);
        EXPECT_EQ(b.ThumbLayout.size(), s.Cards);
    }
    EXPECT_EQ(b.ThumbLayout.size(), 4u);
}

TEST_F(DocumentBrowserTest, SelectionFlagsFollowDocumentsAndRightClickAdds) {
    TDocumentBrowser b;
    Load(b, {"P1"});
    ASSERT_EQ(b.ThumbLayout.size(), 4u);
    const auto place = [&b] {
        for (size_t i = 0; i < b.ThumbLayout.size(); ++i)
            b.ThumbLayout[i].ThumbRect = {1, int32_t(i) * 100 + 1, 199, int32_t(i) * 100 + 99};
        b.FullyVisible = int32_t(b.ThumbLayout.size());
    };
    const auto selected = [&b] {
        std::string s;
        for (const TDocLayout& e : b.ThumbLayout) s += e.Selected ? '1' : '0';
        return s;
    };
    place();
    b.MouseDown(10, 150, false, false);
    EXPECT_EQ(selected(), "0100");
    b.MouseDown(10, 350, true, false);
    EXPECT_EQ(selected(), "0101") << "a right click adds to the selection";
    b.MouseDown(10, 150, false, true);
    EXPECT_EQ(selected(), "0001") << "Ctrl toggles";
    b.MouseDown(10, 50, false, false);
    EXPECT_EQ(selected(), "1000");
    EXPECT_EQ(b.ClickedDoc, b.ThumbLayout[0].DocumentId);
    EXPECT_EQ(b.ClickedRow(), 0);

    // After a reload that moves the card to the top, the flag stays with its document.
    size_t at = 0;
    while (at < b.ThumbLayout.size() && b.ThumbLayout[at].DocumentId != Doc["d2"]) ++at;
    ASSERT_GT(at, 0u);
    b.MouseDown(10, int32_t(at) * 100 + 50, false, false);
    b.SearchStr = "sale";
    b.LoadDocuments();
    ASSERT_EQ(b.ThumbLayout.size(), 1u);
    EXPECT_EQ(b.ThumbLayout[0].DocumentId, Doc["d2"]);
    EXPECT_TRUE(b.ThumbLayout[0].Selected);
}

TEST(DocumentCards, ColumnsAndStacking) {
    std::vector<TDocLayout> entries(5);
    const TCardHeight height = [](size_t i, int32_t) { return 60 + int32_t(i) * 10; };
    const TCardHeight noHeading = [](size_t, int32_t) { return 0; };
    TCardPagePlan plan = PlanDocumentCards(entries, 200, 1000, 0, height, noHeading);
    EXPECT_EQ(plan.CardWidth, 198);
    EXPECT_EQ(plan.Columns, 1);
    ASSERT_EQ(plan.Cards.size(), 5u);
    for (size_t i = 1; i < plan.Cards.size(); ++i) EXPECT_EQ(plan.Cards[i].Card.Top, plan.Cards[i - 1].Card.Bottom + 1);
    EXPECT_TRUE(plan.AtBottom);

    // Two columns: each card goes to the lower column; stops below the box.
    plan = PlanDocumentCards(entries, 600, 150, 0, height, noHeading);
    EXPECT_EQ(plan.CardWidth, 256);
    EXPECT_EQ(plan.Columns, 2);
    ASSERT_GE(plan.Cards.size(), 2u);
    EXPECT_EQ(plan.Cards[1].Column, 1);
    EXPECT_EQ(plan.Cards[1].Card.Left, 258);
    EXPECT_FALSE(plan.AtBottom);
}

// Six pixels a character: each row of a card's text as (text, left, row).
TEST(DocumentCards, TextWrapsAndTheDateSharesTheRowBeforeItWhenItFits) {
    const auto width = [](const std::string& Text) { return int32_t(Text.size()) * 6; };
    using TPieces = std::vector<std::tuple<std::string, int32_t, int32_t>>;
    const auto pieces = [](const TCardTextPlan& Plan) {
        TPieces list;
        for (const TCardTextPiece& p : Plan.Pieces) list.emplace_back(p.Text, p.Left, p.Row);
        return list;
    };
    const struct {
        const char* Info;
        int32_t Left, Right, CardRight;
        TPieces Expected;
        int32_t Rows;
    } cases[] = {
        // The date (60 wide) right-aligned at 136 beside "Author" (ends at 40, 20 to spare).
        {"Title\r\nAuthor\r\n2024-01-02", 4, 196, 200,
         {{"Title", 4, 0}, {"Author", 4, 1}, {"2024-01-02", 136, 1}}, 2},
        // Without 20 pixels to spare it takes a row of its own.
        {"Title\r\nA rather long author name\r\n2024-01-02", 4, 196, 200,
         {{"Title", 4, 0}, {"A rather long author name", 4, 1}, {"2024-01-02", 136, 2}}, 3},
        // Lines wrap at blanks within the room; a word wider than it keeps a row, and the date
        // finds no room beside it.
        {"one two three four\r\nsupercalifragilistic\r\nx", 0, 60, 100,
         {{"one two", 0, 0}, {"three four", 0, 1}, {"supercalifragilistic", 0, 2}, {"x", 90, 3}}, 4},
        // A single line is the last one.
        {"2024", 40, 196, 200, {{"2024", 172, 0}}, 1},
        {"", 4, 196, 200, {}, 0},
    };
    for (const auto& c : cases) {
        const TCardTextPlan plan = PlanCardText(c.Info, c.Left, c.Right, c.CardRight, width);
        EXPECT_EQ(pieces(plan), c.Expected) << c.Info;
        EXPECT_EQ(plan.Rows, c.Rows) << c.Info;
    }
}

TEST(DocumentCards, SmallCardTextEndsAboveTheIconsBottomOrLengthensTheCard) {
    const struct {
        int32_t Icon, Block, Top, Height;
    } cases[] = {{32, 15, 15, 64}, {32, 28, 2, 64}, {64, 45, 17, 64}, {32, 75, 2, 79}, {30, 0, 28, 64}};
    for (const auto& c : cases) {
        const TSmallCardText place = PlaceSmallCardText(c.Icon, c.Block);
        EXPECT_EQ(place.Top, c.Top) << c.Icon << " " << c.Block;
        EXPECT_EQ(place.CardHeight, c.Height) << c.Icon << " " << c.Block;
    }
}

TEST_F(DocumentBrowserTest, AddedDocumentsFollowTheDialogsChoice) {
    TDocumentBrowser b;
    Load(b, {"P1"});
    // Files kept by their location (option 1): rows without stored content.
    Services.Result.StoreOpt = 1;
    Services.Result.Files = {FScratch.Write("kept.txt", "kept")};
    ASSERT_TRUE(b.AddDocuments());
    const int64_t kept = b.ClickedDoc;
    int64_t stored = -1;
    A.Db()->SelectInt64("SELECT count(*) FROM doc.content WHERE DocumentId=" + std::to_string(kept), stored);
    EXPECT_EQ(stored, 0);
    A.Db()->SelectInt64("SELECT count(*) FROM doc.content WHERE DocumentId=" + std::to_string(Doc["d2"]), stored);
    EXPECT_EQ(stored, 1) << "the fixture's documents are stored";
    EXPECT_EQ(A.Sql("SELECT count(*) FROM documents_link WHERE DocumentId=" + std::to_string(kept) + ";\n"), "1\n");
    EXPECT_EQ(Services.Calls.back(), "metadata " + std::to_string(b.ClickedRow()));
    // Documents chosen from the database are linked, not imported again.
    Load(b, {"P2"});
    Services.Result.DbSelection = {Doc["d3"]};
    Services.Result.Files = {"500 off' today"};
    ASSERT_TRUE(b.AddDocuments());
    EXPECT_EQ(A.Sql("SELECT count(*) FROM documents_link WHERE DocumentId=" + std::to_string(Doc["d3"]) +
                    " AND FeatureId=" + Id(A, "P2") + ";\n"),
              "1\n");
    EXPECT_EQ(A.Sql("SELECT count(*) FROM documents;\n"), "5\n");
}

}  // namespace
}  // namespace tarvik
