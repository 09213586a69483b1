// Bundles, their resources and string tables.
#include "core/bundle.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/folders.h"
#include "core/plist.h"
#include "core/text.h"

namespace core {
namespace {

// Opens folders as bundles and finds resources and translated strings in them. Opening settles the
// resource folder and one language folder, the first existing one in order of preference, and
// later lookups rely on both. String tables are read on first use, converted to UTF-8, parsed as a
// property list or in the text form, and kept in the bundle under its lock. The process-wide main
// bundle has a separate lock, and the free lookup function goes through it. A string that can't be
// found comes back as its key.
std::mutex g_mainLock;
std::shared_ptr<Bundle> g_main;

// Follows symbolic links, so a link to a folder counts as one. A path that can't be examined
// counts as absent.
bool isFolder(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Never fails: a surrogate without its partner becomes U+FFFD, and an odd last byte is dropped.
std::string utf16ToUtf8(std::string_view b, bool bigEndian) {
  std::string out;
  // Reads two bytes, so the caller must make sure that i + 1 is in range. The casts keep bytes
  // from 0x80 up from turning negative before they are combined.
  auto unit = [&](size_t i) -> char32_t {
    auto hi = static_cast<std::uint8_t>(b[i]), lo = static_cast<std::uint8_t>(b[i + 1]);
    return bigEndian ? (hi << 8 | lo) : (lo << 8 | hi);
  };
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t c = unit(i);
    // A pair takes four bytes, hence the check up to i + 3.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
      char32_t d = unit(i + 2);
      if (d >= 0xDC00 && d < 0xE000) {
        // D83D DE00, for example, gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2
        // skips the second half.
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        i += 2;
      } else {
        // Just the first unit is replaced; the one after it is decoded in the next round.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Reader of the text form of string tables.
class StringsReader {
 public:
  // Keeps a view and no copy, so the text must outlive the reader.
  explicit StringsReader(std::string_view s) : m_text(s) {}

  // Reads entries of the form key = value; until the text ends. One malformed entry rejects the
  // whole table, while an empty text gives an empty one.
  std::optional<Dict> read() {
    Dict d;
    for (;;) {
      skipSpace();
      if (m_pos >= m_text.size()) return d;
      std::string key, value;
      if (!token(key)) return std::nullopt;
      skipSpace();
      if (m_pos < m_text.size() && m_text[m_pos] == '=') {
        ++m_pos;
        skipSpace();
        if (!token(value)) return std::nullopt;
        skipSpace();
      } else {
        // An entry without a value stands for itself: "OK"; gives OK for OK.
        value = key;
      }
      if (m_pos >= m_text.size() || m_text[m_pos] != ';') return std::nullopt;
      ++m_pos;
      d.set(std::move(key), Value(std::move(value)));
    }
  }

 private:
  // Treats both kinds of comment as space. An unclosed block comment runs to the end of the text.
  void skipSpace() {
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++m_pos;
      } else if (m_text.substr(m_pos, 2) == "/*") {
        size_t e = m_text.find("*/", m_pos + 2);
        m_pos = e == std::string_view::npos ? m_text.size() : e + 2;
      } else if (m_text.substr(m_pos, 2) == "//") {
        size_t e = m_text.find('\n', m_pos);
        m_pos = e == std::string_view::npos ? m_text.size() : e + 1;
      } else {
        return;
      }
    }
  }

  // Reads a quoted string or a bare word. Quoted text is appended to the argument, which must
  // therefore come in empty. Comments are recognised between tokens only, so a slash inside a bare
  // word belongs to the word.
  bool token(std::string& out) {
    if (m_pos >= m_text.size()) return false;
    if (m_text[m_pos] != '"') {
      size_t start = m_pos;
      while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                                       m_text[m_pos] == '_' || m_text[m_pos] == '.' || m_text[m_pos] == '-' ||
                                       m_text[m_pos] == '$' || m_text[m_pos] == '/' || m_text[m_pos] == ':'))
        ++m_pos;
      out.assign(m_text.substr(start, m_pos - start));
      // A character that can't start a word, such as '=', gives an empty word and fails; a quoted
      // empty string is accepted.
      return !out.empty();
    }
    ++m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != '"') {
      char c = m_text[m_pos++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_text.size()) return false;
      char e = m_text[m_pos++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'U':
        case 'u': {
          // Takes one to four hex digits and stops at the first other character: \U00e9 gives
          // 0xE9, and \U41 before the closing quote gives 0x41.
          char32_t cp = 0;
          int k = 0;
          for (; k < 4 && m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]));
               ++k, ++m_pos) {
            char h = m_text[m_pos];
            // Setting bit 0x20 turns a capital letter into a small one, so 'E' and 'e' both give
            // 14.
            cp = cp * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          if (k == 0) return false;
          appendUtf8(out, cp);
          break;
        }
        default:
          // Other escaped characters stand for themselves, among them the quote and the backslash.
          out += e;
      }
    }
    // The text ended before the closing quote.
    if (m_pos >= m_text.size()) return false;
    ++m_pos;
    return true;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

