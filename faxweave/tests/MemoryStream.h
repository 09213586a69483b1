// A memory stream standing in for the filter's standard output or standard error in tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace faxtest {

class MemoryStream {
 public:
  MemoryStream() : m_file(open_memstream(&m_buffer, &m_size)) {}
  ~MemoryStream() {
    fclose(m_file);
    free(m_buffer);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  FILE* file() const { return m_file; }
  std::string text() {
    fflush(m_file);
    return std::string(m_buffer, m_size);
  }

 private:
  char* m_buffer = nullptr;
  size_t m_size = 0;
  FILE* m_file;
};

}  // namespace faxtest
