// Enumerations that know their identifiers, and sets of them as bit masks.
//
// Files store enumerated values by identifier and by ordinal, so an enumeration declared with
// TARVIK_ENUM keeps one list from which both the values (ordinal = position) and the names come;
// the two can never drift apart. A set holds the element of ordinal i as bit i, the form in
// which sets are stored.
#pragma once

#include "platform/rtl/TypInfo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <string>
#include <type_traits>
#include <vector>

namespace tarvik {

// Specialised by TARVIK_ENUM: Count and Names (the identifiers in ordinal order).
template <typename E>
struct TEnumTraits;

namespace enum_detail {

constexpr size_t CountIdents(std::string_view text) {
    size_t n = 1;
    for (char c : text)
        if (c == ',') ++n;
    return n;
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <size_t N>
constexpr std::array<std::string_view, N> SplitIdents(std::string_view text) {
    std::array<std::string_view, N> names{};
    size_t k = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            size_t b = start, e = i;
            while (b < e && IsBlank(text[b])) ++b;
            while (e > b && IsBlank(text[e - 1])) --e;
            names[k++] = text.substr(b, e - b);
            start = i + 1;
        }
    }
    return names;
}

}  // namespace enum_detail

namespace enum_detail {

// Hands the identifiers to the published-property registry, which streams values by name.
template <typename E>
const TTypeInfo& Publish(const char* typeName) {
    std::vector<std::string> names;
    for (std::string_view n : TEnumTraits<E>::Names) names.emplace_back(n);
    return DefineEnum<E>(typeName, std::move(names));
}

}  // namespace enum_detail

// Declares `enum class Name : uint8_t { ids... }`, its identifier table and its description in
// the published-property registry. Use it in namespace tarvik itself (the traits specialisation
// must live there).
#define TARVIK_ENUM(Name, ...)                                                               \
    enum class Name : uint8_t { __VA_ARGS__ };                                               \
    template <>                                                                              \
    struct TEnumTraits<Name> {                                                               \
        static constexpr std::string_view Text = #__VA_ARGS__;                               \
        static constexpr size_t Count = ::tarvik::enum_detail::CountIdents(Text);            \
        static constexpr std::array<std::string_view, Count> Names =                         \
            ::tarvik::enum_detail::SplitIdents<Count>(Text);                                 \
    };                                                                                       \
    inline const ::tarvik::TTypeInfo& tarvikEnumType_##Name =                                \
        ::tarvik::enum_detail::Publish<Name>(#Name);

template <typename E>
constexpr size_t EnumCount() {
    return TEnumTraits<E>::Count;
}

template <typename E>
constexpr int Ord(E value) {
    return static_cast<int>(static_cast<std::underlying_type_t<E>>(value));
}

// The identifier of a value; empty for an ordinal outside the enumeration.
template <typename E>
constexpr std::string_view EnumName(E value) {
    size_t i = static_cast<size_t>(Ord(value));
    return i < TEnumTraits<E>::Count ? TEnumTraits<E>::Names[i] : std::string_view();
}

// The value of an identifier (exact comparison, as stored); false when there is none.
template <typename E>
constexpr bool EnumFromName(std::string_view name, E& value) {
    for (size_t i = 0; i < TEnumTraits<E>::Count; ++i)
        if (TEnumTraits<E>::Names[i] == name) {
            value = static_cast<E>(i);
            return true;
        }
    return false;
}

// A set of values of an enumeration of at most 64 identifiers, as the bit mask it is stored as.
template <typename E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values) Include(v);
    }
    static constexpr TSet FromMask(uint64_t mask) {
        TSet s;
        s.FMask = mask;
        return s;
    }
    constexpr uint64_t Mask() const { return FMask; }

    constexpr bool Contains(E v) const { return (FMask & Bit(v)) != 0; }
    constexpr bool Empty() const { return FMask == 0; }
    constexpr TSet& Include(E v) {
        FMask |= Bit(v);
        return *this;
    }
    constexpr TSet& Exclude(E v) {
        FMask &= ~Bit(v);
        return *this;
    }

    friend constexpr TSet operator+(TSet a, TSet b) { return FromMask(a.FMask | b.FMask); }
    friend constexpr TSet operator-(TSet a, TSet b) { return FromMask(a.FMask & ~b.FMask); }
    friend constexpr TSet operator*(TSet a, TSet b) { return FromMask(a.FMask & b.FMask); }
    friend constexpr bool operator==(TSet a, TSet b) { return a.FMask == b.FMask; }

private:
    static constexpr uint64_t Bit(E v) { return uint64_t(1) << Ord(v); }
    uint64_t FMask = 0;
};

}  // namespace tarvik
