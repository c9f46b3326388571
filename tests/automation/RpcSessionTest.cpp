/*
 * Sends JSON-RPC lines to automation sessions and checks the answers, then checks the JSON
 * description of the type library. Call builds a request and parses the reply; Result and Error
 * sit on top of it and each expects its own kind of reply. A script starts with CreateObject and
 * passes each returned object on as "this", so the handles tie one step to the next. The fixture
 * lists its project among the open ones, and that single entry is what the counts and index errors
 * refer to.
 */
#include "automation/ApplicationHost.h"
#include "automation/RpcSession.h"
#include "automation/TypeLibrary.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"

#include "AutomationFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace automation;
using automation_test::TAutomationTest;
using TJson = nlohmann::json;

// A session over the fixture project listed among the open projects.
class RpcSessionTest : public TAutomationTest {
protected:
    // The project has to be in the open list before a test starts, because sessions reach it only
    // through IApplication.Projects.
    void SetUp() override {
        TAutomationTest::SetUp();
        Projects().Add(Project);
    }
    void TearDown() override {
        // Taken off the list before the base class cleans up, so the list does not keep a project
        // the fixture has finished with.
        Projects().Remove(Project);
        TAutomationTest::TearDown();
    }
    // The response to a request of Method with Params on Session.
    static TJson Call(TRpcSession& Session, const std::string& Method, TJson Params = TJson::object()) {
        // The dump has no line breaks, which suits HandleLine taking one request per line. The id
        // is a fixed 7, and the helpers do not compare it in the reply.
        const std::string line = TJson{{"jsonrpc", "2.0"}, {"id", 7}, {"method", Method}, {"params", Params}}.dump();
        return TJson::parse(Session.HandleLine(line));
    }
    // A null result passes, because the check is for the key and not its value. Without the key
    // the expectation fails and null is returned, so the test runs on and reports its other checks
    // too.
    static TJson Result(TRpcSession& Session, const std::string& Method, TJson Params = TJson::object()) {
        TJson response = Call(Session, Method, std::move(Params));
        EXPECT_TRUE(response.contains("result")) << Method << ": " << response.dump();
        return response.value("result", TJson());
    }
    // Returns only the message, not the code. A reply without an error yields an empty string, so
    // the caller's comparison fails instead of the JSON access throwing.
    static std::string Error(TRpcSession& Session, const std::string& Method, TJson Params = TJson::object()) {
        TJson response = Call(Session, Method, std::move(Params));
        EXPECT_TRUE(response.contains("error")) << Method << ": " << response.dump();
        return response.contains("error") ? response["error"]["message"].get<std::string>() : std::string();
    }
    TJson Application(TRpcSession& Session, const char* ProgID = "Tarvik5.Application") {
        return Result(Session, "CreateObject", {{"ProgID", ProgID}});
    }
    // Walks from a new application object to the project list and then to index 0, so it needs the
    // project to be listed. It uses up handles on the session along the way, which matters to
    // tests that count them.
    TJson FirstProject(TRpcSession& Session) {
        TJson projects = Result(Session, "IApplication.Projects", {{"this", Application(Session)}});
        return Result(Session, "IProjects.Items", {{"this", projects}, {"Index", 0}});
    }
};

TEST_F(RpcSessionTest, ApplicationLeadsToTheOpenProject) {
    TRpcSession session;
    // The name with the version number and the one without must both create the application.
    for (const char* progId : {"Tarvik5.Application", "Tarvik.Application"}) {
        TJson app = Application(session, progId);
        EXPECT_EQ(app["interface"], "IApplication") << progId;
        EXPECT_TRUE(app["handle"].is_number_integer());
        // Without a main window there is no active map, and that is no error.
        EXPECT_TRUE(Result(session, "IApplication.ActiveMap", {{"this", app}}).is_null());
    }
    TJson projects = Result(session, "IApplication.Projects", {{"this", Application(session)}});
    EXPECT_EQ(Result(session, "IProjects.Count", {{"this", projects}}), 1);
    TJson project = FirstProject(session);
    EXPECT_EQ(project["interface"], "IProject");
    EXPECT_EQ(Result(session, "IProject.Location", {{"this", project}}), MapPath());

    // Writing the location changes nothing; opening the open project's location again gives
    // that project without a second open.
    EXPECT_TRUE(Result(session, "IProject.Location", {{"this", project}, {"value", "/elsewhere.map"}}).is_null());
    // The null reply alone would not show that the write was ignored, so the engine's project is
    // asked directly.
    EXPECT_EQ(Project->Location(), MapPath());
    TJson again = Result(session, "IProjects.AddLocation", {{"this", projects}, {"Path", MapPath()}});
    // Compares project ids and not handles, since the two objects come from separate calls and the
    // question is whether they stand for the same project.
    EXPECT_EQ(Result(session, "IProject.ProjectId", {{"this", again}}),
              Result(session, "IProject.ProjectId", {{"this", project}}));
    // A second open of the same path would have made this 2.
    EXPECT_EQ(Projects().Count(), 1);
    EXPECT_TRUE(Result(session, "IProjects.GetByName", {{"this", projects}, {"Name", "nothing"}}).is_null());

    TJson features = Result(session, "IProject.Features", {{"this", project}});
    EXPECT_EQ(features["interface"], "IFeatures");
    TJson modules = Result(session, "IProject.Reports", {{"this", project}});
    EXPECT_EQ(modules["interface"], "IReports");
}

