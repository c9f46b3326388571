/*
 * Exports open projects to object stores of the next format, one store file beside each project. A
 * first pass creates an empty stored object for every entry of a project's object list, and a
 * second pass fills them in by walking the type information of the objects, so a reference can
 * point at an object that is written later. Both passes rely on the same list positions. Each
 * class may claim, rename or replace a property in SaveToStoredProp; what it leaves goes through
 * WriteProperty. Library shapes and hatches stay outside the stores and are known by negative ids.
 */
#include "project/ObjectStoreExport.h"

#include "core/MapConst.h"
#include "crs/CoordSystems.h"
#include "crs/Datums.h"
#include "drawing/MapView.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "geometry/LinesCoordList.h"
#include "layout/PrintFrames.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/ScheduledEvents.h"
#include "project/ScheduledImports.h"
#include "storage/StoredLinkProperties.h"
#include "storage/StoredObject.h"
#include "storage/StoredObjects.h"
#include "storage/StoredProperties.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/GeoQueries.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"
#include "symbology/Pen.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"
#include "symbology/Symbol.h"
#include "symbology/SymbolPicture.h"
#include "symbology/VectorShape.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace tarvik {

// Registering the collections as properties makes them reachable by name to code that walks the
// type information, as the writers below do.
TARVIK_REGISTER_CLASS(TStockObjects, TProjectObject) {
    c.Property("Shapes", &TStockObjects::Shapes);
    c.Property("Hatches", &TStockObjects::Hatches);
    c.Property("Datums", &TStockObjects::Datums);
    c.Property("Spheroids", &TStockObjects::Spheroids);
    c.Property("DatumTransformations", &TStockObjects::DatumTransformations);
    c.Property("AreasOfUse", &TStockObjects::AreasOfUse);
    c.Property("CoordSystems", &TStockObjects::CoordSystems);
}

