// Other programs driving the running program over its automation socket, as a script does: one
// connection, calls one after the other, and the map window showing what each call did.
#include "ProgramFixture.h"

#include "app/AutomationServer.h"
#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"

#include <QLocalSocket>

#include <nlohmann/json.hpp>

#include <string>

namespace tarvik::program_test {
namespace {

class AutomationSocketTest : public TProgramCommandsTest {
protected:
    // One request over Client, answered; its result, or null when the call failed or no answer came.
    nlohmann::json Call(QLocalSocket& Client, const std::string& Method, nlohmann::json Params) {
        const nlohmann::json answer = Answer(Client, Method, std::move(Params));
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        return answer.is_object() ? answer.value("result", nlohmann::json()) : nlohmann::json();
    }
    // A request over Client that must fail; the error's message (empty when it did not fail).
    std::string Refused(QLocalSocket& Client, const std::string& Method, nlohmann::json Params) {
        const nlohmann::json answer = Answer(Client, Method, std::move(Params));
        EXPECT_TRUE(answer.contains("error")) << Method << " did not fail";
        return answer.contains("error") ? answer["error"].value("message", std::string()) : std::string();
    }

    // What the map shows once it has done all it was asked to; a map that never finishes is
    // shown as it is after a while.
    static QImage Shown(TMapPanel& Map) {
        PumpUntil([&] { return Map.DrawFinished(); }, 10000);
        return Map.PaintBox()->grab().toImage();
    }
    // The same map drawn afresh, as Redraw does.
    static QImage Redrawn(TMapPanel& Map) {
        const int draws = Map.DrawCount();
        Map.InvalidateMap(false);
        PumpUntil([&] { return Map.DrawCount() > draws && Map.DrawFinished(); }, 20000);
        return Map.PaintBox()->grab().toImage();
    }

private:
    // The answer to one request over Client; null when none came.
    nlohmann::json Answer(QLocalSocket& Client, const std::string& Method, nlohmann::json Params) {
        const std::string line =
            nlohmann::json{{"jsonrpc", "2.0"}, {"id", ++FId}, {"method", Method}, {"params", std::move(Params)}}.dump() +
            "\n";
        Client.write(line.data(), static_cast<qint64>(line.size()));
        Client.flush();
        if (!PumpUntil([&] { return Client.canReadLine(); }, 20000)) return nullptr;
        return nlohmann::json::parse(Client.readLine().toStdString());
    }

    int FId = 0;
};

// A script zooms the map window to Brazil three times, tagging it, the tags removed first, then
// kept, then removed again. After each call the map shows Brazil selected and tagged exactly as
// a redraw of the map does: the selection's hatch and the tag box are drawn over the picture
// also when the zoom leaves the map where it was.
TEST_F(AutomationSocketTest, TaggedZoomsToTheSameEntityShowTheTagAsARedrawDoes) {
    const std::string map = CopyDemo("tags");
    CommandList().SetParameters({map});
    TMainForm form;
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.MapWindows().size() == 1; }, 60000));
    TMapPanel& panel = *form.MapWindows()[0]->Map();
    ASSERT_TRUE(PumpUntil([&] { return panel.DrawCount() > 0 && panel.DrawFinished(); }, 60000));

    TProgramAutomation automation;
    ASSERT_TRUE(automation.Start());
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(TAutomationServer::SocketPath()));
    ASSERT_TRUE(client.waitForConnected(5000));
    const nlohmann::json application = Call(client, "CreateObject", {{"ProgID", "Tarvik5.Application"}});
    ASSERT_TRUE(application.is_object());
    const nlohmann::json mapObject = Call(client, "IApplication.ActiveMap", {{"this", application}});
    ASSERT_TRUE(mapObject.is_object());

    TDrawTarget& target = *panel.DrawTarget();
    for (const bool removeTags : {true, false, true}) {
        SCOPED_TRACE(removeTags ? "tags removed first" : "tags kept");
        const nlohmann::json zoomed = Call(client, "IMap.ZoomToEntity",
                                           {{"this", mapObject},
                                            {"View", ""},
                                            {"Display", "Countries"},
                                            {"Key", "BRA"},
                                            {"Tag", true},
                                            {"RemoveTags", removeTags},
                                            {"MinScale", 0}});
        EXPECT_EQ(zoomed, true);
        EXPECT_EQ(target.Selections().Entities().Count(), 1);
        EXPECT_EQ(target.Tags().Count(), 1);
        const QImage shown = Shown(panel);
        EXPECT_TRUE(panel.DrawFinished()) << "the map is of the position shown";
        EXPECT_TRUE(shown == Redrawn(panel)) << "the map shows what a redraw shows";
    }
    // A text tagged onto Brazil through the map's tag list, which tells nobody of it, then every
    // tag taken away there: the map shows each change as a redraw does.
    const nlohmann::json tags = Call(client, "IMap.Tags", {{"this", mapObject}});
    ASSERT_TRUE(tags.is_object());
    const struct {
        const char* method;
        nlohmann::json params;
        int tags;
    } changes[] = {{"ITags.AddText2", {{"X", -50}, {"Y", -10}, {"Text", "Here"}}, 2}, {"ITags.Clear", {}, 0}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.method);
        nlohmann::json params = change.params;
        params["this"] = tags;
        Call(client, change.method, params);
        EXPECT_EQ(target.Tags().Count(), change.tags);
        const QImage shown = Shown(panel);
        EXPECT_TRUE(shown == Redrawn(panel)) << "the map shows what a redraw shows";
    }
    client.disconnectFromServer();
    form.close();
}

