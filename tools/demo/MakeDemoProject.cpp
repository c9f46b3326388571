// Makes the demo project the program starts on, from the Natural Earth shapefiles of
// resources/demo, through the program's own shapefile import, styles, displays and views:
//
// - demo.map, in WGS 84 latitude/longitude: the feature classes "Countries" and "Cities", a
//   group query "Continents" of the countries by their "continent" column, styles (a fill per
//   continent, city symbols, country and city names) and the view "World (WGS 84)";
// - demo-robinson.map beside it: the same in the Robinson projection, with the view
//   "World (Robinson)".
//
// A project draws all its views in its own coordinate system, so the projected view is the view
// of a projected project.
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ShpCursor.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/GeoQueries.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"
#include "symbology/Symbol.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using tarvik::TColor;

// What a view shows: the countries through the continent query, and the cities.
struct TDemoClasses {
    tarvik::TGeoFeature* Countries = nullptr;
    tarvik::TGeoQuery* Continents = nullptr;
    tarvik::TGeoFeature* Cities = nullptr;
    tarvik::TNewStyle* CityStyle = nullptr;
};

// The fills of the continents (the values of the countries' "continent" column).
struct TContinentColour {
    const char* Continent;
    TColor Fill;
};
constexpr TContinentColour ContinentColours[] = {
    {"Africa", tarvik::RGB(240, 200, 120)},        {"Antarctica", tarvik::RGB(245, 245, 245)},
    {"Asia", tarvik::RGB(235, 170, 160)},          {"Europe", tarvik::RGB(170, 200, 235)},
    {"North America", tarvik::RGB(180, 220, 160)}, {"Oceania", tarvik::RGB(220, 180, 230)},
    {"South America", tarvik::RGB(245, 225, 150)}, {"Seven seas (open ocean)", tarvik::RGB(200, 200, 200)},
};

constexpr TColor OceanColour = tarvik::RGB(190, 215, 240);
constexpr TColor BorderColour = tarvik::RGB(120, 120, 120);
constexpr TColor CityColour = tarvik::RGB(200, 30, 30);

