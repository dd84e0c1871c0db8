// What an operation, the link or a store gives back: its value, or a failure
// that carries its kind (what the caller may act on) and its message (what
// the user is told, as it is to be shown). The window decides how to show a
// failure; the command line how to exit.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qm7rt {

enum class FailureKind {
    NoAnswer,   // the tool gave no good answer: the port, a time-out, a checksum, malformed frames
    Refused,    // the tool or the board answered that it did not do it ("Err", "NAK")
    BadAnswer,  // an answer, but not of the kind asked for
    WrongBoard, // the board on the tool is not the one the window's values belong to
    Invalid,    // what was given cannot be used: nothing was sent or stored
    Storage,    // a store or a file could not be read or written
    NotFound,   // nothing by that name
    NotSettled, // an instrument did not reach or hold its point in its time
    WrongInstrument,  // an instrument is not the one the settings name
};

struct Failure {
    FailureKind kind = FailureKind::Invalid;
    std::string message;
    bool operator==(const Failure&) const = default;
};

// F: Failure, or a failure that is one with details of its own (an
// instrument's failures name the command they happened on).
template <class T, class F = Failure>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(F failure) : v_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    T valueOr(T other) const& { return ok() ? value() : std::move(other); }

    const F& failure() const& { return std::get<1>(v_); }
    FailureKind kind() const { return failure().kind; }
    // The failure's message; empty for a value.
    std::string message() const { return ok() ? std::string() : failure().message; }

    // A value equal to v; a failure equals no value.
    friend bool operator==(const Result& r, const T& v) { return r.ok() && r.value() == v; }

private:
    std::variant<T, F> v_;
};

// Done, or why not.
template <class F>
class [[nodiscard]] Result<void, F> {
public:
    Result() = default;
    Result(F failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    const F& failure() const& { return *failure_; }
    FailureKind kind() const { return failure_->kind; }
    std::string message() const { return failure_ ? failure_->message : std::string(); }

private:
    std::optional<F> failure_;
};

}  // namespace qm7rt
