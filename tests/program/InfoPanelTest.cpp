// The information panel as the program wires it, on copies of the demo project: photographs and
// documents added to a country, shown, opened and deleted from the panel; a lookup column shown
// by its entries' texts and stored by their codes; a click's best hit opened alone and a post to
// several records announced; the listing printed to the PDF file the user named; a class's table
// kept under its name when the database manager is asked to rename it, and a class whose table
// is gone reported. The database is read back with the sqlite3 shell.
#include "ProgramFixture.h"

#include "documents/forms/AskLinkedDeleteDlg.h"
#include "documents/forms/LinkEmbedDocs.h"
#include "documents/forms/PicView.h"
#include "dbmanager/forms/MapTablesForm.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "info/forms/InfoFrame.h"
#include "info/forms/MultiFields.h"
#include "platform/gui/PluginPanel.h"
#include "platform/os/DynamicLibrary.h"
#include "project/PluginModules.h"
#include "features/MapTable.h"
#include "platform/os/Shell.h"
#include "project/MapDatabases.h"
#include "symbology/Display.h"
#include "symbology/Style.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

// Feature ids of the demo's countries.
constexpr int64_t Kazakhstan = 6;
constexpr int64_t China = 140;

class InfoPanelWiringTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        const std::string map = CopyDemo("info");
        // The demo's continent column takes its values from a list of coded entries.
        RunTool("sqlite3 '" + (fs::path(map).parent_path() / "demo.db").string() + "' \"" +
                "INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, AllowAdd, Hidden) VALUES "
                "(1, 0, 'Continents', 1, 0);"
                "INSERT INTO m_lookupvalues (ValueId, LookupListId, StoredCode, DisplayValue, DisplayOrdinal, Hidden) "
                "VALUES (1, 1, 'AS', 'Asia', 1, 0), (2, 1, 'EU', 'Europe', 2, 0), (3, 1, 'AF', 'Africa', 3, 0);"
                "UPDATE m_columns SET LookupListId=1 WHERE TableName='f_countries' AND ColumnName='continent';"
                "UPDATE f_countries SET continent='AS' WHERE FeatureId IN (6, 140);"
                // The code column offers the names of the countries of the record's continent.
                "INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, SourceSQL, AllowAdd, Hidden) VALUES "
                "(2, 0, 'Neighbours', 'SELECT name FROM f_countries WHERE continent = (SELECT DisplayValue FROM "
                "m_lookupvalues WHERE LookupListId = 1 AND StoredCode = :continent) ORDER BY name LIMIT 2', 0, 0);"
                "UPDATE m_columns SET LookupListId=2 WHERE TableName='f_countries' AND ColumnName='iso_a3';\"");
        Project = Open(map);
        ASSERT_NE(Project, nullptr);
        Folder = fs::path(Project->Location()).parent_path();
        Project->ProjectDB()->Connect();
        Countries = Project->GeoFeatures()->GetByName("Countries", true);
        ASSERT_NE(Countries, nullptr);
        Target = std::make_unique<TDrawTarget>(Project);
        Frame = std::make_unique<TInfoFrame>();
        Frame->resize(420, 640);
        Frame->show();
    }
    void TearDown() override {
        Frame.reset();
        Target.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TPictureForm*>(w)) delete w;
        SetShellOpenHandler(nullptr);
        TProgramTest::TearDown();
    }

    TInfoPanel& Panel() { return Frame->Panel(); }
    // The countries selected in the map and the panel rebuilt for them. A click selects its best
    // hit with the other hits at the spot as sub-selections: Clicked gives the best hit first.
    void Select(const std::vector<int64_t>& Ids, bool Clicked = false) {
        TSelections& selections = Target->Selections();
        selections.Clear();
        if (Clicked) {
            TSelection* best = selections.Add(Countries, Ids.front());
            for (size_t i = 1; i < Ids.size(); ++i) best->SubSelections()->Add(Countries, Ids[i]);
        } else {
            for (int64_t id : Ids) selections.Add(Countries, id);
        }
        Frame->SetMap(Target.get());
        Frame->Update();
        ASSERT_TRUE(PumpUntil([&] { return Panel().View() == TRecordView::rvClass && !Panel().Fields().empty(); }))
            << "the panel did not show the countries";
    }
    std::string Sql(const std::string& Statement) {
        return RunTool("sqlite3 '" + (Folder / "demo.db").string() + "' \"" + Statement + "\"");
    }
    QTreeWidgetItem* TreeItem(const std::string& Prefix) {
        QTreeWidget* tree = Frame->TableTree();
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0).toStdString().rfind(Prefix, 0) == 0) return *it;
        return nullptr;
    }
    // The tree's context menu opened on the item (the user at the screen chooses from it).
    void TreeMenu(QTreeWidgetItem* Item) {
        QTreeWidget* tree = Frame->TableTree();
        tree->setCurrentItem(Item);
        emit tree->customContextMenuRequested(tree->visualItemRect(Item).center());
    }
    // The user types Text over the value of an edit.
    void Type(const std::string& Edit, const std::string& Text) {
        auto* edit = Control<TMultiEdit>(Edit);
        ASSERT_NE(edit, nullptr) << Edit;
        edit->setText(QString::fromStdString(Text));
        emit edit->textEdited(edit->text());
    }
    template <typename T>
    T* Control(const std::string& Name) {
        return Frame->findChild<T*>(QString::fromStdString(Name));
    }

    TProject* Project = nullptr;
    fs::path Folder;
    TGeoFeature* Countries = nullptr;
    std::unique_ptr<TDrawTarget> Target;
    std::unique_ptr<TInfoFrame> Frame;
};

