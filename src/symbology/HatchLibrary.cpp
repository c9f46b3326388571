/*
 * Turns pattern text into hatches, each with its families of lines, and finds hatches by id. A
 * file import and the built-in library go through the same reader, which adds to whatever the
 * collection already holds. Built-in hatches get negative ids, so the sign of an id alone tells
 * whether the global collection or the project's is searched. The global collection is filled on
 * the first lookup that finds it empty.
 */
#include "symbology/HatchLibrary.h"

#include "core/USFormat.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "symbology/LibraryText.h"
#include "symbology/ResourceText.h"

#include <optional>
#include <numbers>
#include <vector>

namespace tarvik {

TARVIK_REGISTER_CLASS(THatches, TProjectObjects) {}

THatches* THatches::CreateMain(TProject* Project) {
    return Project ? Construct<THatches>(Project) : Construct<THatches>();
}

THatches::THatches(TProject* Project) : TProjectObjects(Project, ItemClassOf<THatch>()) {}

THatches::THatches() : TProjectObjects(ItemClassOf<THatch>()) {}

bool THatches::IsGlobal() const { return this == &DefHatches(); }

THatch* THatches::GetById(int32_t Id) {
    if (Count() == 0 && IsGlobal()) LoadDefaultHatches(*this);
    return static_cast<THatch*>(TProjectObjects::GetById(Id));
}

namespace hatchlibrary_detail {

// The fields of a pattern-file line: a run of commas is one separator, blanks stay in the
// fields; blank-only fields count as empty.
std::vector<std::string_view> Fields(std::string_view Line) {
    std::vector<std::string_view> Result;
    size_t Pos = 0;
    while (Pos <= Line.size()) {
        const size_t Comma = std::min(Line.find(',', Pos), Line.size());
        const std::string_view Field = Line.substr(Pos, Comma - Pos);
        if (!Trim(Field).empty() || Result.empty()) Result.push_back(Field);
        Pos = Comma + 1;
    }
    return Result;
}

// The first Count characters (code points) of UTF-8 text.
std::string_view LeadingChars(std::string_view Text, size_t Count) {
    size_t Chars = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        if ((static_cast<unsigned char>(Text[I]) & 0xC0) == 0x80) continue;
        // The cut falls on the lead byte of the character after the last one wanted, so no
        // multi-byte character is split.
        if (Chars++ == Count) return Text.substr(0, I);
    }
    return Text;
}

}  // namespace hatchlibrary_detail

void THatches::ReadPatterns(std::string_view Text, const std::string& Origin, bool BuiltIn) {
    using namespace hatchlibrary_detail;
    // A UTF-8 byte order mark is no part of the first line.
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    size_t Pos = 0;
    int32_t LineNo = 0;
    THatch* Hatch = nullptr;
    try {
        while (Pos < Text.size()) {
            ++LineNo;
            const std::string_view Line = NextLibraryLine(Text, Pos);
            const std::string_view First = Fields(Line)[0];
            if (!First.empty() && First[0] == '*') {
                // Each hatch has its own update bracket, and the one before must be closed before
                // Hatch is overwritten.
                if (Hatch) Hatch->EndUpdate();
                Hatch = Add();
                Hatch->BeginUpdate();
                Hatch->SetDefUnitSize(10.0);
                // The name is taken from the whole line, not from the first field, so it may
                // contain commas.
                Hatch->SetName(std::string(LeadingChars(Line.substr(1), 200)));
                continue;
            }
            const std::string Lead = Trim(First);
            // Whatever stands before the first header is skipped unparsed, as are blank lines and
            // lines that start with a comma.
            if (!Hatch || Lead.empty()) continue;
            if (Lead[0] == ';') {
                // A size line applies to the hatch above it and replaces the 10.0 set at its
                // header; in other files it is a plain comment.
                if (BuiltIn && Lead.starts_with(";unit "))
                    Hatch->SetDefUnitSize(USStrToFloat(Trim(std::string_view(Lead).substr(6))));
                continue;
            }
            const std::vector<std::string_view> F = Fields(Line);
            if (F.size() < 5)
                throw EConvertError(Format("A pattern line needs five numbers, found %d", int(F.size())));
            // Converted whole before it is added: a family with a bad field is not kept.
            std::vector<double> Numbers;
            for (std::string_view Field : F) Numbers.push_back(USStrToFloat(Trim(Field)));
            THatchLine* Family = Hatch->Lines()->Add();
            Family->Angle = Numbers[0] * std::numbers::pi / 180;
            Family->XOrigin = Numbers[1];
            Family->YOrigin = Numbers[2];
            Family->XDelta = Numbers[3];
            Family->YDelta = Numbers[4];
            // Numbers from the sixth on are dashes; with exactly five the family is drawn solid.
            Family->Dashes.assign(Numbers.begin() + 5, Numbers.end());
        }
    } catch (const EConvertError& E) {
        // Closes the bracket of the hatch being read. Hatches and families added before the bad
        // line stay in the collection.
        if (Hatch) Hatch->EndUpdate();
        throw EConvertError(Format("Invalid pattern line %d in %s: %s", LineNo, Origin, E.what()));
    }
    if (Hatch) Hatch->EndUpdate();
}

void THatches::LoadHatches(const std::string& FileName) {
    if (const std::optional<std::string> Text = ReadLibraryFile(FileName)) ReadPatterns(*Text, "file " + FileName);
}

void THatches::ImportPATDlg() {
    std::string FileName;
    if (AskImportFile("Import hatches", "pat", "AutoCAD pattern files (*.pat)|*.pat", FileName))
        LoadHatches(FileName);
}

THatches& DefHatches() { return GlobalCollection<THatches>(); }

THatch* HatchById(TProject* Project, int32_t Id) {
    if (Id < 0) return DefHatches().GetById(Id);
    return Project ? Project->Hatches()->GetById(Id) : nullptr;
}

void LoadDefaultHatches(THatches& Hatches) {
    const int First = Hatches.Count();
    Hatches.ReadPatterns(BuiltinHatchesText(), "the built-in hatch library", true);
    // Ids follow the position in the collection: index 0 gets -1, index 4 gets -5. Hatches present
    // before the load keep theirs.
    for (int I = First; I < Hatches.Count(); ++I) Hatches.GetItem(I)->SetId(-1 - I);
}

}  // namespace tarvik
