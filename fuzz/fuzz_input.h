// Cutting one fuzz input into several strings.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The first N - 1 NUL-terminated pieces of `input`, then the rest (pieces
// that the input does not reach are empty).
template <std::size_t N>
std::array<std::string_view, N> SplitAtNul(std::string_view input) {
  std::array<std::string_view, N> parts;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const std::size_t nul = input.find('\0');
    parts[i] = input.substr(0, nul);
    input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  }
  parts[N - 1] = input;
  return parts;
}
