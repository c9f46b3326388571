// The display and view dialogs on the offscreen platform, opened the way the design tree and the
// map window's view tab open them, with the map redrawn after OK.
#include "ClockPump.h"
#include "MapTestProject.h"
#include "StandInDrawing.h"
#include "app/MapPanel.h"
#include "dialogs/Pickers.h"
#include "dialogs/forms/ViewDisplayForms.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "symbology/Display.h"
#include "symbology/Style.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <memory>

namespace tarvik {
namespace {

// Gives each test a project with one line feature, a display of it in the map's view, and a shown
// panel. Tests hand WhenModal their steps before opening a dialog, since the opening call returns
// only once those steps have closed it.
class ViewDisplayDialogsTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        InstallViewAndDisplayDialogs(&InvalidateMapsOf);
        Roads = FMap.Project->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        Display = FMap.View->Displays()->Add();
        Display->SetFeature(Roads);
        Display->SetName("Roads");
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(420, 320);
        FPanel->SetProject(FMap.Project);
        ShowMap(*FPanel);
    }
    void TearDown() override {
        // The panel shows FMap.Project, so it goes before the base class tears down. The handlers
        // are then cleared so that no later test gets these dialogs.
        FPanel.reset();
        SetDisplayDialogHandler(nullptr);
        SetMapViewDialogHandler(nullptr);
        SetPickerHandlers(TPickerHandlers());
        TMapWidgetTest::TearDown();
    }
    // Lets the map's redraw timers run.
    void Redraw() {
        FPump.Advance(500);
        Settle();
    }
    // Made through the project and the view; the fixture keeps plain pointers and does not delete
    // them.
    TGeoFeature* Roads = nullptr;
    TDisplay* Display = nullptr;
    std::unique_ptr<TMapPanel> FPanel;
};

TEST_F(ViewDisplayDialogsTest, DesignTreeOpensTheDisplayDialogAndOkRedrawsTheMap) {
    // Taken after SetUp has shown the map, so only later drawing counts. The test asks for more
    // calls, not for an exact number.
    const int Before = StandIn().Calls;
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TDisplayPropertiesForm*>(W);
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_NE(Form, nullptr);
        EXPECT_EQ(Form->windowTitle(), "Properties of display \"Roads\"");
        Form->NameEdit->setText("Main roads");
        Form->MaxScaleEdit->setText("50000");
        // The number and the tick are separate inputs: the first ends up in MaxScale(), the second
        // in the svMaxScale visibility flag, and both are checked below.
        Form->MaxScaleBox->setChecked(true);
        Form->OKButton->click();
    });
    Display->DesignDblClick();
    EXPECT_EQ(Display->GetName(), "Main roads");
    EXPECT_EQ(Display->MaxScale(), 50000);
    EXPECT_TRUE(Display->Visibility().Contains(EStyleVisibility::svMaxScale));
    Redraw();
    EXPECT_GT(StandIn().Calls, Before);
}

TEST_F(ViewDisplayDialogsTest, LettersInTheOpacityKeepTheDialogOpenAndTheDisplay) {
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TDisplayPropertiesForm*>(W);
        ASSERT_NE(Form, nullptr);
        Form->NameEdit->setText("Changed");
        Form->OpacityEdit->setText("half");
        // The opacity cannot be read as a number, so OK reports an exception naming the field and
        // leaves the dialog open. The valid new name is typed first to show that nothing is
        // applied in part.
        Form->OKButton->click();
        EXPECT_TRUE(Form->isVisible());
        ASSERT_FALSE(FUI.Prompts().empty());
        EXPECT_EQ(FUI.Prompts().back().Kind, "exception");
        EXPECT_NE(FUI.Prompts().back().Text.find("Opacity:"), std::string::npos);
        // Needed to end the modal loop, or PropertiesDlg below would not return.
        Form->CancelButton->click();
    });
    Display->PropertiesDlg(nullptr);
    EXPECT_EQ(Display->GetName(), "Roads");
}

