/*
 * Checks how read_command_args turns a payload into typed arguments and the exact text it gives
 * when it refuses one. A parameterized table sends one-argument payloads through read_one and
 * compares whole error strings, so a changed word or quote fails a case. Separate tests cover what
 * one argument cannot show: stopping at the first failure, typed access afterwards, the nesting
 * limit and the escaping of echoed input. Each test builds its own CommandSpec, so none depends on
 * the real command table.
 */
#include "shell/commands/command_args.h"

#include <gtest/gtest.h>

#include <string>

namespace palox::commands {
namespace {

struct ArgCase {
  // Becomes the GoogleTest case name through the lambda that closes the table, so it must be
  // unique and hold only letters, digits and underscores.
  std::string name;
  ArgType type;
  bool optional;
  std::string payload;  // the argument object
  std::string error;    // empty: accepted
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgCase.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

// Folds both outcomes into one string, the reader's error or an empty string on success, so one
// comparison covers accepted and refused cases.
std::string read_one(const ArgCase& c) {
  CommandSpec spec{"cmd", Owner::ShellCommands, RunMode::Main, ResultForm::Null, {{"k", c.type, c.optional}}};
  auto read = read_command_args(spec, Payload(Json::parse(c.payload)));
  return read ? std::string() : read.error();
}

class ArgReading : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgReading, GivesTheReaderText) { EXPECT_EQ(read_one(GetParam()), GetParam().error); }

// Spells out key `k` and command `cmd`, so a test that appends to it must build its spec with
// those two names.
const std::string W = "invalid args `k` for command `cmd`: ";

// A JSON value of the wrong kind gives "invalid type", while an integer outside the range gives
// "invalid value": for u16, 65535 passes and 65536 is an invalid value, but for u64, 5.5 is an
// invalid type. An exponent makes a number floating point even when it is whole, so 1e3 is refused
// for i64 and echoed as `1000.0`. Optional excuses a null or a missing key, not a wrong type.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, ArgReading,
    ::testing::Values(
        ArgCase{"text_ok", ArgType::Text, false, R"({"k":"x"})", ""},
        ArgCase{"text_number", ArgType::Text, false, R"({"k":5})", W + "invalid type: integer `5`, expected a string"},
        ArgCase{"text_null", ArgType::Text, false, R"({"k":null})", W + "invalid type: null, expected a string"},
        ArgCase{"text_missing", ArgType::Text, false, R"({})", W + "command cmd missing required key k"},
        ArgCase{"text_optional_null", ArgType::Text, true, R"({"k":null})", ""},
        ArgCase{"text_optional_missing", ArgType::Text, true, R"({})", ""},
        ArgCase{"text_optional_wrong", ArgType::Text, true, R"({"k":true})",
                W + "invalid type: boolean `true`, expected a string"},
        ArgCase{"text_quoted", ArgType::Text, false, R"({"k":["a"]})", W + "invalid type: sequence, expected a string"},
        ArgCase{"bool_ok", ArgType::Boolean, false, R"({"k":false})", ""},
        ArgCase{"bool_string", ArgType::Boolean, false, R"({"k":"true"})",
                W + "invalid type: string \"true\", expected a boolean"},
        ArgCase{"bool_null", ArgType::Boolean, false, R"({"k":null})", W + "invalid type: null, expected a boolean"},
        ArgCase{"i64_ok", ArgType::Integer, false, R"({"k":-9223372036854775808})", ""},
        ArgCase{"i64_fraction", ArgType::Integer, false, R"({"k":1.5})",
                W + "invalid type: floating point `1.5`, expected i64"},
        ArgCase{"i64_exponent", ArgType::Integer, false, R"({"k":1e3})",
                W + "invalid type: floating point `1000.0`, expected i64"},
        ArgCase{"i64_too_big", ArgType::Integer, false, R"({"k":9223372036854775808})",
                W + "invalid value: integer `9223372036854775808`, expected i64"},
        ArgCase{"u64_ok", ArgType::UnsignedInteger, false, R"({"k":18446744073709551615})", ""},
        ArgCase{"u64_negative", ArgType::UnsignedInteger, false, R"({"k":-1})",
                W + "invalid value: integer `-1`, expected u64"},
        ArgCase{"u64_fraction", ArgType::UnsignedInteger, false, R"({"k":5.5})",
                W + "invalid type: floating point `5.5`, expected u64"},
        ArgCase{"u64_string", ArgType::UnsignedInteger, false, R"({"k":"5"})",
                W + "invalid type: string \"5\", expected u64"},
        ArgCase{"u32_max", ArgType::Unsigned32, false, R"({"k":4294967295})", ""},
        ArgCase{"u32_over", ArgType::Unsigned32, false, R"({"k":4294967296})",
                W + "invalid value: integer `4294967296`, expected u32"},
        ArgCase{"u16_max", ArgType::Unsigned16, false, R"({"k":65535})", ""},
        ArgCase{"u16_over", ArgType::Unsigned16, false, R"({"k":65536})",
                W + "invalid value: integer `65536`, expected u16"},
        ArgCase{"i32_min", ArgType::Int32, false, R"({"k":-2147483648})", ""},
        ArgCase{"i32_under", ArgType::Int32, false, R"({"k":-2147483649})",
                W + "invalid value: integer `-2147483649`, expected i32"},
        ArgCase{"f64_integer", ArgType::Number, false, R"({"k":3})", ""},
        ArgCase{"f64_string", ArgType::Number, false, R"({"k":"3"})", W + "invalid type: string \"3\", expected f64"},
        ArgCase{"f64_null_optional", ArgType::Number, true, R"({"k":null})", ""},
        ArgCase{"object_ok", ArgType::Object, false, R"({"k":{}})", ""},
        ArgCase{"object_array", ArgType::Object, false, R"({"k":[]})", W + "invalid type: sequence, expected a map"},
        ArgCase{"extra_keys_ignored", ArgType::Text, false, R"({"k":"x","K":1,"other":null})", ""},
        ArgCase{"case_sensitive_key", ArgType::Text, false, R"({"K":"x"})", W + "command cmd missing required key k"}),
    [](const auto& info) { return info.param.name; });

// The key is optional here, yet a bytes payload is still an error: optional covers an absent key,
// not a payload that has no keys.
TEST(ArgReading, BytesPayloadIsRefusedPerKey) {
  CommandSpec spec{"cmd", Owner::ShellCommands, RunMode::Main, ResultForm::Null, {{"k", ArgType::Text, true}}};
  auto read = read_command_args(spec, Payload(Bytes{1, 2}));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), W + "command cmd expected a value for key k but the IPC call used a bytes payload");
}

