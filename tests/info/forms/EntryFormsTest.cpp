// The entry screen and the data-entry editor's windows offscreen over the information-panel
// fixture: the link of a collection opens its page and the navigation line, the material's
// lookup list drops down with "[Add...]" and takes a new entry, the profile dialog duplicates
// "General" and refuses to delete it, and the editor page lists and edits the items.
#include "info/forms/DataEntryForm.h"
#include "info/forms/InputScreen.h"
#include "info/forms/ManageProfilesForm.h"

#include "info/InfoPanelProject.h"
#include "projectdb/DataEntry.h"
#include "raster/JPEGCodec.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <cstdio>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class EntryFormsTest : public TInfoPanelProjectTest {
protected:
    void SetUp() override {
        TInfoPanelProjectTest::SetUp();
        FClass = dynamic_cast<TTarvikClass*>(FPipes->TarvikClass());
        ASSERT_NE(FClass, nullptr);
        TLookupLists& lists = Db()->LookupLists();
        TLookupList* materials = lists.NewList("Materials");
        materials->AllowAdd = true;
        lists.SaveList(materials);
        lists.NewValue(materials, "Steel", "steel-P1");
        lists.NewValue(materials, "Clay", "");
        Sql("INSERT INTO m_columns (TableName, ColumnNumber, ColumnName, LookupListId, \"Exists\") VALUES "
            "('f_pipes', 90, 'Material', " + std::to_string(materials->ListId) + ", 1);");
        Db()->InvalidateTables();
        Db()->ReadMetadata();
        const int32_t material = Db()->FindColumnId("f_pipes", "Material");
        ASSERT_GT(material, 0);
        Sql("INSERT INTO m_dataentry (ClassId, Profile, Ordinal, Heading, EntryType, ColumnId, ComponentClassId) VALUES (" +
            std::to_string(FClass->ClassId) + ", 1, 0, 'Material', 0, " + std::to_string(material) + ", 0), (" +
            std::to_string(FClass->ClassId) + ", 1, 1, 'Valves', 5, 0, " + std::to_string(FValve->ClassId) + ");");
    }
    TTarvikClass* FClass = nullptr;
};

TEST_F(EntryFormsTest, TheInputScreenOpensACollectionAndTakesANewLookupEntry) {
    FMap->Selections().Add(FPipes, FIds.at("P1"));
    TInputScreenForm form;
    form.resize(300, 500);
    form.SetMap(FMap.get());
    form.Update();
    ASSERT_EQ(form.FeatureId(), FIds.at("P1"));
    ASSERT_EQ(form.NavLabels().size(), 1u);
    EXPECT_EQ(form.NavLabels()[0]->text(), "Attributes");
    // The stored code shows as its entry's text.
    QLabel* value = nullptr;
    for (QLabel* l : form.ClientPanel()->findChildren<QLabel*>())
        if (l->property("entryField").isValid()) value = l;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), "Steel");

    form.SetFocusedField(0);
    QComboBox* list = form.ListEditor();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);  // the empty entry, two values, "[Add...]"
    EXPECT_EQ(list->currentText(), "Steel");
    EXPECT_EQ(list->itemText(3), "[Add...]");
    FUI.AnswerText("Copper");
    list->setCurrentIndex(3);
    emit list->activated(3);
    EXPECT_EQ(form.Page().Fields()[0].NewValue, "Copper");
    EXPECT_EQ(list->itemText(3), "Copper");
    EXPECT_EQ(Sql("SELECT count(*) FROM m_lookupvalues WHERE DisplayValue='Copper';"), "1\n");

    form.OpenChild(1);  // saves the material first
    EXPECT_EQ(Sql("SELECT Material FROM f_pipes WHERE FeatureId=" + Id("P1") + ";"), "Copper\n");
    ASSERT_EQ(form.NavLabels().size(), 2u);
    EXPECT_EQ(form.NavLabels()[1]->text(), "Valves (1/1)");
    QStringList commands;
    for (QLabel* l : form.ClientPanel()->findChildren<QLabel*>("EntryCommand"))
        if (!l->isHidden()) commands << l->text();
    EXPECT_EQ(commands, (QStringList{"[Add]", "[Delete]", "[Previous]", "[Next]"}));
    form.ClimbTo(0);
    EXPECT_EQ(form.NavLabels().size(), 1u);
    // Closing the window saves what is typed.
    form.Page().Fields()[0].NewValue = "Clay";
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_EQ(Sql("SELECT Material FROM f_pipes WHERE FeatureId=" + Id("P1") + ";"), "Clay\n");
}

