# Data of the xx316 readout benchmarks, shared by readout.bench.tcl and the
# processes of readoutreader.tcl: transfers of full or shorter events, and
# a calibration shaped like a real board's.
package require velkdigitizer
package require velksim
source [file join $env(ACQBRIDGE_SOURCE_DIR) tests readoututil.tcl]

namespace eval x316Data {}

# A group of `samples` samples: a pulse near sample 500 (or the middle) on
# every channel, a little noise, and the trigger channel's logic pulse.
proc x316Data::group {group samples} {
    set centre [expr {min(500, $samples / 2)}]
    set runs {}
    for {set k 0} {$k < $samples} {incr k} {
        set pulse [expr {800 * exp(-pow(($k - $centre) / 8.0, 2) / 2)}]
        lappend runs [lmap ch {0 1 2 3 4 5 6 7} {
            expr {int(2000 + $pulse + 40 * $ch + 4 * rand())}
        }]
    }
    set trigger [lmap k [lrange $::readoututil::cells 0 [expr {$samples - 1}]] {
        expr {$k >= $centre && $k < $centre + 40 ? 1200 : 2000}
    }]
    readoututil::groupBlock $runs $group [expr {101 * $group}] $trigger
}

# A transfer of `events` events of four groups of `samples` samples.
proc x316Data::transfer {events {samples 1024}} {
    expr {srand(3)}
    set blocks [dict create]
    foreach group {0 1 2 3} {
        dict set blocks $group [group $group $samples]
    }
    string repeat [readoututil::x316Event $blocks] $events
}

# Writes into board h's flash a calibration shaped like a real board's:
# cell offsets spread over some 80 counts, sample offsets that drift, and
# cell times whose sum of errors round the ring reaches about a nanosecond
# (five cells), so that the samples of a record lie several cells off the
# grid and the resampling must search for every point.
proc x316Data::writeRealisticCalibration {h} {
    expr {srand(11)}
    foreach group {0 1 2 3} {
        set base [expr {(($group & 1) + 2) * 1024}]
        for {set page 0} {$page < 36} {incr page} {
            set cells [lmap i [lrange $::readoututil::cells 0 255] { expr {int(80 * rand()) - 40} }]
            set samples [lmap i [lrange $::readoututil::cells 0 255] {
                expr {int(6.0 * (256 * ($page % 4) + $i) / 1024 + 8 * rand() - 4)}
            }]
            velksim::flash $h $group [expr {$base + $page}] [binary format c256s4 $cells {0 0 0 0}]
            velksim::flash $h $group [expr {$base + 64 + $page}] [binary format c256s4 $samples {0 0 0 0}]
        }
        for {set k 0} {$k < 16} {incr k} {
            set floats [lmap i [lrange $::readoututil::cells 0 63] {
                set c [expr {64 * $k + $i}]
                set phase [expr {6.283185307179586 * $c / 1024}]
                expr {0.2 * $c + 0.6 * sin($phase + $group) + 0.25 * sin(3 * $phase) + 0.06 * rand() - 0.03}
            }]
            velksim::flash $h $group [expr {$base + 160 + $k}] [binary format r64s4 $floats {0 0 0 0}]
        }
    }
}

# Opens an xx316 board on usb link with the realistic calibration; answers
# {board handle}.
proc x316Data::openRealistic {link} {
    velksim::profile vme316
    set board [::VELK::digitizer open usb $link]
    set handle [lindex [velksim::boards] end]
    writeRealisticCalibration $handle
    list $board $handle
}
