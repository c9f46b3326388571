// The information panel without windows, against a project database whose contents the sqlite3
// shell added (tests/fixtures/info/info-panel.sql): following the selection on a fake clock,
// choosing records and the view, writing edits of many records in one transaction, a one-to-one
// table, adding components, deleting a photograph's link, links and the scripts of a class.
#include "info/InfoPanel.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "info/InfoPanelProject.h"
#include "platform/os/Shell.h"
#include "project/Users.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using InfoPanelTest = TInfoPanelProjectTest;

// Every Update starts the 100 ms wait again, so a burst of changes costs one rebuild after the
// last of them. The test moves the fake clock by hand and calls Tick itself, as no timer runs
// here.
TEST_F(InfoPanelTest, BurstsOfSelectionChangesMakeOneRebuildAndTheClickedNodeStays) {
    TInfoPanel panel;
    FMap->Selections().Add(FPipes, FIds.at("P1"));
    panel.SetMap(FMap.get());
    for (int i = 0; i < 5; ++i) {
        FClock.Advance(19);
        panel.Update();
        EXPECT_FALSE(panel.Tick());
    }
    // NextTick is the time still to wait, not a point in time. The fifth update came 95 ms after
    // the start, and a wait counted from the first one, at 19 ms, would have 24 ms left instead of
    // 100.
    EXPECT_EQ(panel.NextTick(), 100u);
    FClock.Advance(99);
    EXPECT_FALSE(panel.Tick());
    FClock.Advance(1);
    EXPECT_TRUE(panel.Tick());
    EXPECT_EQ(panel.RebuildCount(), 1);
    EXPECT_EQ(panel.View(), TRecordView::rvNone);  // the node is shown 100 ms later
    FClock.Advance(100);
    EXPECT_TRUE(panel.Tick());
    EXPECT_EQ(panel.View(), TRecordView::rvClass);
    // No value means nothing is pending: the rebuild and the showing of the node are both done.
    EXPECT_FALSE(panel.NextTick().has_value());

    // The user presses on the photographs item; rebuilds choose it again.
    TLayerNode* pipes = panel.Tree.SelectedFeatures.Connections.at(0)->AllFeatures->SubClasses.at(0).get();
    ASSERT_NE(pipes->PhotoNode, nullptr);
    panel.MouseDown(pipes->PhotoNode->TreeNode);
    panel.SelectItem(pipes->PhotoNode->TreeNode);
    EXPECT_EQ(panel.ChooserLabel(), "PhotoId");
    FMap->Selections().Add(FPipes, FIds.at("P2"));
    panel.Update();
    FClock.Advance(100);
    panel.Tick();
    FClock.Advance(100);
    panel.Tick();
    // The node is checked by its kind and not against the pointer in pipes, which was taken from
    // the tree before this rebuild.
    ASSERT_NE(panel.CurNode(), nullptr);
    EXPECT_EQ(panel.CurNode()->Kind(), TNodeKind::nkPhoto);

    // A hidden page does not rebuild; a cancelled update never runs.
    panel.HostVisible = false;
    panel.Update();
    FClock.Advance(200);
    panel.Tick();
    // The two are the rebuild after the burst and the one after P2 was added. The 200 ms spent
    // hidden, twice the wait, added none.
    EXPECT_EQ(panel.RebuildCount(), 2);
    panel.HostVisible = true;
    panel.Update();
    panel.CancelUpdate();
    FClock.Advance(200);
    EXPECT_FALSE(panel.Tick());
}

