// The language server on what a client may send: the first file is the
// client's messages, one JSON body a line, each framed with its
// Content-Length unless option bit 1 gives them as the raw stream; the
// second and third are the workspace's main.s and defs.inc. "@ROOT@" in the
// messages stands for the working folder's file: URI, so that a session can
// open its files. The input ends like a client that goes away.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "server.h"

namespace {

std::string framed(const std::string& lines) {
    std::string out;
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string body = lines.substr(at, end - at);
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        at = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvfuzz::start();
    orvfuzz::Input in = orvfuzz::split(data, size, 3);
    in.files.resize(3);
    for (const std::string& f : in.files)
        if (orvfuzz::reaches_outside(f)) return -1;
    static const std::string home = std::filesystem::current_path().string();
    std::string messages = in.files[0];
    const std::string root = "file://" + home;
    for (std::size_t at; (at = messages.find("@ROOT@")) != std::string::npos;) messages.replace(at, 6, root);
    orvfuzz::write_files({{"stream", in.options & 1 ? messages : framed(messages)}, {"main.s", in.files[1]},
                          {"defs.inc", in.files[2]}});
    std::FILE* stream = std::fopen("stream", "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    if (!stream || !out) std::abort();
    orvls::serve(stream, out);
    // The reader thread reads the stream to its end and then lets it be;
    // only then may it be closed.
    while (!std::feof(stream) && !std::ferror(stream)) ::usleep(100);
    ::usleep(1000);
    std::fclose(stream);
    std::fclose(out);
    // The server works in the workspace folder it was given.
    if (::chdir(home.c_str()) != 0) std::abort();
    return 0;
}
