// Whole shapefiles: the input holds a .shp, a .shx and a .dbf (BinaryPieces: the lengths of
// the first two, then the rest is the .dbf; an empty piece means the file is missing). The
// cursor opens the set, every row is fetched with every field read, and rows are fetched by
// number through the index; then the set is imported as the program imports it, into a new
// feature class of a project database (one project for the run, a class per input). The
// answers to a bad set are our own exceptions: EShapefileError naming file and record, the
// dBase cursor's EDBException, the stream's EStreamError, a refusal of the import.
#include "FileCursorFuzz.h"
#include "FuzzInput.h"
#include "RefusedImport.h"
#include "ScratchFolder.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ShpCursor.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarvik;

// The project the inputs are imported into, made once.
TProject& ImportProject() {
    static TScriptedUIServices UI;
    static TProject* Project = [] {
        SetUIServices(&UI);
        auto* P = new TProject;
        if (!P->New(fuzz::ScratchFolder() + "/import.map")) std::abort();
        return P;
    }();
    return *Project;
}

void Import(const std::string& Shp) {
    TProject& Project = ImportProject();
    // Points, lines and polygons: every record kind reaches the rows it makes.
    TGeoFeature* Class = Project.GeoFeatures()->New(
        "fuzz", TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons}, nullptr);
    fuzz::ImportChecked(Project, [&] {
        TShpCursor Cursor(Shp, fmOpenRead);
        Cursor.Columns()[Cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
        TScheduledImport Settings;
        Settings.SetDataFormat(TImportDataFormat::idfShape);
        Settings.SetXField("SHAPE");
        ImportFeatures(*Class, Settings, Cursor);
    });
    // A class per input: the attribute columns of one input do not pile up on the next.
    Class->Delete();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto Pieces = fuzz::BinaryPieces(data, size, 3);
    const std::string Shp = fuzz::ScratchFile("input.shp", Pieces[0], false);
    fuzz::ScratchFile("input.shx", Pieces[1], false);
    fuzz::ScratchFile("input.dbf", Pieces[2], false);
    try {
        TShpCursor Cursor(Shp, fmOpenRead);
        fuzz::ReadAllRows(Cursor);
        for (int64_t Row : {int64_t(0), int64_t(2), int64_t(-1), int64_t(1) << 40})
            if (Cursor.FetchRow(Row))
                for (int I = 0; I < Cursor.ColumnCount(); ++I) fuzz::ReadField(Cursor, I);
    } catch (const Exception&) {
    }
    Import(Shp);
    return 0;
}
