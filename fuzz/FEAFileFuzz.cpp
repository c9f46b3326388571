// Feature files (.fea) imported into a new project per input; the first half of the input is
// the feature file, the second its topology file. Every question takes its default answer.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "formats/FeaImport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tarvik;

TProject* NewFuzzProject() {
    static int Count = 0;
    auto* P = new TProject;
    if (!P->New(fuzz::ScratchFolder() + "/fea" + std::to_string(++Count) + ".map")) std::abort();
    return P;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // the part after the first NUL byte, when there is one, is the topology file
    const size_t cut = bytes.find('\0');
    const std::string File = fuzz::ScratchFile("input.fea", bytes.substr(0, cut));
    fuzz::ScratchFile("input.TOP", cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1), false);
    TProject* Project = NewFuzzProject();
    fuzz::ImportChecked(*Project, [&] { ImportFEA(Project, {File}, nullptr); });
    TProject::Release(Project);
    return 0;
}
