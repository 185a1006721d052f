// What every tool's main does around its run.
//
// Use it as the whole of main:
//
//     int main(int argc, char** argv) {
//         return orv::tool_main("orvstow", [&] { return stow::run(argc, argv); });
//     }
//
// Inside the run:
// - fatal prints its message and then unwinds (it throws orv::FatalExit,
//   which tool_main catches and turns into the exit status), so destructors
//   run and temporary files are removed. Do not catch (...) without
//   rethrowing, and do not call fatal from a destructor or a noexcept
//   function: the exception cannot leave those and the process aborts.
// - Out of memory (std::bad_alloc from anywhere, including the first failure
//   of operator new, which releases a reserve for the unwinding) ends the run
//   with "<tool>: out of memory" on standard error and status 1, after the
//   same unwinding.
// - Standard output is replaced by a stream that keeps the reason of the
//   first failed write; use stdout through stdio only (printf, fputs,
//   fflush), never write(1, ...) or std::cout.
// - After the run, standard output is flushed and closed; when that fails
//   (a full disk, a closed pipe) "<tool>: can't write standard output: <reason>"
//   goes to standard error and the status becomes 1.
//
// - SIGINT, SIGTERM, SIGHUP and SIGXFSZ remove the temporary files still
//   named (every ReplaceFile's; see run_files.h) and then end the process
//   by the same signal.
//
// Any other std::exception that escapes the run is reported as "<tool>: <what>"
// with status 1 rather than aborting.
//
// Tests and fuzz harnesses that call a tool's run in-process use
// run_in_process instead: fatal unwinds in the same way and its status is
// returned, but standard output stays open and nothing else is caught.
#pragma once

#include <functional>

namespace orv {

int tool_main(const char* tool, const std::function<int()>& run);

int run_in_process(const std::function<int()>& run);

}  // namespace orv
