// The project information and options windows on the offscreen platform, opened from the
// project's design-tree entries, and the project's own style chooser.
#include "MapTestProject.h"
#include "app/DesignForm.h"
#include "StandInDrawing.h"
#include "dialogs/forms/ProjectForms.h"
#include "dialogs/forms/ViewDisplayForms.h"
#include "project/Users.h"
#include "symbology/Style.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace tarvik {
namespace {

// Fixture over the map widget's project, renamed "Harbour" so that the tests can tell whether a
// window wrote the name. The tests hand WhenModal its callback before the call that opens the
// window, because that call returns only once the window has closed; what the window left in the
// project is checked after it.
class ProjectWindowsTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        InstallViewAndDisplayDialogs();
        InstallProjectDialogs();
        P = FMap.Project;
        P->SetName("Harbour");
    }
    // What the free functions in SetUp installed is not held by the fixture and would outlast it,
    // so empty handlers go in here, while the map still exists.
    void TearDown() override {
        SetProjectDialogHandlers({});
        SetPickerHandlers(TPickerHandlers());
        TMapWidgetTest::TearDown();
    }
    // The last message shown, "" when none.
    std::string LastError() const { return FUI.Prompts().empty() ? std::string() : FUI.Prompts().back().Text; }
    // Borrowed from FMap, so it is not released here.
    TProject* P = nullptr;
};

// One window goes through a refused OK and then an accepted one. With "yesterday" as the date the
// form stays up, names the field in a message and leaves the project's name alone, although the
// new name was valid; only the second OK writes name and description.
TEST_F(ProjectWindowsTest, InformationKeepsEverythingUntilTheDateParses) {
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TProjectInfoForm*>(W);
        ASSERT_NE(Form, nullptr);
        EXPECT_EQ(Form->windowTitle(), "Project information");
        EXPECT_EQ(Form->NameEdit->text(), "Harbour");
        EXPECT_FALSE(Form->NameEdit->isReadOnly());
        Form->NameEdit->setText("Port");
        Form->DescriptionMemo->setPlainText("Quays\nand docks");
        // Kept in the form's own notation, so that putting it back gives a date that parses again.
        const QString Date = Form->ModifyDateEdit->text();
        Form->ModifyDateEdit->setText("yesterday");
        Form->OKButton->click();
        EXPECT_TRUE(Form->isVisible());
        EXPECT_NE(LastError().find("Last modified on:"), std::string::npos);
        EXPECT_EQ(P->Name(), "Harbour") << "nothing written before every field is sound";
        Form->ModifyDateEdit->setText(Date);
        Form->OKButton->click();
    });
    P->DesignPopupCommand("Information...");
    EXPECT_EQ(P->Name(), "Port");
    EXPECT_EQ(P->Description(), "Quays\nand docks");
}

// Viewer lacks capAuthor alone, so the locked boxes come from that one missing right.
TEST_F(ProjectWindowsTest, InformationAndOptionsAreReadOnlyWithoutTheAuthorRight) {
    TCapabilities Rights = AllCapabilities();
    Rights.Exclude(TCapability::capAuthor);
    P->Users()->Add("Viewer", "")->SetCapabilities(Rights);
    P->SetUser("Viewer", "");
    const double Accuracy = P->Accuracy();
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TProjectInfoForm*>(W);
        ASSERT_NE(Form, nullptr);
        EXPECT_TRUE(Form->NameEdit->isReadOnly());
        EXPECT_TRUE(Form->AuthorMemo->isReadOnly());
        Form->OKButton->click();
    });
    P->InfoDlg();
    EXPECT_EQ(P->Name(), "Harbour");
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TProjectSettingsForm*>(W);
        ASSERT_NE(Form, nullptr);
        EXPECT_TRUE(Form->AccuracyEdit->isReadOnly());
        EXPECT_FALSE(Form->DecimalsEdit->isEnabled());
        // Read-only stops typing but not setText, so the box really holds 5 when OK is clicked;
        // the unchanged accuracy below shows that the form did not write it.
        Form->AccuracyEdit->setText("5");
        Form->OKButton->click();
    });
    P->SettingsDlg();
    EXPECT_EQ(P->Accuracy(), Accuracy);
}

// The 5 decimals are set before the refused OK and not entered again, so the last check also shows
// that a refusal keeps the other input.
TEST_F(ProjectWindowsTest, OptionsCheckTheAccuracyAndSetDecimalsPerFormat) {
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TProjectSettingsForm*>(W);
        ASSERT_NE(Form, nullptr);
        EXPECT_EQ(Form->windowTitle(), "Project options");
        ASSERT_TRUE(Form->FormatButtons[0]->isEnabled());
        // The decimals belong to a format, so one is picked before the box is read or set.
        Form->FormatButtons[0]->setChecked(true);
        EXPECT_EQ(Form->DecimalsEdit->value(), P->NumScale()) << "\"X; Y\" shows what the accuracy allows";
        Form->DecimalsEdit->setValue(5);
        Form->AccuracyEdit->setText("fine");
        Form->OKButton->click();
        EXPECT_TRUE(Form->isVisible());
        EXPECT_NE(LastError().find("Numerical accuracy:"), std::string::npos);
        Form->AccuracyEdit->setText("0.01");
        Form->OKButton->click();
    });
    P->DesignPopupCommand("Settings...");
    EXPECT_DOUBLE_EQ(P->Accuracy(), 0.01);
    EXPECT_EQ(P->Decimals(), 5);
}

// Cancel gives a null style although "Roads" is there to be chosen.
TEST_F(ProjectWindowsTest, ProjectsStyleChooserIsCaptionedSelectStyle) {
    P->NewStyles()->New("Roads");
    WhenModal([&](QWidget* W) {
        EXPECT_EQ(W->windowTitle(), "Select style");
        ButtonNamed(W, "Cancel")->click();
    });
    EXPECT_EQ(P->SelectStyleDlg(), nullptr);
}

// Five entries make four top-level actions, because both "Tools/" entries share one submenu. The
// text before the slash becomes its caption, while the callback gets the whole entry,
// "Tools/Regenerate queries", and not just the part after the slash.
TEST(DesignMenu, SeparatorsAndSubmenusFromTheEntries) {
    QMenu Menu;
    std::vector<std::string> Ran;
    FillDesignMenu(Menu, {"Activate", "-", "Tools/Regenerate indexes", "Tools/Regenerate queries", "Settings..."},
                   [&](const std::string& Item) { Ran.push_back(Item); });
    const QList<QAction*> Top = Menu.actions();
    ASSERT_EQ(Top.size(), 4);
    EXPECT_TRUE(Top[1]->isSeparator());
    ASSERT_NE(Top[2]->menu(), nullptr);
    EXPECT_EQ(Top[2]->text(), "Tools");
    ASSERT_EQ(Top[2]->menu()->actions().size(), 2);
    Top[2]->menu()->actions()[1]->trigger();
    Top[3]->trigger();
    EXPECT_EQ(Ran, (std::vector<std::string>{"Tools/Regenerate queries", "Settings..."}));
}

}  // namespace
}  // namespace tarvik
