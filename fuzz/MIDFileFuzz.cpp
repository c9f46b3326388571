// Interchange files with their table file: the input is the ".mif" text, a NUL, then the
// ".mid" records, imported into a new project per input with a table of the project database
// and the key column the first byte chooses (0: record numbers). Whatever the records hold
// (quotes, delimiters, too many or too few values, numbers out of range), a bad one ends the
// import with our own exception.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "features/MapTable.h"
#include "formats/MifImport.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarvik;

TProject* NewFuzzProject() {
    static int Count = 0;
    auto* P = new TProject;
    if (!P->New(fuzz::ScratchFolder() + "/mid" + std::to_string(++Count) + ".map")) std::abort();
    return P;
}

class TFuzzPrompts : public IMIFImportPrompts {
public:
    int KeyIndex = 0;
    TMapTable* MIDTableDlg(const std::string&, TProject* Project, const std::string&, const std::string&) override {
        TMapTable* Table = Project->MasterTables()->Add();
        Table->SetDatabase(Project->ProjectDB());
        Table->TableName = "mid_rows";
        return Table;
    }
    bool SelectKeyField(const std::string&, const std::vector<std::string>& Items, int& Index) override {
        Index = Items.empty() ? -1 : KeyIndex % int(Items.size());
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::UseScriptedUI();
    TFuzzPrompts Prompts;
    Prompts.KeyIndex = data[0];
    const std::string_view Rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t Nul = Rest.find('\0');
    const std::string File = fuzz::ScratchFile("input.mif", Rest.substr(0, Nul));
    fuzz::ScratchFile("input.mid", Nul == std::string_view::npos ? std::string_view() : Rest.substr(Nul + 1));
    TProject* Project = NewFuzzProject();
    fuzz::ImportChecked(*Project, [&] { ImportMIF(Project, {File}, &Prompts); });
    TProject::Release(Project);
    return 0;
}
