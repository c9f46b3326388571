// Passwords of the project users are kept only as salted hashes: PBKDF2 with HMAC-SHA-256
// from libcrypto, stored as "$pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>" in the
// users table. The iteration count travels with each hash, so it can grow without making
// stored passwords unreadable.
#pragma once

#include <string>

namespace tarvik {

// A new hash of the password with a fresh random salt.
std::string HashPassword(const std::string& password);
// Whether the stored text is a hash made by HashPassword (anything else is an older
// clear-text password).
bool IsPasswordHash(const std::string& stored);
// Whether the password gives the stored hash; the comparison takes the same time for every
// wrong password of the same length. False for text that is not a well-formed hash.
bool VerifyPassword(const std::string& password, const std::string& stored);

}  // namespace tarvik
