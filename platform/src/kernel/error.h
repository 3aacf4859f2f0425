// How the device's control code says a step failed: the host and the
// modules' own interfaces (everything behind the C API of platform/include)
// return an Error, a Result<T> (a value or an Error) or a Status (nothing,
// or an Error).
//
// An Error is the device result code a program would be given as its last
// error (ERROR_*) and one line for a person: what failed and why, no
// trailing newline ("cannot open /d/registry.reg: Permission denied").
// Errors travel up as values and are reported once, where they reach a
// person (a stderr line, a console ERR reply) or a program (SetLastError
// and the call's failure result); code in between passes them on, at most
// putting what it was doing before the line with within().
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "device/types.h"

namespace kernel {

class Error {
 public:
  // `code` is never ERROR_SUCCESS.
  Error(DWORD code, std::string message) : code_(code), message_(std::move(message)) {
    assert(code != ERROR_SUCCESS);
  }
  // A host call that failed with the errno `error` (never 0): the code
  // error_from_errno gives it (kernel/host_error.h), the line
  // "WHAT: the errno's text".
  static Error from_errno(int error, std::string_view what, bool writing = false);

  DWORD code() const { return code_; }
  const std::string& message() const { return message_; }
  // The same error with "CONTEXT: " before its line.
  Error within(std::string_view context) const;

  bool operator==(const Error&) const = default;

 private:
  DWORD code_;
  std::string message_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // A value, or anything a T is made from (a unique_ptr to a derived
  // class for one to its base).
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The error; only when !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success, or the error that prevented it.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The error; only when !ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace kernel
