// Conversion between our values and libplist's nodes, and property-list files.
#include "core/plist.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/folders.h"

namespace core {
namespace {

// libplist counts dates from 2001-01-01 00:00:00 UTC.
constexpr double kEpoch2001 = 978307200.0;
// Deepest nesting fromNode follows before it gives up. The root counts as depth 0, so a value at
// depth 512 still converts and one at 513 makes the whole conversion fail. The bound keeps a
// hostile or damaged file from exhausting the stack through recursion.
constexpr int kMaxDepth = 512;

// Frees a whole libplist tree. Freeing a node frees its children too, so only a root may be held
// in a Node; unique_ptr skips the call when the pointer is null.
struct NodeFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Copies a libplist tree into a Value, recursing through arrays and dictionaries with depth raised
// by one at each level. None means the nesting went past kMaxDepth, and one such branch fails the
// whole tree. The node is only read and stays the caller's.
std::optional<Value> fromNode(plist_t node, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Keeps the bit pattern, the reverse of the cast in toNode: 18446744073709551611 comes back
      // as -5.
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t len = 0;
      const char* p = plist_get_string_ptr(node, &len);
      // The explicit length is used instead of a search for the terminator, and a null pointer
      // gives an empty string.
      return Value(std::string(p ? p : "", p ? len : 0));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(Date{sec + kEpoch2001 + usec / 1e6});
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* p = plist_get_data_ptr(node, &len);
      auto b = reinterpret_cast<const std::uint8_t*>(p);
      return Value(Data(b, b + (p ? len : 0)));
    }
    // A UID is kept as a plain integer, so writing the value back produces an integer node and not
    // a UID.
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_ARRAY: {
      Array a;
      uint32_t n = plist_array_get_size(node);
      a.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        auto v = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!v) return std::nullopt;
        a.push_back(std::move(*v));
      }
      return Value(std::move(a));
    }
    case PLIST_DICT: {
      Dict d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        // A null key marks the end of the dictionary. Each key is a copy the caller must free,
        // while the item still belongs to the tree.
        if (!key) break;
        std::string k(key);
        std::free(key);
        if (!item) continue;
        auto v = fromNode(item, depth + 1);
        if (!v) {
          // The iterator is a separate allocation, so this early return has to free it as well as
          // the normal exit below.
          std::free(it);
          return std::nullopt;
        }
        d.set(std::move(k), std::move(*v));
      }
      std::free(it);
      return Value(std::move(d));
    }
    default:
      return Value();
  }
}

// Builds a new libplist tree from a value. The caller owns the returned node; children need no
// freeing of their own, because appending or setting them hands them to their parent.
plist_t toNode(const Value& v) {
  struct Visitor {
    // Property lists have no null, so a none inside an array or dictionary is written as a string
    // and reads back as one.
    plist_t operator()(std::monostate) const { return plist_new_string(""); }
    plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
    plist_t operator()(std::int64_t i) const { return plist_new_uint(static_cast<uint64_t>(i)); }
    plist_t operator()(double d) const { return plist_new_real(d); }
    plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
    plist_t operator()(Date d) const {
      // XML dates hold whole seconds.
      double s = std::floor(d.secondsSince1970 - kEpoch2001);
      // Rounding goes down, also before 2001: half a second before the epoch becomes -1, not 0.
      // For 1299334020.75 the node holds 321026820.
      return plist_new_date(static_cast<int32_t>(s), 0);
    }
    plist_t operator()(const Data& d) const {
      return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    plist_t operator()(const Array& a) const {
      plist_t node = plist_new_array();
      for (const Value& item : a) plist_array_append_item(node, toNode(item));
      return node;
    }
    plist_t operator()(const Dict& d) const {
      plist_t node = plist_new_dict();
      for (const auto& [k, item] : d) plist_dict_set_item(node, k.c_str(), toNode(item));
      return node;
    }
  };
  return std::visit(Visitor{}, v.storage());
}

}  // namespace

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error) {
  // The size check must come before the cast below, since libplist takes a 32-bit length and a
  // larger one would wrap.
  if (bytes.empty() || bytes.size() > UINT32_MAX) {
    if (error) *error = "not a property list (empty or too large)";
    return std::nullopt;
  }
  plist_t raw = nullptr;
  // The result code is not consulted: raw stays null when nothing could be parsed, and the null
  // test on root covers that.
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  Node root(raw);
  if (!root) {
    if (error) *error = "not a property list";
    return std::nullopt;
  }
  auto v = fromNode(root.get(), 0);
  // Exceeding the depth limit is the one way fromNode fails, so the message can name it.
  if (!v && error) *error = "property list nested too deeply";
  return v;
}

std::optional<Value> readPropertyList(const std::string& path, std::string* error) {
  std::string bytes;
  if (!readFile(path, bytes, error)) return std::nullopt;
  // The parser knows no path, so its message is gathered here and joined with the path for the
  // caller. A failed read passes on readFile's own message instead.
  std::string why;
  auto v = parsePropertyList(bytes, &why);
  if (!v && error) *error = why + ": " + path;
  return v;
}

std::string propertyListXml(const Value& value) {
  Node root(value.isNone() ? plist_new_dict() : toNode(value));
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(root.get(), &xml, &len);
  // The text is copied before libplist's buffer is released; a null buffer gives an empty string.
  std::string out(xml ? xml : "", xml ? len : 0);
  if (xml) plist_to_xml_free(xml);
  return out;
}

bool writePropertyList(const std::string& path, const Value& value, unsigned mode, std::string* error) {
  return writeFileAtomically(path, propertyListXml(value), mode, error);
}

}  // namespace core
