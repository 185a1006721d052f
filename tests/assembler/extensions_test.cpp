// Include files, local labels, nesting conditionals, macros and the make
// dependency file: each construct gives exactly the object of the same
// program written without it, and each misuse is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asm_test_support.h"

using namespace asmtest;
using orvtest::RunResult;
using orvtest::TempDir;

namespace {

// The object file orva makes of t.s among files, with extra arguments.
Bytes object_of(const Files& files, const std::vector<std::string>& args = {}) {
    TempDir dir;
    std::vector<std::string> all = args;
    // The source name goes after the extra arguments, so options such as -I are already on the
    // command line when orva comes to t.s.
    all.push_back("t.s");
    RunResult r = orva_in(dir, files, all);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(error_count(r.out), 0) << r.out;
    // A run that leaves no object gives an empty result instead of a failed read. expect_same
    // relies on this to tell a missing object from a wrong one.
    return orvtest::file_exists(dir.file("t.obj")) ? orvtest::read_bytes(dir.file("t.obj")) : Bytes{};
}

// One equivalence case: a program using the construct, and the text it must be equal to once
// assembled. Both programs go in as t.s, so the two objects come from a source of the same name.
struct Same {
    const char* what;
    Files with;          // t.s and the files it needs
    const char* plain;   // t.s written without the construct
    // These go to the run with the construct and not to the plain one, so a case must not use an
    // option that changes the object by itself.
    std::vector<std::string> args = {};
};

// Assembles both programs of a case, each in a directory of its own, and compares the whole object
// files as hex text, so that a failure prints the bytes that differ. Nothing stops at a failed
// case; the remaining ones still run.
void expect_same(const std::vector<Same>& cases) {
    for (const Same& c : cases) {
        Bytes with = object_of(c.with, c.args);
        Bytes plain = object_of({{"t.s", c.plain}});
        // Without this check two failed runs would compare equal, as both give empty bytes. It
        // also means that an empty plain program, as one conditional case has, must still make an
        // object file with something in it.
        EXPECT_FALSE(plain.empty()) << c.what;
        EXPECT_EQ(orvtest::hex(with), orvtest::hex(plain)) << c.what;
    }
}

// Standard output and then standard error of orva on t.s among files.
std::string report_of(const Files& files, int* status = nullptr) {
    TempDir dir;
    RunResult r = orva_in(dir, files, {"t.s"});
    // The status is optional, for callers that look at the text alone.
    if (status) *status = r.status;
    // Joining the streams lets one search find either the listing's "Error:" lines or the
    // "file:line:" messages. Text from standard error can only follow all of standard output, so
    // the order here is not the order of printing.
    return r.out + r.err;
}

// The cases fix the search order: the folder of the including file first, then the -I folders from
// left to right. In the nested case sub/a.inc finds b.inc in sub, though t.s lies one folder up.
// The option is given once as two arguments and once joined to its folder, so both spellings are
// covered. An .end in e.inc drops its .byte 7, but t.s goes on with .byte 2.
TEST(AsmExtensions, IncludeIsTheFileInPlace) {
    expect_same({
        {"beside the including file",
         {{"t.s", " .include \"defs.inc\"\n lda #K\n sta IO\n"}, {"defs.inc", "K = 5\nIO = $D000\n"}},
         "K = 5\nIO = $D000\n lda #K\n sta IO\n"},
        {"nested, each beside its includer, labels and code included",
         {{"t.s", "start .include \"sub/a.inc\"\n jmp start\n"},
          {"sub/a.inc", " nop\n .include \"b.inc\"\n"},
          {"sub/b.inc", "inner rts\n .word inner\n"}},
         "start nop\ninner rts\n .word inner\n jmp start\n"},
        {"from -I folders in order, the first that holds it",
         {{"t.s", " .include \"c.inc\"\n"}, {"one/c.inc", " .byte 1\n"}, {"two/c.inc", " .byte 2\n"}},
         " .byte 1\n", {"-I", "one", "-Itwo"}},
        {"beside the includer before -I",
         {{"t.s", " .include \"c.inc\"\n"}, {"c.inc", " .byte 3\n"}, {"one/c.inc", " .byte 1\n"}},
         " .byte 3\n", {"-Ione"}},
        {"the same file twice, one after the other",
         {{"t.s", " .include \"x.inc\"\n .include \"x.inc\"\n"}, {"x.inc", " .byte 9\n"}},
         " .byte 9\n .byte 9\n"},
        {".end ends only the included file",
         {{"t.s", " .include \"e.inc\"\n .byte 2\n"}, {"e.inc", " .byte 1\n .end\n .byte 7\n"}},
         " .byte 1\n .byte 2\n"},
    });
}

// A span runs from one ordinary label to the next. The plain programs show the scoping by giving
// each span's @l a name of its own, l1 and l2. Equates and labels made by a macro leave the span
// open, so a branch after them still reaches the @ label before them.
TEST(AsmExtensions, LocalLabelsBelongToTheirSpan) {
    expect_same({
        {"the same @ label under two routines",
         {{"t.s", "r1 ldx #3\n@l dex\n bne @l\n rts\nr2 ldy #3\n@l: dey\n bne @l\n jmp @l\n"}},
         "r1 ldx #3\nl1 dex\n bne l1\n rts\nr2 ldy #3\nl2: dey\n bne l2\n jmp l2\n"},
        {"forward references within the span",
         {{"t.s", "r beq @out\n lda @tab,x\n@out rts\n@tab .byte 1\n"}},
         "r beq out\n lda tab,x\nout rts\ntab .byte 1\n"},
        {"a label a macro makes does not end the span",
         {{"t.s", " .macro tab n\nn .byte 1\n .endm\nr\n@l nop\n tab t1\n bne @l\n .word t1\n"}},
         "r\nl nop\nt1 .byte 1\n bne l\n .word t1\n"},
        {"an equate does not end the span; @ constants",
         {{"t.s", "r nop\nK = 1\n@k = 4\n bne @x\n@x lda #@k\n"}},
         "r nop\nK = 1\nk = 4\n bne x\nx lda #k\n"},
    });
    // Every file begins a span, and locals never reach the symbol table.
    TempDir dir;
    // Both sources use @l, and b.s has no ordinary label before it, so this would be a duplicate
    // definition if the span of a.s ran on into the next file.
    RunResult r = orva_in(dir, {{"a.s", " .globl g\ng\n@l jmp @l\n"}, {"b.s", "@l jmp @l\n"}}, {"a.s", "b.s"});
    EXPECT_EQ(r.status, 0) << r.out;
    // With two sources and no -o, the object takes its name from the first.
    orv::obj::Module m = orv::obj::decode_module(orvtest::read_bytes(dir.file("a.obj")));
    // The one symbol is the global g, held in upper case; an @l in the table would make the count
    // larger.
    ASSERT_EQ(m.symbols.size(), 1u);
    EXPECT_EQ(m.symbols[0].name, "G");
    // Each jump goes to itself: the first sits at 1000, the second three bytes later at 1003, and
    // addresses are stored low byte first.
    EXPECT_EQ(orvtest::hex(segment(m, 0x1000)), "4C 00 10 4C 03 10");
}

TEST(AsmExtensions, ConditionalsNest) {
    std::string deep, plain;
    // Opens forty true conditionals with one byte in each, so a level skipped by mistake shows up
    // as a missing number from 0 to 39.
    for (int k = 0; k < 40; ++k) deep += " .if 1\n .byte " + std::to_string(k) + "\n";
    // A false conditional at the innermost level: its 99 must not appear, and its .endc must close
    // this level and none of the forty around it.
    deep += " .if 0\n .byte 99\n .endc\n";
    for (int k = 0; k < 40; ++k) deep += " .endc\n";
    for (int k = 0; k < 40; ++k) plain += " .byte " + std::to_string(k) + "\n";
    // The case keeps just the pointer from plain.c_str(), so plain has to stay alive and unchanged
    // until expect_same returns. The 1/0 case has an inner .if that must still be counted for
    // nesting although its condition is not worked out; otherwise the second .endc would have no
    // partner.
    expect_same({
        {".else flips the innermost",
         {{"t.s", " .if 1\n .ifz 1\n .byte 1\n .else\n .byte 2\n .endc\n .else\n .byte 3\n .endc\n .byte 4\n"}},
         " .byte 2\n .byte 4\n"},
        {"nothing inside a false one is assembled at any depth, .else included",
         {{"t.s", " .if 0\n .if 1\n .byte 1\n .else\n .byte 2\n .endc\n .byte 3\n .else\n .byte 5\n .endc\n"}},
         " .byte 5\n"},
        {"skipped directives are not evaluated", {{"t.s", " .if 0\n .if 1/0\n .endc\n .endc\n"}}, ""},
        {"forty deep", {{"t.s", deep}}, plain.c_str()},
    });
}

// Arguments are put in as text, not as values: one v+1 called with v as 5 gives .byte 5+1.
// Inserted text is not searched again for parameters, so the v in the argument <v+1> is the outer
// v = 2. A missing argument leaves nothing behind, which turns the line "b .byte 2" into one
// without a label. Macro names match in either case, as LOAD calls load.
TEST(AsmExtensions, MacrosExpandTheirBody) {
    expect_same({
        {"parameters in operation and operand fields",
         {{"t.s", "v = 2\n .macro load op, v\n op #v\n .endm\n load lda,5\n LOAD ldx, <v+1>\n"}},
         "v = 2\n lda #5\n ldx #<v+1>\n"},
        {"a parameter as the label, a label on the call",
         {{"t.s", " .macro tab name,n\nname .byte n\n .endm\nhere tab t1,7\n .word t1,here\n"}},
         "here\nt1 .byte 7\n .word t1,here\n"},
        {"whole names only; strings, numbers, comments stay",
         {{"t.s", " .macro m a\n .byte a,ab,$a,\"a\",'a ; a\n .endm\nab = 3\n m 9\n"}},
         "ab = 3\n .byte 9,ab,$a,\"a\",'a ; a\n"},
        {"missing arguments are empty",
         {{"t.s", " .macro m a,b\n .byte a\nb .byte 2\n .word b\n .endm\n m 1\n"}},
         " .byte 1\n .byte 2\n .word\n"},
        {"@ labels are unique to each expansion",
         {{"t.s", " .macro wait\n ldx #2\n@l dex\n bne @l\n .endm\nr wait\n wait\n@l jmp @l\n"}},
         "r ldx #2\nl1 dex\n bne l1\n ldx #2\nl2 dex\n bne l2\nl3 jmp l3\n"},
        {"a macro calls one defined before it",
         {{"t.s", " .macro one v\n .byte v\n .endm\n .macro two v\n one v\n one v+1\n .endm\n two 5\n"}},
         " .byte 5\n .byte 5+1\n"},
        {"a macro expands in a conditional and conditionals in a macro",
         {{"t.s", " .macro opt f\n .if f\n .byte 1\n .else\n .byte 2\n .endc\n .endm\n opt 0\n .if 1\n opt 1\n .endc\n .if 0\n opt 1\n .endc\n"}},
         " .byte 2\n .byte 1\n"},
    });
}

TEST(AsmExtensions, Misuses) {
    const struct {
        Files files;
        std::string expected;  // a line of standard output
    } cases[] = {
        {{{"t.s", " nop\n bne @nope\n"}}, "    2                             bne   @nope\nError: unknown local label '@nope'\n"},
        {{{"t.s", "@a nop\nr jmp @a\n"}}, "Error: unknown local label '@a'\n"},
        {{{"t.s", " .globl @a\n"}}, "Error: local label '@a' cannot be global\n"},
        // Other messages name an @ label as written, without its span.
        {{{"t.s", "r\n@a nop\n .blkb 200\n bne @a\n"}}, "error: branch to '@A' out of reach: displacement -203"},
        {{{"t.s", " .if @u\n .endc\n"}}, "warning: '@U' is not defined here; the condition takes it as 0\n"},
        {{{"t.s", " .include \"a.inc\"\n"}, {"a.inc", " .include \"b.inc\"\n"}, {"b.inc", " .include \"a.inc\"\n"}},
         "Error: include cycle: 'a.inc' is already being read\n"},
        {{{"t.s", " .include \"t.s\"\n"}}, "Error: include cycle: 't.s' is already being read\n"},
        {{{"t.s", " nop\n .include \"gone.inc\"\n"}},
         "    2                             .include \"gone.inc\"\nError: can't open include file 'gone.inc': No such file or directory\n"},
        {{{"t.s", " .include \"sub\"\n"}, {"sub/x", ""}}, "Error: can't open include file 'sub': Is a directory\n"},
        {{{"t.s", " .include \"/dev/zero\"\n"}}, "Error: can't open include file '/dev/zero': not a regular file\n"},
        {{{"t.s", " .include defs\n"}}, "Error: .include needs one file name in double quotes\n"},
        {{{"t.s", " .endc\n"}}, "Error: .endc without .if\n"},
        {{{"t.s", " .else\n"}}, "Error: .else without .if\n"},
        {{{"t.s", " .ifz 0\n .if 1\n .endc\n"}}, "    1                             .ifz  0\nError: .ifz without .endc at the end of the file\n"},
        {{{"t.s", " .if 1\n .include \"o.inc\"\n .endc\n"}, {"o.inc", " .if 1\n"}},
         "Error: .if without .endc at the end of the file\n"},
        {{{"t.s", " .macro two a,b\n .endm\n two 1,2,3\n"}}, "Error: macro two takes 2 arguments, 3 given\n"},
        {{{"t.s", " .macro r\n nop\n r\n .endm\n r\n"}}, "Error: macro calls nested deeper than 64"},
        {{{"t.s", " .macro LDA\n .endm\n"}}, "Error: macro name 'LDA' is a mnemonic\n"},
        {{{"t.s", " .macro .byte\n .endm\n"}}, "Error: macro name '.byte' is a directive\n"},
        {{{"t.s", " .macro ldax\n .endm\n"}}, "Error: macro name 'ldax' is a directive\n"},
        {{{"t.s", " .macro m\n .endm\n .macro M\n .endm\n"}}, "Error: macro name 'M' is already defined\n"},
        {{{"t.s", " .macro m a,a\n .endm\n"}}, "Error: macro parameter 'a' named twice\n"},
        {{{"t.s", " .macro\n .endm\n"}}, "Error: .macro needs a name\n"},
        {{{"t.s", " .endm\n"}}, "Error: .endm without .macro\n"},
        {{{"t.s", " .macro m\n nop\n"}}, "    1                             .macro m\nError: macro m has no .endm\n"},
        {{{"t.s", " .macro m\n .macro n\n .endm\n"}}, "Error: .macro inside the definition of macro m\n"},
        // A line made by a macro names its line in the body and the call.
        {{{"t.s", " .macro m v\n nop\n lda #v\n .endm\n\n m lab\nlab nop\n"}},
         "    3                             lda   #lab\nError: internal error, byte not hi or low?\n"},
        {{{"t.s", " .macro m v\n nop\n lda #v\n .endm\n\n m lab\nlab nop\n"}},
         "\nt.s:3: error: a byte operand of a relocatable value needs a selector: lab\\ for its low byte, "
         "lab^ for its high byte (in macro m called at t.s:6)\n"},
        {{{"t.s", " .include \"m.inc\"\n .macro outer\n inner\n .endm\n outer\n"},
          {"m.inc", " .macro inner\n bogus\n .endm\n"}},
         "\nm.inc:2: error: Bogus line: 'bogus' is neither an instruction nor a directive (in macro inner "
         "called at t.s:3) (in macro outer called at t.s:5)\n"},
        {{{"t.s", " nop\n .include \"gone.inc\"\n"}},
         "\nt.s:2:11: error: can't open include file 'gone.inc': No such file or directory\n"},
        {{{"t.s", "\n bne @x\n"}}, "\nt.s:2:6: error: unknown local label '@x'\n"},
        {{{"t.s", " .ifz 0\n .if 1\n .endc\n"}}, "\nt.s:1:2: error: .ifz without .endc at the end of the file\n"},
        {{{"t.s", "\n  .macro m\n nop\n"}}, "\nt.s:2:3: error: macro m has no .endm\n"},
    };
    for (const auto& c : cases) {
        int status = 0;
        std::string out = report_of(c.files, &status);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.files.at("t.s") << "\n" << out;
        EXPECT_EQ(status, 1) << c.files.at("t.s");
    }

    // A macro that calls itself twice is given up at the first call too
    // deep, not once for every call of a tree of 2^64 (found by fuzzing).
    int status = 0;
    std::string out = report_of({{"t.s", " .macro r\n r\n r\n .endm\n r\n .byte 1\n"}}, &status);
    EXPECT_EQ(error_count(out), 1) << out.substr(0, 2000);
    EXPECT_EQ(status, 1);

        // Includes nest 64 deep, not 65.
    for (int depth : {64, 65}) {
        Files files = {{"t.s", " .include \"i1.inc\"\n"}};
        for (int k = 1; k <= depth; ++k)
            files["i" + std::to_string(k) + ".inc"] = k < depth ? " .include \"i" + std::to_string(k + 1) + ".inc\"\n" : " nop\n";
        int status = 0;
        std::string out = report_of(files, &status);
        EXPECT_EQ(status, depth == 64 ? 0 : 1) << depth;
        EXPECT_EQ(out.find("Error: includes nested deeper than 64\n") != std::string::npos, depth == 65) << out;
    }
}

// One directory serves all the runs below, and files of earlier runs stay in it. Checks that a
// file does not exist therefore depend on names that no earlier run has written: keep the names
// apart and the order as it is.
TEST(AsmExtensions, DependencyFile) {
    TempDir dir;
    // a.inc is reached from both sources, b.inc lies beside its includer, and c.inc is found
    // through -Ilib, so the list must show paths as they were found and leave out repeats.
    Files files = {{"t.s", " .include \"inc/a.inc\"\n .include \"c.inc\"\n"},
                   {"u.s", " .include \"inc/a.inc\"\n"},
                   {"inc/a.inc", " .include \"b.inc\"\n"},
                   {"inc/b.inc", " nop\n"},
                   {"lib/c.inc", " rts\n"}};
    RunResult r = orva_in(dir, files, {"-M", "-Ilib", "-o", "out", "t.s", "u.s"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The sources come first in command-line order, then the includes in the order they were first
    // read. Each include also gets a rule without prerequisites, so that make does not stop for
    // want of a rule when an include file has been deleted.
    EXPECT_EQ(orvtest::read_text(dir.file("out.d")),
              "out.obj: t.s u.s inc/a.inc inc/b.inc lib/c.inc\n\ninc/a.inc:\n\ninc/b.inc:\n\nlib/c.inc:\n");

    // Without includes, only the sources; without -M, no file.
    r = orva_in(dir, {{"p q.s", " nop\n"}}, {"-M", "p q.s"});
    // Make separates names at blanks, so a blank inside a name needs a backslash in the rule. The
    // name of the file on disk keeps its plain blank.
    EXPECT_EQ(orvtest::read_text(dir.file("p q.d")), "p\\ q.obj: p\\ q.s\n");
    r = orva_in(dir, {{"v.s", " nop\n"}}, {"v.s"});
    EXPECT_FALSE(orvtest::file_exists(dir.file("v.d")));
    // The lower-case letters stay ignored and take no argument, as before.
    r = orva_in(dir, {{"v.s", " nop\n"}}, {"-m", "-i", "v.s"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(orvtest::file_exists(dir.file("v.obj")));
    EXPECT_FALSE(orvtest::file_exists(dir.file("v.d")));

    // Written only with the object: not after an error, unless -k keeps it.
    for (const char* src : {" .blkb 40000\n .blkb 40000\n", " bogus\n"}) {
        // The first source asks for 80000 bytes, more than 16-bit addresses can cover; the second
        // has a line that is no instruction. One is an error of size, the other an error of
        // reading.
        r = orva_in(dir, {{"w.s", src}}, {"-M", "w.s"});
        EXPECT_FALSE(orvtest::file_exists(dir.file("w.obj"))) << src;
        EXPECT_FALSE(orvtest::file_exists(dir.file("w.d"))) << src;
    }
    // This has to follow the loop above: it leaves w.d behind, which would spoil the checks that
    // the file is absent.
    r = orva_in(dir, {{"w.s", " bogus\n"}}, {"-M", "-k", "w.s"});
    EXPECT_EQ(orvtest::read_text(dir.file("w.d")), "w.obj: w.s\n");
}

}  // namespace
