#include "message_framing.h"

#include <cctype>
#include <thread>

namespace orv::framing {

namespace {

// Far more than any request needs; a larger length is a broken header.
constexpr std::size_t max_body = std::size_t(16) << 20;
// Far deeper than any request nests; the server copies and writes JSON
// values by recursion, so that deeper ones are refused as they are read.
constexpr int max_depth = 64;

// Far more values than any request holds (65536 breakpoints with all their
// fields); a message of more is refused before it is parsed, as a parsed
// value takes ten or twenty times the bytes of its text.
constexpr std::size_t max_values = std::size_t(1) << 19;

// A first reading of a message that only follows its nesting and counts its
// values, and stops where it goes deeper than max_depth (or where the text
// is no JSON: the parse proper then says why). Past max_values it reads on
// for the request's seq and command only, so that the refusal answers it.
struct DepthCheck {
    int depth = 0;
    std::size_t values = 0;
    bool too_deep = false, too_many = false;
    std::string top_key;  // the last key of the outermost object
    long long seq = 0;
    std::string command;
    bool value() {
        too_many = too_many || ++values > max_values;
        return true;
    }
    bool open() {
        too_deep = ++depth > max_depth;
        return !too_deep && value();
    }
    bool close() {
        --depth;
        return true;
    }
    bool number(long long n) {
        if (depth == 1 && top_key == "seq") seq = n;
        return value();
    }
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(nlohmann::json::number_integer_t n) { return number(n); }
    bool number_unsigned(nlohmann::json::number_unsigned_t n) { return number(n > 0x7FFFFFFF ? 0 : (long long)n); }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return value(); }
    bool string(std::string& text) {
        if (depth == 1 && top_key == "command" && text.size() <= 256) command = text;
        return value();
    }
    bool binary(nlohmann::json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(); }
    bool key(std::string& k) {
        if (depth == 1) top_key = k.size() <= 16 ? k : "";
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

Incoming input_ended() {
    Incoming m;
    m.end = true;
    return m;
}

Incoming refused(std::string problem) {
    Incoming m;
    m.problem = std::move(problem);
    return m;
}

void post(Inbox& inbox, Incoming message) {
    {
        std::lock_guard<std::mutex> guard(inbox.lock);
        inbox.queue.push_back(std::move(message));
    }
    inbox.ready.notify_one();
}

// One header line without its CR LF; false at the end of the input.
bool read_header_line(std::FILE* in, std::string& line) {
    line.clear();
    for (int c; (c = std::getc(in)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (line.size() < 4096) line.push_back(static_cast<char>(c));
    }
    return false;
}

// Reads messages until the input ends. A header without a usable length is
// reported and skipped, as is a body that is not JSON.
void read_messages(std::FILE* in, std::shared_ptr<Inbox> inbox) {
    std::string line;
    for (;;) {
        std::optional<std::size_t> length;
        bool any = false, bad = false;
        // Header lines up to the empty one.
        for (;;) {
            if (!read_header_line(in, line)) return post(*inbox, input_ended());
            if (line.empty()) {
                if (any) break;
                continue;
            }
            any = true;
            const auto colon = line.find(':');
            std::string key = line.substr(0, colon == std::string::npos ? line.size() : colon);
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key != "content-length") continue;
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
                bad = true;
            else if (std::stoul(value) > max_body)
                bad = true;
            else
                length = std::stoul(value);
        }
        if (bad || !length) {
            post(*inbox, refused("malformed header: no usable Content-Length"));
            continue;
        }
        std::string body(*length, '\0');
        if (std::fread(body.data(), 1, body.size(), in) != body.size()) return post(*inbox, input_ended());
        Incoming message;
        DepthCheck depth;
        nlohmann::json::sax_parse(body, &depth);
        if (depth.too_deep) {
            message.problem = "malformed message: nested more than " + std::to_string(max_depth) + " deep";
        } else if (depth.too_many) {
            message.problem = "message too large: more than " + std::to_string(max_values) + " values";
            message.seq = int(depth.seq > 0 && depth.seq <= 0x7FFFFFFF ? depth.seq : 0);
            message.command = depth.command;
        } else {
            try {
                message.body = nlohmann::json::parse(body);
            } catch (const nlohmann::json::exception& e) {
                message.problem = std::string("malformed message: ") + e.what();
            }
        }
        post(*inbox, std::move(message));
    }
}

}  // namespace

std::shared_ptr<Inbox> start_reader(std::FILE* in) {
    auto inbox = std::make_shared<Inbox>();
    // Detached: it may still wait for input when the session ends.
    std::thread(read_messages, in, inbox).detach();
    return inbox;
}

std::optional<Incoming> next_message(Inbox& inbox, bool wait) {
    std::unique_lock<std::mutex> guard(inbox.lock);
    if (wait) inbox.ready.wait(guard, [&] { return !inbox.queue.empty(); });
    if (inbox.queue.empty()) return std::nullopt;
    Incoming message = std::move(inbox.queue.front());
    inbox.queue.pop_front();
    return message;
}

bool write_message(std::FILE* out, const nlohmann::json& message) {
    // Program output may hold bytes that are not UTF-8; they become U+FFFD.
    const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return false;
    if (std::fwrite(body.data(), 1, body.size(), out) != body.size()) return false;
    return std::fflush(out) == 0;
}

}  // namespace orv::framing
