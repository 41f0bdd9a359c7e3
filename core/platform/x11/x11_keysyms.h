#pragma once

#include <cstdint>

namespace kestrow::platform::x11 {

// Key symbols from the X protocol's keysym table, for the hotkeys and their suite.
inline constexpr std::uint32_t kKeysymF6 = 0xffc3;
inline constexpr std::uint32_t kKeysymF8 = 0xffc5;
inline constexpr std::uint32_t kKeysymF9 = 0xffc6;
inline constexpr std::uint32_t kKeysymNumLock = 0xff7f;
inline constexpr std::uint32_t kKeysymCapsLock = 0xffe5;
inline constexpr std::uint32_t kKeysymScrollLock = 0xff14;

}  // namespace kestrow::platform::x11
