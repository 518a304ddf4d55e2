# Generates the manual pages doc/*.n, in the format of Tcl's own pages, from
# the Markdown manual doc/*.md, so that the two never disagree.
#
#   tclsh tools/mdtoman.tcl            rewrite every page
#   tclsh tools/mdtoman.tcl -check     exit 1 (naming the pages) when a page
#                                      differs from what its Markdown gives
#   tclsh tools/mdtoman.tcl -out dir   write the pages into dir instead
#
# Markdown understood: headings (## a section, ### and #### a subsection),
# paragraphs, "- " and "1. " list items with indented continuation lines,
# fenced code blocks, tables, and inline `code`, **bold** and [links](...);
# images are left out.
# A paragraph that begins "**`syntax`** — " is an entry of its own, as is
# every row of a table: its first cell is the entry's tag, the other cells
# its text. In a tag or a heading, code is bold and the words after it (the
# arguments) italic, as Tcl's pages write a command's syntax. A "Contents"
# section is left out: a manual page has no links to follow.

namespace eval mdtoman {
    # Markdown file -> page file, .TH name, package, NAME line, synopsis lines
    variable pages {
        velkdigitizer {
            name ::VELK::digitizer package velkdigitizer
            summary "open, configure and read waveform digitizer boards"
            synopsis {
                {`package require velkdigitizer` ?`1.0`?}
                {`::VELK::digitizer` subcommand ?arg ...?}
            }
        }
        binaryin {
            name VELK::binaryin package velkdigitizer
            summary "read the records of binary digitizer data files"
            synopsis {
                {`package require velkdigitizer` ?`1.0`?}
                {`VELK::binaryin open` path}
                {`VELK::binaryin read` handle}
                {`VELK::binaryin close` handle}
            }
        }
        binaryout {
            name VELK::binaryout package velkdigitizer
            summary "write binary digitizer data files, and record from a board"
            synopsis {
                {`package require velkdigitizer` ?`1.0`?}
                {`VELK::binaryout open` path ?`append`?}
                {`VELK::binaryout connect` endpoint ?option value ...?}
                {`VELK::binaryout publish` endpoint ?option value ...?}
                {`VELK::binaryout write` handle record ?record ...?}
                {`VELK::binaryout info` handle}
                {`VELK::binaryout close` handle}
                {`VELK::record::digitizer` file board ?option value ...?}
                {`VELK::record::settings` file board ?option value ...?}
                {`VELK::record::events` file readout ?option value ...?}
                {`VELK::record::entry` file fields entry}
            }
        }
        manyhosts {
            name manyhosts package velkdigitizer
            summary "record one run from many hosts over ZeroMQ, and watch it live"
            synopsis {
                {`VELK::binaryout connect` endpoint ?option value ...?}
                {`VELK::binaryout publish` endpoint ?option value ...?}
                {`python3 -m acqdata.collect --bind` endpoint `--sources` n `--out` file ?`--h5` file?}
            }
        }
        dllpull {
            name dllpull package dllpull
            summary "load a shared library into the process by its path"
            synopsis {
                {`package require dllpull` ?`1.0`?}
                {`dllpull` path}
            }
        }
        velksim {
            name velksim package velksim
            summary "control the simulated digitizer board of a development build"
            synopsis {
                {`package require velksim` ?`1.0`?}
                {`velksim::`command ?arg ...?}
            }
        }
        scope {
            name scope package acqbridge
            summary "live waveforms of a digitizer board in a Tk window"
            synopsis {
                {`wish scope.tcl` ?option value ...?}
                {`make scope` ?`SCOPE_ARGS=`options?}
                {`source scopecore.tcl`}
            }
        }
        acqdata {
            name acqdata package acqdata
            summary "read acqbridge data files in Python, in volts and ns, and export them to HDF5 or CSV"
            synopsis {
                {`import acqdata`}
                {`acqdata.load(`path`)`}
                {`acqdata.read(`path`)`}
                {`acqdata info` file}
                {`acqdata export` ?`--csv`? in out}
                {`python3 -m acqdata.export` ?`--csv`? in out}
            }
        }
    }
    variable version 1.0
    variable section n
    variable anchors {}      ;# the page being made: its sections by anchor (see sections)
}