// Calls that change the project over the socket happen whole or not at all. A stored script
// whose third statement fails, run by IProject.ExecuteScript and by IMapDatabase.ExecuteScript,
// and a MoveTo and a CopyTo of three cities and a country into a class of points, are each
// refused with the project as it was: rows, names, the index and what the map shows. A script
// that deletes cities by statements leaves the index and the map following the rows.
TEST_F(AutomationSocketTest, RefusedChangesLeaveTheProjectAsItWasAndScriptsAreFollowed) {
    const std::string map = CopyDemo("units");
    const std::string file = (std::filesystem::path(map).parent_path() / "demo.db").string();
    RunTool("sqlite3 '" + file +
            "' \"INSERT INTO sqlscripts (Title, SQL, Public) VALUES ('Half', 'UPDATE f_cities SET name=name||''*'' "
            "WHERE FeatureId<300; DELETE FROM features WHERE FeatureClassId=5 AND FeatureId<250; INSERT INTO "
            "nosuchtable VALUES(1);', 1), ('Fewer cities', 'DELETE FROM f_cities WHERE FeatureId<250; DELETE FROM "
            "features WHERE FeatureClassId=5 AND FeatureId<250;', 1)\"");
    ASSERT_EQ(RunTool("sqlite3 '" + file + "' 'SELECT count(*) FROM sqlscripts WHERE Title IN (\"Half\", \"Fewer cities\")'"),
              "2\n");
    CommandList().SetParameters({map});
    TMainForm form;
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.MapWindows().size() == 1; }, 60000));
    TMapPanel& panel = *form.MapWindows()[0]->Map();
    ASSERT_TRUE(PumpUntil([&] { return panel.DrawCount() > 0 && panel.DrawFinished(); }, 60000));
    TProject* project = Projects().GetProject(0);
    TTarvikSQLite* db = project->GeoFeatures()->GetByName("Cities", true)->ProjectDatabase();
    ASSERT_NE(db, nullptr);

    TProgramAutomation automation;
    ASSERT_TRUE(automation.Start());
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(TAutomationServer::SocketPath()));
    ASSERT_TRUE(client.waitForConnected(5000));
    const nlohmann::json application = Call(client, "CreateObject", {{"ProgID", "Tarvik5.Application"}});
    const nlohmann::json projects = Call(client, "IApplication.Projects", {{"this", application}});
    const nlohmann::json projectObject = Call(client, "IProjects.Items", {{"this", projects}, {"Index", 0}});
    const nlohmann::json database = Call(client, "IProject.ProjectDb", {{"this", projectObject}});
    const nlohmann::json features = Call(client, "IProject.Features", {{"this", projectObject}});
    const nlohmann::json cities = Call(client, "IFeatures.GetByName", {{"this", features}, {"Name", "Cities"}});
    const nlohmann::json countries = Call(client, "IFeatures.GetByName", {{"this", features}, {"Name", "Countries"}});
    const nlohmann::json towns = Call(client, "IFeatures.New", {{"this", features}, {"Name", "Towns"}, {"FeatureType", 3}});
    ASSERT_TRUE(cities.is_object() && countries.is_object() && towns.is_object() && database.is_object());

    // The rows of the classes, the cities' names, what each class's index holds and what the
    // map shows.
    const auto state = [&] {
        // Per class: rows, the sum of their ids and of their geometries' sizes, the deleted ones;
        // the names: how many, their length and how many were starred.
        std::string rows, names;
        db->SelectText("SELECT group_concat(FeatureClassId || ':' || n || ':' || ids || ':' || bytes || ':' || gone, ' ') "
                       "FROM (SELECT FeatureClassId, count(*) n, total(FeatureId) ids, total(length(Geometry)) bytes, "
                       "total(ifnull(Deleted, 0)) gone FROM features GROUP BY FeatureClassId)",
                       rows);
        db->SelectText("SELECT count(*) || ':' || total(length(name)) || ':' || total(name LIKE '%*') FROM f_cities",
                       names);
        std::string index;
        for (const char* name : {"Cities", "Countries", "Towns"}) {
            TFeatureClass* cls = project->GeoFeatures()->GetByName(name, true)->TarvikClass();
            TLayer& layer = cls->Layer();
            auto ids = db->GetCursor("SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL",
                                     {cls->ClassId});
            int indexed = 0;
            while (ids->Fetch()) indexed += layer.ContainsFeature(ids->GetInt64(0)) ? 1 : 0;
            index += std::string(name) + " " + std::to_string(indexed) + " of " +
                     std::to_string(layer.RTree().EntityCount()) + "; ";
        }
        return rows + "\n" + names + "\n" + index;
    };
    const std::string before = state();
    const QImage shownBefore = Redrawn(panel);

    // The entity set of three cities and Brazil.
    const nlohmann::json set = Call(client, "CreateObject", {{"ProgID", "Tarvik5.Entities2"}});
    for (const char* key : {"Apia", "Paris", "Lima"}) {
        std::string id;
        db->SelectText("SELECT FeatureId FROM f_cities WHERE name=?", id, {std::string(key)});
        ASSERT_FALSE(id.empty()) << key;
        const nlohmann::json city = Call(client, "IFeature.GetEntity2", {{"this", cities}, {"FeatureId", std::stoll(id)}});
        ASSERT_TRUE(city.is_object()) << key;
        Call(client, "IEntities2.AddEntity", {{"this", set}, {"Entity", city}});
    }
    const nlohmann::json brazil = Call(client, "IFeature.GetEntity", {{"this", countries}, {"Key", "BRA"}});
    ASSERT_TRUE(brazil.is_object());
    Call(client, "IEntities2.AddEntity", {{"this", set}, {"Entity", brazil}});

    const struct {
        const char* method;
        nlohmann::json params;
        const char* named;  // what the refusal names
    } refused[] = {
        {"IProject.ExecuteScript", {{"this", projectObject}, {"ScriptName", "Half"}}, "nosuchtable"},
        {"IMapDatabase.ExecuteScript", {{"this", database}, {"ScriptName", "Half"}}, "nosuchtable"},
        {"IEntities2.MoveTo", {{"this", set}, {"Feature", towns}}, "Countries"},
        {"IEntities2.CopyTo", {{"this", set}, {"Feature", towns}}, "Countries"},
    };
    const TStillClock still;
    for (const auto& call : refused) {
        SCOPED_TRACE(call.method);
        const std::string message = Refused(client, call.method, call.params);
        EXPECT_NE(message.find(call.named), std::string::npos) << message;
        EXPECT_EQ(state(), before);
        // A rebuilt index may hand the labels out in another order: the map is compared with a
        // redraw of the project as it is, whose rows and index were compared above, once the
        // redraw the refusal asked for has been taken.
        ASSERT_TRUE(PumpUntil([&] { return !db->NeedsRedraw; }, 10000));
        const QImage shown = Shown(panel);
        EXPECT_TRUE(shown == Redrawn(panel)) << "the map shows a change that was refused";
    }

    // A script that deletes 75 cities by statements: the index and the map follow the rows.
    Call(client, "IProject.ExecuteScript", {{"this", projectObject}, {"ScriptName", "Fewer cities"}});
    int64_t left = 0;
    db->SelectInt64("SELECT count(*) FROM features WHERE FeatureClassId=5 AND Deleted IS NULL", left);
    EXPECT_EQ(left, 243 - 72);
    const std::string after = state();
    const std::string indexed = "Cities " + std::to_string(left) + " of " + std::to_string(left) + ";";
    EXPECT_NE(after.find(indexed), std::string::npos) << after;
    const QImage shownAfter = Shown(panel);
    EXPECT_FALSE(shownAfter == shownBefore) << "the map still shows the deleted cities";
    EXPECT_TRUE(shownAfter == Redrawn(panel)) << "the map shows what a redraw shows";
    client.disconnectFromServer();
    project->SetModified(false);
    form.close();
}

}  // namespace
}  // namespace tarvik::program_test
