// The multi-field input form behind SELECT PromptUser2(...) in a real project database, with a
// scripted user in place of the window: what the call returns, where the fields' values are
// stored (read back with the sqlite3 shell), what keeps the form open, how fields follow each
// other, and that the connection only reads while the form is up.
#include "ProjectDbTestSupport.h"

#include "projectdb/PromptUser2Logic.h"
#include "projectdb/ScheduledScripts.h"

namespace tarvik::projectdb_test {
namespace {

using TResult = TPromptUser2Logic::TCloseResult;
using TScript = std::function<TResult(TPromptUser2Logic&)>;

class PromptUser2 : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("prompt.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
    }
    void TearDown() override {
        SetPromptFormHandler(nullptr);
        Db.reset();
        ProjectDbFixture::TearDown();
    }
    // The form is shown to script: built as the window builds it on show (a failure closes it
    // with the abort result, as the window's timer does).
    void Answer(TScript script) {
        SetPromptFormHandler([this, script](TPromptFormRequest& request) {
            return RunPromptUser2(request, [&](TPromptUser2Logic& logic) {
                try {
                    logic.BuildForm();
                } catch (const std::exception& e) {
                    BuildError = DbMessage(e);
                    return TPromptUser2Logic::crAbort;
                }
                Shown = &logic;
                const TResult result = script(logic);
                Shown = nullptr;
                return result;
            });
        });
    }
    // The quoted result of PromptUser2 with the definition, or the error's message.
    std::string Prompt(const std::string& definition) {
        try {
            std::string value;
            Db->SelectText("SELECT quote(PromptUser2(" + Db->QuoteString(definition) + "))", value);
            return value;
        } catch (const std::exception& e) {
            return "error: " + DbMessage(e);
        }
    }
    static TPromptField& Field(TPromptUser2Logic& logic, const std::string& name) {
        TPromptField* found = nullptr;
        logic.ForEachField([&](TPromptField& f) {
            if (f.FVariableName == name) found = &f;
        });
        if (!found) throw std::runtime_error("no field " + name);
        return *found;
    }
    // The user types text into the field.
    static void Type(TPromptUser2Logic& logic, const std::string& name, const std::string& text) {
        TPromptField& f = Field(logic, name);
        f.EditChanged(text, false);
        logic.FieldChanged(name, &f);
    }
    static TResult Click(TPromptUser2Logic& logic, int button) {
        TPromptField* focus = nullptr;
        return logic.ResponseClick(button, focus);
    }

    std::string File, BuildError;
    std::unique_ptr<TTarvikSQLite> Db;
    TPromptUser2Logic* Shown = nullptr;
};

TEST_F(PromptUser2, ResponsesResultsAndWhereValuesAreStored) {
    std::string value;
    Db->SelectText("SELECT quote(PromptUser2(NULL))", value);
    EXPECT_EQ(value, "NULL");

    // One text field, no responses: one OK button; OK stores the session variable.
    Answer([](TPromptUser2Logic& form) {
        EXPECT_EQ(form.Caption, "Site");
        EXPECT_EQ(form.Buttons.size(), 1u);
        EXPECT_TRUE(form.Buttons[0].Default);
        Type(form, "Owner", "Mäkinen");
        return Click(form, 0);
    });
    EXPECT_EQ(Prompt(R"({"Title": "Site", "Fields": [{"Name": "Owner", "Type": "ftText"}]})"), "'OK'");
    EXPECT_EQ(Db->SessionVars["Owner"], "Mäkinen");

    // Two string responses: default and cancel; the cancel one checks and stores nothing.
    const std::string twoButtons =
        R"({"Fields": [{"Name": "Note", "Type": 0, "Required": true}], "Responses": ["Save", "Skip"]})";
    Answer([](TPromptUser2Logic& form) {
        EXPECT_TRUE(form.Buttons[0].Default && !form.Buttons[0].Cancel);
        EXPECT_TRUE(form.Buttons[1].Cancel && !form.Buttons[1].Default);
        EXPECT_EQ(Click(form, 0), TPromptUser2Logic::crStay);  // the required note is empty
        Type(form, "Note", "late");
        return Click(form, 1);
    });
    EXPECT_EQ(Prompt(twoButtons), "'Skip'");
    EXPECT_EQ(Db->ScriptVars["Result"], "Skip");
    EXPECT_EQ(Db->SessionVars.count("Note"), 0u);

    // Scopes: -1 script variables, 0 session, 1 and 2 the variables table, others nowhere.
    Answer([](TPromptUser2Logic& form) {
        for (const char* name : {"S", "L", "G", "N"}) Type(form, name, std::string("v") + name);
        return Click(form, 0);
    });
    EXPECT_EQ(Prompt(R"({"Fields": [{"Name": "S", "Type": "Text", "Scope": -1},
                                     {"Name": "L", "Type": "Text", "Scope": 1},
                                     {"Type": "Group", "Fields": [{"Name": "G", "Type": "Text", "Scope": 2}]},
                                     {"Name": "N", "Type": "Text", "Scope": 7}]})"),
              "'OK'");
    EXPECT_EQ(Db->ScriptVars["S"], "vS");
    EXPECT_EQ(Db->SessionVars.count("L") + Db->SessionVars.count("N"), 0u);
    Db.reset();
    EXPECT_EQ(Sql(File, "SELECT Name || '=' || Value FROM m_variables WHERE Name IN ('L','G','N','S') ORDER BY Name;"),
              "G=vG\nL=vL\n");
    Db = Open(File);

    // A stored value comes back as the field's value the next time.
    Answer([](TPromptUser2Logic& form) {
        EXPECT_EQ(Field(form, "L").FValue, "vL");
        return TPromptUser2Logic::crCancel;  // the window is closed: no button was clicked
    });
    EXPECT_EQ(Prompt(R"({"Fields": [{"Name": "L", "Type": "Text", "Scope": 1}]})"), "''");
}