namespace {

// The store of the next format knows feature layers by these kinds only.
const char* const StoreFeatureTypes[] = {"ftPoint", "ftLine", "ftSurface", "ftRaster", "ftNetwork", "ftGroup"};

// -1 for a kind the store has no value for.
int StoreFeatureType(TFeatureType Type) {
    // The results are positions in StoreFeatureTypes, so the two must change together: an area
    // layer gives 2, which is "ftSurface". Text and symbol layers both give 0, "ftPoint", and
    // cannot be told apart in the store.
    switch (Type) {
        case TFeatureType::ftArea: return 2;
        case TFeatureType::ftLines: return 1;
        case TFeatureType::ftText:
        case TFeatureType::ftSymbol: return 0;
        case TFeatureType::ftPicture: return 3;
        case TFeatureType::ftNetwork: return 4;
        default: return -1;
    }
}

// The stored object prepared for a project object of the same store, or null.
TStoredObject* StoredOf(const TProjectObject* Object, const TStoredObject* From) {
    // An object may belong to another project that is exported in the same run and so have a
    // stored object in a different store. The store comparison turns such a target into null,
    // since a reference is only meant to reach objects of its own store.
    if (!Object || !Object->StoredObject()) return nullptr;
    return Object->StoredObject()->ObjectStore() == From->ObjectStore() ? Object->StoredObject() : nullptr;
}

// A reference property to another object of the store, typed by the class it points at.
TObjReference* AddReference(TStoredObject* Stored, const std::string& Name, const std::string& ToClass) {
    // The result is null when the added property is not a reference, so callers test it before
    // setting a target.
    const int32_t classId = Stored->ObjectStore()->GetClassId(ToClass, 0);
    return dynamic_cast<TObjReference*>(Stored->AddProperty(Name, ptObjRef, classId));
}

// The property is added even when Target is null; it then exists in the stored object without a
// target being set.
void WriteReference(TStoredObject* Stored, const std::string& Name, const std::string& ToClass,
                    TStoredObject* Target) {
    TObjReference* ref = AddReference(Stored, Name, ToClass);
    if (ref && Target) ref->SetToObject(Target);
}

// A built-in shape or hatch is referred to by the negative id the export gave it; any other by
// its stored object.
void WriteLibraryReference(TStoredObject* Stored, const std::string& Name, const std::string& ToClass,
                           TProjectObject* Target) {
    // The sign of NewId separates the two cases: PrepareTarvik5 gives a project's objects their
    // list position, 0 or more, while UseBuiltIns numbers the libraries from -1 down. UseBuiltIns
    // therefore has to run before any reference is written. A target with neither a negative id
    // nor a stored object in this store leaves the reference unset.
    TObjReference* ref = AddReference(Stored, Name, ToClass);
    if (!ref || !Target) return;
    if (Target->NewId() < 0)
        ref->SetToId(Target->NewId());
    else if (TStoredObject* target = StoredOf(Target, Stored))
        ref->SetToObject(target);
}

// Decides in WriteProperty whether a floating-point value keeps full double precision. Kept to
// millionths, a coordinate system value of 0.00669438 would come back as 0.006694.
bool IsCoordSystemObject(const TObject& Obj) {
    const TClassInfo& info = GetClassInfo(Obj);
    return info.InheritsFrom("TCoordSystem") || info.InheritsFrom("TCustomProjection");
}

// An owned object that (through its own properties) leads back to one being written is written
// without its properties the second time, so the export ends.
TStoredObject* WriteChildObject(TStoredObjects* Store, TObject& Obj) {
    // The list is shared by the nested calls and holds the objects whose properties are being
    // written right now. If A owns B and B leads back to A, the inner A is found here and returned
    // as an empty stored object.
    static std::vector<const TObject*> writing;
    auto* child = new TStoredObject(Store, GetClassInfo(Obj).ClassName());
    if (std::find(writing.begin(), writing.end(), &Obj) != writing.end()) return child;
    writing.push_back(&Obj);
    // The entry is removed on an exception too; a leftover one would make later writes of that
    // object come out empty. Nested calls end in reverse order, so the last entry is the one this
    // call added. An object met again after its writing has ended is written in full once more.
    TScopeGuard done([] { writing.pop_back(); });
    WriteStoredProperties(Obj, child);
    return child;
}

// One property the general way, under Name.
void WriteProperty(TObject& Obj, const TPropInfo& Prop, TStoredObject* Stored, const std::string& Name) {
    TStoredObjects* store = Stored->ObjectStore();
    switch (Prop.Kind) {
        case TTypeKind::tkBool:
            Stored->AddProperty(Name, ptBoolean)->SetAsBoolean(GetOrdProp(Obj, Prop) != 0);
            return;
        case TTypeKind::tkEnumeration: {
            const TTypeInfo* type = Prop.PropType;
            // Without a type name there is nothing to register the value names under, so the bare
            // number is stored.
            if (!type || type->Name.empty()) {
                Stored->AddProperty(Name, ptInt)->SetAsInteger(int32_t(GetOrdProp(Obj, Prop)));
                return;
            }
            // Called for its effect on the store, not for the id it returns: the store gets the
            // value names before the next line adds a property that refers to the enumeration by
            // name.
            store->GetEnumId(TEnumTypeInfo{type->Name, type->EnumNames});
            Stored->AddProperty(Name, ptEnum, type->Name, std::string())->SetAsInteger(int32_t(GetOrdProp(Obj, Prop)));
            return;
        }
        case TTypeKind::tkFloat: {
            const double value = double(GetFloatProp(Obj, Prop));
            // Other floating-point values are kept to millionths.
            if (IsCoordSystemObject(Obj))
                Stored->AddProperty(Name, ptDouble)->SetAsFloat(value);
            else
                Stored->AddProperty(Name, ptFloat, -6)->SetAsFloat(value);
            return;
        }
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            Stored->AddProperty(Name, ptString)->SetAsString(GetStrProp(Obj, Prop));
            return;
        case TTypeKind::tkClass: {
            TObject* value = GetObjectProp(Obj, Prop);
            // A null object adds no property at all, unlike an empty collection, which is stored
            // as an empty one. The casts that follow go from special classes to general ones, and
            // the first match wins, so the final case gets only what no earlier test took.
            if (!value) return;
            if (auto* strings = dynamic_cast<TStrings*>(value)) {
                Stored->AddProperty(Name, ptString)->SetAsString(strings->CommaText());
                return;
            }
            if (auto* picture = dynamic_cast<TSymbolPicture*>(value)) {
                const auto& data = picture->GraphicData();
                // The cast is to a reference, so a property of another class throws std::bad_cast
                // here instead of passing a null pointer on.
                dynamic_cast<TStreamProperty&>(*Stored->AddProperty(Name, ptBytes))
                    .SetData(data.data(), int32_t(data.size()));
                return;
            }
            if (auto* bitmap = dynamic_cast<TViewBitmap*>(value)) {
                const auto& data = bitmap->Data();
                dynamic_cast<TStreamProperty&>(*Stored->AddProperty(Name, ptBytes))
                    .SetData(data.data(), int32_t(data.size()));
                return;
            }
            // A project object has its own stored object from PrepareTarvik5, so only a link to it
            // is written. Writing it as a child would duplicate it. If it has no stored object in
            // this store, the property is left out.
            if (auto* object = dynamic_cast<TProjectObject*>(value)) {
                if (TStoredObject* target = StoredOf(object, Stored))
                    dynamic_cast<TObjectProperty&>(*Stored->AddProperty(Name, ptObject)).SetTheObject(target);
                return;
            }
            if (const TCollectionAccess* items = GetClassInfo(*value).Collection()) {
                auto& list = dynamic_cast<TCollectionProperty&>(*Stored->AddProperty(Name, ptCollection));
                // Items of a project collection are linked in the same way, and those without a
                // stored object in this store are skipped. Items of other collections exist
                // nowhere else in the store, so each is written as a new child object.
                const bool projectItems = dynamic_cast<TProjectObjects*>(value) != nullptr;
                for (int i = 0, n = items->Count(*value); i < n; ++i) {
                    TObject* item = items->Item(*value, i);
                    if (!item) continue;
                    if (projectItems) {
                        if (TStoredObject* target = StoredOf(dynamic_cast<TProjectObject*>(item), Stored))
                            list.Add(target);
                    } else {
                        list.Add(WriteChildObject(store, *item));
                    }
                }
                return;
            }
            // A collection item, a scheduled event or any other owned object: an object of its own.
            dynamic_cast<TObjectProperty&>(*Stored->AddProperty(Name, ptObject))
                .SetTheObject(WriteChildObject(store, *value));
            return;
        }
        // These kinds have no form in the store and are dropped without a property.
        case TTypeKind::tkMethod:
        case TTypeKind::tkVariant:
        case TTypeKind::tkUnknown:
            return;
        default:
            Stored->AddProperty(Name, ptInt)->SetAsInteger(int32_t(GetOrdProp(Obj, Prop)));
            return;
    }
}

// Every property a project object (or the project) does not claim, the general way.
template <typename TClaim>
void WriteClaimedProperties(TObject& Obj, TStoredObject* Stored, TClaim Claim) {
    // Claim gets a copy of the name that it may change. True means the property is dealt with;
    // false means it is written the general way under the name as it now stands, so "NewStyles" of
    // a project ends up as "Styles".
    for (const TPropInfo* prop : GetClassInfo(Obj).Properties()) {
        if (!prop->IsReadable()) continue;
        std::string name = prop->Name;
        // Claim is asked before IsStored, so a class's rule runs even for a property that IsStored
        // would leave out. Rules that hang extra output on a property, such as the points of a
        // shape on "HotX", depend on this order.
        if (Claim(name)) continue;
        if (!prop->IsStored(Obj)) continue;
        WriteProperty(Obj, *prop, Stored, name);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The writers

void WriteStoredProperties(TObject& Obj, TStoredObject* Stored) {
    // Remembered from "ParameterNames" until "ParameterValues" is reached. The names must come
    // first in the property order; otherwise no parameter is written.
    const TStrings* parameterNames = nullptr;
    for (const TPropInfo* prop : GetClassInfo(Obj).Properties()) {
        if (!prop->IsReadable()) continue;
        // The name goes into the stored object itself, not into a property.
        if (prop->Name == "Name" && prop->IsString()) {
            Stored->SetName(GetStrProp(Obj, *prop));
            continue;
        }
        if (prop->Name == "ParameterNames") {
            parameterNames = dynamic_cast<TStrings*>(GetObjectProp(Obj, *prop));
            continue;
        }
        if (prop->Name == "ParameterValues") {
            auto* values = dynamic_cast<TFloatList*>(GetObjectProp(Obj, *prop));
            // Turns the two parallel lists into one property per parameter, named after it. The
            // shorter list ends the loop: three names with two values give two properties.
            for (int i = 0; parameterNames && values && i < parameterNames->Count() && i < values->Count(); ++i)
                Stored->AddProperty((*parameterNames)[i], ptDouble)->SetAsFloat(values->Get(i));
            continue;
        }
        if (!prop->IsStored(Obj)) continue;
        WriteProperty(Obj, *prop, Stored, prop->Name);
    }
}

// Every property is first offered to the virtual SaveToStoredProp, so a derived class changes its
// stored form by overriding that rule and passing unknown names on to its base.
void TProjectObject::SaveToStoredObj(TStoredObject* StoredObj) {
    StoredObj->SetName(GetName());
    WriteClaimedProperties(*this, StoredObj,
                           [this, StoredObj](std::string& Name) { return SaveToStoredProp(StoredObj, Name); });
}

// Packs the points as differences in thousandths of a unit. A point is a flag byte followed by dx
// and dy, low byte first, in as many bytes as the flag states. The flag holds the size of dx in
// bits 5 to 7, the size of dy in bits 2 to 4, the end of the last part in bit 1 and the end of a
// part in bit 0. With one byte for each value it is 36, and 39 on the final point.
std::vector<uint8_t> ShapePointsBlob(const TLinesCoordList& Points) {
    std::vector<uint8_t> blob;
    const TDPoint* p = Points.Points();
    // These are not reset between parts: the first point of a part is stored relative to the last
    // point written for the part before it.
    int64_t lastX = 0, lastY = 0;
    auto putValue = [&blob](int64_t value, int size) {
        // Going through an unsigned value keeps the two's complement bytes, so -2 in one byte is
        // 0xFE and a reader must extend the sign.
        for (int i = 0; i < size; ++i) blob.push_back(uint8_t(uint64_t(value) >> (8 * i)));
    };
    int32_t start = 0;
    for (int32_t part = 0; part < Points.PartCount(); ++part) {
        const int32_t n = Points.GetPart(part);
        for (int32_t i = 0; i < n; ++i) {
            // Rounding comes before the subtraction, so rounding errors do not add up along a
            // line: X of 1.5 and then 1.75 becomes 1500 and then 1750, a difference of 250.
            const int64_t x = std::llround(p[start + i].X * 1000), y = std::llround(p[start + i].Y * 1000);
            const int64_t dx = x - lastX, dy = y - lastY;
            const bool first = i == 0, last = i == n - 1;
            // A point that rounds to the same place as the one before is dropped. The first and
            // last points of a part are written regardless, since the last one carries the flag
            // that ends the part.
            if (dx == 0 && dy == 0 && !first && !last) continue;
            const int sx = TSizeEncAccess::GetSignedSize(dx), sy = TSizeEncAccess::GetSignedSize(dy);
            uint8_t flag = uint8_t(sx << 5 | sy << 2);
            if (last) flag |= 1;
            if (last && part == Points.PartCount() - 1) flag |= 2;
            blob.push_back(flag);
            putValue(dx, sx);
            putValue(dy, sy);
            lastX = x;
            lastY = y;
        }
        start += n;
    }
    return blob;
}

// Only the extension changes, so the store lands in the project's own folder: "maps/town.abc"
// gives "maps/town.tarvik".
std::string ExportStoreName(const std::string& ProjectLocation) {
    return std::filesystem::path(ProjectLocation).replace_extension(".tarvik").string();
}

// ---------------------------------------------------------------------------------------------
// The property rules of the classes

bool TProject::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    // ExportTarvik5 has already set the project's name on the stored object.
    if (PropName == "Name") return true;
    // This matches a prefix, so a new project property whose name begins with "Last" is left out
    // of the export as well.
    if (StartsText("Last", PropName)) return true;
    if (PropName == "NewStyles") {
        PropName = "Styles";
        return false;
    }
    if (PropName == "GeoFeatures") {
        PropName = "FeatureClasses";
        return false;
    }
    // Written as a double because the general way keeps only millionths, which would turn an
    // accuracy of 0.0000004 into 0.
    if (PropName == "Accuracy") {
        StoredObj->AddProperty("Accuracy", ptDouble)->SetAsFloat(Accuracy());
        return true;
    }
    return false;
}

bool TCustomFeature::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    if (PropName == "FeatureType") {
        TStoredObjects* store = StoredObj->ObjectStore();
        const int32_t enumId = store->GetEnumId("TFeatureType");
        // The names are added once per store, by the first layer written. The loop bound must
        // equal the length of StoreFeatureTypes.
        if (store->GetEnumCount(enumId) == 0)
            for (int32_t i = 0; i < 6; ++i) store->AddEnumStr(enumId, i, StoreFeatureTypes[i]);
        TStoredProperty* prop = StoredObj->AddProperty("FeatureType", ptEnum, "TFeatureType", std::string());
        const int value = StoreFeatureType(GetFeatureType());
        // For a kind without a store value the property is present but no value is set.
        if (value >= 0) prop->SetAsInteger(value);
        return true;
    }
    if (PropName == "DefaultStyleId") {
        // A layer outside a project, or one whose default style is not found, still gets the
        // "DefaultStyle" property, only without a target.
        TNewStyle* style = Project() ? Project()->NewStyles()->GetById(GetDefaultStyleId()) : nullptr;
        WriteReference(StoredObj, "DefaultStyle", "TStyle", StoredOf(style, StoredObj));
        // These three are added without a value being set here.
        for (const char* empty : {"RTreeRoot", "IdTreeRoot", "FeatureCount"}) StoredObj->AddProperty(empty, ptUInt);
        return true;
    }
    return TProjectObject::SaveToStoredProp(StoredObj, PropName);
}

bool TGeoFeature::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    // Claiming the property writes the import as an owned child object without asking IsStored.
    // With no import, nothing is written.
    if (PropName == "ScheduledImport") {
        if (TScheduledDbImport* import = ScheduledImport())
            dynamic_cast<TObjectProperty&>(*StoredObj->AddProperty("ScheduledImport", ptObject))
                .SetTheObject(WriteChildObject(StoredObj->ObjectStore(), *import));
        return true;
    }
    return TCustomFeature::SaveToStoredProp(StoredObj, PropName);
}

