// The busy handler's log window on the offscreen platform: while it shows, the other windows
// are disabled, Abort sets the flag and keeps the window, and a task that warned ends in the
// modal report that the OK button closes.
#include "app/BusyForm.h"
#include "platform/gui/QtServices.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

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

// The Errors log: a message longer than the window is wide is wrapped and read from its start,
// and the window opens inside the screen however close to its corner the main window lies.
TEST(BusyForm, AnErrorLogWrapsLongMessagesAndOpensInsideTheScreen) {
    const TRect work = UIServices().WorkAreaNear({10, 10});
    QMainWindow main;
    main.setGeometry(work.Right - 120, work.Bottom - 60, 200, 100);
    main.show();
    main.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(main.geometry().right() + 1, work.Right + 80) << "the main window's centre is near the corner";
    ASSERT_EQ(QApplication::activeWindow(), &main);
    TBusyForm* form = nullptr;
    TBusyGUI busy([&form] {
        auto window = std::make_unique<TBusyForm>();
        form = window.get();
        return window;
    });
    const std::string message =
        "Error in a click on the command \"Tools > GPS > Show position\": The GPS port COM2 is not present on "
        "this computer. Choose the receiver's port in Tools > GPS > Setup...";
    busy.ReportError(message);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Errors");
    QApplication::processEvents();
    const QRect frame = form->frameGeometry();
    EXPECT_GE(frame.left(), work.Left);
    EXPECT_GE(frame.top(), work.Top);
    EXPECT_LE(frame.right() + 1, work.Right);
    EXPECT_LE(frame.bottom() + 1, work.Bottom);
    EXPECT_EQ(form->ChatterBox->toPlainText().toStdString(), message);
    EXPECT_EQ(form->ChatterBox->horizontalScrollBar()->value(), 0) << "the message is read from its start";
    EXPECT_EQ(form->ChatterBox->horizontalScrollBar()->maximum(), 0) << "nothing is out of sight to the right";
    EXPECT_GT(form->ChatterBox->document()->firstBlock().layout()->lineCount(), 1) << "the message wraps";
    form->AbortBtn->click();
    form->hide();
}

}  // namespace
}  // namespace tarvik
