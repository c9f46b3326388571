// The thematic query dialog and the schedule on the offscreen platform, with and without the
// database manager's docked forms (a fake builder stands in for them). Set
// TARVIK_QUERY_FORM_SHOTS to a folder to keep a picture of every page shown.
#include "dialogs/forms/QueryTypeForms.h"
#include "dialogs/forms/SQLFormHooks.h"
#include "dialogs/forms/ThematicQueryForms.h"

#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "projectdb/TarvikSQLite.h"
#include "platform/os/UIServices.h"
#include "symbology/Fill.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include "features/FeatureProjectFixture.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using enum TQueryType;

// Runs the query dialogs over a class of four road lines with known attribute values, and compares
// the pages, grids and labels with the query they build. This class takes the place of the SQL
// builder: a factory hands it to the form, and it records the statement it is given. The tests
// choose a type, move on with ShowPage, which can refuse, and finish with OK or reject. Factories
// and style handlers are global, so the fixture or the test clears them afterwards.
class TFakeQueryBuilder : public ISQLBuilder {
public:
    // The label belongs to its Qt parent, which deletes it. The builder keeps a plain pointer and
    // must not delete it.
    explicit TFakeQueryBuilder(QWidget* Parent) : FLabel(new QLabel("fake builder", Parent)) {}
    QWidget* Widget() override { return FLabel; }
    void SetSQL(TSQL* Sql) override { Edited = Sql; }
    // Counts the call and answers true from the first one on, so the form is never held back by
    // its SQL page.
    bool GetValues() override { return ++Calls > 0; }
    std::string Text() const override { return std::string(); }
    TSQL* Edited = nullptr;
    int Calls = 0;

private:
    QLabel* FLabel;
};

class QueryForms : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        FRoads = NewClass("Roads", {ft5Lines});
        TTarvikSQLite& db = *FRoads->ProjectDatabase();
        // An identifier cannot be bound as a parameter, so the table name is quoted into the
        // statement text. The values below are bound.
        const std::string table = db.QuoteIdent(FRoads->AttributeTable()->TableName, true);
        db.Execute("ALTER TABLE " + table + " ADD COLUMN kind TEXT");
        db.Execute("ALTER TABLE " + table + " ADD COLUMN lanes NUMERIC");
        // Four roads with three different kinds, and lanes from 1 to 4. The group and range tests
        // count on these numbers.
        const char* kinds[] = {"main", "main", "track", "lane"};
        for (int i = 0; i < 4; ++i) {
            const int64_t id = SaveLine(FRoads, {{0, double(i)}, {10, double(i)}}, "", "r" + std::to_string(i));
            // Replaces the attribute row if saving the line has already made one for this id, and
            // adds it otherwise.
            db.Execute("INSERT OR REPLACE INTO " + table + " (FeatureId, kind, lanes) VALUES (?, ?, ?)",
                       {id, kinds[i], int64_t(i + 1)});
        }
    }
    void TearDown() override {
        // Runs even when an ASSERT ends a test early. A factory may hold a reference to a local
        // variable of the test, so it must not stay registered.
        SetSQLFormFactories({});
        TFeatureProjectTest::TearDown();
    }
    static void Shot(QWidget& Form, const std::string& Name) {
        // Without the variable nothing is drawn or written. The result of save is not checked, so
        // a bad folder does not fail the test.
        if (const char* folder = std::getenv("TARVIK_QUERY_FORM_SHOTS"))
            Form.grab().save(QString::fromStdString(std::string(folder) + "/" + Name + ".png"));
    }
    TGeoFeature* FRoads = nullptr;
};

