// The reader of MapInfo interchange files: the objects of a .mif file become entities of the
// classes "Regions", "Lines" and "Points" of a group named after the file, and the records of
// the .MID file beside it the rows of a project table the user places (the group's "Info"
// table), keyed by a column the user picks.
//
// What must stay true:
// - the header's coordinate system becomes the project's only while the project holds no
//   features; otherwise the objects are carried from the file's system into the project's;
// - TRANSFORM multipliers and displacements are applied to every coordinate;
// - text (labels and MID values) is read in the code page the header's Charset names; without
//   one it is taken as UTF-8 when it is valid UTF-8, else as Windows-1252;
// - a bad record ends the import naming the file and line; the group of that file is removed.
//   A point the spatial index cannot hold, once carried into the project's system, is refused
//   so at its line, before anything of its object is saved.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

class TMapTable;
class TProject;

// The questions of the import, answered by the dialogs or by a script.
class IMIFImportPrompts {
public:
    virtual ~IMIFImportPrompts() = default;
    // The "MID table" dialog (MIDTableDlg): a new table of Project located where the user chose,
    // not yet in any collection; null when cancelled or unchecked.
    virtual TMapTable* MIDTableDlg(const std::string& Caption, TProject* Project, const std::string& DatabaseName,
                                   const std::string& TableName) = 0;
    // The pick list of the key field: Items[0] is "<None>". False when cancelled; Index is -1
    // when nothing was selected.
    virtual bool SelectKeyField(const std::string& Caption, const std::vector<std::string>& Items, int& Index) = 0;
};

// Imports the ".mif" files of Files into Project's feature classes; without prompts no table
// is made and the first column is the key.
void ImportMIF(TProject* Project, const std::vector<std::string>& Files, IMIFImportPrompts* Prompts);

// The iconv name of a Charset the header names ("WindowsLatin1" is "CP1252"); empty for
// "Neutral" and for names of no known code page.
std::string MIFCharsetCodePage(const std::string& Charset);

// The values of one MID record: Delimiter separates them, a value may be quoted (a doubled
// quote inside stands for one), blanks before a value are skipped.
std::vector<std::string> SplitMIDRecord(const std::string& Line, char Delimiter);

}  // namespace tarvik