TEST_F(InfoPanelTest, ChooserNavigationAndLayout) {
    TInfoPanel& panel = Show({"P1", "P2", "P3"});
    // The entry for all records takes index 0, so the records count from 1 and ChooseRecord(2)
    // below means P2.
    EXPECT_EQ(panel.ChooserItems(), (std::vector<std::string>{AllRecordsText, Id("P1"), Id("P2"), Id("P3")}));
    EXPECT_TRUE(panel.AllRecords());
    // Navigation returns a copy of the state, so it has to be read again after each move. With all
    // records shown there is nothing before them, and only Prior is off.
    TNavigation nav = panel.Navigation();
    EXPECT_TRUE(nav.Visible);
    EXPECT_EQ(nav.Label, "  3 Features");
    EXPECT_TRUE(nav.First && nav.Next && nav.Last && !nav.Prior);
    // Material differs between the records, Diameter agrees.
    EXPECT_TRUE(panel.Fields()[FieldIndex("Material")].Values.MultipleValues());
    EXPECT_EQ(panel.Fields()[FieldIndex("Diameter")].Values.Text(), "100");
    // The first field is a heading that carries the class name, and the columns come after it.
    EXPECT_EQ(panel.Fields().front().Heading, "Pipes");

    panel.ChooseRecord(2);
    EXPECT_EQ(PipesNode()->SelectedKey, Id("P2"));
    nav = panel.Navigation();
    EXPECT_EQ(nav.Label, "  Feature 2 of 3");
    EXPECT_TRUE(nav.First && nav.Prior && nav.Next && nav.Last);
    EXPECT_EQ(panel.Fields()[FieldIndex("Material")].Values.Text(), "steel-P2");
    panel.Last();
    EXPECT_FALSE(panel.Navigation().Next);
    // First goes to the first record, P1, and not to the entry for all records that stands above
    // it in the chooser.
    panel.First();
    EXPECT_EQ(panel.ChooserText(), Id("P1"));

    // One record: no "All records" and no navigation bar.
    TInfoPanel& single = Show({"P4"});
    EXPECT_EQ(single.ChooserItems(), (std::vector<std::string>{Id("P4")}));
    EXPECT_FALSE(single.Navigation().Visible);

    struct Case {
        int32_t Width, Height;
        TInfoLayout Layout;
    };
    // Landscape needs a width greater than the height, so the square of 200 by 200 is laid out as
    // portrait.
    for (const Case& c : {Case{300, 200, TInfoLayout::ilLandscape}, Case{200, 300, TInfoLayout::ilPortrait},
                          Case{200, 200, TInfoLayout::ilPortrait}}) {
        single.PanelResized(c.Width, c.Height);
        EXPECT_EQ(single.Layout(), c.Layout) << c.Width << "x" << c.Height;
    }
}

