#pragma once

#include <map>
#include <optional>
#include <type_traits>

#include "sim/core/bytes.h"

namespace sim {

/// Saves or loads what a card keeps without power. A class names its fields once, for both directions:
///
///     void Persist(Archive& archive) { archive(value, triesLeft); }
///
/// Fields are numbers, enumerations, optionals, maps, sequences and classes with such a `Persist`.
class Archive {
public:
    /// An archive that saves.
    Archive() = default;
    /// An archive that loads. Running out of bytes throws `std::runtime_error`.
    explicit Archive(Bytes saved);

    template <class... Fields>
    void operator()(Fields&... fields) {
        (Field(fields), ...);
    }

    bool IsLoading() const { return loading_; }
    const Bytes& Saved() const { return bytes_; }

private:
    /// Saving writes `value` and returns it; loading returns the next number.
    uint64_t Number(uint64_t value);
    size_t Count(size_t count);

    template <class T>
    void Field(T& field) {
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            field = static_cast<T>(Number(static_cast<uint64_t>(field)));
        } else if constexpr (requires { field.Persist(*this); }) {
            field.Persist(*this);
        } else {
            field.resize(Count(field.size()));
            for (auto& element : field) Field(element);
        }
    }

    void Field(Bytes& field);

    template <class T>
    void Field(std::optional<T>& field) {
        if (Number(field.has_value()) == 0) return field.reset();
        if (!field) field.emplace();
        Field(*field);
    }

    template <class Name, class Value>
    void Field(std::map<Name, Value>& field) {
        std::vector<Name> names;
        names.reserve(field.size());
        for (const auto& entry : field) names.push_back(entry.first);
        Field(names);
        if (loading_) field.clear();
        for (const Name& name : names) Field(field[name]);
    }

    Bytes bytes_;
    size_t position_ = 0;
    bool loading_ = false;
};

}  // namespace sim