# Text for troff: backslashes doubled as \e, every character outside ASCII
# as its \[uXXXX] escape.
proc mdtoman::escape {text} {
    set text [string map {\\ \\e} $text]
    set out ""
    foreach char [split $text ""] {
        scan $char %c code
        append out [expr {$code < 128 ? $char : [format {\[u%04X]} $code]}]
    }
    return $out
}

# Slug of a heading as Markdown renderers make anchors: lower case, only
# letters, digits, spaces and hyphens kept, spaces as hyphens.
proc mdtoman::slug {title} {
    set slug [string tolower [string map {` ""} $title]]
    regsub -all {[^a-z0-9 _-]} $slug "" slug
    string map {" " -} $slug
}

# The sections of a Markdown text by anchor: slug -> the section's name as
# the page shows it (a section upper case, a subsection as written, code
# and all).
proc mdtoman::sections {markdown} {
    set sections {}
    foreach line [split $markdown \n] {
        if {[regexp {^(#{2,4}) +(.*)$} $line -> level title]} {
            dict set sections [slug $title] [expr {$level eq "##"
                ? [string toupper [string map {` ""} $title]] : $title}]
        }
    }
    return $sections
}

# A link, as Markdown for the page: for another page of the manual named by
# its file, that page's name and section; for a section of this page, the
# section alone when the text names it, else the text and the section to
# see ("checks (see ERRORS)", or "checks in ERRORS" after a "see"); for an
# address, the text and the address; else the text.
proc mdtoman::link {text target {afterSee 0}} {
    variable pages
    variable anchors
    set base [file rootname [lindex [split $target #] 0]]
    if {[string match *.md $text] && [dict exists $pages $base]} {
        variable section
        return "[dict get $pages $base name]($section)"
    }
    if {[string match #* $target] && [dict exists $anchors [string range $target 1 end]]} {
        set name [dict get $anchors [string range $target 1 end]]
        if {[string equal -nocase [string map {` ""} $text] [string map {` ""} $name]]} {
            return $name
        }
        return [expr {$afterSee ? "$text in $name" : "$text (see $name)"}]
    }
    if {[regexp {^[a-z]+://} $target]} {
        return "$text <$target>"
    }
    return $text
}

# Replaces every link outside code spans with its form for the page (see
# link), and leaves images out; a link's text may hold code.
proc mdtoman::links {text} {
    set out ""
    set i 0
    set n [string length $text]
    while {$i < $n} {
        set char [string index $text $i]
        if {$char eq "`"} {
            set end [string first ` $text [expr {$i + 1}]]
            if {$end < 0} { set end [expr {$n - 1}] }
            append out [string range $text $i $end]
            set i [expr {$end + 1}]
        } elseif {$char in {[ !} && [regexp -start $i -indices \
                      {\A(!?)\[((?:[^]`]|`[^`]*`)*)\]\(([^)\s]*)\)} $text whole image label target]} {
            if {[lindex $image 1] < [lindex $image 0]} {
                append out [link [string range $text {*}$label] [string range $text {*}$target] \
                                [regexp {\msee $} $out]]
            }
            set i [expr {[lindex $whole 1] + 1}]
        } else {
            append out $char
            incr i
        }
    }
    return $out
}

# Inline Markdown of running text: code and bold become bold, links their text.
proc mdtoman::inline {text} {
    set out ""
    foreach {plain code} [concat [split [links $text] `] {}] {
        set plain [escape $plain]
        regsub -all {\*\*([^*]+)\*\*} $plain {\\fB\1\\fR} plain
        append out $plain
        if {$code ne ""} {
            append out "\\fB[escape $code]\\fR"
        }
    }
    return $out
}

# Inline Markdown of a syntax line (a heading, a tag): code bold, the words
# between italic.
proc mdtoman::syntax {text} {
    set text [links [string map {** ""} $text]]
    if {[string index $text 0] ne "`"} {
        return [inline $text]
    }
    set out ""
    foreach {plain code} [concat [split $text `] {}] {
        if {[string trim $plain] ne ""} {
            regexp {^(\s*)(.*?)(\s*)$} $plain -> before words after
            append out $before "\\fI[escape $words]\\fR" $after
        } else {
            append out [escape $plain]
        }
        if {$code ne ""} {
            append out "\\fB[escape $code]\\fR"
        }
    }
    return $out
}

# Lines of troff text, each safe from being read as a request or a break.
proc mdtoman::textLines {text} {
    join [lmap line [split $text \n] {
        expr {[string match {[.' ]*} $line] ? "\\&$line" : $line}
    }] \n
}

# The cells of one table row, splitting at bars outside code.
proc mdtoman::cells {row} {
    set row [string trim $row]
    set row [string range $row 1 end-1]
    set cells {}
    set cell ""
    set inCode 0
    foreach char [split $row ""] {
        if {$char eq "`"} {
            set inCode [expr {!$inCode}]
        }
        if {$char eq "|" && !$inCode} {
            lappend cells [string trim $cell]
            set cell ""
        } else {
            append cell $char
        }
    }
    lappend cells [string trim $cell]
}

# Column groups of a table: tables set side by side, either split by empty
# header cells or as two halves under the same headers, are lists of their own.
proc mdtoman::columnGroups {header} {
    set n [llength $header]
    set half [expr {$n / 2}]
    if {$n % 2 == 0 && $n > 2 && [lrange $header 0 $half-1] eq [lrange $header $half end]} {
        set first {}
        for {set i 0} {$i < $half} {incr i} { lappend first $i }
        return [list $first [lmap i $first {expr {$i + $half}}]]
    }
    set groups {}
    set group {}
    for {set i 0} {$i < $n} {incr i} {
        if {[lindex $header $i] eq ""} {
            if {[llength $group]} { lappend groups $group }
            set group {}
        } else {
            lappend group $i
        }
    }
    if {[llength $group]} { lappend groups $group }
    return $groups
}

# A table as entries: for each column group, each row with a first cell
# becomes .TP tag / text; several text cells are labelled by their headers.
# Groups with headers of their own (tables set side by side) each start with
# a line of their headers, so that a reader sees which entries are whose.
proc mdtoman::table {rows} {
    set header [cells [lindex $rows 0]]
    set body [lmap row [lrange $rows 2 end] {cells $row}]
    set out {}
    set groups [columnGroups $header]
    set headed [expr {[llength [lsort -unique [lmap group $groups {
        lmap i $group {lindex $header $i}
    }]]] > 1}]
    foreach group $groups {
        if {$headed} {
            lappend out .PP [textLines [join [lmap i $group {
                string cat "\\fI" [string map {` ""} [escape [lindex $header $i]]] "\\fR"
            }] " / "]]
        }
        foreach row $body {
            set tag [lindex $row [lindex $group 0]]
            if {$tag eq ""} continue
            set text {}
            foreach i [lrange $group 1 end] {
                set cell [lindex $row $i]
                if {$cell eq ""} continue
                if {[llength $group] > 2} {
                    lappend text [textLines "[inline [lindex $header $i]]: [inline $cell]"]
                } else {
                    lappend text [textLines [inline $cell]]
                }
            }
            lappend out .TP [textLines [syntax $tag]] [join $text "\n.br\n"]
        }
    }
    return [join $out \n]
}

proc mdtoman::codeBlock {lines afterEntry} {
    set out [expr {$afterEntry ? ".sp" : ".PP"}]
    append out "\n.RS\n.nf\n"
    foreach line $lines {
        append out [textLines [escape $line]] \n
    }
    append out ".fi\n.RE"
}

proc mdtoman::paragraph {lines} {
    set text [join $lines \n]
    if {[string trim [links $text]] eq ""} { return "" }
    if {[regexp {^\*\*(`[^*]+`)\*\*\s+\u2014\s+(.*)$} $text -> tag rest]} {
        return ".TP\n[textLines [syntax $tag]]\n[textLines [inline $rest]]"
    }
    return ".PP\n[textLines [inline $text]]"
}

proc mdtoman::listItem {marker lines} {
    if {$marker eq "-"} {
        set start ".IP \\(bu 2"
    } else {
        set start ".IP $marker 4"
    }
    return "$start\n[textLines [inline [join $lines \n]]]"
}

proc mdtoman::isBlockStart {line} {
    regexp {^(#|```|\||- |\d+\. )} $line
}

# The body of a page: every block of the Markdown after its title, in order.
proc mdtoman::body {markdown} {
    set lines [split $markdown \n]
    set out {}
    set skipping 0
    set lastWasEntry 0
    set i 0
    set n [llength $lines]
    # The title line stands for the NAME section.
    while {$i < $n && ![string match "# *" [lindex $lines $i]]} { incr i }
    incr i
    while {$i < $n} {
        set line [lindex $lines $i]
        if {[regexp {^(#{2,4}) +(.*)$} $line -> level title]} {
            incr i
            set skipping [expr {$level eq "##" && $title eq "Contents"}]
            if {$skipping} continue
            if {$level eq "##"} {
                lappend out ".SH \"[string toupper [string map {` ""} $title]]\""
            } else {
                lappend out ".SS \"[syntax $title]\""
            }
            set lastWasEntry 0
            continue
        }
        if {[string trim $line] eq ""} {
            incr i
            continue
        }
        if {[string match ```* $line]} {
            set code {}
            incr i
            while {$i < $n && ![string match ```* [lindex $lines $i]]} {
                lappend code [lindex $lines $i]
                incr i
            }
            incr i
            if {!$skipping} { lappend out [codeBlock $code $lastWasEntry] }
            continue
        }
        if {[string match |* $line]} {
            set rows {}
            while {$i < $n && [string match |* [lindex $lines $i]]} {
                lappend rows [lindex $lines $i]
                incr i
            }
            if {!$skipping} { lappend out [table $rows] }
            set lastWasEntry 1
            continue
        }
        if {[regexp {^(-|\d+\.) +(.*)$} $line -> marker first]} {
            set item [list $first]
            incr i
            while {$i < $n && [regexp {^  +(\S.*)$} [lindex $lines $i] -> more]} {
                lappend item $more
                incr i
            }
            if {!$skipping} { lappend out [listItem $marker $item] }
            set lastWasEntry 1
            continue
        }
        set para {}
        while {$i < $n && [string trim [lindex $lines $i]] ne "" &&
               ([llength $para] == 0 || ![isBlockStart [lindex $lines $i]])} {
            lappend para [lindex $lines $i]
            incr i
        }
        if {!$skipping} {
            set block [paragraph $para]
            if {$block eq ""} continue
            lappend out $block
            set lastWasEntry [string match .TP* $block]
        }
    }
    return [join $out \n]
}

proc mdtoman::page {base markdown} {
    variable pages
    variable version
    variable section
    variable anchors [sections $markdown]
    set info [dict get $pages $base]
    set name [dict get $info name]
    set out {}
    lappend out "'\\\"" "'\\\" Generated from doc/$base.md by tools/mdtoman.tcl: edit the Markdown, then run `make man`."
    lappend out ".TH \"$name\" $section $version [dict get $info package] \"Tcl Digitizer Extensions\""
    lappend out ".SH NAME" "[escape $name] \\- [escape [dict get $info summary]]"
    lappend out ".SH SYNOPSIS"
    foreach line [dict get $info synopsis] {
        lappend out [textLines [syntax $line]] .br
    }
    lappend out ".SH DESCRIPTION" [body $markdown]
    return "[join $out \n]\n"
}

proc mdtoman::readFile {path} {
    set f [open $path r]
    fconfigure $f -encoding utf-8
    set data [read $f]
    close $f
    return $data
}

proc mdtoman::writeFile {path data} {
    set f [open $path w]
    fconfigure $f -encoding utf-8 -translation lf
    puts -nonewline $f $data
    close $f
}

proc mdtoman::main {argv} {
    variable pages
    set docDir [file join [file dirname [file dirname [file normalize [info script]]]] doc]
    set check [expr {[lindex $argv 0] eq "-check"}]
    set outDir [expr {[lindex $argv 0] eq "-out" ? [lindex $argv 1] : $docDir}]
    set stale {}
    foreach base [dict keys $pages] {
        set page [page $base [readFile [file join $docDir $base.md]]]
        set path [file join $outDir $base.n]
        if {$check} {
            if {![file exists $path] || [readFile $path] ne $page} {
                lappend stale $path
            }
        } else {
            writeFile $path $page
        }
    }
    if {[llength $stale]} {
        puts stderr "Manual pages out of step with their Markdown (run `make man`): [join $stale {, }]"
        exit 1
    }
}

if {[info exists argv0] && [file normalize $argv0] eq [file normalize [info script]]} {
    mdtoman::main $argv
}
