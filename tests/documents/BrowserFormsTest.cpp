/*
 * Drives the browser's real widgets off screen: the thumbnail frame with its filter buttons, the
 * metadata window, the link dialog with its document picker, and the photograph viewer. The
 * fixture selects feature P1 on a map, and the tests store photographs or documents for P1. A
 * browser widget shows them once SetMap and then Update have been called. Changes are checked both
 * in the widgets and in the database, which is read through the sqlite3 shell.
 */
#include "data/SQLTables.h"
#include "documents/BrowserProject.h"
#include "documents/DocumentStore.h"
#include "documents/PhotoStore.h"
#include "documents/forms/AttributeEditors.h"
#include "documents/forms/DocAttributesView.h"
#include "documents/forms/Documents.h"
#include "documents/forms/LinkEmbedDocs.h"
#include "documents/forms/PhotoAttributesView.h"
#include "documents/forms/Thumbnails.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "platform/gui/DesignModels.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace tarvik {
namespace {

class BrowserFormsTest : public BrowserProjectTest {
protected:
    // The base class has to run first, as it creates the project and the ids used here.
    void SetUp() override {
        BrowserProjectTest::SetUp();
        Map = std::make_unique<TDrawTarget>(A.Project);
        Map->Selections().Add(A.Classes.at("Pipes"), A.Ids.at("P1"));
    }
    // The map was built on the project that the base class releases, so it has to go first.
    void TearDown() override {
        Map.reset();
        BrowserProjectTest::TearDown();
    }
    std::unique_ptr<TDrawTarget> Map;
};

TEST_F(BrowserFormsTest, PhotoFrameShowsTreeTakesDroppedJpegsAndHidesCommandsBetweenCells) {
    // Grey level 10 makes the picture nearly black, so that the white date can be found on it at
    // the end of the test.
    const int64_t dark = AddPhotograph(*A.Db(), Jpeg("dark.jpg", 160, 120, 10), A.Ids["P1"], 0, 0);
    EXPECT_EQ(A.Sql("UPDATE photographs SET TimeStamp='2022-02-02 12:00:00';\n"), "");
    TThumbnailsFrame frame;
    frame.resize(700, 600);
    frame.show();
    frame.SetMap(Map.get());
    frame.Update();
    ASSERT_EQ(frame.Browser().ThumbLayout.size(), 1u);

    frame.FilterButton(2)->click();
    // The tree may change only while events are processed, so the test pumps first and then checks
    // the state itself.
    PumpUntil([&] { return frame.SelectionTree()->isVisible(); });
    EXPECT_TRUE(frame.SelectionTree()->isVisible());
    // The number in brackets counts photographs; one is stored so far.
    EXPECT_EQ(frame.SelectionTree()->topLevelItem(0)->text(0), "All [1]");
    frame.FilterButton(2)->click();
    PumpUntil([&] { return !frame.SelectionTree()->isVisible(); });
    EXPECT_FALSE(frame.SelectionTree()->isVisible());

    // Files dropped from the desktop arrive as text/uri-list; only the JPEG is linked.
    const std::string png = FScratch.Write("plan.png", "\x89PNG\r\n\x1a\n");
    // A real JPEG under an upper-case extension, which must be accepted just as .jpg would be.
    std::filesystem::copy_file(Jpeg("x.jpg", 40, 30, 200), FScratch.Path("site.JPEG"));
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(png)), QUrl::fromLocalFile(QString::fromStdString(FScratch.Path("site.JPEG")))});
    EXPECT_TRUE(mime->hasFormat("text/uri-list"));
    frame.FilesDropped(*mime);
    // Prompts are recorded by the scripted services, so an unexpected message fails the test and
    // shows its text.
    for (const auto& p : FUI.Prompts()) ADD_FAILURE() << p.Text;
    EXPECT_EQ(frame.Browser().ThumbLayout.size(), 2u);
    EXPECT_EQ(A.Sql("SELECT count(*) FROM photographs WHERE FileName LIKE '%.png';\n"), "0\n");
    // FilesDropped takes the data by reference and leaves it to the caller, so the test deletes
    // it.
    delete mime;

    // Painted cells get their rectangles; a click between them hides the photo commands.
    QImage grid(700, 600, QImage::Format_RGB32);
    // Has to come before ThumbRect is read and before any click, since clicks are matched against
    // these rectangles.
    frame.PaintThumbnails(grid);
    // There are two photographs now, and the test does not rely on their order: if entry 0 is not
    // the dark one, entry 1 is.
    const TRect first =
        frame.Browser().ThumbLayout[frame.Browser().ThumbLayout[0].PhotoId == dark ? 0 : 1].ThumbRect;
    ASSERT_GT(first.Width(), 0);
    frame.ThumbnailClicked(Qt::RightButton, first.Left + 5, first.Top + 5);
    EXPECT_TRUE(frame.PopupMenu()->actions()[1]->isVisible());
    // One pixel past the right edge is already outside the cell, so the click resets ClickedThumb
    // to 0. Commands for a single photograph disappear, while those for the whole set stay.
    frame.ThumbnailClicked(Qt::RightButton, first.Right + 1, first.Top + 5);
    EXPECT_EQ(frame.Browser().ClickedThumb, 0);
    EXPECT_FALSE(frame.PopupMenu()->actions()[1]->isVisible()) << "View";
    EXPECT_TRUE(frame.PopupMenu()->actions()[4]->isVisible()) << "Delete all...";
    // The date of the dark photograph is written white on its picture.
    bool white = false;
    // Searches the bottom right corner of the picture, 38 by 10 pixels. The picture is at level
    // 10, so a pixel above 200 points to the date's text.
    for (int x = first.Right - 40; x < first.Right - 2; ++x)
        for (int y = first.Bottom - 12; y < first.Bottom - 2; ++y)
            if (qGray(grid.pixel(x, y)) > 200) white = true;
    EXPECT_TRUE(white);
}