TEST_F(InfoPanelTest, AnEditOfAllRecordsIsWrittenInOneTransaction) {
    TInfoPanel& panel = Show({"P1", "P2", "P3"});
    // EditValue changes only what the panel holds, and the table is written by PostValues. P4 is
    // not selected, so its 100 must survive every post in this test.
    panel.EditValue(FieldIndex("Diameter"), "150");
    EXPECT_TRUE(panel.PostEnabled());
    // The user is told how many records the post reaches; No writes nothing.
    FUI.AnswerMessage(mrNo);
    panel.PostValues();
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text, "Write the changes to 3 records?");
    EXPECT_EQ(Sql("SELECT group_concat(Diameter) FROM f_pipes;"), "100,100,100,100\n");
    // The flag is cleared first, so that finding it set afterwards can only be due to the post.
    FMap->SetInvalidated(false);
    FUI.AnswerMessage(mrYes);
    // There is no second EditValue: the answer No left the edit in place, and the same 150 is
    // posted now.
    panel.PostValues();
    EXPECT_TRUE(FMap->Invalidated()) << "the map is drawn again after a post";
    EXPECT_EQ(Sql("SELECT Label, Diameter, Material FROM f_pipes JOIN features USING (FeatureId) ORDER BY Label;"),
              "P1|150|steel-P1\nP2|150|steel-P2\nP3|150|steel-P3\nP4|100|steel-P4\n");
    EXPECT_FALSE(panel.Fields()[FieldIndex("Diameter")].Values.MultipleValues());

    // P3 refuses: nothing is written and the message names it.
    panel.EditValue(FieldIndex("Diameter"), "-1");
    // The exception is caught by hand because its text matters too: it has to name both the
    // record's id and the reason the database gave.
    try {
        FUI.AnswerMessage(mrYes);
        panel.PostValues();
        ADD_FAILURE() << "the post succeeded";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Record " + Id("P3")), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("pipe P3 is locked"), std::string::npos) << e.Message();
    }
    // Had the rows of P1 and P2 been kept when P3 was refused, this would read -1,-1,150,100. The
    // old 150 in all three shows that the post was undone as a whole.
    EXPECT_EQ(Sql("SELECT group_concat(Diameter) FROM f_pipes;"), "150,150,150,100\n");

    // A user without the right to edit values sees read-only values and cannot post.
    TUser* viewer = FProject->Users()->Add("Viewer", "v");
    // The rights are cut down and the user is switched before Show, because the new panel marks
    // its fields read-only by the rights in force when it builds them.
    viewer->SetCapabilities(TCapabilities{TCapability::capOpen});
    FProject->SetUser("Viewer", "v");
    TInfoPanel& readOnly = Show({"P1"});
    EXPECT_TRUE(readOnly.Fields()[FieldIndex("Diameter")].ReadOnly);
    // Editing a read-only field is no error, it just leaves nothing to post. InsertRecord below
    // does not throw either but tells the user.
    readOnly.EditValue(FieldIndex("Diameter"), "7");
    EXPECT_FALSE(readOnly.PostEnabled());
    readOnly.InsertRecord();
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text, "You are not allowed to edit values.");
}

TEST_F(InfoPanelTest, OneToOneTableWithTwoMasterKeysInsertsTheMissingRow) {
    // The detail table is tied to its master by pairing FeatureId with FeatureId. It has to be
    // defined before Show, which builds the tree where its node appears.
    TMapTable* owners = FPipes->DetailTables()->New("Owners");
    owners->SetTableName("pipe_owner");
    owners->SetIndexFieldNames("FeatureId");
    owners->SetMasterFields("FeatureId");
    TInfoPanel& panel = Show({"P1", "P2"});
    TLayerNode* pipes = PipesNode();
    ASSERT_EQ(pipes->Tables.size(), 1u);
    panel.SelectItem(pipes->Tables[0]->TreeNode);
    ASSERT_EQ(panel.View(), TRecordView::rvTable);
    // Two pipes are selected, yet the field shows one plain text and not a mark for differing
    // values.
    EXPECT_EQ(panel.Fields()[FieldIndex("Owner")].Values.Text(), "Town");

    // Insert cannot tell which of two pipes a new row belongs to: it says so and adds nothing.
    panel.InsertRecord();
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text,
              "Multiple master keys. You will need to specify a value for FeatureId to establish the master-detail "
              "link.");

    // An edit, unlike an insert, needs no choice between the pipes, since it is meant for both
    // master keys.
    panel.EditValue(FieldIndex("Owner"), "Water board");
    FUI.AnswerMessage(mrYes);
    panel.PostValues();
    EXPECT_EQ(FUI.Prompts().back().Text, "Write the changes to 2 records?");
    // Each pipe ends with exactly one row: a row that was there is updated and a missing one is
    // inserted, without doubling the other.
    EXPECT_EQ(Sql("SELECT Label, Owner FROM pipe_owner JOIN features USING (FeatureId) ORDER BY Label;"),
              "P1|Water board\nP2|Water board\n");
    EXPECT_NE(std::find(panel.ChangedFields().begin(), panel.ChangedFields().end(), "Owner"),
              panel.ChangedFields().end());
}

