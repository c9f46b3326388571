// What the project file holds of each class: the published properties every class that the
// ".map" component stream writes registers, in stream order, with their kinds, declared
// defaults and stored rules. The table is written out from the classes' own definitions of
// their stream form, not from the code; a class missing from the registry fails.
#include "platform/rtl/TypInfo.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Kinds: "Integer", "Int64", "Double" (double and extended floats, written alike), "TDateTime",
// "string", "Char", "Boolean", "TColor" (an integer written by colour name where it has one),
// an enumeration's name, "set of <element>", the class of an object ("TStrings" for string
// lists). Default: the declared default ("" for none: every ordinal is written). Stored: 'A'
// always, 'N' never, 'C' by a rule of the class.
struct TExpectedProperty {
    // The name is also the key by which a class's own entry replaces one inherited from an
    // ancestor. It is compared as exact text, so upper and lower case matter.
    const char* Name;
    // This must be spelled exactly as KindOf returns it, because the two sides are compared as
    // text. An enumeration is given by its bare type name, a set with the words "set of" in front.
    const char* Kind;
    // The default is kept as text so that "no default" and "default 0" stay different.
    // LocateByDistance has "0" and gives "LocateByDistance: Boolean default 0", while
    // LegendColumnBreak has none and gives "LegendColumnBreak: Boolean". Booleans are written as 0
    // or 1, the way RegisteredProperties prints the ordinal.
    const char* Default = "";
    // A row that sets this must also spell out the default before it, since the members are filled
    // in order: {"RootFilter", "string", "", 'N'}. Leaving out the empty text would put the letter
    // in the wrong member.
    char Stored = 'A';
};

// A row holds only what the class itself adds; ExpectedProperties collects the rest through
// Parent. A row with nothing of its own, such as TMercatorProjection, still has a use: the test
// checks that the class is registered, that its parent is right and that it inherits the full
// list.
struct TStreamedClass {
    const char* Class;
    // Must be "" and not null for a root, because the code reads its first character. The test
    // does not compare the parent of a root. If such a class did inherit published properties,
    // they would still show up as extra lines, since the expected list of a root starts out empty.
    const char* Parent;  // "" for a root of the table
    // The order counts, because the lists are compared line by line in sequence. Two properties
    // swapped in the class but not here fail the test, even when their names and kinds all match.
    std::vector<TExpectedProperty> Own;
};

