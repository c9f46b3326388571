// The SQL console window on the offscreen platform: the run commands, history menus, tabs kept
// in the project database, the thumbnail strip, the function menus and help entry, find and
// replace on the editor, the column chooser and the owner's bounds put back.
#include "data/SQLTables.h"
#include "dbmanager/SQLFunctions.h"
#include "dbmanager/forms/CustomColumnsForm.h"
#include "dbmanager/forms/ResultGrid.h"
#include "dbmanager/forms/SQLForm.h"
#include "dbmanager/forms/SQLSearch.h"
#include "dialogs/forms/SQLEditor.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "project/ProjectList.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Drives the console form, its search code and the column chooser as a user would, with scripted
// answers to messages, a fake clock and project databases in scratch folders. Text put in the
// editor is run into a result model, from which labels, menus and thumbnails are read back. The
// replaced services are global, so whoever installs them must take them out again. PlaceCursor
// moves the editor's cursor to Pos or, with an Anchor of 0 or more, selects from Anchor to Pos.
void PlaceCursor(QPlainTextEdit* Editor, int Pos, int Anchor = -1) {
    QTextCursor c = Editor->textCursor();
    c.setPosition(Anchor < 0 ? Pos : Anchor);
    if (Anchor >= 0) c.setPosition(Pos, QTextCursor::KeepAnchor);
    Editor->setTextCursor(c);
}

// Separators come back as a dash, so a whole menu, its grouping included, compares with one list.
QStringList MenuTexts(QMenu* Menu) {
    QStringList texts;
    for (QAction* a : Menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
    return texts;
}

// The title must match exactly, a doubled ampersand included. The result is null when no sub-menu
// has it, so callers assert on it before use.
QMenu* SubMenu(QMenu* Menu, const QString& Title) {
    for (QAction* a : Menu->actions())
        if (a->menu() && a->menu()->title() == Title) return a->menu();
    return nullptr;
}

// Gives each test an open project database in its own scratch folder, with the scripted services
// and the fake clock installed. Dir is declared before Db because members are destroyed in reverse
// order: the database object goes first and its folder last.
class SQLFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&Script);
        Saved = SetClock(&Fake);
        Open();
    }
    void TearDown() override {
        // The globals are reset here, while Fake and Script still exist; the members are destroyed
        // after TearDown.
        SetClock(Saved);
        SetUIServices(nullptr);
        if (Db && Db->Connected) Db->Disconnect();
    }
    // Also called within a test to reopen the same file. The new object replaces the old one, so
    // what it finds was read from the database and not kept in memory. The caller disconnects
    // first.
    void Open() {
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Dir.Path("project.db");
        Db->Connect();
    }
    TScratchFolder Dir{"sql-form"};
    std::unique_ptr<TTarvikSQLite> Db;
    TScriptedUIServices Script;
    TFakeClock Fake;
    TClock* Saved = nullptr;
};

