// Column settings of linked tables: the lookup kinds they derive, the lists they build from a
// table, SQL, an inline list or the connection's lists, and field actions with the desktop
// opener and the library loader replaced by recorders.
#include "TableTestSupport.h"

#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Shell.h"
#include "symbology/Display.h"

#include <fstream>

namespace tarvik::features_test {
namespace {

using enum TLookupType;

// Sets up single column settings and observes their effect in lookup lists, dataset texts, copies,
// the saved project file and clicks. Lookup settings first yield a kind, which is stored, and that
// kind decides where the list comes from. The derived fixture FieldActionTest adds clicks: a
// one-row result is handed to the field's action, and recorders note which documents are opened
// and which libraries are loaded. Queued answers stand in for the user, so they must be queued
// before the click that asks for them.
class TableFieldsTest : public TTableProjectTest {
protected:
    // One field setting of a fresh table of the parcels database.
    TMapTableField* NewField(const std::string& Name = "Owner") {
        // Every call adds another table to the project, so the returned field starts with default
        // settings even within one test.
        TMapTable* table = ParcelTable("Parcels", "parcels", "ParcelId");
        return table->Fields()->Add(Name, TFieldType::ftString, 40);
    }
    // The (code, display) pairs of a list.
    static std::vector<std::pair<std::string, std::string>> Pairs(TLookupList* List) {
        std::vector<std::pair<std::string, std::string>> pairs;
        // A null list becomes an empty one, so a missing lookup shows up as a failed comparison
        // and not as a crash.
        if (!List) return pairs;
        for (int i = 0; i < List->Values().Count(); ++i)
            pairs.emplace_back(List->Values()[i]->LookupValue, List->Values()[i]->DisplayValue);
        return pairs;
    }
};

TEST_F(TableFieldsTest, LookupKindIsDerivedOnceFromWhatIsSet) {
    // ltUnknown means the kind is still to be derived, while ltNone is a decision that the inline
    // list cannot override. A table counts only together with its code column; without one, the
    // SQL wins. A stored ltSQL stays even where the settings would derive ltTable.
    struct Case {
        const char* what;
        std::string table, fields, sql;
        std::vector<std::string> keys;
        int32_t listId;
        TLookupType stored, expected;
        bool isLookup;
    } cases[] = {
        {"table and code column", "owners", "OwnerName", "", {}, 0, ltUnknown, ltTable, true},
        {"SQL and a table without its code column", "owners", "", "SELECT 1", {}, 0, ltUnknown, ltSQL, true},
        {"inline list", "", "", "", {"a"}, 0, ltUnknown, ltList, true},
        {"connection's list", "", "", "", {}, 4, ltUnknown, ltInternal, true},
        {"nothing", "", "", "", {}, 0, ltUnknown, ltNone, false},
        {"stored none beats an inline list", "", "", "", {"a"}, 0, ltNone, ltNone, false},
        {"stored kind is kept", "owners", "OwnerName", "", {}, 0, ltSQL, ltSQL, true},
    };
    for (const Case& c : cases) {
        TMapTableField* f = NewField();
        f->SetLookupTableName(c.table);
        f->SetLookupFields(c.fields);
        f->SetLookupSQL(c.sql);
        TStringList keys;
        for (const std::string& k : c.keys) keys.Add(k);
        f->SetLookupListKeys(&keys);
        f->SetLookupListId(c.listId);
        f->SetLookupType(c.stored);
        EXPECT_EQ(f->IsLookup(), c.isLookup) << c.what;
        EXPECT_EQ(f->LookupType(), c.expected) << c.what;
        // Has to come after the calls above, since it is they that derive the kind and write it
        // back.
        EXPECT_EQ(f->StoredLookupType(), c.expected) << c.what << ": the derived kind is stored";
    }
}

TEST_F(TableFieldsTest, ListsAreBuiltFromEachSource) {
    using P = std::vector<std::pair<std::string, std::string>>;
    TMapTableField* f = NewField();
    // OwnerName supplies the code, Phone the display value and the sort order.
    f->SetLookupTableName("owners");
    f->SetLookupFields("OwnerName");
    f->SetLookupResult("Phone");
    f->SetLookupOrder("Phone");
    EXPECT_EQ(Pairs(f->LookupList()), (P{{"Ann", "555-1"}, {"Bob", "555-2"}}));

    f = NewField();
    f->SetLookupTableName("owners");
    f->SetLookupFields("OwnerName");
    f->SetLookupResult("OwnerName");  // the same column: display values only
    EXPECT_EQ(Pairs(f->LookupList()), (P{{"", "Ann"}, {"", "Bob"}}));

    f = NewField();
    // A single column holds display values only, so the codes stay empty.
    f->SetLookupSQL("SELECT Owner FROM parcels WHERE Owner IS NOT NULL ORDER BY ParcelId LIMIT 2");
    EXPECT_EQ(Pairs(f->LookupList()), (P{{"", "Ann"}, {"", "Bob"}}));

    f = NewField("Code");
    // With two columns the first is the code and the second the display value. A numeric code is
    // also available as a number, here 2 for Bob.
    f->SetLookupSQL("SELECT ParcelId, Owner FROM parcels WHERE ParcelId < 3 ORDER BY 1");
    EXPECT_EQ(Pairs(f->LookupList()), (P{{"1", "Ann"}, {"2", "Bob"}}));
    EXPECT_EQ(f->LookupList()->Values()[1]->ValueId, 2);

    f = NewField();
    TStringList keys, values;
    // Keys and values are paired by position. With three keys and two values, the last key is kept
    // with an empty display value.
    keys.SetText("r\ng\nb\n");
    values.SetText("red\ngreen\n");
    f->SetLookupListKeys(&keys);
    f->SetLookupListValues(&values);
    EXPECT_EQ(Pairs(f->LookupList()), (P{{"r", "red"}, {"g", "green"}, {"b", ""}}));

    TLookupLists& lists = ParcelConnection()->LookupLists();
    // The list belongs to the connection, and the field finds it by its id of 77. Callers
    // therefore share it, and a change made through the field's pointer would reach the others
    // too.
    TLookupList* shared = lists.NewList("Colours");
    shared->ListId = 77;
    f = NewField();
    f->SetLookupListId(77);
    EXPECT_EQ(f->LookupList(), shared) << "the connection's list itself, not a copy";

    f = NewField();
    f->SetLookupSQL("SELECT nothing FROM nowhere");
    // A lookup whose SQL fails throws to the caller, unlike a table's dataset, which reports the
    // error and returns null.
    EXPECT_THROW(f->LookupList(), Exception);
}

TEST_F(TableFieldsTest, DatasetsShowLookupDisplayValues) {
    TMapTable* table = ParcelTable("Parcels", "parcels", "ParcelId");
    table->Fields()->Add("ParcelId", TFieldType::ftInteger, 0);
    TMapTableField* owner = table->Fields()->Add("Owner", TFieldType::ftString, 40);
    owner->SetLookupTableName("owners");
    owner->SetLookupFields("OwnerName");
    owner->SetLookupResult("Phone");
    TTableDataset* rows = table->GetAllRecords();
    ASSERT_NE(rows, nullptr);
    std::vector<std::string> shown;
    // Index 1 is Owner, the second field added above. The owners table knows only Ann and Bob, so
    // their phones appear. Names without a match are shown as they are, and a row without an owner
    // stays empty.
    for (rows->First(); !rows->Eof(); rows->Next()) shown.push_back(rows->GetDisplayText(1));
    EXPECT_EQ(shown, (std::vector<std::string>{"555-1", "555-2", "Cid", "Dee", "", "Eve"}));
}

TEST_F(TableFieldsTest, CopiesTakeTheSettingsButNotTheDisplayLines) {
    TMapTableField* source = NewField();
    source->SetDisplayLabel("Owner's name");
    source->SetHidden(true);
    source->SetSpecialType(TSpecialType::stDocument);
    source->SetModule("lib.so Entry");
    source->SetDisplayLines(7);
    source->SetReportId(5);
    source->SetExpression("Upper(Owner)");
    // The copy starts without name or type, so what it shows afterwards can only come from Assign.
    TMapTableField* copy = source->MapTable()->Fields()->Add("", TFieldType::ftUnknown, 0);
    copy->Assign(source);
    EXPECT_EQ(copy->DisplayLabel(), "Owner's name");
    EXPECT_TRUE(copy->Hidden());
    EXPECT_EQ(copy->SpecialType(), TSpecialType::stDocument);
    EXPECT_EQ(copy->Module(), "lib.so Entry");
    EXPECT_EQ(copy->Expression(), "Upper(Owner)");
    // The source has 7 lines and report 5, but the copy keeps its own defaults of 3 and -1. A
    // setting added to Assign needs a choice between these two groups.
    EXPECT_EQ(copy->DisplayLines(), 3);
    EXPECT_EQ(copy->ReportId(), -1);
}

TEST_F(TableFieldsTest, SettingsSurviveTheProjectFile) {
    TMapTableField* f = NewField();
    f->SetDisplayLabel("Owner's name");
    f->SetDisplayLabelOnly(true);
    f->SetSpecialType(TSpecialType::stModule);
    f->SetModule("lib.so Entry");
    f->SetColumnTypeOrd(TColumnType::ctText);
    f->SetLookupTableName("owners");
    f->SetLookupFields("OwnerName");
    TStringList keys, values;
    keys.SetText("r\ng\n");
    values.SetText("red\ngreen\n");
    f->SetLookupListKeys(&keys);
    f->SetLookupListValues(&values);
    // The table and code column set above would derive ltTable. Storing ltList explicitly shows
    // that the file keeps the chosen kind and does not derive it again on loading.
    f->SetLookupType(ltList);
    f->SetDisplayLines(5);
    f->SetExpression("Upper(Owner)");
    Project->WriteProjectFile(true);
    // The project is released and opened anew, so the values checked below come from the file and
    // not from objects still in memory.
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    ASSERT_EQ(Project->MasterTables()->Count(), 1);
    // The field was saved as Owner; the search by name ignores case.
    TMapTableField* g = Project->MasterTables()->GetItem(0)->Fields()->GetByName("owner");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->DisplayLabel(), "Owner's name");
    EXPECT_TRUE(g->DisplayLabelOnly());
    EXPECT_EQ(g->FieldType(), TFieldType::ftString);
    EXPECT_EQ(g->Size(), 40);
    EXPECT_EQ(g->SpecialType(), TSpecialType::stModule);
    EXPECT_EQ(g->Module(), "lib.so Entry");
    EXPECT_EQ(g->ColumnType(), TColumnType::ctText);
    EXPECT_EQ(g->LookupTableName(), "owners");
    EXPECT_EQ(g->LookupListValues()->Count(), 2);
    EXPECT_EQ(g->StoredLookupType(), ltList);
    EXPECT_EQ(g->DisplayLines(), 5);
    EXPECT_EQ(g->Expression(), "Upper(Owner)");
    // The two ids were never set, and must come back as -1, not as 0, which could pass for a real
    // id.
    EXPECT_EQ(g->LinkedFeatureId(), -1);
    EXPECT_EQ(g->SpreadsheetTableId(), -1);
}

// ---- field actions ----

class FieldActionTest : public TableFieldsTest {
protected:
    void SetUp() override {
        TableFieldsTest::SetUp();
        // Returning true reports success to the field without starting any desktop program.
        SetShellOpenHandler([this](const std::string& Name) {
            Opened.push_back(Name);
            return true;
        });
        // Unlike the opener, this one notes the file and then really loads it, because the module
        // test needs a working library.
        SetLibraryLoadHandler([this](const std::string& File) {
            Loaded.push_back(File);
            return LoadLibraryFile(File);
        });
        std::filesystem::create_directories(FDir / "docs");
        std::ofstream(FDir / "docs" / "plan.pdf") << "pdf";
        std::ofstream(FDir / "outside.txt") << "x";
        Field = NewField("Doc");
    }
    void TearDown() override {
        // Both handlers capture this fixture, so they must be gone before it is destroyed. The
        // rows came from the project's connection and are released before the base class tears
        // down.
        SetShellOpenHandler(nullptr);
        SetLibraryLoadHandler(nullptr);
        Rows.reset();
        TableFieldsTest::TearDown();
    }
    // Clicks the field on a row whose Doc column holds Value.
    void Click(const std::string& Value, TDisplay* Display = nullptr) {
        // Selects the value as a constant, quoted so that any text arrives unchanged, which gives
        // one row without touching a table. Clearing the prompts leaves queued answers in place,
        // so what a test reads afterwards belongs to this click alone.
        Rows = ProjectConnection()->GetSQLResult("SELECT " + ProjectConnection()->QuoteString(Value) + " AS Doc");
        Rows->CurRow = 0;
        FUI.ClearPrompts();
        Field->ExecuteSpecial(Rows.get(), nullptr, Display);
    }
    // Resolves links in the temporary folder's own path, since the field reports resolved paths
    // and a plain text comparison would otherwise fail.
    std::string Folder() const { return std::filesystem::weakly_canonical(FDir).string(); }