// The table is built on the first call and then lives until the program ends, so the references
// and the pointers that FindRow hands out stay valid. The rows may stand in any order, since
// parents are looked up by name: TShapes comes before its parent TProjectObjects. A class name
// should occur once, because the lookup stops at the first match.
const std::vector<TStreamedClass>& StreamedClasses() {
    // A change to the published properties of a class needs the same change here, at the same
    // place in its row. Descendants follow by themselves: a property added to TStyleElement is at
    // once expected of TPen, TFill, TSymbol and TFont. Collections such as TGeoFeatures or
    // TMapTables appear only as the kind of a property and have no row, so their name is checked
    // but not what they publish. TShapes has a row because it adds Groups.
    static const std::vector<TStreamedClass> classes = {
        // ---- project model ----------------------------------------------------------------
        {"TProject", "",
         {{"Name", "string"}, {"Description", "string"}, {"UniqueId", "Integer"}, {"MapVersion", "Double"},
          {"AppTitle", "string"}, {"AuthorInfo", "string"}, {"VersionInfo", "string"}, {"ModifiedBy", "string"},
          {"ModifyDate", "TDateTime"}, {"ProjectionName", "string"}, {"Projection", "TCustomProjection"},
          {"Projection2Name", "string"}, {"Projection2", "TCustomProjection"}, {"UseProjection2", "Boolean"},
          {"PickMeridian", "Boolean"}, {"Accuracy", "Double"}, {"CoordDisplayFormat", "TCoordDisplayFormat"},
          {"Decimals", "Integer"}, {"PartDistance", "Double"}, {"IndexBlockSize", "Integer"},
          {"SplashDelay", "Double"}, {"SplashImage", "TSymbolPicture"}, {"StartupPlugin", "string"},
          {"DelayedOpenExternal", "Boolean"}, {"Shapes", "TShapes"}, {"Hatches", "THatches"},
          {"NewStyles", "TNewStyles"}, {"GeoFeatures", "TGeoFeatures"}, {"FloatingObjects", "TFloatingObjects"},
          {"Callouts", "TCallouts"}, {"PrintFrames", "TPrintFrames"}, {"Views", "TMapViews"},
          {"UserParameters", "TMapTableParams"}, {"SecurityId", "Integer"}, {"Password", "string"},
          {"AllowExport", "Boolean"}, {"AllowTableChanges", "Boolean"}, {"MasterTables", "TMapTables"},
          {"ZoomStates", "TZoomStates"}, {"Users", "TUsers"}, {"Databases", "TMapDatabases"},
          {"Reports", "TReports"}, {"CustomColours", "TStrings"}, {"Plugins", "TStrings"},
          {"LastObjectId", "Integer"}, {"UpdateURL", "string"}, {"GPSRouteFeatureId", "Integer"},
          {"GPSPositionFeatureId", "Integer"}, {"GPSMarkerColour", "TColor"}, {"GPSAutoKey", "Boolean"},
          {"SelectStyleId", "Integer"}, {"HighlightStyleId", "Integer"}, {"ActiveProfile", "Integer"}}},
        {"TProjectObject", "", {}},
        {"TMapDatabase", "TProjectObject",
         {{"Id", "Integer"}, {"DatabaseEngine", "TDatabaseEngine"}, {"DatabaseName", "string"},
          {"DriverName", "string"}, {"LoginPrompt", "Boolean"}, {"ConnectionString", "string"},
          {"RelativePath", "string"}, {"RemoteHost", "string"}, {"Host", "string"}, {"Port", "Integer"},
          {"Database", "string"}, {"UserName", "string"}, {"Password", "string"}, {"DataDir", "string"},
          {"ADOAccess", "Boolean", "1"}, {"ShowTables", "Boolean", "1"}, {"AltURIs", "TStrings"},
          {"AltURI", "string"}, {"IsProjectDB", "Boolean"}}},
        {"TUser", "TProjectObject",
         {{"Name", "string"}, {"Password", "string"}, {"Capabilities", "set of TCapability"}}},
        {"TReport", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"IsGroup", "Boolean"}, {"IsLink", "Boolean"},
          {"ChildReports", "TReports"}, {"LinkedReportId", "Integer"}}},
        {"TScheduledEvent", "",
         {{"DaysOfWeek", "set of TDayOfWeek"}, {"TimeOfDay", "Integer"}, {"Interval", "Integer"},
          {"EventName", "string"}}},
        {"TScheduledImport", "TScheduledEvent",
         {{"DataFormat", "TImportDataFormat"}, {"CoordType", "TImportCoordType"}, {"XField", "string"},
          {"XInverted", "Boolean"}, {"YField", "string"}, {"YInverted", "Boolean"}, {"AngleField", "string"},
          {"AngleFormat", "TOrientationFormat"}, {"AngleType", "TOrientationType"},
          {"AngleAxis", "TOrientationAxis"}, {"TextField", "string"}, {"KeyField", "string"},
          {"MatchField", "string"}, {"MatchField2", "string"}, {"FeatureIdField", "string"},
          {"DoEmpty", "Boolean"}, {"DoMatch", "Boolean"}, {"DeleteUnmatched", "Boolean"}, {"DoInsert", "Boolean"},
          {"SelectedFields", "TStrings"}, {"SkipColumns", "TStrings"}}},
        {"TScheduledDbImport", "TScheduledImport", {{"SQL", "TSQL"}}},
        {"TScheduledDbExport", "TScheduledEvent",
         {{"DatabaseId", "Integer"}, {"Table", "string"}, {"ExportFields", "TStrings"}}},
        {"TScheduledShpImport", "TScheduledImport",
         {{"ShapeRoot", "string"}, {"ShapeSearch", "string"}, {"AlwaysSearch", "Boolean"},
          {"ShapeFiles", "TStrings"}, {"ShapeFields", "TStrings"}, {"Encoding", "TDbfEncoding"}}},
        {"TScheduledShpExport", "TScheduledEvent",
         {{"ShapeFile", "string"}, {"ShapeFields", "TStrings"}, {"DetailTableId", "Integer"}}},
        {"TScheduledCSVImport", "TScheduledImport",
         {{"CSV", "string"}, {"FieldDelim", "Char"}, {"TextDelim", "Char"}, {"DecimalChar", "Char"},
          {"Encoding", "TCSVEncoding"}, {"ColumnNames", "TStrings"}}},
        {"TScheduledCSVExport", "TScheduledEvent",
         {{"CSV", "string"}, {"FieldDelim", "Char"}, {"TextDelim", "Char"}, {"DecimalChar", "Char"},
          {"Encoding", "TCSVEncoding"}, {"AllCoords", "Boolean"}, {"SelectedFields", "TStrings"}}},
        {"TScheduledRegen", "TScheduledEvent", {}},
        {"TScheduledRefresh", "TScheduledEvent", {{"View", "TMapView"}}},

        // ---- coordinate systems -------------------------------------------------------------
        {"TCustomProjection", "TProjectObject",
         {{"CoordSysName", "string"}, {"SourceSystem", "string"}, {"DatumName", "string"},
          {"UnitsName", "string"}, {"Axis1Name", "string"}, {"Axis1Abbrev", "string"},
          {"Axis1Orient", "string"}, {"Axis1Direction", "Integer"}, {"Axis2Name", "string"},
          {"Axis2Abbrev", "string"}, {"Axis2Orient", "string"}, {"Axis2Direction", "Integer"},
          {"ToWGS84MethodName", "string"}, {"ToWGS84ParameterNames", "TStrings"},
          {"ToWGS84ParameterValues", "TFloatList"}}},
        {"TNonEarthProjection", "TCustomProjection", {}},
        {"TSpheroidProjection", "TCustomProjection",
         {{"SpheroidName", "string"}, {"SemiMajorAxis", "Double"}, {"SemiMinorAxis", "Double"},
          {"FlatteningInv", "Double"}, {"EccentricitySquared", "Double"}, {"Eccentricity", "Double"},
          {"SphereRadius", "Double"}}},
        {"TLatLonProjection", "TSpheroidProjection",
         {{"CenterLat", "Double"}, {"OriginLon", "Double"}, {"OriginLat", "Double"}, {"PoleOffset", "Double"}}},
        {"TCenterLonSpheroidProjection", "TSpheroidProjection",
         {{"CenterLon", "Double"}, {"FalseEasting", "Double"}, {"FalseNorthing", "Double"},
          {"ProjOrigLon", "Double"}, {"ProjOrigLat", "Double"}}},
        {"TCylindricalProjection", "TCenterLonSpheroidProjection", {{"OriginLat", "Double"}}},
        {"TConicalProjection", "TCylindricalProjection", {{"StdLat1", "Double"}, {"StdLat2", "Double"}}},
        {"TAzimuthalProjection", "TCenterLonSpheroidProjection", {{"CenterLat", "Double"}}},
        {"TEquirectangularProjection", "TCylindricalProjection", {}},
        {"TMercatorProjection", "TCylindricalProjection", {}},
        {"TSphericalMercatorProjection", "TCylindricalProjection", {}},
        {"TTMProjection", "TCylindricalProjection", {{"ScaleFactor", "Double"}}},
        {"TUTMProjection", "TTMProjection", {{"UTMZone", "Integer"}}},
        {"TMillerCylindricalProjection", "TCylindricalProjection", {}},
        {"TAlbersProjection", "TConicalProjection", {}},
        {"TLambertCC2SPProjection", "TConicalProjection", {}},
        {"TLambertCC1SPProjection", "TLambertCC2SPProjection", {{"ScaleFactor", "Double"}}},
        {"TLambertCC2SPBProjection", "TLambertCC2SPProjection", {}},
        {"TPolyConicProjection", "TConicalProjection", {}},
        {"TEquidistantConicProjection", "TConicalProjection", {{"Format", "string"}}},
        {"TStereographicProjection", "TAzimuthalProjection", {}},
        {"TObliqueStereographicProjection", "TAzimuthalProjection", {}},
        {"TPolarStereographicProjection", "TAzimuthalProjection", {}},
        {"TAzimuthalEquidistantProjection", "TAzimuthalProjection", {}},
        {"TLambertAzimuthalEAProjection", "TAzimuthalProjection", {}},
        {"TGnomonicProjection", "TAzimuthalProjection", {}},
        {"TOrthographicProjection", "TAzimuthalProjection", {}},
        {"TVerticalNearSideProjection", "TAzimuthalProjection", {{"Height", "Double"}}},
        {"TOblatedEqualAreaProjection", "TAzimuthalProjection",
         {{"ShapeM", "Double"}, {"ShapeN", "Double"}, {"RotationAngle", "Double"}}},
        {"TSinusoidalProjection", "TCenterLonSpheroidProjection", {}},
        {"TRobinsonProjection", "TCenterLonSpheroidProjection", {}},
        {"TMollweideProjection", "TCenterLonSpheroidProjection", {}},
        {"TInterruptedMollweideProjection", "TMollweideProjection", {}},
        {"TGoodeHomolosineProjection", "TSpheroidProjection", {}},
        {"TVanDerGrintenProjection", "TCenterLonSpheroidProjection", {}},
        {"TWagnerIVProjection", "TCenterLonSpheroidProjection", {}},
        {"TWagnerVIIProjection", "TCenterLonSpheroidProjection", {}},
        {"THammerProjection", "TCenterLonSpheroidProjection", {}},

        // ---- feature classes and linked tables ------------------------------------------------
        {"TCustomFeature", "TProjectObject", {}},
        {"TGeoFeature", "TCustomFeature",
         {{"Id", "Integer"}, {"Name", "string"}, {"AllowedTypes", "set of TFeatureType5"},
          {"FeatureType", "TFeatureType"}, {"IsGroup", "Boolean"}, {"DefaultStyleId", "Integer"},
          {"ChildFeatures", "TGeoFeatures"}, {"DetailTables", "TMapTables"}, {"GeoQueries", "TGeoQueries"},
          {"Source", "string"}, {"TempFeature", "Boolean"}, {"TempEntities", "Boolean"},
          {"IsSDELink", "Boolean"}, {"SDEDatabase", "string"}, {"SDETableName", "string"},
          {"SDELayerId", "Integer"}, {"SDEFalseX", "Double"}, {"SDEFalseY", "Double"}, {"SDEScale", "Double"},
          {"IsOraSpatialLink", "Boolean"}, {"DbSync", "Boolean"}, {"DbSyncTableId", "Integer"},
          {"DbSyncInterval", "Double"}, {"DbSyncTime", "TDateTime"}, {"DbSyncSeq", "Integer"},
          {"DbStore", "Boolean"}, {"DbStoreTableId", "Integer"}, {"DbStoreFormat", "TImportDataFormat"},
          {"DbStoreField", "string"}, {"DbStoreLabelField", "string"}, {"DbStoreOrientationField", "string"},
          {"DbStoreCopy", "Boolean"}, {"DbStoreInterval", "Double"}, {"DbStoreTime", "TDateTime"},
          {"NetworkHandle", "Integer"}, {"NetworkOptions", "set of TNetworkOption"},
          {"NetworkMinDist", "Double"}, {"ScheduledImport", "TScheduledDbImport"},
          {"ScheduledDbExport", "TScheduledDbExport"}, {"ScheduledShpImport", "TScheduledShpImport"},
          {"ScheduledShpExport", "TScheduledShpExport"}, {"ScheduledCSVImport", "TScheduledCSVImport"},
          {"ScheduledCSVExport", "TScheduledCSVExport"}, {"FeatureClassId", "Integer"},
          {"LastSearch", "TProjectObjects"}, {"AttributeTableId", "Integer"}, {"MapBookScale", "Integer"}}},
        {"TLastSearchField", "TProjectObject",
         {{"FieldName", "string"}, {"Op", "string"}, {"FieldValue", "string"}}},
        {"TMapTable", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"DatabaseId", "Integer"}, {"DatabaseName", "string"},
          {"DatabaseEngine", "TDatabaseEngine"}, {"TableName", "string"}, {"IsSQLQuery", "Boolean"},
          {"IsPluginModule", "Boolean"}, {"PluginModule", "string"}, {"IsGroup", "Boolean"},
          {"SQL", "TStrings"}, {"UnlinkedSQL", "TStrings"}, {"PreSQL", "TStrings"}, {"PostSQL", "TStrings"},
          {"IndexName", "string"}, {"IndexFieldNames", "string"}, {"IndexFiles", "TStrings"},
          {"MasterFields", "string"}, {"LinkType", "TLinkType"}, {"CascadeDeletes", "Boolean"},
          {"DetailTables", "TMapTables"}, {"Reports", "TReports"}, {"LinkedFeatureId", "Integer"},
          {"LinkedViewId", "Integer"}, {"LinkedDisplayId", "Integer"}, {"KeyField", "string"},
          {"LinkedField", "string"}, {"Fields", "TMapTableFields"}, {"NewFields", "Boolean"},
          {"Filter", "string"}, {"FilterTree", "TQueryItem"}, {"TempFilter", "string"},
          {"TempFilterTree", "TQueryItem"}, {"Hidden", "Boolean"}, {"ReadOnly", "Boolean"},
          {"DisableDeletes", "Boolean"}, {"ShowIfQuery", "Boolean"}, {"QueryFilter", "Boolean"},
          {"ProjectReportId", "Integer", "", 'N'}}},
        {"TMapTableField", "TProjectObject",
         {{"Id", "Integer"}, {"DisplayLabel", "string"}, {"DisplayLabelOnly", "Boolean"},
          {"FieldName", "string"}, {"FieldType", "TFieldType"}, {"Size", "Integer"},
          {"DeclaredType", "string"}, {"ColumnType", "TColumnType"}, {"CustomField", "Boolean"},
          {"SpecialType", "TSpecialType"}, {"Hidden", "Boolean"}, {"ReadOnly", "Boolean"},
          {"LinkedFeatureId", "Integer"}, {"Module", "string"}, {"DisplayFormat", "string"},
          {"DisplayWidth", "Integer"}, {"DisplayLines", "Integer"}, {"KeyFields", "string"},
          {"LookupTableName", "string"}, {"LookupFields", "string"}, {"LookupResult", "string"},
          {"LookupOrder", "string"}, {"LookupListKeys", "TStrings"}, {"LookupListValues", "TStrings"},
          {"LookupSQL", "string"}, {"LookupListId", "Integer"}, {"LookupType", "TLookupType"},
          {"CachedLookup", "Boolean"}, {"Expression", "string"}, {"SpreadsheetTableId", "Integer"},
          {"AutoFormTableId", "Integer"}, {"ReportId", "Integer"}}},
        {"TMapTableParam", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"ParamType", "TParamType"}, {"UserPrompt", "string"},
          {"DefaultValue", "string"}, {"RememberValue", "Boolean"}, {"PromptTime", "TPromptTime"}}},
        {"TQueryItem", "",
         {{"QueryGroup", "TQueryGroup", "", 'C'}, {"GroupOperator", "string"}, {"IsGroup", "Boolean"},
          {"FieldName", "string"}, {"Oper", "string"}, {"Value1", "string"}, {"Value2", "string"}}},

        // ---- thematic queries, styles and displays ---------------------------------------------
        {"TSQL", "",
         {{"DatabaseId", "Integer"}, {"SourceTable", "string"}, {"ResultFields", "TStrings"},
          {"WhereBuilder", "TQueryItem"}, {"SQL", "string"}, {"UserChanged", "Boolean"}}},
        {"TGeoQuery", "TCustomFeature",
         {{"Id", "Integer"}, {"Name", "string"}, {"AllowedTypes", "set of TFeatureType5"},
          {"FeatureType", "TFeatureType"}, {"IsGroup", "Boolean"}, {"DefaultStyleId", "Integer"},
          {"ChildQueries", "TGeoQueries"}, {"QueryType", "TQueryType"}, {"SQL", "TSQL"},
          {"ClassFields", "TStrings"}, {"RootFilter", "string", "", 'N'}, {"GroupTableId", "Integer"},
          {"GroupField", "string"}, {"GroupField2", "string"}, {"GroupType", "TGroupType"},
          {"IntervalType", "TIntervalType"}, {"GroupStyleId", "Integer"}, {"GroupNames", "TStrings"},
          {"GroupValues", "TStrings"}, {"GroupEndValues", "TStrings"}, {"InvertGroup", "Boolean"},
          {"GroupRoundBy", "Double"}, {"GroupFilter", "string"}, {"Level2Styles", "Boolean"},
          {"SelectUnmatched", "Boolean"}, {"UnmatchedLayer", "string"}, {"NullLayer", "string"},
          {"ShowEmptyLayers", "Boolean"}, {"MaskQuery", "string"}, {"PieSliceFields", "TStrings"},
          {"PieMinSize", "Double"}, {"PieMaxSize", "Double"}, {"PieSizeField", "string"},
          {"PieMinValue", "Double"}, {"PieMaxValue", "Double"}, {"BarFields", "TStrings"},
          {"BarWidth", "Double"}, {"BarHeight", "Double"}, {"BarMinValue", "Double"}, {"BarMaxValue", "Double"},
          {"EntityCount", "Integer"}, {"TempFeature", "Boolean"}, {"TempEntities", "Boolean"},
          {"AutoRegen", "Boolean"}, {"RegenInterval", "Double"}, {"RegenTime", "TDateTime"},
          {"Notes", "string"}, {"ScheduledRegen", "TScheduledRegen"}, {"ThemeId", "Integer"}}},
        {"TShape", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"HotX", "Double"}, {"HotY", "Double"}, {"GroupId", "Integer"}}},
        {"TShapeGroup", "TProjectObject", {{"Id", "Integer"}, {"Name", "string"}, {"ChildGroups", "TShapeGroups"}}},
        {"TShapes", "TProjectObjects", {{"Groups", "TShapeGroups"}}},
        {"TProjectObjects", "", {}},
        {"THatch", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"DefUnitSize", "Double"}, {"Lines", "THatchLines"}}},
        {"THatchLine", "", {{"Data", "string"}}},
        {"TRangeControlPoint", "TProjectObject",
         {{"Id", "Integer"}, {"ColorControl", "Boolean"}, {"SizeControl", "Boolean"}, {"RangeColor", "TColor"},
          {"RangeSize", "Double"}}},
        {"TStyleElement", "TProjectObject",
         {{"Id", "Integer"}, {"Visibility", "set of EStyleVisibility"}, {"MinScale", "Double"},
          {"MaxScale", "Double"}, {"Priority", "Integer"}, {"RangeControlPoints", "TRangeControlPoints"}}},
        {"TPen", "TStyleElement",
         {{"PenType", "TPenType"}, {"OutlineColor", "TColor"}, {"FillColor", "TColor"}, {"FillSpaces", "Boolean"},
          {"SpaceFillColor", "TColor"}, {"SpaceOutlineColor", "TColor"}, {"LineStyle", "TPenStyle"},
          {"Width", "Double"}, {"WidthUnitsName", "string"}, {"Height", "Double"}, {"OutlineWidth", "Double"},
          {"OutlineWidthUnitsName", "string"}, {"Spacing", "Double"}, {"ShapeId", "Integer"},
          {"ShapeOptions", "set of TPenShapeOption"}, {"PatternString", "string"}}},
        {"TFill", "TStyleElement",
         {{"FillType", "TFillType"}, {"LineColor", "TColor"}, {"FillColor", "TColor"}, {"Alpha", "Double"},
          {"HatchId", "Integer"}, {"ShapeId", "Integer"}, {"LineWidth", "Double"},
          {"LineWidthUnitsName", "string"}, {"ShapeWidth", "Double"}, {"ShapeHeight", "Double"},
          {"ShapeUnitsName", "string"}, {"ShapeHSpacing", "Double"}, {"ShapeVSpacing", "Double"},
          {"ShapeHOffset", "Double"}, {"HatchUnitSize", "Double"}, {"HatchUnitsName", "string"}}},
        {"TSymbol", "TStyleElement",
         {{"SymbolType", "TSymbolType"}, {"LineColor", "TColor"}, {"FillColor", "TColor"}, {"ShapeId", "Integer"},
          {"Image", "TSymbolPicture"}, {"Transparent", "Boolean"}, {"LineWidth", "Double"},
          {"LineWidthUnitsName", "string"}, {"Width", "Double"}, {"Height", "Double"}, {"UnitsName", "string"}}},
        {"TFont", "TStyleElement",
         {{"Typeface", "string"}, {"Height", "Double"}, {"UnitsName", "string"}, {"Bold", "Boolean"},
          {"Italic", "Boolean"}, {"Underline", "Boolean"}, {"Color", "TColor"}, {"BkStyle", "TTextBkStyle"},
          {"BkColor", "TColor"}, {"VAlign", "TVAlign"}, {"HAlign", "THAlign"}, {"VSpacing", "Double"},
          {"HSpacing", "Double"}}},
        {"TStyleElementWrapper", "TProjectObject",
         {{"ElementType", "TStyleElementType"}, {"StyleElement", "TStyleElement"}}},
        {"TNewStyle", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"StyleElements", "TStyleElements"}, {"ChildStyles", "TNewStyles"},
          {"Group", "Boolean"}}},
        {"TDisplay", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"IsGroup", "Boolean"}, {"Visibility", "set of EStyleVisibility"},
          {"MinScale", "Double"}, {"MaxScale", "Double"}, {"MaxDensity", "Double"},
          {"AllowedTypes", "set of TFeatureType5"}, {"DrawTags", "Boolean"}, {"Alpha", "Double"},
          {"ChildDisplays", "TDisplays"}, {"IsExpanded", "Boolean"}, {"IsTagged", "Boolean"},
          {"IsExternalFeature", "Boolean"}, {"IsExternalStyle", "Boolean"}, {"ExternalProjectLocation", "string"},
          {"FeatureId", "Integer"}, {"QueryId", "Integer"}, {"NewStyleId", "Integer"},
          {"IsTaggable", "Boolean", "1"}, {"IsSelectable", "Boolean", "1"}, {"IsLocateable", "Boolean", "1"},
          {"IsEditable", "Boolean", "1"}, {"LocateByKey", "Boolean", "1"}, {"LocateByDistance", "Boolean", "0"},
          {"LocateIntersection", "Boolean", "0"}, {"InLegend", "Boolean", "1"},
          {"MembersInLegend", "Boolean", "1"}, {"LegendDescript", "string"}, {"LegendColumnBreak", "Boolean"},
          {"TagDisplayFields", "TStrings"}, {"TagShowFieldName", "Boolean"}, {"TagActionDocument", "string"},
          {"TagActionModule", "string"}, {"InfoDisplayFields", "TStrings"}, {"LabelFieldName", "string"},
          {"DrawAutoText", "Boolean"}, {"AutoLabels", "Boolean"}, {"AllowOverlappingLabels", "Boolean"},
          {"TightLabels", "Boolean"}, {"OrientedLabels", "Boolean", "1"}, {"LabelInvisibleFeatures", "Boolean"},
          {"LabelPriority", "Integer"}, {"SymbolWithLabel", "Boolean"}, {"DuplicateLabels", "Boolean"},
          {"DrawAfterLabels", "Boolean"}, {"GPSCaptureMax", "Integer"}, {"GPSDataMax", "Integer"},
          {"ShowPolysForRaster", "Boolean"}}},

        // ---- views and saved locations ---------------------------------------------------------
        {"TMapView", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"Displays", "TDisplays"}, {"ChildViews", "TMapViews"},
          {"ZoomToEntity", "Boolean"}, {"LimitToEntity", "Boolean"}, {"ZoomToSaved", "Boolean"},
          {"LimitToSaved", "Boolean"}, {"ZoomFeatureId", "Int64"}, {"ZoomFeatureKey", "string"},
          {"ZoomFeatureScale", "Double"}, {"ZoomSavedName", "string"}, {"DrawParentDisplays", "Boolean"},
          {"SmartOrdering", "Boolean"}, {"RefreshInterval", "Integer"}, {"Bitmap", "TViewBitmap"},
          {"TransparentBitmap", "Boolean"}, {"BgColor", "TColor"}, {"PrintFrameProjectLocation", "string"},
          {"PrintFrameId", "Integer"}, {"GridType", "TGridType"}, {"GridTicks", "Boolean"},
          {"GridInterval", "Double"}, {"GridTickLength", "Double"}, {"GridText", "Boolean"},
          {"GridStyleId", "Integer"}}},
        {"TZoomState", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"ViewId", "Integer"}, {"LimitView", "Boolean"},
          {"Scale", "Double"}, {"Width", "Double"}, {"Height", "Double"}, {"X", "Double"}, {"Y", "Double"},
          {"UseScale", "Boolean"}, {"ScaleOnly", "Boolean"}, {"IsGroup", "Boolean"},
          {"ChildStates", "TZoomStates"}}},

        // ---- page layout -------------------------------------------------------------------
        {"TFloatingObject", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"Visible", "Boolean"}, {"ContentClass", "string"},
          {"Content", "TMapContent"}, {"PreviewVisible", "Boolean"}, {"DrawXOffset", "Double"},
          {"DrawXOffsetType", "Integer"}, {"DrawYOffset", "Double"}, {"DrawYOffsetType", "Integer"},
          {"DrawWidth", "Double"}, {"DrawWidthType", "Integer"}, {"DrawHeight", "Double"},
          {"DrawHeightType", "Integer"}, {"LeftFrame", "Integer"}, {"TopFrame", "Integer"},
          {"RightFrame", "Integer"}, {"BottomFrame", "Integer"}, {"FrameColor", "TColor"},
          {"FrameBkColor", "TColor"}, {"FrameUnits", "TPaperUnits"}, {"FrameThinWidth", "Double"},
          {"FrameThickWidth", "Double"}, {"FrameSpacing", "Double"}, {"FrameRadius", "Double"},
          {"MarginWidth", "Double"}}},
        {"TCallout", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"Visible", "Boolean"}, {"ContentClass", "string"},
          {"Content", "TMapContent"}, {"PreviewVisible", "Boolean"}, {"AnchorX", "Double"}, {"AnchorY", "Double"},
          {"Offset", "Double"}, {"OffsetX", "Double"}, {"OffsetY", "Double"}, {"OffsetUnits", "TPaperUnits"},
          {"OffsetType", "Integer"}, {"Width", "Double"}, {"Height", "Double"}, {"SizeUnits", "TPaperUnits"},
          {"Style", "Integer"}, {"Frame", "Integer"}, {"FrameUnits", "TPaperUnits"}, {"FrameColor", "TColor"},
          {"FrameBkColor", "TColor"}, {"FrameThinWidth", "Double"}, {"FrameThickWidth", "Double"},
          {"FrameSpacing", "Double"}, {"FrameRadius", "Double"}, {"MarginWidth", "Double"},
          {"TetherWidth", "Double"}}},
        {"TPrintFrame", "TProjectObject",
         {{"Id", "Integer"}, {"Name", "string"}, {"Alignment", "TAlign"}, {"LeftOffset", "Double"},
          {"TopOffset", "Double"}, {"RightOffset", "Double"}, {"BottomOffset", "Double"}, {"Width", "Double"},
          {"Height", "Double"}, {"LeftMargin", "Double"}, {"TopMargin", "Double"}, {"RightMargin", "Double"},
          {"BottomMargin", "Double"}, {"LeftFrame", "Integer"}, {"TopFrame", "Integer"},
          {"RightFrame", "Integer"}, {"BottomFrame", "Integer"}, {"FrameColor", "TColor"},
          {"FrameBkColor", "TColor"}, {"ThickWidth", "Double"}, {"ThinWidth", "Double"},
          {"LineSpacing", "Double"}, {"RoundRadius", "Double"}, {"PrimaryMap", "Boolean"},
          {"ChildFrames", "TPrintFrames"}, {"ContentType", "string"}, {"Content", "TMapContent"}}},
        {"TMapContent", "TProjectObject", {}},
        {"TInsetText", "TMapContent",
         {{"Text", "TStrings"}, {"TextSize", "Integer"}, {"Typeface", "string"}, {"Bold", "Boolean"},
          {"Italic", "Boolean"}, {"Underline", "Boolean"}, {"Align", "TAlignment"}, {"WrapText", "Boolean"},
          {"TextColor", "TColor"}, {"TextBkColor", "TColor"}}},
        {"TInsetImage", "TMapContent",
         {{"Picture", "TSymbolPicture"}, {"MaintainAspect", "Boolean"}, {"Centered", "Boolean"}}},
        {"TInsetOLE", "TMapContent", {{"SizeMode", "TSizeMode"}}},
        {"TLegend", "TMapContent",
         {{"LegendTitle", "string"}, {"Typeface", "string"}, {"Bold", "Boolean"}, {"Italic", "Boolean"},
          {"Underline", "Boolean"}, {"FontSize", "Integer"}, {"FontColour", "TColor"}, {"IconSize", "Integer"},
          {"SizeType", "TLegendSizeType"}, {"MaxFontSize", "Integer"}, {"MaxPictureSize", "Integer"},
          {"MultiColumn", "Boolean"}, {"Columns", "Integer"}}},
        {"TNorthArrow", "TMapContent", {}},
        {"TScaleBar", "TMapContent",
         {{"ScaleText", "string"}, {"Typeface", "string"}, {"Bold", "Boolean"}, {"Italic", "Boolean"},
          {"Underline", "Boolean"}, {"FontSize", "Integer"}, {"FontColour", "TColor"}}},
        {"TLocalityMap", "TMapContent",
         {{"ScaleFactor", "Double"}, {"MapViewId", "Integer"}, {"SavedLocationId", "Integer"},
          {"Title", "string"}, {"TextSize", "Integer"}, {"Typeface", "string"}, {"Bold", "Boolean"},
          {"Italic", "Boolean"}, {"Underline", "Boolean"}, {"Align", "TAlignment"}, {"TextColor", "TColor"},
          {"TextBkColor", "TColor"}, {"DarkenPercentage", "Double"}, {"AllowNavigation", "Boolean"}}},
        {"TInsetTable", "TMapContent",
         {{"TableId", "Integer"}, {"Fields", "TStrings"}, {"TextSize", "Double"}, {"Typeface", "string"},
          {"Bold", "Boolean"}, {"Italic", "Boolean"}, {"Underline", "Boolean"}, {"TextColor", "TColor"},
          {"TextBkColor", "TColor"}}},
        {"TInsetMap", "TMapContent", {{"ViewId", "Integer"}}},
        {"TPrimaryMap", "TMapContent", {}},
        {"TPluginCanvas", "TMapContent", {{"PluginName", "string"}}},
        {"TPageRef", "TMapContent",
         {{"PageRefType", "TPageRefType"}, {"Typeface", "string"}, {"Bold", "Boolean"}, {"Italic", "Boolean"},
          {"Underline", "Boolean"}, {"TextColor", "TColor"}, {"BkColor", "TColor"}}},
    };
    return classes;
}

