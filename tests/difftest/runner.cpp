/*
 * Runs one program through both tool chains and says how they disagree, if they do. run_program
 * writes the rendered files into a folder and starts each tool as a child process through Step,
 * which gathers the commands and messages into one log and remembers a failure. The orva image is
 * then compared with the 64tass bytes, and on request objects and image are dumped to source,
 * built again and compared with the first image. Each failure gets a signature free of paths and
 * positions, by which main groups failures. The folder is emptied at the start, so calls running
 * at the same time need folders of their own.
 */
#include "runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "render.h"

// POSIX leaves it to the program to declare this. It hands the tools the environment as main left
// it.
extern char** environ;

namespace difftest {

const char* kind_name(Outcome::Kind kind) {
    switch (kind) {
    case Outcome::Same: return "same";
    case Outcome::Differ: return "images differ";
    case Outcome::OrvFailed: return "orv tools failed";
    case Outcome::TassFailed: return "64tass failed";
    case Outcome::RoundTrip: return "orvdump -a round trip";
    }
    return "?";
}

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so a missing image turns up in the comparison as
// one without a header.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs argv with stdout and stderr into files; the exit status, or -1.
int run(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    std::vector<char*> args;
    // posix_spawnp wants char* but does not write to the strings. The pointers are good for as
    // long as argv lives, which covers the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With an empty stdin no tool can sit waiting for input.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A signal may interrupt the wait while the child still runs, so only other errors end it.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A tool killed by a signal gives -1, so a crash counts as a failure like any nonzero status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line of the messages that says "error", without FILE:LINE:COL.
std::string first_error(const std::string& messages) {
    std::stringstream in(messages);
    std::string l;
    while (std::getline(in, l)) {
        // Cutting off what stands before the word lets the same error in two programs give the
        // same signature: "m0.s:12:3: error: bad operand" becomes "error: bad operand".
        size_t e = l.find("error");
        if (e != std::string::npos) return l.substr(e);
    }
    // No line says "error": the first line has to do, or an empty string when there were no
    // messages. A second stream is used because the first has been read to its end.
    std::stringstream again(messages);
    std::getline(again, l);
    return l;
}

// run_tool does not look at ok before it starts a tool. A failure clears ok and it stays cleared
// until a caller sets it again, so callers test it before a step that needs the results of earlier
// ones.
struct Step {
    std::string dir;
    std::string log;  // every command and its messages
    bool ok = true;
    std::string failed_messages;

    // With out_name, stdout is the product (the source orvdump writes): it is kept under that name
    // and left out of the log. Without it, stdout goes to out.txt, which the next such call
    // overwrites, and is logged after stderr.
    bool run_tool(const std::vector<std::string>& argv, const std::string& out_name = "") {
        std::string out = dir + "/" + (out_name.empty() ? "out.txt" : out_name);
        std::string err = dir + "/err.txt";
        int status = run(argv, out, err);
        std::string cmd;
        // Only file names are logged, so the log reads the same in whichever work folder the
        // program ran.
        for (const std::string& a : argv) cmd += (cmd.empty() ? "" : " ") + fs::path(a).filename().string();
        std::string messages = read_file(err) + (out_name.empty() ? read_file(out) : "");
        log += "$ " + cmd + "\n" + messages;
        if (status != 0) {
            log += "(exit status " + std::to_string(status) + ")\n";
            failed_messages = messages;
            ok = false;
        }
        return status == 0;
    }
};

std::string hex_window(const std::string& a, const std::string& b, size_t at, const char* name_a = "orv",
                       const char* name_b = "64tass") {
    // A row stops at the end of its data, so the shorter of two images shows fewer bytes or none.
    auto row = [&](const std::string& s) {
        std::string r;
        char buf[8];
        for (size_t i = at; i < at + 16 && i < s.size(); ++i) {
            // Without the cast a byte from 80 up could be negative as a char and print as
            // FFFFFF80.
            std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(s[i]));
            r += buf;
        }
        return r;
    };
    char head[64];
    std::snprintf(head, sizeof head, "  %-9s", (std::string(name_a) + ":").c_str());
    std::string out = head + row(a) + "\n";
    std::snprintf(head, sizeof head, "  %-9s", (std::string(name_b) + ":").c_str());
    return out + head + row(b) + "\n";
}

// Returns an empty string when all agrees. The header is 10 bytes, with the base in bytes 2 and 3
// and the length in 4 and 5, high byte first. The length includes the header: 300 bytes of code
// give 310, stored as 01 36.
std::string compare(const std::string& image, const std::string& tass, unsigned base) {
    if (image.size() < 10) return "the image has no header";
    unsigned got_base = (static_cast<unsigned char>(image[2]) << 8) | static_cast<unsigned char>(image[3]);
    unsigned got_len = (static_cast<unsigned char>(image[4]) << 8) | static_cast<unsigned char>(image[5]);
    std::string body = image.substr(10);
    char buf[160];
    if (got_base != base || got_len != body.size() + 10) {
        std::snprintf(buf, sizeof buf, "header: base %04X length %u, expected base %04X length %zu", got_base,
                      got_len, base, body.size() + 10);
        return buf;
    }
    if (body == tass) return "";
    // When one image is the beginning of the other, i ends at the length of the shorter one.
    size_t i = 0;
    while (i < body.size() && i < tass.size() && body[i] == tass[i]) ++i;
    std::snprintf(buf, sizeof buf, "first difference at $%04X (offset %zu); orv %zu bytes, 64tass %zu bytes\n",
                  base + static_cast<unsigned>(i), i, body.size(), tass.size());
    // Rounded down to a multiple of 8, so the differing byte is among the first eight of the
    // sixteen shown: a difference at 21 gives a window from 16.
    return buf + hex_window(body, tass, i & ~size_t{7});
}

}  // namespace

