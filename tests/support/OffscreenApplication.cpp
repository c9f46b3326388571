// One application for the whole GUI test program, on the offscreen platform unless the
// environment asks for another one. Linked into every GUI test program; nothing calls it, the
// environment registers itself.
#include "platform/gui/Application.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

QtMessageHandler GPreviousHandler = nullptr;

// The offscreen platform says so each time a window asks for something only a real screen
// does; that is expected here.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    if (GPreviousHandler) GPreviousHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(message));
}

class TOffscreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Settings written by the tests go to a folder of their own, never the user's. A child
        // run started by a test (a program restart) keeps the folder its parent gave it.
        FFolder = std::make_unique<tarvik::TScratchFolder>("tarvik-gui-test");
        const QByteArray dir = QByteArray::fromStdString(FFolder->Dir());
        if (qEnvironmentVariableIsEmpty("TARVIK_TEST_CHILD")) qputenv("XDG_CONFIG_HOME", dir + "/config");
        qputenv("XDG_RUNTIME_DIR", dir);
        // No session bus: the passwords the tests keep go to the file under the folder above,
        // never into the user's own keyring.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        GPreviousHandler = qInstallMessageHandler(QuietHandler);
        tarvik::TApplication::Initialize();
        FGuard = std::make_unique<tarvik::TUnansweredWindowGuard>();
    }
    void TearDown() override {
        FGuard.reset();
        FFolder.reset();
    }

private:
    std::unique_ptr<tarvik::TScratchFolder> FFolder;
    std::unique_ptr<tarvik::TUnansweredWindowGuard> FGuard;
};

[[maybe_unused]] ::testing::Environment* const GOffscreenEnvironment =
    ::testing::AddGlobalTestEnvironment(new TOffscreenEnvironment);

}  // namespace