// Finds a row by class name with a plain walk through the table, which is short enough for that.
// The comparison is by content, as one side is a std::string. An unknown name gives null, which
// the caller has to check before it uses the result.
const TStreamedClass* FindRow(const std::string& Name) {
    for (const TStreamedClass& row : StreamedClasses())
        if (Name == row.Class) return &row;
    return nullptr;
}

// Both sides of the comparison, the table and the registry, are turned into text here. A change of
// wording therefore affects them alike and cannot cause a difference by itself. ADOAccess becomes
// "ADOAccess: Boolean default 1", and QueryGroup becomes "QueryGroup: TQueryGroup stored by rule".
std::string Describe(const std::string& Name, const std::string& Kind, const std::string& Default, char Stored) {
    // The name has to come first and be followed by the colon, because ExpectedProperties cuts it
    // out of the finished line again at the first colon.
    std::string line = Name + ": " + Kind;
    // The test is for empty text, not for zero, so a declared default of "0" is still written out.
    if (!Default.empty()) line += " default " + Default;
    // Only 'N' and 'C' leave a trace. 'A' adds nothing, and neither would a mistyped letter, which
    // would then read as always stored.
    if (Stored == 'N') line += " never stored";
    if (Stored == 'C') line += " stored by rule";
    return line;
}

