// The device records as python3 lays them out from the device formats, and hex views of table images,
// for the tests that compare what the editors leave in the device's tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace records {

// python3 builds a record from its fields: "personal ID NAME FAX MAIL", "server TYPE PORT NAME HOST LOGIN
// PASSWORD SHARE PATH", "email SUBJECT BODY"; it prints the record in hex.
inline constexpr const char* kRecords = R"(import sys
a = sys.argv[1:]
def field(text, width, fill):
    b = text.encode('utf-8')[:width]
    return b + bytes([fill]) * (width - len(b)), len(b)
if a[0] == 'personal':
    ident, name, fax, mail = int(a[1]), a[2], a[3], a[4]
    n, nl = field(name, 32, 0xFF); m, ml = field(mail, 64, 0xFF); f, fl = field(fax, 52, 0xFF)
    r = n + m + f + bytes([ident & 0xFF, nl, ml, fl]) + b'\xff' * 8
elif a[0] == 'server':
    kind, port = int(a[1]), int(a[2])
    name, host, login, pw, share, path = a[3:9]
    n, nl = field(name, 32, 0xFF); h, hl = field(host, 64, 0xFF); l, ll = field(login, 97, 0xFF)
    p, pl = field(pw, 32, 0xFF); s, sl = field(share, 32, 0xFF); t, tl = field(path, 96, 0xFF)
    r = bytes([kind, 1 if port < 256 else 2, nl, hl, ll, pl, sl, tl]) + port.to_bytes(4, 'little')
    r += n + h + l + b'\xff' * 3 + p + s + t
elif a[0] == 'email':
    s, _ = field(a[1], 50, 0); b, _ = field(a[2], 200, 0)
    r = s + b'\0\0' + b + b'\0' * 4
print(r.hex())
)";

inline std::string hexOf(const std::vector<std::uint8_t>& bytes, size_t from, size_t length) {
  std::string out;
  char two[3];
  for (size_t i = from; i < from + length; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

inline std::string pythonRecord(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", "-c", kRecords};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  std::string out = testsupport::ProgramStdout(argv, &status);
  EXPECT_EQ(status, 0) << "python3 failed";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace records
