#pragma once
// Scope guards: a counter raised for the length of a scope, a variable restored at its end.

#include <utility>

namespace mvn::Common {

// Adds one to a counter and takes it back when the scope ends, however it ends.
template <typename T>
class ScopedIncrement {
public:
    explicit ScopedIncrement(T& counter) : m_counter(counter) { ++m_counter; }
    ~ScopedIncrement() { --m_counter; }
    ScopedIncrement(const ScopedIncrement&) = delete;
    ScopedIncrement& operator=(const ScopedIncrement&) = delete;

private:
    T& m_counter;
};

// Gives a variable a value for the length of a scope and puts the old value back at its end.
template <typename T>
class AutoRestore {
public:
    AutoRestore(T& variable, T value) : m_variable(variable), m_old(std::move(variable))
    {
        m_variable = std::move(value);
    }
    explicit AutoRestore(T& variable) : m_variable(variable), m_old(variable) {}
    ~AutoRestore() { m_variable = std::move(m_old); }
    AutoRestore(const AutoRestore&) = delete;
    AutoRestore& operator=(const AutoRestore&) = delete;

private:
    T& m_variable;
    T m_old;
};

}  // namespace mvn::Common
