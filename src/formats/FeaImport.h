// The reader of text feature files (.fea) and their topology files (.TOP): one class per
// feature name, geometry given by coordinates or through the nodes and chains of the topology,
// islands taken from other features, and line classes of closed entities turned into area
// classes on request.
//
// What must stay true:
// - nodes and chains are kept by their numbers in maps, whatever numbers the file uses;
// - a missing node or chain is reported (unless ignored) and counted, never guessed;
// - numbers are read with "." whatever the user's locale;
// - a point the spatial index cannot hold refuses the file, naming it and the line that gives
//   the point (its own coordinates or the node or chain of the topology).
#pragma once

#include "formats/FeaOptions.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TProject;

// The options dialog of each file, answered by the window or by a script.
class IFEAImportPrompts {
public:
    virtual ~IFEAImportPrompts() = default;
    // Shows Options (its coordinate type set); false when cancelled. The caller accepts them.
    virtual bool FEAOptions(TFEAOptionsLogic& Options) = 0;
};

// The options window ("Import feature file"), installed by the program; true on OK. Unset,
// the options are taken as they are.
using TFEAOptionsWindow = std::function<bool(TFEAOptionsLogic& Options)>;
void SetFEAOptionsWindow(TFEAOptionsWindow Window);
// The prompts of the import through that window.
class TDialogFEAPrompts : public IFEAImportPrompts {
public:
    bool FEAOptions(TFEAOptionsLogic& Options) override;
};

// Imports every ".fea" file of Files in turn into Project's feature classes; messages and
// questions go through the installed UI services. Without prompts the defaults are taken.
void ImportFEA(TProject* Project, const std::vector<std::string>& Files, IFEAImportPrompts* Prompts);

}  // namespace tarvik
