#pragma once
// CallGate: counts the calls of one effect object that are under way, so
// that the host's close waits for the requests another of its threads is
// still in (a load, a save, an editor request) before the effect is freed,
// and refuses what arrives once the close has begun. Owned by its VSTSynth.
//
// Any thread, the audio thread too: entering and leaving are two atomic
// operations and never wait, lock or allocate. Only close waits (it polls
// every millisecond), for the calls on other threads; so it must not come
// from inside another call of the same effect on the same thread (the
// effect's requests call back into the host only to ask for MIDI).

#include <atomic>

class CallGate {
  public:
    // One call of the effect, from its entry to its return. While it is
    // under way the effect is not freed; false (the call answers its
    // failure value and touches nothing else) once the close has begun.
    class Pass {
      public:
        explicit Pass(CallGate& gate) noexcept;
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return entered_; }

      private:
        CallGate& gate_;
        bool entered_;
    };

    // The host's close: from here on every call is refused; returns once
    // the calls under way have left. False, at once, when another close
    // already runs (that one frees the effect).
    bool close() noexcept;

  private:
    // Calls under way, the closing one included; memory order is
    // sequential: a call counts itself before it looks at closing_, the
    // close sets closing_ before it reads the count, so one of the two
    // always sees the other.
    std::atomic<int> calls_{0};
    std::atomic<bool> closing_{false};
};
