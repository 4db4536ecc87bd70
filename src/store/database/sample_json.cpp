/*
 * Parses JSON lists of telemetry and ping samples into records, with error messages that carry
 * line and column. parse_list drives a Reader over the text: for each array element it makes an
 * empty record, builds a table of fields bound to that record, and lets read_record match the
 * object's keys against the table. The as_ functions then check each value's type and convert it.
 * The first error anywhere throws a Fault, which parse_list turns into an error result, so a list
 * is accepted whole or not at all.
 */
#include "store/database/sample_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "utils/json_errors.h"

namespace palox::database {
namespace {

// A scalar read from the text, or a marker for a nested value that was only checked.
struct Value {
  // Integer means that the number fits a signed 64-bit value; Unsigned is used only for whole
  // numbers above that range. The default Null makes Value{} a JSON null.
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_value = 0;
  double real = 0;
  std::string text;
  // The digits as they stood in the text, so that an error about an integer that is too large can
  // quote them.
  std::string number_text;

  // Serves the type error messages only. The content of arrays and objects was not kept, so they
  // come back empty.
  nlohmann::json as_json() const {
    switch (kind) {
      case Kind::Null: return nullptr;
      case Kind::Boolean: return boolean;
      case Kind::Integer: return integer;
      case Kind::Unsigned: return unsigned_value;
      case Kind::Float: return real;
      case Kind::String: return text;
      case Kind::Array: return nlohmann::json::array();
      case Kind::Object: return nlohmann::json::object();
    }
    return nullptr;
  }
};

// Thrown by Reader::fail and caught in parse_list; it does not derive from std::exception, so a
// handler for that type would miss it.
struct Fault {
  std::string message;
};

// A small recursive reader that keeps line and column of the last character consumed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The position is that of the last consumed character, so callers choose what to consume before
  // they fail. Being noreturn, it also lets the as_ functions end without a return value.
  [[noreturn]] void fail(const std::string& what) const {
    throw Fault{what + " at line " + std::to_string(line_) + " column " + std::to_string(column_)};
  }

  void skip_ws() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // The '\0' at the end of the text matches no JSON token, so callers can compare the result
  // without testing for the end first.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Must not be called at the end of the text, as it does not check. Columns count bytes, not
  // characters; a newline sets the column to 0, so the first byte of the next line is column 1.
  char advance() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    return c;
  }

  // Reads exactly one value of any kind. Scalars are returned with their content; an array or
  // object is checked to its end and returned as a bare kind.
  Value read_value(int depth) {
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    const char c = peek();
    if (c == '"') {
      Value v;
      v.kind = Value::Kind::String;
      v.text = read_string();
      return v;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    if (c == '[' || c == '{') {
      skip_nested(depth);
      Value v;
      v.kind = c == '[' ? Value::Kind::Array : Value::Kind::Object;
      return v;
    }
    if (consume_word("true")) return bool_value(true);
    if (consume_word("false")) return bool_value(false);
    if (consume_word("null")) return Value{};
    // Consumes the offending character so that the error points at it: for the text [? the message
    // says column 2.
    advance();
    fail("expected value");
  }

  std::string read_string() {
    advance();  // opening quote
    std::string out;
    while (true) {
      if (at_end()) fail("EOF while parsing a string");
      const char c = advance();
      if (c == '"') return out;
      // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
      // every non-ASCII character would be refused as a control character. Such bytes are copied
      // as they are.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) fail("EOF while parsing a string");
      const char e = advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': append_utf8(out, read_code_point()); break;
        default: fail("invalid escape");
      }
    }
  }

