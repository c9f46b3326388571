// The reader of National Transfer Format files (.ntf): 80-character records joined into
// logical records, feature classes from the classification records, named points, lines,
// polygons built from chains of lines, complex polygons with islands, and attribute records
// stored in per-class tables the user places.
//
// What must stay true:
// - coordinates are the stored integers times the section's scale plus its origin;
// - a chain met before its classes exist makes them;
// - a bad record (a point the spatial index cannot hold among them) ends the import with a
//   message naming the file and line, and the classes the import made are removed again.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TMapTable;
class TProject;

// The question of the import, answered by the "NTF attributes" dialog or by a script.
class INTFImportPrompts {
public:
    virtual ~INTFImportPrompts() = default;
    // NTFTableDlg: a new table of Project placed where the user chose, not yet in any
    // collection; null when cancelled or unchecked.
    virtual TMapTable* NTFTableDlg(const std::string& ClassName, TProject* Project, const std::string& DatabaseName,
                                   const std::string& TableName) = 0;
};

// Imports FileName into Project, made a temporary project first; without prompts no attribute
// table is made.
// With Made, the file goes into Project as it is (its classes and coordinate system kept; a
// project without features takes degrees when the data look like degrees) instead of a new
// temporary project, and Made receives the classes made.
void ImportNTF(TProject* Project, const std::string& FileName, INTFImportPrompts* Prompts,
               std::vector<TGeoFeature*>* Made = nullptr);

}  // namespace tarvik
