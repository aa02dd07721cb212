/*
 * Hashes UTF-16 text by way of its UTF-8 bytes and spells the MD5 digest in hexadecimal; the short
 * form computes the full digest first, then cuts it.
 */
#include "extract/identifiers.h"

#include <openssl/evp.h>

#include <new>

#include "base/unicode.h"

namespace orvell::extract {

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
    // High nibble first: byte 0x0A gives "0a", keeping the leading zero.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

std::u16string Md5Short(const std::u16string& text, int len) {
  if (len <= 0) return {};
  std::u16string hex = Md5Hex(text);
  // Without this test, a len of 100 would pad with NUL characters.
  if (len < 32) hex.resize(static_cast<size_t>(len));
  return hex;
}

}  // namespace orvell::extract
