// Random files into the VCD reader and on through the decoder and the text
// report and diagram. Whatever the bytes, the reader's steps and its verdict
// do not depend on how the file is cut into pieces: read whole, cut at a
// point the first bytes choose, and a byte at a time, it gives the same.
#include "playback.h"
#include "vcd_read.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Reading {
  std::vector<CaptureStep> steps;
  bool ok = true;
  std::string error;
};

bool same(const Reading& a, const Reading& b) {
  if (a.ok != b.ok || a.error != b.error || a.steps.size() != b.steps.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i)
    if (a.steps[i].at != b.steps[i].at || a.steps[i].lines != b.steps[i].lines ||
        a.steps[i].garbled != b.steps[i].garbled || a.steps[i].byte != b.steps[i].byte)
      return false;
  return true;
}

Reading read_in_pieces(std::string_view text, std::size_t piece) {
  Reading r;
  VcdReader reader;
  reader.wanted[1] = "top.CLK";  // one line by its scope path
  for (std::size_t at = 0; at < text.size() && r.ok; at += piece) r.ok = vcd_feed(reader, text.substr(at, piece), r.steps);
  if (r.ok) r.ok = vcd_end(reader, r.steps);
  r.error = reader.error;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cut = 1 + data[0] % 61;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const Reading whole = read_in_pieces(text, text.size() + 1);
  if (!same(whole, read_in_pieces(text, cut)) || !same(whole, read_in_pieces(text, 1))) std::abort();

  Playback play;
  begin_capture(play);
  play.report = sink_to_text();
  play.diagram.emplace();
  for (const CaptureStep& s : whole.steps)
    if (s.lines > 15) std::abort();
  play_capture_steps(play, whole.steps);
  play_end(play);
  if (play.report.held.empty() || play.report.held.back() != '\n') std::abort();
  return 0;
}
