#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace platform {

/// A short text that may be a PIN: it lives in one place, which is zeroed in the end.
class Secret {
public:
    static constexpr size_t kCapacity = 1024;

    Secret() = default;
    /// What exceeds the capacity is cut off.
    explicit Secret(std::string_view text) : size_(text.copy(bytes_, kCapacity)) {}
    Secret(const Secret&) = default;
    Secret& operator=(const Secret&) = default;
    ~Secret() {
        for (volatile char& byte : bytes_) byte = 0;
    }

    std::string_view View() const { return {bytes_, size_}; }

private:
    friend class Pipe;

    char bytes_[kCapacity] = {};
    size_t size_ = 0;
};

/// One end of a private two-way connection between a process and its child. It carries short texts, each as a whole.
class Pipe {
public:
    /// Starts a program, by its absolute path and without a shell, and connects to it. Null if it can't be started.
    /// Destroying the pipe closes it and waits for the child, which must end when its Receive fails.
    static std::unique_ptr<Pipe> ToChild(const std::string& program, const std::vector<std::string>& arguments);
    /// The child's end.
    static std::unique_ptr<Pipe> ToParent();

    virtual ~Pipe() = default;

    /// False if the other side is gone. A text is cut to the capacity of a Secret.
    virtual bool Send(std::string_view text) = 0;

    /// Waits for the next text. Nothing if the other side is gone.
    std::optional<Secret> Receive() {
        Secret text;
        const std::optional<size_t> size = ReceiveInto(text.bytes_, Secret::kCapacity);
        if (!size) return std::nullopt;
        text.size_ = *size;
        return text;
    }

private:
    virtual std::optional<size_t> ReceiveInto(char* buffer, size_t capacity) = 0;
};

/// Runs programs with the administrator's rights.
class Elevation : public Service<Elevation> {
public:
    static Elevation& Native();

    /// Has the system ask for those rights, runs the program and waits for it. True only if it ran and succeeded.
    [[nodiscard]] virtual bool Run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace platform