// Cuts the encoding and modifier: "de_DE.UTF-8" gives "de_DE". "C.UTF-8" is cut to "C" and, like
// POSIX, means no language.
std::string languageOfLocale(const char* v) {
  if (!v || !*v) return {};
  std::string s(v);
  size_t cut = s.find_first_of(".@");
  if (cut != std::string::npos) s.resize(cut);
  if (s == "C" || s == "POSIX") return {};
  return s;
}

}  // namespace

std::vector<std::string> preferredLanguageFolders() {
  std::string lang;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // The first variable with a value decides, even when it is "C" and names no language; the
    // later ones are then not looked at.
    if (v && *v) {
      lang = languageOfLocale(v);
      break;
    }
  }
  std::vector<std::string> out;
  if (!lang.empty()) {
    // From the most exact to the most general: de_AT gives de_AT.lproj, de.lproj and German.lproj,
    // then the two English folders.
    out.push_back(lang + ".lproj");
    size_t us = lang.find('_');
    std::string base = lang.substr(0, us);
    if (us != std::string::npos) out.push_back(base + ".lproj");
    // Older bundles name their folders by the language's English name.
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"da", "Danish"}, {"de", "German"},    {"en", "English"}, {"es", "Spanish"},
        {"fr", "French"}, {"hu", "Hungarian"}, {"it", "Italian"}, {"ja", "Japanese"},
        {"nl", "Dutch"},  {"ru", "Russian"},   {"sv", "Swedish"}, {"tr", "Turkish"}};
    for (const auto& [code, name] : kNamed)
      if (base == code && code != "en") out.push_back(std::string(name) + ".lproj");
  }
  // The English folders close the list for every language, so a bundle with only English texts
  // still finds its folder.
  out.push_back("English.lproj");
  out.push_back("en.lproj");
  return out;
}

std::optional<Dict> parseStringTable(std::string_view bytes) {
  std::string text;
  // The byte order mark selects the decoding and is removed. Without one the bytes are taken as
  // UTF-8.
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
      static_cast<std::uint8_t>(bytes[1]) == 0xFE) {
    text = utf16ToUtf8(bytes.substr(2), false);
  } else if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
             static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
    text = utf16ToUtf8(bytes.substr(2), true);
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text.assign(bytes.substr(3));
  } else {
    text.assign(bytes);
  }
  // Space before the XML declaration is passed over for this test only; the parser gets the whole
  // text.
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text.compare(first, 5, "<?xml") == 0) {
    auto v = parsePropertyList(text);
    // A property list whose root is not a dictionary is no string table.
    if (!v || !v->dict()) return std::nullopt;
    return *v->dict();
  }
  return StringsReader(text).read();
}

