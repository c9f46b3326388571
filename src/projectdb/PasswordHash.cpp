/*
 * Turns a password into a self-describing text and checks a password against such a text. Hashing
 * draws a random salt, derives the hash from password and salt, and joins prefix, iteration count,
 * salt and hash. Checking takes the text apart, repeats the derivation with the stored count and
 * salt, and compares the results. Malformed text gives false, while a failure inside libcrypto
 * throws.
 */
#include "projectdb/PasswordHash.h"

#include "platform/rtl/SysUtils.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <vector>

namespace tarvik {

namespace passwordhash_detail {

constexpr const char* Prefix = "$pbkdf2-sha256$";
constexpr int Iterations = 100000;
constexpr int SaltBytes = 16;
// Verification refuses a stored hash of another length, so changing this invalidates the existing
// ones.
constexpr int HashBytes = 32;

std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += Digits[b >> 4];
        text += Digits[b & 15];
    }
    return text;
}

// Takes lowercase digits only, as ToHex writes them; after a false return bytes may hold the pairs
// read so far.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0 || text.empty()) return false;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(uint8_t(hi * 16 + lo));
    }
    return true;
}

std::vector<uint8_t> Derive(const std::string& password, const std::vector<uint8_t>& salt, int iterations) {
    std::vector<uint8_t> hash(HashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                          EVP_sha256(), HashBytes, hash.data()) != 1)
        throw Exception("The password could not be hashed");
    return hash;
}

}  // namespace passwordhash_detail

std::string HashPassword(const std::string& password) {
    using namespace passwordhash_detail;
    std::vector<uint8_t> salt(SaltBytes);
    if (RAND_bytes(salt.data(), SaltBytes) != 1) throw Exception("No random salt for the password");
    return std::string(Prefix) + std::to_string(Iterations) + "$" + ToHex(salt) + "$" +
           ToHex(Derive(password, salt, Iterations));
}

bool IsPasswordHash(const std::string& stored) {
    return stored.rfind(passwordhash_detail::Prefix, 0) == 0;
}

bool VerifyPassword(const std::string& password, const std::string& stored) {
    using namespace passwordhash_detail;
    if (!IsPasswordHash(stored)) return false;
    const std::string rest = stored.substr(std::string(Prefix).size());
    // With no first dollar sign the second search starts at npos and finds nothing either. For
    // "100000$ab$cd" d1 is 6 and d2 is 9, so the salt is the 2 characters from 7.
    const size_t d1 = rest.find('$'), d2 = rest.find('$', d1 == std::string::npos ? d1 : d1 + 1);
    if (d1 == std::string::npos || d2 == std::string::npos) return false;
    const std::string count = rest.substr(0, d1);
    // Eight digits give at most 99999999, which fits a 32-bit int, so stoi cannot throw here.
    if (count.empty() || count.size() > 8 || count.find_first_not_of("0123456789") != std::string::npos) return false;
    const int iterations = std::stoi(count);
    std::vector<uint8_t> salt, expected;
    if (iterations < 1 || !FromHex(rest.substr(d1 + 1, d2 - d1 - 1), salt) || !FromHex(rest.substr(d2 + 1), expected) ||
        expected.size() != size_t(HashBytes))
        return false;
    const std::vector<uint8_t> actual = Derive(password, salt, iterations);
    // The length check above guarantees that both buffers hold HashBytes bytes.
    return CRYPTO_memcmp(actual.data(), expected.data(), size_t(HashBytes)) == 0;
}

}  // namespace tarvik