// Chooses a command of an open popup menu as a user does: the item made active, then Return.
bool ChooseMenuItem(QWidget* Window, const std::string& Text, std::vector<std::string>* Items = nullptr) {
    auto* menu = qobject_cast<QMenu*>(Window);
    if (!menu) return false;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
        if (Items && !a->isSeparator()) Items->push_back(a->text().toStdString());
        if (a->text().toStdString() == Text) chosen = a;
    }
    if (!chosen) {
        QMetaObject::invokeMethod(menu, "close", Qt::QueuedConnection);
        return true;
    }
    menu->setActiveAction(chosen);
    QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    return true;
}

// The panel lays itself out by its shape as it is resized: the tree beside the record when it
// is wider than high, above the record otherwise, both ways and more than once.
TEST_F(InfoPanelWiringTest, ResizingSwitchesBetweenPortraitAndLandscape) {
    Select({Kazakhstan});
    struct Case {
        int Width, Height;
        TInfoLayout Layout;
    };
    const Case cases[] = {{900, 320, TInfoLayout::ilLandscape},
                          {320, 900, TInfoLayout::ilPortrait},
                          {700, 500, TInfoLayout::ilLandscape},
                          {500, 501, TInfoLayout::ilPortrait}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        Frame->resize(c.Width, c.Height);
        QApplication::processEvents();
        EXPECT_EQ(Frame->Layout(), c.Layout);
        const QWidget* tree = Frame->TableTree();
        const QWidget* record = Frame->RecordView();
        ASSERT_TRUE(tree->isVisible() && record->isVisible());
        const QRect treeAt(tree->mapTo(Frame.get(), QPoint(0, 0)), tree->size());
        const QRect recordAt(record->mapTo(Frame.get(), QPoint(0, 0)), record->size());
        if (c.Layout == TInfoLayout::ilLandscape) {
            EXPECT_LE(treeAt.right(), recordAt.left()) << "the tree is left of the record";
            EXPECT_GT(treeAt.height(), c.Height / 2);
        } else {
            EXPECT_LE(treeAt.bottom(), recordAt.top()) << "the tree is above the record";
            EXPECT_GT(treeAt.width(), c.Width / 2);
        }
    }
}

