// A small result type with the shape of C++23's std::expected. We carry our own because the
// fuzzing build uses clang 14, whose front end cannot compile libstdc++'s <expected>.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace quillet {

// Carries either a value or an error, with the error wrapped in Unexpected so that the
// constructors can tell the two apart even when both have the same type. A function returns a
// plain value or an Unexpected, and the caller tests the result before reading either side. The
// void form stores only an optional error, so empty means success.
template <class E>
class Unexpected {
public:
    explicit Unexpected(E e) : error_(std::move(e)) {}
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    // Without the two exclusions this template could take over copies of a non-const Expected and
    // errors meant for the constructor below.
    template <class U = T>
        requires std::is_constructible_v<T, U&&> &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Expected>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)
    Expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u).error()) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // On an error this throws std::bad_variant_access, as error() does on a value; operator* and
    // operator-> go through it too.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // Moving out leaves the index at 0, so has_value() stays true with a moved-from value.
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Expected(Unexpected<G> u) : error_(std::in_place, std::move(u).error()) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    // Dereferencing the empty optional is undefined, so has_value() must have returned false
    // before this is called.
    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

private:
    std::optional<E> error_;
};

}  // namespace quillet
