// The map window's "Displays" page and the floating displays window through the program's
// start-up wiring, while the rows they show change under them: a display renamed in place (the
// rename refreshes the rows), and a display freed elsewhere while its row is shown and being
// renamed. No in-place editor outlives the rows it belongs to, and no row keeps a freed
// display for a click to reach.
#include "ProgramFixture.h"

#include "app/DisplaysFrame.h"
#include "app/FloatingLegend.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "drawing/MapView.h"
#include "symbology/Display.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

// What the item views warned of while a test ran (an editor the view no longer knows).
std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

void KeepWarning(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type != QtDebugMsg && Type != QtInfoMsg && Message.contains("QAbstractItemView"))
        Warnings().push_back(Message.toStdString());
}

class DisplaysPageTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        FProject = Open(CopyDemo("displays"));
        ASSERT_NE(FProject, nullptr);
        FWindow = new TMDIChild();
        FWindow->resize(900, 700);
        FWindow->SetProject(FProject);
        FWindow->SetActive(true);
        FWindow->show();
        FWindow->TabStrip()->setCurrentIndex(1);  // "Displays"
        FWindow->OpenTabs();
        Rebuilt();
        Warnings().clear();
        FPrevious = qInstallMessageHandler(KeepWarning);
    }
    void TearDown() override {
        qInstallMessageHandler(FPrevious);
        delete FWindow;
        TProgramTest::TearDown();
    }
    TDisplaysFrame& Page() { return *FWindow->DisplaysFrame(); }
    TDisplayTreeWidget* Tree() { return Page().DisplayTree(); }
    // Lets the page's coalesced rebuild come (it follows notifications by a tenth of a second).
    void Rebuilt() {
        const int before = Page().Tree().RebuildCount();
        QElapsedTimer waited;
        waited.start();
        while (Page().Tree().RebuildCount() == before && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
    }
    TDisplay* FirstDisplay() {
        const auto& roots = Page().Tree().Roots();
        return roots.empty() ? nullptr : roots.front()->Display;
    }
    // Opens the name editor on Display's row, as F2 does.
    QLineEdit* EditName(TDisplay* Display) {
        QTreeWidgetItem* item = Tree()->ItemOf(Page().Tree().RowOf(Display));
        if (!item) return nullptr;
        Tree()->setCurrentItem(item);
        Tree()->editItem(item, 0);
        QApplication::processEvents();
        auto* editor = Tree()->findChild<QLineEdit*>();
        return editor && editor->isVisible() ? editor : nullptr;
    }
    bool EditorLeft() {
        for (QLineEdit* editor : Tree()->findChildren<QLineEdit*>())
            if (editor->isVisible()) return true;
        return false;
    }
    static void Key(QWidget* To, int Key) {
        QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
        QApplication::sendEvent(To, &press);
    }
    // A left press at the start of a row, where its eye is.
    void PressEye(const QRect& Row) {
        const QPoint at(Row.left() + 4, Row.center().y());
        QWidget* viewport = Tree()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
    }

    TProject* FProject = nullptr;
    TMDIChild* FWindow = nullptr;
    QtMessageHandler FPrevious = nullptr;
};

// A name typed in place and confirmed with Enter names the display; the rows refresh for the
// new name only once the view has finished with its editor.
TEST_F(DisplaysPageTest, ADisplayRenamedInPlaceKeepsTheEditorWithItsRows) {
    TDisplay* display = FirstDisplay();
    ASSERT_NE(display, nullptr);
    QLineEdit* editor = EditName(display);
    ASSERT_NE(editor, nullptr);
    editor->setText("Harbours");
    Key(editor, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(display->GetName(), "Harbours");
    QTreeWidgetItem* item = Tree()->ItemOf(Page().Tree().RowOf(display));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0).toStdString(), "Harbours");
    EXPECT_FALSE(EditorLeft());
    EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

// A display freed elsewhere (the design window, a script) while the Displays page and the
// floating displays window show it, its name being edited on the page: its rows let go of it
// at once, a click on its row before the rebuild does nothing, the editor closes with the
// rebuild, and both windows then show the remaining displays.
TEST_F(DisplaysPageTest, ADisplayFreedElsewhereLeavesNoRowWithIt) {
    TDisplay* display = FirstDisplay();
    ASSERT_NE(display, nullptr);
    const size_t rows = Page().Tree().Roots().size();
    auto* floating = static_cast<TDisplaysPopupForm*>(FWindow->Map()->DisplaysDlg());
    ASSERT_NE(floating->Tree().RowOf(display), nullptr);
    // Put aside, so that the page has the focus its editor needs; its rows stay.
    floating->hide();
    QApplication::setActiveWindow(FWindow);
    QApplication::processEvents();
    QLineEdit* editor = EditName(display);
    ASSERT_NE(editor, nullptr);
    editor->setText("Moorings");
    const QRect row = Tree()->visualItemRect(Tree()->ItemOf(Page().Tree().RowOf(display)));

    display->Free();
    EXPECT_EQ(Page().Tree().RowOf(display), nullptr) << "the page's row let go of the display";
    EXPECT_EQ(floating->Tree().RowOf(display), nullptr) << "the floating window's row let go of it";
    PressEye(row);
    Rebuilt();
    EXPECT_FALSE(EditorLeft());
    EXPECT_EQ(Page().Tree().Roots().size(), rows - 1);
    EXPECT_EQ(Page().Tree().RowOf(display), nullptr);
    for (int i = 0; i < floating->DisplayTree->topLevelItemCount(); ++i)
        EXPECT_NE(floating->DisplayTree->topLevelItem(i)->text(0).toStdString(), "Moorings");
    EXPECT_EQ(static_cast<size_t>(floating->DisplayTree->topLevelItemCount()), rows - 2)
        << "the floating window shows the remaining displays (no add row)";
    EXPECT_EQ(Warnings(), std::vector<std::string>{});
    delete floating;
}

}  // namespace
}  // namespace tarvik::program_test