TEST_F(InfoPanelWiringTest, APhotographIsAddedShownOpenedAndDeletedFromThePanel) {
    Select({Kazakhstan});
    QTreeWidgetItem* country = TreeItem("Countries");
    ASSERT_NE(country, nullptr);
    const std::string photo = FixturePath("info/steppe.jpg");
    std::vector<std::string> menuItems;
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            return ChooseMenuItem(Window, "Add photographs...", &menuItems) || ChooseFile(Window, photo);
        });
        TreeMenu(country);
        ASSERT_TRUE(PumpUntil([&] { return Sql("SELECT COUNT(*) FROM photographs_link;") == "1\n"; }, 10000));
    }
    EXPECT_NE(std::find(menuItems.begin(), menuItems.end(), "Add documents..."), menuItems.end());
    const std::string photoId = Sql("SELECT PhotoId FROM photographs_link WHERE FeatureId=6;");
    ASSERT_FALSE(photoId.empty());
    EXPECT_EQ(Sql("SELECT FileName FROM photographs;"), photo + "\n");
    const fs::path sidecar = Folder / "demo.db-jpg";
    EXPECT_EQ(RunTool("sqlite3 '" + sidecar.string() + "' 'SELECT COUNT(*) FROM photographs;'"), "1\n");

    // The country's new photograph node shows the picture's thumbnail above its values.
    QTreeWidgetItem* photos = TreeItem("Photographs");
    ASSERT_NE(photos, nullptr) << "no photograph node under the country";
    EXPECT_EQ(photos->text(0).toStdString(), "Photographs [1]");
    Frame->TableTree()->setCurrentItem(photos);
    ASSERT_TRUE(PumpUntil([&] { return Panel().CurNode() && Panel().CurNode()->Kind() == TNodeKind::nkPhoto; }));
    EXPECT_EQ(Panel().ChooserText() + "\n", photoId);
    auto* thumbnail = Control<QLabel>("Thumbnail");
    ASSERT_NE(thumbnail, nullptr) << "no thumbnail shown";
    EXPECT_FALSE(thumbnail->pixmap().isNull());

    // A click on the thumbnail opens the photograph in the picture viewer.
    const QPoint centre = thumbnail->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        SendTo(thumbnail, QMouseEvent(type, QPointF(centre), thumbnail->mapToGlobal(QPointF(centre)), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    const auto viewerShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TPictureForm*>(w) && w->isVisible()) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(viewerShown)) << "the photograph did not open";
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<TPictureForm*>(w) && w->isVisible()) {
            const std::string title = w->windowTitle().toStdString();
            EXPECT_EQ(title.rfind("Image: ", 0), 0u) << title;
            EXPECT_NE(title.find("steppe.jpg"), std::string::npos) << title;
        }

    // Delete, the photograph itself chosen: its row, its links and its stored picture go.
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            auto* ask = dynamic_cast<TAskLinkedDeleteDlg*>(Window);
            if (!ask) return false;
            ask->RadioButton2->setChecked(true);
            QMetaObject::invokeMethod(ask->OKBtn, "click", Qt::QueuedConnection);
            return true;
        });
        Control<QToolButton>("DeleteButton")->click();
        PumpUntil([&] { return Sql("SELECT COUNT(*) FROM photographs;") == "0\n"; }, 5000);
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM photographs;"), "0\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM photographs_link;"), "0\n");
    EXPECT_EQ(RunTool("sqlite3 '" + sidecar.string() + "' 'SELECT COUNT(*) FROM photographs;'"), "0\n");
    EXPECT_TRUE(Panel().ChooserItems().empty());
    ASSERT_NE(TreeItem("Photographs"), nullptr);
    EXPECT_EQ(TreeItem("Photographs")->text(0).toStdString(), "Photographs [0]");
}

