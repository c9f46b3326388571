// The design window through the program's start-up wiring: right-click menus of floating
// objects, callouts and print frames, the dialogs their double click and "Properties..." open,
// "Delete" with its question, and new views, displays, floating objects and frames that arrive
// with their name open for editing in the tree.
#include "ProgramFixture.h"

#include "app/DesignForm.h"
#include "core/DesignEvents.h"
#include "core/DesignTree.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/PrintFrames.h"
#include "platform/gui/DesignModels.h"
#include "platform/rtl/DesignViews.h"
#include "support/OffscreenWindows.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

class DesignTreeWiringTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        FProject = Open(CopyDemo("design"));
        ASSERT_NE(FProject, nullptr);
        FForm = std::make_unique<TDesignForm>();
        FForm->resize(900, 700);
        FForm->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        FForm.reset();
        TProgramTest::TearDown();
    }
    // The project's folder node named Text, expanded.
    TTreeNode* Folder(const std::string& Text) {
        TTreeNode* maps = FForm->Tree().Root()->GetFirstChild();
        if (!maps) return nullptr;
        if (!maps->Expanded()) maps->Expand(false);
        TTreeNode* project = maps->GetFirstChild();
        if (!project) return nullptr;
        if (!project->Expanded()) project->Expand(false);
        for (int i = 0; i < project->Count(); ++i)
            if (project->Item(i)->Text() == Text) {
                project->Item(i)->Expand(false);
                return project->Item(i);
            }
        return nullptr;
    }
    // Right-clicks Node in the tree as a user does; the user at the screen picks Item from the
    // menu (and answers what follows through Act). Answers the menu's entries.
    // WhileOpen runs while the menu is open, before the pick (what a script or another window
    // does meanwhile).
    std::vector<std::string> RightClick(TTreeNode* Node, const std::string& Item,
                                        const std::function<bool(QWidget*)>& Act = {},
                                        const std::function<void()>& WhileOpen = {}) {
        auto* tree = FForm->findChild<QTreeView*>();
        auto* model = dynamic_cast<TQtTreeModel*>(tree->model());
        const QModelIndex index = model->IndexOf(Node);
        tree->scrollTo(index);
        Node->SetSelected(true);
        QApplication::processEvents();
        std::vector<std::string> entries;
        bool picked = false;
        TUserAtTheScreen user([&](QWidget* Window) {
            if (auto* menu = qobject_cast<QMenu*>(Window); menu && !picked) {
                picked = true;
                QAction* chosen = nullptr;
                for (QAction* a : menu->actions()) {
                    if (a->isSeparator()) continue;
                    entries.push_back(a->text().toStdString() + (menu->defaultAction() == a ? "*" : ""));
                    if (a->text().toStdString() == Item) chosen = a;
                }
                if (WhileOpen) WhileOpen();
                if (chosen) QMetaObject::invokeMethod(chosen, "trigger", Qt::QueuedConnection);
                QMetaObject::invokeMethod(menu, "close", Qt::QueuedConnection);
                return true;
            }
            return Act && Act(Window);
        });
        emit tree->customContextMenuRequested(tree->visualRect(index).center());
        QApplication::processEvents();
        return entries;
    }
    // A user who answers Yes to a question and remembers its text.
    static std::function<bool(QWidget*)> AnswerYes(std::string& Question) {
        return [&Question](QWidget* Window) {
            auto* box = qobject_cast<QMessageBox*>(Window);
            if (!box) return false;
            Question = box->text().toStdString();
            QMetaObject::invokeMethod(box->button(QMessageBox::Yes), "click", Qt::QueuedConnection);
            return true;
        };
    }
    // A user who closes the dialog in front with Cancel and remembers its caption.
    static std::function<bool(QWidget*)> CancelDialog(std::string& Caption) {
        return [&Caption](QWidget* Window) {
            auto* dialog = qobject_cast<QDialog*>(Window);
            if (!dialog || qobject_cast<QMessageBox*>(Window)) return false;
            Caption = dialog->windowTitle().toStdString();
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return true;
        };
    }
    TTreeNode* Editing() const { return FForm->Tree().EditingNode(); }
    // Presses Escape in the open name editor (of the tree or the list), as a user does; false
    // when none was open.
    bool CancelEditing() {
        QApplication::processEvents();
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : FForm->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        if (!editor) return false;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(editor, &escape);
        QApplication::processEvents();
        QApplication::processEvents();
        return true;
    }
    // Types Name over the open name and presses Enter, as a user does. The renamed object's
    // properties open then; the user cancels them. Answers the dialog's caption.
    std::string FinishEditing(const std::string& Name) {
        // The editor opens once the window takes its messages.
        QApplication::processEvents();
        auto* editor = FForm->findChild<QTreeView*>()->findChild<QLineEdit*>();
        if (!editor || !editor->isVisible()) return "no editor";
        editor->setText(QString::fromStdString(Name));
        std::string caption;
        TUserAtTheScreen user(CancelDialog(caption));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        // The editor commits on the next pass of the event loop, the name is applied on the
        // pass after it, once the editor has closed.
        QApplication::processEvents();
        QApplication::processEvents();
        return caption;
    }

    TProject* FProject = nullptr;
    std::unique_ptr<TDesignForm> FForm;
};

