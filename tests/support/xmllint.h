// Runs xmllint --noout over bytes written to a temporary file: an empty text when the bytes are a
// well-formed XML document, else xmllint's messages (or why it could not run).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool xmllint_is_installed() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

inline std::string xmllint_complaints(const std::string& bytes) {
  char file_name[] = "/tmp/kprt-xmllint-XXXXXX";
  const int fd = mkstemp(file_name);
  if (fd < 0) return "no temporary file";
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string messages;
  int status = -1;
  if (written) {
    const std::string command = std::string("xmllint --noout ") + file_name + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
      char chunk[256];
      while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) messages += chunk;
      status = pclose(pipe);
    }
  }
  unlink(file_name);
  if (!written) return "the temporary file could not be written";
  if (status != 0 && messages.empty()) messages = "xmllint failed";
  return status == 0 ? std::string() : messages;
}
