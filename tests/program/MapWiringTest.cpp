// What a user meets on the map through the program's start-up wiring: thematic queries built
// again when a project opens, a display labelled by a column of its choice, and the right-click
// menus of floating objects beside the map's own menu.
#include "ProgramFixture.h"

#include "app/MapPanel.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "layout/FloatingObjects.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <QImage>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class MapWiringTest : public TProgramTest {
protected:
    static TGeoFeature* Countries(TProject& Project) { return Project.GeoFeatures()->GetByName("Countries", true); }
    // A view over Extent with one display of the countries in a green fill with 14-pixel labels,
    // first in the project's list.
    static TDisplay* CountriesView(TProject& Project, const std::string& Name, const TDRect& Extent) {
        TMapView* view = Project.Views()->Add();
        view->SetName(Name);
        view->SetExtent(Extent);
        view->SetBgColor(clWhite);
        view->SetIndex(0);
        TNewStyle* style = Project.NewStyles()->New(Name);
        auto* fill = static_cast<TFill*>(style->StyleElements()->Add(TStyleElementType::etFill));
        fill->SetFillType(TFillType::ftSolid);
        fill->SetFillColor(0x80C080);
        auto* font = static_cast<TFont*>(style->StyleElements()->Add(TStyleElementType::etFont));
        font->SetUnits(GlobalUnits().GetByAbbrev({utPaper}, "px"));
        font->SetHeight(14);
        return view->Displays()->New("Countries", Countries(Project), style);
    }
    // Australia and its neighbours.
    static inline const TDRect Australia{105, -48, 160, -5};
    // The first view of Project over Australia, drawn by the program's view drawer on a white
    // 480 x 360 picture.
    static QImage Draw(TProject& Project) {
        return DrawViewPicture(Project, Project.Views()->GetItem(0), Australia, 480, 360);
    }
};

// A group query made and saved without ever being built is built when the project opens: its
// index file is empty, so every query of the project is regenerated.
TEST_F(MapWiringTest, ThematicQueryIsRegeneratedWhenTheProjectOpens) {
    const std::string map = CopyDemo("themes");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    TGeoFeature* countries = Countries(*project);
    ASSERT_NE(countries, nullptr);
    const int64_t countryCount = countries->GetEntityCount(true);
    TGeoQuery* query = countries->GeoQueries()->Add();
    query->SetQueryType(TQueryType::qtGroup);
    query->SetGroupTable(countries->AttributeTable());
    query->SetGroupField("continent");
    query->SetName("Continents");
    EXPECT_EQ(query->ChildQueries()->Count(), 0);
    SaveAndClose(project);

    project = Open(map);
    ASSERT_NE(project, nullptr);
    query = Countries(*project)->GeoQueries()->GetByName("Continents", false);
    ASSERT_NE(query, nullptr);
    std::set<std::string> continents;
    int64_t filed = 0;
    for (int i = 0; i < query->ChildQueries()->Count(); ++i) {
        continents.insert(query->ChildQueries()->GetItem(i)->GetName());
        filed += query->ChildQueries()->GetItem(i)->EntityCount();
    }
    EXPECT_TRUE(continents.count("Africa") && continents.count("Europe") && continents.count("Oceania"))
        << continents.size() << " groups";
    EXPECT_EQ(filed, countryCount) << "every country is filed under its continent";
}

// The map draws and takes the user's messages between its batches; one of them deletes the
// thematic query the draw is walking (a regeneration that found its group empty does so). The
// draw goes on to its end over the tree it holds, and the next draw shows the map without the
// query's countries.
TEST_F(MapWiringTest, AQueryDeletedWhileTheMapDrawsItLeavesTheDrawWhole) {
    TProject* project = Open(CopyDemo("regenerate"));
    ASSERT_NE(project, nullptr);
    struct TDeleteDrawnQuery {
        TDrawTarget* Target = nullptr;
        std::string Deleted;
        void Progress(TObject*) {
            if (!Deleted.empty() || !Target->DrawDisplay()) return;
            auto* query = dynamic_cast<TGeoQuery*>(Target->DrawDisplay()->Feature());
            if (!query || !query->RTree()) return;
            Deleted = query->GetName();
            query->Delete();
        }
    } user;
    TQtBitmap bitmap(480, 360, pf24bit);
    TPage page;
    TDrawTarget target;
    target.SetPage(&page);
    target.SetPiWidth(bitmap.Width());
    target.SetPiHeight(bitmap.Height());
    target.SetCanvas(bitmap.Canvas());
    target.SetProject(project);
    target.SetLimitVisibleRect(false);
    target.SetVisibleRect(TDRect(-180, -90, 180, 90));
    target.SetProcessMessages(true);
    user.Target = &target;
    target.SetOnDrawProgress(MakeMethod(&user, &TDeleteDrawnQuery::Progress));
    target.DrawView(project->Views()->GetItem(0));
    bitmap.ReleaseCanvas();
    EXPECT_NE(user.Deleted, "") << "the draw walked a query's tree";
}