bool TGeoQuery::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    if (PropName == "ScheduledRegen") {
        if (TScheduledEvent* regen = ScheduledRegen())
            dynamic_cast<TObjectProperty&>(*StoredObj->AddProperty("ScheduledRegen", ptObject))
                .SetTheObject(WriteChildObject(StoredObj->ObjectStore(), *regen));
        return true;
    }
    if (PropName == "ThemeId") {
        StoredObj->AddProperty("ThemeId", ptInt)->SetAsInteger(ThemeId());
        TGeoFeature* feature = GetGeoFeature();
        // Both values are the ids used inside the project, not references to stored objects; 0
        // means the query has no source layer.
        StoredObj->AddProperty("FeatureClassId", ptInt)->SetAsInteger(feature ? feature->GetId() : 0);
        return true;
    }
    return TCustomFeature::SaveToStoredProp(StoredObj, PropName);
}

bool TStyleElementWrapper::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    if (PropName == "StyleElement") {
        // The element's properties go straight into the wrapper's stored object, under the
        // element's own rules, so the two become one object in the store. GetStoredClassName gives
        // that object the element's class to match.
        if (TStyleElement* element = StyleElement())
            WriteClaimedProperties(*element, StoredObj, [element, StoredObj](std::string& Name) {
                return element->SaveToStoredProp(StoredObj, Name);
            });
        return true;
    }
    return TProjectObject::SaveToStoredProp(StoredObj, PropName);
}

