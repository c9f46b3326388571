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
#include "support/OffscreenWindows.h"

#include <QLocalSocket>

#include <nlohmann/json.hpp>

#include <string>

namespace tarvik::program_test {
namespace {

class AutomationSocketTest : public TProgramCommandsTest {
protected:
    // One request over Client, answered; its result, or null when the call failed or no answer came.
    nlohmann::json Call(QLocalSocket& Client, const std::string& Method, nlohmann::json Params) {
        const std::string line =
            nlohmann::json{{"jsonrpc", "2.0"}, {"id", ++FId}, {"method", Method}, {"params", std::move(Params)}}.dump() +
            "\n";
        Client.write(line.data(), static_cast<qint64>(line.size()));
        Client.flush();
        if (!PumpUntil([&] { return Client.canReadLine(); }, 20000)) return nullptr;
        const nlohmann::json answer = nlohmann::json::parse(Client.readLine().toStdString());
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        return answer.value("result", nlohmann::json());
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

}  // namespace
}  // namespace tarvik::program_test
