// Stand-in of the USB status program: the device ID of a device on USB, with its "STS:" record.
//
// Usage: rizirorovizod PRINTER-ID DEVICE-URI. What it reports is set through the environment:
//   RIZIROROVIZOD_LEVELS     "black,cyan,magenta,yellow" in percent (default "80,60,40,20")
//   RIZIROROVIZOD_STATE      "ready" (default), "short" (a cut device ID), "nostatus" (no STS field),
//                            "fail" (no output, exit status 1)
//   RIZIROROVIZOD_ARGS_FILE  a file that receives the program's arguments, one per line
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rizirorovizod {
namespace {

const char* setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace
}  // namespace rizirorovizod

// The program's main is global; its helpers live in its namespace.
using namespace rizirorovizod;

int main(int argc, char** argv) {
  if (const char* path = std::getenv("RIZIROROVIZOD_ARGS_FILE"); path && *path) {
    if (FILE* f = std::fopen(path, "w")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fclose(f);
    }
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: rizirorovizod PRINTER-ID DEVICE-URI\n");
    return 2;
  }
  const std::string state = setting("RIZIROROVIZOD_STATE", "ready");
  if (state == "fail") return 1;

  int levels[4] = {80, 60, 40, 20};
  std::sscanf(setting("RIZIROROVIZOD_LEVELS", "80,60,40,20"), "%d,%d,%d,%d", &levels[0], &levels[1],
              &levels[2], &levels[3]);
  unsigned char record[108];
  for (int i = 0; i < 108; ++i) record[i] = static_cast<unsigned char>(i);
  // The top bit of a level byte is a flag of the device's; set it on black as the device does when low.
  for (int i = 0; i < 4; ++i) record[i] = static_cast<unsigned char>(levels[i] & 0x7F);
  if (levels[0] < 10) record[0] |= 0x80;
  char encoded[150];
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded), record, sizeof record);

  std::string id = "MFG:ZENTA;CMD:VGPL,PJL;MDL:QV 4410;CLS:PRINTER;DES:ZENTA QV 4410;";
  if (state == "nostatus")
    id += std::string("SERN:") + encoded + ";";
  else
    id += std::string("STS:") + encoded;
  if (state == "short") id = id.substr(0, 100);
  std::fwrite(id.data(), 1, id.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