TEST_F(BrowserFormsTest, FilterMenusActAsClicksAndFeatureClassesShowTheirPictures) {
    AddPhotograph(*A.Db(), Jpeg("one.jpg", 160, 120, 10), A.Ids["P1"], 0, 0);
    std::vector<int32_t> asked;
    // Records the picture numbers asked for and answers with a plain red icon that is easy to
    // recognise in the tree. The lambda holds a reference to asked, so the source must be removed
    // before this test ends.
    SetDesignImageIconSource([&asked](int32_t Image, int) {
        asked.push_back(Image);
        QPixmap red(16, 16);
        red.fill(Qt::red);
        return QIcon(red);
    });
    TThumbnailsFrame frame;
    frame.resize(700, 600);
    frame.show();
    frame.SetMap(Map.get());
    frame.Update();

    // Opening a button's drop-down acts as its click.
    QMenu* tags = frame.FilterButton(2)->menu();
    ASSERT_NE(tags, nullptr);
    // Emitting the signal by hand runs the connected code without opening a real menu, which could
    // block the test.
    emit tags->aboutToShow();
    PumpUntil([&] { return frame.SelectionTree()->isVisible(); });
    EXPECT_TRUE(frame.SelectionTree()->isVisible());
    EXPECT_TRUE(frame.Browser().ButtonDown[2]);
    // The second opening acts as a second click and closes the tree again.
    emit tags->aboutToShow();
    PumpUntil([&] { return !frame.SelectionTree()->isVisible(); });
    EXPECT_FALSE(frame.Browser().ButtonDown[2]);

    // The feature-class tree shows the class's own design picture.
    emit frame.FilterButton(0)->menu()->aboutToShow();
    PumpUntil([&] { return frame.SelectionTree()->isVisible(); });
    ASSERT_GT(frame.SelectionTree()->topLevelItemCount(), 0);
    QTreeWidgetItem* pipes = frame.SelectionTree()->topLevelItem(0);
    EXPECT_EQ(pipes->text(0), "Pipes [1]");
    const int32_t picture = A.Classes.at("Pipes")->SmallDesignPictureIndex();
    // Checks that the class's own picture number was asked for; the red pixel below shows that the
    // icon received is the one displayed.
    EXPECT_NE(std::find(asked.begin(), asked.end(), picture), asked.end()) << picture;
    EXPECT_EQ(pipes->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    SetDesignImageIconSource(nullptr);
}

TEST_F(BrowserFormsTest, MetadataWindowPostsAndStopsAtTheEnds) {
    std::vector<int64_t> ids;
    ImportDocumentsForFeatures(*A.Db(), {A.Ids["P1"]}, {FScratch.Write("a.txt", "a"), FScratch.Write("b.txt", "b")},
                               ids, true);
    QWidget page;
    page.resize(400, 500);
    // The page is the parent and deletes the browser, so no delete follows.
    auto& browser = *new TDocThumbsForm(&page);
    browser.resize(400, 500);
    page.show();
    browser.SetMap(Map.get());
    browser.Update();
    ASSERT_EQ(browser.Browser().ThumbLayout.size(), 2u);
    // Rows count from 0 here, while the label counts from 1.
    browser.ShowMetadata(0);
    TDocAttributeForm* form = browser.MetadataWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->RowLabel()->text(), "  Document 1 of 2");
    EXPECT_FALSE(form->NavButton(1)->isEnabled()) << "no previous row on the first";
    // Step is called directly, past the disabled button, so the navigation itself has to stop at
    // the first row.
    form->Step(&TRowNavigation::Previous);
    EXPECT_EQ(form->Navigation.CurRow, 0);
    form->Step(&TRowNavigation::Last);
    // Last has already reached row 1 of 0 and 1, so Next must leave it there.
    form->Step(&TRowNavigation::Next);
    EXPECT_EQ(form->Navigation.CurRow, 1);
    EXPECT_FALSE(form->NavButton(2)->isEnabled());
    EXPECT_TRUE(form->NavButton(1)->isEnabled());

    // An edited title is posted into the browser's rows and the database.
    size_t title = 0;
    while (title < form->Panel.Fields.size() && form->Panel.Fields[title].Label != "Title") ++title;
    ASSERT_LT(title, form->Panel.Fields.size());
    auto* edit = dynamic_cast<QLineEdit*>(form->Editors()->Editor(title));
    ASSERT_NE(edit, nullptr);
    edit->setText("Survey");
    // QLineEdit emits textEdited only for typing, not for setText, so the signal is sent by hand
    // to make the form notice the edit.
    emit edit->textEdited("Survey");
    form->PostChanges();
    // Row 1 is the row the form was left on. Its id is read from the result set, so the check does
    // not depend on which file came first.
    const int64_t id = browser.Browser().Resultset->GetInt64(1, "DocumentId");
    EXPECT_EQ(A.Sql("SELECT Title FROM documents WHERE DocumentId=" + std::to_string(id) + ";\n"), "Survey\n");
    EXPECT_EQ(browser.Browser().Resultset->GetText(1, "Title"), "Survey");
}

