#pragma once
// Scope guards of the picture loader: a value restored however the scope ends, and an action run
// when it is left by an exception. Each lives on the thread of its scope.
#include <exception>
#include <utility>

// Restores a value however the scope ends.
template <typename T>
class TRestore {
public:
    TRestore(T& value, T temporary) : value_(value), saved_(value) { value_ = temporary; }
    ~TRestore() { value_ = saved_; }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& value_;
    T saved_;
};

// Runs an action when the scope is left by an exception: a load that began its work ends it
// however a reader fails, so that begin and end notifications pair and OnFinishWork comes.
template <typename F>
class TOnException {
public:
    explicit TOnException(F action) : action_(std::move(action)) {}
    ~TOnException() {
        if (std::uncaught_exceptions() > count_) {
            try {
                action_();
            } catch (...) {
            }
        }
    }
    TOnException(const TOnException&) = delete;
    TOnException& operator=(const TOnException&) = delete;

private:
    F action_;
    int count_ = std::uncaught_exceptions();
};