// The full expected list: the ancestors' properties first; one declared again keeps its place.
std::vector<std::string> ExpectedProperties(const TStreamedClass& Row) {
    // Each entry pairs a property name with its finished line. The name serves to find an
    // inherited entry again, and the vector keeps the stream order, which a sorted map would lose.
    // For TUTMProjection the chain gives 0 lines from TProjectObject, 15 from TCustomProjection, 7
    // from TSpheroidProjection, 5 from TCenterLonSpheroidProjection and one each from
    // TCylindricalProjection, TTMProjection and TUTMProjection: 30 in all.
    std::vector<std::pair<std::string, std::string>> all;
    // Tests the first character, so an empty parent marks a root and ends the recursion.
    if (*Row.Parent) {
        const TStreamedClass* parent = FindRow(Row.Parent);
        // A parent without a row gives a single line of explanation in place of the list. It
        // matches no registered property, so the comparison fails and shows the reason. The line
        // has no colon, so a descendant that picks it up takes the whole text as the name and
        // passes it on unchanged.
        if (!parent) return {std::string("no row for the parent ") + Row.Parent};
        // The parent's list is already complete, with its own ancestors in front, so one call
        // covers the whole chain. The name is the part before the colon: "Id: Integer" gives "Id".
        // The recursion relies on the parents in the table not forming a circle.
        for (const std::string& line : ExpectedProperties(*parent)) all.emplace_back(line.substr(0, line.find(':')), line);
    }
    for (const TExpectedProperty& p : Row.Own) {
        const std::string line = Describe(p.Name, p.Kind, p.Default, p.Stored);
        // Tells whether the loop below found the name among the entries so far; only a name that
        // was not found may be added at the end.
        bool replaced = false;
        // The binding is by reference, so the assignment changes the entry in the vector and not a
        // copy. If the ancestors give A and B, and the class declares A again with a default, the
        // result is A with the default and then B, not B and then A.
        for (auto& [name, text] : all)
            if (name == p.Name) {
                text = line;
                replaced = true;
            }
        // New names go behind everything inherited, in the order of the row. The search above also
        // covers names added from this same row, so a name listed twice in it would leave one
        // line, holding the later definition.
        if (!replaced) all.emplace_back(p.Name, line);
    }
    // The names have done their work; only the lines are returned, in the order in which the
    // entries stand.
    std::vector<std::string> lines;
    for (auto& entry : all) lines.push_back(entry.second);
    return lines;
}

