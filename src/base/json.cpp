/*
 * Writes Json values as text in a chosen style and parses text with a nesting limit. Writing
 * recurses through writeValue, with strings and keys escaped by writeString and line breaks placed
 * by newline. Parsing feeds the library parser's events into DepthLimitedBuilder, which forwards
 * them to the library's own builder until the limit is passed; parseText turns the outcome,
 * including the library's exceptions, into a Result.
 */
#include "base/json.hpp"

#include "base/strings.hpp"

namespace tavro {
namespace {

void writeString(std::string& out, std::string_view s, const JsonStyle& style) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  while (!s.empty()) {
    Rune r = decodeRune(s);
    std::string_view raw = s.substr(0, r.width);
    s.remove_prefix(r.width);
    if (!r.valid) {
      out += "\\ufffd";
      continue;
    }
    char32_t c = r.value;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || (style.escapeHTML && (c == '<' || c == '>' || c == '&'))) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else if (c == 0x2028 || c == 0x2029) {
      // These two are escaped whatever escapeHTML says.
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out += raw;
    }
  }
  out += '"';
}

void newline(std::string& out, const JsonStyle& style, int depth) {
  // An indent of zero or less selects the compact form on one line.
  if (style.indent <= 0) return;
  out += '\n';
  out.append(static_cast<size_t>(style.indent * depth), ' ');
}

// depth is the level of the value's own closing bracket, and its members sit one deeper. With
// indent 2, members of the outermost object get 2 blanks and its closing brace none. Empty
// containers stay on one line.
void writeValue(std::string& out, const Json& v, const JsonStyle& style, int depth) {
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(out, style, depth + 1);
        writeString(out, it.key(), style);
        out += style.indent > 0 ? ": " : ":";
        writeValue(out, it.value(), style, depth + 1);
      }
      newline(out, style, depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        newline(out, style, depth + 1);
        writeValue(out, item, style, depth + 1);
      }
      newline(out, style, depth);
      out += ']';
      return;
    }
    case Json::value_t::string:
      writeString(out, v.get_ref<const std::string&>(), style);
      return;
    default:
      out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

}  // namespace

const char* jsonKind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    // Signed, unsigned and floating values are separate types in the library but one kind in JSON.
    default:
      return "number";
  }
}

std::string writeJSON(const Json& value, JsonStyle style) {
  std::string out;
  writeValue(out, value, style, 0);
  return out;
}

namespace {

// Builds the document like the library's own builder, but refuses to go deeper than the limit: a
// document of nested brackets otherwise costs memory and time far beyond its size.
class DepthLimitedBuilder {
 public:
  using Inner = nlohmann::detail::json_sax_dom_parser<Json>;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // The true makes the inner builder throw on a parse error, which parseText catches.
  explicit DepthLimitedBuilder(Json& result) : inner_(result, true) {}

  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return inner_.number_float(v, s); }
  bool string(string_t& v) { return inner_.string(v); }
  bool binary(binary_t& v) { return inner_.binary(v); }
  // deeper runs first, so the inner builder is not told of a container that is refused.
  bool start_object(std::size_t n) { return deeper() && inner_.start_object(n); }
  bool key(string_t& v) { return inner_.key(v); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t n) { return deeper() && inner_.start_array(n); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return inner_.parse_error(position, token, ex);
  }
  bool tooDeep() const { return tooDeep_; }
  bool failed() const { return inner_.is_errored(); }

 private:
  // Counts open containers, not the total: "[[],[]]" reaches depth 2, since end_array and
  // end_object count back down. Returning false makes the parser stop, and the flag lets parseText
  // tell this from a syntax error.
  bool deeper() {
    if (++depth_ <= kMaxJSONDepth) return true;
    tooDeep_ = true;
    return false;
  }
  Inner inner_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

std::string withoutLibraryPrefix(std::string what) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string::npos) {
    what = what.substr(end + 2);
  }
  return what;
}

// The text parser alone: Json::sax_parse would also build the binary formats' readers.
Result<Json> parseText(std::string_view text, bool whole) {
  Json result;
  DepthLimitedBuilder builder(result);
  try {
    auto input = nlohmann::detail::input_adapter(text.begin(), text.end());
    nlohmann::detail::parser<Json, decltype(input)> parser(std::move(input));
    // With whole set, text after the value is an error; without it parsing stops after the first
    // value.
    bool ok = parser.sax_parse(&builder, whole);
    // Tested before ok, because a refused container also makes sax_parse return false.
    if (builder.tooDeep()) {
      return fail(newError("JSON nested deeper than " + std::to_string(kMaxJSONDepth) + " levels"));
    }
    if (!ok || builder.failed()) return fail(newError("unexpected end of JSON input"));
  } catch (const nlohmann::json::exception& e) {
    return fail(newError(withoutLibraryPrefix(e.what())));
  }
  return result;
}

}  // namespace

Result<Json> parseJSON(std::string_view text) {
  return parseText(text, true);
}

// Unlike parseJSON, this passes the text through toValidUTF8 first and accepts further text after
// the first value.
Result<Json> parseFirstJSON(std::string_view text) {
  return parseText(toValidUTF8(text), false);
}

}  // namespace tavro
