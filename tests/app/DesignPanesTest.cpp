// The design window's panes with the real Qt views, offscreen: the demo project shows as a
// node, expanding "Feature classes" lists its classes, and a right click offers the project's
// commands as the popup data gives them.
#include "app/DesignForm.h"
#include "core/DesignEvents.h"
#include "platform/gui/DesignModels.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/rtl/DesignViews.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QTreeView>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tarvik {
namespace {

class DesignPanesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(TARVIK_DEMO_PROJECT)) << "the build makes it (target tarvik_demo)";
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        FStarted = true;
        FProject = Projects().AddLocation(TARVIK_DEMO_PROJECT, false, std::string());
        ASSERT_NE(FProject, nullptr);
    }
    void TearDown() override {
        if (!FStarted) return;
        FPanes.reset();
        if (FProject) Projects().Remove(FProject);
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    static QModelIndex Row(const QAbstractItemModel& Model, const QModelIndex& Parent, const QString& Text) {
        for (int i = 0; i < Model.rowCount(Parent); ++i) {
            const QModelIndex at = Model.index(i, 0, Parent);
            if (at.data().toString() == Text) return at;
        }
        return {};
    }
    const std::string FStateName = "TarvikState-design-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    bool FStarted = false;
    TProject* FProject = nullptr;
    std::unique_ptr<TDesignForm> FPanes;
};

TEST_F(DesignPanesTest, TheDemoProjectShowsAndExpandingFeatureClassesListsItsClasses) {
    FPanes = std::make_unique<TDesignForm>();
    QTreeView* tree = FPanes->TreeWidget();
    const QAbstractItemModel& model = *tree->model();
    // The projects stand under the root "Maps".
    const QModelIndex maps = Row(model, {}, "Maps");
    ASSERT_TRUE(maps.isValid());
    tree->expand(maps);
    const QModelIndex project = Row(model, maps, QString::fromStdString(FProject->Location()));
    ASSERT_TRUE(project.isValid());
    EXPECT_EQ(model.rowCount(project), 10);
    const QModelIndex classes = Row(model, project, "Feature classes");
    ASSERT_TRUE(classes.isValid());
    EXPECT_EQ(model.rowCount(classes), 1);  // the placeholder

    tree->expand(project);
    tree->expand(classes);  // as the user's click: the classes load behind the placeholder
    EXPECT_TRUE(Row(model, classes, "Countries").isValid());
    EXPECT_TRUE(Row(model, classes, "Cities").isValid());
    EXPECT_FALSE(Row(model, classes, "No classes").isValid());
    EXPECT_FALSE(model.data(Row(model, classes, "Countries"), Qt::DecorationRole).isNull());

    // Selecting the folder lists the classes beside the tree (once Qt is done with the click).
    tree->setCurrentIndex(classes);
    QApplication::processEvents();
    const QAbstractItemModel& list = *FPanes->ListWidget()->model();
    EXPECT_TRUE(Row(list, {}, "Countries").isValid());

    // The project's popup as data, ready for the menu.
    TPopupMenu popup;
    TObject* target = nullptr;
    ASSERT_TRUE(DesignNodePopup(static_cast<TTreeNode*>(project.internalPointer()), popup, target));
    ASSERT_NE(popup.FindCaption("Activate"), nullptr);
    EXPECT_TRUE(popup.FindCaption("Activate")->Default);
    QMenu menu;
    int chosen = 0;
    FillDesignMenu(menu, popup, [&chosen](int Command) { chosen = Command; });
    ASSERT_NE(menu.defaultAction(), nullptr);
    EXPECT_EQ(menu.defaultAction()->text(), "Activate");
    menu.defaultAction()->trigger();
    EXPECT_EQ(chosen, popup.FindCaption("Activate")->Command);
}

}  // namespace
}  // namespace tarvik
