#pragma once

#include "platform/foundation/Error.h"

#include <QtGlobal>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

/// A value or the `Error` that prevented it; the stand-in for `std::expected<T, Error>`.
///
/// Reading `value()` of a failed result (or `error()` of a successful one) is a programming error
/// and asserts.
template<class T> class Result
{
    static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is ambiguous");

public:
    using ValueType = T;

    Result(const T &value) : m_data(std::in_place_index<0>, value) {}
    Result(T &&value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(const Error &error) : m_data(std::in_place_index<1>, error) {}
    Result(Error &&error) : m_data(std::in_place_index<1>, std::move(error)) {}
    /// Converts anything T can be built from (a string literal for a QString, for example).
    template<class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U &&value)
        : m_data(std::in_place_index<0>, T(std::forward<U>(value)))
    {
    }

    bool hasValue() const { return m_data.index() == 0; }
    bool hasError() const { return m_data.index() == 1; }
    explicit operator bool() const { return hasValue(); }
    /// True when the failure is a cooperative cancellation.
    bool isCancelled() const { return hasError() && error().isCancellation(); }

    const T &value() const &
    {
        Q_ASSERT_X(hasValue(), "Result::value", "the result holds an error");
        return std::get<0>(m_data);
    }
    T &value() &
    {
        Q_ASSERT_X(hasValue(), "Result::value", "the result holds an error");
        return std::get<0>(m_data);
    }
    T &&value() &&
    {
        Q_ASSERT_X(hasValue(), "Result::value", "the result holds an error");
        return std::get<0>(std::move(m_data));
    }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    const Error &error() const
    {
        Q_ASSERT_X(hasError(), "Result::error", "the result holds a value");
        return std::get<1>(m_data);
    }

    T valueOr(T fallback) const { return hasValue() ? std::get<0>(m_data) : std::move(fallback); }

    friend bool operator==(const Result &a, const Result &b) requires requires(const T &x)
    {
        x == x;
    }
    {
        return a.m_data == b.m_data;
    }

private:
    std::variant<T, Error> m_data;
};

/// Success without a value, or an `Error`.
template<> class Result<void>
{
public:
    using ValueType = void;

    Result() = default;
    Result(const Error &error) : m_error(error) {}
    Result(Error &&error) : m_error(std::move(error)) {}

    bool hasValue() const { return !m_error.has_value(); }
    bool hasError() const { return m_error.has_value(); }
    explicit operator bool() const { return hasValue(); }
    bool isCancelled() const { return hasError() && m_error->isCancellation(); }
    /// Does nothing; there for generic code that reads `value()` from any result.
    void value() const { Q_ASSERT_X(hasValue(), "Result::value", "the result holds an error"); }

    const Error &error() const
    {
        Q_ASSERT_X(hasError(), "Result::error", "the result holds a value");
        return *m_error;
    }

    friend bool operator==(const Result &a, const Result &b) { return a.m_error == b.m_error; }

private:
    std::optional<Error> m_error;
};

/// True for `Result<X>` types.
template<class R> inline constexpr bool isResult = false;
template<class X> inline constexpr bool isResult<Result<X>> = true;

} // namespace platform
