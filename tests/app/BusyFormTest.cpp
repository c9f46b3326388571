// The busy handler's log window on the offscreen platform: while it shows, the other windows
// are disabled, Abort sets the flag and keeps the window, and a task that warned ends in the
// modal report that the OK button closes.
#include "app/BusyForm.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tarvik {
namespace {

TEST(BusyForm, DisablesTheOtherWindowsWhileUpAndReportsAtTheEnd) {
    QMainWindow main;
    main.show();
    main.activateWindow();
    TBusyForm* form = nullptr;
    TBusyGUI busy([&form] {
        auto window = std::make_unique<TBusyForm>();
        form = window.get();
        return window;
    });
    SetBusyHandler(&busy);

    busy.Start("Importing countries", mtFixed);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(form->isEnabled());
    // Modal as far as the toolkit knows: the main window's idle work waits for the task.
    EXPECT_EQ(QApplication::activeModalWidget(), form);
    EXPECT_EQ(form->ChatterBox->toPlainText(), "Importing countries");
    busy.Chat("row 10", mtTransient);  // too soon after the start: dropped

    // Abort only raises the flag: the work decides when to stop.
    form->AbortBtn->click();
    EXPECT_TRUE(busy.Aborted);
    EXPECT_TRUE(form->isVisible());

    busy.Warn("12 rows skipped");
    bool reportShown = false;
    WhenModal([&](QWidget* modal) {
        reportShown = modal == form;
        EXPECT_EQ(form->AbortBtn->text(), "OK");
        EXPECT_FALSE(form->CloseDoneCheck->isVisible());
        EXPECT_EQ(form->windowTitle(), "Working... done.");
        EXPECT_TRUE(main.isEnabled());
        form->AbortBtn->click();
    });
    busy.Stop();
    EXPECT_TRUE(reportShown);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->ChatterBox->toPlainText(),
              "Importing countries\n12 rows skipped\n----------------------\nCompleted with warnings:\n12 rows skipped");

    // A clean task closes by itself and gives the other windows back.
    busy.Start("Exporting", mtFixed);
    EXPECT_FALSE(main.isEnabled());
    busy.SetProgress(0.5);
    busy.Stop();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(main.isEnabled());
    SetBusyHandler(nullptr);
}

}  // namespace
}  // namespace tarvik
