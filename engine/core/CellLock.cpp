#include "engine/core/CellLock.h"

namespace {

// The cells the calling thread holds through a CellLock, innermost last. A
// thread holds one owner's cell in practice; the room for a few more serves
// code that works on two synthesizers at once (tests, copies between
// instances).
constexpr int kMaxHeld = 8;
thread_local const std::mutex* tls_held[kMaxHeld];
thread_local int tls_count = 0;

} // namespace

CellLock::CellLock(std::mutex* cell) : cell_(cell)
{
    if (!cell_ || heldbythisthread(cell_)) {
        held_ = true;
        return;
    }
    cell_->lock();
    locked_ = held_ = true;
    push();
}

CellLock::CellLock(std::mutex* cell, std::try_to_lock_t) : cell_(cell)
{
    if (!cell_ || heldbythisthread(cell_)) {
        held_ = true;
        return;
    }
    if (cell_->try_lock()) {
        locked_ = held_ = true;
        push();
    }
}

CellLock::CellLock(std::mutex* cell, Reading) : cell_(cell)
{
    held_ = true;
    if (!cell_ || heldbythisthread(cell_))
        return;
    push();
    pushed_ = true;
}

CellLock::~CellLock()
{
    if (pushed_)
        pop();
    if (!locked_)
        return;
    pop();
    cell_->unlock();
}

bool CellLock::heldbythisthread(const std::mutex* cell)
{
    for (int i = 0; i < tls_count; ++i)
        if (tls_held[i] == cell)
            return true;
    return false;
}

void CellLock::push()
{
    // Beyond the table a cell is still locked, only not found by a nested
    // guard: more than kMaxHeld distinct cells on one thread is a design error.
    if (tls_count < kMaxHeld)
        tls_held[tls_count++] = cell_;
}

void CellLock::pop()
{
    for (int i = tls_count - 1; i >= 0; --i) {
        if (tls_held[i] == cell_) {
            for (int j = i; j + 1 < tls_count; ++j)
                tls_held[j] = tls_held[j + 1];
            --tls_count;
            return;
        }
    }
}