// Turns the registered type of a property into the word the table uses for it. Some results, such
// as "?", "other", "Single" and "Currency", occur in no row. A property registered with one of
// these types therefore fails the comparison, with that word in the message, and does not pass as
// something similar.
std::string KindOf(const TPropInfo& Prop) {
    switch (Prop.Kind) {
        // A colour is stored as an ordinary integer and differs only in its type information. That
        // is recognised by its address, so a colour property has to be registered with the very
        // object that ColorTypeInfo returns; any other integer type, or none, counts as "Integer".
        case TTypeKind::tkInteger: return Prop.PropType == &ColorTypeInfo() ? "TColor" : "Integer";
        // Kept apart from "Integer" so that a change of width is noticed. ZoomFeatureId of
        // TMapView is listed this way.
        case TTypeKind::tkInt64: return "Int64";
        case TTypeKind::tkBool: return "Boolean";
        case TTypeKind::tkChar: return "Char";
        case TTypeKind::tkEnumeration:
        // Enumerations and sets share this line, and both give the name held in their type
        // information. For a set the registered name must therefore already read like "set of
        // TDayOfWeek"; nothing is put in front of it here. Without type information the result is
        // "?", which fails the comparison.
        case TTypeKind::tkSet: return Prop.PropType ? Prop.PropType->Name : "?";
        case TTypeKind::tkFloat:
            // All floats have the same kind, so the float type has to be asked for as well. This
            // is what separates a date such as ModifyDate from a plain number such as Accuracy.
            switch (Prop.FloatType()) {
                case TFloatType::ftDateTime: return "TDateTime";
                case TFloatType::ftSingle: return "Single";
                case TFloatType::ftCurr: return "Currency";
                // Takes every float type not named above, which is how double and extended come to
                // share one word.
                default: return "Double";
            }
        // The four string kinds give one word, so the table does not record which of them a
        // property uses. Changing a property from one string kind to another passes this test.
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString: return "string";
        case TTypeKind::tkClass: {
            // This is the class the property is declared with, not the class of an object it
            // holds, as no object exists here. Projection of TProject is therefore listed as
            // TCustomProjection, whichever projection a project uses. A property without a class
            // gives "?".
            const std::string name = Prop.ClassType() ? Prop.ClassType()->ClassName() : "?";
            // The stream writes every string list alike.
            return name == "TStringList" ? "TStrings" : name;
        }
        // Catches a kind that the cases above do not know. If a streamed class is to use one, it
        // needs a case here and a word in the table.
        default: return "other";
    }
}

