// Routines of the map engine that many folders call: paths relative to and resolved against a
// project file, the program's log file, the numeric-aware text order of keys and labels, the
// names of feature kinds, a smoothed canvas copy, opening a document with the desktop, and the
// project an object belongs to.
#pragma once

#include "core/MapConst.h"
#include "platform/rtl/Types.h"

#include <string>

namespace tarvik {

class TObject;
class TProject;
class TCanvas;

// FileName relative to the folder of BaseFile; "." for that folder; unchanged when the two
// lie on different drives (URL authorities).
std::string MakeRelativePath(const std::string& BaseFile, const std::string& FileName);
// FileName resolved against the folder of BaseFile; empty or "." gives that folder.
std::string MakeAbsolutePath(const std::string& BaseFile, const std::string& FileName);

// Appends "yyyy/mm/dd hh:nn:ss Text" and CR LF to the log file, all as UTF-16 little-endian.
// Failures are ignored. Callers never pass secrets: the file is readable like any other.
void WriteLog(const std::string& Text);
// The log file: fixed on first use as the program file with the extension ".log".
std::string LogFileName();
// Replaces the log file (empty: fixed again on next use).
void SetLogFileName(const std::string& FileName);

// "Polygons", "Lines", "Text", "Points", "Raster image", "Object", "Network", "Undetermined";
// the highest bit of the value is ignored.
std::string FeatureTypeName(int FeatureType);
// The kind of one of the first seven names (exact text); ftUndetermined otherwise.
TFeatureType FeatureTypeFromName(const std::string& Name);

// Copies SrcRect of SrcCanvas stretched onto DstRect of DstCanvas.
void HalftoneStretchCopy(TCanvas& SrcCanvas, const TRect& SrcRect, TCanvas& DstCanvas,
                         const TRect& DstRect);

// Asks the desktop to open a file or address.
void OpenWithShell(const std::string& Name);

// Start and end of the map engine, once per run: the recent-projects list and the shared
// state memory (StateName: the block's name, "TarvikState" unless a test picks its own); the end
// also forgets the log file name.
void StartMapEngine(const std::string& StateName = "TarvikState");
void EndMapEngine();

// The project of a project object or project-object collection; null for anything else.
TProject* ProjectOf(TObject* Object);

}  // namespace tarvik
