// The value kinds of stored-object properties: raw bytes, a three-state boolean, unsigned and
// signed integers, enumerations and sets, a float at a fixed resolution, a double and a string
// with a default. Each encodes its payload in as few bytes as it can.
#pragma once

#include "storage/StoredObject.h"
#include "storage/StoredRecordPool.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

enum TBoolean : uint8_t { tbUnknown = 0, tbTrue = 1, tbFalse = 2 };

class TStreamProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    TStreamProperty(TStoredObject* object, const std::string& name, const std::string& description);
    const char* ClassName() const override { return "TStreamProperty"; }
    std::string AsString() override;
    void SetAsString(const std::string&) override {}
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    // Takes the whole of bytes without checking the store or loading the object first.
    void ReadFromBytes(const std::vector<uint8_t>& bytes);
    const uint8_t* GetData(int32_t& size);
    void SetData(const void* ptr, int32_t size);
    void Clear() { SetData(nullptr, 0); }
    // A cursor over the bytes (not owning them).
    std::unique_ptr<TSizeEncAccess> GetEncStream();

private:
    std::vector<uint8_t> FData;
};

class TBooleanProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    TBooleanProperty(TStoredObject* object, const std::string& name, TBoolean defaultValue,
                     const std::string& description);
    const char* ClassName() const override { return "TBooleanProperty"; }
    bool Value();
    void SetValue(bool value);
    TBoolean RawValue() const { return FValue; }
    std::string AsString() override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() override;
    void SetAsInteger(int32_t value) override;
    bool AsBoolean() override { return Value(); }
    void SetAsBoolean(bool value) override { SetValue(value); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    int32_t CompareTo(TStoredProperty* source) override;

private:
    void Store(TBoolean value);
    TBoolean FValue = tbUnknown;
    TBoolean FDefaultValue = tbUnknown;
};

class TUIntProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    TUIntProperty(TStoredObject* object, const std::string& name, const std::string& description);
    const char* ClassName() const override { return "TUIntProperty"; }
    uint32_t Value();
    void SetValue(uint32_t value);
    std::string AsString() override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() override { return int32_t(Value()); }
    void SetAsInteger(int32_t value) override { SetValue(uint32_t(value)); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    int32_t CompareTo(TStoredProperty* source) override;

protected:
    TUIntProperty(TStoredObject* object, const std::string& name, TPropertyType type, int32_t precision,
                  const std::string& description);
    uint32_t FValue = 0;
};

class TIntProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    TIntProperty(TStoredObject* object, const std::string& name, const std::string& description);
    const char* ClassName() const override { return "TIntProperty"; }
    int32_t Value();
    void SetValue(int32_t value);
    std::string AsString() override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() override { return Value(); }
    void SetAsInteger(int32_t value) override { SetValue(value); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    int32_t CompareTo(TStoredProperty* source) override;

private:
    int32_t FValue = 0;
};

class TEnumProperty : public TUIntProperty {
public:
    TEnumProperty(TStoredObject* object, int32_t id, int32_t enumId);
    TEnumProperty(TStoredObject* object, const std::string& name, const TEnumTypeInfo& enumType,
                  const std::string& description);
    const char* ClassName() const override { return "TEnumProperty"; }
    int32_t EnumId() const { return FEnumId; }
    std::string AsString() override;

protected:
    TEnumProperty(TStoredObject* object, const std::string& name, const TEnumTypeInfo& enumType, TPropertyType type,
                  const std::string& description);
    int32_t FEnumId = 0;
};

class TSetProperty : public TEnumProperty {
public:
    using TEnumProperty::TEnumProperty;
    TSetProperty(TStoredObject* object, const std::string& name, const TEnumTypeInfo& enumType,
                 const std::string& description);
    const char* ClassName() const override { return "TSetProperty"; }
    std::string AsString() override;
};

class TFloatProperty : public TStoredProperty {
public:
    TFloatProperty(TStoredObject* object, int32_t id, int32_t precision);
    TFloatProperty(TStoredObject* object, const std::string& name, int32_t precision, const std::string& description);
    const char* ClassName() const override { return "TFloatProperty"; }
    double Accuracy() const { return FAccuracy; }
    double Value();
    void SetValue(double value);
    std::string AsString() override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() override;
    void SetAsInteger(int32_t value) override { SetValue(value); }
    double AsFloat() override { return Value(); }
    void SetAsFloat(double value) override { SetValue(value); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    int32_t CompareTo(TStoredProperty* source) override;

private:
    int64_t Steps() const;
    double FValue = 0;
    double FAccuracy = 0.0001;
};

class TDoubleProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    TDoubleProperty(TStoredObject* object, const std::string& name, const std::string& description);
    const char* ClassName() const override { return "TDoubleProperty"; }
    double Value();
    void SetValue(double value);
    std::string AsString() override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() override;
    void SetAsInteger(int32_t value) override { SetValue(value); }
    double AsFloat() override { return Value(); }
    void SetAsFloat(double value) override { SetValue(value); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    int32_t CompareTo(TStoredProperty* source) override;

private:
    double FValue = 0;
};

class TStringProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    TStringProperty(TStoredObject* object, const std::string& name, const std::string& description,
                    const std::string& defaultValue);
    ~TStringProperty() override;
    const char* ClassName() const override { return "TStringProperty"; }
    std::string Value();
    void SetValue(const std::string& value);
    std::string AsString() override { return Value(); }
    void SetAsString(const std::string& value) override { SetValue(value); }
    int32_t AsInteger() override;
    void SetAsInteger(int32_t value) override { SetValue(std::to_string(value)); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    int32_t CompareTo(TStoredProperty* source) override;

private:
    struct TText;
    std::string_view DefaultText() const;
    bool Short() const { return FShortUnits != cLongText; }
    size_t UnitCount() const;
    // Units take a byte each (all below 128) or two.
    bool NarrowUnits() const;
    const uint8_t* UnitBytes() const;
    char16_t UnitAt(size_t i) const;
    std::u16string Units() const;
    // Room for count units of the given width, the default kept; the old units are gone.
    uint8_t* PrepareUnits(size_t count, bool narrow);
    void StoreUnits(std::u16string_view units);

    // The record of a long value (or of a default), nil for a short one.
    TText* Text() const;
    // Makes text (not nil) the value's record; the caller frees the old one first.
    void SetText(TText* text);

    // A store of many objects holds hundreds of thousands of short strings: up to 15 units
    // below 128 without a default are kept in the property itself; any other value is kept
    // with the default's UTF-8 bytes in one pool record (units below 128 a byte each), whose
    // address then lies in the last eight bytes of FShort (aligned as a pointer). The value has
    // no units when it is the default.
    static constexpr uint8_t cShortCapacity = 15;
    static constexpr uint8_t cLongText = 0xFF;
    static constexpr size_t cTextAt = cShortCapacity - sizeof(void*);
    uint8_t FShortUnits = 0;
    uint8_t FShort[cShortCapacity] = {};
};

}  // namespace tarvik
