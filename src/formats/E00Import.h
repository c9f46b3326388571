// The reader of uncompressed Arc/Info export files (.e00): arcs become line entities, label
// points symbol entities, polygons area entities built from the arcs, and the INFO tables
// dBase tables attached to the classes that carry their coverage key.
//
// What must stay true:
// - every fixed column and count is checked before use; a bad record (a point the spatial index
//   cannot hold among them) ends the import with a message naming the file and line, and the
//   classes and tables made for that file are removed again (nothing of it half imported);
// - an INFO table never overwrites a file: a taken .dbf name gives way to a free one.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TExchangeLines;
class TEntity;
class TGeoFeature;
class TMapTable;
class TProject;
struct TDPoint;

// Imports the ".e00" files of Files (other extensions are passed over, the extension's case is
// not) into Project, made a temporary project first; or, with Made, into Project as it is (its
// classes and coordinate system kept; a project without features takes degrees when the data
// look like degrees), Made receiving the classes made. Raises EExchangeRead on a file that is
// not an export file or holds a bad record.
void ImportE00(TProject* Project, const std::vector<std::string>& Files, std::vector<TGeoFeature*>* Made = nullptr);

class TE00Reader {
public:
    TE00Reader(TProject* Project, const std::string& FileName);
    ~TE00Reader();
    // Reads the whole file; false when the user cancelled.
    bool Run();

    // From the current line on (once more from the top when not started there) to the header
    // line of Prefix ("ARC", "LAB", "PAL", "IFO"); true when found, the reader then stands on
    // it.
    bool FindE00Section(const std::string& Prefix);
    // Reads one INFO table whose header line is Header.
    void ReadE00InfoTable(const std::string& Header);

    TGeoFeature* LineClass() const { return FLines; }
    TGeoFeature* SymbolClass() const { return FSymbols; }
    TGeoFeature* AreaClass() const { return FAreas; }
    // The files written: each table's .dbf and the .cpg beside it.
    const std::vector<std::string>& TablesWritten() const { return FWritten; }
    // Takes back what this file added: its classes, tables and their files.
    void Undo();

private:
    enum class TPrecision { None, Single, Double };
    bool NextLine();
    void ReadArcs();
    void ReadLabels();
    void ReadPolygons();
    void ReadInfo();
    void AddRing(TEntity& Entity, std::vector<TDPoint>& Ring);
    std::string FreeTableFile(const std::string& Ext);

    TProject* FProject;
    std::string FFileName;
    std::string FBaseName;
    std::unique_ptr<TExchangeLines> FLines_;
    std::string FLine;
    TPrecision FPrecision = TPrecision::None;
    bool FCancelled = false;
    TGeoFeature* FLines = nullptr;
    TGeoFeature* FSymbols = nullptr;
    TGeoFeature* FAreas = nullptr;
    // the arcs by coverage number, for the polygons
    struct TArcs;
    std::unique_ptr<TArcs> FArcs;
    std::vector<std::string> FWritten;
    std::vector<TMapTable*> FTables;
};

}  // namespace tarvik
