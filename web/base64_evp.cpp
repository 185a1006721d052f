// Base64 as OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock give it: encoding
// writes the text and a NUL and returns the text's length; decoding skips
// blanks around the text, counts every group of four as three bytes (the
// padding's too) and returns -1 for a character outside the alphabet or a
// length that is no multiple of four.
#include "openssl/evp.h"

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n) {
    int out = 0;
    for (int i = 0; i < n; i += 3) {
        const unsigned v = unsigned(f[i]) << 16 | (i + 1 < n ? unsigned(f[i + 1]) << 8 : 0u) |
                           (i + 2 < n ? unsigned(f[i + 2]) : 0u);
        t[out++] = static_cast<unsigned char>(alphabet[v >> 18 & 63]);
        t[out++] = static_cast<unsigned char>(alphabet[v >> 12 & 63]);
        t[out++] = static_cast<unsigned char>(i + 1 < n ? alphabet[v >> 6 & 63] : '=');
        t[out++] = static_cast<unsigned char>(i + 2 < n ? alphabet[v & 63] : '=');
    }
    t[out] = 0;
    return out;
}

extern "C" int EVP_DecodeBlock(unsigned char* t, const unsigned char* f, int n) {
    while (n > 0 && blank(*f)) ++f, --n;
    while (n > 0 && blank(f[n - 1])) --n;
    if (n % 4 != 0) return -1;
    int out = 0;
    for (int i = 0; i < n; i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const bool pad = f[i + k] == '=' && i + 4 == n && k >= 2 && (k == 3 || f[i + 3] == '=');
            v[k] = pad ? 0 : value_of(f[i + k]);
            if (v[k] < 0) return -1;
        }
        const unsigned w = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        t[out++] = static_cast<unsigned char>(w >> 16);
        t[out++] = static_cast<unsigned char>(w >> 8);
        t[out++] = static_cast<unsigned char>(w);
    }
    return out;
}
