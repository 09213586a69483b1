// The general pasteboard shared by the running copies of one user: typed data in a user-private folder.
#pragma once

#include <optional>
#include <string>

namespace appkit {

// Data of a type, put there by one process (its owner) at copy time and read by any process of the
// same user. The folder is $XDG_RUNTIME_DIR/suite-pasteboard, else /tmp/suite-pasteboard-<uid>: made
// 0700, refused when it is a symlink, not ours or open to others; files are 0600. Data whose owner
// has gone reads as none.
namespace SharedPasteboard {
// The folder, made when missing; empty (and a message) when it is missing and cannot be made safely.
std::string folder(std::string* error = nullptr);
// Declares the type with this process as its owner and stores its data, replacing the old owner's.
bool setData(const std::string& type, const std::string& data, std::string* error = nullptr);
// The data of the type; none without any, when its owner has gone, or when the file is not safe.
std::optional<std::string> dataForType(const std::string& type);
// The process that declared the type last, 0 for none.
long ownerOfType(const std::string& type);
// Replaces the type's data by empty data when this process owns it.
void clearIfOwner(const std::string& type);
}  // namespace SharedPasteboard

}  // namespace appkit
