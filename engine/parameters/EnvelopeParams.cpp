/*
 * Turns a handful of simple ADSR or ASR values into envelope points, saves and loads both forms as
 * XML, and converts time bytes to milliseconds. An initialiser stores its values, then the shared
 * setup picks the kind, builds the points and takes a snapshot of the values that a later reset
 * restores. The point builder is the meeting place: setup, reset and loading in simple form end
 * there, and it depends on the kind having been set. In free mode, loading leaves the points as
 * read.
 */
#include "engine/parameters/EnvelopeParams.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"

#include <cmath>

namespace {

// XML keys, shared by the writer and the reader.
constexpr const char* kFreeMode = "free_mode";
constexpr const char* kEnvPoints = "env_points";
constexpr const char* kEnvSustain = "env_sustain";
constexpr const char* kEnvStretch = "env_stretch";
constexpr const char* kForcedRelease = "forced_release";
constexpr const char* kLinearEnvelope = "linear_envelope";
constexpr const char* kADt = "A_dt";
constexpr const char* kDDt = "D_dt";
constexpr const char* kRDt = "R_dt";
constexpr const char* kAVal = "A_val";
constexpr const char* kDVal = "D_val";
constexpr const char* kSVal = "S_val";
constexpr const char* kRVal = "R_val";
constexpr const char* kPoint = "POINT";
constexpr const char* kDt = "dt";
constexpr const char* kVal = "val";

// Point 0 of an ADSR in dB: the attack start level as a 0..127 value over
// the minimum level, (1 - start/min)*127 truncated. A start below the minimum,
// or a minimum that is not below 0 dB, would leave the byte range; both
// are held to it.
unsigned char attackstartvalue()
{
    // With start at a quarter of the minimum, 0.75 * 127 = 95.25 is stored as 95.
    const float q = (1.0f - synth_attack_start_db / synth_min_envelope_db) * 127.0f;
    // Written as a negated test so that NaN, which 0/0 gives, also ends here; converting NaN to a
    // byte is undefined.
    if (!(q > 0.0f))
        return 0;
    if (q >= 127.0f)
        return 127;
    return static_cast<unsigned char>(q);
}

} // namespace

// The descriptor is held by a unique_ptr from the start, so the caller must not delete it. The
// object stays in free mode with one point until an initialiser runs.
EnvelopeParams::EnvelopeParams(unsigned char stretch, unsigned char forcedrelease, MidiLearnParam* location)
    : learn_location(location ? location : new MidiLearnParam())
{
    for (int i = 0; i < kMaxPoints; ++i) {
        // A time byte of 32 is about 71 ms by dtms().
        dt[i] = 32;
        val[i] = 64;
    }
    // No segment ends at point 0, so its time stays 0: neither tofreemode() nor the XML methods
    // touch it.
    dt[0] = 0;
    env_stretch = stretch;
    forced_release = forcedrelease;
    storedefaults();
}

EnvelopeParams::~EnvelopeParams() = default;

// The caller must have stored the simple-form values already, because both the points and the
// defaults are taken from them here. The kind has to be set before tofreemode(), which switches on
// it. Stretch and forced release keep the constructor's values and so enter the defaults too.
void EnvelopeParams::initialise(const char* type, int kind)
{
    setpresettype(type);
    envelope_kind = kind;
    free_mode = 0;
    tofreemode();
    storedefaults();
}

void EnvelopeParams::initadsr(unsigned char a_dt, unsigned char d_dt, unsigned char s_val, unsigned char r_dt)
{
    A_dt = a_dt;
    D_dt = d_dt;
    S_val = s_val;
    R_dt = r_dt;
    initialise("Penvamplitude", 1);
}

void EnvelopeParams::initadsrdb(unsigned char a_dt, unsigned char d_dt, unsigned char s_val,
                                unsigned char r_dt)
{
    A_dt = a_dt;
    D_dt = d_dt;
    S_val = s_val;
    R_dt = r_dt;
    // Kind 2 builds the same points as kind 1 except for the level of point 0.
    initialise("Penvamplitude", 2);
}