// Floating objects and callouts: their folder lists them, each with its menu ("Properties..."
// first and default) whose "Properties..." and the double click open the object's dialog,
// "Duplicate" copies and "Delete" asks before it frees; the folder's "New" adds one named in
// place.
TEST_F(DesignTreeWiringTest, FloatingObjectsAndCalloutsHaveTheirMenusAndDialogs) {
    struct Case {
        const char* Folder;
        const char* Dialog;
        const char* Question;
        int Image;
    };
    const Case cases[] = {{"Floating objects", "Floating object properties", "Delete floating object \"Legend 1\"?", 61},
                          {"Call-outs", "Callout properties", "Delete call-out \"Legend 1\"?", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        const bool floating = std::string(c.Folder) == "Floating objects";
        TProjectObjects* list = floating ? static_cast<TProjectObjects*>(FProject->FloatingObjects())
                                         : static_cast<TProjectObjects*>(FProject->Callouts());
        TMapObject* object = floating ? static_cast<TMapObject*>(FProject->FloatingObjects()->New("TLegend"))
                                      : static_cast<TMapObject*>(FProject->Callouts()->New("TLegend"));
        TTreeNode* folder = Folder(c.Folder);
        ASSERT_NE(folder, nullptr);
        TTreeNode* node = object->DesignNodeField();
        ASSERT_NE(node, nullptr) << "the object shows in its folder";
        EXPECT_EQ(node->Text(), "Legend 1");
        EXPECT_EQ(node->ImageIndex(), c.Image);

        std::string caption;
        const std::vector<std::string> entries = RightClick(node, "Properties...", CancelDialog(caption));
        EXPECT_EQ(entries, (std::vector<std::string>{"Properties...*", "Duplicate", "Rename", "Delete"}));
        EXPECT_EQ(caption, c.Dialog);
        caption.clear();
        {
            TUserAtTheScreen user(CancelDialog(caption));
            EXPECT_TRUE(object->DesignDblClick({object}));
        }
        EXPECT_EQ(caption, c.Dialog) << "the double click opens the dialog too";

        RightClick(node, "Duplicate");
        ASSERT_EQ(list->Count(), 2);
        EXPECT_EQ(static_cast<TMapObject*>(list->GetItem(1))->GetName(), "Legend 1");

        RightClick(folder, "New");
        ASSERT_EQ(list->Count(), 3);
        auto* made = static_cast<TMapObject*>(list->GetItem(2));
        ASSERT_NE(made->DesignNodeField(), nullptr);
        EXPECT_EQ(Editing(), made->DesignNodeField()) << "the new object's name is being edited";
        EXPECT_EQ(FinishEditing("Inset"), c.Dialog);
        EXPECT_EQ(made->GetName(), "Inset");

        std::string question;
        RightClick(node, "Delete", AnswerYes(question));
        EXPECT_EQ(question, c.Question);
        EXPECT_EQ(list->Count(), 2);
    }
}

// A feature class deleted while its menu is open (by a script, or another window while the
// menu's messages run): the item picked then says the class is gone, once, and does nothing,
// neither on the freed class nor silently.
TEST_F(DesignTreeWiringTest, AnItemOfAClassDeletedWhileItsMenuIsOpenSaysSo) {
    struct TCase {
        const char* Class;
        const char* Item;
    };
    const TCase cases[] = {{"Cities", "Properties"}, {"Countries", "Empty"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Class);
        TTreeNode* folder = Folder("Feature classes");
        ASSERT_NE(folder, nullptr);
        TTreeNode* node = nullptr;
        for (int i = 0; i < folder->Count(); ++i)
            if (folder->Item(i)->Text() == c.Class) node = folder->Item(i);
        ASSERT_NE(node, nullptr);
        auto* feature = dynamic_cast<TGeoFeature*>(node->Data());
        ASSERT_NE(feature, nullptr);
        const int32_t id = feature->GetId();
        std::vector<std::string> said;
        const std::vector<std::string> entries = RightClick(
            node, c.Item,
            [&](QWidget* Window) {
                auto* box = qobject_cast<QMessageBox*>(Window);
                if (box) {
                    said.push_back(box->text().toStdString());
                    QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
                } else if (auto* dialog = qobject_cast<QDialog*>(Window)) {
                    said.push_back("dialog " + dialog->windowTitle().toStdString());
                    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                }
                return box || qobject_cast<QDialog*>(Window);
            },
            [&] { feature->Delete(); });
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(FProject->GeoFeatures()->GetById(id), nullptr) << "the class went while its menu was open";
        EXPECT_EQ(said, std::vector<std::string>{std::string("The feature class ") + c.Class + " no longer exists"});
    }
}

// A print frame's menu: "New child frame" adds a child under the expanded frame, named in
// place; the folder's "New" adds a frame set the same way; "Delete" of a frame asks first.
TEST_F(DesignTreeWiringTest, PrintFramesGetChildFramesNamedInPlace) {
    TPrintFrame* root = FProject->PrintFrames()->Add();
    root->SetName("A4 page");
    root->ChildFrames()->Add()->SetName("Title");
    TTreeNode* folder = Folder("Print frames");
    ASSERT_NE(folder, nullptr);
    TTreeNode* node = root->DesignNodeField();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ImageIndex(), 56);
    ASSERT_EQ(node->Count(), 1);
    EXPECT_EQ(node->GetFirstChild()->Text(), "No frames") << "the children load when it opens";

    std::string caption;
    EXPECT_EQ(RightClick(node, "New child frame", CancelDialog(caption)),
              (std::vector<std::string>{"Properties...*", "New child frame", "Duplicate", "Rename", "Delete"}));
    ASSERT_EQ(root->ChildFrames()->Count(), 2);
    TPrintFrame* child = root->ChildFrames()->GetItem(1);
    ASSERT_NE(child->DesignNodeField(), nullptr);
    EXPECT_EQ(child->DesignNodeField()->Parent(), node);
    EXPECT_EQ(node->Count(), 2) << "the placeholder gave way to both children";
    EXPECT_EQ(Editing(), child->DesignNodeField());
    EXPECT_EQ(FinishEditing("Legend frame"), "Print frame properties");
    EXPECT_EQ(child->GetName(), "Legend frame");

    caption.clear();
    RightClick(node, "Properties...", CancelDialog(caption));
    EXPECT_FALSE(caption.empty()) << "the frame's dialog opened";

    RightClick(folder, "New");
    ASSERT_EQ(FProject->PrintFrames()->Count(), 2);
    EXPECT_EQ(Editing(), FProject->PrintFrames()->GetItem(1)->DesignNodeField());
    FinishEditing("A3 page");

    std::string question;
    RightClick(child->DesignNodeField(), "Delete", AnswerYes(question));
    EXPECT_EQ(question, "Delete frame \"Legend frame\"?");
    EXPECT_EQ(root->ChildFrames()->Count(), 1);
}

