# The scope's logic without a display (scope.tcl is its Tk face):
# opens and sets up a board, reads its events each time it interrupts, turns
# channel entries into sample lists reduced to a display's width, measures
# event and data rates, and records events to, or replays them from, data
# files in the format that VELK::binaryin reads.
#
# An event, as the core hands it on, is a dictionary:
#   timeTag   the board's trigger time tag
#   channels  channel number -> {code count data}: code 2 data is a byte array
#             of 16-bit samples, code 8 one of 32-bit floats, code 0 a list
# The trigger channel of "xx316" group g is numbered channels + g, after the
# board's own channels.

package require velkdigitizer

namespace eval scopecore {
    variable dgtz ::VELK::digitizer
    variable board ""        ;# handle name of the open board, empty when none
    variable boardInfo {}    ;# what the open board is (see describeBoard)
    variable setup {}        ;# the set-up last applied (see configure)
    variable acquiring 0
    variable servicePending 0 ;# a readout is asked for at the next idle moment
    variable reading 0        ;# a readout is under way
    variable readAgain 0      ;# a readout was asked for while one was under way
    variable consumer {}     ;# command prefix called with each batch of events read
    variable errorHandler {} ;# command prefix called with the message of a failed readout
    variable indexLists {}   ;# sample count -> the list 0 .. count-1 (the x values)
    variable entryChannelLists {} ;# readout/mask/parameter -> channels of the entries
    variable totals {events 0 bytes 0}
    variable rateMark {}     ;# {milliseconds events bytes} at the last rate sample

    # Family words of getInfo and the codes a data file stores for them.
    variable familyCodes {
        xx310 0 xx311 1 xx312 2 xx313 3 xx314 4 xx315 5 xx316 6 xx317 7
        xx318 8 xx319 9 xx320 11 xx321 12 xx322 14
    }
    variable readMode slaveTerminatedBLT
    # Transfers read in one go before the rest is left to the event loop, so
    # that a flood of data never freezes the display.
    variable transfersPerService 4
}

# The core's parts, one file per job: the board, set-up and acquisition;
# traces and rates; the recorder; the replay.
apply {{folder} {
    foreach part {board traces recorder replay} {
        uplevel #0 [list source [file join $folder $part.tcl]]
    }
}} [file dirname [file normalize [info script]]]
