// What the map engine shares across its folders: forward declarations of its classes, the
// program-wide enumerations, and small shared records. Include a class's own header to use it.
#pragma once

#include "core/MapConst.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

// Errors of the map engine shown to the user as they are.
TARVIK_EXCEPTION_CLASS(EMapError, Exception)

// Bases of every object and collection of a project.
class TMapObject;
class TMapObjects;
class TProjectObject;
class TProjectObjects;

// Project model.
class TProject;

// Stored-object database.
class TStoredObject;

// Linked tables.
class TMapTable;
class TMapTableField;
class TMapTableFields;

// Coordinate systems.
class TCustomProjection;

// Views and drawing.
class TMapView;
class TMapViews;
class TDrawTarget;
class TPage;

// Styles.
class TNewStyle;
class TStyleElement;
class TStyleElementWrapper;
class TStyleElements;
class TRangeControlPoint;
class TRangeControlPoints;

}  // namespace tarvik
