#pragma once
// CellLock: holds an owner's lock cell (the `Master` mutex that its parts,
// effects and recorder share) for the calling thread, once. The cell guards
// every change that creates or deletes objects the audio thread reads; such
// changes nest (a whole-state load holds the cell and resets every effect,
// which takes it as well), so a guard finds out whether this thread already
// holds the cell through another CellLock and then leaves it alone. Code that
// takes the cell itself must therefore use CellLock, not std::lock_guard, or a
// nested guard on the same thread deadlocks.
// Any thread may make a blocking guard except the audio thread, which uses
// the try form once per block and renders the busy path when it fails. A null
// cell (tests, objects without an owner) locks nothing. No allocation.
//
// A reader guard (CellLock::reading) locks nothing: it declares that the
// calling thread only reads, and that every change that creates or deletes
// objects is kept out by other means for its life (a host save with the GUI
// thread parked and loads shut out, a window build that loads wait for).
// Guards the thread makes inside it then lock nothing either, so the audio
// thread is never turned to the busy path by a save or a build. What the
// audio thread writes meanwhile are plain parameter fields only.

#include <mutex>

class CellLock {
  public:
    // Waits for the cell unless this thread holds it already.
    explicit CellLock(std::mutex* cell);
    // Never waits: owns() tells whether this thread now holds the cell.
    CellLock(std::mutex* cell, std::try_to_lock_t);
    struct Reading {};
    static constexpr Reading reading{};
    // Locks nothing; nested guards of this thread on `cell` lock nothing.
    CellLock(std::mutex* cell, Reading);
    ~CellLock();
    CellLock(const CellLock&) = delete;
    CellLock& operator=(const CellLock&) = delete;

    // True when the calling thread holds the cell (through this guard or an
    // outer one), and always for a null cell.
    bool owns() const { return held_; }

    // True when the calling thread holds `cell` through some CellLock (a
    // reader guard counts).
    static bool heldbythisthread(const std::mutex* cell);

  private:
    void push();
    void pop();

    std::mutex* cell_;
    bool locked_ = false; // this guard locked the cell and unlocks it
    bool pushed_ = false; // this guard entered the cell in the thread's table
    bool held_ = false;
};
