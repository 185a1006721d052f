// The paths of a .dbg's file table: normal forms as std::filesystem makes
// them, and absolute names from the current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debug_file.h"

namespace {

TEST(DebugPaths, NormalFormsAsTheStandardLibraryMakesThem) {
    const char* const paths[] = {
        "",         ".",         "..",        "/",          "//",         "a",          "a/",       "a//b",
        "a/./b",    "a/.",       "a/./",      "./a",        "a/..",       "a/../",      "a/b/..",   "a/b/../",
        "../a",     "../a/..",   "../..",     "a/../..",    "/..",        "/../a",      "/a/../..", "/a/./b/../c/",
        "a/.../b",  "a/..b/..",  "///",       "//a",        "//..",  ".a/./.",    "/x//y///z",  "a/b/c/../../d", "./../", "..a/..",   "/./",
    };
    for (const char* p : paths)
        EXPECT_EQ(orva::lexically_normal(p), std::filesystem::path(p).lexically_normal().string()) << "'" << p << "'";
}

TEST(DebugPaths, RelativeNamesBecomeAbsoluteFromTheCurrentFolder) {
    for (const char* name : {"f.s", "./sub/../f.s", "../f.s", "/abs/./f.s"})
        EXPECT_EQ(orva::full_path(name), std::filesystem::absolute(name).lexically_normal().string()) << name;
}

}  // namespace
