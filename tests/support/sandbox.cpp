/*
 * Gives tests surroundings of their own and undoes them at the end of the scope: environment
 * variables get their former state back, and temporary folders are deleted. Objects that set the
 * same variable have to end in reverse order, or an outdated value is restored.
 */
#include "tests/support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/settings.h"

namespace test {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    // Copied before setenv, which may invalidate the pointer. A variable that was set but empty is
    // restored as empty, not removed.
    if (const char* previous = getenv(name_.c_str())) previous_ = previous;
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

TempFolder::TempFolder() : path_(std::filesystem::temp_directory_path() / "kelvarin-test-XXXXXX") {
    // mkdtemp replaces the six X's in place, so path_ becomes the real name.
    if (!mkdtemp(path_.data())) throw std::runtime_error("cannot create " + path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code keeps the destructor from throwing over a file that can't be
    // removed.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(std::string_view name, std::string_view content) const {
    const std::filesystem::path path = Path(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string TempFolder::Read(std::string_view name) const {
    std::ostringstream content;
    content << std::ifstream(Path(name), std::ios::binary).rdbuf();
    return content.str();
}

void Sandbox::Set(std::string_view name, std::string_view value) const {
    if (!platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey, name, value)) {
        throw std::runtime_error("cannot write the settings");
    }
}

}  // namespace test