// A new table shows under its expanded parent with a name of its own, open for editing:
// the tables folder's "New", a table's New > Detail table and a feature class's New > Detail
// table alike. Escape keeps the name; what the user types replaces it.
TEST_F(DesignTreeWiringTest, NewTablesAreNamedInPlace) {
    TMapTable* ports = FProject->MasterTables()->New("Ports");
    TTreeNode* folder = Folder("Tables");
    ASSERT_NE(folder, nullptr);
    Folder("Feature classes");
    TGeoFeature* countries = FProject->GeoFeatures()->GetByName("Countries", true);
    ASSERT_NE(countries, nullptr);
    ASSERT_NE(ports->DesignNodeField(), nullptr);
    ASSERT_NE(countries->DesignNodeField(), nullptr);
    // Runs the "New" entry of Object's popup at Path.
    const auto runNew = [](auto* Object, const std::string& Path) {
        TPopupMenu popup;
        Object->DesignGetPopup(popup, {Object});
        const TPopupEntry* entry = popup.FindCaption(Path);
        ASSERT_NE(entry, nullptr) << Path;
        Object->DesignPopupClick(entry->Command);
    };
    struct Case {
        const char* What;
        std::function<void()> Run;
        TMapTables* Into;
        TTreeNode* Under;
        const char* Name;
        const char* Typed;  // null: the user presses Escape
    };
    const Case cases[] = {
        {"tables folder", [&] { RightClick(folder, "New"); }, FProject->MasterTables(), folder, "New table", nullptr},
        {"tables folder again", [&] { RightClick(folder, "New"); }, FProject->MasterTables(), folder,
         "New table (2)", "Harbour dues"},
        {"a table's detail table", [&] { runNew(ports, "New/Detail table"); }, ports->DetailTables(),
         ports->DesignNodeField(), "New detail table", nullptr},
        {"a table's second detail table", [&] { runNew(ports, "New/Detail table"); }, ports->DetailTables(),
         ports->DesignNodeField(), "New detail table (2)", "Berths"},
        {"a feature class's detail table", [&] { runNew(countries, "New/Detail table"); }, countries->DetailTables(),
         countries->DetailTables()->DesignNodeField(), "New detail table", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const int before = c.Into->Count();
        c.Run();
        ASSERT_EQ(c.Into->Count(), before + 1);
        TMapTable* made = c.Into->GetItem(before);
        EXPECT_EQ(made->GetName(), c.Name);
        ASSERT_NE(made->DesignNodeField(), nullptr) << "the new table shows";
        EXPECT_EQ(made->DesignNodeField()->Parent(), c.Under);
        EXPECT_TRUE(c.Under->Expanded());
        EXPECT_EQ(made->DesignNodeField()->Text(), c.Name);
        EXPECT_EQ(Editing(), made->DesignNodeField()) << "the new table's name is being edited";
        if (c.Typed) {
            EXPECT_NE(FinishEditing(c.Typed), "no editor");
            EXPECT_EQ(made->GetName(), c.Typed);
            continue;
        }
        EXPECT_TRUE(CancelEditing()) << "an editor was open";
        EXPECT_EQ(made->GetName(), c.Name) << "Escape keeps the name";
        EXPECT_EQ(made->DesignNodeField()->Text(), c.Name);
    }
}

// While the design list of a folder fills (the fill's progress lets messages through) the
// user selects another folder, or closes the project: the later selection is what the window
// shows and acts on; after a close nothing of the project is left in a selection, an item or
// a node.
TEST_F(DesignTreeWiringTest, WhatTheUserDoesWhileAListFillsTakesOver) {
    // The fill lets messages through every tenth item.
    for (int i = 0; i < 25; ++i) FProject->NewStyles()->New("Harbour " + std::to_string(i));
    TTreeNode* styles = Folder("Styles");
    TTreeNode* views = Folder("Views");
    ASSERT_TRUE(styles && views);
    TMapViews* viewList = FProject->Views();

    // Another folder selected meanwhile.
    bool done = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            done = true;
            views->SetSelected(true);
        },
        Qt::QueuedConnection);
    styles->SetSelected(true);
    QApplication::processEvents();
    ASSERT_TRUE(done);
    EXPECT_EQ(FForm->Tree().Selected(), views);
    EXPECT_EQ(FForm->SelectedObjects(), std::vector<TObject*>{viewList});
    ASSERT_GT(FForm->List().Count(), 0);
    for (int i = 0; i < FForm->List().Count(); ++i)
        EXPECT_EQ(FForm->List().Item(i)->Data()->ClassName(), "TMapView") << "the list shows the views";

    // The project closed meanwhile, as File > Close does.
    TProject* project = FProject;
    FProject = nullptr;
    done = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            done = true;
            Projects().Remove(project);
        },
        Qt::QueuedConnection);
    styles->SetSelected(true);
    QApplication::processEvents();
    ASSERT_TRUE(done);
    EXPECT_EQ(Projects().Count(), 0);
    EXPECT_TRUE(FForm->SelectedObjects().empty());
    EXPECT_EQ(FForm->List().Count(), 0);
    TTreeNode* maps = FForm->Tree().Root()->GetFirstChild();
    ASSERT_NE(maps, nullptr);
    for (int i = 0; i < maps->Count(); ++i) EXPECT_EQ(maps->Item(i)->Data(), nullptr) << maps->Item(i)->Text();
}