TEST_F(BrowserFormsTest, LinkDialogSearchesAppendAndThePickerSelects) {
    const std::string root = FScratch.Path("docs");
    std::filesystem::create_directories(root);
    FScratch.Write("docs/a.pdf", "a");
    std::vector<int64_t> ids;
    ImportDocumentsForFeatures(*A.Db(), {A.Ids["P1"]}, {FScratch.Write("stored.txt", "stored")}, ids, true);
    {
        // The first dialog is accepted and destroyed before the second is created, which then
        // starts with the option the first one used.
        TLinkEmbedDocsForm form(nullptr, *A.Db());
        form.Option(soLinkToLocation)->setChecked(true);
        form.Logic.Searched(root, "*.pdf", false, false);
        form.Logic.Searched(root, "*.pdf", false, false);
        form.ShowList();
        EXPECT_EQ(form.FilesList()->count(), 2) << "a second search appends";
        form.OKClick();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    {
        TLinkEmbedDocsForm form(nullptr, *A.Db());
        EXPECT_TRUE(form.Option(soLinkToLocation)->isChecked()) << "the choice used last";
        form.OKClick();
        EXPECT_NE(form.result(), QDialog::Accepted) << "an empty list keeps the dialog open";
        form.Option(soLinkToStored)->setChecked(true);
        EXPECT_FALSE(form.BrowseButton()->isEnabled());
        EXPECT_TRUE(form.SearchButton()->isEnabled());
    }
    // The picker lists every stored document; a chosen card comes back with its id.
    TAllDocumentsForm picker(nullptr, *A.Db());
    ASSERT_EQ(picker.Documents()->Browser().ThumbLayout.size(), 1u);
    // Sets the flag that a click on the card would set, so no painting or mouse position is
    // needed.
    picker.Documents()->Browser().ThumbLayout[0].Selected = true;
    const auto chosen = picker.Selected();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].second, ids.at(0));
    // Only the start is compared, because the card text can go on after the title.
    EXPECT_EQ(chosen[0].first.substr(0, 6), "stored");
}

TEST_F(BrowserFormsTest, PhotographViewerEscapeRestoresAndEnterStores) {
    const int64_t id = AddPhotograph(*A.Db(), Jpeg("v.jpg", 40, 30, 50), A.Ids["P1"], 0, 0);
    QWidget owner;
    auto* form = new TPhotoAttributeForm(&owner, *A.Db(), id, QImage(40, 30, QImage::Format_RGB888));
    TAttributePanel& panel = form->Attributes().Panel;
    size_t description = 0;
    while (description < panel.Fields.size() && panel.Fields[description].Label != "Description") ++description;
    ASSERT_LT(description, panel.Fields.size());
    // Looks the editor up again on each call, so no pointer is kept across Escape or Enter. It
    // needs a QLineEdit, which suits a description without a line break.
    const auto type = [&](const QString& text) {
        auto* edit = dynamic_cast<QLineEdit*>(form->Editors()->Editor(description));
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        emit edit->textEdited(text);
    };
    const auto key = [&](int k) {
        // sendEvent delivers the key before it returns and does not take ownership, so the event
        // can live on the stack.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(form, &press);
    };
    type("draft");
    EXPECT_TRUE(form->PostButton()->isEnabled());
    key(Qt::Key_Escape);
    // The new photograph has no description, so the stored value that Escape brings back is empty.
    EXPECT_EQ(dynamic_cast<QLineEdit*>(form->Editors()->Editor(description))->text(), "");
    EXPECT_FALSE(form->PostButton()->isEnabled());
    type("gate");
    key(Qt::Key_Return);
    EXPECT_EQ(A.Sql("SELECT Description FROM photographs WHERE PhotoId=" + std::to_string(id) + ";\n"), "gate\n");
    // Deleted before owner goes out of scope; Qt then takes it off the parent's list, so it is not
    // deleted twice.
    delete form;
}

}  // namespace
}  // namespace tarvik