TEST_F(ViewDisplayDialogsTest, ViewTabOpensTheViewDialog) {
    ASSERT_GT(FPanel->TabControl()->count(), 0);
    FPanel->TabDontCascade = true;
    FPanel->TabControlChange(0);
    // Checked first because ViewPropertiesClick is called without a view and the rest relies on
    // this tab being the one meant.
    ASSERT_EQ(FPanel->TabClickView(), FMap.View);
    const int Before = StandIn().Calls;
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TViewPropertiesForm*>(W);
        ASSERT_NE(Form, nullptr);
        EXPECT_EQ(Form->windowTitle(), "Properties of Overview");
        Form->NameEdit->setText("Harbour");
        // The interval is entered with its box ticked; the "2" typed below must come back as
        // RefreshInterval() 2.
        Form->Refreshing->setChecked(true);
        Form->RefreshEdit->setText("2");
        Form->OKButton->click();
    });
    FPanel->ViewPropertiesClick();
    EXPECT_EQ(FMap.View->GetName(), "Harbour");
    EXPECT_EQ(FMap.View->RefreshInterval(), 2);
    Redraw();
    EXPECT_GT(StandIn().Calls, Before);
}

TEST_F(ViewDisplayDialogsTest, TabPictureIsCutToThirtyTwoPixels) {
    struct TCase {
        int W, H, WantW, WantH;
    };
    // Each side is limited to 32 by itself: 100 by 50 becomes 32 by 32, where scaling in
    // proportion would give 32 by 16. A picture of 20 by 10 is already small enough and keeps its
    // size.
    for (const TCase& C : {TCase{100, 50, 32, 32}, TCase{20, 10, 20, 10}}) {
        const QString File = QDir::temp().filePath(QString("view-dialogs-tab-%1.png").arg(C.W));
        QImage Source(C.W, C.H, QImage::Format_RGB32);
        // A new QImage holds undefined pixels until it is filled.
        Source.fill(Qt::red);
        ASSERT_TRUE(Source.save(File));
        // The form is used without being shown modally; clicking OK is enough to store the picture
        // in the view.
        TViewPropertiesForm Form;
        Form.SetView(FMap.View);
        ASSERT_TRUE(Form.LoadPicture(File));
        // The source format has no alpha channel, so the tick comes from loading a picture, not
        // from transparency found in it.
        EXPECT_TRUE(Form.Transparent->isChecked());
        Form.OKButton->click();
        QImage Stored;
        const auto& Bytes = FMap.View->Bitmap()->Data();
        // The stored bytes form a complete BMP image, header included, so Qt can decode them and
        // the size can be read back.
        ASSERT_TRUE(Stored.loadFromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size()), "BMP"));
        EXPECT_EQ(Stored.size(), QSize(C.WantW, C.WantH));
        QFile::remove(File);
    }
}

TEST_F(ViewDisplayDialogsTest, FeaturePickerLoadsABranchWhenItIsFirstExpanded) {
    TGeoFeature* Transport = FMap.Project->GeoFeatures()->NewGroup("Transport", false);
    // Rail lies inside the group, so it can appear in the tree only after the group's branch is
    // loaded.
    Transport->ChildFeatures()->New("Rail", TFeatureType::ftLines, false, nullptr);
    std::vector<TObject*> Chosen;
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TTreePickerForm*>(W);
        ASSERT_NE(Form, nullptr);
        QTreeWidgetItem* Root = Form->Tree->topLevelItem(0);
        QTreeWidgetItem* Group = nullptr;
        // Looks for the group by its text, since the project also holds Roads and the order is not
        // what is tested.
        for (int i = 0; i < Root->childCount(); ++i)
            if (Root->child(i)->text(0) == "Transport") Group = Root->child(i);
        ASSERT_NE(Group, nullptr);
        // Before the first expansion a single placeholder child stands in the branch, which makes
        // the group expandable without loading its features.
        ASSERT_EQ(Group->childCount(), 1);
        EXPECT_EQ(Group->child(0)->text(0), "No features");
        Form->Tree->setCurrentItem(Group->child(0));
        EXPECT_FALSE(Form->SelectButton->isEnabled()) << "the placeholder cannot be chosen";
        Group->setExpanded(true);
        // Still one child: the placeholder was replaced by Rail, not joined by it.
        ASSERT_EQ(Group->childCount(), 1);
        EXPECT_EQ(Group->child(0)->text(0), "Rail");
        Form->Tree->setCurrentItem(Group->child(0));
        Form->SelectButton->click();
    });
    ASSERT_TRUE(SelectFeaturesDlg("Proximity select", FMap.Project, Chosen));
    ASSERT_EQ(Chosen.size(), 1u);
    // Compares pointers, so the picker must return the project's own feature object and not a
    // copy.
    EXPECT_EQ(Chosen[0], Transport->ChildFeatures()->GetItem(0));
}

