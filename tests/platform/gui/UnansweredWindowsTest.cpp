// The guard every GUI test program runs under (tests/support/OffscreenWindows.h): a message box
// or dialog that nothing answers fails the running test, naming it, and is closed, so that the
// test ends instead of waiting for the time limit of the run; a window the test answers, and
// one up while work goes on in its loop, pass. The guards here give up after a second.
#include "support/OffscreenWindows.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>

namespace tarvik {
namespace {

void AskWithAMessageBox() { QMessageBox::question(nullptr, "Replace", "Replace the table \"roads\"?"); }

void ShowADialog() {
    QDialog dialog;
    dialog.setWindowTitle("Export options");
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(UnansweredWindows, AWindowNothingAnswersFailsTheTestAndIsClosed) {
    TUnansweredWindowGuard guard(1);
    EXPECT_NONFATAL_FAILURE(AskWithAMessageBox(), "Replace the table \"roads\"?");
    EXPECT_NONFATAL_FAILURE(ShowADialog(), "\"Export options\"");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(UnansweredWindows, AnsweredWindowsAndWorkUnderAWindowPass) {
    TUnansweredWindowGuard guard(1);
    QDialog dialog;
    // Answered at once.
    WhenModal([](QWidget* Window) { static_cast<QDialog*>(Window)->accept(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // Work of two seconds in the window's loop, which goes round without waiting all along,
    // then the answer.
    WhenModal([](QWidget* Window) {
        QElapsedTimer work;
        work.start();
        while (work.elapsed() < 2000) QCoreApplication::processEvents();
        static_cast<QDialog*>(Window)->accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

}  // namespace
}  // namespace tarvik
