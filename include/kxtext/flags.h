// Typed flag sets. A scoped enumeration becomes one by specialising `isFlagSet`; its values then
// combine with each other and with nothing else.
#pragma once

#include <type_traits>

namespace kx {

template <typename E>
inline constexpr bool isFlagSet = false;

template <typename E>
concept FlagSet = isFlagSet<E>;

// The number behind any enumeration's value, for files and tables.
template <typename E>
requires std::is_enum_v<E>
constexpr std::underlying_type_t<E> Raw(E value) {
    return static_cast<std::underlying_type_t<E>>(value);
}

template <FlagSet E>
constexpr E operator|(E a, E b) {
    return static_cast<E>(Raw(a) | Raw(b));
}
template <FlagSet E>
constexpr E operator&(E a, E b) {
    return static_cast<E>(Raw(a) & Raw(b));
}
template <FlagSet E>
constexpr E operator^(E a, E b) {
    return static_cast<E>(Raw(a) ^ Raw(b));
}
template <FlagSet E>
constexpr E operator~(E a) {
    return static_cast<E>(~Raw(a));
}
template <FlagSet E>
constexpr E& operator|=(E& a, E b) {
    return a = a | b;
}
template <FlagSet E>
constexpr E& operator&=(E& a, E b) {
    return a = a & b;
}
template <FlagSet E>
constexpr E& operator^=(E& a, E b) {
    return a = a ^ b;
}

// Whether any of `bits` is set.
template <FlagSet E>
constexpr bool Has(E flags, E bits) {
    return Raw(flags & bits) != 0;
}
template <FlagSet E>
constexpr bool HasAll(E flags, E bits) {
    return (flags & bits) == bits;
}
template <FlagSet E>
constexpr void Clear(E& flags, E bits) {
    flags &= ~bits;
}
// Sets `bits` when `on`, and clears them otherwise.
template <FlagSet E>
constexpr void Assign(E& flags, E bits, bool on) {
    flags = on ? flags | bits : flags & ~bits;
}

}  // namespace kx