TEST_F(ViewDisplayDialogsTest, FeaturePickerNamesANewGroupInPlace) {
    FMap.Project->SetMapVersion(3.5);  // groups are made in projects of the older store only
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TTreePickerForm*>(W);
        ASSERT_NE(Form, nullptr);
        Form->Tree->setCurrentItem(Form->Tree->topLevelItem(0));
        QAction* NewGroup = nullptr;
        // The command is found by its text among the form's menus and triggered directly, so no
        // menu has to be opened.
        for (QMenu* Menu : Form->findChildren<QMenu*>())
            for (QAction* A : Menu->actions())
                if (A->text() == "Feature group...") NewGroup = A;
        ASSERT_NE(NewGroup, nullptr);
        NewGroup->trigger();
        QTreeWidgetItem* Item = Form->Tree->currentItem();
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Item->text(0), "New group");
        EXPECT_TRUE(Item->flags() & Qt::ItemIsEditable) << "opened for editing";
        // Setting the text has the effect of finished typing: the name reaches the project's group
        // at once.
        Item->setText(0, "Utilities");
        Form->CancelButton->click();
    });
    std::vector<TObject*> None;
    // Cancel makes the call return false but does not undo the new group, as the lookup by its new
    // name shows.
    EXPECT_FALSE(SelectFeaturesDlg("Select", FMap.Project, None));
    EXPECT_NE(FMap.Project->GeoFeatures()->GetByName("Utilities", false), nullptr);
}

TEST_F(ViewDisplayDialogsTest, SelectWhileNamingInPlaceOnlyEndsTheNaming) {
    FMap.Project->SetMapVersion(3.5);
    // Filled in inside the lambda, because the form can no longer be asked once the dialog call
    // has returned.
    bool StillOpen = false;
    WhenModal([&](QWidget* W) {
        auto* Form = dynamic_cast<TTreePickerForm*>(W);
        ASSERT_NE(Form, nullptr);
        Form->Tree->setCurrentItem(Form->Tree->topLevelItem(0));
        for (QMenu* Menu : Form->findChildren<QMenu*>())
            for (QAction* A : Menu->actions())
                if (A->text() == "Feature group...") A->trigger();
        // The tree creates this line edit only while an item is being edited, so it is looked up
        // after the command has run.
        auto* Editor = Form->Tree->findChild<QLineEdit*>();
        ASSERT_NE(Editor, nullptr) << "the new group's name is open for typing";
        Editor->setText("Utilities");
        Form->SelectButton->click();
        // Both parts are needed: the form must still be on screen, and its result must not have
        // become accepted.
        StillOpen = Form->isVisible() && Form->result() == QDialog::Rejected;
        EXPECT_EQ(Form->Tree->indexWidget(Form->Tree->currentIndex()), nullptr) << "the editor is closed";
        EXPECT_EQ(Form->Tree->currentItem()->text(0), "Utilities");
        // Select only closed the editor, so a second click is needed to leave the dialog.
        Form->CancelButton->click();
    });
    std::vector<TObject*> None;
    EXPECT_FALSE(SelectFeaturesDlg("Select", FMap.Project, None));
    EXPECT_TRUE(StillOpen) << "Select ended the typing, it did not choose";
    EXPECT_NE(FMap.Project->GeoFeatures()->GetByName("Utilities", false), nullptr);
}

TEST_F(ViewDisplayDialogsTest, StylePickerTicksTheClassDefaultOptionForDefaultOnly) {
    for (const char* Name : {"Default", "Roads"}) {
        TNewStyle* Style = FMap.Project->NewStyles()->GetByName(Name);
        // Makes the style only when the project lacks it, so the loop does not depend on which
        // styles a new project brings.
        if (!Style) Style = FMap.Project->NewStyles()->New(Name);
        bool Ticked = false, Found = false;
        WhenModal([&](QWidget* W) {
            for (QCheckBox* Box : W->findChildren<QCheckBox*>())
                if (Box->text() == "Make feature class' default style") {
                    // Without Found, the Roads case would also pass if the box were missing,
                    // because Ticked starts as false.
                    Found = true;
                    Ticked = Box->isChecked();
                }
            // Rejecting closes the picker without a choice, hence the null result expected below.
            static_cast<QDialog*>(W)->reject();
        });
        // MakeDefault goes in as true for both styles, so the empty box for Roads shows that the
        // style decides the tick and not the caller's value.
        bool MakeDefault = true, Cascade = false;
        EXPECT_EQ(SelectStyleDlg(FMap.Project->NewStyles(), Style, nullptr, true, false, &MakeDefault, &Cascade),
                  nullptr);
        EXPECT_TRUE(Found) << Name;
        EXPECT_EQ(Ticked, std::string(Name) == "Default") << Name;
    }
}

}  // namespace
}  // namespace tarvik
