// The two base64 calls orvsim --dap makes, for the WebAssembly build, which
// has no OpenSSL: the same results, from web/base64_evp.cpp.
#pragma once

extern "C" {
int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n);
int EVP_DecodeBlock(unsigned char* t, const unsigned char* f, int n);
}