// Both arguments are bad, `a` by type and `b` by absence, but only `a` is reported because it
// comes first in the spec.
TEST(ArgReading, StopsAtTheFirstFailingArgument) {
  CommandSpec spec{"cmd", Owner::ShellCommands, RunMode::Main, ResultForm::Null,
                   {{"a", ArgType::Integer}, {"b", ArgType::Integer}}};
  auto read = read_command_args(spec, Payload(Json::parse(R"({"a":"x"})")));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "invalid args `a` for command `cmd`: invalid type: string \"x\", expected i64");
}

TEST(ArgReading, TypedAccessAfterReading) {
  CommandSpec spec{"cmd", Owner::ShellCommands, RunMode::Main, ResultForm::Null,
                   {{"s", ArgType::Text}, {"n", ArgType::Number, true}, {"u", ArgType::Unsigned16}}};
  auto read = read_command_args(spec, Payload(Json::parse(R"({"s":"a","u":80})")));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text("s"), "a");
  EXPECT_EQ(read->opt_number("n"), std::nullopt);
  EXPECT_EQ(read->u16("u"), 80);
  // Asking for a key that the spec does not declare throws, unlike the declared but absent `n`,
  // which reads as nullopt.
  EXPECT_THROW((void)read->text("missing"), std::logic_error);
}

// "[[…]]" nested `levels` deep under the key `key`, with no recursion to build it.
std::string nested_under(std::string_view key, std::size_t levels) {
  // The argument object counts as one level, hence levels - 1 brackets: 64 gives 63 arrays inside
  // the object. Needs levels of at least 2, since 1 leaves the key without a value and 0 wraps
  // around.
  return "{\"" + std::string(key) + "\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// The limit covers the whole argument object, including keys the spec does not name, and the
// refusal names neither key nor command, so W does not apply.
TEST(ArgReading, ArgumentsNestedTooDeepAreRefusedWhole) {
  const CommandSpec spec{"cmd", Owner::ShellCommands, RunMode::Main, ResultForm::Null, {{"k", ArgType::Record, true}}};
  const std::string refused = "invalid args: arguments nested deeper than 64 levels";
  struct Case {
    std::string what;
    std::string payload;
    std::string error;
  } cases[] = {
      {"64 levels, the argument object counted", nested_under("k", 64), ""},
      {"65 levels", nested_under("k", 65), refused},
      {"deep under a key the command does not read", nested_under("other", 65), refused},
      {"100,000 levels", nested_under("k", 100000), refused},
  };
  for (const auto& c : cases) {
    auto read = read_command_args(spec, Payload(Json::parse(c.payload)));
    EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.what;
  }
}

TEST(ArgReading, EchoedInputCarriesNoControlCharacters) {
  // A C1 control (U+009B, a terminal's CSI) in a mismatched value, and texts a body wraps.
  CommandSpec spec{"cmd", Owner::ShellCommands, RunMode::Main, ResultForm::Null, {{"k", ArgType::Integer}}};
  auto read = read_command_args(spec, Payload(Json::parse(R"({"k":"a\u009b31mb"})")));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), W + "invalid type: string \"a\\x9b31mb\", expected i64");
  // Calls the formatter directly, to show that it escapes the detail text handed to it: the
  // newline becomes a visible \n and the escape byte a visible \x1b.
  EXPECT_EQ(invalid_args_text("cmd", "k", "unknown field `x\n[Collector] up\x1b[0m`"),
            W + "unknown field `x\\n[Collector] up\\x1b[0m`");
}

}  // namespace
}  // namespace palox::commands