void EnvelopeParams::initasrfreq(unsigned char a_val, unsigned char a_dt, unsigned char r_val,
                                 unsigned char r_dt)
{
    A_val = a_val;
    A_dt = a_dt;
    R_val = r_val;
    R_dt = r_dt;
    initialise("Penvfrequency", 3);
}

// There is no sustain argument: tofreemode() fixes the sustain level of this kind at 64.
void EnvelopeParams::initadsrfilter(unsigned char a_val, unsigned char a_dt, unsigned char d_val,
                                    unsigned char d_dt, unsigned char r_dt, unsigned char r_val)
{
    A_val = a_val;
    A_dt = a_dt;
    D_val = d_val;
    D_dt = d_dt;
    R_dt = r_dt;
    R_val = r_val;
    initialise("Penvfilter", 4);
}

void EnvelopeParams::initasrbw(unsigned char a_val, unsigned char a_dt, unsigned char r_val,
                               unsigned char r_dt)
{
    A_val = a_val;
    A_dt = a_dt;
    R_val = r_val;
    R_dt = r_dt;
    initialise("Penvbandwidth", 5);
}

// dt[i] is the time of the segment that ends at point i, so the attack time goes to dt[1] with the
// level it reaches in val[1]. initadsr(0, 40, 127, 25), for example, gives levels 0, 127, 127, 0
// and times 0, 40, 25 for points 1 to 3. Points past the new count keep their old contents.
void EnvelopeParams::tofreemode()
{
    // Every note that starts makes the points again from the same values:
    // each field is stored only when it changes, so the audio thread does
    // not write what saves and window builds read without the cell.
    auto put = [](unsigned char& field, unsigned char value) {
        if (field != value)
            field = value;
    };
    switch (envelope_kind) {
    case 1:
    case 2:
        put(env_points, 4);
        // The sustain index names the point that holds S_val; the one after it is the release end.
        put(env_sustain, 2);
        put(val[0], envelope_kind == 1 ? 0 : attackstartvalue());
        put(dt[1], A_dt);
        put(val[1], 127);
        put(dt[2], D_dt);
        put(val[2], S_val);
        put(dt[3], R_dt);
        put(val[3], 0);
        break;
    // The ASR kinds sustain at point 1, fixed at the middle value 64; only the start and the
    // release end can be set.
    case 3:
    case 5:
        put(env_points, 3);
        put(env_sustain, 1);
        put(val[0], A_val);
        put(dt[1], A_dt);
        put(val[1], 64);
        put(dt[2], R_dt);
        put(val[2], R_val);
        break;
    case 4:
        put(env_points, 4);
        put(env_sustain, 2);
        put(val[0], A_val);
        put(dt[1], A_dt);
        put(val[1], D_val);
        put(dt[2], D_dt);
        put(val[2], 64);
        put(dt[3], R_dt);
        put(val[3], R_val);
        break;
    // An unknown kind leaves the points as they are.
    default:
        break;
    }
}

// The list is positional: its order must match the members of Defaults, and since all are bytes
// the compiler would not notice a swap. Points are left out because setdefaults() builds them
// again.
void EnvelopeParams::storedefaults()
{
    defaults = {env_stretch, forced_release, linear_envelope, A_dt, D_dt, R_dt, A_val, D_val, S_val, R_val};
}

// Restores the last snapshot and returns to simple form. The points are rebuilt last, as they come
// from the values restored above; free points beyond the new count remain in the arrays but are no
// longer counted.
void EnvelopeParams::setdefaults()
{
    env_stretch = defaults.env_stretch;
    forced_release = defaults.forced_release;
    linear_envelope = defaults.linear_envelope;
    A_dt = defaults.A_dt;
    D_dt = defaults.D_dt;
    R_dt = defaults.R_dt;
    A_val = defaults.A_val;
    D_val = defaults.D_val;
    S_val = defaults.S_val;
    R_val = defaults.R_val;
    free_mode = 0;
    tofreemode();
}