// A display renamed in place opens its properties; while that dialog is up the display is
// freed elsewhere (a script, say). When the user closes the dialog nothing reaches the freed
// display, its node has gone with it, and no editor is left behind.
TEST_F(DesignTreeWiringTest, AnObjectFreedWhileItsRenameGoesOnTakesNodeAndEditorAlong) {
    TMapView* view = FProject->Views()->GetItem(0);
    Folder("Views")->Expand(false);
    ExpandDesignNode(*view);
    TDisplay* display = view->Displays()->Add();
    display->SetName("Ports");
    TTreeNode* node = display->DesignNodeField();
    ASSERT_NE(node, nullptr);
    display->DesignEditText();
    QApplication::processEvents();
    auto* tree = FForm->findChild<QTreeView*>();
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_TRUE(editor && editor->isVisible());
    editor->setText("Moorings");
    std::string caption;
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            auto* dialog = qobject_cast<QDialog*>(Window);
            if (!dialog || qobject_cast<QMessageBox*>(Window)) return false;
            caption = dialog->windowTitle().toStdString();
            display->Free();
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return true;
        });
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    EXPECT_EQ(caption, "Properties of display \"Moorings\"");
    EXPECT_FALSE(DesignObjectShown(display)) << "no node shows the freed display";
    EXPECT_EQ(Editing(), nullptr);
    for (QLineEdit* left : tree->findChildren<QLineEdit*>()) EXPECT_FALSE(left->isVisible());
}

