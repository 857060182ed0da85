// Hashed secrets through the system's crypt(3) (libxcrypt): a secret is
// hashed with the method and salt its stored hash names, and the two
// hashes are compared in constant time. Only "$method$..." hashes are
// taken: the old DES form is weak, and looks like a secret written plain.
#include <crypt.h>

#include <cstring>
#include <memory>
#include <new>

#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

// Hashes `secret` with the setting `hash` into `data`; null on failure
// (libxcrypt then answers with a text starting with '*').
const char* hash_with(const char* secret, const char* hash, crypt_data* data) {
    if (secret == nullptr || hash == nullptr || hash[0] != '$') return nullptr;
    const char* out = crypt_r(secret, hash, data);
    if (out == nullptr || out[0] == '*') return nullptr;
    return out;
}

bool posix_hash_usable(const char* hash) {
    std::unique_ptr<crypt_data> data(new (std::nothrow) crypt_data{});
    if (!data) return false;
    const char* out = hash_with("", hash, data.get());
    // A usable hash is its own setting: hashing anything with it gives a
    // hash of the same form and length.
    return out != nullptr && strlen(out) == strlen(hash);
}

bool posix_matches(const char* secret, const char* hash) {
    std::unique_ptr<crypt_data> data(new (std::nothrow) crypt_data{});
    if (!data) return false;
    const char* out = hash_with(secret, hash, data.get());
    if (out == nullptr) return false;
    const size_t n = strlen(hash);
    if (strlen(out) != n) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < n; ++i) difference |= static_cast<unsigned char>(out[i] ^ hash[i]);
    memset(data.get(), 0, sizeof *data);
    return difference == 0;
}

}  // namespace

const SecretOps secret_posix_ops{posix_hash_usable, posix_matches};

}  // namespace tessaline::detail
