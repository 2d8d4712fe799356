// A variable of the process's environment for one test or case, put back as it was afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testkit {

class ScopedEnvironment {
  public:
    // Sets `name` to `value` (leaves it as it is for a null value) until the scope ends.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace testkit
