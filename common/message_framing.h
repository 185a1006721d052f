// The framing of the Debug Adapter and Language Server protocols: messages
// as a Content-Length header and a JSON body. A reader thread takes them from
// the input as they come, so that a running program can be paused (orvsim
// --dap) and an edit that makes a check out of date is seen at once (orvls);
// the writer frames the replies.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orv::framing {

// One message from the client: its JSON, or why it could not be read.
struct Incoming {
    nlohmann::json body;
    std::string problem;  // "" when body holds a parsed message
    int seq = 0;          // with a problem: the request's seq and command, when known
    std::string command;
    bool end = false;     // the input ended (nothing else is set)
};

// Messages read on their own thread, shared with it until both are done.
struct Inbox {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Incoming> queue;
};

// Starts the thread that reads messages from in until its end.
std::shared_ptr<Inbox> start_reader(std::FILE* in);

// The next message; waits for one when wait is set, else returns nothing
// when none has come.
std::optional<Incoming> next_message(Inbox& inbox, bool wait);

// Writes one framed message; false when the output has gone away.
bool write_message(std::FILE* out, const nlohmann::json& message);

}  // namespace orv::framing
