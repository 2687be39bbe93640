#include "engine/effects/DelayCtl.h"

#include <locale>
#include <sstream>

namespace {

constexpr char kDefault = 64;
constexpr float kMaxSeconds = 1.5f;
const char* const kUnit = " Seconds";

} // namespace

DelayCtl::DelayCtl() : Control(kDefault), value(kDefault * kMaxSeconds / 127.0f) {}

std::string DelayCtl::text() const
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value << kUnit;
    return out.str();
}

void DelayCtl::setmidivalue(char v)
{
    value = v * kMaxSeconds / 127.0f;
}

char DelayCtl::midivalue() const
{
    // 0.6666667 rather than 1/1.5: it lies just above 2/3, so every byte
    // survives the round trip through the float seconds (dividing by 1.5
    // truncates 15 of them to the byte below).
    return (char)(value * 0.6666667f * 127.0f);
}