TEST_F(InfoPanelWiringTest, ADocumentIsLinkedOpenedAndDeletedFromThePanel) {
    const fs::path notes = Folder / "steppe-notes.txt";
    fs::copy_file(FixturePath("info/steppe-notes.txt"), notes);
    Select({Kazakhstan});
    QTreeWidgetItem* country = TreeItem("Countries");
    ASSERT_NE(country, nullptr);
    {
        // The document dialog: the file is browsed for, then OK stores it in the database.
        int seen = 0;
        TUserAtTheScreen user([&](QWidget* Window) {
            if (ChooseMenuItem(Window, "Add documents...") || ChooseFile(Window, notes.string())) return true;
            auto* dialog = dynamic_cast<TLinkEmbedDocsForm*>(Window);
            if (!dialog) return false;
            QPushButton* button = ButtonNamed(dialog, ++seen == 1 ? "Browse..." : "OK");
            if (button) QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
            return true;
        });
        TreeMenu(country);
        ASSERT_TRUE(PumpUntil([&] { return Sql("SELECT COUNT(*) FROM documents_link;") == "1\n"; }, 10000));
    }
    EXPECT_EQ(Sql("SELECT FeatureId FROM documents_link;"), "6\n");
    QTreeWidgetItem* documents = TreeItem("Documents");
    ASSERT_NE(documents, nullptr);
    Frame->TableTree()->setCurrentItem(documents);
    ASSERT_TRUE(PumpUntil([&] { return Panel().CurNode() && Panel().CurNode()->Kind() == TNodeKind::nkDocument; }));

    // Opening hands the stored document, written out first, to the desktop's opener.
    std::vector<std::string> opened;
    SetShellOpenHandler([&](const std::string& Name) {
        opened.push_back(Name);
        return true;
    });
    Panel().OpenContent();
    ASSERT_EQ(opened.size(), 1u);
    std::ifstream written(opened[0]);
    std::string firstLine;
    std::getline(written, firstLine);
    EXPECT_EQ(firstLine, "Steppe survey notes");

    {
        TUserAtTheScreen user([&](QWidget* Window) {
            auto* ask = dynamic_cast<TAskLinkedDeleteDlg*>(Window);
            if (!ask) return false;
            ask->RadioButton2->setChecked(true);
            QMetaObject::invokeMethod(ask->OKBtn, "click", Qt::QueuedConnection);
            return true;
        });
        Control<QToolButton>("DeleteButton")->click();
        PumpUntil([&] { return Sql("SELECT COUNT(*) FROM documents;") == "0\n"; }, 5000);
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM documents;"), "0\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM documents_link;"), "0\n");
}

TEST_F(InfoPanelWiringTest, ALookupColumnShowsItsTextAndStoresItsCode) {
    Select({Kazakhstan});
    auto* combo = Control<TMultiCombo>("Value_continent");
    ASSERT_NE(combo, nullptr) << "the lookup column is no drop-down";
    EXPECT_EQ(combo->Text(), "Asia");
    EXPECT_EQ(combo->Items(), (std::vector<std::string>{"Asia", "Europe", "Africa", "[Add...]"}));

    // "Europe" chosen from the open list: the post stores its code.
    combo->DropDown();
    combo->DataList()->setCurrentRow(1);
    combo->CloseUp(true);
    EXPECT_EQ(combo->Text(), "Europe");
    Control<QToolButton>("PostButton")->click();
    EXPECT_EQ(Sql("SELECT continent FROM f_countries WHERE FeatureId IN (6, 140) ORDER BY FeatureId;"), "EU\nAS\n");
    EXPECT_EQ(Control<TMultiCombo>("Value_continent")->Text(), "Europe");
}

// A list whose statement takes the record's continent is read again when it drops down: after
// the continent was changed it offers that continent's countries.
TEST_F(InfoPanelWiringTest, AParameterizedLookupFollowsTheRecordsOtherValues) {
    Select({Kazakhstan});
    auto* codes = Control<TMultiCombo>("Value_iso_a3");
    ASSERT_NE(codes, nullptr);
    const auto offered = [&] {
        codes->DropDown();
        std::vector<std::string> items;
        for (int i = 0; i < codes->DataList()->count(); ++i)
            items.push_back(codes->DataList()->item(i)->text().toStdString());
        codes->CloseUp(false);
        return items;
    };
    const auto countries = [&](const std::string& Continent) {
        std::string names = Sql("SELECT name FROM f_countries WHERE continent = '" + Continent +
                                "' ORDER BY name LIMIT 2;");
        std::vector<std::string> list;
        std::istringstream lines(names);
        for (std::string line; std::getline(lines, line);) list.push_back(line);
        return list;
    };
    ASSERT_EQ(countries("Asia").size(), 2u);
    EXPECT_EQ(offered(), countries("Asia"));

    auto* continent = Control<TMultiCombo>("Value_continent");
    continent->DropDown();
    continent->DataList()->setCurrentRow(1);
    continent->CloseUp(true);
    ASSERT_EQ(continent->Text(), "Europe");
    EXPECT_EQ(offered(), countries("Europe"));
}

// A click near the border of two countries opens the panel on the country under the pointer;
// "All records" stays a choice, and a post to both asks first.
TEST_F(InfoPanelWiringTest, AClickOpensOnItsBestHitAndAPostToSeveralRecordsAsks) {
    Select({Kazakhstan, China}, true);
    EXPECT_EQ(Panel().ChooserText(), std::to_string(Kazakhstan));
    EXPECT_EQ(Panel().ChooserItems().front(), AllRecordsText);
    Type("Value_name", "Steppe");
    Control<QToolButton>("PostButton")->click();
    EXPECT_EQ(Sql("SELECT name FROM f_countries WHERE FeatureId IN (6, 140) ORDER BY FeatureId;"), "Steppe\nChina\n");

    Panel().ChooseRecord(0);
    ASSERT_TRUE(Panel().AllRecords());
    Type("Value_pop_est", "1");
    std::vector<std::string> asked;
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            auto* box = qobject_cast<QMessageBox*>(Window);
            if (!box) return false;
            asked.push_back(box->text().toStdString());
            QMetaObject::invokeMethod(box->button(QMessageBox::No), "click", Qt::QueuedConnection);
            return true;
        });
        Control<QToolButton>("PostButton")->click();
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"Write the changes to 2 records?"}));
    EXPECT_NE(Sql("SELECT pop_est FROM f_countries WHERE FeatureId=140;"), "1\n");
}