// The shapefile's geometry in degrees becomes the project's system (kept as is in a
// latitude/longitude project, projected in any other).
tarvik::TGeoFeature* ImportShapefile(tarvik::TProject& project, const std::string& name, tarvik::TFeatureType5 kind,
                                     const fs::path& shp, const std::string& keyField, const std::string& labelField) {
    tarvik::TGeoFeature* feature =
        project.GeoFeatures()->New(name, tarvik::TFeatureTypes5{kind}, nullptr);
    tarvik::TShpCursor cursor(shp.string(), tarvik::fmOpenRead);
    cursor.Columns()[cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
    tarvik::TScheduledImport settings;
    settings.SetDataFormat(tarvik::TImportDataFormat::idfShape);
    settings.SetCoordType(tarvik::TImportCoordType::ictDecDeg);
    settings.SetXField("SHAPE");
    settings.SetKeyField(keyField);
    settings.SetTextField(labelField);
    tarvik::ImportFeatures(*feature, settings, cursor);
    return feature;
}

template <class TElement>
TElement* AddElement(tarvik::TNewStyle& style, tarvik::TStyleElementType type) {
    return static_cast<TElement*>(style.StyleElements()->Add(type));
}

void AddLabelFont(tarvik::TNewStyle& style, double points) {
    auto* font = AddElement<tarvik::TFont>(style, tarvik::TStyleElementType::etFont);
    font->SetUnitsName("pt");
    font->SetHeight(points);
    font->SetColor(tarvik::RGB(40, 40, 40));
}

// A country fill with a thin grey border and the country's name.
void SetCountryStyle(tarvik::TNewStyle& style, TColor fillColour) {
    style.StyleElements()->Clear();
    auto* fill = AddElement<tarvik::TFill>(style, tarvik::TStyleElementType::etFill);
    fill->SetFillType(tarvik::TFillType::ftSolid);
    fill->SetFillColor(fillColour);
    auto* border = AddElement<tarvik::TPen>(style, tarvik::TStyleElementType::etPen);
    border->SetPenType(tarvik::TPenType::ptSolid);
    border->SetOutlineColor(BorderColour);
    border->SetWidth(1);
    border->SetWidthUnitsName("px");
    AddLabelFont(style, 7);
}

// The group query of the countries by continent, in a style group with a child style per
// continent, built at once.
tarvik::TGeoQuery* MakeContinentQuery(tarvik::TGeoFeature& countries) {
    tarvik::TGeoQuery* query = countries.GeoQueries()->Add();
    query->SetQueryType(tarvik::TQueryType::qtGroup);
    query->SetGroupTable(countries.AttributeTable());
    query->SetGroupField("continent");
    query->SetName("Continents");  // a group query named first gets its style group
    tarvik::TNewStyle* group = query->DefaultStyle();
    SetCountryStyle(*group, tarvik::RGB(230, 230, 230));
    for (const TContinentColour& c : ContinentColours) {
        tarvik::TNewStyle* member = group->ChildStyles()->GetByName(c.Continent);
        if (!member) member = group->ChildStyles()->New(c.Continent);
        SetCountryStyle(*member, c.Fill);
    }
    return query;
}

tarvik::TNewStyle* MakeCityStyle(tarvik::TProject& project) {
    tarvik::TNewStyle* style = project.NewStyles()->New("Cities");
    auto* symbol = AddElement<tarvik::TSymbol>(*style, tarvik::TStyleElementType::etSymbol);
    symbol->SetUnitsName("px");
    symbol->SetLineWidthUnitsName("px");
    symbol->SetLineWidth(1);
    symbol->SetWidth(6);
    symbol->SetHeight(6);
    symbol->SetFillColor(CityColour);
    symbol->SetLineColor(tarvik::RGB(255, 255, 255));
    AddLabelFont(*style, 6);
    return style;
}

// The two classes; the query and the city style come once the project is open.
TDemoClasses ImportDemoClasses(tarvik::TProject& project, const fs::path& data) {
    TDemoClasses classes;
    classes.Countries = ImportShapefile(project, "Countries", tarvik::TFeatureType5::ft5Polygons,
                                        data / "naturalearth_lowres.shp", "iso_a3", "name");
    classes.Cities = ImportShapefile(project, "Cities", tarvik::TFeatureType5::ft5Points,
                                     data / "naturalearth_cities.shp", "", "name");
    return classes;
}

// A view of the whole world showing the countries by continent and the cities. The world is
// what the view's displays cover, so the view needs no extent of its own.
tarvik::TMapView* MakeWorldView(tarvik::TProject& project, const std::string& name, const TDemoClasses& classes) {
    tarvik::TMapView* view = project.Views()->New(name);
    view->SetBgColor(OceanColour);
    // One member display per continent once the query is built.
    tarvik::TDisplay* countries = view->Displays()->New("Countries", classes.Continents, classes.Continents->DefaultStyle());
    countries->SetIsGroup(true);
    view->Displays()->New("Cities", classes.Cities, classes.CityStyle);
    return view;
}

// Installs the quiet answers and lets go of the project also when the work raised. The project
// is opened as the program opens one, into the list of open projects, so that its queries find
// the displays that show them.
class TDemoSession {
public:
    TDemoSession() { tarvik::SetUIServices(&FQuiet); }
    ~TDemoSession() {
        Close();
        tarvik::SetUIServices(nullptr);
    }
    TDemoSession(const TDemoSession&) = delete;
    TDemoSession& operator=(const TDemoSession&) = delete;
    tarvik::TProject* New(const fs::path& path) {
        Close();
        FMade = new tarvik::TProject;
        return FMade->New(path.string()) ? FMade : nullptr;
    }
    tarvik::TProject* Open(const fs::path& path) {
        Close();
        FOpen = tarvik::Projects().AddLocation(path.string(), false, std::string());
        return FOpen;
    }
    void Close() {
        if (FMade) tarvik::TProject::Release(std::exchange(FMade, nullptr));
        if (FOpen) tarvik::Projects().Remove(std::exchange(FOpen, nullptr));
    }

private:
    tarvik::TScriptedUIServices FQuiet;  // nobody to answer: every question gets its safe answer
    tarvik::TProject* FMade = nullptr;
    tarvik::TProject* FOpen = nullptr;
};

// One project of the demo in the coordinate system named System: the Natural Earth files (in
// WGS 84 longitude and latitude) imported into it, then, in the project opened again as the
// program opens it, the query, the styles and a view of the world built.
bool MakeDemoMap(const fs::path& path, const fs::path& data, const std::string& description, const std::string& system,
                 const std::string& viewName) {
    TDemoSession session;
    tarvik::TProject* project = session.New(path);
    if (!project) return false;
    project->SetDescription(description);
    project->SetProjectionName(system);
    TDemoClasses classes = ImportDemoClasses(*project, data);
    if (!project->Save() || !(project = session.Open(path))) return false;
    classes.Countries = project->GeoFeatures()->GetByName("Countries", false);
    classes.Cities = project->GeoFeatures()->GetByName("Cities", false);
    if (!classes.Countries || !classes.Cities) return false;
    classes.Continents = MakeContinentQuery(*classes.Countries);
    classes.CityStyle = MakeCityStyle(*project);
    MakeWorldView(*project, viewName, classes);
    // Built with the view in place, so that its group display gets a member per continent.
    classes.Continents->Regenerate();
    return project->Save();
}

bool MakeDemoProject(const fs::path& path, const fs::path& data) {
    const fs::path robinson = path.parent_path() / (path.stem().string() + "-robinson.map");
    return MakeDemoMap(path, data, "Demo project of Tarvik GIS: Natural Earth countries and populated places",
                       "Latitude/Longitude", "World (WGS 84)") &&
           MakeDemoMap(robinson, data,
                       "Demo project of Tarvik GIS: Natural Earth countries and populated places in the "
                       "Robinson projection",
                       "Robinson", "World (Robinson)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "Usage: tarvik-make-demo DEMO.map [DATA_FOLDER]\n";
        return 2;
    }
    const fs::path path = fs::absolute(argv[1]);
    const fs::path data = argc == 3 ? fs::path(argv[2]) : fs::path(TARVIK_DEMO_DATA);
    if (fs::exists(path)) return 0;  // made once; the build removes an outdated one first
    try {
        fs::create_directories(path.parent_path());
        if (!MakeDemoProject(path, data)) {
            std::cerr << "tarvik-make-demo: the project could not be saved at " << path.string() << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "tarvik-make-demo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
