// The structure of a project as indented text: one line per object (its name, or its class
// name when it has none) and per non-empty collection ("[" + class name without its first
// letter, at most 20 characters, + "]"), each level one blank deeper.
#pragma once

#include <string>

namespace tarvik {

class TMapObject;
class TMapObjects;
class TTextWriteStream;

// The object's line, then its child collections one blank deeper.
void ExportStructure(const TMapObject& Object, TTextWriteStream& Text, const std::string& Indent);
// Nothing for an empty collection; else its line and its items one blank deeper.
void ExportStructure(const TMapObjects& Objects, TTextWriteStream& Text, const std::string& Indent);

}  // namespace tarvik
