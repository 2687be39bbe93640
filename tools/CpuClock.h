#pragma once
// CPU time of the calling thread and of the whole process, and wall-clock
// time, in seconds. The renderer times its process calls with the thread's
// clock, so that a plug-in's idle GUI thread does not count against it.

namespace mrv::host {

class CpuClock {
  public:
    static double threadSeconds();
    static double processSeconds();
    static double wallSeconds();
};

} // namespace mrv::host
