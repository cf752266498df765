// Collects what the trace sinks are handed, for the trace tests.
#pragma once

#include <string>
#include <vector>

#include "callout/callout.h"

class trace_capture {
 public:
  void start() { callout_set_capture(&trace_capture::take, this); }
  void stop() { callout_set_capture(nullptr, nullptr); }
  // The texts handed over since the last call, joined, with "|" for each line end.
  std::string taken() {
    std::string joined;
    for (const line& item : lines) joined += item.text + (item.end_of_line != 0 ? "|" : "");
    lines.clear();
    return joined;
  }

  struct line {
    std::string text;
    int32_t end_of_line;
  };
  std::vector<line> lines;

 private:
  static void take(const char* text, int32_t end_of_line, void* context) {
    static_cast<trace_capture*>(context)->lines.push_back(line{text, end_of_line});
  }
};