    TMapTableField* Field = nullptr;
    std::unique_ptr<TSQLResult> Rows;
    std::vector<std::string> Opened, Loaded;
};

TEST_F(FieldActionTest, DocumentsOpenOnlyInsideTheProjectFolder) {
    std::filesystem::create_directories(FDir / "sub");
    // By its text this path lies inside docs, but its target does not, so the decision has to be
    // made on the path after links are followed.
    std::filesystem::create_symlink("/etc/passwd", FDir / "docs" / "escape.txt");
    Field->SetSpecialType(TSpecialType::stDocument);
    // Surrounding spaces are dropped, backslashes count as separators, and a path with dots is
    // accepted if it ends inside the folder: sub/../docs/plan.pdf becomes docs/plan.pdf. A web
    // address is passed on unchanged, space included.
    struct Case {
        std::string value, opened;
        bool refused;
    } cases[] = {
        {"docs/plan.pdf", Folder() + "/docs/plan.pdf", false},
        {"  sub/../docs/plan.pdf ", Folder() + "/docs/plan.pdf", false},
        {"docs\\plan.pdf", Folder() + "/docs/plan.pdf", false},
        {"https://example.org/a b", "https://example.org/a b", false},
        {"../outside.txt", "", true},
        {"docs/../../outside.txt", "", true},
        {"/etc/passwd", "", true},
        {"C:\\Windows\\win.ini", "", true},
        {"docs/escape.txt", "", true},
        {"httpdocs/x", "", false},  // not an address: a missing file, whose locate question is declined
    };
    for (const Case& c : cases) {
        Opened.clear();
        Click(c.value);
        EXPECT_EQ(Opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
            << c.value;
        // A missing file raises a prompt as well, so a refusal is told apart by its text and not
        // by the mere presence of a prompt.
        const bool refused = !FUI.Prompts().empty() && FUI.Prompts()[0].Text.find("does not name a file in the project folder") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << c.value;
    }
}

TEST_F(FieldActionTest, AMissingFileCanBeLocatedInsideTheProject) {
    Field->SetSpecialType(TSpecialType::stDocument);
    // The answers follow the order of the questions: first yes to locating the file, then the file
    // chosen.
    FUI.AnswerMessage(mrYes);
    FUI.AnswerFiles({(FDir / "docs" / "plan.pdf").string()});
    Click("old/plan.pdf");
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts()[0].Text, "Could not find " + Folder() + "/old/plan.pdf. Do you wish to locate this file?");
    EXPECT_EQ(Opened, std::vector<std::string>{Folder() + "/docs/plan.pdf"});
    EXPECT_EQ(Rows->GetText(0, 0), "docs/plan.pdf") << "stored relative to the project file";

    // No ends the action; a file chosen outside the project is refused and not stored.
    Opened.clear();
    FUI.AnswerMessage(mrNo);
    Click("old/plan.pdf");
    EXPECT_TRUE(Opened.empty());
    FUI.AnswerMessage(mrYes);
    FUI.AnswerFiles({"/etc/hostname"});
    // Answers the box that refuses the chosen file. The row must keep its old value, so the path
    // is checked before it is stored.
    FUI.AnswerMessage(mrOk);
    Click("old/plan.pdf");
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(Rows->GetText(0, 0), "old/plan.pdf");
}

TEST_F(FieldActionTest, ProgramsOpenOnlyWhenTheUserAgrees) {
    // The file gets both a script extension and the execute bit, so it counts as a program even
    // though it lies inside the project folder.
    std::ofstream(FDir / "docs" / "run.sh") << "#!/bin/sh\n";
    std::filesystem::permissions(FDir / "docs" / "run.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    Field->SetSpecialType(TSpecialType::stDocument);
    FUI.AnswerMessage(mrNo);
    Click("docs/run.sh");
    EXPECT_TRUE(Opened.empty());
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, Folder() + "/docs/run.sh is a program. Do you wish to run it?");
    FUI.AnswerMessage(mrYes);
    Click("docs/run.sh");
    EXPECT_EQ(Opened, std::vector<std::string>{Folder() + "/docs/run.sh"});
}

TEST_F(FieldActionTest, ALibraryOfTheProjectFolderReceivesTheThreeTexts) {
    std::filesystem::copy_file(TARVIK_FIELD_ACTION_PROBE, FDir / "probe.so");
    // Held here so that the texts it keeps outlive the field's own loads.
    TLibHandle probe = LoadLibraryFile(Folder() + "/probe.so");
    ASSERT_NE(probe, nullptr);
    // The display's name becomes the first of the three texts; a click without a display passes an
    // empty one.
    auto* display = Construct<TDisplay>(Project);
    display->SetName("Roads");
    Field->SetSpecialType(TSpecialType::stModule);

    Field->SetModule("../probe.so");
    Click("K1");
    EXPECT_TRUE(Loaded.empty()) << "a library outside the project folder is refused";

    // A module text is a library, optionally followed by an entry name. Without one, FieldClicked
    // is called.
    Field->SetModule("probe.so");
    FUI.AnswerMessage(mrNo);
    Click("K1");
    EXPECT_TRUE(Loaded.empty()) << "declined";
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Do you wish to load the library " + Folder() + "/probe.so and call FieldClicked?");

    FUI.AnswerMessage(mrYes);
    // The accented letter checks that the value reaches the library intact as UTF-16.
    Click("Ñame 7", display);
    Click("K2");  // loaded once: no second question
    EXPECT_EQ(FUI.Prompts().size(), 0u);
    EXPECT_EQ(Loaded, std::vector<std::string>{Folder() + "/probe.so"});

    // Another module text asks again (the library is loaded afresh for it).
    Field->SetModule("probe.so OtherEntry");
    FUI.AnswerMessage(mrYes);
    Click("K3");
    Field->SetModule("probe.so Missing");
    FUI.AnswerMessage(mrYes);
    Click("K4");  // no such entry: nothing happens
    // One load for each accepted module text: probe.so, then with OtherEntry, then with Missing.
    // The last is loaded before its entry is found to be absent, so there are three loads but no
    // call for K4.
    EXPECT_EQ(Loaded.size(), 3u);

    auto count = reinterpret_cast<int (*)()>(GetProcAddress(probe, "ProbeCallCount"));
    auto call = reinterpret_cast<const char16_t* (*)(int, int)>(GetProcAddress(probe, "ProbeCall"));
    // Three calls, for Ñame 7, K2 and K3. They were made through the field's own loads but are
    // visible here, because this handle refers to the same loaded library.
    ASSERT_EQ(count(), 3);
    // Each row holds the entry name followed by the three texts passed to it.
    const std::vector<std::u16string> expected[] = {
        {u"FieldClicked", u"Roads", u"Ñame 7", u"Ñame 7"},
        {u"FieldClicked", u"", u"K2", u"K2"},
        {u"OtherEntry", u"", u"K3", u"K3"},
    };
    for (int i = 0; i < 3; ++i)
        for (int part = 0; part < 4; ++part) EXPECT_EQ(std::u16string(call(i, part)), expected[i][static_cast<size_t>(part)]);
    // Freed only after the comparisons, as the texts returned by the probe live inside the
    // library.
    FreeLibrary(probe);
    display->Free();
}

}  // namespace
}  // namespace tarvik::features_test