TEST_F(QueryForms, PagesFollowTheTypeAndRunBuildsTheQuery) {
    TSQLFormFactories factories;
    TFakeQueryBuilder* builder = nullptr;
    factories.NewSQLBuilder = [&builder](QWidget* Parent) {
        auto b = std::make_unique<TFakeQueryBuilder>(Parent);
        // Keeps a plain pointer before ownership passes to the caller. It may be used as long as
        // the form lives.
        builder = b.get();
        return std::unique_ptr<ISQLBuilder>(std::move(b));
    };
    // Has to come before the form is made, since the form asks the factory for its builder.
    SetSQLFormFactories(factories);
    TGeoQuery* q = FRoads->GeoQueries()->Add();
    q->SetName("Kinds");
    q->SetIsNew(true);
    TThematicQueryPropertiesForm form;
    form.SetQuery(q);
    form.resize(644, 496);
    form.show();
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->Edited, q->SQL());
    EXPECT_TRUE(form.SQLSourceRadio->isEnabled());
    Shot(form, "query");
    // No type yet: the first page cannot be left.
    EXPECT_FALSE(form.ShowPage(TThematicQueryModel::tpSummary));
    form.GroupRadio->setChecked(true);
    EXPECT_TRUE(form.PageControl1->isTabVisible(TThematicQueryModel::tpGroupBy));
    EXPECT_FALSE(form.PageControl1->isTabVisible(TThematicQueryModel::tpRanges));
    ASSERT_TRUE(form.ShowPage(TThematicQueryModel::tpGroupBy));
    const int kind = form.Field1Combo->findText("kind");
    // findText gives -1 for a missing entry, and setting that index would clear the choice without
    // a word.
    ASSERT_GE(kind, 0);
    form.Field1Combo->setCurrentIndex(kind);
    Shot(form, "groupby");
    ASSERT_TRUE(form.ShowPage(TThematicQueryModel::tpStyle));
    EXPECT_EQ(form.LayersGrid->rowCount(), 4);  // the query and lane, main, track
    Shot(form, "style");
    form.OKButtonClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(q->QueryType(), qtGroup);
    // One child query for each different kind. The two "main" roads share one.
    EXPECT_EQ(q->ChildQueries()->Count(), 3);

    // Bar charts rename the slice labels; the range pages show the counts.
    TGeoQuery* r = FRoads->GeoQueries()->Add();
    r->SetName("Lanes");
    TThematicQueryPropertiesForm ranges;
    ranges.SetQuery(r);
    ranges.show();
    ranges.BarRadio->setChecked(true);
    EXPECT_EQ(ranges.SliceNameLabel->text(), "Bar name:");
    ranges.PieRadio->setChecked(true);
    EXPECT_EQ(ranges.SlicesLabel->text(), "Slices:");
    ranges.RangeRadio->setChecked(true);
    ASSERT_TRUE(ranges.ShowPage(TThematicQueryModel::tpQuantity));
    ranges.RangeFieldCombo->setCurrentIndex(ranges.RangeFieldCombo->findText("lanes"));
    ASSERT_TRUE(ranges.ShowPage(TThematicQueryModel::tpRanges));
    // A fixed seed makes the form's random choices the same in every run, so it is set before a
    // method is chosen.
    ranges.Model.Random = std::make_unique<TRangeRandom>(5);
    ranges.Model.ChooseMethod(TIntervalType::itRegular);
    // The model was changed directly and not through the form's controls, so the grid has to be
    // filled again by hand.
    ranges.FillRangeGrid();
    ASSERT_EQ(ranges.RangeGrid->rowCount(), 3);
    // Lanes from 1 to 4 in three equal ranges make steps of 1. The last range starts at 3 and is
    // open at the top, and the first holds the single road with one lane.
    EXPECT_EQ(ranges.RangeGrid->item(2, 2)->text(), "3+");
    EXPECT_EQ(ranges.RangeGrid->item(0, 3)->text(), "1");
    Shot(ranges, "ranges");
    ranges.reject();
}

// The range dialog's legend: samples of the query's style and of each range's style, a click
// on them opens their editors, "..." gives the query another style.
TEST_F(QueryForms, TheRangeLegendShowsStyleSamplesAndEditsThem) {
    TNewStyles& styles = *Project->NewStyles();
    TNewStyle* ranges = styles.NewGroup("Lanes");
    for (TColor colour : {TColor(0x0000FF), TColor(0x00FF00), TColor(0xFF0000)}) {
        TNewStyle* member = ranges->ChildStyles()->New("lanes " + std::to_string(colour));
        auto* fill = static_cast<TFill*>(member->StyleElements()->Add(TStyleElementType::etFill));
        fill->SetFillType(TFillType::ftSolid);
        fill->SetFillColor(colour);
    }
    TNewStyle* other = styles.New("Other");
    TGeoQuery* query = FRoads->GeoQueries()->Add();
    query->SetName("By lanes");
    query->SetQueryType(qtRange);
    // Three child queries for the three styles in the group, so every range has a style to show.
    for (const char* name : {"one", "two", "three"}) query->ChildQueries()->New(name);
    query->SetDefaultStyle(ranges);

    std::vector<std::string> opened;
    // Notes the form, the style and the feature in one string, so the list shows which editors
    // were opened, for what and in which order.
    SetStyleDialogHandler([&](const std::string& Form, TNewStyle* Style, TCustomFeature* Feature) {
        opened.push_back(Form + " " + Style->GetName() + (Feature ? " of " + Feature->GetName() : std::string()));
        return mrOk;
    });
    SetSelectStyleHandler([&](const std::string&, TNewStyles&, TNewStyle*, bool) { return other; });
    {
        // Lives in its own block, so the form is gone before the handlers are removed.
        TRangeQueryForm form;
        form.SetQuery(query);
        form.resize(420, 480);
        form.show();
        ASSERT_EQ(form.LegendGrid->rowCount(), 4);
        EXPECT_EQ(form.StyleEdit->text(), "Lanes");
        // Each range row's sample is drawn in its style's colour.
        auto* pages = form.findChild<QTabWidget*>();
        ASSERT_NE(pages, nullptr);
        // The grid's page has to be in front before its picture is taken. It is found by its
        // caption, whatever its position.
        for (int i = 0; i < pages->count(); ++i)
            if (pages->tabText(i) == "Legend") pages->setCurrentIndex(i);
        // Takes the viewport and not the whole grid, because visualRect counts from the viewport,
        // without the headers.
        const QImage legend = form.LegendGrid->viewport()->grab().toImage();
        for (int row = 1; row <= 3; ++row) {
            const QRect cell = form.LegendGrid->visualRect(form.LegendGrid->model()->index(row, 1));
            const QColor centre = legend.pixelColor(cell.center());
            EXPECT_NE(centre, QColor(Qt::white)) << "row " << row << " shows no sample";
        }
        form.LegendCellClicked(0, 0);
        form.LegendCellClicked(2, 0);  // a label cell: edited in place, no dialog
        form.LegendCellClicked(2, 1);
        // The click on the label cell adds nothing. The query's own row opens the style's
        // properties, and a range's sample opens the group editor with the whole group and the
        // query.
        EXPECT_EQ(opened, (std::vector<std::string>{"TNewStylePropertiesForm Lanes", "TGroupStylesForm Lanes of By lanes"}));
        form.StyleButton->click();
        // The query has the new style at once, without an OK in the form.
        EXPECT_EQ(query->DefaultStyle(), other);
        EXPECT_EQ(form.StyleEdit->text(), "Other");
    }
    SetStyleDialogHandler(nullptr);
    SetSelectStyleHandler(nullptr);
}

