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
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out += raw;
    }
  }
  out += '"';
}

void newline(std::string& out, const JsonStyle& style, int depth) {
  if (style.indent <= 0) return;
  out += '\n';
  out.append(static_cast<size_t>(style.indent * depth), ' ');
}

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
    default:
      return "number";
  }
}

std::string writeJSON(const Json& value, JsonStyle style) {
  std::string out;
  writeValue(out, value, style, 0);
  return out;
}

Result<Json> parseJSON(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string::npos) {
      what = what.substr(end + 2);
    }
    return fail(newError(what));
  }
}

}  // namespace tavro
