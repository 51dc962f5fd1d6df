/*
 * Owns a file descriptor and closes it when the owner goes away; a negative number stands for
 * none. Moving leaves -1 behind, so two objects don't close the same number. The read and write
 * loops carry on after a short count or a signal.
 */
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace platform {

/// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Taken by value, so the swap leaves the old descriptor in the argument, whose destructor
    // closes it.
    Descriptor& operator=(Descriptor other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }

    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }

    [[nodiscard]] bool WriteAll(std::span<const uint8_t> bytes) const {
        while (!bytes.empty()) {
            const ssize_t count = write(fd_, bytes.data(), bytes.size());
            if (count < 0 && errno != EINTR) return false;
            // With 10 bytes to go and a count of 4, the next round writes the last 6.
            if (count > 0) bytes = bytes.subspan(count);
        }
        return true;
    }

    /// All that is left of a file; nothing after an error.
    std::optional<std::string> ReadAll() const {
        std::string content;
        char chunk[4096];
        while (const ssize_t count = read(fd_, chunk, sizeof chunk)) {
            if (count < 0 && errno != EINTR) return std::nullopt;
            if (count > 0) content.append(chunk, count);
        }
        return content;
    }

private:
    int fd_;
};

}  // namespace platform
