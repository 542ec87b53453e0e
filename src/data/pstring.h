// PString: the program's length-prefixed string, laid out as in memory:
// byte 0 holds the length 0..255, the characters follow. Characters are
// numbered from 1, as in every text table of the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace data {

struct PString {
  static constexpr std::size_t kMaxLength = 255;

  std::uint8_t len = 0;
  std::array<char, kMaxLength> ch{};

  constexpr PString() = default;

  // From a string literal; a literal longer than 255 characters does not compile.
  template <std::size_t N>
  constexpr PString(const char (&text)[N])  // NOLINT: implicit on purpose
  {
    static_assert(N >= 1 && N - 1 <= kMaxLength, "a PString holds at most 255 characters");
    len = static_cast<std::uint8_t>(N - 1);
    for (std::size_t i = 0; i + 1 < N; ++i) ch[i] = text[i];
  }

  // From any text; like every operation that builds a PString, cuts it at 255 characters.
  constexpr explicit PString(std::string_view text) {
    const std::size_t n = text.size() < kMaxLength ? text.size() : kMaxLength;
    len = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) ch[i] = text[i];
  }

  constexpr std::uint8_t length() const { return len; }

  // Character i, 1 <= i <= length().
  constexpr char at1(std::size_t i) const { return ch[i - 1]; }
  constexpr char& at1(std::size_t i) { return ch[i - 1]; }

  constexpr std::string_view view() const { return std::string_view(ch.data(), len); }

  // Two PStrings are equal when their texts are; bytes past the length do not count.
  friend constexpr bool operator==(const PString& a, const PString& b) {
    return a.view() == b.view();
  }
};

static_assert(sizeof(PString) == 256, "length byte followed by 255 characters");

}  // namespace data