// The item views' warnings while a test ran (an editor the view no longer knows).
std::vector<std::string>& ViewWarnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void KeepViewWarning(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type != QtDebugMsg && Type != QtInfoMsg && Message.contains("QAbstractItemView"))
        ViewWarnings().push_back(Message.toStdString());
}

// A view's name is being edited when its project closes: the project's node goes with the
// nodes below it, and the editor with them at once; the change of focus that follows (the
// project's map window closes) finds nothing to apply.
TEST_F(DesignTreeWiringTest, AnEditorBelowANodeThatGoesClosesWithIt) {
    TMapView* view = FProject->Views()->Add();
    view->SetName("Harbours");
    Folder("Views");
    view->DesignEditText();
    QApplication::processEvents();
    auto* tree = FForm->findChild<QTreeView*>();
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_TRUE(editor && editor->isVisible());
    editor->setText("Moorings");
    // The user types into it: it has the focus.
    QApplication::setActiveWindow(FForm.get());
    editor->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(editor->hasFocus());
    ViewWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepViewWarning);
    TProject* project = FProject;
    FProject = nullptr;
    Projects().Remove(project);
    // The focus moves on at once (the project's map window closes in the same step).
    FForm->ListWidget()->setFocus();
    QApplication::processEvents();
    qInstallMessageHandler(previous);
    EXPECT_EQ(ViewWarnings(), std::vector<std::string>{});
    for (QLineEdit* left : tree->findChildren<QLineEdit*>()) EXPECT_FALSE(left->isVisible());
}

// The current node's object is freed elsewhere: Qt moves the current row to the row above
// while the rows go. What that selection sets off (the list fill lets messages through, the
// tree lays itself out) waits until the rows are gone, so that nothing keeps an index of them
// past their nodes; then the window shows the node Qt moved to.
TEST_F(DesignTreeWiringTest, ASelectionQtMovesOffRowsThatGoFollowsTheirRemoval) {
    TMapView* first = FProject->Views()->Add();
    first->SetName("Harbours");
    TMapView* second = FProject->Views()->Add();
    second->SetName("Moorings");
    Folder("Views");
    TTreeNode* firstNode = first->DesignNodeField();
    ASSERT_NE(firstNode, nullptr);
    ASSERT_NE(second->DesignNodeField(), nullptr);
    auto* tree = FForm->findChild<QTreeView*>();
    auto* model = dynamic_cast<TQtTreeModel*>(tree->model());
    tree->setCurrentIndex(model->IndexOf(second->DesignNodeField()));
    QApplication::processEvents();
    ASSERT_EQ(FForm->Tree().Selected(), second->DesignNodeField());
    TTreeNode* selectedWhileRowsWent = nullptr;
    const QMetaObject::Connection watch = QObject::connect(
        model, &QAbstractItemModel::rowsRemoved, [&] { selectedWhileRowsWent = FForm->Tree().Selected(); });
    second->Free();
    QObject::disconnect(watch);
    EXPECT_NE(selectedWhileRowsWent, firstNode) << "the selection moved while the rows went";
    QApplication::processEvents();
    EXPECT_EQ(FForm->Tree().Selected(), firstNode);
    EXPECT_EQ(tree->currentIndex(), model->IndexOf(firstNode));
}

