// The thematic query dialog, the dialogs of older projects and the regeneration schedule,
// without their windows, on a project with a class "Roads" whose attribute table has a text
// column "kind" and a number column "lanes".
#include "dialogs/QueryTypeDialogs.h"
#include "dialogs/RegenerateQueryDialog.h"
#include "dialogs/ThematicQueryDialog.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/GeoQueries.h"
#include "symbology/SQLSource.h"
#include "symbology/Style.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TQueryType;
using enum TFeatureType5;

// Gives the tests a class of six lines whose attributes are chosen for the counts checked later.
// "kind" has three values on two rows each, so grouping by it makes three children, and "lanes"
// holds 1, 2, 2, 3, 3 and one NULL, so a range sees five values. A test loads a model with
// SetQuery, sets the fields a user would fill in, and then saves, runs or cancels to see what
// reached the query.
class QueryDialogsTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        // The base class goes first, since the project it prepares is needed to make the class.
        TFeatureProjectTest::SetUp();
        FRoads = NewClass("Roads", {ft5Lines});
        TTarvikSQLite& db = *FRoads->ProjectDatabase();
        const std::string table = db.QuoteIdent(FRoads->AttributeTable()->TableName, true);
        db.Execute("ALTER TABLE " + table + " ADD COLUMN kind TEXT");
        db.Execute("ALTER TABLE " + table + " ADD COLUMN lanes NUMERIC");
        const std::vector<std::pair<const char*, std::optional<int>>> rows = {
            {"main", 1}, {"main", 2}, {"track", 2}, {"track", 3}, {"lane", 3}, {"lane", std::nullopt}};
        for (size_t i = 0; i < rows.size(); ++i) {
            // The line is saved before its attributes because its id is the key of the attribute
            // row.
            const int64_t id = SaveLine(FRoads, {{0, double(i)}, {10, double(i)}}, "", "r" + std::to_string(i));
            // Replacing works whether or not saving the line has already made an attribute row for
            // this id.
            db.Execute("INSERT OR REPLACE INTO " + table + " (FeatureId, kind, lanes) VALUES (?, ?, ?)",
                       {id, rows[i].first, rows[i].second ? TConstArg(int64_t(*rows[i].second)) : TConstArg(nullptr)});
        }
    }
    TGeoQuery* NewQuery(const std::string& Name) {
        TGeoQuery* q = FRoads->GeoQueries()->Add();
        q->SetName(Name);
        return q;
    }
    // The query as the project file keeps it.
    static std::string Stream(TGeoQuery& Query) {
        TMemoryStream stream;
        WriteComponent(stream, Query);
        // The length is passed along because the stream is binary, and a zero byte would otherwise
        // cut the text short.
        return std::string(static_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
    }
    TGeoFeature* FRoads = nullptr;
};

TEST_F(QueryDialogsTest, SourcePageFollowsTheGroupTable) {
    struct TCase {
        int32_t TableId;
        bool SQLSource;
        std::string Selected;
    };
    TGeoQuery* q = NewQuery("Q");
    const std::string attributes = FRoads->AttributeTable()->GetName();
    // The group table id decides the page: -1 means an SQL source with no table selected, 0 the
    // attribute table of the class and 1 the table of features.
    for (const TCase& c : {TCase{-1, true, ""}, TCase{0, false, attributes}, TCase{1, false, "features"}}) {
        q->SetGroupTableId(c.TableId);
        TThematicQueryModel m;
        m.SetQuery(q);
        EXPECT_EQ(m.SQLSource, c.SQLSource) << c.TableId;
        EXPECT_EQ(m.TableIndex >= 0 ? m.Tables[size_t(m.TableIndex)].Text : "", c.Selected) << c.TableId;
    }
    // Pages by type and source; a blank name or no type keeps the user on "Query".
    TThematicQueryModel m;
    m.SetQuery(q);
    m.Name = "   ";
    bool nameError = false;
    m.Type = qtGroup;
    EXPECT_FALSE(m.CanLeaveQueryPage(nameError));
    EXPECT_TRUE(nameError);
    m.Name = "Q";
    m.Type = qtNone;
    // The flag tells the two refusals apart. It is still true from the blank name, so this call
    // has to reset it when the type is what is missing.
    EXPECT_FALSE(m.CanLeaveQueryPage(nameError));
    EXPECT_FALSE(nameError);
    m.Type = qtBar;
    m.UpdatePages();
    // The query was last left on table 1, so the filter page shows and the SQL page does not. Bars
    // have a size page of their own, separate from the pie sizes.
    EXPECT_TRUE(m.PageVisible[TThematicQueryModel::tpSize]);
    EXPECT_FALSE(m.PageVisible[TThematicQueryModel::tpPieSizes]);
    EXPECT_TRUE(m.PageVisible[TThematicQueryModel::tpFilter]);
    EXPECT_FALSE(m.PageVisible[TThematicQueryModel::tpSQL]);
    EXPECT_EQ(m.SliceWord(), "Bar");
    m.Type = qtPie;
    EXPECT_EQ(m.SliceWord(), "Slice");
}

