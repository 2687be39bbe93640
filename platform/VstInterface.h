#pragma once
// The VST 2 binary interface between a host and an instrument plug-in, as far
// as this system uses it: the effect record the plug-in hands to the host, the
// entry points in it, the host callback, the event list with its MIDI events,
// pin properties and the editor rectangle, and the opcodes and flags that pass
// through them. Both sides of the project use it: the plug-in shell and the
// headless host in tools/.
//
// Only the LP64 layout (Linux x86-64) is described; the static_asserts below
// pin every field, so a layout change fails the build instead of corrupting a
// host. All integers are native-endian; text buffers are filled by the callee
// and must end in a NUL within their documented size.

#include <cstddef>
#include <cstdint>

namespace mrv::vst {

struct Effect;

// Every request goes through one of these two: the host calls the plug-in's
// dispatcher, the plug-in calls the host back. `opt` carries floats (the
// sample rate), `ptr` buffers and structures, `value` integers and sizes.
using HostCallback = std::intptr_t (*)(Effect* effect, std::int32_t opcode, std::int32_t index,
                                       std::intptr_t value, void* ptr, float opt);
using DispatcherFunction = std::intptr_t (*)(Effect* effect, std::int32_t opcode, std::int32_t index,
                                             std::intptr_t value, void* ptr, float opt);
// `process` adds into the outputs, `processReplacing` overwrites them.
using ProcessFunction = void (*)(Effect* effect, float** inputs, float** outputs, std::int32_t frames);
using ProcessDoubleFunction = void (*)(Effect* effect, double** inputs, double** outputs,
                                       std::int32_t frames);
using SetParameterFunction = void (*)(Effect* effect, std::int32_t index, float value);
using GetParameterFunction = float (*)(Effect* effect, std::int32_t index);
// The exported entry ("VSTPluginMain", also "main"): null means no effect.
using EntryFunction = Effect* (*)(HostCallback host);

// Four characters packed big-endian, the way identifiers are written in the
// effect record ('VstP' is 0x56737450).
constexpr std::int32_t fourCharCode(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr std::int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

// Effect::flags bits.
constexpr std::int32_t kFlagHasEditor = 1 << 0;
constexpr std::int32_t kFlagCanReplacing = 1 << 4;
constexpr std::int32_t kFlagProgramChunks = 1 << 5;
constexpr std::int32_t kFlagIsSynth = 1 << 8;

// The effect record: made and owned by the plug-in, read by the host. 192
// bytes on LP64.
struct Effect {
    std::int32_t magic; // kEffectMagic
    DispatcherFunction dispatcher;
    ProcessFunction process;
    SetParameterFunction setParameter;
    GetParameterFunction getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    std::intptr_t hostReserved1; // the host's own: the plug-in leaves them 0
    std::intptr_t hostReserved2;
    std::int32_t initialDelay;  // frames
    std::int32_t realQualities; // unused by both sides
    std::int32_t offQualities;
    float ioRatio;
    void* object; // the plug-in's own pointer (its effect object)
    void* user;
    std::int32_t uniqueId; // fourCharCode of the plug-in's identifier
    std::int32_t version;
    ProcessFunction processReplacing;
    ProcessDoubleFunction processDoubleReplacing;
    char future[56];
};

static_assert(sizeof(void*) == 8, "only the LP64 layout is described");
static_assert(offsetof(Effect, magic) == 0);
static_assert(offsetof(Effect, dispatcher) == 8);
static_assert(offsetof(Effect, process) == 16);
static_assert(offsetof(Effect, setParameter) == 24);
static_assert(offsetof(Effect, getParameter) == 32);
static_assert(offsetof(Effect, numPrograms) == 40);
static_assert(offsetof(Effect, numParams) == 44);
static_assert(offsetof(Effect, numInputs) == 48);
static_assert(offsetof(Effect, numOutputs) == 52);
static_assert(offsetof(Effect, flags) == 56);
static_assert(offsetof(Effect, hostReserved1) == 64);
static_assert(offsetof(Effect, hostReserved2) == 72);
static_assert(offsetof(Effect, initialDelay) == 80);
static_assert(offsetof(Effect, realQualities) == 84);
static_assert(offsetof(Effect, offQualities) == 88);
static_assert(offsetof(Effect, ioRatio) == 92);
static_assert(offsetof(Effect, object) == 96);
static_assert(offsetof(Effect, user) == 104);
static_assert(offsetof(Effect, uniqueId) == 112);
static_assert(offsetof(Effect, version) == 116);
static_assert(offsetof(Effect, processReplacing) == 120);
static_assert(offsetof(Effect, processDoubleReplacing) == 128);
static_assert(offsetof(Effect, future) == 136);
static_assert(sizeof(Effect) == 192);

// Requests of the host to the plug-in (the dispatcher's opcode). Where a
// request carries data, the comment says in which argument.
enum class PluginOpcode : std::int32_t {
    open = 0,
    close = 1,
    getProgramName = 5,  // ptr: char[kProgramNameSize]
    getParamLabel = 6,   // index, ptr: char[kParamTextSize]
    getParamDisplay = 7, // index, ptr: char[kParamTextSize]
    getParamName = 8,    // index, ptr: char[kParamNameSize]
    setSampleRate = 10,  // opt: frames per second
    setBlockSize = 11,   // value: largest frame count of a process call
    mainsChanged = 12,   // value: 1 resume, 0 suspend
    editGetRect = 13,    // ptr: EditorRect** (the plug-in's rectangle)
    editOpen = 14,       // ptr: the parent window (an X11 window id); result 1 when open
    editClose = 15,
    editIdle = 19,
    getChunk = 23,           // index 0 bank, 1 program; ptr: void** (the plug-in's data); result: size
    setChunk = 24,           // index as above; value: size; ptr: the data
    processEvents = 25,      // ptr: Events*
    canBeAutomated = 26,     // index; result 1 when the host may automate the parameter
    getInputProperties = 33, // index, ptr: PinProperties*; result 1 when answered
    getOutputProperties = 34,
    getPlugCategory = 35,  // result: a PlugCategory
    getEffectName = 45,    // ptr: char[kEffectNameSize]
    getVendorString = 47,  // ptr: char[kVendorStringSize]
    getProductString = 48, // ptr: char[kProductStringSize]
    canDo = 51,            // ptr: the capability text; result 1 yes, -1 no, 0 don't know
    idle = 53,             // the host's idle time, asked for with needIdle
    getVstVersion = 58,    // result: e.g. 2300
};

// Requests of the plug-in to the host (the host callback's opcode).
enum class HostOpcode : std::int32_t {
    automate = 0, // index: parameter, opt: its new value 0..1
    version = 1,  // result: the host's VST version, 0 for a host too old
    wantMidi = 6, // value 1: send MIDI events
    needIdle = 14,
    updateDisplay = 42,
    beginEdit = 43, // index: parameter
    endEdit = 44,   // index: parameter
};

enum class PlugCategory : std::int32_t {
    unknown = 0,
    effect = 1,
    synth = 2,
};

// Text buffer sizes, NUL included: the most a plug-in writes. The published
// interface documents 24 bytes for a program name and 8 for a parameter's
// name, label and display. Hosts give 64 bytes or more for a parameter name,
// and 7 characters would cut "[Unused]" and every learned name, so a
// parameter name gets 31 characters and the terminator: "Global[:Volume:p15]"
// arrives whole. The program name keeps 24 bytes, label and display 8.
constexpr std::size_t kProgramNameSize = 24;
constexpr std::size_t kParamNameSize = 32;
constexpr std::size_t kParamTextSize = 8;
constexpr std::size_t kEffectNameSize = 32;
constexpr std::size_t kVendorStringSize = 64;
constexpr std::size_t kProductStringSize = 64;
constexpr std::size_t kPinLabelSize = 64;
constexpr std::size_t kPinShortLabelSize = 8;

// Events of a processEvents request. The host owns them; they are valid only
// during the request.
constexpr std::int32_t kEventTypeMidi = 1;

struct Event {
    std::int32_t type;
    std::int32_t byteSize;    // sizeof the event minus 8
    std::int32_t deltaFrames; // offset into the next processed block
    std::int32_t flags;
    char data[16];
};

static_assert(offsetof(Event, type) == 0);
static_assert(offsetof(Event, byteSize) == 4);
static_assert(offsetof(Event, deltaFrames) == 8);
static_assert(offsetof(Event, flags) == 12);
static_assert(offsetof(Event, data) == 16);
static_assert(sizeof(Event) == 32);

struct MidiEvent {
    std::int32_t type;     // kEventTypeMidi
    std::int32_t byteSize; // 24
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength; // frames, 0 when unknown
    std::int32_t noteOffset;
    // Status and data bytes as plain (signed) char: decoders read them
    // through midiByte, never as char, or a velocity of 200 turns negative.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

static_assert(offsetof(MidiEvent, type) == 0);
static_assert(offsetof(MidiEvent, byteSize) == 4);
static_assert(offsetof(MidiEvent, deltaFrames) == 8);
static_assert(offsetof(MidiEvent, flags) == 12);
static_assert(offsetof(MidiEvent, noteLength) == 16);
static_assert(offsetof(MidiEvent, noteOffset) == 20);
static_assert(offsetof(MidiEvent, midiData) == 24);
static_assert(offsetof(MidiEvent, detune) == 28);
static_assert(offsetof(MidiEvent, noteOffVelocity) == 29);
static_assert(offsetof(MidiEvent, reserved1) == 30);
static_assert(offsetof(MidiEvent, reserved2) == 31);
static_assert(sizeof(MidiEvent) == 32);

inline unsigned midiByte(const MidiEvent& event, int i)
{
    return static_cast<unsigned char>(event.midiData[i]);
}

// A list of numEvents pointers. The host allocates as many as it needs past
// the two declared here, so the list is read through eventAt, never by
// indexing the array member.
struct Events {
    std::int32_t numEvents;
    std::intptr_t reserved;
    Event* events[2];
};

static_assert(offsetof(Events, numEvents) == 0);
static_assert(offsetof(Events, reserved) == 8);
static_assert(offsetof(Events, events) == 16);
static_assert(sizeof(Events) == 32);

// Bytes a host allocates for a list of `count` events (at least the declared
// two pointers).
constexpr std::size_t eventsStorageSize(std::size_t count)
{
    return offsetof(Events, events) + (count > 2 ? count : 2) * sizeof(Event*);
}

inline Event* eventAt(const Events& list, std::int32_t i)
{
    Event* const* first = list.events;
    return first[i];
}

// Input and output pin description (getInputProperties/getOutputProperties).
constexpr std::int32_t kPinIsActive = 1 << 0;
constexpr std::int32_t kPinIsStereo = 1 << 1; // this pin and the next form a pair
constexpr std::int32_t kPinUseSpeaker = 1 << 2;

// Speaker arrangement types of PinProperties::arrangementType.
constexpr std::int32_t kSpeakerArrangementMono = 0;
constexpr std::int32_t kSpeakerArrangementStereo = 1;

struct PinProperties {
    char label[kPinLabelSize];
    std::int32_t flags;
    std::int32_t arrangementType;
    char shortLabel[kPinShortLabelSize];
    char future[48];
};

static_assert(offsetof(PinProperties, label) == 0);
static_assert(offsetof(PinProperties, flags) == 64);
static_assert(offsetof(PinProperties, arrangementType) == 68);
static_assert(offsetof(PinProperties, shortLabel) == 72);
static_assert(offsetof(PinProperties, future) == 80);
static_assert(sizeof(PinProperties) == 128);

// The editor's size in pixels, answered through editGetRect.
struct EditorRect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

static_assert(offsetof(EditorRect, top) == 0);
static_assert(offsetof(EditorRect, left) == 2);
static_assert(offsetof(EditorRect, bottom) == 4);
static_assert(offsetof(EditorRect, right) == 6);
static_assert(sizeof(EditorRect) == 8);

} // namespace mrv::vst
