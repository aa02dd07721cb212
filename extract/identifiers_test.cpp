/*
 * Checks the digests against fixed values, then the cut at lengths inside, at and beyond both
 * limits, and last that equal encoded bytes give equal ids while a change of letter case does not.
 */
#include "extract/identifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace orvell::extract {
namespace {

TEST(Md5Hex, KnownDigestsOfUtf8Bytes) {
  struct Case {
    std::u16string text;
    std::u16string hex;
  } cases[] = {
      {u"", u"d41d8cd98f00b204e9800998ecf8427e"},
      {u"abc", u"900150983cd24fb0d6963f7d28e17f72"},
      {u"你好", u"7eca689f0d3389d9dea66ae112e5cfd7"},
      {u"http://www.example.com/book/1001/", u"60c7e7dc6085f0dc9c522ccdb75a56f2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.text), c.hex);
}

TEST(Md5Short, LengthIsClampedToTheDigest) {
  const std::u16string url = u"http://www.example.com/book/1001/";
  EXPECT_EQ(Md5Short(url, 16), u"60c7e7dc6085f0dc");
  EXPECT_EQ(Md5Short(url, 0), u"");
  // A negative length has to return before the cast to size_t, which would turn -5 into a huge
  // size.
  EXPECT_EQ(Md5Short(url, -5), u"");
  EXPECT_EQ(Md5Short(url, 32), Md5Hex(url));
  EXPECT_EQ(Md5Short(url, 100), Md5Hex(url));
}

TEST(Md5Short, FollowsTheUtf8Bytes) {
  // A lone surrogate encodes as U+FFFD, so these two texts share their bytes.
  const std::u16string lone = std::u16string(u"a") + char16_t(0xD800);
  // The UTF-16 units differ, but both texts hash the bytes 61 EF BF BD.
  EXPECT_EQ(Md5Short(lone, 16), Md5Short(u"a\uFFFD", 16));
  // Case folding is the caller's business.
  EXPECT_NE(Md5Short(u"HTTP://A/", 16), Md5Short(u"http://a/", 16));
}

}  // namespace
}  // namespace orvell::extract