// PrepareTarvik5 asks for this when it creates the stored object, so the element must be in place
// by then.
std::string TStyleElementWrapper::GetStoredClassName() const {
    return StyleElement() ? StyleElement()->GetStoredClassName() : TProjectObject::GetStoredClassName();
}

bool TShape::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    // "HotX" serves as the cue to write the points as well. Returning false lets HotX itself
    // follow the general way. A shape without points gets an empty block.
    if (PropName == "HotX") {
        const std::vector<uint8_t> blob = Points() ? ShapePointsBlob(*Points()) : std::vector<uint8_t>();
        dynamic_cast<TStreamProperty&>(*StoredObj->AddProperty("Points", ptBytes))
            .SetData(blob.data(), int32_t(blob.size()));
        return false;
    }
    return TProjectObject::SaveToStoredProp(StoredObj, PropName);
}

bool THatch::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    if (PropName == "Lines") {
        std::string text;
        // Joins the lines as quoted, comma-separated text: two lines a and b give "a","b". A hatch
        // without lines gives an empty text.
        for (int i = 0; Lines() && i < Lines()->Count(); ++i)
            text += (i ? ",\"" : "\"") + Lines()->GetItem(i)->WriteLine() + "\"";
        StoredObj->AddProperty("Lines", ptString)->SetAsString(text);
        return true;
    }
    return TProjectObject::SaveToStoredProp(StoredObj, PropName);
}

