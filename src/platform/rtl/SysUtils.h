// Exceptions, Format and the small string routines the whole system shares.
#pragma once

#include "platform/rtl/System.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tarvik {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }
    // The message as the user is told it: without what only the program's own code says (a
    // statement it built). The message itself unless a kind of error says otherwise.
    virtual std::string UserMessage() const { return FMessage; }

private:
    std::string FMessage;
};

// The silent abort: callers catch it without showing anything to the user.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

// Called inside a catch block: the user's words for the error being handled ("Unknown error"
// for one that is neither ours nor the standard library's); none for an abort, which the user
// asked for and is not told of.
std::optional<std::string> HandledErrorMessage();

#define TARVIK_EXCEPTION_CLASS(Name, Base)                                        \
    class Name : public Base {                                                    \
    public:                                                                       \
        explicit Name(std::string message) : Base(std::move(message)) {}          \
    };

TARVIK_EXCEPTION_CLASS(EConvertError, Exception)
TARVIK_EXCEPTION_CLASS(EListError, Exception)
TARVIK_EXCEPTION_CLASS(EInvalidOperation, Exception)
TARVIK_EXCEPTION_CLASS(EInvalidArgument, Exception)
TARVIK_EXCEPTION_CLASS(EOutOfMemory, Exception)
TARVIK_EXCEPTION_CLASS(EStreamError, Exception)
TARVIK_EXCEPTION_CLASS(EReadError, EStreamError)
TARVIK_EXCEPTION_CLASS(EWriteError, EStreamError)
TARVIK_EXCEPTION_CLASS(EFCreateError, EStreamError)
TARVIK_EXCEPTION_CLASS(EFOpenError, EStreamError)
TARVIK_EXCEPTION_CLASS(EOSError, Exception)

// Raises the silent abort.
[[noreturn]] void Abort();

// One argument of Format; integers, floats, strings and pointers are accepted.
class TFormatArg {
public:
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    TFormatArg(T v) : FValue(static_cast<int64_t>(v)), FBits(sizeof(T) <= 4 ? 32 : 64) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
    TFormatArg(T v) : FValue(static_cast<uint64_t>(v)), FBits(sizeof(T) <= 4 ? 32 : 64) {}
    TFormatArg(double v) : FValue(v) {}
    TFormatArg(float v) : FValue(static_cast<double>(v)) {}
    TFormatArg(long double v) : FValue(static_cast<double>(v)) {}
    TFormatArg(const char* v) : FValue(std::string_view(v ? v : "")) {}
    TFormatArg(const std::string& v) : FValue(std::string_view(v)) {}
    TFormatArg(std::string_view v) : FValue(v) {}
    TFormatArg(const void* v) : FValue(v) {}

    std::variant<int64_t, uint64_t, double, std::string_view, const void*> FValue;
    // Width of an integer argument: %u and %x of a negative 32-bit value show 32 bits.
    int FBits = 64;
};

// Format in the style of the original run-time library: %d %u %x %X %s %f %g %e %n %m %p %%,
// with an optional argument index ("%1:s"), "-", width, ".precision" and the "*" forms taken
// from the arguments. Hexadecimal digits are upper case; %n and %m group thousands with ",";
// floats use "." whatever the locale, round halves away from zero and write exponents as
// "E+003" (%e) or "E20" (%g).
// A mismatch between a conversion and its argument raises EConvertError.
std::string FormatV(std::string_view fmt, const std::vector<TFormatArg>& args);

template <typename... Args>
std::string Format(std::string_view fmt, const Args&... args) {
    return FormatV(fmt, std::vector<TFormatArg>{TFormatArg(args)...});
}

std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);
// Raises EConvertError "'%s' is not a valid integer value" on bad text or out of range.
// Leading blanks are allowed, trailing ones are not.
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t def);
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);

// ASCII case mapping, as the original's UpperCase/LowerCase/CompareText/SameText do.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);
// Both texts trimmed; integers (64-bit) sort by value before other texts, the empty text
// sorts before both, other texts compare ignoring case. Equal integers compare 0, or as text
// ignoring case with TextTieBreak.
int CompareNumericText(const std::string& S1, const std::string& S2, bool TextTieBreak);
int CompareStr(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                             bool ignoreCase = false);

// The system error text of an errno value (strerror_r), as shown after failed file operations.
std::string SysErrorMessage(int error);
// Raises EOSError with the text of the last errno.
[[noreturn]] void RaiseLastOSError();

}  // namespace tarvik
