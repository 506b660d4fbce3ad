#pragma once
// Hook sets: the structs of callbacks (and the pointers beside them) that a
// view, dialog or frame declares for the steps of its work and that the
// program's wiring fills. Each set lists its members once, saying what an
// empty one means, in a HooksOf function beside the struct:
//
//   constexpr auto HooksOf(plat::hooks::Of<MyHooks>) {
//     using namespace plat::hooks;
//     return List(Wired("save", &MyHooks::save), Defaulted("run", &MyHooks::run));
//   }
//   static_assert(plat::hooks::Listed<MyHooks>());
//
// Listed() holds only while the list names every member (a base counts as
// one, listed with BaseSet), so a member added to the struct and not to its
// list does not compile. Walk() visits the members of a set as an object
// holds them, sets nested in it included; the program's own set-up is
// tested with it, so that a hook its step needs never stays empty unseen.
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace plat::hooks {

// What an empty member means.
enum class Empty {
  kSkipsStep,  // nothing else does the step: the program's wiring must set it
  kDefault,    // the owner does the step itself (its comment says how)
  kValue,      // a plain value, not a hook
};

template <class T>
struct Of {};

template <class T, class M>
struct Member {
  const char* name;
  M T::*ptr;
  Empty empty;
};

template <class T, class B>
struct BaseSet_ {
  const char* name;
};

template <class T, class M>
constexpr Member<T, M> Wired(const char* name, M T::*ptr) {
  return {name, ptr, Empty::kSkipsStep};
}
template <class T, class M>
constexpr Member<T, M> Defaulted(const char* name, M T::*ptr) {
  return {name, ptr, Empty::kDefault};
}
template <class T, class M>
constexpr Member<T, M> Value(const char* name, M T::*ptr) {
  return {name, ptr, Empty::kValue};
}
// The base B of set T, itself a listed set.
template <class T, class B>
constexpr BaseSet_<T, B> BaseSet(const char* name) {
  static_assert(std::is_base_of_v<B, T>);
  return {name};
}
template <class... E>
constexpr std::tuple<E...> List(E... entries) {
  return {entries...};
}

namespace detail {
// Converts to any member type: how many of it a set's braces take is the
// number of its members (a base counting as one).
struct AnyMember {
  template <class U>
  operator U() const noexcept;
};
template <class T, std::size_t... I>
constexpr bool TakesBraces(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyMember{})...}; };
}
template <class T, std::size_t N = 0>
constexpr std::size_t MemberCount() {
  if constexpr (N > 80 || !TakesBraces<T>(std::make_index_sequence<N + 1>{}))
    return N;
  else
    return MemberCount<T, N + 1>();
}
template <class T>
concept HasList = requires {
  HooksOf(Of<T>{});
};
template <class M>
bool IsSet(const M& m) {
  if constexpr (std::is_pointer_v<M>)
    return m != nullptr;
  else if constexpr (std::is_constructible_v<bool, const M&>)
    return static_cast<bool>(m);
  else
    return true;
}
}  // namespace detail

// The list names every member of T.
template <class T>
constexpr bool Listed() {
  static_assert(std::is_aggregate_v<T>, "a hook set is a plain struct");
  return detail::MemberCount<T>() == std::tuple_size_v<decltype(HooksOf(Of<T>{}))>;
}

// Told for each member: its path ("background.open"), what empty means, and
// whether it is set (values count as set).
using Visitor = std::function<void(const std::string& path, Empty empty, bool set)>;

template <class T>
void Walk(const T& set, const Visitor& visit, const std::string& prefix = {});

namespace detail {
template <class T, class M>
void WalkEntry(const T& set, const Member<T, M>& e, const Visitor& visit, const std::string& prefix) {
  const M& m = set.*(e.ptr);
  if constexpr (HasList<M>)
    Walk(m, visit, prefix + e.name + ".");
  else
    visit(prefix + e.name, e.empty, e.empty == Empty::kValue || IsSet(m));
}
template <class T, class B>
void WalkEntry(const T& set, const BaseSet_<T, B>&, const Visitor& visit, const std::string& prefix) {
  Walk(static_cast<const B&>(set), visit, prefix);
}
}  // namespace detail

template <class T>
void Walk(const T& set, const Visitor& visit, const std::string& prefix) {
  std::apply([&](const auto&... e) { (detail::WalkEntry(set, e, visit, prefix), ...); }, HooksOf(Of<T>{}));
}

}  // namespace plat::hooks
