/*
 * A single switch serves as the list of accepted controllers: the listed cases share one return of
 * the number itself, so accepting a controller never renumbers it.
 */
#include "plugin/MidiIn.h"

#include "engine/core/Controller.h"

int MidiIn::mapcontroller(int number)
{
    switch (number) {
    case ctl_modwheel:
    case ctl_dataentryhi:
    case ctl_volume:
    case ctl_panning:
    case ctl_expression:
    case ctl_dataentrylo:
    case ctl_sustain:
    case ctl_portamento:
    case ctl_filterq:
    case ctl_filtercutoff:
    case ctl_bandwidth:
    case ctl_fmamp:
    case ctl_resonancecenter:
    case ctl_resonancebandwidth:
    case ctl_nrpnlo:
    case ctl_nrpnhi:
    case ctl_allsoundsoff:
    case ctl_resetallcontrollers:
    case ctl_allnotesoff:
        return number;
    // Any unlisted int ends here, so callers need no range check first; a controller code new to
    // the engine stays dropped until it gets a case above.
    default:
        return ctl_none;
    }
}