TEST_F(PromptUser2, ErrorButtonsAndFailuresWhileBuilding) {
    Answer([](TPromptUser2Logic& form) { return Click(form, 1); });
    EXPECT_EQ(Prompt(R"({"Responses": [{"Value": "Go"}, {"Value": "Stop", "Error": true}]})"),
              "error: Aborted by user");
    EXPECT_EQ(Prompt(R"({"Responses": [{"Value": "Go"}, {"Value": "Stop", "ErrorMessage": "No site"}]})"),
              "error: No site");
    Answer([](TPromptUser2Logic& form) { return Click(form, 0); });
    EXPECT_EQ(Prompt(R"({"Responses": [{"Value": "Go", "Result": "went"}]})"), "'went'");

    // Failures while building: the form closes itself with the abort result.
    struct TCase {
        std::string Definition, BuildError;
    };
    const TCase cases[] = {
        {R"({"Fields": [{"Name": "A", "Type": "Text", "DefaultSQL": "SELECT x FROM nowhere"}]})",
         "no such table: nowhere"},
        {R"({"Responses": [{"Result": "x"}]})", "JSON member Value not found"},
        {R"({"Fields": [{"Name": "A", "Type": "Texts"}]})", "Invalid field type Texts"},
    };
    for (const TCase& c : cases) {
        BuildError.clear();
        EXPECT_EQ(Prompt(c.Definition), "error: Aborted by user") << c.Definition;
        EXPECT_NE(BuildError.find(c.BuildError), std::string::npos) << BuildError;
    }
    // A definition that is no JSON fails before anything is shown.
    BuildError.clear();
    EXPECT_EQ(Prompt("{\"Fields\": [").rfind("error: ", 0), 0u);
    EXPECT_TRUE(BuildError.empty());
}

TEST_F(PromptUser2, HiddenRequiredFieldsAndValidationsDecideWhetherOKCloses) {
    Answer([](TPromptUser2Logic& form) {
        EXPECT_FALSE(Field(form, "Hidden").Visible);
        EXPECT_EQ(form.HiddenCount, 1);
        TPromptField& depth = Field(form, "Depth");
        EXPECT_EQ(depth.ValidationMessage(), "Invalid number");  // the default "1,5x"
        TPromptField* focus = nullptr;
        EXPECT_EQ(form.ResponseClick(0, focus), TPromptUser2Logic::crStay);
        EXPECT_EQ(focus, &depth);
        Type(form, "Depth", "250");
        EXPECT_EQ(depth.ValidationMessage(), "Too deep");
        Type(form, "Depth", "1.5e1");
        EXPECT_EQ(depth.ValidationMessage(), "");
        Type(form, "When", "2026-13-01");
        EXPECT_EQ(Field(form, "When").ValidationMessage(), "Invalid date");
        Type(form, "When", "");
        EXPECT_EQ(Field(form, "When").ValidationMessage(), "");
        return Click(form, 0);
    });
    EXPECT_EQ(Prompt(R"({"Fields": [
        {"Name": "Hidden", "Type": "Text", "Required": true, "Display": "0"},
        {"Name": "Depth", "Type": "Number", "Default": "1,5x",
         "Validation": [{"Expression": ":Depth + 0 < 100", "Hint": "Too deep"}, ":Depth + 0 >= 0"]},
        {"Name": "When", "Type": "Date"}]})"),
              "'OK'");
    EXPECT_EQ(Db->SessionVars["Depth"], "1.5e1");
    EXPECT_EQ(Db->SessionVars["Hidden"], "");
}