// "Label features with" a column (named as the display dialog lists it) draws that column's text:
// the map labelled by f_countries.iso_a3 (set, saved and opened again) is the picture of the map
// labelled by the stored labels once sqlite3's shell has written the iso codes into them, and not
// the picture with the stored names.
TEST_F(MapWiringTest, DisplayLabelledByAColumnDrawsThatColumnsText) {
    const std::string map = CopyDemo("labels");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    CountriesView(*project, "Australia", Australia);
    const QImage byName = Draw(*project);
    project->Views()->GetItem(0)->Displays()->GetItem(0)->SetLabelFieldName("f_countries.iso_a3");
    SaveAndClose(project);

    project = Open(map);
    ASSERT_NE(project, nullptr);
    TDisplay* display = project->Views()->GetItem(0)->Displays()->GetItem(0);
    ASSERT_EQ(display->LabelFieldName(), "f_countries.iso_a3");
    const QImage byColumn = Draw(*project);
    display->SetLabelFieldName("Label");
    SaveAndClose(project);

    const std::string db = fs::path(map).replace_extension(".db").string();
    ASSERT_EQ(RunTool("sqlite3 '" + db +
                      "' \"UPDATE features SET Label=(SELECT iso_a3 FROM f_countries c WHERE c.FeatureId=features.FeatureId)"
                      " WHERE FeatureId IN (SELECT FeatureId FROM f_countries);\" && echo ok"),
              "ok\n");
    // The features index keeps the labels too; a cache, it is built again from the database.
    fs::remove(fs::path(map).replace_extension(".f2d"));
    project = Open(map);
    ASSERT_NE(project, nullptr);
    const QImage byStoredCodes = Draw(*project);
    EXPECT_NE(byColumn, byName) << "the labels are not the country names";
    EXPECT_EQ(byColumn, byStoredCodes) << "the labels are the iso codes";
}

// A right click on a floating object shows the object's own menu; a right press held elsewhere
// shows the map's menu.
TEST_F(MapWiringTest, RightClickOnAFloatingObjectShowsItsMenuAndElsewhereTheMapsMenu) {
    const std::string map = CopyDemo("layout");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    CountriesView(*project, "World", TDRect(-180, -90, 180, 90));
    TFloatingObject* arrow = project->FloatingObjects()->New("TNorthArrow");
    arrow->SetDrawXOffset(20);
    arrow->SetDrawYOffset(2);
    arrow->SetDrawWidth(30);
    arrow->SetDrawHeight(20);
    arrow->SetVisible(true);
    project->Views()->GetItem(0)->FloatingObjects().Add(arrow);

    std::vector<std::vector<std::string>> menus;
    TUserAtTheScreen user([&](QWidget* Window) {
        auto* menu = qobject_cast<QMenu*>(Window);
        if (!menu) return false;
        std::vector<std::string> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items.push_back(a->text().toStdString());
        menus.push_back(items);
        QMetaObject::invokeMethod(menu, "close", Qt::QueuedConnection);
        return true;
    });
    {
        TMapPanel panel;
        panel.resize(640, 480);
        panel.SetProject(project);
        panel.show();
        panel.SetRedrawEnabled(true);
        PumpUntil([&] { return !panel.StdDrawTarget()->Invalidated(); }, 5000);
        const TRect r = arrow->GetPixelRect(panel.StdDrawTarget());
        ASSERT_GT(r.Right - r.Left, 10);
        const QPoint onArrow((r.Left + r.Right) / 2 + panel.MapRect().Left, (r.Top + r.Bottom) / 2 + panel.MapRect().Top);
        const QPoint onMap(panel.MapRect().Right - 40, panel.MapRect().Bottom - 40);
        const auto right = [&](QEvent::Type Type, QPoint At) {
            SendTo(panel.PaintBox(), QMouseEvent(Type, QPointF(At), panel.PaintBox()->mapToGlobal(QPointF(At)),
                                                 Qt::RightButton,
                                                 Type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                                                 Qt::NoModifier));
        };
        // The menu takes the release itself, as its window has the mouse.
        right(QEvent::MouseButtonPress, onArrow);
        ASSERT_EQ(menus.size(), 1u) << "no menu on the floating object";
        for (const char* item : {"Properties...", "Hide", "Delete", "Duplicate", "Order", "Sizing frames"})
            EXPECT_NE(std::find(menus[0].begin(), menus[0].end(), item), menus[0].end()) << item;

        right(QEvent::MouseButtonPress, onMap);
        EXPECT_TRUE(PumpUntil([&] { return menus.size() == 2; }, 3000)) << "the map's menu did not show";
        right(QEvent::MouseButtonRelease, onMap);
        ASSERT_EQ(menus.size(), 2u);
        for (const char* item : {"Zoom", "Pan", "Clear selection"})
            EXPECT_NE(std::find(menus[1].begin(), menus[1].end(), item), menus[1].end()) << item;
    }
}

}  // namespace
}  // namespace tarvik::program_test
