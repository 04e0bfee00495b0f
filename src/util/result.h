#pragma once
// Errors travel upwards as values. A lower layer returns an Error whose
// message is built by wrapping ("failed to parse auth file: " + inner), so the
// top level only has to print err.message().

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmo {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }

    // Puts context in front of this error: wrap("failed to x") gives
    // "failed to x: <this message>".
    Error wrap(const std::string& context) const { return Error(context + ": " + message_); }

private:
    std::string message_;
};

// A value or an error, exactly one of them meaningful.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// An operation that yields nothing but may fail. Like every Result it is
// true on success: `if (!saved) return saved.error();`.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;  // success
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

// The success of an operation that yields nothing: `return velmo::ok();`.
inline Result<void> ok() { return {}; }

}  // namespace velmo

// Hands a failure on: when the Result that `expr` gives has failed, the
// enclosing function (which returns a Result of any kind) returns its error;
// otherwise it goes on. VELMO_TRY_WRAP puts context in front of the error
// ("context: error"), as Error::wrap does.
#define VELMO_TRY(expr)                                                      \
    do {                                                                     \
        if (auto velmoTried_ = (expr); !velmoTried_) return velmoTried_.error(); \
    } while (false)
#define VELMO_TRY_WRAP(expr, context)                                                   \
    do {                                                                                \
        if (auto velmoTried_ = (expr); !velmoTried_) return velmoTried_.error().wrap(context); \
    } while (false)
