#pragma once
// Errors are values: every fallible call returns Result<T>.
#include <expected>
#include <string>
#include <utility>

namespace vemlo::shell {

struct Error {
  enum class Kind { toolkit, other };
  std::string message;
  Kind kind = Kind::other;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, Error::Kind kind = Error::Kind::other) {
  return std::unexpected(Error{std::move(message), kind});
}

}  // namespace vemlo::shell
