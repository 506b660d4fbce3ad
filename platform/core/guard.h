#pragma once
// Nothing is thrown across a library boundary, a message handler or a
// thread's entry: an exception (running out of memory included) becomes the
// caller's failure result.
#include <type_traits>

namespace plat {

template <typename F, typename R = std::invoke_result_t<F&>>
requires(!std::is_void_v<R>) R Guarded(F&& f, std::type_identity_t<R> failure)
noexcept {
  try {
    return f();
  } catch (...) {
    return failure;
  }
}

// For functions without a result: the exception is swallowed.
template <typename F>
requires std::is_void_v<std::invoke_result_t<F&>>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace plat
