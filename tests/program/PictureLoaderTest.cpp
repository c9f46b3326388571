// Pictures a user loads by file name reach the program's own readers as the start-up routine
// wires them: an image inset, a callout's picture and a picture symbol, each compared with the
// pixels PIL reads from the same file (tests/fixtures/raster/loader/make-fixtures.sh).
#include "ProgramFixture.h"

#include "dialogs/forms/ElementForms.h"
#include "layout/Callouts.h"
#include "layout/ContentDialogs.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "support/FixturePaths.h"
#include "support/ReferencePixels.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"
#include "symbology/SymbolPicture.h"

#include <QString>

#include <string>

namespace tarvik::program_test {
namespace {

class PictureLoaderTest : public TProgramTest {};

void ExpectPixels(const TSymbolPicture* Picture, const TReferencePixels& Reference, bool Lossy, const char* Where) {
    SCOPED_TRACE(Where);
    ASSERT_NE(Picture, nullptr);
    ASSERT_NE(Picture->Bitmap(), nullptr);
    const TPixelDifference d = ComparePixels(*Picture->Bitmap(), Reference);
    ASSERT_TRUE(d.SameSize) << Picture->Bitmap()->Width() << " x " << Picture->Bitmap()->Height();
    if (Lossy) EXPECT_LT(d.Mean, 1.0);
    else EXPECT_EQ(d.Max, 0) << "mean difference " << d.Mean;
}

TEST_F(PictureLoaderTest, EveryFormatOfTheRegistryLoadsAsInsetCalloutAndSymbol) {
    struct TCase {
        const char* File;
        bool Lossy;
    };
    // The GUI toolkit reads none of the first six here.
    const TCase cases[] = {{"picture.tif", false}, {"picture.tga", false},     {"picture.pcx", false},
                           {"picture.sgi", false}, {"picture.psd", false},     {"picture.ppm", false},
                           {"picture.gif", false}, {"picture.png", false},     {"picture-rle.bmp", false},
                           {"picture-cmyk.jpg", true}};
    TProject* project = Open(CopyDemo("pictures"));
    ASSERT_NE(project, nullptr);
    TNewStyle* style = project->NewStyles()->New("Pictures");
    auto* symbol = static_cast<TSymbol*>(style->StyleElements()->Add(TStyleElementType::etSymbol));
    TCallout* callout = project->Callouts()->Add();
    callout->SetContentClass("TInsetImage");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = FixturePath(std::string("raster/loader/") + c.File);
        const TReferencePixels reference = ReadReferencePPM(file + ".pil.ppm");
        ASSERT_FALSE(reference.RGB.empty());

        // An image inset of a floating object, as "Insert image" loads it.
        TFloatingObject* holder = project->FloatingObjects()->New("TInsetImage");
        auto* inset = dynamic_cast<TInsetImage*>(holder->Content());
        ASSERT_NE(inset, nullptr);
        inset->LoadFromFile(file);
        ExpectPixels(inset->Picture(), reference, c.Lossy, "image inset");

        // A callout's picture through its content dialog.
        auto* content = dynamic_cast<TInsetImage*>(callout->Content());
        ASSERT_NE(content, nullptr);
        TInsetImagePropertiesModel model;
        model.SetInsetImage(content);
        model.Load(file);
        model.Apply();
        ExpectPixels(content->Picture(), reference, c.Lossy, "callout picture");

        // A picture symbol through the symbol window.
        TSymbolPropertiesForm form;
        form.SetSymbol(symbol);
        ASSERT_TRUE(form.LoadPicture(QString::fromStdString(file)));
        form.OkClick();
        ExpectPixels(&symbol->Image(), reference, c.Lossy, "symbol picture");
    }
    Projects().CloseAll();
}

}  // namespace
}  // namespace tarvik::program_test
