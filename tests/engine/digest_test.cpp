#include "engine/digest.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Digest, KnownValues) {
    // RFC 4648 section 10, and the FIPS 180 examples.
    const std::pair<const char*, const char*> base64[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                          {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
    for (const auto& [text, encoded] : base64)
        EXPECT_EQ(base64_encode(text), encoded) << text;
    EXPECT_EQ(base64_encode(std::string_view("\xff\xfe\x00\x80", 4)), "//4AgA==");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

} // namespace
} // namespace korvane
