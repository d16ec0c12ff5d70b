// What every process of the product sets up before anything else and tears
// down after everything else: the shared network record (first in, last out),
// the per-run folder, the download cache folder and Windows Sockets. The
// installer's entry point, the tools and the tests hold one for their run.
#pragma once

namespace ferncrest {

class ProcessContext {
 public:
  ProcessContext();
  ~ProcessContext();
  ProcessContext(const ProcessContext&) = delete;
  ProcessContext& operator=(const ProcessContext&) = delete;

  bool socketsReady() const { return socketsReady_; }

 private:
  bool socketsReady_ = false;
};

}  // namespace ferncrest