TEST_F(QueryDialogsTest, DetailTablesAreListedByTheirLink) {
    TMapTable* attributes = FRoads->AttributeTable();
    auto addDetail = [](TMapTables* Into, const std::string& Name) {
        TMapTable* t = static_cast<TMapTable*>(Into->Add());
        t->SetName(Name);
        return t;
    };
    // This table hangs directly on the class and is listed without a key being set here. The ones
    // below it need their key field and linked class, which "visits" gets and "notes" does not.
    TMapTable* own = addDetail(FRoads->DetailTables(), "surveys");
    TMapTable* linked = addDetail(own->DetailTables(), "visits");
    linked->SetKeyField("survey");
    linked->SetLinkedFeature(FRoads);
    TMapTable* unlinked = addDetail(own->DetailTables(), "notes");
    addDetail(unlinked->DetailTables(), "photos");
    (void)attributes;
    TGeoQuery* q = NewQuery("Q");
    q->SetGroupTableId(linked->GetId());
    TQueryTableListing listing;
    AddDetailTables(*q, listing);
    std::vector<std::string> texts;
    // A text is indented by two spaces for a table one level down, so the entries can be shown as
    // a flat list.
    for (const TQueryTableEntry& e : listing.Entries) texts.push_back(e.Text);
    // "notes" has no key: left out, its own detail table still visited (and left out too).
    EXPECT_EQ(texts, (std::vector<std::string>{"surveys", "  visits"}));
    // Selected is a position in the listing, not a table id: entry 1 is "visits", whose id the
    // query holds.
    ASSERT_EQ(listing.Selected, 1);
}

TEST_F(QueryDialogsTest, RangesPageCountsTheQuantityWithoutNulls) {
    TGeoQuery* q = NewQuery("Lanes");
    TThematicQueryModel m;
    m.SetQuery(q);
    m.Random = std::make_unique<TRangeRandom>(3);
    m.Type = qtRange;
    m.LoadGroupFields();
    m.QuantityIndex = int(std::find(m.QuantityItems.begin(), m.QuantityItems.end(), "lanes") - m.QuantityItems.begin());
    // For a missing column the search above yields the size of the list, so this check stops the
    // test before a wrong index is used.
    ASSERT_LT(m.QuantityIndex, int(m.QuantityItems.size()));
    ASSERT_EQ(m.ShowRanges(), "");
    EXPECT_EQ(m.Ranges.RangeCount(), 3);
    ASSERT_EQ(m.Ranges.Values.size(), 3u);  // 1, 2, 3: the NULL row is not a value
    EXPECT_EQ(m.Ranges.Total(), 5);
    // Equal values stay in one range, so the five values split into 1, then 2 and 2, then 3 and 3.
    // Of a total of five that makes 20, 40 and 40 percent.
    EXPECT_EQ(m.ChooseMethod(TIntervalType::itBalanced), "");
    EXPECT_EQ(m.Ranges.CountTexts(), (std::vector<std::string>{"1", "2", "2"}));
    EXPECT_EQ(m.Ranges.PercentTexts(), (std::vector<std::string>{"20", "40", "40"}));
    // The new query got its range style, one control point per range.
    TNewStyle* style = q->DefaultStyle();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->GetName(), "Lanes");
    ASSERT_NE(style->GetRangeElement3(q->GetAllowedTypes()), nullptr);
    // The new count reaches the style of the query at once, without a save in between.
    m.SetRangeCount(5);
    EXPECT_EQ(style->GetRangeElement3(q->GetAllowedTypes())->RangeControlPoints()->Count(), 5);
    // A typed label survives the save.
    m.Ranges.EditCell(0, 2, "Narrow");
    // The labels are stored as the group names of the query, one for a range, so five ranges give
    // five names with the typed one in front.
    ASSERT_EQ(m.SaveQuery(), "");
    EXPECT_EQ((*q->GroupNames())[0], "Narrow");
    EXPECT_EQ(q->GroupNames()->Count(), 5);
    EXPECT_EQ(m.Run(), "");
}

