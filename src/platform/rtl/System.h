// Root types of the run-time layer: the object root, the fixed-width integer names and the
// date-time value that every other module uses.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

using Byte = uint8_t;
using Word = uint16_t;
using Cardinal = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

class TClassInfo;

// Root of the classes that take part in published properties, component streams and
// string-list objects. Only the class name is known here; the property registry keys on it.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The class name as stored in streams and shown to the user ("TMapObject").
    virtual std::string ClassName() const { return "TObject"; }

    // The class's published properties (platform/rtl/TypInfo.h). Classes declared with
    // TARVIK_CLASS return their own; the default looks the class up by ClassName.
    using TarvikSelf = TObject;
    virtual const TClassInfo* ClassInfo() const;
    static const TClassInfo& StaticClassInfo();
};

}  // namespace tarvik