TEST_F(QueryForms, WithoutTheDatabaseManagerTheSQLSourceIsOff) {
    TGeoQuery* q = FRoads->GeoQueries()->Add();
    q->SetName("Q");
    TThematicQueryPropertiesForm form;
    form.SetQuery(q);
    // No factory is registered in this test, so the form has no builder to offer. A label fills
    // the SQL page in its place.
    EXPECT_FALSE(form.SQLSourceRadio->isEnabled());
    EXPECT_NE(form.Pages[TThematicQueryModel::tpSQL]->findChild<QLabel*>(), nullptr);
}

TEST_F(QueryForms, ScheduleEnablesItsControlsWithTheAutomaticBox) {
    TGeoQuery* q = FRoads->GeoQueries()->Add();
    // The interval is stored in hours: 0.5 is half an hour and shows as 30 minutes.
    q->SetRegenInterval(0.5);
    TRegenerateQueryForm form;
    form.SetQuery(q);
    EXPECT_EQ(form.IntervalEdit->text(), "30");
    EXPECT_EQ(form.IntervalCombo->currentText(), "minutes");
    EXPECT_FALSE(form.IntervalRadio->isEnabled());
    form.AutoRegenCheck->setChecked(true);
    EXPECT_TRUE(form.IntervalRadio->isEnabled());
    Shot(form, "schedule");
    // Save writes the schedule to the query and keeps the number it was given in Choice.
    form.Save(2);
    EXPECT_EQ(form.Choice, 2);
    EXPECT_TRUE(q->AutoRegen());
}

TEST_F(QueryForms, ScheduleButtonKeepsTheScheduleAndRegenerateNowRuns) {
    struct Case {
        const char* Button;
        bool Runs;
    };
    // "OK" keeps just the schedule and leaves the query dialog open. "Regenerate now" also accepts
    // the query dialog, which writes the chosen type.
    for (const Case& c : {Case{"OK", false}, Case{"Regenerate now", true}}) {
        TGeoQuery* q = FRoads->GeoQueries()->Add();
        q->SetName(c.Button);
        TThematicQueryPropertiesForm form;
        form.SetQuery(q);
        form.show();
        form.SelectRadio->setChecked(true);
        WhenModal([&c](QWidget* Schedule) {
            // findChild gives the first match, here the automatic box. Ticking it enables the
            // radio buttons, so it comes first.
            Schedule->findChild<QCheckBox*>()->setChecked(true);
            Schedule->findChild<QRadioButton*>()->setChecked(true);  // "at startup"
            ButtonNamed(Schedule, c.Button)->click();
        });
        form.ScheduleBtn->click();
        EXPECT_TRUE(q->AutoRegen()) << c.Button;
        // An interval of -1 stands for regenerating at startup.
        EXPECT_EQ(q->RegenInterval(), -1) << c.Button;
        EXPECT_EQ(form.result() == QDialog::Accepted, c.Runs) << c.Button;
        // After "OK" the select type is still in the open form alone, so the query itself has no
        // type yet.
        EXPECT_EQ(q->QueryType(), c.Runs ? qtSelect : qtNone) << c.Button;
        if (!c.Runs) {
            form.reject();
            EXPECT_TRUE(q->AutoRegen()) << "a schedule confirmed in its own dialog stays";
        }
    }
}

}  // namespace
}  // namespace tarvik
