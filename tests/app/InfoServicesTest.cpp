// The program's information-panel services: a class's stored script runs on its connection with
// the script's own rights, and a failing or missing script is told to the user, not thrown.
#include "app/InfoServices.h"
#include "info/InfoPanelProject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

class InfoServicesTest : public TInfoPanelProjectTest {
protected:
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& p : FUI.Prompts()) texts.push_back(p.Text);
        FUI.ClearPrompts();
        return texts;
    }
};

TEST_F(InfoServicesTest, ScriptsRunByIdAndFailuresAreShown) {
    Db()->Execute("UPDATE sqlscripts SET SQL='UPDATE sqlscripts SET Title=''Ran'' WHERE ScriptId=3', Public=1 "
                  "WHERE ScriptId=1");
    Db()->Execute("UPDATE sqlscripts SET SQL='UPDATE no_such_table SET a=1', Public=1 WHERE ScriptId=2");
    InstallInfoPanelServices();
    IInfoPanelServices* services = InfoPanelServices();
    ASSERT_NE(services, nullptr);

    services->RunScript(*Db(), 1);
    auto title = Db()->GetCursor("SELECT Title FROM sqlscripts WHERE ScriptId=3");
    ASSERT_TRUE(title->Fetch());
    EXPECT_EQ(title->GetText(0), "Ran");
    title.reset();
    EXPECT_TRUE(Messages().empty());

    services->RunScript(*Db(), 99);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Script 99 not found"});

    EXPECT_NO_THROW(services->RunScript(*Db(), 2));
    const std::vector<std::string> failed = Messages();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("no_such_table"), std::string::npos) << failed[0];

    // The windows that do not exist yet say so instead of doing nothing.
    services->ShowSQLResult(*Db(), "SELECT 1", "Pipes");
    EXPECT_EQ(Messages(), std::vector<std::string>{"This command is not available."});
}

}  // namespace
}  // namespace tarvik
