#include "extract/identifiers.h"

#include <openssl/evp.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <new>

#include "base/unicode.h"

namespace orvell::extract {

int64_t DateTimeToUnix(double day_count) {
  // Extended precision (see the header); nearbyintl rounds with the current
  // mode, which the program leaves at FE_TONEAREST (halves to even).
  long double seconds = (static_cast<long double>(day_count) - 25569.0L) * 86400.0L;
  long double rounded = std::nearbyintl(seconds);
  if (std::isnan(rounded)) return 0;
  // Out-of-range values would be undefined behaviour when converted.
  constexpr long double kMax = 9223372036854775807.0L;
  constexpr long double kMin = -9223372036854775808.0L;
  if (rounded >= kMax) return std::numeric_limits<int64_t>::max();
  if (rounded <= kMin) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

std::u16string Md5Hex(const std::u16string& text) {
  const std::string bytes = ToUtf8(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
    throw std::bad_alloc();  // only allocation can fail for MD5
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string hex;
  hex.reserve(32);
  for (unsigned i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

std::u16string Md5Short(const std::u16string& text, int len) {
  if (len <= 0) return {};
  std::u16string hex = Md5Hex(text);
  if (len < 32) hex.resize(static_cast<size_t>(len));
  return hex;
}

}  // namespace orvell::extract
