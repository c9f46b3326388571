// The binary component stream ("TPF0") and its text form.
//
// A stream is the signature "TPF0" and one component: optional filer flags, its class name and
// component name as short strings (one length byte), its properties, vaNull, its child
// components, vaNull. A property is its name as a short string followed by one value: a tag
// byte and the tag's data, little-endian. Properties of a nested object go under dotted names
// ("Projection.Name"); collections are vaCollection of vaList items; a string list is the
// nested property "Strings" holding a vaList of strings; binary values that a class defines
// itself (DefineBinaryProperty) are vaBinary.
//
// Reading is strict about the structure and lenient about the content: a truncated or corrupt
// stream raises EInvalidImage naming what was expected and where; a property the object does
// not know, or a value it refuses, is a property error that the reader's OnError may declare
// handled, in which case the value is skipped by its tag and reading goes on.
#pragma once

#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

// The value tags. 21 is an 8-byte double here (the original's vaDouble); Free Pascal uses 21
// for UTF-16 "UnicodeString" values and 22 for unsigned 64-bit integers instead.
enum class TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,    // 10-byte x87 extended float
    vaString = 6,      // one length byte, single-byte text (Windows-1252)
    vaIdent = 7,       // one length byte: enumeration value or named constant
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,     // Int32 length, bytes
    vaSet = 11,        // element names as short strings, ended by an empty one
    vaLString = 12,    // Int32 length, single-byte text
    vaNil = 13,
    vaCollection = 14, // items (each vaList of properties ended by vaNull), then vaNull
    vaSingle = 15,     // 4-byte float
    vaCurrency = 16,   // Int64 count of 1/10000
    vaDate = 17,       // 8-byte double, days since 1899-12-30
    vaWString = 18,    // Int32 count of UTF-16 code units
    vaInt64 = 19,
    vaUTF8String = 20, // Int32 byte length, UTF-8
    vaDouble = 21,     // 8-byte double
};
constexpr int kLastValueType = 21;

// Filer flags before a component's class name (a byte whose high nibble is 0xF).
constexpr uint8_t ffInherited = 1;
constexpr uint8_t ffChildPos = 2;
constexpr uint8_t ffInline = 4;

// Bad stream structure: truncated, unknown tag, impossible length, wrong signature.
TARVIK_EXCEPTION_CLASS(EInvalidImage, EReadError)

// 10-byte x87 extended float (64-bit mantissa with explicit integer bit, 15-bit exponent,
// sign) <-> long double. NaN and infinities are kept; values beyond the long double range
// become infinities or zeros.
long double ExtendedToLongDouble(const uint8_t bytes[10]);
void LongDoubleToExtended(long double value, uint8_t bytes[10]);

class TReader;
class TWriter;

// What DefineProperties hooks see: a reader or a writer.
class TFiler {
public:
    explicit TFiler(TStream& stream) : FStream(stream) {}
    TFiler(const TFiler&) = delete;
    TFiler& operator=(const TFiler&) = delete;
    virtual ~TFiler() = default;

    TStream& Stream() const { return FStream; }
    virtual bool IsReader() const = 0;

    // A value the class reads and writes itself through the filer's value routines.
    // hasData: whether the writer writes it at all.
    virtual void DefineProperty(const std::string& name, const std::function<void(TReader&)>& readData,
                                const std::function<void(TWriter&)>& writeData, bool hasData) = 0;
    // A vaBinary value: readData gets a stream over exactly the value's bytes; writeData writes
    // the bytes into the stream it gets.
    virtual void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                                      const std::function<void(TStream&)>& writeData, bool hasData) = 0;

protected:
    TStream& FStream;
};

class TWriter : public TFiler {
public:
    explicit TWriter(TStream& stream) : TFiler(stream) {}
    bool IsReader() const override { return false; }

    // The whole stream of root: signature, component, no children.
    void WriteRootComponent(TObject& root, const std::string& name = "");
    void WriteSignature();
    // One component: class name, name, properties, vaNull, (no children), vaNull.
    void WriteComponent(TObject& obj, const std::string& name = "");
    // The stored published properties of obj, then its DefineProperties values.
    void WriteProperties(TObject& obj);
    void WriteProperty(TObject& obj, const TPropInfo& prop);
    void WriteCollection(TObject& collection);

    void DefineProperty(const std::string& name, const std::function<void(TReader&)>& readData,
                        const std::function<void(TWriter&)>& writeData, bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                              const std::function<void(TStream&)>& writeData, bool hasData) override;

