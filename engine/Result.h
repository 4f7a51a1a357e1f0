#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace qel {

// A value, or the words of why there is none: what a loader or a probe gives back, so that
// a failure keeps the text its caller tells as it is ("Verdict in PATH must be transport or
// strict.") and no caller reads a value that is not there.
template <class T>
class Result {
  public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    static Result Failure(QString words) {
        return Result(std::in_place_index<1>, std::move(words));
    }

    bool ok() const { return held_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const { return std::get<0>(held_); }
    T& value() { return std::get<0>(held_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    // Only when not ok().
    const QString& error() const { return std::get<1>(held_); }

  private:
    template <std::size_t I, class U>
    Result(std::in_place_index_t<I> index, U&& held) : held_(index, std::forward<U>(held)) {}
    std::variant<T, QString> held_;
};

}  // namespace qel
