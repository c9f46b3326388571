// The program's information-panel services: a class's stored script runs on its connection with
// the script's own rights, the table button's rows open in a result window, and a failing or
// missing script or query is told to the user, not thrown.
#include "app/InfoServices.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "info/InfoPanelProject.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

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

    // The table button's rows open in a result window; a failing query is told, not thrown.
    services->ShowSQLResult(*Db(), "SELECT 1 AS one", "Pipes");
    EXPECT_TRUE(Messages().empty());
    TSQLResultForm* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TSQLResultForm*>(w); form && form->windowTitle() == "Pipes") shown = form;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->CounterLabel->text(), "1 row(s)");
    delete shown;
    EXPECT_NO_THROW(services->ShowSQLResult(*Db(), "SELECT * FROM no_such_rows", "Bad"));
    const std::vector<std::string> bad = Messages();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_NE(bad[0].find("no_such_rows"), std::string::npos) << bad[0];
}

}  // namespace
}  // namespace tarvik