Outcome run_program(const Program& program, const Dropped& dropped, const std::string& dir,
                    const Tools& tools, bool round_trip) {
    Outcome o;
    std::error_code ec;
    // Files of the program before must go, or an old prog.bin could be taken for the result of
    // this one. Errors go into ec instead of being thrown.
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
    Rendered r = render(program, dropped);
    for (const auto& [name, text] : r.files) write_file(dir + "/" + name, text);
    write_file(dir + "/prog.asm", r.tass);

    Step s;
    s.dir = dir;
    auto obj = [&](const std::string& m, const char* ext = ".obj") { return dir + "/" + m + ext; };
    // orva's command for module m, with its --cpu when it has one.
    auto orva = [&](const std::string& m, const std::string& out, const std::string& src) {
        std::vector<std::string> cmd = {tools.orva, "-q", "-o", out};
        if (auto a = r.orva_args.find(m); a != r.orva_args.end()) cmd.insert(cmd.end(), a->second.begin(), a->second.end());
        cmd.push_back(src);
        return cmd;
    };
    // Goes on after a failure, so the log has the messages of every module. ok stays false and
    // holds back the library and the link.
    for (const std::string& m : r.objects) s.run_tool(orva(m, obj(m), obj(m, ".s")));
    for (const std::string& m : r.members) s.run_tool(orva(m, obj(m), obj(m, ".s")));
    char base[16];
    std::snprintf(base, sizeof base, "-b%04X", program.base);
    std::vector<std::string> link = {tools.orvbind, "-r", base, "-o", dir + "/prog.bin"};
    if (s.ok && !r.members.empty()) {
        std::vector<std::string> stow = {tools.orvstow, "a", dir + "/lib.olb"};
        for (const std::string& m : r.members) stow.push_back(obj(m));
        s.run_tool(stow);
    }
    for (const std::string& m : r.objects) link.push_back(obj(m));
    if (!r.members.empty()) link.push_back(dir + "/lib.olb");
    if (s.ok) s.run_tool(link);
    // Saved before ok is set again for 64tass, which runs even when the orv tools failed.
    bool orv_ok = s.ok;
    std::string orv_messages = s.failed_messages;
    s.ok = true;
    s.run_tool({tools.tass, "-q", "-b", "--no-caret-diag", "-o", dir + "/tass.bin", dir + "/prog.asm"});
    // Comes before the orv result: a program that both sides reject is reported as a 64tass
    // failure, with the orv messages still in the log.
    if (!s.ok) {
        o.kind = Outcome::TassFailed;
        o.detail = s.log;
        o.signature = "tass " + first_error(s.failed_messages);
        return o;
    }
    if (!orv_ok) {
        o.kind = Outcome::OrvFailed;
        o.detail = s.log;
        o.signature = first_error(orv_messages);
        return o;
    }
    std::string image = read_file(dir + "/prog.bin");
    std::string diff = compare(image, read_file(dir + "/tass.bin"), program.base);
    if (!diff.empty()) {
        o.kind = Outcome::Differ;
        o.detail = s.log + diff;
        // The same for all differing images, so main shrinks only the first of them.
        o.signature = "differ";
        return o;
    }
    if (!round_trip) return o;

    // Every object written back as source, assembled and linked again.
    std::vector<std::string> relink = {tools.orvbind, "-r", base, "-o", dir + "/rt.bin"};
    std::vector<std::string> restow = {tools.orvstow, "a", dir + "/rt.olb"};
    for (const std::string& m : r.objects) relink.push_back(obj("rt_" + m));
    for (const std::string& m : r.members) restow.push_back(obj("rt_" + m));
    std::vector<std::string> all = r.objects;
    all.insert(all.end(), r.members.begin(), r.members.end());
    for (const std::string& m : all) {
        std::vector<std::string> dump = {tools.orvdump, "-a"};
        if (auto a = r.dump_args.find(m); a != r.dump_args.end()) dump.insert(dump.end(), a->second.begin(), a->second.end());
        dump.push_back(obj(m));
        // A break leaves ok false, which skips the library and link steps and leads to the report
        // below them.
        if (!s.run_tool(dump, "rt_" + m + ".s")) break;
        if (!s.run_tool({tools.orva, "-q", "-o", obj("rt_" + m), obj("rt_" + m, ".s")})) break;
        // Counts objects that were both dumped and assembled again, including those of programs
        // that fail later.
        ++o.objects;
    }
    if (s.ok && !r.members.empty()) {
        s.run_tool(restow);
        relink.push_back(dir + "/rt.olb");
    }
    if (s.ok) s.run_tool(relink);
    if (!s.ok) {
        o.kind = Outcome::RoundTrip;
        o.detail = s.log;
        // The prefix keeps an error met here apart from the same text met in the first build.
        o.signature = "rt " + first_error(s.failed_messages);
        return o;
    }
    // The image too, written back as one module to link alone at its base.
    if (s.run_tool({tools.orvdump, "-a", dir + "/prog.bin"}, "rt_image.s") &&
        s.run_tool({tools.orva, "-q", "-o", obj("rt_image"), obj("rt_image", ".s")}))
        s.run_tool({tools.orvbind, "-r", base, "-o", dir + "/rt_image.bin", obj("rt_image")});
    if (!s.ok) {
        o.kind = Outcome::RoundTrip;
        o.detail = s.log;
        o.signature = "rt image " + first_error(s.failed_messages);
        return o;
    }
    // Whole files are compared, header included.
    if (read_file(dir + "/rt_image.bin") != image) {
        o.kind = Outcome::RoundTrip;
        o.detail = s.log + "the image written back and linked again differs\n";
        o.signature = "rt image differ";
        return o;
    }
    // The objects and library were given to the linker in the same order as the first time, so the
    // two images have to match byte for byte.
    std::string again = read_file(dir + "/rt.bin");
    if (again != image) {
        o.kind = Outcome::RoundTrip;
        size_t i = 0;
        while (i < again.size() && i < image.size() && again[i] == image[i]) ++i;
        o.detail = s.log + "the relinked image differs at file offset " + std::to_string(i) + " (" +
                   std::to_string(image.size()) + " bytes, relinked " + std::to_string(again.size()) + ")\n" +
                   hex_window(image, again, i & ~size_t{7}, "linked", "relinked");
        o.signature = "rt differ";
    }
    return o;
}

}  // namespace difftest