TEST_F(RpcSessionTest, DatabaseSettingsAndPassword) {
    TRpcSession session;
    TJson db = Result(session, "IProject.ProjectDb", {{"this", FirstProject(session)}});
    ASSERT_EQ(db["interface"], "IMapDatabase");
    EXPECT_EQ(Result(session, "IMapDatabase.Params", {{"this", db}}), "");
    // A password can be set but is never read back out of the program.
    EXPECT_TRUE(Result(session, "IMapDatabase.Password", {{"this", db}, {"value", "secret"}}).is_null());
    // Reads back as empty, while the engine's database just below holds the new password, so the
    // write did arrive and only the reading is withheld.
    EXPECT_EQ(Result(session, "IMapDatabase.Password", {{"this", db}}), "");
    EXPECT_EQ(Project->ProjectDB()->Password(), "secret");
    // Reached through the base interface's members too.
    EXPECT_TRUE(Result(session, "IMapObject.Name", {{"this", db}}).is_string());
}

TEST_F(RpcSessionTest, FailuresComeBackAsErrorsAndTheConnectionGoesOn) {
    // The second session serves only to hand out a handle that the first one does not know.
    TRpcSession session, other;
    TJson app = Application(session);
    TJson projects = Result(session, "IApplication.Projects", {{"this", app}});

    // A line that is not JSON gets the protocol's parse error, -32700, and a null id because no id
    // could be read from it.
    TJson parse = TJson::parse(session.HandleLine("{not json"));
    EXPECT_EQ(parse["error"]["code"], -32700);
    EXPECT_TRUE(parse["id"].is_null());
    // The handle from before the bad line still works on the same session.
    EXPECT_EQ(Result(session, "IProjects.Count", {{"this", projects}}), 1);

    // One refused request: the call to send and the exact message expected back.
    struct Case {
        std::string Method;
        TJson Params;
        std::string Message;
    };
    // Between them the cases cover a bad index, a parameter of the wrong type or missing, an
    // object of another interface, an unknown method, a write to a read-only member, an unknown
    // handle and two class names that cannot be created. The handle case passes a bare number,
    // which is taken as a handle just like the object form.
    const std::vector<Case> cases = {
        // An index outside the list: the object model's own message.
        {"IProjects.Items", {{"this", projects}, {"Index", 3}}, "Index 3 is outside the list of 1"},
        {"IProjects.Items", {{"this", projects}, {"Index", "one"}}, "Parameter Index must be a whole number"},
        {"IProjects.Items", {{"this", projects}}, "Parameter Index is missing"},
        {"IFeatures.Count", {{"this", projects}}, "The object is an IProjects, not an IFeatures"},
        {"IProjects.Launch", {{"this", projects}}, "Unknown method IProjects.Launch"},
        {"IProjects.Count", {{"this", projects}, {"value", 2}}, "IProjects.Count cannot be written"},
        {"IProjects.Count", {{"this", 999999}}, "Handle 999999 is not an object of this connection"},
        {"CreateObject", {{"ProgID", "Tarvik5.Feature"}}, "A Tarvik5.Feature object is handed out by other objects only"},
        {"CreateObject", {{"ProgID", "Other.Application"}}, "No class is registered as \"Other.Application\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Error(session, c.Method, c.Params), c.Message) << c.Method;

    // A number only another connection handed out, and a released one, name no object here.
    TJson foreign;
    // Sessions number their objects from 1, so the third application here has handle 3. The first
    // session has handed out only 1 and 2, for the application and the project list. Stopping at
    // one application would give a number that is valid there as well.
    for (int i = 0; i < 3; ++i) foreign = Application(other);
    EXPECT_NE(Error(session, "IApplication.Projects", {{"this", foreign}}).find("not an object of this connection"),
              std::string::npos);
    // Release answers null, and the same handle must then be refused by the next call.
    EXPECT_TRUE(Result(session, "Release", {{"this", projects}}).is_null());
    EXPECT_NE(Error(session, "IProjects.Count", {{"this", projects}}).find("not an object of this connection"),
              std::string::npos);
    // A notification gets no answer, and a request nested too deeply is refused whole.
    EXPECT_EQ(session.HandleLine(R"({"jsonrpc":"2.0","method":"IApplication.Projects","params":{"this":1}})"), "");
    // A thousand opening brackets get -32600, the protocol's invalid request, and not the parse
    // error -32700 that the broken line got.
    EXPECT_EQ(TJson::parse(session.HandleLine(std::string(1000, '[')))["error"]["code"], -32600);
    // The application handle from the start of the test still answers after all the failures.
    EXPECT_EQ(Result(session, "IApplication.Projects", {{"this", app}})["interface"], "IProjects");
}

// A script written with literal handles (as the guide's example is) works on every connection,
// one after another or side by side: each numbers its objects from 1.
TEST_F(RpcSessionTest, EveryConnectionNumbersItsObjectsFromOne) {
    // Stays open through the loop, so its handles exist side by side with those of the two
    // sessions that come and go there.
    TRpcSession first;
    EXPECT_EQ(Application(first)["handle"], 1);
    for (int run = 0; run < 2; ++run) {
        TRpcSession session;
        EXPECT_EQ(Application(session)["handle"], 1) << "run " << run;
        // The handles are written as literals: 1 is the application just created and 2 the project
        // list it returns.
        EXPECT_EQ(Result(session, "IApplication.Projects", {{"this", {{"handle", 1}}}})["handle"], 2) << "run " << run;
        EXPECT_EQ(Result(session, "IProjects.Count", {{"this", {{"handle", 2}}}}), 1) << "run " << run;
    }
    // This session has handed out only handle 1 so far, so its next object is 2 whatever the other
    // sessions did meanwhile.
    EXPECT_EQ(Result(first, "IApplication.Projects", {{"this", {{"handle", 1}}}})["handle"], 2);
}

TEST_F(RpcSessionTest, ClosedProjectFailsWithAMessage) {
    TRpcSession session;
    TJson project = FirstProject(session);
    // The project is only taken off the open list, not released, and the object held by the
    // session must already refuse to work.
    Projects().Remove(Project);
    EXPECT_EQ(Error(session, "IProject.Modified", {{"this", project}}), "The project was closed");
    // Puts the project back so that TearDown finds the list as SetUp left it.
    Projects().Add(Project);
}

TEST(TypeDescriptionTest, ListsTheLibrary) {
    TJson description = TJson::parse(TypeDescriptionJson());
    EXPECT_EQ(description["library"]["name"], "Tarvik5");
    EXPECT_EQ(description["library"]["libid"], "{CDEABAD2-4A07-31D1-B5DE-0000E81C75F5}");
    EXPECT_EQ(description["library"]["version"], "5.1");
    EXPECT_EQ(description["interfaces"].size(), 36u);
    EXPECT_EQ(description["coclasses"].size(), 34u);

    std::set<std::string> names;
    for (const TJson& i : description["interfaces"]) names.insert(i["name"].get<std::string>());
    // The set drops repeated names, so 36 names from 36 entries means that none occurs twice.
    EXPECT_EQ(names.size(), 36u) << "every interface once";

    // Ids and dispatch numbers as the library has always given them.
    struct Member {
        // One expected member: its interface, that interface's id, the member's name and its
        // dispatch number.
        const char* Interface;
        const char* IID;
        const char* Name;
        int DispId;
    };
    const std::vector<Member> members = {
        {"IApplication", "{3E1A9F91-C7E9-11D2-9004-0000E8D9B114}", "SendCommandLine", 2},
        {"IMap", "{DE18B8B1-C889-11D2-9004-0000E8D9B114}", "GetImage", 20},
        {"IMap", "{DE18B8B1-C889-11D2-9004-0000E8D9B114}", "Repaint", 205},
        {"IProjects", "{CDEABAD3-4A07-11D1-B5DE-0000E81C75E5}", "GetById", 201},
        {"IProject", "{CDEABAD5-4A07-11D1-B5DE-0000E81C75E5}", "ProjectDb", 208},
        {"IMapDatabases", "{21D7D331-0A20-11D3-A788-00C0DFEE3B48}", "GetByName", 3},
        {"IMapDatabase", "{21D7D32D-0A20-11D3-A788-00C0DFEE3B48}", "FullPath", 302},
        {"IMapTable", "{F703F4ED-D766-4866-8B56-BD0681030266}", "IndexFieldNames", 18},
        {"IMapTables", "{6D5653DA-B214-45FF-B690-884E99090B25}", "Add", 10},
        {"IModules", "{68BDB340-5BC3-11D4-A33C-005004C6297A}", "Activate", 1},
        {"IReports", "{5CB03C9D-0524-4057-8B22-8118F56E24A3}", "GetByName", 203},
        {"IReport", "{EA075A09-37CF-4D55-9709-4A14CDDF17A6}", "Execute", 301},
        {"IMapObject", "{21D7D324-0A20-11D3-A788-00C0DFEE3B48}", "Path", 7},
        {"IMapObjects", "{7D96D6E1-DEAB-4E76-82A2-91B88A185C88}", "InternalObject", 3},
        {"IFeature", "{21D7D320-0A20-11D3-A788-00C0DFEE3B48}", "GetEntity2", 305},
        {"IEntities2", "{28822268-3609-4A9D-8765-B594F7DB9975}", "MoveTo", 210},
        {"IDisplay", "{652D9E98-4A13-11D1-B5DE-0000E81C75E5}", "Visible", 15},
        {"IPointList", "{5EEEB816-70C6-486B-930B-D6A735470227}", "SetPoint", 214},
        {"IProjection", "{95138132-7E50-4DF9-B928-F7DB5D9B7B57}", "GetDistance2", 206},
        {"IPen", "{3B5B519F-FEF9-49DD-BE8B-27234F664229}", "FillColour", 1},
    };
    // Looks up the interface by name first, then the member inside it. The assertion stops the
    // test before a missing interface would be dereferenced.
    for (const Member& m : members) {
        const TJson* found = nullptr;
        for (const TJson& i : description["interfaces"])
            if (i["name"] == m.Interface) found = &i;
        ASSERT_NE(found, nullptr) << m.Interface;
        EXPECT_EQ((*found)["iid"], m.IID) << m.Interface;
        // Stays false when the member is absent as well as when its number differs, so both show
        // up as the same failure.
        bool seen = false;
        for (const TJson& member : (*found)["members"])
            if (member["name"] == m.Name) seen = member["dispid"] == m.DispId;
        EXPECT_TRUE(seen) << m.Interface << "." << m.Name;
    }
    // The one member without a dispatch number.
    for (const TJson& i : description["interfaces"]) {
        if (i["name"] != "IMapDatabase") continue;
        for (const TJson& member : i["members"]) {
            if (member["name"] == "SetVar") {
                EXPECT_TRUE(member["dispid"].is_null());
            }
        }
    }

    struct CoClass {
        const char* Name;
        const char* CLSID;
        bool Creatable;
    };
    const std::vector<CoClass> coclasses = {
        {"Application", "{3E1A9F95-C7E9-11D2-9004-0000E8D9B114}", true},
        {"Entities2", "{01E9D1DF-5681-4519-8D0E-4F35CBC61539}", true},
        {"Map", "{DE18B8B3-C889-11D2-9004-0000E8D9B114}", false},
        {"ProgressTimer", "{01CCCC84-DE62-4EB4-B71E-497148F5EE6A}", false},
        {"Pen", "{14E9DA8F-354C-4076-AD81-53171036E111}", false},
    };
    int creatable = 0;
    // Adds 1 for each class a client may create. The total of 2 matches the two rows marked true
    // in the table above, so no other class is creatable.
    for (const TJson& c : description["coclasses"]) creatable += c["creatable"].get<bool>() ? 1 : 0;
    EXPECT_EQ(creatable, 2);
    for (const CoClass& c : coclasses) {
        bool seen = false;
        // The program id is built from the name, as in "Tarvik5.Pen", and must agree together with
        // the class id and the creatable flag.
        for (const TJson& coclass : description["coclasses"])
            if (coclass["name"] == c.Name)
                seen = coclass["clsid"] == c.CLSID && coclass["creatable"] == c.Creatable &&
                       coclass["progid"] == std::string("Tarvik5.") + c.Name;
        EXPECT_TRUE(seen) << c.Name;
    }
    ASSERT_NE(FindCoClass("Tarvik.Application"), nullptr);
    EXPECT_STREQ(FindCoClass("Tarvik.Application")->Name, "Application");
    // The prefix without a version number finds Application but not Map.
    EXPECT_EQ(FindCoClass("Tarvik.Map"), nullptr);
}

}  // namespace
}  // namespace tarvik
