# The one table of what the package knows of each board family and no board
# command reports (sampling frequency, input range, resolution, longest
# record), which the recording procedures and the scope read through
# VELK::record::family. Sourced when the package velkdigitizer is loaded, in
# every revision.

namespace eval ::VELK::record {
    # What no board command reports, per family: the sampling frequency in
    # hertz, the ends of the input range in millivolts, the resolution in
    # bits and the longest record in samples.
    variable families {
        xx310 {hz 100000000  vlow -1000 vhigh 1000 bits 14 maxSamples 1048576}
        xx314 {hz 62500000   vlow -1000 vhigh 1000 bits 12 maxSamples 1048576}
        xx316 {hz 5000000000 vlow -500  vhigh 500  bits 12 maxSamples 1024}
        xx318 {hz 250000000  vlow -1000 vhigh 1000 bits 16 maxSamples 1048576}
    }
}

# VELK::record::family family
# What the package knows of a board family: a dictionary of hz (sampling
# frequency, hertz), vlow and vhigh (the input range's ends, millivolts),
# bits and maxSamples; all 0 for a family it does not know.
proc ::VELK::record::family {family} {
    variable families
    if {[dict exists $families $family]} {
        return [dict get $families $family]
    }
    dict create hz 0 vlow 0 vhigh 0 bits 0 maxSamples 0
}

