// A message pair: the Indonesian text first, the English second, with the same placeholders.
// Built only from two literals, checked at compile time against the values given with it.
#pragma once

#include <string_view>
#include <type_traits>

#include "base/format.hpp"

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

}  // namespace tavro
