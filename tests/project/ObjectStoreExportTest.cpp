// The export of a project into a stored-object file of the next format, read back through the
// stored-object reader: renamed and left-out properties, references between the objects, the
// built-in shapes by negative ids, and the packed points of a shape.
#include "ProjectFolderFixture.h"

#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "project/ObjectStoreExport.h"
#include "storage/StoredLinkProperties.h"
#include "storage/StoredObject.h"
#include "storage/StoredObjects.h"
#include "symbology/Display.h"
#include "symbology/Pen.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"
#include "symbology/VectorShape.h"
#include "support/FixturePaths.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace tarvik {
namespace {

using TBlob = std::vector<uint8_t>;

TBlob BlobOf(const std::vector<std::vector<TDPoint>>& Parts) {
    TLinesCoordList points(nullptr, 0);
    for (const auto& part : Parts) {
        // The fast forms keep repeated points, as a shape read from a file may hold them.
        points.FastBeginPart();
        for (const TDPoint& p : part) points.FastAdd(&p);
        points.FastEndPart();
    }
    return ShapePointsBlob(points);
}

TEST(ShapePointsBlob, RepeatsAreLeftOutAndPartEndsAreFlagged) {
    struct TCase {
        const char* Name;
        std::vector<std::vector<TDPoint>> Parts;
        TBlob Bytes;
    } cases[] = {
        // 1000 and 2000 thousandths take two bytes each (flag 0x48); the repeated middle point
        // is left out; the last point carries +500/+250 and ends the last part (bits 0 and 1).
        {"one part", {{{1, 2}, {1, 2}, {1.5, 2.25}}}, {0x48, 0xE8, 0x03, 0xD0, 0x07, 0x4B, 0xF4, 0x01, 0xFA, 0x00}},
        // A difference of 0 has no bytes; -0.001 is one byte; only the second part's end has bit 1.
        {"two parts",
         {{{0, 0}, {0.1, 0}}, {{0.1, -0.001}, {0.1, -0.001}, {0.2, -0.001}}},
         {0x00, 0x21, 0x64, 0x04, 0xFF, 0x23, 0x64}},
    };
    for (const TCase& c : cases) EXPECT_EQ(BlobOf(c.Parts), c.Bytes) << c.Name;
}

class ObjectStoreExportTest : public TProjectFolderTest {
protected:
    void TearDown() override {
        Store.reset();
        if (Project) TProject::Release(Project);
        TProjectFolderTest::TearDown();
    }
    // The property of that name, null when the object has none.
    static TStoredProperty* Prop(TStoredObject* Object, const std::string& Name) {
        Object->EnsureLoaded();
        TStoredProperty* prop = nullptr;
        return Object->HasProperty(Name, prop) && prop->IsStored ? prop : nullptr;
    }
    // The first stored object of that class and name.
    TStoredObject* Find(const std::string& ClassName, const std::string& Name) {
        for (int32_t i = 0; i < Store->ObjectCount(); ++i) {
            TStoredObject* o = Store->GetObject(i);
            if (o && o->StoredClassName() == ClassName && o->Name() == Name) return o;
        }
        return nullptr;
    }
    TProject* Project = new TProject;
    std::unique_ptr<TStoredObjects> Store;
};

TEST_F(ObjectStoreExportTest, AProjectReadsBackWithRenamedPropertiesAndReferences) {
    Project->SetLocation((FDir / "harbour.map").string());
    Project->SetAccuracy(0.01);
    TNewStyle* style = Project->NewStyles()->New("Roads style");
    auto* pen = dynamic_cast<TPen*>(style->StyleElements()->Add(TStyleElementType::etPen));
    ASSERT_NE(pen, nullptr);
    pen->SetShapeId(-2);
    TGeoFeature* roads = Project->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    roads->SetDefaultStyle(style);
    auto* view = static_cast<TMapView*>(Project->Views()->Add());
    view->SetName("Main");
    TDisplay* display = view->Displays()->Add();
    display->SetName("Roads display");
    display->SetFeature(roads);
    display->SetNewStyle(style);

    TProject::ExportTarvik5({Project});
    EXPECT_TRUE(Project->Exported());
    EXPECT_EQ(Project->ExportStore(), nullptr) << "closed at the end";
    const std::string file = (FDir / "harbour.tarvik").string();
    ASSERT_TRUE(std::filesystem::exists(file));

    Store = std::make_unique<TStoredObjects>(file, false, false, false);
    TStoredObject* root = Store->GetObject(0);
    EXPECT_EQ(root->StoredClassName(), "TProject");
    EXPECT_NE(Prop(root, "Styles"), nullptr);
    EXPECT_NE(Prop(root, "FeatureClasses"), nullptr);
    for (const char* gone : {"NewStyles", "GeoFeatures", "LastObjectId"}) EXPECT_EQ(Prop(root, gone), nullptr) << gone;
    ASSERT_NE(Prop(root, "Accuracy"), nullptr);
    EXPECT_EQ(Prop(root, "Accuracy")->PropType(), ptDouble);
    EXPECT_DOUBLE_EQ(Prop(root, "Accuracy")->AsFloat(), 0.01);

    TStoredObject* featureClass = Find("TFeatureClass", "Roads");
    ASSERT_NE(featureClass, nullptr);
    EXPECT_EQ(Prop(featureClass, "DefaultStyleId"), nullptr);
    auto* defaultStyle = dynamic_cast<TObjReference*>(Prop(featureClass, "DefaultStyle"));
    ASSERT_NE(defaultStyle, nullptr);
    ASSERT_NE(defaultStyle->ToObject(), nullptr);
    EXPECT_EQ(defaultStyle->ToObject()->StoredClassName(), "TStyle");
    EXPECT_EQ(defaultStyle->ToObject()->Name(), "Roads style");
    ASSERT_NE(Prop(featureClass, "FeatureType"), nullptr);
    EXPECT_EQ(Prop(featureClass, "FeatureType")->AsString(), "ftLine");
    for (const char* empty : {"RTreeRoot", "IdTreeRoot", "FeatureCount"})
        EXPECT_NE(Prop(featureClass, empty), nullptr) << empty;

    TStoredObject* storedDisplay = Find("TDisplay", "Roads display");
    ASSERT_NE(storedDisplay, nullptr);
    auto* layer = dynamic_cast<TObjReference*>(Prop(storedDisplay, "Layer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->ToObject(), featureClass);
    EXPECT_NE(Prop(storedDisplay, "Name"), nullptr) << "a display keeps its name as a property";
    for (const char* gone : {"NewStyleId", "FeatureId", "IsExternalFeature", "DrawAutoText"})
        EXPECT_EQ(Prop(storedDisplay, gone), nullptr) << gone;

    // The pen of the style refers to a built-in shape by its negative new id.
    TStoredObject* storedPen = nullptr;
    for (int32_t i = 0; i < Store->ObjectCount() && !storedPen; ++i)
        if (Store->GetObject(i)->StoredClassName() == "TPen") storedPen = Store->GetObject(i);
    ASSERT_NE(storedPen, nullptr);
    auto* shape = dynamic_cast<TObjReference*>(Prop(storedPen, "Shape"));
    ASSERT_NE(shape, nullptr);
    TShape* builtIn = ShapeById(Project, -2);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_LT(shape->ToId(), 0);
    EXPECT_EQ(shape->ToId(), builtIn->NewId());
    EXPECT_EQ(Prop(storedPen, "ShapeId"), nullptr);
}

TEST_F(ObjectStoreExportTest, AShapeWritesItsPointsBeforeTheHotSpot) {
    Project->SetLocation((FDir / "shapes.map").string());
    TShape* arrow = Project->Shapes()->Add();
    arrow->SetName("Arrow");
    arrow->Points()->FastBeginPart();
    for (TDPoint p : {TDPoint{0, 0}, TDPoint{0, 0}, TDPoint{1, 0}}) arrow->Points()->FastAdd(&p);
    arrow->Points()->FastEndPart();
    arrow->SetHotX(0.5);
    TProject::ExportTarvik5({Project});

    Store = std::make_unique<TStoredObjects>((FDir / "shapes.tarvik").string(), false, false, false);
    TStoredObject* stored = Find("TShape", "Arrow");
    ASSERT_NE(stored, nullptr);
    TStoredProperty* points = Prop(stored, "Points");
    TStoredProperty* hotX = Prop(stored, "HotX");
    ASSERT_NE(points, nullptr);
    ASSERT_NE(hotX, nullptr);
    EXPECT_LT(points->PropId, hotX->PropId) << "the points come first";
    EXPECT_EQ(points->PropSize, 4) << "two points written: the repeat is left out";
    EXPECT_DOUBLE_EQ(hotX->AsFloat(), 0.5);
}

// A project file with every property of the project and of one object of each class set: the
// export reads back with one stored object per project object, of its stored class, and the
// renamed and packed values of the shapes and hatches.
TEST_F(ObjectStoreExportTest, TheEveryPropertyProjectReadsBack) {
    const std::filesystem::path path = FDir / "every.map";
    std::filesystem::copy_file(FixturePath("project/fpc/every-property.map"), path);
    ASSERT_TRUE(Project->OpenMAP(path.string()));
    std::vector<TObject*> objects = Project->AllObjects();
    std::erase(objects, nullptr);
    TProject::ExportTarvik5({Project});

    Store = std::make_unique<TStoredObjects>((FDir / "every.tarvik").string(), false, false, false);
    ASSERT_GE(Store->ObjectCount(), int32_t(objects.size()));
    EXPECT_EQ(Store->GetObject(0)->Name(), "Every property");
    for (size_t i = 1; i < objects.size(); ++i) {
        if (auto* object = dynamic_cast<TProjectObject*>(objects[i])) {
            EXPECT_EQ(Store->GetObject(int32_t(i))->StoredClassName(), object->GetStoredClassName()) << i;
        }
    }
    TStoredObject* flag = Find("TShape", "Flag");
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(Prop(flag, "Points"), nullptr);
    EXPECT_GT(Prop(flag, "Points")->PropSize, 0);
    TStoredObject* stripes = Find("THatch", "Stripes");
    ASSERT_NE(stripes, nullptr);
    ASSERT_NE(Prop(stripes, "Lines"), nullptr);
    EXPECT_EQ(Prop(stripes, "Lines")->AsString().substr(0, 1), "\"");
    EXPECT_NE(Find("TStyle", "Roads"), nullptr);
}

}  // namespace
}  // namespace tarvik