// Among several selected countries, the one chosen in the record chooser gets the map's only tag;
// the next rebuild lets go of it, and the tag made for the chooser goes from the map with it.
TEST_F(InfoPanelWiringTest, TheChosenRecordGetsTheMapsOneTag) {
    TMapView* view = Project->Views()->Add();
    view->SetName("Tagged");
    view->SetExtent(TDRect(-180, -90, 180, 90));
    TDisplay* display = view->Displays()->New("Countries", Countries, Project->NewStyles()->New("Tagged"));
    Target->SetActiveView(view);
    Target->SetVisibleRect(TDRect(30, 20, 110, 60));  // central Asia
    Target->Selections().Clear();
    for (const char* key : {"KAZ", "CHN"}) {
        TEntity* entity = display->GetEntity(key);
        ASSERT_NE(entity, nullptr) << key;
        Target->Selections().Add(display, entity);
        entity->Free();
    }
    Frame->SetMap(Target.get());
    Frame->Update();
    ASSERT_TRUE(PumpUntil([&] { return Panel().View() == TRecordView::rvClass && !Panel().Fields().empty(); }));
    ASSERT_TRUE(Panel().AllRecords());
    EXPECT_EQ(Panel().TempTag(), nullptr);

    const auto& items = Panel().ChooserItems();
    const auto kazakhstan = std::find(items.begin(), items.end(), std::to_string(Kazakhstan));
    ASSERT_NE(kazakhstan, items.end());
    Panel().ChooseRecord(static_cast<int32_t>(kazakhstan - items.begin()));
    ASSERT_NE(Panel().TempTag(), nullptr);
    ASSERT_EQ(Target->Tags().Count(), 1);
    EXPECT_EQ(Target->Tags().GetItem(0), Panel().TempTag());
    EXPECT_EQ(Target->Tags().GetItem(0)->Selection()->FeatureId(), Kazakhstan);

    Frame->Update();
    ASSERT_TRUE(PumpUntil([&] { return Panel().View() == TRecordView::rvClass; }));
    EXPECT_EQ(Panel().TempTag(), nullptr);
    EXPECT_EQ(Target->Tags().Count(), 0);
}

TEST_F(InfoPanelWiringTest, PrintWritesTheNamedFileAndAsksBeforeReplacingOne) {
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer queue is set up: the print dialog asks";
    Select({Kazakhstan});
    const fs::path pdf = Folder / "Kazakhstan.pdf";
    // Answer: the button of the replace question the user presses; empty for none expected.
    const auto print = [&](QMessageBox::StandardButton Answer) {
        std::vector<std::string> asked;
        TUserAtTheScreen user([&](QWidget* Window) {
            if (ChooseFile(Window, pdf.string())) return true;
            auto* box = qobject_cast<QMessageBox*>(Window);
            if (!box) return false;
            asked.push_back(box->text().toStdString());
            QMetaObject::invokeMethod(box->button(Answer), "click", Qt::QueuedConnection);
            return true;
        });
        Control<QToolButton>("PrintButton")->click();
        return asked;
    };
    EXPECT_TRUE(print(QMessageBox::No).empty());
    ASSERT_TRUE(fs::exists(pdf));
    if (HaveTool("pdftotext")) {
        const std::string text = RunTool("pdftotext '" + pdf.string() + "' -");
        EXPECT_NE(text.find("Kazakhstan"), std::string::npos) << text;
    }

    // The file is there now: No keeps it, Yes replaces it.
    { std::ofstream(pdf) << "keep"; }
    const std::string question = pdf.string() + " already exists.\nDo you want to replace it?";
    EXPECT_EQ(print(QMessageBox::No), std::vector<std::string>{question});
    std::ifstream kept(pdf);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    EXPECT_EQ(print(QMessageBox::Yes), std::vector<std::string>{question});
    std::ifstream replaced(pdf);
    std::string head(4, '\0');
    replaced.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
}

