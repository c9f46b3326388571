/*
 * Writes a tree of map objects as indented text: the two overloads call each other, an object
 * passing on its child lists and a list its items, one space deeper each time.
 */
#include "core/StructureExport.h"

#include "core/MapObjects.h"
#include "core/TextStreams.h"

namespace tarvik {

void ExportStructure(const TMapObject& Object, TTextWriteStream& Text, const std::string& Indent) {
    const std::string name = Object.GetName();
    Text.WriteLine(Indent + (name.empty() ? Object.ClassName() : name));
    for (TMapObjects* children : {Object.ChildObjects(), Object.ChildObjects2(), Object.ChildObjects3()})
        if (children) ExportStructure(*children, Text, Indent + " ");
}

void ExportStructure(const TMapObjects& Objects, TTextWriteStream& Text, const std::string& Indent) {
    if (Objects.Count() == 0) return;
    // Drops the first character of the class name and keeps at most 20 more.
    Text.WriteLine(Indent + "[" + Objects.ClassName().substr(1, 20) + "]");
    for (int i = 0; i < Objects.Count(); ++i)
        if (const TMapObject* item = Objects.GetItem(i)) ExportStructure(*item, Text, Indent + " ");
}

}  // namespace tarvik