TEST_F(EntryFormsTest, TheProfileDialogDuplicatesAndKeepsGeneral) {
    TManageProfilesForm dialog(*Db(), FProject);
    ASSERT_EQ(dialog.ProfilesList()->count(), 1);
    EXPECT_EQ(dialog.ProfilesList()->item(0)->text(), "General");
    dialog.ProfilesList()->setCurrentRow(0);
    dialog.DuplicateClick();
    ASSERT_EQ(dialog.ProfilesList()->count(), 2);
    EXPECT_EQ(dialog.ProfilesList()->currentItem()->text(), "Duplicate of General");
    EXPECT_EQ(Sql("SELECT count(*) FROM m_dataentry WHERE Profile=" + std::to_string(dialog.NewProfile()) + ";"), "2\n");
    dialog.ProfilesList()->setCurrentRow(0);
    EXPECT_THROW(dialog.DeleteClick(), Exception);
    EXPECT_EQ(dialog.ProfilesList()->count(), 2);
    // A new profile is renamed and deleted before the dialog closes.
    FUI.AnswerText("Survey");
    dialog.NewClick();
    ASSERT_EQ(dialog.ProfilesList()->count(), 3);
    FUI.AnswerText("Field survey");
    dialog.RenameClick();
    EXPECT_EQ(dialog.ProfilesList()->currentItem()->text(), "Field survey");
    EXPECT_EQ(Sql("SELECT ProfileName FROM m_dataprofiles WHERE ProfileId=" + std::to_string(dialog.NewProfile()) + ";"),
              "Field survey\n");
    FUI.AnswerMessage(mrYes);
    dialog.DeleteClick();
    EXPECT_EQ(dialog.ProfilesList()->count(), 2);
    EXPECT_EQ(Sql("SELECT count(*) FROM m_dataprofiles;"), "2\n");

    TDataEntryForm page(FProject, FClass);
    ASSERT_EQ(page.ProfileCombo()->count(), 3);
    EXPECT_EQ(page.ProfileCombo()->currentText(), "General");
    EXPECT_EQ(page.ProfileCombo()->itemText(2), "[Manage profiles]");
    ASSERT_EQ(page.AttributesTree()->topLevelItemCount(), 2);
    page.AttributesTree()->setCurrentItem(page.AttributesTree()->topLevelItem(0));
    EXPECT_FALSE(page.ItemGroup()->isHidden());
    EXPECT_EQ(page.AttributeNameEdit()->text(), "Material");
    EXPECT_EQ(page.AttributeFieldNameLabel()->text(), "<a href=\"x\">f_pipes.Material</a>");
    page.LeadingSpaceEdit()->setText("0.5");
    emit page.LeadingSpaceEdit()->textEdited("0.5");
    EXPECT_EQ(Sql("SELECT LeadingSpace FROM m_dataentry WHERE Heading='Material' AND Profile=1;"), "0.5\n");
}

// A read-only item takes no editor; the page goes back to its top instead.
TEST_F(EntryFormsTest, AReadOnlyItemGetsNoEditorAndThePageGoesBackToItsTop) {
    Sql("UPDATE m_dataentry SET ReadOnly=1 WHERE Heading='Material';");
    FMap->Selections().Add(FPipes, FIds.at("P1"));
    TInputScreenForm form;
    form.resize(300, 500);
    form.SetMap(FMap.get());
    form.Update();
    auto* scroll = form.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A page taller than its window, scrolled down.
    form.ClientPanel()->setMinimumHeight(2000);
    form.resize(300, 200);
    form.show();
    QApplication::processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    form.SetFocusedField(0);
    EXPECT_EQ(form.ListEditor(), nullptr);
    EXPECT_EQ(bar->value(), 0);
}

