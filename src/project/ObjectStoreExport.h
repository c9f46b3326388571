// The export of open projects into stored-object files of the next project format: one stored
// object per project object, with typed properties, a few renamed ones and references between
// the objects. The project-object classes take part through SaveToStoredProp (claim, skip or
// rename a property) and GetStoredClassName; the writers here do the rest.
//
// A project named "harbour.map" is written to "harbour.tarvik" beside it. The stored object of
// a project object is the one at the object's position in the project's list of all objects,
// so references between objects are written as references to those positions.
#pragma once

#include "project/ProjectObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TAreaOfUse;
class TCoordSystems;
class TDatums;
class TDatumTransformations;
class THatches;
class TLinesCoordList;
class TShapes;
class TSpheroids;
class TStoredObjects;

// The shared reference objects of an export: the built-in shapes and hatches and the
// coordinate-system catalogues. It has a blank project of its own whose empty shape and hatch
// collections it shows until UseBuiltIns points it at the program's own.
class TStockObjects : public TProjectObject {
    TARVIK_CLASS(TStockObjects)
public:
    TStockObjects();
    explicit TStockObjects(TProject* Project);
    ~TStockObjects() override;

    TShapes* Shapes() const { return FShapes; }
    THatches* Hatches() const { return FHatches; }
    TDatums* Datums() const { return FDatums; }
    TSpheroids* Spheroids() const { return FSpheroids; }
    TDatumTransformations* DatumTransformations() const { return FDatumTransformations; }
    TAreaOfUse* AreasOfUse() const { return FAreasOfUse; }
    TCoordSystems* CoordSystems() const { return FCoordSystems; }
    TProject* BlankProject() const { return FBlankProject; }

    // The built-in shapes and hatches (loaded when not yet) and the program's catalogues. The
    // shapes get the new ids -1, -2, ... in order and the hatches the negative numbers after
    // them, so that references to them can be written.
    void UseBuiltIns();

private:
    void MakeBlankProject();

    TProject* FBlankProject = nullptr;
    TShapes* FShapes = nullptr;
    THatches* FHatches = nullptr;
    TDatums* FDatums = nullptr;
    TSpheroids* FSpheroids = nullptr;
    TDatumTransformations* FDatumTransformations = nullptr;
    TAreaOfUse* FAreasOfUse = nullptr;
    TCoordSystems* FCoordSystems = nullptr;
};

// The "Points" value of a shape: per point a flag byte (bits 5-7 the X size, bits 2-4 the Y
// size, bit 0 on the last point of a part, bit 1 as well on the last point of the last part),
// then the X and Y differences in thousandths against the previous written point, in those
// sizes, least significant byte first. Points that repeat the previous one are left out unless
// they begin or end a part.
std::vector<uint8_t> ShapePointsBlob(const TLinesCoordList& Points);

// The general writer: every published, stored property of Obj into Stored the way the export
// writes properties of objects that are not project objects ("Name" names the stored object,
// "ParameterValues" becomes one double per name of "ParameterNames").
void WriteStoredProperties(TObject& Obj, TStoredObject* Stored);

// The name of the store a project file is exported to: the file name with ".tarvik".
std::string ExportStoreName(const std::string& ProjectLocation);

}  // namespace tarvik
