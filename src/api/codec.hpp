// The JSON codec of the records: one field table per record serves both reading and writing, so key
// order and the omit-when-empty rules live in one place. Decoding never throws: a wrong type is an
// error value. Only the files that write field tables or decode envelopes include it.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/format.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace tavro::api {

template <class R>
struct Field {
  const char* key;
  bool omitEmpty;
  std::function<bool(const R&)> isEmpty;
  std::function<Json(const R&)> write;
  std::function<Error(R&, const Json&)> read;
};

// A record: a type with its own toJSON and fromJSON (records.hpp declares them, records.cpp writes
// them from the field tables), found by argument-dependent lookup.
template <class R>
concept Record = requires(const R& in, R& out, const Json& j) {
  { toJSON(in) } -> std::same_as<Json>;
  { fromJSON(out, j, "") } -> std::same_as<Error>;
};

template <class T>
struct Codec;

inline Error typeError(const Json& j, const char* key, const char* type) {
  std::string what = jsonKind(j);
  if (j.is_number()) what += " " + j.dump();
  return errorf("json: cannot unmarshal %s into field %s of type %s", what, key, type);
}

template <>
struct Codec<std::string> {
  static bool empty(const std::string& v) { return v.empty(); }
  static Json write(const std::string& v) { return v; }
  static Error read(std::string& v, const Json& j, const char* key) {
    if (j.is_null()) return {};
    if (!j.is_string()) return typeError(j, key, "string");
    v = j.get<std::string>();
    return {};
  }
};

template <>
struct Codec<bool> {
  static bool empty(bool v) { return !v; }
  static Json write(bool v) { return v; }
  static Error read(bool& v, const Json& j, const char* key) {
    if (j.is_null()) return {};
    if (!j.is_boolean()) return typeError(j, key, "bool");
    v = j.get<bool>();
    return {};
  }
};

template <class I>
requires(std::is_same_v<I, int32_t> || std::is_same_v<I, int64_t>) struct Codec<I> {
  static bool empty(I v) { return v == 0; }
  static Json write(I v) { return v; }
  static Error read(I& v, const Json& j, const char* key) {
    const char* type = sizeof(I) == 4 ? "int32" : "int64";
    if (j.is_null()) return {};
    if (j.is_number_unsigned()) {
      auto u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<I>::max())) return typeError(j, key, type);
      v = static_cast<I>(u);
      return {};
    }
    if (j.is_number_integer()) {
      auto s = j.get<int64_t>();
      if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max())
        return typeError(j, key, type);
      v = static_cast<I>(s);
      return {};
    }
    return typeError(j, key, type);
  }
};

template <>
struct Codec<Time> {
  static bool empty(const Time& v) { return v.isZero(); }
  static Json write(const Time& v) { return formatRFC3339(v); }
  static Error read(Time& v, const Json& j, const char* key) {
    if (j.is_null()) return {};
    if (!j.is_string()) return typeError(j, key, "time");
    auto t = parseRFC3339(j.get<std::string>());
    if (!t) return errorf("parsing time %q: not an RFC 3339 time", j.get<std::string>());
    v = *t;
    return {};
  }
};

template <>
struct Codec<Json> {
  static bool empty(const Json& v) { return v.is_null(); }
  static Json write(const Json& v) { return v; }
  static Error read(Json& v, const Json& j, const char*) {
    v = j;
    return {};
  }
};

// A JSON value carried unread: absent stays absent, anything else (null included) is kept.
template <>
struct Codec<std::optional<Json>> {
  static bool empty(const std::optional<Json>& v) { return !v; }
  static Json write(const std::optional<Json>& v) { return v ? *v : Json(nullptr); }
  static Error read(std::optional<Json>& v, const Json& j, const char*) {
    v = j;
    return {};
  }
};

// A record or none, a point in time or none.
template <class T>
struct Codec<std::optional<T>> {
  static bool empty(const std::optional<T>& v) { return !v; }
  static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
  static Error read(std::optional<T>& v, const Json& j, const char* key) {
    if (j.is_null()) {
      v.reset();
      return {};
    }
    T value{};
    if (Error e = Codec<T>::read(value, j, key)) return e;
    v = std::move(value);
    return {};
  }
};

// A list that keeps null apart from []: nullopt is null.
template <class T>
struct Codec<std::optional<std::vector<T>>> {
  static bool empty(const std::optional<std::vector<T>>& v) { return !v || v->empty(); }
  static Json write(const std::optional<std::vector<T>>& v) {
    if (!v) return Json(nullptr);
    Json out = Json::array();
    for (const auto& item : *v) out.push_back(Codec<T>::write(item));
    return out;
  }
  static Error read(std::optional<std::vector<T>>& v, const Json& j, const char* key) {
    if (j.is_null()) {
      v.reset();
      return {};
    }
    if (!j.is_array()) return typeError(j, key, "list");
    std::vector<T> items;
    items.reserve(j.size());
    for (const auto& element : j) {
      T item{};
      if (Error e = Codec<T>::read(item, element, key)) return e;
      items.push_back(std::move(item));
    }
    v = std::move(items);
    return {};
  }
};

template <Record R>
struct Codec<R> {
  static bool empty(const R&) { return false; }
  static Json write(const R& r) { return toJSON(r); }
  static Error read(R& r, const Json& j, const char* key) { return fromJSON(r, j, key); }
};

// The record written from its field table: every field in order, those marked omitted when empty.
template <class R>
Json writeFields(const R& r, const std::vector<Field<R>>& fields) {
  Json out = Json::object();
  for (const auto& f : fields) {
    if (f.omitEmpty && f.isEmpty(r)) continue;
    out[f.key] = f.write(r);
  }
  return out;
}

// The record read through its field table: null leaves it as it is, unknown keys are passed over.
template <class R>
Error readFields(R& r, const Json& j, const char* key, const std::vector<Field<R>>& fields) {
  if (j.is_null()) return {};
  if (!j.is_object()) return typeError(j, key, "object");
  for (const auto& f : fields) {
    auto it = j.find(f.key);
    if (it == j.end()) continue;
    if (Error e = f.read(r, *it)) return e;
  }
  return {};
}

// A field of record R held in member `m` (of R or of a base of R).
template <class R, class M, class B>
requires std::is_base_of_v<B, R> Field<R> field(const char* key, M B::*m, bool omitEmpty = false) {
  return Field<R>{key, omitEmpty, [m](const R& r) { return Codec<M>::empty(r.*m); },
                  [m](const R& r) { return Codec<M>::write(r.*m); },
                  [m, key](R& r, const Json& j) { return Codec<M>::read(r.*m, j, key); }};
}

inline constexpr bool omit = true;

}  // namespace tavro::api