bool TPen::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    // The numeric id is replaced by a "Shape" reference: a negative id for a library shape, a link
    // to the stored object for one of the project's own. TSymbol and TFill follow the same rule.
    if (PropName == "ShapeId") {
        WriteLibraryReference(StoredObj, "Shape", "TShape", ShapeById(Project(), ShapeId()));
        return true;
    }
    return TStyleElement::SaveToStoredProp(StoredObj, PropName);
}

bool TSymbol::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    if (PropName == "ShapeId") {
        WriteLibraryReference(StoredObj, "Shape", "TShape", ShapeById(Project(), ShapeId()));
        return true;
    }
    return TStyleElement::SaveToStoredProp(StoredObj, PropName);
}

bool TFill::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    if (PropName == "ShapeId") {
        WriteLibraryReference(StoredObj, "Shape", "TShape", ShapeById(Project(), ShapeId()));
        return true;
    }
    if (PropName == "HatchId") {
        WriteLibraryReference(StoredObj, "Hatch", "THatch", HatchById(Project(), HatchId()));
        return true;
    }
    return TStyleElement::SaveToStoredProp(StoredObj, PropName);
}

bool TDisplay::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    static const char* const LeftOut[] = {"IsExternalFeature", "IsExternalStyle", "ExternalProjectLocation",
                                          "FeatureId", "LocateByKey", "LocateByDistance", "LocateIntersection",
                                          "InfoDisplayFields", "DrawAutoText", "IsTagged", "QueryId"};
    for (const char* name : LeftOut)
        if (PropName == name) return true;
    // One property stands for two references here, which is why "FeatureId" is among the names
    // left out above. A layer or style from another project has no stored object in this store, so
    // its reference stays without a target.
    if (PropName == "NewStyleId") {
        WriteReference(StoredObj, "Layer", "TLayer", StoredOf(Feature(), StoredObj));
        WriteReference(StoredObj, "Style", "TStyle", StoredOf(NewStyle(), StoredObj));
        return true;
    }
    // The display keeps its name as a property as well.
    if (PropName == "Name") return false;
    return TProjectObject::SaveToStoredProp(StoredObj, PropName);
}