// A table group lists its members, groups with their own members below them; a click on one
// shows that table's record.
TEST_F(InfoPanelTest, ATableGroupListsItsMembersAndAClickShowsOne) {
    // The structure is Records with Owners and Archive in it, and Former owners inside Archive.
    // The two groups have no table name or link fields, only the two real tables get them.
    TMapTable* records = FPipes->DetailTables()->New("Records");
    records->SetIsGroup(true);
    TMapTable* owners = records->DetailTables()->New("Owners");
    TMapTable* archive = records->DetailTables()->New("Archive");
    archive->SetIsGroup(true);
    TMapTable* former = archive->DetailTables()->New("Former owners");
    for (TMapTable* table : {owners, former}) {
        table->SetTableName("pipe_owner");
        table->SetIndexFieldNames("FeatureId");
        table->SetMasterFields("FeatureId");
    }
    TInfoPanel& panel = Show({"P1"});
    // Only the outermost group becomes a node below Pipes. Its members are reached through
    // GroupMembers.
    ASSERT_EQ(PipesNode()->Tables.size(), 1u);
    panel.SelectItem(PipesNode()->Tables[0]->TreeNode);
    ASSERT_TRUE(panel.ShowsTableGroup());
    std::vector<std::string> listed;
    // Depth counts from the shown group's direct members, which have 0, and the group itself is
    // not listed. Former owners has depth 1 and so gets two spaces, and a slash marks a group.
    for (const TGroupMember& m : panel.GroupMembers())
        listed.push_back(std::string(size_t(m.Depth) * 2, ' ') + m.Table->GetName() + (m.Group ? "/" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"Owners", "Archive/", "  Former owners"}));

    panel.ChooseGroupMember(former);
    // Both tables read pipe_owner, so the value Town could come from either. Only the pointer
    // tells which one is shown.
    EXPECT_EQ(panel.CurMapTable(), former);
    EXPECT_FALSE(panel.ShowsTableGroup());
    EXPECT_TRUE(panel.GroupMembers().empty());
    EXPECT_EQ(panel.Fields()[FieldIndex("Owner")].Values.Text(), "Town");
}

TEST_F(InfoPanelTest, AddComponentGivesOneLoggedRowPerFeature) {
    Db()->ServerId = 2;
    // The log is a database of its own beside the project's, p.db-log, and the count of logged
    // rows below is read from that file.
    Db()->AttachLog();
    Db()->InvalidateTables();
    TInfoPanel& panel = Show({"P1", "P2", "P3"});
    FUI.AnswerMessage(mrYes);
    // The result is the id of an added component, or 0 when the user declines and nothing is
    // added.
    const int64_t first = panel.AddComponent(FValve, true);
    EXPECT_GT(first, 0);
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text, "Add a component of class Valve to each of the 3 selected features of class Pipes?");
    EXPECT_EQ(Sql("SELECT group_concat(Label) FROM (SELECT Label FROM components JOIN features USING (FeatureId) "
                  "WHERE ComponentClassId = " + std::to_string(FValve->ClassId) + " ORDER BY Label);"),
              "P1,P2,P3\n");
    // The log gets a row for each inserted component, 3 for three pipes, and not one for the whole
    // action.
    EXPECT_EQ(sqlite_test::Shell(File() + "-log", "SELECT count(*) FROM updatelog WHERE TableName = 'components';"),
              "3\n");
    // No adds nothing.
    FUI.AnswerMessage(mrNo);
    EXPECT_EQ(panel.AddComponent(FValve, true), 0);
    EXPECT_EQ(Sql("SELECT count(*) FROM components;"), "3\n");
}

TEST_F(InfoPanelTest, DeletingAPhotographsLinkKeepsThePhotograph) {
    TInfoPanel& panel = Show({"P1"});
    ASSERT_NE(PipesNode()->PhotoNode, nullptr);
    panel.SelectItem(PipesNode()->PhotoNode->TreeNode);
    ASSERT_EQ(panel.ChooserText(), "920001");
    panel.DeleteRecord();
    // The service answers cdLinkOnly, so the question is the only call: an entry "delete 920001"
    // here would mean that the photograph itself had been given up.
    EXPECT_EQ(FServices.Calls, (std::vector<std::string>{"ask 920001"}));
    EXPECT_EQ(Sql("SELECT count(*) FROM photographs;"), "1\n");
    // The photograph was linked to both P1 and P2. Only the link of the selected pipe goes, and
    // P1's chooser is left empty.
    EXPECT_EQ(Sql("SELECT group_concat(Label) FROM photographs_link JOIN features USING (FeatureId);"), "P2\n");
    EXPECT_TRUE(panel.ChooserItems().empty());
}