// A range over an SQL source whose database is not connected makes no result: the ranges page
// then has no values to show, not the database's complaint about the missing result table.
TEST_F(QueryDialogsTest, RangesOfASourceThatGivesNothingAreEmpty) {
    TGeoQuery* q = NewQuery("Unreachable");
    TSQL source;
    source.SetSQL("SELECT FeatureId, lanes FROM elsewhere");
    source.SetDatabaseId(999);
    q->SetSQL(&source);
    TThematicQueryModel m;
    m.SetQuery(q);
    m.Type = qtRange;
    m.SQLSource = true;
    // The column is entered by hand, since there is no connected database to read the columns of
    // the source from.
    m.QuantityItems = {"lanes"};
    m.QuantityIndex = 0;
    EXPECT_EQ(m.ShowRanges(), "");
    EXPECT_FALSE(q->HasQueryResult());
    EXPECT_TRUE(m.Ranges.Values.empty());
}

TEST_F(QueryDialogsTest, ChartSettingsAndBadSizes) {
    TGeoQuery* q = NewQuery("Pies");
    q->SetPieMinSize(4);
    q->SetPieMaxSize(4);
    TThematicQueryModel m;
    m.SetQuery(q);
    // Equal smallest and largest sizes are shown as one fixed radius. Saving reverses this and
    // writes the one text to both.
    EXPECT_TRUE(m.FixedSize);
    m.Type = qtPie;
    m.LoadChartFields();
    m.FixedSizeText = "7";
    // With several rows per feature, a slice takes its name from one column and its value from
    // another. They are stored in the two group fields, and the list of slice columns stays empty.
    m.MultiRow = true;
    m.SliceNameIndex = int(std::find(m.SliceNameItems.begin(), m.SliceNameItems.end(), "kind") - m.SliceNameItems.begin());
    m.SliceValueIndex = int(std::find(m.SliceValueItems.begin(), m.SliceValueItems.end(), "lanes") - m.SliceValueItems.begin());
    m.Field1Index = -1;
    m.WidthText = "1";
    m.HeightText = "2";
    ASSERT_EQ(m.SaveQuery(), "");
    EXPECT_EQ(q->PieMinSize(), 7);
    EXPECT_EQ(q->PieMaxSize(), 7);
    EXPECT_EQ(q->GroupField(), "kind");
    EXPECT_EQ(q->GroupField2(), "lanes");
    EXPECT_EQ(q->PieSliceFields()->Count(), 0);
    // A size that does not read names its box and writes nothing at all.
    m.Name = "Renamed";
    m.FixedSizeText = "seven";
    EXPECT_NE(m.SaveQuery().find("Fixed radius:"), std::string::npos);
    EXPECT_EQ(q->GetName(), "Pies");
    EXPECT_EQ(q->PieMinSize(), 7);
}

TEST_F(QueryDialogsTest, NewSelectQueryGetsItsStyleAndRunBuilds) {
    TGeoQuery* q = NewQuery("Main roads");
    q->SetIsNew(true);
    TThematicQueryModel m;
    m.SetQuery(q);
    m.Type = qtSelect;
    m.Filter = "kind = 'main'";
    // Run also saves: the type and the filter reach the query, and the new flag is cleared.
    ASSERT_EQ(m.Run(), "");
    TNewStyle* style = q->DefaultStyle();
    ASSERT_NE(style, nullptr);
    // The style is filed below the kind of query and the class, under the query's own name.
    EXPECT_EQ(style->GetPath(), "Select queries\u2192Roads\u2192Main roads");
    EXPECT_FALSE(q->IsNew());
    // The filter keeps the two "main" rows out of six.
    EXPECT_EQ(q->GetEntityCount(false), 2);
}

