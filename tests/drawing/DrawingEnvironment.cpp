// One offscreen GUI application for the drawing tests that paint, and the Qt bitmaps for engine
// code.
#ifdef TARVIK_TEST_WITH_GUI
#include "platform/gui/QtCanvas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>

namespace {

class TDrawingEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QGuiApplication::instance()) FApp = std::make_unique<QGuiApplication>(FArgc, FArgv);
        tarvik::RegisterQtGraphics();
    }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    char FName[16] = "test_drawing";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const GDrawingEnvironment =
    ::testing::AddGlobalTestEnvironment(new TDrawingEnvironment);

}  // namespace
#endif