// Lookup columns show their entries' texts and store what the entry stands for: its code, or
// without one its id in an integer column and its text in any other; a hidden entry is no
// longer offered but still names the records that hold it.
TEST_F(InfoPanelTest, LookupColumnsShowTheirTextsAndStoreTheirValues) {
    // List 7 takes no new entries and list 8 does. The entries cover each way of storing: with a
    // code (71, 81), without one (72, 83), hidden (73), and with a code that is no number for an
    // integer column (82).
    Sql("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, AllowAdd, Hidden) VALUES "
        "(7, 0, 'Materials', 0, 0), (8, 0, 'Sizes', 1, 0);"
        "INSERT INTO m_lookupvalues (ValueId, LookupListId, StoredCode, DisplayValue, DisplayOrdinal, Hidden) VALUES "
        "(71, 7, 'ST', 'Steel', 1, 0), (72, 7, NULL, 'Cast iron', 2, 0), (73, 7, 'PV', 'PVC', 3, 1), "
        "(81, 8, '100', 'DN 100', 1, 0), (82, 8, 'X', 'Odd', 2, 0), (83, 8, NULL, 'Big', 3, 0);"
        "UPDATE m_columns SET LookupListId=7 WHERE TableName='f_pipes' AND ColumnName='Material';"
        "UPDATE m_columns SET LookupListId=8 WHERE TableName='f_pipes' AND ColumnName='Diameter';");
    // The entries were written by the shell, behind the connection's back, so the lists have to be
    // read again.
    Db()->LookupLists().Load();
    // The column descriptions were read when the database opened; the structure editor sets
    // them this way as it saves.
    for (const char* column : {"Material", "Diameter"}) {
        TSQLColumn* described = Db()->FindColumn("f_pipes", column);
        ASSERT_NE(described, nullptr) << column;
        described->LookupListId = column[0] == 'M' ? 7 : 8;
        // The pointer is cleared together with the change of id, so that no list found earlier
        // stays beside the new number.
        described->LookupList = nullptr;
    }

    struct Case {
        // These are pasted into the UPDATE as SQL, so texts carry their own quotes and NULL has
        // none.
        std::string Material, Diameter;      // stored
        std::string MaterialText, DiameterText;  // shown
    };
    // A stored value is matched with a code or an id. Diameter 100 is the code of entry 81 and
    // shows DN 100, while 82 is no code in list 8 and is taken as the id of Odd.
    const Case shown[] = {
        {"'ST'", "100", "Steel", "DN 100"},
        {"'Cast iron'", "82", "Cast iron", "Odd"},
        {"'PV'", "83", "PVC", "Big"},        // a hidden entry still names old records
        {"'rusty'", "7", "rusty", "7"},      // values without an entry show as they are
        {"NULL", "NULL", "", ""},
    };
    for (const Case& c : shown) {
        SCOPED_TRACE(c.Material + " " + c.Diameter);
        Sql("UPDATE f_pipes SET Material=" + c.Material + ", Diameter=" + c.Diameter + " WHERE FeatureId=" + Id("P1") +
            ";");
        // The row was changed by the shell, so each case needs a new panel to read it.
        TInfoPanel& panel = Show({"P1"});
        const TRecordField& material = panel.Fields()[FieldIndex("Material")];
        const TRecordField& diameter = panel.Fields()[FieldIndex("Diameter")];
        EXPECT_EQ(material.Control, TValueControl::vcCombo);
        EXPECT_EQ(material.Values.Text(), c.MaterialText);
        EXPECT_EQ(diameter.Values.Text(), c.DiameterText);
        // PVC is hidden and missing from the choices, although the third case still shows it as a
        // value. The line for adding an entry appears only in the list that allows it.
        EXPECT_EQ(material.Choices.Items, (std::vector<std::string>{"Steel", "Cast iron"}));
        EXPECT_EQ(diameter.Choices.Items, (std::vector<std::string>{"DN 100", "Odd", "Big", AddLookupEntryText}));
    }

    struct Stored {
        std::string MaterialText, DiameterText;
        std::string Row;  // Material|Diameter after the post
    };
    // Odd has the code X, which does not fit the integer column, so its id 82 is stored. Cast iron
    // has no code and goes into the text column as its text, whereas Big, also without one, goes
    // into the integer column as 83.
    const Stored posts[] = {
        {"Steel", "DN 100", "ST|100"},
        {"Cast iron", "Odd", "Cast iron|82"},
        {"Steel", "Big", "ST|83"},
        {"", "", "|"},                       // an emptied drop-down stores null
        {"Copper", "DN 100", "|100"},        // not an entry of a list that takes none
    };
    for (const Stored& c : posts) {
        SCOPED_TRACE(c.MaterialText + " " + c.DiameterText);
        TInfoPanel& panel = Show({"P2"});
        panel.EditValue(FieldIndex("Material"), c.MaterialText);
        panel.EditValue(FieldIndex("Diameter"), c.DiameterText);
        panel.PostValues();
        // In SQL, joining a null with || makes the whole result null, so ifnull turns each column
        // into empty text first.
        EXPECT_EQ(Sql("SELECT ifnull(Material, '') || '|' || ifnull(Diameter, '') FROM f_pipes WHERE FeatureId=" +
                      Id("P2") + ";"),
                  c.Row + "\n");
    }

    // A new text in a list that takes new entries becomes an entry, and the record stores it.
    TInfoPanel& panel = Show({"P3"});
    panel.EditValue(FieldIndex("Diameter"), "DN 250");
    panel.PostValues();
    EXPECT_EQ(Sql("SELECT DisplayValue FROM m_lookupvalues WHERE LookupListId=8 ORDER BY ValueId DESC LIMIT 1;"),
              "DN 250\n");
    // The new entry has no code, so the integer column gets its id, the highest in the table, and
    // not the 250 that stands in the text.
    EXPECT_EQ(Sql("SELECT Diameter = (SELECT MAX(ValueId) FROM m_lookupvalues) FROM f_pipes WHERE FeatureId=" +
                  Id("P3") + ";"),
              "1\n");
    EXPECT_EQ(panel.Fields()[FieldIndex("Diameter")].Values.Text(), "DN 250");
}