// The database manager renames a class's table only with its class: the user's rename of the
// cities' table in the manager's tree is refused with the way to do it, and the Info tool goes on
// showing a city. An ordinary table takes the name typed over it. A rename made with SQL behind
// the program's back leaves the class without its table: the Info tool says which one, and the
// program goes on.
TEST_F(InfoPanelWiringTest, AClasssTableKeepsItsNameAndTheInfoToolReadsIt) {
    Sql("CREATE TABLE visits (VisitId INTEGER PRIMARY KEY);");
    TGeoFeature* cities = Project->GeoFeatures()->GetByName("Cities", true);
    ASSERT_NE(cities, nullptr);
    constexpr int64_t Lima = 367;
    const auto identify = [&] {
        Target->Selections().Clear();
        Target->Selections().Add(cities, Lima);
        Frame->SetMap(Target.get());
        Frame->Update();
    };
    const auto showsLima = [&] {
        auto* name = Control<TMultiEdit>("Value_name");
        return Panel().View() == TRecordView::rvClass && name && name->text() == "Lima";
    };

    auto manager = std::make_unique<TMapTablesMDIForm>();
    manager->Map = Target.get();
    manager->resize(900, 600);
    manager->show();
    manager->Update();
    QTreeWidget* tree = manager->TablesTreeView;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        TTableTreeNode* node = manager->NodeOfItem(tree->topLevelItem(i));
        if (node && node->Info && node->Info->Database == Project->ProjectDB()) tree->expandItem(tree->topLevelItem(i));
    }
    const auto item = [&](const std::string& Caption) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0).toStdString() == Caption) return *it;
        return nullptr;
    };
    // The user opens the folder a table is in, selects the table and types a new name over it.
    const auto rename = [&](const std::string& Table, const std::string& Name) {
        QTreeWidgetItem* table = item(Table);
        ASSERT_NE(table, nullptr) << Table;
        if (table->parent() && !table->parent()->isExpanded()) {
            tree->expandItem(table->parent());  // the folder's items are made anew
            table = item(Table);
        }
        tree->setCurrentItem(table);
        table->setText(0, QString::fromStdString(Name));
    };
    const auto tables = [&] {
        return Sql("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type='table' AND name "
                   "IN ('f_cities', 'towns', 'visits', 'trips') ORDER BY name);");
    };
    {
        TUserAtTheScreen user([](QWidget*) { return false; });
        rename("visits", "trips");
        rename("f_cities", "towns");
        PumpUntil([&] { return !user.Messages.empty(); });
        EXPECT_EQ(user.Messages, std::vector<std::string>{
                                     "The table f_cities holds the attributes of the class Cities and takes its name "
                                     "from the class. To rename the table, rename the class in the design window."});
    }
    EXPECT_EQ(tables(), "f_cities trips\n");
    EXPECT_NE(item("f_cities"), nullptr) << "the tree shows the table's name again";
    EXPECT_NE(item("trips"), nullptr);
    manager.reset();

    identify();
    EXPECT_TRUE(PumpUntil(showsLima)) << "the Info tool does not show the city";

    // Renamed with SQL, as a script in the SQL console may do.
    Sql("ALTER TABLE f_cities RENAME TO towns;");
    {
        TUserAtTheScreen user([](QWidget*) { return false; });
        identify();
        ASSERT_TRUE(PumpUntil([&] { return !user.Messages.empty(); }));
        EXPECT_NE(user.Messages.front().find("no such table: f_cities"), std::string::npos) << user.Messages.front();
    }
    EXPECT_TRUE(Panel().Fields().empty());
    Sql("ALTER TABLE towns RENAME TO f_cities;");
    identify();
    EXPECT_TRUE(PumpUntil(showsLima)) << "the Info tool does not show the city again";
}

