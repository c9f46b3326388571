// Project (.map) files: the header told apart (plain component stream, or compressed), the
// compressed form inflated, and the stream read into a project the way opening a project
// reads it (property errors declared handled); a project read that far must save its stream
// again. Opening a project turns every error of our own while reading into EMapError; the
// header check raises EMapError itself.
#include "platform/os/UIServices.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectFile.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    static TScriptedUIServices UI;
    SetUIServices(&UI);
    std::vector<uint8_t> Stream;
    try {
        bool Compressed = false;
        Stream = ProjectStreamFromFileBytes("fuzz.map", std::vector<uint8_t>(data, data + size), Compressed);
    } catch (const EMapError&) {
        return 0;
    }
    TProject* Project = new TProject;
    Project->SetLoading(true);
    Project->SetReading(true);
    bool Read = true;
    try {
        TBytesStream In(std::move(Stream));
        ReadComponent(In, *Project, [](const std::string&) { return true; });
    } catch (const Exception&) {
        Read = false;
    }
    Project->SetReading(false);
    Project->SetLoading(false);
    if (Read) Project->ProjectStream();
    TProject::Release(Project);
    return 0;
}
