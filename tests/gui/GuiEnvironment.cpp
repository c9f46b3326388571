// One QApplication for the whole GUI test program, on the offscreen platform unless the
// environment asks for another one.
#include "platform/gui/Application.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace {

class TQtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Settings written by the tests go to a folder of their own, never the user's.
        char pattern[] = "/tmp/tarvik-gui-test-XXXXXX";
        if (const char* dir = mkdtemp(pattern)) {
            qputenv("XDG_CONFIG_HOME", QByteArray(dir) + "/config");
            qputenv("XDG_RUNTIME_DIR", QByteArray(dir));
        }
        tarvik::TApplication::Initialize();
    }
};

[[maybe_unused]] ::testing::Environment* const GQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment);

}  // namespace
