#include "tool_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "fatal.h"
#include "run_files.h"

namespace orv {

namespace {

// Freed at the first failed allocation so that the unwinding, the
// destructors that remove temporary files and the message have room.
char* reserve = nullptr;
constexpr std::size_t reserve_size = 1 << 20;

void out_of_memory() {
    if (reserve) {
        std::free(reserve);
        reserve = nullptr;
    }
    throw std::bad_alloc();
}

// Standard output goes through a stream of our own so that the reason of the
// first failed write is kept, even when the tool flushed it mid-run and the
// failure would otherwise surface only as the stream's error flag.
struct StdoutState {
    int first_errno = 0;
    bool wrote = false;
} out_state;

#ifndef __EMSCRIPTEN__
ssize_t stdout_write(void*, const char* buf, std::size_t n) {
    if (n > 0) out_state.wrote = true;
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(STDOUT_FILENO, buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (out_state.first_errno == 0) out_state.first_errno = w < 0 ? errno : EIO;
            return 0;
        }
        done += std::size_t(w);
    }
    return ssize_t(n);
}

int stdout_close(void*) {
    if (::close(STDOUT_FILENO) != 0 && out_state.first_errno == 0 && (out_state.wrote || errno != EBADF))
        out_state.first_errno = errno;
    return 0;
}

void own_stdout() {
    std::fflush(stdout);
    cookie_io_functions_t io{nullptr, stdout_write, nullptr, stdout_close};
    std::FILE* f = fopencookie(nullptr, "w", io);
    if (!f) return;
    std::setvbuf(f, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = f;
}
#else
// The WebAssembly C library's stdout cannot be replaced; the page reads what
// is written to it byte by byte.
void own_stdout() {}
#endif

// Flushes and closes standard output; false with errno set when anything
// written to it was lost. Nothing written to a closed descriptor is no loss.
bool close_stdout() {
    std::fflush(stdout);
    bool flagged = std::ferror(stdout) != 0;
    std::fclose(stdout);
    if (out_state.first_errno != 0) {
        errno = out_state.first_errno;
        return false;
    }
    if (flagged) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace

int run_in_process(const std::function<int()>& run) {
    FatalUnwinds unwinds;
    try {
        return run();
    } catch (const FatalExit& e) {
        return e.status;
    }
}

int tool_main(const char* tool, const std::function<int()>& run) {
    // malloc, not new: a new that fails throws, and with no memory at all
    // there is none for the exception either.
    reserve = static_cast<char*>(std::malloc(reserve_size));
    if (!reserve) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
        return 1;
    }
    std::set_new_handler(out_of_memory);
    remove_temporaries_on_signals();
    own_stdout();
    int status;
    try {
        status = run_in_process(run);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
        status = 1;
    } catch (const std::length_error&) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        status = 1;
    }
    if (!close_stdout()) {
        std::fprintf(stderr, "%s: can't write standard output: %s\n", tool, std::strerror(errno));
        status = 1;
    }
    return status;
}

}  // namespace orv
