// The Debug Adapter Protocol server on what a client may send: the first
// file is the image (p.bin), the second the client's messages, the third, if
// any, the image's debug information (p.dbg beside it). The messages are one
// JSON body a line, each framed with its Content-Length, unless option bit 1
// gives them as the raw stream. The input ends like a client that goes away.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dap.h"
#include "fuzz_support.h"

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
    // A launch names its program and map; the debug information its sources.
    if (orvfuzz::reaches_outside(in.files[1]) || orvfuzz::reaches_outside(in.files[2])) return -1;
    std::vector<std::pair<std::string, std::string>> files = {
        {"p.bin", in.files[0]}, {"stream", in.options & 1 ? in.files[1] : framed(in.files[1])}};
    if (!in.files[2].empty()) files.push_back({"p.dbg", in.files[2]});
    orvfuzz::write_files(files);
    std::FILE* stream = std::fopen("stream", "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    if (!stream || !out) std::abort();
    orvsim::dbg::run_dap(stream, out);
    // The server's reader thread reads the stream to its end and then lets
    // it be; only then may it be closed.
    while (!std::feof(stream) && !std::ferror(stream)) ::usleep(100);
    ::usleep(1000);
    std::fclose(stream);
    std::fclose(out);
    return 0;
}
