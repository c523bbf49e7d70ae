// A message pair: the Indonesian text first, the English second, with the same placeholders.
// Built only from two literals, checked at compile time against the values given with it.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "base/format.hpp"
#include "base/language.hpp"

namespace tavro {

namespace detail {
// Not constexpr: reaching it during constant evaluation makes the build fail with its name.
inline void message_pair_placeholders_differ() {}
inline void message_pair_needs_an_integer_for_percent_d() {}
inline void message_pair_value_count_differs() {}
}  // namespace detail

template <class... Args>
class Msg {
 public:
  template <size_t N1, size_t N2>
  consteval Msg(const char (&id)[N1], const char (&en)[N2]) : id_(id, N1 - 1), en_(en, N2 - 1) {
    const VerbList a = verbsOf(id_);
    const VerbList b = verbsOf(en_);
    if (!(a == b)) detail::message_pair_placeholders_differ();
    if (a.count != static_cast<int>(sizeof...(Args))) detail::message_pair_value_count_differs();
    constexpr bool integral[] = {std::is_integral_v<std::remove_cvref_t<Args>>..., false};
    for (int i = 0; i < a.count && i < 16; ++i) {
      if (a.verbs[i] == 'd' && !integral[i]) detail::message_pair_needs_an_integer_for_percent_d();
    }
  }

  std::string_view id() const { return id_; }
  std::string_view en() const { return en_; }

 private:
  std::string_view id_;
  std::string_view en_;
};

// The pair type for the values `A...`; the values' types are deduced from the call.
template <class... A>
using MsgFor = Msg<std::type_identity_t<std::decay_t<A>>...>;

// A value that reads differently in each language (a server's message and its English one, a
// heading): each text of a pair takes its own.
struct Bilingual {
  std::string id;
  std::string en;
};

template <class T>
const T& inIndonesian(const T& value) {
  return value;
}
inline const std::string& inIndonesian(const Bilingual& value) {
  return value.id;
}
template <class T>
const T& inEnglish(const T& value) {
  return value;
}
inline const std::string& inEnglish(const Bilingual& value) {
  return value.en;
}

// The pair's two texts with their values, and the one of `language`.
template <class... A>
std::string indonesianText(MsgFor<A...> m, const A&... args) {
  return format(m.id(), inIndonesian(args)...);
}
template <class... A>
std::string englishText(MsgFor<A...> m, const A&... args) {
  return format(m.en(), inEnglish(args)...);
}
template <class... A>
std::string textIn(Language language, MsgFor<A...> m, const A&... args) {
  return language == Language::English ? englishText(m, args...) : indonesianText(m, args...);
}

}  // namespace tavro
