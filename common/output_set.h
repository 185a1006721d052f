// The outputs of one run, put in place all together or not at all.
//
// Every output is written to its temporary file (a ReplaceFile) while the
// run goes on: add_side and add_main make one and hand it out, and its out()
// is the stream a writer fills, at the end or as it goes (a listing written
// line by line). An output made elsewhere joins with side() or main().
//
// commit() then finishes every file (flushed, synced where durable,
// closed) before anything is renamed. Only when all were written does it
// rename them, the side outputs first in the order added and the main
// output last, with SIGINT, SIGTERM, SIGHUP and SIGXFSZ held from the first
// rename to the last: a signal that comes meanwhile is taken after the last
// rename, so that it finds the whole new set in place. A failure before the
// renames (a full disk, a failed sync) removes every temporary file and
// leaves every old output as it was. Only SIGKILL (or a power loss) can
// leave a temporary file or cut a set in two.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "replace_file.h"

namespace orv {

class OutputSet {
public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    // Removes the temporary files not yet renamed.
    ~OutputSet() { discard(); }

    // A new side output or the main output, owned by the set (see
    // ReplaceFile's constructor for what it throws).
    ReplaceFile& add_side(const std::string& path, mode_t mode, bool durable = true);
    ReplaceFile& add_main(const std::string& path, mode_t mode, bool durable = true);
    // An output its caller owns, which must live until commit or discard
    // (after either the set no longer looks at it).
    void side(ReplaceFile& f) { sides_.push_back(&f); }
    void main(ReplaceFile& f) { main_ = &f; }

    // Finishes every output, then renames them (see above). On failure the
    // replace_error of the output that failed propagates and failed() names
    // that output; no other temporary file is left. A failed rename keeps
    // its own temporary file (the error names it) and renames no more.
    void commit();
    // Removes every temporary file not yet renamed.
    void discard();
    ReplaceFile* failed() const { return failed_; }

private:
    std::vector<ReplaceFile*> in_order() const;
    void forget_files();  // the set is spent: committed or discarded
    std::vector<std::unique_ptr<ReplaceFile>> owned_;
    std::vector<ReplaceFile*> sides_;
    ReplaceFile* main_ = nullptr;
    ReplaceFile* failed_ = nullptr;
};

}  // namespace orv