TEST_F(PromptUser2, FieldsFollowEachOtherOneRoundAtATime) {
    Db->Execute("CREATE TABLE sites (Code TEXT, Name TEXT, Kind TEXT)");
    Db->Execute("INSERT INTO sites VALUES ('A1', 'Oak hill', 'forest'), ('B2', 'Bay', 'shore'), ('C3', 'Cove', 'shore')");
    Answer([](TPromptUser2Logic& form) {
        TPromptField& name = Field(form, "Name");
        TPromptField& kind = Field(form, "Kind");
        TPromptField& note = Field(form, "Note");
        EXPECT_EQ(name.FLabel, "Site name (m)");  // LabelSQL gives nothing without a code yet
        EXPECT_FALSE(Field(form, "Extra").Visible);
        Type(form, "Code", "B2");
        EXPECT_EQ(name.FLabel, "Name of B2 (m)");
        EXPECT_EQ(kind.FValue, "shore");
        // Note depends on Kind only: Kind's new value does not start another round.
        EXPECT_EQ(note.FValue, "");
        EXPECT_TRUE(Field(form, "Extra").Visible);
        // A pick list with codes: the text shows the name, the value is the code.
        TPromptField& site = Field(form, "Site");
        site.FillLookupValues();
        EXPECT_EQ(site.Entries().size(), 3u);
        if (site.Entries().size() != 3) return TPromptUser2Logic::crCancel;
        site.PickEntry(2);
        EXPECT_EQ(site.FText, "Cove");
        EXPECT_EQ(site.FValue, "C3");
        form.FieldChanged("Site", &site);
        return Click(form, 0);
    });
    EXPECT_EQ(Prompt(R"({"Fields": [
        {"Name": "Code", "Type": "Text"},
        {"Name": "Name", "Type": "Text", "Label": "Site name", "Units": "m",
         "LabelSQL": "SELECT 'Name of ' || :Code WHERE :Code IS NOT NULL"},
        {"Name": "Kind", "Type": "Text", "ValueSQL": "SELECT Kind FROM sites WHERE Code = :Code"},
        {"Name": "Note", "Type": "Text", "ValueSQL": "SELECT 'kind ' || :Kind WHERE :Kind IS NOT NULL"},
        {"Name": "Extra", "Type": "Text", "Display": ":Code = 'B2'"},
        {"Name": "Site", "Type": "Lookup", "LookupListSQL": "SELECT Code, Name FROM sites ORDER BY Code"}]})"),
              "'OK'");
    EXPECT_EQ(Db->SessionVars["Site"], "C3");
    EXPECT_EQ(Db->SessionVars["Kind"], "shore");
}

TEST_F(PromptUser2, TheConnectionOnlyReadsWhileTheFormIsUp) {
    Db->Execute("CREATE TABLE log (Line TEXT)");
    TScheduledScript scheduled(Db.get());
    scheduled.ScriptName = "Stamp";
    scheduled.SQL = "INSERT INTO log VALUES ('scheduled')";
    Answer([&](TPromptUser2Logic& form) {
        EXPECT_TRUE(PromptFormOpen(Db.get()));
        // A scheduled script waits for its next turn.
        EXPECT_FALSE(scheduled.Run());
        // Whatever else tries to write on the connection meanwhile is refused.
        EXPECT_THROW(Db->Execute("INSERT INTO log VALUES ('from elsewhere')"), std::exception);
        std::string count;
        Db->SelectText("SELECT count(*) FROM log", count);
        EXPECT_EQ(count, "0");
        return Click(form, 0);
    });
    EXPECT_EQ(Prompt(R"({"Fields": [{"Name": "A", "Type": "Text", "Scope": 1}]})"), "'OK'");
    EXPECT_FALSE(PromptFormOpen(Db.get()));
    // Afterwards the connection writes again, and the variable was stored after the form closed.
    Db->Execute("INSERT INTO log VALUES ('after')");
    EXPECT_TRUE(scheduled.Run());
    std::string lines;
    Db->SelectText("SELECT group_concat(Line) FROM log", lines);
    EXPECT_EQ(lines, "after,scheduled");
    std::string stored;
    EXPECT_TRUE(Db->GetVar("A", stored));
}

}  // namespace
}  // namespace tarvik::projectdb_test
