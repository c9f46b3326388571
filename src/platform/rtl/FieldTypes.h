// The data types of dataset fields: what a table's field descriptions declare and what text
// typed for a field is converted to. Stored by name, so new types go at the end.
#pragma once

#include "platform/rtl/Enums.h"

namespace tarvik {

TARVIK_ENUM(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftFloat, ftAutoInc, ftBlob,
            ftMemo, ftTimeStamp, ftWord, ftBoolean, ftCurrency, ftBCD, ftFMTBcd, ftDate, ftTime,
            ftDateTime, ftFixedChar, ftWideString, ftLargeint)

}  // namespace tarvik