// A table a plug-in draws: the plug-in's own window in the panel, made when the plug-in asks for
// its table, closed when the user goes elsewhere; a window that does not close is named after 3 s.
// Hosting needs an X server (the test_program_x11 entry runs this under Xvfb).
class InfoPanelPluginTest : public InfoPanelWiringTest {};

TEST_F(InfoPanelPluginTest, APluginTableShowsThePluginsWindowAndClosesIt) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "hosting a plug-in's window needs an X11 display";
    if (!fs::exists(TMapModules::ProgramPluginsFolder() + "sketchplugin_1.so")) GTEST_SKIP() << "plug-in not built";
    Project->Plugins()->Add("sketchplugin.Sketch");
    Project->LoadModules();
    TMapModule* module = Project->Modules()->GetByName("sketchplugin.Sketch");
    ASSERT_NE(module, nullptr);
    const auto entryParent = reinterpret_cast<intptr_t (*)()>(GetProcAddress(module->Handle(), "TestEntryParent"));
    const auto entryTable = reinterpret_cast<void* (*)()>(GetProcAddress(module->Handle(), "TestEntryTable"));
    const auto setStubborn = reinterpret_cast<void (*)(int)>(GetProcAddress(module->Handle(), "TestSetStubborn"));
    ASSERT_TRUE(entryParent && entryTable && setStubborn);
    TMapTable* sketches = Countries->DetailTables()->New("Sketches");
    sketches->SetIsPluginModule(true);
    sketches->SetPluginModule("SketchPlugin.sketch");  // names match ignoring case
    Select({Kazakhstan});
    TPluginPanel* host = Frame->PluginPanel();
    ASSERT_FALSE(host->isVisible());

    // The plug-in asks for its table: the panel goes to it and the plug-in makes its window there.
    module->Activate();
    ASSERT_TRUE(PumpUntil([&] { return host->isVisible(); })) << "the plug-in's window is not shown";
    EXPECT_EQ(Panel().CurMapTable(), sketches);
    EXPECT_EQ(Frame->TableTree()->currentItem(), TreeItem("Sketches"));
    EXPECT_FALSE(Control<QWidget>("StdPanel")->isVisible());
    EXPECT_EQ(static_cast<uintptr_t>(entryParent()), host->Handle());
    EXPECT_NE(entryTable(), nullptr) << "the entry gets the table's automation object";
    ASSERT_NE(host->FindPluginWin(), 0u);
    EXPECT_EQ(host->PluginCaption(200), "Sketch pad");
    EXPECT_GE(host->width(), 320);
    EXPECT_GE(host->height(), 200) << "the panel shows the plug-in's window at its own size";

    // Back to the country: the plug-in closes its window when asked.
    Frame->TableTree()->setCurrentItem(TreeItem("Countries"));
    ASSERT_TRUE(PumpUntil([&] { return Panel().View() == TRecordView::rvClass; }));
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(host->FindPluginWin(), 0u);

    // A window that stays: after 3 s the user is told, and the panel goes on.
    setStubborn(1);
    Frame->TableTree()->setCurrentItem(TreeItem("Sketches"));
    ASSERT_TRUE(PumpUntil([&] { return host->isVisible(); }));
    std::vector<std::string> told;
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            auto* box = qobject_cast<QMessageBox*>(Window);
            if (!box) return false;
            told.push_back(box->text().toStdString());
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
            return true;
        });
        Frame->TableTree()->setCurrentItem(TreeItem("Countries"));
        ASSERT_TRUE(PumpUntil([&] { return !told.empty(); }, 6000));
    }
    EXPECT_EQ(told, (std::vector<std::string>{"Plugin \"Sketch pad\" did not close itself in the allocated time"}));
    EXPECT_FALSE(host->isVisible());
    // Let it go now, so that closing the panel does not wait again.
    setStubborn(0);
    Frame->TableTree()->setCurrentItem(TreeItem("Sketches"));
    Frame->TableTree()->setCurrentItem(TreeItem("Countries"));
    ASSERT_TRUE(PumpUntil([&] { return host->FindPluginWin() == 0; }));
}

}  // namespace
}  // namespace tarvik::program_test

