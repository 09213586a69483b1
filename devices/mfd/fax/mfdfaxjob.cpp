// mfdfaxjob: the simulated device receiving a fax job; writes its pages as PNG and a report.
//
// Usage: mfdfaxjob OUTPUT-FOLDER [FAX-STREAM-FILE]   (the stream is read from standard input
// without a file). Writes page-001.png ... and fax-report.txt into the folder.
#include "FaxJobReader.h"
#include "FaxPages.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s OUTPUT-FOLDER [FAX-STREAM-FILE]\n", argv[0]);
    return 2;
  }
  FILE* in = argc == 3 ? fopen(argv[2], "rb") : stdin;
  if (!in) {
    perror(argv[2]);
    return 1;
  }
  std::vector<uint8_t> stream;
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) stream.insert(stream.end(), chunk, chunk + n);
  if (in != stdin) fclose(in);

  mfd::FaxJobIn job;
  std::string error;
  if (!mfd::readFaxJob(stream, job, error)) {
    fprintf(stderr, "mfdfaxjob: %s\n", error.c_str());
    return 1;
  }
  const std::string folder = argv[1];
  for (size_t i = 0; i < job.pages.size(); ++i) {
    char name[32];
    snprintf(name, sizeof name, "/page-%03zu.png", i + 1);
    if (!mfd::writePagePng(job.pages[i], folder + name, error)) {
      fprintf(stderr, "mfdfaxjob: %s\n", error.c_str());
      return 1;
    }
  }
  if (!mfd::writeFileAtomically(folder + "/fax-report.txt", mfd::faxJobReport(job), error)) {
    fprintf(stderr, "mfdfaxjob: %s\n", error.c_str());
    return 1;
  }
  printf("%zu page(s) received\n", job.pages.size());
  return 0;
}