    // Values.
    void WriteValue(TValueType value);
    // The smallest of vaInt8, vaInt16, vaInt32, else vaInt64.
    void WriteInteger(int64_t value);
    void WriteBoolean(bool value);
    void WriteFloat(long double value);  // vaExtended
    void WriteDouble(double value);      // vaDouble
    void WriteSingle(float value);
    void WriteCurrency(double value);    // rounded to 1/10000
    void WriteDate(TDateTime value);
    // Text by the system's rule: when the UTF-8 form is shorter than twice the length in UTF-16
    // code units, ASCII goes as vaString (up to 255) or vaLString and other text as
    // vaUTF8String; otherwise vaWString. The empty text is an empty vaString.
    void WriteString(std::string_view value);
    void WriteWideString(std::u16string_view value);
    // vaIdent, except "False", "True", "nil" and "Null" which have their own tags.
    void WriteIdent(std::string_view ident);
    void WriteSet(const TTypeInfo& setType, uint64_t value);
    void WriteBinary(const void* data, int64_t size);
    void WriteListBegin() { WriteValue(TValueType::vaList); }
    void WriteListEnd() { WriteValue(TValueType::vaNull); }
    // A short string (one length byte; raises EWriteError above 255 bytes).
    void WriteStr(std::string_view s);
    // The property name with the current path of nested objects ("Projection.").
    void WritePropName(std::string_view name);

private:
    void WriteBytes(const void* data, int64_t size) { FStream.WriteBuffer(data, size); }
    void WriteStringsProperty(TStrings& strings);
    void WriteObjectProperties(TObject& obj, const std::string& path);
    std::string FPropPath;
};

class TReader : public TFiler {
public:
    explicit TReader(TStream& stream);
    bool IsReader() const override { return true; }

    // Property errors (unknown property, refused value): return true to skip the value and go
    // on. Without a handler, or when it returns false, the error is raised as EReadError
    // "Error reading <class>.<property>: <message>".
    std::function<bool(const std::string& message)> OnError;

    // Reads the whole stream into root (the root's class name in the stream is not checked).
    // Child components are skipped.
    void ReadRootComponent(TObject& root);
    // Reads the whole stream into a new object of the class the stream names.
    std::unique_ptr<TObject> ReadRootComponent();
    void ReadSignature();
    // Filer flags and the child position when present.
    void ReadPrefix(uint8_t& flags, int64_t& childPos);
    // Properties up to and including the vaNull that ends them.
    void ReadProperties(TObject& obj);
    void ReadProperty(TObject& obj);
    void ReadCollection(TObject& collection);
    // The class and component name of the root, and where its properties start.
    std::string RootClassName() const { return FRootClassName; }
    std::string RootName() const { return FRootName; }

    void DefineProperty(const std::string& name, const std::function<void(TReader&)>& readData,
                        const std::function<void(TWriter&)>& writeData, bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                              const std::function<void(TStream&)>& writeData, bool hasData) override;

    // Values. Each raises EInvalidImage on a truncated stream and EReadError "Invalid property
    // value" (expected ...) when the next value is of another kind.
    TValueType NextValue();
    TValueType ReadValue();
    void CheckValue(TValueType expected);
    bool EndOfList();
    void ReadListBegin() { CheckValue(TValueType::vaList); }
    void ReadListEnd() { CheckValue(TValueType::vaNull); }
    // vaInt8/16/32 and vaInt64.
    int64_t ReadInteger();
    int64_t ReadInt64() { return ReadInteger(); }
    bool ReadBoolean();
    // Any number: integers and every float tag.
    long double ReadFloat();
    TDateTime ReadDate() { return static_cast<TDateTime>(ReadFloat()); }
    // Any text tag, as UTF-8 (single-byte text is Windows-1252).
    std::string ReadString();
    // vaIdent, vaFalse, vaTrue, vaNil, vaNull as "False", "True", "nil", "Null".
    std::string ReadIdent();
    // A set's element names.
    std::vector<std::string> ReadSetNames();
    std::vector<uint8_t> ReadBinary();
    std::string ReadStr();  // short string
    // Skips one value of any tag, nested lists and collections included.
    void SkipValue();

    // Offset in the stream, for messages.
    int64_t Position() { return FStream.GetPosition(); }

private:
    void ReadBytes(void* buffer, int64_t count, const char* what);
    uint8_t ReadByte(const char* what);
    int32_t ReadInt32(const char* what);
    int64_t CheckedLength(int64_t length, int64_t unitSize, const char* what);
    [[noreturn]] void ValueError(const char* expected, TValueType found);
    std::string ReadRawText(TValueType tag);
    void ReadPropValue(TObject& obj, const TPropInfo& prop);
    void ReadStringsProperty(TStrings& strings);
    void ReadComponentBody(TObject* obj);
    void SkipComponent();
    void SkipProperties();
    void Enter();
    void Leave() { --FDepth; }

    int64_t FSize = -1;
    int FDepth = 0;
    std::string FPropName;
    std::string FRootClassName;
    std::string FRootName;
};

// The whole stream of root (signature included) into stream.
void WriteComponent(TStream& stream, TObject& root);
// The stream into root; onError as TReader::OnError.
void ReadComponent(TStream& stream, TObject& root,
                   std::function<bool(const std::string& message)> onError = {});
// The stream into a new object of the class it names.
std::unique_ptr<TObject> ReadComponent(TStream& stream);

// The text form of a component stream ("object Name: TClass ... end"), both ways. The binary
// stream is read from input's position and must start with "TPF0". Lines end with CR LF.
// Text errors raise EParserError with the line number.
TARVIK_EXCEPTION_CLASS(EParserError, Exception)
void ObjectBinaryToText(TStream& input, TStream& output);
void ObjectTextToBinary(TStream& input, TStream& output);
std::string ObjectBinaryToText(const std::vector<uint8_t>& binary);
std::vector<uint8_t> ObjectTextToBinary(std::string_view text);

}  // namespace tarvik