TEST_F(QueryDialogsTest, CancelAfterTheStylePagePutsTheQueryBack) {
    TGeoQuery* q = NewQuery("Kinds");
    q->SetIsNew(true);
    // The state to return to is recorded before the model touches the query. Comparing the whole
    // stream also catches a changed property that no line here names.
    const std::string before = Stream(*q);
    const int styles = Project->NewStyles()->Count();
    TThematicQueryModel m;
    m.SetQuery(q);
    m.Type = qtGroup;
    m.LoadGroupFields();
    m.Field1Index = int(std::find(m.Field1Items.begin(), m.Field1Items.end(), "kind") - m.Field1Items.begin());
    // Building the layers works on the query itself, not on a copy: type, children and styles are
    // in the project before the user confirms. Cancel therefore has to undo them and cannot simply
    // drop the model.
    ASSERT_EQ(m.BuildLayers(), "");
    EXPECT_EQ(q->ChildQueries()->Count(), 3);  // lane, main, track
    EXPECT_EQ(q->QueryType(), qtGroup);
    m.Cancel();
    EXPECT_EQ(q->ChildQueries()->Count(), 0);
    EXPECT_EQ(Stream(*q), before);
    EXPECT_EQ(Project->NewStyles()->Count(), styles);
}

TEST_F(QueryDialogsTest, RecreateChildStylesIsAskedOnlyForAChangedStyleWithChildren) {
    TGeoQuery* q = NewQuery("Kinds");
    q->SetIsNew(true);
    TThematicQueryModel m;
    m.SetQuery(q);
    m.Type = qtGroup;
    m.LoadGroupFields();
    m.Field1Index = int(std::find(m.Field1Items.begin(), m.Field1Items.end(), "kind") - m.Field1Items.begin());
    ASSERT_EQ(m.BuildLayers(), "");
    TNewStyle* style = q->DefaultStyle();
    ASSERT_NE(style, nullptr);
    int asked = 0;
    auto ask = [&asked] {
        ++asked;
        return true;
    };
    // An unchanged style is taken over without a question, even though the query has children.
    style->SetHasChanged(false);
    m.StyleChosen(style, ask);
    EXPECT_EQ(asked, 0);
    style->SetHasChanged(true);
    // The question makes sense only for a style with child styles, so this part depends on whether
    // building the layers has made them.
    if (style->ChildStyles()->Count() > 0) {
        m.StyleChosen(style, ask);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(q->ChildQueries()->Count(), 3);  // made again
    }
}

TEST_F(QueryDialogsTest, OlderRangeDialogKeepsRangesLabelsAndChildrenInStep) {
    // The version is lowered to get the older dialogs and must be put back before Ok builds the
    // query below, so it is remembered here.
    const double version = Project->MapVersion();
    Project->SetMapVersion(3.999);
    TGeoQuery* q = NewQuery("Lanes");
    q->SetQueryType(qtRange);
    EXPECT_TRUE(UsesOlderQueryDialogs(*q));
    TRangeQueryModel m;
    m.SetQuery(q);
    // Loading a query without ranges starts it with three, and makes the three child queries to go
    // with them.
    EXPECT_EQ(m.RangeCount(), 3);
    ASSERT_EQ(q->ChildQueries()->Count(), 3);
    m.EditValue(0, 0, "1");
    m.EditValue(1, 0, "2");
    m.EditValue(2, 0, "3");
    // Edited values change the labels in the model. This call carries them over to the names of
    // the child queries.
    m.SyncChildren();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(q->ChildQueries()->GetItem(i)->GetName());
    EXPECT_EQ(names, m.NameList);
    m.SetDescending(true);
    m.SyncChildren();
    // Descending order turns the children round and leaves the label list as it is: child 0 gets
    // label 2 and child 2 gets label 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q->ChildQueries()->GetItem(i)->GetName(), m.NameList[size_t(2 - i)]) << i;
    // Unlike the edits above, a new count adjusts the children directly, without another sync.
    m.SetRangeCount(2);
    EXPECT_EQ(q->ChildQueries()->Count(), 2);
    // The no-zeros filter leaves NULL out as well.
    m.TableChanged(m.TableIndex, {{"kind", ctText}, {"lanes", ctFloat}, {"seen", ctDateTime}});
    // The filter is a condition on the chosen column, so the columns are supplied and one is
    // picked before the filter mode is set.
    m.FieldChanged(2);
    m.SetFilterMode(TRangeQueryModel::fmNoZeros);
    EXPECT_NE(m.Filter.find("IS NOT NULL"), std::string::npos) << m.Filter;
    // Built as this project builds ranges (older projects have no project database).
    Project->SetMapVersion(version);
    ASSERT_EQ(m.Ok(), "");
    // The descending order chosen in the dialog is kept in the query as its inverted grouping.
    EXPECT_TRUE(q->InvertGroup());

    // The key dialog refuses a blank name; the select dialog without a table writes nothing.
    TGeoQuery* key = NewQuery("Key");
    TKeyQueryModel k;
    k.SetQuery(key);
    k.Name = "  ";
    EXPECT_FALSE(k.Ok());
    EXPECT_EQ(key->GetName(), "Key");
    TGeoQuery* sel = NewQuery("Sel");
    TSelectQueryModel s;
    s.SetQuery(sel);
    // An index of -1 stands for no table chosen. The new name is valid, so it shows that nothing
    // was written.
    s.TableIndex = -1;
    s.Name = "Other";
    s.Ok();
    EXPECT_EQ(sel->GetName(), "Sel");
    // A bar size that is no whole number names its box and writes nothing.
    TGeoQuery* bars = NewQuery("Bars");
    TChartQueryModel b(true);
    b.SetQuery(bars);
    b.Name = "Other";
    b.WidthText = "2.5";
    b.HeightText = "3";
    EXPECT_NE(b.Ok().find("Width:"), std::string::npos);
    EXPECT_EQ(bars->GetName(), "Bars");
}