TEST_F(InfoPanelTest, LinksOpenDocumentsAndAddressesOnly) {
    struct Case {
        std::string Text;
        bool Link;
        std::vector<std::string> Targets;
    };
    const std::string base = "/data/project";
    // Between # marks only the enclosed part counts, and of two such links the last one wins.
    // Relative paths start at the base folder, so ..\shared\a.doc leaves /data/project for
    // /data/shared, with its backslashes turned. Each line gives a target of its own.
    const std::vector<Case> cases = {
        {"see #http://example.org/a?b=1# for more", true, {"http://example.org/a?b=1"}},
        {"#https://x.org/# and #http://y.org/#", true, {"http://y.org/"}},
        {"./docs/plan.pdf", true, {"/data/project/docs/plan.pdf"}},
        {"..\\shared\\a.doc", true, {"/data/shared/a.doc"}},
        {"file:///tmp/a.odt\nwww.example.org", true, {"/tmp/a.odt", "www.example.org"}},
        {"C:\\maps\\a.tif", true, {"C:\\maps\\a.tif"}},
        {"plain words", false, {"plain words"}},
        {"#http://unclosed", true, {"#http://unclosed"}},
    };
    for (const Case& c : cases) {
        // The two functions must be used together: LinkTargets returns plain words as a target as
        // well, and only LooksLikeLink says that they are no link.
        EXPECT_EQ(LooksLikeLink(c.Text), c.Link) << c.Text;
        EXPECT_EQ(LinkTargets(c.Text, base), c.Targets) << c.Text;
    }

    // A click opens through the desktop's opener; a runnable file only after Yes.
    std::vector<std::string> opened;
    // The handler stands in for the desktop, so nothing is really opened. It refers to the local
    // vector opened and therefore has to be removed before the test ends.
    SetShellOpenHandler([&](const std::string& name) {
        opened.push_back(name);
        return true;
    });
    const std::string script = FFolder + "/run.desktop";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the first click.
    std::ofstream(script) << "[Desktop Entry]\nExec=rm -rf /\n";
    Sql("UPDATE f_pipes SET Material = './run.desktop' WHERE FeatureId = " + Id("P1") + ";");
    TInfoPanel& panel = Show({"P1"});
    const size_t material = FieldIndex("Material");
    EXPECT_TRUE(panel.Fields()[material].Link);
    FUI.AnswerMessage(mrNo);
    panel.LinkLabelClick(material);
    EXPECT_TRUE(opened.empty());
    FUI.AnswerMessage(mrYes);
    panel.LinkLabelClick(material);
    // The column holds ./run.desktop, but the opener gets the full path in the project folder, and
    // just once, since the click answered with No opened nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{script}));
    SetShellOpenHandler({});
}