bool TMapView::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    if (PropName == "GridStyleId") {
        WriteReference(StoredObj, "GridStyle", "TStyle", StoredOf(GridStyle(), StoredObj));
        return true;
    }
    if (PropName == "PrintFrameProjectLocation") return true;
    if (PropName == "PrintFrameId") {
        WriteReference(StoredObj, "PrintFrame", "TPrintFrame", StoredOf(PrintFrame(), StoredObj));
        return true;
    }
    // Answered before the base class is asked, so the view's name is written as a property in
    // addition to the name SaveToStoredObj sets.
    if (PropName == "Name") return false;
    return TProjectObject::SaveToStoredProp(StoredObj, PropName);
}

// ---------------------------------------------------------------------------------------------
// The export

void TProject::PrepareTarvik5() {
    // A project that already has a store open is left as it is, so listing it twice does not
    // create a second store over the first.
    if (FExportStore) return;
    FExported = false;
    FExportStore = new TStoredObjects(ExportStoreName(FLocation), true, true, true);
    // The stored objects must start at position 0, because ExportTarvik5 finds them again by list
    // index.
    FExportStore->Empty();
    FExportStore->BeginWrite();
    // Null entries would get no stored object and shift the positions after them, so they are
    // removed before numbering.
    std::erase(FAllObjects, nullptr);
    for (size_t i = 0; i < FAllObjects.size(); ++i) {
        TObject* object = FAllObjects[i];
        if (auto* projectObject = dynamic_cast<TProjectObject*>(object)) {
            projectObject->SetNewId(int32_t(i));
            projectObject->SetStoredObject(new TStoredObject(FExportStore, projectObject->GetStoredClassName()));
        } else {
            // The pointer is not kept: the store owns the object, and ExportTarvik5 fetches it by
            // position. Even an object that is no project object needs its entry here, or later
            // ones would no longer line up.
            new TStoredObject(FExportStore, GetClassInfo(*object).ClassName());
        }
    }
}

