// jobrecorder: a fixture CUPS filter that records what a filter is given (argv, PPD, the options as
// CUPS parses them and the PPD choices they mark) to $JOBRECORDER_DIR/job-<id>.txt, then passes the
// document on unchanged.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Records a print job's arguments, PPD path, parsed options and marked choices as text, then
// copies the document from the named file or standard input to standard output. The record is
// written before the copy begins, so it is in place by the time the output ends. Trouble with the
// record is only reported on standard error, while a wrong argument count or a failed copy makes
// the exit status 1.
bool copyAll(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    // write may take fewer bytes than offered: after 4096 of 65536, the next call starts at offset
    // 4096.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The program name counts too, so 6 means the document comes on standard input and 7 that a file
  // is named.
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "usage: jobrecorder job user title copies options [file]\n");
    return 1;
  }
  std::string text;
  for (int i = 0; i < argc; ++i) text += "argv[" + std::to_string(i) + "]=" + argv[i] + "\n";
  const char* ppdPath = std::getenv("PPD");
  text += std::string("PPD=") + (ppdPath ? ppdPath : "") + "\n";
  cups_option_t* options = nullptr;
  int count = cupsParseOptions(argv[5], 0, &options);
  for (int i = 0; i < count; ++i)
    text += std::string("option ") + options[i].name + "=" + options[i].value + "\n";
  if (ppd_file_t* ppd = ppdPath ? ppdOpenFile(ppdPath) : nullptr) {
    // Defaults go first so that the job's own options replace them; the other order would undo the
    // job's choices.
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, count, options);
    for (ppd_option_t* o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd))
      if (ppd_choice_t* c = ppdFindMarkedChoice(ppd, o->keyword))
        text += std::string("marked ") + o->keyword + "=" + c->choice + "\n";
    ppdClose(ppd);
  }
  cupsFreeOptions(count, options);

  const char* dir = std::getenv("JOBRECORDER_DIR");
  if (dir) {
    const std::string path = std::string(dir) + "/job-" + argv[1] + ".txt", temp = path + ".new";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
      bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      // fclose stands before "&& ok" so that the file is closed even after a short write.
      ok = std::fclose(f) == 0 && ok;
      if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) std::perror("jobrecorder");
    }
  }
  int in = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : 0;
  if (in < 0 || !copyAll(in, 1)) {
    std::perror("jobrecorder");
    return 1;
  }
  return 0;
}