std::shared_ptr<Bundle> Bundle::open(const std::string& path) {
  if (!isFolder(path)) return nullptr;
  std::shared_ptr<Bundle> b(new Bundle());
  b->m_path = path;
  // A Contents folder decides the layout: resources then lie in Contents/Resources, otherwise
  // directly in the bundle's folder.
  std::string contents = joinPath(path, "Contents");
  if (isFolder(contents)) {
    b->m_resources = joinPath(contents, "Resources");
    // A missing or unusable Info.plist does not stop the opening; the information just stays
    // empty.
    if (auto info = readPropertyList(joinPath(contents, "Info.plist")); info && info->dict())
      b->m_info = *info->dict();
  } else {
    b->m_resources = path;
    if (auto info = readPropertyList(joinPath(path, "Info.plist")); info && info->dict())
      b->m_info = *info->dict();
  }
  // The language is fixed here, so a later change of the environment does not affect an open
  // bundle. With no match it stays empty and lookups use the resource folder alone.
  for (const std::string& lang : preferredLanguageFolders()) {
    if (isFolder(joinPath(b->m_resources, lang))) {
      b->m_language = lang;
      break;
    }
  }
  return b;
}

// Returns a shared owner, so a caller can go on using the bundle after another has been set.
std::shared_ptr<Bundle> Bundle::main() {
  std::lock_guard lock(g_mainLock);
  return g_main;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(g_mainLock);
  g_main = std::move(bundle);
}

// Empty when the information has no identifier.
std::string Bundle::bundleIdentifier() const {
  const Value* v = m_info.find("CFBundleIdentifier");
  return v ? v->stringValue() : std::string();
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view subfolder) const {
  // Resource names never leave the bundle.
  if (name.empty() || name.find("..") != std::string_view::npos || name.front() == '/') return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    // The type may come with or without its dot: "png" and ".png" find the same file.
    if (type.front() != '.') file += '.';
    file += type;
  }
  std::string base = subfolder.empty() ? m_resources : joinPath(m_resources, subfolder);
  std::string p = joinPath(base, file);
  // The unlocalized place is tried before the language folder, and a folder counts as a resource
  // too. With subfolder Art and language de.lproj the order is Art/Map.png, then
  // Art/de.lproj/Map.png.
  if (isFile(p) || isFolder(p)) return p;
  if (!m_language.empty()) {
    p = joinPath(joinPath(base, m_language), file);
    if (isFile(p) || isFolder(p)) return p;
  }
  return std::nullopt;
}

// Reads a table once and keeps the result, even an empty one for a missing or malformed file, so
// later lookups do not go to the disk again.
const Dict& Bundle::table(std::string_view name) const {
  // Called with m_lock held.
  auto it = m_tables.find(name);
  if (it != m_tables.end()) return it->second;
  Dict d;
  std::string file = std::string(name) + ".strings";
  if (!m_language.empty()) {
    std::string bytes;
    if (readFile(joinPath(joinPath(m_resources, m_language), file), bytes))
      if (auto parsed = parseStringTable(bytes)) d = std::move(*parsed);
  }
  // The general table replaces a language table that is missing, malformed or empty. The two are
  // not merged, so a key absent from a filled language table is not looked up here.
  if (d.empty()) {
    std::string bytes;
    if (readFile(joinPath(m_resources, file), bytes))
      if (auto parsed = parseStringTable(bytes)) d = std::move(*parsed);
  }
  return m_tables.emplace(std::string(name), std::move(d)).first->second;
}

std::string Bundle::localized(std::string_view key, std::string_view tableName) const {
  // Held to the end, because the lookup may add a table and the reference it returns is used
  // below.
  std::lock_guard lock(m_lock);
  const Dict& t = table(tableName.empty() ? std::string_view("Localizable") : tableName);
  const Value* v = t.find(key);
  // An entry that is not a string is treated like a missing one.
  if (v && v->isString()) return *v->string();
  return std::string(key);
}

std::string localized(std::string_view key, std::string_view table) {
  // The local owner keeps the bundle alive during the lookup, even if another thread replaces the
  // main one. Before a main bundle is set, the key itself is returned.
  auto b = Bundle::main();
  return b ? b->localized(key, table) : std::string(key);
}

}  // namespace core