// The list is taken by value so that an empty one can be filled with the open projects. The
// parameter hides the function of the same name, hence the qualified calls.
void TProject::ExportTarvik5(std::vector<TProject*> Projects) {
    if (Projects.empty())
        for (int i = 0; i < tarvik::Projects().Count(); ++i)
            if (TProject* project = tarvik::Projects().GetProject(i); project && project->IsOpen())
                Projects.push_back(project);
    TStockObjects stock;
    // Numbers the library shapes and hatches; WriteLibraryReference needs those negative ids
    // during the writing below.
    stock.UseBuiltIns();
    // Every store is closed, also after an error; the stored objects die with their store.
    TScopeGuard closeStores([&Projects] {
        for (TProject* project : Projects) {
            // The guard is set before the first store is opened, so after a failed preparation
            // some projects may not have one yet.
            if (!project->FExportStore) continue;
            // The links are cleared before the store is deleted, because deleting it destroys the
            // stored objects they point at.
            for (TObject* object : project->FAllObjects)
                if (auto* projectObject = dynamic_cast<TProjectObject*>(object)) projectObject->SetStoredObject(nullptr);
            project->FExportStore->EndWrite();
            delete project->FExportStore;
            project->FExportStore = nullptr;
        }
    });
    for (TProject* project : Projects) project->PrepareTarvik5();
    for (TProject* project : Projects) {
        TStoredObjects* store = project->FExportStore;
        // Objects made while writing (read on first use) have no stored object of their own.
        const std::vector<TObject*> prepared = project->FAllObjects;
        for (size_t i = 0; i < prepared.size(); ++i) {
            TObject* object = prepared[i];
            // Position i in the copied list and in the store mean the same object; the assertion
            // below checks this for project objects.
            TStoredObject* stored = store->GetObject(int32_t(i));
            if (object == project) {
                stored->SetName(project->Name());
                WriteClaimedProperties(*project, stored,
                                       [project, stored](std::string& Name) { return project->SaveToStoredProp(stored, Name); });
            } else if (auto* projectObject = dynamic_cast<TProjectObject*>(object)) {
                TARVIK_ASSERT(projectObject->StoredObject() == stored, "ObjectStoreExport", nullptr);
                projectObject->SaveToStoredObj(stored);
            } else {
                WriteStoredProperties(*object, stored);
            }
        }
        store->Save();
        // Set only after Save has returned. PrepareTarvik5 cleared the flag, so a project whose
        // writing threw stays marked as not exported.
        project->FExported = true;
    }
}

// ---------------------------------------------------------------------------------------------
// TStockObjects

TStockObjects::TStockObjects() { MakeBlankProject(); }

TStockObjects::TStockObjects(TProject* Project) : TProjectObject(Project) { MakeBlankProject(); }

// Releases the blank project that the constructors made; the libraries UseBuiltIns points at
// belong to the program and are left alone.
TStockObjects::~TStockObjects() { TProject::Release(FBlankProject); }

// The blank project's shape and hatch collections are empty: a new project holds no objects.
void TStockObjects::MakeBlankProject() {
    // FShapes and FHatches only borrow the blank project's collections, which keeps them from
    // being null before UseBuiltIns is called.
    FBlankProject = new TProject;
    FShapes = FBlankProject->Shapes();
    FHatches = FBlankProject->Hatches();
}

// Switches from the blank collections to the program-wide libraries and loads those that are still
// empty; the count checks keep the shapes and hatches from being loaded twice.
void TStockObjects::UseBuiltIns() {
    FShapes = &DefShapes();
    if (FShapes->Count() == 0) LoadDefaultShapes(*FShapes);
    FHatches = &DefHatches();
    if (FHatches->Count() == 0) LoadDefaultHatches(*FHatches);
    // One counter runs through both libraries, so no shape shares an id with a hatch: three shapes
    // and two hatches get -1 to -3 and then -4 and -5. The ids depend on library order, so
    // reordering or inserting entries changes what a stored reference means.
    int32_t next = -1;
    for (int i = 0; i < FShapes->Count(); ++i) FShapes->GetItem(i)->SetNewId(next--);
    for (int i = 0; i < FHatches->Count(); ++i) FHatches->GetItem(i)->SetNewId(next--);
    FDatums = &GlobalDatums();
    FDatums->LoadIfEmpty();
    FSpheroids = &GlobalSpheroids();
    FSpheroids->LoadIfEmpty();
    FDatumTransformations = &GlobalDatumTransformations();
    FDatumTransformations->LoadIfEmpty();
    FAreasOfUse = &tarvik::AreasOfUse();
    FCoordSystems = &GlobalCoordSystems();
    FCoordSystems->LoadIfEmpty();
}

}  // namespace tarvik