TEST_F(InfoPanelTest, ScriptsOfAClassAreBoundIdsAndNeedTheRight) {
    struct Case {
        std::string AppData;
        std::vector<std::string> Titles;
    };
    // Only a list of numbers in square brackets counts, with spaces allowed. Any other text yields
    // no scripts at all, so "[1,2) OR 1=1 --]" does not even give the two it begins with.
    const std::vector<Case> cases = {
        {"[1,2]", {"Flush", "Inspect"}},
        {"[ 3 ]", {"Other"}},
        {"[1,2) OR 1=1 --]", {}},
        {"1,2", {}},
        {"[]", {}},
    };
    for (const Case& c : cases) {
        auto* cls = static_cast<TTarvikClass*>(Db()->RootFeatureClass->FindSubClass(std::string_view("Pipes")));
        ASSERT_NE(cls, nullptr);
        // The stream is replaced for each case and filled before Show, so that the new panel reads
        // this case's text.
        cls->AppData = std::make_unique<datacursors::TBytesStream>();
        cls->AppData->Write(c.AppData.data(), static_cast<int64_t>(c.AppData.size()));
        TInfoPanel& panel = Show({"P1"});
        std::vector<std::string> titles;
        for (const TScriptItem& s : panel.Scripts()) titles.push_back(s.Title);
        EXPECT_EQ(titles, c.Titles) << c.AppData;
        // The recorder lives as long as the test, so a call from the case before would otherwise
        // count for this one.
        FServices.Calls.clear();
        panel.RunScript(1);
        // A call is expected only in the first case, where Flush heads the list. For "[ 3 ]" the
        // class has a script, but asking for 1 must still run nothing.
        EXPECT_EQ(FServices.Calls.empty(), c.Titles.empty() || c.Titles[0] != "Flush") << c.AppData;
        // Scripts read the shown keys as a variable.
        EXPECT_EQ(Db()->SessionVars["FeatureId"], Id("P1"));
    }
    // One bad item rejects the whole list, and the 1 before it is not kept. The missing value is
    // distinct from a list that is merely empty.
    EXPECT_FALSE(ParseScriptIds("[1,x]").has_value());
    EXPECT_EQ(ParseScriptIds("[7, 8]"), (std::vector<int64_t>{7, 8}));
}

}  // namespace
}  // namespace tarvik
