#pragma once
// An environment variable set (or unset) for a scope, for the programs
// started in it, and put back as it was when the scope ends.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace KxTest {

class ScopedEnv {
public:
    // value nullopt: the variable unset for the scope.
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* previous = std::getenv(name_.c_str()))
            previous_ = previous;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedEnv()
    {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const std::string name_;
    std::optional<std::string> previous_;
};

} // namespace KxTest
