/*
 * Opens the linked-delete question twice through AskLinkedDelete, each time registering with
 * WhenModal beforehand what to check and press, since the call returns only once the dialog is
 * answered.
 */
#include "documents/forms/AskLinkedDeleteDlg.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tarvik {
namespace {

TEST(AskLinkedDeleteDlg, ShowsTheQuestionAndAnswersTheChoice) {
    InstallLinkedDeleteDialog();
    // Starts as the opposite of the expected answer, so the false checked after OK must have been
    // written by the call.
    bool linkOnly = true;
    WhenModal([](QWidget* w) {
        auto* dlg = dynamic_cast<TAskLinkedDeleteDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Delete photograph");
        EXPECT_EQ(dlg->Label1->text(), "Delete photograph 12?");
        EXPECT_EQ(dlg->RadioButton1->text(), "Delete link only (photograph 12 will be orphaned)");
        EXPECT_EQ(dlg->RadioButton2->text(), "Delete photograph 12 and 1 link to it");
        EXPECT_TRUE(dlg->RadioButton2->isChecked());
        EXPECT_TRUE(dlg->OKBtn->isDefault());
        dlg->OKBtn->click();
    });
    EXPECT_TRUE(AskLinkedDelete("Delete photograph", "photograph 12", 1, 1, linkOnly));
    EXPECT_FALSE(linkOnly);

    // Three links: links only is preselected; No leaves LinkOnly as it was.
    WhenModal([](QWidget* w) {
        auto* dlg = dynamic_cast<TAskLinkedDeleteDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->RadioButton1->text(), "Delete links only");
        EXPECT_TRUE(dlg->RadioButton1->isChecked());
        ButtonNamed(dlg, "&No")->click();
    });
    // The preselected choice would give true, so a No that wrote the choice back would show.
    linkOnly = false;
    EXPECT_FALSE(AskLinkedDelete("Delete photograph", "photograph 12", 1, 3, linkOnly));
    EXPECT_FALSE(linkOnly);
    // Uninstalls the handler so that it does not outlast this test.
    SetLinkedDeleteHandler(nullptr);
}

}  // namespace
}  // namespace tarvik
