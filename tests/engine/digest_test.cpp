#include "engine/base/digest.h"

#include <gtest/gtest.h>
#ifdef KORVANE_TEST_WITH_OPENSSL
#include <openssl/evp.h>
#endif

#include <string>

namespace korvane {
namespace {

TEST(Digest, KnownValues) {
    // RFC 4648 section 10, and the FIPS 180 examples.
    const std::pair<const char*, const char*> base64[] = {{"", ""},
                                                          {"f", "Zg=="},
                                                          {"fo", "Zm8="},
                                                          {"foo", "Zm9v"},
                                                          {"foob", "Zm9vYg=="},
                                                          {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
    for (const auto& [text, encoded] : base64)
        EXPECT_EQ(base64_encode(text), encoded) << text;
    EXPECT_EQ(base64_encode(std::string_view("\xff\xfe\x00\x80", 4)), "//4AgA==");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha1_hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

#ifdef KORVANE_TEST_WITH_OPENSSL
std::string reference_hex(const EVP_MD* algorithm, const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr);
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
        text += "0123456789abcdef"[digest[i] >> 4], text += "0123456789abcdef"[digest[i] & 15];
    return text;
}

TEST(Digest, SameAsTheSystemLibraryAtEveryLengthAcrossThreeBlocks) {
    // Keys and fingerprints already stored were made by the library; every padding case must agree with it.
    std::string bytes;
    for (int length = 0; length <= 200; ++length) {
        EXPECT_EQ(sha1_hex(bytes), reference_hex(EVP_sha1(), bytes)) << length;
        EXPECT_EQ(sha256_hex(bytes), reference_hex(EVP_sha256(), bytes)) << length;
        bytes += static_cast<char>(length * 37 + 200); // high bytes too
    }
}
#endif

} // namespace
} // namespace korvane
