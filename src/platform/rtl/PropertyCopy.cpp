/*
 * Walks the destination's property list, looks up each name in the source's class and moves the
 * value with the getter and setter pair that fits its kind.
 */
#include "platform/rtl/PropertyCopy.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace tarvik {

void AssignPublishedProperties(TObject& Dest, TObject& Source, std::initializer_list<std::string_view> Except) {
    const TClassInfo& from = GetClassInfo(Source);
    for (const TPropInfo* prop : GetClassInfo(Dest).Properties()) {
        if (!prop->IsWritable() ||
            std::any_of(Except.begin(), Except.end(), [prop](std::string_view name) { return SameText(name, prop->Name); }))
            continue;
        const TPropInfo* source = from.FindProperty(prop->Name);
        // Both sides must be of one kind because the branches below choose getter and setter from
        // Dest's property alone; a kind without a branch is passed over silently.
        if (!source || !source->IsReadable() || source->Kind != prop->Kind) continue;
        if (prop->IsOrdinal())
            SetOrdProp(Dest, *prop, GetOrdProp(Source, *source));
        else if (prop->Kind == TTypeKind::tkFloat)
            SetFloatProp(Dest, *prop, GetFloatProp(Source, *source));
        else if (prop->IsString())
            SetStrProp(Dest, *prop, GetStrProp(Source, *source));
        else if (prop->Kind == TTypeKind::tkClass)
            SetObjectProp(Dest, *prop, GetObjectProp(Source, *source));
    }
}

}  // namespace tarvik
