// The login and waiting windows of the project database: their logic headless (the last user
// through the settings store, the caption count, hiding after the wait), and the Qt forms on
// the offscreen platform driven through the connection's busy handler.
#include "../ProjectDbTestSupport.h"

#include "platform/os/Registry.h"
#include "projectdb/forms/DbBusy.h"
#include "projectdb/forms/TarvikLogin.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

namespace tarvik::projectdb_test {
namespace {

// Counts the values written, so a test can tell that nothing was.
class TCountingStore : public TMemorySettingsStore {
public:
    void WriteValue(const std::string& key, const std::string& name, const TRegValue& value) override {
        ++Writes;
        TMemorySettingsStore::WriteValue(key, name, value);
    }
    int Writes = 0;
};

class ProjectDbWindows : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        SetSettingsStore(&Store);
        File = Path("users.db");
        Open(File).reset();
        Sql(File, "INSERT INTO users (Name, Password) VALUES ('anna', 'a1'), ('bob', 'b2');");
        SetProjectLoginHandler([](TTarvikSQLite&) { return true; });
        Db = Open(File);
    }
    void TearDown() override {
        Db.reset();
        SetSettingsStore(nullptr);
        ProjectDbFixture::TearDown();
    }
    TCountingStore Store;
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(ProjectDbWindows, LastUserRoundTripsThroughTheSettingsStore) {
    TTarvikLoginLogic login(*Db);
    login.FormShow();
    EXPECT_EQ(login.Users.CommaText(), "anna,bob");
    EXPECT_EQ(login.ItemIndex, -1);
    EXPECT_FALSE(login.PasswordFocused);
    EXPECT_FALSE(login.Login("bob", "wrong"));
    EXPECT_EQ(login.Message, "Incorrect password");
    EXPECT_EQ(Store.Writes, 0);
    EXPECT_TRUE(login.Login("bob", "b2"));
    EXPECT_EQ(Store.Writes, 1);

    TTarvikLoginLogic again(*Db);
    again.FormShow();
    EXPECT_EQ(again.LastUser, "bob");
    EXPECT_EQ(again.ItemIndex, 1);
    EXPECT_TRUE(again.PasswordFocused);
    EXPECT_TRUE(again.Login("bob", "b2"));
    EXPECT_EQ(Store.Writes, 1) << "the same user as last time is not written again";

    // A remembered user who is no longer in the list: nothing is picked.
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(LoginSettingsKey, true));
    registry.WriteString(LastUserValue, "carl");
    TTarvikLoginLogic third(*Db);
    third.FormShow();
    EXPECT_EQ(third.ItemIndex, -1);
    EXPECT_FALSE(third.PasswordFocused);
}

TEST_F(ProjectDbWindows, LoginFormPicksTheLastUserAndLogsIn) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(LoginSettingsKey, true));
    registry.WriteString(LastUserValue, "ANNA");
    TTarvikLoginForm form(*Db);
    EXPECT_EQ(form.windowTitle(), "Login");
    form.show();
    EXPECT_EQ(form.UserCombo->count(), 2);
    EXPECT_EQ(form.UserCombo->currentText(), "anna");
    form.PasswordEdit->setText("a1");
    form.Button1Click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Db->UserName, "anna");
}

TEST_F(ProjectDbWindows, WaitingLogicCountsAndHides) {
    TDbBusyLogic busy;
    busy.DbPath = "/data/town.db";
    busy.SetElapsedTime(5);
    EXPECT_TRUE(busy.Visible);
    EXPECT_EQ(busy.Caption, "Waiting for database...5");
    EXPECT_NE(busy.Message.find("The database /data/town.db is being updated by another user."), std::string::npos);
    busy.SetElapsedTime(12);
    EXPECT_EQ(busy.Caption, "Waiting for database...12");
    EXPECT_TRUE(busy.IdleTimerEnabled);
    busy.IdleTimerTimer();
    EXPECT_FALSE(busy.Visible);
    busy.Cancel();
    EXPECT_TRUE(busy.UserCancelled);
}

TEST_F(ProjectDbWindows, BusyHandlerShowsTheWindowFromTheFifthRetryAndCancelStopsIt) {
    InstallProjectDbWindows();
    EXPECT_EQ(Db->BusyWait(4), 1);
    auto* form = dynamic_cast<TDbBusyForm*>(DbBusyWindow(File));
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible()) << "not shown before the fifth retry";
    EXPECT_EQ(Db->BusyWait(5), 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Waiting for database...5");
    EXPECT_TRUE(form->Button1->isEnabled());
    // About a second after the program is back in its loop, the window goes.
    QElapsedTimer clock;
    clock.start();
    while (form->isVisible() && clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(form->isVisible());
    EXPECT_GE(clock.elapsed(), 900);
    // A click on Cancel while waiting is let through and ends the wait.
    QMetaObject::invokeMethod(form->Button1, "click", Qt::QueuedConnection);
    EXPECT_EQ(Db->BusyWait(6), 0);
    EXPECT_FALSE(form->isVisible());
    SetProjectLoginHandler(nullptr);
}

}  // namespace
}  // namespace tarvik::projectdb_test