  // Reads "[", then calls `element` for each element until "]".
  void read_array(const std::function<void()>& element) {
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    if (peek() != '[') {
      // Reads the wrong value completely, so that the error can name its type and points at its
      // end. If that value is itself malformed, its own syntax error is reported instead.
      const Value v = read_value(0);
      fail(utils::invalid_type(v.as_json(), "a sequence"));
    }
    advance();
    skip_ws();
    if (peek() == ']') {
      advance();
      return;
    }
    // The empty list is already handled, so an element must follow. The callback has to consume
    // exactly one value, because the loop next expects a comma or the closing bracket.
    while (true) {
      element();
      skip_ws();
      if (at_end()) fail("EOF while parsing a list");
      const char c = advance();
      if (c == ']') return;
      if (c != ',') fail("expected `,` or `]`");
      skip_ws();
      if (peek() == ']') fail("trailing comma");
    }
  }

  // Reads "{", then calls `member` with each key (the reader is placed at its value).
  void read_object(std::string_view expected, const std::function<void(const std::string&)>& member) {
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    if (peek() != '{') {
      // As in read_array, the wrong value is consumed first. For the list [7] the error therefore
      // stands at column 2, on the 7.
      const Value v = read_value(1);
      fail(utils::invalid_type(v.as_json(), expected));
    }
    advance();
    skip_ws();
    if (peek() == '}') {
      advance();
      return;
    }
    while (true) {
      skip_ws();
      if (at_end()) fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        fail("key must be a string");
      }
      const std::string key = read_string();
      skip_ws();
      if (at_end()) fail("EOF while parsing an object");
      if (advance() != ':') fail("expected `:`");
      // The callback must consume the value even when it has no use for the key; otherwise the
      // next character would not be the expected comma or brace.
      member(key);
      skip_ws();
      if (at_end()) fail("EOF while parsing an object");
      const char c = advance();
      if (c == '}') return;
      if (c != ',') fail("expected `,` or `}`");
      skip_ws();
      if (peek() == '}') fail("trailing comma");
    }
  }

  // Only whitespace may follow the list. For the text "[] x" the x is consumed before the failure,
  // which gives column 4.
  void expect_end() {
    skip_ws();
    if (!at_end()) {
      advance();
      fail("trailing characters");
    }
  }

 private:
  static Value bool_value(bool b) {
    Value v;
    v.kind = Value::Kind::Boolean;
    v.boolean = b;
    return v;
  }

  // Consumes the word only on a full match, else leaves the position alone. It does not look at
  // what follows: in "truex" the x is left for the caller to refuse.
  bool consume_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    for (std::size_t i = 0; i < word.size(); ++i) advance();
    return true;
  }

  // Checks the JSON grammar by hand before converting, since from_chars is looser about forms such
  // as leading zeros. After a leading 0 the number's whole part ends, so 01 leaves the 1 behind
  // and the caller fails on it.
  Value read_number() {
    const std::size_t start = pos_;
    bool is_float = false;
    if (peek() == '-') advance();
    if (peek() == '0') {
      advance();
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') advance();
    } else {
      fail("invalid number");
    }
    if (peek() == '.') {
      is_float = true;
      advance();
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      while (peek() >= '0' && peek() <= '9') advance();
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      advance();
      if (peek() == '+' || peek() == '-') advance();
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      while (peek() >= '0' && peek() <= '9') advance();
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    Value v;
    v.number_text = std::string(digits);
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    if (!is_float) {
      // Signed comes first, then unsigned, then float. 9223372036854775807 is an Integer,
      // 9223372036854775808 an Unsigned, and 18446744073709551616 fits neither and becomes a
      // Float, as does a negative number below the signed range.
      if (std::from_chars(first, last, v.integer).ec == std::errc()) {
        v.kind = Value::Kind::Integer;
        return v;
      }
      if (digits[0] != '-' && std::from_chars(first, last, v.unsigned_value).ec == std::errc()) {
        v.kind = Value::Kind::Unsigned;
        return v;
      }
    }
    v.kind = Value::Kind::Float;
    auto [ptr, ec] = std::from_chars(first, last, v.real);
    // A number such as 1e400 is an error rather than infinity.
    if (ec != std::errc() || !std::isfinite(v.real)) fail("number out of range");
    return v;
  }

  // Each digit shifts the earlier ones up by four bits: 00e9 goes through 0, 0 and 0xe to 0xe9.
  std::uint32_t read_hex4() {
    std::uint32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) fail("EOF while parsing a string");
      const char h = advance();
      cp <<= 4;
      if (h >= '0' && h <= '9') cp |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') cp |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') cp |= static_cast<std::uint32_t>(h - 'A' + 10);
      else fail("invalid escape");
    }
    return cp;
  }

  std::uint32_t read_code_point() {
    const std::uint32_t cp = read_hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
    if (cp < 0xD800 || cp > 0xDBFF) return cp;
    if (!consume_word("\\u")) fail("unexpected end of hex escape");
    const std::uint32_t low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
    // Each half gives ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }

  // Writes one to four bytes, with the length marked in the first and six bits in each that
  // follows. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  void skip_nested(int depth) {
    // Bounds the recursion, so that deeply nested input ends in an error and not in a stack
    // overflow. A member's value starts at depth 1, so 100 arrays inside each other pass and the
    // 101st fails.
    if (depth > 100) fail("recursion limit exceeded");
    if (peek() == '[') {
      read_array([&] { (void)read_value(depth + 1); });
    } else {
      read_object("a map", [&](const std::string&) { (void)read_value(depth + 1); });
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

// Field readers: each reads the value at the reader's position into its target.
std::int64_t as_i64(Reader& r, const Value& v) {
  // Only whole numbers written without point or exponent pass; 1.0 is a Float and is refused
  // although its value is integral.
  if (v.kind == Value::Kind::Integer) return v.integer;
  if (v.kind == Value::Kind::Unsigned) r.fail(utils::invalid_integer_value(v.number_text, "i64"));
  r.fail(utils::invalid_type(v.as_json(), "i64"));
}

// Accepts every number kind, so 25 and 25.0 give the same result. Whole numbers beyond 2^53 may be
// rounded.
double as_f64(Reader& r, const Value& v) {
  if (v.kind == Value::Kind::Integer) return static_cast<double>(v.integer);
  if (v.kind == Value::Kind::Unsigned) return static_cast<double>(v.unsigned_value);
  if (v.kind == Value::Kind::Float) return v.real;
  r.fail(utils::invalid_type(v.as_json(), "f64"));
}

std::string as_text(Reader& r, const Value& v) {
  if (v.kind == Value::Kind::String) return v.text;
  r.fail(utils::invalid_type(v.as_json(), "a string"));
}

bool as_bool(Reader& r, const Value& v) {
  if (v.kind == Value::Kind::Boolean) return v.boolean;
  r.fail(utils::invalid_type(v.as_json(), "a boolean"));
}

// One record's known keys: each reads its value; null counts as absent for optional keys.
struct Field {
  std::string_view key;
  bool required;
  std::function<void(Reader&, const Value&)> read;  // called for non-null values (and null of required keys)
};

// Keys may come in any order. Unknown keys are skipped, even when repeated, but their values must
// still be valid JSON.
void read_record(Reader& r, std::string_view expected, const std::vector<Field>& fields) {
  // Holds views of the table's keys, not of the key just read, because that string is gone once
  // its member is done.
  std::unordered_set<std::string_view> seen;
  r.read_object(expected, [&](const std::string& key) {
    for (const Field& f : fields) {
      if (f.key != key) continue;
      // Tested before the value is read, so a repeated known key fails even if its second value is
      // null.
      if (!seen.insert(f.key).second) r.fail(utils::duplicate_field(f.key));
      const Value v = r.read_value(1);
      // A null for an optional key leaves the target empty but still counts as seen. A null for a
      // required key goes to the reader, whose type check refuses it.
      if (v.kind != Value::Kind::Null || f.required) f.read(r, v);
      if (v.kind == Value::Kind::Null && f.required) r.fail(utils::invalid_type(v.as_json(), "a value"));
      return;
    }
    (void)r.read_value(1);
  });
  // Runs after the closing brace, so the error points there. With several keys missing, the first
  // in table order is the one named.
  for (const Field& f : fields) {
    if (f.required && !seen.contains(f.key)) r.fail(utils::missing_field(f.key));
  }
}

// The field table is built anew for each record, because its readers hold references into that
// record. They are used only while read_record runs, before the record is moved into the list.
template <class Record>
Result<std::vector<Record>> parse_list(std::string_view json, std::string_view expected,
                                       const std::function<std::vector<Field>(Record&)>& fields_of) {
  Reader r(json);
  std::vector<Record> records;
  try {
    r.read_array([&] {
      Record rec;
      read_record(r, expected, fields_of(rec));
      records.push_back(std::move(rec));
    });
    r.expect_end();
  } catch (const Fault& fault) {
    // Records read before the fault are dropped. Exceptions other than Fault pass through to the
    // caller.
    return std::unexpected(fault.message);
  }
  return records;
}

}  // namespace

Result<std::vector<VozedudozSample>> parse_vozedudoz_samples(std::string_view json) {
  // The returned reader refers to the record's member itself, so it stays valid after this lambda
  // has returned, for as long as the record lives.
  auto opt_f64 = [](std::optional<double>& target) {
    return [&target](Reader& r, const Value& v) { target = as_f64(r, v); };
  };
  auto parsed = parse_list<VozedudozSample>(json, "struct VozedudozSample", [&](VozedudozSample& s) {
    // Only timestamp is required, so {"timestamp":5} is a full sample whose other members are
    // empty. The table order decides nothing but the search order and which missing key is
    // reported.
    return std::vector<Field>{
        {"timestamp", true, [&s](Reader& r, const Value& v) { s.timestamp = as_i64(r, v); }},
        {"sessionId", false, [&s](Reader& r, const Value& v) { s.session_id = as_text(r, v); }},
        {"download", false, opt_f64(s.download)},
        {"upload", false, opt_f64(s.upload)},
        {"latency", false, opt_f64(s.latency)},
        {"dropRate", false, opt_f64(s.drop_rate)},
        {"power", false, opt_f64(s.power)},
        {"satellites", false, [&s](Reader& r, const Value& v) { s.satellites = as_i64(r, v); }},
        {"obstruction", false, opt_f64(s.obstruction)},
        {"gpsLat", false, opt_f64(s.gps_lat)},
        {"gpsLon", false, opt_f64(s.gps_lon)},
        {"gpsAlt", false, opt_f64(s.gps_alt)},
    };
  });
  if (!parsed) return std::unexpected("Invalid samples JSON: " + parsed.error());
  return parsed;
}

// Four keys are required here. A ping without a latency is valid: latencyMs may be missing or
// null, and success has to be true or false, not 0 or 1.
Result<std::vector<PingSample>> parse_ping_samples(std::string_view json) {
  auto parsed = parse_list<PingSample>(json, "struct PingSample", [](PingSample& s) {
    return std::vector<Field>{
        {"timestamp", true, [&s](Reader& r, const Value& v) { s.timestamp = as_i64(r, v); }},
        {"address", true, [&s](Reader& r, const Value& v) { s.address = as_text(r, v); }},
        {"targetKey", true, [&s](Reader& r, const Value& v) { s.target_key = as_text(r, v); }},
        {"success", true, [&s](Reader& r, const Value& v) { s.success = as_bool(r, v); }},
        {"location", false, [&s](Reader& r, const Value& v) { s.location = as_text(r, v); }},
        {"service", false, [&s](Reader& r, const Value& v) { s.service = as_text(r, v); }},
        {"sessionId", false, [&s](Reader& r, const Value& v) { s.session_id = as_text(r, v); }},
        {"latencyMs", false, [&s](Reader& r, const Value& v) { s.latency_ms = as_f64(r, v); }},
    };
  });
  if (!parsed) return std::unexpected("Invalid ping samples JSON: " + parsed.error());
  return parsed;
}

}  // namespace palox::database