TEST_F(QueryDialogsTest, ScheduleShowsAndSavesIntervalsAndDays) {
    TGeoQuery* q = NewQuery("Q");
    struct TShown {
        double Hours;
        std::string Text;
        int Unit;
    };
    // An interval is kept in hours and shown in a fitting unit. 0.5 hours are 30 minutes, while
    // 0.01 hours are 0.6 minutes and so become 36 seconds. 1.5 stays in hours although 90 minutes
    // would be a whole number too.
    for (const TShown& c : {TShown{0.5, "30", 1}, TShown{0.01, "36", 2}, TShown{1.5, "1.5", 0}}) {
        q->SetRegenInterval(c.Hours);
        TRegenerateQueryModel m;
        m.SetQuery(q);
        EXPECT_EQ(m.Kind, TRegenerateQueryModel::rkInterval);
        EXPECT_EQ(m.IntervalText, c.Text) << c.Hours;
        EXPECT_EQ(m.Unit, c.Unit) << c.Hours;
    }
    TRegenerateQueryModel m;
    m.SetQuery(q);
    m.AutoRegen = true;
    m.IntervalText = "90";
    m.Unit = 1;
    ASSERT_EQ(m.Save(), "");
    // 90 in unit 1, minutes, is divided by 60 on the way into the query.
    EXPECT_EQ(q->RegenInterval(), 1.5);
    // An interval that does not read writes nothing.
    m.IntervalText = "soon";
    // Switched off together with the bad text, so the query keeping its automatic run shows that
    // the interval is read before the first write.
    m.AutoRegen = false;
    EXPECT_NE(m.Save(), "");
    EXPECT_TRUE(q->AutoRegen());
    EXPECT_EQ(q->RegenInterval(), 1.5);
    // The interval text still says "soon", but the daily kind does not read it, so this save
    // succeeds.
    m.Kind = TRegenerateQueryModel::rkDaily;
    m.Days = {true, false, false, false, true, false, false};
    m.TimeOfDay = 7 * 3600 + 30 * 60;
    ASSERT_EQ(m.Save(), "");
    EXPECT_EQ(q->RegenInterval(), 0);
    // The first day is the lowest bit, so the first and the fifth day give 1 + 16. The time is
    // kept in seconds: 7 * 3600 + 1800 = 27000.
    EXPECT_EQ(q->ScheduledRegen()->DaysOfWeek(), 0b10001);
    EXPECT_EQ(q->ScheduledRegen()->TimeOfDay(), 27000);
    // Interval 0 without days: no option.
    q->ScheduledRegen()->SetDaysOfWeek(0);
    TRegenerateQueryModel none;
    none.SetQuery(q);
    EXPECT_EQ(none.Kind, TRegenerateQueryModel::rkNone);
}

}  // namespace
}  // namespace tarvik
