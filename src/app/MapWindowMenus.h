// The choices behind the map window's menus that need no window: the picture format a file
// name asks for, the languages that have a catalogue and the code in a Language item.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

enum class TImageKind { ikNone, ikPng, ikJpeg, ikBmp, ikSvg, ikSwf };
// By the extension, case ignored; ikNone for any other.
TImageKind ImageKindOf(const std::string& FileName);

// The folder of the program's catalogues: <folder>/<code>/LC_MESSAGES/<domain>.mo. Empty means
// "locale" beside the program.
void SetLocaleFolder(const std::string& Folder);
std::string LocaleFolder();
// The codes that have a catalogue of Domain in Folder, sorted.
std::vector<std::string> CatalogueLanguages(const std::string& Folder, const std::string& Domain);
// The caption of a Language item: the code's name, " (", the code and ")".
std::string LanguageCaption(const std::string& Code);
// The code of a Language item's caption: all between the last "(" and the ")" after it; empty
// for a caption without one ("English").
std::string LanguageCodeOf(const std::string& Caption);
// The language chosen last (empty: the environment's).
std::string CurrentLanguage();

// "Save all" offers itself whenever any open project is modified.
bool AnyOpenProjectModified();

}  // namespace tarvik