// Builds the other side of the comparison from the registry alone, without creating an object. The
// properties are taken in the order in which the class information lists them, inherited ones
// included, and are deliberately not sorted, because that order is part of what is tested.
std::vector<std::string> RegisteredProperties(const TClassInfo& Info) {
    std::vector<std::string> lines;
    for (const TPropInfo* p : Info.Properties()) {
        // The constant is looked at first: if it is false the property counts as never stored,
        // whether or not there is a function too. Otherwise a function means "by rule", and
        // neither means "always". The function is not called, so the test sees that a rule exists
        // but not what it decides.
        const char stored = !p->StoredConst ? 'N' : p->StoredFn ? 'C' : 'A';
        // A default is printed as its ordinal number, so true becomes "1", as in the table.
        // HasDefault is asked first because the number alone cannot tell a declared default of 0
        // from no default at all.
        lines.push_back(Describe(p->Name, KindOf(*p), p->HasDefault ? std::to_string(p->Default) : "", stored));
    }
    return lines;
}

// Puts a list into one text with a line for each property. Comparing these texts lets GoogleTest
// show which lines differ, which is easier to read than two long vectors printed in full.
std::string Joined(const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) text += "  " + line + "\n";
    return text;
}

// The loop goes from the table to the registry and not the other way. A registered class without a
// row is not reported, so a class newly added to the stream needs a row here before this test can
// protect it.
TEST(StreamedProperties, EveryStreamedClassRegistersItsPropertiesInStreamOrder) {
    // Registering the project registers what it is made of.
    TProject::StaticClassInfo();
    // Each row is checked by itself. A property missing from a base class is therefore reported
    // again for each of its descendants in the table; start with the class nearest the root when
    // many rows fail together.
    for (const TStreamedClass& row : StreamedClasses()) {
        SCOPED_TRACE(row.Class);
        // The lookup is by name and works only after the registration above. Without that call the
        // result would depend on whether something else had registered the classes before this
        // test ran.
        const TClassInfo* info = FindClassInfo(row.Class);
        // This has to be an ASSERT because the lines below use the pointer. It ends the whole test
        // at the first unregistered class, so later rows are not checked in that run, whereas the
        // EXPECT checks below let the loop go on.
        ASSERT_NE(info, nullptr) << row.Class << " is not registered";
        const TClassInfo* parent = info->Parent();
        // The parent is compared separately because the property lists cannot always reveal a
        // wrong one. TMollweideProjection adds nothing of its own, so
        // TInterruptedMollweideProjection would have the same list if it were registered directly
        // under TCenterLonSpheroidProjection.
        if (*row.Parent) {
            // A class registered without a parent gives an empty name here, so the check fails
            // with a readable message and no null pointer is used.
            EXPECT_EQ(parent ? parent->ClassName() : std::string(), row.Parent);
        }
        // One comparison covers names, kinds, defaults, stored rules and order. The registered
        // list comes first and the expected one second, which helps when reading the difference: a
        // line found only in the first is published by the class but absent from the table.
        EXPECT_EQ(Joined(RegisteredProperties(*info)), Joined(ExpectedProperties(row)));
    }
}

}  // namespace
}  // namespace tarvik
