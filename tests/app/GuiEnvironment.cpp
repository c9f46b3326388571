// One QApplication for the whole GUI test program, on the offscreen platform unless the
// environment asks for another one.
#include "platform/gui/Application.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

class TQtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Settings written by the tests go to a folder of their own, never the user's. A child
        // run started by a test (a program restart) keeps the folder its parent gave it.
        char pattern[] = "/tmp/tarvik-gui-test-XXXXXX";
        if (const char* dir = mkdtemp(pattern)) {
            FDir = dir;
            if (qEnvironmentVariableIsEmpty("TARVIK_TEST_CHILD"))
                qputenv("XDG_CONFIG_HOME", QByteArray(dir) + "/config");
            qputenv("XDG_RUNTIME_DIR", QByteArray(dir));
        }
        GPreviousHandler = qInstallMessageHandler(QuietHandler);
        tarvik::TApplication::Initialize();
    }
    void TearDown() override {
        if (!FDir.empty()) std::filesystem::remove_all(FDir);
    }

private:
    std::string FDir;
};

[[maybe_unused]] ::testing::Environment* const GQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment);

}  // namespace
