// A document inset on the demo map, as the start-up routine wires it: "Insert new..." links the
// file chosen in the open dialog, the box draws an SVG drawing, a PDF document or a picture
// through the program's readers and the toolkit's modules, "Open..." hands the file to the
// desktop's opener, and the link outlives saving and opening the project.
// Fixtures and the references (librsvg, poppler, PIL): tests/fixtures/layout/documents.
#include "ProgramFixture.h"

#include "drawing/DrawTarget.h"
#include "layout/ContentDialogs.h"
#include "layout/DocumentPresentation.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Shell.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ReferencePixels.h"

#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMetaObject>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class DocumentInsetTest : public TProgramTest {
protected:
    // The document stretched over a 240 x 160 box, as a page draws it.
    static QImage Drawn(TInsetOLE& Document) {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            TQtCanvas canvas(&image);
            TPage page;
            TDrawTarget target;
            Document.DrawContent(&page, &target, &canvas, TRect{0, 0, 240, 160});
        }
        return image;
    }
};

TEST_F(DocumentInsetTest, LinkedFilesDrawAsTheirOwnToolsDrawThem) {
    const struct {
        const char* File;
        const char* Reference;
        double MeanBelow;
    } cases[] = {
        {"layout/documents/plan.svg", "layout/documents/plan.svg.rsvg.ppm", 1.0},
        {"layout/documents/plan.pdf", "layout/documents/plan.pdf.poppler.ppm", 1.0},
        {"raster/loader/picture.tga", "raster/loader/picture.tga.pil.ppm", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        std::unique_ptr<TBitmap> drawn = RenderDocumentFile(FixturePath(c.File), 0, 0);
        ASSERT_NE(drawn, nullptr);
        const TPixelDifference d = ComparePixels(*drawn, ReadReferencePPM(FixturePath(c.Reference)));
        ASSERT_TRUE(d.SameSize) << drawn->Width() << " x " << drawn->Height();
        if (c.MeanBelow > 0)
            EXPECT_LT(d.Mean, c.MeanBelow);
        else
            EXPECT_EQ(d.Max, 0);
    }
    EXPECT_EQ(RenderDocumentFile(FixturePath("layout/documents/make-fixtures.sh"), 0, 0), nullptr)
        << "a file nothing draws";
}

TEST_F(DocumentInsetTest, InsertNewLinksTheChosenFileWhichOpensAndOutlivesTheProject) {
    const std::string location = CopyDemo("documents");
    TProject* project = Open(location);
    ASSERT_NE(project, nullptr);
    const std::string svg = FixturePath("layout/documents/plan.svg");
    TFloatingObject* holder = project->FloatingObjects()->New("TInsetOLE");
    auto* doc = dynamic_cast<TInsetOLE*>(holder->Content());
    ASSERT_NE(doc, nullptr);
    doc->SetSizeMode(TSizeMode::smStretch);

    // "Insert new..." of the document dialog: the user picks the drawing in the open dialog.
    QStringList offered;
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            auto* dialog = qobject_cast<QFileDialog*>(Window);
            if (!dialog) return false;
            offered = dialog->nameFilters();
            QMetaObject::invokeMethod(
                dialog,
                [dialog, svg] {
                    // Typed into the file name box, as a user does.
                    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                        name->setText(QString::fromStdString(svg));
                    QMetaObject::invokeMethod(dialog, "accept");
                },
                Qt::QueuedConnection);
            return true;
        });
        TInsetDocumentPropertiesModel model;
        model.SetInsetDocument(doc);
        ASSERT_TRUE(model.InsertNew());
    }
    EXPECT_TRUE(offered.contains("PDF documents (*.pdf)")) << offered.join(", ").toStdString();
    EXPECT_EQ(doc->LinkedFile(), svg);
    EXPECT_EQ(doc->BaseName, "plan.svg");

    // "Open..." hands the file to the desktop's opener.
    std::vector<std::string> opened;
    SetShellOpenHandler([&](const std::string& Name) {
        opened.push_back(Name);
        return true;
    });
    TInsetDocumentPropertiesModel model;
    model.SetInsetDocument(doc);
    EXPECT_TRUE(model.Open());
    SetShellOpenHandler(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{svg});

    SaveAndClose(project);
    project = Open(location);
    ASSERT_NE(project, nullptr);
    ASSERT_GT(project->FloatingObjects()->Count(), 0);
    auto* back = dynamic_cast<TInsetOLE*>(
        project->FloatingObjects()->GetItem(project->FloatingObjects()->Count() - 1)->Content());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->LinkedFile(), svg);
    // Stretched over a 240 x 160 box the drawing is drawn at that size: red, green, blue.
    const QImage image = Drawn(*back);
    EXPECT_EQ(image.pixel(10, 80), qRgb(0xd0, 0x20, 0x20));
    EXPECT_EQ(image.pixel(120, 80), qRgb(0x30, 0xa0, 0x40));
    EXPECT_EQ(image.pixel(230, 80), qRgb(0x20, 0x40, 0xc0));
    Projects().CloseAll();
}

// A document kept in the project's folder is linked relative to it: the project file names no
// folder of its first place, and the project moved to another folder still draws it.
TEST_F(DocumentInsetTest, ADocumentInTheProjectsFolderMovesWithTheProject) {
    const std::string location = CopyDemo("moving");
    const fs::path folder = fs::path(location).parent_path();
    fs::create_directory(folder / "docs");
    fs::copy_file(FixturePath("layout/documents/plan.svg"), folder / "docs" / "plan.svg");
    TProject* project = Open(location);
    ASSERT_NE(project, nullptr);
    auto* doc = dynamic_cast<TInsetOLE*>(project->FloatingObjects()->New("TInsetOLE")->Content());
    ASSERT_NE(doc, nullptr);
    doc->SetSizeMode(TSizeMode::smStretch);
    doc->SetLinkedFile((folder / "docs" / "plan.svg").string());
    SaveAndClose(project);
    const std::string text = FileText(location);
    EXPECT_NE(text.find("docs/plan.svg"), std::string::npos);
    EXPECT_EQ(text.find(folder.string()), std::string::npos);

    const fs::path moved = FScratch.Folder() / "elsewhere" / "moved";
    fs::create_directories(moved.parent_path());
    fs::rename(folder, moved);
    project = Open((moved / "demo.map").string());
    ASSERT_NE(project, nullptr);
    auto* back = dynamic_cast<TInsetOLE*>(
        project->FloatingObjects()->GetItem(project->FloatingObjects()->Count() - 1)->Content());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->LinkedFile(), (moved / "docs" / "plan.svg").string());
    const QImage image = Drawn(*back);
    EXPECT_EQ(image.pixel(10, 80), qRgb(0xd0, 0x20, 0x20));
    EXPECT_EQ(image.pixel(230, 80), qRgb(0x20, 0x40, 0xc0));
    Projects().CloseAll();
}

}  // namespace
}  // namespace tarvik::program_test