float EnvelopeParams::dtms(unsigned char dt)
{
    // (2^(12 dt/127) - 1)*10 ms: 0 ms at 0, about 651 ms at 64, 40950 ms at 127.
    return (std::pow(2.0f, dt * 0.09448818897637795f) - 1.0f) * 10.0f;
}

float EnvelopeParams::segmentms(int i) const
{
    // Guards the array only: an index between env_points and 39 still returns the time of an
    // unused point.
    if (i < 0 || i >= kMaxPoints)
        return 0.0f;
    return dtms(dt[i]);
}

void EnvelopeParams::writexml(XMLwrapper* xml)
{
    xml->putbool(kFreeMode, free_mode);
    xml->putint(kEnvPoints, env_points);
    xml->putint(kEnvSustain, env_sustain);
    xml->putint(kEnvStretch, env_stretch);
    xml->putbool(kForcedRelease, forced_release);
    xml->putbool(kLinearEnvelope, linear_envelope);
    xml->putint(kADt, A_dt);
    xml->putint(kDDt, D_dt);
    xml->putint(kRDt, R_dt);
    xml->putint(kAVal, A_val);
    xml->putint(kDVal, D_val);
    xml->putint(kSVal, S_val);
    xml->putint(kRVal, R_val);

    // In simple form the points follow from the values above, so a minimal file can do without
    // them.
    if (!free_mode && xml->minimal)
        return;
    // The count is a public byte that can exceed 40, so the loop is bounded here as well.
    const int points = env_points < kMaxPoints ? env_points : kMaxPoints;
    for (int i = 0; i < points; ++i) {
        xml->openbranchid(kPoint, i);
        if (i != 0)
            xml->putint(kDt, dt[i]);
        xml->putint(kVal, val[i]);
        xml->closebranch();
    }
}

// Values are read over the present ones. The kind is not in the file, so an initialiser must have
// set it before a simple-form envelope is loaded.
void EnvelopeParams::readxml(XMLwrapper* xml)
{
    free_mode = xml->getbool(kFreeMode, free_mode);
    env_points = xml->getint127(kEnvPoints, env_points);
    env_sustain = xml->getint127(kEnvSustain, env_sustain);
    env_stretch = xml->getint127(kEnvStretch, env_stretch);
    forced_release = xml->getbool(kForcedRelease, forced_release);
    linear_envelope = xml->getbool(kLinearEnvelope, linear_envelope);
    A_dt = xml->getint127(kADt, A_dt);
    D_dt = xml->getint127(kDDt, D_dt);
    R_dt = xml->getint127(kRDt, R_dt);
    A_val = xml->getint127(kAVal, A_val);
    D_val = xml->getint127(kDVal, D_val);
    S_val = xml->getint127(kSVal, S_val);
    R_val = xml->getint127(kRVal, R_val);

    // The arrays hold 40 points, and a sustain point must lie before the last
    // point; hand-made files are held to both.
    if (env_points < 1)
        env_points = 1;
    if (env_points > kMaxPoints)
        env_points = kMaxPoints;
    // Tested after the count has been clamped: a sustain index of 5 with 4 points becomes 0.
    if (env_sustain >= env_points)
        env_sustain = 0;

    for (int i = 0; i < env_points; ++i) {
        // A point missing from the file keeps its present values and the later ones are still
        // tried; leave() is called only for a branch that was entered.
        if (!xml->enterid(kPoint, i))
            continue;
        if (i != 0)
            dt[i] = xml->getint127(kDt, dt[i]);
        val[i] = xml->getint127(kVal, val[i]);
        xml->leave();
    }

    // In simple form the values win: the count, sustain index and points just read are overwritten
    // where tofreemode() sets them.
    if (!free_mode)
        tofreemode();
}
