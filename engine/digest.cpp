#include "engine/digest.h"

#include "engine/error.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <vector>

namespace korvane {
namespace {

std::string to_hex(const unsigned char* digest, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

#ifdef _WIN32
// Windows' own CNG, so the Windows build needs no crypto library of its own.
std::string hex_digest(LPCWSTR algorithm, std::string_view bytes) {
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0)))
        throw KorvaneError("해시를 계산하지 못했습니다.");
    DWORD length = 0, written = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<unsigned char> digest;
    const bool done =
        BCRYPT_SUCCESS(BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                                         &written, 0)) &&
        BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)) &&
        BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                      static_cast<ULONG>(bytes.size()), 0)) &&
        (digest.resize(length), BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), length, 0)));
    if (hash)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(provider, 0);
    if (!done)
        throw KorvaneError("해시를 계산하지 못했습니다.");
    return to_hex(digest.data(), digest.size());
}
#else
std::string hex_digest(const EVP_MD* algorithm, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1)
        throw KorvaneError("해시를 계산하지 못했습니다.");
    return to_hex(digest, length);
}
#endif

} // namespace

#ifdef _WIN32
std::string sha256_hex(std::string_view bytes) { return hex_digest(BCRYPT_SHA256_ALGORITHM, bytes); }

std::string sha1_hex(std::string_view bytes) { return hex_digest(BCRYPT_SHA1_ALGORITHM, bytes); }
#else
std::string sha256_hex(std::string_view bytes) { return hex_digest(EVP_sha256(), bytes); }

std::string sha1_hex(std::string_view bytes) { return hex_digest(EVP_sha1(), bytes); }
#endif

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve(4 * ((bytes.size() + 2) / 3));
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto byte = [&](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
        const unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

} // namespace korvane