// Every "New" of the design tree's menus gives the new object a name the user can keep: the
// name editor opens on it, and Escape leaves the object and its node with that name.
TEST_F(DesignTreeWiringTest, EveryNewObjectKeepsANameAfterEscape) {
    TMapView* view = FProject->Views()->GetItem(0);
    TDisplay* group = view->Displays()->Add();
    group->SetIsGroup(true);
    group->SetName("Harbours");
    TNewStyle* styleGroup = FProject->NewStyles()->NewGroup("Harbour styles");
    TPrintFrame* frame = FProject->PrintFrames()->Add();
    TGeoFeature* countries = FProject->GeoFeatures()->GetByName("Countries", true);
    ASSERT_NE(countries, nullptr);
    for (const char* folder : {"Views", "Styles", "Saved locations", "Print frames", "Floating objects", "Call-outs",
                               "Feature classes"})
        ASSERT_NE(Folder(folder), nullptr) << folder;
    ExpandDesignNode(*view);
    ExpandDesignNode(*FProject->NewStyles());
    ExpandDesignNode(*countries);
    struct Case {
        const char* What;
        std::function<TObject*()> Holder;
        const char* Entry;
    };
    const Case cases[] = {
        {"views folder", [&]() -> TObject* { return FProject->Views(); }, "New"},
        {"view", [&]() -> TObject* { return view; }, "New/Display"},
        {"view", [&]() -> TObject* { return view; }, "New/Group"},
        {"view", [&]() -> TObject* { return view; }, "New/View"},
        {"display group", [&]() -> TObject* { return group; }, "New/Display"},
        {"styles folder", [&]() -> TObject* { return FProject->NewStyles(); }, "New/Style"},
        {"styles folder", [&]() -> TObject* { return FProject->NewStyles(); }, "New/Group"},
        {"style group", [&]() -> TObject* { return styleGroup; }, "New/Style"},
        {"saved locations folder", [&]() -> TObject* { return FProject->ZoomStates(); }, "New group..."},
        {"print frames folder", [&]() -> TObject* { return FProject->PrintFrames(); }, "New"},
        {"print frame", [&]() -> TObject* { return frame; }, "New child frame"},
        {"floating objects folder", [&]() -> TObject* { return FProject->FloatingObjects(); }, "New"},
        {"call-outs folder", [&]() -> TObject* { return FProject->Callouts(); }, "New"},
        {"feature class", [&]() -> TObject* { return countries; }, "New/Feature subclass"},
        {"feature class", [&]() -> TObject* { return countries; }, "New/Thematic query"},
        {"feature class", [&]() -> TObject* { return countries; }, "New/Group of queries"},
        {"thematic queries folder", [&]() -> TObject* { return countries->GeoQueries(); }, "New/Thematic query"},
        {"shapes folder", [&]() -> TObject* { return FProject->Shapes(); }, "Create group..."},
        {"hatches folder", [&]() -> TObject* { return FProject->Hatches(); }, "Create hatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.What) + ": " + c.Entry);
        TObject* holder = c.Holder();
        TTreeNode* holderNode = nullptr;
        if (auto* o = dynamic_cast<TMapObject*>(holder)) holderNode = o->DesignNodeField();
        if (auto* l = dynamic_cast<TMapObjects*>(holder)) holderNode = l->DesignNodeField();
        ASSERT_NE(holderNode, nullptr);
        // As a right-click does: the node is selected, its object fills the menu.
        TPopupMenu popup;
        TObject* target = nullptr;
        ASSERT_TRUE(DesignNodePopup(holderNode, popup, target));
        const TPopupEntry* entry = popup.FindCaption(c.Entry);
        ASSERT_NE(entry, nullptr);
        TTreeNode* editedBefore = Editing();
        TListItem* listedBefore = FForm->List().EditingItem();
        DesignRunCommand(target, entry->Command);
        QApplication::processEvents();
        // The name is edited in the tree, or in the list for what shows there only (hatches).
        TTreeNode* node = Editing() != editedBefore ? Editing() : nullptr;
        TListItem* item = FForm->List().EditingItem() != listedBefore ? FForm->List().EditingItem() : nullptr;
        ASSERT_TRUE(node || item) << "the new object's name is being edited";
        auto* made = dynamic_cast<TMapObject*>(node ? node->Data() : item->Data());
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(CancelEditing());
        EXPECT_NE(made->GetName(), "") << made->ClassName();
        EXPECT_EQ(node ? node->Text() : item->Caption(), made->GetName());
    }
}

// Views and displays: a view's "New" submenu adds a display, a group or a child view under the
// expanded view node, and the views folder's "New" a view, each being named in place.
TEST_F(DesignTreeWiringTest, NewViewsAndDisplaysAreNamedInPlace) {
    TTreeNode* folder = Folder("Views");
    ASSERT_NE(folder, nullptr);
    RightClick(folder, "New");
    TMapViews* views = FProject->Views();
    TMapView* view = views->GetItem(views->Count() - 1);
    ASSERT_NE(view->DesignNodeField(), nullptr);
    EXPECT_EQ(Editing(), view->DesignNodeField());
    EXPECT_NE(FinishEditing("Harbours"), "no editor");
    EXPECT_EQ(view->GetName(), "Harbours");

    // "New" is a submenu of the view's menu: its entries are picked through the view itself.
    TPopupMenu popup;
    view->DesignGetPopup(popup, {view});
    const TPopupEntry* display = popup.FindCaption("New/Display");
    const TPopupEntry* group = popup.FindCaption("New/Group");
    const TPopupEntry* child = popup.FindCaption("New/View");
    ASSERT_TRUE(display && group && child);
    EXPECT_TRUE(popup.Items().front().Default);
    view->DesignPopupClick(display->Command);
    ASSERT_EQ(view->Displays()->Count(), 1);
    TDisplay* made = view->Displays()->GetItem(0);
    ASSERT_NE(made->DesignNodeField(), nullptr);
    EXPECT_EQ(made->DesignNodeField()->Parent(), view->DesignNodeField());
    EXPECT_EQ(Editing(), made->DesignNodeField());
    EXPECT_EQ(FinishEditing("Ports"), "Properties of display \"Ports\"");
    EXPECT_EQ(made->GetName(), "Ports");
    view->DesignPopupClick(group->Command);
    ASSERT_EQ(view->Displays()->Count(), 2);
    TDisplay* madeGroup = view->Displays()->GetItem(1);
    EXPECT_TRUE(madeGroup->IsGroup());
    EXPECT_EQ(Editing(), madeGroup->DesignNodeField());
    FinishEditing("Shipping");
    view->DesignPopupClick(child->Command);
    ASSERT_EQ(view->ChildViews()->Count(), 1);
    EXPECT_EQ(Editing(), view->ChildViews()->GetItem(0)->DesignNodeField());
    FinishEditing("North sea");

    // A group display's own "New" puts a member display under it, named in place.
    TPopupMenu groupPopup;
    madeGroup->DesignGetPopup(groupPopup, {madeGroup});
    const TPopupEntry* member = groupPopup.FindCaption("New/Display");
    ASSERT_NE(member, nullptr);
    madeGroup->DesignPopupClick(member->Command);
    ASSERT_EQ(madeGroup->ChildDisplays()->Count(), 1);
    TTreeNode* memberNode = madeGroup->ChildDisplays()->GetItem(0)->DesignNodeField();
    ASSERT_NE(memberNode, nullptr);
    EXPECT_EQ(memberNode->Parent(), madeGroup->DesignNodeField());
    EXPECT_EQ(Editing(), memberNode);
    FinishEditing("Ferries");
}

}  // namespace
}  // namespace tarvik::program_test