// One form goes through a chain of runs, told apart by column count, row label or cell text. Later
// steps build on earlier ones, so their order matters.
TEST_F(SQLFormTest, RunCommandsTakeTheTextTheStatementOrTheSelection) {
    TSQLForm form;
    form.SetConnection(Db.get());
    const QString text = "SELECT 1 AS a; SELECT 2 AS b, 3 AS c UNION ALL SELECT 4, 5";
    form.SQLEdit->setPlainText(text);
    // Hidden, the console does not answer its shortcuts.
    form.RunAll();
    EXPECT_EQ(form.Console.SQLResult, nullptr);
    form.resize(700, 500);
    form.show();
    // Position 14, directly behind the semicolon, still belongs to the first statement: one column
    // and one row, where the second statement gives two of each.
    PlaceCursor(form.SQLEdit, static_cast<int>(text.indexOf(';')) + 1);
    form.RunAtCursor();
    ASSERT_NE(form.Console.SQLResult, nullptr);
    EXPECT_EQ(form.Model->columnCount(), 1);
    EXPECT_EQ(form.RowCountLabel->text(), "1 row");
    // Well inside the second statement, whose UNION ALL joins (2, 3) and (4, 5) into two columns
    // and two rows.
    PlaceCursor(form.SQLEdit, static_cast<int>(text.indexOf("UNION")));
    form.RunAtCursor();
    EXPECT_EQ(form.Model->columnCount(), 2);
    EXPECT_EQ(form.RowCountLabel->text(), "2 rows");
    // A selection runs as typed, even across statements; without one, the statement at the cursor.
    const int from = static_cast<int>(text.indexOf("SELECT 2"));
    // Eight characters from the start of the second statement are exactly "SELECT 2", without the
    // alias and the 3. One column holding 2 therefore proves that nothing beyond the selection
    // ran.
    PlaceCursor(form.SQLEdit, from + 8, from);
    form.RunSelected();
    EXPECT_EQ(form.Model->columnCount(), 1);
    EXPECT_EQ(form.Model->CellText(0, 0), "2");
    // The selection left in the editor does not count here. The grid shows the result of the last
    // statement: two rows, where the first statement gives one.
    form.RunAll();
    EXPECT_EQ(form.Model->rowCount(), 2);
    // An error empties the grid and reaches the error display.
    form.SQLEdit->setPlainText("SELECT * FROM nowhere");
    form.RunAll();
    EXPECT_EQ(form.Model->columnCount(), 0);
    ASSERT_FALSE(Script.Prompts().empty());
    EXPECT_EQ(Script.Prompts().back().Kind, "exception");
    // Leaves a table with a single row for the next two runs: the UPDATE touches that row, and the
    // SELECT for x=7 finds none. The label thus shows its singular and its zero form.
    form.SQLEdit->setPlainText("CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    form.RunAll();
    form.SQLEdit->setPlainText("UPDATE t SET x=2");
    form.RunAll();
    EXPECT_EQ(form.RowCountLabel->text(), "1 row affected");
    form.SQLEdit->setPlainText("SELECT * FROM t WHERE x=7");
    form.RunAll();
    EXPECT_EQ(form.RowCountLabel->text(), "0 rows");
    // Shift+Enter and F1 do nothing in the editor; a plain Enter still breaks the line.
    SendTo(form.SQLEdit, QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier, "\r"));
    SendTo(form.SQLEdit, QKeyEvent(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier));
    EXPECT_EQ(form.SQLEdit->toPlainText(), "SELECT * FROM t WHERE x=7");
    SendTo(form.SQLEdit, QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(form.SQLEdit->blockCount(), 2);
}

TEST_F(SQLFormTest, GridMenuOffersWhatTheResultAndSelectionAllow) {
    TSQLForm form;
    form.SetConnection(Db.get());
    form.resize(700, 500);
    form.show();
    std::vector<std::string> gone;
    // A call with Test set is answered with true but not recorded, so gone holds the real jumps
    // alone.
    form.Console.OnGotoMap = [&](double Lat, double Lon, bool Test) {
        if (!Test) gone.push_back(std::to_string(Lat) + " " + std::to_string(Lon));
        return true;
    };
    form.SQLEdit->setPlainText("SELECT 'x' AS name, 52.1 AS a, 5.2 AS b UNION ALL SELECT 'y', 152.1, 5.3");
    form.RunAll();
    // The entries are brought up to date by this call, so it is repeated after each new result or
    // selection before the menu is looked at.
    form.UpdateGridMenu();
    EXPECT_FALSE(form.SelectedRowsItem->isEnabled());
    EXPECT_FALSE(form.LocateItem->isVisible());
    EXPECT_FALSE(form.CopyValueItem->isVisible());
    auto* selection = form.SQLGrid->selectionModel();
    // One call makes the third cell of row 0 current and selects the whole row. A single selected
    // row is what the value copy needs, while the column copy stays hidden.
    selection->setCurrentIndex(form.Model->index(0, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.UpdateGridMenu();
    EXPECT_TRUE(form.SelectedRowsItem->isEnabled());
    EXPECT_TRUE(form.CopyValueItem->isVisible());
    EXPECT_FALSE(form.CopyColumnItem->isVisible());
    EXPECT_TRUE(form.GotoItem->isVisible());
    form.GotoItem->trigger();
    EXPECT_EQ(gone, (std::vector<std::string>{std::to_string(5.2) + " " + std::to_string(52.1)}));
    // 152.1 on the left is no latitude, and the focused 5.3 has nothing to its right.
    selection->setCurrentIndex(form.Model->index(1, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Select without Clear adds row 1 to row 0. With two rows selected the column copy is now
    // offered.
    form.UpdateGridMenu();
    EXPECT_FALSE(form.GotoItem->isVisible());
    EXPECT_TRUE(form.CopyColumnItem->isVisible());
    // The column name FeatureId brings up the locate entry; the earlier result had no such column
    // and the entry was hidden.
    form.SQLEdit->setPlainText("SELECT 5 AS FeatureId");
    form.RunAll();
    form.UpdateGridMenu();
    EXPECT_TRUE(form.LocateItem->isVisible());
}

TEST_F(SQLFormTest, HistoryMenuListsTheNewestAndPutsTheChoiceInTheEditor) {
    TSQLForm form;
    form.SetConnection(Db.get());
    form.show();
    // The first text is run again at the end, so the menu must list it once, above the one run in
    // between.
    for (const char* sql : {"SELECT 1", "SELECT 'a&b'", "SELECT 1"}) {
        form.SQLEdit->setPlainText(sql);
        form.RunAll();
        // Two seconds between the runs give the entries different times, so their order is
        // certain.
        Fake.Advance(2000);
    }
    form.FillHistoryMenu(form.HistoryMenu);
    // Filled twice to show that a refill replaces the old entries and does not add to them.
    form.FillHistoryMenu(form.HistoryMenu);
    // Qt takes a single & in a menu text as a shortcut mark, so it is doubled for display. The
    // editor must still get the statement with one &.
    EXPECT_EQ(MenuTexts(form.HistoryMenu), (QStringList{"SELECT 1", "SELECT 'a&&b'", "-", "Clear history"}));
    // Reset by hand, so that the check after the trigger shows that choosing an entry marks the
    // text as changed.
    form.Console.SQLChanged = false;
    form.HistoryMenu->actions()[1]->trigger();
    EXPECT_EQ(form.SQLEdit->toPlainText(), "SELECT 'a&b'");
    EXPECT_TRUE(form.Console.SQLChanged);
    // The answer is queued before the call that asks for it. No must leave both entries in place;
    // Yes, further down, removes them.
    Script.AnswerMessage(mrNo);
    form.ClearHistory();
    EXPECT_EQ(SQLHistory(*Db).size(), 2u);
    Script.AnswerMessage(mrYes);
    form.ClearHistory();
    EXPECT_EQ(Script.Prompts().back().Text, "Delete entire SQL history?");
    form.FillHistoryMenu(form.EditorHistoryMenu);
    EXPECT_EQ(MenuTexts(form.EditorHistoryMenu), (QStringList{"-", "Clear history"}));
}

// Two rounds on one file: the first saves two tabs and closes, the second reopens the database and
// must find both texts in the same order.
TEST_F(SQLFormTest, TabsAreStoredAndRestoredAndOnlyAddedTabsAreRemoved) {
    {
        QTabWidget pages;
        TSQLForm* first = OpenSQLConsoleTabs(&pages, Db.get());
        pages.show();
        ASSERT_EQ(pages.count(), 1);
        EXPECT_FALSE(first->RemoveSQLTabItem->isVisible());
        // A tab that was not loaded from sqltabs has no number there, which reads as -1.
        EXPECT_EQ(first->Console.StoredTabNo, -1);
        first->SQLEdit->setPlainText("SELECT 'first'");
        TSQLForm* second = first->NewSQLTab();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(pages.count(), 2);
        EXPECT_EQ(pages.currentIndex(), 1);
        EXPECT_TRUE(second->RemoveSQLTabItem->isVisible());
        EXPECT_TRUE(second->IsActive());
        EXPECT_FALSE(first->IsActive());
        EXPECT_EQ(second->Connection(), Db.get());
        second->SQLEdit->setPlainText("SELECT 'second'");
        // Called while both forms still exist, since their texts are what is stored. The end of
        // the block then destroys them before the database is disconnected.
        SaveSQLTabs();
    }
    Db->Disconnect();
    Open();
    QTabWidget pages;
    TSQLForm* first = OpenSQLConsoleTabs(&pages, Db.get());
    pages.show();
    ASSERT_EQ(pages.count(), 2);
    EXPECT_EQ(first->SQLEdit->toPlainText(), "SELECT 'first'");
    auto* second = pages.widget(1)->findChild<TSQLForm*>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->SQLEdit->toPlainText(), "SELECT 'second'");
    // Text put in the editor by loading is not a change made by the user.
    EXPECT_FALSE(first->Console.SQLChanged);
    second->RemoveSQLTab();
    // The page need not be gone when RemoveSQLTab returns, so events are processed until the count
    // drops instead of checking it at once.
    EXPECT_TRUE(PumpUntil([&] { return pages.count() == 1; }));
    EXPECT_EQ(pages.currentIndex(), 0);
    int64_t rows = -1;
    // The stored tab goes as well: of the two rows saved, one is left.
    Db->SelectInt64("SELECT COUNT(*) FROM sqltabs", rows);
    EXPECT_EQ(rows, 1);
}

TEST_F(SQLFormTest, ThumbnailStripShowsTheRowsPhotographs) {
    const std::vector<uint8_t> jpeg = FileBytes(FixturePath("documents/plain.jpg"));
    Db->Execute("INSERT INTO photographs (PhotoId, TimeStamp) VALUES (1, 40000), (2, 45000)");
    ASSERT_TRUE(Db->HasJpg());
    // The picture is passed as an SQL blob literal, x'...', with two hex digits for each byte,
    // high half first: 0x4A is written as 4 and A.
    std::string hex;
    for (uint8_t b : jpeg) {
        static const char digits[] = "0123456789ABCDEF";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    Db->Execute("INSERT INTO thumbnails (PhotoId, Thumbnail) VALUES (1, x'" + hex + "'), (2, x'" + hex + "')");
    TSQLForm form;
    form.SetConnection(Db.get());
    form.resize(800, 600);
    form.show();
    // A UNION ALL takes its column names from the first SELECT, so the result has a column PhotoId
    // and the alias Thumbnails in the second part has no effect. Row 0 holds '1,2', which is split
    // at the comma into two ids once that row is made current.
    form.SQLEdit->setPlainText("SELECT 'a' AS name, '1,2' AS PhotoId UNION ALL SELECT 'b', '3,x' AS Thumbnails");
    form.RunAll();
    form.SQLGrid->setCurrentIndex(form.Model->index(0, 0));
    ASSERT_EQ(form.ThumbFiles, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(form.ThumbScroll->isVisible());
    ASSERT_EQ(form.ThumbStrip->ThumbSizes.size(), 2u);
    // Both rows hold the same picture, so the two sizes must be equal.
    EXPECT_EQ(form.ThumbStrip->ThumbSizes[0], QPoint(66, 50));
    EXPECT_EQ(form.ThumbStrip->ThumbSizes[1], QPoint(66, 50));
    EXPECT_GE(form.BottomPanel->height(), 242);
    // The same query with a thumbnail column holding a non-number: no strip.
    form.SQLEdit->setPlainText("SELECT 'b' AS name, '3,x' AS Thumbnails");
    form.RunAll();
    form.SQLGrid->setCurrentIndex(form.Model->index(0, 0));
    EXPECT_TRUE(form.ThumbFiles.empty());
    EXPECT_FALSE(form.ThumbScroll->isVisible());
}

TEST_F(SQLFormTest, FunctionMenusInsertAndExplain) {
    TSQLForm form;
    QStringList titles;
    for (QAction* a : form.FunctionsMenu->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Math", "Text", "Date && time", "BLOB", "NULL", "Aggregate", "Variables && counters",
                                   "GIS", "Information", "Optimization", "Automation"}));
    // Hex belongs to two categories and must be found in both menus.
    for (const char* menu : {"BLOB", "Text"}) {
        ASSERT_NE(SubMenu(form.FunctionsMenu, menu), nullptr);
        EXPECT_TRUE(MenuTexts(SubMenu(form.FunctionsMenu, menu)).contains("Hex")) << menu;
    }
    struct Case {
        QString text;
        int cursor;
        QString caption;  // empty: the help entry stays hidden
        std::string category;
    };
    // Round and max both start at position 7, so the cursors at 9 and 8 stand inside their names.
    // In the last text position 8 is directly behind x, a plain column, and no help is offered.
    const std::vector<Case> cases = {
        {"SELECT round(x) FROM t", 9, "Get help with Round...", "Math"},
        {"SELECT max(x) FROM t", 8, "Get help with Max...", "Math"},
        {"SELECT x FROM t", 8, "", ""},
    };
    for (const Case& c : cases) {
        form.SQLEdit->setPlainText(c.text);
        PlaceCursor(form.SQLEdit, c.cursor);
        form.UpdateHelpItem();
        EXPECT_EQ(form.HelpItem->isVisible(), !c.caption.isEmpty()) << StdStr(c.text);
        // HelpFunction is read through a pointer below, so a case without a function ends here.
        if (c.caption.isEmpty()) continue;
        EXPECT_EQ(form.HelpItem->text(), c.caption);
        EXPECT_EQ(form.HelpFunction->Category, c.category);
    }
    form.SQLEdit->setPlainText("SELECT round(x) FROM t");
    PlaceCursor(form.SQLEdit, 9);
    form.UpdateHelpItem();
    form.HelpItem->trigger();
    // The first 14 characters are the ten of the signature and two CR LF pairs, which leaves the
    // wording of the explanation free to change.
    EXPECT_EQ(Script.Prompts().back().Text.substr(0, 14), "Round(X,Y)\r\n\r\n");
    // Choosing "Pow" over a selected word replaces the word.
    form.SQLEdit->setPlainText("SELECT word FROM t");
    // Positions 7 to 11 cover "word". What replaces it is a call with its argument names,
    // Pow(X,Y), and not the bare name.
    PlaceCursor(form.SQLEdit, 11, 7);
    QMenu* math = SubMenu(form.FunctionsMenu, "Math");
    ASSERT_NE(math, nullptr);
    for (QAction* a : math->actions())
        if (a->text() == "Pow") a->trigger();
    EXPECT_EQ(form.SQLEdit->toPlainText(), "SELECT Pow(X,Y) FROM t");
    // A help-only entry shows its text and inserts nothing.
    QMenu* dates = SubMenu(form.FunctionsMenu, "Date && time");
    ASSERT_NE(dates, nullptr);
    for (QAction* a : dates->actions())
        if (a->text() == "Get help with time strings...") a->trigger();
    EXPECT_EQ(form.SQLEdit->toPlainText(), "SELECT Pow(X,Y) FROM t");
    EXPECT_NE(Script.Prompts().back().Text.find("YYYY-MM-DD"), std::string::npos);
}

// ---- find and replace ----

struct TSearchCase {
    std::string name;
    QString text;
    int anchor, pos;  // the editor's selection before
    QString search, replace;
    TSynSearchOptions options;
    bool regex;
    // Matches found or replaced, as SearchReplaceText returns it.
    int count;
    QString after;     // the text afterwards
    // Empty means that the selection is not checked for this case.
    QString selected;  // the selection afterwards
};

TEST(SQLSearchTest, SearchAndReplaceCases) {
    // Short names for option bits, which are combined with |. Case is ignored unless ssoMatchCase
    // is given, so the backwards case finds "ab" with "AB".
    const unsigned R = ssoReplace, A = ssoReplaceAll, E = ssoEntireScope, S = ssoSelectedOnly, B = ssoBackwards;
    // Some cases traced: from position 1 the first "ab" is already passed, so the match is the one
    // at 3. In "a a a a" the selection from 2 to 5 holds the second and third a, hence two
    // replacements. In the regex case \2:\1 swaps the groups and turns "x=1" into "1:x", and \n in
    // a replacement becomes a real line break.
    const std::vector<TSearchCase> cases = {
        {"find from the cursor", "ab ab ab", 1, 1, "ab", "", 0, false, 1, "ab ab ab", "ab"},
        {"find nothing beyond", "ab ab ab", 8, 8, "ab", "", 0, false, 0, "ab ab ab", ""},
        {"entire scope starts at the top", "ab ab ab", 8, 8, "ab", "", E, false, 1, "ab ab ab", "ab"},
        {"backwards", "ab xy ab", 5, 5, "AB", "", B, false, 1, "ab xy ab", "ab"},
        {"case sensitive", "AB ab", 0, 0, "ab", "", ssoMatchCase, false, 1, "AB ab", "ab"},
        {"whole words", "abc ab", 0, 0, "ab", "", ssoWholeWord, false, 1, "abc ab", "ab"},
        {"replace all", "a;a;a", 0, 0, "a", "bb", R | A, false, 3, "bb;bb;bb", ""},
        {"replace all of a missing text", "abc", 0, 0, "x", "y", R | A | E, false, 0, "abc", ""},
        {"replace all in the selection", "a a a a", 2, 5, "a", "b", R | A | S, false, 2, "a b b a", ""},
        {"replace one", "a a", 0, 0, "a", "b", R, false, 1, "b a", ""},
        {"regex with a group", "x=1, y=22", 0, 0, R"((\w)=(\d+))", R"(\2:\1)", R | A | E, true, 2, "1:x, 22:y", ""},
        {"regex line break", "a,b", 0, 0, ",", R"(\n)", R | A | E | B, true, 1, "a\nb", ""},
    };
    for (const TSearchCase& c : cases) {
        // Each case gets its own document, so no replacement carries over. The second setPosition
        // keeps the anchor and so makes the selection; with equal positions it stays a plain
        // cursor.
        QTextDocument doc(c.text);
        QTextCursor cursor(&doc);
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.pos, QTextCursor::KeepAnchor);
        EXPECT_EQ(SearchReplaceText(doc, cursor, c.search, c.replace, c.options, c.regex), c.count) << c.name;
        EXPECT_EQ(doc.toPlainText(), c.after) << c.name;
        if (!c.selected.isEmpty()) {
            EXPECT_EQ(cursor.selectedText(), c.selected) << c.name;
        }
    }
}

TEST(SQLSearchTest, PromptAnswersDecideEachReplacement) {
    QTextDocument doc("a a a a");
    QTextCursor cursor(&doc);
    // Four matches but three questions: Yes replaces the first, No keeps the second, and Yes to
    // all replaces the third and then the fourth unasked. That makes three replacements and "b a b
    // b".
    std::vector<TReplaceAnswer> answers = {TReplaceAnswer::raYes, TReplaceAnswer::raNo, TReplaceAnswer::raYesToAll};
    size_t asked = 0;
    const int n = SearchReplaceText(doc, cursor, "a", "b", ssoReplace | ssoReplaceAll | ssoPrompt | ssoEntireScope, false,
                                    [&] { return answers[asked++]; });
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(doc.toPlainText(), "b a b b");
    // Cancel at the first question ends the run with a count of 0 and the text untouched.
    QTextDocument stop("a a a");
    QTextCursor at(&stop);
    EXPECT_EQ(SearchReplaceText(stop, at, "a", "b", ssoReplace | ssoReplaceAll | ssoPrompt, false,
                                [] { return TReplaceAnswer::raCancel; }),
              0);
    EXPECT_EQ(stop.toPlainText(), "a a a");
    QTextDocument bad("x");
    QTextCursor b(&bad);
    // An unclosed group is no valid pattern. It is reported as an exception, because a count of 0
    // would look like a text that was not found.
    EXPECT_THROW(SearchReplaceText(bad, b, "(", "", 0, true), Exception);
}

TEST(SQLSearchTest, DialogTakesTheSelectionOrTheWordAndReportsResults) {
    TScriptedUIServices script;
    // There is no fixture here, so the test installs the services itself and must remove them at
    // its end, before the local script object is destroyed.
    SetUIServices(&script);
    QPlainTextEdit editor;
    editor.setPlainText("SELECT name FROM t WHERE name = 'x' -- name");
    TSearchReplaceForm dialog;
    // Position 9 lies inside the first "name", which runs from 7 to 11; with nothing selected that
    // word becomes the search text.
    PlaceCursor(&editor, 9);
    dialog.Prepare(&editor, false);
    EXPECT_EQ(dialog.SearchCombo->currentText(), "name");
    EXPECT_TRUE(dialog.GlobalRadio->isChecked());
    EXPECT_EQ(dialog.OKBtn->text(), "Find");
    EXPECT_FALSE(dialog.ReplaceCombo->isEnabled());
    EXPECT_FALSE(dialog.ReplaceAllBtn->isEnabled());
    // With a selection: the selection is the search text and the scope.
    PlaceCursor(&editor, 18, 12);
    // Positions 12 to 18 are "FROM t". The second argument opens the dialog for replacing, which
    // changes the button and ticks the prompt.
    dialog.Prepare(&editor, true);
    EXPECT_EQ(dialog.SearchCombo->currentText(), "FROM t");
    EXPECT_TRUE(dialog.SelectionRadio->isChecked());
    EXPECT_EQ(dialog.OKBtn->text(), "Replace");
    EXPECT_TRUE(dialog.PromptCheck->isChecked());
    // "Replace &All" of a text that is not there.
    dialog.SearchCombo->setEditText("nowhere");
    dialog.ReplaceCombo->setEditText("y");
    dialog.GlobalRadio->setChecked(true);
    // A replace run reports its count even when it is 0, whereas a plain find says that the text
    // was not found. With no match the ticked prompt box asks nothing.
    dialog.Search(true);
    EXPECT_EQ(script.Prompts().back().Text, "Replaced 0 occurrences of \"nowhere\".");
    // Find "name" from the entire scope, then Find next continues from the cursor.
    dialog.ReplaceCheck->setChecked(false);
    dialog.SearchCombo->setEditText("name");
    dialog.EntireScopeRadio->setChecked(true);
    // The cursor at 30 is already past the names at 7 and 25, yet the entire scope starts at the
    // top and finds the one at 7. Find next then goes on to 25 and 39, and the search after that
    // fails.
    PlaceCursor(&editor, 30);
    dialog.Search(false);
    EXPECT_EQ(editor.textCursor().selectionStart(), 7);
    dialog.FindNext();
    EXPECT_EQ(editor.textCursor().selectionStart(), 25);
    dialog.FindNext();
    EXPECT_EQ(editor.textCursor().selectionStart(), 39);
    // Remembered so that the failed search can be shown to add exactly one message.
    const size_t prompts = script.Prompts().size();
    dialog.FindNext();
    ASSERT_EQ(script.Prompts().size(), prompts + 1);
    EXPECT_EQ(script.Prompts().back().Text, "\"name\" not found.");
    // A search text used again moves to the top of the history.
    QStringList history;
    for (int i = 0; i < dialog.SearchCombo->count(); ++i) history << dialog.SearchCombo->itemText(i);
    EXPECT_EQ(history, (QStringList{"name", "nowhere"}));
    // The replace prompt answered by the script: Yes, then No.
    editor.setPlainText("a a");
    PlaceCursor(&editor, 0);
    dialog.ReplaceCheck->setChecked(true);
    dialog.SearchCombo->setEditText("a");
    dialog.ReplaceCombo->setEditText("b");
    // Three answers for three messages in order: the question for the first a, the question for
    // the second, and the closing report. The prompt box is still ticked from the earlier Prepare.
    script.AnswerMessage(mrYes);
    script.AnswerMessage(mrNo);
    script.AnswerMessage(mrOk);
    dialog.Search(true);
    EXPECT_EQ(editor.toPlainText(), "b a");
    EXPECT_EQ(script.Prompts().back().Text, "Replaced 1 occurrences of \"a\".");
    EXPECT_EQ(script.Prompts()[script.Prompts().size() - 2].Text, "Replace this occurrence of \"a\"?");
    SetUIServices(nullptr);
}

TEST(SQLSearchTest, HistoryMovesARepeatedTextToTheTop) {
    QStringList history;
    // Step by step: a; b a; c b a; then the second a moves up to give a c b. The empty text is not
    // stored.
    for (const char* t : {"a", "b", "c", "a", ""}) PushSearchHistory(history, t);
    EXPECT_EQ(history, (QStringList{"a", "c", "b"}));
}

// ---- column chooser and bounds ----

TEST(CustomColumnsTest, TicksSetTheFlagsOfTablesAndFields) {
    TCustomColumnsForm form;
    EXPECT_EQ(form.windowTitle(), "Customize columns");
    // The tree node is passed as null; the items are found in TreeView once AddTable has returned.
    form.AddTable({"parcels", true, {{"Id", true}, {"Owner", false}}, nullptr, false});
    form.AddTable({"roads", false, {{"Name", false}}, nullptr, false});
    QTreeWidgetItem* parcels = form.TreeView->topLevelItem(0);
    EXPECT_EQ(parcels->text(0), "parcels");
    EXPECT_EQ(parcels->child(1)->text(0), "Owner");
    // Nothing but the check state of the item is changed, so the flag in Tables must follow
    // through the tree's own change signal.
    parcels->child(1)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(form.Tables[0].Fields[1].Selected);
    form.TreeView->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(form.Tables[1].Fields[0].Selected);
    EXPECT_TRUE(form.Tables[1].Selected) << "the table follows its only field";
    // Unticking a table clears the table's flag; the fields keep their own.
    parcels->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(form.Tables[0].Selected);
    EXPECT_TRUE(form.Tables[0].Fields[0].Selected);
}

TEST(CustomColumnsTest, MoreAttributeTablesComeUnticked) {
    TScratchFolder dir{"custom-columns"};
    TTarvikSQLite db(nullptr);
    db.ConnectionString = dir.Path("project.db");
    // Connecting to a new file is enough to have m_classes, which the insert below relies on.
    db.Connect();
    db.Execute("CREATE TABLE a_wells (Id INTEGER, Depth REAL)");
    db.Execute("INSERT INTO m_classes (ClassId, ClassName, AttributeTable) VALUES (901, 'wells', 'a_wells'), "
               "(902, 'ghost', 'a_missing')");
    std::vector<std::string> offered;
    // Answers in place of the user: entries are picked by name, so their order in the list does
    // not matter, and true confirms the choice.
    SetMultiPickListHandler([&](const std::string& Caption, const std::vector<std::string>& Lines, std::vector<int>& Indexes) {
        EXPECT_EQ(Caption, "Select");
        offered = Lines;
        for (size_t i = 0; i < Lines.size(); ++i)
            if (Lines[i] == "a_wells" || Lines[i] == "a_missing") Indexes.push_back(static_cast<int>(i));
        return true;
    });
    TCustomColumnsForm form;
    form.Connection = &db;
    form.AddMoreTables();
    // The handler is global and refers to a local variable, so it must be removed before the test
    // returns.
    SetMultiPickListHandler(nullptr);
    // The class "ghost" names a_missing, which does not exist as a table, so a_wells is the one
    // table added.
    ASSERT_EQ(form.Tables.size(), 1u);
    EXPECT_EQ(form.Tables[0].Name, "a_wells");
    EXPECT_TRUE(form.Tables[0].UserAdded);
    ASSERT_EQ(form.Tables[0].Fields.size(), 2u);
    EXPECT_EQ(form.Tables[0].Fields[1].Name, "Depth");
    EXPECT_EQ(form.Tables[0].Node->child(1)->checkState(0), Qt::Unchecked);
    db.Disconnect();
}

TEST(CustomColumnsTest, RestoreFormBoundsPutsTheOwnerBackExactly) {
    QWidget owner;
    owner.setGeometry(300, 700, 400, 250);
    auto* button = new QWidget(&owner);
    button->setGeometry(300, 200, 80, 24);
    owner.show();
    QWidget popup;
    popup.resize(700, 400);
    // A fixed work area makes the placement independent of the real screen. The button's lower
    // edge is at 700 + 200 + 24 = 924, already below 900, so a popup 400 high has no room beneath
    // it unless the owner moves.
    SetWorkAreaFn([](QWidget*) { return TRect{0, 0, 1280, 900}; });
    TRect saved{};
    PlaceBesideControl(&owner, button, &popup, saved);
    SetWorkAreaFn(nullptr);
    // The corners are kept as left, top, right and bottom: 300 + 400 = 700 and 700 + 250 = 950.
    EXPECT_EQ(saved, (TRect{300, 700, 700, 950}));
    EXPECT_LT(owner.geometry().top(), 700) << "the owner slid up out of the popup's way";
    // Turning corners back into a size must not lose a pixel: QRect counts its right edge as left
    // + width - 1, while saved holds left + width.
    RestoreFormBounds(&owner, saved);
    EXPECT_EQ(owner.geometry(), QRect(300, 700, 400, 250));
}

}  // namespace
}  // namespace tarvik
