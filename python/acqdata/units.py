"""Physical units of the samples: counts (the stored value with the event's
shift undone), volts and each record's time axis in nanoseconds.

    counts  = stored * 2**(-shift)
    FS      = 2**bits - 1                      (bits of the digitizer descriptor)
    span    = (vhigh - vlow) / 1000            volts (vlow, vhigh in millivolts)
    zero    = DCOffsets[channel] * FS / 65535  (the settings record the event names;
              -vlow * FS / (vhigh - vlow) when it or its entry is missing)
    volts   = (counts - zero) * span / FS
    trigger = numsamples * (100 - posttrigger) / 100   (0 without the settings record)
    time_ns = (index - trigger) * 1e9 / hz

These functions work on the record dicts that read() gives; Channel (load)
applies the same rules to all the events of a channel at once."""

from ._deps import need

np = need("numpy")


class UnitsError(ValueError):
    """The file does not say enough to give volts or a time axis: the
    digitizer has no descriptor, or its hz, bits or input range is 0."""


def counts(record):
    """The samples of an event record (a dict of read()) as counts, float32."""
    return to_counts(record["samples"], record["shift"])


def to_counts(samples, shift):
    """Stored samples as counts, float32: stored * 2**(-shift). shift is one
    number, or one per row of a 2-D samples array. float32 holds every
    16-bit value times 2**-shift exactly for shift from -112 to 149."""
    shift = np.asarray(shift, dtype=np.int64)
    if shift.ndim:
        shift = shift[:, None]
    return np.ldexp(np.asarray(samples, dtype=np.float32), -shift).astype(np.float32, copy=False)


def _descriptor(digitizer, digitizerid):
    if digitizer is None:
        raise UnitsError(f"digitizer {digitizerid} has no descriptor in the file: "
                         "its sampling frequency and input range are unknown")
    return digitizer


def input_range(digitizer, digitizerid=None):
    """(span in volts, full scale FS in counts) of a digitizer descriptor;
    UnitsError when unknown."""
    digitizer = _descriptor(digitizer, digitizerid)
    bits, span = digitizer["bits"], digitizer["vhigh"] - digitizer["vlow"]
    if span == 0 or not 0 < bits <= 32:
        raise UnitsError(f"digitizer {digitizer['digitizerid']} has vlow {digitizer['vlow']} mV, "
                         f"vhigh {digitizer['vhigh']} mV and {bits} bits: its input range is unknown, "
                         "so samples have no volts")
    return span / 1000, 2 ** bits - 1


def sampling_hz(digitizer, digitizerid=None):
    """The sampling frequency in hertz; UnitsError when unknown (0)."""
    digitizer = _descriptor(digitizer, digitizerid)
    if digitizer["hz"] <= 0:
        raise UnitsError(f"digitizer {digitizer['digitizerid']} has hz {digitizer['hz']}: "
                         "its sampling frequency is unknown, so samples have no time axis")
    return digitizer["hz"]


def zero_counts(digitizer, settings, channel):
    """The count that reads 0 V on a channel: from the DC offset of the
    settings record the event names, else from the input range."""
    _, full_scale = input_range(digitizer)
    if settings is not None and channel < len(settings["DCOffsets"]):
        return int(settings["DCOffsets"][channel]) * full_scale / 65535
    return -digitizer["vlow"] * full_scale / (digitizer["vhigh"] - digitizer["vlow"])


def before_trigger_percent(settings):
    """The share of a record before its trigger, in per cent: 100 -
    posttrigger, or 0 without the settings record."""
    return 0 if settings is None else 100 - settings["posttrigger"]


def trigger_index(numsamples, settings):
    """The sample index of the trigger: where time is 0."""
    return numsamples * before_trigger_percent(settings) / 100


def volts(record, digitizer, settings=None):
    """The samples of an event record (a dict of read()) in volts, float64.
    digitizer is the descriptor dict of the record's digitizerid, settings
    the settings dict the record names (settingsid and digitizerid) or None.
    UnitsError when the input range is unknown."""
    span, full_scale = input_range(digitizer, record["digitizerid"])
    zero = zero_counts(digitizer, settings, record["channel"])
    return to_volts(counts(record), zero, span, full_scale)


def time_ns(record, digitizer, settings=None):
    """The time of each sample of an event record in ns, float64, 0 at the
    trigger. UnitsError when the digitizer's hz is unknown."""
    hz = sampling_hz(digitizer, record["digitizerid"])
    return to_ns(record["numsamples"], trigger_index(record["numsamples"], settings), hz)


def to_volts(counts, zero, span, full_scale):
    """(counts - zero) * span / full_scale in float64; zero is one number or
    one per row of 2-D counts."""
    zero = np.asarray(zero, dtype=np.float64)
    if zero.ndim:
        zero = zero[:, None]
    return (counts.astype(np.float64) - zero) * span / full_scale


def to_ns(numsamples, trigger, hz):
    """(index - trigger) * 1e9 / hz for index 0 to numsamples-1."""
    return (np.arange(numsamples, dtype=np.float64) - trigger) * 1e9 / hz
