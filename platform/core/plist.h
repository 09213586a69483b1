// XML property lists read and written through libplist; dictionaries keep the file's order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace core {

// Parses an XML (or binary) property list; none, with a message, when it is not one.
std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error = nullptr);
// Reads a property-list file.
std::optional<Value> readPropertyList(const std::string& path, std::string* error = nullptr);
// The XML form of a value (a none value gives an empty dictionary).
std::string propertyListXml(const Value& value);
// Writes the XML form to a file atomically.
bool writePropertyList(const std::string& path, const Value& value, unsigned mode = 0644,
                       std::string* error = nullptr);

}  // namespace core
