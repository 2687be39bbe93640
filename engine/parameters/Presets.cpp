/*
 * Moves a parameter object, or one selected element of it, to and from the clipboard or a preset
 * file. Copying wraps what the virtual writer puts out in a branch named after the current type
 * and hands the document to presets_catalog; pasting enters the branch of that name and runs the
 * virtual reader. The selection is part of the type, so it must be set before the call that uses
 * it.
 */
#include "engine/parameters/Presets.h"

#include "engine/core/XMLwrapper.h"
#include "engine/parameters/PresetsCatalog.h"

#include <cstdio>
#include <cstring>

namespace {

// The clipboard form shared by every LFO kind.
constexpr const char* kLfoType = "Plfo";

} // namespace

Presets::Presets() = default;

Presets::~Presets() = default;

void Presets::setelementdefaults(int) {}

void Presets::writeelementxml(XMLwrapper*, int) {}

void Presets::readelementxml(XMLwrapper*, int) {}

void Presets::setpresettype(const char* type)
{
    std::snprintf(presettype, sizeof(presettype), "%s", type ? type : "");
}

void Presets::selectelement(int n)
{
    selectedelement = n;
}

void Presets::currenttype(char* type) const
{
    // Needs room for kTypeSize + 1 = 33 bytes: at most 31 characters of presettype, the "n" and
    // the end mark.
    std::snprintf(type, kTypeSize + 1, "%s%s", presettype, selectedelement >= 0 ? "n" : "");
}

bool Presets::copy(const char* name)
{
    char type[kTypeSize + 1];
    currenttype(type);
    // LFO kinds share one branch name on the clipboard, so one kind can be pasted into another; a
    // named preset keeps its exact type.
    if (!name && std::strstr(type, kLfoType))
        std::snprintf(type, sizeof(type), "%s", kLfoType);

    XMLwrapper xml;
    // The clipboard carries everything, so that a paste restores every field.
    if (!name)
        xml.minimal = 0;
    xml.openbranch(type);
    if (selectedelement < 0)
        writexml(&xml);
    else
        writeelementxml(&xml, selectedelement);
    xml.closebranch();

    bool stored;
    if (!name) {
        presets_catalog.copytoclipboard(&xml, type);
        stored = !presets_catalog.clipboardempty();
    } else {
        stored = presets_catalog.savepreset(&xml, type, name);
    }
    selectedelement = -1;
    return stored;
}

bool Presets::paste(int n)
{
    char type[kTypeSize + 1];
    currenttype(type);
    if (n == 0 && std::strstr(type, kLfoType))
        std::snprintf(type, sizeof(type), "%s", kLfoType);

    XMLwrapper xml;
    bool loaded;
    if (n == 0)
        loaded = clipboardmatches() && presets_catalog.pastefromclipboard(&xml);
    else
        loaded = presets_catalog.loadpreset(&xml, n);

    bool pasted = false;
    if (loaded && xml.enter(type)) {
        if (selectedelement < 0) {
            // A reader may keep the present value of a field the document omits, so old settings
            // would show through without this reset. It waits until the branch is entered, so a
            // failed load changes nothing.
            setdefaults();
            readxml(&xml);
        } else {
            setelementdefaults(selectedelement);
            readelementxml(&xml, selectedelement);
        }
        xml.leave();
        pasted = true;
    }
    selectedelement = -1;
    return pasted;
}

bool Presets::clipboardmatches() const
{
    char type[kTypeSize + 1];
    currenttype(type);
    return presets_catalog.clipboardtypematches(type);
}

void Presets::rescanpresets()
{
    // With an element selected, list that element's presets: they are saved
    // under the element type, and the whole object's type would never find
    // them again.
    char type[kTypeSize + 1];
    currenttype(type);
    presets_catalog.rescan(type);
}

bool Presets::deletepreset(int n)
{
    return presets_catalog.deletepreset(n);
}
