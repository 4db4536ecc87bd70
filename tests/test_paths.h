#pragma once
// The checkout's and the build's folders, answered by one generated unit so that no test
// object embeds an absolute path (the compiler cache then serves every checkout alike).
namespace palox::test {
const char* source_dir();
const char* binary_dir();
}  // namespace palox::test

#define PALOX_SOURCE_DIR (::palox::test::source_dir())
#define PALOX_BINARY_DIR (::palox::test::binary_dir())
