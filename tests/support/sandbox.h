#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace test {

/// Sets an environment variable until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

/// A new folder that is removed with everything in it at the end of the scope.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

    /// Creates the file, and the folders above it, and returns its path.
    std::string Write(std::string_view name, std::string_view content) const;
    std::string Read(std::string_view name) const;

private:
    std::string path_;
};

/// A temporary KELVARIN_ROOT: the test sees no settings and no stores but its own.
class Sandbox : public TempFolder {
public:
    /// Stores a machine-wide value of the product's key.
    void Set(std::string_view name, std::string_view value) const;

private:
    ScopedEnvironment root_{"KELVARIN_ROOT", Path()};
};

/// While it lives, pauses take no time and move the clock forward instead.
class InstantClock : public platform::Clock {
public:
    std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now() + Slept(); }
    std::chrono::steady_clock::time_point Monotonic() override { return std::chrono::steady_clock::now() + Slept(); }
    void Sleep(std::chrono::milliseconds duration) override { slept_ += duration.count(); }

    std::chrono::milliseconds Slept() const { return std::chrono::milliseconds(slept_.load()); }

private:
    std::atomic<int64_t> slept_{0};
    platform::Replacement<platform::Clock> installed_{*this};
};

}  // namespace test