// Five photographs of P4, four with a red thumbnail made by the JPEG encoder; the grid is
// drawn a cell at a time and starts over when the page is laid out again.
TEST_F(EntryFormsTest, TheCameraOpensTheGridOfFivePhotographs) {
    TJPEGPixels red;
    red.Width = 32;
    red.Height = 24;
    red.Data.resize(32 * 24 * 3);
    for (size_t i = 0; i < red.Data.size(); i += 3) red.Data[i] = 255;
    std::string hex;
    for (uint8_t b : EncodeJPEG(red, 90)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    Db()->AttachJPG();
    for (int id = 201; id <= 205; ++id) {
        Sql("INSERT INTO photographs (PhotoId, FileName) VALUES (" + std::to_string(id) + ", 'p.jpg');"
            "INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (" + Id("P4") + ", 0, 0, " +
            std::to_string(id) + ");");
        if (id != 205) Db()->Execute("INSERT INTO thumbnails (PhotoId, Thumbnail) VALUES (" + std::to_string(id) + ", X'" + hex + "')");
    }
    Db()->InvalidateTables();
    FMap->Selections().Add(FPipes, FIds.at("P4"));
    TInputScreenForm form;
    form.resize(300, 500);
    form.SetMap(FMap.get());
    form.Update();
    EXPECT_EQ(form.PhotoCountLabel()->text(), "5");
    EXPECT_EQ(form.FirstThumbId(), 201);
    EXPECT_FALSE(form.ThumbsImage()->isHidden());  // the first thumbnail under the fields

    form.CameraClick();
    EXPECT_EQ(form.PhotoMode(), pmThumbs);
    ASSERT_EQ(form.NavLabels().size(), 2u);
    EXPECT_EQ(form.NavLabels()[1]->text(), "Photographs (1/5)");
    EXPECT_EQ(form.Grid().PhotoCols, 2);
    EXPECT_EQ(form.Grid().PhotoRows, 3);
    auto cellColour = [&](int index) {
        const auto cell = form.Grid().CellRect(index);
        return form.ThumbsImage()->pixmap().toImage().pixelColor(cell.Left + cell.Width / 2, cell.Top + cell.Height / 2);
    };
    EXPECT_TRUE(form.DrawNextThumb());
    EXPECT_GT(cellColour(0).red(), 200);
    EXPECT_LT(cellColour(0).green(), 60);
    EXPECT_EQ(cellColour(1), QColor(Qt::white));
    // Laid out again (a resize) while drawing: the grid starts over from a white picture.
    form.LayoutPage();
    EXPECT_EQ(cellColour(0), QColor(Qt::white));
    while (form.DrawNextThumb()) {
    }
    EXPECT_GT(cellColour(3).red(), 200);
    EXPECT_EQ(cellColour(4), QColor(Qt::white));  // no thumbnail
    EXPECT_EQ(cellColour(5), QColor(Qt::white));  // no sixth photograph
}

// One photograph of the photograph page: the current record's thumbnail at the bottom of the
// page panel, the fields making no room for it.
TEST_F(EntryFormsTest, SinglePhotographModeShowsTheCurrentThumbnailAtThePanelBottom) {
    TJPEGPixels red;
    red.Width = 32;
    red.Height = 24;
    red.Data.assign(32 * 24 * 3, 200);
    std::string hex;
    for (uint8_t b : EncodeJPEG(red, 90)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    Db()->AttachJPG();
    Sql("INSERT INTO photographs (PhotoId, FileName) VALUES (301, 'p.jpg');"
        "INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (" + Id("P4") + ", 0, 0, 301);");
    Db()->Execute("INSERT INTO thumbnails (PhotoId, Thumbnail) VALUES (301, X'" + hex + "')");
    Db()->InvalidateTables();
    FMap->Selections().Add(FPipes, FIds.at("P4"));
    TInputScreenForm form;
    form.resize(300, 500);
    form.SetMap(FMap.get());
    form.Update();
    form.SetPhotoMode(pmSingle);
    form.LayoutPage();
    EXPECT_EQ(form.PhotoMode(), pmSingle);
    QLabel* thumb = form.ThumbsImage();
    EXPECT_FALSE(thumb->isHidden());
    EXPECT_EQ(thumb->height(), thumb->width() * 3 / 4);
    EXPECT_EQ(thumb->geometry().bottom() + 1, form.ClientPanel()->height());
    EXPECT_FALSE(thumb->pixmap().isNull());
}

}  // namespace
}  // namespace tarvik
