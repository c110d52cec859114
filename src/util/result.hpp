#pragma once
// Errors are values: one message, a kind that callers can test, and wrapping
// that puts a short context in front ("send: request timed out").
#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vd {

enum class ErrorKind {
  Generic,
  NotFound,          // a missing file, folder, entry or resource
  Permission,        // the operating system refused access
  AlreadyExists,     // something we will not overwrite is in the way
  Canceled,          // the caller's context was cancelled
  DeadlineExceeded,  // the caller's context ran out of time
  Timeout,           // a time limit of our own expired
  InvalidArgument,   // bad input from a caller
  Parse,             // malformed data
  Io,                // a read or write failed
  Network,           // a connection could not be made or broke
  Unsupported,
  Plugin,            // the plugin failed the operation; the message is its own
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Generic)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  bool is(ErrorKind k) const { return kind_ == k; }

  // "context: message", keeping the kind of the cause.
  Error wrap(std::string_view context) const {
    std::string m(context);
    m += ": ";
    m += message_;
    return Error(std::move(m), kind_);
  }

  friend bool operator==(const Error& a, const Error& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Generic;
};

// Result<T>: a value or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(v_); }

  T value_or(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(!ok()); return *err_; }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

inline Status okStatus() { return {}; }

}  // namespace vd
